// Tax rules of the general library: the CFOP of an operation, the tax code
// that governs its ICMS, the part's tax code, the taxes of an adjustment
// invoice's item and the part's replacement cost. Every rule reads the
// dealership's own reference tables on the session's connection; the rules
// are described with examples in docs/tax-rules.md.
#include <cctype>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "rzgeral01/rzgeral01.h"

namespace rzgeral01 {

using dms::db::Connection;
using dms::db::Row;

namespace {

// What a rule needs from its session. The connection is a borrowed pointer, while the application
// object is shared and may be empty, in which case Empresa and Revenda answer 0.
struct Sessao {
    std::shared_ptr<dms::TAplicacao> aplicacao;
    Connection* conexao = nullptr;
    int Empresa() const { return aplicacao ? aplicacao->Empresa() : 0; }
    int Revenda() const { return aplicacao ? aplicacao->Revenda() : 0; }
};

// Each DLL_ function calls this before anything else. A session without a context raises here, so
// the rules go on to dereference the connection without testing it.
Sessao DaSessao(int sessao) {
    Sessao s;
    if (!ContextoAtual(sessao, s.aplicacao, s.conexao))
        throw std::runtime_error("RZGeral01: a sessão não tem conexão.");
    return s;
}

// Trimming lets a blank-padded column compare equal to a plain "S", "1" or state code.
std::string Texto(const Row& r, const char* coluna) { return kdt::Trim(r[coluna].AsString()); }

// Money to the cent: -2 is the power of ten of the last digit kept, as -4 is for the unit costs
// further down.
double R(double v) { return kdt::RoundToKDT(v, -2); }

// The NCM as a number (points and blanks ignored); nullopt when it has no digit.
std::optional<std::int64_t> NcmNumero(const std::string& ncm) {
    // Keeps digits only, so "8708.29.99" becomes 87082999. The cast to unsigned char matters
    // because isdigit is undefined for negative char values, which accented letters can give.
    std::string d;
    for (char c : ncm)
        if (std::isdigit(static_cast<unsigned char>(c))) d += c;
    // A number of 18 digits fits in 64 bits whatever its digits are, so stoll below can't
    // overflow. Longer text counts as no NCM at all.
    if (d.empty() || d.size() > 18) return std::nullopt;
    return std::stoll(d);
}

// What the rules need of a customer.
struct Cliente {
    bool existe = false;
    std::string ufEntrega;
    int categoria = 0;
    bool consumidorFinal = false;
};

// An unknown customer isn't an error: the defaults come back (no state, category 0, not a final
// consumer) and the callers fall back on the branch or on their own arguments. The left join keeps
// a customer whose category has no row, and one without a category is matched against category 0.
Cliente LeCliente(Connection& c, std::int64_t cliente) {
    Cliente r;
    auto row = c.Query(
        "select C.UF_ENTREGA, C.CATEGORIA, CAT.CONSUMIDOR_FINAL from FAT_CLIENTE C "
        "left join FAT_CATEGORIA_CLIENTE CAT on CAT.CATEGORIA = coalesce(C.CATEGORIA, 0) where C.CLIENTE = :Cliente",
        {{"Cliente", static_cast<std::int64_t>(cliente)}}).FirstRow();
    if (!row) return r;
    r.existe = true;
    r.ufEntrega = Texto(*row, "UF_ENTREGA");
    r.categoria = (*row)["CATEGORIA"].IsNull() ? 0 : (*row)["CATEGORIA"].AsInteger();
    r.consumidorFinal = kdt::UpperCase(Texto(*row, "CONSUMIDOR_FINAL")) == "S";
    return r;
}

// Empty when the branch has no row. It is upper-cased because the callers compare it with other
// upper-cased states.
std::string UFDaRevenda(Connection& c, int empresa, int revenda) {
    auto row = c.Query("select UF from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                                {{"Empresa", empresa}, {"Revenda", revenda}}).FirstRow();
    return row ? kdt::UpperCase(Texto(*row, "UF")) : std::string();
}

// Tells whether the branch has this CFOP registered. DLL_RetornaCFO uses it as the last filter on
// its candidates.
bool OperacaoDaRevenda(Connection& c, int empresa, int revenda, int cfop) {
    return c.Query("select CODFISCAL_OPERACAO from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and "
                            "REVENDA = :Revenda and CODFISCAL_OPERACAO = :Cfop",
                            {{"Empresa", empresa}, {"Revenda", revenda}, {"Cfop", cfop}}).FirstRow()
        .has_value();
}

// The NCM reference row of an operation (the customer's category first,
// then the rows of every category, 0).
std::optional<Row> RefNcm(Connection& c, int empresa, int revenda, std::int64_t ncm, const std::string& tipoTransacao,
                          const std::string& uf, int categoria, int codTributacaoOri) {
    // Several ranges may hold the same NCM, so the order decides. Within a category the range that
    // starts highest wins: for 87082999, a range from 87080000 beats one from 87000000. Only the
    // first row counts, and a null column in it isn't filled in from the next row.
    return 
        c.Query("select COD_TRIBUTACAO_DEST, CODFISCAL_OPERACAO, COD_BENEF_FISCAL_RBC from FAT_REF_NCM_COD_TRIB "
                "where EMPRESA = :Empresa and REVENDA = :Revenda and :Ncm between NCM_INICIAL and NCM_FINAL "
                "and TIPO_TRANSACAO = :TipoTransacao and UF = :UF and CATEGORIA in (:Categoria, 0) "
                "and COD_TRIBUTACAO_ORI = :Tributacao order by CATEGORIA desc, NCM_INICIAL desc",
                {{"Empresa", empresa},
                 {"Revenda", revenda},
                 {"Ncm", ncm},
                 {"TipoTransacao", tipoTransacao},
                 {"UF", uf},
                 {"Categoria", categoria},
                 {"Tributacao", codTributacaoOri}}).FirstRow();
}

// The tax-code reference row of an operation (category as above).
std::optional<Row> RefCodigoFiscal(Connection& c, int empresa, int revenda, int categoria, int codTributacao,
                                   const std::string& tipoTransacao, const std::string& uf) {
    // Same precedence without the NCM: for a customer of category 3, a row of category 3 beats the
    // row of category 0. The callers try this table after RefNcm, as the more general rule.
    return 
        c.Query("select CODFISCAL_OPERACAO, COD_TRIBUTACAO_DEST, COD_BENEF_FISCAL_RBC from FAT_REF_CODIGO_FISCAL "
                "where EMPRESA = :Empresa and REVENDA = :Revenda and CATEGORIA in (:Categoria, 0) "
                "and CODIGO_TRIBUTACAO = :Tributacao and TIPO_TRANSACAO = :TipoTransacao and UF = :UF "
                "order by CATEGORIA desc",
                {{"Empresa", empresa},
                 {"Revenda", revenda},
                 {"Categoria", categoria},
                 {"Tributacao", codTributacao},
                 {"TipoTransacao", tipoTransacao},
                 {"UF", uf}}).FirstRow();
}

}  // namespace

// Settles the destination state, collects candidate CFOPs from the most specific source to the
// most general, and answers the first one the branch has registered. The answer is -1 when none
// qualifies, so callers must test for it.
int DLL_RetornaCFO(int empresa, int revenda, const std::string& uf, const std::string& tipoTransacao, std::int64_t cliente,
                   int tributacao, const std::string& tipoItem, const std::string& ufForaMunicipio,
                   const std::string& ncm, int indicadorPresenca, double /*endClienteEmissaoNF*/, int sessao) {
    Sessao s = DaSessao(sessao);
    Connection& c = *s.conexao;
    const std::string ufRevenda = UFDaRevenda(c, empresa, revenda);
    const Cliente cli = LeCliente(c, cliente);

    // Where the goods go: outside the municipality when told, else the
    // customer's delivery state, else the state the caller gives.
    std::string destino = kdt::UpperCase(kdt::Trim(ufForaMunicipio));
    // The destination has to be final before any lookup, since it is a key of both reference
    // tables and also picks the default column below. The counter rule comes last and so overrides
    // even a state given in ufForaMunicipio.
    if (destino.empty()) destino = kdt::UpperCase(cli.ufEntrega);
    if (destino.empty()) destino = kdt::UpperCase(kdt::Trim(uf));
    // A final consumer served in person takes the goods at the counter.
    if (indicadorPresenca == 1 && cli.consumidorFinal && !ufRevenda.empty()) destino = ufRevenda;

    // The order of insertion is the order of preference: NCM table, tax-code table, then the
    // defaults of the transaction type.
    std::vector<int> candidatos;
    auto ncmNumero = NcmNumero(ncm);
    // Items of type "S" and items without a usable NCM skip the NCM table and start from the tax
    // code.
    if (ncmNumero && kdt::UpperCase(kdt::Trim(tipoItem)) != "S") {
        // A row whose CFOP is null adds no candidate, and the search simply goes on to the next
        // source.
        if (auto r = RefNcm(c, empresa, revenda, *ncmNumero, tipoTransacao, destino, cli.categoria, tributacao);
            r && !(*r)["CODFISCAL_OPERACAO"].IsNull())
            candidatos.push_back((*r)["CODFISCAL_OPERACAO"].AsInteger());
    }
    if (auto r = RefCodigoFiscal(c, empresa, revenda, cli.categoria, tributacao, tipoTransacao, destino);
        r && !(*r)["CODFISCAL_OPERACAO"].IsNull())
        candidatos.push_back((*r)["CODFISCAL_OPERACAO"].AsInteger());
    // These defaults are kept per company, not per branch, which is one reason the branch's own
    // register is checked afterwards.
    if (auto t =
            c.Query("select CFOP_ESTADUAL, CFOP_INTERESTADUAL, CFOP_EXTERIOR, CFOP_CONS_FINAL_INTER "
                             "from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and TIPO_TRANSACAO = :TipoTransacao",
                             {{"Empresa", empresa}, {"TipoTransacao", tipoTransacao}}).FirstRow()) {
        // With a branch in SP, destination SP (or none) takes CFOP_ESTADUAL and MG takes
        // CFOP_INTERESTADUAL, or CFOP_CONS_FINAL_INTER for a final consumer when that column is
        // filled. "EX" is tested first because it would otherwise pass for another state.
        const char* coluna = "CFOP_INTERESTADUAL";
        if (destino == "EX")
            coluna = "CFOP_EXTERIOR";
        else if (destino.empty() || destino == ufRevenda)
            coluna = "CFOP_ESTADUAL";
        else if (cli.consumidorFinal && !(*t)["CFOP_CONS_FINAL_INTER"].IsNull())
            coluna = "CFOP_CONS_FINAL_INTER";
        if (!(*t)[coluna].IsNull()) candidatos.push_back((*t)[coluna].AsInteger());
    }
    // A candidate the branch hasn't registered gives way to the next one instead of ending the
    // search.
    for (int cfop : candidatos)
        if (OperacaoDaRevenda(c, empresa, revenda, cfop)) return cfop;
    return -1;
}

// Replaces the given tax code by the one the reference tables name for this operation, trying the
// NCM table first and the tax-code table second. When neither has an answer the given code comes
// back unchanged, with an empty benefit code.
int DLL_RetornaCodTributacao(int empresa, int revenda, const std::string& tipoTransacao, int codTributacao,
                             std::string& codigoBeneficioFiscal, std::int64_t codCliente, const std::string& ncm,
                             int indicadorPresenca, int sessao) {
    Sessao s = DaSessao(sessao);
    Connection& c = *s.conexao;
    codigoBeneficioFiscal.clear();
    const Cliente cli = LeCliente(c, codCliente);
    // In person (0, 1) the operation happens in the branch's state.
    std::string uf = (indicadorPresenca == 0 || indicadorPresenca == 1) ? std::string() : kdt::UpperCase(cli.ufEntrega);
    // Reached with an empty state both for operations in person and for a customer with no
    // delivery state, so the two cases share the branch's state.
    if (uf.empty()) uf = UFDaRevenda(c, empresa, revenda);

    // Accepts a row only if it names a destination code, and copies the benefit code only then.
    // The benefit therefore comes from the same row as the tax code answered, not from a row that
    // was passed over.
    auto decide = [&](const std::optional<Row>& r) {
        if (!r || (*r)["COD_TRIBUTACAO_DEST"].IsNull()) return false;
        codigoBeneficioFiscal = Texto(*r, "COD_BENEF_FISCAL_RBC");
        return true;
    };
    if (auto n = NcmNumero(ncm)) {
        auto r = RefNcm(c, empresa, revenda, *n, tipoTransacao, uf, cli.categoria, codTributacao);
        if (decide(r)) return (*r)["COD_TRIBUTACAO_DEST"].AsInteger();
    }
    // Looks up the code the caller gave, not a result of the NCM step. Given code 10, a row
    // leading to 60 answers 60; with no such row the answer is 10.
    auto r = RefCodigoFiscal(c, empresa, revenda, cli.categoria, codTributacao, tipoTransacao, uf);
    if (decide(r)) return (*r)["COD_TRIBUTACAO_DEST"].AsInteger();
    return codTributacao;
}

// Answers the part's tax code for entry or exit in the session's company, or 0 when the item is
// invalid, unknown or has no code. basePis and baseCofins are written only when the part has its
// own values, so the caller must set them beforehand.
int DLL_PegaCodTributacaoPeca(const std::string& itemEstoque, const std::string& entradaSaida, double& basePis,
                              double& baseCofins, int sessao) {
    Sessao s = DaSessao(sessao);
    const std::string item = kdt::Trim(itemEstoque);
    // Digits only, and at most nine of them: 999999999 still fits an int, so stoi below can't
    // throw.
    if (item.empty() || item.size() > 9 || item.find_first_not_of("0123456789") != std::string::npos) return 0;
    auto row = 
        s.conexao->Query("select CODIGO_TRIBUTACAO_E, CODIGO_TRIBUTACAO_S, BASE_PIS, BASE_COFINS from PEC_ITEM_ESTOQUE "
                         "where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item",
                         {{"Empresa", s.Empresa()}, {"Item", std::stoi(item)}}).FirstRow();
    if (!row) return 0;
    if (!(*row)["BASE_PIS"].IsNull()) basePis = (*row)["BASE_PIS"].AsFloat();
    if (!(*row)["BASE_COFINS"].IsNull()) baseCofins = (*row)["BASE_COFINS"].AsFloat();
    // Only "E" selects the entry code; any other value, even an empty one, selects the exit code.
    const char* coluna = kdt::UpperCase(kdt::Trim(entradaSaida)) == "E" ? "CODIGO_TRIBUTACAO_E" : "CODIGO_TRIBUTACAO_S";
    return (*row)[coluna].IsNull() ? 0 : (*row)[coluna].AsInteger();
}

// Works in a fixed order, because later steps use earlier results: own ICMS, then substitution,
// which deducts it, then the move to the other-ICMS fields, which zeroes it. PIS and COFINS depend
// only on the item's value and the arguments.
void DLL_CalculaImpostoNFAjuste(int codTributacao, int codFiscalOperacao, double margemLucro, double valorItem,
                                bool estPecasSt, const std::string& entradaSaida, const std::string& calculaPisCofins,
                                double pctPis, double pctCofins, double percentPis, double percentCofins,
                                double& baseICMS, double& aliqICMS, double& valorICMS, double& isento, double& outros,
                                double& baseICMSRet, double& valorICMSRet, double& baseICMSOutros,
                                double& aliqICMSOutros, double& valorICMSOutros, double& basePis, double& valorPis,
                                double& baseCofins, double& valorCofins, int sessao) {
    Sessao s = DaSessao(sessao);
    Connection& c = *s.conexao;
    // Every output is cleared before the early return, so a zero or negative value yields all
    // zeros rather than what the caller's variables held.
    baseICMS = aliqICMS = valorICMS = isento = outros = baseICMSRet = valorICMSRet = 0;
    baseICMSOutros = aliqICMSOutros = valorICMSOutros = basePis = valorPis = baseCofins = valorCofins = 0;
    const double v = valorItem;
    if (v <= 0) return;

    auto trib =
        c.Query("select SUBSTITUICAO, BASE_ICM, OPERACAO_FISCAL, BCRED_ISEN_OUT from "
                         "GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and CODIGO_TRIBUTACAO = :Tributacao",
                         {{"Empresa", s.Empresa()}, {"Tributacao", codTributacao}}).FirstRow();
    // With an unknown tax code the whole value is exempt, and the substitution and state steps are
    // skipped. PIS and COFINS are still calculated.
    if (!trib) {
        isento = v;
    } else {
        const std::string operacao = Texto(*trib, "OPERACAO_FISCAL");
        if (operacao == "1") {
            // BASE_ICM is the taxed percentage of the value. For 200.00 with 60 and a rate of 18,
            // the base is 120.00, the ICMS 21.60 and the remaining 80.00 goes to isento or outros.
            const double b = (*trib)["BASE_ICM"].AsFloat();
            auto aliq =
                c.Query("select ALIQUOTA_ICMS from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa "
                                 "and REVENDA = :Revenda and CODFISCAL_OPERACAO = :Cfop",
                                 {{"Empresa", s.Empresa()}, {"Revenda", s.Revenda()}, {"Cfop", codFiscalOperacao}}).FirstRow();
            baseICMS = R(v * b / 100);
            // The rate belongs to the CFOP in the session's branch. Without that row the tax is 0,
            // but the base is still reported.
            aliqICMS = aliq ? (*aliq)["ALIQUOTA_ICMS"].AsFloat() : 0;
            valorICMS = R(baseICMS * aliqICMS / 100);
            const double fora = R(v - baseICMS);
            // The conditional picks which output variable receives the remainder; the other one
            // stays 0.
            if (fora > 0) (kdt::UpperCase(Texto(*trib, "BCRED_ISEN_OUT")) == "O" ? outros : isento) = fora;
        } else if (operacao == "3") {
            outros = v;
        } else {
            isento = v;
        }
        // Tax substitution on sales of a stock under substitution: the base
        // is the value plus the margin, at the branch's internal rate, less
        // the own ICMS.
        const std::string uf = s.aplicacao ? kdt::UpperCase(kdt::Trim(s.aplicacao->UFRevenda())) : std::string();
        if (Texto(*trib, "SUBSTITUICAO") == "S" && estPecasSt && kdt::UpperCase(kdt::Trim(entradaSaida)) != "E" &&
            margemLucro > 0) {
            auto estado = c.Query("select PCT_ICMS_ESTADUAL from GER_ESTADO where UF = :UF", {{"UF", uf}}).FirstRow();
            const double interna = estado ? (*estado)["PCT_ICMS_ESTADUAL"].AsFloat() : 0;
            // Value 200.00, margin 40, internal rate 18 and own ICMS 36.00 give a base of 280.00
            // and 50.40 - 36.00 = 14.40 of retained tax.
            baseICMSRet = R(v * (1 + margemLucro / 100));
            valorICMSRet = R(baseICMSRet * interna / 100) - valorICMS;
            // The own ICMS can exceed the tax on the enlarged base, for instance when the state
            // has no row and the rate is 0. The retained tax then stops at 0 while its base is
            // kept.
            if (valorICMSRet < 0) valorICMSRet = 0;
            // Subtracting two rounded doubles can leave a tiny binary residue, which this second
            // rounding removes.
            valorICMSRet = R(valorICMSRet);
        }
        // Where the branch's state asks for it, the own ICMS of an
        // adjustment invoice is declared in the other-ICMS fields.
        if (uf == "SP" || uf == "BA") {
            // A column name can't be a query parameter, so each state has its own fixed statement,
            // and the alias lets both be read the same way.
            auto p = c.Query(uf == "SP" ? "select FAT_AJUSTE_SP as AJUSTE from FOR_PARAMETRO where EMPRESA = "
                                                   ":Empresa and REVENDA = :Revenda"
                                                 : "select FAT_AJUSTE_BA as AJUSTE from FOR_PARAMETRO where EMPRESA = "
                                                   ":Empresa and REVENDA = :Revenda",
                                      {{"Empresa", s.Empresa()}, {"Revenda", s.Revenda()}}).FirstRow();
            if (p && kdt::UpperCase(Texto(*p, "AJUSTE")) == "S") {
                // Copy first, then clear: the amounts change fields, while isento, outros and the
                // retained tax stay as they are.
                baseICMSOutros = baseICMS;
                aliqICMSOutros = aliqICMS;
                valorICMSOutros = valorICMS;
                baseICMS = aliqICMS = valorICMS = 0;
            }
        }
    }
    if (kdt::UpperCase(kdt::Trim(calculaPisCofins)) == "S") {
        // percentPis is the share of the value that is taxed and pctPis the rate; a share of 0 or
        // less means the full value. For 200.00 at 1.65, no share gives 3.30, and a share of 50
        // gives a base of 100.00 and 1.65. COFINS works the same way.
        basePis = R(v * (percentPis > 0 ? percentPis : 100) / 100);
        valorPis = R(basePis * pctPis / 100);
        baseCofins = R(v * (percentCofins > 0 ? percentCofins : 100) / 100);
        valorCofins = R(baseCofins * pctCofins / 100);
    }
}

// The branch's parameter chooses the method: "M", "P", or the item's PRECO_CUSTO for anything
// else, including a branch without parameters. An item with no row in the branch costs 0.
double DLL_CalculaCustoReposicao(int empresa, int revenda, int codigoInterno, int sessao) {
    Sessao s = DaSessao(sessao);
    Connection& c = *s.conexao;
    auto item =
        c.Query("select QUANTIDADE, PRECO_PUBLICO, PRECO_CUSTO, VAL_ESTOQUE from PEC_ITEM_REVENDA "
                         "where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                         {{"Empresa", empresa}, {"Revenda", revenda}, {"Item", codigoInterno}}).FirstRow();
    if (!item) return 0;
    auto p =
        c.Query("select OPC_CALC_REPOS, PCT_DESC_REPOS from FOR_PARAMETRO where EMPRESA = :Empresa and "
                         "REVENDA = :Revenda",
                         {{"Empresa", empresa}, {"Revenda", revenda}}).FirstRow();
    const std::string opcao = p ? kdt::UpperCase(Texto(*p, "OPC_CALC_REPOS")) : std::string();
    const double custo = (*item)["PRECO_CUSTO"].AsFloat();
    if (opcao == "M") {
        // Average cost of the stock on hand; the last cost when there is none.
        const double qtd = (*item)["QUANTIDADE"].AsFloat();
        // 8 units worth 100.00 cost 12.5 each. The quantity test also guards the division against
        // zero.
        if (qtd > 0 && !(*item)["VAL_ESTOQUE"].IsNull())
            return kdt::RoundToKDT((*item)["VAL_ESTOQUE"].AsFloat() / qtd, -4);
        return custo;
    }
    if (opcao == "P") {
        // The public price less the maker's replacement discount.
        const double desconto = p && !(*p)["PCT_DESC_REPOS"].IsNull() ? (*p)["PCT_DESC_REPOS"].AsFloat() : 0;
        // A price of 200.00 with a discount of 15 gives 170.00; with no discount registered the
        // price is used in full.
        return kdt::RoundToKDT((*item)["PRECO_PUBLICO"].AsFloat() * (1 - desconto / 100), -4);
    }
    return custo;
}

}  // namespace rzgeral01
