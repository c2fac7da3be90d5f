// The ICMS side of the tax engine: the exempted (desonerado) ICMS of a part,
// a vehicle or a free discount, the state switches of ICMS-ST by the rate
// differential, the FCP-ST rate of a CFOP, the customer's state, and the two
// entry points of the ICMS-ST arithmetic of the utility package
// (docs/tax-rules.md).
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "kdt/icms_st.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The exponent -2 means two decimals: 10.456 becomes 10.46.
double Centavos(double v) { return kdt::RoundToKDT(v, -2); }

std::string Texto(const db::Row& r, const char* coluna) { return kdt::Trim(r[coluna].AsString()); }
// Only "S", in either case and with blanks around it ignored, counts as yes; a blank column is a
// no.
bool Sim(const db::Row& r, const char* coluna) { return kdt::UpperCase(Texto(r, coluna)) == "S"; }

constexpr const char* kSemCFOP =
    "mtWarning#$#[Erro 2081] Não foram encontradas operações fiscais para esta situação. \r\n\r\n"
    "A referência deve ser cadastrada em [Faturamento - Cadastros - Referência Código Fiscal Operação] ou "
    "[Faturamento - Cadastros - Ref. NCM x Cód. Trib x CFOP].Não irá calcular o valor do ICMS!";

// What is exempted: a part, a vehicle or a free discount.
enum class Desonerado { Peca, Veiculo, DescontoLivre };

// The item's side of the exempted-ICMS computation.
struct ItemDesonerado {
    Desonerado tipo = Desonerado::Peca;
    std::int64_t cliente = 0;
    std::string transacao;
    // Input for finding the governing tax code, which may turn out different; the CFOP look-up
    // still receives this one.
    int codTributacaoItem = 0;  // the item's own tax code
    std::string ncm;
    double basePis = 0;  // PIS/COFINS base percentages of the item
    double baseCofins = 0;
    int cfopInformado = 0;  // free discount: the CFOP passed in
    // Net value from which the ICMS, PIS and COFINS bases are all taken.
    double valor = 0;
    int indicadorPresenca = 0;
    // Matters only for the Manaus free-zone exemption from PIS and COFINS.
    bool consumidorFinal = false;
    // Added only by the simple formula; parts and vehicles have theirs computed instead.
    double pisMaisCofins = 0;  // free discount: passed in
};

}  // namespace

const transport::MethodTable& TdmFuncoesGeraisServer::MetodosICMS() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    // Built on the first call and then shared; OwnMethods joins it with the other families'
    // tables.
    static const transport::MethodTable table{
        Method("RetornaICMSDESONERADO_NOVAFORMULA", &M::RetornaICMSDESONERADO_NOVAFORMULA),
        Method("CalculaICMSItem", &M::CalculaICMSItem),
        Method("CalculaICMSDesoneradoVeiculo", &M::CalculaICMSDesoneradoVeiculo),
        Method("CalculaICMSDesoneradoDescLivre", &M::CalculaICMSDesoneradoDescLivre),
        Method("CalculaValorICMSRetido", &M::CalculaValorICMSRetido),
        Method("CalculaValorICMSRetidoOP", &M::CalculaValorICMSRetidoOP),
        Method("RetornaAliqFCPST", &M::RetornaAliqFCPST),
        Method("RetornaICMSSTPelaDIFAL", &M::RetornaICMSSTPelaDIFAL),
        Method("CalculaStVeiculoNovoPorDIFAL", &M::CalculaStVeiculoNovoPorDIFAL),
        Method("RetornaFCPCompoeICMSSTDIFAL", &M::RetornaFCPCompoeICMSSTDIFAL),
        Method("RetornaUFCliente", &M::RetornaUFCliente),
    };
    return table;
}

