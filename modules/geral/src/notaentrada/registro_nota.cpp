/*
 * Keeps one fetched database row in memory, lets callers read and change it by column name, and
 * writes back just the changed columns. Names and values sit in parallel lists, and changes are
 * remembered by index until Grava turns them into one update located by the key columns. Define
 * therefore has no effect on the database until Grava runs. The context helpers at the end send
 * messages to the client and abort the processing.
 */
#include <cctype>
#include <string>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/strings.h"
#include "nota_entrada.h"

namespace dms::notaentrada {

namespace {

// Table and column names come from this program, never from a client; the
// check keeps a slip from reaching the statement text.
const std::string& Identificador(const std::string& nome) {
    // An empty name fails too. "NUMERO_NOTA_FISCAL" passes, while "A.B" or "A B" throws.
    bool ok = !nome.empty();
    for (char c : nome) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!ok) throw db::DbError("invalid identifier: " + nome);
    return nome;
}

}  // namespace

RegistroNota::RegistroNota(std::string tabela, std::vector<std::string> chave, const db::Row& linha)
    : tabela_(std::move(tabela)), chave_(std::move(chave)), valores_(linha.Values()) {
    // Names are added in the row's column order, so index i means the same column in colunas_ and
    // valores_.
    for (const db::Column& c : linha.Columns()) colunas_.push_back(c.name);
}

std::size_t RegistroNota::Indice(std::string_view coluna) const {
    for (std::size_t i = 0; i < colunas_.size(); ++i)
        if (kdt::SameText(colunas_[i], coluna)) return i;
    return std::string::npos;
}

bool RegistroNota::Tem(std::string_view coluna) const { return Indice(coluna) != std::string::npos; }

// A column the row doesn't have counts as null here, whereas Campo throws for it.
bool RegistroNota::Nulo(std::string_view coluna) const {
    std::size_t i = Indice(coluna);
    return i == std::string::npos || valores_[i].IsNull();
}

const db::Value& RegistroNota::Campo(std::string_view coluna) const {
    std::size_t i = Indice(coluna);
    if (i == std::string::npos) throw db::DbError("Field '" + std::string(coluna) + "' not found");
    return valores_[i];
}

double RegistroNota::Valor(std::string_view coluna) const { return Campo(coluna).AsFloat(); }
int RegistroNota::Inteiro(std::string_view coluna) const { return Campo(coluna).AsInteger(); }
std::string RegistroNota::Texto(std::string_view coluna) const { return Campo(coluna).AsString(); }
bool RegistroNota::Sim(std::string_view coluna) const { return Texto(coluna) == "S"; }

// The column is marked even if the new value equals the old one. Key columns should keep their
// loaded values, because Grava builds its where clause from the current ones.
void RegistroNota::Define(std::string_view coluna, db::Value valor) {
    std::size_t i = Indice(coluna);
    if (i == std::string::npos) throw db::DbError("Field '" + std::string(coluna) + "' not found");
    valores_[i] = std::move(valor);
    alteradas_.insert(i);
}

// With two changed columns and a two-part key the text becomes "update T set A = :V0, B = :V1
// where C = :K0 and D = :K1". The V and K prefixes keep new values and key values from sharing a
// parameter name.
void RegistroNota::Grava(db::Connection& conexao) {
    if (alteradas_.empty()) return;
    std::string sql = "update " + Identificador(tabela_) + " set ";
    db::Params params;
    int n = 0;
    for (std::size_t i : alteradas_) {
        if (n) sql += ", ";
        std::string p = "V" + std::to_string(n++);
        sql += Identificador(colunas_[i]) + " = :" + p;
        params.Add(p, valores_[i]);
    }
    sql += " where ";
    for (std::size_t k = 0; k < chave_.size(); ++k) {
        if (k) sql += " and ";
        std::string p = "K" + std::to_string(k);
        sql += Identificador(chave_[k]) + " = :" + p;
        params.Add(p, Campo(chave_[k]));
    }
    conexao.Execute(sql, params);
    // Cleared only after the update succeeds; if Execute throws, the changes stay marked for
    // another Grava.
    alteradas_.clear();
}

void ContextoNotaEntrada::Mensagem(const std::string& texto) {
    if (cbPfMensagem) cbPfMensagem->Execute(nlohmann::json(texto));
}

// Never returns normally. The flag is set before the message goes out, so it holds even if the
// callback throws.
void ContextoNotaEntrada::Recusar(const std::string& texto) {
    pNotaEntradaErro = true;
    Mensagem(texto);
    throw Recusa{texto};
}

}  // namespace dms::notaentrada
