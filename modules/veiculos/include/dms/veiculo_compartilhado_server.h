// The shared vehicle-sale facade of each session: its providers over the
// vehicle, formula, index, invoice, bonus, parameter and proposal tables, and
// the vehicle-sale calculations, proposal decisions and property values of
// the session's vehicle-sale package object, which every forwarded operation
// binds to the session's connection for the call and unbinds after it.
//
// Other modules (the vehicle modules, the finance integration) reach the
// calling session's facade through RetornadmVeiculoCompartilhadoServer.
// The frame lives in src/compartilhado/veiculo_compartilhado_server.cpp, the
// forwarded operations in src/compartilhado/operacoes.cpp (reads, sale value,
// bonuses, proposal decisions) and src/compartilhado/custeio.cpp (cost
// breakdown, stock packets and the package's writes), and the property
// accessors in src/compartilhado/propriedades.cpp.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "dms/db/client_dataset.h"
#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace rzveiculocompartilhado01 {
// Only declared here, so files including this header need not see the package's own header. The
// unique_ptr member below can hold the incomplete type, but code that destroys it or calls its
// methods needs the full definition.
class TddmVeiculoCompartilhadoBD;
}
namespace rzfuncoessalesforcechrysler01 {
// Declared in its own namespace outside dms, because the package defines it there. A declaration
// inside dms would name a different, unrelated type.
class TddmFuncoesSalesForceChryslerBD;
}

// The package object's properties: type, name, and the prefixes of the read
// and write accessors.
#define DMS_VEICULO_COMPARTILHADO_PROPRIEDADES(X)                                                                      \
    X(double, BaseComissaoVendedor, Get, Set)                                                                          \
    X(double, Base_Financeiro, Get, Set)                                                                               \
    X(double, CV_Custo_Total_H, Get, Set)                                                                              \
    X(double, CV_Custo_Total_P, Get, Set)                                                                              \
    X(double, CV_Lucro_H, Get, Set)                                                                                    \
    X(double, CV_Lucro_P, Get, Set)                                                                                    \
    X(double, CV_Per_Lucro_H, Get, Set)                                                                                \
    X(double, CV_Per_Lucro_P, Get, Set)                                                                                \
    X(double, CVd_Custo_Total_H, Get, Set)                                                                             \
    X(double, CVd_Custo_Total_P, Get, Set)                                                                             \
    X(double, CVd_Lucro_H, Get, Set)                                                                                   \
    X(double, CVd_Lucro_P, Get, Set)                                                                                   \
    X(double, CVd_Per_Lucro_H, Get, Set)                                                                               \
    X(double, CVd_Per_Lucro_P, Get, Set)                                                                               \
    X(double, dPbValorAuxiliar, Get, Set)                                                                              \
    X(double, dPbValorVenda, Get, Set)                                                                                 \
    X(double, dPvFreteVenda, Get, Set)                                                                                 \
    X(double, dPvPrecoPublico, Get, Set)                                                                               \
    X(double, dPvPrecoPublicoOri, Get, Set)                                                                            \
    X(double, dPvValorFixo, Get, Set)                                                                                  \
    X(double, dPvValorSeguro, Get, Set)                                                                                \
    X(double, Frete_Venda, Get, Set)                                                                                   \
    X(double, Pis_Cofins, Get, Set)                                                                                    \
    X(double, PrecoAVista, Get, Set)                                                                                   \
    X(double, Preco_Publico, Get, Set)                                                                                 \
    X(double, Preco_PublicoOri, Get, Set)                                                                              \
    X(double, rPbDeflacaoPagamento, get, set)                                                                          \
    X(double, Valor_Auxiliar, Get, Set)                                                                                \
    X(double, Valor_Seguro, Get, Set)                                                                                  \
    X(double, Valor_Venda_presente, Get, Set)                                                                          \
    X(int, IndicePagamento, Get, Set)                                                                                  \
    X(int, iPvIndicePagamento, Get, Set)                                                                               \
    X(int, iPvNegociacao, Get, Set)                                                                                    \
    X(int, iPvProposta, Get, Set)                                                                                      \
    X(int, iPvUsuario, Get, Set)                                                                                       \
    X(int, Mens_Proposta, Get, Set)                                                                                    \
    X(int, Mens_UsuarioDestino, Get, Set)                                                                              \
    X(int, Negociacao, Get, Set)                                                                                       \
    X(int, Proposta, Get, Set)                                                                                         \
    X(int, UB, Get, Set)                                                                                               \
    X(int, UF, Get, Set)                                                                                               \
    X(std::string, Mens_Assunto, Get, Set)                                                                             \
    X(std::string, Mens_Mensagem, Get, Set)

namespace dms {

// Operations work on one package object held by the module, so property values set through the
// accessors belong to the session's module rather than to a single call. CriadmServer has to come
// first: Objeto raises while no package object exists. Many operations come in pairs, where the
// suffix Str means that dates travel as text. The suffix says nothing about the result, so
// CalculaCustoContabilStr still returns a double while BuscaReferenciaStr returns text because its
// result is itself a date.
class TdmVeiculoCompartilhadoServer : public ServerModuleOf<TdmVeiculoCompartilhadoServer> {
public:
    using DateTime = transport::DateTime;
    using Packet = transport::Packet;
    using Callback = transport::Callback;

