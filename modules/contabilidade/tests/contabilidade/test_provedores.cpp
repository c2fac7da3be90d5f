// The accounting module's frame: every provider opens on the demo ledger with
// its keys, updates find rows by their keys and never write the joined
// columns, and on SQL Server the designed statements are kept and put back.
#include <gtest/gtest.h>

#include <algorithm>

#include "contabilidade_teste.h"
#include "dms/aplicacao.h"
#include "dms/db/dataset.h"
#include "kdt/strings.h"

namespace {

using namespace dms::contabilidade::teste;
using dms::client::DataPacket;

// Fixture that adds nothing to ContabilidadeSuite except the name the tests are grouped under. The
// tests reach the module in two ways: through a client session, as a caller would, and through
// InSession, which gives them the server's module object so that they can look at its datasets
// directly.
class ProvedoresTest : public ContabilidadeSuite {};

// Returns the flags of one field of a packet. Only the packet's name is put in upper case, so
// campo must be passed in upper case already. A missing field gives a marker text instead of an
// empty list; without it, a check that a field carries no flags would also pass when the field is
// not there.
std::vector<std::string> Flags(const DataPacket& p, const std::string& campo) {
    for (const auto& f : p.fields)
        if (kdt::UpperCase(f.name) == campo) return f.flags;
    return {"(sem o campo)"};
}

bool Tem(const std::vector<std::string>& flags, const std::string& flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Walks a table of providers, opening each with its parameters and checking the row count and the
// key flags. A provider added to the module without a row here breaks the count check below the
// table.
TEST_F(ProvedoresTest, EveryProviderOpensOnTheDemoLedgerWithItsKeys) {
    auto c = Sessao();
    const Json er{{"EMPRESA", 1}, {"REVENDA", 1}};
    const Json daRevenda{{"Empresa", 1}, {"Revenda", 1}};
    // For the providers that run the client's statement. It selects the analytic accounts of
    // branch 1, 14 in the demo ledger, the same number dspContaCon returns.
    const std::string analiticas = "select CONTA from CTB_CONTA where EMPRESA = 1 and REVENDA = 1 and NIVEL = 'A'";
    // One provider to open. An empty comando means that the provider runs its own statement;
    // linhas and chave can each switch off their check, so a row with -1 and no key would only
    // prove that the provider opens.
    struct Caso {
        std::string provider;
        Json params;
        std::string comando;  // the client's statement, when the provider takes one
        int linhas;           // rows of the demo ledger; -1: rows of other registers, any number
        std::string chave;    // a field marked as key ("" when none is marked)
    };
    // The counts belong to the demo ledger and change with it. Parameters matter too:
    // dspSaldoTotal gives 8 rows for January alone, and dspSaldoTotalP gives 10 for January and
    // February. dspFormulaDetalhe selects SEQUENCIA as the constant 1 and still expects it marked
    // as key, so the mark cannot depend on the column coming from a table.
    const std::vector<Caso> casos{
        {"dspCentroCusto", daRevenda, "", 3, "CENTRO_CUSTO"},
        {"dspCentroCustoCon", daRevenda, "", 3, "CENTRO_CUSTO"},
        {"dspCentroCustoCon1", {{"Empresa", 1}}, "", 3, "CENTRO_CUSTO"},
        {"dspMascara", daRevenda, "", 2, "GRUPO_CONTABIL"},
        {"dspMascaraCon", {{"Empresa", 1}, {"Revenda", 1}, {"GRUPO_CONTABIL", "1"}}, "", 2, "GRUPO_CONTABIL"},
        {"dspConta", er, "", 29, "CONTA"},
        {"dspContaCon", er, "", 14, "CONTA"},
        {"dspContaSuperiora", {{"EMPRESA", 1}, {"REVENDA", 1}, {"CONTA", "1.1.01.101"}}, "", 1, ""},
        {"dspContaMs", er, "", 0, "CONTA"},
        {"dspContaTransferencia", {{"EMPRESA", 1}, {"REVENDA", 1}, {"CONTA", "1.1.01.101"}}, "", 0,
         "CONTA_TRANSFERENCIA"},
        {"dspHistoricoPadrao", {{"EMPRESA", 1}}, "", 4, "HISTORICO_PADRAO"},
        {"dspHistPadraoCon", {{"EMPRESA", 1}}, "", 4, "HISTORICO_PADRAO"},
        {"dspHistComplementar", Json::object(), "", 1, ""},
        {"dspDivisaoContabil", er, "", 2, "TIPO_DIVISAO"},
        {"dspDivisaoContabilCom", {{"EMPRESA", 1}, {"REVENDA", 1}, {"DIVISAO", "C"}}, "", 1, ""},
        {"dspOrdemDivisao", er, "", 2, "TIPO_DIVISAO"},
        {"dspDepartamento", er, "", -1, "DEPARTAMENTO"},
        {"dspRelCCusto", {{"EMPRESA", 1}, {"REVENDA", 1}, {"CCUSTO", 500}}, "", -1, "DEPARTAMENTO"},
        {"dspRateio", er, "", 1, "RATEIO"},
        {"dspRateioDetalhe", {{"EMPRESA", 1}, {"REVENDA", 1}, {"RATEIO", 1}}, "", 0, "CENTRO_CUSTO"},
        {"dspRateioDetalheCon", {{"EMPRESA", 1}, {"REVENDA", 1}, {"RATEIO", 1}}, "", 0, ""},
        {"dspSaldoAnterior", Json::object(), "", 5, "ANO"},
        {"dspBuscaContaSaldo", {{"EMPRESA", 1}, {"REVENDA", 1}, {"CONTA", "1.1.01.101"}, {"ANO", 2025}}, "", 1, ""},
        {"dspSaldoDivisao", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ANO", 2025}}, "", 4, "SEQUENCIA"},
        {"dspBuscaSaldoDivisao", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ANO", 2025}}, "", 0, ""},
        {"dspBusSalMes", {{"EMPRESA", 1}, {"REVENDA", 1}, {"CONTA", "1.1.01.101"}, {"ANOMES", 202501}}, "", 0, ""},
        {"dspBusSalDivisaoMes", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ANOMES", 202501}}, "", 0, ""},
        {"dspSaldoAtual", er, "", 0, "CONTA"},
        {"dspSaldoTotal", {{"EMPRESA", 1}, {"REVENDA", 1}, {"PERINI", 202501}, {"PERFIN", 202501}}, "", 8, ""},
        {"dspSaldoTotalP", {{"EMPRESA", 1}, {"REVENDA", 1}, {"PERINI", 202501}, {"PERFIN", 202502}}, "", 10, ""},
        {"dspLancamento",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"ANO_MES", 202501}, {"LANCAMENTO1", 1},
          {"EMPRESA2", 1}, {"REVENDA2", 1}, {"ANO_MES2", 202501}, {"LANCAMENTO2", 1}},
         "", 2, "LANCAMENTO"},
        {"dspLcoDividido", {{"EMPRESA", 1}, {"REVENDA", 1}, {"LANCAMENTO", 1}, {"ANO_MES", 202501}}, "", 2,
         "SEQUENCIA"},
        {"dspProximLcto", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ANO_MES", 202501}}, "", 1, ""},
        {"dspSaldoLco", {{"LANCAMENTO", 1}}, "", 3, ""},
        {"dspLctoMensal", Json::object(), "", 0, "LANCAMENTO_MENSAL"},
        {"dspCategoriaPec", {{"EMPRESA", 1}}, "", -1, "CATEGORIA"},
        {"dspCategoriaVei", {{"EMPRESA", 1}}, "", -1, "CATEGORIA_VEICULO"},
        {"dspCategoriaOfi", {{"EMPRESA", 1}}, "", -1, "CATEGORIA_SERVICO"},
        {"dspFonte", Json::object(), "", -1, "FONTE"},
        {"dspSecaoOficina", er, "", -1, "SECAO_OFICINA"},
        {"dspCtaEncerramento", er, "", 1, "REVENDA"},
        {"dspFormulaCon", er, "", 2, "FORMULA"},
        {"dspFormulaContabil", Json::object(), "select * from CTB_FORMULA", 2, "FORMULA"},
        {"dspFormulaDetalhe", Json::object(), "select EMPRESA, REVENDA, FORMULA, 1 as SEQUENCIA from CTB_FORMULA", 2,
         "SEQUENCIA"},
        {"dspEISRateioAdm", er, "", 0, "CONTA"},
        {"dspEISRateioDetalhe", er, "", 0, "CENTRO_CUSTO_RATEIO"},
        {"dspEISRateioDetalheAnoMes", er, "", 0, "ANO_MES_RATEIO"},
        {"dspPlanoRef", {{"Empresa", 1}, {"Ano", 2025}}, "", 0, "CONTA_REFERENCIAL"},
        {"dspPlanoRefFCONT", {{"Empresa", 1}, {"Ano", 2025}}, "", 0, "CONTA_REFERENCIAL"},
        {"dspAnoCtbRef", {{"Empresa", 1}, {"Revenda", 1}, {"Conta", "1.1.01.101"}}, "", 0, "ANO"},
        {"dspAnoCtbRefFCont", {{"Empresa", 1}, {"Revenda", 1}, {"Conta", "1.1.01.101"}}, "", 0, "ANO"},
        {"dspContaAglutinadora", {{"EMPRESA", 1}}, "", 2, "COD_AGLUTINADORA"},
        {"dspContaAglForm", {{"Empresa", 1}, {"Conta", "AG1"}}, "", 1, "COD_AGLUTINADORA_FORM"},
        {"dspLinhaDmplDlpa", {{"EMPRESA", 1}}, "", 0, "LINHA"},
        {"dspContaCustoECF", Json::object(), "", 0, "COD_CENTRO_CUSTO_ECF"},
        {"dspContaECF", {{"Empresa", 1}, {"Revenda", 1}, {"Conta", "1.1.01.101"}, {"Registro", "J050"}}, "", 0,
         "ID_CONTA_ECF"},
        {"dspRefDivisao", {{"EMPRESA", 1}, {"REVENDA", 1}, {"CONTA", "1.1.01.101"}}, "", 0, "CONTADOR"},
        {"dspLancaDivisao", {{"EMPRESA", 1}, {"REVENDA", 1}, {"CONTA", "1.1.01.101"}}, "", 2, ""},
        {"dspConsistencia", Json::object(), analiticas, 14, ""},
        {"dspEncerra", Json::object(), analiticas, 14, ""},
        {"dspFormulaDividida", Json::object(), analiticas, 14, ""},
        {"dspRelatorio", Json::object(), analiticas, 14, ""},
        {"dspRelatorioDetalhe", Json::object(), analiticas, 14, ""},
        {"dspBuscaLancamento", Json::object(), analiticas, 14, ""},
        {"dspBuscaFilho", Json::object(), analiticas, 14, ""},
        {"dspAux", Json::object(), analiticas, 14, ""},
        {"dspAux2", Json::object(), analiticas, 14, ""},
        {"dspAux3", Json::object(), analiticas, 14, ""},
    };
    // dspConsLanc has no statement and takes none from the client.
    EXPECT_EQ(casos.size() + 1, dms::TdmContabilidadeServer::Description().providers.size());
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.provider);
        // The statement is passed only when the row has one; the other providers are called
        // without that argument.
        const auto p = caso.comando.empty() ? c->GetRecords(kCtb, caso.provider, caso.params)
                                            : c->GetRecords(kCtb, caso.provider, caso.params, caso.comando);
        // With -1 the count is skipped, but the provider must still open and its key is still
        // checked below.
        if (caso.linhas >= 0) EXPECT_EQ(static_cast<int>(p.rows.size()), caso.linhas);
        if (!caso.chave.empty()) {
            const auto flags = Flags(p, caso.chave);
            // All three flags are needed: key identifies the row, where puts the field in the
            // search and update lets it be written. The check works on providers with 0 rows as
            // well, because the flags come from the packet's field list and not from its rows. A
            // missing field fails here through the marker text of Flags.
            EXPECT_TRUE(Tem(flags, "key") && Tem(flags, "where") && Tem(flags, "update")) << caso.chave;
        }
    }
    // The next entry number of January: six entries were made.
    const auto proximo = c->GetRecords(kCtb, "dspProximLcto", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ANO_MES", 202501}});
    // std::get also checks the type: it throws if the number arrives as anything but a 64-bit
    // integer.
    EXPECT_EQ(std::get<std::int64_t>(proximo.rows.at(0).at(0)), 7);
}

TEST_F(ProvedoresTest, JoinedColumnsCarryNoFlagAndTheTransferItemTypeFindsTheRowWithoutBeingAKey) {
    auto c = Sessao();
    // The query takes two sets of parameters; both name entry 3 of January here.
    const auto lancamento =
        c->GetRecords(kCtb, "dspLancamento",
                      {{"EMPRESA", 1}, {"REVENDA", 1}, {"ANO_MES", 202501}, {"LANCAMENTO1", 3}, {"EMPRESA2", 1},
                       {"REVENDA2", 1}, {"ANO_MES2", 202501}, {"LANCAMENTO2", 3}});
    // Passes only if NOME is in the packet and has no flags, since Flags answers a missing field
    // with a list that is not empty.
    EXPECT_TRUE(Flags(lancamento, "NOME").empty());
    // The exact list matters: the amount may be written, but it takes no part in finding the row.
    EXPECT_EQ(Flags(lancamento, "VAL_LANCAMENTO"), std::vector<std::string>{"update"});
    const auto aglutinadora = c->GetRecords(kCtb, "dspContaAglForm", {{"Empresa", 1}, {"Conta", "AG1"}});
    EXPECT_TRUE(Flags(aglutinadora, "DES_AGLUTINADORA").empty());
    EXPECT_TRUE(Flags(aglutinadora, "TIPO_VALOR").empty());
    const auto transferencia =
        c->GetRecords(kCtb, "dspContaTransferencia", {{"EMPRESA", 1}, {"REVENDA", 1}, {"CONTA", "1.1.01.101"}});
    const auto tipo = Flags(transferencia, "TIPO_ITEM");
    // TIPO_ITEM helps to find the row and can be changed, yet is not part of the key. The two
    // positive checks also prove that the field exists, which the negated one could not do alone.
    EXPECT_TRUE(Tem(tipo, "update") && Tem(tipo, "where") && !Tem(tipo, "key"));
    EXPECT_TRUE(Tem(Flags(transferencia, "CENTRO_CUSTO_ANT"), "key"));
}

// Sends single changes through applyUpdates and then reads the tables with SQL. An errorCount of 0
// alone would not show which row was written or what was left untouched.
TEST_F(ProvedoresTest, UpdatesFindTheRowByItsKeyAndNeverWriteTheJoinedColumns) {
    auto c = Sessao();
    // Wraps one change in the delta that applyUpdates expects and returns the provider's answer. A
    // modify carries the original values, which locate the row, and the new ones; an insert
    // carries new values only.
    auto aplica = [&](const std::string& provider, const Json& mudanca) {
        return c->Provider(kCtb, provider, "applyUpdates",
                           {{"delta", {{"fields", Json::array()}, {"changes", Json::array({mudanca})}}},
                            {"maxErrors", -1}});
    };
    // An account renamed by its key.
    Json r = aplica("dspConta", {{"state", "modify"},
                                 {"original", {{"EMPRESA", 1}, {"REVENDA", 2}, {"CONTA", "3.2.01.101"},
                                               {"DES_CONTA", "DESPESAS ADMINISTRATIVAS"}}},
                                 {"values", {{"DES_CONTA", "DESPESAS GERAIS"}}}});
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(SqlText(*c, "select DES_CONTA from CTB_CONTA where EMPRESA = 1 and REVENDA = 2 and CONTA = '3.2.01.101'"),
              "DESPESAS GERAIS");
    // The same account number exists in branch 1. If the update searched without REVENDA, this row
    // would be renamed too.
    EXPECT_EQ(SqlText(*c, "select DES_CONTA from CTB_CONTA where EMPRESA = 1 and REVENDA = 1 and CONTA = '3.2.01.101'"),
              "DESPESAS ADMINISTRATIVAS");

    // The user's name travels with an entry and is never written back (the
    // journal has no such column: writing it would fail).
    r = aplica("dspLancamento", {{"state", "modify"},
                                 {"original", {{"EMPRESA", 1}, {"REVENDA", 2}, {"ANO_MES", 202501}, {"LANCAMENTO", 1},
                                               {"HIS_COMPLEMENTAR", nullptr}, {"NOME", "Administrador"}}},
                                 {"values", {{"HIS_COMPLEMENTAR", "Venda conferida"}, {"NOME", "Outro"}}}});
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // The original text was null, so this also shows that an empty column can be filled through
    // the provider.
    EXPECT_EQ(SqlText(*c, "select HIS_COMPLEMENTAR from CTB_LANCAMENTO where EMPRESA = 1 and REVENDA = 2 and "
                          "ANO_MES = 202501 and LANCAMENTO = 1"),
              "Venda conferida");

    // The aggregating account's description and kind stay in their own table.
    r = aplica("dspContaAglForm", {{"state", "insert"},
                                   {"values", {{"EMPRESA", 1}, {"COD_AGLUTINADORA", "AG2"},
                                               {"COD_AGLUTINADORA_FORM", "AG1"}, {"DES_AGLUTINADORA", "X"},
                                               {"TIPO_VALOR", "Y"}}}});
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // The new link was written to the form table, although the change also carried two values that
    // belong elsewhere.
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_CONTA_AGLUTINADORA_FORM where COD_AGLUTINADORA = 'AG2'"), 1);
    // AG1 is the account the new row points to. Its description would read X had the joined value
    // been written through.
    EXPECT_EQ(SqlText(*c, "select DES_AGLUTINADORA from CTB_CONTA_AGLUTINADORA where COD_AGLUTINADORA = 'AG1'"),
              "ATIVO TOTAL");
}

// Reads the same provider twice, first with its own statement and then with one from the client.
TEST_F(ProvedoresTest, MonthlyEntriesComeOnlyWithTheClientsStatement) {
    auto c = Sessao();
    // The row is there before both reads, so the empty first answer comes from the provider's own
    // statement and not from an empty table.
    Dml(*c, "insert into CTB_LANCAMENTO_MENSAL (EMPRESA, REVENDA, LANCAMENTO_MENSAL) values (1, 1, 41)");
    EXPECT_EQ(c->GetRecords(kCtb, "dspLctoMensal").rows.size(), 0u);
    EXPECT_EQ(c->GetRecords(kCtb, "dspLctoMensal", Json::object(),
                            "select * from ctb_lancamento_mensal where EMPRESA = 1")
                  .rows.size(),
              1u);
}

// Opens two datasets, closes each through its own operation, then looks at the module again. The
// steps share the state of one session's module, so they must all use the same client and keep
// this order.
TEST_F(ProvedoresTest, TheBalanceTotalsAreClosedAndZeroedAndADatasetIsClosedByName) {
    auto c = Sessao();
    const Json periodo{{"EMPRESA", 1}, {"REVENDA", 1}, {"PERINI", 202501}, {"PERFIN", 202502}};
    // Reads sdsSaldoTotalP through its provider first; FechaSds is later given that dataset by
    // name.
    ASSERT_EQ(c->GetRecords(kCtb, "dspSaldoTotalP", periodo).rows.size(), 10u);
    // Runs the block inside the client's session, so that RetornadmContabilidadeServer gives the
    // same module that the calls over the wire work on.
    InSession(c->SessionId(), [&] {
        dms::TdmContabilidadeServer* m = dms::RetornadmContabilidadeServer();
        auto& total = m->Sds("sdsSaldoTotal");
        // Any value but zero will do, and 202501 is used even for company and branch. The rows
        // found do not matter; the zeros expected later must come from the reset and not from
        // parameters that were never set.
        for (const char* p : {"EMPRESA", "REVENDA", "PERINI", "PERFIN"}) total.ParamByName(p).SetInteger(202501);
        total.Open();
        // An ASSERT inside this lambda leaves only the lambda, so the test body would still go on
        // to the calls below.
        ASSERT_TRUE(total.Active());
    });
    // Acts on sdsSaldoTotal alone and must both close it and zero its four parameters.
    Answer(*c, kCtb, "ZeraParamsdsSaldoTotal");
    Answer(*c, kCtb, "FechaSds", {"sdsSaldoTotalP"});
    InSession(c->SessionId(), [&] {
        dms::TdmContabilidadeServer* m = dms::RetornadmContabilidadeServer();
        auto& total = m->Sds("sdsSaldoTotal");
        // FechaSds named the other dataset, so only ZeraParamsdsSaldoTotal can have closed this
        // one.
        EXPECT_FALSE(total.Active());
        for (const char* p : {"EMPRESA", "REVENDA", "PERINI", "PERFIN"})
            EXPECT_EQ(total.ParamByName(p).GetValue().AsInteger(), 0) << p;
        EXPECT_FALSE(m->Sds("sdsSaldoTotalP").Active());
    });
}

// On SQL Server the statement of a dataset with parameters is kept before
// the rewrite and put back after close; a text of 20,000 characters is not.
TEST_F(ProvedoresTest, OnSqlServerTheDesignedStatementIsKeptAndBackAfterClose) {
    auto c = Sessao();
    // Calls the two event handlers directly and never opens the datasets. The SQL Server branch
    // can therefore be tested on the demo database, as no rewritten statement is ever run.
    InSession(c->SessionId(), [&] {
        dms::TdmContabilidadeServer* m = dms::RetornadmContabilidadeServer();
        ASSERT_NE(m, nullptr);
        // Remembered so that the session can go back to its real database type at the end of the
        // block.
        const std::string banco = m->Aplicacao->BancoDados();
        m->Aplicacao->SetBancoDados("SQLSERVER");

        auto& lco = m->Sds("sdsSaldoLco");
        // Read before the handler runs, because sdsPadraoBeforeOpen may change the text of the
        // dataset.
        const std::string desenhado = lco.CommandText();
        lco.ParamByName("LANCAMENTO").SetInteger(1);
        m->sdsPadraoBeforeOpen(lco);
        // Kept statements are looked up by dataset name. The one kept must be the text as it was
        // before any rewrite.
        EXPECT_EQ(m->cdsComandosdsFor("sdsSaldoLco"), desenhado);
        lco.SetCommandText("select 1 from RDB$DATABASE");  // as a rewrite leaves it
        m->sdsPadraoAfterClose(lco);
        // The text set just above is gone, so the handler restored the kept statement instead of
        // leaving what it found.
        EXPECT_EQ(lco.CommandText(), desenhado);
        // Again with another entry: the statement starts from the designed text.
        lco.ParamByName("LANCAMENTO").SetInteger(3);
        m->sdsPadraoBeforeOpen(lco);
        // Had the first close not restored the text, the second open would have kept the replaced
        // statement as if it were the designed one.
        EXPECT_EQ(m->cdsComandosdsFor("sdsSaldoLco"), desenhado);
        // Keeping the statement must not lose the value the caller set: the second entry, 3, is
        // still there for the query.
        EXPECT_EQ(lco.ParamByName("LANCAMENTO").GetValue().AsInteger(), 3);
        m->sdsPadraoAfterClose(lco);

        auto& aux = m->Sds("sdsAux");
        // The text names :CONTA, so the dataset has a parameter like the one above and only its
        // length sets it apart.
        std::string longo = "select CONTA from CTB_CONTA where CONTA = :CONTA and CONTA in (select CONTA from "
                            "CTB_CONTA where NIVEL = 'A')";
        // Fills up with blanks to exactly 20,000 characters, which leaves the meaning of the SQL
        // unchanged.
        longo += std::string(20000 - longo.size(), ' ');
        ASSERT_EQ(longo.size(), 20000u);
        aux.SetCommandText(longo);
        aux.ParamByName("CONTA").SetString("1");
        m->sdsPadraoBeforeOpen(aux);
        // Nothing is kept for sdsAux. A text of exactly 20,000 characters is already too long, so
        // the limit lies at or below that length.
        EXPECT_EQ(m->cdsComandosdsFor("sdsAux"), "");
        // Puts the real type back, so that whatever the session does next follows the database it
        // is connected to.
        m->Aplicacao->SetBancoDados(banco);
    });
}

}  // namespace
