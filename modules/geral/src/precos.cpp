// Parts costs and prices (loyalty cost, cost price, transaction surcharge,
// mark-up switch, rounding of totals) and the discount, promotion and
// substitute-part checks of the counter and the workshop.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Trims what the column holds, so codes padded with blanks still match in the comparisons with
// "S", "FORD" and the like, and as map keys.
std::string Texto(const db::Row& r, const char* coluna) { return kdt::Trim(r[coluna].AsString()); }
double Num(const db::Row& r, const char* coluna) { return r[coluna].AsFloat(); }

// An adjustment factor, a number that the column may hold as text (with a
// point or a comma); anything else counts as 0.
double Fator(const db::Row& r, const char* coluna) {
    // Numeric columns skip the text parsing below and are converted by the database value itself.
    const db::Value& v = r[coluna];
    if (v.Kind() != db::ValueKind::String) return v.AsFloat();
    std::string t = kdt::Trim(v.AsString());
    for (char& ch : t)
        if (ch == ',') ch = '.';
    // from_chars ignores the locale and accepts only a point, which is why the commas were
    // replaced first. "1,05" gives 1.05.
    double f = 0;
    const char* fim = t.data() + t.size();
    auto [p, ec] = std::from_chars(t.data(), fim, f);
    // The number must fill the whole text. "1.234,5" has become "1.234.5", where parsing stops at
    // the second point, so the result is 0, as it is for an empty text.
    return (ec == std::errc() && p == fim) ? f : 0;
}

// Values of a part, its supplier parameters and its discount group that the
// loyalty cost reads.
struct ItemFidelidade {
    // The trimmed group code is the key that leads to the GrupoFidelidade row, both in the cache
    // and in the direct query.
    std::string grupoDesconto;
    std::string marca;
    double precoAVista = 0;
    double aliquotaIpi = 0;
    // This base and the COFINS one are only compared with zero: both at zero select the group's
    // other discount percentage.
    double basePis = 0;
    double baseCofins = 0;
};
// Parameters of one branch. An object left at its defaults has factors of 0, which bring the
// loyalty cost to 0.
struct ParametroFidelidade {
    double percFidelidade = 0;
    // The two factors multiply the price directly and are not percentages: 1.1 raises it by a
    // tenth.
    double fatAjusteBA = 0;
    double fatAjusteSP = 0;
    // "B" selects fatAjusteBA; any other content, empty included, selects fatAjusteSP.
    std::string opcCalcRepos;
};
struct GrupoFidelidade {
    double pctDesconto = 0;
    double pctDescMonofasicas = 0;
};

// Ends inside its where clause on purpose: the cache runs it as it stands for the whole company,
// while the single-part path appends " and ITEM_ESTOQUE = ...". An "order by" added here would
// break that second use.
constexpr const char* kSqlItemFidelidade =
    "select ITEM_ESTOQUE, GRUPO_DESCONTO, PRECO_A_VISTA, MARCA, ALIQUOTA_IPI, BASE_PIS, BASE_COFINS "
    "from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa";
// Both paths use just the first row returned, and the statement sets no order.
constexpr const char* kSqlParametroFidelidade =
    "select PERC_FIDELIDADE, FAT_AJUSTE_BA, FAT_AJUSTE_SP, OPC_CALC_REPOS from FOR_PARAMETRO "
    "where EMPRESA = :Empresa and REVENDA = :Revenda";
// Open-ended like the part statement, so that the direct path can append the condition on the
// group.
constexpr const char* kSqlGrupoFidelidade =
    "select GRUPO_DESCONTO, PCT_DESCONTO, PCT_DESC_MONOFASICAS from PEC_GRUPO_DESCONTO where EMPRESA = :Empresa";

// The values are matched to the members by position. The struct begins with two strings followed
// by four doubles, so swapping members of the same type there, without doing it here, would
// compile and give wrong costs.
ItemFidelidade ItemDe(const db::Row& r) {
    return {Texto(r, "GRUPO_DESCONTO"), Texto(r, "MARCA"),  Num(r, "PRECO_A_VISTA"),
            Num(r, "ALIQUOTA_IPI"),     Num(r, "BASE_PIS"), Num(r, "BASE_COFINS")};
}
ParametroFidelidade ParametroDe(const db::Row& r) {
    return {Num(r, "PERC_FIDELIDADE"), Fator(r, "FAT_AJUSTE_BA"), Fator(r, "FAT_AJUSTE_SP"),
            Texto(r, "OPC_CALC_REPOS")};
}
GrupoFidelidade GrupoDe(const db::Row& r) { return {Num(r, "PCT_DESCONTO"), Num(r, "PCT_DESC_MONOFASICAS")}; }

