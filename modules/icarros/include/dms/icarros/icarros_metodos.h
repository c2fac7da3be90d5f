// The server's client of the classified-ads and vehicle-financing web
// service: one object per module call, bound to the session's connection,
// company and branch; one public method per numbered service. A failing
// service raises std::runtime_error with "Erro ao processar serviço [" +
// caption + "]: " + the cause, which the calling module passes on to the
// client. The object takes no lock: several may be alive at once, each on
// its own connection's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dms/db/query.h"
#include "dms/icarros/mensagens.h"
#include "dms/icarros/mensagens_anuncios.h"
#include "dms/icarros/mensagens_financiamento.h"
#include "dms/icarros/mensagens_transacoes.h"

#include <nlohmann/json.hpp>

namespace dms::db {
class Connection;
}

namespace dms {

class TICarrosMetodosClass {
public:
    // With UtilizaiCarros the service library is initialised at once (and
    // finalised by the destructor); without it, only when a switch first
    // answers True.
    explicit TICarrosMetodosClass(bool UtilizaiCarros);
    virtual ~TICarrosMetodosClass();
    TICarrosMetodosClass(const TICarrosMetodosClass&) = delete;
    TICarrosMetodosClass& operator=(const TICarrosMetodosClass&) = delete;

    // Binds the object to a connection, company and branch; the held branch
    // data is kept (it depends on company and branch alone).
    void SetaConexao(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);

    // The branch has a dealer id at the site (GER_REVENDA.ID_NO_ICARROS).
    bool UsaICarros();
    // The branch uses the bank's financing integration.
    bool UsaItau();

    // One line of the table LOG: a counter of four digits, " - " and the text.
    void GravaLogInterno(const std::string& Conteudo);

    // The account services: the proxy address the site uses (service 0) and
    // the dealer's credentials (service 1, answering the reply's status
    // text; the credentials are passed on and not stored).
    void ICarrosServico0(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pNovoEndereco);
    std::string ICarrosServico1(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                const std::string& pPassword, const std::string& pUsername,
                                const std::string& pPasswordF, const std::string& pUsernameF);

    // The catalogue loads and reads (services 2 to 10).
    void ICarrosServico2(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);
    void ICarrosServico3(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pSegmento);
    void ICarrosServico4(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);
    void ICarrosServico5(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pSegmento);
    void ICarrosServico6(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pSegmento);
    void ICarrosServico7(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);
    void ICarrosServico8(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);
    void ICarrosServico9(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);
    void ICarrosServico10(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pAno, int pKm,
                          double pVersaoID, double& pPrecoFipe, double& pPrecoFipeBrasil, double& pPrecoMaximoBrasil,
                          double& pPrecoMinimoBrasil, double& pPrecoMedioBrasil, double& pPrecoFipeUF,
                          double& pPrecoMaximoUF, double& pPrecoMinimoUF, double& pPrecoMedioUF);

    // The dealer's publishing plans, its ads on the site and their pictures
    // (services 11 to 19). The ad services keep a local copy of each ad in
    // ICA_ANUNCIO and move the used counters of the plans in
    // ICA_PLANO_REVENDA; a negative answer of the site changes nothing.
    void ICarrosServico11(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);
    void ICarrosServico12(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);
    std::string ICarrosServico13(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                 const std::string& pVeiculo, int pCor, int pPorta, int pCombustivel, int pKm,
                                 int PAnoModelo, int pAnoProd, int pVersao, int pPlanID, int pPrioridade, double pPreco,
                                 double pPrecoRevenda, const std::string& pPlaca, const std::string& pTexto,
                                 const std::string& pOpcionais, bool pRecurso1);
    std::string ICarrosServico14(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pAnuncioID);
    void ICarrosServico15(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pAnuncioID);
    std::string ICarrosServico16(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                 const std::string& pVeiculo, int pCor, int pPorta, int pCombustivel, int pKm,
                                 int PAnoModelo, int pAnoProd, int pVersao, int pAnuncio, int pPlanID, int pPrioridade,
                                 double pPreco, double pPrecoRevenda, const std::string& pPlaca,
                                 const std::string& pTexto, const std::string& pOpcionais, bool pRecurso1);
    // The picture's id at the site; -1 when the branch does not use the site.
    int ICarrosServico17(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pAnuncioID,
                         const std::string& pFoto, const std::string& pTipoFoto);
    std::string ICarrosServico18(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pAnuncioID,
                                 int pImagemID);
    std::string ICarrosServico19(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pOrdem,
                                 int pAnuncioID);

