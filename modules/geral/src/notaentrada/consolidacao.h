// The main routine of the incoming-invoice consolidation and the steps it
// runs itself: the set-up, the header checks, the item loading and the
// posting into stock and finance.
#pragma once

#include <string>

#include "dms/transport/values.h"

namespace dms::notaentrada {

struct ContextoNotaEntrada;

// The whole consolidation on a prepared context (the call's arguments, the
// session's module and connection): true when it ran to its end (poNota
// then holds the consolidated header's data packet), false when a check
// refused the invoice. A refusal leaves nothing of it written.
bool Consolida(ContextoNotaEntrada& ctx, transport::Json& poNota, const transport::Json& poNCMsDaDI);

// --- set-up ----------------------------------------------------------------
// Reads the invoice keys from the header packet, the header row, the
// additions packet, and every setting of the invoice; derives the modes and
// sets the module's invoice fields. Raises when the packet names no invoice
// or the header does not exist.
void ConfiguraNotaEntrada(ContextoNotaEntrada& ctx, const transport::Json& poNota, const transport::Json& poNCMsDaDI);
// The ICMS base percentage of an accessory's tax code (0 when the code has
// no row, is exempt or its base is not positive; negative for a substitution
// code when the branch does not keep parts under substitution).
double BuscaPctBaseCodigoTributacao(ContextoNotaEntrada& ctx, int codigo);

// --- item loading ----------------------------------------------------------
// The header checks made before any item is read (not in print mode).
void VerificaCabecalhoNota(ContextoNotaEntrada& ctx);
// Reads the item rows and their IBS/CBS rows; prepares the additions table.
void AbreItensNota(ContextoNotaEntrada& ctx);
// The first pass: checks every item row and builds its working record.
void CarregaItensNota(ContextoNotaEntrada& ctx);

// --- posting ---------------------------------------------------------------
// Marks the invoice consolidated and posts it into parts stock (or settles a
// field-service return) and finance. False when the posting or the finance
// integration failed (its messages sent, pNotaEntradaErro set); the caller
// then undoes only what the posting wrote.
bool PostaNotaEntrada(ContextoNotaEntrada& ctx);

// The data packet of the invoice's header row as it is stored now.
transport::Json PacoteCabecalhoNota(ContextoNotaEntrada& ctx);

}  // namespace dms::notaentrada
