// The workshop module over the demo workshop: its providers find the demo
// reception, requests, order lines, mechanics, schedules and clock entries;
// the client's lookups answer from the demo order 6101 (external and warranty
// work, four requests, the oil change's part line of 3 x 10.004 less 2) and
// the suite's own orders and contracts; the time-clock change log writes its
// records, and inside a transaction that is rolled back leaves none.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using dms::client::DataPacket;
using Json = nlohmann::json;

// Drives the workshop module over a test database that holds the demo workshop and the rows of
// kFixture. Requests travel as a real client sends them: by module and method name through
// Client::Call, or by provider name through GetRecords, and the tests compare the answer, the
// returned parameters or the rows read back by SQL. Where the module takes something from its own
// state, such as the brand, the processing date or the key of a deleted clock entry, the test sets
// it first on the server object, reached by Modulo and InSession. The client calls that follow in
// the same session then work with that state.
constexpr const char* kOficina = "TdmOficinaServer";
// Gives the tests plain SQL and the transaction calls in the client's own session, so they can
// read what the workshop module has written there before it is committed.
constexpr const char* kConexao = "TdmConexaoServer";
constexpr const char* kGeral = "TdmGeralServer";

// An order with internal, revision, warranty and Scania contract work and no
// external work, with requests of each letter; an order with no work of any
// type; and a second service line of order 6101 that belongs to another
// customer's contact (the first line's customer is the answer).
const std::vector<std::string> kFixture{
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_EXTERNO, "
    "SERVICO_INTERNO, SERVICO_GARANTIA, SERVICO_REVISAO, SERVICO_PMS_SCANIA, SITUACAO_FRANQUIA) values "
    "(1, 1, 6190, 6190, '1', 0, 1, 9, 8, 1, 1)",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_EXTERNO, "
    "SERVICO_INTERNO, SERVICO_GARANTIA, SERVICO_REVISAO, SERVICO_PMS_SCANIA) values (1, 1, 6191, 6191, '0', 0, "
    "0, 0, 0, 0)",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
    "TIPO_SERVICO_OS, DEPARTAMENTO, SITUACAO_NF) values (1, 1, 6190, 1, 1, 6, 'I', 30, 'P')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
    "TIPO_SERVICO_OS, DEPARTAMENTO, SITUACAO_NF) values (1, 1, 6190, 2, 2, 9, 'G', 30, 'E')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
    "TIPO_SERVICO_OS, DEPARTAMENTO, SITUACAO_NF) values (1, 1, 6190, 3, 3, 7, 'C', null, 'Q')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
    "TIPO_SERVICO_OS) values (1, 1, 6190, 4, 4, 6, 'E')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
    "TIPO_SERVICO_OS) values (1, 1, 6190, 5, 5, 8, 'I')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
    "TIPO_SERVICO_OS) values (1, 1, 6191, 1, 1, 7, 'E')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
    "TIPO_SERVICO_OS) values (1, 1, 6191, 2, 2, 2, 'G')",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE) values (1, 1, 6192, 'A', 98765432000198)",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, SERVICO, TIPO_SERVICO, "
    "QUANTIDADE, VAL_SERVICO, SITUACAO) values (1, 1, 6101, 3, 6192, 100, 1, 1, 10, 'O')",
};

