// What the managerial report suites share: the formulas and reports they
// assemble over the demo ledger, a session with the accounting module, and
// the call of GeraRelatorioMontado with its result read by formula.
//
// Accounts of company 1 in March 2029 (demo ledger): A = 3.2.01.101 (debit
// 100.00 on the 5th, 40.00 of history 13 on the 14th, 7.00 on the 25th;
// opening 500.00), B = 1.1.01.102 (debit 30.00; opening 80.00),
// C = 2.1.01.101 (debit 2.00; opening -80.00), N = 2.3.01.101 (no entries),
// R = 3.1.01.101 (credit 60.00 over branch divisions 1, 2, 3: 5, 15, 40).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace gerencial_teste {

using Json = nlohmann::json;
inline constexpr const char* kGerencial = "TdmConsultaGerencialServer";
// Sessao creates this module ahead of the report module, because the report call ends with an
// error in a session that lacks it.
inline constexpr const char* kContabilidade = "TdmContabilidadeServer";

// A formula's term: operator, account (or ""), included formula (or 0),
// branch division list.
struct Termo {
    // Copied as it is between quotes into OPERACAO, so a suite can store any operator the report
    // should meet.
    char operacao;
    std::string conta;
    // Zero is written as null, so 0 cannot be used as the number of an included formula.
    int outra = 0;
    // An empty list is written as null, which is how a term without divisions of its own is
    // stored; "3" is stored as the text '3'.
    std::string divisoes = {};
};

// Appends to sql one insert for the formula and then one for each term, and runs nothing itself.
// Branch is fixed at 1. Texts go between quotes unescaped, so a description, account or list must
// not contain an apostrophe.
inline void Formula(int empresa, int formula, const std::string& descricao, const std::vector<Termo>& termos,
                           std::vector<std::string>& sql) {
    sql.push_back("insert into CTB_FORMULA (EMPRESA, REVENDA, FORMULA, DES_FORMULA) values (" +
                  std::to_string(empresa) + ", 1, " + std::to_string(formula) + ", '" + descricao + "')");
    // Incremented before use, so the terms are stored as SEQUENCIA 1, 2, 3 in the order of the
    // vector. That order matters because terms combine from left to right: 4601 gives (100 - 30) *
    // 2 = 140, while multiplying earlier would give another figure.
    int seq = 0;
    for (const Termo& t : termos)
        sql.push_back("insert into CTB_FORMULA_DETALHE (EMPRESA, REVENDA, FORMULA, SEQUENCIA, CONTA, OPERACAO, "
                      "OUTRA_FORMULA, REVENDA_DIVISAO) values (" +
                      std::to_string(empresa) + ", 1, " + std::to_string(formula) + ", " + std::to_string(++seq) +
                      ", " + (t.conta.empty() ? "null" : "'" + t.conta + "'") + ", '" + t.operacao + "', " +
                      (t.outra ? std::to_string(t.outra) : "null") + ", " +
                      (t.divisoes.empty() ? "null" : "'" + t.divisoes + "'") + ")");
}

// A report line: line, formula, and the line's other columns as SQL values.
struct Linha {
    // Stored as given, so the numbers need not be consecutive: report 4609 uses 10 and 20.
    int linha;
    int formula;
    // Empty filters and an empty linhaFabrica are stored as null, whereas negrito is quoted
    // directly and therefore needs a value.
    std::string familia = {};
    std::string combustao = {};
    std::string negrito = "N";
    std::string linhaFabrica = {};
};

