#include "rzcrm01/ddm_crm_bd.h"

#include <stdexcept>

#include "dms/db/connection.h"

namespace rzcrm01 {

void TddmCRMBD::InicializaDM(dms::db::Connection* conexao) {
    if (!conexao) throw std::runtime_error("Conexão com o banco de dados não informada.");
    if (!conexao->Connected()) throw std::runtime_error("A conexão com o banco de dados não está aberta.");
    conexao_ = conexao;
}

void TddmCRMBD::FinalizaDM() noexcept { conexao_ = nullptr; }

}  // namespace rzcrm01