// The loyalty cost of a FORD part from its values (steps of the rule).
double CustoFidelidade(const ItemFidelidade& item, const ParametroFidelidade& par, const GrupoFidelidade& grupo,
                       double percLote) {
    // Parts of other brands have no loyalty cost, and neither has a part that was not found, whose
    // brand is still empty.
    if (item.marca != "FORD") return 0;
    const double p = item.precoAVista;
    const double desconto = (item.basePis == 0 && item.baseCofins == 0) ? grupo.pctDescMonofasicas : grupo.pctDesconto;
    // Each step works on the result of the one before. Price 100, discount 20, factor 1.1, loyalty
    // 5, lot 10 and IPI 10 give 80, then 88, 83.6, 75.24 and finally 68.4.
    double c = p - p * desconto / 100;
    c = c * (par.opcCalcRepos == "B" ? par.fatAjusteBA : par.fatAjusteSP);
    c = c - c * par.percFidelidade / 100;
    c = c - c * percLote / 100;
    // The tax is divided out of a value that contains it, not subtracted as a percentage: 75.24 /
    // 1.10 is 68.4, whereas taking off 10% would give 67.716.
    c = c / (1 + item.aliquotaIpi / 100);
    return c;
}

// Index of a field of a data packet, or -1.
int Campo(const transport::Json& pacote, const char* nome) {
    // The position in "fields" is also the position of the value inside each row. Packet names are
    // upper-cased before comparing, so nome must be passed in upper case; with repeated names the
    // first one wins.
    const auto& campos = pacote.at("fields");
    for (std::size_t i = 0; i < campos.size(); ++i)
        if (kdt::UpperCase(campos[i].value("name", std::string())) == nome) return static_cast<int>(i);
    return -1;
}

// Reads a packet cell whatever its JSON type. Text that is not a number, null and nested values
// give 0, so an empty cell does not interrupt the calculation.
double NumeroDe(const transport::Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return kdt::StrToFloatDef(v.get<std::string>(), 0);
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return 0;
}

}  // namespace

// Snapshot of the three tables the loyalty cost needs, so that a packet with many rows costs three
// queries in total rather than several for each value. It belongs to one company and branch,
// recorded in EmpresaA and RevendaA.
struct TdmGeralServer::CacheFidelidade {
    std::unordered_map<int, ItemFidelidade> cdsPvItemEstoque;             // IDX_CHAVE: ITEM_ESTOQUE
    // Empty when the branch has no parameters, so it must be tested before front() is used.
    std::vector<ParametroFidelidade> cdsPvForParametro;                   // the branch's rows
    std::unordered_map<std::string, GrupoFidelidade> cdsPvGrupoDesconto;  // IDX_CHAVE: GRUPO_DESCONTO
};

// Ties the names used in remote calls to the member functions. A method added to this group needs
// an entry here, and the text is the name callers use, so changing it affects them.
const transport::MethodTable& TdmGeralServer::MetodosPrecos() {
    using transport::Method;
    using M = TdmGeralServer;
    // Built on the first call and kept for the life of the process, which makes returning a
    // reference valid.
    static const transport::MethodTable table{
        Method("CalculaCustoFidelidade", &M::CalculaCustoFidelidade),
        Method("CalculaCustoFidelidadeDataset", &M::CalculaCustoFidelidadeDataset),
        Method("CalculaPrecoAcrescimo", &M::CalculaPrecoAcrescimo),
        Method("CalculaPrecoCusto", &M::CalculaPrecoCusto),
        Method("DefinirUtilizaPrecoMarkup", &M::DefinirUtilizaPrecoMarkup),
        Method("ArredondaUmValor", &M::ArredondaUmValor),
        Method("Desconto_Individual", &M::Desconto_Individual),
        Method("ItemEmPromocao", &M::ItemEmPromocao),
        Method("ItemSubstituido", &M::ItemSubstituido),
    };
    return table;
}

// ---------------------------------------------------------------------------
void TdmGeralServer::CarregaCacheFidelidade(int PEmpresa, int PRevenda) {
    // The cache is reused only for the same company and branch; a change of either reloads
    // everything, including the parts and groups that depend on the company alone.
    if (cdsPvFidelidade && EmpresaA == PEmpresa && RevendaA == PRevenda) return;
    // Filled in a local object and stored only after the three queries have succeeded. If one
    // throws, the earlier cache and its keys stay consistent with each other.
    auto cache = std::make_shared<CacheFidelidade>();
    for (const db::Row& r : Db().Query(kSqlItemFidelidade, {{"Empresa", PEmpresa}}).Rows())
        cache->cdsPvItemEstoque.emplace(r["ITEM_ESTOQUE"].AsInteger(), ItemDe(r));
    for (const db::Row& r : Db().Query(kSqlParametroFidelidade, {{"Empresa", PEmpresa}, {"Revenda", PRevenda}}).Rows())
        cache->cdsPvForParametro.push_back(ParametroDe(r));
    for (const db::Row& r : Db().Query(kSqlGrupoFidelidade, {{"Empresa", PEmpresa}}).Rows())
        cache->cdsPvGrupoDesconto.emplace(Texto(r, "GRUPO_DESCONTO"), GrupoDe(r));
    // The cache and its two keys must change together, because the test at the top of this method
    // trusts the keys to describe the contents.
    cdsPvFidelidade = std::move(cache);
    EmpresaA = PEmpresa;
    RevendaA = PRevenda;
}

