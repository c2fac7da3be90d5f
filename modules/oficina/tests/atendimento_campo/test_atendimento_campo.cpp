// The field-service settlement: the return invoice of the parts sent out for
// an attendance served outside the workshop brings them back to the service
// order (or to the lines remitted for the attendance when it has no order),
// its cancellation or deletion sends them back to the third party, the exit
// invoice closes the sale, and each closes the attendance's customer-care
// contact with a providence. A failing step answers false; with no
// transaction of the client's nothing stays written, inside the client's
// transaction the client decides. Expected values are worked out by hand from
// the fixture below.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/oficina_server.h"
#include "dms/servicos_nota_entrada.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

// The workshop module under test. A session has to be opened with it for the settlement to be
// called.
constexpr const char* kOficina = "TdmOficinaServer";
// The connection module, used here to read and change the database and to open and roll back the
// client's transaction.
constexpr const char* kConexao = "TdmConexaoServer";
// The message expected when a requested part cannot be updated; it is compared whole, so a change
// of its wording on the server shows up as a failure.
constexpr const char* kMsgDevolucao = "Nota fiscal de atendimento de campo que foi feito a devolução de item na O.S.";

// The suite's attendances, orders, invoices and parts (none of them in the
// demo dealership). Items 88xx are parts of branch 1; contacts 7x00 are the
// attendances the parts went out for, 7x02 the contacts of the invoices.
const std::vector<std::string> kFixture{
    // Parts and their branch counters.
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, 8801, 'Bomba de combustível')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, 8802, 'Bico injetor')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, 8803, 'Filtro de combustível')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, 8811, 'Sonda lambda')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, 8812, 'Bobina')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, 8821, 'Alternador')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, 8831, 'Motor de partida')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, 8841, 'Radiador')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, 8851, 'Compressor')",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QUANTIDADE, QTD_TERCEIROS, QTD_ALOCADA, "
    "ORDEM_TRANSACAO) values (1, 1, 8801, 10, 5, 1, 7)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QUANTIDADE, QTD_TERCEIROS, QTD_ALOCADA, "
    "ORDEM_TRANSACAO) values (1, 1, 8802, 4, 1, 0, null)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QUANTIDADE, QTD_TERCEIROS, QTD_ALOCADA, "
    "ORDEM_TRANSACAO) values (1, 1, 8803, 6, 2, 0, 3)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QUANTIDADE, QTD_TERCEIROS, QTD_ALOCADA, "
    "ORDEM_TRANSACAO) values (1, 1, 8811, 3, 2, 0, 0)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QUANTIDADE, QTD_TERCEIROS, QTD_ALOCADA, "
    "ORDEM_TRANSACAO) values (1, 1, 8812, 3, 1, 0, 0)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QUANTIDADE, QTD_TERCEIROS, QTD_ALOCADA, "
    "ORDEM_TRANSACAO) values (1, 1, 8821, 5, 0, 2, 11)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QUANTIDADE, QTD_TERCEIROS, QTD_ALOCADA, "
    "ORDEM_TRANSACAO) values (1, 1, 8831, 9, 1, 3, 2)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QUANTIDADE, QTD_TERCEIROS, QTD_ALOCADA, "
    "ORDEM_TRANSACAO) values (1, 1, 8841, 2, 2, 0, 5)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QUANTIDADE, QTD_TERCEIROS, QTD_ALOCADA, "
    "ORDEM_TRANSACAO) values (1, 1, 8851, 2, 0, 1, 4)",

    // 1. Attendance 7100 with service order 7100: three parts remitted on
    // the invoice of contact 7101, and a line that was not written for a
    // requested part. The return invoice 5001 (contact 7102) brings back the
    // pump (2) and the injector (1).
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, SITUACAO) values (1, 1, 7100, 'P', 1)",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS) values (1, 1, 7100, 7100, 1)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, SITUACAO) values (1, 1, 7100, 1, 1, 1, 8801, 2, 2)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, SITUACAO) values (1, 1, 7100, 2, 1, 2, 8802, 1, 2)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, SITUACAO) values (1, 1, 7100, 3, 1, 3, 8803, 1, 2)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, TIPO_LANCAMENTO, SITUACAO, CONTATO_NF_REMESSA) values "
    "(1, 1, 7100, 1, 7100, 1, 1, 8801, 2, 1, 'T', 7101)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, TIPO_LANCAMENTO, SITUACAO, CONTATO_NF_REMESSA) values "
    "(1, 1, 7100, 2, 7100, 1, 2, 8802, 1, 1, 'T', 7101)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, TIPO_LANCAMENTO, SITUACAO, CONTATO_NF_REMESSA) values "
    "(1, 1, 7100, 3, 7100, 1, 3, 8803, 1, 1, 'T', 7101)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, TIPO_LANCAMENTO, SITUACAO, CONTATO_NF_REMESSA) values "
    "(1, 1, 7100, 4, 7100, 1, null, 8801, 1, 2, 'A', null)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, CONTATO, STATUS) values (1, 1, 5001, '1', 'PE1', 1, 7102, 'F')",
    "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, VAL_CUSTO_MEDIO_SEM_ICMSRET) values "
    "(1, 1, 5001, '1', 'PE1', 1, 1, 8801, 2, 40.00, 36.50)",
    "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, VAL_CUSTO_MEDIO_SEM_ICMSRET) values "
    "(1, 1, 5001, '1', 'PE1', 1, 2, 8802, 1, 15.25, 14.00)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, SITUACAO, NRO_ATENDIMENTO_EXTERNO) values "
    "(1, 1, 7102, 'P', 1, 7100)",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, ORIGEM, USUARIO_ABRIU, FORMA_CONTATO) values "
    "(1, 1, 7102, 'A', 'E', 3, 1)",
    "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, DES_PROVIDENCIA) values "
    "(1, 1, 7102, 1, 'ABERTURA')",
    "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, DES_PROVIDENCIA) values "
    "(1, 1, 7102, 2, 'PEÇAS ENVIADAS')",
    "insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, ITEM_ESTOQUE, ORDEM) values (1, 1, 7102, 8801, 1)",
    "insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, ITEM_ESTOQUE, ORDEM) values (1, 1, 7199, 8801, 1)",

    // 2. Attendance 7200 without a service order: its parts went out on
    // lines of order 7250 remitted under contact 7200. The return invoice
    // 5002 (contact 7202) brings back the probe; the contact of that invoice
    // is a workshop contact (origin "P"), not the return's ("E").
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, SITUACAO) values (1, 1, 7250, 1, 1, 1, 8811, 1, 2)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, SITUACAO) values (1, 1, 7250, 2, 1, 2, 8812, 1, 2)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, SITUACAO) values (1, 1, 7250, 3, 1, 3, 8811, 1, 2)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, TIPO_LANCAMENTO, SITUACAO, CONTATO_NF_REMESSA) values "
    "(1, 1, 7250, 1, 7250, 1, 1, 8811, 1, 1, 'A', 7200)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, TIPO_LANCAMENTO, SITUACAO, CONTATO_NF_REMESSA) values "
    "(1, 1, 7250, 2, 7250, 1, 2, 8812, 1, 1, 'T', 7200)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, TIPO_LANCAMENTO, SITUACAO, CONTATO_NF_REMESSA) values "
    "(1, 1, 7250, 3, 7250, 1, 3, 8811, 1, 1, 'T', 7299)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, CONTATO, STATUS) values (1, 1, 5002, '1', 'PE1', 1, 7202, 'F')",
    "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, VAL_CUSTO_MEDIO_SEM_ICMSRET) values "
    "(1, 1, 5002, '1', 'PE1', 1, 1, 8811, 1, 10.00, 9.00)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, SITUACAO, NRO_ATENDIMENTO_EXTERNO) values "
    "(1, 1, 7202, 'B', 1, 7200)",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, ORIGEM, USUARIO_ABRIU, FORMA_CONTATO) values "
    "(1, 1, 7202, 'A', 'P', 3, 1)",

    // 3. The exit invoice 5003 (contact 7302) of a finished attendance sells
    // the alternator; its contact has no providence yet.
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, CONTATO, STATUS) values (1, 1, 5003, '1', 'PV1', 1, 7302, 'F')",
    "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, VAL_CUSTO_MEDIO_SEM_ICMSRET) values "
    "(1, 1, 5003, '1', 'PV1', 1, 1, 8821, 1, 320.40, 301.15)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, SITUACAO) values (1, 1, 7302, 'P', 1)",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, ORIGEM, USUARIO_ABRIU, FORMA_CONTATO) values "
    "(1, 1, 7302, 'A', 'P', 2, 4)",
    "insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, ITEM_ESTOQUE, ORDEM) values (1, 1, 7302, 8821, 1)",

    // 4. The return invoice 5004 (contact 7402) of three starters had brought
    // them back to order 7400; it is deleted.
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, SITUACAO) values (1, 1, 7400, 1, 2, 1, 8831, 3, 9)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, TIPO_LANCAMENTO, SITUACAO, CONTATO_NF_REMESSA, CONTATO_NF_RETORNO) values "
    "(1, 1, 7400, 1, 7400, 2, 1, 8831, 3, 1, 'R', 7401, 7402)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, CONTATO, STATUS) values (1, 1, 5004, '1', 'PE1', 1, 7402, 'F')",
    "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, VAL_CUSTO_MEDIO_SEM_ICMSRET) values "
    "(1, 1, 5004, '1', 'PE1', 1, 1, 8831, 3, 150.00, 141.00)",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, ORIGEM, USUARIO_ABRIU, FORMA_CONTATO) values "
    "(1, 1, 7402, 'A', 'E', 3, 1)",

    // 5. The return invoice 5005 (contact 7502) of the radiator of order
    // 7500: the providence of its contact cannot be written.
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS) values (1, 1, 7500, 7500, 1)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, SITUACAO) values (1, 1, 7500, 1, 1, 1, 8841, 1, 2)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, TIPO_LANCAMENTO, SITUACAO, CONTATO_NF_REMESSA) values "
    "(1, 1, 7500, 1, 7500, 1, 1, 8841, 1, 1, 'T', 7501)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, CONTATO, STATUS) values (1, 1, 5005, '1', 'PE1', 1, 7502, 'F')",
    "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, VAL_CUSTO_MEDIO_SEM_ICMSRET) values "
    "(1, 1, 5005, '1', 'PE1', 1, 1, 8841, 1, 90.00, 80.00)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, SITUACAO, NRO_ATENDIMENTO_EXTERNO) values "
    "(1, 1, 7502, 'P', 1, 7500)",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, ORIGEM, USUARIO_ABRIU, FORMA_CONTATO) values "
    "(1, 1, 7502, 'A', 'E', 3, 1)",
    "insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, ITEM_ESTOQUE, ORDEM) values (1, 1, 7502, 8841, 1)",
    "create exception E_TESTE_PROVIDENCIA 'providência recusada'",
    "create trigger T_TESTE_PROVIDENCIA for CAC_PROVIDENCIA before insert as begin "
    "if (new.CONTATO = 7502) then exception E_TESTE_PROVIDENCIA; end",

    // 6. The return invoice 5006 (contact 7602) of the compressor of order
    // 7600 is cancelled; its requested part cannot be updated.
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, SITUACAO) values (1, 1, 7600, 1, 1, 1, 8851, 1, 9)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, TIPO_LANCAMENTO, SITUACAO, CONTATO_NF_REMESSA, CONTATO_NF_RETORNO) values "
    "(1, 1, 7600, 1, 7600, 1, 1, 8851, 1, 1, 'R', 7601, 7602)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, CONTATO, STATUS) values (1, 1, 5006, '1', 'PE1', 1, 7602, 'F')",
    "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, VAL_CUSTO_MEDIO_SEM_ICMSRET) values "
    "(1, 1, 5006, '1', 'PE1', 1, 1, 8851, 1, 700.00, 650.00)",
    "create exception E_TESTE_SOLICITADA 'peça solicitada bloqueada'",
    "create trigger T_TESTE_SOLICITADA for OFI_PECA_SOLICITADA before update as begin "
    "if (new.CONTATO = 7600 and new.SITUACAO = 5) then exception E_TESTE_SOLICITADA; end",
};

