// The unit price of a part line of a budget or service order: by order type,
// valuation, price policy (by department and ABC class or the session's
// factors), markup, promotions, warranty percentages and the transaction
// type's surcharge; and the small warranty-price and policy lookups.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_server.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "../modulos_sessao.h"

namespace dms {

namespace {

using oficina::Geral;
using oficina::Peca;

// Menus whose part prices never fall back to the average stock value.
constexpr int kMenusSemCustoMedio[] = {83100, 81000};

// The -2 rounds at the second decimal, so 10.126 becomes 10.13.
double Arredonda2(double valor) { return kdt::RoundToKDT(valor, -2); }

// Type "C" counts as warranty just for the brand "SCA". BuscaPrecoPeca uses this one answer both
// to choose the warranty price and to apply the warranty percentage.
bool EhGarantia(const std::string& tipo, const std::string& marca) {
    return tipo == "G" || (tipo == "C" && marca == "SCA");
}

// The session's factor of policy 1 to 4 (a fraction); nothing for any other
// number.
std::optional<double> FatorPolitica(const TAplicacao& a, int politica) {
    switch (politica) {
        case 1:
            return a.Politica_1();
        case 2:
            return a.Politica_2();
        case 3:
            return a.Politica_3();
        case 4:
            return a.Politica_4();
        default:
            return std::nullopt;
    }
}

// One price column of the part; nothing when the part does not exist.
std::optional<double> PrecoDoItem(db::Connection& db, const char* coluna, int empresa, int item) {
    // The column name is joined into the SQL text, so pass fixed names only, never input. The
    // empty result for a missing part lets callers keep the price they already have.
    std::optional<db::Row> r = db.Query(std::string("select ") + coluna +
                                            " from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and "
                                            "ITEM_ESTOQUE = :Item",
                                        {{"Empresa", empresa}, {"Item", item}})
                                   .FirstRow();
    if (!r) return std::nullopt;
    return (*r)[0].AsFloat();
}

// No transaction type, an unknown type and an empty valuation all give an empty text. Customer
// orders treat that like "P"; warranty orders match none of their cases with it.
std::string ValorizacaoDaTransacao(db::Connection& db, int empresa, const std::string& tipoTransacao) {
    if (tipoTransacao.empty()) return "";
    return db
        .Query(
            "select VALORIZACAO from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and "
            "TIPO_TRANSACAO = :TipoTransacao",
            {{"Empresa", empresa}, {"TipoTransacao", tipoTransacao}})
        .OptionalScalar<std::string>()
        .value_or("");
}

// The workshop's transaction types of warranty, internal and external
// orders; nothing when the branch has no workshop parameters.
struct TransacoesOficina {
    std::string garantia, interna, externa;
};
std::optional<TransacoesOficina> LeTransacoesOficina(db::Connection& db, int empresa, int revenda) {
    std::optional<db::Row> r =
        db.Query(
              "select TIPO_TRANSACAO_GAR, TIPO_TRANSACAO_INT, TIPO_TRANSACAO_EXT from OFI_PARAMETRO where "
              "EMPRESA = :Empresa and REVENDA = :Revenda",
              {{"Empresa", empresa}, {"Revenda", revenda}})
            .FirstRow();
    if (!r) return std::nullopt;
    return TransacoesOficina{(*r)["TIPO_TRANSACAO_GAR"].AsString(), (*r)["TIPO_TRANSACAO_INT"].AsString(),
                             (*r)["TIPO_TRANSACAO_EXT"].AsString()};
}

// The promotion numbers, one a line; a line that is not a number is -1.
std::vector<int> Promocoes(const std::string& texto) {
    // Order is kept because BuscaPrecoPeca stops at the first promotion that applies. The lines
    // "12", "", "abc", "30" give 12, -1, 30: the empty line is dropped and the bad one stays as a
    // number to look up.
    std::vector<int> numeros;
    for (const std::string& linha : kdt::StringToStringList(texto, "\n", "\r"))
        if (!linha.empty()) numeros.push_back(kdt::StrToIntDef(linha, -1));
    return numeros;
}

// The floor of every part price and warranty price.
constexpr double kPrecoMinimo = 0.01;

// A missing part and a price below the floor both give 0.01, so callers cannot tell them apart
// from the result.
double PisoGarantia(std::optional<double> preco) { return preco && *preco >= kPrecoMinimo ? *preco : kPrecoMinimo; }

}  // namespace

// Carries one running price, r, through numbered steps, each replacing or adjusting what the
// former left, so their order is part of the result. Base prices come first, then the floor, then
// percentages, and last the surcharge. It is not a pure lookup: it changes the session's current
// policy. Some reads use the Empresa and Revenda parameters and others the session's, so check
// which pair a query binds before changing it.
double TdmOficinaServer::BuscaPrecoPeca(int Empresa, int Revenda, int Item_Estoque, const std::string& Tipo,
                                        const std::string& sPValorizacao, const std::string& sPPromocoes,
                                        double dPPctPolitica1Gar, double dPPctPolitica2Gar, double dPPctPolitica3Gar,
                                        double dPPctPolitica4Gar, int PoliticaPreco, const std::string& PTipoTransacao,
                                        std::int64_t pCliente, const std::string& sPTipoServico, int sPDepartamento,
                                        bool PrecoSiteVW) {
    TAplicacao& app = *Aplicacao;
    db::Connection& db = Db();
    TdmGeralServer& geral = Geral(*this);
    const int empresaSessao = app.Empresa();
    const int revendaSessao = app.Revenda();

    // 1. The policy becomes the session's current one; later steps read it.
    app.SetPolitica_Atual(PoliticaPreco);
    const int politica = app.Politica_Atual();
    const std::vector<int> promocoes = Promocoes(sPPromocoes);
    const double pctGarantia[] = {dPPctPolitica1Gar, dPPctPolitica2Gar, dPPctPolitica3Gar, dPPctPolitica4Gar};
    // Present for policies 1 to 4 and empty otherwise; an empty factor switches off the session's
    // policy adjustments in steps 3, 7 and 8.
    const std::optional<double> fator = FatorPolitica(app, politica);
    // Testing fator first keeps the index in range: policy 2 reads pctGarantia[1], while policy 0
    // or 5 never touches the array.
    const double pctGarantiaPolitica = fator ? pctGarantia[politica - 1] : 0;

    auto custo = [&](const std::string& tipoTransacao) {
        return geral.CalculaPrecoCusto(Empresa, Revenda, Item_Estoque, tipoTransacao, pCliente);
    };
    // Keeps the price reached so far when the part has no row, rather than dropping it to 0.
    auto garantia = [&](double atual) {
        return PrecoDoItem(db, "PRECO_GARANTIA", Empresa, Item_Estoque).value_or(atual);
    };

    // Zero stands for "no price found yet"; if no step finds one, the floor turns it into 0.01.
    double r = 0;
    std::string valorizacao = sPValorizacao;

    // 2. The service type's valuation replaces the order's.
    std::string v;
    // Besides setting a price, this replaces the valuation that the ABC policy lookup and the
    // warranty percentage test of step 3 use.
    if (!sPTipoServico.empty() &&
        ObterCalcularValorizacaoPorTipoServico(std::to_string(Empresa), std::to_string(Revenda), sPTipoServico, v)) {
        valorizacao = v;
        // For warranty and internal orders this price stands, because steps 4 and 5 are skipped
        // once v is filled. For types "E" and "R", step 3 sets the price again if it finds the
        // part.
        if (v == "G")
            r = garantia(r);
        else if (v == "M")
            r = custo(PTipoTransacao);
        else if (v == "P")
            r = PrecoDoItem(db, "PRECO_PUBLICO_ATUAL", Empresa, Item_Estoque).value_or(r);
    }
    const bool valorizacaoDoServico = !v.empty();

    // 3. Customer and revision orders.
    if (Tipo == "E" || Tipo == "R") {
        // w decides just whether the markup and alternative prices may be considered; the base
        // price further down depends on v.
        const std::string w = valorizacaoDoServico ? v : ValorizacaoDaTransacao(db, Empresa, PTipoTransacao);
        bool usaMarkup = false;
        bool usaAlternativo = false;
        double markup = 0;
        if (w == "P" || w.empty()) {
            std::optional<db::Row> p =
                db.Query(
                      "select USA_PRECO_MARKUP, DEPTOS_USAM_PRECO_MARCKUP from PEC_PARAMETRO where "
                      "EMPRESA = :Empresa and REVENDA = :Revenda",
                      {{"Empresa", Empresa}, {"Revenda", Revenda}})
                    .FirstRow();
            if (p && (*p)["USA_PRECO_MARKUP"].AsString() == "S") {
                const std::string deptos = kdt::Trim((*p)["DEPTOS_USAM_PRECO_MARCKUP"].AsString());
                // An empty list opens the markup to all departments. Otherwise the user's
                // department must be on the list and also exist in the session's branch.
                usaMarkup = deptos.empty() ||
                            (TdmGeralServer::DepartamentoNaLista(deptos, app.DepartamentoUsuario()) &&
                             db.Query("select DEPARTAMENTO from GER_DEPARTAMENTO where EMPRESA = :Empresa and "
                                      "REVENDA = :Revenda and DEPARTAMENTO = :Departamento",
                                      {{"Empresa", empresaSessao},
                                       {"Revenda", revendaSessao},
                                       {"Departamento", app.DepartamentoUsuario()}})
                                 .FirstRow()
                                 .has_value());
            }
            // Stays 0 for a part that is not found, and the markup > 0 test below then falls back
            // to the public price.
            if (usaMarkup) markup = PrecoDoItem(db, "PRECO_MARKUP", empresaSessao, Item_Estoque).value_or(0);
            // Needs all three conditions: brand "VW", brand type "A" and a caller that asked for
            // the site price.
            usaAlternativo = app.Marca() == "VW" && app.TipoMarca() == "A" && PrecoSiteVW;
        }

        std::optional<db::Row> item = db.Query(
                                            "select PRECO_PUBLICO_ATUAL, PRECO_ALTERNATIVO, PRECO_GARANTIA from "
                                            "PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item",
                                            {{"Empresa", empresaSessao}, {"Item", Item_Estoque}})
                                          .FirstRow();
        if (item) {
            // Both prices are read to two decimals.
            const double publico = Arredonda2((*item)["PRECO_PUBLICO_ATUAL"].AsFloat());
            const double alternativo = Arredonda2((*item)["PRECO_ALTERNATIVO"].AsFloat());
            // A price taken here is final for this step: policy, promotions and the average stock
            // value are all in the other branch. The alternative price still wins over the markup.
            if (usaMarkup && markup > 0) {
                r = usaAlternativo ? alternativo : markup;
            } else {
                r = usaAlternativo ? alternativo : publico;
                if (v == "G")
                    r = Arredonda2((*item)["PRECO_GARANTIA"].AsFloat());
                else if (v == "M")
                    r = custo(PTipoTransacao);

                // The alternative price takes neither policy nor promotion.
                if (!usaAlternativo) {
                    double p = 0;
                    if (BuscaPoliticaAbcDepartamento(Item_Estoque, valorizacao, p)) {
                        // p is a percentage, unlike the session factor below, which is a fraction:
                        // with r = 200, p = 5 adds 10, just as a factor of 0.05 would. A
                        // department policy found here excludes the session's factors.
                        r += Arredonda2(r * p / 100);
                    } else if (app.Usa_Politica_Preco() && fator) {
                        // Under valuation "G" a non-zero warranty percentage takes the factor's
                        // place: 80 with 10 percent becomes 88. With a percentage of 0 the
                        // ordinary factor still applies.
                        if (valorizacao != "G" || pctGarantiaPolitica == 0)
                            r += r * *fator;
                        else
                            r += Arredonda2(r * pctGarantiaPolitica / 100);
                    }
                    // The first promotion that holds the part and accepts the department wins,
                    // even if a later one is cheaper. Its price replaces the policy price instead
                    // of being compared with it, so this loop must follow the policy step.
                    for (int promocao : promocoes) {
                        std::optional<db::Row> pr =
                            db.Query(
                                  "select I.PRECO_PROMOCAO, P.DEPARTAMENTOS_VALIDADE from PEC_ITEM_PROMOCAO I join "
                                  "PEC_PROMOCAO P on P.EMPRESA = I.EMPRESA and P.REVENDA = I.REVENDA and "
                                  "P.PROMOCAO = I.PROMOCAO where I.EMPRESA = :Empresa and I.REVENDA = :Revenda and "
                                  "I.PROMOCAO = :Promocao and I.ITEM_ESTOQUE = :Item",
                                  {{"Empresa", empresaSessao},
                                   {"Revenda", revendaSessao},
                                   {"Promocao", promocao},
                                   {"Item", Item_Estoque}})
                                .FirstRow();
                        if (pr && geral.EncontrouCampo((*pr)["DEPARTAMENTOS_VALIDADE"].AsString(),
                                                       std::to_string(sPDepartamento))) {
                            r = (*pr)["PRECO_PROMOCAO"].AsFloat();
                            break;
                        }
                    }
                }

                const int menu = app.UltimoMenuChamado();
                // Compares with a small threshold instead of 0, so a tiny remainder also counts as
                // no price.
                if (r < 0.001 && std::ranges::find(kMenusSemCustoMedio, menu) == std::end(kMenusSemCustoMedio)) {
                    std::optional<db::Row> estoque =
                        db.Query(
                              "select VAL_ESTOQUE, QTD_CONTABIL from PEC_ITEM_REVENDA where EMPRESA = :Empresa "
                              "and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                              {{"Empresa", empresaSessao}, {"Revenda", revendaSessao}, {"Item", Item_Estoque}})
                            .FirstRow();
                    // Average value per unit: a stock value of 150 over 6 units gives 25. The
                    // quantity test prevents a division by zero and ignores negative stock; the
                    // price then goes on to the floor.
                    if (estoque && (*estoque)["QTD_CONTABIL"].AsFloat() > 0)
                        r = (*estoque)["VAL_ESTOQUE"].AsFloat() / (*estoque)["QTD_CONTABIL"].AsFloat();
                }
            }
        }
    }

    // Computed once because step 4 and step 8 must agree on what a warranty order is.
    const bool garantiaOS = EhGarantia(Tipo, app.Marca());
    // 4. Warranty orders: the valuation of the line's (or the workshop's
    // warranty) transaction type.
    if (garantiaOS && !valorizacaoDoServico) {
        // Local to this step; step 9 resolves its own type again from the parameter.
        std::string tipoTransacao = PTipoTransacao;
        if (tipoTransacao.empty()) {
            if (std::optional<TransacoesOficina> t = LeTransacoesOficina(db, Empresa, Revenda))
                tipoTransacao = t->garantia;
        }
        // With no type on the line nor in the workshop parameters, the part's warranty price is
        // the default.
        if (tipoTransacao.empty()) {
            r = garantia(r);
        } else {
            // Only "G", "M" and "R" set a price here. Another valuation leaves r at 0, and the
            // floor makes it 0.01.
            const std::string w = ValorizacaoDaTransacao(db, Empresa, tipoTransacao);
            if (w == "G")
                r = garantia(r);
            else if (w == "M")
                r = custo(tipoTransacao);
            else if (w == "R")
                r = geral.CalculaCustoReposicao(Empresa, Revenda, Item_Estoque);
        }
    }

    // 5. Internal orders: the cost price.
    if (Tipo == "I" && !valorizacaoDoServico) {
        // The line's transaction type wins over the workshop's internal one. Without either source
        // no cost is calculated and the floor applies.
        if (!PTipoTransacao.empty())
            r = custo(PTipoTransacao);
        else if (std::optional<TransacoesOficina> t = LeTransacoesOficina(db, Empresa, Revenda))
            r = custo(t->interna);
    }

    // 6. The floor.
    if (r < kPrecoMinimo) r = kPrecoMinimo;

    // 7. and 8. The internal policy factor; the warranty percentage.
    if (fator) {
        // Customer and revision orders met the factor in step 3, so it is limited to internal
        // orders here. A cost of 50 with a factor of 0.2 becomes 60.
        if (Tipo == "I") r += Arredonda2(r * *fator);
        // Uses the percentage of the chosen policy, not its factor: 50 with 10 percent becomes 55.
        // Coming after the floor, it works on at least 0.01.
        if (garantiaOS) r += Arredonda2(r * pctGarantiaPolitica / 100);
    }

    // 9. The transaction type's surcharge (applied by the general services
    // only when the type asks for it).
    std::string tipoTransacao = PTipoTransacao;
    // Here the default follows the order type, with "C" sharing the warranty type whatever the
    // brand. An order type outside these five leaves it empty and gets no surcharge.
    if (tipoTransacao.empty()) {
        if (std::optional<TransacoesOficina> t = LeTransacoesOficina(db, Empresa, Revenda)) {
            if (Tipo == "C" || Tipo == "G")
                tipoTransacao = t->garantia;
            else if (Tipo == "E" || Tipo == "R")
                tipoTransacao = t->externa;
            else if (Tipo == "I")
                tipoTransacao = t->interna;
        }
    }
    // Must stay last, since the surcharge is calculated on the price with policy and warranty
    // percentages already in it.
    if (!tipoTransacao.empty()) r = geral.CalculaPrecoAcrescimo(Empresa, Revenda, Item_Estoque, tipoTransacao, r);
    return r;
}

// Finds the percentage by branch, user's department, the part's ABC class and the valuation. True
// means a non-zero percentage was found; false sends BuscaPrecoPeca to the session's factors.
// Failures are swallowed too, so a database error here changes the price instead of stopping the
// order. Read Percentual only on true.
bool TdmOficinaServer::BuscaPoliticaAbcDepartamento(int Item_Estoque, const std::string& Valorizacao,
                                                    double& Percentual) {
    try {
        const int empresa = Aplicacao->Empresa();
        const int revenda = Aplicacao->Revenda();
        TdmPecaServer* peca = Peca(*this);
        // Having no parts server counts the same as a branch that does not use the ABC policy.
        if (!peca || !peca->UtilizaPoliticaAbc(empresa, revenda)) return false;
        std::optional<db::Row> curva =
            Db().Query(
                    "select CLASS_ABC from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                    "ITEM_ESTOQUE = :Item",
                    {{"Empresa", empresa}, {"Revenda", revenda}, {"Item", Item_Estoque}})
                .FirstRow();
        // The class is kept per branch, so a part without a row in this branch has no curve to
        // look up.
        if (!curva) return false;
        std::optional<db::Row> r =
            Db().Query(
                    "select POLITICA from PEC_POLT_DEPTO_ABC where EMPRESA = :Empresa and REVENDA = :Revenda and "
                    "DEPTO = :Depto and CURVA = :Curva and VALORIZACAO = :Valorizacao",
                    {{"Empresa", empresa},
                     {"Revenda", revenda},
                     {"Depto", Aplicacao->DepartamentoUsuario()},
                     {"Curva", (*curva)["CLASS_ABC"].AsString()},
                     {"Valorizacao", Valorizacao}})
                .FirstRow();
        if (!r) return false;
        Percentual = (*r)["POLITICA"].AsFloat();
        // A stored 0 counts as no policy, so it cannot be used to switch off the session's
        // factors.
        return Percentual != 0;
    } catch (...) {
        // The session's policy factors apply instead.
        return false;
    }
}

// Reads the price for the company passed in and never returns less than 0.01, even for an unknown
// part.
double TdmOficinaServer::BuscaPrecoBaseGarantia(int Empresa, int Item_Estoque) {
    return PisoGarantia(PrecoDoItem(Db(), "PRECO_BASE_GARANTIA", Empresa, Item_Estoque));
}

double TdmOficinaServer::BuscaPrecoGarantiaBalcao(int Empresa, int Item_Estoque) {
    return PisoGarantia(PrecoDoItem(Db(), "PRECO_GARANTIA_BALCAO", Empresa, Item_Estoque));
}

// The customer's own policy comes first, and the contact's requests are consulted only when it is
// empty. The policy is returned as text, with an empty text when neither source has one.
std::string TdmOficinaServer::BuscaPoliticaPrecoPorTipo(int Contato, const std::string& TipoServicoOS) {
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    const std::string doCliente =
        Db().Query(
                "select F.POLITICA_PECAS_OFICINA from CAC_CONTATO C join FAT_CLIENTE F on F.CLIENTE = C.CLIENTE "
                "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.CONTATO = :Contato",
                {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", Contato}})
            .OptionalScalar<std::string>()
            .value_or("");
    // A customer's policy applies to all order types, so TipoServicoOS matters only below this
    // line.
    if (!doCliente.empty()) return doCliente;
    std::optional<db::Row> solicitacao =
        Db().Query(
                "select POLITICA_PRECO_PECA from OFI_SOLICITACAO where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and CONTATO = :Contato and TIPO_SERVICO_OS = :Tipo order by NRO_SOLICITACAO",
                {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", Contato}, {"Tipo", TipoServicoOS}})
            .FirstRow();
    // The query is ordered by request number, so the lowest-numbered request of the type decides,
    // even if its policy is empty and a later request has one.
    return solicitacao ? (*solicitacao)["POLITICA_PRECO_PECA"].AsString() : "";
}

}  // namespace dms
