// The Nissan export of a changed order: the demo order 6101 against a
// hand-built copy of every interface row it must produce; a failure in the
// parts step that leaves nothing of that export behind while the order keeps
// its stamp and the failure is logged; eight sessions exporting their own
// orders at once, with distinct ids and complete exports.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pacote_teste.h"
#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "kdt/dates.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using Json = nlohmann::json;
using Linhas = std::vector<std::string>;

constexpr const char* kOficina = "TdmOficinaServer";
// Gives the concurrent test the orders 6371 to 6378, chassis 'NIS6371' to 'NIS6378'. Its checks
// find them by the prefixes 'NIS637' and 'OS 637', so the range must stay within 6370 to 6379: ten
// orders from 6371 would reach 6380, which neither prefix matches.
constexpr int kPrimeiraConcorrente = 6371;
// Counts orders and sessions alike: the fixture inserts one order for each session, and each
// thread exports the one at its own index.
constexpr int kConcorrentes = 8;

// An order of its own reception, vehicle and customer with one warranty
// request holding one part line and one service line.
std::vector<std::string> OrdemSimples(int nro, const std::string& pecaFabrica) {
    // The same number serves as order number and as contact number, so a statement on CONTATO =
    // 6363 and one on NRO_OS = 6363 speak of the same order.
    const std::string n = std::to_string(nro);
    // The quotes are part of the value, which goes into the statements as a finished SQL literal:
    // order 6362 gets 'NIS6362'.
    const std::string chassi = "'NIS" + n + "'";
    // The order lines point back to the request lines through CONTATO, NRO_SOLICITACAO and
    // NRO_LANCAMENTO_SOL, so those three values must agree between the two pairs of inserts. The
    // years are stored in different widths, 2025 and 26, which the ANOMODELO check of order 6363
    // relies on. DTA_ULTIMA_ALTERACAO is left out, so that a stamp found later comes from the
    // tested call.
    return {
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, ANO_FABRICACAO, ANO_MODELO) values (1, " + chassi +
            ", 'POLO-TSI', 2025, 26)",
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, " + n + ", 12345678909)",
        "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CHASSI) values (1, 1, " + n + ", " + chassi + ")",
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, DTA_EMISSAO, SITUACAO_OS) values (1, 1, " +
            n + ", " + n + ", '2026-12-15 09:00:00', '1')",
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
        "TIPO_SERVICO_OS) values (1, 1, " + n + ", 1, 1, 6, 'G')",
        "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
        "ITEM_ESTOQUE, QUANTIDADE, PECA_FABRICA) values (1, 1, " + n + ", 1, 1, 1, 2, 1, '" + pecaFabrica + "')",
        "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
        "SERVICO) values (1, 1, " + n + ", 1, 1, 1, 101)",
        "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, "
        "NRO_LANCAMENTO_SOL, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO) values (1, 1, " + n + ", 1, " + n +
            ", 1, 1, 2, 1, 100, 0)",
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, "
        "NRO_LANCAMENTO_SOL, SERVICO, QUANTIDADE, VAL_SERVICO, VAL_DESCONTO) values (1, 1, " + n + ", 1, " + n +
            ", 1, 1, 101, 1, 150, 0)",
    };
}