// ---------------------------------------------------------------------------
std::string TdmFuncoesGeraisServer::RetornaICMSDESONERADO_NOVAFORMULA(std::int64_t PCodigoClienteNFrm) {
    auto cliente = Db().Query("select ENDERECO_MALA, UF_ENTREGA, UF_COBRANCA from FAT_CLIENTE where CLIENTE = :Cliente",
                              {{"Cliente", static_cast<std::int64_t>(PCodigoClienteNFrm)}})
                       .FirstRow();
    // An unknown customer gives an empty answer, which ICMSDesonerado treats like any value other
    // than "N" and "D": the simple formula applies.
    if (!cliente) return {};
    // ENDERECO_MALA 1 selects the delivery state and any other value the billing state.
    // RetornaUFCliente decides differently: there, values other than 1 and 2 lead to the branch's
    // state.
    std::string uf =
        (*cliente)["ENDERECO_MALA"].AsInteger() == 1 ? Texto(*cliente, "UF_ENTREGA") : Texto(*cliente, "UF_COBRANCA");
    // The fallback is the state of the session's branch, even if the caller is calculating for
    // another branch.
    if (uf.empty() && Aplicacao) uf = kdt::Trim(Aplicacao->UFRevenda());
    auto estado =
        Db().Query("select ICMSDESONERADO_NOVAFORMULA from GER_ESTADO where UF = :UF", {{"UF", uf}}).FirstRow();
    // For a state that is not registered the state code itself is returned, not a formula letter.
    // Being neither "N" nor "D", it also leads to the simple formula.
    if (!estado) return uf;
    const db::Value& formula = (*estado)["ICMSDESONERADO_NOVAFORMULA"];
    // Null means "S". The letter is trimmed but its case is kept, and ICMSDesonerado compares it
    // with capital "N" and "D".
    return formula.IsNull() ? std::string("S") : kdt::Trim(formula.AsString());
}

