// Difference titles: how a producer fills the record, the free instalment,
// and the title written for a record; and the records' owning lists.
#include <string>
#include <vector>

#include "devolucao_teste.h"

namespace devolucao_teste {
namespace {

using Origem = Devolucao::TOrigemDiferenca;

// The lists own their records: Add copies the work record and returns its index, and
// SetTituloOrigem overwrites the stored copy. Producers can therefore refill a single work record
// row after row without touching what is already listed.
TEST(ListaRegistros, AddKeepsACopyAndSetItemReplacesIt) {
    dms::TListaTitulosOrigem lista;
    dms::TTituloOrigem trabalho;
    trabalho.Titulo = 1;
    trabalho.Duplicata = "01";
    EXPECT_EQ(lista.Add(trabalho), 0);
    trabalho.Titulo = 2;  // the work record is reused for the next row
    EXPECT_EQ(lista.Add(trabalho), 1);
    // Changed without being added: if the list held references, both stored records would now read
    // 3 instead of 1 and 2.
    trabalho.Titulo = 3;
    ASSERT_EQ(lista.Count(), 2);
    EXPECT_EQ(lista.GetTituloOrigem(0).Titulo, 1);
    EXPECT_EQ(lista.GetTituloOrigem(1).Titulo, 2);
    // The whole record is replaced, not just the changed field; Duplicata is still "01" because
    // the work record never lost it.
    lista.SetTituloOrigem(0, trabalho);
    EXPECT_EQ(lista.Items(0).Titulo, 3);
    EXPECT_EQ(lista.Items(0).Duplicata, "01");
    // With two records the last index is 1. An index equal to Count() throws instead of reading
    // past the end.
    EXPECT_THROW(lista.Items(2), std::out_of_range);

    // A new record starts with zeros, empty texts and flags off, so a field its producer skips has
    // a defined value.
    dms::TTituloOrigem limpo;
    EXPECT_EQ(limpo.Empresa, 0);
    EXPECT_TRUE(limpo.Duplicata.empty());
    EXPECT_FALSE(limpo.DevolucaoAutomatica);
    EXPECT_EQ(limpo.ValorDevolucao, 0);
}

// The search fills gaps: with 1, 2 and 4 taken the answer is "03", not "05". The result is a
// two-digit text, and "01" when the key has no title yet.
TEST_F(FinanceiroDevolucaoTest, FreeInstalmentIsTheFirstNumberWithoutATitle) {
    NaDevolucao([](Modulo&, Devolucao& dev, dms::db::Connection& db) {
        // Left at its defaults, so the title number and customer searched for come from the return
        // note, not from this record.
        dms::TTituloDiferenca r;
        EXPECT_EQ(dev.ProximaDuplicataLivre(r, "CP"), "01");
        for (int dup : {1, 2, 4}) Insere(db, "FIN_TITULO", Titulo("CP", kRetorno, dup, 10));
        // Has number 3, the very gap expected below, but under another type and customer, so it
        // does not take the number from the payables.
        Insere(db, "FIN_TITULO", Titulo("CR", kRetorno, 3, 10, {{"CLIENTE", I(96549)}}));  // another customer
        EXPECT_EQ(dev.ProximaDuplicataLivre(r, "CP"), "03");
        // Numbering is separate for each type: payables 1, 2 and 4 do not hold back a receivable.
        EXPECT_EQ(dev.ProximaDuplicataLivre(r, "CR"), "01");
    });
}

// Type, numbering, origin and collection type by producer, note type and
// the branch's devolution mode.
TEST_F(FinanceiroDevolucaoTest, DifferenceRecordTypeFollowsTheNoteAndTheFinanceParameters) {
    struct Caso {
        const char* nome;
        Origem origem;
        std::string tipoNota;
        int modo;  // FIN_PARAMETRO.TIPO_DEVOLUCAO_AUTOMATICA (0: none)
        Campos condicao;
        std::string tipo, pagarReceber, origemEsperada, cobranca, duplicata;
        int titulo;
    };
    const Campos semNada{};
    // Both sets carry ORIGEM 9, while the parameters give 7 and 8, so the origin expected in a
    // case tells whether the condition or the branch supplied it.
    const Campos comCaixa{{"CAIXA", I(3)}, {"ORIGEM", I(9)}};
    const Campos comBanco{{"BANCO", I(2)}, {"ORIGEM", I(9)}};
    // On a sale note ("S") the card and whole-condition producers give a receivable with the
    // condition's origin 9, whatever the mode. The trade-in producer follows the mode even there:
    // mode 2 gives an advance "AD" with origin 8, instalment "00" and number 1, and no mode gives
    // a payable "CP" with origin 7 and the return note's number. A whole condition on an "E" note
    // without a mode gets no type at all, and GravaTituloDiferenca refuses such a record.
    const std::vector<Caso> casos{
        {"sale return of a card", Origem::Cartao, "S", 1, comCaixa, "CR", "R", "9", "C", "01", kRetorno},
        {"receivables, payable mode", Origem::Receber, "E", 1, semNada, "CP", "P", "7", "S", "01", kRetorno},
        {"receivables, advance mode", Origem::Receber, "E", 2, comBanco, "AD", "P", "8", "S", "00", 1},
        {"advance without bank", Origem::Receber, "E", 2, {{"ORIGEM", I(9)}}, "AD", "P", "8", "C", "00", 1},
        {"card, no mode", Origem::Cartao, "E", 0, comCaixa, "CP", "P", "7", "C", "01", kRetorno},
        {"whole condition, no mode", Origem::CondicaoInteira, "E", 0, comCaixa, "", "R", "9", "", "01", kRetorno},
        {"whole condition, sale", Origem::CondicaoInteira, "S", 2, comCaixa, "CR", "R", "9", "C", "01", kRetorno},
        {"trade-in on a sale note", Origem::TrocaNaTroca, "S", 2, comBanco, "AD", "P", "8", "S", "00", 1},
        {"trade-in, no mode", Origem::TrocaNaTroca, "S", 0, comBanco, "CP", "P", "7", "S", "01", kRetorno},
    };
    for (const Caso& caso : casos) {
        NaDevolucao(
            [&](Modulo&, Devolucao& dev, dms::db::Connection& db) {
                // Mode 0 in the table stands for an empty parameter: it is stored as NULL, not as
                // the number 0.
                Parametros(db, {{"TIPO_DEVOLUCAO_AUTOMATICA", caso.modo ? I(caso.modo) : Nulo()},
                                {"ORIGEM_CP", I(7)},
                                {"ORIGEM_AD", I(8)}});
                dms::TTituloDiferenca d;
                // Both pointers are null, so the record is filled from the note, the condition and
                // the parameters alone.
                dev.PreencheTituloDiferenca(d, caso.origem, 75, nullptr, nullptr);
                EXPECT_EQ(d.Tipo, caso.tipo) << caso.nome;
                EXPECT_EQ(d.PagarReceber, caso.pagarReceber) << caso.nome;
                EXPECT_EQ(d.Origem, caso.origemEsperada) << caso.nome;
                EXPECT_EQ(d.TipoCobranca, caso.cobranca) << caso.nome;
                EXPECT_EQ(d.Duplicata, caso.duplicata) << caso.nome;
                EXPECT_EQ(d.Titulo, caso.titulo) << caso.nome;
                EXPECT_EQ(d.Empresa, 1);
                EXPECT_EQ(d.Revenda, 1);
                EXPECT_EQ(d.FatOperacao, kRetorno);
                EXPECT_NEAR(d.ValorTitulo, 75, 1e-9);
                EXPECT_EQ(d.DataEmissao, DataRetorno());
                EXPECT_EQ(d.DataContabil, DataRetorno());
                EXPECT_EQ(d.DataUltimaAtualizacao, DataRetorno());
                EXPECT_EQ(d.Previsao, "N");
            },
            Nota({{"TIPO", S(caso.tipoNota)}}), Condicao(caso.condicao));
    }
}

// The base is the title's share of the note: value / note total * withholding base, rounded to
// cents. Any one of the three flags switches it on. The PIS base is used whichever flag that is,
// and the COFINS base steps in when the PIS base is 0.
TEST_F(FinanceiroDevolucaoTest, DifferenceRecordTakesItsShareOfTheWithholdingBase) {
    struct Caso {
        std::string pis, cofins, csll;
        double basePis, baseCofins;
        double esperado;
    };
    // Value 100 of a note of 800.00.
    const std::vector<Caso> casos{
        {"S", "N", "N", 400, 0, 50},       // 100 / 800 * 400
        {"N", "N", "S", 0, 200, 25},       // the COFINS base when the PIS base is 0
        {"N", "S", "N", 500.2, 0, 62.53},  // 62.525 rounded half away from zero
        {"N", "N", "N", 400, 0, 0},        // no withholding
    };
    // A note without a total gives no share (not a division by zero).
    NaDevolucao(
        [&](Modulo& m, Devolucao& dev, dms::db::Connection&) {
            // With a flag on and a base of 400.00, the 0 expected below can only come from the
            // note's zero total.
            m.incide_pis_st = "S";
            dms::TTituloDiferenca d;
            dev.PreencheTituloDiferenca(d, Origem::Cartao, 100, nullptr, nullptr);
            EXPECT_EQ(d.BasePCC, 0);
        },
        Nota({{"TIPO", S("S")}, {"TOT_NOTA_FISCAL", D(0)}, {"VAL_BASE_PIS_SUBTRIBUTA", D(400)}}));
    for (const Caso& caso : casos) {
        NaDevolucao(
            [&](Modulo& m, Devolucao& dev, dms::db::Connection&) {
                // PreencheTituloDiferenca reads the flags from the module, so they have to be set
                // before it is called.
                m.incide_pis_st = caso.pis;
                m.incide_cofins_st = caso.cofins;
                m.incide_csll = caso.csll;
                dms::TTituloDiferenca d;
                dev.PreencheTituloDiferenca(d, Origem::Cartao, 100, nullptr, nullptr);
                // The tolerance is far below a cent, so 62.525 left unrounded would fail against
                // 62.53.
                EXPECT_NEAR(d.BasePCC, caso.esperado, 1e-9) << caso.basePis << "/" << caso.baseCofins;
            },
            Nota({{"TIPO", S("S")},
                  {"TOT_NOTA_FISCAL", D(800)},
                  {"VAL_BASE_PIS_SUBTRIBUTA", D(caso.basePis)},
                  {"VAL_BASE_COFINS_SUBTRIBUTA", D(caso.baseCofins)},
                  {"PREVISAO", S("S")}}));
    }
}

TEST_F(FinanceiroDevolucaoTest, ReceivablesLeftoverRecordNamesTheNoteAndFallsDueWithTheInstalmentDays) {
    NaDevolucao(
        [](Modulo&, Devolucao& dev, dms::db::Connection&) {
            dms::TTituloDiferenca d;
            dev.PreencheTituloDiferenca(d, Origem::Receber, 30, nullptr, nullptr);
            // The text is compared whole, including the space after its last full stop.
            EXPECT_EQ(d.Historico,
                      "Título gerado no processo de devolução automática da Nota Fiscal 96501 "
                      "operação 96501. ");
            // 45 is the instalment's number of days, the last argument of NaDevolucao: 9 December
            // 2026 + 45 days is 23 January 2027. The count starts one day before the return's
            // accounting date, 10 December.
            EXPECT_EQ(d.DataVencimento, Dia(2026, 12, 9) + 45);
            // Taken from the note; a note that gives no PREVISAO leads to "N", as in the type
            // cases above.
            EXPECT_EQ(d.Previsao, "P");
            EXPECT_TRUE(d.IntegraPeloTitulo);
        },
        Nota({{"TIPO", S("S")}, {"PREVISAO", S("P")}}), Condicao({{"INT_CONTABIL_DEV", S("T")}}), {45});
}

// A complete record for the writer, with values that show what the writer changes: 20.005 and
// 12.345 have half a cent to round, the last update carries half a day, and the collection type,
// bank and cash register do not reach the row as given.
dms::TTituloDiferenca Diferenca(const std::string& tipo) {
    dms::TTituloDiferenca d;
    d.Empresa = 1;
    d.Revenda = 1;
    d.FatOperacao = kRetorno;
    d.Tipo = tipo;
    d.PagarReceber = "P";
    d.Titulo = kRetorno;
    d.Duplicata = "01";
    d.ValorTitulo = 20.005;
    d.TipoCobranca = "C";
    d.Autorizacao = "S";
    d.Status = "EM";
    d.Cliente = kCliente;
    d.Operacao = kRetorno;
    d.Departamento = 2;
    d.Usuario = 1;
    d.DataEmissao = DataRetorno();
    d.DataContabil = DataRetorno();
    d.DataVencimento = Dia(2027, 1, 8);
    d.Historico = "Título gerado no processo de devolução automática.";
    d.Banco = "2";
    d.Caixa = "3";
    d.Previsao = "N";
    d.Origem = "7";
    d.BasePCC = 12.345;
    d.DataUltimaAtualizacao = DataRetorno() + 0.5;
    d.Condicao = "96540";
    d.RefCruzada = "null";
    return d;
}

TEST_F(FinanceiroDevolucaoTest, DifferenceTitleIsWrittenWithTheNextInstalmentOfItsKey) {
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        for (int dup : {1, 2}) Insere(db, "FIN_TITULO", Titulo("CP", kRetorno, dup, 10));
        // The blank after "CP" is dropped: the title is stored as "CP" and numbered after payables
        // 1 and 2. Had it counted as another type, the number would have started again at 1.
        dev.GravaTituloDiferenca(Diferenca("CP "), "FIREBIRD", nullptr);
        dev.GravaTituloDiferenca(Diferenca("CR"), "FIREBIRD", nullptr);
        ASSERT_FALSE(m.Erro);
        // Picks out the two written titles and leaves the seeded payables 1 and 2 aside; sorting
        // by type puts "CP" at index 0 and "CR" at 1.
        const auto t = Linhas(db,
                              "select * from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = :T and "
                              "CLIENTE = :C and (DUPLICATA = '03' or TIPO = 'CR') order by TIPO",
                              {{"T", kRetorno}, {"C", kCliente}});
        ASSERT_EQ(t.size(), 2u);
        const dms::db::Row& cp = t[0];
        EXPECT_EQ(cp["TIPO"].AsString(), "CP");
        EXPECT_EQ(cp["DUPLICATA"].AsInteger(), 3);
        EXPECT_EQ(cp["FATOPERACAO"].AsInteger(), kRetorno);
        EXPECT_EQ(cp["PAGAR_RECEBER"].AsString(), "P");
        // 20.005 goes up to 20.01; BASE_PCC is rounded the same way below, 12.345 to 12.35.
        EXPECT_DOUBLE_EQ(cp["VAL_TITULO"].AsFloat(), 20.01);
        // The record says "C", bank "2" and cash register "3", but the row gets "P" and no bank or
        // cash register.
        EXPECT_EQ(cp["TIPO_COBRANCA"].AsString(), "P");
        EXPECT_EQ(cp["AUTORIZACAO"].AsString(), "S");
        EXPECT_EQ(cp["STATUS"].AsString(), "EM");
        EXPECT_EQ(cp["OPERACAO"].AsInteger(), kRetorno);
        EXPECT_EQ(cp["DEPARTAMENTO"].AsInteger(), 2);
        EXPECT_EQ(cp["USUARIO"].AsInteger(), 1);
        EXPECT_EQ(cp["DTA_EMISSAO"].AsDateTime(), DataRetorno());
        EXPECT_EQ(cp["DTA_CONTABIL"].AsDateTime(), DataRetorno());
        EXPECT_EQ(cp["DTA_VENCIMENTO"].AsDateTime(), Dia(2027, 1, 8));
        EXPECT_EQ(cp["HISTORICO"].AsString(), "Título gerado no processo de devolução automática.");
        EXPECT_TRUE(cp["BANCO"].IsNull());
        EXPECT_TRUE(cp["CAIXA"].IsNull());
        EXPECT_EQ(cp["PREVISAO"].AsString(), "N");
        EXPECT_EQ(cp["ORIGEM"].AsInteger(), 7);
        EXPECT_DOUBLE_EQ(cp["BASE_PCC"].AsFloat(), 12.35);
        // The time of day survives: half a day after the return date is noon. The tolerance of
        // 1e-6 days is under a tenth of a second.
        EXPECT_NEAR(cp["DTA_ULTIMA_ALTERACAO"].AsDateTime(), DataRetorno() + 0.5, 1e-6);
        EXPECT_EQ(cp["CONDICAO"].AsInteger(), 96540);
        EXPECT_TRUE(cp["REFCRUZADA"].IsNull());
        EXPECT_TRUE(cp["REVENDA_REFCRUZADA"].IsNull());
        // The record said "01" for both types, yet the numbers come from the titles already
        // stored: 3 for "CP", 1 for "CR".
        EXPECT_EQ(t[1]["DUPLICATA"].AsInteger(), 1);
    });
}

