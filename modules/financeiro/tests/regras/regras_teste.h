// The suite's fixture (financeiro_teste.h): the session of company 1,
// branch 1 (state "SP"), user 1; the rules called on that session's module
// inside a transaction rolled back after each test, with the operation's
// header placed in the module's copy as the integration entry loads it.
#pragma once

#include "financeiro_teste.h"

namespace regras_teste {

using namespace financeiro_teste;

class FinanceiroRegrasTest : public SuiteFinanceiro<FinanceiroRegrasTest> {
public:
    // The branch is in SP.
    static void AjustaSessao(Client& c) { c.Call(kAplicacao, "SetUFRevenda", {"SP"}); }
    // Each step starts with the first instalment processed.
    static void PreparaModulo(Modulo& m, dms::db::Connection&) {
        Reinicia(m);
        m.ParcelasProcessadas = 1;
    }

protected:
    // The operation's header in the module's copy.
    static void Cabecalho(Modulo& m, const Campos& campos) { m.cdsInformacaoNota.Preenche({Linha(campos)}); }
};

}  // namespace regras_teste
