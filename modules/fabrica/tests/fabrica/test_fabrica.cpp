// The automaker modules as a desktop client meets them: every provider opens
// on the demo database, the recall write-off and the other automakers'
// datasets write by their keys, FechaSds closes only datasets, and two
// clients create the modules at once.
#include <future>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "fabrica_teste.h"

namespace {

using dms::client::DataPacket;
using dms::client::ServerError;
using Json = nlohmann::json;
using namespace dms::fabrica::teste;

// Adds nothing to FabricaSuite but a suite name of its own. Tests that need a company and branch
// open their session with Sessao(); the one on simultaneous creation uses the bare Session(),
// since creating the modules is what it tests.
class FabricaTest : public FabricaSuite {};

// One row of the table below. The default on the last member lets a row stop after the column
// name, so only the rows that expect no data spell out a sixth value.
struct Abertura {
    const char* classe;
    const char* provedor;
    // A row that writes {} here gets a JSON null, not an empty object; the loop turns it into one
    // before the call.
    Json params;
    const char* comando;    // nullptr: the provider's own statement
    const char* coluna;     // a column the packet must have
    bool comLinhas = true;  // the demo database has rows for it
};

// Table-driven: a new provider is covered by adding a row to the table. The cases run on one
// session, so the providers are opened one after another on the same two module instances.
TEST_F(FabricaTest, EveryProviderOfBothModulesOpensWithTheDemoRows) {
    auto c = Sessao();
    const Json empresaRevenda{{"Empresa", 1}, {"Revenda", 1}};
    // Same values as empresaRevenda, with the names in upper case as dspVeiParametro is given
    // them.
    const Json chaveMaiuscula{{"EMPRESA", 1}, {"REVENDA", 1}};
    // Rows that bring their own command pass no parameters; their filter, where there is one, is
    // written into the SQL. The others rely on the provider's own statement and give the
    // parameters it takes, if any.
    const std::vector<Abertura> casos{
        {kZumaro, "dspParametros", empresaRevenda, nullptr, "NUMERO_DN"},
        {kZumaro, "dspConsulta", {}, "select * from ZUM_PARAMETRO", "NUMERO_DN"},
        {kZumaro, "dspAux", {}, "select * from ZUM_PROCESSOS", "NOME_ARQUIVO"},
        {kZumaro, "dspRecall", {{"EMPRESA", 1}, {"CAMPANHA", "ZUM-2026-01"}}, nullptr, "EXCLUIDO"},
        {kZumaro,
         "dspRecallVeic",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"CAMPANHA", "ZUM-2026-01"}, {"CHASSI", "9ZUDEMORECALL0001"}},
         nullptr,
         "DATA"},
        {kZumaro,
         "dspZUMPROCESSOS",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"PROCESSO", 1}, {"NOME_ARQUIVO", "PRECOS.TXT"}},
         nullptr,
         "PROCESSO"},
        {kZumaro,
         "dspBaixaRecall",
         {},
         "select EMPRESA, REVENDA, CAMPANHA, CHASSI, DATA from OFI_RECALL_VEICULO",
         "DATA"},
        {kZumaro, "dspNomeUsuario", {{"Empresa", 1}, {"Revenda", 1}, {"Usuario", 1}}, nullptr, "NOME"},
        {kZumaro, "dspParametroSVT", empresaRevenda, nullptr, "REVENDA"},
        {kZumaro, "dspParametroSVTHorario", {{"Empresa", 1}, {"Revenda", 1}, {"Processo", 1}}, nullptr, "PROCESSO"},
        {kZumaro, "dspAutoMaker", {{"empresa", 1}, {"revenda", 1}}, nullptr, "NOME_MARCA"},
        {kZumaro,
         "dspAutoMakerModelos",
         {{"empresa", 1}, {"revenda", 1}, {"codigo_marca", "ZUM"}},
         nullptr,
         "NOME_MODELO"},
        {kZumaro,
         "dspMovtoCapa",
         {{"EMPRESA", 1},
          {"REVENDA", 1},
          {"NUMERONOTA", 9101},
          {"SERIENOTA", "1"},
          {"TIPOTRANSACAO", "V21"},
          {"CONTADOR", 0}},
         nullptr,
         "TOT_NOTA_FISCAL"},
        {kZumaro, "dspCodItemPedido", {{"EMPRESA", 1}, {"CODITEMINTERNO", 9501}}, nullptr, "ITEM_ESTOQUE_PUB"},
        {kZumaro, "dspVeiParametro", chaveMaiuscula, nullptr, "REVENDA"},
        {kZumaro, "dspPecPedido", {}, "select * from PEC_PEDIDO where EMPRESA = 1", "PEDIDO", false},
        {kZumaro, "dspPecItemPedido", {}, "select * from PEC_ITEM_PEDIDO where EMPRESA = 1", "ITEM_ESTOQUE", false},
        {kZumaro, "dspItemEstoque", {{"Empresa", 1}}, nullptr, "ITEM_ESTOQUE_PUB"},
        {kZumaro,
         "dspPrecoItem",
         {},
         "select ITEM_ESTOQUE, PRECO_PUBLICO_ATUAL from PEC_ITEM_ESTOQUE",
         "PRECO_PUBLICO_ATUAL"},
        {kOutras, "dspConsulta", {}, "select * from CIT_PARAMETRO", "REVENDA"},
        {kOutras, "dspRevenda", {}, nullptr, "REVENDA"},
        {kOutras,
         "dspAvisoVendaCitroen",
         {{"Empresa", 1}, {"Revenda", 1}, {"DataIni", "2026-11-01"}, {"DataFim", "2026-11-30"}},
         nullptr,
         "AUX_VAL_VENDA"},
        {kOutras, "dspAux", {}, "select * from HAD_PARAMETRO", "EMPRESA"},
        {kOutras, "dspInconsistencia", {}, nullptr, "INCONSISTENCIA"},
        {kOutras, "dspProfissaoCitroen", {}, nullptr, "PROFISSAO_CITROEN"},
        {kOutras, "dspTipoViaCitroen", {}, nullptr, "TIPOVIA_CITROEN"},
        {kOutras, "dspParametroCitroen", empresaRevenda, nullptr, "REVENDA"},
        {kOutras, "dspParametrosHyundai", empresaRevenda, nullptr, "STATUS_VISITA_AGENDADA"},
        {kOutras,
         "dspRMSAudi",
         {{"Empresa", 1}, {"Revenda", 1}, {"Ano_Ref", 2026}, {"Mes_Ref", 11}},
         nullptr,
         "MES_REF"},
        {kOutras, "dspTipoContato", {{"Empresa", 1}}, nullptr, "TIPO_CONTATO_BDC"},
        {kOutras, "dspDadosDealersAudi", {}, "select * from CIT_PARAMETRO", "REVENDA"},
        {kOutras, "dspHadParametro", {{"empresa", 1}, {"revenda", 1}}, nullptr, "EMPRESA"},
        {kOutras, "dspHadParametroProcesso", {{"empresa", 1}, {"revenda", 1}}, nullptr, "HORA"},
    };
    for (const Abertura& caso : casos) {
        // Both modules have a dspAux and a dspConsulta, so the class must be part of the trace: a
        // failure reads "TdmFabricaServer.dspAux", not just "dspAux".
        SCOPED_TRACE(std::string(caso.classe) + "." + caso.provedor);
        DataPacket p;
        // Fatal on purpose: after a refused call p would be an empty packet and the checks below
        // would only add noise. The null parameters become {} here, and a null command becomes
        // nullopt, which leaves the provider its own statement.
        ASSERT_NO_THROW(p = c->GetRecords(caso.classe, caso.provedor,
                                          caso.params.is_null() ? Json::object() : caso.params,
                                          caso.comando ? std::optional<std::string>(caso.comando) : std::nullopt));
        EXPECT_NE(Campo(p, caso.coluna), nullptr);
        // With comLinhas false the row count is not looked at: an empty packet passes, and so
        // would one with rows.
        if (caso.comLinhas) EXPECT_FALSE(p.rows.empty());
    }
}

