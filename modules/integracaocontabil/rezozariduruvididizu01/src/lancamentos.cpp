// The postings of the accounting-integration library: the entries of the
// titles, payments and devolutions of an operation, the counter-posting of an
// operation, and the balances per division every posting keeps.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "contexto.h"
#include "dms/aplicacao.h"
#include "dms/db/query.h"
#include "dms/db/value.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace rezozariduruvididizu01 {

namespace {

using dms::db::Row;
using dms::db::Value;

// One entry of the journal with its single division line.
struct Lancamento {
    int empresa = 0;
    int revenda = 0;  // the books it is posted in
    // Year * 100 + month, filled by Data together with dia.
    int anoMes = 0;
    int dia = 0;
    std::string conta;
    std::string natureza;  // "D" or "C"
    // Lanca and Estorna set it above zero; the side is carried by natureza alone.
    double valor = 0;
    // Empty on a main entry; on a counterpart, the number of its main entry.
    std::optional<int> lcoOrigem;
    std::string complemento;
    Value cliente;
    // The branch the operation belongs to, which can differ from the books in revenda. The repeat
    // check in Lanca and the sums in Estorna find entries by this field, not by revenda.
    int revendaOperacao = 0;
    int operacao = 0;
    Value documento;
    int usuario = 0;
    int revendaDivisao = 0;
    // 0 means no cost centre: Grava stores it as null and SomaSaldo keeps no balance row for it.
    int centroCusto = 0;
};

// How often a balance row that another session holds is tried again
// (about a minute in all).
constexpr int kTentativasSaldo = 300;

// The next entry number: a sequence, drawn outside any transaction, so two
// sessions never take the same number.
int NovoLancamento(Connection& db) {
    // A kind other than the two named gets the Firebird form, where RDB$DATABASE is a table of
    // exactly one row. A number drawn for a posting that is later undone is not given back, so
    // gaps in the numbering are normal.
    const std::string& tipo = db.Kind();
    const char* sql = tipo == "SQLSERVER" ? "select next value for GEN_CTB_LANCAMENTO"
                      : tipo == "ORACLE"  ? "select GEN_CTB_LANCAMENTO.nextval from dual"
                                          : "select next value for GEN_CTB_LANCAMENTO from RDB$DATABASE";
    return db.QueryRaw(sql).Scalar<int>();
}

// Writes the entry, its division line and the balances, which must stay in step. It opens no
// transaction itself, so the caller must hold one for the three to succeed or fail together. The
// number returned is what a counterpart stores in LCO_ORIGEM.
int Grava(Connection& db, const Lancamento& l) {
    const int numero = NovoLancamento(db);
    db.Execute(
        "insert into CTB_LANCAMENTO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, DIA, CONTA, NATUREZA, VAL_LANCAMENTO, "
        "LCO_ORIGEM, HIS_COMPLEMENTAR, CLIENTE, REVENDA_OPERACAO, OPERACAO, DOCUMENTO, ORIGEM, USUARIO) values "
        "(:Empresa, :Revenda, :AnoMes, :Lancamento, :Dia, :Conta, :Natureza, :Valor, :LcoOrigem, :Complemento, "
        ":Cliente, :RevendaOperacao, :Operacao, :Documento, 'T', :Usuario)",
        {{"Empresa", l.empresa},
         {"Revenda", l.revenda},
         {"AnoMes", l.anoMes},
         {"Lancamento", numero},
         {"Dia", l.dia},
         {"Conta", l.conta},
         {"Natureza", l.natureza},
         {"Valor", l.valor},
         {"LcoOrigem", l.lcoOrigem},
         {"Complemento", l.complemento},
         {"Cliente", l.cliente},
         {"RevendaOperacao", l.revendaOperacao},
         {"Operacao", l.operacao},
         {"Documento", l.documento},
         {"Usuario", l.usuario}});
    const std::optional<int> centro = l.centroCusto > 0 ? std::optional<int>(l.centroCusto) : std::nullopt;
    // The single line, sequence 1, carries the whole value of the entry. Estorna relies on this,
    // since it sums VAL_DIVISAO and not VAL_LANCAMENTO.
    db.Execute(
        "insert into CTB_LANCAMENTO_DIVIDIDO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, SEQUENCIA, REVENDA_DIVISAO, "
        "REVENDA_ORIGEM, CENTRO_CUSTO, VAL_DIVISAO) values (:Empresa, :Revenda, :AnoMes, :Lancamento, 1, "
        ":RevendaDivisao, :RevendaDivisao, :CentroCusto, :Valor)",
        {{"Empresa", l.empresa},
         {"Revenda", l.revenda},
         {"AnoMes", l.anoMes},
         {"Lancamento", numero},
         {"RevendaDivisao", l.revendaDivisao},
         {"CentroCusto", centro},
         {"Valor", l.valor}});
    // The zeros and empty texts leave out the other division kinds: a posting updates the branch
    // balance and, when there is a cost centre, that one too.
    SomaSaldo(db, l.empresa, l.revenda, l.conta, l.anoMes, l.natureza, l.valor, l.revendaDivisao, l.centroCusto, 0, 0,
              0, "", "");
    return numero;
}

// Result accounts (revenue, costs, expenses: the groups from 3 on) carry the
// cost centre of the department.
bool ContaDeResultado(const std::string& conta) { return !conta.empty() && conta[0] >= '3' && conta[0] <= '9'; }

// When a department has several cost centres the lowest is taken. A null department or one without
// a cost centre gives 0, and the entry is posted without one.
int CentroCustoDepartamento(Connection& db, int empresa, int revenda, const Value& departamento) {
    if (departamento.IsNull()) return 0;
    return db.Query("select min(CENTRO_CUSTO) from CTB_REL_CCUSTO_DEPTO where EMPRESA = :Empresa and REVENDA = "
                    ":Revenda and DEPARTAMENTO = :Departamento",
                    {{"Empresa", empresa}, {"Revenda", revenda}, {"Departamento", departamento}})
        .OptionalScalar<int>()
        .value_or(0);
}

// The rows a posting kind reads, with the same columns: EMPRESA, REVENDA,
// TITULO, DUPLICATA, CLIENTE, TIPO, NUMERO (of the payment or devolution),
// VALOR, DATA, REFCRUZADA, REVENDA_REFCRUZADA, DEPARTAMENTO, FATOPERACAO.
struct Fonte {
    const char* sql;
    // Opens the entry's HIS_COMPLEMENTAR, which the repeat check in Lanca compares. If a text here
    // changes, rows posted under the old text are no longer recognised and would be posted again.
    const char* descricao;
};

// Maps the posting kind to its query and description. The three queries return the same column
// names, so Lanca handles their rows with one loop; an unknown kind gives nullopt, which Lanca
// reports as an error.
std::optional<Fonte> FonteDoTipo(const std::string& tipo) {
    // The accounting date comes before the issue date. NUMERO is null here, which keeps " nº " out
    // of the description of a title.
    static const char* kTitulos =
        "select X.EMPRESA, X.REVENDA, X.TITULO, X.DUPLICATA, X.CLIENTE, X.TIPO, cast(null as integer) as NUMERO, "
        "X.VAL_TITULO as VALOR, "
        "coalesce(X.DTA_CONTABIL, X.DTA_EMISSAO) as DATA, X.REFCRUZADA, X.REVENDA_REFCRUZADA, X.DEPARTAMENTO, "
        "X.FATOPERACAO from FIN_TITULO X where X.EMPRESA = :Empresa and X.REVENDA = :Revenda and X.OPERACAO = "
        ":Operacao";
    // The left join keeps a payment whose title is not found; such a row has no FATOPERACAO and
    // only its own department. The payment's department comes before the title's.
    static const char* kPagamentos =
        "select X.EMPRESA, X.REVENDA, X.TITULO, X.DUPLICATA, X.CLIENTE, X.TIPO, X.NRO_PAGAMENTO as NUMERO, "
        "X.VAL_PAGAMENTO as VALOR, "
        "coalesce(X.DTA_CONTABIL, X.DTA_PAGAMENTO) as DATA, X.REFCRUZADA, X.REVENDA_REFCRUZADA, "
        "coalesce(X.DEPARTAMENTO, T.DEPARTAMENTO) as DEPARTAMENTO, T.FATOPERACAO from FIN_TITULO_PAGAMENTO X "
        "left join FIN_TITULO T on T.EMPRESA = X.EMPRESA and T.REVENDA = X.REVENDA and T.TITULO = X.TITULO and "
        "T.DUPLICATA = X.DUPLICATA and T.CLIENTE = X.CLIENTE and T.TIPO = X.TIPO where X.EMPRESA = :Empresa and "
        "X.REVENDA = :Revenda and X.OPERACAO = :Operacao";
    // Both reference columns are null by construction, so a devolution is posted only when the
    // caller passes a refCruzada above 0; otherwise Lanca skips the row.
    static const char* kDevolucoes =
        "select X.EMPRESA, X.REVENDA, X.TITULO, X.DUPLICATA, X.CLIENTE, X.TIPO, X.NRO_DEVOLUCAO as NUMERO, "
        "X.VAL_DEVOLUCAO as VALOR, "
        "X.DTA_DEVOLUCAO as DATA, cast(null as integer) as REFCRUZADA, cast(null as integer) as REVENDA_REFCRUZADA, "
        "T.DEPARTAMENTO, T.FATOPERACAO from FIN_DEVOLUCAO X left join FIN_TITULO T on T.EMPRESA = X.EMPRESA and "
        "T.REVENDA = X.REVENDA and T.TITULO = X.TITULO and T.DUPLICATA = X.DUPLICATA and T.CLIENTE = X.CLIENTE and "
        "T.TIPO = X.TIPO where X.EMPRESA = :Empresa and X.REVENDA = :Revenda and X.OPERACAO = :Operacao";
    if (tipo == "L" || tipo == "A" || tipo == "AD") return Fonte{kTitulos, "Título"};
    if (tipo == "P") return Fonte{kPagamentos, "Pagamento título"};
    // Reads the same rows as "P". The different description keeps the two kinds apart in the
    // repeat check, so a payment posted as "P" does not block its "EP" entry.
    if (tipo == "EP") return Fonte{kPagamentos, "Estorno pagamento título"};
    if (tipo == "D" || tipo == "DN") return Fonte{kDevolucoes, "Devolução título"};
    return std::nullopt;
}

// The lowest invoice number of the billing operation. Without an operation or an invoice the text
// is empty and Lanca adds no " nf: " part.
std::string NotaFiscal(Connection& db, int empresa, int revenda, const Value& fatOperacao) {
    if (fatOperacao.IsNull()) return {};
    const auto nota = db.Query("select min(NUMERO_NOTA_FISCAL) from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and "
                               "REVENDA = :Revenda and FATOPERACAO = :FatOperacao",
                               {{"Empresa", empresa}, {"Revenda", revenda}, {"FatOperacao", fatOperacao}})
                          .OptionalScalar<long long>();
    return nota ? std::to_string(*nota) : std::string();
}

// The application's processing date when it is set (above 0), otherwise today.
TDateTime DataDoProcessamento(const Contexto& ctx) {
    return ctx.aplicacao && ctx.aplicacao->DataProcessamento() > 0 ? ctx.aplicacao->DataProcessamento() : kdt::Date();
}

// A user passed by the caller wins; 0 or less takes the application's user, or stays 0 when the
// session has no application object.
int UsuarioDoLancamento(const Contexto& ctx, int usuario) {
    if (usuario > 0) return usuario;
    return ctx.aplicacao ? ctx.aplicacao->Usuario() : 0;
}

// Splits a date into the two fields the journal is keyed by: 15 March 2024 gives anoMes 202403 and
// dia 15.
void Data(TDateTime data, int& anoMes, int& dia) {
    int a = 0, m = 0, d = 0;
    kdt::DecodeDate(data, a, m, d);
    anoMes = a * 100 + m;
    dia = d;
}

}  // namespace

