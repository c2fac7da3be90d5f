// Payable titles ("CP") of entry notes: one title per instalment of a term
// condition of an incoming invoice, with its forecast letter and duplicate,
// due date, amount and withholding base.
#include <exception>
#include <string>

#include "../frame/contabilidade.h"
#include "../titulos/titulos_comum.h"
#include "caixa_comum.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"

namespace dms {

using caixa::Arredonda2;
using caixa::CampoDe;
using caixa::ExistePagar;
using caixa::Preenchido;
using caixa::TextoDe;
using caixa::ValorDe;

namespace {

// The branch switches the payables read.
struct ParametrosPagar {
    // "S" lifts a due date counted from a base date up to the processing date when it would fall
    // before it; any other value leaves the date as counted.
    std::string naoGerarMenorDataProcessamento;
    // "S" moves the due date forward, day by day, until VerificaDiaUtil accepts it.
    std::string consideraCalendario;
    // "S" lets the invoice's expense description into the title's history, subject to the further
    // tests in step 5 of GeraTituloPagar.
    std::string levarDespesa;
    // Duplicate given to the first instalment of a forecast title. Empty, or "NN" in upper or
    // lower case, means that the numbered duplicate stays.
    std::string duplicataPrevisao;
};

// A branch without a parameter row gets four empty strings, which GeraTituloPagar reads as every
// switch being off, so no caller needs a separate test for a missing row.
ParametrosPagar LeParametros(db::Connection& conexao, int empresa, int revenda) {
    ParametrosPagar p;
    auto row = conexao
                   .Query(
                       "select NAOGERAR_TITPAGAR_MENOR_DTPROC, TITPAGAR_CONSIDERA_CALENDARIO, "
                       "LEVAR_DES_NF_DESPESA_TITULO, DUPLICATA_PREVISAO from FIN_PARAMETRO "
                       "where EMPRESA = :Empresa and REVENDA = :Revenda",
                       {{"Empresa", empresa}, {"Revenda", revenda}})
                   .FirstRow();
    if (!row) return p;
    // The columns are read by position, so their order in the select has to match these four
    // lines.
    p.naoGerarMenorDataProcessamento = kdt::Trim((*row)[0].AsString());
    p.consideraCalendario = kdt::Trim((*row)[1].AsString());
    p.levarDespesa = kdt::Trim((*row)[2].AsString());
    p.duplicataPrevisao = kdt::Trim((*row)[3].AsString());
    return p;
}

}  // namespace

// Counts the 'CP' titles that hold this number and duplicate in the branch. With a customer, that
// customer's titles alone occupy the duplicate; with a null pointer, a title of whichever customer
// does.
bool caixa::ExistePagar(db::Connection& conexao, int empresa, int revenda, const db::Value& titulo,
                        const std::string& duplicata, const db::Value* cliente) {
    std::string sql =
        "select count(*) from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda and TIPO = 'CP' "
        "and TITULO = :Titulo and DUPLICATA = :Duplicata";
    db::Params p{{"Empresa", empresa}, {"Revenda", revenda}, {"Titulo", titulo}, {"Duplicata", duplicata}};
    // The clause and its parameter are added together, so the statement and the bound values stay
    // in step.
    if (cliente) {
        sql += " and CLIENTE = :Cliente";
        p.Add("Cliente", *cliente);
    }
    return conexao.Query(sql, p).Scalar<int>() > 0;
}

// Answers "N" for an empty customer code, an unknown customer and a null or blank column, so the
// caller can compare the result with "S" without handling a missing value.
std::string TdmIntegracaoFinanceiraServer::BuscaTituloPrevisaoCliente(const std::string& Cliente) {
    std::string cliente = kdt::Trim(Cliente);
    if (cliente.empty()) return "N";
    auto v = Db().Query("select TITULO_PREVISAO from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", cliente}})
                 .OptionalScalar<std::string>();
    if (!v || kdt::Trim(*v).empty()) return "N";
    return kdt::Trim(*v);
}

