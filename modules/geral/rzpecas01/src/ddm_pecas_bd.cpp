#include "rzpecas01/ddm_pecas_bd.h"

#include <chrono>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/db/transaction.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace rzpecas01 {

using dms::db::Connection;
using dms::db::DbError;
using dms::db::SQLDataSet;

namespace {

constexpr double kQtdMinima = 0.00005;   // quantities carry 4 decimals
constexpr double kValorMinimo = 0.005;   // values carry 2 decimals
// How long a move retries when it meets a concurrent move of the item.
constexpr int kEsperaConflitos = 15;

std::string Num(double v, int decimals) { return kdt::FormatFloat(decimals == 2 ? "0.00" : "0.####", v); }

// Runs `work` atomically: inside the caller's open transaction, or in one of
// its own that it commits (rolled back when work raises). A move that lost a
// race for the item's row (or created the item's branch row at the same
// moment as another) runs again, under a savepoint inside the caller's
// transaction; a refusal never does.
template <class R>
R Atomico(Connection& c, const std::function<R()>& work) {
    return dms::db::RunInTransaction(c, work,
                                     {.retryConflictsFor = std::chrono::seconds(kEsperaConflitos),
                                      .retryUniqueViolations = true,
                                      .retryInCallersTransaction = true});
}

struct Saldo {
    double quantidade = 0;  // QTD_CONTABIL
    double orcada = 0;      // QTD_ORCADA
    double valor = 0;       // VAL_ESTOQUE
    double precoCusto = 0;  // PRECO_CUSTO
};

}  // namespace

void TddmPecasBD::AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, Connection* conexao) {
    aplicacao_ = std::move(aplicacao);
    conexao_ = conexao;
}

void TddmPecasBD::SetaSQLConnection() { vinculada_ = conexao_; }
void TddmPecasBD::LimpaSQLConnection() { vinculada_ = nullptr; }

void TddmPecasBD::FinalizaDM() {
    LimpaSQLConnection();
    conexao_ = nullptr;
    aplicacao_.reset();
}

Connection& TddmPecasBD::Conexao(Connection* conexao) {
    if (!vinculada_) throw DbError("TddmPecasBD: nenhuma conexão vinculada.");
    return conexao ? *conexao : *vinculada_;
}

std::string TddmPecasBD::Kind() const {
    if (aplicacao_ && !aplicacao_->BancoDados().empty()) return aplicacao_->BancoDados();
    return vinculada_ ? vinculada_->Kind() : std::string();
}

int TddmPecasBD::Revenda() const { return aplicacao_ ? aplicacao_->Revenda() : 0; }

namespace {

// Locks the item's branch row until the transaction ends (concurrent
// movements of the item wait) and reads its balance; false without a row.
bool TravaSaldo(Connection& c, const std::string& kind, int revenda, int empresa, int filial, int item,
                Saldo& saldo) {
    auto chave = [&](SQLDataSet& s) {
        s.ParamByName("Empresa").SetInteger(empresa);
        s.ParamByName("Revenda").SetInteger(filial);
        s.ParamByName("Item").SetInteger(item);
    };
    const std::string where = " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";
    SQLDataSet trava("sdsTravaItem", &c);
    trava.SetCommandText(
        kdt::CompatBanco("update PEC_ITEM_REVENDA set QTD_CONTABIL = QTD_CONTABIL" + where, kind, revenda, false));
    chave(trava);
    if (trava.ExecSQL() == 0) return false;
    SQLDataSet sel("sdsSaldoItem", &c);
    sel.SetCommandText(kdt::CompatBanco(
        "select coalesce(QTD_CONTABIL, 0), coalesce(QTD_ORCADA, 0), coalesce(VAL_ESTOQUE, 0), "
        "coalesce(PRECO_CUSTO, 0) from PEC_ITEM_REVENDA" + where,
        kind, revenda, false));
    chave(sel);
    sel.Open();
    if (sel.Eof()) return false;
    saldo.quantidade = sel.FieldByIndex(0).AsFloat();
    saldo.orcada = sel.FieldByIndex(1).AsFloat();
    saldo.valor = sel.FieldByIndex(2).AsFloat();
    saldo.precoCusto = sel.FieldByIndex(3).AsFloat();
    sel.Close();
    return true;
}

struct Movimento {
    char tipo = 'M';
    std::string campo, opcao;
    double quantidade = 0, valor = 0;
    Saldo antes, depois;
};

void RegistraMovimento(Connection& c, const std::string& kind, int revenda, int usuario, int empresa, int filial,
                       int item, const Movimento& m) {
    SQLDataSet ins("sdsMovimentoEstoque", &c);
    ins.SetCommandText(kdt::CompatBanco(
        "insert into PEC_MOVIMENTO_ESTOQUE (EMPRESA, REVENDA, ITEM_ESTOQUE, DTA_MOVIMENTO, TIPO, CAMPO, OPCAO, "
        "QUANTIDADE, VALOR, QTD_ANTERIOR, QTD_POSTERIOR, VAL_ANTERIOR, VAL_POSTERIOR, USUARIO) values (:Empresa, "
        ":Revenda, :Item, CURRENT_TIMESTAMP, :Tipo, :Campo, :Opcao, :Quantidade, :Valor, :QtdAnterior, "
        ":QtdPosterior, :ValAnterior, :ValPosterior, :Usuario)",
        kind, revenda, false));
    ins.ParamByName("Empresa").SetInteger(empresa);
    ins.ParamByName("Revenda").SetInteger(filial);
    ins.ParamByName("Item").SetInteger(item);
    ins.ParamByName("Tipo").SetString(std::string(1, m.tipo));
    ins.ParamByName("Campo").SetString(m.campo);
    ins.ParamByName("Opcao").SetString(kdt::Copy(m.opcao, 1, 20));
    ins.ParamByName("Quantidade").SetFloat(m.quantidade);
    ins.ParamByName("Valor").SetFloat(m.valor);
    ins.ParamByName("QtdAnterior").SetFloat(m.campo == "ORCADA" ? m.antes.orcada : m.antes.quantidade);
    ins.ParamByName("QtdPosterior").SetFloat(m.campo == "ORCADA" ? m.depois.orcada : m.depois.quantidade);
    ins.ParamByName("ValAnterior").SetFloat(m.antes.valor);
    ins.ParamByName("ValPosterior").SetFloat(m.depois.valor);
    ins.ParamByName("Usuario").SetInteger(usuario);
    ins.ExecSQL();
}

}  // namespace