// The fixture is loaded once for the suite, not before each test, so the tests must not depend on
// one another's writes. Every invoice that is settled successfully belongs to a single test.
// Invoice 5005 serves two tests, but both expect it to end up untouched, so their order does not
// matter.
class AtendimentoCampoTest : public dms::testing::ModuleSuite {
public:
    // This hides the base class's function of the same name and passes it the step that fills the
    // database. The two triggers of the fixture are created here too and stay active for the whole
    // suite; they fire on contacts 7502 and 7600 alone.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    // The settlement of one invoice of branch 1, series "1", counter 1; the
    // answer and pfMens.
    struct Resposta {
        // The boolean the method returns. It can be true with nothing done, as for an invoice that
        // does not exist, so the tests also read the tables.
        bool ok;
        // The message is empty on success, but also on some failures: a refused providence answers
        // false with no text.
        std::string mensagem;
    };
    // The kinds used in these tests are "D" for a return, "C" for its cancellation, "E" for its
    // deletion and "S" for an exit invoice. The date goes as text in day/month/year order with the
    // time.
    static Resposta Atualiza(Client& c, int contato, int nota, const std::string& transacao, const std::string& tipo,
                             const std::string& data, const std::string& tipoPeca = "") {
        // The arguments go by position, so their order must match the server method. Counting from
        // 0, the invoice number is argument 4, the kind argument 8 and the message argument 11.
        const auto r = c.Call(kOficina, "AtualizaAtendimentoCampo",
                              {nullptr, 1, 1, contato, nota, 1, "1", transacao, tipo, "INTERBASE", data, "", tipoPeca});
        // The message is an in-out argument: it is sent as "" at position 11 and read back from
        // the same position. If an argument is added before it, this index must move as well.
        return {r.result.get<bool>(), r.params[11].get<std::string>()};
    }
    // The three readers go through the client's own session. Inside an open transaction they
    // therefore see what the settlement has written but not yet committed, which the failing-step
    // test relies on.
    static double Num(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLFloat", {sql}).result.get<double>();
    }
    static int Int(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    // The get call throws unless the JSON value is a string, so queries on columns that may be
    // null use coalesce or pick rows where the column is filled.
    static std::string Txt(Client& c, const std::string& sql) { return SqlText(c, sql).get<std::string>(); }

    // QTD_TERCEIROS, QTD_ALOCADA and ORDEM_TRANSACAO (-1 for null) of a part.
    struct Contadores {
        double terceiros;
        double alocada;
        int ordem;
        // The defaulted comparison lets one EXPECT_EQ check the three counters together. Comparing
        // doubles exactly is fine here because the quantities are small whole numbers.
        bool operator==(const Contadores&) const = default;
    };
    // Reads the counters of one part in branch 1 with three separate queries, so the result is a
    // consistent picture only while nothing else writes to the row.
    static Contadores DoItem(Client& c, int item) {
        const std::string onde =
            " from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = " + std::to_string(item);
        // The -1 keeps a null movement counter apart from 0. The fixture has both starting points:
        // item 8802 begins at null and item 8811 at 0, and a first movement takes either to 1.
        return {Num(c, "select QTD_TERCEIROS" + onde), Num(c, "select QTD_ALOCADA" + onde),
                Int(c, "select coalesce(ORDEM_TRANSACAO, -1)" + onde)};
    }
    // SITUACAO and CONTATO_NF_RETORNO (0 for null) of an order's part line.
    static std::string Linha(Client& c, int os, int lancamento) {
        // Both values come back in one text so that one comparison covers them: "R/7102" is a line
        // brought back under contact 7102, and "T/0" is a line in state T with no return contact.
        const std::string onde =
            " from OFI_PECA_OS where EMPRESA = 1 and REVENDA = 1 and NRO_OS = " + std::to_string(os) +
            " and NRO_LANCAMENTO = " + std::to_string(lancamento);
        return Txt(c, "select SITUACAO" + onde) + "/" +
               std::to_string(Int(c, "select coalesce(CONTATO_NF_RETORNO, 0)" + onde));
    }
    // The contact is the one the part was requested under, such as 7100, not the contact of the
    // return invoice. The line number is the request's own; in this fixture it equals the number
    // of the order's line, so the tests use the same number for both.
    static int Solicitada(Client& c, int contato, int lancamento) {
        return Int(c, "select SITUACAO from OFI_PECA_SOLICITADA where EMPRESA = 1 and REVENDA = 1 and CONTATO = " +
                          std::to_string(contato) + " and NRO_LANCAMENTO = " + std::to_string(lancamento));
    }
    // The text starts with " where", so it is put straight after a table name, and a caller may
    // add " and ORDEM = 1" to it. The transaction type is left out of the key because no two
    // fixture invoices share a number. It serves the invoice header and its items alike.
    static std::string ChaveNota(int nota) {
        return " where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL = " + std::to_string(nota) +
               " and SERIE_NOTA_FISCAL = '1' and CONTADOR = 1";
    }
};

// Return and cancellation share one test because the cancellation starts from the state the return
// leaves. The expected values of the second half are therefore worked out from the first half's
// results, not from the fixture.
TEST_F(AtendimentoCampoTest, TheReturnInvoiceBringsThePartsBackToTheOrderAndItsCancellationSendsThemOut) {
    auto c = Session({{kOficina}});
    // Contact 7102 is the contact of the return invoice. The fixture links it to attendance 7100
    // through NRO_ATENDIMENTO_EXTERNO, and the parts to bring back are on service order 7100.
    const Resposta d = Atualiza(*c, 7102, 5001, "PE1", "D", "16/12/2026 14:35:10");
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.mensagem, "");

