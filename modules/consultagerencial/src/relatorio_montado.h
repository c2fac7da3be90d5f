// One assembly of a managerial report: the report's definition read line by
// line, each account term evaluated into the row of its line's formula, each
// included formula gathered into the working set and merged into that row.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "kdt/dates.h"

namespace dms {
class TAplicacao;
namespace db {
class Connection;
class Row;
}  // namespace db
}  // namespace dms

namespace dms::consultagerencial {

using Json = nlohmann::json;

// What the client asks of one report.
struct EntradasRelatorio {
    int empresa = 0;
    int revenda = 0;
    std::string relatorio;
    bool filtroDivisoes = false;
    bool revendaDivisao = false;
    std::string divisoes;
    std::string dataFim;
    bool saldoSumarizado = false;
    int contaExcludente = 0;
    std::string historicosPadrao;
    bool def = false;
    std::string situacao;
    std::string transacao;
    std::string revendaMapa;
    bool log = false;
};

// The filters of one account term (lists are comma-separated).
struct FiltrosConta {
    std::string conta, centroCusto, categoria, fonte, secaoOficina, modalidade, tipoItem, divisoes, nivel;
};

// The vehicle filters of a report line.
struct FiltroVeiculos {
    std::string familia, combustao, hibrido, eletrico;
    bool Vazio() const { return familia.empty() && combustao.empty() && hibrido.empty() && eletrico.empty(); }
};

// The line of the definition being evaluated.
struct LinhaRelatorio {
    int formula = 0;
    std::string descricao;
    int linha = 0;
    Json valorLinha;  // LINHA as the definition answers it
    Json negrito, saldoFabrica, linhaFabrica, linhaFabricaFbmi;
    FiltroVeiculos veiculos;
};

// A formula gathered for a report line (cdsPvFormulaMontado): one row per
// parent formula, included formula and line (IDX_CHAVE).
struct FormulaMontada {
    int formulaOrigem = 0;
    char operacao = '+';
    double movtoCredito = 0, movtoDebito = 0, saldoAnterior = 0;
    Json saldoFabrica;
    std::string conta;
    bool processada = false;
};
using ChaveFormula = std::tuple<int, int, int>;  // FORMULA_PAI, FORMULA, LINHA

class RelatorioMontado {
public:
    RelatorioMontado(db::Connection& db, TAplicacao& aplicacao, const EntradasRelatorio& entradas,
                     const Json& pacote);

    // Runs the definition; sets the description when the report has lines.
    void Gera(std::string& descricao);
    // The filled result packet.
    const Json& Resultado() const { return pacote_; }

private:
    // The report's own account term.
    void CalculaLinhaConta(const LinhaRelatorio& linha, char operacao, const FiltrosConta& filtros);
    // An included formula expanded into the working set, and merged.
    void ExpandeOutraFormula(int pai, int incluida, const LinhaRelatorio& linha, char operacao,
                             std::vector<int>& caminho);
    void AcumulaContaFormula(int pai, int incluida, const LinhaRelatorio& linha, char operacao,
                             const FiltrosConta& filtros);
    void ConsolidaFormulaRelatorio(const LinhaRelatorio& linha);
    double BuscaSaldoAnteriorLinha(const LinhaRelatorio& linha, const FiltrosConta& filtros, bool def);
    double BuscaSaldoAnteriorFormula(const FiltrosConta& filtros);

    // The movement rows (NATUREZA, VALOR; in the DEF case also OPERACAO,
    // EMPRESA, REVENDA) of a term in the report's month.
    std::vector<db::Row> Movimento(const FiltrosConta& filtros, bool excluiHistorico, std::optional<int> formulaExiste,
                                   bool def);

    // The result row of a formula (created on first use).
    Json& LinhaResultado(const LinhaRelatorio& linha, const std::string& conta);
    // The working row of (pai, incluida, linha); a row already merged starts
    // over, so every inclusion is merged exactly once.
    FormulaMontada& LinhaTrabalho(int pai, int incluida, const LinhaRelatorio& linha, char operacao,
                                  const std::string& conta);
    void Soma(Json& linha, const char* campo, double valor, char operacao, bool consolida);

    // The vehicle figures of the DEF variant.
    bool CasoDEF(const LinhaRelatorio& linha) const;
    double CustoVendaVeiculos(const db::Row& movimento, const LinhaRelatorio& linha);
    double BuscaSaldoEstoqueVeiculos(int empresa, int revenda, kdt::TDateTime data, const FiltroVeiculos& filtro);
    int TermosComConta(int formula);
    int RevendaMapa() const;

    db::Connection& db_;
    TAplicacao& aplicacao_;
    const EntradasRelatorio& e_;
    Json pacote_;
    kdt::TDateTime dataFim_ = 0;
    std::map<int, std::size_t> resultadoDaFormula_;
    std::map<ChaveFormula, FormulaMontada> cdsPvFormulaMontado_;
};

}  // namespace dms::consultagerencial
