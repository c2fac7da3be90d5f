// The NF-e emission of a stored invoice: EnviaNfe, EnviaNfeServer with its
// steps (pre-read, the already-authorised shortcut, the query by key, the
// choice of road, the issued XML file, the data-lake export and the DOME
// mark) and the wrappers of the operation objects.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/nfe_operacoes.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "dms/transport/callback.h"
#include "emissao_nfe.h"
#include "kdt/strings.h"
#include "reserva_emissao.h"

namespace dms {

namespace {

// A payment list without its trailing comma.
std::string SemVirgulaFinal(std::string lista) {
    // Only one comma goes: "a,b," becomes "a,b", and "a,," keeps its first comma. The parameter is
    // a copy, so the emission's own list is unchanged.
    if (!lista.empty() && lista.back() == ',') lista.pop_back();
    return lista;
}

// Gives an operation object its credentials, environment and version from the emission as it
// stands at that moment. After AtivaSvc the next object therefore gets the SVC version; the
// service's address is set by each caller.
template <class Objeto>
void PreencheObjeto(Objeto& o, const EmissaoNfe& e) {
    o.Ambiente = e.ambiente;
    o.CodigoUF = e.codigoUf;
    o.UrlWebService = e.urlIntegracao;
    o.SetCnpj(e.cnpj);
    o.SerialCertificado = e.certificado;
    o.TipoServico = e.tipoServico;
    o.PathCertificado = e.pathCertificado;
    o.PasswordCertificado = e.senhaCertificado;
    o.Versao = e.versao;
}

}  // namespace

// Adds the session's settings to the call and passes it to EnviaNfeServer. Most of the arguments
// are strings in a fixed order, so a misplaced one would still compile.
bool TdmNotaFiscalEletronicaServer::EnviaNfe(
    int PEmpresa, int PRevenda, int PRequisicao, int PNroNota, const std::string& PTipoTransacao,
    const std::string& PSerie, const std::string& PSituacaoEnvio, std::string& PStatusNFE,
    std::string& PDescrStatusNFE, std::string& PSituacaoNFE, std::string& vEmailCliente, std::string& vChaveNFe,
    std::string& vXMLNFe, transport::Callback* cbPfMensagem, int pFuso, const std::string& pPagamentosTef,
    const std::string& pPagamentosPOS, const std::string& pPagamentosDigitado, const std::string& pCnpjDes,
    const std::string& pResDes, const std::string& pEmailDes, const std::string& pTelDes) {
    // Company 1, branch 2, requisition 30 and invoice 4567 travel as "1;2;30;4567", and
    // EnviaNfeServer splits them again by position.
    const std::string chamada = std::to_string(PEmpresa) + ";" + std::to_string(PRevenda) + ";" +
                                std::to_string(PRequisicao) + ";" + std::to_string(PNroNota);
    const TAplicacao& a = *Aplicacao;
    return EnviaNfeServer(chamada, PTipoTransacao, PSerie, PSituacaoEnvio, a.CNPJ(), a.NfeTipoUtilizacao(),
                          a.WsIntegracaoNfe(), a.PathSchemaNfe(), a.NfeAmbiente(), a.NfeCodigoUf(),
                          a.NfeCertificado(), a.PathCertificado(), a.PasswordCertificado(), a.WsRecepcaoDpec(),
                          a.WsNfeRecepcao(), a.WsNfeRetRecepcao(), a.WsNfeCancelamento(), a.WsNfeInutilizacao(),
                          a.WsNfeConsultaProtocolo(), a.WsNfeStatusServico(), a.WsNfeEvento(),
                          a.WsNfeCartaCorrecao(), a.PathNfeEmitida(), PStatusNFE, PDescrStatusNFE, PSituacaoNFE,
                          vEmailCliente, vChaveNFe, vXMLNFe, cbPfMensagem, pFuso, pPagamentosTef, pPagamentosPOS,
                          pPagamentosDigitado, pCnpjDes, pResDes, pEmailDes, pTelDes);
}

// Runs the whole emission: claim the invoice, read what is stored, ask the authority what it
// knows, and only then choose a road. The unnamed parameters are accepted but not used; the
// service addresses are read from the session in step 6. The return value is e.resultado, and the
// details come back in the output strings.
bool TdmNotaFiscalEletronicaServer::EnviaNfeServer(
    const std::string& PEmpRevReqNroNota, const std::string& PTipoTransacao, const std::string& PSerie,
    const std::string& PSituacaoEnvio, const std::string& PCNPJ, const std::string& PNfeTipoUtilizacao,
    const std::string& PWsIntegracaoNfe, const std::string&, int PNfeAmbiente, int PNfeCodigoUf,
    const std::string& PNfeCertificado, const std::string& PPathCertificado, const std::string& PPasswordCertificado,
    const std::string& PWsRecepcaoDpec, const std::string&, const std::string&, const std::string&,
    const std::string&, const std::string&, const std::string&, const std::string&, const std::string&,
    const std::string& PPathNfeEmitida, std::string& PStatusNFE, std::string& PDescrStatusNFE,
    std::string& PSituacaoNFE, std::string& vEmailCliente, std::string& vChaveNFe, std::string& vXMLNFe,
    transport::Callback* cbPfMensagem, int pFuso, const std::string& pPagamentosTef,
    const std::string& pPagamentosPOS, const std::string& pPagamentosDigitado, const std::string& pCnpjDes,
    const std::string& pResDes, const std::string& pEmailDes, const std::string& pTelDes) {
    // The emission holds references to the caller's strings, so PStatusNFE and e.PStatusNFE are
    // one variable. Each operation that writes its status into e changes what the tests below
    // read.
    EmissaoNfe e(PStatusNFE, PDescrStatusNFE, PSituacaoNFE, vEmailCliente, vChaveNFe, vXMLNFe);
    const TAplicacao& apl = *Aplicacao;

    // 1. Company, branch, requisition and number.
    e.empresa = kdt::StrToInt(kdt::SeparaCampos(PEmpRevReqNroNota, 1, ";"));
    e.revenda = kdt::StrToInt(kdt::SeparaCampos(PEmpRevReqNroNota, 2, ";"));
    e.requisicao = kdt::StrToInt(kdt::SeparaCampos(PEmpRevReqNroNota, 3, ";"));
    e.notaChamada = kdt::StrToInt(kdt::SeparaCampos(PEmpRevReqNroNota, 4, ";"));
    e.serieChamada = PSerie;
    e.tipoTransacao = PTipoTransacao;
    e.situacaoEnvio = PSituacaoEnvio;
    // A caller that reports a failed sending already makes this a possible resend; the stored
    // situation and status can add to that after the pre-read, but do not take it back.
    e.jaEnviada = PSituacaoEnvio == "E";
    e.cnpj = PCNPJ;
    e.tipoServico = PNfeTipoUtilizacao;
    e.urlIntegracao = PWsIntegracaoNfe;
    e.ambiente = PNfeAmbiente;
    e.codigoUf = PNfeCodigoUf;
    e.certificado = PNfeCertificado;
    e.pathCertificado = PPathCertificado;
    e.senhaCertificado = PPasswordCertificado;
    e.urlDpec = PWsRecepcaoDpec;
    e.pathNfeEmitida = PPathNfeEmitida;
    e.callback = cbPfMensagem;
    e.pFuso = pFuso;
    e.pagamentosTef = pPagamentosTef;
    e.pagamentosPos = pPagamentosPOS;
    e.pagamentosDigitado = pPagamentosDigitado;
    e.cnpjDes = pCnpjDes;
    e.resDes = pResDes;
    e.emailDes = pEmailDes;
    e.telDes = pTelDes;

    // 2. The coupon override.
    const bool cupom = bPbNotaCupom && iPbNumeroNotaCupom != 0 && !sPbSerieNotaCupom.empty();
    // Number and series change together. The call's own pair is kept because the customer lookup
    // of step 4 and the DOME mark still need it.
    e.nota = cupom ? iPbNumeroNotaCupom : e.notaChamada;
    e.serie = cupom ? sPbSerieNotaCupom : e.serieChamada;

    // One emission of an invoice at a time, in any session of any server on
    // the database: a second call while one runs is refused and stores
    // nothing. The claim is held until the call returns.
    const ReservaEmissaoNfe emEnvio(Db(), e.empresa, e.revenda, e.nota, e.serie, e.tipoTransacao);
    // The refusal comes before the pre-read and fills only the description; the caller's status
    // and situation stay as they were passed.
    if (!emEnvio.Tomada()) {
        PDescrStatusNFE = "A NF-e " + std::to_string(e.nota) + " série " + e.serie +
                          " já está sendo enviada por outra sessão. Aguarde o fim desse envio e consulte a situação "
                          "da nota.";
        return false;
    }

    // 3. Pre-read.
    const auto nota = Db().Query(std::string("select C.NFE_CHAVE_ACESSO, C.DPEC_CHAVE_NFE, C.CLIENTE, N.XML_NFE, "
                                             "N.XML_NFE_DPEC, C.CONTATO, C.NFE_SITUACAO, C.CSTAT, C.NFE_XMOTIVO, "
                                             "C.NFE_FORMA_ENVIO, C.COD_MODELO_NF_USOFISCAL") +
                                     kNotaComNfe,
                                 ChaveDaNota(e))
                          .OptionalRow();
    // Without a row the keys and XML stay empty and the customer stays at -1.
    if (nota) {
        const db::Row& r = *nota;
        e.chave = r["NFE_CHAVE_ACESSO"].AsString();
        e.chaveDpec = r["DPEC_CHAVE_NFE"].AsString();
        // A null customer becomes 0, which differs from -1 for no row at all. Step 4 looks for
        // another customer only on 0, and the e-mail lookup is skipped only on -1.
        e.cliente = r["CLIENTE"].IsNull() ? 0 : r["CLIENTE"].AsFloat();
        e.xmlNfe = r["XML_NFE"].AsString();
        e.xmlDpec = r["XML_NFE_DPEC"].AsString();
        e.contato = r["CONTATO"].AsInteger();
        // Null becomes empty text and not "0", because any status text marks the document as
        // possibly sent.
        e.statusGravado = r["CSTAT"].IsNull() ? std::string() : std::to_string(r["CSTAT"].AsInteger());
        e.formaEnvio = r["NFE_FORMA_ENVIO"].AsString();
        e.modelo = kdt::Trim(r["COD_MODELO_NF_USOFISCAL"].AsString());
        Aplicacao->SetDiretorioTxtContigencia(e.xmlNfe);
        // Models 65 (NFC-e) and 59 (CF-e SAT) go through the gateway, with their own service type
        // and address. The flag also turns off the query by key, the local signature and the DOME
        // mark.
        if (apl.UsaNFCe() && (e.modelo == "65" || e.modelo == "59")) {
            e.gateway = true;
            e.tipoServico = e.modelo == "65" ? "MD" : "SS";
            e.urlIntegracao = apl.UrlQexClient();
        }
        const std::string situacao = r["NFE_SITUACAO"].AsString();
        e.situacaoGravada = kdt::Trim(situacao);
        // Any trace of an earlier call is enough. Marking too many documents costs an extra
        // conclusive query; missing one could send the same invoice twice.
        e.jaEnviada = e.jaEnviada || !e.situacaoGravada.empty() || !e.statusGravado.empty();
        // Fills the answers from the stored row, so that step 5 can return without contacting the
        // authority.
        if (e.statusGravado == "100" && situacao == "A") {
            PStatusNFE = e.statusGravado;
            PDescrStatusNFE = r["NFE_XMOTIVO"].AsString();
            vChaveNFe = e.chave;
            vXMLNFe = e.xmlNfe;
            PSituacaoNFE = situacao;
        }
    }

    // 4. The customer of the invoice a coupon replaces.
    if (e.cliente == 0 && bPbNotaCupom) {
        // Uses the number and series of the call, since the effective ones belong to the coupon
        // that has no customer.
        const auto cliente = Db().Query("select CLIENTE from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = "
                                        ":Revenda and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie and "
                                        "TIPO_TRANSACAO = :Transacao order by CONTADOR",
                                        {{"Empresa", e.empresa},
                                         {"Revenda", e.revenda},
                                         {"Nota", e.notaChamada},
                                         {"Serie", e.serieChamada},
                                         {"Transacao", e.tipoTransacao}})
                                 .OptionalRow();
        if (cliente) e.cliente = (*cliente)["CLIENTE"].AsFloat();
    }

    // Returns only the first of the customer's addresses. It captures by reference, so it sees the
    // customer found in step 4.
    const auto emailDoCliente = [&] {
        if (e.cliente == -1) return;
        std::string nome, emails, primeiro;
        RetornaNomeEmailCliente(e.cliente, nome, emails, primeiro);
        vEmailCliente = primeiro;
    };

    // 5. Already authorised.
    if (PSituacaoNFE == "A" && Autorizado(PStatusNFE)) {
        // The call ends here: no query, no XML file, no data-lake export and no DOME mark for a
        // document found authorised in the store.
        emailDoCliente();
        return true;
    }

    // 6. Transaction kind and branch settings.
    const auto tipo = Db().Query("select TIPO from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and TIPO_TRANSACAO = "
                                 ":Transacao",
                                 {{"Empresa", e.empresa}, {"Transacao", e.tipoTransacao}})
                          .OptionalRow();
    e.tipoMovimento = tipo ? (*tipo)["TIPO"].AsString() : std::string();
    const auto revenda =
        Db().Query("select R.ATIVA_DPEC_AUTOMATICO, R.FUSO_HORARIO, R.TEMPO_MAX_RETORNO_SEFAZ, W.WS_UF, W.ATIVO from "
                   "GER_REVENDA R join GER_NFE_WEBSERVICE W on W.WS_UF = R.NFE_UF_NORMAL where R.EMPRESA = :Empresa "
                   "and R.REVENDA = :Revenda",
                   {{"Empresa", e.empresa}, {"Revenda", e.revenda}})
            .OptionalRow();
    // The inner join means that a branch whose NFE_UF_NORMAL has no web service row gets none of
    // these values. Its time zone and wait stay 0, and the automatic contingency stays off.
    if (revenda) {
        e.ativaDpecAutomatico = (*revenda)["ATIVA_DPEC_AUTOMATICO"].AsString();
        e.fusoHorario = (*revenda)["FUSO_HORARIO"].AsInteger();
        // Code 3 gives 7000 ms, while a value such as 500 is taken as 500 ms.
        e.tempoRetornoMs = TempoRetornoSefazMs((*revenda)["TEMPO_MAX_RETORNO_SEFAZ"].AsInteger());
        e.wsUf = (*revenda)["WS_UF"].AsString();
        e.wsAtivo = (*revenda)["ATIVO"].AsString();
    }
    // These are the normal service's addresses; AtivaSvc may replace them later, so operations
    // must read them from e.
    e.urlRecepcao = apl.WsNfeRecepcao();
    e.urlRetRecepcao = apl.WsNfeRetRecepcao();
    e.urlConsulta = apl.WsNfeConsultaProtocolo();
    e.urlStatus = apl.WsNfeStatusServico();
    e.versao = apl.VersaoNfeOrigem();
    e.sincronia = apl.SincroniaNfeOrigem();

    // 7. A clean start.
    PStatusNFE.clear();
    // Must come after step 5, which decides by these same strings.
    PDescrStatusNFE.clear();
    vXMLNFe.clear();
    e.protocolo.clear();
    e.xmlRetorno.clear();
    e.recibo.clear();
    e.dataRegistroDpec = 0;
    HistoricoEmissao(e, "NF-e consultando situação da NF-e antes do envio.");

    // 8. What the authority already knows, under the key and then under the
    // contingency key (whose own XML is the authorised document then).
    bool encontrada = false;
    // Kept apart because the query of the contingency key overwrites the status, and the check on
    // a resend below needs the first answer.
    std::string statusChave;  // what the query of the key answered
    if (!e.gateway) {
        // Stores a document the authority already holds as authorised. It uses the answer of the
        // last query and the current e.chave, so both must belong to the document given.
        const auto achada = [&](const std::string& xml) {
            vXMLNFe = GeraXmlNfeProc(e, xml, e.xmlRetorno);
            PSituacaoNFE = "A";
            ResultadoNfe r = ResultadoDaEmissao(e, vXMLNFe);
            r.recibo.clear();
            AtualizaNotaNfe(e, r);
            vChaveNFe = e.chave;
            e.resultado = true;
        };
        // An authorisation counts only with its protocol number.
        const auto conclusiva = [&](bool consultou) {
            // A "100" without a protocol number does not settle the matter, while a "217" needs
            // none. A failed call never does, whatever status it left behind.
            return consultou && RespostaConclusiva(PStatusNFE) &&
                   (!Autorizado(PStatusNFE) || !kdt::Trim(e.protocolo).empty());
        };
        e.consultaConclusiva = conclusiva(ConsultaNfeChave(e, e.chave));
        statusChave = PStatusNFE;
        if (e.consultaConclusiva && Autorizado(PStatusNFE)) {
            achada(e.xmlNfe);
            encontrada = true;
        } else if (!kdt::Trim(e.chaveDpec).empty() && e.chaveDpec != e.chave) {
            // The second query overwrites status and reason, so the first answer is saved in case
            // it must be reported.
            const std::string statusNormal = PStatusNFE;
            const std::string motivoNormal = PDescrStatusNFE;
            const bool dpecConclusiva = conclusiva(ConsultaNfeChave(e, e.chaveDpec));
            if (dpecConclusiva && Autorizado(PStatusNFE)) {
                // The key changes before the document is stored; in the other order the
                // authorisation would be recorded under the normal key.
                e.chave = e.chaveDpec;
                // Falls back to the normal XML when no contingency XML was stored.
                achada(kdt::Trim(e.xmlDpec).empty() ? e.xmlNfe : e.xmlDpec);
                encontrada = true;
            } else if (e.consultaConclusiva && !dpecConclusiva) {
                // Both keys must be settled. If the normal key answers "217" but the query of the
                // contingency key fails, the document may still be authorised under the second
                // key, so the whole check counts as inconclusive.
                e.consultaConclusiva = false;
            } else if (!e.consultaConclusiva) {
                // What the normal key's query answered is what stopped the road.
                PStatusNFE = statusNormal;
                // Otherwise the history would show the answer about the contingency key as the
                // cause.
                PDescrStatusNFE = motivoNormal;
            }
        }
    }

    // A document an earlier call may have sent goes nowhere (no sending, no
    // switch to the virtual contingency service, no DPEC/EPEC) until the
    // authority says what it knows of it: otherwise one number could be
    // authorised twice, or under two keys.
    if (!encontrada && !e.gateway && e.jaEnviada && !e.consultaConclusiva) {
        const std::string texto =
            "NF-e não enviada: a consulta da situação antes do envio não teve resposta conclusiva, e a NF-e pode "
            "ter sido enviada antes. Ela será enviada de novo só quando a SEFAZ responder que não a conhece.\r\n "
            "Status: [" +
            PStatusNFE + "]-[" + PDescrStatusNFE + "]";
        // The invoice's stored outcome is left alone here; recording "E" would lose the fact that
        // it was issued in contingency.
        if (e.situacaoGravada == "C") {
            // A document in contingency stays so.
            PSituacaoNFE = "C";
            HistoricoEmissao(e, texto);
        } else {
            PSituacaoNFE = "E";
            AtualizaNotaNfe(e, ResultadoSemDocumento(e));
            HistoricoEmissao(e, texto);
        }
        vChaveNFe = e.chave;
        e.resultado = false;
        // From here the flag means only that the road is skipped, not that an authorisation was
        // found. The result stays false, and the situation "C" or "E" keeps step 12 from running.
        encontrada = true;  // the road is not taken
    } else if (!encontrada && !e.gateway && e.jaEnviada && statusChave != "217" &&
               (e.situacaoEnvio == "P" || e.situacaoEnvio == "V" || e.situacaoEnvio == "C")) {
        // The authority knows the document (denied, cancelled): it is
        // handled as a failed sending is, by the check before sending.
        e.situacaoEnvio = "E";
    }

    if (!encontrada) {
        // 9. The road.
        const std::string tipoContingencia = apl.TipoContingenciaNFe();
        if (e.gateway) {
            e.servicoDisponivel = true;
            EmiteViaGateway(e);
        } else {
            // Overwrites the status left by the query by key; what that query settled survives in
            // consultaConclusiva and situacaoEnvio.
            VerificaStatusServico(apl.VersaoNfeOrigem(), apl.WsNfeStatusServico(), e.ambiente, e.codigoUf,
                                  e.urlIntegracao, e.cnpj, e.certificado, e.pathCertificado, e.senhaCertificado,
                                  e.tipoServico, PStatusNFE, PDescrStatusNFE);
            e.servicoDisponivel = PStatusNFE == "107" || PStatusNFE == "113";
            if (!e.servicoDisponivel && tipoContingencia == "S") {
                // If the SVC does not answer as available, the emission goes on to
                // EmiteEmContingencia, which records that both services are down.
                if (ServicoSvcDisponivel(e)) {
                    AtivaSvc(e);
                    e.servicoDisponivel = true;
                }
            } else {
                // Switching a whole state needs all four conditions: the branch allows it, the
                // state is still active, the contingency type is "D" and the service is down. Once
                // ATIVO is "N" the switch and its messages are not repeated.
                if (e.ativaDpecAutomatico == "S" && e.wsAtivo == "S" && tipoContingencia == "D" &&
                    !e.servicoDisponivel)
                    AtivaDpecAutomatico(e, e.wsUf);
                // A state already switched off stays in contingency even when its service answers
                // "107"; only setting ATIVO back to "S" brings normal sending back.
                if (e.ativaDpecAutomatico == "S" && e.wsAtivo != "S") e.servicoDisponivel = false;
            }
            if (!e.servicoDisponivel) {
                if (tipoContingencia == "T") {
                    PStatusNFE = "98";
                    PDescrStatusNFE = "Nota enviada manualmente para SEFAZ";
                    PSituacaoNFE = "P";
                }
                EmiteEmContingencia(e);
            } else {
                // 10. The normal road.
                EnvioNormal(e);
            }
        }
        // 11.
        vChaveNFe = e.chave;
    }

    // 12. The authorised document's file, the customer's address and the
    // data-lake export.
    if ((Autorizado(PStatusNFE) || PStatusNFE == "06000") && PSituacaoNFE == "A") {
        // Also reached by a document that step 8 found authorised, so its file is written even
        // though nothing was sent in this call.
        GravaArquivoXml(e.pathNfeEmitida, e.chave + "-nfe.xml", vXMLNFe);
        emailDoCliente();
        TdmFuncoesGeraisServer* fg = dmFuncoesGeraisServer ? dmFuncoesGeraisServer : RetornadmFuncoesGeraisServer();
        // The document is already authorised at this point, so a missing module is only logged; an
        // exception here would hide a successful emission from the caller.
        if (!fg) {
            RegistraErro("Exportação ao data lake não iniciada: a sessão não tem o módulo de funções gerais.",
                         "TdmNotaFiscalEletronicaServer", "", "", "EnviaSoldItemsDataLake");
        } else if (fg->UtilizaDataLake(e.empresa)) {
            fg->EnviaSoldItemsDataLake(e.empresa, e.revenda, e.nota, e.serie, e.tipoTransacao, e.contato, 0);
        }
    }

    // 13. The DOME mark of the call's invoice.
    const auto dome = Db().Query("select ATIVO_DOME from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                                 {{"Empresa", e.empresa}, {"Revenda", e.revenda}})
                          .OptionalRow();
    // A branch that is not found counts as not using DOME.
    const std::string ativoDome = dome ? (*dome)["ATIVO_DOME"].AsString() : std::string("N");
    if (!e.gateway && (PSituacaoNFE == "A" || PSituacaoNFE == "D") && ativoDome == "S") {
        GravaLogDome("DOME ATIVO - Empresa: " + std::to_string(e.empresa) + " Revenda: " + std::to_string(e.revenda));
        GravaLogDome("SituacaoNFE= " + PSituacaoNFE + " StatusNFE:" + PStatusNFE);
        const std::string sql =
            "update FAT_MOVIMENTO_CAPA set TIPO_PROCESSO_DOME = 'E' where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Transacao";
        GravaLogDome("Update: " + sql);
        // Marks the invoice of the call, not the coupon that may have replaced it. CONTADOR is not
        // in the condition, so each row with this number, series and transaction is marked.
        Db().Execute(sql, {{"Empresa", e.empresa},
                           {"Revenda", e.revenda},
                           {"Nota", e.notaChamada},
                           {"Serie", e.serieChamada},
                           {"Transacao", e.tipoTransacao}});
    }

    // 14.
    return e.resultado;
}

// Asks the authority about one key and copies the whole answer into e, even when the call failed.
// True means that the operation worked, not that the document is authorised: callers must test the
// status, and save any earlier answer they still need.
bool TdmNotaFiscalEletronicaServer::ConsultaNfeChave(EmissaoNfe& e, const std::string& pChave) {
    TConsultaNFe consulta;
    PreencheObjeto(consulta, e);
    consulta.UrlConsultaNfe = e.urlConsulta;
    consulta.ChaveNfe = pChave;
    const bool ok = consulta.Executa();
    e.PStatusNFE = consulta.Status();
    e.PDescrStatusNFE = consulta.Motivo();
    e.protocolo = consulta.Protocolo;
    // Read back from the object, so it tells which key the answer in e is about; e.chave itself is
    // not changed.
    e.chaveConsulta = consulta.ChaveNfe;
    e.xmlRetorno = consulta.XmlRetorno();
    e.danfe = consulta.Danfe;
    e.urlDanfe = consulta.UrlDanfe;
    e.xmlCompactado = consulta.XmlCompactado;
    e.nCFe = consulta.nCFe;
    e.serieSat = consulta.nSerieSAT;
    return ok;
}

// Signs the XML with the emission's certificate. Status and reason go to their own fields, so a
// signature does not disturb the authority's answer in PStatusNFE.
bool TdmNotaFiscalEletronicaServer::AssinaXmlNfe(EmissaoNfe& e, const std::string& pTipo, const std::string& pXml,
                                                 std::string& pXmlAssinado) {
    // For the gateway the XML passes through unsigned, with a status set by hand so that the
    // caller finds a filled value.
    if (e.gateway) {
        pXmlAssinado = pXml;
        e.statusAssinatura = "0000";
        e.motivoAssinatura.clear();
        return true;
    }
    TAssinaNFe assina;
    assina.XmlNfe = pXml;
    assina.SetCnpj(e.cnpj);
    assina.SerialCertificado = e.certificado;
    assina.TipoServico = e.tipoServico;
    assina.PathCertificado = e.pathCertificado;
    assina.PasswordCertificado = e.senhaCertificado;
    assina.UrlWebService = e.urlIntegracao;
    assina.TipoAssinatura = pTipo;
    const bool ok = assina.Executa();
    e.statusAssinatura = assina.Status();
    e.motivoAssinatura = assina.Motivo();
    // Assigned on failure too, so the returned flag must be checked before the text is used.
    pXmlAssinado = assina.XmlRetorno();
    return ok;
}

// Sends the document to the current reception address, normal or SVC, and copies the answer into
// e. Depending on the answer, e then holds a protocol, or a receipt for ConsultaRecibo.
bool TdmNotaFiscalEletronicaServer::EnviaLoteNfe(EmissaoNfe& e, const std::string& pXml) {
    TRecepcaoNFe envio;
    PreencheObjeto(envio, e);
    envio.urlRecepcao = e.urlRecepcao;
    envio.Sincronia = e.sincronia;
    envio.EmiteNFCeContingencia = Aplicacao->bPbEmiteNFCeContingencia();
    envio.Lote = e.requisicao;
    envio.XmlNfe = pXml;
    envio.PagamentosTEF = SemVirgulaFinal(e.pagamentosTef);
    envio.PagamentosPOS = SemVirgulaFinal(e.pagamentosPos);
    envio.PagamentosDigitado = SemVirgulaFinal(e.pagamentosDigitado);
    const bool ok = envio.Executa();
    // The service may answer with another key, which then becomes the document's. An empty one
    // must not erase the key already known.
    if (!envio.ChaveNfe.empty()) e.chave = envio.ChaveNfe;
    e.xmlRetorno = envio.XmlRetorno();
    e.PStatusNFE = envio.Status();
    e.PDescrStatusNFE = envio.Motivo();
    if (!ok) e.PDescrStatusNFE += " - [" + envio.Detalhe() + "]";
    e.protocolo = envio.Protocolo;
    // Without a receipt, up to 15 characters of the protocol take its place; a shorter or empty
    // protocol is taken as it is, without an error.
    e.recibo = !envio.NroRecibo.empty() ? envio.NroRecibo : envio.Protocolo.substr(0, 15);
    e.danfe = envio.Danfe;
    // When a CF-e number came back, the address already in e is kept.
    if (envio.nCFe.empty()) e.urlDanfe = envio.UrlDanfe;
    e.xmlCompactado = envio.XmlCompactado;
    if (Aplicacao->SistemaSAT() > 0) {
        e.nCFe = envio.nCFe;
        e.serieSat = envio.nSerieSAT;
        e.retornoSat = envio.RetornoSAT;
    }
    return ok;
}

// Asks for the result of a batch by its receipt. Unlike ConsultaNfeChave it leaves the key, the
// DANFE and the coupon fields alone.
bool TdmNotaFiscalEletronicaServer::ConsultaRecibo(EmissaoNfe& e, const std::string& pRecibo) {
    TRetRecepcaoNFe recibo;
    PreencheObjeto(recibo, e);
    recibo.urlRetRecepcao = e.urlRetRecepcao;
    recibo.NroRecibo = pRecibo;
    const bool ok = recibo.Executa();
    e.PStatusNFE = recibo.Status();
    e.PDescrStatusNFE = recibo.Motivo();
    e.xmlRetorno = recibo.XmlRetorno();
    e.protocolo = recibo.Protocolo;
    return ok;
}

// Waits for a document still being processed, with up to 25 rounds of 5 seconds, about 125 seconds
// of waiting before scaling. The wait comes first, as the document needs time before it is worth
// asking.
bool TdmNotaFiscalEletronicaServer::CicloEspera(EmissaoNfe& e) {
    bool consultou = false;
    for (int i = 0; i < 25; ++i) {
        EsperaNfe(5000);
        consultou = ConsultaNfeChave(e, e.chave);
        // Any status other than "104" or "105" ends the loop, including one left by a failed call;
        // the return value then tells whether that last answer settled anything.
        if (!EmProcessamento(e.PStatusNFE)) break;
    }
    return consultou && RespostaConclusiva(e.PStatusNFE);
}

// Repeats the query until one call works, whatever status it brings, so the caller still has to
// judge the answer. The first query is immediate; up to 25 more follow, each after 5 seconds.
bool TdmNotaFiscalEletronicaServer::ConsultaAteResponder(EmissaoNfe& e) {
    const PrazoNfe prazo(26 * 5000);
    for (int consulta = 1; consulta <= 26; ++consulta) {
        if (consulta > 1) {
            // The limit is 26 * 5000 = 130000 ms, counting the queries as well as the waits. Slow
            // answers can therefore end the loop before the 26th query.
            if (prazo.Esgotado()) return false;
            EsperaNfe(5000);
        }
        if (ConsultaNfeChave(e, e.chave)) return true;
    }
    return false;
}

// Makes sure an authorisation has its protocol number. With one at hand no query is made;
// otherwise the key is queried, which replaces the status and protocol in e.
bool TdmNotaFiscalEletronicaServer::ProtocoloConfirmado(EmissaoNfe& e) {
    if (!kdt::Trim(e.protocolo).empty()) return true;
    // The query must stay first in the chain, because the two tests after it read the values it
    // has just written.
    return ConsultaNfeChave(e, e.chave) && Autorizado(e.PStatusNFE) && !kdt::Trim(e.protocolo).empty();
}

}  // namespace dms
