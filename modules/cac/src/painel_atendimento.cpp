// The showroom's attendance panel: for one day, one row per salesman and one
// text cell per time slot telling whether he is unavailable ("#"), blocked
// ("+" reason and colour), holds an appointment (contact and agenda status)
// or is free ("").
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/con_cac_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using Json = nlohmann::json;

// Fields of the grid before the time slots.
constexpr std::size_t kCamposFixos = 9;
constexpr std::int64_t kSegundosDia = 86400;
// Taken off a slot's end because SQL's between includes both ends: a 30-minute slot at 14:00
// searches up to 14:29:59, and an appointment at 14:30:00 falls to the next slot.
constexpr double kUmSegundo = 1.0 / 86400.0;

// "hh:nn[:ss]" -> fraction of a day; raises on anything else.
double LeHora(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    int h = 0, n = 0, s = 0;
    char sep1 = 0, sep2 = 0;
    int lidos = 0;
    // The %n stores how many characters were read and is not counted in the result, so "08:30"
    // gives 3 and "08:30:15" gives 5. With "08:30x" the second separator takes the x, the result
    // is 4 and the text is refused.
    const int campos = std::sscanf(t.c_str(), "%d%c%d%n%c%d", &h, &sep1, &n, &lidos, &sep2, &s);
    const bool ok = (campos == 3 && sep1 == ':' && static_cast<std::size_t>(lidos) == t.size()) ||
                    (campos == 5 && sep1 == ':' && sep2 == ':' && t.size() <= 8);
    if (!ok || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
        throw std::runtime_error("'" + texto + "' não é um horário válido");
    return kdt::EncodeTime(h, n, s, 0);
}

// A date and time in milliseconds, for exact comparisons.
std::int64_t Ms(double d) { return std::llround(d * 86400000.0); }
// The time of day of a date and time, in seconds.
std::int64_t SegundosDoDia(double d) {
    const double fracao = std::fabs(d - std::trunc(d));
    // Rounding can reach 86400 just before midnight; the remainder brings that back to 0. For
    // example, 0.375 of a day gives 32400 seconds, 09:00.
    return std::llround(fracao * kSegundosDia) % kSegundosDia;
}

// A value whose date-time number is 0 counts as unset, just like null.
bool Definido(const db::Value& v) { return !v.IsNull() && v.AsDateTime() != 0; }

Json ValorGrade(const db::Value& v, bool texto) {
    if (v.IsNull()) return nullptr;
    if (texto) return v.AsString();
    return v.AsInteger();
}

}  // namespace

// Asks up to three questions in order and returns at the first answer, so a block hides an
// appointment at the same time. The first two look up the salesman by his seller number and the
// slot's start; the third uses his user number and the whole slot, and is the one that needs fim.
std::string TdmConCacServer::OcupacaoHorario(int empresa, int revenda, int vendedor, int usuario, double inicio,
                                             double fim) {
    const db::Params vend{
        {"Empresa", empresa}, {"Revenda", revenda}, {"Vendedor", vendedor}, {"Inicio", db::Value::DateTime(inicio)}};
    // 1. A block of the salesman's agenda.
    auto bloqueio = Db().Query(
                            "select first 1 M.DES_MOTIVO, S.COR from CAC_BLOQUEIO_AGENDA B left join "
                            "CAC_STATUS_AGENDA S on S.EMPRESA = B.EMPRESA and S.STATUS_AGENDA = B.STATUS_AGENDA "
                            "left join GER_MOTIVO M on M.EMPRESA = B.EMPRESA and M.REVENDA = B.REVENDA and "
                            "M.MOTIVO = B.MOTIVO where B.EMPRESA = :Empresa and B.REVENDA = :Revenda and "
                            "B.VENDEDOR = :Vendedor and :Inicio between B.DTA_BLOQUEIO_INI and B.DTA_BLOQUEIO_FIM "
                            "order by B.DTA_BLOQUEIO_INI",
                            vend)
                        .FirstRow();
    // The reason is cut to 7 characters and the § mark is padded on the left to 20: reason
    // "Reunião" with colour 255 gives "+Reunião", 19 spaces and "§255".
    if (bloqueio)
        return "+" + kdt::Copy((*bloqueio)["DES_MOTIVO"].AsString(), 1, 7) + kdt::AlinhaDir("§", 20) +
               (*bloqueio)["COR"].AsString();

    // 2. A panel appointment whose contact is still with its first salesman.
    auto painel = Db().Query(
                          "select first 1 P.CONTATO, P.STATUS_AGENDA from CAC_AGENDA_PAINEL P join CAC_CONTATO C "
                          "on C.EMPRESA = P.EMPRESA_CONTATO and C.REVENDA = P.REVENDA_CONTATO and C.CONTATO = "
                          "P.CONTATO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.VENDEDOR = :Vendedor "
                          "and P.DTA_AGENDA = :Inicio and P.CONTADOR = 1 and C.USUARIO_ENCAMINHADO_ORIGINAL = "
                          "C.USUARIO_ENCAMINHADO order by P.CONTATO",
                          vend)
                      .FirstRow();
    if (painel) return (*painel)["CONTATO"].AsString() + "     | " + (*painel)["STATUS_AGENDA"].AsString();

    // 3. A store appointment starting within the slot.
    auto loja = Db().Query(
                        "select first 1 CONTATO, STATUS_AGENDA from CAC_CONTATO where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and ORIGEM = 'V' and USUARIO_ENCAMINHADO = :Usuario and "
                        "DTA_AGENDAMENTO_LOJA between :Inicio and :Fim and STATUS_AGENDA is not null order by "
                        "DTA_AGENDAMENTO_LOJA, CONTATO",
                        {{"Empresa", empresa},
                         {"Revenda", revenda},
                         {"Usuario", usuario},
                         {"Inicio", db::Value::DateTime(inicio)},
                         {"Fim", db::Value::DateTime(fim - kUmSegundo)}})
                    .FirstRow();
    if (loja) return (*loja)["CONTATO"].AsString() + "     | " + (*loja)["STATUS_AGENDA"].AsString();
    return "";
}

