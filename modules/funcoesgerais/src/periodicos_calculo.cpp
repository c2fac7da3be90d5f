// The periodic-maintenance schedule of the customer-care family: a vehicle's
// km reading and km average, the rebuild of the schedule OFI_FICHA_PERIODICOS
// of one chassis or of a cycle selection (CalculaPeriodicos), the stamping of
// revision types on customer-care contacts and the check of a km reading
// against the chassis' latest service order.
//
// The rebuild is set-based: each step is one statement over the whole scope;
// only the km corrections, the revisions done in the workshop and the km
// shift after a restarting revision go row by row, and those rows' failures
// are reported and skipped. The run is one unit of work: an error that ends
// it undoes all of its steps.
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/km_media.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Sends one message as a JSON string; with a null callback the message is dropped and the run goes
// on.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

constexpr const char* kSavepointPeriodicos = "SP_CALCULA_PERIODICOS";
constexpr const char* kSavepointContatos = "SP_TIPO_REVISAO_CONTATOS";

// Runs work as a unit whether or not a transaction is already open. With none open it gets its
// own. Inside a caller's transaction it gets a savepoint, so a failure takes back only this work
// and leaves the caller's earlier statements in place; whether the successful work is kept then
// depends on the caller's commit. The exception is passed on in both cases.
template <class Work>
void EmUmaUnidade(db::Connection& conexao, const char* savepoint, Work&& work) {
    if (!conexao.InTransaction()) {
        db::RunInTransaction(conexao, work);
        return;
    }
    conexao.Savepoint(savepoint);
    try {
        work();
        conexao.ReleaseSavepoint(savepoint);
    } catch (...) {
        // A failure while rolling back is swallowed so that the rethrow below still delivers the
        // original error, the one that explains what went wrong.
        try {
            conexao.RollbackToSavepoint(savepoint);
            conexao.ReleaseSavepoint(savepoint);
        } catch (...) {
        }
        throw;
    }
}

// The statements' date forms of the session's database kind.
class Dialeto {
public:
    // Any kind other than ORACLE and SQLSERVER gets the last form of each method. The arguments of
    // those methods are SQL expressions, not values, and are pasted into the statement as given.
    explicit Dialeto(std::string kind) : kind_(std::move(kind)) {}
    // A date plus a number of months.
    std::string SomaMeses(const std::string& meses, const std::string& data) const {
        if (kind_ == "ORACLE") return fmt::format("add_months({}, {})", data, meses);
        if (kind_ == "SQLSERVER") return fmt::format("dateadd(month, {}, {})", meses, data);
        return fmt::format("dateadd(month, {}, cast({} as date))", meses, data);
    }
    // A date plus a number of days; cortar: the days cut to whole days.
    std::string SomaDias(const std::string& dias, const std::string& data, bool cortar) const {
        // Only the SQL Server form looks at cortar. The other two drop the fraction either way:
        // 45.7 days after the sale gives day 45. On SQL Server that holds only with cortar, where
        // the third argument of round asks for truncation; without it the 0.7 stays as a time of
        // day.
        if (kind_ == "ORACLE")
            return fmt::format("to_date(to_char(trunc({}) + ({}), 'dd-mm-yy'), 'dd-mm-yy')", data, dias);
        if (kind_ == "SQLSERVER")
            return cortar ? fmt::format("cast({} + round({}, 0, 1) as datetime)", data, dias)
                          : fmt::format("cast({} + ({}) as datetime)", data, dias);
        return fmt::format("cast(dateadd(day, cast(trunc({}) as integer), cast({} as date)) as date)", dias, data);
    }

private:
    std::string kind_;
};

// The vehicle's sale date (first sale, else sale) of follow-up alias a.
std::string DataVenda(const std::string& a) {
    return fmt::format("coalesce({0}.DTA_PRIMEIRA_VENDA, {0}.DTA_VENDA)", a);
}

// The joins from follow-up row F to the cycle C, model-year row Y and (with
// itens) the periodic-table items I it matches.
std::string Ciclo(bool itens) {
    std::string s =
        " join VEI_MODELO M on M.EMPRESA = F.EMPRESA and M.MODELO = F.MODELO"
        " join VEI_FAMILIA FA on FA.EMPRESA = M.EMPRESA and FA.FAMILIA = M.FAMILIA and FA.MARCA is not null"
        " join OFI_CICLO_MODELO C on C.MARCA = FA.MARCA and C.MODELO = M.MODELO"
        " join OFI_CICLO_MODELO_ANO Y on Y.ID_CICLO_MODELO = C.ID and F.ANO_MODELO between Y.ANO_INI and Y.ANO_FIM"
        " and coalesce(F.DTA_PRIMEIRA_VENDA, F.DTA_VENDA) between coalesce(Y.DTA_VENDA_INI, date '1900-01-01') and "
        "coalesce(Y.DTA_VENDA_FIM, date '2999-12-31')";
    // A vehicle without a maintenance group is treated as group 2, so it receives that group's
    // items and no others.
    if (itens)
        s += " join OFI_CICLO_TAB_PERIODICOS_ITENS I on I.ID_CICLO_TAB_PERIODICO = Y.ID_PERIODICO and "
             "I.GRUPO_MANUTENCAO = coalesce(F.GRUPO_MANUTENCAO, 2)";
    return s;
}

