// The frame of every module of the parts, billing and customer-care areas as
// a desktop client meets it: the module is created in a logged-in session on
// its first call, CriadmServer does what its row of the frame table says,
// registered modules are found by their accessor (a second instance in the
// same session is not registered), FechaSds of an unknown dataset fails, and
// the end of the session releases the module. The expected values are the
// frame table's, written out here row by row.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/cac_bd_server.h"
#include "dms/cac_server.h"
#include "dms/cad_cliente_server.h"
#include "dms/con_cac_server.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/faturamento2_server.h"
#include "dms/faturamento_server.h"
#include "dms/geral_server.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/module_catalog.h"
#include "dms/notas_entrada_server.h"
#include "dms/sms_server.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/support.h"
#include "dms/transport/session.h"
#include "rzcrm01/ddm_crm_bd.h"
#include "rzfaturamento01/ddm_faturamento_bd.h"
#ifdef DMS_FRAMES_WITH_PECAS
#include "dms/esc_pecas_server.h"
#include "dms/inventario_server.h"
#include "dms/peca2_server.h"
#include "dms/peca_con_server.h"
#include "dms/pecas_ct_server.h"
#endif

namespace {

using dms::AdapterBranch;
using dms::BeforeOpenForm;
using dms::OnDestroy;
using dms::TDSServerModule;
using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;
using namespace std::chrono_literals;

enum class Objeto { Nenhum, CRM, Faturamento };

// One row of the frame table.
struct Linha {
    std::string modulo;
    std::string componente;  // server-class component of the container
    std::string registro;    // registry list; "" when not registered
    bool store;
    BeforeOpenForm antesDeAbrir;
    AdapterBranch filial;
    bool adaptaNaLigacao;
    bool tomaServicosGerais;  // takes the general-services module at creation
    bool criadmRegistraSessao;
    Objeto objeto;  // business object CriadmServer creates
    OnDestroy aoDestruir;
};

// The frame table of the parts, billing and customer-care modules.
const std::vector<Linha>& Tabela() {
    static const std::vector<Linha> linhas{
#ifdef DMS_FRAMES_WITH_PECAS
        {"TdmEscPecasServer", "DSServerClassDMEscPecas", "ListofdmEscPecasServer", true, BeforeOpenForm::B,
         AdapterBranch::Session, true, false, false, Objeto::Nenhum, OnDestroy::CloseDataSets},
        {"TdmPecasCTServer", "DSServerClassDMPecaCT", "", false, BeforeOpenForm::A, AdapterBranch::Session, true, false,
         false, Objeto::Nenhum, OnDestroy::CloseDataSets},
        {"TdmPeca2Server", "DSServerClassDMPeca2", "", false, BeforeOpenForm::A, AdapterBranch::Session, true, false,
         false, Objeto::Nenhum, OnDestroy::CloseDataSets},
        {"TdmInventarioServer", "DSServerClassDMInventarioServer", "", false, BeforeOpenForm::A, AdapterBranch::Session,
         true, false, false, Objeto::Nenhum, OnDestroy::CloseDataSets},
        {"TdmPecaConServer", "DSServerClassDMPecaCon", "", false, BeforeOpenForm::ANoLineFeedReplacement,
         AdapterBranch::Session, true, false, false, Objeto::Nenhum, OnDestroy::CloseDataSets},
#endif
        {"TdmCACServer", "DSServerClassDMCAC", "ListofdmCACServer", false, BeforeOpenForm::A, AdapterBranch::Session,
         true, true, true, Objeto::CRM, OnDestroy::Nothing},
        {"TdmCACBDServer", "DSServerClassDMCACBD", "", false, BeforeOpenForm::A, AdapterBranch::One, true, true, false,
         Objeto::Nenhum, OnDestroy::Nothing},
        {"TdmConCacServer", "DSServerClassDMConCac", "", false, BeforeOpenForm::B, AdapterBranch::Session, true, false,
         false, Objeto::Nenhum, OnDestroy::Nothing},
        {"TdmSMSServer", "DSServerClassDMSMSServer", "", false, BeforeOpenForm::B, AdapterBranch::One, false, false,
         false, Objeto::Nenhum, OnDestroy::Nothing},
        {"TdmFaturamentoServer", "DSServerClassDMFaturamento", "", true, BeforeOpenForm::BLineFeedsFirst,
         AdapterBranch::Session, true, true, true, Objeto::Faturamento, OnDestroy::Nothing},
        {"TdmFaturamento2Server", "DSServerClassDMFaturamento2", "ListofdmFaturamento2Server", true, BeforeOpenForm::A,
         AdapterBranch::One, true, false, false, Objeto::Nenhum, OnDestroy::CloseDataSets},
        {"TdmCadClienteServer", "DSServerClassDMCadCliente", "", false, BeforeOpenForm::B, AdapterBranch::Session, true,
         true, false, Objeto::Nenhum, OnDestroy::Nothing},
        {"TdmNotasEntradaServer", "DSServerClassDMNotasEntrada", "", true, BeforeOpenForm::ANoLineFeedReplacement,
         AdapterBranch::Session, true, false, false, Objeto::Nenhum, OnDestroy::CloseDataSets},
    };
    return linhas;
}

// What the test does with each class that needs its type: the accessor of a
// registered module, and whether the session holds a registry entry for it.
struct Tipo {
    std::function<TDSServerModule*()> acessor;  // empty when not registered
    std::function<bool(int)> registrado;        // session id -> has an entry
    dms::ModuleCatalog::Factory fabrica;
};

template <class M>
Tipo TipoDe(M* (*acessor)() = nullptr) {
    Tipo t;
    if (acessor) t.acessor = [acessor]() -> TDSServerModule* { return acessor(); };
    t.registrado = [](int id) { return dms::SessionSlot<M*>{}.Contains(id); };
    t.fabrica = dms::ModuleCatalog::FactoryOf<M>();
    return t;
}

Tipo TipoDoModulo(const std::string& modulo) {
#ifdef DMS_FRAMES_WITH_PECAS
    if (modulo == "TdmEscPecasServer") return TipoDe<dms::TdmEscPecasServer>(&dms::RetornadmEscPecasServer);
    if (modulo == "TdmPecasCTServer") return TipoDe<dms::TdmPecasCTServer>();
    if (modulo == "TdmPeca2Server") return TipoDe<dms::TdmPeca2Server>();
    if (modulo == "TdmInventarioServer") return TipoDe<dms::TdmInventarioServer>();
    if (modulo == "TdmPecaConServer") return TipoDe<dms::TdmPecaConServer>();
#endif
    if (modulo == "TdmCACServer") return TipoDe<dms::TdmCACServer>(&dms::RetornadmCACServer);
    if (modulo == "TdmCACBDServer") return TipoDe<dms::TdmCACBDServer>();
    if (modulo == "TdmConCacServer") return TipoDe<dms::TdmConCacServer>();
    if (modulo == "TdmSMSServer") return TipoDe<dms::TdmSMSServer>();
    if (modulo == "TdmFaturamentoServer") return TipoDe<dms::TdmFaturamentoServer>();
    if (modulo == "TdmFaturamento2Server") return TipoDe<dms::TdmFaturamento2Server>(&dms::RetornadmFaturamento2Server);
    if (modulo == "TdmCadClienteServer") return TipoDe<dms::TdmCadClienteServer>();
    if (modulo == "TdmNotasEntradaServer") return TipoDe<dms::TdmNotasEntradaServer>();
    ADD_FAILURE() << "sem tipo: " << modulo;
    return {};
}

class FramesTest : public dms::testing::ModuleSuite {
protected:
    // Runs fn in the session's own context (between its requests).
    static void NaSessao(int id, const std::function<void()>& fn) {
        dms::transport::Session* s = dms::SessionById(id);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->TryRunExclusive(fn, 5s));
    }
    static TDSServerModule* Instancia(int id, const std::string& modulo) {
        dms::transport::Session* s = dms::SessionById(id);
        return s ? dynamic_cast<TDSServerModule*>(s->FindModule(modulo)) : nullptr;
    }
    static void EsperaFim(int id) {
        for (int i = 0; i < 200 && dms::SessionById(id); ++i) std::this_thread::sleep_for(25ms);
    }
};

