// Titles that exist before the invoice and that a payment condition
// consumes: a proposal's advances, cheques and cards moved to the billing
// operation, the advance a condition pays with, and its open balance.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "caixa_comum.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/rounding.h"

namespace dms {

using caixa::Arredonda2;
using caixa::CampoDe;
using caixa::TextoDe;
using caixa::ValorDe;

namespace {

// The open balance of title T: its value less its payments plus its
// devolutions (missing sums are 0).
constexpr const char* kSaldoT =
    "(coalesce(T.VAL_TITULO, 0)"
    " - coalesce((select sum(PG.VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO PG where PG.EMPRESA = T.EMPRESA and "
    "PG.REVENDA = T.REVENDA and PG.TITULO = T.TITULO and PG.DUPLICATA = T.DUPLICATA and PG.CLIENTE = T.CLIENTE and "
    "PG.TIPO = T.TIPO), 0)"
    " + coalesce((select sum(DV.VAL_DEVOLUCAO) from FIN_DEVOLUCAO DV where DV.EMPRESA = T.EMPRESA and "
    "DV.REVENDA = T.REVENDA and DV.TITULO = T.TITULO and DV.DUPLICATA = T.DUPLICATA and DV.CLIENTE = T.CLIENTE and "
    "DV.TIPO = T.TIPO), 0))";

// The contact's proposal payments P of the final negotiation, with their
// condition CP.
constexpr const char* kPagamentosProposta =
    " from VEI_PROPOSTA PR"
    " join VEI_PAGAMENTO P on P.EMPRESA = PR.EMPRESA and P.REVENDA = PR.REVENDA and P.PROPOSTA = PR.PROPOSTA and"
    " P.NEGOCIACAO = PR.NEGOCIACAO_FINAL"
    " join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = P.EMPRESA and CP.CONDICAO = P.CONDICAO";

// A payment number as the proposal payments compare it: an empty one
// matches none.
db::Value NumeroPagamento(const CopiaMemoria& condicao) {
    // Trimming comes first, so a number made only of blanks counts as empty and takes the null
    // path, while padded numbers still compare equal.
    const std::string t = kdt::Trim(TextoDe(condicao, "NUMERO_PAGAMENTO"));
    // The default value is passed as a null parameter, and in SQL an equality with null is not
    // true for any row, so the callers need no separate branch for a condition without a number.
    if (t.empty()) return db::Value();
    return db::Value::String(t);
}

// The value of a result column of a title key (null-safe).
db::Value Coluna(const db::Row& r, const char* nome) { return r[nome]; }

}  // namespace

// Works on the payment condition held in cdsCondicoesNota, not on an argument: number, condition,
// value, description and letter must all agree with a payment of the proposal. Each title found is
// moved to Operacao, then the accounting entries of the operation it came from are moved too.
// There is no return value; failures show in Erro and in the log.
void TdmIntegracaoFinanceiraServer::TransfereTitulosProposta(int Empresa, int Revenda, int Contato, int Operacao,
                                                             int NumeroNota, char Letra,
                                                             transport::Callback* cbPfMensagem) {
    db::Connection& conexao = Db();
    // The condition fields are read through this reference, so cdsCondicoesNota has to stand on
    // the condition being billed before the call.
    const CopiaMemoria& condicao = cdsCondicoesNota;
    // T.OPERACAO is selected because it is the only link to the accounting entries once the title
    // itself has been updated. P.VAL_PAGAMENTO is compared with plain equality, hence the
    // two-decimal value passed for Valor.
    const std::string sql =
        std::string("select P.TITULO, P.DUPLICATA, P.TIPO, P.CLIENTE, T.OPERACAO, T.HISTORICO, T.STATUS") +
        kPagamentosProposta +
        " join FIN_TITULO T on T.EMPRESA = P.EMPRESA and T.REVENDA = PR.REVENDA and T.TITULO = P.TITULO and"
        " T.DUPLICATA = P.DUPLICATA and T.CLIENTE = P.CLIENTE and T.TIPO = P.TIPO"
        " where PR.EMPRESA = :Empresa and PR.REVENDA = :Revenda and PR.CONTATO = :Contato and"
        " P.NUMERO_PAGAMENTO = :NumeroPagamento and P.CONDICAO = :Condicao and P.VAL_PAGAMENTO = :Valor and"
        " P.DES_PAGAMENTO = :DesPagamento and CP.TIPO_PAGTO = :Letra"
        " order by P.NUMERO_PAGAMENTO";
    // The rows are read completely before the first update, so each one keeps the title's old
    // OPERACAO and HISTORICO while the table changes underneath.
    std::vector<db::Row> titulos;
    try {
        titulos = conexao
                      .Query(sql, {{"Empresa", Empresa},
                                   {"Revenda", Revenda},
                                   {"Contato", Contato},
                                   {"NumeroPagamento", NumeroPagamento(condicao)},
                                   {"Condicao", CampoDe(condicao, "CONDICAO")},
                                   {"Valor", Arredonda2(ValorDe(condicao, "VAL_OPERACAO_CONDICAO"))},
                                   {"DesPagamento", TextoDe(condicao, "DES_PAGAMENTO")},
                                   {"Letra", std::string(1, Letra)}})
                      .Rows();
    } catch (const std::exception& e) {
        // Without the list there is nothing to transfer, so this failure ends the method. The
        // failures further down are recorded and the work goes on with the next row.
        Erro = true;
        RegistraErro("TransfereTitulosProposta: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(),
                     sql, "Erro ao ler os títulos da proposta.");
        return;
    }
    const std::string numeroNota = std::to_string(NumeroNota);
    for (const db::Row& t : titulos) {
        // This applies only to letter 'B', and only to a title of type AD with status PT. Both
        // columns are trimmed before comparing, so padding from fixed-width columns does not hide
        // a match.
        if (Letra == 'B' && kdt::Trim(t["TIPO"].AsString()) == "AD" && kdt::Trim(t["STATUS"].AsString()) == "PT") {
            Erro = true;
            caixa::EnviaErro(cbPfMensagem,
                             "[Erro 2605] A proposta possui adiantamento de contas a receber com pagamentos.\r\n"
                             "É preciso estornar os pagamentos antes de emitir a nota fiscal.");
        }
        try {
            // The where clause uses the full title key, because TITULO alone can repeat across
            // customers, duplicates and types. The history is extended, not replaced: "Sinal" with
            // invoice 123 and operation 900 becomes "Sinal nf: 123 Nova Operacao: 900".
            conexao.Execute(
                "update FIN_TITULO set OPERACAO = :Operacao, HISTORICO = :Historico where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and TITULO = :Titulo and CLIENTE = :Cliente and DUPLICATA = :Duplicata and "
                "TIPO = :Tipo",
                {{"Operacao", Operacao},
                 {"Historico",
                  t["HISTORICO"].AsString() + " nf: " + numeroNota + " Nova Operacao: " + std::to_string(Operacao)},
                 {"Empresa", Empresa},
                 {"Revenda", Revenda},
                 {"Titulo", Coluna(t, "TITULO")},
                 {"Cliente", Coluna(t, "CLIENTE")},
                 {"Duplicata", Coluna(t, "DUPLICATA")},
                 {"Tipo", Coluna(t, "TIPO")}});
        } catch (const std::exception& e) {
            // Each title has its own try block, so one failed update sets Erro and the remaining
            // titles are still attempted.
            Erro = true;
            RegistraErro("TransfereTitulosProposta: " + std::string(e.what()), "udmIntegracaoFinanceiraServer",
                         e.what(), "", "Erro ao transferir o título da proposta.");
        }
        // The row still holds the operation read before the update. When that was null, no
        // accounting entry can be found through it, and the rest of this pass is skipped.
        if (t["OPERACAO"].IsNull()) continue;
        // The accounting entries of the title's former operation follow it;
        // an entry that already names the invoice is left as it is.
        const std::string marca = "nf: " + numeroNota;
        // The read of the entries has its own handler, separate from the one around each update,
        // so a failed read affects only the entries of this title.
        try {
            // Entries are found by REVENDA_OPERACAO, the revenda that owns the operation, while
            // the entry's own REVENDA is fetched for the update key. The two are separate columns
            // and should not be swapped.
            const std::vector<db::Row> lancamentos =
                conexao
                    .Query(
                        "select EMPRESA, REVENDA, ANO_MES, LANCAMENTO, HIS_COMPLEMENTAR from CTB_LANCAMENTO "
                        "where EMPRESA = :Empresa and REVENDA_OPERACAO = :Revenda and OPERACAO = :Operacao",
                        {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Operacao", t["OPERACAO"]}})
                    .Rows();
            for (const db::Row& l : lancamentos) {
                const std::string complemento = l["HIS_COMPLEMENTAR"].AsString();
                // If the former operation is already Operacao, the moved entries are still found
                // by this query for the next title or on a second call. The mark keeps their text
                // from growing each time.
                if (complemento.find(marca) != std::string::npos) continue;
                try {
                    // The entry is addressed by its own key as just read: company, revenda, month
                    // and entry number. For invoice 123 a complement "Adto" becomes "Adto nf:
                    // 123", which is the mark that the test above looks for.
                    conexao.Execute(
                        "update CTB_LANCAMENTO set OPERACAO = :Operacao, HIS_COMPLEMENTAR = :Complemento "
                        "where EMPRESA = :Empresa and REVENDA = :Revenda and ANO_MES = :AnoMes and "
                        "LANCAMENTO = :Lancamento",
                        {{"Operacao", Operacao},
                         {"Complemento", complemento + " " + marca},
                         {"Empresa", l["EMPRESA"]},
                         {"Revenda", l["REVENDA"]},
                         {"AnoMes", l["ANO_MES"]},
                         {"Lancamento", l["LANCAMENTO"]}});
                } catch (const std::exception& e) {
                    // A failed entry does not stop the others of the same operation; Erro remains
                    // set for the caller.
                    Erro = true;
                    RegistraErro("TransfereTitulosProposta: " + std::string(e.what()), "udmIntegracaoFinanceiraServer",
                                 e.what(), "", "Erro ao transferir o lançamento contábil.");
                }
            }
        } catch (const std::exception& e) {
            // Reached when the entries cannot be read. The title's own update has already been
            // executed by then, and the loop continues with the next title.
            Erro = true;
            RegistraErro("TransfereTitulosProposta: " + std::string(e.what()), "udmIntegracaoFinanceiraServer",
                         e.what(), "", "Erro ao ler os lançamentos contábeis.");
        }
    }
}

// Looks for an advance tied to a service order and leaves the rows in cdsFormaPagamento, where the
// balance methods read the title key. The value to match comes from cdsCondicoesNota.
bool TdmIntegracaoFinanceiraServer::BuscaAdiantamentoOS(const std::string& TipoOS, int Empresa, int Revenda,
                                                        int Contato, int Condicao, int Chave,
                                                        transport::Callback* /*cbPfMensagem*/) {
    const std::string tipo = kdt::Trim(TipoOS);
    // Without a service order type nothing is opened, so cdsFormaPagamento keeps whatever an
    // earlier lookup left in it.
    if (tipo.empty()) return false;
    // The title is joined through REVENDA_TITULO, since it may belong to another revenda than the
    // order. CLIENTE_TITULO is renamed to CLIENTE because retornaSaldoAd and
    // VerificaProxAdiantamento read that column name. The text ends in a blank so that the
    // conditions below can be appended directly.
    std::string sql = std::string(
        "select FO.TITULO, FO.DUPLICATA, FO.REVENDA_TITULO, FO.CLIENTE_TITULO as CLIENTE "
        "from OFI_FORMA_PAGAMENTO_OS FO "
        "join OFI_ORDEM_SERVICO OS on OS.EMPRESA = FO.EMPRESA and OS.REVENDA = FO.REVENDA and "
        "OS.NRO_OS = FO.NRO_OS "
        "join FIN_TITULO T on T.EMPRESA = FO.EMPRESA and T.REVENDA = FO.REVENDA_TITULO and "
        "T.TITULO = FO.TITULO and T.DUPLICATA = FO.DUPLICATA and T.CLIENTE = FO.CLIENTE_TITULO and "
        "T.TIPO = 'AD' "
        "where FO.EMPRESA = :Empresa and FO.REVENDA = :Revenda and FO.TIPO_SERVICO_OS = :Tipo and "
        "FO.CONDICAO = :Condicao and FO.NRO_DIAS = :Chave and FO.ORIGEM = 'G' and FO.VALOR = :Valor and "
        "T.STATUS in ('EM', 'PP') ");
    // These parameters serve both variants of the query. The value is rounded because FO.VALOR is
    // compared by equality, where a stray fraction would lose the match.
    db::Params p{{"Empresa", Empresa}, {"Revenda", Revenda},
                 {"Tipo", tipo},       {"Condicao", Condicao},
                 {"Chave", Chave},     {"Valor", Arredonda2(ValorDe(cdsCondicoesNota, "VAL_OPERACAO_CONDICAO"))}};
    // Types other than F are tied to the contact, which must also have an OFI_ATENDIMENTO row.
    // Each branch adds its condition and its parameter together, so the text and the parameter
    // list stay in step.
    if (tipo != "F") {
        sql +=
            "and OS.CONTATO = :Contato and exists (select 1 from OFI_ATENDIMENTO A where A.EMPRESA = OS.EMPRESA and "
            "A.REVENDA = OS.REVENDA and A.CONTATO = OS.CONTATO) ";
        p.Add("Contato", Contato);
    } else {
        // For type F the order's contact is not checked and the argument Contato plays no part;
        // the title's customer must be the one in cdsInformacaoNota.
        sql += "and FO.CLIENTE_TITULO = :Cliente ";
        p.Add("Cliente", CampoDe(cdsInformacaoNota, "CLIENTE"));
    }
    // With several matches the ordering decides: the lowest order number, then the lowest
    // CONTADOR, becomes the current row that callers work with.
    cdsFormaPagamento.Abre(Db(), sql + "order by FO.NRO_OS, FO.CONTADOR", p);
    cdsFormaPagamento.First();
    // Eof is tested first, so TITULO is read only when there is a row. A row with a blank title
    // counts as not found, which lets BuscaTituloAdiantamento go on to its next source.
    return !cdsFormaPagamento.Eof() && !kdt::Trim(cdsFormaPagamento.Texto("TITULO")).empty();
}

// Tries its sources in a fixed order and stops at the first that answers, so changing the order
// changes which advance is consumed. The current row of cdsFormaPagamento is the real result, and
// every source supplies TITULO, DUPLICATA, REVENDA_TITULO and CLIENTE. When the method returns
// false, the dataset holds the empty result of the last query.
bool TdmIntegracaoFinanceiraServer::BuscaTituloAdiantamento(int Empresa, int Revenda, int Contato, int Condicao,
                                                            int Chave, transport::Callback* cbPfMensagem) {
    // 1. The service order's advance.
    if (BuscaAdiantamentoOS(TextoDe(cdsInformacaoNota, "TIPO_OS"), Empresa, Revenda, Contato, Condicao, Chave,
                            cbPfMensagem))
        return true;
    db::Connection& conexao = Db();
    // Shared by the proposal and later sources, which compare it with stored values by equality.
    // The workshop form in step 2 is matched by CONTADOR and NRO_DIAS and ignores the value.
    const double valor = Arredonda2(ValorDe(cdsCondicoesNota, "VAL_OPERACAO_CONDICAO"));
    // Each call reopens cdsFormaPagamento and so discards the rows of the source before it. A row
    // is enough for a positive answer; TITULO is not inspected here as it is in
    // BuscaAdiantamentoOS.
    auto responde = [&](const std::string& sql, const db::Params& p) {
        cdsFormaPagamento.Abre(conexao, sql, p);
        cdsFormaPagamento.First();
        return !cdsFormaPagamento.IsEmpty();
    };

    // 2. The workshop payment form of the contact.
    if (responde("select F.TITULO, F.DUPLICATA, F.REVENDA_TITULO, "
                 "case when F.CLIENTE_TITULO > 0 then F.CLIENTE_TITULO "
                 "when A.CLIENTE_FATURAMENTO is not null then A.CLIENTE_FATURAMENTO else CC.CLIENTE end as CLIENTE "
                 "from OFI_FORMA_PAGAMENTO F "
                 "join CAC_CONTATO CC on CC.EMPRESA = F.EMPRESA and CC.REVENDA = F.REVENDA and CC.CONTATO = F.CONTATO "
                 "left join OFI_ATENDIMENTO A on A.EMPRESA = F.EMPRESA and A.REVENDA = F.REVENDA and "
                 "A.CONTATO = F.CONTATO "
                 "where F.EMPRESA = :Empresa and F.REVENDA = :Revenda and F.CONTATO = :Contato and "
                 "F.CONDICAO = :Condicao and F.CONTADOR = 1 and F.NRO_DIAS = :Chave",
                 {{"Empresa", Empresa},
                  {"Revenda", Revenda},
                  {"Contato", Contato},
                  {"Condicao", Condicao},
                  {"Chave", Chave}}))
        return true;

    // 3.1-3.2 The proposal's advance, and the check that none of its
    // advances has less left than its payment.
    const std::string proposta =
        std::string(kPagamentosProposta) +
        " join FIN_TITULO T on T.EMPRESA = P.EMPRESA and T.REVENDA = P.REVENDA_TITULO and T.TITULO = P.TITULO and"
        " T.DUPLICATA = P.DUPLICATA and T.CLIENTE = P.CLIENTE and T.TIPO = 'AD'"
        " where PR.EMPRESA = :Empresa and PR.REVENDA = :Revenda and PR.CONTATO = :Contato and"
        " CP.TIPO_PAGTO in ('A', 'B') and P.NUMERO_PAGAMENTO = :NumeroPagamento and P.VAL_PAGAMENTO = :Valor and " +
        std::string(kSaldoT);
    // One parameter list fits both queries because they share the text in proposta, which ends
    // with the balance expression and waits for a comparison. Take a payment of 500, a title of
    // 1000, payments of 600 and no devolutions: the balance is 400, so the search with >= misses
    // it and the count with < finds it.
    const db::Params pProposta{{"Empresa", Empresa},
                               {"Revenda", Revenda},
                               {"Contato", Contato},
                               {"NumeroPagamento", NumeroPagamento(cdsCondicoesNota)},
                               {"Valor", valor}};
    // The answer is kept instead of returned at once, because the balance check must run whether
    // or not a usable advance was found.
    const bool achou = responde("select P.TITULO, P.DUPLICATA, P.REVENDA_TITULO, P.CLIENTE" + proposta +
                                    " >= P.VAL_PAGAMENTO order by P.NUMERO_PAGAMENTO",
                                pProposta);
    // Counts into its own result, so the rows just opened in cdsFormaPagamento are untouched. A
    // short balance sets Erro without altering achou: the method can return true with Erro set,
    // and callers need to look at both.
    if (conexao.Query("select count(*)" + proposta + " < P.VAL_PAGAMENTO", pProposta).Scalar<int>() > 0) {
        Erro = true;
        caixa::EnviaErro(cbPfMensagem, "[Erro 2639] Adiantamento possui saldo menor que o valor do pagamento.");
    }
    // Only when the proposal has no advance with enough balance does the search go on to the
    // service order and the payment forms.
    if (achou) return true;

    // 3.3 The advance of the contact's service order for the condition.
    if (responde(std::string("select FO.TITULO, FO.DUPLICATA, FO.REVENDA_TITULO, FO.CLIENTE_TITULO as CLIENTE "
                             "from OFI_FORMA_PAGAMENTO F "
                             "join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = F.EMPRESA and CP.CONDICAO = F.CONDICAO "
                             "join CAC_CONTATO CC on CC.EMPRESA = F.EMPRESA and CC.REVENDA = F.REVENDA and "
                             "CC.CONTATO = F.CONTATO "
                             "join OFI_FORMA_PAGAMENTO_OS FO on FO.EMPRESA = F.EMPRESA and FO.REVENDA = F.REVENDA and "
                             "FO.NRO_OS = CC.NRO_OS and FO.CONDICAO = F.CONDICAO and FO.NRO_DIAS = F.NRO_DIAS "
                             "join FIN_TITULO T on T.EMPRESA = FO.EMPRESA and T.REVENDA = FO.REVENDA_TITULO and "
                             "T.TITULO = FO.TITULO and T.DUPLICATA = FO.DUPLICATA and T.CLIENTE = FO.CLIENTE_TITULO "
                             "and T.TIPO = 'AD' "
                             "where F.EMPRESA = :Empresa and F.REVENDA = :Revenda and F.CONTATO = :Contato and "
                             "F.CONDICAO = :Condicao and F.NRO_DIAS = 1 and F.VALOR = :Valor and "
                             "CP.TIPO_PAGTO in ('A', 'B') and ") +
                     kSaldoT + " >= F.VALOR order by FO.NRO_OS, FO.CONTADOR",
                 {{"Empresa", Empresa},
                  {"Revenda", Revenda},
                  {"Contato", Contato},
                  {"Condicao", Condicao},
                  {"Valor", valor}}))
        return true;

    // 3.4 A payment form whose title is an advance of the contact's customer.
    return responde(
        "select F.TITULO, F.DUPLICATA, F.REVENDA_TITULO, "
        "case when A.CLIENTE_FATURAMENTO is not null then A.CLIENTE_FATURAMENTO else CC.CLIENTE end "
        "as CLIENTE "
        "from OFI_FORMA_PAGAMENTO F "
        "join CAC_CONTATO CC on CC.EMPRESA = F.EMPRESA and CC.REVENDA = F.REVENDA and "
        "CC.CONTATO = F.CONTATO "
        "left join OFI_ATENDIMENTO A on A.EMPRESA = F.EMPRESA and A.REVENDA = F.REVENDA and "
        "A.CONTATO = F.CONTATO "
        "join FIN_TITULO T on T.EMPRESA = F.EMPRESA and T.REVENDA = F.REVENDA and T.TITULO = F.TITULO "
        "and T.DUPLICATA = F.DUPLICATA and T.CLIENTE = CC.CLIENTE and T.TIPO = 'AD' "
        "where F.EMPRESA = :Empresa and F.REVENDA = :Revenda and F.CONTATO = :Contato and "
        "F.CONDICAO = :Condicao and F.VALOR = :Valor order by F.CONTADOR",
        {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}, {"Condicao", Condicao}, {"Valor", valor}});
}

// Finds the proposal payment that matches the current condition by contact, letter and value; the
// condition code and key arguments are ignored. The title must have enough open balance to cover
// the payment. The result is left in cdsFormaPagamento, here without a REVENDA_TITULO column.
bool TdmIntegracaoFinanceiraServer::BuscaTituloPagamentoProposta(int Empresa, int Revenda, int Contato,
                                                                 int /*Condicao*/, int /*Chave*/, int Tipo) {
    // Tipo 1 selects letter H with title type CH, and any other value selects R with CT. The two
    // lines must agree, since the query filters the condition by the letter and the title by the
    // type.
    const char* letra = Tipo == 1 ? "H" : "R";
    const char* tipoTitulo = Tipo == 1 ? "CH" : "CT";
    // The title is looked up in the payment's own REVENDA, unlike the advances, which use
    // REVENDA_TITULO. If two payments have the same value, the one with the lower NUMERO_PAGAMENTO
    // comes first and is the one used.
    cdsFormaPagamento.Abre(
        Db(),
        std::string("select P.TITULO, P.DUPLICATA, P.CLIENTE") + kPagamentosProposta +
            " join FIN_TITULO T on T.EMPRESA = P.EMPRESA and T.REVENDA = P.REVENDA and T.TITULO = P.TITULO and"
            " T.DUPLICATA = P.DUPLICATA and T.CLIENTE = P.CLIENTE and T.TIPO = :TipoTitulo"
            " where PR.EMPRESA = :Empresa and PR.REVENDA = :Revenda and PR.CONTATO = :Contato and"
            " CP.TIPO_PAGTO = :Letra and P.VAL_PAGAMENTO = :Valor and " +
            kSaldoT + " >= P.VAL_PAGAMENTO order by P.NUMERO_PAGAMENTO",
        {{"TipoTitulo", tipoTitulo},
         {"Empresa", Empresa},
         {"Revenda", Revenda},
         {"Contato", Contato},
         {"Letra", letra},
         {"Valor", Arredonda2(ValorDe(cdsCondicoesNota, "VAL_OPERACAO_CONDICAO"))}});
    cdsFormaPagamento.First();
    return !cdsFormaPagamento.IsEmpty();
}

namespace {

// A title's value less its payments, cut to two decimals.
double SaldoSemDevolucoes(db::Connection& conexao, const db::Params& chave) {
    // The parameters must hold the complete key except the type, which is fixed to 'AD'.
    // Devolutions are left out, unlike in kSaldoT: a title of 1000.00 with 250.50 paid and 100.00
    // devolved gives 749.50 here and 849.50 there. A title that is not found counts as 0.
    const double valor = conexao
                             .Query(
                                 "select VAL_TITULO from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda "
                                 "and TITULO = :Titulo and DUPLICATA = :Duplicata and CLIENTE = :Cliente and "
                                 "TIPO = 'AD'",
                                 chave)
                             .OptionalScalar<double>()
                             .value_or(0);
    // A sum over no rows is null in SQL, so a title without payments goes through the fallback and
    // counts as 0 paid.
    const double pago = conexao
                            .Query(
                                "select sum(VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO where EMPRESA = :Empresa and "
                                "REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata and "
                                "CLIENTE = :Cliente and TIPO = 'AD'",
                                chave)
                            .OptionalScalar<double>()
                            .value_or(0);
    // The result is not limited at zero: when the payments exceed the value, the balance comes
    // back negative.
    return kdt::TruncaValor(valor - pago, 2);
}

}  // namespace

// Gives the balance of the advance on the current row of cdsFormaPagamento, so one of the advance
// lookups has to run first. The amounts passed in are ignored; the figures are read again from the
// tables on each call.
double TdmIntegracaoFinanceiraServer::retornaSaldoAd(int Empresa, int Revenda, int /*Operacao*/, int Revenda_Origem,
                                                     double /*ValorPago*/, double /*ValorTitulo*/) {
    // An origin revenda above zero takes precedence: with Revenda 1 and origin 3 the title is
    // sought in 3, with origin 0 it is sought in 1.
    const int revenda = Revenda_Origem > 0 ? Revenda_Origem : Revenda;
    // With no current row there is no title key to query. The caller gets 0, the same answer as
    // for a fully paid advance.
    if (cdsFormaPagamento.Eof()) return 0;
    return SaldoSemDevolucoes(Db(), {{"Empresa", Empresa},
                                     {"Revenda", revenda},
                                     {"Titulo", CampoDe(cdsFormaPagamento, "TITULO")},
                                     {"Duplicata", CampoDe(cdsFormaPagamento, "DUPLICATA")},
                                     {"Cliente", CampoDe(cdsFormaPagamento, "CLIENTE")}});
}

// Tells whether the same customer has another advance, named in a payment form of the contact,
// whose balance equals the condition's value. It only answers yes or no: cdsFormaPagamento is not
// moved to the advance found.
bool TdmIntegracaoFinanceiraServer::VerificaProxAdiantamento(int Empresa, int Revenda, int /*Operacao*/,
                                                             int Revenda_Origem, double /*ValorPago*/,
                                                             double /*ValorTitulo*/, double /*rlcSaldoTitulo*/) {
    const int revenda = Revenda_Origem > 0 ? Revenda_Origem : Revenda;
    if (cdsFormaPagamento.Eof()) return false;
    db::Connection& conexao = Db();
    // Two revendas are in play: the titles are sought in the origin revenda, the payment forms in
    // the Revenda of the call. The current advance is excluded by TITULO alone, so other
    // duplicates of that same title are left out as well.
    const std::vector<db::Row> adiantamentos =
        conexao
            .Query(
                "select T.TITULO, T.DUPLICATA, T.CLIENTE from FIN_TITULO T where T.EMPRESA = :Empresa and "
                "T.REVENDA = :RevendaTitulo and T.TIPO = 'AD' and T.CLIENTE = :Cliente and T.TITULO <> :Titulo and "
                "exists (select 1 from OFI_FORMA_PAGAMENTO F where F.EMPRESA = T.EMPRESA and "
                "F.REVENDA = :Revenda and F.CONTATO = :Contato and F.TITULO = T.TITULO)",
                {{"Empresa", Empresa},
                 {"RevendaTitulo", revenda},
                 {"Cliente", CampoDe(cdsFormaPagamento, "CLIENTE")},
                 {"Titulo", CampoDe(cdsFormaPagamento, "TITULO")},
                 {"Revenda", Revenda},
                 {"Contato", CampoDe(cdsInformacaoNota, "CONTATO")}})
            .Rows();
    // Taken without rounding, unlike in the lookups, because it is compared in memory with a
    // tolerance and not by equality in SQL.
    const double valorCondicao = ValorDe(cdsCondicoesNota, "VAL_OPERACAO_CONDICAO");
    for (const db::Row& a : adiantamentos) {
        const double saldo = SaldoSemDevolucoes(conexao, {{"Empresa", Empresa},
                                                          {"Revenda", revenda},
                                                          {"Titulo", a["TITULO"]},
                                                          {"Duplicata", a["DUPLICATA"]},
                                                          {"Cliente", a["CLIENTE"]}});
        // The tolerance absorbs floating-point noise and grows with the value, with a floor for
        // amounts under 1. For 500.00 it is 0.0000005, so a balance of 499.99 does not match. The
        // balance must equal the condition; a larger one is not accepted.
        if (std::fabs(saldo - valorCondicao) <= 1e-9 * std::max(1.0, std::fabs(valorCondicao))) return true;
    }
    // Reached when there is no other advance, or when none of them has exactly the value of the
    // condition.
    return false;
}

}  // namespace dms
