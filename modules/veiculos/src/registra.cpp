/*
 * Adds the vehicle module's six server classes to the module catalogue it is given, one Add per
 * class; it keeps no state of its own and leaves everything else to the catalogue.
 */
#include "dms/con_veiculo_server.h"
#include "dms/integra_veiculo_server.h"
#include "dms/module_catalog.h"
#include "dms/veiculo_ate_server.h"
#include "dms/veiculo_bd_server.h"
#include "dms/veiculo_compartilhado_server.h"
#include "dms/veiculo_server.h"

namespace dms::modules::veiculos {

// The vehicle module's server classes, for the module list.
void Registra(ModuleCatalog& catalog) {
    catalog.Add<TdmVeiculoServer>();
    catalog.Add<TdmVeiculoCompartilhadoServer>();
    catalog.Add<TdmIntegraVeiculoServer>();
    catalog.Add<TdmVeiculoAteServer>();
    catalog.Add<TdmVeiculoBDServer>();
    catalog.Add<TdmConVeiculoServer>();
}

}  // namespace dms::modules::veiculos
