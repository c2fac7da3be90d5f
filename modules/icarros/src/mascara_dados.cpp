#include "mascara_dados.h"

#include <array>
#include <regex>
#include <string_view>

#include "kdt/strings.h"

namespace dms::icarros {

namespace {

// Parts of a key (lower case) that mark personal data or credentials.
constexpr std::array<std::string_view, 31> kChavesPessoais{
    "nome",     "name",     "cpf",      "nascimento", "birth",   "documento", "document", "rg",      "cnh",
    "email",    "e-mail",   "mail",     "telefone",   "phone",   "celular",   "fone",     "endereco", "address",
    "logradouro", "cep",    "renda",    "income",     "salario", "usuario",   "username", "password", "senha",
    "zip",      "areacode", "complement", "neighborhood"};

// Whole keys that hold part of a phone or an address.
constexpr std::array<std::string_view, 2> kChavesPessoaisInteiras{"number", "extension"};

bool ChavePessoal(const std::string& chave) {
    const std::string minuscula = kdt::LowerCase(chave);
    if (minuscula == "user" || minuscula == "login") return true;
    for (std::string_view inteira : kChavesPessoaisInteiras)
        if (minuscula == inteira) return true;
    for (std::string_view parte : kChavesPessoais) {
        if (parte == "rg") {
            if (minuscula == "rg" || minuscula.starts_with("rg_") || minuscula.ends_with("rg")) return true;
            continue;
        }
        if (minuscula.find(parte) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::string MascaraDadosPessoais(const std::string& texto) {
    static const std::regex kPar(R"re("((?:[^"\\]|\\.)*)"(\s*:\s*)("(?:[^"\\]|\\.)*"|-?[0-9][0-9.eE+-]*))re");
    std::string saida;
    saida.reserve(texto.size());
    auto inicio = texto.cbegin();
    for (std::sregex_iterator it(texto.begin(), texto.end(), kPar), fim; it != fim; ++it) {
        const std::smatch& m = *it;
        saida.append(inicio, m[0].first);
        if (ChavePessoal(m[1].str())) {
            saida.append(m[0].first, m[2].second);
            saida.append("\"***\"");
        } else {
            saida.append(m[0].first, m[0].second);
        }
        inicio = m[0].second;
    }
    saida.append(inicio, texto.cend());
    return saida;
}

}  // namespace dms::icarros
