// The fixture of the bank, sale, lead and account services of the
// classified-ads client: a fresh embedded demo database for each test (the
// services mark and number rows, so a test never meets another's), the
// site played by a local HTTP server that records every request.
#pragma once

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/icarros/icarros_metodos.h"
#include "dms/testing/demo_server.h"
#include "dms/testing/servidor_http_local.h"
#include "kdt/dates.h"

namespace icarros_teste {

using Json = nlohmann::ordered_json;

// The CNPJ of the demo company 1, branch 1.
inline constexpr const char* kCnpjMatriz = "11222333000181";

// The client with its clock fixed: 31 March 2024 at 12:00:00 unless set.
class ClienteComRelogio : public dms::TICarrosMetodosClass {
public:
    using dms::TICarrosMetodosClass::TICarrosMetodosClass;
    using dms::TICarrosMetodosClass::ContatosLeads;
    double agora = kdt::EncodeDateTime(2024, 3, 31, 12, 0, 0, 0);
    double Agora() const override { return agora; }
};

class BancoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site_ = new dms::testing::ServidorHttpLocal(); }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
        delete demo_;
        demo_ = nullptr;
    }

    void SetUp() override {
        delete demo_;
        demo_ = new dms::testing::DemoDatabase(true);
        dms::TAplicacao::SetHomeFolder(demo_->dir.path());
        ::setenv("DMS_ICARROS_URL", ("http://127.0.0.1:" + std::to_string(site_->Porta()) + "/api/").c_str(), 1);
        ::setenv("DMS_ICARROS_USER", "revenda-demo", 1);
        ::setenv("DMS_ICARROS_PASSWORD", "s3nha-secreta", 1);
        ::setenv("DMS_ICARROS_TIMEOUT_MS", "5000", 1);
        ::unsetenv("DMS_ICARROS_TEST_DEALER_CNPJ");
        site_->Limpa();
        site_->Responde(200, "{}");
        db_ = Conecta();
        db_->ExecuteRaw(
            "update GER_REVENDA set ID_NO_ICARROS = '7001', USA_INTEGRACAO_FINAN_ITAU = 'S', "
            "CPFCNPJ_AUTORIZADO_CREDLINE = null where EMPRESA = 1 and REVENDA = 1");
        // The sale marks as the demo data has them, whatever an earlier test set.
        db_->ExecuteRaw("update FAT_MOVIMENTO_VEICULO set ID_REQUISICAO_VENDA = null, PENDENTE_ICA = null where "
                        "EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL in (58001, 58002, 58003)");
        db_->ExecuteRaw("update FAT_MOVIMENTO_VEICULO set ID_REQUISICAO_VENDA = iif(NUMERO_NOTA_FISCAL = 58004, "
                        "5804, -2), PENDENTE_ICA = null where EMPRESA = 1 and REVENDA = 1 and "
                        "NUMERO_NOTA_FISCAL in (58004, 58005)");
    }

    static std::unique_ptr<dms::db::Connection> Conecta() { return dms::testing::OpenDatabase(demo_->database); }

    // The bodies of the requests sent to one service, in order.
    static std::vector<Json> Pedidos(int servico) {
        std::vector<Json> corpos;
        for (const auto& p : site_->Pedidos())
            if (p.caminho == "/api/servico/" + std::to_string(servico)) corpos.push_back(Json::parse(p.corpo));
        return corpos;
    }

    // One value of a statement as text ("<null>" for null).
    std::string Valor(const std::string& sql) {
        const auto linha = db_->QueryRaw(sql).FirstRow();
        if (!linha) return "<no row>";
        return (*linha)[0].IsNull() ? "<null>" : (*linha)[0].AsString();
    }

    // The failure text of a call.
    template <class F>
    static std::string Erro(F&& chamada) {
        try {
            chamada();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no failure)";
    }

    void TearDown() override { db_.reset(); }

    inline static dms::testing::DemoDatabase* demo_ = nullptr;
    inline static dms::testing::ServidorHttpLocal* site_ = nullptr;
    std::unique_ptr<dms::db::Connection> db_;
};

}  // namespace icarros_teste
