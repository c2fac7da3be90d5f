// Closing an order after its invoices were issued, over loopback TCP against
// a fresh embedded demo database: the demo order closed by an external then
// an internal invoice, invoices that close nothing or only the service
// lines, and concurrent sessions filling the MBB Xentry queue.
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "kdt/dates.h"
#include "pacote_teste.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kOficina = "TdmOficinaServer";
constexpr const char* kConexao = "TdmConexaoServer";
constexpr const char* kChassi = "9BWZZZ377VT004251";

std::string N(int v) { return std::to_string(v); }

// A reception with its order, one external request (6) with a service and a
// part line of type 1, and a chassis of its own.
std::vector<std::string> Recepcao(int contato, const std::string& extra = "") {
    const std::string c = N(contato);
    return {
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, USUARIO_ABRIU, CLIENTE) values (1, 1, " + c +
            ", 'A', 3, 12345678909)",
        "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO, CHASSI) values (1, 1, " + c + ", 1, 'CH" +
            c + "')",
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
        "TIPO_SERVICO_OS, TIPO_SERVICO) values (1, 1, " + c + ", 1, 1, 6, 'E', '1')",
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_EXTERNO, "
        "SERVICO_INTERNO, SERVICO_GARANTIA, SERVICO_REVISAO, SITUACAO_FRANQUIA" + std::string(extra.empty() ? "" : ", ") +
            (extra.empty() ? "" : "SITUACAO_XENTRY") + ") values (1, 1, " + c + ", " + c + ", '1', 1, 0, 0, 0, 0" +
            (extra.empty() ? "" : ", '" + extra + "'") + ")",
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, SERVICO, "
        "TIPO_SERVICO, QUANTIDADE, VAL_SERVICO, VAL_DESCONTO, SITUACAO) values (1, 1, " + c + ", 1, " + c +
            ", 1, 100, 1, 1, 100, 0, 'F')",
        "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
        "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, TIPO_SERVICO, TIPO_LANCAMENTO, SITUACAO) values (1, 1, " + c +
            ", 1, " + c + ", 1, 1, 1, 45.9, 0, '1', 1, 'A')",
    };
}

class FechamentoNotaTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            std::vector<std::string> sql{
                // The demo order 6101: its second request (brake noise) is
                // internal work here, with its service and part line.
                "update OFI_SOLICITACAO set TIPO_SERVICO_OS = 'I', TIPO_SERVICO = '3' where CONTATO = 6101 and "
                "NRO_SOLICITACAO = 2",
                "update OFI_SERVICO_OS set TIPO_SERVICO = 3 where NRO_OS = 6101 and NRO_SOLICITACAO = 2",
                "update OFI_PECA_OS set TIPO_SERVICO = '3' where NRO_OS = 6101 and NRO_SOLICITACAO = 2",
                "update OFI_ORDEM_SERVICO set SERVICO_GARANTIA = 0, SERVICO_INTERNO = 1 where NRO_OS = 6101",
                // Its external and internal invoices, issued on the 15th and 16th.
                "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                "TIPO_TRANSACAO, CONTADOR, CONTATO, TIPO_OS, STATUS, DTA_PROCESSAMENTO) values (1, 1, 61011, '1', "
                "'S21', 0, 6101, 'E', 'F', '2026-12-15 10:00:00')",
                "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                "TIPO_TRANSACAO, CONTADOR, CONTATO, TIPO_OS, STATUS, DTA_PROCESSAMENTO) values (1, 1, 61012, '1', "
                "'S22', 0, 6101, 'I', 'F', '2026-12-16 11:30:00')",
                // The demo car is a stock vehicle; internal work posts its expense 5.
                "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, SITUACAO) values (1, 'U06101', "
                "'9BWZZZ377VT004251', 38)",
                "update or insert into VEI_PARAMETRO (EMPRESA, REVENDA, INTEGRA_OS_INTERNA, DESPESA, CATEGORIA_OS) "
                "values (1, 1, 'S', 5, 99) matching (EMPRESA, REVENDA)",
                // A warranty invoice with parts to the customer.
                "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                "TIPO_TRANSACAO, CONTADOR, CONTATO, TIPO_OS, STATUS) values (1, 1, 62011, '1', 'S23', 0, 6201, 'G', "
                "'F')",
                "update or insert into OFI_PARAMETRO (EMPRESA, REVENDA, GERA_NFPECAS_CLI_BAIXAEST) values (1, 1, "
                "'N') matching (EMPRESA, REVENDA)",
                // External closings need an approval.
                "update or insert into OFI_PARAMETRO (EMPRESA, REVENDA, AUTORIZAR_ENCERRAR_OS_EXT) values (1, 1, "
                "'S') matching (EMPRESA, REVENDA)",
                // MBB: the Xentry queue is on.
                "update or insert into MBB_PARAMETRO (EMPRESA, REVENDA, UTILIZA_XENTRY) values (1, 1, 'S') "
                "matching (EMPRESA, REVENDA)",
            };
            for (int c = 6201; c <= 6204; ++c)
                for (auto& s : Recepcao(c)) sql.push_back(s);
            // 6204 is an internal order on a stock vehicle of its own.
            sql.push_back("update OFI_SOLICITACAO set TIPO_SERVICO_OS = 'I', TIPO_SERVICO = '3' where CONTATO = 6204");
            sql.push_back("update OFI_SERVICO_OS set TIPO_SERVICO = 3 where NRO_OS = 6204");
            sql.push_back("update OFI_PECA_OS set TIPO_SERVICO = '3' where NRO_OS = 6204");
            sql.push_back("update OFI_ORDEM_SERVICO set SERVICO_EXTERNO = 0, SERVICO_INTERNO = 1, CATEGORIA_OS = 3 "
                          "where NRO_OS = 6204");
            sql.push_back(
                "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, SITUACAO) values (1, 'U06204', 'CH6204', 38)");
            // Automaker warranty requests of 6203: launch 1 holds item 1 of
            // its external part line, launch 2 an item the order does not hold.
            for (int l : {1, 2}) {
                const std::string L = N(l);
                sql.push_back("insert into FIA_SG_SOLICITACAO (EMPRESA, REVENDA, NRO_OS, LANCAMENTO, STATUS) values "
                              "(1, 1, 6203, " + L + ", 1)");
                sql.push_back("insert into FIA_SG_ITEM (EMPRESA, REVENDA, NRO_OS, LANCAMENTO, ITEM_ESTOQUE) values "
                              "(1, 1, 6203, " + L + ", " + L + ")");
                sql.push_back("insert into REN_SG_SOLICITACAO (EMPRESA, REVENDA, NUMERO_DOCUMENTO, TIPO_DOCUMENTO, "
                              "CONT_DOCUMENTO, LANCAMENTO, STATUS) values (1, 1, 6203, 'OS', 0, " + L + ", 3)");
                sql.push_back("insert into REN_SG_ITEM (EMPRESA, REVENDA, NUMERO_DOCUMENTO, TIPO_DOCUMENTO, "
                              "CONT_DOCUMENTO, LANCAMENTO, ITEM_ESTOQUE) values (1, 1, 6203, 'OS', 0, " + L + ", " +
                              L + ")");
                sql.push_back("insert into HAD_SG_SOLICITACAO (EMPRESA, REVENDA, NRO_OS, LANCAMENTO, STATUS) values "
                              "(1, 1, 6203, " + L + ", " + (l == 1 ? "7" : "6") + ")");
            }
            // 6201's warranty request holds a warranty part.
            sql.push_back("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                          "SITUACAO, TIPO_SERVICO_OS, TIPO_SERVICO) values (1, 1, 6201, 2, 2, 6, 'G', '2')");
            sql.push_back("insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, "
                          "NRO_SOLICITACAO, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, TIPO_SERVICO, "
                          "TIPO_LANCAMENTO, SITUACAO) values (1, 1, 6201, 2, 6201, 2, 2, 1, 289.9, 0, '2', 1, 'A')");
            // Two receptions invoiced together on 6206's revision invoice.
            for (int c : {6206, 6207})
                for (auto& s : Recepcao(c)) sql.push_back(s);
            sql.push_back("update OFI_ORDEM_SERVICO set CONTATO_NFREVISAO_HONDA = 6206 where NRO_OS in (6206, 6207)");
            // Scania, closing by request: 6205's maintenance-contract requests
            // 15 and 16, the second waiting at the cash desk.
            sql.push_back("update or insert into OFI_PARAMETRO (EMPRESA, REVENDA, ENCERRAR_OS_POR_SOLICITACAO) "
                          "values (1, 1, 'S') matching (EMPRESA, REVENDA)");
            sql.push_back("insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS, "
                          "SCA_CONTRATO_MANUTENCAO) values (1, 1, 78, 'C', 'S')");
            sql.push_back("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO) values (1, 1, 6205, 'A')");
            sql.push_back("insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO, CHASSI) values (1, 1, "
                          "6205, 1, 'CH6205')");
            for (int n : {15, 16}) {
                const std::string s = N(n);
                sql.push_back("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                              "SITUACAO, TIPO_SERVICO_OS, TIPO_SERVICO, SITUACAO_NF, PEND_FRENTE_CAIXA) values (1, 1, "
                              "6205, " + s + ", " + s + ", 6, 'C', '78', 'F', '" + (n == 16 ? "S" : "N") + "')");
                sql.push_back("insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, "
                              "NRO_SOLICITACAO, SERVICO, TIPO_SERVICO, QUANTIDADE, VAL_SERVICO, SITUACAO) values (1, "
                              "1, 6205, " + s + ", 6205, " + s + ", 100, 78, 1, 100, 'F')");
            }
            sql.push_back("insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, "
                          "SERVICO_EXTERNO, SERVICO_INTERNO, SERVICO_GARANTIA, SERVICO_REVISAO, SERVICO_PMS_SCANIA, "
                          "SITUACAO_FRANQUIA) values (1, 1, 6205, 6205, '1', 0, 0, 0, 0, 1, 0)");
            for (int c = 6301; c <= 6309; ++c)
                for (auto& s : Recepcao(c, "D")) sql.push_back(s);
            // Receptions of customers of their own, for the classification:
            // 6209 a short code; 6210 and 6211 customers 4294967297 (customer
            // 1 when cut to 32 bits) and 98765432000198 (-1635938618 when cut).
            for (int c : {6209, 6210, 6211})
                for (auto& s : Recepcao(c)) sql.push_back(s);
            for (const char* cliente : {"6209", "1", "4294967297", "-1635938618"})
                sql.push_back(std::string("update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values "
                                          "(") + cliente + ", 'Cliente " + cliente + "', 'F', 'N') matching (CLIENTE)");
            sql.push_back("update CAC_CONTATO set CLIENTE = 6209 where CONTATO = 6209");
            sql.push_back("update CAC_CONTATO set CLIENTE = 4294967297 where CONTATO = 6210");
            sql.push_back("update CAC_CONTATO set CLIENTE = 98765432000198 where CONTATO = 6211");
            RunStatements(database, sql);
        });
    }

