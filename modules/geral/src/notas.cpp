// Two-taxation stock balances, invoice forms, series and numbers, the tax
// totals of an incoming invoice, the packing-list printer of a part, and the
// last purchase invoice of a product with its per-unit ICMS values.
#include <charconv>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/db/provider.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/geral_server.h"
#include "dms/lista_unit_datasnap.h"
#include "kdt/dates.h"
#include "kdt/log.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

namespace fs = std::filesystem;

// Trimming lets a flag read from a blank-padded character column compare equal to a plain literal,
// as the NF_E test against "S" in BuscaFormularioNotas needs.
std::string Texto(const db::Row& r, const char* coluna) { return kdt::Trim(r[coluna].AsString()); }

// The callback is optional: with a null pointer the message is dropped, so callers must also
// signal the failure in their return value.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

// The two-taxation log, in the server's log folder.
std::string ArquivoLogBitributacao() {
    // The balance moves and the errors of Orcamento_OperacoesNaPecPecaDuasTrib go to this one
    // file, so they can be read in sequence.
    return (fs::path(TAplicacao::HomeFolder()) / "LogProcessoBitributacao.txt").string();
}

// A number written with a point as decimal separator; blank is 0.
double NumeroComPonto(const std::string& texto, const char* argumento) {
    // Uses from_chars because it ignores the locale: the point is the decimal separator whatever
    // the server's settings are.
    const std::string t = kdt::Trim(texto);
    if (t.empty()) return 0;
    double v = 0;
    const char* fim = t.data() + t.size();
    // from_chars accepts a leading minus but not a plus, so a plus is stepped over first: "+12.50"
    // is parsed from "12.50" and gives 12.5.
    auto [p, ec] = std::from_chars(t.data() + (t.front() == '+' ? 1 : 0), fim, v);
    // The parse must consume the whole text. "1,5" stops at the comma with p short of fim and
    // throws, instead of passing as 1.
    if (ec != std::errc() || p != fim)
        throw std::invalid_argument(fmt::format("Valor inválido em {}: \"{}\".", argumento, texto));
    return v;
}

// A whole number given as text (key values of the calls).
std::int64_t InteiroDe(const std::string& texto, const char* argumento) {
    // The smallest 64-bit integer serves as the default that marks a failed conversion, so that
    // one value can't be used as a key. Unlike in NumeroComPonto, text that doesn't convert never
    // becomes 0.
    auto v = kdt::StrToInt64Def(kdt::Trim(texto), std::numeric_limits<std::int64_t>::min());
    if (v == std::numeric_limits<std::int64_t>::min())
        throw std::invalid_argument(fmt::format("Valor inválido em {}: \"{}\".", argumento, texto));
    return v;
}

// Null and non-numeric cells read as 0, so a test against 0 in the invoice methods covers a
// missing value as well.
double NumeroJson(const transport::Json& v) { return v.is_number() ? v.get<double>() : 0; }

// Rows of a packet are arrays in the order of "fields", so the position found here is also the
// index of the cell in a row. The name must match in case; an absent field gives -1, which callers
// must not use as an index unchecked.
int CampoDe(const transport::Json& pacote, const char* nome) {
    const auto& campos = pacote.at("fields");
    for (std::size_t i = 0; i < campos.size(); ++i)
        if (campos[i].value("name", std::string()) == nome) return static_cast<int>(i);
    return -1;
}

// A date or date-time of a data packet as a platform date (0 when null).
double DataJson(const transport::Json& v) {
    // The packet carries dates as ISO text; a cell of another kind, null included, gives 0.
    if (!v.is_string()) return 0;
    return kdt::IsoToDateTime(v.get<std::string>());
}

// The eight columns that identify one balance row. The text starts with a blank so that it can be
// appended directly to an update or a select, and its parameter names must match those in the key
// list of MovimentaSaldoDuasTrib.
constexpr const char* kChaveDuasTrib =
    " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :NumeroNotaFiscal and "
    "SERIE_NOTA_FISCAL = :SerieNotaFiscal and TIPO_TRANSACAO = :TipoTransacao and CONTADOR = :Contador and "
    "ITEM_ESTOQUE = :ItemEstoque and ORDEM_ITEM_NF = :OrdemItemNf";

}  // namespace

// Gives the methods of this group that can be called by name. MovimentaSaldoDuasTrib,
// BuscaEntradasDuasTribPecaOS and ExcluiPecaOSMaisTrib are not in the table, so they serve server
// code rather than calls made through it.
const transport::MethodTable& TdmGeralServer::MetodosNotas() {
    using transport::Method;
    using M = TdmGeralServer;
    // Built on the first call and shared afterwards; the language guarantees that the
    // initialization of a local static runs once even with concurrent first calls. The text is the
    // name callers use, so renaming a C++ method must leave its text alone.
    static const transport::MethodTable table{
        Method("SomaQuantidadePecPecaDuasTributacoes", &M::SomaQuantidadePecPecaDuasTributacoes),
        Method("SubtraiQuantidadePecPecaDuasTributacoes", &M::SubtraiQuantidadePecPecaDuasTributacoes),
        Method("Orcamento_OperacoesNaPecPecaDuasTrib", &M::Orcamento_OperacoesNaPecPecaDuasTrib),
        Method("BuscaFormularioNotas", &M::BuscaFormularioNotas),
        Method("BuscaSerieNota", &M::BuscaSerieNota),
        Method("BuscaNumeroNF", &M::BuscaNumeroNF),
        Method("ExisteNFMesmaNumeracaoSerieFornecedor", &M::ExisteNFMesmaNumeracaoSerieFornecedor),
        Method("AtualizaTotalOutros", &M::AtualizaTotalOutros),
        Method("ImpressoraRomaneio", &M::ImpressoraRomaneio),
        Method("BuscaUltimaNotaCompra", &M::BuscaUltimaNotaCompra),
        Method("MontaSql", &M::MontaSql),
        Method("FazRecursividade", &M::FazRecursividade),
        Method("RecalculaValores", &M::RecalculaValores),
    };
    return table;
}

// --- two-taxation balances ---------------------------------------------------

