// ICMS-ST guide payables: which invoices make one, to whom, with which
// duplicate, forecast letter and due date, field by field; and an entry
// invoice integrated over the wire with its own payable and the guide's.
#include <string>
#include <vector>

#include "regras_teste.h"

namespace regras_teste {
namespace {

// Text of the entry kind's guide. The first 96201 is the invoice number; the second is the header
// row's FATOPERACAO, not its OPERACAO, which Nota sets to 96211.
constexpr const char* kHistoricoEntrada =
    "LANCAMENTO REF. A DIF. DE VALOR DE ICMS ST DA(S) NOTA(S) FISCAL(IS) : 96201 OPERACAO: 96201";
// Text of the outgoing kind's guide, whose amount is the withheld ICMS (VAL_ICMS_RETIDO), where
// the entry kind takes VALORST_NAO_DESTACADO.
constexpr const char* kHistoricoSaida =
    "LANCAMENTO REF. AO VALOR DE ICMS ST DA(S) NOTA(S) FISCAL(IS) : 96201 OPERACAO: 96201";
// The message is compared whole, so the mtError prefix and its separator are part of what the
// callback must receive.
constexpr const char* kSemOrigem =
    "mtError#$#É necessário informar uma origem no campo [Origem ICMS ST / NF Saída], da aba [Geração de Títulos "
    "de ICMS ST] nos parâmetros do Financeiro";

// The guide's suppliers (SP the branch's state, MG another one naming a
// supplier, RJ one naming none), its conditions, bank and origin, and the
// branch's switches with the guide titles on.
void Cenario(dms::db::Connection& db) {
    // 96201 and 96202 can receive guides; 96210 is the invoice's own party and never a guide
    // supplier, so a title to it comes from the test itself.
    for (long long c : {96201, 96202, 96210})
        Insere(db, "FAT_CLIENTE", {{"CLIENTE", I(c)}, {"NOME", S("Fornecedor " + std::to_string(c))}});
    // The three updates give each branch of the supplier choice its own outcome: 96201 for SP,
    // 96202 for MG and none for RJ. A guide's CLIENTE therefore tells which state was used.
    Exec(db, "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = 96201 where UF = 'SP'");
    Exec(db, "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = 96202 where UF = 'MG'");
    Exec(db, "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = null where UF = 'RJ'");
    // Entry kind: 30 days after the entry date (the 60 of its second row is
    // never used); outgoing kind: the processing date, no days.
    Insere(db, "FAT_CONDICAO_PAGAMENTO",
           {{"EMPRESA", I(1)}, {"CONDICAO", I(96201)}, {"TIPO_PAGTO", S("F")}, {"DTA_BASE_PAGAMENTO", S("E")}});
    // The 60-day row goes in before the 30-day one, so insertion order cannot give the expected
    // date: with 60 days the entry date 10/12/2026 would fall due on 8/2/2027, not 9/1/2027.
    Insere(db, "FAT_CONDICAO_DIAS",
           {{"EMPRESA", I(1)}, {"CONDICAO", I(96201)}, {"QUANTIDADE_DIAS", I(60)}, {"PERAMORTIZA", D(50)}});
    Insere(db, "FAT_CONDICAO_DIAS",
           {{"EMPRESA", I(1)}, {"CONDICAO", I(96201)}, {"QUANTIDADE_DIAS", I(30)}, {"PERAMORTIZA", D(50)}});
    // This condition gets no row in FAT_CONDICAO_DIAS and none in FAT_REF_CONDICAO_BANCO, so an
    // outgoing guide falls due on the processing date itself and has a null bank.
    Insere(db, "FAT_CONDICAO_PAGAMENTO",
           {{"EMPRESA", I(1)}, {"CONDICAO", I(96202)}, {"TIPO_PAGTO", S("F")}, {"DTA_BASE_PAGAMENTO", S("P")}});
    Insere(db, "FAT_REF_CONDICAO_BANCO",
           {{"EMPRESA", I(1)}, {"REVENDA", I(1)}, {"CONDICAO", I(96201)}, {"BANCO", I(341)}});
    // The origin allows forecasts, but the supplier's TITULO_PREVISAO is not set here. Both are
    // needed, so guides with this origin come out with PREVISAO "N" unless a test changes the
    // supplier.
    Insere(db, "FIN_ORIGEM",
           {{"EMPRESA", I(1)}, {"REVENDA", I(1)}, {"ORIGEM", I(96201)}, {"GERAR_PREVISAO_PAGAR", S("S")}});
    // The cross references of the guide's payables ("CP", "LC", collection
    // "S") for bank 341 or none and origin 96201 or none.
    int referencia = 96300;
    // The loop order fixes the numbers, since the reference is incremented before use: 96301 has
    // neither bank nor origin, 96302 only the origin, 96303 only the bank and 96304 both. Changing
    // the order breaks the 96304 expected of the entry guide.
    for (const Value& banco : {Nulo(), I(341)})
        for (const Value& origem : {Nulo(), I(96201)})
            Exec(db,
                 "insert into FIN_REFCRUZADA (EMPRESA, REVENDA, REFCRUZADA, TIPO, TIPO_OPERACAO, TIPO_COBRANCA, BANCO, "
                 "ORIGEM, CONTABIL_VALOR) values (1, 1, :Ref, 'CP', 'LC', 'S', :Banco, :Origem, 910)",
                 {{"Ref", ++referencia}, {"Banco", banco}, {"Origem", origem}});
    // The DF pair serves the entry kind and the ND pair the outgoing kind. The two nulls clear the
    // transfer switch and the forecast duplicate, so a test that wants other values must call
    // Parametros again after Cenario, never before it.
    Parametros(db, {{"CALCGERA_TIT_ICMSST_NAO_DESTAC", S("S")},
                    {"COND_PAGTO_ICMSST_DF_GNRE", I(96201)},
                    {"ORIGEM_ICMSST_DF_GNRE", I(96201)},
                    {"COND_PAGTO_ICMSST_ND_GNRE", I(96202)},
                    {"ORIGEM_PAGTO_ICMSST_ND_GNRE", I(96201)},
                    {"GERA_TITULO_TRANSF_ICMS_ST", Nulo()},
                    {"DUPLICATA_PREVISAO", Nulo()}});
}

// Invoice 96201 of operation 96201 (entry date 10/12/2026, document date
// 9/12/2026) in the database, and its header in the module's copy.
void Nota(Modulo& m, dms::db::Connection& db, const std::string& tipo, const std::string& subtipo,
          const Campos& capa = {}, const Campos& cabecalho = {}) {
    // The two amounts differ on purpose of the checks: 123.45 must reach an entry guide and 67.89
    // an outgoing one. Likewise FATOPERACAO 96201 and OPERACAO 96211 differ, so a title that mixes
    // them up is noticed.
    Campos c{{"EMPRESA", I(1)},
             {"REVENDA", I(1)},
             {"NUMERO_NOTA_FISCAL", I(96201)},
             {"SERIE_NOTA_FISCAL", S("1")},
             {"TIPO_TRANSACAO", S("PV1")},
             {"CONTADOR", I(0)},
             {"FATOPERACAO", I(96201)},
             {"OPERACAO", I(96211)},
             {"CLIENTE", I(96210)},
             {"UF_CLIENTE", S("MG")},
             {"VALORST_NAO_DESTACADO", D(123.45)},
             {"VAL_ICMS_RETIDO", D(67.89)},
             {"DTA_ENTRADA_SAIDA", Dt(2026, 12, 10)},
             {"DTA_DOCUMENTO", Dt(2026, 12, 9)}};
    // Fields given by the test replace the defaults of the same name and add the others, so a case
    // states only what it changes.
    for (const auto& [k, v] : capa) c[k] = v;
    Insere(db, "FAT_MOVIMENTO_CAPA", c);
    // Kind and subtype exist only in this header, not in the row inserted above. Origin and
    // forecast letter start null, so the origin comes from the parameters unless the test names
    // one here.
    Campos h{{"TIPO", S(tipo)},
             {"SUBTIPO_TRANSACAO", S(subtipo)},
             {"NUMERO_NOTA_FISCAL", I(96201)},
             {"OPERACAO", I(96211)},
             {"DEPARTAMENTO", I(3)},
             {"USUARIO", I(1)},
             {"DTA_ENTRADA_SAIDA", Dt(2026, 12, 10)},
             {"DTA_DOCUMENTO", Dt(2026, 12, 9)},
             {"REVENDA_COMPROMISSO", Nulo()},
             {"ORIGEM", Nulo()},
             {"PREVISAO", Nulo()}};
    for (const auto& [k, v] : cabecalho) h[k] = v;
    // The copy must be filled before GeraTitulosICMSST runs, because the kind, subtype, origin and
    // forecast letter of the invoice are given to it only through this dataset.
    m.cdsInformacaoNota.Preenche({Linha(h)});
}

// An open payable ("CP") of invoice 96201 already there.
void PagavelDaNota(dms::db::Connection& db, const std::string& duplicata, long long cliente) {
    // The title number equals the invoice number and the type is the guide's own, so the row
    // competes for duplicates with the guide under test.
    Insere(db, "FIN_TITULO",
           {{"EMPRESA", I(1)},
            {"REVENDA", I(1)},
            {"TITULO", I(96201)},
            {"DUPLICATA", S(duplicata)},
            {"CLIENTE", I(cliente)},
            {"TIPO", S("CP")},
            {"STATUS", S("EM")}});
}

// Returns every payable of invoice 96201, whoever the party is, so rows made by PagavelDaNota
// would be counted too. Tests that insert them for another party query by CLIENTE instead.
std::vector<dms::db::Row> Guias(dms::db::Connection& db) {
    return Linhas(db,
                  "select * from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96201 and TIPO = 'CP' "
                  "order by DUPLICATA, CLIENTE");
}

// Follows one entry guide through all its fields and then its accounting entries. The module
// starts with ParcelasProcessadas at 1, and no other title of the invoice exists, so the first
// duplicate is free.
TEST_F(FinanceiroRegrasTest, EntryInvoiceIcmsStNotHighlightedBecomesAPayableToTheBranchStateSupplier) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Cenario(db);
        // Other entry tests keep the default PV1 and still expect an entry guide: the kind is
        // taken from the header's TIPO, not from this code.
        Nota(m, db, "E", "N", {{"TIPO_TRANSACAO", S("PE1")}});
        CallbackGravado cb;
        m.GeraTitulosICMSST(1, 1, &cb, nullptr, "INTERBASE", 96201);
        EXPECT_FALSE(m.Erro);
        EXPECT_TRUE(cb.mensagens.empty());
        auto t = Guias(db);
        // A failed ASSERT leaves the lambda at once, which keeps t[0] from being read on an empty
        // result.
        ASSERT_EQ(t.size(), 1u);
        const auto& r = t[0];
        EXPECT_EQ(r["FATOPERACAO"].AsInteger(), 96201);
        EXPECT_EQ(r["TIPO_COBRANCA"].AsString(), "S");
        EXPECT_EQ(r["AUTORIZACAO"].AsString(), "S");
        EXPECT_EQ(r["STATUS"].AsString(), "EM");
        EXPECT_TRUE(r["REVENDA_COMPROMISSO"].IsNull());
        EXPECT_EQ(r["DUPLICATA"].AsInteger(), 1);
        // The entry kind always goes to the branch's state (SP), not the
        // customer's (MG).
        EXPECT_EQ(r["CLIENTE"].AsInt64(), 96201);
        // The title takes the header's OPERACAO, 96211, while FATOPERACAO above keeps 96201; the
        // postings below are found by the former.
        EXPECT_EQ(r["OPERACAO"].AsInteger(), 96211);
        EXPECT_EQ(r["DEPARTAMENTO"].AsInteger(), 3);
        EXPECT_EQ(r["USUARIO"].AsInteger(), 1);
        // Issue and accounting dates both follow the entry date, 10/12, not the document date,
        // 9/12.
        EXPECT_DOUBLE_EQ(r["DTA_EMISSAO"].AsDateTime(), Dia(2026, 12, 10));
        EXPECT_DOUBLE_EQ(r["DTA_CONTABIL"].AsDateTime(), Dia(2026, 12, 10));
        // The condition's first day count (30) after the entry date.
        EXPECT_DOUBLE_EQ(r["DTA_VENCIMENTO"].AsDateTime(), Dia(2027, 1, 9));
        EXPECT_EQ(r["PAGAR_RECEBER"].AsString(), "P");
        EXPECT_EQ(r["HISTORICO"].AsString(), kHistoricoEntrada);
        // This is VALORST_NAO_DESTACADO; the withheld 67.89 also present on the invoice must not
        // be used or added.
        EXPECT_DOUBLE_EQ(r["VAL_TITULO"].AsFloat(), 123.45);
        // The bank comes from the row that ties condition 96201 to bank 341, and it takes part in
        // the choice of the cross reference checked below.
        EXPECT_EQ(r["BANCO"].AsInteger(), 341);
        // An origin whose supplier does not take forecasts: a firm title.
        EXPECT_EQ(r["PREVISAO"].AsString(), "N");
        EXPECT_EQ(r["ORIGEM"].AsInteger(), 96201);
        EXPECT_DOUBLE_EQ(r["DTA_ULTIMA_ALTERACAO"].AsDateTime(), Processamento());
        // Bank 341 and origin 96201; posted on the entry date under code 910.
        EXPECT_EQ(r["REFCRUZADA"].AsInteger(), 96304);
        EXPECT_EQ(r["REVENDA_REFCRUZADA"].AsInteger(), 1);
        // Sorting by NATUREZA fixes which side is l[0] and which is l[1], so each account can be
        // checked by position.
        auto l = Linhas(db, "select CONTA, NATUREZA, VAL_LANCAMENTO, ANO_MES, DIA from CTB_LANCAMENTO where "
                            "OPERACAO = 96211 and DOCUMENTO = 96201 order by NATUREZA desc");
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[0]["CONTA"].AsString(), "1.1.04.001");
        EXPECT_EQ(l[1]["CONTA"].AsString(), "2.1.01.001");
        // Both sides carry the guide's full amount, which keeps the posting balanced, and both
        // fall on day 10 of 202612.
        for (const auto& e : l) {
            EXPECT_DOUBLE_EQ(e["VAL_LANCAMENTO"].AsFloat(), 123.45);
            EXPECT_EQ(e["ANO_MES"].AsInteger(), 202612);
            EXPECT_EQ(e["DIA"].AsInteger(), 10);
        }
        // The counter stays at 1 because its first duplicate was free; it moves on only when the
        // supplier already has that duplicate.
        EXPECT_EQ(m.ParcelasProcessadas, 1);
    });
}