// The scope of a run: one chassis, or the cycle selection narrowed by the
// filters given. Statement texts depend only on which filters are present;
// the values are bound.
class Escopo {
public:
    Escopo(const std::string& chassi, const std::string& marca, const std::string& familia, const std::string& modelo,
           const std::string& tabela)
        : chassi_(kdt::Trim(chassi)) {
        // A chassis takes precedence: the filters are then not even read, and an invalid table
        // code goes unnoticed.
        if (!chassi_.empty()) return;
        if (!kdt::Trim(marca).empty()) filtros_.push_back({"C.MARCA = :FMarca", "FMarca", kdt::Trim(marca)});
        if (!kdt::Trim(familia).empty())
            filtros_.push_back({"C.DES_FAMILIA = :FFamilia", "FFamilia", kdt::Trim(familia)});
        if (!kdt::Trim(modelo).empty()) filtros_.push_back({"C.MODELO = :FModelo", "FModelo", kdt::Trim(modelo)});
        if (!kdt::Trim(tabela).empty()) {
            // A code that is not a number raises an error. Ignoring it would drop the filter and
            // widen the run to other tables. The scope is built before the unit of work starts, so
            // nothing has been written by then.
            const auto numero = kdt::TryStrToInt(kdt::Trim(tabela));
            if (!numero) throw std::runtime_error("Código de tabela de periódicos inválido: " + tabela);
            tabela_ = *numero;
            // A flag of its own, so that table code 0 remains distinct from no table given.
            temTabela_ = true;
        }
    }
    bool UmChassi() const { return !chassi_.empty(); }

    // The condition that chassis column col is in the scope; comData: the
    // vehicle needs a sale date (schedule) or also a last-revision date
    // (follow-up).
    std::string Chassi(const std::string& col, bool revisao) const {
        // For a single chassis neither the cycle nor the sale date is checked here. The steps that
        // compute a date test the sale date themselves.
        if (UmChassi()) return col + " = :Chassi";
        return fmt::format(
            "{} in (select F.CHASSI from OFI_FICHA_SEGUIMENTO F{} where {} {})", col, Ciclo(false),
            revisao
                ? "(F.DTA_ULTIMA_REVISAO is not null or F.DTA_PRIMEIRA_VENDA is not null or F.DTA_VENDA is not null)"
                : "(F.DTA_PRIMEIRA_VENDA is not null or F.DTA_VENDA is not null)",
            Filtros());
    }
    // The condition on a cycle match (aliases F, C, Y) of the steps that match
    // items: the chassis, or the filters on the cycle and model-year row.
    std::string Casamento() const {
        // For one chassis the follow-up row is addressed directly. Otherwise the neutral "1 = 1"
        // lets the filters follow, since each of their conditions starts with " and ".
        if (UmChassi()) return "F.CHASSI = :Chassi";
        return "1 = 1 " + Filtros();
    }
    // Binds the names that Chassi and Casamento write into the statements: :Chassi alone, or one
    // name per filter present. A new placeholder in either text needs its value added here,
    // because one parameter set serves the statements of both kinds.
    db::Params Parametros() const {
        db::Params p;
        if (UmChassi()) {
            p.Add("Chassi", chassi_);
            return p;
        }
        for (const Filtro& f : filtros_) p.Add(f.nome, f.valor);
        if (temTabela_) p.Add("FTabela", tabela_);
        return p;
    }

private:
    // The placeholder inside condicao has to match nome, under which valor is bound.
    struct Filtro {
        std::string condicao, nome, valor;
    };
    std::string Filtros() const {
        std::string s;
        for (const Filtro& f : filtros_) s += " and " + f.condicao;
        if (temTabela_) s += " and Y.ID_PERIODICO = :FTabela";
        return s;
    }
    std::string chassi_;
    std::vector<Filtro> filtros_;
    int tabela_ = 0;
    bool temTabela_ = false;
};

// Null becomes an empty text, so comparisons and messages need no null test.
std::string Texto(const db::Value& v) { return v.IsNull() ? std::string() : kdt::Trim(v.AsString()); }

}  // namespace

// Measures the average from dataBase up to the session's processing date, or up to the system date
// when there is no session. Step 2 of CalculaPeriodicos stores the result, and the km dates are
// derived from it.
int TdmFuncoesGeraisServer::CalculaKmMedia(int km, double dataBase) {
    return kdt::CalculaKmMediaDEZIvezo(dataBase, km, Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date());
}

