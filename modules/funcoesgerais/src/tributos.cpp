// The look-ups of the tax engine that are no ICMS arithmetic: CST codes of IPI
// and PIS/COFINS, the PIS/COFINS CST of an incoming item, PIS/COFINS by NCM,
// the IPI framing, the ICMS-ST margin, the income-tax withholding rate, the
// presence indicator, the CFOP's total indicator, item prices, the purchase
// cost of a used vehicle and the origin code of an invoice. None writes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/funcoes_gerais_server.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Reads a column as text without surrounding blanks, so padded column values compare equal to
// plain codes.
std::string Texto(const db::Row& r, const char* coluna) { return kdt::Trim(r[coluna].AsString()); }
// True just for "S" in either case. An empty column or other text counts as no, so a flag has to
// be set explicitly to take effect.
bool Sim(const db::Row& r, const char* coluna) { return kdt::UpperCase(Texto(r, coluna)) == "S"; }

// A code given as text (company, branch, CFOP, invoice number); nullopt when
// it is not a whole number, which matches no row.
std::optional<std::int64_t> Numero(const std::string& texto) {
    // Accepts an optional leading minus and then digits alone: " 5102 " gives 5102, "-3" gives -3,
    // while "5.102", "+5" and "" give nullopt.
    const std::string t = kdt::Trim(texto);
    // At most 18 characters, sign included, so the value fits in 64 bits and stoll below cannot
    // throw for overflow.
    if (t.empty() || t.size() > 18) return std::nullopt;
    std::size_t i = t[0] == '-' ? 1 : 0;
    // A lone "-" has no digits; without this test the loop would pass it and stoll would throw.
    if (i == t.size()) return std::nullopt;
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
    return std::stoll(t);
}

// A fiscal position or NCM as a number: its digits (points ignored); 0 when
// it has none.
std::int64_t Posicao(const std::string& texto) {
    // Unlike Numero, which rejects foreign characters, this drops them: "8703.23.10" becomes
    // 87032310. A minus sign is dropped too, so the result is not negative.
    std::string d;
    for (char c : texto)
        if (c >= '0' && c <= '9') d += c;
    // More than 18 digits also gives 0, which keeps stoll inside its range. Callers then query
    // with 0 rather than stop.
    if (d.empty() || d.size() > 18) return 0;
    return std::stoll(d);
}

// Reduces a kind to its upper-case first letter, so " servico" and "S" are treated alike; blank
// text gives an empty string, which callers handle as "no letter".
std::string PrimeiraLetra(const std::string& s) {
    const std::string t = kdt::UpperCase(kdt::Trim(s));
    return t.empty() ? std::string() : t.substr(0, 1);
}

// Restores a leading zero: "1" becomes "01", while "50" stays. Empty text stays empty and does not
// turn into "0", so a caller can still tell that there is no code.
std::string DoisDigitos(std::string cst) {
    cst = kdt::Trim(cst);
    return cst.size() == 1 ? "0" + cst : cst;
}

// The first row (by fiscal position) of a CST table (FAT_CST_IPI,
// FAT_CST_PIS_COFINS: its with/without columns end in the tax's suffix) for
// the operation, the person's kind and the fiscal position; a kind "O"
// without a row of its own takes the row of "F". Nothing when company, branch
// or CFOP is not a whole number.
std::optional<db::Row> LeCst(db::Connection& c, const char* colunas, const char* tabela, const char* imposto,
                             const std::string& pEmpresa, const std::string& pRevenda, const std::string& tipoTransacao,
                             const std::string& pCfop, const std::string& pessoa, const std::string& comSemValor,
                             const std::string& posicaoFiscal, const std::string& comSemBase) {
    // Company, branch and CFOP arrive as text and are bound as numbers. They are converted before
    // the query is built, so a bad one costs no database call.
    const auto empresa = Numero(pEmpresa), revenda = Numero(pRevenda), cfop = Numero(pCfop);
    if (!empresa || !revenda || !cfop) return std::nullopt;
    // Columns, table and tax suffix are joined in as text because a bind parameter cannot stand
    // for an identifier. The callers here pass literals; keep it so, and bind whatever comes from
    // a request. The range test is inclusive at both ends: position 87032310 falls in a row from
    // 87030000 to 87039999, and if ranges overlap, the one with the lowest start wins.
    const std::string sql = std::string("select ") + colunas + " from " + tabela +
                            " where EMPRESA = :Empresa and REVENDA = :Revenda "
                            "and TIPO_TRANSACAO = :TipoTransacao and CODFISCAL_OPERACAO = :CFOP "
                            "and PESSOA_FISICA_JURIDICA = :Pessoa and COM_SEM_VALOR_" +
                            imposto + " = :ComSemValor and COM_SEM_BASE_" + imposto +
                            " = :ComSemBase "
                            "and POSICAO_FISCAL1 <= :Posicao and POSICAO_FISCAL2 >= :Posicao2 "
                            "order by POSICAO_FISCAL1";
    // Runs the same query for a given kind of person, so the second try differs from the first in
    // that one value. The position is bound twice because the statement uses two parameter names
    // for it.
    auto le = [&](const std::string& tipoPessoa) {
        return c
            .Query(sql, {{"Empresa", *empresa},
                         {"Revenda", *revenda},
                         {"TipoTransacao", tipoTransacao},
                         {"CFOP", *cfop},
                         {"Pessoa", tipoPessoa},
                         {"ComSemValor", comSemValor},
                         {"ComSemBase", comSemBase},
                         {"Posicao", Posicao(posicaoFiscal)},
                         {"Posicao2", Posicao(posicaoFiscal)}})
            .FirstRow();
    };
    auto row = le(pessoa);
    // The second query runs only if "O" found nothing, so a row stored for "O" takes precedence
    // over that of "F". The comparison is exact: a lower-case "o" gets no second try.
    if (!row && pessoa == "O") row = le("F");
    return row;
}

}  // namespace

