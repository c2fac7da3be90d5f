/*
 * Reads the address and credentials of an outside JSON service from the server's settings and
 * posts JSON to it. LeServico gives a ServicoJson, or nothing when no address is set, and callers
 * must test that before handing it to EnviaJson.
 */
#include "rzveiculocompartilhado01/servico_json.h"

#include "dms/net/http_client.h"
#include "dms/server_settings.h"
#include "kdt/strings.h"

namespace rzveiculocompartilhado01 {

std::optional<ServicoJson> LeServico(const std::string& chave) {
    const dms::os::SettingsFile& arquivo = dms::CurrentSettingsFile();
    const std::string env = "DMS_" + kdt::UpperCase(chave);
    ServicoJson s;
    s.configuracao = chave + "_url";
    // For "fi_venda" the names asked for are fi_venda_url and DMS_FI_VENDA_URL.
    s.url = kdt::Trim(arquivo.Get(s.configuracao, env + "_URL", ""));
    if (s.url.empty()) return std::nullopt;
    // Routes are appended without a leading slash, so the address must end in one.
    if (s.url.back() != '/') s.url += '/';
    s.usuario = arquivo.Get(chave + "_user", env + "_USER", "");
    s.senha = arquivo.Get(chave + "_password", env + "_PASSWORD", "");
    return s;
}

nlohmann::json EnviaJson(const ServicoJson& servico, const std::string& rota, const nlohmann::json& corpo) {
    dms::net::HttpOptions opcoes;
    opcoes.ConnectTimeoutMs = 10000;
    opcoes.TimeoutMs = 30000;
    opcoes.AddressSetting = servico.configuracao;
    const std::string resposta = dms::net::Send("POST", servico.url + rota, corpo.dump(), "application/json", opcoes,
                                                servico.usuario, servico.senha, {"Accept: application/json"})
                                     .Body;
    // A blank body becomes an empty object, so callers can look for fields without a parse
    // failure.
    if (kdt::Trim(resposta).empty()) return nlohmann::json::object();
    auto json = nlohmann::json::parse(resposta, nullptr, false);
    // Parsing is told not to throw; a reply that is not JSON is kept whole under "texto".
    return json.is_discarded() ? nlohmann::json{{"texto", resposta}} : json;
}

}  // namespace rzveiculocompartilhado01
