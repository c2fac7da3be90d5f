// The state codes of the workshop records as the service-order records
// define them, and the date-time text of the outside interfaces.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "data_hora_iso8601.h"
#include "dms/oficina_estados.h"
#include "kdt/dates.h"

namespace {

using namespace dms::oficina;

TEST(OficinaEstados, TypeLettersReadTheirColumnsAndTheScaniaRequestForm) {
    struct Caso {
        std::string_view letra;
        std::optional<TipoServicoOS> tipo;
        std::string_view situacao;
        std::string_view fim;
    };
    const std::vector<Caso> casos{
        {"E", TipoServicoOS::Externo, "SERVICO_EXTERNO", "DTA_FIM_EXTERNO"},
        {"I", TipoServicoOS::Interno, "SERVICO_INTERNO", "DTA_FIM_INTERNO"},
        {"G", TipoServicoOS::Garantia, "SERVICO_GARANTIA", "DTA_FIM_GARANTIA"},
        {"R", TipoServicoOS::Revisao, "SERVICO_REVISAO", "DTA_FIM_REVISAO"},
        {"C", TipoServicoOS::ContratoScania, "SERVICO_PMS_SCANIA", "DTA_FIM_PMS_SCANIA"},
        {"C17", TipoServicoOS::ContratoScania, "SERVICO_PMS_SCANIA", "DTA_FIM_PMS_SCANIA"},
        {"F", TipoServicoOS::Franquia, "SITUACAO_FRANQUIA", "DTA_FIM_FRANQUIA"},
        {"X", TipoServicoOS::GarantiaTerceiro, "", ""},
        {"E1", std::nullopt, "", ""},
        {"C1A", std::nullopt, "", ""},
        {"Z", std::nullopt, "", ""},
        {"", std::nullopt, "", ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.letra));
        const auto tipo = TipoPorLetra(caso.letra);
        ASSERT_EQ(tipo, caso.tipo);
        if (!tipo) continue;
        EXPECT_EQ(Letra(*tipo), caso.letra.substr(0, 1));
        EXPECT_EQ(ColunaSituacaoDoTipo(*tipo), caso.situacao);
        EXPECT_EQ(ColunaFimDoTipo(*tipo), caso.fim);
    }
}

TEST(OficinaEstados, WhatTheStatesAllow) {
    // Orders of state 7 or more, and types of state 2 or more, take no changes.
    EXPECT_TRUE(OrdemAceitaAlteracao(1));
    EXPECT_FALSE(OrdemAceitaAlteracao(7));
    EXPECT_FALSE(OrdemAceitaAlteracao(9));
    EXPECT_TRUE(TipoAceitaAlteracao(1));
    EXPECT_FALSE(TipoAceitaAlteracao(2));
    // An open type or one at the front cash desk keeps the order open; the
    // Scania contract type also while pending for the cash desk.
    EXPECT_TRUE(TipoImpedeEncerramento(1, false));
    EXPECT_TRUE(TipoImpedeEncerramento(8, false));
    EXPECT_FALSE(TipoImpedeEncerramento(7, false));
    EXPECT_TRUE(TipoImpedeEncerramento(7, true));
    EXPECT_FALSE(TipoImpedeEncerramento(0, true));
    EXPECT_FALSE(TipoImpedeEncerramento(9, true));
    // New items: up to 4 outside an order, up to 7 inside one.
    EXPECT_TRUE(SolicitacaoAceitaItens(4, false));
    EXPECT_FALSE(SolicitacaoAceitaItens(6, false));
    EXPECT_TRUE(SolicitacaoAceitaItens(7, true));
    EXPECT_FALSE(SolicitacaoAceitaItens(8, true));
    // Cancelled and closed requests show C and F.
    EXPECT_EQ(LetraSituacaoSolicitacao(8), "C");
    EXPECT_EQ(LetraSituacaoSolicitacao(9), "F");
    EXPECT_EQ(LetraSituacaoSolicitacao(6), "");
}

TEST(OficinaEstados, InvoicingStatesAndApprovalsReadAsTheClientShowsThem) {
    EXPECT_EQ(DescricaoSituacaoNF("A"), "Aberto");
    EXPECT_EQ(DescricaoSituacaoNF("P"), "Pend. Frente Caixa");
    EXPECT_EQ(DescricaoSituacaoNF("F"), "Frente Caixa");
    EXPECT_EQ(DescricaoSituacaoNF("E"), "Encerrada/Faturada");
    EXPECT_EQ(DescricaoSituacaoNF(""), "Aberto");
    EXPECT_EQ(DescricaoSituacaoNF("Z"), "Aberto");
    // An empty answer is still under evaluation, not a refusal.
    EXPECT_EQ(LeAprovacao(""), EstadoAprovacao::EmAvaliacao);
    EXPECT_EQ(LeAprovacao(" "), EstadoAprovacao::EmAvaliacao);
    EXPECT_EQ(LeAprovacao("N"), EstadoAprovacao::Recusada);
    EXPECT_EQ(LeAprovacao("S"), EstadoAprovacao::Aprovada);
    EXPECT_EQ(LeAprovacao("A"), EstadoAprovacao::Aprovada);
}

// The zone of the process, restored after the test.
class ComFuso {
public:
    explicit ComFuso(const char* zona) {
        if (const char* tz = std::getenv("TZ")) antes_ = tz;
        setenv("TZ", zona, 1);
        tzset();
    }
    ~ComFuso() {
        if (antes_)
            setenv("TZ", antes_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> antes_;
};

TEST(OficinaEstados, IsoDateTimesCarryTheLocalZoneOffsetOfThatMoment) {
    const kdt::TDateTime momento = kdt::EncodeDateTime(2026, 12, 16, 8, 1, 22, 5);
    {
        ComFuso fuso("America/Sao_Paulo");
        EXPECT_EQ(DataHoraISO8601(momento), "2026-12-16T08:01:22.005-03:00");
    }
    {
        ComFuso fuso("UTC");
        EXPECT_EQ(DataHoraISO8601(momento), "2026-12-16T08:01:22.005+00:00");
    }
    {
        // Summer time is the rule of the moment, not of today.
        ComFuso fuso("Europe/Lisbon");
        EXPECT_EQ(DataHoraISO8601(kdt::EncodeDateTime(2026, 7, 1, 23, 59, 59, 0)), "2026-07-01T23:59:59.000+01:00");
        EXPECT_EQ(kdt::TimeZoneLocal(kdt::EncodeDateTime(2026, 1, 1, 0, 0, 0, 0)), "+00:00");
    }
}

}  // namespace
