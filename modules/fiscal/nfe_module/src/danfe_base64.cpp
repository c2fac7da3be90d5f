// The DANFE of an NF-e as base64 PDF text, for the emission road's store.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/bibliotecas_danfe.h"
#include "dms/danfe.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "kdt/base64.h"

namespace dms {

// Has TDanfe write the PDF to a temporary file, reads it back and encodes it. The output is
// cleared at the start, so an exception on the way leaves it empty and not with an earlier PDF.
void GeraDanfeBase64(TdmNotaFiscalEletronicaServer& modulo, int pEmpresa, int pRevenda, const std::string& pXmlNfe,
                     const std::string& pChaveNfe, std::string& pPdf) {
    namespace fs = std::filesystem;
    auto danfe = std::make_unique<TDanfe>();
    pPdf.clear();

    const char* temp = std::getenv("TEMP");
    // A TEMP that is unset or empty falls back to the server's data folder.
    const std::string pasta = (temp && *temp) ? std::string(temp) : PastaDadosServidor();

    // The module's own object is preferred to the session's; with neither, the call throws before
    // any file is created.
    TdmFuncoesGeraisServer* funcoes =
        modulo.dmFuncoesGeraisServer ? modulo.dmFuncoesGeraisServer : RetornadmFuncoesGeraisServer();
    if (!funcoes)
        throw std::runtime_error(
            "O módulo de funções gerais (TdmFuncoesGeraisServer) não foi criado nesta sessão: o DANFE da NF-e " +
            pChaveNfe + " não pôde ser gerado.");
    int tipoIntegracao = 0;
    std::string logotipo, marcaDagua;
    funcoes->CriaImprimeDanfe(pEmpresa, pRevenda, pChaveNfe, tipoIntegracao, logotipo, marcaDagua, false);

    danfe->SetNFe(pXmlNfe);
    danfe->SetChaveNfe(pChaveNfe);
    danfe->SetPdfDanfe("");
    danfe->NomeModulo = modulo.Aplicacao ? modulo.Aplicacao->ModuloDanfe() : std::string();
    danfe->CasasDecimais = 2;
    danfe->ImprimeSeparadorMilhar = true;
    if (!logotipo.empty()) danfe->SetLogotipo(logotipo);

    std::string arquivo;
    danfe->SalvaPDF(pasta, arquivo);
    // The file is removed also when reading it fails.
    struct Remove {
        // A reference, so the name must be declared before the guard and outlive it. The stream is
        // declared after the guard and is therefore closed before the removal, which Windows needs
        // to delete the file.
        const std::string& nome;
        ~Remove() {
            // The error_code form does not throw on a failed removal; an exception leaving the
            // destructor would end the process.
            std::error_code erro;
            if (!nome.empty()) fs::remove(nome, erro);
        }
    } remove{arquivo};
    std::ifstream in(arquivo, std::ios::binary);
    // Covers both a save that gave no name and a file that cannot be opened.
    if (arquivo.empty() || !in)
        throw std::runtime_error("O PDF do DANFE da NF-e " + pChaveNfe + " não foi gerado.");
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    pPdf = kdt::Base64Encode(bytes);
}

// The emission road's store calls it as a member of the module.
void TdmNotaFiscalEletronicaServer::GeraDanfeBase64(int PEmpresa, int PRevenda, const std::string& PXml,
                                                    const std::string& PChave, std::string& PPdf) {
    dms::GeraDanfeBase64(*this, PEmpresa, PRevenda, PXml, PChave, PPdf);
}

}  // namespace dms
