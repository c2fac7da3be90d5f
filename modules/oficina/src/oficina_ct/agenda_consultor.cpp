// The agenda grid of the service advisors: one row per advisor, one column
// per reception slot of the day, each cell a short code of what the slot
// shows (free, not bookable, a booking's plate with its marks, a
// continuation), and the summary of each advisor's bookings of the day.
#include "agenda_consultor.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "oficina_ct_server.h"

namespace dms::oficina_ct {

using Json = nlohmann::json;

// Turns the selected advisors' schedules and bookings into a grid packet plus a summary packet,
// and recodes one advisor's row of a grid built earlier. For a slot, BuscaAgendamento picks the
// booking, CelulaAgendamento turns it into a code, and Continuacao then overwrites that code where
// a booking is merely running on. MontaAgendaConsultor builds both packets from the database;
// GravaAgenda works on the grid it produced, reading slot times back from the column names and
// counting on the same leading fields, day and slot length. The statements here are all selects:
// results leave through the packets, the reference texts and the returned message.
std::string DataHoraTexto(double d) {
    const bool meiaNoite = std::llround((d - std::floor(d)) * 86400.0) == 0;
    return kdt::FormatDateTime(meiaNoite ? "dd/mm/yyyy" : "dd/mm/yyyy hh:nn:ss", d);
}

// Blanks around the number are dropped before conversion, while the error quotes the text as it
// was received. The conversion error becomes a DbError, so callers deal with one kind of failure
// for bad codes and failed statements.
int Inteiro(const std::string& texto, const char* oQue) {
    try {
        return kdt::StrToInt(kdt::Trim(texto));
    } catch (const kdt::ConvertError&) {
        throw db::DbError(fmt::format("Código de {} inválido: '{}'.", oQue, texto));
    }
}

// Integer and text values are the two kinds accepted. Another kind raises instead of being
// skipped, because a skipped one would leave a placeholder in the statement with no value bound to
// it.
void AdicionaParametros(db::Params& p, const kdt::ComandoSQL& comando) {
    for (const auto& [nome, valor] : comando.parametros) {
        if (const auto* n = std::get_if<std::int64_t>(&valor))
            p.Add(nome, static_cast<long long>(*n));
        else if (const auto* s = std::get_if<std::string>(&valor))
            p.Add(nome, *s);
        else
            throw db::DbError("Parâmetro de filtro inesperado: " + nome);
    }
}

namespace {

// Minutes of the time of day of a date and time.
int MinutosDoDia(double d) { return static_cast<int>(std::llround((d - std::floor(d)) * 1440.0)) % 1440; }
// Minutes since day zero: two instants compared to the minute.
long long Minutos(double d) { return std::llround(d * 1440.0); }
// A date and time is a count of days, so minutes go in as a fraction: 540 (09:00) adds 0.375 to
// the day. `dia` has to be a whole number for the result to fall on the right time.
double Instante(double dia, int minutos) { return dia + minutos / 1440.0; }
// Gives the name of a slot's column: 545 becomes "09:05". The zero padding matters, since
// GravaAgenda takes the hour from the first two characters and the minutes from the fourth and
// fifth.
std::string NomeSlot(int minutos) { return fmt::format("{:02}:{:02}", minutos / 60, minutos % 60); }
bool Comeca(const std::string& s, char c) { return !s.empty() && s[0] == c; }

const char* const kSemConsultor[] = {
    "Não foi encontrado nenhum consultor para a recepção da oficina. ",
    "Verificar as seguintes configurações: ",
    " ",
    "1)Em [Faturamento - Cadastros - Vendedores - Cadastro Vendedores]: Deve possuir um horário de recepção e estar "
    "ativo. ",
    " ",
    "2)Em [Configuração - Cadastros - Departamentos]: O departamento do consultor deve estar como [Oficina] na "
    "identificação].  ",
    " ",
    "3)Em [Oficina - Cadastros - Horário - Atendimento da Recepção]: Deve possuir um [Tempo de Atendimento] "
    "informado. ",
};

// Joins the lines with CR LF. The text is empty just before the first line, so no break is put at
// the start.
std::string MensagemSemConsultor() {
    std::string texto;
    for (const char* linha : kSemConsultor) texto += (texto.empty() ? "" : "\r\n") + std::string(linha);
    return texto;
}

// A booking as the grid reads it.
struct Agendamento {
    // Status 8 is the cancelled one that the searches filter on.
    int situacao = 0;
    // Blank or "C" in what BuscaAgendamento returns; "C" makes the cell start with "*", which the
    // summary counts as a no-show.
    std::string situacaoAgendamento;
    double inicio = 0;
    double termino = 0;
    std::string placa;
    bool confirmado = false;
    bool chegou = false;
    std::string motivo;  // cancellation reason ("" when none)
    // True when a service order exists for the same company, branch and contact; it gives the cell
    // its "-" mark, which outranks the other two.
    bool temOS = false;
};

// Ends in "and ", so a condition must be appended, and the caller must bind Empresa, Revenda and
// Vendedor besides the parameters of its own condition.
constexpr const char* kColunasAgendamento =
    "select A.SITUACAO, A.SITUACAO_AGENDAMENTO, A.DTA_AGENDAMENTO, A.DTA_TERMINO, A.PLACA, "
    "A.DTA_CONFIRMACAO_AGENDAMENTO, A.DTA_ENTRADA_VEICULO, A.MOTIVO_CANCELAMENTO_AGENDA, "
    "(select count(*) from OFI_ORDEM_SERVICO O where O.EMPRESA = A.EMPRESA and O.REVENDA = A.REVENDA and "
    "O.CONTATO = A.CONTATO) as QTD_OS from OFI_ATENDIMENTO A where A.EMPRESA = :Empresa and A.REVENDA = :Revenda "
    "and A.VENDEDOR_AGENDADO = :Vendedor and ";

// Runs the shared select with the given condition and keeps the first row. Where bookings overlap,
// the earliest start wins and the contact number breaks ties, so the same data gives the same
// cell.
std::optional<Agendamento> Primeiro(db::Connection& c, const std::string& condicao, const db::Params& p) {
    auto linha = c.Query(kColunasAgendamento + condicao + " order by A.DTA_AGENDAMENTO, A.CONTATO", p).FirstRow();
    if (!linha) return std::nullopt;
    const db::Row& r = *linha;
    Agendamento a;
    a.situacao = r["SITUACAO"].AsInteger();
    // Trimmed so that a code padded with blanks still equals "C" and a blank one counts as empty.
    a.situacaoAgendamento = kdt::Trim(r["SITUACAO_AGENDAMENTO"].AsString());
    a.inicio = r["DTA_AGENDAMENTO"].AsDateTime();
    a.termino = r["DTA_TERMINO"].AsDateTime();
    a.placa = kdt::Trim(r["PLACA"].AsString());
    // Confirmation and arrival matter here just as facts: a date present means it happened,
    // whatever the date is.
    a.confirmado = !r["DTA_CONFIRMACAO_AGENDAMENTO"].IsNull();
    a.chegou = !r["DTA_ENTRADA_VEICULO"].IsNull();
    a.motivo = kdt::Trim(r["MOTIVO_CANCELAMENTO_AGENDA"].AsString());
    a.temOS = r["QTD_OS"].AsInteger() > 0;
    return a;
}

// The advisor whose slots are read.
struct Dono {
    int empresa, revenda, vendedor;
};

// The booking that starts or runs in the slot [inicio, inicio + duracao).
std::optional<Agendamento> BuscaAgendamento(db::Connection& c, const Dono& d, double inicio, double duracao) {
    // Status 8 is left out unless its booking code is "C". The time test takes a start inside the
    // slot, or an earlier start whose end lies after the slot's start. For a 30-minute slot at
    // 09:00, bookings at 09:10 and from 08:45 to 09:15 match, while one from 08:00 to 09:00 does
    // not. The plain equality still finds a booking when `duracao` is zero and the range is empty.
    return Primeiro(c,
                    "(coalesce(A.SITUACAO, 0) <> 8 or (A.SITUACAO = 8 and A.SITUACAO_AGENDAMENTO = 'C')) and "
                    "(A.SITUACAO_AGENDAMENTO is null or A.SITUACAO_AGENDAMENTO = '' or A.SITUACAO_AGENDAMENTO = 'C') "
                    "and (A.DTA_AGENDAMENTO = :Inicio or (A.DTA_AGENDAMENTO >= :Inicio1 and A.DTA_AGENDAMENTO < :Fim) "
                    "or (A.DTA_AGENDAMENTO < :Inicio2 and A.DTA_TERMINO > :Inicio3))",
                    {{"Empresa", d.empresa},
                     {"Revenda", d.revenda},
                     {"Vendedor", d.vendedor},
                     {"Inicio", db::Value::DateTime(inicio)},
                     {"Inicio1", db::Value::DateTime(inicio)},
                     {"Fim", db::Value::DateTime(inicio + duracao)},
                     {"Inicio2", db::Value::DateTime(inicio)},
                     {"Inicio3", db::Value::DateTime(inicio)}});
}

// The booking whose start and end enclose the instant (both included);
// cancelled ones only when `qualquerSituacao`.
std::optional<Agendamento> BuscaCobertura(db::Connection& c, const Dono& d, double instante, bool qualquerSituacao) {
    // Both ends count as covered, so a booking that ends exactly at the instant is found too;
    // Continuacao sorts out those edges itself.
    return Primeiro(c,
                    std::string(qualquerSituacao ? "" : "coalesce(A.SITUACAO, 0) <> 8 and ") +
                        "A.DTA_AGENDAMENTO <= :Instante and A.DTA_TERMINO >= :Instante1",
                    {{"Empresa", d.empresa},
                     {"Revenda", d.revenda},
                     {"Vendedor", d.vendedor},
                     {"Instante", db::Value::DateTime(instante)},
                     {"Instante1", db::Value::DateTime(instante)}});
}

// The cell of a booking found for the slot; nullopt leaves the cell as it is.
std::optional<std::string> CelulaAgendamento(db::Connection& c, const Dono& d, const Agendamento& a, double inicio) {
    // Tested first, so a "C" booking gets no other mark, even when it has a service order.
    if (a.situacaoAgendamento == "C") return "*" + a.placa;
    // A booking without a plate still lands here when it has no reason, and shows "S/P". What
    // passes on below is a booking with a reason and no plate.
    if (!a.placa.empty() || a.motivo.empty()) {
        std::string celula = (a.temOS ? "-" : "") + (a.placa.empty() ? std::string("S/P") : a.placa);
        // At most one mark goes before the plate. ABC1234 shows as "-ABC1234" with a service
        // order, otherwise "=ABC1234" once arrived, ".ABC1234" when confirmed but not arrived, and
        // bare when neither.
        if (!Comeca(celula, '-') && a.confirmado && !a.chegou) celula = "." + celula;
        if (!Comeca(celula, '-') && a.chegou) celula = "=" + celula;
        return celula;
    }
    // The reason is written just in the slot that begins at the booking's start, compared to the
    // minute because day fractions rarely match exactly. In its other slots the cell is left for
    // Continuacao to mark "+#".
    if (Minutos(a.inicio) != Minutos(inicio)) return std::nullopt;
    const auto motivo = c.Query("select DES_MOTIVO from GER_MOTIVO where EMPRESA = :Empresa and REVENDA = :Revenda "
                                "and MOTIVO = :Motivo",
                                {{"Empresa", d.empresa}, {"Revenda", d.revenda}, {"Motivo", a.motivo}})
                            .FirstRow();
    // Seven characters of the description follow the "+"; a reason that is not in the table leaves
    // the "+" alone.
    return "+" + kdt::Copy(motivo ? (*motivo)[0].AsString() : std::string(), 1, 7);
}

// A slot strictly inside a booking that started earlier continues it.
void Continuacao(db::Connection& c, const Dono& d, double inicio, bool gravaAgenda, std::string& celula) {
    // With `gravaAgenda` the search also takes cancelled bookings, and the cell stays as it is
    // when the one found is cancelled. Without it the statement itself leaves them out.
    const auto b = BuscaCobertura(c, d, inicio, gravaAgenda);
    if (!b || (gravaAgenda && b->situacao == 8)) return;
    // Slots at the very start or end of the booking keep their cell. For a booking from 09:00 to
    // 10:00 in 30-minute slots, 09:30 becomes "##" (or "+#" with a reason), while 09:00 and 10:00
    // are untouched. The mark replaces the plate already put in the cell.
    if (Minutos(inicio) != Minutos(b->inicio) && Minutos(inicio) != Minutos(b->termino))
        celula = b->motivo.empty() ? "##" : "+#";
}

// Field positions of a data packet by name (any case); -1 when absent.
int Coluna(const Json& pacote, std::string_view nome) {
    // Raises when the packet has no "fields", so callers make sure of that key first.
    const Json& campos = pacote.at("fields");
    for (std::size_t i = 0; i < campos.size(); ++i)
        if (kdt::SameText(campos[i].at("name").get<std::string>(), nome)) return static_cast<int>(i);
    return -1;
}

Json Campo(const char* nome, const char* tipo, int tamanho) {
    return Json{{"name", nome}, {"type", tipo}, {"size", tamanho}, {"required", false}, {"flags", Json::array()}};
}

// The summary packet the client gave, or an empty one with its fields.
Json PacoteResumo(const Json& dado) {
    // Rows the client already holds are kept, which lets MontaAgendaConsultor update them in place
    // and leave those of other advisors alone.
    if (dado.is_object() && dado.contains("fields") && dado.contains("rows")) return dado;
    return Json{{"fields",
                 {Campo("EMPRESA", "integer", 0), Campo("REVENDA", "integer", 0), Campo("RAZAO_SOCIAL", "string", 100),
                  Campo("CONSULTOR", "string", 60), Campo("TOTAL_AGENDAMENTOS", "integer", 0),
                  Campo("NAO_COMPARECIDOS", "integer", 0), Campo("COMPARECIDOS", "integer", 0)}},
                {"rows", Json::array()}};
}

// The advisor's schedule in minutes of the day.
struct Horario {
    int inicio = 0, fim = 0;
    // Start and end of a break share the same index; a break lacking either one blocks nothing.
    std::array<std::optional<int>, 3> intervaloIni, intervaloFim;
    // Full dates and times, unlike the fields above, since an absence may span several days. Both
    // must be present to count.
    std::optional<double> ausenteIni, ausenteFim;

