// The payment-condition dispatcher: each condition of the loaded operation
// goes, by the first letter of its payment type, to the routine that makes
// its titles, consumes the titles that pay it or posts it to cash. Also the
// shared routines of the title generators (gate records, instalment days,
// card instalment values, origin check, vehicle text, lien customer).
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/integracao_financeira_server.h"
#include "dms/nota_fiscal_devolucao.h"
#include "integracao_comum.h"
#include "kdt/parcelas.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// A text column of the current row, "" when the copy has no such column.
std::string TextoSeHouver(const CopiaMemoria& cds, const char* coluna) {
    // Asks for the column first because not every load of the copy has to bring it. For the caller
    // a missing column then reads like an empty one, so a test for "S" is false.
    return cds.Tem(coluna) ? cds.Texto(coluna) : std::string();
}

}  // namespace

// Replaces each paid advance in linhas by the first receivable the given query finds; the number
// and order of the rows stay the same. The sql must use the parameter names bound here and return
// the same columns as linhas, because the row is overwritten as a whole. With mantemCobrancaP,
// advances of collection type 'P' are left alone.
void TrocaAdiantamentosPagosPeloReceber(db::Connection& conexao, std::vector<db::Row>& linhas, const std::string& sql,
                                        bool mantemCobrancaP) {
    for (db::Row& linha : linhas) {
        if (kdt::Trim(linha["TIPO"].AsString()) != "AD" || kdt::Trim(linha["STATUS"].AsString()) != "PT" ||
            (mantemCobrancaP && kdt::Trim(linha["TIPO_COBRANCA"].AsString()) == "P"))
            continue;
        auto receber = conexao
                           .Query(sql, {{"Empresa", linha["EMPRESA"]},
                                        {"Revenda", linha["REVENDA"]},
                                        {"Proposta", linha["PROPOSTA"]},
                                        {"Titulo", linha["TITULO"]},
                                        {"Duplicata", linha["DUPLICATA"]},
                                        {"Cliente", linha["CLIENTE"]}})
                           .FirstRow();
        // Without a matching receivable the advance itself stays in the list.
        if (receber) linha = *receber;
    }
}