// Appends the report's own insert and then one for each line. SALDO_FABRICA is fixed at 'S', which
// is the value the row test expects back. An empty vector leaves a report that exists but has no
// lines, as 4611 needs.
inline void Relatorio(int empresa, int relatorio, const std::string& descricao, const std::vector<Linha>& linhas,
                      std::vector<std::string>& sql) {
    sql.push_back("insert into CTB_RELATORIO (EMPRESA, REVENDA, RELATORIO, DES_RELATORIO) values (" +
                  std::to_string(empresa) + ", 1, " + std::to_string(relatorio) + ", '" + descricao + "')");
    // Turns an empty text into SQL null, so that a line without a filter does not store an empty
    // string.
    const auto texto = [](const std::string& v) { return v.empty() ? std::string("null") : "'" + v + "'"; };
    for (const Linha& l : linhas)
        sql.push_back("insert into CTB_RELATORIO_DETALHE (EMPRESA, REVENDA, RELATORIO, LINHA, FORMULA, NEGRITO, "
                      "SALDO_FABRICA, LINHA_FABRICA, FAMILIA, COMBUSTIVEL_COMBUSTAO) values (" +
                      std::to_string(empresa) + ", 1, " + std::to_string(relatorio) + ", " +
                      std::to_string(l.linha) + ", " + std::to_string(l.formula) + ", '" + l.negrito + "', 'S', " +
                      texto(l.linhaFabrica) + ", " + texto(l.familia) + ", " + texto(l.combustao) + ")");
}

inline constexpr const char* A = "3.2.01.101";
inline constexpr const char* B = "1.1.01.102";
inline constexpr const char* C = "2.1.01.101";
inline constexpr const char* N = "2.3.01.101";
inline constexpr const char* R = "3.1.01.101";

