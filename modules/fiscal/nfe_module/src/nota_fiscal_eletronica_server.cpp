/*
 * Answers remote calls about electronic invoices (NF-e) on the module's database connection.
 * Description() lists the datasets and statements offered to clients, OwnMethods() the functions
 * they can call by name, and the constructor ties the two ends together by setting key flags
 * whenever a provider's dataset opens. BuscaFormularioNotas returns a form number and also leaves
 * the form's series and NF-e mark in properties that callers read through the get methods.
 * GravaLogNfe writes through the module's own connection, while GravaLogAcesso clones the one that
 * AtribuiConexao stores, so that call has to come first.
 */
#include "dms/nota_fiscal_eletronica_server.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/db/query.h"
#include "dms/nfe_operacoes.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/log.h"
#include "kdt/strings.h"

namespace dms {

namespace {

namespace fs = std::filesystem;

// The six columns that identify an invoice. The dspRequisicoes provider uses them as its keys, and
// GravaLogNfe filters the history by the same six, so the two have to stay in step.
constexpr const char* kChaveNota[] = {"EMPRESA",         "REVENDA",        "NUMERO_NOTA_FISCAL",
                                      "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"};

// The branches of one NF-e server (normal or backup) with the web services
// of their normal and contingency states, the status address of the
// branch's environment and how many branches fall back on each state.
constexpr const char* kWebServicesServidor =
    "select distinct R.NFE_AMBIENTE, R.NFE_CERTIFICADO, E.COD_UF, W.WS_UF, W.DESCRICAO, W.VERSAO, "
    "case when R.NFE_AMBIENTE = 1 then W.PRO_NFESTATUSSERVICO else W.HOM_NFESTATUSSERVICO end as WEBSERVICE, "
    "(select count(*) from GER_REVENDA C where C.NFE_UF_CONTINGENCIA = W.WS_UF) as WS_CONTINGENCIA "
    "from GER_REVENDA R "
    "join GER_NFE_WEBSERVICE W on (W.WS_UF = R.NFE_UF_NORMAL or W.WS_UF = R.NFE_UF_CONTINGENCIA) "
    "left join GER_ESTADO E on E.UF = R.UF "
    "where R.SERVIDOR_NFE = :NOME_SERVIDOR or R.SERVIDOR_NFE_BKP = :NOME_SERVIDOR_BKP";

// The history line of an invoice is numbered from the greatest one; a line
// written by another session in between takes the number, and the next one
// is tried. The bound keeps a table that refuses every insert from looping.
constexpr int kTentativasSequencia = 1000;

// Two error kinds count as "number already taken": a violated unique key and a conflict between
// sessions. GravaLogNfe retries on these alone; any other database error goes to its caller.
bool ChaveDuplicada(const db::DbError& e) {
    return e.Kind() == db::DbErrorKind::UniqueViolation || e.Kind() == db::DbErrorKind::Conflict;
}

// Whether path lies below folder (both made absolute, "." and ".." resolved).
bool DentroDaPasta(const fs::path& pasta, const fs::path& caminho) {
    // weakly_canonical accepts a path whose tail does not exist yet and follows symbolic links in
    // the part that does, so a link inside the folder is judged by where it points, not by where
    // it lies.
    const fs::path base = fs::weakly_canonical(fs::absolute(pasta));
    const fs::path alvo = fs::weakly_canonical(fs::absolute(caminho));
    auto b = base.begin();
    auto a = alvo.begin();
    for (; b != base.end(); ++b, ++a) {
        if (b->empty()) continue;  // a trailing separator
        // The comparison goes component by component, not by text. With the folder /nfe, the path
        // /nfe2/a.xml fails at "nfe2" although its text starts with "/nfe". A path that ends
        // before the folder does is outside too.
        if (a == alvo.end() || *a != *b) return false;
    }
    // Something has to remain after the folder's own components: the folder itself does not count
    // as lying below itself.
    return a != alvo.end();
}

// Returns an owned string, so callers can pass the temporary that AsString() gives without the
// result depending on it.
std::string Apara(const std::string& s) { return std::string(kdt::Trim(s)); }

}  // namespace

// Built once, on the first call, and returned by reference. A provider's last braces name its key
// columns: the constructor turns these into key flags, and a provider without them gets none.
// Several providers have an empty statement here, so their columns cannot be known from this
// table.
const ModuleDescription& TdmNotaFiscalEletronicaServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmNotaFiscalEletronicaServer",
        .serverClass = "DSServerClassDMNotaFiscalEletronica",
        .beforeOpen = BeforeOpenForm::AWhenValued,
        .takesAtCreation = kTakesGeneralServices,
        .providers =
            {
                {"dspWebServices", "", "select * from GER_NFE_WEBSERVICE where WS_UF is not null  order by WS_UF",
                 kClientStatement | kQuotedNames},
                {"dspServidorNFe", "sdsServidorNfe",
                 "select * from GER_NFE_SERVIDOR where COD_SERVIDOR is not null  order by COD_SERVIDOR"},
                {"dspWebServicesServidor", "", kWebServicesServidor},
                {"dspStatusServidor", "",
                 "select COD_SERVIDOR, ATIVO, DTHR_ULTIMA_VERIFICACAO from GER_NFE_SERVIDOR where COD_SERVIDOR = "
                 ":NOME_SERVIDOR"},
                {"dspConWebService", "", "select * from GER_NFE_WEBSERVICE where WS_UF = :WSUF", kProviderDefault,
                 {"WS_UF"}},
                {"dspAutorizaDownloadXml", "",
                 "select * from GER_NFE_AUTXML where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CLIENTE = "
                 ":CLIENTE order by EMPRESA, REVENDA",
                 kClientStatement | kQuotedNames, {"EMPRESA", "REVENDA", "CLIENTE"}},
                {"dspRequisicoes", "", "", kClientStatement | kQuotedNames,
                 {std::begin(kChaveNota), std::end(kChaveNota)}},
                {"dspNfePendente", "", "", kClientStatement | kQuotedNames},
                {"dspAux", "", "", kClientStatement},
                {"dspAuxNFE", "", "", kClientStatement},
                {"dspAux1NFE", "", "", kClientStatement},
                {"dspNFeHist", "", "", kClientStatement},
            },
        .dataSets = {{"sdsConsultaLoc", ""},
                     {"sdsCon", ""},
                     {"sdsConNota", ""},
                     {"sdsConsulta", ""},
                     {"sdsExecLoc", ""}},
    };
    return description;
}

