// The registries the advisor's reception screen refreshes in one call:
// vehicle models, the advisor, payment conditions, workshop departments,
// salesmen, workshop parameters, service types, the vehicle record,
// mechanics and the maintenance contracts that cover the vehicle. Each comes
// as a data packet of the auxiliary provider; it only reads.
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "../oficina_ct/oficina_ct_server.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/provider.h"
#include "dms/db/query.h"
#include "dms/transport/values.h"

namespace dms {

namespace {

// The brand whose vehicles may stand for an automaker's model.
constexpr const char* kMarcaZuma = "ZUMA";

}  // namespace

// Every packet but oPFichaSeguimento is assigned on each complete run. That one is filled only
// when pNovoVeiculo is false; otherwise it keeps whatever the caller passed in. The company and
// branch come from the session, not from the caller.
void TdmOficinaCTServer::AtualizaDatasetAT(int pVendedor, bool pNovoVeiculo, const std::string& pChassi,
                                           transport::Packet& oPModelo, transport::Packet& oPConVendedor,
                                           transport::Packet& oPCondicaoPagamento, transport::Packet& oPDepartamento,
                                           transport::Packet& oPVendedor, transport::Packet& oPParametroOFI,
                                           transport::Packet& oPTipoServico, transport::Packet& oPFichaSeguimento,
                                           transport::Packet& oPMecanico, transport::Packet& oPContratoManut) {
    const int empresa = Aplicacao->Empresa(), revenda = Aplicacao->Revenda();
    db::DataSetProvider* aux = FindProvider("dspAux");
    // Checked before the first packet is assigned, so a missing provider leaves all the outputs as
    // they were.
    if (!aux) throw std::runtime_error("dspAux não é um provedor do módulo.");
    // params is taken by value, so daRevenda, which four of the calls share, cannot be altered by
    // a call.
    auto pacote = [&](const std::string& sql, nlohmann::json params) { return aux->GetRecords(params, sql); };
    const nlohmann::json daRevenda{{"Empresa", empresa}, {"Revenda", revenda}};

    // The ZUMA brand reads its models from the company of the vehicle's model.
    int empresaModelo = empresa;
    // Stays empty unless the brand is ZUMA and the chassis has a record with a matching model. The
    // choice of join further down depends on whether it is set.
    std::optional<std::string> modeloZumaro;
    const bool zuma = Aplicacao->Marca() == kMarcaZuma;
    if (zuma) {
        // The search goes by chassis alone, without the session company; that is how another
        // company can come out. With session company 1 and a record in company 3, empresaModelo
        // becomes 3 and the model list below is that of company 3. If nothing is found, the
        // session company stays.
        if (std::optional<db::Row> m =
                Db().Query("select M.EMPRESA, M.MODELO_ZUMARO from OFI_FICHA_SEGUIMENTO F join VEI_MODELO M on "
                           "M.EMPRESA = F.EMPRESA and M.MODELO = F.MODELO where F.CHASSI = :Chassi",
                           {{"Chassi", pChassi}})
                    .FirstRow()) {
            empresaModelo = (*m)["EMPRESA"].AsInteger();
            modeloZumaro = (*m)["MODELO_ZUMARO"].AsString();
        }
    }

    oPModelo.value = pacote("select EMPRESA, MODELO, PRAZO_GARANTIA, MODELO_SERVICO, DES_MODELO from VEI_MODELO "
                            "where EMPRESA = :Empresa order by DES_MODELO",
                            {{"Empresa", empresaModelo}});
    oPConVendedor.value = pacote("select * from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and "
                                 "VENDEDOR = :Vendedor",
                                 {{"Empresa", empresa}, {"Revenda", revenda}, {"Vendedor", pVendedor}});
    oPCondicaoPagamento.value =
        pacote("select * from FAT_CONDICAO_PAGAMENTO where EMPRESA = :Empresa", {{"Empresa", empresa}});
    // Only the departments whose IDENTIFICACAO is "O" are listed.
    oPDepartamento.value = pacote("select * from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda "
                                  "and IDENTIFICACAO = :Oficina order by DEPARTAMENTO",
                                  {{"Empresa", empresa}, {"Revenda", revenda}, {"Oficina", "O"}});
    oPVendedor.value =
        pacote("select * from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda order by VENDEDOR",
               daRevenda);
    oPParametroOFI.value =
        pacote("select * from OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda", daRevenda);
    oPTipoServico.value = pacote(
        "select * from OFI_TIPO_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda order by TIPO_SERVICO",
        daRevenda);

    // A new vehicle has no record to read yet, so the query is skipped.
    if (!pNovoVeiculo) {
        // The model joins on the record's company, or for ZUMA on the
        // session company's model that stands for the automaker's one. The
        // family keeps the brand code as text.
        const bool porZumaro = zuma && modeloZumaro.has_value();
        // Both alternatives are fixed texts with placeholders; the values travel as parameters.
        // With session company 1 and a record in company 3 whose model has MODELO_ZUMARO "Z9", the
        // join takes the model of company 1 that also carries "Z9".
        const std::string juncaoModelo =
            porZumaro ? "M.EMPRESA = :EmpresaSessao and M.MODELO_ZUMARO = :ModeloZumaro"
                      : "M.EMPRESA = F.EMPRESA and M.MODELO = F.MODELO";
        nlohmann::json params{{"Chassi", pChassi}};
        // These two names appear only in the ZUMA join, so they are added only when that text was
        // chosen.
        if (porZumaro) {
            params["EmpresaSessao"] = empresa;
            params["ModeloZumaro"] = *modeloZumaro;
        }
        // The left joins keep the vehicle's row even when its colour, model, family or brand is
        // not found; those columns then come back null. Family and brand hang on M, so for ZUMA
        // they follow the session company's model, while the colour still follows the record's own
        // company.
        oPFichaSeguimento.value =
            pacote("select F.*, G.MARCA, G.NOME_MARCA, C.DES_COR, M.PRAZO_GARANTIA from OFI_FICHA_SEGUIMENTO F "
                   "left join VEI_COR C on C.EMPRESA = F.EMPRESA and C.COR = F.COR left join VEI_MODELO M on " +
                       juncaoModelo +
                       " left join VEI_FAMILIA V on V.EMPRESA = M.EMPRESA and V.FAMILIA = M.FAMILIA left join "
                       "GER_MARCA G on cast(G.MARCA as varchar(10)) = V.MARCA where F.CHASSI = :Chassi order by F.CHASSI",
                   params);
    }

    oPMecanico.value = pacote(
        "select * from OFI_MECANICO where EMPRESA = :Empresa and REVENDA = :Revenda order by MECANICO", daRevenda);
    // A contract counts when its period includes the processing date, both ends included, and a
    // null end date leaves it open. The time of day is cut off first: on day 45000.6 the
    // comparison uses 45000, so a contract ending on 45000 still covers its last day. The exists
    // test returns a contract once even if the chassis is listed in it more than once.
    oPContratoManut.value =
        pacote("select K.* from OFI_CONTRATO_MANUTENCAO K where K.EMPRESA = :Empresa and K.REVENDA = :Revenda and "
               "exists (select 1 from OFI_CONTRATO_CHASSI H where H.EMPRESA = K.EMPRESA and H.REVENDA = K.REVENDA "
               "and H.CONTRATO = K.CONTRATO and H.CHASSI = :Chassi) and K.DTA_INICIAL <= :Data and "
               "(K.DTA_FINAL is null or K.DTA_FINAL >= :Data)",
               {{"Empresa", empresa},
                {"Revenda", revenda},
                {"Chassi", pChassi},
                {"Data", transport::EncodeValue(transport::DateTime{std::floor(Aplicacao->DataProcessamento())})}});
}

}  // namespace dms
