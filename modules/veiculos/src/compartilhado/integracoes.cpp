// The facade's outside-CRM loads, F&I sale service and messages: the first
// package's forwarded by the rule of every operation (encaminha.h); the
// second package's (SalesChr) framed by its parameters, the session's
// connection and the database's schema version.
#include "dms/transport/session.h"
#include "encaminha.h"
#include "rzfuncoessalesforcechrysler01/ddm_funcoes_salesforce_chrysler_bd.h"

namespace dms {

using Bd = rzveiculocompartilhado01::TddmVeiculoCompartilhadoBD;
using Chrysler = rzfuncoessalesforcechrysler01::TddmFuncoesSalesForceChryslerBD;
using veiculos::DataDoTexto;

// Frames a second-package operation in a fixed order: parameters, connection, version test, load,
// unbind. The load is passed in as a callable so that these steps are written once. An exception
// from the load passes through and skips the unbinding at the end; the next call binds again
// before it works. As a template, the body must be visible wherever a new load is added.
template <class F>
void TdmVeiculoCompartilhadoServer::SalesChr(const std::string& banco, DateTime data, int revenda, F&& carga) {
    db::Connection* conexao = SessionConnection();
    // Returns quietly both when the setting is off and when there is no package object, so a
    // caller gets no sign that the load was skipped. The pointer is tested here because the next
    // line dereferences it.
    if (!veiculos::SalesChryslerHabilitado() || !ddmFuncoesSalesForceChryslerBDBPL) return;
    Chrysler& bd = *ddmFuncoesSalesForceChryslerBDBPL;
    const transport::Session* sessao = transport::CurrentSession();
    // Sets the database, date and dealer for the operation that follows, which is why the loads
    // below do not pass a database or date themselves. Without a current session the identifier is
    // 0, so the load can also run outside a session.
    bd.AtualizaTAplicacao(Aplicacao, conexao, banco, data.value, revenda, sessao ? sessao->Id() : 0);
    bd.SetaSQLConnection();
    // The version is tested after binding, with the connection already in place. When the test
    // fails the load is left out without an error, yet the unbinding below still runs.
    if (bd.VerificaVersaoBancoDLL()) carga(bd);
    bd.LimpaSQLConnection();
}

void TdmVeiculoCompartilhadoServer::ProcessaSalesForce(const std::string& pDataProcessamento, const std::string& pTipo,
                                                       const std::string& pSub_Tipo, const std::string& pVeiculo,
                                                       int pEmpresa, int pRevenda, int pProposta) {
    Encaminha([&](Bd& bd) {
        // The date stays text and is not checked here. Company, dealer and proposal follow as
        // three integers whose order carries their meaning.
        bd.ProcessaSalesForce(pDataProcessamento, pTipo, pSub_Tipo, pVeiculo, pEmpresa, pRevenda, pProposta);
    });
}

void TdmVeiculoCompartilhadoServer::ProcCanSalesForce(const std::string& pDataProcessamento, const std::string& pTipo,
                                                      const std::string& pSubTipo, const std::string& pVeiculo,
                                                      int pEmpresa, int pRevenda) {
    // Takes the same leading arguments as ProcessaSalesForce but no proposal, so what it acts on
    // is named by vehicle, company and dealer.
    Encaminha([&](Bd& bd) { bd.ProcCanSalesForce(pDataProcessamento, pTipo, pSubTipo, pVeiculo, pEmpresa, pRevenda); });
}

// Runs up to two loads one after the other. The first package is served for any brand; the second
// follows for two brands and one subtype. The connection of the first is already unbound when the
// second starts, as SalesChr does its own binding.
void TdmVeiculoCompartilhadoServer::AtualizaSalesforce(int iPfEmpresa, int iPfRevenda, const std::string& sPfVeiculo,
                                                       const std::string& sPfSubTipo, const std::string& pMarca,
                                                       const std::string& pDataProcessamento,
                                                       const Componente& pAplicacao) {
    Encaminha([&](Bd& bd) {
        bd.AtualizaSalesforce(iPfEmpresa, iPfRevenda, sPfVeiculo, sPfSubTipo, pMarca, pDataProcessamento);
    });
    // Both comparisons are exact, so case and blanks count: "JEEP" with "D" runs the second load,
    // while "Jeep" with "D", or "JEEP" with another subtype, stops after the first. The date text
    // is converted in this branch alone, after the first load is done, and the database name comes
    // from the facade's own sPvBancoDados and not from an argument.
    if ((pMarca == "CHRY" || pMarca == "JEEP") && sPfSubTipo == "D")
        SalesChrAtualizaEstoque(pAplicacao, Componente{}, iPfEmpresa, iPfRevenda, sPfVeiculo, "Estoque", sPvBancoDados,
                                DataDoTexto(pDataProcessamento));
}

void TdmVeiculoCompartilhadoServer::SalesAtualizaEstoque(int Empresa, int Revenda, const std::string& Veiculo,
                                                         const std::string& Operacao, DateTime DataProcessamento) {
    Encaminha([&](Bd& bd) { bd.SalesAtualizaEstoque(Empresa, Revenda, Veiculo, Operacao, DataProcessamento.value); });
}

void TdmVeiculoCompartilhadoServer::SalesAtualizaEstoqueStr(int Empresa, int Revenda, const std::string& Veiculo,
                                                            const std::string& Operacao,
                                                            const std::string& DataProcessamento) {
    // Conversion comes before the forwarded call, so with a text that is no date nothing is sent.
    SalesAtualizaEstoque(Empresa, Revenda, Veiculo, Operacao, DataDoTexto(DataProcessamento));
}

void TdmVeiculoCompartilhadoServer::SalesAtualizaPedido(int Empresa, int Revenda, int Proposta,
                                                        const std::string& Operacao) {
    // Identified by proposal where the stock and reservation updates use a vehicle code. Operacao
    // is handed over without being checked against a list of values.
    Encaminha([&](Bd& bd) { bd.SalesAtualizaPedido(Empresa, Revenda, Proposta, Operacao); });
}

void TdmVeiculoCompartilhadoServer::SalesAtualizaReserva(int Empresa, int Revenda, const std::string& Veiculo,
                                                         const std::string& Operacao) {
    Encaminha([&](Bd& bd) { bd.SalesAtualizaReserva(Empresa, Revenda, Veiculo, Operacao); });
}

void TdmVeiculoCompartilhadoServer::SalesGeraCargaEstoqueOnline(bool UsaPrecoEdicao, bool UsaPrecoPacote, int Empresa,
                                                                int Revenda, const std::string& BancoDados,
                                                                DateTime DataProcessamento) {
    Encaminha([&](Bd& bd) {
        // Here the database name is an ordinary argument of the load. The second package's
        // counterpart receives it beforehand, through SalesChr, so the two calls are not
        // interchangeable.
        bd.SalesGeraCargaEstoqueOnline(UsaPrecoEdicao, UsaPrecoPacote, Empresa, Revenda, BancoDados,
                                       DataProcessamento.value);
    });
}

void TdmVeiculoCompartilhadoServer::SalesGeraCargaEstoqueOnlineStr(bool UsaPrecoEdicao, bool UsaPrecoPacote,
                                                                   int Empresa, int Revenda,
                                                                   const std::string& BancoDados,
                                                                   const std::string& DataProcessamento) {
    SalesGeraCargaEstoqueOnline(UsaPrecoEdicao, UsaPrecoPacote, Empresa, Revenda, BancoDados,
                                DataDoTexto(DataProcessamento));
}

// --- the second package ---

void TdmVeiculoCompartilhadoServer::SalesChrAtualizaEstoque(const Componente&, const Componente&, int pEmpresa,
                                                            int pRevenda, const std::string& pVeiculo,
                                                            const std::string& pOperacao, const std::string& pBanco,
                                                            DateTime pDataProcessamento) {
    // The dealer is passed twice on purpose of the two signatures: once to set up the package and
    // once as a key of the update. The lambda captures by reference, which holds because SalesChr
    // runs it before returning and does not keep it.
    SalesChr(pBanco, pDataProcessamento, pRevenda,
             [&](Chrysler& bd) { bd.AtualizaEstoque(pEmpresa, pRevenda, pVeiculo, pOperacao); });
}

void TdmVeiculoCompartilhadoServer::SalesChrAtualizaEstoqueStr(const Componente& a, const Componente& c, int pEmpresa,
                                                               int pRevenda, const std::string& pVeiculo,
                                                               const std::string& pOperacao, const std::string& pBanco,
                                                               const std::string& pDataProcessamento) {
    // The text is converted before SalesChr looks at the setting, so a bad date raises even where
    // the second package is turned off.
    SalesChrAtualizaEstoque(a, c, pEmpresa, pRevenda, pVeiculo, pOperacao, pBanco, DataDoTexto(pDataProcessamento));
}

void TdmVeiculoCompartilhadoServer::SalesChrAtualizaPedido(const Componente&, const Componente&, int pEmpresa,
                                                           int pRevenda, int pProposta, const std::string& pOperacao,
                                                           const std::string& pBanco,
                                                           const std::string& pDataProcessamento) {
    // There is no separate date variant for this operation; the text is converted in place and the
    // date goes to the framing, not to AtualizaPedido.
    SalesChr(pBanco, DataDoTexto(pDataProcessamento), pRevenda,
             [&](Chrysler& bd) { bd.AtualizaPedido(pEmpresa, pRevenda, pProposta, pOperacao); });
}

void TdmVeiculoCompartilhadoServer::SalesChrAtualizaReserva(const Componente&, const Componente&, int pEmpresa,
                                                            int pRevenda, int pProposta, const std::string& pVeiculo,
                                                            const std::string& pOperacao, const std::string& pBanco,
                                                            const std::string& pDataProcessamento) {
    // Needs the proposal as well as the vehicle, unlike SalesAtualizaReserva of the first package,
    // which takes the vehicle alone.
    SalesChr(pBanco, DataDoTexto(pDataProcessamento), pRevenda,
             [&](Chrysler& bd) { bd.AtualizaReserva(pEmpresa, pRevenda, pProposta, pVeiculo, pOperacao); });
}

void TdmVeiculoCompartilhadoServer::SalesChrAtualizaEntrega(const Componente&, const Componente&, int pEmpresa,
                                                            int pRevenda, int pProposta, const std::string& pBanco,
                                                            const std::string& pDataProcessamento) {
    // Takes no operation text: the proposal key is all that the delivery update receives beyond
    // company and dealer.
    SalesChr(pBanco, DataDoTexto(pDataProcessamento), pRevenda,
             [&](Chrysler& bd) { bd.AtualizaEntrega(pEmpresa, pRevenda, pProposta); });
}

void TdmVeiculoCompartilhadoServer::SalesChrGeraCargaEstoqueOnline(const Componente&, const Componente&,
                                                                   bool bPfUsaPrecoEdicao, bool bPfUsaPrecoPacote,
                                                                   int iPfEmpresa, int iPfRevenda,
                                                                   const std::string& sPfBanco,
                                                                   DateTime tPfDataProcessamento) {
    // The two price flags lead the argument list and are both bool, edition first and package
    // second. The database and date have already been given to the package by the framing when
    // this lambda runs.
    SalesChr(sPfBanco, tPfDataProcessamento, iPfRevenda, [&](Chrysler& bd) {
        bd.GeraCargaEstoqueOnline(bPfUsaPrecoEdicao, bPfUsaPrecoPacote, iPfEmpresa, iPfRevenda);
    });
}

void TdmVeiculoCompartilhadoServer::SalesChrGeraCargaEstoqueOnlineStr(const Componente& a, const Componente& c,
                                                                      bool bPfUsaPrecoEdicao, bool bPfUsaPrecoPacote,
                                                                      int iPfEmpresa, int iPfRevenda,
                                                                      const std::string& sPfBanco,
                                                                      const std::string& sPfDataProcessamento) {
    // Passes both Componente arguments on just to match the date variant's signature, where they
    // are unnamed and unused.
    SalesChrGeraCargaEstoqueOnline(a, c, bPfUsaPrecoEdicao, bPfUsaPrecoPacote, iPfEmpresa, iPfRevenda, sPfBanco,
                                   DataDoTexto(sPfDataProcessamento));
}

// --- F&I sale service ---

std::string TdmVeiculoCompartilhadoServer::IniciaVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta,
                                                          const std::string& pfVeiculo, double pfValor) {
    // The sale is keyed by this system's proposal number. The later steps also take a separate
    // pfPropostaFIB, so callers have to keep the two numbers apart.
    return Encaminha([&](Bd& bd) { return bd.IniciaVendaFIB(pfEmpresa, pfRevenda, pfProposta, pfVeiculo, pfValor); });
}