    // Defined in the source file, since a constructor must be able to destroy the unique_ptr
    // members if it throws, and that needs the complete package types. Making it inline or
    // defaulted here would break compilation of files that see only the forward declarations.
    TdmVeiculoCompartilhadoServer();
    // Needs the complete package types to delete the two owned objects, so the body belongs in the
    // source file even if it is only defaulted.
    ~TdmVeiculoCompartilhadoServer() override;

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // The database kind of a driver name: "ORACLE", "INTERBASE" or
    // "SQLSERVER".
    static std::string BancoDadosDoDriver(const std::string& driverName);

    // --- frame ---
    // Binds the module's datasets and the package object to the session's
    // connection (the argument is not used).
    void AtribuiConexao(const Componente& pfConexao);
    // Unbinds the module's datasets and the package object.
    void LimpaSQLConnection();
    // Whether the second package (the Chrysler and Jeep online loads) is
    // enabled on this server.
    bool ExisteSalesChrysler();
    // Closes the package's and the module's dataset of that name.
    void FechaSds(const std::string& pNomeSds);
    // Addresses the dataset by name, like FechaSds, but under a parameter named for a client
    // dataset. No value is returned, so a caller cannot read from the result whether the name
    // matched.
    void AlteraCommandText(const std::string& pNomeCds, const std::string& pCommandText);

    // --- reads ---
    bool LerVeiculo(int pfEmpresa, const std::string& pfVeiculo, bool pfUtilizaFindKey);
    // Both packets are non-const references: the caller must pass variables of its own and should
    // expect their contents to change. The bool is a separate answer and should be tested before
    // the packets are used.
    bool LerVeiculoServer(int pfEmpresa, const std::string& pfVeiculo, Packet& pcdsVeiculo, Packet& pcdsFormulaLinha,
                          bool pfUtilizaFindKey);
    // Answers only a bool. A caller that needs the parameter and branch rows themselves uses
    // LerParametroServer, which hands them out.
    bool LerParametro(int pfEmpresa, int pfRevenda);
    // Besides the two packets it hands out three figures whose names and types match the
    // properties UB, UF and Pis_Cofins. Here pUF is an int, while PUF in
    // TdmIntegraVeiculoServer::BuscaSituacao is text, so the two are not interchangeable.
    bool LerParametroServer(int pfEmpresa, int pfRevenda, Packet& pcdsParametro, Packet& pcdsRevenda, int& pUB,
                            int& pUF, double& pPis_Cofins);
    // Takes no vehicle, company or branch, so anything the text varies with must come from state
    // already held by the session and not from the call.
    std::string MontaClassificacaoVeiculo();
    // Model, paint type and edition are adjacent texts, so a swapped pair compiles and simply
    // looks up the wrong combination.
    double BuscaValorEdicao(int PEmpresa, const std::string& PModelo, const std::string& PTipoPintura,
                            const std::string& PEdicao, int PAnoModelo);
    // The model year comes before the paint type here, the reverse of BuscaValorEdicao, where the
    // year is last. Arguments copied from one call to the other must be reordered.
    double BuscaValorPacote(int PEmpresa, const std::string& PPacote, int pAnomodelo, const std::string& pTipoPintura);
    // pfConsideraOpc is a text and not a flag, and it comes before the chassis. Both are texts, so
    // exchanging them compiles.
    double SomaOpcionais(int pfEmpresa, const std::string& pfConsideraOpc, const std::string& pfChassi);
    // The package takes a fourth argument, passed as 0.
    double BuscaValorCadastroModelos(int PEmpresa, bool PUsaPrecoEdicao, bool PUsaPrecoPacote);
    // The package takes a date after the incidence, passed as the zero date.
    double BuscaValorNotaEntrada(int pfEmpresa, int pfRevenda, const std::string& pfIncidencia);
    // Answers the branch as its result, whereas BuscaProposta passes the branch back through a
    // parameter and answers the proposal.
    int BuscaRevendaProposta(int pfEmpresa, int pfProposta, const std::string& pfVeiculo);
    // pfRevenda is a non-const reference, so the caller passes a variable and must reread it
    // afterwards. pfCliente is 64 bits wide: a code such as 12345678901 is above 2147483647, the
    // limit of a 32-bit int, and would be damaged if it were held in an int on the way here.
    int BuscaProposta(int pfEmpresa, int& pfRevenda, const std::string& pfVeiculo, std::int64_t pfCliente);
    // The proposal is given together with its company and branch. All three are ints, so their
    // order is not checked by the compiler.
    int BuscaNegociacao(int pfEmpresa, int pfRevenda, int pfProposta);
    // Needs the negotiation as well as the proposal, because one proposal can hold several
    // negotiations, as the numbering in BuscaProximaNegociacao shows.
    std::string BuscaAcessoriosProposta(const Componente& pfConexao, int pfEmpresa, int pfRevenda, int pfProposta,
                                        int pfNegociacao);

