// Recall query of the FIAT, Chrysler and Jeep brands: the chassis is posted
// to the automaker's vehicle-information SOAP service and the campaigns of
// its answer (Italian element names) become rows of OFI_RECALL and
// OFI_RECALL_VEICULO, where the reception screens find them. Requests and
// answers are logged to the branch's automaker folders that ask for it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/net/http_client.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "../xml_leitura.h"

namespace dms {

namespace {

namespace fs = std::filesystem;

// The service namespace of the automaker's operations.
constexpr const char* kNamespaceServico = "http://tempuri.org/";
// The Chrysler/Jeep and transcoding requests use the SOAP 1.1 envelope, the plain FIAT request the
// 1.2 one.
constexpr const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";

// Stored in place of a blank campaign description.
constexpr const char* kDescricaoPadrao =
    "Para este Recall/Campanha, consultar os detalhes no SIGI ou Mopar Service Center";
// The presence of a file with this name in a folder is what switches logging on there; its content
// is not read.
constexpr const char* kArquivoChaveLog = "RECALL_FCA_LOG.TXT";
// The text is 26 characters long, and LeRespostaRecall cuts messages at 26 and 27 to match. A
// change here means changing those positions too.
constexpr const char* kAviso = "RAPID RESPONSE TRANSMITTAL";

// Model codes (characters 4 to 6 of the chassis) that the service can
// transcode when it does not know the chassis.
constexpr std::array<const char*, 35> kModelosTranscodifica{
    "110", "118", "119", "135", "158", "159", "160", "171", "172", "173", "178", "182",
    "185", "192", "195", "196", "197", "198", "223", "230", "231", "232", "244", "245",
    "246", "255", "258", "265", "267", "278", "371", "372", "373", "374", "578"};

// Month abbreviations of the answer's dates, January to December.
constexpr std::array<const char*, 12> kMeses{"GEN", "FEB", "MAR", "APR", "MAG", "GIU",
                                             "LUG", "AGO", "SET", "OTT", "NOV", "DIC"};

// Asks by full chassis. The chassis is escaped because it is joined into the XML as text.
std::string CorpoFiat(const std::string& chassi) {
    return std::string("<soap:Envelope xmlns:soap=\"") + kSoap12 + "\" xmlns=\"" + kNamespaceServico +
           "\"><soap:Header/><soap:Body><InfoTelaioFCA><fcainput><vin>" + oficina::EscapaXml(chassi) +
           "</vin><lingua>L</lingua></fcainput></InfoTelaioFCA></soap:Body></soap:Envelope>";
}

// Differs from the FIAT request in operation and element names, and puts the service namespace on
// the operation instead of the envelope.
std::string CorpoChryslerJeep(const std::string& chassi) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") + kSoap11 +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><InfoTelaioCJD xmlns=\"" +
           kNamespaceServico + "\"><cjdinput><vin>" + oficina::EscapaXml(chassi) +
           "</vin></cjdinput></InfoTelaioCJD></soap:Body></soap:Envelope>";
}

// Calls the same operation as CorpoFiat, but identifies the car by model and serial number instead
// of chassis. Positions count from 1: "ABC172DEFG1234567" gives modello 172 and telaio 01234567,
// the last seven characters behind a fixed 0.
std::string CorpoTranscodifica(const std::string& chassi) {
    return std::string("<soap:Envelope xmlns:soap=\"") + kSoap11 + "\" xmlns=\"" + kNamespaceServico +
           "\"><soap:Header/><soap:Body><InfoTelaioFCA><fcainput><modello>" + oficina::EscapaXml(kdt::Copy(chassi, 4, 3)) +
           "</modello><telaio>0" + oficina::EscapaXml(kdt::Copy(chassi, 11, 7)) +
           "</telaio><lingua>L</lingua></fcainput></InfoTelaioFCA></soap:Body></soap:Envelope>";
}

// The answer as an XML document; raises when it is not well-formed.
oficina::DocumentoXml CarregaResposta(const std::string& resposta) {
    // Trimmed first, because blanks ahead of an XML declaration make the document malformed.
    oficina::DocumentoXml doc = oficina::LeDocumentoXml(kdt::Trim(resposta));
    if (!doc) throw std::runtime_error("A resposta do serviço de recall FCA não é um XML válido.");
    return doc;
}

// The text of the entry's child element of that name; empty when absent.
std::string Filho(const xmlNode* entrada, const char* nome) {
    // Looks at direct children only and takes the first match, so a deeper element of the same
    // name is not found.
    for (const xmlNode* n = entrada->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && oficina::NomeNo(n) == nome) return oficina::TextoNo(n);
    return {};
}

// The text up to its first blank; empty when it has none.
std::string PrimeiraPalavra(const std::string& s) {
    const std::size_t branco = s.find(' ');
    return branco == std::string::npos ? std::string() : s.substr(0, branco);
}

// A log that cannot be written must not stop the recall query, so every error ends here.
void LogServidor(const std::string& linha) {
    try {
        GetAplicacaoHooks().WriteLogLine(kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now()) + " " + linha);
    } catch (...) {
    }
}

}  // namespace