    // Counters: 2 pumps and 1 injector leave the third party and are
    // allocated; each item's movement counter goes up by one.
    EXPECT_EQ(DoItem(*c, 8801), (Contadores{3, 3, 8}));
    // The injector starts at 1 with the third party, 0 allocated and a null movement counter. One
    // unit comes back, giving 0 and 1, and the null counter is treated as 0 and becomes 1.
    EXPECT_EQ(DoItem(*c, 8802), (Contadores{0, 1, 1}));
    // The filter was remitted with the other two but is not on the invoice, so its counters keep
    // the fixture's values.
    EXPECT_EQ(DoItem(*c, 8803), (Contadores{2, 0, 3}));
    // The invoice item receives the part's new movement number: the pump went from 7 to 8, so its
    // item holds 8. The injector's item holds 1 in the same way.
    EXPECT_EQ(Int(*c, "select ORDEM_TRANSACAO from FAT_MOVIMENTO_ITEM" + ChaveNota(5001) + " and ORDEM = 1"), 8);
    EXPECT_EQ(Int(*c, "select ORDEM_TRANSACAO from FAT_MOVIMENTO_ITEM" + ChaveNota(5001) + " and ORDEM = 2"), 1);
    // Both items of the invoice are marked as processed. The refused and failing cases further
    // down look at the same mark to show that nothing was done.
    EXPECT_EQ(Int(*c, "select count(*) from FAT_MOVIMENTO_ITEM" + ChaveNota(5001) + " and CALCULADO = 'F'"), 2);
    // Average cost: 40.00 + 15.25 and 36.50 + 14.00.
    EXPECT_DOUBLE_EQ(Num(*c, "select TOT_CUSTO_MEDIO from FAT_MOVIMENTO_CAPA" + ChaveNota(5001)), 55.25);
    EXPECT_DOUBLE_EQ(Num(*c, "select TOT_CUSTO_MEDIO_SEM_ICMSRET from FAT_MOVIMENTO_CAPA" + ChaveNota(5001)), 50.50);
    // The fixture already has the header in status F, so this checks that a return leaves it
    // there.
    EXPECT_EQ(Txt(*c, "select STATUS from FAT_MOVIMENTO_CAPA" + ChaveNota(5001)), "F");

