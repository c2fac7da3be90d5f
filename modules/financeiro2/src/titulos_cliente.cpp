// The batch of a customer's open titles for one payment: the search with
// each title's balance, the validation of the batch before it is paid, and
// the links between titles.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "callback_mensagem.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/financeiro2_server.h"
#include "dms/integracao_contabil_server.h"
#include "dms/transport/pacote_dados.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using Json = transport::Json;
namespace pacote = transport::pacote;

// The mask gives two decimals and is used only for the text twins of the amounts, VAL_TITULO_STR
// and VAL_PAGAMENTO_STR. The numeric fields travel unformatted.
constexpr const char* kFormatoValor = "###,###,##0.00";

// One column of the batch packet. Only the string columns set tamanho. The other types leave it at
// 0, and that 0 is sent as their size.
struct Campo {
    const char* nome;
    const char* tipo;
    int tamanho = 0;
};

// The batch packet's fields, in the order the client reads them.
const std::vector<Campo>& CamposDoLote() {
    // Built on the first call and shared afterwards. The position of an entry here is the position
    // of its value in each row, so adding, removing or moving a field means making the same change
    // where BuscaTitulosCliente fills the row. There are 52 entries and a row must have 52 values.
    static const std::vector<Campo> campos{
        {"SEQUENCIA", "integer"},        {"EMPRESA", "integer"},           {"CLIENTE", "bigint"},
        {"NOME", "string", 35},          {"TITULO", "double"},             {"DUPLICATA", "string", 2},
        {"TIPO", "string", 2},           {"TIPO_COBRANCA", "string", 1},   {"DTA_VENCIMENTO", "datetime"},
        {"DTA_EMISSAO", "datetime"},     {"VAL_TITULO", "double"},         {"VAL_TITULO_STR", "string", 20},
        {"DEVOLUCOES", "double"},        {"PAGAMENTOS", "double"},         {"VAL_PAGAMENTO", "double"},
        {"VAL_PAGAMENTO_STR", "string", 20}, {"VAL_ACRESCIMO", "double"},  {"VAL_DESCONTO", "double"},
        {"VAL_MULTA", "double"},         {"TOT_PAGAMENTO", "double"},      {"HISTORICO", "string", 200},
        {"STATUS", "string", 2},         {"CAIXA", "integer"},             {"BANCO", "integer"},
        {"DEPARTAMENTO", "integer"},     {"OPERACAO", "integer"},          {"GRAVAR", "string", 1},
        {"ORIGEM", "integer"},           {"REVENDA", "integer"},           {"TIPO_COBRANCA_PAGTO", "string", 1},
        {"CAIXA_PAGTO", "integer"},      {"GRUPO_PAGTO", "integer"},       {"BANCO_PAGTO", "integer"},
        {"TRANSACAO_PAGTO", "integer"},  {"PAGAR_RECEBER", "string", 1},   {"VAL_HOLD_BACK", "double"},
        {"VAL_FLOOR_PLAN", "double"},    {"VAL_BONUS", "double"},          {"VAL_CONTRIBUICAO", "double"},
        {"VAL_CARTORIO", "double"},      {"VAL_ORIGINAL", "double"},       {"VAL_PAGTO_NG", "double"},
        {"VAL_SEGURO_NG", "double"},     {"VAL_JUROS_NG", "double"},       {"VAL_MULTA_NG", "double"},
        {"VAL_N_JUDICIAL_NG", "double"}, {"VAL_T_CARTORIO_NG", "double"},  {"VAL_SPC_NG", "double"},
        {"VAL_SERASA_NG", "double"},     {"VAL_GRAVAME_NG", "double"},     {"VAL_TXBANCO_NG", "double"},
        {"VAL_DESCONTO_NG", "double"},
    };
    return campos;
}

// The empty batch packet, without a change log.
Json CriaEstruturaTitulosCliente() {
    // Starts as an explicit array because the packet's fields are a list. Every column is declared
    // not required, which lets the search leave values such as VAL_CARTORIO null.
    Json campos = Json::array();
    for (const Campo& c : CamposDoLote())
        campos.push_back({{"name", c.nome}, {"type", c.tipo}, {"size", c.tamanho}, {"required", false}});
    // The explicit Json::array calls matter: a search that finds nothing must still answer an
    // empty list of rows, and the single index must stay a list holding one object. SEQUENCIA can
    // serve as the index because the search numbers its rows from 1 without gaps.
    return Json{{"fields", campos},
                {"rows", Json::array()},
                {"indexes", Json::array({{{"name", "SEQUENCIA"}, {"fields", "SEQUENCIA"}}})}};
}

