// The general-services module of each session: numbering, database time,
// stock movement, messages, users and permissions, the working-day calendar
// and the other services every business module calls.
//
// Each family of its server methods lives in its own source file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace rzpecas01 {
class TddmPecasBD;
}

namespace dms {

namespace db {
class Connection;
}

class TdmEscPecasServer;

class TdmGeralServer : public ServerModuleOf<TdmGeralServer> {
public:
    TdmGeralServer();
    ~TdmGeralServer() override;

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // --- frame ---------------------------------------------------------------
    // Initialises the general library for the session and creates the
    // parts-library object; answers the library's acceptance and its version.
    bool CriadmServer(std::string& pVersaoDll);
    // Nothing: the libraries are finalised when the module is destroyed.
    void FinalizaGeral01();
    // True detaches the key-flag handler of sdsMenu, False attaches it again.
    void SetsdsMenuAfterOpen(bool pbNulo);
    // Whether Campo is an item of the comma-separated list (items may be in
    // apostrophes; blanks after the commas are optional).
    bool EncontrouCampo(const std::string& lista, const std::string& Campo);

    // Public state and its accessors.
    bool GetAtendeLigacao();
    void SetAtendeLigacao(bool Value);
    int GetDDDLigacaoTelefonica();
    void SetDDDLigacaoTelefonica(int Value);
    int GetNroLigacaoTelefonica();
    void SetNroLigacaoTelefonica(int Value);
    void SetaLigacaoTelefonica(int pDDD, int pNumero);
    bool GetbPbFormularioEhNFe();
    void SetbPbFormularioEhNFe(bool Value);
    std::string GetsPbSerieNFe();
    void SetsPbSerieNFe(const std::string& Value);
    std::string GetsPbSerieNFeContingencia();
    void SetsPbSerieNFeContingencia(const std::string& Value);
    std::string GetsPbDepartamentoPromocao();
    void SetsPbDepartamentoPromocao(const std::string& Value);

    bool AtendeLigacao = false;
    int DDDLigacaoTelefonica = 0;
    int NroLigacaoTelefonica = 0;
    bool bPbFormularioEhNFe = false;
    std::string sPbSerieNFe;
    std::string sPbSerieNFeContingencia;
    std::string sPbDepartamentoPromocao;

    std::unique_ptr<rzpecas01::TddmPecasBD> ddmPecasBDBPL;
    TdmEscPecasServer* dmEscPecasServer = nullptr;

    int iPvUsuarioFuncao = -1;  // user whose function list was last loaded
    int Nro_Campanha = 0;       // campaign context
    std::string Tipo_Campanha;
    int EmpresaA = -1;  // last loyalty-cost parameter load
    int RevendaA = -1;
    std::vector<std::string> sPvPromocoes;  // promotion cache
    int iPvEmpresaPromocaoAnt = -1;
    int iPvRevendaPromocaoAnt = -1;
    double tLcDataPromocaoAnt = 0;
    std::string sPvDepartamentoPromocaoAnt;

private:
    void OnBound() override;
    // The session id the libraries are called with.
    int SessaoBiblioteca() const { return iPvIDSessao != 0 ? iPvIDSessao : iPvSessaoModulo; }
    int iPvSessaoModulo = 0;  // the session that created the module
    std::function<void(db::SQLDataSet&)> sdsMenuAfterOpen;

public:
    // --- numbering, database time, stock movement ----------------------------
    // The next number of a table's field, drawn by the general library
    // outside the caller's transaction.
    int BuscaProximoNumero(int PEmpresa, int PRevenda, const std::string& PTabela, const std::string& PCampo,
                           transport::Callback* cbPfMensagem, int PIncremento);
    // The same inside the transaction open on the session connection (the
    // connection argument is accepted and not used).
    int BuscaProximoNumeroTran(db::Connection* PConexao, int PEmpresa, int PRevenda, const std::string& PTabela,
                               const std::string& PCampo, int PIncremento);
    // Today's date in the database ("dd/mm/yyyy").
    std::string DataBD();
    // The date and time from the general library ("dd/mm/yyyy hh:nn:ss", the
    // time left out at midnight).
    std::string DataHoraBD(bool DataBanco, bool FusoHorario);
    // A stock movement through the parts-library object (the connection
    // argument is accepted and not used).
    double MovimentaItem(db::Connection* PConexao, int PEmpresa, int PRevenda, int Codigo_Interno,
                         const std::string& PCampo, const std::string& Opcao, double Quantidade, bool UsaTransacao);
    // The item's period-closing posting; on False the message is kept by the
    // session's connection module.
    bool LancaEncerramentoItem(int PEmpresa, int PRevenda, int Codigo_Interno, const std::string& pDataInicialMovimento,
                               bool pEncerramento);

private:
    // Wire forms of the two methods with a connection argument.
    int BuscaProximoNumeroTranRemoto(const Componente& PConexao, int PEmpresa, int PRevenda, const std::string& PTabela,
                                     const std::string& PCampo, int PIncremento);
    double MovimentaItemRemoto(const Componente& PConexao, int PEmpresa, int PRevenda, int Codigo_Interno,
                               const std::string& PCampo, const std::string& Opcao, double Quantidade,
                               bool UsaTransacao);
    // The parts-library object bound to the session (raises without one).
    rzpecas01::TddmPecasBD& PecasBD();

public:
    // --- messages and client polling -----------------------------------------
    // Whether the client must open the messages, approvals or requests
    // window, for the session's user (pUsuario is not used).
    void IntervaloMsgTimer(int pUsuario, bool& pAbreMensagem, bool& pAbreAutoriza, bool& pAbreSolicita);
    // Stores an unread internal message through the general library.
    void GravaMensagem(int UsuarioOrigem, int UsuarioDestino, const std::string& Assunto, const std::string& Mensagem);
    // Sends a structured error report to the client's callback.
    void MensagemErro(const std::string& PForm, const std::string& PMens, const std::string& PSQL,
                      const std::string& PEmesage, int PUsuario, int PEmpresa, int PRevenda,
                      const std::string& PDataHora, transport::Callback* cbPfMensagem);
    // --- users, permissions and approvals --------------------------------------

