// The parts classification runs (TdmIntegracaoVeskDMSPecas): the run over
// company and branch pairs with its month opening, the run of one branch
// with the item rules, the retroactive run with its audit log, and the
// working-day count of a branch's calendar.
#include "integracao_vesk_dms_pecas.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_vesk_dms_funcoes_gerais.h"
#include "dms/transport/callback.h"
#include "dms/transport/session.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/sql_montagem.h"
#include "kdt/strings.h"
#include "regras_classificacao.h"
#include "rzgeral01/rzgeral01.h"

namespace dms {

namespace {

// Message texts join a target and its content with "#$#". Progress follows the same pattern:
// "pgbClassifica#$#40" carries 40 percent.
constexpr const char* kCancelada = "lblInfo.Caption#$#Classificação Cancelada!";
constexpr const char* kExecutada = "lblInfo.Caption#$#Classificação Executada!";

// The frequency and consumption model of an item's group.
constexpr const char* kModeloFrequencia =
    "select PMF.*, PGR.EMPRESA, PGR.MODELO, PIE.GRUPO, PIE.MARCA, PMC.MES01 CMES01, PMC.MES02 CMES02, PMC.MES03 "
    "CMES03, PMC.MES04 CMES04, PMC.MES05 CMES05, PMC.MES06 CMES06, PMC.MES07 CMES07, PMC.MES08 CMES08, PMC.MES09 "
    "CMES09, PMC.MES10 CMES10, PMC.MES11 CMES11, PMC.MES12 CMES12 from PEC_MODELO_FREQUENCIA PMF, PEC_GRUPO PGR, "
    "PEC_ITEM_ESTOQUE PIE, PEC_MODELO_CONSUMO PMC where PMF.EMPRESA = PGR.EMPRESA and PMF.MODELO = PGR.MODELO and "
    "PGR.MARCA = PIE.MARCA and PGR.GRUPO = PIE.GRUPO and PMC.EMPRESA = PIE.EMPRESA and PMC.MODELO = "
    "PGR.MODELO_CONSUMO and PIE.EMPRESA = :Empresa and PIE.ITEM_ESTOQUE = :ItemEstoque";

// The opening-stock columns carried into a new month.
constexpr const char* kColunasEstoqueInicial =
    "VAL_ESTOQUE, QTD_CONTABIL, QTD_PEDIDA, QTD_RES_OFICINA, QTD_NEGOCIACAO, QTD_ALOCADA, QTD_ORCADA, QTD_LITIGIO, "
    "QTD_TRANSITO, QTD_TERCEIROS, VAL_EST_MOEDA1, VAL_EST_MOEDA2, VAL_EST_MOEDA3, ORDEM_TRANSACAO, "
    "BASE_ICMS_RETIDO, QTD_CONFERENCIA, QTD_COMPROMETIDA, QTD_FABRICACAO, PRECO_PUBLICO, VAL_ESTOQUE_SEM_ICMSRET, "
    "VAL_ICMS_RETIDO, QTD_PERTENCE_TERCEIROS, QTD_BOUTIQUE, QTD_NEGOCIACAO_BOUTIQUE, RECIBO_ENVIO_ARQ_ESTQUE, "
    "STATUS_ENVIO_ARQ_ESTOQUE, CONTADOR_ENVIO_ARQESTOQ, DATA_ENVIO_ARQESTOQ, QTD_ENTREGA_FUTURA, QTD_ORDEM, "
    "QTD_VENDA_FUTURA";

// Sends a message; the answer tells whether to go on. Without a callback
// there is no one to cancel.
bool Pergunta(transport::Callback* cb, const std::string& texto) {
    // With a callback, any answer that IsYes does not accept counts as a stop. Callers put the
    // result in bPvProcessando, which the item and customer loops test.
    if (!cb) return true;
    return transport::IsYes(cb->Execute(nlohmann::json(texto)));
}

// Sends a message whose answer is not looked at.
void Avisa(transport::Callback* cb, const std::string& texto) {
    // Used where the run has nothing left to decide, such as a missing calendar or the notice
    // after a failure.
    if (cb) cb->Execute(nlohmann::json(texto));
}

// The text carries no target, so callers put "mtError#$#" in front of it. The first bracket takes
// company and branch already joined, as in "1.2".
std::string Erro2043(const std::string& empresaRevenda, int mes, int ano) {
    return fmt::format(
        "[Erro 2043] Emp/Rev/Mes/Ano [{}] [{}] [{}] não possui calendário definido.\r\nDefinir em Configuração > "
        "Cadastros > Calendário.",
        empresaRevenda, mes, ano);
}

// A null date becomes 0, so the date comparisons and the new-item rule get a number in every case.
double Data(const db::Value& v) { return v.IsNull() ? 0 : v.AsDateTime(); }

// Fixed point with four decimals, as the item update takes its numbers.
double Fixo4(double v) { return kdt::RoundToKDT(v, -4); }

int AnoDe(double d) { return kdt::Ano(d); }
int MesDe(double d) { return kdt::Mes(d); }

// (year, month) moved back by n months.
void MesesAtras(int ano, int mes, int n, int& anoOut, int& mesOut) {
    // Counting months from zero lets the division handle the change of year. For 2024, month 2,
    // moved back by 3: 2024 * 12 + 1 - 3 = 24286, which gives year 2023 and remainder 10, so month
    // 11.
    int total = ano * 12 + (mes - 1) - n;
    anoOut = total / 12;
    mesOut = total % 12 + 1;
}

// Turns the parameters of a built SQL fragment into those of the connection, name by name, so the
// fragment's placeholders can be bound together with the rest of the statement.
db::Params ParametrosDe(const kdt::ParametrosSQL& valores) {
    db::Params params;
    // The name is taken from the pair: a structured binding is not captured
    // by a lambda on every compiler.
    for (const auto& parametro : valores) {
        const std::string& nome = parametro.first;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The date types need their own branches because both hold their number in valor:
                // one is bound as a plain date, the other with its time. An empty variant is bound
                // as null, and whatever is left goes through unchanged.
                if constexpr (std::is_same_v<T, std::monostate>)
                    params.Add(nome, nullptr);
                else if constexpr (std::is_same_v<T, kdt::DataSQL>)
                    params.Add(nome, db::Value::Date(v.valor));
                else if constexpr (std::is_same_v<T, kdt::DataHoraSQL>)
                    params.Add(nome, db::Value::DateTime(v.valor));
                else
                    params.Add(nome, v);
            },
            parametro.second);
    }
    return params;
}

}  // namespace

// The state of one branch run: the period table, the loaded model and the
// period query that serve the items until the next load.
struct TdmIntegracaoVeskDMSPecas::Run {
    // One month of the look-back. Month, year and working days are filled once for each branch
    // run, while the weight changes with every model load.
    struct Periodo {
        int mes = 0;
        int ano = 0;
        int peso = 0;
        double diasUteis = 0;
    };