    // --- cost ---
    std::string CalculoCustoVeiculo(const Componente& pfConexao, const std::string& pfBancoDados,
                                    const std::string& pfVeiculo, DateTime pfDataRef, int pfEmpresa, int pfRevenda,
                                    int pfProposta, int pfNegociacao);
    // Only pfDataRef changes type against CalculoCustoVeiculo. It makes three texts in a row
    // (database kind, vehicle, date), so the compiler cannot catch a wrong order. The result is
    // text in both forms.
    std::string CalculoCustoVeiculoStr(const Componente& pfConexao, const std::string& pfBancoDados,
                                       const std::string& pfVeiculo, const std::string& pfDataRef, int pfEmpresa,
                                       int pfRevenda, int pfProposta, int pfNegociacao);
    // Company and branch come first here, while BuscaIncidencia starts with the vehicle and the
    // formula. PTipo follows the date.
    double CalculaCustoContabil(int PEmpresa, int PRevenda, const std::string& PVeiculo, const std::string& PFormula,
                                DateTime PDataProcessamento, const std::string& PTipo);
    // Vehicle, formula, date and type are four adjacent texts. Exchanging the last two compiles
    // and passes the type where the date belongs.
    double CalculaCustoContabilStr(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                   const std::string& PFormula, const std::string& PDataProcessamento,
                                   const std::string& PTipo);
    double BuscaIncidencia(const std::string& pfVeiculo, const std::string& pfFormula, int pfEmpresa, int pfRevenda,
                           int pfLinha, double pfPercentual, DateTime pfDataProcessamento, bool pfAux,
                           const std::string& pfTipo);
    // Same order as BuscaIncidencia, with pfAux still standing between the date and the type. The
    // result stays a double.
    double BuscaIncidenciaStr(const std::string& pfVeiculo, const std::string& pfFormula, int pfEmpresa, int pfRevenda,
                              int pfLinha, double pfPercentual, const std::string& pfDataProcessamento, bool pfAux,
                              const std::string& pfTipo);
    // The result is a date, not an amount. Unlike BuscaIncidencia it takes no branch, so the
    // formula line follows the company directly.
    DateTime BuscaReferencia(const std::string& pfVeiculo, const std::string& pfFormula, int pfEmpresa, int pfLinha,
                             DateTime pfDataProcessamento);
    // Text on both sides: the date goes in as text and the reference date comes back as text, so a
    // caller that compares dates must convert the result first.
    std::string BuscaReferenciaStr(const std::string& pfVeiculo, const std::string& pfFormula, int pfEmpresa,
                                   int pfLinha, const std::string& pfDataProcessamento);

    // The cost breakdown of a vehicle by its formula; the var figures come
    // back as the package leaves them.
    Packet CalculaCusteio(int pEmpresa, int pE, int pR, const std::string& pV, const std::string& pF,
                          double& pControleNovo, double& pValor_PV, double& pLucroHistorico, double& pLucroPresente,
                          double& pValorPresente, double& pPercHistoricoPV, double& pPercPresentePV,
                          double& pPercLucroBrutoP, double& pPercLucroBrutoH, double& pPercMargemP,
                          double& pPercMargemH, double& pPercPresente, double& pPercHistorico,
                          double& pCustoPresente, double& pCustoHistorico, double& pMargemP, double& pMargemH,
                          double& pLucroBrutoP, double& pLucroBrutoH, const Packet& pcdsCusteio,
                          const Packet& pcdsDatas, const Packet& pcdsLocalCadastro);
    // The formula lines of a vehicle for a sale value, into pfCDSFormula.
    std::string BuscaCalculoVeiculo(const Componente& pfConexao, Packet& pfCDSFormula, int pfEmpresa,
                                    const std::string& pfVeiculo, double pfValVenda);
    // The order of the six percentages is irregular: the first pair has Historico before Presente,
    // the two later pairs have P before H. CalculaCusteio returns the same figures in another
    // order (gross profit before margin, and Presente before Historico), so pass them by name and
    // not by position. All are doubles, and a swap compiles. pfEhVariavel is a non-const reference
    // and reports separately from the returned percentage.
    double BuscaPercentualVariavel(int pfEmpresa, int pfLinhaFormula, const std::string& pfFormula,
                                   double pfPercHistorico, double pfPercPresente, double pfPercMargemP,
                                   double pfPercMargemH, double pfPercLucroBrutoP, double pfPercLucroBrutoH,
                                   bool& pfEhVariavel);
    // The base is the returned value. The similarly named Base_Financeiro property has its own
    // accessors, so use this result for the vehicle and date just asked for.
    double CalculaBaseFinanceiro(int pfEmpresa, int pfRevenda, const std::string& pfVeiculo,
                                 const std::string& pfFormula, DateTime pfDataProcessamento);
    // Vehicle, formula and date are adjacent texts here, so their order must be checked by eye.
    double CalculaBaseFinanceiroStr(int pfEmpresa, int pfRevenda, const std::string& pfVeiculo,
                                    const std::string& pfFormula, const std::string& pfDataProcessamento);
    // The package takes a second text after the identification, passed empty.
    double BuscaValorNotaSaida(int pfEmpresa, int pfRevenda, const std::string& pfIdentificacao);