// Builds the statements that prepare the suite's database, in the order they have to run: updates
// of demo rows, new rows for order 6101, rows that already exist in the interface tables, the
// failing trigger, and last the generated orders.
std::vector<std::string> Fixture() {
    // Many values are chosen to be recognised in the exported rows: scheduling 5501 comes back as
    // ID_SIN, the seller's CPF as CPF_CONSULTOR, NUMERO_DN 4321 as 0764321, and model codes PL1
    // and TSI200 in the package row. Changing one here means changing the expected text in the
    // first test.
    std::vector<std::string> f{
        "insert into NIS_PARAMETRO (EMPRESA, REVENDA, INTEGRA_SIN_OS, NUMERO_DN) values (1, 1, 'S', '4321')",
        "update REN_PARAMETRO set INTEGRA_OS = 'S' where EMPRESA = 1 and REVENDA = 1",
        "insert into GER_MARCA (MARCA, NOME_MARCA) values (5, 'Volkswagen')",
        "update VEI_FAMILIA set MARCA = '5' where EMPRESA = 1 and FAMILIA = 910",
        "update OFI_FICHA_SEGUIMENTO set COR = 38 where CHASSI = '9BWZZZ377VT004251'",
        "update VEI_MODELO set MODELO_MONTADORA = 'PL1', VERSAO_MONTADORA = 'TSI200' where MODELO = 'POLO-TSI'",
        "insert into FAT_PESSOA_FISICA (CLIENTE, CPF, DTA_NASCIMENTO, CONTADOR, ORGAO_EXPEDIDOR_ID) values "
        "(12345678909, 12345678909, '1980-05-04', 0, 'SSPSP')",
        // A phone area code without a number: no "F" row; blank home e-mail.
        "update FAT_CLIENTE set DDD_TELEFONE = '11', TELEFONE = null, DDD_CELULAR = '11', CELULAR = '988887777', "
        "E_MAIL_TRABALHO = 'maria@empresa.example', E_MAIL_CASA = '   ', LOGRADOURO_ENTREGA = 'Rua das Flores', "
        "MUNICIPIO_ENTREGA = 'São Paulo', SEXO = 'F', DTA_CADASTRO = '2020-01-02' where CLIENTE = 12345678909",
        "insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL) values (12345678909, 1, 'maria@casa.example')",
        "update OFI_ATENDIMENTO set AGENDAMENTO_FABRICA = '5501', VENDEDOR = 41 where CONTATO = 6101",
        "update FAT_VENDEDOR set CPF = '11144477735' where EMPRESA = 1 and REVENDA = 1 and VENDEDOR = 41",
        "update OFI_PECA_SOLICITADA set PECA_FABRICA = 'NP-1' where CONTATO = 6101 and NRO_SOLICITACAO = 1 and "
        "NRO_LANCAMENTO = 1",
        "update OFI_PECA_SOLICITADA set PECA_FABRICA = 'NP-3' where CONTATO = 6101 and NRO_SOLICITACAO = 1 and "
        "NRO_LANCAMENTO = 2",
        "update OFI_PECA_SOLICITADA set PECA_FABRICA = 'NP-2' where CONTATO = 6101 and NRO_SOLICITACAO = 2",
        "update OFI_SERVICO_SOLICITADO set SERVICO_FABRICA = 'NS-100' where CONTATO = 6101 and NRO_SOLICITACAO = 1",
        "update OFI_SERVICO set CODIGO_FABRICA = 'REVISAO' where EMPRESA = 1 and SERVICO = 100",
        // Kit 77 complete in the external lines (its service and its part);
        // kit 78 lacks part 2 among them.
        "update OFI_PECA_OS set KIT = 77 where NRO_OS = 6101 and NRO_LANCAMENTO = 1",
        "update OFI_SERVICO_OS set KIT = 77 where NRO_OS = 6101 and NRO_LANCAMENTO = 1",
        "update OFI_PECA_OS set KIT = 78 where NRO_OS = 6101 and NRO_LANCAMENTO = 2",
        "insert into PEC_KIT (EMPRESA, KIT, DES_KIT, KIT_FABRICA, CALCULA_PRECO) values (1, 77, 'Revisão óleo', "
        "'K-OLEO', 'S')",
        // Kit 77 is worth 0.5 x 180.15 + 45.90 = 135.975: 135.98 (its binary
        // value lies below the half).
        "insert into PEC_KIT_SERVICO (EMPRESA, KIT, SERVICO, UNIDADE_TEMPO, VAL_UNITARIO) values (1, 77, 100, 0.5, "
        "180.15)",
        "insert into PEC_PECAS_KIT (EMPRESA, KIT, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO) values (1, 77, 1, 1, 45.9)",
        "insert into PEC_KIT (EMPRESA, KIT, DES_KIT) values (1, 78, 'Óleo e pastilha')",
        "insert into PEC_PECAS_KIT (EMPRESA, KIT, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO) values (1, 78, 3, 3, 10)",
        "insert into PEC_PECAS_KIT (EMPRESA, KIT, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO) values (1, 78, 2, 1, 10)",
        // Rows already there: the next ids follow them; part NP-1 already
        // had package 12.
        "insert into ITC_VEICULO (ID_VEICULO, CHASSI) values (7, 'OUTRO')",
        "insert into ITC_SIN (ID, NRO_OS) values (40, 1)",
        "insert into ITC_PECAS (ID_PECA, PECA_SIN, COD_PACOTE_SIN) values (500, 'NP-1', 12)",
        // The parts step of order 6362 fails.
        "create exception E_SIN_TESTE 'peça recusada'",
        "create trigger T_SIN_TESTE for ITC_PECAS before insert as begin if (new.PECA_SIN = 'FALHA') then "
        "exception E_SIN_TESTE; end",
    };
    // The part code 'FALHA' is the one value the trigger above rejects, so this order fails at its
    // insert into ITC_PECAS while the exports of the other orders pass the trigger.
    for (const auto& s : OrdemSimples(6362, "FALHA")) f.push_back(s);
    // Order 6363, open: its closed warranty request was invoiced on 1
    // December; the external request's latest invoice, of 10 December
    // (entry date 11 December), was cancelled.
    for (const auto& s : OrdemSimples(6363, "NP-F")) f.push_back(s);
    // These statements follow the generated rows because the first one updates request 1 of order
    // 6363, which has to exist by then. Processing date and entry date of the second invoice
    // differ by a day on purpose: the test can tell which of the two becomes the closing date.
    for (const char* s : {
             "update OFI_SOLICITACAO set SITUACAO = 9 where CONTATO = 6363 and NRO_SOLICITACAO = 1",
             "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
             "TIPO_SERVICO_OS) values (1, 1, 6363, 2, 2, 6, 'E')",
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
             "CONTADOR, CONTATO, TIPO_OS, STATUS, DTA_PROCESSAMENTO, DTA_ENTRADA_SAIDA) values (1, 1, 63631, '1', "
             "'S21', 1, 6363, 'G', 'F', '2026-12-01', '2026-12-01')",
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
             "CONTADOR, CONTATO, TIPO_OS, STATUS, DTA_PROCESSAMENTO, DTA_ENTRADA_SAIDA) values (1, 1, 63632, '1', "
             "'S21', 1, 6363, 'E', 'C', '2026-12-10', '2026-12-11')",
         })
        f.push_back(s);
    // All eight orders use part code 'NP-C', which no other fixture row has, so the concurrent
    // test can count their part rows by that code alone.
    for (int i = 0; i < kConcorrentes; ++i)
        for (const auto& s : OrdemSimples(kPrimeiraConcorrente + i, "NP-C")) f.push_back(s);
    return f;
}

