// The CRM module's automaker lead bookkeeping, sales-fiche activities and the
// periodic-revision selection as a desktop client, the workshop and the
// vehicle-invoice integration call them, on a fresh embedded demo database
// (company 1, branches 1 and 2; demo rows of
// schema/firebird/demo/modules/cac_leads.sql). Each test adds the rows it
// needs under its own contact, lead and customer numbers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

// Module name passed as the first argument of the CRM calls; Sessao also hands it to Session when
// it opens the connection.
constexpr const char* kCAC = "TdmCACServer";
// Stands in the argument list where the server method takes a callback. A test that wants to see
// the messages passes a function as the last argument of Call as well; the server's messages then
// arrive there.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// Fixture whose helpers are all static, so they can serve the suite set-up as well as the tests.
// The rows seeded in SetUpTestSuite are shared by the tests, and rows a test adds stay behind for
// the next ones. A new test therefore needs unused contact, lead and fiche numbers, and must
// remove anything that would affect other contacts, such as a login problem in ITC_LOG.
class LeadsTest : public dms::testing::ModuleSuite {
public:
    // Hides the base class's function of the same name, so googletest calls this one alone; the
    // base version has to be called explicitly, and first, before a session is opened.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite();
        // The plain session is enough here because the seeding is SQL only; company, branch and
        // brand matter to the module calls and are set in Sessao.
        auto c = Session();
        // FCA integration on in both branches; branch 2 asks one e-mail
        // attempt too. Dealer numbers of both automaker tables.
        for (const char* linha : {"1, 1, 'S', NULL", "1, 2, 'S', 1"})
            Exec(*c, fmt::format("update or insert into FCA_PARAMETRO (EMPRESA, REVENDA, UTILIZA_INTEGRACAO_CRM, "
                                 "TENTATIVAS_EMAIL) values ({}) matching (EMPRESA, REVENDA)",
                                 linha));
        // The two dealer numbers differ on purpose: a log entry LOGIN7001 or LOGIN8001 then shows
        // which of the two tables the server read for the session's brand.
        Exec(*c, "insert into FIA_PARAMETRO (EMPRESA, REVENDA, NUMERO_DN) values (1, 1, '7001')");
        Exec(*c, "insert into CHR_PARAMETROS (EMPRESA, REVENDA, NUMERO_DN) values (1, 1, '8001')");
        // Buyers: a natural person with telephone and e-mail, one with e-mail
        // only, a legal person with a one-word name.
        Exec(*c,
             "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, DTA_CADASTRO, E_MAIL_CASA, "
             "E_MAIL_TRABALHO, CELULAR) values (9510, 'Ana Maria Souza', 'F', 'N', '2026-01-01', "
             "'ana@casa.example', 'ana@trabalho.example', 999887766)");
        // The CPF sits in its own table, keyed by customer. It must come back in CPF_COMPRADOR
        // when customer 9510 is the buyer of an update row.
        Exec(*c, "insert into FAT_PESSOA_FISICA (CLIENTE, CPF) values (9510, '52998224725')");
        Exec(*c,
             "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, DTA_CADASTRO, E_MAIL_CASA) values (9511, "
             "'Bruno Correio', 'F', 'N', '2026-01-01', 'bruno@casa.example')");
        Exec(*c,
             "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, DTA_CADASTRO, E_MAIL_TRABALHO) values "
             "(9512, 'Transportadora', 'J', 'N', '2026-01-01', 'frota@transp.example')");
        // The legal person's number, expected in CNPJ_COMPRADOR while CPF_COMPRADOR stays NULL.
        Exec(*c, "insert into FAT_PESSOA_JURIDICA (CLIENTE, CGC) values (9512, '11222333000181')");
        // Seller 951 belongs to user 951. The FCA tests pass 951 as the user, and the server finds
        // the seller through it when the caller names none.
        Exec(*c,
             "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO, ATIVO) values (1, 1, 951, "
             "'Vendedor FCA', 951, 'S')");
        // This id must appear in ID_VENDEDOR_FCA whenever Atualiza is called with an empty
        // idVendedor; a given id such as 'ID-X' takes its place.
        Exec(*c,
             "update FAT_VENDEDOR set ID_VENDEDOR_FCA = 'FCA-951' where EMPRESA = 1 and REVENDA = 1 and "
             "VENDEDOR = 951");
    }

