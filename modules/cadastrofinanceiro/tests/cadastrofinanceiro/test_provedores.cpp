// The finance registry module as the client meets it: created in a logged-in
// session and found by the other modules only there, every provider opened
// on the demo registries with its update keys, an update of a payable that
// touches that title alone, the bank occurrences' texts that are never
// written, and the origins of an operation's titles.
#include <set>
#include <string>
#include <vector>

#include "dms/financeiro_server.h"
#include "dms/lista_unit_datasnap.h"
#include "financeiro_teste.h"

namespace {

using namespace dms::cadastrofinanceiro::teste;
using dms::TdmFinanceiroServer;

// The tests work through the provider interface a client uses: GetRecords opens a provider with
// named parameters, and applyUpdates sends back a delta of changed rows. The flags on a packet's
// columns tell which of them are keys and which are written, and these flags decide how a delta
// turns into an update. Results are therefore checked twice, once in the packet and once in the
// table read with Texto. Tests that change a row restore its demo value at the end.
class FinanceiroProvedoresTest : public FinanceiroSuite {};

TEST_F(FinanceiroProvedoresTest, TheModuleIsFoundOnlyInASessionThatCreatedIt) {
    // This session creates just the general module, so it is the counterexample: the finance
    // module must not be found in it, either before or after another session creates one.
    auto sem = Session({{"TdmGeralServer", Json::array({""})}});
    InSession(sem->SessionId(), [&] { EXPECT_EQ(dms::RetornadmFinanceiroServer(), nullptr); });

    auto c = Sessao();
    const int id = c->SessionId();
    TdmFinanceiroServer* m = nullptr;
    // The lookup takes no argument and works on the current session, so it has to run inside
    // InSession; the pointer is carried out through the captured m.
    InSession(id, [&] { m = dms::RetornadmFinanceiroServer(); });
    // Stops the test here when nothing is found, because m is dereferenced below.
    ASSERT_NE(m, nullptr);
    // The list is keyed by session number and must hold the very same instance, not a second one.
    EXPECT_EQ(dms::ListaUnitDatasnap()->ListofdmFinanceiroServer.Get(id), m);
    EXPECT_NE(m->dmGeralServer, nullptr);
    // Asked again now that a finance module exists, which shows that the lookup goes by session
    // and does not return whichever module was created last.
    InSession(sem->SessionId(), [&] { EXPECT_EQ(dms::RetornadmFinanceiroServer(), nullptr); });
}

TEST_F(FinanceiroProvedoresTest, EveryProviderOpensOnTheDemoRegistriesWithItsKeys) {
    auto c = Sessao();
    const Json revenda{{"EMPRESA", 1}, {"REVENDA", 1}};
    // Adds a case's own parameters to a copy of the company and branch, so revenda itself stays
    // unchanged for the following cases.
    auto com = [&](Json extra) {
        Json p = revenda;
        p.update(extra);
        return p;
    };
    // JSON names are case-sensitive, so Duplicata and DUPLICATA are two separate entries and this
    // one object serves providers that use either spelling.
    const Json titulo = com({{"Cliente", 44000100001}, {"TITULO", 44010}, {"Duplicata", "01"}, {"DUPLICATA", "01"}});
    // One row per provider. An empty comando opens the provider with its own statement. A minimo
    // of 0 checks just that it opens, and an empty chaves leaves the keys unchecked.
    struct Caso {
        std::string provider;
        Json params;
        std::string comando;  // the client's statement, for providers without one of their own
        int minimo;           // rows the demo registries give at least
        std::vector<std::string> chaves;
    };
    // A title is identified by all six columns together; the number alone is shared by several
    // instalments.
    const std::vector<std::string> chaveTitulo{"EMPRESA", "REVENDA", "TITULO", "DUPLICATA", "CLIENTE", "TIPO"};
    // Title 44010 has two instalments, 01 and 02, which is why the cases using this statement
    // expect two rows.
    const std::string umTitulo = "select * from FIN_TITULO where TITULO = 44010";
    // The parameter names follow each provider's statement, so they differ in case and number
    // between similar entries. dspPagamentoComposto renames its columns in the client's statement,
    // and the keys are then found under the new names, such as DOCUMENTO for OPERACAO.
    std::vector<Caso> casos{
        {"dspIndiceFinanceiro", {{"Empresa", 1}}, "", 1, {"EMPRESA", "INDICE"}},
        {"dspIndiceFinanceiroCon", {{"Empresa", 1}}, "", 1, {"EMPRESA", "INDICE"}},
        {"dspIndFinanceiroCon", {{"Empresa", 1}}, "", 1, {"EMPRESA", "INDICE"}},
        {"dspValorIndice", {{"EMPRESA", 1}, {"INDICE", 1}}, "", 0, {}},
        {"dspBanco", revenda, "", 2, {"EMPRESA", "REVENDA", "BANCO"}},
        {"dspBancoExt", revenda, "", 2, {"BANCO"}},
        {"dspCadBanco", revenda, "", 2, {"BANCO"}},
        {"dspBancoSafra", revenda, "", 2, {"BANCO"}},
        {"dspBancoCon", revenda, "", 2, {}},
        {"dspCaixa", revenda, "", 2, {"EMPRESA", "REVENDA", "CAIXA"}},
        {"dspConCaixa", revenda, "", 2, {"CAIXA"}},
        {"dspGrupo", revenda, "", 1, {}},
        {"dspOrigemPagamento", revenda, "", 0, {}},
        {"dspTransacao", revenda, "", 1, {"EMPRESA", "REVENDA", "TRANSACAO"}},
        {"dspTituloPagar", titulo, "", 1, chaveTitulo},
        {"dspTituloReceber", com({{"Cliente", 44000100001}, {"TITULO", 44003}, {"Duplicata", "01"}}), "", 1,
         chaveTitulo},
        {"dspCartaoCredito", titulo, "", 0, {}},
        {"dspChequePre", com({{"Cliente", 44000100001}, {"TITULO", 44001}, {"Duplicata", "01"}}), "", 1, chaveTitulo},
        {"dspConTitulo", com({{"Cliente", 44000100001}, {"TITULO", 44002}, {"Duplicata", "01"}, {"Tipo", "CX"}}), "", 1,
         chaveTitulo},
        {"dspTitulo", com({{"Titulo", 44010}, {"Cliente", 44000100001}, {"Tipo", "CP"}}), "", 2, chaveTitulo},
        {"dspListaMovimentacao", {{"Cliente", 44000200002}, {"Tipo", "AD"}}, "", 4, {"TITULO"}},
        {"dspSaldoCaixa", revenda, "", 3, {"EMPRESA", "REVENDA", "CAIXA", "DTA_SALDO"}},
        {"dspSaldoCaixaDia", com({{"DTASALDO", "2026-06-02"}}), "", 2, {"DTA_SALDO"}},
        {"dspSaldoBanco", revenda, "", 2, {"EMPRESA", "REVENDA", "BANCO", "DTA_BANCO"}},
        {"dspSaldoBancoDia", com({{"DTABANCO", "2026-06-30"}}), "", 1, {"DTA_BANCO"}},
        {"dspSaldoBancoExt", com({{"BANCO", 4401}, {"DTABANCO", "2026-06-30"}}), "", 1, {"BANCO"}},
        {"dspDevolucaoTotalReceber", com({{"Cliente", 44000200002}, {"TITULO", 44020}}), "", 1, {}},
        {"dspDevolucaoTotalCheque", com({{"Cliente", 44000200002}, {"TITULO", 44020}}), "", 1, {}},
        {"dspDevolucaoTotalCartao", com({{"Cliente", 44000200002}, {"TITULO", 44020}}), "", 1, {}},
        {"dspDevolucaoTotalPagar", com({{"Cliente", 44000200002}, {"TITULO", 44020}}), "", 1, {}},
        {"dspcotas", com({{"Cliente", 44000100001}, {"TITULO", 44001}}), "", 1, {}},
        {"dspParametroFinanc", revenda, "", 1, {"EMPRESA", "REVENDA"}},
        {"dspParametroExtrato", Json::object(), "", 1, {"NRO_BANCO"}},
        {"dspLayoutCartao", Json::object(), "", 1, {"ADMINISTRADORA"}},
        {"dspRecibo", com({{"Recibo", 1}}), "", 0, {}},
        {"dspNotaFiscal", com({{"OPERACAO", 44100}}), "", 2, {"EMPRESA"}},
        {"dspPoliticaComercializacao", revenda, "", 1, {"EMPRESA", "REVENDA", "POLITICA_COMERCIALIZACAO"}},
        {"dspPoliticaDias",
         com({{"POLITICA_COMERCIALIZACAO", 44}}),
         "",
         0,
         {"EMPRESA", "REVENDA", "POLITICA_COMERCIALIZACAO", "DIAS_INICIO"}},
        {"dspPoliticaOrigem",
         com({{"POLITICA_COMERCIALIZACAO", 44}}),
         "",
         0,
         {"EMPRESA", "REVENDA", "POLITICA_COMERCIALIZACAO", "ORIGEM"}},
        {"dspAjusteFluxoCaixa", {{"EMPRESA", 1}}, "", 1, {"EMPRESA", "REVENDA", "DTA_ACERTO", "TIPO"}},
        {"dsplocalizacao", Json::object(), "", 1, {"LOCALIZACAO"}},
        {"dspConciliadoraProduto", Json::object(), "", 1, {"ID_PRODUTO"}},
        {"dspConciliadoraOperadora", Json::object(), "", 1, {"ID_OPERADORA"}},
        {"dspConciliadoraModalidade", Json::object(), "", 1, {"ID_MODALIDADE"}},
        {"dspBancoOcorrencia",
         com({{"BANCO", 4401}}),
         "",
         3,
         {"EMPRESA", "REVENDA", "BANCO", "OCORRENCIA", "MOTIVO", "TIPO_ACAO"}},
        {"dspTituloOrigem", com({{"OPERACAO", 44100}, {"EMPRESA1", 1}, {"REVENDA1", 1}, {"OPERACAO1", 44100}}), "", 2,
         chaveTitulo},
        {"dspTituloOrigemPag", com({{"OPERACAO", 44100}, {"EMPRESA1", 1}, {"REVENDA1", 1}, {"OPERACAO1", 44100}}), "",
         2, chaveTitulo},
        {"dspPagamentoComposto",
         Json::object(),
         "select EMPRESA, REVENDA as REVENDA_PAGAMENTO, OPERACAO as DOCUMENTO, "
         "DES_OPERACAO as ORIGEM_NOME from GER_OPERACAO where OPERACAO = 44200",
         1,
         {"EMPRESA", "REVENDA_PAGAMENTO", "DOCUMENTO"}},
    };
    // These providers have no statement of their own, so one and the same client statement is
    // enough to show that each of them opens.
    for (const char* provider :
         {"dspConCliente", "dspLancaCaixa", "dspLancaBanco", "dspMovFinanceira", "dspAdiantamento",
          "dspAdiantamento2", "dspDevolucaoCheque", "dspTituloPagar2", "dspTituloReceber2", "dspChequePre2",
          "dspCartaoCredito2", "dspConCliCartCred", "dspConCliTitPag", "dspConCliTitRec", "dspConCliAdiantamento",
          "dspConCliCaixa", "dspConCliBanco", "dspConCliCheqPre", "dspAuxC", "dspAuxD", "dspRefOrigem",
          "dspMotDescTituloRec", "dspMotDescCartao", "dspMotDescCheque", "dspMotDescAdiantamento", "dspPagCompDep",
          "dspPagCompRev", "dspPagCompOrigem", "dspPagCompCaixa", "dspPagCompBanco", "dspPagCompUF",
          "dspPagCompTituloPago", "dspPagCompTitulo", "dspPagCompAux", "dspPagCompAux2"})
        casos.push_back({provider, Json::object(), umTitulo, 2, {}});
    // The count ties the table to the module's description: a provider added there without a case
    // here fails at this line. dspGerOperacao is the one left out of the table and is tried
    // further down.
    ASSERT_EQ(casos.size() + 1, TdmFinanceiroServer::Description().providers.size());  // and dspGerOperacao

    // Collects the names that were opened. If one provider were listed twice, it could hide a
    // missing one from the count above; the set would then be smaller than the table and the
    // comparison after the loop would fail.
    std::set<std::string> vistos;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.provider);
        vistos.insert(caso.provider);
        // The client's statement is passed only when the case has one, since a provider that does
        // not allow it answers with an error.
        const auto p = caso.comando.empty() ? c->GetRecords(kFinanceiro, caso.provider, caso.params)
                                            : c->GetRecords(kFinanceiro, caso.provider, caso.params, caso.comando);
        EXPECT_GE(static_cast<int>(p.rows.size()), caso.minimo);
        // The column's name is added to the message because the trace gives just the provider.
        for (const std::string& chave : caso.chaves) EXPECT_TRUE(Chave(p, chave)) << chave;
    }
    EXPECT_EQ(vistos.size(), casos.size());

    // Only the providers that allow it take the client's statement.
    for (const std::string provider : {"dspBanco", "dspTituloPagar", "dspParametroFinanc", "dspGerOperacao"}) {
        SCOPED_TRACE(provider);
        // All four must refuse even a harmless select. For dspGerOperacao this is the one check
        // made here.
        EXPECT_THROW(c->GetRecords(kFinanceiro, provider, Json::object(), umTitulo), dms::client::ServerError);
    }
    // dspTitulo is the opposite case: it opened above with its own statement and also accepts the
    // client's, which returns both instalments of 44010.
    EXPECT_EQ(c->GetRecords(kFinanceiro, "dspTitulo", Json::object(), umTitulo).rows.size(), 2u);
}

