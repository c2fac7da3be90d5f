// Fixed-width lines of the distributor's price list, as the distributor
// writes them, for the tests.
#pragma once

#include <string>

namespace dms::testing {

struct CamposLinha {
    std::string codigo;
    std::string alternativo;
    std::string descricao;
    std::string ipi = "0000";               // 4 digits, 2 decimals
    std::string precoLista = "0000000000";  // 10 digits, 2 decimals
    std::string precoAlternativo = "0000000000";
    std::string data = "150324";  // ddmmyy
    std::string ncm;              // up to 13 characters
    std::string tributacao = "03";
};

inline std::string Fixo(const std::string& texto, std::size_t tamanho) {
    std::string r = texto.substr(0, tamanho);
    r.resize(tamanho, ' ');
    return r;
}

// Positions: code 1, alternative 19, description 37, IPI 78, list price 82,
// alternative price 92, date 112, NCM 123, tax code 136.
inline std::string MontaLinha(const CamposLinha& c) {
    std::string l;
    l += Fixo(c.codigo, 18);
    l += Fixo(c.alternativo, 18);
    l += Fixo(c.descricao, 40);
    l += " ";
    l += Fixo(c.ipi, 4);
    l += Fixo(c.precoLista, 10);
    l += Fixo(c.precoAlternativo, 10);
    l += Fixo("", 10);
    l += Fixo(c.data, 6);
    l += Fixo("", 5);
    l += Fixo(c.ncm, 13);
    l += Fixo(c.tributacao, 2);
    return l;
}

}  // namespace dms::testing
