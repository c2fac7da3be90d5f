// SMS events of the general-functions module: whether a customer takes SMS,
// whether an event is switched on for a branch, the SMS contact of an event
// (its text from the branch's letter templates and the event's tags), the
// e-mail and SMS measures on a contact, the queue statement and the sends
// through the library object.
#include <cmath>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/db/transaction.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rzfuncoesgerais01/ddm_funcoes_gerais_bd.h"

namespace dms {

namespace {

// A null callback drops the message, so the methods below can report a warning or an error without
// checking whether their caller passed one.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

// One event letter: its name, switch, template column and the tag that
// sPfTextoTAG fills.
struct EventoSMS {
    // letra is compared with the first character of the type a caller passes. The pointers may be
    // null: without chave the event has no switch and SMSConfigurado answers false, without carta
    // no template column is read, and without tag the closing tag replacement is skipped.
    char letra;
    const char* nome;
    const char* chave;
    const char* carta;
    const char* tag;
};

// Every column named here as switch or template is read from the row of kSelectParametrosSMS, so a
// new event needs its columns in that select too. 'T' has no tag because its values come from a
// query on the delivery, and 'M' has neither switch nor template because the caller supplies the
// whole text.
constexpr EventoSMS kEventos[] = {
    {'A', "Abertura de O.S.", "SMS_ABERTURA_OS", "SMS_ABERTURA_OS_CARTA", "<NRO OS>"},
    {'I', "Início de Serviço", "SMS_INICIO_OS", "SMS_INICIO_OS_CARTA", "<NRO OS>"},
    {'C', "Conclusão de O.S.", "SMS_CONCLUSAO_OS", "SMS_CONCLUSAO_OS_CARTA", "<NRO OS>"},
    {'P', "Recebimento de Peça Requisitada", "SMS_PECA_REQ", "SMS_PECA_REQ_CARTA", "<DES ITEM ESTOQUE>"},
    {'O', "Orçamento", "SMS_ORCAMENTO", "SMS_ORCAMENTO_CARTA", "<NRO ORCAMENTO>"},
    {'S', "Vencimento de Seguro", "SMS_SEGURO", "SMS_SEGURO_CARTA", "<DTA VEN SEGURO>"},
    {'R', "Revisão", "SMS_REVISAO", "SMS_REVISAO_CARTA", "<DES REVISAO>"},
    {'N', "Aniversário", "SMS_ANIVER", "SMS_ANIVER_CARTA", "<DTA ANIVERSARIO>"},
    {'E', "Recall", "SMS_RECALL", "SMS_RECALL_CARTA", "<DES RECALL>"},
    {'G', "Agendamento da Oficina", "SMS_AGENDA", "SMS_AGENDA_CARTA", "<DTA AGENDAMENTO>"},
    {'T', "Entrega do veículo(Pós Venda)", "SMS_ENTREGA_VEI", "SMS_ENTREGA_VEI_CARTA", nullptr},
    {'M', "Mala Direta", nullptr, nullptr, nullptr},
};

// Only the first character decides, so "AX" finds the same event as "A". The result points into
// the constant table and stays valid for the life of the program; an empty or unknown type gives
// null, which callers must check.
const EventoSMS* Evento(const std::string& tipoSMS) {
    if (tipoSMS.empty()) return nullptr;
    for (const EventoSMS& e : kEventos) {
        if (e.letra == tipoSMS[0]) return &e;
    }
    return nullptr;
}

// The SMS columns of a branch's CAC_PARAMETRO row.
constexpr const char* kSelectParametrosSMS =
    "select ENVIAR_MENSAGEM_SMS, SMS_ABERTURA_OS, SMS_INICIO_OS, SMS_CONCLUSAO_OS, SMS_PECA_REQ, SMS_ORCAMENTO, "
    "SMS_SEGURO, SMS_REVISAO, SMS_ANIVER, SMS_RECALL, SMS_AGENDA, SMS_ENTREGA_VEI, SMS_OS_INTERNA, SMS_OS_EXTERNA, "
    "SMS_OS_GARANTIA, SMS_OS_REVISAO, SMS_ABERTURA_OS_CARTA, SMS_INICIO_OS_CARTA, SMS_CONCLUSAO_OS_CARTA, "
    "SMS_PECA_REQ_CARTA, SMS_ORCAMENTO_CARTA, SMS_SEGURO_CARTA, SMS_REVISAO_CARTA, SMS_ANIVER_CARTA, "
    "SMS_RECALL_CARTA, SMS_AGENDA_CARTA, SMS_ENTREGA_VEI_CARTA, TIPO_CONTATO_SMS, SUB_TIPO_CONTATO_SMS, "
    "ORIGEM_TRAFEGO_SMS, FORMA_CONTATO_SMS, SMS_AGENDA_TEMPO, SMS_ENTREGA_HORA, PAIS_CELULAR_PADRAO "
    "from CAC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda";

// Only a capital "S" counts as on; trimming lets a blank-padded column value match as well.
bool Ligado(const db::Row& linha, const char* coluna) { return kdt::Trim(linha[coluna].AsString()) == "S"; }

bool Contem(const std::string& texto, char letra) { return texto.find(letra) != std::string::npos; }

// The text up to its first blank; the whole text when it has none.
std::string PrimeiraPalavra(const std::string& texto) {
    // Trimming comes first, since a leading blank would otherwise make the first word empty: "
    // Maria Silva" gives "Maria". Only the space character ends a word.
    const std::string t = kdt::Trim(texto);
    const auto branco = t.find(' ');
    return branco == std::string::npos ? t : t.substr(0, branco);
}

// Replaces every occurrence of tag by the trimmed value.
void Troca(std::string& texto, const std::string& tag, const std::string& valor) {
    // An empty value takes the tag out of the text, which is how a missing delivery or vehicle
    // model is handled below.
    texto = kdt::SubstituiStr(texto, tag, kdt::Trim(valor));
}

// A date and time rounded to the millisecond (what the database keeps).
double AoMilissegundo(double data) { return std::round(data * 86400000.0) / 86400000.0; }

bool Tem(const std::string& texto, const char* tag) { return texto.find(tag) != std::string::npos; }

// Runs work under a savepoint when a transaction is open, so that its failure
// undoes its own statements alone.
template <class Work>
void SobPontoDeSalvamento(db::Connection& conexao, const char* nome, Work&& work) {
    // The state is read once, before work runs, so that the savepoint is released or rolled back
    // exactly when it was set. Without an open transaction work simply runs on its own.
    const bool emTransacao = conexao.InTransaction();
    if (emTransacao) conexao.Savepoint(nome);
    try {
        work();
    } catch (...) {
        // The rollback undoes what work did and the release then drops the savepoint, leaving the
        // outer transaction usable. A failure of this cleanup is swallowed so that the rethrow
        // below still carries the original error to the caller.
        if (emTransacao) {
            try {
                conexao.RollbackToSavepoint(nome);
                conexao.ReleaseSavepoint(nome);
            } catch (...) {
            }
        }
        throw;
    }
    if (emTransacao) conexao.ReleaseSavepoint(nome);
}

// Zero and negative numbers are stored as SQL NULL, so an absent service order, revision type or
// origin contact isn't recorded as number 0.
db::ParamValue NuloSeZero(int valor) { return valor > 0 ? db::ParamValue(valor) : db::ParamValue(nullptr); }
db::ParamValue NuloSeVazio(const std::string& valor) {
    return valor.empty() ? db::ParamValue(nullptr) : db::ParamValue(valor);
}

}  // namespace

// --- the customer and the switches ------------------------------------------

bool TdmFuncoesGeraisServer::SMSCliente(std::int64_t iPfCliente, int& iPfCodPais, int& iPfDDD, int& iPfCelular) {
    // The branch's own use of SMS is tested first, which spares the customer query when it is off.
    // The three output parameters are written only on the path that returns true; after false they
    // still hold whatever the caller put there.
    if (!UsaSMS(Aplicacao->Empresa(), Aplicacao->Revenda())) return false;
    auto cliente = Db().Query(
                           "select ACEITA_SMS, PAIS_CELULAR, DDD_CELULAR, CELULAR from FAT_CLIENTE "
                           "where CLIENTE = :Cliente",
                           {{"Cliente", iPfCliente}})
                       .FirstRow();
    // An unknown customer and one who has not accepted SMS get the same answer, and no message
    // tells them apart.
    if (!cliente || kdt::Trim((*cliente)["ACEITA_SMS"].AsString()) != "S") return false;
    iPfCodPais = (*cliente)["PAIS_CELULAR"].AsInteger();
    iPfDDD = (*cliente)["DDD_CELULAR"].AsInteger();
    iPfCelular = (*cliente)["CELULAR"].AsInteger();
    return true;
}

bool TdmFuncoesGeraisServer::SMSTipoOSConfigurado(const std::string& sPfTipoOS, const db::Row& parametros) {
    // The tests aren't exclusive and each match overwrites the one before, so the last matching
    // letter decides. With "IG", SMS_OS_INTERNA on and SMS_OS_GARANTIA off, the answer is false. A
    // type with none of the letters stays false.
    bool resposta = false;
    if (Contem(sPfTipoOS, 'I')) resposta = Ligado(parametros, "SMS_OS_INTERNA");
    if (Contem(sPfTipoOS, 'E')) resposta = Ligado(parametros, "SMS_OS_EXTERNA");
    if (Contem(sPfTipoOS, 'G')) resposta = Ligado(parametros, "SMS_OS_GARANTIA");
    if (Contem(sPfTipoOS, 'R')) resposta = Ligado(parametros, "SMS_OS_REVISAO");
    // For this brand the letter 'C' shares the guarantee switch, and being tested last it
    // overrides the other letters. The null test on Aplicacao lets the rest of the method work
    // without an application object.
    if (Aplicacao && Aplicacao->Marca() == "SCA" && Contem(sPfTipoOS, 'C'))
        resposta = Ligado(parametros, "SMS_OS_GARANTIA");
    return resposta;
}

bool TdmFuncoesGeraisServer::SMSConfigurado(int iPfEmpresa, int iPfRevenda, const std::string& sPfTipoSMS,
                                            const std::string& sPfTipoOS) {
    const EventoSMS* evento = Evento(sPfTipoSMS);
    // An unknown letter and 'M', which has no switch column, are answered here without touching
    // the database.
    if (!evento || !evento->chave) return false;
    auto parametros = Db().Query(kSelectParametrosSMS, {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}}).FirstRow();
    if (!parametros || !Ligado(*parametros, evento->chave)) return false;
    // For the three service-order events the event switch is not enough: the kind of order must be
    // switched on as well, read from the same parameter row. For the other events sPfTipoOS is
    // ignored.
    if (evento->letra == 'A' || evento->letra == 'I' || evento->letra == 'C')
        return SMSTipoOSConfigurado(sPfTipoOS, *parametros);
    return true;
}

