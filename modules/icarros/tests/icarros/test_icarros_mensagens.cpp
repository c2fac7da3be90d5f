// The message classes: each class's keys in order with their types, and the
// rules of writing and reading JSON.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/icarros/mensagens.h"
#include "dms/icarros/mensagens_anuncios.h"
#include "dms/icarros/mensagens_financiamento.h"

namespace {

using namespace dms::icarros;

// Key and type of each field, in order, as the message tables give them.
struct Classe {
    // Serves only as the label of a failure. The name is not compared with the class under test,
    // so a wrong name here would mislead the reader without failing anything.
    const char* nome;
    // The order of the pairs is the order in which the class must write its keys. The type word
    // picks the sample value and the check in VerificaClasses. For objects only the beginning of
    // the word is read, so "object `TStatusClass`" and "object TStatusClass" work alike and the
    // class named after it is not verified.
    std::vector<std::pair<const char*, const char*>> campos;
};

// Tied to kOps by position alone: entry i here is tested with the operations of entry i there. A
// new class has to go into both lists at the same place, and the count expected by the test of
// this table has to grow with it.
const std::vector<Classe> kClasses{
    {"TStatusClass", {{"Codigo", "int32"}, {"Descricao", "text"}, {"Versao", "text"}}},
    {"TErroProcessoClass", {{"Erro", "text"}}},
    {"TEnvioServico0Class", {{"NovoEndereco", "text"}}},
    {"TRetornoServico0Class", {{"Status", "object `TStatusClass`"}}},
    {"TEnvioServico1Class", {{"Credenciais", "object `TCredenciaisClass`"}}},
    {"TCredenciaisClass",
     {{"CNPJ", "text"}, {"Password", "text"}, {"Username", "text"}, {"PasswordF", "text"}, {"UsernameF", "text"}}},
    {"TRetornoServico1Class", {{"Status", "object `TStatusClass`"}}},
    {"TEnvioServico2Class", {{"CNPJ", "text"}}},
    {"TRetornoServico2Class", {{"Cores", "array of object `TCoresClass`"}, {"Status", "object `TStatusClass`"}}},
    {"TCoresClass", {{"id", "int32"}, {"nome", "text"}}},
    {"TEnvioServico3Class", {{"CNPJ", "text"}, {"Segmento", "text"}}},
    {"TRetornoServico3Class",
     {{"Acessorios", "array of object `TAcessoriosClass`"}, {"Status", "object `TStatusClass`"}}},
    {"TAcessoriosClass", {{"categoria", "text"}, {"disponivelCatalogo", "Boolean"}, {"id", "int32"}, {"nome", "text"}}},
    {"TEnvioServico4Class", {{"CNPJ", "text"}}},
    {"TRetornoServico4Class",
     {{"Combustiveis", "array of object `TCombustiveisClass`"}, {"Status", "object `TStatusClass`"}}},
    {"TCombustiveisClass", {{"id", "int32"}, {"nome", "text"}}},
    {"TEnvioServico5Class", {{"CNPJ", "text"}, {"Segmento", "text"}}},
    {"TRetornoServico5Class", {{"Marcas", "array of object `TMarcasClass`"}, {"Status", "object `TStatusClass`"}}},
    {"TMarcasClass", {{"id", "int32"}, {"nome", "text"}}},
    {"TEnvioServico6Class", {{"CNPJ", "text"}, {"Segmento", "text"}}},
    {"TRetornoServico6Class", {{"Modelos", "array of object `TModelosClass`"}, {"Status", "object `TStatusClass`"}}},
    {"TModelosClass",
     {{"id", "int32"}, {"imagemVersao", "extended"}, {"marcaId", "int32"}, {"marcaNome", "text"}, {"nome", "text"}}},
    {"TEnvioServico7Class", {{"CNPJ", "text"}}},
    {"TRetornoServico7Class",
     {{"Status", "object `TStatusClass`"}, {"Transmissoes", "array of object `TTransmissoesClass`"}}},
    {"TTransmissoesClass", {{"id", "int32"}, {"nome", "text"}}},
    {"TEnvioServico8Class", {{"CNPJ", "text"}, {"Segmento", "text"}, {"MarcaID", "int32"}}},
    {"TRetornoServico8Class", {{"Status", "object `TStatusClass`"}, {"Versoes", "array of object `TVersoesClass`"}}},
    {"TVersoesClass",
     {{"AnoFinal", "int32"},
      {"AnoInicial", "int32"},
      {"EmLinha", "Boolean"},
      {"FipeId", "text"},
      {"Fotos", "array of text"},
      {"FotosWithVersion", "array of text"},
      {"Id", "int32"},
      {"MarcaId", "int32"},
      {"ModeloId", "int32"},
      {"ModeloImagemVersao", "extended"},
      {"MolicarId", "int32"},
      {"Nome", "text"},
      {"Opcionais", "array of int32"},
      {"PrecoZeroKm", "extended"}}},
    {"TEnvioServico9Class", {{"CNPJ", "text"}}},
    {"TRetornoServico9Class",
     {{"Provedores", "array of object `TProvedoresClass`"}, {"Status", "object `TStatusClass`"}}},
    {"TProvedoresClass",
     {{"Feature1Name", "text"},
      {"Id", "int32"},
      {"Name", "text"},
      {"Priority1Name", "text"},
      {"Priority2Name", "text"},
      {"Priority3Name", "text"},
      {"Priority4Name", "text"},
      {"Priority5Name", "text"},
      {"Segmento", "text"}}},
    {"TEnvioServico10Class",
     {{"Ano", "int32"}, {"CNPJ", "text"}, {"Km", "int32"}, {"UF", "text"}, {"VersaoID", "extended"}}},
    {"TRetornoServico10Class", {{"Precos", "object `TPrecosClass`"}, {"Status", "object `TStatusClass`"}}},
    {"TPrecosClass",
     {{"anoModelo", "int32"},
      {"cotacaoBrasil", "object `TCotacaoBrasilClass`"},
      {"cotacaoUF", "object `TCotacaoUFClass`"},
      {"precoFipe", "extended"},
      {"ufId", "text"},
      {"versaoId", "extended"},
      {"zeroKm", "Boolean"}}},
    {"TCotacaoBrasilClass",
     {{"anoModelo", "int32"},
      {"hasMassaCritica", "Boolean"},
      {"precoFipe", "extended"},
      {"precoMaximo", "extended"},
      {"precoMedio", "extended"},
      {"precoMinimo", "extended"},
      {"totalAnuncios", "extended"},
      {"ufId", "text"},
      {"versaoId", "extended"}}},
    {"TCotacaoUFClass",
     {{"anoModelo", "int32"},
      {"hasMassaCritica", "Boolean"},
      {"precoFipe", "extended"},
      {"precoMaximo", "extended"},
      {"precoMedio", "extended"},
      {"precoMinimo", "extended"},
      {"totalAnuncios", "extended"},
      {"ufId", "text"},
      {"versaoId", "extended"}}},
    {"TEnvioServico11Class", {{"CNPJ", "text"}}},
    {"TRetornoServico11Class", {{"Dealers", "array of object `TDealersClass`"}, {"Status", "object `TStatusClass`"}}},
    {"TDealersClass",
     {{"id", "int32"},
      {"name", "text"},
      {"cnpj", "extended"},
      {"phone", "text"},
      {"latitude", "extended"},
      {"longitude", "extended"},
      {"address", "text"},
      {"city", "extended"},
      {"estate", "text"},
      {"imagemVersao", "extended"},
      {"dealerPublishPlans", "array of object `TDealerPublishPlansClass`"},
      {"segments", "text"}}},
    {"TDealerPublishPlansClass",
     {{"id", "int32"},
      {"dealerId", "int32"},
      {"publishProviderId", "int32"},
      {"zeroKm", "Boolean"},
      {"priority1Qty", "int32"},
      {"priority2Qty", "int32"},
      {"priority3Qty", "int32"},
      {"priority4Qty", "int32"},
      {"priority5Qty", "int32"},
      {"feature1Qty", "int32"},
      {"feature2Qty", "int32"},
      {"feature3Qty", "int32"}}},
    {"TEnvioServico76Class", {{"CNPJ", "text"}, {"Placa", "text"}}},
    {"TRetornoServico76Class",
     {{"Status", "object `TStatusClass`"},
      {"Retorno", "object `TDadosVeiculoClass`"},
      {"Local", "object `TDadosVeiculoLocalClass`"}}},
    {"TDadosVeiculoClass",
     {{"id", "variant"},
      {"placa", "text"},
      {"marca", "text"},
      {"modelo", "text"},
      {"anoFabricacao", "int32"},
      {"anoModelo", "int32"},
      {"combustivel", "text"},
      {"cor", "text"},
      {"codigoFipe", "text"},
      {"opcionais", "array of int32"},
      {"cambioAutomatico", "int32"},
      {"portas", "int32"},
      {"marcaId", "variant"},
      {"modeloId", "int32"},
      {"combustivelId", "int32"},
      {"corId", "text"}}},
    {"TDadosVeiculoLocalClass", {{"combustivelLocal", "text"}, {"corLocal", "text"}, {"modeloLocal", "text"}}},
};

// What the test does with one class: write a new object, and read a JSON
// object then write it again.
struct Ops {
    // Gives the JSON of an object nobody has filled in, which shows the starting values and the
    // members left out.
    std::function<Json()> novo;
    // Reads the given JSON into a new object and writes that object back, so one call exercises
    // both directions.
    std::function<Json(const Json&)> leEscreve;
    // Gives the text form of a new object, needed because layout such as line breaks cannot be
    // seen in a parsed Json.
    std::function<std::string()> texto;
};

// Hides the class behind three functions of the same signature, so that unrelated message classes
// fit into one vector and one loop can test them. The functions capture nothing and build their
// object on each call, so no test sees values left by another.
template <class C>
Ops Operacoes() {
    return {[] { return C().AsJSONObject(); },
            [](const Json& j) {
                // A new object for each reading matters, since a reading may leave a member as it
                // was, for example when the JSON holds null for a text.
                C c;
                c.AssignFromJSON(j);
                return c.AsJSONObject();
            },
            [] { return C().AsJSON(false, false); }};
}

// The order must follow kClasses exactly. A list of another length stops the check at once; two
// entries exchanged show up as wrong keys under the wrong class name, as long as the keys of the
// two classes differ.
const std::vector<Ops> kOps{
    Operacoes<TStatusClass>(),           Operacoes<TErroProcessoClass>(),
    Operacoes<TEnvioServico0Class>(),    Operacoes<TRetornoServico0Class>(),
    Operacoes<TEnvioServico1Class>(),    Operacoes<TCredenciaisClass>(),
    Operacoes<TRetornoServico1Class>(),  Operacoes<TEnvioServico2Class>(),
    Operacoes<TRetornoServico2Class>(),  Operacoes<TCoresClass>(),
    Operacoes<TEnvioServico3Class>(),    Operacoes<TRetornoServico3Class>(),
    Operacoes<TAcessoriosClass>(),       Operacoes<TEnvioServico4Class>(),
    Operacoes<TRetornoServico4Class>(),  Operacoes<TCombustiveisClass>(),
    Operacoes<TEnvioServico5Class>(),    Operacoes<TRetornoServico5Class>(),
    Operacoes<TMarcasClass>(),           Operacoes<TEnvioServico6Class>(),
    Operacoes<TRetornoServico6Class>(),  Operacoes<TModelosClass>(),
    Operacoes<TEnvioServico7Class>(),    Operacoes<TRetornoServico7Class>(),
    Operacoes<TTransmissoesClass>(),     Operacoes<TEnvioServico8Class>(),
    Operacoes<TRetornoServico8Class>(),  Operacoes<TVersoesClass>(),
    Operacoes<TEnvioServico9Class>(),    Operacoes<TRetornoServico9Class>(),
    Operacoes<TProvedoresClass>(),       Operacoes<TEnvioServico10Class>(),
    Operacoes<TRetornoServico10Class>(), Operacoes<TPrecosClass>(),
    Operacoes<TCotacaoBrasilClass>(),    Operacoes<TCotacaoUFClass>(),
    Operacoes<TEnvioServico11Class>(),   Operacoes<TRetornoServico11Class>(),
    Operacoes<TDealersClass>(),          Operacoes<TDealerPublishPlansClass>(),
    Operacoes<TEnvioServico76Class>(),   Operacoes<TRetornoServico76Class>(),
    Operacoes<TDadosVeiculoClass>(),     Operacoes<TDadosVeiculoLocalClass>(),
};

// The ad, picture, marketplace and lead classes, as their tables give them.
const std::vector<Classe> kClassesAnuncios{
    {"TEnvioServico12Class", {{"CNPJ", "text"}, {"DealerID", "int32"}}},
    {"TRetornoServico12Class", {{"Anuncios", "array of object TAnunciosClass"}, {"Status", "object TStatusClass"}}},
    {"TAnunciosClass",
     {{"ColorId", "int32"},
      {"CreationDate", "double"},
      {"DealerId", "int32"},
      {"Doors", "extended"},
      {"EquipmentsIds", "array of extended"},
      {"FuelId", "int32"},
      {"Id", "int32"},
      {"Km", "int32"},
      {"LastUpdate", "double"},
      {"ModelYear", "int32"},
      {"PhotosIds", "array of text"},
      {"Plate", "text"},
      {"Price", "extended"},
      {"PriceResale", "extended"},
      {"ProductionYear", "int32"},
      {"Publishes", "array of object TPublishesClass"},
      {"Text", "text"},
      {"TrimId", "int32"}}},
    {"TPublishesClass",
     {{"feature1", "Boolean"},
      {"feature2", "Boolean"},
      {"feature3", "Boolean"},
      {"planId", "int32"},
      {"priority", "extended"}}},
    {"TEnvioServico13Class", {{"Anuncio", "object TAnuncioClass"}, {"CNPJ", "text"}, {"DealerID", "int32"}}},
    {"TAnuncioClass",
     {{"colorId", "int32"},
      {"dealerId", "int32"},
      {"doors", "int32"},
      {"equipmentsIds", "array of int32"},
      {"fuelId", "int32"},
      {"id", "int32"},
      {"km", "int32"},
      {"modelYear", "int32"},
      {"plate", "text"},
      {"price", "extended"},
      {"priceResale", "extended"},
      {"productionYear", "int32"},
      {"publishes", "array of object TPublishesClass"},
      {"text", "text"},
      {"trimId", "int32"}}},
    {"TRetornoServico13Class", {{"Retorno", "text"}, {"Status", "object TStatusClass"}}},
    {"TEnvioServico14Class", {{"AnuncioID", "int32"}, {"CNPJ", "text"}, {"DealerID", "int32"}}},
    {"TRetornoServico14Class", {{"Retorno", "text"}, {"Status", "object TStatusClass"}}},
    {"TEnvioServico15Class", {{"AnuncioID", "int32"}, {"CNPJ", "text"}, {"DealerID", "int32"}}},
    {"TRetornoServico15Class", {{"Retorno", "text"}, {"Status", "object TStatusClass"}}},
    {"TEnvioServico16Class", {{"Anuncio", "object TAnuncioClass"}, {"CNPJ", "text"}, {"DealerID", "int32"}}},
    {"TRetornoServico16Class", {{"Retorno", "text"}, {"Status", "object TStatusClass"}}},
    {"TEnvioServico17Class",
     {{"AnuncioID", "int32"}, {"CNPJ", "text"}, {"DealerID", "int32"}, {"Imagem", "object TImagemClass"}}},
    {"TImagemClass", {{"conteudo", "text"}, {"mimetype", "text"}}},
    {"TRetornoServico17Class", {{"Retorno", "int32"}, {"Status", "object TStatusClass"}}},
    {"TEnvioServico18Class", {{"AnuncioID", "int32"}, {"CNPJ", "text"}, {"DealerID", "int32"}, {"ImagemID", "int32"}}},
    {"TRetornoServico18Class", {{"Retorno", "text"}, {"Status", "object TStatusClass"}}},
    {"TEnvioServico19Class", {{"AnuncioID", "int32"}, {"CNPJ", "text"}, {"DealerID", "int32"}, {"Ordem", "text"}}},
    {"TRetornoServico19Class", {{"Retorno", "text"}, {"Status", "object TStatusClass"}}},
    {"TEnvioServico20Class", {{"CNPJ", "text"}, {"DealerID", "int32"}}},
    {"TRetornoServico20Class", {{"Leads", "array of object TLeadsClass"}, {"Status", "object TStatusClass"}}},
    {"TEnvioServico21Class", {{"CNPJ", "text"}, {"DataInicio", "text"}, {"DealerID", "int32"}}},
    {"TRetornoServico21Class", {{"Leads", "array of object TLeadsClass"}, {"Status", "object TStatusClass"}}},
    {"TLeadsClass",
     {{"allTelefones", "text"},
      {"AnuncianteId", "int32"},
      {"cidadeId", "variant"},
      {"cpf", "variant"},
      {"dataUltimaInteracao", "double"},
      {"ddd", "text"},
      {"email", "text"},
      {"inconsistencias", "text"},
      {"hasFinanciamentoPreanalisado", "Boolean"},
      {"hasFinanciamentoAprovado", "Boolean"},
      {"hasFinanciamentoReprovado", "Boolean"},
      {"hasFichaCompleta", "Boolean"},
      {"leadsAnuncio", "array of object TLeadsAnuncioClass"},
      {"leadsFinanciamento", "array of object TLeadsFinanciamentoClass"},
      {"nome", "text"},
      {"parcelaPreAnalisada", "variant"},
      {"telefones", "array of text"}}},
    {"TLeadsAnuncioClass",
     {{"anoModelo", "variant"},
      {"anuncianteId", "int32"},
      {"anuncioId", "variant"},
      {"data", "double"},
      {"leadId", "double"},
      {"mensagem", "text"},
      {"placa", "variant"},
      {"preanaliseFinanciamento", "Boolean"},
      {"precoVeiculo", "variant"},
      {"statusLead", "int32"},
      {"titulo", "text"},
      {"versaoId", "extended"}}},
    {"TLeadsFinanciamentoClass",
     {{"anoModelo", "int32"},
      {"anuncioId", "variant"},
      {"completo", "Boolean"},
      {"data", "double"},
      {"entradaPretendida", "variant"},
      {"fichaFinanciamentoId", "double"},
      {"fichaPreanalisada", "Boolean"},
      {"hasCondicoesPretendidas", "Boolean"},
      {"mensagem", "text"},
      {"numeroParcelas", "variant"},
      {"placa", "text"},
      {"precoVeiculo", "extended"},
      {"propostaCredlineId", "variant"},
      {"statusProposta", "text"},
      {"titulo", "text"},
      {"valorParcela", "variant"},
      {"versaoId", "extended"}}},
    {"TContato",
     {{"Empresa", "variant"},
      {"Revenda", "variant"},
      {"CidadeRevenda", "text"},
      {"Nome", "text"},
      {"DDD", "int32"},
      {"Telefone", "int64"},
      {"Telefones", "array of text"},
      {"CPF", "double"},
      {"Descricao", "text"},
      {"Interesse", "text"},
      {"Modelo", "text"},
      {"Email", "text"},
      {"Chassi", "text"},
      {"Placa", "text"},
      {"LeadId", "double"},
      {"FinanciamentoId", "double"},
      {"PrecoPretendido", "double"},
      {"preanaliseFinanciamento", "Boolean"}}},
    {"TEnvioServico70Class", {{"CNPJ", "text"}, {"Anuncio", "object TAnuncioMarketPlaces70Class"}}},
    {"TAnuncioMarketPlaces70Class",
     {{"id", "variant"},
      {"trimId", "int32"},
      {"productionYear", "int32"},
      {"modelYear", "int32"},
      {"doors", "int32"},
      {"colorId", "int32"},
      {"dealerPhone", "extended"},
      {"km", "int32"},
      {"price", "extended"},
      {"priceResale", "extended"},
      {"fuelId", "int32"},
      {"plate", "text"},
      {"makeId", "int32"},
      {"modelId", "int32"},
      {"state", "text"},
      {"tipoAnuncio", "text"},
      {"equipmentsIds", "array of int32"},
      {"text", "text"},
      {"dealerId", "int32"}}},
    {"TRetornoServico70Class", {{"Status", "object TStatusClass"}, {"Retorno", "object TRetornoMarketPlaces70Class"}}},
    {"TRetornoMarketPlaces70Class",
     {{"id", "variant"},
      {"plate", "variant"},
      {"text", "variant"},
      {"trimName", "variant"},
      {"video", "variant"},
      {"zipcode", "variant"},
      {"state", "variant"},
      {"urlPhotos", "variant"},
      {"trimId", "variant"},
      {"colorId", "variant"},
      {"km", "variant"},
      {"fuelId", "variant"},
      {"dealerId", "variant"},
      {"makeId", "variant"},
      {"modelId", "variant"},
      {"dealerPhone", "variant"},
      {"doors", "variant"},
      {"modelYear", "variant"},
      {"productionYear", "variant"},
      {"transmission", "variant"},
      {"spotLight", "variant"},
      {"photosIds", "variant"},
      {"tags", "array of text"},
      {"equipmentsIds", "array of text"},
      {"price", "variant"},
      {"priceResale", "variant"},
      {"creationDate", "variant"},
      {"lastInteration", "variant"},
      {"tipoAnuncio", "variant"}}},
    {"TEnvioServico71Class", {{"CNPJ", "text"}, {"DealerID", "int32"}, {"AnuncioID", "text"}}},
    {"TRetornoServico71Class", {{"Status", "object TStatusClass"}, {"Retorno", "text"}}},
    {"TEnvioServico72Class", {{"CNPJ", "text"}, {"DealerID", "int32"}}},
    {"TRetornoServico72Class",
     {{"Status", "object TStatusClass"}, {"Retorno", "array of object TAnuncioMarketPlacesClass"}}},
    {"TAnuncioMarketPlacesClass",
     {{"id", "variant"},
      {"plate", "variant"},
      {"text", "variant"},
      {"trimName", "variant"},
      {"video", "variant"},
      {"zipcode", "variant"},
      {"state", "variant"},
      {"urlPhotos", "variant"},
      {"trimId", "variant"},
      {"colorId", "variant"},
      {"km", "variant"},
      {"fuelId", "variant"},
      {"dealerId", "variant"},
      {"makeId", "variant"},
      {"modelId", "variant"},
      {"dealerPhone", "variant"},
      {"doors", "variant"},
      {"modelYear", "variant"},
      {"productionYear", "variant"},
      {"transmission", "variant"},
      {"spotLight", "variant"},
      {"photosIds", "array of text"},
      {"tags", "array of text"},
      {"equipmentsIds", "array of text"},
      {"price", "variant"},
      {"priceResale", "variant"},
      {"creationDate", "variant"},
      {"publishes", "object TPublishes72Class"},
      {"lastInteration", "variant"},
      {"tipoAnuncio", "variant"}}},
    {"TPublishes72Class", {{"ICARROS", "object TICARROS72Class"}}},
    {"TICARROS72Class",
     {{"feature1", "variant"},
      {"feature2", "variant"},
      {"feature3", "variant"},
      {"trimId", "text"},
      {"planId", "text"},
      {"priorityId", "text"}}},
    {"TEnvioServico73Class",
     {{"CNPJ", "text"}, {"DealerID", "int32"}, {"AnuncioID", "text"}, {"Imagem", "object TImagemServico73Class"}}},
    {"TImagemServico73Class",
     {{"conteudo", "text"}, {"mimetype", "text"}, {"nome", "text"}, {"nomeSemExtensao", "text"}}},
    {"TRetornoServico73Class", {{"Status", "object TStatusClass"}, {"Retorno", "text"}}},
    {"TEnvioServico74Class", {{"CNPJ", "text"}, {"DealerID", "int32"}, {"AnuncioID", "text"}, {"ImagemID", "text"}}},
    {"TRetornoServico74Class", {{"Status", "object TStatusClass"}}},
};

// Same order as kClassesAnuncios. Care is needed among classes with the same fields: the replies
// of services 13, 14, 15, 16, 18 and 19 all hold a text Retorno and a Status, so exchanging two of
// them would go unnoticed.
const std::vector<Ops> kOpsAnuncios{
    Operacoes<TEnvioServico12Class>(),
    Operacoes<TRetornoServico12Class>(),
    Operacoes<TAnunciosClass>(),
    Operacoes<TPublishesClass>(),
    Operacoes<TEnvioServico13Class>(),
    Operacoes<TAnuncioClass>(),
    Operacoes<TRetornoServico13Class>(),
    Operacoes<TEnvioServico14Class>(),
    Operacoes<TRetornoServico14Class>(),
    Operacoes<TEnvioServico15Class>(),
    Operacoes<TRetornoServico15Class>(),
    Operacoes<TEnvioServico16Class>(),
    Operacoes<TRetornoServico16Class>(),
    Operacoes<TEnvioServico17Class>(),
    Operacoes<TImagemClass>(),
    Operacoes<TRetornoServico17Class>(),
    Operacoes<TEnvioServico18Class>(),
    Operacoes<TRetornoServico18Class>(),
    Operacoes<TEnvioServico19Class>(),
    Operacoes<TRetornoServico19Class>(),
    Operacoes<TEnvioServico20Class>(),
    Operacoes<TRetornoServico20Class>(),
    Operacoes<TEnvioServico21Class>(),
    Operacoes<TRetornoServico21Class>(),
    Operacoes<TLeadsClass>(),
    Operacoes<TLeadsAnuncioClass>(),
    Operacoes<TLeadsFinanciamentoClass>(),
    Operacoes<TContato>(),
    Operacoes<TEnvioServico70Class>(),
    Operacoes<TAnuncioMarketPlaces70Class>(),
    Operacoes<TRetornoServico70Class>(),
    Operacoes<TRetornoMarketPlaces70Class>(),
    Operacoes<TEnvioServico71Class>(),
    Operacoes<TRetornoServico71Class>(),
    Operacoes<TEnvioServico72Class>(),
    Operacoes<TRetornoServico72Class>(),
    Operacoes<TAnuncioMarketPlacesClass>(),
    Operacoes<TPublishes72Class>(),
    Operacoes<TICARROS72Class>(),
    Operacoes<TEnvioServico73Class>(),
    Operacoes<TImagemServico73Class>(),
    Operacoes<TRetornoServico73Class>(),
    Operacoes<TEnvioServico74Class>(),
    Operacoes<TRetornoServico74Class>(),
};

// The financing classes, as their tables give them.
const std::vector<Classe> kClassesFinanciamento{
    {"TEnvioServico60Class", {{"CNPJ", "text"}, {"Transacao", "object TTransacaoClassCredLine"}}},
    {"TTransacaoClassCredLine", {{"id", "variant"}, {"client", "object TClientClassCredLine"}, {"operationRequest", "object TOperationRequestClassCredLine"}}},
    {"TClientClassCredLine", {{"cpf", "extended"}, {"name", "text"}, {"email", "text"}, {"motherName", "text"}, {"birthDate", "date"}, {"graduation", "text"}, {"fatherName", "text"}, {"nationality", "text"}, {"gender", "text"}, {"maritalStatus", "variant"}, {"maritalPartner", "object TMaritalPartnerCredLine"}, {"identityDocuments", "array of object TIdentityDocumentsClassCredLine"}, {"personalPhones", "array of object TPersonalPhonesClassCredLine"}, {"residentialAddress", "object TResidentialAddressClassCredLine"}, {"professionalData", "object TProfessionalDataClassCredline"}}},
    {"TMaritalPartnerCredLine", {{"fullName", "text"}, {"cpf", "extended"}, {"incomeTotalValue", "extended"}, {"birthDate", "date"}, {"professionalData", "object TProfessionalDataClassCredline"}}},
    {"TIdentityDocumentsClassCredLine", {{"documentType", "text"}, {"documentNumber", "text"}, {"documentIssuer", "variant"}}},
    {"TPersonalPhonesClassCredLine", {{"countryCode", "variant"}, {"areaCode", "int32"}, {"number", "extended"}, {"extension", "extended"}, {"phoneType", "text"}}},
    {"TResidentialAddressClassCredLine", {{"zipCode", "text"}, {"address", "text"}, {"number", "text"}, {"complement", "text"}, {"neighborhood", "text"}, {"city", "text"}, {"state", "text"}, {"country", "text"}}},
    {"TProfessionalDataClassCredline", {{"occupation", "variant"}, {"profession", "variant"}, {"companyName", "variant"}, {"companyTime", "variant"}, {"brazilianCNPJ", "variant"}, {"commercialPhone", "object TPersonalPhonesClassCredLine"}, {"income", "extended"}}},
    {"TOperationRequestClassCredLine", {{"vehicleTrimId", "variant"}, {"vehicleSellerType", "text"}, {"vehicleSellerDocument", "extended"}, {"vehicleModel", "text"}, {"vehicleModelYear", "int32"}, {"vehicleManufactureYear", "int32"}, {"vehicleValue", "extended"}, {"accessoriesValue", "extended"}, {"upfrontValue", "extended"}, {"installments", "int32"}, {"iofFree", "Boolean"}, {"icmsFree", "Boolean"}, {"ipiFree", "Boolean"}, {"newVehicle", "Boolean"}, {"financeProtectionInsurance", "Boolean"}, {"financeOperationType", "text"}}},
    {"TRetornoServico60Class", {{"Status", "object TStatusClass"}, {"Retorno", "object TRetornoService60Ret"}}},
    {"TRetornoService60Ret", {{"id", "text"}, {"status", "text"}, {"message", "text"}, {"financeOperationDetails", "object TFinanceOperationDetailsClass"}}},
    {"TFinanceOperationDetailsClass", {{"vehicleSellerRebatePercent", "variant"}, {"vehicleSellerDocument", "variant"}, {"vehicleMake", "variant"}, {"vehicleModel", "variant"}, {"vehicleModelYear", "variant"}, {"vehicleManufactureYear", "variant"}, {"vehicleValue", "variant"}, {"accessoriesValue", "variant"}, {"upfrontValue", "variant"}, {"iofFree", "variant"}, {"icmsFree", "variant"}, {"ipiFree", "variant"}, {"newVehicle", "variant"}, {"financeProtectionInsurance", "variant"}, {"financeOperationOptions", "array of object TFinanceOperationOptionsClassCredLine"}, {"registerRate", "variant"}, {"propertyValuationRate", "variant"}, {"contractRecordRate", "variant"}, {"firstPayment", "text"}, {"ratesPaymentType", "text"}}},
    {"TFinanceOperationOptionsClassCredLine", {{"installments", "extended"}, {"vehicleSellerRebatePercent", "extended"}, {"accessorySellerRebatePercent", "extended"}, {"accessoryNominalInterest", "extended"}, {"vehicleNominalInterest", "extended"}, {"combinedNominalInterest", "extended"}, {"accessoryInstallmentValue", "extended"}, {"vehicleInstallmentValue", "extended"}, {"financeInsuranceInstallmentValue", "extended"}, {"iofValue", "extended"}, {"iofValueWithInsurance", "extended"}, {"insuranceValue", "extended"}}},
    {"TEnvioServico61Class", {{"CNPJ", "text"}, {"CPF", "extended"}, {"Transacao", "object TOperationRequestClassCredLine"}}},
    {"TRetornoServico61Class", {{"Status", "object TStatusClass"}, {"Retorno", "object TFinanceOperationDetailsClass"}}},
    {"TRetornoErroServico61Class", {{"Status", "object TStatusClass"}, {"Retorno", "object TRetornoErro61"}}},
    {"TRetornoErro61", {{"errors", "array of object TRetornoServico61errorsClass"}}},
    {"TRetornoServico61errorsClass", {{"errorCode", "variant"}, {"message", "variant"}, {"field", "variant"}, {"underlyingService", "variant"}, {"date", "variant"}}},
    {"TEnvioServico62Class", {{"CNPJ", "text"}, {"TransacaoID", "text"}}},
    {"TRetornoServico62Class", {{"Status", "object TStatusClass"}, {"Retorno", "object TRetornoFinanceTransactionClass"}}},
    {"TRetornoFinanceTransactionClass", {{"financeTransaction", "object TFinanceTransactionClass"}, {"transactionCreditAnalysis", "object TTransactionCreditAnalysisClass"}}},
    {"TFinanceTransactionClass", {{"id", "text"}, {"oauthClient", "text"}}},
    {"TTransactionCreditAnalysisClass", {{"id", "text"}, {"oauthClient", "text"}, {"createdAt", "text"}, {"creditAnalysisMap", "object TCreditAnalysisMapClass"}}},
    {"TCreditAnalysisMapClass", {{"ITAU", "object TITAUClass"}}},
    {"TITAUClass", {{"bank", "variant"}, {"bankTransactionId", "variant"}, {"bankTransactionRevision", "variant"}, {"status", "variant"}, {"financeOperationRequested", "object TRetFinanceOperationRequestedClass"}, {"dateCreditAnalysis", "text"}, {"operationRequestModified", "variant"}, {"complementaryDataSent", "variant"}, {"avalistDataSent", "variant"}, {"contractEmmitted", "variant"}, {"emailSent", "variant"}, {"createdAt", "text"}}},
    {"TRetFinanceOperationRequestedClass", {{"vehicleSellerRebatePercent", "variant"}, {"vehicleSellerDocument", "variant"}, {"vehicleMake", "variant"}, {"vehicleModel", "variant"}, {"vehicleModelYear", "variant"}, {"vehicleManufactureYear", "variant"}, {"vehicleValue", "variant"}, {"upfrontValue", "variant"}, {"installments", "variant"}, {"iofFree", "variant"}, {"icmsFree", "variant"}, {"ipiFree", "variant"}, {"newVehicle", "variant"}, {"financeProtectionInsurance", "variant"}, {"financeOperationOptions", "array of object TFinanceOperationOptionsClassCredLine"}, {"registerRate", "variant"}, {"propertyValuationRate", "variant"}, {"contractRecordRate", "variant"}, {"firstPayment", "text"}, {"ratesPaymentType", "variant"}, {"executionTime", "variant"}}},
};

// Same order as kClassesFinanciamento. Classes used only inside others, such as the address or the
// phones, have their own entry too, because the check of an outer class looks no deeper than
// whether the inner value is an object.
const std::vector<Ops> kOpsFinanciamento{
    Operacoes<TEnvioServico60Class>(),
    Operacoes<TTransacaoClassCredLine>(),
    Operacoes<TClientClassCredLine>(),
    Operacoes<TMaritalPartnerCredLine>(),
    Operacoes<TIdentityDocumentsClassCredLine>(),
    Operacoes<TPersonalPhonesClassCredLine>(),
    Operacoes<TResidentialAddressClassCredLine>(),
    Operacoes<TProfessionalDataClassCredline>(),
    Operacoes<TOperationRequestClassCredLine>(),
    Operacoes<TRetornoServico60Class>(),
    Operacoes<TRetornoService60Ret>(),
    Operacoes<TFinanceOperationDetailsClass>(),
    Operacoes<TFinanceOperationOptionsClassCredLine>(),
    Operacoes<TEnvioServico61Class>(),
    Operacoes<TRetornoServico61Class>(),
    Operacoes<TRetornoErroServico61Class>(),
    Operacoes<TRetornoErro61>(),
    Operacoes<TRetornoServico61errorsClass>(),
    Operacoes<TEnvioServico62Class>(),
    Operacoes<TRetornoServico62Class>(),
    Operacoes<TRetornoFinanceTransactionClass>(),
    Operacoes<TFinanceTransactionClass>(),
    Operacoes<TTransactionCreditAnalysisClass>(),
    Operacoes<TCreditAnalysisMapClass>(),
    Operacoes<TITAUClass>(),
    Operacoes<TRetFinanceOperationRequestedClass>(),
};

// A value of each type as the site would send it.
Json Exemplo(const std::string& tipo) {
    // The accented letters make sure that text outside ASCII comes back unchanged after reading
    // and writing.
    if (tipo == "text") return "Ação 1";
    if (tipo == "int32") return 42;
    // Larger than 2147483647, the greatest 32-bit value, so a member declared too narrow cannot
    // return it.
    if (tipo == "int64") return 5000000000LL;
    // The half has an exact binary form, so the value survives the passage through the member's
    // type without rounding, and the fraction keeps it from being taken for a whole number.
    if (tipo == "double" || tipo == "extended") return 1234.5;
    if (tipo == "Boolean") return true;
    // Must come back character for character, so the time of day and the three digits of
    // milliseconds belong to the written form as well as the date.
    if (tipo == "date") return "2024-03-05T10:20:30.000";
    if (tipo == "variant") return "V-9";
    // Matches any class name after the word. An empty object is enough: the reading must create
    // the inner object even though no member of it is given. Array types begin with another word
    // and do not stop here.
    if (tipo.rfind("object", 0) == 0) return Json::object();
    if (tipo == "array of text") return Json::array({"a.jpg", "b.jpg"});
    if (tipo == "array of int32") return Json::array({3, 5});
    if (tipo == "array of extended") return Json::array({2.5, 7.0});
    // Two elements instead of one, so that a reading that keeps only the first or the last is
    // caught by the size.
    if (tipo.rfind("array of object", 0) == 0) return Json::array({Json::object(), Json::object()});
    // A type word misspelt in a table ends here and is reported by name; the null returned after
    // it only lets the loop go on.
    ADD_FAILURE() << "type " << tipo;
    return {};
}

// Each class of the table, with the operations at the same place: keys in
// order, values of their types read and written, a new object's values.
void VerificaClasses(const std::vector<Classe>& classes, const std::vector<Ops>& ops) {
    // Stops this function before any access by index, since the loop takes its length from the
    // table and would run past a shorter list of operations.
    ASSERT_EQ(ops.size(), classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const Classe& classe = classes[i];
        // Adds the class name to each failure inside the loop; without it a failed key comparison
        // would not tell which of the many classes it belongs to.
        SCOPED_TRACE(classe.nome);
        // The reversed filling only proves something because Json keeps members in the order they
        // were added. TCredenciaisClass shows this: its keys are expected as Password, Username,
        // PasswordF, which is not alphabetical.
        Json entrada = Json::object();
        // Members in reverse order and an unknown one: the order written is the class's.
        for (auto it = classe.campos.rbegin(); it != classe.campos.rend(); ++it)
            entrada[it->first] = Exemplo(it->second);
        // A member the class does not know must neither stop the reading nor reappear in the
        // output; the comparison of the keys below would show it as one too many.
        entrada["membroDesconhecido"] = "x";
        const Json saida = ops[i].leEscreve(entrada);
        std::vector<std::string> chaves;
        for (auto it = saida.begin(); it != saida.end(); ++it) chaves.push_back(it.key());
        std::vector<std::string> esperadas;
        for (const auto& [chave, tipo] : classe.campos) esperadas.push_back(chave);
        // Comparing the two lists as a whole catches a missing key, an extra one and a wrong order
        // at the same time.
        EXPECT_EQ(chaves, esperadas);
        for (const auto& [chave, tipo] : classe.campos) {
            // The table holds plain character pointers. Without this copy the comparisons below
            // would compare addresses instead of the type words.
            const std::string t = tipo;
            // Throws when the key is missing, so a class that dropped a member ends the test here
            // after the key comparison has already reported it.
            const Json& v = saida.at(chave);
            SCOPED_TRACE(chave);
            if (t == "int32" || t == "int64") {
                // Needed beside the comparison of values: Json takes 42 and 42.0 as equal, so only
                // the kind of the number tells that a whole-number member was written without a
                // fraction.
                EXPECT_TRUE(v.is_number_integer());
                EXPECT_EQ(v, Exemplo(t));
            } else if (t == "double" || t == "extended") {
                // Asks for a fractional number explicitly, since a member written as text would
                // otherwise fail only when its value is fetched.
                EXPECT_TRUE(v.is_number_float());
                EXPECT_DOUBLE_EQ(v.get<double>(), 1234.5);
            } else if (t.rfind("object", 0) == 0) {
                // The content is not looked at here. Read from an empty object, the inner message
                // writes its own starting values, which the entry of its own class covers.
                EXPECT_TRUE(v.is_object());
            } else if (t.rfind("array of object", 0) == 0) {
                // Ends the whole function on failure, not just this class, because size and
                // elements mean nothing when the value is no list.
                ASSERT_TRUE(v.is_array());
                EXPECT_EQ(v.size(), 2u);
                for (const auto& e : v) EXPECT_TRUE(e.is_object());
            } else {
                // Text, Boolean, date, variant and the lists of plain values come back exactly as
                // sent, so one comparison with the sample does for them all.
                EXPECT_EQ(v, Exemplo(t));
            }
        }
        // A new message: compact text, empty values, no object and no variant written.
        const std::string texto = ops[i].texto();
        // Compact means no line breaks and, on the next line, no blank after the colon. The search
        // for a colon and blank works because no starting value contains that pair.
        EXPECT_EQ(texto.find('\n'), std::string::npos);
        EXPECT_EQ(texto.find(": "), std::string::npos);
        // Separate from the text above, since what follows looks at members one by one and at
        // their kinds.
        const Json novo = ops[i].novo();
        for (const auto& [chave, tipo] : classe.campos) {
            const std::string t = tipo;
            SCOPED_TRACE(chave);
            // These two kinds can be absent: an inner object is a pointer not yet filled and a
            // variant an optional without value. Both are left out of the JSON entirely, which the
            // receiver sees differently from a null.
            if (t.rfind("object", 0) == 0 || t == "variant")
                EXPECT_FALSE(novo.contains(chave));
            else if (t == "text")
                EXPECT_EQ(novo.at(chave), chave == "financeOperationType" ? "DEFINED" : "");
            else if (t == "date")
                EXPECT_EQ(novo.at(chave), "1899-12-30T00:00:00.000");
            else if (t == "Boolean")
                EXPECT_EQ(novo.at(chave), false);
            else if (t.rfind("array", 0) == 0)
                EXPECT_EQ(novo.at(chave), Json::array());
            else
                EXPECT_EQ(novo.at(chave).get<double>(), 0.0);
        }
    }
}

TEST(MensagensTest, EachClassWritesAndReadsItsKeysInOrderWithTheirTypes) {
    // The comparison of the two lengths would still hold if a class were lost from both lists.
    // This fixed number notices that, and has to be raised whenever a class is added.
    ASSERT_EQ(kClasses.size(), 44u);
    VerificaClasses(kClasses, kOps);
}

TEST(MensagensTest, EachAdAndLeadClassWritesAndReadsItsKeysInOrderWithTheirTypes) {
    // Guards the table of ads and leads in the same way; that it equals the count of the first
    // table is chance, and each changes on its own.
    ASSERT_EQ(kClassesAnuncios.size(), 44u);
    VerificaClasses(kClassesAnuncios, kOpsAnuncios);
}

TEST(MensagensTest, EachFinancingClassWritesAndReadsItsKeysInOrderWithTheirTypes) {
    // Fixed for the financing table too, so that removing a class together with its operations
    // cannot pass.
    ASSERT_EQ(kClassesFinanciamento.size(), 26u);
    VerificaClasses(kClassesFinanciamento, kOpsFinanciamento);
}

// Builds a request as a caller would, with some variants set to null, one set to text and others
// never touched, and then looks at the text that would be sent.
TEST(MensagensTest, AFinancingRequestCarriesTheDefinedOperationAndNullVariants) {
    TEnvioServico60Class envio;
    envio.CNPJ = "11222333000181";
    // Inner messages are owned by the outer one and start out null, so each level has to be
    // created before its members are assigned.
    envio.Transacao = std::make_unique<TTransacaoClassCredLine>();
    // Json() is a null value, and assigning it gives the variant a content. That is different from
    // leaving it alone: this id is written as null, whereas vehicleTrimId below does not appear.
    envio.Transacao->id = Json();
    envio.Transacao->client = std::make_unique<TClientClassCredLine>();
    envio.Transacao->client->maritalStatus = Json();
    envio.Transacao->client->professionalData = std::make_unique<TProfessionalDataClassCredline>();
    envio.Transacao->client->professionalData->occupation = Json("SALARIED");
    // Null for the profession, as RetornaProfissao gives when the text is not in the bank's list,
    // so the key must reach the bank with null.
    envio.Transacao->client->professionalData->profession = Json();
    envio.Transacao->operationRequest = std::make_unique<TOperationRequestClassCredLine>();
    envio.Transacao->operationRequest->installments = 48;
    // Writing to text and parsing it again checks what really goes out, not just the Json built in
    // memory.
    const Json j = Json::parse(envio.AsJSON(false, false));
    const Json& t = j.at("Transacao");
    EXPECT_TRUE(t.at("id").is_null());
    EXPECT_TRUE(t.at("client").at("maritalStatus").is_null());
    EXPECT_TRUE(t.at("client").at("professionalData").at("profession").is_null());
    EXPECT_EQ(t.at("client").at("professionalData").at("occupation"), "SALARIED");
    // A variant never set stays out; the operation type is there from construction.
    EXPECT_FALSE(t.at("client").at("professionalData").contains("companyName"));
    // Only a variant or an inner object can be left out like this. The plain members of the same
    // object, such as the number of installments, are written whether or not somebody set them.
    EXPECT_FALSE(t.at("operationRequest").contains("vehicleTrimId"));
    EXPECT_EQ(t.at("operationRequest").at("financeOperationType"), "DEFINED");
    EXPECT_EQ(t.at("operationRequest").at("installments"), 48);
    // The birth date was never assigned. A date is no variant, so it is written as day zero
    // instead of being omitted; a caller who does not know the date sends 1899-12-30.
    EXPECT_EQ(t.at("client").at("birthDate"), "1899-12-30T00:00:00.000");
}

TEST(MensagensTest, AnAnalysisReplyReadsThroughItsNestedObjects) {
    TRetornoServico62Class r;
    // The explicit std::string selects the reading from text. AssignFromJSON takes a Json as well,
    // and a bare literal could be converted to either.
    r.AssignFromJSON(std::string(R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":{
        "financeTransaction":{"id":"T-1","oauthClient":"dms"},
        "transactionCreditAnalysis":{"id":"A-1","creditAnalysisMap":{"ITAU":{
            "bank":"ITAU","bankTransactionId":998877,"status":"APPROVED","contractEmmitted":true,
            "financeOperationRequested":{"vehicleValue":50000,"upfrontValue":10000,"installments":36,
                "financeOperationOptions":[{"installments":24,"vehicleInstallmentValue":2000.5},
                                           {"installments":36,"vehicleInstallmentValue":1500.25}]}}}}}})"));
    // Inner objects missing from the reply stay null pointers, so their presence is asserted
    // before anything behind them is read.
    ASSERT_TRUE(r.Retorno && r.Retorno->transactionCreditAnalysis);
    const TITAUClass& itau = *r.Retorno->transactionCreditAnalysis->creditAnalysisMap->ITAU;
    // The variant keeps the kind it was sent with: the id arrives as a number and is compared as
    // one, without becoming text.
    EXPECT_EQ(*itau.bankTransactionId, 998877);
    EXPECT_EQ(*itau.contractEmmitted, true);
    // The options keep the order of the reply, so index 1 is the offer of 36 installments and not
    // the one of 24.
    const auto& opcoes = itau.financeOperationRequested->financeOperationOptions;
    ASSERT_EQ(opcoes.size(), 2u);
    // The cast gives the comparison the plain double it expects; 1500.25 is exact in binary, so no
    // rounding gets in the way.
    EXPECT_DOUBLE_EQ(static_cast<double>(opcoes[1]->vehicleInstallmentValue), 1500.25);
    EXPECT_EQ(r.Retorno->financeTransaction->id, "T-1");
}