// One statement moves the balance, so concurrent moves add up; a take is
// made only while the balance covers it.
void TdmGeralServer::MovimentaSaldoDuasTrib(bool soma, int Empresa, int Revenda, int NumeroNotaFiscal,
                                            const std::string& SerieNotaFiscal, const std::string& TipoTransacao,
                                            int Contador, int ItemEstoque, int OrdemItemNf, double quantidade) {
    // Without the two-taxation setting the whole move is skipped, log included, and callers see a
    // normal return.
    if (!Aplicacao || !Aplicacao->Bitributacao()) return;
    // Rounded once to hundredths, so the logged amount, the amount moved and the amount in the
    // error message are the same.
    const double q = kdt::RoundToKDT(quantidade, -2);
    // The take carries its own balance test in the where clause. With a balance of 3.00 and a
    // quantity of 5.00 no row qualifies and nothing changes; testing in an earlier select would
    // let two sessions both pass the test and drive the balance below zero.
    const std::string sql =
        soma
            ? std::string("update PEC_PECA_DUAS_TRIBUTACOES set QTDE_SALDO = QTDE_SALDO + :Quantidade") + kChaveDuasTrib
            : std::string("update PEC_PECA_DUAS_TRIBUTACOES set QTDE_SALDO = QTDE_SALDO - :Quantidade") +
                  kChaveDuasTrib + " and QTDE_SALDO >= :Quantidade";
    // The key is kept apart from the quantity because the balance query further down uses the same
    // key but has no :Quantidade parameter.
    const db::Params chave{{"Empresa", Empresa},
                           {"Revenda", Revenda},
                           {"NumeroNotaFiscal", NumeroNotaFiscal},
                           {"SerieNotaFiscal", SerieNotaFiscal},
                           {"TipoTransacao", TipoTransacao},
                           {"Contador", Contador},
                           {"ItemEstoque", ItemEstoque},
                           {"OrdemItemNf", OrdemItemNf}};
    db::Params params = chave;
    params.Add("Quantidade", q);
    // Logged before the statement runs, so a move that fails in the database still leaves its SQL
    // and values in the log.
    kdt::GravaLogBiTributacao(
        soma ? "SQL TdmGeralServer.SomaQuantidadePecPecaDuasTributacoes  "
             : "SQL TdmGeralServer.SubtraiQuantidadePecPecaDuasTributacoes  ",
        fmt::format("{}\n[Quantidade={:.2f}; Empresa={}; Revenda={}; NumeroNotaFiscal={}; SerieNotaFiscal={}; "
                    "TipoTransacao={}; Contador={}; ItemEstoque={}; OrdemItemNf={}]",
                    sql, q, Empresa, Revenda, NumeroNotaFiscal, SerieNotaFiscal, TipoTransacao, Contador, ItemEstoque,
                    OrdemItemNf),
        ArquivoLogBitributacao());
    // An addition that matches no row also ends here quietly. A take that changed nothing goes on,
    // since it has two possible causes: no balance row, or a balance that doesn't cover the
    // quantity.
    if (Db().Execute(sql, params) > 0 || soma) return;
    // This second read tells the two causes apart and supplies the balance for the message. It
    // plays no part in the decision to move, which the update has already made.
    auto saldo =
        Db().Query("select QTDE_SALDO from PEC_PECA_DUAS_TRIBUTACOES" + std::string(kChaveDuasTrib), chave).FirstRow();
    if (!saldo) return;  // no balance row: nothing to move
    throw std::runtime_error(fmt::format(
        "Saldo insuficiente da peça {} na nota de entrada {}/{} (item {}): saldo {:.2f}, quantidade {:.2f}.",
        ItemEstoque, NumeroNotaFiscal, SerieNotaFiscal, OrdemItemNf, (*saldo)["QTDE_SALDO"].AsFloat(), q));
}

// Puts a returned quantity back on the balance of the incoming invoice item. A missing balance row
// is not an error.
void TdmGeralServer::SomaQuantidadePecPecaDuasTributacoes(int Empresa, int Revenda, int NumeroNotaFiscal,
                                                          const std::string& SerieNotaFiscal,
                                                          const std::string& TipoTransacao, int Contador,
                                                          int ItemEstoque, int OrdemItemNf,
                                                          double quantidadeDevolvida) {
    MovimentaSaldoDuasTrib(true, Empresa, Revenda, NumeroNotaFiscal, SerieNotaFiscal, TipoTransacao, Contador,
                           ItemEstoque, OrdemItemNf, quantidadeDevolvida);
}

// Takes a used quantity from the balance of the incoming invoice item. An insufficient balance
// reaches the caller as an exception, whereas Orcamento_OperacoesNaPecPecaDuasTrib turns it into a
// false result.
void TdmGeralServer::SubtraiQuantidadePecPecaDuasTributacoes(int Empresa, int Revenda, int NumeroNotaFiscal,
                                                             const std::string& SerieNotaFiscal,
                                                             const std::string& TipoTransacao, int Contador,
                                                             int ItemEstoque, int OrdemItemNf,
                                                             double quantidadeUtilizada) {
    MovimentaSaldoDuasTrib(false, Empresa, Revenda, NumeroNotaFiscal, SerieNotaFiscal, TipoTransacao, Contador,
                           ItemEstoque, OrdemItemNf, quantidadeUtilizada);
}

// Finds the incoming invoice item linked to a part of an estimate and moves that item's balance by
// the quantity allocated to the part. Returns true also when there is no link and so nothing to
// move; false means that an exception was caught and logged.
bool TdmGeralServer::Orcamento_OperacoesNaPecPecaDuasTrib(int Empresa, int Revenda, int Contato, int NroOrcamento,
                                                          int NroSolicitacao, int NroLancamento, int ItemEstoque,
                                                          const std::string& TipoOperacao) {
    try {
        // The _E columns of the link table hold the key of the incoming invoice, whose company and
        // branch may differ from those of the estimate. That is why the move below uses them and
        // not the Empresa and Revenda arguments.
        auto r = Db().Query(
                         "select S.QTD_ALOCADA, M.EMPRESA_NOTA_FISCAL_E, M.REVENDA_NOTA_FISCAL_E, "
                         "M.NUMERO_NOTA_FISCAL_E, M.SERIE_NOTA_FISCAL_E, M.TIPO_TRANSACAO_E, M.CONTADOR_E, "
                         "M.ORDEM_ITEM_NF_E from OFI_PECA_SOLICITADA S inner join OFI_ORCAMENTO_MAISTRIB M on "
                         "M.EMPRESA = S.EMPRESA and M.REVENDA = S.REVENDA and M.CONTATO = S.CONTATO and "
                         "M.NRO_SOLICITACAO = S.NRO_SOLICITACAO and M.NRO_LANCAMENTO = S.NRO_LANCAMENTO "
                         "where S.EMPRESA = :Empresa and S.REVENDA = :Revenda and S.CONTATO = :Contato and "
                         "S.NRO_LANCAMENTO = :NroLancamento and S.ITEM_ESTOQUE = :ItemEstoque and "
                         "M.NRO_ORCAMENTO = :NroOrcamento and M.NRO_SOLICITACAO = :NroSolicitacao",
                         {{"Empresa", Empresa},
                          {"Revenda", Revenda},
                          {"Contato", Contato},
                          {"NroLancamento", NroLancamento},
                          {"ItemEstoque", ItemEstoque},
                          {"NroOrcamento", NroOrcamento},
                          {"NroSolicitacao", NroSolicitacao}})
                     .FirstRow();
        if (r) {
            // The allocated quantity moves as it is (fractions included).
            const double quantidade = (*r)["QTD_ALOCADA"].AsFloat();
            // "S" takes from the balance; any other operation, an empty text included, adds to it.
            MovimentaSaldoDuasTrib(TipoOperacao != "S", (*r)["EMPRESA_NOTA_FISCAL_E"].AsInteger(),
                                   (*r)["REVENDA_NOTA_FISCAL_E"].AsInteger(), (*r)["NUMERO_NOTA_FISCAL_E"].AsInteger(),
                                   (*r)["SERIE_NOTA_FISCAL_E"].AsString(), (*r)["TIPO_TRANSACAO_E"].AsString(),
                                   (*r)["CONTADOR_E"].AsInteger(), ItemEstoque, (*r)["ORDEM_ITEM_NF_E"].AsInteger(),
                                   quantidade);
        }
        return true;
    } catch (const std::exception& e) {
        // The caller gets just the boolean, so the cause, such as an insufficient balance, is kept
        // in the log.
        kdt::GravaLogBiTributacao("Erro na Adicao ou Subtração na PEC_PECA_DUAS_TRIBUTACOES:", e.what(),
                                  ArquivoLogBitributacao());
        return false;
    }
}

