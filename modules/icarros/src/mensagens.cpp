/*
 * Supplies the tables that tie text names to the members of the request and reply classes for
 * services 0 to 11 and 76. Each Campos() builds its table on the first call and returns a
 * reference to that same table from then on, so the tables are shared, read-only data. The
 * compiler checks the member pointers but not the quoted names: renaming a member breaks the
 * build, while a changed or mistyped name goes unnoticed until messages are exchanged. A new
 * member therefore needs its own entry here to be part of the table.
 */
#include "dms/icarros/mensagens.h"

namespace dms::icarros {

// The alias C only shortens the entries. Each function has its own static named campos, so this
// table has no connection with those of the other classes.
const std::vector<Campo<TStatusClass>>& TStatusClass::Campos() {
    using C = TStatusClass;
    // Initialised once, even when several threads make the first call together, as C++ guarantees
    // for function-local statics. Should the construction throw, the next call tries it again.
    static const std::vector<Campo<C>> campos{
        CampoDe("Codigo", &C::Codigo),
        CampoDe("Descricao", &C::Descricao),
        CampoDe("Versao", &C::Versao),
    };
    // Hands out the static itself and not a copy, so the reference stays valid until static
    // objects are destroyed at program exit.
    return campos;
}

const std::vector<Campo<TErroProcessoClass>>& TErroProcessoClass::Campos() {
    using C = TErroProcessoClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("Erro", &C::Erro),
    };
    return campos;
}

// This request names no CNPJ, unlike those of services 2 to 11 and 76. MascaraDadosPessoais finds
// "endereco" in the lower-cased name, so a value under this key is masked in texts that pass
// through it.
const std::vector<Campo<TEnvioServico0Class>>& TEnvioServico0Class::Campos() {
    using C = TEnvioServico0Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("NovoEndereco", &C::NovoEndereco),
    };
    return campos;
}

// Status is the whole reply; there is no data entry beside it. The same holds for service 1.
const std::vector<Campo<TRetornoServico0Class>>& TRetornoServico0Class::Campos() {
    using C = TRetornoServico0Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// Holds two user and password pairs, one with the suffix F. Crossing two pointers would still
// compile where the members share a type, so check each name against its pointer.
// MascaraDadosPessoais recognises the four names by the parts "password" and "username"; a rename
// that loses those parts would also lose the masking. CNPJ matches none of its parts and stays
// readable.
const std::vector<Campo<TCredenciaisClass>>& TCredenciaisClass::Campos() {
    using C = TCredenciaisClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Password", &C::Password),
        CampoDe("Username", &C::Username),
        CampoDe("PasswordF", &C::PasswordF),
        CampoDe("UsernameF", &C::UsernameF),
    };
    return campos;
}

// The request has no CNPJ entry of its own; TCredenciaisClass lists one next to the user names and
// passwords.
const std::vector<Campo<TEnvioServico1Class>>& TEnvioServico1Class::Campos() {
    using C = TEnvioServico1Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Credenciais", &C::Credenciais),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico1Class>>& TRetornoServico1Class::Campos() {
    using C = TRetornoServico1Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// CNPJ is the only entry, as in the requests of services 4, 7, 9 and 11. The tables can't be
// shared between them, because Campo is typed by the class whose member it points to.
const std::vector<Campo<TEnvioServico2Class>>& TEnvioServico2Class::Campos() {
    using C = TEnvioServico2Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
    };
    return campos;
}

// These names start in lower case while the reply class around them uses capitals, and the
// difference is part of the name. Since "nome" is also one of the parts MascaraDadosPessoais looks
// for, colour names come out as "***" in masked text.
const std::vector<Campo<TCoresClass>>& TCoresClass::Campos() {
    using C = TCoresClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("nome", &C::nome),
    };
    return campos;
}

