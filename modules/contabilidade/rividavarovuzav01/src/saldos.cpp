// Balances from the ledger: the year's opening balance of the accounts (or
// by division) plus the debits less the credits of their entries (or of the
// entries' division lines), or the same from the summarised balances.
#include "saldos.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/strings.h"

namespace rividavarovuzav01 {

namespace db = dms::db;

// True when one of the seven division lists has a value. Abertura and Movimento choose between the
// plain table and the division table by it; revendasFora and historicosFora do not count as
// division filters.
bool Filtro::TemDivisao() const {
    return !revendasDivisao.empty() || !centrosCusto.empty() || !fontes.empty() || !categorias.empty() ||
           !secoes.empty() || !tiposItem.empty() || !modalidades.empty();
}

// Cuts at commas and semicolons alike, even inside quotes, and drops items left blank: "'P', S;;T"
// gives P, S and T.
std::vector<std::string> ListaTextos(const std::string& texto) {
    std::vector<std::string> itens;
    std::string atual;
    auto fecha = [&] {
        std::string t = kdt::Trim(atual);
        // Takes off one pair of quotes after trimming, so blanks inside the quotes stay. The size
        // test keeps a lone quote from being taken for both ends, which would make size() - 2 wrap
        // around.
        if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') t = t.substr(1, t.size() - 2);
        if (!t.empty()) itens.push_back(t);
        atual.clear();
    };
    for (char c : texto) {
        if (c == ',' || c == ';') fecha();
        else atual += c;
    }
    // The last item has no separator after it, so it is closed here.
    fecha();
    return itens;
}

std::vector<int> ListaInteiros(const std::string& texto) {
    std::vector<int> numeros;
    for (const std::string& item : ListaTextos(texto)) {
        // One bad item refuses the whole list, and the message carries the full text rather than
        // the item.
        if (!kdt::IsNumber(item)) throw std::runtime_error("Lista de códigos inválida: " + texto);
        const int n = static_cast<int>(kdt::StrToFloat(item));
        // "0,3" gives {3}, and "0" alone gives an empty list, which Condicoes::Em later treats as
        // no filter.
        if (n != 0) numeros.push_back(n);
    }
    return numeros;
}

// Values are added to what the filter already holds, so a field written twice gathers both lists.
// The semicolon separates fields here, so a field's values can be parted by commas alone: in
// "FONTE=1;2" the part "2" has no equals sign and raises. Fields read before the raise stay in the
// filter.
void LeSQLDivisao(const std::string& texto, Filtro& filtro) {
    std::size_t inicio = 0;
    // The limit is inclusive because a final semicolon leaves inicio equal to the size; substr
    // then gives an empty part, which is skipped.
    while (inicio <= texto.size()) {
        const std::size_t fim = texto.find(';', inicio);
        const std::string parte = kdt::Trim(texto.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
        if (!parte.empty()) {
            const std::size_t igual = parte.find('=');
            if (igual == std::string::npos) throw std::runtime_error("Filtro de divisão inválido: " + parte);
            const std::string campo = kdt::UpperCase(kdt::Trim(parte.substr(0, igual)));
            const std::string lista = parte.substr(igual + 1);
            if (campo == "REVENDA_DIVISAO") for (int v : ListaInteiros(lista)) filtro.revendasDivisao.push_back(v);
            else if (campo == "CENTRO_CUSTO") for (int v : ListaInteiros(lista)) filtro.centrosCusto.push_back(v);
            else if (campo == "FONTE") for (int v : ListaInteiros(lista)) filtro.fontes.push_back(v);
            else if (campo == "CATEGORIA") for (int v : ListaInteiros(lista)) filtro.categorias.push_back(v);
            else if (campo == "SECAO_OFICINA") for (int v : ListaInteiros(lista)) filtro.secoes.push_back(v);
            else if (campo == "TIPO_ITEM") for (auto& v : ListaTextos(lista)) filtro.tiposItem.push_back(v);
            else if (campo == "MODALIDADE_OPERACAO") for (auto& v : ListaTextos(lista)) filtro.modalidades.push_back(v);
            else throw std::runtime_error("Filtro de divisão inválido: " + parte);
        }
        if (fim == std::string::npos) break;
        inicio = fim + 1;
    }
}

namespace {

// A statement's conditions with their values, every value a bound parameter.
class Condicoes {
public:
    // The column goes into the statement text as it stands, the value only as a parameter, so
    // columns must come from the code and not from input.
    void Igual(const std::string& coluna, db::ParamValue valor) {
        texto_ += fmt::format(" and {} = :{}", coluna, Nome(std::move(valor)));
    }
    // Parameters named in the condition must come from Nome of this same object, or Params would
    // not carry them.
    void Texto(const std::string& condicao) { texto_ += " and " + condicao; }
    // The number of stored values gives the name, P0, P1 and so on, so a name is not repeated
    // within one object. It must be taken before the value is stored.
    std::string Nome(db::ParamValue valor) {
        const std::string nome = fmt::format("P{}", params_.size());
        params_.emplace_back(nome, std::move(valor.Get()));
        return nome;
    }
    template <class T>
    void Em(const std::string& coluna, const std::vector<T>& valores, bool fora = false) {
        // An empty list adds no condition at all, so it widens the query instead of emptying it.
        // Callers for whom empty means no rows must stop earlier, as Saldo does.
        if (valores.empty()) return;
        std::string lista;
        // Two values on a fresh object give ":P0, :P1".
        for (const T& v : valores) lista += (lista.empty() ? ":" : ", :") + Nome(v);
        // Leaving out keeps the rows without a value.
        texto_ += fmt::format(" and {} in ({})", fora ? "coalesce(" + coluna + ", 0) not" : coluna, lista);
    }
    const std::string& Texto() const { return texto_; }
    db::Params Params() const {
        db::Params p;
        for (const auto& [nome, valor] : params_) p.Add(nome, valor);
        return p;
    }

private:
    std::string texto_;
    std::vector<std::pair<std::string, db::Value>> params_;
};

struct Conta {
    std::string nivel;
    std::string superiora;
};

// The analytic accounts a query sums: the account itself when analytic,
// else every analytic account below it.
std::vector<std::string> ContasAnaliticas(db::Connection& db, const Filtro& f) {
    // The chart is read for the filter's own branch even when geral is set; the accounts found are
    // then applied to all the branches summed. Codes are trimmed so that they match the trimmed
    // f.conta.
    std::map<std::string, Conta> plano;
    for (const db::Row& r : db.Query("select CONTA, NIVEL, CONTA_SUPERIORA from CTB_CONTA where EMPRESA = :E and "
                                     "REVENDA = :R",
                                     {{"E", f.empresa}, {"R", f.revenda}})
                                .Rows()) {
        plano[kdt::Trim(r.Get<std::string>("CONTA"))] = {kdt::Trim(r.Get<std::string>("NIVEL")),
                                                         kdt::Trim(r.Get<std::string>("CONTA_SUPERIORA"))};
    }
    const std::string conta = kdt::Trim(f.conta);
    std::string nivel = kdt::Trim(f.nivel);
    // With no level given, the chart decides. An account that is not in the chart counts as
    // analytic, so it is summed under its own code.
    if (nivel.empty()) {
        auto it = plano.find(conta);
        nivel = it == plano.end() ? "A" : it->second.nivel;
    }
    if (nivel == "A") return {conta};
    std::vector<std::string> analiticas;
    for (const auto& [codigo, c] : plano) {
        if (c.nivel != "A") continue;
        // Walk up the chain of superior accounts.
        std::string acima = c.superiora;
        // With 1.1.01 under 1.1 under 1, a query for 1 compares 1.1, then 1, and takes 1.1.01. The
        // limit of 50 steps ends the walk when superior accounts form a loop; a superior absent
        // from the chart ends it too.
        for (int passos = 0; !acima.empty() && passos < 50; ++passos) {
            if (acima == conta) {
                analiticas.push_back(codigo);
                break;
            }
            auto it = plano.find(acima);
            acima = it == plano.end() ? std::string() : it->second.superiora;
        }
    }
    return analiticas;
}

std::vector<int> Revendas(db::Connection& db, const Filtro& f) {
    std::vector<int> revendas;
    if (f.geral) {
        for (const db::Row& r :
             db.Query("select REVENDA from GER_REVENDA where EMPRESA = :E order by REVENDA", {{"E", f.empresa}}).Rows())
            revendas.push_back(r.Get<int>("REVENDA"));
    } else {
        revendas.push_back(f.revenda);
    }
    // The exclusion also applies to a single branch, so the result can be empty.
    std::erase_if(revendas, [&](int r) { return std::find(f.revendasFora.begin(), f.revendasFora.end(), r) != f.revendasFora.end(); });
    return revendas;
}

// The prefix is the table alias with its dot, or empty for a statement on one table. Lists of
// different columns must all match, values within a list are alternatives.
void Divisoes(Condicoes& c, const Filtro& f, const std::string& pre) {
    c.Em(pre + "REVENDA_DIVISAO", f.revendasDivisao);
    c.Em(pre + "CENTRO_CUSTO", f.centrosCusto);
    c.Em(pre + "FONTE", f.fontes);
    c.Em(pre + "CATEGORIA", f.categorias);
    c.Em(pre + "SECAO_OFICINA", f.secoes);
    c.Em(pre + "TIPO_ITEM", f.tiposItem);
    c.Em(pre + "MODALIDADE_OPERACAO", f.modalidades);
}

// The conditions all begin with " and ", hence the neutral 1 = 1 before them. The opening text
// must end before its where, and its coalesce turns a sum over no rows into 0.
double Soma(db::Connection& db, const std::string& inicio, const Condicoes& c) {
    return db.Query(inicio + " where 1 = 1" + c.Texto(), c.Params()).Scalar<double>();
}

double Abertura(db::Connection& db, const Filtro& f, const std::vector<std::string>& contas,
                const std::vector<int>& revendas) {
    Condicoes c;
    c.Igual("EMPRESA", f.empresa);
    c.Em("REVENDA", revendas);
    c.Em("CONTA", contas);
    // Integer division leaves the year: 202403 / 100 is 2024.
    c.Igual("ANO", f.anoMesIni / 100);
    if (!f.TemDivisao()) return Soma(db, "select coalesce(sum(SALDO), 0) from CTB_SALDO_ANTERIOR", c);
    Divisoes(c, f, "");
    return Soma(db, "select coalesce(sum(SALDO), 0) from CTB_SALDO_ANTERIOR_DIVISAO", c);
}

void Periodo(Condicoes& c, const Filtro& f, const std::string& pre) {
    // C++ does not fix the order in which the two Nome calls run, so the numbers may be swapped,
    // but each name stays tied to its own value.
    c.Texto(fmt::format("{0}ANO_MES between :{1} and :{2}", pre, c.Nome(f.anoMesIni), c.Nome(f.anoMesFim)));
    // The day limits bind in the end months alone. From 202401 day 10 to 202403 day 5, January
    // counts from the 10th, February whole and March up to the 5th; within a single month both
    // limits apply together.
    if (f.diaIni > 0)
        c.Texto(fmt::format("({0}ANO_MES <> :{1} or {0}DIA >= :{2})", pre, c.Nome(f.anoMesIni), c.Nome(f.diaIni)));
    if (f.diaFim > 0)
        c.Texto(fmt::format("({0}ANO_MES <> :{1} or {0}DIA <= :{2})", pre, c.Nome(f.anoMesFim), c.Nome(f.diaFim)));
}

double Movimento(db::Connection& db, const Filtro& f, const std::vector<std::string>& contas,
                 const std::vector<int>& revendas) {
    Condicoes c;
    c.Igual("L.EMPRESA", f.empresa);
    c.Em("L.REVENDA", revendas);
    c.Em("L.CONTA", contas);
    Periodo(c, f, "L.");
    c.Em("L.HISTORICO_PADRAO", f.historicosFora, true);
    if (!f.TemDivisao())
        return Soma(db,
                    "select coalesce(sum(case when L.NATUREZA = 'D' then L.VAL_LANCAMENTO else -L.VAL_LANCAMENTO end), 0) "
                    "from CTB_LANCAMENTO L",
                    c);
    // From here the sum is over division lines: the sign still comes from the entry, the value
    // from the line. The inner join leaves out entries that have no lines.
    Divisoes(c, f, "D.");
    return Soma(db,
                "select coalesce(sum(case when L.NATUREZA = 'D' then D.VAL_DIVISAO else -D.VAL_DIVISAO end), 0) "
                "from CTB_LANCAMENTO L join CTB_LANCAMENTO_DIVIDIDO D on D.EMPRESA = L.EMPRESA and D.REVENDA = "
                "L.REVENDA and D.ANO_MES = L.ANO_MES and D.LANCAMENTO = L.LANCAMENTO",
                c);
}

// The summarised balances keep one row per division type: the branch
// division ("R") without a filter, else the first division filtered.
double MovimentoSumarizado(db::Connection& db, const Filtro& f, const std::vector<std::string>& contas,
                           const std::vector<int>& revendas) {
    Condicoes c;
    c.Igual("EMPRESA", f.empresa);
    c.Em("REVENDA", revendas);
    c.Em("CONTA", contas);
    // Whole months are summed here; the day limits and historicosFora play no part.
    c.Texto(fmt::format("ANO_MES between :{} and :{}", c.Nome(f.anoMesIni), c.Nome(f.anoMesFim)));
    // DIVISAO is compared with codes of all the types, so the numeric ones are turned into text to
    // share one list type.
    auto numeros = [](const std::vector<int>& v) {
        std::vector<std::string> t;
        for (int n : v) t.push_back(std::to_string(n));
        return t;
    };
    const std::vector<std::pair<const char*, std::vector<std::string>>> tipos{
        {"C", numeros(f.centrosCusto)}, {"F", numeros(f.fontes)},  {"G", numeros(f.categorias)},
        {"S", numeros(f.secoes)},       {"T", f.tiposItem},        {"M", f.modalidades},
        {"R", numeros(f.revendasDivisao)}};
    std::string tipo = "R";
    // The order of tipos is the order of preference. With fontes {2} and categorias {5}, the query
    // takes type F and division 2, and the categories are not applied.
    for (const auto& [t, valores] : tipos) {
        if (valores.empty()) continue;
        tipo = t;
        c.Em("DIVISAO", valores);
        break;
    }
    // Needed with or without a filter: the same movement is held once per division type, so
    // without this condition it would be added several times.
    c.Igual("TIPO_DIVISAO", tipo);
    return Soma(db, "select coalesce(sum(VAL_DEBITO - VAL_CREDITO), 0) from CTB_SALDO_ATUAL", c);
}

}  // namespace

double Saldo(db::Connection& db, const Filtro& f) {
    const std::vector<std::string> contas = ContasAnaliticas(db, f);
    const std::vector<int> revendas = Revendas(db, f);
    // This must come before the sums. Condicoes::Em ignores an empty list, so no accounts or no
    // branches would otherwise sum all of them.
    if (contas.empty() || revendas.empty()) return 0;
    double saldo = f.comAbertura ? Abertura(db, f, contas, revendas) : 0;
    saldo += f.sumarizado ? MovimentoSumarizado(db, f, contas, revendas) : Movimento(db, f, contas, revendas);
    // Rounds to two decimals to drop binary remainders: 0.1 + 0.2 comes out as 0.3. Halves go away
    // from zero.
    return std::round(saldo * 100) / 100;
}

}  // namespace rividavarovuzav01