std::string TdmVeiculoCompartilhadoServer::FechaVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta,
                                                         int pfNegociacao, int pfPropostaFIB,
                                                         const std::string& pfChassi, DateTime pfDataProcessamento) {
    return Encaminha([&](Bd& bd) {
        // Three integers in a row, pfProposta, pfNegociacao and pfPropostaFIB, differ in meaning
        // but not in type. For example, proposal 10, negotiation 2 and FIB proposal 77 must arrive
        // as 10, 2, 77.
        return bd.FechaVendaFIB(pfEmpresa, pfRevenda, pfProposta, pfNegociacao, pfPropostaFIB, pfChassi,
                                pfDataProcessamento.value);
    });
}

std::string TdmVeiculoCompartilhadoServer::FechaVendaFIBStr(int pfEmpresa, int pfRevenda, int pfProposta,
                                                            int pfNegociacao, int pfPropostaFIB,
                                                            const std::string& pfChassi,
                                                            const std::string& pfDataProcessamento) {
    // Shares the whole closing path with the date variant, so a change to the closing made there
    // applies to both entry points.
    return FechaVendaFIB(pfEmpresa, pfRevenda, pfProposta, pfNegociacao, pfPropostaFIB, pfChassi,
                         DataDoTexto(pfDataProcessamento));
}