// Shared helpers for the tests below. They are static and take the Client as an argument, so the
// fixture keeps no session between tests and one test's brand or processing date does not carry
// over into the next.
class OficinaConsultasTest : public dms::testing::ModuleSuite {
public:
    // GoogleTest runs this once before the suite's first test, not before each one, so the fixture
    // rows go in a single time and are shared. New rows must therefore keep to numbers the other
    // tests do not count.
    static void SetUpTestSuite() {
        // The base must be named here: an unqualified SetUpTestSuite would find this function
        // itself, which takes no argument.
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    // A session of company 1, branch 1 with the workshop module and the
    // general and general-functions modules it calls.
    static std::unique_ptr<Client> Oficina() {
        auto c = Session({{kGeral, Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})}, {kOficina}});
        // Calls such as TemContratoManutencao name neither company nor branch, so their answers
        // rest on the two values set here. Tests that open a plain Session() instead pass both in
        // their parameters or in their SQL.
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }
    // Reaches the live server object behind a client's session, which works because client and
    // server share the test process. An unknown session gives null, and so does a module that is
    // not a TdmOficinaServer, since dynamic_cast yields null for a failed match. Callers assert on
    // the result before using it, and the pointer is not theirs to delete.
    static TdmOficinaServer* Modulo(int id) {
        dms::transport::Session* s = dms::SessionById(id);
        return s ? dynamic_cast<TdmOficinaServer*>(s->FindModule(kOficina)) : nullptr;
    }
    // The statement must yield a number: a JSON null makes get<int> throw, so an aggregate over no
    // rows, such as min(), ends the test with an error instead of counting as 0.
    static int Int(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    static std::string Txt(Client& c, const std::string& sql) { return SqlText(c, sql).get<std::string>(); }
    // The NRO_SOLICITACAO of every row of a statement the client opens.
    static std::vector<std::int64_t> Solicitacoes(Client& c, const std::string& sql) {
        const DataPacket p = c.GetRecords(kOficina, "dspAuxSolicitacoes", Json::object(), sql);
        // The field count serves as "not found", as no column can have that index.
        std::size_t coluna = p.fields.size();
        for (std::size_t i = 0; i < p.fields.size(); ++i)
            if (p.fields[i].name == "NRO_SOLICITACAO") coluna = i;
        // An EXPECT is needed because the ASSERT macros return without a value, which a function
        // returning a vector cannot do. If the column is missing, the test is marked failed here
        // and row.at below throws on the first row instead of reading out of bounds.
        EXPECT_LT(coluna, p.fields.size());
        std::vector<std::int64_t> numeros;
        // Rows keep the order in which the provider sent them, so the comparisons in the tests
        // check the sorting as well as the set of requests. A null or non-integer cell makes
        // std::get throw.
        for (const auto& row : p.rows) numeros.push_back(std::get<std::int64_t>(row.at(coluna)));
        return numeros;
    }
    // Runs fn with the session's brand switched for the call.
    static void ComMarca(Client& c, const std::string& marca, const std::function<void()>& fn) {
        // The brand lives in the session, so the old one is read before the switch and put back
        // after fn. Otherwise later calls of the same client would still run under the new brand.
        // If the module is not found, the assertion leaves this helper and fn does not run.
        TdmOficinaServer* m = Modulo(c.SessionId());
        ASSERT_NE(m, nullptr);
        std::string antes;
        InSession(c.SessionId(), [&] {
            antes = m->Aplicacao->Marca();
            m->Aplicacao->SetMarca(marca);
        });
        // Runs outside the two InSession blocks because fn makes client calls of its own. An
        // ASSERT that fails inside fn returns from that lambda alone, so the brand is still
        // restored afterwards.
        fn();
        InSession(c.SessionId(), [&] { m->Aplicacao->SetMarca(antes); });
    }
};

