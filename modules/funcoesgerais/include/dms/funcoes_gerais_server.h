// The general-functions module of each session: access checks and look-ups,
// the tax engine, the valuation of invoice items and the moving average of
// stock taxes, over the general-functions business library.
//
// Each family of its server methods lives in its own source file.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace dms {

class TdmFuncoesGeraisServer : public ServerModuleOf<TdmFuncoesGeraisServer> {
public:
    TdmFuncoesGeraisServer();
    ~TdmFuncoesGeraisServer() override;

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // --- frame (begin) -------------------------------------------------------
    // --- frame (end) ---------------------------------------------------------

    // --- access checks and look-ups (begin) ----------------------------------
    // --- access checks and look-ups (end) ------------------------------------

    // --- ICMS, ICMS-ST, FCP, DIFAL and the other tax look-ups (begin) --------
    // --- ICMS, ICMS-ST, FCP, DIFAL and the other tax look-ups (end) ----------

    // --- invoice-item valuation and moving average (begin) -------------------
    // --- invoice-item valuation and moving average (end) ---------------------

private:
    // The method tables of the families, joined by OwnMethods().
    static const transport::MethodTable& MetodosFrame();
    static const transport::MethodTable& MetodosAcesso();
    static const transport::MethodTable& MetodosICMS();
    static const transport::MethodTable& MetodosTributos();
    static const transport::MethodTable& MetodosValorizacao();
    static const transport::MethodTable& MetodosMediaImpostos();

    // --- frame, private (begin) ----------------------------------------------
    // --- frame, private (end) ------------------------------------------------

    // --- access checks, private (begin) --------------------------------------
    // --- access checks, private (end) ----------------------------------------

    // --- tax engine, private (begin) -----------------------------------------
    // --- tax engine, private (end) -------------------------------------------

    // --- valuation and moving average, private (begin) -----------------------
    // --- valuation and moving average, private (end) -------------------------
};

// The calling session's general-functions module, or nullptr (never raises).
TdmFuncoesGeraisServer* RetornadmFuncoesGeraisServer();

}  // namespace dms