// Pairs each method name with its member function. The static table is built once, on the first
// call, and the returned reference stays valid afterwards. The names are plain strings that the
// compiler does not check against the members, so a renamed or added method needs its row here
// changed by hand.
const transport::MethodTable& TdmFuncoesGeraisServer::MetodosTributos() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    static const transport::MethodTable table{
        Method("RetornaCSTIPI", &M::RetornaCSTIPI),
        Method("RetornaCSTPisCofins", &M::RetornaCSTPisCofins),
        Method("RetornaCSTPisCofinsPorRegra", &M::RetornaCSTPisCofinsPorRegra),
        Method("RetornaBasePisCofinsRefNCM", &M::RetornaBasePisCofinsRefNCM),
        Method("EnquadramentoIPI", &M::EnquadramentoIPI),
        Method("BuscaPercMargemLucro", &M::BuscaPercMargemLucro),
        Method("BuscaAliquotaIR", &M::BuscaAliquotaIR),
        Method("RetornaIndicadorPresencaConsumidorFinal", &M::RetornaIndicadorPresencaConsumidorFinal),
        Method("RetornaIndTotCFOP", &M::RetornaIndTotCFOP),
        Method("RetornaPrecoPublico", &M::RetornaPrecoPublico),
        Method("VerificaSeNotaCumpas", &M::VerificaSeNotaCumpas),
        Method("BuscaValorCompraVeicUsado", &M::BuscaValorCompraVeicUsado),
        Method("BuscaOrigem", &M::BuscaOrigem),
    };
    return table;
}

// ---------------------------------------------------------------------------
std::string TdmFuncoesGeraisServer::RetornaCSTIPI(const std::string& PEmpresa, const std::string& PRevenda,
                                                  const std::string& PTipoTransacao, const std::string& PCFOP,
                                                  const std::string& PPessoaFisicaJurica,
                                                  const std::string& PComSemValorIPI, const std::string& PPosicaoFiscal,
                                                  const std::string& PComSemBaseIPI) {
    // The literal "IPI" completes the column names COM_SEM_VALOR_IPI and COM_SEM_BASE_IPI in
    // LeCst; the column list, table and suffix have to match one another.
    const auto row = LeCst(Db(), "CST_IPI", "FAT_CST_IPI", "IPI", PEmpresa, PRevenda, PTipoTransacao, PCFOP,
                           PPessoaFisicaJurica, PComSemValorIPI, PPosicaoFiscal, PComSemBaseIPI);
    // An empty result means that no row matched, that a key was not a whole number, or that the
    // row itself holds no code.
    return row ? DoisDigitos((*row)["CST_IPI"].AsString()) : std::string();
}

std::string TdmFuncoesGeraisServer::RetornaCSTPisCofins(
    const std::string& PEmpresa, const std::string& PRevenda, const std::string& PTipoTransacao,
    const std::string& PCFOP, const std::string& PPessoaFisicaJurica, const std::string& PComSemValorPisCofins,
    const std::string& PPosicaoFiscal, std::string& sPfNatOperacaoCred, const std::string& PComSemBasePisCofins,
    std::string& sPfNAT_REC) {
    // Both outputs are emptied before the look-up, so on the path without a row the caller does
    // not go on with values from an earlier item.
    sPfNatOperacaoCred.clear();
    sPfNAT_REC.clear();
    // One row supplies all three results, so the CST and the two codes handed back by reference
    // belong to the same rule.
    const auto row =
        LeCst(Db(), "CST_PIS_COFINS, NAT_REC, NAT_BC_CRED", "FAT_CST_PIS_COFINS", "PIS_COFINS", PEmpresa, PRevenda,
              PTipoTransacao, PCFOP, PPessoaFisicaJurica, PComSemValorPisCofins, PPosicaoFiscal, PComSemBasePisCofins);
    if (!row) return {};
    sPfNatOperacaoCred = Texto(*row, "NAT_BC_CRED");
    sPfNAT_REC = Texto(*row, "NAT_REC");
    return DoisDigitos((*row)["CST_PIS_COFINS"].AsString());
}

