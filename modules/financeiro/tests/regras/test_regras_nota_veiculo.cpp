// Vehicle invoice rules on payables that already exist: the index of a new
// vehicle's entry-note payable, and the due date of the bank-guarantee
// payable of a used vehicle of the invoice's proposal.
#include <string>
#include <vector>

#include "veiculos_teste.h"

namespace regras_teste {
namespace {

// Entry note 97101 ("PE1", billing operation 97110, finance operation
// 97101) brings in vehicle N97101 of commercialisation type 97101; its open
// payable is title 97101-01 of the demo's supplier 98765432000198.
void EntradaVeiculoNovo(dms::db::Connection& db, const std::string& novoUsado) {
    // Entry date 1/3 and document date 27/2 are passed in that order. The billing operation 97110
    // differs from the finance operation 97101 on purpose: the rule is called with the former,
    // while the payable hangs on the latter.
    NotaVeiculo(db, 97101, "PE1", 97110, 97101, Dt(2030, 3, 1), Dt(2030, 2, 27));
    LinhaVeiculo(db, 97101, "PE1", "N97101");
    // The last argument ties the vehicle to entry note 97101, and the one before it to the
    // commercialisation type whose index the rule may take.
    Veiculo(db, "N97101", novoUsado, I(97101), 97101);
    // Operation 97101 here must equal the note's finance operation, since that is the link from
    // the note to its payable.
    Pagavel(db, 97101, 1, 98765432000198, 97101, 1000);
}

// The rule resolves each of the two columns on its own: the commercialisation type's value if it
// has one, else the branch's, else null. It writes nothing for a used vehicle, a payable that is
// not open or an outgoing invoice.
TEST_F(FinanceiroRegrasTest, NewVehicleEntryPayableTakesTheIndexOfItsTypeOrOfTheBranch) {
    // Rows are filled by position, so a new field must go in at the same place in each row. The
    // first four values are the configuration; the last two are what the title must hold
    // afterwards, null meaning that the column stays empty.
    struct Caso {
        const char* nome;
        Value indiceParametro, tipoParametro, indiceTipo, tipoTipo;
        std::string novoUsado = "N";
        std::string status = "EM";
        int fatOperacao = 97110;
        Value indice, tipoIndice;
    };
    // The last three rows fill both the branch and the type, so a null result there can come only
    // from the condition under test and not from a missing value.
    const std::vector<Caso> casos{
        // Field by field: the branch's index, the type's index type.
        {"branch index, type's index type", I(5), Nulo(), Nulo(), S("IGPM"), "N", "EM", 97110, I(5), S("IGPM")},
        {"type's index, branch index type", I(5), S("CDI"), I(7), Nulo(), "N", "EM", 97110, I(7), S("CDI")},
        {"branch only", I(5), S("CDI"), Nulo(), Nulo(), "N", "EM", 97110, I(5), S("CDI")},
        {"nothing known", Nulo(), Nulo(), Nulo(), Nulo(), "N", "EM", 97110, Nulo(), Nulo()},
        {"used vehicle", I(5), S("CDI"), I(7), S("IGPM"), "U", "EM", 97110, Nulo(), Nulo()},
        {"payable not open", I(5), S("CDI"), I(7), S("IGPM"), "N", "PP", 97110, Nulo(), Nulo()},
        // The same vehicle on a sale invoice (billing operation 97111).
        {"outgoing invoice", I(5), S("CDI"), I(7), S("IGPM"), "N", "EM", 97111, Nulo(), Nulo()},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            // Null values are written as well, so that "not configured" is an explicit state of
            // the row.
            Parametros(db, {{"INDICE", caso.indiceParametro}, {"TIPO_INDICE", caso.tipoParametro}});
            TipoComercializacao(db, 97101, {{"INDICE", caso.indiceTipo}, {"TIPO_INDICE", caso.tipoTipo}});
            EntradaVeiculoNovo(db, caso.novoUsado);
            Exec(db, "update FIN_TITULO set STATUS = :S where EMPRESA = 1 and TITULO = 97101", {{"S", caso.status}});
            // The sale invoice exists in all the cases, not just the last: the vehicle is on two
            // notes, and the billing operation passed to the rule decides which of them is meant.
            NotaVeiculo(db, 97102, "PV1", 97111, 97102, Dt(2030, 3, 5), Dt(2030, 3, 5));
            LinhaVeiculo(db, 97102, "PV1", "N97101");

            m.AtualizaIndiceTitulosVeiculoNovo(1, 1, "INTERBASE", caso.fatOperacao);
            EXPECT_FALSE(m.Erro);
            auto t = Linhas(db,
                            "select INDICE, TIPO_INDICE, DTA_VENCIMENTO from FIN_TITULO where EMPRESA = 1 and "
                            "REVENDA = 1 and TITULO = 97101 and DUPLICATA = '01' and CLIENTE = 98765432000198 and "
                            "TIPO = 'CP'");
            // An ASSERT inside the lambda returns from the lambda only. It guards the reads of
            // t[0] below.
            ASSERT_EQ(t.size(), 1u);
            // Nullness is compared before the value, so a stored 0 cannot pass for an empty
            // column.
            EXPECT_EQ(t[0]["INDICE"].IsNull(), caso.indice.IsNull());
            if (!caso.indice.IsNull()) {
                EXPECT_EQ(t[0]["INDICE"].AsInteger(), caso.indice.AsInteger());
            }
            EXPECT_EQ(t[0]["TIPO_INDICE"].IsNull(), caso.tipoIndice.IsNull());
            if (!caso.tipoIndice.IsNull()) {
                EXPECT_EQ(t[0]["TIPO_INDICE"].AsString(), caso.tipoIndice.AsString());
            }
            // Nothing else of the title moves.
            EXPECT_DOUBLE_EQ(t[0]["DTA_VENCIMENTO"].AsDateTime(), Dia(2030, 12, 31));
        });
    }
}

