// The change stamp of a service order and the automakers' order queues:
// nothing happens for an order number that is not above 0; the Ford status
// codes with the "TR" row a second before the code that leaves "TS"; the
// automaker group's rows in both queues (the switch read trimmed), a failing
// insert logged while the caller's flow goes on; the Hyundai codes without
// repeating an untransmitted row; the Nissan branch's "I" row (its export
// in test_integracao_sin.cpp).
#include <memory>
#include <string>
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

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kOficina = "TdmOficinaServer";

std::string Os(int nro, char situacao, const char* encerramento = "null") {
    return "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, DTA_EMISSAO, SITUACAO_OS, "
           "DTA_ENCERRAMENTO) values (1, 1, " +
           std::to_string(nro) + ", " + std::to_string(nro) + ", '2026-12-01 08:00:00', '" + situacao + "', " +
           encerramento + ")";
}
std::string Servico(int nro, int lancamento, const char* situacao) {
    return "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, SITUACAO, QUANTIDADE) "
           "values (1, 1, " +
           std::to_string(nro) + ", " + std::to_string(lancamento) + ", " + std::to_string(nro) + ", '" + situacao +
           "', 1)";
}
std::string Fila(const char* tabela, int nro, const char* tipo, const char* inclusao, const char* transmissao) {
    return std::string("insert into ") + tabela + " (EMPRESA, REVENDA, NRO_OS, TIPO, DTA_INCLUSAO, DTA_TRANSMISSAO) "
           "values (1, 1, " + std::to_string(nro) + ", '" + tipo + "', '" + inclusao + "', " + transmissao + ")";
}

std::vector<std::string> Fixture() {
    std::vector<std::string> f{
        // Ford: 6331 newest "TS", one line in "O"; 6332 closed, newest "TS"
        // with an untransmitted "TR" before it; 6333 with a delivery date;
        // 6334 waiting for a part with its line in "P"; 6335 every line
        // done; 6336 lines in "O" and "A"; 6337 newest "TS" with an
        // untransmitted "TR"; 6338 with a delivery appointment.
        Os(6331, '1'), Servico(6331, 1, "O"),
        Fila("ITC_OS_RENAULT", 6331, "TS", "2026-12-01 10:00:00", "'2026-12-01 11:00:00'"),
        Os(6332, '9', "'2026-12-02'"),
        Fila("ITC_OS_RENAULT", 6332, "TR", "2026-11-30 10:00:00", "null"),
        Fila("ITC_OS_RENAULT", 6332, "TS", "2026-12-01 10:00:00", "null"),
        Os(6333, '1'), "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DTA_ENTREGA) values (1, 1, 6333, "
                       "'2026-12-20 00:00:00')",
        Os(6334, '1'), Servico(6334, 1, "P"), Servico(6334, 2, "F"),
        "insert into OFI_PECA_PENDENTE (EMPRESA, REVENDA, ITEM_ESTOQUE, CONTATO, CONTADOR, NRO_OS, STATUS_PROVIDENCIA) "
        "values (1, 1, 1, 6334, 1, 6334, '2')",
        Os(6335, '1'), Servico(6335, 1, "F"),
        Os(6336, '1'), Servico(6336, 1, "O"), Servico(6336, 2, "A"),
        Os(6337, '1'), Servico(6337, 1, "A"),
        Fila("ITC_OS_RENAULT", 6337, "TR", "2026-11-30 10:00:00", "null"),
        Fila("ITC_OS_RENAULT", 6337, "TS", "2026-12-01 10:00:00", "'2026-12-01 11:00:00'"),
        Os(6338, '1'), "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO) values (1, 1, 6338)",
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CONTATO_ORIGEM) values (1, 1, 6339, 6338)",
        "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, AGENDAMENTO_ENTREGA) values (1, 1, 6339, 'S')",
        // Hyundai: 6341 closed with an untransmitted "E"; 6342 open with a
        // requested service; 6343 open with nothing requested; 6344
        // cancelled, "V" transmitted, no lines; 6345 reopened after a
        // transmitted "A" and a newer transmitted "C".
        "update or insert into HYU_PARAMETRO (EMPRESA, REVENDA, INTEGRA_SAP_OS) values (1, 1, 'S') matching (EMPRESA, REVENDA)",
        Os(6341, '1', "'2026-12-02'"), Fila("ITC_OS_HYUNDAI", 6341, "E", "2026-12-02 10:00:00", "null"),
        Os(6342, '1'), "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO) values (1, 1, "
                       "6342, 1)",
        Os(6343, '1'),
        Os(6344, '7'), Fila("ITC_OS_HYUNDAI", 6344, "V", "2026-12-01 10:00:00", "'2026-12-01 11:00:00'"),
        Os(6345, '1'), "update OFI_ORDEM_SERVICO set DTA_REABERTURA_OS = '2026-12-03 09:00:00', USU_REABERTURA_OS "
                       "= 3 where EMPRESA = 1 and REVENDA = 1 and NRO_OS = 6345",
        Fila("ITC_OS_HYUNDAI", 6345, "A", "2026-12-01 10:00:00", "'2026-12-01 11:00:00'"),
        Fila("ITC_OS_HYUNDAI", 6345, "C", "2026-12-02 10:00:00", "'2026-12-02 11:00:00'"),
        // Automaker group: the second interface switched on with blanks
        // around; 6351 open, 6352 cancelled, 6353 closed, 6354 refused by
        // the second queue.
        "insert into FCA_PARAMETRO (EMPRESA, REVENDA, UTILIZA_INT_OS_20) values (1, 1, ' S ')",
        Os(6351, '1'), Os(6352, '7'), Os(6353, '1', "'2026-12-02'"), Os(6354, '1'),
        "create exception E_FILA_TESTE 'fila recusada'",
        "create trigger T_FILA_TESTE for ITC_OS_FCA before insert as begin if (new.NRO_OS = 6354) then "
        "exception E_FILA_TESTE; end",
        // Nissan: both switches on, but no dealer number to export with.
        "insert into NIS_PARAMETRO (EMPRESA, REVENDA, INTEGRA_SIN_OS) values (1, 1, 'S')",
        "update REN_PARAMETRO set INTEGRA_OS = 'S' where EMPRESA = 1 and REVENDA = 1",
        Os(6361, '1'),
    };
    return f;
}

class FilaMontadoraTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, Fixture()); });
    }

protected:
    // A session of company 1, branch 1 under the brand.
    std::unique_ptr<Client> Oficina(const std::string& marca) {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        modulo = dms::oficina::teste::ModuloDaSessao<TdmOficinaServer>(c->SessionId(), kOficina);
        EXPECT_NE(modulo, nullptr);
        if (modulo) InSession(c->SessionId(), [&] { modulo->Aplicacao->SetMarca(marca); });
        return c;
    }
    static void Atualiza(Client& c, const std::string& nroOs, bool fichaAcompanhamento = false) {
        c.Call(kOficina, "AtualizaDataAlteracaoOS", {"1", "1", nroOs, fichaAcompanhamento});
    }
    // The first column of every row, as text.
    std::vector<std::string> Textos(Client& c, const std::string& sql) {
        std::vector<std::string> r;
        InSession(c.SessionId(), [&] {
            for (const auto& row : modulo->Db().Query(sql).Rows()) r.push_back(row[0].IsNull() ? "<null>" : row[0].AsString());
        });
        return r;
    }
    // The order's queue rows of that table newer than the fixture's, as
    // "TIPO" or "TIPO|PROTOCOLO_RETORNO", oldest first.
    std::vector<std::string> Novas(Client& c, const char* tabela, int nro, bool protocolo = false) {
        return Textos(c, std::string("select trim(TIPO)") + (protocolo ? " || '|' || coalesce(PROTOCOLO_RETORNO, '')" : "") +
                             " from " + tabela + " where NRO_OS = " + std::to_string(nro) +
                             " and DTA_INCLUSAO > '2026-12-10 00:00:00' order by DTA_INCLUSAO");
    }

    TdmOficinaServer* modulo = nullptr;
};

TEST_F(FilaMontadoraTest, AnOrderNumberNotAboveZeroDoesNothingAndAValidOneIsStamped) {
    auto c = Oficina("FORD");
    for (const char* nro : {"0", "-3", "abc", ""}) {
        SCOPED_TRACE(nro);
        Atualiza(*c, nro);
    }
    EXPECT_EQ(Textos(*c, "select count(*) from OFI_ORDEM_SERVICO where DTA_ULTIMA_ALTERACAO is not null")[0], "0");
    EXPECT_EQ(Textos(*c, "select count(*) from ITC_OS_RENAULT where DTA_INCLUSAO > '2026-12-10 00:00:00'")[0], "0");
    // Company or branch missing: nothing either.
    c->Call(kOficina, "AtualizaDataAlteracaoOS", {"", "1", "6335", false});
    EXPECT_TRUE(Novas(*c, "ITC_OS_RENAULT", 6335).empty());

    Atualiza(*c, "6335");
    EXPECT_EQ(Textos(*c, "select count(*) from OFI_ORDEM_SERVICO where NRO_OS = 6335 and DTA_ULTIMA_ALTERACAO > "
                         "'2026-12-10 00:00:00'")[0],
              "1");
}