TEST_F(OficinaConsultasTest, TheProvidersFindTheDemoWorkshop) {
    struct Caso {
        const char* provider;
        Json params;
        std::size_t linhas;
    };
    const Json b1{{"Empresa", 1}, {"Revenda", 1}};
    // Copies b1 on every call, because update() changes the object in place and the filters of one
    // case would otherwise leak into the next.
    auto com = [&](Json mais) {
        Json p = b1;
        p.update(mais);
        return p;
    };
    // The counts hold with the fixture loaded: its requests belong to contacts 6190 and 6191, and
    // the line it adds to order 6101 is service 100, so the search for service 101 still finds one
    // row. Contact 6101 has four requests, of which the Situacao filter leaves two.
    const std::vector<Caso> casos{
        {"dspAtendimento", com({{"Contato", 6101}}), 1},
        {"dspSolicitacao", com({{"Contato", 6101}}), 4},
        {"dspSolPorSit", com({{"Contato", 6101}, {"Situacao", 6}}), 2},
        {"dspAltSolicitacao", com({{"Contato", 6101}, {"Nro_Solicitacao", 3}}), 1},
        {"dspAltServicoPorOS", com({{"Nro_OS", 6101}, {"Servico", 101}}), 1},
        {"dspAltPecaPorOS", com({{"Nro_OS", 6101}, {"Item_Estoque", 3}}), 1},
        {"dspProgramacaoPorOS", com({{"Nro_OS", 6101}, {"Nro_Lancamento", 2}}), 1},
        {"dspProgramacaoPorContato", com({{"Contato", 6101}, {"Nro_Solicitacao", 2}, {"Nro_Lancamento", 1}}), 1},
        {"dspCDT", com({{"Mecanico", 11}, {"Dta_Inicio", "2026-12-14 13:00:00"}, {"Sequencia", 1}}), 1},
        {"dspMecanico", b1, 2},
        {"dspAltMecanico", com({{"Mecanico", 11}}), 1},
        {"dspEspecialidadeMec", com({{"Mecanico", 11}, {"Especialidade", 1}}), 1},
        {"dspHorarioMecanico", b1, 2},
        {"dspParametroCDT", b1, 1},
        {"dspCategoriaOS", b1, 3},
        {"dspSecao", b1, 2},
    };
    auto c = Session();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.provider);
        EXPECT_EQ(c->GetRecords(kOficina, caso.provider, caso.params).rows.size(), caso.linhas);
    }
}

TEST_F(OficinaConsultasTest, TheDemoOrderKeepsFourDecimalUnitValuesAndItsCancelledVisit) {
    // The discount check depends on the unit value keeping its third decimal: stored as 10.00, the
    // line would come to 30.00 less 2, which is 28.00 and not 28.01.
    auto c = Session();
    // 3 x 10.004 = 30.012, rounded to 30.01, less the discount of 2.
    EXPECT_NEAR(c->Call(kConexao, "ExecutaSQLFloat",
                        {"select round(QUANTIDADE * VAL_UNITARIO, 2) - (coalesce(VAL_DESCONTO, 0) - "
                         "coalesce(VAL_DESCONTO_FRANQUIA, 0)) from OFI_PECA_OS where EMPRESA = 1 and REVENDA = 1 "
                         "and NRO_OS = 6101 and NRO_LANCAMENTO = 2"})
                    .result.get<double>(),
                28.01, 1e-9);
    // The car's highest odometer is the cancelled visit's; without it, the
    // open order's.
    const std::string km =
        "select max(O.KILOMETRAGEM) from OFI_ATENDIMENTO A join OFI_ORDEM_SERVICO O on "
        "O.EMPRESA = A.EMPRESA and O.REVENDA = A.REVENDA and O.CONTATO = A.CONTATO where "
        "A.CHASSI = '9BWZZZ377VT004251'";
    EXPECT_EQ(Int(*c, km), 95000);
    // The condition can be appended because km ends inside its where clause. Leaving out state 7
    // brings the maximum down from 95000 to 20500, so a query that forgets this state would
    // measure new readings against a visit that was cancelled.
    EXPECT_EQ(Int(*c, km + " and O.SITUACAO_OS <> 7"), 20500);
}

