// A branch certificate file (PKCS#12) that holds its chain: the emission over
// the wire signs with it, and every signed document carries the signer's
// certificate alone, so that enviNFe and the stored nfeProc stay valid.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/testing/esquema_xml.h"
#include "dms/testing/support.h"
#include "emissao_nfe_suite.h"

namespace {

using dms::testing::ErroEsquema;
using dms::testing::ErroNfeProc;
using dms::testing::kChave1;

// The text of every X509Certificate of a document, white space removed.
std::vector<std::string> CertificadosEscritos(const std::string& xml) {
    std::vector<std::string> certificados;
    const std::string abre = "<X509Certificate>", fecha = "</X509Certificate>";
    for (std::size_t de = xml.find(abre); de != std::string::npos; de = xml.find(abre, de)) {
        de += abre.size();
        const std::size_t ate = xml.find(fecha, de);
        if (ate == std::string::npos) break;
        std::string texto;
        for (char ch : xml.substr(de, ate - de))
            if (ch != '\n' && ch != '\r' && ch != ' ' && ch != '\t') texto += ch;
        certificados.push_back(texto);
    }
    return certificados;
}

// The base64 body of a PEM certificate file.
std::string CorpoPem(const std::string& arquivo) {
    std::string corpo;
    for (std::size_t de = 0; de < arquivo.size();) {
        std::size_t fim = arquivo.find('\n', de);
        if (fim == std::string::npos) fim = arquivo.size();
        const std::string linha = arquivo.substr(de, fim - de);
        if (linha.rfind("-----", 0) != 0)
            for (char ch : linha)
                if (ch != '\r') corpo += ch;
        de = fim + 1;
    }
    return corpo;
}

class CertificadoCadeiaTest : public dms::testing::EmissaoNfeSuite {};

TEST_F(CertificadoCadeiaTest, ACertificateFileWithItsChainSignsWithTheSignersCertificateAlone) {
    const auto& certificados = dms::testing::Certificados();
    const std::string cliente = CorpoPem(dms::testing::ReadFile(certificados.clientePem));
    const std::string ca = CorpoPem(dms::testing::ReadFile(certificados.ca));
    ASSERT_FALSE(cliente.empty());
    Dml("update GER_REVENDA set PATH_CERTIFICADO = '" + dms::testing::ClientePfxComCadeia() +
        "' where EMPRESA = 1 and REVENDA = 1");
    Carrega(*c);
    autoridade->Roteiro(kChave1, {"217", "100"});
    autoridade->Roteiro(dms::testing::kChave1Dpec, {"217"});

    const auto r = Envia("P");
    EXPECT_EQ(r.result, true) << r.params.dump();
    EXPECT_EQ(r.params[7], "100");
    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "A");

    // The document sent: valid, its signature verifies, one certificate, the
    // client's (the file lists the authority's too).
    ASSERT_EQ(Pedidos("enviNFe"), 1);
    for (const auto& p : autoridade->Pedidos()) {
        EXPECT_EQ(p.erro, "") << p.raiz;
        if (p.raiz != "enviNFe") continue;
        EXPECT_EQ(ErroEsquema("enviNFe_v4.00.xsd", p.documento), "");
        EXPECT_EQ(CertificadosEscritos(p.documento), std::vector<std::string>{cliente});
    }

    // The stored processed document: valid, verified, the same one certificate.
    const std::string xml = Coluna("n.XML_NFE");
    EXPECT_EQ(ErroNfeProc(xml), "");
    EXPECT_EQ(CertificadosEscritos(xml), std::vector<std::string>{cliente});
    EXPECT_EQ(xml.find(ca), std::string::npos);
}

}  // namespace
