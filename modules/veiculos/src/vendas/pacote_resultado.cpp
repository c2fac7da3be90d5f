/*
 * Fills a result packet one row at a time, keeping the field list the client sent and replacing
 * its rows. The constructor maps each upper-cased field name to its position and declared type,
 * and the writers and Valor find columns through those maps, so case does not matter. The current
 * row lives in linha_: Novo opens it, Define fills it, and Grava moves it into the packet or
 * Descarta drops it. With no row open linha_ is not an array, so Define and Grava do nothing and
 * Valor gives null.
 */
#include "pacote_resultado.h"

#include <stdexcept>

#include "dms/db/dataset.h"
#include "kdt/strings.h"

namespace dms::veiculos {

PacoteResultado::PacoteResultado(const transport::Json& pacote) : pacote_(pacote) {
    if (!pacote_.is_object() || !pacote_.contains("fields") || !pacote_["fields"].is_array())
        throw std::runtime_error("Pacote de dados inválido: esperado {\"fields\": [...], \"rows\": [...]}.");
    // Rows that came with the packet are dropped, so the result holds only what Grava adds.
    pacote_["rows"] = transport::Json::array();
    std::size_t i = 0;
    for (const transport::Json& f : pacote_["fields"]) {
        const std::string nome = kdt::UpperCase(f.value("name", std::string()));
        campos_[nome] = i++;
        tipos_[nome] = f.value("type", std::string());
    }
}

void PacoteResultado::Novo() { linha_ = transport::Json::array_t(campos_.size(), nullptr); }

void PacoteResultado::Define(const std::string& coluna, const transport::Json& valor) {
    const auto c = campos_.find(kdt::UpperCase(coluna));
    if (c == campos_.end() || !linha_.is_array()) return;
    linha_[c->second] = valor;
}

// The declared type of the column, not the type the database returned, picks the conversion: a
// numeric 5 goes out as the text "5" in a string column. Null is handled first, so no conversion
// sees it, and types not named here keep the value's own form.
void PacoteResultado::Define(const std::string& coluna, const db::Value& valor) {
    const auto t = tipos_.find(kdt::UpperCase(coluna));
    if (t == tipos_.end()) return;
    const std::string& tipo = t->second;
    if (valor.IsNull()) return Define(coluna, transport::Json());
    if (tipo == "integer" || tipo == "bigint") return Define(coluna, transport::Json(valor.AsInt64()));
    if (tipo == "double") return Define(coluna, transport::Json(valor.AsFloat()));
    if (tipo == "string" || tipo == "memo") return Define(coluna, transport::Json(valor.AsString()));
    if (tipo == "date") return Define(coluna, db::PacketValue(db::Value::Date(valor.AsDateTime())));
    if (tipo == "datetime") return Define(coluna, db::PacketValue(db::Value::DateTime(valor.AsDateTime())));
    Define(coluna, db::PacketValue(valor));
}

const transport::Json& PacoteResultado::Valor(const std::string& coluna) const {
    static const transport::Json nulo;
    const auto c = campos_.find(kdt::UpperCase(coluna));
    if (c == campos_.end() || !linha_.is_array()) return nulo;
    return linha_[c->second];
}

void PacoteResultado::Descarta() { linha_ = nullptr; }

void PacoteResultado::Grava() {
    if (linha_.is_array()) pacote_["rows"].push_back(std::move(linha_));
    linha_ = nullptr;
}

}  // namespace dms::veiculos
