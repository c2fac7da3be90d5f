// Advance ("AD") titles: the credit an operation leaves the customer, and the
// payments of the operation's conditions that consume an existing advance.
//
// The accounting cross reference and posting that the posting switch asks
// for belong to the accounting integration, which this server does not
// have: with the switch on the title and the payment are written without
// them.
#include <cmath>
#include <cstdlib>
#include <string>

#include "../frame/contabilidade.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/rounding.h"
#include "titulos_comum.h"

namespace dms {

using titulos::Int;
using titulos::Int64;
using titulos::Num;
using titulos::Txt;

// Writes one "AD" title from the current records of cdsInformacaoNota and cdsCondicoesNota, which
// the caller must have positioned. The sign of the condition's value steers it: a negative value
// is charged as "P" and may fall due later than the invoice, any other as "C" on the invoice date.
// The new number and duplicate go back through Titulo and Duplicata. They are also set after a
// failed insert or posting, so Erro has to be checked before they are used.
void TdmIntegracaoFinanceiraServer::GeraTituloAdiantamento(int Empresa, int Revenda, int FatOperacao,
                                                           const std::string& /*BancoDados*/, double& Titulo,
                                                           std::string& Duplicata, const std::string& PagarReceber,
                                                           transport::Callback* cbPfMensagem, bool Contabiliza) {
    db::Connection& conexao = Db();
    CopiaMemoria& nota = cdsInformacaoNota;
    const CopiaMemoria& condicao = cdsCondicoesNota;
    const int contato = Int(nota, "CONTATO");
    const double valorCondicao = Num(condicao, "VAL_OPERACAO_CONDICAO");

    // Zero means that no customer was found this way, and the invoice's own is taken. This must be
    // settled before the number is drawn, because numbering runs per customer.
    long long cliente = BuscaClienteTituloAlienacao(Empresa, Revenda, contato);
    if (cliente == 0) cliente = Int64(nota, "CLIENTE");

    // Due on the invoice date; a credit left by a vehicle payment falls due
    // with that payment when it is later.
    const double dataNota = nota.Data("DTA_ENTRADA_SAIDA");
    double vencimento = dataNota;
    if (valorCondicao < 0) {
        // The payment is recognised by its amount, which has to equal the negative condition
        // value, within the final negotiation of the contact's proposal. No match leaves the
        // invoice date as due date.
        auto pagamento = conexao
                             .Query(
                                 "select PG.DTA_VENCIMENTO from VEI_PAGAMENTO PG "
                                 "join VEI_PROPOSTA P on P.EMPRESA = PG.EMPRESA and P.REVENDA = PG.REVENDA and "
                                 "P.PROPOSTA = PG.PROPOSTA and P.NEGOCIACAO_FINAL = PG.NEGOCIACAO "
                                 "where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato "
                                 "and PG.VAL_PAGAMENTO = :Valor",
                                 {{"Empresa", Empresa},
                                  {"Revenda", Revenda},
                                  {"Contato", contato},
                                  {"Valor", titulos::Duas(valorCondicao)}})
                             .FirstRow();
        if (pagamento && !(*pagamento)[0].IsNull()) {
            const double dataPagamento = (*pagamento)[0].AsDateTime();
            // For an invoice of the 10th, a payment due on the 25th moves the due date to the
            // 25th, and one due on the 5th changes nothing. The floor drops the time of day, so a
            // later hour on the invoice date does not count as later.
            if (std::floor(dataPagamento) > vencimento) vencimento = std::floor(dataPagamento);
        }
    }

    // Advances are numbered per company, branch and customer: after a highest number of 7 comes 8,
    // and a customer without one starts at 1.
    const int numero = conexao
                           .Query(
                               "select max(TITULO) from FIN_TITULO where EMPRESA = :Empresa and "
                               "REVENDA = :Revenda and TIPO = 'AD' and CLIENTE = :Cliente",
                               {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Cliente", cliente}})
                           .OptionalScalar<int>()
                           .value_or(0) +
                       1;

    // The result feeds the HISTORICO text together with sPvVeiculo, so this call must stay ahead
    // of the column list.
    const bool temVeiculo = BuscaVeiculoOperacao(Empresa, Revenda, FatOperacao);
    // The invoice's origin comes first. If it is null or empty, the condition's origin is used
    // after passing through ValidaOrigem. The result is also what the cross-reference search
    // receives.
    db::Value origem = titulos::ValorOuNulo(nota, "ORIGEM");
    if (origem.IsNull() || origem.AsString().empty()) {
        origem = titulos::Origem(ValidaOrigem(Empresa, Revenda, Txt(condicao, "ORIGEM")));
    }

    // VAL_TITULO holds the absolute value: a condition of -150.00 is stored as 150.00, and its
    // sign survives in TIPO_COBRANCA alone. Issue and accounting dates both follow the invoice,
    // not DataAtual.
    titulos::Colunas colunas{
        {"EMPRESA", db::Value::Integer(Empresa)},
        {"REVENDA", db::Value::Integer(Revenda)},
        {"FATOPERACAO", db::Value::Integer(FatOperacao)},
        {"TIPO", db::Value::String("AD")},
        {"TIPO_COBRANCA", db::Value::String(valorCondicao < 0 ? "P" : "C")},
        {"AUTORIZACAO", db::Value::String("S")},
        {"STATUS", db::Value::String("EM")},
        {"REVENDA_COMPROMISSO", titulos::ValorOuNulo(nota, "REVENDA_COMPROMISSO")},
        {"TITULO", db::Value::Integer(numero)},
        {"DUPLICATA", titulos::Duplicata("00")},
        {"CLIENTE", db::Value::Int64(cliente)},
        {"OPERACAO", titulos::ValorOuNulo(nota, "OPERACAO")},
        {"DEPARTAMENTO", titulos::ValorOuNulo(nota, "DEPARTAMENTO")},
        {"USUARIO", titulos::ValorOuNulo(nota, "USUARIO")},
        {"DTA_EMISSAO", db::Value::Date(dataNota)},
        {"DTA_CONTABIL", db::Value::Date(dataNota)},
        {"DTA_VENCIMENTO", db::Value::Date(vencimento)},
        {"PAGAR_RECEBER", db::Value::String(PagarReceber)},
        {"HISTORICO", db::Value::String(titulos::HistoricoNotas(nota, FatOperacao, temVeiculo, sPvVeiculo))},
        {"VAL_TITULO", titulos::Dinheiro(std::fabs(valorCondicao))},
        {"BANCO", db::Value()},
        {"PREVISAO", db::Value::String("N")},
        {"ORIGEM", origem},
        {"DTA_ULTIMA_ALTERACAO", db::Value::DateTime(DataAtual)},
        {"CONDICAO_PAGAMENTO", titulos::ValorOuNulo(condicao, "CONDICAO")},
    };
    // With posting, the advance's cross reference: none, no title.
    if (Contabiliza) {
        int revendaRefCruzada = 0;
        // Searched before the insert so that -1 can stop the method with no title written. In that
        // case Titulo and Duplicata keep what the caller passed in.
        const int refCruzada =
            contabilidade::BuscaRefCruzada(cbPfMensagem, Empresa, Revenda, -1, -1, contabilidade::OrigemNumero(origem),
                                           "AD", "LC", "C", revendaRefCruzada, true, PagarReceber);
        if (refCruzada == -1) {
            Erro = true;
            return;
        }
        // These two columns are named in the insert only when posting is on.
        colunas.emplace_back("REVENDA_REFCRUZADA", db::Value::Integer(revendaRefCruzada));
        colunas.emplace_back("REFCRUZADA", db::Value::Integer(refCruzada));
    }
    try {
        titulos::Insere(conexao, "FIN_TITULO", colunas);
    } catch (const db::DbError&) {
        // Erro is the only sign of a failed insert; the exception goes no further.
        Erro = true;
    }
    if (Contabiliza) {
        const int operacao = Int(nota, "OPERACAO");
        // Posting follows the insert and receives the new title number as text. A false result
        // sets Erro but does not remove the title here.
        if (!contabilidade::LancaContabilidade(
                cbPfMensagem, "L", Empresa, Revenda, operacao, operacao, Int(nota, "USUARIO"),
                contabilidade::DataContabil(titulos::ValorOuNulo(nota, "DTA_ENTRADA_SAIDA")), "00", 0,
                std::to_string(numero)))
            Erro = true;
    }
    Titulo = numero;
    Duplicata = "00";
}

// Records a payment against the advance named by the current record of cdsFormaPagamento, for the
// value of the current condition in cdsCondicoesNota, and then brings the title's status up to
// date. The earlier payments and the title are read first, because the payment number, the open
// balance and the cross reference depend on them. Problems are reported through Erro.
void TdmIntegracaoFinanceiraServer::PagaTituloAdiantamento(int Empresa, int Revenda, int Operacao,
                                                           const std::string& /*BancoDados*/,
                                                           transport::Callback* cbPfMensagem, int RevendaAdiantamento,
                                                           int Condicao, bool Contabiliza) {
    db::Connection& conexao = Db();
    const CopiaMemoria& nota = cdsInformacaoNota;
    const CopiaMemoria& adiantamento = cdsFormaPagamento;
    // Two branches are in play. The lower-case one owns the advance and is part of its key; the
    // parameter is the branch where the payment happens and is stored as REVENDA_PAGAMENTO. With
    // Revenda 2 and RevendaAdiantamento 1, the row has REVENDA 1 and REVENDA_PAGAMENTO 2. A value
    // below 1 means that both are the same.
    const int revenda = RevendaAdiantamento >= 1 ? RevendaAdiantamento : Revenda;
    const db::Value titulo = titulos::ValorOuNulo(adiantamento, "TITULO");
    const db::Value duplicata = titulos::Duplicata(Txt(adiantamento, "DUPLICATA"));
    const db::Value cliente = titulos::ValorOuNulo(adiantamento, "CLIENTE");
    const db::Params chave{
        {"Empresa", Empresa}, {"Revenda", revenda}, {"Titulo", titulo}, {"Duplicata", duplicata}, {"Cliente", cliente}};
    // The two reads and the status update share this filter and the parameters above, which keeps
    // them on the same title. Its placeholder names must match those in chave.
    const char* filtro =
        "EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata and "
        "CLIENTE = :Cliente and TIPO = 'AD'";

    // An aggregate without grouping returns one row even when nothing matches, which is what
    // SingleRow needs. The coalesce turns "no payments yet" into 0, so the first payment gets
    // number 1.
    auto pagamentos = conexao
                          .Query(std::string("select coalesce(max(NRO_PAGAMENTO), 0), coalesce(sum(VAL_PAGAMENTO), 0) "
                                             "from FIN_TITULO_PAGAMENTO where ") +
                                     filtro,
                                 chave)
                          .SingleRow();
    const int numeroPagamento = pagamentos[0].AsInteger() + 1;
    const double pagoAntes = pagamentos[1].AsFloat();
    // Stays 0 when the title is not found, so a payment of any real amount then exceeds the
    // balance and raises Erro.
    double valorTitulo = 0;
    std::string pagarReceber;
    if (auto t = conexao.Query(std::string("select VAL_TITULO, PAGAR_RECEBER from FIN_TITULO where ") + filtro, chave)
                     .FirstRow()) {
        valorTitulo = (*t)[0].AsFloat();
        pagarReceber = (*t)[1].IsNull() ? "" : (*t)[1].AsString();
    }

    const double valorCondicao = Num(cdsCondicoesNota, "VAL_OPERACAO_CONDICAO");
    // A title of 1000.00 with 400.00 already paid leaves 600.00 to consume.
    const double saldo = kdt::TruncaValor(valorTitulo - pagoAntes, 2);
    // Tracks failure within this call. Erro cannot do that, as it is a member that this method
    // does not reset and may already be true on entry.
    bool falhou = false;
    // The margin absorbs floating-point noise: against a balance of 600.00 a payment of 600.00
    // passes, while 600.01 is too much.
    if (valorCondicao - saldo > 0.001) {
        Erro = true;
        falhou = true;
    }

    const double dataNota = nota.Data("DTA_ENTRADA_SAIDA");
    // The payment consists of the condition's value alone; surcharge, discount, fine and the other
    // adjustment amounts are written as zero. Payment and accounting dates both follow the
    // invoice.
    titulos::Colunas colunas{
        {"EMPRESA", db::Value::Integer(Empresa)},
        {"REVENDA", db::Value::Integer(revenda)},
        {"TIPO", db::Value::String("AD")},
        {"TITULO", titulo},
        {"DUPLICATA", duplicata},
        {"CLIENTE", cliente},
        {"NRO_PAGAMENTO", db::Value::Integer(numeroPagamento)},
        {"TIPO_COBRANCA", db::Value::String("P")},
        {"DEPARTAMENTO", titulos::ValorOuNulo(nota, "DEPARTAMENTO")},
        {"DTA_PAGAMENTO", db::Value::Date(dataNota)},
        {"DTA_CONTABIL", db::Value::Date(dataNota)},
        {"VAL_PAGAMENTO", titulos::Dinheiro(valorCondicao)},
        {"VAL_ACRESCIMO", titulos::Dinheiro(0)},
        {"VAL_DESCONTO", titulos::Dinheiro(0)},
        {"VAL_MULTA", titulos::Dinheiro(0)},
        {"VAL_HOLD_BACK", titulos::Dinheiro(0)},
        {"VAL_CONTRIBUICAO", titulos::Dinheiro(0)},
        {"VAL_FLOOR_PLAN", titulos::Dinheiro(0)},
        {"VAL_BONUS", titulos::Dinheiro(0)},
        {"REVENDA_PAGAMENTO", db::Value::Integer(Revenda)},
        {"OPERACAO", db::Value::Integer(Operacao)},
        {"USUARIO", titulos::ValorOuNulo(nota, "USUARIO")},
    };
    // With posting, the payment's cross reference: none, no payment.
    if (Contabiliza) {
        int revendaRefCruzada = 0;
        // Uses the PAGAR_RECEBER read from the title above, so the title query has to come first.
        // A result of -1 leaves before the payment is inserted.
        const int refCruzada = contabilidade::BuscaRefCruzada(cbPfMensagem, Empresa, Revenda, -1, -1, -1, "AD", "PG",
                                                              "P", revendaRefCruzada, true, pagarReceber);
        if (refCruzada == -1) {
            Erro = true;
            return;
        }
        colunas.emplace_back("REVENDA_REFCRUZADA", db::Value::Integer(revendaRefCruzada));
        colunas.emplace_back("REFCRUZADA", db::Value::Integer(refCruzada));
    }
    try {
        titulos::Insere(conexao, "FIN_TITULO_PAGAMENTO", colunas);
    } catch (const db::DbError&) {
        Erro = true;
        falhou = true;
    }
    // After a failure the title keeps its status and nothing is posted.
    if (falhou) return;

    // The earlier total was read before the insert, so the new payment is added by hand; reading
    // the sum again at this point would already include it.
    const double pagoDepois = pagoAntes + valorCondicao;
    db::Params alteracao = chave;
    // With a title of 1000.00 and 400.00 paid before, a payment of 500.00 leaves 100.00 and gives
    // "PP", while 600.00 leaves nothing and gives "PT". The limit lies below half a cent, so
    // rounding noise does not keep a settled title partial, but one open cent does.
    alteracao.Add("Status", valorTitulo - pagoDepois > 0.004 ? "PP" : "PT");
    alteracao.Add("Data", db::Value::DateTime(DataAtual));
    std::string sql = "update FIN_TITULO set STATUS = :Status, DTA_ULTIMA_ALTERACAO = :Data";
    // -1 means that the title's payment condition stays as it is. Clause and parameter are added
    // together, so the statement has no placeholder without a value.
    if (Condicao != -1) {
        sql += ", CONDICAO_PAGAMENTO = :Condicao";
        alteracao.Add("Condicao", Condicao);
    }
    try {
        conexao.Execute(sql + " where " + filtro, alteracao);
    } catch (const db::DbError&) {
        Erro = true;
        // Leaves before the posting, which is meant to follow a completed payment and status
        // change.
        return;
    }
    // Posts under the branch that owns the advance, and passes both the Operacao parameter and the
    // invoice's own operation. A false result sets Erro, and the payment and the new status stay
    // written.
    if (Contabiliza && !contabilidade::LancaContabilidade(cbPfMensagem, "P", Empresa, revenda, Operacao,
                                                          Int(nota, "OPERACAO"), Int(nota, "USUARIO"), "0", "", 0, ""))
        Erro = true;
}

}  // namespace dms
