/*
 * Turns SAT answers in JSON into plain structures and writes their identifiers to the payment
 * conditions. Each DeJson parses the text with Le, takes its array through Lista and reads the
 * members with MembroInteiro and MembroTexto; the first thing that does not fit raises
 * ErroBiblioteca, so no partial result is returned. IdRetorno stays text until IdRetornoInteiro
 * converts it, and AtualizaIdSat then stores one identifier per call.
 */
#include "rzfuncoesgerais01/retorno_sat.h"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "rzfuncoesgerais01/ddm_funcoes_gerais_bd.h"

namespace rzfuncoesgerais01 {

namespace {

using Json = nlohmann::json;

// Accepts the text only if all of it is a number that fits an int: "42" and "-7" pass, while "",
// "42 ", "+42" and "4x" raise, as does a number out of range.
int Inteiro(std::string_view texto, const std::string& nome) {
    int valor = 0;
    const auto* fim = texto.data() + texto.size();
    const auto [ptr, erro] = std::from_chars(texto.data(), fim, valor);
    if (texto.empty() || erro != std::errc() || ptr != fim)
        throw ErroBiblioteca(nome + " não é um número inteiro: '" + std::string(texto) + "'.");
    return valor;
}

// An integer member: a JSON integer, or a text holding one.
int MembroInteiro(const Json& objeto, const std::string& nome) {
    const auto it = objeto.find(nome);
    if (it == objeto.end() || it->is_null()) throw ErroBiblioteca("Membro " + nome + " ausente.");
    // Must come before the signed test, which is also true for unsigned numbers.
    if (it->is_number_unsigned()) {
        // Read unsigned, so that a number past 2^63-1 is not wrapped into range.
        const auto v = it->get<unsigned long long>();
        if (v > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
            throw ErroBiblioteca(nome + " fora da faixa.");
        return static_cast<int>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<long long>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            throw ErroBiblioteca(nome + " fora da faixa.");
        return static_cast<int>(v);
    }
    if (it->is_string()) return Inteiro(it->get<std::string>(), nome);
    // Reached by fractions too: 12.0 is refused, not rounded.
    throw ErroBiblioteca(nome + " não é um número inteiro.");
}

// A text member that may come as a JSON number.
std::string MembroTexto(const Json& objeto, const std::string& nome) {
    // Does not check that a string holds an integer; that comes to light in IdRetornoInteiro.
    const auto it = objeto.find(nome);
    if (it == objeto.end() || it->is_null()) throw ErroBiblioteca("Membro " + nome + " ausente.");
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return it->dump();  // signed or unsigned, every digit
    throw ErroBiblioteca(nome + " não é um texto.");
}

// The array member of the answer's object.
const Json& Lista(const Json& raiz, const std::string& nome) {
    // Answers a reference into raiz, which must therefore outlive its use.
    if (!raiz.is_object()) throw ErroBiblioteca("Resposta SAT não é um objeto JSON.");
    const auto it = raiz.find(nome);
    if (it == raiz.end() || !it->is_array()) throw ErroBiblioteca("Resposta SAT sem a lista " + nome + ".");
    // Checked for the whole list first, so the member readers can rely on having an object.
    for (const Json& e : *it)
        if (!e.is_object()) throw ErroBiblioteca("Item da lista " + nome + " não é um objeto JSON.");
    return *it;
}

Json Le(const std::string& json) {
    Json raiz = Json::parse(json, nullptr, false);
    if (raiz.is_discarded()) throw ErroBiblioteca("Resposta SAT não é um JSON válido.");
    return raiz;
}

}  // namespace

int IdRetornoInteiro(const std::string& idRetorno) { return Inteiro(idRetorno, "IdRetorno"); }

// filtro is joined to the SQL as it stands, so it must come from the program and carry its values
// as parameters. Its parameters may not use the name Valor, which is added here.
void AtualizaIdSat(dms::db::Connection& conexao, const dms::db::Row& linha, const std::string& coluna, int valor,
                   const std::string& filtro, const dms::db::Params& chave) {
    // A column name cannot be a parameter and is joined to the SQL, hence the fixed list.
    if (coluna != "ID_PAGAMENTO_SEFAZ_SAT" && coluna != "ID_FILA_SEFAZ_SAT" && coluna != "ID_RETORNO_SEFAZ_SAT")
        throw ErroBiblioteca("Coluna SAT desconhecida: " + coluna + ".");
    const dms::db::Value& atual = linha[coluna];
    // linha is the row as read earlier; equal values save a needless update.
    if (!atual.IsNull() && atual.AsInteger() == valor) return;
    dms::db::Params p = chave;
    p.Add("Valor", valor);
    (void)conexao.Execute("update FAT_OPERACAO_CONDICAO set " + coluna + " = :Valor where " + filtro, p);
}

TValorRetorno TValorRetorno::DeJson(const std::string& json) {
    TValorRetorno r;
    // Held in a local variable because the loop runs over a reference into it.
    const Json raiz = Le(json);
    for (const Json& p : Lista(raiz, "Pagamentos"))
        r.Pagamentos.push_back(
            {MembroInteiro(p, "IdPagamento"), MembroInteiro(p, "IdFila"), MembroTexto(p, "IdRetorno")});
    return r;
}

// Works as TValorRetorno::DeJson does, with IdReferenciaClient as an additional required member.
TRetornoConciliacaoMFE TRetornoConciliacaoMFE::DeJson(const std::string& json) {
    TRetornoConciliacaoMFE r;
    const Json raiz = Le(json);
    for (const Json& i : Lista(raiz, "Itens"))
        r.Itens.push_back({MembroInteiro(i, "IdReferenciaClient"), MembroInteiro(i, "IdPagamento"),
                           MembroInteiro(i, "IdFila"), MembroTexto(i, "IdRetorno")});
    return r;
}

}  // namespace rzfuncoesgerais01