// Lists the incoming invoice items behind the parts of a service order, with the key and quantity
// that a balance move needs. It only reads; moving the balances is left to the caller.
std::vector<TdmGeralServer::EntradaDuasTrib> TdmGeralServer::BuscaEntradasDuasTribPecaOS(int Empresa, int Revenda,
                                                                                         int Contato,
                                                                                         int NroSolicitacao,
                                                                                         int NroLancamento) {
    // The quantity is net of returns: 5 supplied and 2 returned give 3, and a null counts as 0.
    // The inner join with the balance table leaves out links that have no balance row. Parts
    // returned in full still come, with quantity 0.
    std::string sql =
        "select M.EMPRESA_NOTA_FISCAL_E, M.REVENDA_NOTA_FISCAL_E, M.NUMERO_NOTA_FISCAL_E, M.SERIE_NOTA_FISCAL_E, "
        "M.TIPO_TRANSACAO_E, M.CONTADOR_E, M.ORDEM_ITEM_NF_E, P.ITEM_ESTOQUE, "
        "coalesce(P.QUANTIDADE, 0) - coalesce(P.QTD_DEVOLVIDA, 0) QUANTIDADE from OFI_PECA_OS P "
        "inner join OFI_PECA_OS_MAISTRIB M on M.EMPRESA = P.EMPRESA and M.REVENDA = P.REVENDA and M.NRO_OS = "
        "P.NRO_OS and M.NRO_LANCAMENTO = P.NRO_LANCAMENTO and M.CONTATO = P.CONTATO and M.NRO_SOLICITACAO = "
        "P.NRO_SOLICITACAO "
        "inner join PEC_PECA_DUAS_TRIBUTACOES D on D.EMPRESA = M.EMPRESA_NOTA_FISCAL_E and D.REVENDA = "
        "M.REVENDA_NOTA_FISCAL_E and D.NUMERO_NOTA_FISCAL = M.NUMERO_NOTA_FISCAL_E and D.SERIE_NOTA_FISCAL = "
        "M.SERIE_NOTA_FISCAL_E and D.TIPO_TRANSACAO = M.TIPO_TRANSACAO_E and D.CONTADOR = M.CONTADOR_E and "
        "D.ORDEM_ITEM_NF = M.ORDEM_ITEM_NF_E and D.ITEM_ESTOQUE = P.ITEM_ESTOQUE "
        "where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato";
    db::Params params{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}};
    // Zero or a negative number means no filter, so the list then covers the requests of the whole
    // contact.
    if (NroSolicitacao > 0) {
        sql += " and P.NRO_SOLICITACAO = :NroSolicitacao";
        params.Add("NroSolicitacao", NroSolicitacao);
    }
    // Works like the request filter and independently of it: a line number without a request
    // number picks that line in any request of the contact.
    if (NroLancamento > 0) {
        sql += " and P.NRO_LANCAMENTO = :NroLancamento";
        params.Add("NroLancamento", NroLancamento);
    }
    std::vector<EntradaDuasTrib> entradas;
    // The fields follow the key of the balance table, so an entry can be handed to
    // MovimentaSaldoDuasTrib without another lookup.
    for (const db::Row& r : Db().Query(sql, params).Rows()) {
        EntradaDuasTrib e;
        e.empresaNotaFiscal = r["EMPRESA_NOTA_FISCAL_E"].AsInteger();
        e.revendaNotaFiscal = r["REVENDA_NOTA_FISCAL_E"].AsInteger();
        e.numeroNotaFiscal = r["NUMERO_NOTA_FISCAL_E"].AsInteger();
        e.serieNotaFiscal = r["SERIE_NOTA_FISCAL_E"].AsString();
        e.tipoTransacao = r["TIPO_TRANSACAO_E"].AsString();
        e.contador = r["CONTADOR_E"].AsInteger();
        e.ordemItemNf = r["ORDEM_ITEM_NF_E"].AsInteger();
        e.itemEstoque = r["ITEM_ESTOQUE"].AsInteger();
        e.quantidade = r["QUANTIDADE"].AsFloat();
        entradas.push_back(std::move(e));
    }
    return entradas;
}