// Vehicle U97120 (used, held under a bank guarantee whose operation 97130
// owes title 97130-01 to supplier 98765432000198) is on a proposal of
// contact 97150;
// the invoice is dated Friday 1/3/2030.
void Garantia(Modulo& m, dms::db::Connection& db, const std::string& novoUsado) {
    CalendarioLivre(db);
    Insere(db, "VEI_PROPOSTA",
           {{"EMPRESA", I(1)},
            {"REVENDA", I(1)},
            {"PROPOSTA", I(97101)},
            {"CONTATO", I(97150)},
            {"VEICULO", S("U97120")}});
    // The vehicle has no commercialisation type, and its entry note 97120 is never inserted: the
    // guarantee rule reaches the payable without either.
    Veiculo(db, "U97120", novoUsado, Nulo(), 97120);
    // Operation 97130 is the join to the payable below. The path is contact, proposal, vehicle,
    // guarantee, operation, title, and a break at one link leaves the due date alone.
    Insere(db, "VEI_GARANTIA_BANCARIA",
           {{"EMPRESA", I(1)}, {"REVENDA", I(1)}, {"VEICULO", S("U97120")}, {"OPERACAO", I(97130)}, {"BANCO", I(1)}});
    Pagavel(db, 97130, 1, 98765432000198, 97130, 5000);
    // The invoice date comes from this dataset of the module, so it must be filled before the rule
    // is called. The half day added is noon; the expected dates are whole days, so the rule has to
    // drop the time.
    m.cdsInformacaoNota.Preenche(
        {Linha({{"DTA_ENTRADA_SAIDA", Value::DateTime(Dia(2030, 3, 1) + 0.5)}, {"CONTATO", I(97150)}})});
}

