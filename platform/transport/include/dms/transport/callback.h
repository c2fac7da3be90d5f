// The client callback a server method receives as a parameter: Execute sends
// a JSON value to the client and waits for its JSON answer.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace dms::transport {

// The client went away or answered out of turn while a callback waited.
class CallbackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Callback {
public:
    virtual ~Callback() = default;
    // Throws CallbackError when the client cannot answer.
    virtual nlohmann::json Execute(const nlohmann::json& value) = 0;
    virtual const std::string& Name() const = 0;
};

// True exactly when the answer is the JSON value true.
bool IsYes(const nlohmann::json& answer);

}  // namespace dms::transport
