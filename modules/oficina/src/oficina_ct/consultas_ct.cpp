// The two small lookups of the advisor's desk: the warranty facts of a
// reception and the labour quantity sold.
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "agenda_consultor.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/sql_montagem.h"
#include "kdt/strings.h"
#include "oficina_ct_server.h"

namespace dms {

// Answers two questions with plain selects: the warranty facts of a reception, returned through
// reference parameters, and the labour quantity sold for an order or for a mechanic in a period.
// The first runs three independent lookups, and one that finds no row leaves its parameter as the
// caller set it, so callers must give them starting values. The second picks its conditions by
// whether an order number came.
void TdmOficinaCTServer::AgeAtendimento(int pEmpresa, int pRevenda, int pContato, const std::string& pModelo,
                                        const std::string& pChassi, std::string& pTipoServicoOS,
                                        int& pPrazoGarantia, std::string& pDataVenda) {
    db::Connection& c = Db();
    if (c.Query("select 1 from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                ":Contato and TIPO_SERVICO_OS = 'G'",
                {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Contato", pContato}})
            .FirstRow())
        pTipoServicoOS = "G";
    if (auto prazo = c.Query("select PRAZO_GARANTIA from VEI_MODELO where EMPRESA = :Empresa and MODELO = :Modelo",
                             {{"Empresa", pEmpresa}, {"Modelo", pModelo}})
                         .FirstRow())
        pPrazoGarantia = (*prazo)[0].AsInteger();
    // A sheet without a first sale date empties the text, unlike a chassis with no sheet, which
    // leaves it unchanged.
    if (auto venda = c.Query("select DTA_PRIMEIRA_VENDA from OFI_FICHA_SEGUIMENTO where CHASSI = :Chassi",
                             {{"Chassi", pChassi}})
                         .FirstRow())
        pDataVenda = (*venda)[0].IsNull() ? std::string() : oficina_ct::DataHoraTexto((*venda)[0].AsDateTime());
}

// With an order number, the mechanic and the period are ignored; without one, the service type is
// ignored.
double TdmOficinaCTServer::BuscaQuantidadeTotalVendidoOS(const std::string& PNroOS, const std::string& PMecanico,
                                                         const std::string& PTipoServico,
                                                         const transport::DateTime& PDataInicio,
                                                         const transport::DateTime& PDataFim) {
    // The two gaps take the condition on the service line and the one on its OFI_CDT rows. Using
    // "exists" instead of a join keeps a line with several such rows from being summed more than
    // once.
    const std::string linha =
        "select sum(S.QUANTIDADE) from OFI_SERVICO_OS S where S.EMPRESA = :Empresa and S.REVENDA = :Revenda and "
        "{} and exists (select 1 from OFI_CDT C where C.EMPRESA = S.EMPRESA and C.REVENDA = S.REVENDA and "
        "C.NRO_OS = S.NRO_OS and C.NRO_LANCAMENTO = S.NRO_LANCAMENTO and {})";
    db::Params p{{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}};
    std::string sql;
    if (!kdt::Trim(PNroOS).empty()) {
        p.Add("NroOS", oficina_ct::Inteiro(PNroOS, "número da OS"));
        // A neutral condition that keeps the statement valid when no service type is given.
        std::string tipos = "1 = 1";
        if (!kdt::Trim(PTipoServico).empty()) {
            // The client writes each code in single quotes; each is bound.
            const kdt::ComandoSQL in =
                kdt::AjustaInSelect("C.TIPO_SERVICO", kdt::SubstituiStr(PTipoServico, "'", ""), 900, true);
            tipos = in.sql;
            oficina_ct::AdicionaParametros(p, in);
        }
        sql = fmt::format(fmt::runtime(linha), "S.NRO_OS = :NroOS", tipos);
    } else {
        // Both ends of the period are included, and it is the start of the work that must fall
        // within it.
        p.Add("Mecanico", oficina_ct::Inteiro(PMecanico, "mecânico"));
        p.Add("Inicio", db::Value::DateTime(PDataInicio.value));
        p.Add("Fim", db::Value::DateTime(PDataFim.value));
        sql = fmt::format(fmt::runtime(linha), "1 = 1",
                          "C.MECANICO = :Mecanico and C.DTA_INICIO >= :Inicio and C.DTA_INICIO <= :Fim");
    }
    // A sum over no rows is null and becomes 0.
    return Db().Query(sql, p).OptionalScalar<double>().value_or(0);
}

}  // namespace dms
