// The package's cost rules over the lines of a costing formula: the cost
// breakdown of a vehicle, the lines valued for a sale value, variable line
// percentages, the financial base and the sale value for a desired profit;
// and the accessories of a proposal.
#include <algorithm>
#include <map>

#include "dms/db/connection.h"
#include "leitura.h"
#include "pacotes.h"
#include "rzveiculocompartilhado01/ddm_veiculo_compartilhado_bd.h"

namespace rzveiculocompartilhado01 {

using Json = nlohmann::json;
using namespace leitura;

// A processing date set in props_ wins, cut to the whole day; zero or a negative value means the
// current date.
double TddmVeiculoCompartilhadoBD::DataProcessamento() const {
    return props_.tPvDataProcessamento > 0 ? std::floor(props_.tPvDataProcessamento) : kdt::Date();
}

// An empty tipo gives the lines of every type. The cast gives the parameter a type of its own
// where it is compared with a literal and no column can supply one.
std::vector<Row> TddmVeiculoCompartilhadoBD::LinhasFormula(int empresa, int formula, const std::string& tipo) {
    return Db().Query("select FORMULA, LINHA_FORMULA, TIPO, INCIDENCIA, PERCENTUAL from VEI_FORMULA_LINHA where "
                      "EMPRESA = :Empresa and FORMULA = :Formula and (cast(:Tipo as varchar(1)) = '' or TIPO = "
                      ":Tipo) order by LINHA_FORMULA",
                      {{"Empresa", empresa}, {"Formula", formula}, {"Tipo", tipo}})
        .Rows();
}

// A "V" line is a share of the sale value, so with one at hand it is worked out here: 100000 at
// 2.5 gives 2500. Other lines, and "V" lines without a sale value, go to BuscaIncidencia, which
// reads the line again and finds the base amount itself.
double TddmVeiculoCompartilhadoBD::ValorLinha(const Row& linha, int empresa, int revenda, const std::string& veiculo,
                                              double percentual, double venda, double data) {
    // Zero stands for "not given" and takes the percentage stored with the line.
    const double pct = percentual != 0 ? percentual : Numero(linha, "PERCENTUAL");
    if (Texto(linha, "INCIDENCIA") == "V" && venda > 0) return Arredonda(venda * pct / 100.0);
    return BuscaIncidencia(veiculo, std::to_string(Inteiro(linha, "FORMULA")), empresa, revenda,
                           Inteiro(linha, "LINHA_FORMULA"), pct, data, false, "H");
}

// Answers the accessory codes in ascending order as one text, such as "3, 7, 12", or an empty text
// when the negotiation has none.
std::string TddmVeiculoCompartilhadoBD::BuscaAcessoriosProposta(int pfEmpresa, int pfRevenda, int pfProposta,
                                                                int pfNegociacao) {
    // Without a positive negotiation number the proposal's final negotiation is used.
    const int negociacao = pfNegociacao > 0 ? pfNegociacao : BuscaNegociacao(pfEmpresa, pfRevenda, pfProposta);
    std::string texto;
    for (const Row& r : Db().Query("select ACESSORIO from VEI_ACESSORIO_NEGOCIACAO where EMPRESA = :Empresa and "
                                   "REVENDA = :Revenda and PROPOSTA = :Proposta and NEGOCIACAO = :Negociacao order by "
                                   "ACESSORIO",
                                   {{"Empresa", pfEmpresa}, {"Revenda", pfRevenda}, {"Proposta", pfProposta},
                                    {"Negociacao", negociacao}})
                            .Rows())
        texto += (texto.empty() ? "" : ", ") + std::to_string(Inteiro(r, "ACESSORIO"));
    return texto;
}

// Values the "C" lines of the formula, stores them in VEI_VEICULO_CUSTEIO in place of the earlier
// ones, and answers them as a packet. The totals go out twice, in c and in props_. c.pValor_PV is
// both input and output: a positive value is kept, otherwise it is filled in here.
Json TddmVeiculoCompartilhadoBD::CalculaCusteio(int pEmpresa, int, int pR, const std::string& pV,
                                                const std::string& pF, ValoresCusteio& c, const Json& pcdsCusteio,
                                                const Json&, const Json&) {
    const VeiculoLido v = Carrega(pEmpresa, pV);
    const std::string veiculo = v.veiculo;
    // A formula code that is not positive falls back to the formula of the vehicle.
    const int formula = Codigo(pF) > 0 ? Codigo(pF) : v.formula;
    const double data = DataProcessamento();
    // Percentages changed by the caller, by line number. They replace the stored ones for this
    // calculation only; VEI_FORMULA_LINHA is not written.
    const std::map<int, double> alterados = pacotes::PercentuaisAlterados(pcdsCusteio);
    // Has to be settled before the loop, because "V" lines are valued on it and the percentages
    // further down divide by it.
    if (c.pValor_PV <= 0) c.pValor_PV = ValorVendaDaRevenda(pEmpresa, pR, veiculo, data);
    const double contabil = CalculaCustoContabil(pEmpresa, pR, veiculo, "", data, "I");

    Json pacote = pacotes::Novo({{"LINHA_FORMULA", "integer"},
                                 {"INCIDENCIA", "string"},
                                 {"PERCENTUAL", "double"},
                                 {"DTA_REFERENCIA", "date"},
                                 {"VAL_HISTORICO", "double"},
                                 {"VAL_PRESENTE", "double"}});
    const dms::db::Params chave{{"Empresa", pEmpresa}, {"Veiculo", v.veiculo}, {"Formula", formula}};
    // Clearing first lets the calculation be repeated without duplicate rows and drops lines that
    // have left the formula. Rows of the vehicle under other formulas stay.
    Db().Execute("delete from VEI_VEICULO_CUSTEIO where EMPRESA = :Empresa and VEICULO = :Veiculo and FORMULA = "
                 ":Formula",
                 chave);
    double historico = 0, presente = 0;
    for (const Row& l : LinhasFormula(pEmpresa, formula, "C")) {
        const int numero = Inteiro(l, "LINHA_FORMULA");
        const auto alterado = alterados.find(numero);
        const double pct = alterado != alterados.end() ? alterado->second : Numero(l, "PERCENTUAL");
        const double valor = ValorLinha(l, pEmpresa, pR, veiculo, pct, c.pValor_PV, data);
        const double referencia = BuscaReferencia(veiculo, std::to_string(formula), pEmpresa, numero, data);
        // Only a reference date after the processing date lowers the amount; otherwise the present
        // value equals the historical one.
        const double atual =
            BuscaValorPresente(pEmpresa, props_.iPvIndicePagamento, valor, referencia, data, "", "");
        historico += valor;
        presente += atual;
        // The values are matched to the packet's fields by position, so their order must follow
        // the list given to pacotes::Novo.
        pacote["rows"].push_back(
            {numero, Texto(l, "INCIDENCIA"), pct, kdt::DateToIso(referencia), valor, atual});
        // Works on a copy, since chave must keep only its three key parameters for the next line.
        dms::db::Params linha = chave;
        linha.Add("Linha", numero).Add("Historico", valor).Add("Presente", atual);
        Db().Execute("insert into VEI_VEICULO_CUSTEIO (EMPRESA, VEICULO, FORMULA, LINHA_FORMULA, VAL_HISTORICO, "
                     "VAL_PRESENTE) values (:Empresa, :Veiculo, :Formula, :Linha, :Historico, :Presente)",
                     linha);
    }

    const double bonus = BonusDoVeiculo(pEmpresa, veiculo, data);
    // A base of zero or less gives 0 per cent, which keeps the division from failing when there is
    // no sale value or cost.
    auto percentual = [](double valor, double base) { return base > 0 ? Arredonda(valor / base * 100.0) : 0.0; };
    c.pControleNovo = v.novoUsado == "U" ? 0 : 1;
    // Holds the formula lines alone; the accounting cost is added only in the two cost totals that
    // follow.
    c.pValorPresente = Arredonda(presente);
    // With an accounting cost of 80000, lines of 5000, a sale value of 100000 and a bonus of 2000,
    // the cost is 85000, the margin 15000 and the gross profit 17000.
    c.pCustoHistorico = Arredonda(contabil + historico);
    c.pCustoPresente = Arredonda(contabil + presente);
    c.pMargemH = Arredonda(c.pValor_PV - c.pCustoHistorico);
    c.pMargemP = Arredonda(c.pValor_PV - c.pCustoPresente);
    c.pLucroBrutoH = Arredonda(c.pMargemH + bonus);
    c.pLucroBrutoP = Arredonda(c.pMargemP + bonus);
    // Profit and gross profit are the same amount and differ only in the base of their
    // percentages: 17000 is 17 per cent of a sale value of 100000 but 20 per cent of a cost of
    // 85000.
    c.pLucroHistorico = c.pLucroBrutoH;
    c.pLucroPresente = c.pLucroBrutoP;
    c.pPercHistoricoPV = percentual(c.pCustoHistorico, c.pValor_PV);
    c.pPercPresentePV = percentual(c.pCustoPresente, c.pValor_PV);
    c.pPercMargemH = percentual(c.pMargemH, c.pValor_PV);
    c.pPercMargemP = percentual(c.pMargemP, c.pValor_PV);
    c.pPercLucroBrutoH = percentual(c.pLucroBrutoH, c.pValor_PV);
    c.pPercLucroBrutoP = percentual(c.pLucroBrutoP, c.pValor_PV);
    c.pPercHistorico = percentual(c.pLucroHistorico, c.pCustoHistorico);
    c.pPercPresente = percentual(c.pLucroPresente, c.pCustoPresente);
    props_.CV_Custo_Total_H = c.pCustoHistorico;
    props_.CV_Custo_Total_P = c.pCustoPresente;
    props_.CV_Lucro_H = c.pLucroHistorico;
    props_.CV_Lucro_P = c.pLucroPresente;
    // The percentage kept here is the one over the sale value, the same base CalculaRentabilidade
    // uses for CV_Per_Lucro_H.
    props_.CV_Per_Lucro_H = c.pPercLucroBrutoH;
    props_.CV_Per_Lucro_P = c.pPercLucroBrutoP;
    return pacote;
}

// Values the lines of every type in the vehicle's own formula, for its branch of origin, and
// stores nothing in the database. The packet replaces whatever pfCDSFormula held; the sum of the
// lines is answered as text.
std::string TddmVeiculoCompartilhadoBD::BuscaCalculoVeiculo(Json& pfCDSFormula, int pfEmpresa,
                                                            const std::string& pfVeiculo, double pfValVenda) {
    const VeiculoLido v = Carrega(pfEmpresa, pfVeiculo);
    const std::string veiculo = v.veiculo;
    const double data = DataProcessamento();
    Json pacote = pacotes::Novo({{"LINHA_FORMULA", "integer"},
                                 {"TIPO", "string"},
                                 {"INCIDENCIA", "string"},
                                 {"PERCENTUAL", "double"},
                                 {"VAL_LINHA", "double"}});
    double total = 0;
    for (const Row& l : LinhasFormula(pfEmpresa, v.formula, "")) {
        // The 0 keeps each line on its stored percentage. When pfValVenda is not positive, "V"
        // lines are valued on the price worked out for the branch instead.
        const double valor = ValorLinha(l, pfEmpresa, v.revendaOrigem, veiculo, 0, pfValVenda, data);
        total += valor;
        pacote["rows"].push_back({Inteiro(l, "LINHA_FORMULA"), Texto(l, "TIPO"), Texto(l, "INCIDENCIA"),
                                  Numero(l, "PERCENTUAL"), valor});
    }
    pfCDSFormula = std::move(pacote);
    return Valor(total);
}

// A line is variable when it has bands in VEI_FORMULA_LINHA_PER. Each band names one of the
// percentages passed in and a range for it, and the first band that matches in CONTADOR order
// decides.
double TddmVeiculoCompartilhadoBD::BuscaPercentualVariavel(int pfEmpresa, int pfLinhaFormula,
                                                           const std::string& pfFormula, double pfPercHistorico,
                                                           double pfPercPresente, double pfPercMargemP,
                                                           double pfPercMargemH, double pfPercLucroBrutoP,
                                                           double pfPercLucroBrutoH, bool& pfEhVariavel) {
    const dms::db::Params chave{{"Empresa", pfEmpresa}, {"Formula", Codigo(pfFormula)}, {"Linha", pfLinhaFormula}};
    const auto faixas = Db().Query("select BASE_PERCENTUAL, PERC_INICIAL, PERC_FINAL, PERCENTUAL from "
                                   "VEI_FORMULA_LINHA_PER where EMPRESA = :Empresa and FORMULA = :Formula and "
                                   "LINHA_FORMULA = :Linha order by CONTADOR",
                                   chave)
                            .Rows();
    pfEhVariavel = !faixas.empty();
    // A line without bands answers its fixed percentage, or 0 when the line does not exist.
    if (!pfEhVariavel)
        return Db().Query("select PERCENTUAL from VEI_FORMULA_LINHA where EMPRESA = :Empresa and FORMULA = :Formula "
                          "and LINHA_FORMULA = :Linha",
                          chave)
            .OptionalScalar<double>()
            .value_or(0);
    const std::map<std::string, double> medidas{{"H", pfPercHistorico},    {"P", pfPercPresente},
                                                {"MP", pfPercMargemP},     {"MH", pfPercMargemH},
                                                {"LP", pfPercLucroBrutoP}, {"LH", pfPercLucroBrutoH}};
    for (const Row& f : faixas) {
        const auto medida = medidas.find(Texto(f, "BASE_PERCENTUAL"));
        // A band whose base code is not in the map is passed over and the next one is tried.
        if (medida == medidas.end()) continue;
        // Both limits belong to the band. With bands 0 to 5 and 5 to 10, a measure of exactly 5
        // takes whichever has the lower CONTADOR.
        if (medida->second >= Numero(f, "PERC_INICIAL") && medida->second <= Numero(f, "PERC_FINAL"))
            return Numero(f, "PERCENTUAL");
    }
    // No band matched: the answer is 0 while pfEhVariavel stays true, which tells this case from a
    // fixed percentage of 0.
    return 0;
}

// Takes the "R" lines of the formula off the sale value. With a sale of 100000 and one "V" line of
// 10 per cent the base is 90000, which is also left in props_.Base_Financeiro.
double TddmVeiculoCompartilhadoBD::CalculaBaseFinanceiro(int pfEmpresa, int pfRevenda, const std::string& pfVeiculo,
                                                         const std::string& pfFormula, double pfDataProcessamento) {
    const VeiculoLido v = Carrega(pfEmpresa, pfVeiculo);
    const std::string veiculo = v.veiculo;
    const int formula = Codigo(pfFormula) > 0 ? Codigo(pfFormula) : v.formula;
    const double data = std::floor(pfDataProcessamento);
    const double venda = ValorVendaDaRevenda(pfEmpresa, pfRevenda, veiculo, data);
    double receber = 0;
    for (const Row& l : LinhasFormula(pfEmpresa, formula, "R"))
        receber += ValorLinha(l, pfEmpresa, pfRevenda, veiculo, 0, venda, data);
    props_.Base_Financeiro = Arredonda(venda - receber);
    return props_.Base_Financeiro;
}

// Works on the vehicle held by LerVeiculo, not on the company passed in, and answers 0 when none
// is held or no exit note is found.
double TddmVeiculoCompartilhadoBD::BuscaValorNotaSaida(int, int, const std::string& pfIdentificacao,
                                                       const std::string&) {
    if (!veiculo_) return 0;
    auto r = Db().Query("select C.TOT_NOTA_FISCAL, MV.VAL_TOTAL from VEI_VEICULO V join FAT_MOVIMENTO_CAPA C on "
                        "C.EMPRESA = V.EMPRESA_NFSAIDA and C.REVENDA = V.REVENDA_NFSAIDA and C.NUMERO_NOTA_FISCAL = "
                        "V.NUMERO_NOTA_NFSAIDA and C.SERIE_NOTA_FISCAL = V.SERIE_NOTA_FISCAL_NFSAIDA and "
                        "C.TIPO_TRANSACAO = V.TIPO_TRANSACAO_NFSAIDA and C.CONTADOR = V.CONTADOR_NFSAIDA left join "
                        "FAT_MOVIMENTO_VEICULO MV on MV.EMPRESA = C.EMPRESA and MV.REVENDA = C.REVENDA and "
                        "MV.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and MV.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL "
                        "and MV.TIPO_TRANSACAO = C.TIPO_TRANSACAO and MV.CONTADOR = C.CONTADOR and MV.VEICULO = "
                        "V.VEICULO where V.EMPRESA = :Empresa and V.VEICULO = :Veiculo",
                        {{"Empresa", veiculo_->empresa}, {"Veiculo", veiculo_->veiculo}})
                 .OptionalRow();
    if (!r) return 0;
    // "T" asks for the total of the whole note; anything else gives the amount of this vehicle's
    // item on it.
    return Arredonda(Numero(*r, kdt::Trim(pfIdentificacao) == "T" ? "TOT_NOTA_FISCAL" : "VAL_TOTAL"));
}

double TddmVeiculoCompartilhadoBD::CalculaValorCfeLucroDesejado(
    int PEmpresa, int PRevenda, const std::string& PVeiculo, const std::string& PRentabilidade,
    const std::string& PValorizacao, double PPercentual, double PDataProcessamento, bool, bool,
    const Json& cdsFormulaAlterada, bool pPassouCds) {
    const VeiculoLido v = Carrega(PEmpresa, PVeiculo);
    const std::string veiculo = v.veiculo;
    const double data = std::floor(PDataProcessamento);
    double custo = CalculaCustoContabil(PEmpresa, PRevenda, veiculo, "", data, "I");
    // The lines over the sale value itself ("V") take their share of it.
    double sobreVenda = 0;
    // Only "H" brings the formula lines in; otherwise the accounting cost stands alone.
    if (kdt::Trim(PValorizacao) == "H") {
        const auto alterados =
            pPassouCds ? pacotes::PercentuaisAlterados(cdsFormulaAlterada) : std::map<int, double>{};
        for (const Row& l : LinhasFormula(PEmpresa, v.formula, "C")) {
            const auto alterado = alterados.find(Inteiro(l, "LINHA_FORMULA"));
            const double pct = alterado != alterados.end() ? alterado->second : Numero(l, "PERCENTUAL");
            if (Texto(l, "INCIDENCIA") == "V")
                sobreVenda += pct;
            else
                custo += ValorLinha(l, PEmpresa, PRevenda, veiculo, pct, 0, data);
        }
    }
    // The bonus lowers the amount the sale has to recover, and only when PRentabilidade is "S".
    const double bonus = kdt::Trim(PRentabilidade) == "S" ? BonusDoVeiculo(PEmpresa, veiculo, data) : 0;
    const double fator = 1.0 - PPercentual / 100.0 - sobreVenda / 100.0;
    // When profit and "V" lines take up the whole sale value or more, such as 70 and 40 per cent,
    // no price can satisfy the equation and the answer is 0.
    if (fator <= 0) return 0;
    return Arredonda((custo - bonus) / fator);
}

}  // namespace rzveiculocompartilhado01
