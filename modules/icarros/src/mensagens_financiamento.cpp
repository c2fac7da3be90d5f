/*
 * Builds a lookup table for each message type used in the finance exchanges 60, 61 and 62,
 * covering requests, replies and the error reply of 61. A table pairs the text name of a field
 * with a pointer to the member that holds it, so generic code can walk an object's fields without
 * knowing its type. The caller asks the type for its table, then applies the stored member
 * pointers to its own object. The tables are the only state kept here; they hold no message data
 * and depend on no order of calls between types.
 */
#include "dms/icarros/mensagens_financiamento.h"

namespace dms::icarros {

// Reads no member of an object, so the result is the same whichever phone is being handled. For
// example, CampoDe("areaCode", &C::areaCode) ties the text areaCode to that member of this class;
// applied to an object p, the pointer reaches p.areaCode. The compiler checks the pointer but not
// the text, so a typo in the quoted name still builds.
const std::vector<Campo<TPersonalPhonesClassCredLine>>& TPersonalPhonesClassCredLine::Campos() {
    using C = TPersonalPhonesClassCredLine;
    // The function-local static is built on the first call and reused afterwards. Since C++11 the
    // language makes concurrent first callers wait until the vector is complete, so no lock is
    // needed here. If building it throws, for instance on lack of memory, the table counts as not
    // built and the next call tries again.
    static const std::vector<Campo<C>> campos{
        CampoDe("countryCode", &C::countryCode),
        CampoDe("areaCode", &C::areaCode),
        CampoDe("number", &C::number),
        CampoDe("extension", &C::extension),
        CampoDe("phoneType", &C::phoneType),
    };
    // Hands out a reference to the static vector, which outlives the call; the same return on a
    // non-static local would dangle. Bind it to a const reference, since a plain auto variable
    // would copy the whole table.
    return campos;
}

// This class name ends in Credline with a small l, while its neighbours end in CredLine; C++ is
// case sensitive, so the spelling must be kept wherever the type is used. Compared with
// TProfessionalDataClass, this table has companyTime and lacks OtherIncomes.
const std::vector<Campo<TProfessionalDataClassCredline>>& TProfessionalDataClassCredline::Campos() {
    using C = TProfessionalDataClassCredline;
    static const std::vector<Campo<C>> campos{
        CampoDe("occupation", &C::occupation),
        CampoDe("profession", &C::profession),
        CampoDe("companyName", &C::companyName),
        CampoDe("companyTime", &C::companyTime),
        CampoDe("brazilianCNPJ", &C::brazilianCNPJ),
        CampoDe("commercialPhone", &C::commercialPhone),
        CampoDe("income", &C::income),
    };
    return campos;
}

// Carries two fields that TPartnerClass does not list, birthDate and professionalData. The name
// professionalData also occurs in the client table, so a name identifies a field only together
// with the type whose table it came from.
const std::vector<Campo<TMaritalPartnerCredLine>>& TMaritalPartnerCredLine::Campos() {
    using C = TMaritalPartnerCredLine;
    static const std::vector<Campo<C>> campos{
        CampoDe("fullName", &C::fullName),
        CampoDe("cpf", &C::cpf),
        CampoDe("incomeTotalValue", &C::incomeTotalValue),
        CampoDe("birthDate", &C::birthDate),
        CampoDe("professionalData", &C::professionalData),
    };
    return campos;
}

// Lists three fields, where TIdentityDocumentsClass has five: the issuing date and the location
// have no entry here. Code that moves data from that type to this one has nowhere to put those
// two.
const std::vector<Campo<TIdentityDocumentsClassCredLine>>& TIdentityDocumentsClassCredLine::Campos() {
    using C = TIdentityDocumentsClassCredLine;
    static const std::vector<Campo<C>> campos{
        CampoDe("documentType", &C::documentType),
        CampoDe("documentNumber", &C::documentNumber),
        CampoDe("documentIssuer", &C::documentIssuer),
    };
    return campos;
}

const std::vector<Campo<TResidentialAddressClassCredLine>>& TResidentialAddressClassCredLine::Campos() {
    using C = TResidentialAddressClassCredLine;
    // The same eight address parts as in TResidentialAddressClass, but the names start with a
    // small letter and stand in another order. An exact text match for "ZipCode" finds nothing in
    // this table; "zipCode" does. Matching the two tables by position would also go wrong, as
    // zipCode is first here and last there.
    static const std::vector<Campo<C>> campos{
        CampoDe("zipCode", &C::zipCode),
        CampoDe("address", &C::address),
        CampoDe("number", &C::number),
        CampoDe("complement", &C::complement),
        CampoDe("neighborhood", &C::neighborhood),
        CampoDe("city", &C::city),
        CampoDe("state", &C::state),
        CampoDe("country", &C::country),
    };
    return campos;
}

// The spouse is named maritalPartner here and partner in TClientClass, so the two client tables
// cannot be matched by name alone. This one also lists graduation, fatherName, nationality and
// gender, which the other lacks, and has no alternateEmail.
const std::vector<Campo<TClientClassCredLine>>& TClientClassCredLine::Campos() {
    using C = TClientClassCredLine;
    static const std::vector<Campo<C>> campos{
        CampoDe("cpf", &C::cpf),
        CampoDe("name", &C::name),
        CampoDe("email", &C::email),
        CampoDe("motherName", &C::motherName),
        CampoDe("birthDate", &C::birthDate),
        CampoDe("graduation", &C::graduation),
        CampoDe("fatherName", &C::fatherName),
        CampoDe("nationality", &C::nationality),
        CampoDe("gender", &C::gender),
        CampoDe("maritalStatus", &C::maritalStatus),
        CampoDe("maritalPartner", &C::maritalPartner),
        CampoDe("identityDocuments", &C::identityDocuments),
        CampoDe("personalPhones", &C::personalPhones),
        CampoDe("residentialAddress", &C::residentialAddress),
        CampoDe("professionalData", &C::professionalData),
    };
    return campos;
}

// Describes the vehicle through vehicleTrimId, vehicleModel and the two year fields; there is no
// vehicleMake entry, unlike in the details table of the reply. The model year and the manufacture
// year are separate fields and must not be merged, since each has its own name and member.
const std::vector<Campo<TOperationRequestClassCredLine>>& TOperationRequestClassCredLine::Campos() {
    using C = TOperationRequestClassCredLine;
    // Adding a member to the class does not add it here, and the build gives no warning about it.
    // A new field needs its own CampoDe line before code that walks this table can see it.
    static const std::vector<Campo<C>> campos{
        CampoDe("vehicleTrimId", &C::vehicleTrimId),
        CampoDe("vehicleSellerType", &C::vehicleSellerType),
        CampoDe("vehicleSellerDocument", &C::vehicleSellerDocument),
        CampoDe("vehicleModel", &C::vehicleModel),
        CampoDe("vehicleModelYear", &C::vehicleModelYear),
        CampoDe("vehicleManufactureYear", &C::vehicleManufactureYear),
        CampoDe("vehicleValue", &C::vehicleValue),
        CampoDe("accessoriesValue", &C::accessoriesValue),
        CampoDe("upfrontValue", &C::upfrontValue),
        CampoDe("installments", &C::installments),
        CampoDe("iofFree", &C::iofFree),
        CampoDe("icmsFree", &C::icmsFree),
        CampoDe("ipiFree", &C::ipiFree),
        CampoDe("newVehicle", &C::newVehicle),
        CampoDe("financeProtectionInsurance", &C::financeProtectionInsurance),
        CampoDe("financeOperationType", &C::financeOperationType),
    };
    return campos;
}

const std::vector<Campo<TTransacaoClassCredLine>>& TTransacaoClassCredLine::Campos() {
    using C = TTransacaoClassCredLine;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("client", &C::client),
        CampoDe("operationRequest", &C::operationRequest),
    };
    return campos;
}