// Covers both ends of the provider: a command that leaves out CHASSI is refused while reading,
// before any change could be sent, and one with the four keys yields flags that let the update
// find its row.
TEST_F(FabricaTest, TheRecallWriteOffNeedsItsFourKeysAndWritesByThem) {
    auto c = Sessao();
    EXPECT_THROW(c->GetRecords(kZumaro, "dspBaixaRecall", Json::object(),
                               "select EMPRESA, REVENDA, CAMPANHA, DATA from OFI_RECALL_VEICULO"),
                 ServerError);

    const DataPacket p = c->GetRecords(kZumaro, "dspBaixaRecall", Json::object(),
                                       "select EMPRESA, REVENDA, CAMPANHA, CHASSI, DATA from OFI_RECALL_VEICULO");
    // The comparison is on the whole flags value, so a key column that also carried another flag
    // would fail here.
    for (const char* chave : {"EMPRESA", "REVENDA", "CAMPANHA", "CHASSI"}) EXPECT_EQ(Campo(p, chave)->flags, kChave);
    // DATA is written but takes no part in finding the row; the update below depends on this,
    // because it sends an original DATA of 2020-01-01.
    EXPECT_EQ(Campo(p, "DATA")->flags, kGrava);

    // The original DATA differs from the row's: only the keys find it.
    const Json r = AplicaAlteracoes(*c, kZumaro, "dspBaixaRecall",
                                    Json::array({Alteracao("modify",
                                                           {{"EMPRESA", 1},
                                                            {"REVENDA", 1},
                                                            {"CAMPANHA", "ZUM-2026-01"},
                                                            {"CHASSI", "9ZUDEMORECALL0001"},
                                                            {"DATA", "2020-01-01T00:00:00"}},
                                                           {{"DATA", "2026-12-10T09:30:00"}})}));
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // The day alone tells the new value from the sent original: 2026-12-10 gives 10, while
    // 2020-01-01 would give 1. Extracting it in SQL also avoids depending on how a date is turned
    // into text.
    EXPECT_EQ(Int(*c, "select extract(day from DATA) from OFI_RECALL_VEICULO where CHASSI = '9ZUDEMORECALL0001'"), 10);
}

