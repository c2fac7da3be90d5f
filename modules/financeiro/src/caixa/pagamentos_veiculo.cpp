// Vehicle payments of a proposal tied to the titles of the sale and of the
// used vehicle taken as payment, and the settlements between them.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "../frame/contabilidade.h"
#include "../titulos/titulos_comum.h"
#include "caixa_comum.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/integracao_financeira_server.h"

namespace dms {

using caixa::Arredonda2;
using caixa::CampoDe;
using caixa::TextoDe;

namespace {

// The key of a title.
struct ChaveTitulo {
    // ChaveDe fills these by position, so a change of order here must be repeated there.
    db::Value empresa, revenda, titulo, duplicata, cliente, tipo;
};

// The prefix selects one side of a joined row: "CR_" reads CR_TITULO, "CP_" reads CP_TITULO, and
// an empty prefix reads the plain column names.
ChaveTitulo ChaveDe(const db::Row& r, const std::string& prefixo) {
    return {r[prefixo + "EMPRESA"],   r[prefixo + "REVENDA"], r[prefixo + "TITULO"],
            r[prefixo + "DUPLICATA"], r[prefixo + "CLIENTE"], r[prefixo + "TIPO"]};
}

// These names must match the placeholders of kOndeTitulo, which is used together with them.
// Callers add further parameters to the returned set.
db::Params ParamsChave(const ChaveTitulo& k) {
    return {{"Empresa", k.empresa},     {"Revenda", k.revenda}, {"Titulo", k.titulo},
            {"Duplicata", k.duplicata}, {"Cliente", k.cliente}, {"Tipo", k.tipo}};
}

// Begins with a space because it is appended directly to a statement. A null in the key matches no
// row, since SQL equality with null is not true.
constexpr const char* kOndeTitulo =
    " where EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata and "
    "CLIENTE = :Cliente and TIPO = :Tipo";

// The next payment number of a title (1 when it has none).
int ProximoPagamento(db::Connection& conexao, const ChaveTitulo& k) {
    // Counts from the highest number, so gaps are not refilled: payments 1 and 3 give 4. The
    // coalesce turns the null maximum of an unpaid title into 0, hence 1.
    return conexao
        .Query(std::string("select coalesce(max(NRO_PAGAMENTO), 0) + 1 from FIN_TITULO_PAGAMENTO") + kOndeTitulo,
               ParamsChave(k))
        .Scalar<int>();
}

// A payment row of a settlement.
struct Pagamento {
    // The title this row pays; the counterpart below is the title it is paid with.
    ChaveTitulo titulo;
    int numero = 0;
    db::Value departamento;
    db::Value data;
    // Rounded to two decimals by InserePagamento, so callers may assign the raw column value.
    double valor = 0;
    int revendaPagamento = 0;
    db::Value operacao;
    db::Value usuario;
    // Points at a key owned by the caller, which must stay alive until the insert. Null means a
    // payment without a counterpart title.
    const ChaveTitulo* contrapartida = nullptr;
    int numeroContrapartida = 0;
    // Stays a database null unless the caller sets it, as in BaixaTituloVeiculoUsado.
    db::Value refCruzada;
};

// Writes one payment row for the title in p.titulo. It does not change the title's status, so
// callers follow it with MarcaPago.
void InserePagamento(db::Connection& conexao, const Pagamento& p) {
    db::Params params = ParamsChave(p.titulo);
    params.Add("Nro", p.numero)
        .Add("Departamento", p.departamento)
        .Add("Data", p.data)
        .Add("Valor", Arredonda2(p.valor))
        .Add("RevendaPagamento", p.revendaPagamento)
        .Add("Operacao", p.operacao)
        .Add("Usuario", p.usuario)
        .Add("RefCruzada", p.refCruzada);
    // A default key holds null values, so a payment without a counterpart fills the _PGTO columns
    // with null through the same statement. It is a named local because c may refer to it until
    // the parameters are built.
    const ChaveTitulo vazia;
    const ChaveTitulo& c = p.contrapartida ? *p.contrapartida : vazia;
    params.Add("EmpresaPgto", c.empresa)
        .Add("RevendaPgto", c.revenda)
        .Add("TituloPgto", c.titulo)
        .Add("DuplicataPgto", c.duplicata)
        .Add("ClientePgto", c.cliente)
        .Add("TipoPgto", c.tipo)
        .Add("NroPgto", p.contrapartida ? db::Value::Integer(p.numeroContrapartida) : db::Value());
    // Payment and accounting date share one parameter. The seven zeros are the increase, discount,
    // fine, hold back, contribution, floor plan and bonus amounts: a settlement pays the plain
    // value.
    conexao.Execute(
        "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TIPO, TITULO, DUPLICATA, CLIENTE, NRO_PAGAMENTO, "
        "TIPO_COBRANCA, DEPARTAMENTO, DTA_PAGAMENTO, DTA_CONTABIL, VAL_PAGAMENTO, VAL_ACRESCIMO, VAL_DESCONTO, "
        "VAL_MULTA, VAL_HOLD_BACK, VAL_CONTRIBUICAO, VAL_FLOOR_PLAN, VAL_BONUS, REVENDA_PAGAMENTO, EMPRESA_PGTO, "
        "REVENDA_PGTO, TITULO_PGTO, DUPLICATA_PGTO, CLIENTE_PGTO, TIPO_PGTO, NRO_PAGAMENTO_PGTO, OPERACAO, USUARIO, "
        "REFCRUZADA) "
        "values (:Empresa, :Revenda, :Tipo, :Titulo, :Duplicata, :Cliente, :Nro, 'P', :Departamento, :Data, :Data, "
        ":Valor, 0, 0, 0, 0, 0, 0, 0, :RevendaPagamento, :EmpresaPgto, :RevendaPgto, :TituloPgto, :DuplicataPgto, "
        ":ClientePgto, :TipoPgto, :NroPgto, :Operacao, :Usuario, :RefCruzada)",
        params);
}

// The title paid: status "PT" (and, when given, its history).
void MarcaPago(db::Connection& conexao, const ChaveTitulo& k, double dataAtual,
               const std::optional<db::Value>& historico = std::nullopt) {
    db::Params params = ParamsChave(k);
    params.Add("Data", db::Value::DateTime(dataAtual));
    std::string sql = "update FIN_TITULO set STATUS = 'PT', DTA_ULTIMA_ALTERACAO = :Data";
    // Leaving the argument out keeps the present history, while a given value replaces it, even
    // when that value is a null.
    if (historico) {
        sql += ", HISTORICO = :Historico";
        params.Add("Historico", *historico);
    }
    conexao.Execute(sql + kOndeTitulo, params);
}

}  // namespace

// Ties the payable of the used vehicle's invoice to the proposal payment that the vehicle covers,
// by filling the USADO_CP_ columns. CompensaVeiculoUsado later joins on those columns. Finding
// nothing to link is a normal outcome and leaves Erro alone; an exception sets it.
void TdmIntegracaoFinanceiraServer::VinculaTituloPagarVeiculoUsado(int Empresa, int Revenda) {
    const CopiaMemoria& nota = cdsInformacaoNota;
    // Invoices that carry no proposal payment end here, before any database access.
    if (nota.Nulo("VEIPAGTO_NUMERO_PAGAMENTO")) return;
    try {
        db::Connection& conexao = Db();
        const db::Params chave{{"Empresa", CampoDe(nota, "VEIPAGTO_EMPRESA")},
                               {"Revenda", CampoDe(nota, "VEIPAGTO_REVENDA")},
                               {"Proposta", CampoDe(nota, "VEIPAGTO_PROPOSTA")},
                               {"Negociacao", CampoDe(nota, "VEIPAGTO_NEGOCIACAO")},
                               {"Numero", CampoDe(nota, "VEIPAGTO_NUMERO_PAGAMENTO")}};
        const char* ondePagamento =
            " where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta and "
            "NEGOCIACAO = :Negociacao and NUMERO_PAGAMENTO = :Numero";
        // Counts the payment only while all six link columns are null, so repeated calls, for
        // instance one per instalment, do not replace a link that is already there.
        const int livre =
            conexao
                .Query(std::string("select count(*) from VEI_PAGAMENTO") + ondePagamento +
                           " and USADO_CP_EMPRESA is null and USADO_CP_REVENDA is null and USADO_CP_TITULO is null "
                           "and USADO_CP_DUPLICATA is null and USADO_CP_CLIENTE is null and USADO_CP_TIPO is null",
                       chave)
                .Scalar<int>();
        if (livre == 0) return;
        // The billing customer wins when it is above 0: with CLIENTE 10 and CLIENTE_FATURAMENTO 25
        // the payable is sought for 25; with 0 or null it is sought for 10.
        const db::Value cliente =
            caixa::Positivo(nota, "CLIENTE_FATURAMENTO") ? nota.Campo("CLIENTE_FATURAMENTO") : CampoDe(nota, "CLIENTE");
        // The payable carries the invoice number as its title number. When it was split into
        // duplicates, the lowest one is linked, since the payment row has room for a single key.
        auto pagar = conexao
                         .Query(
                             "select EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO from FIN_TITULO "
                             "where EMPRESA = :Empresa and REVENDA = :Revenda and TIPO = 'CP' and "
                             "CLIENTE = :Cliente and TITULO = :Titulo order by DUPLICATA",
                             {{"Empresa", Empresa},
                              {"Revenda", Revenda},
                              {"Cliente", cliente},
                              {"Titulo", CampoDe(nota, "NUMERO_NOTA_FISCAL")}})
                         .FirstRow();
        if (!pagar) return;
        // Starts from a copy of the payment key, because the update needs that key in its
        // condition and the payable's key in its assignments.
        db::Params params = chave;
        params.Add("CpEmpresa", (*pagar)[0])
            .Add("CpRevenda", (*pagar)[1])
            .Add("CpTitulo", (*pagar)[2])
            .Add("CpDuplicata", (*pagar)[3])
            .Add("CpCliente", (*pagar)[4])
            .Add("CpTipo", (*pagar)[5]);
        conexao.Execute(std::string("update VEI_PAGAMENTO set USADO_CP_EMPRESA = :CpEmpresa, USADO_CP_REVENDA = "
                                    ":CpRevenda, USADO_CP_TITULO = :CpTitulo, USADO_CP_DUPLICATA = :CpDuplicata, "
                                    "USADO_CP_CLIENTE = :CpCliente, USADO_CP_TIPO = :CpTipo") +
                            ondePagamento,
                        params);
    } catch (const std::exception& e) {
        Erro = true;
        RegistraErro("VinculaTituloPagarVeiculoUsado: " + std::string(e.what()), "udmIntegracaoFinanceiraServer",
                     e.what(), "", "Erro ao vincular o título a pagar do veículo usado.");
    }
}

// Links a title to the matching payment of the contact's proposal (Modo 'N') or clears that link
// (any other Modo). For a normal sale, linking also settles the used vehicle and the aggregated
// discount. The result speaks for this call alone, while Erro afterwards also keeps an earlier
// failure.
bool TdmIntegracaoFinanceiraServer::VinculaPagamentoVeiculo(int Empresa, int Revenda, int Contato, int Operacao,
                                                            double Titulo, std::int64_t Cliente, const std::string& Duplicata,
                                                            const std::string& TipoTitulo,
                                                            const std::string& BancoDados, double Valor,
                                                            double DataVencimento, char Modo,
                                                            transport::Callback* cbPfMensagem) {
    // The link starts with a clear flag of its own; a failure recorded
    // before it (an earlier instalment's) is kept, not cleared.
    const bool erroAnterior = Erro;
    Erro = false;
    // Runs after the return value has been computed. If Erro was true on entry and this link
    // succeeds, the method returns true and Erro goes back to true for the caller.
    struct MantemErro {
        bool& erro;
        bool anterior;
        ~MantemErro() { erro = erro || anterior; }
    } mantem{Erro, erroAnterior};
    // Comes first because the settlement further down finds its pairs through the payable link
    // made here.
    VinculaTituloPagarVeiculoUsado(Empresa, Revenda);
    if (Erro) return false;

    db::Connection& conexao = Db();
    const CopiaMemoria& condicao = cdsCondicoesNota;
    // The join on NEGOCIACAO_FINAL leaves out payments of negotiations that were not the final
    // one. The payment's value must equal the title's, which is why Valor is rounded to cents
    // before it is bound.
    std::string sql =
        "select P.EMPRESA, P.REVENDA, P.PROPOSTA, P.NEGOCIACAO, P.NUMERO_PAGAMENTO, P.DESCONTO_AGREGADO "
        "from VEI_PAGAMENTO P join VEI_PROPOSTA PR on PR.EMPRESA = P.EMPRESA and PR.REVENDA = P.REVENDA and "
        "PR.PROPOSTA = P.PROPOSTA and PR.NEGOCIACAO_FINAL = P.NEGOCIACAO "
        "where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and PR.CONTATO = :Contato and "
        "P.VAL_PAGAMENTO = :Valor";
    db::Params params{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}, {"Valor", Arredonda2(Valor)}};
    if (caixa::Preenchido(condicao, "IDENTIFICACAO")) {
        sql += " and P.IDENTIFICACAO = :Identificacao";
        params.Add("Identificacao", kdt::Trim(condicao.Texto("IDENTIFICACAO")));
    }
    // Blank or non-numeric text gives 0, which means no number is known. A known number replaces
    // the due date as the criterion; without one the due date decides, except for TIPO_PAGTO 'F',
    // where neither is tested.
    const int numeroPagamento = kdt::StrToIntDef(kdt::Trim(TextoDe(condicao, "NUMERO_PAGAMENTO")), 0);
    if (numeroPagamento > 0) {
        sql += " and P.NUMERO_PAGAMENTO = :Numero";
        params.Add("Numero", numeroPagamento);
    } else if (caixa::Letra(condicao, "TIPO_PAGTO") != 'F') {
        sql += " and P.DTA_VENCIMENTO = :Vencimento";
        params.Add("Vencimento", db::Value::Date(DataVencimento));
    }
    // Two payments of equal value can both match, and this order makes FirstRow pick the same one
    // each time.
    sql += " order by P.PROPOSTA, P.NEGOCIACAO, P.NUMERO_PAGAMENTO";