// Deletes the links between service order parts and incoming invoices. BuscaEntradasDuasTribPecaOS
// joins through these same rows, so a caller that still has to move balances must fetch its list
// before calling this.
void TdmGeralServer::ExcluiPecaOSMaisTrib(int Empresa, int Revenda, int Contato, int NroSolicitacao,
                                          int NroLancamento) {
    // The request number is part of the condition even when it is 0, unlike in
    // BuscaEntradasDuasTribPecaOS, so a call can't clear a whole contact by leaving it out.
    std::string sql =
        "delete from OFI_PECA_OS_MAISTRIB where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato "
        "and NRO_SOLICITACAO = :NroSolicitacao";
    db::Params params{
        {"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}, {"NroSolicitacao", NroSolicitacao}};
    // Without a line number the links of the entire request go.
    if (NroLancamento > 0) {
        sql += " and NRO_LANCAMENTO = :NroLancamento";
        params.Add("NroLancamento", NroLancamento);
    }
    Db().Execute(sql, params);
}

// --- invoice forms, series and numbers --------------------------------------

int TdmGeralServer::BuscaFormularioNotas(const std::string& PSaidaEntrada, const std::string& POrigem,
                                         transport::Callback* cbPfMensagem) {
    // The form's electronic flag and its two series are kept in members for use after the call.
    // They are cleared first so that an early return or an unknown form doesn't leave the values
    // of the previous call in place.
    bPbFormularioEhNFe = false;
    sPbSerieNFe.clear();
    sPbSerieNFeContingencia.clear();
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    auto r = Db().Query(
                     "select MODELO_NFVEICULOS, MODELO_NFPECAS, MODELO_NFOFICINA, MODELO_NFENTRADA from "
                     "GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                     {{"Empresa", empresa}, {"Revenda", revenda}})
                 .FirstRow();
    // A branch without a row is reported through the callback and ends with -1. An origin that
    // matches no case also gives -1, but without a message.
    if (!r) {
        Envia(cbPfMensagem,
              fmt::format("mtError#$#[Erro 2050] A Revenda [{}] não possui formulário de nota fiscal cadastrado.",
                          revenda));
        return -1;
    }
    int formulario = -1;
    // The first letter of the origin decides. An empty origin becomes the null character, which
    // matches none of the cases below.
    const char origem = POrigem.empty() ? '\0' : POrigem.front();
    // The entry form wins for an entry, but just when the branch has one. With "E", a null
    // MODELO_NFENTRADA and an origin starting with "O", the choice falls through to
    // MODELO_NFOFICINA.
    if (PSaidaEntrada == "E" && !(*r)["MODELO_NFENTRADA"].IsNull())
        formulario = (*r)["MODELO_NFENTRADA"].AsInteger();
    else if (origem == 'A' || origem == 'P')
        formulario = (*r)["MODELO_NFPECAS"].AsInteger();
    else if (origem == 'F' || origem == 'L' || origem == 'O' || origem == 'S')
        formulario = (*r)["MODELO_NFOFICINA"].AsInteger();
    else if (origem == 'V')
        formulario = (*r)["MODELO_NFVEICULOS"].AsInteger();
    // Forms belong to the company and not to the branch, so the branch is no part of this key. If
    // no row is found the three members keep their cleared values, while the form number is still
    // returned.
    if (auto f = Db().Query("select NF_E, SERIE, SERIE_CONTINGENCIA from GER_FORMULARIO_CAPA where EMPRESA = "
                            ":Empresa and FORMULARIO = :Formulario",
                            {{"Empresa", empresa}, {"Formulario", formulario}})
                     .FirstRow()) {
        bPbFormularioEhNFe = Texto(*f, "NF_E") == "S";
        sPbSerieNFe = (*f)["SERIE"].AsString();
        sPbSerieNFeContingencia = (*f)["SERIE_CONTINGENCIA"].AsString();
    }
    return formulario;
}

// Reads the series of a form in the session's company. The branch appears in the message but plays
// no part in the search.
std::string TdmGeralServer::BuscaSerieNota(int CodFormulario, transport::Callback* cbPfMensagem) {
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    auto serie = Db().Query(
                         "select SERIE from GER_FORMULARIO_CAPA where EMPRESA = :Empresa and FORMULARIO = "
                         ":Formulario",
                         {{"Empresa", empresa}, {"Formulario", CodFormulario}})
                     .OptionalScalar<std::string>();
    // A missing form and a form with an empty series are treated alike: a message through the
    // callback and an empty result, which callers have to test.
    if (!serie || serie->empty()) {
        Envia(cbPfMensagem, fmt::format("mtError#$#[Erro 2064] Não foi encontrada a séria da nota fiscal,\r\n código "
                                        "do formulário [{}], Empresa [{}], Revenda [{}]",
                                        CodFormulario, empresa, revenda));
        return std::string();
    }
    return *serie;
}

// The counter's row is locked by the update until the transaction ends, so
// concurrent sessions draw one after the other; a draw that meets a
// concurrent change, or a counter created at the same moment by another
// session, is made again.
int TdmGeralServer::BuscaNumeroNF(int PCodFormulario, const std::string& PScan) {
    // The row stores the next number to hand out, and the result is the value it had before the
    // update. With 57 stored, the update writes 58 and the call returns 57.
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    // Each form has two independent sequences, chosen by PScan: form 12 uses NUMERO_NOTA_SCAN_12
    // for "S" and NUMERO_NOTA_12 otherwise.
    const std::string numerador =
        (PScan == "S" ? "NUMERO_NOTA_SCAN_" : "NUMERO_NOTA_") + std::to_string(PCodFormulario);
    const db::Params chave{
        {"Empresa", empresa}, {"Revenda", revenda}, {"Tabela", "FAT_MOVIMENTO_CAPA"}, {"Numerador", numerador}};
    constexpr const char* kOnde =
        " where EMPRESA = :Empresa and REVENDA = :Revenda and TABELA = :Tabela and NUMERADOR = :Numerador";
    db::Connection& c = Db();
    // The function passed in may run more than once, so it holds database work and nothing that a
    // repeat would double. If the surrounding transaction is rolled back, the counter goes back
    // with it and the number can be drawn again.
    return db::RunInTransaction(
        c,
        [&] {
            // The update comes before the read because it takes the row lock; reading first would
            // let two sessions see the same number. A null counter counts as 1, so it becomes 2
            // and the draw gives 1.
            if (c.Execute(
                    std::string("update GER_NUMERADOR set PROXIMO_NUMERO = coalesce(PROXIMO_NUMERO, 1) + 1") + kOnde,
                    chave) == 0) {
                // No counter yet: number 1 is handed out now, so the new row starts at 2.
                c.Execute(
                    "insert into GER_NUMERADOR (EMPRESA, REVENDA, TABELA, NUMERADOR, PROXIMO_NUMERO) values "
                    "(:Empresa, :Revenda, :Tabela, :Numerador, 2)",
                    chave);
                return 1;
            }
            // Read inside the same transaction, so it sees the value just written; subtracting 1
            // gives the number drawn.
            return c.Query(std::string("select PROXIMO_NUMERO from GER_NUMERADOR") + kOnde, chave).Scalar<int>() - 1;
        },
        {.retryConflictsFor = std::chrono::seconds(30),
         .retryUniqueViolations = true,
         .retryInCallersTransaction = true});
}

// Looks for a finished incoming invoice with the same number and series from the same supplier.
// The four output arguments are written just when the result is true; otherwise they keep what the
// caller had in them.
bool TdmGeralServer::ExisteNFMesmaNumeracaoSerieFornecedor(const std::string& pNroNotaDigitada,
                                                           const std::string& pSerieNotaDigitada,
                                                           const std::string& pClienteNotaDigitada,
                                                           std::string& pNroNotaExistente, std::string& pSerieExistente,
                                                           std::string& pCodFornecNotaExistente,
                                                           std::string& pEmpRevenda) {
    // A supplier or invoice number that isn't a whole number can't match a stored invoice, so the
    // answer is false and not an error.
    std::optional<std::int64_t> cliente;  // a supplier code, whole
    try {
        cliente = kdt::StrToInt64(kdt::Trim(pClienteNotaDigitada));
    } catch (const kdt::ConvertError&) {
    }
    const auto nota = kdt::TryStrToInt(kdt::Trim(pNroNotaDigitada));
    if (!cliente || !nota) return false;
    // FISJUR tells which table holds the supplier's tax number. With no client row, or a value
    // other than "F" or "J", the search ends with false.
    const std::string fisjur =
        Db().Query("select FISJUR from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", *cliente}})
            .OptionalScalar<std::string>()
            .value_or("");
    // The subquery gathers the client codes that share the supplier's CPF or CGC, so an invoice
    // booked under another registration of the same person or company is found too. A null tax
    // number equals nothing in SQL and so yields no match.
    std::string clientes;
    if (kdt::Trim(fisjur) == "F")
        clientes =
            "select X.CLIENTE from FAT_PESSOA_FISICA X where X.CPF = (select Y.CPF from FAT_PESSOA_FISICA Y "
            "where Y.CLIENTE = :Cliente)";
    else if (kdt::Trim(fisjur) == "J")
        clientes =
            "select X.CLIENTE from FAT_PESSOA_JURIDICA X where X.CGC = (select Y.CGC from FAT_PESSOA_JURIDICA "
            "Y where Y.CLIENTE = :Cliente)";
    else
        return false;
    // The search isn't limited to the session's company or branch. If several invoices match, the
    // one with the lowest company, branch and counter is reported.
    auto r = Db().Query(
                     "select C.NUMERO_NOTA_FISCAL, C.SERIE_NOTA_FISCAL, cast(C.CLIENTE as bigint) CLIENTE, "
                     "C.EMPRESA, C.REVENDA from FAT_MOVIMENTO_CAPA C inner join FAT_TIPO_TRANSACAO T on "
                     "T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO where C.NUMERO_NOTA_FISCAL = "
                     ":Nota and C.SERIE_NOTA_FISCAL = :Serie and C.STATUS = 'F' and T.TIPO = 'E' and C.CLIENTE "
                     "in (" +
                         clientes + ") order by C.EMPRESA, C.REVENDA, C.CONTADOR",
                     {{"Nota", *nota}, {"Serie", pSerieNotaDigitada}, {"Cliente", *cliente}})
                 .FirstRow();
    if (!r) return false;
    pNroNotaExistente = std::to_string((*r)["NUMERO_NOTA_FISCAL"].AsInt64());
    pSerieExistente = (*r)["SERIE_NOTA_FISCAL"].AsString();
    pCodFornecNotaExistente = std::to_string((*r)["CLIENTE"].AsInt64());
    // Company and branch are joined with a point: company 3, branch 1 gives "3.1".
    pEmpRevenda = std::to_string((*r)["EMPRESA"].AsInteger()) + "." + std::to_string((*r)["REVENDA"].AsInteger());
    return true;
}

void TdmGeralServer::AtualizaTotalOutros(
    const std::string& PNrContato, const std::string& PNrNota, const std::string& PTransacao, const std::string& PSerie,
    const std::string& PBaseICMS, const std::string& PValorICMS, const std::string& PIsento, const std::string& POutros,
    const std::string& PBaseICMSRet, const std::string& PValorICMSRet, const std::string& PBaseICMS_Outros,
    const std::string& PValorICMS_Outros, const std::string& PBasePis, const std::string& PValorPis,
    const std::string& PBaseCofins, const std::string& PValorCofins, const std::string& PCustoComICMSRet,
    const std::string& PCustoSemICMSRet, const std::string& PBaseICMSRetARecol,
    const std::string& PValorICMSRetARecol) {
    // The value is a reference to the caller's argument, so the list must not outlive this call.
    // The argument's name is carried along for the error message of NumeroComPonto.
    struct Coluna {
        const char* coluna;
        const std::string& valor;
        const char* argumento;
    };
    // Columns and arguments are paired here by name, because their order differs from that of the
    // parameter list. For example, the two cost arguments come near the end of the list but go to
    // the fifth and sixth columns.
    const Coluna colunas[] = {
        {"VAL_BASE_ICMS", PBaseICMS, "PBaseICMS"},
        {"VAL_ICMS", PValorICMS, "PValorICMS"},
        {"VAL_ISENTO", PIsento, "PIsento"},
        {"VAL_OUTROS_ICMS", POutros, "POutros"},
        {"TOT_CUSTO_MEDIO", PCustoComICMSRet, "PCustoComICMSRet"},
        {"TOT_CUSTO_MEDIO_SEM_ICMSRET", PCustoSemICMSRet, "PCustoSemICMSRet"},
        {"VAL_BASE_ICM_RETIDO", PBaseICMSRet, "PBaseICMSRet"},
        {"VAL_ICMS_RETIDO", PValorICMSRet, "PValorICMSRet"},
        {"BASE_ICMS_AUX_OUTROS", PBaseICMS_Outros, "PBaseICMS_Outros"},
        {"VALOR_ICMS_AUX_OUTROS", PValorICMS_Outros, "PValorICMS_Outros"},
        {"VAL_BASE_PIS", PBasePis, "PBasePis"},
        {"VAL_PIS", PValorPis, "PValorPis"},
        {"VAL_BASE_COFINS", PBaseCofins, "PBaseCofins"},
        {"VAL_COFINS", PValorCofins, "PValorCofins"},
        {"BASE_ICMSRET_ARECOLHER", PBaseICMSRetARecol, "PBaseICMSRetARecol"},
        {"VALOR_ICMSRET_ARECOLHER", PValorICMSRetARecol, "PValorICMSRetARecol"},
    };
    std::string sql = "update FAT_MOVIMENTO_CAPA set ";
    db::Params params;
    bool primeira = true;
    // Each column name doubles as its parameter name, so a new total needs just one more entry in
    // the list.
    for (const Coluna& c : colunas) {
        sql += std::string(primeira ? "" : ", ") + c.coluna + " = :" + c.coluna;
        // A blank argument writes 0 over the stored total; it doesn't leave the column as it was.
        // Text that isn't a number throws here, before the update runs, so no part of the totals
        // is changed.
        params.Add(c.coluna, NumeroComPonto(c.valor, c.argumento));
        primeira = false;
    }
    sql +=
        " where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and NUMERO_NOTA_FISCAL = :Nota "
        "and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Transacao";
    // Company and branch come from the session and not from the caller, so the update stays within
    // the branch in use.
    params.Add("Empresa", Aplicacao ? Aplicacao->Empresa() : 0);
    params.Add("Revenda", Aplicacao ? Aplicacao->Revenda() : 0);
    // Contact and invoice number identify the row, so invalid text throws and is not replaced by 0
    // as a blank total is.
    params.Add("Contato", InteiroDe(PNrContato, "PNrContato"));
    params.Add("Nota", InteiroDe(PNrNota, "PNrNota"));
    params.Add("Serie", PSerie);
    params.Add("Transacao", PTransacao);
    Db().Execute(sql, params);
}

// --- packing-list printer ---------------------------------------------------------

int TdmGeralServer::ImpressoraRomaneio(int Item_Estoque) {
    // The parts-counter module is looked up again on each call, since the registry may give
    // another instance or none. Without it, the user's own printer is the answer.
    dmEscPecasServer = RetornaDoRegistro(&TListaUnitDatasnap::ListofdmEscPecasServer);
    const int impressoraUsuario = Aplicacao ? Aplicacao->ImpressoraUsuarioRomaneio() : 0;
    // The user's printer is the starting answer and stays so if the part has no row in this branch
    // or no range fits its location.
    int resposta = impressoraUsuario;
    if (!dmEscPecasServer) return resposta;
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;

    // The statements of the parts-counter module's sdsItemRevenda and
    // sdsConfImpressora.
    auto local = Db().Query(
                         "select LOCACAO_ESTANTE, LOCACAO_NUMERO, LOCACAO_PRATELEIRA, LOCACAO_RUA, LOCACAO_ZONA, "
                         "CLASS_ABC, CLASS_XYZ, VAL_ESTOQUE, QTD_CONTABIL, QTD_PERTENCE_TERCEIROS from "
                         "PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = "
                         ":Item_Estoque",
                         {{"Empresa", empresa}, {"Revenda", revenda}, {"Item_Estoque", Item_Estoque}})
                     .FirstRow();
    if (!local) return resposta;
    // Location numbers may be stored as text, and blank text counts as 0 so that it can be
    // compared with the numeric ranges.
    auto inteiro = [](const db::Value& v) {
        if (v.Kind() == db::ValueKind::String && kdt::Trim(v.AsString()).empty()) return 0;
        return v.AsInteger();
    };
    // Zone and shelf are compared as text, character by character: "10" sorts before "9", so a
    // range from "1" to "5" contains "10". The other three parts of the location compare as
    // numbers.
    const std::string zona = (*local)["LOCACAO_ZONA"].AsString();
    const std::string prateleira = (*local)["LOCACAO_PRATELEIRA"].AsString();
    const int rua = inteiro((*local)["LOCACAO_RUA"]);
    const int numero = inteiro((*local)["LOCACAO_NUMERO"]);
    const int estante = inteiro((*local)["LOCACAO_ESTANTE"]);

    // The order by CONFIGURACAO is part of the rule, because the last matching configuration
    // decides when the user's printer isn't among the matches.
    for (const db::Row& f : Db().Query("select * from PEC_CONFIG_IMP where EMPRESA = :Empresa and REVENDA = :Revenda "
                                       "order by CONFIGURACAO",
                                       {{"Empresa", empresa}, {"Revenda", revenda}})
                                .Rows()) {
        // All five parts of the location must lie in their ranges, both limits included.
        const bool confere = f["ZONA_INI"].AsString() <= zona && zona <= f["ZONA_FIM"].AsString() &&
                             f["PRATELEIRA_INI"].AsString() <= prateleira &&
                             prateleira <= f["PRATELEIRA_FIM"].AsString() && f["RUA_INI"].AsInteger() <= rua &&
                             rua <= f["RUA_FIM"].AsInteger() && f["NUMERO_INI"].AsInteger() <= numero &&
                             numero <= f["NUMERO_FIM"].AsInteger() && f["ESTANTE_INI"].AsInteger() <= estante &&
                             estante <= f["ESTANTE_FIM"].AsInteger();
        if (!confere) continue;
        const int impressora = f["IMPRESSORA"].AsInteger();
        // A match on the user's own printer ends the search. With user printer 7, matches on 3, 7
        // and 5 give 7, while matches on 3 and 5 give 5.
        if (impressora == impressoraUsuario) return impressora;
        resposta = impressora;
    }
    return resposta;
}

// --- last purchase invoice ---------------------------------------------------------

void TdmGeralServer::MontaSql(int PEmpresa, int PRevenda, const std::string& PCodigoProduto,
                              const std::string& PTipoProduto, const std::string& PTipoSql,
                              transport::DateTime PDataEntSai, transport::DateTime PDataProcessamento) {
    // Any product type other than "P" is handled as a vehicle.
    const bool peca = PTipoProduto == "P";
    // The product code must be a whole number; otherwise the call throws before the current list
    // is touched.
    const auto produto = kdt::TryStrToInt(kdt::Trim(PCodigoProduto));
    if (!produto) throw std::invalid_argument("Código de produto inválido: \"" + PCodigoProduto + "\".");
    // Item columns: the part's (FAT_MOVIMENTO_ITEM) or the vehicle's
    // (FAT_MOVIMENTO_VEICULO) column for each column of the list.
    const char* baseIcms = peca ? "I.BASE_ICMS" : "I.VAL_BASE_ICMS";
    const char* valorIcms = peca ? "I.VAL_ICMS" : "I.VALOR_ICMS";
    const char* aliqIcms = peca ? "I.ALIQUOTA_ICMS" : "I.ALIQ_ICMS";
    const char* baseRetido = peca ? "I.VAL_BASE_ICM_RETIDO" : "I.VAL_BASE_ICMS_RETIDO";
    const char* basePis = peca ? "I.BASE_PIS" : "I.VAL_BASE_PIS";
    const char* valorPis = peca ? "I.VAL_PIS" : "I.VALOR_PIS";
    const char* aliqPis = peca ? "I.PCT_PIS" : "I.ALIQ_PIS";
    const char* baseCofins = peca ? "I.BASE_COFINS" : "I.VAL_BASE_COFINS";
    const char* valorCofins = peca ? "I.VAL_COFINS" : "I.VALOR_COFINS";
    const char* aliqCofins = peca ? "I.PCT_COFINS" : "I.ALIQ_COFINS";
    // Nulls become 0 in the query itself, so the later zero tests and divisions see plain numbers.
    auto z = [](const std::string& col, const char* nome) { return fmt::format("coalesce({}, 0) {}", col, nome); };
    // DTA_PROCESSAMENTO_SAIDA is when the origin branch processed the outgoing invoice of a
    // transfer, found by the same invoice number and the origin's operation. FazRecursividade uses
    // it as the time limit for its next search. The max keeps the subquery to a single value, null
    // when there is no such invoice.
    std::string sql =
        "select distinct C.EMPRESA, C.REVENDA, C.NUMERO_NOTA_FISCAL, C.SERIE_NOTA_FISCAL, C.TIPO_TRANSACAO, "
        "C.CONTADOR, C.DTA_ENTRADA_SAIDA, C.DTA_PROCESSAMENTO, C.NFE_CHAVE_ACESSO, C.EMPRESA_ORIGINAL_TRANS, "
        "C.REVENDA_ORIGINAL_TRANS, C.NF_ORIGINAL_TRANS, C.OPERACAO_ORIGINAL_TRANS, "
        "(select max(S.DTA_PROCESSAMENTO) from FAT_MOVIMENTO_CAPA S where S.EMPRESA = C.EMPRESA_ORIGINAL_TRANS and "
        "S.REVENDA = C.REVENDA_ORIGINAL_TRANS and S.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and S.OPERACAO = "
        "C.OPERACAO_ORIGINAL_TRANS and S.STATUS = 'F') DTA_PROCESSAMENTO_SAIDA, ";
    // A vehicle line stands for one unit, so its quantity is the constant 1 and the later division
    // leaves its values as they are. A part uses the quantity of its invoice line.
    const std::vector<std::string> itens{
        z("I.BASE_ICMS_ULT_COMPRA", "BASE_ICMS_ULT_COMPRA"),
        z("I.VAL_ICMS_ULT_COMPRA", "VAL_ICMS_ULT_COMPRA"),
        z("I.ALIQ_ICMS_ULT_COMPRA", "ALIQ_ICMS_ULT_COMPRA"),
        z("I.BASE_ICMS_RET_ULT_COMPRA", "BASE_ICMS_RET_ULT_COMPRA"),
        z("I.VAL_ICMS_RET_ULT_COMPRA", "VAL_ICMS_RET_ULT_COMPRA"),
        z("I.ALIQ_ICMS_RET_ULT_COMPRA", "ALIQ_ICMS_RET_ULT_COMPRA"),
        z(baseIcms, "BASE_ICMS"),
        z(valorIcms, "VALOR_ICMS"),
        z(aliqIcms, "ALIQ_ICMS"),
        z(baseRetido, "BASE_ICMS_RETIDO"),
        z("I.VAL_ICMS_RETIDO", "VAL_ICMS_RETIDO"),
        z("I.ALIQ_ICMS_RETIDO", "ALIQ_ICMS_RETIDO"),
        z("I.BASE_ICMSRET_ARECOLHER", "BASE_ICMSRET_ARECOLHER"),
        z("I.VALOR_ICMSRET_ARECOLHER", "VALOR_ICMSRET_ARECOLHER"),
        z("I.BASE_ICMS_AUX_OUTROS", "BASE_ICMS_AUX_OUTROS"),
        z("I.VALOR_ICMS_AUX_OUTROS", "VALOR_ICMS_AUX_OUTROS"),
        z("I.ALIQ_ICMS_AUX_OUTROS", "ALIQ_ICMS_AUX_OUTROS"),
        z(basePis, "BASE_PIS"),
        z(valorPis, "VALOR_PIS"),
        z(aliqPis, "ALIQ_PIS"),
        z(baseCofins, "BASE_COFINS"),
        z(valorCofins, "VALOR_COFINS"),
        z(aliqCofins, "ALIQ_COFINS"),
        peca ? z("I.QUANTIDADE", "QUANTIDADE") : std::string("1 QUANTIDADE"),
    };
    for (const auto& i : itens) sql += i + ", ";
    sql += "T.SUBTIPO_TRANSACAO, ";
    // With select distinct a sort column has to be in the select list, which is why the order
    // column is fetched here although it is replaced before the list is handed on.
    sql += peca ? "I.ORDEM_TRANSACAO ORDEM_TRANSACAO_NOTA " : "I.ORDEM ORDEM_TRANSACAO_NOTA ";
    sql += peca ? "from FAT_MOVIMENTO_CAPA C inner join FAT_MOVIMENTO_ITEM I on "
                : "from FAT_MOVIMENTO_CAPA C inner join FAT_MOVIMENTO_VEICULO I on ";
    sql +=
        "I.EMPRESA = C.EMPRESA and I.REVENDA = C.REVENDA and I.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and "
        "I.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and I.TIPO_TRANSACAO = C.TIPO_TRANSACAO and I.CONTADOR = "
        "C.CONTADOR inner join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = "
        "C.TIPO_TRANSACAO where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and ";
    sql += peca ? "I.ITEM_ESTOQUE = :Produto" : "I.VEICULO = :Produto";
    // Finished entries count if they are normal purchases, or transfers that name their origin
    // operation; without that operation the chain couldn't be followed. The entry date limit
    // includes the day itself.
    sql +=
        " and C.STATUS = 'F' and T.TIPO = 'E' and (T.SUBTIPO_TRANSACAO = 'N' or (T.SUBTIPO_TRANSACAO = 'T' and "
        "C.OPERACAO_ORIGINAL_TRANS is not null)) and C.DTA_ENTRADA_SAIDA <= :DataEntSai";
    // "R" marks a step back along a transfer chain and adds a strict limit, so that just invoices
    // processed before the outgoing transfer are found. For other values PDataProcessamento is
    // ignored.
    const bool recursiva = PTipoSql == "R";
    if (recursiva) sql += " and C.DTA_PROCESSAMENTO < :DataProcessamento";
    // Newest first: the other methods take row 0 as the last purchase, so this order must hold.
    sql += " order by DTA_ENTRADA_SAIDA desc, ORDEM_TRANSACAO_NOTA desc";

    // The dataset is local to the call; the rows survive it because they are moved into
    // cdsNotaEntrada at the end.
    db::SQLDataSet sds("sdsNotaEntrada", &Db());
    sds.SetCommandText(Db().Adapt(sql));
    sds.ParamByName("Empresa").SetInteger(PEmpresa);
    sds.ParamByName("Revenda").SetInteger(PRevenda);
    sds.ParamByName("Produto").SetInteger(*produto);
    sds.ParamByName("DataEntSai").SetDate(PDataEntSai.value);
    // This parameter exists in the text just for the recursive form, so it is set under the same
    // condition.
    if (recursiva) sds.ParamByName("DataProcessamento").SetDateTime(PDataProcessamento.value);
    // The log path is set by BuscaUltimaNotaCompra. The prefix tells the first search, "01 - ",
    // from the steps back along the chain, "02 - ".
    if (bPvDebugando) {
        kdt::EscreveLog(sPvArquivoLog,
                        fmt::format("{}{}\n[Empresa={}; Revenda={}; Produto={}; DataEntSai={}{}]",
                                    PTipoSql == "N" ? "01 - " : "02 - ", sql, PEmpresa, PRevenda, *produto,
                                    kdt::FormatDateTime("dd/mm/yyyy", PDataEntSai.value),
                                    recursiva ? "; DataProcessamento=" + kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz",
                                                                                             PDataProcessamento.value)
                                              : std::string()));
    }
    db::DataSetProvider provedor("dspNotaEntrada", &sds);
    transport::Json pacote = provedor.GetRecords(nullptr);

    // The order of the rows takes the place of the sort column.
    const int ordem = CampoDe(pacote, "ORDEM_TRANSACAO_NOTA");
    // The field is replaced in place, so the positions of the other cells stay valid. The rows are
    // numbered from 1 in their sorted order: three invoices get 1, 2 and 3, the newest being 1.
    if (ordem >= 0) {
        pacote["fields"][ordem] = {{"name", "ORDEM"},
                                   {"type", "integer"},
                                   {"size", 0},
                                   {"required", false},
                                   {"flags", transport::Json::array({"update", "where"})}};
        int n = 0;
        for (auto& linha : pacote["rows"]) linha[ordem] = ++n;
    }
    // The result is passed on through this member and not returned. It replaces the former list,
    // so references into the old rows are invalid after this call.
    cdsNotaEntrada = std::move(pacote);
}