TEST(MensagensTest, AnEmptyStatusReadsAsCodeZeroAndAMissingListStaysEmpty) {
    TRetornoServico2Class r;
    // An empty object still creates the status, whose code then has its starting value 0. To a
    // caller this looks the same as a reply that sends code 0 without a description.
    r.AssignFromJSON(std::string(R"({"Status":{}})"));
    ASSERT_TRUE(r.Status);
    EXPECT_EQ(r.Status->Codigo, 0);
    EXPECT_EQ(r.Status->Descricao, "");
    // The list is missing from the reply, and the class shows that as an empty vector, so callers
    // can loop over it without asking whether the key was there.
    EXPECT_TRUE(r.Cores.empty());

    TRetornoServico10Class precos;
    // One quotation is given and the other is missing, to show that presence is decided for each
    // inner object by itself.
    precos.AssignFromJSON(std::string(R"({"Precos":{"cotacaoBrasil":{"precoMedio":10}},"Status":{"Codigo":3}})"));
    ASSERT_TRUE(precos.Precos && precos.Precos->cotacaoBrasil);
    EXPECT_EQ(precos.Precos->cotacaoBrasil->precoMedio, 10);
    // Stays a null pointer, unlike a missing list, so code that reads the state's quotation has to
    // test it first.
    EXPECT_FALSE(precos.Precos->cotacaoUF);
    EXPECT_EQ(precos.Status->Codigo, 3);
}