    // The remitted lines of the returned parts are on the order again under
    // the return's contact; the filter (not returned) and the line of no
    // requested part stay as they were.
    EXPECT_EQ(Linha(*c, 7100, 1), "R/7102");
    EXPECT_EQ(Linha(*c, 7100, 2), "R/7102");
    EXPECT_EQ(Linha(*c, 7100, 3), "T/0");
    EXPECT_EQ(Linha(*c, 7100, 4), "A/0");
    // The requested parts follow their order lines: those of the pump and the injector go from 2
    // to 9, and that of the filter stays at 2.
    EXPECT_EQ(Solicitada(*c, 7100, 1), 9);
    EXPECT_EQ(Solicitada(*c, 7100, 2), 9);
    EXPECT_EQ(Solicitada(*c, 7100, 3), 2);

    // The counter-sale lines of the return's contact go; others stay.
    EXPECT_EQ(Int(*c, "select count(*) from PEC_PECA_BALCAO where ATENDE_BALCAO = 7102"), 0);
    // This line is for the same part, 8801, but under contact 7199. It would disappear if the
    // lines were deleted by part instead of by contact.
    EXPECT_EQ(Int(*c, "select count(*) from PEC_PECA_BALCAO where ATENDE_BALCAO = 7199"), 1);

    // The return's contact (origin "E") is closed on the processing day, its
    // reception closed, and a third providence records the sale.
    EXPECT_EQ(Txt(*c, "select SITUACAO || RESULTADO from CAC_CONTATO where CONTATO = 7102"), "FR");
    // The processing date was sent with the time 14:35:10, and the closing date is stored at
    // midnight: the time of day is dropped.
    EXPECT_EQ(Txt(*c, "select cast(DTA_FECHAMENTO as varchar(24)) from CAC_CONTATO where CONTATO = 7102"),
              "2026-12-16 00:00:00.0000");
    // The reception that closes is the one of the invoice's contact. Attendance 7100, for which
    // the parts went out, stays open in state 1, as the next line checks.
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_ATENDIMENTO where CONTATO = 7102"), 9);
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_ATENDIMENTO where CONTATO = 7100"), 1);
    // The fixture gives this contact two providences, so one more makes three and the new one gets
    // number 3.
    EXPECT_EQ(Int(*c, "select count(*) from CAC_PROVIDENCIA where CONTATO = 7102"), 3);
    // User 3 and contact form 1 are copied from the contact row, where user 3 opened the contact;
    // the same user is the one it is forwarded to. The joined text also needs these columns to be
    // filled, since joining a null gives null in SQL.
    EXPECT_EQ(Txt(*c,
                  "select USUARIO || '|' || FORMA_CONTATO || '|' || TIPO_PROVIDENCIA || SUB_TIPO_PROVIDENCIA || '|' "
                  "|| cast(DTA_PROVIDENCIA as date) || '|' || DES_PROVIDENCIA || '|' || ATIVO_PASSIVO || '|' || "
                  "USUARIO_ENCAMINHADO from CAC_PROVIDENCIA where CONTATO = 7102 and PROVIDENCIA = 3"),
              "3|1|FN|2026-12-16|VENDA EXECUTADA|P|3");