// The names by which the methods are called, each bound to its member function; a method left out
// of this table has no entry to be found by. DMS_NFE_PB adds two entries per property by joining
// the prefix to the name, so sPbSerieNFe becomes "getsPbSerieNFe" and "setsPbSerieNFe". Renaming a
// property therefore changes the names callers must use.
const transport::MethodTable& TdmNotaFiscalEletronicaServer::OwnMethods() {
    using transport::Method;
    using M = TdmNotaFiscalEletronicaServer;
    static const transport::MethodTable table{
        Method("AtribuiConexao", &M::AtribuiConexao),
        Method("BuscaFormularioNotas", &M::BuscaFormularioNotas),
        Method("GeraNFeletronica", &M::GeraNFeletronica),
        Method("VerificaStatusServico", &M::VerificaStatusServico),
        Method("ConexaoInternet", &M::ConexaoInternet),
        Method("GravaLogNfe", &M::GravaLogNfe),
        Method("GravaLogAcesso", &M::GravaLogAcesso),
        Method("RetornaNomeEmailCliente", &M::RetornaNomeEmailCliente),
        Method("RetornaXML", &M::RetornaXML),
        Method("AddSQL", &M::AddSQL),
        Method("MontaServNfeOld", &M::MontaServNfeOld),
        Method("EnviaNfe", &M::EnviaNfe),
        Method("EnviaNfeServer", &M::EnviaNfeServer),
        Method("CancelaNFSe", &M::CancelaNFSe),
        Method("CarregaUsuarioSenha", &M::CarregaUsuarioSenha),
        Method("VerificaAvisoDeVenda", &M::VerificaAvisoDeVenda),
        Method("GravaAvisoDeVenda", &M::GravaAvisoDeVenda),
#define DMS_NFE_PB(Nome) Method("get" #Nome, &M::get##Nome), Method("set" #Nome, &M::set##Nome)
        DMS_NFE_PB(bPbFormularioEhNFe),
        DMS_NFE_PB(sPbSerieNFe),
        DMS_NFE_PB(sPbSerieNFeContingencia),
        DMS_NFE_PB(sPbFormaEmissao),
        DMS_NFE_PB(sPbSituacaoNFe),
        DMS_NFE_PB(bPbTransmitidoSEFAZ),
        DMS_NFE_PB(bPbNotaCupom),
        DMS_NFE_PB(sPbSerieNotaCupom),
        DMS_NFE_PB(iPbNumeroNotaCupom),
        DMS_NFE_PB(iPbCodCFONFCupom),
        DMS_NFE_PB(sPbOSSelecIVECO),
        DMS_NFE_PB(bPbGeraNFSeAposCupom),
        DMS_NFE_PB(bPbImprimeVlrLiquidoFCX),
#undef DMS_NFE_PB
    };
    return table;
}