// The outer names CNPJ and Transacao start with capitals, while the transaction table above uses
// id, client and operationRequest. Both styles can therefore meet in one message, and a blanket
// change of letter case would alter one of the two levels.
const std::vector<Campo<TEnvioServico60Class>>& TEnvioServico60Class::Campos() {
    using C = TEnvioServico60Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Transacao", &C::Transacao),
    };
    return campos;
}

// Keeps the vehicle and accessory parts apart: rebate, nominal interest and instalment value each
// have one entry for either part, and only the interest has a combined entry as well. The IOF
// amount likewise has two entries, iofValue and iofValueWithInsurance, so a reader must choose the
// one that fits the case with or without insurance.
const std::vector<Campo<TFinanceOperationOptionsClassCredLine>>& TFinanceOperationOptionsClassCredLine::Campos() {
    using C = TFinanceOperationOptionsClassCredLine;
    static const std::vector<Campo<C>> campos{
        CampoDe("installments", &C::installments),
        CampoDe("vehicleSellerRebatePercent", &C::vehicleSellerRebatePercent),
        CampoDe("accessorySellerRebatePercent", &C::accessorySellerRebatePercent),
        CampoDe("accessoryNominalInterest", &C::accessoryNominalInterest),
        CampoDe("vehicleNominalInterest", &C::vehicleNominalInterest),
        CampoDe("combinedNominalInterest", &C::combinedNominalInterest),
        CampoDe("accessoryInstallmentValue", &C::accessoryInstallmentValue),
        CampoDe("vehicleInstallmentValue", &C::vehicleInstallmentValue),
        CampoDe("financeInsuranceInstallmentValue", &C::financeInsuranceInstallmentValue),
        CampoDe("iofValue", &C::iofValue),
        CampoDe("iofValueWithInsurance", &C::iofValueWithInsurance),
        CampoDe("insuranceValue", &C::insuranceValue),
    };
    return campos;
}

