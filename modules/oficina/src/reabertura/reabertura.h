// What the reopening and the renegotiation of a service order share: the
// request filter of a Scania branch, the order-type resets and the run of
// statements that each turn the answer false when they fail.
#pragma once

#include <string>
#include <vector>

#include "dms/db/query.h"

namespace dms {

class TdmOficinaServer;
namespace db {
class Connection;
}

namespace oficina::reabertura {

// "(:P0, :P1, ...)" with the numbers bound under that prefix; "(null)" for
// an empty list, which matches nothing.
std::string Lista(const std::vector<int>& numeros, db::Params& params, const std::string& prefixo);

// " and" the service of line L is of requisition kind 4 (its value is
// cleared when an order type goes back to open).
extern const char* const kServicoRequisicao4;

// "<alias>.TIPO_SERVICO is a service type of the letter bound as :Letra", in
// the service-type registry of the line's own company and branch.
std::string TiposDaLetra(const std::string& alias);

// The columns a reopened order type gets ("I", "E", "G", "R", "F"; "C" on a
// Scania branch); none for another letter.
const char* ResetsDaLetra(char letra, bool scania);

// The requests a Scania branch reopens: for type "C" followed by a number
// that request, otherwise, when the branch closes orders request by request,
// those of the list (all when it is empty). No filter on other brands.
struct FiltroScania {
    FiltroScania(TdmOficinaServer& modulo, const std::string& tipoServicoOS, const std::string& solicitacoes);
    // " and <alias>.NRO_SOLICITACAO ..." with its values bound, or empty.
    std::string Condicao(const std::string& alias, db::Params& params) const;

    bool scania = false;
    bool porSolicitacao = false;
    std::string letra;
    int solicitacaoC = 0;
    std::vector<int> lista;
};

// Statements run one by one: a failing one turns ok false and the caller
// goes on with the next.
struct Passos {
    explicit Passos(db::Connection& conexao) : db(conexao) {}
    bool Executa(const std::string& sql, const db::Params& params);
    db::Connection& db;
    bool ok = true;
};

// The Scania order and maintenance states after a type is reopened: the
// requests' cash-desk marks (of that letter only when one is given), then
// SITUACAO_OS and SERVICO_PMS_SCANIA of the contact's orders from the type
// columns of the orders given.
void EstadosScania(Passos& passos, const FiltroScania& filtro, int Empresa, int Revenda, int Contato,
                   const std::string& letra, const std::vector<int>& ordens);

// The customer-care action "CANCELAMENTO DE NF" on the contact.
void GravaProvidenciaReabertura(Passos& passos, int Empresa, int Revenda, int Contato, int UsuarioResp,
                                const std::string& Dta_Reabertura);

}  // namespace oficina::reabertura
}  // namespace dms
