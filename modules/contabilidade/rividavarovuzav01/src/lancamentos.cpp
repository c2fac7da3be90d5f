// The package's writing operations: the result calculation, the year-end
// closing and the recomposition of opening balances, journal entries written
// from a line or deleted, and its lookups.
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/transport/callback.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rividavarovuzav01/contabilidade_bd.h"
#include "saldos.h"

namespace rividavarovuzav01 {

namespace db = dms::db;

namespace {

// A journal line to write.
struct Linha {
    int empresa = 0;
    int revenda = 0;
    int anoMes = 0;
    int dia = 0;
    std::string conta;
    // 'D' for debit or 'C' for credit. The value itself is written as a positive amount, and this
    // letter gives its side.
    char natureza = 'D';
    double valor = 0;
    int lcoOrigem = 0;  // 0: a main entry
    int historico = 0;
    std::string complemento;
    // Empty is stored as null, which is distinct from a document number of 0.
    std::optional<int> documento;
    // ApuraResultado replaces this with "A", the mark RetornaDataUltApuracao later searches for.
    std::string origem = "M";
    // 0 means the entry's own branch; Grava puts revenda in its place.
    int revendaDivisao = 0;
    int centroCusto = 0;
};

// Entry numbers come from the sequence the accounting integration draws
// from, so sessions writing at once never take the same number.
int NovoLancamento(db::Connection& db) {
    // Each database has its own way of reading a sequence. Any kind other than the two named gets
    // the form that selects from RDB$DATABASE, which is Firebird's.
    const std::string& tipo = db.Kind();
    const char* sql = tipo == "SQLSERVER" ? "select next value for GEN_CTB_LANCAMENTO"
                      : tipo == "ORACLE"  ? "select GEN_CTB_LANCAMENTO.nextval from dual"
                                          : "select next value for GEN_CTB_LANCAMENTO from RDB$DATABASE";
    return db.QueryRaw(sql).Scalar<int>();
}

// Optional numbers are kept as 0 in Linha but stored as null, so 0 never reaches the column as if
// it were a real code.
std::optional<int> Opcional(int v) { return v > 0 ? std::optional<int>(v) : std::nullopt; }

// Adds a division line's value to the summarised balances of its account and
// month: the branch division ("R") and, when it has one, its cost centre
// ("C"); a negative sign takes it out.
void Sumariza(db::Connection& db, int empresa, int revenda, const std::string& conta, int anoMes, char natureza,
              int revendaDivisao, int centroCusto, double valor) {
    // The value goes to one side and the other gets 0, so one statement serves both natures.
    // Taking out a debit of 100 adds -100 to the debits; it does not add 100 to the credits.
    const double debito = natureza == 'D' ? valor : 0;
    const double credito = natureza == 'D' ? 0 : valor;
    std::vector<std::pair<std::string, std::string>> divisoes{{"R", std::to_string(revendaDivisao)}};
    // The "C" row repeats the value already in the "R" row. They are two views of the same line,
    // so adding the two types together would count it twice.
    if (centroCusto > 0) divisoes.emplace_back("C", std::to_string(centroCusto));
    for (const auto& [tipo, divisao] : divisoes) {
        const db::Params p{{"E", empresa}, {"R", revenda},  {"C", conta},       {"AM", anoMes}, {"T", tipo},
                           {"DV", divisao}, {"A", anoMes / 100}, {"VD", debito}, {"VC", credito}};
        // Update first, and insert only when no row was touched. Two sessions may both find no row
        // and both insert; the unique violation this can raise is one of the cases kEscrita
        // retries.
        if (db.Execute("update CTB_SALDO_ATUAL set VAL_DEBITO = coalesce(VAL_DEBITO, 0) + :VD, VAL_CREDITO = "
                       "coalesce(VAL_CREDITO, 0) + :VC where EMPRESA = :E and REVENDA = :R and CONTA = :C and "
                       "ANO_MES = :AM and TIPO_DIVISAO = :T and DIVISAO = :DV and ANO = :A",
                       p) == 0)
            db.Execute("insert into CTB_SALDO_ATUAL (EMPRESA, REVENDA, CONTA, ANO_MES, TIPO_DIVISAO, DIVISAO, ANO, "
                       "VAL_DEBITO, VAL_CREDITO) values (:E, :R, :C, :AM, :T, :DV, :A, :VD, :VC)",
                       p);
    }
}

// Writes the entry and its one division line, and keeps the summarised
// balances; answers its number.
int Grava(db::Connection& db, const Linha& l) {
    // A number already taken in the month (entries keyed by hand) is passed by.
    int numero = NovoLancamento(db);
    // The check covers company, branch and month, so a number may recur in another month. Numbers
    // that are skipped are simply lost from the sequence.
    while (db.Query("select count(*) from CTB_LANCAMENTO where EMPRESA = :E and REVENDA = :R and ANO_MES = :AM and "
                    "LANCAMENTO = :L",
                    {{"E", l.empresa}, {"R", l.revenda}, {"AM", l.anoMes}, {"L", numero}})
               .Scalar<int>() > 0)
        numero = NovoLancamento(db);
    // A main entry gets a null LCO_ORIGEM and a counterpart gets its main entry's number.
    // ExcluiLancamentoSelecionado relies on that link to find the whole group.
    db.Execute("insert into CTB_LANCAMENTO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, DIA, CONTA, NATUREZA, VAL_LANCAMENTO, "
               "LCO_ORIGEM, HISTORICO_PADRAO, HIS_COMPLEMENTAR, DOCUMENTO, ORIGEM) values (:E, :R, :AM, :L, :DIA, :C, :N, "
               ":V, :O, :H, :HC, :DOC, :ORI)",
               {{"E", l.empresa},
                {"R", l.revenda},
                {"AM", l.anoMes},
                {"L", numero},
                {"DIA", l.dia},
                {"C", l.conta},
                {"N", std::string(1, l.natureza)},
                {"V", l.valor},
                {"O", Opcional(l.lcoOrigem)},
                {"H", Opcional(l.historico)},
                {"HC", l.complemento},
                {"DOC", l.documento},
                {"ORI", l.origem}});
    // The single division line carries the full value, so the divisions always add up to the
    // entry. REVENDA_DIVISAO may name another branch, while REVENDA_ORIGEM keeps the one that
    // wrote it.
    db.Execute("insert into CTB_LANCAMENTO_DIVIDIDO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, SEQUENCIA, REVENDA_DIVISAO, "
               "REVENDA_ORIGEM, CENTRO_CUSTO, VAL_DIVISAO) values (:E, :R, :AM, :L, 1, :RD, :RD2, :CC, :V)",
               {{"E", l.empresa},
                {"R", l.revenda},
                {"AM", l.anoMes},
                {"L", numero},
                {"RD", l.revendaDivisao > 0 ? l.revendaDivisao : l.revenda},
                {"RD2", l.revenda},
                {"CC", Opcional(l.centroCusto)},
                {"V", l.valor}});
    // Must use the same branch fallback as the division line above. Otherwise a later deletion,
    // which reads that line, would subtract from a different summary row.
    Sumariza(db, l.empresa, l.revenda, l.conta, l.anoMes, l.natureza, l.revendaDivisao > 0 ? l.revendaDivisao : l.revenda,
             l.centroCusto, l.valor);
    return numero;
}

// Concurrent writers of the same account and month wait for each other.
const db::TransactionOptions kEscrita{.retryConflictsFor = std::chrono::seconds(30), .retryUniqueViolations = true};

// Strict reading for values that must be present: text that is not a number throws, with oque
// naming the field in the message.
int Inteiro(const std::string& texto, const char* oque) {
    const std::string t = kdt::Trim(texto);
    if (!kdt::IsNumber(t)) throw std::runtime_error(fmt::format("{} inválido: {}", oque, texto));
    return static_cast<int>(std::lround(kdt::StrToFloat(t)));
}

// Lenient reading for optional fields: blank or non-numeric text becomes 0, which the callers
// treat as not given.
int InteiroOuZero(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    return kdt::IsNumber(t) ? static_cast<int>(std::lround(kdt::StrToFloat(t))) : 0;
}

// "1234.56" or "1234,56".
double Valor(const std::string& texto) {
    std::string t = kdt::Trim(texto);
    // Commas become points only when there is no point yet. "1234,56" is read as 1234.56, but
    // "1.234,56" keeps its comma, parsing stops there, and the text is refused instead of being
    // taken as 1.234.
    if (t.find('.') == std::string::npos)
        for (char& c : t)
            if (c == ',') c = '.';
    std::size_t lido = 0;
    double v = 0;
    try {
        v = std::stod(t, &lido);
    } catch (const std::exception&) {
        lido = 0;
    }
    // lido must cover the whole text, so trailing characters are an error and not silently
    // dropped. A failed parse set it to 0 and ends here too, as do zero and negative values.
    if (t.empty() || lido != t.size() || v <= 0) throw std::runtime_error("Valor do lançamento inválido: " + texto);
    // Rounds to cents, so that the entry, its division line and the summary all receive the same
    // amount.
    return std::round(v * 100) / 100;
}

// Splits on the bar and trims each piece. Empty pieces are kept so that positions stay fixed:
// "a||b" gives three fields, and an empty line gives one empty field. Callers check the size
// before indexing.
std::vector<std::string> Campos(const std::string& linha) {
    std::vector<std::string> campos;
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t fim = linha.find('|', inicio);
        campos.push_back(kdt::Trim(linha.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio)));
        if (fim == std::string::npos) break;
        inicio = fim + 1;
    }
    return campos;
}