TEST_F(FilaMontadoraTest, FordStatusCodes) {
    struct Caso {
        int nro;
        std::vector<std::string> novas;
    };
    const std::vector<Caso> casos{
        {6332, {"TR|INCLUSAO AUTOMATICA VODO", "CL|INCLUSAO AUTOMATICA VODO"}},
        {6333, {"CC|INCLUSAO AUTOMATICA VODO"}},
        {6334, {"TS|INCLUSAO AUTOMATICA VODO"}},
        {6335, {"VC|INCLUSAO AUTOMATICA VODO"}},
        {6336, {"TA|INCLUSAO AUTOMATICA VODO"}},
        // An untransmitted "TR" is already queued: no second one.
        {6337, {"TA|INCLUSAO AUTOMATICA VODO"}},
        {6338, {"CC|INCLUSAO AUTOMATICA VODO"}},
    };
    auto c = Oficina("FORD");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nro);
        const auto antes = Novas(*c, "ITC_OS_RENAULT", caso.nro, true);
        Atualiza(*c, std::to_string(caso.nro));
        auto novas = Novas(*c, "ITC_OS_RENAULT", caso.nro, true);
        novas.erase(novas.begin(), novas.begin() + static_cast<long>(antes.size()));
        EXPECT_EQ(novas, caso.novas);
    }
}

TEST_F(FilaMontadoraTest, FordLeavingTSQueuesTRThenTheCodeAtLeastASecondLater) {
    auto c = Oficina("FORD");
    Atualiza(*c, "6331");
    ASSERT_EQ(Novas(*c, "ITC_OS_RENAULT", 6331), (std::vector<std::string>{"TR", "AA"}));
    const auto ms = Textos(*c, "select datediff(millisecond from (select DTA_INCLUSAO from ITC_OS_RENAULT where "
                               "NRO_OS = 6331 and TIPO = 'TR') to (select DTA_INCLUSAO from ITC_OS_RENAULT where "
                               "NRO_OS = 6331 and TIPO = 'AA')) from RDB$DATABASE");
    EXPECT_GE(std::stod(ms[0]), 1000.0);
}

TEST_F(FilaMontadoraTest, AutomakerGroupRowsGoToBothQueuesAndAFailingInsertIsLogged) {
    struct Caso {
        int nro;
        bool ficha;
        const char* tipo;
    };
    auto c = Oficina("JEEP");
    for (const Caso& caso : std::vector<Caso>{{6351, false, "A"}, {6352, false, "C"}, {6353, false, "E"},
                                              {6351, true, "FA"}}) {
        SCOPED_TRACE(caso.tipo);
        Atualiza(*c, std::to_string(caso.nro), caso.ficha);
        EXPECT_EQ(Novas(*c, "ITC_OS_RENAULT", caso.nro).back(), caso.tipo);
        EXPECT_EQ(Novas(*c, "ITC_OS_FCA", caso.nro).back(), caso.tipo);
    }

    // The second queue refuses order 6354: its first row stays, the order
    // is stamped, the call succeeds and the failure is in the error log.
    Atualiza(*c, "6354");
    EXPECT_EQ(Novas(*c, "ITC_OS_RENAULT", 6354), std::vector<std::string>{"A"});
    EXPECT_TRUE(Novas(*c, "ITC_OS_FCA", 6354).empty());
    EXPECT_EQ(Textos(*c, "select count(*) from OFI_ORDEM_SERVICO where NRO_OS = 6354 and DTA_ULTIMA_ALTERACAO is "
                         "not null")[0],
              "1");
    EXPECT_EQ(Textos(*c, "select count(*) from GER_LOG_ERRO where MENSAGEM like '%OS 6354%' and MENSAGEM like "
                         "'%ITC_OS_FCA%' and EMESSAGE like '%fila recusada%'")[0],
              "1");
}

TEST_F(FilaMontadoraTest, HyundaiCodesNeverRepeatAnUntransmittedRow) {
    struct Caso {
        int nro;
        std::vector<std::string> novas;
    };
    const std::vector<Caso> casos{
        {6341, {}},     // "E" already waiting
        {6342, {"I"}},  // open, nothing transmitted, requested service
        {6343, {"V"}},  // open, nothing transmitted, nothing requested
        {6344, {"X"}},  // cancelled after "V" only, without lines
        {6345, {"A"}},  // reopened after a cancellation: "A" again
    };
    auto c = Oficina("HYUN");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nro);
        Atualiza(*c, std::to_string(caso.nro));
        EXPECT_EQ(Novas(*c, "ITC_OS_HYUNDAI", caso.nro), caso.novas);
    }
    // Called again: every code is already waiting.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nro);
        Atualiza(*c, std::to_string(caso.nro));
        EXPECT_EQ(Novas(*c, "ITC_OS_HYUNDAI", caso.nro), caso.novas);
    }
}

TEST_F(FilaMontadoraTest, NissanBranchWithoutDealerNumberGetsTheIRowButNoExport) {
    auto c = Oficina("NISS");
    Atualiza(*c, "6361");
    EXPECT_EQ(Novas(*c, "ITC_OS_RENAULT", 6361), std::vector<std::string>{"I"});
    EXPECT_EQ(Textos(*c, "select count(*) from ITC_SIN")[0], "0");
    // Another brand writes no queue row.
    auto outra = Oficina("VW");
    Atualiza(*outra, "6361");
    EXPECT_EQ(Novas(*outra, "ITC_OS_RENAULT", 6361), std::vector<std::string>{"I"});
}

}  // namespace
