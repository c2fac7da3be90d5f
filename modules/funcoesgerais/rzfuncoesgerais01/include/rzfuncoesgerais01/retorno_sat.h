// The SAT answers the general-functions library maps from JSON: the fiscal
// gateway's SAT return of an authorised CF-e (TValorRetorno, the payments
// with the identifiers the gateway assigned) and the MFE integrator's
// reconciliation answer (TRetornoConciliacaoMFE, one item per payment of the
// sale). docs/general-functions-library.md gives their members.
#pragma once

#include <string>
#include <vector>

namespace rzfuncoesgerais01 {

struct PagamentoSat {
    int IdPagamento = 0;
    int IdFila = 0;
    std::string IdRetorno;  // text holding an integer
};

class TValorRetorno {
public:
    // {"Pagamentos": [{"IdPagamento": n, "IdFila": n, "IdRetorno": "n"}, ...]}.
    // Raises ErroBiblioteca on a text that is no such object.
    static TValorRetorno DeJson(const std::string& json);
    std::vector<PagamentoSat> Pagamentos;
};

struct ItemConciliacaoMFE {
    int IdReferenciaClient = 0;
    int IdPagamento = 0;
    int IdFila = 0;
    std::string IdRetorno;  // text holding an integer
};

class TRetornoConciliacaoMFE {
public:
    // {"Itens": [{"IdReferenciaClient": n, "IdPagamento": n, "IdFila": n,
    // "IdRetorno": "n"}, ...]}. Raises ErroBiblioteca on a text that is no
    // such object.
    static TRetornoConciliacaoMFE DeJson(const std::string& json);
    std::vector<ItemConciliacaoMFE> Itens;
};

// A return identifier read as an integer; raises ErroBiblioteca when it is
// not one.
int IdRetornoInteiro(const std::string& idRetorno);

}  // namespace rzfuncoesgerais01