namespace {

// Prefers the instance attached to the module and falls back to the session's. It throws when
// there is neither, so callers can use the reference without a test.
TdmGeralServer& GeralDaSessao(TdmFuncoesGeraisServer& m) {
    TdmGeralServer* geral = m.dmGeralServer ? m.dmGeralServer : RetornadmGeralServer();
    if (!geral) throw std::runtime_error("O módulo geral (TdmGeralServer) não foi criado nesta sessão.");
    return *geral;
}

// The common preparation and the formulas of the exempted ICMS.
double ICMSDesonerado(TdmFuncoesGeraisServer& m, const ItemDesonerado& item, transport::Callback* cbPfMensagem,
                      int pEmpresa, int pRevenda) {
    // The result is built in stages, and several of them end it with 0: branch settings, state
    // formula, governing tax code, PIS and COFINS, CFOP, rate, and lastly the gross-up or the
    // simple formula.
    const int empresaSessao = m.Aplicacao ? m.Aplicacao->Empresa() : 0;
    const int revendaSessao = m.Aplicacao ? m.Aplicacao->Revenda() : 0;
    // -1 asks for the session's value, separately for company and branch: company -1 with branch 2
    // means branch 2 of the session's company.
    const int empresa = pEmpresa == -1 ? empresaSessao : pEmpresa;
    const int revenda = pRevenda == -1 ? revendaSessao : pRevenda;

    // The branch: PIS/COFINS rates and the SUFRAMA-Nordeste switches.
    auto revendaRow = m.Db()
                          .Query(
                              "select UF, PCT_PIS, PCT_COFINS, UTILIZA_SUFRAMA_NORDESTE, "
                              "EXCL_PIS_COFINS_SUFRAMA_NORDT from GER_REVENDA "
                              "where EMPRESA = :Empresa and REVENDA = :Revenda",
                              {{"Empresa", empresa}, {"Revenda", revenda}})
                          .FirstRow();
    // The session already knows its own branch's state; for another branch it comes from the row.
    // If that row is missing the state stays empty, and the Rio de Janeiro surcharge is not looked
    // up.
    std::string ufRevenda;
    if (empresa == empresaSessao && revenda == revendaSessao && m.Aplicacao)
        ufRevenda = kdt::Trim(m.Aplicacao->UFRevenda());
    else if (revendaRow)
        ufRevenda = Texto(*revendaRow, "UF");
    // A branch that is not registered counts as having zero rates and both switches off.
    const double pctPis = revendaRow ? (*revendaRow)["PCT_PIS"].AsFloat() : 0.0;
    const double pctCofins = revendaRow ? (*revendaRow)["PCT_COFINS"].AsFloat() : 0.0;
    const bool suframaNordeste = revendaRow && Sim(*revendaRow, "UTILIZA_SUFRAMA_NORDESTE");
    const bool excluiPisCofins = revendaRow && Sim(*revendaRow, "EXCL_PIS_COFINS_SUFRAMA_NORDT");

    const std::string formula = m.RetornaICMSDESONERADO_NOVAFORMULA(item.cliente);

    // The governing tax code.
    TdmGeralServer& geral = GeralDaSessao(m);
    // The governing code follows from the transaction, the customer and the item's own code; it
    // decides the base, the reduction and the CST used further down.
    const int codTributacao =
        geral.RetornaCodTributacao(empresa, revenda, item.transacao, item.codTributacaoItem, item.cliente, "", 0);

    // PIS and COFINS of parts and vehicles.
    double pis = 0, cofins = 0;
    // A free discount skips this block because its caller passes in the PIS and COFINS total.
    if (item.tipo != Desonerado::DescontoLivre) {
        auto transacao = m.Db()
                             .Query(
                                 "select CALCULA_PIS_COFINS, ISENTO_CALCULA_PIS_COFINS_ZFM from FAT_TIPO_TRANSACAO "
                                 "where EMPRESA = :Empresa and TIPO_TRANSACAO = :TipoTransacao",
                                 {{"Empresa", empresa}, {"TipoTransacao", item.transacao}})
                             .FirstRow();
        // Without a transaction type for the company there is no PIS or COFINS.
        bool calculaPisCofins = transacao && Sim(*transacao, "CALCULA_PIS_COFINS");
        // The customer is read only when the exemption can apply: a final consumer and a
        // transaction type with the exemption switched on.
        if (item.consumidorFinal && transacao && Sim(*transacao, "ISENTO_CALCULA_PIS_COFINS_ZFM")) {
            auto zfm = m.Db()
                           .Query("select EH_ZONA_FRANCA_MANAUS from FAT_CLIENTE where CLIENTE = :Cliente",
                                  {{"Cliente", static_cast<std::int64_t>(item.cliente)}})
                           .FirstRow();
            if (zfm && Sim(*zfm, "EH_ZONA_FRANCA_MANAUS")) calculaPisCofins = false;
        }
        // Both bases must be above zero for either amount to be calculated: an item with a PIS
        // base of 100 and a COFINS base of 0 gets neither.
        if (calculaPisCofins && suframaNordeste && excluiPisCofins && item.basePis > 0 && item.baseCofins > 0) {
            // For a value of 1000, a base of 80 percent and a rate of 1.65: 80000 / 100 = 800, and
            // 1.65 percent of that is 13.20. The first rounding acts on value times percentage,
            // before the division by 100.
            pis = Centavos(Centavos(item.valor * item.basePis) / 100 * pctPis / 100);
            cofins = Centavos(Centavos(item.valor * item.baseCofins) / 100 * pctCofins / 100);
        }
    }

    // The governing tax code's ICMS setting.
    auto codigo = m.Db()
                      .Query(
                          "select BASE_ICM, PERC_RED_BASE_ICM, CODIGO_CST, OPERACAO_FISCAL, SUBSTITUICAO "
                          "from GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and CODIGO_TRIBUTACAO = :Codigo",
                          {{"Empresa", empresa}, {"Codigo", codTributacao}})
                      .FirstRow();
    // A missing tax code leaves the base and the reduction at zero and counts as not taxed.
    const double baseIcm = codigo ? (*codigo)["BASE_ICM"].AsFloat() : 0.0;
    const double reducao = codigo ? (*codigo)["PERC_RED_BASE_ICM"].AsFloat() : 0.0;
    const std::string cst = codigo ? Texto(*codigo, "CODIGO_CST") : std::string();
    const bool tributada = codigo && Texto(*codigo, "OPERACAO_FISCAL") == "1";
    const bool substituicao = codigo && Sim(*codigo, "SUBSTITUICAO");

    // An ordinary branch goes on only with a code taxed under operation "1" and without
    // substitution. A branch with the SUFRAMA-Nordeste switch passes whatever the code says.
    if (!suframaNordeste && (!tributada || substituicao)) return 0;
    // Tested before the CFOP is sought, so a state with "N" never causes the missing-CFOP message.
    if (formula == "N") return 0;

    // The CFOP.
    int cfop = item.cfopInformado;
    // A part is looked up with its NCM and kind "P", a vehicle with kind "V" and no NCM. A free
    // discount has no look-up and keeps the CFOP passed in.
    if (item.tipo == Desonerado::Peca)
        cfop = geral.RetornaCFO(empresa, revenda, ufRevenda, item.transacao, item.cliente, item.codTributacaoItem, "P",
                                "", item.ncm, item.indicadorPresenca, 0);
    else if (item.tipo == Desonerado::Veiculo)
        cfop = geral.RetornaCFO(empresa, revenda, ufRevenda, item.transacao, item.cliente, item.codTributacaoItem, "V",
                                "", "", item.indicadorPresenca, 0);
    // -1 means that no CFOP was found. The user is told only if the caller supplied a callback;
    // the result is 0 either way, so a 0 alone does not show which condition ended the
    // calculation.
    if (cfop == -1) {
        if (cbPfMensagem) cbPfMensagem->Execute(nlohmann::json(kSemCFOP));
        return 0;
    }

    // The poverty-fund surcharge of Rio de Janeiro.
    double combatePobreza = 0;
    // Stays 0 for branches of other states. Only the gross-up formula adds it to the rate; the
    // simple formula leaves it out.
    if (kdt::UpperCase(ufRevenda) == "RJ") {
        combatePobreza = m.Db()
                             .Query(
                                 "select ALIQ_ICMS_COMB_POBRE from FAT_CFOP_UF where EMPRESA = :Empresa "
                                 "and REVENDA = :Revenda and CODFISCAL_OPERACAO = :CFOP and UF = :UF",
                                 {{"Empresa", empresaSessao}, {"Revenda", revendaSessao}, {"CFOP", cfop}, {"UF", "RJ"}})
                             .OptionalScalar<double>()
                             .value_or(0.0);
    }

    auto operacao = m.Db()
                        .Query(
                            "select ALIQUOTA_ICMS, ANTECIPACAO, ICMS_RETIDO_SUBST from FAT_CODFISCAL_OPERACAO "
                            "where EMPRESA = :Empresa and REVENDA = :Revenda and CODFISCAL_OPERACAO = :CFOP",
                            {{"Empresa", empresa}, {"Revenda", revenda}, {"CFOP", cfop}})
                        .FirstRow();
    // A CFOP that is not registered gives rate 0 and so ends in the return of 0 below.
    const double aliquota = operacao ? (*operacao)["ALIQUOTA_ICMS"].AsFloat() : 0.0;
    // The rate test must come first: a rate above zero proves that the row exists, and only then
    // may it be dereferenced for the other two columns.
    const bool segue = aliquota > 0 && !Sim(*operacao, "ANTECIPACAO") && !Sim(*operacao, "ICMS_RETIDO_SUBST");
    // For a SUFRAMA-Nordeste branch a positive rate is enough; anticipation and retained ICMS stop
    // the calculation only for the others.
    if (!segue && !(suframaNordeste && aliquota > 0)) return 0;

    const double v = item.valor;
    if (formula == "D") {
        // Gross-up: the ICMS the price would carry if it were due.
        const double u = (aliquota + combatePobreza) / 100;
        // At 100 percent or more the divisor 1 - u below would be zero or negative.
        if (u >= 1) return 0;
        double valor = 0;
        // Each code is accepted with and without its leading zero. A CST in neither of the two
        // lists leaves the value at 0.
        if (cst == "030" || cst == "30" || cst == "040" || cst == "40" || cst == "041" || cst == "41" || cst == "050" ||
            cst == "50" || cst == "090" || cst == "90") {
            // With v = 800 and u = 0.20 this is 160 / 0.80 = 200: the price with tax would be
            // 1000, and 20 percent of that is 200.
            valor = Centavos(u * v / (1 - u));
        } else if (cst == "020" || cst == "20" || cst == "070" || cst == "70") {
            // The registered reduction is preferred; BASE_ICM takes its place only when the
            // reduction is not above zero.
            const double p = reducao > 0 ? reducao : baseIcm;
            // Only the reduced share of the base is exempted. With v = 800, u = 0.20 and p = 50 it
            // is 800 * 0.90 / 0.80 - 800 = 100, half of the 200 that a full exemption gives; p =
            // 100 gives the full 200.
            valor = Centavos(v * (1 - (1 - p / 100) * u) / (1 - u) - v);
        }
        // The gross-up ends here, so PIS and COFINS are not added to it.
        return Centavos(valor);
    }

    // Simple formula.
    double base = baseIcm;
    // For vehicles a partial percentage is turned into its complement: 30 becomes 70. 0 and 100
    // stay as they are, and the small margin keeps values that differ from them only by
    // floating-point noise from being turned.
    if (item.tipo == Desonerado::Veiculo && base > 0.000001 && base < 100 - 0.000001) base = 100 - base;
    // With v = 1000, a base of 70 and a rate of 12: 0.12 * 70000 / 100 = 84.00.
    double resposta = Centavos(Centavos(aliquota / 100 * Centavos(v * base) / 100));
    // For parts and vehicles the amounts are zero unless the conditions of the PIS and COFINS
    // block held. A free discount's total is added as given whenever the branch has this switch
    // on.
    if (excluiPisCofins) {
        resposta += item.tipo == Desonerado::DescontoLivre ? item.pisMaisCofins : pis + cofins;
        resposta = Centavos(resposta);
    }
    return resposta;
}

}  // namespace