// This and the next four converters keep a database null as a JSON null, so the client can tell a
// missing value from a zero or an empty text. ValidaTitulos depends on that distinction for CAIXA,
// BANCO and DEPARTAMENTO.
Json Inteiro(const db::Value& v) { return v.IsNull() ? Json(nullptr) : Json(v.AsInteger()); }
// Customer codes need 64 bits: a code such as 44000300000103 is far beyond the 32-bit limit of
// 2147483647, so Inteiro would not do here.
Json Codigo(const db::Value& v) { return v.IsNull() ? Json(nullptr) : Json(v.AsInt64()); }
Json Real(const db::Value& v) { return v.IsNull() ? Json(nullptr) : Json(v.AsFloat()); }
Json Texto(const db::Value& v) { return v.IsNull() ? Json(nullptr) : Json(v.AsString()); }
Json DataHora(const db::Value& v) { return v.IsNull() ? Json(nullptr) : Json(kdt::DateTimeToIso(v.AsDateTime())); }
// For amounts that enter arithmetic or must arrive as a number: null counts as 0 here, unlike in
// Real. The search sends VAL_TITULO through Real but computes the balance from this value.
double ZeroSeNulo(const db::Value& v) { return v.IsNull() ? 0 : v.AsFloat(); }

// The amount is rounded before it is formatted, so the text shows the result of RoundToKDT and not
// of whatever rounding the formatter applies.
std::string ValorTexto(double valor) { return kdt::FormatFloat(kFormatoValor, kdt::RoundToKDT(valor, -2)); }

// The title number arrives as text; a blank one names no title.
db::Value NumeroTitulo(const std::string& titulo) {
    const std::string t = kdt::Trim(titulo);
    // An empty result is bound as a database null, and in SQL "TITULO = null" is never true. A
    // title of only spaces therefore finds no row: VerificaAdiantamentoVinculado answers 0 and
    // VerificaTitulosVinculados an empty text.
    return t.empty() ? db::Value() : db::Value::Double(kdt::StrToFloat(t));
}

// A number of the row, -1 when null.
int OuMenosUm(const Json& v) { return v.is_null() ? -1 : static_cast<int>(pacote::Numero(v)); }

}  // namespace

const transport::MethodTable& TdmFinanceiro2Server::OwnMethods() {
    using transport::Method;
    using M = TdmFinanceiro2Server;
    // Each text is the name a remote caller uses, so renaming a C++ method must not change it. A
    // method left out of this table is not offered through it. The table is static and is built
    // once, on the first call.
    static const transport::MethodTable table{
        Method("BuscaTitulosCliente", &M::BuscaTitulosCliente),
        Method("ValidaTitulos", &M::ValidaTitulos),
        Method("VerificaAdiantamentoVinculado", &M::VerificaAdiantamentoVinculado),
        Method("VerificaTitulosVinculados", &M::VerificaTitulosVinculados),
        Method("FechaSds", &M::FechaSds),
    };
    return table;
}

// Without an application object the session's company, and likewise the branch below, is 0 instead
// of a null dereference. Queries keyed by it then look for company 0.
int TdmFinanceiro2Server::EmpresaSessao() const { return Aplicacao ? Aplicacao->Empresa() : 0; }
int TdmFinanceiro2Server::RevendaSessao() const { return Aplicacao ? Aplicacao->Revenda() : 0; }

