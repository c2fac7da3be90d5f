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

int Milissegundos(const char* nome, int padrao) {
    const char* v = std::getenv(nome);
    if (!v || !*v) return padrao;
    const int n = kdt::StrToIntDef(v, padrao);
    return n >= 100 && n <= 600000 ? n : padrao;
}

std::int64_t Documento(double v) { return static_cast<std::int64_t>(std::llround(v)); }

double Numero(const Json& j, const char* nome) {
    const auto it = j.find(nome);
    return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string Texto(const Json& j, const char* nome) {
    const auto it = j.find(nome);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The body of the services of a vehicle-sale proposal (60 and 61).
Json CorpoProposta(int empresa, int revenda, int proposta, int sequencia, const std::string& origem, double valVeiculo,
                   double valAcessorios, double valEntrada) {
    return {
        {"empresa", empresa}, {"revenda", revenda},       {"proposta", proposta},           {"sequencia", sequencia},
        {"origem", origem},   {"valVeiculo", valVeiculo}, {"valAcessorios", valAcessorios}, {"valEntrada", valEntrada}};
}

}  // namespace

TPortalClassificados::TPortalClassificados(bool UtilizaiCarros) : utilizaiCarros_(UtilizaiCarros) {}

void TPortalClassificados::SetaConexao(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    conexao_ = &pSQLConnection;
    empresa_ = pEmpresa;
    revenda_ = pRevenda;
}

std::string TPortalClassificados::Posta(const std::string& servico, Json corpo) const {
    if (!utilizaiCarros_) throw std::runtime_error("Portal de classificados desligado.");
    const char* endereco = std::getenv("DMS_ICARROS_URL");
    std::string url = endereco ? kdt::Trim(endereco) : std::string();
    if (url.empty()) throw std::runtime_error("Endereço do portal de classificados não configurado.");
    if (url.back() == '/') url.pop_back();
    net::HttpOptions opcoes;
    opcoes.ConnectTimeoutMs = Milissegundos("DMS_ICARROS_CONNECT_TIMEOUT_MS", 5000);
    opcoes.TimeoutMs = Milissegundos("DMS_ICARROS_TIMEOUT_MS", 30000);
    return net::PostJson(url + "/" + servico, corpo.dump(), opcoes).Body;
}

Json TPortalClassificados::PostaJson(const std::string& servico, Json corpo) const {
    const std::string texto = Posta(servico, std::move(corpo));
    Json resposta = Json::parse(texto, nullptr, false);
    if (!resposta.is_object()) throw std::runtime_error("Resposta inválida do portal de classificados.");
    return resposta;
}

void TPortalClassificados::PostaPrazos(const std::string& servico, Json corpo, Json& pcdsPrazo,
                                       std::string& MensagemErro) const {
    try {
        const Json r = PostaJson(servico, std::move(corpo));
        pcdsPrazo = r.value("prazos", Json());
        MensagemErro = Texto(r, "mensagem");
    } catch (const std::exception& e) {
        MensagemErro = std::string("Erro de comunicação: ") + e.what();
    }
}

bool TPortalClassificados::AnaliseCreditoCPF(double CPF, int Empresa, int Revenda, bool& AnaliseAprovada,
                                             std::string& MensagemErro, const std::string& pLocal) {
    try {
        const Json r =
            PostaJson("analise-credito-cpf",
                      {{"empresa", Empresa}, {"revenda", Revenda}, {"cpf", Documento(CPF)}, {"local", pLocal}});
        const auto it = r.find("aprovada");
        if (it == r.end() || !it->is_boolean()) throw std::runtime_error("resposta sem o resultado da análise.");
        AnaliseAprovada = it->get<bool>();
        return true;
    } catch (const std::exception& e) {
        AnaliseAprovada = false;
        MensagemErro = std::string("Erro de comunicação: ") + e.what();
        return false;
    }
}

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

void TPortalClassificados::ICarrosServico60(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pProposta,
                                            int pSequencia, const std::string& pOrigem, double pValVeiculo,
                                            double pValAcessorios, double pValEntrada, int pPrazo) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    Json corpo =
        CorpoProposta(pEmpresa, pRevenda, pProposta, pSequencia, pOrigem, pValVeiculo, pValAcessorios, pValEntrada);
    corpo["prazo"] = pPrazo;
    Posta("servico60", std::move(corpo));
}