// Gathers the part's tax data from stock and leaves the arithmetic to ICMSDesonerado.
double TdmFuncoesGeraisServer::CalculaICMSItem(int PCodigoItem, std::int64_t PCodigoCliente, const std::string& PCodigoTransacao,
                                               double PValLiquidoItem_I, transport::Callback* cbPfMensagem,
                                               int pEmpresa, int pRevenda, int PIndicadorPresenca,
                                               bool PConsumidorFinal) {
    ItemDesonerado item;
    item.tipo = Desonerado::Peca;
    // Customer 0 stands for the session's customer code; the vehicle and free-discount entry
    // points do not make this substitution.
    item.cliente = PCodigoCliente == 0 && Aplicacao ? Aplicacao->Codigo_do_Cliente() : PCodigoCliente;
    item.transacao = PCodigoTransacao;
    item.valor = PValLiquidoItem_I;
    item.indicadorPresenca = PIndicadorPresenca;
    item.consumidorFinal = PConsumidorFinal;
    // Resolved here only for the stock query; ICMSDesonerado receives the original pEmpresa and
    // applies the same -1 rule itself.
    const int empresa = pEmpresa == -1 ? (Aplicacao ? Aplicacao->Empresa() : 0) : pEmpresa;
    auto peca = Db().Query(
                        "select CODIGO_TRIBUTACAO_S, POSICAO_FISCAL, BASE_PIS, BASE_COFINS from PEC_ITEM_ESTOQUE "
                        "where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item",
                        {{"Empresa", empresa}, {"Item", PCodigoItem}})
                    .FirstRow();
    // An item that is not registered does not stop the calculation: it goes on with tax code 0, no
    // NCM and zero bases, and therefore without PIS and COFINS.
    if (peca) {
        item.codTributacaoItem = (*peca)["CODIGO_TRIBUTACAO_S"].AsInteger();
        item.ncm = Texto(*peca, "POSICAO_FISCAL");
        item.basePis = (*peca)["BASE_PIS"].AsFloat();
        item.baseCofins = (*peca)["BASE_COFINS"].AsFloat();
    }
    return ICMSDesonerado(*this, item, cbPfMensagem, pEmpresa, pRevenda);
}

