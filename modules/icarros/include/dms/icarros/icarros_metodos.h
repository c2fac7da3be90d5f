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
#include <string>

#include "dms/db/query.h"
#include "dms/icarros/mensagens.h"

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

    const std::string& sPvUFAtual() const { return sPvUF; }
    int DealerID() const { return iPvDealerID; }

private:
    // The common shape of a service: bind, switch, build, call, read, work;
    // any failure of the last four raises with the caption.
    template <class Envio, class Retorno>
    bool Executa(db::Connection& conexao, int empresa, int revenda, int servico, const char* legenda,
                 const std::function<void(Envio&)>& preenche, const std::function<void(Retorno&)>& trabalha);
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
