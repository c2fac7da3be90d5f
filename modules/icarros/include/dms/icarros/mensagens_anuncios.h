// The messages of the ad services (publish, list, update and delete ads and
// their pictures), of the marketplace ads, of the lead downloads, and the
// customer-care contact the server builds from a lead. Same mapping as the
// catalogue messages (dms/icarros/mapeamento.h): each field is one JSON
// member under its own name, case included, in the order declared here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dms/icarros/mapeamento.h"
#include "dms/icarros/mensagens.h"

namespace dms::icarros {

// Request of service 12 (published ads).
struct TEnvioServico12Class : Mensagem<TEnvioServico12Class> {
    std::string CNPJ;
    std::int32_t DealerID = 0;
    static const std::vector<Campo<TEnvioServico12Class>>& Campos();
};

// Elements of publishes in TAnuncioClass and of Publishes in TAnunciosClass: one publication of an ad on a plan.
struct TPublishesClass : Mensagem<TPublishesClass> {
    bool feature1 = false;
    bool feature2 = false;
    bool feature3 = false;
    std::int32_t planId = 0;
    Extended priority = 0;
    static const std::vector<Campo<TPublishesClass>>& Campos();
};

// Elements of Anuncios in TRetornoServico12Class.
struct TAnunciosClass : Mensagem<TAnunciosClass> {
    std::int32_t ColorId = 0;
    double CreationDate = 0;
    std::int32_t DealerId = 0;
    Extended Doors = 0;
    std::vector<Extended> EquipmentsIds;
    std::int32_t FuelId = 0;
    std::int32_t Id = 0;
    std::int32_t Km = 0;
    double LastUpdate = 0;
    std::int32_t ModelYear = 0;
    std::vector<std::string> PhotosIds;
    std::string Plate;
    Extended Price = 0;
    Extended PriceResale = 0;
    std::int32_t ProductionYear = 0;
    std::vector<std::unique_ptr<TPublishesClass>> Publishes;
    std::string Text;
    std::int32_t TrimId = 0;
    static const std::vector<Campo<TAnunciosClass>>& Campos();
};

// Reply of service 12.
struct TRetornoServico12Class : Mensagem<TRetornoServico12Class> {
    std::vector<std::unique_ptr<TAnunciosClass>> Anuncios;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico12Class>>& Campos();
};

// Anuncio of TEnvioServico13Class and of TEnvioServico16Class.
struct TAnuncioClass : Mensagem<TAnuncioClass> {
    std::int32_t colorId = 0;
    std::int32_t dealerId = 0;
    std::int32_t doors = 0;
    std::vector<std::int32_t> equipmentsIds;
    std::int32_t fuelId = 0;
    std::int32_t id = 0;
    std::int32_t km = 0;
    std::int32_t modelYear = 0;
    std::string plate;
    Extended price = 0;
    Extended priceResale = 0;
    std::int32_t productionYear = 0;
    std::vector<std::unique_ptr<TPublishesClass>> publishes;
    std::string text;
    std::int32_t trimId = 0;
    static const std::vector<Campo<TAnuncioClass>>& Campos();
};

// Request of service 13 (publish an ad).
struct TEnvioServico13Class : Mensagem<TEnvioServico13Class> {
    std::unique_ptr<TAnuncioClass> Anuncio;
    std::string CNPJ;
    std::int32_t DealerID = 0;
    static const std::vector<Campo<TEnvioServico13Class>>& Campos();
};

// Reply of service 13.
struct TRetornoServico13Class : Mensagem<TRetornoServico13Class> {
    std::string Retorno;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico13Class>>& Campos();
};

// Request of service 14 (delete an ad).
struct TEnvioServico14Class : Mensagem<TEnvioServico14Class> {
    std::int32_t AnuncioID = 0;
    std::string CNPJ;
    std::int32_t DealerID = 0;
    static const std::vector<Campo<TEnvioServico14Class>>& Campos();
};

// Reply of service 14.
struct TRetornoServico14Class : Mensagem<TRetornoServico14Class> {
    std::string Retorno;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico14Class>>& Campos();
};

// Request of service 15 (ad information).
struct TEnvioServico15Class : Mensagem<TEnvioServico15Class> {
    std::int32_t AnuncioID = 0;
    std::string CNPJ;
    std::int32_t DealerID = 0;
    static const std::vector<Campo<TEnvioServico15Class>>& Campos();
};

// Reply of service 15.
struct TRetornoServico15Class : Mensagem<TRetornoServico15Class> {
    std::string Retorno;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico15Class>>& Campos();
};

// Request of service 16 (update an ad).
struct TEnvioServico16Class : Mensagem<TEnvioServico16Class> {
    std::unique_ptr<TAnuncioClass> Anuncio;
    std::string CNPJ;
    std::int32_t DealerID = 0;
    static const std::vector<Campo<TEnvioServico16Class>>& Campos();
};

// Reply of service 16.
struct TRetornoServico16Class : Mensagem<TRetornoServico16Class> {
    std::string Retorno;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico16Class>>& Campos();
};

// Imagem of TEnvioServico17Class.
struct TImagemClass : Mensagem<TImagemClass> {
    std::string conteudo;
    std::string mimetype;
    static const std::vector<Campo<TImagemClass>>& Campos();
};

// Request of service 17 (send an ad picture).
struct TEnvioServico17Class : Mensagem<TEnvioServico17Class> {
    std::int32_t AnuncioID = 0;
    std::string CNPJ;
    std::int32_t DealerID = 0;
    std::unique_ptr<TImagemClass> Imagem;
    static const std::vector<Campo<TEnvioServico17Class>>& Campos();
};

// Reply of service 17; Retorno is the new picture's id.
struct TRetornoServico17Class : Mensagem<TRetornoServico17Class> {
    std::int32_t Retorno = 0;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico17Class>>& Campos();
};

// Request of service 18 (delete an ad picture).
struct TEnvioServico18Class : Mensagem<TEnvioServico18Class> {
    std::int32_t AnuncioID = 0;
    std::string CNPJ;
    std::int32_t DealerID = 0;
    std::int32_t ImagemID = 0;
    static const std::vector<Campo<TEnvioServico18Class>>& Campos();
};

// Reply of service 18.
struct TRetornoServico18Class : Mensagem<TRetornoServico18Class> {
    std::string Retorno;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico18Class>>& Campos();
};

// Request of service 19 (picture order).
struct TEnvioServico19Class : Mensagem<TEnvioServico19Class> {
    std::int32_t AnuncioID = 0;
    std::string CNPJ;
    std::int32_t DealerID = 0;
    std::string Ordem;
    static const std::vector<Campo<TEnvioServico19Class>>& Campos();
};

// Reply of service 19.
struct TRetornoServico19Class : Mensagem<TRetornoServico19Class> {
    std::string Retorno;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico19Class>>& Campos();
};

// Request of service 20 (leads).
struct TEnvioServico20Class : Mensagem<TEnvioServico20Class> {
    std::string CNPJ;
    std::int32_t DealerID = 0;
    static const std::vector<Campo<TEnvioServico20Class>>& Campos();
};

// Elements of leadsAnuncio in TLeadsClass: an interest in an ad.
struct TLeadsAnuncioClass : Mensagem<TLeadsAnuncioClass> {
    Variante anoModelo;
    std::int32_t anuncianteId = 0;
    Variante anuncioId;
    double data = 0;
    double leadId = 0;
    std::string mensagem;
    Variante placa;
    bool preanaliseFinanciamento = false;
    Variante precoVeiculo;
    std::int32_t statusLead = 0;
    std::string titulo;
    Extended versaoId = 0;
    static const std::vector<Campo<TLeadsAnuncioClass>>& Campos();
};

// Elements of leadsFinanciamento in TLeadsClass: a financing request.
struct TLeadsFinanciamentoClass : Mensagem<TLeadsFinanciamentoClass> {
    std::int32_t anoModelo = 0;
    Variante anuncioId;
    bool completo = false;
    double data = 0;
    Variante entradaPretendida;
    double fichaFinanciamentoId = 0;
    bool fichaPreanalisada = false;
    bool hasCondicoesPretendidas = false;
    std::string mensagem;
    Variante numeroParcelas;
    std::string placa;
    Extended precoVeiculo = 0;
    Variante propostaCredlineId;
    std::string statusProposta;
    std::string titulo;
    Variante valorParcela;
    Extended versaoId = 0;
    static const std::vector<Campo<TLeadsFinanciamentoClass>>& Campos();
};

// Elements of Leads in TRetornoServico20Class and TRetornoServico21Class: one interested person.
struct TLeadsClass : Mensagem<TLeadsClass> {
    std::string allTelefones;
    std::int32_t AnuncianteId = 0;
    Variante cidadeId;
    Variante cpf;
    double dataUltimaInteracao = 0;
    std::string ddd;
    std::string email;
    std::string inconsistencias;
    bool hasFinanciamentoPreanalisado = false;
    bool hasFinanciamentoAprovado = false;
    bool hasFinanciamentoReprovado = false;
    bool hasFichaCompleta = false;
    std::vector<std::unique_ptr<TLeadsAnuncioClass>> leadsAnuncio;
    std::vector<std::unique_ptr<TLeadsFinanciamentoClass>> leadsFinanciamento;
    std::string nome;
    Variante parcelaPreAnalisada;
    std::vector<std::string> telefones;
    static const std::vector<Campo<TLeadsClass>>& Campos();
};

// Reply of service 20.
struct TRetornoServico20Class : Mensagem<TRetornoServico20Class> {
    std::vector<std::unique_ptr<TLeadsClass>> Leads;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico20Class>>& Campos();
};

// Request of service 21 (leads since a date and time).
struct TEnvioServico21Class : Mensagem<TEnvioServico21Class> {
    std::string CNPJ;
    std::string DataInicio;
    std::int32_t DealerID = 0;
    static const std::vector<Campo<TEnvioServico21Class>>& Campos();
};

// Reply of service 21.
struct TRetornoServico21Class : Mensagem<TRetornoServico21Class> {
    std::vector<std::unique_ptr<TLeadsClass>> Leads;
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico21Class>>& Campos();
};

// A customer-care contact built by the server from a lead (service 21); not sent to the web service.
struct TContato : Mensagem<TContato> {
    Variante Empresa;
    Variante Revenda;
    std::string CidadeRevenda;
    std::string Nome;
    std::int32_t DDD = 0;
    std::int64_t Telefone = 0;
    std::vector<std::string> Telefones;
    double CPF = 0;
    std::string Descricao;
    std::string Interesse;
    std::string Modelo;
    std::string Email;
    std::string Chassi;
    std::string Placa;
    double LeadId = 0;
    double FinanciamentoId = 0;
    double PrecoPretendido = 0;
    bool preanaliseFinanciamento = false;
    static const std::vector<Campo<TContato>>& Campos();
};

// Anuncio of TEnvioServico70Class.
struct TAnuncioMarketPlaces70Class : Mensagem<TAnuncioMarketPlaces70Class> {
    Variante id;
    std::int32_t trimId = 0;
    std::int32_t productionYear = 0;
    std::int32_t modelYear = 0;
    std::int32_t doors = 0;
    std::int32_t colorId = 0;
    Extended dealerPhone = 0;
    std::int32_t km = 0;
    Extended price = 0;
    Extended priceResale = 0;
    std::int32_t fuelId = 0;
    std::string plate;
    std::int32_t makeId = 0;
    std::int32_t modelId = 0;
    std::string state;
    std::string tipoAnuncio;
    std::vector<std::int32_t> equipmentsIds;
    std::string text;
    std::int32_t dealerId = 0;
    static const std::vector<Campo<TAnuncioMarketPlaces70Class>>& Campos();
};

// Request of service 70 (publish or update a marketplace ad).
struct TEnvioServico70Class : Mensagem<TEnvioServico70Class> {
    std::string CNPJ;
    std::unique_ptr<TAnuncioMarketPlaces70Class> Anuncio;
    static const std::vector<Campo<TEnvioServico70Class>>& Campos();
};

// Retorno of TRetornoServico70Class: the marketplace ad as stored by the service.
struct TRetornoMarketPlaces70Class : Mensagem<TRetornoMarketPlaces70Class> {
    Variante id;
    Variante plate;
    Variante text;
    Variante trimName;
    Variante video;
    Variante zipcode;
    Variante state;
    Variante urlPhotos;
    Variante trimId;
    Variante colorId;
    Variante km;
    Variante fuelId;
    Variante dealerId;
    Variante makeId;
    Variante modelId;
    Variante dealerPhone;
    Variante doors;
    Variante modelYear;
    Variante productionYear;
    Variante transmission;
    Variante spotLight;
    Variante photosIds;
    std::vector<std::string> tags;
    std::vector<std::string> equipmentsIds;
    Variante price;
    Variante priceResale;
    Variante creationDate;
    Variante lastInteration;
    Variante tipoAnuncio;
    static const std::vector<Campo<TRetornoMarketPlaces70Class>>& Campos();
};

// Reply of service 70.
struct TRetornoServico70Class : Mensagem<TRetornoServico70Class> {
    std::unique_ptr<TStatusClass> Status;
    std::unique_ptr<TRetornoMarketPlaces70Class> Retorno;
    static const std::vector<Campo<TRetornoServico70Class>>& Campos();
};

// Request of service 71 (delete a marketplace ad).
struct TEnvioServico71Class : Mensagem<TEnvioServico71Class> {
    std::string CNPJ;
    std::int32_t DealerID = 0;
    std::string AnuncioID;
    static const std::vector<Campo<TEnvioServico71Class>>& Campos();
};

// Reply of service 71.
struct TRetornoServico71Class : Mensagem<TRetornoServico71Class> {
    std::unique_ptr<TStatusClass> Status;
    std::string Retorno;
    static const std::vector<Campo<TRetornoServico71Class>>& Campos();
};

// Request of service 72 (marketplace ads).
struct TEnvioServico72Class : Mensagem<TEnvioServico72Class> {
    std::string CNPJ;
    std::int32_t DealerID = 0;
    static const std::vector<Campo<TEnvioServico72Class>>& Campos();
};

// ICARROS of TPublishes72Class: the publication on the classified-ads site.
struct TICARROS72Class : Mensagem<TICARROS72Class> {
    Variante feature1;
    Variante feature2;
    Variante feature3;
    std::string trimId;
    std::string planId;
    std::string priorityId;
    static const std::vector<Campo<TICARROS72Class>>& Campos();
};

// Publishes of TAnuncioMarketPlacesClass.
struct TPublishes72Class : Mensagem<TPublishes72Class> {
    std::unique_ptr<TICARROS72Class> ICARROS;
    static const std::vector<Campo<TPublishes72Class>>& Campos();
};

// Elements of Retorno in TRetornoServico72Class.
struct TAnuncioMarketPlacesClass : Mensagem<TAnuncioMarketPlacesClass> {
    Variante id;
    Variante plate;
    Variante text;
    Variante trimName;
    Variante video;
    Variante zipcode;
    Variante state;
    Variante urlPhotos;
    Variante trimId;
    Variante colorId;
    Variante km;
    Variante fuelId;
    Variante dealerId;
    Variante makeId;
    Variante modelId;
    Variante dealerPhone;
    Variante doors;
    Variante modelYear;
    Variante productionYear;
    Variante transmission;
    Variante spotLight;
    std::vector<std::string> photosIds;
    std::vector<std::string> tags;
    std::vector<std::string> equipmentsIds;
    Variante price;
    Variante priceResale;
    Variante creationDate;
    std::unique_ptr<TPublishes72Class> publishes;
    Variante lastInteration;
    Variante tipoAnuncio;
    static const std::vector<Campo<TAnuncioMarketPlacesClass>>& Campos();
};

// Reply of service 72.
struct TRetornoServico72Class : Mensagem<TRetornoServico72Class> {
    std::unique_ptr<TStatusClass> Status;
    std::vector<std::unique_ptr<TAnuncioMarketPlacesClass>> Retorno;
    static const std::vector<Campo<TRetornoServico72Class>>& Campos();
};

// Imagem of TEnvioServico73Class.
struct TImagemServico73Class : Mensagem<TImagemServico73Class> {
    std::string conteudo;
    std::string mimetype;
    std::string nome;
    std::string nomeSemExtensao;
    static const std::vector<Campo<TImagemServico73Class>>& Campos();
};

// Request of service 73 (send a marketplace picture).
struct TEnvioServico73Class : Mensagem<TEnvioServico73Class> {
    std::string CNPJ;
    std::int32_t DealerID = 0;
    std::string AnuncioID;
    std::unique_ptr<TImagemServico73Class> Imagem;
    static const std::vector<Campo<TEnvioServico73Class>>& Campos();
};

// Reply of service 73.
struct TRetornoServico73Class : Mensagem<TRetornoServico73Class> {
    std::unique_ptr<TStatusClass> Status;
    std::string Retorno;
    static const std::vector<Campo<TRetornoServico73Class>>& Campos();
};

// Request of service 74 (delete a marketplace picture).
struct TEnvioServico74Class : Mensagem<TEnvioServico74Class> {
    std::string CNPJ;
    std::int32_t DealerID = 0;
    std::string AnuncioID;
    std::string ImagemID;
    static const std::vector<Campo<TEnvioServico74Class>>& Campos();
};

// Reply of service 74.
struct TRetornoServico74Class : Mensagem<TRetornoServico74Class> {
    std::unique_ptr<TStatusClass> Status;
    static const std::vector<Campo<TRetornoServico74Class>>& Campos();
};
}  // namespace dms::icarros