void TdmGeralServer::FazRecursividade(int PEmpresa, int PRevenda, const std::string& PCodigoProduto,
                                      const std::string& PTipoProduto, transport::DateTime PDataEntSai,
                                      transport::DateTime PDataProcessamento) {
    // Follows a chain of transfers back from branch to branch until it meets the real purchase.
    // The outcome is the list that the last MontaSql left in cdsNotaEntrada.
    int empresa = PEmpresa;
    int revenda = PRevenda;
    transport::DateTime entrada = PDataEntSai;
    transport::DateTime processamento = PDataProcessamento;
    // The limit of 50 steps ends a chain that would otherwise circle between branches. When it is
    // reached, the list of the last step stands as the result.
    for (int passo = 0; passo < 50; ++passo) {
        MontaSql(empresa, revenda, PCodigoProduto, PTipoProduto, "R", entrada, processamento);
        const auto& linhas = cdsNotaEntrada["rows"];
        // No earlier entry was found in the origin branch. The list stays empty, and
        // RecalculaValores then has nothing to do.
        if (linhas.empty()) return;
        // This refers into cdsNotaEntrada and dies with the next MontaSql, so what the next step
        // needs is copied into the local variables before the loop turns.
        const auto& primeira = linhas.front();
        const std::string subtipo =
            primeira.at(CampoDe(cdsNotaEntrada, "SUBTIPO_TRANSACAO")).is_string()
                ? kdt::Trim(primeira.at(CampoDe(cdsNotaEntrada, "SUBTIPO_TRANSACAO")).get<std::string>())
                : std::string();
        // A normal purchase is the end of the chain.
        if (subtipo == "N") return;
        const double baseRet = NumeroJson(primeira.at(CampoDe(cdsNotaEntrada, "BASE_ICMS_RET_ULT_COMPRA")));
        const double valRet = NumeroJson(primeira.at(CampoDe(cdsNotaEntrada, "VAL_ICMS_RET_ULT_COMPRA")));
        // A transfer that already carries both retained ICMS values of the last purchase is
        // enough; one of them alone is not, and the search goes on.
        if (baseRet != 0 && valRet != 0) return;
        // The next step searches the branch the goods came from. If branch 2 received them from
        // branch 1, the search moves to branch 1, up to this entry date and before the moment
        // branch 1 processed the outgoing invoice.
        empresa = static_cast<int>(NumeroJson(primeira.at(CampoDe(cdsNotaEntrada, "EMPRESA_ORIGINAL_TRANS"))));
        revenda = static_cast<int>(NumeroJson(primeira.at(CampoDe(cdsNotaEntrada, "REVENDA_ORIGINAL_TRANS"))));
        entrada.value = DataJson(primeira.at(CampoDe(cdsNotaEntrada, "DTA_ENTRADA_SAIDA")));
        // When the outgoing invoice wasn't found this is 0, so the next search looks for entries
        // processed before the zero date.
        processamento.value = DataJson(primeira.at(CampoDe(cdsNotaEntrada, "DTA_PROCESSAMENTO_SAIDA")));
    }
}

