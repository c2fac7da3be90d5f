// Assets ended or created as a whole: disposal rows and the total of the
// partial ones, the capitalisation of a project into a new asset and the
// correction of its disposal values, and copies of an asset.
#include <stdexcept>
#include <vector>

#include "conversoes.h"
#include "dms/aplicacao.h"
#include "dms/ativo_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"

namespace dms {

using namespace ativo;

namespace {

// The asset columns a new asset takes from the one it comes from, up to the
// corporate depreciation start.
constexpr const char* kColunasCopiadas =
    "DES_BEM, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, CONTADOR_NOTA_FISCAL, FORNECEDOR, DTA_AQUISICAO, "
    "TIPO_MOVIMENTO, DTA_MOVIMENTO, DTA_INICIO_DEPRECIACAO, TAXA_DEPRECIACAO, VAL_ORIGINAL, VAL_ORIGINAL_COMPL, "
    "VAL_ICMS, NRO_LIVRO, FOLHA_LIVRO, DTA_VEN_GARANTIA, CONTA_PATRIMONIAL, CENTRO_CUSTO, LOCAL, PLANTA_SEGURO, "
    "ESPECIE, APOLICE, CALCULA_PIS, CALCULA_COFINS, VAL_SOCIETARIO, VAL_RESIDUAL_SOCIETARIO, "
    "TAXA_DEPRECIACAO_SOCIETARIO, REVENDA_LOCALIZACAO, DTA_INICIO_DEPR_SOCIETARIO";

// CopiaConfQtd uses this text twice in one statement, as the insert list and as the select list,
// which keeps source and target columns matched by position. The asset key and DTA_PROCESSAMENTO
// stay out because a copy gets its own. A column added to the table is not copied until it is
// added here.
constexpr const char* kColunasDepreciacao =
    "PERIODO, TIPO_REGISTRO, DTA_DEPRECIACAO, VAL_ORIGINAL_CORRIGIDO, VAL_DEPRECIACAO, VAL_CORRECAO, VAL_PIS, "
    "VAL_COFINS, VAL_DEPR_ACUM_CORRIGIDA, VAL_CORRECAO_DEPR, ULT_DEPRECIACAO, VAL_ORIG_CORR_COMPL, "
    "VAL_DEPRECIACAO_COMPL, VAL_CORRECAO_COMPL, VAL_PIS_COMPL, VAL_COFINS_COMPL, VAL_DEPR_ACUM_CORR_COMPL, "
    "VAL_CORRECAO_DEPR_COMPL";

// The same double use for the corporate book, which has a residual value but none of the
// complementary or correction columns.
constexpr const char* kColunasSocietario =
    "PERIODO, TIPO_REGISTRO, DTA_DEPRECIACAO, VAL_ORIGINAL, VAL_RESIDUAL, VAL_DEPRECIACAO, VAL_DEPR_ACUM, "
    "ULT_DEPRECIACAO, VAL_PIS, VAL_COFINS";

}  // namespace

// Writes the closing record of an asset in one book: all values zero and ULT_DEPRECIACAO 'S'.
// Selecting from AFX_BEM without AGREGADO gives one record per row of the asset, so an asset with
// AGREGADO 0, 1 and 2 gets three. Nothing is cleared here: the caller must first make sure that
// the period holds no record of type 0, or the same key would be inserted twice. An asset without
// rows gets no record.
void TdmAtivoServer::GravaRegistrosFinais(int empresa, int revenda, long long bem, int periodo, double data,
                                          const std::string& tabela) {
    const db::Params p{
        {"Empresa", empresa}, {"Revenda", revenda}, {"Bem", bem}, {"Periodo", periodo}, {"Data", DataSql(data)}};
    // The name is compared exactly, and anything other than "AFX_DEPRECIACAO" goes to the
    // corporate book, so callers must pass one of the two literals as written.
    if (tabela == "AFX_DEPRECIACAO") {
        // The constants match the column list by position: seven zeros for the main values, 'S'
        // for ULT_DEPRECIACAO, then seven zeros for the complementary ones. A new column needs its
        // constant at the same place.
        Db().Execute(
            "insert into AFX_DEPRECIACAO (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, TIPO_REGISTRO, "
            "DTA_DEPRECIACAO, VAL_ORIGINAL_CORRIGIDO, VAL_DEPRECIACAO, VAL_CORRECAO, VAL_PIS, VAL_COFINS, "
            "VAL_DEPR_ACUM_CORRIGIDA, VAL_CORRECAO_DEPR, ULT_DEPRECIACAO, VAL_ORIG_CORR_COMPL, "
            "VAL_DEPRECIACAO_COMPL, VAL_CORRECAO_COMPL, VAL_PIS_COMPL, VAL_COFINS_COMPL, "
            "VAL_DEPR_ACUM_CORR_COMPL, VAL_CORRECAO_DEPR_COMPL, DTA_PROCESSAMENTO) "
            "select EMPRESA, REVENDA, BEM, AGREGADO, :Periodo, 0, :Data, 0, 0, 0, 0, 0, 0, 0, 'S', 0, 0, 0, "
            "0, 0, 0, 0, current_timestamp from AFX_BEM where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and BEM = :Bem",
            p);
    } else {
        // By position again: four zeros from VAL_ORIGINAL to VAL_DEPR_ACUM, 'S', and two zeros for
        // the taxes.
        Db().Execute(
            "insert into AFX_DEPRECIACAO_SOCIETARIO (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, "
            "TIPO_REGISTRO, DTA_DEPRECIACAO, VAL_ORIGINAL, VAL_RESIDUAL, VAL_DEPRECIACAO, VAL_DEPR_ACUM, "
            "ULT_DEPRECIACAO, VAL_PIS, VAL_COFINS, DTA_PROCESSAMENTO) "
            "select EMPRESA, REVENDA, BEM, AGREGADO, :Periodo, 0, :Data, 0, 0, 0, 0, 'S', 0, 0, "
            "current_timestamp from AFX_BEM where EMPRESA = :Empresa and REVENDA = :Revenda and BEM = :Bem",
            p);
    }
}

// Adds a single disposal row in the current period and touches neither the asset nor its
// depreciation records. Errors reach the caller as exceptions, unlike in the project methods
// below, which turn them into false.
void TdmAtivoServer::IncluiBaixa(const std::string& pBem, const std::string& pAgregado, const std::string& pTipoBaixa,
                                 const std::string& pTipoMovimento, const std::string& pNumeroNotaFiscal,
                                 const std::string& pSerieNotaFiscal, const std::string& pEmpresa,
                                 const std::string& pRevenda, const std::string& pDtaBaixa, double pValBaixa,
                                 double pValBaixaCompl, double pValBaixaSocietario, double pValVenda) {
    const int empresa = static_cast<int>(Inteiro(pEmpresa));
    const int revenda = static_cast<int>(Inteiro(pRevenda));
    // The period comes from PeriodoAtual, which reads the session's branch; a disposal for another
    // branch would be booked in a period that is not its own.
    if (empresa != EmpresaSessao() || revenda != RevendaSessao())
        throw std::runtime_error("A baixa deve ser da empresa e da revenda da sessão.");
    const long long bem = Inteiro(pBem);
    const long long agregado = Inteiro(pAgregado);
    const double data = Data(pDtaBaixa);
    // An asset row that does not exist ends the call quietly, with no disposal and no exception.
    if (Db().Query(std::string("select count(*) from AFX_BEM where ") + kFiltroBem,
                   {{"Empresa", empresa}, {"Revenda", revenda}, {"Bem", bem}, {"Agregado", agregado}})
            .Scalar<int>() == 0)
        return;
    // The next number of this asset row over all periods: after disposals 1 and 2 it is 3. The
    // casts only serve UltimoContador, which takes the asset key as doubles.
    const int contador =
        UltimoContador(empresa, revenda, static_cast<double>(bem), static_cast<double>(agregado), "AFX_BAIXA") + 1;
    // The disposal type is stored as it comes, and TotalBaixaParcial later counts only rows where
    // it is exactly 'P'. A blank movement type, invoice number or series is stored as NULL through
    // FormataValorSQL, whereas the amounts are doubles and always carry a value.
    Db().Execute(
        "insert into AFX_BAIXA (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, CONTADOR, PARCIAL_TOTAL, "
        "DTA_BAIXA, TIPO_MOVIMENTO, VAL_BAIXA, VAL_BAIXA_COMPL, VAL_BAIXA_SOCIETARIO, VAL_VENDA, "
        "NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, DTA_PROCESSAMENTO) values (:Empresa, :Revenda, :Bem, "
        ":Agregado, :Periodo, :Contador, :Tipo, :Data, :Movimento, :Valor, :Compl, :Societario, :Venda, "
        ":Nota, :Serie, current_timestamp)",
        {{"Empresa", empresa},
         {"Revenda", revenda},
         {"Bem", bem},
         {"Agregado", agregado},
         {"Periodo", PeriodoAtual()},
         {"Contador", contador},
         {"Tipo", FormataValorSQL(pTipoBaixa, "A")},
         {"Data", DataSql(data)},
         {"Movimento", FormataValorSQL(pTipoMovimento, "N")},
         {"Valor", Centavos(pValBaixa)},
         {"Compl", Centavos(pValBaixaCompl)},
         {"Societario", Centavos(pValBaixaSocietario)},
         {"Venda", Centavos(pValVenda)},
         {"Nota", FormataValorSQL(pNumeroNotaFiscal, "N")},
         {"Serie", FormataValorSQL(pSerieNotaFiscal, "A")}});
}

// Sums the partial disposals that the last depreciation has not yet passed, counting one made on
// the very day of that depreciation. With 100 disposed on 10/03, 50 on 05/04 and a last record of
// 31/03, the total is 50. Without any depreciation record, coalesce compares DTA_BAIXA with
// itself, so both count and the total is 150.
double TdmAtivoServer::TotalBaixaParcial(const std::string& Empresa, const std::string& Revenda, const std::string& Bem,
                                         const std::string& Agregado, int TipoValor) {
    // Any other kind is answered with 0 before a query is built, which leaves just two literals
    // that can become the column name.
    if (TipoValor != 0 && TipoValor != 1) return 0;
    const std::string coluna = TipoValor == 0 ? "VAL_BAIXA" : "VAL_BAIXA_COMPL";
    // sum() over no rows is null, and value_or turns that into 0.
    return Db()
        .Query("select sum(B." + coluna +
                   ") from AFX_BAIXA B where B.EMPRESA = :Empresa and B.REVENDA = :Revenda and B.BEM = :Bem "
                   "and B.AGREGADO = :Agregado and B.PARCIAL_TOTAL = 'P' and B.DTA_BAIXA >= coalesce("
                   "(select max(R.DTA_DEPRECIACAO) from AFX_DEPRECIACAO R where R.EMPRESA = B.EMPRESA "
                   "and R.REVENDA = B.REVENDA and R.BEM = B.BEM and R.AGREGADO = B.AGREGADO), B.DTA_BAIXA)",
               {{"Empresa", Inteiro(Empresa)},
                {"Revenda", Inteiro(Revenda)},
                {"Bem", Inteiro(Bem)},
                {"Agregado", Inteiro(Agregado)}})
        .OptionalScalar<double>()
        .value_or(0);
}

// Turns a project into asset pNumBemImobiliza: it creates the asset with the project's total
// value, opens its books, closes the project, disposes of every project row in full and writes the
// closing records. All of it runs in one transaction, since half of it would count the value twice
// or not at all. The caller learns only true or false, never the cause.
bool TdmAtivoServer::ImobilizaProjeto(const std::string& pNumBemImobiliza, const std::string& pTipoMov,
                                      const std::string& pEmpresa, const std::string& pRevenda, const std::string& pBem,
                                      const std::string& pTipoMovBaixa, const std::string& pAquisicao, int pAgregado,
                                      bool pCapitalSocietario) {
    try {
        // The texts are converted before the transaction opens, so one that raises ends the call
        // with nothing started.
        const int empresa = static_cast<int>(Inteiro(pEmpresa));
        const int revenda = static_cast<int>(Inteiro(pRevenda));
        const long long projeto = Inteiro(pBem);
        const long long novo = Inteiro(pNumBemImobiliza);
        const double data = Data(pAquisicao);
        db::RunInTransaction(Db(), [&] {
            // Read once, so that the new asset's records, the disposals and the closing records
            // all carry the same period.
            const int periodo = PeriodoAtual();
            const db::Params doProjeto{{"Empresa", empresa}, {"Revenda", revenda}, {"Bem", projeto}};
            // The total covers every AGREGADO of the project: a main row of 1000 with two further
            // rows of 200 and 300 gives 1500.
            const double total = Db().Query(
                                         "select sum(VAL_ORIGINAL) from AFX_BEM where EMPRESA = :Empresa "
                                         "and REVENDA = :Revenda and BEM = :Bem",
                                         doProjeto)
                                     .OptionalScalar<double>()
                                     .value_or(0);
            // The project's key stays under Empresa, Revenda and Bem, while the new asset is Novo.
            // Statements that write the new asset must use :Novo, and those that close the project
            // :Bem.
            db::Params p = doProjeto;
            p.Add("Novo", novo)
                .Add("Data", DataSql(data))
                .Add("Tipo", FormataValorSQL(pTipoMov, "N"))
                .Add("Total", Centavos(total))
                .Add("Periodo", periodo);
            // The new asset is a single row with AGREGADO 0. Its description, accounts and rates
            // come from the project's main row alone, while VAL_ORIGINAL is the total of all rows,
            // 1500 in the example. Acquisition, movement and start of depreciation all take the
            // capitalisation date, so the project's own dates do not carry over.
            const auto inseridos = Executa(
                Db(),
                "insert into AFX_BEM (EMPRESA, REVENDA, BEM, AGREGADO, DES_BEM, NUMERO_NOTA_FISCAL, "
                "SERIE_NOTA_FISCAL, CONTADOR_NOTA_FISCAL, FORNECEDOR, DTA_AQUISICAO, TIPO_MOVIMENTO, DTA_MOVIMENTO, "
                "DTA_INICIO_DEPRECIACAO, TAXA_DEPRECIACAO, VAL_ORIGINAL, VAL_ORIGINAL_COMPL, VAL_ICMS, NRO_LIVRO, "
                "FOLHA_LIVRO, DTA_VEN_GARANTIA, CONTA_PATRIMONIAL, CENTRO_CUSTO, LOCAL, PLANTA_SEGURO, ESPECIE, "
                "APOLICE, CALCULA_PIS, CALCULA_COFINS, VAL_SOCIETARIO, VAL_RESIDUAL_SOCIETARIO, "
                "TAXA_DEPRECIACAO_SOCIETARIO, REVENDA_LOCALIZACAO, DTA_INICIO_DEPR_SOCIETARIO, EMPRESA_ORIGEM, "
                "REVENDA_ORIGEM, BEM_ORIGEM, AGREGADO_ORIGEM, POSICAO_FISCAL, PISCOFINS_AQUISICAO, "
                "DTA_PROCESSAMENTO) select EMPRESA, REVENDA, :Novo, 0, DES_BEM, NUMERO_NOTA_FISCAL, "
                "SERIE_NOTA_FISCAL, CONTADOR_NOTA_FISCAL, FORNECEDOR, :Data, :Tipo, :Data, :Data, TAXA_DEPRECIACAO, "
                ":Total, VAL_ORIGINAL_COMPL, VAL_ICMS, NRO_LIVRO, FOLHA_LIVRO, DTA_VEN_GARANTIA, CONTA_PATRIMONIAL, "
                "CENTRO_CUSTO, LOCAL, PLANTA_SEGURO, ESPECIE, APOLICE, CALCULA_PIS, CALCULA_COFINS, VAL_SOCIETARIO, "
                "VAL_RESIDUAL_SOCIETARIO, TAXA_DEPRECIACAO_SOCIETARIO, REVENDA_LOCALIZACAO, "
                "DTA_INICIO_DEPR_SOCIETARIO, EMPRESA_ORIGEM, REVENDA_ORIGEM, BEM_ORIGEM, AGREGADO_ORIGEM, "
                "POSICAO_FISCAL, PISCOFINS_AQUISICAO, current_timestamp from AFX_BEM where EMPRESA = :Empresa "
                "and REVENDA = :Revenda and BEM = :Bem and AGREGADO = 0",
                p);
            // Without a row at AGREGADO 0 the select finds nothing and the insert succeeds with no
            // rows. Raising here abandons the transaction before depreciation records are written
            // for an asset that was never created.
            if (inseridos == 0) throw std::runtime_error("O projeto não tem o bem principal.");

            // The opening record of the new asset: the total as corrected original value, no
            // depreciation yet, and ULT_DEPRECIACAO 'N', in contrast to the 'S' of the closing
            // records that the project gets below.
            Executa(Db(),
                    "insert into AFX_DEPRECIACAO (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, TIPO_REGISTRO, "
                    "DTA_DEPRECIACAO, VAL_ORIGINAL_CORRIGIDO, VAL_DEPRECIACAO, VAL_CORRECAO, VAL_PIS, "
                    "VAL_COFINS, VAL_DEPR_ACUM_CORRIGIDA, VAL_CORRECAO_DEPR, ULT_DEPRECIACAO, "
                    "VAL_ORIG_CORR_COMPL, VAL_DEPRECIACAO_COMPL, VAL_CORRECAO_COMPL, VAL_PIS_COMPL, "
                    "VAL_COFINS_COMPL, VAL_DEPR_ACUM_CORR_COMPL, VAL_CORRECAO_DEPR_COMPL, DTA_PROCESSAMENTO) "
                    "values (:Empresa, :Revenda, :Novo, 0, :Periodo, 0, :Data, :Total, 0, 0, 0, 0, 0, 0, 'N', "
                    "0, 0, 0, 0, 0, 0, 0, current_timestamp)",
                    p);
            // The corporate book opens with the same total and a residual value of 0, and only
            // when the caller says that this book is kept.
            if (pCapitalSocietario)
                Executa(Db(),
                        "insert into AFX_DEPRECIACAO_SOCIETARIO (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, "
                        "TIPO_REGISTRO, DTA_DEPRECIACAO, VAL_ORIGINAL, VAL_RESIDUAL, VAL_DEPRECIACAO, "
                        "VAL_DEPR_ACUM, ULT_DEPRECIACAO, VAL_PIS, VAL_COFINS, DTA_PROCESSAMENTO) values "
                        "(:Empresa, :Revenda, :Novo, 0, :Periodo, 0, :Data, :Total, 0, 0, 0, 'N', 0, 0, "
                        "current_timestamp)",
                        p);

            // The project is closed through its main row only, dated with the day on which the new
            // asset begins.
            Executa(Db(),
                    "update AFX_PROJETO set SITUACAO = 9, DTA_FECHAMENTO = :Data where EMPRESA = :Empresa "
                    "and REVENDA = :Revenda and BEM = :Bem and AGREGADO = 0",
                    p);

            // The number is read for the row named by pAgregado and then given to every row of the
            // project. Rows may share it, because AGREGADO is part of the key of a disposal.
            const int contador = UltimoContador(empresa, revenda, static_cast<double>(projeto),
                                                static_cast<double>(pAgregado), "AFX_BAIXA") +
                                 1;
            // A copy, so that the counter and the disposal type stay out of the set that the later
            // statements still use.
            db::Params baixa = p;
            baixa.Add("Contador", contador).Add("TipoBaixa", FormataValorSQL(pTipoMovBaixa, "N"));
            // One full disposal ('T') per project row, each with that row's own value: 1000, 200
            // and 300, which together match the 1500 given to the new asset. The sale value is 0
            // because nothing is sold. VAL_SOCIETARIO may be null in the asset, hence the
            // coalesce. Being 'T', these rows do not enter TotalBaixaParcial.
            Executa(Db(),
                    "insert into AFX_BAIXA (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, CONTADOR, PARCIAL_TOTAL, "
                    "DTA_BAIXA, TIPO_MOVIMENTO, VAL_BAIXA, VAL_VENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "VAL_BAIXA_COMPL, VAL_BAIXA_SOCIETARIO, DTA_PROCESSAMENTO) select EMPRESA, REVENDA, BEM, "
                    "AGREGADO, :Periodo, :Contador, 'T', :Data, :TipoBaixa, VAL_ORIGINAL, 0, 0, ' ', "
                    "VAL_ORIGINAL_COMPL, coalesce(VAL_SOCIETARIO, 0), current_timestamp from AFX_BEM "
                    "where EMPRESA = :Empresa and REVENDA = :Revenda and BEM = :Bem",
                    baixa);

            // The project may already have records of type 0 in this period, and
            // GravaRegistrosFinais inserts under the same key, so they have to go first. The
            // delete covers all AGREGADO values, as that insert does. The opening record written
            // above is not hit, since it belongs to another BEM.
            Executa(Db(),
                    "delete from AFX_DEPRECIACAO where EMPRESA = :Empresa and REVENDA = :Revenda "
                    "and BEM = :Bem and PERIODO = :Periodo and TIPO_REGISTRO = 0",
                    p);
            GravaRegistrosFinais(empresa, revenda, projeto, periodo, data, "AFX_DEPRECIACAO");
            if (pCapitalSocietario) {
                // The same order for the corporate book: clear the period, then write the closing
                // records.
                Executa(Db(),
                        "delete from AFX_DEPRECIACAO_SOCIETARIO where EMPRESA = :Empresa "
                        "and REVENDA = :Revenda and BEM = :Bem and PERIODO = :Periodo and TIPO_REGISTRO = 0",
                        p);
                GravaRegistrosFinais(empresa, revenda, projeto, periodo, data, "AFX_DEPRECIACAO_SOCIETARIO");
            }
        });
        // Reached only once RunInTransaction has returned without an exception.
        return true;
    } catch (...) {
        return false;
    }
}

