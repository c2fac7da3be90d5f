// The state codes of the workshop's records: the type letters of the work,
// the states of the service order and of each of its types, of requests,
// budgets and receptions, of the order's lines and of the requested items,
// of the approval requests and of the time-clock entries. Every workshop
// routine that reads or writes one of these columns uses these names instead
// of the bare letters and numbers.
#pragma once

#include <optional>
#include <string_view>

namespace dms::oficina {

// --- type letters (TIPO_SERVICO_OS of requests and service types) ----------
enum class TipoServicoOS : char {
    Externo = 'E',          // paid by the customer
    Interno = 'I',          // paid by the dealership, charged to a department
    Garantia = 'G',         // paid by the automaker
    Revisao = 'R',          // scheduled maintenance
    ContratoScania = 'C',   // maintenance-contract work of the Scania brand
    Franquia = 'F',         // the insurance deductible
    GarantiaTerceiro = 'X'  // turned into warranty when its parts go as another owner's property
};

// The letter as the tables keep it ("E", "I", ...).
std::string_view Letra(TipoServicoOS tipo);
// The type of a letter; nothing for any other text. The Scania closing per
// request writes "C" followed by the request number, which reads as C.
std::optional<TipoServicoOS> TipoPorLetra(std::string_view letra);
// The column of OFI_ORDEM_SERVICO that holds the state of the order's work of
// the type (SERVICO_EXTERNO, ..., SITUACAO_FRANQUIA); empty for X.
std::string_view ColunaSituacaoDoTipo(TipoServicoOS tipo);
// The column of OFI_ORDEM_SERVICO that holds the date on which the type was
// closed (DTA_FIM_EXTERNO, ..., DTA_FIM_FRANQUIA); empty for X.
std::string_view ColunaFimDoTipo(TipoServicoOS tipo);

// The brand code of Scania, whose orders hold maintenance-contract work.
inline constexpr std::string_view kMarcaScania = "SCA";

// --- state of the whole order (OFI_ORDEM_SERVICO.SITUACAO_OS) -------------
namespace situacao_os {
inline constexpr int kNova = 0;
inline constexpr int kAberta = 1;
inline constexpr int kCancelada = 7;
inline constexpr int kPendenteContratoScania = 8;  // closed but for pending Scania contract work
inline constexpr int kEncerrada = 9;
}  // namespace situacao_os

// An order of state 7 or more accepts no more changes to its lines.
constexpr bool OrdemAceitaAlteracao(int situacaoOS) { return situacaoOS < situacao_os::kCancelada; }

// --- state of the order's work of one type (SERVICO_EXTERNO, ...) ----------
namespace situacao_tipo {
inline constexpr int kSemServico = 0;
inline constexpr int kAberto = 1;
inline constexpr int kPendenteFrenteCaixa = 7;  // Scania per-request closing
inline constexpr int kFrenteCaixa = 8;          // waiting for the invoice at the front cash desk
inline constexpr int kEncerrado = 9;            // invoiced, or closed without invoice
}  // namespace situacao_tipo

// A type whose state is 2 or more accepts no more changes to its lines.
constexpr bool TipoAceitaAlteracao(int situacaoTipo) { return situacaoTipo < 2; }
// Whether the state of one type keeps the whole order from closing: open or
// at the front cash desk, and for the Scania contract type also pending for
// the front cash desk.
constexpr bool TipoImpedeEncerramento(int situacaoTipo, bool contratoScania) {
    return situacaoTipo == situacao_tipo::kAberto || situacaoTipo == situacao_tipo::kFrenteCaixa ||
           (contratoScania && situacaoTipo == situacao_tipo::kPendenteFrenteCaixa);
}

// --- requests (OFI_SOLICITACAO.SITUACAO) -----------------------------------
namespace situacao_solicitacao {
inline constexpr int kOrcamento = 1;   // budget stage
inline constexpr int kOrcamento2 = 2;  // budget stage
inline constexpr int kAbertaNaOS = 6;  // open in the order; reopening sets it back here
inline constexpr int kNaOS = 7;        // in the order
inline constexpr int kCancelada = 8;   // never closed or reopened
inline constexpr int kEncerrada = 9;   // closed with the order's type
}  // namespace situacao_solicitacao

// The letter a request's state is shown with: "C" cancelled, "F" closed,
// empty otherwise.
std::string_view LetraSituacaoSolicitacao(int situacao);
// Whether a request accepts new items: state 4 or less outside an order, 7
// or less inside one.
constexpr bool SolicitacaoAceitaItens(int situacao, bool naOS) { return situacao <= (naOS ? 7 : 4); }

// Invoicing state of a request (OFI_SOLICITACAO.SITUACAO_NF), used by the
// Scania closing per request.
namespace situacao_nf {
inline constexpr std::string_view kAberto = "A";
inline constexpr std::string_view kPendenteFrenteCaixa = "P";
inline constexpr std::string_view kFrenteCaixa = "F";
inline constexpr std::string_view kEncerrada = "E";
}  // namespace situacao_nf

// The text shown for an invoicing state: "Aberto", "Pend. Frente Caixa",
// "Frente Caixa", "Encerrada/Faturada"; any other value reads "Aberto".
std::string_view DescricaoSituacaoNF(std::string_view situacaoNF);

// --- budgets and receptions (OFI_ORCAMENTO.SITUACAO, OFI_ATENDIMENTO.SITUACAO)
namespace situacao_atendimento {
inline constexpr int kReaberto = 1;  // set by reopening
inline constexpr int kCancelado = 8;
inline constexpr int kEncerrado = 9;  // the closing turns every state but 8 into 9
}  // namespace situacao_atendimento

// Customer approval of a budget (OFI_ORCAMENTO.APROVADO).
inline constexpr std::string_view kOrcamentoAprovado = "S";

// --- the customer-care contact of a reception (CAC_CONTATO.SITUACAO) -------
namespace situacao_contato {
inline constexpr std::string_view kAberto = "A";
inline constexpr std::string_view kFechado = "F";
}  // namespace situacao_contato

// --- service lines of an order (OFI_SERVICO_OS.SITUACAO) -------------------
namespace situacao_servico_os {
inline constexpr std::string_view kNaOS = "O";        // no work started
inline constexpr std::string_view kEmExecucao = "E";  // a clock entry is open on it
inline constexpr std::string_view kParado = "P";      // paused
inline constexpr std::string_view kFinalizado = "F";  // finished, not invoiced
inline constexpr std::string_view kFaturado = "N";    // closed by the invoice
}  // namespace situacao_servico_os

// --- part lines of an order (OFI_PECA_OS.SITUACAO, TIPO_LANCAMENTO) ---------
namespace situacao_peca_os {
inline constexpr std::string_view kLancada = "A";      // written with the line
inline constexpr std::string_view kAguardaNota = "R";  // on the order, awaiting the invoice
inline constexpr std::string_view kComTerceiro = "T";  // remitted to a third party
inline constexpr std::string_view kFaturada = "N";     // closed by the invoice
}  // namespace situacao_peca_os

// TIPO_LANCAMENTO of a part line written for a requested part.
inline constexpr int kLancamentoPecaSolicitada = 1;

// --- requested parts and services (OFI_PECA_SOLICITADA / OFI_SERVICO_SOLICITADO.SITUACAO)
namespace situacao_peca_solicitada {
inline constexpr int kSolicitada = 1;          // no order line
inline constexpr int kReservada = 2;           // reserved and present as an order line
inline constexpr int kReservaFalhou = 3;       // meant for an order, no line
inline constexpr int kReservadaOrcamento = 4;  // holds a reservation like 2
inline constexpr int kComTerceiro = 5;         // its return invoice was undone: held by the third party again
inline constexpr int kDevolvida = 9;           // brought back to the order by the return invoice
}  // namespace situacao_peca_solicitada

namespace situacao_servico_solicitado {
inline constexpr int kSolicitado = 1;  // no order line
inline constexpr int kNaOS = 2;        // present as an order service line
}  // namespace situacao_servico_solicitado

// --- approval requests (OFI_APROVACAO.APROVADO) -----------------------------
enum class EstadoAprovacao { EmAvaliacao, Recusada, Aprovada };
inline constexpr std::string_view kAprovacaoAprovada = "S";
inline constexpr std::string_view kAprovacaoRecusada = "N";
// Empty (or blanks) is under evaluation, "N" refused, anything else approved.
EstadoAprovacao LeAprovacao(std::string_view aprovado);

// --- time-clock entries (OFI_CDT) ------------------------------------------
namespace cdt {
inline constexpr std::string_view kAberto = "A";
inline constexpr std::string_view kFechado = "F";
inline constexpr std::string_view kHoraNormal = "N";
inline constexpr std::string_view kHoraExtra = "E";
inline constexpr std::string_view kTipoServicoLanche = "LANCHE";  // TIPO_SERVICO of a break
}  // namespace cdt

}  // namespace dms::oficina
