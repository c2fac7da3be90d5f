// The entry-note payables of the new vehicles a normal outgoing invoice
// sells: their due date moves to a number of calendar or working days after
// the sale (never before the entry note's document date plus a grace), or
// the one payable a commercialisation policy covers is replaced by the
// instalments of the condition the policy chooses for the days in stock.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../caixa/caixa_comum.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/strings.h"
#include "regras_comum.h"

namespace dms {

using caixa::Arredonda2;
using caixa::CampoDe;
using caixa::SoData;

namespace regras {

// Walks forward one calendar day at a time and counts just the days VerificaDiaUtil accepts. The
// starting day is not counted, so with a positive Dias the result is itself a working day: three
// days from a Friday, with Saturday and Sunday refused, give Wednesday. Zero or a negative Dias
// returns Data unchanged, working day or not. The loop has no other limit than the count, so it
// relies on VerificaDiaUtil accepting enough days. The bank-guarantee rule calls this too.
double SomaDiasUteis(TdmIntegracaoFinanceiraServer& m, int Empresa, int Revenda, const std::string& BancoDados,
                     double Data, int Dias) {
    double data = Data;
    for (int contados = 0; contados < Dias;) {
        data += 1;
        if (m.VerificaDiaUtil(Empresa, Revenda, BancoDados, data)) ++contados;
    }
    return data;
}

}  // namespace regras

namespace {

// The due-date rule of the branch or of a commercialisation type.
struct RegraVencimento {
    // While this is false the payable is left alone, whatever the other fields hold.
    bool definida = false;
    int dias = 0;
    // Zero stands for no policy, so a "P" rule with zero here is treated as a calendar-day rule.
    int politica = 0;
    // "U" counts working days and "P" with a policy splits the payable into instalments. Every
    // other value, blank included, adds calendar days.
    std::string tipo;
    // Calendar days added to the entry note's document date to get the earliest due date allowed.
    int carencia = 0;
};

// Makes null and zero indistinguishable, so code that has to tell them apart must test IsNull
// before calling this.
int InteiroOuZero(const db::Value& v) { return v.IsNull() ? 0 : v.AsInteger(); }

// The rule of a row holding DIAS_VENCIMENTO_VEICULO, POLITICA_COMERCIALIZACAO,
// TIPO_DIAS_VENCIMENTO and DIAS_CARENCIA; not defined unless the days or the
// policy are set.
RegraVencimento RegraDe(const db::Row& r) {
    RegraVencimento regra;
    // The null test has to come before the conversions below. A column holding 0 still defines a
    // rule: zero days means due on the sale date, subject to the grace, while two nulls mean that
    // there is no rule at all.
    if (r["DIAS_VENCIMENTO_VEICULO"].IsNull() && r["POLITICA_COMERCIALIZACAO"].IsNull()) return regra;
    regra.definida = true;
    regra.dias = InteiroOuZero(r["DIAS_VENCIMENTO_VEICULO"]);
    regra.politica = InteiroOuZero(r["POLITICA_COMERCIALIZACAO"]);
    regra.tipo = kdt::Trim(r["TIPO_DIAS_VENCIMENTO"].AsString());
    regra.carencia = InteiroOuZero(r["DIAS_CARENCIA"]);
    return regra;
}

// The origin codes of a commercialisation type's list ("1, 5, 7"): each
// whole number, to be bound as a parameter of its own (an item that is not
// one cannot be an origin code and is left out).
std::vector<int> CodigosOrigem(const std::string& lista) {
    std::vector<int> codigos;
    // The size test keeps std::stoi within a 32-bit int: nine digits such as 999999999 fit,
    // whereas 9999999999 would throw. A longer item is dropped just like one that is not a number.
    for (const std::string& item : kdt::StringToStringList(kdt::FiltroVirgula(kdt::Trim(lista)), ",", ""))
        if (kdt::IsNumber(item) && item.size() < 10) codigos.push_back(std::stoi(item));
    return codigos;
}

// The columns of the replaced payable kept in FIN_TITULO_ORIGEM as they
// stand (amounts among them with two decimals).
struct ColunaOrigem {
    const char* nome;
    // True sends a non-null value through Arredonda2 before it is stored; false copies the field
    // as it is.
    bool valor;
};
// Each name is used three times: as a column of the insert, as its parameter name and as the field
// read from the FIN_TITULO row. An entry added here must be valid in all three roles and must not
// repeat a column that the insert already lists by hand.
constexpr ColunaOrigem kColunasOrigem[] = {
    {"TIPO_COBRANCA", false},
    {"DEPARTAMENTO", false},
    {"BANCO", false},
    {"USUARIO", false},
    {"OPERACAO", false},
    {"ORIGEM", false},
    {"DTA_EMISSAO", false},
    {"DTA_VENCIMENTO", false},
    {"DTA_CONTABIL", false},
    {"FATOPERACAO", false},
    {"DIG_AGENCIA_FAVORECIDO", false},
    {"CODIGO_RECEITA_TRIBUTO", false},
    {"MES_ANO_COMPETENCIA", false},
    {"VAL_PREVISTO_PAGTO_INSS", true},
    {"VAL_OUTRAS_ENTIDADES", true},
    {"ATUALIZACAO_MONETARIA", true},
    {"PERIODO_APURACAO", false},
    {"NUMERO_REFERENCIA", false},
    {"VAL_RECEITA_BRUTA_ACUM", true},
    {"PERC_RECEITA_BRUTA_ACUM", true},
    {"ANO_BASE", false},
    {"RENAVAM", false},
    {"UF_PLACA", false},
    {"CODIGO_MUNICIPIO", false},
    {"PLACA_VEICULO", false},
    {"OPCAO_PAGAMENTO", false},
    {"OPCAO_RETIRADA_CRVL", false},
    {"REVENDA_COMPROMISSO", false},
};

}  // namespace

// Runs in one of two modes. With an origin list, each open payable whose ORIGEM is in the list is
// handled; without one, just the payable of highest value is. The rule for a payable is built in
// layers, from branch to commercialisation type to bank days, and then either yields a new due
// date or hands over to BuscaCondicaoPolitica and ParcelaTituloPolitica, which ends the run.
void TdmIntegracaoFinanceiraServer::AtualizaVencimentoNotaEntrada(int Empresa, int Revenda, int FatOperacao,
                                                                  const std::string& BancoDados) {
    db::Connection& conexao = Db();

    // 1. The branch's rule.
    RegraVencimento regra;
    // No parameter row leaves the rule undefined, but the call goes on, since a commercialisation
    // type can still bring a rule of its own.
    if (auto pa = conexao
                      .Query("select DIAS_VENCIMENTO_VEICULO, POLITICA_COMERCIALIZACAO, TIPO_DIAS_VENCIMENTO, "
                             "DIAS_CARENCIA from FIN_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                             {{"Empresa", Empresa}, {"Revenda", Revenda}})
                      .FirstRow())
        regra = RegraDe(*pa);

    // 2. The origins, when the commercialisation type of the first new
    //    vehicle sold has a rule of its own.
    const db::Params chave{{"Empresa", Empresa}, {"FatOperacao", FatOperacao}};
    // Shared by both queries below, so that the origins and the payables come from the same set of
    // vehicles.
    const std::string filtros =
        " where FMC.EMPRESA = :Empresa and FMC.FATOPERACAO = :FatOperacao and TT.TIPO = 'S' and VEI.NOVO_USADO = 'N'";
    bool temOrigens = false;
    std::vector<int> origens;
    if (auto tc =
            conexao
                .Query(std::string("select VTC.ORIGEM, VTC.DIAS_VENCIMENTO_VEICULO, VTC.POLITICA_COMERCIALIZACAO") +
                           regras::kVeiculosNota + filtros,
                       chave)
                .FirstRow()) {
        // An origin list on a type without days or policy is ignored, which leaves the method in
        // its single-payable mode.
        if (!(*tc)["DIAS_VENCIMENTO_VEICULO"].IsNull() || !(*tc)["POLITICA_COMERCIALIZACAO"].IsNull()) {
            const std::string lista = kdt::Trim((*tc)["ORIGEM"].AsString());
            // Judged by the text and not by the parsed codes. A list such as "A, B" yields no code
            // but still counts as a list, so the method stops further down; testing the codes
            // instead would drop the filter and change the largest payable whatever its origin.
            temOrigens = !lista.empty();
            origens = CodigosOrigem(lista);
        }
    }

    // 3. The open payables of the entry notes of those vehicles.
    std::string sql = std::string(
                          "select FTI.TITULO, FTI.DUPLICATA, FTI.CLIENTE, FTI.TIPO, FMC.DTA_ENTRADA_SAIDA, "
                          "VTC.DIAS_VENCIMENTO_VEICULO, VTC.TIPO_DIAS_VENCIMENTO, VTC.POLITICA_COMERCIALIZACAO, "
                          "VTC.DIAS_CARENCIA, FMNE.DTA_ENTRADA_SAIDA as DTA_ENTRADA_SAIDA_NE, "
                          "FMNE.DTA_DOCUMENTO as DTA_DOCUMENTO_NE, FTI.OPERACAO, VGB.BANCO, FTI.REVENDA, "
                          "VEI.DTA_FAT_FABRICA") +
                      regras::kVeiculosNota + " inner join FAT_MOVIMENTO_CAPA FMNE on " +
                      regras::ChaveNotaEntrada("FMNE") +
                      " inner join FIN_TITULO FTI on FTI.EMPRESA = FMNE.EMPRESA and FTI.REVENDA = FMNE.REVENDA and "
                      "FTI.OPERACAO = FMNE.OPERACAO"
                      " left outer join VEI_GARANTIA_BANCARIA VGB on VGB.EMPRESA = FTI.EMPRESA and "
                      "VGB.REVENDA = FTI.REVENDA and VGB.OPERACAO = FTI.OPERACAO" +
                      filtros + " and FTI.TIPO in ('CP', 'AD') and FTI.STATUS = 'EM'";
    db::Params params = chave;
    if (temOrigens) {
        if (origens.empty()) return;  // no code of the list can match a title's origin
        std::string lista;
        for (std::size_t i = 0; i < origens.size(); ++i) {
            const std::string nome = fmt::format("Origem{}", i);
            // Builds one placeholder per code: origins 1 and 5 become ":Origem0, :Origem1", with
            // the values bound separately under the same names.
            lista += (i ? ", :" : ":") + nome;
            params.Add(nome, origens[i]);
        }
        sql += " and FTI.ORIGEM in (" + lista + ")";
    }
    // This order decides which payable is "the first" when there is no origin list: the one with
    // the highest VAL_TITULO.
    sql += " order by FTI.VAL_TITULO desc";
    const std::vector<db::Row> titulos = conexao.Query(sql, params).Rows();

    // 4. Each payable (only the first without origins). The rule starts
    //    from the branch's for every payable: a type's values or a bank's
    //    days belong to that payable's vehicle and operation only.
    for (const db::Row& t : titulos) {
        RegraVencimento atual = regra;
        // A type's rule replaces the branch's as a whole, not field by field. With a branch grace
        // of 5 and a type that sets 10 days but no grace, the payable gets 10 days and a grace of
        // 0.
        if (RegraVencimento doTipo = RegraDe(t); doTipo.definida) atual = doTipo;
        // BANCO comes from the outer join, so it is null for a payable whose operation has no bank
        // guarantee.
        if (!t["BANCO"].IsNull()) {
            auto dias = conexao
                            .Query(
                                "select DIAS_VENCTO_APOS_VENDA from FIN_BANCO where EMPRESA = :Empresa and "
                                "REVENDA = :Revenda and BANCO = :Banco",
                                {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Banco", t["BANCO"]}})
                            .OptionalScalar<int>();
            // The bank changes the number of days and nothing else. It does not set definida, so
            // it has no effect when neither branch nor type has a rule, and the policy path does
            // not use it.
            if (dias) atual.dias = *dias;
        }
        if (atual.definida) {
            const double venda = SoData(t["DTA_ENTRADA_SAIDA"].AsDateTime());
            double data = 0;
            if (atual.tipo == "U") {
                data = regras::SomaDiasUteis(*this, Empresa, Revenda, BancoDados, venda, atual.dias);
            } else if (atual.tipo == "P" && atual.politica != 0) {
                // Days from the entry note's document date to the sale: a document of 1 March and
                // a sale of 31 March give 30.
                const int diasEstoque = static_cast<int>(venda - SoData(t["DTA_DOCUMENTO_NE"].AsDateTime()));
                // The order matters: the lookup leaves the condition it found in
                // iPvCondicaoPolitica, and the split reads it from there. Without a matching range
                // the payable stays as it is.
                if (BuscaCondicaoPolitica(Empresa, Revenda, atual.politica, diasEstoque))
                    ParcelaTituloPolitica(Empresa, Revenda, t["OPERACAO"].AsInteger(), atual.politica);
                // A policy ends the whole method, with or without a condition found; payables
                // further down the list are not visited.
                return;
            } else {
                // Also reached by type "P" without a policy.
                data = venda + atual.dias;
            }
            // With a document date on day 100, a grace of 30, a sale on day 110 and 10 days to
            // pay, 120 is raised to 130. The limit is in calendar days for "U" as well, so a date
            // raised by it need not be a working day.
            const double minimo = SoData(t["DTA_DOCUMENTO_NE"].AsDateTime()) + atual.carencia;
            if (data < minimo) data = minimo;
            try {
                // The key takes the payable's own branch, because the query that found it does not
                // filter on Revenda. The try sits inside the loop, so after a failed update the
                // next payable still gets its turn.
                conexao.Execute(
                    "update FIN_TITULO set DTA_VENCIMENTO = :Vencimento where EMPRESA = :Empresa and "
                    "REVENDA = :Revenda and CLIENTE = :Cliente and TITULO = :Titulo and DUPLICATA = :Duplicata and "
                    "TIPO in ('CP', 'AD')",
                    {{"Vencimento", db::Value::Date(data)},
                     {"Empresa", Empresa},
                     {"Revenda", t["REVENDA"]},
                     {"Cliente", t["CLIENTE"]},
                     {"Titulo", t["TITULO"]},
                     {"Duplicata", t["DUPLICATA"]}});
            } catch (const db::DbError&) {
                // A failed due-date update does not stop the integration.
            }
        }
        // Without origins the loop ends after one payable, even if no rule was defined for it.
        if (!temOrigens) return;
    }
}

// Finds the policy range that holds Dias, both ends included. Where ranges overlap, the one
// starting first wins: with 0 to 30 and 30 to 60, 30 days picks the first. The condition is handed
// over through iPvCondicaoPolitica, which keeps its earlier value when the result is false, so the
// result must be tested before the field is used.
bool TdmIntegracaoFinanceiraServer::BuscaCondicaoPolitica(int Empresa, int Revenda, int Politica, int Dias) {
    auto condicao = Db().Query(
                            "select CONDICAO_PAGAMENTO from FIN_POLITICA_DIAS where EMPRESA = :Empresa and "
                            "REVENDA = :Revenda and POLITICA_COMERCIALIZACAO = :Politica and DIAS_INICIO <= :Dias and "
                            "DIAS_FIM >= :Dias order by DIAS_INICIO",
                            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Politica", Politica}, {"Dias", Dias}})
                        .FirstRow();
    if (!condicao) return false;
    iPvCondicaoPolitica = (*condicao)[0].AsInteger();
    return true;
}

// Takes its condition from iPvCondicaoPolitica, so BuscaCondicaoPolitica must have succeeded
// before. The rows stay in cdsCondicaoDiasPolitica, where ParcelaTituloPolitica checks and then
// walks them.
void TdmIntegracaoFinanceiraServer::CarregaCondicaoDiasPolitica(int Empresa) {
    regras::AbreDiasCondicao(cdsCondicaoDiasPolitica, Db(), Empresa, db::Value::Integer(iPvCondicaoPolitica));
    cdsCondicaoDiasPolitica.First();
}

// Swaps one payable for instalments that add up to its value. The tests that end the method
// quietly all stand before the first delete; keep them there, so that a payable that cannot be
// split is left whole. Exceptions do not leave the method: they set Erro and are logged, which is
// how a caller learns that the work stopped midway.
void TdmIntegracaoFinanceiraServer::ParcelaTituloPolitica(int Empresa, int Revenda, int Operacao, int Politica) {
    db::Connection& conexao = Db();
    try {
        // 1. The operation's payables: a warning for each one no longer open,
        //    and the last numeric duplicate (one byte, as the counter is).
        std::uint8_t ultima = 0;
        // Reads payables of every status, because the new duplicate numbers have to follow those
        // of titles that are no longer open too.
        const auto pagaveis =
            conexao
                .Query(
                    "select TITULO, DUPLICATA, CLIENTE, STATUS from FIN_TITULO where EMPRESA = :Empresa and "
                    "REVENDA = :Revenda and OPERACAO = :Operacao and TIPO = 'CP' order by DUPLICATA",
                    {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Operacao", Operacao}})
                .Rows();
        const std::string bancoDados = Aplicacao ? Aplicacao->BancoDados() : std::string();
        for (const db::Row& r : pagaveis) {
            // This only sends a message. The loop goes on, and an open payable of the same
            // operation can still be split.
            if (kdt::Trim(r["STATUS"].AsString()) != "EM")
                EnviaMensagemFuncao(286, "AVISO DE TRANSF. TÍTULO A PAGAR", bancoDados,
                                    "O título a pagar: <" + r["TITULO"].AsString() + "-" +
                                        kdt::Trim(r["DUPLICATA"].AsString()) + "> do fornecedor: <" +
                                        regras::TextoInteiro(r["CLIENTE"]) +
                                        "> não pode ser alterado a data de emissão e data contábil, por estar" +
                                        " com a situação diferente de EM-Emitida.");
            const std::string duplicata = kdt::Trim(r["DUPLICATA"].AsString());
            // The rows come ordered by DUPLICATA and each numeric one overwrites the counter, so
            // after "00", "01" and "02" it holds 2 and the first instalment gets number 3. Other
            // duplicates are skipped; with no numeric one, numbering starts at 1.
            if (kdt::IsNumber(duplicata)) ultima = static_cast<std::uint8_t>(kdt::StrToInt64Def(duplicata, 0));
        }

        // 2. The one open payable the policy covers.
        cdsTitulosPolitica.Abre(
            conexao,
            "select FT.* from FIN_TITULO FT inner join FIN_POLITICA_ORIGEM PO on "
            "PO.EMPRESA = FT.EMPRESA and PO.REVENDA = FT.REVENDA and PO.ORIGEM = FT.ORIGEM"
            " where FT.EMPRESA = :Empresa and FT.REVENDA = :Revenda and FT.OPERACAO = :Operacao"
            " and FT.TIPO = 'CP' and FT.STATUS = 'EM' and PO.POLITICA_COMERCIALIZACAO = :Politica",
            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Operacao", Operacao}, {"Politica", Politica}});
        // None and several both end here, since a single payable has to supply the total, the key
        // and the descriptive fields of the instalments.
        if (cdsTitulosPolitica.RecordCount() != 1) return;
        cdsTitulosPolitica.First();
        // The fields are still read through this reference after the row is deleted from
        // FIN_TITULO, so the dataset must not be reopened or moved until the last instalment is
        // written.
        const CopiaMemoria& t = cdsTitulosPolitica;

        // The condition's instalments first: a condition without any would
        // leave the payable deleted and nothing in its place.
        CarregaCondicaoDiasPolitica(Empresa);
        if (cdsCondicaoDiasPolitica.IsEmpty()) return;

        // 3. Kept in FIN_TITULO_ORIGEM, then removed with what hangs on it.
        const db::Value emissao = CampoDe(t, "DTA_EMISSAO");
        const db::Value contabil = CampoDe(t, "DTA_CONTABIL");
        const double total = t.Valor("VAL_TITULO");
        // One key serves all four deletes below, so they address the same title.
        const db::Params chaveTitulo{{"Empresa", t.Campo("EMPRESA")}, {"Revenda", t.Campo("REVENDA")},
                                     {"Titulo", t.Campo("TITULO")},   {"Duplicata", t.Campo("DUPLICATA")},
                                     {"Cliente", t.Campo("CLIENTE")}, {"Tipo", t.Campo("TIPO")}};
        const std::string ondeChave =
            " where EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata and "
            "CLIENTE = :Cliente and TIPO = :Tipo";
        // Clears a copy kept earlier under this key, so that the insert below leaves a single one.
        conexao.Execute("delete from FIN_TITULO_ORIGEM" + ondeChave, chaveTitulo);
        {
            std::string nomes =
                "EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_TITULO, PAGAR_RECEBER, AUTORIZACAO, "
                "HISTORICO, STATUS, USUARIO_PREVISAO";
            // Names and placeholders are two separate lists matched by position, so a column added
            // to one needs its counterpart at the same place in the other.
            std::string marcas =
                ":Empresa, :Revenda, :Titulo, :Duplicata, :Cliente, 'CP', :ValTitulo, 'P', 'N', :Historico, 'EM', "
                ":UsuarioPrevisao";
            // HISTORICO is cut to its first 200 characters for this copy, while the instalments
            // take the field uncut. USUARIO is stored twice, here as USUARIO_PREVISAO and under
            // its own name by the loop below.
            db::Params p{
                {"Empresa", Empresa},
                {"Revenda", Revenda},
                {"Titulo", t.Campo("TITULO")},
                {"Duplicata", t.Campo("DUPLICATA")},
                {"Cliente", t.Campo("CLIENTE")},
                {"ValTitulo", Arredonda2(total)},
                {"Historico",
                 t.Nulo("HISTORICO") ? db::Value() : db::Value::String(kdt::Copy(t.Texto("HISTORICO"), 1, 200))},
                {"UsuarioPrevisao", CampoDe(t, "USUARIO")}};
            for (const ColunaOrigem& c : kColunasOrigem) {
                nomes += std::string(", ") + c.nome;
                marcas += std::string(", :") + c.nome;
                // A null amount takes the other branch and is copied as the field stands, without
                // being rounded.
                if (c.valor && !t.Nulo(c.nome))
                    p.Add(c.nome, Arredonda2(t.Valor(c.nome)));
                else
                    p.Add(c.nome, CampoDe(t, c.nome));
            }
            conexao.Execute("insert into FIN_TITULO_ORIGEM (" + nomes + ") values (" + marcas + ")", p);
        }
        // The title goes last, after its copy is stored and the rows that share its key are
        // removed from the other two tables.
        conexao.Execute("delete from FIN_DEVOLUCAO" + ondeChave, chaveTitulo);
        conexao.Execute("delete from VWB_NOTAS_FA3" + ondeChave, chaveTitulo);
        conexao.Execute("delete from FIN_TITULO" + ondeChave, chaveTitulo);

        // 4./5. The policy condition's instalments: each its share of the
        //       total, the last one what is left.
        const db::Value basePcc = t.Nulo("BASE_PCC") ? db::Value() : db::Value::Double(Arredonda2(t.Valor("BASE_PCC")));
        double escrito = 0;
        // Taken before the loop because the last instalment is recognised by its position and is
        // calculated differently.
        const std::size_t parcelas = cdsCondicaoDiasPolitica.RecordCount();
        std::size_t k = 0;
        for (cdsCondicaoDiasPolitica.First(); !cdsCondicaoDiasPolitica.Eof(); cdsCondicaoDiasPolitica.Next(), ++k) {
            // Raised before use, so the first instalment takes the number after the last one
            // found.
            ++ultima;
            // For a total of 100.00 and three shares of 33.33 percent, the first two are 33.33
            // each and the last is 100.00 - 66.66 = 33.34. The last row's own percentage is not
            // used, so rounding differences end up there and the sum matches the total.
            const double valor = k + 1 == parcelas
                                     ? Arredonda2(total - escrito)
                                     : Arredonda2(cdsCondicaoDiasPolitica.Valor("PERAMORTIZA") * total / 100);
            escrito += valor;
            // The issue and accounting dates are those of the replaced payable, but the due date
            // counts calendar days from DataAtual: a QUANTIDADE_DIAS of 30 falls 30 days after it.
            // The grace of the due-date rule plays no part here.
            conexao.Execute(
                "insert into FIN_TITULO (EMPRESA, REVENDA, FATOPERACAO, TIPO, TIPO_COBRANCA, AUTORIZACAO, STATUS, "
                "TITULO, DUPLICATA, CLIENTE, OPERACAO, DEPARTAMENTO, USUARIO, DTA_EMISSAO, DTA_CONTABIL, "
                "DTA_VENCIMENTO, PAGAR_RECEBER, HISTORICO, VAL_TITULO, BANCO, PREVISAO, ORIGEM, BASE_PCC, "
                "DTA_ULTIMA_ALTERACAO) values (:Empresa, :Revenda, :FatOperacao, 'CP', 'S', 'S', 'EM', :Titulo, "
                ":Duplicata, :Cliente, :Operacao, :Departamento, :Usuario, :DtaEmissao, :DtaContabil, "
                ":DtaVencimento, 'P', :Historico, :ValTitulo, :Banco, 'N', :Origem, :BasePcc, :DtaUltimaAlteracao)",
                {{"Empresa", Empresa},
                 {"Revenda", Revenda},
                 {"FatOperacao", CampoDe(t, "FATOPERACAO")},
                 {"Titulo", t.Campo("TITULO")},
                 {"Duplicata", PreencheZerosEsquerda(ultima, 2)},
                 {"Cliente", t.Campo("CLIENTE")},
                 {"Operacao", CampoDe(t, "OPERACAO")},
                 {"Departamento", CampoDe(t, "DEPARTAMENTO")},
                 {"Usuario", CampoDe(t, "USUARIO")},
                 {"DtaEmissao", emissao},
                 {"DtaContabil", contabil},
                 {"DtaVencimento",
                  db::Value::Date(SoData(DataAtual) + cdsCondicaoDiasPolitica.Inteiro("QUANTIDADE_DIAS"))},
                 {"Historico", CampoDe(t, "HISTORICO")},
                 {"ValTitulo", valor},
                 {"Banco", CampoDe(t, "BANCO")},
                 {"Origem", CampoDe(t, "ORIGEM")},
                 {"BasePcc", basePcc},
                 {"DtaUltimaAlteracao", db::Value::DateTime(DataAtual)}});
        }
    } catch (const std::exception& e) {
        // A failure counts as an error here, unlike a failed due-date update, because the original
        // payable may already be deleted by then.
        Erro = true;
        RegistraErro("ParcelaTituloPolitica: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(), "",
                     "Erro ao parcelar o título a pagar pela política de comercialização.");
    }
}

}  // namespace dms
