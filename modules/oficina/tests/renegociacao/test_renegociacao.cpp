// Renegotiating an order type, removing invoices with those that refer to
// them, closing and reopening empty warranty requests and recomputing an
// order's per-type states, over loopback TCP against a fresh embedded demo
// database.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "pacote_teste.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kOficina = "TdmOficinaServer";
constexpr const char* kConexao = "TdmConexaoServer";

std::string N(int v) { return std::to_string(v); }

// An invoice header with one item and one salesperson; `refere` names the
// invoice it refers to (0: none).
std::vector<std::string> Nota(int numero, int refere, const std::string& industrializacao = "null") {
    const std::string n = N(numero);
    std::string ref = refere ? N(refere) + ", '1', 'S21', 0" : "null, null, null, null";
    return {
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, STATUS, TIPO_INDUSTRIALIZACAO, NF_REFERENCIAL_NOTA, NF_REFERENCIAL_SERIE, "
        "NF_REFERENCIAL_TRANSACAO, NF_REFERENCIAL_CONTADOR) values (1, 1, " + n + ", '1', 'S21', 0, 'A', " +
            industrializacao + ", " + ref + ")",
        "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, ORDEM, ITEM_ESTOQUE) values (1, 1, " + n + ", '1', 'S21', 0, 1, 1)",
        "insert into FAT_NOTAS_VENDEDOR (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, VENDEDOR, TIPO_VENDEDOR) values (1, 1, " + n + ", '1', 'S21', 0, 1, 'V')",
    };
}

// Order `c` of contact `c` (category 77, industrialisation), its external
// type at the front cash desk, with invoice values on its lines.
std::vector<std::string> Ordem(int contato, const std::string& producao) {
    const std::string c = N(contato);
    return {
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE) values (1, 1, " + c + ", 'A', 555)",
        "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE_FATURAMENTO, CLIENTE_EMISSAO_NF, "
        "CLIENTE_FATURAMENTO_S, CLIENTE_EMISSAO_NF_S) values (1, 1, " + c + ", 1, 999, 999, 998, 997)",
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_EXTERNO, "
        "DTA_FIM_EXTERNO, USU_FECHAMENTO_EXT, SERVICO_GARANTIA, SERVICO_INTERNO, SERVICO_REVISAO, CATEGORIA_OS, "
        "ORDEM_PRODUCAO) values (1, 1, " + c + ", " + c + ", '8', 8, '2026-12-15', 3, 1, 0, 0, 77, '" + producao +
            "')",
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, SERVICO, "
        "TIPO_SERVICO, VAL_SERVICO, VAL_DESCONTO, VAL_DESCONTO_FRANQUIA, VAL_SERVICO_IMP, SITUACAO) values (1, 1, " +
            c + ", 1, " + c + ", 1, 100, 1, 90, 10, 4, 5, 'N')",
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, SERVICO, "
        "TIPO_SERVICO, VAL_SERVICO, VAL_DESCONTO, SITUACAO) values (1, 1, " + c + ", 2, " + c +
            ", 1, 9404, 1, 70, 0, 'N')",
        "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
        "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, VAL_DESCONTO_FRANQUIA, VAL_ICMS_COMO_DESCONTO, VAL_UNITARIO_IMP, "
        "PER_IPI, VAL_IPI, SOMA_ICMS_RETIDO, BASE_ICMS_RETIDO, VALOR_ICMS_RETIDO, VAL_FRETE, VAL_SEGURO, "
        "VAL_EMBALAGEM, VAL_ENCARGOS_FINANCEIROS, TIPO_SERVICO, TIPO_LANCAMENTO, SITUACAO) values (1, 1, " + c +
            ", 1, " + c + ", 1, 1, 2, 45.9, 6, 1, 2, 50, 10, 4.5, 'S', 80, 12, 1, 2, 3, 4, '1', 1, 'N')",
        "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
        "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, VAL_DESCONTO_FRANQUIA, TIPO_SERVICO, TIPO_LANCAMENTO, SITUACAO) "
        "values (1, 1, " + c + ", 2, " + c + ", 2, 2, 1, 289.9, 3, 1, '2', 1, 'N')",
        "insert into OFI_FORMA_PAGAMENTO_OS (EMPRESA, REVENDA, NRO_OS, TIPO_SERVICO_OS, CONTADOR, VALOR) values (1, "
        "1, " + c + ", 'E', 1, 100)",
        "insert into OFI_FORMA_PAGAMENTO_OS (EMPRESA, REVENDA, NRO_OS, TIPO_SERVICO_OS, CONTADOR, VALOR) values (1, "
        "1, " + c + ", 'G', 1, 50)",
    };
}

class RenegociacaoTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            std::vector<std::string> sql{
                "update or insert into OFI_CATEGORIA_OS (EMPRESA, REVENDA, CATEGORIA_OS, TIPO_INDUSTRIALIZACAO) "
                "values (1, 1, 77, '1') matching (EMPRESA, REVENDA, CATEGORIA_OS)",
                "update or insert into OFI_SERVICO (EMPRESA, SERVICO, TIPO_REQUISICAO) values (1, 9404, 4) matching "
                "(EMPRESA, SERVICO)",
                // Nothing outside the test may delete the items of invoice 6498.
                "create exception EX_TESTE_NOTA 'item preso'",
                "create trigger TR_TESTE_ITEM_PRESO for FAT_MOVIMENTO_ITEM before delete as begin if "
                "(old.NUMERO_NOTA_FISCAL = 6498) then exception EX_TESTE_NOTA; end",
            };
            for (auto& s : Ordem(6401, "N")) sql.push_back(s);
            for (auto& s : Ordem(6402, "S")) sql.push_back(s);
            // The industrialisation invoices of both orders; 6401's has an
            // invoice that refers to it, which has one of its own.
            for (auto& s : Nota(6401, 0, "'1'")) sql.push_back(s);
            for (auto& s : Nota(6402, 0, "'1'")) sql.push_back(s);
            for (auto& s : Nota(6490, 6401)) sql.push_back(s);
            for (auto& s : Nota(6491, 6490)) sql.push_back(s);
            // A lone header; an invoice whose items cannot go, with a header
            // that refers to it.
            sql.push_back("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                          "TIPO_TRANSACAO, CONTADOR) values (1, 1, 6497, '1', 'S21', 0)");
            for (auto& s : Nota(6498, 0)) sql.push_back(s);
            for (auto& s : Nota(6499, 6498)) sql.push_back(s);
            // References that form cycles: 6480 names itself, 6481 and 6482
            // name each other; 6483 refers to 6482 from outside the cycle.
            for (auto& s : Nota(6480, 6480)) sql.push_back(s);
            for (auto& s : Nota(6481, 6482)) sql.push_back(s);
            for (auto& s : Nota(6482, 6481)) sql.push_back(s);
            for (auto& s : Nota(6483, 6482)) sql.push_back(s);
            // Warranty requests: 1 has a part, 2 and 3 (closed) are empty.
            sql.push_back("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                          "SITUACAO, TIPO_SERVICO_OS) values (1, 1, 6402, 1, 1, 6, 'G')");
            sql.push_back("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                          "SITUACAO, TIPO_SERVICO_OS) values (1, 1, 6402, 2, 2, 6, 'G')");
            sql.push_back("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                          "SITUACAO, TIPO_SERVICO_OS) values (1, 1, 6402, 3, 3, 9, 'G')");
            sql.push_back("insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, "
                          "NRO_SOLICITACAO, NRO_LANCAMENTO, ITEM_ESTOQUE, QUANTIDADE) values (1, 1, 6402, 1, 1, 1, "
                          "1, 1)");
            // External requests of 6401: one open (6), one cancelled.
            sql.push_back("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                          "SITUACAO, TIPO_SERVICO_OS) values (1, 1, 6401, 1, 1, 6, 'E')");
            sql.push_back("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                          "SITUACAO, TIPO_SERVICO_OS) values (1, 1, 6401, 2, 2, 8, 'E')");
            // Internal order 6403 took parts off stock vehicle "N06403": the
            // entry invoice of the parts and the vehicle's parts record.
            for (const char* s : {
                     "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE) values (1, 1, 6403, "
                     "'A', 12345678909)",
                     "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO, CHASSI) values (1, 1, 6403, "
                     "1, '9BWRENEGOCIA06403')",
                     "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_INTERNO, "
                     "SERVICO_EXTERNO, SERVICO_GARANTIA, SERVICO_REVISAO, AGREGA_DESAGREGA) values (1, 1, 6403, 6403, "
                     "8, 8, 0, 0, 0, 'D')",
                     "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI) values (1, 'N06403', '9BWRENEGOCIA06403')",
                     "insert into VEI_VEICULO_REGISTRO_PECAS (EMPRESA, VEICULO, TIPO, NRO_OS_SERVICO, ITEM_ESTOQUE, "
                     "REVENDA_NF_ENTRADA, CONTATO_NF_ENTRADA) values (1, 'N06403', 'D', 6403, 1, 1, 6403)",
                     "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                     "TIPO_TRANSACAO, CONTADOR, CONTATO, STATUS) values (1, 1, 6403, '1', 'E21', 0, 6403, 'A')",
                     "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                     "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE) values (1, 1, 6403, '1', 'E21', 0, 1, 1)",
                 })
                sql.push_back(s);
            RunStatements(database, sql);
        });
    }

