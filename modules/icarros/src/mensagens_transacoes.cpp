/*
 * Supplies the field tables for the transaction exchanges 50 to 54, the Itau enrolment request and
 * the registration and cancellation of sales. As each table belongs to one type, a message with
 * nested parts is handled by taking the outer type's table first and then the table of the part
 * being visited. Names are stored exactly as written, and capitalised and small-letter styles
 * occur side by side, so nothing here converts between them. Nothing is computed from message
 * contents, and empty or unset members do not change a table.
 */
#include "dms/icarros/mensagens_transacoes.h"

namespace dms::icarros {

const std::vector<Campo<TStatusOperacao>>& TStatusOperacao::Campos() {
    using C = TStatusOperacao;
    // While this initialiser runs it must not lead back into Campos() of the same type, because
    // re-entering the initialisation of a function-local static is undefined behaviour. That
    // matters if a type ever gets a member of its own kind and CampoDe is changed to fetch nested
    // tables at once.
    static const std::vector<Campo<C>> campos{
        CampoDe("Versao", &C::Versao),
        CampoDe("Codigo", &C::Codigo),
        CampoDe("Descricao", &C::Descricao),
    };
    return campos;
}

const std::vector<Campo<TEnvioServico50Class>>& TEnvioServico50Class::Campos() {
    using C = TEnvioServico50Class;
    // With a single element the braces still select the initializer-list constructor, so the
    // result is a vector holding one Campo. The trailing comma is legal and lets a further entry
    // be added without touching this one.
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
    };
    // The const reference stops callers from adding or reordering entries, which would otherwise
    // affect later users of the shared table. It must not be used after static objects are
    // destroyed at program exit.
    return campos;
}

const std::vector<Campo<TIdentityDocumentsClass>>& TIdentityDocumentsClass::Campos() {
    using C = TIdentityDocumentsClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("DocumentIssuer", &C::DocumentIssuer),
        CampoDe("DocumentIssuingDate", &C::DocumentIssuingDate),
        CampoDe("DocumentLocation", &C::DocumentLocation),
        CampoDe("DocumentNumber", &C::DocumentNumber),
        CampoDe("DocumentType", &C::DocumentType),
    };
    return campos;
}

// A shorter partner record than TMaritalPartnerCredLine: it has no birth date and no professional
// data. Cpf is written with one capital here, whereas the client table below uses cpf, so the two
// need different text in an exact lookup.
const std::vector<Campo<TPartnerClass>>& TPartnerClass::Campos() {
    using C = TPartnerClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("Cpf", &C::Cpf),
        CampoDe("FullName", &C::FullName),
        CampoDe("IncomeTotalValue", &C::IncomeTotalValue),
    };
    return campos;
}

// OtherIncomes is listed apart from Income, so a total has to be formed by the code that uses the
// two. Nothing in the table links them.
const std::vector<Campo<TProfessionalDataClass>>& TProfessionalDataClass::Campos() {
    using C = TProfessionalDataClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("BrazilianCNPJ", &C::BrazilianCNPJ),
        CampoDe("CommercialPhone", &C::CommercialPhone),
        CampoDe("CompanyName", &C::CompanyName),
        CampoDe("Income", &C::Income),
        CampoDe("Occupation", &C::Occupation),
        CampoDe("OtherIncomes", &C::OtherIncomes),
        CampoDe("Profession", &C::Profession),
    };
    return campos;
}

const std::vector<Campo<TResidentialAddressClass>>& TResidentialAddressClass::Campos() {
    using C = TResidentialAddressClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("Address", &C::Address),
        CampoDe("City", &C::City),
        CampoDe("Complement", &C::Complement),
        CampoDe("Country", &C::Country),
        CampoDe("Neighborhood", &C::Neighborhood),
        CampoDe("Number", &C::Number),
        CampoDe("State", &C::State),
        CampoDe("ZipCode", &C::ZipCode),
    };
    return campos;
}

