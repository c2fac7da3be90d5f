// The working object of one invoice return on the finance side: what the
// return devolves, pays and creates against the titles of the returned sale,
// prepared while the payment conditions are dispatched and written at the
// end of the integration.
#pragma once

#include <string>

#include "dms/transport/callback.h"

namespace dms {

class TdmIntegracaoFinanceiraServer;

class TNotaFiscalDevolucao {
public:
    explicit TNotaFiscalDevolucao(TdmIntegracaoFinanceiraServer& Modulo);
    ~TNotaFiscalDevolucao();
    TNotaFiscalDevolucao(const TNotaFiscalDevolucao&) = delete;
    TNotaFiscalDevolucao& operator=(const TNotaFiscalDevolucao&) = delete;

    // --- record lists and loaders (begin) ---
    // Runs the loaders whose kind text matches Tipo, against the titles of
    // the returned sale's billing operation.
    void ProcessaDevolucao(const std::string& Tipo, int FatOperacaoOrigem, transport::Callback* cbPfMensagem);
    // --- record lists and loaders (end) ---

    // --- automatic devolution (begin) ---
    // --- automatic devolution (end) ---

private:
    TdmIntegracaoFinanceiraServer& modulo_;

    // --- record lists and loaders, private (begin) ---
    // --- record lists and loaders, private (end) ---

    // --- automatic devolution, private (begin) ---
    // --- automatic devolution, private (end) ---
};

}  // namespace dms
