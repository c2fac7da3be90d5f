// The background check of the company's branch certificates: its own
// database connection and its own library object, so that the session goes
// on with its requests meanwhile; the server waits for it when it stops.
#include <memory>
#include <string>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/os/background_work.h"
#include "rzfuncoesgerais01/ddm_funcoes_gerais_bd.h"

namespace dms {

void TdmFuncoesGeraisServer::VerificaCertificados() {
    // What the check needs of the session, taken on the session's thread.
    auto parametros = std::make_shared<TAplicacao>();
    parametros->SetEmpresa(Aplicacao->Empresa());
    parametros->SetRevenda(Aplicacao->Revenda());
    parametros->SetUsuario(Aplicacao->Usuario());
    parametros->SetBancoDados(Aplicacao->BancoDados());
    std::shared_ptr<db::Connection> conexao = Db().Clone();
    conexao->SetName("SQLConexaoCertificados");
    const int sessao = iPvIDSessao;

    os::RunInBackground([parametros, conexao, sessao] {
        try {
            conexao->Open();
            rzfuncoesgerais01::TddmFuncoesGeraisBD biblioteca;
            biblioteca.AtualizaTAplicacao(parametros, conexao.get(), sessao);
            biblioteca.SetaSQLConnection();
            biblioteca.VerificaCertificados();
            biblioteca.LimpaSQLConnection();
            biblioteca.FinalizaDM();
        } catch (const std::exception& e) {
            GetAplicacaoHooks().LogRoutineError("VerificaCertificados", e.what());
        }
        conexao->Close();
    });
}

}  // namespace dms
