// Customer credit of the general module: the credit check against the limit
// (optionally month by month for the sale's instalments, with what was sold
// but not yet invoiced), the rule-based analysis run through
// TdmIntegracaoVeskDMSGeral, the month-by-month view of open receivables, the
// zero-value return rule, the queue of changed credit limits and the approval
// needed to invoice another customer than the one served.
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/integracao_vesk_dms_geral.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "parcelas.h"

namespace dms {

namespace {

// A missing row and a blank column both come back as an empty string, so the tests against "S"
// further down read either one as switched off. Tests written the other way round, such as != "N"
// or != "0", read them as switched on.
std::string Texto(const std::optional<db::Row>& r, const char* coluna) {
    return r ? kdt::Trim((*r)[coluna].AsString()) : std::string();
}

// The day count of one line; raises when the line has no "||" or the text
// before it is not a whole number.
int DiasDaParcela(const std::string& linha) {
    // The first "||" ends the day count and the rest of the line is ignored here: " 30 ||150.00"
    // gives 30.
    const auto sep = linha.find("||");
    if (sep == std::string::npos) throw kdt::ConvertError("'" + linha + "' is not a valid instalment line");
    return kdt::StrToInt(kdt::Trim(linha.substr(0, sep)));
}

// The receivable titles the credit check counts, of one customer or group,
// and the sums it takes over them.
class Titulos {
public:
    // grupo decides which of the two identifiers is used; the other is kept but never reaches a
    // query. tipos holds the extra title kinds, and an empty list means that kinds are not
    // restricted.
    Titulos(db::Connection& db, bool grupo, int grupoCliente, std::int64_t cliente, std::vector<std::string> tipos)
        : db_(db), grupo_(grupo), grupoCliente_(grupoCliente), cliente_(cliente), tipos_(std::move(tipos)) {}

    // Receivable filter, kind filter and customer scope of alias T.
    std::string Filtro() const {
        // The text names either :Grupo or :Cliente and one :TipoN per extra kind. Parametros must
        // bind exactly these names, so the two methods have to change together. Columns are
        // qualified with T, so a query using this text must give FIN_TITULO that alias.
        std::string s =
            "T.PAGAR_RECEBER = 'R' and T.TIPO not in ('BC', 'CX') and T.EMPRESA > 0 and T.REVENDA > 0 and "
            "T.TITULO > 0 and ";
        s += grupo_ ? "T.CLIENTE in (select G.CLIENTE from FAT_CLIENTE G where G.GRUPO_CLIENTE = :Grupo)"
                    : "T.CLIENTE = :Cliente";
        // With no extra kinds, every kind except 'BC' and 'CX' counts. Once one is present the
        // filter narrows to 'CF', 'CP' and the listed kinds: tipos {"CT", "CH"} gives in ('CF',
        // 'CP', :Tipo0, :Tipo1). Turning on a first switch can therefore lower the sums.
        if (!tipos_.empty()) {
            s += " and T.TIPO in ('CF', 'CP'";
            for (std::size_t i = 0; i < tipos_.size(); ++i) s += ", :Tipo" + std::to_string(i);
            s += ")";
        }
        return s;
    }
    // Follows the same branches and the same numbering as Filtro, so the bound names match the
    // names in the SQL text.
    db::Params Parametros() const {
        db::Params p;
        if (grupo_)
            p.Add("Grupo", grupoCliente_);
        else
            p.Add("Cliente", cliente_);
        for (std::size_t i = 0; i < tipos_.size(); ++i) p.Add("Tipo" + std::to_string(i), tipos_[i]);
        return p;
    }

    // Whether title T came from a vehicle sale to its own customer; strict
    // also asks the movement's customer to be the contact's.
    static std::string DeVeiculo(bool estrito) {
        // The condition is correlated with the outer title through T and brings no parameters of
        // its own, so it can be appended to a filter or used inside a case expression. As an
        // exists test it cannot multiply the title's row when several movements match.
        std::string s =
            "exists (select 1 from FAT_MOVIMENTO_CAPA M inner join CAC_CONTATO C on C.EMPRESA = M.EMPRESA and "
            "C.REVENDA = M.REVENDA and C.CONTATO = M.CONTATO where M.EMPRESA = T.EMPRESA and "
            "M.REVENDA = T.REVENDA and M.OPERACAO = T.OPERACAO and C.ORIGEM = 'V' and C.CLIENTE = T.CLIENTE";
        if (estrito) s += " and M.CLIENTE = C.CLIENTE";
        return s + ")";
    }

    // Sum of VAL_TITULO of the titles meeting the condition (which may use
    // :Ini, :Fim, :DataProc), with the vehicle-sale share when asked.
    double Soma(const std::string& condicao, const db::Params& extra, const char* veiculo = nullptr) {
        // condicao goes into the SQL as it stands, so it must be text built in the code, with its
        // values passed in extra. When no title matches, coalesce turns the null sum into 0 and
        // Scalar has a number to read.
        std::string sql =
            "select coalesce(sum(T.VAL_TITULO), 0) from FIN_TITULO T where " + Filtro() + " and " + condicao;
        if (veiculo) sql += std::string(" and ") + veiculo;
        return db_.Query(sql, Junta(extra)).Scalar<double>();
    }
    // Sum of the returns of the titles meeting the condition.
    double Devolucoes(const std::string& condicao, const db::Params& extra) {
        // Returns are matched on all six key columns of the title. Leaving one out could attach a
        // return to several titles and count it more than once.
        const std::string sql =
            "select coalesce(sum(D.VAL_DEVOLUCAO), 0) from FIN_DEVOLUCAO D inner join FIN_TITULO T on "
            "T.EMPRESA = D.EMPRESA and T.REVENDA = D.REVENDA and T.TITULO = D.TITULO and "
            "T.DUPLICATA = D.DUPLICATA and T.CLIENTE = D.CLIENTE and T.TIPO = D.TIPO where " +
            Filtro() + " and " + condicao;
        return db_.Query(sql, Junta(extra)).Scalar<double>();
    }