    bool descontoAgregado = false;
    try {
        auto pagamento = conexao.Query(sql, params).FirstRow();
        // No matching payment is not an error: nothing is updated, descontoAgregado stays false,
        // and the used-vehicle settlement below can still run.
        if (pagamento) {
            descontoAgregado = kdt::Trim((*pagamento)["DESCONTO_AGREGADO"].AsString()) == "S";
            db::Params upd{{"Empresa", (*pagamento)[0]},
                           {"Revenda", (*pagamento)[1]},
                           {"Proposta", (*pagamento)[2]},
                           {"Negociacao", (*pagamento)[3]},
                           {"Numero", (*pagamento)[4]}};
            // The title number arrives as a double and is bound as a whole number, with any
            // fraction cut off.
            if (Modo == 'N') {
                upd.Add("RevendaTitulo", Revenda)
                    .Add("Titulo", static_cast<long long>(Titulo))
                    .Add("Duplicata", Duplicata)
                    .Add("Cliente", Cliente)
                    .Add("Tipo", TipoTitulo);
            } else {
                // The same update serves both modes; binding nulls detaches the title from the
                // payment.
                upd.Add("RevendaTitulo", nullptr)
                    .Add("Titulo", nullptr)
                    .Add("Duplicata", nullptr)
                    .Add("Cliente", nullptr)
                    .Add("Tipo", nullptr);
            }
            // The condition uses the full payment key read above, so other payments of the same
            // value keep their links.
            conexao.Execute(
                "update VEI_PAGAMENTO set REVENDA_TITULO = :RevendaTitulo, TITULO = :Titulo, DUPLICATA = :Duplicata, "
                "CLIENTE = :Cliente, TIPO = :Tipo where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "PROPOSTA = :Proposta and NEGOCIACAO = :Negociacao and NUMERO_PAGAMENTO = :Numero",
                upd);
        }
    } catch (const std::exception& e) {
        Erro = true;
        RegistraErro("VinculaPagamentoVeiculo: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(),
                     sql, "Erro ao vincular o pagamento do veículo.");
    }