    // The rights answers are for the user the call names, password checked or not.
    // Distinct MENU, EMPRESA, REVENDA of the user's menu rows.
    transport::Packet PermissaoMenuA(int pUsuario);
    // Whether the user holds the function (user 0: every function).
    bool PermissaoFuncao(int PUsuario, int PFuncao);
    // Reloads the function cache for the user; its USUARIO, FUNCAO rows.
    transport::Packet PermissaoFuncaoA(int PUsuario);
    // PermissaoFuncao answered from the cache (reloaded for another user).
    bool PermissaoFuncaoServer(int PUsuario, int PFuncao);
    // Whether the password is the user's (letter case ignored). The session
    // remembers that it verified the user; nothing else changes.
    bool ValidaSenhaUsuario(int PUsuario, const std::string& PSenha);
    bool ValidaFuncao(int iPfEmpresa, int iPfRevenda, int iPfUsuario, int iPfFuncao);
    bool PermiteAlterarPorTipoDocumento(const std::string& sPfTipoDocumento, const std::string& sPfPagarReceber,
                                        bool bPfBotaoHabilitado, bool bPfManutencaoTitulo, bool bPfManutencaoOutra,
                                        int iPfUsuario, bool& bPfExistemFuncoesComplementares, std::string& sPfMsge);
    // 0 none, 1 pending, 2 refused or cancelled, 3 granted.
    int BuscaSituacaoAprovacao(int Empresa, int Revenda, int Contato, int Funcao, int& Aprovacao, int Condicao,
                               double Valor_aprovacao);
    int BuscaVendedorPorUsuario(int Empresa, int Revenda, int Usuario, int& Departamento);
    int BuscaUsuarioPorVendedor(int Empresa, int Revenda, int Vendedor);
    int BuscaGerenteUsuario(int PUsuario);
    void AtualizaVarLogin(int pUsuario, int pEmpresa, int pRevenda, const std::string& pIP, std::string& pRamalUsuario,
                          std::string& pModalidade, std::string& pTipoMarca, int& pVendedorUsuario,
                          int& pDepartamentoUsuario, int& pMecanicoUsuario);

private:
    // The function cache of PermissaoFuncaoServer: the functions of the user
    // it was loaded for (the frame's iPvUsuarioFuncao, -1 while not loaded).
    std::vector<int> cdsPermissaoFuncaoCache_;
    bool cdsPermissaoFuncaoAberto_ = false;
    bool TemFuncao(int usuario, int funcao);
    int ContaFuncoes(int usuario, int de, int ate);

public:
    // --- working-day calendar -------------------------------------------------

