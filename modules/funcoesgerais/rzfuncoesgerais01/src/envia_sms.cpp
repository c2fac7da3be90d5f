// The SMS sends of the general-functions library: one HTTP gateway per
// provider, named by the server's settings (sms_providers, sms_<name>_url,
// _user, _password, sms_connect_timeout_ms, sms_timeout_ms).
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/net/http_client.h"
#include "dms/server_settings.h"
#include "kdt/strings.h"
#include "rzfuncoesgerais01/ddm_funcoes_gerais_bd.h"

namespace rzfuncoesgerais01 {

namespace {

// One provider's address and credentials, together with the time limits that all providers share.
struct Gateway {
    dms::ServerSettings::GatewaySMS endereco;
    int conexaoMs = 5000;
    int totalMs = 15000;
};

// The gateway of a provider from the running server's settings.
Gateway GatewayDoProvedor(const std::string& provedor) {
    // Gateways are looked up by upper-case name, so the caller may write the provider in any case
    // and with blanks around it.
    const std::string nome = kdt::UpperCase(kdt::Trim(provedor));
    const dms::ServerSettings* servidor = dms::CurrentSettings();
    if (nome.empty()) throw ErroBiblioteca("Provedor de SMS não informado.");
    if (!servidor) throw ErroBiblioteca("Servidor sem configuração de SMS.");
    const dms::ServerSettings& settings = *servidor;
    const auto it = settings.smsGateways.find(nome);
    if (it == settings.smsGateways.end())
        throw ErroBiblioteca(fmt::format("Provedor de SMS não configurado: [{}].", kdt::Trim(provedor)));
    return {it->second, settings.smsConnectTimeoutMs, settings.smsTimeoutMs};
}

// At most n characters (whole UTF-8 characters).
std::string Corta(const std::string& texto, std::size_t n) {
    // n counts bytes, not letters. The cut moves back while it would fall on a UTF-8 continuation
    // byte: "abcé" takes 5 bytes, and cut at 4 it becomes "abc" instead of ending in half a
    // letter.
    if (texto.size() <= n) return texto;
    std::size_t fim = n;
    while (fim > 0 && (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80) --fim;
    return texto.substr(0, fim);
}

// A reason to record or answer, never holding the gateway's secret.
std::string SemSegredo(std::string texto, const Gateway& gateway) {
    // Runs on whatever the gateway or the HTTP client said, before that text is stored or
    // answered.
    if (!gateway.endereco.password.empty()) texto = kdt::SubstituiStr(texto, gateway.endereco.password, "***");
    return texto;
}

}  // namespace

std::string TddmFuncoesGeraisBD::EnviaSMS(int empresa, int revenda, int contato, const std::string& provedor,
                                          dms::transport::Callback*) {
    return EnviaLinhaSMS("CAC_CONTATO", "DES_CONTATO", empresa, revenda, contato, 0, provedor);
}

std::string TddmFuncoesGeraisBD::EnviaSMSProvidencia(int empresa, int revenda, int contato, int providencia,
                                                     const std::string& provedor, dms::transport::Callback*) {
    return EnviaLinhaSMS("CAC_PROVIDENCIA", "DES_PROVIDENCIA", empresa, revenda, contato, providencia, provedor);
}

// Common path of both sends: find the gateway, read the row, stop if it already has a status,
// send, then record the outcome. Refusals raise before anything is sent or written, while a failed
// send does not raise: it is recorded as "F" and told in the answer.
std::string TddmFuncoesGeraisBD::EnviaLinhaSMS(const std::string& tabela, const std::string& descricao, int empresa,
                                               int revenda, int contato, int providencia, const std::string& provedor) {
    dms::db::Connection& conexao = Conexao();
    const bool ehProvidencia = tabela == "CAC_PROVIDENCIA";
    // One condition serves both the select and the update, so the row written is the row read.
    // tabela and descricao go into the SQL as text and must stay the constants passed by EnviaSMS
    // and EnviaSMSProvidencia.
    const std::string chave = std::string("EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato") +
                              (ehProvidencia ? " and PROVIDENCIA = :Providencia" : "");
    dms::db::Params params{{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", contato}};
    if (ehProvidencia) params.Add("Providencia", providencia);
    const std::string referencia = ehProvidencia ? fmt::format("{}.{}.{}.{}", empresa, revenda, contato, providencia)
                                                 : fmt::format("{}.{}.{}", empresa, revenda, contato);

    // Resolved before the row is read, so an unknown provider is refused and leaves the row
    // waiting.
    const Gateway gateway = GatewayDoProvedor(provedor);
    auto linha = conexao
                     .Query(fmt::format("select PAIS_CELULAR_SMS, DDD_CELULAR_SMS, CELULAR_SMS, {} as TEXTO, "
                                        "STATUS_SMS from {} where {}",
                                        descricao, tabela, chave),
                            params)
                     .FirstRow();
    if (!linha)
        throw ErroBiblioteca(fmt::format("{} {} não encontrado para envio de SMS.",
                                         ehProvidencia ? "Providência" : "Contato", referencia));
    const std::string situacao = kdt::Trim((*linha)["STATUS_SMS"].AsString());
    // Any status, "F" included, ends the call here; a failed row is not sent again until its
    // STATUS_SMS is blank.
    if (!situacao.empty()) return fmt::format("SMS {} já processado (situação {}).", referencia, situacao);

    const int pais = (*linha)["PAIS_CELULAR_SMS"].AsInteger();
    const int ddd = (*linha)["DDD_CELULAR_SMS"].AsInteger();
    const int celular = (*linha)["CELULAR_SMS"].AsInteger();

    std::string status;
    std::string sms;
    std::string resposta;
    // An unusable number is recorded as a failure without calling the gateway, which takes the row
    // out of the waiting ones.
    if (pais <= 0 || ddd <= 0 || celular <= 0) {
        status = "F";
        sms = "Telefone celular inválido";
        resposta = fmt::format("SMS {} não enviado: telefone celular inválido.", referencia);
    } else {
        // The number is the three parts joined without separators: 55, 11 and 987654321 give
        // "5511987654321".
        const nlohmann::json pedido{{"destino", fmt::format("{}{}{}", pais, ddd, celular)},
                                    {"mensagem", (*linha)["TEXTO"].AsString()},
                                    {"referencia", referencia}};
        dms::net::HttpOptions opcoes;
        opcoes.ConnectTimeoutMs = gateway.conexaoMs;
        opcoes.TimeoutMs = gateway.totalMs;
        opcoes.AddressSetting = "sms_" + kdt::LowerCase(kdt::Trim(provedor)) + "_url";
        // Whatever the send throws becomes a status and a reason, so the update below runs for
        // failures too.
        try {
            const dms::net::HttpResponse envio =
                dms::net::Send("POST", gateway.endereco.url, pedido.dump(), "application/json", opcoes,
                               gateway.endereco.user, gateway.endereco.password);
            std::string id;
            // Parsed without exceptions because a gateway may answer plain text; the message has
            // gone out by then and must not turn into a failure over the reply's format.
            const nlohmann::json recebido = nlohmann::json::parse(envio.Body, nullptr, false);
            if (recebido.is_object() && recebido.contains("id")) {
                const nlohmann::json& valor = recebido["id"];
                // A numeric id is written as its digits; a string is taken without its JSON
                // quotes.
                id = valor.is_string() ? valor.get<std::string>() : valor.dump();
            } else {
                // With no "id" member, the whole reply serves as the message id.
                id = kdt::Trim(envio.Body);
            }
            status = "E";
            // Masked before it is cut: the other way round, a password crossing the limit would
            // leave a piece that no longer matches.
            sms = Corta(SemSegredo(id, gateway), 100);
            resposta = fmt::format("SMS {} enviado pelo provedor {}: {}", referencia, kdt::Trim(provedor), sms);
        } catch (const std::exception& e) {
            const std::string motivo = SemSegredo(e.what(), gateway);
            status = "F";
            // The column gets at most 100 bytes, prefix included, while the answer carries the
            // full reason.
            sms = Corta("Falha: " + motivo, 100);
            resposta = fmt::format("SMS {} não enviado pelo provedor {}: {}", referencia, kdt::Trim(provedor), motivo);
        }
    }
    // The key values are still in params, so these two complete what the update needs.
    params.Add("Status", status).Add("SMS", sms);
    // The transaction opens only after the HTTP call has ended, so it is not held during the
    // network wait.
    dms::db::RunInTransaction(conexao, [&] {
        (void)conexao.Execute(fmt::format("update {} set STATUS_SMS = :Status, SMS = :SMS where {}", tabela, chave),
                              params);
    });
    return resposta;
}

}  // namespace rzfuncoesgerais01
