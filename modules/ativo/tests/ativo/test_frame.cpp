// The fixed-assets module as the client meets it: created in a logged-in
// session, its providers on the demo register with their update keys, the
// asset edit that never writes the account or cost centre, the period and
// counter services, value rendering and the client's own statements.
#include <algorithm>
#include <string>
#include <vector>

#include "ativo_teste.h"
#include "dms/ativo_server.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/transport/session.h"
#include "kdt/strings.h"

namespace {

using namespace dms::ativo::teste;
using dms::TdmAtivoServer;
using dms::client::ServerError;

// Drives the fixed-assets module through a client session opened by Sessao(). Service methods are
// called by name with Chama or Call, provider packets come from GetRecords, and the stored rows
// are then read back with Texto and Numero. The period and counter tests change the register while
// they run and put those rows back at their end, so the order of statements inside them matters.
// The value-rendering test needs no session, because it calls a static method of the module
// directly.
class AtivoFrameTest : public AtivoSuite {};

// Takes the first field with this name. A missing field yields a one-element marker list instead
// of an empty one, so a check that a field carries no flags fails when the column is absent.
std::vector<std::string> Flags(const dms::client::DataPacket& p, const std::string& campo) {
    for (const auto& f : p.fields)
        if (f.name == campo) return f.flags;
    return {"(sem o campo)"};
}

bool Tem(const std::vector<std::string>& flags, const std::string& flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

TEST_F(AtivoFrameTest, TheModuleIsCreatedInTheSessionAndRegisteredUnderItsList) {
    auto c = Sessao();
    const int id = c->SessionId();
    TdmAtivoServer* m = nullptr;
    // RetornadmAtivoServer takes no argument and finds the module through the running session, so
    // the call has to be made inside InSession. The pointer is carried out by reference.
    InSession(id, [&] { m = dms::RetornadmAtivoServer(); });
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(dms::ListaUnitDatasnap()->ListofdmAtivoServer.Get(id), m);
    EXPECT_NE(m->dmGeralServer, nullptr);
    EXPECT_NE(m->dmConexaoServer, nullptr);
    // Asking for creation again answers null, and the next lookup must still give the same
    // instance, not a second one.
    EXPECT_EQ(c->Call(kAtivo, "CriadmServer").result, Json(nullptr));
    InSession(id, [&] { EXPECT_EQ(dms::RetornadmAtivoServer(), m); });
}

TEST_F(AtivoFrameTest, EveryProviderOpensOnTheDemoRegisterWithItsKeys) {
    auto c = Sessao();
    const Json daRevenda{{"Empresa", 1}, {"Revenda", 1}};
    struct Caso {
        std::string provider;
        Json params;
        std::string comando;  // the client's statement, when the provider takes one
        int linhas;           // rows of the demo register
        // An empty key skips the flag check below, which suits the cases that return no rows as
        // well as dspAux.
        std::string chave;    // a key field ("" when none is marked)
    };
    const std::vector<Caso> casos{
        {"dspAux", Json::object(), "select * from AFX_ESPECIE", 2, ""},
        {"dspParametros", daRevenda, "", 1, "REVENDA"},
        {"dspTipoMovimento", Json::object(), "", 7, "TIPO_MOVIMENTO"},
        {"dspLocal", daRevenda, "", 2, "LOCAL"},
        {"dspAquisicao", Json::object(), "select * from AFX_BEM where BEM = 1", 2, "AGREGADO"},
        {"dspProjeto", Json::object(), "select * from AFX_BEM where BEM = 10", 3, "BEM"},
        {"dspAquisSaldoIni", Json::object(), "select * from AFX_DEPRECIACAO where BEM = 1", 3, "TIPO_REGISTRO"},
        {"dspAquisSaldoSocIni", Json::object(), "select * from AFX_DEPRECIACAO_SOCIETARIO where BEM = 1", 2, "PERIODO"},
        {"dspPlantaSeguro", daRevenda, "", 1, "PLANTA_SEGURO"},
        {"dspEspecie", {{"Empresa", 1}}, "", 2, "ESPECIE"},
        {"dspGrupoContabil", {{"Empresa", 1}}, "", 1, "GRUPO_CONTABIL"},
        {"dspApolice", daRevenda, "", 1, "APOLICE"},
        {"dspBemApolice", daRevenda, "", 7, "AGREGADO"},
        {"dspContaPatrimonial", daRevenda, "", 2, "CONTA_PATRIMONIAL"},
        {"dspTransferencia", daRevenda, "", 0, ""},
        {"dspAlteracao", Json::object(), "select * from AFX_BEM where BEM = 41", 1, "BEM"},
        {"dspBemTransferencia", Json::object(), "select * from AFX_BEM where BEM = 7", 1, "EMPRESA"},
        {"dspItemNota",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"DATAINICIO", "2026-06-01"}, {"DATAFIM", "2026-06-30"}},
         "",
         1,
         "CONTADOR"},
        {"dspBaixa", daRevenda, "", 0, ""},
        {"dspPeriodo", daRevenda, "", 7, "PERIODO"},
        {"dspDepreSocietario",
         {{"Empresa", 1}, {"Revenda", 1}, {"Bem", 1}, {"Agregado", 0}, {"Periodo", 5}, {"Tipo", 1}},
         "",
         1,
         "TIPO_REGISTRO"},
        {"dspConBaixaTransf", Json::object(), "select BEM, AGREGADO from AFX_BAIXA", 0, ""},
        {"dspConBaixaTransfItens", Json::object(), "select BEM from AFX_TRANSFERENCIA", 0, ""},
    };
    // Ties the table to the module's own description: a provider registered without a case here
    // makes the counts differ.
    EXPECT_EQ(casos.size(), TdmAtivoServer::Description().providers.size());
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.provider);
        // A provider without a statement goes through the shorter overload, so no statement is
        // sent at all, not even an empty one.
        const auto p = caso.comando.empty() ? c->GetRecords(kAtivo, caso.provider, caso.params)
                                            : c->GetRecords(kAtivo, caso.provider, caso.params, caso.comando);
        EXPECT_EQ(static_cast<int>(p.rows.size()), caso.linhas);
        if (!caso.chave.empty()) {
            const auto flags = Flags(p, caso.chave);
            // Both flags are required: the field must be marked as a key and also take part in the
            // where clause of updates.
            EXPECT_TRUE(Tem(flags, "key") && Tem(flags, "where")) << caso.chave;
        }
    }
    // The providers that let the client send its own statement, and those
    // that mark nothing.
    const auto aux = c->GetRecords(kAtivo, "dspConBaixaTransf", Json::object(), "select * from AFX_BEM where BEM = 1");
    // BEM of the same table is marked as a key under dspProjeto but not here, so the marking
    // belongs to the provider and not to the table.
    EXPECT_FALSE(Tem(Flags(aux, "BEM"), "key"));
}

