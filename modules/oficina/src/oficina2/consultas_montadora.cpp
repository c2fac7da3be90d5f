// The automaker's parts-and-service queries (through the package object),
// the automaker recall query with its answer wait, and the removal of an
// attendance's signature on the maker's DMS API.
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/strings.h"
#include "kdt/to_json.h"
#include "oficina2_server.h"
#include "veskppso/ppso.h"

namespace dms {

namespace {

// The body of the signature removal, in the member order of the API.
struct TExcluirAssinaturaAtendimento {
    int Empresa = 0;
    int Revenda = 0;
    int Contato = 0;
};
KDT_TO_JSON(TExcluirAssinaturaAtendimento, Empresa, Revenda, Contato)

constexpr const char* kSemResposta = "9999";
// Serves both as the number of status reads and as the start of the countdown. With a one-second
// sleep after each unanswered read, a recall query gives up after about 20 seconds plus the time
// of the reads themselves.
constexpr int kSegundosEspera = 20;

// Runs one operation of the package object with the session's parameters and
// connection, and lets them go afterwards whatever happens.
template <class F>
auto ComPacote(TdmOficina2Server& m, F&& operacao) {
    if (!m.ddmPPSOBPL) throw std::runtime_error("O objeto PPS não foi criado (CriadmServer).");
    veskppso::TdmPPSO& pacote = *m.ddmPPSOBPL;
    // Must run before each operation, because the guard below lets the connection go again after
    // the previous one.
    pacote.AtualizaTAplicacao(m.Aplicacao, &m.Db());
    // The destructor runs once the result of the operation has been built, and also when the
    // operation throws. It is declared after the parameters are handed over, so a failure in that
    // step does not trigger it.
    struct Limpa {
        veskppso::TdmPPSO& p;
        ~Limpa() { p.LimpaSQLConnection(); }
    } limpa{pacote};
    return operacao(pacote);
}

}  // namespace

std::string TdmOficina2Server::ConsultaPPSChassi(std::string& pChassi, std::string& pxmlEnvio, int pContato,
                                                 int pSolicitacao, bool pEhAmarok, bool pPvPrecoSiteVW) {
    return ComPacote(*this, [&](veskppso::TdmPPSO& p) {
        // The chassis and the XML are the caller's own strings, captured by reference, so whatever
        // the package object writes into them reaches the caller.
        return p.ConsultaPPSChassi(pChassi, pxmlEnvio, pContato, pSolicitacao, pEhAmarok, -1, "", -1, pPvPrecoSiteVW);
    });
}

std::string TdmOficina2Server::ConsultaPPSParametros(
    std::string& pxmlEnvio, const std::string& pModeloVeiculo, const std::string& pModeloServico,
    const std::string& pMotor, const std::string& pCombustivel, const std::string& pCambio,
    const std::string& pCategoria, const transport::DateTime& pDtaFab, int pAnoFabIni, int pAnoFabFim,
    int pAnoModIni, int pAnoModFim, int pContato, int pSolicitacao, bool pEconomico, bool pPvPrecoSiteVW) {
    return ComPacote(*this, [&](veskppso::TdmPPSO& p) {
        return p.ConsultaPPSParametros(pxmlEnvio, pModeloVeiculo, pModeloServico, pMotor, pCombustivel, pCambio,
                                       pCategoria, pDtaFab.value, pAnoFabIni, pAnoFabFim, pAnoModIni, pAnoModFim,
                                       pContato, pSolicitacao, pEconomico, pPvPrecoSiteVW);
    });
}

bool TdmOficina2Server::ConsultaVersaoPPS(bool pForca) {
    return ComPacote(*this, [&](veskppso::TdmPPSO& p) { return p.ConsultaVersaoPPS(pForca); });
}

std::string TdmOficina2Server::TestaComunicacaoPPS() {
    return ComPacote(*this, [](veskppso::TdmPPSO& p) { return p.TestaComunicacaoPPS(); });
}

std::string TdmOficina2Server::InformacaoSistemaPPS() {
    return ComPacote(*this, [](veskppso::TdmPPSO& p) { return p.InformacaoSistemaPPS(); });
}

std::string TdmOficina2Server::XMLToDataset(const std::string& pXML) {
    return ComPacote(*this, [&](veskppso::TdmPPSO& p) { return p.XMLToDataset(pXML); });
}

std::string TdmOficina2Server::ConsultaRecall(const std::string& Chassi, const std::string& Opcao,
                                              const std::string& /*Tela*/, std::string& TelaHonda) {
    // Cleared before the first exit, so the early returns leave no countdown text from a previous
    // call.
    TelaHonda.clear();
    // Trimming serves the blank test alone; the statements below use the chassis exactly as
    // received.
    if (kdt::Trim(Chassi).empty()) return kSemResposta;
    const auto parametros = Db().Query("select NUMERO_DN, CHAVE_ACESSO, NUM_OPCAO, TIPO_SERVICO_OSRECALL "
                                       "from HON_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                                       {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
                                .FirstRow();
    // A missing parameter row gives the same "9999" as a blank chassis or a wait that ran out, so
    // the caller cannot tell these cases apart by the result.
    if (!parametros) return kSemResposta;
    const std::string numeroDN = parametros->Get<std::string>("NUMERO_DN");
    const std::string numOpcao = parametros->Get<std::string>("NUM_OPCAO");
    const std::string chaveAcesso = parametros->Get<std::string>("CHAVE_ACESSO");
    if (numOpcao.empty() || numeroDN.empty()) return kSemResposta;
    // Option "0" is answered from the parameters alone, without touching the call table or
    // waiting. It stands after the check above, so an empty NUM_OPCAO or NUMERO_DN still gives
    // "9999".
    if (Opcao == "0") return parametros->Get<std::string>("TIPO_SERVICO_OSRECALL");

    const bool existe = Db().Query("select count(*) from INT_CHAMADA_RECALL where CHASSI = :Chassi",
                                   {{"Chassi", Chassi}})
                            .Scalar<int>() > 0;
    // Both branches leave STATUS_CONSISTENCIA null. Without that, the loop below would take the
    // answer to an earlier query of the same chassis for the new one.
    if (!existe)
        Db().Execute("insert into INT_CHAMADA_RECALL (CHASSI, CHAVE_ACESSO, NUM_OPCAO, NUMERO_DN, "
                     "STATUS_CONSISTENCIA) values (:Chassi, :Chave, :Opcao, :DN, null)",
                     {{"Chassi", Chassi}, {"Chave", chaveAcesso}, {"Opcao", numOpcao}, {"DN", numeroDN}});
    else
        Db().Execute("update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = null, CHAVE_ACESSO = :Chave "
                     "where CHASSI = :Chassi",
                     {{"Chave", chaveAcesso}, {"Chassi", Chassi}});

    // The integrator answers in the row; the wait holds this session's
    // thread only.
    std::string resultado = kSemResposta;
    seg_honda = kSegundosEspera;
    for (int leitura = 0; leitura < kSegundosEspera; ++leitura) {
        const std::string status =
            Db().Query("select STATUS_CONSISTENCIA from INT_CHAMADA_RECALL where CHASSI = :Chassi",
                       {{"Chassi", Chassi}})
                .OptionalScalar<std::string>()
                .value_or("");
        // A null status, a blank one and a missing row all count as not answered yet.
        if (!kdt::Trim(status).empty()) {
            resultado = status;
            break;
        }
        // The first unanswered read leaves 19 and "19 seg", the second 18. An answer on the third
        // read leaves the loop before this step, so TelaHonda stays at "18 seg"; twenty unanswered
        // reads end at "0 seg".
        --seg_honda;
        TelaHonda = std::to_string(seg_honda) + " seg";
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Reset after an answer and after a timeout alike, while TelaHonda keeps its last text.
    seg_honda = 0;
    return resultado;
}

void TdmOficina2Server::ExcluirAssinaturaAtendimento(int pEmpresa, int pRevenda, int pContato) {
    try {
        // Without the general server or the session parameters nothing is sent, and the caller
        // gets no sign of it.
        if (!dmGeralServer || !Aplicacao) return;
        const std::string corpo = kdt::ToJson(TExcluirAssinaturaAtendimento{pEmpresa, pRevenda, pContato});
        dmGeralServer->RequisicaoJSON(Aplicacao->APIVeskDMS() + "/" + "Mobile/ExcluirAssinaturaAtendimento", "POST",
                                      corpo, true, true);
    } catch (...) {
        // The signature removal never fails the call that asked for it.
    }
}

}  // namespace dms
