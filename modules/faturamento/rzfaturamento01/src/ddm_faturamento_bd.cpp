/*
 * Answers whether an issued invoice may still be changed, by reading its header row over a
 * connection the caller owns. Two pointers are held: one from InicializaDM until FinalizaDM, and
 * one that SetaSQLConnection binds for a check and LimpaSQLConnection drops. The check runs on the
 * second alone, so an initialised object still refuses to answer until SetaSQLConnection has been
 * called. No connection is deleted here, so the caller must keep it alive while it is bound.
 */
#include "rzfaturamento01/ddm_faturamento_bd.h"

#include <stdexcept>

#include "dms/db/connection.h"
#include "dms/db/query.h"

namespace rzfaturamento01 {

void TddmFaturamentoBD::InicializaDM(dms::db::Connection* conexao) {
    if (!conexao) throw std::runtime_error("Conexão com o banco de dados não informada.");
    if (!conexao->Connected()) throw std::runtime_error("A conexão com o banco de dados não está aberta.");
    conexao_ = conexao;
}

void TddmFaturamentoBD::FinalizaDM() noexcept {
    sqlConexao_ = nullptr;
    conexao_ = nullptr;
}

void TddmFaturamentoBD::AtualizaTAplicacao(const ContextoSessao& contexto, dms::db::Connection* conexao) {
    contexto_ = contexto;
    // A null connection leaves the earlier one in place, although the context above has already
    // been replaced.
    if (conexao) conexao_ = conexao;
}

void TddmFaturamentoBD::SetaSQLConnection(dms::db::Connection* conexao) {
    if (!conexao) throw std::runtime_error("Conexão com o banco de dados não informada.");
    sqlConexao_ = conexao;
}

void TddmFaturamentoBD::LimpaSQLConnection() noexcept { sqlConexao_ = nullptr; }

// The header's status decides: "C" cancelled, "F" closed (posted), anything
// else open. A closed invoice with an access key went to the tax authority.
int TddmFaturamentoBD::ValidarAlteracaoNotaFiscal(int pEmpresa, int pRevenda, int pNumeroNotaFiscal, int pContador,
                                                  const std::string& pSerie, const std::string& pTipoTransacao,
                                                  std::string& pMensagem) {
    if (!sqlConexao_) throw std::runtime_error("O objeto de faturamento não está ligado a uma conexão.");
    auto nota = sqlConexao_
                    ->Query(
                        "select STATUS, NFE_CHAVE_ACESSO from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero and SERIE_NOTA_FISCAL = :Serie and "
                        "TIPO_TRANSACAO = :Tipo and CONTADOR = :Contador",
                        {{"Empresa", pEmpresa},
                         {"Revenda", pRevenda},
                         {"Numero", pNumeroNotaFiscal},
                         {"Serie", pSerie},
                         {"Tipo", pTipoTransacao},
                         {"Contador", pContador}})
                    .OptionalRow();
    if (!nota) {
        pMensagem = "Nota fiscal não encontrada.";
        return kNotaNaoEncontrada;
    }
    // Strips blanks at both ends, so a padded "F " still equals "F" and a key made up of blanks
    // counts as no key.
    auto aparado = [](std::string s) {
        const auto a = s.find_first_not_of(' ');
        if (a == std::string::npos) return std::string();
        return s.substr(a, s.find_last_not_of(' ') - a + 1);
    };
    const std::string status = aparado((*nota)["STATUS"].AsString());
    const std::string chave = aparado((*nota)["NFE_CHAVE_ACESSO"].AsString());
    if (status == "C") {
        pMensagem = "A nota fiscal está cancelada e não pode ser alterada.";
        return kNotaCancelada;
    }
    // Has to stand before the plain "F" test, which would also match an invoice with a key and
    // answer that its additional data may change.
    if (status == "F" && !chave.empty()) {
        pMensagem = "A nota fiscal já possui NF-e autorizada e não pode ser alterada.";
        return kNotaComNFeAutorizada;
    }
    if (status == "F") {
        pMensagem = "A nota fiscal já foi encerrada: somente os dados adicionais podem ser alterados.";
        return kNotaEncerrada;
    }
    // Drops whatever text the caller's string held, so that code 0 goes with an empty message.
    pMensagem.clear();
    return kNotaPodeSerAlterada;
}

}  // namespace rzfaturamento01
