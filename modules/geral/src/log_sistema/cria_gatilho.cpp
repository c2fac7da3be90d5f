// TdmGeral1Server.CriaGatilho: installs an audit trigger of a table through
// the audit-trigger generator, on the session's connection and for the
// session's database kind.
#include <exception>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/geral1_server.h"
#include "log_sistema.h"

namespace dms {

std::string TdmGeral1Server::CriaGatilho(const std::string& pGatilho, const std::string& pTabela,
                                         const std::string& pTipo, const std::string& pCampos,
                                         const std::string& /*pBancoDados*/) {
    std::string resposta = "Erro ao criar a Trigger";
    geral1::TLogSistema log;
    db::Connection* conexao = nullptr;
    try {
        conexao = &Db();
    } catch (const std::exception&) {
        conexao = nullptr;
    }
    if (log.SetaConexao(conexao)) resposta = log.CriaGatilho(pGatilho, pTabela, pTipo, pCampos, Aplicacao->BancoDados());
    return resposta;
}

}  // namespace dms
