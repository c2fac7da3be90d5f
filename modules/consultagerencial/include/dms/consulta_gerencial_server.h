// The managerial report module of each session: the providers of the
// client's managerial queries (sales, purchases, vehicles, workshop passages,
// accounting searches) and GeraRelatorioMontado, which assembles a configured
// report from the accounting formulas of its lines over the divided entries
// of one month and the opening balances (docs/managerial-report.md).
#pragma once

#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/values.h"

namespace dms {

class TdmConsultaGerencialServer : public ServerModuleOf<TdmConsultaGerencialServer> {
public:
    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    // Fills the client's empty result packet with one row per formula of the
    // report's lines and answers it; PDesRelatorioMontado gets the report's
    // description (left as sent when the report has no lines).
    transport::Packet GeraRelatorioMontado(int PConEmpresa, int PConRevenda, const transport::Packet& PRelatorioMontado,
                                           std::string& PDesRelatorioMontado, const std::string& PRelatorio,
                                           bool PchkFiltroDivisoes, bool PckRevendaDivisao,
                                           const std::string& PedtRevendaDivisao, const std::string& PedtDataFim,
                                           bool PchkSaldoSumarizado, int PContaExcludente,
                                           const std::string& AListaHistoricoPadrao, bool chkDEFAutomoveis2026,
                                           const std::string& ASituacao, const std::string& ATransacao,
                                           const std::string& PrevendaMapa, bool chkLOG);

    // The shared before-open handler (dialect adaptation before each open).
    using TDSServerModule::sdsPadraoBeforeOpen;
};

}  // namespace dms
