// Cancellation of a billing operation on the finance side: each title the
// operation posted is reversed, cancelled, moved to a finance operation of
// its own or deleted by its type; then the consumed advances are reopened
// and, for a return invoice, the return is undone.
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "../caixa/caixa_comum.h"
#include "../frame/contabilidade.h"
#include "../integracao/integracao_comum.h"
#include "cancelamento_comum.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

using caixa::Arredonda2;
using cancelamento::ChaveTitulo;
using cancelamento::Executa;
using cancelamento::Falha;
using cancelamento::kChaveTitulo;
using cancelamento::LetraPagamento;
using titulos::Num;
using titulos::Txt;

namespace {

constexpr const char* kFormulario = "udmIntegracaoFinanceiraServer";

// The posted-titles list: the titles of an operation, with the customer's
// name and the automatic-return switches of the title's condition and of
// the customer. {filtro} narrows the rows.
constexpr const char* kSelecaoTitulos =
    "select FT.TIPO, FT.VAL_TITULO, FT.PAGAR_RECEBER, FT.STATUS, FT.TITULO, FT.DUPLICATA, FT.CLIENTE, FC.NOME, "
    "FT.GRUPO, FT.TRANSACAO, FT.EMPRESA, FT.REVENDA, FT.OPERACAO, FT.TIPO_COBRANCA, FT.CAIXA, FT.BANCO, "
    "FT.DEPARTAMENTO, FT.GRUPO, FT.TRANSACAO, FT.USUARIO, FT.ORIGEM, FT.DTA_VENCIMENTO, FT.HISTORICO, "
    "cast('0' as varchar(20)) as NRO_CHEQUE, cast(FT.NUMERO_CHEQUE as varchar(20)) as NUMERO_CHEQUE, "
    "cast(FT.ORIGEM_FORMULA_CUSTEIO as varchar(10)) as ORIGEM_FORMULA_CUSTEIO, FT.EXCLUI_TITULO_NA_DEVOLUCAO, "
    "coalesce(CP.DEVOLUCAO_AUTOMATICA, 'S') as DEVOLUCAO_AUTOMATICA, FT.PROPOSTA, "
    "coalesce(FC.COMO_ABATER_TITULOS_DEVOLUCAO, 'C') as COMO_ABATER_TITULOS_DEVOLUCAO, FT.CONTATO_SERVIU_BASE_PCC "
    "from FIN_TITULO FT "
    "inner join FAT_CLIENTE FC on FT.CLIENTE = FC.CLIENTE "
    "left outer join FAT_CONDICAO_PAGAMENTO CP on FT.EMPRESA = CP.EMPRESA and FT.CONDICAO = CP.CONDICAO "
    "where FT.EMPRESA = :Empresa and FT.REVENDA = :Revenda and {filtro} "
    "order by FT.TIPO, FT.TITULO, FT.DUPLICATA";

// The same list made of the operation's payments, for an automatic return
// of an operation that has no titles of its own.
constexpr const char* kSelecaoPagamentos =
    "select FT.TIPO, FT.VAL_PAGAMENTO as VAL_TITULO, cast('P' as char(1)) as PAGAR_RECEBER, "
    "cast('EM' as varchar(2)) as STATUS, FT.TITULO, FT.DUPLICATA, FT.CLIENTE, FC.NOME, FT.GRUPO, FT.TRANSACAO, "
    "FT.EMPRESA, FT.REVENDA, FT.OPERACAO, FT.TIPO_COBRANCA, FT.CAIXA, FT.BANCO, FT.DEPARTAMENTO, FT.GRUPO, "
    "FT.TRANSACAO, FT.USUARIO, FT.ORIGEM, FT.DTA_PAGAMENTO as DTA_VENCIMENTO, "
    "cast(' ' as varchar(2000)) as HISTORICO, cast('0' as varchar(20)) as NRO_CHEQUE, "
    "cast('0' as varchar(20)) as NUMERO_CHEQUE, cast('' as varchar(10)) as ORIGEM_FORMULA_CUSTEIO, "
    "cast('N' as char(1)) as EXCLUI_TITULO_NA_DEVOLUCAO, cast('S' as char(1)) as DEVOLUCAO_AUTOMATICA, "
    "cast(0 as integer) as PROPOSTA, "
    "coalesce(FC.COMO_ABATER_TITULOS_DEVOLUCAO, 'C') as COMO_ABATER_TITULOS_DEVOLUCAO, FT.CONTATO_SERVIU_BASE_PCC "
    "from FIN_TITULO_PAGAMENTO FT "
    "inner join FAT_CLIENTE FC on FT.CLIENTE = FC.CLIENTE "
    "where FT.EMPRESA = :Empresa and FT.REVENDA = :Revenda and FT.OPERACAO = :Operacao "
    "order by FT.TIPO, FT.TITULO, FT.DUPLICATA";

// Puts a condition written in this code into the titles list. Values stay out of the text: the
// caller binds each parameter that the fragment names, besides :Empresa and :Revenda, which the
// list itself uses. Columns in the fragment need the FT alias.
std::string ComFiltro(const std::string& filtro) { return kdt::SubstituiStr(kSelecaoTitulos, "{filtro}", filtro); }

// Moves the copy to the first row for which achou answers true; without
// one it stays where it was.
template <class Criterio>
bool Localiza(CopiaMemoria& c, Criterio achou) {
    // achou takes no argument and reads the row on which the copy stands, so it has to look at the
    // same copy that is passed as c. The position is kept for the case where no row answers.
    const std::size_t atual = c.RecNo();
    for (c.First(); !c.Eof(); c.Next())
        if (achou()) return true;
    c.Posiciona(atual);
    return false;
}

}  // namespace