// Unlike the address, partner and professional tables above, this one uses names that begin with a
// small letter. A lookup therefore needs "residentialAddress" at this level but "ZipCode" in the
// address table.
const std::vector<Campo<TClientClass>>& TClientClass::Campos() {
    using C = TClientClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("alternateEmail", &C::alternateEmail),
        CampoDe("birthDate", &C::birthDate),
        CampoDe("cpf", &C::cpf),
        CampoDe("email", &C::email),
        CampoDe("identityDocuments", &C::identityDocuments),
        CampoDe("maritalStatus", &C::maritalStatus),
        CampoDe("motherName", &C::motherName),
        CampoDe("name", &C::name),
        CampoDe("partner", &C::partner),
        CampoDe("personalPhones", &C::personalPhones),
        CampoDe("professionalData", &C::professionalData),
        CampoDe("residentialAddress", &C::residentialAddress),
    };
    return campos;
}

// Holds the same three parts as TTransacaoClass, but as Client, Id and OperationRequest with
// capitals. The two types are not interchangeable: an exact search for "Id" succeeds here and
// fails in the other table.
const std::vector<Campo<TTransacoesClass>>& TTransacoesClass::Campos() {
    using C = TTransacoesClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("Client", &C::Client),
        CampoDe("Id", &C::Id),
        CampoDe("OperationRequest", &C::OperationRequest),
    };
    return campos;
}

// The list name is the plural Transacoes, while the reply of service 52 uses the singular
// Transacao. Code shared between the two replies cannot rely on one common name for that part.
const std::vector<Campo<TRetornoServico50Class>>& TRetornoServico50Class::Campos() {
    using C = TRetornoServico50Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Transacoes", &C::Transacoes),
    };
    return campos;
}

const std::vector<Campo<TTransacaoClass>>& TTransacaoClass::Campos() {
    using C = TTransacaoClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("client", &C::client),
        CampoDe("id", &C::id),
        CampoDe("operationRequest", &C::operationRequest),
    };
    return campos;
}

// Exposes only cpf, so code that walks this table can reach no other client detail. The small
// table is what separates it from the twelve-entry client table above.
const std::vector<Campo<TClientClassAlternate>>& TClientClassAlternate::Campos() {
    using C = TClientClassAlternate;
    static const std::vector<Campo<C>> campos{
        CampoDe("cpf", &C::cpf),
    };
    return campos;
}

// Leaves out operationRequest, which the fuller transaction type lists. An entry missing from the
// table is different from an entry with an empty value: code walking this table never meets the
// name at all.
const std::vector<Campo<TTransacaoClassAlternate>>& TTransacaoClassAlternate::Campos() {
    using C = TTransacaoClassAlternate;
    static const std::vector<Campo<C>> campos{
        CampoDe("client", &C::client),
        CampoDe("id", &C::id),
    };
    return campos;
}

const std::vector<Campo<TEnvioServico51ClassAlternate>>& TEnvioServico51ClassAlternate::Campos() {
    using C = TEnvioServico51ClassAlternate;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Transacao", &C::Transacao),
    };
    return campos;
}

// Matches the first three entries of the service 60 reply body and stops before
// financeOperationDetails. Code shared by both can use id, status and message, but must take them
// from each type's own table because the member pointers differ in class.
const std::vector<Campo<TRetornoService51Ret>>& TRetornoService51Ret::Campos() {
    using C = TRetornoService51Ret;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("status", &C::status),
        CampoDe("message", &C::message),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico51Class>>& TRetornoServico51Class::Campos() {
    using C = TRetornoServico51Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Retorno", &C::Retorno),
    };
    return campos;
}

// Identifies the transaction by TransacaoID, with a capital ID, and not by a Transacao part as
// service 53 does. The spelling also differs from the Id and id used in the transaction tables.
const std::vector<Campo<TEnvioServico52Class>>& TEnvioServico52Class::Campos() {
    using C = TEnvioServico52Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("TransacaoID", &C::TransacaoID),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico52Class>>& TRetornoServico52Class::Campos() {
    using C = TRetornoServico52Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Transacao", &C::Transacao),
    };
    return campos;
}

