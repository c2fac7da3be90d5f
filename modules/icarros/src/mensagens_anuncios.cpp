/*
 * Supplies the name-to-member tables for ads, their images, leads and customer contacts, covering
 * services 12 to 21 and 70 to 74. Each Campos() fills a function-local static on its first call
 * and returns it by constant reference after that. For service 21 the lead batch fills a request,
 * turns it into JSON, reads the reply from JSON and copies its lead entries into TContato objects.
 * Services 70 to 74 have classes of their own even where the fields resemble those of services 12
 * to 19, so a change to one family must be carried to the other by hand.
 */
#include "dms/icarros/mensagens_anuncios.h"

namespace dms::icarros {

// Every request in these tables carries CNPJ, and each except service 70's also has a DealerID
// entry.
const std::vector<Campo<TEnvioServico12Class>>& TEnvioServico12Class::Campos() {
    using C = TEnvioServico12Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
    };
    return campos;
}

// The plan and priority of one publication, with three features. TICARROS72Class is the near twin
// for service 72, but it adds trimId and calls the priority priorityId.
const std::vector<Campo<TPublishesClass>>& TPublishesClass::Campos() {
    using C = TPublishesClass;
    // Two or three entries on a line are only layout; each CampoDe call is still one element of
    // the vector.
    static const std::vector<Campo<C>> campos{
        CampoDe("feature1", &C::feature1), CampoDe("feature2", &C::feature2), CampoDe("feature3", &C::feature3),
        CampoDe("planId", &C::planId),     CampoDe("priority", &C::priority),
    };
    return campos;
}

// Ads as service 12 returns them, with capitalised names. TAnuncioClass has the same fields in
// lower camel case, so neither table can stand in for the other when JSON keys are matched by
// exact text.
const std::vector<Campo<TAnunciosClass>>& TAnunciosClass::Campos() {
    using C = TAnunciosClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("ColorId", &C::ColorId),
        CampoDe("CreationDate", &C::CreationDate),
        CampoDe("DealerId", &C::DealerId),
        CampoDe("Doors", &C::Doors),
        CampoDe("EquipmentsIds", &C::EquipmentsIds),
        CampoDe("FuelId", &C::FuelId),
        CampoDe("Id", &C::Id),
        CampoDe("Km", &C::Km),
        CampoDe("LastUpdate", &C::LastUpdate),
        CampoDe("ModelYear", &C::ModelYear),
        CampoDe("PhotosIds", &C::PhotosIds),
        CampoDe("Plate", &C::Plate),
        CampoDe("Price", &C::Price),
        CampoDe("PriceResale", &C::PriceResale),
        CampoDe("ProductionYear", &C::ProductionYear),
        CampoDe("Publishes", &C::Publishes),
        CampoDe("Text", &C::Text),
        CampoDe("TrimId", &C::TrimId),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico12Class>>& TRetornoServico12Class::Campos() {
    using C = TRetornoServico12Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Anuncios", &C::Anuncios),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// Fifteen of the eighteen fields in TAnunciosClass, without CreationDate, LastUpdate and
// PhotosIds. A field that should be both sent and listed needs an entry in both tables, each with
// its own spelling.
const std::vector<Campo<TAnuncioClass>>& TAnuncioClass::Campos() {
    using C = TAnuncioClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("colorId", &C::colorId),
        CampoDe("dealerId", &C::dealerId),
        CampoDe("doors", &C::doors),
        CampoDe("equipmentsIds", &C::equipmentsIds),
        CampoDe("fuelId", &C::fuelId),
        CampoDe("id", &C::id),
        CampoDe("km", &C::km),
        CampoDe("modelYear", &C::modelYear),
        CampoDe("plate", &C::plate),
        CampoDe("price", &C::price),
        CampoDe("priceResale", &C::priceResale),
        CampoDe("productionYear", &C::productionYear),
        CampoDe("publishes", &C::publishes),
        CampoDe("text", &C::text),
        CampoDe("trimId", &C::trimId),
    };
    return campos;
}

// The ad goes as a whole under Anuncio and there is no separate AnuncioID entry. Service 16 uses
// the same three names.
const std::vector<Campo<TEnvioServico13Class>>& TEnvioServico13Class::Campos() {
    using C = TEnvioServico13Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Anuncio", &C::Anuncio),
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
    };
    return campos;
}

