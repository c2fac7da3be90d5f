// The NF-e server module's frame and its simple methods over the wire: the
// providers with their key flags, the session values, the invoice form of a
// branch, the NF-e history and access logs, the customer's NF-e addresses,
// the SQL literals, the issued XML files and the service and internet checks.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "dms/net/tls_options.h"
#include "dms/testing/autoridade_fiscal_falsa.h"
#include "dms/testing/esquema_xml.h"
#include "dms/testing/servidor_http_local.h"
#include "modulo_nfe_suite.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using dms::testing::kNfe;

using Flags = std::vector<std::string>;
// The flags are compared as ordered lists, so the order written here is part of what is expected.
const Flags kChave{"update", "where", "key"};
const Flags kPadrao{"update"};

// The pointer leads into the packet's own field list and is valid only while that packet lives. An
// absent column gives null, which callers must check.
const dms::client::PacketField* Campo(const dms::client::DataPacket& p, const std::string& nome) {
    for (const auto& f : p.fields)
        if (f.name == nome) return &f;
    return nullptr;
}

class ModuloNfeTest : public dms::testing::ModuloNfeSuite {
protected:
    // The single value of a statement, as text.
    std::string Valor(const std::string& sql) {
        // A JSON string is returned without its quotes and anything else as JSON writes it, so a
        // count of 2 compares as "2" and a null as "null".
        const Json v = SqlText(*c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
};

// Opens each provider, with its designed statement or with one sent by the client, and compares
// the flags of chosen columns. Columns that a case doesn't list are not checked.
TEST_F(ModuloNfeTest, EveryProviderOpensAndMarksOnlyItsKeys) {
    struct Caso {
        const char* provedor;
        Json params;
        std::string comando;  // the client's statement, "" for the designed one
        std::map<std::string, Flags> flags;
    };
    // The same statement goes to two providers below. dspRequisicoes marks six of the columns as
    // keys and dspNfePendente marks none, so the marks depend on the provider and not on the
    // table.
    const std::string nota = "select EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
                             "CONTADOR, STATUS from FAT_MOVIMENTO_CAPA";
    const std::vector<Caso> casos{
        {"dspWebServices", Json::object(), "", {{"WS_UF", kPadrao}, {"VERSAO", kPadrao}}},
        {"dspServidorNFe", Json::object(), "", {{"COD_SERVIDOR", kPadrao}}},
        {"dspWebServicesServidor",
         {{"NOME_SERVIDOR", "SRVNFE01"}, {"NOME_SERVIDOR_BKP", nullptr}},
         "",
         {{"WS_UF", kPadrao}, {"WS_CONTINGENCIA", kPadrao}}},
        {"dspStatusServidor", {{"NOME_SERVIDOR", "SRVNFE01"}}, "", {{"COD_SERVIDOR", kPadrao}}},
        {"dspConWebService", {{"WSUF", "SP"}}, "", {{"WS_UF", kChave}, {"VERSAO", kPadrao}}},
        {"dspAutorizaDownloadXml",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"CLIENTE", 1}},
         "",
         {{"EMPRESA", kChave}, {"REVENDA", kChave}, {"CLIENTE", kChave}}},
        // The client's own statement: only the keys it selects are marked.
        {"dspAutorizaDownloadXml", Json::object(), "select EMPRESA, CLIENTE from GER_NFE_AUTXML",
         {{"EMPRESA", kChave}, {"CLIENTE", kChave}}},
        {"dspRequisicoes",
         Json::object(),
         nota,
         {{"EMPRESA", kChave},
          {"REVENDA", kChave},
          {"NUMERO_NOTA_FISCAL", kChave},
          {"SERIE_NOTA_FISCAL", kChave},
          {"TIPO_TRANSACAO", kChave},
          {"CONTADOR", kChave},
          {"STATUS", kPadrao}}},
        {"dspNfePendente", Json::object(), nota, {{"EMPRESA", kPadrao}, {"CONTADOR", kPadrao}}},
        {"dspAux", Json::object(), "select * from FAT_LOG_NFE", {{"EMPRESA", kPadrao}, {"TIPO", kPadrao}}},
        {"dspAuxNFE", Json::object(), "select * from FAT_MOVIMENTO_NFE", {{"EMPRESA", kPadrao}}},
        {"dspAux1NFE", Json::object(), "select * from GER_FORMULARIO_CAPA", {{"FORMULARIO", kPadrao}}},
        {"dspNFeHist", Json::object(), "select * from FAT_MOVIMENTO_NFE_HISTORICO",
         {{"SEQUENCIA", kPadrao}, {"OBSERVACAO", kPadrao}}},
    };
    // A set, because dspAutorizaDownloadXml is opened twice: the 13 cases name 12 different
    // providers.
    std::set<std::string> provedores;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.provedor);
        provedores.insert(caso.provedor);
        // An empty comando means that no statement is sent at all, which is not the same as
        // sending an empty one.
        const auto p = caso.comando.empty() ? c->GetRecords(kNfe, caso.provedor, caso.params)
                                            : c->GetRecords(kNfe, caso.provedor, caso.params, caso.comando);
        for (const auto& [nome, esperado] : caso.flags) {
            const auto* f = Campo(p, nome);
            // Stops the test at a missing column, since the pointer is used on the next line.
            ASSERT_NE(f, nullptr) << nome;
            EXPECT_EQ(f->flags, esperado) << nome;
        }
    }
    EXPECT_EQ(provedores.size(), 12u);
    // A provider without the client's text refuses one.
    EXPECT_THROW(c->GetRecords(kNfe, "dspServidorNFe", Json::object(), "select * from GER_EMPRESA"),
                 dms::client::ServerError);
}