// ---------------------------------------------------------------------------
std::string TdmFuncoesGeraisServer::RetornaCSTPisCofinsPorRegra(double PBasePisCofins, const std::string& PCFOP,
                                                                const std::string& PSubTipo,
                                                                const std::string& PPessoaFisJur) {
    // CFOPs that get "60" when the person is not "J". Each of them is in kL2 as well, which is why
    // the order of the tests below matters.
    static constexpr std::array kL1{1351, 1353, 1360, 1932, 2351, 2353, 2932};
    // CFOPs that lead to "50" for a person "J", and to "50" or "98" for others. Some codes occur
    // twice, which does not change a membership test; the array takes its length from the list, so
    // codes can be added freely.
    static constexpr std::array kL2{
        1101, 1102, 1111, 1113, 1116, 1117, 1118, 1120, 1121, 1122, 1124, 1125, 1126, 1128, 1201, 1202, 1203, 1204,
        1251, 1252, 1253, 1254, 1255, 1256, 1257, 1351, 1352, 1353, 1354, 1355, 1356, 1401, 1403, 1407, 1410, 1411,
        1556, 1651, 1652, 1653, 1660, 1661, 1662, 1922, 1932, 1933, 2101, 2102, 2111, 2113, 2116, 2117, 2118, 2120,
        2121, 2122, 2124, 2125, 2126, 2128, 2201, 2202, 2251, 2252, 2253, 2254, 2255, 2256, 2257, 2351, 2352, 2353,
        2354, 2355, 2356, 2401, 2403, 2407, 2410, 2411, 2556, 2651, 2652, 2653, 2660, 2661, 2662, 2922, 2932, 2933,
        3101, 3102, 3126, 3128, 3251, 3351, 3352, 3353, 3356, 3556, 3651, 3652, 3653, 1303, 1360, 1932, 2353, 2932};
    const std::optional<std::int64_t> cfop = Numero(PCFOP);
    // A CFOP that is not a whole number belongs to neither list. With a base above 0 it gives "70"
    // for "J" and "73" for others.
    auto em = [&](const auto& lista) { return cfop && std::find(lista.begin(), lista.end(), *cfop) != lista.end(); };
    const bool juridica = PPessoaFisJur == "J";
    // Has to come before the last test: 1353 is in both lists, and for a person "F" with base 100
    // it must give "60" here rather than "50" or "98" further down.
    if (PBasePisCofins > 0 && !juridica && em(kL1)) return em(kL2) ? "60" : "70";
    // A person "J" with a base is settled here whatever the subtype: 1102 gives "50" and 5102,
    // which is in neither list, gives "70".
    if (PBasePisCofins > 0 && juridica) return em(kL2) ? "50" : "70";
    // Reached by persons other than "J" whose CFOP is not in kL1. For 1102 with base 100, subtype
    // "D" gives "50" and another subtype gives "98".
    if (PBasePisCofins > 0 && !juridica && em(kL2)) return PSubTipo == "D" ? "50" : "98";
    // Covers a base of 0 or less for whatever person or CFOP, and persons other than "J" whose
    // CFOP is in neither list.
    return "73";
}