    // --- present value ---
    double BuscaValorPresente(int pfEmpresa, int pfIndice, double pfValor, DateTime pfData1, DateTime pfData2,
                              const std::string& pfIncidencia);
    // The two dates and the incidence are three texts in a row. In the DateTime form the incidence
    // differs in type from the dates, and here it no longer does.
    double BuscaValorPresenteStr(int pfEmpresa, int pfIndice, double pfValor, const std::string& pfData1,
                                 const std::string& pfData2, const std::string& pfIncidencia);
    // Not a drop-in for BuscaValorPresente: a branch is inserted before the index, and the
    // incidence and vehicle come before the value, with the dates last. The index is therefore the
    // third argument here and the second there.
    double CalculaValorPresente(int pfEmpresa, int pfRevenda, int pfIndice, const std::string& pfIncidencia,
                                const std::string& pfVeiculo, double pfValor, DateTime pfData1, DateTime pfData2);
    // Takes its texts in two groups, incidence and vehicle before the value and the two dates
    // after it. Only the order within each group escapes the compiler.
    double CalculaValorPresenteStr(int pfEmpresa, int pfRevenda, int pfIndice, const std::string& pfIncidencia,
                                   const std::string& pfVeiculo, double pfValor, const std::string& pfData1,
                                   const std::string& pfData2);

    // --- price and stock ---
    double CalculoValorVenda(int PEmpresa, int PRevenda, const std::string& PValorCR, const std::string& PVeiculo,
                             DateTime PDataProcessamento, bool PUsaPrecoEdicao, bool PUsaPrecoPacote,
                             Callback* cbPfMensagem);
    // PValorCR is a text that comes before the vehicle, despite its name. The edition flag comes
    // before the package flag throughout the price operations, and since both are bools a swap
    // goes unnoticed by the compiler.
    double CalculoValorVendaStr(int PEmpresa, int PRevenda, const std::string& PValorCR, const std::string& PVeiculo,
                                const std::string& PDataProcessamento, bool PUsaPrecoEdicao, bool PUsaPrecoPacote,
                                Callback* cbPfMensagem);
    // pData is const, so the caller's packet stays as it was and the calculated rows are in the
    // returned packet. Ignoring the result loses the calculation.
    Packet CalculaVenda(const Packet& pData, DateTime PDataProcessamento, bool PUsaPrecoEdicao, bool PUsaPrecoPacote,
                        Callback* cbPfMensagem, bool PCalculaBonus);
    // As in CalculaVenda, PCalculaBonus is the last argument, after the callback, and apart from
    // the two price flags.
    Packet CalculaVendaStr(const Packet& pData, const std::string& PDataProcessamento, bool PUsaPrecoEdicao,
                           bool PUsaPrecoPacote, Callback* cbPfMensagem, bool PCalculaBonus);
    // Starts like CalculaVenda but ends with two flags, direct sale and then sale, in the place of
    // PCalculaBonus. A call moved from one to the other needs its closing flags rethought, not
    // just one more added.
    Packet CalculaVendaDiasEstoque(const Packet& pData, DateTime PDataProcessamento, bool PUsaPrecoEdicao,
                                   bool PUsaPrecoPacote, Callback* cbPfMensagem, bool PCalculaVendaDireta,
                                   bool PCalculaVenda);
    // The result is a new packet here too. Neither pData nor the date text is changed.
    Packet CalculaVendaDiasEstoqueStr(const Packet& pData, const std::string& PDataProcessamento,
                                      bool PUsaPrecoEdicao, bool PUsaPrecoPacote, Callback* cbPfMensagem,
                                      bool PCalculaVendaDireta, bool PCalculaVenda);
    // cdsFormulaAlterada is a reference and cannot be left out, so a caller with no altered
    // formula still has to pass some packet. pPassouCds travels with it as the separate flag, and
    // the two must agree.
    double CalculaValorCfeLucroDesejado(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                        const std::string& PRentabilidade, const std::string& PValorizacao,
                                        double PPercentual, DateTime PDataProcessamento, bool PUsaPrecoEdicao,
                                        bool PUsaPrecoPacote, Callback* cbPfMensagem,
                                        const Packet& cdsFormulaAlterada, bool pPassouCds);
    // Vehicle, profitability and valuation are adjacent texts before the percentage, and the date
    // text follows it. The two closing arguments keep the meaning they have in the DateTime form.
    double CalculaValorCfeLucroDesejadoStr(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                           const std::string& PRentabilidade, const std::string& PValorizacao,
                                           double PPercentual, const std::string& PDataProcessamento,
                                           bool PUsaPrecoEdicao, bool PUsaPrecoPacote, Callback* cbPfMensagem,
                                           const Packet& cdsFormulaAlterada, bool pPassouCds);
    // Works by company and model with no branch argument, so the minimum price is not given per
    // branch. The answer is text and cannot be used as a plain success flag.
    std::string AtualizaPrecoMinimo(const Componente& pfConexao, const std::string& pfBancoDados, int pfEmpresa,
                                    const std::string& pfModelo, double pfValMinimo);
    // Despite the verb in its name, it cannot change the packet it is given: pData is const, and
    // the caller has to replace its own copy with the returned one.
    Packet AtualizaEstMedio(const Packet& pData, DateTime pDataProcessamento);
    // The caller keeps the returned packet, as with AtualizaEstMedio. Only the processing date
    // changes type.
    Packet AtualizaEstMedioStr(const Packet& pData, const std::string& pDataProcessamento);
    // Fifteen texts stand in a row, from the database kind to the model, so a filter shifted by
    // one place still compiles. Branch and model year are texts here although other operations
    // take them as ints, and there are two branch filters, pfRevenda and pfRevendaVendas. No
    // company is passed. Eight bools close the list after the callback, with the two price flags
    // in the third and fourth places. Dates are texts already, so there is no separate Str form.
    Packet BuscaEstoqueIntermediario(
        const Componente& pfConexao, const std::string& pfBancoDados, const std::string& pfDataRef,
        const std::string& pfDataInicioVenda, const std::string& pfDataFimVenda, const std::string& pfChassi,
        const std::string& pfCodigoVeiculo, const std::string& pfAnoModelo, const std::string& pfRevenda,
        const std::string& pfFamilia, const std::string& pfTransDevolucaoVenda, const std::string& pfPacotes,
        const std::string& pfDepartamento, const std::string& pfSituacao, const std::string& pfRevendaVendas,
        const std::string& pfModelo, int pfNovoUsadoTodos, int pfConsiderarRevenda, Callback* cbPfMensagem,
        bool pfListarVenda, bool pfListarBonus, bool pfUsaPrecoEdicao, bool pfUsaPrecoPacote,
        bool pfAtualizaEstMedio, bool pfListarPedido, bool pCalcEstoque, bool pICarros);
    // The count is a whole number and the vehicle is identified by company alone, without a
    // branch.
    int CalculoDiasEstoque(int PEmpresa, const std::string& PVeiculo, DateTime PDataProcessamento);
    // Vehicle and date are adjacent texts, in that order.
    int CalculoDiasEstoqueStr(int PEmpresa, const std::string& PVeiculo, const std::string& PDataProcessamento);

