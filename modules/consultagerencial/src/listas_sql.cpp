/*
 * Splits a comma-separated list, drops blanks and surrounding quotes, and binds each remaining
 * value under a numbered name, so no value reaches the SQL text.
 */
#include "listas_sql.h"

#include "kdt/strings.h"

namespace dms::consultagerencial {

std::string CondicaoLista(const std::string& coluna, const std::string& lista, const std::string& nome,
                          db::Params& params) {
    std::string marcas;
    int n = 0;
    std::size_t inicio = 0;
    while (inicio <= lista.size()) {
        const std::size_t fim = std::min(lista.find(',', inicio), lista.size());
        std::string valor = kdt::Trim(lista.substr(inicio, fim - inicio));
        inicio = fim + 1;
        if (valor.size() >= 2 && valor.front() == '\'' && valor.back() == '\'') valor = valor.substr(1, valor.size() - 2);
        if (valor.empty()) continue;
        const std::string marca = nome + std::to_string(++n);
        marcas += (marcas.empty() ? ":" : ", :") + marca;
        // Under ten digits always fits an int. Quotes do not keep a number as text: "'12',AB,,7"
        // binds 12, "AB" and 7 as numbers 1 to 3.
        const bool inteiro = valor.find_first_not_of("0123456789") == std::string::npos && valor.size() < 10;
        if (inteiro)
            params.Add(marca, std::stoi(valor));
        else
            params.Add(marca, valor);
    }
    return marcas.empty() ? std::string() : " and " + coluna + " in (" + marcas + ")";
}

}  // namespace dms::consultagerencial