// Each row is one invoice with its switches. A guide needs the main switch on and, for the
// outgoing kind, a withheld amount above zero; outgoing transfers need their own switch as well.
TEST_F(FinanceiroRegrasTest, OnlyTheRightInvoicesMakeAGuideTitle) {
    struct Caso {
        const char* nome;
        std::string tipo, subtipo;
        // These go to GERA_TITULO_TRANSF_ICMS_ST, CALCGERA_TIT_ICMSST_NAO_DESTAC and
        // VAL_ICMS_RETIDO, in that order.
        Value transferencia, calcula, retido;
        std::size_t titulos;
        const char* historico;
    };
    // The entry rows still carry the default 123.45 in VALORST_NAO_DESTACADO, so their missing
    // title is due to the subtype and not to a zero amount. Returns make none even with the
    // transfer switch on, and a null transfer switch counts as off.
    const std::vector<Caso> casos{
        {"outgoing normal", "S", "N", Nulo(), S("S"), D(67.89), 1, kHistoricoSaida},
        {"withheld zero", "S", "N", Nulo(), S("S"), D(0), 0, ""},
        {"withheld null", "S", "N", Nulo(), S("S"), Nulo(), 0, ""},
        {"switch off", "S", "N", Nulo(), S("N"), D(67.89), 0, ""},
        {"transfer asked", "S", "T", S("S"), S("S"), D(67.89), 1, kHistoricoSaida},
        {"transfer not asked", "S", "T", S("N"), S("S"), D(67.89), 0, ""},
        {"transfer by default", "S", "T", Nulo(), S("S"), D(67.89), 0, ""},
        {"entry transfer", "E", "T", S("S"), S("S"), D(67.89), 0, ""},
        {"entry return", "E", "D", S("S"), S("S"), D(67.89), 0, ""},
        {"outgoing return", "S", "D", S("S"), S("S"), D(67.89), 0, ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Cenario(db);
            // Runs after Cenario, which turns the guides on and clears the transfer switch; in the
            // other order every case would lose its own values.
            Parametros(db, {{"GERA_TITULO_TRANSF_ICMS_ST", caso.transferencia},
                            {"CALCGERA_TIT_ICMSST_NAO_DESTAC", caso.calcula}});
            Nota(m, db, caso.tipo, caso.subtipo, {{"VAL_ICMS_RETIDO", caso.retido}});
            m.GeraTitulosICMSST(1, 1, nullptr, nullptr, "INTERBASE", 96201);
            // An invoice that makes no guide is a normal result: the error flag stays off in the
            // zero-title cases too.
            EXPECT_FALSE(m.Erro);
            auto t = Guias(db);
            ASSERT_EQ(t.size(), caso.titulos);
            // Ends only this case's lambda; the loop goes on with the next case. There is no t[0]
            // to read here.
            if (caso.titulos == 0) return;
            EXPECT_EQ(t[0]["HISTORICO"].AsString(), caso.historico);
            EXPECT_DOUBLE_EQ(t[0]["VAL_TITULO"].AsFloat(), 67.89);
            // The outgoing condition: the processing date, no days; no bank.
            EXPECT_DOUBLE_EQ(t[0]["DTA_VENCIMENTO"].AsDateTime(), Processamento());
            EXPECT_TRUE(t[0]["BANCO"].IsNull());
        });
    }
}

