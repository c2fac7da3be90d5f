// The DEF variant for VW and AUDI dealers on the demo figures of company 46
// (March 2029): the sale cost of each operation's vehicles in place of its
// movement, the vehicle stock at the end of February in place of the opening
// balance, and the detail log.
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "dms/aplicacao.h"
#include "gerencial_teste.h"

namespace {

using namespace gerencial_teste;
namespace fs = std::filesystem;

class FigurasVeiculosTest : public GerencialSuite {
protected:
    // The server's home folder moved to an empty folder of the test's own
    // (once its sessions are connected: the connection reads the folder).
    void PastaPropria() {
        anterior_ = dms::TAplicacao::HomeFolder();
        pasta_ = fs::temp_directory_path() / ("gerencial46-" + std::to_string(::getpid()));
        fs::remove_all(pasta_);
        fs::create_directories(pasta_);
        dms::TAplicacao::SetHomeFolder(pasta_.string());
    }
    void TearDown() override {
        if (pasta_.empty()) return;
        dms::TAplicacao::SetHomeFolder(anterior_);
        fs::remove_all(pasta_);
    }

    static std::unique_ptr<dms::client::Client> SessaoVW(const std::string& marca = "VW",
                                                         std::vector<Criadm> mais = {}) {
        auto c = Sessao(std::move(mais));
        c->Call("TAplicacaoServer", "SetMarca", {marca});
        return c;
    }
    // The log's lines without their stamp ("dd/mm/yyyy hh:nn:ss - ").
    std::vector<std::string> Log() const {
        std::vector<std::string> linhas;
        std::ifstream f(pasta_ / "NotasDetalhes.txt");
        for (std::string l; std::getline(f, l);) linhas.push_back(l.size() >= 22 ? l.substr(22) : "(short) " + l);
        return linhas;
    }

    static Pedido DEF(bool log = false) {
        Pedido p;
        p.empresa = 46;
        p.def = true;
        p.log = log;
        return p;
    }