    // Working days of the month, the session's branch.
    double DiasUteisA(int Mes, int Ano, transport::Callback* cbPfMensagem);
    // The same for a given company and branch.
    double DiasUteisEmpRev(int Empresa, int Revenda, int Mes, int Ano, transport::Callback* cbPfMensagem);
    // Working days from one moment to another; a month of the range without
    // calendar rows raises the missing-calendar error.
    double DiasUteisB(const std::string& pDataIni, const std::string& pDataFim);
    // The day value of one date (0 when it has no row).
    double DiasUteisC(const std::string& DataRef);
    // Non-working minutes between two moments.
    int NroFeriados(const std::string& DataIni, const std::string& DataFim);
    // The base date plus NroDias, moved past holidays ("dd/mm/yyyy").
    std::string CalculaDataValidade(int Empresa, int Revenda, int NroDias, const std::string& DataBase);
    // The workshop agenda dates of the session.
    void AtualizaParametros(int& pClienteOSGarantiaFabrica, int& iDiasLembrar, int& iDiasPreAgendado,
                            int& iDiasToleranciaPre, int& iDiasToleranciaLem, bool& pBuscarDados,
                            std::string& pDataLembrar, std::string& pDataPreAgendado, std::string& pDataToleranciaPre,
                            std::string& pDataToleranciaLem, transport::Callback* cbPfMensagem);

private:
    double ValorMeioTurno(int empresa, int revenda);
    double DiasUteisMes(int empresa, int revenda, int mes, int ano, const std::string& empRev,
                        transport::Callback* cbPfMensagem);


public:
    // --- tax rules -------------------------------------------------------------
    // An item of the invoice being apportioned by RateioPisCofinsST (the
    // module's cdsItens): its key, PIS/COFINS bases and the four substitution
    // values the apportionment sets; the caller applies them.
    struct ItemRateioST {
        int ordem = 0;
        double basePis = 0;
        double baseCofins = 0;
        double valTotalNotaItem = 0;
        double valBasePisST = 0;
        double valPisSubTributaria = 0;
        double valBaseCofinsST = 0;
        double valCofinsSubstTributaria = 0;
    };
    std::vector<ItemRateioST> cdsItens;
    // The apportionment itself over the items given.
    static void RateiaPisCofinsST(std::vector<ItemRateioST>& itens, double PTotalMercadoria, double PBasePisST,
                                  double PValorPisST, double PBaseCofinsST, double PValorCofinsST);

