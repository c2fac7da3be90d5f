// The session's connection module: the session's database connection, its
// driver set-up per database kind, the users-sessions row, the SQL routines,
// the session's one transaction, record writes and the SQL trace.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "dms/ds_server_module.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/db/value.h"
#include "dms/transport/values.h"

namespace dms::db {
class Connection;
class SQLDataSet;
}  // namespace dms::db
namespace dms::transport {
class Session;
}

namespace dms {

struct AplicacaoConsultas;
// The session parameters' statements, on the calling session's connection.
AplicacaoConsultas& ConsultasDaSessao();

class TdmConexaoServer : public ServerModuleOf<TdmConexaoServer> {
public:
    TdmConexaoServer();
    ~TdmConexaoServer() override;

    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    // The calling session's connection, created (closed) on first use.
    db::Connection* SQLConnection();

    // --- connection and session row ----------------------------------------
    bool ConectaBanco(bool bPfConecta, std::string& pBancoDados, std::string& pEspelhado, std::string& pDataBase,
                      std::string& pDriverBanco);
    void AtribuiConexao();
    void IncluiSessaoUsuario(int Usuario, const std::string& pExeName);
    void RemoveSessaoAtiva();
    double RetornaIDSessaoUsuario();
    std::string RetornaIDBD();
    double RetornaIDGeralBD();
    void VerificaAtividadeCliente();
    void tmrSessoesTimer();
    void RemoveListaConexao(int iPfConexao);

    // --- SQL routines -------------------------------------------------------
    int ExecutaSQLInteger(const std::string& sPfComando);
    double ExecutaSQLFloat(const std::string& sPfComando);
    std::string ExecutaSQLString(const std::string& sPfComando);
    bool ExecutaDML(const std::string& sPfComando, bool pClonaConexao);
    // The same on the session's connection with its values bound as
    // parameters (:Name markers): false on an error, which is kept for
    // GetMensagemErro and written to GER_LOG_ERRO; never raises.
    bool ExecutaDML(const std::string& sPfComando, const db::Params& params);
    bool ExecutaDMLParam(db::SQLDataSet& sdsPfDataset);
    bool ExecutaDireto(const std::string& sPfComando);
    bool IniciaTransacao();
    bool ComitaTransacao();
    bool RollbackTransacao();
    bool EmTransacao();
    std::string GetMensagemErro();
    void SetMensagemErro(const std::string& sPfMensagemErro);
    void SetChaveSdsConsulta(const std::string& pChave);
    bool ApplyUpdatesMem(const transport::Packet& pDelta, const std::string& pTabela, const std::string& pChave,
                         int pMaxErro);
    void GravaBanco(const std::string& pJson);
    void HabilitaMonitor(bool pAtivar);
    bool MostraMonitor(const std::string& pID, transport::Bytes& pFileStr);

    // The five-minute period of the session-row keep-alive (tests shorten it).
    static void SetIntervaloSessoes(std::chrono::milliseconds interval);

private:
    void BeforeLeavingLock() override;
    db::Connection* SessionConnection() override;
    void OnBound() override;
    void ApplyTrace(const std::string& file, const std::string& line);
    // Runs a single-value query; nullopt without a row; on error keeps the
    // message, logs the row and answers nullopt with failed set.
    std::optional<db::Value> Valor(const std::string& sql, const char* rotina, bool& failed);
    void GravaLogErro(const std::string& rotina, const std::string& sql, const std::string& mensagem);
    void LigaTimerSessoes(bool ligado);

    std::string BancoDados, DriverBanco, DataBase, SenhadoBanco, Espelhado;
    bool UsuarioPadraoFirebird = true;
    std::string sPvMensagemErro;
    int idUsuario = -1;
    double idSessaoAtiva = -1;
    std::string sPvTabela;
    std::string sPvChave;
    std::vector<std::string> chavesGravaRegistro_;
    std::uint64_t timerSessoes_ = 0;
    transport::Session* session_ = nullptr;
    int sessionId_ = 0;
    std::shared_ptr<SessionDbConnection> conexao_;  // this session's entry of the registry
};

}  // namespace dms
