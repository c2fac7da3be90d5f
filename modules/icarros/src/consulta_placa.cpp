// The vehicle data of a licence plate (service 76), with the site's fuel,
// colour and model ids translated to the dealership's own codes.
#include <exception>
#include <string>

#include "servico_comum.h"

namespace dms {

using namespace icarros;

// Returns the first column of the first row, and an empty text both when no row matches and when
// the column is null. When several codes share one site id, the order by of the caller's query
// decides which is taken.
std::string TICarrosMetodosClass::CodigoLocal(const std::string& sql, const db::Params& params) {
    const auto linha = Conexao().Query(sql, params).FirstRow();
    return linha && !(*linha)[0].IsNull() ? (*linha)[0].AsString() : std::string();
}

// Returns the site's reply as JSON with the block of local codes added, or an empty text when
// there is no vehicle to show.
std::string TICarrosMetodosClass::ICarrosServico76(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pPlaca) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    if (!UsaICarros()) return {};
    try {
        TEnvioServico76Class envio;
        envio.CNPJ = RetornaCNPJRevenda(pEmpresa, pRevenda);
        envio.Placa = pPlaca;
        sPvEnvio = envio.AsJSON(false, false);
        sPvRetorno = zuredaduvoz::DLL_Integra_iCarros(76, sPvEnvio);
        if (sPvRetorno.empty()) return {};
        TRetornoServico76Class retorno;
        retorno.AssignFromJSON(sPvRetorno);
        // A reply carries a vehicle when its Retorno is an object with a
        // plate, whatever its id holds.
        if (StatusDa(retorno).Codigo != 0 || !retorno.Retorno || retorno.Retorno->placa.empty())
            return {};
        const TDadosVeiculoClass& veiculo = *retorno.Retorno;
        auto local = std::make_unique<TDadosVeiculoLocalClass>();
        // An id of 0 or less means there is nothing to translate: the query is skipped and the
        // local code stays unset.
        if (veiculo.combustivelId > 0)
            local->combustivelLocal =
                CodigoLocal("select COMBUSTIVEL from VEI_COMBUSTIVEL where ID_ICARROS = :Id order by COMBUSTIVEL",
                            {{"Id", veiculo.combustivelId}});
        // The colour id is text, so it is tested for being empty; colours are looked up within the
        // company given, unlike fuels and models.
        if (!veiculo.corId.empty())
            local->corLocal =
                CodigoLocal("select COR from VEI_COR where EMPRESA = :Empresa and ID_ICARROS = :Id order by COR",
                            {{"Empresa", pEmpresa}, {"Id", veiculo.corId}});
        // Models are searched across the companies, so the first company in order that has the id
        // supplies the code.
        if (veiculo.modeloId > 0)
            local->modeloLocal =
                CodigoLocal("select MODELO from VEI_MODELO where ID_ICARROS = :Id order by EMPRESA, MODELO",
                            {{"Id", veiculo.modeloId}});
        // The block has to be attached before the reply is turned into JSON, or the local codes
        // would be left out.
        retorno.Local = std::move(local);
        return retorno.AsJSON(false, false);
    } catch (const std::exception& e) {
        Falha("Obtém Dados pela Placa", e.what());
    }
}

}  // namespace dms
