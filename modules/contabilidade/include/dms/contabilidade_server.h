// The accounting module of each session: the ledger's registers as providers
// and the balance queries, result calculation, year-end closing,
// recomposition and journal entries it forwards to the accounting package
// object (docs/accounting-module.md). Each forwarded operation binds the
// package to the session, calls it and releases it; an error of the package
// reaches the client and leaves the release undone.
#pragma once

#include <memory>
#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace rividavarovuzav01 {
class TddmContabilidadeBD;
}

namespace dms {

namespace sped {
struct Exportacao;
}

// The session's work file of the journal export: replaced by the session's
// next export and removed when the module ends.
class ArquivoDeTrabalho {
public:
    ArquivoDeTrabalho() = default;
    ArquivoDeTrabalho(const ArquivoDeTrabalho&) = delete;
    ArquivoDeTrabalho& operator=(const ArquivoDeTrabalho&) = delete;
    ~ArquivoDeTrabalho();
    std::string caminho;
};

class TdmContabilidadeServer : public ServerModuleOf<TdmContabilidadeServer> {
public:
    TdmContabilidadeServer();
    // LimpaSQLConnection, FinalizaDM and the package object's end; their
    // errors are swallowed.
    ~TdmContabilidadeServer() override;

    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    // Makes the package object and binds it; false when that fails.
    // pVersaoDll is "1.00" whatever happens.
    bool CriadmServer(std::string& pVersaoDll);
    double GetsaldoConta();
    void SetsaldoConta(double pValor);
    void ZeraParamsdsSaldoTotal();
    void FechaSds(const std::string& pNomeSds);

    double BuscaSaldoConta(int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim, int CCusto, int Fonte,
                           int Categoria, int SecaoOfi, int RevendaDivisao, const std::string& TipoItem,
                           const std::string& Modalidade, const std::string& Conta, const std::string& Nivel,
                           const std::string& CentrosCusto, bool Geral, bool Sumarizado,
                           const std::string& AListaHistoricoPadrao, const std::string& sPfRevendasDesconsiderar,
                           bool pInicializa);
    double BuscaSaldoContaPeriodo(int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim, int CCusto, int Fonte,
                                  int Categoria, int SecaoOfi, int RevendaDivisao, const std::string& TipoItem,
                                  const std::string& Modalidade, const std::string& Conta, const std::string& Nivel,
                                  const std::string& CentrosCusto, bool pGeral, bool pInicializa,
                                  const std::string& sPfRevendasDesconsiderar);
    double BuscaSaldoContaDivisoes(int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim, int CCusto,
                                   int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao,
                                   const std::string& TipoItem, const std::string& Modalidade,
                                   const std::string& Conta, const std::string& Nivel,
                                   const std::string& CentrosCusto, const std::string& TiposItem,
                                   const std::string& Modalidades, const std::string& Fontes,
                                   const std::string& Categorias, const std::string& Secoes, bool Geral,
                                   bool Sumarizado, const std::string& sPfRevendasDesconsiderar);
    double BuscaSaldoContaPeriodoDivisoes(int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim, int CCusto,
                                          int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao,
                                          const std::string& TipoItem, const std::string& Modalidade,
                                          const std::string& Conta, const std::string& Nivel,
                                          const std::string& CentrosCusto, const std::string& TiposItem,
                                          const std::string& Modalidades, const std::string& Fontes,
                                          const std::string& Categorias, const std::string& Secoes,
                                          const std::string& sPfRevendasDesconsiderar);
    double BuscaSaldoComDivisoes(int Empresa, int Revenda, int AnoMes, const std::string& CCusto,
                                 const std::string& Fonte, const std::string& Categoria, const std::string& SecaoOfi,
                                 const std::string& RevendaDivisao, const std::string& TipoItem,
                                 const std::string& Modalidade, const std::string& Conta, bool Sumarizado,
                                 const std::string& sPfRevendasDesconsiderar);
    double BuscaSaldoComDivisoesPeriodo(int Empresa, int Revenda, int AnoMesIni, int AnoMesFim,
                                        const std::string& CCusto, const std::string& Fonte,
                                        const std::string& Categoria, const std::string& SecaoOfi,
                                        const std::string& RevendaDivisao, const std::string& TipoItem,
                                        const std::string& Modalidade, const std::string& Conta, bool Sumarizado,
                                        const std::string& sPfRevendasDesconsiderar);
    // DataRef is "dd/mm/yyyy"; another text raises before the package runs.
    double BuscaSaldoAnteriorFormula(const std::string& VCCusto, const std::string& VCategoria,
                                     const std::string& VSecaoOfi, const std::string& VRevendaDivisao,
                                     const std::string& VFonte, const std::string& VTipoItem,
                                     const std::string& VModalidade, const std::string& Conta,
                                     const std::string& Nivel, const std::string& DataRef, bool Sumarizado,
                                     const std::string& AListaHistoricoPadrao);
    double CalculaSaldoAnteriorContaAnalitica(int Empresa, int Revenda, int AnoMes, int CCusto, int Fonte,
                                              int Categoria, int SecaoOfi, int RevendaDivisao,
                                              const std::string& TipoItem, const std::string& Modalidade,
                                              const std::string& Conta, bool testaDivisao, bool Geral,
                                              const std::string& SQLDivisao, bool Sumarizado,
                                              const std::string& sPfRevendasDesconsiderar);
    double CalculaMovimentoContaAnaliticaPeriodo(int Empresa, int Revenda, int AnoMesIni, int AnoMesFim, int CCusto,
                                                 int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao,
                                                 const std::string& TipoItem, const std::string& Modalidade,
                                                 const std::string& Conta, bool testaDivisao,
                                                 const std::string& SQLDivisao, bool Sumarizado,
                                                 const std::string& sPfRevendasDesconsiderar);
    double CalculaMovimentoContaAnaliticaPeriodoGeral(int Empresa, int Revenda, int AnoMesIni, int AnoMesFim,
                                                      int CCusto, int Fonte, int Categoria, int SecaoOfi,
                                                      int RevendaDivisao, const std::string& TipoItem,
                                                      const std::string& Modalidade, const std::string& Conta,
                                                      bool testaDivisao, bool Sumarizado);
    bool ApuraResultado(int pAnoMes, const std::string& pedtAnoReferencia, const std::string& pedtDiaLancamento,
                        const std::string& pedtHistPadrao, const std::string& pcontaEspecifica, bool PCisao,
                        std::string& plblCred, std::string& plblDeb, std::string& plblResultado,
                        std::string& pMensagem, bool pDefinitivo, bool pPrimApur, bool pApurTrimestral);
    void EncerramentoAnual(const std::string& pAno, std::string& pErro, transport::Callback* cbPfMensagem);
    bool RecompoeSaldoAnterior(const std::string& pAnoRecomposicao);
    bool RecompoeSaldoAnteriorDivisao(const std::string& pAnoRecomposicao);
    void GravaLancamento(const std::string& linha, const std::string& empresa, const std::string& revenda,
                         const std::string& pDocumento, const std::string& pRevendaDivisao, bool pchkCentroCustoConta);
    void GravaLancamentoSAP(const std::string& linha, const std::string& empresa, const std::string& revenda,
                            const std::string& pDocumento, const std::string& pRevendaDivisao,
                            const std::string& pNatureza, bool pchkCentroCustoConta, int& pLcoOrigem);
    void ExcluiLancamentoSelecionado(int pLancamento, const std::string& pAnoMes, const std::string& pDia,
                                     transport::Callback* cbPfMensagem);
    std::string RetornaDataUltApuracao();
    std::string BuscaDescricaoCCusto(int Empresa, int Revenda, int CCusto, bool InativoConsulta);
    std::string BuscaItensNotaDescricaoLivre(int pEmpresa, int pRevenda, int pAnoMes, int pLancamento,
                                             const std::string& Secoes);

