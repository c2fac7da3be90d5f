// Weighted moving average of the stock's unit taxes (own ICMS, ICMS-ST, the
// ST base and FCP-ST) per part and day of movement, for the digital tax
// books of the states that ask for it (docs/moving-average.md).
//
// The rebuild of a period runs in the caller's transaction when one is open
// (under a savepoint of its own), else in a transaction of its own. A row
// whose insert fails is left out (ExecutaDML answers false and keeps the
// message) and the rebuild goes on with the next row; any other database
// error, and a file error while writing the logs, undoes the rebuild and
// reaches the caller.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/funcoes_gerais_server.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "pasta_log.h"

namespace dms {

namespace {

namespace fs = std::filesystem;

// Limits, in characters as kdt::Length counts them, that Corta applies to the history text and the
// part's public code before they go into a row.
constexpr std::size_t kTamanhoHistorico = 400;
constexpr std::size_t kTamanhoItemPub = 40;
constexpr const char* kSavepointMedia = "SP_MEDIA_IMPOSTOS";

// One weighted average, to cents; 0 when there is no quantity.
double CalculaMediaPonderada(double qtdAnterior, double mediaAnterior, double qtd, double valorUnitario) {
    // Example: 10 units at 2.00 and 5 more at 3.50 give (20 + 17.5) / 15 = 2.50. The -2 asks for
    // two decimals. Since the result is rounded and then fed back as mediaAnterior, the rounding
    // of one movement carries into the next.
    const double total = qtdAnterior + qtd;
    if (total == 0) return 0;
    return kdt::RoundToKDT((qtdAnterior * mediaAnterior + qtd * valorUnitario) / total, -2);
}

// A movement: the invoice items of one invoice, part, day and kind.
struct Movimento {
    // The part's internal number. With the day it makes up the key of a row in the working table.
    int item = 0;
    // The day without its time; LeMovimento cuts it so that movements of one day fall on the same
    // row.
    double data = 0;
    std::string tipo;     // "E" entry, "S" exit
    std::string subtipo;  // "T", "A", "N", "D", ...
    std::string nota;     // the invoice number
    std::string itemPub;
    double estoqueInicial = 0;  // the part's opening stock of the period's first month
    std::string tipoTransacao;
    double quantidade = 0;
    // Unit values.
    double icmsST = 0;
    double baseST = 0;
    double fcpST = 0;
    double icms = 0;
};

// The four running averages of a part.
struct Medias {
    // Carried from movement to movement while the part stays the same, and set anew when the part
    // changes.
    double icms = 0;
    double st = 0;
    double base = 0;
    double fcp = 0;
};

// The movement statement. Period mode: every movement of the period; history
// mode: the purchases of one part before the period, latest first. Only
// these fixed fragments make up its text.
std::string MontaSQLMovimentos(bool historico, bool umItem) {
    // Several lines of one invoice for the same part and movement order are summed into one row.
    // The opening stock comes by a left join, so a part without a stock record for the month still
    // appears, with a null QTD_CONTABIL. Only invoices with status F and lines with a quantity
    // above 0 take part.
    std::string sql =
        "select C.EMPRESA, C.REVENDA, I.ITEM_ESTOQUE, I.ORDEM_TRANSACAO, C.DTA_ENTRADA_SAIDA, T.TIPO, "
        "T.SUBTIPO_TRANSACAO, C.NUMERO_NOTA_FISCAL, P.ITEM_ESTOQUE_PUB, E.QTD_CONTABIL, C.FATOPERACAO_ORIGINAL, "
        "max(C.TIPO_TRANSACAO) as TIPO_TRANSACAO, sum(I.QUANTIDADE) as QUANTIDADE, "
        "sum(I.VAL_ICMS_RETIDO) as S_VAL_ICMS_RETIDO, sum(I.VALOR_ICMSRET_ARECOLHER) as S_VALOR_ICMSRET_ARECOLHER, "
        "sum(I.VAL_ICMS_RET_ULT_COMPRA) as S_VAL_ICMS_RET_ULT_COMPRA, "
        "sum(I.VAL_BASE_ICM_RETIDO) as S_VAL_BASE_ICM_RETIDO, sum(I.BASE_ICMSRET_ARECOLHER) as "
        "S_BASE_ICMSRET_ARECOLHER, "
        "sum(I.BASE_ICMS_RET_ULT_COMPRA) as S_BASE_ICMS_RET_ULT_COMPRA, sum(I.VAL_FCP_ST) as S_VAL_FCP_ST, "
        "sum(I.VAL_ICMS) as S_VAL_ICMS, sum(I.VALOR_ICMS_AUX_OUTROS) as S_VALOR_ICMS_AUX_OUTROS, "
        "sum(I.VAL_ICMS_ULT_COMPRA) as S_VAL_ICMS_ULT_COMPRA "
        "from FAT_MOVIMENTO_CAPA C "
        "join FAT_MOVIMENTO_ITEM I on I.EMPRESA = C.EMPRESA and I.REVENDA = C.REVENDA "
        "and I.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and I.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL "
        "and I.TIPO_TRANSACAO = C.TIPO_TRANSACAO and I.CONTADOR = C.CONTADOR "
        "join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO "
        "join PEC_ITEM_ESTOQUE P on P.EMPRESA = I.EMPRESA and P.ITEM_ESTOQUE = I.ITEM_ESTOQUE "
        "left join PEC_ESTOQUEINICIAL E on E.EMPRESA = C.EMPRESA and E.REVENDA = C.REVENDA "
        "and E.ITEM_ESTOQUE = I.ITEM_ESTOQUE and E.ANO = :Ano and E.MES = :Mes "
        "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.STATUS = 'F' and I.QUANTIDADE > 0 ";
    // The history stops strictly before the period and takes no exits and no subtype A. The period
    // takes both ends and adds exits and subtype A, as these change the balance even where they
    // leave the averages alone.
    if (historico)
        sql += "and C.DTA_ENTRADA_SAIDA < :Inicio and T.TIPO = 'E' and T.SUBTIPO_TRANSACAO in ('T', 'N', 'D') ";
    else
        sql +=
            "and C.DTA_ENTRADA_SAIDA between :Inicio and :Fim "
            "and ((T.TIPO = 'E' and T.SUBTIPO_TRANSACAO in ('T', 'A', 'N', 'D')) or T.TIPO = 'S') ";
    // The :Item parameter exists in the text just in this case, so the caller has to bind it under
    // the same condition.
    if (umItem) sql += "and I.ITEM_ESTOQUE = :Item ";
    // A purchase returned whole on its own date, and that return, do not count.
    sql +=
        "and not exists (select 1 from FAT_MOVIMENTO_CAPA D join FAT_MOVIMENTO_ITEM DI on DI.EMPRESA = D.EMPRESA "
        "and DI.REVENDA = D.REVENDA and DI.NUMERO_NOTA_FISCAL = D.NUMERO_NOTA_FISCAL "
        "and DI.SERIE_NOTA_FISCAL = D.SERIE_NOTA_FISCAL and DI.TIPO_TRANSACAO = D.TIPO_TRANSACAO "
        "and DI.CONTADOR = D.CONTADOR "
        "where D.EMPRESA = C.EMPRESA and D.REVENDA = C.REVENDA and D.FATOPERACAO_ORIGINAL = C.FATOPERACAO "
        "and DI.ITEM_ESTOQUE = I.ITEM_ESTOQUE and D.DTA_ENTRADA_SAIDA = C.DTA_ENTRADA_SAIDA and D.STATUS = 'F' "
        "and DI.QUANTIDADE = I.QUANTIDADE) "
        "and not exists (select 1 from FAT_MOVIMENTO_CAPA O join FAT_MOVIMENTO_ITEM OI on OI.EMPRESA = O.EMPRESA "
        "and OI.REVENDA = O.REVENDA and OI.NUMERO_NOTA_FISCAL = O.NUMERO_NOTA_FISCAL "
        "and OI.SERIE_NOTA_FISCAL = O.SERIE_NOTA_FISCAL and OI.TIPO_TRANSACAO = O.TIPO_TRANSACAO "
        "and OI.CONTADOR = O.CONTADOR "
        "join FAT_TIPO_TRANSACAO OT on OT.EMPRESA = O.EMPRESA and OT.TIPO_TRANSACAO = O.TIPO_TRANSACAO "
        "where O.EMPRESA = C.EMPRESA and O.REVENDA = C.REVENDA and O.FATOPERACAO = C.FATOPERACAO_ORIGINAL "
        "and OT.TIPO = 'E' and OI.ITEM_ESTOQUE = I.ITEM_ESTOQUE and O.DTA_ENTRADA_SAIDA = C.DTA_ENTRADA_SAIDA "
        "and OI.QUANTIDADE = I.QUANTIDADE) ";
    // What is selected without an aggregate is repeated here. The grouping keeps
    // FATOPERACAO_ORIGINAL because the second "not exists" above refers to it for the row at hand.
    sql +=
        "group by C.EMPRESA, C.REVENDA, I.ITEM_ESTOQUE, I.ORDEM_TRANSACAO, C.DTA_ENTRADA_SAIDA, T.TIPO, "
        "T.SUBTIPO_TRANSACAO, C.NUMERO_NOTA_FISCAL, P.ITEM_ESTOQUE_PUB, E.QTD_CONTABIL, C.FATOPERACAO_ORIGINAL ";
    // In the part's movement order (ORDEM_TRANSACAO counts its movements);
    // the history walks back from the latest purchase.
    sql += historico ? "order by I.ITEM_ESTOQUE desc, I.ORDEM_TRANSACAO desc, C.DTA_ENTRADA_SAIDA desc, T.TIPO desc, "
                       "T.SUBTIPO_TRANSACAO desc, C.NUMERO_NOTA_FISCAL desc, C.FATOPERACAO_ORIGINAL desc"
                     : "order by I.ITEM_ESTOQUE, I.ORDEM_TRANSACAO, C.DTA_ENTRADA_SAIDA, T.TIPO, T.SUBTIPO_TRANSACAO, "
                       "C.NUMERO_NOTA_FISCAL, C.FATOPERACAO_ORIGINAL";
    return sql;
}

// Turns a row of summed totals into a movement with unit values. Codes are trimmed so that the
// later comparisons with "S", "A" or "D" are not upset by padding.
Movimento LeMovimento(const db::Row& r) {
    Movimento m;
    m.item = r["ITEM_ESTOQUE"].AsInteger();
    m.data = std::floor(r["DTA_ENTRADA_SAIDA"].AsDateTime());
    m.tipo = kdt::Trim(r["TIPO"].AsString());
    m.subtipo = kdt::Trim(r["SUBTIPO_TRANSACAO"].AsString());
    m.nota = kdt::Trim(r["NUMERO_NOTA_FISCAL"].AsString());
    m.itemPub = kdt::Trim(r["ITEM_ESTOQUE_PUB"].AsString());
    m.estoqueInicial = r["QTD_CONTABIL"].AsFloat();
    m.tipoTransacao = kdt::Trim(r["TIPO_TRANSACAO"].AsString());
    m.quantidade = r["QUANTIDADE"].AsFloat();
    const double q = m.quantidade;
    // Divides a total by the row's quantity, with 0 for a quantity of 0.
    auto unit = [q](double soma) { return q != 0 ? soma / q : 0; };
    // ST: the first of the invoice's, the one to be paid and the last
    // purchase's that is above 0, with its own base.
    const char* const st[] = {"S_VAL_ICMS_RETIDO", "S_VALOR_ICMSRET_ARECOLHER", "S_VAL_ICMS_RET_ULT_COMPRA"};
    const char* const base[] = {"S_VAL_BASE_ICM_RETIDO", "S_BASE_ICMSRET_ARECOLHER", "S_BASE_ICMS_RET_ULT_COMPRA"};
    // The two arrays run in parallel, so the tax and its base come from the same source. With
    // quantity 10 and taxes of 0, 30 and 12, the second source wins: 30 / 10 = 3 for the tax, and
    // its base of 200 gives 20. When none is above 0, both stay 0.
    for (int k = 0; k < 3; ++k) {
        if (r[st[k]].AsFloat() > 0) {
            m.icmsST = unit(r[st[k]].AsFloat());
            m.baseST = unit(r[base[k]].AsFloat());
            break;
        }
    }
    m.fcpST = unit(r["S_VAL_FCP_ST"].AsFloat());
    // The own ICMS follows the same order of preference but accepts any total other than 0, a
    // negative one included.
    for (const char* icms : {"S_VAL_ICMS", "S_VALOR_ICMS_AUX_OUTROS", "S_VAL_ICMS_ULT_COMPRA"}) {
        if (r[icms].AsFloat() != 0) {
            m.icms = unit(r[icms].AsFloat());
            break;
        }
    }
    return m;
}

// Numbers of the logs and the history.
std::string Valor2(double v) { return kdt::FormatFloat("#######0.00", v); }
std::string Dia(double d) { return kdt::FormatDateTime("dd/mm/yyyy", d); }

// One CSV log of the computation.
class LogCsv {
public:
    // Starts a fresh log with its header line. The error code of the removal is ignored, since the
    // open that follows truncates the file and reports a path that cannot be written.
    LogCsv(const fs::path& arquivo, const std::string& cabecalho) : arquivo_(arquivo) {
        std::error_code ec;
        fs::remove(arquivo_, ec);
        // Binary mode keeps the line ends as a single '\n' on Windows too.
        saida_.open(arquivo_, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!saida_) throw std::runtime_error("Não foi possível criar o arquivo de log " + arquivo_.string() + ".");
        Linha(cabecalho);
    }
    // Closing must not let an exception out: the destructor also runs while an error from the
    // rebuild is on its way to the caller, and a second exception then would end the program.
    ~LogCsv() {
        try {
            saida_.close();
        } catch (...) {
        }
    }
    // The stream's state is tested after the write, and a failure throws. Inside the rebuild that
    // exception makes the database work roll back as well.
    void Linha(const std::string& texto) {
        saida_ << texto << '\n';
        if (!saida_) throw std::runtime_error("Erro ao gravar o arquivo de log " + arquivo_.string() + ".");
    }

private:
    fs::path arquivo_;
    std::ofstream saida_;
};

struct LogsMediaMovel {
    // The three logs are opened together by AbreLogsMediaMovel, which throws if one fails, so
    // testing the first is enough to know about all three. They are built in place with emplace,
    // as a LogCsv cannot be copied.
    std::optional<LogCsv> porNota;
    std::optional<LogCsv> medias;
    std::optional<LogCsv> saldoInicial;
    bool Ligados() const { return porNota.has_value(); }
};

// AbreLogsMediaMovel: the three logs of a company and branch in the folder.
void AbreLogsMediaMovel(LogsMediaMovel& logs, const fs::path& pasta, int empresa, int revenda) {
    // The names depend on company and branch alone, so a later run for the same pair replaces the
    // earlier logs.
    const std::string sufixo = std::to_string(empresa) + std::to_string(revenda) + ".csv";
    logs.porNota.emplace(pasta / ("Log_MediaMovelPonderada_PorNota" + sufixo),
                         "Empresa;Revenda;Data NF;Item;Item Interno;Quantidade Nota;Entrada/Saída;Quantidade Saldo;"
                         "Méd.ICMS;Méd.ICMS ST;Méd.Base ICMS ST;Méd.FCP;ICMS NF;ICMS ST NF;Base ICMS ST NF;FCP NF;NFs");
    logs.medias.emplace(pasta / ("Log_MediaMovelPonderada" + sufixo),
                        "Empresa;Revenda;Data NF;Item;Item Interno;Quantidade Saldo;Vlr. Unit. ICMS OP;"
                        "Vlr. Unit. ICMS ST;Vlr. Base Unit ICMS ST;Vlr. Unit FCP;NFs");
    logs.saldoInicial.emplace(pasta / ("Log_MediaMovelPonderada_SaldoInic" + sufixo),
                              "Empresa;Revenda;Data NF;Item;Item Interno;Quantidade Nota;Entrada/Saída;"
                              "Quantidade Saldo;ICMS;ICMS ST;Base ICMS ST;FCP;NFs");
}

// GravaLogPorNota: one line per movement (and per rebuilt opening balance,
// kind "I"); the movement's own unit values only for entries.
void GravaLogPorNota(LogsMediaMovel& logs, const TdmFuncoesGeraisServer::LinhaImposto& linha, double quantidade,
                     const std::string& tipo, const Medias& medias, const Movimento* movimento) {
    // Lets the computation call this without asking whether logs were requested.
    if (!logs.Ligados()) return;
    std::string s = std::to_string(linha.EMPRESA) + ";" + std::to_string(linha.REVENDA) + ";" +
                    Dia(linha.DTA_OPERACAO) + ";" + linha.ITEM_ESTOQUE_PUB + ";" + std::to_string(linha.ITEM_ESTOQUE) +
                    ";" + Valor2(quantidade) + ";" + tipo + ";" + Valor2(linha.QUANTIDADE) + ";" + Valor2(medias.icms) +
                    ";" + Valor2(medias.st) + ";" + Valor2(medias.base) + ";" + Valor2(medias.fcp) + ";";
    // For exits and opening balances the four value columns stay empty but keep their separators,
    // so that the history lands in the last column in either case.
    if (tipo == "E" && movimento)
        s += Valor2(movimento->icms) + ";" + Valor2(movimento->icmsST) + ";" + Valor2(movimento->baseST) + ";" +
             Valor2(movimento->fcpST) + ";";
    else
        s += ";;;;";
    s += "'" + linha.HISTORICO + "'";
    logs.porNota->Linha(s);
}

// Shortens a text that is over the limit and returns others unchanged. kdt::Copy counts positions
// from 1.
std::string Corta(const std::string& s, std::size_t tamanho) {
    return kdt::Length(s) > tamanho ? kdt::Copy(s, 1, static_cast<long>(tamanho)) : s;
}

}  // namespace

const transport::MethodTable& TdmFuncoesGeraisServer::MetodosMediaImpostos() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    // Built on the first call and kept for the life of the program, which makes the returned
    // reference valid for as long as the callers hold it.
    static const transport::MethodTable table{
        Method("BuscaMediaImpostos", &M::BuscaMediaImpostos),
    };
    return table;
}

