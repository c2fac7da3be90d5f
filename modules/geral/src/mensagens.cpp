// Internal messages, the client's polling for its windows, and the error
// report sent to a client's callback.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/dataset.h"
#include "dms/geral_server.h"
#include "kdt/json.h"
#include "rzgeral01/rzgeral01.h"

namespace dms {

const transport::MethodTable& TdmGeralServer::MetodosMensagens() {
    using transport::Method;
    using M = TdmGeralServer;
    // The table is built once, on the first call, and then shared. The reference handed out stays
    // valid for the rest of the process, so callers may keep it.
    static const transport::MethodTable table{
        Method("IntervaloMsgTimer", &M::IntervaloMsgTimer),
        Method("GravaMensagem", &M::GravaMensagem),
        Method("MensagemErro", &M::MensagemErro),
    };
    return table;
}

namespace {

// Opens the auxiliary dataset with the statement and answers the first
// field of its first row ("" without rows); the dataset is closed again.
std::string PrimeiroValor(db::SQLDataSet& sds, const std::string& sql) {
    // IntervaloMsgTimer passes the same dataset twice, so one still open is closed before its
    // statement is replaced.
    if (sds.Active()) sds.Close();
    sds.SetCommandText(sql);
    sds.Open();
    // The text is copied out while the row is still open, because the dataset is closed before the
    // answer is returned.
    std::string v = sds.Eof() ? std::string() : sds.FieldByIndex(0).AsString();
    sds.Close();
    return v;
}

}  // namespace

// The three flags are in/out. Finding nothing leaves the caller's value as it came, so a flag
// already true stays true unless the automatic-login branch or the "M" screen type clears it.
void TdmGeralServer::IntervaloMsgTimer(int, bool& pAbreMensagem, bool& pAbreAutoriza, bool& pAbreSolicita) {
    const std::string usuario = std::to_string(Aplicacao ? Aplicacao->Usuario() : 0);
    db::SQLDataSet& aux = Sds("sdsConsultaLoc");

    const std::string naoLidas = PrimeiroValor(
        aux, "select count(*) from GER_MENSAGEM where USUARIO_DESTINO = " + usuario + " and SITUACAO = 'N'");
    // A count gives a row even when nothing matches, so "0" has to be tested as well as the empty
    // text.
    if (!naoLidas.empty() && naoLidas != "0") pAbreMensagem = true;

    if (Aplicacao && !Aplicacao->ProcessoLoginAutomatico().empty()) {
        pAbreAutoriza = false;
    } else {
        // One row from either half of the union is enough, so the value itself is not looked at.
        // Both null and '' are tested because Oracle stores an empty string as null while other
        // databases keep the two apart.
        const std::string aprovador = PrimeiroValor(
            Sds("sdsConsultaLoc2"),
            "select A.USUARIO_APROV from GER_APROVACAO A where A.USUARIO_APROV = " + usuario +
                " and (A.APROVADO is null or A.APROVADO = '') and (A.ITEM_PARTNET is null or A.ITEM_PARTNET = '') "
                "and (A.ITEM_CUMPAS is null or A.ITEM_CUMPAS = '') "
                "union all "
                "select D.USUARIO from OFI_APROVACAO O inner join OFI_DEPARTAMENTO_USUARIO_APROV D on D.EMPRESA = "
                "O.EMPRESA and D.REVENDA = O.REVENDA and D.DEPARTAMENTO = O.DEPARTAMENTO where D.USUARIO = " +
                usuario + " and (O.APROVADO is null or O.APROVADO = '')");
        if (!aprovador.empty()) pAbreAutoriza = true;
    }

    const std::string respostas = PrimeiroValor(
        Sds("sdsConsultaLoc3"),
        "select count(*) from GER_APROVACAO A inner join GER_FUNCAO F on F.FUNCAO = A.FUNCAO where A.USUARIO_SOLIC = " +
            usuario +
            " and A.APROVADO in ('B', 'C') and (A.ITEM_PARTNET is null or A.ITEM_PARTNET = '') and (A.ITEM_CUMPAS is "
            "null or A.ITEM_CUMPAS = '') and F.TRATAMENTO = 'A'");
    if (!respostas.empty() && respostas != "0") pAbreSolicita = true;

    // The screen type only matters for clearing these two flags, so its query is skipped when both
    // are already false.
    if (!pAbreAutoriza && !pAbreSolicita) return;
    const std::string tela =
        PrimeiroValor(aux, "select TIPO_TELA_AUTORIZACAO from GER_USUARIO where USUARIO = " + usuario);
    // This clears the two approval flags, even if the caller sent them as true. pAbreMensagem is
    // not affected.
    if (tela == "M") {
        pAbreAutoriza = false;
        pAbreSolicita = false;
    }
}

void TdmGeralServer::GravaMensagem(int UsuarioOrigem, int UsuarioDestino, const std::string& Assunto,
                                   const std::string& Mensagem) {
    // The library gets the application and the connection first, under the same session as the
    // call below, so that the write finds them in place.
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(Aplicacao, &Db(), SessaoBiblioteca());
    rzgeral01::DLL_GravaMensagem(UsuarioOrigem, UsuarioDestino, Assunto, Mensagem, SessaoBiblioteca());
}

void TdmGeralServer::MensagemErro(const std::string& PForm, const std::string& PMens, const std::string& PSQL,
                                  const std::string& PEmesage, int PUsuario, int PEmpresa, int PRevenda,
                                  const std::string&, transport::Callback* cbPfMensagem) {
    if (!cbPfMensagem) return;
    // The members in this order, as the client reads them.
    nlohmann::ordered_json relatorio = nlohmann::ordered_json::object();
    relatorio["PForm"] = PForm;
    relatorio["PMens"] = PMens;
    relatorio["PSQL"] = PSQL;
    relatorio["PEmesage"] = PEmesage;
    relatorio["PUsuario"] = std::to_string(PUsuario);
    relatorio["PEmpresa"] = std::to_string(PEmpresa);
    relatorio["PRevenda"] = std::to_string(PRevenda);
    // nlohmann::json sorts its members by name, which would undo the order built above. The report
    // therefore travels as finished text under "$raw".
    cbPfMensagem->Execute(nlohmann::json{{"$raw", kdt::ToJson(relatorio)}});  // the answer is not used
}

}  // namespace dms