// Works like CalculaICMSItem, but the caller may pass the tax code, and the vehicle record fills
// in what is missing.
double TdmFuncoesGeraisServer::CalculaICMSDesoneradoVeiculo(const std::string& PVeiculo, std::int64_t PCodigoCliente,
                                                            const std::string& PCodigoTransacao,
                                                            int PCodigoTributacaoVeiculo, double PValLiquidoVeiculo,
                                                            transport::Callback* cbPfMensagem, int pEmpresa,
                                                            int pRevenda, int PIndicadorPresenca,
                                                            bool PConsumidorFinal) {
    ItemDesonerado item;
    item.tipo = Desonerado::Veiculo;
    item.cliente = PCodigoCliente;
    item.transacao = PCodigoTransacao;
    item.valor = PValLiquidoVeiculo;
    item.indicadorPresenca = PIndicadorPresenca;
    item.consumidorFinal = PConsumidorFinal;
    item.codTributacaoItem = PCodigoTributacaoVeiculo;
    const int empresa = pEmpresa == -1 ? (Aplicacao ? Aplicacao->Empresa() : 0) : pEmpresa;
    // A vehicle code is text ("U00302"): it names the vehicle as it stands.
    if (const std::string veiculo = kdt::Trim(PVeiculo); !veiculo.empty()) {
        auto row = Db().Query(
                           "select TRIBUTA_VEICULO, PCT_BASE_PIS, PCT_BASE_COFINS from VEI_VEICULO "
                           "where EMPRESA = :Empresa and VEICULO = :Veiculo",
                           {{"Empresa", empresa}, {"Veiculo", veiculo}})
                       .FirstRow();
        if (row) {
            // A tax code of 1 or more from the caller wins over the vehicle's own; 0 or a negative
            // one asks for TRIBUTA_VEICULO.
            if (item.codTributacaoItem < 1) item.codTributacaoItem = (*row)["TRIBUTA_VEICULO"].AsInteger();
            // The bases have no parameter, so with a blank or unknown vehicle they stay at zero
            // and no PIS or COFINS is calculated.
            item.basePis = (*row)["PCT_BASE_PIS"].AsFloat();
            item.baseCofins = (*row)["PCT_BASE_COFINS"].AsFloat();
        }
    }
    return ICMSDesonerado(*this, item, cbPfMensagem, pEmpresa, pRevenda);
}