TEST_F(OficinaConsultasTest, TheTypeLettersOfAnOrder) {
    auto c = Oficina();
    struct Caso {
        int os;
        int revenda;
        int empresa;
        const char* vw;
        const char* scania;
    };
    // Passing -1 for branch and company gives order 6101 the same letters as naming 1 and 1, the
    // session's own. Order 6190 carries 1, 9, 8 and 1 in its internal, warranty, revision and
    // Scania columns, so a letter appears for those differing non-zero states, while the external
    // column at 0 gives no E.
    const std::vector<Caso> casos{
        {6101, -1, -1, "'E','G'", "'E','G'"},
        {6101, 1, 1, "'E','G'", "'E','G'"},
        // Internal, revision and warranty in that order; the contract work
        // only with Scania; the deductible is no letter of its own.
        {6190, 1, 1, "'I','R','G'", "'I','R','G','C'"},
        {6191, 1, 1, "", ""},
        {6101, 2, 1, "", ""},
        {999999, -1, -1, "", ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.os);
        EXPECT_EQ(Answer(*c, kOficina, "TipoServicoPorOS", {caso.os, caso.revenda, caso.empresa}), caso.vw);
    }
    // The same session and the same orders are asked again, so the brand is the sole difference.
    // Order 6190 gains its C, and the other answers must stay as they were.
    ComMarca(*c, "SCA", [&] {
        for (const Caso& caso : casos) {
            SCOPED_TRACE(caso.os);
            EXPECT_EQ(Answer(*c, kOficina, "TipoServicoPorOS", {caso.os, caso.revenda, caso.empresa}), caso.scania);
        }
    });
}