    // `minutos` and `instante` must be the same slot, once as time of day and once with its date.
    // Starts are blocked or open from their own minute and ends are excluded: with a 12:00 to
    // 13:30 break, 12:00 is blocked and 13:30 is bookable, while a slot exactly at closing time is
    // blocked.
    bool Bloqueado(int minutos, double instante) const {
        if (minutos < inicio || minutos >= fim) return true;
        if (ausenteIni && ausenteFim && *ausenteIni <= instante && instante < *ausenteFim) return true;
        for (std::size_t k = 0; k < 3; ++k)
            if (intervaloIni[k] && intervaloFim[k] && minutos >= *intervaloIni[k] && minutos < *intervaloFim[k])
                return true;
        return false;
    }
};

// Keeps a missing time apart from midnight, which would also be 0 minutes.
std::optional<int> MinutosOuNada(const db::Value& v) {
    return v.IsNull() ? std::nullopt : std::optional<int>(MinutosDoDia(v.AsDateTime()));
}

}  // namespace
}  // namespace dms::oficina_ct

namespace dms {

using namespace oficina_ct;

// Returns "" when the packets were filled, or a text for the user when the company list is
// malformed or no advisor fits. In those cases both packets keep what they held. A bad date or a
// bad filter code raises a DbError instead. `pTempoAtendimento` receives the slot length that
// GravaAgenda later needs.
std::string TdmOficinaCTServer::MontaAgendaConsultor(transport::Packet& cdsPAgendaResumo, transport::Packet& cdsPAgenda,
                                                     std::string& pTempoAtendimento,
                                                     const std::string& pedtEmpresaRevenda,
                                                     const std::string& pedtHorario, const std::string& pedtVendedor,
                                                     const std::string& pedtDepartamento,
                                                     const std::string& pedtDataAgenda, bool pcbxHoraAtual,
                                                     transport::Callback* cbPfMensagem) {
    db::Connection& c = Db();
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    double dia = 0;
    try {
        dia = std::floor(kdt::StrToDate(pedtDataAgenda));
    } catch (const kdt::ConvertError&) {
        throw db::DbError(fmt::format("Data da agenda inválida: '{}'.", pedtDataAgenda));
    }

    // A day missing from the calendar gives an empty type and is therefore not blocked.
    const std::string tipoDia = kdt::Trim(
        c.Query("select TIPO_DA_DATA from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "DTA_CALENDARIO = :Data",
                {{"Empresa", empresa}, {"Revenda", revenda}, {"Data", db::Value::Date(dia)}})
            .OptionalScalar<std::string>()
            .value_or(""));
    const std::string bloqueio = kdt::Trim(
        c.Query("select BLOQ_DOMINGO_FERIADO from OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                {{"Empresa", empresa}, {"Revenda", revenda}})
            .OptionalScalar<std::string>()
            .value_or(""));

    // The advisors the filters select, with the reception schedule of the
    // day (on Saturdays the Saturday schedule when the advisor has one).
    const std::string horario =
        kdt::DayOfWeek(dia) == 7 ? "coalesce(V.HORARIO_RECEPCAO_SABADO, V.HORARIO_RECEPCAO)" : "V.HORARIO_RECEPCAO";
    // A blank or null active flag counts as active. The null test on FUNCAO is needed because in
    // SQL a null compared by "not in" is not true, which would drop advisors without a function.
    std::string condicao =
        "(V.ATIVO = 'S' or V.ATIVO is null or V.ATIVO = '') and (V.FUNCAO is null or V.FUNCAO not in ('B', 'O')) "
        "and D.IDENTIFICACAO = 'O'";
    db::Params p;
    // A blank list means the session's own company and branch.
    if (kdt::Trim(pedtEmpresaRevenda).empty()) {
        condicao += " and V.EMPRESA = :EmpresaSessao and V.REVENDA = :RevendaSessao";
        p.Add("EmpresaSessao", empresa).Add("RevendaSessao", revenda);
    } else {
        kdt::ComandoSQL lista;
        try {
            lista = kdt::SQLEmpresaRevendaDEZIvezo(pedtEmpresaRevenda, "V.EMPRESA", "V.REVENDA", 2);
        } catch (const kdt::ConvertError&) {
            return fmt::format(
                "Lista de empresas e revendas inválida: '{}'. Informe pares empresa.revenda separados por vírgula.",
                pedtEmpresaRevenda);
        }
        condicao += " and " + lista.sql;
        AdicionaParametros(p, lista);
    }
    if (!kdt::Trim(pedtHorario).empty()) {
        // Compares the same expression the join uses, so on a Saturday the filter applies to the
        // schedule in force that day.
        condicao += " and " + horario + " = :Horario";
        p.Add("Horario", Inteiro(pedtHorario, "horário de recepção"));
    }
    if (!kdt::Trim(pedtDepartamento).empty()) {
        condicao += " and V.DEPARTAMENTO = :Departamento";
        p.Add("Departamento", Inteiro(pedtDepartamento, "departamento"));
    }
    // Without the permission, or without the server module to ask, the query is limited to the
    // user's own advisor record and the advisor filter is ignored.
    if (dmGeralServer && dmGeralServer->PermissaoFuncao(Aplicacao->Usuario(), 668)) {
        if (!kdt::Trim(pedtVendedor).empty()) {
            condicao += " and V.VENDEDOR = :Vendedor";
            p.Add("Vendedor", Inteiro(pedtVendedor, "consultor"));
        }
    } else {
        condicao += " and V.USUARIO = :Usuario";
        p.Add("Usuario", Aplicacao->Usuario());
    }
    // Shared by the dimension query and the row query, together with `p`, so both see the same
    // advisors. Being inner joins, they drop an advisor whose department or reception schedule is
    // not found.
    const std::string selecao =
        " from FAT_VENDEDOR V join GER_DEPARTAMENTO D on D.EMPRESA = V.EMPRESA and D.REVENDA = V.REVENDA and "
        "D.DEPARTAMENTO = V.DEPARTAMENTO join OFI_HORARIO_RECEPCAO H on H.EMPRESA = V.EMPRESA and H.REVENDA = "
        "V.REVENDA and H.HORARIO_RECEPCAO = " +
        horario + " where " + condicao;

    // The grid's dimensions over every selected advisor.
    const db::Row dim = c.Query("select count(*) as QTD, max(H.TEMPO_ATENDIMENTO) as TEMPO, min(H.HORA_INICIO) as "
                                "INICIO, max(H.HORA_FIM) as FIM, max(H.INTERVALO1_FIM) as I1, max(H.INTERVALO2_FIM) "
                                "as I2, max(H.INTERVALO3_FIM) as I3" +
                                    selecao,
                                p)
                            .SingleRow();
    // The longest slot length among the advisors is applied to the whole grid, as the columns are
    // common to all rows. With no advisor the aggregates come back null, which gives 0 here.
    const int duracao = dim["TEMPO"].IsNull() ? 0 : MinutosDoDia(dim["TEMPO"].AsDateTime());
    // Also protects the loops below: they advance by `duracao` and would not end with zero.
    if (dim["QTD"].AsInteger() == 0 || duracao <= 0) return MensagemSemConsultor();
    // The length travels as the time of day of a date text; GravaAgenda discards the date part
    // again.
    pTempoAtendimento = kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", duracao / 1440.0);

    int t = MinutosDoDia(dim["INICIO"].AsDateTime());
    const int fim = MinutosDoDia(dim["FIM"].AsDateTime());
    // Skips past slots in whole steps, so the columns stay on the usual times: from 08:00 in
    // 30-minute slots at 09:10, the grid starts at 09:30. This applies just when the day shown is
    // the processing date.
    if (pcbxHoraAtual && std::floor(Aplicacao->DataProcessamento()) == dia) {
        const int agora = MinutosDoDia(Aplicacao->DataHora(false, true));
        while (agora > t) t += duracao;
    }
    // The slots restart at the end of each break: the first slot that
    // reaches or passes a break's end moves back onto it. A grid that starts
    // past a break (the current time) does not move back.
    std::array<int, 3> fimIntervalo{};
    // A break moves the grid back once at most; without this flag the same break would be looked
    // at again for later slots.
    std::array<bool, 3> usado{};
    for (std::size_t k = 0; k < 3; ++k) {
        const db::Value& v = dim[fmt::format("I{}", k + 1)];
        // Zero stands for no break and is skipped below.
        fimIntervalo[k] = v.IsNull() ? 0 : MinutosDoDia(v.AsDateTime());
    }
    std::vector<int> slots;
    // The latest closing time is included as a column, though Bloqueado marks it "#" for advisors.
    // If the start is already past it, the grid has no slot columns.
    while (t <= fim) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (usado[k] || fimIntervalo[k] <= 0 || t < fimIntervalo[k]) continue;
            usado[k] = true;
            // With 30-minute slots and a break ending at 13:15, the slot after 13:00 would be
            // 13:30; since 13:00 is before the break's end, it becomes 13:15 and the next is
            // 13:45. A grid starting at 14:00 stays there, as 13:30 is already past the break.
            if (t == fimIntervalo[k] || t - duracao < fimIntervalo[k]) t = fimIntervalo[k];
        }
        slots.push_back(t);
        t += duracao;
    }

