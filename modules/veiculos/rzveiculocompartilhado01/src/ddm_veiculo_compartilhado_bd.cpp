/*
 * Works out price, cost, present value, stock days and bonuses of a vehicle, and moves sale
 * proposals from one situation to another. Queries go through Db(), which needs InicializaDM and
 * SetaSQLConnection to have run. Vehicle data comes from Carrega; LerVeiculo keeps one vehicle in
 * veiculo_, which then serves as a cache and as the subject of methods that take no vehicle code.
 * Costs build on CalculaCustoContabil and BuscaIncidencia, sale values on CalculoValorVenda.
 * Several calculations also leave results in props_, so a later call can overwrite what an earlier
 * one left there.
 */
#include "rzveiculocompartilhado01/ddm_veiculo_compartilhado_bd.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/db/provider.h"
#include "dms/db/query.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "leitura.h"

namespace rzveiculocompartilhado01 {

using dms::db::Row;
using Json = nlohmann::json;
using namespace leitura;


// Keeps the function rather than a connection, so the owner is asked again at each
// SetaSQLConnection.
TddmVeiculoCompartilhadoBD::TddmVeiculoCompartilhadoBD(std::function<dms::db::Connection*()> conexaoDoDono)
    : conexaoDoDono_(std::move(conexaoDoDono)) {}

// Only opens the way for Db(); no connection is taken until SetaSQLConnection.
void TddmVeiculoCompartilhadoBD::InicializaDM() { inicializado_ = true; }

// Forgets the connection in use and the vehicle held. The assigned connection, the packets of
// LerParametro and props_ keep their contents.
void TddmVeiculoCompartilhadoBD::FinalizaDM() {
    conexao_ = nullptr;
    veiculo_.reset();
    inicializado_ = false;
}

// An assigned connection goes before the owner's. With neither, conexao_ becomes null and the
// error appears at the next Db() call, not here.
void TddmVeiculoCompartilhadoBD::SetaSQLConnection() {
    conexao_ = atribuida_ ? atribuida_ : (conexaoDoDono_ ? conexaoDoDono_() : nullptr);
}

// Clears only the connection in use; an assigned one is picked up again by the next
// SetaSQLConnection.
void TddmVeiculoCompartilhadoBD::LimpaSQLConnection() { conexao_ = nullptr; }

// Takes effect at the next SetaSQLConnection. The pointer is only borrowed and must stay valid as
// long as it can be used; passing null goes back to the owner's connection.
void TddmVeiculoCompartilhadoBD::AtribuiConexao(dms::db::Connection* conexao) { atribuida_ = conexao; }

// The single way to the database in this class: it throws before InicializaDM or without a
// connection, so callers need no checks of their own.
dms::db::Connection& TddmVeiculoCompartilhadoBD::Db() {
    if (!inicializado_) throw std::runtime_error("O objeto de vendas de veículos não foi inicializado.");
    if (!conexao_) throw std::runtime_error("O objeto de vendas de veículos não tem conexão com o banco de dados.");
    return *conexao_;
}

// Runs a query through a data set and its provider to get the rows as a JSON packet with "fields"
// and "rows". Both objects live only for this call.
Json TddmVeiculoCompartilhadoBD::Pacote(const std::string& sql, const Json& params) {
    dms::db::SQLDataSet ds("sdsPacote", &Db());
    ds.SetCommandText(sql);
    dms::db::DataSetProvider p("dspPacote", &ds);
    return p.GetRecords(params);
}

// --- reads ---

VeiculoLido TddmVeiculoCompartilhadoBD::Carrega(int empresa, const std::string& veiculo) {
    // The code is normalised before the comparison because veiculo_ holds it in that form.
    const std::string codigo = CodigoVeiculo(veiculo);
    // The vehicle held is answered without a query, so changes made in the database after
    // LerVeiculo are not seen until it is read again. Other vehicles are read each time and are
    // not kept.
    if (veiculo_ && veiculo_->empresa == empresa && veiculo_->veiculo == codigo) return *veiculo_;
    // The left join lets a vehicle without a record in OFI_FICHA_SEGUIMENTO load as well.
    auto r = Db().Query("select V.VEICULO, V.MODELO, V.CHASSI, V.NOVO_USADO, V.FORMULA, V.REVENDA_ORIGEM, V.DTA_VENDA, "
                        "F.EDICAO, F.PACOTE, F.TIPO_PINTURA, F.ANO_FABRICACAO, F.ANO_MODELO, F.PORTAS "
                        "from VEI_VEICULO V left join OFI_FICHA_SEGUIMENTO F on F.EMPRESA = V.EMPRESA and "
                        "F.CHASSI = V.CHASSI where V.EMPRESA = :Empresa and V.VEICULO = :Veiculo",
                        {{"Empresa", empresa}, {"Veiculo", codigo}})
                 .OptionalRow();
    // An unknown vehicle is an error here, so callers can use the result unchecked; LerVeiculo is
    // the one that turns it into false.
    if (!r) throw std::runtime_error("Veículo " + kdt::Trim(veiculo) + " não encontrado.");
    VeiculoLido v;
    v.empresa = empresa;
    v.veiculo = codigo;
    v.modelo = Texto(*r, "MODELO");
    v.chassi = Texto(*r, "CHASSI");
    v.novoUsado = Texto(*r, "NOVO_USADO");
    v.formula = Inteiro(*r, "FORMULA");
    v.revendaOrigem = Inteiro(*r, "REVENDA_ORIGEM");
    v.dtaVenda = Data(*r, "DTA_VENDA");
    v.edicao = Texto(*r, "EDICAO");
    v.pacote = Texto(*r, "PACOTE");
    v.tipoPintura = Texto(*r, "TIPO_PINTURA");
    v.anoFabricacao = Inteiro(*r, "ANO_FABRICACAO");
    v.anoModelo = Inteiro(*r, "ANO_MODELO");
    v.portas = Inteiro(*r, "PORTAS");
    return v;
}

// Makes the vehicle the current one for the methods that rely on veiculo_. After false there is no
// current vehicle.
bool TddmVeiculoCompartilhadoBD::LerVeiculo(int pfEmpresa, const std::string& pfVeiculo, bool) {
    // Must come before Carrega: it forces a fresh read even of the same vehicle and leaves no
    // earlier one behind on failure.
    veiculo_.reset();
    if (CodigoVeiculo(pfVeiculo).empty()) return false;
    try {
        veiculo_ = Carrega(pfEmpresa, pfVeiculo);
    } catch (const std::runtime_error&) {
        // While Conectado() holds, the error is answered as a vehicle that could not be read;
        // without a connection it is passed on, so that an outage does not look like a missing
        // vehicle.
        if (!Conectado()) throw;
        return false;
    }
    return true;
}

// Keeps the parameters and the branch record for the two methods below. The result speaks only of
// the parameters; a missing branch record does not make it false.
bool TddmVeiculoCompartilhadoBD::LerParametro(int pfEmpresa, int pfRevenda) {
    const Json params{{"Empresa", pfEmpresa}, {"Revenda", pfRevenda}};
    parametro_ = Pacote("select * from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda", params);
    revenda_ = Pacote("select * from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda", params);
    return !parametro_["rows"].empty();
}

Json TddmVeiculoCompartilhadoBD::BuscaCdsParametro() {
    // Before LerParametro the answer is an empty packet of the same shape, so readers can go
    // through "fields" and "rows" without a null check.
    return parametro_.is_null() ? Json{{"fields", Json::array()}, {"rows", Json::array()}} : parametro_;
}

Json TddmVeiculoCompartilhadoBD::BuscaCdsRevenda() {
    return revenda_.is_null() ? Json{{"fields", Json::array()}, {"rows", Json::array()}} : revenda_;
}

// Gives a text such as "USADO M1 2022/2023", with year of manufacture before model year. Any code
// other than "U" reads as "NOVO".
std::string TddmVeiculoCompartilhadoBD::MontaClassificacaoVeiculo() {
    if (!veiculo_) return {};
    const VeiculoLido& v = *veiculo_;
    return fmt::format("{} {} {}/{}", v.novoUsado == "U" ? "USADO" : "NOVO", v.modelo, v.anoFabricacao, v.anoModelo);
}

// Price of an edition for one model year, with the paint included. An edition not on file gives 0,
// which CalculoValorVenda takes as "keep the model's price".
double TddmVeiculoCompartilhadoBD::BuscaValorEdicao(int PEmpresa, const std::string& PModelo,
                                                    const std::string& PTipoPintura, const std::string& PEdicao,
                                                    int PAnoModelo) {
    auto r = Db().Query("select E.VAL_EDICAO, E.VAL_PINTURA_S1, E.VAL_PINTURA_M1, E.VAL_PINTURA_P1, E.VAL_PINTURA_E1, "
                        "M.VAL_PINTURA_S, M.VAL_PINTURA_M, M.VAL_PINTURA_P, M.VAL_PINTURA_E from VEI_MODELO_EDICAO E "
                        "join VEI_MODELO M on M.EMPRESA = E.EMPRESA and M.MODELO = E.MODELO where E.EMPRESA = :Empresa "
                        "and E.MODELO = :Modelo and E.EDICAO = :Edicao and E.ANO_MODELO = :Ano",
                        {{"Empresa", PEmpresa}, {"Modelo", PModelo}, {"Edicao", PEdicao}, {"Ano", PAnoModelo}})
                 .OptionalRow();
    if (!r) return 0;
    double valor = Numero(*r, "VAL_EDICAO");
    const std::string daEdicao = ColunaPintura(PTipoPintura, "1");
    if (!daEdicao.empty()) {
        const auto* e = r->Find(daEdicao);
        // The edition's own paint price counts whenever it is filled in, even with 0; only a null
        // one falls back to the model's. An edition of 90000 with a null paint price and 1500 on
        // the model gives 91500.
        valor += e && !e->IsNull() ? e->AsFloat() : Numero(*r, ColunaPintura(PTipoPintura));
    }
    return Arredonda(valor);
}

// Company, package, model year and paint type must all match; without such a row the package is
// worth 0.
double TddmVeiculoCompartilhadoBD::BuscaValorPacote(int PEmpresa, const std::string& PPacote, int pAnomodelo,
                                                    const std::string& pTipoPintura) {
    return Arredonda(Db().Query("select VAL_PACOTE from VEI_PACOTE_ANO where EMPRESA = :Empresa and PACOTE = :Pacote "
                                "and ANO_MODELO = :Ano and TIPO_PINTURA = :Pintura and TIPO_PRECO = 'V'",
                                {{"Empresa", PEmpresa}, {"Pacote", PPacote}, {"Ano", pAnomodelo},
                                 {"Pintura", pTipoPintura}})
                             .OptionalScalar<double>()
                             .value_or(0));
}

// Callers pass "N" exactly when they use package prices, so an option inside the package is not
// charged a second time.
double TddmVeiculoCompartilhadoBD::SomaOpcionais(int pfEmpresa, const std::string& pfConsideraOpc,
                                                 const std::string& pfChassi) {
    // "S": every option of the chassis; otherwise those its package does
    // not hold (the package's value prices those).
    std::string sql =
        "select sum(O.VAL_OPCIONAL) from OFI_FICHA_OPCIONAL FO join VEI_OPCIONAL O on O.EMPRESA = FO.EMPRESA and "
        "O.OPCIONAL = FO.OPCIONAL where FO.EMPRESA = :Empresa and FO.CHASSI = :Chassi";
    if (pfConsideraOpc != "S")
        sql += " and not exists (select 1 from OFI_FICHA_SEGUIMENTO F join VEI_OPCIONAL_PACOTE P on P.EMPRESA = "
               "F.EMPRESA and P.PACOTE = F.PACOTE and P.MODELO = F.MODELO where F.EMPRESA = FO.EMPRESA and F.CHASSI = "
               "FO.CHASSI and P.OPCIONAL = FO.OPCIONAL)";
    return Arredonda(
        Db().Query(sql, {{"Empresa", pfEmpresa}, {"Chassi", pfChassi}}).OptionalScalar<double>().value_or(0));
}

// Price of the current vehicle without its options, but with freight, since CalculoValorVenda adds
// it. A base of 80000, options of 5000 and freight of 1200 make 86200, and the answer is 81200.
double TddmVeiculoCompartilhadoBD::BuscaValorCadastroModelos(int PEmpresa, bool PUsaPrecoEdicao,
                                                             bool PUsaPrecoPacote, int) {
    if (!veiculo_) return 0;
    // A copy of the vehicle is used for the rest of the method.
    const VeiculoLido v = *veiculo_;
    // The registry price leaves the sale's values kept by the package as they were.
    const Propriedades guardadas = props_;
    const double venda =
        CalculoValorVenda(PEmpresa, 0, "", v.veiculo, 0, PUsaPrecoEdicao, PUsaPrecoPacote);
    props_ = guardadas;
    // The option rule must be the same one CalculoValorVenda applied, or the amount taken off
    // would differ from the amount added.
    return Arredonda(venda - SomaOpcionais(PEmpresa, PUsaPrecoPacote ? "N" : "S", v.chassi));
}

// "C" asks for the note plus the expenses that make up the cost; any other code gives the note
// alone, where the date plays no part.
double TddmVeiculoCompartilhadoBD::BuscaValorNotaEntrada(int pfEmpresa, int pfRevenda,
                                                         const std::string& pfIncidencia, double pfData) {
    if (!veiculo_) return 0;
    constexpr double kSemLimite = 2958465;  // 31/12/9999
    const bool custo = kdt::Trim(pfIncidencia) == "C";
    // Without a date the far limit is passed, so no expense is left out for being too recent.
    return CalculaCustoContabil(pfEmpresa, pfRevenda, veiculo_->veiculo, "",
                                pfData > 0 ? pfData : kSemLimite, custo ? "I" : "N");
}

// When several branches have this proposal number for the vehicle, the lowest branch is answered;
// 0 means none.
int TddmVeiculoCompartilhadoBD::BuscaRevendaProposta(int pfEmpresa, int pfProposta, const std::string& pfVeiculo) {
    return Db().Query("select first 1 REVENDA from VEI_PROPOSTA where EMPRESA = :Empresa and PROPOSTA = :Proposta "
                      "and VEICULO = :Veiculo order by REVENDA",
                      {{"Empresa", pfEmpresa}, {"Proposta", pfProposta}, {"Veiculo", CodigoVeiculo(pfVeiculo)}})
        .OptionalScalar<int>()
        .value_or(0);
}

int TddmVeiculoCompartilhadoBD::BuscaProposta(int pfEmpresa, int& pfRevenda, const std::string& pfVeiculo,
                                              std::int64_t pfCliente) {
    // The newest live proposal of the vehicle (of the customer, when given),
    // the caller's branch first.
    auto r = Db().Query("select first 1 P.REVENDA, P.PROPOSTA from VEI_PROPOSTA P where P.EMPRESA = :Empresa and "
                        "P.VEICULO = :Veiculo and P.SITUACAO not in ('8', '9') and (cast(:Cliente as integer) = 0 or "
                        "P.CLIENTE_PROPRIETARIO = :Cliente) order by case when P.REVENDA = cast(:Revenda as integer) then 0 else 1 end, "
                        "P.PROPOSTA desc",
                        {{"Empresa", pfEmpresa}, {"Veiculo", CodigoVeiculo(pfVeiculo)}, {"Cliente", pfCliente},
                         {"Revenda", pfRevenda}})
                 .OptionalRow();
    // pfRevenda is a preference, not a filter, and changes only when a proposal is found. Asked
    // for branch 2, proposal 10 of branch 2 comes before proposal 15 of branch 1; with nothing in
    // branch 2, 15 is answered and pfRevenda becomes 1.
    if (!r) return 0;
    pfRevenda = Inteiro(*r, "REVENDA");
    return Inteiro(*r, "PROPOSTA");
}

// Answers 0 when the proposal does not exist or has no final negotiation.
int TddmVeiculoCompartilhadoBD::BuscaNegociacao(int pfEmpresa, int pfRevenda, int pfProposta) {
    return Db().Query("select NEGOCIACAO_FINAL from VEI_PROPOSTA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                      "PROPOSTA = :Proposta",
                      {{"Empresa", pfEmpresa}, {"Revenda", pfRevenda}, {"Proposta", pfProposta}})
        .OptionalScalar<int>()
        .value_or(0);
}

// --- cost ---

double TddmVeiculoCompartilhadoBD::CalculaCustoContabil(int PEmpresa, int, const std::string& PVeiculo,
                                                        const std::string&, double PDataProcessamento,
                                                        const std::string& PTipo) {
    // The entry note is found through the key stored on the vehicle, so the branch passed in does
    // not affect the result. Type "I" adds expenses to the note; other types stop at the note.
    const std::string veiculo = CodigoVeiculo(PVeiculo);
    const double nota =
        Db().Query("select sum(MV.VAL_TOTAL) from VEI_VEICULO V join FAT_MOVIMENTO_VEICULO MV on MV.EMPRESA = "
                   "V.EMPRESA_NFENTRADA and MV.REVENDA = V.REVENDA_NFENTRADA and MV.NUMERO_NOTA_FISCAL = "
                   "V.NUMERO_NOTA_NFENTRADA and MV.SERIE_NOTA_FISCAL = V.SERIE_NOTA_NFENTRADA and MV.TIPO_TRANSACAO = "
                   "V.TIPO_TRANSACAO_NFENTRADA and MV.CONTADOR = V.CONTADOR_NFENTRADA and MV.VEICULO = V.VEICULO "
                   "where V.EMPRESA = :Empresa and V.VEICULO = :Veiculo",
                   {{"Empresa", PEmpresa}, {"Veiculo", veiculo}})
            .OptionalScalar<double>()
            .value_or(0);
    if (PTipo != "I") return Arredonda(nota);
    // Only expenses marked as part of the accounting cost and dated up to the processing date
    // count; later ones enter when the cost is worked out for a later date.
    const double despesas =
        Db().Query("select sum(VAL_DESPESA_VEICULO) from VEI_DESPESA_VEICULO where EMPRESA = :Empresa and VEICULO = "
                   ":Veiculo and COMPOE_CUSTO_CONTABIL = 'S' and DTA_DESPESA_VEICULO <= :Data",
                   {{"Empresa", PEmpresa}, {"Veiculo", veiculo}, {"Data", dms::db::Value::DateTime(PDataProcessamento)}})
            .OptionalScalar<double>()
            .value_or(0);
    return Arredonda(nota + despesas);
}

// The line's incidence code chooses a base amount and the percentage is applied to it: "N" with an
// entry note of 70000 at 2 per cent gives 1400. An unknown code leaves the base at 0, and so the
// result.
double TddmVeiculoCompartilhadoBD::BuscaIncidencia(const std::string& pfVeiculo, const std::string& pfFormula,
                                                   int pfEmpresa, int pfRevenda, int pfLinha, double pfPercentual,
                                                   double pfDataProcessamento, bool, const std::string&) {
    auto linha = Db().Query("select INCIDENCIA, PERCENTUAL from VEI_FORMULA_LINHA where EMPRESA = :Empresa and "
                            "FORMULA = :Formula and LINHA_FORMULA = :Linha",
                            {{"Empresa", pfEmpresa}, {"Formula", Codigo(pfFormula)}, {"Linha", pfLinha}})
                     .OptionalRow();
    if (!linha) return 0;
    const std::string incidencia = Texto(*linha, "INCIDENCIA");
    const double percentual = pfPercentual != 0 ? pfPercentual : Numero(*linha, "PERCENTUAL");
    // A missing vehicle raises an error here, whatever base the line uses.
    const VeiculoLido v = Carrega(pfEmpresa, pfVeiculo);
    double base = 0;
    if (incidencia == "V") {
        // There is no endless recursion: the sale value is built from price tables and never reads
        // formula lines.
        base = ValorVendaDaRevenda(pfEmpresa, pfRevenda, pfVeiculo, pfDataProcessamento);
    } else if (incidencia == "N" || incidencia == "C") {
        // "C" takes the note with its expenses, "N" the note alone.
        base = CalculaCustoContabil(pfEmpresa, pfRevenda, pfVeiculo, pfFormula, pfDataProcessamento,
                                    incidencia == "C" ? "I" : "N");
    } else if (incidencia == "D") {
        // Unlike the accounting cost, this base sums the vehicle's expenses whatever their date
        // and mark.
        base = Db().Query("select sum(VAL_DESPESA_VEICULO) from VEI_DESPESA_VEICULO where EMPRESA = :Empresa and "
                          "VEICULO = :Veiculo",
                          {{"Empresa", pfEmpresa}, {"Veiculo", v.veiculo}})
                   .OptionalScalar<double>()
                   .value_or(0);
    } else if (incidencia == "U") {
        base = BonusDoVeiculo(pfEmpresa, pfVeiculo, pfDataProcessamento);
    }
    return Arredonda(base * percentual / 100.0);
}

// Due date of a line: its reference date plus DIAS_VECTO. An entry on 10/03 with 30 days gives
// 09/04.
double TddmVeiculoCompartilhadoBD::BuscaReferencia(const std::string& pfVeiculo, const std::string& pfFormula,
                                                   int pfEmpresa, int pfLinha, double pfDataProcessamento) {
    auto linha = Db().Query("select REFERENCIA, DIAS_VECTO from VEI_FORMULA_LINHA where EMPRESA = :Empresa and "
                            "FORMULA = :Formula and LINHA_FORMULA = :Linha",
                            {{"Empresa", pfEmpresa}, {"Formula", Codigo(pfFormula)}, {"Linha", pfLinha}})
                     .OptionalRow();
    const double hoje = std::floor(pfDataProcessamento);
    // Without the line there are no days to add, and the processing date itself is answered.
    if (!linha) return hoje;
    const std::string referencia = Texto(*linha, "REFERENCIA");
    const std::string veiculo = CodigoVeiculo(pfVeiculo);
    double base = 0;
    if (referencia == "E") {
        // kNotaEntrada completes the statement from the column list on and takes the company and
        // vehicle parameters.
        base = Db().Query(std::string("select C.DTA_ENTRADA_SAIDA") + kNotaEntrada,
                          {{"Empresa", pfEmpresa}, {"Veiculo", veiculo}})
                   .OptionalScalar<double>()
                   .value_or(0);
    } else if (referencia == "F" || referencia == "V") {
        base = Db().Query(std::string("select ") + (referencia == "F" ? "DTA_FAT_FABRICA" : "DTA_VENDA") +
                              " from VEI_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                          {{"Empresa", pfEmpresa}, {"Veiculo", veiculo}})
                   .OptionalScalar<double>()
                   .value_or(0);
    }
    // A date not filled in yet, or a reference code not handled above, counts from the processing
    // date.
    base = base > 0 ? std::floor(base) : hoje;
    return base + Inteiro(*linha, "DIAS_VECTO");
}

// Historical cost only: the accounting cost plus each "C" line at its stored percentage, with no
// present value. Nothing is stored in the database, unlike CalculaCusteio.
std::string TddmVeiculoCompartilhadoBD::CalculoCustoVeiculo(const std::string&, const std::string& pfVeiculo,
                                                            double pfDataRef, int pfEmpresa, int pfRevenda, int, int) {
    const VeiculoLido v = Carrega(pfEmpresa, pfVeiculo);
    double total = CalculaCustoContabil(pfEmpresa, pfRevenda, pfVeiculo, std::to_string(v.formula), pfDataRef, "I");
    for (const Row& l : Db().Query("select LINHA_FORMULA from VEI_FORMULA_LINHA where EMPRESA = :Empresa and FORMULA "
                                   "= :Formula and TIPO = 'C' order by LINHA_FORMULA",
                                   {{"Empresa", pfEmpresa}, {"Formula", v.formula}})
                              .Rows()) {
        total += BuscaIncidencia(pfVeiculo, std::to_string(v.formula), pfEmpresa, pfRevenda,
                                 Inteiro(l, "LINHA_FORMULA"), 0, pfDataRef, false, "H");
    }
    props_.CV_Custo_Total_H = Arredonda(total);
    return Valor(total);
}

// The branch decides whether edition and package prices are used; the price row itself is chosen
// by the vehicle's branch of origin in CalculoValorVenda. A branch without parameters uses
// neither.
double TddmVeiculoCompartilhadoBD::ValorVendaDaRevenda(int empresa, int revenda, const std::string& veiculo,
                                                       double data) {
    auto p = Db().Query("select UTILIZA_PRECO_EDICAO, UTILIZA_PRECO_PACOTE from VEI_PARAMETRO where EMPRESA = "
                        ":Empresa and REVENDA = :Revenda",
                        {{"Empresa", empresa}, {"Revenda", revenda}})
                 .OptionalRow();
    return CalculoValorVenda(empresa, revenda, "", veiculo, data, p && Texto(*p, "UTILIZA_PRECO_EDICAO") == "S",
                             p && Texto(*p, "UTILIZA_PRECO_PACOTE") == "S");
}

double TddmVeiculoCompartilhadoBD::BonusDoVeiculo(int empresa, const std::string& veiculo, double dataVenda) {
    const VeiculoLido v = Carrega(empresa, veiculo);
    // Type 1 answers the total as text. The empty purchase date and group leave those two filters
    // out, and the empty text that stands for no bonus becomes 0.
    return kdt::StrToFloatDef(BuscaDadosBonus(veiculo, v.chassi, v.modelo, v.edicao, v.pacote, "",
                                              kdt::FormatDateTime("dd/mm/yyyy", dataVenda), empresa, v.anoFabricacao,
                                              v.anoModelo, v.portas, "", 1),
                              0);
}

// --- present value ---

namespace {

// The months of the index between the base date and a later date: whole
// calendar months from the base (a month on from 31/01 is the last day of
// February), then the days left over as thirtieths of a month.
double MesesDesde(double base, double data) {
    int ano = 0, mes = 0, dia = 0;
    kdt::DecodeDate(base, ano, mes, dia);
    // Each step counts from the original day, not from the month before, so 31/01 goes to 28/02
    // and then to 31/03 rather than 28/03.
    auto somaMeses = [&](int meses) {
        // Counting months from zero makes the year carry over by itself: 12/2023 plus one is
        // 24288, which gives year 2024 and month 1.
        const int total = ano * 12 + (mes - 1) + meses;
        const int a = total / 12, m = total % 12 + 1;
        static constexpr int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool bissexto = (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
        const int ultimo = m == 2 && bissexto ? 29 : kDias[m - 1];
        return kdt::EncodeDate(a, m, std::min(dia, ultimo));
    };
    int meses = 0;
    while (somaMeses(meses + 1) <= data) ++meses;
    // From 31/01/2023 to 15/03/2023 there is one whole month, up to 28/02, and 15 days, so 1.5.
    // BuscaValorPresente calls this only with a date after the base, so the result is positive.
    return meses + (data - somaMeses(meses)) / 30.0;
}

}  // namespace

// pfData1 is the date of the amount, pfData2 the base date the amount is
// brought to: an amount due after the base is discounted back to it by the
// index's monthly rate in force on the base date; one due on or before the
// base keeps its nominal value.
double TddmVeiculoCompartilhadoBD::BuscaValorPresente(int pfEmpresa, int pfIndice, double pfValor, double pfData1,
                                                      double pfData2, const std::string&, const std::string&) {
    // Times are dropped so that two moments of the same day count as the same date.
    const double vencimento = std::floor(pfData1), base = std::floor(pfData2);
    if (vencimento <= base) return Arredonda(pfValor);
    // The latest rate dated on or before the base; later rates play no part even if the amount
    // falls due after them.
    const auto taxa = Db().Query("select first 1 VAL_INDICE from FIN_VALOR_INDICE where EMPRESA = :Empresa and INDICE "
                                 "= :Indice and DTA_INDICE <= :Data order by DTA_INDICE desc",
                                 {{"Empresa", pfEmpresa}, {"Indice", pfIndice},
                                  {"Data", dms::db::Value::DateTime(base)}})
                          .OptionalScalar<double>();
    // Without a rate the amount is not discounted.
    if (!taxa) return Arredonda(pfValor);
    // Compound discount, with parts of a month as a fractional exponent: 1000 due in two months at
    // 1 per cent gives 1000 / 1.0201, about 980.30.
    return Arredonda(pfValor / std::pow(1.0 + *taxa / 100.0, MesesDesde(base, vencimento)));
}

// Same calculation as BuscaValorPresente, with the result also kept in
// props_.Valor_Venda_presente.
double TddmVeiculoCompartilhadoBD::CalculaValorPresente(int pfEmpresa, int, int pfIndice,
                                                        const std::string& pfIncidencia, const std::string&,
                                                        double pfValor, double pfData1, double pfData2) {
    const double v = BuscaValorPresente(pfEmpresa, pfIndice, pfValor, pfData1, pfData2, pfIncidencia, "");
    props_.Valor_Venda_presente = v;
    return v;
}

// --- price and stock ---

double TddmVeiculoCompartilhadoBD::CalculoValorVenda(int PEmpresa, int, const std::string&,
                                                     const std::string& PVeiculo, double, bool PUsaPrecoEdicao,
                                                     bool PUsaPrecoPacote) {
    // Builds the price in steps: model and paint, edition, package, options, freight. With 90000
    // and 1500 for the model, an edition of 95000, a package of 3000, options of 2000 and freight
    // of 1200, the sale value is 101200. The steps also fill the price fields of props_.
    const VeiculoLido v = Carrega(PEmpresa, PVeiculo);
    // Each column falls back separately, so a price row of the branch with only some values filled
    // in takes the others from the model.
    auto p = Db().Query("select coalesce(P.PRECO_PUBLICO, M.PRECO_PUBLICO, 0) as PRECO, "
                        "coalesce(P.VAL_PINTURA_S, M.VAL_PINTURA_S, 0) as VAL_PINTURA_S, "
                        "coalesce(P.VAL_PINTURA_M, M.VAL_PINTURA_M, 0) as VAL_PINTURA_M, "
                        "coalesce(P.VAL_PINTURA_P, M.VAL_PINTURA_P, 0) as VAL_PINTURA_P, "
                        "coalesce(P.VAL_PINTURA_E, M.VAL_PINTURA_E, 0) as VAL_PINTURA_E, "
                        "coalesce(P.VAL_FRETE, M.VAL_FRETE, 0) as VAL_FRETE from VEI_MODELO M left join "
                        "VEI_MODELO_PRECO P on P.EMPRESA = M.EMPRESA and P.MODELO = M.MODELO and P.REVENDA = :Revenda "
                        "where M.EMPRESA = :Empresa and M.MODELO = :Modelo",
                        {{"Empresa", PEmpresa}, {"Modelo", v.modelo}, {"Revenda", v.revendaOrigem}})
                 .OptionalRow();
    // Leaves before any field of props_ is written, so those keep their earlier values.
    if (!p) return 0;
    const std::string pintura = ColunaPintura(v.tipoPintura);
    double base = Numero(*p, "PRECO") + (pintura.empty() ? 0 : Numero(*p, pintura));
    // Taken before the edition can replace the base: 91500 in the example above.
    props_.Preco_PublicoOri = Arredonda(base);
    if (PUsaPrecoEdicao) {
        const double edicao = BuscaValorEdicao(PEmpresa, v.modelo, v.tipoPintura, v.edicao, v.anoModelo);
        // The edition's price takes the place of model and paint together, because
        // BuscaValorEdicao already includes the paint.
        if (edicao > 0) base = edicao;
    }
    if (PUsaPrecoPacote) base += BuscaValorPacote(PEmpresa, v.pacote, v.anoModelo, v.tipoPintura);
    base += SomaOpcionais(PEmpresa, PUsaPrecoPacote ? "N" : "S", v.chassi);
    props_.Preco_Publico = Arredonda(base);
    props_.Frete_Venda = Numero(*p, "VAL_FRETE");
    const double venda = Arredonda(base + props_.Frete_Venda);
    props_.dPbValorVenda = venda;
    return venda;
}

// Whole days from the entry note to the sale, or to the processing date while unsold: in on 01/03
// and sold on 11/03 gives 10.
int TddmVeiculoCompartilhadoBD::CalculoDiasEstoque(int PEmpresa, const std::string& PVeiculo,
                                                   double PDataProcessamento) {
    auto r = Db().Query(std::string("select C.DTA_ENTRADA_SAIDA, V.DTA_VENDA") + kNotaEntrada,
                        {{"Empresa", PEmpresa}, {"Veiculo", CodigoVeiculo(PVeiculo)}})
                 .OptionalRow();
    // Without an entry date there is no stay to count.
    if (!r || Data(*r, "DTA_ENTRADA_SAIDA") == 0) return 0;
    double fim = std::floor(PDataProcessamento);
    // A sale dated after the processing date does not count yet.
    if (const double venda = Data(*r, "DTA_VENDA"); venda > 0 && venda < fim) fim = venda;
    // An entry later than the end date gives 0 instead of negative days.
    return std::max(0, static_cast<int>(fim - Data(*r, "DTA_ENTRADA_SAIDA")));
}

// Profit over the sale value: a sale of 100000, a bonus of 2000 and a cost of 85000 leave 17000,
// or 17 per cent.
double TddmVeiculoCompartilhadoBD::CalculaRentabilidade(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                                        const std::string& PRetorno, double PDataProcessamento) {
    const double venda = ValorVendaDaRevenda(PEmpresa, PRevenda, PVeiculo, PDataProcessamento);
    // Avoids dividing by zero; CV_Lucro_H and CV_Per_Lucro_H then keep what they held.
    if (venda <= 0) return 0;
    const double custo = CalculaCustoContabil(PEmpresa, PRevenda, PVeiculo, "", PDataProcessamento, "I");
    const double bonus = PRetorno == "S" ? BonusDoVeiculo(PEmpresa, PVeiculo, PDataProcessamento) : 0;
    props_.CV_Lucro_H = Arredonda(venda + bonus - custo);
    props_.CV_Per_Lucro_H = Arredonda((venda + bonus - custo) / venda * 100.0);
    return props_.CV_Per_Lucro_H;
}

// --- bonuses ---

std::string TddmVeiculoCompartilhadoBD::BuscaDadosBonus(const std::string&, const std::string& pfChassi,
                                                        const std::string& pfModelo, const std::string& pfEdicao,
                                                        const std::string& pfPacote, const std::string& pfDataCompra,
                                                        const std::string& pfDataVenda, int pfEmpresa, int pfAnoFab,
                                                        int, int, const std::string& pfBonus, int pfTipo) {
    // A window matches when its start is empty or the date (when given)
    // falls inside it; the production window by the year of manufacture.
    const double compra = DataDoTexto(pfDataCompra);
    const double venda = DataDoTexto(pfDataVenda);
    // A bonus without a model fits all models, and one without edition or package rows is not
    // limited by them. Each option listed in VEI_BONUS_OPCIONAL must be on the chassis, and none
    // of those in VEI_BONUS_OPCIONAL_SEM may be.
    std::string sql =
        "select B.BONUS, B.AGRUPAMENTO, B.COMUNICADO, B.VAL_BONUS from VEI_BONUS B where B.EMPRESA = :Empresa and "
        "(B.MODELO is null or B.MODELO = :Modelo) "
        "and (not exists (select 1 from VEI_BONUS_EDICAO E where E.EMPRESA = B.EMPRESA and E.BONUS = B.BONUS) or "
        "exists (select 1 from VEI_BONUS_EDICAO E where E.EMPRESA = B.EMPRESA and E.BONUS = B.BONUS and E.EDICAO = "
        ":Edicao)) "
        "and (not exists (select 1 from VEI_BONUS_PACOTE P where P.EMPRESA = B.EMPRESA and P.BONUS = B.BONUS) or "
        "exists (select 1 from VEI_BONUS_PACOTE P where P.EMPRESA = B.EMPRESA and P.BONUS = B.BONUS and P.PACOTE = "
        ":Pacote)) "
        "and not exists (select 1 from VEI_BONUS_OPCIONAL O where O.EMPRESA = B.EMPRESA and O.BONUS = B.BONUS and not "
        "exists (select 1 from OFI_FICHA_OPCIONAL F where F.EMPRESA = B.EMPRESA and F.CHASSI = :Chassi and "
        "F.OPCIONAL = O.OPCIONAL)) "
        "and not exists (select 1 from VEI_BONUS_OPCIONAL_SEM O join OFI_FICHA_OPCIONAL F on F.EMPRESA = O.EMPRESA "
        "and F.OPCIONAL = O.OPCIONAL and F.CHASSI = :Chassi where O.EMPRESA = B.EMPRESA and O.BONUS = B.BONUS)";
    dms::db::Params params{{"Empresa", pfEmpresa}, {"Modelo", pfModelo}, {"Edicao", pfEdicao}, {"Pacote", pfPacote},
                           {"Chassi", pfChassi}};
    // The optional filters add their condition and their parameter together, so the statement has
    // no placeholder without a value and no value without a placeholder.
    if (const std::string grupo = kdt::Trim(pfBonus); !grupo.empty()) {
        sql += " and cast(B.GRUPO_BONUS as varchar(20)) = :Grupo";
        params.Add("Grupo", grupo);
    }
    if (compra > 0) {
        // A window without an end is closed with the tested date itself, which leaves it open from
        // its start onwards.
        sql += " and (B.DTA_INICIO_COMPRA is null or :Compra between B.DTA_INICIO_COMPRA and "
               "coalesce(B.DTA_FIM_COMPRA, :Compra))";
        params.Add("Compra", dms::db::Value::Date(compra));
    }
    if (venda > 0) {
        sql += " and (B.DTA_INICIO_VENDA is null or :Venda between B.DTA_INICIO_VENDA and "
               "coalesce(B.DTA_FIM_VENDA, :Venda))";
        params.Add("Venda", dms::db::Value::Date(venda));
    }
    if (pfAnoFab > 0) {
        // Only years are compared: a window that starts on 01/07/2022 accepts any vehicle made in
        // 2022.
        sql += " and (B.DTA_INICIO_PRODUCAO is null or :AnoFab between extract(year from B.DTA_INICIO_PRODUCAO) and "
               "coalesce(extract(year from B.DTA_FIM_PRODUCAO), :AnoFab))";
        params.Add("AnoFab", pfAnoFab);
    }
    const auto linhas = Db().Query(sql + " order by B.BONUS", params).Rows();
    // No bonus gives an empty text for every type, also for the total of type 1.
    if (linhas.empty()) return {};
    std::string texto;
    double total = 0;
    for (const Row& r : linhas) {
        // Each value is rounded before it is added, so the total agrees with the values shown one
        // by one.
        const double valor = Arredonda(Numero(r, "VAL_BONUS"));
        total += valor;
        // Types 2 and 3 list only the notices, separated by commas. Other types build one record
        // per bonus, fields split by ";" and records by "§"; type 1 uses just the total.
        if (pfTipo == 2 || pfTipo == 3) {
            texto += (texto.empty() ? "" : ", ") + Texto(r, "COMUNICADO");
        } else {
            texto += fmt::format("{}{};{};{};{}", texto.empty() ? "" : "§", Inteiro(r, "BONUS"),
                                 Texto(r, "AGRUPAMENTO"), Texto(r, "COMUNICADO"), Valor(valor));
        }
    }
    if (pfTipo == 1) return Valor(total);
    return texto;
}

// --- proposal decisions ---

std::optional<dms::db::Row> TddmVeiculoCompartilhadoBD::PropostaNaSituacao(int empresa, int revenda, int proposta,
                                                                         std::initializer_list<std::string_view> de,
                                                                         std::string& recusa) {
    // Answers the proposal's row when its situation is one of those in de. Otherwise the result is
    // empty and recusa holds the text for the user; recusa is not touched on success.
    auto atual = Db().Query("select SITUACAO, PROPOSTA_FIB from VEI_PROPOSTA where EMPRESA = :Empresa and REVENDA = "
                            ":Revenda and PROPOSTA = :Proposta",
                            {{"Empresa", empresa}, {"Revenda", revenda}, {"Proposta", proposta}})
                     .OptionalRow();
    if (!atual) {
        recusa = "Proposta " + std::to_string(proposta) + " não encontrada.";
        return std::nullopt;
    }
    const std::string situacao = Texto(*atual, "SITUACAO");
    bool permitida = false;
    for (std::string_view s : de) permitida = permitida || situacao == s;
    if (!permitida) {
        recusa = "A proposta " + std::to_string(proposta) + " está na situação " + situacao +
                 " e não permite esta operação.";
        return std::nullopt;
    }
    return atual;
}

// Common path of the decisions below: check the current situation, then update. Answers "OK" or
// the refusal text, in which case nothing was written.
std::string TddmVeiculoCompartilhadoBD::MudaSituacao(int empresa, int revenda, int proposta,
                                                     const std::string& novaSituacao,
                                                     std::initializer_list<std::string_view> de,
                                                     const std::string& extra,
                                                     const dms::db::Params& extraParams) {
    std::string recusa;
    if (!PropostaNaSituacao(empresa, revenda, proposta, de, recusa)) return recusa;
    dms::db::Params params{{"Empresa", empresa}, {"Revenda", revenda}, {"Proposta", proposta}, {"Nova", novaSituacao}};
    for (const dms::db::NamedParam& p : extraParams) params.Add(p.name, p.value);
    // extra is placed in the statement as it stands, so it must be fixed text that begins with a
    // comma; its values travel as parameters in extraParams.
    Db().Execute("update VEI_PROPOSTA set SITUACAO = :Nova" + extra +
                     " where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta",
                 params);
    return "OK";
}

// Approval is possible from "0", "*" or "1" and records its date; a proposal already in "2" is
// refused.
std::string TddmVeiculoCompartilhadoBD::AprovacaoGerencialProposta(const std::string&, int pfEmpresa, int pfRevenda,
                                                                   int pfProposta, int, int,
                                                                   double pfDataProcessamento, int) {
    return MudaSituacao(pfEmpresa, pfRevenda, pfProposta, "2", {"0", "*", "1"},
                        ", DTA_APROVACAO_GERENTE = :Data", {{"Data", dms::db::Value::DateTime(pfDataProcessamento)}});
}

// Sends the proposal back to "0" and clears the approval date, so no trace of the undone approval
// stays on it.
std::string TddmVeiculoCompartilhadoBD::RejeitarNegociacao(const std::string&, int pfEmpresa, int pfRevenda,
                                                           int pfProposta, int, int, double, int) {
    return MudaSituacao(pfEmpresa, pfRevenda, pfProposta, "0", {"1", "2"}, ", DTA_APROVACAO_GERENTE = null");
}

// Ends the proposal in "8", from which none of the changes here leads out and which BuscaProposta
// leaves aside. The reason replaces the earlier text of OBSERVACAO.
std::string TddmVeiculoCompartilhadoBD::RejeitarProposta(const std::string&, int pfEmpresa, int pfRevenda,
                                                         int pfProposta, int, double, int,
                                                         const std::string& pfMotivo, const std::string&,
                                                         const std::string&, bool, const std::string&) {
    return MudaSituacao(pfEmpresa, pfRevenda, pfProposta, "8", {"0", "*", "1", "2"}, ", OBSERVACAO = :Motivo",
                        {{"Motivo", pfMotivo}});
}

// Same operation for callers that hold the date as text; it is converted and the rest is passed on
// unchanged.
std::string TddmVeiculoCompartilhadoBD::RejeitarPropostaStr(
    const std::string& pfBancoDados, int pfEmpresa, int pfRevenda, int pfProposta, int pfUsuario,
    const std::string& pfDataProcessamento, nlohmann::json&, int pfIntegracaoFI, const std::string& pfMotivo,
    const std::string& pfConcessionaria, const std::string& pfFormaContato, bool pGerarProvidencia,
    const std::string& pfAcaoRejeicao) {
    return RejeitarProposta(pfBancoDados, pfEmpresa, pfRevenda, pfProposta, pfUsuario, DataDoTexto(pfDataProcessamento),
                            pfIntegracaoFI, pfMotivo, pfConcessionaria, pfFormaContato, pGerarProvidencia,
                            pfAcaoRejeicao);
}

}  // namespace rzveiculocompartilhado01
