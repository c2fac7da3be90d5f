// The NF-e server module: the providers over the NF-e settings tables and the
// open query channels, the session values the client sets and reads between
// calls, the NF-e XML of a stored invoice, the service and internet checks,
// the NF-e history and access logs of an invoice, and the customer's NF-e
// e-mail addresses and issued XML files. One instance per session; no other
// module looks it up.
#pragma once

#include <memory>
#include <string>

#include "dms/ds_server_module.h"

namespace dms {

namespace db {
class Connection;
}
namespace transport {
class Callback;
}

class TdmNotaFiscalEletronicaServer : public ServerModuleOf<TdmNotaFiscalEletronicaServer> {
public:
    TdmNotaFiscalEletronicaServer();
    ~TdmNotaFiscalEletronicaServer() override;

    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    // Binds the module to the session's connection; the argument is not used.
    void AtribuiConexao(const Componente& SQLConnection);
    // The invoice form of a branch for a kind of invoice, -1 when none.
    int BuscaFormularioNotas(int PEmpresa, int PRevenda, const std::string& PSaidaEntrada, const std::string& POrigem,
                             transport::Callback* cbPfMensagem);
    bool GeraNFeletronica(int PEmpresa, int PRevenda, int PRequisicao, int PNroNota, int PContato,
                          const std::string& PTipoTransacao, const std::string& PSerie, const std::string& PEntraSaida,
                          const std::string& POrigem, const std::string& PTipoEmissao, const std::string& PMarca,
                          const std::string& PTipoMarca, const std::string& PBancoDados, const std::string& PDataHora,
                          int PTempo_Espera_NFe, std::string& PStatusNFE, std::string& PDescrStatusNFE,
                          std::string& PSituacaoNFE, int PFormulario, bool PValorLiquido,
                          bool PImpTitulosVlrProporcional, const std::string& PTipoPeca, const std::string& PCodigoMD5,
                          bool PUsaVeskTef, const std::string& Pretransmissao,
                          const std::string& PCnpjEmpresaDesenvolvedora,
                          const std::string& PResponsavelEmpresaDesenvolvedora,
                          const std::string& PEmailEmpresaDesenvolvedora,
                          const std::string& PTelefoneEmpresaDesenvolvedora);
    void VerificaStatusServico(const std::string& PVersaoNfe, const std::string& PWsNfeStatusServico,
                               int PNfeAmbiente, int PNfeCodigoUf, const std::string& PWsIntegracaoNfe,
                               const std::string& PCNPJ, const std::string& PNfeCertificado,
                               const std::string& PPathCertificado, const std::string& PPasswordCertificado,
                               const std::string& PNfeTipoUtilizacao, std::string& vStatus, std::string& vMotivo);
    bool ConexaoInternet(const std::string& tipoComunicacao, const std::string& webNfeVesk, std::string& Erro);
    void GravaLogNfe(int pEmpresa, int pRevenda, int pNroNota, int pContador, int pUsuario,
                     const std::string& pTipoTransacao, const std::string& pSerie, const std::string& pChaveNfe,
                     const std::string& pObservacao);
    void GravaLogAcesso(int Empresa, int Revenda, double Requisicao, int Evento, const std::string& Tipo,
                        const std::string& ChaveAcesso, const std::string& Data, int Status, const std::string& Motivo);
    bool RetornaNomeEmailCliente(int PCliente, std::string& PNomeCliente, std::string& PEmails,
                                 std::string& PPrimeiroEmail);
    bool RetornaXML(const std::string& pNomeArquivo, std::string& pArquivo);
    std::string AddSQL(const std::string& PCampo, const std::string& PTipo);
    void MontaServNfeOld(bool pbPvVerificaCriado, const std::string& psPbServidorNfe, std::string& psLcServidores);

    // The session values, each with its published reader and writer.
#define DMS_NFE_PB(Tipo, Nome)                    \
    Tipo get##Nome() { return Nome; }             \
    void set##Nome(Tipo pValor) { Nome = pValor; }
    DMS_NFE_PB(bool, bPbFormularioEhNFe)
    DMS_NFE_PB(std::string, sPbSerieNFe)
    DMS_NFE_PB(std::string, sPbSerieNFeContingencia)
    DMS_NFE_PB(std::string, sPbFormaEmissao)
    DMS_NFE_PB(std::string, sPbSituacaoNFe)
    DMS_NFE_PB(bool, bPbTransmitidoSEFAZ)
    DMS_NFE_PB(bool, bPbNotaCupom)
    DMS_NFE_PB(std::string, sPbSerieNotaCupom)
    DMS_NFE_PB(int, iPbNumeroNotaCupom)
    DMS_NFE_PB(int, iPbCodCFONFCupom)
    DMS_NFE_PB(std::string, sPbOSSelecIVECO)
    DMS_NFE_PB(bool, bPbGeraNFSeAposCupom)
    DMS_NFE_PB(bool, bPbImprimeVlrLiquidoFCX)
#undef DMS_NFE_PB

    bool bPvValorLiquido = false;

private:
    void OnBound() override;

    // The session's connection once AtribuiConexao has run; nullptr before.
    db::Connection* FSQLConnection = nullptr;

    bool bPbFormularioEhNFe = false;
    std::string sPbSerieNFe;
    std::string sPbSerieNFeContingencia;
    std::string sPbFormaEmissao;
    std::string sPbSituacaoNFe;
    bool bPbTransmitidoSEFAZ = false;
    bool bPbNotaCupom = false;
    std::string sPbSerieNotaCupom;
    int iPbNumeroNotaCupom = 0;
    int iPbCodCFONFCupom = 0;
    std::string sPbOSSelecIVECO;
    bool bPbGeraNFSeAposCupom = false;
    bool bPbImprimeVlrLiquidoFCX = false;
};

// The DANFE of an NF-e as base64 PDF text (the branch's logo, two decimals,
// thousands separators), rendered in the folder of the environment variable
// TEMP, else the server's data folder, and the file removed. Raises when no
// PDF was written or the session has no general-functions module.
void GeraDanfeBase64(TdmNotaFiscalEletronicaServer& modulo, int pEmpresa, int pRevenda, const std::string& pXmlNfe,
                     const std::string& pChaveNfe, std::string& pPdf);

}  // namespace dms
