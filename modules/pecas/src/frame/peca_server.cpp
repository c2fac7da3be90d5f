/*
 * Describes the main parts module, joins its method groups into one table and adjusts the sdsPreOC
 * dataset after it opens. The constructor attaches the handler, which takes its keys from the
 * dspPreOC row of the static description, so the catalogue stays the one place where they are
 * defined. The module also holds a message text that callers read after a posting.
 */
#include "dms/peca_server.h"

#include <stdexcept>

#include "../query/peca_provedores.h"
#include "dms/aplicacao.h"
#include "dms/db/dataset.h"

namespace dms {

const ModuleDescription& TdmPecaServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmPecaServer",
        .serverClass = "DSServerClassDMPeca",
        .registeredUnder = "ListofdmPecaServer",
        .statementStore = true,
        .takesAtCreation = kTakesGeneralServices | kTakesGeneralFunctions | kTakesConnection,
        .criadmRecordsSession = true,
        // The stock-adjustment object is released by the module's destructor.
        .onDestroy = OnDestroy::Nothing,
        .providers = pecas::PecaProvedores(),
        .dataSets = {{"sdsTrNF02", ""},
                     {"sdsTrNF03", ""},
                     {"sdsTrNF04", ""},
                     {"sdsTrNF05", ""},
                     {"sdsAuxA", ""},
                     {"sdsAuxB", ""},
                     {"sdsAuxPecasLoc", ""},
                     {"sdsConsultaLoc", ""},
                     {"sdsExecutaSQL", ""}},
    };
    return description;
}

// The lambda captures this, so the handler works on the instance that owns the call and must not
// run after that instance is gone.
TdmPecaServer::TdmPecaServer() {
    Sds("sdsPreOC").SetAfterOpen([this](db::SQLDataSet& sds) { sdsPreOCAfterOpen(sds); });
}

void TdmPecaServer::sdsPreOCAfterOpen(db::SQLDataSet& sds) {
    // The row is searched for once and kept as a reference into the static description. The
    // explicit return type matters, since a plain lambda would return a copy. If the row is
    // missing, the exception leaves the static uninitialised and the next opening searches again.
    static const ProviderRow& linha = []() -> const ProviderRow& {
        for (const auto& row : Description().providers)
            if (row.provider == "dspPreOC") return row;
        throw std::logic_error("dspPreOC sem linha no catálogo");
    }();
    // Comes before the price fields are handled, so that the zero flags set below are the last
    // ones written.
    MarcaChaves(sds, linha.keys, linha.missingKey, linha.neverWritten);
    // A user who may see purchase-order costs never writes the replacement
    // prices back; the dataset must carry them.
    if (Aplicacao && Aplicacao->VisualizarOrdemCompra()) {
        sds.FieldByName("PRECO_REPOSICAO").SetProviderFlags(0);
        sds.FieldByName("PRECO_REPOSICAO_QTD").SetProviderFlags(0);
    }
}

const transport::MethodTable& TdmPecaServer::MetodosFrame() {
    using transport::Method;
    using M = TdmPecaServer;
    static const transport::MethodTable table{
        Method("getsPbMensagemTran", &M::getsPbMensagemTran),
        Method("setsPbMensagemTran", &M::setsPbMensagemTran),
    };
    return table;
}

const transport::MethodTable& TdmPecaServer::OwnMethods() {
    // A new group of methods is published only once its table is listed in this join.
    static const transport::MethodTable table =
        transport::MethodTable::Join({&MetodosFrame(), &MetodosEstoque(), &MetodosPostagem(), &MetodosPendencias(),
                                      &MetodosEncerramento(), &MetodosPrecos()});
    return table;
}

std::string TdmPecaServer::getsPbMensagemTran() { return sPbMensagemTran; }

void TdmPecaServer::setsPbMensagemTran(const std::string& pValor) { sPbMensagemTran = pValor; }

TdmPecaServer* RetornadmPecaServer() { return TdmPecaServer::OfSession(); }

}  // namespace dms
