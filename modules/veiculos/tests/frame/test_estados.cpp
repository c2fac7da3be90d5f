// The proposal states: their texts, the approved ones and what an issued or
// cancelled invoice makes of a proposal.
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "dms/veiculo_estados.h"

namespace {

using namespace dms::veiculos;

// Only the first character of the state counts, so "2X" reads as "2", and case matters, since "f"
// has no text. An empty or unknown state answers nullopt rather than an empty text.
TEST(VeiculoEstados, EachProposalStateHasItsText) {
    const struct {
        std::string_view situacao;
        std::optional<std::string_view> texto;
    } casos[] = {
        {"*", "Aberta"},         {"0", "Aberta"},       {"1", "Pendente"},   {"2", "Aprovada(Ger)"},
        {"5", "Aprovada(Fin)"},  {"7", "NF Emitida"},   {"8", "Cancelada"},  {"9", "Encerrada"},
        {"F", "Frente Caixa"},   {"I", "Interna"},      {"", std::nullopt},  {"3", std::nullopt},
        {"f", std::nullopt},     {"2X", "Aprovada(Ger)"},
    };
    for (const auto& caso : casos) EXPECT_EQ(TextoSituacaoProposta(caso.situacao), caso.texto) << caso.situacao;
}

TEST(VeiculoEstados, OnlyManagerAndFinanceApprovalsAreApproved) {
    for (std::string_view s : {"2", "5"}) EXPECT_TRUE(PropostaAprovada(s)) << s;
    // "25" is the edge here: the approval test compares the whole state, unlike the text lookup.
    for (std::string_view s : {"", "0", "*", "1", "7", "8", "9", "F", "I", "25"}) EXPECT_FALSE(PropostaAprovada(s)) << s;
}

// Issue and cancellation mirror each other: with finance approval the proposal goes to 9 and
// returns to 5, without it to 7 and back to 2.
TEST(VeiculoEstados, TheInvoiceMovesTheProposalByTheFinanceApproval) {
    EXPECT_EQ(SituacaoAposNotaEmitida(true), "9");
    EXPECT_EQ(SituacaoAposNotaEmitida(false), "7");
    EXPECT_EQ(SituacaoAposNotaCancelada(true), "5");
    EXPECT_EQ(SituacaoAposNotaCancelada(false), "2");
}

}  // namespace