    // The return is cancelled. Cost totals and the contact are left alone
    // (set apart here so that a write would show).
    ASSERT_TRUE(RunDml(*c, "update FAT_MOVIMENTO_CAPA set TOT_CUSTO_MEDIO = 0" + ChaveNota(5001)));
    // With the contact open again, a cancellation that closed it as the return does would be seen
    // below.
    ASSERT_TRUE(RunDml(*c, "update CAC_CONTATO set SITUACAO = 'A' where CONTATO = 7102"));
    // The same invoice and contact as before, now with kind "C" and the next day's date, which
    // must show up as the cancellation date.
    const Resposta cancela = Atualiza(*c, 7102, 5001, "PE1", "C", "17/12/2026 09:00:00");
    EXPECT_TRUE(cancela.ok);
    EXPECT_EQ(cancela.mensagem, "");
    // The two pumps go back to the third party: 3 + 2 = 5 there and 3 - 2 = 1 allocated, the
    // starting values. The movement counter stays at 8, since a cancellation neither takes the
    // number back nor uses a new one.
    EXPECT_EQ(DoItem(*c, 8801), (Contadores{5, 1, 8}));
    EXPECT_EQ(DoItem(*c, 8802), (Contadores{1, 0, 1}));
    int usuario = 0;
    // The user number depends on the session, so it is read from the server module of this same
    // session instead of being written as a constant.
    InSession(c->SessionId(), [&] { usuario = dms::RetornadmOficinaServer()->Aplicacao->Usuario(); });
    // The header is kept and marked as cancelled with the day and the user, in contrast to a
    // deletion, which removes it.
    EXPECT_EQ(Txt(*c,
                  "select STATUS || '|' || DTA_CANCELAMENTO_NOTA || '|' || USUARIO_CANCELAMENTO from "
                  "FAT_MOVIMENTO_CAPA" +
                      ChaveNota(5001)),
              "C|2026-12-17|" + std::to_string(usuario));
    // The lines return to state T and lose the return contact, so they look as they did before the
    // return.
    EXPECT_EQ(Linha(*c, 7100, 1), "T/0");
    EXPECT_EQ(Linha(*c, 7100, 2), "T/0");
    // The requested parts do not get their old state 2 back: the cancellation leaves them in 5.
    // The filter, which the return did not touch, is still in 2.
    EXPECT_EQ(Solicitada(*c, 7100, 1), 5);
    EXPECT_EQ(Solicitada(*c, 7100, 2), 5);
    EXPECT_EQ(Solicitada(*c, 7100, 3), 2);
    // The total was set to 0 above, so a cancellation that added up the costs again would give
    // 55.25 here.
    EXPECT_DOUBLE_EQ(Num(*c, "select TOT_CUSTO_MEDIO from FAT_MOVIMENTO_CAPA" + ChaveNota(5001)), 0);
    EXPECT_EQ(Txt(*c, "select SITUACAO from CAC_CONTATO where CONTATO = 7102"), "A");
    // The count is still 3: the cancellation neither adds a providence nor removes the one the
    // return wrote.
    EXPECT_EQ(Int(*c, "select count(*) from CAC_PROVIDENCIA where CONTATO = 7102"), 3);
}