const std::vector<Campo<TEnvioServico53Class>>& TEnvioServico53Class::Campos() {
    using C = TEnvioServico53Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Transacao", &C::Transacao),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico53Class>>& TRetornoServico53Class::Campos() {
    using C = TRetornoServico53Class;
    // Retorno comes before Status here, the reverse of service 51. The vector keeps the order
    // written, so code should find entries by name and not assume that index 0 is the status.
    static const std::vector<Campo<C>> campos{
        CampoDe("Retorno", &C::Retorno),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// Adds Banco and Local to the pair used by service 52, so the request names a bank as well as a
// transaction.
const std::vector<Campo<TEnvioServico54Class>>& TEnvioServico54Class::Campos() {
    using C = TEnvioServico54Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Banco", &C::Banco),
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("TransacaoID", &C::TransacaoID),
        CampoDe("Local", &C::Local),
    };
    return campos;
}

// Repeats the vehicle details next to the figures of the offer, so an option carries its own make,
// model and seller. InstallmentValue and Installments differ by little in spelling but are
// separate entries; mixing them up would still compile if their members had compatible types.
const std::vector<Campo<TFinanceOperationOptionsClass>>& TFinanceOperationOptionsClass::Campos() {
    using C = TFinanceOperationOptionsClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("EffectiveInterest", &C::EffectiveInterest),
        CampoDe("InstallmentValue", &C::InstallmentValue),
        CampoDe("Installments", &C::Installments),
        CampoDe("NominalInterest", &C::NominalInterest),
        CampoDe("TotalValue", &C::TotalValue),
        CampoDe("UpfrontValue", &C::UpfrontValue),
        CampoDe("VehicleFipeCode", &C::VehicleFipeCode),
        CampoDe("VehicleMake", &C::VehicleMake),
        CampoDe("VehicleModel", &C::VehicleModel),
        CampoDe("VehicleModelYear", &C::VehicleModelYear),
        CampoDe("VehicleMolicarCode", &C::VehicleMolicarCode),
        CampoDe("VehicleSellerDocument", &C::VehicleSellerDocument),
        CampoDe("VehicleSellerType", &C::VehicleSellerType),
    };
    return campos;
}

// Describes a problem by field name, error type and message. FieldName is data inside the message
// and should not be confused with the names in these tables, which describe the C++ members.
const std::vector<Campo<TMissingFieldsForCreditAnalysisClass>>& TMissingFieldsForCreditAnalysisClass::Campos() {
    using C = TMissingFieldsForCreditAnalysisClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("ErrorType", &C::ErrorType),
        CampoDe("FieldName", &C::FieldName),
        CampoDe("Message", &C::Message),
    };
    return campos;
}

