// The integration entry: loads a billing operation and its payment
// conditions, re-derives the integration kind and runs the steps of that
// kind in order; the customer's invoice statistics.
#include <cmath>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/integracao_financeira_server.h"
#include "dms/nota_fiscal_devolucao.h"
#include "integracao_comum.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The columns of an invoice of the operation (one row per invoice).
constexpr const char* kSelecaoNota = R"(select C.OPERACAO, C.DEPARTAMENTO, C.CLIENTE, C.CLIENTE_FATURAMENTO,
 C.DTA_ENTRADA_SAIDA, C.DTA_DOCUMENTO, C.USUARIO, C.NUMERO_NOTA_FISCAL, C.MODALIDADE, C.DTA_CANCELAMENTO_NOTA,
 C.FATOPERACAO_ORIGINAL, C.CONTATO, C.TIPO_OS, C.PREVISAO, C.TOT_SERVICOS, C.VAL_BASE_PCC, C.VAL_CSLL,
 C.VAL_ICMS_RETIDO, C.VAL_BASE_PIS_SUBTRIBUTA, C.VAL_PIS_SUBST_TRIBUTARIA, C.VAL_IMPOSTO_RENDA, C.ORIGEM,
 C.VAL_BASE_COFINS_SUBTRIBUTA, C.VAL_COFINS_SUBST_TRIBUTA, C.USADO_CR_EMPRESA, C.USADO_CR_REVENDA,
 C.USADO_CR_TITULO, C.USADO_CR_DUPLICATA, C.USADO_CR_CLIENTE, C.USADO_CR_TIPO, C.FATOPERACAO,
 C.REVENDA_COMPROMISSO, C.VAL_ICMS_PARTIL_UF_REM, C.VAL_ICMS_PARTIL_UF_DEST, C.VAL_FCP_ST, C.VAL_FCP_ST_ARECOLHER,
 C.VEIPAGTO_EMPRESA, C.VEIPAGTO_REVENDA, C.VEIPAGTO_PROPOSTA, C.VEIPAGTO_NEGOCIACAO, C.VEIPAGTO_NUMERO_PAGAMENTO,
 C.CHASSI, C.NUMERO_DAV, CL.NOME, CL.TIPO_COBRANCA, CL.FISJUR, T.TIPO, T.SUBTIPO_TRANSACAO, D.IDENTIFICACAO,
 coalesce(C.TOT_NOTA_FISCAL, 0) - coalesce(C.VALDESCONTO, 0) - coalesce(C.VALDESCONTO_MO, 0) as TOT_NOTA_FISCAL,
 (select max(OS.NRO_OS) from OFI_ORDEM_SERVICO OS
   where OS.EMPRESA = C.EMPRESA and OS.REVENDA = C.REVENDA and OS.CONTATO = C.CONTATO) as NRO_OS,
 case when exists (select 1 from FAT_MOVIMENTO_ITEM I where {I}) then 'S' else 'N' end as NOTA_PECAS,
 case when exists (select 1 from FAT_MOVIMENTO_SERVICO S where {S}) then 'S' else 'N' end as NOTA_SERVICOS,
 case when exists (select 1 from FAT_MOVIMENTO_VEICULO V where {V}) then 'S' else 'N' end as NOTA_VEICULO,
 (select max(DA.SOLICITACAO_SERVICO) from FAT_DADO_ADICIONAL DA
   where DA.EMPRESA = C.EMPRESA and DA.REVENDA = C.REVENDA and DA.CONTATO = C.CONTATO) as SOLICITACAO_SERVICO,
 (select max(DL.DESCRICAO) from FAT_MOVIMENTO_DESC_LIVRE DL where {DL}) as DESCRICAO_DESPESA,
 (select max(DL.HISTORICO_FATURA) from FAT_MOVIMENTO_DESC_LIVRE DL where {DL}) as HISTORICO_FATURA
from FAT_MOVIMENTO_CAPA C
 left join FAT_CLIENTE CL on CL.CLIENTE = C.CLIENTE
 left join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO
 left join GER_DEPARTAMENTO D on D.EMPRESA = C.EMPRESA and D.REVENDA = C.REVENDA and D.DEPARTAMENTO = C.DEPARTAMENTO
where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.FATOPERACAO = :FatOperacao)";

// A line table's rows of the invoice C.
std::string ChaveNota(const std::string& a) {
    // The alias is pasted into every comparison, so it must be a fixed name from the code, not a
    // bound value. ChaveNota("FI") starts with "FI.EMPRESA = C.EMPRESA", and the text works only
    // inside a query where C is the invoice header.
    return fmt::format(
        "{0}.EMPRESA = C.EMPRESA and {0}.REVENDA = C.REVENDA and {0}.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and "
        "{0}.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and {0}.TIPO_TRANSACAO = C.TIPO_TRANSACAO and "
        "{0}.CONTADOR = C.CONTADOR",
        a);
}