    // The marketplace ads (services 70 to 74): text ids, stored with TIPO
    // "MPL"; each writes its request and reply dumps and cleans the reply.
    std::string ICarrosServico70(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                 const std::string& pAnuncio, const std::string& pVeiculo, int pCor, int pPorta,
                                 int pCombustivel, int pKm, int PAnoModelo, int pAnoProd, int pVersao, int pPlanID,
                                 int pPrioridade, int pMakeId, int pModelId, double pDealerPhone, double pPreco,
                                 double pPrecoRevenda, const std::string& pPlaca, const std::string& pTexto,
                                 const std::string& pOpcionais, const std::string& pState,
                                 const std::string& pTipoAnuncio, bool pRecurso1);
    std::string ICarrosServico71(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                 const std::string& pAnuncioID);
    void ICarrosServico72(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);
    std::string ICarrosServico73(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                 const std::string& pAnuncioID, const std::string& pFoto, const std::string& pTipoFoto,
                                 int pOrdem);
    std::string ICarrosServico74(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                 const std::string& pAnuncioID, const std::string& pImagemID);

    // The bank's financing line (services 60 to 62), for a vehicle proposal
    // (origin "P": company, branch, proposal) or a financing simulation form
    // (origin "F": its sequence). Refusals are reported in MensagemErro,
    // which these methods set or extend and never clear.
    //
    // Sends the financing transaction with the financed person's data and
    // stores the bank's id in ID_CREDLINE of the proposal or form.
    void ICarrosServico60(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pProposta, int pSequencia,
                          const std::string& pOrigem, double pValVeiculo, double pValAcessorios, double pValEntrada,
                          int pPrazo);
    // Simulates the financing; the caller's term packet comes back with its
    // fields and one row per instalment option of the bank.
    void ICarrosServico61(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pProposta, int pSequencia,
                          const std::string& pOrigem, double pValVeiculo, double pValAcessorios, double pValEntrada,
                          nlohmann::json& pcdsPrazo, std::string& MensagemErro);
    // The same simulation from a customer, a model and values given directly.
    void ICarrosSimulacao61(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, std::int64_t pCliente,
                            int pAnoFabricacao, int pAnoModelo, int pPrazo, const std::string& pCodModelo,
                            const std::string& pNovoUsado, double pValVeiculo, double pValAcessorios,
                            double pValEntrada, nlohmann::json& pcdsPrazo, std::string& MensagemErro);
    // The state of a financing transaction: True with the values, term and
    // situation of the bank's credit analysis; False when there is none.
    bool ICarrosServico62(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pTransacaoID,
                          double& pValVeiculo, double& pValAcessorios, double& pValEntrada, double& pValParcela,
                          double& pValRetFinanceiro, int& pPrazo, bool& pContratoEmitido, std::string& pTabRetorno,
                          std::string& pPropostaItau, std::string& pSituacao, std::string& MensagemErro);

    // The leads: the one-shot list of company 1, branch 1 (service 20) and
    // the lead batch (service 21), which searches every branch with an
    // active plan from one hour before its last search, records the search
    // time of each branch that got leads, and ends with the pending sale
    // transmission.
    void ICarrosServico20(db::Connection& pSQLConnection);
    void ICarrosServico21(db::Connection& pSQLConnection);

    // The bank's financing transactions of the dealer: list (50), create for
    // a CPF (51, storing a credit-analysis row of the customer when the bank
    // answers "OK" with an id), read (52), update (53) and credit analysis
    // (54). The replies stay in getsPvRetorno().
    void ICarrosServico50(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);
    void ICarrosServico51(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pCPF,
                          const std::string& pCliente);
    void ICarrosServico52(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pTransacaoID);
    void ICarrosServico53(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);
    void ICarrosServico54(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pBanco,
                          const std::string& pTransacaoID, const std::string& pLocal);

    // The vehicle data of a licence plate as JSON, with a Local block of the
    // dealership's fuel, colour (of pEmpresa) and model codes; empty when
    // the site answers no vehicle or a status other than 0.
    std::string ICarrosServico76(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pPlaca);

    // The bank's credit pre-analysis of a person (the caller binds first):
    // True when the bank analysed, with its pre-approval; a failure answers
    // False, with the bank's or the communication's text in MensagemErro
    // when no transaction could be opened.
    bool AnaliseCreditoCPF(double CPF, int Empresa, int Revenda, bool& AnaliseAprovada, std::string& MensagemErro,
                           const std::string& pLocal);
    // The same for a customer, answered from a stored analysis of the last
    // five days when there is one; a new result replaces the customer's row
    // of today in FAT_CLIENTE_ANALISE_CREDITO.
    bool AnaliseCreditoRealizada(double CPF, double Cliente, int Empresa, int Revenda, bool& AnaliseAprovada,
                                 const std::string& pLocal);
    // Enrols the dealer with the bank's financing features and answers the
    // reply text; the administrator credential comes from the settings
    // icarros_enrolment_user and icarros_enrolment_password.
    std::string ICarrosServico30(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pCNPJ,
                                 const std::string& pSistema, const std::string& pOperacao, bool pFuncionalidadesItau,
                                 bool pUsaCross_Sell);