TEST_F(AtivoFrameTest, AnEditThroughTheAssetEditNeverWritesTheAccountOrCostCentre) {
    auto c = Sessao();
    const auto p = c->GetRecords(kAtivo, "dspAlteracao", Json::object(), "select * from AFX_BEM where BEM = 41");
    // Present but without flags, which is what keeps the column out of the update below.
    EXPECT_TRUE(Flags(p, "CONTA_PATRIMONIAL").empty());
    EXPECT_TRUE(Flags(p, "CENTRO_CUSTO").empty());
    EXPECT_TRUE(Tem(Flags(p, "DES_BEM"), "update"));
    // The original values carry the four key columns that identify the row, while the new values
    // mix two unflagged fields with one that may be updated.
    const Json r = c->Provider(
        kAtivo, "dspAlteracao", "applyUpdates",
        {{"delta",
          {{"fields", Json::array()},
           {"changes",
            Json::array({{{"state", "modify"},
                          {"original", {{"EMPRESA", 1}, {"REVENDA", 1}, {"BEM", 41}, {"AGREGADO", 0}}},
                          {"values", {{"CONTA_PATRIMONIAL", 200}, {"CENTRO_CUSTO", 99}, {"DES_BEM", "CADEIRAS"}}}}})}}},
         {"maxErrors", -1}});
    // The unflagged fields are dropped silently: they count as no error, and the description in
    // the same change is still written.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(Texto(*c, "select DES_BEM from AFX_BEM where BEM = 41"), "CADEIRAS");
    EXPECT_EQ(Numero(*c, "select CONTA_PATRIMONIAL from AFX_BEM where BEM = 41"), 100);
    EXPECT_EQ(Numero(*c, "select CENTRO_CUSTO from AFX_BEM where BEM = 41"), 10);
}