// The existence condition of the item kind: the invoice has lines of it.
std::string FiltroTipo(const std::string& tipo) {
    // Without this test an empty kind would reach the default case below and demand an item with a
    // SUBSTITUICAO = 'S' tax code, instead of leaving the invoices unfiltered.
    if (tipo.empty()) return {};
    const std::string item = ChaveNota("FI");
    // Refers to the alias FI, so it can only be added inside a subquery that selects from
    // FAT_MOVIMENTO_ITEM FI.
    const std::string tributacao =
        " and exists (select 1 from GER_CODIGO_TRIBUTACAO G where G.EMPRESA = FI.EMPRESA and "
        "G.CODIGO_TRIBUTACAO = FI.CODTRIBUTACAO_ITEM and G.SUBSTITUICAO = 'S')";
    // The first character alone picks the condition. Each result starts with " and " because the
    // caller appends it to the open where clause at the end of kSelecaoNota.
    switch (tipo[0]) {
        case 'B':
            return " and exists (select 1 from FAT_MOVIMENTO_ITEM FI where " + item +
                   " and FI.TIPO_PEDIDO_RENAULT = 490)";
        case 'D':
            return " and exists (select 1 from FAT_MOVIMENTO_ITEM FI where " + item +
                   " and FI.TIPO_PEDIDO_RENAULT = 490" + tributacao + ")";
        case 'S':
        case 'Z':
            return " and exists (select 1 from FAT_MOVIMENTO_SERVICO FS where " + ChaveNota("FS") + ")";
        case 'P':
        case 'N':
        case 'T':
            return " and exists (select 1 from FAT_MOVIMENTO_ITEM FI where " + item + ")";
        case 'V':
            return " and exists (select 1 from FAT_MOVIMENTO_VEICULO FV where " + ChaveNota("FV") + ")";
        // Any other letter asks for an item whose tax code has SUBSTITUICAO = 'S'. This is the
        // test of 'D' without its 490 restriction.
        default:
            return " and exists (select 1 from FAT_MOVIMENTO_ITEM FI where " + item + tributacao + ")";
    }
}

// The columns of a condition line (OC), its condition (CP) and the branch's
// finance switches (PA).
constexpr const char* kColunasLinha =
    "OC.CONDICAO, OC.BANCO, OC.NUMERO_PARCELAS_CARTAO, OC.DTA_VENCIMENTO_CHEQUE, OC.NUMERO_CHEQUE, OC.CAIXA, "
    "OC.NRO_BANCO_CHEQUE, OC.AGENCIA_CHEQUE, OC.PROPRIETARIO_CHEQUE, OC.CONTA_CORRENTE_CHEQUE, "
    "OC.CODIGO_CMC7_CHEQUE, OC.IDENTIFICACAO, OC.DES_PAGAMENTO, OC.EMPRESA, OC.REVENDA, OC.OPERACAO, "
    "OC.TAXA_ADMINISTRADORA, OC.UF_COMPENSACAO, OC.PRACA_COMPENSACAO, OC.FAT_NUMCONDICAO, OC.NUMERO_PAGAMENTO, "
    "OC.NRO_PAC, OC.CLIENTE_TITULO, OC.SIGLA_IDENTIFICADORA, OC.NUMERO_LOTE_CARTAO, OC.NUMERO_NSU, "
    "OC.NUMERO_AUTORIZACAO_CARTAO";
// These columns come from left joins, so they are null when the condition or the branch's
// parameter row does not exist. CondicoesAgrupadas also uses the list as its group by, so a column
// alias here would break that query.
constexpr const char* kColunasCondicao =
    "CP.TIPO_PAGTO, CP.REVENDA_ORIGEM, CP.ORIGEM, CP.CONTRA_APRESENTACAO, CP.DEVOLUCAO_AUTOMATICA, "
    "CP.DES_CONDICAO, CP.DTA_BASE_PAGAMENTO, CP.UTILIZA_TAXA_ACESSORIOS, CP.FINAME, CP.NRO_DIAS_CONDICAO_FINAME, "
    "CP.CONDICAO_ESPECIAL, CP.QTDE_PARCELAS_ESPECIAL, CP.DIA_ESPECIFICO_ESPEC, CP.INTERV_DIAS_ESPECIAL, "
    "CP.DIA_SEMANA_ESPECIAL, CP.CARENCIA_ESPECIAL, CP.DESCONSIDERA_VENCTO_FERFIMSEM, "
    "PA.DESCONTAR_TAXA_ADMIN_PAGTO, PA.DESCONTAR_TAXA_ADMIN_PAGTO_TR, PA.INT_CONTABIL_DEV, "
    "PA.DESCONTA_ISS_1A_PARCELA";