TEST_F(ModuloNfeTest, ServerBranchesListTheirStatesWithTheContingencyCount) {
    // Branch 1 served by a server of its own with SP as normal and AN as
    // contingency state; branch 2 backed up by another with SP for both.
    Dml("update GER_REVENDA set SERVIDOR_NFE = 'SRV49A', SERVIDOR_NFE_BKP = null where EMPRESA = 1 and REVENDA = 1");
    Dml("update GER_REVENDA set SERVIDOR_NFE = null, SERVIDOR_NFE_BKP = 'SRV49B', NFE_UF_CONTINGENCIA = 'SP' "
        "where EMPRESA = 1 and REVENDA = 2");
    const auto p = c->GetRecords(kNfe, "dspWebServicesServidor",
                                 {{"NOME_SERVIDOR", "SRV49A"}, {"NOME_SERVIDOR_BKP", "SRV49B"}});
    // Done before the first expectation, so a failed ASSERT below can't leave the branches on
    // SRV49A and SRV49B.
    Dml("update GER_REVENDA set SERVIDOR_NFE = 'SRVNFE01', SERVIDOR_NFE_BKP = 'SRVNFE02', NFE_UF_CONTINGENCIA = 'AN' "
        "where EMPRESA = 1 and REVENDA in (1, 2)");
    std::vector<std::string> nomes;
    for (const auto& f : p.fields) nomes.push_back(f.name);
    // The order of the columns is checked first because the rows are read by position below: 0 is
    // NFE_AMBIENTE, 3 WS_UF, 6 WEBSERVICE and 7 WS_CONTINGENCIA.
    EXPECT_EQ(nomes, (std::vector<std::string>{"NFE_AMBIENTE", "NFE_CERTIFICADO", "COD_UF", "WS_UF", "DESCRICAO",
                                               "VERSAO", "WEBSERVICE", "WS_CONTINGENCIA"}));
    // The same state of both branches comes once.
    std::map<std::string, std::pair<std::string, std::int64_t>> porUf;
    for (const auto& linha : p.rows) {
        const std::string uf(std::get<std::string_view>(linha[3]));
        // Must come before the assignment, which would quietly replace an earlier row of the same
        // state.
        EXPECT_EQ(porUf.count(uf), 0u) << uf;
        porUf[uf] = {std::string(std::get<std::string_view>(linha[6])), std::get<std::int64_t>(linha[7])};
        EXPECT_EQ(std::get<std::int64_t>(linha[0]), 2);
    }
    ASSERT_EQ(porUf.size(), 2u);
    EXPECT_EQ(porUf["SP"].first, "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx");
    // SP is the normal state of both branches but the contingency state of branch 2 alone, so the
    // count is 1 and not 2 or 3.
    EXPECT_EQ(porUf["SP"].second, 1);
    EXPECT_EQ(porUf["AN"].first, "https://hom.svc.fazenda.gov.br/NFeStatusServico4/NFeStatusServico4.asmx");
    // AN is nobody's normal state here. It is listed because branch 1 names it for contingency,
    // and that one branch makes the count 1.
    EXPECT_EQ(porUf["AN"].second, 1);
}

