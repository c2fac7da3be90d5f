// The fixed-assets module of each session: the providers of the asset
// registers and both depreciation books, the period and counter services,
// the asset's situation and history, transfers between branches, disposals,
// project capitalisation and asset copies (docs/fixed-assets.md).
#pragma once

#include <initializer_list>
#include <string>

#include "dms/db/value.h"
#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace dms {

class TdmAtivoServer : public ServerModuleOf<TdmAtivoServer> {
public:
    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    // Periods, counters, movement types.
    int PeriodoAtual();
    bool ForaDoPeriodoAtual(const std::string& Data);
    int VerificaPeriodo(const std::string& Empresa, const std::string& Revenda, const std::string& DataTransf);
    int UltimoContador(int Empresa, int Revenda, double Bem, double Agregado, const std::string& Tabela);
    std::string Identif(int TipoMovimento);

    // The client's own statements; errors are answered as false, -1 or "".
    bool ExecutaDML(const std::string& sPfComando);
    double ExecutaSQLFloat(const std::string& sPfComando);
    int ExecutaSQLInteger(const std::string& sPfComando);
    std::string ExecutaSQLString(const std::string& sPfComando);

    // Situation and history of an asset row.
    std::string Situacao(const std::string& Empresa, const std::string& Revenda, const std::string& Bem,
                         const std::string& Agregado, const std::string& Dta_Movimento);
    bool ExisteLctoFuturo(int Empresa, int Revenda, double Bem, double Agregado, const std::string& Dta,
                          const std::string& TipoMov, int Contador, transport::Callback* cbPfMensagem);
    bool UltimaDepreciacao(double& Val_Original, double& Val_Corrigido, double& Val_Original_Compl,
                           double& Val_Corrigido_Compl, const std::string& Empresa, const std::string& Revenda,
                           const std::string& Bem, const std::string& Agregado);
    bool UltimaDepreciacaoSocietario(double& Val_Original, double& Val_Residual, double& Val_Depr_Acum,
                                     const std::string& Empresa, const std::string& Revenda, const std::string& Bem,
                                     const std::string& Agregado);
    bool VerificaDepreciacao(const std::string& pEmpresa, const std::string& pRevenda, const std::string& pBem,
                             const std::string& pAgregado, const std::string& pPeriodo, const std::string& pTabela);
    void GravaLogAlteracao(const transport::Packet& DataSet, transport::Callback* cbPfMensagem);
    void GravaEspecieELocalNosAgregados(const transport::Packet& Dataset);

    // Transfers between branches.
    bool GravaTransferencia(const transport::Packet& pBem, const std::string& pContaDestino,
                            const std::string& pCCustoDestino, const std::string& pRevenda,
                            const std::string& pBemDestino, const std::string& pPeriodoAtual, bool pCapitalSocietario,
                            const std::string& pLista);
    bool ExcluiTransferencia(const std::string& pEmpresa, const std::string& pRevenda,
                             const std::string& pRevendaDestino, const std::string& pBem, const std::string& pPeriodo,
                             const std::string& pContador, const std::string& pAgregado,
                             const std::string& pDtaTransferencia);

    // Disposals, project capitalisation, copies.
    void IncluiBaixa(const std::string& pBem, const std::string& pAgregado, const std::string& pTipoBaixa,
                     const std::string& pTipoMovimento, const std::string& pNumeroNotaFiscal,
                     const std::string& pSerieNotaFiscal, const std::string& pEmpresa, const std::string& pRevenda,
                     const std::string& pDtaBaixa, double pValBaixa, double pValBaixaCompl, double pValBaixaSocietario,
                     double pValVenda);
    double TotalBaixaParcial(const std::string& Empresa, const std::string& Revenda, const std::string& Bem,
                             const std::string& Agregado, int TipoValor);
    bool ImobilizaProjeto(const std::string& pNumBemImobiliza, const std::string& pTipoMov, const std::string& pEmpresa,
                          const std::string& pRevenda, const std::string& pBem, const std::string& pTipoMovBaixa,
                          const std::string& pAquisicao, int pAgregado, bool pCapitalSocietario);
    bool CorrigeProjeto(const std::string& pEmpresa, const std::string& pRevenda, const std::string& pBem,
                        const std::string& pAgregado, const std::string& pAquisicao, double pVal_original,
                        double pVal_Comple, double pVal_Soci, bool pCapitalSocietario, int pPeriodo);
    std::string CopiaConfQtd(int pQuantidade, int pEmpresa, int pRevenda, const std::string& pBem,
                             bool pCapitalSocietario);

    // A value the module writes, as a bound parameter: kind "A" text, "D" a
    // date ("dd/mm/yyyy"), "F" a number with a decimal comma, "H" a date and
    // time, "N" a number as written; an empty value is NULL.
    static db::Value FormataValorSQL(const std::string& pValor, const std::string& pTipo);

private:
    struct ChaveBem {
        int empresa = 0;
        int revenda = 0;
        long long bem = 0;
        long long agregado = 0;
    };
    // Figures of one book at a transfer date.
    struct Figuras {
        bool temRegistro = false;
        double valor = 0, complementar = 0, residual = 0;  // V0 / VO, C0, VR
        double acumulado = 0, acumuladoCompl = 0;          // A1 / DA1, CA1
    };

    int PeriodoDe(int empresa, int revenda, double data);
    std::string SituacaoEm(const ChaveBem& r, double data);
    bool SemDepreciacao(const ChaveBem& r, int periodo, const std::string& tabela);
    bool UltimoRegistro(const std::string& tabela, const std::string& colunas, std::initializer_list<double*> valores,
                        const std::string& Empresa, const std::string& Revenda, const std::string& Bem,
                        const std::string& Agregado);
    Figuras CalculaDepreciacaoTransferencia(const ChaveBem& r, long long conta, double data, bool societario);
    void GravaRegistrosFinais(int empresa, int revenda, long long bem, int periodo, double data,
                              const std::string& tabela);
    int EmpresaSessao() const;
    int RevendaSessao() const;
};

// The calling session's module, or nullptr (never raises, never creates one).
TdmAtivoServer* RetornadmAtivoServer();

}  // namespace dms
