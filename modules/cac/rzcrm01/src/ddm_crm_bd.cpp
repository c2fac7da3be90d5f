/*
 * Works on the contacts in CAC_CONTATO, where SITUACAO 'A' marks an open one: it adds measures,
 * closes contacts, hands a user's open contacts to another user, moves overdue dates to today and
 * sends messages about arrears. The operations reach the database through Sql(), which raises
 * until SetaSQLConnection has run; binding with InicializaDM alone is not enough. Nothing here
 * opens or commits a transaction, so the statements of one operation stand or fall together only
 * inside one that the caller holds. Refusals come back as -1 with msgErro, as a JSON reply with
 * Codigo 1 or as an exception, depending on the operation, while database errors are not caught.
 */
#include "rzcrm01/ddm_crm_bd.h"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace rzcrm01 {

using dms::db::Value;
using Json = nlohmann::ordered_json;

namespace {

// Names a contact in error messages: company 1, branch 2 and contact 345 give "1.2.345".
std::string Chave(int empresa, int revenda, int contato) { return fmt::format("{}.{}.{}", empresa, revenda, contato); }

// The members of an operation's JSON parameters.
struct Parametros {
    int empresa = 0;
    int revenda = 0;
    // 0 when the JSON does not give it; the rescheduling then covers the contacts of the whole
    // branch.
    int usuario = 0;
    // 0 makes the rescue look up the user's manager instead.
    int usuarioDestino = 0;
};

// Accepts an integer or a text holding one, so 12 and " 12 " both give 12. An absent or null
// member and a text that is no number give 0; other kinds, such as 1.5 or true, raise.
int Membro(const nlohmann::json& j, const char* nome) {
    // The contains test has to come first: on a const object, operator[] with a missing key is
    // undefined behaviour in nlohmann::json.
    if (!j.contains(nome) || j[nome].is_null()) return 0;
    const auto& v = j[nome];
    if (v.is_number_integer()) return v.get<int>();
    if (v.is_string()) return kdt::StrToIntDef(kdt::Trim(v.get<std::string>()), 0);
    throw std::runtime_error(std::string("o membro \"") + nome + "\" não é um número");
}

Parametros LeParametros(const std::string& texto) {
    // With exceptions switched off, parse answers a discarded value for malformed text, so broken
    // JSON and valid JSON that is no object end in the same error below.
    const nlohmann::json j = nlohmann::json::parse(texto, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error("esperado um objeto JSON");
    Parametros p;
    p.empresa = Membro(j, "Empresa");
    p.revenda = Membro(j, "Revenda");
    p.usuario = Membro(j, "Usuario");
    p.usuarioDestino = Membro(j, "UsuarioDestino");
    return p;
}

// Builds the reply with Codigo and Descricao first and the extra members after them in their given
// order, which ordered_json keeps. Code 0 with Contatos 3 gives
// {"Codigo":0,"Descricao":"","Contatos":3}.
std::string Resposta(int codigo, const std::string& descricao, Json extra = Json::object()) {
    Json j{{"Codigo", codigo}, {"Descricao", descricao}};
    for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
    return j.dump();
}

}  // namespace

// Both checks precede the assignment, so a call that raises leaves an earlier binding as it was.
void TddmCRMBD::InicializaDM(dms::db::Connection* conexao) {
    if (!conexao) throw std::runtime_error("Conexão com o banco de dados não informada.");
    if (!conexao->Connected()) throw std::runtime_error("A conexão com o banco de dados não está aberta.");
    conexao_ = conexao;
}

// Only lets go of the pointers and of its share of the application object; the connection is
// neither closed nor freed. May be called more than once.
void TddmCRMBD::FinalizaDM() noexcept {
    conexao_ = nullptr;
    sql_ = nullptr;
    aplicacao_.reset();
}

// A null connection keeps the one already bound, whereas a null application does replace the old
// one, and Agora then falls back to kdt::Now.
void TddmCRMBD::AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao,
                                   int sessao) {
    aplicacao_ = std::move(aplicacao);
    if (conexao) conexao_ = conexao;
    sessao_ = sessao;
}

void TddmCRMBD::SetaSQLConnection(dms::db::Connection* conexao) {
    if (!conexao) throw std::runtime_error("Conexão com o banco de dados não informada.");
    sql_ = conexao;
}

void TddmCRMBD::LimpaSQLConnection() noexcept { sql_ = nullptr; }

// The single access point to the operation's connection. It does not fall back to conexao_, so an
// operation called after LimpaSQLConnection raises.
dms::db::Connection& TddmCRMBD::Sql() {
    if (!sql_) throw std::runtime_error("O objeto do CRM não tem conexão: chame SetaSQLConnection antes.");
    return *sql_;
}