// Writes each value through one session and reads it back through two. The names are joined to
// "get" and "set" to form the method names.
TEST_F(ModuloNfeTest, SessionValuesStayInTheirSession) {
    struct Valor {
        const char* nome;
        Json escrito;
        Json inicial;
    };
    const std::vector<Valor> valores{
        {"bPbFormularioEhNFe", true, false},      {"sPbSerieNFe", "7", ""},
        {"sPbSerieNFeContingencia", "907", ""},   {"sPbFormaEmissao", "1", ""},
        {"sPbSituacaoNFe", "A", ""},              {"bPbTransmitidoSEFAZ", true, false},
        {"bPbNotaCupom", true, false},            {"sPbSerieNotaCupom", "CX1", ""},
        {"iPbNumeroNotaCupom", 4321, 0},          {"iPbCodCFONFCupom", 5929, 0},
        {"sPbOSSelecIVECO", "12;13", ""},         {"bPbGeraNFSeAposCupom", true, false},
        {"bPbImprimeVlrLiquidoFCX", true, false},
    };
    // Opened before anything is written, so it also shows that a later write doesn't reach a
    // session that already exists.
    auto outra = Sessao();
    // All values are written before the second loop reads any. A setter that spilled into a
    // neighbour's value would fail either the initial check here or the written check there.
    for (const Valor& v : valores) {
        SCOPED_TRACE(v.nome);
        EXPECT_EQ(Answer(*c, kNfe, std::string("get") + v.nome), v.inicial);
        c->Call(kNfe, std::string("set") + v.nome, {v.escrito});
    }
    for (const Valor& v : valores) {
        SCOPED_TRACE(v.nome);
        EXPECT_EQ(Answer(*c, kNfe, std::string("get") + v.nome), v.escrito);
        EXPECT_EQ(Answer(*outra, kNfe, std::string("get") + v.nome), v.inicial);
    }
}