TEST_F(FinanceiroProvedoresTest, AnUpdateOfAPayableChangesThatTitleAloneFoundByItsKey) {
    auto c = Sessao();
    const Json params{{"EMPRESA", 1}, {"REVENDA", 1}, {"Cliente", 44000100001}, {"TITULO", 44010}, {"Duplicata", "01"}};
    const auto p = c->GetRecords(kFinanceiro, "dspTituloPagar", params);
    // The instalment is part of the parameters, so exactly one of the title's two rows is
    // expected.
    ASSERT_EQ(p.rows.size(), 1u);
    // HISTORICO is flagged for writing but not for finding the row. That is what lets the update
    // below succeed although the client's old text is out of date.
    EXPECT_EQ(Flags(p, "HISTORICO"), std::vector<std::string>{"update"});
    // The original the client holds is stale in a column outside the key:
    // the row is still found by its six key values.
    const Json r = c->Provider(kFinanceiro, "dspTituloPagar", "applyUpdates",
                               {{"delta",
                                 {{"fields", Json::array()},
                                  {"changes", Json::array({{{"state", "modify"},
                                                            {"original",
                                                             {{"EMPRESA", 1},
                                                              {"REVENDA", 1},
                                                              {"TITULO", 44010},
                                                              {"DUPLICATA", "01"},
                                                              {"CLIENTE", 44000100001},
                                                              {"TIPO", "CP"},
                                                              {"HISTORICO", "outro texto"},
                                                              {"VAL_TITULO", 1}}},
                                                            {"values", {{"HISTORICO", "Parcela renegociada"}}}}})}}},
                                {"maxErrors", -1}});
    // The original sent has a wrong HISTORICO and a VAL_TITULO of 1. If either took part in
    // finding the row, no row would match and an error would be counted here. The whole answer is
    // printed on failure.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(Texto(*c, "select HISTORICO from FIN_TITULO where TITULO = 44010 and DUPLICATA = '01'"),
              "Parcela renegociada");
    // Instalment 02 differs from the updated row in DUPLICATA, so its unchanged text shows that
    // the full key was used and not just the title number.
    EXPECT_EQ(Texto(*c, "select HISTORICO from FIN_TITULO where TITULO = 44010 and DUPLICATA = '02'"),
              "Segunda parcela");
    // Restores the demo text, so that a later run starts from the same row.
    Dml(*c, "update FIN_TITULO set HISTORICO = 'Primeira parcela' where TITULO = 44010 and DUPLICATA = '01'");
}