// Rebuilds the schedule in steps whose order matters. Steps 3 to 5 clear rows, 6 fills the gaps, 7
// corrects km and 8 marks done revisions and may set the vehicle's last-revision data. Steps 9 to
// 11 read that data, 12 and 13 need the final km, and 14 and 15 compare the final dates. Where
// ExecutaDML returns false the failure is reported and the run continues; an exception leaves the
// unit and undoes it.
void TdmFuncoesGeraisServer::CalculaPeriodicos(const Componente&, const std::string& pChassi, int pKM_Atual,
                                               transport::Callback* cbPfMensagem, bool, const std::string& pMarca,
                                               const std::string& pFamilia, const std::string& pModelo,
                                               const std::string& pCodigoTabelaPeriodico, bool pRecalcularRealizados,
                                               bool) {
    db::Connection& conexao = Db();
    const Escopo escopo(pChassi, pMarca, pFamilia, pModelo, pCodigoTabelaPeriodico);
    // Without a session the dialect falls back to INTERBASE, which takes the last form in Dialeto.
    const Dialeto d(Aplicacao ? Aplicacao->BancoDados() : std::string("INTERBASE"));
    const db::Params p = escopo.Parametros();
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;

    // The time date of schedule row P of vehicle F (steps 9, 14, 15).
    const std::string dataTempo = d.SomaMeses("P.QTD_MESES - coalesce(F.QTD_MESES_ULTIMA_REVISAO, 0)",
                                              "coalesce(F.DTA_ULTIMA_REVISAO, F.DTA_PRIMEIRA_VENDA, F.DTA_VENDA)");
    // The km date of row P of vehicle F (steps 12 and 13) and when it exists;
    // the days are row km / km average * 30, computed as km * 30 / average so
    // that a whole number of days stays whole.
    const std::string diasKm = "cast(P.KILOMETRAGEM as double precision) * 30 / F.KM_MEDIA";
    // A km date needs a positive average, fewer than 10000 days and a sale date. With 15000 km at
    // an average of 1000 the days are 15000 * 30 / 1000 = 450. With 20000 km at an average of 50
    // they would be 12000, so the row gets no km date. The multiply-first order keeps cases such
    // as 10000 * 30 / 3000 at exactly 100, which cutting to whole days could otherwise turn into
    // 99.
    const std::string temDataKm =
        fmt::format("F.KM_MEDIA > 0 and {} < 10000 and {} is not null", diasKm, DataVenda("F"));
    // Revision types that follow the vehicle's use, as opposed to the time-only types of step 10.
    // A type flagged neither 'S' nor 'N' is touched by neither group of steps.
    const std::string usoVeiculo =
        "P.TIPO_REVISAO in (select R.TIPO_REVISAO_SERVICO from OFI_REVISAO_SERVICO R where "
        "R.CONSIDERA_CLASSIFICAO_VEICULO = 'S')";

    EmUmaUnidade(conexao, kSavepointPeriodicos, [&] {
        // 1. The branch's switch.
        const bool usaEntrega =
            kdt::Trim(conexao
                          .Query("select USAR_DTAENTREGA_CICLODEVIDA from OFI_PARAMETRO where EMPRESA = :Empresa and "
                                 "REVENDA = :Revenda",
                                 {{"Empresa", empresa}, {"Revenda", revenda}})
                          .OptionalScalar<std::string>()
                          .value_or("")) == "S";

        // 2. The km reading.
        if (pKM_Atual > 0) {
            const auto ficha = conexao
                                   .Query(
                                       "select first 1 KM_ATUAL, DTA_ENTREGA, coalesce(DTA_PRIMEIRA_VENDA, "
                                       "DTA_VENDA) from OFI_FICHA_SEGUIMENTO where CHASSI = :Chassi",
                                       {{"Chassi", pChassi}})
                                   .FirstRow();
            // A missing record or an empty reading counts as 0. The incoming reading is above 0
            // here, so it differs and the update below is attempted.
            const int kmGravado = ficha && !(*ficha)[0].IsNull() ? (*ficha)[0].AsInteger() : 0;
            double base = 0;
            if (ficha) {
                const double entrega = (*ficha)[1].IsNull() ? 0 : (*ficha)[1].AsDateTime();
                // The average is counted from the delivery date when the branch uses it and the
                // vehicle has one, otherwise from the day of the sale. With neither date base
                // stays 0.
                if (usaEntrega && entrega != 0)
                    base = entrega;
                else if (!(*ficha)[2].IsNull())
                    base = std::trunc((*ficha)[2].AsDateTime());
            }
            // An unchanged reading leaves the average and its update time as they are. Any
            // different reading is stored, a lower one included; this method does not compare the
            // two beyond that. The new average has to be in place before steps 12 and 13 divide by
            // it.
            if (pKM_Atual != kmGravado) {
                const double agora = kdt::StrToDateTime(ServicosGerais().DataHoraBD(true, true));
                conexao.Execute(
                    "update OFI_FICHA_SEGUIMENTO set KM_MEDIA = :KmMedia, KM_ATUAL = :Km, "
                    "DTA_ATUALIZACAO_KM = :Agora where CHASSI = :Chassi",
                    {{"KmMedia", CalculaKmMedia(pKM_Atual, base)},
                     {"Km", pKM_Atual},
                     {"Agora", db::Value::DateTime(agora)},
                     {"Chassi", pChassi}});
            }
        }

        // 3. Planned automatic rows without contact go (step 6 puts them back).
        conexao.Execute(
            "delete from OFI_FICHA_PERIODICOS P where P.STATUS = 'P' and P.TIPO_LCTO = 'A' and P.CONTATO "
            "is null and " +
                escopo.Chassi("P.CHASSI", false),
            p);
        // 4. Rows whose revision type left the vehicle's cycle go.
        conexao.Execute("delete from OFI_FICHA_PERIODICOS P where " + escopo.Chassi("P.CHASSI", false) +
                            " and not exists (select 1 from OFI_FICHA_SEGUIMENTO F" + Ciclo(true) +
                            " where F.CHASSI = P.CHASSI and I.TIPO_REVISAO_SERVICO = P.TIPO_REVISAO and " +
                            DataVenda("F") + " is not null)",
                        p);
        // 5. Done revisions rebuilt on request.
        if (pRecalcularRealizados) {
            // Only automatic done rows go; done rows of another entry type stay. Step 6 can then
            // plan the deleted revisions again, and step 8 marks them as done if their service
            // orders still match.
            conexao.Execute("delete from OFI_FICHA_PERIODICOS P where P.STATUS = 'R' and P.TIPO_LCTO = 'A' and " +
                                escopo.Chassi("P.CHASSI", false),
                            p);
            // The last-revision data must be emptied along with the rows. Step 8 overwrites it
            // only with a higher number of months, so an old value of 24 would block a rebuilt
            // revision of 12.
            conexao.Execute(
                "update OFI_FICHA_SEGUIMENTO S set DTA_ULTIMA_REVISAO = null, DIF_KM_REVISAO = null, "
                "QTD_MESES_ULTIMA_REVISAO = null where " +
                    escopo.Chassi("S.CHASSI", true),
                p);
        }

        // 6. The missing revisions.
        const std::string casamento = " from OFI_FICHA_SEGUIMENTO F" + Ciclo(true);
        // Kept apart from casamento because steps 7, 8 and 11 place further joins between the two
        // pieces.
        const std::string ondeCasa = " where " + escopo.Casamento() + " and " + DataVenda("F") + " is not null";
        // Adds the cycle's revisions that the chassis does not have yet; existing rows of the same
        // type, done or planned, are left alone. The first planned date is the sale date plus the
        // item's months, so a 12-month revision of a vehicle sold on 10 March falls on 10 March of
        // the next year. The later steps refine it.
        if (!ExecutaDML("insert into OFI_FICHA_PERIODICOS (CHASSI, TIPO_REVISAO, KILOMETRAGEM, QTD_MESES, STATUS, "
                        "DTA_PREVISTA, TIPO_LCTO) select distinct F.CHASSI, I.TIPO_REVISAO_SERVICO, I.KM, I.QTD_MESES, "
                        "'P', " +
                            d.SomaMeses("I.QTD_MESES", DataVenda("F")) + ", 'A'" + casamento + ondeCasa +
                            " and not exists (select 1 from OFI_FICHA_PERIODICOS P where P.CHASSI = F.CHASSI and "
                            "P.TIPO_REVISAO = I.TIPO_REVISAO_SERVICO)",
                        p))
            Envia(cbPfMensagem,
                  "mtError#$#Erro ao gravar o Serviço Periódico\r\nErro ocorrido: \r\n" + sPvMensagemErro);

        // 7. Km corrections of planned rows.
        for (const db::Row& r :
             conexao
                 .Query("select distinct F.CHASSI, I.TIPO_REVISAO_SERVICO, I.KM" + casamento +
                            " join OFI_FICHA_PERIODICOS P on P.CHASSI = F.CHASSI and P.TIPO_REVISAO = "
                            "I.TIPO_REVISAO_SERVICO and P.STATUS = 'P' and P.KILOMETRAGEM is distinct from I.KM" +
                            ondeCasa,
                        p)
                 .Rows()) {
            // Only rows whose km differs from the table arrive here, an empty km included. A row
            // that step 11 shifted in an earlier run differs as well: it returns to the table's km
            // now and is shifted again there if the shift still applies.
            const std::string chassi = Texto(r[0]);
            if (!ExecutaDML("update OFI_FICHA_PERIODICOS set KILOMETRAGEM = :Km where CHASSI = :Chassi and "
                            "TIPO_REVISAO = :Tipo",
                            {{"Km", r[2]}, {"Chassi", chassi}, {"Tipo", r[1]}}))
                Envia(cbPfMensagem, "mtError#$#Erro na atualização de tipo de revisão.\r- CHASSI: " + chassi + "\r" +
                                        "- KM: " + Texto(r[2]));
        }

        // 8. Revisions done in the workshop.
        for (const db::Row& r :
             conexao
                 .Query("select CT.EMPRESA, CT.REVENDA, CT.CONTATO, I.TIPO_REVISAO_SERVICO, OS.DTA_EMISSAO, "
                        "OS.KILOMETRAGEM, I.QTD_MESES, I.KM, T.REVISAO_RESETA_DATA, F.CHASSI" +
                            casamento +
                            " join OFI_CICLO_TAB_PERIODICOS T on T.ID = Y.ID_PERIODICO"
                            " join CAC_CONTATO CT on CT.CHASSI = F.CHASSI and CT.TIPO_REVISAO_SERVICO = "
                            "I.TIPO_REVISAO_SERVICO"
                            " join OFI_ORDEM_SERVICO OS on OS.EMPRESA = CT.EMPRESA and OS.REVENDA = CT.REVENDA and "
                            "OS.CONTATO = CT.CONTATO" +
                            ondeCasa +
                            " and exists (select 1 from OFI_SERVICO_OS SO join OFI_SERVICO SV on SV.EMPRESA = "
                            "SO.EMPRESA and SV.SERVICO = SO.SERVICO where SO.EMPRESA = CT.EMPRESA and SO.REVENDA = "
                            "CT.REVENDA and SO.CONTATO = CT.CONTATO and SO.SITUACAO = 'N' and SV.MAODEOBRA = "
                            "I.MAODEOBRA)"
                            " and not exists (select 1 from OFI_FICHA_PERIODICOS P where P.CHASSI = F.CHASSI and "
                            "P.TIPO_REVISAO = I.TIPO_REVISAO_SERVICO and P.STATUS = 'R' and P.TIPO_LCTO = 'A')"
                            " order by OS.DTA_EMISSAO, CT.EMPRESA, CT.REVENDA, CT.CONTATO",
                        p)
                 .Rows()) {
            // The query delivers the oldest service order first. When two orders match the same
            // revision, both updates run and the schedule row ends up with the later one.
            const std::string chassi = Texto(r[9]);
            // Taken from the periodic table, this decides whether a done revision restarts the
            // counting for those that follow it.
            const bool reseta = Texto(r[8]) == "S";
            const double emissao = r[4].IsNull() ? 0 : r[4].AsDateTime();
            db::Params valores{
                {"Empresa", r[0]},  {"Revenda", r[1]},
                {"Contato", r[2]},  {"Realizacao", r[4].IsNull() ? db::Value() : db::Value::Date(std::trunc(emissao))},
                {"Chassi", chassi}, {"Tipo", r[3]}};
            std::string comando =
                "update OFI_FICHA_PERIODICOS set STATUS = 'R', EMPRESA_CONTATO = :Empresa, REVENDA_CONTATO = :Revenda, "
                "CONTATO = :Contato, DTA_REALIZACAO = :Realizacao, TIPO_LCTO = 'A'";
            if (reseta) {
                // With a restarting table the row also takes the real date and km of the service
                // order as its planned ones. The date is bound a second time under its own name,
                // because the statement uses it in two places.
                comando += ", DTA_PREVISTA = :Realizacao2, KILOMETRAGEM = :KmOS";
                valores.Add("Realizacao2", r[4].IsNull() ? db::Value() : db::Value::Date(std::trunc(emissao)));
                valores.Add("KmOS", r[5]);
            }
            comando += " where CHASSI = :Chassi and TIPO_REVISAO = :Tipo";
            if (!ExecutaDML(comando, valores))
                Envia(cbPfMensagem, "mtError#$#Erro na atualização de contato.\r- CHASSI: " + chassi + "\r" +
                                        "- TIPO REVISAO: " + Texto(r[3]));
            if (reseta) {
                // How far from plan the revision was done: a 15000 km revision done at 16200 gives
                // 1200, one done at 14500 gives -500. If either reading is missing the difference
                // is null, and step 11 then skips the vehicle.
                const db::Value dif = r[5].IsNull() || r[7].IsNull()
                                          ? db::Value()
                                          : db::Value::Integer(r[5].AsInteger() - r[7].AsInteger());
                // The last-revision data only moves forward. After a 24-month revision has been
                // stored, a 12-month one that turns up later leaves it unchanged. Step 9 counts
                // from here: with 12 months stored, a 24-month row falls due 24 - 12 = 12 months
                // after this date, not 24 months after the sale.
                if (!ExecutaDML("update OFI_FICHA_SEGUIMENTO set DIF_KM_REVISAO = :Dif, DTA_ULTIMA_REVISAO = "
                                ":Data, QTD_MESES_ULTIMA_REVISAO = :Meses where CHASSI = :Chassi and "
                                "(QTD_MESES_ULTIMA_REVISAO is null or QTD_MESES_ULTIMA_REVISAO < :Meses2)",
                                {{"Dif", dif},
                                 {"Data", r[4].IsNull() ? db::Value() : db::Value::Date(std::trunc(emissao))},
                                 {"Meses", r[6]},
                                 {"Chassi", chassi},
                                 {"Meses2", r[6]}}))
                    Envia(cbPfMensagem, "mtError#$#Erro na atualização da km da última revisão: \r- CHASSI: " + chassi);
            }
        }

        // 9. Dates by time of use-following revisions.
        conexao.Execute(fmt::format("update OFI_FICHA_PERIODICOS P set DTA_PREVISTA = (select {0} from "
                                    "OFI_FICHA_SEGUIMENTO F where F.CHASSI = P.CHASSI) where P.STATUS = 'P' and {1} "
                                    "and {2} and exists (select 1 from OFI_FICHA_SEGUIMENTO F where F.CHASSI = "
                                    "P.CHASSI and {3} is not null and (P.DTA_PREVISTA is null or (P.DTA_PREVISTA <> "
                                    "{0} and P.QTD_MESES > coalesce(F.QTD_MESES_ULTIMA_REVISAO, 0))))",
                                    dataTempo, escopo.Chassi("P.CHASSI", false), usoVeiculo, DataVenda("F")),
                        p);
        // 10. Dates by time of time-only revisions.
        const std::string dataVendaMeses = d.SomaMeses("P.QTD_MESES", DataVenda("F"));
        // Time-only revisions count from the sale date and ignore the last revision, so a 24-month
        // row stays at sale plus 24 months even after a restart. Rows that already hold the right
        // date are not written.
        conexao.Execute(fmt::format("update OFI_FICHA_PERIODICOS P set DTA_PREVISTA = (select {0} from "
                                    "OFI_FICHA_SEGUIMENTO F where F.CHASSI = P.CHASSI) where P.STATUS = 'P' and {1} "
                                    "and P.TIPO_REVISAO in (select R.TIPO_REVISAO_SERVICO from OFI_REVISAO_SERVICO R "
                                    "where R.CONSIDERA_CLASSIFICAO_VEICULO = 'N') and exists (select 1 from "
                                    "OFI_FICHA_SEGUIMENTO F where F.CHASSI = P.CHASSI and {2} is not null and "
                                    "(P.DTA_PREVISTA is null or P.DTA_PREVISTA <> {0}))",
                                    dataVendaMeses, escopo.Chassi("P.CHASSI", false), DataVenda("F")),
                        p);

        // 11. Km shift after a restarting revision.
        for (const db::Row& r :
             conexao
                 .Query("select distinct F.CHASSI, I.TIPO_REVISAO_SERVICO, I.KM + F.DIF_KM_REVISAO" + casamento +
                            " join OFI_CICLO_TAB_PERIODICOS T on T.ID = Y.ID_PERIODICO and T.REVISAO_RESETA_DATA = 'S'"
                            " join OFI_REVISAO_SERVICO R on R.TIPO_REVISAO_SERVICO = I.TIPO_REVISAO_SERVICO and "
                            "R.CONSIDERA_CLASSIFICAO_VEICULO = 'S'"
                            " join OFI_FICHA_PERIODICOS P on P.CHASSI = F.CHASSI and P.TIPO_REVISAO = "
                            "I.TIPO_REVISAO_SERVICO and P.STATUS = 'P'" +
                            ondeCasa +
                            " and F.DIF_KM_REVISAO is not null and F.QTD_MESES_ULTIMA_REVISAO < P.QTD_MESES and "
                            "I.KM + F.DIF_KM_REVISAO > 0 and I.KM + F.DIF_KM_REVISAO is distinct from P.KILOMETRAGEM",
                        p)
                 .Rows()) {
            // The new km is the table's km plus the difference kept in step 8: 30000 + 1200 =
            // 31200. The query lets through only planned, use-following revisions with more months
            // than the last one done and a result above 0. This has to run before steps 12 and 13,
            // which turn the row's km into days.
            const std::string chassi = Texto(r[0]);
            if (!ExecutaDML("update OFI_FICHA_PERIODICOS set KILOMETRAGEM = :Km where CHASSI = :Chassi and "
                            "TIPO_REVISAO = :Tipo and STATUS = 'P'",
                            {{"Km", r[2]}, {"Chassi", chassi}, {"Tipo", r[1]}}))
                Envia(cbPfMensagem, "mtError#$#Erro na atualização de quilometragem.\r- CHASSI: " + chassi + "\r" +
                                        "- TIPO REVISAO: " + Texto(r[1]));
        }

        // 12. Dates by km of use-following revisions, where the km comes first.
        const std::string dataKm = d.SomaDias(diasKm, DataVenda("F"), true);
        // A date is only ever moved earlier here, so the vehicle's use or the calendar decides,
        // whichever comes first. At an average of 1500 a 15000 km row falls 300 days after the
        // sale and replaces a 12-month date; at 1000 it falls after 450 days and the time date
        // stays. An empty date fails the comparison and is not filled. Rows with status 'R' and
        // entry type 'M' keep their date.
        conexao.Execute(
            fmt::format("update OFI_FICHA_PERIODICOS P set DTA_PREVISTA = (select {0} from "
                        "OFI_FICHA_SEGUIMENTO F where F.CHASSI = P.CHASSI) where {1} and {2} and not "
                        "(P.STATUS = 'R' and P.TIPO_LCTO = 'M') and exists (select 1 from "
                        "OFI_FICHA_SEGUIMENTO F where F.CHASSI = P.CHASSI and {3} and P.DTA_PREVISTA > {0})",
                        dataKm, escopo.Chassi("P.CHASSI", false), usoVeiculo, temDataKm),
            p);
        // 13. Rows without months take the km date.
        const std::string dataKmInteira = d.SomaDias(diasKm, DataVenda("F"), false);
        // Without months there is no time date to compete with, so here the km date is taken
        // whether it is earlier or later than the stored one, and also when none is stored.
        conexao.Execute(fmt::format("update OFI_FICHA_PERIODICOS P set DTA_PREVISTA = (select {0} from "
                                    "OFI_FICHA_SEGUIMENTO F where F.CHASSI = P.CHASSI) where P.STATUS = 'P' and "
                                    "P.QTD_MESES is null and {1} and exists (select 1 from OFI_FICHA_SEGUIMENTO F "
                                    "where F.CHASSI = P.CHASSI and {2} and (P.DTA_PREVISTA is null or P.DTA_PREVISTA "
                                    "<> {0}))",
                                    dataKmInteira, escopo.Chassi("P.CHASSI", false), temDataKm),
                        p);

        // 14, 15. The vehicle's kind: by km, then by time (time wins).
        for (const auto& [tipo, comparacao] : {std::pair<const char*, const char*>{"K", "<"}, {"T", ">="}}) {
            // A vehicle gets 'K' when a planned use-following row lies before its time date, which
            // means km pulled it forward, and 'T' when such a row lies on or after it. The 'T'
            // pass comes second, so a vehicle with rows of both sorts ends as 'T'. One with no
            // qualifying row keeps its previous kind. The "is distinct from" test also covers
            // vehicles that have no kind yet.
            conexao.Execute(
                fmt::format("update OFI_FICHA_SEGUIMENTO F set TIPO_PERIODICO = '{0}' where {1} and "
                            "F.TIPO_PERIODICO is distinct from '{0}' and exists (select 1 from "
                            "OFI_FICHA_PERIODICOS P where P.CHASSI = F.CHASSI and P.STATUS = 'P' and {2} "
                            "and {3} is not null and P.DTA_PREVISTA {4} {5})",
                            tipo, escopo.Chassi("F.CHASSI", true), usoVeiculo, DataVenda("F"), comparacao, dataTempo),
                p);
        }
    });

    // 16.
    if (kdt::Trim(pChassi).empty()) Envia(cbPfMensagem, "mtInformation#$#Atualização Efetuada com Sucesso.");
}

