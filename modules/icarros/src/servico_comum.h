// The common shape of a service method of TICarrosMetodosClass and the list
// load of the catalogue services, shared by the files of the services.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dms/db/connection.h"
#include "dms/icarros/icarros_metodos.h"
#include "zuredaduvoz/zuredaduvoz.h"

namespace dms {

namespace icarros {

// The site's equipment ids of a comma-separated list: none for an empty
// text, else one more than the commas, each a whole number (an empty one
// included, as from a doubled or trailing comma, fails the conversion).
std::vector<std::int32_t> ListaDeOpcionais(const std::string& opcionais);

// A variant's value as text: empty for nothing or null, a number as its
// decimal text.
inline std::string TextoDeVariante(const Variante& v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return v->get<std::string>();
    return detalhe::TextoDeNumero(*v);
}

// The status of a reply that a service goes on to read. A reply without a
// Status member was not understood: the service fails like a reply that
// could not be read, instead of taking the missing status as done.
template <class Retorno>
const auto& StatusDa(const Retorno& retorno) {
    if (!retorno.Status) throw std::runtime_error("Resposta sem situação do serviço.");
    return *retorno.Status;
}

}  // namespace icarros

template <class Envio, class Retorno>
bool TICarrosMetodosClass::Executa(db::Connection& conexao, int empresa, int revenda, int servico, const char* legenda,
                                   const std::function<void(Envio&)>& preenche,
                                   const std::function<void(Retorno&)>& trabalha,
                                   const std::function<std::string(const std::string&)>& limpa) {
    return ExecutaCom<Envio, Retorno>(Chave::ICarros, conexao, empresa, revenda, servico, legenda, preenche, trabalha,
                                      limpa);
}

template <class Envio, class Retorno>
bool TICarrosMetodosClass::ExecutaCom(Chave chave, db::Connection& conexao, int empresa, int revenda, int servico,
                                      const char* legenda, const std::function<void(Envio&)>& preenche,
                                      const std::function<void(Retorno&)>& trabalha,
                                      const std::function<std::string(const std::string&)>& limpa) {
    SetaConexao(conexao, empresa, revenda);
    if (chave == Chave::ICarros && !UsaICarros()) return false;
    if (chave == Chave::Itau && !UsaItau()) return false;
    try {
        Envio envio;
        Retorno retorno;
        if constexpr (requires { envio.CNPJ; }) envio.CNPJ = RetornaCNPJRevenda(empresa, revenda);
        if constexpr (requires { envio.DealerID; }) envio.DealerID = iPvDealerID;
        if (preenche) preenche(envio);
        sPvEnvio = envio.AsJSON(false, false);
        sPvRetorno = zuredaduvoz::DLL_Integra_iCarros(servico, sPvEnvio);
        if (limpa) {
            GravaArquivosServico(sPvEnvio, sPvRetorno, servico);
            sPvRetorno = limpa(sPvRetorno);
        }
        retorno.AssignFromJSON(sPvRetorno);
        if (trabalha) trabalha(retorno);
    } catch (const std::exception& e) {
        Falha(legenda, e.what());
    }
    return true;
}

template <class Envio, class Retorno, class Elemento>
void TICarrosMetodosClass::CarregaLista(db::Connection& conexao, int empresa, int revenda, int servico,
                                        const char* legenda, const std::string& segmento,
                                        std::vector<std::unique_ptr<Elemento>> Retorno::*lista, const char* tabela,
                                        const std::vector<std::string>& colunas,
                                        const std::function<std::vector<db::Value>(const Elemento&)>& valores) {
    std::string atualiza = std::string("update ") + tabela + " set ";
    std::string insere = std::string("insert into ") + tabela + " (ID";
    std::string marcadores = ":Id";
    for (std::size_t i = 0; i < colunas.size(); ++i) {
        atualiza += (i ? ", " : "") + colunas[i] + " = :C" + std::to_string(i);
        insere += ", " + colunas[i];
        marcadores += ", :C" + std::to_string(i);
    }
    atualiza += " where ID = :Id";
    insere += ") values (" + marcadores + ")";

    const std::function<void(Envio&)> preenche = [&](Envio& envio) {
        if constexpr (requires { envio.Segmento; }) envio.Segmento = segmento;
    };
    Executa<Envio, Retorno>(conexao, empresa, revenda, servico, legenda, preenche, [&](Retorno& retorno) {
        std::set<std::int64_t> existentes;
        for (const auto& linha : Conexao().Query(std::string("select ID from ") + tabela).Rows())
            existentes.insert(linha[0].AsInt64());
        for (const auto& elemento : retorno.*lista) {
            const std::vector<db::Value> v = valores(*elemento);
            db::Params params{{"Id", elemento->id}};
            for (std::size_t i = 0; i < v.size(); ++i) params.Add("C" + std::to_string(i), v[i]);
            // An id the load has written already is updated like one that was there.
            if (existentes.contains(elemento->id))
                Conexao().Execute(atualiza, params);
            else
                Conexao().Execute(insere, params);
            existentes.insert(elemento->id);
        }
    });
}

}  // namespace dms
