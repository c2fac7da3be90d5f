/*
 * Builds the SQL text and bound values of the queries that read journal entries and their lines
 * for the ECD book. A builder hands out parameter markers while the text is put together, and the
 * finished text leaves with its parameters as one Consulta. The conditions on period, branches
 * left out and closing entries are shared helpers, so the entries query and the later closing
 * check agree on what a closing entry is. Journal tables and a second set, named with _CV, are
 * read side by side. Nothing runs here: the caller binds the parameters by name and opens the
 * query.
 */
#include "consultas_ecd.h"

#include <stdexcept>

#include "kdt/strings.h"

namespace dms::sped {

namespace {

// A statement being built: its text and its bound values.
class Montagem {
public:
    // A parameter for the value; answers its marker.
    std::string Valor(db::ParamValue v) {
        // Numbers start at P1 and are not reused, so a value needed in two places takes two
        // parameters. The name is stored with its value in the same call that returns the marker,
        // so the pairing holds whatever order the parts of a concatenation are evaluated in.
        std::string nome = "P";
        nome += std::to_string(++contador_);
        params_.Add(nome, std::move(v));
        return ":" + nome;
    }
    // "column in (:P1, :P2, ...)"; a condition that never holds for an empty
    // list.
    std::string Em(const std::string& coluna, const std::vector<int>& lista) {
        // Standard SQL has no empty "in ()", so the false condition keeps the statement valid.
        if (lista.empty()) return "1 = 0";
        std::string t = coluna + " in (";
        // With {3, 7} in a fresh builder and column X this gives "X in (:P1, :P2)", P1 being 3 and
        // P2 being 7.
        for (std::size_t i = 0; i < lista.size(); ++i) t += (i ? ", " : "") + Valor(lista[i]);
        return t + ")";
    }
    // The entry-table filter of the branches left out ("" without a list).
    std::string FiltroLancamento(const Periodo& p, const std::string& a) {
        if (p.revendasDesconsiderar.empty()) return "";
        // The null test is needed because "not (null in (...))" is unknown in SQL, which would
        // drop the entries that carry no operation branch.
        return " and (" + a + ".REVENDA_OPERACAO is null or not " + Em(a + ".REVENDA_OPERACAO", p.revendasDesconsiderar) +
               ")";
    }
    // The division-table filter of the branches left out ("" without a list).
    std::string FiltroDivisao(const Periodo& p, const std::string& a) {
        // A division line goes out when either of its two branch columns is in the list; a null
        // column excludes nothing. The list is bound once per column, so two branches add four
        // parameters.
        if (p.revendasDesconsiderar.empty()) return "";
        return " and (" + a + ".REVENDA_DIVISAO is null or not " + Em(a + ".REVENDA_DIVISAO", p.revendasDesconsiderar) +
               ") and (" + a + ".REVENDA_ORIGEM is null or not " + Em(a + ".REVENDA_ORIGEM", p.revendasDesconsiderar) +
               ")";
    }
    // Moves the parameters out, so the builder is spent afterwards. Text passed as an expression
    // is complete before the body runs, which means markers created inside that expression are
    // already among the parameters.
    Consulta Fim(std::string sql) { return Consulta{std::move(sql), std::move(params_)}; }

private:
    int contador_ = 0;
    db::Params params_;
};

// An entry is matched on company, branch, month and number together; joining on the number alone
// could mix entries of other months or branches.
std::string Chave(const std::string& a, const std::string& b) {
    return a + ".EMPRESA = " + b + ".EMPRESA and " + a + ".REVENDA = " + b + ".REVENDA and " + a + ".ANO_MES = " + b +
           ".ANO_MES and " + a + ".LANCAMENTO = " + b + ".LANCAMENTO";
}

// The months in which a closing entry of the period is looked for.
std::string MesesDeEncerramento(Montagem& m, const Periodo& p, const std::string& a) {
    if (!p.GouF()) return a + ".ANO_MES = " + m.Valor(p.anoMes);
    // The quarterly case takes the months that were given. T01 = 202303, T02 = 202306, the other
    // two 0 and a closing month of 202312 search three months; with none given, Em yields a
    // condition that never holds.
    if (p.formaApuracao == 1) {
        std::vector<int> meses;
        for (int mes : p.anoMesT)
            if (mes != 0) meses.push_back(mes);
        if (p.anoMesEncerramento != 0) meses.push_back(p.anoMesEncerramento);
        return m.Em(a + ".ANO_MES", meses);
    }
    // The annual case looks in the month of the end date: 20231231 / 100 is 202312.
    return a + ".ANO_MES = " + m.Valor(p.AnoMesFim());
}

// The closing-entry conditions shared by the entries query and the check:
// origin, account and, for the journal, the standard histories (the second
// set marks its closing entries itself).
std::string CondicoesDeEncerramento(Montagem& m, const Periodo& p, const std::string& cl, const std::string& lancamento,
                                    bool journal) {
    std::string t;
    // The parameter lancamento is SQL text, not a value: a column of the outer query such as
    // A.LANCAMENTO, or a marker already bound. When prgpSistema is not 1, a closing entry of the
    // branch and month counts for any entry.
    if (p.prgpSistema == 1) t += " and " + cl + ".LCO_ORIGEM = " + lancamento;
    if (!p.contaApuracao.empty()) t += " and " + cl + ".CONTA = " + m.Valor(p.contaApuracao);
    // Without standard histories the journal side becomes "1 = 0", so no journal entry is then
    // taken as a closing one.
    t += journal ? " and " + m.Em(cl + ".HISTORICO_PADRAO", p.historicos)
                 : " and " + cl + ".ENCERRAMENTO_EXERCICIO = 'S'";
    // Here the filter is on the closing entry being looked for, not on the entry being exported.
    // It must itself pass the branch filter and keep at least one division line outside the list,
    // read from the division table of its own set.
    if (!p.revendasDesconsiderar.empty()) {
        const std::string divisoes = journal ? "CTB_LANCAMENTO_DIVIDIDO" : "CTB_LANCAMENTO_DIVIDIDO_CV";
        t += m.FiltroLancamento(p, cl) + " and exists (select 1 from " + divisoes + " CD where " + Chave("CD", cl) +
             m.FiltroDivisao(p, "CD") + ")";
    }
    return t;
}

std::string PeriodoDosPrincipais(Montagem& m, const Periodo& p, const std::string& a) {
    // A null LCO_ORIGEM marks a main entry; counterparts carry the number of their main entry
    // there. An empty branch list selects nothing.
    std::string t = a + ".EMPRESA = " + m.Valor(p.empresa) + " and " + m.Em(a + ".REVENDA", p.revendas) + " and " + a +
                    ".LCO_ORIGEM is null and ";
    // Month and day are joined into yyyymmdd to compare with the period dates, both ends included:
    // 202303 and 15 give 20230315.
    if (p.GouF())
        t += "(" + a + ".ANO_MES * 100 + " + a + ".DIA) between " + m.Valor(p.dataIni) + " and " + m.Valor(p.dataFim);
    else
        t += a + ".ANO_MES = " + m.Valor(p.anoMes);
    return t;
}

}  // namespace

std::vector<int> ListaDeCodigos(const std::string& texto) {
    std::vector<int> codigos;
    std::string item;
    // Closes the item collected so far. It runs at each separator and once more at the end, so "1,
    // '2';;3" gives 1, 2, 3: the empty item is skipped, while order and repeated codes are kept.
    auto fecha = [&] {
        std::string t = kdt::Trim(item);
        // The length test keeps a lone quote from being taken as both ends of a pair; it stays in
        // the text and fails as a number.
        if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front())
            t = kdt::Trim(t.substr(1, t.size() - 2));
        // Cleared before the early return below, so an item of blanks does not run into the next
        // one.
        item.clear();
        if (t.empty()) return;
        const std::optional<int> n = kdt::TryStrToInt(t);
        if (!n) throw std::runtime_error("Lista de códigos inválida: " + texto);
        codigos.push_back(*n);
    };
    for (char c : texto) {
        if (c == ',' || c == ';') fecha();
        else item += c;
    }
    // The last item has no separator after it and would be lost without this call.
    fecha();
    return codigos;
}