// Result accounts are those whose code begins with "3" or after.
bool ContaResultado(const std::string& conta) { return !conta.empty() && conta[0] >= '3' && conta[0] <= '9'; }
// Complements ContaResultado without covering everything: a code starting with 0 or a letter
// belongs to neither group, so neither the closing nor the recomposition touches it.
bool ContaPatrimonial(const std::string& conta) { return !conta.empty() && (conta[0] == '1' || conta[0] == '2'); }

// The callback is optional; without one the message is dropped and the work goes on.
void Avisa(dms::transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

// Lists the level "A" accounts of the branch that satisfy the given test, in code order. The test
// runs on the trimmed code, so padding in the column does not matter.
std::vector<std::string> Analiticas(db::Connection& db, int empresa, int revenda, bool (*que)(const std::string&)) {
    std::vector<std::string> contas;
    for (const db::Row& r : db.Query("select CONTA from CTB_CONTA where EMPRESA = :E and REVENDA = :R and NIVEL = 'A' "
                                     "order by CONTA",
                                     {{"E", empresa}, {"R", revenda}})
                                .Rows()) {
        const std::string c = kdt::Trim(r.Get<std::string>("CONTA"));
        if (que(c)) contas.push_back(c);
    }
    return contas;
}

// Opening balances of year anoOrigem + 1 of the balance accounts: the
// opening of anoOrigem plus its entries.
void RecompoeContas(db::Connection& db, int empresa, int revenda, int anoOrigem) {
    const auto contas = Analiticas(db, empresa, revenda, ContaPatrimonial);
    // Clears the target year first, so that running it again replaces the openings instead of
    // duplicating them. This can precede the calculation because the balances below come from
    // anoOrigem, not from the year being deleted.
    db.Execute("delete from CTB_SALDO_ANTERIOR where EMPRESA = :E and REVENDA = :R and ANO = :A and "
               "substring(CONTA from 1 for 1) in ('1', '2')",
               {{"E", empresa}, {"R", revenda}, {"A", anoOrigem + 1}});
    for (const std::string& conta : contas) {
        Filtro f;
        f.empresa = empresa;
        f.revenda = revenda;
        f.anoMesIni = anoOrigem * 100 + 1;
        // The whole year, months 01 to 12: origin 2024 covers 202401 to 202412 and produces the
        // opening of 2025.
        f.anoMesFim = anoOrigem * 100 + 12;
        f.comAbertura = true;
        f.conta = conta;
        f.nivel = "A";
        const double saldo = Saldo(db, f);
        // No row is written for a zero balance, so a missing row means an opening of zero.
        if (saldo == 0) continue;
        db.Execute("insert into CTB_SALDO_ANTERIOR (EMPRESA, REVENDA, CONTA, ANO, SALDO) values (:E, :R, :C, :A, :S)",
                   {{"E", empresa}, {"R", revenda}, {"C", conta}, {"A", anoOrigem + 1}, {"S", saldo}});
    }
}

// The same per division: the opening by division of anoOrigem plus the
// division lines of its entries, per account and division.
void RecompoeDivisoes(db::Connection& db, int empresa, int revenda, int anoOrigem) {
    static const char* kColunas = "CONTA, REVENDA_DIVISAO, TIPO_ITEM, CATEGORIA, CENTRO_CUSTO, MODALIDADE_OPERACAO, "
                                  "SECAO_OFICINA, FONTE";
    // One combination of account and division values. The original column values are kept beside
    // the total so they can be written back unchanged, nulls included.
    struct Grupo {
        std::vector<db::Value> chave;
        double saldo = 0;
    };
    std::map<std::string, Grupo> grupos;
    auto soma = [&](const std::vector<db::Row>& linhas) {
        for (const db::Row& r : linhas) {
            // Both queries must return the eight columns of kColunas in this order, followed by
            // the sum at index 8; everything here goes by position.
            std::vector<db::Value> chave(r.Values().begin(), r.Values().begin() + 8);
            const std::string conta = kdt::Trim(db::ValueAs<std::string>(chave[0]));
            if (!ContaPatrimonial(conta)) continue;
            std::string id;
            // The text key lets the opening and the movement of one combination meet in the same
            // group. Trimming removes padding differences, and the \x01 mark keeps a null division
            // apart from an empty one.
            for (const db::Value& v : chave) id += (v.IsNull() ? std::string("\x01") : kdt::Trim(db::ValueAs<std::string>(v))) + "|";
            Grupo& g = grupos[id];
            g.chave = chave;
            // The two queries add into the same total: an opening of 500.00 and a movement of
            // -200.00 for one combination leave 300.00.
            g.saldo += db::ValueAs<double>(r.Values()[8]);
        }
    };
    soma(db.Query(fmt::format("select {0}, sum(SALDO) from CTB_SALDO_ANTERIOR_DIVISAO where EMPRESA = :E and "
                              "REVENDA = :R and ANO = :A group by {0}",
                              kColunas),
                  {{"E", empresa}, {"R", revenda}, {"A", anoOrigem}})
             .Rows());
    // Debits count as positive and credits as negative, the same sign the stored openings use, so
    // the sums can be added directly.
    soma(db.Query("select L.CONTA, D.REVENDA_DIVISAO, D.TIPO_ITEM, D.CATEGORIA, D.CENTRO_CUSTO, D.MODALIDADE_OPERACAO, "
                  "D.SECAO_OFICINA, D.FONTE, sum(case when L.NATUREZA = 'D' then D.VAL_DIVISAO else -D.VAL_DIVISAO end) "
                  "from CTB_LANCAMENTO L join CTB_LANCAMENTO_DIVIDIDO D on D.EMPRESA = L.EMPRESA and D.REVENDA = "
                  "L.REVENDA and D.ANO_MES = L.ANO_MES and D.LANCAMENTO = L.LANCAMENTO where L.EMPRESA = :E and "
                  "L.REVENDA = :R and L.ANO_MES between :I and :F group by L.CONTA, D.REVENDA_DIVISAO, D.TIPO_ITEM, "
                  "D.CATEGORIA, D.CENTRO_CUSTO, D.MODALIDADE_OPERACAO, D.SECAO_OFICINA, D.FONTE",
                  {{"E", empresa}, {"R", revenda}, {"I", anoOrigem * 100 + 1}, {"F", anoOrigem * 100 + 12}})
             .Rows());
    // Only accounts starting with 1 or 2 are deleted, matching the filter in soma. Rows of other
    // accounts in the target year stay.
    db.Execute("delete from CTB_SALDO_ANTERIOR_DIVISAO where EMPRESA = :E and REVENDA = :R and ANO = :A and "
               "substring(CONTA from 1 for 1) in ('1', '2')",
               {{"E", empresa}, {"R", revenda}, {"A", anoOrigem + 1}});
    const std::string tipo = db.Kind();
    const std::string sequencia = tipo == "SQLSERVER" ? "next value for GEN_CTB_SALDO_ANTERIOR_DIVISAO"
                                  : tipo == "ORACLE"  ? "GEN_CTB_SALDO_ANTERIOR_DIVISAO.nextval"
                                                      : "next value for GEN_CTB_SALDO_ANTERIOR_DIVISAO";
    for (const auto& [id, g] : grupos) {
        // Adding doubles can leave a tiny residue where debits and credits cancel. Rounding to
        // cents first lets the zero test drop those groups.
        const double saldo = std::round(g.saldo * 100) / 100;
        if (saldo == 0) continue;
        db::Params p{{"E", empresa}, {"R", revenda}, {"A", anoOrigem + 1}, {"S", saldo}};
        // The names follow the column order of kColunas, because each is paired with the key value
        // at the same index.
        const char* nomes[] = {"C", "RD", "TI", "CAT", "CC", "MO", "SO", "FO"};
        for (int i = 0; i < 8; ++i) p.Add(nomes[i], g.chave[i]);
        db.Execute("insert into CTB_SALDO_ANTERIOR_DIVISAO (SEQUENCIA, EMPRESA, REVENDA, ANO, CONTA, REVENDA_DIVISAO, "
                   "TIPO_ITEM, CATEGORIA, CENTRO_CUSTO, MODALIDADE_OPERACAO, SECAO_OFICINA, FONTE, SALDO) values (" +
                       sequencia + ", :E, :R, :A, :C, :RD, :TI, :CAT, :CC, :MO, :SO, :FO, :S)",
                   p);
    }
}

// Gives 0 for anything that is not a year from 1900 to 9999. Callers test for that 0 instead of
// catching an exception.
int AnoDe(const std::string& texto) {
    const int ano = InteiroOuZero(texto);
    return ano >= 1900 && ano <= 9999 ? ano : 0;
}

}  // namespace

