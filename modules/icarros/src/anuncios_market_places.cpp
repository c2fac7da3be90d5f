// The dealer's marketplace ads: sent or updated, deleted, listed, with
// their pictures sent and deleted. Their ids are the marketplace's texts
// (bound as text); they are stored beside the site's own ads with TIPO
// "MPL" and counted against the same plans. Each service dumps its request
// and the reply as the site sent it, then cleans the reply before reading.
#include <stdexcept>

#include "kdt/strings.h"
#include "kdt/xml_texto.h"
#include "servico_comum.h"

namespace dms {

namespace {

using namespace icarros;

// The utility package's cleaner as the replies are cleaned with it: nothing
// kept beyond its own set, accents folded.
std::string SemCaracteresInvalidos(const std::string& texto) { return kdt::LimpaCaracterInvalido(texto, "", false); }

// A variant that converts to true: true itself, the text "true" (any case)
// or a number other than 0.
bool Verdadeiro(const Variante& v) {
    // The variant is tested for presence before it is dereferenced, so a member missing from the
    // reply reads as false just as a null does.
    if (!v || v->is_null()) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    // Text is trimmed before the comparison, so " TRUE " counts as true, while the text "1" does
    // not: only a real number goes through the test against 0.
    if (v->is_string()) return kdt::SameText(kdt::Trim(v->get<std::string>()), "true");
    return false;
}

// Code 0 is done; a reply without a status fails the service.
template <class Retorno>
bool Feito(const Retorno& retorno) {
    return StatusDa(retorno).Codigo == 0;
}

}  // namespace

// Unwraps JSON that arrives as a quoted string inside JSON. The order matters: \"null\" matches
// the last replacement only once its backslashes are gone. For example "{\"id\":\"null\"}" loses
// its opening quote, then its backslashes, then its closing quote, and ends as {"id":null}. The
// same function cleans the replies of services 70, 72, 73 and 74, so a change here reaches them
// together.
std::string TICarrosMetodosClass::LimpaRetornoJSON(const std::string& texto) {
    std::string s = SemCaracteresInvalidos(texto);
    s = kdt::SubstituiStr(s, "\"{", "{");
    s = kdt::SubstituiStr(s, "\\\"", "\"");
    s = kdt::SubstituiStr(s, "}\"", "}");
    s = kdt::SubstituiStr(s, "\"null\"", "null");
    return s;
}

// Whether pAnuncio is empty decides between a new ad and an update, both in the request and in
// what is stored afterwards. Returns the ad's id, or an empty text when the reply's status code is
// not 0.
std::string TICarrosMetodosClass::ICarrosServico70(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pAnuncio, const std::string& pVeiculo, int pCor,
                                                   int pPorta, int pCombustivel, int pKm, int PAnoModelo, int pAnoProd,
                                                   int pVersao, int pPlanID, int pPrioridade, int pMakeId, int pModelId,
                                                   double pDealerPhone, double pPreco, double pPrecoRevenda,
                                                   const std::string& pPlaca, const std::string& pTexto,
                                                   const std::string& pOpcionais, const std::string& pState,
                                                   const std::string& pTipoAnuncio, bool pRecurso1) {
    std::string resultado;
    // The values are given by position, so their order must follow the members of AnuncioLocal.
    // They are gathered before the request so that the same set goes to the insert or the update
    // once the site has accepted the ad.
    const AnuncioLocal local{pVeiculo, pCor,        pPorta, pCombustivel,  pKm,    PAnoModelo, pAnoProd,
                             pVersao,  pPrioridade, pPreco, pPrecoRevenda, pPlaca, pTexto,     pRecurso1};
    Executa<TEnvioServico70Class, TRetornoServico70Class>(
        pSQLConnection, pEmpresa, pRevenda, 70, "Envia Anúncio Market Places",
        [&](TEnvioServico70Class& envio) {
            auto a = std::make_unique<TAnuncioMarketPlaces70Class>();
            // A new ad goes out with a null id, not with an empty text; an existing one carries
            // its id as text.
            a->id = pAnuncio.empty() ? Json(nullptr) : Json(pAnuncio);
            a->trimId = pVersao;
            a->productionYear = pAnoProd;
            a->modelYear = PAnoModelo;
            a->doors = pPorta;
            a->colorId = pCor;
            a->dealerPhone = pDealerPhone;
            a->km = pKm;
            a->price = pPreco;
            a->priceResale = pPrecoRevenda;
            a->fuelId = pCombustivel;
            a->plate = pPlaca;
            a->makeId = pMakeId;
            a->modelId = pModelId;
            a->state = pState;
            a->tipoAnuncio = pTipoAnuncio;
            a->equipmentsIds = ListaDeOpcionais(pOpcionais);
            a->text = pTexto;
            a->dealerId = iPvDealerID;
            envio.Anuncio = std::move(a);
        },
        [&](TRetornoServico70Class& retorno) {
            // A refused ad leaves the local tables and the plan count as they were, and the result
            // empty.
            if (!Feito(retorno)) return;
            const std::string novoId = retorno.Retorno ? TextoDeVariante(retorno.Retorno->id) : std::string();
            // An update returns the id it was called with, whatever the reply holds. A new ad
            // returns the site's id even when that is "0", which the test below does not accept
            // for storing.
            resultado = pAnuncio.empty() ? novoId : pAnuncio;
            if (!pAnuncio.empty()) {
                // An update does not touch the plan count, since the ad was counted when it was
                // first inserted.
                AtualizaAnuncio(pAnuncio, local);
            } else if (!novoId.empty() && novoId != "0") {
                // Storing comes with counting: an ad that gets a row here also takes a place in
                // its plan, with its priority and its first feature.
                InsereAnuncio(novoId, local, "MPL");
                ContaAnuncioNovo(pPlanID, pPrioridade, pRecurso1);
            }
        },
        [](const std::string& texto) {
            // An empty text as return reads as an empty object.
            return kdt::SubstituiStr(LimpaRetornoJSON(texto), "\"Retorno\":\"\"", "\"Retorno\":{}");
        });
    return resultado;
}

// The outcome is judged by the text in Retorno, not by the status code. An empty text counts as
// done and is returned as "true"; a text other than "true" is handed back unchanged and the local
// ad stays.
std::string TICarrosMetodosClass::ICarrosServico71(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pAnuncioID) {
    std::string resultado;
    Executa<TEnvioServico71Class, TRetornoServico71Class>(
        pSQLConnection, pEmpresa, pRevenda, 71, "Exclui Anúncio Market Places",
        [&](TEnvioServico71Class& envio) { envio.AnuncioID = pAnuncioID; },
        [&](TRetornoServico71Class& retorno) {
            resultado = retorno.Retorno;
            if (retorno.Retorno != "true" && !retorno.Retorno.empty()) return;
            resultado = "true";
            // The local ad is removed only after the site's answer has been accepted, so a refusal
            // does not lose the link to an ad that is still published.
            ExcluiAnuncioConfirmado(pAnuncioID);
        },
        SemCaracteresInvalidos);
    return resultado;
}

// Sends no fields of its own and uses the list in the reply to count again how many ads each plan
// holds. The ads themselves are not stored here.
void TICarrosMetodosClass::ICarrosServico72(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    Executa<TEnvioServico72Class, TRetornoServico72Class>(
        pSQLConnection, pEmpresa, pRevenda, 72, "Obtém Anúncios Market Places", {},
        [&](TRetornoServico72Class& retorno) {
            // RecontaPlanos receives a callable and passes it the function that adds one ad to the
            // count. The reply is captured by reference, so the callable must not be kept beyond
            // this call.
            RecontaPlanos([&retorno](const auto& soma) {
                for (const auto& anuncio : retorno.Retorno) {
                    // An ad that is not published on this site has no ICARROS block and takes no
                    // place in a plan.
                    if (!anuncio->publishes || !anuncio->publishes->ICARROS) continue;
                    const TICARROS72Class& icarros = *anuncio->publishes->ICARROS;
                    if (icarros.planId.empty()) continue;
                    // The priority arrives as text and counts only when it is exactly "1" to "5":
                    // "3" gives 3, while "", "03" or "7" give 0.
                    int prioridade = 0;
                    for (int n = 1; n <= 5; ++n)
                        if (icarros.priorityId == std::to_string(n)) prioridade = n;
                    soma(icarros.planId, prioridade, Verdadeiro(icarros.feature1));
                }
            });
        },
        LimpaRetornoJSON);
}

// Sends one picture of an ad. Returns the reply's text when the status code is 0, otherwise an
// empty text.
std::string TICarrosMetodosClass::ICarrosServico73(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pAnuncioID, const std::string& pFoto,
                                                   const std::string& pTipoFoto, int pOrdem) {
    std::string resultado;
    Executa<TEnvioServico73Class, TRetornoServico73Class>(
        pSQLConnection, pEmpresa, pRevenda, 73, "Envia Imagem Anúncio Market Places",
        [&](TEnvioServico73Class& envio) {
            envio.AnuncioID = pAnuncioID;
            envio.Imagem = std::make_unique<TImagemServico73Class>();
            envio.Imagem->conteudo = pFoto;
            envio.Imagem->mimetype = pTipoFoto;
            // The order number keeps the names of one ad's pictures apart: ad "A12" with order 3
            // gives "A12_3", and "A12_3.jpg" as the full name.
            envio.Imagem->nomeSemExtensao = pAnuncioID + "_" + std::to_string(pOrdem);
            envio.Imagem->nome = envio.Imagem->nomeSemExtensao + ".jpg";
        },
        [&](TRetornoServico73Class& retorno) {
            if (Feito(retorno)) resultado = retorno.Retorno;
        },
        LimpaRetornoJSON);
    return resultado;
}

// Returns "true" when the site has deleted the picture and an empty text otherwise; the stored
// picture goes only in the first case.
std::string TICarrosMetodosClass::ICarrosServico74(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pAnuncioID, const std::string& pImagemID) {
    std::string resultado;
    Executa<TEnvioServico74Class, TRetornoServico74Class>(
        pSQLConnection, pEmpresa, pRevenda, 74, "Exclui Imagem de Anúncio Market Places",
        [&](TEnvioServico74Class& envio) {
            envio.AnuncioID = pAnuncioID;
            envio.ImagemID = pImagemID;
        },
        [&](TRetornoServico74Class& retorno) {
            if (!Feito(retorno)) return;
            resultado = "true";
            ExcluiFoto(pAnuncioID, pImagemID);
        },
        LimpaRetornoJSON);
    return resultado;
}

}  // namespace dms