    // A reference to the object that runs the classification, used for its Consulta. A Run must
    // not outlive that object; it is created as a local of the branch run.
    TdmIntegracaoVeskDMSPecas& dm;
    // Thirteen slots so that the index equals the number of months back: 1 is the month before the
    // reference month, 12 the same month a year earlier. Slot 0 is not used.
    std::array<Periodo, 13> periodos{};  // 1..12
    // The loaded frequency model. A group without one weighs every month 0
    // and reads its thresholds as 0, so its items score 0 and are class "A"
    // with rate 0.
    int limiteA = 0, limiteB = 0, limiteC = 0;
    // Trimmed text from the model, passed on unread to the new-item rule; empty when the group has
    // no model.
    std::string classificaItemNovo;
    // Weights for the consumption rate, indexed like periodos. They are separate from peso, which
    // feeds the score and decides which months are queried.
    std::array<int, 13> consumo{};
    int n = 0;   // months of weight above 0
    int w = 0;   // window in days
    int sc = 0;  // sum of the consumption weights
    std::string consultaPeriodos;
    db::Params parametrosPeriodos;

    explicit Run(TdmIntegracaoVeskDMSPecas& d) : dm(d) {}

    // Loads what the item's group decides: weights, thresholds and the period query. Any item of
    // the group serves, since the row is found through its brand and group. The months in periodos
    // must be set before this call, because the query takes its aliases and parameters from them.
    void CarregaModelo(int empresa, int revenda, int item) {
        auto row = dm.Consulta(kModeloFrequencia, {{"Empresa", empresa}, {"ItemEstoque", item}}).FirstRow();
        // Without a model row every number reads as 0, so values of the group loaded before cannot
        // remain.
        auto inteiro = [&](const char* coluna) { return row ? (*row)[coluna].AsInteger() : 0; };
        for (int k = 1; k <= 12; ++k) {
            periodos[k].peso = inteiro(fmt::format("MES{:02}", k).c_str());
            consumo[k] = inteiro(fmt::format("CMES{:02}", k).c_str());
        }
        limiteA = inteiro("VAL_PONTUACAO_A");
        limiteB = inteiro("VAL_PONTUACAO_B");
        limiteC = inteiro("VAL_PONTUACAO_C");
        classificaItemNovo = row ? kdt::Trim((*row)["CLASSIFICA_ITEM_NOVO"].AsString()) : std::string();
        // The same Run serves one group after another, so both sums have to start again from 0.
        n = 0;
        sc = 0;
        for (int k = 1; k <= 12; ++k) {
            if (periodos[k].peso > 0) ++n;
            sc += consumo[k];
        }
        // Each month of weight above 0 counts as 30 days: six such months give a window of 180
        // days for the new-item rule.
        w = 30 * n;
        // The period query: one left join per counted month, under its alias.
        consultaPeriodos.clear();
        // A fresh set, because the parameters of the previous group may cover more months than
        // this one.
        parametrosPeriodos = db::Params();
        std::string colunas, juncoes;
        // Stops at the first month whose weight is below 1, so the selected columns are months 1,
        // 2, 3 and so on without a gap. The demand pass relies on this: column k - 1 belongs to
        // month k. Both loops must keep the same condition.
        for (int k = 1; k <= 12 && periodos[k].peso >= 1; ++k) {
            // Month and year make the alias unique within the query: February 2024 becomes
            // PER_2_2024, used both as the name of the joined table and as the name of its column.
            const std::string alias = fmt::format("PER_{}_{}", periodos[k].mes, periodos[k].ano);
            if (!colunas.empty()) colunas += " , ";
            colunas += alias + ".DEMANDA_TOTAL " + alias;
            // The left join keeps the item's row when a month has no history; only that month's
            // column is null then. The three demand channels are added up inside the subquery, and
            // the branch is filtered there too, because PEC_ITEM_ESTOQUE is joined by company and
            // item alone.
            juncoes += fmt::format(
                " left join (select EMPRESA, ITEM_ESTOQUE, (DEMANDABALCAO + DEMANDAOFICINA + DEMANDATELEMARK) "
                "DEMANDA_TOTAL from PEC_DEMANDA_HISTORICA where REVENDA = :Revenda and ANO = :Ano{0} and MES = "
                ":Mes{0}) {1} on {1}.EMPRESA = PIE.EMPRESA and {1}.ITEM_ESTOQUE = PIE.ITEM_ESTOQUE",
                k, alias);
            parametrosPeriodos.Add(fmt::format("Ano{}", k), periodos[k].ano);
            parametrosPeriodos.Add(fmt::format("Mes{}", k), periodos[k].mes);
        }
        // With no counted month the query stays empty, and the item loop takes that as the sign to
        // skip the demand pass.
        if (!colunas.empty()) {
            // The text ends inside the where clause on purpose: the item loop appends " and
            // PIE.ITEM_ESTOQUE = :ItemEstoque" and binds the item there, so one text serves the
            // whole group.
            consultaPeriodos =
                "select " + colunas + " from PEC_ITEM_ESTOQUE PIE" + juncoes + " where PIE.EMPRESA = :Empresa";
            parametrosPeriodos.Add("Revenda", revenda);
            parametrosPeriodos.Add("Empresa", empresa);
        }
    }
};

TdmIntegracaoVeskDMSPecas::TdmIntegracaoVeskDMSPecas() = default;
TdmIntegracaoVeskDMSPecas::~TdmIntegracaoVeskDMSPecas() = default;

// Consulta and Executa pass every statement through here, so the text is adapted to the database
// name and branch set by the last Vincula.
std::string TdmIntegracaoVeskDMSPecas::sdsPadraoBeforeOpen(std::string_view sql) const {
    return kdt::CompatBanco(sql, sPbBanco, iPbRevenda);
}

// Has to come before any Consulta or Executa, which throw without a connection. It sets the
// connection, the database name and the branch together, so that statements are not adapted with
// the values of another branch.
void TdmIntegracaoVeskDMSPecas::Vincula(db::Connection* conexao, const std::string& banco, int revenda) {
    if (!conexao) throw std::invalid_argument("Conexão não informada para a classificação.");
    conexao_ = conexao;
    sPbBanco = banco;
    iPbRevenda = revenda;
}

// Parameters go to the connection as they are; only the statement text is adapted.
db::QueryResult TdmIntegracaoVeskDMSPecas::Consulta(std::string_view sql, const db::Params& params) {
    if (!conexao_) throw std::invalid_argument("Conexão não informada para a classificação.");
    return conexao_->QueryRaw(sdsPadraoBeforeOpen(sql), params);
}

void TdmIntegracaoVeskDMSPecas::Executa(std::string_view sql, const db::Params& params) {
    if (!conexao_) throw std::invalid_argument("Conexão não informada para a classificação.");
    conexao_->ExecuteRaw(sdsPadraoBeforeOpen(sql), params);
}