// Shows the order of the choice: an outgoing guide tries the customer's state first and falls back
// to the branch's, whether the state has no supplier or no row at all.
TEST_F(FinanceiroRegrasTest, GuideSupplierFollowsTheKindAndTheCustomerState) {
    struct Caso {
        std::string tipo;
        const char* uf;
        long long fornecedor;
    };
    const std::vector<Caso> casos{
        {"S", "MG", 96202},  // the customer's state names one
        {"S", "RJ", 96201},  // it names none: the branch's state
        {"S", "AM", 96201},  // no row for the customer's state
        {"E", "MG", 96201},  // entry kind: always the branch's state
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.tipo + " " + caso.uf);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Cenario(db);
            // Only the database row receives the state, so the supplier choice depends on
            // UF_CLIENTE there. Both "MG" cases use the same data, and the kind alone makes the
            // result 96202 or 96201.
            Nota(m, db, caso.tipo, "N", {{"UF_CLIENTE", S(caso.uf)}});
            m.GeraTitulosICMSST(1, 1, nullptr, nullptr, "INTERBASE", 96201);
            auto t = Guias(db);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0]["CLIENTE"].AsInt64(), caso.fornecedor);
        });
    }
}

TEST_F(FinanceiroRegrasTest, GuideWithoutASupplierForTheBranchStateFailsWithoutATitle) {
    // Neither the branch's state nor (entry kind) any other names the
    // supplier: no title to a party that does not exist, and the
    // integration fails.
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Cenario(db);
        // Must follow Cenario, which sets this supplier. The customer's state MG still names
        // 96202, so the failure also shows that an entry guide does not borrow that supplier.
        Exec(db, "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = null where UF = 'SP'");
        Nota(m, db, "E", "N");
        m.GeraTitulosICMSST(1, 1, nullptr, nullptr, "INTERBASE", 96201);
        EXPECT_TRUE(m.Erro);
        // The query has no filter on type or party, so a title of any sort for the invoice would
        // fail the test.
        EXPECT_TRUE(
            Linhas(db, "select 1 from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96201").empty());
    });
}

