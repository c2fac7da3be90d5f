// The outcome of an NF-e emission on the invoice: the history line, the NF-e
// columns of the header, the XML and DANFE columns of the NF-e row, the
// processed document, a voided number, the issued XML file and the DOME log.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/nfe_proc.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "emissao_nfe.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"

namespace dms {

namespace {

namespace fs = std::filesystem;

// Starts with a space so it can follow a SET list directly. It names no CONTADOR, so a statement
// that ends here reaches every counter of the invoice; those meant for the counter 0 row alone
// append their own condition. The five parameters must be bound by each caller.
constexpr const char* kOndeNota =
    " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie "
    "and TIPO_TRANSACAO = :Transacao";

bool EmBranco(const std::string& s) { return kdt::Trim(s).empty(); }

// Every occurrence of what, in any letter case, replaced by com.
std::string TrocaTodos(const std::string& texto, const std::string& what, const std::string& com) {
    // The search runs on upper-cased copies while the pieces are cut from the original text, so
    // positions must match byte for byte in both. The searched text must not be empty: an empty
    // match would never move the position forward and the loop would not end.
    const std::string maiusculo = kdt::UpperCase(texto);
    const std::string alvo = kdt::UpperCase(what);
    std::string saida;
    std::size_t de = 0;
    for (std::size_t p = maiusculo.find(alvo); p != std::string::npos; p = maiusculo.find(alvo, de)) {
        saida.append(texto, de, p - de);
        saida += com;
        // Resumes after the match in the source text, so the inserted replacement is never
        // searched again, even if it contains the searched text.
        de = p + alvo.size();
    }
    saida.append(texto, de, std::string::npos);
    return saida;
}

std::mutex& TravaLogDome() {
    static std::mutex trava;
    return trava;
}

}  // namespace

// The first n characters of a UTF-8 text (a character is never split).
std::string PrimeirosCaracteres(const std::string& texto, std::size_t n) {
    std::size_t caracteres = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character already counted. With "ação" and n = 2,
        // the cut comes at the first byte of "ã", index 3, and returns "aç", which is 3 bytes.
        if ((static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) continue;
        if (caracteres == n) return texto.substr(0, i);
        ++caracteres;
    }
    return texto;
}

// Two fixed lines with key, status and reason, then one closing part chosen by the situation: the
// protocol for "A", a sentence for V, E, C, D or R. Another situation ends after the second line.
std::string TextoHistoricoResultado(const ResultadoNfe& r) {
    std::string texto = "Chave: [" + r.chave + "]\r\nStatus: [" + r.status + "]-[" + r.motivo + "]\r\n";
    if (r.situacao == "A") texto += "Protocolo: [" + r.protocolo + "]";
    if (r.situacao == "V")
        texto += "NF-e com problema de validação dos dados.";
    else if (r.situacao == "E")
        texto += "NF-e não pode ser enviada/consultada por problema técnico.";
    else if (r.situacao == "C")
        texto += "NF-e foi enviada em contingência DPEC.";
    else if (r.situacao == "D")
        texto += "NF-e denegada.";
    else if (r.situacao == "R")
        texto += "NF-e rejeitada.";
    return texto;
}

// The line is filed under the emission's own key, e.chave, while the text built from a result
// quotes r.chave. The cut counts characters, not bytes, so accented text keeps its full 900.
void TdmNotaFiscalEletronicaServer::HistoricoEmissao(EmissaoNfe& e, const std::string& pTexto) {
    // The history column holds 1,000 characters with the application's prefix.
    GravaLogNfe(e.empresa, e.revenda, e.nota, 0, Aplicacao->Usuario(), e.tipoTransacao, e.serie, e.chave,
                PrimeirosCaracteres(pTexto, 900));
}

// Works in a fixed order: DANFE, history line, header, then the NF-e row. Optional columns join an
// UPDATE only when the result has a value for them, so a blank never erases what an earlier step
// stored. No transaction is started here; the statements run in whatever state the connection is
// in.
void TdmNotaFiscalEletronicaServer::AtualizaNotaNfe(EmissaoNfe& e, const ResultadoNfe& r) {
    const db::Params chave{{"Empresa", e.empresa},
                           {"Revenda", e.revenda},
                           {"Nota", e.nota},
                           {"Serie", e.serie},
                           {"Transacao", e.tipoTransacao}};
    const bool temXml = !EmBranco(r.xml);

    // The DANFE of a BYD vehicle invoice and of a Movida contract. The
    // authority's outcome is stored whatever becomes of the DANFE: a failure
    // goes to the history line and the server log.
    std::string danfe = r.danfe;
    std::string danfeVeiculo;
    std::string falhaDanfe;
    // Exceptions derived from std::exception stop here, so the updates below still run. The
    // destination is cleared so that a partly filled DANFE is not stored. If both DANFEs fail, the
    // history line carries the later message, while each failure gets its own entry in the log.
    const auto geraDanfe = [&](std::string& destino) {
        try {
            GeraDanfeBase64(e.empresa, e.revenda, r.xml, r.chave, destino);
        } catch (const std::exception& erro) {
            destino.clear();
            falhaDanfe = erro.what();
            RegistraErro("Não foi possível gerar o DANFE da NF-e " + r.chave + ": " + falhaDanfe,
                         "TdmNotaFiscalEletronicaServer", falhaDanfe, "", "GeraDanfeBase64");
        }
    };
    // A DANFE that came with the result is kept, and without an XML there is nothing to draw one
    // from. The two checks inside are independent: an invoice meeting both gets two DANFEs, stored
    // in different columns.
    if (r.danfe.empty() && temXml) {
        if (Aplicacao->Marca() == "BYD" &&
            Db().Query("select count(*) from FAT_MOVIMENTO_VEICULO V join FAT_MOVIMENTO_CAPA C on C.EMPRESA = "
                       "V.EMPRESA and C.REVENDA = V.REVENDA and C.NUMERO_NOTA_FISCAL = V.NUMERO_NOTA_FISCAL and "
                       "C.SERIE_NOTA_FISCAL = V.SERIE_NOTA_FISCAL and C.TIPO_TRANSACAO = V.TIPO_TRANSACAO and "
                       "C.CONTADOR = V.CONTADOR where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and "
                       "C.NUMERO_NOTA_FISCAL = :Nota and C.SERIE_NOTA_FISCAL = :Serie and C.TIPO_TRANSACAO = "
                       ":Transacao",
                       chave)
                    .Scalar<int>() > 0)
            geraDanfe(danfeVeiculo);
        // This one goes into danfe, the same variable that holds a DANFE brought by the result,
        // and so ends up in NFCE_DANFE; the vehicle one goes to NFCV_DANFE.
        if (Db().Query("select count(*) from GER_REVENDA R join FAT_DADO_ADICIONAL D on D.EMPRESA = R.EMPRESA and "
                       "D.REVENDA = R.REVENDA where R.EMPRESA = :Empresa and R.REVENDA = :Revenda and "
                       "R.INTEGRACAO_MOVIDA = 'S' and D.CONTATO = :Contato and D.MOVIDA_CONTRATO is not null",
                       {{"Empresa", e.empresa}, {"Revenda", e.revenda}, {"Contato", e.contato}})
                .Scalar<int>() > 0)
            geraDanfe(danfe);
    }

    std::string historico = TextoHistoricoResultado(r);
    if (!falhaDanfe.empty()) historico += "\r\nNão foi possível gerar o DANFE: [" + falhaDanfe + "]";
    HistoricoEmissao(e, historico);

    // The header, every counter.
    const std::string livros = (r.situacao == "E" || r.situacao == "V") ? "N" : "S";
    // Situations "E" and "V" set both integration flags to "N", and the others set "S". The batch
    // number fills two columns from one bound parameter.
    std::string campos =
        "NFE_COD_MUMERICO = :Lote, NFE_LOTE_ENVIO = :Lote, NFE_SITUACAO = :Situacao, INTEGRACAO_LIVRO_FISCAL = "
        ":Livros, INTEGRA_SPED_PIS_COFINS = :Livros";
    db::Params valores = chave;
    valores.Add("Lote", r.lote).Add("Situacao", r.situacao).Add("Livros", livros);
    if (!EmBranco(r.chave)) {
        campos += ", NFE_CHAVE_ACESSO = :Chave";
        valores.Add("Chave", r.chave);
    }
    // The receipt's date is the moment of this update, not a time taken from the answer.
    if (!r.recibo.empty()) {
        campos += ", NFE_RECIBO_SEFAZ = :Recibo, NFE_DATA_HORA_RECIBO = :DataRecibo";
        valores.Add("Recibo", r.recibo).Add("DataRecibo", db::Value::DateTime(kdt::Now()));
    }
    if (!r.protocolo.empty()) {
        campos += ", NFE_PROTOCOLO_EMISSAO = :Protocolo";
        valores.Add("Protocolo", r.protocolo);
    }
    // Only a positive integer reaches CSTAT: "100" is stored as 100, while a blank or a code with
    // letters such as "M0020" becomes 0 and leaves the column as it was.
    const int status = kdt::StrToIntDef(kdt::Trim(r.status), 0);
    if (status >= 1) {
        campos += ", CSTAT = :Status";
        valores.Add("Status", status);
    }
    if (!r.motivo.empty()) {
        campos += ", NFE_XMOTIVO = :Motivo";
        valores.Add("Motivo", PrimeirosCaracteres(r.motivo, 255));
    }
    // The registration date is written only together with its number, so a result without a
    // registration leaves both columns untouched.
    if (!r.numeroRegistro.empty()) {
        campos += ", DPEC_DTHR_REGISTRO = :DataRegistro, DPEC_NRO_REGISTRO = :NumeroRegistro";
        valores.Add("DataRegistro", db::Value::DateTime(r.dataRegistro)).Add("NumeroRegistro", r.numeroRegistro);
    }
    if (!r.formaEnvio.empty()) {
        campos += ", NFE_FORMA_ENVIO = :FormaEnvio";
        valores.Add("FormaEnvio", r.formaEnvio);
    }
    if (!r.nCFe.empty()) {
        campos += ", NUMERO_CFE_SAT = :NumeroCfe";
        valores.Add("NumeroCfe", r.nCFe);
    }
    if (!r.serieSat.empty()) {
        campos += ", SERIE_CFE_SAT = :SerieSat";
        valores.Add("SerieSat", r.serieSat);
    }
    Db().Execute("update FAT_MOVIMENTO_CAPA set " + campos + kOndeNota, valores);

    // The NF-e row (counter 0), only the columns that have a value.
    if (!temXml) return;
    // The XML is certain to have a value at this point, so the SET list can open with it and each
    // later column can start with a comma. An UPDATE creates nothing: the counter 0 row must
    // already exist for these values to be kept.
    std::string colunas = "XML_NFE = :Xml";
    db::Params nfe = chave;
    nfe.Add("Contador", 0).Add("Xml", r.xml);
    if (!r.xmlDpec.empty()) {
        colunas += ", XML_NFE_DPEC = :XmlDpec";
        nfe.Add("XmlDpec", r.xmlDpec);
    }
    if (!danfe.empty()) {
        colunas += ", NFCE_DANFE = :Danfe";
        nfe.Add("Danfe", danfe);
    }
    if (!r.urlDanfe.empty()) {
        colunas += ", NFCE_URL_DANFE = :UrlDanfe";
        nfe.Add("UrlDanfe", r.urlDanfe);
    }
    if (!danfeVeiculo.empty()) {
        colunas += ", NFCV_DANFE = :DanfeVeiculo";
        nfe.Add("DanfeVeiculo", danfeVeiculo);
    }
    Db().Execute("update FAT_MOVIMENTO_NFE set " + colunas + kOndeNota + " and CONTADOR = :Contador", nfe);
}

// Puts the invoice in situation "E" with both integration flags at "N", under the request number
// as batch, and keeps the signed XML. If no result is written afterwards, the invoice stays in
// that state; AtualizaNotaNfe replaces the situation, batch and flags when it runs.
void TdmNotaFiscalEletronicaServer::MarcaEnvioEmCurso(EmissaoNfe& e) {
    db::Params valores{{"Empresa", e.empresa}, {"Revenda", e.revenda},     {"Nota", e.nota},
                       {"Serie", e.serie},     {"Transacao", e.tipoTransacao}, {"Lote", e.requisicao}};
    std::string campos = "NFE_SITUACAO = 'E', NFE_COD_MUMERICO = :Lote, NFE_LOTE_ENVIO = :Lote, "
                         "INTEGRACAO_LIVRO_FISCAL = 'N', INTEGRA_SPED_PIS_COFINS = 'N'";
    if (!EmBranco(e.chave)) {
        campos += ", NFE_CHAVE_ACESSO = :Chave";
        valores.Add("Chave", e.chave);
    }
    Db().Execute("update FAT_MOVIMENTO_CAPA set " + campos + kOndeNota, valores);
    // Unlike AtualizaNotaNfe, this writes the XML without testing for a blank, so e.xmlAssinado
    // must be filled before the call.
    Db().Execute(std::string("update FAT_MOVIMENTO_NFE set XML_NFE = :Xml") + kOndeNota + " and CONTADOR = 0",
                 {{"Empresa", e.empresa},
                  {"Revenda", e.revenda},
                  {"Nota", e.nota},
                  {"Serie", e.serie},
                  {"Transacao", e.tipoTransacao},
                  {"Xml", e.xmlAssinado}});
}

// Tries the cheapest case first: an answer that already holds the complete processed document is
// returned unchanged, an invoice with a certificate block is joined to the answer as it is, and
// only one without that block is signed here first.
std::string TdmNotaFiscalEletronicaServer::GeraXmlNfeProc(EmissaoNfe& e, const std::string& pXmlNfe,
                                                          const std::string& pXmlRetorno) {
    if (pXmlRetorno.find("</protNFe></nfeProc>") != std::string::npos) return pXmlRetorno;
    if (pXmlNfe.find("<X509Data>") != std::string::npos) return MontaNfeProc(pXmlNfe, pXmlRetorno);
    const std::string elemento = kdt::SeparaTagXml(pXmlNfe, "NFe", true);
    // Also keeps an empty search text away from TrocaTodos, which needs a non-empty one.
    if (elemento.empty()) return MontaNfeProc(pXmlNfe, pXmlRetorno);
    // The marker holds the element's place, so the signed version goes back exactly there and
    // whatever surrounds it in the text is kept.
    const std::string marcado = TrocaTodos(pXmlNfe, elemento, "@@NFE_XML@@");
    std::string assinado;
    if (AssinaXmlNfe(e, "LN", elemento, assinado))
        return MontaNfeProc(TrocaTodos(marcado, "@@NFE_XML@@", assinado), pXmlRetorno);
    // When signing does not succeed, the join uses the original text rather than the marked one,
    // so the marker never reaches the result.
    return MontaNfeProc(pXmlNfe, pXmlRetorno);
}

// Records the voided number in two places: the counter 0 header, then the table of voided ranges.
// Company and branch come from the session, not from the emission, while number, series and
// transaction type come from the emission.
void TdmNotaFiscalEletronicaServer::GravaInutilizacao(EmissaoNfe& e, const std::string& pJustificativa,
                                                      const std::string& pStatus, const std::string& pMotivo,
                                                      const std::string& pModelo, const std::string& pProtocolo) {
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    std::string campos = "NFE_JUSTIFICA_CANCEL = :Justificativa, INTEGRACAO_LIVRO_FISCAL = 'S', "
                         "INTEGRA_SPED_PIS_COFINS = 'S'";
    db::Params valores{{"Empresa", empresa},         {"Revenda", revenda},  {"Nota", e.nota},
                       {"Serie", e.serie},           {"Transacao", e.tipoTransacao},
                       {"Justificativa", pJustificativa}};
    const int status = kdt::StrToIntDef(kdt::Trim(pStatus), 0);
    if (status > 0) {
        campos += ", CSTAT = :Status";
        valores.Add("Status", status);
    }
    if (!pMotivo.empty()) {
        campos += ", NFE_XMOTIVO = :Motivo";
        valores.Add("Motivo", PrimeirosCaracteres(pMotivo, 255));
    }
    if (!pProtocolo.empty()) {
        campos += ", NFE_PROTOCOLO_CANCEL = :Protocolo";
        valores.Add("Protocolo", pProtocolo);
    }
    Db().Execute("update FAT_MOVIMENTO_CAPA set " + campos + kOndeNota + " and CONTADOR = 0", valores);

    int ano = 0, mes = 0, dia = 0;
    // The range is filed under the year of the application's processing date, not of the system
    // clock.
    kdt::DecodeDate(Aplicacao->DataProcessamento(), ano, mes, dia);
    const db::Params faixa{{"Empresa", empresa}, {"Revenda", revenda}, {"Ano", ano},
                           {"Modelo", pModelo},  {"Serie", e.serie},   {"Numero", e.nota}};
    // A single number is stored as a range whose two ends are equal, so number 120 is looked up
    // and inserted as 120 to 120.
    const int existentes =
        Db().Query("select count(*) from FAT_INUTILIZA_NUMEROS_NFE where EMPRESA = :Empresa and REVENDA = :Revenda "
                   "and ANO = :Ano and MODELO = :Modelo and SERIE = :Serie and NRO_INICIAL = :Numero and NRO_FINAL = "
                   ":Numero",
                   faixa)
            .Scalar<int>();
    // Repeating the call updates the header again but adds no second range; the line already there
    // keeps its first justification.
    if (existentes > 0) return;
    db::Params linha = faixa;
    linha.Add("Justificativa", pJustificativa);
    Db().Execute("insert into FAT_INUTILIZA_NUMEROS_NFE (EMPRESA, REVENDA, ANO, MODELO, SERIE, NRO_INICIAL, "
                 "NRO_FINAL, JUSTIFICATIVA) values (:Empresa, :Revenda, :Ano, :Modelo, :Serie, :Numero, :Numero, "
                 ":Justificativa)",
                 linha);
}

// Reports every failure as false and lets no exception out. The name must be a plain file name:
// "a/b.xml" is refused before any folder is created. An existing file of that name is replaced.
bool GravaArquivoXml(const std::string& pasta, const std::string& nome, const std::string& texto) noexcept {
    try {
        if (pasta.empty() || nome.empty() || nome.find_first_of("/\\") != std::string::npos || nome == "." ||
            nome == "..")
            return false;
        fs::create_directories(pasta);
        // The document as it stands: the UTF-8 its declaration names.
        std::ofstream saida(fs::path(pasta) / nome, std::ios::binary | std::ios::trunc);
        saida << texto;
        // Closing flushes the buffer, so a write that fails only then, as on a full disk, still
        // shows in the stream state tested next.
        saida.close();
        return static_cast<bool>(saida);
    } catch (...) {
        return false;
    }
}

std::string ArquivoLogDome() {
    return (fs::path(TAplicacao::HomeFolder()) / "Temp" / "LogEnvioNfeDome.txt").string();
}

// Logging is best effort: a failure is dropped and the caller goes on. The mutex covers both the
// append and the rename, so threads of this process cannot write between the size check and the
// rename.
void GravaLogDome(const std::string& texto) noexcept {
    try {
        std::lock_guard<std::mutex> guarda(TravaLogDome());
        const fs::path arquivo = ArquivoLogDome();
        fs::create_directories(arquivo.parent_path());
        {
            // The inner block closes the file before its size is read, so the new line is counted
            // and the rename does not act on a file this function still holds open.
            std::ofstream saida(arquivo, std::ios::app | std::ios::binary);
            if (!saida) return;
            saida << kdt::FormatDateTime("yyyy/mm/dd - hh:nn:ss:zzz", kdt::Now()) << " : " << texto << "\r\n";
        }
        std::error_code erro;
        // On failure file_size returns the largest possible value, which would pass the limit
        // test, hence the check of erro after it. Past the limit the file is renamed with a
        // timestamp down to the millisecond, and the next call starts a new one. If the rename
        // fails, the log keeps growing and the next call tries again.
        if (fs::file_size(arquivo, erro) > kLimiteLogDome && !erro)
            fs::rename(arquivo,
                       arquivo.parent_path() /
                           ("Log" + kdt::FormatDateTime("yyyymmddhhnnsszzz", kdt::Now()) + ".txt"),
                       erro);
    } catch (...) {
    }
}

}  // namespace dms