// Checks the packet and parses the day, the duration and the slot names before running the
// statement, so bad input raises before a row is added. Then it builds one row per salesman
// returned by pComando: nine fixed values followed by one cell per slot. The statement has to
// return the columns read by name below.
void TdmConCacServer::PovoaPainelAtendimento(transport::Packet& oPvAgenda, const std::string& pComando,
                                             const std::string& pedtDataAgenda, const std::string& pTempoAtendimento) {
    Json& pacote = oPvAgenda.value;
    if (!pacote.is_object() || !pacote.contains("fields") || !pacote["fields"].is_array())
        throw std::runtime_error("Pacote da agenda sem a lista de campos.");
    // Existing rows are kept and new ones go after them; a missing or unusable list is replaced by
    // an empty one.
    if (!pacote.contains("rows") || !pacote["rows"].is_array()) pacote["rows"] = Json::array();
    const Json& campos = pacote["fields"];
    if (campos.size() < kCamposFixos) throw std::runtime_error("Pacote da agenda com campos a menos.");

    const double dia = std::trunc(kdt::StrToDate(kdt::Trim(pedtDataAgenda)));
    const double duracao = LeHora(pTempoAtendimento);
    // The slots: the time named by each field from the tenth on.
    std::vector<double> horarios;
    for (std::size_t i = kCamposFixos; i < campos.size(); ++i)
        horarios.push_back(LeHora(campos[i].value("name", std::string())));
    auto ehTexto = [&](std::size_t i) {
        const std::string tipo = campos[i].value("type", std::string("string"));
        return tipo == "string" || tipo == "memo";
    };

    for (const db::Row& v : Db().Query(pComando).Rows()) {
        const int empresa = v["EMPRESA"].AsInteger();
        const int revenda = v["REVENDA"].AsInteger();
        const int vendedor = v["VENDEDOR"].AsInteger();
        const int usuario = v["USUARIO"].AsInteger();
        Json linha = Json::array();
        // Values are placed by position, so this order has to match the grid's first nine fields,
        // and the index given to ehTexto is the place the value takes in the row.
        linha.push_back(ValorGrade(v["EMPRESA"], ehTexto(0)));
        linha.push_back(ValorGrade(v["REVENDA"], ehTexto(1)));
        linha.push_back(ValorGrade(v["VENDEDOR"], ehTexto(2)));
        linha.push_back("[" + std::to_string(empresa) + "." + std::to_string(revenda) + "]");
        linha.push_back(ValorGrade(v["MESA_ATENDIMENTO"], ehTexto(4)));
        linha.push_back(ValorGrade(v["NOME"], true));
        linha.push_back(ValorGrade(v["DEPARTAMENTO"], ehTexto(6)));
        linha.push_back(ValorGrade(v["USUARIO"], ehTexto(7)));
        linha.push_back(ValorGrade(v["ATIVO"], true));

        // Null hours become 0, so a salesman without an end of work has t >= 0 in every slot and
        // shows "#" all day.
        const std::int64_t horaInicio = SegundosDoDia(v["HORA_INICIO"].IsNull() ? 0 : v["HORA_INICIO"].AsDateTime());
        const std::int64_t horaFim = SegundosDoDia(v["HORA_FIM"].IsNull() ? 0 : v["HORA_FIM"].AsDateTime());
        const bool ausencia = Definido(v["DTA_AUSENTE_INICIAL"]) && Definido(v["DTA_AUSENTE_FINAL"]);
        struct Intervalo {
            std::int64_t de, ate;
        };
        std::vector<Intervalo> intervalos;
        for (int n = 1; n <= 3; ++n) {
            const db::Value& de = v["INTERVALO" + std::to_string(n) + "_INI"];
            const db::Value& ate = v["INTERVALO" + std::to_string(n) + "_FIM"];
            // A pair with one end missing is ignored instead of running to the start or end of the
            // day.
            if (Definido(de) && Definido(ate))
                intervalos.push_back({SegundosDoDia(de.AsDateTime()), SegundosDoDia(ate.AsDateTime())});
        }

        for (double hora : horarios) {
            const std::int64_t t = SegundosDoDia(hora);
            const double inicio = dia + hora;
            // Whole seconds are compared and the end is excluded: with work from 08:00 to 12:00
            // the slot at 12:00 is already out. The slot's start alone is tested, so one that
            // starts at 11:45 is open even if it lasts an hour.
            bool indisponivel = t < horaInicio || t >= horaFim;
            // An absence has dates and may span days, so it is compared as full moments in
            // milliseconds, which removes the rounding noise of adding dia and hora.
            if (!indisponivel && ausencia)
                indisponivel = Ms(inicio) >= Ms(v["DTA_AUSENTE_INICIAL"].AsDateTime()) &&
                               Ms(inicio) < Ms(v["DTA_AUSENTE_FINAL"].AsDateTime());
            for (const Intervalo& i : intervalos)
                if (!indisponivel && t >= i.de && t < i.ate) indisponivel = true;
            // The database is asked about open slots alone, which saves up to three queries a cell
            // and lets "#" win over blocks and appointments.
            linha.push_back(indisponivel
                                ? std::string("#")
                                : OcupacaoHorario(empresa, revenda, vendedor, usuario, inicio, inicio + duracao));
        }
        pacote["rows"].push_back(std::move(linha));
    }
}

}  // namespace dms