void TPortalClassificados::ICarrosServico61(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pProposta,
                                            int pSequencia, const std::string& pOrigem, double pValVeiculo,
                                            double pValAcessorios, double pValEntrada, Json& pcdsPrazo,
                                            std::string& MensagemErro) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    PostaPrazos(
        "servico61",
        CorpoProposta(pEmpresa, pRevenda, pProposta, pSequencia, pOrigem, pValVeiculo, pValAcessorios, pValEntrada),
        pcdsPrazo, MensagemErro);
}

void TPortalClassificados::ICarrosSimulacao61(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, int pCliente,
                                              int pAnoFabricacao, int pAnoModelo, int pPrazo,
                                              const std::string& pCodModelo, const std::string& pNovoUsado,
                                              double pValVeiculo, double pValAcessorios, double pValEntrada,
                                              Json& pcdsPrazo, std::string& MensagemErro) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    const std::optional<double> cpf =
        pSQLConnection.Query("select CPF from FAT_PESSOA_FISICA where CLIENTE = :Cliente", {{"Cliente", pCliente}})
            .OptionalScalar<double>();
    if (!cpf || *cpf <= 0) {
        MensagemErro = "Para realizar a simulação do Itaú é necessário informar o CPF do cliente.";
        return;
    }
    PostaPrazos("simulacao61",
                {{"empresa", pEmpresa},
                 {"revenda", pRevenda},
                 {"cliente", pCliente},
                 {"cpf", Documento(*cpf)},
                 {"anoFabricacao", pAnoFabricacao},
                 {"anoModelo", pAnoModelo},
                 {"prazo", pPrazo},
                 {"codModelo", pCodModelo},
                 {"novoUsado", pNovoUsado},
                 {"valVeiculo", pValVeiculo},
                 {"valAcessorios", pValAcessorios},
                 {"valEntrada", pValEntrada}},
                pcdsPrazo, MensagemErro);
}

bool TPortalClassificados::ICarrosServico62(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                            const std::string& pTransacaoID, double& pValVeiculo,
                                            double& pValAcessorios, double& pValEntrada, double& pValParcela,
                                            double& pValRetFinanceiro, int& pPrazo, bool& pContratoEmitido,
                                            std::string& pTabRetorno, std::string& pPropostaItau,
                                            std::string& pSituacao, std::string& MensagemErro) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    try {
        const Json r =
            PostaJson("servico62", {{"empresa", pEmpresa}, {"revenda", pRevenda}, {"transacaoID", pTransacaoID}});
        pValVeiculo = Numero(r, "valVeiculo");
        pValAcessorios = Numero(r, "valAcessorios");
        pValEntrada = Numero(r, "valEntrada");
        pValParcela = Numero(r, "valParcela");
        pValRetFinanceiro = Numero(r, "valRetFinanceiro");
        pPrazo = static_cast<int>(Numero(r, "prazo"));
        pContratoEmitido = r.value("contratoEmitido", false);
        pTabRetorno = Texto(r, "tabRetorno");
        pPropostaItau = Texto(r, "propostaItau");
        pSituacao = Texto(r, "situacao");
        MensagemErro = Texto(r, "mensagem");
        return true;
    } catch (const std::exception& e) {
        MensagemErro = std::string("Erro ao processar serviço [Consulta Dados Credline]: ") + e.what();
        return false;
    }
}

std::string TPortalClassificados::ICarrosServico76(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pPlaca) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    try {
        return Posta("servico76", {{"empresa", pEmpresa}, {"revenda", pRevenda}, {"placa", pPlaca}});
    } catch (const std::exception& e) {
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