protected:
    static std::unique_ptr<Client> Oficina(const std::string& marca = "VW") {
        auto c = Session({{"TdmGeralServer", Json::array({""})},
                          {"TdmFuncoesGeraisServer", Json::array({""})},
                          {"TdmPecaServer"},
                          {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        InSession(c->SessionId(), [&] {
            auto* m = dms::oficina::teste::ModuloDaSessao<TdmOficinaServer>(c->SessionId(), kOficina);
            m->Aplicacao->SetDataProcessamento(kdt::EncodeDate(2026, 12, 16));
            m->Aplicacao->SetMarca(marca);
        });
        return c;
    }
    struct Nota {
        int numero;
        const char* transacao;
    };
    static bool Encerra(Client& c, int nroOS, int contato, Nota nota, const std::string& tipo,
                        const std::string& data, const std::string& tipoPeca = "",
                        const std::string& chassi = kChassi) {
        return c.Call(kOficina, "Encerra_NotaFiscal",
                      {nullptr, 1, 1, nroOS, nota.numero, 0, contato, tipo, chassi, "1", nota.transacao,
                       "INTERBASE", data, nullptr, tipoPeca, ""})
            .result.get<bool>();
    }
    static std::string Txt(Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    static void Transacao(Client& c, const char* metodo) { ASSERT_EQ(c.Call(kConexao, metodo).result, true); }
    // Classification on (kClassificacaoLigada), the order of `contato` closed
    // with a date-time: the customer of the row gets class 1 on the date of
    // the closing, and no other customer changes.
    static void ClassificaNoFechamento(Client& c, int contato, const std::string& cliente);
};

// Classification on in branch 1: the first set asks no vehicles and the
// revisions done, which a customer without vehicles meets (class 1).
constexpr const char* kClassificacaoLigada =
    "update CAC_PARAMETRO set CLASSIFICA_CLIENTE_ESPECIAL = 'S', NRO_VEICULO_C1 = 0, REVISAO_C1 = 'S', CONDICAO_C1 = "
    "1, NRO_VEICULO_C2 = 0, REVISAO_C2 = 'N', NRO_VEICULO_C3 = 0, REVISAO_C3 = 'N', MARCA_C1 = null, MODELO_C1 = "
    "null, LOCAL_COMPRA_C1 = null, TIPO_VEICULO_C1 = null, PERIODO_AQUISICAO_C1 = 0 where EMPRESA = 1 and REVENDA = "
    "1";
// Every customer's class and date but one, to see that no other changes.
std::string OutrosClientes(const std::string& cliente) {
    return "select list(CLIENTE || ':' || coalesce(TIPOCLI, '-') || ':' || coalesce(cast(DTA_INCLUSAO_ESPECIAL as "
           "varchar(10)), '-'), ',') from (select * from FAT_CLIENTE where CLIENTE <> " + cliente +
           " order by CLIENTE)";
}

// The order's states, then its lines and requests, as one text each.
constexpr const char* kOrdem =
    "select SITUACAO_OS || '|' || SERVICO_EXTERNO || '|' || coalesce(cast(DTA_FIM_EXTERNO as varchar(10)), '-') || "
    "'|' || SERVICO_INTERNO || '|' || coalesce(cast(DTA_FIM_INTERNO as varchar(10)), '-') || '|' || "
    "coalesce(cast(DTA_ENCERRAMENTO as varchar(10)), '-') || '|' || coalesce(cast(DTA_HORA_ENCERRAMENTO as "
    "varchar(24)), '-') from OFI_ORDEM_SERVICO where NRO_OS = ";
std::string Linhas(int os) {
    return "select (select list(SITUACAO, ',') from (select SITUACAO from OFI_SERVICO_OS where NRO_OS = " + N(os) +
           " order by NRO_LANCAMENTO)) || '/' || (select list(SITUACAO, ',') from (select SITUACAO from OFI_PECA_OS "
           "where NRO_OS = " + N(os) + " order by NRO_LANCAMENTO)) || '/' || (select list(SITUACAO, ',') from "
           "(select SITUACAO from OFI_SOLICITACAO where CONTATO = " + N(os) + " order by NRO_SOLICITACAO)) from "
           "RDB$DATABASE";
}
std::string EstadoRecepcao(int contato) {
    const std::string c = N(contato);
    return "select (select list(SITUACAO, ',') from OFI_ORCAMENTO where CONTATO = " + c + ") || '|' || (select "
           "SITUACAO from OFI_ATENDIMENTO where CONTATO = " + c + ") || '|' || (select SITUACAO || ',' || "
           "coalesce(NRO_OS, 0) || ',' || coalesce(cast(cast(DTA_FECHAMENTO as date) as varchar(10)), '-') from "
           "CAC_CONTATO where CONTATO = " + c + ") || '|' || (select count(*) from CAC_PROVIDENCIA where CONTATO = " +
           c + " and DES_PROVIDENCIA = 'VENDA OFICINA') from RDB$DATABASE";
}

TEST_F(FechamentoNotaTest, ExternalThenInternalInvoiceCloseTheDemoOrder) {
    auto c = Oficina();
    Transacao(*c, "IniciaTransacao");
    // The external invoice: its lines and requests close, the internal
    // request (6) holds the order, reception, budget and contact open.
    ASSERT_TRUE(Encerra(*c, 6101, 6101, {61011, "S21"}, "E", "15/12/2026 10:00:00"));
    EXPECT_EQ(Txt(*c, std::string(kOrdem) + "6101"), "1|9|2026-12-15|1|-|-|-");
    EXPECT_EQ(Txt(*c, Linhas(6101)), "N,E/N,N,A/9,6,9,8");
    EXPECT_EQ(Txt(*c, EstadoRecepcao(6101)), "1|1|A,6101,-|0");
    // The internal invoice closes everything, the closing time is that of the
    // latest issued invoice; the contact gets one providence.
    ASSERT_TRUE(Encerra(*c, 6101, 6101, {61012, "S22"}, "I", "16/12/2026 11:30:00"));
    EXPECT_EQ(Txt(*c, std::string(kOrdem) + "6101"),
              "9|9|2026-12-15|9|2026-12-16|2026-12-16|2026-12-16 11:30:00.0000");
    EXPECT_EQ(Txt(*c, Linhas(6101)), "N,N/N,N,N/9,9,9,8");
    EXPECT_EQ(Txt(*c, EstadoRecepcao(6101)), "9|9|F,6101,2026-12-16|1");
    EXPECT_EQ(Txt(*c,
                  "select list(P.USUARIO || ',' || P.TIPO_PROVIDENCIA || P.SUB_TIPO_PROVIDENCIA || P.ATIVO_PASSIVO "
                  "|| ',' || cast(cast(P.DTA_PROVIDENCIA as date) as varchar(10)), ';') from CAC_PROVIDENCIA P where "
                  "P.CONTATO = 6101 and P.DES_PROVIDENCIA = 'VENDA OFICINA'"),
              "3,FRP,2026-12-16");
    // The vehicle history: one row per invoice.
    EXPECT_EQ(Txt(*c,
                  "select list(NUMERO_NOTA_FISCAL || '-' || TIPO_TRANSACAO || '-' || NRO_OS, ',') from (select * "
                  "from OFI_FICHA_MOVIMENTO where CHASSI = '9BWZZZ377VT004251' and NUMERO_NOTA_FISCAL in (61011, "
                  "61012) order by NUMERO_NOTA_FISCAL)"),
              "61011-S21-6101,61012-S22-6101");
    // The type became the reception's other letter (E): no stock-vehicle
    // expense for this order.
    EXPECT_EQ(Txt(*c, "select count(*) from VEI_DESPESA_VEICULO where DOCUMENTO = 6101"), "0");
    Transacao(*c, "RollbackTransacao");
}

TEST_F(FechamentoNotaTest, InternalOrderPostsTheStockVehicleExpense) {
    auto c = Oficina();
    Transacao(*c, "IniciaTransacao");
    ASSERT_TRUE(Encerra(*c, 6204, 6204, {0, "S21"}, "I", "16/12/2026 09:00:00", "", "CH6204"));
    // No invoice of the contact: the closing date with the time of day.
    EXPECT_EQ(Txt(*c,
                  "select SITUACAO_OS || '|' || SERVICO_INTERNO || '|' || cast(DTA_FIM_INTERNO as varchar(10)) || "
                  "'|' || cast(cast(DTA_HORA_ENCERRAMENTO as date) as varchar(10)) from OFI_ORDEM_SERVICO where "
                  "NRO_OS = 6204"),
              "9|9|2026-12-16|2026-12-16");
    // One service hour of 100.00 and one part of 45.90.
    EXPECT_EQ(Txt(*c,
                  "select DESPESA || '|' || TIPO || '|' || cast(DTA_DESPESA_VEICULO as varchar(10)) || '|' || "
                  "VAL_DESPESA_VEICULO || '|' || COMPOE_CUSTO_CONTABIL from VEI_DESPESA_VEICULO where EMPRESA = 1 "
                  "and VEICULO = 'U06204' and DOCUMENTO = 6204 and CONTADOR = 0"),
              "5|OS|2026-12-16|145.90|S");
    Transacao(*c, "RollbackTransacao");
}

TEST_F(FechamentoNotaTest, ClosingAnOrderWithAnotherTypeStillOpenAnswersFalse) {
    auto c = Oficina();
    Transacao(*c, "IniciaTransacao");
    // Revision work open without any request of its own.
    ASSERT_TRUE(RunDml(*c, "update OFI_ORDEM_SERVICO set SERVICO_REVISAO = 1 where NRO_OS = 6202"));
    EXPECT_FALSE(Encerra(*c, 6202, 6202, {0, "S21"}, "E", "16/12/2026 09:00:00"));
    // The writes are done; the caller's rollback undoes them.
    EXPECT_EQ(Txt(*c, "select SITUACAO_OS || '|' || SERVICO_EXTERNO || '|' || SERVICO_REVISAO from OFI_ORDEM_SERVICO "
                      "where NRO_OS = 6202"),
              "9|9|1");
    Transacao(*c, "RollbackTransacao");
}

TEST_F(FechamentoNotaTest, WhatAnInvoiceClosesDependsOnItsKind) {
    struct Caso {
        const char* nome;
        Nota nota;
        const char* tipo;
        const char* tipoPeca;
        const char* gera;
        const char* linhas;
        const char* fichas;
    };
    const Caso casos[] = {
        // A parts invoice of another kind: only the service lines.
        {"parts kind P", {62011, "S23"}, "E", "P", "N", "N/A,A/6,6", "0"},
        // No invoice number: everything closes but no vehicle history.
        {"invoice 0", {0, "S23"}, "E", "", "N", "N/N,A/9,6", "0"},
        // Warranty invoice, parts to the customer, a warranty part on the
        // order: nothing closes yet.
        {"warranty with parts", {62011, "S23"}, "G", "", "S", "F/A,A/6,6", "0"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        auto c = Oficina();
        Transacao(*c, "IniciaTransacao");
        ASSERT_TRUE(RunDml(*c, std::string("update OFI_PARAMETRO set GERA_NFPECAS_CLI_BAIXAEST = '") + k.gera +
                                   "' where EMPRESA = 1 and REVENDA = 1"));
        EXPECT_TRUE(Encerra(*c, 6201, 6201, k.nota, k.tipo, "16/12/2026 09:00:00", k.tipoPeca));
        EXPECT_EQ(Txt(*c, Linhas(6201)), k.linhas);
        EXPECT_EQ(Txt(*c, "select count(*) from OFI_FICHA_MOVIMENTO where NRO_OS = 6201"), k.fichas);
        Transacao(*c, "RollbackTransacao");
    }
}

TEST_F(FechamentoNotaTest, ScaniaClosingByRequestClosesOnlyThatRequest) {
    auto c = Oficina("SCA");
    Transacao(*c, "IniciaTransacao");
    ASSERT_TRUE(Encerra(*c, 6205, 6205, {0, "S21"}, "C15", "16/12/2026 09:00:00"));
    EXPECT_EQ(Txt(*c,
                  "select list(SITUACAO, ',') from (select SITUACAO from OFI_SERVICO_OS where NRO_OS = 6205 order "
                  "by NRO_LANCAMENTO)"),
              "N,F");
    EXPECT_EQ(Txt(*c,
                  "select list(SITUACAO || SITUACAO_NF, ',') from (select * from OFI_SOLICITACAO where CONTATO = "
                  "6205 order by NRO_SOLICITACAO)"),
              "9E,6F");
    // Only contract work remains held: the order waits (8); the contract
    // type stays open while request 16 waits at the cash desk.
    EXPECT_EQ(Txt(*c, "select SITUACAO_OS || '|' || SERVICO_PMS_SCANIA from OFI_ORDEM_SERVICO where NRO_OS = 6205"),
              "8|1");
    EXPECT_EQ(Txt(*c, "select SITUACAO from CAC_CONTATO where CONTATO = 6205"), "A");
    Transacao(*c, "RollbackTransacao");
}

TEST_F(FechamentoNotaTest, ContactsInvoicedTogetherCloseWithTheirOrders) {
    const struct {
        const char* marca;
        const char* contatos;
    } casos[] = {{"PEUG", "6206:6206,6207:6207"}, {"VW", "6206:6206,6207:6206"}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.marca);
        auto c = Oficina(k.marca);
        Transacao(*c, "IniciaTransacao");
        ASSERT_TRUE(Encerra(*c, 6206, 6206, {0, "S21"}, "E", "16/12/2026 09:00:00"));
        EXPECT_EQ(Txt(*c,
                      "select list(CONTATO || ':' || NRO_OS, ',') from (select * from CAC_CONTATO where CONTATO in "
                      "(6206, 6207) and SITUACAO = 'F' order by CONTATO)"),
                  k.contatos);
        EXPECT_EQ(Txt(*c, "select list(SITUACAO_OS, ',') from OFI_ORDEM_SERVICO where NRO_OS in (6206, 6207)"), "9,9");
        Transacao(*c, "RollbackTransacao");
    }
}

TEST_F(FechamentoNotaTest, BrandWarrantyRequestsOfTheClosedPartsMoveOn) {
    // FIAT, Renault: only the request whose item went out on the closed
    // letter; HAD: the requests waiting for the closing (7).
    const struct {
        const char* marca;
        const char* estados;
    } casos[] = {{"FIAT", "2,1|3,3|7,6"}, {"RENA", "1,1|4,3|7,6"}, {"HAD", "1,1|3,3|8,6"}, {"VW", "1,1|3,3|7,6"}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.marca);
        auto c = Oficina(k.marca);
        Transacao(*c, "IniciaTransacao");
        ASSERT_TRUE(Encerra(*c, 6203, 6203, {0, "S21"}, "E", "16/12/2026 09:00:00"));
        EXPECT_EQ(Txt(*c,
                      "select (select list(STATUS, ',') from (select STATUS from FIA_SG_SOLICITACAO where NRO_OS = "
                      "6203 order by LANCAMENTO)) || '|' || (select list(STATUS, ',') from (select STATUS from "
                      "REN_SG_SOLICITACAO where NUMERO_DOCUMENTO = 6203 order by LANCAMENTO)) || '|' || (select "
                      "list(STATUS, ',') from (select STATUS from HAD_SG_SOLICITACAO where NRO_OS = 6203 order by "
                      "LANCAMENTO)) from RDB$DATABASE"),
                  k.estados);
        Transacao(*c, "RollbackTransacao");
    }
}

void FechamentoNotaTest::ClassificaNoFechamento(Client& c, int contato, const std::string& cliente) {
    ASSERT_TRUE(RunDml(c, kClassificacaoLigada));
    ASSERT_TRUE(RunDml(c, "update FAT_CLIENTE set BLOQUEIO_CREDITO = null, SITUACAO_CREDITO = null where CLIENTE "
                          "= " + cliente));
    const std::string antes = Txt(c, OutrosClientes(cliente));
    ASSERT_TRUE(Encerra(c, contato, contato, {0, "S21"}, "E", "16/12/2026 09:00:00", "", "CH" + N(contato)));
    EXPECT_EQ(Txt(c, "select TIPOCLI || '|' || cast(DTA_INCLUSAO_ESPECIAL as varchar(10)) from FAT_CLIENTE where "
                     "CLIENTE = " + cliente),
              "1|2026-12-16");
    EXPECT_EQ(Txt(c, OutrosClientes(cliente)), antes);
}

TEST_F(FechamentoNotaTest, ClosingWithADateTimeClassifiesTheOrdersCustomer) {
    auto c = Oficina();
    Transacao(*c, "IniciaTransacao");
    ClassificaNoFechamento(*c, 6209, "6209");
    Transacao(*c, "RollbackTransacao");
}

// Customer codes of 14 digits reach the classification whole.
TEST_F(FechamentoNotaTest, ClosingClassifiesACustomerWithALongCode) {
    auto c = Oficina();
    Transacao(*c, "IniciaTransacao");
    ClassificaNoFechamento(*c, 6210, "4294967297");
    EXPECT_EQ(Txt(*c, "select TIPOCLI from FAT_CLIENTE where CLIENTE = 1"), "N");
    Transacao(*c, "RollbackTransacao");
}

TEST_F(FechamentoNotaTest, ServiceTypesAreThoseOfTheOrdersBranch) {
    auto c = Oficina();
    Transacao(*c, "IniciaTransacao");
    // Branch 2 keeps the same codes under other letters: type 2 is external
    // there, type 1 warranty.
    ASSERT_TRUE(RunDml(*c, "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) values "
                           "(1, 2, 1, 'G')"));
    ASSERT_TRUE(RunDml(*c, "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) values "
                           "(1, 2, 2, 'E')"));
    ASSERT_TRUE(RunDml(*c, "update OFI_PARAMETRO set GERA_NFPECAS_CLI_BAIXAEST = 'N' where EMPRESA = 1 and REVENDA "
                           "= 1"));
    // Closing the external work of branch 1 leaves its warranty part (type 2) open.
    EXPECT_TRUE(Encerra(*c, 6201, 6201, {0, "S23"}, "E", "16/12/2026 09:00:00"));
    EXPECT_EQ(Txt(*c, Linhas(6201)), "N/N,A/9,6");
    Transacao(*c, "RollbackTransacao");
}

TEST_F(FechamentoNotaTest, XentryJobsTakeTheGreatestNumberOfTheWholeQueue) {
    auto c = Oficina("MBB");
    Transacao(*c, "IniciaTransacao");
    // Branch 2 already holds job 7000; branch 1 has none.
    ASSERT_TRUE(RunDml(*c, "insert into MBB_PROCESSO_XENTRY (EMPRESA, REVENDA, ID_INTERNO, TIPO_JOB, OPERACAO, "
                           "SITUACAO, NRO_OS, CONTATO) values (1, 2, 7000, 'S', '5', 'I', 1, 1)"));
    ASSERT_TRUE(Encerra(*c, 6309, 6309, {0, "S21"}, "E", "16/12/2026 09:00:00"));
    EXPECT_EQ(Txt(*c, "select EMPRESA || '|' || REVENDA || '|' || ID_INTERNO || '|' || CONTATO from "
                      "MBB_PROCESSO_XENTRY where NRO_OS = 6309"),
              "1|1|7001|6309");
    Transacao(*c, "RollbackTransacao");
}

TEST_F(FechamentoNotaTest, ConcurrentApprovalsAndMbbClosingsDrawDistinctNumbers) {
    std::vector<std::thread> sessoes;
    std::vector<int> ok(8, 0);
    for (int i = 0; i < 8; ++i)
        sessoes.emplace_back([&, i] {
            auto c = Oficina("MBB");
            // Each asks the closing's approval first (filed open: False).
            c->Call(kOficina, "DefiniAprovacaoFechamentoOS", {1, 1, 6301 + i, 40, 900, "E", 100.0, nullptr, 1, ""});
            c->Call(kConexao, "IniciaTransacao");
            ok[i] = Encerra(*c, 6301 + i, 6301 + i, {0, "S21"}, "E", "16/12/2026 09:00:00") ? 1 : 0;
            c->Call(kConexao, "ComitaTransacao");
        });
    for (auto& t : sessoes) t.join();
    EXPECT_EQ(std::vector<int>(8, 1), ok);
    auto c = Oficina();
    EXPECT_EQ(Txt(*c,
                  "select count(*) || '|' || count(distinct ID_INTERNO) || '|' || count(distinct NRO_OS) || '|' || "
                  "min(TIPO_JOB || OPERACAO || SITUACAO) from MBB_PROCESSO_XENTRY where NRO_OS between 6301 and 6308"),
              "8|8|8|S5I");
    EXPECT_EQ(Txt(*c,
                  "select count(*) || '|' || count(distinct APROVACAO) from OFI_APROVACAO where NRO_OS between 6301 "
                  "and 6308"),
              "8|8");
}

// The closing classifies the customer of each order it closes (classification
// on, no class reachable: the customer becomes "N"); customer codes past 32
// bits reach their own customer and no other customer's class changes.
TEST_F(FechamentoNotaTest, TheClosingClassifiesTheOrdersCustomerPast32BitsOnly) {
    const struct {
        int contato;
        const char* esperado;
    } casos[] = {
        {6210, "-1635938618:1 1:1 12345678909:1 98765432000198:1 4294967297:N"},
        {6211, "-1635938618:1 1:1 4294967297:1 12345678909:1 98765432000198:N"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.contato);
        auto c = Oficina();
        Transacao(*c, "IniciaTransacao");
        ASSERT_TRUE(RunDml(*c, "update or insert into CAC_PARAMETRO (EMPRESA, REVENDA, CLASSIFICA_CLIENTE_ESPECIAL, "
                               "NRO_VEICULO_C1, NRO_VEICULO_C2, NRO_VEICULO_C3, REVISAO_C1, REVISAO_C2, REVISAO_C3) "
                               "values (1, 1, 'S', 0, 0, 0, 'N', 'N', 'N') matching (EMPRESA, REVENDA)"));
        ASSERT_TRUE(RunDml(*c, "update FAT_CLIENTE set TIPOCLI = '1', BLOQUEIO_CREDITO = null where CLIENTE in (1, "
                               "4294967297, -1635938618, 12345678909, 98765432000198)"));
        const std::string outros = Txt(*c, "select count(*) from FAT_CLIENTE where TIPOCLI <> 'N'");
        // The closing date alone: the classification's credit check reads it as a date.
        ASSERT_TRUE(Encerra(*c, k.contato, k.contato, {0, "S21"}, "E", "16/12/2026", "", "CH" + N(k.contato)));
        EXPECT_EQ(Txt(*c, "select list(CLIENTE || ':' || TIPOCLI, ' ') from (select CLIENTE, TIPOCLI from "
                          "FAT_CLIENTE where CLIENTE in (1, 4294967297, -1635938618, 12345678909, 98765432000198) "
                          "order by TIPOCLI, CLIENTE)"),
                  k.esperado);
        // Exactly one customer left its class.
        EXPECT_EQ(Txt(*c, "select count(*) + 1 from FAT_CLIENTE where TIPOCLI <> 'N'"), outros);
        Transacao(*c, "RollbackTransacao");
    }
}

}  // namespace
