// Pre-dated cheque ("CH") and card ("CT") titles: receivables held against
// the cheque's bank or the card administrator.
#include <cmath>
#include <string>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/dates.h"
#include "titulos_comum.h"

namespace dms {

using titulos::Igual;
using titulos::Int;
using titulos::Int64;
using titulos::Num;
using titulos::Txt;

namespace {

// The withholding base of the invoice and the title's share of it.
void BasePCCCartaoCheque(TdmIntegracaoFinanceiraServer& m, double valorTitulo) {
    // One flag at "S" is enough for the title to have a base. Both generators below call this
    // before building their columns, because BASE_PCC is read from the member Base_PCC_Titulo.
    titulos::BasePCC(m, Igual(m.incide_pis_st, "S") || Igual(m.incide_cofins_st, "S") || Igual(m.incide_csll, "S"),
                     valorTitulo);
}

}  // namespace

// Inserts one "CH" title for the current row of cdsCondicoesNota, then its gate record. The title
// number is the cheque number, so only the duplicate has to be searched for. A failed insert is
// reported through Erro. The queries before it are outside the try, so their errors reach the
// caller.
void TdmIntegracaoFinanceiraServer::GeraTituloChequePre(int Empresa, int Revenda, int FatOperacao,
                                                        const std::string& /*BancoDados*/) {
    db::Connection& conexao = Db();
    CopiaMemoria& nota = cdsInformacaoNota;
    const CopiaMemoria& condicao = cdsCondicoesNota;
    // The alienation client comes first, and 0 means there is none, which leaves the invoice's own
    // client. The client has to be settled before the duplicate search, which filters by it.
    long long cliente = BuscaClienteTituloAlienacao(Empresa, Revenda, Int(nota, "CONTATO"));
    if (cliente == 0) cliente = Int64(nota, "CLIENTE");
    const int cheque = Int(condicao, "NUMERO_CHEQUE");

    std::string duplicata = PreencheZerosEsquerda(ParcelasProcessadasChequePre, 2);
    // Finds the first free duplicate for this cheque number and client. With the counter at 1 and
    // "01" and "02" already stored, it stops at 3 and the title gets "03". The counter is a
    // member, so the place reached is kept after the call. The limit of 255 bounds the loop.
    while (ParcelasProcessadasChequePre < 255 &&
           conexao.Query("select count(*) from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                         "TIPO = 'CH' and TITULO = :Titulo and DUPLICATA = :Duplicata and CLIENTE = :Cliente",
                         {{"Empresa", Empresa},
                          {"Revenda", Revenda},
                          {"Titulo", cheque},
                          {"Duplicata", titulos::Duplicata(duplicata)},
                          {"Cliente", cliente}})
                   .Scalar<int>() > 0) {
        ++ParcelasProcessadasChequePre;
        // The query binds the text and not the counter, so the text must be rebuilt after each
        // step or the same duplicate would be tested again.
        duplicata = PreencheZerosEsquerda(ParcelasProcessadasChequePre, 2);
    }

    // The cheque title takes the whole value of the condition, with no split into instalments and
    // no fee taken off.
    const double valor = Num(condicao, "VAL_OPERACAO_CONDICAO");
    BasePCCCartaoCheque(*this, valor);
    const bool temVeiculo = BuscaVeiculoOperacao(Empresa, Revenda, FatOperacao);
    const std::string origem = ValidaOrigem(Empresa, Revenda, Txt(condicao, "ORIGEM"));
    // The invoice date serves as both the issue date and the accounting date. The due date comes
    // from the cheque data of the condition.
    const double dataNota = nota.Data("DTA_ENTRADA_SAIDA");
    // A cheque without a due date is stored with a null date, and empty account or CMC7 texts are
    // stored as null instead of empty strings.
    titulos::Colunas colunas{
        {"EMPRESA", db::Value::Integer(Empresa)},
        {"REVENDA", db::Value::Integer(Revenda)},
        {"FATOPERACAO", db::Value::Integer(FatOperacao)},
        {"TIPO", db::Value::String("CH")},
        {"TIPO_COBRANCA", db::Value::String("C")},
        {"AUTORIZACAO", db::Value::String("S")},
        {"STATUS", db::Value::String("EM")},
        {"ENVIADO_CUSTODIA", db::Value::Integer(0)},
        {"REVENDA_COMPROMISSO", titulos::ValorOuNulo(nota, "REVENDA_COMPROMISSO")},
        {"CLIENTE", db::Value::Int64(cliente)},
        {"OPERACAO", titulos::ValorOuNulo(nota, "OPERACAO")},
        {"DEPARTAMENTO", titulos::ValorOuNulo(nota, "DEPARTAMENTO")},
        {"USUARIO", titulos::ValorOuNulo(nota, "USUARIO")},
        {"DTA_EMISSAO", db::Value::Date(dataNota)},
        {"DTA_CONTABIL", db::Value::Date(dataNota)},
        {"PAGAR_RECEBER", db::Value::String("R")},
        {"HISTORICO", db::Value::String(titulos::HistoricoNotas(nota, FatOperacao, temVeiculo, sPvVeiculo))},
        {"VAL_TITULO", titulos::Dinheiro(valor)},
        {"BANCO", titulos::ValorOuNulo(condicao, "BANCO")},
        {"TITULO", db::Value::Integer(cheque)},
        {"DUPLICATA", titulos::Duplicata(duplicata)},
        {"DTA_VENCIMENTO", condicao.Nulo("DTA_VENCIMENTO_CHEQUE")
                               ? db::Value()
                               : db::Value::Date(condicao.Data("DTA_VENCIMENTO_CHEQUE"))},
        {"PROPRIETARIO_CHEQUE", titulos::ValorOuNuloSemZero(condicao, "PROPRIETARIO_CHEQUE")},
        {"BANCO_FAVORECIDO", titulos::ValorOuNuloSemZero(condicao, "NRO_BANCO_CHEQUE")},
        {"AGENCIA_FAVORECIDO", titulos::ValorOuNuloSemZero(condicao, "AGENCIA_CHEQUE")},
        {"CONTA_FAVORECIDO", Txt(condicao, "CONTA_CORRENTE_CHEQUE").empty()
                                 ? db::Value()
                                 : titulos::ValorOuNulo(condicao, "CONTA_CORRENTE_CHEQUE")},
        {"CODIGO_CMC7_CHEQUE", Txt(condicao, "CODIGO_CMC7_CHEQUE").empty()
                                   ? db::Value()
                                   : titulos::ValorOuNulo(condicao, "CODIGO_CMC7_CHEQUE")},
        {"CONDICAO", titulos::ValorOuNulo(condicao, "CONDICAO")},
        {"IDENTIFICACAO", titulos::ValorOuNulo(condicao, "IDENTIFICACAO")},
        {"DES_PAGAMENTO", titulos::ValorOuNulo(condicao, "DES_PAGAMENTO")},
        {"CONTADOR_OPERACAO_CONDICAO", titulos::ValorOuNulo(condicao, "CONTADOR")},
        {"ORIGEM", titulos::Origem(origem)},
        {"BASE_PCC", titulos::Dinheiro(Base_PCC_Titulo)},
        {"DTA_ULTIMA_ALTERACAO", db::Value::DateTime(DataAtual)},
        {"UF_COMPENSACAO", titulos::ValorOuNulo(condicao, "UF_COMPENSACAO")},
        {"PRACA_COMPENSACAO", titulos::ValorOuNulo(condicao, "PRACA_COMPENSACAO")},
    };
    try {
        titulos::Insere(conexao, "FIN_TITULO", colunas);
    } catch (const db::DbError&) {
        // Leaving here keeps the gate record from being written for a title that was not stored.
        Erro = true;
        return;
    }
    // The record repeats the cheque number, duplicate, client and value of the title just
    // inserted, so these must stay the same variables in both places.
    GravaPortaria(Empresa, Revenda, cheque, FatOperacao, cliente, Int(nota, "DEPARTAMENTO"), duplicata, "null", "CH",
                  "N", valor, 0);
}

// Inserts one "CT" title, for the instalment that ParcelasProcessadasCartao stands at. The counter
// is read and not advanced here. The instalment value, fee and adjustments also come from members
// that must be ready before the call. Instalment 1 has to come first, since it draws the number
// that the later ones reuse from NumeroTituloCT.
void TdmIntegracaoFinanceiraServer::GeraTituloCartao(int Empresa, int Revenda, int FatOperacao,
                                                     const std::string& BancoDados) {
    db::Connection& conexao = Db();
    CopiaMemoria& nota = cdsInformacaoNota;
    const CopiaMemoria& condicao = cdsCondicoesNota;
    // One number drives the title number, the due date, the adjustment and the duplicate. Unlike
    // the cheque, no search for a free duplicate is made.
    const int parcela = ParcelasProcessadasCartao;
    // Step 1 takes the highest card title number of this client, so the client must be final
    // before it.
    long long cliente = BuscaClienteTituloAlienacao(Empresa, Revenda, Int(nota, "CONTATO"));
    if (cliente == 0) cliente = Int64(nota, "CLIENTE");

    // 1. The condition's card title number, drawn at its first instalment.
    if (parcela == 1)
        NumeroTituloCT = conexao
                             .Query(
                                 "select max(TITULO) from FIN_TITULO where EMPRESA = :Empresa and "
                                 "REVENDA = :Revenda and TIPO = 'CT' and CLIENTE = :Cliente",
                                 {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Cliente", cliente}})
                             .OptionalScalar<double>()
                             .value_or(0) +
                         1;

    // 2. The QR payment of the same value.
    const double valorCondicao = Num(condicao, "VAL_OPERACAO_CONDICAO");
    // Null in these two means that no QR payment was found. The title then takes the bank of the
    // condition and gets no CONDICAO_PAGAMENTO.
    db::Value bancoQr, condicaoQr;
    double taxaQr = 0;
    // The match is on the whole condition value rounded to cents, not on the instalment, so each
    // instalment of a condition looks for the same payment. When several items have that value,
    // the lowest ITEM is used.
    if (auto qr = conexao
                      .Query("select BANCO, CONDICAO, TAXA_ADMINISTRADORA from FAT_PAGTO_QRVESK_ITEM where "
                             "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and VALOR = :Valor "
                             "order by ITEM",
                             {{"Empresa", Empresa},
                              {"Revenda", Revenda},
                              {"Contato", Int(nota, "CONTATO")},
                              {"Valor", titulos::Duas(valorCondicao)}})
                      .FirstRow()) {
        bancoQr = (*qr)[0];
        condicaoQr = (*qr)[1];
        // A null rate becomes 0, which step 5 takes as a reason to leave Taxa as it is.
        taxaQr = (*qr)[2].IsNull() ? 0.0 : (*qr)[2].AsFloat();
    }
    // A code of 0 counts as not filled in. Without this the title would be stored with bank 0
    // instead of the condition's bank.
    if (!bancoQr.IsNull() && bancoQr.AsInteger() == 0) bancoQr = db::Value();
    if (!condicaoQr.IsNull() && condicaoQr.AsInteger() == 0) condicaoQr = db::Value();

    // 3. The due date.
    const double dataNota = nota.Data("DTA_ENTRADA_SAIDA");
    // An interval of 0 means 30 days. Instalment 3 then falls 90 days after the invoice date.
    const int dias = NumeroDiasCartao == 0 ? 30 : NumeroDiasCartao;
    double vencimento = 0;
    if (!Igual(sPvVencFixo, "S")) {
        // Fixed intervals are counted in calendar days from the invoice date, and the result is
        // not moved to a business day.
        vencimento = dataNota + static_cast<double>(dias) * parcela;
    } else {
        // Months are counted from the invoice date and not from the previous due date, so a day
        // lost in a short month does not carry over to the next instalments.
        vencimento = kdt::SomaMes(dataNota, parcela);
        int a = 0, m = 0, diaNota = 0, diaVenc = 0;
        kdt::DecodeDate(dataNota, a, m, diaNota);
        kdt::DecodeDate(vencimento, a, m, diaVenc);
        // A smaller day shows that the target month lacks the invoice's day. An invoice of the
        // 31st whose instalment lands on the 30th moves to the 1st of the following month.
        if (diaVenc < diaNota) vencimento += 1;
        // Moves forward to a business day. With no calendar rows for Saturday and Sunday and an
        // "F" row for Monday, a Saturday becomes Tuesday. The limit of 366 steps ends the loop
        // when the calendar has no business day ahead.
        for (int guarda = 0; guarda < 366 && !VerificaDiaUtil(Empresa, Revenda, BancoDados, vencimento); ++guarda)
            vencimento += 1;
    }

    // 4. The instalment's value and fee.
    double valor = dPvValorParcela;
    double taxaAdm = dPvParcelaTaxaAdm;
    // Only one instalment takes the adjustments of value and fee. With an instalment of 33.33 and
    // an adjustment of 0.01, that one becomes 33.34 and the others stay at 33.33.
    if (parcela == iPvParcelaResto) {
        valor += dPvAjusteValorTitulo;
        taxaAdm += dPvAjusteTaxaAdm;
    }
    // GeraTituloReceber uses the same member as its running total for a condition.
    ValorTotal += valor;

    // 5. The PCC base and the fee rate.
    BasePCCCartaoCheque(*this, valor);
    // The QR rate replaces the member itself, so it goes to the title and to the condition row in
    // step 7, and it remains in Taxa after the call.
    if (taxaQr > 0) Taxa = taxaQr;

    // 6. The title.
    const bool temVeiculo = BuscaVeiculoOperacao(Empresa, Revenda, FatOperacao);
    const std::string origem = ValidaOrigem(Empresa, Revenda, Txt(condicao, "ORIGEM"));
    const std::string duplicata = PreencheZerosEsquerda(parcela, 2);
    // The QR bank has priority over the condition's. A fee that rounds to 0.00 is stored as null.
    // The title number is kept as a double and is rounded to an integer only here.
    titulos::Colunas colunas{
        {"EMPRESA", db::Value::Integer(Empresa)},
        {"REVENDA", db::Value::Integer(Revenda)},
        {"FATOPERACAO", db::Value::Integer(FatOperacao)},
        {"TIPO", db::Value::String("CT")},
        {"TIPO_COBRANCA", db::Value::String("S")},
        {"AUTORIZACAO", db::Value::String("S")},
        {"STATUS", db::Value::String("EM")},
        {"REVENDA_COMPROMISSO", titulos::ValorOuNulo(nota, "REVENDA_COMPROMISSO")},
        {"TITULO", db::Value::Int64(std::llround(NumeroTituloCT))},
        {"DUPLICATA", titulos::Duplicata(duplicata)},
        {"CLIENTE", db::Value::Int64(cliente)},
        {"OPERACAO", titulos::ValorOuNulo(nota, "OPERACAO")},
        {"DEPARTAMENTO", titulos::ValorOuNulo(nota, "DEPARTAMENTO")},
        {"USUARIO", titulos::ValorOuNulo(nota, "USUARIO")},
        {"DTA_EMISSAO", db::Value::Date(dataNota)},
        {"DTA_CONTABIL", db::Value::Date(dataNota)},
        {"DTA_VENCIMENTO", db::Value::Date(vencimento)},
        {"PAGAR_RECEBER", db::Value::String("R")},
        {"HISTORICO", db::Value::String(titulos::HistoricoNotas(nota, FatOperacao, temVeiculo, sPvVeiculo))},
        {"VAL_TITULO", titulos::Dinheiro(valor)},
        {"BANCO", bancoQr.IsNull() ? titulos::ValorOuNulo(condicao, "BANCO") : bancoQr},
        {"NUMERO_LOTE_CARTAO", titulos::ValorOuNulo(condicao, "NUMERO_LOTE_CARTAO")},
        {"NSU", titulos::ValorOuNulo(condicao, "NUMERO_NSU")},
        {"NUMERO_AUTORIZACAO_CARTAO", titulos::ValorOuNulo(condicao, "NUMERO_AUTORIZACAO_CARTAO")},
        {"CONDICAO", titulos::ValorOuNulo(condicao, "CONDICAO")},
        {"IDENTIFICACAO", titulos::ValorOuNulo(condicao, "IDENTIFICACAO")},
        {"DES_PAGAMENTO", titulos::ValorOuNulo(condicao, "DES_PAGAMENTO")},
        {"CONTADOR_OPERACAO_CONDICAO", titulos::ValorOuNulo(condicao, "CONTADOR")},
        {"ORIGEM", titulos::Origem(origem)},
        {"BASE_PCC", titulos::Dinheiro(Base_PCC_Titulo)},
        {"TAXA_ADMINISTRADORA", titulos::Dinheiro(Taxa)},
        {"VAL_TAXA_ADMINISTRATIVA", titulos::Duas(taxaAdm) == 0 ? db::Value() : titulos::Dinheiro(taxaAdm)},
        {"DTA_ULTIMA_ALTERACAO", db::Value::DateTime(DataAtual)},
    };
    // The column is named in the insert only when there is a QR condition to store.
    if (!condicaoQr.IsNull()) colunas.emplace_back("CONDICAO_PAGAMENTO", condicaoQr);
    bool falhou = false;
    try {
        titulos::Insere(conexao, "FIN_TITULO", colunas);
    } catch (const db::DbError&) {
        Erro = true;
        // The failure is remembered instead of returning at once, so the rate update below still
        // runs.
        falhou = true;
    }

    // 7. The fee rate used goes to the operation's condition row.
    try {
        // The row is found by the keys it carries itself, not by the method's parameters. The
        // update is repeated at each instalment with the rate then in Taxa.
        conexao.Execute(
            "update FAT_OPERACAO_CONDICAO set TAXA_ADMINISTRADORA = :Taxa where EMPRESA = :Empresa and "
            "REVENDA = :Revenda and OPERACAO = :Operacao and CONDICAO = :Condicao and "
            "CONTADOR = :Contador",
            {{"Taxa", Taxa},
             {"Empresa", titulos::ValorOuNulo(condicao, "EMPRESA")},
             {"Revenda", titulos::ValorOuNulo(condicao, "REVENDA")},
             {"Operacao", titulos::ValorOuNulo(condicao, "OPERACAO")},
             {"Condicao", titulos::ValorOuNulo(condicao, "CONDICAO")},
             {"Contador", titulos::ValorOuNulo(condicao, "CONTADOR")}});
    } catch (const db::DbError&) {
        Erro = true;
        falhou = true;
    }
    // A failure of either the insert or the rate update is enough to leave out the gate record.
    if (falhou) return;

    // 8. The gate record.
    GravaPortaria(Empresa, Revenda, NumeroTituloCT, FatOperacao, cliente, Int(nota, "DEPARTAMENTO"), duplicata, "null",
                  "CT", "N", valor, 0);
}

}  // namespace dms