TEST(MensagensTest, AdsCarryTheirPublicationsAndLeadsTheirTelephones) {
    TEnvioServico13Class envio;
    envio.CNPJ = "11222333000181";
    envio.DealerID = 7001;
    envio.Anuncio = std::make_unique<TAnuncioClass>();
    envio.Anuncio->equipmentsIds = {5, 7};
    // Built on its own before it joins the ad, because the list holds owning pointers to its
    // elements.
    auto publicacao = std::make_unique<TPublishesClass>();
    publicacao->feature1 = true;
    publicacao->planId = 31;
    publicacao->priority = 3;
    // The ad takes over the publication; after the move the local pointer is null and must not be
    // used to change it.
    envio.Anuncio->publishes.push_back(std::move(publicacao));
    const Json anuncio = Json::parse(envio.AsJSON(false, false));
    EXPECT_EQ(anuncio.at("Anuncio").at("equipmentsIds"), Json::array({5, 7}));
    // Only feature1 was set. The other two features are still written, as false, since plain
    // Booleans are not left out the way variants are.
    EXPECT_EQ(anuncio.at("Anuncio").at("publishes"),
              Json::parse(R"([{"feature1":true,"feature2":false,"feature3":false,"planId":31,"priority":3.0}])"));
    EXPECT_EQ(anuncio.at("DealerID"), 7001);

    TRetornoServico12Class lista;
    // The first publication names a feature and the second does not, so one reply covers both a
    // value that is read and one left at its start.
    lista.AssignFromJSON(std::string(
        R"({"Anuncios":[{"Id":900,"Publishes":[{"planId":31,"priority":2,"feature1":true},{"planId":32,"priority":5}]}],
            "Status":{"Codigo":0}})"));
    // The sizes are asserted before the indexes are used; an expectation that merely records the
    // failure would go on to read past the end.
    ASSERT_EQ(lista.Anuncios.size(), 1u);
    ASSERT_EQ(lista.Anuncios[0]->Publishes.size(), 2u);
    EXPECT_EQ(lista.Anuncios[0]->Publishes[0]->planId, 31);
    EXPECT_EQ(lista.Anuncios[0]->Publishes[0]->priority, 2);
    EXPECT_TRUE(lista.Anuncios[0]->Publishes[0]->feature1);
    EXPECT_EQ(lista.Anuncios[0]->Publishes[1]->priority, 5);
    // The key is absent from the second publication, and the Boolean is false. Nothing carries
    // over from the element read before it.
    EXPECT_FALSE(lista.Anuncios[0]->Publishes[1]->feature1);

    TRetornoServico20Class leads;
    // The lead shows two states of a variant side by side: cpf is sent as null, and cidadeId is
    // not sent at all.
    leads.AssignFromJSON(std::string(
        R"({"Leads":[{"nome":"Ana","telefones":["11 5555-0001","11 5555-0002"],"cpf":null,"leadsAnuncio":[{"leadId":77}]}]})"));
    ASSERT_EQ(leads.Leads.size(), 1u);
    EXPECT_EQ(leads.Leads[0]->telefones, (std::vector<std::string>{"11 5555-0001", "11 5555-0002"}));
    // Having a value and the value being null are two separate questions, and asking them in this
    // order avoids looking into an empty optional.
    ASSERT_TRUE(leads.Leads[0]->cpf.has_value());
    EXPECT_TRUE(leads.Leads[0]->cpf->is_null());
    EXPECT_FALSE(leads.Leads[0]->cidadeId.has_value());
    ASSERT_EQ(leads.Leads[0]->leadsAnuncio.size(), 1u);
    // The entry gives nothing but its id, which is enough: its other members keep their starting
    // values and their absence is no error.
    EXPECT_EQ(leads.Leads[0]->leadsAnuncio[0]->leadId, 77);

    TRetornoServico21Class semLeads;
    semLeads.AssignFromJSON(std::string(R"({"Status":{"Codigo":0,"Descricao":"OK"}})"));
    EXPECT_TRUE(semLeads.Leads.empty());
    // A list absent from the reply is written as an empty array, so reading and writing again does
    // not give back the same text here.
    EXPECT_EQ(Json::parse(semLeads.AsJSON()).at("Leads"), Json::array());

    // A marketplace ad without id sends null; the site's plan of a listed ad is text.
    TEnvioServico70Class mercado;
    mercado.Anuncio = std::make_unique<TAnuncioMarketPlaces70Class>();
    // Set to null explicitly so that the id is sent; left unset, the key would be missing from the
    // request.
    mercado.Anuncio->id = Json(nullptr);
    const std::string texto = mercado.AsJSON(false, false);
    // The beginning of the raw text is compared, which fixes three things at once: id comes first,
    // null is spelled out, and the untouched trimId follows as 0.
    EXPECT_EQ(texto.rfind(R"({"CNPJ":"","Anuncio":{"id":null,"trimId":0,)", 0), 0u) << texto;
    TRetornoServico72Class lidos;
    // The plan comes as the number 31 and the priority as the text "2", while both members are
    // text. The second ad has no publications at all.
    lidos.AssignFromJSON(std::string(
        R"({"Status":{"Codigo":0},"Retorno":[{"id":"mp-1","publishes":{"ICARROS":{"planId":31,"priorityId":"2","feature1":"true"}}},{"id":"mp-2"}]})"));
    ASSERT_EQ(lidos.Retorno.size(), 2u);
    ASSERT_TRUE(lidos.Retorno[0]->publishes && lidos.Retorno[0]->publishes->ICARROS);
    // The number was converted to text on reading, so callers compare plans as text whichever way
    // the site sends them.
    EXPECT_EQ(lidos.Retorno[0]->publishes->ICARROS->planId, "31");
    EXPECT_EQ(lidos.Retorno[0]->publishes->ICARROS->priorityId, "2");
    // Without the key the pointer stays null, so a loop over the listed ads has to test it for
    // each ad.
    EXPECT_FALSE(lidos.Retorno[1]->publishes);
}