protected:
    // Opens a session in company 1, branch 1. The brand decides several outcomes: FIAT reads the
    // dealer number from another table than JEEP, and ZUMA turns on the order, invoicing and event
    // steps that VW skips. Methods that take company and branch as arguments still get them from
    // each call.
    static std::unique_ptr<Client> Sessao(const std::string& marca = "VW") {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kCAC}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetMarca", {marca});
        return c;
    }
    // ASSERT_TRUE leaves this helper, not the test that called it. A failing statement marks the
    // test as failed and prints its SQL, but the lines after the call still run.
    static void Exec(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // Text comes back unchanged and any other JSON value goes through dump, so a number 4 compares
    // as "4" and the tests can expect strings throughout.
    static std::string Valor(Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // The statement must yield a number: std::stoi throws on text that does not start with one,
    // which ends the test with an exception rather than a wrong count.
    static int Contagem(Client& c, const std::string& sql) { return std::stoi(Valor(c, sql)); }

    // A CRM contact of customer `cliente` (origin `origem`).
    static void Contato(Client& c, int revenda, int contato, long long cliente, const std::string& origem = "V",
                        const std::string& situacao = "A") {
        // The tests use origin 'V' by default, 'O' for a workshop contact and 'P' for a parts
        // contact. Values are formatted straight into the SQL, so a text with an apostrophe must
        // arrive already doubled.
        Exec(c, fmt::format("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, ORIGEM, CLIENTE) values "
                            "(1, {}, {}, '{}', '{}', {})",
                            revenda, contato, situacao, origem, cliente));
    }
    // Ties a contact to an automaker lead. The update rows hang on the lead id and not on the
    // contact, which is why the tests count them by ID_LEAD_FCA.
    static void LeadFCA(Client& c, int revenda, int contato, const std::string& lead) {
        Exec(c, fmt::format("insert into FCA_LEAD_CONTATO (EMPRESA, REVENDA, CONTATO, ID_LEAD_FCA) values (1, {}, {}, "
                            "'{}')",
                            revenda, contato, lead));
    }
    // An update of a lead written `horas` hours ago.
    static void Atualizacao(Client& c, const std::string& lead, int seq, int status, int motivo, double horas,
                            const std::string& retorno = "") {
        // The age is turned into whole minutes so that fractions of an hour work: 3 hours give
        // -180 and 0.1 hours give -6. A reason of 0 and an empty return code are written as NULL,
        // which is how a row the integrator has not answered looks.
        Exec(c, fmt::format("insert into FCA_ATUALIZACOES_LEAD (ID_LEAD_FCA, SEQUENCIA, STATUS_LEAD, COD_MOTIVO_LEAD, "
                            "DTA_INCLUSAO, CODIGO_RETORNO) values ('{}', {}, {}, {}, dateadd({} minute to "
                            "localtimestamp), {})",
                            lead, seq, status, motivo > 0 ? std::to_string(motivo) : "NULL",
                            static_cast<int>(-horas * 60), retorno.empty() ? "NULL" : "'" + retorno + "'"));
    }
    // Runs AtualizaCRMFCA and returns its answer: an empty text when nothing stands in the way,
    // otherwise the reason for refusing. The fixed "Descrição" is expected in ALFA_AUX_3.
    // Arguments are positional, so the list must keep the server's order.
    static std::string Atualiza(Client& c, int revenda, int contato, int status, int usuario, int motivo,
                                long long cliente, const std::string& produto, const std::string& chassi = "",
                                const std::string& idVendedor = "", const std::string& agendador = "",
                                const std::string& data = "") {
        return c
            .Call(kCAC, "AtualizaCRMFCA",
                  {1, revenda, contato, status, usuario, motivo, 0, 0, cliente, produto, chassi, "Descrição",
                   idVendedor, agendador, data})
            .result.get<std::string>();
    }
    // The columns of one update row, joined by '|' (NULL as "-").
    static std::string Linha(Client& c, const std::string& lead, int seq, const std::string& colunas) {
        // Builds one concatenation out of the comma-separated names. Each column is cast and
        // wrapped in coalesce, because in SQL a single NULL would turn the whole concatenated text
        // into NULL. "STATUS_LEAD,CHASSI" on a row with status 1 and no chassis gives "1|-". Names
        // are split at the comma without trimming.
        std::string expr;
        std::stringstream in(colunas);
        std::string col;
        while (std::getline(in, col, ',')) {
            if (!expr.empty()) expr += " || '|' || ";
            expr += "coalesce(cast(" + col + " as varchar(200)), '-')";
        }
        return Valor(c, fmt::format("select {} from FCA_ATUALIZACOES_LEAD where ID_LEAD_FCA = '{}' and SEQUENCIA = {}",
                                    expr, lead, seq));
    }
    // Creates a fiche in branch 1 whose main contact is `contato`. The temperature letter is the
    // starting point that realized activities may then move.
    static void Ficha(Client& c, int ficha, int contato, const std::string& temperatura) {
        Exec(c, fmt::format("insert into CAC_FICHA (EMPRESA, REVENDA, FICHA, CONTATO_PRINCIPAL, TEMPERATURA) values "
                            "(1, 1, {}, {}, '{}')",
                            ficha, contato, temperatura));
    }
    // Posts one activity and returns the server's success flag. The callback marker sits between
    // the activity code and the fiche number. `realizado` fills the ninth argument; the eighth,
    // another date, is left empty here, so a test that needs it calls the method directly.
    static bool Posta(Client& c, int contato, const std::string& atividade, int ficha, const std::string& status,
                      const std::string& realizado = "", const std::string& observacao = "", bool emTransacao = false) {
        return c
            .Call(kCAC, "PostCacAtividade",
                  {1, 1, contato, atividade, kCallback, ficha, status, "", realizado, observacao, emTransacao, "", 0,
                   "", "", "", ""})
            .result.get<bool>();
    }
    // Lists a fiche's activities as "code:status:observation" in the order they were created. The
    // sorting is done in the inner select, so that list() receives the rows already ordered by
    // ID_ATIVIDADE.
    static std::string Atividades(Client& c, int ficha) {
        return Valor(c, fmt::format("select list(COD_ATIVIDADE || ':' || STATUS || ':' || coalesce(OBSERVACAO, '-'), "
                                    "',') from (select * from CAC_ATIVIDADE where EMPRESA = 1 and REVENDA = 1 and "
                                    "FICHA = {} order by ID_ATIVIDADE)",
                                    ficha));
    }
    // Reads the stored letter back from the database, so a test sees what was written and not what
    // a call answered.
    static std::string Temperatura(Client& c, int ficha) {
        return Valor(
            c,
            fmt::format("select TEMPERATURA from CAC_FICHA where EMPRESA = 1 and REVENDA = 1 and FICHA = {}", ficha));
    }

    // The client's statement over the demo vehicles of customer 9410: each
    // chassis with its revision cycle and service, its last service order.
    static std::string Filtro(const std::string& extra = "") {
        // The 17th character of the chassis picks the revision cycle: 1 gives 941, 2 and 3 share
        // 942, 4 gives 943 and the rest 944. Service and revision type are NULL here; the test on
        // services already done wraps this statement to fill them. `extra` is appended right after
        // the where clause, so it must begin with " and".
        return "select S.EMPRESA, 1 as REVENDA, P.CLIENTE, C.NOME, S.CHASSI, S.PLACA, S.MODELO, S.MODELO as "
               "MODELO_SERVICO, S.ANO_MODELO, 'REV10' as MAODEOBRA, cast(null as integer) as SERVICO, 'Revisão' as "
               "DES_REVISAO_SERVICO, cast(null as integer) as TIPO_REVISAO_SERVICO, case substring(S.CHASSI from 17 "
               "for 1) when '1' then 941 when '2' then 942 when '3' then 942 when '4' then 943 else 944 end as "
               "ID_CICLO_TAB_PERIODICO, S.DTA_VENDA as DTA_AQUISICAO, S.DTA_PRIMEIRA_VENDA, S.KM_MEDIA, 0 as "
               "KILOMETRAGEM, (select max(O.DTA_EMISSAO) from OFI_ORDEM_SERVICO O join OFI_ATENDIMENTO A on "
               "A.EMPRESA = O.EMPRESA and A.REVENDA = O.REVENDA and A.CONTATO = O.CONTATO where A.CHASSI = "
               "S.CHASSI) as DTA_EMISSAO, (select max(O.KILOMETRAGEM) from OFI_ORDEM_SERVICO O join "
               "OFI_ATENDIMENTO A on A.EMPRESA = O.EMPRESA and A.REVENDA = O.REVENDA and A.CONTATO = O.CONTATO "
               "where A.CHASSI = S.CHASSI) as KILOMETRAGEM_OS from OFI_FICHA_SEGUIMENTO S join "
               "OFI_FICHA_PROPRIETARIO P on P.CHASSI = S.CHASSI join FAT_CLIENTE C on C.CLIENTE = P.CLIENTE where "
               "P.CLIENTE = 9410" +
               extra;
    }
    // Result of one selection call: the server's answer, its message, the chassis taken from the
    // packet in sorted order, and the raw packet. The packet is a JSON null, and the chassis list
    // empty, when none was returned.
    struct Selecao {
        bool resposta;
        std::string retorno;
        std::vector<std::string> chassis;
        Json pacote;
    };
    // Calls SelecaoCliServ for 2027 with month index 2, which is March because the index counts
    // from zero. `por` selects the rule: 0 by kilometres, 1 by months, 2 by either. `valorFiltro`,
    // when given, replaces the month index.
    static Selecao Seleciona(Client& c, const std::string& filtro, int por, bool naoFeito = false,
                             bool todasRev = false, const std::string& valorFiltro = "") {
        // The last two arguments are also outputs. The message goes in as "x", so a test that
        // expects an empty message proves the server overwrote it.
        auto r = c.Call(kCAC, "SelecaoCliServ",
                        {filtro, valorFiltro, "2027", 2, por, naoFeito, todasRev, "x", {{"$packet", nullptr}}});
        Selecao s;
        s.resposta = r.result.get<bool>();
        s.retorno = r.params[7].get<std::string>();
        // Checks the shape before indexing, as a call that selects nothing need not return a
        // packet.
        s.pacote = r.params[8].is_object() && r.params[8].contains("$packet") ? r.params[8]["$packet"] : Json();
        // Column 1 of a row is the chassis; the field list checked in
        // DemoVehiclesDueInMarchByKilometresOrMonths pins that position.
        if (s.pacote.is_object())
            for (const Json& linha : s.pacote["rows"]) s.chassis.push_back(linha[1].get<std::string>());
        // Makes the comparison independent of the row order the server chose; expected lists in
        // the tests must be written in ascending order.
        std::sort(s.chassis.begin(), s.chassis.end());
        return s;
    }
};

// --- FCA ---------------------------------------------------------------------------

TEST_F(LeadsTest, FcaStepsFollowTheAutomakersAttemptRules) {
    // Runs as VW, a brand whose dealer number is 8001. No login problem is logged for it, so each
    // answer below comes from the attempt and sequence rules themselves.
    auto c = Sessao();
    // One case: the updates the lead already has, the step asked for and the exact answer. An
    // empty answer allows the step.
    struct Caso {
        const char* nome;
        int revenda;
        long long cliente;
        std::vector<std::tuple<int, int, double, std::string>> anteriores;  // status, means, hours ago, return
        int status;
        std::string esperado;
    };
    // Expected by two cases: a lead with no attempt at all, and one with three attempts of which
    // one does not count.
    const std::string faltaTelefone = "Descarte não permitido antes de efetuar 3 tentativa(s) de contato por Telefone.";
    // Three telephone attempts are needed before status 4, unless the customer has no telephone,
    // as 9511. Branch 2 adds one e-mail. An attempt with a return code does not count, so {30
    // "OK", 20, 10} is two of three and is refused. In a step like 102 the hundreds digit is the
    // means, 1 for telephone and 2 for e-mail. With a minimum of 4 hours, 3 hours is too early and
    // 5 is enough.
    const std::vector<Caso> casos{
        {"descarte sem tentativas, cliente com telefone", 1, 9510, {}, 4, faltaTelefone},
        {"descarte com só e-mail: nunca bloqueia por padrão", 1, 9511, {}, 4, ""},
        {"descarte depois de 3 tentativas por telefone",
         1,
         9510,
         {{2, 1, 30, ""}, {2, 1, 20, ""}, {2, 1, 10, ""}},
         4,
         ""},
        {"tentativa respondida pelo integrador não conta",
         1,
         9510,
         {{2, 1, 30, "OK"}, {2, 1, 20, ""}, {2, 1, 10, ""}},
         4,
         faltaTelefone},
        {"descarte na filial que pede também e-mail",
         2,
         9510,
         {},
         4,
         "Descarte não permitido antes de efetuar 3 tentativa(s) de contato por Telefone e 1 por E-mail."},
        {"só o e-mail falta",
         2,
         9510,
         {{2, 1, 30, ""}, {2, 1, 20, ""}, {2, 1, 10, ""}},
         4,
         "Descarte não permitido antes de efetuar 1 tentativa(s) de contato por E-mail."},
        {"descarte depois de contato realizado",
         1,
         9510,
         {{5, 0, 10, ""}},
         4,
         "Descarte não permitido para clientes com contato realizado. Utilize a Venda Perdida."},
        {"telefone 3 horas depois da última tentativa",
         1,
         9510,
         {{2, 1, 3, ""}},
         102,
         "O intervalo mínimo para tentativas de contato por telefone é de 4 hora(s)."},
        {"telefone 5 horas depois", 1, 9510, {{2, 1, 5, ""}}, 102, ""},
        {"e-mail sem intervalo configurado", 1, 9510, {{2, 2, 0.1, ""}}, 202, ""},
        {"venda perdida antes do primeiro contato",
         1,
         9510,
         {{2, 1, 10, ""}},
         7,
         "Venda perdida não permitida antes de realizar o primeiro contato com o cliente."},
        {"venda perdida depois do contato", 1, 9510, {{3, 0, 10, ""}}, 7, ""},
        {"status 3 depois de 5", 1, 9510, {{5, 0, 10, ""}}, 3, "ERRO"},
        {"agendamento depois de 5", 1, 9510, {{5, 0, 10, ""}}, 9, "ERRO"},
        {"agendamento depois de 3", 1, 9510, {{3, 0, 10, ""}}, 9, ""},
    };
    // Incremented before use, so the 15 cases take contacts 9601 to 9615 and stay clear of 9690
    // and 9691 further down.
    int contato = 9600;
    for (const Caso& caso : casos) {
        // Adds the case's name to the failure messages; without it a failing line would not tell
        // which entry of the table broke.
        SCOPED_TRACE(caso.nome);
        ++contato;
        // A lead of its own for each case keeps the earlier updates of one case from counting in
        // the next.
        const std::string lead = fmt::format("LEAD-V{}", contato);
        Contato(*c, caso.revenda, contato, caso.cliente);
        LeadFCA(*c, caso.revenda, contato, lead);
        int seq = 0;
        // Sequence numbers follow the order of the list, which is oldest first, so the highest
        // sequence is also the most recent update.
        for (const auto& [status, meio, horas, retorno] : caso.anteriores)
            Atualizacao(*c, lead, ++seq, status, meio, horas, retorno);
        // This call judges the step without recording it; the rows a step writes are covered by
        // FcaUpdateRowsCarryTheStepsValues.
        EXPECT_EQ(c->Call(kCAC, "VerificaStatusCRMFCA", {1, caso.revenda, contato, caso.status}).result, caso.esperado);
    }
    // A contact without a lead, and a branch without the integration, allow anything.
    Contato(*c, 1, 9690, 9510);
    // Status 4 is the step refused for the same customer in the first case, so an empty answer
    // here is due to the missing lead.
    EXPECT_EQ(c->Call(kCAC, "VerificaStatusCRMFCA", {1, 1, 9690, 4}).result, "");
    // Branch 3 is not among those the suite set-up switches on, which makes it the branch without
    // integration.
    Contato(*c, 3, 9691, 9510);
    LeadFCA(*c, 3, 9691, "LEAD-SEM-INTEGRACAO");
    EXPECT_EQ(c->Call(kCAC, "VerificaStatusCRMFCA", {1, 3, 9691, 4}).result, "");
    // The switch asked directly: on for branch 1, off for branch 3, in line with the answers
    // above.
    EXPECT_EQ(c->Call(kCAC, "IntegraCRMFCA", {1, 1}).result, true);
    EXPECT_EQ(c->Call(kCAC, "IntegraCRMFCA", {1, 3}).result, false);
}

// Two sessions of different brands look at the same contact and lead. A log entry for one dealer
// number must stop the brand that uses that number and leave the other one alone.
TEST_F(LeadsTest, FcaIntegratorLoginProblemStopsEveryStep) {
    // The dealer number comes from FIA_PARAMETRO for FIAT, CHR_PARAMETROS otherwise.
    auto fiat = Sessao("FIAT");
    Contato(*fiat, 1, 9701, 9510);
    LeadFCA(*fiat, 1, 9701, "LEAD-LOGIN");
    const std::string problema =
        "A integração com o CRM FCA está com problemas no Login do Vesk DMS Integrador. Verifique com o "
        "departamento responsável antes de continuar.";
    // 8001 is the number from CHR_PARAMETROS, so this entry concerns JEEP and not FIAT.
    Exec(*fiat, "insert into ITC_LOG (SERVICO) values ('LOGIN8001')");
    EXPECT_EQ(fiat->Call(kCAC, "VerificaStatusCRMFCA", {1, 1, 9701, 9}).result, "");
    auto jeep = Sessao("JEEP");
    EXPECT_EQ(jeep->Call(kCAC, "VerificaStatusCRMFCA", {1, 1, 9701, 9}).result, problema);
    // The writing call has to make the same check: it answers the same text, and the count below
    // shows that no row was written.
    EXPECT_EQ(Atualiza(*jeep, 1, 9701, 9, 951, 0, 9510, "Argo"), problema);
    EXPECT_EQ(Contagem(*jeep, "select count(*) from FCA_ATUALIZACOES_LEAD where ID_LEAD_FCA = 'LEAD-LOGIN'"), 0);
    // With 7001 logged as well, the FIAT session that was allowed a moment ago is now refused.
    Exec(*fiat, "insert into ITC_LOG (SERVICO) values ('LOGIN7001')");
    EXPECT_EQ(fiat->Call(kCAC, "VerificaStatusCRMFCA", {1, 1, 9701, 9}).result, problema);
    // Necessary clean-up. The database is shared by the suite and the other FCA tests run as VW,
    // which uses 8001; an entry left here would make their steps fail with the login message.
    Exec(*fiat, "delete from ITC_LOG");
}

// Writes five steps on one lead and compares each stored row column by column, then checks two
// calls that must write nothing.
TEST_F(LeadsTest, FcaUpdateRowsCarryTheStepsValues) {
    auto c = Sessao();
    Contato(*c, 1, 9801, 9510);
    LeadFCA(*c, 1, 9801, "LEAD-ROWS");
    // The order of these 17 names is the order of the fields in each expected text of the cases,
    // so a column added here needs a field at the same place in all of them.
    const std::string colunas =
        "STATUS_LEAD,COD_MOTIVO_LEAD,USUARIO,PRODUTO_COMPRADO,CHASSI,NOME_COMPRADOR,SOBRENOME_COMPRADOR,"
        "EMAIL_COMPRADOR,CPF_COMPRADOR,CNPJ_COMPRADOR,ALFA_AUX_3,ID_VENDEDOR_FCA,VENDEDOR_AGENDAMENTO,"
        "DTA_AGENDAMENTO,ALFA_AUX_4,DTA_AUX_1,MARCA_CONCORRENTE";
    // One step with its arguments and the row it should leave. Customer 0 means no buyer is given,
    // so the buyer columns stay NULL.
    struct Caso {
        const char* nome;
        int status;
        long long cliente;
        std::string produto, chassi, idVendedor, agendador, data;
        std::string linha;
    };
    // Status 0 is stored as 1, and 102 as status 2 with reason 1. The buyer's name is split at the
    // first space; a one-word name goes to the surname. The home e-mail is taken before the work
    // one. A date such as "150320271030" is day, month, year, hour and minute, giving 2027-03-15
    // 10:30. With reason 0 passed in, status 6 stores 11 and status 7 stores 26.
    const std::vector<Caso> casos{
        {"novo lead: comprador pessoa física, vendedor do usuário", 0, 9510, "Argo", "9BD'APOSTROFO01", "", "", "",
         "1|-|951|Argo|9BD'APOSTROFO01|Ana|Maria Souza|ana@casa.example|52998224725|-|Descrição|FCA-951|-|-|-|-|-"},
        {"tentativa por telefone: o meio vai ao motivo, não ao status", 102, 9510, "Argo", "", "", "", "",
         "2|1|951|Argo|-|Ana|Maria Souza|ana@casa.example|52998224725|-|Descrição|FCA-951|-|-|-|-|-"},
        {"agendamento com agendador e data", 9, 0, "Argo", "", "ID-X", "Paula", "150320271030",
         "9|-|951|Argo|-|-|-|-|-|-|Descrição|ID-X|Paula|2027-03-15 10:30:00.0000|-|-|-"},
        {"status 6: agendador nas colunas auxiliares e motivo 11", 6, 0, "Argo", "", "ID-X", "Paula", "010420270900",
         "6|11|951|Argo|-|-|-|-|-|-|Descrição|ID-X|-|-|Paula|2027-04-01 09:00:00.0000|-"},
        {"venda perdida: a marca concorrente no lugar do produto", 7, 9512, "Onix", "", "", "", "",
         "7|26|951|-|-|-|Transportadora|frota@transp.example|-|11222333000181|Descrição|FCA-951|-|-|-|-|Onix"},
    };
    // Counts the rows written so far. It gives the sequence to read after each case and the
    // expected total after the refused step.
    int seq = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(Atualiza(*c, 1, 9801, caso.status, 951, 0, caso.cliente, caso.produto, caso.chassi, caso.idVendedor,
                           caso.agendador, caso.data),
                  "");
        // Reading exactly the next sequence also proves that the step wrote its row directly after
        // the previous one.
        EXPECT_EQ(Linha(*c, "LEAD-ROWS", ++seq, colunas), caso.linha);
    }
    // A refused step answers its reason and writes nothing.
    EXPECT_EQ(Atualiza(*c, 1, 9801, 3, 951, 0, 9510, "Argo"), "ERRO");
    // The total is still that of the accepted steps, so the refused status 3 left no row.
    EXPECT_EQ(Contagem(*c, "select count(*) from FCA_ATUALIZACOES_LEAD where ID_LEAD_FCA = 'LEAD-ROWS'"), seq);
    // No integration, or no lead at all: nothing to do.
    Contato(*c, 1, 9802, 9510);
    // Customer 9510 already has LEAD-ROWS through contact 9801, yet this contact's update must not
    // land there; the unchanged count below checks it.
    EXPECT_EQ(Atualiza(*c, 1, 9802, 1, 951, 0, 9510, "Argo"), "");
    EXPECT_EQ(Contagem(*c, "select count(*) from FCA_ATUALIZACOES_LEAD where ID_LEAD_FCA = 'LEAD-ROWS'"), seq);
}