// Sends the chassis, repeats the question by model if FIAT does not know it, and hands the answer
// to LeRespostaRecall. The result is true on every path, including a branch with no service set
// up, so true does not tell that a query took place. Problems such as an unreadable answer surface
// as exceptions.
bool TdmOficinaServer::VerificaRecallFCA(const std::string& chassi, const std::string& /*modelo*/) {
    const std::string marca = kdt::UpperCase(Aplicacao->Marca());
    // Tested ahead of FIAT: a brand text containing both counts as Chrysler/Jeep, in the parameter
    // table as well as in the request.
    const bool chryslerJeep = marca.find("CHRY") != std::string::npos || marca.find("JEEP") != std::string::npos;
    const std::string sql =
        std::string("select F.URL_RECALL, F.CLIENT_ID, F.TIPO_SERVICO_RECALL, P.DIR_SAIDA, P.DIR_ENTRADA from "
                    "FCA_PARAMETRO F ") +
        (chryslerJeep ? "inner join CHR_PARAMETROS P" : "left join FIA_PARAMETRO P") +
        " on P.EMPRESA = F.EMPRESA and P.REVENDA = F.REVENDA where F.EMPRESA = :Empresa and F.REVENDA = :Revenda";
    // The inner join makes the CHR_PARAMETROS row a condition for querying at all. With the left
    // join a missing FIA_PARAMETRO row costs only the log folders.
    const std::optional<db::Row> parametros =
        Db().Query(sql, {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}}).FirstRow();
    if (!parametros) return true;
    const std::string url = kdt::Trim((*parametros)["URL_RECALL"].AsString());
    const std::string clientId = kdt::Trim((*parametros)["CLIENT_ID"].AsString());
    const std::string dirSaida = (*parametros)["DIR_SAIDA"].AsString();
    const std::string dirEntrada = (*parametros)["DIR_ENTRADA"].AsString();
    if (url.empty() || clientId.empty()) return true;

    const bool fiat = !chryslerJeep && marca.find("FIAT") != std::string::npos;
    const std::string corpo = fiat ? CorpoFiat(chassi) : chryslerJeep ? CorpoChryslerJeep(chassi) : std::string();
    const std::vector<std::string> cabecalhos{"Accept: text/xml", "x-ibm-client-id: " + clientId};
    // The request is logged before it is sent, so it is on record even if the sending raises. The
    // answer is logged before it is parsed, which keeps malformed ones too.
    const auto posta = [&](const std::string& texto, const std::string& rotulo) {
        GravaLogRecallFCA(dirSaida, "REQUEST" + rotulo + ":\n" + texto);
        std::string resposta =
            net::Send("POST", url, texto, "text/xml; charset=UTF-8", {}, {}, {}, cabecalhos).Body;
        GravaLogRecallFCA(dirEntrada, "RESPONSE" + rotulo + ":\n" + resposta);
        return resposta;
    };

    std::string resposta = posta(corpo, "");
    oficina::DocumentoXml doc = CarregaResposta(resposta);
    // The message is searched in the raw answer, wherever it stands. The second attempt needs one
    // of the listed models; without it the first answer is processed as it is.
    if (fiat && resposta.find("Telaio Inesistente") != std::string::npos) {
        const std::string modeloChassi = kdt::Copy(chassi, 4, 3);
        if (std::find(kModelosTranscodifica.begin(), kModelosTranscodifica.end(), modeloChassi) !=
            kModelosTranscodifica.end()) {
            // Both variables are replaced, so that only the second answer is read from here on.
            resposta = posta(CorpoTranscodifica(chassi), " Transcodifica");
            doc = CarregaResposta(resposta);
        }
    }
    // The nodes belong to doc, which has to live until the reading is over.
    LeRespostaRecall(chassi, doc->children);
    return true;
}