std::string TdmVeiculoCompartilhadoServer::FechaVendaConfirmadaFIB(int pfEmpresa, int pfRevenda, int pfProposta,
                                                                   int pfPropostaFIB, int pfStatus,
                                                                   const std::string& pfChassi) {
    return Encaminha([&](Bd& bd) {
        // Differs from FechaVendaFIB in taking a status and no negotiation or date. The status is
        // forwarded as the number received, with no range check.
        return bd.FechaVendaConfirmadaFIB(pfEmpresa, pfRevenda, pfProposta, pfPropostaFIB, pfStatus, pfChassi);
    });
}

std::string TdmVeiculoCompartilhadoServer::ReabrirVendaFIB(int pfEmpresa, int pfRevenda, int pfPropostaFIB) {
    // Takes pfPropostaFIB and not pfProposta, so passing the local proposal number here would
    // compile and address a different sale.
    return Encaminha([&](Bd& bd) { return bd.ReabrirVendaFIB(pfEmpresa, pfRevenda, pfPropostaFIB); });
}

std::string TdmVeiculoCompartilhadoServer::StatusFIB(int pfEmpresa, int pfRevenda) {
    return Encaminha([&](Bd& bd) { return bd.StatusFIB(pfEmpresa, pfRevenda); });
}

int TdmVeiculoCompartilhadoServer::StatusVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta) {
    // Gives a number for one proposal, whereas StatusFIB gives a text for the company and dealer;
    // the two results cannot be compared with each other.
    return Encaminha([&](Bd& bd) { return bd.StatusVendaFIB(pfEmpresa, pfRevenda, pfProposta); });
}