    // --- profitability ---
    double CalculaRentabilidade(int PEmpresa, int PRevenda, const std::string& PVeiculo, const std::string& PRetorno,
                                DateTime PDataProcessamento);
    // PRetorno is an input despite its name: it is a const text, and the profitability comes back
    // only as the result. It sits between the vehicle and the date, which are also texts.
    double CalculaRentabilidadeStr(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                   const std::string& PRetorno, const std::string& PDataProcessamento);

    // Success is the returned bool. pfSQLText and pfSQLEMessage are non-const references, so the
    // caller must supply variables for them. pfFinanceira is 64 bits wide like the customer code
    // in BuscaProposta, and pfValorFI and pfComissao are adjacent doubles in that order.
    bool GravaRetornoFin(int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao, std::int64_t pfFinanceira,
                         int pfContaFI, const std::string& pfDescricaoFI, double pfValorFI, double pfComissao,
                         DateTime pfDataProcessamento, std::string& pfSQLText, std::string& pfSQLEMessage);
    // The date text is followed by two more texts that are written back. Those two need variables,
    // while the date may be a literal.
    bool GravaRetornoFinStr(int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao, std::int64_t pfFinanceira,
                            int pfContaFI, const std::string& pfDescricaoFI, double pfValorFI, double pfComissao,
                            const std::string& pfDataProcessamento, std::string& pfSQLText,
                            std::string& pfSQLEMessage);
    // pfDifAvaliacaoSaida is an int: a difference of 1250.75 passed as a double would arrive as
    // 1250. The date has only a text form here.
    bool GravaDiferencaAvaliacaoSaida(const std::string& pfBancoDados, const std::string& pfDataProcessamento,
                                      int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao,
                                      int pfDifAvaliacaoSaida);

    // --- bonuses ---
    std::string BuscaDadosBonus(const std::string& pfVeiculo, const std::string& pfChassi, const std::string& pfModelo,
                                const std::string& pfEdicao, const std::string& pfPacote,
                                const std::string& pfDataCompra, const std::string& pfDataVenda, int pfEmpresa,
                                int pfAnoFab, int pfAnoMod, int pfPortas, const std::string& pfBonus, int pfTipo);
    // The bonus value (BuscaDadosBonus of kind 1); 0 when its text is no
    // number.
    double BuscaValorBonus(const std::string& pfVeiculo, const std::string& pfChassi, const std::string& pfModelo,
                           const std::string& pfEdicao, const std::string& pfPacote, const std::string& pfDataCompra,
                           const std::string& pfDataVenda, int pfEmpresa, int pfAnoFab, int pfAnoMod, int pfPortas,
                           const std::string& pfBonus);
    // Has the same parameter list as BuscaDadosBonus, so only the method name separates the two.
    // Seven texts come first, from vehicle to sale date, then four ints, from company to number of
    // doors. Purchase date comes before sale date, and fabrication year before model year.
    std::string BuscaComunicadoBonus(const std::string& pfVeiculo, const std::string& pfChassi,
                                     const std::string& pfModelo, const std::string& pfEdicao,
                                     const std::string& pfPacote, const std::string& pfDataCompra,
                                     const std::string& pfDataVenda, int pfEmpresa, int pfAnoFab, int pfAnoMod,
                                     int pfPortas, const std::string& pfBonus, int pfTipo);