// An entry on an account outside the chart would be lost to every report
// that reads the chart; a summary account's balance is the sum of the
// accounts under it, so an entry of its own would be counted twice.
ContaNoPlano SituacaoNoPlano(Connection& db, int empresa, int revenda, const std::string& conta) {
    const std::optional<Row> linha =
        db.Query("select NIVEL from CTB_CONTA where EMPRESA = :Empresa and REVENDA = :Revenda and CONTA = :Conta",
                 {{"Empresa", empresa}, {"Revenda", revenda}, {"Conta", conta}})
            .OptionalRow();
    if (!linha) return ContaNoPlano::ForaDoPlano;
    const Value& nivel = (*linha)["NIVEL"];
    // The level is trimmed before the comparison, so an 'S' padded with blanks still marks a
    // summary account.
    return !nivel.IsNull() && kdt::Trim(nivel.AsString()) == "S" ? ContaNoPlano::Sintetica : ContaNoPlano::Lancavel;
}

// Adds the full value to one row per division kind, not a share of it. With branch 2, cost centre
// 15 and nothing else, a debit of 100 adds 100 to row R/2 and 100 to row C/15. An account's total
// must therefore be read within one TIPO_DIVISAO, not across them.
void SomaSaldo(Connection& db, int empresa, int revenda, const std::string& conta, int anoMes,
               const std::string& natureza, double valor, int revendaDivisao, int centroCusto, int fonte,
               int categoria, int secaoOficina, const std::string& tipoItem, const std::string& modalidade) {
    // The branch row is always present; each of the other kinds joins only when it has a code.
    std::vector<std::pair<const char*, std::string>> divisoes{{"R", std::to_string(revendaDivisao)}};
    const std::pair<const char*, int> numericas[] = {
        {"C", centroCusto}, {"F", fonte}, {"G", categoria}, {"S", secaoOficina}};
    for (const auto& [tipo, codigo] : numericas)
        if (codigo > 0) divisoes.emplace_back(tipo, std::to_string(codigo));
    if (!tipoItem.empty()) divisoes.emplace_back("T", tipoItem);
    if (!modalidade.empty()) divisoes.emplace_back("M", modalidade);
    // At most one of the two amounts differs from zero, so each call moves a single side of the
    // balance. A negative value, as DLL_AtualizaSaldoSumarizado can pass, lowers that side.
    const double debito = natureza == "D" ? valor : 0;
    const double credito = natureza == "C" ? valor : 0;
    for (const auto& [tipo, divisao] : divisoes) {
        dms::db::Params p{{"Empresa", empresa}, {"Revenda", revenda}, {"Conta", conta},       {"AnoMes", anoMes},
                          {"Tipo", tipo},       {"Divisao", divisao}, {"Debito", debito},     {"Credito", credito}};
        // A second set of parameters, since only the insert has :Ano; 202403 / 100 gives 2024.
        dms::db::Params novo = p;
        novo.Add("Ano", anoMes / 100);
        // Another session posting to the same balance holds its row (or
        // has just inserted it) until it commits: the statement that met it
        // is undone and tried again on the row as committed, so concurrent
        // postings add up instead of failing.
        for (int tentativa = 1;; ++tentativa) {
            try {
                // The sum is made by the database in the update itself, so an amount another
                // session has committed is kept. Reading the balance first and writing back a
                // total could overwrite it. coalesce lets a null balance count as 0.
                const auto alterados = db.Execute(
                    "update CTB_SALDO_ATUAL set VAL_DEBITO = coalesce(VAL_DEBITO, 0) + :Debito, VAL_CREDITO = "
                    "coalesce(VAL_CREDITO, 0) + :Credito where EMPRESA = :Empresa and REVENDA = :Revenda and CONTA "
                    "= :Conta and ANO_MES = :AnoMes and TIPO_DIVISAO = :Tipo and DIVISAO = :Divisao",
                    p);
                // No row changed means the balance does not exist yet. If another session inserts
                // it between the update and this insert, the unique violation leads back to the
                // update, which then finds the row.
                if (alterados == 0)
                    db.Execute("insert into CTB_SALDO_ATUAL (EMPRESA, REVENDA, CONTA, ANO_MES, TIPO_DIVISAO, DIVISAO, "
                               "ANO, VAL_DEBITO, VAL_CREDITO) values (:Empresa, :Revenda, :Conta, :AnoMes, :Tipo, "
                               ":Divisao, :Ano, :Debito, :Credito)",
                               novo);
                break;
            } catch (const dms::db::DbError& e) {
                // Errors of any other sort are passed on at once; a conflict or unique violation
                // is passed on only at attempt 300.
                if (!(e.IsConflict() || e.IsUniqueViolation()) || tentativa >= kTentativasSaldo) throw;
                // The wait grows from 10 ms to 200 ms at attempt 20 and then stays there: 1.9 s
                // for the first 19 waits and 56 s for the other 280, about 58 s in all.
                std::this_thread::sleep_for(std::chrono::milliseconds(10 * std::min(tentativa, 20)));
            }
        }
    }
}

