#include "oficina2_server.h"

#include "dms/db/dataset.h"
#include "provedores.h"
#include "veskppso/ppso.h"

namespace dms {

const ModuleDescription& TdmOficina2Server::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmOficina2Server",
        .serverClass = "DSServerClassDMOficina2",
        .registeredUnder = "ListofdmOficina2Server",
        // Every statement is adapted before each open, SQL Server included;
        // parameter values stay bound.
        .beforeOpen = BeforeOpenForm::B,
        .takesAtCreation = kTakesGeneralServices,
        .criadmRecordsSession = true,
        .providers = oficina2::Provedores(),
        .dataSets = oficina2::DataSetsDeTrabalho(),
    };
    return description;
}

const transport::MethodTable& TdmOficina2Server::OwnMethods() {
    using transport::Method;
    using M = TdmOficina2Server;
    static const transport::MethodTable table{
        Method("IncluiItemsOficina", &M::IncluiItemsOficina),
        Method("ObtemNovosValoresOS", &M::ObtemNovosValoresOS),
        Method("ConsultaPPSChassi", &M::ConsultaPPSChassi),
        Method("ConsultaPPSParametros", &M::ConsultaPPSParametros),
        Method("ConsultaVersaoPPS", &M::ConsultaVersaoPPS),
        Method("TestaComunicacaoPPS", &M::TestaComunicacaoPPS),
        Method("InformacaoSistemaPPS", &M::InformacaoSistemaPPS),
        Method("XMLToDataset", &M::XMLToDataset),
        Method("ConsultaRecall", &M::ConsultaRecall),
        Method("SQLLogLancamento", &M::SQLLogLancamento),
    };
    return table;
}

TdmOficina2Server::TdmOficina2Server() { oficina2::InstalaHandlersProprios(*this); }

TdmOficina2Server::~TdmOficina2Server() {
    // The datasets close before the package object goes.
    auto fecha = [](db::SQLDataSet* sds) {
        try {
            if (sds && sds->Active()) sds->Close();
        } catch (...) {
        }
    };
    for (const auto& d : Description().dataSets) fecha(FindSds(d.name));
    for (const auto& p : Description().providers)
        if (db::DataSetProvider* provedor = FindProvider(p.provider)) fecha(provedor->DataSet());
    try {
        if (ddmPPSOBPL) ddmPPSOBPL->FinalizaDM();
    } catch (...) {
        // Destruction goes on whatever the package says.
    }
    ddmPPSOBPL.reset();
}

void TdmOficina2Server::OnBound() { oficina2::PreparaPecasSolicitadas(*this); }

void TdmOficina2Server::OnCriadmServer() {
    // The automaker parts-and-service package object, made with the session
    // id just recorded; a failure leaves the module without it.
    try {
        auto objeto = std::make_unique<veskppso::TdmPPSO>(this);
        objeto->InicializaBPL(iPvIDSessao);
        if (ddmPPSOBPL) ddmPPSOBPL->FinalizaDM();  // a second call replaces the first object
        ddmPPSOBPL = std::move(objeto);
    } catch (...) {
    }
}

}  // namespace dms