    // Type "S" with subtype "N"; with other invoices the link is made but nothing is settled.
    const bool vendaNormal =
        TextoDe(cdsInformacaoNota, "TIPO") == "S" && TextoDe(cdsInformacaoNota, "SUBTIPO_TRANSACAO") == "N";
    if (Modo == 'N' && !Erro && vendaNormal) {
        // Must follow the update, since the settlement joins the receivable through the title
        // columns just written. Calling it for each instalment does not pay a pair twice: settled
        // titles have status "PT" and the query asks for "EM".
        CompensaVeiculoUsado(Empresa, Revenda, Operacao, BancoDados, cbPfMensagem);
        // Depends on the flag of the payment linked in this call, and is skipped when the
        // used-vehicle settlement failed.
        if (!Erro && descontoAgregado) BaixaDescontoAgregado(Empresa, Revenda, Operacao, BancoDados, cbPfMensagem);
    }
    return !Erro;
}

namespace {

// The receivables of the operation's proposal payments that a settlement
// pays: the used vehicles' (with their payables) or the aggregated
// discounts'. The billing header only names the contact: an operation with
// several invoices gives each pair once.
std::vector<db::Row> PagamentosALiquidar(db::Connection& conexao, int empresa, int revenda, int operacao,
                                         bool veiculoUsado) {
    // The CR_ aliases, and CP_ below, are the names ChaveDe builds from its prefix; renaming one
    // here breaks the reading of the row.
    std::string sql =
        "select CR.EMPRESA CR_EMPRESA, CR.REVENDA CR_REVENDA, CR.TITULO CR_TITULO, CR.DUPLICATA CR_DUPLICATA, "
        "CR.CLIENTE CR_CLIENTE, CR.TIPO CR_TIPO, CR.ORIGEM CR_ORIGEM, CR.OPERACAO CR_OPERACAO, ";
    if (veiculoUsado)
        sql +=
            "CP.EMPRESA CP_EMPRESA, CP.REVENDA CP_REVENDA, CP.TITULO CP_TITULO, CP.DUPLICATA CP_DUPLICATA, "
            "CP.CLIENTE CP_CLIENTE, CP.TIPO CP_TIPO, CP.ORIGEM CP_ORIGEM, CP.OPERACAO CP_OPERACAO, ";
    sql +=
        "P.VAL_PAGAMENTO, P.DES_PAGAMENTO, P.NUMERO_PAGAMENTO "
        "from VEI_PROPOSTA PR "
        "join VEI_PAGAMENTO P on P.EMPRESA = PR.EMPRESA and P.REVENDA = PR.REVENDA and P.PROPOSTA = PR.PROPOSTA "
        "and P.NEGOCIACAO = PR.NEGOCIACAO_FINAL "
        "join FIN_TITULO CR on CR.EMPRESA = P.EMPRESA and CR.REVENDA = P.REVENDA and CR.TITULO = P.TITULO and "
        "CR.DUPLICATA = P.DUPLICATA and CR.CLIENTE = P.CLIENTE and CR.TIPO = P.TIPO ";
    // An inner join, so a used vehicle whose payable has not been linked yet drops out and can be
    // settled by a later call.
    if (veiculoUsado)
        sql +=
            "join FIN_TITULO CP on CP.EMPRESA = P.USADO_CP_EMPRESA and CP.REVENDA = P.USADO_CP_REVENDA and "
            "CP.TITULO = P.USADO_CP_TITULO and CP.DUPLICATA = P.USADO_CP_DUPLICATA and "
            "CP.CLIENTE = P.USADO_CP_CLIENTE and CP.TIPO = P.USADO_CP_TIPO ";
    // Both titles must still be open, as "EM" is required of each. This is what keeps a repeated
    // settlement from paying them again.
    sql +=
        "where PR.EMPRESA = :Empresa and PR.REVENDA = :Revenda and PR.CONTATO in (select C.CONTATO from "
        "FAT_MOVIMENTO_CAPA C where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.OPERACAO = :Operacao) "
        "and CR.TIPO = 'CR' and CR.STATUS = 'EM' ";
    // A used vehicle is recognised by a filled AVALIACAO, an aggregated discount by its own flag.
    if (veiculoUsado)
        sql += "and P.AVALIACAO is not null and CP.TIPO = 'CP' and CP.STATUS = 'EM' ";
    else
        sql += "and P.DESCONTO_AGREGADO = 'S' ";
    sql += "order by P.PROPOSTA, P.NUMERO_PAGAMENTO";
    return conexao.Query(sql, {{"Empresa", empresa}, {"Revenda", revenda}, {"Operacao", operacao}}).Rows();
}

}  // namespace