// Holds the session set-up and the query helpers of the export tests. Expected ids such as 41, 8
// and 501 continue the fixture's 40, 7 and 500, so they hold only if no other export has run in
// the database before; gtest by default runs the tests of a suite in the order they are defined.
class IntegracaoSINTest : public dms::testing::ModuleSuite {
public:
    // This static function hides the base class's one of the same name, so the base has to be
    // called explicitly; it hands the database name to the callback, which runs the fixture there.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, Fixture()); });
    }

protected:
    // A Nissan session of company 1, branch 1 processing 16/12/2026 (a time
    // of day included).
    static std::unique_ptr<Client> Nissan() {
        // The workshop module is opened with the session, because the lookup below needs an
        // instance that already exists.
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        // Server and test share one process, so the test can reach the module object behind the
        // client's session and set state on it directly.
        auto* m = dms::oficina::teste::ModuloDaSessao<TdmOficinaServer>(c->SessionId(), kOficina);
        EXPECT_NE(m, nullptr);
        // A gtest ASSERT needs a function returning void, and this one returns the client. The
        // expectation above records the failure and this test keeps a null pointer from being
        // used.
        if (m)
            InSession(c->SessionId(), [&] {
                m->Aplicacao->SetMarca("NISS");
                // The fraction 0.4 of a day is 09:36. The first test expects DATA, cast to a date,
                // to be 2026-12-16.
                m->Aplicacao->SetDataProcessamento(kdt::EncodeDate(2026, 12, 16) + 0.4);
            });
        return c;
    }
    // The first column of every row of the statement, as text.
    static Linhas Tabela(Client& c, const std::string& sql) {
        // Only the first column is read, so a statement that checks several columns joins them
        // into one with Junta. The rows come in the statement's order, which is why the multi-row
        // checks sort by id or sequence.
        Linhas r;
        auto* m = dms::oficina::teste::ModuloDaSessao<TdmOficinaServer>(c.SessionId(), kOficina);
        // The lambda fills r by reference, so the vector is returned only after InSession has run
        // it.
        InSession(c.SessionId(), [&] {
            for (const auto& row : m->Db().Query(sql).Rows()) r.push_back(row[0].AsString());
        });
        return r;
    }
    // Unlike Tabela, this goes through a client call to the connection module and converts its
    // JSON result to an int; it suits statements that yield one number, such as the counts below.
    static int Int(Client& c, const std::string& sql) {
        return c.Call("TdmConexaoServer", "ExecutaSQLInteger", {sql}).result.get<int>();
    }
};