// Fills cdsTitulosLancados, the list whose current row the cancelling and deleting methods below
// take as their title. A Titulo of -1 loads all titles of the operation; another value narrows the
// list to one title by number, duplicate and type. The result says whether the queries found rows.
bool TdmIntegracaoFinanceiraServer::CarregaTitulosLancados(int Empresa, int Revenda, int Operacao, double Titulo,
                                                           const std::string& Duplicata, const std::string& Tipo,
                                                           const std::string& Marca) {
    db::Connection& conexao = Db();
    std::string filtro = "FT.OPERACAO = :Operacao";
    db::Params params{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Operacao", Operacao}};
    if (Titulo != -1) {
        filtro += " and FT.TITULO = :Titulo and FT.DUPLICATA = :Duplicata and FT.TIPO = :Tipo";
        // The number arrives as a double and is bound as a whole number, so that 1234.0 is
        // compared as 1234.
        params.Add("Titulo", static_cast<long long>(std::llround(Titulo)))
            .Add("Duplicata", Duplicata)
            .Add("Tipo", Tipo);
    }
    std::vector<db::Row> linhas = conexao.Query(ComFiltro(filtro), params).Rows();

    // The payments stand in for titles when the operation has none, the caller marks a return with
    // "D" and the condition returns automatically. They are the payments of the whole operation,
    // even when a single title was asked for. CancelaOperacao passes an empty mark and so does not
    // take this path.
    if (linhas.empty() && kdt::Trim(Marca) == "D" && cdsCondicoesNota.Tem("DEVOLUCAO_AUTOMATICA") &&
        Txt(cdsCondicoesNota, "DEVOLUCAO_AUTOMATICA") == "S")
        linhas = conexao.Query(kSelecaoPagamentos, {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Operacao", Operacao}})
                     .Rows();
    // Taken before the exchange below, which receives the rows and may alter them; the answer
    // refers to what was read from the database.
    const bool temLinhas = !linhas.empty();

    // A paid advance that a receivable took the place of is listed as
    // that receivable.
    TrocaAdiantamentosPagosPeloReceber(
        conexao, linhas,
        ComFiltro("FT.PROPOSTA = :Proposta and FT.TITULO = :Titulo and FT.DUPLICATA = :Duplicata and "
                  "FT.CLIENTE = :Cliente and FT.TIPO = 'CR'"),
        true);
    cdsTitulosLancados.Preenche(linhas);
    // Leaves the copy on its first row, since the methods that work on a title read the current
    // row.
    cdsTitulosLancados.First();
    return temLinhas;
}

// Tells whether the branch undoes return invoices automatically.
bool TdmIntegracaoFinanceiraServer::VerificaDevolucaoAutomatica(int Empresa, int Revenda) {
    auto linha = Db().Query(
                         "select DEVOLUCAO_AUTOMATICA from FIN_PARAMETRO where EMPRESA = :Empresa and "
                         "REVENDA = :Revenda",
                         {{"Empresa", Empresa}, {"Revenda", Revenda}})
                     .FirstRow();
    // A branch without a parameter row, or with a null switch, returns automatically; a stored
    // value has to be "S", so a blank one answers false.
    if (!linha || (*linha)[0].IsNull()) return true;
    return kdt::Trim((*linha)[0].AsString()) == "S";
}

// Adds up the payments of the title on the current row of cdsTitulosLancados. True makes
// CancelaOperacao stop, so a failed query gives the same answer as a payment.
bool TdmIntegracaoFinanceiraServer::VerificaTituloPago(int Empresa, int Revenda) {
    const std::string sql = "select sum(VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO where " + std::string(kChaveTitulo);
    double pago = 0;
    try {
        // The sum over no rows is null and becomes 0. After the rounding at the end, 0.30 paid
        // counts as 0 and leaves the title unpaid, while 0.50 rounds up to 1 and makes it paid.
        pago = Db().Query(sql, ChaveTitulo(cdsTitulosLancados, Empresa, Revenda)).OptionalScalar<double>().value_or(0);
    } catch (const std::exception& e) {
        // Payments that cannot be read are not taken for none: the
        // cancellation stops as for a paid title.
        RegistraErro("VerificaTituloPago: " + std::string(e.what()), kFormulario, e.what(), sql,
                     "Erro ao verificar os pagamentos do título.");
        return true;
    }
    // Read as a whole number (to the nearest unit): cents alone do not make
    // a title paid.
    return std::llround(Arredonda2(pago)) != 0;
}

// Total of the titles that the operation's titles took the place of, as recorded for this finance
// and billing operation. No rows, or a negative sum, give 0, which CancelaOperacao reads as
// nothing replaced.
double TdmIntegracaoFinanceiraServer::SomaTitulosOrigem(int Empresa, int Revenda, int Operacao, int FatOperacao) {
    const double soma =
        Db().Query(
                "select sum(VAL_TITULO) from FIN_TITULO_ORIGEM where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and FATOPERACAO = :FatOperacao and OPERACAO = :Operacao",
                {{"Empresa", Empresa}, {"Revenda", Revenda}, {"FatOperacao", FatOperacao}, {"Operacao", Operacao}})
            .OptionalScalar<double>()
            .value_or(0);
    return soma > 0 ? soma : 0;
}

// Keeps the title on the current row and marks it 'CA', in contrast to ExcluiTitulo, which removes
// the row. Operacao does not select the title; it serves the release of other titles from their
// withholding base, which runs under the cash-basis flag that CancelaOperacao sets beforehand.
void TdmIntegracaoFinanceiraServer::CancelaTitulo(int Empresa, int Revenda, const std::string& /*BancoDados*/,
                                                  int Usuario, int Operacao) {
    // The floor drops the time of day, so that a plain date is stored.
    const db::Value hoje = db::Value::Date(std::floor(DataAtual));
    std::string sql =
        "update FIN_TITULO set STATUS = 'CA', DTA_CANCELAMENTO = :Hoje, DTA_ULTIMA_ALTERACAO = :Hoje, "
        "CONTATO_SERVIU_BASE_PCC = null";
    db::Params params = ChaveTitulo(cdsTitulosLancados, Empresa, Revenda);
    params.Add("Hoje", hoje);
    // -1 means that no user is known, and USUARIO_OPERACAO keeps its value. The column has to be
    // added here, while the set list is still open, because the where clause is appended next.
    if (Usuario != -1) {
        sql += ", USUARIO_OPERACAO = :Usuario";
        params.Add("Usuario", Usuario);
    }
    sql += " where " + std::string(kChaveTitulo);
    Executa(*this, "CancelaTitulo", sql, params, "Erro ao cancelar o título.");

    // Titles that took this operation as their withholding base lose it.
    if (bPvPCCRegimeCaixa)
        Executa(*this, "CancelaTitulo",
                "update FIN_TITULO set CONTATO_SERVIU_BASE_PCC = null where EMPRESA = :Empresa and REVENDA = :Revenda "
                "and CONTATO_SERVIU_BASE_PCC = :Operacao",
                {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Operacao", Operacao}},
                "Erro ao liberar a base de retenção dos títulos.");
}

// Collects the statements first and runs them afterwards in the same order: rows that refer to the
// title are deleted or detached before the title itself, so that no reference is left pointing at
// a deleted row.
void TdmIntegracaoFinanceiraServer::ExcluiTitulo(int Empresa, int Revenda, const std::string& /*BancoDados*/) {
    const CopiaMemoria& titulo = cdsTitulosLancados;
    // The last statement takes the finance operation from the invoice's current row, so the copy
    // is put on the first one.
    cdsInformacaoNota.First();
    const db::Params chave = ChaveTitulo(titulo, Empresa, Revenda);
    const std::string where = std::string(" where ") + kChaveTitulo;

    std::vector<std::pair<std::string, db::Params>> comandos;
    // The key is written out because the columns of this table carry the _HISTORICO suffix, so the
    // common key text does not fit; the bound values are the same.
    comandos.emplace_back(
        "delete from FIN_HISTORICO_TITULO where EMPRESA_HISTORICO = :Empresa and REVENDA_HISTORICO = :Revenda and "
        "TITULO_HISTORICO = :Titulo and DUPLICATA_HISTORICO = :Duplicata and CLIENTE_HISTORICO = :Cliente and "
        "TIPO_HISTORICO = :Tipo",
        chave);
    // This table is addressed with the company and branch stored on the title's row, while the
    // other statements use those of the call.
    db::Params chavePropria = chave;
    chavePropria.Add("Empresa", titulo.Campo("EMPRESA")).Add("Revenda", titulo.Campo("REVENDA"));
    comandos.emplace_back("delete from VWB_NOTAS_FA3" + where, chavePropria);
    comandos.emplace_back("delete from GER_PORTARIA" + where, chave);
    // The vehicle's payment row survives; it merely loses its link to the title.
    comandos.emplace_back(
        "update VEI_PAGAMENTO set TITULO = null, DUPLICATA = null, CLIENTE = null, TIPO = null" + where, chave);
    comandos.emplace_back("delete from FIN_RECIBO" + where, chave);
    // STATUS is the one read when the list was loaded. A title already cancelled at that moment
    // also loses its returns, cheque returns and approvals.
    if (Txt(titulo, "STATUS") == "CA")
        for (const char* tabela :
             {"FIN_DEVOLUCAO", "FIN_DEVOLUCAO_CHEQUE", "FIN_TITULO_PAGAMENTO", "FIN_TITULO_APROVACAO"})
            comandos.emplace_back("delete from " + std::string(tabela) + where, chave);
    // These rows are payments of other titles that name this one as the means of payment. They
    // remain as payments, and just the reference is cleared.
    comandos.emplace_back(
        "update FIN_TITULO_PAGAMENTO set EMPRESA_PGTO = null, REVENDA_PGTO = null, TITULO_PGTO = null, "
        "DUPLICATA_PGTO = null, CLIENTE_PGTO = null, TIPO_PGTO = null where EMPRESA_PGTO = :Empresa and "
        "REVENDA_PGTO = :Revenda and TITULO_PGTO = :Titulo and DUPLICATA_PGTO = :Duplicata and "
        "CLIENTE_PGTO = :Cliente and TIPO_PGTO = :Tipo",
        chave);
    // The title's own payments go before the title to which they belong.
    comandos.emplace_back("delete from FIN_TITULO_PAGAMENTO" + where, chave);
    comandos.emplace_back("delete from FIN_TITULO" + where, chave);
    // The link rows are chosen by customer, type and operation, without a title number, so the
    // first title deleted clears the links of its sibling instalments as well.
    comandos.emplace_back(
        "delete from FIN_TITULO_ORIGEM where EMPRESA = :Empresa and REVENDA = :Revenda and CLIENTE = :Cliente and "
        "TIPO = :Tipo and OPERACAO = :Operacao",
        db::Params{{"Empresa", Empresa},
                   {"Revenda", Revenda},
                   {"Cliente", titulo.Campo("CLIENTE")},
                   {"Tipo", titulo.Campo("TIPO")},
                   {"Operacao", cdsInformacaoNota.Campo("OPERACAO")}});

    // Each statement runs even when an earlier one failed.
    for (const auto& [sql, params] : comandos) Executa(*this, "ExcluiTitulo", sql, params, "Erro ao excluir o título.");
}

// Detaches a customer's cheque or card from the cancelled invoice: a new finance operation is
// numbered, the title on the current row is moved to it, and the title is posted again there. The
// number has to come first, since both later steps use it.
void TdmIntegracaoFinanceiraServer::TransfereTituloNovaOperacao(int Empresa, int Revenda, const std::string& BancoDados,
                                                                int Usuario, double DataProcessamento,
                                                                transport::Callback* cbPfMensagem) {
    // The new "Operacao Financeira" (a failed insert sets Erro and the
    // number still serves); without a number the title stays where it is.
    int operacao = 0;
    try {
        operacao = GravaOperacaoFinanceira(Empresa, Revenda, BancoDados, Usuario, DataProcessamento, cbPfMensagem);
    } catch (const std::exception& e) {
        Falha(*this, "TransfereTituloNovaOperacao", e, "", "Erro ao numerar a operação financeira.");
        return;
    }

    // The update changes the operation and the history text; amount, due date and status stay as
    // they were.
    const std::string move =
        "update FIN_TITULO set OPERACAO = :Operacao, HISTORICO = :Historico where " + std::string(kChaveTitulo);
    // The key comes from the loaded list, whose row still describes the title as it was before the
    // move.
    db::Params params = ChaveTitulo(cdsTitulosLancados, Empresa, Revenda);
    params.Add("Operacao", operacao).Add("Historico", "Lançamento de cheque");
    Executa(*this, "TransfereTituloNovaOperacao", move, params, "Erro ao transferir o título para a nova operação.");

    // The title is posted again under the new operation, on the processing
    // date. The posting finds the title by its duplicate: a number goes
    // padded to two digits, any other duplicate as stored (padding it would
    // name no title, and nothing would be posted).
    const std::string guardada = caixa::TextoDe(cdsTitulosLancados, "DUPLICATA");
    // A stored "3" is read as 3 and sent as "03", while "A1" is no number and goes unchanged. The
    // trim serves the test alone; a duplicate that is not numeric keeps its spaces.
    const std::optional<int> numero = kdt::TryStrToInt(kdt::Trim(guardada));
    const std::string duplicata = numero ? PreencheZerosEsquerda(*numero, 2) : guardada;
    // Comes after the update because the posting looks for the title under the new operation. A
    // failure sets Erro, which ends the title loop in CancelaOperacao after this title.
    if (!contabilidade::LancaContabilidade(cbPfMensagem, "L", Empresa, Revenda, operacao, operacao, Usuario,
                                           kdt::FormatDateTime("dd/mm/yyyy", std::floor(DataProcessamento)),
                                           duplicata, 0, ""))
        Erro = true;
}

// Gives back the advances with which the operation was paid. For each condition with letter 'A' or
// 'B' it finds the payment by value and date, deletes it with its receipts and works out the
// advance's status from the payments left. A condition whose search fails is recorded and the next
// one is tried. The loop leaves cdsCondicoesNota at its end.
void TdmIntegracaoFinanceiraServer::EstornaAdiantamentosOperacao(int Empresa, int Revenda,
                                                                 const std::string& /*BancoDados*/, int Operacao) {
    db::Connection& conexao = Db();
    cdsInformacaoNota.First();
    // The payment is searched by the invoice's entry or exit date. Without one the parameter is
    // null, and since an SQL comparison with null matches no row, no advance is found.
    const db::Value data = cdsInformacaoNota.Nulo("DTA_ENTRADA_SAIDA")
                               ? db::Value()
                               : db::Value::Date(std::floor(cdsInformacaoNota.Data("DTA_ENTRADA_SAIDA")));
    const std::string rotina = "EstornaAdiantamentosOperacao";

    for (cdsCondicoesNota.First(); !cdsCondicoesNota.Eof(); cdsCondicoesNota.Next()) {
        const char letra = LetraPagamento(cdsCondicoesNota);
        if (letra != 'A' && letra != 'B') continue;
        // The payment is found by an exact comparison of amounts, so the value is first rounded to
        // cents.
        const double valor = Arredonda2(Num(cdsCondicoesNota, "VAL_OPERACAO_CONDICAO"));

        // The advance this operation paid with the condition's value.
        const std::string busca =
            "select TITULO, DUPLICATA, CLIENTE, REVENDA from FIN_TITULO_PAGAMENTO where EMPRESA = :Empresa and "
            "REVENDA_PAGAMENTO = :Revenda and OPERACAO = :Operacao and TIPO = 'AD' and VAL_PAGAMENTO = :Valor and "
            "DTA_PAGAMENTO = :Data order by REVENDA, TITULO, DUPLICATA, CLIENTE, NRO_PAGAMENTO";
        std::optional<db::Row> adiantamento;
        try {
            // The search goes by REVENDA_PAGAMENTO, the branch that made the payment, because the
            // advance itself may belong to another one. The order by makes the choice repeatable
            // when several payments fit.
            adiantamento = conexao
                               .Query(busca, {{"Empresa", Empresa},
                                              {"Revenda", Revenda},
                                              {"Operacao", Operacao},
                                              {"Valor", valor},
                                              {"Data", data}})
                               .FirstRow();
        } catch (const std::exception& e) {
            Falha(*this, rotina, e, busca, "Erro ao localizar o adiantamento da operação.");
            continue;
        }
        // Besides a condition with no payment, this covers two conditions of equal value paid from
        // the same advance: the deletes for the first one remove both payments, so the second
        // finds nothing left.
        if (!adiantamento) continue;

        // The key of the advance, with its own branch from the row found and not the branch of the
        // call. It addresses all payments of the advance, which the remaining sum needs.
        const db::Params doAdiantamento{{"Empresa", Empresa},
                                        {"Revenda", (*adiantamento)["REVENDA"]},
                                        {"Titulo", (*adiantamento)["TITULO"]},
                                        {"Duplicata", (*adiantamento)["DUPLICATA"]},
                                        {"Cliente", (*adiantamento)["CLIENTE"]}};
        // The same key narrowed by operation, value and date, so that the deletes leave alone what
        // other operations paid from this advance.
        db::Params pagamento = doAdiantamento;
        pagamento.Add("Operacao", Operacao).Add("Valor", valor).Add("Data", data);
        const std::string chave =
            "EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata and "
            "CLIENTE = :Cliente and TIPO = 'AD'";
        const std::string estePagamento =
            chave + " and OPERACAO = :Operacao and VAL_PAGAMENTO = :Valor and DTA_PAGAMENTO = :Data";
        // The receipts of exactly the payments undone go with them: the
        // advance may belong to another branch, and another operation may
        // have paid the same value on the same day.
        const std::string comandos[] = {
            "delete from FIN_RECIBO where " + chave +
                " and NRO_PAGAMENTO in (select NRO_PAGAMENTO from FIN_TITULO_PAGAMENTO where " + estePagamento + ")",
            "delete from FIN_TITULO_PAGAMENTO where " + estePagamento};
        // The order matters: the receipts are found through the payment numbers, which the second
        // statement deletes. The other way round, the subquery would be empty and the receipts
        // would stay.
        for (const std::string& sql : comandos)
            Executa(*this, rotina, sql, pagamento, "Erro ao estornar o pagamento do adiantamento.");

        // The advance is open again, or partly paid by its other payments.
        const std::string status =
            "update FIN_TITULO set STATUS = :Status, DTA_ULTIMA_ALTERACAO = :Hoje where " + chave;
        try {
            // Summed after the deletes, so it holds what the advance still has paid. With payments
            // of 300.00 and 200.00 and the second undone, 300.00 is left and the status is "PP";
            // with its single payment undone, the sum is null, counts as 0, and gives "EM".
            const double resto =
                conexao.Query("select sum(VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO where " + chave, doAdiantamento)
                    .OptionalScalar<double>()
                    .value_or(0);
            db::Params p = doAdiantamento;
            // The limit of 0.004 lies below half a cent, so a floating-point residue does not pass
            // for a payment.
            p.Add("Status", resto > 0.004 ? "PP" : "EM").Add("Hoje", db::Value::Date(std::floor(DataAtual)));
            conexao.Execute(status, p);
        } catch (const std::exception& e) {
            Falha(*this, rotina, e, status, "Erro ao reabrir o adiantamento.");
        }
    }
}

// Runs the cancellation in a fixed order: the branch's switches first, because the title methods
// read them as members, then the titles one by one, then what the operation did to other titles.
// Erro is cleared at the start and is the sign by which the methods called stop the title loop;
// the caller has to check it afterwards. Work done on earlier titles is not taken back here.
void TdmIntegracaoFinanceiraServer::CancelaOperacao(int Empresa, int Revenda, int FatOperacao,
                                                    const std::string& BancoDados, char TipoIntegracao,
                                                    double DataProcessamento, transport::Callback* cbPfMensagem,
                                                    int pUsuario) {
    db::Connection& conexao = Db();
    // 1. Cash-basis withholding of the branch.
    Erro = false;
    {
        auto regime = conexao
                          .Query(
                              "select PCC_REGIME_CAIXA from GER_REVENDA where EMPRESA = :Empresa and "
                              "REVENDA = :Revenda",
                              {{"Empresa", Empresa}, {"Revenda", Revenda}})
                          .OptionalScalar<std::string>();
        // A missing row, a null or a value other than "S" turns the flag off, and CancelaTitulo
        // then skips the release of the withholding base.
        bPvPCCRegimeCaixa = regime && kdt::Trim(*regime) == "S";
    }

    // 2. A return invoice of a branch that returns automatically.
    cdsInformacaoNota.First();
    // The first invoice speaks for the whole operation.
    const bool notaDevolucao = Txt(cdsInformacaoNota, "SUBTIPO_TRANSACAO") == "D";
    // The finance operation, under which the titles are stored. It is a different number from
    // FatOperacao, the billing operation, which is used for the replaced titles and the reversals.
    const int operacao = cdsInformacaoNota.Inteiro("OPERACAO");
    // The branch's switch is queried for return invoices alone; for other invoices the test ends
    // before the call.
    const bool devolucaoAutomatica = notaDevolucao && VerificaDevolucaoAutomatica(Empresa, Revenda);
    // Integrou records whether a cash entry was reversed during an automatic return. It has to
    // start false, because step 5 restores the original invoice's titles when it is still false.
    if (devolucaoAutomatica) Integrou = false;

    // 3.-4. The titles, by type.
    if (CarregaTitulosLancados(Empresa, Revenda, operacao, -1, "", "", "")) {
        CopiaMemoria& titulos = cdsTitulosLancados;
        CopiaMemoria& condicoes = cdsCondicoesNota;
        // The list's own position drives the loop, so code that moves cdsTitulosLancados inside it
        // has to put it back. A title that sets Erro is the last one handled.
        for (titulos.First(); !titulos.Eof() && !Erro; titulos.Next()) {
            const std::string tipo = Txt(titulos, "TIPO");

            // 4.1 The condition the title came from.
            if (tipo == "CH") {
                const double cheque = Num(titulos, "TITULO");
                // The cheque's own number identifies its condition best; failing that, the first
                // condition with letter 'H' is taken. When neither exists the copy stays on its
                // row, and that row's letter is the one tested further down.
                if (!Localiza(condicoes, [&] {
                        return !condicoes.Nulo("NUMERO_CHEQUE") && Num(condicoes, "NUMERO_CHEQUE") == cheque;
                    }))
                    Localiza(condicoes, [&] { return LetraPagamento(condicoes) == 'H'; });
            } else if (tipo == "CT") {
                // The history text tells the two kinds of card title apart. One with "Nova
                // Operacao" looks for a condition 'R', which leads to the transfer in 4.4; the
                // others look for 'T' and then 'Q', which lead to 4.5.
                if (Txt(titulos, "HISTORICO").find("Nova Operacao") != std::string::npos) {
                    Localiza(condicoes, [&] { return LetraPagamento(condicoes) == 'R'; });
                } else if (!Localiza(condicoes, [&] { return LetraPagamento(condicoes) == 'T'; })) {
                    Localiza(condicoes, [&] { return LetraPagamento(condicoes) == 'Q'; });
                }
            }

            // 4.2 A cash entry is reversed.
            if (tipo == "CX") {
                // The reversal reads the condition row, so it is put on the cash condition, letter
                // 'D'; in an automatic return the row is left as it stands.
                if (!devolucaoAutomatica) Localiza(condicoes, [&] { return LetraPagamento(condicoes) == 'D'; });
                LancaTituloCaixa(Empresa, Revenda, FatOperacao, BancoDados, TipoIntegracao, 'N', cbPfMensagem, -1,
                                 false, "");
                // From here on step 5 no longer restores the titles of the original invoice.
                if (devolucaoAutomatica) Integrou = true;
                // Cash entries skip the payment check and the steps after it, since the reversal
                // has dealt with them.
                continue;
            }

            // 4.3 A title with payments stops the cancellation.
            if (VerificaTituloPago(Empresa, Revenda)) {
                // The break leaves this title and those after it untouched. In a cancellation that
                // is not an automatic return, Erro also keeps step 5 from reversing returns and
                // advances.
                Erro = true;
                break;
            }

            // 4.4 The customer's cheque or card outlives the invoice.
            const char letra = LetraPagamento(condicoes);
            // Type and letter must agree: a cheque under another letter than 'H' goes on to the
            // deletion in 4.6, and a card title under another letter than 'R' is cancelled or
            // returned in 4.5.
            if ((tipo == "CH" && letra == 'H') || (tipo == "CT" && letra == 'R')) {
                TransfereTituloNovaOperacao(Empresa, Revenda, BancoDados, pUsuario, DataProcessamento, cbPfMensagem);
                continue;
            }

            // 4.5 Receivables, advances, card titles...: cancelled, or the
            //     value above the replaced titles returned.
            if (tipo != "CH" && tipo != "CP") {
                const double origem = SomaTitulosOrigem(Empresa, Revenda, titulos.Inteiro("OPERACAO"), FatOperacao);
                const double valor = Arredonda2(Num(titulos, "VAL_TITULO"));
                // A title of 300.00 that replaced titles worth 300.00, or one that replaced none,
                // is cancelled whole. A title of 500.00 over replaced titles of 300.00 takes the
                // other branch. Both sides are rounded to cents, so that a floating-point
                // difference does not decide the case.
                if (origem <= 0 || valor <= Arredonda2(origem)) {
                    CancelaTitulo(Empresa, Revenda, BancoDados, pUsuario, operacao);
                } else {
                    // The amount, date and invoice number of the return are not arguments of
                    // DevolveValorOperacao; they are set as members, so these assignments have to
                    // come before the call. The amount is the sum of the replaced titles.
                    ValorDevolucao = origem;
                    cdsInformacaoNota.First();
                    DataDevolucao = cdsInformacaoNota.Valor("DTA_ENTRADA_SAIDA");
                    NotaDevolucao = static_cast<int>(std::llround(cdsInformacaoNota.Valor("NUMERO_NOTA_FISCAL")));
                    // The loop runs on this same copy, so its row is saved and put back in case
                    // the call moves it; otherwise titles could be skipped or handled twice.
                    const std::size_t atual = titulos.RecNo();
                    DevolveValorOperacao(Empresa, Revenda, FatOperacao, BancoDados, TipoIntegracao, cbPfMensagem);
                    titulos.Posiciona(atual);
                }
                // Receivables go through the vehicle payment link on both paths, cancelled or
                // returned. The contact comes from the first invoice, and a null due date is
                // passed as 0.
                if (tipo == "CR") {
                    cdsInformacaoNota.First();
                    VinculaPagamentoVeiculo(
                        Empresa, Revenda, cdsInformacaoNota.Inteiro("CONTATO"), operacao, Num(titulos, "TITULO"),
                        titulos.Codigo("CLIENTE"), Txt(titulos, "DUPLICATA"), "CR", BancoDados, valor,
                        titulos.Nulo("DTA_VENCIMENTO") ? 0 : titulos.Data("DTA_VENCIMENTO"), 'C', cbPfMensagem);
                }
                // Keeps these titles away from ExcluiTitulo: their rows stay in the database, and
                // what reaches the deletion is payables and the cheques that were not transferred.
                continue;
            }

            // 4.6 Payables and unmatched cheques go with what hangs on them.
            ExcluiTitulo(Empresa, Revenda, BancoDados);
        }
    }

    // 5. What the operation did to other titles.
    if (!devolucaoAutomatica) {
        // After an error the returns and advances are left as they are, since the titles were not
        // all cancelled.
        if (!Erro) {
            // A return invoice cancelled without the automatic return first has its returns on
            // other titles undone; the advances are reopened for every kind of invoice.
            if (notaDevolucao) EstornaDevolucoesOperacao(Empresa, Revenda, BancoDados, operacao);
            EstornaAdiantamentosOperacao(Empresa, Revenda, BancoDados, operacao);
        }
    } else if (!Integrou) {
        // Reached by an automatic return in which no cash entry was reversed. That includes one
        // whose operation has no titles at all, because Integrou then keeps the false set in step
        // 2.
        RestauraTitulosNotaOrigem(Empresa, Revenda, BancoDados);
    }
}

}  // namespace dms