// Has no installments entry of its own; that name appears in the options table instead. The
// amounts that do not vary by option, such as vehicleValue and upfrontValue, stand at this level
// beside financeOperationOptions.
const std::vector<Campo<TFinanceOperationDetailsClass>>& TFinanceOperationDetailsClass::Campos() {
    using C = TFinanceOperationDetailsClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("vehicleSellerRebatePercent", &C::vehicleSellerRebatePercent),
        CampoDe("vehicleSellerDocument", &C::vehicleSellerDocument),
        CampoDe("vehicleMake", &C::vehicleMake),
        CampoDe("vehicleModel", &C::vehicleModel),
        CampoDe("vehicleModelYear", &C::vehicleModelYear),
        CampoDe("vehicleManufactureYear", &C::vehicleManufactureYear),
        CampoDe("vehicleValue", &C::vehicleValue),
        CampoDe("accessoriesValue", &C::accessoriesValue),
        CampoDe("upfrontValue", &C::upfrontValue),
        CampoDe("iofFree", &C::iofFree),
        CampoDe("icmsFree", &C::icmsFree),
        CampoDe("ipiFree", &C::ipiFree),
        CampoDe("newVehicle", &C::newVehicle),
        CampoDe("financeProtectionInsurance", &C::financeProtectionInsurance),
        CampoDe("financeOperationOptions", &C::financeOperationOptions),
        CampoDe("registerRate", &C::registerRate),
        CampoDe("propertyValuationRate", &C::propertyValuationRate),
        CampoDe("contractRecordRate", &C::contractRecordRate),
        CampoDe("firstPayment", &C::firstPayment),
        CampoDe("ratesPaymentType", &C::ratesPaymentType),
    };
    return campos;
}

// The names status and message are lower case and separate from the capitalised Status of the
// enclosing reply type. Code that checks the outcome must say which of the two levels it means,
// because they are different members of different types.
const std::vector<Campo<TRetornoService60Ret>>& TRetornoService60Ret::Campos() {
    using C = TRetornoService60Ret;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("status", &C::status),
        CampoDe("message", &C::message),
        CampoDe("financeOperationDetails", &C::financeOperationDetails),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico60Class>>& TRetornoServico60Class::Campos() {
    using C = TRetornoServico60Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Retorno", &C::Retorno),
    };
    return campos;
}

// Differs from the request of service 60 by the extra CPF entry, which sits at the outer level
// next to CNPJ and not inside Transacao.
const std::vector<Campo<TEnvioServico61Class>>& TEnvioServico61Class::Campos() {
    using C = TEnvioServico61Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("CPF", &C::CPF),
        CampoDe("Transacao", &C::Transacao),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico61Class>>& TRetornoServico61Class::Campos() {
    using C = TRetornoServico61Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Retorno", &C::Retorno),
    };
    return campos;
}

// The field entry is an ordinary name in the table, on the same footing as errorCode and message;
// it has no special role for the table itself.
const std::vector<Campo<TRetornoServico61errorsClass>>& TRetornoServico61errorsClass::Campos() {
    using C = TRetornoServico61errorsClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("errorCode", &C::errorCode),
        CampoDe("message", &C::message),
        CampoDe("field", &C::field),
        CampoDe("underlyingService", &C::underlyingService),
        CampoDe("date", &C::date),
    };
    return campos;
}

const std::vector<Campo<TRetornoErro61>>& TRetornoErro61::Campos() {
    using C = TRetornoErro61;
    static const std::vector<Campo<C>> campos{
        CampoDe("errors", &C::errors),
    };
    return campos;
}

// Lists the same two names as the normal reply of service 61. The names alone cannot tell a
// success from an error, so the caller has to decide which of the two types to use by some other
// means before it asks for the table.
const std::vector<Campo<TRetornoErroServico61Class>>& TRetornoErroServico61Class::Campos() {
    using C = TRetornoErroServico61Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Retorno", &C::Retorno),
    };
    return campos;
}

const std::vector<Campo<TEnvioServico62Class>>& TEnvioServico62Class::Campos() {
    using C = TEnvioServico62Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("TransacaoID", &C::TransacaoID),
    };
    return campos;
}