// Ends inside the where clause, so both builders can add further " and" conditions straight after
// it. The text uses the bound names Empresa, Revenda and Operacao.
constexpr const char* kOrigemCondicoes =
    " from FAT_OPERACAO_CONDICAO OC"
    " left join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = OC.EMPRESA and CP.CONDICAO = OC.CONDICAO"
    " left join FIN_PARAMETRO PA on PA.EMPRESA = OC.EMPRESA and PA.REVENDA = OC.REVENDA"
    " where OC.EMPRESA = :Empresa and OC.REVENDA = :Revenda and OC.OPERACAO = :Operacao";

// Merges condition lines that agree in every listed column, adding up their amounts and keeping
// the lowest CONTADOR. Two otherwise equal lines of 100.00 and 50.00 with counters 3 and 4 become
// one row of 150.00 with counter 3. TIPO_OPERACAO is not in the list, so lines that differ only
// there are merged too.
std::string CondicoesAgrupadas() {
    // Lines of type 'AD' stay one row each, with a null CONTADOR. The coalesce keeps lines without
    // a payment type in the first half, since a null compared with 'AD' would drop them from both
    // halves. A plain union would collapse identical 'AD' lines and lose their amounts, hence
    // union all.
    return fmt::format(
        "select {0}, sum(OC.VAL_OPERACAO_CONDICAO) as VAL_OPERACAO_CONDICAO, sum(OC.VAL_ISS_RETIDO) as "
        "VAL_ISS_RETIDO, min(OC.CONTADOR) as CONTADOR, {1}, 'S' as REINTEGRACAO_SEPARADA{2}"
        " and coalesce(CP.TIPO_PAGTO, '') <> 'AD' group by {0}, {1}"
        " union all "
        "select {0}, OC.VAL_OPERACAO_CONDICAO, OC.VAL_ISS_RETIDO, cast(null as integer) as CONTADOR, {1}, "
        "'S' as REINTEGRACAO_SEPARADA{2} and CP.TIPO_PAGTO = 'AD'",
        kColunasLinha, kColunasCondicao, kOrigemCondicoes);
}

// Returns one row per condition line, unmerged, with REINTEGRACAO_SEPARADA = 'N' where the grouped
// form gives 'S'. It also has TIPO_CARTAO and DEVOLUCAO_AUTOMATICA_CARTAO, which the grouped form
// lacks. When the flag is true the caller must also bind TipoOperacao.
std::string CondicoesSimples(bool filtraTipoOperacao) {
    return fmt::format(
        "select {0}, OC.VAL_OPERACAO_CONDICAO, OC.VAL_ISS_RETIDO, OC.CONTADOR, {1}, CP.TIPO_CARTAO, "
        "CP.DEVOLUCAO_AUTOMATICA_CARTAO, 'N' as REINTEGRACAO_SEPARADA{2}{3}"
        " order by OC.DTA_VENCIMENTO_CHEQUE, OC.FAT_NUMCONDICAO, OC.CONDICAO, OC.CONTADOR",
        kColunasLinha, kColunasCondicao, kOrigemCondicoes,
        filtraTipoOperacao ? " and OC.TIPO_OPERACAO = :TipoOperacao" : "");
}

// Turns whatever standard exception the parser throws into one invalid_argument that quotes the
// text as received, before trimming.
double DataDoTexto(const std::string& texto) {
    try {
        return kdt::StrToDateTime(kdt::Trim(texto));
    } catch (const std::exception&) {
        throw std::invalid_argument(fmt::format("Data de processamento inválida: \"{}\".", texto));
    }
}

}  // namespace