// Numbered duplicates are checked per supplier: with 01 taken by 96201 the counter goes from 1 to
// 2 and the guide becomes 02.
TEST_F(FinanceiroRegrasTest, GuideDuplicateSkipsTheSupplierOwnDuplicatesOfTheInvoice) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Cenario(db);
        Nota(m, db, "E", "N");
        // 01 of the same supplier is taken; 01 of another party is not in the way.
        for (long long cliente : {96201, 96210}) PagavelDaNota(db, "01", cliente);
        m.GeraTitulosICMSST(1, 1, nullptr, nullptr, "INTERBASE", 96201);
        // Filtering by supplier leaves out the 01 of party 96210. The order puts the existing 01
        // at t[0] and the new guide at t[1].
        auto t = Linhas(db,
                        "select DUPLICATA from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96201 and "
                        "CLIENTE = 96201 and TIPO = 'CP' order by DUPLICATA");
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[1]["DUPLICATA"].AsInteger(), 2);
        // The move to 2 is left in the module, not only written on the title.
        EXPECT_EQ(m.ParcelasProcessadas, 2);
    });
}

TEST_F(FinanceiroRegrasTest, GuideDueDateFollowsTheConditionBase) {
    struct Caso {
        const char* base;
        bool comDias;
        double vencimento;
    };
    // The base letter picks the starting date and the condition's smallest day count is added.
    // With no day rows the due date is the base date itself, not an error.
    const std::vector<Caso> casos{
        {"E", true, Dia(2027, 1, 9)},     // entry date 10/12 + 30
        {"P", true, Dia(2027, 1, 15)},    // processing date 16/12 + 30
        {"D", true, Dia(2027, 1, 8)},     // document date 9/12 + 30
        {"E", false, Dia(2026, 12, 10)},  // a condition without days: 0
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.base) + (caso.comDias ? " with days" : " without days"));
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Cenario(db);
            // Changes only the condition that entry guides use, after Cenario has created it with
            // base "E".
            Exec(db,
                 "update FAT_CONDICAO_PAGAMENTO set DTA_BASE_PAGAMENTO = :Base where EMPRESA = 1 and "
                 "CONDICAO = 96201",
                 {{"Base", caso.base}});
            // Removes both the 30 and the 60 rows; leaving one would still give a day count.
            if (!caso.comDias) Exec(db, "delete from FAT_CONDICAO_DIAS where EMPRESA = 1 and CONDICAO = 96201");
            Nota(m, db, "E", "N");
            m.GeraTitulosICMSST(1, 1, nullptr, nullptr, "INTERBASE", 96201);
            auto t = Guias(db);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_DOUBLE_EQ(t[0]["DTA_VENCIMENTO"].AsDateTime(), caso.vencimento);
        });
    }
}

