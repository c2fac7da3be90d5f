// GeraNFeletronica over the wire with a recording NF-e database library in
// the library's place: what the parameter object carries, the texts coming
// back, the library's failure and the calls that never reach it.
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/vesk_dms_nfe_db.h"
#include "kdt/dates.h"
#include "modulo_nfe_suite.h"

namespace {

using Json = nlohmann::json;
using dms::testing::kNfe;

// Each argument is recorded before anything is answered, so a test can see what reached the
// library even when the call is made to fail.
class BibliotecaGravada final : public dms::VeskDmsNfeDb {
public:
    bool GeraNFeletronica(dms::db::Connection&, const std::string& tecnologia, const dms::TNfeParam& param,
                          std::string& status, std::string& descricao) override {
        std::lock_guard<std::mutex> guarda(trava);
        // A copy, so the object can still be read once the call is over.
        recebido = param;
        this->tecnologia = tecnologia;
        // Both texts travel in and out: the incoming values must be saved here because the answer
        // overwrites them below.
        statusRecebido = status;
        descricaoRecebida = descricao;
        // Thrown before the two texts are written, so a status of 99 seen by the client can't have
        // come from this class.
        if (falha) throw std::runtime_error(*falha);
        status = "100";
        descricao = "XML gerado";
        return resposta;
    }
    std::mutex trava;
    // Empty until the first call. The last test uses that to prove that no call got through.
    std::optional<dms::TNfeParam> recebido;
    std::string tecnologia, statusRecebido, descricaoRecebida;
    std::optional<std::string> falha;
    bool resposta = true;
};

// Replaces the library for the length of one test. The recorder is shared with the module, so a
// test can set falha before a call and read the fields after it.
class GeraNfeTest : public dms::testing::ModuloNfeSuite {
protected:
    void SetUp() override {
        ModuloNfeSuite::SetUp();
        biblioteca = std::make_shared<BibliotecaGravada>();
        // The swap hands back the library in use until now, which TearDown must put back or later
        // suites would keep talking to this recorder.
        anterior = dms::TrocaBibliotecaNfeDb(biblioteca);
    }
    void TearDown() override {
        dms::TrocaBibliotecaNfeDb(anterior);
        ModuloNfeSuite::TearDown();
    }
    // The positions matter, as the tests read the answers by index: dataHora is 13, status 15,
    // descricao 16 and the situation "P" 17.
    static Json Argumentos(const std::string& dataHora, const std::string& status = "S0",
                           const std::string& descricao = "D0") {
        return {1,     2,        77,       4321,   9,        "P21",  "1",         "S",
                "P",   "1",      "MARCA",  "M",    "INTERBASE", dataHora, 30,   status,
                descricao, "P",  11,       true,   false,    "N",    "md5",       true,
                "N",   "11222333000181", "Fulano", "dev@ex.com", "1133334444"};
    }
    std::shared_ptr<BibliotecaGravada> biblioteca;
    std::shared_ptr<dms::VeskDmsNfeDb> anterior;
};

TEST_F(GeraNfeTest, TheParameterObjectCarriesTheCallAndTheSessionValues) {
    // These seven values aren't arguments of GeraNFeletronica. They are stored in the session
    // first and must turn up in the parameter object.
    c->Call(kNfe, "setsPbSerieNotaCupom", {"CX1"});
    c->Call(kNfe, "setiPbCodCFONFCupom", {5929});
    c->Call(kNfe, "setiPbNumeroNotaCupom", {4321});
    c->Call(kNfe, "setsPbOSSelecIVECO", {"12;13"});
    c->Call(kNfe, "setbPbNotaCupom", {true});
    c->Call(kNfe, "setbPbGeraNFSeAposCupom", {true});
    c->Call(kNfe, "setbPbImprimeVlrLiquidoFCX", {false});
    // Longer than the status buffer on purpose: 300 characters go in and the first 255 must reach
    // the library.
    const std::string longo(300, 'x');
    Json args = Argumentos("15/06/2026 13:05:09", longo);
    const auto r = c->Call(kNfe, "GeraNFeletronica", args);
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[15], "100");
    EXPECT_EQ(r.params[16], "XML gerado");
    EXPECT_EQ(r.params[17], "P");  // the situation stays
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(biblioteca->recebido);
    const dms::TNfeParam& p = *biblioteca->recebido;
    EXPECT_EQ(kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", p.DataHora), "15/06/2026 13:05:09");
    // Branch 2 and company 1 differ, so an exchange of the first two arguments would show here.
    EXPECT_EQ(p.Revenda, 2);
    EXPECT_EQ(p.EntraSaida, "S");
    // No argument holds this text; the module supplies it.
    EXPECT_EQ(p.TipoDocumento, "NFe");
    EXPECT_EQ(p.NroNota, 4321);
    EXPECT_EQ(p.Serie, "1");
    EXPECT_EQ(p.Empresa, 1);
    EXPECT_EQ(p.TipoPeca, "N");
    EXPECT_EQ(p.TipoMarca, "M");
    EXPECT_EQ(p.TipoTransacao, "P21");
    EXPECT_EQ(p.Formulario, 11);
    EXPECT_TRUE(p.ValorLiquido);
    EXPECT_EQ(p.Contato, 9);
    EXPECT_EQ(p.Marca, "MARCA");
    EXPECT_FALSE(p.ImpTitulosVlrProporcional);
    EXPECT_EQ(p.CodigoMD5, "md5");
    EXPECT_EQ(p.Origem, "P");
    EXPECT_EQ(p.SerieNotaCupom, "CX1");
    EXPECT_EQ(p.CodCFONFCupom, 5929);
    EXPECT_EQ(p.NumeroNotaCupom, 4321);
    EXPECT_EQ(p.OSSelecIVECO, "12;13");
    EXPECT_TRUE(p.NotaCupom);
    EXPECT_TRUE(p.GeraNFSeAposCupom);
    EXPECT_FALSE(p.ImprimeVlrLiquidoFCX);
    EXPECT_TRUE(p.UsaVeskTef);
    EXPECT_EQ(p.CnpjEmpresaDesenvolvedora, "11222333000181");
    EXPECT_EQ(p.ResponsavelEmpresaDesenvolvedora, "Fulano");
    EXPECT_EQ(p.EmailEmpresaDesenvolvedora, "dev@ex.com");
    EXPECT_EQ(p.TelefoneEmpresaDesenvolvedora, "1133334444");
    // The status buffer holds 255 characters.
    EXPECT_EQ(biblioteca->statusRecebido, std::string(255, 'x'));
    EXPECT_EQ(biblioteca->descricaoRecebida, "D0");
    EXPECT_FALSE(biblioteca->tecnologia.empty());
}

TEST_F(GeraNfeTest, ALibraryFailureAnswers99WithItsMessage) {
    biblioteca->falha = "tabela sem linhas";
    const auto r = c->Call(kNfe, "GeraNFeletronica", Argumentos("15/06/2026 13:05:09"));
    // The exception is turned into an ordinary answer: Call returns with false instead of throwing
    // ServerError, and the library's message stands between the brackets of the description.
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[15], "99");
    EXPECT_EQ(r.params[16], "Não foi possível gerar o XML da NFe. Motivo: [tabela sem linhas]");
    EXPECT_EQ(r.params[17], "P");
}

