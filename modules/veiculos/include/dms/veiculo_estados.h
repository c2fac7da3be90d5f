// The codes of the vehicle-sale records: new or used vehicles, reservations,
// the states of a proposal and what moves it, the negotiation's finance
// approval, payments, pre-reservations, the returns of a proposal, and the
// codes of the billing, finance and general rows the vehicle routines read.
// Every vehicle routine that reads or writes one of these columns uses these
// names instead of the bare letters.
#pragma once

#include <optional>
#include <string_view>

namespace dms::veiculos {

// --- the vehicle in stock (VEI_VEICULO) ------------------------------------
namespace novo_usado {
inline constexpr std::string_view kNovo = "N";
inline constexpr std::string_view kUsado = "U";
}  // namespace novo_usado

// RESERVADO of a vehicle; also CANCELA_RESERVA_BANCO of GER_EMPRESA ("S":
// the database releases expired reservations itself) and CONCEDER_DESC_BONUS
// of VEI_PARAMETRO ("S": the automaker bonus is shown and deducted).
inline constexpr std::string_view kSim = "S";
inline constexpr std::string_view kNao = "N";

// LOCALIZACAO of VEI_SITUACAO that marks the situations of a sold vehicle.
inline constexpr std::string_view kLocalizacaoVendido = "V";

// --- the sale proposal (VEI_PROPOSTA.SITUACAO) -----------------------------
namespace situacao_proposta {
inline constexpr std::string_view kAberta = "0";
inline constexpr std::string_view kAbertaAsterisco = "*";  // also open
inline constexpr std::string_view kPendente = "1";
inline constexpr std::string_view kAprovadaGerente = "2";
inline constexpr std::string_view kAprovadaFinanceiro = "5";
inline constexpr std::string_view kNotaEmitida = "7";
inline constexpr std::string_view kCancelada = "8";
inline constexpr std::string_view kEncerrada = "9";
inline constexpr std::string_view kFrenteCaixa = "F";  // also shown whenever the contact has a pending cash-desk entry
inline constexpr std::string_view kInterna = "I";
}  // namespace situacao_proposta

// The text of a proposal state ("Aberta", ..., "Interna"), read from its
// first character; nothing for an empty or unknown state.
std::optional<std::string_view> TextoSituacaoProposta(std::string_view situacao);
// States "2" and "5": the proposal keeps its vehicle's or order's reservation
// when the reservation ends, and is offered for invoicing.
bool PropostaAprovada(std::string_view situacao);
// The state an issued invoice gives the proposal: closed when the final
// negotiation was approved by finance, else invoice issued.
std::string_view SituacaoAposNotaEmitida(bool aprovadaFinanceiro);
// The state a cancelled invoice gives back to the proposal (the sale itself
// stands): approved by finance or by the manager, by the same rule.
std::string_view SituacaoAposNotaCancelada(bool aprovadaFinanceiro);

// The negotiation taken when NEGOCIACAO_FINAL is empty.
inline constexpr int kNegociacaoPadrao = 1;
// APR_FINANCEIRA of an approved negotiation (VEI_NEGOCIACAO).
inline constexpr std::string_view kAprovadaPeloFinanceiro = "A";

// --- payments of a negotiation (VEI_PAGAMENTO) ------------------------------
// TIPO of an advance (also of an advance title of FIN_TITULO).
inline constexpr std::string_view kTipoAdiantamento = "AD";
// IDENTIFICACAO of a trade-in used as payment: this prefix and the appraisal.
inline constexpr std::string_view kPrefixoAvaliacao = "AV.";

// SITUACAO of a cancelled pre-reservation (VEI_PRE_RESERVA).
inline constexpr std::string_view kPreReservaCancelada = "C";

// --- returns of a proposal's negotiation (VEI_RETORNO.TIPO_RETORNO) -------
namespace tipo_retorno {
inline constexpr char kDespachante = 'D';
inline constexpr char kSeguradora = 'S';
inline constexpr char kFinanceira = 'F';
}  // namespace tipo_retorno

// --- price source of the cost screen (VEI_PARAMETRO.VAL_VEICULO_C_R) -------
namespace valor_veiculo_custo {
inline constexpr std::string_view kValorVendaCalculado = "1";  // new vehicles of Nissan DI branches
inline constexpr std::string_view kPrecoConcessionaria = "2";
}  // namespace valor_veiculo_custo

// --- rows of other areas the vehicle routines read -------------------------
// SITUACAO of a pending cash-desk entry (FAT_FRENTE_CAIXA).
inline constexpr std::string_view kFrenteCaixaPendente = "P";
// STATUS of an invoice (FAT_MOVIMENTO_CAPA).
namespace status_nota {
inline constexpr std::string_view kFinalizada = "F";
inline constexpr std::string_view kCancelada = "C";
}  // namespace status_nota
// Finance titles (FIN_TITULO): the settled status, the settled kinds and the
// credit of a proposal.
namespace titulo {
inline constexpr std::string_view kStatusQuitado = "PT";
inline constexpr std::string_view kTipoCartao = "CT";
inline constexpr std::string_view kTipoCaixa = "CX";
inline constexpr std::string_view kTipoBanco = "BC";
inline constexpr std::string_view kTipoCreditoProposta = "CR";
// Whether a title of this kind counts as settled.
constexpr bool TipoQuitado(std::string_view tipo) { return tipo == kTipoCartao || tipo == kTipoCaixa || tipo == kTipoBanco; }
}  // namespace titulo
// SITUACAO of an unread internal message (GER_MENSAGEM).
inline constexpr std::string_view kMensagemNaoLida = "N";

}  // namespace dms::veiculos