TEST_F(FinanceiroRegrasTest, GuideWithoutAnyOriginIsAForecastAndNeedsTheInvoiceForecast) {
    // No origin in the parameters nor on the invoice, no forecast letter on
    // the invoice: the message, the error flag and no title.
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Cenario(db);
        // Cenario names an origin for the entry kind. Clearing it, with the header's origin
        // already null, leaves no source for one.
        Parametros(db, {{"ORIGEM_ICMSST_DF_GNRE", Nulo()}});
        Nota(m, db, "E", "N");
        CallbackGravado cb;
        m.GeraTitulosICMSST(1, 1, &cb, nullptr, "INTERBASE", 96201);
        EXPECT_TRUE(m.Erro);
        ASSERT_EQ(cb.mensagens.size(), 1u);
        EXPECT_EQ(cb.mensagens[0], kSemOrigem);
        EXPECT_TRUE(Guias(db).empty());
    });

    struct Caso {
        const char* nome;
        Value duplicataPrevisao;
        int contador;
        bool ocupada;  // a "CP" title of the invoice (another party) has the forecast duplicate
        std::string duplicata;
    };
    // The forecast duplicate is used only with the counter at 1, when it is set, is not "NN" in
    // any case, and is free. Otherwise the counter is written with two digits: 1 gives "01", 2
    // gives "02". Here a title of another party is enough to make "PV" taken, unlike the numbered
    // duplicates, which are compared within one supplier.
    const std::vector<Caso> casos{
        {"forecast duplicate", S("PV"), 1, false, "PV"},          {"forecast duplicate taken", S("PV"), 1, true, "01"},
        {"numbered forecast duplicate", S("99"), 1, false, "99"}, {"nn in lower case", S("nn"), 1, false, "01"},
        {"no forecast duplicate", Nulo(), 1, false, "01"},        {"counter of 2", S("PV"), 2, false, "02"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Cenario(db);
            Parametros(db, {{"ORIGEM_ICMSST_DF_GNRE", Nulo()}, {"DUPLICATA_PREVISAO", caso.duplicataPrevisao}});
            // The occupying title goes to 96210, not to the guide's supplier, to show that the
            // forecast duplicate is checked across the invoice's parties.
            if (caso.ocupada) PagavelDaNota(db, caso.duplicataPrevisao.AsString(), 96210);
            // The letter "S" stands in for the missing origin: the guide is accepted without one
            // and carries this same letter.
            Nota(m, db, "E", "N", {}, {{"PREVISAO", S("S")}});
            // Replaces the 1 set when the module is prepared, so it must come before the call. The
            // cases use 1 or 2, so the cast loses nothing.
            m.ParcelasProcessadas = static_cast<unsigned char>(caso.contador);
            m.GeraTitulosICMSST(1, 1, nullptr, nullptr, "INTERBASE", 96201);
            EXPECT_FALSE(m.Erro);
            // The supplier filter drops the occupying title of 96210; without it the "taken" case
            // would return two rows.
            auto t = Linhas(db,
                            "select DUPLICATA, PREVISAO, ORIGEM from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 "
                            "and TITULO = 96201 and CLIENTE = 96201 and TIPO = 'CP'");
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0]["DUPLICATA"].AsString(), caso.duplicata);
            EXPECT_EQ(t[0]["PREVISAO"].AsString(), "S");
            EXPECT_TRUE(t[0]["ORIGEM"].IsNull());
        });
    }
}

