/*
 * Writes receivable advances into FIN_TITULO, either from an amount and a date or copied from a
 * title an operation already has, and looks up whether a title exists for a cash or bank entry.
 * The host hands over a connection and a numbering function first; both are kept as members, and a
 * connection given in a call takes precedence over the kept one. Refused input comes back as false
 * with a text, while a missing connection or numbering function is thrown as DbError. A new
 * title's key reaches the caller's output parameters after the insert has gone through.
 */
#include "rzfinanceiro01/ddm_financeiro_bd.h"

#include <cmath>
#include <exception>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/transport/callback.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace rzfinanceiro01 {

using dms::db::Connection;
using dms::db::DbError;
using dms::db::Value;

namespace {

constexpr const char* kVersao = "RZFinanceiro01 1.0.0";

// The text goes out as one JSON string behind the "mtError#$#" prefix. A null callback means
// nobody is listening, and a failing one is swallowed so that the caller's false still gets
// returned.
void Avisa(dms::transport::Callback* cb, const std::string& texto) {
    if (!cb) return;
    try {
        cb->Execute(nlohmann::json("mtError#$#" + texto));
    } catch (const std::exception&) {
        // The client went away; the answer still tells the failure.
    }
}

// Writes an open receivable advance ("AD") title, duplicate "00".
void InsereAdiantamento(Connection& c, int empresa, int revenda, int titulo, dms::db::ParamValue cliente,
                        dms::db::ParamValue vencimento, int operacao, dms::db::ParamValue valor) {
    // Duplicate, kind, side and status are literals in the statement, so callers choose just the
    // key number, customer, due date, operation and value. The value is bound as it arrives;
    // rounding is the caller's task.
    c.Execute(
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
        "DTA_VENCIMENTO, OPERACAO, VAL_TITULO) values (:Empresa, :Revenda, :Titulo, '00', :Cliente, 'AD', 'R', 'EM', "
        ":Vencimento, :Operacao, :Valor)",
        {{"Empresa", empresa},
         {"Revenda", revenda},
         {"Titulo", titulo},
         {"Cliente", std::move(cliente)},
         {"Vencimento", std::move(vencimento)},
         {"Operacao", operacao},
         {"Valor", std::move(valor)}});
}

}  // namespace

// Both checks come before the assignments, so a refused call leaves the earlier version and
// session as they were.
bool TddmFinanceiroBD::InicializaBPL(const std::string& versaoBD, int sessao) {
    if (sessao <= 0 || kdt::Trim(versaoBD).empty()) return false;
    versaoBD_ = kdt::Trim(versaoBD);
    sessao_ = sessao;
    return true;
}

// The connection is kept as a plain pointer and is not deleted here, so it must outlive its use or
// be dropped through FinalizaDM. An empty numbering function keeps the one already held, whereas a
// null connection or application replaces the old value.
void TddmFinanceiroBD::AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, Connection* conexao,
                                          Numerador numerador) {
    aplicacao_ = std::move(aplicacao);
    conexao_ = conexao;
    if (numerador) numerador_ = std::move(numerador);
}

std::string TddmFinanceiroBD::getVersaoDLL() const { return kVersao; }

// A session number other than the current one is ignored, so a late call for an old session cannot
// end the present one.
void TddmFinanceiroBD::FinalizaBPL(int sessao) {
    if (sessao == sessao_) sessao_ = 0;
}

// After this, creating a title throws until AtualizaTAplicacao brings a new numbering function,
// even when the call passes its own connection.
void TddmFinanceiroBD::FinalizaDM() {
    conexao_ = nullptr;
    aplicacao_.reset();
    numerador_ = nullptr;
}

Connection& TddmFinanceiroBD::Conexao(Connection* conexao) {
    if (conexao) return *conexao;
    if (!conexao_) throw DbError("TddmFinanceiroBD: nenhuma conexão atribuída.");
    return *conexao_;
}

int TddmFinanceiroBD::NovoTitulo(int empresa, int revenda) {
    if (!numerador_) throw DbError("TddmFinanceiroBD: nenhuma numeração atribuída.");
    return numerador_(empresa, revenda, "FIN_TITULO", "ADIANTAMENTO");
}

