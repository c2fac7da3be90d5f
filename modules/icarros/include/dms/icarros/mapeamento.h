// The mapping of the classified-ads messages to and from JSON: each message
// class lists its fields once, in order, with their JSON keys, and the four
// operations (AsJSON, AsJSONObject and the two AssignFromJSON) work from that
// table.
//
// Writing: text as a string, integers without a fraction, floating point as
// numbers, Boolean as true/false, a date as ISO text ("1899-12-30T00:00:00.000"
// for day 0), a variant as what it holds (null as JSON null; a variant that
// holds nothing is left out), a nested object as its object (none: left
// out), an array as an array.
//
// Reading: members that no field names are skipped and fields without a
// member keep their value; an object member creates the nested object, an
// array member replaces the array with one element per JSON element. A
// number read into a text field becomes its decimal text and a numeric text
// read into a number converts; JSON null leaves a field as it is, except a
// variant (which then holds null) and an object field (which then holds no
// object). Any other type mismatch raises std::runtime_error naming the
// member.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace dms::icarros {

using Json = nlohmann::ordered_json;

// Floating point declared with the widest precision; it travels as a number.
using Extended = long double;

// A calendar date and time as a day number counted from 1899-12-30 (day 0).
struct TData {
    double dias = 0.0;
    bool operator==(const TData&) const = default;
};

// Holds nothing (no value), JSON null, a text, a number or a Boolean.
using Variante = std::optional<Json>;

// One field of a message: its key, how it is written and how it is read.
template <class C>
struct Campo {
    std::string chave;
    std::function<void(const C&, Json&)> escreve;  // adds the member (or nothing)
    std::function<void(C&, const Json&, const std::string&)> le;  // reads the value (prefix of the member's name)
};

namespace detalhe {

[[noreturn]] void TipoInvalido(const std::string& chave, const char* esperado);
[[noreturn]] void ForaDaFaixa(const std::string& chave, const std::string& valor);

std::string TextoDeNumero(const Json& j);
double NumeroDeTexto(const std::string& chave, const std::string& texto);

Json EscreveData(const TData& d);
TData LeData(const std::string& chave, const Json& j);

template <class T>
struct Valor;

template <>
struct Valor<std::string> {
    static Json Escreve(const std::string& v) { return v; }
    static void Le(const std::string& chave, const Json& j, std::string& v) {
        if (j.is_null()) return;
        if (j.is_string()) v = j.get<std::string>();
        else if (j.is_number()) v = TextoDeNumero(j);
        else TipoInvalido(chave, "texto");
    }
};

template <class I>
struct ValorInteiro {
    static Json Escreve(I v) { return v; }
    static void Le(const std::string& chave, const Json& j, I& v) {
        if (j.is_null()) return;
        // A number outside the member's range is a reading failure, never cut.
        constexpr auto kMenor = std::numeric_limits<I>::min();
        constexpr auto kMaior = std::numeric_limits<I>::max();
        if (j.is_number_unsigned()) {
            if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaior)) ForaDaFaixa(chave, j.dump());
            v = static_cast<I>(j.get<std::uint64_t>());
            return;
        }
        if (j.is_number_integer()) {
            const std::int64_t n = j.get<std::int64_t>();
            if (n < kMenor || n > kMaior) ForaDaFaixa(chave, j.dump());
            v = static_cast<I>(n);
            return;
        }
        double d = 0;
        if (j.is_number_float()) d = j.get<double>();
        else if (j.is_string()) d = NumeroDeTexto(chave, j.get<std::string>());
        else TipoInvalido(chave, "número inteiro");
        if (d != std::trunc(d)) TipoInvalido(chave, "número inteiro");
        // -kMenor as a double is 2^31 or 2^63 exactly: the first value past the range.
        if (d < static_cast<double>(kMenor) || d >= -static_cast<double>(kMenor)) ForaDaFaixa(chave, j.is_string() ? j.get<std::string>() : j.dump());
        v = static_cast<I>(d);
    }
};
template <>
struct Valor<std::int32_t> : ValorInteiro<std::int32_t> {};
template <>
struct Valor<std::int64_t> : ValorInteiro<std::int64_t> {};

template <class F>
struct ValorReal {
    static Json Escreve(F v) { return static_cast<double>(v); }
    static void Le(const std::string& chave, const Json& j, F& v) {
        if (j.is_null()) return;
        if (j.is_number()) v = static_cast<F>(j.get<double>());
        else if (j.is_string()) v = static_cast<F>(NumeroDeTexto(chave, j.get<std::string>()));
        else TipoInvalido(chave, "número");
    }
};
template <>
struct Valor<double> : ValorReal<double> {};
template <>
struct Valor<Extended> : ValorReal<Extended> {};

template <>
struct Valor<bool> {
    static Json Escreve(bool v) { return v; }
    static void Le(const std::string& chave, const Json& j, bool& v) {
        if (j.is_null()) return;
        if (!j.is_boolean()) TipoInvalido(chave, "lógico");
        v = j.get<bool>();
    }
};