// The formulas and reports of the suites (company 1: formulas and reports
// 4601-4619; company 46: 4620-4629).
inline std::vector<std::string> Definicoes() {
    std::vector<std::string> s;
    // From here on, report and formula numbers drift apart: report 4604 shows formula 4605 and
    // report 4613 shows formula 4614. Results are read by formula number, so a test must pass the
    // formula, not the report, to Valor.
    Formula(1, 4601, "OPERADORES", {{'+', A}, {'-', B}, {'*', C}}, s);
    Formula(1, 4602, "MULTIPLICA PRIMEIRO", {{'*', C}}, s);
    Formula(1, 4603, "DIVIDE", {{'+', A}, {'/', C}, {'/', N}}, s);
    Formula(1, 4604, "BANCO E FORNECEDORES", {{'+', B}, {'*', C}}, s);
    // Includes 4604, whose terms are +B and *C. The expected 68.00 is 100 - 32, so the included
    // accounts are gathered as 30 + 2 and the '*' of C is not applied, which would have given 60.
    Formula(1, 4605, "DESPESAS MENOS INCLUIDA", {{'+', A}, {'-', "", 4604}}, s);
    Formula(1, 4606, "SO A INCLUIDA NEGATIVA", {{'-', "", 4604}}, s);
    Formula(1, 4607, "INCLUIDA DUAS VEZES", {{'+', "", 4604}, {'+', "", 4604}}, s);
    // 4608 includes 4609, which includes 4608 again. Report 4607 reaches this loop and must end
    // with an error instead of recursing without end.
    Formula(1, 4608, "CICLO", {{'+', "", 4609}}, s);
    Formula(1, 4609, "CICLO INTERNO", {{'+', A}, {'+', "", 4608}}, s);
    Formula(1, 4610, "SO DESPESAS", {{'+', A}}, s);
    Formula(1, 4611, "DESPESAS E INCLUIDA", {{'+', A}, {'+', "", 4610}}, s);
    Formula(1, 4612, "RECEITA SEM LISTA", {{'+', R}}, s);
    Formula(1, 4613, "RECEITA LISTA 3", {{'+', R, 0, "3"}}, s);
    Formula(1, 4614, "INCLUI EM DOIS NIVEIS", {{'+', "", 4615}}, s);
    Formula(1, 4615, "DESPESAS, INCLUIDA E BANCO", {{'+', A}, {'+', "", 4610}, {'+', B}}, s);
    Formula(1, 4616, "SEM CONTA, DIVISAO 3", {{'+', "", 0, "3"}}, s);
    Formula(1, 4617, "DESPESAS E TERMO EM BRANCO", {{'+', A}, {'+', "", 0, "3"}}, s);
    Formula(1, 4618, "INCLUI TERMO EM BRANCO", {{'+', "", 4617}}, s);
    Relatorio(1, 4601, "OPERADORES", {{1, 4601}}, s);
    Relatorio(1, 4602, "MULTIPLICA PRIMEIRO", {{1, 4602}}, s);
    Relatorio(1, 4603, "DIVIDE", {{1, 4603}}, s);
    Relatorio(1, 4604, "INCLUIDA SUBTRAIDA", {{1, 4605}}, s);
    Relatorio(1, 4605, "INCLUIDA NEGADA", {{1, 4606}}, s);
    Relatorio(1, 4606, "INCLUIDA DUAS VEZES", {{1, 4607}}, s);
    Relatorio(1, 4607, "CICLO", {{1, 4608}}, s);
    Relatorio(1, 4608, "HISTORICO EXCLUIDO", {{1, 4611}}, s);
    Relatorio(1, 4609, "DIVISOES", {{10, 4612}, {20, 4613}}, s);
    // The two lines differ in NEGRITO and LINHA_FABRICA, so that the single resulting row reveals
    // which line supplied its attributes.
    Relatorio(1, 4610, "DUAS LINHAS", {{1, 4602, "", "", "S", "F1"}, {2, 4602, "", "", "N", "F2"}}, s);
    Relatorio(1, 4611, "SEM LINHAS", {}, s);
    Relatorio(1, 4612, "SO DESPESAS", {{1, 4610}}, s);
    Relatorio(1, 4613, "DOIS NIVEIS", {{1, 4614}}, s);
    Relatorio(1, 4614, "SEM CONTA", {{1, 4616}}, s);
    Relatorio(1, 4615, "TERMO EM BRANCO INCLUIDO", {{1, 4618}}, s);
    // ProvedoresGerencialTest counts the definitions of company 46: two formulas and five reports.
    // Adding or removing one here changes the row counts it expects.
    Formula(46, 4620, "ESTOQUE E VENDAS", {{'+', N}}, s);
    Formula(46, 4621, "TRES CONTAS", {{'+', N}, {'-', N}, {'-', N}}, s);
    Relatorio(46, 4620, "FAMILIA 4601", {{1, 4620, "4601"}}, s);
    Relatorio(46, 4621, "FAMILIA E COMBUSTIVEL", {{1, 4620, "4601", "9"}}, s);
    Relatorio(46, 4622, "COMBUSTIVEL 9", {{1, 4620, "", "9"}}, s);
    Relatorio(46, 4623, "TRES CONTAS", {{1, 4621, "4601"}}, s);
    Relatorio(46, 4624, "SEM FILTRO", {{1, 4620}}, s);
    return s;
}

// Has the signature SetUpTestSuite hands on to the base suite: it receives the database and runs
// the definitions against it.
inline void Prepara(const std::string& database) {
    dms::testing::ModuleSuite::RunStatements(database, Definicoes());
}

// The empty result packet the client sends.
inline Json PacoteVazio() {
    const auto campo = [](const char* nome, const char* tipo) {
        return Json{{"name", nome}, {"type", tipo}, {"size", 0}, {"required", false}, {"flags", Json::array()}};
    };
    // Rows are arrays without names, so the order of these fields decides which value is which;
    // Gera pairs them by position. The test of a report without lines also compares the whole
    // answer with this packet.
    return Json{{"fields",
                 {campo("FORMULA", "integer"), campo("DESCRICAO", "string"), campo("LINHA", "integer"),
                  campo("MOVTO_DEBITO", "double"), campo("MOVTO_CREDITO", "double"),
                  campo("SALDO_ANTERIOR", "double"), campo("LINHA_FABRICA", "string"),
                  campo("LINHA_FABRICA_FBMI", "string"), campo("SALDO_FABRICA", "string"),
                  campo("NEGRITO", "string"), campo("CONTA", "string")}},
                {"rows", Json::array()}};
}