// Replies of services 13 to 19 share this shape, Retorno and then Status. Services 70 to 73 have
// the same two names with Status first.
const std::vector<Campo<TRetornoServico13Class>>& TRetornoServico13Class::Campos() {
    using C = TRetornoServico13Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Retorno", &C::Retorno),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// Identifies an existing ad by AnuncioID and sends no ad data. Service 15 has exactly the same
// entries, so the content of a request doesn't show which of the two it is for; the service number
// has to be right.
const std::vector<Campo<TEnvioServico14Class>>& TEnvioServico14Class::Campos() {
    using C = TEnvioServico14Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("AnuncioID", &C::AnuncioID),
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico14Class>>& TRetornoServico14Class::Campos() {
    using C = TRetornoServico14Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Retorno", &C::Retorno),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

const std::vector<Campo<TEnvioServico15Class>>& TEnvioServico15Class::Campos() {
    using C = TEnvioServico15Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("AnuncioID", &C::AnuncioID),
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico15Class>>& TRetornoServico15Class::Campos() {
    using C = TRetornoServico15Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Retorno", &C::Retorno),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// Same names as the request of service 13. The two classes remain separate types, so a function
// written for one doesn't accept the other.
const std::vector<Campo<TEnvioServico16Class>>& TEnvioServico16Class::Campos() {
    using C = TEnvioServico16Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Anuncio", &C::Anuncio),
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico16Class>>& TRetornoServico16Class::Campos() {
    using C = TRetornoServico16Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Retorno", &C::Retorno),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// MascaraDadosPessoais does not count "conteudo" as a personal key, so the content passes through
// it at full length. TImagemServico73Class has these two entries and two file names besides.
const std::vector<Campo<TImagemClass>>& TImagemClass::Campos() {
    using C = TImagemClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("conteudo", &C::conteudo),
        CampoDe("mimetype", &C::mimetype),
    };
    return campos;
}

// Sends the image itself under Imagem, together with the ad it belongs to. Service 18 has ImagemID
// in its place and so refers to an image without its content.
const std::vector<Campo<TEnvioServico17Class>>& TEnvioServico17Class::Campos() {
    using C = TEnvioServico17Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("AnuncioID", &C::AnuncioID),
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
        CampoDe("Imagem", &C::Imagem),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico17Class>>& TRetornoServico17Class::Campos() {
    using C = TRetornoServico17Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Retorno", &C::Retorno),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// Needs both ids: the ad in AnuncioID and the image in ImagemID.
const std::vector<Campo<TEnvioServico18Class>>& TEnvioServico18Class::Campos() {
    using C = TEnvioServico18Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("AnuncioID", &C::AnuncioID),
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
        CampoDe("ImagemID", &C::ImagemID),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico18Class>>& TRetornoServico18Class::Campos() {
    using C = TRetornoServico18Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Retorno", &C::Retorno),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// Ordem takes the place that Imagem and ImagemID have in the requests of services 17 and 18; no
// single image is named here.
const std::vector<Campo<TEnvioServico19Class>>& TEnvioServico19Class::Campos() {
    using C = TEnvioServico19Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("AnuncioID", &C::AnuncioID),
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
        CampoDe("Ordem", &C::Ordem),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico19Class>>& TRetornoServico19Class::Campos() {
    using C = TRetornoServico19Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Retorno", &C::Retorno),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// Has no start date, which is what sets it apart from service 21: that request adds DataInicio to
// the same two entries.
const std::vector<Campo<TEnvioServico20Class>>& TEnvioServico20Class::Campos() {
    using C = TEnvioServico20Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
    };
    return campos;
}

// ContatosDosLeads takes leadId, mensagem, titulo, anuncioId, precoVeiculo and
// preanaliseFinanciamento from this entry, so those names matter to the contacts; the rest are not
// read there. An entry whose leadId is zero or negative gives no contact.
const std::vector<Campo<TLeadsAnuncioClass>>& TLeadsAnuncioClass::Campos() {
    using C = TLeadsAnuncioClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("anoModelo", &C::anoModelo),
        CampoDe("anuncianteId", &C::anuncianteId),
        CampoDe("anuncioId", &C::anuncioId),
        CampoDe("data", &C::data),
        CampoDe("leadId", &C::leadId),
        CampoDe("mensagem", &C::mensagem),
        CampoDe("placa", &C::placa),
        CampoDe("preanaliseFinanciamento", &C::preanaliseFinanciamento),
        CampoDe("precoVeiculo", &C::precoVeiculo),
        CampoDe("statusLead", &C::statusLead),
        CampoDe("titulo", &C::titulo),
        CampoDe("versaoId", &C::versaoId),
    };
    return campos;
}

// Has no leadId: ContatosDosLeads identifies such a contact by fichaFinanciamentoId. Nor is there
// a preanaliseFinanciamento entry, and the contact gets a fixed false for it. The similar
// fichaPreanalisada is not read there.
const std::vector<Campo<TLeadsFinanciamentoClass>>& TLeadsFinanciamentoClass::Campos() {
    using C = TLeadsFinanciamentoClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("anoModelo", &C::anoModelo),
        CampoDe("anuncioId", &C::anuncioId),
        CampoDe("completo", &C::completo),
        CampoDe("data", &C::data),
        CampoDe("entradaPretendida", &C::entradaPretendida),
        CampoDe("fichaFinanciamentoId", &C::fichaFinanciamentoId),
        CampoDe("fichaPreanalisada", &C::fichaPreanalisada),
        CampoDe("hasCondicoesPretendidas", &C::hasCondicoesPretendidas),
        CampoDe("mensagem", &C::mensagem),
        CampoDe("numeroParcelas", &C::numeroParcelas),
        CampoDe("placa", &C::placa),
        CampoDe("precoVeiculo", &C::precoVeiculo),
        CampoDe("propostaCredlineId", &C::propostaCredlineId),
        CampoDe("statusProposta", &C::statusProposta),
        CampoDe("titulo", &C::titulo),
        CampoDe("valorParcela", &C::valorParcela),
        CampoDe("versaoId", &C::versaoId),
    };
    return campos;
}

// One person with two lists, leadsAnuncio and leadsFinanciamento; ContatosDosLeads makes its
// contacts from the entries of those lists and copies nome, email, cpf and telefones into each.
// AnuncianteId starts with a capital here but not in TLeadsAnuncioClass, so keep the two spellings
// apart. MascaraDadosPessoais recognises nome, email, cpf, telefones and allTelefones, and masks a
// whole array or object under such a key.
const std::vector<Campo<TLeadsClass>>& TLeadsClass::Campos() {
    using C = TLeadsClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("allTelefones", &C::allTelefones),
        CampoDe("AnuncianteId", &C::AnuncianteId),
        CampoDe("cidadeId", &C::cidadeId),
        CampoDe("cpf", &C::cpf),
        CampoDe("dataUltimaInteracao", &C::dataUltimaInteracao),
        CampoDe("ddd", &C::ddd),
        CampoDe("email", &C::email),
        CampoDe("inconsistencias", &C::inconsistencias),
        CampoDe("hasFinanciamentoPreanalisado", &C::hasFinanciamentoPreanalisado),
        CampoDe("hasFinanciamentoAprovado", &C::hasFinanciamentoAprovado),
        CampoDe("hasFinanciamentoReprovado", &C::hasFinanciamentoReprovado),
        CampoDe("hasFichaCompleta", &C::hasFichaCompleta),
        CampoDe("leadsAnuncio", &C::leadsAnuncio),
        CampoDe("leadsFinanciamento", &C::leadsFinanciamento),
        CampoDe("nome", &C::nome),
        CampoDe("parcelaPreAnalisada", &C::parcelaPreAnalisada),
        CampoDe("telefones", &C::telefones),
    };
    return campos;
}

// Same names as the reply of service 21 but another type. ContatosDosLeads accepts only the
// latter, so the leads of service 20 don't reach it.
const std::vector<Campo<TRetornoServico20Class>>& TRetornoServico20Class::Campos() {
    using C = TRetornoServico20Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Leads", &C::Leads),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// ICarrosServico21 fills all three: CNPJ is empty when the column is null, DealerID is 0 when the
// stored id is not a number, and DataInicio is a 14-digit text running from the year down to the
// seconds.
const std::vector<Campo<TEnvioServico21Class>>& TEnvioServico21Class::Campos() {
    using C = TEnvioServico21Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DataInicio", &C::DataInicio),
        CampoDe("DealerID", &C::DealerID),
    };
    return campos;
}

// When Leads comes back empty, ICarrosServico21 goes on to the next branch and leaves the stored
// search time as it was.
const std::vector<Campo<TRetornoServico21Class>>& TRetornoServico21Class::Campos() {
    using C = TRetornoServico21Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Leads", &C::Leads),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// The contact built from a lead entry. ContatosDosLeads sets LeadId for an ad entry or
// FinanciamentoId for a financing entry, never both. It leaves CidadeRevenda, DDD, Telefone,
// Interesse, Chassi and Placa untouched, so these keep the values of a new object. Telefone and
// Telefones are different members, and it is the plural one that gets the lead's numbers.
const std::vector<Campo<TContato>>& TContato::Campos() {
    using C = TContato;
    static const std::vector<Campo<C>> campos{
        CampoDe("Empresa", &C::Empresa),
        CampoDe("Revenda", &C::Revenda),
        CampoDe("CidadeRevenda", &C::CidadeRevenda),
        CampoDe("Nome", &C::Nome),
        CampoDe("DDD", &C::DDD),
        CampoDe("Telefone", &C::Telefone),
        CampoDe("Telefones", &C::Telefones),
        CampoDe("CPF", &C::CPF),
        CampoDe("Descricao", &C::Descricao),
        CampoDe("Interesse", &C::Interesse),
        CampoDe("Modelo", &C::Modelo),
        CampoDe("Email", &C::Email),
        CampoDe("Chassi", &C::Chassi),
        CampoDe("Placa", &C::Placa),
        CampoDe("LeadId", &C::LeadId),
        CampoDe("FinanciamentoId", &C::FinanciamentoId),
        CampoDe("PrecoPretendido", &C::PrecoPretendido),
        CampoDe("preanaliseFinanciamento", &C::preanaliseFinanciamento),
    };
    return campos;
}

// Compared with TAnuncioClass this adds dealerPhone, makeId, modelId, state and tipoAnuncio and
// drops publishes, which makes nineteen entries.
const std::vector<Campo<TAnuncioMarketPlaces70Class>>& TAnuncioMarketPlaces70Class::Campos() {
    using C = TAnuncioMarketPlaces70Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("trimId", &C::trimId),
        CampoDe("productionYear", &C::productionYear),
        CampoDe("modelYear", &C::modelYear),
        CampoDe("doors", &C::doors),
        CampoDe("colorId", &C::colorId),
        CampoDe("dealerPhone", &C::dealerPhone),
        CampoDe("km", &C::km),
        CampoDe("price", &C::price),
        CampoDe("priceResale", &C::priceResale),
        CampoDe("fuelId", &C::fuelId),
        CampoDe("plate", &C::plate),
        CampoDe("makeId", &C::makeId),
        CampoDe("modelId", &C::modelId),
        CampoDe("state", &C::state),
        CampoDe("tipoAnuncio", &C::tipoAnuncio),
        CampoDe("equipmentsIds", &C::equipmentsIds),
        CampoDe("text", &C::text),
        CampoDe("dealerId", &C::dealerId),
    };
    return campos;
}

// The one request here without DealerID at the top level; TAnuncioMarketPlaces70Class has a
// dealerId among its own entries.
const std::vector<Campo<TEnvioServico70Class>>& TEnvioServico70Class::Campos() {
    using C = TEnvioServico70Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Anuncio", &C::Anuncio),
    };
    return campos;
}

// Lists the same names as TAnuncioMarketPlacesClass except publishes, 29 against 30. The tables
// are independent, so an added field has to be entered in both if both services return it. Keep
// the spelling lastInteration: it is the text of the name, and correcting it would change the key.
// Of these names MascaraDadosPessoais masks trimName, zipcode and dealerPhone.
const std::vector<Campo<TRetornoMarketPlaces70Class>>& TRetornoMarketPlaces70Class::Campos() {
    using C = TRetornoMarketPlaces70Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("plate", &C::plate),
        CampoDe("text", &C::text),
        CampoDe("trimName", &C::trimName),
        CampoDe("video", &C::video),
        CampoDe("zipcode", &C::zipcode),
        CampoDe("state", &C::state),
        CampoDe("urlPhotos", &C::urlPhotos),
        CampoDe("trimId", &C::trimId),
        CampoDe("colorId", &C::colorId),
        CampoDe("km", &C::km),
        CampoDe("fuelId", &C::fuelId),
        CampoDe("dealerId", &C::dealerId),
        CampoDe("makeId", &C::makeId),
        CampoDe("modelId", &C::modelId),
        CampoDe("dealerPhone", &C::dealerPhone),
        CampoDe("doors", &C::doors),
        CampoDe("modelYear", &C::modelYear),
        CampoDe("productionYear", &C::productionYear),
        CampoDe("transmission", &C::transmission),
        CampoDe("spotLight", &C::spotLight),
        CampoDe("photosIds", &C::photosIds),
        CampoDe("tags", &C::tags),
        CampoDe("equipmentsIds", &C::equipmentsIds),
        CampoDe("price", &C::price),
        CampoDe("priceResale", &C::priceResale),
        CampoDe("creationDate", &C::creationDate),
        CampoDe("lastInteration", &C::lastInteration),
        CampoDe("tipoAnuncio", &C::tipoAnuncio),
    };
    return campos;
}

// Status comes first here, the reverse of the replies for services 12 to 21.
const std::vector<Campo<TRetornoServico70Class>>& TRetornoServico70Class::Campos() {
    using C = TRetornoServico70Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Retorno", &C::Retorno),
    };
    return campos;
}

// The same three names as the requests of services 14 and 15 in another order, with AnuncioID
// last.
const std::vector<Campo<TEnvioServico71Class>>& TEnvioServico71Class::Campos() {
    using C = TEnvioServico71Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
        CampoDe("AnuncioID", &C::AnuncioID),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico71Class>>& TRetornoServico71Class::Campos() {
    using C = TRetornoServico71Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Retorno", &C::Retorno),
    };
    return campos;
}

// Names no ad, only the CNPJ and the dealer, as the request of service 12 does.
const std::vector<Campo<TEnvioServico72Class>>& TEnvioServico72Class::Campos() {
    using C = TEnvioServico72Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
    };
    return campos;
}

// Unlike TPublishesClass, this has a trimId entry, and its priority is named priorityId. Copying
// an entry between the two tables needs the name and the pointer changed together.
const std::vector<Campo<TICARROS72Class>>& TICARROS72Class::Campos() {
    using C = TICARROS72Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("feature1", &C::feature1), CampoDe("feature2", &C::feature2), CampoDe("feature3", &C::feature3),
        CampoDe("trimId", &C::trimId),     CampoDe("planId", &C::planId),     CampoDe("priorityId", &C::priorityId),
    };
    return campos;
}

// Adds one level to the message, with a single key written entirely in capitals. Another
// marketplace would need its own member and its own entry next to this one.
const std::vector<Campo<TPublishes72Class>>& TPublishes72Class::Campos() {
    using C = TPublishes72Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("ICARROS", &C::ICARROS),
    };
    return campos;
}

// The fuller of the two marketplace ad tables: publishes is the entry that
// TRetornoMarketPlaces70Class lacks. Photos appear both as addresses in urlPhotos and as ids in
// photosIds, and these are separate members that nothing here keeps in step.
const std::vector<Campo<TAnuncioMarketPlacesClass>>& TAnuncioMarketPlacesClass::Campos() {
    using C = TAnuncioMarketPlacesClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("plate", &C::plate),
        CampoDe("text", &C::text),
        CampoDe("trimName", &C::trimName),
        CampoDe("video", &C::video),
        CampoDe("zipcode", &C::zipcode),
        CampoDe("state", &C::state),
        CampoDe("urlPhotos", &C::urlPhotos),
        CampoDe("trimId", &C::trimId),
        CampoDe("colorId", &C::colorId),
        CampoDe("km", &C::km),
        CampoDe("fuelId", &C::fuelId),
        CampoDe("dealerId", &C::dealerId),
        CampoDe("makeId", &C::makeId),
        CampoDe("modelId", &C::modelId),
        CampoDe("dealerPhone", &C::dealerPhone),
        CampoDe("doors", &C::doors),
        CampoDe("modelYear", &C::modelYear),
        CampoDe("productionYear", &C::productionYear),
        CampoDe("transmission", &C::transmission),
        CampoDe("spotLight", &C::spotLight),
        CampoDe("photosIds", &C::photosIds),
        CampoDe("tags", &C::tags),
        CampoDe("equipmentsIds", &C::equipmentsIds),
        CampoDe("price", &C::price),
        CampoDe("priceResale", &C::priceResale),
        CampoDe("creationDate", &C::creationDate),
        CampoDe("publishes", &C::publishes),
        CampoDe("lastInteration", &C::lastInteration),
        CampoDe("tipoAnuncio", &C::tipoAnuncio),
    };
    return campos;
}

// Here Retorno holds the result of the listing, where service 12 names its list Anuncios; code
// that handles both can't look for one common name.
const std::vector<Campo<TRetornoServico72Class>>& TRetornoServico72Class::Campos() {
    using C = TRetornoServico72Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Retorno", &C::Retorno),
    };
    return campos;
}