// NULL-safe text of a column.
std::string C(const std::string& coluna) { return "coalesce(cast(" + coluna + " as varchar(100)), '-')"; }
// Builds one SQL expression from several columns: for ID and TIPO it gives coalesce(cast(ID as
// varchar(100)), '-') || '|' || coalesce(cast(TIPO as varchar(100)), '-'). Without the coalesce a
// single null column would turn the whole concatenation into null. A null and a stored '-' read
// the same in the result. Expressions work as well as names, as the casts to date show.
std::string Junta(const std::vector<std::string>& colunas) {
    std::string s;
    for (const auto& c : colunas) s += (s.empty() ? "" : " || '|' || ") + C(c);
    return s;
}

// Checks each interface table against literal rows, so a changed column, id or sort order shows up
// as a difference in text. The four requests of the order become ids 41 to 44, and the detail
// tables are then read by those ids.
TEST_F(IntegracaoSINTest, TheDemoOrderIsExportedRowByRow) {
    auto c = Nissan();
    c->Call(kOficina, "AtualizaDataAlteracaoOS", {"1", "1", "6101", false});

    // Vehicle id 8 follows the fixture's 7. The brand text comes from brand 5, which the fixture
    // ties to family 910, and the colour and model appear as descriptions rather than codes.
    EXPECT_EQ(Tabela(*c, "select " +
                             Junta({"ID_VEICULO", "COD_GRUPO_MONTADORA", "MARCA", "MODELO", "ANOMODELO", "COR",
                                    "PLACA", "VALOR", "QUILOMETRAGEM"}) +
                             " as L from ITC_VEICULO where CHASSI = '9BWZZZ377VT004251'"),
              (Linhas{"8|-|Volkswagen|Polo TSI|2023/2024|Branco Puro|DEM1A23|-|20500"}));
    // There is no where clause: the table must hold exactly this one customer. The activity start
    // of 1899-12-30 is day zero of the Delphi date scale, while the missing house number and
    // e-mail stay null; the e-mail addresses are expected in ITC_CONTATO.
    EXPECT_EQ(Tabela(*c, "select " +
                             Junta({"CPF_CNPJ", "TIPO_PESSOA", "NOME", "LOGRADOURO", "NUMERO", "MUNICIPIO", "UF",
                                    "E_MAIL", "SEXO", "cast(DATA_NASCIMENTO as date)",
                                    "cast(DATA_INICIO_ATIVIDADE as date)", "cast(DATA_CADASTRO as date)",
                                    "STATUS_CADASTRO", "SSP"}) +
                             " as L from ITC_CADCLIENTE"),
              (Linhas{"12345678909|F|Maria da Silva|Rua das Flores|-|São Paulo|SP|-|F|1980-05-04|1899-12-30|"
                      "2020-01-02|O|SSPSP"}));
    // Sequence numbers run on without gaps over the entries that are left out: the area code
    // without a number and the blank home e-mail use none up, so the mobile phone is 1, the work
    // address 2 and the extra address 3.
    EXPECT_EQ(Tabela(*c, "select " + Junta({"SEQUENCIA", "VALOR", "TIPO"}) +
                             " as L from ITC_CONTATO where CPF_CNPJ = '12345678909' order by SEQUENCIA"),
              (Linhas{"1|11-988887777|C", "2|maria@empresa.example|E", "3|maria@casa.example|E"}));
    // One row per request (the cancelled fourth too, without lines).
    EXPECT_EQ(Tabela(*c, "select " +
                             Junta({"ID", "NUMERO_DN", "TIPO", "ID_SIN", "STATUS", "cast(DATA as date)", "CPF_CNPJ",
                                    "CPF_CONSULTOR", "NOME_CONSULTOR", "ID_VEICULO", "DTA_CRIACAO", "TIPO_OS",
                                    "STATUS_OS", "DTA_FECHAMENTO"}) +
                             " as L from ITC_SIN where NRO_OS = 6101 order by ID"),
              (Linhas{
                  "41|0764321|O|5501|A|2026-12-16|12345678909|11144477735|Vendedora de Veículos|8|2026-12-14|C|A|-",
                  "42|0764321|O|5501|A|2026-12-16|12345678909|11144477735|Vendedora de Veículos|8|2026-12-14|G|A|-",
                  "43|0764321|O|5501|A|2026-12-16|12345678909|11144477735|Vendedora de Veículos|8|2026-12-14|C|A|-",
                  "44|0764321|O|5501|A|2026-12-16|12345678909|11144477735|Vendedora de Veículos|8|2026-12-14|C|A|-",
              }));
    // Both external requests carry every external line.
    EXPECT_EQ(Tabela(*c, "select " +
                             Junta({"ID_PECA", "ID", "PECA_SIN", "PARTNUMBER", "DESCRICAO", "QUANTIDADE", "VAL_PECA",
                                    "PECA_DMS", "COD_PACOTE_DMS", "COD_PACOTE_SIN"}) +
                             " as L from ITC_PECAS where ID_PECA > 500 order by ID_PECA"),
              (Linhas{
                  "501|41|NP-1|7700500155|Filtro de óleo|1.0000|45.90|1|77|12",
                  "502|41|NP-3|7711130071|Óleo de motor 5W30 1L|3.0000|9.34|3|78|-1",
                  "503|42|NP-2|8200768913|Pastilha de freio dianteira|1.0000|289.90|2|-|-1",
                  "504|43|NP-1|7700500155|Filtro de óleo|1.0000|45.90|1|77|12",
                  "505|43|NP-3|7711130071|Óleo de motor 5W30 1L|3.0000|9.34|3|78|-1",
              }));
    // CONTADOR runs on across the requests of one export, 1 to 3, and does not restart for each
    // id; request 44 has no service. Service 100 takes its type from CODIGO_FABRICA 'REVISAO',
    // while service 101 comes out as REPARO_GERAL with no factory code. VAL_SERVICO is the order's
    // 180.00, not the kit's 180.15.
    EXPECT_EQ(Tabela(*c, "select " +
                             Junta({"ID", "CONTADOR", "SERVICO_SIN", "TIPO_SERVICO", "TEMPO", "VAL_SERVICO",
                                    "CODIGO_DMS", "COD_PACOTE_SIN", "COD_PACOTE_DMS"}) +
                             " as L from ITC_SERVICOS where ID between 41 and 44 order by ID, CONTADOR"),
              (Linhas{"41|1|NS-100|REVISAO|0.5000|180.00|100|-1|77", "42|2|-|REPARO_GERAL|1.2000|150.00|101|-1|-",
                      "43|3|NS-100|REVISAO|0.5000|180.00|100|-1|77"}));
    // Kit 77 only: kit 78 lacks one of its parts.
    EXPECT_EQ(Tabela(*c, "select " +
                             Junta({"ID", "CONTADOR_PAC", "CODIGO_DMS", "DESCRICAO", "CODIGO_NISSAN", "CODIGO_MODELO",
                                    "CODIGO_VERSAO", "COD_PACOTE_SIN", "COD_PACOTE_DMS", "PRECO_PUBLICO"}) +
                             " as L from ITC_PACOTE where ID between 41 and 44 order by ID"),
              (Linhas{"41|1|77|Revisão óleo|K-OLEO|PL1|TSI200|-|77|135.98",
                      "43|2|77|Revisão óleo|K-OLEO|PL1|TSI200|-|77|135.98"}));
    // An item belongs to its package through ID and CONTADOR_PAC, and CONTADOR_ITEM starts again
    // at 1 in each package. The part comes first, then the service, whose QUANTIDADE is the kit's
    // time of 0.5.
    EXPECT_EQ(Tabela(*c, "select " +
                             Junta({"ID", "CONTADOR_PAC", "CONTADOR_ITEM", "CODIGO_ITEM_DMS", "CODIGO_ITEM_NISSAN",
                                    "QUANTIDADE", "TIPO"}) +
                             " as L from ITC_PACOTE_ITEM where ID between 41 and 44 order by ID, CONTADOR_ITEM"),
              (Linhas{"41|1|1|1|7700500155|1.0000|P", "41|1|2|100|TRO-OLEO|0.5000|S", "43|2|1|1|7700500155|1.0000|P",
                      "43|2|2|100|TRO-OLEO|0.5000|S"}));

    // With both switches on, the order is queued too.
    EXPECT_EQ(Int(*c, "select count(*) from ITC_OS_RENAULT where NRO_OS = 6101 and TIPO = 'I'"), 1);

    // A second export refreshes the vehicle and customer rows and appends
    // new order rows.
    c->Call(kOficina, "AtualizaDataAlteracaoOS", {"1", "1", "6101", false});
    // The chassis finds its existing row, so the second export must not add a vehicle 9.
    EXPECT_EQ(Int(*c, "select count(*) from ITC_VEICULO where CHASSI = '9BWZZZ377VT004251'"), 1);
    // Still the three contacts of the first export: had the second one appended its own, there
    // would be six.
    EXPECT_EQ(Int(*c, "select count(*) from ITC_CONTATO"), 3);
    // Four requests exported twice: order rows are never replaced here, so 4 + 4 = 8.
    EXPECT_EQ(Int(*c, "select count(*) from ITC_SIN where NRO_OS = 6101"), 8);
}

