// The messages of the bank's financing line that the classified-ads service
// relays: the financing transaction of a proposal or form with the financed
// person's data (service 60), the financing simulation with its instalment
// options and its error reply (61) and the state of a financing transaction
// with the bank's credit analysis (62). Same mapping as the other messages
// (dms/icarros/mapeamento.h): each field one member, key as named, in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dms/icarros/mapeamento.h"
#include "dms/icarros/mensagens.h"

namespace dms::icarros {

// Elements of personalPhones in TClientClassCredLine; commercialPhone of TProfessionalDataClassCredline.
struct TPersonalPhonesClassCredLine : Mensagem<TPersonalPhonesClassCredLine> {
    Variante countryCode;
    std::int32_t areaCode = 0;
    Extended number = 0;
    Extended extension = 0;
    std::string phoneType;
    static const std::vector<Campo<TPersonalPhonesClassCredLine>>& Campos();
};

// professionalData of TClientClassCredLine and of TMaritalPartnerCredLine.
struct TProfessionalDataClassCredline : Mensagem<TProfessionalDataClassCredline> {
    Variante occupation;
    Variante profession;
    Variante companyName;
    Variante companyTime;
    Variante brazilianCNPJ;
    std::unique_ptr<TPersonalPhonesClassCredLine> commercialPhone;
    Extended income = 0;
    static const std::vector<Campo<TProfessionalDataClassCredline>>& Campos();
};

// maritalPartner of TClientClassCredLine: the spouse.
struct TMaritalPartnerCredLine : Mensagem<TMaritalPartnerCredLine> {
    std::string fullName;
    Extended cpf = 0;
    Extended incomeTotalValue = 0;
    TData birthDate;
    std::unique_ptr<TProfessionalDataClassCredline> professionalData;
    static const std::vector<Campo<TMaritalPartnerCredLine>>& Campos();
};

// Elements of identityDocuments in TClientClassCredLine.
struct TIdentityDocumentsClassCredLine : Mensagem<TIdentityDocumentsClassCredLine> {
    std::string documentType;
    std::string documentNumber;
    Variante documentIssuer;
    static const std::vector<Campo<TIdentityDocumentsClassCredLine>>& Campos();
};

// residentialAddress of TClientClassCredLine.
struct TResidentialAddressClassCredLine : Mensagem<TResidentialAddressClassCredLine> {
    std::string zipCode;
    std::string address;
    std::string number;
    std::string complement;
    std::string neighborhood;
    std::string city;
    std::string state;
    std::string country;
    static const std::vector<Campo<TResidentialAddressClassCredLine>>& Campos();
};

// client of TTransacaoClassCredLine: the financed person.
struct TClientClassCredLine : Mensagem<TClientClassCredLine> {
    Extended cpf = 0;
    std::string name;
    std::string email;
    std::string motherName;
    TData birthDate;
    std::string graduation;
    std::string fatherName;
    std::string nationality;
    std::string gender;
    Variante maritalStatus;
    std::unique_ptr<TMaritalPartnerCredLine> maritalPartner;
    std::vector<std::unique_ptr<TIdentityDocumentsClassCredLine>> identityDocuments;
    std::vector<std::unique_ptr<TPersonalPhonesClassCredLine>> personalPhones;
    std::unique_ptr<TResidentialAddressClassCredLine> residentialAddress;
    std::unique_ptr<TProfessionalDataClassCredline> professionalData;
    static const std::vector<Campo<TClientClassCredLine>>& Campos();
};

// operationRequest of TTransacaoClassCredLine and Transacao of TEnvioServico61Class: the
// financing asked for; financeOperationType is "DEFINED" from construction.
struct TOperationRequestClassCredLine : Mensagem<TOperationRequestClassCredLine> {
    Variante vehicleTrimId;
    std::string vehicleSellerType;
    Extended vehicleSellerDocument = 0;
    std::string vehicleModel;
    std::int32_t vehicleModelYear = 0;
    std::int32_t vehicleManufactureYear = 0;
    Extended vehicleValue = 0;
    Extended accessoriesValue = 0;
    Extended upfrontValue = 0;
    std::int32_t installments = 0;
    bool iofFree = false;
    bool icmsFree = false;
    bool ipiFree = false;
    bool newVehicle = false;
    bool financeProtectionInsurance = false;
    std::string financeOperationType = "DEFINED";
    static const std::vector<Campo<TOperationRequestClassCredLine>>& Campos();
};

// Transacao of TEnvioServico60Class.
struct TTransacaoClassCredLine : Mensagem<TTransacaoClassCredLine> {
    Variante id;
    std::unique_ptr<TClientClassCredLine> client;
    std::unique_ptr<TOperationRequestClassCredLine> operationRequest;
    static const std::vector<Campo<TTransacaoClassCredLine>>& Campos();
};

// Request of service 60 (financing transaction of a proposal or form).
struct TEnvioServico60Class : Mensagem<TEnvioServico60Class> {
    std::string CNPJ;
    std::unique_ptr<TTransacaoClassCredLine> Transacao;
    static const std::vector<Campo<TEnvioServico60Class>>& Campos();
};

// Elements of financeOperationOptions in TFinanceOperationDetailsClass and
// TRetFinanceOperationRequestedClass: one instalment option.
struct TFinanceOperationOptionsClassCredLine : Mensagem<TFinanceOperationOptionsClassCredLine> {
    Extended installments = 0;
    Extended vehicleSellerRebatePercent = 0;
    Extended accessorySellerRebatePercent = 0;
    Extended accessoryNominalInterest = 0;
    Extended vehicleNominalInterest = 0;
    Extended combinedNominalInterest = 0;
    Extended accessoryInstallmentValue = 0;
    Extended vehicleInstallmentValue = 0;
    Extended financeInsuranceInstallmentValue = 0;
    Extended iofValue = 0;
    Extended iofValueWithInsurance = 0;
    Extended insuranceValue = 0;
    static const std::vector<Campo<TFinanceOperationOptionsClassCredLine>>& Campos();
};

// financeOperationDetails of TRetornoService60Ret and Retorno of TRetornoServico61Class.
struct TFinanceOperationDetailsClass : Mensagem<TFinanceOperationDetailsClass> {
    Variante vehicleSellerRebatePercent;
    Variante vehicleSellerDocument;
    Variante vehicleMake;
    Variante vehicleModel;
    Variante vehicleModelYear;
    Variante vehicleManufactureYear;
    Variante vehicleValue;
    Variante accessoriesValue;
    Variante upfrontValue;
    Variante iofFree;
    Variante icmsFree;
    Variante ipiFree;
    Variante newVehicle;
    Variante financeProtectionInsurance;
    std::vector<std::unique_ptr<TFinanceOperationOptionsClassCredLine>> financeOperationOptions;
    Variante registerRate;
    Variante propertyValuationRate;
    Variante contractRecordRate;
    std::string firstPayment;
    std::string ratesPaymentType;
    static const std::vector<Campo<TFinanceOperationDetailsClass>>& Campos();
};

// Retorno of TRetornoServico60Class.
struct TRetornoService60Ret : Mensagem<TRetornoService60Ret> {
    std::string id;
    std::string status;
    std::string message;
    std::unique_ptr<TFinanceOperationDetailsClass> financeOperationDetails;
    static const std::vector<Campo<TRetornoService60Ret>>& Campos();
};

// Reply of service 60.
struct TRetornoServico60Class : Mensagem<TRetornoServico60Class> {
    std::unique_ptr<TStatusClass> Status;
    std::unique_ptr<TRetornoService60Ret> Retorno;
    static const std::vector<Campo<TRetornoServico60Class>>& Campos();
};

// Request of service 61 (financing simulation).
struct TEnvioServico61Class : Mensagem<TEnvioServico61Class> {
    std::string CNPJ;
    Extended CPF = 0;
    std::unique_ptr<TOperationRequestClassCredLine> Transacao;
    static const std::vector<Campo<TEnvioServico61Class>>& Campos();
};

// Reply of service 61.
struct TRetornoServico61Class : Mensagem<TRetornoServico61Class> {
    std::unique_ptr<TStatusClass> Status;
    std::unique_ptr<TFinanceOperationDetailsClass> Retorno;
    static const std::vector<Campo<TRetornoServico61Class>>& Campos();
};

// Elements of errors in TRetornoErro61.
struct TRetornoServico61errorsClass : Mensagem<TRetornoServico61errorsClass> {
    Variante errorCode;
    Variante message;
    Variante field;
    Variante underlyingService;
    Variante date;
    static const std::vector<Campo<TRetornoServico61errorsClass>>& Campos();
};

// Retorno of TRetornoErroServico61Class.
struct TRetornoErro61 : Mensagem<TRetornoErro61> {
    std::vector<std::unique_ptr<TRetornoServico61errorsClass>> errors;
    static const std::vector<Campo<TRetornoErro61>>& Campos();
};

// The reply of service 61 read again when the simulation is refused.
struct TRetornoErroServico61Class : Mensagem<TRetornoErroServico61Class> {
    std::unique_ptr<TStatusClass> Status;
    std::unique_ptr<TRetornoErro61> Retorno;
    static const std::vector<Campo<TRetornoErroServico61Class>>& Campos();
};

// Request of service 62 (state of a financing transaction).
struct TEnvioServico62Class : Mensagem<TEnvioServico62Class> {
    std::string CNPJ;
    std::string TransacaoID;
    static const std::vector<Campo<TEnvioServico62Class>>& Campos();
};

// financeOperationRequested of TITAUClass.
struct TRetFinanceOperationRequestedClass : Mensagem<TRetFinanceOperationRequestedClass> {
    Variante vehicleSellerRebatePercent;
    Variante vehicleSellerDocument;
    Variante vehicleMake;
    Variante vehicleModel;
    Variante vehicleModelYear;
    Variante vehicleManufactureYear;
    Variante vehicleValue;
    Variante upfrontValue;
    Variante installments;
    Variante iofFree;
    Variante icmsFree;
    Variante ipiFree;
    Variante newVehicle;
    Variante financeProtectionInsurance;
    std::vector<std::unique_ptr<TFinanceOperationOptionsClassCredLine>> financeOperationOptions;
    Variante registerRate;
    Variante propertyValuationRate;
    Variante contractRecordRate;
    std::string firstPayment;
    Variante ratesPaymentType;
    Variante executionTime;
    static const std::vector<Campo<TRetFinanceOperationRequestedClass>>& Campos();
};

// ITAU of TCreditAnalysisMapClass: the bank's analysis.
struct TITAUClass : Mensagem<TITAUClass> {
    Variante bank;
    Variante bankTransactionId;
    Variante bankTransactionRevision;
    Variante status;
    std::unique_ptr<TRetFinanceOperationRequestedClass> financeOperationRequested;
    std::string dateCreditAnalysis;
    Variante operationRequestModified;
    Variante complementaryDataSent;
    Variante avalistDataSent;
    Variante contractEmmitted;
    Variante emailSent;
    std::string createdAt;
    static const std::vector<Campo<TITAUClass>>& Campos();
};

// creditAnalysisMap of TTransactionCreditAnalysisClass.
struct TCreditAnalysisMapClass : Mensagem<TCreditAnalysisMapClass> {
    std::unique_ptr<TITAUClass> ITAU;
    static const std::vector<Campo<TCreditAnalysisMapClass>>& Campos();
};

// transactionCreditAnalysis of TRetornoFinanceTransactionClass.
struct TTransactionCreditAnalysisClass : Mensagem<TTransactionCreditAnalysisClass> {
    std::string id;
    std::string oauthClient;
    std::string createdAt;
    std::unique_ptr<TCreditAnalysisMapClass> creditAnalysisMap;
    static const std::vector<Campo<TTransactionCreditAnalysisClass>>& Campos();
};

// financeTransaction of TRetornoFinanceTransactionClass.
struct TFinanceTransactionClass : Mensagem<TFinanceTransactionClass> {
    std::string id;
    std::string oauthClient;
    static const std::vector<Campo<TFinanceTransactionClass>>& Campos();
};

// Retorno of TRetornoServico62Class.
struct TRetornoFinanceTransactionClass : Mensagem<TRetornoFinanceTransactionClass> {
    std::unique_ptr<TFinanceTransactionClass> financeTransaction;
    std::unique_ptr<TTransactionCreditAnalysisClass> transactionCreditAnalysis;
    static const std::vector<Campo<TRetornoFinanceTransactionClass>>& Campos();
};

// Reply of service 62.
struct TRetornoServico62Class : Mensagem<TRetornoServico62Class> {
    std::unique_ptr<TStatusClass> Status;
    std::unique_ptr<TRetornoFinanceTransactionClass> Retorno;
    static const std::vector<Campo<TRetornoServico62Class>>& Campos();
};

}  // namespace dms::icarros