TEST_F(FramesTest, EachModuleFollowsItsRowOfTheFrameTable) {
    for (const Linha& linha : Tabela()) {
        SCOPED_TRACE(linha.modulo);
        const Tipo tipo = TipoDoModulo(linha.modulo);
        auto c = Session();
        const int id = c->SessionId();
        c->Call("TdmGeralServer", "CriadmServer", {""});
        dms::TdmGeralServer* geralDaSessao = dms::ListaUnitDatasnap()->ListofdmGeralServer.Get(id);
        ASSERT_NE(geralDaSessao, nullptr);

        // Created on the first call; CriadmServer answers nothing.
        EXPECT_EQ(c->Call(linha.modulo, "CriadmServer").result, Json(nullptr));
        TDSServerModule* m = Instancia(id, linha.modulo);
        ASSERT_NE(m, nullptr);

        const dms::ModuleDescription& d = m->Description();
        EXPECT_EQ(d.moduleClass, linha.modulo);
        EXPECT_EQ(d.serverClass, linha.componente);
        EXPECT_EQ(d.registeredUnder, linha.registro);
        EXPECT_EQ(d.statementStore, linha.store);
        EXPECT_EQ(d.beforeOpen, linha.antesDeAbrir);
        EXPECT_EQ(d.branch, linha.filial);
        EXPECT_EQ(d.adaptsAtBinding, linha.adaptaNaLigacao);
        EXPECT_EQ(d.onDestroy, linha.aoDestruir);
        EXPECT_TRUE(m->Aplicacao != nullptr);

        // What the creation took and what CriadmServer recorded.
        EXPECT_EQ(m->dmGeralServer, linha.tomaServicosGerais ? geralDaSessao : nullptr);
        EXPECT_EQ(m->dmFuncoesGeraisServer, nullptr);
        EXPECT_EQ(m->dmConexaoServer, nullptr);
        EXPECT_EQ(m->iPvIDSessao, linha.criadmRegistraSessao ? id : 0);

        // The business object, made and bound to the session's connection.
        if (linha.objeto == Objeto::CRM) {
            auto* cac = dynamic_cast<dms::TdmCACServer*>(m);
            ASSERT_NE(cac, nullptr);
            ASSERT_NE(cac->ddmCRMBDBPL, nullptr);
            EXPECT_TRUE(cac->ddmCRMBDBPL->Inicializado());
            EXPECT_EQ(&cac->CRMBD(), cac->ddmCRMBDBPL.get());
            EXPECT_FALSE(cac->inicializouVeskLeadsVW);
        } else if (linha.objeto == Objeto::Faturamento) {
            auto* fat = dynamic_cast<dms::TdmFaturamentoServer*>(m);
            ASSERT_NE(fat, nullptr);
            ASSERT_NE(fat->ddmFaturamentoBDBPL, nullptr);
            EXPECT_TRUE(fat->ddmFaturamentoBDBPL->Inicializado());
            EXPECT_EQ(&fat->FaturamentoBD(), fat->ddmFaturamentoBDBPL.get());
        }

        // Registration: the accessor answers the session's first instance; a
        // second instance in the same session is not registered.
        EXPECT_EQ(tipo.registrado(id), !linha.registro.empty());
        EXPECT_EQ(static_cast<bool>(tipo.acessor), !linha.registro.empty());
        NaSessao(id, [&] {
            if (tipo.acessor) {
                EXPECT_EQ(tipo.acessor(), m);
            }
            auto segundo = tipo.fabrica();
            ASSERT_NE(segundo, nullptr);
            if (tipo.acessor) {
                EXPECT_EQ(tipo.acessor(), m);
            }
            segundo.reset();
            if (tipo.acessor) {
                EXPECT_EQ(tipo.acessor(), m);
            }
        });
        EXPECT_EQ(tipo.registrado(id), !linha.registro.empty());
        if (tipo.acessor) {
            EXPECT_EQ(tipo.acessor(), nullptr);  // no session on this thread
        }

        // FechaSds of a name that is not one of the module's datasets fails.
        EXPECT_THROW(c->Call(linha.modulo, "FechaSds", {"sdsNaoExiste"}), ServerError);
        // The module is still there and serves the next call.
        EXPECT_EQ(c->Call(linha.modulo, "CriadmServer").result, Json(nullptr));
        EXPECT_EQ(Instancia(id, linha.modulo), m);

        // The end of the session releases the module and its registration.
        c->Disconnect();
        EsperaFim(id);
        EXPECT_EQ(dms::SessionById(id), nullptr);
        EXPECT_FALSE(tipo.registrado(id));
    }
}

