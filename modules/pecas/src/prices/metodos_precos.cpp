// Server methods of the parts prices and profitability, price-policy
// switches, promotions, order import, the Nissan interface, the wholesale
// conference and the NCM update.
#include "dms/peca_server.h"

namespace dms {

// Ties the method names that requests carry to member functions of the server. The local static is
// built on the first call, which C++ makes thread-safe, and later calls get a reference to the
// same table, so it is shared and never changes. The names are plain strings: renaming a member
// function does not change the name callers use, and a new server method of this group stays
// unreachable through this table until it has an entry here.
const transport::MethodTable& TdmPecaServer::MetodosPrecos() {
    using transport::Method;
    using M = TdmPecaServer;
    static const transport::MethodTable table{
        Method("CalculaRentabilidades", &M::CalculaRentabilidades),
        Method("CalculaRentabilidadeGeral", &M::CalculaRentabilidadeGeral),
        Method("CalculaRentabilidadeGeralDataset", &M::CalculaRentabilidadeGeralDataset),
        Method("CalculaCustoRentabilidades", &M::CalculaCustoRentabilidades),
        Method("LimpaVarRentabilidade", &M::LimpaVarRentabilidade),
        Method("CalculaRentabilidadeReal", &M::CalculaRentabilidadeReal),
        Method("BuscaAliquotaISS", &M::BuscaAliquotaISS),
        Method("UtilizaPoliticaAbc", &M::UtilizaPoliticaAbc),
        Method("UtilizaPoliticaOrigem", &M::UtilizaPoliticaOrigem),
        Method("UtilizaPoliticaOrigemPercentual", &M::UtilizaPoliticaOrigemPercentual),
        Method("DuplicaPromocao", &M::DuplicaPromocao),
        Method("ImportaPedidoLayout1", &M::ImportaPedidoLayout1),
        Method("GravaMovPecasNissan", &M::GravaMovPecasNissan),
        Method("LiberaItensConferencia", &M::LiberaItensConferencia),
        Method("AtualizaNCM", &M::AtualizaNCM),
    };
    return table;
}

}  // namespace dms