// The two names differ only in their prefix: "sds" names the dataset and is accepted, "dsp" names
// the provider and is refused with a ServerError. Both modules must behave alike.
TEST_F(FabricaTest, FechaSdsClosesADatasetAndRefusesAProviderName) {
    auto c = Sessao();
    (void)c->GetRecords(kZumaro, "dspParametros", {{"Empresa", 1}, {"Revenda", 1}});
    EXPECT_NO_THROW(c->Call(kZumaro, "FechaSds", {"sdsParametros"}));
    EXPECT_THROW(c->Call(kZumaro, "FechaSds", {"dspParametros"}), ServerError);
    // This test has not read dspTipoContato before, so closing a dataset it never opened must pass
    // too, unlike sdsParametros above, whose provider was read first.
    EXPECT_NO_THROW(c->Call(kOutras, "FechaSds", {"sdsTipoContato"}));
    EXPECT_THROW(c->Call(kOutras, "FechaSds", {"dspTipoContato"}), ServerError);
}

TEST_F(FabricaTest, TwoClientsCreateTheModulesAtOnce) {
    // Runs whole on its own thread with its own client, so the two runs share nothing on the
    // client side. The row count it returns shows that the second module also answers after its
    // creation.
    auto cria = [] {
        auto c = Session();
        c->Call(kZumaro, "CriadmServer");
        c->Call(kOutras, "CriadmServer");
        return c->GetRecords(kOutras, "dspInconsistencia").rows.size();
    };
    // The async policy matters: with the default one the library may defer the work until get(),
    // and the two clients would then run one after the other.
    auto a = std::async(std::launch::async, cria);
    auto b = std::async(std::launch::async, cria);
    // get() rethrows what the thread threw, so a failed creation ends the test here instead of
    // being lost.
    EXPECT_EQ(a.get(), 1u);
    EXPECT_EQ(b.get(), 1u);
}

TEST_F(FabricaTest, AnEditedCitroenNoticeIsWrittenByCompanyAndVehicleWithoutItsAuxFields) {
    auto c = Sessao();
    const DataPacket p =
        c->GetRecords(kOutras, "dspAvisoVendaCitroen",
                      {{"Empresa", 1}, {"Revenda", 1}, {"DataIni", "2026-11-01"}, {"DataFim", "2026-11-30"}});
    // Fatal because row 0 is read further down, and an empty packet would make that access throw.
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(Campo(p, "EMPRESA")->flags, kChave);
    EXPECT_EQ(Campo(p, "VEICULO")->flags, kChave);
    EXPECT_EQ(Campo(p, "SITUACAO")->flags, kGrava);
    for (const auto& f : p.fields) {
        // rfind with position 0 can match only at the start, so this skips the names that do not
        // begin with "AUX_".
        if (f.name.rfind("AUX_", 0) != 0) continue;
        // An AUX_ field is neither key nor written, which is why the changed AUX_NOME sent below
        // must have no effect.
        EXPECT_EQ(f.flags, kNenhuma) << f.name;
        EXPECT_FALSE(f.required) << f.name;
    }
    // Numero takes integers and floating-point values alike, so the check holds whichever type the
    // column arrives in.
    EXPECT_EQ(Numero(p, 0, "AUX_VAL_VENDA"), 95000);
    EXPECT_EQ(Texto(p, 0, "AUX_NOME"), "Roberto Revisão");

    // The original SITUACAO and an AUX_ value both differ: the row is still
    // found by its keys, and the AUX_ change is not sent.
    const Json r =
        AplicaAlteracoes(*c, kOutras, "dspAvisoVendaCitroen",
                         Json::array({Alteracao("modify", {{"EMPRESA", 1}, {"VEICULO", "N09591"}, {"SITUACAO", "X"}},
                                                {{"SITUACAO", "S"}, {"AUX_NOME", "Outro"}})}));
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(Txt(*c, "select SITUACAO from CIT_AVISO_VENDA where EMPRESA = 1 and VEICULO = 'N09591'"), "S");
    // AUX_NOME showed this client's name. Were the "Outro" of the change written through to the
    // client's table, the name would differ here.
    EXPECT_EQ(Txt(*c, "select NOME from FAT_CLIENTE where CLIENTE = 9410"), "Roberto Revisão");
}