// ---------------------------------------------------------------------------
void TdmIntegracaoFinanceiraServer::IntegraCondicoesPagamento(int Empresa, int Revenda, int FatOperacao,
                                                              const std::string& BancoDados, char TipoIntegracao,
                                                              transport::Callback* cbPfMensagem,
                                                              const std::string& Tipo,
                                                              const std::string& TestaCaixaAberto,
                                                              int AOperacaoAnterior) {
    // Clears the results of an earlier run. ValorTotalNota and ValorTotalFaturado are not cleared
    // here; this run adds to whatever they hold.
    Erro = false;
    Integrou = false;
    ParcelasProcessadas = 0;
    ValorDevolucao = 0;
    // chequeProcessado and excesso live outside the loop because they span conditions: the first
    // lets the 'H' work run once per operation, the second carries an amount from one advance row
    // to the next.
    bool chequeProcessado = false;
    double excesso = 0;

    cdsInformacaoNota.First();
    // Both the integration kind and the transaction subtype must say return. A kind 'D' run over
    // another subtype is handled like an ordinary integration.
    const bool devolucao = TipoIntegracao == 'D' && cdsInformacaoNota.Texto("SUBTIPO_TRANSACAO") == "D";
    const bool entrada = cdsInformacaoNota.Texto("TIPO") == "E";
    const bool saida = cdsInformacaoNota.Texto("TIPO") == "S";
    const int contato = cdsInformacaoNota.Inteiro("CONTATO");
    const int departamento = cdsInformacaoNota.Inteiro("DEPARTAMENTO");
    const int operacaoNota = cdsInformacaoNota.Inteiro("OPERACAO");
    // The note number is held as a floating-point value; rounding keeps one stored a hair below
    // the whole number from losing a unit.
    const int numeroNota = static_cast<int>(std::llround(cdsInformacaoNota.Valor("NUMERO_NOTA_FISCAL")));
    const int fatOperacaoOriginal = cdsInformacaoNota.Inteiro("FATOPERACAO_ORIGINAL");

    // A return first loads the sale's trade-in advances, costing-formula
    // titles and, with automatic devolution for cards, its card titles.
    cdsCondicoesNota.First();
    // The return object is optional and the rest of the method runs without it. Only the flags of
    // the first condition decide whether the card titles are loaded, hence the First() just before
    // they are read.
    if (devolucao && NotaFiscalDevolucao) {
        try {
            NotaFiscalDevolucao->ProcessaDevolucao("ADT", fatOperacaoOriginal, cbPfMensagem);
            NotaFiscalDevolucao->ProcessaDevolucao("FC", fatOperacaoOriginal, cbPfMensagem);
            cdsCondicoesNota.First();
            if (!cdsCondicoesNota.Eof() && cdsCondicoesNota.Texto("DEVOLUCAO_AUTOMATICA") == "S" &&
                cdsCondicoesNota.Texto("DEVOLUCAO_AUTOMATICA_CARTAO") == "S")
                NotaFiscalDevolucao->ProcessaDevolucao("T", fatOperacaoOriginal, cbPfMensagem);
        } catch (const std::exception&) {
            // No message is recorded here. The flag alone keeps the loop below from starting, so
            // no condition is processed after a failed load.
            Erro = true;
        }
    }

    // An error stops the run after the condition that caused it; what earlier conditions wrote is
    // not taken back here.
    for (cdsCondicoesNota.First(); !cdsCondicoesNota.Eof() && !Erro; cdsCondicoesNota.Next()) {
        bool contabiliza = false;
        const std::string tipoPagto = cdsCondicoesNota.Texto("TIPO_PAGTO");
        // An empty payment type becomes a blank, which no case handles: such a condition counts in
        // the totals but produces nothing.
        char letra = tipoPagto.empty() ? ' ' : tipoPagto[0];

        if (devolucao) {
            // With automatic devolution the return takes the condition; it
            // gets no title of its own.
            if (letra != 'D' && letra != 'C' && cdsCondicoesNota.Texto("DEVOLUCAO_AUTOMATICA") == "S" &&
                !cdsInformacaoNota.Nulo("FATOPERACAO_ORIGINAL")) {
                // The days must be loaded before ProcessaDevolucao is called. The general load
                // comes further down, so cdsCondicaoDias would otherwise still hold the rows of
                // the previous condition.
                CarregaCondicaoDias(Empresa);
                // Conditions marked for automatic card return are left out of this call, but their
                // letter is blanked all the same.
                if (cdsCondicoesNota.Texto("DEVOLUCAO_AUTOMATICA_CARTAO") != "S" && NotaFiscalDevolucao)
                    NotaFiscalDevolucao->ProcessaDevolucao(tipoPagto, fatOperacaoOriginal, cbPfMensagem);
                // The blank sends the condition to the default branch, so that no title is made
                // for a value the return already takes over.
                letra = ' ';
            }
            // Stays false outside a return, whatever the condition says.
            contabiliza = cdsCondicoesNota.Texto("INT_CONTABIL_DEV") == "T";
        }
        // Added before the letter is looked at, so on exits the conditions that get no title count
        // in the note's total as well.
        if (saida) ValorTotalNota += cdsCondicoesNota.Valor("VAL_OPERACAO_CONDICAO");
        // Needed before the switch: 'F' makes one title per day row and 'N' stands on the first
        // one. Clearing Taxa keeps the fee of an earlier condition's bank out of this one.
        CarregaCondicaoDias(Empresa);
        Taxa = 0;

        // Read before VerificaSaldoAdiantamento can change the column. The code after that call
        // reads the column again instead of using this copy.
        const double valorCondicao = cdsCondicoesNota.Valor("VAL_OPERACAO_CONDICAO");
        switch (letra) {
            // A negative value first creates an advance, and a 'B' that is not negative first
            // transfers the proposal's titles. Both then go on, as 'A' does, to look for the
            // advance that pays the condition.
            case 'A':
            case 'B': {
                double titulo = 0;
                std::string duplicata;
                if (valorCondicao < 0) {
                    GeraTituloAdiantamento(Empresa, Revenda, FatOperacao, BancoDados, titulo, duplicata, "P",
                                           cbPfMensagem, contabiliza);
                    // The lien decides whose title it is; 0 means the proposal has none, and the
                    // customer of the note is used. The negative amount can be passed on as it is,
                    // because GravaPortaria stores it without its sign.
                    std::int64_t cliente = BuscaClienteTituloAlienacao(Empresa, Revenda, contato);
                    if (cliente == 0) cliente = cdsInformacaoNota.Codigo("CLIENTE");
                    GravaPortaria(Empresa, Revenda, titulo, FatOperacao, cliente, departamento, duplicata, "", "AD",
                                  "N", valorCondicao, 0);
                } else if (letra == 'B') {
                    TransfereTitulosProposta(Empresa, Revenda, contato, operacaoNota, numeroNota, 'B', cbPfMensagem);
                }
                // The advance that pays the condition.
                const bool porContador =
                    kdt::Trim(Tipo).empty() && cdsCondicoesNota.Texto("REINTEGRACAO_SEPARADA") != "S";
                const int contador = cdsCondicoesNota.Inteiro("CONTADOR");
                // The key is the condition's counter for a plain run, and the identification when
                // a Tipo is given or the reintegration is separate. With CONTADOR 2 and
                // IDENTIFICACAO "15" the second way gives 15; an identification that is no number
                // falls back to 2.
                const int chave = porContador
                                      ? contador
                                      : kdt::StrToIntDef(kdt::Trim(cdsCondicoesNota.Texto("IDENTIFICACAO")), contador);
                if (BuscaTituloAdiantamento(Empresa, Revenda, contato, cdsCondicoesNota.Inteiro("CONDICAO"), chave,
                                            cbPfMensagem)) {
                    cdsFormaPagamento.First();
                    // Checked only for rows keyed by identification and only when the note has
                    // services. It must come before the payment, because it can lower or raise the
                    // value of the condition row.
                    if (!porContador && cdsInformacaoNota.Valor("TOT_SERVICOS") > 0)
                        VerificaSaldoAdiantamento(Empresa, Revenda, excesso);
                    PagaTituloAdiantamento(Empresa, Revenda, operacaoNota, BancoDados, cbPfMensagem,
                                           cdsFormaPagamento.Inteiro("REVENDA_TITULO"),
                                           cdsCondicoesNota.Inteiro("CONDICAO"), contabiliza);
                    cdsFormaPagamento.First();
                    // Reads the condition's value again, so the gate record shows the amount after
                    // a balance check. It also names the branch of the title, which may differ
                    // from the branch of the note.
                    GravaPortaria(Empresa, Revenda, cdsFormaPagamento.Valor("TITULO"), FatOperacao,
                                  cdsFormaPagamento.Codigo("CLIENTE"), departamento,
                                  cdsFormaPagamento.Texto("DUPLICATA"), "", "AD", "N",
                                  cdsCondicoesNota.Valor("VAL_OPERACAO_CONDICAO"),
                                  cdsFormaPagamento.Inteiro("REVENDA_TITULO"));
                }
                break;
            }
            case 'C':
            case 'D':
                // Posts the condition to cash. In a return these letters get here even with
                // automatic devolution, since they are exempt from the blanking above.
                LancaTituloCaixa(Empresa, Revenda, FatOperacao, BancoDados, TipoIntegracao, 'N', cbPfMensagem, -1,
                                 contabiliza, TestaCaixaAberto);
                break;
            case 'F': {
                // These totals start again with each 'F' condition, while ParcelasProcessadas runs
                // on through the operation. With two 'F' conditions of 2 and 3 instalments and
                // nothing else, ParcelasProcessadas ends at 5 and ParcelasProcessadasCR at 3.
                ValorTotal = 0;
                ValorTotalPCC = 0;
                ParcelasProcessadasCR = 0;
                tot_csll = tot_pis = tot_cofins = 0;
                for (cdsCondicaoDias.First(); !cdsCondicaoDias.Eof(); cdsCondicaoDias.Next()) {
                    ++ParcelasProcessadas;
                    ++ParcelasProcessadasCR;
                    if (!entrada) {
                        // Set back for each instalment, so that a condition without a bank, or a
                        // bank without a fee, makes its receivable with a fee of 0.
                        Taxa = 0;
                        if (!cdsCondicoesNota.Nulo("BANCO")) {
                            Taxa = Db().Query(
                                           "select TAXA_ADMINISTRADORA_TR from FIN_BANCO where EMPRESA = :Empresa"
                                           " and REVENDA = :Revenda and BANCO = :Banco",
                                           {{"Empresa", Empresa},
                                            {"Revenda", Revenda},
                                            {"Banco", cdsCondicoesNota.Inteiro("BANCO")}})
                                       .OptionalScalar<double>()
                                       .value_or(0);
                        }
                        // Passes 0 as the amount, where DevolveValorOperacao passes the exact rest
                        // that its title must have.
                        GeraTituloReceber(Empresa, Revenda, FatOperacao, BancoDados, 0, cbPfMensagem);
                    } else {
                        GeraTituloPagar(Empresa, Revenda, FatOperacao, BancoDados, 0, cbPfMensagem, contabiliza);
                    }
                }
                // Stands after the loop because the value belongs to the whole condition; inside
                // it, three instalments would add it three times.
                if (!entrada) ValorTotalFaturado += cdsCondicoesNota.Valor("VAL_OPERACAO_CONDICAO");
                break;
            }
            case 'H':
                // The first 'H' condition does the work and the later ones do nothing, even when
                // the search below finds no title for the first.
                if (!chequeProcessado) {
                    TransfereTitulosProposta(Empresa, Revenda, contato, operacaoNota, numeroNota, 'H', cbPfMensagem);
                    chequeProcessado = true;
                    if (BuscaTituloPagamentoProposta(Empresa, Revenda, contato, cdsCondicoesNota.Inteiro("CONDICAO"),
                                                     cdsCondicoesNota.Inteiro("CONTADOR"), 1)) {
                        cdsFormaPagamento.First();
                        GravaPortaria(Empresa, Revenda, cdsFormaPagamento.Valor("TITULO"), FatOperacao,
                                      cdsFormaPagamento.Codigo("CLIENTE"), departamento,
                                      cdsFormaPagamento.Texto("DUPLICATA"), "", "CH", "N", valorCondicao, 0);
                    }
                }
                break;
            case 'N':
                // Makes one title whatever the number of day rows: there is no loop, the counter
                // is set to 1 and the first day row applies.
                ++ParcelasProcessadas;
                ValorTotal = 0;
                ValorTotalPCC = 0;
                ParcelasProcessadasCR = 1;
                cdsCondicaoDias.First();
                if (!entrada)
                    GeraTituloReceber(Empresa, Revenda, FatOperacao, BancoDados, 0, cbPfMensagem);
                else
                    GeraTituloPagar(Empresa, Revenda, FatOperacao, BancoDados, 0, cbPfMensagem, contabiliza);
                break;
            case 'P':
                // The counter starts again for each condition of this kind.
                ParcelasProcessadasChequePre = 0;
                GeraTituloChequePre(Empresa, Revenda, FatOperacao, BancoDados);
                break;
            case 'Q':
            case 'T': {
                // Runs before the new titles are made. A second card condition calls it again
                // without effect, because the first call has cleared OPERACAO_ANT in the titles it
                // found.
                if (AOperacaoAnterior > 0)
                    RepontaTitulosOperacaoAnterior(Empresa, Revenda, FatOperacao, AOperacaoAnterior);
                // The instalments use the card bank's fee, spacing and due-day
                // switch in both cases.
                Taxa = 0;
                // Defaults for a condition without a bank or with a bank that is not found. They
                // are set each time because these are fields, and the values of the previous card
                // condition would otherwise stay in force.
                NumeroDiasCartao = 30;
                sPvVencFixo.clear();
                if (!cdsCondicoesNota.Nulo("BANCO")) {
                    if (auto banco = Db().Query("select TAXA_ADMINISTRADORA, NUMERO_DIAS_CARTAO, VENCIMENTO_FIXO"
                                                " from FIN_BANCO where EMPRESA = :Empresa and REVENDA = :Revenda"
                                                " and BANCO = :Banco",
                                                {{"Empresa", Empresa},
                                                 {"Revenda", Revenda},
                                                 {"Banco", cdsCondicoesNota.Inteiro("BANCO")}})
                                         .FirstRow()) {
                        Taxa = (*banco)["TAXA_ADMINISTRADORA"].AsFloat();
                        // Only a null keeps the 30 days; a stored 0 is taken as 0.
                        if (!(*banco)["NUMERO_DIAS_CARTAO"].IsNull())
                            NumeroDiasCartao = (*banco)["NUMERO_DIAS_CARTAO"].AsInteger();
                        sPvVencFixo = (*banco)["VENCIMENTO_FIXO"].AsString();
                    }
                }
                ParcelasProcessadasCartao = 0;
                NumeroTituloCT = 0;
                ValorTotal = 0;
                ValorTotalPCC = 0;
                const int parcelas = cdsCondicoesNota.Inteiro("NUMERO_PARCELAS_CARTAO");
                // A missing, zero or negative count is treated as one instalment, so that the
                // condition still gets a title.
                ParcelasCartao = static_cast<unsigned char>(parcelas > 0 ? parcelas : 1);
                // Has to come after Taxa and ParcelasCartao are set and before the loop: it reads
                // both and leaves the instalment values in fields.
                CalculaParcelasCartao();
                for (int p = 1; p <= ParcelasCartao; ++p) {
                    // GeraTituloCartao receives no instalment number, so the current one is handed
                    // over in this field.
                    ParcelasProcessadasCartao = static_cast<unsigned char>(p);
                    GeraTituloCartao(Empresa, Revenda, FatOperacao, BancoDados);
                }
                break;
            }
            case 'R':
                // The transfer comes before the search, as with 'H'. The last argument of the
                // search is 2 here and 1 there, and the gate record carries type "CT" instead of
                // "CH".
                TransfereTitulosProposta(Empresa, Revenda, contato, operacaoNota, numeroNota, 'R', cbPfMensagem);
                if (BuscaTituloPagamentoProposta(Empresa, Revenda, contato, cdsCondicoesNota.Inteiro("CONDICAO"),
                                                 cdsCondicoesNota.Inteiro("CONTADOR"), 2)) {
                    cdsFormaPagamento.First();
                    GravaPortaria(Empresa, Revenda, cdsFormaPagamento.Valor("TITULO"), FatOperacao,
                                  cdsFormaPagamento.Codigo("CLIENTE"), departamento,
                                  cdsFormaPagamento.Texto("DUPLICATA"), "", "CT", "N", valorCondicao, 0);
                }
                break;
            case 'V':
                // Settles the used vehicle only on an entry; on other notes the condition produces
                // nothing.
                if (entrada) BaixaTituloVeiculoUsado(Empresa, Revenda, BancoDados);
                break;
            default:
                break;
        }
    }
}