    // The sale notices to the bank's financing side: a sale invoice (80; its
    // operation id, or -2 without one, marks the invoice's vehicle row) and
    // its cancellation (81; marks PENDENTE_ICA "N" when accepted, else "S").
    // Without a connection the object's earlier binding is used.
    void ICarrosServico80(db::Connection* pSQLConnection, int Empresa, int Revenda, int Proposta, int NumeroNota,
                          const std::string& SerieNota, const std::string& Transacao, int Contador);
    void ICarrosServico81(db::Connection* pSQLConnection, int Empresa, int Revenda, double IdOperacao, int NumeroNota,
                          const std::string& SerieNota, const std::string& Transacao, int Contador);
    // Sends every sale of the last month and every cancellation not sent
    // yet, at the branches that use the bank's financing; the first failure
    // stops it.
    void BuscaNotasPendentesTransmissaoVendas();

    // "ORACLE", "INTERBASE" or "SQLSERVER" of the bound connection.
    const std::string& getBancoDados() const { return BancoDados; }
    // Request and reply texts of the last service call.
    const std::string& getsPvEnvio() const { return sPvEnvio; }
    const std::string& getsPvRetorno() const { return sPvRetorno; }
    // The error text of the last failed service.
    const std::string& getErro() const { return oPvErro.Erro; }

    // The database kind of a driver name: "ORACLE" for "ORACLE" and
    // "DevartOracle", "INTERBASE" for "Interbase", "DevartInterBase" and the
    // project's "Firebird", "SQLSERVER" for any other (exact comparison).
    static std::string BancoDadosDoDriver(const std::string& driverName);

protected:
    // The CNPJ that requests carry for a branch; reads the branch once per
    // change of company and branch (with its state and dealer id).
    std::string RetornaCNPJRevenda(int pEmpresa, int pRevenda);
    // Runs one statement: True when it changed a row; False when it changed
    // none or failed (then the failure goes to GER_LOG_ERRO and the server
    // log). Never raises.
    bool ExecutaSQL(const std::string& sql, const db::Params& params = {});
    // Writes "EnvioServico<n>.json" and "RetornoServico<n>.json" in the
    // server's home folder, personal data and credentials masked; a failure
    // is ignored.
    void GravaArquivosServico(const std::string& envio, const std::string& retorno, int servico);
    // Appends one line to the lead log (default: logLeadsiCarros.txt in the
    // server's home folder), personal data masked; from 500,096 bytes on the
    // file is moved to logLeadsiCarros.<timestamp>.txt. Never raises.
    void GravaLogLeads(const std::string& texto, std::string arquivo = {});

    // A reply text made readable: invalid characters removed, objects sent
    // as quoted text turned back into objects, "null" into null.
    static std::string LimpaRetornoJSON(const std::string& texto);

    // The financing data of a buyer and a vehicle in one row (54 columns):
    // the statement for origin "P" (proposal of company, branch and
    // proposal) or "F" (form of the sequence), with its values bound; an
    // empty statement for any other origin (case counts).
    struct ConsultaCredline {
        std::string sql;
        db::Params params;
    };
    static ConsultaCredline MontaSQLCredline(int pEmpresa, int pRevenda, int pProposta, int pSequencia,
                                             const std::string& pOrigem);

    // The local date and time the services work with.
    virtual double Agora() const;

    // The customer-care contacts the last lead batch built from its leads.
    const std::vector<icarros::TContato>& ContatosLeads() const { return contatosPv; }

    const std::string& sPvUFAtual() const { return sPvUF; }
    int DealerID() const { return iPvDealerID; }

private:
    // The common shape of a service: bind, switch, build, call, read, work;
    // any failure of the last four raises with the caption.
    // With `limpa`, the request and the reply as the site sent it are dumped
    // and the reply is cleaned by `limpa` before it is read.
    template <class Envio, class Retorno>
    bool Executa(db::Connection& conexao, int empresa, int revenda, int servico, const char* legenda,
                 const std::function<void(Envio&)>& preenche, const std::function<void(Retorno&)>& trabalha,
                 const std::function<std::string(const std::string&)>& limpa = {});
    // The switch a service tests before anything is sent.
    enum class Chave { ICarros, Itau, Nenhuma };
    // The same shape with the switch given.
    template <class Envio, class Retorno>
    bool ExecutaCom(Chave chave, db::Connection& conexao, int empresa, int revenda, int servico, const char* legenda,
                    const std::function<void(Envio&)>& preenche, const std::function<void(Retorno&)>& trabalha,
                    const std::function<std::string(const std::string&)>& limpa = {});
    [[noreturn]] void Falha(const char* legenda, const std::string& causa);
    bool LeSwitch(const char* coluna);
    void Inicializa();
    db::Connection& Conexao();