// The fixture has no service order for attendance 7200, so the search for the lines cannot start
// from an order number. This test covers the other way to them, through the contact of the
// remittance invoice.
TEST_F(AtendimentoCampoTest, WithoutAServiceOrderTheLinesRemittedForTheAttendanceComeBack) {
    auto c = Session({{kOficina}});
    // Contact 7202 is linked to attendance 7200, and the probe's line belongs to order 7250, a
    // number that neither the call nor the invoice carries.
    const Resposta d = Atualiza(*c, 7202, 5002, "PE1", "D", "16/12/2026 10:00:00");
    EXPECT_TRUE(d.ok);
    // Matched by their remittance contact, whatever their state; the coil
    // was not on the invoice and the other probe was remitted elsewhere.
    EXPECT_EQ(Linha(*c, 7250, 1), "R/7202");
    // This line was remitted under the right contact, 7200, but for item 8812, which the invoice
    // does not have. Both the contact and the part have to match.
    EXPECT_EQ(Linha(*c, 7250, 2), "T/0");
    // The opposite case: the right part, 8811, remitted under contact 7299.
    EXPECT_EQ(Linha(*c, 7250, 3), "T/0");
    EXPECT_EQ(Solicitada(*c, 7250, 1), 9);
    // The requested parts behind the two lines that did not match keep their state 2.
    EXPECT_EQ(Solicitada(*c, 7250, 2), 2);
    EXPECT_EQ(Solicitada(*c, 7250, 3), 2);
    // One of the two probes comes back: 2 - 1 = 1 with the third party and 0 + 1 = 1 allocated.
    // The movement counter goes from 0 to 1.
    EXPECT_EQ(DoItem(*c, 8811), (Contadores{1, 1, 1}));
    // The invoice's contact is not a return contact (origin "P"): it stays
    // open, with no providence; its reception is not of origin "P" either.
    EXPECT_EQ(Txt(*c, "select SITUACAO from CAC_CONTATO where CONTATO = 7202"), "A");
    EXPECT_EQ(Int(*c, "select count(*) from CAC_PROVIDENCIA where CONTATO = 7202"), 0);
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_ATENDIMENTO where CONTATO = 7202"), 1);
}

// An exit invoice sells the part instead of bringing it back, so the costs, the movement number
// and the contact are dealt with while the third-party and allocated quantities stay put.
TEST_F(AtendimentoCampoTest, TheExitInvoiceClosesTheSaleWithoutMovingQuantities) {
    auto c = Session({{kOficina}});
    // A part type other than "ST" keeps the counter-sale lines.
    const Resposta s = Atualiza(*c, 0, 5003, "PV1", "S", "15/12/2026 18:20:00", "OF");
    EXPECT_TRUE(s.ok);
    // The quantities 0 and 2 are the fixture's, and the movement counter goes from 11 to 12.
    EXPECT_EQ(DoItem(*c, 8821), (Contadores{0, 2, 12}));
    EXPECT_EQ(Int(*c, "select ORDEM_TRANSACAO from FAT_MOVIMENTO_ITEM" + ChaveNota(5003)), 12);
    // The invoice has a single item, so the totals equal that item's two average costs, 320.40 and
    // 301.15.
    EXPECT_DOUBLE_EQ(Num(*c, "select TOT_CUSTO_MEDIO from FAT_MOVIMENTO_CAPA" + ChaveNota(5003)), 320.40);
    EXPECT_DOUBLE_EQ(Num(*c, "select TOT_CUSTO_MEDIO_SEM_ICMSRET from FAT_MOVIMENTO_CAPA" + ChaveNota(5003)), 301.15);
    EXPECT_EQ(Int(*c, "select count(*) from PEC_PECA_BALCAO where ATENDE_BALCAO = 7302"), 1);
    // This contact has origin "P" and is closed all the same, while the return invoice of the
    // previous test left a contact of that origin open. The origin decides differently for the two
    // kinds.
    EXPECT_EQ(Txt(*c, "select SITUACAO || RESULTADO from CAC_CONTATO where CONTATO = 7302"), "FR");
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_ATENDIMENTO where CONTATO = 7302"), 9);
    // The contact's first providence, by the user who opened it.
    EXPECT_EQ(Txt(*c,
                  "select PROVIDENCIA || '|' || USUARIO || '|' || FORMA_CONTATO || '|' || USUARIO_ENCAMINHADO "
                  "from CAC_PROVIDENCIA where CONTATO = 7302"),
              "1|2|4|2");
}