// An advance consumed by a row keyed by its identification: a row that
// exceeds the advance's balance takes the excess away when another advance
// of the customer has a balance of the row's amount (the excess goes to the
// next advance row); otherwise the integration fails.
void TdmIntegracaoFinanceiraServer::VerificaSaldoAdiantamento(int Empresa, int Revenda, double& Excesso) {
    // The excess of an earlier row is added to this one before its own balance is checked, then
    // cleared so that it is not added twice. With rows of 500.00 and 100.00 and a balance of
    // 300.00 for the first, that row becomes 300.00, Excesso is 200.00 and the next row starts at
    // 300.00.
    if (Excesso > 0) {
        cdsCondicoesNota.Define("VAL_OPERACAO_CONDICAO",
                                db::Value::Double(cdsCondicoesNota.Valor("VAL_OPERACAO_CONDICAO") + Excesso));
        Excesso = 0;
    }
    const int operacao = cdsInformacaoNota.Inteiro("OPERACAO");
    const int revendaOrigem = cdsCondicoesNota.Inteiro("REVENDA_ORIGEM");
    const double valor = cdsCondicoesNota.Valor("VAL_OPERACAO_CONDICAO");
    const double saldo = retornaSaldoAd(Empresa, Revenda, operacao, revendaOrigem, valor, valor);
    if (valor - saldo > 0.001) {
        if (VerificaProxAdiantamento(Empresa, Revenda, operacao, revendaOrigem, valor, valor, saldo)) {
            // Cut to two decimals and not rounded, so the amount moved on is not larger than the
            // real excess. The row keeps the difference, so that the two parts add up to the
            // original value.
            Excesso = kdt::TruncaValor(valor - saldo, 2);
            cdsCondicoesNota.Define("VAL_OPERACAO_CONDICAO", db::Value::Double(valor - Excesso));
        } else {
            // No other advance can take the excess. The flag ends the condition loop of the caller
            // before the next row.
            Erro = true;
        }
    }
}

