// What the session parameters and the connection module reach outside
// themselves: the server interface (its users list, its log and its port) and
// the TCP transport. The server installs its
// implementation at start; until then a no-op one answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dms {

// One column of a query answer: null, text, number or date-time (days).
struct ConsultaCampo {
    bool isNull = true;
    bool isDateTime = false;
    std::string text;
    double number = 0;
};
// A bound parameter of a query: name and value.
using ConsultaParametro = std::pair<std::string, std::variant<std::int32_t, double, std::string>>;
// Every row of a query answer, with the names of its columns.
struct ConsultaResultado {
    std::vector<std::string> colunas;
    std::vector<std::vector<ConsultaCampo>> linhas;
};

struct AplicacaoHooks {
    virtual ~AplicacaoHooks() = default;

    // The container's server has been started (false for the object made at start-up).
    virtual bool ServerStarted() { return false; }
    // The server interface exists.
    virtual bool HasServerInterface() { return false; }
    // The server interface has recorded its listening port.
    virtual bool PortRecorded() { return false; }
    // The server interface makes this the TCP transport's port.
    virtual void AcertaPorta(int /*porta*/) {}
    // The transport's current listening port (0 when none is set).
    virtual int CurrentTransportPort() { return 0; }
    // Sets the TCP transport's port to 0.
    virtual void SetTransportPortZero() {}
    // Id of the session served by the calling thread (0 outside a session).
    virtual std::int64_t CurrentSessionId() { return 0; }
    // The listening port of the running server (0 when none runs).
    virtual int ServerPort() { return 0; }
    // One line, as it stands, into the server log.
    virtual void WriteLogLine(const std::string& /*line*/) {}
    // One line of the server log for a routine's error.
    virtual void LogRoutineError(const std::string& /*routine*/, const std::string& /*message*/) {}
    // The session's row of the users list gets the database server's session id.
    virtual void AtualizaIdBD(int /*sessionId*/, const std::string& /*idBd*/) {}
    // Updates the session's row of the server interface's users list.
    virtual void ActiveUsersRes(std::int64_t /*sessionId*/, const std::string& /*acao*/,
                                double /*dtaUltimoAcesso*/, const std::string& /*nomeUsuario*/) {}
    // The statements of the session parameters, run where SetAplicacaoConsultas
    // says (the session's connection); without it they raise.
    //
    // Runs a query on the calling session's connection and answers the first
    // row, nullopt without rows. The statement is adapted to the database
    // kind. Raises the database's error; without a connection it raises too.
    virtual std::optional<std::vector<ConsultaCampo>> ConsultaPrimeiraLinha(
        const std::string& sql, const std::vector<ConsultaParametro>& params);
    // Same as ConsultaPrimeiraLinha, answering every row and the column names.
    virtual ConsultaResultado ConsultaLinhas(const std::string& sql, const std::vector<ConsultaParametro>& params);
    // Runs a statement without result on the same connection (adapted to the
    // database kind) and answers the rows affected. Raises the database's error.
    virtual std::int64_t Executa(const std::string& sql, const std::vector<ConsultaParametro>& params);
};

// Installs the process-wide hooks (nullptr restores the no-op ones). The
// caller keeps the object alive while it is installed.
void SetAplicacaoHooks(AplicacaoHooks* hooks);
AplicacaoHooks& GetAplicacaoHooks();

// Where the statements of the session parameters run (the connection module
// provides it); the hooks' query members use it unless a hooks object
// overrides them.
struct AplicacaoConsultas {
    virtual ~AplicacaoConsultas() = default;
    virtual std::optional<std::vector<ConsultaCampo>> ConsultaPrimeiraLinha(
        const std::string& sql, const std::vector<ConsultaParametro>& params) = 0;
    virtual ConsultaResultado ConsultaLinhas(const std::string& sql, const std::vector<ConsultaParametro>& params) = 0;
    virtual std::int64_t Executa(const std::string& sql, const std::vector<ConsultaParametro>& params) = 0;
};
void SetAplicacaoConsultas(AplicacaoConsultas* consultas);

}  // namespace dms
