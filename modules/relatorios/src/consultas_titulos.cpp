// Completion of a client's title list: returned cheques, returns, payments
// with their dealer-specific terms, the vehicle values of an open payable
// and the customer-care history of each title.
#include <functional>
#include <optional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/os/process.h"
#include "dms/relatorios_tessal_server.h"
#include "dms/transport/pacote_dados.h"
#include "kdt/dates.h"

namespace dms {

namespace {

namespace pacote = transport::pacote;
using Json = transport::Json;

// The period of a lookup: both dates valid and later than 30/12/1899.
struct Periodo {
    double inicio = 0, fim = 0;
};

// Yields a period only when both dates parse and are above zero. One good date is not enough: if
// either fails, the lookup runs with no date filter and sums over all dates. The order of the
// dates is not checked here; a start later than the end gives a "between" that matches no row.
std::optional<Periodo> LePeriodo(const std::string& dataIni, const std::string& dataFim) {
    try {
        Periodo p{kdt::StrToDate(dataIni), kdt::StrToDate(dataFim)};
        if (p.inicio > 0 && p.fim > 0) return p;
    } catch (const std::exception&) {
    }
    // Reached both after a date that would not parse and after one that parsed to zero or less, so
    // callers see a single "no period" case.
    return std::nullopt;
}

// The column name is concatenated into the SQL, so it has to come from the code. The two
// placeholders match the names Parametros adds, so both functions must be given the same period;
// otherwise a placeholder has no value or a value has no placeholder.
std::string FiltroPeriodo(const std::optional<Periodo>& periodo, const char* coluna) {
    return periodo ? std::string(" and ") + coluna + " between :DataIni and :DataFim" : std::string();
}

// The title of a packet row, as its lookups bind it.
class Titulo {
public:
    // Column positions are looked up once per packet, so each row is then read by index. They hold
    // only for rows of the packet passed here.
    explicit Titulo(const Json& pacote)
        : revenda_(pacote::CampoExigido(pacote, "REVENDA", kRotina)),
          titulo_(pacote::CampoExigido(pacote, "TITULO", kRotina)),
          duplicata_(pacote::CampoExigido(pacote, "DUPLICATA", kRotina)),
          cliente_(pacote::CampoExigido(pacote, "CLIENTE", kRotina)),
          tipo_(pacote::CampoExigido(pacote, "TIPO", kRotina)) {}

    // The company comes from the caller, while the other five key values come from the row. The
    // parameter names are those used in kDoTitulo and in the history query.
    db::Params Parametros(const Json& linha, int empresa, const std::optional<Periodo>& periodo) const {
        // Title and customer numbers are cast to long long because a value such as 3000000000 does
        // not fit in a 32-bit int. The casts drop any fraction.
        db::Params p{{"Empresa", empresa},
                     {"Revenda", static_cast<int>(pacote::Numero(pacote::Valor(linha, revenda_)))},
                     {"Titulo", static_cast<long long>(pacote::Numero(pacote::Valor(linha, titulo_)))},
                     {"Duplicata", pacote::Texto(pacote::Valor(linha, duplicata_))},
                     {"Cliente", static_cast<long long>(pacote::Numero(pacote::Valor(linha, cliente_)))},
                     {"Tipo", pacote::Texto(pacote::Valor(linha, tipo_))}};
        // The dates are bound only with a period, just as FiltroPeriodo writes their placeholders
        // only then.
        if (periodo) {
            p.Add("DataIni", db::Value::Date(periodo->inicio));
            p.Add("DataFim", db::Value::Date(periodo->fim));
        }
        return p;
    }
    // The position of the TIPO column, not its text; the caller still reads the row with it.
    int Tipo() const { return tipo_; }