    // The partly paid titles meeting the condition: the value and the
    // payments of those that are not vehicle sales, and of those that are.
    struct ParcialmentePagos {
        // Aberto compares the two sums, not title by title. Titles of 100 and 200 with payments of
        // 30 and 50 leave 220 open; if the payments came to 310 the result would be 0, so this
        // part never lowers the total it is added to.
        double valor = 0;
        double pago = 0;
        double valorVeiculo = 0;
        double pagoVeiculo = 0;
        // What is still open: nothing once the payments reach the value.
        double Aberto() const { return valor >= pago ? valor - pago : 0.0; }
    };
    // Payments are summed in a subquery per title instead of a join, because a title with three
    // payments would otherwise appear three times and its value would be tripled. The vehicle
    // split uses the loose form of DeVeiculo, and status 'PP' is fixed here, so callers pass just
    // their date condition.
    ParcialmentePagos Parciais(const std::string& condicao, const db::Params& extra) {
        const std::string sql =
            "select T.VAL_TITULO, (select coalesce(sum(P.VAL_PAGAMENTO), 0) from FIN_TITULO_PAGAMENTO P where "
            "P.EMPRESA = T.EMPRESA and P.REVENDA = T.REVENDA and P.TITULO = T.TITULO and "
            "P.DUPLICATA = T.DUPLICATA and P.CLIENTE = T.CLIENTE and P.TIPO = T.TIPO) as PAGO, "
            "case when " +
            DeVeiculo(false) + " then 1 else 0 end as VEICULO from FIN_TITULO T where " + Filtro() +
            " and T.STATUS = 'PP' and " + condicao;
        ParcialmentePagos r;
        for (const db::Row& row : db_.Query(sql, Junta(extra)).Rows()) {
            const double valor = row["VAL_TITULO"].AsFloat();
            const double pago = row["PAGO"].AsFloat();
            if (row["VEICULO"].AsInteger() == 1) {
                r.valorVeiculo += valor;
                r.pagoVeiculo += pago;
            } else {
                r.valor += valor;
                r.pago += pago;
            }
        }
        return r;
    }

private:
    // The scope parameters come first and the caller's are added to them, so extra must not reuse
    // the names Grupo, Cliente or TipoN.
    db::Params Junta(const db::Params& extra) const {
        db::Params p = Parametros();
        for (const auto& item : extra) p.Add(item.name, item.value);
        return p;
    }