// The cache is kept only while CalculaCustoFidelidadeDataset runs (prices
// changed in the database are seen by the next request); a cached call
// outside it reads the same values directly.
double TdmGeralServer::CalculaCustoFidelidade(int PEmpresa, int PRevenda, int Codigo_Interno, double Perc_Lote,
                                              bool pGeral) {
    // Whatever is not found keeps its default values. With an unknown part the brand stays empty
    // and the final calculation returns 0 rather than failing.
    ItemFidelidade item;
    ParametroFidelidade par;
    GrupoFidelidade grupo;
    // pGeral alone does not create a cache: one must already exist, which is the case while the
    // packet method is running. Otherwise the call goes to the direct queries.
    if (pGeral && cdsPvFidelidade) {
        // Does nothing for the branch already loaded. For another one it replaces the cache, so
        // iterators must be taken after this call.
        CarregaCacheFidelidade(PEmpresa, PRevenda);
        const auto it = cdsPvFidelidade->cdsPvItemEstoque.find(Codigo_Interno);
        if (it != cdsPvFidelidade->cdsPvItemEstoque.end()) item = it->second;
        // Looked up with the group just copied from the part, so the part has to come first.
        const auto g = cdsPvFidelidade->cdsPvGrupoDesconto.find(item.grupoDesconto);
        if (g != cdsPvFidelidade->cdsPvGrupoDesconto.end()) grupo = g->second;
        if (item.marca == "FORD" && !cdsPvFidelidade->cdsPvForParametro.empty())
            par = cdsPvFidelidade->cdsPvForParametro.front();
    } else {
        if (auto r = Db().Query(std::string(kSqlItemFidelidade) + " and ITEM_ESTOQUE = :ItemEstoque",
                                {{"Empresa", PEmpresa}, {"ItemEstoque", Codigo_Interno}})
                         .FirstRow())
            item = ItemDe(*r);
        // The parameters are used only in the FORD formula, so other brands save this query.
        if (item.marca == "FORD") {
            if (auto r = Db().Query(kSqlParametroFidelidade, {{"Empresa", PEmpresa}, {"Revenda", PRevenda}}).FirstRow())
                par = ParametroDe(*r);
        }
        if (auto r = Db().Query(std::string(kSqlGrupoFidelidade) + " and GRUPO_DESCONTO = :Grupo",
                                {{"Empresa", PEmpresa}, {"Grupo", item.grupoDesconto}})
                         .FirstRow())
            grupo = GrupoDe(*r);
    }
    // The result is not rounded here; the packet method rounds it when writing the cell.
    return CustoFidelidade(item, par, grupo, Perc_Lote);
}

// Changes the packet in place: for each row it computes the part's loyalty cost up to six times,
// each with its own lot percentage, and overwrites the matching columns. Fields and their order
// stay as received.
void TdmGeralServer::CalculaCustoFidelidadeDataset(transport::Packet& pCds) {
    transport::Json& pacote = pCds.value;
    // Checked before anything else because the lines below use "fields" and "rows" directly.
    if (!pacote.is_object() || !pacote.contains("fields") || !pacote.contains("rows"))
        throw std::invalid_argument("CalculaCustoFidelidadeDataset: o pacote não tem campos e registros.");
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    // The session's brand decides only whether VAL_UNITARIO is rewritten. The other columns are
    // written in any case, and the brand of each part is tested inside the formula.
    const bool ford = Aplicacao && kdt::Trim(Aplicacao->Marca()) == "FORD";

    const int cItem = Campo(pacote, "ITEM_ESTOQUE");
    struct Saida {
        // Position of the column to overwrite, -1 when the packet does not have it; such an entry
        // is skipped.
        int coluna;
        int lote;  // column of the economic-lot percentage, -1: 0
        bool escreve;
    };
    // Pairs each output column with the column holding its percentage. No DESCONTO column is also
    // an output, so writing one result never changes the input of the next.
    const std::vector<Saida> saidas{
        {Campo(pacote, "VAL_UNITARIO"), -1, ford},
        {Campo(pacote, "CUSTO_MEDIO_CALC"), Campo(pacote, "DESCONTO_1"), true},
        {Campo(pacote, "CUSTO_TOTAL"), Campo(pacote, "DESCONTO_2"), true},
        {Campo(pacote, "PUBLICO"), Campo(pacote, "DESCONTO_3"), true},
        {Campo(pacote, "CUSTO_REPOSICAO"), Campo(pacote, "DESCONTO_4"), true},
        {Campo(pacote, "LUCRO"), Campo(pacote, "DESCONTO_5"), true},
    };

    // A fresh cache for this call, dropped when it ends.
    struct Descarta {
        TdmGeralServer& m;
        // Runs on every way out, exceptions included. Without it the cache would outlive the call
        // and later cached calls would work with old prices.
        ~Descarta() {
            m.cdsPvFidelidade.reset();
            m.EmpresaA = -1;
            m.RevendaA = -1;
        }
    } descarta{*this};
    // Cleared before loading too, since the loader would otherwise keep a cache that has the same
    // company and branch.
    cdsPvFidelidade.reset();
    EmpresaA = -1;
    RevendaA = -1;
    CarregaCacheFidelidade(empresa, revenda);

    for (auto& linha : pacote["rows"]) {
        if (!linha.is_array()) continue;
        // Without an ITEM_ESTOQUE field the part is taken as 0. A row shorter than the field list
        // makes at() throw, and the rows before it have already been changed by then.
        const int item = cItem >= 0 ? static_cast<int>(NumeroDe(linha.at(cItem))) : 0;
        for (const Saida& s : saidas) {
            if (!s.escreve || s.coluna < 0) continue;
            const double lote = s.lote >= 0 ? NumeroDe(linha.at(s.lote)) : 0;
            // Writes the cost with two decimals, halves away from zero. A part of another brand
            // gets 0 here, replacing the value the client sent.
            linha.at(s.coluna) = kdt::RoundHalfAwayTo(CalculaCustoFidelidade(empresa, revenda, item, lote, true), 2);
        }
    }
}