    // These eight fields come before the slot columns, and GravaAgenda starts at index 8. Adding
    // or removing one means changing that index and the row built below.
    Json grade{{"fields",
                {Campo("EMPRESA", "integer", 0), Campo("REVENDA", "integer", 0), Campo("VENDEDOR", "integer", 0),
                 Campo("LOCALIZACAO", "string", 10), Campo("NOME", "string", 40), Campo("DEPARTAMENTO", "integer", 0),
                 Campo("USUARIO_VENDEDOR", "integer", 0), Campo("ATIVO", "string", 1)}},
               {"rows", Json::array()}};
    for (int s : slots) grade["fields"].push_back(Campo(NomeSlot(s).c_str(), "string", 20));

    Json resumo = PacoteResumo(cdsPAgendaResumo.value);
    const int rEmpresa = Coluna(resumo, "EMPRESA"), rRevenda = Coluna(resumo, "REVENDA"),
              rRazao = Coluna(resumo, "RAZAO_SOCIAL"), rConsultor = Coluna(resumo, "CONSULTOR"),
              rTotal = Coluna(resumo, "TOTAL_AGENDAMENTOS"), rNao = Coluna(resumo, "NAO_COMPARECIDOS"),
              rSim = Coluna(resumo, "COMPARECIDOS");
    // A packet from the client may lack a field, and -1 must not be used as a position in its
    // rows.
    if (std::min({rEmpresa, rRevenda, rRazao, rConsultor, rTotal, rNao, rSim}) < 0)
        throw db::DbError("O resumo da agenda não tem os campos esperados.");