    // Held by reference: the connection must outlive this object, which is created and used within
    // a single credit check.
    db::Connection& db_;
    bool grupo_;
    int grupoCliente_;
    std::int64_t cliente_;
    std::vector<std::string> tipos_;
};

}  // namespace

const transport::MethodTable& TdmGeralServer::MetodosCredito() {
    using transport::Method;
    using M = TdmGeralServer;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The strings are the names the methods are registered under; renaming a C++
    // method does not require changing them, but changing a string changes what callers must ask
    // for.
    static const transport::MethodTable table{
        Method("VerificaCreditoClienteB", &M::VerificaCreditoClienteB),
        Method("VerificaCreditoClienteA", &M::VerificaCreditoClienteA),
        Method("BuscaValoresNaoFaturados", &M::BuscaValoresNaoFaturados),
        Method("ValorTitulosAbertoMensal", &M::ValorTitulosAbertoMensal),
        Method("BloqueiaCondicaoZerada", &M::BloqueiaCondicaoZerada),
        Method("GravaLimiteCredito", &M::GravaLimiteCredito),
        Method("ValidaClienteFaturamento", &M::ValidaClienteFaturamento),
    };
    return table;
}

// ---------------------------------------------------------------------------
int TdmGeralServer::VerificaCreditoClienteB(int Empresa, int Revenda, int Contato, int Contador, int Nro_OS,
                                            std::int64_t Cliente, int Status, const std::string& Tipo_Servico_OS,
                                            const std::string& /*DataProcessamento*/, const std::string& /*BancoDados*/,
                                            double& dPfTotPrazo, double& dPfTotVencido, const std::string& pParcelas,
                                            bool pConsideraContatoAtual) {
    // The switches are read for the session's company and branch. The Empresa and Revenda
    // arguments serve just the analysis in step 8. Without an application object both become 0.
    const int empresaSessao = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revendaSessao = Aplicacao ? Aplicacao->Revenda() : 0;
    // floor drops the time of day, so due dates are compared by whole days and a title due today
    // is not taken as overdue in the afternoon.
    const kdt::TDateTime dataProc = std::floor(Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date());
    const db::Value dataProcBD = db::Value::Date(dataProc);

    // 1. Switches.
    const auto param = Db().Query(
                               "select P.CONS_LIMITECRED_CARTAO, P.CONS_LIMITECRED_CHEQUE, "
                               "P.CONS_LIMITECRED_CTARECEBER, P.CONS_AD_RECEB_COMPRA_PRAZO, "
                               "P.UTILIZAR_LIMITE_GRUPO, P.LIMITE_CREDITO_MENSAL, P.SOMAR_VENDAS_NAOREALIZADAS "
                               "from FIN_PARAMETRO P where P.EMPRESA = :Empresa and P.REVENDA = :Revenda",
                               {{"Empresa", empresaSessao}, {"Revenda", revendaSessao}})
                           .FirstRow();
    // When there is no parameter row, every switch is off: all kinds but the two excluded ones
    // count, the customer's own limit applies, and the whole balance is tested without unbilled
    // sales.
    auto chave = [&](const char* coluna) { return Texto(param, coluna) == "S"; };
    std::vector<std::string> tipos;
    if (chave("CONS_LIMITECRED_CARTAO")) tipos.push_back("CT");
    if (chave("CONS_LIMITECRED_CHEQUE")) tipos.push_back("CH");
    if (chave("CONS_LIMITECRED_CTARECEBER")) tipos.push_back("CR");
    if (chave("CONS_AD_RECEB_COMPRA_PRAZO")) tipos.push_back("AD");
    const bool mensal = chave("LIMITE_CREDITO_MENSAL");
    const bool naoFaturados = chave("SOMAR_VENDAS_NAOREALIZADAS");

    // 2. Customer scope, limit and block flag.
    const auto cliente = Db().Query(
                                 "select C.GRUPO_CLIENTE, C.LIMITE_CREDITO, C.BLOQUEIO_CREDITO from FAT_CLIENTE C "
                                 "where C.CLIENTE = :Cliente",
                                 {{"Cliente", Cliente}})
                             .FirstRow();
    const int grupoCliente = cliente ? (*cliente)["GRUPO_CLIENTE"].AsInteger() : 0;
    // Group mode needs the switch, a customer row and a group number of at least 1. It changes the
    // titles summed, the limit, the block flag and the unbilled sales together, so that a group
    // balance is never held against a single customer's limit.
    const bool grupo = chave("UTILIZAR_LIMITE_GRUPO") && cliente && grupoCliente >= 1;
    // Starts as the customer's row and is replaced in group mode. If the group has no row, credito
    // ends up empty instead of falling back to the customer, which gives a limit of 0 and a blank
    // block flag.
    std::optional<db::Row> credito = cliente;
    if (grupo)
        credito = Db().Query(
                          "select G.LIMITE_CREDITO, G.BLOQUEIO_CREDITO from FAT_GRUPO_CLIENTE G "
                          "where G.GRUPO_CLIENTE = :Grupo",
                          {{"Grupo", grupoCliente}})
                      .FirstRow();
    const double limite = credito ? (*credito)["LIMITE_CREDITO"].AsFloat() : 0.0;
    // In step 7 just the text "0" switches the limit test off. Any other value, blank included,
    // leaves it on, so without a row a balance of 0.01 already exceeds the limit of 0 and gives
    // 14.
    const std::string bloqueio = Texto(credito, "BLOQUEIO_CREDITO");

    Titulos titulos(Db(), grupo, grupoCliente, Cliente, tipos);
    // Runs the queries again on every call. A group number of 0 tells BuscaValoresNaoFaturados to
    // stay with the single customer.
    auto naoFaturado = [&] {
        return BuscaValoresNaoFaturados(Cliente, grupo ? grupoCliente : 0, Contato, pConsideraContatoAtual);
    };
    // The strict form is used for what is subtracted from the balance to come, the loose form for
    // the overdue share. A sale whose movement and contact have different customers is therefore
    // not subtracted from that balance.
    const std::string estrito = Titulos::DeVeiculo(true);
    const std::string solto = Titulos::DeVeiculo(false);

    // 3. Vehicle overdue share.
    double v = 0;
    // Both are output references and may arrive holding old values. The overdue amount is not
    // computed until step 6, while steps 4 and 5 fill the balance to come.
    dPfTotPrazo = 0;
    dPfTotVencido = 0;

    // 4. Month by month, for the sale's instalments.
    if (mensal && !kdt::Trim(pParcelas).empty()) {
        // The local variable credito does not hide the namespace here, because a name before :: is
        // looked up among namespaces and types, not variables.
        for (const std::string& linha : credito::LinhasDeParcelas(pParcelas)) {
            const int dias = DiasDaParcela(linha);
            // The instalment's day selects a whole calendar month: processing on 10 March with 30
            // days gives 9 April, so the window runs from 1 to 30 April.
            const kdt::TDateTime dia = dataProc + dias;
            const db::Params janela{{"Ini", db::Value::Date(kdt::PrimeiroDia(dia))},
                                    {"Fim", db::Value::Date(kdt::UltimoDia(dia))}};
            const std::string naJanela = "T.DTA_VENCIMENTO between :Ini and :Fim";
            // Assigned, not added: the balance starts afresh for each instalment line and is
            // compared with the limit month by month. After the loop it holds the figure of the
            // last month examined, not a sum over the months.
            dPfTotPrazo = titulos.Soma("T.STATUS = 'EM' and " + naJanela, janela);
            // Unbilled sales have no due date in this calculation, so their full value is put into
            // every month tested.
            if (naoFaturados) dPfTotPrazo += naoFaturado();
            dPfTotPrazo -= titulos.Soma("T.STATUS = 'EM' and " + naJanela, janela, estrito.c_str());
            dPfTotPrazo -= titulos.Devolucoes("T.STATUS = 'EM' and " + naJanela, janela);
            dPfTotPrazo += titulos.Parciais(naJanela, janela).Aberto();
            // For an instalment in a later month :Ini falls after :DataProc and the between
            // matches nothing, so such a line adds nothing to v.
            v += titulos.Soma("T.STATUS in ('EM', 'CD') and T.DTA_VENCIMENTO between :Ini and :DataProc",
                              {{"Ini", db::Value::Date(kdt::PrimeiroDia(dia))}, {"DataProc", dataProcBD}},
                              solto.c_str());
            // The first month above the limit settles the matter. With a limit of 1000 and months
            // of 700, 1200 and 300 the loop stops at 1200. Step 6 adds an amount that is never
            // negative, so the balance is still above the limit when step 7 tests it.
            if (dPfTotPrazo > limite) break;
        }
    } else {
        // 5. The whole open balance.
        const db::Params desde{{"DataProc", dataProcBD}};
        // A title due on the processing date itself belongs to the balance to come; step 6 takes
        // as overdue those due strictly before it. The two conditions must keep this boundary, or
        // a title due today would be counted twice or not at all.
        dPfTotPrazo = titulos.Soma("T.STATUS = 'EM' and T.DTA_VENCIMENTO >= :DataProc", desde);
        if (naoFaturados) dPfTotPrazo += naoFaturado();
        dPfTotPrazo -= titulos.Soma("T.STATUS = 'EM' and T.DTA_VENCIMENTO >= :DataProc", desde, estrito.c_str());
        dPfTotPrazo -= titulos.Devolucoes("T.STATUS = 'EM'", {});
    }

    // 6. Partly paid titles of every date and the overdue amount.
    const auto parciais = titulos.Parciais("1 = 1", {});
    // The vehicle share of the partly paid titles goes to v and not to the balance, so it plays no
    // part in the limit test.
    v += parciais.valorVeiculo - parciais.pagoVeiculo;
    dPfTotPrazo += parciais.Aberto();
    const db::Params vencidos{{"DataProc", dataProcBD}};
    const std::string condVencido = "T.STATUS in ('EM', 'CD') and T.DTA_VENCIMENTO < :DataProc";
    const double vencidoVeiculo = titulos.Soma(condVencido, vencidos, solto.c_str());
    // Vehicle sales are taken out of the overdue amount and kept in v. With 500 overdue, 200 of it
    // from vehicle sales, the caller gets 300 and v grows by 200, which step 9 gives back just
    // when both the result and Status are 4.
    dPfTotVencido = titulos.Soma(condVencido, vencidos) - vencidoVeiculo;
    v += vencidoVeiculo;

    // 7. Limit test.
    int resultado = (bloqueio != "0" && dPfTotPrazo > limite) ? 14 : 0;

    // 8. Credit analysis.
    if (resultado != 14 || Status == 4) {
        // Skipped when the limit test has already given 14, unless Status is 4. The analysis
        // receives the session's processing date and database name; the two arguments of this
        // method that seem to carry them are unnamed and ignored.
        const int a = VerificaCreditoClienteA(Empresa, Revenda, Contato, Contador, Nro_OS, Cliente, Status,
                                              Tipo_Servico_OS, kdt::FormatDateTime("dd/mm/yyyy", dataProc),
                                              Aplicacao ? Aplicacao->BancoDados() : std::string(), pParcelas);
        // With Status 4 an analysis result of 4 replaces even a 14. Otherwise the limit test has
        // priority: 14 stays 14 when the analysis returns 7, while 0 becomes 7. Zero and negative
        // analysis results change nothing.
        if (a == 4 && Status == 4)
            resultado = 4;
        else if (resultado == 0 && a > 0)
            resultado = a;
    }

    // 9. The vehicle sales' overdue share joins the overdue amount.
    if (resultado == 4 && Status == 4) dPfTotVencido += v;
    return resultado;
}

// ---------------------------------------------------------------------------
int TdmGeralServer::VerificaCreditoClienteA(int Empresa, int Revenda, int Contato, int Contador, int Nro_OS,
                                            std::int64_t Cliente, int Status, const std::string& Tipo_Servico_OS,
                                            const std::string& DataProcessamento, const std::string& BancoDados,
                                            const std::string& pParcelas) {
    // A new analysis object is made for each call and destroyed on leaving, also when the analysis
    // throws, so nothing carries over from one check to the next through it. It is handed the
    // address of this server's connection.
    auto analise = std::make_unique<TdmIntegracaoVeskDMSGeral>();
    return analise->VerificaCreditoClienteA(&Db(), Empresa, Revenda, Contato, Contador, Nro_OS, Cliente, Status,
                                            Tipo_Servico_OS, DataProcessamento, BancoDados, pParcelas);
}

// ---------------------------------------------------------------------------
double TdmGeralServer::BuscaValoresNaoFaturados(std::int64_t pCliente, int pGrupo, int pcontato, bool pConsideraContatoAtual) {
    // Company and branch come from the session and choose just the parameter rows. The attendances
    // themselves are not limited to them, so sales of the customer in other branches count too.
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    const kdt::TDateTime dataProc = std::floor(Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date());

    // 1. Switches.
    const auto param = Db().Query(
                               "select P.SOMAR_VENDAS_BALCAO, P.SOMAR_VENDAS_OFICINA, P.SOMAR_VENDAS_ORCAMENTOS, "
                               "P.SOMAR_TODO_ATENDIMENTO from FIN_PARAMETRO P where P.EMPRESA = :Empresa and "
                               "P.REVENDA = :Revenda",
                               {{"Empresa", empresa}, {"Revenda", revenda}})
                           .FirstRow();
    auto chave = [&](const char* coluna) { return Texto(param, coluna) == "S"; };
    const bool balcao = chave("SOMAR_VENDAS_BALCAO");
    const bool oficina = chave("SOMAR_VENDAS_OFICINA");
    const bool orcamentos = chave("SOMAR_VENDAS_ORCAMENTOS");
    const std::string todo = Texto(param, "SOMAR_TODO_ATENDIMENTO");
    // Unlike the "S" switches, any text other than blank and "N" turns this on. It chooses what is
    // summed in all three parts: the full value of the items when on, or just the payment forms
    // whose condition blocks credit when off.
    const bool valorTotal = !todo.empty() && todo != "N";
    bool portal = false;
    // The query runs for one brand only; for the others portal stays false and the counter sales
    // depend on their own switch.
    if (Aplicacao && kdt::Trim(Aplicacao->Marca()) == "FORD") {
        portal = Texto(Db().Query("select F.INTEGRA_AUTO_BUSCA from FOR_PARAMETRO F where F.EMPRESA = :Empresa "
                                  "and F.REVENDA = :Revenda",
                                  {{"Empresa", empresa}, {"Revenda", revenda}})
                           .FirstRow(),
                       "INTEGRA_AUTO_BUSCA") == "S";
    }

    // 2. Attendances in scope (alias A) and the pieces shared by the sums.
    std::string escopo = pGrupo != 0 ? "(A.CLIENTE_FATURAMENTO = :Cliente or A.CLIENTE_FATURAMENTO in "
                                       "(select G.CLIENTE from FAT_CLIENTE G where G.GRUPO_CLIENTE = :Grupo))"
                                     : "A.CLIENTE_FATURAMENTO = :Cliente";
    // The sale being checked is left out unless the caller asks for it. A contact below 1 means
    // there is no current sale, so nothing is excluded.
    const bool excluiAtual = pcontato >= 1 && !pConsideraContatoAtual;
    if (excluiAtual) escopo += " and A.CONTATO <> :ContatoAtual";
    // Binds the names the SQL text will contain, under the same tests that built escopo. comData
    // must be true exactly when the condition passed along mentions :DataProc.
    auto parametros = [&](bool comData) {
        db::Params p;
        p.Add("Cliente", pCliente);
        if (pGrupo != 0) p.Add("Grupo", pGrupo);
        if (excluiAtual) p.Add("ContatoAtual", pcontato);
        if (comData) p.Add("DataProc", db::Value::Date(dataProc));
        return p;
    };
    const std::string chavePositiva = " and A.EMPRESA > 0 and A.REVENDA > 0 and A.CONTATO > 0";
    // Used by the workshop sums and by the quotes that already have a service order; quotes
    // without an order are selected by validity date instead.
    const std::string oficinaAberta = "A.ORIGEM = 'O' and A.SITUACAO in (0, 1)";

    // Credit-blocking payment forms of the attendances meeting the condition.
    auto formasAtendimento = [&](const std::string& condicao, bool comData) {
        // Sums at the level of the attendance. The condition can refer to A, F and CP, but not to
        // a request R, which this query does not join.
        return Db()
            .Query(
                "select coalesce(sum(F.VALOR), 0) from OFI_FORMA_PAGAMENTO F inner join FAT_CONDICAO_PAGAMENTO CP "
                "on CP.EMPRESA = F.EMPRESA and CP.CONDICAO = F.CONDICAO inner join OFI_ATENDIMENTO A on "
                "A.EMPRESA = F.EMPRESA and A.REVENDA = F.REVENDA and A.CONTATO = F.CONTATO "
                "where F.ORIGEM = 'P' and CP.BLOQUEIA_CREDITO = 'S' and " +
                    escopo + " and " + condicao,
                parametros(comData))
            .Scalar<double>();
    };
    // Credit-blocking payment forms of the service orders, for the service
    // types each order still has open, of the attendances meeting the condition.
    auto formasOS = [&](const std::string& condicao) {
        // A form counts if the order column matching its service type is filled and is not 9. An
        // order with SERVICO_EXTERNO 1 and SERVICO_REVISAO 9 contributes its 'E' forms but not its
        // 'R' forms. The parameters are bound without the date, so the condition must not use
        // :DataProc.
        return Db()
            .Query(
                "select coalesce(sum(F.VALOR), 0) from OFI_FORMA_PAGAMENTO_OS F inner join "
                "FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = F.EMPRESA and CP.CONDICAO = F.CONDICAO inner join "
                "OFI_ORDEM_SERVICO O on O.EMPRESA = F.EMPRESA and O.REVENDA = F.REVENDA and "
                "O.NRO_OS = F.NRO_OS inner join OFI_ATENDIMENTO A on A.EMPRESA = O.EMPRESA and "
                "A.REVENDA = O.REVENDA and A.CONTATO = O.CONTATO where F.ORIGEM = 'P' and "
                "CP.BLOQUEIA_CREDITO = 'S' and ((F.TIPO_SERVICO_OS = 'E' and O.SERVICO_EXTERNO is not null and "
                "O.SERVICO_EXTERNO <> 9) or (F.TIPO_SERVICO_OS = 'R' and O.SERVICO_REVISAO is not null and "
                "O.SERVICO_REVISAO <> 9) or (F.TIPO_SERVICO_OS = 'F' and O.SITUACAO_FRANQUIA is not null and "
                "O.SITUACAO_FRANQUIA <> 9)) and " +
                    escopo + " and " + condicao,
                parametros(false))
            .Scalar<double>();
    };
    // The value of the requests (alias R) of types "E" and "R" meeting the
    // condition, the attendance of the request's contact being alias A.
    auto solicitacoes = [&](const std::string& condicao, bool comData) {
        // Parts and services are summed in separate subqueries; joining both to the request would
        // pair two parts with three services and inflate the value. Two parts at 50 less 10 plus
        // one service at 80 give 90 + 80 = 170. The inner coalesces keep one null quantity, price
        // or discount from turning its whole line null and dropping it from the sum.
        return Db()
            .Query(
                "select coalesce(sum(V.VALOR), 0) from (select "
                "(select coalesce(sum(coalesce(PS.VAL_UNITARIO, 0) * coalesce(PS.QUANTIDADE, 0) - "
                "coalesce(PS.VAL_DESCONTO, 0)), 0) from OFI_PECA_SOLICITADA PS where PS.EMPRESA = R.EMPRESA and "
                "PS.REVENDA = R.REVENDA and PS.CONTATO = R.CONTATO and PS.SOLICITACAO = R.SOLICITACAO) + "
                "(select coalesce(sum(coalesce(SS.QUANTIDADE, 0) * coalesce(SS.VAL_UNITARIO, 0) - "
                "coalesce(SS.VAL_DESCONTO, 0)), 0) from OFI_SERVICO_SOLICITADO SS where SS.EMPRESA = R.EMPRESA "
                "and SS.REVENDA = R.REVENDA and SS.CONTATO = R.CONTATO and SS.SOLICITACAO = R.SOLICITACAO) "
                "as VALOR from OFI_SOLICITACAO R inner join OFI_ATENDIMENTO A on A.EMPRESA = R.EMPRESA and "
                "A.REVENDA = R.REVENDA and A.CONTATO = R.CONTATO where R.TIPO_SERVICO_OS in ('E', 'R') and " +
                    escopo + " and " + condicao + ") V",
                parametros(comData))
            .Scalar<double>();
    };
    // Correlated with A, so it fits any of the queries here.
    const std::string temOS =
        "exists (select 1 from OFI_ORDEM_SERVICO O where O.EMPRESA = A.EMPRESA and "
        "O.REVENDA = A.REVENDA and O.CONTATO = A.CONTATO)";
    // Correlated with R, so it can be used just where a request is in scope: in solicitacoes, or
    // inside an exists over OFI_SOLICITACAO that uses the alias R, as the last call of step 5
    // does.
    const std::string deOrcamento =
        "exists (select 1 from OFI_ORCAMENTO Q where Q.EMPRESA = R.EMPRESA and "
        "Q.REVENDA = R.REVENDA and Q.CONTATO = R.CONTATO and "
        "Q.NRO_ORCAMENTO = R.NRO_ORCAMENTO)";

    // 3. Counter sales.
    double total = 0;
    // The portal setting brings the counter sales in even when their own switch is off.
    if (balcao || portal) {
        // With the portal on, an attendance drops out when its contact is linked to a portal order
        // that is not a dealer credit order. An attendance with no portal order stays, since the
        // inner join then finds no row for the not exists to reject.
        std::string condicao = "A.ORIGEM = 'P'" + chavePositiva;
        if (portal)
            condicao +=
                " and not exists (select 1 from CAC_CONTATO C inner join FOR_AUTO_BUSCA_PEDIDO PD on "
                "PD.EMPRESA = C.EMPRESA and PD.REVENDA = C.REVENDA and PD.ORDER_ID = C.ORDER_ID_AUTO_BUSCA "
                "where C.EMPRESA = A.EMPRESA and C.REVENDA = A.REVENDA and C.CONTATO = A.CONTATO and "
                "not (PD.ORDER_ID > 0 and PD.PAYMENT_CODE in ('DEALERCREDIT', 'DEALER_CREDIT')))";
        if (valorTotal) {
            // The full value takes attendances in situation 0, whereas the payment-form sum below
            // takes situations 0 and 1.
            total = Db().Query(
                            "select coalesce(sum(B.VAL_TOTAL), 0) from PEC_PECA_BALCAO B inner join "
                            "OFI_ATENDIMENTO A on A.EMPRESA = B.EMPRESA and A.REVENDA = B.REVENDA and "
                            "A.CONTATO = B.ATENDE_BALCAO where A.SITUACAO = 0 and " +
                                escopo + " and " + condicao,
                            parametros(false))
                        .Scalar<double>();
        } else {
            total = formasAtendimento("A.SITUACAO in (0, 1) and " + condicao, false);
        }
    }

    // 4. Workshop orders.
    if (oficina) {
        // Requests that came from a quote are left to step 5. The full value tests this request by
        // request; the payment forms belong to orders and not to requests, so there it is enough
        // that the attendance has one request without a quote number.
        if (valorTotal)
            total += solicitacoes(oficinaAberta + " and " + temOS + " and not " + deOrcamento, false);
        else
            total += formasOS(oficinaAberta + chavePositiva +
                              " and exists (select 1 from OFI_SOLICITACAO R where R.EMPRESA = A.EMPRESA and "
                              "R.REVENDA = A.REVENDA and R.CONTATO = A.CONTATO and R.NRO_ORCAMENTO is null)");
    }

    // 5. Quotes.
    if (orcamentos) {
        // The parenthesis is deliberately left open: each use must close it, either directly or
        // after tying the quote to the request. A quote is valid through its last day, as the
        // comparison includes the processing date.
        const std::string orcamentoValido =
            "exists (select 1 from OFI_ORCAMENTO Q where Q.EMPRESA = A.EMPRESA and "
            "Q.REVENDA = A.REVENDA and Q.CONTATO = A.CONTATO and "
            "Q.DTA_VALIDADE >= :DataProc";
        // Quotes fall into two separate groups through temOS: those without a service order must
        // still be valid, while those with an open order count whatever their validity. That is
        // why just the first call of each branch binds the date.
        if (valorTotal) {
            total += solicitacoes("A.ORIGEM = 'O' and not " + temOS + " and " + orcamentoValido +
                                      " and Q.NRO_ORCAMENTO = R.NRO_ORCAMENTO)",
                                  true);
            total += solicitacoes(oficinaAberta + " and " + temOS + " and " + deOrcamento, false);
        } else {
            total += formasAtendimento("A.ORIGEM = 'O' and not " + temOS + " and " + orcamentoValido + ")", true);
            total += formasOS(oficinaAberta + chavePositiva +
                              " and exists (select 1 from OFI_SOLICITACAO R where R.EMPRESA = A.EMPRESA and "
                              "R.REVENDA = A.REVENDA and R.CONTATO = A.CONTATO and " +
                              deOrcamento + ")");
        }
    }
    return total;
}

// ---------------------------------------------------------------------------
bool TdmGeralServer::ValorTitulosAbertoMensal(transport::Packet& pDatset, std::int64_t pCliente, int pGrupo) {
    // 1. Customers and limit.
    const bool grupo = pGrupo >= 1;
    const std::string escopo = grupo
                                   ? "T.CLIENTE in (select G.CLIENTE from FAT_CLIENTE G where G.GRUPO_CLIENTE = :Chave)"
                                   : "T.CLIENTE = :Chave";
    // Both scopes and both limit queries use the single name :Chave, so this one value serves them
    // all. In group mode pCliente is ignored.
    const std::int64_t chave = grupo ? pGrupo : pCliente;
    // A customer or group without a row gets a limit of 0, and its months then show a balance
    // below zero whenever something is open.
    const double limite =
        Db().Query(grupo ? "select G.LIMITE_CREDITO from FAT_GRUPO_CLIENTE G where G.GRUPO_CLIENTE = :Chave"
                         : "select C.LIMITE_CREDITO from FAT_CLIENTE C where C.CLIENTE = :Chave",
                   {{"Chave", chave}})
            .OptionalScalar<double>()
            .value_or(0.0);

    // 2. Open titles, latest due date first.
    const auto titulos =
        Db().Query(
                "select T.DTA_VENCIMENTO, T.VAL_TITULO - (select coalesce(sum(P.VAL_PAGAMENTO), 0) from "
                "FIN_TITULO_PAGAMENTO P where P.EMPRESA = T.EMPRESA and P.REVENDA = T.REVENDA and "
                "P.TITULO = T.TITULO and P.DUPLICATA = T.DUPLICATA and P.TIPO = T.TIPO and "
                "P.CLIENTE = T.CLIENTE) as ABERTO from FIN_TITULO T where " +
                    escopo +
                    " and T.TIPO = 'CR' and T.STATUS in ('EM', 'PP') and not exists (select 1 from "
                    "FAT_MOVIMENTO_CAPA M inner join CAC_CONTATO C on C.EMPRESA = M.EMPRESA and "
                    "C.REVENDA = M.REVENDA and C.CONTATO = M.CONTATO where M.EMPRESA = T.EMPRESA and "
                    "M.REVENDA = T.REVENDA and M.OPERACAO = T.OPERACAO and C.ORIGEM = 'V') "
                    "order by T.DTA_VENCIMENTO desc",
                {{"Chave", chave}})
            .Rows();

    // 3. One row per month, in that order.
    nlohmann::json linhas = nlohmann::json::array();
    std::string mes;
    double valor = 0;
    // Writes the current month as an array in the field order MES, VALOR, SALDO. Each month is
    // held against the whole limit, not against what earlier rows left: with a limit of 1000,
    // months of 300 and 200 give 700 and 800.
    auto fecha = [&] { linhas.push_back({mes, valor, kdt::RoundToKDT(limite - valor, -2)}); };
    bool primeiro = true;
    // A month is closed as soon as the next title has a different one, which works just because
    // the query sorts by due date. Without that order the same month could produce several rows.
    for (const db::Row& t : titulos) {
        const std::string amd = kdt::DmaPAmd(kdt::FormatDateTime("dd/mm/yyyy", t["DTA_VENCIMENTO"].AsDateTime()));
        const std::string mesTitulo = kdt::AmPMesAno(amd.substr(0, 6));
        // mes starts empty, so without the primeiro test the first title would close a blank month
        // with value 0.
        if (!primeiro && mesTitulo != mes) {
            fecha();
            valor = 0;
        }
        primeiro = false;
        mes = mesTitulo;
        valor += t["ABERTO"].AsFloat();
    }
    // The last month has no following title to close it. With no titles at all, nothing is
    // written.
    if (!primeiro) fecha();

    auto campo = [](const char* nome, const char* tipo, int tamanho) {
        return nlohmann::json{{"name", nome},
                              {"type", tipo},
                              {"size", tamanho},
                              {"required", false},
                              {"flags", nlohmann::json::array({"update"})}};
    };
    // The order of the fields must match the order in which fecha writes the values. The packet is
    // filled even when there are no rows, so the caller receives the field list together with a
    // false result.
    pDatset.value = {{"fields", nlohmann::json::array({campo("MES", "string", 10), campo("VALOR", "double", 0),
                                                       campo("SALDO", "double", 0)})},
                     {"rows", linhas}};
    // 4.
    return !linhas.empty();
}

// ---------------------------------------------------------------------------
bool TdmGeralServer::BloqueiaCondicaoZerada(int pContato) {
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    const std::string bloqueia =
        Texto(Db().Query("select O.BLOQUEAR_OS_ZERADA from OFI_PARAMETRO O where O.EMPRESA = :Empresa and "
                         "O.REVENDA = :Revenda",
                         {{"Empresa", empresa}, {"Revenda", revenda}})
                  .FirstRow(),
              "BLOQUEAR_OS_ZERADA");
    // Just an explicit "N" goes on to the return check. A missing parameter row or a blank column
    // blocks straight away.
    if (bloqueia != "N") return true;
    // A return entry of the contact whose original invoices exist and total
    // zero does not block; a return whose original cannot be found does.
    const auto devolucoes =
        Db().Query(
                "select M.FATOPERACAO_ORIGINAL from FAT_MOVIMENTO_CAPA M inner join FAT_TIPO_TRANSACAO TT on "
                "TT.EMPRESA = M.EMPRESA and TT.TIPO_TRANSACAO = M.TIPO_TRANSACAO where M.EMPRESA = :Empresa and "
                "M.REVENDA = :Revenda and M.CONTATO = :Contato and TT.TIPO = 'E' and TT.SUBTIPO_TRANSACAO = 'D' "
                "and M.FATOPERACAO_ORIGINAL is not null",
                {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", pContato}})
            .Rows();
    // One return whose original totals zero is enough to lift the block; the others are then not
    // looked at.
    for (const db::Row& d : devolucoes) {
        const auto original = Db().Query(
                                      "select count(*) as QTDE, coalesce(sum(O.TOT_NOTA_FISCAL), 0) as TOTAL, "
                                      "coalesce(sum(O.VALDESCONTO), 0) as DESCONTO from FAT_MOVIMENTO_CAPA O where "
                                      "O.EMPRESA = :Empresa and O.REVENDA = :Revenda and O.FATOPERACAO = :FatOperacao",
                                      {{"Empresa", empresa},
                                       {"Revenda", revenda},
                                       {"FatOperacao", d["FATOPERACAO_ORIGINAL"].AsInteger()}})
                                  .SingleRow();
        // Sums over no rows come back as 0 through coalesce, so without this test a missing
        // original would pass for one that totals zero.
        if (original["QTDE"].AsInteger() == 0) continue;
        const double liquido = original["TOTAL"].AsFloat() - original["DESCONTO"].AsFloat();
        // The amounts are floating point, so zero means less than half a cent: 120.00 less a
        // discount of 120.00 does not block, while a remainder of 0.01 does.
        if (std::fabs(liquido) < 0.005) return false;
    }
    // Also reached when the contact has no return entries, so an ordinary sale blocks.
    return true;
}

// ---------------------------------------------------------------------------
void TdmGeralServer::GravaLimiteCredito(int piEmpresa, int piRevenda, std::int64_t piCliente, bool pbVerificaUtilizaIntegracao) {
    // Both early exits come before any query: without a valid customer, or with the flag false,
    // nothing is read or queued.
    if (piCliente <= 0) return;
    if (!pbVerificaUtilizaIntegracao) return;
    const std::string usa =
        Texto(Db().Query("select R.UTILIZA_PLR_API from REN_PARAMETRO R where R.EMPRESA = :Empresa and "
                         "R.REVENDA = :Revenda",
                         {{"Empresa", piEmpresa}, {"Revenda", piRevenda}})
                  .FirstRow(),
              "UTILIZA_PLR_API");
    // The setting is read for the company and branch passed in, not for the session's. Anything
    // but "S" leaves the queue untouched.
    if (usa != "S") return;
    const int existe =
        Db().Query("select count(*) from REN_LIMITE_CREDITO L where L.CLIENTE = :Cliente", {{"Cliente", piCliente}})
            .Scalar<int>();
    // A customer already in the table has its row reused, so repeated changes do not pile up.
    // Neither statement stores the limit itself, just which customer changed; clearing DTA_ENVIO
    // removes the date left on the earlier entry.
    if (existe == 0)
        Db().Execute("insert into REN_LIMITE_CREDITO (CLIENTE) values (:Cliente)", {{"Cliente", piCliente}});
    else
        Db().Execute("update REN_LIMITE_CREDITO set DTA_ENVIO = null where CLIENTE = :Cliente",
                     {{"Cliente", piCliente}});
}

// ---------------------------------------------------------------------------
int TdmGeralServer::ValidaClienteFaturamento(int Empresa, int Revenda, int Contato, int Nro_os, std::int64_t ClienteFat,
                                             const std::string& Tipo_Servico_os) {
    // 1. The customer served.
    std::optional<db::Row> atendido;
    // Without a service order number the contact is looked up as a counter sale, otherwise through
    // its contact record. The alias CLIENTE lets both results be read the same way below.
    if (Nro_os <= 0)
        atendido = Db().Query(
                           "select B.CLIENTE_ATENDIMENTO as CLIENTE from PEC_PECA_BALCAO B where "
                           "B.EMPRESA = :Empresa and B.REVENDA = :Revenda and B.ATENDE_BALCAO = :Contato",
                           {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}})
                       .FirstRow();
    else
        atendido = Db().Query(
                           "select C.CLIENTE from CAC_CONTATO C where C.EMPRESA = :Empresa and "
                           "C.REVENDA = :Revenda and C.CONTATO = :Contato",
                           {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}})
                       .FirstRow();
    // If no row is found the customer served counts as 0, so any other billing customer is treated
    // as different and goes on to the checks below.
    const std::int64_t clienteAtendido = atendido ? (*atendido)["CLIENTE"].AsInt64() : 0;

    // 2.
    if (static_cast<std::int64_t>(ClienteFat) == clienteAtendido) return 0;

    // 3. A payment form under a condition of type "A".
    int formas = 0;
    // A counter sale is checked by its contact. A service order is checked by its number and
    // service type, so forms of another service type on the same order do not matter.
    if (Nro_os <= 0)
        formas = Db().Query(
                         "select count(*) from OFI_FORMA_PAGAMENTO F inner join FAT_CONDICAO_PAGAMENTO CP on "
                         "CP.EMPRESA = F.EMPRESA and CP.CONDICAO = F.CONDICAO where F.EMPRESA = :Empresa and "
                         "F.REVENDA = :Revenda and F.CONTATO = :Contato and CP.TIPO_PAGTO = 'A'",
                         {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}})
                     .Scalar<int>();
    else
        formas = Db().Query(
                         "select count(*) from OFI_FORMA_PAGAMENTO_OS F inner join FAT_CONDICAO_PAGAMENTO CP on "
                         "CP.EMPRESA = F.EMPRESA and CP.CONDICAO = F.CONDICAO where F.EMPRESA = :Empresa and "
                         "F.REVENDA = :Revenda and F.NRO_OS = :Nro_os and F.TIPO_SERVICO_OS = :Tipo_Servico_os "
                         "and CP.TIPO_PAGTO = 'A'",
                         {{"Empresa", Empresa},
                          {"Revenda", Revenda},
                          {"Nro_os", Nro_os},
                          {"Tipo_Servico_os", Tipo_Servico_os}})
                     .Scalar<int>();
    // Without such a payment form the different customer is accepted and no approval is looked up.
    if (formas == 0) return 0;

    // 4. The approval of function 368 for the contact.
    int aprovacao = 0;
    // The situations 0 to 3 are returned as 1 to 4, because 0 is already this method's answer for
    // no approval needed. Any other situation also ends as 0, so a new one added to the lookup
    // needs its own case here to be told apart.
    switch (BuscaSituacaoAprovacao(Empresa, Revenda, Contato, 368, aprovacao, -1, 0)) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
            return 3;
        case 3:
            return 4;
        default:
            return 0;
    }
}

}  // namespace dms