bool TddmContabilidadeBD::ApuraResultado(int pAnoMes, const std::string& pedtAnoReferencia,
                                         const std::string& pedtDiaLancamento, const std::string& pedtHistPadrao,
                                         const std::string& pcontaEspecifica, bool, std::string& plblCred,
                                         std::string& plblDeb, std::string& plblResultado, std::string& pMensagem,
                                         bool pDefinitivo, bool, bool, const std::string&) {
    db::Connection& db = Db();
    // pAnoMes may be a full year and month or just a month from 1 to 12: 3 with the reference year
    // "2024" gives 202403. An unreadable year leaves only 3, which the check below rejects.
    const int anoMes = pAnoMes > 12 ? pAnoMes : AnoDe(pedtAnoReferencia) * 100 + pAnoMes;
    const int mes = anoMes % 100;
    if (anoMes / 100 < 1900 || mes < 1 || mes > 12) {
        pMensagem = "Mês de apuração inválido.";
        return false;
    }
    // An account given by the caller wins; the registered closing account is looked up only when
    // none is given.
    std::string encerramento = kdt::Trim(pcontaEspecifica);
    if (encerramento.empty())
        encerramento = kdt::Trim(db.Query("select CONTA from CTB_CONTA_ENCERRAMENTO where EMPRESA = :E and REVENDA = :R",
                                          {{"E", Empresa()}, {"R", Revenda()}})
                                     .OptionalScalar<std::string>()
                                     .value_or(""));
    if (encerramento.empty()) {
        pMensagem = "Conta de encerramento não cadastrada.";
        return false;
    }
    // The balance of each result account up to the month (earlier closings
    // included), brought to zero.
    std::vector<std::pair<std::string, double>> saldos;
    double credito = 0, debito = 0;
    for (const std::string& conta : Analiticas(db, Empresa(), Revenda(), ContaResultado)) {
        Filtro f;
        f.empresa = Empresa();
        f.revenda = Revenda();
        // January to the month being closed. Since earlier closings count, a second closing in the
        // year takes only what is still open: after one in March, a June closing picks up April to
        // June plus anything added late.
        f.anoMesIni = anoMes / 100 * 100 + 1;
        f.anoMesFim = anoMes;
        f.conta = conta;
        f.nivel = "A";
        const double saldo = Saldo(db, f);
        if (saldo == 0) continue;
        saldos.emplace_back(conta, saldo);
        (saldo > 0 ? debito : credito) += std::abs(saldo);
    }
    // Positive is a profit. Revenue with a balance of -1000.00 and expense with 600.00 give
    // credito 1000, debito 600 and a result of 400.00.
    const double resultado = std::round((credito - debito) * 100) / 100;
    plblCred = kdt::FormatFloat("#,##0.00", credito);
    plblDeb = kdt::FormatFloat("#,##0.00", debito);
    plblResultado = kdt::FormatFloat("#,##0.00", resultado);
    // The three totals are already filled in, so a simulation shows the same figures as a
    // definitive run but writes nothing.
    if (!pDefinitivo) {
        pMensagem = "Simulação da apuração concluída.";
        return true;
    }
    if (saldos.empty()) {
        pMensagem = "Não há saldo nas contas de resultado.";
        return true;
    }
    // A missing or impossible day falls back to the last day of the month: "31" for February 2024
    // becomes 29.
    int dia = InteiroOuZero(pedtDiaLancamento);
    const int ultimo = kdt::Dia(kdt::UltimoDia(kdt::EncodeDate(anoMes / 100, mes, 1)));
    if (dia < 1 || dia > ultimo) dia = ultimo;
    // All the lines are written or none. The block may be run again after a conflict, so the line
    // and the main entry's number are created inside it and start fresh each time.
    db::RunInTransaction(db, [&] {
        Linha l;
        l.empresa = Empresa();
        l.revenda = Revenda();
        l.anoMes = anoMes;
        l.dia = dia;
        l.historico = InteiroOuZero(pedtHistPadrao);
        l.complemento = fmt::format("Apuração do resultado {:02}/{}", mes, anoMes / 100);
        l.origem = "A";
        int principal = 0;
        for (const auto& [conta, saldo] : saldos) {
            l.conta = conta;
            // The opposite side of the balance, for the same amount, brings the account to zero.
            l.natureza = saldo > 0 ? 'C' : 'D';
            l.valor = std::abs(saldo);
            // The first line goes in with 0 and becomes the main entry. The later ones point to
            // it, which makes the closing one journal entry that can be deleted as a whole.
            l.lcoOrigem = principal;
            const int n = Grava(db, l);
            if (principal == 0) principal = n;
        }
        // Balances the entry. With revenue 1000 and expense 600, the lines are a debit of 1000, a
        // credit of 600 and this credit of 400 to the closing account. With a result of zero the
        // others already balance.
        if (resultado != 0) {
            l.conta = encerramento;
            l.natureza = resultado > 0 ? 'C' : 'D';
            l.valor = std::abs(resultado);
            l.lcoOrigem = principal;
            Grava(db, l);
        }
    }, kEscrita);
    pMensagem = "Apuração do resultado concluída.";
    return true;
}

