/*
 * Posts a request text to a configured HTTP address and returns the reply body. The object keeps
 * the address, time-outs and a borrowed connection between calls: inicializaDM comes first because
 * it alone loads the address, AtualizaTAplicacao then renews the session's values, and finalizaDM
 * lets the connection and parameters go. A set connection pointer is what marks the object as
 * ready; no query is run on it here.
 */
#include "vesk_leads_vw.h"

#include <algorithm>
#include <stdexcept>

#include "dms/db/connection.h"
#include "dms/server_settings.h"
#include "dms/net/http_client.h"
#include "dms/os/settings_file.h"
#include "kdt/strings.h"

namespace veskleadsvw {

namespace {

int Milissegundos(const dms::os::SettingsFile& arquivo, const std::string& chave, const std::string& ambiente,
                  int padrao, int minimo, int maximo) {
    const std::string texto = kdt::Trim(arquivo.Get(chave, ambiente, std::to_string(padrao)));
    // Text that is not a number becomes -1, which lies below the minimum of 100 used by both
    // callers and so ends in the same error as a value out of range.
    const int valor = kdt::StrToIntDef(texto, -1);
    if (valor < minimo || valor > maximo)
        throw std::runtime_error(chave + " inválido: [" + texto + "] (de " + std::to_string(minimo) + " a " +
                                 std::to_string(maximo) + ").");
    return valor;
}

}  // namespace

ConfiguracaoLeadsVW LeConfiguracao() {
    const dms::os::SettingsFile& arquivo = dms::CurrentSettingsFile();
    ConfiguracaoLeadsVW c;
    c.url = kdt::Trim(arquivo.Get("vw_leads_url", "DMS_VW_LEADS_URL", ""));
    c.conexaoMs =
        Milissegundos(arquivo, "vw_leads_connect_timeout_ms", "DMS_VW_LEADS_CONNECT_TIMEOUT_MS", 5000, 100, 120000);
    c.totalMs = Milissegundos(arquivo, "vw_leads_timeout_ms", "DMS_VW_LEADS_TIMEOUT_MS", 15000, 100, 600000);
    return c;
}

// Everything is checked on local values before the fields are set, so a failed call leaves the
// object as it was. The lower-case copy serves the scheme test alone; the address keeps its case.
void TdmVeskLeadsVW::inicializaDM(dms::db::Connection* conexao) {
    if (!conexao) throw std::runtime_error("Conexão com o banco de dados não informada.");
    if (!conexao->Connected()) throw std::runtime_error("A conexão com o banco de dados não está aberta.");
    const ConfiguracaoLeadsVW c = LeConfiguracao();
    const std::string minusculo = kdt::LowerCase(c.url);
    if (c.url.empty()) throw std::runtime_error("Endereço do serviço de leads VW não configurado (vw_leads_url).");
    if (minusculo.rfind("http://", 0) != 0 && minusculo.rfind("https://", 0) != 0)
        throw std::runtime_error("Endereço do serviço de leads VW inválido (vw_leads_url): use http ou https.");
    url_ = c.url;
    conexaoMs_ = c.conexaoMs;
    totalMs_ = c.totalMs;
    conexao_ = conexao;
}

void TdmVeskLeadsVW::AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao,
                                        int sessao) {
    aplicacao_ = std::move(aplicacao);
    // A null connection keeps the current one, whereas the parameters and session id are replaced
    // regardless.
    if (conexao) conexao_ = conexao;
    sessao_ = sessao;
}

std::string TdmVeskLeadsVW::Atualiza_LeadsVW(const std::string& requisicao) {
    if (!conexao_) throw std::runtime_error("O objeto de leads VW não foi inicializado.");
    dms::net::HttpOptions opcoes;
    opcoes.ConnectTimeoutMs = conexaoMs_;
    opcoes.TimeoutMs = totalMs_;
    // The reply's bytes are kept as they came: the service answers UTF-8.
    return dms::net::PostJson(url_, requisicao, opcoes).Body;
}

// Drops the pointer without closing the connection, which this object does not own; later posts
// raise until one is set again.
void TdmVeskLeadsVW::finalizaDM() noexcept {
    conexao_ = nullptr;
    aplicacao_.reset();
}

}  // namespace veskleadsvw
