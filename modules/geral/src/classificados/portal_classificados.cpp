/*
 * Sends credit, plate and enrolment requests to the portal relay as JSON posts and answers one
 * credit question from the database instead. The posting services meet in Posta, which checks the
 * switch and the address before it sends; PostaJson adds the reading of the reply as an object.
 * SetaConexao must run before AnaliseCreditoRealizada, which queries through the stored
 * connection, while services 76 and 30 call it themselves. Failures of the posting services are
 * caught and come back as text, but a missing connection is thrown.
 */
#include "portal_classificados.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "dms/db/connection.h"
#include "dms/net/http_client.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using Json = nlohmann::json;

// Reads a timeout from the environment. An unset or empty variable, a text that is no number and a
// value outside 100 to 600000 all give padrao: with a default of 5000, "2500" gives 2500 and "50"
// gives 5000.
int Milissegundos(const char* nome, int padrao) {
    const char* v = std::getenv(nome);
    if (!v || !*v) return padrao;
    const int n = kdt::StrToIntDef(v, padrao);
    return n >= 100 && n <= 600000 ? n : padrao;
}

// An 11-digit document number does not fit 32 bits, and left as a double it would be written to
// JSON with a decimal part. 12345678901.0 becomes the whole number 12345678901.
std::int64_t Documento(double v) { return static_cast<std::int64_t>(std::llround(v)); }

}  // namespace

TPortalClassificados::TPortalClassificados(bool UtilizaiCarros) : utilizaiCarros_(UtilizaiCarros) {}

void TPortalClassificados::SetaConexao(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    // The connection is borrowed, not owned: it has to outlive this object's use of it.
    conexao_ = &pSQLConnection;
    empresa_ = pEmpresa;
    revenda_ = pRevenda;
}

std::string TPortalClassificados::Posta(const std::string& servico, Json corpo) const {
    if (!utilizaiCarros_) throw std::runtime_error("Portal de classificados desligado.");
    const char* endereco = std::getenv("DMS_ICARROS_URL");
    std::string url = endereco ? kdt::Trim(endereco) : std::string();
    if (url.empty()) throw std::runtime_error("Endereço do portal de classificados não configurado.");
    // One trailing slash is dropped because the join below adds its own. The empty check above is
    // what makes back() valid.
    if (url.back() == '/') url.pop_back();
    net::HttpOptions opcoes;
    opcoes.ConnectTimeoutMs = Milissegundos("DMS_ICARROS_CONNECT_TIMEOUT_MS", 5000);
    opcoes.TimeoutMs = Milissegundos("DMS_ICARROS_TIMEOUT_MS", 30000);
    return net::PostJson(url + "/" + servico, corpo.dump(), opcoes).Body;
}

Json TPortalClassificados::PostaJson(const std::string& servico, Json corpo) const {
    const std::string texto = Posta(servico, std::move(corpo));
    // With exceptions switched off, unreadable text gives a discarded value, which is no object.
    // The next test so covers broken JSON as well as arrays and bare values.
    Json resposta = Json::parse(texto, nullptr, false);
    if (!resposta.is_object()) throw std::runtime_error("Resposta inválida do portal de classificados.");
    return resposta;
}

// True means that the portal gave a verdict, not that the credit was approved; that is in
// AnaliseAprovada. On failure the verdict is forced to false.
bool TPortalClassificados::AnaliseCreditoCPF(double CPF, int Empresa, int Revenda, bool& AnaliseAprovada,
                                             std::string& MensagemErro, const std::string& pLocal) {
    try {
        const Json r =
            PostaJson("analise-credito-cpf",
                      {{"empresa", Empresa}, {"revenda", Revenda}, {"cpf", Documento(CPF)}, {"local", pLocal}});
        const auto it = r.find("aprovada");
        // A missing or non-boolean field is an error rather than a refusal of credit.
        if (it == r.end() || !it->is_boolean()) throw std::runtime_error("resposta sem o resultado da análise.");
        AnaliseAprovada = it->get<bool>();
        return true;
    } catch (const std::exception& e) {
        AnaliseAprovada = false;
        MensagemErro = std::string("Erro de comunicação: ") + e.what();
        return false;
    }
}

// Answers from the stored analysis without calling the portal. The result tells whether a row
// exists for the customer and CPF; AnaliseAprovada is true when its flag, trimmed, is "S".
bool TPortalClassificados::AnaliseCreditoRealizada(double CPF, double Cliente, int /*Empresa*/, int /*Revenda*/,
                                                   bool& AnaliseAprovada, const std::string& /*pLocal*/) {
    if (!conexao_) throw std::runtime_error("Portal de classificados sem conexão.");
    const auto linha = conexao_
                           ->Query(
                               "select PRE_APROVADO from FAT_CLIENTE_ANALISE_CREDITO "
                               "where CLIENTE = :Cliente and CPF = :CPF",
                               {{"Cliente", Documento(Cliente)}, {"CPF", Documento(CPF)}})
                           .FirstRow();
    AnaliseAprovada = linha && kdt::Trim((*linha)["PRE_APROVADO"].AsString()) == "S";
    return linha.has_value();
}

std::string TPortalClassificados::ICarrosServico76(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pPlaca) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    try {
        return Posta("servico76", {{"empresa", pEmpresa}, {"revenda", pRevenda}, {"placa", pPlaca}});
    } catch (const std::exception& e) {
        // The error shares the return value with the reply, so a caller can tell them apart by the
        // text alone.
        return std::string("Erro ao processar serviço [Obtém Dados pela Placa]: ") + e.what();
    }
}

std::string TPortalClassificados::ICarrosServico30(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pCNPJ, const std::string& pSistema,
                                                   const std::string& pOperacao, bool pFuncionalidadesItau,
                                                   bool pUsaCross_Sell) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    try {
        return Posta("servico30", {{"empresa", pEmpresa},
                                   {"revenda", pRevenda},
                                   {"cnpj", pCNPJ},
                                   {"sistema", pSistema},
                                   {"operacao", pOperacao},
                                   {"funcionalidadesItau", pFuncionalidadesItau},
                                   {"usaCrossSell", pUsaCross_Sell}});
    } catch (const std::exception& e) {
        return std::string("Erro ao processar serviço: ") + e.what();
    }
}

}  // namespace dms