// Close to the details table of service 60 but not interchangeable with it: this one adds
// installments and executionTime and has no accessoriesValue. With 20 entries there, less one and
// plus two, this table has 21.
const std::vector<Campo<TRetFinanceOperationRequestedClass>>& TRetFinanceOperationRequestedClass::Campos() {
    using C = TRetFinanceOperationRequestedClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("vehicleSellerRebatePercent", &C::vehicleSellerRebatePercent),
        CampoDe("vehicleSellerDocument", &C::vehicleSellerDocument),
        CampoDe("vehicleMake", &C::vehicleMake),
        CampoDe("vehicleModel", &C::vehicleModel),
        CampoDe("vehicleModelYear", &C::vehicleModelYear),
        CampoDe("vehicleManufactureYear", &C::vehicleManufactureYear),
        CampoDe("vehicleValue", &C::vehicleValue),
        CampoDe("upfrontValue", &C::upfrontValue),
        CampoDe("installments", &C::installments),
        CampoDe("iofFree", &C::iofFree),
        CampoDe("icmsFree", &C::icmsFree),
        CampoDe("ipiFree", &C::ipiFree),
        CampoDe("newVehicle", &C::newVehicle),
        CampoDe("financeProtectionInsurance", &C::financeProtectionInsurance),
        CampoDe("financeOperationOptions", &C::financeOperationOptions),
        CampoDe("registerRate", &C::registerRate),
        CampoDe("propertyValuationRate", &C::propertyValuationRate),
        CampoDe("contractRecordRate", &C::contractRecordRate),
        CampoDe("firstPayment", &C::firstPayment),
        CampoDe("ratesPaymentType", &C::ratesPaymentType),
        CampoDe("executionTime", &C::executionTime),
    };
    return campos;
}

const std::vector<Campo<TITAUClass>>& TITAUClass::Campos() {
    using C = TITAUClass;
    // The quoted names repeat the member names letter for letter, including the double m in
    // contractEmmitted. Renaming the member with a tool may leave the text as it was, which keeps
    // the build working while the two spellings drift apart.
    static const std::vector<Campo<C>> campos{
        CampoDe("bank", &C::bank),
        CampoDe("bankTransactionId", &C::bankTransactionId),
        CampoDe("bankTransactionRevision", &C::bankTransactionRevision),
        CampoDe("status", &C::status),
        CampoDe("financeOperationRequested", &C::financeOperationRequested),
        CampoDe("dateCreditAnalysis", &C::dateCreditAnalysis),
        CampoDe("operationRequestModified", &C::operationRequestModified),
        CampoDe("complementaryDataSent", &C::complementaryDataSent),
        CampoDe("avalistDataSent", &C::avalistDataSent),
        CampoDe("contractEmmitted", &C::contractEmmitted),
        CampoDe("emailSent", &C::emailSent),
        CampoDe("createdAt", &C::createdAt),
    };
    return campos;
}

// The name ITAU is fixed at build time as a member, not looked up as a free key. Support for
// another name in this map needs a further member and a further CampoDe line.
const std::vector<Campo<TCreditAnalysisMapClass>>& TCreditAnalysisMapClass::Campos() {
    using C = TCreditAnalysisMapClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("ITAU", &C::ITAU),
    };
    return campos;
}

const std::vector<Campo<TTransactionCreditAnalysisClass>>& TTransactionCreditAnalysisClass::Campos() {
    using C = TTransactionCreditAnalysisClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("oauthClient", &C::oauthClient),
        CampoDe("createdAt", &C::createdAt),
        CampoDe("creditAnalysisMap", &C::creditAnalysisMap),
    };
    return campos;
}

// Its id and oauthClient entries also open the credit analysis table above, which adds createdAt
// and creditAnalysisMap. The pointers belong to different classes, though, so entries from one
// table cannot be applied to an object of the other.
const std::vector<Campo<TFinanceTransactionClass>>& TFinanceTransactionClass::Campos() {
    using C = TFinanceTransactionClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("oauthClient", &C::oauthClient),
    };
    return campos;
}

const std::vector<Campo<TRetornoFinanceTransactionClass>>& TRetornoFinanceTransactionClass::Campos() {
    using C = TRetornoFinanceTransactionClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("financeTransaction", &C::financeTransaction),
        CampoDe("transactionCreditAnalysis", &C::transactionCreditAnalysis),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico62Class>>& TRetornoServico62Class::Campos() {
    using C = TRetornoServico62Class;
    // Uses the outer pair Status and Retorno like the replies of services 60 and 61, so code
    // written against those two names can treat the three replies alike, provided it takes the
    // table from the right type.
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Retorno", &C::Retorno),
    };
    return campos;
}

}  // namespace dms::icarros