TdmNotaFiscalEletronicaServer::TdmNotaFiscalEletronicaServer() {
    // Every field is written and none locates a row, except the keys of the
    // providers that name them (those the opened statement has).
    for (const ProviderRow& row : Description().providers) {
        // The flags are set in a handler that runs after each opening because the fields come from
        // the statement opened. sdsPadraoAfterOpen runs first and the key flags second, so the
        // general setting cannot overwrite them. FindField gives null for a key column the
        // statement does not select, and that column is skipped. The handler holds its own copy of
        // the key names.
        Sds(DataSetOf(row)).SetAfterOpen([keys = row.keys](db::SQLDataSet& sds) {
            sdsPadraoAfterOpen(sds);
            for (const std::string& chave : keys)
                if (db::Field* f = sds.FindField(chave))
                    f->SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
        });
    }
}

TdmNotaFiscalEletronicaServer::~TdmNotaFiscalEletronicaServer() = default;

// Clears the form, series and transmission state, so nothing from an earlier use shows through the
// get methods. bPbNotaCupom and the properties listed after it in OwnMethods() are not touched
// here.
void TdmNotaFiscalEletronicaServer::OnBound() {
    bPbFormularioEhNFe = false;
    sPbSerieNFe.clear();
    sPbSerieNFeContingencia.clear();
    sPbFormaEmissao.clear();
    sPbSituacaoNFe.clear();
    bPvValorLiquido = false;
    bPbTransmitidoSEFAZ = false;
}

// SetaConexao has to run first, since Db() is then the connection just assigned. FSQLConnection
// keeps only its address and does not own it; GravaLogAcesso refuses to run while it is null.
void TdmNotaFiscalEletronicaServer::AtribuiConexao(const Componente& SQLConnection) {
    SetaConexao(SQLConnection);
    FSQLConnection = &Db();
}