    // --- proposal decisions and invoicing ---
    std::string AprovacaoGerencialProposta(const Componente& pfConexao, const std::string& pfBancoDados, int pfEmpresa,
                                           int pfRevenda, int pfProposta, int pfNegociacao, int pfUsuario,
                                           DateTime pfDataProcessamento, int pfIntegracaoFI);
    // Five ints run from company to user, then the date text, then pfIntegracaoFI. As a text it
    // keeps the two groups of ints apart, so a missing one before it does not compile.
    std::string AprovacaoGerencialPropostaStr(const Componente& pfConexao, const std::string& pfBancoDados,
                                              int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao,
                                              int pfUsuario, const std::string& pfDataProcessamento,
                                              int pfIntegracaoFI);
    // Takes exactly the arguments of AprovacaoGerencialProposta, so calling the wrong one compiles
    // and makes the opposite decision. It concerns one negotiation, while RejeitarProposta takes
    // no negotiation and addresses the whole proposal.
    std::string RejeitarNegociacao(const Componente& pfConexao, const std::string& pfBancoDados, int pfEmpresa,
                                   int pfRevenda, int pfProposta, int pfNegociacao, int pfUsuario,
                                   DateTime pfDataProcessamento, int pfIntegracaoFI);
    // Shares its whole parameter list with AprovacaoGerencialPropostaStr, so the method name is
    // the only thing that tells rejection from approval.
    std::string RejeitarNegociacaoStr(const Componente& pfConexao, const std::string& pfBancoDados, int pfEmpresa,
                                      int pfRevenda, int pfProposta, int pfNegociacao, int pfUsuario,
                                      const std::string& pfDataProcessamento, int pfIntegracaoFI);
    // The user follows the proposal directly because there is no negotiation argument. This form
    // has no agenda packet, whereas RejeitarPropostaStr returns one through pAgenda, so a caller
    // that needs the agenda has to use the text form.
    std::string RejeitarProposta(const Componente& pfConexao, const std::string& pfBancoDados, int pfEmpresa,
                                 int pfRevenda, int pfProposta, int pfUsuario, DateTime pfDataProcessamento,
                                 int pfIntegracaoFI, const std::string& pfMotivo, const std::string& pfConcessionaria,
                                 const std::string& pfFormaContato, bool pGerarProvidencia,
                                 const std::string& pfAcaoRejeicao);
    // The date goes to the package as text; pAgenda comes back as the
    // package leaves it.
    std::string RejeitarPropostaStr(const Componente& pfConexao, const std::string& pfBancoDados, int pfEmpresa,
                                    int pfRevenda, int pfProposta, int pfUsuario,
                                    const std::string& pfDataProcessamento, Packet& pAgenda, int pfIntegracaoFI,
                                    const std::string& pfMotivo, const std::string& pfConcessionaria,
                                    const std::string& pfFormaContato, bool pGerarProvidencia,
                                    const std::string& pfAcaoRejeicao);
    // The chassis comes first, ahead of company and branch, unlike the neighbouring proposal
    // operations. Nothing is returned.
    void CongelaValoresDaProposta(const std::string& pfChassi, int pfEmpresa, int pfRevenda, int pfProposta);
    // Contact and proposal are different numbers in adjacent int parameters, with the contact
    // first. Swapped, they still compile and point at other records.
    void AtualizaContato(int pfEmpresa, int pfRevenda, int pfContato, int pfProposta, const std::string& pfSituacao,
                         const std::string& pfFormaContato);
    // Proposal and invoice number are adjacent ints, proposal first. The outcome is text, not a
    // bool.
    std::string FaturaPedido(int pfEmpresa, int pfRevenda, int pfProposta, int pfNota, DateTime pfDataProcessamento);
    // Keeps the order of FaturaPedido, and its date is the only text passed in.
    std::string FaturaPedidoStr(int pfEmpresa, int pfRevenda, int pfProposta, int pfNota,
                                const std::string& pfDataProcessamento);
    // Takes the same company, branch, proposal and invoice as FaturaPedido but no date, which is
    // why it has no Str form.
    std::string CancelaFaturamento(int pfEmpresa, int pfRevenda, int pfProposta, int pfNota);