// Walks the siblings and descends into each element that is not one of the four it knows, so the
// lists are found at any depth of the envelope. Campaign and vehicle rows are written while
// walking: if an entry raises, the ones before it have already been saved.
void TdmOficinaServer::LeRespostaRecall(const std::string& sPfChassi, _xmlNode* pfNo) {
    for (xmlNode* no = pfNo; no; no = no->next) {
        if (no->type != XML_ELEMENT_NODE) continue;
        const std::string nome = oficina::NomeNo(no);
        if (nome == "MessaggiAvviso") {
            for (const xmlNode* filho = no->children; filho; filho = filho->next) {
                // Children of any node type are read, so a message standing directly as text is
                // found too.
                const std::string texto = oficina::TextoNo(filho);
                if (kdt::UpperCase(kdt::Copy(texto, 1, 26)) != kAviso) continue;
                const std::string resto = kdt::Trim(kdt::Copy(texto, 27, static_cast<long>(texto.size())));
                // Takes the two words after the heading. From "RAPID RESPONSE TRANSMITTAL 12-345
                // V01 PENDING" come codigo "12-345" and segunda "V01"; V01 becomes the campaign
                // number, and the code appears only in the description.
                const std::string codigo = PrimeiraPalavra(resto);
                const std::string segunda =
                    PrimeiraPalavra(kdt::Trim(kdt::Copy(resto, static_cast<long>(codigo.size()) + 1,
                                                        static_cast<long>(resto.size()))));
                GravaCampanhaRecall(segunda, "CAMPANHA " + codigo + " " + segunda + " DEVE SER REALIZADA.");
                GravaRecallVeiculo(sPfChassi, segunda, "", "", true);
            }
        } else if (nome == "ElencoCampagne" || nome == "CampagneIncomplete" || nome == "CampagneComplete") {
            for (const xmlNode* entrada = no->children; entrada; entrada = entrada->next) {
                if (entrada->type != XML_ELEMENT_NODE) continue;
                if (nome == "ElencoCampagne") {
                    const std::string numero = Filho(entrada, "CampagnaNumero");
                    const std::string descricao = Filho(entrada, "CampagnaDescrizione");
                    const std::string data = Filho(entrada, "CampagnaDataEsecuzione");
                    // With an execution date only the vehicle row is written, and no campaign is
                    // created from it.
                    if (kdt::Trim(data).empty()) GravaCampanhaRecall(numero, descricao);
                    GravaRecallVeiculo(sPfChassi, numero, descricao, data);
                } else {
                    // The other two lists name their elements differently. Only the completed one
                    // has its repair date read; incomplete campaigns are passed on with an empty
                    // date.
                    const std::string numero = Filho(entrada, "NumCampagna");
                    const std::string descricao = Filho(entrada, "Descrizione");
                    GravaCampanhaRecall(numero, descricao);
                    GravaRecallVeiculo(sPfChassi, numero, descricao,
                                       nome == "CampagneComplete" ? Filho(entrada, "DataRipar") : "");
                }
            }
        } else {
            LeRespostaRecall(sPfChassi, no->children);
        }
    }
}

// Creates the campaign once per company. An existing row is kept as it is, so a later description
// does not replace the first.
void TdmOficinaServer::GravaCampanhaRecall(const std::string& sPfNumero, const std::string& sPfDescricao) {
    const db::Params chave{{"Empresa", Aplicacao->Empresa()}, {"Campanha", sPfNumero}};
    if (Db().Query("select 1 from OFI_RECALL where EMPRESA = :Empresa and CAMPANHA = :Campanha", chave).FirstRow())
        return;
    try {
        Db().Execute(
            "insert into OFI_RECALL (EMPRESA, CAMPANHA, DES_RECALL, TIPO_CAMPANHA) values (:Empresa, :Campanha, "
            ":Descricao, 'O')",
            {{"Empresa", Aplicacao->Empresa()},
             {"Campanha", sPfNumero},
             {"Descricao", kdt::Trim(sPfDescricao).empty() ? std::string(kDescricaoPadrao) : sPfDescricao}});
    } catch (const db::DbError&) {
        // A campaign the table refuses is left out.
    }
}