// There is no item record to read here: the tax code, the CFOP and the PIS plus COFINS total all
// come from the caller.
double TdmFuncoesGeraisServer::CalculaICMSDesoneradoDescLivre(std::int64_t PCodigoCliente, const std::string& PCodigoTransacao,
                                                              int PCodigoTributacao, int PCodigoOperacao,
                                                              double PValLiquido, transport::Callback* cbPfMensagem,
                                                              int pEmpresa, int pRevenda, int PIndicadorPresenca,
                                                              double PValorPisMaisValorCofins) {
    ItemDesonerado item;
    item.tipo = Desonerado::DescontoLivre;
    item.cliente = PCodigoCliente;
    item.transacao = PCodigoTransacao;
    item.codTributacaoItem = PCodigoTributacao;
    item.cfopInformado = PCodigoOperacao;
    item.valor = PValLiquido;
    item.indicadorPresenca = PIndicadorPresenca;
    item.pisMaisCofins = PValorPisMaisValorCofins;
    return ICMSDesonerado(*this, item, cbPfMensagem, pEmpresa, pRevenda);
}

// ---------------------------------------------------------------------------
void TdmFuncoesGeraisServer::CalculaValorICMSRetido(
    const std::string& PPara_ICMS_Retido, double Quantidade, double Valor_IPI, double Pct_Margem_Lucro,
    double Base_ICMS_Retido, double Valor_Total_Item, double Aliquota_ICMS, double Aliq_ICMS_Retido,
    double ICMS_Interestadual, double& BaseF_ICMS_Retido, double& Valor_ICMS_Retido,
    double& Valor_ICMS_Operacao_Propria, double& PValFCP, const std::string& PSuframa, double ValorTotalItemICMSNormal,
    double PPctCargaTribMedia, bool PUtilizaSuframaNordeste, const std::string& PSomaIPIICMSCalcST,
    double PctBaseICMSRetido, const std::string& PUFCliente, double PPctFECP, double PAliqFCPST,
    bool PbFCPCompoeICMSSTDIFAL, const std::string& PEhOrgaoPublico, bool PbSomaICMSSTBasePCC,
    double PValICMSComoDesconto, int PNroOS, const std::string& PConsumidorFinal) {
    // The only argument not taken from the caller: the state of the session's branch, empty when
    // there is no session data.
    const std::string ufRevenda = Aplicacao ? Aplicacao->UFRevenda() : std::string();
    // The arguments are matched by position and many neighbours are doubles, so two of them
    // swapped would still compile. The four reference parameters go straight through and bring the
    // results back to the caller.
    kdt::CalculaValorICMSRetidoDEZIvezo(
        PPara_ICMS_Retido, Quantidade, Valor_IPI, Pct_Margem_Lucro, Base_ICMS_Retido, Valor_Total_Item, Aliquota_ICMS,
        Aliq_ICMS_Retido, ICMS_Interestadual, BaseF_ICMS_Retido, Valor_ICMS_Retido, Valor_ICMS_Operacao_Propria,
        PValFCP, PSuframa, ufRevenda, ValorTotalItemICMSNormal, PPctCargaTribMedia, PUtilizaSuframaNordeste,
        PSomaIPIICMSCalcST, PctBaseICMSRetido, PUFCliente, PPctFECP, PAliqFCPST, PbFCPCompoeICMSSTDIFAL,
        PEhOrgaoPublico, PbSomaICMSSTBasePCC, PValICMSComoDesconto, PNroOS, PConsumidorFinal);
}