// Adds up what was paid and what was returned for one title, identified by its full key together
// with the session's company. It runs three queries per call, and BuscaTitulosCliente calls it
// once for each numbered title, so the cost of a search grows with the number of titles.
TdmFinanceiro2Server::Somas TdmFinanceiro2Server::SomaPagamentosDevolucoes(int revenda, double titulo,
                                                                          const std::string& duplicata,
                                                                          double cliente, const std::string& tipo) {
    const db::Params chave{{"Empresa", EmpresaSessao()}, {"Revenda", revenda}, {"Titulo", titulo},
                           {"Duplicata", duplicata},     {"Cliente", cliente}, {"Tipo", tipo}};
    const std::string onde =
        " where EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata and "
        "CLIENTE = :Cliente and TIPO = :Tipo";
    // SQL's sum over no rows gives no value, so the fallback makes a title without payments or
    // returns count as 0. All three sums share the same key and the same parameters.
    auto soma = [&](const std::string& sql) { return Db().Query(sql, chave).OptionalScalar<double>().value_or(0); };
    Somas s;
    // Only payments with TIPO_TRANSACAO 'BN' and an empty LCTO_ESTORNO count. Dropping either
    // condition would change the balance of every title that has other entries. Returns carry no
    // such filter and come from two tables added together.
    s.pagamentos = soma("select sum(VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO" + onde +
                        " and TIPO_TRANSACAO = 'BN' and LCTO_ESTORNO is null");
    s.devolucoes = soma("select sum(VAL_DEVOLUCAO) from FIN_DEVOLUCAO" + onde) +
                   soma("select sum(VAL_DEVOLUCAO) from FIN_DEVOLUCAO_CHEQUE" + onde);
    return s;
}

// Finds the customer's titles, computes the balance of each and answers them as a batch ready to
// be paid in full. pTotalTitulos is an output: it is reset first and ends as the sum of the
// balances, so it is 0 when nothing is found.
transport::Packet TdmFinanceiro2Server::BuscaTitulosCliente(double& pTotalTitulos, const std::string& pTipoTitulo,
                                                            const std::string& pPagarReceber, std::int64_t pNroCliente,
                                                            int pEmpresa, int prevenda) {
    pTotalTitulos = 0;
    Json lote = CriaEstruturaTitulosCliente();
    // A prevenda of 0 or less means all branches. The condition and its parameter are added under
    // the same test, so the statement never has a placeholder without a value or the reverse.
    const std::string revenda = prevenda > 0 ? " and T.REVENDA = :Revenda" : "";
    const std::string base =
        "select T.*, C.NOME from FIN_TITULO T left join FAT_CLIENTE C on C.CLIENTE = T.CLIENTE where "
        "T.EMPRESA = :Empresa and T.CLIENTE = :Cliente and T.PAGAR_RECEBER = :PagarReceber" +
        revenda;
    db::Params params{{"Empresa", pEmpresa}, {"Cliente", pNroCliente}, {"PagarReceber", pPagarReceber},
                      {"Tipo", pTipoTitulo}};
    if (prevenda > 0) params.Add("Revenda", prevenda);
    // The first half takes titles of the requested type in status EM or PP; the second adds
    // cheques, type CH, which may also be in CD. Plain union matters: when the requested type is
    // itself CH, both halves find the same EM and PP cheques and the duplicates are merged. With
    // "union all" they would be listed and totalled twice. The order is given by column position
    // and applies to the merged result, so it depends on the column order of FIN_TITULO.
    const auto titulos = Db().Query(base + " and T.TIPO = :Tipo and T.STATUS in ('EM', 'PP') union " + base +
                                        " and T.TIPO = 'CH' and T.STATUS in ('CD', 'EM', 'PP') order by 3, 4",
                                    params)
                             .Rows();
    int sequencia = 0;
    for (const db::Row& t : titulos) {
        Somas somas;
        // A row without a title number has no complete key to search payments by, so the three
        // queries are skipped and somas keeps its default values.
        if (!t["TITULO"].IsNull())
            somas = SomaPagamentosDevolucoes(t["REVENDA"].AsInteger(), t["TITULO"].AsFloat(),
                                             t["DUPLICATA"].AsString(), t["CLIENTE"].AsFloat(), t["TIPO"].AsString());
        const double valor = ZeroSeNulo(t["VAL_TITULO"]);
        // Returns offset payments before these are taken from the title. With a title of 1000,
        // payments of 300 and returns of 50, the balance is 1000 - (300 - 50) = 750.
        const double saldo = valor - (somas.pagamentos - somas.devolucoes);
        // Values are placed by position and must follow CamposDoLote exactly: 35 here, then 4, 2
        // and 11 below, 52 in all. The payment starts as the full balance in both VAL_PAGAMENTO
        // and TOT_PAGAMENTO, with addition, discount and fine null. GRAVAR starts as "S", which
        // makes the row eligible for ValidaTitulos, and the PAGTO choices start as " " or -1. Sums
        // of payments or returns that are not above zero are sent as null.
        Json linha{++sequencia,
                   Inteiro(t["EMPRESA"]),
                   Codigo(t["CLIENTE"]),
                   Texto(t["NOME"]),
                   Real(t["TITULO"]),
                   Texto(t["DUPLICATA"]),
                   Texto(t["TIPO"]),
                   Texto(t["TIPO_COBRANCA"]),
                   DataHora(t["DTA_VENCIMENTO"]),
                   DataHora(t["DTA_EMISSAO"]),
                   Real(t["VAL_TITULO"]),
                   ValorTexto(valor),
                   somas.devolucoes > 0 ? Json(somas.devolucoes) : Json(nullptr),
                   somas.pagamentos > 0 ? Json(somas.pagamentos) : Json(nullptr),
                   saldo,
                   ValorTexto(saldo),
                   nullptr,
                   nullptr,
                   nullptr,
                   saldo,
                   Texto(t["HISTORICO"]),
                   Texto(t["STATUS"]),
                   Inteiro(t["CAIXA"]),
                   Inteiro(t["BANCO"]),
                   Inteiro(t["DEPARTAMENTO"]),
                   Inteiro(t["OPERACAO"]),
                   "S",
                   Inteiro(t["ORIGEM"]),
                   Inteiro(t["REVENDA"]),
                   " ",
                   -1,
                   -1,
                   -1,
                   -1,
                   Texto(t["PAGAR_RECEBER"])};
        // These amounts are sent as 0 when null, unlike VAL_TITULO, and the names must stay in the
        // packet's order because each one is simply appended.
        for (const char* valorDoTitulo : {"VAL_HOLD_BACK", "VAL_FLOOR_PLAN", "VAL_BONUS", "VAL_CONTRIBUICAO"})
            linha.push_back(ZeroSeNulo(t[valorDoTitulo]));
        linha.push_back(nullptr);  // VAL_CARTORIO
        linha.push_back(nullptr);  // VAL_ORIGINAL
        for (const char* ng : {"VAL_PAGTO_NG", "VAL_SEGURO_NG", "VAL_JUROS_NG", "VAL_MULTA_NG", "VAL_N_JUDICIAL_NG",
                               "VAL_T_CARTORIO_NG", "VAL_SPC_NG", "VAL_SERASA_NG", "VAL_GRAVAME_NG",
                               "VAL_TXBANCO_NG", "VAL_DESCONTO_NG"})
            linha.push_back(ZeroSeNulo(t[ng]));
        lote["rows"].push_back(std::move(linha));
        // The balance is added unrounded, so the total can differ in the last decimals from the
        // sum of the formatted texts.
        pTotalTitulos += saldo;
    }
    return transport::Packet{std::move(lote)};
}

