#include "rzpecas02/ddm_pecas02_bd.h"

#include <cctype>
#include <chrono>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace rzpecas02 {

using dms::db::Connection;

namespace {

// How long an adjustment in a transaction of its own retries when it meets
// a concurrent movement of the item.
constexpr auto kEsperaConflitos = std::chrono::seconds(15);

// The database version as the login check reads it: the first comma is a
// point and every "T" is left out; then digits and dots, beginning with a
// digit.
bool VersaoValida(std::string versao) {
    if (const auto virgula = versao.find(','); virgula != std::string::npos) versao[virgula] = '.';
    std::string limpa;
    for (char ch : versao)
        if (ch != 'T' && ch != 't') limpa += ch;
    if (limpa.empty() || !std::isdigit(static_cast<unsigned char>(limpa.front()))) return false;
    for (char ch : limpa)
        if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '.') return false;
    return true;
}

}  // namespace

TddmPecas02BD::TddmPecas02BD(std::shared_ptr<dms::TAplicacao> aplicacao) : aplicacao_(std::move(aplicacao)) {
    const std::string versao = aplicacao_ ? aplicacao_->VersaoBD() : std::string();
    if (!VersaoValida(versao))
        throw CriacaoRecusada(
            fmt::format("RZPecas02: versão do banco de dados inválida para o acerto de estoque: \"{}\".", versao));
}

void TddmPecas02BD::AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, Connection* conexao) {
    aplicacao_ = std::move(aplicacao);
    conexao_ = conexao;
}

void TddmPecas02BD::SetaSQLConnection() { vinculada_ = conexao_; }
void TddmPecas02BD::LimpaSQLConnection() { vinculada_ = nullptr; }

void TddmPecas02BD::FinalizaDM() {
    LimpaSQLConnection();
    conexao_ = nullptr;
    aplicacao_.reset();
}

Connection& TddmPecas02BD::Conexao() {
    if (!vinculada_) throw dms::db::DbError("TddmPecas02BD: nenhuma conexão vinculada.");
    return *vinculada_;
}

void TddmPecas02BD::AcertaEstoque(int empresa, int revenda, int itemEstoque, double dataReferencia,
                                  bool processaEstoqueTerceiros) {
    // The library records no movement of stock held for or by other owners:
    // there is nothing of theirs to re-derive.
    (void)processaEstoqueTerceiros;
    Connection& c = Conexao();
    const int periodo = kdt::Ano(dataReferencia) * 100 + kdt::Mes(dataReferencia);
    dms::db::RunInTransaction(
        c,
        [&] {
            const regra::Rederivado r = regra::Rederiva(c, empresa, revenda, itemEstoque);
            if (!r.temLinha) {
                if (r.temMovimentoDisponivel || r.temMovimentoOrcada)
                    throw AcertoRecusado(
                        fmt::format("O item {} não possui estoque na revenda {}/{}.", itemEstoque, empresa, revenda));
                return;  // no row and no movement: nothing to adjust
            }
            regra::Grava(c, empresa, revenda, itemEstoque, r, true, periodo, 0);
        },
        {.retryConflictsFor = kEsperaConflitos});
}

bool TddmPecas02BD::AcertaEstoqueCompleto(int empresa, int revenda, double dataInicial, double dataFinal,
                                          bool mostraNegativo, bool comprometido, bool atualizaSaldos,
                                          bool atualizaDemandas, const std::string& transacoesDesconsiderar,
                                          bool combinadoComPisCofins, bool vendaFutura, bool entregaFutura,
                                          bool armazem, dms::transport::Callback* callback, int itemEstoque,
                                          bool todoEstoque, nlohmann::json& log, int sessao,
                                          bool atualizaEstPertenceTerceiros) {
    // The movements carry no transaction type, demand, tax or warehouse
    // data: those switches have nothing to act on here.
    (void)atualizaDemandas, (void)transacoesDesconsiderar, (void)combinadoComPisCofins, (void)vendaFutura,
        (void)entregaFutura, (void)armazem, (void)sessao, (void)atualizaEstPertenceTerceiros;
    return regra::AcertoCompleto(Conexao(),
                                 {.empresa = empresa,
                                  .revenda = revenda,
                                  .dataInicial = dataInicial,
                                  .dataFinal = dataFinal,
                                  .mostraNegativo = mostraNegativo,
                                  .comprometido = comprometido,
                                  .atualizaSaldos = atualizaSaldos,
                                  .callback = callback,
                                  .itemEstoque = itemEstoque,
                                  .todoEstoque = todoEstoque},
                                 log);
}

}  // namespace rzpecas02