// ---------------------------------------------------------------------------
void TdmFuncoesGeraisServer::RetornaBasePisCofinsRefNCM(
    int Empresa, int Revenda, const std::string& UF, const std::string& TipoTransacao, std::int64_t Cliente, int Tributacao,
    const std::string& /*TipoItem*/, const std::string& UFForaMunicipio, const std::string& NCM, int PIndicadorPresenca,
    double& PBasePISRefNCM, double& PBaseCOFINSRefNCM, double& PPctPisRefNCM, double& PPctCofinsRefNCM) {
    // The branch flag decides further down whether the state may be set back to UF; a missing
    // branch row counts as flag off.
    auto revenda = Db().Query(
                           "select USAR_PER_ACRESCIMO_PARTILHA from GER_REVENDA "
                           "where EMPRESA = :Empresa and REVENDA = :Revenda",
                           {{"Empresa", Empresa}, {"Revenda", Revenda}})
                       .FirstRow();
    const bool partilha = revenda && Sim(*revenda, "USAR_PER_ACRESCIMO_PARTILHA");
    auto transacao = Db().Query(
                             "select TIPO from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa "
                             "and TIPO_TRANSACAO = :TipoTransacao",
                             {{"Empresa", Empresa}, {"TipoTransacao", TipoTransacao}})
                         .FirstRow();
    std::string tipo = transacao ? PrimeiraLetra((*transacao)["TIPO"].AsString()) : std::string();
    // A missing transaction or blank kind becomes "S". The kind is only compared with "E" below,
    // so this means "treat as not E".
    if (tipo.empty()) tipo = "S";

    auto cliente = Db().Query(
                           "select ENDERECO_MALA, UF_ENTREGA, UF_COBRANCA, CATEGORIA from FAT_CLIENTE "
                           "where CLIENTE = :Cliente",
                           {{"Cliente", static_cast<std::int64_t>(Cliente)}})
                       .FirstRow();
    // The state is settled in steps, each overriding the one before: the customer's address, then
    // UF if that is blank, then UFForaMunicipio if given, and last the branch rule that may put UF
    // back.
    std::string estado;
    int categoria = 0;
    if (cliente) {
        // ENDERECO_MALA equal to 1 picks the state of UF_ENTREGA, other values that of
        // UF_COBRANCA. BuscaAliquotaIR chooses in the same way, whereas BuscaPercMargemLucro reads
        // UF_ENTREGA alone.
        estado = (*cliente)["ENDERECO_MALA"].AsInteger() == 1 ? Texto(*cliente, "UF_ENTREGA")
                                                              : Texto(*cliente, "UF_COBRANCA");
        categoria = (*cliente)["CATEGORIA"].AsInteger();
    }
    if (estado.empty()) estado = kdt::Trim(UF);
    if (!kdt::Trim(UFForaMunicipio).empty()) estado = kdt::Trim(UFForaMunicipio);
    // With the branch flag on and presence 0 or 1, a differing state is replaced by UF, except for
    // presence 0 with kind "E". Example with UF "SP" and customer state "RJ": presence 1 gives
    // "SP", presence 2 keeps "RJ", and presence 0 gives "SP" for kind "S" but keeps "RJ" for kind
    // "E". This runs after UFForaMunicipio and so overrides it too.
    if (!(PIndicadorPresenca == 0 && tipo == "E") && estado != kdt::Trim(UF) &&
        (PIndicadorPresenca == 0 || PIndicadorPresenca == 1) && partilha)
        estado = kdt::Trim(UF);

    // Only the two bases are reset. The two rates keep what the caller passed in unless a row
    // supplies them, so the caller must set them before the call. The reset stands before the
    // early returns, so a base of 0 also reports "nothing found".
    PBasePISRefNCM = 0;
    PBaseCOFINSRefNCM = 0;
    const std::int64_t ncm = Posicao(NCM);
    // Without a customer there is no category to search by, so the method stops even if UF alone
    // would have given a state.
    if (!cliente || estado.empty() || kdt::Trim(NCM).empty()) return;
    // NCM_INICIAL and NCM_FINAL form an inclusive range; the NCM is bound under two names because
    // the statement mentions it twice.
    auto ref = Db().Query(
                       "select PCT_BASE_PIS, PCT_BASE_COFINS, PCT_PIS, PCT_COFINS from FAT_REF_NCM_COD_TRIB "
                       "where EMPRESA = :Empresa and REVENDA = :Revenda and NCM_INICIAL <= :NCM "
                       "and NCM_FINAL >= :NCM2 and TIPO_TRANSACAO = :TipoTransacao and UF = :UF "
                       "and CATEGORIA = :Categoria and COD_TRIBUTACAO_ORI = :Tributacao",
                       {{"Empresa", Empresa},
                        {"Revenda", Revenda},
                        {"NCM", ncm},
                        {"NCM2", ncm},
                        {"TipoTransacao", TipoTransacao},
                        {"UF", estado},
                        {"Categoria", categoria},
                        {"Tributacao", Tributacao}})
                   .FirstRow();
    if (!ref) return;
    // A null column leaves its output alone: the base stays at the 0 set above, and a rate stays
    // at the caller's value. A stored 0 is different, since it overwrites the caller's rate.
    if (!(*ref)["PCT_BASE_PIS"].IsNull()) PBasePISRefNCM = (*ref)["PCT_BASE_PIS"].AsFloat();
    if (!(*ref)["PCT_BASE_COFINS"].IsNull()) PBaseCOFINSRefNCM = (*ref)["PCT_BASE_COFINS"].AsFloat();
    if (!(*ref)["PCT_PIS"].IsNull()) PPctPisRefNCM = (*ref)["PCT_PIS"].AsFloat();
    if (!(*ref)["PCT_COFINS"].IsNull()) PPctCofinsRefNCM = (*ref)["PCT_COFINS"].AsFloat();
}