TEST_F(FinanceiroDevolucaoTest, DifferenceTitleWithNullTextsWritesNulls) {
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        dms::TTituloDiferenca d = Diferenca("AD");
        d.Duplicata = "00";
        // These fields are texts for numeric columns, and the word "null" is how they say there is
        // no value; the row must hold a real NULL.
        d.Origem = "null";
        d.Condicao = "null";
        dev.GravaTituloDiferenca(d, "FIREBIRD", nullptr);
        ASSERT_FALSE(m.Erro);
        const auto t = Linhas(db,
                              "select DUPLICATA, ORIGEM, CONDICAO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 "
                              "and TITULO = :T and CLIENTE = :C and TIPO = 'AD'",
                              {{"T", kRetorno}, {"C", kCliente}});
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0]["DUPLICATA"].AsInteger(), 1);  // the next free one, not the record's
        EXPECT_TRUE(t[0]["ORIGEM"].IsNull());
        EXPECT_TRUE(t[0]["CONDICAO"].IsNull());
    });
}

// A difference title with a cross reference is posted under the return
// note's operation, on its accounting date, narrowed to the instalment
// written: a payable of the same number the operation already has under
// "01" is not posted again in its place. A reference not found (-1) writes
// no title.
TEST_F(FinanceiroDevolucaoTest, DifferenceTitleWithAReferenceIsPostedAndOneNotFoundIsNotWritten) {
    struct Caso {
        std::string referencia;
        bool escrito;
    };
    for (const Caso& caso : {Caso{"1008", true}, Caso{"-1", false}}) {
        NaDevolucao([&](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
            // Shares number, operation and reference with the title about to be written. If
            // posting took the operation's payables as a whole, its 10.00 would add entries to the
            // two expected below.
            Insere(db, "FIN_TITULO", Titulo("CP", kRetorno, 1, 10, {{"OPERACAO", I(kRetorno)}, {"REFCRUZADA", I(1008)}}));
            dms::TTituloDiferenca d = Diferenca("CP");
            d.RefCruzada = caso.referencia;
            d.RevendaRefCruzada = 1;
            dev.GravaTituloDiferenca(d, "FIREBIRD", nullptr);
            // A reference of "-1" raises Erro on the module, and neither a title nor an entry is
            // left behind.
            EXPECT_EQ(m.Erro, !caso.escrito) << caso.referencia;
            const auto t = Linhas(db,
                                  "select DUPLICATA, REFCRUZADA from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 "
                                  "and TITULO = :T and TIPO = 'CP' and DUPLICATA = '02'",
                                  {{"T", kRetorno}});
            // Instalment 1 is taken by the seeded payable, so the new title can only be found
            // under 02.
            ASSERT_EQ(t.size(), caso.escrito ? 1u : 0u) << caso.referencia;
            const auto l = Linhas(db,
                                  "select CONTA, NATUREZA, VAL_LANCAMENTO, ANO_MES, DIA, HIS_COMPLEMENTAR from "
                                  "CTB_LANCAMENTO where OPERACAO = :O order by LANCAMENTO",
                                  {{"O", kRetorno}});
            if (!caso.escrito) {
                EXPECT_TRUE(l.empty());
                return;
            }
            EXPECT_EQ(t[0]["REFCRUZADA"].AsInteger(), 1008);
            // One debit and one credit of the same 20.01, so the posting balances.
            ASSERT_EQ(l.size(), 2u);
            EXPECT_EQ(l[0]["CONTA"].AsString(), "1.1.04.001");
            EXPECT_EQ(l[0]["NATUREZA"].AsString(), "D");
            EXPECT_EQ(l[1]["CONTA"].AsString(), "2.1.01.001");
            EXPECT_EQ(l[1]["NATUREZA"].AsString(), "C");
            for (const dms::db::Row& e : l) {
                EXPECT_DOUBLE_EQ(e["VAL_LANCAMENTO"].AsFloat(), 20.01);
                // Year and month in one number, 2026 * 100 + 12, taken with DIA from the record's
                // accounting date.
                EXPECT_EQ(e["ANO_MES"].AsInteger(), 202612);
                EXPECT_EQ(e["DIA"].AsInteger(), 10);
                EXPECT_EQ(e["HIS_COMPLEMENTAR"].AsString(), "Título 96501/02 CP");
            }
        });
    }
}

// PreencheTituloDiferenca can produce an empty type, for a whole condition on an "E" note without
// a mode. The writer then raises Erro, sends one error message through the callback and inserts
// nothing.
TEST_F(FinanceiroDevolucaoTest, DifferenceTitleWithoutTypeIsRefusedWithAMessage) {
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        CallbackGravado cb;
        // Counts the whole table rather than one key, so a title written under an unexpected
        // number or type would be noticed too.
        const double antes = Num(db, "select count(*) from FIN_TITULO");
        dev.GravaTituloDiferenca(Diferenca(""), "FIREBIRD", &cb);
        EXPECT_TRUE(m.Erro);
        EXPECT_EQ(Num(db, "select count(*) from FIN_TITULO"), antes);
        ASSERT_EQ(cb.mensagens.size(), 1u);
        EXPECT_NE(cb.mensagens[0].find("mtError#$#"), std::string::npos);
    });
}

}  // namespace
}  // namespace devolucao_teste