protected:
    static std::unique_ptr<Client> Oficina() {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        InSession(c->SessionId(), [&] {
            dms::oficina::teste::ModuloDaSessao<TdmOficinaServer>(c->SessionId(), kOficina)->Aplicacao->SetMarca("VW");
        });
        return c;
    }
    static std::string Txt(Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    static void Transacao(Client& c, const char* metodo) { ASSERT_EQ(c.Call(kConexao, metodo).result, true); }
    static bool Renegocia(Client& c, int contato, const std::string& tipo) {
        return c.Call(kOficina, "RenegociacaoOS", {nullptr, 1, 1, contato, N(contato), tipo, ""}).result.get<bool>();
    }
    static bool Remove(Client& c, int nota) {
        return c.Call(kOficina, "RemoveMovimentoCapa", {1, 1, nota, "1", "S21", 0}).result.get<bool>();
    }
    // How many rows each invoice has in its seven tables, "n:capa/itens/vendedor".
    static std::string Notas(Client& c, const std::string& numeros) {
        return Txt(c, "select list(NUMERO_NOTA_FISCAL || ':' || (select count(*) from FAT_MOVIMENTO_CAPA X where "
                      "X.NUMERO_NOTA_FISCAL = N.NUMERO_NOTA_FISCAL) || '/' || (select count(*) from "
                      "FAT_MOVIMENTO_ITEM X where X.NUMERO_NOTA_FISCAL = N.NUMERO_NOTA_FISCAL) || '/' || (select "
                      "count(*) from FAT_NOTAS_VENDEDOR X where X.NUMERO_NOTA_FISCAL = N.NUMERO_NOTA_FISCAL), ' ') "
                      "from (select distinct NUMERO_NOTA_FISCAL from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL "
                      "in (" + numeros + ") union select distinct NUMERO_NOTA_FISCAL from FAT_MOVIMENTO_CAPA where "
                      "NUMERO_NOTA_FISCAL in (" + numeros + ") order by 1) N");
    }
};