// Moves the titles that point back to the earlier operation: OPERACAO takes the number held in
// OPERACAO_ANT, and a text naming the notes and the new operation is added to the history. For
// notes 101 and 102 of operation 55 it ends in "101 102 OPERACAO: 55", followed by the vehicle if
// there is one.
void TdmIntegracaoFinanceiraServer::RepontaTitulosOperacaoAnterior(int Empresa, int Revenda, int FatOperacao,
                                                                   int AOperacaoAnterior) {
    std::string complemento = "LANCAMENTO REF. NOTA(S) FISCAL(IS) : ";
    // The caller is in the middle of its work with this copy and its title routines read the
    // current row, so the position is kept and set again after the walk.
    const std::size_t atual = cdsInformacaoNota.RecNo();
    for (cdsInformacaoNota.First(); !cdsInformacaoNota.Eof(); cdsInformacaoNota.Next())
        complemento += kdt::IntToStr(std::llround(cdsInformacaoNota.Valor("NUMERO_NOTA_FISCAL"))) + " ";
    cdsInformacaoNota.Posiciona(atual);
    complemento += "OPERACAO: " + std::to_string(FatOperacao);
    // The search returns only whether a vehicle was found; the text itself is left in sPvVeiculo.
    if (BuscaVeiculoOperacao(Empresa, Revenda, FatOperacao)) complemento += sPvVeiculo;

    // The company and branch of the running application take precedence; the arguments serve only
    // when there is no application object.
    const int empresa = Aplicacao ? Aplicacao->Empresa() : Empresa;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : Revenda;
    const auto titulos = Db().Query(
                                 "select TITULO, DUPLICATA, CLIENTE, TIPO, HISTORICO from FIN_TITULO"
                                 " where EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO_ANT = :Anterior",
                                 {{"Empresa", empresa}, {"Revenda", revenda}, {"Anterior", AOperacaoAnterior}})
                             .Rows();
    for (const db::Row& t : titulos) {
        // Both assignments read the row as it was before the update, so OPERACAO receives the old
        // number although the same statement clears it. Each title is updated by its full key
        // because its own history is kept in front of the new text.
        Db().Execute(
            "update FIN_TITULO set OPERACAO = OPERACAO_ANT, OPERACAO_ANT = null, HISTORICO = :Historico"
            " where EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and"
            " DUPLICATA = :Duplicata and CLIENTE = :Cliente and TIPO = :Tipo",
            {{"Historico", t["HISTORICO"].AsString() + "\r\n" + complemento},
             {"Empresa", empresa},
             {"Revenda", revenda},
             {"Titulo", t["TITULO"]},
             {"Duplicata", t["DUPLICATA"]},
             {"Cliente", t["CLIENTE"]},
             {"Tipo", t["TIPO"]}});
    }
}