// Packs month and day into one number so that the maximum is the latest date: 202403 and 31 give
// 20240331, unpacked below as 31/03/2024. With no closing entry the answer is an empty string.
std::string TddmContabilidadeBD::RetornaDataUltApuracao() {
    const auto data = Db().Query("select max(ANO_MES * 100 + DIA) from CTB_LANCAMENTO where EMPRESA = :E and "
                                 "REVENDA = :R and ORIGEM = 'A'",
                                 {{"E", Empresa()}, {"R", Revenda()}})
                          .OptionalScalar<std::int64_t>();
    if (!data || *data <= 0) return "";
    const std::int64_t d = *data;
    return fmt::format("{:02}/{:02}/{}", d % 100, d / 100 % 100, d / 10000);
}

void TddmContabilidadeBD::EncerramentoAnual(const std::string& pAno, std::string& pErro,
                                            dms::transport::Callback* cbPfMensagem) {
    // Taken outside the try, so a missing connection reaches the caller as an exception and not
    // through pErro.
    db::Connection& db = Db();
    const int ano = AnoDe(pAno);
    if (ano == 0) {
        pErro = "Ano de encerramento inválido: " + pAno;
        return;
    }
    try {
        // Both sets of openings belong to one transaction, so the account and division figures of
        // the new year cannot come from different runs.
        db::RunInTransaction(db, [&] {
            Avisa(cbPfMensagem, fmt::format("Saldos anteriores de {} por conta", ano + 1));
            RecompoeContas(db, Empresa(), Revenda(), ano);
            Avisa(cbPfMensagem, fmt::format("Saldos anteriores de {} por divisão", ano + 1));
            RecompoeDivisoes(db, Empresa(), Revenda(), ano);
        });
        pErro = "";
        Avisa(cbPfMensagem, fmt::format("Encerramento do ano {} concluído.", ano));
    } catch (const std::exception& e) {
        // A failure in the recomposition ends up as text in pErro, and an empty pErro tells the
        // caller it succeeded.
        pErro = e.what();
    }
}