// ---------------------------------------------------------------------------
double TdmGeralServer::CalculaPrecoAcrescimo(int, int, int, const std::string& PTipoTransacao, double PValor) {
    // Without a transaction type there is no surcharge to look up, and the value goes back
    // unchanged.
    if (PTipoTransacao.empty()) return PValor;
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    auto r = Db().Query(
                     "select USA_PCT_ACRESC_DESC_TRAN, PCT_ACRESC_CUSTO_MED from FAT_TIPO_TRANSACAO "
                     "where EMPRESA = :Empresa and TIPO_TRANSACAO = :TipoTransacao",
                     {{"Empresa", empresa}, {"TipoTransacao", PTipoTransacao}})
                 .FirstRow();
    // The surcharge applies only when the transaction type is marked "S": 200 with 5 percent gives
    // 210. The result is not rounded, and an unknown type leaves the value as it was.
    if (r && Texto(*r, "USA_PCT_ACRESC_DESC_TRAN") == "S") return PValor * (1 + Num(*r, "PCT_ACRESC_CUSTO_MED") / 100);
    return PValor;
}

double TdmGeralServer::CalculaPrecoCusto(int Empresa, int Revenda, int ItemEstoque, const std::string& TipoTransacao,
                                         std::int64_t pCliente) {
    // These defaults describe a sale with no surcharge: if no transaction is given, or its
    // VALORIZACAO is not "M", the method ends up returning the plain average cost.
    double acrescimo = 0;
    double acrescimoPisCofins = 0;
    std::string aplicaPorTributacao = "N";
    std::string aplicaPisCofins = "N";
    std::string liberaTributacao = "S";
    std::string tipo;

    if (!TipoTransacao.empty()) {
        std::string fisjur;
        // This is a member, so it is reset before the query; otherwise an unknown customer would
        // inherit the answer of the previous call.
        bPvEhZonaFrancaManaus = false;
        if (auto c = Db().Query("select FISJUR, EH_ZONA_FRANCA_MANAUS from FAT_CLIENTE where CLIENTE = :Cliente",
                                {{"Cliente", pCliente}})
                         .FirstRow()) {
            bPvEhZonaFrancaManaus = Texto(*c, "EH_ZONA_FRANCA_MANAUS") == "S";
            fisjur = Texto(*c, "FISJUR");
        }
        auto t = Db().Query(
                         "select TIPO, VALORIZACAO, PCT_ACRESC_CUSTO_MED, PCT_ACRE_CUSMED_PISCOF, "
                         "APLICA_PCT_ACRESC_CUSTOMED, ISENTO_CALCULA_PIS_COFINS_ZFM, CALCULA_PIS_COFINS, "
                         "APLICA_ACRESC_CUSTMED_PISCOF from FAT_TIPO_TRANSACAO "
                         "where EMPRESA = :Empresa and TIPO_TRANSACAO = :TipoTransacao",
                         {{"Empresa", Empresa}, {"TipoTransacao", TipoTransacao}})
                     .FirstRow();
        // Surcharges are read only for transactions valued with "M"; the others keep the defaults
        // set above.
        if (t && Texto(*t, "VALORIZACAO") == "M") {
            acrescimo = Num(*t, "PCT_ACRESC_CUSTO_MED");
            acrescimoPisCofins = Num(*t, "PCT_ACRE_CUSMED_PISCOF");
            tipo = Texto(*t, "TIPO");
            aplicaPorTributacao = Texto(*t, "APLICA_PCT_ACRESC_CUSTOMED");
            if (aplicaPorTributacao.empty()) aplicaPorTributacao = "N";
            bPvIsentoCalculaPisCofinsZFM = Texto(*t, "ISENTO_CALCULA_PIS_COFINS_ZFM") == "S";
            std::string calculaPisCofins = Texto(*t, "CALCULA_PIS_COFINS");
            // For a customer whose FISJUR is not "J", an unknown customer's empty one included,
            // the free-zone flag and the exemption together switch the PIS/COFINS surcharge off.
            if (fisjur != "J" && bPvEhZonaFrancaManaus && bPvIsentoCalculaPisCofinsZFM) calculaPisCofins = "N";
            aplicaPisCofins = (Texto(*t, "APLICA_ACRESC_CUSTMED_PISCOF") == "S" && calculaPisCofins == "S") ? "S" : "N";
        }
    }

    // Average cost, rounded to cents by the database.
    const std::string kind = Aplicacao && !Aplicacao->BancoDados().empty() ? Aplicacao->BancoDados() : Db().Kind();
    // Either form gives two decimals; the dialect decides which one is sent. The session's
    // database kind takes precedence over that of the connection.
    const std::string media = kind == "INTERBASE" ? "cast(VAL_ESTOQUE / QTD_CONTABIL as numeric(13,2))"
                                                  : "round(VAL_ESTOQUE / QTD_CONTABIL, 2)";
    // The condition QTD_CONTABIL > 0 keeps the division away from a zero quantity. A part without
    // stock in the branch therefore returns no row, and its cost price is 0.
    auto r = Db().Query("select " + media +
                            " CUSTO from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                            "ITEM_ESTOQUE = :ItemEstoque and QTD_CONTABIL > 0",
                        {{"Empresa", Empresa}, {"Revenda", Revenda}, {"ItemEstoque", ItemEstoque}})
                 .FirstRow();
    if (!r) return 0;
    const double custo = (*r)["CUSTO"].AsFloat();

    bool temBases = false;
    // The tax data cost further queries, so they are fetched only when one of the two surcharges
    // depends on them.
    if (aplicaPorTributacao == "S" || aplicaPisCofins == "S") {
        int codTributacao = 0;
        if (auto p = Db().Query("select CODIGO_TRIBUTACAO_E, CODIGO_TRIBUTACAO_S, BASE_PIS, BASE_COFINS from "
                                "PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = :ItemEstoque",
                                {{"Empresa", Empresa}, {"ItemEstoque", ItemEstoque}})
                         .FirstRow()) {
            // Only transaction type "E" uses the _E code; any other type uses the _S code. If the
            // part is missing the code stays 0.
            codTributacao = (*p)[tipo == "E" ? "CODIGO_TRIBUTACAO_E" : "CODIGO_TRIBUTACAO_S"].AsInteger();
            temBases = Num(*p, "BASE_PIS") > 0 && Num(*p, "BASE_COFINS") > 0;
        }
        const int codOperacao = RetornaCodTributacao(Empresa, Revenda, TipoTransacao, codTributacao, pCliente, "", 0);
        if (aplicaPorTributacao == "S") {
            auto op = Db().Query(
                              "select OPERACAO_FISCAL from GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and "
                              "CODIGO_TRIBUTACAO = :Codigo",
                              {{"Empresa", Empresa}, {"Codigo", codOperacao}})
                          .FirstRow();
            // The percentage surcharge is released only by OPERACAO_FISCAL "1"; a tax code that is
            // not found blocks it.
            liberaTributacao = (op && Texto(*op, "OPERACAO_FISCAL") == "1") ? "S" : "N";
        }
    }

    // A blocked surcharge leaves the average cost as the starting value. It does not block the
    // PIS/COFINS part, which has its own conditions below.
    double preco = liberaTributacao != "N" ? custo * (1 + acrescimo / 100) : custo;
    // Calculated on the average cost, not on the price already raised. Cost 10.00 with 5 and 4
    // percent gives 10.50 + 0.40 = 10.90.
    if (aplicaPisCofins == "S" && temBases) preco += kdt::RoundHalfEvenTo(acrescimoPisCofins / 100 * custo, 2);
    return kdt::RoundHalfEvenTo(preco, 2);
}

