// The balance rules of the package: which entries and opening balances a
// query takes, and the sum they give.
#pragma once

#include <string>
#include <vector>

namespace dms::db {
class Connection;
}

namespace rividavarovuzav01 {

// What a balance or movement takes. Empty lists filter nothing.
struct Filtro {
    int empresa = 0;
    int revenda = 0;
    int anoMesIni = 0;  // first month of the entries (yyyymm)
    int anoMesFim = 0;  // last month of the entries (yyyymm)
    int diaIni = 0;     // first day in anoMesIni; 0: the whole month
    int diaFim = 0;     // last day in anoMesFim; 0: the whole month
    bool comAbertura = false;  // plus the opening balance of anoMesIni's year
    std::string conta;
    std::string nivel;  // "A" analytic, another level synthetic; "": the account's own
    bool geral = false;       // every branch of the company
    bool sumarizado = false;  // from the summarised balances
    std::vector<int> revendasFora;
    std::vector<int> historicosFora;
    // Division filter (the entries' division lines).
    std::vector<int> revendasDivisao, centrosCusto, fontes, categorias, secoes;
    std::vector<std::string> tiposItem, modalidades;

    bool TemDivisao() const;
};

// A list text of whole numbers ("2", "2,3", "2;3"); blanks and 0 ignored.
std::vector<int> ListaInteiros(const std::string& texto);
// A list text of codes ("P,S").
std::vector<std::string> ListaTextos(const std::string& texto);
// Adds a division filter written "CAMPO=valor[,valor][;CAMPO=valor]" with
// CAMPO one of the division columns; another field raises.
void LeSQLDivisao(const std::string& texto, Filtro& filtro);

// Opening balance (when asked) plus debits less credits.
double Saldo(dms::db::Connection& db, const Filtro& filtro);

}  // namespace rividavarovuzav01