TEST_F(OficinaConsultasTest, TheRequestsOfAnOrderAsTheClientOpensThem) {
    auto c = Oficina();
    // Returns the text of a statement, not rows. The client is expected to open that text through
    // dspAuxSolicitacoes, which Solicitacoes does. Company and branch 0 find the orders of branch
    // 1 here, while branch 2 has no order 6101.
    auto monta = [&](int os, bool orcamento, int empresa, int revenda, bool edicao) {
        return Answer(*c, kOficina, "MontaSQLSolicitacoes", {os, orcamento, empresa, revenda, edicao})
            .get<std::string>();
    };
    // The order's letters E and G: the oil change and the brake job, not the
    // budget's request nor the cancelled wash.
    EXPECT_EQ(Solicitacoes(*c, monta(6101, false, 0, 0, false)), (std::vector<std::int64_t>{1, 2}));
    // The budget stage whatever the letters.
    EXPECT_EQ(Solicitacoes(*c, monta(6101, true, 1, 1, false)), (std::vector<std::int64_t>{3}));
    // Request 2 of this order is in state 2 with letter G. It is found although the order has no
    // warranty work, which shows that the budget stage ignores the letters.
    EXPECT_EQ(Solicitacoes(*c, monta(6191, true, 0, 0, false)), (std::vector<std::int64_t>{2}));
    // No letters: every request in the order's states.
    EXPECT_EQ(Solicitacoes(*c, monta(6191, false, 0, 0, false)), (std::vector<std::int64_t>{1}));
    // I, R, G: the external request and the cancelled one stay out; with
    // Scania the contract request comes in.
    EXPECT_EQ(Solicitacoes(*c, monta(6190, false, 0, 0, false)), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(monta(999999, false, 0, 0, false), "");
    EXPECT_EQ(monta(6101, false, 1, 2, false), "");

    ComMarca(*c, "SCA", [&] {
        const std::string sql = monta(6190, false, 0, 0, false);
        EXPECT_EQ(Solicitacoes(*c, sql), (std::vector<std::int64_t>{1, 2, 3}));
        const DataPacket p = c->GetRecords(kOficina, "dspAuxSolicitacoes", Json::object(), sql);
        std::vector<std::string> nomes;
        std::vector<std::string> situacoes;
        // Index 0 stands for "not found", so the assertions below also require that neither column
        // comes first in the packet.
        std::size_t colNome = 0, colSit = 0;
        for (std::size_t i = 0; i < p.fields.size(); ++i) {
            if (p.fields[i].name == "NOME_DEPARTAMENTO") colNome = i;
            if (p.fields[i].name == "SITUACAO_NF_DESC") colSit = i;
        }
        ASSERT_GT(colNome, 0u);
        ASSERT_GT(colSit, 0u);
        for (const auto& row : p.rows) {
            // Request 3 has no department, so its cell holds no text and get_if returns null. The
            // marker keeps its place in the list and proves that a request without a department is
            // not dropped from the result.
            const auto* nome = std::get_if<std::string_view>(&row[colNome]);
            nomes.emplace_back(nome ? std::string(*nome) : "(null)");
            situacoes.emplace_back(std::get<std::string_view>(row[colSit]));
        }
        EXPECT_EQ(nomes, (std::vector<std::string>{"OFICINA", "OFICINA", "(null)"}));
        // The fixture's letters P, E and Q for requests 1 to 3, in that order, turned into their
        // descriptions.
        EXPECT_EQ(situacoes, (std::vector<std::string>{"Pend. Frente Caixa", "Encerrada/Faturada", "Aberto"}));
        // The edition screen reads the requests alone.
        const DataPacket edicao =
            c->GetRecords(kOficina, "dspAuxSolicitacoes", Json::object(), monta(6190, false, 0, 0, true));
        // With the last argument true the statement must come without the description column that
        // the same order showed above.
        for (const auto& f : edicao.fields) EXPECT_NE(f.name, "SITUACAO_NF_DESC");
    });
}

TEST_F(OficinaConsultasTest, SmallLookupsOverTheDemoWorkshop) {
    auto c = Oficina();
    // Valuation of a service type; none leaves the argument as it came.
    struct Valorizacao {
        Json tipo;
        bool achou;
        const char* valor;
    };
    for (const Valorizacao& v : std::vector<Valorizacao>{
             {"2", true, "G"}, {"4", true, "P"}, {"90", false, "x"}, {"77", false, "x"}, {"", false, "x"}}) {
        SCOPED_TRACE(v.tipo.dump());
        // The fourth argument is an output: the server may overwrite it, and Call hands the
        // parameters back in r.params. The "x" sent in makes an untouched argument recognisable,
        // so "90" and "77" must return false and leave it there.
        const auto r = c->Call(kOficina, "ObterCalcularValorizacaoPorTipoServico", {"1", "1", v.tipo, "x"});
        EXPECT_EQ(r.result, v.achou);
        EXPECT_EQ(r.params[3], v.valor);
    }
    EXPECT_EQ(Answer(*c, kOficina, "BuscaNomeDepartamento", {1, 1, 30}), "OFICINA");
    EXPECT_EQ(Answer(*c, kOficina, "BuscaNomeDepartamento", {1, 1, 999}), "");
    EXPECT_EQ(Answer(*c, kOficina, "BuscaTipoDepartamento", {1, 1, 30}), "O");
    EXPECT_EQ(Answer(*c, kOficina, "BuscaTipoDepartamento", {1, 2, 30}), "");
    EXPECT_EQ(Answer(*c, kOficina, "DescricaoResumida", {"FREIO-DIANT"}), "Pastilhas dianteiras");
    EXPECT_EQ(Answer(*c, kOficina, "DescricaoResumida", {"NADA"}), "");
    // Categories 3 and 7 are of revenue, 5 of expense.
    EXPECT_EQ(Answer(*c, kOficina, "BuscaCategoriaOsReceita"), "3,7");
    // The first service line's contact is Maria da Silva's reception.
    EXPECT_EQ(Answer(*c, kOficina, "BuscaClienteOS", {1, 1, 6101}), 12345678909LL);
    EXPECT_EQ(Answer(*c, kOficina, "BuscaClienteOS", {1, 1, 6102}), 0);
}

TEST_F(OficinaConsultasTest, AMaintenanceContractInForceOnTheProcessingDate) {
    auto c = Oficina();
    TdmOficinaServer* m = Modulo(c->SessionId());
    ASSERT_NE(m, nullptr);
    // Fixes the date the contracts are measured against, so the result does not depend on the day
    // the tests run. It must be set before the questions at the end.
    InSession(c->SessionId(), [&] { m->Aplicacao->SetDataProcessamento(kdt::EncodeDate(2026, 12, 17)); });
    // Start and end go into the SQL as written, so callers quote the dates themselves and can pass
    // a bare null for an open end. The chassis is quoted here.
    auto contrato = [&](int revenda, int numero, const std::string& inicio, const std::string& fim,
                        const std::string& chassi) {
        ASSERT_TRUE(RunDml(*c,
                           "insert into OFI_CONTRATO_MANUTENCAO (EMPRESA, REVENDA, CONTRATO, DTA_INICIAL, "
                           "DTA_FINAL) values (1, " +
                               std::to_string(revenda) + ", " + std::to_string(numero) + ", " + inicio + ", " + fim +
                               ")"));
        ASSERT_TRUE(RunDml(*c, "insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) values (1, " +
                                   std::to_string(revenda) + ", " + std::to_string(numero) + ", '" + chassi + "')"));
    };
    contrato(1, 61, "'2026-01-01'", "'2026-12-17'", "CHASSIFIMHOJE");  // ends on the processing date
    contrato(1, 62, "'2026-12-17'", "null", "CHASSISEMFIM");           // open-ended, begins that day
    contrato(1, 63, "'2026-01-01'", "'2026-12-16'", "CHASSIVENCIDO");  // ended the day before
    contrato(1, 64, "'2026-12-18'", "null", "CHASSIFUTURO");           // begins the day after
    contrato(2, 65, "'2026-01-01'", "null", "CHASSIOUTRAREV");         // another branch
    struct Caso {
        const char* chassi;
        bool emVigor;
    };
    // Both limits are inclusive: with 17/12 as the processing date, a contract ending that day and
    // one beginning that day count, while those ending on the 16th or beginning on the 18th do
    // not. Contract 65 is in force by its dates but belongs to branch 2, and the session is in
    // branch 1.
    for (const Caso& caso : std::vector<Caso>{{"CHASSIFIMHOJE", true},
                                              {"CHASSISEMFIM", true},
                                              {"CHASSIVENCIDO", false},
                                              {"CHASSIFUTURO", false},
                                              {"CHASSIOUTRAREV", false},
                                              {"CHASSINENHUM", false}}) {
        SCOPED_TRACE(caso.chassi);
        EXPECT_EQ(Answer(*c, kOficina, "TemContratoManutencao", {caso.chassi}), caso.emVigor);
    }
}

TEST_F(OficinaConsultasTest, TheDeletionOfAClockEntryIsLoggedOnceWithItsKey) {
    auto c = Oficina();
    TdmOficinaServer* m = Modulo(c->SessionId());
    ASSERT_NE(m, nullptr);
    const std::string chave = "1;1;11;14/12/2026 08:00:00;1";
    // The key is not an argument of GravaLogCadastro: it waits in this field of the module, and
    // the first call takes it and clears it. It must therefore be set again before each deletion
    // that is to be logged with its key.
    InSession(c->SessionId(), [&] { m->CodigoRegistroExcluido = chave; });
    c->Call(kOficina, "GravaLogCadastro", {nullptr});
    c->Call(kOficina, "GravaLogCadastro", {nullptr});
    InSession(c->SessionId(), [&] { EXPECT_EQ(m->CodigoRegistroExcluido, ""); });

    // The lowest number is the record of the first call provided that nothing else has logged a
    // deletion for OFI_CDT. The other log test keeps to this, as its records are of type A.
    const int primeiro = Int(*c,
                             "select min(LOG_CADASTROS) from GER_LOG_CADASTROS where TABELA = 'OFI_CDT' and "
                             "TIPO_ALTERACAO = 'E'");
    // A count of 2 over exactly these two numbers shows that each call wrote one record and that
    // the numbers were handed out consecutively.
    EXPECT_EQ(Int(*c,
                  "select count(*) from GER_LOG_CADASTROS where TABELA = 'OFI_CDT' and TIPO_ALTERACAO = 'E' "
                  "and EMPRESA = 1 and REVENDA = 1 and DTA_ALTERACAO is not null and LOG_CADASTROS in (" +
                      std::to_string(primeiro) + ", " + std::to_string(primeiro + 1) + ")"),
              2);
    const std::string item = " from GER_LOG_CADASTROS_ITENS where LOG_CADASTROS = ";
    EXPECT_EQ(Txt(*c, "select CAMPO || '|' || VALOR_ANTERIOR || '|' || VALOR_ATUAL || '|' || CONTEUDO_CHAVE" + item +
                          std::to_string(primeiro)),
              "CDT|" + chave + "|EXCLUIDO|" + chave);
    // The second call finds the key cleared by the first.
    EXPECT_EQ(Txt(*c,
                  "select CAMPO || '|' || coalesce(VALOR_ANTERIOR, '') || '|' || VALOR_ATUAL || '|' || "
                  "coalesce(CONTEUDO_CHAVE, '')" +
                      item + std::to_string(primeiro + 1)),
              "CDT||EXCLUIDO|");
}

TEST_F(OficinaConsultasTest, AChangeRecordBelongsToTheCallersTransaction) {
    auto c = Oficina();
    TdmOficinaServer* m = Modulo(c->SessionId());
    ASSERT_NE(m, nullptr);
    // Calls the method on the server object directly, within the session, so that it writes inside
    // the transaction the client has opened there.
    auto grava = [&](const std::string& chave) {
        InSession(c->SessionId(), [&] { m->GravaLogAlteracaoCDT(nullptr, "0,50", "0,75", "HORA_REAL", chave); });
    };
    auto itens = [&](const std::string& chave) {
        return Int(*c,
                   "select count(*) from GER_LOG_CADASTROS_ITENS I join GER_LOG_CADASTROS L on "
                   "L.LOG_CADASTROS = I.LOG_CADASTROS where I.CONTEUDO_CHAVE = '" +
                       chave + "'");
    };

    // Asserted and not merely expected: without an open transaction the rollback below would have
    // nothing to undo and the counts would mean nothing.
    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    grava("DESFEITO");
    // Seen from inside the transaction the record is there. Without this check, the 0 after the
    // rollback would also pass if nothing had been written.
    EXPECT_EQ(itens("DESFEITO"), 1);
    ASSERT_EQ(c->Call(kConexao, "RollbackTransacao").result, true);
    EXPECT_EQ(itens("DESFEITO"), 0);

    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    grava("MANTIDO");
    ASSERT_EQ(c->Call(kConexao, "ComitaTransacao").result, true);
    // Type A and table OFI_CDT come from the method itself, as the call passes just the two
    // values, the field name and the key. The user must be the one of the session's application.
    EXPECT_EQ(Txt(*c,
                  "select L.TIPO_ALTERACAO || '|' || L.TABELA || '|' || L.USUARIO || '|' || I.CAMPO || '|' || "
                  "I.VALOR_ANTERIOR || '|' || I.VALOR_ATUAL from GER_LOG_CADASTROS_ITENS I join "
                  "GER_LOG_CADASTROS L on L.LOG_CADASTROS = I.LOG_CADASTROS where I.CONTEUDO_CHAVE = 'MANTIDO'"),
              "A|OFI_CDT|" + std::to_string(m->Aplicacao->Usuario()) + "|HORA_REAL|0,50|0,75");
}

TEST_F(OficinaConsultasTest, TheReservedOperationsAnswerNothing) {
    auto c = Oficina();
    EXPECT_EQ(c->Call(kOficina, "AtribuiStatusContrato", {1, 1, 5, "A", "", ""}).result, Json(nullptr));
    EXPECT_EQ(c->Call(kOficina, "AtribuiStatusPecasServicos", {1, 1, 6101}).result, Json(nullptr));
    EXPECT_EQ(c->Call(kOficina, "AdicionaVinculoContrato", {"S", 1, 1, 5, 100, 0, 6101, 1, 1}).result, Json(nullptr));
    EXPECT_EQ(Answer(*c, kOficina, "TokenAgendamentoRenault"), "");
    EXPECT_EQ(Answer(*c, kOficina, "BloqueiaAgendamentoSOB", {1, 1, 7, "14/12/2026", "15/12/2026", "B", true}), "");
    // Nothing of the demo order changed.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SOLICITACAO where CONTATO = 6101 and SITUACAO = 6"), 2);
}

}  // namespace