TEST(MensagensTest, AVariantKeepsNullApartFromAbsent) {
    TDadosVeiculoClass d;
    // Null and text are both contents of a variant. The two members are set differently so that
    // the first can be checked in the written text below.
    d.id = Json(nullptr);
    d.marcaId = Json("12");
    // id is written as null right before placa, which is plain text and appears as an empty
    // string.
    EXPECT_EQ(d.AsJSON(false, false).rfind(R"({"id":null,"placa":"",)", 0), 0u) << d.AsJSON();

    TDadosVeiculoClass lido;
    lido.AssignFromJSON(std::string(R"({"id":null,"placa":"ABC1D23"})"));
    ASSERT_TRUE(lido.id.has_value());
    EXPECT_TRUE(lido.id->is_null());
    EXPECT_FALSE(lido.marcaId.has_value());
    EXPECT_EQ(lido.placa, "ABC1D23");
    // What was absent on reading is absent again on writing, so passing a reply on does not invent
    // a null for marcaId.
    EXPECT_FALSE(lido.AsJSONObject().contains("marcaId"));
}

// A message with a date, as later services have.
struct ComData : Mensagem<ComData> {
    std::string Nome;
    TData Nascimento;
    // Pairs each key with its member, in writing order. The base has no other way to learn about
    // the members, so one left out of this list would be neither read nor written. The vector is a
    // local static: it is built at the first call and the reference handed out stays valid for
    // later ones.
    static const std::vector<Campo<ComData>>& Campos() {
        static const std::vector<Campo<ComData>> campos{CampoDe("Nome", &ComData::Nome),
                                                        CampoDe("Nascimento", &ComData::Nascimento)};
        return campos;
    }
};

