// What the stock search and the cost breakdown share: the option filter of
// the vehicle records, the vehicle parameters read through the facade, the
// names behind a reservation and the client's branch selection.
#pragma once

#include <string>
#include <vector>

#include "dms/db/query.h"

namespace dms {
class TdmVeiculoCompartilhadoServer;
namespace db {
class Connection;
}

namespace veiculos {

// The first five lines of a list the client sends (shorter lists count as
// empty lines).
std::vector<std::string> CincoLinhas(const std::string& lista);
// Whether every one of the five lines is empty.
bool TodasVazias(const std::vector<std::string>& linhas);

// Whether at least one option of the rows that `deOpcoes` selects (a
// "from ... where ..." over an option table aliased O, joined here with
// VEI_OPCIONAL_MODELO M) carries one of the lines' published codes or
// "000000". Every row passes when all lines are empty.
bool TemOpcional(db::Connection& db, const std::vector<std::string>& linhas, const std::string& deOpcoes,
                 const db::Params& params);

// The vehicle record's options filter of a stock row (its CHASSI and
// MODELO); with packages, its PACOTE must also be one of the package lines.
bool FiltraOpcionaisFicha(db::Connection& db, const std::vector<std::string>& opcionais, const db::Row& linha,
                          const std::vector<std::string>* pacotes = nullptr);

// The vehicle parameters of a company and branch, read through the facade.
struct ParametrosVeiculo {
    std::string imprimeValorOpcionais;  // IMPRIME_VALOR_OPCIONAIS_REL
    std::string valVeiculoCR;           // VAL_VEICULO_C_R
    bool concederDescBonus = false;     // CONCEDER_DESC_BONUS "S"
};
ParametrosVeiculo LeParametrosVeiculo(TdmVeiculoCompartilhadoServer& fachada, int empresa, int revenda);

// The parameters of the last company and branch, read again only when a row
// of another one comes (both 0 at the start).
class ParametrosDaRevenda {
public:
    const ParametrosVeiculo& Para(TdmVeiculoCompartilhadoServer& fachada, int empresa, int revenda) {
        if (empresa != empresa_ || revenda != revenda_) {
            parametros_ = LeParametrosVeiculo(fachada, empresa, revenda);
            empresa_ = empresa;
            revenda_ = revenda;
        }
        return parametros_;
    }

private:
    int empresa_ = 0, revenda_ = 0;
    ParametrosVeiculo parametros_;
};

// The names behind a reservation: customer, salesman (with his user) and
// the user's name (`colunaUsuario` NOME or LOGIN).
struct NomesReserva {
    db::Value cliente, vendedor, usuario, nomeUsuario;
};
NomesReserva BuscaNomesReserva(db::Connection& db, const db::Value& cliente, const db::Value& empresaVendedor,
                               const db::Value& revendaVendedor, const db::Value& vendedor,
                               const char* colunaUsuario);

// The session's facade; an error when the session has not created it.
TdmVeiculoCompartilhadoServer& FachadaDaSessao();

// A value of a statement row, null when the row lacks the column.
db::Value Coluna(const db::Row& linha, const char* nome);

}  // namespace veiculos
}  // namespace dms
