// Commission formula evaluation of the billing services module: the values
// row of the sold line (invoice line, workshop labour, service order) and the
// formula's lines from the database, evaluated by comissao_formula.
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "comissao_formula.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/faturamento2_server.h"

namespace dms {

namespace {

using comissao::LinhaFormula;
using comissao::ValoresLinha;
using comissao::Variante;

// Works out a sale's commission in two steps: the money figures of the sold line go into a
// ValoresLinha, then comissao::Avalia runs the formula over them. CalculoDaComissao gets the
// figures from an invoice line through ValoresNota, CalculoDaComissaoMec takes them from its
// arguments, and the other two read a row of a service order. All four settle company and branch
// before touching the database, because the formula's lines are looked up by them. Those lines are
// handed over as a function that takes a formula number, so the same reader serves a referenced
// formula too.
double Num(const db::Row& row, const char* coluna) {
    const db::Value& v = row[coluna];
    // Null becomes 0.0, so a blank column adds nothing to a sum and turns a product into 0. A
    // caller that must tell null from zero tests the column itself, as the free-description case
    // does with the invoice total.
    return v.IsNull() ? 0.0 : v.AsFloat();
}

// The lines of the formulas of one company and branch, by SEQUENCIA.
comissao::LeLinhas Linhas(db::Connection& db, int empresa, int revenda) {
    // Nothing is read yet: each call of the returned function runs one query. It holds a reference
    // to the connection and copies of company and branch, so it must not be called after db is
    // gone.
    return [&db, empresa, revenda](int formula) {
        // A formula number without rows gives an empty list, not an error.
        std::vector<LinhaFormula> linhas;
        for (const db::Row& r :
             db.Query("select SEQUENCIA, OPERADOR, REFERENCIA, CAMPO, VALOR_PERCENTUAL, OUTRA_FORMULA from "
                      "FAT_LINHA_FORMULA_COMIS where EMPRESA = :Empresa and REVENDA = :Revenda and FORMULA = :Formula "
                      "order by SEQUENCIA",
                      {{"Empresa", empresa}, {"Revenda", revenda}, {"Formula", formula}})
                 .Rows()) {
            LinhaFormula l;
            l.sequencia = r["SEQUENCIA"].AsInteger();
            // The text columns turn null into an empty string, so the evaluation meets a single
            // form of blank.
            l.operador = r["OPERADOR"].IsNull() ? "" : r["OPERADOR"].AsString();
            l.referencia = r["REFERENCIA"].IsNull() ? "" : r["REFERENCIA"].AsString();
            l.campo = r["CAMPO"].IsNull() ? "" : r["CAMPO"].AsString();
            l.valorPercentual = Num(r, "VALOR_PERCENTUAL");
            // Null leaves the member at its initial value instead of writing a number that would
            // read as a formula.
            if (!r["OUTRA_FORMULA"].IsNull()) l.outraFormula = r["OUTRA_FORMULA"].AsInteger();
            linhas.push_back(std::move(l));
        }
        return linhas;
    };
}

// The first row of a values query, or none.
std::optional<db::Row> Primeira(db::Connection& db, const std::string& sql, const db::Params& params) {
    // An empty result is a normal answer, kept apart from a row full of nulls: callers test the
    // optional before they read a column.
    auto rows = db.Query(sql, params).Rows();
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// Shared tail of the invoice queries, filled by fmt::format: {0} is the table of the line, {1} is
// further join text, either empty or starting with a space because it follows C.CONTADOR directly.
// C is the invoice header and X the line, so the select lists must use these letters. The
// operation number is matched on the header and ORDEM on the line, and six columns tie the two
// together. Table names and join text are literals from the code; the values searched for go in as
// parameters.
constexpr const char* kCapaJoin =
    " from FAT_MOVIMENTO_CAPA C join {0} X on X.EMPRESA = C.EMPRESA and X.REVENDA = C.REVENDA and "
    "X.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and X.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and "
    "X.TIPO_TRANSACAO = C.TIPO_TRANSACAO and X.CONTADOR = C.CONTADOR{1} where C.EMPRESA = :Empresa and C.REVENDA = "
    ":Revenda and C.FATOPERACAO = :Operacao and X.ORDEM = :Ordem";

// The values row of an invoice line; none when the line is not there.
std::optional<ValoresLinha> ValoresNota(db::Connection& db, int empresa, int revenda, int operacao, int ordem,
                                        const std::string& tipoItem) {
    // The first character alone decides: "PX" is handled as P, while a lower-case p is refused. An
    // empty text becomes '\0', which no case has, so it ends in the error of the default branch.
    const char tipo = tipoItem.empty() ? '\0' : tipoItem[0];
    // One parameter set serves the four line queries, since they share the same where clause.
    const db::Params params = {{"Empresa", empresa}, {"Revenda", revenda}, {"Operacao", operacao}, {"Ordem", ordem}};
    // Each case fills the members its table can supply; the rest keep the values ValoresLinha
    // starts with.
    ValoresLinha v;
    switch (tipo) {
        // Average and replacement cost come from separate columns, and the financial charges are
        // already stored per line, so nothing has to be shared out here.
        case 'P': {
            const auto r = Primeira(db,
                                    "select X.VAL_CUSTO_MEDIO, X.VAL_CUSTO_REPOSICAO, X.VAL_TOTAL_REAL_ITEM, "
                                    "X.VAL_DEVERIA, X.VAL_FRETE, X.VAL_SEGURO, X.VAL_DESCONTO, X.VAL_ICMS, X.VAL_PIS, "
                                    "X.VAL_COFINS, X.VAL_ENCARGOS_FINANCEIROS, X.VAL_DESCONTO_FRANQUIA" +
                                        fmt::format(kCapaJoin, "FAT_MOVIMENTO_ITEM", ""),
                                    params);
            if (!r) return std::nullopt;
            v.valCusto = Num(*r, "VAL_CUSTO_MEDIO");
            v.valCustoReposicao = Num(*r, "VAL_CUSTO_REPOSICAO");
            v.valTotal = Num(*r, "VAL_TOTAL_REAL_ITEM");
            v.valDeveria = Num(*r, "VAL_DEVERIA");
            v.valFrete = Num(*r, "VAL_FRETE");
            v.valSeguro = Num(*r, "VAL_SEGURO");
            v.valDesconto = Num(*r, "VAL_DESCONTO");
            v.valIcms = Num(*r, "VAL_ICMS");
            v.valPis = Num(*r, "VAL_PIS");
            v.valCofins = Num(*r, "VAL_COFINS");
            v.valEncargosFinanceiros = Num(*r, "VAL_ENCARGOS_FINANCEIROS");
            v.valDescontoFranquia = Num(*r, "VAL_DESCONTO_FRANQUIA");
            return v;
        }
        // No cost, freight, insurance or charges are read for labour, so a formula that uses those
        // members works with their initial values.
        case 'M': {
            const auto r = Primeira(db,
                                    "select X.VAL_REAL_TOTAL, X.VAL_DEVERIA, X.VAL_DESCONTO, X.VAL_ICMS, X.VAL_PIS, "
                                    "X.VAL_COFINS, X.VAL_DESCONTO_FRANQUIA" +
                                        fmt::format(kCapaJoin, "FAT_MOVIMENTO_SERVICO", ""),
                                    params);
            if (!r) return std::nullopt;
            v.valTotal = Num(*r, "VAL_REAL_TOTAL");
            v.valDeveria = Num(*r, "VAL_DEVERIA");
            v.valDesconto = Num(*r, "VAL_DESCONTO");
            v.valIcms = Num(*r, "VAL_ICMS");
            v.valPis = Num(*r, "VAL_PIS");
            v.valCofins = Num(*r, "VAL_COFINS");
            v.valDescontoFranquia = Num(*r, "VAL_DESCONTO_FRANQUIA");
            return v;
        }
        case 'L': {
            const auto r = Primeira(db,
                                    "select X.VAL_TOTAL_NOTA_ITEM, X.VAL_FRETE, X.VAL_SEGURO, X.VAL_DESCONTO, "
                                    "X.VAL_ICMS, X.VAL_PIS, X.VAL_COFINS, C.TOT_NOTA_FISCAL, "
                                    "C.VAL_ENCARGOS_FINANCEIROS as ENCARGOS_NOTA" +
                                        fmt::format(kCapaJoin, "FAT_MOVIMENTO_DESC_LIVRE", ""),
                                    params);
            if (!r) return std::nullopt;
            const double total = Num(*r, "VAL_TOTAL_NOTA_ITEM");
            // The line has a single amount, so both costs, the total and the due value take it. A
            // formula of total minus cost therefore gives 0 before other values come in.
            v.valCusto = v.valCustoReposicao = v.valTotal = v.valDeveria = total;
            v.valFrete = Num(*r, "VAL_FRETE");
            v.valSeguro = Num(*r, "VAL_SEGURO");
            v.valDesconto = Num(*r, "VAL_DESCONTO");
            v.valIcms = Num(*r, "VAL_ICMS");
            v.valPis = Num(*r, "VAL_PIS");
            v.valCofins = Num(*r, "VAL_COFINS");
            const double encargos = Num(*r, "ENCARGOS_NOTA");
            // Without charges there is nothing to share, so an invoice with a total of zero passes
            // here without a division.
            if (encargos != 0) {
                // The line's share of the invoice's financial charges; a
                // missing invoice total counts 1.
                const double totalNota = (*r)["TOT_NOTA_FISCAL"].IsNull() ? 1.0 : Num(*r, "TOT_NOTA_FISCAL");
                // Just a stored zero can stop here, because null was turned into 1 above, whereas
                // Num alone would make both 0. A floating-point division by zero would not stop by
                // itself but carry infinity or NaN into the commission.
                if (totalNota == 0) {
                    throw comissao::ErroFormula(
                        "Divisão por zero: a nota fiscal tem encargos financeiros e total zero; não é possível "
                        "ratear os encargos na linha de descrição livre.");
                }
                // A line of 200 in an invoice of 1000 with charges of 50 takes 200 / 1000 * 50 =
                // 10.
                v.valEncargosFinanceiros = total / totalNota * encargos;
            }
            return v;
        }
        // The left join keeps the sold line even when VEI_VEICULO has no match. The entry-invoice
        // columns are then null and the purchase step below is skipped.
        case 'V': {
            const auto r = Primeira(db,
                                    "select X.VEICULO, X.VAL_CUSTO, X.VAL_TOTAL, X.VAL_DEVERIA, X.VAL_OPCIONAIS, "
                                    "X.VAL_FRETE, X.VAL_SEGURO, X.VAL_DESCONTO, X.VAL_ICMS, X.VAL_PIS, X.VAL_COFINS, "
                                    "X.VAL_ENCARGOS_FINANCEIROS, E.EMPRESA_NFENTRADA, E.REVENDA_NFENTRADA, "
                                    "E.NUMERO_NOTA_NFENTRADA, E.SERIE_NOTA_NFENTRADA, E.TIPO_TRANSACAO_NFENTRADA, "
                                    "E.CONTADOR_NFENTRADA" +
                                        fmt::format(kCapaJoin, "FAT_MOVIMENTO_VEICULO",
                                                    " left join VEI_VEICULO E on E.EMPRESA = X.EMPRESA and "
                                                    "E.VEICULO = X.VEICULO"),
                                    params);
            if (!r) return std::nullopt;
            v.valCusto = Num(*r, "VAL_CUSTO");
            v.valTotal = Num(*r, "VAL_TOTAL");
            // Optionals are stored apart from the vehicle, so the due value is the sum of both:
            // 50000 with optionals of 3000 gives 53000.
            v.valDeveria = Num(*r, "VAL_DEVERIA") + Num(*r, "VAL_OPCIONAIS");
            v.valFrete = Num(*r, "VAL_FRETE");
            v.valSeguro = Num(*r, "VAL_SEGURO");
            v.valDesconto = Num(*r, "VAL_DESCONTO");
            v.valIcms = Num(*r, "VAL_ICMS");
            v.valPis = Num(*r, "VAL_PIS");
            v.valCofins = Num(*r, "VAL_COFINS");
            v.valEncargosFinanceiros = Num(*r, "VAL_ENCARGOS_FINANCEIROS");
            // The purchase: the vehicle's entry-invoice line.
            if (!(*r)["EMPRESA_NFENTRADA"].IsNull()) {
                // The six key values are those of the entry invoice, including its own company and
                // branch, which can differ from the sale's. When no such line is found, valCompra
                // keeps its initial value and the sale is still evaluated.
                if (const auto e = Primeira(db,
                                            "select VAL_TOTAL, VAL_DESCONTO from FAT_MOVIMENTO_VEICULO where EMPRESA = "
                                            ":Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero and "
                                            "SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Tipo and CONTADOR = "
                                            ":Contador",
                                            {{"Empresa", (*r)["EMPRESA_NFENTRADA"]},
                                             {"Revenda", (*r)["REVENDA_NFENTRADA"]},
                                             {"Numero", (*r)["NUMERO_NOTA_NFENTRADA"]},
                                             {"Serie", (*r)["SERIE_NOTA_NFENTRADA"]},
                                             {"Tipo", (*r)["TIPO_TRANSACAO_NFENTRADA"]},
                                             {"Contador", (*r)["CONTADOR_NFENTRADA"]}})) {
                    // The purchase counts net of its discount: 40000 less 1500 gives 38500.
                    v.valCompra = Num(*e, "VAL_TOTAL") - Num(*e, "VAL_DESCONTO");
                }
            }
            // The vehicle's costing lines that the formula marks as commission.
            v.comissao = db.Query(
                               "select coalesce(sum(case F.COMISSAO when '+' then C.VAL_PRESENTE when '-' then "
                               "-C.VAL_PRESENTE else 0 end), 0) from VEI_VEICULO_CUSTEIO C join VEI_FORMULA_LINHA F "
                               "on F.EMPRESA = C.EMPRESA and F.FORMULA = C.FORMULA and F.LINHA_FORMULA = "
                               "C.LINHA_FORMULA where C.EMPRESA = :Empresa and C.VEICULO = :Veiculo",
                               {{"Empresa", empresa}, {"Veiculo", (*r)["VEICULO"]}})
                             .Scalar<double>();
            // By now comissao holds the lines marked + less the lines marked -: 300 under + and
            // 100 under - give 200. Other marks count 0, and the outer coalesce gives 0 for a
            // vehicle without costing lines, where the sum would be null.
            return v;
        }
        default:
            // Raised before any query runs. CalculoDaComissao does not catch it, so a wrong type
            // reaches the caller as an error, while a line that is not found gives a commission of
            // 0.
            throw std::invalid_argument(
                fmt::format("Tipo de item [{}] inválido para o cálculo da comissão: use P, M, L ou V.", tipoItem));
    }
}

}  // namespace

const transport::MethodTable& TdmFaturamento2Server::MetodosComissao() {
    using transport::Method;
    using M = TdmFaturamento2Server;
    // Being static, the table is built on the first call and lives until the program ends, which
    // is what makes returning a reference to it valid.
    static const transport::MethodTable table{
        Method("CalculoDaComissao", &M::CalculoDaComissao),
        Method("CalculoDaComissaoMec", &M::CalculoDaComissaoMec),
        Method("CalculoDaComissaoHonda", &M::CalculoDaComissaoHonda),
        Method("CalculoDaComissaoTorvane", &M::CalculoDaComissaoTorvane),
    };
    return table;
}

// Zero means not given, and the two values are filled independently: company 3 with branch 0 keeps
// 3 and takes the branch from Aplicacao. Both are changed in place, so this has to run before
// either is used. With no Aplicacao a zero stays zero and the lookups go on with it.
void TdmFaturamento2Server::EmpresaRevendaComissao(int& pEmpresa, int& pRevenda) const {
    if (pEmpresa == 0) pEmpresa = Aplicacao ? Aplicacao->Empresa() : 0;
    if (pRevenda == 0) pRevenda = Aplicacao ? Aplicacao->Revenda() : 0;
}

// PComissao is handed on to referenced formulas unchanged and enters no
// computation: the referenced formulas are evaluated with the same arguments.
double TdmFaturamento2Server::CalculoDaComissao(int PFormula, double /*PComissao*/, int POperacao, int POrdem,
                                                const std::string& PTipoItem, int PEmpresa, int PRevenda) {
    EmpresaRevendaComissao(PEmpresa, PRevenda);
    const auto valores = ValoresNota(Db(), PEmpresa, PRevenda, POperacao, POrdem, PTipoItem);
    // The formula is not read in this case, so an unknown formula number goes unnoticed when the
    // line is missing.
    if (!valores) return 0;
    // The formula is looked up under the same company and branch as the figures. This entry
    // evaluates with Variante::Geral; the other three use Variante::Servico.
    return comissao::Avalia(PFormula, Linhas(Db(), PEmpresa, PRevenda), Variante::Geral, *valores);
}

// Labour commission from figures the caller already holds; the database is asked for the formula's
// lines alone. There are no company or branch arguments, so both start at zero and come from
// Aplicacao.
double TdmFaturamento2Server::CalculoDaComissaoMec(int PFormula, double /*PComissao*/, double PValServico,
                                                   double PValDesconto, double PHoraFaturada, double PHoraTrabalhada,
                                                   double PValorFranquia, const std::string& PFormaComissao) {
    int empresa = 0, revenda = 0;
    EmpresaRevendaComissao(empresa, revenda);
    // T takes the hours worked and F the hours billed. Another code gives 0 hours and so a total
    // of 0, but the formula is still evaluated, with the discount and the franchise value in
    // place.
    const double horas = PFormaComissao == "T" ? PHoraTrabalhada : PFormaComissao == "F" ? PHoraFaturada : 0.0;
    ValoresLinha v;
    // PValServico counts as the price of one hour: 120 with 2.5 hours gives 300.
    v.valTotal = PValServico * horas;
    v.valDesconto = PValDesconto;
    v.valDescontoFranquia = PValorFranquia;
    return comissao::Avalia(PFormula, Linhas(Db(), empresa, revenda), Variante::Servico, v);
}

// The service is reached through the order header, so a service row without its order is not
// found. When nothing is found the result is 0 and no formula is evaluated.
double TdmFaturamento2Server::CalculoDaComissaoHonda(int PFormula, double /*PComissao*/, int PNroOS, int PEmpresa,
                                                     int PRevenda) {
    EmpresaRevendaComissao(PEmpresa, PRevenda);
    const auto r = Primeira(Db(),
                            "select S.VAL_SERVICO, S.QUANTIDADE, S.VAL_DESCONTO, S.VAL_DESCONTO_FRANQUIA from "
                            "OFI_ORDEM_SERVICO O join OFI_SERVICO_OS S on S.EMPRESA = O.EMPRESA and S.REVENDA = "
                            "O.REVENDA and S.NRO_OS = O.NRO_OS where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and "
                            "O.NRO_OS = :NroOS",
                            {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"NroOS", PNroOS}});
    if (!r) return 0;
    ValoresLinha v;
    // Price times quantity: 80 with a quantity of 3 gives 240. Null in either column makes the
    // total 0.
    v.valTotal = Num(*r, "VAL_SERVICO") * Num(*r, "QUANTIDADE");
    v.valDesconto = Num(*r, "VAL_DESCONTO");
    v.valDescontoFranquia = Num(*r, "VAL_DESCONTO_FRANQUIA");
    return comissao::Avalia(PFormula, Linhas(Db(), PEmpresa, PRevenda), Variante::Servico, v);
}

// The part line must match order, seller, launch number and request together and still have pieces
// not returned. With 5 sold and 5 returned the last test of the query fails, and the commission is
// 0 without the formula being read.
double TdmFaturamento2Server::CalculoDaComissaoTorvane(int PFormula, double /*PComissao*/, int PNroOS, int PVendedor,
                                                       int POrdem, int PNroSolicitacao, int PEmpresa, int PRevenda) {
    EmpresaRevendaComissao(PEmpresa, PRevenda);
    const auto r =
        Primeira(Db(),
                 "select P.VAL_UNITARIO, P.QUANTIDADE, P.QTD_DEVOLVIDA, P.VAL_DESCONTO, "
                 "P.VAL_DESCONTO_FRANQUIA from OFI_ORDEM_SERVICO O join OFI_PECA_OS P on P.EMPRESA = "
                 "O.EMPRESA and P.REVENDA = O.REVENDA and P.NRO_OS = O.NRO_OS where O.EMPRESA = :Empresa and "
                 "O.REVENDA = :Revenda and O.NRO_OS = :NroOS and P.VENDEDOR = :Vendedor and "
                 "P.NRO_LANCAMENTO_SOL = :Ordem and P.NRO_SOLICITACAO = :NroSolicitacao and "
                 "coalesce(P.QUANTIDADE, 0) - coalesce(P.QTD_DEVOLVIDA, 0) > 0",
                 {{"Empresa", PEmpresa},
                  {"Revenda", PRevenda},
                  {"NroOS", PNroOS},
                  {"Vendedor", PVendedor},
                  {"Ordem", POrdem},
                  {"NroSolicitacao", PNroSolicitacao}});
    if (!r) return 0;
    ValoresLinha v;
    // Returned pieces earn no commission: 5 sold and 2 returned at 10 give 10 * (5 - 2) = 30. The
    // query's coalesce treats null quantities as Num does, so the difference computed here agrees
    // with the one it tested.
    v.valTotal = Num(*r, "VAL_UNITARIO") * (Num(*r, "QUANTIDADE") - Num(*r, "QTD_DEVOLVIDA"));
    v.valDesconto = Num(*r, "VAL_DESCONTO");
    v.valDescontoFranquia = Num(*r, "VAL_DESCONTO_FRANQUIA");
    return comissao::Avalia(PFormula, Linhas(Db(), PEmpresa, PRevenda), Variante::Servico, v);
}

}  // namespace dms