// ---------------------------------------------------------------------------
// Validation of a batch before payment.

std::string TdmFinanceiro2Server::MontaMensagemRefCruzada(int revendaIntegracao, const std::string& tipo,
                                                          const std::string& tipoCobranca, int caixa, int banco,
                                                          int origem) {
    // -1 stands for "not given" and is shown as Null, so the user sees which keys of the searched
    // reference were empty. A value of 5 is shown as "5".
    auto numero = [](int v) { return v == -1 ? std::string("Null") : std::to_string(v); };
    return "   Revenda Integração : " + numero(revendaIntegracao) + "\r\n" + "   Tipo Lcto : " + tipo + "\r\n" +
           "   Operação : LC \r\n" + "   Tipo Cobrança : " + tipoCobranca + "\r\n" + "   Caixa : " + numero(caixa) +
           "\r\n" + "   Banco  : " + numero(banco) + "\r\n" + "   Origem  : " + numero(origem);
}

// Finds the cross reference for a title's type, charge type, cash desk, bank and origin. It
// answers the reference, or 0 after describing the failed search in detalhes. On success detalhes
// is left untouched, so callers must test the result and not the text.
int TdmFinanceiro2Server::BuscaRefCruzadaTitulo(const std::string& tipo, const std::string& tipoCobranca, int origem,
                                               int caixa, int banco, int empresa, std::string& detalhes) {
    int integracao = Db().Query("select REVENDA_INTEGRACAO_CONTABIL from GER_REVENDA where EMPRESA = :Empresa and "
                                "REVENDA = :Revenda",
                                {{"Empresa", empresa}, {"Revenda", RevendaSessao()}})
                         .OptionalScalar<int>()
                         .value_or(0);
    // A branch may keep its references under another branch. When none is set, whether the row is
    // missing or the value is 0, the session's own branch is used.
    if (integracao == 0) integracao = RevendaSessao();
    db::Params params{{"Empresa", empresa}, {"Revenda", integracao}, {"Tipo", tipo}, {"Cobranca", tipoCobranca}};
    std::string sql =
        "select REFCRUZADA from FIN_REFCRUZADA where EMPRESA = :Empresa and REVENDA = :Revenda and TIPO = :Tipo and "
        "TIPO_OPERACAO = 'LC' and TIPO_COBRANCA = :Cobranca";
    // Extends the statement and the parameters together. A value of 0 or less must search for a
    // null column, because "= -1" would miss the references registered without that key. For cash
    // desk 5, bank -1 and origin 3 it adds "CAIXA = :CAIXA", "BANCO is null" and "ORIGEM =
    // :ORIGEM". Only the fixed column names are joined into the text; the values are bound.
    auto coluna = [&](const char* nome, int valor) {
        if (valor > 0) {
            sql += std::string(" and ") + nome + " = :" + nome;
            params.Add(nome, valor);
        } else {
            sql += std::string(" and ") + nome + " is null";
        }
    };
    coluna("CAIXA", caixa);
    coluna("BANCO", banco);
    coluna("ORIGEM", origem);
    // A row whose REFCRUZADA is null counts as not found, the same as no row.
    if (const std::optional<db::Row> ref = Db().Query(sql, params).FirstRow(); ref && !(*ref)[0].IsNull())
        return (*ref)[0].AsInteger();
    detalhes = MontaMensagemRefCruzada(integracao, tipo, tipoCobranca, caixa, banco, origem);
    return 0;
}

