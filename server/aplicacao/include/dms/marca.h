// Kinds of the session branch's brand and of its tables, as the brand helpers
// of the session parameters answer them.
#pragma once

namespace dms {

enum TMarca {
    tmNone, tmFiat, tmMercedes, tmGM, tmHyundai, tmNissan, tmZumaro, tmAudi, tmJeep,
    tmChrysler, tmVolkswagen, tmBYD, tmCHER, tmCH, tmCAOA, tmCHE
};
enum TTipoMarca { ttmNone, ttmMaquinas, ttmAutomoveis, ttmCaminhoes, ttmMotos, ttmTratores, ttmPostos };
enum TTipoTabela { tttTabelaDIn, tttTabelaParametro, tttTabelaXML };

}  // namespace dms
