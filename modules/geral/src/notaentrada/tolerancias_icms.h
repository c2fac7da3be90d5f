#pragma once

namespace dms::notaentrada {

struct ContextoNotaEntrada;
struct RItemLista;

// What these steps keep for the whole consolidation.
struct EstadoToleranciasIcms {};

}  // namespace dms::notaentrada
