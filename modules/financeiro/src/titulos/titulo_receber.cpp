// Receivable ("CR") titles of a sale's term conditions: one title per
// instalment, with its number, debtor, due date, amount, withheld
// contributions, cash-regime reference and collection fee.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "titulos_comum.h"

namespace dms {

using titulos::Duas;
using titulos::Igual;
using titulos::Int;
using titulos::Int64;
using titulos::Num;
using titulos::Txt;

namespace {

// The given day in the month of `mes`; a day the month lacks becomes its last.
double DiaNoMes(double mes, int dia) {
    // The day of the month's last date is also its length, so day 31 asked for in April gives 30
    // April, and day 10 stays 10.
    int a = 0, m = 0, d = 0;
    kdt::DecodeDate(kdt::UltimoDia(mes), a, m, d);
    return kdt::EncodeDate(a, m, dia < d ? dia : d);
}

// What the cash-regime reference of the instalment gives.
struct RegimeCaixa {
    // Tells a reference that was applied with zero amounts from no reference at all. Step 6 and
    // CONTATO_SERVIU_BASE_PCC depend on that difference.
    bool aplicou = false;
    double basePisCofinsSt = 0, pisSt = 0, cofinsSt = 0, baseCsll = 0, pecas = 0, servicos = 0, csll = 0;
};

}  // namespace

// Builds and stores one instalment per call. Between calls the members carry the counters, the
// bill number, ValorTotal and the contribution totals, so the instalments of a condition must come
// in order, with cdsCondicaoDias on the row of the current one. A non-zero Valor replaces the
// calculation from the condition's value. A failed insert sets Erro and ends the call.
void TdmIntegracaoFinanceiraServer::GeraTituloReceber(int Empresa, int Revenda, int FatOperacao,
                                                      const std::string& BancoDados, double Valor,
                                                      transport::Callback* cbPfMensagem) {
    db::Connection& conexao = Db();
    const CopiaMemoria& nota = cdsInformacaoNota;
    const CopiaMemoria& condicao = cdsCondicoesNota;
    const int contato = Int(nota, "CONTATO");
    const int condicaoPagto = Int(condicao, "CONDICAO");
    const std::string tipoPagto = Txt(condicao, "TIPO_PAGTO");

    // 1. The parts e-commerce order of the contact, the branch's cash regime
    // and the duplicate number.
    std::string canalEcommerce;
    if (auto r = conexao
                     .Query("select CANAL from PEC_PEDIDO_ECOMMERCE where EMPRESA = :Empresa and REVENDA = :Revenda "
                            "and CONTATO = :Contato",
                            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", contato}})
                     .FirstRow())
        canalEcommerce = (*r)[0].AsString();
    // An absent client stays distinct from a real one, so step 3 replaces the debtor only when the
    // parameter is filled in.
    std::optional<long long> clientePgtoVeskio;
    int condicaoPresente = 0;
    // These two lookups matter only for this sales channel. Without a gift payment row the
    // condition is 0.
    if (canalEcommerce == "BEES") {
        clientePgtoVeskio = conexao
                                .Query(
                                    "select CLIENTE_PGTO_VESKIO from PEC_PARAMETRO where EMPRESA = :Empresa and "
                                    "REVENDA = :Revenda",
                                    {{"Empresa", Empresa}, {"Revenda", Revenda}})
                                .OptionalScalar<long long>();
        condicaoPresente = conexao
                               .Query(
                                   "select CONDICAO from PEC_PAGTO_VESKIO where EMPRESA = :Empresa and "
                                   "REVENDA = :Revenda and CONDICAO_VESKIO = 'GIFT_PAYMENT'",
                                   {{"Empresa", Empresa}, {"Revenda", Revenda}})
                               .OptionalScalar<int>()
                               .value_or(0);
    }
    std::string regime = conexao
                             .Query(
                                 "select PCC_REGIME_CAIXA from GER_REVENDA where EMPRESA = :Empresa and "
                                 "REVENDA = :Revenda",
                                 {{"Empresa", Empresa}, {"Revenda", Revenda}})
                             .OptionalScalar<std::string>()
                             .value_or("");
    // The member is set again at each call, and a branch without a row counts as "not cash
    // regime". Steps 8 and 6 read it.
    bPvPCCRegimeCaixa = Igual(regime, "S");

    const int numeroNota = Int(nota, "NUMERO_NOTA_FISCAL");
    // The billing client, when filled in, comes before the invoice's client. It is used in the
    // duplicate search and is the last choice for the debtor in step 3.
    const long long clienteNota =
        Txt(nota, "CLIENTE_FATURAMENTO").empty() ? Int64(nota, "CLIENTE") : Int64(nota, "CLIENTE_FATURAMENTO");
    std::string duplicata = PreencheZerosEsquerda(ParcelasProcessadas, 2);
    // Looks for the first duplicate not yet used by this invoice number and client. If the counter
    // is at 1 and "01" exists, the instalment becomes "02". The counter keeps the new place, so it
    // can run ahead of the instalment's real position.
    while (ParcelasProcessadas < 255 &&
           conexao.Query("select count(*) from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                         "TIPO = 'CR' and TITULO = :Titulo and DUPLICATA = :Duplicata and CLIENTE = :Cliente",
                         {{"Empresa", Empresa},
                          {"Revenda", Revenda},
                          {"Titulo", numeroNota},
                          {"Duplicata", titulos::Duplicata(duplicata)},
                          {"Cliente", clienteNota}})
                   .Scalar<int>() > 0) {
        ++ParcelasProcessadas;
        duplicata = PreencheZerosEsquerda(ParcelasProcessadas, 2);
    }

    // 2. The title number: the invoice's, or the operation's bill number,
    // drawn when the counter stands at 1 after the duplicate search; the
    // later instalments carry the one drawn. A bill number is also drawn when
    // the one kept is not this operation's (the first instalment went on past
    // duplicate "01", and the number kept is an earlier operation's or none):
    // a receivable never carries another operation's bill number.
    double titulo = 0;
    // With 'S' the invoice number is also the title number and no bill number is drawn.
    if (NotaFiscalFatura == 'S') {
        titulo = numeroNota;
    } else {
        // An earlier instalment already stored under this operation proves that the kept number
        // belongs to it. An empty number is settled without a query.
        const bool faturaDaOperacao =
            !sPvFatura.empty() &&
            conexao
                    .Query("select count(*) from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                           "TIPO = 'CR' and TITULO = :Titulo and FATOPERACAO = :Operacao",
                           {{"Empresa", Empresa},
                            {"Revenda", Revenda},
                            {"Titulo", db::Value::Int64(std::strtoll(sPvFatura.c_str(), nullptr, 10))},
                            {"Operacao", FatOperacao}})
                    .Scalar<int>() > 0;
        // With the counter at 2 and bill 500 already stored for this operation, 500 is used again.
        // If 500 belongs to another operation, a new number is drawn. At counter 1 a new number is
        // drawn in either case.
        if (ParcelasProcessadas == 1 || !faturaDaOperacao) {
            sPvFatura = std::to_string(titulos::ModuloGeral(*this).BuscaProximoNumeroTran(&conexao, Empresa, Revenda,
                                                                                          "FIN_TITULO", "FATURA", 1));
        }
        // The number is kept as text between instalments and converted at each call. It is rounded
        // to an integer when stored.
        titulo = std::strtod(sPvFatura.c_str(), nullptr);
    }

    // 3. The debtor.
    long long cliente = BuscaClienteTituloAlienacao(Empresa, Revenda, contato);
    if (cliente == 0) cliente = BuscaClienteTituloCDC(Empresa, Revenda, contato);
    if (cliente == 0) {
        cliente = clienteNota;
        // The gift payment client can only replace the invoice's client. A client found by the two
        // lookups above is kept.
        if (canalEcommerce == "BEES" && condicaoPagto == condicaoPresente && clientePgtoVeskio)
            cliente = *clientePgtoVeskio;
    }

    // 4. The due date.
    const double dataNota = nota.Data("DTA_ENTRADA_SAIDA");
    double vencimento = 0;
    // Without a row of days the instalment falls on the invoice date plus 0 days.
    const bool temDias = cdsCondicaoDias.Ativa() && !cdsCondicaoDias.Eof();
    if (bClienteEspecial && tipoPagto == "F") {
        // PARCELA 1 is due on the invoice date itself, whatever its number of days. The other
        // instalments add their days to the invoice date.
        vencimento = RetornaDataSePrimeiraParcela(temDias && Int(cdsCondicaoDias, "PARCELA") == 1, {dataNota},
                                                  temDias ? Int(cdsCondicaoDias, "QUANTIDADE_DIAS") : 0)
                         .value;
        int carencia = Int(condicao, "CARENCIA_ESPECIAL");
        // The grace days are added to each instalment, the first included, and before the fixed
        // day and the weekday are applied.
        if (carencia > 0) vencimento += carencia;
        int diaEspecifico = Int(condicao, "DIA_ESPECIFICO_ESPEC");
        if (diaEspecifico > 0) {
            int a = 0, m = 0, d = 0;
            kdt::DecodeDate(vencimento, a, m, d);
            // The date only moves forward. From 20 March, fixed day 25 gives 25 March and fixed
            // day 10 gives 10 April. SomaMesNaData may return the 1st of February for a January
            // date, which does no harm because DiaNoMes sets the day afterwards.
            vencimento = diaEspecifico < d ? DiaNoMes(SomaMesNaData({vencimento}).value, diaEspecifico)
                                           : DiaNoMes(vencimento, diaEspecifico);
        }
        int diaSemana = Int(condicao, "DIA_SEMANA_ESPECIAL");
        int d = kdt::DiaSemana(vencimento);
        // Moves to the next wanted weekday, counting Sunday as 1 and Saturday as 7. From a
        // Thursday (5) to a Monday (2) it adds 2 + 7 - 5 = 4 days. This comes last, so it can move
        // the date off the fixed day.
        if (diaSemana > 0 && diaSemana != d) vencimento += diaSemana < d ? diaSemana + 7 - d : diaSemana - d;
    } else if (tipoPagto == "F") {
        vencimento = dataNota + (temDias ? Int(cdsCondicaoDias, "QUANTIDADE_DIAS") : 0);
        if (Igual(Txt(condicao, "DESCONSIDERA_VENCTO_FERFIMSEM"), "S")) {
            // The date is tested again after each move, since the new day may be a holiday too.
            // With calendar rows for these days, a Saturday moves 2 days to Monday, and if Monday
            // is "F" one more to Tuesday. A date without a calendar row is not moved.
            for (int n = CalculaDiasAdiamento(BancoDados, vencimento); n != 0;
                 n = CalculaDiasAdiamento(BancoDados, vencimento))
                vencimento += n;
        }
    } else if (tipoPagto == "O") {
        vencimento = dataNota;
    } else {
        // The remaining payment types take their due date from the condition row, with no days
        // added.
        vencimento = condicao.Data("DTA_VENCIMENTO_CHEQUE");
    }

    // 5. The instalment's amount.
    const bool descontaTaxa = Igual(Txt(condicao, "DESCONTAR_TAXA_ADMIN_PAGTO_TR"), "S");
    // Type "N" counts as a single instalment. For the others the row count is compared with
    // ParcelasProcessadasCR and not with ParcelasProcessadas, which the duplicate search may have
    // moved ahead.
    const bool ultima = tipoPagto == "N" || cdsCondicaoDias.RecordCount() == ParcelasProcessadasCR;
    double parcela = 0;
    // An amount given by the caller loses only the fee. With Valor 200.00 and Taxa 3, the fee is
    // 6.00 and the instalment 194.00. The retained ISS and the percentages are not applied.
    if (Valor != 0) {
        double taxa = descontaTaxa ? 0.0 : kdt::RoundToKDT(Valor * Taxa / 100, -2);
        parcela = Valor - taxa;
    } else {
        const double total = Num(condicao, "VAL_OPERACAO_CONDICAO");
        // The fee is taken from the whole condition before the split, so the instalments share it
        // through their percentages.
        double taxa = descontaTaxa ? 0.0 : kdt::RoundToKDT(total * Taxa / 100, -2);
        double iss = Igual(Txt(condicao, "DESCONTA_ISS_1A_PARCELA"), "S") ? Num(condicao, "VAL_ISS_RETIDO") : 0.0;
        double liquido = Duas(total - taxa);
        // The retained ISS is added back so that the percentages apply to the gross value, and it
        // is then charged to one instalment. For a net of 1000.00, ISS of 30.00 and two halves,
        // the gross is 1030.00. The first is 515.00 - 30.00 = 485.00 and the last is 1000.00 -
        // 485.00 = 515.00.
        double bruto = liquido + iss;
        if (ultima) {
            // The last instalment takes what is left, which absorbs the rounding: 100.00 at 33.33%
            // gives 33.33, 33.33 and 33.34. This holds only while ValorTotal contains just the
            // earlier instalments of this condition.
            parcela = liquido - ValorTotal;
        } else {
            parcela = Duas(Num(cdsCondicaoDias, "PERAMORTIZA") * bruto / 100);
            // A lone instalment is excluded, because the ISS may only be taken off when later
            // instalments can make up the difference.
            if (cdsCondicaoDias.RecNo() == 0 && cdsCondicaoDias.RecordCount() > 1) parcela -= iss;
        }
    }
    // Rounding comes before the sum, so ValorTotal adds up the same amounts that the titles carry.
    parcela = Duas(parcela);
    ValorTotal += parcela;

    // 8. The cash-regime reference of the instalment.
    RegimeCaixa caixa;
    std::string titulosSomados;
    // This step runs before step 6, which needs its CSLL. The reference is searched by the
    // invoice's own client, even when the debtor is another one.
    if (bPvPCCRegimeCaixa) {
        auto ref = conexao
                       .Query(
                           "select VAL_BASE_PISCOFINS_ST, VAL_PIS_ST, VAL_COFINS_ST, VAL_BASE_CSLL, VAL_PECAS, "
                           "VAL_SERVICOS, VAL_CSLL, TITULOS_SOMADOS from FIN_REF_REGIME_CAIXA "
                           "where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
                           "CLIENTE = :Cliente and NRO_OS = :NroOs and TIPO = :Tipo and COND_PAGTO = :Condicao "
                           "and PARCELA = :Parcela",
                           {{"Empresa", Empresa},
                            {"Revenda", Revenda},
                            {"Contato", contato},
                            {"Cliente", Int64(nota, "CLIENTE")},
                            {"NroOs", titulos::ValorOuNulo(nota, "NRO_OS")},
                            {"Tipo", titulos::ValorOuNulo(nota, "TIPO_OS")},
                            {"Condicao", condicaoPagto},
                            {"Parcela", static_cast<int>(ParcelasProcessadas)}})
                       .FirstRow();
        if (ref) {
            const double pecas = (*ref)["VAL_PECAS"].AsFloat();
            const double servicos = (*ref)["VAL_SERVICOS"].AsFloat();
            // With "N" the reference is applied in full. With "S" the invoice must be for parts
            // and the reference have a parts value, or the same for services. With another value
            // it is not applied.
            const bool aplica =
                sPvTituloSeparado == "N" ||
                (sPvTituloSeparado == "S" && ((Igual(Txt(nota, "NOTA_PECAS"), "S") && pecas > 0) ||
                                              (Igual(Txt(nota, "NOTA_SERVICOS"), "S") && servicos > 0)));
            if (aplica) {
                caixa.aplicou = true;
                caixa.basePisCofinsSt = (*ref)["VAL_BASE_PISCOFINS_ST"].AsFloat();
                caixa.pisSt = (*ref)["VAL_PIS_ST"].AsFloat();
                caixa.cofinsSt = (*ref)["VAL_COFINS_ST"].AsFloat();
                caixa.baseCsll = (*ref)["VAL_BASE_CSLL"].AsFloat();
                caixa.pecas = pecas;
                caixa.servicos = servicos;
                caixa.csll = (*ref)["VAL_CSLL"].AsFloat();
                titulosSomados = (*ref)["TITULOS_SOMADOS"].AsString();
                // The titles listed with the reference are marked before this one is inserted. The
                // text "null" counts as an empty list.
                if (!titulosSomados.empty() && !Igual(titulosSomados, "null"))
                    AtualizaTitulosSomados(Empresa, Revenda, titulosSomados, Int64(nota, "CLIENTE"), contato);
            }
        }
    }

    // 6. The instalment's withheld contributions and PCC base.
    Base_PCC_NF = 0;
    Base_PCC_Titulo = 0;
    const bool incide = Igual(incide_pis_st, "S") || Igual(incide_cofins_st, "S") || Igual(incide_csll, "S");
    if (incide && Num(nota, "VAL_BASE_PCC") > 0) Base_PCC_NF = Num(nota, "VAL_BASE_PCC");
    const double totalNota = Num(nota, "TOT_NOTA_FISCAL");
    const double csllNota = Num(nota, "VAL_CSLL");
    const double pisNota = Num(nota, "VAL_PIS_SUBST_TRIBUTARIA");
    const double cofinsNota = Num(nota, "VAL_COFINS_SUBST_TRIBUTA");
    db::Value valPis, valCofins, valCsll;
    // An invoice with no withheld contributions leaves PIS and COFINS null. CSLL is filled in only
    // when an applied reference has a positive one.
    if (csllNota <= 0 && pisNota <= 0 && cofinsNota <= 0) {
        if (bPvPCCRegimeCaixa && caixa.aplicou && caixa.csll > 0) valCsll = titulos::Dinheiro(caixa.csll);
    } else {
        double csll = 0, pis = 0, cofins = 0;
        CalculaPCCParcela(totalNota, parcela, csllNota, pisNota, cofinsNota, csll, pis, cofins);
        double tituloCsll = csll, tituloPis = pis, tituloCofins = cofins;
        // The last instalment takes the remainder of each contribution. With CSLL of 10.00 over
        // three equal parts, the first two carry 3.33 and the last 10.00 - 6.66 = 3.34.
        if (ultima) {
            tituloCsll = csllNota - tot_csll;
            tituloPis = pisNota - tot_pis;
            tituloCofins = cofinsNota - tot_cofins;
        }
        // The totals add the proportional shares and not the amounts stored. They have to start at
        // zero for each invoice, or the remainder of the last instalment comes out wrong.
        tot_csll += csll;
        tot_pis += pis;
        tot_cofins += cofins;
        // Under the cash regime the CSLL comes from the reference alone, and is 0 when none was
        // applied. PIS and COFINS keep their shares. This follows the totals, so they are not
        // affected.
        if (bPvPCCRegimeCaixa) tituloCsll = caixa.aplicou ? caixa.csll : 0.0;
        valPis = titulos::Dinheiro(tituloPis);
        valCofins = titulos::Dinheiro(tituloCofins);
        valCsll = titulos::Dinheiro(tituloCsll);
    }
    // The base is divided in the proportion of the instalment to the invoice: 400.00 of 1000.00
    // with a base of 900.00 gives 360.00. An invoice total of 0 leaves the base at 0 and avoids
    // the division.
    if (Base_PCC_NF > 0 && totalNota != 0) Base_PCC_Titulo = Duas(parcela / totalNota * Base_PCC_NF);

    // 7. The collection fee.
    double taxaCobranca = 0;
    // The fee depends on the final debtor, so step 3 must come first. It is stored in a column of
    // its own and does not change the instalment's amount.
    if ((tipoPagto == "F" || tipoPagto == "N") && !Igual(Txt(condicao, "UTILIZA_TAXA_ACESSORIOS"), "S"))
        taxaCobranca = BuscaTaxaCobranca(Empresa, Revenda, Int(nota, "DEPARTAMENTO"), cliente, Int(condicao, "BANCO"));

    // 9. The vehicle of the operation.
    db::Value tipoItem, categoria;
    if (Igual(Txt(nota, "NOTA_VEICULO"), "S")) {
        auto veiculo = conexao
                           .Query(
                               "select VV.CATEGORIA_VEICULO from FAT_MOVIMENTO_CAPA C "
                               "join FAT_MOVIMENTO_VEICULO MV on MV.EMPRESA = C.EMPRESA and MV.REVENDA = C.REVENDA "
                               "and MV.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and "
                               "MV.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and "
                               "MV.TIPO_TRANSACAO = C.TIPO_TRANSACAO and MV.CONTADOR = C.CONTADOR "
                               "join VEI_VEICULO VV on VV.EMPRESA = MV.EMPRESA and VV.VEICULO = MV.VEICULO "
                               "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.FATOPERACAO = :FatOperacao",
                               {{"Empresa", Empresa}, {"Revenda", Revenda}, {"FatOperacao", FatOperacao}})
                           .FirstRow();
        // TIPO_ITEM and CATEGORIA stay null when the joins find no vehicle, even if the invoice is
        // marked as a vehicle invoice.
        if (veiculo) {
            tipoItem = db::Value::String("V");
            categoria = (*veiculo)[0];
        }
    }

    db::Value rgGarantia;
    // A missing order, a null and an empty text all leave the column null.
    if (auto os = conexao
                      .Query("select RG_GARANTIA from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and "
                             "REVENDA = :Revenda and CONTATO = :Contato",
                             {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", contato}})
                      .FirstRow();
        os && !(*os)[0].IsNull() && !(*os)[0].AsString().empty())
        rgGarantia = (*os)[0];

    std::string origem = ValidaOrigem(Empresa, Revenda, Txt(condicao, "ORIGEM"));
    db::Value dtaReagendada;
    // The rescheduled date is kept beside the due date and does not replace it. With 30 days, a
    // title due on 1 March has 31 March as its rescheduled date.
    if (Igual(Txt(condicao, "FINAME"), "S") && Int(condicao, "NRO_DIAS_CONDICAO_FINAME") >= 1)
        dtaReagendada = db::Value::Date(vencimento + Int(condicao, "NRO_DIAS_CONDICAO_FINAME"));
    const std::string tipoCobranca = Txt(nota, "TIPO_COBRANCA");
    const std::string solicitacao = Txt(nota, "SOLICITACAO_SERVICO");

    // 10. The title, its vehicle payment and its gate record.
    titulos::Colunas colunas{
        {"EMPRESA", db::Value::Integer(Empresa)},
        {"REVENDA", db::Value::Integer(Revenda)},
        {"FATOPERACAO", db::Value::Integer(FatOperacao)},
        {"TIPO", db::Value::String("CR")},
        {"TIPO_COBRANCA", db::Value::String(tipoCobranca.empty() ? "S" : tipoCobranca)},
        {"AUTORIZACAO", db::Value::String("S")},
        {"STATUS", db::Value::String("EM")},
        {"RG_GARANTIA", rgGarantia},
        {"REVENDA_COMPROMISSO", titulos::ValorOuNulo(nota, "REVENDA_COMPROMISSO")},
        {"TITULO", db::Value::Int64(std::llround(titulo))},
        {"DUPLICATA", titulos::Duplicata(duplicata)},
        {"CLIENTE", db::Value::Int64(cliente)},
        {"OPERACAO", titulos::ValorOuNulo(nota, "OPERACAO")},
        {"DEPARTAMENTO", titulos::ValorOuNulo(nota, "DEPARTAMENTO")},
        {"USUARIO", titulos::ValorOuNulo(nota, "USUARIO")},
        {"IMPRESSAO", db::Value::String("N")},
        {"DTA_EMISSAO", db::Value::Date(dataNota)},
        {"DTA_CONTABIL", db::Value::Date(dataNota)},
        {"DTA_VENCIMENTO", db::Value::Date(vencimento)},
        {"PAGAR_RECEBER", db::Value::String("R")},
        {"HISTORICO", db::Value::String("LANCAMENTO REF. PEDIDO: " + Txt(nota, "CONTATO"))},
        {"VAL_TITULO", titulos::Dinheiro(parcela)},
        {"BANCO", titulos::ValorOuNulo(condicao, "BANCO")},
        {"VAL_PIS", valPis},
        {"VAL_COFINS", valCofins},
        {"VAL_CSLL", valCsll},
        {"DTA_ULTIMA_ALTERACAO", db::Value::DateTime(DataAtual)},
        {"TAXA_COBRANCA", titulos::Dinheiro(taxaCobranca)},
        {"ORIGEM", titulos::Origem(origem)},
        {"BASE_PCC", titulos::Dinheiro(Base_PCC_Titulo)},
        {"CONTRA_APRESENTACAO", titulos::ValorOuNulo(condicao, "CONTRA_APRESENTACAO")},
        {"CONDICAO", titulos::ValorOuNulo(condicao, "CONDICAO")},
        {"IDENTIFICACAO", titulos::ValorOuNulo(condicao, "IDENTIFICACAO")},
        {"NRO_PAC", titulos::ValorOuNulo(condicao, "NRO_PAC")},
        {"DES_PAGAMENTO", titulos::ValorOuNulo(condicao, "DES_PAGAMENTO")},
        {"TAXA_ADMINISTRADORA", titulos::Dinheiro(Taxa)},
        {"CONTADOR_OPERACAO_CONDICAO", titulos::ValorOuNulo(condicao, "CONTADOR")},
        {"VAL_BASE_PISCOFINS_ST", titulos::Dinheiro(caixa.basePisCofinsSt)},
        {"VAL_PIS_ST", titulos::Dinheiro(caixa.pisSt)},
        {"VAL_COFINS_ST", titulos::Dinheiro(caixa.cofinsSt)},
        {"VAL_BASE_CSLL", titulos::Dinheiro(caixa.baseCsll)},
        {"VAL_PECAS", titulos::Dinheiro(caixa.pecas)},
        {"VAL_SERVICOS", titulos::Dinheiro(caixa.servicos)},
        {"CONTATO_SERVIU_BASE_PCC", caixa.aplicou ? titulos::ValorOuNulo(nota, "CONTATO") : db::Value()},
        {"TIPO_ITEM", tipoItem},
        {"SOLICITACAO_SERVICO", solicitacao.empty() ? db::Value() : db::Value::String(solicitacao)},
        {"CATEGORIA", categoria},
        {"DTA_VENCIMENTO_REAGENDADO", dtaReagendada},
    };
    try {
        titulos::Insere(conexao, "FIN_TITULO", colunas);
    } catch (const db::DbError&) {
        // Nothing was stored, so neither the vehicle payment nor the gate record may follow.
        Erro = true;
        return;
    }
    // This comes after the insert, with the number, duplicate, debtor, amount and due date that
    // the title was stored with.
    VinculaPagamentoVeiculo(Empresa, Revenda, contato, Int(nota, "OPERACAO"), titulo, cliente, duplicata, "CR",
                            BancoDados, parcela, vencimento, 'N', cbPfMensagem);
    // Erro is a member and the only sign tested here. If it was already set before this call, the
    // gate record is left out as well.
    if (Erro) return;
    GravaPortaria(Empresa, Revenda, titulo, FatOperacao, cliente, Int(nota, "DEPARTAMENTO"), duplicata, "null", "CR",
                  "N", parcela, 0);
}

// Works out the instalment's share of the three contributions, each rounded to cents on its own.
// For an invoice of 1000.00, an instalment of 333.33 and CSLL of 10.00, the share is 3.33. The
// rounded shares may not add up to the invoice's amounts, which is why GeraTituloReceber gives the
// last instalment the remainder.
void TdmIntegracaoFinanceiraServer::CalculaPCCParcela(double TotalNota, double ValorParcela, double CsllNota,
                                                      double PisNota, double CofinsNota, double& Csll, double& Pis,
                                                      double& Cofins) {
    // An invoice total of 0 gives zero shares instead of a division by zero.
    const double parte = TotalNota != 0 ? ValorParcela / TotalNota : 0.0;
    Csll = Duas(CsllNota * parte);
    Pis = Duas(PisNota * parte);
    Cofins = Duas(CofinsNota * parte);
}

// Returns the bank's collection fee only if the department and the client both have COBRA_TAXA at
// "S". A missing row at one of the steps counts as a refusal and gives 0, so the caller can store
// the result directly.
double TdmIntegracaoFinanceiraServer::BuscaTaxaCobranca(int Empresa, int Revenda, int Departamento, long long Cliente,
                                                        int Banco) {
    // Bank 0 means the condition has no bank, and the result is known without a query.
    if (Banco == 0) return 0;
    db::Connection& conexao = Db();
    std::string departamento = conexao
                                   .Query(
                                       "select COBRA_TAXA from GER_DEPARTAMENTO where EMPRESA = :Empresa and "
                                       "REVENDA = :Revenda and DEPARTAMENTO = :Departamento",
                                       {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Departamento", Departamento}})
                                   .OptionalScalar<std::string>()
                                   .value_or("");
    if (!Igual(departamento, "S")) return 0;
    std::string cliente =
        conexao.Query("select COBRA_TAXA from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", Cliente}})
            .OptionalScalar<std::string>()
            .value_or("");
    if (!Igual(cliente, "S")) return 0;
    // The fee is returned as the bank row holds it, with no percentage applied. A bank without a
    // row or without a fee gives 0.
    return conexao
        .Query(
            "select TAXA_COBRANCA from FIN_BANCO where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "BANCO = :Banco",
            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Banco", Banco}})
        .OptionalScalar<double>()
        .value_or(0.0);
}

// Finds the debtor of a sale that came from a vehicle proposal, or 0 so that the caller goes on to
// its next choice. It reads the condition from the current row of cdsCondicoesNota, which must
// stand on the condition being billed.
long long TdmIntegracaoFinanceiraServer::BuscaClienteTituloCDC(int Empresa, int Revenda, int Contato) {
    db::Connection& conexao = Db();
    std::string faturamentoCdc;
    // It stays at 0 when the branch has no parameters, and a real condition code then does not
    // match it.
    int condicaoFinanciamento = 0;
    if (auto p = conexao
                     .Query("select FATURAMENTO_CDC, CONDICAO_FINANCIAMENTO from VEI_PARAMETRO where "
                            "EMPRESA = :Empresa and REVENDA = :Revenda",
                            {{"Empresa", Empresa}, {"Revenda", Revenda}})
                     .FirstRow()) {
        faturamentoCdc = (*p)[0].AsString();
        condicaoFinanciamento = (*p)[1].IsNull() ? 0 : (*p)[1].AsInteger();
    }
    // The joins accept only the final negotiation of the proposal, and only with ALIENACAO 'N'.
    // Otherwise there is no row and the method returns 0.
    auto proposta = conexao
                        .Query(
                            "select N.FINANCEIRA, C.CLIENTE from VEI_PROPOSTA P "
                            "join VEI_NEGOCIACAO N on N.EMPRESA = P.EMPRESA and N.REVENDA = P.REVENDA and "
                            "N.PROPOSTA = P.PROPOSTA and N.NEGOCIACAO = P.NEGOCIACAO_FINAL and N.ALIENACAO = 'N' "
                            "join CAC_CONTATO C on C.EMPRESA = P.EMPRESA and C.REVENDA = P.REVENDA and "
                            "C.CONTATO = P.CONTATO "
                            "where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato",
                            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}})
                        .FirstRow();
    if (!proposta) return 0;
    const long long clienteContato = (*proposta)[1].IsNull() ? 0 : (*proposta)[1].AsInt64();
    const int condicao = Int(cdsCondicoesNota, "CONDICAO");
    // Conditions other than the financing one, such as a down payment, are owed by the client of
    // the contact.
    if (condicao != condicaoFinanciamento) return clienteContato;
    // With "F" the financed part is owed by the finance company of the negotiation. If none is
    // recorded, 0 sends the caller back to the invoice's client.
    if (Igual(faturamentoCdc, "F")) return (*proposta)[0].IsNull() ? 0 : (*proposta)[0].AsInt64();
    return clienteContato;
}

// Records the contact in the titles whose values were added to its base. From "101-1;102-2;103-A"
// it skips 101 and marks title 102 with duplicate "02" and title 103 with duplicate "A".
void TdmIntegracaoFinanceiraServer::AtualizaTitulosSomados(int Empresa, int Revenda, const std::string& TitulosSomados,
                                                           long long Cliente, int Contato) {
    // Items "TITULO-DUPLICATA" separated by ";" (or "#"); the first item is
    // the instalment's own and is skipped. A numbered duplicate is written
    // with two digits as the integration numbers them ("1" is "01").
    std::vector<std::string> itens = kdt::StringToStringList(TitulosSomados, ";", "#");
    // A list with a single item has nothing to mark, since that item is the instalment itself.
    for (std::size_t i = 1; i < itens.size(); ++i) {
        std::string titulo = kdt::SeparaCampos(itens[i], 1, "-");
        std::string duplicata = kdt::Trim(kdt::SeparaCampos(itens[i], 2, "-"));
        // Items without a numeric title or without a duplicate are passed over, and the rest of
        // the list is still handled.
        if (!kdt::IsNumber(titulo) || duplicata.empty()) continue;
        // The stored duplicates have two digits, so a plain "2" would find no title. A duplicate
        // with letters is compared as written.
        if (kdt::IsNumber(duplicata)) duplicata = PreencheZerosEsquerda(kdt::StrToInt64Def(duplicata, 0), 2);
        // The try is inside the loop so that a failure affects one item only. It also covers
        // std::stoi, which throws when the number does not fit an int.
        try {
            Db().Execute(
                "update FIN_TITULO set CONTATO_SERVIU_BASE_PCC = :Contato where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and TIPO = 'CR' and CLIENTE = :Cliente and TITULO = :Titulo and "
                "DUPLICATA = :Duplicata",
                {{"Contato", Contato},
                 {"Empresa", Empresa},
                 {"Revenda", Revenda},
                 {"Cliente", Cliente},
                 {"Titulo", std::stoi(titulo)},
                 {"Duplicata", duplicata}});
        } catch (const std::exception&) {
            // A title that cannot be marked does not stop the instalment.
        }
    }
}

}  // namespace dms
