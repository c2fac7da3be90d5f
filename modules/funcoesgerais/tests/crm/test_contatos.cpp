// Contact routines: open contacts at month end, lead contacts, the
// customer's pool marker and the Ford Fácil remittance queue.
#include "crm_suite.h"

namespace crm_teste {
namespace {

class ContatosTest : public CrmSuite {};

TEST_F(ContatosTest, VerificaContatosAtMonthEnd) {
    // January 2026 of branch 1: the closing period runs from Wednesday 28/01
    // (marked) over the working days 29 and 30 up to the half day 31/01.
    auto c = Sessao();
    Dml(*c,
        "update GER_CALENDARIO set ULTIMO_DIA = 'S' where EMPRESA = 1 and REVENDA = 1 and DTA_CALENDARIO = "
        "'2026-01-28'");
    // An open contact of user 3, systematic "SIS", closing likelihood 2, last
    // open measure on 30/01 (a closed one on 02/01 does not count).
    for (const char* sql : {
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, USUARIO_ENCAMINHADO, TIPO_SISTEMATICA, "
             "DTA_CONTATO) values (1, 1, 7701, 'A', 3, 'SIS', '2026-01-05 10:00:00')",
             "insert into CAC_INTERESSE (EMPRESA, REVENDA, CONTATO, INTERESSE, POSSIBILIDADE_FECHAR) values (1, 1, "
             "7701, 1, 2)",
             "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, DTA_PROVIDENCIA) values (1, 1, "
             "7701, 1, '2026-01-30 15:00:00')",
             "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, DTA_PROVIDENCIA, "
             "PROVIDENCIA_ENCERRADA) values (1, 1, 7701, 2, '2026-02-02 15:00:00', 'S')",
         })
        Dml(*c, sql);
    // Inside the closing period: True without looking at contacts.
    c->Call("TAplicacaoServer", "SetDataProcessamento", {"29/01/2026"});
    EXPECT_EQ(Chama(*c, "VerificaContatos", {1, 2026, 99, "X"}), true);
    // After it: the contact of 30/01 lies in 28/01 .. 31/01.
    c->Call("TAplicacaoServer", "SetDataProcessamento", {"03/02/2026"});
    EXPECT_EQ(Chama(*c, "VerificaContatos", {1, 2026, 3, "SIS"}), true);
    EXPECT_EQ(Chama(*c, "VerificaContatos", {1, 2026, 3, "OUTRA"}), false);
    EXPECT_EQ(Chama(*c, "VerificaContatos", {1, 2026, 2, "SIS"}), false);
    Dml(*c, "update CAC_INTERESSE set POSSIBILIDADE_FECHAR = 3 where EMPRESA = 1 and REVENDA = 1 and CONTATO = 7701");
    EXPECT_EQ(Chama(*c, "VerificaContatos", {1, 2026, 3, "SIS"}), false);
    Dml(*c, "update CAC_INTERESSE set POSSIBILIDADE_FECHAR = 1 where EMPRESA = 1 and REVENDA = 1 and CONTATO = 7701");
    Dml(*c, "update CAC_CONTATO set SITUACAO = 'F' where EMPRESA = 1 and REVENDA = 1 and CONTATO = 7701");
    EXPECT_EQ(Chama(*c, "VerificaContatos", {1, 2026, 3, "SIS"}), false);
    Dml(*c, "update CAC_CONTATO set SITUACAO = 'A' where EMPRESA = 1 and REVENDA = 1 and CONTATO = 7701");

    // February has no marker: the period runs from its first day to the
    // start of the next (01/02 00:00 .. 02/02 00:00).
    Dml(*c,
        "update CAC_PROVIDENCIA set DTA_PROVIDENCIA = '2026-02-01 18:00:00' where EMPRESA = 1 and REVENDA = 1 and "
        "CONTATO = 7701 and PROVIDENCIA = 1");
    EXPECT_EQ(Chama(*c, "VerificaContatos", {2, 2026, 3, "SIS"}), true);
    Dml(*c,
        "update CAC_PROVIDENCIA set DTA_PROVIDENCIA = '2026-02-02 08:00:00' where EMPRESA = 1 and REVENDA = 1 and "
        "CONTATO = 7701 and PROVIDENCIA = 1");
    EXPECT_EQ(Chama(*c, "VerificaContatos", {2, 2026, 3, "SIS"}), false);
    // Not yet past the first day of February.
    c->Call("TAplicacaoServer", "SetDataProcessamento", {"01/02/2026"});
    EXPECT_EQ(Chama(*c, "VerificaContatos", {2, 2026, 99, "X"}), true);
}

TEST_F(ContatosTest, LeadContactsAndPoolMarker) {
    auto c = Sessao();
    Dml(*c, "insert into CAC_CONTATO_LEAD (EMPRESA, REVENDA, CONTATO) values (1, 1, 7801)");
    EXPECT_EQ(Chama(*c, "ExisteContatoLead", {1, 1, 7801}), true);
    EXPECT_EQ(Chama(*c, "ExisteContatoLead", {1, 2, 7801}), false);

    Dml(*c, "insert into FAT_CLIENTE (CLIENTE, NOME) values (7801, 'Cliente bolsão')");
    std::vector<std::string> msgs;
    ComMensagens(*c, "AtualizaClienteBolsao", {7801, "S", kCallback}, msgs);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(Valor(*c, "select BOLSAO from FAT_CLIENTE where CLIENTE = 7801"), "S");
    ComMensagens(*c, "AtualizaClienteBolsao", {7801, "", kCallback}, msgs);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(Valor(*c, "select BOLSAO from FAT_CLIENTE where CLIENTE = 7801"), "S");
    // A value the column cannot hold.
    ComMensagens(*c, "AtualizaClienteBolsao", {7801, "NAO", kCallback}, msgs);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0], "mtError#$#[Erro 2479] Erro ao atualizar [Campo \"Bolsão\" do Cadastro de Clientes].");
    EXPECT_EQ(Valor(*c, "select BOLSAO from FAT_CLIENTE where CLIENTE = 7801"), "S");
}