// The data entry comes before Status here, as in the replies of services 3 to 6 and 9 to 11. The
// replies of services 7 and 8 list Status first.
const std::vector<Campo<TRetornoServico2Class>>& TRetornoServico2Class::Campos() {
    using C = TRetornoServico2Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Cores", &C::Cores),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// Segmento joins CNPJ in the requests of services 3, 5, 6 and 8; the other requests in these
// tables do without it.
const std::vector<Campo<TEnvioServico3Class>>& TEnvioServico3Class::Campos() {
    using C = TEnvioServico3Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Segmento", &C::Segmento),
    };
    return campos;
}

// Extends the id and nome pair, which is all that colours, fuels, makes and transmissions have,
// with categoria and disponivelCatalogo.
const std::vector<Campo<TAcessoriosClass>>& TAcessoriosClass::Campos() {
    using C = TAcessoriosClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("categoria", &C::categoria),
        CampoDe("disponivelCatalogo", &C::disponivelCatalogo),
        CampoDe("id", &C::id),
        CampoDe("nome", &C::nome),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico3Class>>& TRetornoServico3Class::Campos() {
    using C = TRetornoServico3Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Acessorios", &C::Acessorios),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

const std::vector<Campo<TEnvioServico4Class>>& TEnvioServico4Class::Campos() {
    using C = TEnvioServico4Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
    };
    return campos;
}

// Same two names as TCoresClass, but a separate table: an entry added to one has no effect on the
// other.
const std::vector<Campo<TCombustiveisClass>>& TCombustiveisClass::Campos() {
    using C = TCombustiveisClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("nome", &C::nome),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico4Class>>& TRetornoServico4Class::Campos() {
    using C = TRetornoServico4Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Combustiveis", &C::Combustiveis),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

const std::vector<Campo<TEnvioServico5Class>>& TEnvioServico5Class::Campos() {
    using C = TEnvioServico5Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Segmento", &C::Segmento),
    };
    return campos;
}

// A make is listed by id and nome here, while TModelosClass repeats the same facts as marcaId and
// marcaNome.
const std::vector<Campo<TMarcasClass>>& TMarcasClass::Campos() {
    using C = TMarcasClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("nome", &C::nome),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico5Class>>& TRetornoServico5Class::Campos() {
    using C = TRetornoServico5Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Marcas", &C::Marcas),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

const std::vector<Campo<TEnvioServico6Class>>& TEnvioServico6Class::Campos() {
    using C = TEnvioServico6Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Segmento", &C::Segmento),
    };
    return campos;
}

// The model carries its make's id and name with it, so it can be read without the list of makes.
// MascaraDadosPessoais matches part of a key, so it masks marcaNome as well as nome, but leaves
// marcaId and imagemVersao alone.
const std::vector<Campo<TModelosClass>>& TModelosClass::Campos() {
    using C = TModelosClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("imagemVersao", &C::imagemVersao),
        CampoDe("marcaId", &C::marcaId),
        CampoDe("marcaNome", &C::marcaNome),
        CampoDe("nome", &C::nome),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico6Class>>& TRetornoServico6Class::Campos() {
    using C = TRetornoServico6Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Modelos", &C::Modelos),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

const std::vector<Campo<TEnvioServico7Class>>& TEnvioServico7Class::Campos() {
    using C = TEnvioServico7Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
    };
    return campos;
}

const std::vector<Campo<TTransmissoesClass>>& TTransmissoesClass::Campos() {
    using C = TTransmissoesClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("nome", &C::nome),
    };
    return campos;
}

// A vector keeps the order in which its entries are written, so Status is the first field met when
// this table is walked.
const std::vector<Campo<TRetornoServico7Class>>& TRetornoServico7Class::Campos() {
    using C = TRetornoServico7Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Transmissoes", &C::Transmissoes),
    };
    return campos;
}

// The make is spelled MarcaID in this request and MarcaId in TVersoesClass. The two texts are
// different names and can't be copied from one table to the other.
const std::vector<Campo<TEnvioServico8Class>>& TEnvioServico8Class::Campos() {
    using C = TEnvioServico8Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Segmento", &C::Segmento),
        CampoDe("MarcaID", &C::MarcaID),
    };
    return campos;
}

// Unlike TModelosClass and TMarcasClass, this class capitalises its names, down to Id and Nome.
// Fotos and FotosWithVersion are two separate entries with their own members.
const std::vector<Campo<TVersoesClass>>& TVersoesClass::Campos() {
    using C = TVersoesClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("AnoFinal", &C::AnoFinal),
        CampoDe("AnoInicial", &C::AnoInicial),
        CampoDe("EmLinha", &C::EmLinha),
        CampoDe("FipeId", &C::FipeId),
        CampoDe("Fotos", &C::Fotos),
        CampoDe("FotosWithVersion", &C::FotosWithVersion),
        CampoDe("Id", &C::Id),
        CampoDe("MarcaId", &C::MarcaId),
        CampoDe("ModeloId", &C::ModeloId),
        CampoDe("ModeloImagemVersao", &C::ModeloImagemVersao),
        CampoDe("MolicarId", &C::MolicarId),
        CampoDe("Nome", &C::Nome),
        CampoDe("Opcionais", &C::Opcionais),
        CampoDe("PrecoZeroKm", &C::PrecoZeroKm),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico8Class>>& TRetornoServico8Class::Campos() {
    using C = TRetornoServico8Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Versoes", &C::Versoes),
    };
    return campos;
}

const std::vector<Campo<TEnvioServico9Class>>& TEnvioServico9Class::Campos() {
    using C = TEnvioServico9Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
    };
    return campos;
}