// Runs BuscaFormularioNotas over branch, direction and origin. The form is the method's result,
// while the NF-e mark and the two series are left in the session and fetched with separate calls.
TEST_F(ModuloNfeTest, InvoiceFormFollowsTheKindOfInvoice) {
    // Demo forms: 11 NF-e series 1 (contingency 900), 12 paper series 2,
    // 13 NF-e series 3 (903), 14 NF-e series 4. Branch 1: parts 11,
    // workshop 12, vehicles 13, no entry forms, no service form. Branch 2:
    // the same, entry 14, vehicle entry 11, service invoices 12.
    struct Caso {
        int revenda;
        const char* saidaEntrada;
        const char* origem;
        // Two values stand for no form: 0 when the branch's column for that kind of invoice is
        // null, and -1 when the origin is not known.
        int formulario;
        bool nfe;
        const char* serie;
        const char* contingencia;
    };
    // The order of the choices shows in the entry cases. Branch 2 has an entry form, 14, yet "T"
    // takes the service form 12 and "V" the vehicle entry form 11; only "P" falls to 14. "Veiculo"
    // written out gives the same form 13 that branch 1 uses for vehicles.
    const std::vector<Caso> casos{
        {2, "E", "T", 12, false, "2", ""},    // service invoice before the entry form
        {2, "E", "V", 11, true, "1", "900"},  // vehicle entry
        {2, "E", "P", 14, true, "4", ""},     // entry form
        {1, "E", "V", 13, true, "3", "903"},  // no entry form: the vehicles' form
        {1, "S", "A", 11, true, "1", "900"},
        {1, "S", "P", 11, true, "1", "900"},
        {1, "S", "O", 12, false, "2", ""},
        {1, "S", "F", 12, false, "2", ""},
        {1, "S", "L", 12, false, "2", ""},
        {1, "S", "S", 12, false, "2", ""},
        {1, "S", "Veiculo", 13, true, "3", "903"},
        {1, "S", "T", 0, false, "", ""},  // a null column
        {2, "S", "T", 12, false, "2", ""},
        {1, "S", "X", -1, false, "", ""},  // unknown origin
        {1, "S", "", -1, false, "", ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.revenda) + caso.saidaEntrada + caso.origem);
        // A form with NF-e and series first, so that the values are seen cleared.
        c->Call(kNfe, "BuscaFormularioNotas", {1, 1, "S", "V", Json{{"$callback", "cbPfMensagem"}}});
        const auto r =
            c->Call(kNfe, "BuscaFormularioNotas",
                    {1, caso.revenda, caso.saidaEntrada, caso.origem, Json{{"$callback", "cbPfMensagem"}}});
        // For example, branch 1 with "S" and "P" answers 11 and leaves true, "1" and "900" in the
        // session.
        EXPECT_EQ(r.result, caso.formulario);
        EXPECT_EQ(Answer(*c, kNfe, "getbPbFormularioEhNFe"), caso.nfe);
        EXPECT_EQ(Answer(*c, kNfe, "getsPbSerieNFe"), caso.serie);
        EXPECT_EQ(Answer(*c, kNfe, "getsPbSerieNFeContingencia"), caso.contingencia);
    }
}

TEST_F(ModuloNfeTest, ABranchWithoutARowIsReportedThroughTheCallback) {
    std::vector<Json> mensagens;
    // Leaves form 13's values in the session, so that the cleared values at the end prove
    // something.
    c->Call(kNfe, "BuscaFormularioNotas", {1, 1, "S", "V", Json{{"$callback", "cbPfMensagem"}}});
    // Branch 99 has no row. The lambda plays the client's side of the callback: it keeps each
    // message and answers true.
    const auto r = c->Call(kNfe, "BuscaFormularioNotas", {1, 99, "S", "V", Json{{"$callback", "cbPfMensagem"}}},
                           [&](const std::string&, const Json& valor) {
                               mensagens.push_back(valor);
                               return Json(true);
                           });
    EXPECT_EQ(r.result, -1);
    ASSERT_EQ(mensagens.size(), 1u);
    // The kind of message comes first, then the separator "#$#", then the text with the branch
    // number in brackets.
    EXPECT_EQ(mensagens[0], "mtError#$#[Erro 2050] A Revenda [99] não possui formulário de nota fiscal cadastrado.");
    EXPECT_EQ(Answer(*c, kNfe, "getbPbFormularioEhNFe"), false);
    EXPECT_EQ(Answer(*c, kNfe, "getsPbSerieNFe"), "");
}