TEST_F(AtivoFrameTest, PeriodsAreTheOpenOnesAndTheirLastDayBelongsToThem) {
    auto c = Sessao();
    EXPECT_EQ(Chama(*c, "PeriodoAtual"), 6);
    struct Caso {
        std::string revenda, data;
        int periodo;
        bool fora;  // outside the session's current period
    };
    // With 6 as the current period, 30/06 still gives 6, while 01/07 gives 7, which is open but
    // outside the current one. 31/05 and 15/08 fall in no open period and give 0. Branch 2 numbers
    // its periods separately, so 30/06 is 16 there.
    const std::vector<Caso> casos{
        {"1", "01/06/2026", 6, false}, {"1", "30/06/2026", 6, false}, {"1", "01/07/2026", 7, true},
        {"1", "31/05/2026", 0, true},  {"1", "15/08/2026", 0, true},  {"2", "30/06/2026", 16, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.revenda + " " + caso.data);
        EXPECT_EQ(Chama(*c, "VerificaPeriodo", {"1", caso.revenda, caso.data}), caso.periodo);
        // This call takes only a date and judges it by the session's own branch, so the branch 2
        // case is left out.
        if (caso.revenda == "1") EXPECT_EQ(Chama(*c, "ForaDoPeriodoAtual", {caso.data}), caso.fora);
    }
    // A date that does not convert ends the call.
    EXPECT_THROW(c->Call(kAtivo, "VerificaPeriodo", {"1", "1", "31/02/2026"}), ServerError);

    // With every period closed there is no current period.
    Dml(*c, "update AFX_PERIODO set SITUACAO = 'F' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(Chama(*c, "PeriodoAtual"), 0);
    EXPECT_EQ(Chama(*c, "VerificaPeriodo", {"1", "1", "15/06/2026"}), 0);
    // The same date would lie inside period 6 if it were open; without a current period every date
    // tried here counts as outside.
    EXPECT_EQ(Chama(*c, "ForaDoPeriodoAtual", {"15/06/2026"}), true);
    // Reopens just 6 and 7, the two periods the cases above found open for this branch.
    Dml(*c, "update AFX_PERIODO set SITUACAO = 'A' where EMPRESA = 1 and REVENDA = 1 and PERIODO in (6, 7)");
}

TEST_F(AtivoFrameTest, CountersAreTheGreatestOfTheAssetAndOnlyCounterTablesAreRead) {
    auto c = Sessao();
    EXPECT_EQ(Chama(*c, "UltimoContador", {1, 1, 41.0, 0.0, "AFX_BAIXA"}), 0);
    EXPECT_EQ(Chama(*c, "UltimoContador", {1, 1, 41.0, 0.0, "AFX_TRANSFERENCIA"}), 0);
    Baixa(*c, 41, 0, 5, 1, "P", "2026-05-10");
    Baixa(*c, 41, 0, 5, 3, "P", "2026-05-12");
    Baixa(*c, 41, 1, 5, 8, "P", "2026-05-12");
    // Aggregate 0 has counters 1 and 3, and aggregate 1 has 8. The answer 3 shows that it is
    // neither a row count (2) nor a maximum over the whole asset (8).
    EXPECT_EQ(Chama(*c, "UltimoContador", {1, 1, 41.0, 0.0, "AFX_BAIXA"}), 3);
    EXPECT_EQ(Chama(*c, "UltimoContador", {1, 1, 41.0, 0.0, "afx_baixa"}), 3);
    // The name must match a counter table as a whole, apart from letter case: a valid name
    // followed by more text is refused like an unrelated table.
    for (const std::string tabela : {"AFX_BEM", "AFX_BAIXA where 1 = 1 --", "GER_USUARIO"}) {
        SCOPED_TRACE(tabela);
        try {
            c->Call(kAtivo, "UltimoContador", {1, 1, 41.0, 0.0, tabela});
            // Records the failure without leaving the loop, so the remaining names are still
            // tried.
            ADD_FAILURE() << "aceitou";
        } catch (const ServerError& e) {
            EXPECT_EQ(e.kind, "exception");
        }
    }
    Dml(*c, "delete from AFX_BAIXA where BEM = 41");

    EXPECT_EQ(Chama(*c, "Identif", {3}), "BT");
    EXPECT_EQ(Chama(*c, "Identif", {4}), "BX");
    // An unknown movement code gives an empty text, not an error.
    EXPECT_EQ(Chama(*c, "Identif", {99}), "");
}

TEST_F(AtivoFrameTest, TheClientsOwnStatementsAnswerTheirFirstValueOrTheFailureValue) {
    auto c = Sessao();
    struct Caso {
        std::string sql;
        Json inteiro, real, texto;
    };
    // Only the first column counts: the second case selects 20 and 200 and answers 20. No row, a
    // syntax error and an unknown column all give -1, -1.0 or an empty text, so a caller can't
    // tell them apart.
    const std::vector<Caso> casos{
        {"select PERIODO from AFX_PERIODO where EMPRESA = 1 and REVENDA = 2 and PERIODO = 16", 16, 16.0, "16"},
        {"select TAXA_DEPRE, CONTA_PATRIMONIAL from AFX_CONTA_PATRIMONIAL where REVENDA = 1 and CONTA_PATRIMONIAL = "
         "200",
         20, 20.0, "20"},
        {"select PERIODO from AFX_PERIODO where PERIODO = 99", -1, -1.0, ""},
        {"selec PERIODO fro AFX_PERIODO", -1, -1.0, ""},
        {"select NAO_EXISTE from AFX_PERIODO", -1, -1.0, ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.sql);
        EXPECT_EQ(Chama(*c, "ExecutaSQLInteger", {caso.sql}), caso.inteiro);
        EXPECT_EQ(Chama(*c, "ExecutaSQLFloat", {caso.sql}), caso.real);
        // Trimmed so that blanks around the returned text don't affect the comparison.
        EXPECT_EQ(kdt::Trim(Chama(*c, "ExecutaSQLString", {caso.sql}).get<std::string>()), caso.texto);
    }
    // Assigns the column to itself, so the statement succeeds without altering the register.
    EXPECT_EQ(Chama(*c, "ExecutaDML", {"update AFX_LOCAL set LOCAL = LOCAL where LOCAL = 1"}), true);
    EXPECT_EQ(Chama(*c, "ExecutaDML", {"update AFX_LOCAL set NAO_EXISTE = 1"}), false);
}

TEST(AtivoValores, ValuesAreRenderedByTheirKindAndAnEmptyOneIsNull) {
    using dms::db::ValueKind;
    struct Caso {
        std::string valor, tipo;
        ValueKind tipoEsperado;
        std::string texto;  // AsString of the value
    };
    // For kind F the dot groups thousands and the comma marks decimals, so 1.234,56 becomes
    // 1234,56. Kind N gives a Double even for a whole number. Blank input is null whatever the
    // kind, so three spaces under F are neither zero nor an error.
    const std::vector<Caso> casos{
        {"1.234,56", "F", ValueKind::Double, "1234,56"},
        {"0,5", "F", ValueKind::Double, "0,5"},
        {"12", "N", ValueKind::Double, "12"},
        {"Sala 2", "A", ValueKind::String, "Sala 2"},
        {"15/06/2026", "D", ValueKind::Date, "15/06/2026"},
        {"", "A", ValueKind::Null, ""},
        {"   ", "F", ValueKind::Null, ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.valor + " " + caso.tipo);
        const dms::db::Value v = TdmAtivoServer::FormataValorSQL(caso.valor, caso.tipo);
        EXPECT_EQ(v.Kind(), caso.tipoEsperado);
        EXPECT_EQ(v.AsString(), caso.texto);
    }
    // Unlike blank input, a date that doesn't exist in the calendar raises an error instead of
    // becoming null.
    EXPECT_ANY_THROW(TdmAtivoServer::FormataValorSQL("31/02/2026", "D"));
}

}  // namespace