// --- the contact of an event ------------------------------------------------------

void TdmFuncoesGeraisServer::EmpresaRevendaContatoOrigem(int nroContato, std::int64_t cliente, int& empresa, int& revenda) {
    // empresa and revenda are both input and output. They are kept when the contact exists for
    // this customer in the given branch, and this count settles that before any other branch is
    // considered.
    const auto aqui =
        Db().Query(
                "select count(*) from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda "
                "and CONTATO = :Contato and CLIENTE = :Cliente",
                {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", nroContato}, {"Cliente", cliente}})
            .Scalar<int>();
    if (aqui > 0) return;
    // The same contact number may turn up in more than one branch, so the search is tied to the
    // customer and the newest contact wins. When nothing is found the caller's branch stays as it
    // was.
    auto outro = Db().Query(
                         "select EMPRESA, REVENDA from CAC_CONTATO where CONTATO = :Contato and CLIENTE = :Cliente "
                         "order by DTA_CONTATO desc",
                         {{"Contato", nroContato}, {"Cliente", cliente}})
                     .FirstRow();
    if (!outro) return;
    empresa = (*outro)["EMPRESA"].AsInteger();
    revenda = (*outro)["REVENDA"].AsInteger();
}

bool TdmFuncoesGeraisServer::GeraContatoSMS(std::int64_t iPfCliente, int iPfCodPais, int iPfDDD, int iPfCelular,
                                            const std::string& sPfTipoSMS, const std::string& sPfTextoTAG,
                                            bool bPfPerguntar, transport::Callback* cbPfMensagem,
                                            const std::string& sPfTipoOS, int iPfNroOS, int iPfNroContato,
                                            int iPfEmpresaProposta, int iPfRevendaProposta, int iPfPropostaProposta,
                                            int iPfTipoRevisaoServico, const std::string& iPfChassi,
                                            const std::string& iPfCampanhaRecall) {
    // Without an event letter there is no contact to write.
    const std::string tipoSMS = kdt::Trim(sPfTipoSMS);
    if (tipoSMS.empty()) return false;
    const char letra = tipoSMS[0];
    // An unknown letter does not stop here: evento stays null, the name in the messages is empty,
    // and each later use of evento has to test the pointer first.
    const EventoSMS* evento = Evento(tipoSMS);
    const std::string nomeEvento = evento ? evento->nome : "";
    const std::string letraSMS(1, letra);

    int empresa = Aplicacao->Empresa();
    int revenda = Aplicacao->Revenda();
    db::Connection& conexao = Db();

    // The kind of service order.
    std::string tipoOS = sPfTipoOS;
    // For completions the type may arrive with quotes around its letters; they are removed, so
    // "'E'" becomes "E".
    if (letra == 'C') {
        std::erase(tipoOS, '\'');
        std::erase(tipoOS, '"');
    }
    std::string nomeTipoOS;
    // Here the first match wins, in the order E, I, G, R and then C, so a type of "IG" is named
    // "Interna". The name is only used in the question put to the user.
    if (Contem(tipoOS, 'E'))
        nomeTipoOS = "Externa";
    else if (Contem(tipoOS, 'I'))
        nomeTipoOS = "Interna";
    else if (Contem(tipoOS, 'G'))
        nomeTipoOS = "Garantia";
    else if (Contem(tipoOS, 'R'))
        nomeTipoOS = "Revisão";
    else if (Aplicacao->Marca() == "SCA" && Contem(tipoOS, 'C'))
        nomeTipoOS = "Contrato PMS";

    // This has to come before the queries below: the completion check, the parameters and the
    // letter template are all looked up with empresa and revenda, and an SMS that follows an
    // existing contact must use that contact's branch.
    if (iPfNroContato > 0) EmpresaRevendaContatoOrigem(iPfNroContato, iPfCliente, empresa, revenda);

    // One completion SMS per service order.
    if (letra == 'C') {
        // An earlier completion contact for this order ends the method with false and without a
        // message, before any template is read or question asked.
        const auto feitos = conexao
                                .Query(
                                    "select count(*) from CAC_CONTATO where EMPRESA = :Empresa and "
                                    "REVENDA = :Revenda and ORIGEM = 'A' and NRO_OS = :NroOS and TIPO_SMS = 'C'",
                                    {{"Empresa", empresa}, {"Revenda", revenda}, {"NroOS", iPfNroOS}})
                                .Scalar<int>();
        if (feitos > 0) return false;
    }

    auto parametros = conexao.Query(kSelectParametrosSMS, {{"Empresa", empresa}, {"Revenda", revenda}}).FirstRow();
    // A missing parameter row stops every event. A null template column stops only events that
    // have one, so 'M' gets past with just the row.
    if (!parametros || (evento && evento->carta && (*parametros)[evento->carta].IsNull())) {
        // The part before "#$#" tells the callback what kind of message it is and the part after
        // it is the text shown. The same form is used for errors and for the confirmation.
        Envia(cbPfMensagem, "mtWarning#$#" + fmt::format("Parâmetros não informados para o tipo de mensagem SMS "
                                                         "selecionado [{}] (Parâmetros Brivanto).",
                                                         nomeEvento));
        return false;
    }
    const db::Row& par = *parametros;
    // Only the country code has a default, from the branch parameters when the caller passes 0.
    // Area code and number go on as given.
    const int codPais = iPfCodPais != 0 ? iPfCodPais : par["PAIS_CELULAR_PADRAO"].AsInteger();

    // The text.
    std::string texto;
    // A direct mailing takes the caller's text as it stands: no template is read and no tag in it
    // is replaced.
    if (letra == 'M') {
        texto = sPfTextoTAG;
    } else {
        const int carta = evento && evento->carta ? par[evento->carta].AsInteger() : 0;
        auto modelo = conexao
                          .Query(
                              "select TEXTO from CAC_TEXTO_CARTA where EMPRESA = :Empresa and "
                              "TEXTO_CARTA = :Carta",
                              {{"Empresa", empresa}, {"Carta", carta}})
                          .OptionalScalar<std::string>();
        // A template that does not exist and one that holds only blanks are treated alike, so a
        // contact is never written from an empty letter.
        texto = modelo.value_or("");
        if (kdt::Trim(texto).empty()) {
            Envia(cbPfMensagem,
                  "mtWarning#$#" +
                      fmt::format("Carta não cadastrada para o tipo de mensagem SMS selecionado [{}].", nomeEvento));
            return false;
        }
        // The lookup is wrapped in a lambda so that the customer is queried only when a letter
        // actually needs the name. An unknown customer yields an empty name.
        auto nomeCliente = [&] {
            return conexao.Query("select NOME from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", iPfCliente}})
                .OptionalScalar<std::string>()
                .value_or("");
        };
        // The vehicle delivery: model, salesperson and customer.
        if (letra == 'T') {
            // The delivery is found by the proposal's own company, branch and number, not by the
            // branch used for the rest of the contact. The left joins keep the row when the user,
            // vehicle or model is missing.
            auto entrega = conexao
                               .Query(
                                   "select u.NOME as NOME_USUARIO, m.DES_MODELO from VEI_AGENDA_ENTREGA a "
                                   "left join GER_USUARIO u on u.USUARIO = a.USUARIO "
                                   "left join VEI_VEICULO v on v.EMPRESA = a.EMPRESA and v.VEICULO = a.VEICULO "
                                   "left join VEI_MODELO m on m.EMPRESA = v.EMPRESA and m.MODELO = v.MODELO "
                                   "where a.EMPRESA = :Empresa and a.REVENDA = :Revenda and a.PROPOSTA = :Proposta",
                                   {{"Empresa", iPfEmpresaProposta},
                                    {"Revenda", iPfRevendaProposta},
                                    {"Proposta", iPfPropostaProposta}})
                               .FirstRow();
            // These replacements run before the general ones, so a delivery text has no <MODELO>
            // or <NOME CLIENTE> left for the steps below. Here <NOME CLIENTE> becomes only the
            // first word, while the other events get the full name.
            Troca(texto, "<MODELO>", entrega ? PrimeiraPalavra((*entrega)["DES_MODELO"].AsString()) : "");
            Troca(texto, "<NOME CONSULTOR>", entrega ? PrimeiraPalavra((*entrega)["NOME_USUARIO"].AsString()) : "");
            Troca(texto, "<NOME CLIENTE>", PrimeiraPalavra(nomeCliente()));
        }
        // The attendance's vehicle and, for appointments, its salesperson.
        std::string chassiAtendimento;
        // This query runs for each event but 'M', as the chassis it finds narrows the vehicle
        // model further down. The salesperson's name from the same row is used only for
        // appointments.
        auto atendimento = conexao
                               .Query(
                                   "select a.CHASSI, v.NOME from OFI_ATENDIMENTO a left join FAT_VENDEDOR v on "
                                   "v.EMPRESA = a.EMPRESA and v.REVENDA = a.REVENDA and "
                                   "v.VENDEDOR = a.VENDEDOR_AGENDADO where a.EMPRESA = :Empresa and "
                                   "a.REVENDA = :Revenda and a.CONTATO = :Contato",
                                   {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", iPfNroContato}})
                               .FirstRow();
        if (atendimento) {
            chassiAtendimento = kdt::Trim((*atendimento)["CHASSI"].AsString());
            const std::string vendedor = kdt::Trim((*atendimento)["NOME"].AsString());
            if (letra == 'G' && Tem(texto, "<NOME CONSULTOR>") && !vendedor.empty())
                Troca(texto, "<NOME CONSULTOR>", PrimeiraPalavra(vendedor));
        }
        // The customer's name and the model of its vehicle.
        if (Tem(texto, "<NOME CLIENTE>") || Tem(texto, "<PRIMEIRO NOME CLIENTE>")) {
            const std::string nome = nomeCliente();
            Troca(texto, "<NOME CLIENTE>", nome);
            Troca(texto, "<PRIMEIRO NOME CLIENTE>", PrimeiraPalavra(nome));
            if (Tem(texto, "<MODELO>")) {
                std::string sql =
                    "select m.DES_MODELO from OFI_FICHA_PROPRIETARIO p join OFI_FICHA_SEGUIMENTO s on "
                    "s.CHASSI = p.CHASSI join VEI_MODELO m on m.MODELO = s.MODELO where p.CLIENTE = :Cliente and "
                    "p.PROPRIETARIO_ATUAL = 'S' and s.EMPRESA = :Empresa and s.REVENDA = :Revenda";
                db::Params params{{"Cliente", iPfCliente}, {"Empresa", empresa}, {"Revenda", revenda}};
                // With a chassis from the attendance the model is that of the vehicle being
                // served. Without one, a customer who owns several vehicles gets the model of the
                // first chassis in sort order, which keeps the choice the same from call to call.
                if (!chassiAtendimento.empty()) {
                    sql += " and s.CHASSI = :Chassi";
                    params.Add("Chassi", chassiAtendimento);
                }
                sql += " order by s.CHASSI";
                auto modeloVeiculo = conexao.Query(sql, params).FirstRow();
                Troca(texto, "<MODELO>", modeloVeiculo ? PrimeiraPalavra((*modeloVeiculo)[0].AsString()) : "");
            }
        }
        // The event's own tag is filled last, from the caller's text. For an appointment that text
        // is the date and time, which is parsed again below to schedule the reminder.
        if (evento && evento->tag) Troca(texto, evento->tag, sPfTextoTAG);
    }

    // The question.
    if (bPfPerguntar) {
        std::string pergunta;
        if (letra == 'A' || letra == 'I' || letra == 'C') {
            pergunta = fmt::format("Enviar mensagem SMS [{}] ao cliente?", nomeEvento);
            if (!nomeTipoOS.empty()) pergunta += " - " + nomeTipoOS;
        } else if (letra == 'G') {
            pergunta = fmt::format("Enviar mensagem SMS [{}] ao cliente?", nomeEvento);
        } else {
            pergunta = "Confirma geração da mensagem SMS?";
        }
        // Without a callback nobody can confirm, so that counts as a refusal. Any answer but yes
        // returns false before anything is written.
        if (!cbPfMensagem || !transport::IsYes(cbPfMensagem->Execute(nlohmann::json("mtConfirmation#$#" + pergunta))))
            return false;
    }

    // When the SMS is due.
    double dtaContato = Aplicacao->DataHora(false, true);
    // A delivery SMS is due on the following day at the configured hour. Dates count in days, so
    // the fraction is the time: at 45000.7 with an hour of 0.375 the result is 45001.375, which is
    // 09:00 the next day. A null hour means midnight, and subtracting the floor drops any date
    // stored along with the hour.
    if (letra == 'T') {
        const double hora = par["SMS_ENTREGA_HORA"].IsNull() ? 0.0 : par["SMS_ENTREGA_HORA"].AsDateTime();
        dtaContato = AoMilissegundo(std::floor(dtaContato) + 1 + (hora - std::floor(hora)));
    }

    // The contact, and for an appointment its reminder, as one unit of work.
    return db::RunInTransaction(conexao, [&] {
        // GravaContatoSMS reports its own failures and returns false instead of throwing, so a
        // failed insert does not leave this block as an exception.
        bool gravou =
            GravaContatoSMS(texto, letraSMS, dtaContato, par, codPais, iPfDDD, iPfCelular, iPfCliente, iPfNroOS,
                            cbPfMensagem, iPfNroContato, iPfTipoRevisaoServico, iPfChassi, iPfCampanhaRecall);
        const int horasLembrete = par["SMS_AGENDA_TEMPO"].AsInteger();
        if (letra == 'G' && horasLembrete > 0) {
            std::optional<double> agendamento;
            try {
                // The tag text is free text from the caller. When it can't be read as a date and
                // time, the exception is absorbed, agendamento stays empty and the contact is kept
                // without a reminder.
                agendamento = kdt::StrToDateTime(kdt::Trim(sPfTextoTAG));
            } catch (const std::exception&) {
            }
            if (agendamento) {
                // The parameter is in hours and dates are in days, hence the division by 24. An
                // appointment at 45010.5 with 12 hours gives a reminder at 45010.0.
                const double lembrete = AoMilissegundo(*agendamento - horasLembrete / 24.0);
                // A reminder is written only if it falls after the first SMS. With an appointment
                // three hours away and a lead time of 12 hours its moment has already passed, and
                // the first contact is enough.
                if (lembrete > dtaContato)
                    gravou = GravaContatoSMS("Lembrete: " + texto, letraSMS, lembrete, par, codPais, iPfDDD, iPfCelular,
                                             iPfCliente, iPfNroOS, cbPfMensagem, iPfNroContato, iPfTipoRevisaoServico,
                                             iPfChassi, iPfCampanhaRecall);
            }
        }
        return gravou;
    });
}

bool TdmFuncoesGeraisServer::GravaContatoSMS(const std::string& texto, const std::string& tipoSMS, double dtaContato,
                                             const db::Row& parametros, int codPais, int ddd, int celular, std::int64_t cliente,
                                             int nroOS, transport::Callback* cbPfMensagem, int nroContato,
                                             int tipoRevisaoServico, const std::string& chassi,
                                             const std::string& campanhaRecall) {
    int empresa = Aplicacao->Empresa();
    int revenda = Aplicacao->Revenda();
    const int usuario = Aplicacao->Usuario();
    db::Connection& conexao = Db();
    // The branch is worked out again because this method starts from the application's branch and
    // not from the one its caller resolved. With the same contact and customer both arrive at the
    // same branch, so parameters and contact belong together.
    if (nroContato > 0) EmpresaRevendaContatoOrigem(nroContato, cliente, empresa, revenda);

    // The department comes from the current user's salesperson record in this branch, then from
    // the origin contact if there is one, and ends as 0 in the insert when neither has it.
    auto departamento = conexao
                            .Query(
                                "select DEPARTAMENTO from FAT_VENDEDOR where EMPRESA = :Empresa and "
                                "REVENDA = :Revenda and USUARIO = :Usuario and DEPARTAMENTO is not null",
                                {{"Empresa", empresa}, {"Revenda", revenda}, {"Usuario", usuario}})
                            .OptionalScalar<int>();
    if (!departamento && nroContato != 0)
        departamento = conexao
                           .Query(
                               "select DEPARTAMENTO from CAC_CONTATO where EMPRESA = :Empresa and "
                               "REVENDA = :Revenda and CONTATO = :Contato",
                               {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", nroContato}})
                           .OptionalScalar<int>();

    try {
        db::RunInTransaction(conexao, [&] {
            // When GeraContatoSMS already has a transaction open, a failed reminder must not take
            // the first contact with it. The savepoint confines the rollback to this number and
            // this insert.
            SobPontoDeSalvamento(conexao, "SP_CONTATO_SMS", [&] {
                // The number is drawn on the same connection and inside the savepoint, so drawing
                // it and using it belong to one unit of work.
                const int contato =
                    ServicosGerais().BuscaProximoNumeroTran(&conexao, empresa, revenda, "CAC_CONTATO", "CONTATO", 1);
                (void)conexao.Execute(
                    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, DES_CONTATO, "
                    "ATIVO_PASSIVO, DEPARTAMENTO, NRO_OS, TIPO_CONTATO, SUB_TIPO_CONTATO, FORMA_CONTATO, "
                    "ORIGEM_TRAFEGO, USUARIO_ABRIU, USUARIO_ENCAMINHADO_ORIGINAL, USUARIO_ENCAMINHADO, CLIENTE, "
                    "ORIGEM, FORMA_CADASTRO, PAIS_CELULAR_SMS, DDD_CELULAR_SMS, CELULAR_SMS, TIPO_SMS, "
                    "TIPO_REVISAO_SERVICO, CHASSI, CAMPANHA_RECALL, CONTATO_ORIGEM_SMS) values (:Empresa, "
                    ":Revenda, :Contato, :DtaContato, 'A', :Texto, 'P', :Departamento, :NroOS, :TipoContato, "
                    ":SubTipoContato, :FormaContato, :OrigemTrafego, :Usuario, :Usuario, :Usuario, :Cliente, 'A', "
                    "'A', :Pais, :DDD, :Celular, :TipoSMS, :TipoRevisao, :Chassi, :Campanha, :ContatoOrigem)",
                    {{"Empresa", empresa},
                     {"Revenda", revenda},
                     {"Contato", contato},
                     {"DtaContato", db::Value::DateTime(dtaContato)},
                     {"Texto", texto},
                     {"Departamento", departamento.value_or(0)},
                     {"NroOS", NuloSeZero(nroOS)},
                     {"TipoContato", parametros["TIPO_CONTATO_SMS"]},
                     {"SubTipoContato", parametros["SUB_TIPO_CONTATO_SMS"]},
                     {"FormaContato", parametros["FORMA_CONTATO_SMS"]},
                     {"OrigemTrafego", parametros["ORIGEM_TRAFEGO_SMS"]},
                     {"Usuario", usuario},
                     {"Cliente", cliente},
                     {"Pais", codPais},
                     {"DDD", ddd},
                     {"Celular", celular},
                     {"TipoSMS", tipoSMS},
                     {"TipoRevisao", NuloSeZero(tipoRevisaoServico)},
                     {"Chassi", NuloSeVazio(chassi)},
                     {"Campanha", NuloSeVazio(campanhaRecall)},
                     {"ContatoOrigem", NuloSeZero(nroContato)}});
            });
        });
    } catch (const std::exception& e) {
        // Exceptions end here: the user gets the error text through the callback and the caller
        // sees only false, so callers must look at the result.
        Envia(cbPfMensagem, std::string("mtError#$#Erro ao gravar o contato de SMS\r\nErro ocorrido: \r\n") + e.what());
        return false;
    }
    return true;
}

// --- measures ----------------------------------------------------------------------

bool TdmFuncoesGeraisServer::GravaProvidencia(int empresa, int revenda, int contato, const db::Params& valores,
                                              bool sms, const std::string& tPfDtaProvidencia,
                                              transport::Callback* cbPfMensagem) {
    db::Connection& conexao = Db();
    try {
        // The date is parsed inside the try but ahead of the transaction. A malformed date is thus
        // reported like a database error, and nothing has been started that would need undoing.
        const double data = kdt::StrToDateTime(kdt::Trim(tPfDtaProvidencia));
        db::RunInTransaction(conexao, [&] {
            SobPontoDeSalvamento(conexao, "SP_PROVIDENCIA_SMS", [&] {
                // Measures are numbered within their contact: the first gets 1, and after a
                // highest number of 3 the next is 4.
                const int providencia = conexao
                                            .Query(
                                                "select coalesce(max(PROVIDENCIA), 0) + 1 from CAC_PROVIDENCIA where "
                                                "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                                                {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", contato}})
                                            .Scalar<int>();
                // The caller's values are copied and completed with the key and the date. valores
                // must already hold Usuario, FormaContato, Texto and AtivoPassivo, and for an SMS
                // also Pais, DDD, Celular and TipoSMS, because the statement below names them.
                db::Params params = valores;
                params.Add("Empresa", empresa)
                    .Add("Revenda", revenda)
                    .Add("Contato", contato)
                    .Add("Providencia", providencia)
                    .Add("Data", db::Value::DateTime(data));
                // This column list and the value list after it are matched by position, so a
                // change to one branch of either needs the same change in the other. The e-mail
                // branch uses literals and needs no extra parameters.
                const std::string colunasSMS = sms ? ", PAIS_CELULAR_SMS, DDD_CELULAR_SMS, CELULAR_SMS, TIPO_SMS"
                                                   : ", POSSIBILIDADE_FECHAR, "
                                                     "AGENDA_TIPO_PROV";
                const std::string valoresSMS = sms ? ", :Pais, :DDD, :Celular, :TipoSMS" : ", 0, 'M'";
                (void)conexao.Execute(
                    "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, "
                    "USUARIO_ENCAMINHADO, FORMA_CONTATO, TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, "
                    "DES_PROVIDENCIA, ATIVO_PASSIVO" +
                        colunasSMS +
                        ") values (:Empresa, :Revenda, :Contato, :Providencia, :Usuario, :Usuario, :FormaContato, "
                        "'C', 'N', :Data, :Texto, :AtivoPassivo" +
                        valoresSMS + ")",
                    params);
            });
        });
    } catch (const std::exception& e) {
        Envia(cbPfMensagem,
              std::string(sms ? "mtError#$#Erro ao gravar o providência de SMS\r\nErro ocorrido: \r\n"
                              : "mtError#$#Erro ao gravar a providência de E-mail\r\nErro ocorrido: \r\n") +
                  e.what());
        return false;
    }
    return true;
}

bool TdmFuncoesGeraisServer::GravaProvidenciaEmail(int iPfEmpresa, int iPfRevenda, int iPfContato, std::int64_t, int iPfUsuario,
                                                   int iPfFormaContato, const std::string& tPfDtaProvidencia,
                                                   const std::string& sPfTexto, transport::Callback* cbPfMensagem) {
    // A user number of zero or below means the logged-in user. The SMS variant has no such
    // parameter and always records the logged-in one.
    const int usuario = iPfUsuario > 0 ? iPfUsuario : Aplicacao->Usuario();
    // No phone values are passed, and false selects the e-mail columns and the e-mail error text.
    // The customer argument is unnamed because the measure is tied to its contact alone.
    return GravaProvidencia(
        iPfEmpresa, iPfRevenda, iPfContato,
        {{"Usuario", usuario}, {"FormaContato", iPfFormaContato}, {"Texto", sPfTexto}, {"AtivoPassivo", "A"}}, false,
        tPfDtaProvidencia, cbPfMensagem);
}

bool TdmFuncoesGeraisServer::GravaProvidenciaSMS(int iPfEmpresa, int iPfRevenda, int iPfContato, std::int64_t, int iPfCodPais,
                                                 int iPfDDD, int iPfCelular, int iPfFormaContato,
                                                 const std::string& tPfDtaProvidencia, const std::string& sPfTexto,
                                                 const std::string& sPfTipoSMS, transport::Callback* cbPfMensagem) {
    // The true flag makes GravaProvidencia write the phone and type columns, which SQLFilaSMS
    // later filters on to find messages waiting to be sent.
    return GravaProvidencia(iPfEmpresa, iPfRevenda, iPfContato,
                            {{"Usuario", Aplicacao->Usuario()},
                             {"FormaContato", iPfFormaContato},
                             {"Texto", sPfTexto},
                             {"AtivoPassivo", "P"},
                             {"Pais", iPfCodPais},
                             {"DDD", iPfDDD},
                             {"Celular", iPfCelular},
                             {"TipoSMS", sPfTipoSMS}},
                            true, tPfDtaProvidencia, cbPfMensagem);
}

// --- the queue and the sends --------------------------------------------------------

std::string TdmFuncoesGeraisServer::SQLFilaSMS(bool comCliente) {
    // The phone parts joined into the destination, as numbers or as text.
    auto destino = [comCliente](const char* t) {
        // The helper takes the table alias, so the same expression serves the contact half and the
        // measure half of the union. The form with casts joins the parts explicitly as text.
        if (!comCliente) return fmt::format("{0}.PAIS_CELULAR_SMS || {0}.DDD_CELULAR_SMS || {0}.CELULAR_SMS", t);
        return fmt::format(
            "cast({0}.PAIS_CELULAR_SMS as varchar(100)) || cast({0}.DDD_CELULAR_SMS as varchar(100)) "
            "|| cast({0}.CELULAR_SMS as varchar(100))",
            t);
    };
    // Both fragments are either empty or a complete piece of the column list with its own comma,
    // so the statement stays well formed with or without them.
    const std::string cliente = comCliente ? " c.CLIENTE," : "";
    const std::string grava = comCliente ? ", 'S' as GRAVA" : "";
    // {0} and {3} go into both halves, as a union needs the same columns in the same order on each
    // side. A row waits while its status is null or empty and all three phone parts are above
    // zero. Contacts carry PROVIDENCIA 0 and ORIGEM 'C', measures their own number and 'P', which
    // tells a reader which table a row came from.
    return fmt::format(
        "select c.EMPRESA, c.REVENDA, c.CONTATO,{0} c.SMS, c.PAIS_CELULAR_SMS, c.DDD_CELULAR_SMS, c.CELULAR_SMS, "
        "{1} as DESTINO_SMS, c.STATUS_SMS, c.TIPO_SMS, f.NOME, c.DTA_CONTATO as DATA, 0 as PROVIDENCIA, "
        "'C' as ORIGEM, cast('Contato' as varchar(12)) as DES_ORIGEM{3} "
        "from CAC_CONTATO c left join FAT_CLIENTE f on f.CLIENTE = c.CLIENTE "
        "where c.EMPRESA = :Empresa and c.REVENDA = :Revenda and c.ORIGEM = 'A' and "
        "(c.STATUS_SMS is null or c.STATUS_SMS = '') and c.PAIS_CELULAR_SMS > 0 and c.DDD_CELULAR_SMS > 0 and "
        "c.CELULAR_SMS > 0 "
        "union all "
        "select p.EMPRESA, p.REVENDA, p.CONTATO,{0} p.SMS, p.PAIS_CELULAR_SMS, p.DDD_CELULAR_SMS, p.CELULAR_SMS, "
        "{2} as DESTINO_SMS, p.STATUS_SMS, p.TIPO_SMS, f.NOME, p.DTA_PROVIDENCIA as DATA, p.PROVIDENCIA, "
        "'P' as ORIGEM, cast('Providência' as varchar(12)) as DES_ORIGEM{3} "
        "from CAC_PROVIDENCIA p join CAC_CONTATO c on c.EMPRESA = p.EMPRESA and c.REVENDA = p.REVENDA and "
        "c.CONTATO = p.CONTATO left join FAT_CLIENTE f on f.CLIENTE = c.CLIENTE "
        "where p.EMPRESA = :Empresa and p.REVENDA = :Revenda and (p.STATUS_SMS is null or p.STATUS_SMS = '') and "
        "p.PAIS_CELULAR_SMS > 0 and p.DDD_CELULAR_SMS > 0 and p.CELULAR_SMS > 0",
        cliente, destino("c"), destino("p"), grava);
}

void TdmFuncoesGeraisServer::SetSQLsdsEnviaSMS() {
    db::SQLDataSet& fila = Sds("sdsEnviaSMS");
    // The dataset is closed before its statement is replaced. It is not reopened here, and
    // :Empresa and :Revenda are left for whoever opens it.
    fila.Close();
    fila.SetCommandText(SQLFilaSMS(true));
}

std::string TdmFuncoesGeraisServer::EnviaSMS(int iPfEmpresa, int iPfRevenda, int iPfContato,
                                             const std::string& sPfProvedor, transport::Callback* cbPfMensagem) {
    std::string resposta;
    // The send itself is done by the library object that ComBiblioteca hands to the lambda. The
    // answer is captured by reference because it is needed after the lambda has ended.
    ComBiblioteca([&](rzfuncoesgerais01::TddmFuncoesGeraisBD& b) {
        resposta = b.EnviaSMS(iPfEmpresa, iPfRevenda, iPfContato, sPfProvedor, cbPfMensagem);
    });
    return resposta;
}

std::string TdmFuncoesGeraisServer::EnviaSMSProvidencia(int iPfEmpresa, int iPfRevenda, int iPfContato,
                                                        int iPfProvidencia, const std::string& sPfProvedor,
                                                        transport::Callback* cbPfMensagem) {
    std::string resposta;
    // Same path as EnviaSMS, with the measure number added, since a measure is identified only
    // together with its contact.
    ComBiblioteca([&](rzfuncoesgerais01::TddmFuncoesGeraisBD& b) {
        resposta = b.EnviaSMSProvidencia(iPfEmpresa, iPfRevenda, iPfContato, iPfProvidencia, sPfProvedor, cbPfMensagem);
    });
    return resposta;
}

}  // namespace dms
