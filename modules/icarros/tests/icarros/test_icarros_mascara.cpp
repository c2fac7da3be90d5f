// Masking of personal data in the dumps and the lead log: exact texts for
// scalar members, arrays and nested objects of personal members, texts that
// are not JSON, and a request carrying a picture of megabytes.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mascara_dados.h"

namespace {

using dms::icarros::MascaraDadosPessoais;

TEST(MascaraDados, PersonalMembersAreMaskedAndTheRestIsKept) {
    struct Caso {
        std::string entrada;
        std::string esperado;
    };
    const std::vector<Caso> casos{
        // Scalars: texts and numbers of personal keys; other members kept.
        {R"({"CNPJ":"11222333000181","Nome":"Maria","CPF":12345678909,"Valor":1500.5})",
         R"({"CNPJ":"11222333000181","Nome":"***","CPF":"***","Valor":1500.5})"},
        {R"({ "email" : "m@x.com" , "renda": -1.5e3, "ok": true })",
         R"({ "email" : "***" , "renda": "***", "ok": true })"},
        // Escaped quotes inside a masked text and inside a kept one.
        {R"({"nome":"Jo\"ao \\","obs":"diz \"nome\": x"})", R"({"nome":"***","obs":"diz \"nome\": x"})"},
        // A personal array: every element, numbers and texts alike.
        {R"({"telefones":["11999990000", "1133334444"],"equipmentsIds":[1,2,3]})",
         R"({"telefones":["***", "***"],"equipmentsIds":[1,2,3]})"},
        {R"({"phones":[11999990000,21]})", R"({"phones":["***","***"]})"},
        // Objects in a personal array and a personal object: every value,
        // however deep; keys stay; the masking ends where the value closes.
        {R"({"telefones":[{"ddd":"11","numero":"99999","tipos":["cel",{"x":1}]}],"id":7})",
         R"({"telefones":[{"ddd":"***","numero":"***","tipos":["***",{"x":"***"}]}],"id":7})"},
        {R"({"endereco":{"rua":"A","n":10,"cidade":{"nome":"B","uf":"SP"}},"uf":"SP","lista":["a"]})",
         R"({"endereco":{"rua":"***","n":"***","cidade":{"nome":"***","uf":"***"}},"uf":"SP","lista":["a"]})"},
        {R"({"Cliente":{"Nome":"Maria","Tipo":"F"},"Credenciais":{"Username":"loja","Password":"s","CNPJ":"1"}})",
         R"({"Cliente":{"Nome":"***","Tipo":"F"},"Credenciais":{"Username":"***","Password":"***","CNPJ":"1"}})"},
        // Empty personal containers and null stay as they are.
        {R"({"telefones":[],"endereco":{},"cpf":null,"x":"y"})",
         R"({"telefones":[],"endereco":{},"cpf":null,"x":"y"})"},
        // Not JSON: a lead log line, and a text cut in the middle of a value.
        {R"(lead 42 recebido {"cpf":"98765432100"} de 3 sites)", R"(lead 42 recebido {"cpf":"***"} de 3 sites)"},
        {R"({"nome":"Maria da Sil)", R"({"nome":"***")"},
        {R"(]]} {"telefone":["1"]})", R"(]]} {"telefone":["***"]})"},
        {"", ""},
    };
    for (const Caso& caso : casos) EXPECT_EQ(MascaraDadosPessoais(caso.entrada), caso.esperado) << caso.entrada;
}

// A marketplace picture of several megabytes and a deep nesting pass in one
// go: no recursion per character or per level, so nothing ends the process.
TEST(MascaraDados, APictureOfMegabytesAndADeepNestingPassWhole) {
    const std::string foto(8 * 1024 * 1024, 'A');
    const std::string envio = R"({"AnuncioID":"mp-9","CNPJ":"1","Imagem":{"conteudo":")" + foto +
                              R"(","mimetype":"image/jpeg","nome":"mp-9_1.jpg"}})";
    const auto inicio = std::chrono::steady_clock::now();
    const std::string mascarado = MascaraDadosPessoais(envio);
    EXPECT_EQ(mascarado, R"({"AnuncioID":"mp-9","CNPJ":"1","Imagem":{"conteudo":")" + foto +
                             R"(","mimetype":"image/jpeg","nome":"***"}})");
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));

    const std::size_t niveis = 1'000'000;
    const std::string fundo = std::string(niveis, '[') + "\"x\"" + std::string(niveis, ']');
    EXPECT_EQ(MascaraDadosPessoais(R"({"telefones":)" + fundo + R"(,"id":"x"})"),
              R"({"telefones":)" + std::string(niveis, '[') + "\"***\"" + std::string(niveis, ']') + R"(,"id":"x"})");
    EXPECT_EQ(MascaraDadosPessoais(fundo), fundo);
}

}  // namespace
