/*
 * Builds SQL fragments whose values travel as named parameters. Table and column names pass
 * through Identificador, which throws on anything but a plain name, while each value becomes a
 * ":name" marker in sql and an entry in parametros, added in the same order. LiteralSQL differs:
 * it returns the value itself as SQL text. The list filters turn an empty list into "(1 = 0)", a
 * condition that matches no row, rather than into no condition at all.
 */
#include "kdt/sql_montagem.h"

#include <cmath>

#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace kdt {

namespace {

// Accepts ASCII letters, digits, '_' and '$', with no digit in front; accented letters fail
// because their bytes fall outside these ranges.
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

// Put the returned name into the SQL, not the argument: the check applies to the trimmed text.
std::string Identificador(std::string_view nome, bool qualificado) {
    const std::string n = Trim(nome);
    if (!IdentificadorSQLValido(n, qualificado)) throw ConvertError("'" + n + "' is not a valid SQL name");
    return n;
}

// The 32-bit attempt comes first because it reads "$FFFFFFFF" as -1, where the 64-bit one would
// give 4294967295. Text such as "1,5" or "1.234" falls through to StrToFloat, which gives 1.5 and
// 1234.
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
    // Splits at the first dot, so a second dot stays in the right part and makes Simples refuse
    // it.
    return qualificado && Simples(nome.substr(0, ponto)) && Simples(nome.substr(ponto + 1));
}

TInsert::TInsert(std::string_view tabela, std::string_view bancoDados)
    : tabela_(Identificador(tabela, true)), bancoDados_(Trim(bancoDados)) {}

// The column name also becomes the parameter name in MontaSQLInsert, hence no qualifier is allowed
// and names differing just in ASCII case count as duplicates.
void TInsert::Adiciona(std::string_view coluna, ValorSQL valor) {
    const std::string c = Identificador(coluna, false);
    for (const auto& [nome, v] : campos_) {
        if (SameText(nome, c)) throw ConvertError("Column '" + c + "' added twice to the insert into " + tabela_);
    }
    campos_.emplace_back(c, std::move(valor));
}

void TInsert::AddCampo(std::string_view coluna, std::int64_t valor) { Adiciona(coluna, valor); }
void TInsert::AddCampo(std::string_view coluna, double valor) { Adiciona(coluna, valor); }
// Copies the text, so the insert does not depend on the caller's buffer.
void TInsert::AddCampo(std::string_view coluna, std::string_view valor) { Adiciona(coluna, std::string(valor)); }
void TInsert::AddCampo(std::string_view coluna, DataSQL valor) { Adiciona(coluna, valor); }
void TInsert::AddCampo(std::string_view coluna, DataHoraSQL valor) { Adiciona(coluna, valor); }
// A null pointer is stored as monostate, the value that TestaVazio also returns for blank text.
void TInsert::AddCampo(std::string_view coluna, std::nullptr_t) { Adiciona(coluna, std::monostate{}); }

// Columns A and B on table T give "insert into T (A, B) values (:A, :B)", which then goes through
// CompatBanco for the insert's database.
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

// Columns "A;B" and records 1,2 and 3,4 give "(A = :pChave1_1 and B = :pChave1_2) or (A =
// :pChave2_1 and B = :pChave2_2)". The "or" chain has no outer parentheses, so a caller that joins
// it to other conditions must add them.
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
        // Without a field separator the whole record is one value, which suits a single-column
        // key.
        const auto partes = separadorCampos.empty() ? std::vector<std::string>{registro}
                                                    : StringToStringList(registro, separadorCampos, {});
        if (partes.size() != nomes.size())
            throw ConvertError("'" + registro + "' does not have " + std::to_string(nomes.size()) + " values");
        // Counts after the empty records are skipped, so the parameter numbers have no gaps.
        ++tupla;
        if (!r.sql.empty()) r.sql += " or ";
        r.sql += "(";
        for (std::size_t i = 0; i < nomes.size(); ++i) {
            const std::string parametro = "pChave" + std::to_string(tupla) + "_" + std::to_string(i + 1);
            if (i > 0) r.sql += " and ";
            r.sql += nomes[i] + " = :" + parametro;
            // Text values are bound as they were split; otherwise Numero throws when a part is not
            // a number.
            r.parametros.emplace_back(parametro, texto ? ValorSQL(partes[i]) : Numero(partes[i]));
        }
        r.sql += ")";
    }
    if (tupla == 0) r.sql = "(1 = 0)";
    return r;
}

namespace {

// A whole number, or ConvertError.
std::int64_t Inteiro(const std::string& texto) {
    const std::string t = Trim(texto);
    if (t.empty() || !IsNumber(t) || t.find_first_of(".,") != std::string::npos)
        throw ConvertError("'" + t + "' is not a whole number");
    // Just digits get this far, so a sign or a hex prefix has already thrown; a number too big for
    // 64 bits throws here.
    return StrToInt64(t);
}

}  // namespace