    // Checks of a month's entries: the findings are appended to
    // inconsistencia, one line each; true when the list is empty.
    bool ConsisteLancamento(int anoMes, int diaIni, int diaFim, const std::string& contaIni,
                            const std::string& contaFim, std::string& inconsistencia, bool pPeriodo);
    // Checks a year's opening balances against their divisions; the findings
    // go back as a data packet; true when there is none.
    bool ConsisteSaldo(const std::string& pAno, transport::Packet& pConsisteSaldoAnterior);
    // The journal records of the ECD book (I200 and I250) into the session's
    // work file, handed back as a stream, and the I355 lines as text.
    void MontaRegI200(std::string& pSaldoContaResultado, std::string& pDataApuracao, int& pTotalLinhaGeral,
                      int& pTotalBloco0, int& pTotalBlocoI, int& pTotalBlocoJ, int prgpSistema,
                      int prdgFormaApuracao, const std::string& pTipoArq, const std::string& pDataIni,
                      const std::string& pDataFim, const std::string& pedtAnoMes, const std::string& pedtContaApu,
                      const std::string& pedtHistPadrao, const std::string& pedtAnoMesT01Fim,
                      const std::string& pedtAnoMesT02Fim, const std::string& pedtAnoMesT03Fim,
                      const std::string& pedtAnoMesT04Fim, const std::string& pSQLPeriodo, const std::string& pLinha,
                      bool pTemCentroCusto, transport::Callback* cbPfMensagem, const transport::Packet& pcds0150,
                      transport::Bytes& pFilestr, const std::string& pRevendas, int pGeraDivisao,
                      const std::string& sPfRevendasDesconsiderar, const std::string& sPfAnoMesEncExercicio);

    // The shared dataset handlers (the statement store on SQL Server).
    using TDSServerModule::sdsPadraoAfterClose;
    using TDSServerModule::sdsPadraoBeforeOpen;

private:
    rividavarovuzav01::TddmContabilidadeBD& Pacote();
    // Step 1 of a forwarded operation: the package bound to the session.
    rividavarovuzav01::TddmContabilidadeBD& Liga();
    // Binds, runs the operation and releases; an error skips the release.
    template <class Op>
    auto Encaminha(Op&& op);

    // Parts of the journal export (sped/registro_i200.cpp).
    void GravaLinhaArquivo(sped::Exportacao& e, const std::string& linha);
    std::string DefineIndicadorLancamento(sped::Exportacao& e);
    void GravaRegistrosI250(sped::Exportacao& e);
    // Whether a closing entry exists for the branch, entry, period tag and
    // row kind of the export.
    bool VerificaLancamentoEncerramento(sped::Exportacao& e, int revenda, int lancamento, const std::string& tag,
                                        const std::string& tipo);

    std::unique_ptr<rividavarovuzav01::TddmContabilidadeBD> ddmContabilidadeBDBPL;
    double saldoConta = 0;
    // The rows of the last ConsisteSaldo, as a data packet.
    nlohmann::json cdsConsisteSaldoAnterior;
    ArquivoDeTrabalho ArquivoAuxiliar;
};

// The calling session's module, or nullptr (never raises, never creates one).
TdmContabilidadeServer* RetornadmContabilidadeServer();

}  // namespace dms
