// Brazilian tax ids and state registrations: check digits and display form.
// Separators ("." "-" "/" and blanks) are ignored wherever a number is read.
#pragma once

#include <string>
#include <string_view>

namespace kdt {

// Whether the CPF's two check digits are right. completaZeros: a number of
// fewer than 11 digits (a CPF kept as a number lost its leading zeros) is
// completed with zeros on the left first; otherwise it must have exactly 11
// digits. Eleven equal digits ("00000000000") are not a CPF.
bool CPFValido(std::string_view cpf, bool completaZeros = true);

// Whether the CNPJ (14 digits) has its two check digits right. Fourteen
// equal digits ("00000000000000") are not a CNPJ.
bool CGCValido(std::string_view cgc);

// Whether the state registration is valid for the state (UF, any case), by
// that state's check-digit rule and number form. "ISENTO" (exempt, any case,
// blanks around) is valid for every state; an empty registration or an
// unknown state is not. For São Paulo a rural producer's registration begins
// with "P".
bool InscEstValida(std::string_view inscricao, std::string_view uf);

// The CNPJ for display, "11.222.333/0001-81". A number of fewer than 14
// digits is completed with zeros on the left; anything that is not 1 to 14
// digits (separators aside) comes back as it was.
std::string FormataCGC(std::string_view cgc);
// The CPF for display, "123.456.789-09". A number of fewer than 11 digits is
// completed with zeros on the left; anything that is not 1 to 11 digits
// (separators aside) comes back as it was.
std::string FormataCPF(std::string_view cpf);

}  // namespace kdt
