// The parts classification: once a month for each company and branch (or on
// demand) every active stock item gets its frequency class, value class,
// depletion rate and purchasing quantities; the first run of a new processing
// month also opens that month (stock snapshot, warehouse rows, demand
// history) and re-classifies the special customers. A plain data module, not
// a server module: the caller creates one instance for one call on one
// session's connection and frees it; an instance is never shared. The runs
// open no transaction: they work in whatever transaction the caller holds.
// Progress, messages and cancel go through the callback ("pgbClassifica#$#n",
// "lblInfo.Caption#$#...", "mtError#$#..."); any answer but true cancels.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace dms {

class TAplicacao;
namespace db {
class Connection;
class Params;
class QueryResult;
}  // namespace db
namespace transport {
class Callback;
}  // namespace transport

class TdmIntegracaoVeskDMSPecas {
public:
    TdmIntegracaoVeskDMSPecas();
    ~TdmIntegracaoVeskDMSPecas();
    TdmIntegracaoVeskDMSPecas(const TdmIntegracaoVeskDMSPecas&) = delete;
    TdmIntegracaoVeskDMSPecas& operator=(const TdmIntegracaoVeskDMSPecas&) = delete;

    // The run over company and branch pairs ("1.1,1.2"). For each pair whose
    // processing month is not yet opened (DATA_ENCERRAMENTO earlier than the
    // month of pDataProcessamento) the branch run opens it, the closing date
    // moves to the processing date (with the time of day) and the customers
    // are classified. A retroactive request (pExecutaRetroativo with
    // pDataRetroativa "dd/mm/yyyy") recomputes the frequency class of that
    // past month and stops the whole call at a pair whose month is still to
    // be opened. pItemEstoque >= 0 restricts to one item; pModelo to the
    // listed "brand.group" pairs (comma separated). A malformed pair or a
    // missing PEC_PARAMETRO row raises. pDataProcessamento is a date of
    // kdt::TDateTime (days since 1899-12-30).
    void ExecutaClassificacao(std::shared_ptr<TAplicacao> pAplicacao, db::Connection* pConexao,
                              const std::string& pBancoDados, const std::string& pMarca, int pEmpresa, int pRevenda,
                              int pUsuario, int pVersaoSQLServer, double pDataProcessamento,
                              transport::Callback* cbPfMensagem, const std::string& pEmpresa_revenda,
                              bool pSomenteOrdemCompra, bool pExecutaRetroativo, const std::string& pDataRetroativa,
                              int pItemEstoque, const std::string& pModelo);
    // The run of one company and branch (pEmpresa, pRevenda). The month close
    // calls it with pLancaEncerramento, pSomenteOrdemCompra and pRetroativo
    // false, empty texts and pItemEstoque -1. Failures after the start are
    // caught: the client is told "Classificação Cancelada!" and bPvProcessou
    // stays false; nothing is rolled back here.
    void ExecutaClassificacao(std::shared_ptr<TAplicacao> pAplicacao, db::Connection* pConexao,
                              const std::string& pBancoDados, const std::string& pMarca, int pEmpresa, int pRevenda,
                              int pUsuario, int pVersaoSQLServer, double pDataProcessamento,
                              transport::Callback* cbPfMensagem, bool pLancaEncerramento, bool pSomenteOrdemCompra,
                              bool pRetroativo, const std::string& pDataBaseRetroativo, int pItemEstoque,
                              const std::string& pModelo);
    // A text literal as the list of pairs would otherwise pick the branch run
    // (a pointer converts to bool): pass a std::string.
    void ExecutaClassificacao(std::shared_ptr<TAplicacao>, db::Connection*, const std::string&, const std::string&, int,
                              int, int, int, double, transport::Callback*, const char*, bool, bool, const std::string&,
                              int, const std::string&) = delete;

    // Re-classifies the special customers (types 1 to 3) whose last
    // classification holds until before the end of the month after the
    // processing month (never classified ones included), and stamps them
    // with that date. With pMotrarMensagem progress and end messages are
    // sent and any answer but true stops the run. Database errors raise.
    void ExecutaClassificacaoCliente(db::Connection* pConexao, const std::string& pBancoDados, int pEmpresa,
                                     int pRevenda, double pDataProcessamento, transport::Callback* cbPfMensagem,
                                     bool pMotrarMensagem);

    // The working days of a month of a branch from its calendar: "N" counts
    // 1, "1"/"2" (half days) count VALOR_MEIO_TURNO. A month without calendar
    // rows sends "mtError#$#[Erro 2043] ..." and answers 0. Uses the
    // connection of the current run (or of the last SetConexao).
    double DiasUteisEmpRev(int Empresa, int Revenda, int Mes, int Ano, const std::string& pBancoDados,
                           transport::Callback* cbPfMensagem);
    // The replacement cost of an item through the general library.
    double CalculaCustoReposicao(std::shared_ptr<TAplicacao> pAplicacao, db::Connection* pConexao, int PEmpresa,
                                 int PRevenda, int Codigo_Interno);
    // The next number of a counter, inside the caller's transaction.
    int BuscaProximoNumeroTran(std::shared_ptr<TAplicacao> pAplicacao, db::Connection* PConexao, int PEmpresa,
                               int PRevenda, const std::string& PTabela, const std::string& PCampo,
                               const std::string& pBancoDados, int pVersaoSQLServer, int PIncremento);
    // The date and time of the general library as text ("dd/mm/yyyy hh:nn:ss").
    std::string DataHoraBD(std::shared_ptr<TAplicacao> pAplicacao, db::Connection* pConexao, bool DataBanco,
                           bool FusoHorario);

    // The connection DiasUteisEmpRev reads through when called on its own.
    void SetConexao(db::Connection* conexao) { conexao_ = conexao; }

    // The statement in the dialect of sPbBanco for branch iPbRevenda.
    std::string sdsPadraoBeforeOpen(std::string_view sql) const;

    // State of the current (or last) run.
    bool bPvErro = false;         // a customer's date update failed
    bool bPvProcessando = false;  // the run goes on
    bool bPvProcessou = false;    // the last run ended normally
    double tPvDataNova = 0;       // target date of the customer classification
    double tPvDataNova2 = 0;      // its base date (the first run's processing date)
    std::string sPvFiltro_RevendaMsg;
    std::string sPvFiltro_Revenda;
    int iPvEmpresa = 0;
    int iPvRevenda = 0;
    std::string sPbBanco;
    int iPbRevenda = 0;

private:
    struct Run;
    friend struct Run;

    void Vincula(db::Connection* conexao, const std::string& banco, int revenda);
    db::QueryResult Consulta(std::string_view sql, const db::Params& params);
    void Executa(std::string_view sql, const db::Params& params);

    db::Connection* conexao_ = nullptr;
};

}  // namespace dms
