#include "kdt/sql_montagem.h"

#include <cmath>

#include "kdt/compat_banco.h"
#include "kdt/strings.h"

namespace kdt {

namespace {

bool Simples(std::string_view nome) {
    if (nome.empty()) return false;
    if (nome[0] >= '0' && nome[0] <= '9') return false;
    for (char c : nome) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
        if (!ok) return false;
    }
    return true;
}

std::string Identificador(std::string_view nome, bool qualificado) {
    const std::string n = Trim(nome);
    if (!IdentificadorSQLValido(n, qualificado)) throw ConvertError("'" + n + "' is not a valid SQL name");
    return n;
}

ValorSQL Numero(const std::string& texto) {
    if (auto i = TryStrToInt(texto)) return static_cast<std::int64_t>(*i);
    try {
        return static_cast<std::int64_t>(StrToInt64(texto));
    } catch (const ConvertError&) {
    }
    return StrToFloat(texto);  // raises ConvertError for anything else
}

}  // namespace

bool IdentificadorSQLValido(std::string_view nome, bool qualificado) {
    const auto ponto = nome.find('.');
    if (ponto == std::string_view::npos) return Simples(nome);
    return qualificado && Simples(nome.substr(0, ponto)) && Simples(nome.substr(ponto + 1));
}

TInsert::TInsert(std::string_view tabela, std::string_view bancoDados)
    : tabela_(Identificador(tabela, true)), bancoDados_(Trim(bancoDados)) {}

void TInsert::Adiciona(std::string_view coluna, ValorSQL valor) {
    const std::string c = Identificador(coluna, false);
    for (const auto& [nome, v] : campos_) {
        if (SameText(nome, c)) throw ConvertError("Column '" + c + "' added twice to the insert into " + tabela_);
    }
    campos_.emplace_back(c, std::move(valor));
}

void TInsert::AddCampo(std::string_view coluna, std::int64_t valor) { Adiciona(coluna, valor); }
void TInsert::AddCampo(std::string_view coluna, double valor) { Adiciona(coluna, valor); }
void TInsert::AddCampo(std::string_view coluna, std::string_view valor) { Adiciona(coluna, std::string(valor)); }
void TInsert::AddCampo(std::string_view coluna, DataSQL valor) { Adiciona(coluna, valor); }
void TInsert::AddCampo(std::string_view coluna, DataHoraSQL valor) { Adiciona(coluna, valor); }
void TInsert::AddCampo(std::string_view coluna, std::nullptr_t) { Adiciona(coluna, std::monostate{}); }

ComandoSQL MontaSQLInsert(const TInsert& insert) {
    if (insert.Campos().empty()) throw ConvertError("No column added to the insert into " + insert.Tabela());
    std::string colunas, marcadores;
    for (const auto& [nome, valor] : insert.Campos()) {
        if (!colunas.empty()) {
            colunas += ", ";
            marcadores += ", ";
        }
        colunas += nome;
        marcadores += ":" + nome;
    }
    ComandoSQL r;
    r.sql = CompatBanco("insert into " + insert.Tabela() + " (" + colunas + ") values (" + marcadores + ")",
                        insert.BancoDados());
    r.parametros = insert.Campos();
    return r;
}

ComandoSQL SQLChaveCompostaDEZIvezo(std::string_view valores, std::string_view colunas,
                                    std::string_view separadorCampos, std::string_view separadorRegistros,
                                    std::string_view formato) {
    std::vector<std::string> nomes;
    for (const auto& c : StringToStringList(colunas, ";", {})) nomes.push_back(Identificador(c, true));
    if (nomes.empty()) throw ConvertError("No column for the compound key");
    const bool texto = SameText(Trim(formato), "S");

    ComandoSQL r;
    int tupla = 0;
    for (const auto& registro : StringToStringList(valores, separadorRegistros, {})) {
        if (registro.empty()) continue;
        const auto partes = separadorCampos.empty() ? std::vector<std::string>{registro}
                                                    : StringToStringList(registro, separadorCampos, {});
        if (partes.size() != nomes.size())
            throw ConvertError("'" + registro + "' does not have " + std::to_string(nomes.size()) + " values");
        ++tupla;
        if (!r.sql.empty()) r.sql += " or ";
        r.sql += "(";
        for (std::size_t i = 0; i < nomes.size(); ++i) {
            const std::string parametro = "pChave" + std::to_string(tupla) + "_" + std::to_string(i + 1);
            if (i > 0) r.sql += " and ";
            r.sql += nomes[i] + " = :" + parametro;
            r.parametros.emplace_back(parametro, texto ? ValorSQL(partes[i]) : Numero(partes[i]));
        }
        r.sql += ")";
    }
    if (tupla == 0) r.sql = "(1 = 0)";
    return r;
}

}  // namespace kdt
