// The split of a reception: the requests of one type letter go to a new
// contact and reception with their budgets, approvals, requested items,
// schedule and pending parts; the source keeps the other letters. Checked
// row by row against hand-built receptions of branch 1.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "suite_oficina.h"
#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "kdt/dates.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kOficina = "TdmOficinaServer";
constexpr const char* kConexao = "TdmConexaoServer";

// A reception with its contact; salesman 41 is a demo salesman of branch 1.
std::vector<std::string> Atendimento(int contato, const char* vendedor, const char* sgPadrao,
                                     const char* cliente = "777") {
    const std::string c = std::to_string(contato);
    // vendedor, sgPadrao and cliente are pasted into the SQL as they come, so a text needs its own
    // quotes ("'SG-1'") and a missing value is the word null. STATUS and OBSERVACAO are both
    // stored empty, which lets a test tell how the copy treats each of them.
    return {"insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, ATIVO_PASSIVO, DEPARTAMENTO, "
            "USUARIO_ABRIU, CLIENTE, ORIGEM, DDD_1, TELEFONE_1, TELEFONE_2) values (1, 1, " +
                c + ", '2026-12-14 08:00:00', 'A', 'P', 30, 3, " + cliente +
                ", 'O', '11', '955550000', '955551111')",
            "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, ORIGEM, SITUACAO, CHASSI, PLACA, "
            "KILOMETRAGEM, NRO_VIRADA, USUARIO, VENDEDOR, STATUS, OBSERVACAO, TIPO_ATENDIMENTO, QTD_TEMPOS, "
            "SG_PADRAO, EXEMPLO, DTA_PREVISTA, MECANICO) values (1, 1, " +
                c + ", 30, 'O', 1, 'SPLIT" + c + "', 'SPL1T00', 20500, 0, 3, " + vendedor +
                ", '', '', 'P', 1.25, " + sgPadrao + ", 'EX-1', null, 11)"};
}

std::string Solicitacao(int contato, int nro, const char* letra, const char* tipo, const char* orcamento) {
    // letra lands in TIPO_SERVICO_OS, the column whose letter decides which requests a split
    // takes. orcamento goes in unquoted, a number or null. The request number fills both
    // SOLICITACAO and NRO_SOLICITACAO.
    return "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, DES_SOLICITACAO, "
           "SITUACAO, TIPO_SERVICO_OS, TIPO_SERVICO, NRO_ORCAMENTO, PROBLEMA) values (1, 1, " +
           std::to_string(contato) + ", " + std::to_string(nro) + ", " + std::to_string(nro) + ", 'Pedido " +
           std::to_string(nro) + "', 1, '" + letra + "', '" + tipo + "', " + orcamento + ", 'Ruído')";
}

// lancamento tells apart the parts of one request: request 2 of 71070 has item 2 as entry 1 and
// item 3 as entry 2.
std::string Peca(int contato, int nro, int lancamento, int item) {
    return "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
           "ITEM_ESTOQUE, QUANTIDADE, QTD_ALOCADA, VAL_UNITARIO, VAL_DESCONTO, SITUACAO) values (1, 1, " +
           std::to_string(contato) + ", " + std::to_string(nro) + ", " + std::to_string(nro) + ", " +
           std::to_string(lancamento) + ", " + std::to_string(item) + ", 2, 0, 10.5, 0, 1)";
}

std::string Servico(int contato, int nro, int lancamento) {
    return "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
           "NRO_LANCAMENTO, SERVICO, QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, SITUACAO) values (1, 1, " +
           std::to_string(contato) + ", " + std::to_string(nro) + ", " + std::to_string(nro) + ", " +
           std::to_string(lancamento) + ", 101, 1, 150, 0, 1)";
}

std::string Programacao(int contato, int nro, const char* tipo, const char* tempo) {
    // The start is set at 13:30 so that the loss of the time shows: after the split the moved row
    // reads 2026-12-14 00:00:00. tempo is unquoted SQL, and the value -1 is the one the fixture's
    // trigger reacts to.
    return "insert into OFI_PROGRAMACAO_OFICINA (EMPRESA, REVENDA, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
           "MECANICO, SECAO_OFICINA, ESPECIALIDADE, TIPO_SERVICO, DTA_INICIO, DTA_AGENDAMENTO, TEMPO, SITUACAO) "
           "values (1, 1, " +
           std::to_string(contato) + ", " + std::to_string(nro) + ", 1, 11, 1, 1, '" + tipo +
           "', '2026-12-14 13:30:00', '2026-12-14 13:30:00', " + tempo + ", 'A')";
}