// Checks each row marked to be saved, appends a warning to pTexto for every problem found and
// switches the row to "N" in the caller's own packet. pTexto is appended to and never cleared, so
// earlier text is kept. Rows are not removed, and a row that passes is left as it was.
void TdmFinanceiro2Server::ValidaTitulos(std::string& pTexto, transport::Packet& pcds, const std::string& pTipoTitulo,
                                         const std::string& pTipoCobranca, int plcbCaixa, int plcbBanco,
                                         int plcbOrigem, bool pagamentoTitulo) {
    Json& lote = pcds.value;
    pacote::ExigeRegistros(lote, "ValidaTitulos");
    auto campo = [&](const char* nome) { return pacote::CampoExigido(lote, nome, "ValidaTitulos"); };
    // Rows are plain arrays, so the position of each field is resolved once, by name, before the
    // loop. The packet may therefore come back with its columns in another order.
    const int cGravar = campo("GRAVAR"), cTitulo = campo("TITULO"), cDuplicata = campo("DUPLICATA"),
              cCaixa = campo("CAIXA"), cBanco = campo("BANCO"), cTotal = campo("TOT_PAGAMENTO"),
              cDepartamento = campo("DEPARTAMENTO"), cEmpresa = campo("EMPRESA"), cOrigem = campo("ORIGEM"),
              cTipo = campo("TIPO"), cStatus = campo("STATUS"), cCliente = campo("CLIENTE"),
              cPagarReceber = campo("PAGAR_RECEBER");
    for (Json& linha : lote["rows"]) {
        // Only "S" is checked. A row already turned to "N" by an earlier validation is skipped and
        // produces no new warning.
        if (pacote::Texto(pacote::Valor(linha, cGravar)) != "S") continue;
        bool marcada = false;
        // Warns without leaving the row, so one title can collect several messages in one pass.
        // Each is prefixed with the title and duplicata, as in "(44300-01) : ", and sets marcada
        // for the end of the loop.
        auto adverte = [&](const std::string& texto, const char* fim) {
            pTexto += "* Advertência * : (" + pacote::Texto(pacote::Valor(linha, cTitulo)) + "-" +
                      pacote::Texto(pacote::Valor(linha, cDuplicata)) + ") : " + texto + fim;
            marcada = true;
        };
        auto nulo = [&](int coluna) { return pacote::Valor(linha, coluna).is_null(); };
        if (pTipoCobranca == "C" && nulo(cCaixa)) adverte("Caixa não informado;", "\r\n");
        if (pTipoCobranca == "P" && plcbBanco >= 0) adverte("Banco informado para tipo cobrança P;", "\r\n");
        if (pTipoCobranca == "M" && plcbOrigem == -1) adverte("Origem não informada para tipo cobrança M;", "\n");
        if (pTipoCobranca == "S" && nulo(cBanco)) adverte("Banco não informado;", "\r\n");
        if (pacote::Numero(pacote::Valor(linha, cTotal)) <= 0) adverte("Valor a pagar <= 0,00;", "\r\n");
        if (nulo(cDepartamento)) adverte("Título sem departamento;", "\r\n");

        // An origin chosen for the whole batch, above -1, replaces the row's origin and takes the
        // company from the row. With plcbOrigem at 7 the origin is 7 for every row. With -1 the
        // company is the session's and the origin is the row's own, or -1 when that is null.
        const int empresa =
            plcbOrigem > -1 ? static_cast<int>(pacote::Numero(pacote::Valor(linha, cEmpresa))) : EmpresaSessao();
        const int origem = plcbOrigem > -1 ? plcbOrigem : OuMenosUm(pacote::Valor(linha, cOrigem));
        const int caixa = OuMenosUm(pacote::Valor(linha, cCaixa));
        const int banco = OuMenosUm(pacote::Valor(linha, cBanco));
        const std::string tipoLinha = pacote::Texto(pacote::Valor(linha, cTipo));
        // A cheque in custody is looked up under its own type; the next
        // rows go back to the batch's type.
        const std::string tipo =
            tipoLinha != pTipoTitulo && pacote::Texto(pacote::Valor(linha, cStatus)) == "CD" ? tipoLinha
                                                                                            : pTipoTitulo;

        // The stored title is read under the row's own type, not the type chosen above, because
        // the type is part of the title's key. The type chosen above serves only the reference
        // searches.
        const std::optional<db::Row> titulo =
            Db().Query("select REFCRUZADA, TIPO_COBRANCA from FIN_TITULO where EMPRESA = :Empresa and "
                       "REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata and TIPO = :Tipo and "
                       "CLIENTE = :Cliente",
                       {{"Empresa", empresa},
                        {"Revenda", RevendaSessao()},
                        {"Titulo", pacote::Numero(pacote::Valor(linha, cTitulo))},
                        {"Duplicata", pacote::Texto(pacote::Valor(linha, cDuplicata))},
                        {"Tipo", tipoLinha},
                        {"Cliente", pacote::Numero(pacote::Valor(linha, cCliente))}})
                .FirstRow();
        // The search for a new cross reference applies only to a stored title that already has
        // one, other than 99999998, and only when pagamentoTitulo is false. Titles that fail any
        // of these conditions go straight to the accounting check.
        if (titulo && !(*titulo)["REFCRUZADA"].IsNull() && (*titulo)["REFCRUZADA"].AsInteger() != 99999998 &&
            !pagamentoTitulo) {
            // For charge type "M" the search uses the charge type stored with the title. For the
            // others it uses the one requested for the batch.
            const std::string cobranca =
                pTipoCobranca == "M" ? (*titulo)["TIPO_COBRANCA"].AsString() : pTipoCobranca;
            std::string detalhes;
            if (BuscaRefCruzadaTitulo(tipo, cobranca, origem, caixa, banco, empresa, detalhes) == 0)
                adverte("Ref. Cruzada do título não encontrada\r\n" + detalhes, "\r\n");
        }

        // The accounting check needs the other module's object in the same session. Without it the
        // whole validation stops with an error; it is not reported as a warning on the row.
        TdmIntegracaoContabilServer* contabil = RetornadmIntegracaoContabilServer();
        if (!contabil)
            throw std::runtime_error(
                "O módulo de integração contábil (TdmIntegracaoContabilServer) não foi criado nesta sessão.");
        int revendaIntegracao = 0;
        std::string mensagem;
        // Unlike the search above, this one uses the batch's cash desk and bank, not the row's,
        // and runs for every row marked "S", even when pagamentoTitulo is true. An answer of 0 or
        // less means no reference, and the message it filled in is indented under the title's
        // warning.
        if (contabil->BuscaRefCruzada(empresa, RevendaSessao(), plcbCaixa, plcbBanco, origem, tipo, "PG",
                                      pTipoCobranca, revendaIntegracao, mensagem, financeiro2::CallbackMensagem(),
                                      false, pacote::Texto(pacote::Valor(linha, cPagarReceber))) <= 0)
            adverte(kdt::SubstituiStr(mensagem, "\r\n", "\r\n   ") + ";", "\r\n");

        // Written after all the checks so that the first warning does not hide the later ones.
        // Nothing here turns an "N" back into "S".
        if (marcada) pacote::Grava(linha, cGravar, "N");
    }
}