TEST_F(FinanceiroRegrasTest, GuideWithAnOriginIsAForecastOnlyWhenSupplierAndOriginBothSaySo) {
    struct Caso {
        Value previsaoFornecedor, gerarPrevisao;
        const char* previsao;
    };
    // Only "S" on both sides gives "P"; a "N" or a null on either side gives a firm title, "N".
    const std::vector<Caso> casos{
        {S("S"), S("S"), "P"},
        {S("S"), S("N"), "N"},
        {Nulo(), S("S"), "N"},
    };
    for (const Caso& caso : casos) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Cenario(db);
            // The flag is set on 96201, the supplier the guide goes to, not on 96210, the
            // invoice's party.
            Exec(db, "update FAT_CLIENTE set TITULO_PREVISAO = :V where CLIENTE = 96201",
                 {{"V", caso.previsaoFornecedor}});
            Exec(db,
                 "update FIN_ORIGEM set GERAR_PREVISAO_PAGAR = :V where EMPRESA = 1 and REVENDA = 1 and "
                 "ORIGEM = 96201",
                 {{"V", caso.gerarPrevisao}});
            // The parameters name no origin: the invoice's serves.
            Parametros(db, {{"ORIGEM_ICMSST_DF_GNRE", Nulo()}});
            // The header's letter is "P" in all the cases, so the two "N" results show that with
            // an origin the letter is worked out from supplier and origin, not copied from the
            // invoice.
            Nota(m, db, "E", "N", {}, {{"ORIGEM", I(96201)}, {"PREVISAO", S("P")}});
            m.GeraTitulosICMSST(1, 1, nullptr, nullptr, "INTERBASE", 96201);
            auto t = Guias(db);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0]["PREVISAO"].AsString(), caso.previsao);
            EXPECT_EQ(t[0]["ORIGEM"].AsInteger(), 96201);
        });
    }
}

