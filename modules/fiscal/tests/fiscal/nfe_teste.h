// Shared pieces of the fiscal library's tests: the recorded library bound for
// one test, and envelopes written as the library answers them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dms/aplicacao.h"
#include "dms/vesk_dms_nfe_con.h"
#include "nfe_con_gravada.h"

namespace dms::testing {

// A data folder of the running test's own (work copies, DPEC replies), made
// and bound for the object's life.
class PastaDeDados {
public:
    PastaDeDados()
        : pasta(std::filesystem::temp_directory_path() /
                ("dms-fiscal-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          anterior_(TAplicacao::HomeFolder()) {
        std::filesystem::create_directories(pasta);
        TAplicacao::SetHomeFolder(pasta.string());
    }
    ~PastaDeDados() {
        TAplicacao::SetHomeFolder(anterior_);
        std::error_code erro;
        std::filesystem::remove_all(pasta, erro);
    }
    PastaDeDados(const PastaDeDados&) = delete;
    PastaDeDados& operator=(const PastaDeDados&) = delete;

    const std::filesystem::path pasta;

private:
    std::string anterior_;
};

class NfeTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto gravada = std::make_unique<NfeConGravada>();
        gravada->chamadas = &chamadas;
        biblioteca = gravada.get();
        anterior_ = TrocaBibliotecaNfeCon(std::move(gravada));
    }
    void TearDown() override { TrocaBibliotecaNfeCon(std::move(anterior_)); }

    // Every call answers this envelope, or raises message.
    void Responde(std::string envelope) { biblioteca->resposta = std::move(envelope); }
    void Falha(std::string mensagem) { biblioteca->erro = std::move(mensagem); }

    NfeConGravada* biblioteca = nullptr;
    std::vector<NfeConGravada::Chamada> chamadas;

private:
    std::unique_ptr<VeskDmsNfeCon> anterior_;
};

// <VeskDmNfeRet> holding the given elements, already written.
inline std::string Envelope(const std::string& elementos) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VeskDmNfeRet>" + elementos + "</VeskDmNfeRet>";
}

}  // namespace dms::testing
