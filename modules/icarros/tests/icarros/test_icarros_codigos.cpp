// The codes of the bank's financing requests and the window of financed
// model years, with the current date fixed.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/icarros/codigos_financiamento.h"
#include "kdt/dates.h"

namespace {

using namespace dms::icarros;

// The variant's text; "<null>" for null and "<nothing>" when it holds none.
std::string Valor(const Variante& v) {
    // The empty optional must be ruled out first, since the next line already looks inside it.
    if (!v) return "<nothing>";
    if (v->is_null()) return "<null>";
    // A number or Boolean in the variant makes get throw, so a result of the wrong type fails the
    // test instead of passing as some text.
    return v->get<std::string>();
}

TEST(CodigosFinanciamentoTest, MaritalStatusSchoolingAndOccupation) {
    // Several codes share one answer: 2, 3 and 4 all give MARRIED, and 6, 7 and 8 all give
    // DIVORCED. The codes just outside the range, 0, 9 and -1, must give a variant that holds
    // null, not an empty one.
    const std::vector<std::pair<int, std::string>> civil{
        {0, "<null>"}, {1, "SINGLE"},   {2, "MARRIED"},  {3, "MARRIED"},  {4, "MARRIED"}, {5, "WIDOWED"},
        {6, "DIVORCED"}, {7, "DIVORCED"}, {8, "DIVORCED"}, {9, "<null>"}, {-1, "<null>"}};
    for (const auto& [codigo, esperado] : civil) EXPECT_EQ(Valor(RetornaEstadoCivil(codigo)), esperado) << codigo;

    // Schooling has no null answer here: 0, 9 and 10 fall back to SEGUNDOGRAU, the same text as
    // codes 2 and 3.
    const std::vector<std::pair<int, std::string>> formacao{
        {0, "SEGUNDOGRAU"},  {1, "PRIMEIROGRAU"}, {2, "SEGUNDOGRAU"},  {3, "SEGUNDOGRAU"},
        {4, "SUPERIOR"},     {5, "POSGRADUACAO"}, {8, "POSGRADUACAO"}, {9, "SEGUNDOGRAU"},
        {10, "SEGUNDOGRAU"}};
    for (const auto& [codigo, esperado] : formacao)
        EXPECT_EQ(Valor(RetornaFormacaoAcademica(codigo)), esperado) << codigo;

    // Occupation codes arrive as text, so this list also tries words and the empty string. The
    // codes have gaps: 6 and 11 give null although 5 and 12 are known.
    const std::vector<std::pair<std::string, std::string>> ocupacao{
        {"1", "SOCIAL_OWNER"},          {"2", "SALARIED"},        {"3", "SELF_EMPLOYED"},
        {"4", "PROFESSIONAL_PERSON"},   {"5", "RETIRED_OR_PENSIONER"}, {"12", "SALARIED"},
        {"13", "SALARIED"},             {"14", "NO_GAINFUL_EMPLOYMENT"}, {"16", "NO_GAINFUL_EMPLOYMENT"},
        {"0", "<null>"},                {"6", "<null>"},          {"11", "<null>"},
        {"17", "<null>"},               {"-2", "<null>"},         {"abc", "<null>"},
        {"", "<null>"}};
    for (const auto& [codigo, esperado] : ocupacao) EXPECT_EQ(Valor(RetornaOcupacao(codigo)), esperado) << codigo;
}

TEST(CodigosFinanciamentoTest, IssuerAndProfessionAreWholeEntriesOfTheBanksLists) {
    // Case and inner spaces do not count, so " d e t r a n " is found as DETRAN. Whatever is not
    // one whole entry, such as DET or SSP,SESP, becomes SSP.
    const std::vector<std::pair<std::string, std::string>> orgao{
        {"ssp", "SSP"},    {" d e t r a n ", "DETRAN"}, {"Sesp", "SESP"}, {"OUTROS", "OUTROS"},
        {"XYZ", "SSP"},    {"", "SSP"},                 {"DET", "SSP"},  {"SSP,SESP", "SSP"}};
    for (const auto& [texto, esperado] : orgao) EXPECT_EQ(Valor(RetornaOrgaoExpedidor(texto)), esperado) << texto;

    // The text is matched without spaces or case as for the issuer, but a miss gives null here
    // instead of a default entry.
    const std::vector<std::pair<std::string, std::string>> profissao{
        {"Engenheiro", "ENGENHEIRO"},
        {"analista de sistemas", "ANALISTADESISTEMAS"},
        {"ZOOTECNISTA", "ZOOTECNISTA"},
        {"administrador", "ADMINISTRADOR"},
        // A fragment of an entry, or two entries, is no profession.
        {"ADO", "<null>"},
        {"MEDIC", "<null>"},
        {"MEDICO,MESTRE", "<null>"},
        {"ASTRONAUTA", "<null>"},
        {"", "<null>"}};
    for (const auto& [texto, esperado] : profissao) EXPECT_EQ(Valor(RetornaProfissao(texto)), esperado) << texto;
}

TEST(CodigosFinanciamentoTest, CompanyTimeCountsDaysUpToFifty) {
    // The time of day is there on purpose: 14:30 on day 0 less midnight ten days before is about
    // 10.6 days, and the expected 10 shows that the fraction is dropped. Likewise 50.6 still
    // counts as 50.
    const double agora = kdt::EncodeDateTime(2024, 6, 15, 14, 30, 0, 0);
    const double hoje = kdt::EncodeDate(2024, 6, 15);
    EXPECT_EQ(RetornaTempoEmpresa(hoje - 10, agora), 10);
    EXPECT_EQ(RetornaTempoEmpresa(hoje - 50, agora), 50);
    // Past fifty days the answer drops to 1, as it does for a start date in the future and for
    // date zero.
    EXPECT_EQ(RetornaTempoEmpresa(hoje - 51, agora), 1);
    EXPECT_EQ(RetornaTempoEmpresa(hoje + 1, agora), 1);
    EXPECT_EQ(RetornaTempoEmpresa(hoje + 30, agora), 1);
    EXPECT_EQ(RetornaTempoEmpresa(0, agora), 1);
    // Without a date given, the clock.
    EXPECT_EQ(RetornaTempoEmpresa(kdt::Date() - 10), 10);
}

TEST(CodigosFinanciamentoTest, ModelYearsFromEightYearsBackToNextYearAreFinanced) {
    // The window for 2024 runs from 2016 to 2025 with both ends included. The message starts as
    // "antes" to show that a financed year leaves it untouched.
    for (int ano : {2016, 2020, 2024, 2025}) {
        std::string mensagem = "antes";
        EXPECT_TRUE(VerificaAnoFinanciavel(ano, mensagem, 2024)) << ano;
        EXPECT_EQ(mensagem, "antes");
    }
    // 2015 and 2026 are the first years outside each end, and 0 stands for a year not filled in.
    for (int ano : {2015, 2026, 0}) {
        std::string mensagem;
        EXPECT_FALSE(VerificaAnoFinanciavel(ano, mensagem, 2024)) << ano;
        EXPECT_EQ(mensagem, "Este veículo não é financiável pelo Itaú.");
    }
}

}  // namespace