// Picks the branch's form number for the kind of invoice, then loads that form's NF-e mark and
// series into the three properties. Returns -1 when the branch is not stored, which is also
// reported through the callback if one was given, and when POrigem fits no column, which is not
// reported.
int TdmNotaFiscalEletronicaServer::BuscaFormularioNotas(int PEmpresa, int PRevenda, const std::string& PSaidaEntrada,
                                                        const std::string& POrigem,
                                                        transport::Callback* cbPfMensagem) {
    // Reset before any query, so an early return or a form without a header row leaves empty
    // values and not those of the previous call.
    bPbFormularioEhNFe = false;
    sPbSerieNFe.clear();
    sPbSerieNFeContingencia.clear();
    const auto revenda =
        Db().Query("select MODELO_NFVEICULOS, MODELO_NFPECAS, MODELO_NFOFICINA, MODELO_NFENTRADA, "
                   "MODELO_NFENTRADA_VEICULO, MODELO_NFPRESTSERV from GER_REVENDA where EMPRESA = :Empresa and "
                   "REVENDA = :Revenda",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}})
            .OptionalRow();
    if (!revenda) {
        if (cbPfMensagem)
            cbPfMensagem->Execute(nlohmann::json(
                fmt::format("mtError#$#[Erro 2050] A Revenda [{}] não possui formulário de nota fiscal cadastrado.",
                            PRevenda)));
        return -1;
    }
    const auto& r = *revenda;
    const char* coluna = nullptr;
    const bool entrada = PSaidaEntrada == "E";
    // The order of these tests decides the form. "T" comes first and ignores the direction. For an
    // entry ("E") with an origin starting with V, the vehicle entry form is used if filled, then
    // the general entry form; when both are null the switch takes MODELO_NFVEICULOS, the same
    // column as for an outgoing vehicle invoice.
    if (POrigem == "T") {
        coluna = "MODELO_NFPRESTSERV";
    } else if (entrada && POrigem.starts_with("V") && !r["MODELO_NFENTRADA_VEICULO"].IsNull()) {
        coluna = "MODELO_NFENTRADA_VEICULO";
    } else if (entrada && !r["MODELO_NFENTRADA"].IsNull()) {
        coluna = "MODELO_NFENTRADA";
    } else if (!POrigem.empty()) {
        // Only the first letter counts here, so longer origins fall in the group of their initial.
        // An unknown letter leaves coluna null and the form at -1.
        switch (POrigem[0]) {
            case 'A':
            case 'P': coluna = "MODELO_NFPECAS"; break;
            case 'F':
            case 'L':
            case 'O':
            case 'S': coluna = "MODELO_NFOFICINA"; break;
            case 'T': coluna = "MODELO_NFPRESTSERV"; break;
            case 'V': coluna = "MODELO_NFVEICULOS"; break;
            default: break;
        }
    }
    const int formulario = coluna ? r[coluna].AsInteger() : -1;
    const auto capa = Db().Query("select NF_E, SERIE, SERIE_CONTINGENCIA from GER_FORMULARIO_CAPA where EMPRESA = "
                                 ":Empresa and FORMULARIO = :Formulario",
                                 {{"Empresa", PEmpresa}, {"Formulario", formulario}})
                          .OptionalRow();
    // Without a header row the form number is still returned, with the NF-e mark false and both
    // series empty. The mark is true for exactly "S".
    if (capa) {
        bPbFormularioEhNFe = (*capa)["NF_E"].AsString() == "S";
        sPbSerieNFe = (*capa)["SERIE"].AsString();
        sPbSerieNFeContingencia = (*capa)["SERIE_CONTINGENCIA"].AsString();
    }
    return formulario;
}

// Adds nothing of its own: the arguments go on in the same order to ConsultaStatusServico, and the
// answer comes back through vStatus and vMotivo.
void TdmNotaFiscalEletronicaServer::VerificaStatusServico(
    const std::string& PVersaoNfe, const std::string& PWsNfeStatusServico, int PNfeAmbiente, int PNfeCodigoUf,
    const std::string& PWsIntegracaoNfe, const std::string& PCNPJ, const std::string& PNfeCertificado,
    const std::string& PPathCertificado, const std::string& PPasswordCertificado,
    const std::string& PNfeTipoUtilizacao, std::string& vStatus, std::string& vMotivo) {
    ConsultaStatusServico(PVersaoNfe, PWsNfeStatusServico, PNfeAmbiente, PNfeCodigoUf, PWsIntegracaoNfe, PCNPJ,
                          PNfeCertificado, PPathCertificado, PPasswordCertificado, PNfeTipoUtilizacao, vStatus,
                          vMotivo);
}