// Reads the origin's forecast switch for the branch. A code that OrigemValor turns into null is
// answered "N" without a query, and so are a missing row and a blank column.
std::string TdmIntegracaoFinanceiraServer::BuscaGerarPrevisaoOrigem(int Empresa, int Revenda,
                                                                    const std::string& Origem) {
    db::Value origem = caixa::OrigemValor(Origem);
    if (origem.IsNull()) return "N";
    auto row = Db().Query(
                       "select GERAR_PREVISAO_PAGAR from FIN_ORIGEM where EMPRESA = :Empresa and "
                       "REVENDA = :Revenda and ORIGEM = :Origem",
                       {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Origem", origem}})
                   .FirstRow();
    if (!row) return "N";
    std::string v = kdt::Trim((*row)[0].AsString());
    return v.empty() ? "N" : v;
}

// Writes one title from the rows on which the invoice, condition and day copies stand, so the
// caller positions them first. ParcelasProcessadas, ParcelasProcessadasCR, ValorTotal and
// ValorTotalPCC are members that carry the state from one instalment to the next; nothing here
// resets them. A non-zero Valor replaces the computed share. A missing cross reference and a
// failed insert are reported through Erro, not by an exception.
void TdmIntegracaoFinanceiraServer::GeraTituloPagar(int Empresa, int Revenda, int FatOperacao,
                                                    const std::string& BancoDados, double Valor,
                                                    transport::Callback* cbPfMensagem, bool IntegraContabil) {
    db::Connection& conexao = Db();
    const CopiaMemoria& nota = cdsInformacaoNota;
    const CopiaMemoria& condicao = cdsCondicoesNota;
    const ParametrosPagar parametros = LeParametros(conexao, Empresa, Revenda);
    const db::Value numeroNota = CampoDe(nota, "NUMERO_NOTA_FISCAL");
    const db::Value clienteNota = CampoDe(nota, "CLIENTE");

    // 1. The numbered duplicate: the instalment counter, moved past the
    //    duplicates this invoice already has for its customer.
    auto duplicataNumerada = [&]() {
        // With the counter at 1 and duplicates "01" and "02" taken, the loop stops at 3 and
        // returns "03". The counter is a member, so the jump outlasts this call.
        std::string candidata = PreencheZerosEsquerda(ParcelasProcessadas, 2);
        while (ExistePagar(conexao, Empresa, Revenda, numeroNota, candidata, &clienteNota)) {
            ++ParcelasProcessadas;
            candidata = PreencheZerosEsquerda(ParcelasProcessadas, 2);
        }
        return candidata;
    };
    // Runs before the forecast step because that step tests the moved counter: when "01" was
    // already taken the counter is at least 2, and the forecast duplicate is no longer considered.
    std::string duplicata = duplicataNumerada();

    // 2. Forecast letter, forecast duplicate and origin.
    auto origemDaCondicao = [&]() -> db::Value {
        // The condition's own origin wins over the invoice's; ValidaOrigem is asked when neither
        // is filled.
        if (Preenchido(condicao, "ORIGEM")) return condicao.Campo("ORIGEM");
        if (Preenchido(nota, "ORIGEM")) return nota.Campo("ORIGEM");
        return caixa::OrigemValor(ValidaOrigem(Empresa, Revenda, TextoDe(condicao, "ORIGEM")));
    };
    const db::Value origem = origemDaCondicao();
    const std::string previsaoNota = kdt::Trim(TextoDe(nota, "PREVISAO"));
    std::string previsao = "N";
    // An empty or "N" field on the invoice leaves the title a firm one, with PREVISAO "N" and the
    // numbered duplicate.
    if (!previsaoNota.empty() && previsaoNota != "N") {
        std::string letra(1, previsaoNota[0]);
        const bool notaVeiculoOuPecas = TextoDe(nota, "NOTA_VEICULO") == "S" || TextoDe(nota, "NOTA_PECAS") == "S";
        // Customer and origin are consulted just for vehicle or parts invoices with a known
        // origin; for the others the invoice's letter stands as it is.
        if (!origem.IsNull() && notaVeiculoOuPecas) {
            std::string cliente = Preenchido(nota, "CLIENTE_FATURAMENTO") ? TextoDe(nota, "CLIENTE_FATURAMENTO")
                                                                          : TextoDe(nota, "CLIENTE");
            // Either the customer's switch or an 'S' on the invoice opens the way, and then the
            // origin decides. Invoice 'S', customer "N" and origin "S" give a forecast; the same
            // invoice with origin "N" gives a firm title.
            if (BuscaTituloPrevisaoCliente(cliente) != "S" && previsaoNota[0] != 'S')
                letra = "N";
            else
                letra = BuscaGerarPrevisaoOrigem(Empresa, Revenda, origem.AsString()) == "S" ? "S" : "N";
        }
        if (letra != "N") {
            // letra just decides whether the title is a forecast; the value stored is the first
            // letter of the invoice's field.
            previsao = std::string(1, previsaoNota[0]);
            // The forecast duplicate is for the first instalment and is looked up without a
            // customer, so it is given up if a title of whichever customer already uses it under
            // this number. The numbered duplicate from step 1 then stays.
            const std::string& dp = parametros.duplicataPrevisao;
            // An empty forecast duplicate cannot key a title: it counts as "NN".
            if (ParcelasProcessadas < 2 && !dp.empty() && kdt::UpperCase(dp) != "NN" &&
                !ExistePagar(conexao, Empresa, Revenda, numeroNota, dp, nullptr))
                duplicata = dp;
        }
    }

    // 3. Due date.
    const double dataProcessamento = caixa::SoData(Aplicacao ? Aplicacao->DataProcessamento() : DataAtual);
    double vencimento = 0;
    bool temVencimento = true;
    // Letters other than 'F' take the date held in DTA_VENCIMENTO_CHEQUE. When it is null the
    // title is stored without a due date, and the calendar step is skipped.
    if (caixa::Letra(condicao, "TIPO_PAGTO") != 'F') {
        temVencimento = !condicao.Nulo("DTA_VENCIMENTO_CHEQUE");
        if (temVencimento) vencimento = caixa::SoData(condicao.Data("DTA_VENCIMENTO_CHEQUE"));
    } else {
        // "P" counts from the processing date, "E" from the entry or exit date, and other values,
        // an empty one included, from the document date. A null date counts as 0.
        const std::string base = kdt::Trim(TextoDe(condicao, "DTA_BASE_PAGAMENTO"));
        double dataBase = 0;
        if (base == "P")
            dataBase = dataProcessamento;
        else if (base == "E")
            dataBase = nota.Nulo("DTA_ENTRADA_SAIDA") ? 0 : caixa::SoData(nota.Data("DTA_ENTRADA_SAIDA"));
        else
            dataBase = nota.Nulo("DTA_DOCUMENTO") ? 0 : caixa::SoData(nota.Data("DTA_DOCUMENTO"));
        // Dates are day numbers, so adding days is plain addition: a document of 10 March with 30
        // days falls due on 9 April. With the switch on and processing on 15 April, the title
        // falls due on 15 April.
        vencimento = dataBase + static_cast<int>(ValorDe(cdsCondicaoDias, "QUANTIDADE_DIAS"));
        if (parametros.naoGerarMenorDataProcessamento == "S" && dataProcessamento > vencimento)
            vencimento = dataProcessamento;
    }
    // Comes after the lift to the processing date, so that a date taken from there is checked
    // against the calendar too. The loop ends when VerificaDiaUtil accepts a day.
    if (temVencimento && parametros.consideraCalendario == "S")
        while (!VerificaDiaUtil(Empresa, Revenda, BancoDados, vencimento)) vencimento += 1;
    const db::Value vencimentoValor = temVencimento ? db::Value::Date(vencimento) : db::Value();

    // 4. Amount and withheld part of the instalment.
    double parcela = 0;
    double retido = 0;
    // An amount given by the caller is used as it is: nothing is withheld from it, and the running
    // totals stay untouched.
    if (Valor != 0) {
        parcela = Valor;
    } else {
        const double base = Arredonda2(ValorDe(condicao, "VAL_OPERACAO_CONDICAO"));
        // Withheld total of the whole invoice; the instalments share it by the same percentages as
        // the amount.
        const double w = ValorDe(nota, "VAL_COFINS_SUBST_TRIBUTA") + ValorDe(nota, "VAL_PIS_SUBST_TRIBUTARIA") +
                         ValorDe(nota, "VAL_CSLL");
        const bool ultima = cdsCondicaoDias.RecordCount() == ParcelasProcessadasCR;
        // Every instalment but the last takes its percentage, rounded to cents. Payment type 'N'
        // takes the remainder whatever its position.
        if (!ultima && caixa::Letra(condicao, "TIPO_PAGTO") != 'N') {
            const double per = ValorDe(cdsCondicaoDias, "PERAMORTIZA");
            parcela = Arredonda2(per * base / 100);
            retido = Arredonda2(per * w / 100);
        } else {
            // The remainder absorbs the rounding. For 100.00 in three instalments at 33.33%, the
            // first two take 33.33 each and the last 100.00 - 66.66 = 33.34. This holds as long as
            // ValorTotal was zero before the first instalment.
            parcela = base - ValorTotal;
            // The withheld part closes in the same way: of 4.65, two instalments at 33.33% take
            // 1.55 each and the last one the remaining 1.55.
            retido = ValorTotalPCC <= 0 ? w : w - ValorTotalPCC;
        }
        // Added after the split, since the last instalment must subtract what the earlier ones
        // took and not its own share.
        ValorTotal += parcela;
        ValorTotalPCC += retido;
    }
    // One incident tax out of the three is enough to raise the flag. The amount passed is net of
    // the withheld part, which is zero when Valor was given.
    titulos::BasePCC(*this, incide_pis_st == "S" || incide_cofins_st == "S" || incide_csll == "S", parcela - retido);

    // 5. History: every invoice of the operation, the operation and vehicle,
    //    the expense description and the invoice's billing history.
    std::string historico = "LANCAMENTO REF. NOTA(S) FISCAL(IS) : ";
    {
        // nota refers to this same copy, so the walk moves the row that the steps below read; the
        // position is saved here and put back after the loop.
        const std::size_t atual = cdsInformacaoNota.RecNo();
        for (cdsInformacaoNota.First(); !cdsInformacaoNota.Eof(); cdsInformacaoNota.Next())
            historico += TextoDe(cdsInformacaoNota, "NUMERO_NOTA_FISCAL") + " ";
        cdsInformacaoNota.Posiciona(atual);
    }
    historico += "OPERACAO: " + std::to_string(FatOperacao);
    if (BuscaVeiculoOperacao(Empresa, Revenda, FatOperacao)) historico += sPvVeiculo;
    historico += " ";
    const std::string despesa = TextoDe(nota, "DESCRICAO_DESPESA");
    // The generic description "NOTA FISCAL DE DESPESAS" is left out because it would add nothing
    // to the history.
    if (parametros.levarDespesa == "S" && TextoDe(nota, "MODALIDADE") == "D" && ValorDe(nota, "TOT_SERVICOS") > 0 &&
        despesa != "NOTA FISCAL DE DESPESAS")
        historico += despesa + " ";
    const std::string historicoFatura = TextoDe(nota, "HISTORICO_FATURA");
    if (!kdt::Trim(historicoFatura).empty()) historico += historicoFatura;

    // 6. With posting, the payable's cross reference: none, no title.
    int revendaRefCruzada = 0;
    int refCruzada = 0;
    if (IntegraContabil) {
        // -1 stands for a condition without a bank.
        const int banco = Preenchido(condicao, "BANCO") ? contabilidade::OrigemNumero(condicao.Campo("BANCO")) : -1;
        refCruzada = contabilidade::BuscaRefCruzada(cbPfMensagem, Empresa, Revenda, -1, banco,
                                                    contabilidade::OrigemNumero(origem), "CP", "LC", "S",
                                                    revendaRefCruzada, true, "P");
        // Leaves before the insert, but ValorTotal, ValorTotalPCC and the duplicate counter have
        // already moved for this instalment.
        if (refCruzada == -1) {
            Erro = true;
            return;
        }
    }

    // 7. The title.
    db::Value cliente = clienteNota;
    // The condition's title customer comes first, then the invoice's billing customer, and the
    // invoice's own customer if neither is positive.
    if (caixa::Positivo(condicao, "CLIENTE_TITULO"))
        cliente = condicao.Campo("CLIENTE_TITULO");
    else if (caixa::Positivo(nota, "CLIENTE_FATURAMENTO"))
        cliente = nota.Campo("CLIENTE_FATURAMENTO");
    // Columns and values pair by position. The literals 'CP', 'S', 'S' and 'EM' fill TIPO,
    // TIPO_COBRANCA, AUTORIZACAO and STATUS, and 'P' fills PAGAR_RECEBER.
    const std::string sql =
        "insert into FIN_TITULO (EMPRESA, REVENDA, FATOPERACAO, TIPO, TIPO_COBRANCA, AUTORIZACAO, STATUS, "
        "REVENDA_COMPROMISSO, TITULO, DUPLICATA, CLIENTE, SIGLA_IDENTIFICADORA, OPERACAO, DEPARTAMENTO, USUARIO, "
        "DTA_EMISSAO, DTA_CONTABIL, DTA_VENCIMENTO, PAGAR_RECEBER, HISTORICO, VAL_TITULO, BANCO, PREVISAO, ORIGEM, "
        "BASE_PCC, DTA_ULTIMA_ALTERACAO, CONDICAO, REVENDA_REFCRUZADA, REFCRUZADA) values (:Empresa, :Revenda, "
        ":FatOperacao, 'CP', 'S', 'S', 'EM', "
        ":RevendaCompromisso, :Titulo, :Duplicata, :Cliente, :Sigla, :Operacao, :Departamento, :Usuario, "
        ":DtaEmissao, :DtaContabil, :DtaVencimento, 'P', :Historico, :ValTitulo, :Banco, :Previsao, :Origem, "
        ":BasePcc, :DtaUltimaAlteracao, :Condicao, :RevendaRefCruzada, :RefCruzada)";
    // Serves as both issue and accounting date of the title; a missing entry date leaves both
    // null.
    const db::Value entrada =
        nota.Nulo("DTA_ENTRADA_SAIDA") ? db::Value() : db::Value::Date(nota.Data("DTA_ENTRADA_SAIDA"));
    db::Params p{{"Empresa", Empresa},
                 {"Revenda", Revenda},
                 {"FatOperacao", FatOperacao},
                 {"RevendaCompromisso", CampoDe(nota, "REVENDA_COMPROMISSO")},
                 {"Titulo", numeroNota},
                 {"Duplicata", duplicata},
                 {"Cliente", cliente},
                 {"Sigla", CampoDe(condicao, "SIGLA_IDENTIFICADORA")},
                 {"Operacao", CampoDe(nota, "OPERACAO")},
                 {"Departamento", CampoDe(nota, "DEPARTAMENTO")},
                 {"Usuario", CampoDe(nota, "USUARIO")},
                 {"DtaEmissao", entrada},
                 {"DtaContabil", entrada},
                 {"DtaVencimento", vencimentoValor},
                 {"Historico", historico},
                 {"ValTitulo", Arredonda2(parcela)},
                 {"Banco", Preenchido(condicao, "BANCO") ? condicao.Campo("BANCO") : db::Value()},
                 {"Previsao", previsao},
                 {"Origem", origem},
                 {"BasePcc", Arredonda2(Base_PCC_Titulo)},
                 {"DtaUltimaAlteracao", db::Value::DateTime(DataAtual)},
                 {"Condicao", CampoDe(condicao, "CONDICAO")},
                 {"RevendaRefCruzada", IntegraContabil ? db::Value::Integer(revendaRefCruzada) : db::Value()},
                 {"RefCruzada", IntegraContabil ? db::Value::Integer(refCruzada) : db::Value()}};
    // A failed insert is recorded together with its statement and leaves Erro set for the caller;
    // the exception goes no further.
    try {
        conexao.Execute(sql, p);
    } catch (const std::exception& e) {
        Erro = true;
        RegistraErro("GeraTituloPagar: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(), sql,
                     "Erro ao gravar o título a pagar.");
    }

    // 8. A used vehicle bought with this entry note takes the payable.
    VinculaTituloPagarVeiculoUsado(Empresa, Revenda);

    // 9. Its posting, dated the invoice's entry or exit.
    if (IntegraContabil && !contabilidade::LancaTituloDaNota(cbPfMensagem, Empresa, Revenda, nota, duplicata,
                                                             TextoDe(nota, "NUMERO_NOTA_FISCAL")))
        Erro = true;
}

}  // namespace dms