// Customer 9511 has two workshop contacts, one with an open lead and one with a closed lead. The
// update comes in through a third contact without a lead and must go to the open one.
TEST_F(LeadsTest, FcaContactWithoutLeadUpdatesTheOpenLeadOfTheCustomersWorkshopContact) {
    auto c = Sessao();
    Contato(*c, 1, 9811, 9511, "O");
    LeadFCA(*c, 1, 9811, "LEAD-OFICINA");
    // Status 2 as the last update leaves this lead open, so it is the one to be chosen.
    Atualizacao(*c, "LEAD-OFICINA", 1, 2, 1, 10);
    Contato(*c, 1, 9812, 9511, "O");
    LeadFCA(*c, 1, 9812, "LEAD-FECHADO");
    // Status 6 as the last update closes the lead. It belongs to the newer workshop contact, so
    // picking simply the latest contact would fail the test.
    Atualizacao(*c, "LEAD-FECHADO", 1, 6, 0, 10);
    Contato(*c, 1, 9813, 9511, "V");  // the invoiced contact, without lead
    EXPECT_EQ(Atualiza(*c, 1, 9813, 8, 951, 0, 9511, "Toro"), "");
    // Sequence 2 follows the row inserted by the test itself. The reason 11 is filled in by the
    // server, as the caller passed 0.
    EXPECT_EQ(Linha(*c, "LEAD-OFICINA", 2, "STATUS_LEAD,COD_MOTIVO_LEAD,PRODUTO_COMPRADO"), "8|11|Toro");
    // The one row is the status 6 written above; the closed lead received nothing.
    EXPECT_EQ(Contagem(*c, "select count(*) from FCA_ATUALIZACOES_LEAD where ID_LEAD_FCA = 'LEAD-FECHADO'"), 1);
}