// Records the campaign for the chassis, inserting the row or updating its date. An empty date is
// stored as null, and on an existing row it clears the date unless the call comes from a warning
// message.
void TdmOficinaServer::GravaRecallVeiculo(const std::string& sPfChassi, const std::string& sPfNumero,
                                          const std::string& /*sPfDescricao*/, const std::string& sPfData,
                                          bool bPfAviso) {
    db::ParamValue data(nullptr);
    if (!kdt::Trim(sPfData).empty()) {
        // The date is read by position: day in 1-2, month in 4-6, year in 8-9. "15 MAG 23" gives
        // day 15, the fifth month and 2023.
        const std::string textoDia = kdt::Copy(sPfData, 1, 2);
        const std::string textoAno = kdt::Copy(sPfData, 8, 2);
        const bool diaNumero = kdt::IsNumber(textoDia);
        const bool anoNumero = kdt::IsNumber(textoAno);
        // A day or year that is not a number does not reject the date: it is stored with day 1 or
        // year 2022, and the log line below tells which part was replaced.
        const int dia = diaNumero ? kdt::StrToIntDef(textoDia, 1) : 1;
        const int ano = anoNumero ? 2000 + kdt::StrToIntDef(textoAno, 22) : 2022;
        if (!diaNumero || !anoNumero)
            LogServidor("TdmOficinaServer.VerificaRecallFCA: data de recall \"" + sPfData + "\" do chassi " +
                        sPfChassi + " com " + (diaNumero ? "" : "dia ") + (!diaNumero && !anoNumero ? "e " : "") +
                        (anoNumero ? "" : "ano ") + "inválido; gravada com " + (diaNumero ? "" : "dia 1 ") +
                        (anoNumero ? "" : "ano 2022"));
        // There is no substitute for an unknown month; the exception ends the reading of the whole
        // answer. The comparison is case-sensitive, so the month must come in capitals.
        const std::string textoMes = kdt::Copy(sPfData, 4, 3);
        const auto mes = std::find(kMeses.begin(), kMeses.end(), textoMes);
        if (mes == kMeses.end())
            throw std::runtime_error("Data de recall inválida (" + sPfData + ") do chassi " + sPfChassi + ".");
        data = db::Value::DateTime(kdt::EncodeDate(ano, static_cast<int>(mes - kMeses.begin()) + 1, dia));
    }
    const db::Params chave{{"Empresa", Aplicacao->Empresa()}, {"Campanha", sPfNumero}, {"Chassi", sPfChassi}};
    if (!Db().Query("select 1 from OFI_RECALL_VEICULO where EMPRESA = :Empresa and CAMPANHA = :Campanha and CHASSI = "
                    ":Chassi",
                    chave)
             .FirstRow()) {
        try {
            // The branch is stored on insert only. It is not part of the key, and the update below
            // leaves it as it was.
            Db().Execute(
                "insert into OFI_RECALL_VEICULO (EMPRESA, CAMPANHA, CHASSI, REVENDA, DATA) values (:Empresa, "
                ":Campanha, :Chassi, :Revenda, :Data)",
                {{"Empresa", Aplicacao->Empresa()},
                 {"Campanha", sPfNumero},
                 {"Chassi", sPfChassi},
                 {"Revenda", Aplicacao->Revenda()},
                 {"Data", data}});
        } catch (const db::DbError&) {
            // A vehicle row the table refuses is left out.
        }
        // A refused insert ends here as well, with no attempt to update.
        return;
    }
    // A warning message carries no date: it never clears a recorded one.
    if (bPfAviso) return;
    // Outside any catch: an error here reaches the caller, unlike one from the insert.
    Db().Execute(
        "update OFI_RECALL_VEICULO set DATA = :Data where EMPRESA = :Empresa and CAMPANHA = :Campanha and CHASSI = "
        ":Chassi",
        {{"Data", data}, {"Empresa", Aplicacao->Empresa()}, {"Campanha", sPfNumero}, {"Chassi", sPfChassi}});
}

// Writes one log file per call, and only in folders that hold the marker file.
void TdmOficinaServer::GravaLogRecallFCA(const std::string& sPfDiretorio, const std::string& sPfTexto) {
    if (sPfDiretorio.empty()) return;
    const fs::path pasta(sPfDiretorio);
    std::error_code erro;
    // With the error code argument a missing or unreadable folder counts as not asking for logs
    // instead of raising.
    if (!fs::is_regular_file(pasta / kArquivoChaveLog, erro)) return;
    const std::string base = "XML_" + kdt::FormatDateTime("yyyy_mm_dd_hh_nn_ss", kdt::Now());
    // A log of the same second already there keeps its file: this one takes
    // the next free "_<n>" name.
    for (int n = 1; n < 1000; ++n) {
        // The first name has no suffix and the second ends in "_2". Once all 999 names of that
        // second are taken, the loop ends with no log written.
        const fs::path arquivo = pasta / (base + (n == 1 ? "" : "_" + std::to_string(n)) + ".log");
        // O_EXCL makes the check and the creation one step, so two processes writing in the same
        // second cannot end up in the same file.
        const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Any error other than a taken name raises. As the request is logged before sending, a
            // folder that asks for logs but cannot be written to stops the query.
            if (errno == EEXIST) continue;
            throw std::runtime_error("Não foi possível gravar o log " + arquivo.string() + ".");
        }
        const std::string conteudo = sPfTexto + "\n";
        std::size_t feito = 0;
        while (feito < conteudo.size()) {
            // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
            // On an error it gives up, leaving the log short without raising.
            const ssize_t n = ::write(fd, conteudo.data() + feito, conteudo.size() - feito);
            if (n <= 0) break;
            feito += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return;
    }
}

}  // namespace dms
