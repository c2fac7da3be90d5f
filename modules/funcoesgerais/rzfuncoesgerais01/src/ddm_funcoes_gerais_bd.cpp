/*
 * Keeps the session state of the library object and carries out its short operations.
 * AtualizaTAplicacao stores a connection, SetaSQLConnection makes it the bound one, and the
 * operations reach it through Conexao, which raises while nothing is bound. The client version and
 * the Jorvix evaluations live in the object itself, whereas the SMS frequency is one value shared
 * by the whole process.
 */
#include "rzfuncoesgerais01/ddm_funcoes_gerais_bd.h"

#include <atomic>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "kdt/strings.h"

namespace rzfuncoesgerais01 {

namespace {

// Atomic because one session may read it while another thread sets it.
std::atomic<int> gFrequenciaSMS{10};

// Numbers separated by single dots, at least one.
bool VersaoValida(const std::string& versao) {
    if (versao.empty() || versao.front() == '.' || versao.back() == '.') return false;
    // Starting as if after a dot lets one test catch doubled dots: "5..19" fails at its second
    // dot.
    char anterior = '.';
    for (const char c : versao) {
        if (c == '.' && anterior == '.') return false;
        if (c != '.' && (c < '0' || c > '9')) return false;
        anterior = c;
    }
    return true;
}

}  // namespace

// Stores without binding: an earlier binding stays in force until SetaSQLConnection runs again.
// The connection is a plain pointer that the object does not own, so it must outlive its use here.
void TddmFuncoesGeraisBD::AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao,
                                             int sessao) {
    if (finalizado_) throw ErroBiblioteca("Objeto da biblioteca de funções gerais já finalizado.");
    aplicacao_ = std::move(aplicacao);
    conexao_ = conexao;
    sessao_ = sessao;
}

void TddmFuncoesGeraisBD::SetaSQLConnection() {
    if (!conexao_) throw ErroBiblioteca("Conexão não informada à biblioteca de funções gerais.");
    vinculada_ = conexao_;
}

// conexao_ is kept, so SetaSQLConnection can bind again without a new handover.
void TddmFuncoesGeraisBD::LimpaSQLConnection() { vinculada_ = nullptr; }

// Final: with conexao_ cleared SetaSQLConnection raises, and finalizado_ makes AtualizaTAplicacao
// refuse a new one.
void TddmFuncoesGeraisBD::FinalizaDM() {
    vinculada_ = nullptr;
    conexao_ = nullptr;
    aplicacao_.reset();
    finalizado_ = true;
}

dms::db::Connection& TddmFuncoesGeraisBD::Conexao() {
    if (!vinculada_) throw ErroBiblioteca("Biblioteca de funções gerais sem conexão (SetaSQLConnection).");
    return *vinculada_;
}

void TddmFuncoesGeraisBD::VerificaVersao(const std::string& programa, const std::string& versao) {
    Conexao();
    const std::string nome = kdt::Trim(programa);
    const std::string numero = kdt::Trim(versao);
    if (nome.empty()) throw ErroBiblioteca("Programa não informado na verificação de versão.");
    if (!VersaoValida(numero)) throw ErroBiblioteca(fmt::format("Versão inválida do programa {}: '{}'.", nome, versao));
    // Assigned only after both checks, so a refused call leaves the client recorded before.
    programa_ = nome;
    versao_ = numero;
}

void TddmFuncoesGeraisBD::AtualizaJorvix(int avaliacao, int idJorvix, const std::string& json) {
    Conexao();
    if (avaliacao <= 0) throw ErroBiblioteca(fmt::format("Avaliação Jorvix inválida: {}.", avaliacao));
    // The false makes a syntax error come back as a discarded value instead of a parser exception.
    nlohmann::json dados = nlohmann::json::parse(json, nullptr, false);
    if (dados.is_discarded() || !dados.is_object())
        throw ErroBiblioteca(fmt::format("JSON da avaliação Jorvix {} inválido.", avaliacao));
    avaliacoes_.push_back({avaliacao, idJorvix, dados.dump()});
}

int TddmFuncoesGeraisBD::BuscaFrequenciaSMS(int empresa, int revenda) {
    const auto envia = Conexao()
                           .Query(
                               "select ENVIAR_MENSAGEM_SMS from CAC_PARAMETRO where EMPRESA = :Empresa and "
                               "REVENDA = :Revenda",
                               {{"Empresa", empresa}, {"Revenda", revenda}})
                           .OptionalScalar<std::string>();
    // A missing row gives 0, just like any value other than "S".
    return envia && kdt::Trim(*envia) == "S" ? FrequenciaSMSPadrao() : 0;
}

void TddmFuncoesGeraisBD::SetFrequenciaSMSPadrao(int minutos) { gFrequenciaSMS = minutos; }
int TddmFuncoesGeraisBD::FrequenciaSMSPadrao() { return gFrequenciaSMS; }

}  // namespace rzfuncoesgerais01