void TdmGeralServer::DefinirUtilizaPrecoMarkup(int Departamento) {
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    std::string lista;
    // Starts off, so a branch without parameters does not use mark-up prices. The result stays in
    // this member, where Desconto_Individual reads it.
    bpvUsaPrecoMarkUp = false;
    if (auto r = Db().Query("select USA_PRECO_MARKUP, DEPTOS_USAM_PRECO_MARCKUP from PEC_PARAMETRO "
                            "where EMPRESA = :Empresa and REVENDA = :Revenda",
                            {{"Empresa", empresa}, {"Revenda", revenda}})
                     .FirstRow()) {
        bpvUsaPrecoMarkUp = Texto(*r, "USA_PRECO_MARKUP") == "S";
        lista = Texto(*r, "DEPTOS_USAM_PRECO_MARCKUP");
    }
    if (!bpvUsaPrecoMarkUp) return;
    // A user with permission 566 keeps the switch on whatever the department, so this test must
    // come before the list is examined.
    if (PermissaoFuncao(Aplicacao ? Aplicacao->Usuario() : -1, 566)) return;
    // An empty list means no restriction by department, and the switch stays on.
    if (lista.empty()) return;
    const bool doBranch = Db().Query(
                                  "select count(*) from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = "
                                  ":Revenda and DEPARTAMENTO = :Departamento",
                                  {{"Empresa", empresa}, {"Revenda", revenda}, {"Departamento", Departamento}})
                              .Scalar<int>() > 0;
    // With a list, the department must both exist in this branch and appear in the list; otherwise
    // the switch goes off again.
    bpvUsaPrecoMarkUp = doBranch && DepartamentoNaLista(lista, Departamento);
}

