// The special-customer classification: the rules of a branch's customer-care
// parameters (three criteria sets of vehicles owned, bought how recently, of
// which brands, models and places, new or used, with their revisions done)
// give a customer class 1, 2 or 3, stored on the customer. A plain data
// module, not a server module: the caller creates one instance for a call
// (or for one classification run), hands it the connection to work through
// and frees it; an instance is never shared between sessions or threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dms {

namespace db {
class Connection;
class Params;
class QueryResult;
}  // namespace db

class TdmIntegracaoVeskDMSFuncoesGerais {
public:
    // Database kind whose dialect the statements take, set at each call.
    std::string sPbBanco;

    // Classifies the customer for the company and branch, writes the class
    // on it (TIPOCLI "1".."3" with the processing date, or "N" with no date)
    // and answers the class, or 0. A branch that does not classify, or a
    // customer with a credit restriction, answers 0 and leaves the customer
    // as it was. DataProcessamento is "dd/mm/yyyy"; Opcao is not consulted.
    // The write runs in the caller's transaction when one is open.
    int ClassificaCliente(db::Connection* Conexao, int Empresa, int Revenda, std::int64_t Cliente, const std::string& BancoDados,
                          const std::string& DataProcessamento, int Opcao);
    // Whether the customer meets one criteria set. Empresa is not consulted.
    bool TestaParametroClassificacao(db::Connection* Conexao, int Empresa, std::int64_t Cliente, int NroVeiculos, int Aquisicao,
                                     int Condicao, const std::string& Marca, const std::string& Modelo,
                                     const std::string& Local, const std::string& NovoUsado,
                                     const std::string& BancoDados, const std::string& DataProcessamento);
    // The revisions the vehicle has done (answer) and those due by now
    // (TotalRevisoes). Empresa is not consulted.
    int BuscaNroRevisoes(db::Connection* Conexao, const std::string& Chassi, const std::string& BancoDados, int Empresa,
                         const std::string& DataProcessamento, int& TotalRevisoes);

    // The statement in the dialect of sPbBanco, for branch 1.
    std::string sdsPadraoBeforeOpen(std::string_view sql) const;

    // A stored list of quoted items normalised (a trailing comma, or a last
    // quote left open, dropped).
    static std::string AjustaListaAspas(const std::string& lista);
    // The items of a normalised list: the texts between quotes, or, for a
    // list without quotes, its comma-separated entries (trimmed).
    static std::vector<std::string> ItensLista(const std::string& lista);

private:
    // The condition that the place of purchase (companyField, branchField)
    // is one of the "company.branch" entries, each value bound into params
    // (names prefixed by prefixo); "1 = 0" when no entry reads.
    static std::string MontaCondicaoLocal(const std::string& pares, const std::string& campoEmpresa,
                                          const std::string& campoRevenda, const std::string& prefixo,
                                          db::Params& params);
    db::QueryResult sdsAux(std::string_view sql, const db::Params& params);

    db::Connection* conexao_ = nullptr;
};

}  // namespace dms