// ---------------------------------------------------------------------------
void TdmIntegracaoFinanceiraServer::CarregaCondicaoDias(int Empresa) {
    // Fills cdsCondicaoDias for the current condition row, so cdsCondicoesNota must stand on the
    // right row. Both branches supply QUANTIDADE_DIAS and PERAMORTIZA, and the copy ends on its
    // first row.
    const int condicao = cdsCondicoesNota.Inteiro("CONDICAO");
    if (!bClienteEspecial) {
        // Sorted by days, so that the 'F' loop makes its titles in the order they fall due.
        cdsCondicaoDias.Abre(Db(),
                             "select QUANTIDADE_DIAS, PERAMORTIZA from FAT_CONDICAO_DIAS where EMPRESA = :Empresa"
                             " and CONDICAO = :Condicao order by QUANTIDADE_DIAS",
                             {{"Empresa", Empresa}, {"Condicao", condicao}});
    } else {
        // For a special customer the days are computed from a fixed interval instead of being
        // stored. With an interval of 30, instalments 1, 2 and 3 fall at 0, 30 and 60 days.
        auto linhas = Db().Query(
                              "select P.PARCELA, CP.INTERV_DIAS_ESPECIAL,"
                              " CP.INTERV_DIAS_ESPECIAL * (P.PARCELA - 1) as QUANTIDADE_DIAS,"
                              " P.PER_AMORT_ESPECIAL as PERAMORTIZA"
                              " from FAT_PARCELAS_PAGTO_ESPECIAL P"
                              " inner join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = P.EMPRESA and"
                              " CP.CONDICAO = P.CONDICAO"
                              " where P.EMPRESA = :Empresa and P.CONDICAO = :Condicao",
                              {{"Empresa", Empresa}, {"Condicao", condicao}})
                          .Rows();
        // A special customer without an instalment plan gets one instalment at 0 days with 100
        // percent of the value. With no rows the 'F' loop would make no title at all.
        if (linhas.empty()) {
            auto colunas = std::make_shared<const std::vector<db::Column>>(
                std::vector<db::Column>{{"PARCELA", db::FieldType::Integer},
                                        {"INTERV_DIAS_ESPECIAL", db::FieldType::Integer},
                                        {"QUANTIDADE_DIAS", db::FieldType::Integer},
                                        {"PERAMORTIZA", db::FieldType::Double}});
            // The values follow the order of the columns above: instalment, interval, days,
            // percentage. A new column has to be added in both places and in the query.
            linhas.emplace_back(colunas, std::vector<db::Value>{db::Value::Integer(1), db::Value::Integer(0),
                                                                db::Value::Integer(0), db::Value::Double(100)});
        }
        cdsCondicaoDias.Preenche(linhas);
    }
    cdsCondicaoDias.First();
}

