// callbackMensagemW of the utility package: an object that stands where a
// client message callback is expected when there is no client (a routine
// the server runs on its own). Each message becomes one line of the writer it
// was created with (the server log); it answers true, so a confirmation it is
// asked does not stop the step. It keeps no state between messages, so one
// object may serve any session and any thread (the writer must be
// thread-safe, as the server log is).
//
// Header only: it needs the transport's callback interface, which the
// modules that use it link.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "dms/transport/callback.h"

namespace kdt {

class TMessageCallback : public dms::transport::Callback {
public:
    using Escritor = std::function<void(const std::string& linha)>;

    static std::unique_ptr<TMessageCallback> CreateCallback(Escritor escritor) {
        return std::unique_ptr<TMessageCallback>(new TMessageCallback(std::move(escritor)));
    }

    nlohmann::json Execute(const nlohmann::json& value) override {
        if (escritor_) escritor_("callbackMensagemW: " + (value.is_string() ? value.get<std::string>() : value.dump()));
        return true;
    }
    const std::string& Name() const override { return nome_; }

private:
    explicit TMessageCallback(Escritor escritor) : escritor_(std::move(escritor)) {}

    Escritor escritor_;
    std::string nome_ = "callbackMensagemW";
};

}  // namespace kdt
