/*
 * Holds a report's rows in memory, converts values to their column's type and turns the result
 * into a JSON packet. A row starts in NovaLinha, is filled through Grava and enters the table with
 * Adiciona, which also records its key when an index is defined. Contem then answers from those
 * recorded keys without scanning rows. PacoteDoCursor builds the same fields and rows straight
 * from a cursor, with no table between.
 */
#include "tabela.h"

#include <algorithm>
#include <utility>

#include "dms/db/cursor.h"
#include "kdt/strings.h"

namespace dms::relatorios {

Tabela::Tabela(std::vector<Coluna> colunas) : colunas_(std::move(colunas)) {}

// Call it before the first Adiciona: keys of rows already added are not computed afterwards.
void Tabela::DefineIndice(std::string nome, std::string campos) {
    nomeIndice_ = std::move(nome);
    camposIndice_ = std::move(campos);
    indice_.clear();
    std::size_t inicio = 0;
    // For "A;B" the first pass takes 0 to 1 and the second 2 to 3, then inicio is 4 and the loop
    // ends. An empty list still makes one pass, looking up an empty name, which Posicao refuses
    // unless a column is called that.
    while (inicio <= camposIndice_.size()) {
        const std::size_t fim = std::min(camposIndice_.find(';', inicio), camposIndice_.size());
        indice_.push_back(Posicao(camposIndice_.substr(inicio, fim - inicio)));
        inicio = fim + 1;
    }
}

std::size_t Tabela::Posicao(std::string_view nome) const {
    for (std::size_t i = 0; i < colunas_.size(); ++i)
        if (kdt::SameText(colunas_[i].nome, nome)) return i;
    throw db::DbError("Campo '" + std::string(nome) + "' não encontrado.");
}

// Null stays null whatever the column type, so a missing number does not become 0.
db::Value ValorNoTipo(const db::Value& valor, db::FieldType tipo, int tamanho) {
    if (valor.IsNull()) return {};
    switch (tipo) {
        case db::FieldType::Integer:
            return db::Value::Integer(valor.AsInteger());
        case db::FieldType::BigInt:
            return db::Value::Int64(valor.AsInt64());
        case db::FieldType::Double:
            return db::Value::Double(valor.AsFloat());
        case db::FieldType::DateTime:
            return db::Value::DateTime(valor.AsDateTime());
        case db::FieldType::Date:
            return db::Value::Date(valor.AsDateTime());
        case db::FieldType::Boolean:
            return db::Value::Boolean(valor.AsBoolean());
        default: {
            std::string texto = valor.AsString();
            // Copy counts from 1: width 3 turns "ABCD" into "ABC". A width of 0 means no limit.
            if (tamanho > 0 && kdt::Length(texto) > static_cast<std::size_t>(tamanho)) texto = kdt::Copy(texto, 1, tamanho);
            return db::Value::String(std::move(texto));
        }
    }
}

// The kind in front keeps values of different kinds apart when their text is equal, such as the
// integer 1 and the text "1".
std::string TextoChave(const db::Value& valor) {
    return std::to_string(static_cast<int>(valor.Kind())) + ":" + valor.AsString();
}

void Tabela::Grava(Linha& linha, std::string_view coluna, const db::Value& valor) const {
    const std::size_t i = Posicao(coluna);
    linha[i] = ValorNoTipo(valor, colunas_[i].tipo, colunas_[i].tamanho);
}

std::vector<std::string> Tabela::Chave(const Linha& linha) const {
    std::vector<std::string> chave;
    for (std::size_t i : indice_) chave.push_back(TextoChave(linha[i]));
    return chave;
}

// The key is built before the row is moved away. A row whose key is already present is still
// appended, so callers wanting unique rows must ask Contem first.
void Tabela::Adiciona(Linha linha) {
    if (!indice_.empty()) chaves_.insert(Chave(linha));
    linhas_.push_back(std::move(linha));
}

// Without an index no key is ever recorded, so the answer is false.
bool Tabela::Contem(const Linha& linha) const { return chaves_.count(Chave(linha)) > 0; }

nlohmann::json Tabela::Pacote() const {
    nlohmann::json campos = nlohmann::json::array();
    for (const Coluna& c : colunas_)
        campos.push_back({{"name", c.nome},
                          {"type", db::FieldTypeName(c.tipo)},
                          {"size", c.tamanho},
                          {"required", false},
                          {"flags", nlohmann::json::array()}});
    nlohmann::json linhas = nlohmann::json::array();
    for (const Linha& l : linhas_) {
        nlohmann::json linha = nlohmann::json::array();
        for (const db::Value& v : l) linha.push_back(db::PacketValue(v));
        linhas.push_back(std::move(linha));
    }
    nlohmann::json pacote{{"fields", std::move(campos)}, {"rows", std::move(linhas)}};
    // The "indexes" entry is left out when no index was defined.
    if (!camposIndice_.empty())
        pacote["indexes"] = nlohmann::json::array({{{"name", nomeIndice_}, {"fields", camposIndice_}}});
    return pacote;
}

// Consumes the cursor: rows read before the call are not included, and afterwards none are left.
nlohmann::json PacoteDoCursor(db::Cursor& linhas) {
    nlohmann::json json = nlohmann::json::array();
    while (linhas.Next()) {
        nlohmann::json linha = nlohmann::json::array();
        for (const db::Value& v : linhas.Values()) linha.push_back(db::PacketValue(v));
        json.push_back(std::move(linha));
    }
    return {{"fields", db::PacketFields(linhas.Columns())}, {"rows", std::move(json)}};
}

}  // namespace dms::relatorios