bool TddmContabilidadeBD::RecompoeSaldoAnterior(const std::string& pAnoRecomposicao) {
    db::Connection& db = Db();
    const int ano = AnoDe(pAnoRecomposicao);
    if (ano == 0) return false;
    // The argument is the year whose opening is rebuilt, hence the step back: "2025" recalculates
    // from 2024. EncerramentoAnual takes the year being closed instead, so "2024" there writes the
    // same openings.
    db::RunInTransaction(db, [&] { RecompoeContas(db, Empresa(), Revenda(), ano - 1); });
    return true;
}

// Division counterpart of RecompoeSaldoAnterior, with the same meaning of the year. The two run
// separately, so both are needed for the account and division openings to agree after a change.
bool TddmContabilidadeBD::RecompoeSaldoAnteriorDivisao(const std::string& pAnoRecomposicao) {
    db::Connection& db = Db();
    const int ano = AnoDe(pAnoRecomposicao);
    if (ano == 0) return false;
    db::RunInTransaction(db, [&] { RecompoeDivisoes(db, Empresa(), Revenda(), ano - 1); });
    return true;
}

namespace {

// Date, history and complement of a line: "dd/mm/yyyy|...".
void LeData(const std::string& texto, Linha& l) {
    const kdt::TDateTime data = kdt::StrToDate(texto);
    l.anoMes = kdt::Ano(data) * 100 + kdt::Mes(data);
    l.dia = kdt::Dia(data);
}

Linha Base(const std::string& empresa, const std::string& revenda, const std::string& pDocumento,
           const std::string& pRevendaDivisao) {
    Linha l;
    l.empresa = Inteiro(empresa, "Empresa");
    l.revenda = Inteiro(revenda, "Revenda");
    // A document that is not a number is left empty and is not an error, whereas company and
    // branch above must be numeric.
    if (kdt::IsNumber(kdt::Trim(pDocumento))) l.documento = InteiroOuZero(pDocumento);
    l.revendaDivisao = InteiroOuZero(pRevendaDivisao);
    return l;
}

}  // namespace