void TdmIntegracaoFinanceiraServer::CalculaParcelasCartao() {
    // The count divides the amounts below, so it must be at least 1 even when the caller has not
    // set it.
    if (ParcelasCartao < 1) ParcelasCartao = 1;
    std::string tipoArredondamento = "P";
    bool arredondaNaPrimeira = true;
    // Company and branch come from the condition row, because this method has no parameters.
    // Without a matching bank the defaults above hold: type "P", with the rounding in the first
    // instalment.
    if (auto banco = Db().Query("select AREDONDAR_NA_PRIMEIRA_PARCELA, TIPO_ARREDONDAMENTO from FIN_BANCO"
                                " where EMPRESA = :Empresa and REVENDA = :Revenda and BANCO = :Banco",
                                {{"Empresa", cdsCondicoesNota.Campo("EMPRESA")},
                                 {"Revenda", cdsCondicoesNota.Campo("REVENDA")},
                                 {"Banco", cdsCondicoesNota.Campo("BANCO")}})
                         .FirstRow()) {
        const std::string tipo = kdt::Trim((*banco)["TIPO_ARREDONDAMENTO"].AsString());
        // A blank type keeps the default. The switch below has no such fallback: for a bank that
        // is found, anything but "S", null included, means the last instalment.
        if (!tipo.empty()) tipoArredondamento = tipo;
        arredondaNaPrimeira = (*banco)["AREDONDAR_NA_PRIMEIRA_PARCELA"].AsString() == "S";
    }
    // Holds an instalment number and not an amount: of three instalments it is 1 or 3.
    iPvParcelaResto = arredondaNaPrimeira ? 1 : ParcelasCartao;
    const double valor = cdsCondicoesNota.Valor("VAL_OPERACAO_CONDICAO");
    dPvTotalTaxaAdm = kdt::CalculaValorDeUmaTaxa(valor, Taxa, tipoArredondamento);
    // The titles carry the value less the fee unless the condition says "S"; a load without that
    // column also counts as less the fee. With a total fee of 9.00 on 300.00, the base is 291.00
    // or the full 300.00.
    const double base =
        TextoSeHouver(cdsCondicoesNota, "DESCONTAR_TAXA_ADMIN_PAGTO") != "S" ? valor - dPvTotalTaxaAdm : valor;
    // Fee and value are split separately and each gets its own adjustment, because instalments
    // rounded to cents need not add up to the total. Three instalments of 33.33, for example,
    // leave 0.01 of 100.00. All four calls must use the same count and rounding type.
    dPvParcelaTaxaAdm = kdt::CalculaValorDaParcela(dPvTotalTaxaAdm, ParcelasCartao, tipoArredondamento);
    dPvAjusteTaxaAdm = kdt::CalculaValorDoAjuste(dPvTotalTaxaAdm, dPvParcelaTaxaAdm, ParcelasCartao, tipoArredondamento);
    dPvValorParcela = kdt::CalculaValorDaParcela(base, ParcelasCartao, tipoArredondamento);
    dPvAjusteValorTitulo = kdt::CalculaValorDoAjuste(base, dPvValorParcela, ParcelasCartao, tipoArredondamento);
}