TEST_F(RenegociacaoTest, RenegotiatingTheExternalTypeReopensItAndStripsTheInvoiceValues) {
    for (const char* permite : {"S", "N"}) {
        SCOPED_TRACE(permite);
        auto c = Oficina();
        Transacao(*c, "IniciaTransacao");
        ASSERT_TRUE(RunDml(*c, std::string("update or insert into OFI_PARAMETRO (EMPRESA, REVENDA, "
                                           "PERMITE_NEGOCIAR_EXT) values (1, 1, '") + permite +
                                   "') matching (EMPRESA, REVENDA)"));
        ASSERT_TRUE(Renegocia(*c, 6401, "E"));
        EXPECT_EQ(Txt(*c,
                      "select SITUACAO_OS || '|' || SERVICO_EXTERNO || '|' || coalesce(cast(DTA_FIM_EXTERNO as "
                      "varchar(10)), '-') || '|' || coalesce(USU_FECHAMENTO_EXT, '-') || '|' || SERVICO_GARANTIA "
                      "from OFI_ORDEM_SERVICO where NRO_OS = 6401"),
                  "1|1|-|-|1");
        EXPECT_EQ(Txt(*c,
                      "select CLIENTE_FATURAMENTO || ',' || CLIENTE_EMISSAO_NF || ',' || CLIENTE_FATURAMENTO_S || ',' "
                      "|| CLIENTE_EMISSAO_NF_S from OFI_ATENDIMENTO where CONTATO = 6401"),
                  "555,555,555,555");
        // Services: discount less the deductible's, invoice value 0, back to
        // finished; the requisition-4 service loses its value.
        EXPECT_EQ(Txt(*c,
                      "select list(VAL_SERVICO || '/' || VAL_DESCONTO || '/' || coalesce(VAL_DESCONTO_FRANQUIA, 0) || "
                      "'/' || coalesce(VAL_SERVICO_IMP, 0) || '/' || SITUACAO, ' ') from (select * from OFI_SERVICO_OS "
                      "where NRO_OS = 6401 order by NRO_LANCAMENTO)"),
                  "90.00/6.00/0.00/0.00/F 0.00/0.00/0.00/0.00/F");
        // Parts of the type: discount 6 - 1 (deductible) - 2 (ICMS as
        // discount) = 3, taxes and extras cleared, reserved; the warranty
        // part is untouched.
        EXPECT_EQ(Txt(*c,
                      "select list(VAL_DESCONTO || '/' || coalesce(VAL_DESCONTO_FRANQUIA, 0) || '/' || "
                      "coalesce(VAL_UNITARIO_IMP, 0) || '/' || coalesce(PER_IPI, 0) || '/' || coalesce(VAL_IPI, 0) || "
                      "'/' || coalesce(SOMA_ICMS_RETIDO, '-') || '/' || coalesce(BASE_ICMS_RETIDO, 0) || '/' || "
                      "coalesce(VALOR_ICMS_RETIDO, 0) || '/' || coalesce(VAL_FRETE, 0) || '/' || SITUACAO, ' ') from "
                      "(select * from OFI_PECA_OS where NRO_OS = 6401 order by NRO_LANCAMENTO)"),
                  std::string("3.00/0.00/0.0000/0.0000/0.00/N/0.00/0.00/0.00/R 3.00/1.00/0.0000/0.0000/0.00/-/0.00/0.00/"
                              "0.00/N"));
        // Payment terms of the type: kept only when the branch lets them be
        // renegotiated; those of other types always stay.
        EXPECT_EQ(Txt(*c,
                      "select list(TIPO_SERVICO_OS, ',') from (select TIPO_SERVICO_OS from OFI_FORMA_PAGAMENTO_OS "
                      "where NRO_OS = 6401 order by TIPO_SERVICO_OS)"),
                  std::string(permite) == "S" ? "E,G" : "G");
        // The industrialisation invoice goes with the chain that refers to it.
        EXPECT_EQ(Notas(*c, "6401, 6402, 6490, 6491"), "6402:1/1/1");
        Transacao(*c, "RollbackTransacao");
    }
}

TEST_F(RenegociacaoTest, AProductionOrderKeepsItsInvoiceAndAnUnknownLetterAnswersFalse) {
    auto c = Oficina();
    Transacao(*c, "IniciaTransacao");
    ASSERT_TRUE(Renegocia(*c, 6402, "G"));
    EXPECT_EQ(Notas(*c, "6402"), "6402:1/1/1");
    // A production order keeps the requisition-4 service value.
    EXPECT_EQ(Txt(*c, "select VAL_SERVICO from OFI_SERVICO_OS where NRO_OS = 6402 and SERVICO = 9404"), "70");
    EXPECT_FALSE(Renegocia(*c, 6401, "X"));
    EXPECT_EQ(Txt(*c, "select SITUACAO_OS || SERVICO_EXTERNO from OFI_ORDEM_SERVICO where NRO_OS = 6401"), "88");
    Transacao(*c, "RollbackTransacao");
}

// The vehicle of an internal order's chassis is found by the text of its
// code: the entry invoice of the parts taken off it goes with its record.
TEST_F(RenegociacaoTest, AnInternalOrderRemovesTheEntryInvoiceOfAPrefixedVehicle) {
    auto c = Oficina();
    Transacao(*c, "IniciaTransacao");
    EXPECT_TRUE(Renegocia(*c, 6403, "I"));
    EXPECT_EQ(Txt(*c, "select (select count(*) from VEI_VEICULO_REGISTRO_PECAS where VEICULO = 'N06403') || '/' || "
                      "(select count(*) from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 6403) || '/' || (select "
                      "count(*) from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = 6403) from RDB$DATABASE"),
              "0/0/0");
    EXPECT_EQ(Txt(*c, "select SITUACAO_OS || SERVICO_INTERNO from OFI_ORDEM_SERVICO where NRO_OS = 6403"), "11");
    Transacao(*c, "RollbackTransacao");
}