// Finds contacts whose service order contains a service with the labour code of an item in the
// vehicle's cycle, stamps the item's revision type on them and links the matching schedule row.
// Step 8 of CalculaPeriodicos joins contacts by this stamp, so contacts stamped here can be
// recognised there as done revisions.
void TdmFuncoesGeraisServer::AtualizaTipoRevisaoContatos(const Componente&, const std::string& pCodigoTabelaPeriodico,
                                                         transport::Callback* cbPfMensagem) {
    // No chassis and no other filter: the run covers the cycle selection, narrowed only by the
    // table code. A blank code means every table, and one that is not a number raises an error
    // before the unit of work begins.
    const Escopo selecao("", "", "", "", pCodigoTabelaPeriodico);
    db::Connection& conexao = Db();
    EmUmaUnidade(conexao, kSavepointContatos, [&] {
        // The sort order settles ties: when several contacts of one chassis match the same
        // revision type, the last one by company, branch and contact number is the one that stays
        // on the schedule row.
        const auto linhas =
            conexao
                .Query(
                    "select distinct CT.EMPRESA, CT.REVENDA, CT.CONTATO, I.TIPO_REVISAO_SERVICO, F.CHASSI, I.KM "
                    "from OFI_FICHA_SEGUIMENTO F" +
                        Ciclo(true) + " join CAC_CONTATO CT on CT.CHASSI = F.CHASSI where " + DataVenda("F") +
                        " is not null and exists (select 1 from OFI_SERVICO_OS SO join OFI_SERVICO SV on "
                        "SV.EMPRESA = SO.EMPRESA and SV.SERVICO = SO.SERVICO where SO.EMPRESA = CT.EMPRESA and "
                        "SO.REVENDA = CT.REVENDA and SO.CONTATO = CT.CONTATO and SV.MAODEOBRA = I.MAODEOBRA) and " +
                        selecao.Chassi("F.CHASSI", false) + " order by F.CHASSI, CT.EMPRESA, CT.REVENDA, CT.CONTATO",
                    selecao.Parametros())
                .Rows();
        for (const db::Row& r : linhas) {
            const std::string chassi = Texto(r[4]);
            // Prepared once because either of the two updates may need it; a contact for which
            // both fail is reported twice.
            const std::string falha =
                "mtError#$#Erro na atualização de contato.\r- CHASSI: " + chassi + "\r" + "- KM: " + Texto(r[5]);
            if (!ExecutaDML("update CAC_CONTATO set TIPO_REVISAO_SERVICO = :Tipo where EMPRESA = :Empresa and "
                            "REVENDA = :Revenda and CONTATO = :Contato",
                            {{"Tipo", r[3]}, {"Empresa", r[0]}, {"Revenda", r[1]}, {"Contato", r[2]}}))
                Envia(cbPfMensagem, falha);
            // Attempted even if stamping the contact failed. It changes only the contact columns,
            // so the row's status and dates remain as CalculaPeriodicos left them.
            if (!ExecutaDML(
                    "update OFI_FICHA_PERIODICOS set EMPRESA_CONTATO = :Empresa, REVENDA_CONTATO = :Revenda, "
                    "CONTATO = :Contato where CHASSI = :Chassi and TIPO_REVISAO = :Tipo",
                    {{"Empresa", r[0]}, {"Revenda", r[1]}, {"Contato", r[2]}, {"Chassi", chassi}, {"Tipo", r[3]}}))
                Envia(cbPfMensagem, falha);
        }
    });
}

