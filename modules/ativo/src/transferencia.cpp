// Transfers of assets between branches, accounts and cost centres: the
// source's transfer row and the destination's opening records carrying the
// depreciation accumulated up to the transfer date; and their undoing.
#include <cmath>
#include <stdexcept>
#include <vector>

#include "conversoes.h"
#include "dms/aplicacao.h"
#include "dms/ativo_server.h"
#include "dms/db/client_dataset.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "kdt/rounding.h"

namespace dms {

using namespace ativo;

namespace {

// The item of the transfer list at a position ("" when missing).
std::string Item(const std::vector<std::string>& lista, std::size_t i) { return i < lista.size() ? lista[i] : ""; }

// An amount of the list, its decimal comma read as a point; 0 when empty.
double ValorDaLista(const std::string& item) {
    const std::string t = kdt::Trim(item);
    if (t.empty()) return 0;
    return kdt::StrToFloat(kdt::SubstituiStr(t, ".", ","));
}

// Blank text gives an empty db::Value, so a field left out of the list does not end up in the
// column as blank text.
db::Value TextoOuNulo(const std::string& item) {
    const std::string t = kdt::Trim(item);
    return t.empty() ? db::Value() : db::Value::String(t);
}

// Testing for blank before Inteiro keeps a field left out apart from a typed 0.
db::Value InteiroOuNulo(const std::string& item) {
    const std::string t = kdt::Trim(item);
    return t.empty() ? db::Value() : db::Value::Int64(Inteiro(t));
}

// True when the asset row exists and has no total disposal.
bool ExisteSemBaixaTotal(db::Connection& db, int empresa, int revenda, long long bem, long long agregado) {
    // The subquery is tied to the outer row by all four key columns, so a total disposal of one
    // aggregate does not hide the others. A missing asset and a totally disposed one both count 0.
    return db.Query(std::string("select count(*) from AFX_BEM A where ") +
                        "A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.BEM = :Bem and A.AGREGADO = :Agregado "
                        "and not exists (select 1 from AFX_BAIXA B where B.EMPRESA = A.EMPRESA "
                        "and B.REVENDA = A.REVENDA and B.BEM = A.BEM and B.AGREGADO = A.AGREGADO "
                        "and B.PARCIAL_TOTAL = 'T')",
                    {{"Empresa", empresa}, {"Revenda", revenda}, {"Bem", bem}, {"Agregado", agregado}})
               .Scalar<int>() > 0;
}

}  // namespace

// Starts from the asset's last record in a closed period and adds the depreciation of the
// transfer's month, for the fiscal or the corporate book, without writing anything. Each early
// return hands back what is known so far: untouched figures when there is no closed record,
// otherwise the last closed figures with no further quota.
TdmAtivoServer::Figuras TdmAtivoServer::CalculaDepreciacaoTransferencia(const ChaveBem& r, long long conta, double data,
                                                                        bool societario) {
    Figuras f;
    const db::Params chave{{"Empresa", r.empresa}, {"Revenda", r.revenda}, {"Bem", r.bem}, {"Agregado", r.agregado}};
    const std::string livro = societario ? "AFX_DEPRECIACAO_SOCIETARIO" : "AFX_DEPRECIACAO";
    // Records of periods still open are left out. Within the latest closed period the highest
    // TIPO_REGISTRO wins: of types 0 and 1 in period 5, the record of type 1 is used.
    auto ultimo = Db().Query("select R.* from " + livro +
                                 " R join AFX_PERIODO P on P.EMPRESA = R.EMPRESA and P.REVENDA = R.REVENDA "
                                 "and P.PERIODO = R.PERIODO where R.EMPRESA = :Empresa and R.REVENDA = :Revenda "
                                 "and R.BEM = :Bem and R.AGREGADO = :Agregado and P.SITUACAO = 'F' "
                                 "order by R.PERIODO desc, R.TIPO_REGISTRO desc",
                             chave)
                      .FirstRow();
    if (!ultimo) return f;
    f.temRegistro = true;
    const db::Row& u = *ultimo;
    // Kept apart from f because the quota and the end-of-life test need the starting balances
    // unchanged. For the corporate book acumuladoCompl0 stays 0.
    double acumulado0 = 0, acumuladoCompl0 = 0;
    if (societario) {
        f.valor = u["VAL_ORIGINAL"].AsFloat();
        f.residual = u["VAL_RESIDUAL"].AsFloat();
        acumulado0 = u["VAL_DEPR_ACUM"].AsFloat();
    } else {
        f.valor = u["VAL_ORIGINAL_CORRIGIDO"].AsFloat();
        f.complementar = u["VAL_ORIG_CORR_COMPL"].AsFloat();
        acumulado0 = u["VAL_DEPR_ACUM_CORRIGIDA"].AsFloat();
        acumuladoCompl0 = u["VAL_DEPR_ACUM_CORR_COMPL"].AsFloat();
    }
    f.acumulado = acumulado0;
    f.acumuladoCompl = acumuladoCompl0;
    if (SituacaoEm(r, data) != "O") return f;

    // These defaults hold when the session's branch has no parameter row. The parameters are those
    // of the session's company and branch, not of r.
    bool proporcional = false, semMesDaTransferencia = false;
    int meses = 1;
    if (auto par = Db().Query("select DEPRECIACAO_PROPORCIONAL, MESES_PERIODO_APUR, NAO_CONSIDERAR_BENS_TRANSF "
                              "from AFX_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                              {{"Empresa", EmpresaSessao()}, {"Revenda", RevendaSessao()}})
                       .FirstRow()) {
        proporcional = kdt::Trim((*par)[0].AsString()) == "S";
        meses = (*par)[1].AsInteger();
        semMesDaTransferencia = kdt::Trim((*par)[2].AsString()) == "S";
    }

    const std::string colunaTaxa = societario ? "B.TAXA_DEPRECIACAO_SOCIETARIO" : "B.TAXA_DEPRECIACAO";
    const std::string colunaInicio = societario ? "B.DTA_INICIO_DEPR_SOCIETARIO" : "B.DTA_INICIO_DEPRECIACAO";
    db::Params pBem = chave;
    pBem.Add("Conta", conta);
    // The account joined is the one passed in conta, not the one stored on the asset. The left
    // join keeps the asset's row even when that account is not found.
    auto bem = Db().Query("select " + colunaTaxa + " TAXA, " + colunaInicio +
                              " INICIO, C.TAXA_DEPRE, C.CALCULA_CORRECAO from AFX_BEM B "
                              "left join AFX_CONTA_PATRIMONIAL C on C.EMPRESA = B.EMPRESA and C.REVENDA = B.REVENDA "
                              "and C.CONTA_PATRIMONIAL = :Conta where B.EMPRESA = :Empresa and B.REVENDA = :Revenda "
                              "and B.BEM = :Bem and B.AGREGADO = :Agregado",
                          pBem)
                   .FirstRow();
    if (!bem) return f;
    double taxa = (*bem)["TAXA"].AsFloat();
    // The account's rate is a fallback for the fiscal book alone. A rate still not above 0 ends
    // the calculation below, which keeps the later division by taxa valid.
    if (!societario && taxa <= 0) taxa = (*bem)["TAXA_DEPRE"].AsFloat();
    const bool temInicio = !(*bem)["INICIO"].IsNull();
    const bool correcao = kdt::Trim((*bem)["CALCULA_CORRECAO"].AsString()) == "S" && temInicio;
    if (!correcao || taxa <= 0) return f;
    // Dropping the time of day lets a start on the transfer date itself pass: 08:00 would
    // otherwise compare as later than that date at midnight.
    const double inicio = std::floor((*bem)["INICIO"].AsDateTime());
    if (inicio > data) return f;

    const int diasDoMes = kdt::Dia(kdt::UltimoDia(data));
    int dias = diasDoMes;
    if (proporcional) {
        dias = kdt::Dia(data);
        // A start in the transfer's own month counts both ends: from the 10th to the 30th gives 30
        // - 10 + 1 = 21 days. With an earlier start the count is the day of the month, here 30.
        if (kdt::Mes(inicio) == kdt::Mes(data) && kdt::Ano(inicio) == kdt::Ano(data))
            dias = kdt::Dia(data) - kdt::Dia(inicio) + 1;
    }
    // Has to follow the day count, because it overrides it. Zero days make the quota 0, and the
    // accumulated figures stay at the last closed period.
    if (semMesDaTransferencia) dias = 0;

    const double vidaUtil = kdt::RoundToKDT(100.0 / taxa * 12.0, 0);
    // One period's instalment, then its share by days. A value of 1000 at a rate of 10 with one
    // month per period gives about 8.33, and 21 of 30 days about 5.83. Rounding the instalment
    // before the split is part of the result; another order can shift cents.
    const double parcela = kdt::RoundToKDT(meses * (f.valor * taxa / 100.0 / 12.0), -2);
    double quota = kdt::RoundToKDT(dias * (parcela / diasDoMes), -2);
    double quotaCompl = 0;
    if (!societario) {
        const double parcelaCompl = kdt::RoundToKDT(f.complementar * taxa / 100.0 / 12.0 * meses, -2);
        quotaCompl = kdt::RoundToKDT(parcelaCompl / diasDoMes * dias, -2);
    }
    // A quota other than 0 also means that parcela is not 0, which the division below relies on.
    if (quota != 0) {
        // Counts the instalments reached, this quota included. Once they fill the useful life, the
        // quota becomes the whole remaining balance and absorbs earlier roundings. Value 1000,
        // rate 10 (120 months), instalment 8.33 and 991.27 accumulated: 999.60 / 8.33 is 120, so
        // the last quota is 8.73 and the accumulated figure ends on 1000.
        const double decorridos = kdt::RoundToKDT((quota + acumulado0) / parcela, -1);
        if (decorridos >= vidaUtil) {
            quota = f.valor - acumulado0;
            quotaCompl = f.complementar - acumuladoCompl0;
        }
        f.acumulado = Centavos(acumulado0 + quota);
        f.acumuladoCompl = Centavos(acumuladoCompl0 + quotaCompl);
    }
    return f;
}

// For each asset of the packet, computes both books' figures, writes the source's transfer row,
// rewrites the destination's opening records and links the destination to its origin. It does not
// create destination assets; their rows have to exist beforehand. pLista is read by position: 0
// invoice, 1 series, 2 date, 3 movement type, 4 destination branch, 6 to 8 amounts of the main
// row, 9 depreciation start, 10 movement type of the destination asset.
bool TdmAtivoServer::GravaTransferencia(const transport::Packet& pBem, const std::string& pContaDestino,
                                        const std::string& pCCustoDestino, const std::string& pRevenda,
                                        const std::string& pBemDestino, const std::string& pPeriodoAtual,
                                        bool pCapitalSocietario, const std::string& pLista) {
    try {
        db::ClientDataSet bens;
        bens.SetData(pBem.value);
        const std::vector<std::string> lista = kdt::StringToStringList(pLista, "<|>", ";");
        const double data = Data(Item(lista, 2));
        // Not constant, since the loop may replace it with the destination's open period. The
        // conversions here run before the transaction, so one that throws answers false before any
        // row is touched.
        int periodo = static_cast<int>(Inteiro(pPeriodoAtual));
        const int empresaSessao = EmpresaSessao();
        const int revendaSessao = RevendaSessao();
        const int periodoTransferencia = PeriodoDe(empresaSessao, revendaSessao, data);
        const int revendaDestino = static_cast<int>(Inteiro(pRevenda));
        const long long bemDestino = Inteiro(pBemDestino);

        db::RunInTransaction(Db(), [&] {
            for (bens.First(); !bens.Eof(); bens.Next()) {
                // The asset and aggregate numbers are read as floating point, so they are rounded;
                // a plain cast would cut 6.9999 down to 6.
                const ChaveBem r{bens.FieldByName("EMPRESA").AsInteger(), bens.FieldByName("REVENDA").AsInteger(),
                                 static_cast<long long>(std::llround(bens.FieldByName("BEM").AsFloat())),
                                 static_cast<long long>(std::llround(bens.FieldByName("AGREGADO").AsFloat()))};
                const long long conta = bens.HasField("CONTA_PATRIMONIAL")
                                            ? std::llround(bens.FieldByName("CONTA_PATRIMONIAL").AsFloat())
                                            : 0;
                // Computed before anything is written for this asset, because the figures serve
                // both the source's transfer row and the destination's opening records.
                const Figuras fiscal = CalculaDepreciacaoTransferencia(r, conta, data, false);
                const Figuras societario = CalculaDepreciacaoTransferencia(r, conta, data, true);

                if (ExisteSemBaixaTotal(Db(), r.empresa, r.revenda, r.bem, r.agregado)) {
                    // The amounts in the list belong to the main row, aggregate 0. Other
                    // aggregates take the value found in their own books.
                    const bool agregado = r.agregado != 0;
                    // Numbering runs per asset and aggregate. ExcluiTransferencia needs this
                    // counter to find the row again.
                    const int contador = UltimoContador(empresaSessao, revendaSessao, static_cast<double>(r.bem),
                                                        static_cast<double>(r.agregado), "AFX_TRANSFERENCIA") +
                                         1;
                    Db().Execute(
                        "insert into AFX_TRANSFERENCIA (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, CONTADOR, "
                        "DTA_TRANSFERENCIA, TIPO_MOVIMENTO, REVENDA_DESTINO, CONTA_DESTINO, CCUSTO_DESTINO, "
                        "VAL_TRANSFERENCIA, VAL_TRANSFERENCIA_COMPL, VAL_TRANSFERENCIA_SOCIETARIO, DTA_PROCESSAMENTO, "
                        "NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL) values (:Empresa, :Revenda, :Bem, :Agregado, "
                        ":Periodo, :Contador, :Data, :Tipo, :RevendaDestino, :Conta, :CCusto, :Valor, :Compl, "
                        ":Societario, current_timestamp, :Nota, :Serie)",
                        {{"Empresa", empresaSessao},
                         {"Revenda", revendaSessao},
                         {"Bem", r.bem},
                         {"Agregado", r.agregado},
                         {"Periodo", periodoTransferencia},
                         {"Contador", contador},
                         {"Data", DataSql(data)},
                         {"Tipo", InteiroOuNulo(Item(lista, 3))},
                         {"RevendaDestino", InteiroOuNulo(Item(lista, 4))},
                         {"Conta", InteiroOuNulo(pContaDestino)},
                         {"CCusto", InteiroOuNulo(pCCustoDestino)},
                         {"Valor", Centavos(agregado ? fiscal.valor : ValorDaLista(Item(lista, 6)))},
                         {"Compl", Centavos(agregado ? fiscal.complementar : ValorDaLista(Item(lista, 7)))},
                         {"Societario", Centavos(agregado ? societario.valor : ValorDaLista(Item(lista, 8)))},
                         {"Nota", InteiroOuNulo(Item(lista, 0))},
                         {"Serie", TextoOuNulo(Item(lista, 1))}});
                }

                const db::Params destino{{"Empresa", r.empresa},
                                         {"Revenda", revendaDestino},
                                         {"Bem", bemDestino},
                                         {"Agregado", r.agregado},
                                         {"Periodo", periodo}};
                // When the destination is the session's branch, periodo does not change below, and
                // this makes room for the opening records about to be written. Records of other
                // types in the period are kept.
                for (const char* livro : {"AFX_DEPRECIACAO", "AFX_DEPRECIACAO_SOCIETARIO"})
                    Db().Execute(std::string("delete from ") + livro + " where " + kFiltroBem +
                                     " and PERIODO = :Periodo and TIPO_REGISTRO = 0",
                                 destino);

                // Another branch keeps its own calendar, so its earliest open period replaces the
                // one passed in. If it has none, aberto is 0 and periodo is left as it was.
                if (revendaDestino != revendaSessao) {
                    const int aberto = Db().Query(
                                               "select min(PERIODO) from AFX_PERIODO where EMPRESA = :Empresa "
                                               "and REVENDA = :Revenda and SITUACAO = 'A'",
                                               {{"Empresa", empresaSessao}, {"Revenda", revendaDestino}})
                                           .OptionalScalar<int>()
                                           .value_or(0);
                    if (aberto > 0) periodo = aberto;
                }
                // Without a destination row, or with one totally disposed of, no opening record or
                // origin link is written, and the loop goes on without an error.
                if (!ExisteSemBaixaTotal(Db(), r.empresa, revendaDestino, bemDestino, r.agregado)) continue;

                db::Params abertura{{"Empresa", r.empresa},   {"Revenda", revendaDestino}, {"Bem", bemDestino},
                                    {"Agregado", r.agregado}, {"Periodo", periodo},        {"Data", DataSql(data)}};
                db::Params fiscalP = abertura;
                fiscalP.Add("Valor", fiscal.valor)
                    .Add("Acumulado", fiscal.acumulado)
                    .Add("Compl", fiscal.complementar)
                    .Add("AcumuladoCompl", fiscal.acumuladoCompl);
                // The value and the accumulated depreciation are carried over, while the period's
                // own movements start at 0. Type 0 is the kind of record deleted above.
                Db().Execute(
                    "insert into AFX_DEPRECIACAO (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, TIPO_REGISTRO, "
                    "DTA_DEPRECIACAO, VAL_ORIGINAL_CORRIGIDO, VAL_DEPRECIACAO, VAL_CORRECAO, VAL_PIS, "
                    "VAL_COFINS, VAL_DEPR_ACUM_CORRIGIDA, VAL_CORRECAO_DEPR, ULT_DEPRECIACAO, "
                    "VAL_ORIG_CORR_COMPL, VAL_DEPRECIACAO_COMPL, VAL_CORRECAO_COMPL, VAL_PIS_COMPL, "
                    "VAL_COFINS_COMPL, VAL_DEPR_ACUM_CORR_COMPL, VAL_CORRECAO_DEPR_COMPL, DTA_PROCESSAMENTO) "
                    "values (:Empresa, :Revenda, :Bem, :Agregado, :Periodo, 0, :Data, :Valor, 0, 0, 0, 0, "
                    ":Acumulado, 0, 'N', :Compl, 0, 0, 0, 0, :AcumuladoCompl, 0, current_timestamp)",
                    fiscalP);
                // The flag governs this insert alone: the corporate figures are computed, and the
                // delete above runs on the corporate book, in either case.
                if (pCapitalSocietario) {
                    db::Params socP = abertura;
                    socP.Add("Valor", societario.valor)
                        .Add("Residual", societario.residual)
                        .Add("Acumulado", societario.acumulado);
                    Db().Execute(
                        "insert into AFX_DEPRECIACAO_SOCIETARIO (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, "
                        "TIPO_REGISTRO, DTA_DEPRECIACAO, VAL_ORIGINAL, VAL_RESIDUAL, VAL_DEPRECIACAO, "
                        "VAL_DEPR_ACUM, ULT_DEPRECIACAO, VAL_PIS, VAL_COFINS, DTA_PROCESSAMENTO) values "
                        "(:Empresa, :Revenda, :Bem, :Agregado, :Periodo, 0, :Data, :Valor, :Residual, 0, "
                        ":Acumulado, 'N', 0, 0, current_timestamp)",
                        socP);
                }

                const std::string inicio = kdt::Trim(Item(lista, 9));
                // The origin columns are what ExcluiTransferencia searches to find the destination
                // assets; without them it would leave those assets and their book records in
                // place.
                db::Params origem{{"Empresa", r.empresa},       {"Revenda", revendaDestino},
                                  {"Bem", bemDestino},          {"Agregado", r.agregado},
                                  {"EmpresaOrigem", r.empresa}, {"RevendaOrigem", r.revenda},
                                  {"BemOrigem", r.bem},         {"AgregadoOrigem", r.agregado},
                                  {"Data", DataSql(data)},      {"Tipo", InteiroOuNulo(Item(lista, 10))}};
                std::string sql =
                    "update AFX_BEM set EMPRESA_ORIGEM = :EmpresaOrigem, REVENDA_ORIGEM = :RevendaOrigem, "
                    "BEM_ORIGEM = :BemOrigem, AGREGADO_ORIGEM = :AgregadoOrigem, DTA_MOVIMENTO = :Data, "
                    "TIPO_MOVIMENTO = :Tipo";
                // Blank or "0" keeps the start date the destination already has. Parameter and
                // column are added together so that the statement and its parameters agree. The
                // corporate start date is not changed.
                if (inicio != "0" && !inicio.empty()) {
                    origem.Add("Inicio", DataSql(Data(inicio)));
                    sql += ", DTA_INICIO_DEPRECIACAO = :Inicio";
                }
                Db().Execute(sql + " where " + kFiltroBem, origem);
            }
        });
        return true;
    } catch (...) {
        // Whatever the failure, the caller learns no more than false; the exception's message is
        // dropped.
        return false;
    }
}

// Undoes a transfer in a fixed order: the transfer row, the destination's book records of the
// period, then the destination asset rows. The destinations are not passed in but found through
// the origin columns set by GravaTransferencia. An asset row that cannot be deleted does not make
// the method fail, whereas an error in the earlier steps does.
bool TdmAtivoServer::ExcluiTransferencia(const std::string& pEmpresa, const std::string& pRevenda,
                                         const std::string& pRevendaDestino, const std::string& pBem,
                                         const std::string& pPeriodo, const std::string& pContador,
                                         const std::string& pAgregado, const std::string& pDtaTransferencia) {
    try {
        const int empresa = static_cast<int>(Inteiro(pEmpresa));
        const int revenda = static_cast<int>(Inteiro(pRevenda));
        const int revendaDestino = static_cast<int>(Inteiro(pRevendaDestino));
        const long long bem = Inteiro(pBem);
        const double data = Data(pDtaTransferencia);
        db::RunInTransaction(Db(), [&] {
            // The aggregate is not in the filter, so rows of the asset's other aggregates with the
            // same counter, period and date go too. pAgregado serves the search below.
            Db().Execute(
                "delete from AFX_TRANSFERENCIA where EMPRESA = :Empresa and REVENDA = :Revenda "
                "and BEM = :Bem and PERIODO = :Periodo and CONTADOR = :Contador "
                "and DTA_TRANSFERENCIA = :Data",
                {{"Empresa", empresa},
                 {"Revenda", revenda},
                 {"Bem", bem},
                 {"Periodo", Inteiro(pPeriodo)},
                 {"Contador", Inteiro(pContador)},
                 {"Data", DataSql(data)}});
            // Collected before the deletes, because the origin links are held in the very AFX_BEM
            // rows that the last loop removes.
            std::vector<long long> destinos;
            for (const db::Row& l :
                 Db().Query(
                         "select distinct BEM from AFX_BEM where EMPRESA_ORIGEM = :Empresa "
                         "and REVENDA_ORIGEM = :Revenda and BEM_ORIGEM = :Bem "
                         "and AGREGADO_ORIGEM = :Agregado",
                         {{"Empresa", empresa}, {"Revenda", revenda}, {"Bem", bem}, {"Agregado", Inteiro(pAgregado)}})
                     .Rows())
                destinos.push_back(l[0].AsInt64());
            const int periodo = PeriodoDe(empresa, revendaDestino, data);
            for (const long long destino : destinos) {
                const db::Params p{
                    {"Empresa", empresa}, {"Revenda", revendaDestino}, {"Bem", destino}, {"Periodo", periodo}};
                // Neither aggregate nor record type is in the filter, so the destination's records
                // of that period go for all its aggregates, not just the opening ones.
                Db().Execute(
                    "delete from AFX_DEPRECIACAO where EMPRESA = :Empresa and REVENDA = :Revenda "
                    "and BEM = :Bem and PERIODO = :Periodo",
                    p);
                Db().Execute(
                    "delete from AFX_DEPRECIACAO_SOCIETARIO where EMPRESA = :Empresa "
                    "and REVENDA = :Revenda and BEM = :Bem and PERIODO = :Periodo",
                    p);
            }
            for (const long long destino : destinos) {
                try {
                    // The savepoint lets a refused delete be taken back alone; the loop then
                    // reaches the next destination, and the deletions already made stand.
                    db::RunInTransaction(Db(),
                                         [&] {
                                             Db().Execute(
                                                 "delete from AFX_BEM where EMPRESA = :Empresa and REVENDA = :Revenda "
                                                 "and BEM = :Bem",
                                                 {{"Empresa", empresa}, {"Revenda", revendaDestino}, {"Bem", destino}});
                                         },
                                         {.savepointInCallersTransaction = true});
                } catch (...) {
                    // Rows still referred to stay; the transfer is undone all the same.
                }
            }
        });
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace dms
