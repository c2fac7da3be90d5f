// FCA leads: every step taken on a lead that the automaker handed to the
// dealership becomes a numbered row of FCA_ATUALIZACOES_LEAD, which the
// automaker's integrator sends and answers through CODIGO_RETORNO. The steps
// follow the automaker's rules on contact attempts and their intervals.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/cac_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "kdt/codigos.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Updates the integrator has not answered yet.
constexpr const char* kNaoRespondida = "(A.CODIGO_RETORNO is null or A.CODIGO_RETORNO = 'X')";

// The updates of the lead(s) linked to a contact.
constexpr const char* kAtualizacoesDoContato =
    "from FCA_ATUALIZACOES_LEAD A join FCA_LEAD_CONTATO L on L.ID_LEAD_FCA = A.ID_LEAD_FCA "
    "where L.EMPRESA = :Empresa and L.REVENDA = :Revenda and L.CONTATO = :Contato";

// The three names match the placeholders in kAtualizacoesDoContato. Queries that need one more
// value copy this set and add to it.
db::Params Contato(int empresa, int revenda, int contato) {
    return {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", contato}};
}

// A text value or NULL when empty.
db::ParamValue TextoOuNulo(const std::string& v) {
    if (v.empty()) return nullptr;
    return v;
}
// Codes start at 1, so 0 and negative numbers mean "not given" and are stored as NULL.
db::ParamValue NumeroOuNulo(int v) {
    if (v < 1) return nullptr;
    return v;
}

// A telephone counts when its digits make a number above 0.
bool TemTelefone(const std::string& telefone) {
    // One digit from 1 to 9 is enough. A filler such as "0000-0000" does not count as a telephone,
    // and neither does an empty text.
    return std::any_of(telefone.begin(), telefone.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// The limits of the branch's FCA parameters, with their defaults.
struct LimitesFCA {
    // A limit of 0 switches its rule off: no attempts are demanded before a discard, or no waiting
    // time is kept between attempts. By default, then, only the telephone is restricted, with 3
    // attempts at least 4 hours apart.
    int tentativasTelefone = 3;
    int tentativasEmail = 0;
    int intervaloTelefone = 4;
    int intervaloEmail = 0;
};

// Defaults apply at two levels: a branch without a parameter row gets all of them, and a row with
// a NULL column gets the default of that column alone. A stored 0 is kept, because it switches the
// rule off.
LimitesFCA LeLimites(db::Connection& db, int empresa, int revenda) {
    LimitesFCA l;
    auto row = db.Query(
                     "select TENTATIVAS_TELEFONE, TENTATIVAS_EMAIL, INTERVALO_TELEFONE, INTERVALO_EMAIL from "
                     "FCA_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                     {{"Empresa", empresa}, {"Revenda", revenda}})
                   .FirstRow();
    if (!row) return l;
    auto valor = [&](const char* coluna, int padrao) {
        const db::Value& v = (*row)[coluna];
        return v.IsNull() ? padrao : v.AsInteger();
    };
    l.tentativasTelefone = valor("TENTATIVAS_TELEFONE", l.tentativasTelefone);
    l.tentativasEmail = valor("TENTATIVAS_EMAIL", l.tentativasEmail);
    l.intervaloTelefone = valor("INTERVALO_TELEFONE", l.intervaloTelefone);
    l.intervaloEmail = valor("INTERVALO_EMAIL", l.intervaloEmail);
    return l;
}

// A status above 100 carries the attempt's means in its hundreds.
void SeparaStatus(int codigo, int& meio, int& status) {
    // For example, 102 gives means 1 and status 2, and 204 gives means 2 and status 4. Exactly 100
    // is not split and stays a status without means.
    if (codigo > 100) {
        meio = codigo / 100;
        status = codigo % 100;
    } else {
        meio = 0;
        status = codigo;
    }
}

// "ddmmyyyyhhnn" -> date and time (seconds 0).
double DecodificaAgendamento(const std::string& texto) {
    // The start is capped at the text's length because substr throws its own exception beyond it.
    // A short text then yields a short part, which the size test refuses with the clearer message.
    // Signs and blanks are refused before stoi could accept them.
    auto parte = [&](std::size_t pos, std::size_t n) {
        const std::string p = texto.substr(std::min(pos, texto.size()), n);
        if (p.size() != n || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw std::runtime_error("Data de agendamento inválida: " + texto);
        return std::stoi(p);
    };
    // "150320251430" becomes 15 March 2025, 14:30. Fewer than 12 characters throw; characters
    // after the twelfth are not read.
    return kdt::EncodeDateTime(parte(4, 4), parte(2, 2), parte(0, 2), parte(8, 2), parte(10, 2), 0, 0);
}

}  // namespace

// Only the value S switches the integration on. A branch without a parameter row counts as not
// integrated, and both lead methods below then return an empty text at once.
bool TdmCACServer::IntegraCRMFCA(int iPfEmpresa, int iPfRevenda) {
    return Db().Query(
                   "select UTILIZA_INTEGRACAO_CRM from FCA_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
                   ":Revenda",
                   {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}})
               .OptionalScalar<std::string>()
               .value_or("") == "S";
}

bool TdmCACServer::IntegraWCDFCA(int iPfEmpresa, int iPfRevenda) {
    return Db().Query("select UTILIZA_WCD from FCA_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                      {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}})
               .OptionalScalar<std::string>()
               .value_or("") == "S";
}

// Checks whether a step may be taken on the contact's lead and writes nothing. An empty text means
// allowed, and any other text is the refusal. iPfStatus may carry the means in its hundreds. A
// branch without the integration or a contact without a lead is not restricted.
std::string TdmCACServer::VerificaStatusCRMFCA(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfStatus) {
    // 1. Only for a branch with the integration and a contact with a lead.
    if (!IntegraCRMFCA(iPfEmpresa, iPfRevenda)) return "";
    const db::Params contato = Contato(iPfEmpresa, iPfRevenda, iPfContato);
    const bool temLead =
        Db().Query(
                "select first 1 L.ID_LEAD_FCA from FCA_LEAD_CONTATO L join CAC_CONTATO C on C.EMPRESA = "
                "L.EMPRESA and C.REVENDA = L.REVENDA and C.CONTATO = L.CONTATO where L.EMPRESA = :Empresa and "
                "L.REVENDA = :Revenda and L.CONTATO = :Contato",
                contato)
            .FirstRow()
            .has_value();
    if (!temLead) return "";

    // 2. The integrator's login must be working.
    const std::string marca = Aplicacao ? Aplicacao->Marca() : std::string();
    // The dealer number is kept in one of two tables, depending on the brand. A table name cannot
    // be a bound parameter, so one of these two literals is formatted into the statement.
    const std::string tabelaDN = kdt::GetMarcaFabricaStellantis(marca, true) ? "FIA_PARAMETRO" : "CHR_PARAMETROS";
    const auto dn =
        Db().Query(fmt::format("select NUMERO_DN from {} where EMPRESA = :Empresa and REVENDA = :Revenda", tabelaDN),
                   {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}})
            .FirstRow();
    const std::string numeroDN = dn ? (*dn)["NUMERO_DN"].AsString() : std::string();
    // A row in ITC_LOG under this service name signals a login problem, and while it exists each
    // status is refused. The name is the word LOGIN followed directly by the dealer number, so
    // 1234 is looked up as LOGIN1234.
    if (Db().Query("select first 1 SERVICO from ITC_LOG where SERVICO = :Servico", {{"Servico", "LOGIN" + numeroDN}})
            .FirstRow())
        return "A integração com o CRM FCA está com problemas no Login do Vesk DMS Integrador. Verifique com o "
               "departamento responsável antes de continuar.";

    // 3.-5.
    int meio = 0, status = 0;
    SeparaStatus(iPfStatus, meio, status);
    LimitesFCA limites;
    // Only an attempt (2) and a discard (4) depend on the branch's limits, so other statuses skip
    // this query.
    if (status == 2 || status == 4) limites = LeLimites(Db(), iPfEmpresa, iPfRevenda);
    // The highest status among the updates not yet answered decides most cases below, with 0
    // standing for none. Answered updates do not count, so the result can drop once the integrator
    // has its reply.
    const int maior =
        Db().Query(fmt::format("select max(A.STATUS_LEAD) {} and {}", kAtualizacoesDoContato, kNaoRespondida), contato)
            .OptionalScalar<int>()
            .value_or(0);

    // 6.
    switch (status) {
        case 2: {
            // Means 1 is the telephone and 2 the e-mail. An attempt with any other means, or with
            // an interval of 0, has no waiting time.
            const int horas = meio == 1 ? limites.intervaloTelefone : meio == 2 ? limites.intervaloEmail : 0;
            if ((meio == 1 || meio == 2) && horas > 0) {
                db::Params p = contato;
                p.Add("Meio", meio);
                // The means can be matched against COD_MOTIVO_LEAD because AtualizaCRMFCA stores
                // it there for status 2. Telephone and e-mail attempts therefore have separate
                // intervals.
                const auto ultima = Db().Query(fmt::format("select max(A.DTA_INCLUSAO) {} and {} and A.STATUS_LEAD = 2 "
                                                           "and A.COD_MOTIVO_LEAD = :Meio",
                                                           kAtualizacoesDoContato, kNaoRespondida),
                                               p)
                                        .OptionalScalarValue();
                // Dates count in days, so the hours are divided by 24.0; an integer division would
                // turn an interval of 4 hours into 0. After an attempt at 10:00 with 4 hours, a
                // new one is refused until 14:00. The maximum is NULL when there was no attempt,
                // hence the test before reading it.
                if (ultima && !ultima->IsNull() && ultima->AsDateTime() + horas / 24.0 > kdt::Now()) {
                    if (meio == 1)
                        return fmt::format(
                            "O intervalo mínimo para tentativas de contato por telefone é de {} hora(s).", horas);
                    return fmt::format("O intervalo mínimo para tentativas de contato por e-mail é de  {} hora(s)",
                                       horas);
                }
            }
            return "";
        }
        // Refused once an unanswered update has gone beyond 2. The refusal is the bare word ERRO,
        // but AtualizaCRMFCA treats it like any other non-empty text and stops.
        case 3:
            return maior > 2 ? "ERRO" : "";
        case 4: {
            // Three outcomes: a highest status of 4 allows the discard at once, another value
            // above 2 refuses it, and 0 to 2 goes on to count the attempts made.
            if (maior > 2 && maior != 4)
                return "Descarte não permitido para clientes com contato realizado. Utilize a Venda Perdida.";
            if (maior > 2) return "";
            auto cliente = Db().Query(
                                   "select F.E_MAIL_CASA, F.CELULAR, F.TELEFONE from CAC_CONTATO "
                                   "C join FAT_CLIENTE F on F.CLIENTE = C.CLIENTE where C.EMPRESA = :Empresa and "
                                   "C.REVENDA = :Revenda and C.CONTATO = :Contato",
                                   contato)
                               .FirstRow();
            const std::string email = cliente ? kdt::Trim((*cliente)["E_MAIL_CASA"].AsString()) : std::string();
            // TELEFONE is consulted only when CELULAR is NULL. A customer who is not found has
            // neither telephone nor e-mail, so no attempts are demanded.
            const bool telefone =
                cliente &&
                TemTelefone(
                    ((*cliente)["CELULAR"].IsNull() ? (*cliente)["TELEFONE"] : (*cliente)["CELULAR"]).AsString());
            int feitasTelefone = 0, feitasEmail = 0;
            // The counts are needed only if the customer can be reached by a means that has a
            // limit. Otherwise both stay 0 and the tests below find nothing missing.
            if ((telefone && limites.tentativasTelefone > 0) || (!email.empty() && limites.tentativasEmail > 0)) {
                auto conta = [&](int m) {
                    db::Params p = contato;
                    p.Add("Meio", m);
                    return Db()
                        .Query(fmt::format("select count(*) {} and {} and A.STATUS_LEAD = 2 and "
                                           "A.COD_MOTIVO_LEAD = :Meio",
                                           kAtualizacoesDoContato, kNaoRespondida),
                               p)
                        .Scalar<int>();
                };
                feitasTelefone = conta(1);
                feitasEmail = conta(2);
            }
            // Attempts are demanded only for a means the customer has. With the defaults, two
            // telephone attempts give 2 < 3 and the discard is refused, and a third allows it. For
            // e-mail the default test is 0 < 0, so nothing is demanded.
            const bool faltaTelefone = feitasTelefone < limites.tentativasTelefone && telefone;
            const bool faltaEmail = feitasEmail < limites.tentativasEmail && !email.empty();
            if (faltaTelefone && faltaEmail)
                return fmt::format(
                    "Descarte não permitido antes de efetuar {} tentativa(s) de contato por Telefone e "
                    "{} por E-mail.",
                    limites.tentativasTelefone, limites.tentativasEmail);
            if (faltaTelefone)
                return fmt::format("Descarte não permitido antes de efetuar {} tentativa(s) de contato por Telefone.",
                                   limites.tentativasTelefone);
            if (faltaEmail)
                return fmt::format("Descarte não permitido antes de efetuar {} tentativa(s) de contato por E-mail.",
                                   limites.tentativasEmail);
            return "";
        }
        // The mirror of the discard: a lost sale needs an unanswered update above 2, so a lead
        // with attempts only is refused.
        case 7:
            return maior <= 2 ? "Venda perdida não permitida antes de realizar o primeiro contato com o cliente." : "";
        case 9:
            return maior > 4 ? "ERRO" : "";
        // Statuses without a case, such as 1, 5, 6 and 8, are allowed once the login check has
        // passed.
        default:
            return "";
    }
}

// Records one step on the lead. The empty text means either that the row was written or that there
// was nothing to record, so callers cannot tell these apart; other texts are a refusal or an
// insert error. The contact form parameter is not used: the means comes from the hundreds of
// iPfCodStatus.
std::string TdmCACServer::AtualizaCRMFCA(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfCodStatus,
                                         int iPfUsuario, int iPfCodMotivo, int iPfProvidencia, int /*iPfFormaContato*/,
                                         std::int64_t iPfCliente, const std::string& sPfProdutoComprado,
                                         const std::string& sPfChassi, const std::string& sPfDescricao,
                                         const std::string& sPfIdVendedor, const std::string& sPfAgendador,
                                         const std::string& sPfDtaAgendamento) {
    // 1.
    if (!IntegraCRMFCA(iPfEmpresa, iPfRevenda)) return "";

    // 2. The contact's lead, or an open lead of another workshop contact of
    // the same customer.
    std::string lead =
        Db().Query(
                "select first 1 ID_LEAD_FCA from FCA_LEAD_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda "
                "and CONTATO = :Contato",
                Contato(iPfEmpresa, iPfRevenda, iPfContato))
            .OptionalScalar<std::string>()
            .value_or("");
    // The contact that owns the lead is tracked apart from the one passed in. The check below must
    // use the owner, because VerificaStatusCRMFCA allows everything for a contact without a lead
    // and the rules would be skipped.
    int contatoLead = iPfContato;
    if (lead.empty()) {
        // The other contact must have ORIGEM O and a lead whose latest update, by date and then
        // sequence, is 1, 2, 3, 5 or 9. A lead last marked 4 or 7, for instance, is not picked up
        // again. If several qualify, the lowest contact number wins.
        auto outro =
            Db().Query(
                    "select first 1 L.ID_LEAD_FCA, L.CONTATO from CAC_CONTATO O join CAC_CONTATO C on C.EMPRESA = "
                    "O.EMPRESA and C.REVENDA = O.REVENDA and C.CLIENTE = O.CLIENTE and C.CONTATO <> O.CONTATO "
                    "and C.ORIGEM = 'O' join FCA_LEAD_CONTATO L on L.EMPRESA = C.EMPRESA and L.REVENDA = "
                    "C.REVENDA and L.CONTATO = C.CONTATO where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and "
                    "O.CONTATO = :Contato and (select first 1 U.STATUS_LEAD from FCA_ATUALIZACOES_LEAD U where "
                    "U.ID_LEAD_FCA = L.ID_LEAD_FCA order by U.DTA_INCLUSAO desc, U.SEQUENCIA desc) in (1, 2, 3, "
                    "5, 9) order by C.CONTATO",
                    Contato(iPfEmpresa, iPfRevenda, iPfContato))
                .FirstRow();
        if (outro) {
            lead = (*outro)["ID_LEAD_FCA"].AsString();
            contatoLead = (*outro)["CONTATO"].AsInteger();
        }
    }
    if (kdt::Trim(lead).empty()) return "";

    // 3. The status, checked against the automaker's rules. The attempt's
    // means of a status above 100 is kept apart from the status itself.
    int status = iPfCodStatus;
    // A status of 0 is recorded as 1 without going through VerificaStatusCRMFCA, so neither the
    // rules nor the login check can refuse it.
    if (status == 0) {
        status = 1;
    } else {
        // The code goes in with its hundreds still attached. Splitting it earlier would lose the
        // means, and the interval between attempts would no longer be checked.
        const std::string recusa = VerificaStatusCRMFCA(iPfEmpresa, iPfRevenda, contatoLead, status);
        if (!recusa.empty()) return recusa;
    }
    int meio = 0;
    // The same variable can be both input and output because the code is received by value. 102
    // leaves meio at 1 and status at 2, and only the 2 is stored as STATUS_LEAD.
    SeparaStatus(status, meio, status);

    // 4. The reason.
    int motivo = iPfCodMotivo;
    // For an attempt, the means replaces any reason the caller gave. VerificaStatusCRMFCA later
    // counts and times attempts by this column, so another value here would hide the attempt from
    // those rules.
    if (status == 2 && meio > 0) motivo = meio;
    // Default reasons apply only if the caller gave none. Other statuses keep a value below 1,
    // which is stored as NULL.
    if (motivo < 1) {
        if (status == 6 || status == 8) motivo = 11;
        if (status == 7) motivo = 26;
    }

    // 5. The buyer.
    std::string nome, sobrenome, email, cpf, cnpj;
    // Without a customer, or if it is not found, the five buyer fields stay empty and are stored
    // as NULL.
    if (iPfCliente > 0) {
        auto cliente = Db().Query(
                               "select C.NOME, C.FISJUR, coalesce(C.E_MAIL_CASA, C.E_MAIL_TRABALHO) as EMAIL, "
                               "F.CPF, J.CGC from FAT_CLIENTE C left join FAT_PESSOA_FISICA F on F.CLIENTE = "
                               "C.CLIENTE left join FAT_PESSOA_JURIDICA J on J.CLIENTE = C.CLIENTE where C.CLIENTE "
                               "= :Cliente",
                               {{"Cliente", iPfCliente}})
                           .FirstRow();
        if (cliente) {
            const std::string completo = (*cliente)["NOME"].AsString();
            // The name is cut at the first blank: "AAA BBB CCC" gives the name AAA and the surname
            // "BBB CCC". A name of a single word goes entirely into the surname, and the first
            // name becomes NULL.
            const std::size_t branco = completo.find(' ');
            if (branco == std::string::npos) {
                sobrenome = completo;
            } else {
                nome = completo.substr(0, branco);
                sobrenome = completo.substr(branco + 1);
            }
            email = (*cliente)["EMAIL"].AsString();
            // The person type chooses which document is sent, so at most one of the two is filled.
            // With any other type both remain empty.
            const std::string fisjur = (*cliente)["FISJUR"].AsString();
            if (fisjur == "F") cpf = (*cliente)["CPF"].AsString();
            if (fisjur == "J") cnpj = (*cliente)["CGC"].AsString();
        }
    }

    // 6. The salesman's id at the automaker.
    std::string idVendedor = sPfIdVendedor;
    // An id passed by the caller wins. Otherwise it is looked up through the user in the salesmen
    // of this branch, and a user without one leaves the column NULL.
    if (idVendedor.empty())
        idVendedor = Db().Query(
                             "select first 1 ID_VENDEDOR_FCA from FAT_VENDEDOR where EMPRESA = :Empresa and "
                             "REVENDA = :Revenda and USUARIO = :Usuario",
                             {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Usuario", iPfUsuario}})
                         .OptionalScalar<std::string>()
                         .value_or("");

    // 7.-9. The update row.
    try {
        // The schedule is decoded inside the try so that a malformed date comes back as an error
        // text, not an exception. The queries above are outside it, and their exceptions reach the
        // caller.
        db::ParamValue agendador = nullptr, dataAgenda = nullptr;
        if (status == 9 || status == 6 || status == 8) {
            agendador = TextoOuNulo(sPfAgendador);
            if (!sPfDtaAgendamento.empty()) dataAgenda = db::Value::DateTime(DecodificaAgendamento(sPfDtaAgendamento));
        }
        // The same scheduler and date go to different columns depending on the status:
        // VENDEDOR_AGENDAMENTO and DTA_AGENDAMENTO for 9, ALFA_AUX_4 and DTA_AUX_1 for 6 and 8.
        // The unused pair is NULL, and for other statuses both pairs are.
        const bool agenda9 = status == 9, agenda68 = status == 6 || status == 8;
        // All placeholders of the insert are bound here except :Sequencia, which
        // InsereComSequencia adds. The text in sPfProdutoComprado has two uses: for status 7 it is
        // stored as the competing brand, otherwise as the product bought.
        db::Params valores{{"Lead", lead},
                           {"Status", status},
                           {"Inclusao", db::Value::DateTime(kdt::Now())},
                           {"Usuario", iPfUsuario},
                           {"Motivo", NumeroOuNulo(motivo)},
                           {"Providencia", NumeroOuNulo(iPfProvidencia)},
                           {"Produto", status == 7 ? db::ParamValue(nullptr) : TextoOuNulo(sPfProdutoComprado)},
                           {"Chassi", TextoOuNulo(sPfChassi)},
                           {"Nome", TextoOuNulo(nome)},
                           {"Sobrenome", TextoOuNulo(sobrenome)},
                           {"Email", TextoOuNulo(email)},
                           {"Cpf", TextoOuNulo(cpf)},
                           {"Cnpj", TextoOuNulo(cnpj)},
                           {"Descricao", TextoOuNulo(sPfDescricao)},
                           {"IdVendedor", TextoOuNulo(idVendedor)},
                           {"VendAgenda", agenda9 ? agendador : db::ParamValue(nullptr)},
                           {"DtaAgenda", agenda9 ? dataAgenda : db::ParamValue(nullptr)},
                           {"AlfaAux4", agenda68 ? agendador : db::ParamValue(nullptr)},
                           {"DtaAux1", agenda68 ? dataAgenda : db::ParamValue(nullptr)},
                           {"Concorrente", status == 7 ? TextoOuNulo(sPfProdutoComprado) : db::ParamValue(nullptr)}};
        // Numbering restarts for each lead, so the first update of a lead gets 1. The lead is
        // passed twice because the query for the highest number and the insert have separate
        // parameter sets.
        InsereComSequencia(
            "select max(SEQUENCIA) from FCA_ATUALIZACOES_LEAD where ID_LEAD_FCA = :Lead", {{"Lead", lead}},
            "insert into FCA_ATUALIZACOES_LEAD (ID_LEAD_FCA, SEQUENCIA, STATUS_LEAD, DTA_INCLUSAO, USUARIO, "
            "COD_MOTIVO_LEAD, PROVIDENCIA, PRODUTO_COMPRADO, CHASSI, NOME_COMPRADOR, SOBRENOME_COMPRADOR, "
            "EMAIL_COMPRADOR, CPF_COMPRADOR, CNPJ_COMPRADOR, ALFA_AUX_3, ID_VENDEDOR_FCA, VENDEDOR_AGENDAMENTO, "
            "DTA_AGENDAMENTO, ALFA_AUX_4, DTA_AUX_1, MARCA_CONCORRENTE) values (:Lead, :Sequencia, :Status, "
            ":Inclusao, :Usuario, :Motivo, :Providencia, :Produto, :Chassi, :Nome, :Sobrenome, :Email, :Cpf, :Cnpj, "
            ":Descricao, :IdVendedor, :VendAgenda, :DtaAgenda, :AlfaAux4, :DtaAux1, :Concorrente)",
            std::move(valores));
    } catch (const std::exception& e) {
        return std::string("Erro na inclusão da atualização do Lead. Mensagem: ") + e.what();
    }
    return "";
}

// The number is the highest of the group + 1. Two sessions may draw the same
// number at once: the key refuses the second row and its work runs again
// (under a savepoint when the caller holds a transaction).
void TdmCACServer::InsereComSequencia(const std::string& sqlMaior, const db::Params& chave,
                                      const std::string& sqlInsere, db::Params valores) {
    // Conflicts are retried for up to 10 seconds, and a violation of the unique key counts as one.
    // Both statements run in the same transaction.
    db::RunInTransaction(Db(),
                         [&] {
                             // The highest number must be read inside the repeated block. If it is
                             // 7 and another session takes 8 first, the next run reads 8 and tries
                             // 9; reading it once outside would repeat the same refused number. An
                             // empty group starts at 1.
                             const long long maior =
                                 Db().Query(sqlMaior, chave).OptionalScalar<long long>().value_or(0);
                             valores.Add("Sequencia", maior + 1);
                             Db().Execute(sqlInsere, valores);
                         },
                         {.retryConflictsFor = std::chrono::seconds(10),
                          .retryUniqueViolations = true,
                          .retryInCallersTransaction = true});
}

}  // namespace dms