// Turns the invoice line's totals into values per unit, writing them over the ULT_COMPRA columns
// of the first row; other rows are left alone. It must run once per list: a second run would
// divide the results again.
void TdmGeralServer::RecalculaValores() {
    // The test for an object comes first because indexing a null JSON value by name would turn it
    // into an object. A null or empty list is left as it is.
    if (!cdsNotaEntrada.is_object() || cdsNotaEntrada["rows"].empty()) return;
    auto& linha = cdsNotaEntrada["rows"][0];
    // Returns a reference into the row, so the same helper serves reading and writing. A column
    // missing from the list is reported by name.
    auto col = [&](const char* nome) -> transport::Json& {
        const int i = CampoDe(cdsNotaEntrada, nome);
        if (i < 0) throw std::runtime_error(std::string("Lista de notas de entrada sem o campo ") + nome + ".");
        return linha.at(i);
    };
    auto v = [&](const char* nome) { return NumeroJson(col(nome)); };
    const double quantidade = v("QUANTIDADE");
    // A quantity of 0.001 or less, zero and negatives included, leaves the row unchanged, which
    // also rules out a division by zero.
    if (!(quantidade - 0 > 0.001)) return;
    // Rounded to hundredths: 100.00 over a quantity of 3 gives 33.33, so the unit value times the
    // quantity need not give back the total.
    auto porUnidade = [&](double valor) { return kdt::RoundToKDT(valor / quantidade, -2); };

    // The last-purchase values stored on the line come first, but just as a pair. If either is 0,
    // both are taken from the line's own retained ICMS together with its rate, so base, value and
    // rate share one source.
    if (v("BASE_ICMS_RET_ULT_COMPRA") != 0 && v("VAL_ICMS_RET_ULT_COMPRA") != 0) {
        col("BASE_ICMS_RET_ULT_COMPRA") = porUnidade(v("BASE_ICMS_RET_ULT_COMPRA"));
        col("VAL_ICMS_RET_ULT_COMPRA") = porUnidade(v("VAL_ICMS_RET_ULT_COMPRA"));
    } else {
        col("BASE_ICMS_RET_ULT_COMPRA") = porUnidade(v("BASE_ICMS_RETIDO"));
        col("VAL_ICMS_RET_ULT_COMPRA") = porUnidade(v("VAL_ICMS_RETIDO"));
        // The rate is a percentage, so it is copied undivided. In the branch above it already
        // stands in its column.
        col("ALIQ_ICMS_RET_ULT_COMPRA") = v("ALIQ_ICMS_RETIDO");
    }
    // The same preference holds for the ordinary ICMS, with a further source below: the auxiliary
    // columns stand in when the line's own base or value isn't above 0.
    if (v("BASE_ICMS_ULT_COMPRA") != 0 && v("VAL_ICMS_ULT_COMPRA") != 0) {
        col("BASE_ICMS_ULT_COMPRA") = porUnidade(v("BASE_ICMS_ULT_COMPRA"));
        col("VAL_ICMS_ULT_COMPRA") = porUnidade(v("VAL_ICMS_ULT_COMPRA"));
    } else if (v("BASE_ICMS") <= 0 || v("VALOR_ICMS") <= 0) {
        col("BASE_ICMS_ULT_COMPRA") = porUnidade(v("BASE_ICMS_AUX_OUTROS"));
        col("VAL_ICMS_ULT_COMPRA") = porUnidade(v("VALOR_ICMS_AUX_OUTROS"));
        col("ALIQ_ICMS_ULT_COMPRA") = v("ALIQ_ICMS_AUX_OUTROS");
    } else {
        // For 4 units with a base of 200.00, ICMS of 36.00 and a rate of 18, the row gets 50.00,
        // 9.00 and 18.
        col("BASE_ICMS_ULT_COMPRA") = porUnidade(v("BASE_ICMS"));
        col("VAL_ICMS_ULT_COMPRA") = porUnidade(v("VALOR_ICMS"));
        col("ALIQ_ICMS_ULT_COMPRA") = v("ALIQ_ICMS");
    }
}

