// The property accessors: each reads or sets the package object's value
// directly, without binding the connection; before CriadmServer they fail.
#include "encaminha.h"

namespace dms {

#define DMS_DEFINE_PROPRIEDADE(Tipo, Nome, Get, Set)                                          \
    Tipo TdmVeiculoCompartilhadoServer::Get##Nome() { return Objeto().Props().Nome; }          \
    void TdmVeiculoCompartilhadoServer::Set##Nome(Tipo pValor) { Objeto().Props().Nome = pValor; }
DMS_VEICULO_COMPARTILHADO_PROPRIEDADES(DMS_DEFINE_PROPRIEDADE)
#undef DMS_DEFINE_PROPRIEDADE

transport::DateTime TdmVeiculoCompartilhadoServer::GettPvDataProcessamento() {
    return {Objeto().Props().tPvDataProcessamento};
}

void TdmVeiculoCompartilhadoServer::SettPvDataProcessamento(DateTime pValor) {
    Objeto().Props().tPvDataProcessamento = pValor.value;
}

std::string TdmVeiculoCompartilhadoServer::GettPvDataProcessamentoStr() {
    return veiculos::TextoDaData(GettPvDataProcessamento());
}

void TdmVeiculoCompartilhadoServer::SettPvDataProcessamentoStr(const std::string& pValor) {
    SettPvDataProcessamento(veiculos::DataDoTexto(pValor));
}

}  // namespace dms
