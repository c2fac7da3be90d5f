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
    ~TICarrosMetodosClass();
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
    void ICarrosSimulacao61(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pCliente,
                            int pAnoFabricacao, int pAnoModelo, int pPrazo, const std::string& pCodModelo,
                            const std::string& pNovoUsado, double pValVeiculo, double pValAcessorios,
                            double pValEntrada, nlohmann::json& pcdsPrazo, std::string& MensagemErro);
    // The state of a financing transaction: True with the values, term and
    // situation of the bank's credit analysis; False when there is none.
    bool ICarrosServico62(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pTransacaoID,
                          double& pValVeiculo, double& pValAcessorios, double& pValEntrada, double& pValParcela,
                          double& pValRetFinanceiro, int& pPrazo, bool& pContratoEmitido, std::string& pTabRetorno,
                          std::string& pPropostaItau, std::string& pSituacao, std::string& MensagemErro);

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
};

}  // namespace dms