// --- the general library ------------------------------------------------------

double TdmIntegracaoVeskDMSPecas::CalculaCustoReposicao(std::shared_ptr<TAplicacao> pAplicacao,
                                                        db::Connection* pConexao, int PEmpresa, int PRevenda,
                                                        int Codigo_Interno) {
    // The library finds its connection through the session number, so the application and
    // connection are handed over first and the calculation follows under the same number. The two
    // methods below keep the same order.
    const int sessao = transport::CurrentSessionId();
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(std::move(pAplicacao), pConexao, sessao);
    return rzgeral01::DLL_CalculaCustoReposicao(PEmpresa, PRevenda, Codigo_Interno, sessao);
}

// Returns the next number for a table and column from the library, advancing by PIncremento. The
// connection goes in twice: once for the session's context and once as a direct argument.
int TdmIntegracaoVeskDMSPecas::BuscaProximoNumeroTran(std::shared_ptr<TAplicacao> pAplicacao, db::Connection* PConexao,
                                                      int PEmpresa, int PRevenda, const std::string& PTabela,
                                                      const std::string& PCampo, const std::string& pBancoDados,
                                                      int pVersaoSQLServer, int PIncremento) {
    const int sessao = transport::CurrentSessionId();
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(std::move(pAplicacao), PConexao, sessao);
    return rzgeral01::DLL_BuscaProximoNumeroTran(PConexao, PEmpresa, PRevenda, PTabela, PCampo, PIncremento,
                                                 pBancoDados, pVersaoSQLServer, sessao);
}

// Returns the library's date and time as text, day first and down to the second. The audit log
// parses it back with StrToDateTime, so a change of the format has to be made on both sides.
std::string TdmIntegracaoVeskDMSPecas::DataHoraBD(std::shared_ptr<TAplicacao> pAplicacao, db::Connection* pConexao,
                                                  bool DataBanco, bool FusoHorario) {
    const int sessao = transport::CurrentSessionId();
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(std::move(pAplicacao), pConexao, sessao);
    return kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", rzgeral01::DLL_DataHoraBD(DataBanco, FusoHorario, sessao));
}

// --- working days -------------------------------------------------------------

double TdmIntegracaoVeskDMSPecas::DiasUteisEmpRev(int Empresa, int Revenda, int Mes, int Ano,
                                                  const std::string& pBancoDados, transport::Callback* cbPfMensagem) {
    // A name given here replaces the one Vincula set and stays for later statements; an empty one
    // leaves the present name alone. The connection itself must already be bound.
    if (!pBancoDados.empty()) sPbBanco = pBancoDados;
    const double primeiro = kdt::EncodeDate(Ano, Mes, 1);
    const double ultimo = kdt::UltimoDia(primeiro);
    // What a day of type "1" or "2" is worth in this branch. Without a parameter row such days add
    // 0.
    const double meioTurno = Consulta(
                                 "select VALOR_MEIO_TURNO from PEC_PARAMETRO where EMPRESA = :Empresa and "
                                 "REVENDA = :Revenda",
                                 {{"Empresa", Empresa}, {"Revenda", Revenda}})
                                 .OptionalScalar<double>()
                                 .value_or(0);
    const auto dias = Consulta(
                          "select TIPO_DA_DATA from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = "
                          ":Revenda and DTA_CALENDARIO between :Inicio and :Fim order by DTA_CALENDARIO",
                          {{"Empresa", Empresa},
                           {"Revenda", Revenda},
                           {"Inicio", db::Value::Date(primeiro)},
                           {"Fim", db::Value::Date(ultimo)}})
                          .Rows();
    // A month with no calendar rows is reported and counts 0 days, without an exception. For the
    // reference month this 0 ends the branch run; for one of the twelve earlier months it only
    // makes that month's rate 0.
    if (dias.empty()) {
        Avisa(cbPfMensagem, "mtError#$#" + Erro2043(fmt::format("{}.{}", Empresa, Revenda), Mes, Ano));
        return 0;
    }
    // Days of other types add nothing. With a half shift of 0.5, 20 days "N" and 4 days "1" give
    // 20 + 4 * 0.5 = 22.
    double total = 0;
    for (const db::Row& r : dias) {
        const std::string tipo = kdt::Trim(r[0].AsString());
        if (tipo == "1" || tipo == "2")
            total += meioTurno;
        else if (tipo == "N")
            total += 1;
    }
    return total;
}

// --- the run over pairs ---------------------------------------------------------