// The cross reference of a settlement's payment of a title of kind tipo ("CR"
// or "CP") and its origin; -1 when there is none.
static int RefCruzadaPagamento(transport::Callback* cb, int empresa, int revenda, const db::Value& origem,
                               const std::string& tipo) {
    // Required by the call, but its content is dropped: a payment row stores the reference number
    // and has no column for the reference's branch.
    int revendaIntegracao = 0;
    return contabilidade::BuscaRefCruzada(cb, empresa, revenda, -1, -1, contabilidade::OrigemNumero(origem), tipo, "PG",
                                          "P", revendaIntegracao, true, "");
}

// A new finance operation ("Operacao Financeira") for the settlements of the
// billing operation; 0 when it could not be written (Erro set).
static int NovaOperacaoFinanceira(TdmIntegracaoFinanceiraServer& m, int empresa, int revenda) {
    int operacao = 0;
    try {
        operacao =
            titulos::ModuloGeral(m).BuscaProximoNumeroTran(&m.Db(), empresa, revenda, "GER_OPERACAO", "OPERACAO", 1);
        // Dated with the integration's current time and signed with the invoice's user, so that
        // the settlement's payments and postings have an operation of their own, apart from the
        // billing one.
        m.Db().Execute(
            "insert into GER_OPERACAO (EMPRESA, REVENDA, OPERACAO, DTA_OPERACAO, DES_OPERACAO, USUARIO) "
            "values (:Empresa, :Revenda, :Operacao, :Data, 'Operacao Financeira', :Usuario)",
            {{"Empresa", empresa},
             {"Revenda", revenda},
             {"Operacao", operacao},
             {"Data", db::Value::DateTime(m.DataAtual)},
             {"Usuario", CampoDe(m.cdsInformacaoNota, "USUARIO")}});
    } catch (const std::exception& e) {
        m.Erro = true;
        m.RegistraErro("NovaOperacaoFinanceira: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(),
                       "", "Erro ao gravar a operação financeira.");
    }
    return operacao;
}