TEST(MensagensTest, DatesAreIsoTextFromDayZero) {
    // Left untouched, the date counts 0 days and still has to be written, as 1899-12-30.
    ComData c;
    const Json j = c.AsJSONObject();
    EXPECT_NE(j.at("Nascimento").get<std::string>().find("1899-12-30"), std::string::npos);
    c.Nascimento.dias = 45000;  // 2023-03-15
    // Only the first ten characters are compared, the date itself; the time behind it is not the
    // point here.
    EXPECT_EQ(c.AsJSONObject().at("Nascimento").get<std::string>().substr(0, 10), "2023-03-15");
    ComData lido;
    // The written text is read into another object, so the count of 45000 days must survive both
    // conversions.
    lido.AssignFromJSON(c.AsJSON());
    EXPECT_EQ(lido.Nascimento.dias, 45000);
}

TEST(MensagensTest, ReadingConvertsNumbersAndTextsAndNamesTheMemberOfAMismatch) {
    struct Caso {
        const char* json;
        const char* membro;  // named by the error; empty when it reads
    };
    // The target types decide the outcome: corId is text, portas and anoModelo are whole numbers,
    // opcionais is a list of whole numbers and id is a variant. A number becomes text and "4"
    // becomes 4, but true is not taken for a number, a list not for text, and even the variant
    // refuses an object. An element is named by its index from zero, so the text in [1,"x"] is
    // opcionais[1].
    const std::vector<Caso> casos{
        {R"({"corId":12,"portas":"4","anoModelo":2024.0})", ""},
        {R"({"corId":null,"portas":null})", ""},
        {R"({"portas":true})", "portas"},
        {R"({"placa":["x"]})", "placa"},
        {R"({"opcionais":{"a":1}})", "opcionais"},
        {R"({"opcionais":[1,"x"]})", "opcionais[1]"},
        {R"({"portas":"quatro"})", "portas"},
        {R"({"id":{"a":1}})", "id"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.json);
        TDadosVeiculoClass d;
        d.corId = "antes";
        d.portas = 2;
        // An empty name marks the cases that must read. Here it is enough that nothing is thrown;
        // the resulting values are checked after the loop.
        if (*caso.membro == '\0') {
            d.AssignFromJSON(std::string(caso.json));
            continue;
        }
        try {
            d.AssignFromJSON(std::string(caso.json));
            // Records the failure without throwing, so the handler below does not mistake it for
            // the expected error.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            // The quotes belong to the search: with them "opcionais" does not match a message
            // about "opcionais[1]", so the error has to name the exact place.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + caso.membro + "\""), std::string::npos)
                << e.what();
        }
    }
    TDadosVeiculoClass d;
    d.corId = "antes";
    d.portas = 2;
    // All three conversions in one reading: 12 becomes "12", "4" becomes 4, and 2024.0 counts as a
    // whole number because its fraction is zero.
    d.AssignFromJSON(std::string(R"({"corId":12,"portas":"4","anoModelo":2024.0})"));
    EXPECT_EQ(d.corId, "12");
    EXPECT_EQ(d.portas, 4);
    EXPECT_EQ(d.anoModelo, 2024);
    // The same object is read again on purpose. Null leaves a plain member as it was, so the
    // values of the previous reading remain; a variant would take the null instead.
    d.AssignFromJSON(std::string(R"({"corId":null,"portas":null})"));
    EXPECT_EQ(d.corId, "12");
    EXPECT_EQ(d.portas, 4);

    TRetornoServico76Class r;
    try {
        // The faulty member lies one level down, and the error must give the path from the outer
        // message, Retorno.portas, since several inner objects may have members of the same name.
        r.AssignFromJSON(std::string(R"({"Retorno":{"portas":false}})"));
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"Retorno.portas\""), std::string::npos) << e.what();
    }
    // The JSON library's own parse error is not a std::runtime_error, so text that is no JSON has
    // to reach the caller as the same kind of error as a bad member.
    EXPECT_THROW(r.AssignFromJSON(std::string("<html>")), std::runtime_error);
}