// A shorter entry point that needs no state or session data; its last three parameters bring back
// the results.
void TdmFuncoesGeraisServer::CalculaValorICMSRetidoOP(double quantidade, double Base_ICMS_Operacao_Propria,
                                                      double Valor_Total_Item, double Pct_Margem_Lucro,
                                                      double Aliquota_ICMS_Ret, double& Basef_ICMS_Retido,
                                                      double& Valor_ICMS_Retido, double& Valor_ICMS_Operacao_Propria) {
    kdt::CalculaValorICMSRetidoOPDEZIvezo(quantidade, Base_ICMS_Operacao_Propria, Valor_Total_Item, Pct_Margem_Lucro,
                                          Aliquota_ICMS_Ret, Basef_ICMS_Retido, Valor_ICMS_Retido,
                                          Valor_ICMS_Operacao_Propria);
}

// ---------------------------------------------------------------------------
double TdmFuncoesGeraisServer::RetornaAliqFCPST(int pEmpresa, int pRevenda, int pCodCFO, std::int64_t pCodCliente,
                                                const std::string& pUFRevenda) {
    // Only the delivery state is considered; ENDERECO_MALA plays no part here, unlike in
    // RetornaUFCliente.
    auto cliente = Db().Query("select UF_ENTREGA from FAT_CLIENTE where CLIENTE = :Cliente",
                              {{"Cliente", static_cast<std::int64_t>(pCodCliente)}})
                       .FirstRow();
    if (!cliente) return 0;
    std::string uf = Texto(*cliente, "UF_ENTREGA");
    // The caller's branch state takes the place of a blank delivery state.
    if (uf.empty()) uf = kdt::Trim(pUFRevenda);
    // A CFOP with no entry for that state gives 0, the same answer as an unknown customer.
    return Db()
        .Query(
            "select ALIQ_FCP_ST from FAT_CFOP_UF where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and CODFISCAL_OPERACAO = :CFOP and UF = :UF",
            {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"CFOP", pCodCFO}, {"UF", uf}})
        .OptionalScalar<double>()
        .value_or(0.0);
}