TEST_F(FramesTest, EachSessionHasItsOwnRegisteredModules) {
    auto a = Session({{"TdmCACServer"}, {"TdmFaturamento2Server"}});
    auto b = Session({{"TdmCACServer"}, {"TdmFaturamento2Server"}});
    auto* registro = dms::ListaUnitDatasnap();
    auto* cacA = registro->ListofdmCACServer.Get(a->SessionId());
    auto* cacB = registro->ListofdmCACServer.Get(b->SessionId());
    ASSERT_NE(cacA, nullptr);
    ASSERT_NE(cacB, nullptr);
    EXPECT_NE(cacA, cacB);
    EXPECT_NE(cacA->ddmCRMBDBPL.get(), cacB->ddmCRMBDBPL.get());
    auto* fatA = registro->ListofdmFaturamento2Server.Get(a->SessionId());
    ASSERT_NE(fatA, nullptr);
    NaSessao(a->SessionId(), [&] {
        EXPECT_EQ(dms::RetornadmCACServer(), cacA);
        EXPECT_EQ(dms::RetornadmFaturamento2Server(), fatA);
    });
    NaSessao(b->SessionId(), [&] { EXPECT_EQ(dms::RetornadmCACServer(), cacB); });
    const int idA = a->SessionId();
    a->Disconnect();
    EsperaFim(idA);
    EXPECT_FALSE(registro->ListofdmCACServer.Contains(idA));
    EXPECT_FALSE(registro->ListofdmFaturamento2Server.Contains(idA));
    EXPECT_EQ(registro->ListofdmCACServer.Get(b->SessionId()), cacB);
}