// Offsets each open receivable covered by a used vehicle against the payable for that vehicle.
// Each title gets a payment row naming the other, both become paid, and the pair is posted. A
// failing pair sets Erro and the loop moves on to the next.
void TdmIntegracaoFinanceiraServer::CompensaVeiculoUsado(int Empresa, int Revenda, int Operacao,
                                                         const std::string& BancoDados,
                                                         transport::Callback* cbPfMensagem) {
    (void)BancoDados;
    db::Connection& conexao = Db();
    const std::vector<db::Row> pares = PagamentosALiquidar(conexao, Empresa, Revenda, Operacao, true);
    // Checked before the new operation is created, so that a sale without used vehicles leaves no
    // empty finance operation behind.
    if (pares.empty()) return;
    // One operation is shared by all pairs of this call.
    const int novaOperacao = NovaOperacaoFinanceira(*this, Empresa, Revenda);
    const CopiaMemoria& nota = cdsInformacaoNota;
    for (const db::Row& par : pares) {
        try {
            const ChaveTitulo receber = ChaveDe(par, "CR_");
            const ChaveTitulo pagar = ChaveDe(par, "CP_");
            // Both numbers are needed before either insert, because each row stores the other's
            // number. With two payments on the receivable and none on the payable, nr is 3 and np
            // is 1: row 3 points at 1, and row 1 points at 3.
            const int nr = ProximoPagamento(conexao, receber);
            const int np = ProximoPagamento(conexao, pagar);
            // The two payment rows point at each other: a side without a
            // cross reference leaves the pair unsettled.
            const int refReceber = RefCruzadaPagamento(cbPfMensagem, Empresa, Revenda, par["CR_ORIGEM"], "CR");
            const int refPagar = RefCruzadaPagamento(cbPfMensagem, Empresa, Revenda, par["CP_ORIGEM"], "CP");
            // Tested before the first insert, so a pair is not left with one side paid.
            if (refReceber == -1 || refPagar == -1) {
                Erro = true;
                continue;
            }
            // Holds what the two rows have in common; the fields that differ are filled separately
            // for each side below.
            Pagamento p;
            p.departamento = CampoDe(nota, "DEPARTAMENTO");
            p.data = nota.Nulo("DTA_ENTRADA_SAIDA") ? db::Value() : db::Value::Date(nota.Data("DTA_ENTRADA_SAIDA"));
            p.valor = par["VAL_PAGAMENTO"].AsFloat();
            p.revendaPagamento = Revenda;
            // An operation number of 0 is stored as null instead of as a key that refers to
            // nothing.
            p.operacao = novaOperacao ? db::Value::Integer(novaOperacao) : db::Value();
            p.usuario = CampoDe(nota, "USUARIO");

            p.titulo = receber;
            p.numero = nr;
            // The key is a local of this iteration, so the pointer remains valid through both
            // inserts.
            p.contrapartida = &pagar;
            p.numeroContrapartida = np;
            p.refCruzada = db::Value::Integer(refReceber);
            InserePagamento(conexao, p);
            MarcaPago(conexao, receber, DataAtual);

            // The same object is used for the other side, so title, number, counterpart,
            // counterpart number and reference must all be exchanged. One left over would tie the
            // payable's row to the wrong title.
            p.titulo = pagar;
            p.numero = np;
            p.contrapartida = &receber;
            p.numeroContrapartida = nr;
            p.refCruzada = db::Value::Integer(refPagar);
            InserePagamento(conexao, p);
            MarcaPago(conexao, pagar, DataAtual);

            // Posted once per pair, from the payable's side: its company and its own operation, or
            // 0 when that is null. A refusal sets Erro but does not take back the rows written
            // above.
            if (!contabilidade::LancaContabilidade(cbPfMensagem, "P", pagar.empresa.AsInteger(), Revenda, novaOperacao,
                                                   par["CP_OPERACAO"].IsNull() ? 0 : par["CP_OPERACAO"].AsInteger(),
                                                   CampoDe(nota, "USUARIO").AsInteger(), "0", "", 0, ""))
                Erro = true;
        } catch (const std::exception& e) {
            Erro = true;
            RegistraErro("CompensaVeiculoUsado: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(),
                         "", "Erro ao compensar o veículo usado.");
        }
    }
}