// There are five priority names but a single feature name, whereas TDealerPublishPlansClass has
// quantities for three features. Every entry with "Name" in it is masked by MascaraDadosPessoais,
// which leaves Id and Segmento readable.
const std::vector<Campo<TProvedoresClass>>& TProvedoresClass::Campos() {
    using C = TProvedoresClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("Feature1Name", &C::Feature1Name),
        CampoDe("Id", &C::Id),
        CampoDe("Name", &C::Name),
        CampoDe("Priority1Name", &C::Priority1Name),
        CampoDe("Priority2Name", &C::Priority2Name),
        CampoDe("Priority3Name", &C::Priority3Name),
        CampoDe("Priority4Name", &C::Priority4Name),
        CampoDe("Priority5Name", &C::Priority5Name),
        CampoDe("Segmento", &C::Segmento),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico9Class>>& TRetornoServico9Class::Campos() {
    using C = TRetornoServico9Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Provedores", &C::Provedores),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// The version is VersaoID in this request and versaoId in TPrecosClass; likewise UF here stands
// against ufId there.
const std::vector<Campo<TEnvioServico10Class>>& TEnvioServico10Class::Campos() {
    using C = TEnvioServico10Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Ano", &C::Ano),
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Km", &C::Km),
        CampoDe("UF", &C::UF),
        CampoDe("VersaoID", &C::VersaoID),
    };
    return campos;
}

// The national and the state quotation are separate entries, next to the Fipe price, so one can be
// read without the others.
const std::vector<Campo<TPrecosClass>>& TPrecosClass::Campos() {
    using C = TPrecosClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("anoModelo", &C::anoModelo),
        CampoDe("cotacaoBrasil", &C::cotacaoBrasil),
        CampoDe("cotacaoUF", &C::cotacaoUF),
        CampoDe("precoFipe", &C::precoFipe),
        CampoDe("ufId", &C::ufId),
        CampoDe("versaoId", &C::versaoId),
        CampoDe("zeroKm", &C::zeroKm),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico10Class>>& TRetornoServico10Class::Campos() {
    using C = TRetornoServico10Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Precos", &C::Precos),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

const std::vector<Campo<TEnvioServico11Class>>& TEnvioServico11Class::Campos() {
    using C = TEnvioServico11Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
    };
    return campos;
}

// The digit in each name has to agree with the digit in its pointer. Binding "priority3Qty" to
// priority2Qty would compile if both members have the same type and would silently swap
// quantities.
const std::vector<Campo<TDealerPublishPlansClass>>& TDealerPublishPlansClass::Campos() {
    using C = TDealerPublishPlansClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("dealerId", &C::dealerId),
        CampoDe("publishProviderId", &C::publishProviderId),
        CampoDe("zeroKm", &C::zeroKm),
        CampoDe("priority1Qty", &C::priority1Qty),
        CampoDe("priority2Qty", &C::priority2Qty),
        CampoDe("priority3Qty", &C::priority3Qty),
        CampoDe("priority4Qty", &C::priority4Qty),
        CampoDe("priority5Qty", &C::priority5Qty),
        CampoDe("feature1Qty", &C::feature1Qty),
        CampoDe("feature2Qty", &C::feature2Qty),
        CampoDe("feature3Qty", &C::feature3Qty),
    };
    return campos;
}

// The names are in English here, and MascaraDadosPessoais knows the English words too: name, phone
// and address are masked, while cnpj, city and estate are left as they are.
const std::vector<Campo<TDealersClass>>& TDealersClass::Campos() {
    using C = TDealersClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("name", &C::name),
        CampoDe("cnpj", &C::cnpj),
        CampoDe("phone", &C::phone),
        CampoDe("latitude", &C::latitude),
        CampoDe("longitude", &C::longitude),
        CampoDe("address", &C::address),
        CampoDe("city", &C::city),
        CampoDe("estate", &C::estate),
        CampoDe("imagemVersao", &C::imagemVersao),
        CampoDe("dealerPublishPlans", &C::dealerPublishPlans),
        CampoDe("segments", &C::segments),
    };
    return campos;
}