// The first two arguments are ignored; the mode of use and the address to test come from
// Aplicacao. Erro is emptied first so that a text from an earlier call does not remain.
bool TdmNotaFiscalEletronicaServer::ConexaoInternet(const std::string&, const std::string&, std::string& Erro) {
    Erro.clear();
    return VerificaAcessoInternet(Aplicacao->NfeTipoUtilizacao(), Aplicacao->WsIntegracaoNfe(), Erro);
}

// Adds one line to the invoice's history, prefixed with the name of the running module. The number
// is read first and inserted afterwards, so another session can take it in between; the loop below
// copes with that.
void TdmNotaFiscalEletronicaServer::GravaLogNfe(int pEmpresa, int pRevenda, int pNroNota, int pContador,
                                                int pUsuario, const std::string& pTipoTransacao,
                                                const std::string& pSerie, const std::string& pChaveNfe,
                                                const std::string& pObservacao) {
    const db::Params chave{{"Empresa", pEmpresa},         {"Revenda", pRevenda}, {"Nota", pNroNota},
                           {"Serie", pSerie},             {"Transacao", pTipoTransacao},
                           {"Contador", pContador}};
    // coalesce makes the first line of an invoice number 1, as max is null when there are no rows.
    // With lines up to 4 stored, the first attempt uses 5.
    int sequencia = Db().Query("select coalesce(max(SEQUENCIA), 0) + 1 from FAT_MOVIMENTO_NFE_HISTORICO where "
                               "EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and "
                               "SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador",
                               chave)
                        .Scalar<int>();
    const std::string observacao =
        "Aplicacao: [" + fs::path(kdt::GetDLLName()).filename().string() + "] - " + pObservacao;
    const double movimento = Aplicacao->DataHora(false, true);
    // On a taken number the next one is tried without reading the maximum again: if 5 is taken, 6
    // follows. The time and the text are fixed before the loop, so retries do not change them.
    for (int tentativa = 1;; ++tentativa, ++sequencia) {
        // Each attempt starts from a fresh copy of the six key values; adding to chave itself
        // would pile up the parameters of earlier attempts.
        db::Params linha = chave;
        linha.Add("Sequencia", sequencia)
            .Add("Movimento", db::Value::DateTime(movimento))
            .Add("Observacao", observacao)
            .Add("Chave", pChaveNfe)
            .Add("Usuario", pUsuario);
        try {
            Db().Execute("insert into FAT_MOVIMENTO_NFE_HISTORICO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
                         "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, SEQUENCIA, DTHR_MOVIMENTO, OBSERVACAO, "
                         "CHAVE_NFE, USUARIO) values (:Empresa, :Revenda, :Nota, :Serie, :Transacao, :Contador, "
                         ":Sequencia, :Movimento, :Observacao, :Chave, :Usuario)",
                         linha);
            return;
        } catch (const db::DbError& e) {
            // The bare throw passes on the original error, either at once for another kind of
            // failure or on the thousandth attempt for a duplicate.
            if (!ChaveDuplicada(e) || tentativa >= kTentativasSequencia) throw;
        }
    }
}

