// The finance registry module of each session: the providers of indices,
// banks, cash registers, groups, origins, transactions, titles, balances,
// receipts, returns, parameters, layouts, commercialisation policies,
// cash-flow adjustments, the card-reconciliation registries, bank
// occurrences, title origins and composite payments; and the questions the
// finance screens ask before a user posts or changes something
// (docs/finance-registry.md).
#pragma once

#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace dms {

class TdmFinanceiroServer : public ServerModuleOf<TdmFinanceiroServer> {
public:
    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    TdmFinanceiroServer();

    // What is open, paid and returned on one title (0 at once for a blank
    // title, an empty duplicata or customer 0).
    double SaldoAPagar(int Empresa, int Revenda, const std::string& Tipo, const std::string& TituloAtual,
                       std::int64_t ClienteAtual, const std::string& DuplicataAtual, double pValor);
    double ValorPago(int Empresa, int Revenda, const std::string& Tipo, const std::string& TituloAtual,
                     std::int64_t ClienteAtual, const std::string& DuplicataAtual);
    double ValorDevolvido(int Empresa, int Revenda, const std::string& Tipo, const std::string& TituloAtual,
                          std::int64_t ClienteAtual, const std::string& DuplicataAtual);
    void AutorizaAlteracao(int Empresa, int Revenda, const std::string& Tipo, const std::string& TituloAtual,
                           std::int64_t ClienteAtual, const std::string& DuplicataAtual, double pValor, double& pValSaldo,
                           std::string& pStatus);
    // Sets the status of the title of the packet's current (first) row;
    // false on any error.
    bool AtualizaTitulo(const transport::Packet& DataSet, const std::string& StatusPagamento);

    // A finance operation of its own; a failure is reported to the client
    // through MensagemErro, never raised.
    void GravaNovaOperacao(int Empresa, int Revenda, int Operacao, transport::Callback* cbPfMensagem);
    bool OperacaoUnica(int PEmpresa, int PRevenda, int POperacao);

    // Cash registers, banks and closed books.
    bool VerificaCaixaAberto(int Empresa, int Revenda, int Caixa, const std::string& Data);
    bool CaixaInativo(int pEmpresa, int pRevenda, int pCaixa);
    bool BancoAbertoLancamento(int pEmpresa, int pRevenda, int pBanco, int pUsuario, const std::string& pData);
    double BuscaTaxaAdministrativa(int pEmpresa, int pRevenda, int pBanco);
    std::string DataDiario(int Empresa, int Revenda, const std::string& Tipo);
    std::string DataProcessamento(int Empresa, int Revenda);
    int RevendaIntegracao(int iPfRevendaTitulo);
    void EmpresaRevendaUsuario(int pUsuario, int& vEmpresa, int& vRevenda);

    // A customer's total of one title type in one situation.
    double PegaValor(std::int64_t Cliente, int Linha, const std::string& Tipo, const std::string& Situacao,
                     const std::string& Filtro_Revenda);

    // The accounting-integration module's cross reference; raises when the
    // session has no accounting-integration module.
    int BuscaRefCruzada(int pEmpresa, int pRevenda, int pCaixa, int pBanco, int pOrigem, const std::string& pTipo,
                        const std::string& pOperacao, const std::string& pTipoCobranca, int& vRevendaIntegracao,
                        std::string& vMensagemErro, transport::Callback* cbPfMensagem, bool vMostraErro,
                        const std::string& pPagarReceber);

    // A column of the branch's finance parameters as text; a name that is no
    // column of FIN_PARAMETRO raises before any statement runs.
    std::string RetornaParametroFinanceiro(const std::string& pParametro, int iRevenda);

private:
    bool TemFuncao(int usuario, int funcao);
    int EmpresaSessao() const;
    int RevendaSessao() const;
    int UsuarioSessao() const;
};

// The calling session's module, or nullptr (never raises, never creates one).
TdmFinanceiroServer* RetornadmFinanceiroServer();

}  // namespace dms