// Rebuilds the stored averages of one branch for whole months. It checks the state's switch, opens
// the logs if a folder was given, and then runs the rebuild under a transaction or savepoint:
// delete the period's rows, replay the movements in memory, insert the result. The working rows
// remain in cdsImpostos after the call.
void TdmFuncoesGeraisServer::BuscaMediaImpostos(int pEmpresa, int pRevenda, int PitemEstoque,
                                                transport::DateTime pDtaInicio, transport::DateTime pDtaFim,
                                                const std::string& pPastaLog) {
    // The switch of the branch's state.
    const std::string ufRevenda = Aplicacao ? kdt::Trim(Aplicacao->UFRevenda()) : std::string();
    const std::string usa =
        kdt::Trim(Db().Query("select USA_MEDIA_MOVEL_PONDERADA from GER_ESTADO where UF = :UF", {{"UF", ufRevenda}})
                      .OptionalScalar<std::string>()
                      .value_or(""));
    // Anything but "S", a missing state row included, ends the call before cdsImpostos, the logs
    // or the averages are touched.
    if (usa != "S") return;

    // The label switches the rebuilding of opening averages on; the folder
    // is a subfolder of the server's log folder.
    const funcoesgerais::PastaLogRotulada pasta = funcoesgerais::SeparaPastaLog(pPastaLog);
    const bool reconstroiSaldos = pasta.temRotulo;
    const std::string rotulo = pasta.rotulo;

    // The dates are widened to full months: 10/03 to 05/04 becomes 01/03 to 30/04. The start has
    // to be a month's first day because the opening stock is kept per year and month.
    const double inicio = kdt::PrimeiroDia(pDtaInicio.value);
    const double fim = kdt::UltimoDia(pDtaFim.value);
    // A part number below 1 stands for all parts.
    const bool umItem = PitemEstoque >= 1;

    // The table is a member and may still hold the rows of an earlier call.
    cdsImpostos.clear();
    // The logs live outside the rebuild and close when the function ends. They are opened before
    // the transaction begins, so a folder that cannot be written ends the call with the stored
    // averages unchanged.
    LogsMediaMovel logs;
    if (pasta.pasta) AbreLogsMediaMovel(logs, *pasta.pasta, pEmpresa, pRevenda);

    // The working table's rows by part and day (company and branch are the
    // call's).
    std::map<std::pair<int, double>, std::size_t> indice;
    // The index keeps positions and not pointers, because push_back may move the rows. For the
    // same reason the returned reference is good only until the next row is added.
    auto acrescenta = [&](const LinhaImposto& l) -> LinhaImposto& {
        indice[{l.ITEM_ESTOQUE, l.DTA_OPERACAO}] = cdsImpostos.size();
        cdsImpostos.push_back(l);
        return cdsImpostos.back();
    };

    auto reconstroi = [&] {
        // Table and index are emptied together, since the positions in one are meaningful only for
        // the rows of the other.
        cdsImpostos.clear();
        indice.clear();

        // ApagaMediasPeriodo.
        {
            // When opening averages are rebuilt, the delete starts one day earlier, as the opening
            // row is stored under the day before the period. For a period from 01/03/2024 that is
            // 29/02/2024; the row left there by an earlier run would otherwise remain beside the
            // new one.
            db::Params p{{"Empresa", pEmpresa},
                         {"Revenda", pRevenda},
                         {"Inicio", db::Value::Date(reconstroiSaldos ? inicio - 1 : inicio)},
                         {"Fim", db::Value::Date(fim)}};
            std::string sql =
                "delete from EFD_MEDIA_MOVEL_PONDERADA where EMPRESA = :Empresa and REVENDA = :Revenda "
                "and DTA_OPERACAO between :Inicio and :Fim";
            if (umItem) {
                sql += " and ITEM_ESTOQUE = :Item";
                p.Add("Item", PitemEstoque);
            }
            // Unlike a failed insert, a failed delete ends the rebuild: going on would mix old
            // rows with new ones.
            if (!ExecutaDML(sql, p)) throw db::DbError(sPvMensagemErro);
        }

        // Year and month of the period's start pick the opening stock in the movement query. In a
        // period of several months the later months' stock records are not read, as the balance
        // runs on from the first.
        const int ano = kdt::Ano(inicio);
        const int mes = kdt::Mes(inicio);
        db::Params pm{{"Empresa", pEmpresa},
                      {"Revenda", pRevenda},
                      {"Ano", ano},
                      {"Mes", mes},
                      {"Inicio", db::Value::Date(inicio)},
                      {"Fim", db::Value::Date(fim)}};
        if (umItem) pm.Add("Item", PitemEstoque);
        // The movements are read into memory first, because the loop below runs further queries
        // for the opening averages.
        std::vector<Movimento> movimentos;
        for (const db::Row& r : Db().Query(MontaSQLMovimentos(false, umItem), pm).Rows())
            movimentos.push_back(LeMovimento(r));

        // BuscaMediaAnterior: the last stored averages of the part before the
        // period.
        auto buscaMediaAnterior = [&](int item) {
            // A part without an earlier row starts from averages of 0.
            Medias m;
            auto r = Db().Query(
                             "select VL_UNIT_ICMS_OP_ESTOQUE, VL_UNIT_ICMS_ST_ESTOQUE, VL_BASE_ICMS_ST_ESTOQUE, "
                             "VL_UNIT_FCP_ICMS_ST_ESTOQUE from EFD_MEDIA_MOVEL_PONDERADA "
                             "where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item "
                             "and DTA_OPERACAO < :Inicio order by DTA_OPERACAO desc",
                             {{"Empresa", pEmpresa},
                              {"Revenda", pRevenda},
                              {"Item", item},
                              {"Inicio", db::Value::Date(inicio)}})
                         .FirstRow();
            if (r) {
                m.icms = (*r)["VL_UNIT_ICMS_OP_ESTOQUE"].AsFloat();
                m.st = (*r)["VL_UNIT_ICMS_ST_ESTOQUE"].AsFloat();
                m.base = (*r)["VL_BASE_ICMS_ST_ESTOQUE"].AsFloat();
                m.fcp = (*r)["VL_UNIT_FCP_ICMS_ST_ESTOQUE"].AsFloat();
            }
            return m;
        };

        // ReconstroiSaldoInicial: the opening averages from the latest
        // purchases that make up the opening stock.
        auto reconstroiSaldoInicial = [&](const Movimento& primeiro) {
            // Walks back from the latest purchase until the opening stock is covered, averaging
            // what it takes. With a stock of 15 and purchases, latest first, of 10 at 3.00 and 20
            // at 1.50, it takes 10 and then 5: (30 + 7.5) / 15 = 2.50. If the purchases run out
            // first, the average rests on what was found, while the row still carries the full
            // opening quantity.
            db::Params ph{{"Empresa", pEmpresa},
                          {"Revenda", pRevenda},
                          {"Ano", ano},
                          {"Mes", mes},
                          {"Inicio", db::Value::Date(inicio)},
                          {"Item", primeiro.item}};
            Medias m;
            double tomada = 0;
            double falta = primeiro.estoqueInicial;
            std::string historico;
            for (const db::Row& r : Db().Query(MontaSQLMovimentos(true, true), ph).Rows()) {
                if (falta <= 0) break;
                const Movimento compra = LeMovimento(r);
                // The last purchase needed may be larger than what is missing; only the missing
                // part weighs in the average.
                const double q = std::min(falta, compra.quantidade);
                // tomada is the weight of the purchases already taken, so it may grow only after
                // all four averages are computed.
                m.icms = CalculaMediaPonderada(tomada, m.icms, q, compra.icms);
                m.st = CalculaMediaPonderada(tomada, m.st, q, compra.icmsST);
                m.base = CalculaMediaPonderada(tomada, m.base, q, compra.baseST);
                m.fcp = CalculaMediaPonderada(tomada, m.fcp, q, compra.fcpST);
                tomada += q;
                falta -= q;
                // Collects the invoices and the quantities taken from them; the text ends up in
                // the opening row's history and, as it stands at that point, on the log line of
                // the purchase.
                historico += " NF:" + compra.nota + "=" + kdt::FloatToStr(q);
                if (logs.Ligados())
                    logs.saldoInicial->Linha(
                        std::to_string(pEmpresa) + ";" + std::to_string(pRevenda) + ";" + Dia(compra.data) + ";" +
                        compra.itemPub + ";" + std::to_string(compra.item) + ";" + Valor2(compra.quantidade) + ";" +
                        compra.tipo + ";" + Valor2(q) + ";" + Valor2(compra.icms) + ";" + Valor2(compra.icmsST) + ";" +
                        Valor2(compra.baseST) + ";" + Valor2(compra.fcpST) + ";'" + historico + "'");
            }
            LinhaImposto l;
            l.EMPRESA = pEmpresa;
            l.REVENDA = pRevenda;
            l.ITEM_ESTOQUE = primeiro.item;
            l.ITEM_ESTOQUE_PUB = Corta(primeiro.itemPub, kTamanhoItemPub);
            // Dated the day before the period, so that it stays apart from the rows of the
            // period's own movements and a later run finds it with DTA_OPERACAO < :Inicio.
            l.DTA_OPERACAO = inicio - 1;
            l.VL_UNIT_ICMS_OP_ESTOQUE = m.icms;
            l.VL_UNIT_ICMS_ST_ESTOQUE = m.st;
            l.VL_BASE_ICMS_ST_ESTOQUE = m.base;
            l.VL_UNIT_FCP_ICMS_ST_ESTOQUE = m.fcp;
            l.QUANTIDADE = primeiro.estoqueInicial;
            // The label from the log folder parameter leads the text, followed by the opening
            // quantity and the invoices that made up the average.
            l.HISTORICO =
                Corta(rotulo + " (" + kdt::FloatToStr(primeiro.estoqueInicial) + historico + ")", kTamanhoHistorico);
            GravaLogPorNota(logs, acrescenta(l), primeiro.estoqueInicial, "I", m, nullptr);
            return m;
        };

        int itemAtual = 0;
        bool primeiraLinha = true;
        double saldo = 0;
        Medias medias;
        // Replays the movements part by part. Entries are averaged into the running values, exits
        // take them as they are. Example: opening 10 at 2.00, an entry of 5 at 3.50 gives 15 at
        // 2.50, and an exit of 4 leaves 11 at 2.50.
        for (const Movimento& mv : movimentos) {
            // The query orders by part first, so a change of number marks the start of the next
            // part. The flag covers the first movement, whose number might equal the initial value
            // of itemAtual.
            if (primeiraLinha || mv.item != itemAtual) {
                primeiraLinha = false;
                itemAtual = mv.item;
                // Nothing passes from one part to the next. Without an opening stock above 0 the
                // part starts from zero, and no earlier average is looked up.
                saldo = 0;
                medias = Medias{};
                if (mv.estoqueInicial > 0) {
                    saldo = mv.estoqueInicial;
                    // Either the averages are worked out again from purchases, which also adds an
                    // opening row, or the last stored ones are taken over.
                    medias = reconstroiSaldos ? reconstroiSaldoInicial(mv) : buscaMediaAnterior(mv.item);
                }
                if (logs.Ligados())
                    logs.medias->Linha(std::to_string(pEmpresa) + ";" + std::to_string(pRevenda) + ";" + Dia(inicio) +
                                       ";" + mv.itemPub + ";" + std::to_string(mv.item) + " SALDO INICIAL = ;" +
                                       Valor2(mv.estoqueInicial > 0 ? mv.estoqueInicial : 0));
            }

            // Looked up after the opening step and not before: that step may append a row to
            // cdsImpostos, which could leave an earlier pointer dangling.
            LinhaImposto* linha = nullptr;
            // Several movements of a part on one day share a row, which ends up with the values
            // after the last of them.
            if (auto achada = indice.find({mv.item, mv.data}); achada != indice.end()) {
                linha = &cdsImpostos[achada->second];
            } else {
                LinhaImposto nova;
                nova.EMPRESA = pEmpresa;
                nova.REVENDA = pRevenda;
                nova.ITEM_ESTOQUE = mv.item;
                nova.ITEM_ESTOQUE_PUB = Corta(mv.itemPub, kTamanhoItemPub);
                nova.DTA_OPERACAO = mv.data;
                linha = &acrescenta(nova);
            }

            std::string sinal;
            if (mv.tipo != "S") {
                sinal = "+";
                // The balance before the entry is the weight of the old average, so it is kept
                // before saldo changes.
                const double anterior = saldo;
                saldo += mv.quantidade;
                linha->QUANTIDADE = saldo;
                // An entry that does not bring the balance above 0 gives no basis for an average:
                // the quantity is recorded and the running averages stay as they were.
                if (saldo > 0) {
                    if (mv.subtipo == "A" || mv.subtipo == "D") {
                        // Returns and adjustments change the balance only.
                        linha->VL_UNIT_ICMS_OP_ESTOQUE = medias.icms;
                        linha->VL_UNIT_ICMS_ST_ESTOQUE = medias.st;
                        linha->VL_BASE_ICMS_ST_ESTOQUE = medias.base;
                        linha->VL_UNIT_FCP_ICMS_ST_ESTOQUE = medias.fcp;
                    } else {
                        // The incoming units weigh with the invoice's unit value, the existing
                        // ones with the running average.
                        linha->VL_UNIT_FCP_ICMS_ST_ESTOQUE =
                            CalculaMediaPonderada(anterior, medias.fcp, mv.quantidade, mv.fcpST);
                        // With no ST on either side there is nothing to average and the row keeps
                        // its value. The base is averaged inside this test, so it changes only
                        // along with the tax it belongs to.
                        if (mv.icmsST > 0 || medias.st > 0) {
                            linha->VL_UNIT_ICMS_ST_ESTOQUE =
                                CalculaMediaPonderada(anterior, medias.st, mv.quantidade, mv.icmsST);
                            if (mv.baseST > 0 || medias.base > 0)
                                linha->VL_BASE_ICMS_ST_ESTOQUE =
                                    CalculaMediaPonderada(anterior, medias.base, mv.quantidade, mv.baseST);
                        }
                        if (mv.icms > 0 || medias.icms > 0)
                            linha->VL_UNIT_ICMS_OP_ESTOQUE =
                                CalculaMediaPonderada(anterior, medias.icms, mv.quantidade, mv.icms);
                    }
                    // The running averages are taken back from the row, already rounded to cents,
                    // so the next movement starts from the same figures that will be stored.
                    medias.icms = linha->VL_UNIT_ICMS_OP_ESTOQUE;
                    medias.st = linha->VL_UNIT_ICMS_ST_ESTOQUE;
                    medias.base = linha->VL_BASE_ICMS_ST_ESTOQUE;
                    medias.fcp = linha->VL_UNIT_FCP_ICMS_ST_ESTOQUE;
                }
            } else {
                // An exit leaves at the current average, so only the balance changes, and it may
                // fall below 0.
                sinal = "-";
                linha->VL_UNIT_ICMS_OP_ESTOQUE = medias.icms;
                linha->VL_UNIT_ICMS_ST_ESTOQUE = medias.st;
                linha->VL_BASE_ICMS_ST_ESTOQUE = medias.base;
                linha->VL_UNIT_FCP_ICMS_ST_ESTOQUE = medias.fcp;
                saldo -= mv.quantidade;
                linha->QUANTIDADE = saldo;
            }
            // Appends the movement to the day's history: the invoice, its transaction type, the
            // signed quantity and the balance after it. The text is cut on each pass, so once the
            // limit is reached further movements of the day no longer show.
            linha->HISTORICO =
                Corta(linha->HISTORICO + " " + mv.nota + "(" + mv.tipoTransacao + " " + sinal +
                          kdt::FloatToStr(mv.quantidade) + " Sld:" + kdt::FloatToStr(linha->QUANTIDADE) + ")",
                      kTamanhoHistorico);
            // Written after the row is updated, so the line shows balance and averages as they
            // stand after the movement, next to the invoice's own values.
            GravaLogPorNota(logs, *linha, mv.quantidade, mv.tipo, medias, &mv);
        }

        // The rows in key order, stored unless every value is 0.
        std::stable_sort(cdsImpostos.begin(), cdsImpostos.end(), [](const LinhaImposto& a, const LinhaImposto& b) {
            // Sorting moves the rows and makes the positions in indice stale, so it may run only
            // once the last movement has been placed.
            if (a.EMPRESA != b.EMPRESA) return a.EMPRESA < b.EMPRESA;
            if (a.REVENDA != b.REVENDA) return a.REVENDA < b.REVENDA;
            if (a.ITEM_ESTOQUE != b.ITEM_ESTOQUE) return a.ITEM_ESTOQUE < b.ITEM_ESTOQUE;
            return a.DTA_OPERACAO < b.DTA_OPERACAO;
        });
        // Brings the values to two decimals on their way into the table.
        auto dois = [](double v) { return kdt::RoundToKDT(v, -2); };
        for (const LinhaImposto& l : cdsImpostos) {
            if (l.VL_UNIT_ICMS_OP_ESTOQUE + l.VL_UNIT_ICMS_ST_ESTOQUE + l.VL_BASE_ICMS_ST_ESTOQUE + l.QUANTIDADE +
                    l.VL_UNIT_FCP_ICMS_ST_ESTOQUE ==
                0)
                continue;
            // A row that cannot be written is left out; its message stays
            // in sPvMensagemErro.
            const bool gravada = ExecutaDML(
                "insert into EFD_MEDIA_MOVEL_PONDERADA (EMPRESA, REVENDA, ITEM_ESTOQUE, DTA_OPERACAO, "
                "VL_UNIT_ICMS_OP_ESTOQUE, VL_UNIT_ICMS_ST_ESTOQUE, VL_BASE_ICMS_ST_ESTOQUE, HISTORICO, "
                "VL_UNIT_FCP_ICMS_ST_ESTOQUE) values (:Empresa, :Revenda, :Item, :Data, :Icms, :IcmsST, :BaseST, "
                ":Historico, :Fcp)",
                {{"Empresa", l.EMPRESA},
                 {"Revenda", l.REVENDA},
                 {"Item", l.ITEM_ESTOQUE},
                 {"Data", db::Value::Date(l.DTA_OPERACAO)},
                 {"Icms", dois(l.VL_UNIT_ICMS_OP_ESTOQUE)},
                 {"IcmsST", dois(l.VL_UNIT_ICMS_ST_ESTOQUE)},
                 {"BaseST", dois(l.VL_BASE_ICMS_ST_ESTOQUE)},
                 {"Historico", l.HISTORICO},
                 {"Fcp", dois(l.VL_UNIT_FCP_ICMS_ST_ESTOQUE)}});
            // The averages log lists the rows that reached the table. It also shows the balance,
            // for which the insert has no column of its own; in the table it appears just within
            // the history text.
            if (gravada && logs.Ligados())
                logs.medias->Linha(std::to_string(l.EMPRESA) + ";" + std::to_string(l.REVENDA) + ";" +
                                   Dia(l.DTA_OPERACAO) + ";" + l.ITEM_ESTOQUE_PUB + ";" +
                                   std::to_string(l.ITEM_ESTOQUE) + ";" + Valor2(l.QUANTIDADE) + ";" +
                                   Valor2(l.VL_UNIT_ICMS_OP_ESTOQUE) + ";" + Valor2(l.VL_UNIT_ICMS_ST_ESTOQUE) + ";" +
                                   Valor2(l.VL_BASE_ICMS_ST_ESTOQUE) + ";" + Valor2(l.VL_UNIT_FCP_ICMS_ST_ESTOQUE) +
                                   ";'" + l.HISTORICO + "'");
        }
    };

    // Inside the caller's transaction the rebuild runs under a savepoint, so
    // that an error that ends the call undoes it and leaves the caller's own
    // work as it was.
    db::Connection& conexao = Db();
    // Has to be read before RunInTransaction, because inside it a transaction is open in either
    // case.
    const bool transacaoDoChamador = conexao.InTransaction();
    db::RunInTransaction(conexao, [&] {
        // Without a transaction of the caller's the savepoint is not needed: an exception leaves
        // through RunInTransaction, which undoes the whole rebuild.
        if (!transacaoDoChamador) return reconstroi();
        conexao.Savepoint(kSavepointMedia);
        try {
            reconstroi();
        } catch (...) {
            // A failure of the rollback itself is swallowed, so that the caller gets the error
            // that stopped the rebuild and not a later one.
            try {
                conexao.RollbackToSavepoint(kSavepointMedia);
            } catch (...) {
            }
            throw;
        }
        // Reached after success only. It drops the savepoint and keeps the new rows as part of the
        // caller's transaction, which the caller still has to commit.
        conexao.ReleaseSavepoint(kSavepointMedia);
    });
}

}  // namespace dms