void TdmIntegracaoVeskDMSPecas::ExecutaClassificacao(std::shared_ptr<TAplicacao> pAplicacao, db::Connection* pConexao,
                                                     const std::string& pBancoDados, const std::string& pMarca,
                                                     int pEmpresa, int pRevenda, int pUsuario, int pVersaoSQLServer,
                                                     double pDataProcessamento, transport::Callback* cbPfMensagem,
                                                     const std::string& pEmpresa_revenda, bool pSomenteOrdemCompra,
                                                     bool pExecutaRetroativo, const std::string& pDataRetroativa,
                                                     int pItemEstoque, const std::string& pModelo) {
    (void)pEmpresa;
    // The pairs come from this text alone, as "company.branch" joined by commas, for example
    // "1.1,1.2". An empty list ends the call with no message and no change.
    const std::string lista = kdt::Trim(pEmpresa_revenda);
    if (lista.empty()) return;
    (void)pRevenda;
    // The pairs, in order; a malformed one ends the call where it stands.
    std::vector<std::string> pares;
    // The part after the last comma is taken as well, even when it is empty, so "1.1," yields two
    // entries. Splitting is finished before the first pair runs, but each pair is converted only
    // when its turn comes.
    for (std::size_t inicio = 0;;) {
        const std::size_t virgula = lista.find(',', inicio);
        pares.push_back(lista.substr(inicio, virgula == std::string::npos ? std::string::npos : virgula - inicio));
        if (virgula == std::string::npos) break;
        inicio = virgula + 1;
    }
    const int anoProc = AnoDe(pDataProcessamento);
    const int mesProc = MesDe(pDataProcessamento);
    for (const std::string& par : pares) {
        // "1.2" becomes company 1 and branch 2. Without a point the whole text is the company and
        // the branch text is empty.
        const auto ponto = par.find('.');
        const int empresa = kdt::StrToInt(kdt::Trim(par.substr(0, ponto)));
        const int revenda =
            kdt::StrToInt(ponto == std::string::npos ? std::string() : kdt::Trim(par.substr(ponto + 1)));
        iPvEmpresa = empresa;
        iPvRevenda = revenda;
        Vincula(pConexao, pBancoDados, revenda);
        // Read afresh for each pair, since every branch has its own closing date. SingleRow is
        // used because the branch is expected to have its parameter row.
        const db::Value encerramento = Consulta(
                                           "select DATA_ENCERRAMENTO from PEC_PARAMETRO where EMPRESA = "
                                           ":Empresa and REVENDA = :Revenda",
                                           {{"Empresa", empresa}, {"Revenda", revenda}})
                                           .SingleRow()[0];
        // The month is to be opened while the last closing falls in an
        // earlier (year, month) than the processing date.
        const double dataEnc = Data(encerramento);
        // Year * 12 + month puts months on one scale across the turn of the year. A closing in
        // December 2023 gives 24288 and a processing date in January 2024 gives 24289, so the
        // month opens. Within the same month the numbers are equal and it does not.
        const bool abreMes = AnoDe(dataEnc) * 12 + MesDe(dataEnc) < anoProc * 12 + mesProc;
        if (pExecutaRetroativo) {
            // A retroactive run needs the month to be open already. If it is not, the whole call
            // ends here, including the pairs still to come.
            if (abreMes) return;
            // The bool after the callback selects the overload for a single branch; the overload
            // with the list takes a string in that place. It is false here because a retroactive
            // run opens no month.
            ExecutaClassificacao(pAplicacao, pConexao, pBancoDados, pMarca, empresa, revenda, pUsuario,
                                 pVersaoSQLServer, pDataProcessamento, cbPfMensagem, false, pSomenteOrdemCompra, true,
                                 pDataRetroativa, pItemEstoque, pModelo);
            // Skips the closing date and the customer classification below, which belong to the
            // opening of a month.
            continue;
        }
        ExecutaClassificacao(pAplicacao, pConexao, pBancoDados, pMarca, empresa, revenda, pUsuario, pVersaoSQLServer,
                             pDataProcessamento, cbPfMensagem, abreMes, pSomenteOrdemCompra, false, std::string(),
                             pItemEstoque, pModelo);
        // The month opens only when the branch's run ended normally: without
        // working days, or after a failure it reported, the closing date
        // stays where it was.
        if (abreMes && bPvProcessou) {
            int h = 0, m = 0, s = 0, ms = 0;
            kdt::DecodeTime(kdt::Time(), h, m, s, ms);
            // The day comes from the processing date, the time from the clock, with the seconds
            // cut off. Processing day 45323 at 14:35:20 is stored as day 45323, 14:35:00.
            const double novaData = std::floor(pDataProcessamento) + kdt::EncodeTime(h, m, 0, 0);
            Vincula(pConexao, pBancoDados, revenda);
            Executa(
                "update PEC_PARAMETRO set DATA_ENCERRAMENTO = :Data where EMPRESA = :Empresa and REVENDA = "
                ":Revenda",
                {{"Data", db::Value::DateTime(novaData)}, {"Empresa", empresa}, {"Revenda", revenda}});
            // Runs without progress messages, since the last argument is false. It comes after the
            // closing date is written, so an exception from it leaves the call with the date
            // already moved.
            ExecutaClassificacaoCliente(pConexao, pBancoDados, empresa, revenda, pDataProcessamento, cbPfMensagem,
                                        false);
        }
    }
}

// --- the run of one branch --------------------------------------------------------