TEST_F(ModuloNfeTest, HistoryLinesAreNumberedPerInvoice) {
    // Names one invoice by its full key, so the lines of invoice 490002 stay out of the counts
    // that use it.
    const std::string onde = " from FAT_MOVIMENTO_NFE_HISTORICO where EMPRESA = 1 and REVENDA = 1 and "
                             "NUMERO_NOTA_FISCAL = 490001 and SERIE_NOTA_FISCAL = '1' and TIPO_TRANSACAO = 'P21' "
                             "and CONTADOR = 0";
    // The fifth argument, 7, is stored as the user and the eighth, "3525", as the NF-e key; the
    // combined check below reads them back as "3525/7".
    c->Call(kNfe, "GravaLogNfe", {1, 1, 490001, 0, 7, "P21", "1", "3525", "Gerado XML"});
    c->Call(kNfe, "GravaLogNfe", {1, 1, 490001, 0, 8, "P21", "1", "3526", "Enviado"});
    // Another invoice starts at 1 again.
    c->Call(kNfe, "GravaLogNfe", {1, 1, 490002, 0, 7, "P21", "1", "", "Outra"});
    EXPECT_EQ(Valor("select list(SEQUENCIA, ',')" + onde), "1,2");
    // The stored text isn't the argument alone: the name of the calling application is put in
    // front of it.
    EXPECT_EQ(Valor("select OBSERVACAO" + onde + " and SEQUENCIA = 2"), "Aplicacao: [test_nfe_module] - Enviado");
    EXPECT_EQ(Valor("select CHAVE_NFE || '/' || USUARIO" + onde + " and SEQUENCIA = 1"), "3525/7");
    // The calls pass no time, so a filled column means that the server set it.
    EXPECT_EQ(Valor("select count(*)" + onde + " and DTHR_MOVIMENTO is not null"), "2");
    EXPECT_EQ(Valor("select max(SEQUENCIA) from FAT_MOVIMENTO_NFE_HISTORICO where NUMERO_NOTA_FISCAL = 490002"), "1");
}

// Two sessions add four lines each to the same invoice at the same time. Numbers that collided or
// were skipped would show in the list of sequences, and a lost line in the count of distinct
// texts.
TEST_F(ModuloNfeTest, TwoSessionsWritingOneInvoiceAtOnceLoseNoLine) {
    auto a = Sessao();
    auto b = Sessao();
    // One slot for each thread, so neither writes where the other does. The vector must keep its
    // size while they run, as both hold references into it.
    std::vector<std::string> erros(2);
    auto escreve = [&](dms::client::Client& s, const char* quem, std::string& erro) {
        // An exception that left a thread's function would end the whole test process. It is kept
        // as text instead, and the remaining lines of that session are not sent.
        try {
            for (int i = 0; i < 4; ++i)
                s.Call(kNfe, "GravaLogNfe",
                       {1, 1, 490010, 0, 1, "P21", "1", "", std::string(quem) + std::to_string(i)});
        } catch (const std::exception& e) {
            erro = e.what();
        }
    };
    std::thread ta([&] { escreve(*a, "A", erros[0]); });
    std::thread tb([&] { escreve(*b, "B", erros[1]); });
    // Both joins must come before erros is read.
    ta.join();
    tb.join();
    EXPECT_EQ(erros, (std::vector<std::string>{"", ""}));
    // The inner select orders the numbers before they are joined into one text. Eight lines must
    // give 1 to 8 with no gap and no repeat.
    EXPECT_EQ(Valor("select list(SEQUENCIA, ',') from (select SEQUENCIA from FAT_MOVIMENTO_NFE_HISTORICO where "
                    "NUMERO_NOTA_FISCAL = 490010 order by SEQUENCIA)"),
              "1,2,3,4,5,6,7,8");
    // The texts are A0 to A3 and B0 to B3, eight different ones.
    EXPECT_EQ(Valor("select count(distinct OBSERVACAO) from FAT_MOVIMENTO_NFE_HISTORICO where NUMERO_NOTA_FISCAL = "
                    "490010"),
              "8");
}

