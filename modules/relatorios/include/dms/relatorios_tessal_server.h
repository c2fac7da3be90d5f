// The reports module: the finance, stock and workshop query providers (most
// of them take the client's statement) and the report methods. Only clients
// reach it; it is not registered in the session's registry.
#pragma once

#include <string>

#include "dms/db/cursor.h"
#include "dms/ds_server_module.h"
#include "dms/transport/lista_parametros.h"

namespace dms {

class TdmRelatoriosTessalServer : public ServerModuleOf<TdmRelatoriosTessalServer> {
public:
    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    TdmRelatoriosTessalServer();

    // The rows of a query as a data packet, read on a connection of its own
    // to the session's database, outside the session's transaction.
    transport::Packet RetornaDataOleVariant(const std::string& pSelect);

    // Receivables and payables position: detail rows ("G") and summary rows
    // ("R") in ageing buckets of the client's selection.
    transport::Packet PosicaoTitulos(bool pSomenteRes, const std::string& pComando,
                                     const transport::ParamList& pParametros, int pQuebraCont,
                                     const std::string& pQuebras, int pTipoData, int pIdentificacao, bool pTipo2,
                                     bool pTipo5, int pVencerVencido, const std::string& pDataFim, int pNroDias1,
                                     int pNroDias2, int pNroDias3, int pNroDias4, std::string& pErro,
                                     bool ConsiderarTitulosFinalSemana, bool ImprimeHistorico);

    // Managerial vehicle stock: one row per vehicle of the client's selection.
    transport::Packet EstoqueGerencialVei(const std::string& pComando, const transport::ParamList& pParametros,
                                          const std::string& pFinanceira, std::string& pErro);

    // Approximate tax burden of parts, vehicles and services for one state.
    transport::Packet ValImpostoIBPT(const std::string& pSituacoes, const std::string& pUF, int pConsiderar,
                                     std::string& pErro);

    // Completion of a client's title list.
    void BuscaDevolucoesCheques(transport::Packet& pcdsFin, const std::string& pDataIni, const std::string& pDataFim);
    void BuscaDevolucoesEfetuados(transport::Packet& pcdsFin, const std::string& pDataIni,
                                  const std::string& pDataFim);
    void BuscaHistoricoTitulos(transport::Packet& pcdsFin, transport::Packet& pcdsHisTit);
    void BuscaLancamentosEfetuados(transport::Packet& pcdsFin, bool pBonus, bool pFloorPlan, bool pHoldBack,
                                   bool pContribuicao, const std::string& pDataIni, const std::string& pDataFim);
    void BuscaValoresAdicionais(transport::Packet& pcdsFin);

    // Runs a client's selection through sdsAux5 with its parameter list
    // bound by name; its rows stream from the database (sdsAux5 itself stays
    // closed).
    db::Cursor AbreSelecao(const std::string& pComando, const transport::ParamList& pParametros);
};

}  // namespace dms