// A whole number outside its member's range is a reading failure naming the
// member, never cut; the range's own ends read.
TEST(MensagensTest, AWholeNumberOutsideItsMembersRangeFailsTheReadingInsteadOfBeingCut) {
    struct Caso {
        const char* json;
        bool le;
        // Counts only where the case reads; the failing cases carry 0 as a filler that is not
        // compared.
        std::int32_t portas;
    };
    // Both ends of the 32-bit range read, and one step beyond each fails. Cutting would hide the
    // error: 4294967297 is 2 to the 32nd plus 1 and would become 1, a believable number of doors.
    // The same limit holds for numbers sent with an exponent, with a fraction of zero or as text.
    // The lowest value is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
    const std::vector<Caso> casos{
        {R"({"portas":2147483647})", true, 2147483647},
        {R"({"portas":-2147483648})", true, -2147483647 - 1},
        {R"({"portas":"2147483647"})", true, 2147483647},
        {R"({"portas":2147483648})", false, 0},
        {R"({"portas":-2147483649})", false, 0},
        {R"({"portas":4294967297})", false, 0},
        {R"({"portas":18446744073709551615})", false, 0},
        {R"({"portas":1e10})", false, 0},
        {R"({"portas":2147483648.0})", false, 0},
        {R"({"portas":"3000000000"})", false, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.json);
        TDadosVeiculoClass d;
        // A start value that no case expects, so a reading that silently did nothing would not
        // pass as a success.
        d.portas = 2;
        if (caso.le) {
            d.AssignFromJSON(std::string(caso.json));
            EXPECT_EQ(d.portas, caso.portas);
            continue;
        }
        try {
            d.AssignFromJSON(std::string(caso.json));
            // Shows the number that was stored, which tells a cut value from one left at 2.
            ADD_FAILURE() << "read as " << d.portas;
        } catch (const std::runtime_error& e) {
            // The wording about the range is checked along with the quoted member, so an error of
            // type mismatch for the same member does not satisfy the test.
            EXPECT_NE(std::string(e.what()).find("fora da faixa no membro \"portas\""), std::string::npos)
                << e.what();
        }
    }

    // A 64-bit member holds a 14-digit number whole; past 64 bits it fails.
    TContato contato;
    contato.AssignFromJSON(std::string(R"({"Telefone":98765432000198})"));
    EXPECT_EQ(contato.Telefone, 98765432000198);
    // Text is converted for the 64-bit member as well; this number is beyond 32 bits, so no
    // narrower step may lie in between.
    contato.AssignFromJSON(std::string(R"({"Telefone":"12345678909"})"));
    EXPECT_EQ(contato.Telefone, 12345678909);
    // The first is 2 to the 63rd, one more than the greatest signed 64-bit value, though it still
    // fits an unsigned one. The second reaches the reading as a floating number, so the limit has
    // to be checked for both kinds.
    for (const char* json : {R"({"Telefone":9223372036854775808})", R"({"Telefone":1e19})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(contato.AssignFromJSON(std::string(json)), std::runtime_error);
        // The member still holds the number from the last good reading: the range is checked
        // before anything is stored in it.
        EXPECT_EQ(contato.Telefone, 12345678909);
    }
}

}  // namespace
