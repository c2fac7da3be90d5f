// The bank transaction, credit analysis, enrolment and sale-notice messages:
// every class writes the members of the site's tables, in order, each read
// and written as its type.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dms/icarros/mensagens_transacoes.h"

namespace {

using namespace dms::icarros;

// Drives a table test: each value picks both the sample that Exemplo puts into the input and the
// check made on the output. A new kind therefore needs a case in Exemplo and another in the switch
// of the first test, while a new message class needs just a row in Classes.
enum Tipo { Texto, Data, Real, Inteiro, Variante_, Logico, Objeto, Lista, ListaDeTextos };

// A class read from an object and written back.
template <class C>
Json Le(const Json& entrada) {
    // A new object for every call, so a value read for one input cannot hide a member missing from
    // the next. The first test relies on this when it calls the same function again with wrong
    // inputs.
    C c;
    c.AssignFromJSON(entrada);
    return c.AsJSONObject();
}

// One row of the table. The std::function hides the class behind a common signature, so Le<C> of
// unrelated classes can sit in one vector and be run by one loop.
struct Classe {
    // Used just to label failures; the class under test is the one given to Le.
    std::string nome;
    std::function<Json(const Json&)> leEEscreve;
    // A vector of pairs and not a map, because the sequence is part of what is checked: keys must
    // come out in exactly this order.
    std::vector<std::pair<std::string, Tipo>> membros;
};

// A value of each type; a whole-number field refuses 1.5, a text field an object.
Json Exemplo(Tipo t) {
    // The samples differ from the empty text, 0 and false that a new sale notice holds, so a
    // member that is written but never read shows up as a wrong value.
    switch (t) {
        case Texto: return "abc";
        case Data: return "2024-03-14T10:30:15.000";
        // 1.5 has an exact binary form, so plain equality works after the round trip, and its
        // fraction would expose a member cut to a whole number.
        case Real: return 1.5;
        case Inteiro: return 7;
        case Variante_: return "v";
        case Logico: return true;
        // An empty object is enough here: the check asks just for an object back, and the nested
        // class has its members checked in a row of its own.
        case Objeto: return Json::object();
        case Lista: return Json::array({Json::object()});
        case ListaDeTextos: return Json::array({"a", "b"});
    }
    // Reached only by a value outside the enumeration; each named kind returns above.
    return nullptr;
}

// Built on the first call and shared by reference afterwards. Keys are case-sensitive and spelled
// as each message needs them: TTransacoesClass has "Client" and "Id", while TTransacaoClass has
// "client" and "id". Keep such pairs apart when editing.
const std::vector<Classe>& Classes() {
    static const std::vector<Classe> classes{
        {"TStatusOperacao", Le<TStatusOperacao>, {{"Versao", Texto}, {"Codigo", Inteiro}, {"Descricao", Texto}}},
        {"TEnvioServico50Class", Le<TEnvioServico50Class>, {{"CNPJ", Texto}}},
        {"TIdentityDocumentsClass", Le<TIdentityDocumentsClass>, {{"DocumentIssuer", Texto}, {"DocumentIssuingDate", Data}, {"DocumentLocation", Texto}, {"DocumentNumber", Texto}, {"DocumentType", Texto}}},
        {"TPartnerClass", Le<TPartnerClass>, {{"Cpf", Texto}, {"FullName", Texto}, {"IncomeTotalValue", Real}}},
        {"TPersonalPhonesClass", Le<TPersonalPhonesClass>, {{"AreaCode", Inteiro}, {"CountryCode", Inteiro}, {"Extension", Real}, {"Number", Real}, {"PhoneType", Texto}}},
        {"TCommercialPhoneClass", Le<TCommercialPhoneClass>, {{"AreaCode", Inteiro}, {"CountryCode", Inteiro}, {"Extension", Real}, {"Number", Real}, {"PhoneType", Texto}}},
        {"TProfessionalDataClass", Le<TProfessionalDataClass>, {{"BrazilianCNPJ", Texto}, {"CommercialPhone", Objeto}, {"CompanyName", Texto}, {"Income", Real}, {"Occupation", Texto}, {"OtherIncomes", Real}, {"Profession", Texto}}},
        {"TResidentialAddressClass", Le<TResidentialAddressClass>, {{"Address", Texto}, {"City", Texto}, {"Complement", Texto}, {"Country", Texto}, {"Neighborhood", Texto}, {"Number", Texto}, {"State", Texto}, {"ZipCode", Texto}}},
        {"TClientClass", Le<TClientClass>, {{"alternateEmail", Texto}, {"birthDate", Data}, {"cpf", Texto}, {"email", Texto}, {"identityDocuments", Lista}, {"maritalStatus", Texto}, {"motherName", Texto}, {"name", Texto}, {"partner", Objeto}, {"personalPhones", Lista}, {"professionalData", Objeto}, {"residentialAddress", Objeto}}},
        {"TOperationRequestClass", Le<TOperationRequestClass>, {{"Installments", Real}, {"TotalValue", Real}, {"UpfrontValue", Real}, {"VehicleFipeCode", Texto}, {"VehicleMake", Texto}, {"VehicleModel", Texto}, {"VehicleModelYear", Texto}, {"VehicleMolicarCode", Texto}, {"VehicleSellerDocument", Texto}, {"VehicleSellerType", Texto}}},
        {"TTransacoesClass", Le<TTransacoesClass>, {{"Client", Objeto}, {"Id", Texto}, {"OperationRequest", Objeto}}},
        {"TRetornoServico50Class", Le<TRetornoServico50Class>, {{"Status", Objeto}, {"Transacoes", Lista}}},
        {"TTransacaoClass", Le<TTransacaoClass>, {{"client", Objeto}, {"id", Texto}, {"operationRequest", Objeto}}},
        {"TClientClassAlternate", Le<TClientClassAlternate>, {{"cpf", Texto}}},
        {"TTransacaoClassAlternate", Le<TTransacaoClassAlternate>, {{"client", Objeto}, {"id", Variante_}}},
        {"TEnvioServico51ClassAlternate", Le<TEnvioServico51ClassAlternate>, {{"CNPJ", Texto}, {"Transacao", Objeto}}},
        {"TRetornoService51Ret", Le<TRetornoService51Ret>, {{"id", Variante_}, {"status", Variante_}, {"message", Variante_}}},
        {"TRetornoServico51Class", Le<TRetornoServico51Class>, {{"Status", Objeto}, {"Retorno", Objeto}}},
        {"TEnvioServico52Class", Le<TEnvioServico52Class>, {{"CNPJ", Texto}, {"TransacaoID", Texto}}},
        {"TRetornoServico52Class", Le<TRetornoServico52Class>, {{"Status", Objeto}, {"Transacao", Objeto}}},
        {"TEnvioServico53Class", Le<TEnvioServico53Class>, {{"CNPJ", Texto}, {"Transacao", Objeto}}},
        {"TRetornoServico53Class", Le<TRetornoServico53Class>, {{"Retorno", Texto}, {"Status", Objeto}}},
        {"TEnvioServico54Class", Le<TEnvioServico54Class>, {{"Banco", Texto}, {"CNPJ", Texto}, {"TransacaoID", Texto}, {"Local", Texto}}},
        {"TFinanceOperationOptionsClass", Le<TFinanceOperationOptionsClass>, {{"EffectiveInterest", Real}, {"InstallmentValue", Real}, {"Installments", Real}, {"NominalInterest", Real}, {"TotalValue", Real}, {"UpfrontValue", Real}, {"VehicleFipeCode", Texto}, {"VehicleMake", Texto}, {"VehicleModel", Texto}, {"VehicleModelYear", Texto}, {"VehicleMolicarCode", Texto}, {"VehicleSellerDocument", Texto}, {"VehicleSellerType", Texto}}},
        {"TFinanceOperationRequestedClass", Le<TFinanceOperationRequestedClass>, {{"Installments", Real}, {"TotalValue", Real}, {"UpfrontValue", Real}, {"VehicleFipeCode", Texto}, {"VehicleMake", Texto}, {"VehicleModel", Texto}, {"VehicleModelYear", Texto}, {"VehicleMolicarCode", Texto}, {"VehicleSellerDocument", Texto}, {"VehicleSellerType", Texto}}},
        {"TMissingFieldsForCreditAnalysisClass", Le<TMissingFieldsForCreditAnalysisClass>, {{"ErrorType", Texto}, {"FieldName", Texto}, {"Message", Texto}}},
        {"TRetornoClass", Le<TRetornoClass>, {{"ApprovalConditions", ListaDeTextos}, {"Bank", Texto}, {"BankTransactionId", Texto}, {"FinanceOperationOptions", Lista}, {"FinanceOperationRequested", Objeto}, {"FlowURL", Texto}, {"MissingFieldsForCreditAnalysis", Lista}, {"Status", Texto}}},
        {"TRetornoServico54Class", Le<TRetornoServico54Class>, {{"Retorno", Objeto}, {"Status", Objeto}}},
        {"TCredencialAdesaoItau", Le<TCredencialAdesaoItau>, {{"usuario", Texto}, {"senha", Texto}}},
        {"TEnvioAdesaoItau", Le<TEnvioAdesaoItau>, {{"Credencial_Admin", Objeto}, {"CNPJ", Texto}, {"Operacao", Texto}, {"Sistema", Texto}, {"Acesso", Texto}, {"Cross_Sell", Texto}}},
        {"TOperacaoVendaCliente", Le<TOperacaoVendaCliente>, {{"CPFCNPJ", Texto}, {"TipoPessoa", Texto}, {"Nome", Texto}}},
        {"TOperacaoVendaVeiculo", Le<TOperacaoVendaVeiculo>, {{"Chassi", Texto}, {"Marca", Texto}, {"Modelo", Texto}, {"Versao", Texto}, {"ZeroKm", Logico}}},
        {"TOperacaoVendaNegociacao", Le<TOperacaoVendaNegociacao>, {{"DataVenda", Texto}, {"NumeroNota", Inteiro}, {"ValorVenda", Inteiro}, {"ValorFinanciado", Inteiro}}},
        {"TOperacaoVendaFinanceira", Le<TOperacaoVendaFinanceira>, {{"CNPJ", Texto}, {"Nome", Texto}}},
        {"TOperacaoVendaDetalhe", Le<TOperacaoVendaDetalhe>, {{"Cliente", Objeto}, {"Veiculo", Objeto}, {"Negociacao", Objeto}, {"Financeira", Objeto}}},
        {"TOperacaoVenda", Le<TOperacaoVenda>, {{"CNPJ", Texto}, {"Venda", Objeto}}},
        {"TOperacaoVendaRetorno", Le<TOperacaoVendaRetorno>, {{"Status", Objeto}, {"OperacaoId", Real}}},
        {"TCancelamentoVenda", Le<TCancelamentoVenda>, {{"CNPJ", Texto}, {"OperacaoId", Real}}},
        {"TCancelamentoVendaRetorno", Le<TCancelamentoVendaRetorno>, {{"Status", Objeto}}},
    };
    return classes;
}

// Fills every member of a class with its sample, passes the object through the class, then
// compares key order, values and the refusal of wrong types. For TStatusOperacao the input is
// Versao "abc", Codigo 7, Descricao "abc", and the same must come back in that order.
TEST(MensagensTransacoesTest, EveryClassWritesItsMembersInOrderWithTheirTypes) {
    // Adding or removing a row means changing this number too; otherwise the test stops here
    // before checking any class.
    ASSERT_EQ(Classes().size(), 39u);
    for (const Classe& classe : Classes()) {
        // The assertions below are shared by all rows, so without this label a failure would not
        // tell which class it belongs to.
        SCOPED_TRACE(classe.nome);
        Json entrada = Json::object();
        for (const auto& [chave, tipo] : classe.membros) entrada[chave] = Exemplo(tipo);
        const Json saida = classe.leEEscreve(entrada);
        std::vector<std::string> chaves;
        // The comparison relies on Json keeping insertion order. A sorting Json would already fail
        // on the first row, where Versao comes before Codigo.
        for (const auto& [chave, valor] : saida.items()) chaves.push_back(chave);
        std::vector<std::string> esperadas;
        for (const auto& membro : classe.membros) esperadas.push_back(membro.first);
        // An ASSERT, because the lookups by key below need every member to be present. It ends the
        // whole test, so the rows after a failing one are not run.
        ASSERT_EQ(chaves, esperadas);
        for (const auto& [chave, tipo] : classe.membros) {
            SCOPED_TRACE(chave);
            const Json& v = saida.at(chave);
            switch (tipo) {
                case Texto: EXPECT_EQ(v, "abc"); break;
                case Data: EXPECT_EQ(v, "2024-03-14T10:30:15.000"); break;
                case Real: EXPECT_EQ(v, 1.5); break;
                // The type is checked apart from the value, since a JSON number 7.0 could compare
                // equal to 7 and hide a whole-number member written as a real.
                case Inteiro: EXPECT_TRUE(v.is_number_integer()); EXPECT_EQ(v, 7); break;
                case Variante_: EXPECT_EQ(v, "v"); break;
                case Logico: EXPECT_EQ(v, true); break;
                case Objeto: EXPECT_TRUE(v.is_object()); break;
                // The array check must stop the test first, as indexing a value of another kind is
                // not valid. Size 1 shows that the single element was neither dropped nor doubled.
                case Lista: ASSERT_TRUE(v.is_array()); EXPECT_EQ(v.size(), 1u); EXPECT_TRUE(v[0].is_object()); break;
                case ListaDeTextos: EXPECT_EQ(v, Json::array({"a", "b"})); break;
            }
            // A whole-number member refuses a fraction; a text member an object.
            if (tipo == Inteiro || tipo == Texto) {
                // A copy of the input that has just passed, with one member changed, so an
                // exception can be put down to that member alone. For Codigo, 7 becomes 1.5; for
                // Descricao, "abc" becomes an empty object.
                Json errada = entrada;
                errada[chave] = tipo == Inteiro ? Json(1.5) : Json::object();
                // The exception must be a std::runtime_error or derived from it; another type
                // fails the check just as no exception does.
                EXPECT_THROW(classe.leEEscreve(errada), std::runtime_error);
            }
        }
    }
}

// Nothing is assigned after construction, so every nested part found here was made by the
// constructors.
TEST(MensagensTransacoesTest, ASaleNoticeHoldsItsWholeTreeFromConstruction) {
    TOperacaoVenda venda;
    // Checked from parent to child, since each later line goes through the pointer tested before
    // it.
    ASSERT_TRUE(venda.Venda);
    ASSERT_TRUE(venda.Venda->Cliente);
    ASSERT_TRUE(venda.Venda->Veiculo);
    ASSERT_TRUE(venda.Venda->Negociacao);
    ASSERT_TRUE(venda.Venda->Financeira);
    // Compares the exact text: unset texts are written as "", numbers as 0 and ZeroKm as false,
    // and no member is left out.
    EXPECT_EQ(venda.AsJSON(),
              R"({"CNPJ":"","Venda":{"Cliente":{"CPFCNPJ":"","TipoPessoa":"","Nome":""},)"
              R"("Veiculo":{"Chassi":"","Marca":"","Modelo":"","Versao":"","ZeroKm":false},)"
              R"("Negociacao":{"DataVenda":"","NumeroNota":0,"ValorVenda":0,"ValorFinanciado":0},)"
              R"("Financeira":{"CNPJ":"","Nome":""}}})");
}

TEST(MensagensTransacoesTest, ACreatedTransactionIsReadWithItsVariants) {
    TRetornoServico51Class r;
    // The explicit std::string passes this as JSON text to parse; a bare literal could also
    // convert to a Json string value. Status comes without Versao, which the reading accepts.
    r.AssignFromJSON(std::string(R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":{"id":987,"status":"OK","message":null}})"));
    ASSERT_TRUE(r.Retorno);
    // The variant keeps the JSON type it was read with: 987 stays a number and does not become
    // "987".
    EXPECT_EQ(*r.Retorno->id, Json(987));
    EXPECT_EQ(*r.Retorno->status, Json("OK"));
    // A null in the reply is kept as a held null value, which is why it can be dereferenced here.
    // That differs from a variant never set, as in the request below.
    EXPECT_TRUE(r.Retorno->message->is_null());
    TEnvioServico51ClassAlternate envio;
    envio.CNPJ = "1";
    // Each level is created before the next is assigned through it, and each owns the one below,
    // so the whole request is released with envio.
    envio.Transacao = std::make_unique<TTransacaoClassAlternate>();
    envio.Transacao->client = std::make_unique<TClientClassAlternate>();
    envio.Transacao->client->cpf = "12345678909";
    // The transaction's id is not set: it is left out.
    EXPECT_EQ(envio.AsJSON(), R"({"CNPJ":"1","Transacao":{"client":{"cpf":"12345678909"}}})");
}

}  // namespace