// Records when one step of a request happened. Event 0 inserts the request's row with the access
// key; events 1 to 5 each fill one time column of that row, so event 0 has to come first. An
// update that finds no row raises no error here.
void TdmNotaFiscalEletronicaServer::GravaLogAcesso(int Empresa, int Revenda, double Requisicao, int Evento,
                                                   const std::string& Tipo, const std::string& ChaveAcesso,
                                                   const std::string& Data, int, const std::string&) {
    if (!FSQLConnection) throw std::runtime_error("A conexão com o banco de dados não foi atribuída.");
    // Indexed by Evento, so the order is part of the contract: event 3, for example, writes
    // DTHR_LEITURA_SEFAZ. The range check below has to match the length of this array.
    static const char* const kColuna[] = {"DTHR_GRAVA_APL",     "DTHR_LEITURA_SRV", "DTHR_GRAVA_SEFAZ",
                                          "DTHR_LEITURA_SEFAZ", "DTHR_GRAVA_SRV",   "DTHR_LEITURA_APL"};
    if (Evento < 0 || Evento > 5) return;
    const double momento = kdt::StrToDateTime(Data);
    db::Params params{{"Empresa", Empresa},
                      {"Revenda", Revenda},
                      {"Requisicao", db::Value::Int64(static_cast<std::int64_t>(Requisicao))},
                      {"Tipo", Tipo},
                      {"Momento", db::Value::DateTime(momento)}};
    std::string sql;
    if (Evento == 0) {
        sql = "insert into FAT_LOG_NFE (EMPRESA, REVENDA, REQUISICAO, TIPO, DTHR_GRAVA_APL, CHAVE_ACESSO) values "
              "(:Empresa, :Revenda, :Requisicao, :Tipo, :Momento, :Chave)";
        params.Add("Chave", ChaveAcesso);
    } else {
        // The column name cannot be a parameter, so it is joined into the text. It comes from the
        // fixed array, not from the caller, and the values stay parameters.
        sql = std::string("update FAT_LOG_NFE set ") + kColuna[Evento] +
              " = :Momento where EMPRESA = :Empresa and REVENDA = :Revenda and REQUISICAO = :Requisicao and TIPO = "
              ":Tipo";
    }
    // A connection of its own: the line stays whatever the caller's
    // transaction becomes.
    std::unique_ptr<db::Connection> FConexaoAux = FSQLConnection->Clone();
    FConexaoAux->Open();
    FConexaoAux->StartTransaction();
    // The error is kept, not thrown at once, so that the auxiliary connection is closed before the
    // caller sees it.
    std::exception_ptr erro;
    try {
        FConexaoAux->Execute(sql, params);
    } catch (...) {
        erro = std::current_exception();
    }
    try {
        FConexaoAux->Commit();
    } catch (...) {
        // The first error wins: a failure of the commit is recorded only when the statement itself
        // succeeded.
        if (!erro) erro = std::current_exception();
    }
    FConexaoAux->Close();
    if (erro) std::rethrow_exception(erro);
}