TEST_F(ModuloNfeTest, AccessLogIsCommittedWhateverTheCallersTransactionDoes) {
    // The log calls are made inside this open transaction, which is rolled back before the rows
    // are read. Rows written in the caller's transaction would be gone by then.
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "IniciaTransacao"), true);
    // The request number goes as a floating-point value: 4900000123 is above 4294967295, the
    // largest unsigned 32-bit number. The fourth argument is the event, and 0 fills
    // DTHR_GRAVA_APL.
    c->Call(kNfe, "GravaLogAcesso", {1, 1, 4900000123.0, 0, "ENV", "35250311222333000181550010000001231000001238",
                                     "15/06/2026 10:11:12", 0, "ignorado"});
    // Event 3 of the same request and kind fills DTHR_LEITURA_SEFAZ in the row already there. The
    // empty key must not wipe the one stored by the first call, as the check on CHAVE_ACESSO
    // shows.
    c->Call(kNfe, "GravaLogAcesso", {1, 1, 4900000123.0, 3, "ENV", "", "15/06/2026 10:11:40", 0, ""});
    // Another kind of the same request, and an event that writes nothing.
    c->Call(kNfe, "GravaLogAcesso", {1, 1, 4900000123.0, 0, "CAN", "", "15/06/2026 11:00:00", 0, ""});
    c->Call(kNfe, "GravaLogAcesso", {1, 1, 4900000123.0, 9, "CAN", "", "15/06/2026 11:30:00", 0, ""});
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "RollbackTransacao"), true);
    const std::string onde = " from FAT_LOG_NFE where EMPRESA = 1 and REVENDA = 1 and REQUISICAO = 4900000123";
    EXPECT_EQ(Valor("select CHAVE_ACESSO" + onde + " and TIPO = 'ENV'"), "35250311222333000181550010000001231000001238");
    EXPECT_EQ(Valor("select cast(DTHR_GRAVA_APL as varchar(30)) || ' ' || cast(DTHR_LEITURA_SEFAZ as varchar(30))" +
                    onde + " and TIPO = 'ENV'"),
              "2026-06-15 10:11:12.0000 2026-06-15 10:11:40.0000");
    // The count of 1 says two things: both "ENV" events share one row, and the four times that
    // belong to other events are still null.
    EXPECT_EQ(Valor("select count(*)" + onde + " and TIPO = 'ENV' and DTHR_LEITURA_SRV is null and "
                    "DTHR_GRAVA_SEFAZ is null and DTHR_GRAVA_SRV is null and DTHR_LEITURA_APL is null"),
              "1");
    // Event 9 neither added a second "CAN" row nor filled this time.
    EXPECT_EQ(Valor("select count(*)" + onde + " and TIPO = 'CAN' and DTHR_LEITURA_APL is null"), "1");
}

TEST_F(ModuloNfeTest, AccessLogAndXmlNeedTheBoundConnection) {
    auto s = Sessao(false);
    // Here the missing connection is an error for the client, unlike GeraNFeletronica, which
    // answers false without one.
    EXPECT_THROW(s->Call(kNfe, "GravaLogAcesso", {1, 1, 4900000124.0, 0, "ENV", "", "15/06/2026 10:11:12", 0, ""}),
                 dms::client::ServerError);
    // Read through the bound session, since the other has no connection to ask with.
    EXPECT_EQ(Valor("select count(*) from FAT_LOG_NFE where REQUISICAO = 4900000124"), "0");
}

TEST_F(ModuloNfeTest, CustomerNfeAddressesComeFromTheFlaggedListOrTheCustomersOwn) {
    // This customer has a work and a home address of its own as well. Neither may appear in the
    // answer, because the flagged list wins.
    Dml("insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, E_MAIL_TRABALHO, E_MAIL_CASA) values "
        "(490000001, 'Cliente Lista', 'F', 'N', 'trab1@ex.com', 'casa1@ex.com')");
    // Stored with blanks around it, which the answer must have trimmed.
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_NFE_XML) values "
        "(490000001, 1, '  a@ex.com  ', 'S')");
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_NFE_XML) values "
        "(490000001, 2, 'naoenvia@ex.com', 'N')");
    // Flagged to receive the XML but blank, so it must be skipped without leaving an empty place
    // between two semicolons.
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_NFE_XML) values (490000001, 3, '  ', 'S')");
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_NFE_XML) values "
        "(490000001, 4, 'b@ex.com', 'S')");
    // Without rows in the address list, the work address is taken and the home one is left out.
    Dml("insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, E_MAIL_TRABALHO, E_MAIL_CASA) values "
        "(490000002, 'Cliente Trabalho', 'F', 'N', ' trab2@ex.com ', 'casa2@ex.com')");
    // A work address of blanks counts as none, and the home address is used.
    Dml("insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, E_MAIL_TRABALHO, E_MAIL_CASA) values "
        "(490000003, 'Cliente Casa', 'F', 'N', '   ', ' casa3@ex.com')");
    // With no address at all the answer is false. The name still comes back and the list is
    // emptied, but the last text keeps its incoming "anterior".
    Dml("insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (490000004, 'Sem Email', 'F', 'N')");
    struct Caso {
        int cliente;
        bool resposta;
        const char* nome;
        const char* emails;
        const char* primeiro;
    };
    const std::vector<Caso> casos{
        {490000001, true, "Cliente Lista", "a@ex.com;b@ex.com", "a@ex.com"},
        {490000002, true, "Cliente Trabalho", "trab2@ex.com", "trab2@ex.com"},
        {490000003, true, "Cliente Casa", "casa3@ex.com", "casa3@ex.com"},
        {490000004, false, "Sem Email", "", "anterior"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto r = c->Call(kNfe, "RetornaNomeEmailCliente",
                               {caso.cliente, "", "", "anterior"});
        EXPECT_EQ(r.result, caso.resposta);
        EXPECT_EQ(r.params[1], caso.nome);
        EXPECT_EQ(r.params[2], caso.emails);
        EXPECT_EQ(r.params[3], caso.primeiro);
    }
}

