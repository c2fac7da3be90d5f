/*
 * Builds the access key in one pass: each numeric part is checked against its range, the CNPJ
 * against its length and digits, then the parts are joined at fixed widths and the check digit is
 * added. The checks must come first, because the format pads a short part but never cuts a long
 * one.
 */
#include "chave_acesso.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "rzfuncoesgerais01/nfe_compactada.h"

namespace dms::nfe_db {

namespace {

// Both limits are accepted values; the message carries the part's name and the value refused.
void Faixa(const char* nome, long long valor, long long minimo, long long maximo) {
    if (valor < minimo || valor > maximo)
        throw std::invalid_argument(fmt::format("Chave de acesso: {} [{}] fora da faixa de {} a {}.", nome, valor,
                                                minimo, maximo));
}

}  // namespace

std::string ChaveAcesso(const PartesChave& p) {
    Faixa("código da UF", p.cUF, 11, 99);
    Faixa("ano de emissão", p.ano, 2000, 2099);
    Faixa("mês de emissão", p.mes, 1, 12);
    Faixa("modelo", p.modelo, 1, 99);
    Faixa("série", p.serie, 0, 999);
    Faixa("número", p.numero, 1, 999999999);
    Faixa("tipo de emissão", p.tpEmis, 1, 9);
    Faixa("código numérico", p.cNF, 0, 99999999);
    if (p.cnpj.empty() || p.cnpj.size() > 14 ||
        !std::all_of(p.cnpj.begin(), p.cnpj.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw std::invalid_argument(fmt::format("Chave de acesso: CNPJ do emitente [{}] inválido.", p.cnpj));
    // The widths add up to 43. Year 2024 gives "24", series 1 gives "001", number 123 gives
    // "000000123".
    std::string chave = fmt::format("{:02}{:02}{:02}{:0>14}{:02}{:03}{:09}{}{:08}", p.cUF, p.ano % 100, p.mes,
                                    p.cnpj, p.modelo, p.serie, p.numero, p.tpEmis, p.cNF);
    // Computed over the 43 digits already joined, so it has to come last.
    chave += static_cast<char>('0' + rzfuncoesgerais01::Modulo11(chave));
    return chave;
}

}  // namespace dms::nfe_db