bool TdmGeralServer::DepartamentoNaLista(const std::string& lista, int Departamento) {
    // Quotes are removed first, so '3','12' is read as 3 and 12. Whole numbers are compared, not
    // text, so department 1 is not found in 12; entries that are not numbers are passed over.
    for (const std::string& item : kdt::StringToStringList(kdt::SubstituiStr(lista, "'", ""), ",", ",")) {
        const auto numero = kdt::TryStrToInt(item);
        if (numero && *numero == Departamento) return true;
    }
    return false;
}

double TdmGeralServer::ArredondaUmValor(const std::string& PTipoArredondamento, double PValor) {
    // Only an exact "S" chooses rounding; any other type, an empty one included, goes to Trunca
    // with two decimals.
    return PTipoArredondamento == "S" ? kdt::RoundToKDT(PValor, -2) : kdt::Trunca(PValor, 2);
}

// ---------------------------------------------------------------------------
int TdmGeralServer::Desconto_Individual(int Item_Estoque, double Pct_Desconto, double Vlr_Peca,
                                        bool VerificarPermissaoItem, std::int64_t Nro_cliente, int Politica,
                                        const std::string& OrigemContato) {
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;

    // 1. The economic-lot rule (off where the database has no such column).
    bool regraLote = false;
    // All columns are read and the wanted one is searched with Find, because naming it in the
    // statement would fail on a database without it.
    if (auto p = Db().Query("select * from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                            {{"Empresa", empresa}, {"Revenda", revenda}})
                     .FirstRow()) {
        const db::Value* v = p->Find("CONSISTE_DESC_LOTE");
        regraLote = v && kdt::Trim(v->AsString()) == "S";
    }
    // 2.
    DefinirUtilizaPrecoMarkup(Aplicacao ? Aplicacao->DepartamentoUsuario() : 0);
    // 3.
    if (Item_Estoque <= 0) return 4;

    // 4. Prices of the part.
    double valEstoque = 0, qtdContabil = 0, precoPublico = 0, precoMarkup = 0, descontoMaximo = 0;
    if (regraLote) {
        if (auto i = Db().Query("select PRECO_PUBLICO_ATUAL, PRECO_MARKUP, LOTE_ECONOMICO, GRUPO_DESCONTO from "
                                "PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = :ItemEstoque",
                                {{"Empresa", empresa}, {"ItemEstoque", Item_Estoque}})
                         .FirstRow()) {
            precoPublico = Num(*i, "PRECO_PUBLICO_ATUAL");
            precoMarkup = Num(*i, "PRECO_MARKUP");
            auto lote = Db().Query(
                                "select DESCONTO_MAXIMO from PEC_LOTE_ECONOMICO where EMPRESA = :Empresa and "
                                "COD_LOTE = :Lote",
                                {{"Empresa", empresa}, {"Lote", (*i)["LOTE_ECONOMICO"].AsString()}})
                            .FirstRow();
            // A lot that exists decides the limit even when its maximum is 0, which step 6 takes
            // as no limit. The discount group is consulted only when there is no lot row.
            if (lote) {
                descontoMaximo = Num(*lote, "DESCONTO_MAXIMO");
            } else if (auto g = Db().Query("select PCT_DESCONTO_VENDA from PEC_GRUPO_DESCONTO where EMPRESA = "
                                           ":Empresa and GRUPO_DESCONTO = :Grupo",
                                           {{"Empresa", empresa}, {"Grupo", (*i)["GRUPO_DESCONTO"].AsString()}})
                                    .FirstRow()) {
                descontoMaximo = Num(*g, "PCT_DESCONTO_VENDA");
            }
        }
    } else {
        // The statement of sdsItemGPDesconto.
        if (auto i = Db().Query("select PIR.VAL_ESTOQUE, PIR.QTD_CONTABIL, PIE.PRECO_PUBLICO_ATUAL, PIE.PRECO_MARKUP, "
                                "GD.PCT_DESCONTO_VENDA from PEC_ITEM_ESTOQUE PIE left join PEC_ITEM_REVENDA PIR on "
                                "PIR.EMPRESA = PIE.EMPRESA and PIR.ITEM_ESTOQUE = PIE.ITEM_ESTOQUE and PIR.REVENDA = "
                                ":Revenda left join PEC_GRUPO_DESCONTO GD on GD.EMPRESA = PIE.EMPRESA and "
                                "GD.GRUPO_DESCONTO = PIE.GRUPO_DESCONTO where PIE.EMPRESA = :Empresa and "
                                "PIE.ITEM_ESTOQUE = :ItemEstoque",
                                {{"Revenda", revenda}, {"Empresa", empresa}, {"ItemEstoque", Item_Estoque}})
                         .FirstRow()) {
            // The left joins keep the part's row even when it has no stock record in this branch
            // or no discount group, so its prices are still found.
            valEstoque = Num(*i, "VAL_ESTOQUE");
            qtdContabil = Num(*i, "QTD_CONTABIL");
            precoPublico = Num(*i, "PRECO_PUBLICO_ATUAL");
            precoMarkup = Num(*i, "PRECO_MARKUP");
            descontoMaximo = Num(*i, "PCT_DESCONTO_VENDA");
        }
    }

    // 5. The resulting value.
    double preco = Vlr_Peca;
    // A positive price from the caller wins. Otherwise the mark-up price is used if the switch is
    // on and the price is filled in, and the public price in the remaining cases.
    if (Vlr_Peca <= 0) preco = (bpvUsaPrecoMarkUp && precoMarkup > 0) ? precoMarkup : precoPublico;
    // Up to 100 the percentage is a discount: 30 on 100 gives 70. Above 100 it is the share of the
    // price to charge: 110 on 100 gives 110.
    const double valor = Pct_Desconto > 100 ? preco * Pct_Desconto / 100 : preco - preco * Pct_Desconto / 100;

    // 6. Limits.
    int codigo = 0;
    // The first limit exceeded gives the code. With a part maximum of 10 and a user limit of 5, a
    // discount of 12 gives 1, 8 gives 2 and 5 gives 0. The small margins absorb floating-point
    // noise, and a maximum up to 0.009 counts as none.
    if (Pct_Desconto > 100)
        codigo = 4;
    else if (descontoMaximo > 0.009 && Pct_Desconto > descontoMaximo)
        codigo = 1;
    else if (Pct_Desconto - (Aplicacao ? Aplicacao->Pct_Usuario() : 0) > 0.00001)
        codigo = 2;

    // 7. Average cost.
    const double custo = kdt::RoundToKDT((valEstoque > 0 && qtdContabil > 0) ? valEstoque / qtdContabil : 0, -2);
    // Selling below cost replaces any code from step 6. Stock worth 500 with quantity 10 costs 50,
    // so a value of 45 gives 3. Without positive stock the cost is 0 and a positive value passes.
    if (custo - valor > 0.001) codigo = 3;

    // 8. The part's policy and the customer's discount.
    if (VerificarPermissaoItem) {
        auto a = Db().Query(
                         "select ACRESCIMO_DESCONTO from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and "
                         "ITEM_ESTOQUE = :ItemEstoque",
                         {{"Empresa", empresa}, {"ItemEstoque", Item_Estoque}})
                     .FirstRow();
        const std::string politica = a ? Texto(*a, "ACRESCIMO_DESCONTO") : std::string();
        // A part without a policy accepts percentages above 100, so code 4 is withdrawn; the other
        // codes stand.
        if (politica.empty()) {
            if (codigo == 4) codigo = 0;
        } else {
            double referencia = Politica != 0 ? Vlr_Peca : precoPublico;
            // Starts as the reference because ItemEmPromocao changes it only when it finds a
            // promotion.
            double precoPromocao = referencia;
            const std::string hoje =
                kdt::FormatDateTime("dd/mm/yyyy", Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date());
            if (ItemEmPromocao(empresa, revenda, Item_Estoque, precoPromocao, hoje) > 0) referencia = precoPromocao;
            // "N" refuses every change; "D" refuses a value above the reference and "A" one below
            // it. With reference 100 and value 110, "D" gives 6, while "A" accepts and clears a
            // code 4. Codes 1 to 3 remain if the policy has no objection.
            if (politica == "N")
                codigo = 5;
            else if (politica == "D" && valor > referencia)
                codigo = 6;
            else if (politica == "A" && valor < referencia)
                codigo = 7;
            else if (codigo == 4)
                codigo = 0;
        }
        if (Nro_cliente > 0 && Pct_Desconto <= 100) {
            auto c =
                Db().Query("select PCT_DESCONTO from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", Nro_cliente}})
                    .FirstRow();
            const double pctCliente = c ? Num(*c, "PCT_DESCONTO") : 0;
            // Replaces whatever code was set before. A customer percentage of 0 means no limit;
            // with 5, a discount of 8 gives code 8.
            if (pctCliente > 0 && pctCliente < Pct_Desconto) codigo = 8;
        }
    }

    // 9. The customer's segment, at the counter.
    if (Nro_cliente > 0 && Pct_Desconto <= 100 && OrigemContato == "P" && codigo != 8) {
        auto s = Db().Query(
                         "select S.PCTO_DESC_PERMITIDO from FAT_CLIENTE C inner join FAT_SEGMENTO S on "
                         "S.SEGMENTO = C.SEGMENTO_PADRAO where C.CLIENTE = :Cliente",
                         {{"Cliente", Nro_cliente}})
                     .FirstRow();
        const double pctSegmento = s ? Num(*s, "PCTO_DESC_PERMITIDO") : 0;
        // Overrides the earlier codes except 8, which the enclosing condition keeps. As with the
        // customer, 0 means the segment sets no limit.
        if (pctSegmento > 0 && pctSegmento < Pct_Desconto) codigo = 9;
    }
    return codigo;
}

