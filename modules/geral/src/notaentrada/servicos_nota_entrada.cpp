/*
 * Keeps one process-wide slot for each of three hooks. Installing moves the given hook into its
 * slot, replacing the previous one, and the getters return a reference to that same slot, so a
 * later install shows through references already held. The function-local statics build each slot
 * on first use.
 */
#include "dms/servicos_nota_entrada.h"

#include <utility>

namespace dms {

namespace {

TransacionaNotaFiscalHook& Postagem() {
    static TransacionaNotaFiscalHook hook;
    return hook;
}

AtualizaAtendimentoCampoHook& Atendimento() {
    static AtualizaAtendimentoCampoHook hook;
    return hook;
}

IntegraFinanceiroHook& Financeiro() {
    static IntegraFinanceiroHook hook;
    return hook;
}

}  // namespace

void InstalaTransacionaNotaFiscal(TransacionaNotaFiscalHook hook) { Postagem() = std::move(hook); }
void InstalaAtualizaAtendimentoCampo(AtualizaAtendimentoCampoHook hook) { Atendimento() = std::move(hook); }
void InstalaIntegraFinanceiro(IntegraFinanceiroHook hook) { Financeiro() = std::move(hook); }

const TransacionaNotaFiscalHook& TransacionaNotaFiscalInstalada() { return Postagem(); }
const AtualizaAtendimentoCampoHook& AtualizaAtendimentoCampoInstalada() { return Atendimento(); }
const IntegraFinanceiroHook& IntegraFinanceiroInstalada() { return Financeiro(); }

}  // namespace dms
