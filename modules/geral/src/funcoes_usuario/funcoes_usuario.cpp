// A user's function list, replaced as a whole by the second general module.
#include <charconv>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/geral1_server.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The function numbers of a comma-separated list (blank entries skipped);
// raises naming an entry that is not a whole number.
std::vector<int> Funcoes(const std::string& lista) {
    std::vector<int> funcoes;
    for (const std::string& item : kdt::StringToStringList(lista, ",", "")) {
        if (item.empty()) continue;
        int funcao = 0;
        const auto [resto, erro] = std::from_chars(item.data(), item.data() + item.size(), funcao);
        if (erro != std::errc() || resto != item.data() + item.size())
            throw std::invalid_argument(fmt::format("Função inválida na lista: [{}].", item));
        funcoes.push_back(funcao);
    }
    return funcoes;
}

}  // namespace

std::string TdmGeral1Server::GravaFuncaoUsuario(const std::string& pLista, int pUsuario) {
    try {
        const std::vector<int> funcoes = Funcoes(pLista);
        db::Connection& db = Db();
        auto grava = [&] {
            db.Execute("delete from GER_FUNCAO_USUARIO where USUARIO = :Usuario", {{"Usuario", pUsuario}});
            for (int funcao : funcoes)
                db.Execute("insert into GER_FUNCAO_USUARIO (USUARIO, FUNCAO) values (:Usuario, :Funcao)",
                           {{"Usuario", pUsuario}, {"Funcao", funcao}});
        };
        db::RunInTransaction(db, grava, {.savepointInCallersTransaction = true});
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace dms