    double CalculaDiferICMSReduzido(double PValorItem, double PAliqICMSInterItem, double PAliqICMSDiferRev,
                                    double PVlrFSEE, double PValICMSRetido, const std::string& PDiferMGSP);
    void RateioPisCofinsST(double PNumeroNF, const std::string& PSerieNF, const std::string& PTipoTransacaoNF,
                           int PContadorNF, double PTotalMercadoria, double PBasePisST, double PValorPisST,
                           double PBaseCofinsST, double PValorCofinsST);
    std::string RetornaAliqICMSEstadual(const std::string& PUF, int POrigem);
    void RetornaPctPisPctCofins(int Empresa, int Revenda, const std::string& UF, const std::string& TipoTransacao,
                                int Cliente, int Tributacao, const std::string& TipoItem,
                                const std::string& UFForaMunicipio, const std::string& NCM, double& PctPISRefNCM,
                                double& PctCOFINSRefNCM, double& PBasePISNCM, double& PBaseCOFINSNCM);
    std::string RetornaCodigoCST(int PEmpresa, int PCodTributacao);
    std::string RetornaSubstituicao(int PEmpresa, int PCodTributacao);
    double CalculaICMSFSEE(const std::string& PArredonda, const std::string& PBCReduz, double PValor,
                           double PAliq_ICMS, int PCodtributacao, double& PValIsento, double& PValOutros,
                           double& PValBase, double& PICMS_Reduzido, bool& PSubstituicao);
    bool ItemTributaIPI(int PEmpresa, int CodigoInterno);
    double BuscaAliquotaICMS(int PCfop, int pEmpresa, int pRevenda);
    double BuscaAliquotaFCPSTARecolher(int pEmpresa, int pRevenda, int PCFOP, const std::string& PUFFornecedor);
    bool ExisteIndicadorPresenca(int PEmpresa, int PRevenda, int PContato);
    void RetornaIndPresEConsFinal(int PEmpresa, int PRevenda, int PContato, int& PIndPres, std::string& PConsFinal,
                                  const std::string& PUFRevenda, bool& PEhZonaFrancaManaus);
    std::string RetornaCodBenefFiscalRBC(int pEmpresa, int pRevenda, int pCliente, int PCodTributacao,
                                         const std::string& pTipoTransacao, const std::string& pUF,
                                         const std::string& PNCM, int PIndicadorPresenca);
    std::string RetornaCodBenefCredPresumido(int pEmpresa, int pRevenda, int pCliente, int PCodTributacao,
                                             const std::string& pTipoTransacao, const std::string& pUF,
                                             const std::string& PNCM, int PIndicadorPresenca);
    void CalculaValorCredPresumido(double pBaseICMS, double pAliqICMS, double pValICMS, int PCodFiscal,
                                   double& pAliqICMSEFetiva, double& pValCredPresumido);
    double ArredondamentoISSQN(const std::string& PArredondaISSQN, double PBaseISSQN, double PAliquotaISSQN);
    bool AchouSchemaNfe();
    bool UtilizaNovaRefCTCFOP();
    int RetornaCFO(int Empresa, int Revenda, const std::string& UF, const std::string& TipoTransacao, int Cliente,
                   int Tributacao, const std::string& TipoItem, const std::string& UFForaMunicipio,
                   const std::string& NCM, int PIndicadorPresenca, double EndClienteEmissaoNF);
    int RetornaCodTributacao(int Empresa, int Revenda, const std::string& TipoTransacao, int CodTributacao,
                             int pCodCliente, const std::string& NCM, int PIndicadorPresenca);
    int RetornaCodTributacaoBenef(int Empresa, int Revenda, const std::string& TipoTransacao, int CodTributacao,
                                  std::string& vCodigoBeneficioFiscal, int pCodCliente, const std::string& NCM,
                                  int PIndicadorPresenca);
    int PegaCodTributacaoPeca(const std::string& ItemEstoque, const std::string& EntradaSaida, double& PBasePis,
                              double& PBaseCofins);
    void CalculaImpostoNFAjuste(int PCodTributacao, int PCodFiscalOperacao, double PMargemLucro, double PValor_Item,
                                bool PEstPecas_St, const std::string& PEntradaSaida,
                                const std::string& PCalculaPisCofins, double PPctPis, double PPctCofins,
                                double PPercentPis, double PPercentCofins, double& PBaseICMS, double& PAliqICMS,
                                double& PValorICMS, double& PIsento, double& POutros, double& PBaseICMSRet,
                                double& PValorICMSRet, double& PBaseICMS_Outros, double& PAliqICMS_Outros,
                                double& PValorICMS_Outros, double& PBasePis, double& PValorPis, double& PBaseCofins,
                                double& PValorCofins);
    // The part's replacement cost in the branch (the general library's rule).
    double CalculaCustoReposicao(int PEmpresa, int PRevenda, int Codigo_Interno);

    // --- customer credit (begin) ---------------------------------------------
    // --- customer credit (end) -----------------------------------------------

    // --- parts costs, prices and discounts (begin) ---------------------------
    // --- parts costs, prices and discounts (end) -----------------------------

    // --- two-taxation stock, invoice forms and last purchase (begin) ---------
    // --- two-taxation stock, invoice forms and last purchase (end) -----------

private:
    // --- customer credit, private (begin) ------------------------------------
    // --- customer credit, private (end) --------------------------------------

    // --- parts costs, prices and discounts, private (begin) ------------------
    // --- parts costs, prices and discounts, private (end) --------------------

    // --- two-taxation stock, invoice forms and last purchase, private (begin)
    // --- two-taxation stock, invoice forms and last purchase, private (end) --

    bool bPvUsarPctAcrescPartilha = false;
    // The benefit code of a column, steps shared by both benefit-code rules.
    std::string BeneficioPorReferencia(const char* coluna, int pEmpresa, int pRevenda, int pCliente,
                                       int PCodTributacao, const std::string& pTipoTransacao, const std::string& pUF,
                                       const std::string& PNCM, int PIndicadorPresenca);

private:
    // The method tables of the families, joined by OwnMethods().
    static const transport::MethodTable& MetodosFrame();
    static const transport::MethodTable& MetodosNumeracao();
    static const transport::MethodTable& MetodosMensagens();
    static const transport::MethodTable& MetodosUsuarios();
    static const transport::MethodTable& MetodosCalendario();
    static const transport::MethodTable& MetodosTributacao();
    static const transport::MethodTable& MetodosCredito();
    static const transport::MethodTable& MetodosPrecos();
    static const transport::MethodTable& MetodosNotas();
};

// The calling session's general-services module, or nullptr.
TdmGeralServer* RetornadmGeralServer();

}  // namespace dms