TEST_F(FinanceiroProvedoresTest, BankOccurrencesShowTheirTextsAndNeverWriteThem) {
    auto c = Sessao();
    const Json params{{"EMPRESA", 1}, {"REVENDA", 1}, {"BANCO", 4401}};
    const auto p = c->GetRecords(kFinanceiro, "dspBancoOcorrencia", params);
    ASSERT_EQ(p.rows.size(), 3u);
    // Holds the two texts expected for a row, and whether the action text is null; the collection
    // text needs no such mark because it is expected to be present in every row.
    struct Caso {
        std::string acao, cobranca;
        bool acaoNula;
    };
    // The entries are compared with the packet's rows by index, so they must stay in the order in
    // which the provider returns the occurrences.
    const std::vector<Caso> esperados{
        {"1. Atualizar Histórico para \"Titulo Protestado\" e Tipo de Cobrança \"Carteira\".", "Carteira (600)",
         false},
        {"4. Baixar o Título Original e o Título de Protesto Gerado.", "Cobrança Simples (601)", false},
        {"", "", true},  // TIPO_ACAO 5, no collection kind
    };
    for (std::size_t i = 0; i < esperados.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Valor(p, i, "DESC_TIPO_ACAO"), esperados[i].acao);
        // An empty text and a null both read as "" through Valor, so the null is asked for
        // separately. Action type 5 has no text and gives null.
        EXPECT_EQ(Nulo(p, i, "DESC_TIPO_ACAO"), esperados[i].acaoNula);
        EXPECT_EQ(Valor(p, i, "DESC_TIPO_COBRANCA"), esperados[i].cobranca);
        // Unlike the action text, a missing collection kind gives an empty text and not a null, as
        // the third row shows.
        EXPECT_FALSE(Nulo(p, i, "DESC_TIPO_COBRANCA"));
    }
    // A column without flags is neither written nor used to find the row. Both texts are worked
    // out for display, so an update must leave them out entirely.
    EXPECT_TRUE(Flags(p, "DESC_TIPO_ACAO").empty());
    EXPECT_TRUE(Flags(p, "DESC_TIPO_COBRANCA").empty());

    // This is the second occurrence listed above, with action type 4 and kind "S". Its
    // DESC_TIPO_ACAO is deliberately not the text the provider gives, so the update would miss the
    // row if that column were compared.
    const Json original{{"EMPRESA", 1},        {"REVENDA", 1},
                        {"BANCO", 4401},       {"OCORRENCIA", 2},
                        {"MOTIVO", 1},         {"TIPO_ACAO", 4},
                        {"TIPO_COBRANCA", "S"}, {"DESC_TIPO_ACAO", "texto antigo"},
                        {"DESC_TIPO_COBRANCA", "Cobrança Simples (601)"}};
    const Json r = c->Provider(
        kFinanceiro, "dspBancoOcorrencia", "applyUpdates",
        {{"delta",
          {{"fields", Json::array()},
           {"changes", Json::array({{{"state", "modify"},
                                     {"original", original},
                                     {"values", {{"TIPO_COBRANCA", "C"}, {"DESC_TIPO_COBRANCA", "Carteira (600)"}}}}})}}},
         {"maxErrors", -1}});
    // The delta changes TIPO_COBRANCA and its display text together, as a client editing the row
    // would send it. No error means that the text was dropped and the code alone was written.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(Texto(*c, "select TIPO_COBRANCA from FIN_BANCO_OCORRENCIA where BANCO = 4401 and OCORRENCIA = 2"), "C");
    // Sets the kind back to "S"; otherwise the second row's expected text, "Cobrança Simples
    // (601)", would no longer hold in a later run.
    Dml(*c, "update FIN_BANCO_OCORRENCIA set TIPO_COBRANCA = 'S' where BANCO = 4401 and OCORRENCIA = 2");
}