// Pays the open receivables that stand for aggregated discounts. It follows the same course as
// CompensaVeiculoUsado, but with a single title: there is no payable, so the payment row has no
// counterpart. A failing title sets Erro and the others still go on.
void TdmIntegracaoFinanceiraServer::BaixaDescontoAgregado(int Empresa, int Revenda, int Operacao,
                                                          const std::string& BancoDados,
                                                          transport::Callback* cbPfMensagem) {
    (void)BancoDados;
    db::Connection& conexao = Db();
    const std::vector<db::Row> pagamentos = PagamentosALiquidar(conexao, Empresa, Revenda, Operacao, false);
    // As with the used vehicles, no finance operation is created when there is nothing to pay.
    if (pagamentos.empty()) return;
    const int novaOperacao = NovaOperacaoFinanceira(*this, Empresa, Revenda);
    const CopiaMemoria& nota = cdsInformacaoNota;
    for (const db::Row& pg : pagamentos) {
        try {
            const ChaveTitulo receber = ChaveDe(pg, "CR_");
            Pagamento p;
            p.titulo = receber;
            p.numero = ProximoPagamento(conexao, receber);
            p.departamento = CampoDe(nota, "DEPARTAMENTO");
            p.data = nota.Nulo("DTA_ENTRADA_SAIDA") ? db::Value() : db::Value::Date(nota.Data("DTA_ENTRADA_SAIDA"));
            p.valor = pg["VAL_PAGAMENTO"].AsFloat();
            p.revendaPagamento = Revenda;
            p.operacao = novaOperacao ? db::Value::Integer(novaOperacao) : db::Value();
            p.usuario = CampoDe(nota, "USUARIO");
            const int ref = RefCruzadaPagamento(cbPfMensagem, Empresa, Revenda, pg["CR_ORIGEM"], "CR");
            // Without a cross reference the title stays open and unpaid, and the loop continues
            // with the next one.
            if (ref == -1) {
                Erro = true;
                continue;
            }
            p.refCruzada = db::Value::Integer(ref);
            InserePagamento(conexao, p);
            // The payment's description replaces the title's history, which shows that a discount
            // closed it.
            MarcaPago(conexao, receber, DataAtual, pg["DES_PAGAMENTO"]);
            // Posted under the receivable's company and original operation, as there is no payable
            // to take them from.
            if (!contabilidade::LancaContabilidade(cbPfMensagem, "P", receber.empresa.AsInteger(), Revenda,
                                                   novaOperacao,
                                                   pg["CR_OPERACAO"].IsNull() ? 0 : pg["CR_OPERACAO"].AsInteger(),
                                                   CampoDe(nota, "USUARIO").AsInteger(), "0", "", 0, ""))
                Erro = true;
        } catch (const std::exception& e) {
            Erro = true;
            RegistraErro("BaixaDescontoAgregado: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(),
                         "", "Erro ao baixar o desconto agregado.");
        }
    }
}

