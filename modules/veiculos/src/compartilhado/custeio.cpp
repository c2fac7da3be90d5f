// The facade's forwarded cost, stock and write operations: accessories, the
// cost breakdown and formula lines, the financial base, the exit invoice,
// packets of sale values and stock, the desired-profit value, the minimum
// price, finance returns, the trade-in difference, frozen proposal values
// and the proposal's contact; each bound to the session's connection for the
// call (encaminha.h), the Str variants converting their dates.
#include "encaminha.h"

namespace dms {

using Bd = rzveiculocompartilhado01::TddmVeiculoCompartilhadoBD;
using veiculos::DataDoTexto;

// The Componente is unnamed and unused: the package gets just the four keys. Encaminha stores the
// text by value before it unbinds the connection, so the result no longer depends on the binding
// when the caller receives it.
std::string TdmVeiculoCompartilhadoServer::BuscaAcessoriosProposta(const Componente&, int pfEmpresa, int pfRevenda,
                                                                   int pfProposta, int pfNegociacao) {
    return Encaminha(
        [&](Bd& bd) { return bd.BuscaAcessoriosProposta(pfEmpresa, pfRevenda, pfProposta, pfNegociacao); });
}

// The package takes one ValoresCusteio where this signature has nineteen separate figures, so the
// call runs in a fixed order: fill the struct, calculate, copy the figures back, return the
// packet. If the package raises, the copy back is never reached and the caller's figures keep the
// values they came in with.
transport::Packet TdmVeiculoCompartilhadoServer::CalculaCusteio(
    int pEmpresa, int pE, int pR, const std::string& pV, const std::string& pF, double& pControleNovo,
    double& pValor_PV, double& pLucroHistorico, double& pLucroPresente, double& pValorPresente,
    double& pPercHistoricoPV, double& pPercPresentePV, double& pPercLucroBrutoP, double& pPercLucroBrutoH,
    double& pPercMargemP, double& pPercMargemH, double& pPercPresente, double& pPercHistorico, double& pCustoPresente,
    double& pCustoHistorico, double& pMargemP, double& pMargemH, double& pLucroBrutoP, double& pLucroBrutoH,
    const Packet& pcdsCusteio, const Packet& pcdsDatas, const Packet& pcdsLocalCadastro) {
    // The var figures go to the package and come back as it leaves them.
    double* const figuras[] = {&pControleNovo,    &pValor_PV,       &pLucroHistorico,  &pLucroPresente,
                               &pValorPresente,   &pPercHistoricoPV, &pPercPresentePV, &pPercLucroBrutoP,
                               &pPercLucroBrutoH, &pPercMargemP,     &pPercMargemH,    &pPercPresente,
                               &pPercHistorico,   &pCustoPresente,   &pCustoHistorico, &pMargemP,
                               &pMargemH,         &pLucroBrutoP,     &pLucroBrutoH};
    // Local to this call, so nothing carries over from one calculation to the next; the fields
    // listed below are filled from the caller before the package sees them.
    rzveiculocompartilhado01::ValoresCusteio v;
    // Position is the sole link between this array and figuras, so both must name the same figures
    // in the same order. Index 7 is pPercLucroBrutoP and index 17 is pLucroBrutoP in both.
    // Swapping two entries in one array would still compile, since all are pointers to double, and
    // would exchange two results.
    double* const campos[] = {&v.pControleNovo,    &v.pValor_PV,        &v.pLucroHistorico,  &v.pLucroPresente,
                              &v.pValorPresente,   &v.pPercHistoricoPV, &v.pPercPresentePV,  &v.pPercLucroBrutoP,
                              &v.pPercLucroBrutoH, &v.pPercMargemP,     &v.pPercMargemH,     &v.pPercPresente,
                              &v.pPercHistorico,   &v.pCustoPresente,   &v.pCustoHistorico,  &v.pMargemP,
                              &v.pMargemH,         &v.pLucroBrutoP,     &v.pLucroBrutoH};
    // The length of campos, 19, also bounds the reads from figuras, so figuras must not become the
    // shorter of the two. As an example, i = 2 copies the caller's pLucroHistorico into
    // v.pLucroHistorico.
    for (std::size_t i = 0; i < std::size(campos); ++i) *campos[i] = *figuras[i];
    // The lambda captures v by reference, so the figures the package leaves in it are still there
    // after Encaminha returns. The three input packets are passed as their bare content, and the
    // braces wrap the answer in a Packet again.
    Packet resposta{Encaminha([&](Bd& bd) {
        return bd.CalculaCusteio(pEmpresa, pE, pR, pV, pF, v, pcdsCusteio.value, pcdsDatas.value,
                                 pcdsLocalCadastro.value);
    })};
    // The same pairing in the other direction. It has to follow the package call and precede the
    // return, which is why the answer waits in resposta: returning it straight from Encaminha
    // would leave the caller with the old figures.
    for (std::size_t i = 0; i < std::size(campos); ++i) *figuras[i] = *campos[i];
    return resposta;
}

// The formula packet is a non-const reference and its content is handed over with no copy made
// here, so whatever the package changes in it shows in the caller's packet beside the returned
// text.
std::string TdmVeiculoCompartilhadoServer::BuscaCalculoVeiculo(const Componente&, Packet& pfCDSFormula, int pfEmpresa,
                                                               const std::string& pfVeiculo, double pfValVenda) {
    return Encaminha(
        [&](Bd& bd) { return bd.BuscaCalculoVeiculo(pfCDSFormula.value, pfEmpresa, pfVeiculo, pfValVenda); });
}

double TdmVeiculoCompartilhadoServer::BuscaPercentualVariavel(int pfEmpresa, int pfLinhaFormula,
                                                              const std::string& pfFormula, double pfPercHistorico,
                                                              double pfPercPresente, double pfPercMargemP,
                                                              double pfPercMargemH, double pfPercLucroBrutoP,
                                                              double pfPercLucroBrutoH, bool& pfEhVariavel) {
    // The seven numbers from pfPercHistorico to pfPercLucroBrutoH, less the formula text, are
    // doubles that the compiler cannot tell apart, and each present or historic pair must keep its
    // order. The flag pfEhVariavel is the caller's own variable; the facade neither sets it
    // beforehand nor reads it afterwards.
    return Encaminha([&](Bd& bd) {
        return bd.BuscaPercentualVariavel(pfEmpresa, pfLinhaFormula, pfFormula, pfPercHistorico, pfPercPresente,
                                          pfPercMargemP, pfPercMargemH, pfPercLucroBrutoP, pfPercLucroBrutoH,
                                          pfEhVariavel);
    });
}

double TdmVeiculoCompartilhadoServer::CalculaBaseFinanceiro(int pfEmpresa, int pfRevenda, const std::string& pfVeiculo,
                                                            const std::string& pfFormula,
                                                            DateTime pfDataProcessamento) {
    // The package works with the bare date number, so the DateTime wrapper is opened here and goes
    // no further.
    return Encaminha([&](Bd& bd) {
        return bd.CalculaBaseFinanceiro(pfEmpresa, pfRevenda, pfVeiculo, pfFormula, pfDataProcessamento.value);
    });
}

// Converts the text first and then leaves binding to the date variant. A text that is no date
// therefore raises before the connection is bound and before the package is called.
double TdmVeiculoCompartilhadoServer::CalculaBaseFinanceiroStr(int pfEmpresa, int pfRevenda,
                                                               const std::string& pfVeiculo,
                                                               const std::string& pfFormula,
                                                               const std::string& pfDataProcessamento) {
    return CalculaBaseFinanceiro(pfEmpresa, pfRevenda, pfVeiculo, pfFormula, DataDoTexto(pfDataProcessamento));
}

double TdmVeiculoCompartilhadoServer::BuscaValorNotaSaida(int pfEmpresa, int pfRevenda,
                                                          const std::string& pfIdentificacao) {
    // The package takes a fourth argument that this signature does not offer, so it is the same
    // for each call made through the facade.
    return Encaminha([&](Bd& bd) { return bd.BuscaValorNotaSaida(pfEmpresa, pfRevenda, pfIdentificacao, ""); });
}

// The Callback is unnamed because the package operation has no place for it. PCalculaBonus comes
// after it here but directly follows the two price flags in the package call, so the positions of
// the two lists differ by one from there on.
transport::Packet TdmVeiculoCompartilhadoServer::CalculaVenda(const Packet& pData, DateTime PDataProcessamento,
                                                              bool PUsaPrecoEdicao, bool PUsaPrecoPacote, Callback*,
                                                              bool PCalculaBonus) {
    return {Encaminha([&](Bd& bd) {
        return bd.CalculaVenda(pData.value, PDataProcessamento.value, PUsaPrecoEdicao, PUsaPrecoPacote,
                               PCalculaBonus);
    })};
}

transport::Packet TdmVeiculoCompartilhadoServer::CalculaVendaStr(const Packet& pData,
                                                                 const std::string& PDataProcessamento,
                                                                 bool PUsaPrecoEdicao, bool PUsaPrecoPacote,
                                                                 Callback* cbPfMensagem, bool PCalculaBonus) {
    // The callback is passed along to satisfy the signature of the date variant, which leaves it
    // unused. The date text is read while the arguments are prepared, so a bad one stops the sale
    // calculation before it starts.
    return CalculaVenda(pData, DataDoTexto(PDataProcessamento), PUsaPrecoEdicao, PUsaPrecoPacote, cbPfMensagem,
                        PCalculaBonus);
}

transport::Packet TdmVeiculoCompartilhadoServer::CalculaVendaDiasEstoque(const Packet& pData,
                                                                         DateTime PDataProcessamento,
                                                                         bool PUsaPrecoEdicao, bool PUsaPrecoPacote,
                                                                         Callback*, bool PCalculaVendaDireta,
                                                                         bool PCalculaVenda) {
    // The last two flags are both bool and select different calculations: PCalculaVendaDireta goes
    // first, PCalculaVenda second. Exchanging them would compile without a warning. The outer
    // braces build the Packet from the content the package returns.
    return {Encaminha([&](Bd& bd) {
        return bd.CalculaVendaDiasEstoque(pData.value, PDataProcessamento.value, PUsaPrecoEdicao, PUsaPrecoPacote,
                                          PCalculaVendaDireta, PCalculaVenda);
    })};
}

transport::Packet TdmVeiculoCompartilhadoServer::CalculaVendaDiasEstoqueStr(
    const Packet& pData, const std::string& PDataProcessamento, bool PUsaPrecoEdicao, bool PUsaPrecoPacote,
    Callback* cbPfMensagem, bool PCalculaVendaDireta, bool PCalculaVenda) {
    // Does not open an Encaminha of its own around the date variant. The inner call would unbind
    // the connection as it returned, leaving the remainder of an outer operation without it.
    return CalculaVendaDiasEstoque(pData, DataDoTexto(PDataProcessamento), PUsaPrecoEdicao, PUsaPrecoPacote,
                                   cbPfMensagem, PCalculaVendaDireta, PCalculaVenda);
}

double TdmVeiculoCompartilhadoServer::CalculaValorCfeLucroDesejado(
    int PEmpresa, int PRevenda, const std::string& PVeiculo, const std::string& PRentabilidade,
    const std::string& PValorizacao, double PPercentual, DateTime PDataProcessamento, bool PUsaPrecoEdicao,
    bool PUsaPrecoPacote, Callback*, const Packet& cdsFormulaAlterada, bool pPassouCds) {
    // The altered formula packet is passed in both cases, together with pPassouCds as a separate
    // flag. The facade does not check that the two agree, so a caller that fills the packet must
    // set the flag to match.
    return Encaminha([&](Bd& bd) {
        return bd.CalculaValorCfeLucroDesejado(PEmpresa, PRevenda, PVeiculo, PRentabilidade, PValorizacao,
                                               PPercentual, PDataProcessamento.value, PUsaPrecoEdicao,
                                               PUsaPrecoPacote, cdsFormulaAlterada.value, pPassouCds);
    });
}

double TdmVeiculoCompartilhadoServer::CalculaValorCfeLucroDesejadoStr(
    int PEmpresa, int PRevenda, const std::string& PVeiculo, const std::string& PRentabilidade,
    const std::string& PValorizacao, double PPercentual, const std::string& PDataProcessamento, bool PUsaPrecoEdicao,
    bool PUsaPrecoPacote, Callback* cbPfMensagem, const Packet& cdsFormulaAlterada, bool pPassouCds) {
    return CalculaValorCfeLucroDesejado(PEmpresa, PRevenda, PVeiculo, PRentabilidade, PValorizacao, PPercentual,
                                        DataDoTexto(PDataProcessamento), PUsaPrecoEdicao, PUsaPrecoPacote,
                                        cbPfMensagem, cdsFormulaAlterada, pPassouCds);
}

// The database name is an explicit argument of the package and travels beside the session's
// connection; binding the connection does not supply it.
std::string TdmVeiculoCompartilhadoServer::AtualizaPrecoMinimo(const Componente&, const std::string& pfBancoDados,
                                                               int pfEmpresa, const std::string& pfModelo,
                                                               double pfValMinimo) {
    return Encaminha([&](Bd& bd) { return bd.AtualizaPrecoMinimo(pfBancoDados, pfEmpresa, pfModelo, pfValMinimo); });
}

transport::Packet TdmVeiculoCompartilhadoServer::AtualizaEstMedio(const Packet& pData, DateTime pDataProcessamento) {
    // The incoming packet is read-only here, so the updated rows reach the caller in the returned
    // packet and not through pData.
    return {Encaminha([&](Bd& bd) { return bd.AtualizaEstMedio(pData.value, pDataProcessamento.value); })};
}

transport::Packet TdmVeiculoCompartilhadoServer::AtualizaEstMedioStr(const Packet& pData,
                                                                     const std::string& pDataProcessamento) {
    return AtualizaEstMedio(pData, DataDoTexto(pDataProcessamento));
}

// The three dates stay text all the way to the package, and there is no date variant to run, so a
// malformed one is not caught here as it would be by DataDoTexto.
transport::Packet TdmVeiculoCompartilhadoServer::BuscaEstoqueIntermediario(
    const Componente&, const std::string& pfBancoDados, const std::string& pfDataRef,
    const std::string& pfDataInicioVenda, const std::string& pfDataFimVenda, const std::string& pfChassi,
    const std::string& pfCodigoVeiculo, const std::string& pfAnoModelo, const std::string& pfRevenda,
    const std::string& pfFamilia, const std::string& pfTransDevolucaoVenda, const std::string& pfPacotes,
    const std::string& pfDepartamento, const std::string& pfSituacao, const std::string& pfRevendaVendas,
    const std::string& pfModelo, int pfNovoUsadoTodos, int pfConsiderarRevenda, Callback*, bool pfListarVenda,
    bool pfListarBonus, bool pfUsaPrecoEdicao, bool pfUsaPrecoPacote, bool pfAtualizaEstMedio, bool pfListarPedido,
    bool pCalcEstoque, bool pICarros) {
    // Fifteen texts come first, then two integers, then eight flags, with the callback left out
    // between them. Neighbours share a type, so a filter put in the wrong place compiles and
    // selects other stock; check a new filter against both parameter lists.
    return {Encaminha([&](Bd& bd) {
        return bd.BuscaEstoqueIntermediario(pfBancoDados, pfDataRef, pfDataInicioVenda, pfDataFimVenda, pfChassi,
                                            pfCodigoVeiculo, pfAnoModelo, pfRevenda, pfFamilia,
                                            pfTransDevolucaoVenda, pfPacotes, pfDepartamento, pfSituacao,
                                            pfRevendaVendas, pfModelo, pfNovoUsadoTodos, pfConsiderarRevenda,
                                            pfListarVenda, pfListarBonus, pfUsaPrecoEdicao, pfUsaPrecoPacote,
                                            pfAtualizaEstMedio, pfListarPedido, pCalcEstoque, pICarros);
    })};
}

bool TdmVeiculoCompartilhadoServer::GravaRetornoFin(int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao,
                                                    std::int64_t pfFinanceira, int pfContaFI, const std::string& pfDescricaoFI,
                                                    double pfValorFI, double pfComissao, DateTime pfDataProcessamento,
                                                    std::string& pfSQLText, std::string& pfSQLEMessage) {
    // The result has three parts: the bool returned, and the two texts, which are passed as the
    // caller's own strings. Nothing here clears them, so text they held before the call remains
    // unless the package replaces it.
    return Encaminha([&](Bd& bd) {
        return bd.GravaRetornoFin(pfEmpresa, pfRevenda, pfProposta, pfNegociacao, pfFinanceira, pfContaFI,
                                  pfDescricaoFI, pfValorFI, pfComissao, pfDataProcessamento.value, pfSQLText,
                                  pfSQLEMessage);
    });
}

bool TdmVeiculoCompartilhadoServer::GravaRetornoFinStr(int pfEmpresa, int pfRevenda, int pfProposta,
                                                       int pfNegociacao, std::int64_t pfFinanceira, int pfContaFI,
                                                       const std::string& pfDescricaoFI, double pfValorFI,
                                                       double pfComissao, const std::string& pfDataProcessamento,
                                                       std::string& pfSQLText, std::string& pfSQLEMessage) {
    return GravaRetornoFin(pfEmpresa, pfRevenda, pfProposta, pfNegociacao, pfFinanceira, pfContaFI, pfDescricaoFI,
                           pfValorFI, pfComissao, DataDoTexto(pfDataProcessamento), pfSQLText, pfSQLEMessage);
}

bool TdmVeiculoCompartilhadoServer::GravaDiferencaAvaliacaoSaida(const std::string& pfBancoDados,
                                                                 const std::string& pfDataProcessamento,
                                                                 int pfEmpresa, int pfRevenda, int pfProposta,
                                                                 int pfNegociacao, int pfDifAvaliacaoSaida) {
    // The date is forwarded as text and not converted, although the name carries no Str; the
    // package signature takes it in that form.
    return Encaminha([&](Bd& bd) {
        return bd.GravaDiferencaAvaliacaoSaida(pfBancoDados, pfDataProcessamento, pfEmpresa, pfRevenda, pfProposta,
                                               pfNegociacao, pfDifAvaliacaoSaida);
    });
}

void TdmVeiculoCompartilhadoServer::CongelaValoresDaProposta(const std::string& pfChassi, int pfEmpresa,
                                                             int pfRevenda, int pfProposta) {
    // The lambda has no return, so Encaminha takes its void branch: run, unbind, and hand back
    // nothing. A failure can reach the caller only as an exception.
    Encaminha([&](Bd& bd) { bd.CongelaValoresDaProposta(pfChassi, pfEmpresa, pfRevenda, pfProposta); });
}

void TdmVeiculoCompartilhadoServer::AtualizaContato(int pfEmpresa, int pfRevenda, int pfContato, int pfProposta,
                                                    const std::string& pfSituacao, const std::string& pfFormaContato) {
    // Contact comes before proposal here, while the keys of the other proposal operations put the
    // proposal straight after the dealer. Both are int, so a swapped pair would compile and name
    // another record.
    Encaminha([&](Bd& bd) {
        bd.AtualizaContato(pfEmpresa, pfRevenda, pfContato, pfProposta, pfSituacao, pfFormaContato);
    });
}

}  // namespace dms
