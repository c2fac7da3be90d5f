// The facade's forwarded operations: reads, cost, present value, sale value,
// days in stock, profitability, bonuses and proposal decisions, each bound to
// the session's connection for the call (encaminha.h); the Str variants
// convert their dates and run the date variant.
#include <cstdlib>
#include <string>

#include "encaminha.h"
#include "kdt/strings.h"

namespace dms {

using Bd = rzveiculocompartilhado01::TddmVeiculoCompartilhadoBD;
using veiculos::DataDoTexto;
using veiculos::TextoDaData;

// Binds each published name to the member that serves it. The text and the pointer are separate
// entries, so the compiler does not notice a name tied to the wrong member of a pair such as a
// date variant and its Str variant. An operation added to the class has to be added here as well
// before the table can offer it.
const transport::MethodTable& TdmVeiculoCompartilhadoServer::OwnMethods() {
    using transport::Method;
    using M = TdmVeiculoCompartilhadoServer;
    // Built on the first call and kept until the program ends; the language makes that first
    // initialization safe between threads. The property macro joins its third and second
    // arguments, so Get and Nome given as Getx and Foo would publish "GetxFoo" for &M::GetxFoo,
    // and likewise for the setter. One added property line therefore yields two methods.
    static const transport::MethodTable table{
        Method("AtribuiConexao", &M::AtribuiConexao),
        Method("LimpaSQLConnection", &M::LimpaSQLConnection),
        Method("ExisteSalesChrysler", &M::ExisteSalesChrysler),
        Method("FechaSds", &M::FechaSds),
        Method("AlteraCommandText", &M::AlteraCommandText),
        Method("LerVeiculo", &M::LerVeiculo),
        Method("LerVeiculoServer", &M::LerVeiculoServer),
        Method("LerParametro", &M::LerParametro),
        Method("LerParametroServer", &M::LerParametroServer),
        Method("MontaClassificacaoVeiculo", &M::MontaClassificacaoVeiculo),
        Method("BuscaValorEdicao", &M::BuscaValorEdicao),
        Method("BuscaValorPacote", &M::BuscaValorPacote),
        Method("SomaOpcionais", &M::SomaOpcionais),
        Method("BuscaValorCadastroModelos", &M::BuscaValorCadastroModelos),
        Method("BuscaValorNotaEntrada", &M::BuscaValorNotaEntrada),
        Method("BuscaRevendaProposta", &M::BuscaRevendaProposta),
        Method("BuscaProposta", &M::BuscaProposta),
        Method("BuscaNegociacao", &M::BuscaNegociacao),
        Method("BuscaAcessoriosProposta", &M::BuscaAcessoriosProposta),
        Method("CalculaCusteio", &M::CalculaCusteio),
        Method("BuscaCalculoVeiculo", &M::BuscaCalculoVeiculo),
        Method("BuscaPercentualVariavel", &M::BuscaPercentualVariavel),
        Method("CalculaBaseFinanceiro", &M::CalculaBaseFinanceiro),
        Method("CalculaBaseFinanceiroStr", &M::CalculaBaseFinanceiroStr),
        Method("BuscaValorNotaSaida", &M::BuscaValorNotaSaida),
        Method("CalculaVenda", &M::CalculaVenda),
        Method("CalculaVendaStr", &M::CalculaVendaStr),
        Method("CalculaVendaDiasEstoque", &M::CalculaVendaDiasEstoque),
        Method("CalculaVendaDiasEstoqueStr", &M::CalculaVendaDiasEstoqueStr),
        Method("CalculaValorCfeLucroDesejado", &M::CalculaValorCfeLucroDesejado),
        Method("CalculaValorCfeLucroDesejadoStr", &M::CalculaValorCfeLucroDesejadoStr),
        Method("AtualizaPrecoMinimo", &M::AtualizaPrecoMinimo),
        Method("AtualizaEstMedio", &M::AtualizaEstMedio),
        Method("AtualizaEstMedioStr", &M::AtualizaEstMedioStr),
        Method("BuscaEstoqueIntermediario", &M::BuscaEstoqueIntermediario),
        Method("GravaRetornoFin", &M::GravaRetornoFin),
        Method("GravaRetornoFinStr", &M::GravaRetornoFinStr),
        Method("GravaDiferencaAvaliacaoSaida", &M::GravaDiferencaAvaliacaoSaida),
        Method("CongelaValoresDaProposta", &M::CongelaValoresDaProposta),
        Method("AtualizaContato", &M::AtualizaContato),
        Method("CalculoCustoVeiculo", &M::CalculoCustoVeiculo),
        Method("CalculoCustoVeiculoStr", &M::CalculoCustoVeiculoStr),
        Method("CalculaCustoContabil", &M::CalculaCustoContabil),
        Method("CalculaCustoContabilStr", &M::CalculaCustoContabilStr),
        Method("BuscaIncidencia", &M::BuscaIncidencia),
        Method("BuscaIncidenciaStr", &M::BuscaIncidenciaStr),
        Method("BuscaReferencia", &M::BuscaReferencia),
        Method("BuscaReferenciaStr", &M::BuscaReferenciaStr),
        Method("BuscaValorPresente", &M::BuscaValorPresente),
        Method("BuscaValorPresenteStr", &M::BuscaValorPresenteStr),
        Method("CalculaValorPresente", &M::CalculaValorPresente),
        Method("CalculaValorPresenteStr", &M::CalculaValorPresenteStr),
        Method("CalculoValorVenda", &M::CalculoValorVenda),
        Method("CalculoValorVendaStr", &M::CalculoValorVendaStr),
        Method("CalculoDiasEstoque", &M::CalculoDiasEstoque),
        Method("CalculoDiasEstoqueStr", &M::CalculoDiasEstoqueStr),
        Method("CalculaRentabilidade", &M::CalculaRentabilidade),
        Method("CalculaRentabilidadeStr", &M::CalculaRentabilidadeStr),
        Method("BuscaDadosBonus", &M::BuscaDadosBonus),
        Method("BuscaValorBonus", &M::BuscaValorBonus),
        Method("BuscaComunicadoBonus", &M::BuscaComunicadoBonus),
        Method("AprovacaoGerencialProposta", &M::AprovacaoGerencialProposta),
        Method("AprovacaoGerencialPropostaStr", &M::AprovacaoGerencialPropostaStr),
        Method("RejeitarNegociacao", &M::RejeitarNegociacao),
        Method("RejeitarNegociacaoStr", &M::RejeitarNegociacaoStr),
        Method("RejeitarProposta", &M::RejeitarProposta),
        Method("RejeitarPropostaStr", &M::RejeitarPropostaStr),
        Method("FaturaPedido", &M::FaturaPedido),
        Method("FaturaPedidoStr", &M::FaturaPedidoStr),
        Method("CancelaFaturamento", &M::CancelaFaturamento),
        Method("ProcessaSalesForce", &M::ProcessaSalesForce),
        Method("ProcCanSalesForce", &M::ProcCanSalesForce),
        Method("AtualizaSalesforce", &M::AtualizaSalesforce),
        Method("SalesAtualizaEstoque", &M::SalesAtualizaEstoque),
        Method("SalesAtualizaEstoqueStr", &M::SalesAtualizaEstoqueStr),
        Method("SalesAtualizaPedido", &M::SalesAtualizaPedido),
        Method("SalesAtualizaReserva", &M::SalesAtualizaReserva),
        Method("SalesGeraCargaEstoqueOnline", &M::SalesGeraCargaEstoqueOnline),
        Method("SalesGeraCargaEstoqueOnlineStr", &M::SalesGeraCargaEstoqueOnlineStr),
        Method("SalesChrAtualizaEstoque", &M::SalesChrAtualizaEstoque),
        Method("SalesChrAtualizaEstoqueStr", &M::SalesChrAtualizaEstoqueStr),
        Method("SalesChrAtualizaPedido", &M::SalesChrAtualizaPedido),
        Method("SalesChrAtualizaReserva", &M::SalesChrAtualizaReserva),
        Method("SalesChrAtualizaEntrega", &M::SalesChrAtualizaEntrega),
        Method("SalesChrGeraCargaEstoqueOnline", &M::SalesChrGeraCargaEstoqueOnline),
        Method("SalesChrGeraCargaEstoqueOnlineStr", &M::SalesChrGeraCargaEstoqueOnlineStr),
        Method("IniciaVendaFIB", &M::IniciaVendaFIB),
        Method("FechaVendaFIB", &M::FechaVendaFIB),
        Method("FechaVendaFIBStr", &M::FechaVendaFIBStr),
        Method("FechaVendaConfirmadaFIB", &M::FechaVendaConfirmadaFIB),
        Method("ReabrirVendaFIB", &M::ReabrirVendaFIB),
        Method("StatusFIB", &M::StatusFIB),
        Method("StatusVendaFIB", &M::StatusVendaFIB),
        Method("VendasAndamentoFIB", &M::VendasAndamentoFIB),
        Method("GravaMensagem", &M::GravaMensagem),
        Method("GravaMensagemStr", &M::GravaMensagemStr),
#define DMS_PUBLICA_PROPRIEDADE(Tipo, Nome, Get, Set) \
    Method(#Get #Nome, &M::Get##Nome), Method(#Set #Nome, &M::Set##Nome),
        DMS_VEICULO_COMPARTILHADO_PROPRIEDADES(DMS_PUBLICA_PROPRIEDADE)
#undef DMS_PUBLICA_PROPRIEDADE
        Method("GettPvDataProcessamento", &M::GettPvDataProcessamento),
        Method("SettPvDataProcessamento", &M::SettPvDataProcessamento),
        Method("GettPvDataProcessamentoStr", &M::GettPvDataProcessamentoStr),
        Method("SettPvDataProcessamentoStr", &M::SettPvDataProcessamentoStr),
    };
    // The reference stays valid because the table is static; callers share this one table and get
    // no copy.
    return table;
}

// --- reads ---

bool TdmVeiculoCompartilhadoServer::LerVeiculo(int pfEmpresa, const std::string& pfVeiculo, bool pfUtilizaFindKey) {
    // The code goes to the package exactly as received. LerVeiculoServer trims its own copy, so
    // the two paths may see different blanks around the same code.
    return Encaminha([&](Bd& bd) { return bd.LerVeiculo(pfEmpresa, pfVeiculo, pfUtilizaFindKey); });
}

// Answers in two stages: the package reads the vehicle into its own state and says whether it was
// found, then this module's providers fill the two packets for the caller. pfUtilizaFindKey
// affects the first stage alone.
bool TdmVeiculoCompartilhadoServer::LerVeiculoServer(int pfEmpresa, const std::string& pfVeiculo, Packet& pcdsVeiculo,
                                                     Packet& pcdsFormulaLinha, bool pfUtilizaFindKey) {
    // The bound call is complete before the providers are used, since LerVeiculo binds and unbinds
    // by itself. The result is kept for the end and does not stop the steps below: the packets are
    // filled even when it is false.
    const bool achou = LerVeiculo(pfEmpresa, pfVeiculo, pfUtilizaFindKey);
    // The vehicle row and its formula lines as this module's providers give them.
    const std::string codigo = kdt::Trim(pfVeiculo);
    // Must run before the formula lines are requested, because their key is taken from this row.
    // The code is trimmed here so that surrounding blanks do not enter the key.
    pcdsVeiculo.value = FindProvider("dspVeiculo")->GetRecords({{"Empresa", pfEmpresa}, {"Veiculo", codigo}});
    // A reference into the caller's packet, not a copy, so the packet must not be given new
    // content while linhas is in use.
    const auto& linhas = pcdsVeiculo.value["rows"];
    transport::Json formula = nullptr;
    // With no vehicle row the formula stays null and the second provider is still asked, with that
    // null as its key. This also keeps linhas[0] from being read on an empty list.
    if (!linhas.empty()) {
        const auto& campos = pcdsVeiculo.value["fields"];
        // A row holds its values by position, so the index of the field's description is also the
        // index of its value: if FORMULA is described at position 3, the value is linhas[0][3].
        // The name must match in capitals. If no field has that name, the formula remains null.
        for (std::size_t i = 0; i < campos.size(); ++i)
            if (campos[i].value("name", std::string()) == "FORMULA") formula = linhas[0][i];
    }
    // Company and formula together select the lines; the vehicle code is not part of this key. The
    // packet is replaced as a whole, so earlier content from the caller is dropped.
    pcdsFormulaLinha.value = FindProvider("dspFormulaLinha")->GetRecords({{"Empresa", pfEmpresa}, {"Formula", formula}});
    return achou;
}

// Reads the parameters in the package and then mirrors them in this module's own cdsParametro, so
// code that uses that dataset sees the same company and dealer as the package. Each call replaces
// what the previous one loaded.
bool TdmVeiculoCompartilhadoServer::LerParametro(int pfEmpresa, int pfRevenda) {
    return Encaminha([&](Bd& bd) {
        // Comes first because the packet fetched below belongs to this read. The result is held
        // while the dataset is refreshed.
        const bool lido = bd.LerParametro(pfEmpresa, pfRevenda);
        db::ClientDataSet& parametro = Cds("cdsParametro");
        // Closed before it receives new data, so rows of an earlier company or dealer do not stay
        // open. The refresh happens whatever the read returned.
        parametro.Close();
        // Done inside the lambda, while the package is still bound to the connection.
        parametro.SetData(bd.BuscaCdsParametro());
        return lido;
    });
}

// Hands the parameters to the caller and leaves this module's cdsParametro alone, unlike
// LerParametro. A client that needs the module's dataset refreshed as well has to call the other
// method.
bool TdmVeiculoCompartilhadoServer::LerParametroServer(int pfEmpresa, int pfRevenda, Packet& pcdsParametro,
                                                       Packet& pcdsRevenda, int& pUB, int& pUF, double& pPis_Cofins) {
    return Encaminha([&](Bd& bd) {
        // The packets and the three figures below are taken from the package after this read, so
        // it cannot be moved down. They are assigned even when it returns false; the caller should
        // look at the result before using them.
        const bool lido = bd.LerParametro(pfEmpresa, pfRevenda);
        pcdsParametro.value = bd.BuscaCdsParametro();
        pcdsRevenda.value = bd.BuscaCdsRevenda();
        // These three are package properties and not fields of the packets, so they are copied one
        // by one while the package object is at hand.
        pUB = bd.Props().UB;
        pUF = bd.Props().UF;
        pPis_Cofins = bd.Props().Pis_Cofins;
        return lido;
    });
}

std::string TdmVeiculoCompartilhadoServer::MontaClassificacaoVeiculo() {
    // Takes no key of its own: it works on what the package object already holds, so the outcome
    // depends on the calls made before it.
    return Encaminha([&](Bd& bd) { return bd.MontaClassificacaoVeiculo(); });
}

double TdmVeiculoCompartilhadoServer::BuscaValorEdicao(int PEmpresa, const std::string& PModelo,
                                                       const std::string& PTipoPintura, const std::string& PEdicao,
                                                       int PAnoModelo) {
    // Model, paint type and edition are three texts in a row, so their order is what distinguishes
    // them; the year comes last, after them.
    return Encaminha([&](Bd& bd) { return bd.BuscaValorEdicao(PEmpresa, PModelo, PTipoPintura, PEdicao, PAnoModelo); });
}

double TdmVeiculoCompartilhadoServer::BuscaValorPacote(int PEmpresa, const std::string& PPacote, int pAnomodelo,
                                                       const std::string& pTipoPintura) {
    // Here the year precedes the paint type, the reverse of BuscaValorEdicao. The types differ, so
    // a mix-up is caught at compile time.
    return Encaminha([&](Bd& bd) { return bd.BuscaValorPacote(PEmpresa, PPacote, pAnomodelo, pTipoPintura); });
}

double TdmVeiculoCompartilhadoServer::SomaOpcionais(int pfEmpresa, const std::string& pfConsideraOpc,
                                                    const std::string& pfChassi) {
    // pfConsideraOpc is passed on unread; how the options are chosen is left to the package, and
    // the vehicle is named by chassis here.
    return Encaminha([&](Bd& bd) { return bd.SomaOpcionais(pfEmpresa, pfConsideraOpc, pfChassi); });
}

double TdmVeiculoCompartilhadoServer::BuscaValorCadastroModelos(int PEmpresa, bool PUsaPrecoEdicao,
                                                                bool PUsaPrecoPacote) {
    // No model is passed, so the package must already know which one is meant from an earlier
    // call. The fourth argument is fixed at 0 and cannot be chosen by callers of the facade.
    return Encaminha([&](Bd& bd) { return bd.BuscaValorCadastroModelos(PEmpresa, PUsaPrecoEdicao, PUsaPrecoPacote, 0); });
}

double TdmVeiculoCompartilhadoServer::BuscaValorNotaEntrada(int pfEmpresa, int pfRevenda,
                                                            const std::string& pfIncidencia) {
    // The last argument is fixed at 0 here, so callers influence the result through company,
    // dealer and incidence alone.
    return Encaminha([&](Bd& bd) { return bd.BuscaValorNotaEntrada(pfEmpresa, pfRevenda, pfIncidencia, 0); });
}

int TdmVeiculoCompartilhadoServer::BuscaRevendaProposta(int pfEmpresa, int pfProposta, const std::string& pfVeiculo) {
    return Encaminha([&](Bd& bd) { return bd.BuscaRevendaProposta(pfEmpresa, pfProposta, pfVeiculo); });
}

int TdmVeiculoCompartilhadoServer::BuscaProposta(int pfEmpresa, int& pfRevenda, const std::string& pfVeiculo,
                                                 std::int64_t pfCliente) {
    // pfRevenda is a reference and the caller's own variable goes to the package, so it may differ
    // after the call. A caller that still needs the dealer it asked with should keep a copy.
    return Encaminha([&](Bd& bd) { return bd.BuscaProposta(pfEmpresa, pfRevenda, pfVeiculo, pfCliente); });
}

int TdmVeiculoCompartilhadoServer::BuscaNegociacao(int pfEmpresa, int pfRevenda, int pfProposta) {
    // Needs the dealer and proposal to be known already; BuscaRevendaProposta and BuscaProposta
    // are the lookups that can supply them.
    return Encaminha([&](Bd& bd) { return bd.BuscaNegociacao(pfEmpresa, pfRevenda, pfProposta); });
}

// --- cost ---

std::string TdmVeiculoCompartilhadoServer::CalculoCustoVeiculo(const Componente&, const std::string& pfBancoDados,
                                                               const std::string& pfVeiculo, DateTime pfDataRef,
                                                               int pfEmpresa, int pfRevenda, int pfProposta,
                                                               int pfNegociacao) {
    // The outcome is a text and not a number, unlike the accounting cost below, so callers have to
    // treat the two cost operations differently.
    return Encaminha([&](Bd& bd) {
        return bd.CalculoCustoVeiculo(pfBancoDados, pfVeiculo, pfDataRef.value, pfEmpresa, pfRevenda, pfProposta,
                                      pfNegociacao);
    });
}

std::string TdmVeiculoCompartilhadoServer::CalculoCustoVeiculoStr(const Componente& c, const std::string& pfBancoDados,
                                                                  const std::string& pfVeiculo,
                                                                  const std::string& pfDataRef, int pfEmpresa,
                                                                  int pfRevenda, int pfProposta, int pfNegociacao) {
    // The Componente is forwarded because the date variant asks for one, though it makes no use of
    // it. The reference date is converted before anything is bound.
    return CalculoCustoVeiculo(c, pfBancoDados, pfVeiculo, DataDoTexto(pfDataRef), pfEmpresa, pfRevenda, pfProposta,
                               pfNegociacao);
}

double TdmVeiculoCompartilhadoServer::CalculaCustoContabil(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                                           const std::string& PFormula, DateTime PDataProcessamento,
                                                           const std::string& PTipo) {
    return Encaminha([&](Bd& bd) {
        // The formula and the type are both texts, separated by the date; PTipo is passed on
        // unchecked.
        return bd.CalculaCustoContabil(PEmpresa, PRevenda, PVeiculo, PFormula, PDataProcessamento.value, PTipo);
    });
}

double TdmVeiculoCompartilhadoServer::CalculaCustoContabilStr(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                                              const std::string& PFormula,
                                                              const std::string& PDataProcessamento,
                                                              const std::string& PTipo) {
    return CalculaCustoContabil(PEmpresa, PRevenda, PVeiculo, PFormula, DataDoTexto(PDataProcessamento), PTipo);
}

double TdmVeiculoCompartilhadoServer::BuscaIncidencia(const std::string& pfVeiculo, const std::string& pfFormula,
                                                      int pfEmpresa, int pfRevenda, int pfLinha, double pfPercentual,
                                                      DateTime pfDataProcessamento, bool pfAux,
                                                      const std::string& pfTipo) {
    return Encaminha([&](Bd& bd) {
        // The line number and the percentage stand side by side as int and double, which convert
        // into each other silently, so exchanging them would not be an error for the compiler.
        return bd.BuscaIncidencia(pfVeiculo, pfFormula, pfEmpresa, pfRevenda, pfLinha, pfPercentual,
                                  pfDataProcessamento.value, pfAux, pfTipo);
    });
}

double TdmVeiculoCompartilhadoServer::BuscaIncidenciaStr(const std::string& pfVeiculo, const std::string& pfFormula,
                                                         int pfEmpresa, int pfRevenda, int pfLinha,
                                                         double pfPercentual, const std::string& pfDataProcessamento,
                                                         bool pfAux, const std::string& pfTipo) {
    return BuscaIncidencia(pfVeiculo, pfFormula, pfEmpresa, pfRevenda, pfLinha, pfPercentual,
                           DataDoTexto(pfDataProcessamento), pfAux, pfTipo);
}

transport::DateTime TdmVeiculoCompartilhadoServer::BuscaReferencia(const std::string& pfVeiculo,
                                                                   const std::string& pfFormula, int pfEmpresa,
                                                                   int pfLinha, DateTime pfDataProcessamento) {
    return Encaminha([&](Bd& bd) {
        // The package returns a bare date number, which is wrapped here so that the method table
        // can carry it as a date and not as a plain number.
        return DateTime{bd.BuscaReferencia(pfVeiculo, pfFormula, pfEmpresa, pfLinha, pfDataProcessamento.value)};
    });
}

std::string TdmVeiculoCompartilhadoServer::BuscaReferenciaStr(const std::string& pfVeiculo,
                                                              const std::string& pfFormula, int pfEmpresa, int pfLinha,
                                                              const std::string& pfDataProcessamento) {
    // Converts in both directions: text to date for the question, date to text for the answer. The
    // answer has the day/month/year form alone, so a time of day in the reference is not shown,
    // and the result can be given to another Str variant as it is.
    return TextoDaData(BuscaReferencia(pfVeiculo, pfFormula, pfEmpresa, pfLinha, DataDoTexto(pfDataProcessamento)));
}

// --- present value ---

double TdmVeiculoCompartilhadoServer::BuscaValorPresente(int pfEmpresa, int pfIndice, double pfValor, DateTime pfData1,
                                                         DateTime pfData2, const std::string& pfIncidencia) {
    return Encaminha([&](Bd& bd) {
        // The order of the two dates is kept as given and not checked, so their roles depend on
        // the caller. The seventh argument is fixed for calls made through the facade.
        return bd.BuscaValorPresente(pfEmpresa, pfIndice, pfValor, pfData1.value, pfData2.value, pfIncidencia, "");
    });
}

double TdmVeiculoCompartilhadoServer::BuscaValorPresenteStr(int pfEmpresa, int pfIndice, double pfValor,
                                                            const std::string& pfData1, const std::string& pfData2,
                                                            const std::string& pfIncidencia) {
    // Both texts are converted before the calculation starts, so one bad date is enough to prevent
    // it. C++ does not fix which of the two is read first, so with two bad texts either may be the
    // one reported.
    return BuscaValorPresente(pfEmpresa, pfIndice, pfValor, DataDoTexto(pfData1), DataDoTexto(pfData2), pfIncidencia);
}

double TdmVeiculoCompartilhadoServer::CalculaValorPresente(int pfEmpresa, int pfRevenda, int pfIndice,
                                                           const std::string& pfIncidencia,
                                                           const std::string& pfVeiculo, double pfValor,
                                                           DateTime pfData1, DateTime pfData2) {
    return Encaminha([&](Bd& bd) {
        // Wider than BuscaValorPresente in that it also takes the dealer and the vehicle. Index
        // and incidence swap places with the value between the two calls, so arguments cannot be
        // copied from one to the other.
        return bd.CalculaValorPresente(pfEmpresa, pfRevenda, pfIndice, pfIncidencia, pfVeiculo, pfValor,
                                       pfData1.value, pfData2.value);
    });
}

double TdmVeiculoCompartilhadoServer::CalculaValorPresenteStr(int pfEmpresa, int pfRevenda, int pfIndice,
                                                              const std::string& pfIncidencia,
                                                              const std::string& pfVeiculo, double pfValor,
                                                              const std::string& pfData1, const std::string& pfData2) {
    // Leaves the interval to the date variant after conversion; equal dates or a second date
    // before the first are passed on as they are.
    return CalculaValorPresente(pfEmpresa, pfRevenda, pfIndice, pfIncidencia, pfVeiculo, pfValor,
                                DataDoTexto(pfData1), DataDoTexto(pfData2));
}

// --- price and stock ---

double TdmVeiculoCompartilhadoServer::CalculoValorVenda(int PEmpresa, int PRevenda, const std::string& PValorCR,
                                                        const std::string& PVeiculo, DateTime PDataProcessamento,
                                                        bool PUsaPrecoEdicao, bool PUsaPrecoPacote, Callback*) {
    return Encaminha([&](Bd& bd) {
        // PValorCR comes before the vehicle code and both are texts, so the order matters. The
        // callback is unused, which means that this calculation reports nothing to the client
        // before its result.
        return bd.CalculoValorVenda(PEmpresa, PRevenda, PValorCR, PVeiculo, PDataProcessamento.value,
                                    PUsaPrecoEdicao, PUsaPrecoPacote);
    });
}

double TdmVeiculoCompartilhadoServer::CalculoValorVendaStr(int PEmpresa, int PRevenda, const std::string& PValorCR,
                                                           const std::string& PVeiculo,
                                                           const std::string& PDataProcessamento, bool PUsaPrecoEdicao,
                                                           bool PUsaPrecoPacote, Callback* cbPfMensagem) {
    // The two price flags and the callback go on unchanged; the date is the one argument that
    // takes another form.
    return CalculoValorVenda(PEmpresa, PRevenda, PValorCR, PVeiculo, DataDoTexto(PDataProcessamento),
                             PUsaPrecoEdicao, PUsaPrecoPacote, cbPfMensagem);
}

int TdmVeiculoCompartilhadoServer::CalculoDiasEstoque(int PEmpresa, const std::string& PVeiculo,
                                                      DateTime PDataProcessamento) {
    // Needs no dealer: the company and the vehicle code identify the stock item, and the date
    // passed is the day the count refers to.
    return Encaminha([&](Bd& bd) { return bd.CalculoDiasEstoque(PEmpresa, PVeiculo, PDataProcessamento.value); });
}

int TdmVeiculoCompartilhadoServer::CalculoDiasEstoqueStr(int PEmpresa, const std::string& PVeiculo,
                                                         const std::string& PDataProcessamento) {
    return CalculoDiasEstoque(PEmpresa, PVeiculo, DataDoTexto(PDataProcessamento));
}

double TdmVeiculoCompartilhadoServer::CalculaRentabilidade(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                                           const std::string& PRetorno, DateTime PDataProcessamento) {
    return Encaminha([&](Bd& bd) {
        // PRetorno is a text that the package interprets, while the result is a single double
        // whatever the text says.
        return bd.CalculaRentabilidade(PEmpresa, PRevenda, PVeiculo, PRetorno, PDataProcessamento.value);
    });
}

double TdmVeiculoCompartilhadoServer::CalculaRentabilidadeStr(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                                              const std::string& PRetorno,
                                                              const std::string& PDataProcessamento) {
    return CalculaRentabilidade(PEmpresa, PRevenda, PVeiculo, PRetorno, DataDoTexto(PDataProcessamento));
}

// --- bonuses ---

std::string TdmVeiculoCompartilhadoServer::BuscaDadosBonus(
    const std::string& pfVeiculo, const std::string& pfChassi, const std::string& pfModelo, const std::string& pfEdicao,
    const std::string& pfPacote, const std::string& pfDataCompra, const std::string& pfDataVenda, int pfEmpresa,
    int pfAnoFab, int pfAnoMod, int pfPortas, const std::string& pfBonus, int pfTipo) {
    // The purchase and sale dates go through as text, so there is no Str variant and no conversion
    // error from here. The last argument, pfTipo, governs what the text answer holds;
    // BuscaValorBonus relies on this to obtain a number.
    return Encaminha([&](Bd& bd) {
        return bd.BuscaDadosBonus(pfVeiculo, pfChassi, pfModelo, pfEdicao, pfPacote, pfDataCompra, pfDataVenda,
                                  pfEmpresa, pfAnoFab, pfAnoMod, pfPortas, pfBonus, pfTipo);
    });
}

// Obtains the amount by asking BuscaDadosBonus for a text and reading it as a number. It opens no
// Encaminha itself, because the method it calls already binds and unbinds.
double TdmVeiculoCompartilhadoServer::BuscaValorBonus(const std::string& pfVeiculo, const std::string& pfChassi,
                                                      const std::string& pfModelo, const std::string& pfEdicao,
                                                      const std::string& pfPacote, const std::string& pfDataCompra,
                                                      const std::string& pfDataVenda, int pfEmpresa, int pfAnoFab,
                                                      int pfAnoMod, int pfPortas, const std::string& pfBonus) {
    // The closing 1 is the type whose answer is read as an amount. It is fixed, so callers of this
    // method cannot ask for another type by mistake.
    const std::string texto = BuscaDadosBonus(pfVeiculo, pfChassi, pfModelo, pfEdicao, pfPacote, pfDataCompra,
                                              pfDataVenda, pfEmpresa, pfAnoFab, pfAnoMod, pfPortas, pfBonus, 1);
    // A text that is not a number gives 0 and no exception. A return of 0 can therefore mean a
    // zero bonus or an answer without an amount; callers that must tell them apart need the text
    // from BuscaDadosBonus.
    return kdt::StrToFloatDef(texto, 0);
}

std::string TdmVeiculoCompartilhadoServer::BuscaComunicadoBonus(
    const std::string& pfVeiculo, const std::string& pfChassi, const std::string& pfModelo, const std::string& pfEdicao,
    const std::string& pfPacote, const std::string& pfDataCompra, const std::string& pfDataVenda, int pfEmpresa,
    int pfAnoFab, int pfAnoMod, int pfPortas, const std::string& pfBonus, int pfTipo) {
    // The type is passed through as given, so for equal arguments the result is the same text that
    // BuscaDadosBonus returns. The caller has to choose the type, as this name does not fix one.
    return BuscaDadosBonus(pfVeiculo, pfChassi, pfModelo, pfEdicao, pfPacote, pfDataCompra, pfDataVenda, pfEmpresa,
                           pfAnoFab, pfAnoMod, pfPortas, pfBonus, pfTipo);
}

// --- proposal decisions and invoicing ---

std::string TdmVeiculoCompartilhadoServer::AprovacaoGerencialProposta(const Componente&,
                                                                      const std::string& pfBancoDados, int pfEmpresa,
                                                                      int pfRevenda, int pfProposta, int pfNegociacao,
                                                                      int pfUsuario, DateTime pfDataProcessamento,
                                                                      int pfIntegracaoFI) {
    return Encaminha([&](Bd& bd) {
        // The user who decides is an explicit argument and is not taken from the session, so the
        // caller answers for passing the right one. It follows the negotiation, another int.
        return bd.AprovacaoGerencialProposta(pfBancoDados, pfEmpresa, pfRevenda, pfProposta, pfNegociacao, pfUsuario,
                                             pfDataProcessamento.value, pfIntegracaoFI);
    });
}

std::string TdmVeiculoCompartilhadoServer::AprovacaoGerencialPropostaStr(
    const Componente& c, const std::string& pfBancoDados, int pfEmpresa, int pfRevenda, int pfProposta,
    int pfNegociacao, int pfUsuario, const std::string& pfDataProcessamento, int pfIntegracaoFI) {
    // The conversion happens before the decision is started, so an unreadable date leaves the
    // proposal as it was.
    return AprovacaoGerencialProposta(c, pfBancoDados, pfEmpresa, pfRevenda, pfProposta, pfNegociacao, pfUsuario,
                                      DataDoTexto(pfDataProcessamento), pfIntegracaoFI);
}

std::string TdmVeiculoCompartilhadoServer::RejeitarNegociacao(const Componente&, const std::string& pfBancoDados,
                                                              int pfEmpresa, int pfRevenda, int pfProposta,
                                                              int pfNegociacao, int pfUsuario,
                                                              DateTime pfDataProcessamento, int pfIntegracaoFI) {
    return Encaminha([&](Bd& bd) {
        // Carries the same keys as the approval, in the same order, down to the negotiation: this
        // rejects one negotiation, whereas RejeitarProposta names the proposal alone.
        return bd.RejeitarNegociacao(pfBancoDados, pfEmpresa, pfRevenda, pfProposta, pfNegociacao, pfUsuario,
                                     pfDataProcessamento.value, pfIntegracaoFI);
    });
}

std::string TdmVeiculoCompartilhadoServer::RejeitarNegociacaoStr(const Componente& c, const std::string& pfBancoDados,
                                                                 int pfEmpresa, int pfRevenda, int pfProposta,
                                                                 int pfNegociacao, int pfUsuario,
                                                                 const std::string& pfDataProcessamento,
                                                                 int pfIntegracaoFI) {
    // Ends in the same package call as the date variant, so both entry points reject under the
    // same rules.
    return RejeitarNegociacao(c, pfBancoDados, pfEmpresa, pfRevenda, pfProposta, pfNegociacao, pfUsuario,
                              DataDoTexto(pfDataProcessamento), pfIntegracaoFI);
}

std::string TdmVeiculoCompartilhadoServer::RejeitarProposta(const Componente&, const std::string& pfBancoDados,
                                                            int pfEmpresa, int pfRevenda, int pfProposta,
                                                            int pfUsuario, DateTime pfDataProcessamento,
                                                            int pfIntegracaoFI, const std::string& pfMotivo,
                                                            const std::string& pfConcessionaria,
                                                            const std::string& pfFormaContato, bool pGerarProvidencia,
                                                            const std::string& pfAcaoRejeicao) {
    return Encaminha([&](Bd& bd) {
        // There is no negotiation in this list, so the user directly follows the proposal;
        // arguments copied from RejeitarNegociacao would be off by one.
        return bd.RejeitarProposta(pfBancoDados, pfEmpresa, pfRevenda, pfProposta, pfUsuario,
                                   pfDataProcessamento.value, pfIntegracaoFI, pfMotivo, pfConcessionaria,
                                   pfFormaContato, pGerarProvidencia, pfAcaoRejeicao);
    });
}

// An exception among the Str variants: it does not convert the date or run RejeitarProposta,
// because the package has a Str operation of its own that also takes the agenda packet. A change
// made in RejeitarProposta does not reach this path.
std::string TdmVeiculoCompartilhadoServer::RejeitarPropostaStr(
    const Componente&, const std::string& pfBancoDados, int pfEmpresa, int pfRevenda, int pfProposta, int pfUsuario,
    const std::string& pfDataProcessamento, Packet& pAgenda, int pfIntegracaoFI, const std::string& pfMotivo,
    const std::string& pfConcessionaria, const std::string& pfFormaContato, bool pGerarProvidencia,
    const std::string& pfAcaoRejeicao) {
    return Encaminha([&](Bd& bd) {
        // The date goes on as text, so its form is not checked at this level. pAgenda is a
        // non-const reference and its content is passed directly, so entries the package puts
        // there come back to the caller together with the text result.
        return bd.RejeitarPropostaStr(pfBancoDados, pfEmpresa, pfRevenda, pfProposta, pfUsuario, pfDataProcessamento,
                                      pAgenda.value, pfIntegracaoFI, pfMotivo, pfConcessionaria, pfFormaContato,
                                      pGerarProvidencia, pfAcaoRejeicao);
    });
}

std::string TdmVeiculoCompartilhadoServer::FaturaPedido(int pfEmpresa, int pfRevenda, int pfProposta, int pfNota,
                                                        DateTime pfDataProcessamento) {
    return Encaminha([&](Bd& bd) {
        // Proposal comes before invoice number, both int, and CancelaFaturamento uses the same
        // order, so the keys of an invoicing can be reused to cancel it.
        return bd.FaturaPedido(pfEmpresa, pfRevenda, pfProposta, pfNota, pfDataProcessamento.value);
    });
}

std::string TdmVeiculoCompartilhadoServer::FaturaPedidoStr(int pfEmpresa, int pfRevenda, int pfProposta, int pfNota,
                                                           const std::string& pfDataProcessamento) {
    // An unreadable date raises here, before the package is asked to invoice anything.
    return FaturaPedido(pfEmpresa, pfRevenda, pfProposta, pfNota, DataDoTexto(pfDataProcessamento));
}

std::string TdmVeiculoCompartilhadoServer::CancelaFaturamento(int pfEmpresa, int pfRevenda, int pfProposta,
                                                              int pfNota) {
    // Needs no date and so has no Str variant; the proposal and the invoice number together say
    // which invoicing is to be undone.
    return Encaminha([&](Bd& bd) { return bd.CancelaFaturamento(pfEmpresa, pfRevenda, pfProposta, pfNota); });
}

}  // namespace dms