// Runs IntegraFinanceiro inside a transaction. If the connection already has one open, the work
// joins it and the outcome is only returned, so committing or rolling back stays with whoever
// opened it.
bool TdmIntegracaoFinanceiraServer::IntegraFinanceiroServidor(
    const Componente&, int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados,
    const std::string& NotaFatura, const std::string& TipoIntegracao, const std::string& DataProcessamento,
    transport::Callback* cbPfMensagem, int pUsuario, const std::string& Tipo, const std::string& TestaCaixaAberto,
    int AOperacaoAnterior) {
    // Both paths below share this call. It passes no connection, so the title generators that take
    // Conexao receive a null pointer on this route.
    auto integra = [&] {
        return IntegraFinanceiro(nullptr, Empresa, Revenda, FatOperacao, BancoDados, NotaFatura, TipoIntegracao,
                                 DataProcessamento, cbPfMensagem, pUsuario, Tipo, TestaCaixaAberto, AOperacaoAnterior);
    };
    db::Connection& c = Db();
    if (c.InTransaction()) return integra();
    c.StartTransaction();
    try {
        // A false result undoes everything written so far, not just the last step. An operation
        // with nothing to integrate returns true and therefore commits.
        const bool integrou = integra();
        if (integrou)
            c.Commit();
        else
            c.Rollback();
        return integrou;
    } catch (...) {
        // A rollback that fails as well must not replace the first error, so its exception is
        // swallowed and the original one is rethrown.
        try {
            c.Rollback();
        } catch (...) {
        }
        throw;
    }
}

