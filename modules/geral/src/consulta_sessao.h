// Statements of the users and calendar families on the session's connection:
// a dataset adapted to the session's database kind, with bound parameters.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/db/dataset.h"
#include "dms/lista_unit_datasnap.h"
#include "kdt/compat_banco.h"

namespace dms::geral {

// A closed dataset holding the statement, on the calling session's connection.
inline std::unique_ptr<db::SQLDataSet> ConsultaSessao(const TAplicacao* aplicacao, const std::string& sql) {
    TdmConexaoServer* conexao = RetornadmConexaoServer();
    db::Connection* connection = conexao ? conexao->SQLConnection() : nullptr;
    if (!connection) throw std::runtime_error("A sessão não tem conexão com o banco de dados.");
    auto sds = std::make_unique<db::SQLDataSet>("sdsGeralAux", connection);
    const std::string kind = aplicacao ? aplicacao->BancoDados() : std::string();
    const int revenda = aplicacao ? aplicacao->Revenda() : 0;
    sds->SetCommandText(kdt::CompatBanco(sql, kind, revenda, false));
    return sds;
}

}  // namespace dms::geral
