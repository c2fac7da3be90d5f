// An environment variable set (or removed) for a while: the value it had is
// put back when the object ends, however the test that made it ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace dms::testing {

class VariavelDeAmbiente {
public:
    // Sets `nome` to `valor`; std::nullopt removes it.
    VariavelDeAmbiente(std::string nome, const std::optional<std::string>& valor) : nome_(std::move(nome)) {
        if (const char* antes = std::getenv(nome_.c_str())) antes_ = antes;
        Aplica(valor);
    }
    VariavelDeAmbiente(const VariavelDeAmbiente&) = delete;
    VariavelDeAmbiente& operator=(const VariavelDeAmbiente&) = delete;
    ~VariavelDeAmbiente() { Aplica(antes_); }

private:
    void Aplica(const std::optional<std::string>& valor) const {
        if (valor) ::setenv(nome_.c_str(), valor->c_str(), 1);
        else ::unsetenv(nome_.c_str());
    }

    std::string nome_;
    std::optional<std::string> antes_;
};

}  // namespace dms::testing
