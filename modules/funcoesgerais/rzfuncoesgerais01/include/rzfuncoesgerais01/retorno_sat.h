// The SAT answers the general-functions library maps from JSON: the fiscal
// gateway's SAT return of an authorised CF-e (TValorRetorno, the payments
// with the identifiers the gateway assigned) and the MFE integrator's
// reconciliation answer (TRetornoConciliacaoMFE, one item per payment of the
// sale). docs/general-functions-library.md gives their members.
#pragma once

#include <string>
#include <vector>

#include "dms/db/query.h"

namespace dms::db {
class Connection;
}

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

// Sets one SAT id column (ID_PAGAMENTO_SEFAZ_SAT, ID_FILA_SEFAZ_SAT or
// ID_RETORNO_SEFAZ_SAT) of the payment conditions that filtro selects
// ("EMPRESA = :Empresa and ...", its values in chave) to valor, unless the
// row read there already holds it (a null differs from any id).
void AtualizaIdSat(dms::db::Connection& conexao, const dms::db::Row& linha, const std::string& coluna, int valor,
                   const std::string& filtro, const dms::db::Params& chave);

}  // namespace rzfuncoesgerais01
