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
struct Bytes;
}
struct EmissaoNfe;
struct ResultadoNfe;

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
    bool RetornaNomeEmailCliente(std::int64_t PCliente, std::string& PNomeCliente, std::string& PEmails,
                                 std::string& PPrimeiroEmail);
    bool RetornaXML(const std::string& pNomeArquivo, std::string& pArquivo);
    std::string AddSQL(const std::string& PCampo, const std::string& PTipo);

    // The emission of a stored invoice whose NF-e XML was generated: the
    // query by key, the service check, the road (normal, contingency or the
    // fiscal gateway), signing, sending, waiting and the stored outcome.
    // True for an authorisation. EnviaNfe hands the session's NF-e settings
    // to EnviaNfeServer.
    bool EnviaNfe(int PEmpresa, int PRevenda, int PRequisicao, int PNroNota, const std::string& PTipoTransacao,
                  const std::string& PSerie, const std::string& PSituacaoEnvio, std::string& PStatusNFE,
                  std::string& PDescrStatusNFE, std::string& PSituacaoNFE, std::string& vEmailCliente,
                  std::string& vChaveNFe, std::string& vXMLNFe, transport::Callback* cbPfMensagem, int pFuso,
                  const std::string& pPagamentosTef, const std::string& pPagamentosPOS,
                  const std::string& pPagamentosDigitado, const std::string& pCnpjDes, const std::string& pResDes,
                  const std::string& pEmailDes, const std::string& pTelDes);
    bool EnviaNfeServer(const std::string& PEmpRevReqNroNota, const std::string& PTipoTransacao,
                        const std::string& PSerie, const std::string& PSituacaoEnvio, const std::string& PCNPJ,
                        const std::string& PNfeTipoUtilizacao, const std::string& PWsIntegracaoNfe,
                        const std::string& PPathSchemaNfe, int PNfeAmbiente, int PNfeCodigoUf,
                        const std::string& PNfeCertificado, const std::string& PPathCertificado,
                        const std::string& PPasswordCertificado, const std::string& PWsRecepcaoDpec,
                        const std::string& PWsNferecepcao, const std::string& PWsNferetrecepcao,
                        const std::string& PWsNfecancelamento, const std::string& PWsNfeinutilizacao,
                        const std::string& PWsNfeconsultaprotocolo, const std::string& PWsNfestatusservico,
                        const std::string& PWsNfeevento, const std::string& PWsNfeCartaCorrecao,
                        const std::string& PPathNfeEmitida, std::string& PStatusNFE, std::string& PDescrStatusNFE,
                        std::string& PSituacaoNFE, std::string& vEmailCliente, std::string& vChaveNFe,
                        std::string& vXMLNFe, transport::Callback* cbPfMensagem, int pFuso,
                        const std::string& pPagamentosTef, const std::string& pPagamentosPOS,
                        const std::string& pPagamentosDigitado, const std::string& pCnpjDes,
                        const std::string& pResDes, const std::string& pEmailDes, const std::string& pTelDes);
    // The DANFE of an NF-e as a base64 PDF (not a server method).
    void GeraDanfeBase64(int PEmpresa, int PRevenda, const std::string& PXml, const std::string& PChave,
                         std::string& PPdf);
    void MontaServNfeOld(bool pbPvVerificaCriado, const std::string& psPbServidorNfe, std::string& psLcServidores);

    // NFS-e cancellation at the municipal service (cancela_nfse.cpp).
    bool CancelaNFSe(std::string& PDescrStatusNFE, std::string& PStatusNFE, const std::string& pSerieNF,
                     const std::string& pTipoTransacao, int pNumeroNF, int pContador);
    void CarregaUsuarioSenha(int PEmpresa, int PRevenda, int PUsuario, std::string& PUsuarioRevenda,
                             std::string& PSenhaRevenda);
    // The GM sale notice of a new vehicle's invoice (aviso_venda.cpp).
    void VerificaAvisoDeVenda(const std::string& PVeiculo, const std::string& PEmpresa, const std::string& PRevenda,
                              const std::string& PNroNota, const std::string& PContadorNota,
                              const std::string& PSerieNota, const std::string& PTipoTransacao,
                              const std::string& PContato, std::string& pNomeArqConn, transport::Bytes& pArqConn);
    std::string GravaAvisoDeVenda(const std::string& Data_Providencia, const std::string& PEmpresa,
                                  const std::string& PRevenda, const std::string& PVeiculo,
                                  const std::string& PNroNota, const std::string& PContadorNota,
                                  const std::string& PSerieNota, const std::string& PTipoTransacao,
                                  const std::string& PContato, std::string& pNomeArqConn,
                                  transport::Bytes& pArqConn);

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

    // The steps of one emission (EnviaNfeServer); each works on the call's
    // values in e.
    // The operation wrappers: fill an operation object from the call's
    // settings and current addresses, run it and copy its answer.
    bool ConsultaNfeChave(EmissaoNfe& e, const std::string& pChave);
    bool AssinaXmlNfe(EmissaoNfe& e, const std::string& pTipo, const std::string& pXml, std::string& pXmlAssinado);
    bool EnviaLoteNfe(EmissaoNfe& e, const std::string& pXml);
    bool ConsultaRecibo(EmissaoNfe& e, const std::string& pRecibo);
    // Up to 25 waits of 5 s, each followed by a query of the key, while the
    // batch is in process (104, 105); a failed query ends it. True when the
    // last query went through with an answer that settles what the
    // authority knows of the document (RespostaConclusiva).
    bool CicloEspera(EmissaoNfe& e);
    // Queries of the key until one goes through: at most 26, 5 s apart and
    // never longer than those waits; true when one went through.
    bool ConsultaAteResponder(EmissaoNfe& e);
    // Whether an answer that says authorised carries its protocol number,
    // asking the key once more when it does not.
    bool ProtocoloConfirmado(EmissaoNfe& e);
    // The normal road: check before sending, signing, sending and waiting.
    void EnvioNormal(EmissaoNfe& e);
    void AutorizadaEnvioNormal(EmissaoNfe& e);
    // The end of a sending whose document the authority holds already or
    // whose answer stayed unknown: what the query of the key says.
    void FimPelaConsulta(EmissaoNfe& e, bool consultou);
    // The contingency road and the fiscal gateway's road.
    void EmiteViaGateway(EmissaoNfe& e);
    bool ServicoSvcDisponivel(EmissaoNfe& e);
    void AtivaSvc(EmissaoNfe& e);
    void AtivaDpecAutomatico(EmissaoNfe& e, const std::string& pUF);
    void EmiteEmContingencia(EmissaoNfe& e);
    // The DPEC/EPEC registration of a contingency XML: its status, reason,
    // return, registration date-time and number; true when the authority
    // answered. An XML that is no NF-e ends the call with its error.
    bool EnviaDpec(EmissaoNfe& e, const std::string& pXml, std::string& pStatus, std::string& pMotivo,
                   std::string& pXmlRetorno, double& pDataHora, std::string& pNumero);
    // The outcome on the invoice with its history line.
    void AtualizaNotaNfe(EmissaoNfe& e, const ResultadoNfe& r);
    // Records, committed before a sending leaves, that the invoice is being
    // sent: situation "E" with the key, the batch number and the signed XML,
    // no status.
    void MarcaEnvioEmCurso(EmissaoNfe& e);
    std::string GeraXmlNfeProc(EmissaoNfe& e, const std::string& pXmlNfe, const std::string& pXmlRetorno);
    void GravaInutilizacao(EmissaoNfe& e, const std::string& pJustificativa, const std::string& pStatus,
                           const std::string& pMotivo, const std::string& pModelo, const std::string& pProtocolo);
    // The history line of the emission's invoice.
    void HistoricoEmissao(EmissaoNfe& e, const std::string& pTexto);
    // The cancellation of a denied NF-e with its stock, finance and
    // accounting reversed.
    void CancelaNfeEmitida(int pEmpresa, int pRevenda, int pNroNota, int pContato, int pFormulario,
                           const std::string& pSerie, const std::string& pTipoTransacao,
                           const std::string& pEntradaSaida, const std::string& pOrigem, std::string& pTexto,
                           transport::Callback* cbPfMensagem, int pFuso);
    std::string ConsultaSituacaoNfe(const std::string& pChave, int pRequisicao, transport::Callback* cbPfMensagem);
    void AlertaCancelamento(int pDestino, const std::string& pMensagem);

    // The last NF-e status a cancellation found.
    std::string sPvStatusNFe;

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
