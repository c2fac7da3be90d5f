// How the facade forwards an operation to its package object: bound to the
// session's connection for the call, unbound after it returns (a failure
// leaves it bound until the next call binds again), and how its Str
// variants read and write dates.
#pragma once

#include <string>

#include "dms/veiculo_compartilhado_server.h"
#include "kdt/dates.h"
#include "rzveiculocompartilhado01/ddm_veiculo_compartilhado_bd.h"

namespace dms {

template <class F>
auto TdmVeiculoCompartilhadoServer::Encaminha(F&& operacao) {
    auto& bd = Objeto();
    bd.SetaSQLConnection();
    if constexpr (std::is_void_v<decltype(operacao(bd))>) {
        operacao(bd);
        bd.LimpaSQLConnection();
    } else {
        auto resultado = operacao(bd);
        bd.LimpaSQLConnection();
        return resultado;
    }
}

namespace veiculos {

// Whether the second package (the Chrysler and Jeep dealers' online loads)
// is enabled: the setting sales_chrysler (environment DMS_SALES_CHRYSLER)
// "S", in place of its package file beside the executable.
bool SalesChryslerHabilitado();

// A date text of the server's format ("dd/mm/yyyy"); raises when it is none.
inline transport::DateTime DataDoTexto(const std::string& texto) { return {kdt::StrToDate(texto)}; }
inline std::string TextoDaData(transport::DateTime data) { return kdt::FormatDateTime("dd/mm/yyyy", data.value); }

}  // namespace veiculos

}  // namespace dms
