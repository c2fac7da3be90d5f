// The suite of the NF-e methods: a session of the demo company with the
// general-functions module, the session's parameters read back over the wire
// and the branch's NF-e rows set per test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/net/tls_options.h"
#include "dms/testing/esquema_xml.h"
#include "dms/testing/module_suite.h"
#include "kdt/cipher.h"

namespace dms::testing {

inline constexpr const char* kFG = "TdmFuncoesGeraisServer";
inline constexpr const char* kAplicacao = "TAplicacaoServer";

// The demo branches' homologation addresses of São Paulo and of the virtual
// contingency service.
inline const std::string kHomSP = "https://homologacao.nfe.fazenda.sp.gov.br/ws/";
inline const std::string kProSP = "https://nfe.fazenda.sp.gov.br/ws/";
inline const std::string kHomSVC = "https://hom.svc.fazenda.gov.br/";

class NfeSuite : public ModuleSuite {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite();
        kdt::SetCipherKey(Home().secrets().cipherKey);
        net::SetDefaultCaFile(Certificados().ca);
    }
    static void TearDownTestSuite() {
        net::SetDefaultCaFile("");
        kdt::SetCipherKey("");
        ModuleSuite::TearDownTestSuite();
    }

protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        c = Sessao(1);
        RestauraDemo();
    }
    void TearDown() override { c.reset(); }

    // A session of company 1 and the branch given.
    static std::unique_ptr<client::Client> Sessao(int revenda) {
        auto s = Session({{"TdmGeralServer", nlohmann::json::array({""})}, {kFG, nlohmann::json::array({""})}});
        s->Call(kAplicacao, "SetEmpresa", {1});
        s->Call(kAplicacao, "SetRevenda", {revenda});
        s->Call(kAplicacao, "SetUsuario", {1});
        s->Call(kAplicacao, "SetDataProcessamento", {"15/06/2026"});
        s->Call(kAplicacao, "SetCNPJ", {revenda == 1 ? "11222333000181" : "11222333000262"});
        return s;
    }

    void Dml(const std::string& sql) { ASSERT_TRUE(RunDml(*c, sql)) << sql; }

    // The demo NF-e settings of both branches and of the company.
    void RestauraDemo() {
        Dml("update GER_EMPRESA set TIPOINT_NFE = 'N' where EMPRESA = 1");
        Dml("update GER_REVENDA set TIPO_UTILIZACAO_NFE = '1', NFE_AMBIENTE = 2, NFE_UF_NORMAL = 'SP', "
            "NFE_UF_CONTINGENCIA = 'AN', NFE_TIPO_CONTINGENCIA = 'S', NFE_TIPO_SVC = 'SVC-AN', USA_NFCE = 'N', "
            "SISTEMA_SAT = 0, NFCE_ENDERECO = null, PASTA_NFE_EMITIDA = null, DOWNLOAD_DOC_CNPJ_REVENDA = 'N' "
            "where EMPRESA = 1");
    }

    // A session parameter through its published getter.
    nlohmann::json Parametro(const std::string& nome) { return Parametro(*c, nome); }
    static nlohmann::json Parametro(client::Client& s, const std::string& nome) {
        return s.Call(kAplicacao, "Get" + nome).result;
    }
    void Carrega(int revenda, const std::string& tipoNota) {
        c->Call(kFG, "CarregaParamNfeRevenda", {1, revenda, tipoNota});
    }

    std::unique_ptr<client::Client> c;
};

}  // namespace dms::testing