    // Sundays are blocked through the calendar too: a Sunday without type "F" there stays open.
    const bool diaBloqueado = bloqueio == "S" && tipoDia == "F";
    bool primeiro = true;
    for (const db::Row& v :
         c.Query("select V.EMPRESA, V.REVENDA, V.VENDEDOR, V.NOME, V.DEPARTAMENTO, V.USUARIO, V.ATIVO, "
                 "V.DTA_AUSENTE_INICIAL, V.DTA_AUSENTE_FINAL, H.HORA_INICIO, H.HORA_FIM, H.INTERVALO1_INI, "
                 "H.INTERVALO1_FIM, H.INTERVALO2_INI, H.INTERVALO2_FIM, H.INTERVALO3_INI, H.INTERVALO3_FIM, "
                 "(select R.RAZAO_SOCIAL from GER_REVENDA R where R.EMPRESA = V.EMPRESA and R.REVENDA = V.REVENDA) "
                 "as RAZAO_SOCIAL" +
                     selecao + " order by V.NOME, V.EMPRESA, V.REVENDA, V.VENDEDOR",
                 p)
             .Rows()) {
        const Dono dono{v["EMPRESA"].AsInteger(), v["REVENDA"].AsInteger(), v["VENDEDOR"].AsInteger()};
        const std::string nome = v["NOME"].AsString();
        // Values follow the order of the grid's fixed fields; the slot cells are appended after
        // them, one per column.
        Json linha{dono.empresa,
                   dono.revenda,
                   dono.vendedor,
                   fmt::format("[{}.{}]", dono.empresa, dono.revenda),
                   kdt::Copy(nome, 1, 40),
                   v["DEPARTAMENTO"].IsNull() ? Json(nullptr) : Json(v["DEPARTAMENTO"].AsInteger()),
                   v["USUARIO"].IsNull() ? Json(nullptr) : Json(v["USUARIO"].AsInteger()),
                   v["ATIVO"].IsNull() ? Json(nullptr) : Json(v["ATIVO"].AsString())};
        int total = 0, naoCompareceu = 0, compareceu = 0;
        if (diaBloqueado) {
            for (std::size_t i = 0; i < slots.size(); ++i) linha.push_back("#");
            // The message concerns the whole day, so it is sent with the first advisor and not
            // repeated.
            if (primeiro && cbPfMensagem)
                cbPfMensagem->Execute(Json(kdt::DiaSemana(dia, 1) == "Domingo"
                                               ? "Não é permitido agendamento no Domingo."
                                               : "Não é permitido agendamentos em Feriados."));
        } else {
            Horario h;
            h.inicio = MinutosDoDia(v["HORA_INICIO"].AsDateTime());
            h.fim = MinutosDoDia(v["HORA_FIM"].AsDateTime());
            for (std::size_t k = 0; k < 3; ++k) {
                h.intervaloIni[k] = MinutosOuNada(v[fmt::format("INTERVALO{}_INI", k + 1)]);
                h.intervaloFim[k] = MinutosOuNada(v[fmt::format("INTERVALO{}_FIM", k + 1)]);
            }
            if (!v["DTA_AUSENTE_INICIAL"].IsNull()) h.ausenteIni = v["DTA_AUSENTE_INICIAL"].AsDateTime();
            if (!v["DTA_AUSENTE_FINAL"].IsNull()) h.ausenteFim = v["DTA_AUSENTE_FINAL"].AsDateTime();
            // Text of the last counted cell. A booking spanning several slots yields the same text
            // in them and so counts once.
            std::string ultimoContado;
            for (int s : slots) {
                const double inicio = Instante(dia, s);
                std::string celula = h.Bloqueado(s, inicio) ? "#" : "";
                // A blocked slot is not looked up at all, so a booking lying in it does not
                // appear.
                if (celula != "#") {
                    if (const auto a = BuscaAgendamento(c, dono, inicio, duracao / 1440.0)) {
                        celula = CelulaAgendamento(c, dono, *a, inicio).value_or(celula);
                        if (Comeca(celula, '*')) ++naoCompareceu;
                    }
                    // Must run before Continuacao, which replaces the plate by "##" and would hide
                    // what is being compared. Plate cells count here with or without a mark,
                    // arrived or not; reason and "*" cells do not.
                    if (celula != ultimoContado && !celula.empty() && !Comeca(celula, '+') &&
                        !Comeca(celula, '*') && !Comeca(celula, '#')) {
                        ++compareceu;
                        ultimoContado = celula;
                    }
                    Continuacao(c, dono, inicio, false, celula);
                }
                // Counted after Continuacao, so continued slots drop out. ABC1234 from 09:00 to
                // 10:00 in 30-minute slots gives "ABC1234" and "##", which makes a total of 1.
                // Cells with "*" are included, those with a reason are not.
                if (!celula.empty() && !Comeca(celula, '+') && !Comeca(celula, '#')) ++total;
                linha.push_back(celula);
            }
        }
        primeiro = false;
        grade["rows"].push_back(std::move(linha));

        bool achou = false;
        for (Json& r : resumo["rows"]) {
            // The summary has no advisor code, so the full name identifies the row within company
            // and branch; the grid's copy is cut to 40 characters and would not match longer
            // names.
            if (r[rEmpresa] == dono.empresa && r[rRevenda] == dono.revenda && r[rConsultor] == nome) {
                r[rTotal] = total;
                r[rNao] = naoCompareceu;
                r[rSim] = compareceu;
                achou = true;
                break;
            }
        }
        if (!achou) {
            // One null per field of the packet, so fields the client added beyond the expected
            // ones keep their place and stay null.
            Json r(resumo["fields"].size(), nullptr);
            r[rEmpresa] = dono.empresa;
            r[rRevenda] = dono.revenda;
            r[rRazao] = fmt::format("{}.{} - {}", dono.empresa, dono.revenda, v["RAZAO_SOCIAL"].AsString());
            r[rConsultor] = nome;
            r[rTotal] = total;
            r[rNao] = naoCompareceu;
            r[rSim] = compareceu;
            resumo["rows"].push_back(std::move(r));
        }
    }
    // Handed over after the last advisor, so an error on the way leaves the caller's packets
    // unchanged.
    cdsPAgendaResumo.value = std::move(resumo);
    cdsPAgenda.value = std::move(grade);
    return "";
}

