// What the incoming-invoice consolidation of the general module asks of the
// calling session's parts, workshop and finance modules. Each of those modules
// installs its entry when it registers (the general module links to none of
// them). A call answers nullopt when no entry is installed or the calling
// session has no instance of the module.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dms/transport/callback.h"

namespace dms {

namespace db {
class Connection;
}

// TdmPecaServer.Transaciona_Nota_Fiscal: 0 when the invoice was posted into
// stock; mensagemTran receives the parts module's posting message
// (sPbMensagemTran, empty when it has none).
using TransacionaNotaFiscalHook = std::function<std::optional<int>(
    db::Connection* conexao, int Empresa, int Revenda, double NotaFiscal, const std::string& SerieNotaFiscal,
    const std::string& Transacao, int Contador, const std::string& BancoDados, const std::string& Operacao,
    const std::string& Dta_Processamento, transport::Callback* cbPfMensagem, const std::string& TipoPeca,
    bool AProcessaEstoqueTerceiros, std::string& mensagemTran)>;

// TdmOficinaServer.AtualizaAtendimentoCampo.
using AtualizaAtendimentoCampoHook = std::function<std::optional<bool>(
    db::Connection* Conexao, int Empresa, int Revenda, int Contato, double NroNota, int Contador,
    const std::string& Serie, const std::string& TipoTransacao, const std::string& Tipo, const std::string& Banco,
    const std::string& DataProcessamento, std::string& pfMens, const std::string& TipoPeca)>;

// TdmIntegracaoFinanceiraServer.IntegraFinanceiro.
using IntegraFinanceiroHook = std::function<std::optional<bool>(
    db::Connection* Conexao, int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados,
    const std::string& NotaFatura, const std::string& TipoIntegracao, const std::string& DataProcessamento,
    transport::Callback* cbPfMensagem, int pUsuario, const std::string& Tipo, const std::string& TestaCaixaAberto,
    int AOperacaoAnterior)>;

// Installed once, when the modules register (before any session).
void InstalaTransacionaNotaFiscal(TransacionaNotaFiscalHook hook);
void InstalaAtualizaAtendimentoCampo(AtualizaAtendimentoCampoHook hook);
void InstalaIntegraFinanceiro(IntegraFinanceiroHook hook);

// The installed entries (empty functions when none is installed).
const TransacionaNotaFiscalHook& TransacionaNotaFiscalInstalada();
const AtualizaAtendimentoCampoHook& AtualizaAtendimentoCampoInstalada();
const IntegraFinanceiroHook& IntegraFinanceiroInstalada();

}  // namespace dms