std::string Pendente(int contato, int nro, int contador) {
    return "insert into OFI_PECA_PENDENTE (EMPRESA, REVENDA, ITEM_ESTOQUE, CONTATO, CONTADOR, NRO_SOLICITACAO, "
           "NRO_LANCAMENTO, QUANTIDADE) values (1, 1, 1, " +
           std::to_string(contato) + ", " + std::to_string(contador) + ", " + std::to_string(nro) + ", 1, 1)";
}

// The statements build on one another in this order: the exception exists before the trigger that
// raises it, and the reception is inserted ahead of the requests, budgets and parts that name its
// contact.
std::vector<std::string> Fixture() {
    std::vector<std::string> s;
    auto mais = [&s](std::vector<std::string> v) { s.insert(s.end(), v.begin(), v.end()); };
    // The four contact settings get distinct values, 4 to 7, so that a swap between them would
    // show in the new contact. The trigger refuses a schedule row with TEMPO -1 under a contact
    // other than 71095; the exemption lets the fixture insert its own row, while the copy to a new
    // contact fails.
    mais({"update OFI_PARAMETRO set TIPO_CONTATO = 4, SUB_TIPO_CONTATO = 5, FORMA_CONTATO = 6, ORIGEM_TRAFEGO = 7 "
          "where EMPRESA = 1 and REVENDA = 1",
          "create exception E_TESTE_DIVISAO 'escrita recusada'",
          "create trigger T_TESTE_DIVISAO for OFI_PROGRAMACAO_OFICINA active before insert as begin if (new.TEMPO = "
          "-1 and new.CONTATO <> 71095) then exception E_TESTE_DIVISAO; end"});

    // 71070: an external request (1) and a warranty one (2) share budget 1,
    // warranty request 3 has budget 2, external request 4 none.
    mais(Atendimento(71070, "41", "'SG-1'"));
    // Splitting off "G" should take requests 2 and 3. With them go three parts (two of request 2,
    // one of request 3), one service, one schedule and one pending part; request 1 keeps one part,
    // one schedule and one pending part, and request 4 its service. Budget 1 is the hard case,
    // because a request that stays refers to it too.
    mais({Solicitacao(71070, 1, "E", "1", "1"), Solicitacao(71070, 2, "G", "2", "1"),
          Solicitacao(71070, 3, "G", "2", "2"), Solicitacao(71070, 4, "E", "1", "null"),
          "insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, SITUACAO, APROVACAO, OBSERVACAO) "
          "values (1, 1, 71070, 1, 1, 71071, 'compartilhado')",
          "insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, SITUACAO, APROVACAO) values (1, 1, "
          "71070, 2, 1, 71072)",
          "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, CONTATO, VAL_APROVADO_MO) values (1, 1, 71071, "
          "71070, 100)",
          "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, CONTATO, VAL_APROVADO_MO) values (1, 1, 71072, "
          "71070, 50)",
          "insert into OFI_ORCAMENTO_MECANICO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, MECANICO) values (1, 1, "
          "71070, 1, 11)",
          "insert into OFI_ORCAMENTO_MECANICO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, MECANICO) values (1, 1, "
          "71070, 2, 11)",
          Peca(71070, 1, 1, 1), Peca(71070, 2, 1, 2), Peca(71070, 2, 2, 3), Peca(71070, 3, 1, 1),
          Servico(71070, 2, 1), Servico(71070, 4, 1), Programacao(71070, 1, "1", "1"),
          Programacao(71070, 2, "2", "1.5"), Pendente(71070, 1, 1), Pendente(71070, 2, 2)});

    // 71080: the salesman is not a salesman of the branch.
    mais(Atendimento(71080, "9999", "null"));
    mais({Solicitacao(71080, 1, "G", "2", "null")});
    // 71090: only external work; its standard text stays behind.
    mais(Atendimento(71090, "41", "'SG-9'"));
    mais({Solicitacao(71090, 1, "E", "1", "null"), Servico(71090, 1, 1)});
    // 71095: the schedule of its warranty request cannot be written under
    // another contact.
    mais(Atendimento(71095, "41", "null"));
    // The service goes in beside the schedule, so that the test can also check that rows other
    // than the refused one are back at the source.
    mais({Solicitacao(71095, 1, "G", "2", "null"), Servico(71095, 1, 1), Programacao(71095, 1, "2", "-1")});
    // 71096, 71097: receptions of the demo's customers of 11 and 14 digits.
    mais(Atendimento(71096, "41", "null", "12345678909"));
    mais({Solicitacao(71096, 1, "G", "2", "null"), Servico(71096, 1, 1)});
    mais(Atendimento(71097, "41", "null", "98765432000198"));
    mais({Solicitacao(71097, 1, "G", "2", "null"), Servico(71097, 1, 1)});
    return s;
}