// ---------------------------------------------------------------------------
bool TdmFuncoesGeraisServer::EnquadramentoIPI(int pEmpresa, int pRevenda, const std::string& pTipoTransacao,
                                              int pCodigo_tribut, std::int64_t pCodCliente) {
    auto row = Db().Query(
                       "select CLIENTE from FAT_ENQUADRAMENTO_IPI where EMPRESA = :Empresa and REVENDA = :Revenda "
                       "and TIPO_TRANSACAO = :TipoTransacao and CODIGO_TRIBUTACAO = :Tributacao",
                       {{"Empresa", pEmpresa},
                        {"Revenda", pRevenda},
                        {"TipoTransacao", pTipoTransacao},
                        {"Tributacao", pCodigo_tribut}})
                   .FirstRow();
    if (!row) return false;
    const double cliente = (*row)["CLIENTE"].AsFloat();
    // A row with a customer of 0 or less holds for all customers; otherwise the code must be
    // equal. The comparison is made in double, which is exact for whole numbers up to 2^53.
    return cliente <= 0 || cliente == static_cast<double>(pCodCliente);
}

// ---------------------------------------------------------------------------
double TdmFuncoesGeraisServer::BuscaPercMargemLucro(int pEmpresa, int pRevenda, std::int64_t pCliente, int PCodTributacao,
                                                    const std::string& pTipoTransacao, const std::string& pUF,
                                                    const std::string& PNCM, const std::string& PItemOriginal) {
    std::string estado;
    int categoria = 0;
    // The margin starts at 0 and is replaced by more specific sources in turn: the fiscal-code
    // row, the NCM row, then that row's PARALELO margin. A source replaces the value only when its
    // own margin is above 0, so a zero there does not erase an earlier one.
    double margem = 0;
    auto cliente = Db().Query("select UF_ENTREGA, CATEGORIA from FAT_CLIENTE where CLIENTE = :Cliente",
                              {{"Cliente", static_cast<std::int64_t>(pCliente)}})
                       .FirstRow();
    if (cliente) {
        estado = Texto(*cliente, "UF_ENTREGA");
        if (estado.empty()) estado = kdt::Trim(pUF);
        categoria = (*cliente)["CATEGORIA"].AsInteger();
        // The starting margin does not depend on the NCM. No matching row gives 0, which the later
        // steps may still replace.
        margem = Db().Query(
                         "select PCT_MARGEM_LUCRO_CFOP from FAT_REF_CODIGO_FISCAL where EMPRESA = :Empresa "
                         "and REVENDA = :Revenda and CATEGORIA = :Categoria and CODIGO_TRIBUTACAO = :Tributacao "
                         "and TIPO_TRANSACAO = :TipoTransacao and UF = :UF",
                         {{"Empresa", pEmpresa},
                          {"Revenda", pRevenda},
                          {"Categoria", categoria},
                          {"Tributacao", PCodTributacao},
                          {"TipoTransacao", pTipoTransacao},
                          {"UF", estado}})
                     .OptionalScalar<double>()
                     .value_or(0.0);
    }
    // Without an NCM there is nothing to refine, so the fiscal-code margin is final.
    if (kdt::Trim(PNCM).empty()) return margem;
    const std::int64_t ncm = Posicao(PNCM);
    auto ref = Db().Query(
                       "select PCT_MARGEM_LUCRO_NCM, PCT_MARGEM_LUCRO_NCM_PARALELO from FAT_REF_NCM_COD_TRIB "
                       "where EMPRESA = :Empresa and REVENDA = :Revenda and NCM_INICIAL <= :NCM "
                       "and NCM_FINAL >= :NCM2 and TIPO_TRANSACAO = :TipoTransacao and UF = :UF "
                       "and CATEGORIA = :Categoria and COD_TRIBUTACAO_ORI = :Tributacao",
                       {{"Empresa", pEmpresa},
                        {"Revenda", pRevenda},
                        {"NCM", ncm},
                        {"NCM2", ncm},
                        {"TipoTransacao", pTipoTransacao},
                        {"UF", estado},
                        {"Categoria", categoria},
                        {"Tributacao", PCodTributacao}})
                   .FirstRow();
    // A row found here ends the search even if both of its margins are 0; FAT_IMPOSTO_NCM_NBS
    // below is consulted only when there is no such row.
    if (ref) {
        const double porNcm = (*ref)["PCT_MARGEM_LUCRO_NCM"].AsFloat();
        if (porNcm > 0) margem = porNcm;
        const double paralelo = (*ref)["PCT_MARGEM_LUCRO_NCM_PARALELO"].AsFloat();
        // Tested after the NCM margin so that it wins for an item not marked "S". With a
        // fiscal-code margin of 40, an NCM margin of 35 and a PARALELO margin of 50, "S" gives 35
        // and "N" gives 50; if both NCM margins are 0, the result is 40.
        if (PItemOriginal != "S" && paralelo > 0) margem = paralelo;
        return margem;
    }
    // Last resort, looked up by state and exact NCM, not by range. Company, branch and category
    // play no part, so a row here serves all of them.
    const double porTabela = Db().Query(
                                     "select PCT_MARGEM_LUCRO_NCM from FAT_IMPOSTO_NCM_NBS where UF = :UF "
                                     "and TABELA_NCM_NBS = 0 and CODIGO_NCM_NBS = :NCM",
                                     {{"UF", estado}, {"NCM", ncm}})
                                 .OptionalScalar<double>()
                                 .value_or(0.0);
    if (porTabela > 0) margem = porTabela;
    return margem;
}