    // A list load (services 2 to 7): each element updated when its id was in
    // the table before the load or was already written by it, else inserted.
    template <class Envio, class Retorno, class Elemento>
    void CarregaLista(db::Connection& conexao, int empresa, int revenda, int servico, const char* legenda,
                      const std::string& segmento, std::vector<std::unique_ptr<Elemento>> Retorno::*lista,
                      const char* tabela, const std::vector<std::string>& colunas,
                      const std::function<std::vector<db::Value>(const Elemento&)>& valores);

    // The columns of a local ad row that come from the arguments.
    struct AnuncioLocal {
        std::string veiculo;
        int cor = 0, porta = 0, combustivel = 0, km = 0, anoModelo = 0, anoProd = 0, versao = 0, prioridade = 0;
        double preco = 0, precoRevenda = 0;
        std::string placa, texto;
        bool recurso1 = false;
    };
    // A counter and how much it moves.
    using Movimentos = std::vector<std::pair<std::string, int>>;

    void InsereAnuncio(const std::string& id, const AnuncioLocal& a, const char* tipo);
    void AtualizaAnuncio(const std::string& id, const AnuncioLocal& a);
    void ExcluiFotosEAnuncio(const std::string& id);
    void ExcluiFoto(const std::string& anuncio, const std::string& foto);
    // Moves the used counters of the dealer's rows chosen by `filtro` in one
    // relative update; nothing when there is no movement.
    void MoveContadores(const std::string& filtro, db::Params params, const Movimentos& movimentos);
    // The counter changes of a new ad under the plan.
    void ContaAnuncioNovo(int plano, int prioridade, bool recurso1);
    // The site confirmed a deletion: the stored ad's counters are lowered on
    // every plan of its new/used kind, its pictures and row deleted.
    void ExcluiAnuncioConfirmado(const std::string& id);
    // Sets the six used counters of every plan of the dealer from a count
    // made on the site's list: `conta` adds to the counters of a plan id.
    void RecontaPlanos(const std::function<void(const std::function<void(const std::string&, int, bool)>&)>& conta);

    // The simulation's call and its term packet (services 61 and the
    // simulation from values).
    void SimulaFinanciamento(const icarros::TEnvioServico61Class& envio, double valVeiculo, double valEntrada,
                             nlohmann::json& pcdsPrazo, std::string& MensagemErro);
    // The financing data of a proposal or form; none when the origin has no statement.
    std::optional<db::Row> LeDadosCredline(int empresa, int revenda, int proposta, int sequencia,
                                           const std::string& origem);

    // The credit pre-analysis: opens a bank transaction for the CPF (service
    // 51) and answers its id (empty when the bank gave none); asks for its
    // credit analysis (service 54) and answers the pre-approval, none when
    // the analysis was not done. Both raise on a failing call.
    std::string AbreTransacaoCredito(double CPF, int pEmpresa, int pRevenda);
    static std::string IdTransacaoCriada(const icarros::TRetornoServico51Class& retorno);
    std::optional<bool> AnalisaCredito(const std::string& transacao, int pEmpresa, int pRevenda,
                                       const std::string& pLocal);
    // A sale notice's call (80 or 81): binds when a connection is given,
    // runs `envia`; a failure raises with the caption.
    void NotificaVenda(db::Connection* conexao, int empresa, int revenda, const char* legenda,
                       const std::function<void()>& envia);
    // The lead batch's contacts of one reply, for the branch searched; the
    // model code of the vehicle of a local ad (empty without one).
    void ContatosDosLeads(const icarros::TRetornoServico21Class& retorno, int empresa, int revenda);
    std::string ModeloDoAnuncio(const icarros::Variante& anuncioId);
    // The dealership's code of a site id, read by `sql`; empty when none.
    std::string CodigoLocal(const std::string& sql, const db::Params& params);

    int ctd = 0;
    bool inicializouIcarros = false;
    db::Connection* SQLConnection = nullptr;
    int Empresa = 0;
    int Revenda = 0;
    int iPvEmpresaAnt = -1;
    int iPvRevendaAnt = -1;
    int iPvDealerID = 0;
    std::string BancoDados;
    std::string sPvRetorno;
    std::string sPvEnvio;
    std::string sPvUF;
    std::string sPvCNPJ;
    icarros::TErroProcessoClass oPvErro;
    bool bPvUtilizaiCarros = false;
    std::vector<icarros::TContato> contatosPv;
};

}  // namespace dms