const std::vector<Campo<TRetornoServico11Class>>& TRetornoServico11Class::Campos() {
    using C = TRetornoServico11Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Dealers", &C::Dealers),
        CampoDe("Status", &C::Status),
    };
    return campos;
}

// Placa is capitalised in the request, whereas TDadosVeiculoClass lists the plate as placa.
const std::vector<Campo<TEnvioServico76Class>>& TEnvioServico76Class::Campos() {
    using C = TEnvioServico76Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("CNPJ", &C::CNPJ),
        CampoDe("Placa", &C::Placa),
    };
    return campos;
}

// Make, model, fuel and colour each appear twice, as a description and as an id (marca and
// marcaId, for instance). The pairs are independent entries, and nothing in the table keeps them
// in step.
const std::vector<Campo<TDadosVeiculoClass>>& TDadosVeiculoClass::Campos() {
    using C = TDadosVeiculoClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("id", &C::id),
        CampoDe("placa", &C::placa),
        CampoDe("marca", &C::marca),
        CampoDe("modelo", &C::modelo),
        CampoDe("anoFabricacao", &C::anoFabricacao),
        CampoDe("anoModelo", &C::anoModelo),
        CampoDe("combustivel", &C::combustivel),
        CampoDe("cor", &C::cor),
        CampoDe("codigoFipe", &C::codigoFipe),
        CampoDe("opcionais", &C::opcionais),
        CampoDe("cambioAutomatico", &C::cambioAutomatico),
        CampoDe("portas", &C::portas),
        CampoDe("marcaId", &C::marcaId),
        CampoDe("modeloId", &C::modeloId),
        CampoDe("combustivelId", &C::combustivelId),
        CampoDe("corId", &C::corId),
    };
    return campos;
}

// Gives local counterparts for fuel, colour and model only; the make in TDadosVeiculoClass has
// none here.
const std::vector<Campo<TDadosVeiculoLocalClass>>& TDadosVeiculoLocalClass::Campos() {
    using C = TDadosVeiculoLocalClass;
    static const std::vector<Campo<C>> campos{
        CampoDe("combustivelLocal", &C::combustivelLocal),
        CampoDe("corLocal", &C::corLocal),
        CampoDe("modeloLocal", &C::modeloLocal),
    };
    return campos;
}

// Has three entries, where the other replies of these services have one or two: Local stands
// beside Retorno and is not part of it.
const std::vector<Campo<TRetornoServico76Class>>& TRetornoServico76Class::Campos() {
    using C = TRetornoServico76Class;
    static const std::vector<Campo<C>> campos{
        CampoDe("Status", &C::Status),
        CampoDe("Retorno", &C::Retorno),
        CampoDe("Local", &C::Local),
    };
    return campos;
}
}  // namespace dms::icarros