// ---------------------------------------------------------------------------
double TdmFuncoesGeraisServer::BuscaAliquotaIR(std::int64_t PCliente, const std::string& PTipo) {
    // The customer's rate column by the first letter of the kind (a fixed list).
    const std::string letra = PrimeiraLetra(PTipo);
    // The column name is joined into the statement, so it must come from this list and not from
    // PTipo itself. An unknown or empty letter selects the constant 0, which keeps the statement
    // valid and leads on to the branch's rates.
    const char* coluna = letra == "A"   ? "PCT_IR_ACESSORIO"
                         : letra == "C" ? "PCT_IR_COMBUSTIVEL"
                         : letra == "L" ? "PCT_IR_LUBRIFICANTES"
                         : letra == "O" ? "PCT_IR_OUTROS"
                         : letra == "P" ? "PCT_IR_PECA"
                         : letra == "S" ? "PCT_IR_SERVICO"
                         : letra == "V" ? "PCT_IR_VEICULO"
                                        : "0";
    auto cliente = Db().Query(std::string("select RETER_IR, ") + coluna +
                                  " as ALIQUOTA, ENDERECO_MALA, UF_ENTREGA, UF_COBRANCA from FAT_CLIENTE "
                                  "where CLIENTE = :Cliente",
                              {{"Cliente", static_cast<std::int64_t>(PCliente)}})
                       .FirstRow();
    if (cliente) {
        const double aliquota = (*cliente)["ALIQUOTA"].AsFloat();
        // The customer's own rate wins only if RETER_IR is "S" and the rate is not 0. In other
        // cases the search goes on to the branch; it does not end with 0.
        if (Sim(*cliente, "RETER_IR") && aliquota != 0) return aliquota;
    }

    // The branch is that of the session, not a parameter, so the same customer can get a different
    // rate in another branch. Without a session both keys are 0.
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    auto filial = Db().Query(
                          "select UF, PCT_IR, PCT_IR_PECAS, PCT_IR_SERVICOS_GOVERNO from GER_REVENDA "
                          "where EMPRESA = :Empresa and REVENDA = :Revenda",
                          {{"Empresa", empresa}, {"Revenda", revenda}})
                      .FirstRow();
    if (!filial) return 0;
    // All letters but "S" share the branch's PCT_IR_PECAS, the empty letter included. Only "S"
    // needs the customer's state and the public-body flag, so those queries come after this
    // return.
    if (letra != "S") return (*filial)["PCT_IR_PECAS"].AsFloat();

    bool orgaoPublico = false;
    if (cliente) {
        auto juridica = Db().Query("select EH_ORGAO_PUBLICO from FAT_PESSOA_JURIDICA where CLIENTE = :Cliente",
                                   {{"Cliente", static_cast<std::int64_t>(PCliente)}})
                            .FirstRow();
        const std::string ufCliente = (*cliente)["ENDERECO_MALA"].AsInteger() == 1 ? Texto(*cliente, "UF_ENTREGA")
                                                                                   : Texto(*cliente, "UF_COBRANCA");
        // The branch's state comes from its own row; the session's value steps in only when that
        // column is blank.
        std::string ufRevenda = Texto(*filial, "UF");
        if (ufRevenda.empty() && Aplicacao) ufRevenda = kdt::Trim(Aplicacao->UFRevenda());
        // Holds more than the name says: the customer must have a row in FAT_PESSOA_JURIDICA
        // flagged "S" and also be in another state than the branch. With the branch in "SP", a
        // flagged customer in "RJ" gets PCT_IR_SERVICOS_GOVERNO, while one in "sp" gets PCT_IR,
        // since case is ignored.
        orgaoPublico =
            juridica && Sim(*juridica, "EH_ORGAO_PUBLICO") && kdt::UpperCase(ufCliente) != kdt::UpperCase(ufRevenda);
    }
    return orgaoPublico ? (*filial)["PCT_IR_SERVICOS_GOVERNO"].AsFloat() : (*filial)["PCT_IR"].AsFloat();
}