// Replaces the values of a disposal already made and adds closing records where the period has
// none; those that exist stay as they are. The period comes from the caller instead of
// PeriodoAtual, so the correction reaches the period of the disposal even when that is no longer
// the current one.
bool TdmAtivoServer::CorrigeProjeto(const std::string& pEmpresa, const std::string& pRevenda, const std::string& pBem,
                                    const std::string& pAgregado, const std::string& pAquisicao, double pVal_original,
                                    double pVal_Comple, double pVal_Soci, bool pCapitalSocietario, int pPeriodo) {
    try {
        // ChaveBem is filled by position, so the order must stay company, branch, asset, AGREGADO.
        const ChaveBem r{static_cast<int>(Inteiro(pEmpresa)), static_cast<int>(Inteiro(pRevenda)), Inteiro(pBem),
                         Inteiro(pAgregado)};
        const double data = Data(pAquisicao);
        db::RunInTransaction(Db(), [&] {
            // The amounts are set, not added: a disposal of 1500 corrected to 1800 is passed as
            // 1800. The filter goes by asset row and period, without the counter, and an update
            // that finds no row does not stop the method.
            Db().Execute(std::string("update AFX_BAIXA set VAL_BAIXA = :Valor, VAL_BAIXA_COMPL = :Compl, "
                                     "VAL_BAIXA_SOCIETARIO = :Societario where ") +
                             kFiltroBem + " and PERIODO = :Periodo",
                         {{"Empresa", r.empresa},
                          {"Revenda", r.revenda},
                          {"Bem", r.bem},
                          {"Agregado", r.agregado},
                          {"Periodo", pPeriodo},
                          {"Valor", Centavos(pVal_original)},
                          {"Compl", Centavos(pVal_Comple)},
                          {"Societario", Centavos(pVal_Soci)}});
            // The test must come first, because GravaRegistrosFinais only inserts and would repeat
            // the key of a record already there.
            if (SemDepreciacao(r, pPeriodo, "AFX_DEPRECIACAO"))
                GravaRegistrosFinais(r.empresa, r.revenda, r.bem, pPeriodo, data, "AFX_DEPRECIACAO");
            // Each book is tested by itself, so one missing record can be added while the other
            // book is left alone. Without the corporate book the second test is not even run.
            if (pCapitalSocietario && SemDepreciacao(r, pPeriodo, "AFX_DEPRECIACAO_SOCIETARIO"))
                GravaRegistrosFinais(r.empresa, r.revenda, r.bem, pPeriodo, data, "AFX_DEPRECIACAO_SOCIETARIO");
        });
        return true;
    } catch (...) {
        return false;
    }
}