TEST_F(GeraNfeTest, CallsThatNeverReachTheLibrary) {
    // Before AtribuiConexao: false, the three texts as they were.
    auto s = Sessao(false);
    // The unbound session gets a plain false, whereas a bad date on the bound session below raises
    // an error.
    const auto antes = s->Call(kNfe, "GeraNFeletronica", Argumentos("15/06/2026 13:05:09"));
    EXPECT_EQ(antes.result, false);
    EXPECT_EQ(antes.params[15], "S0");
    EXPECT_EQ(antes.params[16], "D0");
    EXPECT_EQ(antes.params[17], "P");
    // A date and time that is not one: the conversion error.
    for (const char* data : {"31/02/2026 10:00:00", "amanhã", ""}) {
        // The three texts fail in different ways: a well-formed date that the calendar lacks, a
        // word, and nothing at all.
        try {
            c->Call(kNfe, "GeraNFeletronica", Argumentos(data));
            // Reached only if the call did not throw. It records the failure and lets the loop go
            // on to the next text.
            ADD_FAILURE() << data << " accepted";
        } catch (const dms::client::ServerError& e) {
            EXPECT_EQ(e.kind, "exception") << data;
        }
    }
    // Covers the four calls above together: the one without a connection and the three with a bad
    // date.
    EXPECT_FALSE(biblioteca->recebido);
}

}  // namespace