// Loads the invoices, settles the integration kind, loads the payment conditions and then runs the
// steps of that kind. The steps share the member datasets and their cursors, which is why First()
// is repeated between calls.
bool TdmIntegracaoFinanceiraServer::IntegraFinanceiro(db::Connection* Conexao, int Empresa, int Revenda,
                                                      int FatOperacao, const std::string& BancoDados,
                                                      const std::string& NotaFatura, const std::string& TipoIntegracao,
                                                      const std::string& DataProcessamento,
                                                      transport::Callback* cbPfMensagem, int pUsuario,
                                                      const std::string& Tipo, const std::string& TestaCaixaAberto,
                                                      int AOperacaoAnterior) {
    NotaFiscalFatura = NotaFatura.empty() ? ' ' : NotaFatura[0];
    // A date that cannot be read throws here, before any dataset is opened or any row is written.
    DataAtual = DataDoTexto(DataProcessamento);
    // These totals are members and outlive a call. Without the reset, amounts of an earlier
    // operation could end up in the customer's statistics written by AtualizaFaturamentoCliente.
    ValorTotalFaturado = 0;
    ValorTotalNota = 0;
    ValorAdTroco = 0;
    bClienteEspecial = false;
    // An operation with nothing to integrate is not a failure.
    Erro = false;

    // The destructor closes the datasets on every way out, early returns and exceptions included.
    // Their rows are therefore gone once this method returns, and callers cannot read them
    // afterwards.
    struct Fecha {
        TdmIntegracaoFinanceiraServer* m;
        ~Fecha() {
            m->ValorAdTroco = 0;
            for (CopiaMemoria* cds : {&m->cdsInformacaoNota, &m->cdsCondicoesNota, &m->cdsCondicaoDias,
                                      &m->cdsFormaPagamento, &m->cdsTitulosLancados})
                cds->Fecha();
        }
    } fecha{this};

    char tipoIntegracao = TipoIntegracao.empty() ? ' ' : TipoIntegracao[0];
    // When no invoice matches, Erro is still false from the reset above, so the call reports
    // success.
    if (!CarregaInformacaoNota(Empresa, Revenda, FatOperacao, Tipo)) return !Erro;

    cdsInformacaoNota.First();
    // A requested 'C' is kept. Otherwise subtype 'D' decides by the original operation: with
    // FATOPERACAO_ORIGINAL filled a requested 'N' becomes 'D', and with it null a requested 'D'
    // becomes 'N'. For other subtypes the requested kind stands.
    if (tipoIntegracao != 'C' && cdsInformacaoNota.Texto("SUBTIPO_TRANSACAO") == "D")
        tipoIntegracao = cdsInformacaoNota.Nulo("FATOPERACAO_ORIGINAL") ? 'N' : 'D';
    // Any other kind, a blank one included, ends here without touching the conditions, and this is
    // not counted as an error.
    if (tipoIntegracao != 'C' && tipoIntegracao != 'D' && tipoIntegracao != 'N') return !Erro;
    if (!CarregaCondicoesNota(Empresa, Revenda, FatOperacao, Tipo)) return !Erro;

    switch (tipoIntegracao) {
        case 'C': {
            // Runs before the cancellation and only when the first invoice row has vehicle lines.
            // Its result does not decide whether CancelaOperacao follows.
            if (cdsInformacaoNota.Texto("NOTA_VEICULO") == "S")
                (void)VerificaADCR(Componente{}, Empresa, Revenda, FatOperacao, cdsInformacaoNota.Inteiro("OPERACAO"));
            CancelaOperacao(Empresa, Revenda, FatOperacao, BancoDados, tipoIntegracao, DataAtual, cbPfMensagem,
                            pUsuario);
            break;
        }
        case 'D': {
            TNotaFiscalDevolucao devolucao(*this);
            // Declared after devolucao, so it is destroyed first: the member pointer is cleared
            // before the local object it points to disappears, also when a step throws.
            struct Libera {
                TdmIntegracaoFinanceiraServer* m;
                ~Libera() { m->NotaFiscalDevolucao = nullptr; }
            } libera{this};
            // The member must be set before the two steps below, as it is how methods of this
            // class reach the return object. It does not own it.
            NotaFiscalDevolucao = &devolucao;
            IntegraCondicoesPagamento(Empresa, Revenda, FatOperacao, BancoDados, tipoIntegracao, cbPfMensagem, Tipo,
                                      TestaCaixaAberto, AOperacaoAnterior);
            // Date and number are taken from the rows loaded with the Tipo filter. This has to
            // happen before the reload below, which replaces those rows.
            cdsInformacaoNota.First();
            DataDevolucao = cdsInformacaoNota.Valor("DTA_ENTRADA_SAIDA");
            // The number is read as a floating value, so it is rounded to the nearest integer; a
            // plain cast would cut 1233.9999 down to 1233.
            NotaDevolucao = static_cast<int>(std::llround(cdsInformacaoNota.Valor("NUMERO_NOTA_FISCAL")));
            // The second load replaces the contents of cdsInformacaoNota and derives the incide
            // flags again, so IntegraDevolucao works on this new set of rows.
            CarregaInformacaoNota(Empresa, Revenda, FatOperacao, "");
            cdsInformacaoNota.First();
            IntegraDevolucao(Empresa, Revenda, cbPfMensagem, tipoIntegracao, BancoDados,
                             cdsInformacaoNota.Inteiro("OPERACAO"), FatOperacao);
            break;
        }
        case 'N': {
            cdsCondicoesNota.First();
            cdsInformacaoNota.First();
            // Kept in a local because the steps below share the dataset and may leave its cursor
            // on another row.
            const std::int64_t cliente = cdsInformacaoNota.Codigo("CLIENTE");
            // Only the first condition line, in the order of the conditions query, is tested. The
            // flag is settled before the conditions are integrated; kinds 'C' and 'D' run with it
            // false.
            bClienteEspecial = VerificaSeClienteEspecial(Empresa, cliente, cdsCondicoesNota.Inteiro("CONDICAO"));
            IntegraCondicoesPagamento(Empresa, Revenda, FatOperacao, BancoDados, tipoIntegracao, cbPfMensagem, Tipo,
                                      TestaCaixaAberto, AOperacaoAnterior);
            cdsInformacaoNota.First();
            // Has to follow the conditions step: the totals it writes were zeroed at the start,
            // and this method itself never fills them.
            AtualizaFaturamentoCliente(cliente, BancoDados, DataAtual);
            cdsInformacaoNota.First();
            // Type and subtype are copied out once, so the choices below do not depend on where
            // later steps leave the cursor.
            const std::string tipo = cdsInformacaoNota.Texto("TIPO");
            const std::string subtipo = cdsInformacaoNota.Texto("SUBTIPO_TRANSACAO");
            const bool normal = subtipo == "N";
            if (tipo == "E" && normal) AtualizaIndiceTitulosVeiculoNovo(Empresa, Revenda, BancoDados, FatOperacao);
            cdsInformacaoNota.First();
            if (tipo == "S" && normal) AtualizaVencimentoNotaEntrada(Empresa, Revenda, FatOperacao, BancoDados);
            cdsInformacaoNota.First();
            AtualizaVencimentoGarantiaBancaria(Empresa, Revenda, BancoDados, cdsInformacaoNota.Inteiro("CONTATO"));
            GeraTitulosFormulaVeiculo(Empresa, Revenda, cbPfMensagem, Conexao, BancoDados, FatOperacao);
            GeraTitulosICMSST(Empresa, Revenda, cbPfMensagem, Conexao, BancoDados, FatOperacao);
            ParcelasProcessadas = 1;
            // The generators in this block are skipped for any subtype other than 'N', such as a
            // return without an original operation that was turned into kind 'N' above.
            if (normal) {
                GeraTitulosDIFAL(Empresa, Revenda, cbPfMensagem, Conexao, BancoDados, FatOperacao);
                cdsInformacaoNota.First();
                // One service line on the first invoice is enough to skip this generator, since
                // NOTA_SERVICOS is an existence flag that is either 'S' or 'N'.
                if (cdsInformacaoNota.Texto("NOTA_SERVICOS") == "N")
                    GeraTitulosFCP(Empresa, Revenda, cbPfMensagem, Conexao, BancoDados, FatOperacao);
                GeraTitulosICMSAntecipado(Empresa, Revenda, cbPfMensagem, Conexao, BancoDados, FatOperacao);
                GeraTitulosICMSRetidoRecolher(Empresa, Revenda, cbPfMensagem, Conexao, BancoDados, FatOperacao);
                GeraTitulosFunrural(Empresa, Revenda, cbPfMensagem, Conexao, BancoDados, FatOperacao);
            }
            break;
        }
        default:
            break;
    }
    return !Erro;
}