// Adds a gate record for a title that pays the operation. The caller need not check the
// department: where it does not ask for such records, the method returns without writing or
// reporting anything.
void TdmIntegracaoFinanceiraServer::GravaPortaria(int Empresa, int Revenda, double Titulo, int Operacao, std::int64_t Cliente,
                                                  int Departamento, const std::string& Duplicata,
                                                  const std::string& NroAprovacao, const std::string& TipoTitulo,
                                                  const std::string& Situacao, double Valor, int RevendaTitulo) {
    const std::string identificacao =
        Db().Query(
                "select IDENTIFICACAO from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda"
                " and DEPARTAMENTO = :Departamento",
                {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Departamento", Departamento}})
            .OptionalScalar<std::string>()
            .value_or("");
    // Only departments identified as "O" or "V" have gate records; an unknown department gives an
    // empty text and ends here too.
    if (identificacao != "O" && identificacao != "V") return;
    // Records are numbered per operation. The first one gets 1, since a missing maximum counts as
    // 0.
    const int contador = Db().Query(
                                 "select max(CONTADOR) from GER_PORTARIA where EMPRESA = :Empresa and"
                                 " REVENDA = :Revenda and OPERACAO = :Operacao",
                                 {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Operacao", Operacao}})
                             .OptionalScalar<int>()
                             .value_or(0) +
                         1;
    const std::string aprovacao = kdt::Trim(NroAprovacao);
    // The amount is stored without its sign and in cents, so a condition of -250.00 is written as
    // 250.00. A blank approval number becomes null and one that is no number becomes 0.
    // RevendaTitulo 0 means that the title belongs to the branch of the note.
    Db().Execute(
        "insert into GER_PORTARIA (EMPRESA, REVENDA, OPERACAO, CONTADOR, TITULO, DUPLICATA, CLIENTE, TIPO,"
        " VAL_PAGAMENTO, NRO_APROVACAO, SITUACAO, OBSERVACAO, USUARIO, DTA_APROVACAO, REVENDA_TITULO)"
        " values (:Empresa, :Revenda, :Operacao, :Contador, :Titulo, :Duplicata, :Cliente, :Tipo, :Valor,"
        " :Aprovacao, :Situacao, :Observacao, :Usuario, null, :RevendaTitulo)",
        {{"Empresa", Empresa},
         {"Revenda", Revenda},
         {"Operacao", Operacao},
         {"Contador", contador},
         {"Titulo", static_cast<long long>(std::llround(Titulo))},
         {"Duplicata", kdt::Trim(Duplicata)},
         {"Cliente", Cliente},
         {"Tipo", TipoTitulo},
         {"Valor", kdt::RoundToKDT(std::fabs(Valor), -2)},
         {"Aprovacao", aprovacao.empty() ? db::ParamValue(nullptr) : db::ParamValue(kdt::StrToIntDef(aprovacao, 0))},
         {"Situacao", Situacao},
         {"Observacao", nullptr},
         {"Usuario", Aplicacao ? Aplicacao->Usuario() : 0},
         {"RevendaTitulo", RevendaTitulo > 0 ? RevendaTitulo : Revenda}});
}

// Returns the customer in whose name the title of a proposal with a lien is made, or 0 when there
// is no such proposal. The caller must handle the 0, as the 'A' and 'B' case does with the
// customer of the note.
std::int64_t TdmIntegracaoFinanceiraServer::BuscaClienteTituloAlienacao(int Empresa, int Revenda, int Contato) {
    std::string leasing;
    // Optional, so that a branch without a configured financing condition does not match any
    // condition number by chance.
    std::optional<int> condicaoFinanciamento;
    if (auto vp = Db().Query("select FATURAMENTO_LEASING, CONDICAO_FINANCIAMENTO from VEI_PARAMETRO"
                             " where EMPRESA = :Empresa and REVENDA = :Revenda",
                             {{"Empresa", Empresa}, {"Revenda", Revenda}})
                      .FirstRow()) {
        leasing = (*vp)["FATURAMENTO_LEASING"].AsString();
        if (!(*vp)["CONDICAO_FINANCIAMENTO"].IsNull())
            condicaoFinanciamento = (*vp)["CONDICAO_FINANCIAMENTO"].AsInteger();
    }
    // Only the final negotiation of a proposal counts, and it must be marked as a lien. If a
    // contact has several such proposals, the lowest number wins.
    auto proposta = Db().Query(
                            "select CT.CLIENTE, N.FINANCEIRA from VEI_PROPOSTA P"
                            " inner join VEI_NEGOCIACAO N on N.EMPRESA = P.EMPRESA and N.REVENDA = P.REVENDA and"
                            " N.PROPOSTA = P.PROPOSTA and N.NEGOCIACAO = P.NEGOCIACAO_FINAL"
                            " inner join CAC_CONTATO CT on CT.EMPRESA = P.EMPRESA and CT.REVENDA = P.REVENDA and"
                            " CT.CONTATO = P.CONTATO"
                            " where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato and"
                            " N.ALIENACAO = 'S' order by P.PROPOSTA",
                            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}})
                        .FirstRow();
    if (!proposta) return 0;
    // Compares the condition being processed, so cdsCondicoesNota must stand on it. The Eof test
    // keeps the comparison from reading a row when there is none.
    const bool financiamento = condicaoFinanciamento && !cdsCondicoesNota.Eof() &&
                               cdsCondicoesNota.Inteiro("CONDICAO") == *condicaoFinanciamento;
    // The financing company is the customer only when both hold: the condition is the financing
    // one and the branch bills leasing as "F". In the other cases it is the contact's customer.
    if (financiamento && leasing == "F") return (*proposta)["FINANCEIRA"].AsInt64();
    return (*proposta)["CLIENTE"].AsInt64();
}

// Leaves the vehicle text in sPvVeiculo and returns whether there is one. The field is cleared
// first, so after a search without result it is empty and does not show the vehicle of an earlier
// operation.
bool TdmIntegracaoFinanceiraServer::BuscaVeiculoOperacao(int Empresa, int Revenda, int FatOperacao) {
    sPvVeiculo.clear();
    auto veiculo = Db().Query(
                           "select V.VEICULO, V.CHASSI from FAT_MOVIMENTO_CAPA C"
                           " inner join FAT_MOVIMENTO_VEICULO MV on MV.EMPRESA = C.EMPRESA and"
                           " MV.REVENDA = C.REVENDA and MV.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and"
                           " MV.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and MV.TIPO_TRANSACAO = C.TIPO_TRANSACAO"
                           " and MV.CONTADOR = C.CONTADOR"
                           " inner join VEI_VEICULO V on V.EMPRESA = MV.EMPRESA and V.VEICULO = MV.VEICULO"
                           " where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.FATOPERACAO = :FatOperacao"
                           " order by C.NUMERO_NOTA_FISCAL, MV.ORDEM",
                           {{"Empresa", Empresa}, {"Revenda", Revenda}, {"FatOperacao", FatOperacao}})
                       .FirstRow();
    // Only the first vehicle, by note number and order within the note, is named, even when the
    // operation has several.
    if (!veiculo) return false;
    // The text begins with blanks because RepontaTitulosOperacaoAnterior appends it directly to
    // the operation number.
    sPvVeiculo = "  COD. VEICULO: " + (*veiculo)["VEICULO"].AsString() + "  CHASSI: " + (*veiculo)["CHASSI"].AsString();
    return true;
}

// Returns the origin as text, or the word "null" when it is blank, no number or not registered for
// this company and branch. The result is therefore never empty, and a caller has to compare with
// "null" to see that there is no origin.
std::string TdmIntegracaoFinanceiraServer::ValidaOrigem(int Empresa, int Revenda, const std::string& Origem) {
    const std::string origem = kdt::Trim(Origem);
    if (origem.empty()) return "null";
    // Tested before the query, because the number is what gets bound and a text that cannot be
    // converted can match no origin.
    const auto numero = kdt::TryStrToInt(origem);
    if (!numero) return "null";
    const int n = Db().Query(
                          "select count(*) from FIN_ORIGEM where EMPRESA = :Empresa and REVENDA = :Revenda and"
                          " ORIGEM = :Origem",
                          {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Origem", *numero}})
                      .Scalar<int>();
    // Gives back the trimmed text it received and not the converted number, so the caller keeps
    // the spelling of the input.
    return n > 0 ? origem : "null";
}

}  // namespace dms