TEST_F(FinanceiroProvedoresTest, AnOperationListsItsInvoiceWithoutOriginsAndTheOriginOfACancelledInvoiceOnce) {
    auto c = Sessao();
    // The same company, branch and operation are sent under two sets of names, plain and ending in
    // 1, because the statement takes both; giving each set a different operation would mix two of
    // them.
    const Json params{{"EMPRESA", 1},  {"REVENDA", 1},  {"OPERACAO", 44100},
                      {"EMPRESA1", 1}, {"REVENDA1", 1}, {"OPERACAO1", 44100}};
    for (const std::string provider : {"dspTituloOrigem", "dspTituloOrigemPag"}) {
        SCOPED_TRACE(provider);
        const auto p = c->GetRecords(kFinanceiro, provider, params);
        // The number of rows is checked before the set is built, because a set would hide a row
        // that was returned twice.
        ASSERT_EQ(p.rows.size(), 2u);
        // Nulls come first in the invoice order: the origin of the cancelled
        // invoice, then the invoice without origins.
        std::set<std::string> linhas;
        // Each row becomes one text of invoice number, title and name, with empty parts left in
        // place. "44101||" is thus an invoice without a title, and a text starting with "|44102|"
        // is a title without an invoice number.
        for (std::size_t i = 0; i < 2; ++i)
            linhas.insert(Valor(p, i, "NUMERO_NOTA_FISCAL") + "|" + Valor(p, i, "TITULO") + "|" + Valor(p, i, "NOME"));
        // The user's name is read from the database, so the expected text stays right if the demo
        // user is renamed.
        const std::string usuario = Texto(*c, "select NOME from GER_USUARIO where USUARIO = 1");
        // The comparison ignores the order of the two rows. The parentheses around the set keep
        // the comma inside its braces from being taken as a separator of the macro's arguments.
        EXPECT_EQ(linhas, (std::set<std::string>{"44101||", "|44102|" + usuario}));
        EXPECT_EQ(Coluna(p, "CAPA_OPERACAO"), 2);
        EXPECT_EQ(Coluna(p, "TITULO"), 10);
    }
}

}  // namespace