TEST_F(ModuloNfeTest, AddSqlWritesOneLiteralFollowedByAComma) {
    // Numbers arrive in Brazilian form: the thousands points are dropped and the decimal comma
    // becomes a point, so "1.234.567,8" gives 1234567.8. The type may be a letter or a word, as
    // "F" and "Float" show. An empty field gives NULL even for the unknown type "Z", while a
    // filled field with an unknown or empty type gives nothing, not even the comma.
    const std::vector<std::tuple<const char*, const char*, const char*>> casos{
        {"1.234,56", "F", "1234.56,"},
        {"1.234.567,8", "Float", "1234567.8,"},
        {"12", "F", "12,"},
        {"D'Ávila", "A", "'D''Ávila',"},
        {"texto", "Alfa", "'texto',"},
        {"42", "N", "42,"},
        {"15/06/2026", "D", "DATE '2026-06-15',"},
        {"15/06/2026 13:05:09", "H", "TIMESTAMP '2026-06-15 13:05:09',"},
        {"", "A", "NULL,"},
        {"", "F", "NULL,"},
        {"", "Z", "NULL,"},
        {"abc", "Z", ""},
        {"abc", "", ""},
    };
    for (const auto& [campo, tipo, esperado] : casos)
        EXPECT_EQ(Answer(*c, kNfe, "AddSQL", {campo, tipo}), esperado) << campo << " " << tipo;
}