std::string TdmVeiculoCompartilhadoServer::VendasAndamentoFIB(int pfEmpresa, int pfRevenda) {
    return Encaminha([&](Bd& bd) { return bd.VendasAndamentoFIB(pfEmpresa, pfRevenda); });
}

// --- messages ---

void TdmVeiculoCompartilhadoServer::GravaMensagem(DateTime pfDataProcessamento, int pfEmpresa, int pfRevenda,
                                                  int pfUsuarioOri, int pfUsuarioDes, int pfProposta,
                                                  const std::string& pfAssunto, const std::string& pfMensagem) {
    Encaminha([&](Bd& bd) {
        // Origin user comes before destination user, both as int, so reversing them would compile
        // and turn the message round. Subject precedes text for the same reason of equal types.
        bd.GravaMensagem(pfDataProcessamento.value, pfEmpresa, pfRevenda, pfUsuarioOri, pfUsuarioDes, pfProposta,
                         pfAssunto, pfMensagem);
    });
}

void TdmVeiculoCompartilhadoServer::GravaMensagemStr(const std::string& pfDataProcessamento, int pfEmpresa,
                                                     int pfRevenda, int pfUsuarioOri, int pfUsuarioDes, int pfProposta,
                                                     const std::string& pfAssunto, const std::string& pfMensagem) {
    // A date text that cannot be read raises before the message is written, so no message is
    // stored with a substitute date.
    GravaMensagem(DataDoTexto(pfDataProcessamento), pfEmpresa, pfRevenda, pfUsuarioOri, pfUsuarioDes, pfProposta,
                  pfAssunto, pfMensagem);
}

}  // namespace dms