// pQuantidade is the number of equal assets wanted, the original included. For asset 10 and
// quantity 3, with 10 the highest number in the branch, it creates 11 and 12 and answers "10",
// "11" and "12", each followed by a line break. A failure gives an empty string, which a success
// cannot, since the original's number line is always in it.
std::string TdmAtivoServer::CopiaConfQtd(int pQuantidade, int pEmpresa, int pRevenda, const std::string& pBem,
                                         bool pCapitalSocietario) {
    try {
        const long long bem = Inteiro(pBem);
        std::string resposta = kdt::Trim(pBem) + "\r\n";
        db::RunInTransaction(Db(), [&] {
            // Starts at 1 because the original counts as the first: quantity 3 runs twice, and 1,
            // 0 or a negative quantity copies nothing and returns the original's number alone.
            for (int i = 1; i < pQuantidade; ++i) {
                // The highest number of the whole branch plus one, not the original's plus one. It
                // is read again on each pass and sees the copy inserted just before in the same
                // transaction, so with 120 as the highest the copies become 121 and 122.
                const long long novo = Db().Query(
                                               "select max(BEM) from AFX_BEM where EMPRESA = :Empresa "
                                               "and REVENDA = :Revenda",
                                               {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                                           .OptionalScalar<long long>()
                                           .value_or(0) +
                                       1;
                const db::Params p{{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Bem", bem}, {"Novo", novo}};
                // Only the main row is copied, so further AGREGADO rows of the original get no
                // counterpart. Columns outside the list, such as BEM_ORIGEM or POSICAO_FISCAL, are
                // not carried over and take whatever the table gives by default.
                Db().Execute(std::string("insert into AFX_BEM (EMPRESA, REVENDA, BEM, AGREGADO, ") + kColunasCopiadas +
                                 ", DTA_PROCESSAMENTO) select EMPRESA, REVENDA, :Novo, AGREGADO, " + kColunasCopiadas +
                                 ", current_timestamp from AFX_BEM where EMPRESA = :Empresa and REVENDA = :Revenda "
                                 "and BEM = :Bem and AGREGADO = 0",
                             p);
                // The records of all periods are copied with their period, type and
                // ULT_DEPRECIACAO, so the copy starts with the same depreciation history and
                // accumulated values as the original.
                Db().Execute(std::string("insert into AFX_DEPRECIACAO (EMPRESA, REVENDA, BEM, AGREGADO, ") +
                                 kColunasDepreciacao +
                                 ", DTA_PROCESSAMENTO) select EMPRESA, REVENDA, :Novo, AGREGADO, " +
                                 kColunasDepreciacao +
                                 ", current_timestamp from AFX_DEPRECIACAO where EMPRESA = :Empresa "
                                 "and REVENDA = :Revenda and BEM = :Bem and AGREGADO = 0",
                             p);
                // The corporate history follows only on request; otherwise the copy has no records
                // in that book, even if the original has.
                if (pCapitalSocietario)
                    Db().Execute(
                        std::string("insert into AFX_DEPRECIACAO_SOCIETARIO (EMPRESA, REVENDA, BEM, AGREGADO, ") +
                            kColunasSocietario + ", DTA_PROCESSAMENTO) select EMPRESA, REVENDA, :Novo, AGREGADO, " +
                            kColunasSocietario +
                            ", current_timestamp from AFX_DEPRECIACAO_SOCIETARIO where EMPRESA = :Empresa "
                            "and REVENDA = :Revenda and BEM = :Bem and AGREGADO = 0",
                        p);
                // The list grows inside the transaction, but it is returned only after
                // RunInTransaction ends normally; on an exception it is dropped together with the
                // numbers of the copies.
                resposta += std::to_string(novo) + "\r\n";
            }
        });
        return resposta;
    } catch (...) {
        return {};
    }
}

}  // namespace dms
