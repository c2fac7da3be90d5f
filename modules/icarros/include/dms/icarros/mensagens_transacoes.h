// The messages of the bank's financing transactions as the classified-ads
// service carries them (services 50 to 54: list, create, read and update a
// transaction, and its credit analysis), of the dealer's enrolment with the
// bank (30) and of the sale notices sent to the financing side (80, a sale;
// 81, its cancellation). Same mapping as the other messages
// (dms/icarros/mapeamento.h): each field one member, key as named, in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dms/icarros/mapeamento.h"
#include "dms/icarros/mensagens.h"

namespace dms::icarros {

// Status of TOperacaoVendaRetorno and TCancelamentoVendaRetorno.
struct TStatusOperacao : Mensagem<TStatusOperacao> {
    std::string Versao;
    std::int32_t Codigo = 0;
    std::string Descricao;
    static const std::vector<Campo<TStatusOperacao>>& Campos();
};

// Request of service 50 (bank transactions of the dealer).
struct TEnvioServico50Class : Mensagem<TEnvioServico50Class> {
    std::string CNPJ;
    static const std::vector<Campo<TEnvioServico50Class>>& Campos();
};

// Elements of identityDocuments in TClientClass.
struct TIdentityDocumentsClass : Mensagem<TIdentityDocumentsClass> {
    std::string DocumentIssuer;
    TData DocumentIssuingDate;
    std::string DocumentLocation;
    std::string DocumentNumber;
    std::string DocumentType;
    static const std::vector<Campo<TIdentityDocumentsClass>>& Campos();
};

// partner of TClientClass: the spouse.
struct TPartnerClass : Mensagem<TPartnerClass> {
    std::string Cpf;
    std::string FullName;
    Extended IncomeTotalValue = 0;
    static const std::vector<Campo<TPartnerClass>>& Campos();
};

// A phone of the financed person: the elements of personalPhones in
// TClientClass and CommercialPhone of TProfessionalDataClass have the same
// members.
template <class C>
struct TTelefone : Mensagem<C> {
    std::int32_t AreaCode = 0;
    std::int32_t CountryCode = 0;
    Extended Extension = 0;
    Extended Number = 0;
    std::string PhoneType;
    static const std::vector<Campo<C>>& Campos() {
        static const std::vector<Campo<C>> campos{
            CampoDe<C, std::int32_t>("AreaCode", &C::AreaCode),
            CampoDe<C, std::int32_t>("CountryCode", &C::CountryCode),
            CampoDe<C, Extended>("Extension", &C::Extension),
            CampoDe<C, Extended>("Number", &C::Number),
            CampoDe<C, std::string>("PhoneType", &C::PhoneType),
        };
        return campos;
    }
};

// Elements of personalPhones in TClientClass.
struct TPersonalPhonesClass : TTelefone<TPersonalPhonesClass> {};

// CommercialPhone of TProfessionalDataClass.
struct TCommercialPhoneClass : TTelefone<TCommercialPhoneClass> {};

// professionalData of TClientClass.
struct TProfessionalDataClass : Mensagem<TProfessionalDataClass> {
    std::string BrazilianCNPJ;
    std::unique_ptr<TCommercialPhoneClass> CommercialPhone;
    std::string CompanyName;
    Extended Income = 0;
    std::string Occupation;
    Extended OtherIncomes = 0;
    std::string Profession;
    static const std::vector<Campo<TProfessionalDataClass>>& Campos();
};

// residentialAddress of TClientClass.
struct TResidentialAddressClass : Mensagem<TResidentialAddressClass> {
    std::string Address;
    std::string City;
    std::string Complement;
    std::string Country;
    std::string Neighborhood;
    std::string Number;
    std::string State;
    std::string ZipCode;
    static const std::vector<Campo<TResidentialAddressClass>>& Campos();
};

// client of TTransacaoClass and Client of TTransacoesClass: the financed person.
struct TClientClass : Mensagem<TClientClass> {
    std::string alternateEmail;
    TData birthDate;
    std::string cpf;
    std::string email;
    std::vector<std::unique_ptr<TIdentityDocumentsClass>> identityDocuments;
    std::string maritalStatus;
    std::string motherName;
    std::string name;
    std::unique_ptr<TPartnerClass> partner;
    std::vector<std::unique_ptr<TPersonalPhonesClass>> personalPhones;
    std::unique_ptr<TProfessionalDataClass> professionalData;
    std::unique_ptr<TResidentialAddressClass> residentialAddress;
    static const std::vector<Campo<TClientClass>>& Campos();
};

// The financing asked for: operationRequest of TTransacaoClass,
// OperationRequest of TTransacoesClass and FinanceOperationRequested of
// TRetornoClass have the same members.
template <class C>
struct TOperacaoPedida : Mensagem<C> {
    Extended Installments = 0;
    Extended TotalValue = 0;
    Extended UpfrontValue = 0;
    std::string VehicleFipeCode;
    std::string VehicleMake;
    std::string VehicleModel;
    std::string VehicleModelYear;
    std::string VehicleMolicarCode;
    std::string VehicleSellerDocument;
    std::string VehicleSellerType;
    static const std::vector<Campo<C>>& Campos() {
        static const std::vector<Campo<C>> campos{
            CampoDe<C, Extended>("Installments", &C::Installments),
            CampoDe<C, Extended>("TotalValue", &C::TotalValue),
            CampoDe<C, Extended>("UpfrontValue", &C::UpfrontValue),
            CampoDe<C, std::string>("VehicleFipeCode", &C::VehicleFipeCode),
            CampoDe<C, std::string>("VehicleMake", &C::VehicleMake),
            CampoDe<C, std::string>("VehicleModel", &C::VehicleModel),
            CampoDe<C, std::string>("VehicleModelYear", &C::VehicleModelYear),
            CampoDe<C, std::string>("VehicleMolicarCode", &C::VehicleMolicarCode),
            CampoDe<C, std::string>("VehicleSellerDocument", &C::VehicleSellerDocument),
            CampoDe<C, std::string>("VehicleSellerType", &C::VehicleSellerType),
        };
        return campos;
    }
};

// operationRequest of TTransacaoClass and OperationRequest of TTransacoesClass.
struct TOperationRequestClass : TOperacaoPedida<TOperationRequestClass> {};

// Elements of Transacoes in TRetornoServico50Class.
struct TTransacoesClass : Mensagem<TTransacoesClass> {
    std::unique_ptr<TClientClass> Client;
    std::string Id;
    std::unique_ptr<TOperationRequestClass> OperationRequest;
    static const std::vector<Campo<TTransacoesClass>>& Campos();
};

// Reply of service 50.
struct TRetornoServico50Class : Mensagem<TRetornoServico50Class> {
    std::unique_ptr<TStatusClass> Status;
    std::vector<std::unique_ptr<TTransacoesClass>> Transacoes;
    static const std::vector<Campo<TRetornoServico50Class>>& Campos();
};

// Transacao of TEnvioServico53Class and of TRetornoServico52Class.
struct TTransacaoClass : Mensagem<TTransacaoClass> {
    std::unique_ptr<TClientClass> client;
    std::string id;
    std::unique_ptr<TOperationRequestClass> operationRequest;
    static const std::vector<Campo<TTransacaoClass>>& Campos();
};

// client of TTransacaoClassAlternate.
struct TClientClassAlternate : Mensagem<TClientClassAlternate> {
    std::string cpf;
    static const std::vector<Campo<TClientClassAlternate>>& Campos();
};

// Transacao of TEnvioServico51ClassAlternate.
struct TTransacaoClassAlternate : Mensagem<TTransacaoClassAlternate> {
    std::unique_ptr<TClientClassAlternate> client;
    Variante id;
    static const std::vector<Campo<TTransacaoClassAlternate>>& Campos();
};

// Request of service 51 (create a transaction).
struct TEnvioServico51ClassAlternate : Mensagem<TEnvioServico51ClassAlternate> {
    std::string CNPJ;
    std::unique_ptr<TTransacaoClassAlternate> Transacao;
    static const std::vector<Campo<TEnvioServico51ClassAlternate>>& Campos();
};

// Retorno of TRetornoServico51Class: the created transaction.
struct TRetornoService51Ret : Mensagem<TRetornoService51Ret> {
    Variante id;
    Variante status;
    Variante message;
    static const std::vector<Campo<TRetornoService51Ret>>& Campos();
};

// Reply of service 51.
struct TRetornoServico51Class : Mensagem<TRetornoServico51Class> {
    std::unique_ptr<TStatusClass> Status;
    std::unique_ptr<TRetornoService51Ret> Retorno;
    static const std::vector<Campo<TRetornoServico51Class>>& Campos();
};

// Request of service 52 (transaction information).
struct TEnvioServico52Class : Mensagem<TEnvioServico52Class> {
    std::string CNPJ;
    std::string TransacaoID;
    static const std::vector<Campo<TEnvioServico52Class>>& Campos();
};

// Reply of service 52.
struct TRetornoServico52Class : Mensagem<TRetornoServico52Class> {
    std::unique_ptr<TStatusClass> Status;
    std::unique_ptr<TTransacaoClass> Transacao;
    static const std::vector<Campo<TRetornoServico52Class>>& Campos();
};

// Request of service 53 (update a transaction).
struct TEnvioServico53Class : Mensagem<TEnvioServico53Class> {
    std::string CNPJ;
    std::unique_ptr<TTransacaoClass> Transacao;
    static const std::vector<Campo<TEnvioServico53Class>>& Campos();
};

// Reply of service 53.
struct TRetornoServico53Class : Mensagem<TRetornoServico53Class> {
    std::string Retorno;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico53Class>>& Campos();
};

// Request of service 54 (credit analysis of a transaction).
struct TEnvioServico54Class : Mensagem<TEnvioServico54Class> {
    std::string Banco;
    std::string CNPJ;
    std::string TransacaoID;
    std::string Local;
    static const std::vector<Campo<TEnvioServico54Class>>& Campos();
};

// Elements of FinanceOperationOptions in TRetornoClass.
struct TFinanceOperationOptionsClass : Mensagem<TFinanceOperationOptionsClass> {
    Extended EffectiveInterest = 0;
    Extended InstallmentValue = 0;
    Extended Installments = 0;
    Extended NominalInterest = 0;
    Extended TotalValue = 0;
    Extended UpfrontValue = 0;
    std::string VehicleFipeCode;
    std::string VehicleMake;
    std::string VehicleModel;
    std::string VehicleModelYear;
    std::string VehicleMolicarCode;
    std::string VehicleSellerDocument;
    std::string VehicleSellerType;
    static const std::vector<Campo<TFinanceOperationOptionsClass>>& Campos();
};

// FinanceOperationRequested of TRetornoClass.
struct TFinanceOperationRequestedClass : TOperacaoPedida<TFinanceOperationRequestedClass> {};

// Elements of MissingFieldsForCreditAnalysis in TRetornoClass.
struct TMissingFieldsForCreditAnalysisClass : Mensagem<TMissingFieldsForCreditAnalysisClass> {
    std::string ErrorType;
    std::string FieldName;
    std::string Message;
    static const std::vector<Campo<TMissingFieldsForCreditAnalysisClass>>& Campos();
};

// Retorno of TRetornoServico54Class: the credit analysis.
struct TRetornoClass : Mensagem<TRetornoClass> {
    std::vector<std::string> ApprovalConditions;
    std::string Bank;
    std::string BankTransactionId;
    std::vector<std::unique_ptr<TFinanceOperationOptionsClass>> FinanceOperationOptions;
    std::unique_ptr<TFinanceOperationRequestedClass> FinanceOperationRequested;
    std::string FlowURL;
    std::vector<std::unique_ptr<TMissingFieldsForCreditAnalysisClass>> MissingFieldsForCreditAnalysis;
    std::string Status;
    static const std::vector<Campo<TRetornoClass>>& Campos();
};

// Reply of service 54.
struct TRetornoServico54Class : Mensagem<TRetornoServico54Class> {
    std::unique_ptr<TRetornoClass> Retorno;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico54Class>>& Campos();
};

// Credencial_Admin of TEnvioAdesaoItau: the administrator credential of the enrolment (a setting of the server).
struct TCredencialAdesaoItau : Mensagem<TCredencialAdesaoItau> {
    std::string usuario;
    std::string senha;
    static const std::vector<Campo<TCredencialAdesaoItau>>& Campos();
};

// Request of service 30 (bank enrolment of the dealer); its reply is not read.
struct TEnvioAdesaoItau : Mensagem<TEnvioAdesaoItau> {
    std::unique_ptr<TCredencialAdesaoItau> Credencial_Admin;
    std::string CNPJ;
    std::string Operacao;
    std::string Sistema;
    std::string Acesso;
    std::string Cross_Sell;
    static const std::vector<Campo<TEnvioAdesaoItau>>& Campos();
};

// Cliente of TOperacaoVendaDetalhe.
struct TOperacaoVendaCliente : Mensagem<TOperacaoVendaCliente> {
    std::string CPFCNPJ;
    std::string TipoPessoa;
    std::string Nome;
    static const std::vector<Campo<TOperacaoVendaCliente>>& Campos();
};

// Veiculo of TOperacaoVendaDetalhe.
struct TOperacaoVendaVeiculo : Mensagem<TOperacaoVendaVeiculo> {
    std::string Chassi;
    std::string Marca;
    std::string Modelo;
    std::string Versao;
    bool ZeroKm = false;
    static const std::vector<Campo<TOperacaoVendaVeiculo>>& Campos();
};

// Negociacao of TOperacaoVendaDetalhe.
struct TOperacaoVendaNegociacao : Mensagem<TOperacaoVendaNegociacao> {
    std::string DataVenda;
    std::int32_t NumeroNota = 0;
    std::int32_t ValorVenda = 0;
    std::int32_t ValorFinanciado = 0;
    static const std::vector<Campo<TOperacaoVendaNegociacao>>& Campos();
};

// Financeira of TOperacaoVendaDetalhe: the finance company.
struct TOperacaoVendaFinanceira : Mensagem<TOperacaoVendaFinanceira> {
    std::string CNPJ;
    std::string Nome;
    static const std::vector<Campo<TOperacaoVendaFinanceira>>& Campos();
};

// Venda of TOperacaoVenda; its four members exist from construction.
struct TOperacaoVendaDetalhe : Mensagem<TOperacaoVendaDetalhe> {
    std::unique_ptr<TOperacaoVendaCliente> Cliente = std::make_unique<TOperacaoVendaCliente>();
    std::unique_ptr<TOperacaoVendaVeiculo> Veiculo = std::make_unique<TOperacaoVendaVeiculo>();
    std::unique_ptr<TOperacaoVendaNegociacao> Negociacao = std::make_unique<TOperacaoVendaNegociacao>();
    std::unique_ptr<TOperacaoVendaFinanceira> Financeira = std::make_unique<TOperacaoVendaFinanceira>();
    static const std::vector<Campo<TOperacaoVendaDetalhe>>& Campos();
};

// Request of service 80 (sale data); Venda exists from construction.
struct TOperacaoVenda : Mensagem<TOperacaoVenda> {
    std::string CNPJ;
    std::unique_ptr<TOperacaoVendaDetalhe> Venda = std::make_unique<TOperacaoVendaDetalhe>();
    static const std::vector<Campo<TOperacaoVenda>>& Campos();
};

// Reply of service 80.
struct TOperacaoVendaRetorno : Mensagem<TOperacaoVendaRetorno> {
    std::unique_ptr<TStatusOperacao> Status;
    double OperacaoId = 0;
    static const std::vector<Campo<TOperacaoVendaRetorno>>& Campos();
};

// Request of service 81 (sale cancellation).
struct TCancelamentoVenda : Mensagem<TCancelamentoVenda> {
    std::string CNPJ;
    double OperacaoId = 0;
    static const std::vector<Campo<TCancelamentoVenda>>& Campos();
};

// Reply of service 81.
struct TCancelamentoVendaRetorno : Mensagem<TCancelamentoVendaRetorno> {
    std::unique_ptr<TStatusOperacao> Status;
    static const std::vector<Campo<TCancelamentoVendaRetorno>>& Campos();
};

}  // namespace dms::icarros
