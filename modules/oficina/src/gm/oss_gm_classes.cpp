/*
 * Turns the two request records into JSON text and back. Writing goes through Numero into an
 * ordered JSON object, so members leave in the order they are listed. Reading goes through Objeto,
 * which raises on text that is not an object, and then takes each member leniently, so a missing
 * one leaves zero or an empty text.
 */
#include "oss_gm_classes.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "kdt/to_json.h"

namespace dms::oficina::gm {

namespace {

// A number as JSON writes it: whole values without a fraction ("6101").
nlohmann::ordered_json Numero(double v) {
    // 6101.0 becomes the integer 6101, while 2.5 stays a double. The 9.0e15 bound keeps the cast
    // inside int64 and below 2^53, where doubles still hold each integer exactly; NaN and infinity
    // fail the test and pass through unchanged.
    if (std::trunc(v) == v && std::fabs(v) < 9.0e15) return static_cast<std::int64_t>(v);
    return v;
}

nlohmann::json Objeto(const std::string& texto) {
    // The nesting check comes before the parse, so text it rejects never reaches the parser.
    if (!kdt::JsonDepthWithin(texto, 8)) throw std::runtime_error("JSON inválido.");
    // With exceptions off, malformed text yields a discarded value, which the is_object test below
    // turns into the same error as an array or a scalar.
    nlohmann::json j = nlohmann::json::parse(texto, nullptr, false);
    if (!j.is_object()) throw std::runtime_error("JSON inválido: " + texto.substr(0, 200));
    return j;
}

// A member of another type counts as absent: "5" in quotes reads as 0, so callers cannot tell it
// from a real zero.
double LeNumero(const nlohmann::json& j, const char* nome) {
    const auto it = j.find(nome);
    return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string LeTexto(const nlohmann::json& j, const char* nome) {
    const auto it = j.find(nome);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string TDadosAgendamentoClass::ToJsonString() const {
    return kdt::ToJson(nlohmann::ordered_json{
        {"contato", Numero(Contato)}, {"empresa", Numero(Empresa)}, {"revenda", Numero(Revenda)}, {"acao", Acao}});
}

std::unique_ptr<TDadosAgendamentoClass> TDadosAgendamentoClass::FromJsonString(const std::string& AJsonString) {
    const nlohmann::json j = Objeto(AJsonString);
    auto r = std::make_unique<TDadosAgendamentoClass>();
    r->Contato = LeNumero(j, "contato");
    r->Empresa = LeNumero(j, "empresa");
    r->Revenda = LeNumero(j, "revenda");
    r->Acao = LeTexto(j, "acao");
    return r;
}

std::string TDadosConversaoOSClass::ToJsonString() const {
    return kdt::ToJson(nlohmann::ordered_json{{"numeroOS", Numero(NumeroOS)},
                                              {"contato", Numero(Contato)},
                                              {"empresa", Numero(Empresa)},
                                              {"revenda", Numero(Revenda)},
                                              {"dataEmissao", DataEmissao}});
}

std::unique_ptr<TDadosConversaoOSClass> TDadosConversaoOSClass::FromJsonString(const std::string& AJsonString) {
    const nlohmann::json j = Objeto(AJsonString);
    auto r = std::make_unique<TDadosConversaoOSClass>();
    r->NumeroOS = LeNumero(j, "numeroOS");
    r->Contato = LeNumero(j, "contato");
    r->Empresa = LeNumero(j, "empresa");
    r->Revenda = LeNumero(j, "revenda");
    r->DataEmissao = LeTexto(j, "dataEmissao");
    return r;
}

}  // namespace dms::oficina::gm
