// The vehicle figures of the DEF variant of the managerial report (VW and
// AUDI dealers): the cost of the vehicles each accounting operation sold in
// place of its movement, with its detail log, and the value of the vehicle
// stock in place of the opening balance.
#include <cmath>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/estoque_veiculos_gerencial.h"
#include "dms/veiculo_compartilhado_server.h"
#include "kdt/log.h"
#include "kdt/strings.h"
#include "listas_sql.h"
#include "relatorio_montado.h"

namespace dms::consultagerencial {

namespace {

// Matches a vehicle line to its invoice header on six columns; leaving one out, such as CONTADOR,
// could pair a line with a second header and multiply its cost. The text has no leading "on" and
// needs the aliases MV and C in the statement that takes it.
constexpr const char* kChaveNota =
    "MV.EMPRESA = C.EMPRESA and MV.REVENDA = C.REVENDA and MV.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and "
    "MV.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and MV.TIPO_TRANSACAO = C.TIPO_TRANSACAO and MV.CONTADOR = "
    "C.CONTADOR";

// The vehicle, its model, family and workshop record.
constexpr const char* kVeiculo =
    " join VEI_VEICULO V on V.EMPRESA = MV.EMPRESA and V.VEICULO = MV.VEICULO"
    " join VEI_MODELO M on M.EMPRESA = V.EMPRESA and M.MODELO = V.MODELO"
    " left join VEI_FAMILIA F on F.EMPRESA = M.EMPRESA and F.FAMILIA = M.FAMILIA"
    " left join OFI_FICHA_SEGUIMENTO O on O.EMPRESA = V.EMPRESA and O.CHASSI = V.CHASSI";

// The vehicle's invoice lines (alias n) on issued headers of the stock's
// company (up to the date unless ateData is false).
std::string NotasDoVeiculo(const std::string& n, bool ateData = true) {
    // The suffix keeps several of these subqueries apart within one statement: "3" gives MV3, C3
    // and T3. The text refers to the outer alias V and ends inside its where clause, so callers
    // must have V in scope and add further conditions beginning with " and ".
    const std::string mv = "MV" + n, c = "C" + n, t = "T" + n;
    return " from FAT_MOVIMENTO_VEICULO " + mv + " join FAT_MOVIMENTO_CAPA " + c + " on " + c + ".EMPRESA = " + mv +
           ".EMPRESA and " + c + ".REVENDA = " + mv + ".REVENDA and " + c + ".NUMERO_NOTA_FISCAL = " + mv +
           ".NUMERO_NOTA_FISCAL and " + c + ".SERIE_NOTA_FISCAL = " + mv + ".SERIE_NOTA_FISCAL and " + c +
           ".TIPO_TRANSACAO = " + mv + ".TIPO_TRANSACAO and " + c + ".CONTADOR = " + mv + ".CONTADOR join " +
           "FAT_TIPO_TRANSACAO " + t + " on " + t + ".EMPRESA = " + c + ".EMPRESA and " + t + ".TIPO_TRANSACAO = " +
           c + ".TIPO_TRANSACAO where " + mv + ".EMPRESA = V.EMPRESA and " + mv + ".VEICULO = V.VEICULO and " + c +
           ".STATUS = 'F' and " + c + ".SERIE_NOTA_FISCAL <> 'EV'" +
           (ateData ? " and " + c + ".DTA_ENTRADA_SAIDA <= :Data" : std::string());
}

// The new vehicles of the line's families, or else the used vehicles of its
// first fuel list.
std::string CondicaoVeiculos(const FiltroVeiculos& f, db::Params& p) {
    // The first filled list decides and the rest are ignored: families, then combustion, hybrid,
    // electric. With no families, combustao "1" and eletrico "3", only COMBUSTIVEL 1 is asked for.
    // The values are added to p, so p must be the set that runs the statement. Under a fuel list,
    // a vehicle without a workshop record has a null COMBUSTIVEL and drops out.
    if (!f.familia.empty()) return " and V.NOVO_USADO = 'N'" + CondicaoLista("M.FAMILIA", f.familia, "Familia", p);
    const std::string& combustiveis = !f.combustao.empty() ? f.combustao : !f.hibrido.empty() ? f.hibrido : f.eletrico;
    return " and V.NOVO_USADO = 'U'" + CondicaoLista("O.COMBUSTIVEL", combustiveis, "Combustivel", p);
}

// Entries of one detail log are written whole, whichever session writes.
std::mutex& LogNotasDetalhes() {
    static std::mutex m;
    return m;
}

// n must not be negative: the cast would turn it into a huge length.
std::string Espacos(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Fixed point with four decimals, as the stock total is kept.
long long Decimos4(double v) { return std::llround(v * 10000.0); }

}  // namespace

// The outer select takes entry lines only, while the subquery in ultima finds the highest
// operation among entries and exits alike. A vehicle entered by operation 100 and sold by
// operation 140 has 140 as its latest, which its entry line does not match, so it is left out.
std::string ComandoEstoqueVeiculos(const std::string& bancoDados, const std::string& condicoes,
                                   const std::string& condicaoTransacao) {
    const std::string operacao = "coalesce(C.OPERACAO_ORIGINAL, C.OPERACAO)";
    const std::string ultima = "select max(coalesce(C5.OPERACAO_ORIGINAL, C5.OPERACAO))" + NotasDoVeiculo("5") +
                               " and C5.EMPRESA = :Empresa and C5.REVENDA = :Revenda and coalesce(C5.MODALIDADE, '') "
                               "<> 'C' and coalesce(T5.SUBTIPO_TRANSACAO, '') <> 'A'" +
                               condicaoTransacao;
    const bool sqlServer = kdt::SameText(kdt::Trim(bancoDados), "SQLSERVER");
    const std::string fretes =
        "coalesce((select sum(NF.VAL_FRETE) from VEI_NOTA_FRETE NF where NF.EMPRESA = MV.EMPRESA and NF.VEICULO = "
        "MV.VEICULO and NF.DTA_EMISSAO <= :Data), 0)";
    // Without the date limit, because the same text asks both whether the vehicle has a consigned
    // note at any date and, with a further condition, whether one came after :Data.
    const std::string consignada = NotasDoVeiculo("2", false) + " and C2.MODALIDADE = 'C'";
    // The first matching branch wins. Freight belongs to the consignment branch alone, while the
    // sum of the subtype 'A' notes is added after whichever branch applied, outgoing ones positive
    // and others negative. With no consigned note, a VAL_CUSTO_CONTABIL that differs from
    // VAL_CUSTO, VAL_CUSTO 0, VAL_TOTAL 50000 and 'A' notes of 300 out and 100 in, SALDO is 50000
    // + 300 - 100 = 50200.
    const std::string saldo =
        "case when V.VAL_CUSTO_CONTABIL = MV.VAL_CUSTO then V.VAL_CUSTO_CONTABIL"
        " when exists (select 1" + consignada + ") then"
        " (case when exists (select 1" + consignada + " and C2.DTA_ENTRADA_SAIDA > :Data) then"
        " (select coalesce(sum(case when MV3.VAL_CUSTO = 0 then MV3.VAL_TOTAL else MV3.VAL_CUSTO end), 0)" +
        NotasDoVeiculo("3") + " and T3.TIPO = 'E' and T3.SUBTIPO_TRANSACAO = 'N')"
        " else V.VAL_CUSTO_CONTABIL end) + " + fretes +
        " when MV.VAL_CUSTO = 0 then MV.VAL_TOTAL else MV.VAL_CUSTO end"
        " + coalesce((select sum(case when T4.TIPO = 'S' then MV4.VAL_TOTAL else -MV4.VAL_TOTAL end)" +
        NotasDoVeiculo("4") + " and T4.SUBTIPO_TRANSACAO = 'A' and coalesce(C4.MODALIDADE, '') <> 'C'), 0)";
    std::string sql = "select V.VEICULO, V.FORMULA, " + saldo +
                      " as SALDO from VEI_VEICULO V join VEI_MODELO M on M.EMPRESA = V.EMPRESA and M.MODELO = "
                      "V.MODELO left join VEI_FAMILIA F on F.EMPRESA = M.EMPRESA and F.FAMILIA = M.FAMILIA left join "
                      "OFI_FICHA_SEGUIMENTO O on O.EMPRESA = V.EMPRESA and O.CHASSI = V.CHASSI join "
                      "FAT_MOVIMENTO_VEICULO MV on MV.EMPRESA = V.EMPRESA and MV.VEICULO = V.VEICULO join "
                      "FAT_MOVIMENTO_CAPA C on " +
                      std::string(kChaveNota) +
                      " join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO";
    // The aggregate gives one row even when nothing matches, so the apply itself drops no vehicle;
    // a null ULTIMA fails the comparison added below. It has to stand between the joins and the
    // where clause.
    if (sqlServer) sql += " cross apply (" + ultima + ") U(ULTIMA)";
    sql += " where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.SERIE_NOTA_FISCAL <> 'EV' and C.STATUS = 'F' "
           "and T.TIPO = 'E' and coalesce(C.MODALIDADE, '') <> 'C' and C.DTA_ENTRADA_SAIDA <= :Data" +
           condicoes;
    sql += sqlServer ? " and " + operacao + " = U.ULTIMA" : " and " + operacao + " = (" + ultima + ")";
    return sql + " order by V.VEICULO";
}

// The brand is trimmed but must match in capitals. When this is false the line keeps its
// accounting figures.
bool RelatorioMontado::CasoDEF(const LinhaRelatorio& linha) const {
    const std::string marca = kdt::Trim(aplicacao_.Marca());
    return e_.def && (marca == "VW" || marca == "AUDI") && !linha.veiculos.Vazio();
}

int RelatorioMontado::RevendaMapa() const {
    const std::string revenda = kdt::Trim(e_.revendaMapa);
    if (revenda.empty()) return e_.revenda;
    // Nine digits at most fit an int, so stoi cannot overflow.
    if (!kdt::IsNumber(revenda) || revenda.size() > 9)
        throw std::runtime_error("Revenda do mapa inválida: \"" + e_.revendaMapa + "\".");
    return std::stoi(revenda);
}

// The movement must come from Movimento with def true, as only then do its rows carry EMPRESA,
// REVENDA and OPERACAO. The sum is returned with no sign applied; CalculaLinhaConta negates it for
// "-".
double RelatorioMontado::CustoVendaVeiculos(const db::Row& movimento, const LinhaRelatorio& linha) {
    // A blank map branch means the movement's own branch here, whereas RevendaMapa falls back to
    // the report's, hence the separate test.
    const int revendaVenda = kdt::Trim(e_.revendaMapa).empty() ? movimento["REVENDA"].AsInteger() : RevendaMapa();
    db::Params p{{"Empresa", movimento["EMPRESA"].AsInteger()},
                 {"Revenda", revendaVenda},
                 {"Operacao", movimento["OPERACAO"].AsInteger()}};
    const std::string sql =
        "select C.REVENDA, C.NUMERO_NOTA_FISCAL, C.TIPO_TRANSACAO, C.OPERACAO, V.VEICULO, M.FAMILIA, "
        "sum(MV.VAL_CUSTO) as CUSTO from FAT_MOVIMENTO_CAPA C join FAT_MOVIMENTO_VEICULO MV on " +
        std::string(kChaveNota) + kVeiculo +
        " where C.STATUS = 'F' and C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.OPERACAO = :Operacao" +
        CondicaoVeiculos(linha.veiculos, p) +
        " group by C.REVENDA, C.NUMERO_NOTA_FISCAL, C.TIPO_TRANSACAO, C.OPERACAO, V.VEICULO, M.FAMILIA "
        "order by C.REVENDA, C.NUMERO_NOTA_FISCAL, V.VEICULO";
    // Each vehicle the operation sold is one group: the operation's cost is
    // the sum over its vehicles.
    double total = 0;
    for (const db::Row& g : db_.Query(sql, p).Rows()) {
        const double custo = g["CUSTO"].AsFloat();
        total += custo;
        // Zero and negative costs count in the total but are not logged: with logging on, 80000
        // and -5000 give a total of 75000 and one log entry.
        if (custo <= 0 || !e_.log) continue;
        const std::string detalhe =
            g["REVENDA"].AsString() + Espacos(8) + g["NUMERO_NOTA_FISCAL"].AsString() + Espacos(2) +
            kdt::Trim(g["TIPO_TRANSACAO"].AsString()) + Espacos(9) + g["OPERACAO"].AsString() + Espacos(4) +
            kdt::Trim(movimento["NATUREZA"].AsString()) + Espacos(2) + g["FAMILIA"].AsString() + Espacos(7) +
            kdt::FormatFloat("#,##0.00", custo) + Espacos(4) + g["VEICULO"].AsString() + Espacos(4) +
            std::to_string(linha.formula) + Espacos(5) + linha.veiculos.hibrido + " " + linha.veiculos.combustao +
            " " + linha.veiculos.eletrico + " " + linha.veiculos.familia;
        const std::string arquivo = (std::filesystem::path(TAplicacao::HomeFolder()) / "NotasDetalhes.txt").string();
        // Held for the four writes below and released after each vehicle, so another session's
        // entry can fall between two vehicles but not inside one.
        std::lock_guard<std::mutex> lock(LogNotasDetalhes());
        kdt::EscreveLog(arquivo, "Revenda  Nota    Transação   Operação   D/C  Familia  Valor        Veículo    "
                                 "Fórmula    Filtros da conta");
        kdt::EscreveLog(arquivo, std::string(101, '-'));
        kdt::EscreveLog(arquivo, detalhe);
        kdt::EscreveLog(arquivo, Espacos(46));
    }
    return total;
}

// Counts in the formula's definition, where count(CONTA) passes over null accounts;
// BuscaSaldoAnteriorLinha divides the stock by this number.
int RelatorioMontado::TermosComConta(int formula) {
    return db_.Query("select count(CONTA) from CTB_FORMULA_DETALHE where EMPRESA = :Empresa and REVENDA = :Revenda "
                     "and FORMULA = :Formula and CONTA <> ''",
                     {{"Empresa", e_.empresa}, {"Revenda", e_.revenda}, {"Formula", formula}})
        .Scalar<int>();
}

double RelatorioMontado::BuscaSaldoEstoqueVeiculos(int empresa, int revenda, kdt::TDateTime data,
                                                   const FiltroVeiculos& filtro) {
    const bool personalizado =
        kdt::Trim(db_.Query("select INVENTARIO_PERSONALIZADO from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
                            ":Revenda",
                            {{"Empresa", empresa}, {"Revenda", revenda}})
                      .OptionalScalar<std::string>()
                      .value_or("")) == "S";
    db::Params p{{"Empresa", empresa}, {"Revenda", revenda}, {"Data", db::Value::Date(data)}};
    std::string condicoes = CondicaoVeiculos(filtro, p);
    condicoes += CondicaoLista("V.SITUACAO", e_.situacao, "Situacao", p);
    condicoes += CondicaoLista("C.TIPO_TRANSACAO", e_.transacao, "Transacao", p);
    // Built from the same list and name as the condition above, so both refer to the same
    // parameters. When a list is given, a sale of an unlisted type does not count as the latest
    // movement and does not take the vehicle out of the stock.
    const std::string transacaoUltima = CondicaoLista("C5.TIPO_TRANSACAO", e_.transacao, "Transacao", p);
    const auto estoque =
        db_.Query(ComandoEstoqueVeiculos(aplicacao_.BancoDados(), condicoes, transacaoUltima), p).Rows();
    TdmVeiculoCompartilhadoServer* fachada = nullptr;
    // The facade is asked for only when there is a vehicle to value by it, so other reports run
    // without one in the session.
    if (personalizado && !estoque.empty()) {
        fachada = RetornadmVeiculoCompartilhadoServer();
        if (!fachada)
            throw std::runtime_error(
                "A fachada de venda de veículos da sessão não foi criada: chame CriadmServer de "
                "TdmVeiculoCompartilhadoServer antes de gerar o relatório.");
    }
    // Whole ten-thousandths add exactly, where doubles would drift: 0.1 and 0.2 become 1000 and
    // 2000, and 3000 goes back to 0.3.
    long long total = 0;
    for (const db::Row& v : estoque) {
        if (fachada) {
            const std::string veiculo = v["VEICULO"].AsString();
            fachada->LerVeiculo(empresa, veiculo, false);
            const double custo = fachada->CalculaCustoContabil(empresa, revenda, veiculo, v["FORMULA"].AsString(),
                                                                transport::DateTime{data}, "I");
            // A calculated cost of 0 or less is not used; the vehicle falls through to the
            // statement's SALDO.
            if (custo > 0) {
                total += Decimos4(custo);
                continue;
            }
        }
        total += Decimos4(v["SALDO"].AsFloat());
    }
    return static_cast<double>(total) / 10000.0;
}

}  // namespace dms::consultagerencial