TEST_F(RenegociacaoTest, RemovingAnInvoiceWithoutTransactionCommitsOrRollsBackItsOwn) {
    auto c = Oficina();
    // A header alone: deleting nothing elsewhere is success.
    EXPECT_TRUE(Remove(*c, 6497));
    EXPECT_EQ(Notas(*c, "6497"), "");
    // The referring invoice goes first; the items of 6498 cannot go, so
    // everything comes back.
    EXPECT_FALSE(Remove(*c, 6498));
    EXPECT_EQ(Notas(*c, "6498, 6499"), "6498:1/1/1 6499:1/1/1");
    EXPECT_EQ(c->Call(kConexao, "EmTransacao").result, false);
}

TEST_F(RenegociacaoTest, InsideTheClientsTransactionTheRemovalLeavesTheEndToIt) {
    auto c = Oficina();
    Transacao(*c, "IniciaTransacao");
    EXPECT_TRUE(Remove(*c, 6490));
    EXPECT_EQ(Notas(*c, "6490, 6491"), "");
    EXPECT_EQ(c->Call(kConexao, "EmTransacao").result, true);
    Transacao(*c, "RollbackTransacao");
    EXPECT_EQ(Notas(*c, "6490, 6491"), "6490:1/1/1 6491:1/1/1");
}

TEST_F(RenegociacaoTest, CyclicReferencesAreRemovedOnceAndTheServerKeepsServing) {
    {
        auto c = Oficina();
        // An invoice that refers to itself.
        EXPECT_TRUE(Remove(*c, 6480));
        EXPECT_EQ(Notas(*c, "6480"), "");
        // Two invoices that refer to each other, and one that refers into
        // the cycle: all go, each once, committed by the call itself.
        EXPECT_TRUE(Remove(*c, 6481));
        EXPECT_EQ(Notas(*c, "6481, 6482, 6483"), "");
        EXPECT_EQ(c->Call(kConexao, "EmTransacao").result, false);
    }
    // The server still serves: a new session works and sees the removal.
    auto outra = Oficina();
    EXPECT_EQ(Notas(*outra, "6480, 6481, 6482, 6483, 6402"), "6402:1/1/1");
}

TEST_F(RenegociacaoTest, EmptyWarrantyRequestsCloseAndReopen) {
    auto c = Oficina();
    const std::string estados =
        "select list(SITUACAO, ',') from (select SITUACAO from OFI_SOLICITACAO where CONTATO = 6402 order by "
        "NRO_SOLICITACAO)";
    Transacao(*c, "IniciaTransacao");
    EXPECT_TRUE(c->Call(kOficina, "SolicitacoesGarantiaVazias", {"6402", true}).result.get<bool>());
    EXPECT_EQ(Txt(*c, estados), "6,9,9");
    EXPECT_TRUE(c->Call(kOficina, "SolicitacoesGarantiaVazias", {"6402", false}).result.get<bool>());
    EXPECT_EQ(Txt(*c, estados), "6,6,6");
    // Orders without empty warranty requests: false, nothing changes.
    EXPECT_FALSE(c->Call(kOficina, "SolicitacoesGarantiaVazias", {"6401, 9999", true}).result.get<bool>());
    Transacao(*c, "RollbackTransacao");
}

TEST_F(RenegociacaoTest, ReprocessingTheTypesFollowsTheRequests) {
    auto c = Oficina();
    Transacao(*c, "IniciaTransacao");
    // 6401: external at 8 with an open request stays; warranty 1 without
    // requests goes to 0.
    EXPECT_EQ(c->Call(kOficina, "ReprocessaTipoServico", {1, 1, 6401}).result, "");
    EXPECT_EQ(Txt(*c, "select SERVICO_EXTERNO || SERVICO_GARANTIA from OFI_ORDEM_SERVICO where NRO_OS = 6401"), "10");
    // Every external request cancelled: the type has no work.
    ASSERT_TRUE(RunDml(*c, "update OFI_SOLICITACAO set SITUACAO = 8 where CONTATO = 6401"));
    EXPECT_EQ(c->Call(kOficina, "ReprocessaTipoServico", {1, 1, 6401}).result, "");
    EXPECT_EQ(Txt(*c, "select SERVICO_EXTERNO from OFI_ORDEM_SERVICO where NRO_OS = 6401"), "0");
    Transacao(*c, "RollbackTransacao");
}

TEST_F(RenegociacaoTest, TaxCodeLookupsWithoutRows) {
    auto c = Oficina();
    EXPECT_EQ(c->Call(kOficina, "RetornaCodTributBitribOS", {1, 6401, 1, 1, 6401}).result, "0");
    EXPECT_EQ(c->Call(kOficina, "RetornaCodTributBitribOrcam", {1, 6401, 1, 1}).result, "");
}

}  // namespace