TEST_F(ModuloNfeTest, AnIssuedXmlIsReadOnlyFromTheBranchFolder) {
    // The process number keeps two runs on the same machine out of each other's folder.
    const fs::path raiz = fs::temp_directory_path() / ("dms-nfe-modulo-" + std::to_string(::getpid()));
    const fs::path pasta = raiz / "emitidas";
    fs::create_directories(pasta / "2026");
    // Mixed line ends on purpose. The first line ends in LF and the second in CR LF; both must
    // come back as CR LF, and the last line, which has no end here, gains one.
    std::ofstream(pasta / "nota.xml", std::ios::binary) << "<a>\n<b/>\r\n</a>";
    std::ofstream(pasta / "2026" / "outra.xml", std::ios::binary) << "<c/>";
    // This file exists, just outside the branch folder. A refusal to read it therefore depends on
    // where it lies and not on its absence.
    std::ofstream(raiz / "fora.xml", std::ios::binary) << "<segredo/>";
    c->Call("TAplicacaoServer", "SetPathNfeEmitida", {pasta.string()});
    struct Caso {
        std::string nome;
        bool resposta;
        std::string texto;
    };
    // A full path is accepted when it points inside the folder, and a path that climbs out is
    // refused even if it starts in a subfolder. The last case names a folder, not a file.
    const std::vector<Caso> casos{
        {"nota.xml", true, "<a>\r\n<b/>\r\n</a>\r\n"},
        {"2026/outra.xml", true, "<c/>\r\n"},
        {(pasta / "nota.xml").string(), true, "<a>\r\n<b/>\r\n</a>\r\n"},
        {"../fora.xml", false, ""},
        {"2026/../../fora.xml", false, ""},
        {(raiz / "fora.xml").string(), false, ""},
        {"falta.xml", false, ""},
        {"2026", false, ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The second argument starts as "anterior", so the empty text in the refused cases shows
        // that it was cleared and not left alone.
        const auto r = c->Call(kNfe, "RetornaXML", {caso.nome, "anterior"});
        EXPECT_EQ(r.result, caso.resposta);
        EXPECT_EQ(r.params[1], caso.texto);
    }
    fs::remove_all(raiz);
}

TEST_F(ModuloNfeTest, ServiceStatusAndInternetChecks) {
    // Needed before the first HTTPS call: the local authority's certificate is issued by the test
    // CA. The last line of the test takes the setting back.
    dms::net::SetDefaultCaFile(dms::testing::Certificados().ca);
    dms::testing::AutoridadeFiscalFalsa autoridade;
    // Returns the parameters and not the result; 10 is the status and 11 its text. Both go in as
    // "antes", so an untouched value can be told apart.
    const auto status = [&](const std::string& url) {
        return c
            ->Call(kNfe, "VerificaStatusServico",
                   {"4.00", url, 2, 35, "", "11222333000181", "", dms::testing::Certificados().clientePfx,
                    dms::testing::CertificadosTeste::SenhaCliente(), "1", "antes", "antes"})
            .params;
    };
    const Json ok = status(autoridade.Url("NFeStatusServico4"));
    EXPECT_EQ(ok[10], "107");
    EXPECT_FALSE(ok[11].get<std::string>().empty());
    // Nothing is expected to listen on port 1, so the connection fails. The failure comes back as
    // status 9000 with a text, not as an exception.
    const Json falha = status("https://127.0.0.1:1/NFeStatusServico4");
    EXPECT_EQ(falha[10], "9000");
    EXPECT_NE(falha[11], "antes");

    dms::testing::ServidorHttpLocal integracao;
    struct Caso {
        std::string url;
        std::string tipo, web;
        bool resposta;
    };
    const std::string local = "http://127.0.0.1:" + std::to_string(integracao.Porta()) + "/";
    // The pairs show that the configured address decides. The second case answers true although
    // its own web argument is unreachable, and the last answers false although its web argument is
    // the working server.
    const std::vector<Caso> casos{
        {local, "", "", true},
        {local, "X", "http://127.0.0.1:1/", true},
        {"http://127.0.0.1:1/", "", "", false},
        {"http://127.0.0.1:1/", "1", local, false},
    };
    c->Call("TAplicacaoServer", "SetNfeTipoUtilizacao", {"1"});
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.url + " " + caso.tipo + " " + caso.web);
        // Set again for each case, as the call itself doesn't carry this address.
        c->Call("TAplicacaoServer", "SetWsIntegracaoNfe", {caso.url});
        const auto r = c->Call(kNfe, "ConexaoInternet", {caso.tipo, caso.web, "antes"});
        EXPECT_EQ(r.result, caso.resposta);
        // The text is emptied in both outcomes, so only the result tells a failed check from a
        // good one.
        EXPECT_EQ(r.params[2], "");
    }
    dms::net::SetDefaultCaFile("");
}

TEST_F(ModuloNfeTest, CreationAndTheOldServerListDoNothing) {
    EXPECT_NO_THROW(c->Call(kNfe, "CriadmServer"));
    // The list must come back exactly as sent; the check on parameter 2 is the whole point of the
    // call.
    const auto r = c->Call(kNfe, "MontaServNfeOld", {true, "SRVNFE01", "a;b"});
    EXPECT_EQ(r.params[2], "a;b");
    EXPECT_NO_THROW(c->Call(kNfe, "FechaSds", {"sdsAux"}));
}

}  // namespace