// The client call is not expected to throw: a failed export must not fail the change of the order,
// and is visible only in the missing rows and in the error log.
TEST_F(IntegracaoSINTest, AFailingPartsStepLeavesNothingOfThatExport) {
    auto c = Nissan();
    c->Call(kOficina, "AtualizaDataAlteracaoOS", {"1", "1", "6362", false});
    EXPECT_EQ(Int(*c, "select count(*) from ITC_SIN where NRO_OS = 6362"), 0);
    // The vehicle goes too, which shows that the undo covers the whole export and not just the
    // step that failed.
    EXPECT_EQ(Int(*c, "select count(*) from ITC_VEICULO where CHASSI = 'NIS6362'"), 0);
    // No line is left without its order row.
    EXPECT_EQ(Int(*c, "select count(*) from ITC_SERVICOS V where not exists (select 1 from ITC_SIN S where S.ID = "
                      "V.ID)"),
              0);
    // The fixture's part row 500 has no ID and belongs to no order, so the null test keeps it out
    // of the count.
    EXPECT_EQ(Int(*c, "select count(*) from ITC_PECAS P where P.ID is not null and not exists (select 1 from ITC_SIN "
                      "S where S.ID = P.ID)"),
              0);
    // The fixture inserts the order without this column, so a value here was written by the call
    // and outlived the undone export.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_ORDEM_SERVICO where NRO_OS = 6362 and DTA_ULTIMA_ALTERACAO is not "
                      "null"),
              1);
    // One single log row has to carry both halves: MENSAGEM names the order and the export,
    // EMESSAGE keeps the text raised by the trigger's exception.
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_ERRO where MENSAGEM like '%OS 6362%' and MENSAGEM like "
                      "'%exportação Nissan%' and EMESSAGE like '%peça recusada%'"),
              1);
}

