// The fiscal events the client programs send: recipient manifestations and
// the other events, the interested party, the IBS/CBS events, the financial
// reconciliation, the ICMS-suspension extension, the correction letter and
// the cancellation; each accepted one is kept in the branch's folder.
#include <optional>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/nfe_evento.h"
#include "kdt/strings.h"
#include "nfe_sessao.h"

namespace dms {

namespace {

// The settings every event method shares: the session's, the event's own
// and the CNPJ given (the session's when empty). The event's date-time is
// the session's processing date with the database's time of day in the
// branch's time zone.
void PreparaEvento(TEvento& evento, TAplicacao& apl, int sequencia, const std::string& tipoEvento,
                   const std::string& chave, const std::string& motivo, double lote, int fusoLocal,
                   const std::string& orgao, const std::string& cnpj) {
    // ConfiguraSessao goes first so that the values of this one event, written below, have the
    // last word. CancelaNFe shows why the order matters: there the session settings would replace
    // a CodigoUF set before them.
    nfe::ConfiguraSessao(evento, apl);
    evento.TipoEvento = tipoEvento;
    evento.ChaveNfe = chave;
    evento.FusoLocal = fusoLocal;
    evento.DtHrRequisicao = apl.DataHora(false, true);
    evento.MotivoOUCorrecao = motivo;
    evento.Sequencia = sequencia;
    evento.Lote = lote;
    evento.OrgaoRecepcaoEve = orgao;
    // CartaCorrecaoNFe has no CNPJ parameter and passes an empty one, so its events carry the
    // session's CNPJ.
    evento.SetCnpj(cnpj.empty() ? apl.CNPJ() : cnpj);
}

// The recipient manifestations, which go to the national environment's
// address when the branch has one.
bool Manifestacao(const std::string& tipoEvento) {
    // The whole code is compared, so any other event type takes the ordinary event address in
    // EventoNFe.
    return tipoEvento == "210200" || tipoEvento == "210210" || tipoEvento == "210220" || tipoEvento == "210240";
}

}  // namespace

// Runs an event that the caller has already filled in, then hands back the results. A true return
// means that Executa succeeded, not that the reply had the status in statusGrava: that status
// decides only whether the XML is stored. When Executa fails, both XML outputs and the protocol
// keep what the caller had in them, while the description and the status are still written.
bool TdmFuncoesGeraisServer::ExecutaEventoNFe(TEvento& evento, const std::string& statusGrava,
                                              const std::string& sufixo, std::string& pDescrStatus,
                                              std::string& pProtocoloEvento, int& pStatus, std::string& pXmlEvento,
                                              std::string& pXmlEnvioEvento) {
    const bool ok = evento.Executa();
    if (ok) {
        pXmlEvento = evento.XmlRetorno();
        pXmlEnvioEvento = evento.XmlEnvioEvento;
        pProtocoloEvento = evento.ProtocoloEvento;
        // The status is compared as text with the one value the calling method names. With
        // statusGrava "135", a reply of "128" still fills the outputs but writes no document. The
        // name is the access key followed by the sequence in at least two digits, so sequence 3
        // adds "03" and 12 adds "12"; events of one key with different sequences thus get
        // different names.
        if (evento.Status() == statusGrava)
            GravaXmlDocumento(Aplicacao->PathNfeEmitida(), evento.ChaveNfe + fmt::format("{:02d}", evento.Sequencia),
                              evento.XmlRetorno(), sufixo);
    }
    // Outside the if on purpose: after a failed run these two outputs are all the caller gets to
    // explain it.
    pDescrStatus = evento.Motivo();
    pStatus = nfe::StatusInteiro(evento.Status());
    return ok;
}

// Sends a general event. The company, the branch and the web service address the client passes are
// ignored; the address comes from the session in Aplicacao.
bool TdmFuncoesGeraisServer::EventoNFe(int /*pEmpresa*/, int /*pRevenda*/, int pSequencia,
                                       const std::string& pTipoEvento, const std::string& pChaveAcesso,
                                       const std::string& /*pWebService*/, const std::string& MotivoEvento,
                                       double PNrRequisicao, std::string& pDescrStatus, std::string& pProtocoloEvento,
                                       int& pStatus, std::string& pXmlEvento, std::string& pXmlEnvioEvento,
                                       int pFusoLocal, const std::string& POrgao, const std::string& pCNPJ) {
    TAplicacao& apl = *Aplicacao;
    TEvento evento;
    PreparaEvento(evento, apl, pSequencia, pTipoEvento, pChaveAcesso, MotivoEvento, PNrRequisicao, pFusoLocal, POrgao,
                  pCNPJ);
    // With type "210210" and a manifestation address configured, that address is used; with the
    // same type and an empty one, the event address is. Any other type goes to the event address
    // even when the manifestation address is filled.
    evento.UrlEvento =
        Manifestacao(pTipoEvento) && !apl.WsNfeManifestoDest().empty() ? apl.WsNfeManifestoDest() : apl.WsNfeEvento();
    nfe::AplicaRota(evento, nfe::Rota::A, nfe::ModeloChave(pChaveAcesso), apl);
    return ExecutaEventoNFe(evento, "135", "eve", pDescrStatus, pProtocoloEvento, pStatus, pXmlEvento, pXmlEnvioEvento);
}

// Adds the authorized party's document and the kind of authorization to the common settings.
// Unlike EventoNFe, it takes the manifestation address whatever pTipoEvento is, and it stores the
// XML on status "128" instead of "135".
bool TdmFuncoesGeraisServer::EventoAtorInteressado(
    int /*pEmpresa*/, int /*pRevenda*/, int pSequencia, const std::string& pTipoEvento, const std::string& pChaveAcesso,
    const std::string& /*pWebService*/, const std::string& MotivoEvento, double PNrRequisicao,
    std::string& pDescrStatus, std::string& pProtocoloEvento, int& pStatus, std::string& pXmlEvento,
    std::string& pXmlEnvioEvento, int pFusoLocal, const std::string& POrgao, const std::string& pCNPJ,
    const std::string& pCNPJAutorizado, const std::string& pTpAutorizacao) {
    TAplicacao& apl = *Aplicacao;
    TEvento evento;
    PreparaEvento(evento, apl, pSequencia, pTipoEvento, pChaveAcesso, MotivoEvento, PNrRequisicao, pFusoLocal, POrgao,
                  pCNPJ);
    evento.UrlEvento = apl.WsNfeManifestoDest();
    evento.SetCpfCnpjAutorizado(pCNPJAutorizado);
    evento.TpAutorizacao = pTpAutorizacao;
    nfe::AplicaRota(evento, nfe::Rota::C, nfe::ModeloChave(pChaveAcesso), apl);
    return ExecutaEventoNFe(evento, "128", "eve", pDescrStatus, pProtocoloEvento, pStatus, pXmlEvento, pXmlEnvioEvento);
}

// Carries the tax amounts, the quantity and the credits of an IBS/CBS event. The values are copied
// as received, with no check or rounding here. It is the one event method here that uses the
// address given by the client, and it applies no route to the event.
bool TdmFuncoesGeraisServer::EventoCBSIBS(
    int /*pEmpresa*/, int /*pRevenda*/, int pSequencia, const std::string& pTipoEvento, const std::string& pChaveAcesso,
    const std::string& pOrdem, const std::string& pWebService, const std::string& MotivoEvento,
    const std::string& sPfProtAutNFe, double PNrRequisicao, std::string& pDescrStatus, std::string& pProtocoloEvento,
    int& pStatus, std::string& pXmlEvento, std::string& pXmlEnvioEvento, int pFusoLocal, const std::string& POrgao,
    const std::string& pCNPJ, const std::string& pUNIDADE, double pIBS, double pCBS, double pQUANTIDADE,
    double pCRED_IBS, double pCRED_CBS, transport::DateTime dtPfData, double pBC, double pPCRED_IBS, double pPCRED_CBS,
    int pCCredPres) {
    TAplicacao& apl = *Aplicacao;
    TEvento evento;
    PreparaEvento(evento, apl, pSequencia, pTipoEvento, pChaveAcesso, kdt::Trim(MotivoEvento), PNrRequisicao,
                  pFusoLocal, POrgao, pCNPJ);
    // The address comes from the caller, so an empty pWebService leaves UrlEvento empty: there is
    // no fallback to the session's addresses.
    evento.UrlEvento = pWebService;
    evento.Ordem = pOrdem;
    evento.ProtAutNFe = sPfProtAutNFe;
    evento.Unidade = pUNIDADE;
    evento.vIBS = pIBS;
    evento.vCBS = pCBS;
    evento.vQUANTIDADE = pQUANTIDADE;
    // The names cross over here: the parameter pCRED_IBS feeds the field vCRED_IBS, while the
    // field pCRED_IBS, set further down, takes the parameter pPCRED_IBS. The CBS pair works the
    // same way. Matching them by equal names would swap the two figures.
    evento.vCRED_IBS = pCRED_IBS;
    evento.vCRED_CBS = pCRED_CBS;
    // DPag is shared by two kinds of event: here it takes dtPfData, and in EventoECONF the date
    // dtPfDataRec.
    evento.DPag = dtPfData.value;
    evento.vBC = pBC;
    evento.pCRED_IBS = pPCRED_IBS;
    evento.pCRED_CBS = pPCRED_CBS;
    evento.cCredPres = pCCredPres;
    return ExecutaEventoNFe(evento, "128", "eve", pDescrStatus, pProtocoloEvento, pStatus, pXmlEvento, pXmlEnvioEvento);
}

// Describes a payment for the financial reconciliation: its means, the paying and receiving
// parties with their states, the card details, the value and the date. All of it is copied
// unchanged into the event; only the reason text is trimmed.
bool TdmFuncoesGeraisServer::EventoECONF(
    int /*pEmpresa*/, int /*pRevenda*/, int pSequencia, const std::string& pTipoEvento, const std::string& pChaveAcesso,
    const std::string& /*pWebService*/, const std::string& MotivoEvento, double PNrRequisicao,
    std::string& pDescrStatus, std::string& pProtocoloEvento, int& pStatus, std::string& pXmlEvento,
    std::string& pXmlEnvioEvento, int pFusoLocal, const std::string& POrgao, const std::string& pCNPJ,
    const std::string& sPfTPAG, const std::string& sPfIndPag, const std::string& sPfCNPJPag,
    const std::string& sPfUFPag, const std::string& sPfCNPJIF, const std::string& sPftBand, const std::string& sPfcAut,
    const std::string& sPfCNPJReceb, const std::string& sPfUFReceb, double dPfValor, transport::DateTime dtPfDataRec) {
    TAplicacao& apl = *Aplicacao;
    TEvento evento;
    PreparaEvento(evento, apl, pSequencia, pTipoEvento, pChaveAcesso, kdt::Trim(MotivoEvento), PNrRequisicao,
                  pFusoLocal, POrgao, pCNPJ);
    evento.UrlEvento = apl.WsNfeEvento();
    evento.TPag = sPfTPAG;
    evento.IndPag = sPfIndPag;
    evento.CNPJPag = sPfCNPJPag;
    evento.UFPag = sPfUFPag;
    evento.CNPJIF = sPfCNPJIF;
    evento.tBand = sPftBand;
    evento.cAut = sPfcAut;
    evento.CNPJReceb = sPfCNPJReceb;
    evento.UFReceb = sPfUFReceb;
    evento.VPag = dPfValor;
    evento.DPag = dtPfDataRec.value;
    nfe::AplicaRota(evento, nfe::Rota::B, nfe::ModeloChave(pChaveAcesso), apl);
    return ExecutaEventoNFe(evento, "128", "eve", pDescrStatus, pProtocoloEvento, pStatus, pXmlEvento, pXmlEnvioEvento);
}

// Needs the authorization protocol of the document besides the common settings, and passes it on
// in ProtAutNFe. The session's event address is used as it stands, with no route applied.
bool TdmFuncoesGeraisServer::EventoProrrogSuspICMS(int /*pEmpresa*/, int /*pRevenda*/, int pSequencia,
                                                   const std::string& pTipoEvento, const std::string& pChaveAcesso,
                                                   const std::string& /*pWebService*/, const std::string& MotivoEvento,
                                                   const std::string& sPfProtAutNFe, double PNrRequisicao,
                                                   std::string& pDescrStatus, std::string& pProtocoloEvento,
                                                   int& pStatus, std::string& pXmlEvento, std::string& pXmlEnvioEvento,
                                                   int pFusoLocal, const std::string& POrgao,
                                                   const std::string& pCNPJ) {
    TAplicacao& apl = *Aplicacao;
    TEvento evento;
    PreparaEvento(evento, apl, pSequencia, pTipoEvento, pChaveAcesso, kdt::Trim(MotivoEvento), PNrRequisicao,
                  pFusoLocal, POrgao, pCNPJ);
    evento.UrlEvento = apl.WsNfeEvento();
    evento.ProtAutNFe = sPfProtAutNFe;
    return ExecutaEventoNFe(evento, "128", "eve", pDescrStatus, pProtocoloEvento, pStatus, pXmlEvento, pXmlEnvioEvento);
}

// Sends a correction letter: the event type is fixed at "110110" and the corrected text travels in
// the reason field. The stored XML gets the suffix "cce", which sets it apart from the "eve" of
// the other events.
bool TdmFuncoesGeraisServer::CartaCorrecaoNFe(int /*pEmpresa*/, int /*pRevenda*/, int pSequencia,
                                              const std::string& pChaveAcesso, const std::string& MotivoCC,
                                              double PNrRequisicao, std::string& pDescrStatus,
                                              std::string& pProtocoloEvento, int& pStatus, std::string& pXmlEvento,
                                              std::string& pXmlEnvioEvento, int pFusoLocal, const std::string& POrgao) {
    TAplicacao& apl = *Aplicacao;
    TEvento evento;
    PreparaEvento(evento, apl, pSequencia, "110110", pChaveAcesso, kdt::Trim(MotivoCC), PNrRequisicao, pFusoLocal,
                  POrgao, "");
    // The correction letter's own address is optional; when the session has none, the general
    // event address serves.
    evento.UrlEvento = !apl.WsNfeCartaCorrecao().empty() ? apl.WsNfeCartaCorrecao() : apl.WsNfeEvento();
    nfe::AplicaRota(evento, nfe::Rota::B, nfe::ModeloChave(pChaveAcesso), apl);
    return ExecutaEventoNFe(evento, "135", "cce", pDescrStatus, pProtocoloEvento, pStatus, pXmlEvento, pXmlEnvioEvento);
}

// Replaces the session's cancellation and event addresses with those of the branch's contingency
// state. The change is made in the shared Aplicacao, so the caller has to put the old values back,
// as CancelaNFe does with Restaura. When the branch has no matching row, both addresses become
// empty rather than keeping their former values.
void TdmFuncoesGeraisServer::CarregaUrlsContingencia(int pEmpresa, int pRevenda) {
    const std::optional<db::Row> linha =
        Db().Query(
                "select WEB.PRO_NFECANCELAMENTO, WEB.HOM_NFECANCELAMENTO, WEB.PRO_NFEEVENTO, WEB.HOM_NFEEVENTO "
                "from GER_NFE_WEBSERVICE WEB "
                "join GER_REVENDA REV on REV.NFE_UF_CONTINGENCIA = WEB.WS_UF "
                "where REV.EMPRESA = :Empresa and REV.REVENDA = :Revenda",
                {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
            .FirstRow();
    // Environment 1 is production and any other value counts as homologation. In environment 1,
    // coluna("NFEEVENTO") reads PRO_NFEEVENTO; in environment 2 it reads HOM_NFEEVENTO.
    const bool producao = Aplicacao->NfeAmbiente() == 1;
    const auto coluna = [&](const char* servico) {
        return linha ? linha->Get<std::string>((producao ? "PRO_" : "HOM_") + std::string(servico)) : std::string();
    };
    Aplicacao->SetWsNfeCancelamento(coluna("NFECANCELAMENTO"));
    Aplicacao->SetWsNfeEvento(coluna("NFEEVENTO"));
}

// Looks up the branch's normal state, not the contingency one, and yields "90" only when its type
// is exactly "SV". Any other type, or no row at all, gives an empty text, which CancelaNFe takes
// as a sign to use the branch's own state code.
void TdmFuncoesGeraisServer::RetornaOrgaoAutorizador(int pEmpresa, int pRevenda, std::string& pOrgao) {
    const std::string tipo = Db().Query(
                                     "select WEB.TIPO_AUTORIZADO "
                                     "from GER_NFE_WEBSERVICE WEB "
                                     "join GER_REVENDA REV on REV.NFE_UF_NORMAL = WEB.WS_UF "
                                     "where REV.EMPRESA = :Empresa and REV.REVENDA = :Revenda",
                                     {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                                 .OptionalScalar<std::string>()
                                 .value_or("");
    pOrgao = tipo == "SV" ? "90" : "";
}

// Cancels a document in four stages: choose the address and the organ, fill in the event, run it,
// and return or store the reply. pProtocoloCancel works both ways: a protocol passed in is sent in
// place of the emission protocol, and without one it receives the event's protocol. It does not go
// through ExecutaEventoNFe, since its outputs, accepted statuses and stored name differ.
bool TdmFuncoesGeraisServer::CancelaNFe(int pEmpresa, int pRevenda, const std::string& pChaveAcesso,
                                        const std::string& pProtocoloEmissao, const std::string& pJustificativa,
                                        const std::string& /*pWebService*/, const std::string& /*pVersao*/,
                                        double PNrRequisicao, std::string& pDescrStatusNFE,
                                        std::string& pProtocoloCancel, int& pStatus, std::string& pXmlCancel,
                                        int pFusoLocal, std::string& pDanfe, const std::string& sPfTipoEvento,
                                        int iPfSequencia) {
    TAplicacao& apl = *Aplicacao;

    // The two addresses a contingency cancellation changes come back when the
    // call ends, however it ends.
    struct Restaura {
        // The member order matters: apl is bound first, and the initializers of the two texts then
        // read the addresses through it. The object must also exist before CarregaUrlsContingencia
        // runs, or it would save the contingency addresses as the ones to restore.
        TAplicacao& apl;
        std::string evento = apl.WsNfeEvento();
        std::string cancelamento = apl.WsNfeCancelamento();
        ~Restaura() {
            apl.SetWsNfeEvento(evento);
            apl.SetWsNfeCancelamento(cancelamento);
        }
    } restaura{apl};

    // A document issued in contingency (emission type 6 or 7) is cancelled at
    // the contingency state.
    const std::string tipoEmissao = kdt::Copy(pChaveAcesso, 35, 1);
    // The emission type is the 35th character of the access key, counting from 1. A key with "1"
    // there keeps the session's addresses; one with "6" or "7" swaps them for the rest of this
    // call, so the address choices below must come after this line.
    if (tipoEmissao == "6" || tipoEmissao == "7") CarregaUrlsContingencia(pEmpresa, pRevenda);

    TEvento evento;
    // This type always goes to the event address with the branch's own state code, skipping the
    // organ lookup below.
    if (sPfTipoEvento == "110001") {
        evento.UrlEvento = apl.WsNfeEvento();
        evento.CodigoUF = apl.NfeCodigoUf();
    } else {
        // An empty cancellation address means that the cancellation is sent as an event. The organ
        // must match the service chosen, so the same flag picks the column: a filled address in
        // production reads PRO_ORGAO_CANCEL, and an empty one in homologation reads
        // HOM_ORGAO_EVENTO.
        const bool porCancelamento = !apl.WsNfeCancelamento().empty();
        evento.UrlEvento = porCancelamento ? apl.WsNfeCancelamento() : apl.WsNfeEvento();
        const bool producao = apl.NfeAmbiente() == 1;
        const char* coluna = porCancelamento ? (producao ? "PRO_ORGAO_CANCEL" : "HOM_ORGAO_CANCEL")
                                             : (producao ? "PRO_ORGAO_EVENTO" : "HOM_ORGAO_EVENTO");
        // A column name cannot be a bound parameter, so it is formatted into the text; it is one
        // of the four literals above. The alias ORGAO lets the result be read by one name
        // whichever column was chosen.
        const std::optional<db::Row> linha =
            Db().Query(fmt::format("select WEB.{} ORGAO from GER_NFE_WEBSERVICE WEB "
                                   "join GER_REVENDA REV on REV.NFE_UF_NORMAL = WEB.WS_UF "
                                   "where REV.EMPRESA = :Empresa and REV.REVENDA = :Revenda",
                                   coluna),
                       {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                .FirstRow();
        const std::string orgao = linha ? kdt::Trim(linha->Get<std::string>("ORGAO")) : std::string();
        // An empty or "0" organ counts as not configured. The authorizer is then asked: "90"
        // becomes code 90, and an empty answer leaves the branch's state code. A configured organ
        // such as "91" is used directly, and one that is not a number falls back to the state
        // code.
        if (orgao.empty() || orgao == "0") {
            std::string autorizador;
            RetornaOrgaoAutorizador(pEmpresa, pRevenda, autorizador);
            evento.CodigoUF = !autorizador.empty() ? kdt::StrToIntDef(autorizador, 0) : apl.NfeCodigoUf();
        } else {
            evento.CodigoUF = kdt::StrToIntDef(orgao, apl.NfeCodigoUf());
        }
    }

    // The session's other settings; the organ chosen above stays.
    const int codigoUF = evento.CodigoUF;
    nfe::ConfiguraSessao(evento, apl);
    evento.CodigoUF = codigoUF;
    // An empty type means the ordinary cancellation, "110111", and a zero sequence means the first
    // event, so callers may leave both unset.
    evento.TipoEvento = sPfTipoEvento.empty() ? "110111" : sPfTipoEvento;
    evento.Sequencia = iPfSequencia != 0 ? iPfSequencia : 1;
    evento.DtHrRequisicao = apl.DataHora(false, true);
    evento.ChaveNfe = pChaveAcesso;
    // The literal text "null" counts as no protocol, just like an empty one. The answer is kept in
    // a flag because it is needed twice: here to choose the protocol to send, and after the run to
    // decide whether pProtocoloCancel is filled.
    const bool semProtocolo = pProtocoloCancel.empty() || pProtocoloCancel == "null";
    evento.Protocolo = semProtocolo ? pProtocoloEmissao : pProtocoloCancel;
    evento.MotivoOUCorrecao = pJustificativa;
    evento.Lote = PNrRequisicao;
    evento.FusoLocal = pFusoLocal;
    const std::string modelo = nfe::ModeloChave(pChaveAcesso);
    nfe::AplicaRota(evento, nfe::Rota::A, modelo, apl);

    const bool ok = evento.Executa();
    if (ok) {
        // For models 59 and 65 in a branch that uses NFC-e, the caller gets the compacted XML and
        // the printable document, and nothing is stored here. In the other case pDanfe stays as
        // the caller passed it.
        if ((modelo == "59" || modelo == "65") && apl.UsaNFCe()) {
            pXmlCancel = evento.XmlCompactado;
            pDanfe = evento.Danfe;
        } else {
            pXmlCancel = evento.XmlRetorno();
            const std::string& s = evento.Status();
            // Several statuses count as a cancellation worth storing. They are compared as text,
            // so the leading zero of "07000" matters. The name is the key alone, without the
            // sequence that ExecutaEventoNFe appends, and the suffix is "can".
            if (s == "101" || s == "135" || s == "151" || s == "155" || s == "07000")
                GravaXmlDocumento(apl.PathNfeEmitida(), pChaveAcesso, evento.XmlRetorno(), "can");
        }
        // A protocol supplied by the caller is left untouched; only a missing one is replaced by
        // the protocol of this event.
        if (semProtocolo) pProtocoloCancel = evento.ProtocoloEvento;
    }
    // Set after a failed run as well, when the XML, the protocol and the printable document remain
    // as they came in.
    pDescrStatusNFE = evento.Motivo();
    pStatus = nfe::StatusInteiro(evento.Status());
    return ok;
}

}  // namespace dms