template <>
struct Valor<TData> {
    static Json Escreve(const TData& v) { return EscreveData(v); }
    static void Le(const std::string& chave, const Json& j, TData& v) {
        if (j.is_null()) return;
        v = LeData(chave, j);
    }
};

template <>
struct Valor<Variante> {
    // A variant that holds nothing is left out by the field; here it is null.
    static Json Escreve(const Variante& v) { return v ? *v : Json(); }
    static void Le(const std::string& chave, const Json& j, Variante& v) {
        if (j.is_object() || j.is_array()) TipoInvalido(chave, "valor simples");
        v = j;
    }
};

template <class M>
struct Valor<std::unique_ptr<M>> {
    static Json Escreve(const std::unique_ptr<M>& v) { return v ? v->AsJSONObject() : Json(); }
    static void Le(const std::string& chave, const Json& j, std::unique_ptr<M>& v) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        if (!j.is_object()) TipoInvalido(chave, "objeto");
        if (!v) v = std::make_unique<M>();
        v->Preenche(j, chave + ".");
    }
};

template <class E>
struct Valor<std::vector<E>> {
    static Json Escreve(const std::vector<E>& v) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(Valor<E>::Escreve(e));
        return a;
    }
    static void Le(const std::string& chave, const Json& j, std::vector<E>& v) {
        if (j.is_null()) return;
        if (!j.is_array()) TipoInvalido(chave, "lista");
        std::vector<E> novo;
        novo.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            E e{};
            Valor<E>::Le(chave + "[" + std::to_string(i) + "]", j[i], e);
            novo.push_back(std::move(e));
        }
        v = std::move(novo);
    }
};

// An element of an array of objects that arrives as null is an object with
// its initial values.
template <class M>
struct Valor<std::vector<std::unique_ptr<M>>> {
    static Json Escreve(const std::vector<std::unique_ptr<M>>& v) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(e ? e->AsJSONObject() : Json::object());
        return a;
    }
    static void Le(const std::string& chave, const Json& j, std::vector<std::unique_ptr<M>>& v) {
        if (j.is_null()) return;
        if (!j.is_array()) TipoInvalido(chave, "lista");
        std::vector<std::unique_ptr<M>> novo;
        novo.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            auto e = std::make_unique<M>();
            if (!j[i].is_null()) Valor<std::unique_ptr<M>>::Le(chave + "[" + std::to_string(i) + "]", j[i], e);
            novo.push_back(std::move(e));
        }
        v = std::move(novo);
    }
};

template <class T>
constexpr bool kSaiQuandoVazio = false;
template <>
inline constexpr bool kSaiQuandoVazio<Variante> = true;
template <class M>
inline constexpr bool kSaiQuandoVazio<std::unique_ptr<M>> = true;

template <class T>
bool Vazio(const T& v) {
    if constexpr (kSaiQuandoVazio<T>) return !v;
    else return false;
}

}  // namespace detalhe

// The field of member pointer `membro` under the key `chave`.
template <class C, class T>
Campo<C> CampoDe(std::string chave, T C::*membro) {
    Campo<C> c;
    c.chave = chave;
    c.escreve = [chave, membro](const C& m, Json& j) {
        const T& v = m.*membro;
        if (detalhe::Vazio(v)) return;
        j[chave] = detalhe::Valor<T>::Escreve(v);
    };
    c.le = [chave, membro](C& m, const Json& j, const std::string& prefixo) {
        detalhe::Valor<T>::Le(prefixo + chave, j, m.*membro);
    };
    return c;
}

// The four operations of a message class C, which lists its fields in a
// static Campos() (CRTP base).
template <class C>
class Mensagem {
public:
    // Compact text unless Ident; UniversalTime writes dates as given (a day
    // number carries no zone), kept for the callers' signature.
    std::string AsJSON(bool Ident = false, bool UniversalTime = false) const {
        (void)UniversalTime;
        return AsJSONObject().dump(Ident ? 2 : -1, ' ', false, Json::error_handler_t::replace);
    }
    Json AsJSONObject() const {
        Json j = Json::object();
        for (const auto& campo : C::Campos()) campo.escreve(static_cast<const C&>(*this), j);
        return j;
    }
    // Raises std::runtime_error with the parser's message when the text is
    // not a JSON object.
    void AssignFromJSON(const std::string& texto) {
        Json j;
        try {
            j = Json::parse(texto);
        } catch (const nlohmann::json::parse_error& e) {
            throw std::runtime_error(e.what());
        }
        AssignFromJSON(j);
    }
    void AssignFromJSON(const Json& objeto) { Preenche(objeto, ""); }

    // Fills the fields from an object; `prefixo` names the member in errors.
    void Preenche(const Json& objeto, const std::string& prefixo) {
        if (!objeto.is_object()) detalhe::TipoInvalido(prefixo.empty() ? "(raiz)" : prefixo, "objeto");
        for (const auto& campo : C::Campos()) {
            const auto it = objeto.find(campo.chave);
            if (it == objeto.end()) continue;
            campo.le(static_cast<C&>(*this), *it, prefixo);
        }
    }
};

}  // namespace dms::icarros