// The order itself has SITUACAO_OS '1', so the closed status sent can only come from its requests
// and invoices.
TEST_F(IntegracaoSINTest, AnOpenOrderWhoseLastInvoiceWasCancelledIsSentClosed) {
    auto c = Nissan();
    c->Call(kOficina, "AtualizaDataAlteracaoOS", {"1", "1", "6363", false});
    // Both rows get the closing date 2026-12-11, although the invoice of request 1 dates from 1
    // December: the date is settled for the order, not for each request. It is the entry date of
    // the latest invoice, not its processing date of 10 December. Request type 'E' is sent as 'C',
    // and 'G' stays.
    EXPECT_EQ(Tabela(*c, "select " + Junta({"TIPO_OS", "STATUS_OS", "DTA_FECHAMENTO"}) +
                             " as L from ITC_SIN where NRO_OS = 6363 order by ID"),
              (Linhas{"G|F|2026-12-11", "C|F|2026-12-11"}));
    // A four-character manufacturing year with a two-character model year.
    EXPECT_EQ(Tabela(*c, "select ANOMODELO from ITC_VEICULO where CHASSI = 'NIS6363'"), Linhas{"2025"});
}

// The orders share one customer but have a vehicle each, so the sessions meet at the customer's
// rows and at the allocation of ids.
TEST_F(IntegracaoSINTest, ConcurrentSessionsGetDistinctIdsAndCompleteExports) {
    std::vector<std::unique_ptr<Client>> sessoes;
    // The sessions are opened one after another on the main thread, so that only the export calls
    // overlap.
    for (int i = 0; i < kConcorrentes; ++i) sessoes.push_back(Nissan());
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while the threads run;
    // each thread uses only the client at its own index.
    for (int i = 0; i < kConcorrentes; ++i)
        threads.emplace_back([&, i] {
            sessoes[i]->Call(kOficina, "AtualizaDataAlteracaoOS",
                             {"1", "1", std::to_string(kPrimeiraConcorrente + i), false});
        });
    // The counts below need finished exports, and destroying a std::thread that was not joined
    // ends the process.
    for (auto& t : threads) t.join();

    // With all threads joined, the first session is idle again and can run the checks.
    Client& c = *sessoes[0];
    // SQL's between includes both ends, hence the minus one: 6371 + 8 - 1 = 6378.
    const std::string ordens = "NRO_OS between " + std::to_string(kPrimeiraConcorrente) + " and " +
                               std::to_string(kPrimeiraConcorrente + kConcorrentes - 1);
    EXPECT_EQ(Int(c, "select count(*) from ITC_SIN where " + ordens), kConcorrentes);
    // Together with the count before it, this shows that no id was given out twice: eight rows and
    // eight different ids.
    EXPECT_EQ(Int(c, "select count(distinct ID) from ITC_SIN where " + ordens), kConcorrentes);
    EXPECT_EQ(Int(c, "select count(distinct ID_VEICULO) from ITC_SIN where " + ordens), kConcorrentes);
    // The other generated chassis, NIS6362 and NIS6363, do not match this prefix.
    EXPECT_EQ(Int(c, "select count(*) from ITC_VEICULO where CHASSI starting with 'NIS637'"), kConcorrentes);
    // Each order row holds its own part and service.
    EXPECT_EQ(Int(c, "select count(*) from ITC_SIN S where " + ordens +
                         " and (select count(*) from ITC_PECAS P where P.ID = S.ID and P.PECA_SIN = 'NP-C') = 1 and "
                         "(select count(*) from ITC_SERVICOS V where V.ID = S.ID and V.CODIGO_DMS = 101) = 1"),
              kConcorrentes);
    EXPECT_EQ(Int(c, "select count(distinct ID_PECA) from ITC_PECAS where PECA_SIN = 'NP-C'"), kConcorrentes);
    // A failed export does not reach the client as an error, so the log is asked as well. The row
    // logged for order 6362 does not match the pattern.
    EXPECT_EQ(Int(c, "select count(*) from GER_LOG_ERRO where MENSAGEM like '%OS 637%'"), 0);
}

}  // namespace
