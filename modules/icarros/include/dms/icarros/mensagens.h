// The messages of the classified-ads web service: the reply status, the
// client's error object, the catalogue services 0 to 11 and the plate
// lookup 76. Each is a plain class whose fields are the members of one JSON
// object, with the key of each member exactly as the field is named and in
// the order declared here (dms/icarros/mapeamento.h). A message owns its
// nested objects and the elements of its arrays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dms/icarros/mapeamento.h"

namespace dms::icarros {

// Status of a reply; Status of nearly every reply message; Codigo 0 means the service was done.
struct TStatusClass : Mensagem<TStatusClass> {
    std::int32_t Codigo = 0;
    std::string Descricao;
    std::string Versao;
    static const std::vector<Campo<TStatusClass>>& Campos();
};

// The client's error message object; not sent to the web service.
struct TErroProcessoClass : Mensagem<TErroProcessoClass> {
    std::string Erro;
    static const std::vector<Campo<TErroProcessoClass>>& Campos();
};

// Request of service 0 (proxy address).
struct TEnvioServico0Class : Mensagem<TEnvioServico0Class> {
    std::string NovoEndereco;
    static const std::vector<Campo<TEnvioServico0Class>>& Campos();
};

// Reply of service 0.
struct TRetornoServico0Class : Mensagem<TRetornoServico0Class> {
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico0Class>>& Campos();
};

// Credenciais of TEnvioServico1Class.
struct TCredenciaisClass : Mensagem<TCredenciaisClass> {
    std::string CNPJ;
    std::string Password;
    std::string Username;
    std::string PasswordF;
    std::string UsernameF;
    static const std::vector<Campo<TCredenciaisClass>>& Campos();
};

// Request of service 1 (dealer credentials).
struct TEnvioServico1Class : Mensagem<TEnvioServico1Class> {
    std::unique_ptr<TCredenciaisClass> Credenciais;
    static const std::vector<Campo<TEnvioServico1Class>>& Campos();
};

// Reply of service 1.
struct TRetornoServico1Class : Mensagem<TRetornoServico1Class> {
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico1Class>>& Campos();
};

// Request of service 2 (colours).
struct TEnvioServico2Class : Mensagem<TEnvioServico2Class> {
    std::string CNPJ;
    static const std::vector<Campo<TEnvioServico2Class>>& Campos();
};

// Elements of Cores in TRetornoServico2Class.
struct TCoresClass : Mensagem<TCoresClass> {
    std::int32_t id = 0;
    std::string nome;
    static const std::vector<Campo<TCoresClass>>& Campos();
};

// Reply of service 2.
struct TRetornoServico2Class : Mensagem<TRetornoServico2Class> {
    std::vector<std::unique_ptr<TCoresClass>> Cores;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico2Class>>& Campos();
};

// Request of service 3 (accessories of a segment).
struct TEnvioServico3Class : Mensagem<TEnvioServico3Class> {
    std::string CNPJ;
    std::string Segmento;
    static const std::vector<Campo<TEnvioServico3Class>>& Campos();
};

// Elements of Acessorios in TRetornoServico3Class.
struct TAcessoriosClass : Mensagem<TAcessoriosClass> {
    std::string categoria;
    bool disponivelCatalogo = false;
    std::int32_t id = 0;
    std::string nome;
    static const std::vector<Campo<TAcessoriosClass>>& Campos();
};

// Reply of service 3.
struct TRetornoServico3Class : Mensagem<TRetornoServico3Class> {
    std::vector<std::unique_ptr<TAcessoriosClass>> Acessorios;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico3Class>>& Campos();
};

// Request of service 4 (fuels).
struct TEnvioServico4Class : Mensagem<TEnvioServico4Class> {
    std::string CNPJ;
    static const std::vector<Campo<TEnvioServico4Class>>& Campos();
};

// Elements of Combustiveis in TRetornoServico4Class.
struct TCombustiveisClass : Mensagem<TCombustiveisClass> {
    std::int32_t id = 0;
    std::string nome;
    static const std::vector<Campo<TCombustiveisClass>>& Campos();
};

// Reply of service 4.
struct TRetornoServico4Class : Mensagem<TRetornoServico4Class> {
    std::vector<std::unique_ptr<TCombustiveisClass>> Combustiveis;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico4Class>>& Campos();
};

// Request of service 5 (makes of a segment).
struct TEnvioServico5Class : Mensagem<TEnvioServico5Class> {
    std::string CNPJ;
    std::string Segmento;
    static const std::vector<Campo<TEnvioServico5Class>>& Campos();
};

// Elements of Marcas in TRetornoServico5Class.
struct TMarcasClass : Mensagem<TMarcasClass> {
    std::int32_t id = 0;
    std::string nome;
    static const std::vector<Campo<TMarcasClass>>& Campos();
};

// Reply of service 5.
struct TRetornoServico5Class : Mensagem<TRetornoServico5Class> {
    std::vector<std::unique_ptr<TMarcasClass>> Marcas;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico5Class>>& Campos();
};

// Request of service 6 (models of a segment).
struct TEnvioServico6Class : Mensagem<TEnvioServico6Class> {
    std::string CNPJ;
    std::string Segmento;
    static const std::vector<Campo<TEnvioServico6Class>>& Campos();
};

// Elements of Modelos in TRetornoServico6Class.
struct TModelosClass : Mensagem<TModelosClass> {
    std::int32_t id = 0;
    Extended imagemVersao = 0;
    std::int32_t marcaId = 0;
    std::string marcaNome;
    std::string nome;
    static const std::vector<Campo<TModelosClass>>& Campos();
};

// Reply of service 6.
struct TRetornoServico6Class : Mensagem<TRetornoServico6Class> {
    std::vector<std::unique_ptr<TModelosClass>> Modelos;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico6Class>>& Campos();
};

// Request of service 7 (transmissions).
struct TEnvioServico7Class : Mensagem<TEnvioServico7Class> {
    std::string CNPJ;
    static const std::vector<Campo<TEnvioServico7Class>>& Campos();
};

// Elements of Transmissoes in TRetornoServico7Class.
struct TTransmissoesClass : Mensagem<TTransmissoesClass> {
    std::int32_t id = 0;
    std::string nome;
    static const std::vector<Campo<TTransmissoesClass>>& Campos();
};

// Reply of service 7.
struct TRetornoServico7Class : Mensagem<TRetornoServico7Class> {
    std::unique_ptr<TStatusClass> Status;
    std::vector<std::unique_ptr<TTransmissoesClass>> Transmissoes;
    static const std::vector<Campo<TRetornoServico7Class>>& Campos();
};

// Request of service 8 (versions of one make), sent through DLL_Versoes_iCarros.
struct TEnvioServico8Class : Mensagem<TEnvioServico8Class> {
    std::string CNPJ;
    std::string Segmento;
    std::int32_t MarcaID = 0;
    static const std::vector<Campo<TEnvioServico8Class>>& Campos();
};

// Elements of Versoes in TRetornoServico8Class.
struct TVersoesClass : Mensagem<TVersoesClass> {
    std::int32_t AnoFinal = 0;
    std::int32_t AnoInicial = 0;
    bool EmLinha = false;
    std::string FipeId;
    std::vector<std::string> Fotos;
    std::vector<std::string> FotosWithVersion;
    std::int32_t Id = 0;
    std::int32_t MarcaId = 0;
    std::int32_t ModeloId = 0;
    Extended ModeloImagemVersao = 0;
    std::int32_t MolicarId = 0;
    std::string Nome;
    std::vector<std::int32_t> Opcionais;
    Extended PrecoZeroKm = 0;
    static const std::vector<Campo<TVersoesClass>>& Campos();
};

// Reply of service 8.
struct TRetornoServico8Class : Mensagem<TRetornoServico8Class> {
    std::unique_ptr<TStatusClass> Status;
    std::vector<std::unique_ptr<TVersoesClass>> Versoes;
    static const std::vector<Campo<TRetornoServico8Class>>& Campos();
};

// Request of service 9 (advertising providers).
struct TEnvioServico9Class : Mensagem<TEnvioServico9Class> {
    std::string CNPJ;
    static const std::vector<Campo<TEnvioServico9Class>>& Campos();
};

// Elements of Provedores in TRetornoServico9Class.
struct TProvedoresClass : Mensagem<TProvedoresClass> {
    std::string Feature1Name;
    std::int32_t Id = 0;
    std::string Name;
    std::string Priority1Name;
    std::string Priority2Name;
    std::string Priority3Name;
    std::string Priority4Name;
    std::string Priority5Name;
    std::string Segmento;
    static const std::vector<Campo<TProvedoresClass>>& Campos();
};

// Reply of service 9.
struct TRetornoServico9Class : Mensagem<TRetornoServico9Class> {
    std::vector<std::unique_ptr<TProvedoresClass>> Provedores;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico9Class>>& Campos();
};

// Request of service 10 (reference prices of a version, year and mileage).
struct TEnvioServico10Class : Mensagem<TEnvioServico10Class> {
    std::int32_t Ano = 0;
    std::string CNPJ;
    std::int32_t Km = 0;
    std::string UF;
    Extended VersaoID = 0;
    static const std::vector<Campo<TEnvioServico10Class>>& Campos();
};

// A quotation of reference prices: the national one (cotacaoBrasil of
// TPrecosClass) and the one in the branch's state (cotacaoUF) have the same
// members.
template <class C>
struct TCotacao : Mensagem<C> {
    std::int32_t anoModelo = 0;
    bool hasMassaCritica = false;
    Extended precoFipe = 0;
    Extended precoMaximo = 0;
    Extended precoMedio = 0;
    Extended precoMinimo = 0;
    Extended totalAnuncios = 0;
    std::string ufId;
    Extended versaoId = 0;
    static const std::vector<Campo<C>>& Campos() {
        static const std::vector<Campo<C>> campos{
            CampoDe<C, std::int32_t>("anoModelo", &C::anoModelo),
            CampoDe<C, bool>("hasMassaCritica", &C::hasMassaCritica),
            CampoDe<C, Extended>("precoFipe", &C::precoFipe),
            CampoDe<C, Extended>("precoMaximo", &C::precoMaximo),
            CampoDe<C, Extended>("precoMedio", &C::precoMedio),
            CampoDe<C, Extended>("precoMinimo", &C::precoMinimo),
            CampoDe<C, Extended>("totalAnuncios", &C::totalAnuncios),
            CampoDe<C, std::string>("ufId", &C::ufId),
            CampoDe<C, Extended>("versaoId", &C::versaoId),
        };
        return campos;
    }
};

// CotacaoBrasil of TPrecosClass (national quotation).
struct TCotacaoBrasilClass : TCotacao<TCotacaoBrasilClass> {};

// CotacaoUF of TPrecosClass (quotation in the branch's state).
struct TCotacaoUFClass : TCotacao<TCotacaoUFClass> {};

// Precos of TRetornoServico10Class.
struct TPrecosClass : Mensagem<TPrecosClass> {
    std::int32_t anoModelo = 0;
    std::unique_ptr<TCotacaoBrasilClass> cotacaoBrasil;
    std::unique_ptr<TCotacaoUFClass> cotacaoUF;
    Extended precoFipe = 0;
    std::string ufId;
    Extended versaoId = 0;
    bool zeroKm = false;
    static const std::vector<Campo<TPrecosClass>>& Campos();
};

// Reply of service 10.
struct TRetornoServico10Class : Mensagem<TRetornoServico10Class> {
    std::unique_ptr<TPrecosClass> Precos;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico10Class>>& Campos();
};

// Request of service 11 (dealers and publishing plans).
struct TEnvioServico11Class : Mensagem<TEnvioServico11Class> {
    std::string CNPJ;
    static const std::vector<Campo<TEnvioServico11Class>>& Campos();
};

// Elements of dealerPublishPlans in TDealersClass.
struct TDealerPublishPlansClass : Mensagem<TDealerPublishPlansClass> {
    std::int32_t id = 0;
    std::int32_t dealerId = 0;
    std::int32_t publishProviderId = 0;
    bool zeroKm = false;
    std::int32_t priority1Qty = 0;
    std::int32_t priority2Qty = 0;
    std::int32_t priority3Qty = 0;
    std::int32_t priority4Qty = 0;
    std::int32_t priority5Qty = 0;
    std::int32_t feature1Qty = 0;
    std::int32_t feature2Qty = 0;
    std::int32_t feature3Qty = 0;
    static const std::vector<Campo<TDealerPublishPlansClass>>& Campos();
};

// Elements of Dealers in TRetornoServico11Class.
struct TDealersClass : Mensagem<TDealersClass> {
    std::int32_t id = 0;
    std::string name;
    Extended cnpj = 0;
    std::string phone;
    Extended latitude = 0;
    Extended longitude = 0;
    std::string address;
    Extended city = 0;
    std::string estate;
    Extended imagemVersao = 0;
    std::vector<std::unique_ptr<TDealerPublishPlansClass>> dealerPublishPlans;
    std::string segments;
    static const std::vector<Campo<TDealersClass>>& Campos();
};

// Reply of service 11.
struct TRetornoServico11Class : Mensagem<TRetornoServico11Class> {
    std::vector<std::unique_ptr<TDealersClass>> Dealers;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico11Class>>& Campos();
};

// Request of service 76 (vehicle data by licence plate).
struct TEnvioServico76Class : Mensagem<TEnvioServico76Class> {
    std::string CNPJ;
    std::string Placa;
    static const std::vector<Campo<TEnvioServico76Class>>& Campos();
};

// Retorno of TRetornoServico76Class.
struct TDadosVeiculoClass : Mensagem<TDadosVeiculoClass> {
    Variante id;
    std::string placa;
    std::string marca;
    std::string modelo;
    std::int32_t anoFabricacao = 0;
    std::int32_t anoModelo = 0;
    std::string combustivel;
    std::string cor;
    std::string codigoFipe;
    std::vector<std::int32_t> opcionais;
    std::int32_t cambioAutomatico = 0;
    std::int32_t portas = 0;
    Variante marcaId;
    std::int32_t modeloId = 0;
    std::int32_t combustivelId = 0;
    std::string corId;
    static const std::vector<Campo<TDadosVeiculoClass>>& Campos();
};

// Local of TRetornoServico76Class.
struct TDadosVeiculoLocalClass : Mensagem<TDadosVeiculoLocalClass> {
    std::string combustivelLocal;
    std::string corLocal;
    std::string modeloLocal;
    static const std::vector<Campo<TDadosVeiculoLocalClass>>& Campos();
};

// Reply of service 76; Local is filled by the server with the dealership's own codes before the reply is handed to the client as JSON.
struct TRetornoServico76Class : Mensagem<TRetornoServico76Class> {
    std::unique_ptr<TStatusClass> Status;
    std::unique_ptr<TDadosVeiculoClass> Retorno;
    std::unique_ptr<TDadosVeiculoLocalClass> Local;
    static const std::vector<Campo<TRetornoServico76Class>>& Campos();
};
}  // namespace dms::icarros
