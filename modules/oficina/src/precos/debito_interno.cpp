// The department to be debited when a branch of the group brings in one of
// its own stock vehicles, and whether a service order exists.
#include <optional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"

namespace dms {

// Runs two read-only lookups on the server's connection: which department pays when a branch of
// the group is the customer for its own stock vehicle, and whether a service order number is
// taken. The first works as a chain of conditions, and a failed one returns false. With all met, a
// reservation in force charges the reserving salesman's department; otherwise the department on
// the vehicle's own record pays. Callers must test the result before using the output parameters,
// since they are filled along the way and vDtaReserva is written just on the reservation path.
bool TdmOficinaServer::BuscaDepartamentoDebInterno(std::int64_t fCliente, const std::string& fChassi, int& vDepartamento,
                                                   int& vEmpresa, int& vRevenda, std::string& vDtaReserva,
                                                   std::string& vRevendaProprietario) {
    db::Connection& db = Db();
    // The customer must be a branch of the group...
    if (!db.Query("select REVENDA from GER_REVENDA where CLIENTE = :Cliente", {{"Cliente", fCliente}}).FirstRow())
        return false;
    // ...the vehicle's current owner...
    const std::string proprietario =
        db.Query("select PROPRIETARIO_ATUAL from OFI_FICHA_PROPRIETARIO where CHASSI = :Chassi and CLIENTE = :Cliente",
                 {{"Chassi", fChassi}, {"Cliente", fCliente}})
            .OptionalScalar<std::string>()
            .value_or("");
    if (proprietario != "S") return false;
    // Set before the stock lookup, so it already holds "S" even when a later step returns false.
    vRevendaProprietario = proprietario;
    // ...and the vehicle in stock.
    std::optional<db::Row> v =
        db.Query(
              "select V.EMPRESA, V.REVENDA_ORIGEM, V.DEPARTAMENTO, V.RESERVADO, V.DTA_FIM_RESERVA, "
              "V.EMPRESA_VENDEDOR_RESERVA, V.REVENDA_VENDEDOR_RESERVA, V.VENDEDOR_RESERVA from VEI_VEICULO V join "
              "VEI_SITUACAO S on S.EMPRESA = V.EMPRESA and S.SITUACAO = V.SITUACAO where V.CHASSI = :Chassi and "
              "S.LOCALIZACAO = 'E'",
              {{"Chassi", fChassi}})
            .FirstRow();
    if (!v) return false;

    const std::string reservado = (*v)["RESERVADO"].AsString();
    // A null end date becomes 0, which a positive processing date exceeds, so such a reservation
    // counts as expired.
    const double fimReserva = (*v)["DTA_FIM_RESERVA"].IsNull() ? 0 : (*v)["DTA_FIM_RESERVA"].AsDateTime();
    // The end itself still counts: with an end of 45000.5, a processing date of 45000.5 is in
    // force and 45001 is not.
    const bool reservaVigente = !(Aplicacao->DataProcessamento() > fimReserva);
    if (reservado == "S" && reservaVigente) {
        // The reserving salesman's department.
        std::optional<db::Row> vendedor =
            db.Query(
                  "select EMPRESA, REVENDA, DEPARTAMENTO from FAT_VENDEDOR where EMPRESA = :Empresa and "
                  "REVENDA = :Revenda and VENDEDOR = :Vendedor",
                  {{"Empresa", (*v)["EMPRESA_VENDEDOR_RESERVA"].AsInteger()},
                   {"Revenda", (*v)["REVENDA_VENDEDOR_RESERVA"].AsInteger()},
                   {"Vendedor", (*v)["VENDEDOR_RESERVA"].AsInteger()}})
                .FirstRow();
        // A reservation in force whose salesman has no record fails here; it does not fall back to
        // the vehicle's department.
        if (!vendedor) return false;
        vDepartamento = (*vendedor)["DEPARTAMENTO"].AsInteger();
        vEmpresa = (*vendedor)["EMPRESA"].AsInteger();
        vRevenda = (*vendedor)["REVENDA"].AsInteger();
        vDtaReserva = kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", fimReserva);
        return true;
    }
    // Another non-empty mark than "S" or "N" blocks the debit while its end date holds. Once
    // expired, it is ignored like an expired "S".
    if (!reservado.empty() && reservado != "N" && reservaVigente) return false;
    vDepartamento = (*v)["DEPARTAMENTO"].AsInteger();
    vEmpresa = (*v)["EMPRESA"].AsInteger();
    vRevenda = (*v)["REVENDA_ORIGEM"].AsInteger();
    return true;
}

bool TdmOficinaServer::ExisteOS(int Empresa, int Revenda, int Nro_OS) {
    return Db()
        .Query(
            "select NRO_OS from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "NRO_OS = :NroOS",
            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"NroOS", Nro_OS}})
        .FirstRow()
        .has_value();
}

}  // namespace dms
