/*
 * Builds a report by reading its definition one term at a time and keeping one result row per
 * formula in the packet. Gera sends a term without an included formula to CalculaLinhaConta, which
 * writes to the result row directly; other terms go through ExpandeOutraFormula, which gathers
 * amounts in cdsPvFormulaMontado_ until ConsolidaFormulaRelatorio merges them and marks them
 * processed. Both paths read entries with Movimento and reach rows through LinhaResultado.
 * dataFim_ must be set before either runs, and terms must keep their order, because
 * multiplication, division and rounding depend on it.
 */
#include "relatorio_montado.h"

#include <algorithm>
#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/contabilidade_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/formula_gerencial.h"
#include "dms/transport/pacote_dados.h"
#include "kdt/strings.h"
#include "listas_sql.h"

namespace dms::consultagerencial {

namespace {

constexpr const char* kRotina = "Relatório montado";

// The report's lines joined to their formulas and terms, in line, formula
// and term order.
constexpr const char* kDefinicao =
    "select coalesce(FD.FORMULA, F.FORMULA) as FORMULA, FD.CONTA, FD.CENTRO_CUSTO, FD.TIPO_ITEM, FD.CATEGORIA, "
    "FD.MODALIDADE, FD.SECAO_OFICINA, FD.FONTE, FD.OPERACAO, FD.REVENDA_DIVISAO, FD.OUTRA_FORMULA, C.NIVEL, "
    "F.DES_FORMULA, RD.LINHA, RD.NEGRITO, RD.SALDO_FABRICA, RD.LINHA_FABRICA, RD.LINHA_FABRICA_FBMI, RD.FAMILIA, "
    "RD.COMBUSTIVEL_COMBUSTAO, RD.COMBUSTIVEL_ELETRICO, RD.COMBUSTIVEL_HIBRIDO, R.DES_RELATORIO "
    "from CTB_RELATORIO_DETALHE RD "
    "join CTB_FORMULA F on F.EMPRESA = RD.EMPRESA and F.REVENDA = RD.REVENDA and F.FORMULA = RD.FORMULA "
    "join CTB_FORMULA_DETALHE FD on FD.EMPRESA = F.EMPRESA and FD.REVENDA = F.REVENDA and FD.FORMULA = F.FORMULA "
    "left join CTB_CONTA C on C.EMPRESA = FD.EMPRESA and C.REVENDA = FD.REVENDA and C.CONTA = FD.CONTA "
    "left join CTB_RELATORIO R on R.EMPRESA = RD.EMPRESA and R.REVENDA = RD.REVENDA and R.RELATORIO = RD.RELATORIO "
    "where RD.EMPRESA = :Empresa and RD.REVENDA = :Revenda and RD.RELATORIO = :Relatorio "
    "order by RD.LINHA, 1, FD.SEQUENCIA";

// The terms of an included formula.
constexpr const char* kTermos =
    "select FD.CONTA, FD.CENTRO_CUSTO, FD.TIPO_ITEM, FD.CATEGORIA, FD.MODALIDADE, FD.SECAO_OFICINA, FD.FONTE, "
    "FD.OPERACAO, FD.REVENDA_DIVISAO, FD.OUTRA_FORMULA, C.NIVEL from CTB_FORMULA_DETALHE FD "
    "left join CTB_CONTA C on C.EMPRESA = FD.EMPRESA and C.REVENDA = FD.REVENDA and C.CONTA = FD.CONTA "
    "where FD.EMPRESA = :Empresa and FD.REVENDA = :Revenda and FD.FORMULA = :Formula order by FD.SEQUENCIA";

std::string Texto(const db::Row& r, const char* coluna) { return kdt::Trim(r[coluna].AsString()); }

Json ValorJson(const db::Value& v) {
    switch (v.Kind()) {
        case db::ValueKind::Null:
            return nullptr;
        case db::ValueKind::Integer:
        case db::ValueKind::Int64:
            return v.AsInt64();
        case db::ValueKind::Double:
            return v.AsFloat();
        default:
            return kdt::Trim(v.AsString());
    }
}

// Only the first character counts. Without an operator the result is ' ', which Acumula treats as
// an addition and Consolida as no change.
char Operador(const db::Row& r) {
    const std::string op = Texto(r, "OPERACAO");
    return op.empty() ? ' ' : op[0];
}

// An included formula named by a term (0: none).
int OutraFormula(const db::Row& r) { return r["OUTRA_FORMULA"].IsNull() ? 0 : r["OUTRA_FORMULA"].AsInteger(); }

// Serves the rows of both kDefinicao and kTermos, so the columns read here must stay in both
// select lists.
FiltrosConta Filtros(const db::Row& r, const EntradasRelatorio& e) {
    FiltrosConta f;
    f.conta = Texto(r, "CONTA");
    f.centroCusto = Texto(r, "CENTRO_CUSTO");
    f.categoria = Texto(r, "CATEGORIA");
    f.fonte = Texto(r, "FONTE");
    f.secaoOficina = Texto(r, "SECAO_OFICINA");
    f.modalidade = Texto(r, "MODALIDADE");
    f.tipoItem = Texto(r, "TIPO_ITEM");
    f.nivel = Texto(r, "NIVEL");
    f.divisoes = ListaDivisoes(Texto(r, "REVENDA_DIVISAO"), e.filtroDivisoes, e.revendaDivisao, e.divisoes);
    return f;
}

int DiaDe(kdt::TDateTime d) {
    int ano = 0, mes = 0, dia = 0;
    kdt::DecodeDate(d, ano, mes, dia);
    return dia;
}

// -0 is written as 0.
double Limpo(double v) { return v == 0 ? 0.0 : v; }

}  // namespace

// The report fills its own copy of the packet and leaves the caller's alone; the check runs here,
// before any statement does.
RelatorioMontado::RelatorioMontado(db::Connection& db, TAplicacao& aplicacao, const EntradasRelatorio& entradas,
                                   const Json& pacote)
    : db_(db), aplicacao_(aplicacao), e_(entradas), pacote_(pacote) {
    transport::pacote::ExigeRegistros(pacote_, kRotina);
}

void RelatorioMontado::Gera(std::string& descricao) {
    const std::string relatorio = kdt::Trim(e_.relatorio);
    if (!kdt::IsNumber(relatorio)) throw std::runtime_error("Código de relatório inválido: \"" + e_.relatorio + "\".");
    const auto definicao =
        db_.Query(kDefinicao, {{"Empresa", e_.empresa}, {"Revenda", e_.revenda}, {"Relatorio", std::stoi(relatorio)}})
            .Rows();
    // Parsed only when there are lines, so a report without a definition ends with no rows added
    // and its date unread.
    if (!definicao.empty()) dataFim_ = kdt::StrToDate(kdt::Trim(e_.dataFim));
    for (const db::Row& r : definicao) {
        descricao = Texto(r, "DES_RELATORIO");
        LinhaRelatorio linha;
        linha.formula = r["FORMULA"].AsInteger();
        linha.descricao = Texto(r, "DES_FORMULA");
        linha.linha = r["LINHA"].AsInteger();
        linha.valorLinha = ValorJson(r["LINHA"]);
        linha.negrito = ValorJson(r["NEGRITO"]);
        linha.saldoFabrica = ValorJson(r["SALDO_FABRICA"]);
        linha.linhaFabrica = ValorJson(r["LINHA_FABRICA"]);
        linha.linhaFabricaFbmi = ValorJson(r["LINHA_FABRICA_FBMI"]);
        // Filled by position: the order here must follow the fields of FiltroVeiculos, and it is
        // not the order of the select list.
        linha.veiculos = {Texto(r, "FAMILIA"), Texto(r, "COMBUSTIVEL_COMBUSTAO"), Texto(r, "COMBUSTIVEL_HIBRIDO"),
                          Texto(r, "COMBUSTIVEL_ELETRICO")};
        const int outra = OutraFormula(r);
        // An included formula wins over the term's own account here, the reverse of what
        // ExpandeOutraFormula does with the terms further down.
        if (outra == 0) {
            CalculaLinhaConta(linha, Operador(r), Filtros(r, e_));
        } else {
            // Starting the path with the formula itself makes a formula that includes itself fail
            // at once instead of recursing without end.
            std::vector<int> caminho{linha.formula};
            ExpandeOutraFormula(linha.formula, outra, linha, Operador(r), caminho);
            ConsolidaFormulaRelatorio(linha);
        }
    }
}

std::vector<db::Row> RelatorioMontado::Movimento(const FiltrosConta& f, bool excluiHistorico,
                                                 std::optional<int> formulaExiste, bool def) {
    // With def the sums are split by operation, as CustoVendaVeiculos looks up sales per
    // operation; without it there is one row per NATUREZA found.
    const std::string porOperacao = def ? ", L.OPERACAO, L.EMPRESA, L.REVENDA" : "";
    std::string sql = "select L.NATUREZA, sum(D.VAL_DIVISAO) as VALOR" + porOperacao +
                      " from CTB_LANCAMENTO L join CTB_LANCAMENTO_DIVIDIDO D on D.EMPRESA = L.EMPRESA and D.REVENDA = "
                      "L.REVENDA and D.ANO_MES = L.ANO_MES and D.LANCAMENTO = L.LANCAMENTO where L.EMPRESA = :Empresa "
                      "and L.REVENDA = :Revenda and L.ANO_MES = :AnoMes and L.DIA between 1 and :Dia";
    db::Params p{{"Empresa", e_.empresa},
                 {"Revenda", e_.revenda},
                 {"AnoMes", std::stoi(kdt::DataPAm(dataFim_))},
                 {"Dia", DiaDe(dataFim_)}};
    if (!f.conta.empty()) {
        sql += " and L.CONTA = :Conta";
        p.Add("Conta", f.conta);
    }
    // An empty list adds nothing and so does not limit its column. The names must differ from list
    // to list, since CondicaoLista numbers each from 1.
    sql += CondicaoLista("D.CENTRO_CUSTO", f.centroCusto, "CentroCusto", p);
    sql += CondicaoLista("D.CATEGORIA", f.categoria, "Categoria", p);
    sql += CondicaoLista("D.FONTE", f.fonte, "Fonte", p);
    sql += CondicaoLista("D.SECAO_OFICINA", f.secaoOficina, "SecaoOficina", p);
    sql += CondicaoLista("D.MODALIDADE_OPERACAO", f.modalidade, "Modalidade", p);
    sql += CondicaoLista("D.REVENDA_DIVISAO", f.divisoes, "RevendaDivisao", p);
    if (!f.tipoItem.empty()) {
        sql += " and D.TIPO_ITEM = :TipoItem";
        p.Add("TipoItem", f.tipoItem);
    }
    if (excluiHistorico && e_.contaExcludente > 0) {
        // The null test keeps entries that have no HISTORICO_PADRAO: under <> alone a null would
        // not pass and they would be lost.
        sql += " and (L.HISTORICO_PADRAO is null or L.HISTORICO_PADRAO <> :Excludente)";
        p.Add("Excludente", e_.contaExcludente);
    }
    // When the formula is not registered for this company and branch, no row comes back at all,
    // whatever the entries.
    if (formulaExiste) {
        sql += " and exists (select 1 from CTB_FORMULA F where F.EMPRESA = :Empresa and F.REVENDA = :Revenda and "
               "F.FORMULA = :Formula)";
        p.Add("Formula", *formulaExiste);
    }
    sql += " group by L.NATUREZA" + porOperacao;
    return db_.Query(sql, p).Rows();
}

// Finds or creates the formula's one row. linha and conta are used only at creation, so a formula
// placed on two lines, or with terms on two accounts, keeps the first of each. The reference
// points into the array and may become invalid when another row is added, so it must not be kept.
Json& RelatorioMontado::LinhaResultado(const LinhaRelatorio& linha, const std::string& conta) {
    auto it = resultadoDaFormula_.find(linha.formula);
    Json& linhas = pacote_["rows"];
    if (it != resultadoDaFormula_.end()) return linhas[it->second];
    const auto campo = [&](const char* nome) { return transport::pacote::CampoExigido(pacote_, nome, kRotina); };
    Json nova = Json::array();
    transport::pacote::Grava(nova, campo("FORMULA"), linha.formula);
    transport::pacote::Grava(nova, campo("DESCRICAO"), linha.descricao);
    transport::pacote::Grava(nova, campo("LINHA"), linha.valorLinha);
    transport::pacote::Grava(nova, campo("MOVTO_DEBITO"), 0.0);
    transport::pacote::Grava(nova, campo("MOVTO_CREDITO"), 0.0);
    transport::pacote::Grava(nova, campo("SALDO_ANTERIOR"), 0.0);
    transport::pacote::Grava(nova, campo("LINHA_FABRICA"), linha.linhaFabrica);
    transport::pacote::Grava(nova, campo("LINHA_FABRICA_FBMI"), linha.linhaFabricaFbmi);
    transport::pacote::Grava(nova, campo("SALDO_FABRICA"), linha.saldoFabrica);
    transport::pacote::Grava(nova, campo("NEGRITO"), linha.negrito);
    transport::pacote::Grava(nova, campo("CONTA"), conta);
    // Every field of the packet has a value, null where the report has none.
    while (nova.size() < pacote_["fields"].size()) nova.push_back(nullptr);
    linhas.push_back(std::move(nova));
    // An index, unlike a pointer, survives the growth of the array; it also counts the rows the
    // packet already had.
    resultadoDaFormula_[linha.formula] = linhas.size() - 1;
    return linhas.back();
}

void RelatorioMontado::Soma(Json& linha, const char* campo, double valor, char operacao, bool consolida) {
    const int i = transport::pacote::CampoExigido(pacote_, campo, kRotina);
    const double a = transport::pacote::Numero(transport::pacote::Valor(linha, i));
    transport::pacote::Grava(linha, i, Limpo(consolida ? Consolida(a, valor, operacao) : Acumula(a, valor, operacao)));
}

void RelatorioMontado::CalculaLinhaConta(const LinhaRelatorio& linha, char operacao, const FiltrosConta& filtros) {
    const bool def = CasoDEF(linha);
    const auto movimento = Movimento(filtros, true, std::nullopt, def);
    if (movimento.empty()) LinhaResultado(linha, filtros.conta);
    for (const db::Row& m : movimento) {
        double v = m["VALOR"].AsFloat();
        if (def && !m["OPERACAO"].IsNull()) v = CustoVendaVeiculos(m, linha);
        // Acumula adds for "-", so the sign is turned here: 1200 with a movement of 500 becomes
        // 1200 + (-500) = 700. The opening balance below is subtracted directly for the same
        // reason.
        if (operacao == '-') v = -v;
        Json& resultado = LinhaResultado(linha, filtros.conta);
        Soma(resultado, Texto(m, "NATUREZA") == "C" ? "MOVTO_CREDITO" : "MOVTO_DEBITO", v, operacao, false);
    }
    const double s = BuscaSaldoAnteriorLinha(linha, filtros, def);
    Json& resultado = LinhaResultado(linha, filtros.conta);
    if (operacao == '-') {
        const int i = transport::pacote::CampoExigido(pacote_, "SALDO_ANTERIOR", kRotina);
        transport::pacote::Grava(resultado, i,
                                 Limpo(transport::pacote::Numero(transport::pacote::Valor(resultado, i)) - s));
    } else {
        Soma(resultado, "SALDO_ANTERIOR", s, operacao, false);
    }
}

double RelatorioMontado::BuscaSaldoAnteriorFormula(const FiltrosConta& f) {
    TdmContabilidadeServer* contabilidade = RetornadmContabilidadeServer();
    if (!contabilidade)
        throw std::runtime_error(
            "O módulo de contabilidade da sessão não foi criado: chame CriadmServer de TdmContabilidadeServer antes "
            "de gerar o relatório.");
    return contabilidade->BuscaSaldoAnteriorFormula(f.centroCusto, f.categoria, f.secaoOficina, f.divisoes, f.fonte,
                                                    f.tipoItem, f.modalidade, f.conta, f.nivel,
                                                    kdt::FormatDateTime("dd/mm/yyyy", dataFim_), e_.saldoSumarizado,
                                                    e_.historicosPadrao);
}

double RelatorioMontado::BuscaSaldoAnteriorLinha(const LinhaRelatorio& linha, const FiltrosConta& filtros, bool def) {
    if (filtros.conta.empty()) return 0;
    if (!def) return BuscaSaldoAnteriorFormula(filtros);
    // The stock at the last day of the month before the end date, counted
    // once per formula however many of its terms fetch it.
    const double estoque = BuscaSaldoEstoqueVeiculos(e_.empresa, RevendaMapa(),
                                                     kdt::PrimeiroDia(dataFim_) - 1, linha.veiculos);
    const int termos = TermosComConta(linha.formula);
    // Each term with an account gets an equal share: a stock of 900000 and 3 terms give 300000
    // apiece, which add up to the stock again. A count of 0 or 1 gives the whole and avoids a
    // division by zero.
    return termos > 1 ? estoque / termos : estoque;
}

// Walks the included formula depth first. linha and operacao pass down unchanged, so amounts found
// at any depth are merged under the operator of the report's own term.
void RelatorioMontado::ExpandeOutraFormula(int pai, int incluida, const LinhaRelatorio& linha, char operacao,
                                           std::vector<int>& caminho) {
    // caminho holds only the formulas being expanded now, so one may be included twice side by
    // side but not inside itself: 10 including 20 including 10 is refused.
    if (std::find(caminho.begin(), caminho.end(), incluida) != caminho.end())
        throw std::runtime_error("A fórmula " + std::to_string(incluida) +
                                 " inclui a si mesma por meio das fórmulas que inclui.");
    caminho.push_back(incluida);
    // The terms are read whole before any is evaluated: the expansion nests.
    const auto termos =
        db_.Query(kTermos, {{"Empresa", e_.empresa}, {"Revenda", e_.revenda}, {"Formula", incluida}}).Rows();
    for (const db::Row& t : termos) {
        const FiltrosConta filtros = Filtros(t, e_);
        const int outra = OutraFormula(t);
        if (!filtros.conta.empty()) {
            AcumulaContaFormula(pai, incluida, linha, operacao, filtros);
        } else if (outra == 0) {
            // Neither an account nor a formula: the term adds nothing. (Only a
            // term of the report's own formula without an account reads every
            // account.)
            continue;
        } else {
            ExpandeOutraFormula(incluida, outra, linha, operacao, caminho);
            // Merges the nested amounts together with those this formula has gathered so far. For
            // terms in the order account, formula, account, the last one starts a new work row,
            // which a later call merges.
            ConsolidaFormulaRelatorio(linha);
        }
    }
    caminho.pop_back();
}

// Work rows are keyed by parent, included formula and report line. A row already merged is emptied
// and started anew, otherwise its old amounts would be merged twice; until it is merged it keeps
// the account and operator it began with.
FormulaMontada& RelatorioMontado::LinhaTrabalho(int pai, int incluida, const LinhaRelatorio& linha, char operacao,
                                                const std::string& conta) {
    auto [it, nova] = cdsPvFormulaMontado_.try_emplace(ChaveFormula{pai, incluida, linha.linha});
    FormulaMontada& f = it->second;
    if (nova || f.processada) {
        f = FormulaMontada{};
        f.formulaOrigem = linha.formula;
        f.operacao = operacao;
        f.saldoFabrica = linha.saldoFabrica;
        f.conta = conta;
    }
    return f;
}

void RelatorioMontado::AcumulaContaFormula(int pai, int incluida, const LinhaRelatorio& linha, char operacao,
                                           const FiltrosConta& filtros) {
    // Unlike the report's own terms, those of included formulas skip the HISTORICO_PADRAO
    // exclusion, need a registered formula and keep the accounting value even in the DEF variant.
    const auto movimento = Movimento(filtros, false, incluida, false);
    // f is set either here or by the loop, so it is not null when the opening balance is added.
    FormulaMontada* f = movimento.empty() ? &LinhaTrabalho(pai, incluida, linha, operacao, {}) : nullptr;
    for (const db::Row& m : movimento) {
        f = &LinhaTrabalho(pai, incluida, linha, operacao, filtros.conta);
        double& amount = Texto(m, "NATUREZA") == "C" ? f->movtoCredito : f->movtoDebito;
        // For "-" this still adds; the subtraction comes once, in Consolida: 300 and 200 gather to
        // 500, and a report amount of 1200 becomes 700.
        amount = Acumula(amount, m["VALOR"].AsFloat(), operacao);
    }
    if (!filtros.conta.empty()) f->saldoAnterior += BuscaSaldoAnteriorFormula(filtros);
}

void RelatorioMontado::ConsolidaFormulaRelatorio(const LinhaRelatorio& linha) {
    bool algum = false;
    for (auto& [chave, f] : cdsPvFormulaMontado_) {
        // The work rows outlive the line, so those of other lines, other formulas and earlier
        // merges are passed over.
        if (std::get<2>(chave) != linha.linha || f.processada || f.formulaOrigem != linha.formula) continue;
        algum = true;
        Json& resultado = LinhaResultado(linha, f.conta);
        Soma(resultado, "MOVTO_CREDITO", f.movtoCredito, f.operacao, true);
        Soma(resultado, "MOVTO_DEBITO", f.movtoDebito, f.operacao, true);
        Soma(resultado, "SALDO_ANTERIOR", f.saldoAnterior, f.operacao, true);
        f.processada = true;
    }
    // A formula that gathered nothing still appears in the report, with zeros if its row is new.
    if (!algum) LinhaResultado(linha, {});
}

}  // namespace dms::consultagerencial