// Sessions writing updates of one lead at the same time get consecutive
// sequence numbers; none fails on the key.
TEST_F(LeadsTest, FcaSequencesAreDrawnSafelyUnderConcurrentSessions) {
    auto preparo = Sessao();
    Contato(*preparo, 1, 9821, 9510);
    LeadFCA(*preparo, 1, 9821, "LEAD-CONCORRENTE");
    // 3 sessions with 8 updates each make 24 rows on a single lead.
    constexpr int kSessoes = 3, kPorSessao = 8;
    std::vector<std::unique_ptr<Client>> sessoes;
    // Sessions are opened here, before any thread starts, and each thread then uses its own
    // client, so no client is shared between threads.
    for (int i = 0; i < kSessoes; ++i) sessoes.push_back(Sessao());
    // Atomic because the threads increment it together; the check is made once, on the main
    // thread.
    std::atomic<int> falhas{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessoes; ++i)
        threads.emplace_back([&, i] {
            // Status 1 is repeated and no customer is passed, so the calls differ in nothing but
            // their timing. Any non-empty answer counts as a failure.
            for (int n = 0; n < kPorSessao; ++n)
                if (!Atualiza(*sessoes[i], 1, 9821, 1, 951, 0, 0, "Argo").empty()) ++falhas;
        });
    // The rows may be counted only when the last thread has finished.
    for (auto& t : threads) t.join();
    EXPECT_EQ(falhas.load(), 0);
    // Expects "24/1/24". With a unique key on lead and sequence, 24 rows between 1 and 24 leave no
    // room for gaps.
    EXPECT_EQ(Valor(*preparo,
                    "select count(*) || '/' || min(SEQUENCIA) || '/' || max(SEQUENCIA) from "
                    "FCA_ATUALIZACOES_LEAD where ID_LEAD_FCA = 'LEAD-CONCORRENTE'"),
              fmt::format("{0}/1/{0}", kSessoes * kPorSessao));
}

// Inside a caller's transaction the row stays with that transaction; another
// session that drew the same number while it was open writes the next one once
// the first commits, and a rollback takes the caller's row away.
TEST_F(LeadsTest, FcaUpdatesInsideTheCallersTransaction) {
    // Two independent connections are needed, as the test is about one waiting for the other's
    // transaction.
    auto a = Sessao();
    auto b = Sessao();
    Contato(*a, 1, 9831, 9510);
    LeadFCA(*a, 1, 9831, "LEAD-TRANSACAO");
    ASSERT_EQ(a->Call("TdmConexaoServer", "IniciaTransacao").result, true);
    // Takes sequence 1, which stays invisible to session b until the commit.
    EXPECT_EQ(Atualiza(*a, 1, 9831, 1, 951, 0, 0, "Argo"), "");
    // A text the server does not return, so a call that never answered could not be mistaken for
    // the empty success answer.
    std::string respostaB = "não respondeu";
    // Runs in a thread of its own because it may have to wait for a's transaction; called from the
    // main thread it could hold up the very commit it waits for.
    std::thread outra([&] { respostaB = Atualiza(*b, 1, 9831, 1, 951, 0, 0, "Toro"); });
    // Gives b time to draw its number while a is still open. Should b start late it would see the
    // committed row, and the expected result would be the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(a->Call("TdmConexaoServer", "ComitaTransacao").result, true);
    // Must come before respostaB is read, since the other thread writes it without a lock.
    outra.join();
    EXPECT_EQ(respostaB, "");
    // a keeps number 1 and b ends up with 2, although both could have drawn 1.
    EXPECT_EQ(Valor(*a,
                    "select list(SEQUENCIA || PRODUTO_COMPRADO, ',') from (select * from FCA_ATUALIZACOES_LEAD "
                    "where ID_LEAD_FCA = 'LEAD-TRANSACAO' order by SEQUENCIA)"),
              "1Argo,2Toro");

    ASSERT_EQ(a->Call("TdmConexaoServer", "IniciaTransacao").result, true);
    EXPECT_EQ(Atualiza(*a, 1, 9831, 1, 951, 0, 0, "Pulse"), "");
    ASSERT_EQ(a->Call("TdmConexaoServer", "RollbackTransacao").result, true);
    // The two rows of the first half remain; "Pulse" went away with the rollback.
    EXPECT_EQ(Contagem(*a, "select count(*) from FCA_ATUALIZACOES_LEAD where ID_LEAD_FCA = 'LEAD-TRANSACAO'"), 2);
}

// --- GM, Ford, Hyundai -------------------------------------------------------------

