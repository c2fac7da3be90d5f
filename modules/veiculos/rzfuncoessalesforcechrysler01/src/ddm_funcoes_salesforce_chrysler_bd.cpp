/*
 * Turns stock, order, reservation and delivery events, and a branch's whole unsold stock, into
 * JSON bodies that all leave through Envia, which adds the session's fields. The owner first
 * stores the context with AtualizaTAplicacao, then makes its connection active with
 * SetaSQLConnection. Only the version check and the full stock load read the database; the
 * single-event loads use just their arguments and the stored context.
 */
#include "rzfuncoessalesforcechrysler01/ddm_funcoes_salesforce_chrysler_bd.h"

#include <cmath>
#include <stdexcept>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rzveiculocompartilhado01/servico_json.h"

namespace rzfuncoessalesforcechrysler01 {

using Json = nlohmann::json;

void TddmFuncoesSalesForceChryslerBD::AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao,
                                                         dms::db::Connection* conexao, const std::string& banco,
                                                         double dataProcessamento, int revenda, int sessao) {
    aplicacao_ = std::move(aplicacao);
    // Kept aside, not yet active: conexao_ stays on its earlier value until SetaSQLConnection
    // runs. The pointer is not owned, so the connection must outlive its use here.
    conexaoDada_ = conexao;
    banco_ = banco;
    dataProcessamento_ = dataProcessamento;
    revenda_ = revenda;
    sessao_ = sessao;
}

void TddmFuncoesSalesForceChryslerBD::SetaSQLConnection() { conexao_ = conexaoDada_; }

void TddmFuncoesSalesForceChryslerBD::LimpaSQLConnection() { conexao_ = nullptr; }

// Clears both pointers, so a later SetaSQLConnection binds null until AtualizaTAplicacao supplies
// a connection again.
void TddmFuncoesSalesForceChryslerBD::FinalizaDM() {
    conexao_ = conexaoDada_ = nullptr;
    aplicacao_.reset();
}

bool TddmFuncoesSalesForceChryslerBD::VerificaVersaoBancoDLL() {
    if (!conexao_) return false;
    const auto versao = conexao_->Query("select max(VERSAO) from GER_DBVERSAO").OptionalScalar<std::string>();
    // The match is exact after trimming: "5.19 " passes, "5.20" does not. No value counts as a
    // mismatch, as does having no connection.
    return versao && kdt::Trim(*versao) == kVersaoBanco;
}

void TddmFuncoesSalesForceChryslerBD::Envia(const std::string& rota, Json corpo) {
    const auto servico = rzveiculocompartilhado01::LeServico("salesforce_chrysler");
    // Without a configured service the load ends silently, and callers get no sign that nothing
    // was sent.
    if (!servico) return;
    corpo["bancoDados"] = banco_;
    // floor drops the time of day, so 45000.75 is sent as the date of day 45000.
    corpo["dataProcessamento"] = kdt::DateToIso(std::floor(dataProcessamento_));
    corpo["sessao"] = sessao_;
    rzveiculocompartilhado01::EnviaJson(*servico, rota, corpo);
}

void TddmFuncoesSalesForceChryslerBD::AtualizaEstoque(int pEmpresa, int pRevenda, const std::string& pVeiculo,
                                                      const std::string& pOperacao) {
    Envia("estoque", {{"empresa", pEmpresa}, {"revenda", pRevenda}, {"veiculo", kdt::Trim(pVeiculo)},
                      {"operacao", pOperacao}});
}

void TddmFuncoesSalesForceChryslerBD::AtualizaPedido(int pEmpresa, int pRevenda, int pProposta,
                                                     const std::string& pOperacao) {
    Envia("pedido", {{"empresa", pEmpresa}, {"revenda", pRevenda}, {"proposta", pProposta}, {"operacao", pOperacao}});
}

void TddmFuncoesSalesForceChryslerBD::AtualizaReserva(int pEmpresa, int pRevenda, int pProposta,
                                                      const std::string& pVeiculo, const std::string& pOperacao) {
    Envia("reserva", {{"empresa", pEmpresa}, {"revenda", pRevenda}, {"proposta", pProposta},
                      {"veiculo", kdt::Trim(pVeiculo)}, {"operacao", pOperacao}});
}

void TddmFuncoesSalesForceChryslerBD::AtualizaEntrega(int pEmpresa, int pRevenda, int pProposta) {
    Envia("entrega", {{"empresa", pEmpresa}, {"revenda", pRevenda}, {"proposta", pProposta}});
}

void TddmFuncoesSalesForceChryslerBD::GeraCargaEstoqueOnline(bool bPfUsaPrecoEdicao, bool bPfUsaPrecoPacote,
                                                             int iPfEmpresa, int iPfRevenda) {
    if (!conexao_) throw std::runtime_error("A carga de estoque online não tem conexão com o banco de dados.");
    // Starts as an explicit array so that a branch without unsold vehicles posts [] rather than
    // null.
    Json veiculos = Json::array();
    for (const dms::db::Row& r : conexao_->Query("select VEICULO, CHASSI, MODELO from VEI_VEICULO where EMPRESA = "
                                                 ":Empresa and REVENDA_ORIGEM = :Revenda and DTA_VENDA is null order "
                                                 "by VEICULO",
                                                 {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}})
                                      .Rows())
        veiculos.push_back({{"veiculo", r["VEICULO"].AsString()},
                            {"chassi", kdt::Trim(r["CHASSI"].AsString())},
                            {"modelo", kdt::Trim(r["MODELO"].AsString())}});
    // The two price flags are only passed on; no price is computed or sent with the vehicles.
    Envia("estoque/carga", {{"empresa", iPfEmpresa}, {"revenda", iPfRevenda}, {"usaPrecoEdicao", bPfUsaPrecoEdicao},
                            {"usaPrecoPacote", bPfUsaPrecoPacote}, {"veiculos", std::move(veiculos)}});
}

}  // namespace rzfuncoessalesforcechrysler01