// Checks a km reading against the chassis' latest service order. It first finds the date of that
// order, then reads the highest rollover number and km on that date, and last applies one of two
// rules. The strict rule is for the MBB brand and wants a higher km; the general one also accepts
// an equal km. A refusal by either rule sends a warning that names the earlier order.
bool TdmFuncoesGeraisServer::KmValida(const Componente&, const std::string& pChassi, int pKM,
                                      transport::Callback* cbPfMensagem, int pNroVirada,
                                      const std::string& pDataEmissao) {
    // An empty chassis is refused without a message, unlike the refusals further down.
    if (pChassi.empty()) return false;
    const bool comEmissao = !kdt::Trim(pDataEmissao).empty();
    const double emissao = comEmissao ? kdt::StrToDateTime(pDataEmissao) : 0;
    // Orders in situation '7' are left out, while those without a situation still count because
    // "is distinct from" treats null as different. The inner select keeps only orders that carry
    // the latest date of their own contact.
    const auto ultima =
        Db().Query(
                "select max(OS.DTA_EMISSAO) from OFI_ORDEM_SERVICO OS join OFI_ATENDIMENTO A on A.EMPRESA = "
                "OS.EMPRESA and A.REVENDA = OS.REVENDA and A.CONTATO = OS.CONTATO where A.CHASSI = :Chassi and "
                "OS.SITUACAO_OS is distinct from '7' and OS.DTA_EMISSAO = (select max(O2.DTA_EMISSAO) from "
                "OFI_ORDEM_SERVICO O2 where O2.EMPRESA = OS.EMPRESA and O2.REVENDA = OS.REVENDA and O2.CONTATO = "
                "OS.CONTATO)",
                {{"Chassi", pChassi}})
            .OptionalScalar<db::Value>();
    const double dataUltima = ultima ? ultima->AsDateTime() : 0;
    // The texts are kept beside the numbers for the warning: a missing value appears there as
    // empty brackets, whereas the comparison uses 0.
    std::string revenda, nroOS, viradaTexto, kmTexto;
    int viradaGravada = 0;
    int kmGravado = 0;
    if (ultima) {
        // Aggregates without grouping return one row even when nothing matches, which is what
        // SingleRow asks for. The columns are then null and turn into empty texts and zeros below.
        const db::Row r = Db().Query(
                                  "select max(OS.REVENDA), max(OS.NRO_OS), max(OS.NRO_VIRADA), "
                                  "max(OS.KILOMETRAGEM) from OFI_ORDEM_SERVICO OS join OFI_ATENDIMENTO A on "
                                  "A.EMPRESA = OS.EMPRESA and A.REVENDA = OS.REVENDA and A.CONTATO = OS.CONTATO "
                                  "where A.CHASSI = :Chassi and OS.SITUACAO_OS is distinct from '7' and "
                                  "OS.DTA_EMISSAO = :Ultima",
                                  {{"Chassi", pChassi}, {"Ultima", db::Value::DateTime(dataUltima)}})
                              .SingleRow();
        revenda = Texto(r[0]);
        nroOS = Texto(r[1]);
        viradaTexto = Texto(r[2]);
        kmTexto = Texto(r[3]);
        viradaGravada = r[2].IsNull() ? 0 : r[2].AsInteger();
        kmGravado = r[3].IsNull() ? 0 : r[3].AsInteger();
    }
    const bool mbb = kdt::Trim(Aplicacao ? Aplicacao->Marca() : std::string()) == "MBB";
    // The strict rule applies when no issue date is given or when it falls on another day than the
    // latest order. On the same day the check drops to the general rule, so repeating that order's
    // km is accepted. The times of day are cut off for the comparison.
    if (mbb && (!comEmissao || std::trunc(emissao) != std::trunc(dataUltima))) {
        // A higher rollover number passes whatever the km is; with the same number, or -1 for none
        // given, the km must be greater. Against 50000 km at rollover 0, a reading of 50001
        // passes, 50000 is refused and 120 passes only with rollover 1.
        if (pNroVirada > viradaGravada || ((pNroVirada == viradaGravada || pNroVirada == -1) && pKM > kmGravado))
            return true;
        Envia(cbPfMensagem, "mtWarning#$#" + fmt::format("Quilometragem do veículo inferior/igual a quilometragem "
                                                         "anterior. Revenda [{}] O.S. [{}] KM [{}][{}]",
                                                         revenda, nroOS, viradaTexto, kmTexto));
        return false;
    }
    // A km below the recorded one needs a higher rollover number, so -1 is not enough there. An
    // equal or greater km passes unless the rollover number given is lower than the recorded one.
    // Against 50000 km at rollover 0, a reading of 50000 passes and 49000 passes only with
    // rollover 1.
    const bool valida =
        kmGravado > pKM ? pNroVirada > viradaGravada : (pNroVirada >= viradaGravada || pNroVirada == -1);
    if (valida) return true;
    Envia(cbPfMensagem, "mtWarning#$#" + fmt::format("Quilometragem do veículo inferior a quilometragem da O.S. "
                                                     "anterior. Revenda [{}] O.S. [{}] KM [{}][{}]",
                                                     revenda, nroOS, viradaTexto, kmTexto));
    return false;
}

}  // namespace dms