TEST_F(LeadsTest, GmUpdatesFillTheColumnsOfTheirMethod) {
    auto c = Sessao();
    // Switches the integration on in branch 1 only, so that branch 2 can show the switched-off
    // answer at the end of the test.
    Exec(*c,
         "update or insert into GMC_PARAMETRO (EMPRESA, REVENDA, UTILIZA_INTEGRACAO_CRM) values (1, 1, 'S') "
         "matching (EMPRESA, REVENDA)");
    Contato(*c, 1, 9901, 9510);
    Exec(*c, "insert into GMC_LEADS_CONTATO (EMPRESA, REVENDA, CONTATO, LEAD_ID) values (1, 1, 9901, 'GM-1 ')");
    // Reads a row as seven groups. "3N|---SS|-|-|-|---" is method 3, not yet sent, with CAR_BOUGHT
    // and USED_CAR set to 'S' and no other column filled. Each nullable column has its own
    // coalesce, as one NULL would blank the whole text.
    const std::string colunas =
        "METODO || ENVIADO || '|' || coalesce(CLOSE_OPTY, '-') || coalesce(PURCHASE_MADE, '-') || "
        "coalesce(APPOINTMENT_BOOKED, '-') || coalesce(CAR_BOUGHT, '-') || coalesce(USED_CAR, '-') || '|' || "
        "coalesce(cast(REASON_NO_PURCHASE as varchar(10)), '-') || '|' || coalesce(LEAD_CONTACTED, '-') || '|' || "
        "coalesce(cast(REASON_NO_CONTACT as varchar(10)), '-') || '|' || coalesce(OFFER_MADE, '-') || "
        "coalesce(QUOTE_PROVIDED, '-') || "
        "coalesce(TEST_DRIVE_TAKEN, '-')";
    auto linha = [&](int seq) {
        return Valor(*c, fmt::format("select {} from GMC_LEADS_ATUALIZACOES where EMPRESA = 1 and REVENDA = 1 and "
                                     "LEAD_ID = 'GM-1' and SEQUENCIA = {}",
                                     colunas, seq));
    };
    // `opcao` is the yes or no of the method, `fecha` the closing flag and `novo` tells a new
    // vehicle from a used one. What they do depends on the method.
    struct Caso {
        const char* nome;
        int metodo, motivo;
        bool opcao, fecha, novo;
        std::string linha;
    };
    // A reason counts only with a negative answer: method 3 with reason 5 stores nothing when the
    // answer is yes and 5 when it is no. Method 4 puts its reason in the no-contact column
    // instead. The closing flag reaches CLOSE_OPTY with method 11, while method 70 ignores it and
    // stores a reason unless it is -1.
    const std::vector<Caso> casos{
        {"compra de usado", 3, 5, true, false, false, "3N|---SS|-|-|-|---"},
        {"não comprou: o motivo", 3, 5, false, false, true, "3N|---N-|5|-|-|---"},
        {"não contatado: o motivo de não contato", 4, 6, false, false, true, "4N|-----|-|N|6|---"},
        {"contatado", 4, 6, true, false, true, "4N|-----|-|S|-|---"},
        {"agendamento", 2, 0, true, false, true, "2N|--S--|-|-|-|---"},
        {"fechamento", 11, 0, false, true, true, "11N|S----|-|-|-|---"},
        {"motivo 70 sem motivo: só as colunas comuns", 70, -1, true, true, true, "70N|-----|-|-|-|---"},
        {"motivo 70 com motivo", 70, 3, true, true, true, "70N|-----|3|-|-|---"},
        {"test drive", 8, 0, true, false, true, "8N|-----|-|-|-|--S"},
    };
    // The first update opens the lead first.
    auto r = c->Call(kCAC, "IntegraCRMGM", {1, 1, 9901, 1, 0, 0, true, false, "", "", true, ""});
    EXPECT_EQ(r.result, true);
    // The last argument comes back as the message, which is empty on success.
    EXPECT_EQ(r.params[11], "");
    // One call wrote two rows: this one with method 10 and CLOSE_OPTY 'N', which opens the lead,
    // and then the requested method 1.
    EXPECT_EQ(linha(1), "10N|N----|-|-|-|---");
    EXPECT_EQ(linha(2), "1N|-S---|-|-|-|---");
    // Starts at 2 because of the pair above; each following case must add a single row, since the
    // lead is already open.
    int seq = 2;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto r2 = c->Call(kCAC, "IntegraCRMGM",
                          {1, 1, 9901, caso.metodo, caso.motivo, 0, caso.opcao, caso.fecha, "", "", caso.novo, ""});
        EXPECT_EQ(r2.result, true);
        EXPECT_EQ(linha(++seq), caso.linha);
    }
    // 2 rows from the first call and 9 from the cases make 11, so no case wrote more than the row
    // that was compared.
    EXPECT_EQ(Contagem(*c, "select count(*) from GMC_LEADS_ATUALIZACOES where LEAD_ID = 'GM-1'"), seq);
    // Method 70 was written twice by the cases and method 5 not at all.
    EXPECT_EQ(c->Call(kCAC, "ExisteIntegraCRMGM", {1, 1, 9901, 70}).result, true);
    EXPECT_EQ(c->Call(kCAC, "ExisteIntegraCRMGM", {1, 1, 9901, 5}).result, false);

    // A contact without lead writes nothing and answers true.
    Contato(*c, 1, 9902, 9510);
    // True means there was no error, not that a row exists, so a caller cannot tell the two apart
    // from this answer.
    EXPECT_EQ(c->Call(kCAC, "IntegraCRMGM", {1, 1, 9902, 1, 0, 0, true, false, "", "", true, ""}).result, true);
    // The switch and the contact's lead.
    EXPECT_EQ(c->Call(kCAC, "VerificaIntegraCRMGM", {1, 1, -1}).result, true);
    // With a contact number the answer needs both the switch and a lead: 9901 has one and 9902 has
    // not. With -1, as above, the branch's switch alone decides.
    EXPECT_EQ(c->Call(kCAC, "VerificaIntegraCRMGM", {1, 1, 9901}).result, true);
    EXPECT_EQ(c->Call(kCAC, "VerificaIntegraCRMGM", {1, 1, 9902}).result, false);
    EXPECT_EQ(c->Call(kCAC, "VerificaIntegraCRMGM", {1, 2, -1}).result, false);
}

// "Untouched" means that the lead has no update beyond the opening one. Two parts leads differ in
// just that, and both calls name a new contact for the customer.
TEST_F(LeadsTest, GmPartsLeadMovesToTheNewContactOnlyWhileUntouched) {
    auto c = Sessao();
    Contato(*c, 1, 9911, 9511, "P");
    Contato(*c, 1, 9912, 9512, "P");
    Exec(*c, "insert into GMC_LEADS_CONTATO (EMPRESA, REVENDA, CONTATO, LEAD_ID) values (1, 1, 9911, 'GM-P1')");
    Exec(*c, "insert into GMC_LEADS_CONTATO (EMPRESA, REVENDA, CONTATO, LEAD_ID) values (1, 1, 9912, 'GM-P2')");
    // Method 10 is the row the server writes on its own to open a lead, so this lead still counts
    // as untouched.
    Exec(*c,
         "insert into GMC_LEADS_ATUALIZACOES (EMPRESA, REVENDA, LEAD_ID, SEQUENCIA, METODO, ENVIADO) values "
         "(1, 1, 'GM-P1', 1, '10', 'N')");
    // Method 4 is a real step taken by the dealer, so this lead must stay with contact 9912.
    Exec(*c,
         "insert into GMC_LEADS_ATUALIZACOES (EMPRESA, REVENDA, LEAD_ID, SEQUENCIA, METODO, ENVIADO) values "
         "(1, 1, 'GM-P2', 1, '4', 'N')");
    EXPECT_EQ(c->Call(kCAC, "VerificaLeadPecasGM", {1, 1, 9511, 9921}).result, true);
    EXPECT_EQ(c->Call(kCAC, "VerificaLeadPecasGM", {1, 1, 9512, 9922}).result, true);
    // The lead with the opening row follows to the new contact 9921. The call for the other lead
    // also answered true, so the contact has to be read from the table to see whether a lead
    // moved.
    EXPECT_EQ(Valor(*c, "select CONTATO from GMC_LEADS_CONTATO where LEAD_ID = 'GM-P1'"), "9921");
    EXPECT_EQ(Valor(*c, "select CONTATO from GMC_LEADS_CONTATO where LEAD_ID = 'GM-P2'"), "9912");

    Exec(*c, "update GER_MOTIVO set CODIGO_LEAD_GM = 17 where EMPRESA = 1 and REVENDA = 1 and MOTIVO = 941");
    // Translates the dealer's own reason into the automaker's code. An unknown reason gives -1,
    // the same value that IntegraCRMGM treats as no reason.
    EXPECT_EQ(c->Call(kCAC, "BuscaMotivoCRMGM", {1, 1, 941}).result, 17);
    EXPECT_EQ(c->Call(kCAC, "BuscaMotivoCRMGM", {1, 1, 999999}).result, -1);
}

