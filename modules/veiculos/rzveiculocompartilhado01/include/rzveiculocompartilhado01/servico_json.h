// The outside services the vehicle-sale packages call: JSON posted to an
// address with HTTP Basic credentials, all three settings of the server.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace rzveiculocompartilhado01 {

struct ServicoJson {
    std::string url;  // ends with "/"
    std::string usuario;
    std::string senha;
    std::string configuracao;  // the setting of the address, named when it is refused
};

// The service of the settings <chave>_url, <chave>_user and <chave>_password
// (environment DMS_<CHAVE>_URL, ...); nullopt when no address is set.
std::optional<ServicoJson> LeServico(const std::string& chave);

// Posts the body to the route under the service's address and answers the
// reply's JSON ({} for an empty reply, {"texto": ...} for one that is no
// JSON). Raises std::runtime_error when no 2xx reply arrives.
nlohmann::json EnviaJson(const ServicoJson& servico, const std::string& rota, const nlohmann::json& corpo);

}  // namespace rzveiculocompartilhado01