// The path of the incoming-invoice consolidation: an entry invoice whose
// sender did not highlight ICMS-ST, integrated with kind "N" over the wire.
TEST_F(FinanceiroRegrasTest, IntegratedEntryInvoiceGetsItsPayableAndTheIcmsStGuidePayable) {
    // The setup goes through the session instead of a rolled-back module transaction, so the
    // integration request can see it and the switches have to be put back by hand afterwards.
    Client& c = Sessao();
    // Invoice and FATOPERACAO are 96220 while OPERACAO is 96222, as the checks below tell them
    // apart. The forecast letter "N" matters: with no origin and no letter the guide would fail
    // with the missing-origin message. Cross reference 96399 names neither bank nor origin,
    // matching a guide that has none.
    for (const std::string sql : {
             "insert into FAT_CLIENTE (CLIENTE, NOME) values (96220, 'Fornecedor de peças')",
             "insert into FAT_CLIENTE (CLIENTE, NOME) values (96221, 'Secretaria da Fazenda SP')",
             "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = 96221 where UF = 'SP'",
             "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DTA_BASE_PAGAMENTO) "
             "values (1, 96220, 'F', 'E')",
             "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 96220, 28, "
             "100)",
             "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DTA_BASE_PAGAMENTO) "
             "values (1, 96221, 'F', 'D')",
             "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 96221, 10, "
             "100)",
             "update FIN_PARAMETRO set CALCGERA_TIT_ICMSST_NAO_DESTAC = 'S', COND_PAGTO_ICMSST_DF_GNRE = 96221, "
             "ORIGEM_ICMSST_DF_GNRE = null where EMPRESA = 1 and REVENDA = 1",
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
             "CONTADOR, FATOPERACAO, OPERACAO, CLIENTE, DEPARTAMENTO, USUARIO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, "
             "TOT_NOTA_FISCAL, VALORST_NAO_DESTACADO, UF_CLIENTE, PREVISAO) values (1, 1, 96220, '1', 'PE1', 0, 96220, "
             "96222, 96220, 10, 1, '2026-12-10', '2026-12-09', 1500, 87.65, 'MG', 'N')",
             "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
             "VAL_OPERACAO_CONDICAO) values (1, 1, 96220, 96220, 1, 1500)",
             "insert into FIN_REFCRUZADA (EMPRESA, REVENDA, REFCRUZADA, TIPO, TIPO_OPERACAO, TIPO_COBRANCA, "
             "CONTABIL_VALOR) values (1, 1, 96399, 'CP', 'LC', 'S', 910)",
         })
        ASSERT_TRUE(RunDml(c, sql)) << sql;

    // The result is kept and checked only after the cleanup, so a failed integration still leaves
    // the switches restored for the other tests.
    const Integracao r = IntegraPelaRede(96220);

    // The other tests of the suite set their own switches.
    for (const std::string sql : {
             "update FIN_PARAMETRO set CALCGERA_TIT_ICMSST_NAO_DESTAC = null, COND_PAGTO_ICMSST_DF_GNRE = null "
             "where EMPRESA = 1 and REVENDA = 1",
             "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = null where UF = 'SP'",
             "delete from FIN_REFCRUZADA where EMPRESA = 1 and REVENDA = 1 and REFCRUZADA = 96399",
         })
        ASSERT_TRUE(RunDml(c, sql)) << sql;
    EXPECT_EQ(r.resultado, true) << ::testing::PrintToString(r.mensagens);

    // The module is opened only to read what the integration stored; nothing is generated here.
    NoModulo([](Modulo&, dms::db::Connection& db) {
        auto t = Linhas(db,
                        "select DUPLICATA, CLIENTE, VAL_TITULO, DTA_VENCIMENTO, PREVISAO, HISTORICO, FATOPERACAO, "
                        "OPERACAO, STATUS from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TIPO = 'CP' and "
                        "TITULO = 96220 order by CLIENTE");
        // One payable comes from the invoice's condition and one from the guide. Sorting by party
        // puts 96220 first and 96221 second.
        ASSERT_EQ(t.size(), 2u);
        // The supplier's payable of the invoice's own condition.
        EXPECT_EQ(t[0]["CLIENTE"].AsInt64(), 96220);
        EXPECT_EQ(t[0]["DUPLICATA"].AsInteger(), 1);
        EXPECT_DOUBLE_EQ(t[0]["VAL_TITULO"].AsFloat(), 1500.0);
        // Condition 96220 counts 28 days from the entry date: 10/12/2026 gives 7/1/2027.
        EXPECT_DOUBLE_EQ(t[0]["DTA_VENCIMENTO"].AsDateTime(), Dia(2027, 1, 7));
        // The guide: to the branch state's supplier, duplicate 01 (the
        // invoice's 01 belongs to another party), 10 days after the
        // document date; no origin anywhere and the invoice's forecast
        // letter "N".
        EXPECT_EQ(t[1]["CLIENTE"].AsInt64(), 96221);
        EXPECT_EQ(t[1]["DUPLICATA"].AsInteger(), 1);
        // The guide's amount is the tax not highlighted, 87.65, kept apart from the supplier's
        // 1500.
        EXPECT_DOUBLE_EQ(t[1]["VAL_TITULO"].AsFloat(), 87.65);
        // Base "D" starts from the document date, 9/12, and adds 10 days; from the entry date it
        // would be 20/12.
        EXPECT_DOUBLE_EQ(t[1]["DTA_VENCIMENTO"].AsDateTime(), Dia(2026, 12, 19));
        EXPECT_EQ(t[1]["PREVISAO"].AsString(), "N");
        EXPECT_EQ(t[1]["HISTORICO"].AsString(),
                  "LANCAMENTO REF. A DIF. DE VALOR DE ICMS ST DA(S) NOTA(S) FISCAL(IS) : 96220 OPERACAO: 96220");
        EXPECT_EQ(t[1]["FATOPERACAO"].AsInteger(), 96220);
        EXPECT_EQ(t[1]["OPERACAO"].AsInteger(), 96222);
        EXPECT_EQ(t[1]["STATUS"].AsString(), "EM");
    });
}

}  // namespace
}  // namespace regras_teste