Consulta ConsultaLancamentos(const Periodo& p) {
    Montagem m;
    const bool fora = !p.revendasDesconsiderar.empty();
    // The journal's main entries; with branches left out, each entry's value
    // is the sum of its remaining division lines.
    std::string journal;
    if (!fora) {
        journal = "select L.EMPRESA, L.REVENDA, L.LANCAMENTO, L.CONTA, L.NATUREZA, L.VAL_LANCAMENTO, "
                  "L.HISTORICO_PADRAO, L.DIA, L.ANO_MES, L.CLIENTE from CTB_LANCAMENTO L where " +
                  PeriodoDosPrincipais(m, p, "L");
    } else {
        // Grouping brings the joined division lines back to one row per entry. Lines of 60 and 40,
        // with the branch of the 40 left out, give a value of 60. The join is an inner one, so an
        // entry with no division line left is not listed.
        journal = "select L.EMPRESA, L.REVENDA, L.LANCAMENTO, L.CONTA, L.NATUREZA, sum(DV.VAL_DIVISAO) as VAL_LANCAMENTO, "
                  "L.HISTORICO_PADRAO, L.DIA, L.ANO_MES, L.CLIENTE from CTB_LANCAMENTO L join CTB_LANCAMENTO_DIVIDIDO "
                  "DV on " +
                  Chave("DV", "L") + " where " + PeriodoDosPrincipais(m, p, "L") + m.FiltroLancamento(p, "L") +
                  m.FiltroDivisao(p, "DV") +
                  " group by L.EMPRESA, L.REVENDA, L.LANCAMENTO, L.CONTA, L.NATUREZA, L.HISTORICO_PADRAO, L.DIA, "
                  "L.ANO_MES, L.CLIENTE";
    }
    // The debit total of a journal entry: the main entry's own debit (its
    // value computed above) and its counterparts' debits, read by origin.
    const std::string debitoA =
        fora ? "(select sum(coalesce(XD.VAL_DIVISAO, 0)) from CTB_LANCAMENTO X join CTB_LANCAMENTO_DIVIDIDO XD on " +
                   Chave("XD", "X") +
                   " where X.EMPRESA = A.EMPRESA and X.REVENDA = A.REVENDA and X.ANO_MES = A.ANO_MES and "
                   "X.LCO_ORIGEM = A.LANCAMENTO and X.NATUREZA = 'D'" +
                   m.FiltroLancamento(p, "X") + m.FiltroDivisao(p, "XD") + ")"
             : "(select sum(coalesce(X.VAL_LANCAMENTO, 0)) from CTB_LANCAMENTO X where X.EMPRESA = A.EMPRESA and "
               "X.REVENDA = A.REVENDA and X.ANO_MES = A.ANO_MES and X.LCO_ORIGEM = A.LANCAMENTO and X.NATUREZA = 'D')";
    // A first, broad mark: it accepts a closing entry in any month of the period's list. The I250
    // writer narrows it later by the entry's own period tag.
    const std::string resultadoA = "case when exists (select 1 from CTB_LANCAMENTO CL where CL.EMPRESA = A.EMPRESA and "
                                   "CL.REVENDA = A.REVENDA and " +
                                   MesesDeEncerramento(m, p, "CL") +
                                   CondicoesDeEncerramento(m, p, "CL", "A.LANCAMENTO", true) +
                                   ") then 'S' else '' end";
    // The second set: never filtered by the branches left out; its debit
    // total comes from its own entries.
    const std::string debitoC =
        "(select sum(coalesce(X.VAL_LANCAMENTO, 0)) from CTB_LANCAMENTO_CV X where X.EMPRESA = C.EMPRESA and "
        "X.REVENDA = C.REVENDA and X.ANO_MES = C.ANO_MES and X.LCO_ORIGEM = C.LANCAMENTO and X.NATUREZA = 'D')";
    const std::string resultadoC = "case when exists (select 1 from CTB_LANCAMENTO_CV CL where CL.EMPRESA = C.EMPRESA "
                                   "and CL.REVENDA = C.REVENDA and " +
                                   MesesDeEncerramento(m, p, "CL") +
                                   CondicoesDeEncerramento(m, p, "CL", "C.LANCAMENTO", false) +
                                   ") then 'S' else '' end";
    // Built anew for the alias C, with parameters of its own, rather than reusing the journal's
    // condition.
    const std::string periodoC = PeriodoDosPrincipais(m, p, "C");
    // TIPO keeps equal rows of the two sets apart, since a plain union would merge them. The casts
    // give both halves the same column types, CLIENTE being null in the second set.
    const std::string uniao =
        "select A.EMPRESA, A.REVENDA, A.LANCAMENTO, A.CONTA, A.VAL_LANCAMENTO, A.HISTORICO_PADRAO, A.DIA, A.ANO_MES, "
        "cast('A' as varchar(1)) as TIPO, A.CLIENTE, case when A.NATUREZA = 'D' then coalesce(A.VAL_LANCAMENTO, 0) "
        "end as DEBITO_PROPRIO, " +
        debitoA + " as DEBITO_CONTRAPARTIDAS, cast(" + resultadoA + " as varchar(1)) as LCTO_RESULTADO from (" + journal +
        ") A union select C.EMPRESA, C.REVENDA, C.LANCAMENTO, C.CONTA, C.VAL_LANCAMENTO, C.HISTORICO_PADRAO, C.DIA, "
        "C.ANO_MES, cast('C' as varchar(1)) as TIPO, cast(null as numeric(15,0)) as CLIENTE, case when C.NATUREZA "
        "= 'D' then coalesce(C.VAL_LANCAMENTO, 0) end as DEBITO_PROPRIO, " +
        debitoC + " as DEBITO_CONTRAPARTIDAS, cast(" + resultadoC +
        " as varchar(1)) as LCTO_RESULTADO from CTB_LANCAMENTO_CV C where " + periodoC;
    // The total stays null when neither side has a debit. A credit main entry with counterpart
    // debits of 150 gives 150, as the missing own debit then counts as 0. The writer numbers its
    // records in this row order.
    return m.Fim("select U.EMPRESA, U.REVENDA, U.LANCAMENTO, U.CONTA, U.VAL_LANCAMENTO, U.HISTORICO_PADRAO, U.DIA, "
                 "U.ANO_MES, U.TIPO, U.CLIENTE, case when U.DEBITO_PROPRIO is null and U.DEBITO_CONTRAPARTIDAS is "
                 "null then null else coalesce(U.DEBITO_PROPRIO, 0) + coalesce(U.DEBITO_CONTRAPARTIDAS, 0) end as "
                 "VAL_LANCAMENTO_TIPO, U.LCTO_RESULTADO, count(*) over () as QtdReg from (" +
                 uniao + ") U order by U.REVENDA, U.ANO_MES, U.DIA, U.LANCAMENTO");
}

