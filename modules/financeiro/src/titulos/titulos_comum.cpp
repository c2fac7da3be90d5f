/*
 * Gives the title generators their conversions between in-memory dataset copies and database
 * values. Readers turn a missing or null column into an empty text, a zero or a null value, so
 * callers can compute or bind without testing first. The values then go into a column list, which
 * becomes one parameterized insert on the caller's connection. No transaction is opened here, and
 * the withholding bases are the only results left on the module itself.
 */
#include "titulos_comum.h"

#include <cctype>
#include <cstdlib>

#include "dms/geral_server.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/rounding.h"

namespace dms::titulos {

// The module attached to m wins; the one from RetornadmGeralServer is asked for only when m has
// none.
TdmGeralServer& ModuloGeral(TdmIntegracaoFinanceiraServer& m) {
    TdmGeralServer* geral = m.dmGeralServer ? m.dmGeralServer : RetornadmGeralServer();
    if (!geral) throw db::DbError("O módulo de serviços gerais não foi criado nesta sessão.");
    return *geral;
}

void Insere(db::Connection& conexao, std::string_view tabela, const Colunas& colunas) {
    std::string nomes;
    std::string marcas;
    db::Params params;
    // Each column name doubles as its parameter name: EMPRESA and TITULO give "(EMPRESA, TITULO)
    // values (:EMPRESA, :TITULO)". Names must therefore be unique in the list, and the list must
    // not be empty.
    for (const auto& [nome, valor] : colunas) {
        if (!nomes.empty()) {
            nomes += ", ";
            marcas += ", ";
        }
        nomes += nome;
        marcas += ":" + nome;
        params.Add(nome, valor);
    }
    conexao.Execute("insert into " + std::string(tabela) + " (" + nomes + ") values (" + marcas + ")", params);
}

double Duas(double valor) { return kdt::RoundToKDT(valor, -2); }

db::Value Dinheiro(double valor) { return db::Value::Double(Duas(valor)); }

db::Value ValorOuNulo(const CopiaMemoria& copia, std::string_view coluna) {
    if (copia.Nulo(coluna)) return {};
    return copia.Campo(coluna);
}

db::Value ValorOuNuloSemZero(const CopiaMemoria& copia, std::string_view coluna) {
    if (copia.Nulo(coluna)) return {};
    const db::Value& v = copia.Campo(coluna);
    switch (v.Kind()) {
        case db::ValueKind::Integer:
        case db::ValueKind::Int64:
            return v.RawInt() == 0 ? db::Value() : v;
        case db::ValueKind::Double:
            return v.RawDouble() == 0 ? db::Value() : v;
        // Trimming serves only the test. " 0 " becomes null, "0.00" stays, and a kept text is
        // returned with its blanks.
        case db::ValueKind::String: {
            std::string t = copia.Texto(coluna);
            std::size_t a = t.find_first_not_of(' ');
            if (a == std::string::npos) return {};
            std::size_t b = t.find_last_not_of(' ');
            t = t.substr(a, b - a + 1);
            return t == "0" ? db::Value() : v;
        }
        default:
            return v;
    }
}

db::Value Origem(const std::string& origem) {
    if (origem.empty() || Igual(origem, "null")) return {};
    char* fim = nullptr;
    long numero = std::strtol(origem.c_str(), &fim, 10);
    // Only text that strtol consumes to its end is bound as a number: "12" becomes the integer 12,
    // while "12A" stays text.
    if (fim && *fim == '\0') return db::Value::Integer(static_cast<std::int32_t>(numero));
    return db::Value::String(origem);
}

db::Value Duplicata(const std::string& duplicata) { return db::Value::String(duplicata); }

std::string HistoricoNotas(CopiaMemoria& notas, int fatOperacao, bool temVeiculo, const std::string& veiculo) {
    std::string texto = "LANCAMENTO REF. NOTA(S) FISCAL(IS) : ";
    const std::size_t atual = notas.RecNo();
    for (notas.First(); !notas.Eof(); notas.Next()) texto += notas.Texto("NUMERO_NOTA_FISCAL") + " ";
    // The loop leaves the cursor at the end, so the caller's current record is restored.
    notas.Posiciona(atual);
    texto += "OPERACAO: " + std::to_string(fatOperacao);
    // No separator is added, so the vehicle text must bring its own leading blank.
    if (temVeiculo) texto += veiculo;
    return texto;
}

// The text of a copy's column trimmed ("" when null or absent).
std::string Txt(const CopiaMemoria& c, std::string_view coluna) {
    if (!c.Tem(coluna) || c.Nulo(coluna)) return {};
    std::string t = c.Texto(coluna);
    std::size_t a = t.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

double Num(const CopiaMemoria& c, std::string_view coluna) {
    return c.Tem(coluna) && !c.Nulo(coluna) ? c.Valor(coluna) : 0.0;
}

int Int(const CopiaMemoria& c, std::string_view coluna) {
    return c.Tem(coluna) && !c.Nulo(coluna) ? c.Inteiro(coluna) : 0;
}

long long Int64(const CopiaMemoria& c, std::string_view coluna) {
    return c.Tem(coluna) && !c.Nulo(coluna) ? c.Campo(coluna).AsInt64() : 0;
}

// Only texto is trimmed; valor must come without outer blanks, or it cannot match. A blank texto
// equals only an empty valor.
bool Igual(std::string_view texto, std::string_view valor) {
    std::size_t a = texto.find_first_not_of(' ');
    if (a == std::string_view::npos) return valor.empty();
    std::size_t b = texto.find_last_not_of(' ');
    texto = texto.substr(a, b - a + 1);
    if (texto.size() != valor.size()) return false;
    for (std::size_t i = 0; i < texto.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(texto[i])) != std::toupper(static_cast<unsigned char>(valor[i])))
            return false;
    return true;
}

void BasePCC(TdmIntegracaoFinanceiraServer& m, bool incide, double valorTitulo) {
    // Both bases are cleared first, so a title without withholding does not inherit the previous
    // title's values.
    m.Base_PCC_NF = 0;
    m.Base_PCC_Titulo = 0;
    const CopiaMemoria& nota = m.cdsInformacaoNota;
    if (incide) {
        if (Num(nota, "VAL_BASE_PIS_SUBTRIBUTA") > 0)
            m.Base_PCC_NF = Num(nota, "VAL_BASE_PIS_SUBTRIBUTA");
        else if (Num(nota, "VAL_BASE_COFINS_SUBTRIBUTA") > 0)
            m.Base_PCC_NF = Num(nota, "VAL_BASE_COFINS_SUBTRIBUTA");
    }
    const double total = Num(nota, "TOT_NOTA_FISCAL");
    // The title takes its proportional share: 500 of a 2000 invoice with a base of 1000 gives
    // 250.00. The test on total prevents a division by zero.
    if (m.Base_PCC_NF > 0 && total != 0) m.Base_PCC_Titulo = Duas(valorTitulo / total * m.Base_PCC_NF);
}

}  // namespace dms::titulos
