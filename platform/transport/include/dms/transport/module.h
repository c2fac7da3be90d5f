// Server modules and their method tables. A module lists its server methods
// once, as member functions; the binder converts the positional JSON
// parameters to the declared kinds, calls the member and answers the result
// with the final value of every parameter (var and out parameters are
// non-const references).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dms/transport/callback.h"
#include "dms/transport/case_insensitive.h"
#include "dms/transport/frame.h"
#include "dms/transport/values.h"

namespace dms::transport {

class Session;

// Raised by the binder: wrong count or kind of parameters.
class ParamsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's silent abort: ends the operation without a message.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

class ServerModule;

struct MethodCall {
    Session& session;
    const Json& params;  // array
    Json finalParams;    // filled by the binder
};

// A declared parameter: the name of its kind (as errors show it: "Integer",
// "string", "TDateTime", ...) and whether it is a var or out parameter (sent
// back with the result; null is accepted for it).
struct ParamSpec {
    std::string kind;
    bool var = false;
};

struct MethodSpec {
    std::string name;
    std::function<Json(ServerModule&, MethodCall&)> invoke;
    // The parameters in order, as the binder decodes them.
    std::vector<ParamSpec> params;
};

class MethodTable {
public:
    MethodTable(std::initializer_list<MethodSpec> methods);
    MethodTable(std::vector<MethodSpec> methods);
    // Case-insensitive lookup; nullptr when absent.
    const MethodSpec* Find(std::string_view name) const;
    const std::vector<MethodSpec>& List() const { return methods_; }
    // A table made of several (a module's own and the shared ones).
    static MethodTable Join(std::initializer_list<const MethodTable*> tables);

private:
    void Index();
    std::vector<MethodSpec> methods_;
    // name (any letter case) -> first method of it
    std::unordered_map<std::string, std::size_t, CaseInsensitiveHash, CaseInsensitiveEqual> index_;
};

// Base of every server module. A module is constructed under the process-wide
// construction lock; its creation handler gives the lock back as its first
// step (ConstructionLock::Instance().ReleaseCurrent()), and the session gives
// it back in any case once the construction has ended.
class ServerModule {
public:
    ServerModule();
    virtual ~ServerModule();
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    virtual const MethodTable& Methods() const = 0;
    // Provider requests (getRecords, applyUpdates, execute) addressed to the
    // module; the default knows no provider. A result {"$raw": text} is sent
    // as the JSON text it holds (packets written straight to text); one made
    // by DeflatedResult as its text, compressed in part beforehand.
    virtual Json Provider(const std::string& provider, const std::string& action, const Json& request);
};

// A provider's result given as the JSON text head + (what piece inflates to)
// + tail, the middle already compressed (a large packet whose rows were
// compressed while they were fetched).
Json DeflatedResult(std::string head, DeflatedPiece piece, std::string tail);

// A provider the module does not publish.
class ProviderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

// How a parameter is held while the call runs.
template <class T>
struct Slot {
    T value{};
    T& Get() { return value; }
    bool Decode(const Json& j, bool allowNull) {
        if (allowNull && j.is_null()) return true;
        return DecodeValue(j, value);
    }
    Json Encode() const { return EncodeValue(value); }
    static constexpr const char* Kind() { return KindName<T>(); }
};

std::unique_ptr<Callback> MakeSessionCallback(Session& session, const std::string& name);
std::string DescribeJsonKind(const Json& j);

template <>
struct Slot<Callback*> {
    std::unique_ptr<Callback> cb;
    std::string name;
    Callback* ptr = nullptr;
    Callback*& Get() { return ptr; }
    bool Decode(const Json& j, bool, Session& s) {
        if (j.is_null()) return true;
        if (!j.is_object() || j.size() != 1 || !j.contains("$callback") || !j["$callback"].is_string())
            return false;
        name = j["$callback"].get<std::string>();
        cb = MakeSessionCallback(s, name);
        ptr = cb.get();
        return true;
    }
    Json Encode() const { return ptr ? Json{{"$callback", name}} : Json(nullptr); }
    static constexpr const char* Kind() { return "TDBXCallback"; }
};

template <class A>
using SlotOf = Slot<std::remove_cv_t<std::remove_reference_t<A>>>;

template <class A>
constexpr bool kIsVar = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;

[[noreturn]] void ThrowParamKind(const std::string& method, std::size_t index, const char* expected,
                                 const Json& got);
[[noreturn]] void ThrowParamCount(const std::string& method, std::size_t expected, std::size_t got);

template <class A, class S>
void DecodeOne(S& slot, const Json& j, const std::string& method, std::size_t index, Session& session) {
    bool ok;
    if constexpr (std::is_same_v<std::remove_cvref_t<A>, Callback*>) {
        ok = slot.Decode(j, true, session);
    } else {
        ok = slot.Decode(j, kIsVar<A>);
    }
    if (!ok) ThrowParamKind(method, index, S::Kind(), j);
}

template <class M, class R, class... A, std::size_t... I>
Json InvokeBound(R (M::*fn)(A...), const std::string& name, ServerModule& module, MethodCall& call,
                 std::index_sequence<I...>) {
    constexpr std::size_t kCount = sizeof...(A);
    if (!call.params.is_array() || call.params.size() != kCount) {
        ThrowParamCount(name, kCount, call.params.is_array() ? call.params.size() : 0);
    }
    std::tuple<SlotOf<A>...> slots;
    (DecodeOne<A>(std::get<I>(slots), call.params[I], name, I, call.session), ...);
    auto& self = static_cast<M&>(module);
    Json result;
    if constexpr (std::is_void_v<R>) {
        (self.*fn)(std::get<I>(slots).Get()...);
    } else {
        result = EncodeValue((self.*fn)(std::get<I>(slots).Get()...));
    }
    call.finalParams = Json::array();
    (call.finalParams.push_back(std::get<I>(slots).Encode()), ...);
    return result;
}

}  // namespace detail

// Declares a server method from a member function.
template <class M, class R, class... A>
MethodSpec Method(std::string name, R (M::*fn)(A...)) {
    static_assert(std::is_base_of_v<ServerModule, M>);
    std::string bound = name;
    return MethodSpec{std::move(name),
                      [fn, bound](ServerModule& m, MethodCall& call) -> Json {
                          return detail::InvokeBound(fn, bound, m, call, std::index_sequence_for<A...>{});
                      },
                      {ParamSpec{detail::SlotOf<A>::Kind(), detail::kIsVar<A>}...}};
}

}  // namespace dms::transport