// The first character of tipo selects the form, in upper case; an unknown or empty tipo gives an
// empty string, whereas AddSQL throws.
std::string LiteralSQL(std::string_view valor, std::string_view tipo, std::string_view bancoDados) {
    switch (tipo.empty() ? '\0' : tipo[0]) {
        // Doubling the quotes keeps one inside the text from ending the literal: D'Avila becomes
        // 'D''Avila'.
        case 'A': return "'" + SubstituiStr(valor, "'", "''") + "'";
        case 'D': return DataPSql(StrToDate(valor), bancoDados);
        case 'H': return DataHoraPSql(StrToDateTime(valor), bancoDados);
        case 'F': {
            // The thousand dots must go before the comma turns into a dot, or the decimal point
            // would be deleted too: "1.234,56" becomes "1234.56".
            std::string numero = SubstituiStr(valor, ".", "");
            if (const auto virgula = numero.find(','); virgula != std::string::npos) numero[virgula] = '.';
            return numero;
        }
        case 'N': return std::string(valor);
        default: return {};
    }
}

// Appends ":pSQLn," to a growing list, numbered from the parameters already present. The trailing
// comma stays for the caller to remove, as FiltroVirgula can. The value is converted before
// comando is touched, so a ConvertError leaves it unchanged.
void AddSQL(ComandoSQL& comando, std::string_view valor, std::string_view tipo) {
    const std::string t = Trim(tipo);
    const std::string v = Trim(valor);
    // A blank number or date leaves bind at its default, while a blank text is bound untrimmed as
    // text.
    ValorSQL bind;
    if (t == "N") {
        if (!v.empty()) bind = Numero(v);
    } else if (t == "A") {
        bind = std::string(valor);
    } else if (t == "D") {
        if (!v.empty()) bind = DataSQL{StrToDate(v)};
    } else {
        throw ConvertError("'" + t + "' is not a kind of value (N, A or D)");
    }
    const std::string nome = "pSQL" + std::to_string(comando.parametros.size() + 1);
    comando.sql += ":" + nome + ",";
    comando.parametros.emplace_back(nome, std::move(bind));
}

// Splits a long list into several "in" groups: with maximo 2, "1,2,3" on column C gives "(C in
// (:pIn1, :pIn2) or C in (:pIn3))". A maximo of zero or less means 900 per group.
ComandoSQL AjustaInSelect(std::string_view coluna, std::string_view lista, int maximo, bool texto) {
    const std::string c = Identificador(coluna, true);
    const std::size_t porIn = maximo > 0 ? static_cast<std::size_t>(maximo) : 900;
    ComandoSQL r;
    std::size_t n = 0;
    std::string atual;
    std::vector<std::string> grupos;
    for (const auto& codigo : StringToStringList(lista, ",", {})) {
        if (codigo.empty()) continue;
        const std::string nome = "pIn" + std::to_string(++n);
        r.parametros.emplace_back(nome, texto ? ValorSQL(codigo) : Numero(codigo));
        atual += (atual.empty() ? ":" : ", :") + nome;
        // n keeps counting across groups, which keeps the parameter names unique.
        if (n % porIn == 0) {
            grupos.push_back(c + " in (" + atual + ")");
            atual.clear();
        }
    }
    if (!atual.empty()) grupos.push_back(c + " in (" + atual + ")");
    if (grupos.empty()) {
        r.sql = "(1 = 0)";
        return r;
    }
    r.sql = "(";
    for (std::size_t i = 0; i < grupos.size(); ++i) r.sql += (i ? " or " : "") + grupos[i];
    r.sql += ")";
    return r;
}

ValorSQL TestaVazio(std::string_view texto) {
    std::string t = Trim(texto);
    if (t.empty()) return std::monostate{};
    return t;
}

// Filter "1.2,3.4" gives "(E in (:pEmpresa1, :pEmpresa2))" in modo 1, for a company column E. Any
// other modo compares company and branch in pairs joined by "or", inside outer parentheses.
ComandoSQL SQLEmpresaRevendaDEZIvezo(std::string_view filtro, std::string_view colunaEmpresa,
                                     std::string_view colunaRevenda, int modo) {
    const std::string empresa = Identificador(colunaEmpresa, true);
    const std::string revenda = Identificador(colunaRevenda, true);
    ComandoSQL r;
    std::vector<std::string> termos;
    int n = 0;
    for (const auto& par : StringToStringList(filtro, ",", {})) {
        if (par.empty()) continue;
        const auto partes = StringToStringList(par, ".", {});
        if (partes.size() != 2) throw ConvertError("'" + par + "' is not a company.branch pair");
        const std::int64_t e = Inteiro(partes[0]);
        // Parsed in modo 1 as well, so a malformed branch throws even where it is not bound.
        const std::int64_t v = Inteiro(partes[1]);
        ++n;
        if (modo == 1) {
            const std::string nome = "pEmpresa" + std::to_string(n);
            termos.push_back(":" + nome);
            r.parametros.emplace_back(nome, e);
        } else {
            const std::string pe = "pChave" + std::to_string(n) + "_1";
            const std::string pr = "pChave" + std::to_string(n) + "_2";
            termos.push_back("(" + empresa + " = :" + pe + " and " + revenda + " = :" + pr + ")");
            r.parametros.emplace_back(pe, e);
            r.parametros.emplace_back(pr, v);
        }
    }
    if (termos.empty()) {
        r.sql = "(1 = 0)";
        return r;
    }
    std::string lista;
    for (const auto& t : termos) lista += (lista.empty() ? "" : modo == 1 ? ", " : " or ") + t;
    r.sql = modo == 1 ? "(" + empresa + " in (" + lista + "))" : "(" + lista + ")";
    return r;
}

}  // namespace kdt