bool TddmFinanceiroBD::LancaCaixaBancos(Connection* Conexao_, int Empresa, int Revenda, int RevendaTitulo, int, int,
                                        int, const std::string&, const std::string&, const std::string&,
                                        dms::transport::Callback* cbPfMensagem, int, double pTitulo,
                                        const std::string& pDuplicata, const std::string& pTipo) {
    Connection& c = Conexao(Conexao_);
    // A title branch of 0 or less means the title belongs to the branch of the entry itself.
    const int revendaTitulo = RevendaTitulo > 0 ? RevendaTitulo : Revenda;
    const auto n = c.Query(
                        "select count(*) from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "TITULO = :Titulo and DUPLICATA = :Duplicata and TIPO = :Tipo",
                        {{"Empresa", Empresa},
                         {"Revenda", revendaTitulo},
                         {"Titulo", static_cast<long long>(std::llround(pTitulo))},
                         {"Duplicata", kdt::Trim(pDuplicata)},
                         {"Tipo", pTipo}})
                       .Scalar<int>();
    if (n > 0) return true;
    Avisa(cbPfMensagem, fmt::format("Título {} duplicata {} tipo {} não encontrado para o lançamento em caixa/bancos.",
                                    static_cast<long long>(std::llround(pTitulo)), pDuplicata, pTipo));
    return false;
}

bool TddmFinanceiroBD::CriaAdiantamentoTEF(Connection* cPfConexao, int iPfEmpresa, int iPfRevenda, int iPfOperacao,
                                           std::int64_t iPfCliente, int, int, const std::string&, int, int, int, double dPfValor,
                                           const std::string&, const std::string&, const std::string& tPfDataOperacao,
                                           int& iPfTitulo, std::string& vMensagemErro, dms::transport::Callback*, int,
                                           bool, int, int, int, double) {
    Connection& c = Conexao(cPfConexao);
    // Amounts up to 0.001 count as zero, which absorbs the residue of floating-point sums.
    if (dPfValor <= 0.001) {
        vMensagemErro = "Valor do adiantamento deve ser maior que zero.";
        return false;
    }
    double data = 0;
    try {
        // The first ten characters carry the date, so "05/03/2024 14:30" is read as "05/03/2024"
        // and the time is dropped.
        data = kdt::StrToDate(kdt::Copy(kdt::Trim(tPfDataOperacao), 1, 10));
    } catch (const std::exception&) {
        vMensagemErro = fmt::format("Data da operação inválida: {}", tPfDataOperacao);
        return false;
    }
    // The number is taken after the amount and date have passed, so refused input does not use one
    // up.
    const int titulo = NovoTitulo(iPfEmpresa, iPfRevenda);
    // The value is rounded to cents on its way in: 10.456 becomes 1045.6, then 1046, and is stored
    // as 10.46.
    InsereAdiantamento(c, iPfEmpresa, iPfRevenda, titulo, iPfCliente, Value::Date(data), iPfOperacao,
                       std::round(dPfValor * 100) / 100);
    iPfTitulo = titulo;
    vMensagemErro.clear();
    return true;
}

bool TddmFinanceiroBD::CriaAdiantamentoTitulo(Connection* pConexao, int pEmpresa, int pRevenda, int pOperacaoPagto, int,
                                              const std::string&, const std::string&, const std::string& pTipo,
                                              int& vTitulo, std::string& vDuplicata, std::string& vMensagemErro,
                                              dms::transport::Callback*) {
    Connection& c = Conexao(pConexao);
    // The order makes the choice repeatable when the operation has several titles: with 100/01 and
    // 100/02, the advance takes customer, value and due date from 100/01.
    auto origem = c.Query(
                       "select CLIENTE, VAL_TITULO, DTA_VENCIMENTO from FIN_TITULO where EMPRESA = :Empresa and "
                       "REVENDA = :Revenda and OPERACAO = :Operacao and TIPO = :Tipo order by TITULO, DUPLICATA",
                       {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Operacao", pOperacaoPagto}, {"Tipo", pTipo}})
                      .FirstRow();
    if (!origem) {
        vMensagemErro = fmt::format("Nenhum título do tipo {} na operação {}.", pTipo, pOperacaoPagto);
        return false;
    }
    const int titulo = NovoTitulo(pEmpresa, pRevenda);
    InsereAdiantamento(c, pEmpresa, pRevenda, titulo, (*origem)["CLIENTE"], (*origem)["DTA_VENCIMENTO"], pOperacaoPagto,
                       (*origem)["VAL_TITULO"]);
    vTitulo = titulo;
    vDuplicata = "00";
    vMensagemErro.clear();
    return true;
}

}  // namespace rzfinanceiro01