// Recodes the slots of one advisor from the current bookings, inside the packet and without
// touching the summary. The day and slot length must be those the grid was built with. A packet
// that is not a grid, or has no row for the advisor, is left alone without an error.
void TdmOficinaCTServer::GravaAgenda(int Empresa, int Revenda, int Vendedor, transport::Packet& cdsPAgenda,
                                     const std::string& pedtDataAgenda, const std::string& pTempoAtendimento) {
    Json& grade = cdsPAgenda.value;
    if (!grade.is_object() || !grade.contains("fields") || !grade.contains("rows")) return;
    const int cEmpresa = Coluna(grade, "EMPRESA"), cRevenda = Coluna(grade, "REVENDA"),
              cVendedor = Coluna(grade, "VENDEDOR");
    if (std::min({cEmpresa, cRevenda, cVendedor}) < 0) return;
    Json* linha = nullptr;
    for (Json& r : grade["rows"])
        if (r[cEmpresa] == Empresa && r[cRevenda] == Revenda && r[cVendedor] == Vendedor) linha = &r;
    if (!linha) return;

    double dia = 0, duracao = 0;
    try {
        dia = std::floor(kdt::StrToDate(pedtDataAgenda));
        // Keeps the time of day and turns it back into a fraction: 00:30 becomes 30/1440.
        duracao = MinutosDoDia(kdt::StrToDateTime(pTempoAtendimento)) / 1440.0;
    } catch (const kdt::ConvertError&) {
        throw db::DbError(fmt::format("Data da agenda ou tempo de atendimento inválido: '{}', '{}'.", pedtDataAgenda,
                                      pTempoAtendimento));
    }
    db::Connection& c = Db();
    const Dono dono{Empresa, Revenda, Vendedor};
    const Json& campos = grade["fields"];
    // The first eight fields describe the advisor. The second limit covers a row shorter than the
    // field list.
    for (std::size_t i = 8; i < campos.size() && i < linha->size(); ++i) {
        const std::string nome = campos[i].at("name").get<std::string>();
        // Reads the time from the column name: "09:30" gives 9 * 60 + 30 = 570 minutes.
        const double inicio =
            Instante(dia, Inteiro(nome.substr(0, 2), "horário") * 60 + Inteiro(nome.substr(3, 2), "horário"));
        std::string celula = (*linha)[i].is_string() ? (*linha)[i].get<std::string>() : std::string();
        const auto a = BuscaAgendamento(c, dono, inicio, duracao);
        if (!a) {
            // With no booking left, an old plate or reason must go, while "#" stays because the
            // schedule is not read again here.
            if (celula != "#" && celula != "##") celula.clear();
        } else if (a->situacao == 8) {
            // Status 8 gets this far just with code "C"; the slot is emptied instead of showing
            // "*" and the plate.
            celula.clear();
        } else {
            celula = CelulaAgendamento(c, dono, *a, inicio).value_or(celula);
        }
        // An old continuation mark is dropped first, and Continuacao puts it back if a booking
        // still runs through the slot.
        if (celula == "##") celula.clear();
        if (celula != "#") Continuacao(c, dono, inicio, true, celula);
        (*linha)[i] = celula;
    }
}

}  // namespace dms