TEST_F(FinanceiroRegrasTest, BankGuaranteePayableFallsDueWorkingDaysAfterTheInvoice) {
    // Positional rows again: the defaults describe the normal case, a used vehicle with an open
    // payable and the proposal's own contact.
    struct Caso {
        const char* nome;
        Value dias;
        bool feriadoSegunda = false;
        std::string novoUsado = "U";
        std::string status = "EM";
        int contato = 97150;
        double vencimento = 0;
    };
    // The due date the payable starts with; a case expecting it says that the rule did not apply.
    const double original = Dia(2030, 12, 31);
    // With Monday 4/3 a holiday, three days are Tuesday, Wednesday and Thursday 7/3. Zero and
    // negative days still write a date, the invoice's own 1/3, while null days write nothing.
    const std::vector<Caso> casos{
        // Saturday and Sunday do not count: Monday, Tuesday, Wednesday.
        {"three working days", I(3), false, "U", "EM", 97150, Dia(2030, 3, 6)},
        {"a holiday on Monday", I(3), true, "U", "EM", 97150, Dia(2030, 3, 7)},
        {"one working day", I(1), false, "U", "EM", 97150, Dia(2030, 3, 4)},
        {"zero days", I(0), false, "U", "EM", 97150, Dia(2030, 3, 1)},
        {"negative days", I(-2), false, "U", "EM", 97150, Dia(2030, 3, 1)},
        {"no days configured", Nulo(), false, "U", "EM", 97150, original},
        {"new vehicle", I(3), false, "N", "EM", 97150, original},
        {"payable not open", I(3), false, "U", "PP", 97150, original},
        {"another contact", I(3), false, "U", "EM", 97151, original},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Parametros(db, {{"DIAS_VENCTO_VEICULO_GARANTIA", caso.dias}});
            Garantia(m, db, caso.novoUsado);
            // The holiday is a calendar row of kind "F" for the branch, added after
            // CalendarioLivre has run in the setup.
            if (caso.feriadoSegunda)
                Insere(db, "GER_CALENDARIO",
                       {{"EMPRESA", I(1)},
                        {"REVENDA", I(1)},
                        {"DTA_CALENDARIO", Dt(2030, 3, 4)},
                        {"TIPO_DA_DATA", S("F")}});
            Exec(db, "update FIN_TITULO set STATUS = :S where EMPRESA = 1 and TITULO = 97130", {{"S", caso.status}});

            // The contact is an argument of its own: for "another contact" the dataset still says
            // 97150, and the differing argument is enough to stop the rule.
            m.AtualizaVencimentoGarantiaBancaria(1, 1, "INTERBASE", caso.contato);
            EXPECT_FALSE(m.Erro);
            EXPECT_DOUBLE_EQ(Vencimento(db, 97130, 1, 98765432000198), caso.vencimento);
        });
    }
}

TEST_F(FinanceiroRegrasTest, BankGuaranteeRuleChangesOneTitleAndOnlyForTheBranch) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Parametros(db, {{"DIAS_VENCTO_VEICULO_GARANTIA", I(3)}});
        Garantia(m, db, "U");
        // A second open payable on the same guarantee operation, equal in value, so nothing but
        // its duplicate number tells it from the first.
        Pagavel(db, 97130, 2, 98765432000198, 97130, 5000);
        m.AtualizaVencimentoGarantiaBancaria(1, 1, "INTERBASE", 97150);
        const double d1 = Vencimento(db, 97130, 1, 98765432000198);
        const double d2 = Vencimento(db, 97130, 2, 98765432000198);
        // One of the two open payables of the guarantee, whichever comes first.
        EXPECT_TRUE((d1 == Dia(2030, 3, 6)) != (d2 == Dia(2030, 3, 6))) << d1 << " " << d2;
        // The inequality above would also accept a third date on the other title; this pins that
        // one to its original date.
        EXPECT_TRUE(d1 == Dia(2030, 12, 31) || d2 == Dia(2030, 12, 31));
    });

    // The branch without a parameter row: no rule.
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // The setup writes to branch 1. The updates below move the proposal, the guarantee and the
        // payable to branch 2, so the rule would find its payable there if it had a number of
        // days.
        Garantia(m, db, "U");
        Exec(db, "update VEI_PROPOSTA set REVENDA = 2 where EMPRESA = 1 and PROPOSTA = 97101");
        Exec(db, "update VEI_GARANTIA_BANCARIA set REVENDA = 2 where EMPRESA = 1 and VEICULO = 'U97120'");
        Exec(db, "update FIN_TITULO set REVENDA = 2 where EMPRESA = 1 and TITULO = 97130");
        // No row at all is a different state from a row with null days, and it must end just as
        // quietly, without the error flag.
        Exec(db, "delete from FIN_PARAMETRO where EMPRESA = 1 and REVENDA = 2");
        m.AtualizaVencimentoGarantiaBancaria(1, 2, "INTERBASE", 97150);
        EXPECT_FALSE(m.Erro);
        auto t =
            Linhas(db, "select DTA_VENCIMENTO from FIN_TITULO where EMPRESA = 1 and REVENDA = 2 and TITULO = 97130");
        ASSERT_EQ(t.size(), 1u);
        EXPECT_DOUBLE_EQ(t[0][0].AsDateTime(), Dia(2030, 12, 31));
    });
}

}  // namespace
}  // namespace regras_teste