Consulta ConsultaLinhas(const Periodo& p, int revenda, int anoMes, int lancamento) {
    Montagem m;
    // One branch per table and per side of the journal entry (the main entry
    // by its number, the counterparts by their origin), so that each reads by
    // its index.
    auto parte = [&](const char* lancamentos, const char* divisoes, bool journal, bool principal) {
        const std::string cliente = journal ? "L.CLIENTE" : "cast(null as numeric(15,0))";
        // Which set the line comes from: the writer values the two apart.
        const std::string tipo = journal ? ", cast('A' as varchar(1)) as TIPO" : ", cast('C' as varchar(1)) as TIPO";
        std::string t;
        // With g at 2 the division tables are not joined, so each entry line comes once. The
        // constants keep the column list equal to that of the other form.
        if (p.g == 2) {
            t = "select L.VAL_LANCAMENTO, L.LANCAMENTO, L.CONTA, 0 as CENTRO_CUSTO, cast('' as varchar(5)) as TIPO_ITEM, "
                "L.NATUREZA, coalesce(L.HISTORICO_PADRAO, 0) as HISTORICO_PADRAO, L.HIS_COMPLEMENTAR, cast('N' as "
                "varchar(1)) as LANCAMENTO_DIVIDIDO, cast(0 as numeric(15,2)) as VAL_DIVISAO, " +
                cliente + " as CLIENTE" + tipo + " from " + lancamentos +
                " L join CTB_CONTA CC on CC.EMPRESA = L.EMPRESA and CC.REVENDA = L.REVENDA and CC.CONTA = L.CONTA";
        } else {
            const std::string centro = p.temCentroCusto ? "coalesce(D.CENTRO_CUSTO, 0)" : "0";
            const std::string tipoItem = p.comTipoItem ? "coalesce(D.TIPO_ITEM, '')" : "''";
            // A left join keeps lines that have no division, with VAL_DIVISAO 0; a line with three
            // divisions comes as three rows, each repeating VAL_LANCAMENTO. The branch filter
            // belongs to the join condition: in the where clause it would remove a line whose
            // divisions are all left out.
            t = "select L.VAL_LANCAMENTO, L.LANCAMENTO, L.CONTA, " + centro + " as CENTRO_CUSTO, cast(" + tipoItem +
                " as varchar(5)) as TIPO_ITEM, L.NATUREZA, coalesce(L.HISTORICO_PADRAO, 0) as HISTORICO_PADRAO, "
                "L.HIS_COMPLEMENTAR, cast(CC.LANCAMENTO_DIVIDIDO as varchar(1)) as LANCAMENTO_DIVIDIDO, "
                "cast(coalesce(D.VAL_DIVISAO, 0) as numeric(15,2)) as VAL_DIVISAO, " +
                cliente + " as CLIENTE" + tipo + " from " + lancamentos +
                " L join CTB_CONTA CC on CC.EMPRESA = L.EMPRESA and CC.REVENDA = L.REVENDA and CC.CONTA = L.CONTA "
                "left join " + divisoes + " D on " + Chave("D", "L") +
                (journal ? m.FiltroDivisao(p, "D") : "");
        }
        // The null test on LCO_ORIGEM separates the main line from its counterparts, so no line is
        // read by both sides.
        t += " where L.EMPRESA = " + m.Valor(p.empresa) + " and L.REVENDA = " + m.Valor(revenda) +
             " and L.ANO_MES = " + m.Valor(anoMes) +
             (principal ? " and L.LANCAMENTO = " + m.Valor(lancamento) + " and L.LCO_ORIGEM is null"
                        : " and L.LCO_ORIGEM = " + m.Valor(lancamento));
        if (journal) t += m.FiltroLancamento(p, "L");
        return t;
    };
    // Equal rows must survive, for instance two divisions with the same centre and value, hence
    // "union all".
    const std::string uniao = parte("CTB_LANCAMENTO", "CTB_LANCAMENTO_DIVIDIDO", true, true) + " union all " +
                              parte("CTB_LANCAMENTO", "CTB_LANCAMENTO_DIVIDIDO", true, false) + " union all " +
                              parte("CTB_LANCAMENTO_CV", "CTB_LANCAMENTO_DIVIDIDO_CV", false, true) + " union all " +
                              parte("CTB_LANCAMENTO_CV", "CTB_LANCAMENTO_DIVIDIDO_CV", false, false);
    // Entry value and number come before the cost centre in the order, which keeps the divisions
    // of one line together.
    return m.Fim("select * from (" + uniao +
                 ") X order by X.NATUREZA, X.VAL_LANCAMENTO desc, X.LANCAMENTO, X.CENTRO_CUSTO, X.TIPO_ITEM");
}