// What a report call asks besides company, branch, report and end date.
struct Pedido {
    bool filtroDivisoes = false;
    bool revendaDivisao = false;
    std::string divisoes = {};
    // Holds the code of a standard history, not an account: 13 drops the 40.00 entry of that
    // history from a direct term, and 0 excludes nothing.
    int contaExcludente = 0;
    bool def = false;
    std::string revendaMapa = "1";
    bool log = false;
    // Changes only the company argument of the report call; the session opened by Sessao stays on
    // company 1.
    int empresa = 1;
};

// One result row, by field name.
using Linhas = std::map<int, Json>;  // by FORMULA

// Keeps the rows twice: linhas for reading by formula and field name, pacote as it came, for
// comparing the complete answer.
struct Resposta {
    Linhas linhas;
    std::string descricao;
    Json pacote;
};

// Calls the report for branch 1 and turns its positional rows into objects. The default descricao
// is a marker: if it comes back unchanged, the server did not set a description.
inline Resposta Gera(dms::client::Client& c, int relatorio, const std::string& dataFim, const Pedido& p = {},
                     const std::string& descricao = "(enviada)") {
    // Arguments are matched by position, so their order must follow the server method. The fixed
    // ones are the summarized balance (false), the standard histories, the situation and the
    // transaction (all empty).
    const auto r = c.Call(kGerencial, "GeraRelatorioMontado",
                          {p.empresa, 1, Json{{"$packet", PacoteVazio()}}, descricao, std::to_string(relatorio),
                           p.filtroDivisoes, p.revendaDivisao, p.divisoes, dataFim, false, p.contaExcludente, "", p.def,
                           "", "", p.revendaMapa, p.log});
    Resposta resposta;
    // Accepts the packet either wrapped in "$packet" or as the bare result.
    resposta.pacote = r.result.contains("$packet") ? r.result["$packet"] : r.result;
    // Index 3 is the description's place in the argument list above, counted from zero; the server
    // answers it through the parameter.
    resposta.descricao = r.params[3].get<std::string>();
    const Json& campos = resposta.pacote["fields"];
    for (const Json& linha : resposta.pacote["rows"]) {
        Json objeto = Json::object();
        for (std::size_t i = 0; i < campos.size(); ++i) objeto[campos[i]["name"].get<std::string>()] = linha[i];
        // Keyed by formula, so a second row of the same formula would replace the first;
        // pacote["rows"] still shows both.
        resposta.linhas[objeto["FORMULA"].get<int>()] = objeto;
    }
    return resposta;
}

// A number of the row of a formula (a null is 0); a missing row fails.
inline double Valor(const Resposta& r, int formula, const char* campo) {
    const auto it = r.linhas.find(formula);
    // ADD_FAILURE records the failure and lets the function go on, since it must return a number.
    // The value returned is far from any expected figure, so the caller's comparison fails too.
    if (it == r.linhas.end()) {
        ADD_FAILURE() << "no row for formula " << formula;
        return -999999;
    }
    // The row is const here, so campo must be one of the packet's fields: reading an absent key of
    // a const JSON object is undefined.
    return it->second[campo].is_null() ? 0 : it->second[campo].get<double>();
}

class GerencialSuite : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(Prepara); }

protected:
    // A session of company 1, branch 1 with the accounting module created.
    static std::unique_ptr<dms::client::Client> Sessao(std::vector<Criadm> mais = {}) {
        // The accounting module comes first and the modules in mais are created last, after the
        // report module.
        std::vector<Criadm> criadm{{kContabilidade, Json::array({""})}, {kGerencial}};
        criadm.insert(criadm.end(), mais.begin(), mais.end());
        auto c = Session(criadm);
        // Company and branch are set once the modules exist, and the session is handed over ready
        // for calls.
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }
};

}  // namespace gerencial_teste