// ---------------------------------------------------------------------------
void TdmFuncoesGeraisServer::RetornaIndicadorPresencaConsumidorFinal(int PEmpresa, int PRevenda, int PContato,
                                                                     const std::string& POrigem,
                                                                     int& PIndicadorPresenca, bool& PConsumidorFinal) {
    auto row = Db().Query(
                       "select CONSUMIDOR_FINAL, INDICADOR_PRESENCA from FAT_DADO_ADICIONAL "
                       "where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and ORIGEM = :Origem",
                       {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", PContato}, {"Origem", POrigem}})
                   .FirstRow();
    // Both outputs are set on either path, so the caller need not initialise them. No row means
    // final consumer with presence 0.
    if (!row) {
        PConsumidorFinal = true;
        PIndicadorPresenca = 0;
        return;
    }
    PConsumidorFinal = Sim(*row, "CONSUMIDOR_FINAL");
    PIndicadorPresenca = (*row)["INDICADOR_PRESENCA"].AsInteger();
}

int TdmFuncoesGeraisServer::RetornaIndTotCFOP(int pEmpresa, int pRevenda, int pCFOP) {
    auto row = Db().Query(
                       "select INDTOT from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda "
                       "and CODFISCAL_OPERACAO = :CFOP",
                       {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"CFOP", pCFOP}})
                   .FirstRow();
    // A missing CFOP and a null INDTOT both count as 1; a stored 0 is a real answer and is
    // returned as 0.
    if (!row || (*row)["INDTOT"].IsNull()) return 1;
    // Read through Numero so that text which is not a whole number falls back to 1 instead of
    // raising an error.
    const std::optional<std::int64_t> indTot = Numero((*row)["INDTOT"].AsString());
    return indTot ? static_cast<int>(*indTot) : 1;
}

double TdmFuncoesGeraisServer::RetornaPrecoPublico(const std::string& pValorizacao, bool pUsaPrecoMarkUp, int CodItem) {
    // The company comes from the session (0 without one), and the item is looked up per company,
    // with no regard to the branch.
    auto row = Db().Query(
                       "select PRECO_GARANTIA, PRECO_CUSTO, PRECO_MARKUP, PRECO_PUBLICO_ATUAL from PEC_ITEM_ESTOQUE "
                       "where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item",
                       {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0}, {"Item", CodItem}})
                   .FirstRow();
    if (!row) return 0;
    const std::string valorizacao = kdt::UpperCase(kdt::Trim(pValorizacao));
    // The valuation letter is decided before the markup flag: "G", "M" and "R" return their own
    // price even if pUsaPrecoMarkUp is set.
    if (valorizacao == "G") return (*row)["PRECO_GARANTIA"].AsFloat();
    if (valorizacao == "M" || valorizacao == "R") return (*row)["PRECO_CUSTO"].AsFloat();
    // A markup price of 0 or less counts as not filled in, and the current public price is used
    // instead.
    if (pUsaPrecoMarkUp && (*row)["PRECO_MARKUP"].AsFloat() > 0) return (*row)["PRECO_MARKUP"].AsFloat();
    return (*row)["PRECO_PUBLICO_ATUAL"].AsFloat();
}

bool TdmFuncoesGeraisServer::VerificaSeNotaCumpas(const std::string& PEmpresa, const std::string& PRevenda,
                                                  const std::string& NroNota) {
    // The numbers come as text, so one that is not whole answers false without a query.
    // BuscaOrigem also calls this directly, with its integers turned into text.
    const auto empresa = Numero(PEmpresa), revenda = Numero(PRevenda), nota = Numero(NroNota);
    if (!empresa || !revenda || !nota) return false;
    // Only the existence of a row counts. Series and counter are not part of the search, so one
    // invoice with this number marked "C" in the branch is enough.
    return Db()
        .Query(
            "select PROCESSO_CUMMINS from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and NUMERO_NOTA_FISCAL = :Nota and PROCESSO_CUMMINS = :Processo",
            {{"Empresa", *empresa}, {"Revenda", *revenda}, {"Nota", *nota}, {"Processo", "C"}})
        .FirstRow()
        .has_value();
}

double TdmFuncoesGeraisServer::BuscaValorCompraVeicUsado(const std::string& pEmpresa, const std::string& pVeiculo) {
    // A vehicle code is text ("U00301"); only the company is a number.
    const auto empresa = Numero(pEmpresa);
    // Kept as text and trimmed; a blank code returns 0 before the query is run.
    const std::string veiculo = kdt::Trim(pVeiculo);
    if (!empresa || veiculo.empty()) return 0;
    // The *_NFENTRADA columns of the vehicle hold the key of its entry invoice, and the cost is
    // read from that invoice. The join is an inner one, so a vehicle whose entry invoice is not on
    // file yields no row and the result 0, the same as a cost of 0. With several rows, the lowest
    // ORDEM counts.
    auto row = Db().Query(
                       "select M.VAL_CUSTO from VEI_VEICULO V join FAT_MOVIMENTO_VEICULO M "
                       "on M.EMPRESA = V.EMPRESA_NFENTRADA and M.REVENDA = V.REVENDA_NFENTRADA "
                       "and M.NUMERO_NOTA_FISCAL = V.NUMERO_NOTA_NFENTRADA "
                       "and M.SERIE_NOTA_FISCAL = V.SERIE_NOTA_NFENTRADA "
                       "and M.TIPO_TRANSACAO = V.TIPO_TRANSACAO_NFENTRADA and M.CONTADOR = V.CONTADOR_NFENTRADA "
                       "where V.EMPRESA = :Empresa and V.VEICULO = :Veiculo order by M.ORDEM",
                       {{"Empresa", *empresa}, {"Veiculo", veiculo}})
                   .FirstRow();
    return row ? (*row)["VAL_CUSTO"].AsFloat() : 0.0;
}