// ---------------------------------------------------------------------------
// Links between titles.

double TdmFinanceiro2Server::VerificaAdiantamentoVinculado(int ftEmpresa, int ftRevenda, std::int64_t ftCliente,
                                                           const std::string& ftTitulo,
                                                           const std::string& ftDuplicata,
                                                           const std::string& ftTipo) {
    // The title's own number serves as the answer "yes", and 0 means no link or no such title. The
    // link is a title of type AD with the same company, branch and OPERACAO. A null OPERACAO never
    // matches, since SQL does not treat two nulls as equal.
    return Db().Query("select T.TITULO from FIN_TITULO T where T.EMPRESA = :Empresa and T.REVENDA = :Revenda and "
                      "T.TITULO = :Titulo and T.DUPLICATA = :Duplicata and T.TIPO = :Tipo and T.CLIENTE = :Cliente "
                      "and exists (select 1 from FIN_TITULO A where A.EMPRESA = T.EMPRESA and A.REVENDA = T.REVENDA "
                      "and A.OPERACAO = T.OPERACAO and A.TIPO = 'AD')",
                      {{"Empresa", ftEmpresa},
                       {"Revenda", ftRevenda},
                       {"Titulo", NumeroTitulo(ftTitulo)},
                       {"Duplicata", ftDuplicata},
                       {"Tipo", ftTipo},
                       {"Cliente", ftCliente}})
        .OptionalScalar<double>()
        .value_or(0);
}