double TddmCRMBD::Agora() const { return aplicacao_ ? aplicacao_->DataHora(false, true) : kdt::Now(); }

// Runs every check before the first write, so an answer of -1 means that nothing was changed. It
// then updates the contact, draws the measure's number and inserts the measure, in that order.
int TddmCRMBD::preparaNovaProvidencia(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfUsuario,
                                      int iPfUsuarioEncaminhado, int iPfFormaContato, int iPfFormaNovoContato,
                                      const std::string& sPfDescricao, const std::string& tPfDataNovoContato,
                                      int /*Ipfmotivo*/, std::string& msgErro,
                                      const std::string& /*sPfTentativaValida*/, const std::string& sPfVendaPerdida,
                                      const std::string& /*sPfAgendaTipoProvidencia*/, const std::string& sPfReclamacao,
                                      const std::string& /*sPfJustificativa*/, const std::string& /*sResgateSVT*/,
                                      const std::string& /*sDescricacoMotivoSVToutros*/) {
    dms::db::Connection& db = Sql();
    const dms::db::Params chave{{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Contato", iPfContato}};
    const auto contato = db.Query(
                               "select SITUACAO, CLIENTE from CAC_CONTATO where EMPRESA = :Empresa and "
                               "REVENDA = :Revenda and CONTATO = :Contato",
                               chave)
                             .OptionalRow();
    if (!contato) {
        msgErro = "Contato " + Chave(iPfEmpresa, iPfRevenda, iPfContato) + " não encontrado.";
        return -1;
    }
    if (kdt::Trim((*contato)["SITUACAO"].AsString()) != "A") {
        msgErro = "O contato " + Chave(iPfEmpresa, iPfRevenda, iPfContato) + " já está encerrado.";
        return -1;
    }
    if (kdt::Trim(sPfDescricao).empty()) {
        msgErro = "Informe a descrição da providência.";
        return -1;
    }
    const double agora = Agora();
    // Only a capital "S" counts, after trimming. The date of the next contact is then neither read
    // nor validated.
    const bool vendaPerdida = kdt::Trim(sPfVendaPerdida) == "S";
    int resultado = 0;
    // The contact's row is written first: concurrent measures on the same
    // contact wait for each other here instead of racing for a number.
    if (vendaPerdida) {
        // A copy, because chave is used again below for the number and the insert and must hold
        // just the three key values.
        dms::db::Params p = chave;
        p.Add("Agora", Value::DateTime(agora));
        db.Execute(
            "update CAC_CONTATO set SITUACAO = 'F', RESULTADO = 'P', DTA_FECHAMENTO = :Agora where "
            "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
            p);
        resultado = 1;
    } else {
        double proximo = 0;
        try {
            // Parsed before the update, so an invalid date is refused with the contact still
            // untouched.
            proximo = kdt::StrToDateTime(tPfDataNovoContato);
        } catch (const std::exception&) {
            msgErro = "Data do novo contato inválida: [" + tPfDataNovoContato + "].";
            return -1;
        }
        dms::db::Params p = chave;
        p.Add("Proximo", Value::DateTime(proximo));
        // 0 or less goes in as null, and the coalesce in the statement then keeps the user the
        // contact already has. The contact form below follows the same rule.
        p.Add("Encaminhado",
              iPfUsuarioEncaminhado > 0 ? dms::db::ParamValue(iPfUsuarioEncaminhado) : dms::db::ParamValue(nullptr));
        p.Add("Forma",
              iPfFormaNovoContato > 0 ? dms::db::ParamValue(iPfFormaNovoContato) : dms::db::ParamValue(nullptr));
        db.Execute(
            "update CAC_CONTATO set DTA_NOVO_CONTATO = :Proximo, USUARIO_ENCAMINHADO = "
            "coalesce(:Encaminhado, USUARIO_ENCAMINHADO), FORMA_CONTATO = coalesce(:Forma, FORMA_CONTATO) "
            "where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
            p);
    }
    // Highest number of the contact plus one: after measures 1 to 4 it gives 5, and 1 when there
    // is none. The wait described above lasts only as long as the transaction that holds the
    // updated row, so update, number and insert belong in the same one.
    const int providencia = db.Query(
                                  "select coalesce(max(PROVIDENCIA), 0) + 1 from CAC_PROVIDENCIA where "
                                  "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                                  chave)
                                .Scalar<int>();
    dms::db::Params p = chave;
    p.Add("Providencia", providencia);
    p.Add("Usuario", iPfUsuario);
    p.Add("Forma", iPfFormaContato);
    p.Add("Agora", Value::DateTime(agora));
    p.Add("Descricao", sPfDescricao);
    p.Add("Encaminhado", iPfUsuarioEncaminhado);
    // The customer comes from the contact's row read at the start, not from the caller.
    p.Add("Cliente", (*contato)["CLIENTE"]);
    // Anything but "S" is stored as "N", so the column receives no other value from here.
    p.Add("Reclamacao", kdt::Trim(sPfReclamacao) == "S" ? "S" : "N");
    db.Execute(
        "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
        "DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, USUARIO_ENCAMINHADO, CLIENTE, RECLAMACAO) values "
        "(:Empresa, :Revenda, :Contato, :Providencia, :Usuario, :Forma, :Agora, :Descricao, 'A', "
        ":Encaminhado, :Cliente, :Reclamacao)",
        p);
    return resultado;
}

// Blank arguments have defaults: the date becomes the current time, the situation "F" and the
// result null. The contact's present situation is not looked at, so closing a closed contact
// writes its values again.
void TddmCRMBD::preparaFechaContato(int ixEmpresa, int ixRevenda, int ixContato, const std::string& aSituacao,
                                    const std::string& aResultado, const std::string& dDataFechamento) {
    dms::db::Connection& db = Sql();
    double data = Agora();
    if (!kdt::Trim(dDataFechamento).empty()) {
        try {
            data = kdt::StrToDateTime(dDataFechamento);
        } catch (const std::exception&) {
            throw std::runtime_error("Data de fechamento inválida: [" + dDataFechamento + "].");
        }
    }
    const std::string situacao = kdt::Trim(aSituacao).empty() ? "F" : kdt::Trim(aSituacao);
    const std::string resultado = kdt::Trim(aResultado);
    const std::int64_t n = db.Execute(
        "update CAC_CONTATO set SITUACAO = :Situacao, RESULTADO = :Resultado, DTA_FECHAMENTO = :Data where "
        "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
        {{"Situacao", situacao},
         {"Resultado", resultado.empty() ? dms::db::ParamValue(nullptr) : dms::db::ParamValue(resultado)},
         {"Data", Value::DateTime(data)},
         {"Empresa", ixEmpresa},
         {"Revenda", ixRevenda},
         {"Contato", ixContato}});
    // There is no select beforehand; an update that touched no row is what reveals a missing
    // contact.
    if (n == 0) throw std::runtime_error("Contato " + Chave(ixEmpresa, ixRevenda, ixContato) + " não encontrado.");
}

// Goes up one level only: when the manager is inactive, the manager's own manager is not tried. A
// user registered as his own manager gets 0, and an empty ATIVO counts as active.
int TddmCRMBD::preparaBuscaUsuarioResgate(int /*iPfEmpresa*/, int /*iPfRevenda*/, int iPfUsuario) {
    dms::db::Connection& db = Sql();
    const auto gerente = db.Query(
                               "select G.USUARIO from GER_USUARIO U join GER_USUARIO G on G.USUARIO = U.GERENTE "
                               "where U.USUARIO = :Usuario and G.USUARIO <> U.USUARIO and "
                               "coalesce(G.ATIVO, 'S') <> 'N'",
                               {{"Usuario", iPfUsuario}})
                             .OptionalScalar<int>();
    return gerente.value_or(0);
}

// Moves only the open contacts of this company and branch and answers how many. Repeating the call
// finds none, since the rows now carry the new user.
int TddmCRMBD::HandOver(int empresa, int revenda, int usuario, int destino) {
    return static_cast<int>(Sql().Execute(
        "update CAC_CONTATO set USUARIO_ENCAMINHADO = :Destino where EMPRESA = :Empresa and REVENDA = :Revenda and "
        "SITUACAO = 'A' and USUARIO_ENCAMINHADO = :Usuario",
        {{"Destino", destino}, {"Empresa", empresa}, {"Revenda", revenda}, {"Usuario", usuario}}));
}

// Only unreadable parameters and a missing successor become a reply with Codigo 1; a database
// error is raised to the caller.
std::string TddmCRMBD::preparaResgateContatos(const std::string& parametros) {
    Parametros p;
    try {
        p = LeParametros(parametros);
    } catch (const std::exception& e) {
        return Resposta(1, std::string("Parâmetros inválidos: ") + e.what());
    }
    // A target user given by the caller wins and is not checked for being active; the manager is
    // looked up only without one.
    const int destino =
        p.usuarioDestino > 0 ? p.usuarioDestino : preparaBuscaUsuarioResgate(p.empresa, p.revenda, p.usuario);
    // The manager lookup never answers the user himself, so the equality can only come from a
    // UsuarioDestino equal to Usuario.
    if (destino <= 0 || destino == p.usuario)
        return Resposta(1, "Não há usuário para assumir os contatos do usuário [" + std::to_string(p.usuario) + "].",
                        Json{{"UsuarioResgate", 0}, {"Contatos", 0}});
    const int n = HandOver(p.empresa, p.revenda, p.usuario, destino);
    return Resposta(0, "", Json{{"UsuarioResgate", destino}, {"Contatos", n}});
}

std::string TddmCRMBD::preparaBloqueioUsuario(const std::string& parametros) {
    // A blocked user's open contacts go to the user who rescues his contacts;
    // the user's own record is not changed here.
    return preparaResgateContatos(parametros);
}

std::string TddmCRMBD::preparaReagendamentoContatos(const std::string& parametros) {
    Parametros p;
    try {
        p = LeParametros(parametros);
    } catch (const std::exception& e) {
        return Resposta(1, std::string("Parâmetros inválidos: ") + e.what());
    }
    // Dropping the fraction gives midnight of the current day: 45000.75 becomes 45000.0. A contact
    // due earlier today is therefore not overdue, and one from yesterday moves to today at
    // midnight. A second run on the same day changes nothing, because the moved dates equal :Hoje
    // and are no longer below it.
    const double hoje = std::floor(Agora());
    std::string sql =
        "update CAC_CONTATO set DTA_NOVO_CONTATO = :Hoje where EMPRESA = :Empresa and REVENDA = :Revenda and "
        "SITUACAO = 'A' and DTA_NOVO_CONTATO < :Hoje";
    dms::db::Params valores{{"Hoje", Value::DateTime(hoje)}, {"Empresa", p.empresa}, {"Revenda", p.revenda}};
    // Without a user the statement also reaches open contacts that are forwarded to nobody.
    if (p.usuario > 0) {
        sql += " and USUARIO_ENCAMINHADO = :Usuario";
        valores.Add("Usuario", p.usuario);
    }
    const std::int64_t n = Sql().Execute(sql, valores);
    return Resposta(0, "", Json{{"Contatos", n}});
}

// Unlike the operations that answer JSON, this one raises on invalid parameters. It picks users by
// ATIVO = 'N' alone and compares no dates.
void TddmCRMBD::preparaVerificaTempoLimiteResgate(const std::string& parametros) {
    const Parametros p = LeParametros(parametros);
    const auto inativos = Sql()
                              .Query(
                                  "select distinct C.USUARIO_ENCAMINHADO from CAC_CONTATO C join GER_USUARIO U "
                                  "on U.USUARIO = C.USUARIO_ENCAMINHADO where C.EMPRESA = :Empresa and "
                                  "C.REVENDA = :Revenda and C.SITUACAO = 'A' and U.ATIVO = 'N'",
                                  {{"Empresa", p.empresa}, {"Revenda", p.revenda}})
                              .Rows();
    for (const auto& r : inativos) {
        const int usuario = r[0].AsInteger();
        const int destino = preparaBuscaUsuarioResgate(p.empresa, p.revenda, usuario);
        // Without an active manager the contacts stay with the inactive user, and a later run
        // finds them again.
        if (destino > 0) HandOver(p.empresa, p.revenda, usuario, destino);
    }
}

// Writes one unread internal message per user with overdue open contacts, counting them in the
// text. Contacts without a forwarded user are left out. Nothing records that a user was told, so
// each run writes new messages while the arrears last.
void TddmCRMBD::preparaEnviaCorreioMarketingPerseguicao(const std::string& parametros) {
    const Parametros p = LeParametros(parametros);
    dms::db::Connection& db = Sql();
    // Read once, so the cut-off day and the date of all the messages come from the same moment.
    const double agora = Agora();
    const auto atrasados =
        db.Query(
              "select USUARIO_ENCAMINHADO, count(*) from CAC_CONTATO where EMPRESA = :Empresa "
              "and REVENDA = :Revenda and SITUACAO = 'A' and DTA_NOVO_CONTATO < :Hoje and "
              "USUARIO_ENCAMINHADO is not null group by USUARIO_ENCAMINHADO",
              {{"Empresa", p.empresa}, {"Revenda", p.revenda}, {"Hoje", Value::DateTime(std::floor(agora))}})
            .Rows();
    for (const auto& r : atrasados)
        db.Execute(
            "insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, "
            "SITUACAO) values (:Data, 0, :Destino, :Assunto, :Mensagem, 'N')",
            {{"Data", Value::DateTime(agora)},
             {"Destino", r[0].AsInteger()},
             {"Assunto", "CONTATOS EM ATRASO"},
             {"Mensagem", fmt::format("Você possui {} contato(s) em atraso na revenda {}.{}.", r[1].AsInt64(),
                                      p.empresa, p.revenda)}});
}

}  // namespace rzcrm01