    fs::path pasta_;
    std::string anterior_;
};

TEST_F(FigurasVeiculosTest, VehicleFiguresTakeThePlaceOfTheAccountingOnes) {
    struct Caso {
        const char* nome;
        const char* marca;
        bool def;
        int relatorio, formula;
        double debito, credito, saldo;
    } casos[] = {
        // Operation 46001 sold 46001 (40,000.00) and 46002 (35,000.00) of
        // family 4601; operation 46002 sold nothing; the credit has no
        // operation. Stock at 28/02: 39,500.00 + 35,250.00 + 20,300.00.
        {"family", "VW", true, 4620, 4620, 75000.00, 10.00, 95050.00},
        {"AUDI", "AUDI", true, 4620, 4620, 75000.00, 10.00, 95050.00},
        // A fuel list beside the family is not used.
        {"family and fuel", "VW", true, 4621, 4620, 75000.00, 10.00, 95050.00},
        // The used vehicle of fuel 9: sold for 9,999.00, entered at 9,000.00.
        {"fuel only", "VW", true, 4622, 4620, 9999.00, 10.00, 9000.00},
        // Three account terms "+", "-", "-" each fetch a third of the stock.
        {"three terms", "VW", true, 4623, 4621, -75000.00, -10.00, -95050.00 / 3},
        // The accounting figures: another brand, the switch off, no filter.
        {"other brand", "GM", true, 4620, 4620, 100499.00, 10.00, 0},
        {"switch off", "VW", false, 4620, 4620, 100499.00, 10.00, 0},
        {"line without vehicle filter", "VW", true, 4624, 4620, 100499.00, 10.00, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto c = SessaoVW(caso.marca);
        Pedido p = DEF();
        p.def = caso.def;
        const Resposta r = Gera(*c, caso.relatorio, "31/03/2029", p);
        EXPECT_DOUBLE_EQ(Valor(r, caso.formula, "MOVTO_DEBITO"), caso.debito);
        EXPECT_DOUBLE_EQ(Valor(r, caso.formula, "MOVTO_CREDITO"), caso.credito);
        EXPECT_NEAR(Valor(r, caso.formula, "SALDO_ANTERIOR"), caso.saldo, 0.01);
    }
}

TEST_F(FigurasVeiculosTest, EachSoldVehicleWithACostIsLoggedColumnForColumn) {
    auto c = SessaoVW();
    PastaPropria();
    Gera(*c, 4621, "31/03/2029", DEF(true));
    const std::string cabecalho =
        "Revenda  Nota    Transação   Operação   D/C  Familia  Valor        Veículo    Fórmula    Filtros da conta";
    const std::vector<std::string> esperado{
        cabecalho,
        std::string(101, '-'),
        "1        46001  S46         46001    D  4601       40.000,00    N46001    4620      9  4601",
        std::string(46, ' '),
        cabecalho,
        std::string(101, '-'),
        "1        46001  S46         46001    D  4601       35.000,00    N46002    4620      9  4601",
        std::string(46, ' '),
    };
    EXPECT_EQ(Log(), esperado);
    // Without the switch nothing is logged.
    Gera(*c, 4621, "31/03/2029", DEF(false));
    EXPECT_EQ(Log().size(), esperado.size());
}

TEST_F(FigurasVeiculosTest, TheCustomInventoryTakesTheFacadesCostAboveZero) {
    auto c = SessaoVW("VW", {{"TdmVeiculoCompartilhadoServer"}});
    ASSERT_TRUE(RunDml(*c, "update VEI_PARAMETRO set INVENTARIO_PERSONALIZADO = 'S' where EMPRESA = 46 and REVENDA = 1"));
    // 46001 at its entry invoice's total, 41,000.00; the facade has no cost
    // for 46002 and 46004, which keep theirs.
    const Resposta r = Gera(*c, 4620, "31/03/2029", DEF());
    ASSERT_TRUE(RunDml(*c, "update VEI_PARAMETRO set INVENTARIO_PERSONALIZADO = 'N' where EMPRESA = 46 and REVENDA = 1"));
    EXPECT_NEAR(Valor(r, 4620, "SALDO_ANTERIOR"), 96550.00, 0.0001);
}

TEST_F(FigurasVeiculosTest, TheMapsBranchIsTheReportsWhenEmptyAndMustBeANumber) {
    auto c = SessaoVW();
    Pedido p = DEF();
    p.revendaMapa = "";
    EXPECT_NEAR(Valor(Gera(*c, 4620, "31/03/2029", p), 4620, "SALDO_ANTERIOR"), 95050.00, 0.0001);
    p.revendaMapa = "2";
    const Resposta outra = Gera(*c, 4620, "31/03/2029", p);
    EXPECT_DOUBLE_EQ(Valor(outra, 4620, "SALDO_ANTERIOR"), 0);
    EXPECT_DOUBLE_EQ(Valor(outra, 4620, "MOVTO_DEBITO"), 0);
    p.revendaMapa = "um";
    try {
        Gera(*c, 4620, "31/03/2029", p);
        ADD_FAILURE() << "accepted";
    } catch (const dms::client::ServerError& e) {
        EXPECT_STREQ(e.what(), "Revenda do mapa inválida: \"um\".");
    }
}

TEST_F(FigurasVeiculosTest, TwoReportsLoggingAtOnceLeaveWholeEntries) {
    auto s1 = SessaoVW();
    auto s2 = SessaoVW();
    PastaPropria();
    const auto gera = [](dms::client::Client& c) {
        try {
            for (int i = 0; i < 10; ++i) Gera(c, 4620, "31/03/2029", DEF(true));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    };
    std::thread t1(gera, std::ref(*s1));
    std::thread t2(gera, std::ref(*s2));
    t1.join();
    t2.join();
    const auto linhas = Log();
    ASSERT_EQ(linhas.size(), 2u * 10u * 2u * 4u);
    for (std::size_t i = 0; i < linhas.size(); i += 4) {
        SCOPED_TRACE(i);
        EXPECT_EQ(linhas[i].rfind("Revenda  Nota", 0), 0u);
        EXPECT_EQ(linhas[i + 1], std::string(101, '-'));
        EXPECT_EQ(linhas[i + 2].rfind("1        46001  S46", 0), 0u);
        EXPECT_EQ(linhas[i + 3], std::string(46, ' '));
    }
}

}  // namespace