    static constexpr const char* kRotina = "Consulta de títulos";

private:
    int revenda_, titulo_, duplicata_, cliente_, tipo_;
};

// Starts with a space because it is appended straight to a table name. All six columns together
// identify a title, so leaving one out would mix the sums of different titles.
constexpr const char* kDoTitulo =
    " where EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata"
    " and CLIENTE = :Cliente and TIPO = :Tipo";

std::string Texto(const Json& linha, int coluna) { return pacote::Texto(pacote::Valor(linha, coluna)); }

}  // namespace

// The frame of every lookup: the packet's rows completed one by one; the
// client's packet is replaced only when every row was.
static void CompletaTitulos(transport::Packet& pcdsFin, const std::function<void(Json& pacote)>& completa) {
    // A null packet has no titles to complete and is left as it is, before its records are
    // checked.
    if (pcdsFin.value.is_null()) return;
    pacote::ExigeRegistros(pcdsFin.value, Titulo::kRotina);
    os::TrimWorkingSet();
    // The work is done on a copy. If a query or field lookup throws halfway, the assignment below
    // is not reached and the client's rows keep their earlier values.
    Json pacote = pcdsFin.value;
    completa(pacote);
    pcdsFin.value = std::move(pacote);
}

// The returns of each title of the packet, summed from a returns table and
// written by escreve.
static void SomaDevolucoes(db::Connection& db, int empresa, transport::Packet& pcdsFin, const char* tabela,
                           const std::string& pDataIni, const std::string& pDataFim,
                           const std::function<void(const Json& pacote, Json& linha, double soma)>& escreve) {
    // The period and the SQL are worked out once for the packet; only the bound values change from
    // row to row.
    const auto periodo = LePeriodo(pDataIni, pDataFim);
    const std::string sql = std::string("select sum(VAL_DEVOLUCAO) from ") + tabela + kDoTitulo +
                            FiltroPeriodo(periodo, "DTA_DEVOLUCAO");
    CompletaTitulos(pcdsFin, [&](Json& p) {
        const Titulo titulo(p);
        for (Json& linha : p["rows"]) {
            // A sum over no rows is null in SQL, so a title without returns gets 0 here.
            const double soma =
                db.Query(sql, titulo.Parametros(linha, empresa, periodo)).OptionalScalar<double>().value_or(0);
            // Called for every row, with 0 as well, so a value left from an earlier run is
            // overwritten.
            escreve(p, linha, soma);
        }
    });
}

void TdmRelatoriosTessalServer::BuscaDevolucoesCheques(transport::Packet& pcdsFin, const std::string& pDataIni,
                                                       const std::string& pDataFim) {
    // DEVOLUCAO_CH is written on every row, DEVOLUCAO only on rows of type CH with status LP.
    // BuscaDevolucoesEfetuados writes DEVOLUCAO on every row, so whichever of the two runs last
    // decides it: a cheque set to 150 here becomes 0 if that method follows and finds no returns.
    SomaDevolucoes(Db(), Aplicacao->Empresa(), pcdsFin, "FIN_DEVOLUCAO_CHEQUE", pDataIni, pDataFim,
                   [](const Json& p, Json& linha, double soma) {
                       pacote::Grava(linha, pacote::CampoExigido(p, "DEVOLUCAO_CH", Titulo::kRotina), soma);
                       if (Texto(linha, pacote::CampoExigido(p, "TIPO", Titulo::kRotina)) == "CH" &&
                           Texto(linha, pacote::CampoExigido(p, "STATUS", Titulo::kRotina)) == "LP")
                           pacote::Grava(linha, pacote::CampoExigido(p, "DEVOLUCAO", Titulo::kRotina), soma);
                   });
}

void TdmRelatoriosTessalServer::BuscaDevolucoesEfetuados(transport::Packet& pcdsFin, const std::string& pDataIni,
                                                         const std::string& pDataFim) {
    SomaDevolucoes(Db(), Aplicacao->Empresa(), pcdsFin, "FIN_DEVOLUCAO", pDataIni, pDataFim,
                   [](const Json& p, Json& linha, double soma) {
                       pacote::Grava(linha, pacote::CampoExigido(p, "DEVOLUCAO", Titulo::kRotina), soma);
                   });
}

// Appends to the history packet one row per contact and action found, after any rows it already
// holds. A title without contacts adds nothing, and the title rows themselves are only read.
void TdmRelatoriosTessalServer::BuscaHistoricoTitulos(transport::Packet& pcdsFin, transport::Packet& pcdsHisTit) {
    static const std::string sql =
        "select C.CONTATO, P.DES_PROVIDENCIA from CAC_CONTATO C join CAC_PROVIDENCIA P on P.EMPRESA = C.EMPRESA "
        "and P.REVENDA = C.REVENDA and P.CONTATO = C.CONTATO where C.EMPRESA = :Empresa and C.REVENDA = :Revenda "
        "and C.TITULO = :Titulo and C.DUPLICATA = :Duplicata and C.CLIENTE = :Cliente and C.TIPO_DUPLICATA = :Tipo";
    // Tested here as well as in CompletaTitulos, so that with no titles the history packet is
    // neither checked nor touched.
    if (pcdsFin.value.is_null()) return;
    Json historico = pcdsHisTit.value;
    pacote::ExigeRegistros(historico, Titulo::kRotina);
    // Same order as the valores array below, since both are paired by index. The packet's own
    // fields may stand in any order, because posicoes maps each name to its place.
    const char* colunas[] = {"EMPRESA",        "REVENDA", "TITULO",  "DUPLICATA",
                             "TIPO_DUPLICATA", "CLIENTE", "CONTATO", "DES_PROVIDENCIA"};
    int posicoes[8];
    for (int i = 0; i < 8; ++i) posicoes[i] = pacote::CampoExigido(historico, colunas[i], Titulo::kRotina);
    const std::size_t largura = historico["fields"].size();
    CompletaTitulos(pcdsFin, [&](Json& p) {
        const Titulo titulo(p);
        const int empresa = Aplicacao->Empresa();
        for (const Json& linha : p["rows"]) {
            // No period is passed because the history query has no date placeholders.
            const db::Params params = titulo.Parametros(linha, empresa, std::nullopt);
            for (const db::Row& r : Db().Query(sql, params).Rows()) {
                Json nova = Json::array();
                // A new row needs one cell per packet field before values are set by position.
                // With ten fields, ten nulls are added, eight are filled and two stay null.
                for (std::size_t i = 0; i < largura; ++i) nova.push_back(nullptr);
                // The key values are taken from the bound parameters, so the history row carries
                // exactly the key that was searched.
                const Json valores[8] = {empresa,
                                         db::PacketValue(*params.Find("Revenda")),
                                         db::PacketValue(*params.Find("Titulo")),
                                         db::PacketValue(*params.Find("Duplicata")),
                                         db::PacketValue(*params.Find("Tipo")),
                                         db::PacketValue(*params.Find("Cliente")),
                                         db::PacketValue(r["CONTATO"]),
                                         db::PacketValue(r["DES_PROVIDENCIA"])};
                for (int i = 0; i < 8; ++i) pacote::Grava(nova, posicoes[i], valores[i]);
                historico["rows"].push_back(std::move(nova));
            }
        }
    });
    // Assigned only after all titles went through, so a failure leaves the client's history
    // without partial additions.
    pcdsHisTit.value = std::move(historico);
}

// The four flags change only the PAGAMENTO formula; the separate totals are written whatever the
// flags say.
void TdmRelatoriosTessalServer::BuscaLancamentosEfetuados(transport::Packet& pcdsFin, bool pBonus, bool pFloorPlan,
                                                          bool pHoldBack, bool pContribuicao,
                                                          const std::string& pDataIni, const std::string& pDataFim) {
    const auto periodo = LePeriodo(pDataIni, pDataFim);
    // Every empty term counts as 0, the four base columns included.
    std::string pagamento =
        "coalesce(VAL_PAGAMENTO, 0) + coalesce(VAL_ACRESCIMO, 0) + coalesce(VAL_MULTA, 0) - coalesce(VAL_DESCONTO, 0)";
    // The bonus lowers the payment while the other three terms raise it. Payment 1000, addition
    // 50, fine 20 and discount 30 give 1040; a bonus of 100 makes it 940, and a floor plan of 40
    // then 980.
    if (pBonus) pagamento += " - coalesce(VAL_BONUS, 0)";
    if (pFloorPlan) pagamento += " + coalesce(VAL_FLOOR_PLAN, 0)";
    if (pHoldBack) pagamento += " + coalesce(VAL_HOLD_BACK, 0)";
    if (pContribuicao) pagamento += " + coalesce(VAL_CONTRIBUICAO, 0)";
    // Without a group by, the aggregate query returns exactly one row even for a title with no
    // payments, which SingleRow relies on.
    const std::string sql = "select sum(" + pagamento +
                            ") as PAGAMENTO, sum(VAL_FLOOR_PLAN) as FLOOR_PLAN, sum(VAL_HOLD_BACK) as HOLD_BACK, "
                            "sum(VAL_CONTRIBUICAO) as CONTRIBUICAO, sum(VAL_BONUS) as BONUS, "
                            "sum(VAL_PAGAMENTO) as VAL_PAGO, sum(VAL_MULTA) as MULTA, "
                            "sum(coalesce(VAL_DESCONTO, 0)) as DESCONTO, sum(coalesce(VAL_ACRESCIMO, 0)) as ACRESCIMO "
                            "from FIN_TITULO_PAGAMENTO" +
                            std::string(kDoTitulo) + FiltroPeriodo(periodo, "DTA_PAGAMENTO");
    // Each name is both an alias in the query and a field of the packet. PAGAMENTO must stay
    // first, because the cheque deduction below tests for index 0.
    static const char* const kColunas[] = {"PAGAMENTO", "FLOOR_PLAN", "HOLD_BACK", "CONTRIBUICAO", "BONUS",
                                           "VAL_PAGO",  "MULTA",      "DESCONTO",  "ACRESCIMO"};
    CompletaTitulos(pcdsFin, [&](Json& p) {
        const Titulo titulo(p);
        const int status = pacote::CampoExigido(p, "STATUS", Titulo::kRotina);
        const int enviado = pacote::CampoExigido(p, "ENVIADO", Titulo::kRotina);
        const int devolucaoCh = pacote::CampoExigido(p, "DEVOLUCAO_CH", Titulo::kRotina);
        int destino[9];
        for (int i = 0; i < 9; ++i) destino[i] = pacote::CampoExigido(p, kColunas[i], Titulo::kRotina);
        for (Json& linha : p["rows"]) {
            const std::string tipo = Texto(linha, titulo.Tipo());
            // These rows are skipped whole and keep the values they came with, without running the
            // query.
            if (tipo == "CP" && Texto(linha, status) == "EM" && pacote::Numero(pacote::Valor(linha, enviado)) == 1)
                continue;
            const db::Row r = Db().Query(sql, titulo.Parametros(linha, Aplicacao->Empresa(), periodo)).SingleRow();
            for (int i = 0; i < 9; ++i) {
                double valor = r[kColunas[i]].AsFloat();
                // Returned cheques are taken off PAGAMENTO only; VAL_PAGO keeps the full sum. With
                // 500 paid and 200 returned, PAGAMENTO is 300. DEVOLUCAO_CH must already be
                // filled, so BuscaDevolucoesCheques has to run before this method.
                if (i == 0 && tipo == "CH") valor -= pacote::Numero(pacote::Valor(linha, devolucaoCh));
                pacote::Grava(linha, destino[i], valor);
            }
        }
    });
}

// Writes six columns that BuscaLancamentosEfetuados also writes, so for a CP row with status EM
// that the other method does not skip, the later call wins. PAGAMENTO is not touched here.
void TdmRelatoriosTessalServer::BuscaValoresAdicionais(transport::Packet& pcdsFin) {
    // The vehicles in VEICULO order: the last one's values stay, whatever
    // order the database would return them in.
    static const std::string sql =
        "select V.VAL_FLOOR_PLAN, V.VAL_HOLDBACK, V.VAL_CONTRIBUICAO, V.VAL_BONUS from FAT_MOVIMENTO_CAPA F "
        "join VEI_VEICULO V on V.EMPRESA_NFENTRADA = F.EMPRESA and V.REVENDA_NFENTRADA = F.REVENDA "
        "and V.NUMERO_NOTA_NFENTRADA = F.NUMERO_NOTA_FISCAL and V.SERIE_NOTA_NFENTRADA = F.SERIE_NOTA_FISCAL "
        "and V.TIPO_TRANSACAO_NFENTRADA = F.TIPO_TRANSACAO and V.CONTADOR_NFENTRADA = F.CONTADOR "
        "where F.EMPRESA = :Empresa and F.REVENDA = :Revenda and F.OPERACAO = :Operacao order by V.VEICULO";
    CompletaTitulos(pcdsFin, [&](Json& p) {
        const auto campo = [&](const char* nome) { return pacote::CampoExigido(p, nome, Titulo::kRotina); };
        const int tipo = campo("TIPO"), status = campo("STATUS"), revenda = campo("REVENDA"),
                  operacao = campo("OPERACAO"), valDesconto = campo("VAL_DESCONTO"), juros = campo("VAL_JUROS_MORA");
        const int floorPlan = campo("FLOOR_PLAN"), holdBack = campo("HOLD_BACK"), contribuicao = campo("CONTRIBUICAO"),
                  bonus = campo("BONUS"), desconto = campo("DESCONTO"), acrescimo = campo("ACRESCIMO");
        for (Json& linha : p["rows"]) {
            if (Texto(linha, tipo) != "CP" || Texto(linha, status) != "EM") continue;
            // The vehicles are found through the invoice of the row's OPERACAO, not through the
            // title key.
            const auto veiculos =
                Db().Query(sql, {{"Empresa", Aplicacao->Empresa()},
                                 {"Revenda", static_cast<int>(pacote::Numero(pacote::Valor(linha, revenda)))},
                                 {"Operacao", static_cast<int>(pacote::Numero(pacote::Valor(linha, operacao)))}})
                    .Rows();
            // Without a vehicle the row keeps all its values, DESCONTO and ACRESCIMO included.
            if (veiculos.empty()) continue;
            const db::Row& ultimo = veiculos.back();
            pacote::Grava(linha, floorPlan, ultimo["VAL_FLOOR_PLAN"].AsFloat());
            pacote::Grava(linha, holdBack, ultimo["VAL_HOLDBACK"].AsFloat());
            pacote::Grava(linha, contribuicao, ultimo["VAL_CONTRIBUICAO"].AsFloat());
            pacote::Grava(linha, bonus, ultimo["VAL_BONUS"].AsFloat());
            // Built from VAL_DESCONTO rather than from DESCONTO itself, so a second run does not
            // add the bonus twice. A discount of 100 and vehicles with bonuses of 300 and 500, in
            // that order, give 600.
            pacote::Grava(linha, desconto,
                          pacote::Numero(pacote::Valor(linha, valDesconto)) + ultimo["VAL_BONUS"].AsFloat());
            pacote::Grava(linha, acrescimo, pacote::Numero(pacote::Valor(linha, juros)));
        }
    });
}

}  // namespace dms