// The list of promotions is read again on every call, so a promotion
// changed in the database counts from the next request.
int TdmGeralServer::ItemEmPromocao(int PEmpresa, int PRevenda, int CodigoInterno, double& PrecoPromocao,
                                   const std::string& PData) {
    // The date arrives as text, in the dd/mm/yyyy form when Desconto_Individual calls, and is
    // converted once for both ends of the validity period.
    const double data = kdt::StrToDateTime(kdt::Trim(PData));
    sPvPromocoes.clear();
    for (const db::Row& r :
         Db().Query("select PROMOCAO, DEPARTAMENTOS_VALIDADE from PEC_PROMOCAO where EMPRESA = "
                    ":Empresa and REVENDA = :Revenda and DTA_INICIO <= :Data and DTA_FIM >= :Data",
                    {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Data", db::Value::DateTime(data)}})
             .Rows()) {
        // With no department set, promotions of all departments count; otherwise the promotion's
        // list must contain it.
        if (!sPbDepartamentoPromocao.empty() &&
            !EncontrouCampo(r["DEPARTAMENTOS_VALIDADE"].AsString(), sPbDepartamentoPromocao))
            continue;
        sPvPromocoes.push_back(r["PROMOCAO"].AsString());
    }
    iPvEmpresaPromocaoAnt = PEmpresa;
    iPvRevendaPromocaoAnt = PRevenda;
    tLcDataPromocaoAnt = data;
    sPvDepartamentoPromocaoAnt = sPbDepartamentoPromocao;

    // The first promotion that contains the part wins, in the order the database returned them;
    // prices are not compared between promotions.
    for (const std::string& promocao : sPvPromocoes) {
        auto r = Db().Query(
                         "select PRECO_PROMOCAO from PEC_ITEM_PROMOCAO where EMPRESA = :Empresa and REVENDA = "
                         ":Revenda and PROMOCAO = :Promocao and ITEM_ESTOQUE = :ItemEstoque",
                         {{"Empresa", PEmpresa},
                          {"Revenda", PRevenda},
                          {"Promocao", kdt::StrToInt(promocao)},
                          {"ItemEstoque", CodigoInterno}})
                     .FirstRow();
        if (r) {
            // PrecoPromocao is written only on a match, so with a result of 0 the caller's value
            // is untouched.
            PrecoPromocao = Num(*r, "PRECO_PROMOCAO");
            return kdt::StrToInt(promocao);
        }
    }
    return 0;
}

int TdmGeralServer::ItemSubstituido(int codempresa, int coditem) {
    auto r = Db().Query(
                     "select ITEM_ESTOQUE, ITEM_PUBLICO from PEC_ITEM_RELACAO where EMPRESA = :Empresa and "
                     "ITEM_PUBLICO = :ItemPublico",
                     {{"Empresa", codempresa}, {"ItemPublico", coditem}})
                 .FirstRow();
    // A part related to itself does not count as substituted. If part 10 points to 25 the result
    // is 25; with no relation, or with 10 pointing to 10, it is 0.
    if (r && (*r)["ITEM_ESTOQUE"].AsInteger() != (*r)["ITEM_PUBLICO"].AsInteger())
        return (*r)["ITEM_ESTOQUE"].AsInteger();
    return 0;
}

}  // namespace dms