TEST_F(ContatosTest, FordFacilQueuesSalesContactsOnce) {
    auto c = Sessao(1, "10/03/2026");
    for (const char* sql : {
             "insert into GER_DEPARTAMENTO (EMPRESA, REVENDA, DEPARTAMENTO, DES_DEPARTAMENTO, IDENTIFICACAO) values "
             "(1, 1, 7930, 'Veículos', 'V')",
             // An interest and no proposal: "FL".
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, DTA_CONTATO, ORIGEM) values (1, 1, "
             "7901, 7930, '2026-03-09 10:00:00', 'E')",
             "insert into CAC_INTERESSE (EMPRESA, REVENDA, CONTATO, INTERESSE, POSSIBILIDADE_FECHAR) values (1, 1, "
             "7901, 3, 2)",
             // A proposal in situation 8 without the automaker's order: none.
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, DTA_CONTATO, ORIGEM) values (1, 1, "
             "7902, 7930, '2026-03-10 10:00:00', 'P')",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, SITUACAO, VEICULO) values (1, 1, 79021, "
             "7902, '8', 55)",
             // A proposal in situation 2 and a measure: "AP" for the measure.
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, DTA_CONTATO, ORIGEM) values (1, 1, "
             "7903, 7930, '2026-01-10 10:00:00', 'E')",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, SITUACAO, VEICULO) values (1, 1, 79031, "
             "7903, '2', 56)",
             "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, DTA_PROVIDENCIA) values (1, 1, "
             "7903, 4, '2026-03-09 08:00:00')",
             // Vehicle receipt with nothing else: "RB"; too old a contact: none.
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, DTA_CONTATO, ORIGEM, DES_CONTATO) "
             "values (1, 1, 7904, 7930, '2026-03-09 00:00:00', 'E', 'RECEBIMENTO VEICULO')",
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, DTA_CONTATO, ORIGEM) values (1, 1, "
             "7905, 7930, '2026-03-08 23:00:00', 'P')",
             // Not a vehicle-sales department: none.
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, DTA_CONTATO, ORIGEM) values (1, 1, "
             "7906, 10, '2026-03-10 10:00:00', 'P')",
         })
        Dml(*c, sql);
    const std::string fila =
        "select coalesce(list(L, ' | '), '') from (select CONTATO || ':' || PROVIDENCIA || ':' || TIPO_REMESSA || ':' "
        "|| coalesce(cast(INTERESSE as varchar(10)), '-') || ':' || coalesce(cast(PROPOSTA as varchar(10)), '-') || "
        "':' || coalesce(cast(VEICULO as varchar(10)), '-') || ':' || SITUACAO as L from FOR_FORD_FACIL where "
        "CONTATO between 7900 and 7999 order by CONTATO)";
    Chama(*c, "PesquisaContatosFordFacil", Json::array());
    const std::string esperado = "7901:0:FL:3:-:-:0 | 7903:4:AP:-:79031:56:0 | 7904:0:RB:-:-:-:0";
    EXPECT_EQ(Valor(*c, fila), esperado);
    Chama(*c, "PesquisaContatosFordFacil", Json::array());
    EXPECT_EQ(Valor(*c, fila), esperado);
    // With the automaker's order the cancelled proposal is queued.
    Dml(*c, "update VEI_PROPOSTA set PEDIDO_FORD = 'F123' where PROPOSTA = 79021");
    Chama(*c, "PesquisaContatosFordFacil", Json::array());
    EXPECT_EQ(Valor(*c, fila),
              "7901:0:FL:3:-:-:0 | 7902:0:CA:-:79021:55:0 | 7903:4:AP:-:79031:56:0 | 7904:0:RB:-:-:-:0");
}

}  // namespace
}  // namespace crm_teste
