#include "mascara_dados.h"

#include <array>
#include <cctype>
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

constexpr std::string_view kMascara = "\"***\"";

bool ChavePessoal(std::string_view chave) {
    const std::string minuscula = kdt::LowerCase(std::string(chave));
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

bool Branco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The position just past the string that opens at `inicio` (a double
// quote): past its closing quote, or the end of the text when it has none.
std::size_t FimDoTexto(std::string_view texto, std::size_t inicio) {
    std::size_t i = inicio + 1;
    while (i < texto.size()) {
        if (texto[i] == '\\') {
            i += 2;
        } else if (texto[i] == '"') {
            return i + 1;
        } else {
            ++i;
        }
    }
    return texto.size();
}

}  // namespace

// One pass over the text, each character looked at a bounded number of
// times, with no recursion: the nesting is followed by a depth counter, so
// neither the time nor the stack grows beyond the text's length (a picture
// of megabytes in a request is copied through once). The text need not be
// JSON (the lead log mixes words and JSON); what is not a "key": value pair
// passes unchanged.
//
// A value is masked when its key is personal. When that value is an object
// or an array, every string and number inside it is masked, however deep,
// until it closes; keys inside stay readable.
std::string MascaraDadosPessoais(const std::string& entrada) {
    const std::string_view texto(entrada);
    std::string saida;
    saida.reserve(texto.size());
    std::size_t profundidade = 0;
    // Depth at which the personal object or array being masked opened; none
    // while outside one.
    constexpr std::size_t kFora = static_cast<std::size_t>(-1);
    std::size_t mascaradoDesde = kFora;
    // The value that comes next belongs to a personal key.
    bool valorPessoal = false;

    std::size_t i = 0;
    while (i < texto.size()) {
        const char c = texto[i];
        const bool mascarando = valorPessoal || mascaradoDesde != kFora;
        if (c == '"') {
            const std::size_t fim = FimDoTexto(texto, i);
            std::size_t depois = fim;
            while (depois < texto.size() && Branco(texto[depois])) ++depois;
            if (depois < texto.size() && texto[depois] == ':') {
                // A key: copied with its colon; it decides what its value is.
                saida.append(texto.substr(i, depois + 1 - i));
                const std::size_t tamanho = fim - i >= 2 ? fim - i - 2 : 0;
                valorPessoal = mascaradoDesde == kFora && ChavePessoal(texto.substr(i + 1, tamanho));
                i = depois + 1;
                continue;
            }
            if (mascarando)
                saida.append(kMascara);
            else
                saida.append(texto.substr(i, fim - i));
            valorPessoal = false;
            i = fim;
            continue;
        }
        if (mascarando && (c == '-' || std::isdigit(static_cast<unsigned char>(c)))) {
            std::size_t fim = i + 1;
            while (fim < texto.size()) {
                const char d = texto[fim];
                if (!std::isdigit(static_cast<unsigned char>(d)) && d != '.' && d != 'e' && d != 'E' && d != '+' &&
                    d != '-')
                    break;
                ++fim;
            }
            saida.append(kMascara);
            valorPessoal = false;
            i = fim;
            continue;
        }
        if (c == '{' || c == '[') {
            if (valorPessoal && mascaradoDesde == kFora) mascaradoDesde = profundidade;
            ++profundidade;
            valorPessoal = false;
        } else if (c == '}' || c == ']') {
            if (profundidade > 0) --profundidade;
            if (mascaradoDesde != kFora && profundidade <= mascaradoDesde) mascaradoDesde = kFora;
            valorPessoal = false;
        } else if (!Branco(c)) {
            valorPessoal = false;
        }
        saida.push_back(c);
        ++i;
    }
    return saida;
}

}  // namespace dms::icarros