// True when the customer is registered for this condition and the condition itself has
// CONDICAO_ESPECIAL = 'S'. The inner join makes a registration whose condition no longer exists
// count as zero.
bool TdmIntegracaoFinanceiraServer::VerificaSeClienteEspecial(int Empresa, std::int64_t Cliente, int Condicao) {
    return Db().Query(
                   "select count(*) from FAT_CLIENTE_PAGTO_ESPECIAL E"
                   " inner join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = E.EMPRESA and CP.CONDICAO = E.CONDICAO"
                   " where E.EMPRESA = :Empresa and E.CLIENTE = :Cliente and E.CONDICAO = :Condicao"
                   " and CP.CONDICAO_ESPECIAL = 'S'",
                   {{"Empresa", Empresa}, {"Cliente", Cliente}, {"Condicao", Condicao}})
               .Scalar<int>() > 0;
}

// Opens cdsInformacaoNota with the operation's invoices and sets the three incide flags from the
// customer of the first one. Returns false when no invoice passes the filter; the flags are then
// "N".
bool TdmIntegracaoFinanceiraServer::CarregaInformacaoNota(int Empresa, int Revenda, int FatOperacao,
                                                          const std::string& Tipo) {
    std::string sql = kSelecaoNota;
    // The marks {I}, {S}, {V} and {DL} in the select are replaced by the key of each line table. A
    // new mark in kSelecaoNota needs its own replacement here, or it reaches the database as text.
    sql = kdt::SubstituiStr(sql, "{I}", ChaveNota("I"));
    sql = kdt::SubstituiStr(sql, "{S}", ChaveNota("S"));
    sql = kdt::SubstituiStr(sql, "{V}", ChaveNota("V"));
    sql = kdt::SubstituiStr(sql, "{DL}", ChaveNota("DL"));
    // The filter must go in before the order by, while the statement still ends in its where
    // clause. Trimming makes a kind of blanks count as no filter.
    sql += FiltroTipo(kdt::Trim(Tipo));
    // The order decides which invoice comes first, and callers take the header data of the whole
    // operation from that row.
    sql += " order by C.NUMERO_NOTA_FISCAL, C.SERIE_NOTA_FISCAL, C.TIPO_TRANSACAO, C.CONTADOR";
    cdsInformacaoNota.Abre(Db(), sql, {{"Empresa", Empresa}, {"Revenda", Revenda}, {"FatOperacao", FatOperacao}});

    // Reset before the empty check, so flags of a previously loaded customer never survive into
    // this operation.
    incide_pis_st = incide_cofins_st = incide_csll = std::string("N");
    if (cdsInformacaoNota.IsEmpty()) return false;
    cdsInformacaoNota.First();
    // Only customers with FISJUR = 'J' are looked up. If they have no row in FAT_PESSOA_JURIDICA,
    // the flags stay "N".
    if (cdsInformacaoNota.Texto("FISJUR") == "J") {
        auto pj = Db().Query(
                          "select INCIDE_PIS_ST, INCIDE_COFINS_ST, INCIDE_CSLL from FAT_PESSOA_JURIDICA"
                          " where CLIENTE = :Cliente",
                          {{"Cliente", cdsInformacaoNota.Campo("CLIENTE")}})
                      .FirstRow();
        if (pj) {
            incide_pis_st = (*pj)["INCIDE_PIS_ST"].AsString();
            incide_cofins_st = (*pj)["INCIDE_COFINS_ST"].AsString();
            incide_csll = (*pj)["INCIDE_CSLL"].AsString();
        }
    }
    return true;
}