// "dd/mm/yyyy|CONTA_DEBITO|CONTA_CREDITO|VALOR|HISTORICO_PADRAO|COMPLEMENTO|CENTRO_CUSTO"
void TddmContabilidadeBD::GravaLancamento(const std::string& linha, const std::string& empresa,
                                          const std::string& revenda, const std::string& pDocumento,
                                          const std::string& pRevendaDivisao, bool pchkCentroCustoConta) {
    db::Connection& db = Db();
    const auto c = Campos(linha);
    // The first four fields are required and both accounts must be filled in. The fields after
    // them are optional, so each is guarded by the size before it is read.
    if (c.size() < 4 || c[1].empty() || c[2].empty()) throw std::runtime_error("Linha de lançamento inválida: " + linha);
    Linha l = Base(empresa, revenda, pDocumento, pRevendaDivisao);
    LeData(c[0], l);
    l.valor = Valor(c[3]);
    l.historico = c.size() > 4 ? InteiroOuZero(c[4]) : 0;
    l.complemento = c.size() > 5 ? c[5] : "";
    const int centro = c.size() > 6 ? InteiroOuZero(c[6]) : 0;
    db::RunInTransaction(db, [&] {
        // Each side starts from its own copy of the common data, so nothing set for the debit
        // carries over to the credit.
        Linha debito = l;
        debito.conta = c[1];
        debito.natureza = 'D';
        // With pchkCentroCustoConta on, the cost centre goes only to result accounts. A debit to
        // an account starting with 3 and a credit to one starting with 1 leaves it on the debit
        // alone.
        debito.centroCusto = !pchkCentroCustoConta || ContaResultado(debito.conta) ? centro : 0;
        const int principal = Grava(db, debito);
        Linha credito = l;
        credito.conta = c[2];
        credito.natureza = 'C';
        // The debit is the main entry and the credit its counterpart, so the debit has to be
        // written first to supply the number.
        credito.lcoOrigem = principal;
        credito.centroCusto = !pchkCentroCustoConta || ContaResultado(credito.conta) ? centro : 0;
        Grava(db, credito);
    }, kEscrita);
}