    // --- outside-CRM loads, F&I sale service, messages (src/compartilhado/integracoes.cpp) ---
    void ProcessaSalesForce(const std::string& pDataProcessamento, const std::string& pTipo,
                            const std::string& pSub_Tipo, const std::string& pVeiculo, int pEmpresa, int pRevenda,
                            int pProposta);
    // Same leading order as ProcessaSalesForce (date, type, subtype, vehicle) but without the
    // proposal at the end. Those four are all texts, so their order is not checked.
    void ProcCanSalesForce(const std::string& pDataProcessamento, const std::string& pTipo,
                           const std::string& pSubTipo, const std::string& pVeiculo, int pEmpresa, int pRevenda);
    // Forwards; with brand "CHRY" or "JEEP" and subtype "D" the second
    // package's stock load follows.
    void AtualizaSalesforce(int iPfEmpresa, int iPfRevenda, const std::string& sPfVeiculo,
                            const std::string& sPfSubTipo, const std::string& pMarca,
                            const std::string& pDataProcessamento, const Componente& pAplicacao);
    // Company and branch lead and the date is last, while ProcessaSalesForce starts with the date.
    void SalesAtualizaEstoque(int Empresa, int Revenda, const std::string& Veiculo, const std::string& Operacao,
                              DateTime DataProcessamento);
    // Vehicle, operation and date are three adjacent texts in this form.
    void SalesAtualizaEstoqueStr(int Empresa, int Revenda, const std::string& Veiculo, const std::string& Operacao,
                                 const std::string& DataProcessamento);
    // Identifies the record by proposal, while SalesAtualizaReserva identifies it by vehicle.
    void SalesAtualizaPedido(int Empresa, int Revenda, int Proposta, const std::string& Operacao);
    // Takes the vehicle only. The second package's counterpart, SalesChrAtualizaReserva, needs the
    // proposal as well.
    void SalesAtualizaReserva(int Empresa, int Revenda, const std::string& Veiculo, const std::string& Operacao);
    // The price flags come before company and branch, and int and bool convert silently. A call
    // written as (3, 1, true, false) would switch both flags on and load company 1, branch 0.
    void SalesGeraCargaEstoqueOnline(bool UsaPrecoEdicao, bool UsaPrecoPacote, int Empresa, int Revenda,
                                     const std::string& BancoDados, DateTime DataProcessamento);
    // The flags lead here as well, with the same silent conversion between int and bool. Database
    // kind and date are the two closing texts.
    void SalesGeraCargaEstoqueOnlineStr(bool UsaPrecoEdicao, bool UsaPrecoPacote, int Empresa, int Revenda,
                                        const std::string& BancoDados, const std::string& DataProcessamento);
    // The second package's loads: nothing without the second object, and
    // the load skipped when the database's schema version is another.
    void SalesChrAtualizaEstoque(const Componente& pAplicacao, const Componente& pConexao, int pEmpresa, int pRevenda,
                                 const std::string& pVeiculo, const std::string& pOperacao, const std::string& pBanco,
                                 DateTime pDataProcessamento);
    // Application and connection have the same type, Componente, and the application comes first.
    // The last four texts are vehicle, operation, database kind and date.
    void SalesChrAtualizaEstoqueStr(const Componente& pAplicacao, const Componente& pConexao, int pEmpresa,
                                    int pRevenda, const std::string& pVeiculo, const std::string& pOperacao,
                                    const std::string& pBanco, const std::string& pDataProcessamento);
    // The date exists only as text, so there is no DateTime form to fall back on.
    void SalesChrAtualizaPedido(const Componente& pAplicacao, const Componente& pConexao, int pEmpresa, int pRevenda,
                                int pProposta, const std::string& pOperacao, const std::string& pBanco,
                                const std::string& pDataProcessamento);
    // Proposal and vehicle are both required, the int before the texts. Four texts then follow,
    // starting with the vehicle.
    void SalesChrAtualizaReserva(const Componente& pAplicacao, const Componente& pConexao, int pEmpresa, int pRevenda,
                                 int pProposta, const std::string& pVeiculo, const std::string& pOperacao,
                                 const std::string& pBanco, const std::string& pDataProcessamento);
    // Has no operation argument, so only the database kind and the date follow the proposal.
    void SalesChrAtualizaEntrega(const Componente& pAplicacao, const Componente& pConexao, int pEmpresa, int pRevenda,
                                 int pProposta, const std::string& pBanco, const std::string& pDataProcessamento);
    // After the two components come the price flags and then company and branch, the same order as
    // SalesGeraCargaEstoqueOnline and with the same risk of an int taken for a bool.
    void SalesChrGeraCargaEstoqueOnline(const Componente& pAplicacao, const Componente& pConexao,
                                        bool bPfUsaPrecoEdicao, bool bPfUsaPrecoPacote, int iPfEmpresa, int iPfRevenda,
                                        const std::string& sPfBanco, DateTime tPfDataProcessamento);
    void SalesChrGeraCargaEstoqueOnlineStr(const Componente& pAplicacao, const Componente& pConexao,
                                           bool bPfUsaPrecoEdicao, bool bPfUsaPrecoPacote, int iPfEmpresa,
                                           int iPfRevenda, const std::string& sPfBanco,
                                           const std::string& sPfDataProcessamento);
    // Takes the value as a double and answers in text, while the closing operations expect
    // pfPropostaFIB as an int.
    std::string IniciaVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta, const std::string& pfVeiculo,
                               double pfValor);
    // Two proposal numbers are involved: pfProposta is this system's and pfPropostaFIB is the sale
    // service's. The negotiation stands between them, and all are ints.
    std::string FechaVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao, int pfPropostaFIB,
                              const std::string& pfChassi, DateTime pfDataProcessamento);
    // Chassis and date are adjacent texts at the end.
    std::string FechaVendaFIBStr(int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao, int pfPropostaFIB,
                                 const std::string& pfChassi, const std::string& pfDataProcessamento);
    // Has no negotiation and adds a status. The first six arguments of a FechaVendaFIB call would
    // compile here, but the negotiation would be read as the service's proposal and the service's
    // proposal as the status.
    std::string FechaVendaConfirmadaFIB(int pfEmpresa, int pfRevenda, int pfProposta, int pfPropostaFIB, int pfStatus,
                                        const std::string& pfChassi);
    // Identified by the service's proposal number alone, so pfProposta must not be passed in its
    // place.
    std::string ReabrirVendaFIB(int pfEmpresa, int pfRevenda, int pfPropostaFIB);
    // Asks about the branch and answers in text. StatusVendaFIB asks about one proposal and
    // answers an int.
    std::string StatusFIB(int pfEmpresa, int pfRevenda);
    // Takes this system's proposal number, not the service's, unlike ReabrirVendaFIB.
    int StatusVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta);
    std::string VendasAndamentoFIB(int pfEmpresa, int pfRevenda);
    // The sending user comes before the receiving one.
    // TdmIntegraVeiculoServer::EnviaMensagemProposta has them the other way round, destination
    // first, so a call changed from one to the other must swap them.
    void GravaMensagem(DateTime pfDataProcessamento, int pfEmpresa, int pfRevenda, int pfUsuarioOri, int pfUsuarioDes,
                       int pfProposta, const std::string& pfAssunto, const std::string& pfMensagem);
    // The date text leads the list, well apart from the subject and message that end it.
    void GravaMensagemStr(const std::string& pfDataProcessamento, int pfEmpresa, int pfRevenda, int pfUsuarioOri,
                          int pfUsuarioDes, int pfProposta, const std::string& pfAssunto,
                          const std::string& pfMensagem);

    // --- property accessors (src/compartilhado/propriedades.cpp) ---