// A deletion moves the parts as a cancellation does, but the invoice rows are removed instead of
// being marked.
TEST_F(AtendimentoCampoTest, ADeletedReturnInvoiceGoesWithItsItemsAndThePartsAreWithTheThirdPartyAgain) {
    auto c = Session({{kOficina}});
    const Resposta e = Atualiza(*c, 7402, 5004, "PE1", "E", "16/12/2026 11:00:00");
    EXPECT_TRUE(e.ok);
    // The header and its items are both checked, so that no item is left behind without a header.
    EXPECT_EQ(Int(*c, "select count(*) from FAT_MOVIMENTO_CAPA" + ChaveNota(5004)), 0);
    EXPECT_EQ(Int(*c, "select count(*) from FAT_MOVIMENTO_ITEM" + ChaveNota(5004)), 0);
    // The three starters go out again: 1 + 3 = 4 with the third party and 3 - 3 = 0 allocated. The
    // movement counter stays at 2, as in a cancellation.
    EXPECT_EQ(DoItem(*c, 8831), (Contadores{4, 0, 2}));
    EXPECT_EQ(Linha(*c, 7400, 1), "T/0");
    // State 5, as after a cancellation; the fixture had the requested part in 9.
    EXPECT_EQ(Solicitada(*c, 7400, 1), 5);
    // The contact has origin "E", which a return would close, but a deletion leaves it open.
    EXPECT_EQ(Txt(*c, "select SITUACAO from CAC_CONTATO where CONTATO = 7402"), "A");
}

// Two calls with nothing to do end differently: a missing invoice counts as success, while a kind
// the server does not know is an error with a message.
TEST_F(AtendimentoCampoTest, AnUnknownInvoiceChangesNothingAndAnUnknownKindIsRefused) {
    auto c = Session({{kOficina}});
    // The contact is a real one, so it is the unknown invoice number that makes this call do
    // nothing.
    const Resposta nenhuma = Atualiza(*c, 7102, 999999, "PE1", "D", "16/12/2026 11:00:00");
    EXPECT_TRUE(nenhuma.ok);
    EXPECT_EQ(nenhuma.mensagem, "");

    // Invoice 5005 exists and could be settled, so the refusal can come only from the kind "X".
    const Resposta invalida = Atualiza(*c, 7502, 5005, "PE1", "X", "16/12/2026 11:00:00");
    EXPECT_FALSE(invalida.ok);
    // The test asks for some text without fixing its wording.
    EXPECT_NE(invalida.mensagem, "");
    // No item marked and the counter-sale line still there show that the refusal left no half-done
    // settlement behind.
    EXPECT_EQ(Int(*c, "select count(*) from FAT_MOVIMENTO_ITEM" + ChaveNota(5005) + " and CALCULADO = 'F'"), 0);
    EXPECT_EQ(Int(*c, "select count(*) from PEC_PECA_BALCAO where ATENDE_BALCAO = 7502"), 1);
}

// What a failed settlement of invoice 5005 must have left: nothing.
void EsperaNotaIntacta(const std::function<double(const std::string&)>& num,
                       const std::function<std::string(const std::string&)>& txt) {
    // The expected numbers are the fixture's own for item 8841: 2 with the third party, 0
    // allocated and movement counter 5. The two readers come in as functions because the suite's
    // helpers are protected and this function is outside the class.
    EXPECT_DOUBLE_EQ(num("select QTD_TERCEIROS from PEC_ITEM_REVENDA where ITEM_ESTOQUE = 8841"), 2);
    EXPECT_DOUBLE_EQ(num("select QTD_ALOCADA from PEC_ITEM_REVENDA where ITEM_ESTOQUE = 8841"), 0);
    EXPECT_DOUBLE_EQ(num("select ORDEM_TRANSACAO from PEC_ITEM_REVENDA where ITEM_ESTOQUE = 8841"), 5);
    EXPECT_EQ(txt("select SITUACAO from OFI_PECA_OS where NRO_OS = 7500"), "T");
    EXPECT_DOUBLE_EQ(num("select SITUACAO from OFI_PECA_SOLICITADA where CONTATO = 7500"), 2);
    EXPECT_EQ(txt("select coalesce(CALCULADO, '-') from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = 5005"), "-");
    EXPECT_DOUBLE_EQ(
        num("select coalesce(TOT_CUSTO_MEDIO, -1) from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 5005"), -1);
    // The contact is closed before its providence is written, so this value would be F if the
    // failing step left the earlier ones in place.
    EXPECT_EQ(txt("select SITUACAO from CAC_CONTATO where CONTATO = 7502"), "A");
    EXPECT_DOUBLE_EQ(num("select count(*) from PEC_PECA_BALCAO where ATENDE_BALCAO = 7502"), 1);
}