// Pays one open receivable with the value of the current condition. It is found by the key the
// invoice carries or, failing that, by customer, value and origin. The payment has no counterpart
// or cross reference, is recorded under the invoice's operation, and no accounting entry is made
// here.
void TdmIntegracaoFinanceiraServer::BaixaTituloVeiculoUsado(int Empresa, int Revenda, const std::string& BancoDados) {
    (void)BancoDados;
    db::Connection& conexao = Db();
    const CopiaMemoria& nota = cdsInformacaoNota;
    const CopiaMemoria& condicao = cdsCondicoesNota;
    try {
        // An answer of 0 means no separate debtor, and the invoice's customer is used. The result
        // matters for the search by value; a key on the invoice brings its own customer.
        const std::int64_t devedor =
            BuscaClienteTituloAlienacao(Empresa, Revenda, static_cast<int>(caixa::ValorDe(nota, "CONTATO")));
        const db::Value cliente = devedor != 0 ? db::Value::Int64(devedor) : CampoDe(nota, "CLIENTE");
        const double valor = caixa::ValorDe(condicao, "VAL_OPERACAO_CONDICAO");
        std::optional<db::Row> titulo;
        const char* colunas =
            "select EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, DEPARTAMENTO from FIN_TITULO ";
        // A title number on the invoice settles the choice: if that title is no longer open
        // nothing is paid, and the search by value is not tried in its place.
        if (caixa::ValorDe(nota, "USADO_CR_TITULO") != 0) {
            titulo = conexao
                         .Query(std::string(colunas) + std::string(kOndeTitulo) + " and STATUS = 'EM'",
                                {{"Empresa", CampoDe(nota, "USADO_CR_EMPRESA")},
                                 {"Revenda", CampoDe(nota, "USADO_CR_REVENDA")},
                                 {"Titulo", CampoDe(nota, "USADO_CR_TITULO")},
                                 {"Duplicata", CampoDe(nota, "USADO_CR_DUPLICATA")},
                                 {"Cliente", CampoDe(nota, "USADO_CR_CLIENTE")},
                                 {"Tipo", CampoDe(nota, "USADO_CR_TIPO")}})
                         .FirstRow();
        } else {
            const db::Value origem = CampoDe(condicao, "ORIGEM");
            std::string sql = std::string(colunas) +
                              "where EMPRESA = :Empresa and REVENDA = :Revenda and CLIENTE = :Cliente and "
                              "TIPO = 'CR' and STATUS = 'EM' and VAL_TITULO = :Valor and ";
            db::Params params{
                {"Empresa", Empresa}, {"Revenda", Revenda}, {"Cliente", cliente}, {"Valor", Arredonda2(valor)}};
            // Null needs its own condition, because "ORIGEM = :Origem" with a null bound would
            // match no row.
            if (origem.IsNull()) {
                sql += "ORIGEM is null";
            } else {
                sql += "ORIGEM = :Origem";
                params.Add("Origem", origem);
            }
            // Among equal candidates the one due first is paid, and title and duplicate break a
            // tie.
            titulo = conexao.Query(sql + " order by DTA_VENCIMENTO, TITULO, DUPLICATA", params).FirstRow();
        }
        // No open title means there is nothing to settle, so Erro stays as it was.
        if (!titulo) return;
        // The empty prefix fits because this query selects the columns without aliases.
        const ChaveTitulo chave = ChaveDe(*titulo, "");
        Pagamento p;
        p.titulo = chave;
        p.numero = ProximoPagamento(conexao, chave);
        p.departamento = (*titulo)["DEPARTAMENTO"];
        p.data = nota.Nulo("DTA_ENTRADA_SAIDA") ? db::Value() : db::Value::Date(nota.Data("DTA_ENTRADA_SAIDA"));
        p.valor = valor;
        p.revendaPagamento = Revenda;
        // The invoice's own operation is used; unlike the two settlements above, no new finance
        // operation is opened.
        p.operacao = CampoDe(nota, "OPERACAO");
        p.usuario = CampoDe(nota, "USUARIO");
        InserePagamento(conexao, p);
        // Without a history argument, the title keeps the text it was created with.
        MarcaPago(conexao, chave, DataAtual);
    } catch (const std::exception& e) {
        Erro = true;
        RegistraErro("BaixaTituloVeiculoUsado: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(), "",
                     "Erro ao baixar o título do veículo usado.");
    }
}

}  // namespace dms