Consulta ConsultaTotalDivisao(const Periodo& p, int revenda, int anoMes, int lancamento) {
    Montagem m;
    // Reads the journal's division table only, so it does not suit lines of the second set. It
    // serves the case where ConsultaLinhas leaves the divisions unjoined.
    const std::string sql = "select sum(coalesce(D.VAL_DIVISAO, 0)) from CTB_LANCAMENTO_DIVIDIDO D where D.EMPRESA = " +
                            m.Valor(p.empresa) + " and D.REVENDA = " + m.Valor(revenda) +
                            " and D.ANO_MES = " + m.Valor(anoMes) + " and D.LANCAMENTO = " + m.Valor(lancamento) +
                            m.FiltroDivisao(p, "D");
    return m.Fim(sql);
}

Consulta ConsultaEncerramento(const Periodo& p, int revenda, int lancamento, const std::string& tag,
                              const std::string& tipo) {
    Montagem m;
    const bool journal = tipo == "A";
    std::string mes;
    if (!p.GouF()) {
        mes = m.Valor(p.anoMes);
    } else if (p.formaApuracao != 1) {
        mes = m.Valor(p.AnoMesFim());
    } else {
        int anoMes = -1;  // a tag without a month finds nothing
        if (tag == "TEE") anoMes = p.anoMesEncerramento;
        // Tag T03 takes anoMesT[2], and so on; an unknown tag leaves -1, which matches no month.
        for (int t = 0; t < 4; ++t)
            if (tag == "T0" + std::to_string(t + 1)) anoMes = p.anoMesT[t];
        mes = m.Valor(anoMes);
    }
    // The entry number is bound only when the condition uses it; otherwise the statement would
    // carry a parameter that its text never names.
    const std::string sql = std::string("select count(*) from ") + (journal ? "CTB_LANCAMENTO" : "CTB_LANCAMENTO_CV") +
                            " CL where CL.EMPRESA = " + m.Valor(p.empresa) + " and CL.REVENDA = " + m.Valor(revenda) +
                            " and CL.ANO_MES = " + mes +
                            CondicoesDeEncerramento(m, p, "CL", p.prgpSistema == 1 ? m.Valor(lancamento) : "", journal);
    return m.Fim(sql);
}

}  // namespace dms::sped