// The trigger on CAC_PROVIDENCIA refuses any insert for contact 7502. The settlement therefore
// fails late, after the parts and the contact have been changed, which is what makes the undoing
// worth checking.
TEST_F(AtendimentoCampoTest, AFailingStepAnswersFalseAndLeavesNothingWrittenWithoutTheClientsTransaction) {
    auto c = Session({{kOficina}});
    // These lambdas may use the protected helpers because they are written inside a test of the
    // class; they carry the session along to the check function.
    auto num = [&](const std::string& sql) { return Num(*c, sql); };
    auto txt = [&](const std::string& sql) { return Txt(*c, sql); };

    // Inside the client's transaction the settlement opens none of its own:
    // the steps before the failing providence are there until the client
    // rolls back.
    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    // This return would move the radiator of order 7500, and everything up to the providence
    // succeeds.
    const Resposta naTransacao = Atualiza(*c, 7502, 5005, "PE1", "D", "16/12/2026 12:00:00");
    EXPECT_FALSE(naTransacao.ok);
    // A failing providence gives no message, unlike a requested part that cannot be updated.
    EXPECT_EQ(naTransacao.mensagem, "");
    // The line is already in state R and the contact in F: the steps done before the failure are
    // visible to the same session.
    EXPECT_EQ(Txt(*c, "select SITUACAO from OFI_PECA_OS where NRO_OS = 7500"), "R");
    EXPECT_EQ(Txt(*c, "select SITUACAO from CAC_CONTATO where CONTATO = 7502"), "F");
    // The failed settlement must not end the client's transaction; the rollback on the next line
    // belongs to the client.
    ASSERT_EQ(c->Call(kConexao, "EmTransacao").result, true);
    ASSERT_EQ(c->Call(kConexao, "RollbackTransacao").result, true);
    EsperaNotaIntacta(num, txt);

    // Without one, the failure undoes every step.
    const Resposta sozinha = Atualiza(*c, 7502, 5005, "PE1", "D", "16/12/2026 12:00:00");
    EXPECT_FALSE(sozinha.ok);
    EXPECT_EQ(sozinha.mensagem, "");
    EsperaNotaIntacta(num, txt);
    // The transaction the settlement opened for itself has to be closed after the failure, or the
    // session's next work would fall inside it.
    EXPECT_EQ(c->Call(kConexao, "EmTransacao").result, false);
}

// The trigger on OFI_PECA_SOLICITADA refuses state 5 for contact 7600, which is the state a
// cancellation gives the requested part. No client transaction is open, so the settlement has to
// undo its own work.
TEST_F(AtendimentoCampoTest, ARequestedPartThatCannotBeUpdatedIsReportedAndTheCancellationUndone) {
    auto c = Session({{kOficina}});
    const Resposta r = Atualiza(*c, 7602, 5006, "PE1", "C", "18/12/2026 08:00:00");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.mensagem, kMsgDevolucao);
    // The header must still be F and not C: the cancellation mark goes away together with the
    // other steps.
    EXPECT_EQ(Txt(*c, "select STATUS from FAT_MOVIMENTO_CAPA" + ChaveNota(5006)), "F");
    // The order line keeps state R and its return contact 7602, and the requested part keeps 9.
    EXPECT_EQ(Linha(*c, 7600, 1), "R/7602");
    EXPECT_EQ(Solicitada(*c, 7600, 1), 9);
    // These are the fixture's values. A cancellation that went through would have given 1 with the
    // third party and 0 allocated.
    EXPECT_EQ(DoItem(*c, 8851), (Contadores{0, 1, 4}));
}

// Invoice consolidation calls the settlement through an installed function and not through the
// client. The optional answer separates a session without the workshop module from a settlement
// that ran and gave true or false.
TEST_F(AtendimentoCampoTest, TheIncomingInvoiceConsolidationReachesTheSessionsWorkshopModule) {
    const auto& hook = dms::AtualizaAtendimentoCampoInstalada();
    // An ASSERT, because calling an empty function below would end the test with an error that
    // says less than this line.
    ASSERT_TRUE(static_cast<bool>(hook));
    // A session opened without the workshop module: the installed function finds nothing to call
    // there and answers with no value instead of false.
    auto sem = Session();
    InSession(sem->SessionId(), [&] {
        std::string mensagem = "x";
        EXPECT_EQ(
            hook(nullptr, 1, 1, 7102, 999999, 1, "1", "PE1", "D", "INTERBASE", "16/12/2026 11:00:00", mensagem, ""),
            std::nullopt);
    });
    // The same call in a session that has the module. Invoice 999999 does not exist, so the
    // settlement answers true and changes nothing.
    auto com = Session({{kOficina}});
    InSession(com->SessionId(), [&] {
        // The text starts as "x" so that the check below proves the settlement cleared it; an
        // empty start would hide a message that was never touched.
        std::string mensagem = "x";
        EXPECT_EQ(
            hook(nullptr, 1, 1, 7102, 999999, 1, "1", "PE1", "D", "INTERBASE", "16/12/2026 11:00:00", mensagem, ""),
            std::optional<bool>(true));
        EXPECT_EQ(mensagem, "");
    });
}

}  // namespace