// A split takes rows away from its source, so the tests that complete one use different
// receptions: 71070, then 71096 and 71097, then 71090. A new test that divides should bring a
// contact of its own.
class ReceptionSplitTest : public dms::oficina::teste::SuiteOficina<Fixture> {
protected:
    static std::unique_ptr<Client> Oficina() {
        // The customer care module is listed next to the workshop one because the split needs it
        // in the session; the test without it, further down, gets an error instead of a number.
        return SessaoOficina<TdmOficinaServer>(kOficina, {"TdmCACServer", kOficina});
    }
    static int Int(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    // A column's text, "<null>" for a null.
    static std::string Txt(Client& c, const std::string& coluna, const std::string& resto) {
        // The cast lets numbers, dates and texts be compared alike as text. In SQL a concatenation
        // with a null part is null as a whole, so "<null>" for a joined expression means that at
        // least one part was null.
        return SqlText(c, "select coalesce(cast(" + coluna + " as varchar(100)), '<null>') from " + resto)
            .get<std::string>();
    }
    // Answers the number of the new contact, or 0 when nothing was divided.
    static int Divide(Client& c, int contato, const char* letra) {
        return c.Call(kOficina, "GravaCopiaAtendimento", {contato, letra}).result.get<int>();
    }
};

TEST_F(ReceptionSplitTest, TheRequestsOfALetterMoveWithTheirBudgetsAndTheSharedApproval) {
    auto c = Oficina();
    const int novo = Divide(*c, 71070, "G");
    // An assertion and not an expectation, because everything after it reads rows by this number.
    ASSERT_GT(novo, 0);
    const std::string n = std::to_string(novo);
    // Ends right after the equals sign, so that a contact number is appended directly and further
    // conditions may follow it.
    const std::string rec = " where EMPRESA = 1 and REVENDA = 1 and CONTATO = ";

    // The new contact and reception.
    const std::string contato = "CAC_CONTATO" + rec + n;
    EXPECT_EQ(Txt(*c, "DES_CONTATO", contato), "ATENDIMENTO NA OFICINA");
    EXPECT_EQ(Txt(*c, "SITUACAO || ORIGEM || ATIVO_PASSIVO", contato), "AOP");
    EXPECT_EQ(Txt(*c, "CLIENTE", contato), "777");
    // 30 is the department of the source, while 4/5/6/7 are the values the fixture wrote to
    // OFI_PARAMETRO.
    EXPECT_EQ(Txt(*c, "DEPARTAMENTO || '/' || TIPO_CONTATO || '/' || SUB_TIPO_CONTATO || '/' || FORMA_CONTATO || '/' || "
                      "ORIGEM_TRAFEGO",
                  contato),
              "30/4/5/6/7");
    EXPECT_EQ(Txt(*c, "USUARIO_ABRIU || '/' || USUARIO_ENCAMINHADO", contato), "3/3");
    EXPECT_EQ(Txt(*c, "DDD_1 || '/' || TELEFONE_1 || '/' || TELEFONE_2", contato), "11/955550000/955551111");
    const std::string atendimento = "OFI_ATENDIMENTO" + rec + n;
    EXPECT_EQ(Txt(*c, "CHASSI || '/' || VENDEDOR || '/' || KILOMETRAGEM || '/' || MECANICO", atendimento),
              "SPLIT71070/41/20500/11");
    EXPECT_EQ(Txt(*c, "STATUS", atendimento), "<null>");  // empty: written null
    EXPECT_EQ(Txt(*c, "'[' || OBSERVACAO || ']'", atendimento), "[]");  // empty text stays empty
    EXPECT_EQ(Txt(*c, "QTD_TEMPOS", atendimento), "1.25");
    EXPECT_EQ(Txt(*c, "SG_PADRAO || '/' || EXEMPLO", atendimento), "SG-1/EX-1");

    // Budgets 1 and 2, requests 2 and 3 with their items, under the new contact.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_ORCAMENTO" + rec + n), 2);
    // The approval keeps its number 71071: the budget is carried over with its reference intact,
    // and GER_APROVACAO is pointed at the new contact, as checked below.
    EXPECT_EQ(Txt(*c, "APROVACAO || '/' || OBSERVACAO", "OFI_ORCAMENTO" + rec + n + " and NRO_ORCAMENTO = 1"),
              "71071/compartilhado");
    // Each entry reads request:budget:problem. The inner select sorts the rows so that the joined
    // list comes out in a fixed order, and the accented text shows that the copy keeps it whole.
    EXPECT_EQ(Txt(*c, "list(NRO_SOLICITACAO || ':' || NRO_ORCAMENTO || ':' || PROBLEMA, ',')",
                  "(select * from OFI_SOLICITACAO" + rec + n + " order by NRO_SOLICITACAO)"),
              "2:1:Ruído,3:2:Ruído");
    // Two parts of request 2 and one of request 3; the part of request 1 stays.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_PECA_SOLICITADA" + rec + n), 3);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SERVICO_SOLICITADO" + rec + n), 1);
    // The approvals follow the budgets; the source keeps none of them.
    EXPECT_EQ(Int(*c, "select count(*) from GER_APROVACAO where APROVACAO in (71071, 71072) and CONTATO = " + n), 2);
    // Zero although request 1 remains: the shared budget goes entirely with the split and is not
    // duplicated.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_ORCAMENTO" + rec + "71070"), 0);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_ORCAMENTO_MECANICO" + rec + "71070"), 0);

    // The schedule of request 2 moved with its start as a date; request 1's stays.
    EXPECT_EQ(Txt(*c, "NRO_SOLICITACAO || ' ' || DTA_INICIO || ' ' || TEMPO", "OFI_PROGRAMACAO_OFICINA" + rec + n),
              "2 2026-12-14 00:00:00.0000 1.50");
    // These lists are not sorted, which is harmless with a single expected row; with more rows the
    // order would need fixing as above.
    EXPECT_EQ(Txt(*c, "list(NRO_SOLICITACAO)", "OFI_PROGRAMACAO_OFICINA" + rec + "71070"), "1");
    EXPECT_EQ(Txt(*c, "list(NRO_SOLICITACAO)", "OFI_PECA_PENDENTE" + rec + n), "2");
    EXPECT_EQ(Txt(*c, "list(NRO_SOLICITACAO)", "OFI_PECA_PENDENTE" + rec + "71070"), "1");

    // The source keeps requests 1 (without its shared budget) and 4.
    EXPECT_EQ(Txt(*c, "list(NRO_SOLICITACAO || ':' || coalesce(NRO_ORCAMENTO, 0), ',')",
                  "(select * from OFI_SOLICITACAO" + rec + "71070 order by NRO_SOLICITACAO)"),
              "1:0,4:0");
    EXPECT_EQ(Txt(*c, "list(NRO_SOLICITACAO)", "OFI_PECA_SOLICITADA" + rec + "71070"), "1");
    EXPECT_EQ(Txt(*c, "list(NRO_SOLICITACAO)", "OFI_SERVICO_SOLICITADO" + rec + "71070"), "4");
    // The source reception itself stays open with what is left; a split copies its header and
    // moves the requests.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_ATENDIMENTO" + rec + "71070"), 1);
}

// The new contact is opened for the reception's customer as he stands, past
// 32 bits included.
TEST_F(ReceptionSplitTest, TheNewContactBelongsToAnElevenOrFourteenDigitCustomer) {
    auto c = Oficina();
    struct Caso {
        int contato;
        const char* cliente;
    };
    // Both numbers exceed 2147483647, the largest signed 32-bit value. They travel as text from
    // the fixture to the comparison, so the test itself cannot cut them short.
    for (const Caso k : {Caso{71096, "12345678909"}, Caso{71097, "98765432000198"}}) {
        SCOPED_TRACE(k.cliente);
        const int novo = Divide(*c, k.contato, "G");
        ASSERT_GT(novo, 0);
        const std::string n = std::to_string(novo);
        EXPECT_EQ(Txt(*c, "CLIENTE", "CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO = " + n), k.cliente);
        // The service of the warranty request has to arrive as well, so a contact opened for the
        // right customer but left without its work would fail.
        EXPECT_EQ(Int(*c, "select count(*) from OFI_SERVICO_SOLICITADO where EMPRESA = 1 and REVENDA = 1 and "
                          "CONTATO = " +
                              n),
                  1);
    }
}

TEST_F(ReceptionSplitTest, WhatMovesAndWhatIsAnswered) {
    auto c = Oficina();
    // The baseline for the refused and the failing splits: the count has to be the same after
    // each, which shows that no contact was left behind.
    const int contatos = Int(*c, "select count(*) from CAC_CONTATO");
    // A salesman outside the branch: nothing at all.
    EXPECT_EQ(Divide(*c, 71080, "G"), 0);
    // No reception was inserted for this number; an unknown contact is answered with 0 and not
    // with an error.
    EXPECT_EQ(Divide(*c, 99999, "G"), 0);
    EXPECT_EQ(Int(*c, "select count(*) from CAC_CONTATO"), contatos);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SOLICITACAO where CONTATO = 71080"), 1);

    // A failing write undoes the whole split, the new contact included.
    EXPECT_EQ(Divide(*c, 71095, "G"), 0);
    EXPECT_EQ(Int(*c, "select count(*) from CAC_CONTATO"), contatos);
    // Request and service are counted at the source because either could have been moved before
    // the schedule was refused.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SOLICITACAO where CONTATO = 71095"), 1);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SERVICO_SOLICITADO where CONTATO = 71095"), 1);

    // A letter without requests still opens the new reception; the standard
    // text goes only with warranty.
    const int semPedidos = Divide(*c, 71090, "G");
    ASSERT_GT(semPedidos, 0);
    // The source has just an "E" request, so the letter asked for decides whether SG_PADRAO and
    // EXEMPLO are copied, not the requests found.
    EXPECT_EQ(Txt(*c, "SG_PADRAO || '/' || EXEMPLO",
                  "OFI_ATENDIMENTO where EMPRESA = 1 and REVENDA = 1 and CONTATO = " + std::to_string(semPedidos)),
              "SG-9/EX-1");
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SOLICITACAO where CONTATO = " + std::to_string(semPedidos)), 0);
    // The same source is divided a second time. This works because the "G" split found no request
    // to take, so the "E" request and its service are still there.
    const int externo = Divide(*c, 71090, "E");
    // The second contact has to get a higher number than the first; an equal one would mean that
    // the reception just opened was reused.
    ASSERT_GT(externo, semPedidos);
    const std::string novo = "OFI_ATENDIMENTO where EMPRESA = 1 and REVENDA = 1 and CONTATO = " + std::to_string(externo);
    EXPECT_EQ(Txt(*c, "SG_PADRAO", novo), "<null>");
    EXPECT_EQ(Txt(*c, "EXEMPLO", novo), "<null>");
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SERVICO_SOLICITADO where CONTATO = " + std::to_string(externo)), 1);
    // The only request of 71090 has gone, and the source is left without any.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SOLICITACAO where CONTATO = 71090"), 0);
}

TEST_F(ReceptionSplitTest, ASessionWithoutCustomerCareGetsAnError) {
    // The general and workshop modules are present, so what is lacking is customer care alone.
    // Unlike a refused split, which answers 0, this reaches the client as a ServerError.
    auto c = Session({{"TdmGeralServer", Json::array({""})}, {kOficina}});
    EXPECT_THROW(c->Call(kOficina, "GravaCopiaAtendimento", {71090, "E"}), ServerError);
}

TEST_F(ReceptionSplitTest, ValuesAreWrittenAsAStatementTakesThem) {
    auto c = Oficina();
    // texto is the exact fragment expected in the SQL: a decimal comma becomes a point, a quote
    // inside a text is doubled, and a day-first date turns into a year-first TIMESTAMP literal. An
    // empty value gives null without quotes in all three methods.
    struct Caso {
        const char* metodo;
        const char* valor;
        const char* texto;
    } casos[] = {
        {"TrocaValor", "12,5", "12.5"},         {"TrocaValor", "-3", "-3"},
        {"TrocaValor", "", "null"},             {"TrocaString", "D'Ávila", "'D''Ávila'"},
        {"TrocaString", "", "null"},            {"TrocaDataHora", "15/12/2026 10:30:00", "TIMESTAMP '2026-12-15 10:30:00'"},
        {"TrocaDataHora", "", "null"},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(c->Call(kOficina, k.metodo, {k.valor}).result.get<std::string>(), k.texto) << k.metodo << k.valor;
    // Anything but a number would become statement text: refused.
    for (const char* v : {"1 or 1=1", "1;", "abc", "1.2.3", "-"})
        EXPECT_THROW(c->Call(kOficina, "TrocaValor", {v}), ServerError) << v;
}

}  // namespace