// ---------------------------------------------------------------------------
std::string TdmFuncoesGeraisServer::BuscaOrigem(int PEmpresa, int PRevenda, int PNumeroNota, int PContador,
                                                const std::string& PSerieNota, const std::string& PTipoTransacao) {
    // The six values identify one invoice and are bound to each query run in this method, so a new
    // query should use the same parameter names.
    const db::Params chave{{"Empresa", PEmpresa},
                           {"Revenda", PRevenda},
                           {"Numero", PNumeroNota},
                           {"Serie", PSerieNota},
                           {"TipoTransacao", PTipoTransacao},
                           {"Contador", PContador}};
    auto existe = [&](const std::string& sql) { return Db().Query(sql, chave).FirstRow().has_value(); };
    // Appended to statements that must give the invoice table the alias X. The leading blank is
    // needed, since the text before it ends right at a name or an alias.
    const std::string daNota =
        " where X.EMPRESA = :Empresa and X.REVENDA = :Revenda and X.NUMERO_NOTA_FISCAL = :Numero "
        "and X.SERIE_NOTA_FISCAL = :Serie and X.TIPO_TRANSACAO = :TipoTransacao "
        "and X.CONTADOR = :Contador";

    // Automaker buy-backs and orders (the table by the session's brand).
    const std::string marca = Aplicacao ? kdt::UpperCase(kdt::Trim(Aplicacao->Marca())) : std::string();
    // Stays null for other brands, and for a missing session, in which case the first check is
    // skipped. The names are fixed literals because the table is joined into the statement as
    // text.
    const char* recompra = nullptr;
    if (marca == "CUMI")
        recompra = VerificaSeNotaCumpas(std::to_string(PEmpresa), std::to_string(PRevenda), std::to_string(PNumeroNota))
                       ? "CUM_CUMPAS_PEDIDO_ITENS"
                       : "CUM_PARTNET";
    else if (marca == "MBB")
        recompra = "MBB_RECOMPRA";
    else if (marca == "GM")
        recompra = "GMC_RECOMPRA";
    // The first check has priority: an invoice with an item found in the brand's table is "A",
    // even if the later checks would also match.
    if (recompra &&
        existe(std::string("select R.EMPRESA from ") + recompra +
               " R join FAT_MOVIMENTO_ITEM X on X.EMPRESA = R.EMPRESA and X.REVENDA = R.REVENDA "
               "and X.NUMERO_NOTA_FISCAL = R.NUMERO_NOTA_SAIDA and X.SERIE_NOTA_FISCAL = R.SERIE_NOTA_SAIDA "
               "and X.TIPO_TRANSACAO = R.TIPO_TRANSACAO_SAIDA and X.CONTADOR = R.CONTADOR_SAIDA" +
               daNota))
        return "A";

    // Comes after "A" and before the contact, so a row in FAT_MOVIMENTO_DESC_LIVRE outranks
    // whatever origin the contact holds.
    if (existe("select X.EMPRESA from FAT_MOVIMENTO_DESC_LIVRE X" + daNota)) return "L";

    auto contato = Db().Query(
                           "select C.ORIGEM from FAT_MOVIMENTO_CAPA X join CAC_CONTATO C "
                           "on C.EMPRESA = X.EMPRESA and C.REVENDA = X.REVENDA and C.CONTATO = X.CONTATO" +
                               daNota,
                           chave)
                       .FirstRow();
    // An invoice without a contact, or not on file at all, counts as "P".
    if (!contato) return "P";
    const std::string origem = kdt::UpperCase(Texto(*contato, "ORIGEM"));
    // For "E" the contents of the invoice decide. Items are looked for before vehicles, so an
    // invoice with both is "P"; "E" itself remains only when it has neither.
    if (origem == "E") {
        if (existe("select X.EMPRESA from FAT_MOVIMENTO_ITEM X" + daNota)) return "P";
        if (existe("select X.EMPRESA from FAT_MOVIMENTO_VEICULO X" + daNota)) return "V";
        return "E";
    }
    // "O" becomes "S" as soon as the invoice has a service row and otherwise stays "O".
    if (origem == "O") return existe("select X.EMPRESA from FAT_MOVIMENTO_SERVICO X" + daNota) ? "S" : "O";
    // These two pass through unchanged; an origin not handled above, blank included, ends as "P"
    // like a missing contact.
    if (origem == "P" || origem == "V") return origem;
    return "P";
}

}  // namespace dms