// "dd/mm/yyyy|CONTA|VALOR|HISTORICO_PADRAO|COMPLEMENTO|CENTRO_CUSTO" on the
// side pNatureza; with pLcoOrigem above 0 the line is a counterpart of that
// entry, else a main entry whose number pLcoOrigem gets.
void TddmContabilidadeBD::GravaLancamentoSAP(const std::string& linha, const std::string& empresa,
                                             const std::string& revenda, const std::string& pDocumento,
                                             const std::string& pRevendaDivisao, const std::string& pNatureza,
                                             bool pchkCentroCustoConta, int& pLcoOrigem) {
    db::Connection& db = Db();
    const auto c = Campos(linha);
    const std::string natureza = kdt::UpperCase(kdt::Trim(pNatureza));
    if (c.size() < 3 || c[1].empty()) throw std::runtime_error("Linha de lançamento inválida: " + linha);
    if (natureza != "D" && natureza != "C") throw std::runtime_error("Natureza do lançamento inválida: " + pNatureza);
    Linha l = Base(empresa, revenda, pDocumento, pRevendaDivisao);
    LeData(c[0], l);
    l.conta = c[1];
    l.natureza = natureza[0];
    l.valor = Valor(c[2]);
    l.historico = c.size() > 3 ? InteiroOuZero(c[3]) : 0;
    l.complemento = c.size() > 4 ? c[4] : "";
    const int centro = c.size() > 5 ? InteiroOuZero(c[5]) : 0;
    l.centroCusto = !pchkCentroCustoConta || ContaResultado(l.conta) ? centro : 0;
    // A negative number counts as none, the same as 0.
    l.lcoOrigem = pLcoOrigem > 0 ? pLcoOrigem : 0;
    const int numero = db::RunInTransaction(db, [&] { return Grava(db, l); }, kEscrita);
    // Set only after the transaction has finished, so a failure leaves the caller's value alone.
    // Passing the number back in later calls links more lines to this entry; each call is a
    // transaction of its own, and nothing here checks that the group balances.
    if (pLcoOrigem <= 0) pLcoOrigem = numero;
}

