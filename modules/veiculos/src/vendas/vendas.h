// The pure parts of the vehicle module's sales-desk methods, apart from the
// statements that feed them.
#pragma once

#include <string>
#include <vector>

namespace dms::veiculos {

// A vehicle code: the trimmed prefix and the number with at least five
// digits ("U" and 42 give "U00042").
std::string CodigoVeiculo(const std::string& prefixo, long long numero);

// Published option codes joined by " / ", at most 144 characters (a longer
// line keeps its first 141 and "...").
std::string LinhaDeOpcionais(const std::vector<std::string>& codigos);

// The salesman's message of expired rental reservations: the cancelled
// lines and, when there are any, the company's reservations still running.
std::string MensagemReservasVencidas(const std::vector<std::string>& canceladas,
                                     const std::vector<std::string>& aVencer);

// An amount as the client displays it ("50.000,00"): the dots removed and
// "," read as the decimal separator; raises on anything else.
double ValorDigitado(const std::string& texto);

}  // namespace dms::veiculos