// Keeps FinanceOperationOptions and FinanceOperationRequested as separate entries, so what was
// offered and what was asked for can be compared without one overwriting the other. Status here
// belongs to the body, while TRetornoServico54Class has its own Status one level up.
const std::vector<Campo<TRetornoClass>>& TRetornoClass::Campos() {
    using C = TRetornoClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("ApprovalConditions", &C::ApprovalConditions),
        CampoDe("Bank", &C::Bank),
        CampoDe("BankTransactionId", &C::BankTransactionId),
        CampoDe("FinanceOperationOptions", &C::FinanceOperationOptions),
        CampoDe("FinanceOperationRequested", &C::FinanceOperationRequested),
        CampoDe("FlowURL", &C::FlowURL),
        CampoDe("MissingFieldsForCreditAnalysis", &C::MissingFieldsForCreditAnalysis),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico54Class>>& TRetornoServico54Class::Campos() {
    using C = TRetornoServico54Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Retorno", &C::Retorno),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// The senha entry is listed just like usuario, with no mark to set it apart. Code that walks the
// table to print or log an object must skip it by name if the password is not to appear.
const std::vector<Campo<TCredencialAdesaoItau>>& TCredencialAdesaoItau::Campos() {
    using C = TCredencialAdesaoItau;
    static const std::vector<Campo<C>> campos{
        CampoDe("usuario", &C::usuario),
        CampoDe("senha", &C::senha),
    };
    return campos;
}

const std::vector<Campo<TEnvioAdesaoItau>>& TEnvioAdesaoItau::Campos() {
    using C = TEnvioAdesaoItau;
    // The underscores in Credencial_Admin and Cross_Sell belong to the names, in contrast to the
    // joined style of most entries nearby. Dropping them from the text would change the name that
    // lookups see, and the compiler would not object.
    static const std::vector<Campo<C>> campos{
        CampoDe("Credencial_Admin", &C::Credencial_Admin),
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Operacao", &C::Operacao),
        CampoDe("Sistema", &C::Sistema),
        CampoDe("Acesso", &C::Acesso),
        CampoDe("Cross_Sell", &C::Cross_Sell),
    };
    return campos;
}

// One CPFCNPJ entry serves for the document number, with TipoPessoa listed separately beside it.
// The table does not check that the two agree.
const std::vector<Campo<TOperacaoVendaCliente>>& TOperacaoVendaCliente::Campos() {
    using C = TOperacaoVendaCliente;
    static const std::vector<Campo<C>> campos{
        CampoDe("CPFCNPJ", &C::CPFCNPJ),
        CampoDe("TipoPessoa", &C::TipoPessoa),
        CampoDe("Nome", &C::Nome),
    };
    return campos;
}

const std::vector<Campo<TOperacaoVendaVeiculo>>& TOperacaoVendaVeiculo::Campos() {
    using C = TOperacaoVendaVeiculo;
    static const std::vector<Campo<C>> campos{
        CampoDe("Chassi", &C::Chassi),
        CampoDe("Marca", &C::Marca),
        CampoDe("Modelo", &C::Modelo),
        CampoDe("Versao", &C::Versao),
        CampoDe("ZeroKm", &C::ZeroKm),
    };
    return campos;
}

// ValorVenda and ValorFinanciado are independent entries; no rule here keeps the financed amount
// within the sale amount, so such a check belongs with the code that fills the object.
const std::vector<Campo<TOperacaoVendaNegociacao>>& TOperacaoVendaNegociacao::Campos() {
    using C = TOperacaoVendaNegociacao;
    static const std::vector<Campo<C>> campos{
        CampoDe("DataVenda", &C::DataVenda),
        CampoDe("NumeroNota", &C::NumeroNota),
        CampoDe("ValorVenda", &C::ValorVenda),
        CampoDe("ValorFinanciado", &C::ValorFinanciado),
    };
    return campos;
}

// CNPJ and Nome are also used by other sale types: CNPJ by TOperacaoVenda and Nome by the
// customer. Flattening a sale into one name-to-value map would make these entries collide, so the
// level has to stay part of the path.
const std::vector<Campo<TOperacaoVendaFinanceira>>& TOperacaoVendaFinanceira::Campos() {
    using C = TOperacaoVendaFinanceira;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Nome", &C::Nome),
    };
    return campos;
}

// Groups the sale into four parts and holds no plain figures of its own. The sale date, for
// example, is found under Negociacao as DataVenda.
const std::vector<Campo<TOperacaoVendaDetalhe>>& TOperacaoVendaDetalhe::Campos() {
    using C = TOperacaoVendaDetalhe;
    static const std::vector<Campo<C>> campos{
        CampoDe("Cliente", &C::Cliente),
        CampoDe("Veiculo", &C::Veiculo),
        CampoDe("Negociacao", &C::Negociacao),
        CampoDe("Financeira", &C::Financeira),
    };
    return campos;
}

const std::vector<Campo<TOperacaoVenda>>& TOperacaoVenda::Campos() {
    using C = TOperacaoVenda;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Venda", &C::Venda),
    };
    return campos;
}

// OperacaoId appears again under the same name in the cancellation request below, where it stands
// beside CNPJ. Keeping the two spellings equal lets the value be carried over by name.
const std::vector<Campo<TOperacaoVendaRetorno>>& TOperacaoVendaRetorno::Campos() {
    using C = TOperacaoVendaRetorno;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("OperacaoId", &C::OperacaoId),
    };
    return campos;
}

const std::vector<Campo<TCancelamentoVenda>>& TCancelamentoVenda::Campos() {
    using C = TCancelamentoVenda;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("OperacaoId", &C::OperacaoId),
    };
    return campos;
}

// Has Status alone, with no OperacaoId, so a caller that needs to know which sale was cancelled
// must keep the identifier from its own request.
const std::vector<Campo<TCancelamentoVendaRetorno>>& TCancelamentoVendaRetorno::Campos() {
    using C = TCancelamentoVendaRetorno;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
    };
    return campos;
}

}  // namespace dms::icarros