// The answer tells whether a row was found to update: contact 9932 has no Ford lead and reason
// step 2 at the end does not exist, so both give false.
TEST_F(LeadsTest, FordAndHyundaiUpdatesAnswerWhetherTheyWroteTheirRow) {
    auto c = Sessao();
    Contato(*c, 1, 9931, 9510);
    Exec(*c, "insert into FOR_LEAD_CONTATO (EMPRESA, REVENDA, CONTATO, COD_STATUS) values (1, 1, 9931, 1)");
    EXPECT_EQ(c->Call(kCAC, "AtualizaStatusLeadsFord", {1, 1, 9931, 4}).result, true);
    EXPECT_EQ(Valor(*c, "select COD_STATUS from FOR_LEAD_CONTATO where CONTATO = 9931"), "4");
    EXPECT_EQ(c->Call(kCAC, "AtualizaStatusLeadsFord", {1, 1, 9932, 4}).result, false);
    // Not a Ford branch: no lead id.
    Exec(*c, "update CAC_CONTATO set ID_LEAD_FORD = 'F-77' where EMPRESA = 1 and REVENDA = 1 and CONTATO = 9931");
    // The id F-77 is stored on the contact, yet the lookup answers an empty text because the
    // branch has no Ford integration.
    EXPECT_EQ(c->Call(kCAC, "IntegraLeadsFord", {1, 1}).result, false);
    EXPECT_EQ(c->Call(kCAC, "BuscaIDLeadsFord", {1, 1, 9931}).result, "");

    // Five different codes, 11 to 15, so that the stored value shows which of the parameters was
    // used.
    Exec(*c,
         "update or insert into HYU_PARAMETRO (EMPRESA, REVENDA, STATUS_VISITA_AGENDADA, STATUS_VISITA_REAGENDADA, "
         "STATUS_CLIENTE_COMPARECEU, STATUS_CLIENTE_N_COMPARECEU, STATUS_CLIENTE_CANCELOU) values (1, 1, 11, 12, "
         "13, 14, 15) matching (EMPRESA, REVENDA)");
    Exec(*c, "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA) values (1, 1, 9931, 1)");
    struct Caso {
        const char* nome;
        int revenda;
        bool agendada, reagendada;
        int statusVisita;
        std::string codigo;
    };
    // Order of precedence: the scheduled flag beats the rescheduled flag, and both beat the visit
    // status. The first case sets all three and must give 11. Without flags, 0, 1 and 2 give 13,
    // 14 and 15, and another status is written as "0".
    const std::vector<Caso> casos{
        {"visita agendada vence o status", 1, true, true, 2, "11"},
        {"reagendada", 1, false, true, 0, "12"},
        {"compareceu", 1, false, false, 0, "13"},
        {"não compareceu", 1, false, false, 1, "14"},
        {"cancelou", 1, false, false, 2, "15"},
        {"outro status", 1, false, false, 7, "0"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(c->Call(kCAC, "AtualizaStatusProvidenciaHyundai",
                          {1, caso.revenda, 9931, 1, caso.agendada, caso.reagendada, caso.statusVisita})
                      .result,
                  true);
        // The cases reuse one row, so each one also proves that the code of the previous case was
        // replaced.
        EXPECT_EQ(Valor(*c, "select STATUS_CONTATO from CAC_PROVIDENCIA where CONTATO = 9931 and PROVIDENCIA = 1"),
                  caso.codigo);
    }
    EXPECT_EQ(c->Call(kCAC, "AtualizaStatusProvidenciaHyundai", {1, 1, 9931, 2, true, false, 0}).result, false);
}

// --- activities and temperature ----------------------------------------------------

TEST_F(LeadsTest, RealizingAnActivityMovesTheTemperatureOnceAndRecordsTheChange) {
    auto c = Sessao();
    Ficha(*c, 9501, 9501, "E");
    ASSERT_TRUE(Posta(*c, 9501, "BFT", 9501, "R", "15/03/2027 10:00", "Faturado"));
    EXPECT_EQ(Temperatura(*c, 9501), "F");
    // One post left two rows: the activity itself and "FSR" with the same observation.
    EXPECT_EQ(Atividades(*c, 9501), "BFT:R:Faturado,FSR:R:Faturado");
    ASSERT_TRUE(Posta(*c, 9501, "BFT", 9501, "R", "15/03/2027 11:00", "De novo"));
    EXPECT_EQ(Temperatura(*c, 9501), "F");
    // The fiche is already at F, so the second "BFT" is recorded without another "FSR".
    EXPECT_EQ(Atividades(*c, 9501), "BFT:R:Faturado,FSR:R:Faturado,BFT:R:De novo");
    // A realized "FSR" or an unmapped code never moves the temperature.
    ASSERT_TRUE(Posta(*c, 9501, "FSR", 9501, "R"));
    ASSERT_TRUE(Posta(*c, 9501, "XYZ", 9501, "R"));
    EXPECT_EQ(Temperatura(*c, 9501), "F");
    // One was added by the server with the change of temperature, the other posted by the test.
    EXPECT_EQ(Contagem(*c, "select count(*) from CAC_ATIVIDADE where FICHA = 9501 and COD_ATIVIDADE = 'FSR'"), 2);
    // Two "BFT", two "FSR" and one "XYZ" make 5; each is marked as not integrated and has an
    // activity date, although the test supplied none.
    EXPECT_EQ(Contagem(*c,
                       "select count(*) from CAC_ATIVIDADE where FICHA = 9501 and INTEGRADO = 'N' and "
                       "DTA_ATIVIDADE is not null"),
              5);
}

// Posting a realized activity closes a pending one of the same code instead of adding a row. With
// several pending, the most recently created is taken.
TEST_F(LeadsTest, PendingActivitiesAreRealizedNewestFirst) {
    auto c = Sessao();
    Ficha(*c, 9502, 9502, "A");
    ASSERT_TRUE(Posta(*c, 9502, "NEG", 9502, "P", "", "primeira"));
    ASSERT_TRUE(Posta(*c, 9502, "NEG", 9502, "P", "", "segunda"));
    // Two pending posts of the same code stay two rows; a "P" does not replace an earlier "P".
    EXPECT_EQ(Atividades(*c, 9502), "NEG:P:primeira,NEG:P:segunda");
    // Realized without a status: "R", no temperature step, realized date untouched.
    ASSERT_TRUE(Posta(*c, 9502, "ENT", 9502, "P", "", "entrega"));
    ASSERT_TRUE(Posta(*c, 9502, "ENT", 9502, "", "16/03/2027 09:00", "entregue"));
    EXPECT_EQ(Temperatura(*c, 9502), "A");
    // The post without a status carried 16/03/2027 09:00, but the column stays NULL; compare "NEG"
    // below, which is posted with an explicit "R" and does store its date.
    EXPECT_EQ(Valor(*c,
                    "select coalesce(cast(DTA_CONTATO_REALIZADO as varchar(30)), '-') from CAC_ATIVIDADE where "
                    "FICHA = 9502 and COD_ATIVIDADE = 'ENT'"),
              "-");
    ASSERT_TRUE(Posta(*c, 9502, "NEG", 9502, "R", "16/03/2027 10:30", "fechado"));
    // "segunda" was the newer one and became "fechado", while "primeira" is still pending. There
    // are three rows after five posts, because two of them updated existing rows.
    EXPECT_EQ(Atividades(*c, 9502), "NEG:P:primeira,NEG:R:fechado,ENT:R:entregue");
    EXPECT_EQ(Valor(*c,
                    "select cast(DTA_CONTATO_REALIZADO as varchar(30)) from CAC_ATIVIDADE where FICHA = 9502 and "
                    "COD_ATIVIDADE = 'NEG' and STATUS = 'R'"),
              "2027-03-16 10:30:00.0000");
    // "RTD" without a status is recorded as "N"; the fiche comes from the contact's activities.
    ASSERT_TRUE(Posta(*c, 9502, "RTD", 0, ""));
    // The caller passed fiche 0 and an empty status; the stored pair is "N" and 9502.
    EXPECT_EQ(Valor(*c, "select STATUS || FICHA from CAC_ATIVIDADE where COD_ATIVIDADE = 'RTD' and CONTATO = 9502"),
              "N9502");
}

TEST_F(LeadsTest, ClosingABuildersOrderSetsTheOrderSituationOnlyForTheBuildersBrand) {
    // The same steps run under both brands. The temperature must move to P in either case, while
    // the order's situation may change for ZUMA alone.
    for (const std::string marca : {"VW", "ZUMA"}) {
        SCOPED_TRACE(marca);
        auto c = Sessao(marca);
        // Each brand gets its own number because the rows of the first round are still in the
        // database during the second.
        const int n = marca == "ZUMA" ? 9504 : 9503;
        Contato(*c, 1, n, 9510);
        Ficha(*c, n, n, "A");
        // The proposal links the contact to the order; without it the activity, which knows the
        // contact and fiche, would have no way to the order.
        Exec(*c,
             fmt::format("insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, PEDIDO) values (1, 1, {0}, "
                         "{0}, {0})",
                         n));
        // Situation 1 is the value that must survive under VW and become 8 under ZUMA.
        Exec(*c, fmt::format("insert into VEI_PEDIDO (EMPRESA, PEDIDO, SITUACAO) values (1, {}, 1)", n));
        ASSERT_TRUE(Posta(*c, n, "CBF", n, "R"));
        EXPECT_EQ(Temperatura(*c, n), "P");
        EXPECT_EQ(Valor(*c, fmt::format("select SITUACAO from VEI_PEDIDO where PEDIDO = {}", n)),
                  marca == "ZUMA" ? "8" : "1");
    }
}

TEST_F(LeadsTest, AFailedActivityIsReportedWithItsMessageAndFailsTheInvoicePendencies) {
    auto c = Sessao("ZUMA");
    Contato(*c, 1, 9505, 9510);
    Ficha(*c, 9505, 9505, "E");
    std::vector<std::string> mensagens;
    // Collects what the server reports while the call is running and answers true to each message.
    // A non-text message is kept as its JSON text.
    auto cb = [&](const std::string&, const Json& v) {
        mensagens.push_back(v.is_string() ? v.get<std::string>() : v.dump());
        return Json(true);
    };
    // An observation longer than the column: the insert fails.
    const std::string nota(600, '9');
    // The observation is passed as the invoice number, which becomes part of the activity's text
    // and makes it too long. Brand ZUMA is required, as other brands record nothing and would
    // succeed.
    auto r = c->Call(kCAC, "IncluiPendenciasFicha", {1, 1, 9505, kCallback, "N", "", nota}, cb);
    EXPECT_EQ(r.result, false);
    // Fatal on purpose: the next line reads the first message and needs it to exist. It also shows
    // that one failure is reported once.
    ASSERT_EQ(mensagens.size(), 1u);
    // Checks the beginning alone, since the rest of the text comes from the database error. The
    // part before "#$#" gives the kind of message.
    EXPECT_EQ(mensagens[0].rfind("mtError#$#Erro ao gravar a atividade do CRM: ", 0), 0u) << mensagens[0];
    // The move to F must not remain when the activity that causes it could not be written.
    EXPECT_EQ(Temperatura(*c, 9505), "E");
    // A bad date is a failure too, reported the same way.
    mensagens.clear();
    // Called directly because Posta neither passes a callback function nor fills the eighth
    // argument, the date under test. February has no 31st day.
    auto r2 =
        c->Call(kCAC, "PostCacAtividade",
                {1, 1, 9505, "NEG", kCallback, 9505, "R", "31/02/2027", "", "", false, "", 0, "", "", "", ""}, cb);
    EXPECT_EQ(r2.result, false);
    EXPECT_EQ(mensagens.size(), 1u);
}

TEST_F(LeadsTest, InvoicePendenciesRecordTheInvoicingAndQueueTheTradeInEvent) {
    // Another brand: nothing.
    auto vw = Sessao("VW");
    // This contact and fiche are used again under ZUMA below; the VW call must leave them
    // unchanged for that part to start at E.
    Contato(*vw, 1, 9511, 9510);
    Ficha(*vw, 9511, 9511, "E");
    // The answer is true although nothing is recorded: for another brand there is no work to do,
    // which is not a failure.
    EXPECT_EQ(vw->Call(kCAC, "IncluiPendenciasFicha", {1, 1, 9511, kCallback, "N", "", "123"}).result, true);
    EXPECT_EQ(Atividades(*vw, 9511), "");

    auto c = Sessao("ZUMA");
    // A new vehicle: the invoicing activity only.
    EXPECT_EQ(c->Call(kCAC, "IncluiPendenciasFicha", {1, 1, 9511, kCallback, "N", "9BWNOVO", "123"}).result, true);
    // The invoice number 123 ends up in the observation, and the "FSR" row carries the same text
    // because the temperature moved from E to F.
    EXPECT_EQ(Atividades(*c, 9511),
              "BFT:R:FATURAMENTO DO VEICULO NOTA FISCAL: 123,FSR:R:FATURAMENTO DO VEICULO NOTA FISCAL: 123");
    EXPECT_EQ(Temperatura(*c, 9511), "F");
    // Taken as a baseline, so the later checks hold whatever the table already contains.
    const int antes = Contagem(*c, "select count(*) from ZUM_LISTA_EVENTOS");

    // A used vehicle with an open evaluation and its proposal, customer without fiche: the event only.
    Exec(*c, "insert into VEI_AVALIACAO (EMPRESA, AVALIACAO, CHASSI, SITUACAO) values (1, 9512, '9BW''USADO', 'A')");
    Exec(*c, "insert into VEI_AVALIACAO_FICHA (EMPRESA, REVENDA, AVALIACAO, TIPO) values (1, 1, 9512, 'A')");
    Exec(*c, "insert into VEI_AVALIACAO_PROPOSTA (EMPRESA, REVENDA, AVALIACAO, PROPOSTA) values (1, 1, 9512, 9512)");
    Exec(*c, "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO) values (1, 1, 9512, 9512)");
    EXPECT_EQ(c->Call(kCAC, "IncluiPendenciasFicha", {1, 1, 9512, kCallback, "U", "9BW'USADO", "124"}).result, true);
    EXPECT_EQ(Contagem(*c, "select count(*) from ZUM_LISTA_EVENTOS"), antes + 1);
    // Checks the event's fields and its number. The inner select takes the highest ID below this
    // one; if adding 1 gives this ID the text ends in "seq", otherwise in "gap".
    EXPECT_EQ(Valor(*c,
                    "select EMPRESA || '/' || REVENDA || '/' || CONTATO || '/' || EVENTO || '/' || STATUS || '/' "
                    "|| iif(ID = (select coalesce(max(Z.ID), 0) from ZUM_LISTA_EVENTOS Z where Z.ID < E.ID) + 1, "
                    "'seq', 'gap') from ZUM_LISTA_EVENTOS E where CONTATO = 9512"),
              "1/1/9512/FAU/P/seq");
    // Contact 9512 has no fiche, so the invoicing activity is left out while the event is still
    // queued.
    EXPECT_EQ(Contagem(*c, "select count(*) from CAC_ATIVIDADE where CONTATO = 9512"), 0);
    // Without an open evaluation nothing is queued.
    EXPECT_EQ(c->Call(kCAC, "IncluiPendenciasFicha", {1, 1, 9513, kCallback, "U", "9BWSEMAVAL", "125"}).result, true);
    // Still one event more than at the start: chassis 9BWSEMAVAL has no evaluation, and the call
    // counts as a success all the same.
    EXPECT_EQ(Contagem(*c, "select count(*) from ZUM_LISTA_EVENTOS"), antes + 1);
}

// --- revision selection ------------------------------------------------------------

// March 2027 for the demo vehicles, by hand:
//  0001 sold 01/03/2026, 1,000 km a month, no order: n 12, E 12,000; the
//       10,000 km item misses (11,000 < 12,000), the 12,500 km one matches.
//  0002 the same with only the 10,000 km item: no match.
//  0003 sold 01/12/2026, last order 9,000 km on 01/03/2027 (90 days): k 3,000,
//       n 3, E 9,000; 10,000 km matches (7,000 < 9,000 and 13,000 >= 9,000).
//  0004 sold and serviced on 01/02/2027 with 1,500 km: one month, k 1,500,
//       n 1, E 1,500; the 1,000 km item matches.
//  0005 no order and no average: the 12-month item matches by months alone.
//  0006 500 km a month: the 12-month item matches only by months.
TEST_F(LeadsTest, DemoVehiclesDueInMarchByKilometresOrMonths) {
    auto c = Sessao();
    // Sixteen characters; the digit added in each list completes the 17-character chassis and is
    // the one that chooses the cycle in Filtro.
    const std::string v = "9BWREVDEMO000000";
    struct Caso {
        int por;
        std::vector<std::string> chassis;
    };
    // The list for 2 is the union of the other two. Vehicle 5 is in all of them, because without
    // an average or an order the months decide even in kilometre mode. Vehicle 2 is in none.
    const std::vector<Caso> casos{
        {0, {v + "1", v + "3", v + "4", v + "5"}},
        {1, {v + "5", v + "6"}},
        {2, {v + "1", v + "3", v + "4", v + "5", v + "6"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.por);
        const Selecao s = Seleciona(*c, Filtro(), caso.por);
        EXPECT_TRUE(s.resposta);
        // The call sent "x", so an empty text means that the server cleared the message.
        EXPECT_EQ(s.retorno, "");
        EXPECT_EQ(s.chassis, caso.chassis);
    }
    // The packet's fields, in order, and one row's values.
    const Selecao s = Seleciona(*c, Filtro(" and S.CHASSI = '" + v + "1'"), 0);
    // Narrowed to one chassis so that the row checks below do not depend on the order of the
    // packet.
    std::vector<std::string> nomes;
    for (const Json& f : s.pacote["fields"]) nomes.push_back(f["name"]);
    // The order is part of the contract: clients and Seleciona read the columns by position,
    // chassis being number 1.
    EXPECT_EQ(nomes, (std::vector<std::string>{"CLIENTE", "CHASSI", "NOME", "MODELO_SERVICO", "PLACA", "DTA_AQUISICAO",
                                               "DTA_PRIMEIRA_VENDA", "KM_MEDIA", "SERVICO", "KILOMETRAGEM", "EMPRESA",
                                               "REVENDA", "TIPO_REVISAO_SERVICO", "MAODEOBRA"}));
    // Fatal, because the following lines index into the first row.
    ASSERT_EQ(s.pacote["rows"].size(), 1u);
    const Json& linha = s.pacote["rows"][0];
    EXPECT_EQ(linha[0], 9410);
    EXPECT_EQ(linha[2], "Roberto Revisão");
    EXPECT_EQ(linha[4], "REV0001");
    // Compares the date part alone, the first 10 characters, and leaves out any time that follows.
    EXPECT_EQ(std::string(linha[6]).substr(0, 10), "2026-03-01");
    EXPECT_EQ(linha[7], 1000);
    EXPECT_EQ(linha[13], "REV10");
    // The month from pValorFiltro1 wins over the combo: February gives n 11
    // for 0005 and 0006, which no item has.
    EXPECT_TRUE(
        Seleciona(*c, Filtro(" and S.CHASSI in ('" + v + "5', '" + v + "6')"), 1, false, false, "1").chassis.empty());
}

TEST_F(LeadsTest, EmptyStatementAndDuplicatesAndBadMonth) {
    auto c = Sessao();
    // The added condition is false for each row, so the statement is valid but returns nothing.
    // The answer is then false with a message for the user, not an error.
    const Selecao vazio = Seleciona(*c, Filtro(" and 1 = 0"), 2);
    EXPECT_FALSE(vazio.resposta);
    EXPECT_EQ(vazio.retorno, "Nenhum veículo encontrado para revisão");
    // The union returns the same vehicle twice, as a client's statement with joins may do; it must
    // be listed once.
    const Selecao duplo = Seleciona(
        *c,
        Filtro(" and S.CHASSI = '9BWREVDEMO0000001'") + " union all " + Filtro(" and S.CHASSI = '9BWREVDEMO0000001'"),
        0);
    EXPECT_EQ(duplo.chassis, std::vector<std::string>{"9BWREVDEMO0000001"});
    // Months count from 0 to 11, so "12" is outside the range. The server refuses it with an error
    // that the client raises as an exception.
    EXPECT_THROW(
        c->Call(kCAC, "SelecaoCliServ", {Filtro(), "12", "2027", 2, 0, false, false, "", {{"$packet", nullptr}}}),
        dms::client::ServerError);
}

// Works on vehicles 0001 and 0005 and adds, step by step, the reasons for leaving one out: a
// service done in another company, then a realized revision of the same type. It also checks the
// file that lists services the server could not verify.
TEST_F(LeadsTest, ServicesAlreadyDoneAndUnregisteredRevisionServices) {
    auto c = Sessao();
    // Session number and test seed go into the name to keep runs apart. The closing slash matters,
    // as the file name is appended to this text directly.
    const std::string pasta =
        (std::filesystem::temp_directory_path() / ("dms_revisoes_" + std::to_string(c->SessionId()) + "_" +
                                                   std::to_string(::testing::UnitTest::GetInstance()->random_seed())))
            .string() +
        "/";
    std::filesystem::create_directories(pasta);
    // Tells the server where to write the log; the test then reads the file from the same folder.
    c->Call("TAplicacaoServer", "SetDirArquivos", {pasta});
    // The revision of service model 301 (the GOL) is service 9401 in company 1 and 9402 in company 2.
    Exec(*c, "insert into OFI_SERVICO (EMPRESA, SERVICO, MAODEOBRA, MODELO_SERVICO) values (1, 9401, 'REV10', 301)");
    // The same labour code and model have another service number in each company. A search across
    // companies has to go by these and cannot reuse the number 9401.
    Exec(*c, "insert into OFI_SERVICO (EMPRESA, SERVICO, MAODEOBRA, MODELO_SERVICO) values (2, 9402, 'REV10', 301)");
    // 0001 had the revision service in company 2.
    Exec(*c,
         "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, CHASSI) values (2, 1, 9421, 'O', "
         "'9BWREVDEMO0000001')");
    // Date and kilometres are NULL on purpose. Filtro takes the max of both over the vehicle's
    // orders and max skips NULL, so 0001 still counts as a vehicle without orders and stays due in
    // March.
    Exec(*c,
         "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, DTA_EMISSAO, KILOMETRAGEM) values (2, "
         "1, 9421, 9421, NULL, NULL)");
    Exec(*c, "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, SERVICO) values (2, 1, 9421, 9402)");
    const std::string servicos = " and S.CHASSI in ('9BWREVDEMO0000001', '9BWREVDEMO0000005')";
    // Wraps the basic statement to supply what the check needs: service model 301 with service
    // 9401 for the GOL, and 302 with no service for other models, which stands for a revision that
    // is not registered.
    const std::string filtro =
        "select F.EMPRESA, F.REVENDA, F.CLIENTE, F.NOME, F.CHASSI, F.PLACA, F.MODELO, "
        "iif(F.MODELO = 'GOL', 301, 302) as MODELO_SERVICO, F.ANO_MODELO, F.MAODEOBRA, iif(F.MODELO = 'GOL', 9401, "
        "null) as "
        "SERVICO, F.DES_REVISAO_SERVICO, F.TIPO_REVISAO_SERVICO, F.ID_CICLO_TAB_PERIODICO, "
        "F.DTA_AQUISICAO, F.DTA_PRIMEIRA_VENDA, F.KM_MEDIA, F.KILOMETRAGEM, F.DTA_EMISSAO, "
        "F.KILOMETRAGEM_OS from (" +
        Filtro(servicos) + ") F";
    // Without looking at the other companies both are due.
    Selecao s = Seleciona(*c, filtro, 2, true, false);
    // 0001 is still listed because its service was done in company 2, which this call does not
    // search.
    EXPECT_EQ(s.chassis, (std::vector<std::string>{"9BWREVDEMO0000001", "9BWREVDEMO0000005"}));
    // 0005 (model UP) has no registered service: listed once in the file.
    EXPECT_EQ(s.retorno,
              "O processamento não conseguiu verificar se alguns serviços foram realizados porque o serviço ref. a "
              "revisão não esta cadastrado. Verique o arquivo: Log_RevisoesRejeitadas.txt");
    // Binary mode keeps the line ends as they are in the file, so the "\r\n" can be compared on
    // every platform.
    std::ifstream in(pasta + "Log_RevisoesRejeitadas.txt", std::ios::binary);
    std::stringstream conteudo;
    conteudo << in.rdbuf();
    // Widths are counted in characters and not in UTF-8 bytes: "DESCRIÇÃO" has 9 and with 32
    // spaces fills the first 41 positions.
    const std::string cabecalho = "DESCRIÇÃO" + std::string(32, ' ') + "MÃO-DE-OBRA" + std::string(5, ' ') +
                                  "MENSAGEM" + std::string(32, ' ') + "\r\n";
    // "Revisão" has 7 characters, so 34 spaces bring it to the same 41. The message has 32 and is
    // filled up to 40, like the heading "MENSAGEM" with its 8 and 32.
    const std::string linha = "Revisão" + std::string(34, ' ') + "REV10" + std::string(20, ' ') +
                              "NÃO CADASTRADA PARA O MODELO: UP" + std::string(8, ' ') + "\r\n";
    // Comparing the whole file also proves that the vehicle's model is listed a single time.
    EXPECT_EQ(conteudo.str(), cabecalho + linha);
    // Looking in every company, the service done in company 2 leaves 0001 out.
    s = Seleciona(*c, filtro, 2, true, true);
    // 0005 stays in: a service that cannot be verified is reported, not taken as done.
    EXPECT_EQ(s.chassis, std::vector<std::string>{"9BWREVDEMO0000005"});
    // A realized revision of the item's type also leaves it out.
    Exec(*c, "insert into OFI_FICHA_PERIODICOS (CHASSI, TIPO_REVISAO, STATUS) values ('9BWREVDEMO0000005', 1, 'R')");
    // A second wrapper sets the revision type to 1, the type of the realized revision just
    // inserted for 0005. With the NULL type of the inner statement there would be nothing to
    // compare it with.
    const std::string comTipo =
        "select G.EMPRESA, G.REVENDA, G.CLIENTE, G.NOME, G.CHASSI, G.PLACA, G.MODELO, "
        "G.MODELO_SERVICO, G.ANO_MODELO, G.MAODEOBRA, G.SERVICO, G.DES_REVISAO_SERVICO, 1 as "
        "TIPO_REVISAO_SERVICO, G.ID_CICLO_TAB_PERIODICO, G.DTA_AQUISICAO, "
        "G.DTA_PRIMEIRA_VENDA, G.KM_MEDIA, G.KILOMETRAGEM, G.DTA_EMISSAO, G.KILOMETRAGEM_OS "
        "from (" +
        filtro + ") G";
    s = Seleciona(*c, comTipo, 2, true, false);
    // 0005 drops out through its realized revision. 0001 is back because the search is again
    // limited to its own company.
    EXPECT_EQ(s.chassis, std::vector<std::string>{"9BWREVDEMO0000001"});
    // Without the check the realized revision does not matter.
    s = Seleciona(*c, comTipo, 2, false, false);
    EXPECT_EQ(s.chassis, (std::vector<std::string>{"9BWREVDEMO0000001", "9BWREVDEMO0000005"}));
    // No check was asked for, so no service needed verifying and the message about unregistered
    // ones does not appear.
    EXPECT_EQ(s.retorno, "");
    // With an error code, remove_all reports a problem through it and does not throw, so a file
    // still in use cannot fail a test that has already passed.
    std::error_code ec;
    std::filesystem::remove_all(pasta, ec);
}

}  // namespace