// Reads the operation's rows and, for each, goes from the reference to the accounting code, from
// there to the two accounts, and then writes a debit and a credit entry of equal value. A false
// result can come after earlier rows were written, so the caller must undo them, as
// DLL_LancaContabilidadeCGI does. True does not mean something was posted: rows without a
// reference, with no value or already posted are passed over.
bool Lanca(Connection& db, const Contexto& ctx, const std::string& tipo, int empresa, int revenda, int operacao,
           int operacaoTitulo, int usuario, TDateTime dataContabil, const std::string& duplicata, int refCruzada,
           const std::string& titulo, std::string& mensagem) {
    const std::optional<Fonte> fonte = FonteDoTipo(tipo);
    if (!fonte) {
        mensagem = "Tipo de lançamento contábil não suportado: " + tipo + ".";
        return false;
    }
    const bool deTitulos = tipo == "L" || tipo == "A" || tipo == "AD";
    // Titles can be read from one operation and posted under another. With operacaoTitulo 500 and
    // operacao 700, the titles of 500 are read and their entries carry 700. Payments and
    // devolutions are always read by operacao.
    dms::db::Params p{{"Empresa", empresa},
                      {"Revenda", revenda},
                      {"Operacao", deTitulos && operacaoTitulo > 0 ? operacaoTitulo : operacao}};
    std::string sql = fonte->sql;
    // An empty or blank title puts no restriction on the rows.
    const std::string tituloLimpo = kdt::Trim(titulo);
    if (!tituloLimpo.empty()) {
        // A title that is no number names no row.
        if (!kdt::IsNumber(tituloLimpo)) return true;
        sql += " and X.TITULO = :Titulo";
        p.Add("Titulo", kdt::StrToInt64(tituloLimpo));
    }
    if (!duplicata.empty()) {
        sql += " and X.DUPLICATA = :Duplicata";
        p.Add("Duplicata", duplicata);
    }
    sql += " order by X.TITULO, X.DUPLICATA";
    const std::vector<Row> linhas = db.Query(sql, p).Rows();
    for (const Row& r : linhas) {
        // A reference given by the caller applies to every row and replaces the row's own.
        const int ref = refCruzada > 0 ? refCruzada : r["REFCRUZADA"].IsNull() ? 0 : r["REFCRUZADA"].AsInteger();
        // A row without a reference has no accounts to post to; it is skipped and does not fail
        // the posting.
        if (ref <= 0) continue;
        const int revendaLinha = r["REVENDA"].AsInteger();
        // These are the books that receive the entry: the row's own REVENDA_REFCRUZADA when
        // positive, otherwise the integration branch of the row's branch. The reference, the
        // accounting code and the chart are all read there.
        const int revendaRef = !r["REVENDA_REFCRUZADA"].IsNull() && r["REVENDA_REFCRUZADA"].AsInteger() > 0
                                   ? r["REVENDA_REFCRUZADA"].AsInteger()
                                   : RevendaIntegracao(db, empresa, revendaLinha);
        // min always returns one row, with null when nothing fits, so codigo is empty both for an
        // unknown reference and for one without a code.
        const auto codigo = db.Query("select min(CONTABIL_VALOR) from FIN_REFCRUZADA where EMPRESA = :Empresa and "
                                     "REVENDA = :Revenda and REFCRUZADA = :Ref",
                                     {{"Empresa", empresa}, {"Revenda", revendaRef}, {"Ref", ref}})
                                .OptionalScalar<int>();
        std::optional<Row> contas;
        // contas can only be filled when codigo is, which is what allows *codigo to be read in the
        // chart messages below.
        if (codigo)
            contas = db.Query("select CONTA_DEBITO, CONTA_CREDITO from FAT_CODIGO_CONTABIL where EMPRESA = :Empresa "
                              "and REVENDA = :Revenda and CODIGO_CONTABIL = :Codigo",
                              {{"Empresa", empresa}, {"Revenda", revendaRef}, {"Codigo", *codigo}})
                          .OptionalRow();
        std::string contaDebito = contas ? kdt::Trim((*contas)["CONTA_DEBITO"].AsString()) : std::string();
        std::string contaCredito = contas ? kdt::Trim((*contas)["CONTA_CREDITO"].AsString()) : std::string();
        // One rule covers a missing code, a code without a row and a blank account: neither side
        // is posted unless both accounts are known.
        if (contaDebito.empty() || contaCredito.empty()) {
            mensagem = fmt::format(
                "A referência cruzada {} da revenda {} não tem as contas contábeis de débito e crédito (código "
                "contábil {}).",
                ref, revendaRef, codigo ? std::to_string(*codigo) : std::string("não informado"));
            return false;
        }
        // Both accounts must be analytic accounts of the books' chart.
        for (const std::string& conta : {contaDebito, contaCredito}) {
            // This check comes before the value is looked at, so an account that cannot receive
            // entries fails the posting even when the row's value is zero.
            const ContaNoPlano situacao = SituacaoNoPlano(db, empresa, revendaRef, conta);
            if (situacao == ContaNoPlano::Lancavel) continue;
            mensagem = fmt::format("A conta contábil {} do código contábil {} (referência cruzada {}) ", conta,
                                   *codigo, ref) +
                       (situacao == ContaNoPlano::ForaDoPlano
                            ? fmt::format("não está no plano de contas da revenda {}.", revendaRef)
                            : fmt::format("é sintética (nível 'S') no plano de contas da revenda {}: só contas "
                                          "analíticas recebem lançamentos.",
                                          revendaRef));
            return false;
        }
        double valor = kdt::RoundToKDT(r["VALOR"].AsFloat(), -2);
        // After rounding to cents, anything below half a cent is zero and needs no entry.
        if (std::fabs(valor) < 0.005) continue;
        // Entries carry positive values, so a negative row swaps the sides. A value of -150 with
        // debit account A and credit account B becomes a debit of 150 on B and a credit of 150 on
        // A.
        if (valor < 0) {
            std::swap(contaDebito, contaCredito);
            valor = -valor;
        }
        // 0 stands for no date given: the row's date is used then, and the processing date when
        // the row has none.
        TDateTime data = dataContabil;
        if (data == 0) data = r["DATA"].IsNull() ? DataDoProcessamento(ctx) : r["DATA"].AsDateTime();
        // Created anew for each row, so lcoOrigem is empty again when the row's main entry is
        // written.
        Lancamento l;
        l.empresa = empresa;
        l.revenda = revendaRef;
        Data(data, l.anoMes, l.dia);
        l.valor = valor;
        // Besides being read by people, this text identifies the row in the repeat check, so it
        // must be complete before that query. Payment 2 of title 1045, duplicate 1, type X gives
        // "Pagamento título 1045/1 X nº 2"; the number tells two payments of one title apart.
        l.complemento = std::string(fonte->descricao) + " " + r["TITULO"].AsString() + "/" +
                        r["DUPLICATA"].AsString() + " " + r["TIPO"].AsString();
        if (!r["NUMERO"].IsNull()) l.complemento += " nº " + r["NUMERO"].AsString();
        // A row the operation already posted is not posted again.
        if (db.Query("select count(*) from CTB_LANCAMENTO where EMPRESA = :Empresa and REVENDA_OPERACAO = :Revenda "
                     "and OPERACAO = :Operacao and DOCUMENTO = :Documento and CLIENTE = :Cliente and ORIGEM = 'T' "
                     "and (HIS_COMPLEMENTAR = :Complemento or HIS_COMPLEMENTAR starting with :ComNota)",
                     {{"Empresa", empresa},
                      {"Revenda", revendaLinha},
                      {"Operacao", operacao},
                      {"Documento", r["TITULO"]},
                      {"Cliente", r["CLIENTE"]},
                      {"Complemento", l.complemento},
                      {"ComNota", l.complemento + " nf: "}})
                .Scalar<int>() > 0)
            continue;
        // Added only after the repeat check, which accepts the text alone or followed by " nf: ".
        // An entry is thus recognised whether or not it had an invoice when posted, and because of
        // the " nf: " part "nº 1" does not match "nº 12".
        if (const std::string nota = NotaFiscal(db, empresa, revendaLinha, r["FATOPERACAO"]); !nota.empty())
            l.complemento += " nf: " + nota;
        l.cliente = r["CLIENTE"];
        l.revendaOperacao = revendaLinha;
        l.operacao = operacao;
        l.documento = r["TITULO"];
        l.usuario = UsuarioDoLancamento(ctx, usuario);
        // The division stays with the row's branch even when the books belong to another, so the
        // balances of shared books can still be told apart by branch.
        l.revendaDivisao = revendaLinha;
        const int centro = CentroCustoDepartamento(db, empresa, revendaLinha, r["DEPARTAMENTO"]);

        l.conta = contaDebito;
        l.natureza = "D";
        // Decided separately for each side: of the same pair, an account starting with 3 to 9
        // carries the cost centre and one starting with 1 or 2 does not.
        l.centroCusto = ContaDeResultado(l.conta) ? centro : 0;
        const int principal = Grava(db, l);
        l.conta = contaCredito;
        l.natureza = "C";
        // Links the counterpart to the main entry, which is why the debit has to be written first.
        l.lcoOrigem = principal;
        l.centroCusto = ContaDeResultado(l.conta) ? centro : 0;
        Grava(db, l);
    }
    return true;
}

