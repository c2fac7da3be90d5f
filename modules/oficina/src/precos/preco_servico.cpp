// The price of a service (labour) for an order type: the service's fixed
// price, else the hourly price of the labour price policy; the price of a VW
// series revision, the standard time and the labour kind of a service.
#include <optional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_server.h"

namespace dms {

namespace {

// The hourly prices of a labour price policy of the branch.
std::optional<db::Row> PoliticaMaoDeObra(db::Connection& db, int empresa, int revenda, int politica) {
    // FirstRow gives no value when the branch has no such policy, and both callers turn that into
    // a price of 0.
    return db
        .Query(
            "select PRC_PUBLICO, PRC_INTERNO, PRC_GARANTIA, PRC_REVISAO, PRC_SITE_VW from OFI_POLITICA_PRECO "
            "where EMPRESA = :Empresa and REVENDA = :Revenda and POLITICA_PRECO = :Politica",
            {{"Empresa", empresa}, {"Revenda", revenda}, {"Politica", politica}})
        .FirstRow();
}

}  // namespace

// A positive fixed price ends the search before the policy is read. The answer 0 covers a missing
// policy, a type letter with no branch below and a stored 0 alike, so a caller cannot tell them
// apart.
double TdmOficinaServer::BuscaPrecoServico(int Empresa, int Revenda, int Servico, int Politica_Preco,
                                           const std::string& Tipo, bool PrecoSiteVW, const std::string& tipoServico) {
    const bool scania = Aplicacao->Marca() == "SCA";
    // The parameter PrecoSiteVW counts only for brand VW with TipoMarca "A". The local name
    // differs from it by the case of its first letter, and the branches below must test the local
    // one.
    const bool precoSiteVW = Aplicacao->Marca() == "VW" && Aplicacao->TipoMarca() == "A" && PrecoSiteVW;
    if (Servico > 0) {
        const double fixo = Db().Query(
                                    "select VAL_SERVICO_UNITARIO from OFI_SERVICO where EMPRESA = :Empresa and "
                                    "SERVICO = :Servico",
                                    {{"Empresa", Empresa}, {"Servico", Servico}})
                                .OptionalScalar<double>()
                                .value_or(0);
        // The fixed price wins for every order type, internal and warranty included; 0 or less
        // falls through to the hourly price.
        if (fixo > 0) return fixo;
    }
    std::optional<db::Row> p = PoliticaMaoDeObra(Db(), Empresa, Revenda, Politica_Preco);
    if (!p) return 0;
    const db::Row& r = *p;
    if (Tipo == "E") return (precoSiteVW ? r["PRC_SITE_VW"] : r["PRC_PUBLICO"]).AsFloat();
    if (Tipo == "I") return r["PRC_INTERNO"].AsFloat();
    // Type "C" takes the warranty price at Scania only; on another brand it runs down to the final
    // 0.
    if (Tipo == "G" || (Tipo == "C" && scania)) return r["PRC_GARANTIA"].AsFloat();
    if (Tipo == "R") {
        if (precoSiteVW && tipoServico == "CR") return r["PRC_SITE_VW"].AsFloat();
        // Only a null revision price falls back to the public one; a stored 0 is returned as 0.
        return (r["PRC_REVISAO"].IsNull() ? r["PRC_PUBLICO"] : r["PRC_REVISAO"]).AsFloat();
    }
    return 0;
}

// With a site price of 200, revision 2 gives 140 and revision 3 gives 100; revision 1 takes the
// warranty price and revision 4 gives 0. Neither the brand nor the service's fixed price is looked
// at here.
double TdmOficinaServer::BuscaPrecoServicoRevisaoSerieVW(int Empresa, int Revenda, int Politica_Preco, int NrRevisao) {
    std::optional<db::Row> p = PoliticaMaoDeObra(Db(), Empresa, Revenda, Politica_Preco);
    if (!p) return 0;
    const double site = (*p)["PRC_SITE_VW"].AsFloat();
    switch (NrRevisao) {
        case 1:
            return (*p)["PRC_GARANTIA"].AsFloat();
        case 2:
            return site > 0 ? site * 0.7 : 0;
        case 3:
            return site > 0 ? site * 0.5 : 0;
        default:
            return 0;
    }
}

// A service that is not registered for the company gives 0, the same answer as a stored time of 0.
double TdmOficinaServer::BuscaHoraPadrao(int Empresa, int Servico) {
    return Db()
        .Query("select UNIDADE_TEMPO from OFI_SERVICO where EMPRESA = :Empresa and SERVICO = :Servico",
               {{"Empresa", Empresa}, {"Servico", Servico}})
        .OptionalScalar<double>()
        .value_or(0);
}

// The company comes from the session here, while BuscaHoraPadrao takes it as an argument. The
// inner join gives an empty text when the service has no matching labour kind.
std::string TdmOficinaServer::DescricaoMaodeObra(int Servico) {
    return Db()
        .Query(
            "select M.DES_MAODEOBRA from OFI_SERVICO S join OFI_MAODEOBRA M on M.EMPRESA = S.EMPRESA and "
            "M.MAODEOBRA = S.MAODEOBRA where S.EMPRESA = :Empresa and S.SERVICO = :Servico",
            {{"Empresa", Aplicacao->Empresa()}, {"Servico", Servico}})
        .OptionalScalar<std::string>()
        .value_or("");
}

}  // namespace dms