// Carries the file name twice, with and without its extension, as two members that whoever fills
// the object has to keep consistent. Both names contain "nome", so MascaraDadosPessoais masks
// them, while conteudo and mimetype pass unchanged.
const std::vector<Campo<TImagemServico73Class>>& TImagemServico73Class::Campos() {
    using C = TImagemServico73Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("conteudo", &C::conteudo),
        CampoDe("mimetype", &C::mimetype),
        CampoDe("nome", &C::nome),
        CampoDe("nomeSemExtensao", &C::nomeSemExtensao),
    };
    return campos;
}

// The four names match the request of service 17, though AnuncioID stands third here and first
// there.
const std::vector<Campo<TEnvioServico73Class>>& TEnvioServico73Class::Campos() {
    using C = TEnvioServico73Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
        CampoDe("AnuncioID", &C::AnuncioID),
        CampoDe("Imagem", &C::Imagem),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico73Class>>& TRetornoServico73Class::Campos() {
    using C = TRetornoServico73Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Retorno", &C::Retorno),
    };
    return campos;
}

// Refers to the image by ImagemID, like service 18, and sends no content.
const std::vector<Campo<TEnvioServico74Class>>& TEnvioServico74Class::Campos() {
    using C = TEnvioServico74Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("DealerID", &C::DealerID),
        CampoDe("AnuncioID", &C::AnuncioID),
        CampoDe("ImagemID", &C::ImagemID),
    };
    return campos;
}

// Status is the only entry, so this reply offers no Retorno to read, in contrast to services 70 to
// 73 and to service 18.
const std::vector<Campo<TRetornoServico74Class>>& TRetornoServico74Class::Campos() {
    using C = TRetornoServico74Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
    };
    return campos;
}
}  // namespace dms::icarros