// Searches the branch's newest purchase, follows it back if it is a transfer without retained
// ICMS, and reduces the first row to unit values. The steps share cdsNotaEntrada, so their order
// matters.
transport::Packet TdmGeralServer::BuscaUltimaNotaCompra(int PEmpresa, int PRevenda, const std::string& PCodigoProduto,
                                                        const std::string& PTipoProduto,
                                                        transport::DateTime PDataEntSai) {
    // Debugging is on while DEBUGANDO.TXT stands in the server's log folder.
    const fs::path pasta(TAplicacao::HomeFolder());
    // With an error code the file calls don't throw: a folder that can't be read simply means no
    // debugging.
    std::error_code ec;
    bPvDebugando = fs::exists(pasta / "DEBUGANDO.TXT", ec);
    // The session number goes into the file name so that concurrent sessions don't mix their logs;
    // without a connection module it is -1.
    const double sessao = dmConexaoServer ? dmConexaoServer->RetornaIDSessaoUsuario() : -1;
    sPvArquivoLog = (pasta / fmt::format("{:.0f}_SQL_Recursividade.txt", sessao)).string();
    // The former log is removed, so the file holds the statements of this search alone; MontaSql
    // adds to it step by step.
    if (bPvDebugando) fs::remove(sPvArquivoLog, ec);

    // Clears the shared list on every way out, exceptions included. The return value is built
    // before the destructor runs, so the packet is filled while the list is still there.
    struct Libera {
        transport::Json& lista;
        ~Libera() { lista = nullptr; }
    } libera{cdsNotaEntrada};

    // The first search has no processing limit, so the 0 date passed here isn't used.
    MontaSql(PEmpresa, PRevenda, PCodigoProduto, PTipoProduto, "N", PDataEntSai, transport::DateTime{0});
    if (!cdsNotaEntrada["rows"].empty()) {
        const auto& primeira = cdsNotaEntrada["rows"].front();
        // Returns the cell by value and not by reference, because FazRecursividade replaces the
        // list these cells live in.
        auto valor = [&](const char* nome) { return primeira.at(CampoDe(cdsNotaEntrada, nome)); };
        const transport::Json subtipo = valor("SUBTIPO_TRANSACAO");
        const bool transferencia = subtipo.is_string() && kdt::Trim(subtipo.get<std::string>()) == "T";
        // A normal purchase is used as it stands. A transfer is followed back if either retained
        // value is 0, the same pair that FazRecursividade tests at each step.
        if (transferencia &&
            (NumeroJson(valor("BASE_ICMS_RET_ULT_COMPRA")) == 0 || NumeroJson(valor("VAL_ICMS_RET_ULT_COMPRA")) == 0)) {
            FazRecursividade(static_cast<int>(NumeroJson(valor("EMPRESA_ORIGINAL_TRANS"))),
                             static_cast<int>(NumeroJson(valor("REVENDA_ORIGINAL_TRANS"))), PCodigoProduto,
                             PTipoProduto, transport::DateTime{DataJson(valor("DTA_ENTRADA_SAIDA"))},
                             transport::DateTime{DataJson(valor("DTA_PROCESSAMENTO_SAIDA"))});
        }
        // Runs after the chain has been followed, so the division uses the quantity of the invoice
        // finally chosen and not that of the transfer.
        RecalculaValores();
    }
    // If nothing was found the packet still goes out, with its field list and no rows.
    return transport::Packet{cdsNotaEntrada};
}

}  // namespace dms
