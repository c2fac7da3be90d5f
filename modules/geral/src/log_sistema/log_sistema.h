// The audit-trigger generator: builds the text of one audit trigger for a
// table, an operation ("A" update, "E" delete, "I" insert) and a list of
// audited columns, for Oracle, SQL Server or Firebird, and installs it. Every
// firing writes a header row in GER_LOG_SISTEMA numbered by GER_LOG_SEQ, the
// changed row's key in GER_LOG_CHAVE_NUMBER/VARCHAR/DATE and, for updates,
// the old and new value of each audited column that changed in
// GER_LOG_SISTEMA_CLOB.
#pragma once

#include <string>
#include <vector>

namespace dms::db {
class Connection;
}

namespace dms::geral1 {

// A primary-key or audited column and its type as the catalogue names it
// (Oracle and SQL Server: DATA_TYPE; Firebird: "NUMBER", "CHAR", "DATE" or
// "BLOB" after grouping the engine's field types).
struct ColunaGatilho {
    std::string nome;
    std::string tipo;
};

class TLogSistema {
public:
    TLogSistema() = default;
    ~TLogSistema() = default;
    TLogSistema(const TLogSistema&) = delete;
    TLogSistema& operator=(const TLogSistema&) = delete;

    // Keeps the connection (not owned); false without an open connection.
    bool SetaConexao(db::Connection* pConexao);

    // Builds and installs the trigger; answers "" on success or the error's
    // text. pBancoDados: "ORACLE", "INTERBASE" (Firebird) or anything else for
    // SQL Server. An error of the key-column query is raised to the caller.
    std::string CriaGatilho(const std::string& pGatilho, const std::string& pTabela, const std::string& pTipo,
                            const std::string& pCampos, const std::string& pBancoDados);

    // The trigger texts, from the key columns the catalogue gave. For
    // Firebird the audited columns carry their types too.
    static std::string TextoOracle(const std::string& pGatilho, const std::string& pTabela, char pTipo,
                                   const std::vector<std::string>& pCampos, const std::vector<ColunaGatilho>& pChaves);
    static std::string TextoSqlServer(const std::string& pGatilho, const std::string& pTabela, char pTipo,
                                      const std::vector<std::string>& pCampos,
                                      const std::vector<ColunaGatilho>& pChaves);
    static std::string TextoFirebird(const std::string& pGatilho, const std::string& pTabela, char pTipo,
                                     const std::vector<ColunaGatilho>& pCampos,
                                     const std::vector<ColunaGatilho>& pChaves);

    // The IN-list over COLUMN_NAME of the quoted column names, at most 995
    // names per list (several lists joined by "or").
    static std::string AjustaInSelect(const std::string& pCampo, const std::vector<std::string>& pValores);

    // Checks the names pasted into the trigger's text and splits the column
    // list; answers the error's text ("" when all is well).
    static std::string ConfereNomes(const std::string& pGatilho, const std::string& pTabela, const std::string& pTipo,
                                    const std::string& pCampos, std::vector<std::string>& pLista);

private:
    std::vector<ColunaGatilho> ChavesDaTabela(const std::string& pTabela, const std::string& pBancoDados);
    std::vector<ColunaGatilho> CamposFirebird(const std::string& pTabela, const std::vector<std::string>& pCampos);

    db::Connection* Conexao = nullptr;
    std::string sPvTipoNumber, sPvTipoChar, sPvTipoVarchar, sPvTipoDate;
};

}  // namespace dms::geral1