std::string TdmFinanceiro2Server::VerificaTitulosVinculados(int ftEmpresa, int ftRevenda, std::int64_t ftCliente,
                                                            const std::string& ftTitulo,
                                                            const std::string& ftDuplicata,
                                                            const std::string& ftTipo) {
    // Follows the payments from the paying side: the _PGTO columns hold the title given, and the
    // plain columns the titles it paid, of which only those in status PT or PP are listed.
    // Distinct is needed because several payments of the same title would otherwise repeat it.
    const auto titulos =
        Db().Query("select distinct P.TITULO, P.DUPLICATA, P.TIPO, T.STATUS from FIN_TITULO_PAGAMENTO P join "
                   "FIN_TITULO T on T.EMPRESA = P.EMPRESA and T.REVENDA = P.REVENDA and T.TITULO = P.TITULO and "
                   "T.DUPLICATA = P.DUPLICATA and T.CLIENTE = P.CLIENTE and T.TIPO = P.TIPO where "
                   "P.EMPRESA_PGTO = :Empresa and P.REVENDA_PGTO = :Revenda and P.TITULO_PGTO = :Titulo and "
                   "P.DUPLICATA_PGTO = :Duplicata and P.TIPO_PGTO = :Tipo and P.CLIENTE_PGTO = :Cliente and "
                   "T.STATUS in ('PT', 'PP')",
                   {{"Empresa", ftEmpresa},
                    {"Revenda", ftRevenda},
                    {"Titulo", NumeroTitulo(ftTitulo)},
                    {"Duplicata", ftDuplicata},
                    {"Tipo", ftTipo},
                    {"Cliente", ftCliente}})
            .Rows();
    std::string resposta;
    // Each title becomes "title,duplicata,status,type;", so one with duplicata 01, status PT and
    // type CR ends in ",01,PT,CR;". The status comes before the type, unlike in the select. The
    // last entry also ends with ";", and no links gives an empty text.
    for (const db::Row& t : titulos)
        resposta += t["TITULO"].AsString() + "," + t["DUPLICATA"].AsString() + "," + t["STATUS"].AsString() + "," +
                    t["TIPO"].AsString() + ";";
    return resposta;
}

}  // namespace dms