void TddmContabilidadeBD::ExcluiLancamentoSelecionado(int pLancamento, const std::string& pAnoMes,
                                                      const std::string& pDia,
                                                      dms::transport::Callback* cbPfMensagem) {
    db::Connection& db = Db();
    const int anoMes = InteiroOuZero(pAnoMes);
    const db::Params chave{{"E", Empresa()}, {"R", Revenda()}, {"AM", anoMes}, {"L", pLancamento}};
    auto linha = db.Query("select DIA, LCO_ORIGEM from CTB_LANCAMENTO where EMPRESA = :E and REVENDA = :R and "
                          "ANO_MES = :AM and LANCAMENTO = :L",
                          chave)
                     .OptionalRow();
    const int dia = InteiroOuZero(pDia);
    // The day is an extra check on the number and is skipped when pDia is blank or not numeric.
    // Not finding the entry is reported through the callback, without an exception.
    if (!linha || (dia > 0 && db::ValueAs<int>((*linha)["DIA"]) != dia)) {
        Avisa(cbPfMensagem, fmt::format("mtError#$#Lançamento {} não encontrado.", pLancamento));
        return;
    }
    // The journal entry: its main entry and every counterpart of it.
    const db::Value& origem = (*linha)["LCO_ORIGEM"];
    // Selecting a counterpart removes the whole group: if 501 points to main entry 500, deleting
    // 501 works from 500 and takes every line that refers to it.
    const int principal = origem.IsNull() || db::ValueAs<int>(origem) == 0 ? pLancamento : db::ValueAs<int>(origem);
    const db::Params p{{"E", Empresa()}, {"R", Revenda()}, {"AM", anoMes}, {"L", principal}, {"L2", principal}};
    db::RunInTransaction(db, [&] {
        // The summarised balances lose what the lines added.
        for (const db::Row& r :
             db.Query("select L.CONTA, L.NATUREZA, D.REVENDA_DIVISAO, D.CENTRO_CUSTO, D.VAL_DIVISAO from CTB_LANCAMENTO L "
                      "join CTB_LANCAMENTO_DIVIDIDO D on D.EMPRESA = L.EMPRESA and D.REVENDA = L.REVENDA and D.ANO_MES = "
                      "L.ANO_MES and D.LANCAMENTO = L.LANCAMENTO where L.EMPRESA = :E and L.REVENDA = :R and L.ANO_MES "
                      "= :AM and (L.LANCAMENTO = :L or L.LCO_ORIGEM = :L2)",
                      p)
                 .Rows()) {
            const std::string natureza = kdt::Trim(r.Get<std::string>("NATUREZA"));
            // Same fallback to the entry's own branch as in Grava, so the subtraction reaches the
            // row that received the value.
            const int divisao = r.Get<int>("REVENDA_DIVISAO");
            Sumariza(db, Empresa(), Revenda(), kdt::Trim(r.Get<std::string>("CONTA")), anoMes,
                     natureza.empty() ? 'D' : natureza[0], divisao > 0 ? divisao : Revenda(), r.Get<int>("CENTRO_CUSTO"),
                     -r.Get<double>("VAL_DIVISAO"));
        }
        // The order matters. The summaries are corrected while the lines can still be read, and
        // the division lines go before the entries because this subquery finds them through
        // CTB_LANCAMENTO.
        db.Execute("delete from CTB_LANCAMENTO_DIVIDIDO D where D.EMPRESA = :E and D.REVENDA = :R and D.ANO_MES = :AM "
                   "and D.LANCAMENTO in (select L.LANCAMENTO from CTB_LANCAMENTO L where L.EMPRESA = D.EMPRESA and "
                   "L.REVENDA = D.REVENDA and L.ANO_MES = D.ANO_MES and (L.LANCAMENTO = :L or L.LCO_ORIGEM = :L2))",
                   p);
        db.Execute("delete from CTB_LANCAMENTO where EMPRESA = :E and REVENDA = :R and ANO_MES = :AM and "
                   "(LANCAMENTO = :L or LCO_ORIGEM = :L2)",
                   p);
    }, kEscrita);
}

// Both an unknown cost centre and one hidden from queries give an empty description, so the caller
// cannot tell them apart.
std::string TddmContabilidadeBD::BuscaDescricaoCCusto(int Empresa, int Revenda, int CCusto, bool InativoConsulta) {
    auto r = Db().Query("select DES_CENTRO_CUSTO, INATIVO_CONSULTAS from CTB_CENTRO_CUSTO where EMPRESA = :E and "
                        "REVENDA = :R and CENTRO_CUSTO = :C",
                        {{"E", Empresa}, {"R", Revenda}, {"C", CCusto}})
                 .OptionalRow();
    if (!r) return "";
    // A centre marked "S" is described only when the caller asks for inactive ones with
    // InativoConsulta.
    if (!InativoConsulta && kdt::Trim(db::ValueAs<std::string>((*r)["INATIVO_CONSULTAS"])) == "S") return "";
    return db::ValueAs<std::string>((*r)["DES_CENTRO_CUSTO"]);
}

// The text comes from the entry's own complement, and the last parameter is ignored. An entry that
// does not exist gives an empty string.
std::string TddmContabilidadeBD::BuscaItensNotaDescricaoLivre(int pEmpresa, int pRevenda, int pAnoMes,
                                                              int pLancamento, const std::string&) {
    return Db().Query("select HIS_COMPLEMENTAR from CTB_LANCAMENTO where EMPRESA = :E and REVENDA = :R and "
                      "ANO_MES = :AM and LANCAMENTO = :L",
                      {{"E", pEmpresa}, {"R", pRevenda}, {"AM", pAnoMes}, {"L", pLancamento}})
        .OptionalScalar<std::string>()
        .value_or("");
}

}  // namespace rividavarovuzav01