// Decides whether parts and services get separate titles, then opens cdsCondicoesNota with either
// the grouped or the line-by-line query. CarregaInformacaoNota must have loaded at least one
// invoice first, because its first row supplies the customer, the type and TIPO_OS. Returns false
// when no condition line is found.
bool TdmIntegracaoFinanceiraServer::CarregaCondicoesNota(int Empresa, int Revenda, int FatOperacao,
                                                         const std::string& Tipo) {
    const std::string tipo = kdt::Trim(Tipo);
    // The operation type that filters the lines: 'B' looks for "N", 'D' for "T", and other kinds
    // look for themselves. 'V' leaves it empty, so a vehicle invoice takes the lines of every
    // type.
    std::string tipoOperacao;
    if (tipo == "B")
        tipoOperacao = "N";
    else if (tipo == "D")
        tipoOperacao = "T";
    else if (tipo != "V")
        tipoOperacao = tipo;

    cdsInformacaoNota.First();
    const std::string tipoOS = cdsInformacaoNota.Texto("TIPO_OS");
    const bool garantia = tipoOS == "G";

    // Separate titles for parts and services.
    std::string separado = "N";
    std::string unicoGarantia = "N";
    if (auto pa = Db().Query("select TITULO_PECA_SERVICO_SEPARADO, TITULO_UNICO_OS_GARANTIA from FIN_PARAMETRO"
                             " where EMPRESA = :Empresa and REVENDA = :Revenda",
                             {{"Empresa", Empresa}, {"Revenda", Revenda}})
                      .FirstRow()) {
        // A null setting keeps the default "N"; the same holds for the warranty switch below.
        if (!(*pa)["TITULO_PECA_SERVICO_SEPARADO"].IsNull())
            separado = (*pa)["TITULO_PECA_SERVICO_SEPARADO"].AsString();
        if (!(*pa)["TITULO_UNICO_OS_GARANTIA"].IsNull()) unicoGarantia = (*pa)["TITULO_UNICO_OS_GARANTIA"].AsString();
    }
    // For a warranty order the single-title switch wins over separation. The "N" set here also
    // opens the customer lookup below.
    if (separado == "S" && unicoGarantia == "S" && garantia) separado = "N";
    // The customer can only turn separation on, never off: a branch that ends with "S" skips this
    // block.
    if (separado == "N") {
        db::Value cliente = cdsInformacaoNota.Campo("CLIENTE");
        // For this brand, a warranty order with a billing customer filled in uses that customer's
        // settings instead of those of the invoice's customer.
        if (Aplicacao && Aplicacao->Marca() == "ZUMA" && garantia &&
            !kdt::Trim(cdsInformacaoNota.Texto("CLIENTE_FATURAMENTO")).empty())
            cliente = cdsInformacaoNota.Campo("CLIENTE_FATURAMENTO");
        if (auto cl = Db().Query("select SEPARA_TITULO, TITULO_UNICO_OS_GARANTIA from FAT_CLIENTE"
                                 " where CLIENTE = :Cliente",
                                 {{"Cliente", cliente}})
                          .FirstRow()) {
            // A null customer column keeps the branch's value. With a branch of S and S on a
            // warranty order, separado arrives as "N"; a customer with SEPARA_TITULO 'S' and a
            // null warranty switch makes it "S", and the check after the lookup returns it to "N".
            // A customer switch of 'N' would leave it "S".
            if (!(*cl)["SEPARA_TITULO"].IsNull()) separado = (*cl)["SEPARA_TITULO"].AsString();
            if (!(*cl)["TITULO_UNICO_OS_GARANTIA"].IsNull())
                unicoGarantia = (*cl)["TITULO_UNICO_OS_GARANTIA"].AsString();
        }
        if (separado == "S" && unicoGarantia == "S" && garantia) separado = "N";
    }
    sPvTituloSeparado = separado;

    // FatOperacao is bound as Operacao here, the name the condition queries use, while the invoice
    // query binds it as FatOperacao.
    const db::Params chave{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Operacao", FatOperacao}};
    // Two things are used from this list: whether any line carries an operation type, and which
    // type comes first by CONDICAO and CONTADOR.
    const auto tipos = Db().Query(
                               "select TIPO_OPERACAO from FAT_OPERACAO_CONDICAO where EMPRESA = :Empresa and"
                               " REVENDA = :Revenda and OPERACAO = :Operacao and TIPO_OPERACAO is not null"
                               " order by CONDICAO, CONTADOR",
                               chave)
                           .Rows();
    const bool saida = cdsInformacaoNota.Texto("TIPO") == "S";

    // Grouping needs all five conditions: not a front-register sale, no operation type to filter
    // by, no separate titles, at least one typed line, and an outbound invoice.
    if (!bPvEhFrenteCaixa && tipoOperacao.empty() && separado == "N" && !tipos.empty() && saida) {
        cdsCondicoesNota.Abre(Db(), CondicoesAgrupadas(), chave);
    } else {
        // For kind "N", the type of the first typed line replaces the filter when it is neither
        // blank nor "N". If that line has "S", the lines of type "S" are loaded instead of those
        // of type "N".
        if (!bPvEhFrenteCaixa && !tipos.empty() && saida && tipo == "N") {
            const std::string primeiro = kdt::Trim(tipos.front()["TIPO_OPERACAO"].AsString());
            if (!primeiro.empty() && primeiro != "N") tipoOperacao = primeiro;
        }
        // One flag drives both the SQL text and the parameter, so the placeholder and its bound
        // value are present or absent together.
        const bool filtra = !tipo.empty() && !kdt::Trim(tipoOperacao).empty();
        db::Params params = chave;
        if (filtra) params.Add("TipoOperacao", tipoOperacao);
        cdsCondicoesNota.Abre(Db(), CondicoesSimples(filtra), params);
    }
    cdsCondicoesNota.First();
    return !cdsCondicoesNota.IsEmpty();
}

// Updates the customer's invoice statistics from the totals of this run. A database error ends the
// method quietly; updates made before it are not undone here, and other kinds of exception still
// reach the caller.
void TdmIntegracaoFinanceiraServer::AtualizaFaturamentoCliente(std::int64_t Cliente, const std::string&, double Data) {
    try {
        cdsInformacaoNota.First();
        const bool saidaNormal =
            cdsInformacaoNota.Texto("TIPO") == "S" && cdsInformacaoNota.Texto("SUBTIPO_TRANSACAO") == "N";
        // Drops the time of day, so the statistics hold whole dates.
        const db::Value data = db::Value::Date(std::floor(Data));
        // Read before any update, so the comparisons below see the values from before this
        // invoice.
        auto cliente = Db().Query(
                               "select VAL_MAIOR_FATURA, VAL_PRIMEIRA_FATURA, DTA_ULTIMO_MOVIMENTO from FAT_CLIENTE"
                               " where CLIENTE = :Cliente",
                               {{"Cliente", Cliente}})
                           .FirstRow();
        if (!cliente) return;
        if (saidaNormal) {
            // With no billed total, the last, largest and first invoice columns stay as they are,
            // but the last purchase and movement date further down are still written.
            if (ValorTotalFaturado > 0) {
                // Rounds to cents: 1234.567 is stored as 1234.57.
                const double valor = std::round(ValorTotalFaturado * 100) / 100;
                Db().Execute(
                    "update FAT_CLIENTE set VAL_ULTIMA_FATURA = :Valor, DTA_ULTIMA_FATURA = :Data"
                    " where CLIENTE = :Cliente",
                    {{"Valor", valor}, {"Data", data}, {"Cliente", Cliente}});
                // Strictly greater, so an invoice that merely equals the stored maximum keeps the
                // date of the earlier one.
                if (ValorTotalFaturado > (*cliente)["VAL_MAIOR_FATURA"].AsFloat())
                    Db().Execute(
                        "update FAT_CLIENTE set VAL_MAIOR_FATURA = :Valor, DTA_MAIOR_FATURA = :Data"
                        " where CLIENTE = :Cliente",
                        {{"Valor", valor}, {"Data", data}, {"Cliente", Cliente}});
                const db::Value& primeira = (*cliente)["VAL_PRIMEIRA_FATURA"];
                // Null or practically zero means that no first invoice has been recorded. Once a
                // real amount is stored, later invoices leave it and its date alone.
                if (primeira.IsNull() || std::fabs(primeira.AsFloat()) < 0.001)
                    Db().Execute(
                        "update FAT_CLIENTE set VAL_PRIMEIRA_FATURA = :Valor, DTA_PRIMEIRA_FATURA = :Data"
                        " where CLIENTE = :Cliente",
                        {{"Valor", valor}, {"Data", data}, {"Cliente", Cliente}});
            }
            Db().Execute(
                "update FAT_CLIENTE set VAL_ULTIMA_COMPRA = :Valor, DTA_ULTIMO_MOVIMENTO = :Data"
                " where CLIENTE = :Cliente",
                {{"Valor", std::round(ValorTotalNota * 100) / 100}, {"Data", data}, {"Cliente", Cliente}});
        } else {
            // Inbound invoices and subtypes other than 'N' only move the last movement date. Whole
            // days are compared, so a stored 45000.25 and a Data of 45000.75 are the same day and
            // no update is sent.
            const db::Value& ultimo = (*cliente)["DTA_ULTIMO_MOVIMENTO"];
            if (ultimo.IsNull() || std::floor(ultimo.AsDateTime()) != std::floor(Data))
                Db().Execute("update FAT_CLIENTE set DTA_ULTIMO_MOVIMENTO = :Data where CLIENTE = :Cliente",
                             {{"Data", data}, {"Cliente", Cliente}});
        }
    } catch (const db::DbError&) {
        // The statistics never fail the integration.
    }
}

}  // namespace dms