namespace {
// Reads the three switches in one query for the methods below. The state code is used as passed,
// without trimming, and an unregistered state gives an empty optional.
std::optional<db::Row> Estado(db::Connection& c, const std::string& uf) {
    return c
        .Query(
            "select ICMSST_PELA_DIFAL, ICMSST_DIFAL_VEI_NOVO, FCP_COMPOE_ICMSST_DIFAL from GER_ESTADO "
            "where UF = :UF",
            {{"UF", uf}})
        .FirstRow();
}
}  // namespace

bool TdmFuncoesGeraisServer::RetornaICMSSTPelaDIFAL(const std::string& pUFCliente) {
    auto e = Estado(Db(), pUFCliente);
    // The optional is tested before the row is read, so an unregistered state simply answers no.
    return e && Sim(*e, "ICMSST_PELA_DIFAL");
}

bool TdmFuncoesGeraisServer::CalculaStVeiculoNovoPorDIFAL(const std::string& pUFCliente) {
    auto e = Estado(Db(), pUFCliente);
    // The new-vehicle switch counts only together with the general one; set alone, it still gives
    // false.
    return e && Sim(*e, "ICMSST_PELA_DIFAL") && Sim(*e, "ICMSST_DIFAL_VEI_NOVO");
}

bool TdmFuncoesGeraisServer::RetornaFCPCompoeICMSSTDIFAL(const std::string& pUFCliente) {
    auto e = Estado(Db(), pUFCliente);
    // Does not look at the general switch, so it can be true for a state where
    // RetornaICMSSTPelaDIFAL is false.
    return e && Sim(*e, "FCP_COMPOE_ICMSST_DIFAL");
}

std::string TdmFuncoesGeraisServer::RetornaUFCliente(int Empresa, int Revenda, std::int64_t Cliente) {
    // The two tables have no joining condition: the statement pairs the one customer with the one
    // branch, so if either is missing there is no row and the answer is empty.
    auto row = Db().Query(
                       "select C.ENDERECO_MALA, C.UF_ENTREGA, C.UF_COBRANCA, R.UF from FAT_CLIENTE C, GER_REVENDA R "
                       "where C.CLIENTE = :Cliente and R.EMPRESA = :Empresa and R.REVENDA = :Revenda",
                       {{"Cliente", static_cast<std::int64_t>(Cliente)}, {"Empresa", Empresa}, {"Revenda", Revenda}})
                   .FirstRow();
    if (!row) return {};
    const std::string ufRevenda = Texto(*row, "UF");
    const int endereco = (*row)["ENDERECO_MALA"].AsInteger();
    // 1 takes the delivery state, 2 the billing state, and any other value the branch's state.
    std::string uf = endereco == 1 ? Texto(*row, "UF_ENTREGA") : endereco == 2 ? Texto(*row, "UF_COBRANCA") : ufRevenda;
    // A blank state in the chosen address also falls back to the branch: ENDERECO_MALA 2 with an
    // empty UF_COBRANCA gives the branch's UF.
    return uf.empty() ? ufRevenda : uf;
}

}  // namespace dms