#define DMS_DECLARA_PROPRIEDADE(Tipo, Nome, Get, Set) \
    Tipo Get##Nome();                                 \
    void Set##Nome(Tipo pValor);
    // Each row of the list becomes one getter and one setter by joining the prefix to the name:
    // X(double, Pis_Cofins, Get, Set) declares double GetPis_Cofins() and void
    // SetPis_Cofins(double pValor). The row of rPbDeflacaoPagamento uses lower-case prefixes, so
    // its accessors are getrPbDeflacaoPagamento and setrPbDeflacaoPagamento. Similar names such as
    // Proposta and iPvProposta are separate rows with separate accessors. A new row only declares
    // its pair, and calling it still needs a definition. The list macro stays defined for other
    // expansions, and only this helper is removed.
    DMS_VEICULO_COMPARTILHADO_PROPRIEDADES(DMS_DECLARA_PROPRIEDADE)
#undef DMS_DECLARA_PROPRIEDADE
    DateTime GettPvDataProcessamento();
    // The double t is intended: the prefix Set is joined to a property name that starts with a
    // lower-case t.
    void SettPvDataProcessamento(DateTime pValor);
    std::string GettPvDataProcessamentoStr();
    // Takes a const reference, unlike the text setters generated from the list, which take their
    // value by copy.
    void SettPvDataProcessamentoStr(const std::string& pValor);

    // The package objects and the state of the frame.
    std::unique_ptr<rzveiculocompartilhado01::TddmVeiculoCompartilhadoBD> ddmVeiculoCompartilhadoBDBPL;
    // Can be empty even when the main package object exists, because the second package is
    // optional. Code that reaches it directly must test the pointer first.
    std::unique_ptr<rzfuncoessalesforcechrysler01::TddmFuncoesSalesForceChryslerBD> ddmFuncoesSalesForceChryslerBDBPL;
    // Starts as false on a new module, so the flag reads as not created until something sets it.
    bool bPvCriouChrysler = false;
    // Empty on a new module. Operations with their own database-kind parameter receive it from the
    // caller as well, so the two are separate inputs.
    std::string sPvBancoDados;
    // Null until a connection is assigned, so test it before use. It is a plain pointer beside
    // owning unique_ptr members: destroying the member releases nothing.
    db::Connection* Conexao = nullptr;

    // Server-side client datasets over the module's providers (by name, "cds"
    // for "dsp"); cdsProposta applies its changes at once.
    db::ClientDataSet& Cds(const std::string& nome);
    // Returns a pointer where Cds returns a reference, so this is the form that can express that
    // there is no such dataset. The caller does not own the result and must not delete it.
    db::ClientDataSet* FindCds(const std::string& nome);

    // The dataset arrives by non-const reference just before it opens, so a change made here
    // applies to that open.
    void sdsPadraoBeforeOpen(db::SQLDataSet& sds) override;

protected:
    // Hook of the server-module frame, protected so that outside callers do not run it by hand.
    void OnBound() override;
    // Goes with the precondition of Objeto: forwarded operations need the package object that
    // CriadmServer makes, so a failure here leaves them unable to run.
    void OnCriadmServer() override;

private:
    // The package object; an error when CriadmServer has not made one.
    rzveiculocompartilhado01::TddmVeiculoCompartilhadoBD& Objeto();
    // Runs a package operation between SetaSQLConnection and
    // LimpaSQLConnection.
    template <class F>
    auto Encaminha(F&& operacao);
    // The frame of the second package's loads (integracoes.cpp).
    template <class F>
    void SalesChr(const std::string& banco, DateTime data, int revenda, F&& carga);

    // Owns the client datasets by name. Each is held through a unique_ptr, so its address stays
    // the same when other entries are added, but removing an entry invalidates references and
    // pointers to it.
    std::map<std::string, std::unique_ptr<db::ClientDataSet>> cds_;
};

// The calling session's facade, or nullptr (never raises, never creates one).
TdmVeiculoCompartilhadoServer* RetornadmVeiculoCompartilhadoServer();

}  // namespace dms
