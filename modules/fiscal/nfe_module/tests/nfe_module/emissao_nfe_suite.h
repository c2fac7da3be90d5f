// The suite of the NF-e emission: sessions of branch 1 with the NF-e,
// general-services and general-functions modules, the branch's NF-e
// settings pointed at a fake tax authority, the demo invoices' NF-e XML
// generated afresh before each test, and the waits of the road scaled down
// through the test seam of the emission's waits.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "dms/client/client.h"
#include "dms/net/tls_options.h"
#include "dms/testing/autoridade_fiscal_falsa.h"
#include "dms/testing/esquema_xml.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/servidor_http_local.h"
#include "emissao_nfe.h"
#include "kdt/cipher.h"

namespace dms::testing {

inline constexpr const char* kNfeEmissao = "TdmNotaFiscalEletronicaServer";
inline constexpr const char* kFuncoesGerais = "TdmFuncoesGeraisServer";
inline constexpr const char* kApl = "TAplicacaoServer";

// The keys of demo invoices 490001 and 490002 (normal and contingency).
inline const std::string kChave1 = "35260611222333000181550010004900011030157735";
inline const std::string kChave1Dpec = "35260611222333000181550010004900014030157730";
inline const std::string kChave2 = "35260611222333000181550010004900021139456629";
inline const std::string kChave2Dpec = "35260611222333000181550010004900024139456623";

// "" when the processed document is valid and its NF-e's signature verifies.
inline std::string ErroNfeProc(const std::string& xml) {
    const std::string erro = ErroEsquema("procNFe_v4.00.xsd", xml);
    return erro.empty() ? VerificaAssinatura(xml, "infNFe") : erro;
}

// Whether a line of the history holds the text.
inline bool Contem(const std::vector<std::string>& linhas, const std::string& texto) {
    for (const auto& l : linhas)
        if (l.find(texto) != std::string::npos) return true;
    return false;
}

class EmissaoNfeSuite : public ModuleSuite {
public:
    static void SetUpTestSuite() {
        // The server runs in this process: its NF-e waits are scaled through
        // the test seam, so that a wait of 5 s lasts 5 ms. The server itself
        // has no setting for this.
        DefineEscalaEsperaNfeParaTestes(0.001);
        ModuleSuite::SetUpTestSuite();
        kdt::SetCipherKey(Home().secrets().cipherKey);
        net::SetDefaultCaFile(Certificados().ca);
    }
    static void TearDownTestSuite() {
        net::SetDefaultCaFile("");
        kdt::SetCipherKey("");
        ModuleSuite::TearDownTestSuite();
        DefineEscalaEsperaNfeParaTestes(1.0);
    }

protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        Prepara();
    }
    // A fresh authority, folder and session, and the demo invoices as generated.
    void Prepara() {
        autoridade = std::make_unique<AutoridadeFiscalFalsa>();
        pasta = std::filesystem::temp_directory_path() /
                ("dms-emissao-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(pasta);
        c = Sessao();
        Configura(*c, *autoridade, integracao.Porta(), pasta.string());
        Carrega(*c);
        Gera(*c, 490001, "P49");
    }
    void TearDown() override {
        c.reset();
        autoridade.reset();
        std::error_code erro;
        std::filesystem::remove_all(pasta, erro);
    }

    // The branch's NF-e settings pointed at the authority and the integration
    // service, and the demo invoices 490001 to 490003 as never sent.
    static void Configura(client::Client& s, const AutoridadeFiscalFalsa& autoridade, int portaIntegracao,
                          const std::string& pasta) {
        Executa(s, "update GER_NFE_WEBSERVICE set TIPO_SINCRONIA = '1', ATIVO = 'S', HOM_NFERECEPCAO = '" +
                       autoridade.Url("NFeAutorizacao4") + "', HOM_NFERETRECEPCAO = '" +
                       autoridade.Url("NFeRetAutorizacao4") + "', HOM_NFECANCELAMENTO = '" +
                       autoridade.Url("NFeRecepcaoEvento4") + "', HOM_NFECONSULTAPROTOCOLO = '" +
                       autoridade.Url("NFeConsultaProtocolo4") + "', HOM_NFESTATUSSERVICO = '" +
                       autoridade.Url("NFeStatusServico4") + "', HOM_NFEEVENTO = '" +
                       autoridade.Url("NFeRecepcaoEvento4") + "' where WS_UF in ('SP', 'AN')");
        Executa(s,
                "update GER_REVENDA set TIPO_UTILIZACAO_NFE = '1', NFE_AMBIENTE = 2, NFE_UF_NORMAL = 'SP', "
                "NFE_UF_CONTINGENCIA = 'AN', NFE_TIPO_CONTINGENCIA = 'S', USA_NFCE = 'N', SISTEMA_SAT = 0, "
                "ATIVA_DPEC_AUTOMATICO = 'N', ATIVO_DOME = 'N', FUSO_HORARIO = null, TEMPO_MAX_RETORNO_SEFAZ = 1, "
                "INTEGRACAO_MOVIDA = 'N', PATH_CERTIFICADO = '" +
                    Certificados().clientePfx + "', PASSWORD_CERTIFICADO = '" +
                    kdt::Cript(CertificadosTeste::SenhaCliente()) +
                    "', WS_INTEGRACAO_NFE = 'http://127.0.0.1:" + std::to_string(portaIntegracao) +
                    "/', PASTA_NFE_EMITIDA = '" + pasta + "' where EMPRESA = 1 and REVENDA = 1");
        Executa(
            s,
            "update FAT_MOVIMENTO_CAPA set NFE_SITUACAO = null, CSTAT = null, NFE_XMOTIVO = null, NFE_RECIBO_SEFAZ = "
            "null, NFE_PROTOCOLO_EMISSAO = null, NFE_COD_MUMERICO = null, NFE_LOTE_ENVIO = null, TIPO_PROCESSO_DOME "
            "= null, INTEGRACAO_LIVRO_FISCAL = null, INTEGRA_SPED_PIS_COFINS = null, NFE_PROTOCOLO_CANCEL = null, "
            "NFE_JUSTIFICA_CANCEL = null where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL between 490001 "
            "and 490003");
        Executa(s,
                "update FAT_MOVIMENTO_CAPA set CLIENTE = NUMERO_NOTA_FISCAL - 490001 + 4901, STATUS = 'F', "
                "DTA_CANCELAMENTO_NOTA = null where EMPRESA = 1 and REVENDA "
                "= 1 and NUMERO_NOTA_FISCAL between 490001 and 490003");
        Executa(
            s,
            "update FAT_MOVIMENTO_NFE set NFCE_DANFE = null, NFCE_URL_DANFE = null, NFCV_DANFE = null where EMPRESA "
            "= 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL between 490001 and 490003");
        Executa(s,
                "delete from FAT_MOVIMENTO_NFE_HISTORICO where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL "
                "between 490001 and 490003");
    }
    static void Executa(client::Client& s, const std::string& sql) { EXPECT_TRUE(RunDml(s, sql)) << sql; }
    // A session of company 1, branch 1 with the modules of the emission.
    static std::unique_ptr<client::Client> Sessao() {
        auto s = Session();
        IniciaSessao(*s);
        return s;
    }
    // The modules of the emission and the session values of company 1,
    // branch 1 on a session whose database connection is open.
    static void IniciaSessao(client::Client& s) {
        s.Call("TdmGeralServer", "CriadmServer", {""});
        s.Call(kFuncoesGerais, "CriadmServer", {""});
        s.Call(kNfeEmissao, "CriadmServer", nlohmann::json::array());
        s.Call(kApl, "SetEmpresa", {1});
        s.Call(kApl, "SetRevenda", {1});
        s.Call(kApl, "SetUsuario", {1});
        s.Call(kApl, "SetDataProcessamento", {"15/06/2026"});
        s.Call(kApl, "SetCNPJ", {"11222333000181"});
        s.Call(kNfeEmissao, "AtribuiConexao", {nullptr});
    }
    static void Carrega(client::Client& s) { s.Call(kFuncoesGerais, "CarregaParamNfeRevenda", {1, 1, "NFe"}); }
    // The NF-e XML of a demo invoice, generated for 15/06/2026 10:30.
    static void Gera(client::Client& s, int nota, const std::string& tipo) {
        const auto r = s.Call(kNfeEmissao, "GeraNFeletronica",
                              {1,     1,     0,     nota,  0,     tipo,  "1",   "S",   "P",   "",
                               "VW",  "A",   "",    "15/06/2026 10:30:00", 0, "",    "",    "P",   11,    false,
                               false, "",    "",    false, "",    "11222333000181", "Equipe Fiscal DMS",
                               "fiscal@dms.example", "1133334444"});
        ASSERT_EQ(r.result, true) << r.params.dump();
    }

    // EnviaNfe of a demo invoice; the call's result and var parameters.
    static client::CallResult Envia(client::Client& s, int nota, const std::string& situacaoEnvio,
                                    const std::string& status = "", const std::string& situacao = "",
                                    int requisicao = 77) {
        return s.Call(kNfeEmissao, "EnviaNfe",
                      {1, 1, requisicao, nota, "P49", "1", situacaoEnvio, status, "", situacao, "", "", "",
                       nlohmann::json{{"$callback", "cbPfMensagem"}}, 3, "", "", "", "", "", "", ""});
    }
    client::CallResult Envia(const std::string& situacaoEnvio, const std::string& status = "",
                             const std::string& situacao = "") {
        return Envia(*c, 490001, situacaoEnvio, status, situacao);
    }

    void Dml(const std::string& sql) { ASSERT_TRUE(RunDml(*c, sql)) << sql; }
    // A column of an invoice's header (h) or NF-e row (n), as text.
    std::string Coluna(const std::string& coluna, int nota = 490001) {
        const nlohmann::json v =
            SqlText(*c, "select " + coluna + " from FAT_MOVIMENTO_CAPA h join FAT_MOVIMENTO_NFE n on n.EMPRESA = "
                        "h.EMPRESA and n.REVENDA = h.REVENDA and n.NUMERO_NOTA_FISCAL = h.NUMERO_NOTA_FISCAL and "
                        "n.SERIE_NOTA_FISCAL = h.SERIE_NOTA_FISCAL and n.TIPO_TRANSACAO = h.TIPO_TRANSACAO and "
                        "n.CONTADOR = h.CONTADOR where h.EMPRESA = 1 and h.REVENDA = 1 and h.NUMERO_NOTA_FISCAL = " +
                            std::to_string(nota) + " and h.SERIE_NOTA_FISCAL = '1' and h.CONTADOR = 0");
        if (v.is_string()) return v.get<std::string>();
        return v.is_null() ? std::string() : v.dump();
    }
    // The history lines of an invoice, in order.
    std::vector<std::string> Historico(int nota = 490001) {
        std::vector<std::string> linhas;
        const int n = Numero(
            SqlText(*c, "select count(*) from FAT_MOVIMENTO_NFE_HISTORICO where NUMERO_NOTA_FISCAL = " +
                            std::to_string(nota)));
        for (int i = 1; i <= n; ++i) {
            const nlohmann::json v = SqlText(*c, "select OBSERVACAO from FAT_MOVIMENTO_NFE_HISTORICO where "
                                                 "NUMERO_NOTA_FISCAL = " +
                                                     std::to_string(nota) + " and SEQUENCIA = " + std::to_string(i));
            linhas.push_back(v.is_string() ? v.get<std::string>() : std::string());
        }
        return linhas;
    }
    static int Numero(const nlohmann::json& v) {
        if (v.is_number()) return v.get<int>();
        if (!v.is_string()) return 0;
        const std::string texto = v.get<std::string>();
        return texto.empty() || texto.find_first_not_of("-0123456789") != std::string::npos ? 0 : std::stoi(texto);
    }
    // The roots of the documents the authority received, in order.
    std::vector<std::string> Pedidos() {
        std::vector<std::string> raizes;
        for (const auto& p : autoridade->Pedidos()) raizes.push_back(p.raiz);
        return raizes;
    }
    int Pedidos(const std::string& raiz) {
        int n = 0;
        for (const auto& p : autoridade->Pedidos()) n += p.raiz == raiz;
        return n;
    }

    std::unique_ptr<AutoridadeFiscalFalsa> autoridade;
    ServidorHttpLocal integracao;
    std::filesystem::path pasta;
    std::unique_ptr<client::Client> c;
};

}  // namespace dms::testing
