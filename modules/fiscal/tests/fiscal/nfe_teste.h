// Shared pieces of the fiscal library's tests: the recorded library bound for
// one test, and envelopes written as the library answers them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/vesk_dms_nfe_con.h"
#include "nfe_con_gravada.h"

namespace dms::testing {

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
