// The contingency of an NF-e when the authority's service is down: the
// automatic switch of a state to DPEC with the administrators' message, and
// the DPEC/EPEC registration of the invoice's contingency version.
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/nfe_arquivo.h"
#include "dms/nfe_dpec.h"
#include "dms/nfe_evento.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rotas_contingencia.h"

namespace dms::nfe {

namespace {

// Written in capitals because SubstituiRegistroDpec looks for it in an upper-case copy of the XML.
constexpr const char* kRegistroDpec = "@REG_DPEC@";

// The operation's connection settings from the call's.
void Configura(TNfeObjeto& objeto, const ConfiguracaoDpec& config) {
    objeto.Ambiente = config.ambiente;
    objeto.CodigoUF = config.codigoUf;
    objeto.UrlWebService = config.urlIntegracao;
    objeto.SetCnpj(config.cnpj);
    objeto.SerialCertificado = config.serialCertificado;
    objeto.PathCertificado = config.pathCertificado;
    objeto.PasswordCertificado = config.senhaCertificado;
    objeto.TipoServico = config.tipoServico;
}

// What DPEC and EPEC both carry of the document: the issuer's registration,
// the recipient and the totals, and the batch.
template <class Registro>
void PreencheDocumento(Registro& r, const DocumentoDpec& documento, int lote) {
    // A template, so one body fills both TRecepcaoDpec and TEvento. A value added here goes to
    // both kinds of registration.
    r.IEEmitente = documento.ieEmitente;
    r.SetCpfCnpj(documento.cpfCnpjDestinatario);
    r.UF = documento.ufDestinatario;
    r.vNF = documento.vNF;
    r.vICMS = documento.vICMS;
    r.vST = documento.vST;
    r.Lote = lote;
}

}  // namespace

std::string MensagemDpecAutomatico(const std::string& uf, kdt::TDateTime quando) {
    // In these formats "nn" is the minutes and "mm" the month, so the two must not be exchanged.
    return "O WebService: [" + uf + "] entrou em DPEC automatico às [" +
           kdt::FormatDateTime("dd/mm/yyyy hh:nn", quando) +
           "].\r\n\r\nTodas as NF-e emitidas a partir deste momento serão enviadas desta forma\r\n"
           "até que seja ativado o envio normal, pelo menu [Vesk DMS > Configuração > Cadastros > Status dos "
           "WebService de NF-e].";
}

// Switches the state off for normal sending and tells each administrator. The update reaches
// beyond the current invoice: EnviaNfeServer reads ATIVO for each branch tied to this state and,
// where the automatic switch is on, treats the service as down until ATIVO is "S" again.
void AtivaDpecAutomatico(db::Connection& conexao, TAplicacao& aplicacao, const std::string& uf) {
    // The text is built once, so all the recipients read the same time of the switch.
    const std::string mensagem = MensagemDpecAutomatico(uf, aplicacao.DataHora(false, true));
    // Group 0 and menu 15195 make one list: a user in both gets one message.
    const auto administradores = conexao.Query(kAdministradoresNfe).Rows();
    (void)conexao.Execute("update GER_NFE_WEBSERVICE set ATIVO = 'N' where WS_UF = :Uf", {{"Uf", uf}});
    // With no administrators nothing is inserted, but the state has already been switched.
    for (const db::Row& administrador : administradores) {
        (void)conexao.Execute(
            "insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, SITUACAO) "
            "values (:Data, :Origem, :Destino, :Assunto, :Mensagem, 'N')",
            {{"Data", db::Value::DateTime(aplicacao.DataHora(true, true))},
             {"Origem", aplicacao.Usuario()},
             {"Destino", administrador.Get<int>("USUARIO")},
             {"Assunto", "Ativação de DPEC"},
             {"Mensagem", mensagem}});
    }
}

// Replaces each mark, in any mix of capitals, with the number and the date. The search runs on an
// upper-case copy while the pieces are cut from the original, which keeps the case of the rest;
// this relies on both texts having the same length in bytes.
std::string SubstituiRegistroDpec(const std::string& xml, const std::string& numero, kdt::TDateTime dataHora) {
    const std::string registro = numero + " " + kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", dataHora);
    const std::string maiusculo = kdt::UpperCase(xml);
    const std::string marca = kRegistroDpec;
    std::string saida;
    std::size_t de = 0;
    // For "ab@Reg_Dpec@c" the mark is found at 2, "ab" and the registration are appended, and the
    // next search starts at 2 + 10 = 12. Inserted text is never searched, so the loop ends.
    for (std::size_t pos = maiusculo.find(marca); pos != std::string::npos; pos = maiusculo.find(marca, de)) {
        saida.append(xml, de, pos - de).append(registro);
        de = pos + marca.size();
    }
    // Adds what follows the last mark; without a mark this is the whole XML, unchanged.
    return saida.append(xml, de, std::string::npos);
}

// The address alone decides between the two services. The test is case-sensitive, and an empty
// address, or one that begins with the word, counts as DPEC.
bool EnderecoEpec(const std::string& url) {
    const std::size_t pos = url.find("RecepcaoEvento");
    return pos != std::string::npos && pos > 0;
}

// Registers through the DPEC service or as an EPEC event, depending on the address, and brings
// both answers into one structure so the caller need not know which was used. Registro is filled
// on failure as well.
bool RegistraDpec(const DocumentoDpec& documento, const ConfiguracaoDpec& config, RegistroDpec& registro) {
    bool ok = false;
    std::string detalhe;
    if (!EnderecoEpec(config.urlDpec)) {
        TRecepcaoDpec dpec;
        Configura(dpec, config);
        dpec.urlRecepcaoDpec = config.urlDpec;
        dpec.Versao = config.versao;
        dpec.chNFe = documento.chave;
        dpec.verProc = config.verProc;
        PreencheDocumento(dpec, documento, config.lote);
        ok = dpec.Executa();
        registro.xmlRetorno = dpec.XmlRetorno();
        registro.numero = dpec.NroRegDpec();
        registro.dataHora = dpec.DtHrRegDpec();
        registro.status = dpec.Status();
        registro.motivo = dpec.Motivo();
        detalhe = dpec.Detalhe();
    } else {
        TEvento epec;
        Configura(epec, config);
        epec.UrlEvento = config.urlDpec;
        // EPEC takes the version of the normal service, whereas DPEC above takes the emission's
        // current one.
        epec.Versao = config.versaoOrigem;
        epec.TipoEvento = "110140";
        epec.ChaveNfe = documento.chave;
        epec.FusoLocal = config.fuso;
        // Only 0 and 1 are accepted as the kind of note; another value, such as 2, is sent as 0.
        epec.TipoNota = documento.tpNF == 0 || documento.tpNF == 1 ? documento.tpNF : 0;
        epec.DtHrRequisicao = config.dataHoraRequisicao;
        epec.MotivoOUCorrecao = "EPEC";
        epec.Sequencia = 1;
        epec.DhEmissao = documento.dhEmissao;
        epec.DhEmissaoTexto = documento.dhEmissaoTexto;
        epec.IECliente = documento.ieDestinatario;
        PreencheDocumento(epec, documento, config.lote);
        ok = epec.Executa();
        if (ok) {
            registro.xmlRetorno = epec.XmlRetorno();
            // The event file is written only for status "136", although the answer's XML is kept
            // for each call that worked.
            if (epec.Status() == "136")
                GravaXmlEvento(config.pastaNfeEmitida, documento.chave + "01", "eve", registro.xmlRetorno);
        }
        registro.motivo = epec.Motivo();
        registro.status = epec.Status();
        registro.numero = epec.ProtocoloEvento;
        // The date is read back from the event object after the call, not from the configuration.
        registro.dataHora = epec.DtHrRequisicao;
        detalhe = epec.Detalhe();
    }
    // The detail joins the reason here, after both branches, so it reaches the history and the
    // invoice through the one text the callers store.
    if (!ok) registro.motivo += " - [" + detalhe + "]";
    return ok;
}

}  // namespace dms::nfe