// Outside the sale notices the handlers only mark the keys a dataset has:
// the other fields keep their default flags.
TEST_F(FabricaTest, TheContactTypesMarkOnlyTheCompanyAsKey) {
    auto c = Sessao();
    const DataPacket p = c->GetRecords(kOutras, "dspTipoContato", {{"Empresa", 1}});
    EXPECT_EQ(Campo(p, "EMPRESA")->flags, kChave);
    for (const char* campo : {"TIPO_CONTATO", "DES_TIPO_CONTATO", "TIPO_CONTATO_BDC"})
        EXPECT_EQ(Campo(p, campo)->flags, kPadrao) << campo;
    const DataPacket rms =
        c->GetRecords(kOutras, "dspRMSAudi", {{"Empresa", 1}, {"Revenda", 1}, {"Ano_Ref", 2026}, {"Mes_Ref", 11}});
    for (const char* campo : {"EMPRESA", "REVENDA", "ANO_REF", "MES_REF"}) {
        // Stops before the next line would dereference a null pointer for a column the packet
        // lacks.
        ASSERT_NE(Campo(rms, campo), nullptr) << campo;
        EXPECT_EQ(Campo(rms, campo)->flags, kChave) << campo;
    }
}

// Through the Audi dealers' data without REVENDA the key is EMPRESA alone: a
// company with one row is updated, one with two rows is refused untouched.
TEST_F(FabricaTest, TheAudiDealersDataWithoutBranchWritesOneRowAndRefusesSeveral) {
    auto c = Sessao();
    // Gives company 2 exactly the single row the accepted update needs, with status 5 so that the
    // later 8 is visibly a change.
    ASSERT_TRUE(RunDml(*c, "insert into HYU_PARAMETRO (EMPRESA, REVENDA, STATUS_VISITA_AGENDADA) values (2, 1, 5)"));
    // Leaving REVENDA out of the select is the point of the test: EMPRESA is then the only key
    // column the packet can have.
    const std::string comando = "select EMPRESA, STATUS_VISITA_AGENDADA from HYU_PARAMETRO";
    const DataPacket p = c->GetRecords(kOutras, "dspDadosDealersAudi", Json::object(), comando);
    EXPECT_EQ(Campo(p, "EMPRESA")->flags, kChave);
    EXPECT_EQ(Campo(p, "STATUS_VISITA_AGENDADA")->flags, kPadrao);

    // Sends a one-change delta straight to applyUpdates. The original values hold only EMPRESA, so
    // nothing in the change tells one branch's row from another's.
    const auto altera = [&](int empresa, int status) {
        return c->Provider(
            kOutras, "dspDadosDealersAudi", "applyUpdates",
            {{"delta",
              {{"fields", Json::array()},
               {"changes", {Alteracao("modify", {{"EMPRESA", empresa}}, {{"STATUS_VISITA_AGENDADA", status}})}}}},
             {"maxErrors", -1}});
    };
    // Precondition of the refusal: with fewer than two rows for company 1 the update would match a
    // single row and the test would prove nothing.
    ASSERT_GE(Int(*c, "select count(*) from HYU_PARAMETRO where EMPRESA = 1"), 2);
    // A try block instead of EXPECT_THROW, because the text is checked as well: the message must
    // name REVENDA, the column whose absence makes the key ambiguous.
    try {
        altera(1, 7);
        FAIL() << "an update of several rows was accepted";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("REVENDA"), std::string::npos) << e.what();
    }
    // Refused must also mean unwritten: had even one of the company's rows been updated before the
    // error, it would be counted here with status 7.
    EXPECT_EQ(Int(*c, "select count(*) from HYU_PARAMETRO where EMPRESA = 1 and STATUS_VISITA_AGENDADA = 7"), 0);

    // The same call with the same key column passes for company 2, so it is the number of matching
    // rows that decides, not the absence of REVENDA itself.
    EXPECT_EQ(altera(2, 8)["errorCount"], 0);
    EXPECT_EQ(Int(*c, "select STATUS_VISITA_AGENDADA from HYU_PARAMETRO where EMPRESA = 2"), 8);
}

}  // namespace