void TdmIntegracaoVeskDMSPecas::ExecutaClassificacao(std::shared_ptr<TAplicacao> pAplicacao, db::Connection* pConexao,
                                                     const std::string& pBancoDados, const std::string& pMarca,
                                                     int pEmpresa, int pRevenda, int pUsuario, int pVersaoSQLServer,
                                                     double pDataProcessamento, transport::Callback* cbPfMensagem,
                                                     bool pLancaEncerramento, bool pSomenteOrdemCompra,
                                                     bool pRetroativo, const std::string& pDataBaseRetroativo,
                                                     int pItemEstoque, const std::string& pModelo) {
    // Cleared before anything can return or throw. The loop over the pairs reads it afterwards to
    // decide whether the closing date may move, so a value left by the previous branch must not
    // survive.
    bPvProcessou = false;
    Vincula(pConexao, pBancoDados, pRevenda);
    // SQL Server calls a scalar user function only with its schema in front, so the cost function
    // in the opening-stock insert needs this prefix there.
    const std::string prefixo = pBancoDados == "SQLSERVER" ? "dbo." : "";

    auto parametros = Consulta(
                          "select VAL_PECA_1, VAL_PECA_3, FRACAO_0_1, FRACAO_1_2, REPOSICAO_MARCA_GRUPO, "
                          "CALCULO_ESTOQUE_MAXIMO from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
                          ":Revenda",
                          {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                          .SingleRow();
    // The branch's raw parameters become one rule object, which the value class, the choice of
    // replenishment model and the quantities share for the whole run.
    const classificacao::ParametrosRevenda regra = classificacao::LeParametros(
        parametros["VAL_PECA_1"].AsFloat(), parametros["VAL_PECA_3"].AsFloat(), parametros["FRACAO_0_1"].AsFloat(),
        parametros["FRACAO_1_2"].AsFloat(), kdt::Trim(parametros["REPOSICAO_MARCA_GRUPO"].AsString()),
        kdt::Trim(parametros["CALCULO_ESTOQUE_MAXIMO"].AsString()));

    // Takes both the switch and a date. With the switch on and a blank date, the run uses the
    // processing date and updates the items, yet the month opening stays off because that test
    // looks at pRetroativo itself.
    const bool retroativo = pRetroativo && !kdt::Trim(pDataBaseRetroativo).empty();
    const double dataRetroativa = retroativo ? kdt::StrToDate(pDataBaseRetroativo) : 0;
    // The reference date fixes the twelve months looked back on, the working days and the new-item
    // rule. Month opening and warehouse quantities go by the processing date instead.
    const double dataReferencia = retroativo ? dataRetroativa : pDataProcessamento;
    const int anoRef = AnoDe(dataReferencia);
    const int mesRef = MesDe(dataReferencia);

    iPvEmpresa = pEmpresa;
    iPvRevenda = pRevenda;
    sPvFiltro_Revenda = fmt::format("{}.{}", pEmpresa, pRevenda);
    sPvFiltro_RevendaMsg = sPvFiltro_Revenda;
    const double diasMes = DiasUteisEmpRev(pEmpresa, pRevenda, mesRef, anoRef, pBancoDados, cbPfMensagem);
    // Less than one full working day stops the run before any item is read. A month holding a
    // single half day of 0.5 falls under this too. bPvProcessou is still false, so the closing
    // date is left alone.
    if (diasMes < 1) {
        bPvProcessando = Pergunta(
            cbPfMensagem, "mtError#$#" + Erro2043(sPvFiltro_Revenda, mesRef, anoRef) + "#$#Classificação Cancelada!");
        return;
    }

    Run run(*this);
    // Working days depend on the branch and month, not on the item, so they are fetched once here
    // and not inside the item loop. For a reference in March 2024, k = 1 is February 2024 and k =
    // 12 is March 2023.
    for (int k = 1; k <= 12; ++k) {
        MesesAtras(anoRef, mesRef, k, run.periodos[k].ano, run.periodos[k].mes);
        run.periodos[k].diasUteis =
            DiasUteisEmpRev(pEmpresa, pRevenda, run.periodos[k].mes, run.periodos[k].ano, pBancoDados, cbPfMensagem);
        run.periodos[k].peso = 0;
    }

    // The items of the branch.
    std::string filtro =
        " from PEC_ITEM_REVENDA PIR join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = PIR.EMPRESA and "
        "PIE.ITEM_ESTOQUE = PIR.ITEM_ESTOQUE where PIE.SITUACAO = 'A' and PIR.EMPRESA = :Empresa "
        "and PIR.REVENDA = :Revenda";
    db::Params parametrosItens{{"Empresa", pEmpresa}, {"Revenda", pRevenda}};
    // A negative number means no filter by item; 0 is taken as an item code.
    if (pItemEstoque > -1) {
        filtro += "   and PIR.ITEM_ESTOQUE = :ItemEstoque";
        parametrosItens.Add("ItemEstoque", pItemEstoque);
    }
    if (!kdt::Trim(pModelo).empty()) {
        // The brand.group pairs are bound values, never statement text.
        const kdt::ComandoSQL chave =
            kdt::SQLChaveCompostaDEZIvezo(kdt::Trim(pModelo), "PIE.MARCA;PIE.GRUPO", ".", ",", "S");
        filtro += " and (" + chave.sql + ")";
        // The fragment's placeholders are bound under the fragment's own names, in the same set as
        // company and branch, so the count and the list below can share it.
        for (const auto& p : ParametrosDe(chave.parametros)) parametrosItens.Add(p.name, p.value);
    }
    // Uses the same filter and parameters as the list, because the progress percentage divides the
    // position in the list by this count.
    const int quantidade = Consulta("select count(*) QTD" + filtro, parametrosItens).Scalar<int>();
    const auto itens = Consulta(
                           "select PIR.EMPRESA, PIR.REVENDA, PIR.ITEM_ESTOQUE, PIR.CLASS_ABC, PIR.CLASS_XYZ, "
                           "PIR.DTA_PRIM_ENTRADA, PIR.DEMANDA_BALCAO, PIR.DEMANDA_OFICINA, PIR.DEMANDA_TELEMARK, "
                           "PIR.QTD_CONTABIL, PIR.VAL_ESTOQUE, PIE.MARCA, PIE.GRUPO, PIE.DTA_DO_CADASTRO, "
                           "PIR.DTA_SAIDA" +
                               filtro,
                           parametrosItens)
                           .Rows();

    // The purchase-order form leaves both classes and the rate as they are, the "ZUMA" form leaves
    // only the classes, and the general form writes everything. The parameters added in the item
    // loop follow the same three cases, so a column added here needs its parameter there.
    std::string atualizaItem;
    if (pSomenteOrdemCompra)
        atualizaItem =
            "update PEC_ITEM_REVENDA set QTD_RESERVA = :XReserva, PONTO_REPOSICAO = :XReposicao, "
            "ESTOQUE_MEDIO = :XEMedio, ESTOQUE_MAXIMO = :XEMaximo, DEMANDA_MEDIA = :XDMedia";
    else if (pMarca == "ZUMA")
        atualizaItem =
            "update PEC_ITEM_REVENDA set TAXA_ESGOTAMENTO = :XCVlrTaxa, QTD_RESERVA = :XReserva, "
            "PONTO_REPOSICAO = :XReposicao, ESTOQUE_MEDIO = :XEMedio, ESTOQUE_MAXIMO = :XEMaximo, "
            "DEMANDA_MEDIA = :XDMedia";
    else
        atualizaItem =
            "update PEC_ITEM_REVENDA set CLASS_ABC = :XCFrequ, CLASS_XYZ = :XCValor, TAXA_ESGOTAMENTO = "
            ":XCVlrTaxa, QTD_RESERVA = :XReserva, PONTO_REPOSICAO = :XReposicao, ESTOQUE_MEDIO = "
            ":XEMedio, ESTOQUE_MAXIMO = :XEMaximo, DEMANDA_MEDIA = :XDMedia";
    atualizaItem += " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :ItemEstoque";

    // From here on this flag keeps the item loop going; an answer to a progress message can turn
    // it off.
    bPvProcessando = true;
    try {
        const int anoProc = AnoDe(pDataProcessamento);
        const int mesProc = MesDe(pDataProcessamento);
        int anoAnt = 0, mesAnt = 0;
        // Counted from the processing date, because opening stock and warehouse rows are carried
        // into the month being processed even when the classification looks at another one.
        MesesAtras(anoProc, mesProc, 1, anoAnt, mesAnt);
        const db::Params mesesPar{{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Ano", anoProc},
                                  {"Mes", mesProc},      {"AnoAnt", anoAnt},    {"MesAnt", mesAnt}};
        // Opens the month in three statements: opening stock, demand counters, history. Both
        // inserts skip items that already have a row for the target month, so running the opening
        // again adds no second row and changes no existing one. The cost price is worked out anew
        // by the database function and not copied from the month before.
        if (pLancaEncerramento && !pRetroativo) {
            // The opening stock of the new month, from the month before.
            Executa(fmt::format("insert into PEC_ESTOQUEINICIAL (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, {0}, "
                                "PRECO_CUSTO) select E.EMPRESA, E.REVENDA, E.ITEM_ESTOQUE, :Ano, :Mes, {0}, (select "
                                "distinct {1}custo_repos(E.EMPRESA, E.REVENDA, E.ITEM_ESTOQUE) from GER_DBVERSAO "
                                "where VERSAO is not null) from PEC_ESTOQUEINICIAL E where E.EMPRESA = :Empresa and "
                                "E.REVENDA = :Revenda and E.ANO = :AnoAnt and E.MES = :MesAnt and not exists (select "
                                "1 from PEC_ESTOQUEINICIAL N where N.EMPRESA = E.EMPRESA and N.REVENDA = E.REVENDA "
                                "and N.ITEM_ESTOQUE = E.ITEM_ESTOQUE and N.ANO = :Ano and N.MES = :Mes)",
                                kColunasEstoqueInicial, prefixo),
                    mesesPar);
            // Demand counters of items without exits this month.
            Executa(
                "update PEC_ITEM_REVENDA set DEMANDA_BALCAO = 0, DEMANDA_OFICINA = 0, DEMANDA_TELEMARK = 0, "
                "OCORRENCIA_VENDAS = 0, DEMANDA_MES = 0 where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "DTA_SAIDA < :PrimeiroDia and (DEMANDA_BALCAO > 0 or DEMANDA_OFICINA > 0 or DEMANDA_TELEMARK > "
                "0 or OCORRENCIA_VENDAS > 0 or DEMANDA_MES > 0)",
                {{"Empresa", pEmpresa},
                 {"Revenda", pRevenda},
                 {"PrimeiroDia", db::Value::Date(kdt::EncodeDate(anoProc, mesProc, 1))}});
            // The history of the month just ended, for every item.
            Executa(
                "insert into PEC_DEMANDA_HISTORICA (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, DEMANDABALCAO, "
                "DEMANDAOFICINA, DEMANDATELEMARK, OCORRENCIAVENDAS, CLASS_ABC, CLASS_XYZ, TAXA_ESGOTAMENTO) "
                "select PIR.EMPRESA, PIR.REVENDA, PIR.ITEM_ESTOQUE, :AnoAnt, :MesAnt, 0, 0, 0, 0, PIR.CLASS_ABC, "
                "PIR.CLASS_XYZ, 0 from PEC_ITEM_REVENDA PIR where PIR.EMPRESA = :Empresa and PIR.REVENDA = "
                ":Revenda and not exists (select 1 from PEC_DEMANDA_HISTORICA H where H.EMPRESA = PIR.EMPRESA "
                "and H.REVENDA = PIR.REVENDA and H.ITEM_ESTOQUE = PIR.ITEM_ESTOQUE and H.ANO = :AnoAnt and "
                "H.MES = :MesAnt)",
                {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"AnoAnt", anoAnt}, {"MesAnt", mesAnt}});
        }
        // The warehouse quantities of the processing month.
        Executa(
            "insert into PEC_ITEM_ARMAZEM (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, CLIENTE_ARMAZEM, "
            "QUANTIDADE) select A.EMPRESA, A.REVENDA, A.ITEM_ESTOQUE, :Ano, :Mes, A.CLIENTE_ARMAZEM, A.QUANTIDADE "
            "from PEC_ITEM_ARMAZEM A where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.ANO = :AnoAnt and "
            "A.MES = :MesAnt and not exists (select 1 from PEC_ITEM_ARMAZEM N where N.EMPRESA = A.EMPRESA and "
            "N.REVENDA = A.REVENDA and N.ITEM_ESTOQUE = A.ITEM_ESTOQUE and N.ANO = :Ano and N.MES = :Mes)",
            mesesPar);

        // The month whose history row receives the new class. It is the retroactive month itself,
        // while the demand that decides the class comes from the months before it.
        const int anoRetro = retroativo ? AnoDe(dataRetroativa) : 0;
        const int mesRetro = retroativo ? MesDe(dataRetroativa) : 0;
        std::string marcaAnterior;
        int grupoAnterior = 0;
        int contador = 0;
        int ultimoPercentual = 0;
        for (const db::Row& item : itens) {
            if (!bPvProcessando) break;
            ++contador;
            // Rounded down and sent only when the whole percentage grows, which limits the
            // messages to one hundred. With 400 items the first goes out at item 4. Of 8 items,
            // the first already gives 12.
            if (quantidade > 0) {
                const int percentual = static_cast<int>(std::floor(static_cast<double>(contador) / quantidade * 100));
                if (percentual > ultimoPercentual && cbPfMensagem) {
                    ultimoPercentual = percentual;
                    // The question comes before the item is worked on, so after a refusal this
                    // item is left untouched while the earlier ones keep their new values.
                    bPvProcessando = Pergunta(cbPfMensagem, fmt::format("pgbClassifica#$#{}", percentual));
                    if (!bPvProcessando) break;
                }
            }
            const int codigo = item["ITEM_ESTOQUE"].AsInteger();
            const std::string marca = kdt::Trim(item["MARCA"].AsString());
            const int grupo = item["GRUPO"].AsInteger();
            // Reloading only when brand or group changes saves a query for every item of the same
            // group. The list has no order by, so a group may come up again; it is then simply
            // loaded once more.
            if (marca != marcaAnterior || grupo != grupoAnterior)
                run.CarregaModelo(pEmpresa, pRevenda, codigo);
            marcaAnterior = marca;
            grupoAnterior = grupo;

            // Value class.
            const double custo = CalculaCustoReposicao(pAplicacao, pConexao, pEmpresa, pRevenda, codigo);
            Vincula(pConexao, pBancoDados, pRevenda);
            // Depends on the replacement cost and the branch rules alone; demand plays no part in
            // this class.
            const std::string classeValor = classificacao::ClasseValor(custo, regra);

            // Demand pass over the counted months.
            int total = 0;
            int pontuacao = 0;
            double r = 0;
            if (!run.consultaPeriodos.empty()) {
                // A copy, so that the item number is added for this item only and the stored set
                // stays usable for the next one.
                db::Params p = run.parametrosPeriodos;
                p.Add("ItemEstoque", codigo);
                auto linha = Consulta(run.consultaPeriodos + " and PIE.ITEM_ESTOQUE = :ItemEstoque", p).FirstRow();
                if (linha) {
                    for (int k = 1; k <= 12 && run.periodos[k].peso >= 1; ++k) {
                        const auto& per = run.periodos[k];
                        // Columns are read by position, in the order CarregaModelo listed them:
                        // month k is column k - 1.
                        const int d = (*linha)[static_cast<std::size_t>(k - 1)].AsInteger();
                        // A month without demand adds neither pieces nor score. With weights 3, 2,
                        // 1 and demands 5, 0, 2 the total is 7 and the score 3 + 1 = 4.
                        if (d > 0) {
                            total += d;
                            pontuacao += per.peso;
                        }
                        // Demand per working day; a month with no working days has rate 0 and no
                        // division takes place.
                        const double taxaMes = per.diasUteis > 0 ? d / per.diasUteis : 0;
                        // With consumption weights 3, 2, 1, demands 5, 0, 2 and 20 working days in
                        // each month, the sum is 3 * 0.25 + 0 + 1 * 0.1 = 0.85.
                        r += run.consumo[k] * taxaMes;
                        // Retroactive runs write these monthly rates as well; only the
                        // purchase-order run leaves the history alone. A month without a history
                        // row is not created by this update.
                        if (!pSomenteOrdemCompra)
                            Executa(
                                "update PEC_DEMANDA_HISTORICA set TAXA_ESGOTAMENTO = :Taxa where EMPRESA = "
                                ":Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :ItemEstoque and ANO = :Ano "
                                "and MES = :Mes",
                                {{"Taxa", kdt::RoundToKDT(taxaMes, -5)},
                                 {"Empresa", pEmpresa},
                                 {"Revenda", pRevenda},
                                 {"ItemEstoque", codigo},
                                 {"Ano", per.ano},
                                 {"Mes", per.mes}});
                    }
                }
            }
            // The weighted mean of the daily rates. The sum 0.85 over weights 3 + 2 + 1 = 6 gives
            // about 0.1417 pieces a day. With no weights the rate is 0.
            const double taxa = run.sc > 0 ? r / run.sc : 0;
            // Mean per counted month, and months without demand stay in the divisor: 7 pieces over
            // 3 months give 2.33.
            const double demandaMedia =
                total > 0 && run.n > 0 ? kdt::RoundToKDT(static_cast<double>(total) / run.n, -2) : 0;

            // Frequency class.
            std::string classeFrequencia =
                classificacao::ClasseFrequencia(pontuacao, run.limiteA, run.limiteB, run.limiteC);
            // Only the two low classes can turn into "N"; an item that reached "A" or "B" keeps it
            // however new it is. This must come before the replenishment model is looked up,
            // because that lookup uses the final class.
            if ((classeFrequencia == "C" || classeFrequencia == "D") &&
                classificacao::ItemNovo(Data(item["DTA_DO_CADASTRO"]), Data(item["DTA_PRIM_ENTRADA"]),
                                        Data(item["DTA_SAIDA"]), dataReferencia, run.w, run.classificaItemNovo))
                classeFrequencia = "N";

            // Replenishment model of the two classes.
            std::optional<classificacao::ModeloReposicao> modelo;
            {
                std::optional<db::Row> m;
                // The branch rule decides between one model for each brand and group and one for
                // the whole branch. There is no fallback from the first table to the second.
                if (regra.reposicaoPorMarcaGrupo)
                    m = Consulta(
                            "select GIRO_IDEAL, PRAZO_RESERVA, PRAZO_ENTREGA from PEC_MODELO_REPOSICAO_GRUPO "
                            "where EMPRESA = :Empresa and REVENDA = :Revenda and CLASS_ABC = :ClassAbc and "
                            "CLASS_XYZ = :ClassXyz and MARCA = :Marca and GRUPO = :Grupo",
                            {{"Empresa", pEmpresa},
                             {"Revenda", pRevenda},
                             {"ClassAbc", classeFrequencia},
                             {"ClassXyz", classeValor},
                             {"Marca", marca},
                             {"Grupo", grupo}})
                            .FirstRow();
                else
                    m = Consulta(
                            "select GIRO_IDEAL, PRAZO_RESERVA, PRAZO_ENTREGA from PEC_MODELO_REPOSICAO where "
                            "EMPRESA = :Empresa and REVENDA = :Revenda and CLASS_ABC = :ClassAbc and CLASS_XYZ = "
                            ":ClassXyz",
                            {{"Empresa", pEmpresa},
                             {"Revenda", pRevenda},
                             {"ClassAbc", classeFrequencia},
                             {"ClassXyz", classeValor}})
                            .FirstRow();
                // Without a row the model stays empty, and CalculaQuantidades is called with no
                // model instead of one filled with zeros.
                if (m)
                    modelo =
                        classificacao::ModeloReposicao{(*m)["GIRO_IDEAL"].AsFloat(), (*m)["PRAZO_RESERVA"].AsInteger(),
                                                       (*m)["PRAZO_ENTREGA"].AsInteger()};
            }
            // The daily rate comes from the past months, while diasMes is the working-day count of
            // the reference month.
            const classificacao::Quantidades q = classificacao::CalculaQuantidades(modelo, taxa, diasMes, regra);

            // A normal run writes the item's present values. A retroactive one leaves
            // PEC_ITEM_REVENDA as it is and corrects only the class in the history, with an audit
            // entry.
            if (!retroativo) {
                db::Params p{{"Empresa", pEmpresa},
                             {"Revenda", pRevenda},
                             {"ItemEstoque", codigo},
                             {"XReserva", Fixo4(q.reserva)},
                             {"XReposicao", Fixo4(q.reposicao)},
                             {"XEMedio", Fixo4(q.medio)},
                             {"XEMaximo", Fixo4(q.maximo)},
                             {"XDMedia", Fixo4(demandaMedia)}};
                // Parameters are added only where the chosen update text names them; the
                // conditions mirror the three forms built before the loop.
                if (!pSomenteOrdemCompra) p.Add("XCVlrTaxa", Fixo4(taxa));
                if (!pSomenteOrdemCompra && pMarca != "ZUMA") {
                    // An empty class is stored as null and not as an empty text.
                    p.Add("XCFrequ",
                          classeFrequencia.empty() ? db::ParamValue(nullptr) : db::ParamValue(classeFrequencia));
                    p.Add("XCValor", classeValor);
                }
                Executa(atualizaItem, p);
            } else {
                // Read before the update further down, since the audit entry needs the old class.
                auto historico = Consulta(
                                     "select CLASS_ABC from PEC_DEMANDA_HISTORICA where EMPRESA = :Empresa and "
                                     "REVENDA = :Revenda and ITEM_ESTOQUE = :ItemEstoque and ANO = :Ano and MES "
                                     "= :Mes",
                                     {{"Empresa", pEmpresa},
                                      {"Revenda", pRevenda},
                                      {"ItemEstoque", codigo},
                                      {"Ano", anoRetro},
                                      {"Mes", mesRetro}})
                                     .FirstRow();
                const std::string& novaClasse = classeFrequencia;
                // Without a history row for that month there is nothing to correct, so neither the
                // log nor the class is written.
                if (historico) {
                    const std::string anterior = kdt::Trim((*historico)[0].AsString());
                    // The log number is always drawn for company 1 and branch 1, whatever branch
                    // is running, which keeps one sequence for the log table. The entry itself
                    // carries the real company and branch.
                    const int log = BuscaProximoNumeroTran(pAplicacao, pConexao, 1, 1, "GER_LOG_CADASTROS",
                                                           "LOG_CADASTROS", pBancoDados, pVersaoSQLServer, 1);
                    const double quando = kdt::StrToDateTime(DataHoraBD(pAplicacao, pConexao, false, true));
                    Vincula(pConexao, pBancoDados, pRevenda);
                    // The header goes in first, and the detail row below refers to it by the same
                    // number.
                    Executa(
                        "insert into GER_LOG_CADASTROS (LOG_CADASTROS, EMPRESA, REVENDA, USUARIO, DTA_ALTERACAO, "
                        "TIPO_ALTERACAO, TABELA) values (:Log, :Empresa, :Revenda, :Usuario, :Data, 'A', "
                        "'PEC_DEMANDA_HISTORICA')",
                        {{"Log", log},
                         {"Empresa", pEmpresa},
                         {"Revenda", pRevenda},
                         {"Usuario", pUsuario},
                         {"Data", db::Value::DateTime(quando)}});
                    // The key joins company, branch, item, year and month: item 345 of branch 1.2
                    // in March 2024 becomes "1-2-345-2024-3". An entry is written even when the
                    // old and the new class are equal.
                    Executa(
                        "insert into GER_LOG_CADASTROS_ITENS (LOG_CADASTROS, CAMPO, VALOR_ANTERIOR, VALOR_ATUAL, "
                        "CONTEUDO_CHAVE) values (:Log, 'CLASS_ABC', :Anterior, :Atual, :Chave)",
                        {{"Log", log},
                         {"Anterior", anterior},
                         {"Atual", novaClasse},
                         {"Chave", fmt::format("{}-{}-{}-{}-{}", pEmpresa, pRevenda, codigo, anoRetro, mesRetro)}});
                    Executa(
                        "update PEC_DEMANDA_HISTORICA set CLASS_ABC = :Classe where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and ITEM_ESTOQUE = :ItemEstoque and ANO = :Ano and MES = :Mes",
                        {{"Classe", novaClasse.empty() ? db::ParamValue(nullptr) : db::ParamValue(novaClasse)},
                         {"Empresa", pEmpresa},
                         {"Revenda", pRevenda},
                         {"ItemEstoque", codigo},
                         {"Ano", anoRetro},
                         {"Mes", mesRetro}});
                }
            }
        }

        // The flag separates a loop that reached its end from one stopped by an answer. The answer
        // to the closing message itself does not matter for success: bPvProcessou becomes true
        // either way.
        if (bPvProcessando) {
            bPvProcessando = Pergunta(cbPfMensagem, kExecutada);
            bPvProcessou = true;
        } else {
            bPvProcessando = Pergunta(cbPfMensagem, kCancelada);
            bPvProcessou = false;
        }
    } catch (const std::exception&) {
        // The exception goes no further, so a caller learns of the failure from bPvProcessou
        // alone. The loop over the pairs then leaves this branch's closing date where it was and
        // goes on with the next pair.
        bPvProcessou = false;
        try {
            Avisa(cbPfMensagem, kCancelada);
        } catch (const std::exception&) {
            // The client is gone; the run ends all the same.
        }
    }
    // Cleared on both the normal and the failed path, so no answer from this run remains in the
    // flag.
    bPvProcessando = false;
}

// --- the customer classification ----------------------------------------------------

void TdmIntegracaoVeskDMSPecas::ExecutaClassificacaoCliente(db::Connection* pConexao, const std::string& pBancoDados,
                                                            int pEmpresa, int pRevenda, double pDataProcessamento,
                                                            transport::Callback* cbPfMensagem, bool pMotrarMensagem) {
    // A company and branch set by an earlier run stay in force, and the arguments fill in only
    // when one of the two is still 0. The classification and the messages below use the members.
    if (iPvEmpresa == 0 || iPvRevenda == 0) {
        iPvEmpresa = pEmpresa;
        iPvRevenda = pRevenda;
    }
    bPvProcessando = true;
    bPvProcessou = true;
    bPvErro = false;
    // The base date is taken from the first call and kept in the object, so later calls on the
    // same object work with the same date.
    if (tPvDataNova2 == 0) tPvDataNova2 = pDataProcessamento;
    // The last day of the month after the base date's month.
    tPvDataNova = kdt::UltimoDia(kdt::UltimoDia(tPvDataNova2) + 5);
    Vincula(pConexao, pBancoDados, pRevenda);
    sPvFiltro_RevendaMsg = fmt::format("{}.{}", iPvEmpresa, iPvRevenda);

    // Customers never classified are due as well.
    const auto clientes = Consulta(
                              "Select CLIENTE from FAT_CLIENTE where TIPOCLI in ('1','2','3')   and "
                              "(DTA_ULTIMA_CLASSIFICACAO < :DataNova or DTA_ULTIMA_CLASSIFICACAO is null) order "
                              "by CLIENTE",
                              {{"DataNova", db::Value::Date(tPvDataNova)}})
                              .Rows();
    // Nothing is due, which counts as done: bPvProcessou keeps the true set above. The query has
    // no filter by company or branch, so a second branch in the same call normally ends here, its
    // customers having been stamped during the first.
    if (clientes.empty()) return;

    bPvProcessou = false;
    if (pMotrarMensagem) {
        bPvProcessando = Pergunta(cbPfMensagem, "pgbClassifica#$#0");
        bPvProcessando = Pergunta(
            cbPfMensagem, "lblInfo.Caption#$#Classificando clientes. Aguarde... Emp/Rev: " + sPvFiltro_RevendaMsg);
    }
    TdmIntegracaoVeskDMSFuncoesGerais funcoes;
    const std::string data = kdt::FormatDateTime("dd/mm/yyyy", pDataProcessamento);
    const std::size_t quantidade = clientes.size();
    std::size_t contador = 0;
    int ultimoPercentual = 0;
    for (const db::Row& linha : clientes) {
        const std::int64_t cliente = linha[0].AsInt64();
        // This call stands outside the try, so a failure in it ends the method and reaches the
        // caller; only the date update below is caught.
        funcoes.ClassificaCliente(pConexao, iPvEmpresa, iPvRevenda, cliente, pBancoDados, data, 1);
        try {
            // The stamp is the end of the next month, the very date the query compares with. A
            // customer stamped 29 February 2024 is therefore not picked again with the same base
            // date, but is due once the base moves to February and the limit becomes 31 March.
            Executa("update FAT_CLIENTE set DTA_ULTIMA_CLASSIFICACAO = :DataNova where CLIENTE = :Cliente",
                    {{"DataNova", db::Value::Date(tPvDataNova)}, {"Cliente", cliente}});
        } catch (const std::exception&) {
            // The loop goes on with the next customer. The one that failed keeps its old date and
            // so stays due for a later run.
            bPvErro = true;
        }
        if (pMotrarMensagem) {
            ++contador;
            // Rounded down as in the item run: of 40 customers the first gives 2.5, sent as 2.
            const int percentual = static_cast<int>(std::floor(static_cast<double>(contador) / quantidade * 100));
            if (percentual > ultimoPercentual) {
                ultimoPercentual = percentual;
                bPvProcessando = Pergunta(cbPfMensagem, fmt::format("pgbClassifica#$#{}", percentual));
            }
            // Tested after the customer is finished, so a stop never leaves one classified but
            // without an attempt to stamp the date.
            if (!bPvProcessando) break;
        }
    }
    if (pMotrarMensagem) {
        const std::string texto = fmt::format("{}.{} ", iPvEmpresa, iPvRevenda);
        // As in the branch run, the result follows from how the loop ended and not from the answer
        // to this last message. A stopped run also sets bPvErro.
        if (bPvProcessando) {
            bPvProcessando = Pergunta(cbPfMensagem, "lblInfo.Caption#$#3a. parte do encerramento Executado! " + texto);
            bPvProcessou = true;
        } else {
            bPvProcessando = Pergunta(cbPfMensagem, "lblInfo.Caption#$#3a. parte do encerramento Cancelado! " + texto);
            bPvErro = true;
            bPvProcessou = false;
        }
    }
}

}  // namespace dms
