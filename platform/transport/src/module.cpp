/*
 * Looks up a module's methods by name and supplies what surrounds a call: callbacks bound to a
 * session, results holding ready-deflated text, and the errors for wrong parameters. A MethodTable
 * owns its specs in a vector and indexes them by position, and Join builds a new table from
 * copies. The messages thrown here are in Portuguese.
 */
#include "dms/transport/module.h"

#include <fmt/format.h>

#include "dms/transport/construction_lock.h"
#include "dms/transport/session.h"

namespace dms::transport {

MethodTable::MethodTable(std::initializer_list<MethodSpec> methods) : methods_(methods) { Index(); }
MethodTable::MethodTable(std::vector<MethodSpec> methods) : methods_(std::move(methods)) { Index(); }

// Names are found without regard to case; the first of a name wins (a
// module's own method before a shared one of the same name).
void MethodTable::Index() {
    index_.clear();
    // emplace leaves an existing entry alone: of equal names at positions 0 and 3, Find returns
    // the one at 0.
    for (std::size_t i = 0; i < methods_.size(); ++i) index_.emplace(methods_[i].name, i);
}

// Returns nullptr for an unknown name; otherwise a pointer into methods_, valid only while this
// table lives unchanged.
const MethodSpec* MethodTable::Find(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &methods_[it->second];
}

// The order of tables sets precedence, since Index keeps the first of equal names.
MethodTable MethodTable::Join(std::initializer_list<const MethodTable*> tables) {
    std::vector<MethodSpec> all;
    for (const auto* t : tables) all.insert(all.end(), t->methods_.begin(), t->methods_.end());
    return MethodTable(std::move(all));
}

ServerModule::ServerModule() = default;
ServerModule::~ServerModule() = default;

// Carries the parts that the EncodeFrame for deflated pieces takes, with the checksum and length
// of the plain text.
Json DeflatedResult(std::string head, DeflatedPiece piece, std::string tail) {
    Json result = Json::object();
    result["$deflated"] = Json::binary(std::move(piece.data));
    result["$adler"] = piece.adler;
    result["$length"] = piece.length;
    result["$head"] = std::move(head);
    result["$tail"] = std::move(tail);
    return result;
}

// The base version knows no provider and throws for every name.
Json ServerModule::Provider(const std::string& provider, const std::string&, const Json&) {
    throw ProviderError(fmt::format("Provider {} não encontrado.", provider));
}

// The type is tested first because get<bool> throws on other types; null, 1 and "true" all count
// as no.
bool IsYes(const nlohmann::json& answer) { return answer.is_boolean() && answer.get<bool>(); }

namespace detail {

namespace {
// Holds the session by reference, so it must not outlive it; the name is its own copy.
class SessionCallback final : public Callback {
public:
    SessionCallback(Session& s, std::string name) : session_(s), name_(std::move(name)) {}
    Json Execute(const Json& value) override { return session_.ExecuteCallback(name_, value); }
    const std::string& Name() const override { return name_; }

private:
    Session& session_;
    std::string name_;
};
}  // namespace

std::unique_ptr<Callback> MakeSessionCallback(Session& session, const std::string& name) {
    return std::make_unique<SessionCallback>(session, name);
}

std::string DescribeJsonKind(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "Boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "número inteiro";
        case Json::value_t::number_float: return "número";
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "lista";
        case Json::value_t::object:
            // A single member's key tells more than the bare kind: {"x": 1} gives "objeto x".
            if (j.size() == 1) return fmt::format("objeto {}", j.begin().key());
            return "objeto";
        default: return "valor";
    }
}

void ThrowParamKind(const std::string& method, std::size_t index, const char* expected, const Json& got) {
    // index counts from zero, the message from one.
    throw ParamsError(fmt::format("Parâmetro {} do método {}: esperado {}, recebido {}.", index + 1, method,
                                  expected, DescribeJsonKind(got)));
}

void ThrowParamCount(const std::string& method, std::size_t expected, std::size_t got) {
    throw ParamsError(
        fmt::format("O método {} espera {} parâmetro(s), recebeu {}.", method, expected, got));
}

}  // namespace detail

}  // namespace dms::transport