double TddmPecasBD::MovimentaItem(Connection* conexao, int empresa, int revenda, int codigoInterno,
                                  const std::string& campo, const std::string& opcao, double quantidade,
                                  bool usaTransacao) {
    mensagemErro_.clear();
    Connection& c = Conexao(conexao);
    const std::string kind = Kind();
    const int rev = Revenda();
    const int usuario = aplicacao_ ? aplicacao_->Usuario() : 0;
    const std::string nomeCampo = kdt::UpperCase(kdt::Trim(campo));
    try {
        if (nomeCampo != "DISPONIVEL" && nomeCampo != "ORCADA")
            throw MovimentoRecusado(fmt::format("Campo de estoque inválido para movimentação: \"{}\".", campo));
        if (!std::isfinite(quantidade)) throw MovimentoRecusado("Quantidade inválida para movimentação.");
        quantidade = kdt::RoundHalfAwayTo(quantidade, 4);
        // The move is atomic whatever UsaTransacao says: it joins the
        // caller's open transaction, else it runs in one of its own.
        (void)usaTransacao;
        return Atomico<double>(c, [&]() -> double {
            Saldo saldo;
            if (!TravaSaldo(c, kind, rev, empresa, revenda, codigoInterno, saldo)) {
                if (std::fabs(quantidade) < kQtdMinima) return 0;
                if (nomeCampo != "DISPONIVEL" || quantidade < 0)
                    throw MovimentoRecusado(fmt::format("O item {} não possui estoque na revenda {}/{}.",
                                                        codigoInterno, empresa, revenda));
                // First entry of the item in the branch: its row is created.
                SQLDataSet item("sdsItemEstoque", &c);
                item.SetCommandText(kdt::CompatBanco(
                    "select count(*) from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item", kind,
                    rev, false));
                item.ParamByName("Empresa").SetInteger(empresa);
                item.ParamByName("Item").SetInteger(codigoInterno);
                item.Open();
                const bool existe = !item.Eof() && item.FieldByIndex(0).AsInteger() > 0;
                item.Close();
                if (!existe)
                    throw MovimentoRecusado(
                        fmt::format("O item {} não está cadastrado na empresa {}.", codigoInterno, empresa));
                SQLDataSet ins("sdsItemRevenda", &c);
                ins.SetCommandText(kdt::CompatBanco(
                    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, "
                    "VAL_ESTOQUE) values (:Empresa, :Revenda, :Item, 0, 0, 0)",
                    kind, rev, false));
                ins.ParamByName("Empresa").SetInteger(empresa);
                ins.ParamByName("Revenda").SetInteger(revenda);
                ins.ParamByName("Item").SetInteger(codigoInterno);
                ins.ExecSQL();
                saldo = Saldo{};
            }
            const double disponivel = saldo.quantidade - saldo.orcada;
            if (std::fabs(quantidade) < kQtdMinima) return nomeCampo == "DISPONIVEL" ? disponivel : saldo.orcada;

            Movimento m;
            m.campo = nomeCampo;
            m.opcao = kdt::UpperCase(kdt::Trim(opcao));
            m.quantidade = quantidade;
            m.antes = saldo;
            m.depois = saldo;
            double resposta = 0;
            if (nomeCampo == "DISPONIVEL") {
                const double novaQtd = kdt::RoundHalfAwayTo(saldo.quantidade + quantidade, 4);
                if (novaQtd - saldo.orcada < -kQtdMinima)
                    throw MovimentoRecusado(fmt::format(
                        "Quantidade disponível insuficiente do item {} na revenda {}/{}: disponível {}, saída {}.",
                        codigoInterno, empresa, revenda, Num(disponivel, 4), Num(-quantidade, 4)));
                // The value moves at the average unit cost; without stock, at
                // the branch's cost price. The last unit out takes the rest.
                const double custo = saldo.quantidade > kQtdMinima && saldo.valor > 0
                                         ? saldo.valor / saldo.quantidade
                                         : saldo.precoCusto;
                double novoValor = kdt::RoundHalfAwayTo(saldo.valor + quantidade * custo, 2);
                if (novaQtd < kQtdMinima || novoValor < 0) novoValor = 0;
                m.valor = kdt::RoundHalfAwayTo(novoValor - saldo.valor, 2);
                m.depois.quantidade = novaQtd;
                m.depois.valor = novoValor;
                SQLDataSet upd("sdsMovimentaItem", &c);
                upd.SetCommandText(kdt::CompatBanco(
                    "update PEC_ITEM_REVENDA set QTD_CONTABIL = :Quantidade, VAL_ESTOQUE = :Valor where EMPRESA = "
                    ":Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                    kind, rev, false));
                upd.ParamByName("Quantidade").SetFloat(novaQtd);
                upd.ParamByName("Valor").SetFloat(novoValor);
                upd.ParamByName("Empresa").SetInteger(empresa);
                upd.ParamByName("Revenda").SetInteger(revenda);
                upd.ParamByName("Item").SetInteger(codigoInterno);
                upd.ExecSQL();
                resposta = novaQtd - saldo.orcada;
            } else {
                const double novaOrcada = kdt::RoundHalfAwayTo(saldo.orcada + quantidade, 4);
                if (novaOrcada < -kQtdMinima)
                    throw MovimentoRecusado(fmt::format(
                        "A quantidade orçada do item {} na revenda {}/{} ficaria negativa: orçada {}, saída {}.",
                        codigoInterno, empresa, revenda, Num(saldo.orcada, 4), Num(-quantidade, 4)));
                if (saldo.quantidade - novaOrcada < -kQtdMinima)
                    throw MovimentoRecusado(fmt::format(
                        "Quantidade disponível insuficiente do item {} na revenda {}/{}: disponível {}, orçamento {}.",
                        codigoInterno, empresa, revenda, Num(disponivel, 4), Num(quantidade, 4)));
                m.depois.orcada = novaOrcada;
                SQLDataSet upd("sdsMovimentaItem", &c);
                upd.SetCommandText(kdt::CompatBanco(
                    "update PEC_ITEM_REVENDA set QTD_ORCADA = :Orcada where EMPRESA = :Empresa and REVENDA = "
                    ":Revenda and ITEM_ESTOQUE = :Item",
                    kind, rev, false));
                upd.ParamByName("Orcada").SetFloat(novaOrcada);
                upd.ParamByName("Empresa").SetInteger(empresa);
                upd.ParamByName("Revenda").SetInteger(revenda);
                upd.ParamByName("Item").SetInteger(codigoInterno);
                upd.ExecSQL();
                resposta = novaOrcada;
            }
            RegistraMovimento(c, kind, rev, usuario, empresa, revenda, codigoInterno, m);
            return resposta;
        });
    } catch (const std::exception& e) {
        mensagemErro_ = e.what();
        throw;
    }
}

bool TddmPecasBD::LancaEncerramentoItem(int empresa, int revenda, int codigoInterno, double dataInicial, int sessao,
                                        bool encerramento) {
    mensagemErro_.clear();
    try {
        Connection& c = Conexao(nullptr);
        const std::string kind = Kind();
        const int rev = Revenda();
        const int usuario = aplicacao_ ? aplicacao_->Usuario() : 0;
        const int periodo = kdt::Ano(dataInicial) * 100 + kdt::Mes(dataInicial);
        return Atomico<bool>(c, [&]() -> bool {
            Saldo saldo;
            if (!TravaSaldo(c, kind, rev, empresa, revenda, codigoInterno, saldo))
                throw MovimentoRecusado(fmt::format("O item {} não possui estoque na revenda {}/{}.", codigoInterno,
                                                    empresa, revenda));
            if (saldo.quantidade < -kQtdMinima || saldo.valor < -kValorMinimo ||
                (saldo.quantidade < kQtdMinima && saldo.valor > kValorMinimo))
                throw MovimentoRecusado(fmt::format(
                    "Saldo inconsistente do item {} na revenda {}/{}: quantidade {}, valor {}.", codigoInterno,
                    empresa, revenda, Num(saldo.quantidade, 4), Num(saldo.valor, 2)));
            auto chave = [&](SQLDataSet& s) {
                s.ParamByName("Empresa").SetInteger(empresa);
                s.ParamByName("Revenda").SetInteger(revenda);
                s.ParamByName("Item").SetInteger(codigoInterno);
            };
            const std::string where =
                " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item and ANO * 100 + MES >= "
                ":Periodo";
            SQLDataSet fechado("sdsPeriodoEncerrado", &c);
            fechado.SetCommandText(kdt::CompatBanco(
                "select min(ANO * 100 + MES) from PEC_ENCERRAMENTO_ITEM" + where + " and ENCERRADO = 'S'", kind, rev,
                false));
            chave(fechado);
            fechado.ParamByName("Periodo").SetInteger(periodo);
            fechado.Open();
            if (!fechado.Eof() && !fechado.FieldByIndex(0).IsNull()) {
                const int p = fechado.FieldByIndex(0).AsInteger();
                throw MovimentoRecusado(fmt::format("O período {:02d}/{:04d} do item {} na revenda {}/{} já está "
                                                    "encerrado.",
                                                    p % 100, p / 100, codigoInterno, empresa, revenda));
            }
            fechado.Close();

            auto valores = [&](SQLDataSet& s) {
                s.ParamByName("Quantidade").SetFloat(saldo.quantidade);
                s.ParamByName("Valor").SetFloat(saldo.valor);
                s.ParamByName("DataMovimento").SetDateTime(dataInicial);
            };
            // Open periods from the start month on take the balance.
            SQLDataSet upd("sdsEncerramento", &c);
            upd.SetCommandText(kdt::CompatBanco(
                "update PEC_ENCERRAMENTO_ITEM set QTD_CONTABIL = :Quantidade, VAL_ESTOQUE = :Valor, DTA_MOVIMENTO = "
                ":DataMovimento, DTA_LANCAMENTO = CURRENT_TIMESTAMP" + where,
                kind, rev, false));
            chave(upd);
            valores(upd);
            upd.ParamByName("Periodo").SetInteger(periodo);
            upd.ExecSQL();
            // The start month's row, created when missing, closed on request.
            SQLDataSet mes("sdsEncerramento", &c);
            mes.SetCommandText(kdt::CompatBanco(
                "update PEC_ENCERRAMENTO_ITEM set ENCERRADO = :Encerrado where EMPRESA = :Empresa and REVENDA = "
                ":Revenda and ITEM_ESTOQUE = :Item and ANO = :Ano and MES = :Mes",
                kind, rev, false));
            chave(mes);
            mes.ParamByName("Encerrado").SetString(encerramento ? "S" : "N");
            mes.ParamByName("Ano").SetInteger(periodo / 100);
            mes.ParamByName("Mes").SetInteger(periodo % 100);
            if (mes.ExecSQL() == 0) {
                SQLDataSet ins("sdsEncerramento", &c);
                ins.SetCommandText(kdt::CompatBanco(
                    "insert into PEC_ENCERRAMENTO_ITEM (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, QTD_CONTABIL, "
                    "VAL_ESTOQUE, DTA_MOVIMENTO, DTA_LANCAMENTO, ENCERRADO) values (:Empresa, :Revenda, :Item, :Ano, "
                    ":Mes, :Quantidade, :Valor, :DataMovimento, CURRENT_TIMESTAMP, :Encerrado)",
                    kind, rev, false));
                chave(ins);
                valores(ins);
                ins.ParamByName("Ano").SetInteger(periodo / 100);
                ins.ParamByName("Mes").SetInteger(periodo % 100);
                ins.ParamByName("Encerrado").SetString(encerramento ? "S" : "N");
                ins.ExecSQL();
            }
            Movimento m;
            m.tipo = 'E';
            m.campo = "ENCERRAMENTO";
            m.opcao = encerramento ? "ENCERRA" : "LANCA";
            m.antes = saldo;
            m.depois = saldo;
            RegistraMovimento(c, kind, rev, usuario, empresa, revenda, codigoInterno, m);
            return true;
        });
    } catch (const std::exception& e) {
        mensagemErro_ = e.what();
        return false;
    }
}

}  // namespace rzpecas01