// Posts the opposite of what each account still holds. A debit of 100 on A and a credit of 100 on
// B leave balances of 100 and -100, answered by a credit on A and a debit on B. Earlier
// counter-entries carry the same operation and are part of the sum, so a second run finds zero and
// posts nothing. It has no refusal of its own: errors arise as exceptions.
bool Estorna(Connection& db, const Contexto& ctx, int empresa, int revenda, int operacao, int usuario,
             std::string&) {
    // What the operation's entries leave on each account and division.
    const std::vector<Row> saldos =
        db.Query("select L.REVENDA, L.CONTA, D.REVENDA_DIVISAO, D.CENTRO_CUSTO, sum(case when L.NATUREZA = 'D' then "
                 "D.VAL_DIVISAO else -D.VAL_DIVISAO end) as SALDO from CTB_LANCAMENTO L inner join "
                 "CTB_LANCAMENTO_DIVIDIDO D on D.EMPRESA = L.EMPRESA and D.REVENDA = L.REVENDA and D.ANO_MES = "
                 "L.ANO_MES and D.LANCAMENTO = L.LANCAMENTO where L.EMPRESA = :Empresa and L.REVENDA_OPERACAO = "
                 ":Revenda and L.OPERACAO = :Operacao group by L.REVENDA, L.CONTA, D.REVENDA_DIVISAO, "
                 "D.CENTRO_CUSTO order by 1, 2, 3, 4",
                 {{"Empresa", empresa}, {"Revenda", revenda}, {"Operacao", operacao}})
            .Rows();
    // One object serves all the lines: the fields set here are common to them, and the loop fills
    // in the rest. Client and document are left unset, since a balance can combine several titles.
    Lancamento l;
    l.empresa = empresa;
    // The counter-entries are dated on the processing date, so they may fall in a later month than
    // the entries they cancel.
    Data(DataDoProcessamento(ctx), l.anoMes, l.dia);
    l.complemento = "Estorno da operação " + std::to_string(operacao);
    l.revendaOperacao = revenda;
    l.operacao = operacao;
    l.usuario = UsuarioDoLancamento(ctx, usuario);
    // One journal entry per set of books: the first line is the main entry,
    // the others its counterparts.
    int livro = 0;
    for (const Row& s : saldos) {
        const double saldo = kdt::RoundToKDT(s["SALDO"].AsFloat(), -2);
        // An account and division that already net to zero need no counter-entry.
        if (std::fabs(saldo) < 0.005) continue;
        // Relies on the query ordering by books first. When the books change, the origin is
        // cleared so that the next line becomes the main entry of the new set and does not point
        // into the previous one.
        if (s["REVENDA"].AsInteger() != livro) {
            livro = s["REVENDA"].AsInteger();
            l.lcoOrigem.reset();
        }
        l.revenda = livro;
        l.conta = s["CONTA"].AsString();
        // A positive balance is a debit left over and is answered with a credit; a negative one
        // with a debit. In the balances this adds to the opposite side and does not reduce the
        // original amount.
        l.natureza = saldo > 0 ? "C" : "D";
        l.valor = std::fabs(saldo);
        // A line without a division branch is counter-posted on the operation's branch, and a null
        // cost centre passes through as 0, which Grava stores as null again.
        l.revendaDivisao = s["REVENDA_DIVISAO"].IsNull() ? revenda : s["REVENDA_DIVISAO"].AsInteger();
        l.centroCusto = s["CENTRO_CUSTO"].IsNull() ? 0 : s["CENTRO_CUSTO"].AsInteger();
        const int numero = Grava(db, l);
        // Only the first line written for a set of books gets here with an empty origin; its
        // number is then carried by the lines that follow.
        if (!l.lcoOrigem) l.lcoOrigem = numero;
    }
    return true;
}

}  // namespace rezozariduruvididizu01
