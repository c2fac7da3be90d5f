// The change log of the mechanics' time clock, kept in the general registry
// change log: the deletion of an entry, and each changed column of an entry
// written inside the transaction that changes it.
#include <stdexcept>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"
#include "modulos_sessao.h"

namespace dms {

namespace {

// The registry log is numbered by one counter of company 1 and branch 1.
constexpr const char* kTabelaLog = "GER_LOG_CADASTROS";
constexpr const char* kCampoLog = "LOG_CADASTROS";
constexpr const char* kTabelaCDT = "OFI_CDT";

using oficina::Geral;

// The log's header and its one item.
void GravaLog(TdmOficinaServer& modulo, int numero, const char* tipoAlteracao, const std::string& campo,
              const std::string& valorAnterior, const std::string& valorAtual, const std::string& chave) {
    const kdt::TDateTime agora = kdt::StrToDateTime(Geral(modulo).DataHoraBD(false, true));
    db::Connection& db = modulo.Db();
    db.Execute(
        "insert into GER_LOG_CADASTROS (LOG_CADASTROS, EMPRESA, REVENDA, USUARIO, DTA_ALTERACAO, "
        "TIPO_ALTERACAO, TABELA) values (:Log, :Empresa, :Revenda, :Usuario, :Data, :Tipo, :Tabela)",
        {{"Log", numero},
         {"Empresa", modulo.Aplicacao->Empresa()},
         {"Revenda", modulo.Aplicacao->Revenda()},
         {"Usuario", modulo.Aplicacao->Usuario()},
         {"Data", db::Value::DateTime(agora)},
         {"Tipo", tipoAlteracao},
         {"Tabela", kTabelaCDT}});
    db.Execute(
        "insert into GER_LOG_CADASTROS_ITENS (LOG_CADASTROS, CAMPO, VALOR_ANTERIOR, VALOR_ATUAL, "
        "CONTEUDO_CHAVE) values (:Log, :Campo, :Anterior, :Atual, :Chave)",
        {{"Log", numero}, {"Campo", campo}, {"Anterior", valorAnterior}, {"Atual", valorAtual}, {"Chave", chave}});
}

}  // namespace

void TdmOficinaServer::GravaLogCadastro(transport::Callback* cbPfMensagem) {
    const int numero = Geral(*this).BuscaProximoNumero(1, 1, kTabelaLog, kCampoLog, cbPfMensagem, 1);
    GravaLog(*this, numero, "E", "CDT", CodigoRegistroExcluido, "EXCLUIDO", CodigoRegistroExcluido);
    CodigoRegistroExcluido.clear();
}

void TdmOficinaServer::GravaLogAlteracaoCDT(db::Connection* /*Conexao*/, const std::string& ValorAnterior,
                                            const std::string& ValorAtual, const std::string& Campo,
                                            const std::string& Chave) {
    const int numero = Geral(*this).BuscaProximoNumeroTran(&Db(), 1, 1, kTabelaLog, kCampoLog, 1);
    GravaLog(*this, numero, "A", Campo, ValorAnterior, ValorAtual, Chave);
}

void TdmOficinaServer::GravaLogExclusaoCDT() {
    const int numero = Geral(*this).BuscaProximoNumeroTran(&Db(), 1, 1, kTabelaLog, kCampoLog, 1);
    GravaLog(*this, numero, "E", "CDT", CodigoRegistroExcluido, "EXCLUIDO", CodigoRegistroExcluido);
    CodigoRegistroExcluido.clear();
}

}  // namespace dms