// A session that uses the CRM or billing module before opening its database
// connection: CriadmServer still answers without an error, and the first
// operation that needs the business object reports why it could not be made.
TEST_F(FramesTest, AFailedBusinessObjectIsReportedWithItsReasonWhenNeeded) {
    auto c = Client::Connect(dms::testing::LoginOptions(Home(), Server().Port(), 60s));
    const int id = c->SessionId();
    EXPECT_EQ(c->Call("TdmCACServer", "CriadmServer").result, Json(nullptr));
    EXPECT_EQ(c->Call("TdmFaturamentoServer", "CriadmServer").result, Json(nullptr));
    auto* cac = dynamic_cast<dms::TdmCACServer*>(Instancia(id, "TdmCACServer"));
    auto* fat = dynamic_cast<dms::TdmFaturamentoServer*>(Instancia(id, "TdmFaturamentoServer"));
    ASSERT_NE(cac, nullptr);
    ASSERT_NE(fat, nullptr);
    EXPECT_EQ(cac->ddmCRMBDBPL, nullptr);
    EXPECT_EQ(fat->ddmFaturamentoBDBPL, nullptr);
    try {
        cac->CRMBD();
        ADD_FAILURE() << "sem erro";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "O objeto do CRM (TddmCRMBD) não pôde ser criado: Conexão com o banco de dados não informada.");
    }
    try {
        fat->FaturamentoBD();
        ADD_FAILURE() << "sem erro";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "O objeto de faturamento (TddmFaturamentoBD) não pôde ser criado: Conexão com o banco de dados "
                  "não informada.");
    }

    // Once the connection is open, CriadmServer makes the object.
    ASSERT_EQ(c->Call("TdmConexaoServer", "ConectaBanco", {true, "", "", "", ""}).result, true);
    c->Call("TdmCACServer", "CriadmServer");
    c->Call("TdmFaturamentoServer", "CriadmServer");
    ASSERT_NE(cac->ddmCRMBDBPL, nullptr);
    EXPECT_TRUE(cac->CRMBD().Inicializado());
    EXPECT_TRUE(cac->sPvErroCriacaoCRMBD.empty());
    ASSERT_NE(fat->ddmFaturamentoBDBPL, nullptr);
    EXPECT_TRUE(fat->FaturamentoBD().Inicializado());
    c->Disconnect();
    EsperaFim(id);
}

// An operation that needs the object before CriadmServer ran says so.
TEST_F(FramesTest, ABusinessObjectNeededBeforeCriadmServerIsAClearError) {
    auto c = Session();
    const int id = c->SessionId();
    // The first call creates the modules without running CriadmServer.
    c->Call("TdmCACServer", "SetaConexao", Json::array({nullptr}));
    c->Call("TdmFaturamentoServer", "SetaConexao", Json::array({nullptr}));
    auto* cac = dynamic_cast<dms::TdmCACServer*>(Instancia(id, "TdmCACServer"));
    auto* fat = dynamic_cast<dms::TdmFaturamentoServer*>(Instancia(id, "TdmFaturamentoServer"));
    ASSERT_NE(cac, nullptr);
    ASSERT_NE(fat, nullptr);
    EXPECT_EQ(cac->iPvIDSessao, 0);
    try {
        cac->CRMBD();
        ADD_FAILURE() << "sem erro";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "O objeto do CRM (TddmCRMBD) não foi criado: execute CriadmServer nesta sessão.");
    }
    EXPECT_THROW(fat->FaturamentoBD(), std::runtime_error);
    c->Disconnect();
    EsperaFim(id);
}

}  // namespace