// Returns true only when at least one address was found. The name is filled even when the result
// is false for lack of an address, but PPrimeiroEmail is then left as it was. Any exception,
// including a database error, also becomes false, so callers cannot tell it from a customer
// without e-mail.
bool TdmNotaFiscalEletronicaServer::RetornaNomeEmailCliente(std::int64_t PCliente, std::string& PNomeCliente,
                                                            std::string& PEmails, std::string& PPrimeiroEmail) {
    try {
        const auto cliente = Db().Query("select NOME, E_MAIL_TRABALHO, E_MAIL_CASA from FAT_CLIENTE where CLIENTE = "
                                        ":Cliente",
                                        {{"Cliente", PCliente}})
                                 .OptionalRow();
        PNomeCliente = cliente ? (*cliente)["NOME"].AsString() : std::string();
        const std::string trabalho = cliente ? Apara((*cliente)["E_MAIL_TRABALHO"].AsString()) : std::string();
        const std::string casa = cliente ? Apara((*cliente)["E_MAIL_CASA"].AsString()) : std::string();
        std::string lista;
        for (const db::Row& r : Db().Query("select E_MAIL from FAT_CLIENTE_EMAIL where CLIENTE = :Cliente and "
                                           "RECEBE_NFE_XML = 'S' order by SEQUENCIA",
                                           {{"Cliente", PCliente}})
                                    .Rows()) {
            const std::string email = Apara(r["E_MAIL"].AsString());
            // Blank addresses are skipped before the separator is added, so the list has no empty
            // entries: "a", " ", "b" gives "a;b".
            if (email.empty()) continue;
            if (!lista.empty()) lista += ';';
            lista += email;
        }
        // The addresses marked to receive the XML replace the customer's own ones and are not
        // merged with them. The work address is used only when that list is empty, and the home
        // address only when both are.
        PEmails = !lista.empty() ? lista : !trabalho.empty() ? trabalho : casa;
        if (PEmails.empty()) return false;
        PPrimeiroEmail =
            PEmails.find(';') == std::string::npos ? PEmails : kdt::SeparaCampos(PEmails, 1, ";");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Reads an emitted document into pArquivo. It is emptied first, so after a false result it holds
// nothing. An unset folder or an empty name ends the call before the disk is touched.
bool TdmNotaFiscalEletronicaServer::RetornaXML(const std::string& pNomeArquivo, std::string& pArquivo) {
    pArquivo.clear();
    const std::string pasta = Aplicacao->PathNfeEmitida();
    if (pasta.empty() || pNomeArquivo.empty()) return false;
    std::error_code erro;
    const fs::path nome(pNomeArquivo);
    // A relative name is taken from the folder of emitted documents, not from the working
    // directory; an absolute one is used as it is and must still lie below that folder.
    const fs::path arquivo = nome.is_absolute() ? nome : fs::path(pasta) / nome;
    if (!DentroDaPasta(pasta, arquivo) || !fs::is_regular_file(arquivo, erro)) return false;
    // Binary mode leaves line ends untranslated, so the '\r' of a CRLF file reaches the loop and
    // is removed there.
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) return false;
    std::string linha;
    // Every line comes out ending in CRLF, whatever the file used: "a\nb" becomes "a\r\nb\r\n",
    // including after a last line that had no end. The result can therefore differ from the file
    // byte for byte.
    while (std::getline(entrada, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        pArquivo += linha;
        pArquivo += "\r\n";
    }
    return true;
}

// Turns one text value into a piece of an SQL value list, with its trailing comma; the caller has
// to remove the comma after the last piece. The first letter of PTipo chooses the format. An empty
// value gives "NULL," before the type is looked at, and an unknown type gives an empty string
// without a comma.
std::string TdmNotaFiscalEletronicaServer::AddSQL(const std::string& PCampo, const std::string& PTipo) {
    if (PCampo.empty()) return "NULL,";
    switch (PTipo.empty() ? '\0' : PTipo[0]) {
        case 'A': {
            std::string texto = "'";
            for (char ch : PCampo) {
                // A quote inside the text is doubled, as SQL requires within a literal: D'Agua
                // becomes 'D''Agua',.
                if (ch == '\'') texto += '\'';
                texto += ch;
            }
            return texto + "',";
        }
        case 'N': return PCampo + ",";
        // Converts a number written with a point for thousands and a comma for decimals:
        // "1.234,56" loses the point, the comma becomes a point, and the result is "1234.56,". A
        // value that already uses a decimal point would lose it: "12.5" gives "125,".
        case 'F': {
            std::string numero;
            bool virgula = false;
            for (char ch : PCampo) {
                if (ch == '.') continue;
                if (ch == ',' && !virgula) {
                    virgula = true;
                    ch = '.';
                }
                numero += ch;
            }
            return numero + ",";
        }
        // Dates are parsed and written again in the form of the database in use, which is why
        // BancoDados() is passed along.
        case 'D': return kdt::DataPSql(kdt::StrToDate(PCampo), Aplicacao->BancoDados()) + ",";
        case 'H': return kdt::DataHoraPSql(kdt::StrToDateTime(PCampo), Aplicacao->BancoDados()) + ",";
        default: return {};
    }
}

void TdmNotaFiscalEletronicaServer::MontaServNfeOld(bool, const std::string&, std::string&) {}

}  // namespace dms
