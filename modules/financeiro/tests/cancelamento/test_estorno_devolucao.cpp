// Cancelling a return invoice: the titles its return records reduced open
// again (branch without automatic return), or the sale's titles marked for
// returns get back, up to the return's value, what the automatic return
// took off them.
#include <string>
#include <vector>

#include "cancelamento_teste.h"

namespace cancelamento_teste {
namespace {

// The sale 96411 and its return 96410 of 100.00.
constexpr int kVenda = 96411;
constexpr int kDevolucao = 96410;

std::string Devolucao(int titulo, int duplicata, const std::string& tipo, int numero, double valor, int operacao) {
    char t[512];
    std::snprintf(t, sizeof t,
                  "insert into FIN_DEVOLUCAO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_DEVOLUCAO, "
                  "VAL_DEVOLUCAO, OPERACAO) values (1, 1, %d, '%02d', 96411, '%s', %d, %.2f, %d)",
                  titulo, duplicata, tipo.c_str(), numero, valor, operacao);
    return t;
}

std::string Pagamento(int titulo, int duplicata, int numero, double valor, const std::string& cobranca) {
    char t[512];
    std::snprintf(
        t, sizeof t,
        "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO, "
        "VAL_PAGAMENTO, TIPO_COBRANCA) values (1, 1, %d, '%02d', 96411, 'CR', %d, %.2f, '%s')",
        titulo, duplicata, numero, valor, cobranca.c_str());
    return t;
}

// The return records of a title: number -> value.
std::vector<std::pair<int, double>> Devolucoes(dms::db::Connection& db, int titulo, int duplicata,
                                               const std::string& tipo) {
    std::vector<std::pair<int, double>> r;
    for (const Row& l : db.Query("select NRO_DEVOLUCAO, VAL_DEVOLUCAO from FIN_DEVOLUCAO where TITULO = :T and "
                                 "DUPLICATA = :D and TIPO = :Tipo and CLIENTE = 96411 order by NRO_DEVOLUCAO",
                                 {{"T", titulo}, {"D", Duplicata(duplicata)}, {"Tipo", tipo}})
                            .Rows())
        r.emplace_back(l[0].AsInteger(), l[1].AsFloat());
    return r;
}

using Lista = std::vector<std::pair<int, double>>;

// A sale title marked for returns (condition as given, "null" for none).
std::string Marcado(int titulo, int duplicata, const std::string& tipo, const std::string& status, double valor,
                    const std::string& condicao, const std::string& pagarReceber = "R") {
    return CancelamentoTest::TituloDaVenda(titulo, duplicata, tipo, status, valor, condicao, "S", pagarReceber);
}

TEST_F(CancelamentoTest, ParametroDaFilialEscolheOModoDoCancelamentoDaDevolucao) {
    // A return record of the return on a title not marked for returns:
    // undone in the ordinary mode, left alone by the automatic return
    // (which only restores marked titles).
    struct Caso {
        const char* parametro;  // nullptr: the branch has no parameter row
        bool automatica;
    };
    for (const Caso& caso :
         {Caso{"null", true}, Caso{"'S'", true}, Caso{nullptr, true}, Caso{"'N'", false}, Caso{"'X'", false}}) {
        const std::string nome = caso.parametro ? caso.parametro : "(sem parâmetro)";
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            if (caso.parametro)
                Exec(db, std::string("update FIN_PARAMETRO set DEVOLUCAO_AUTOMATICA = ") + caso.parametro +
                             " where EMPRESA = 1 and REVENDA = 1");
            else
                Exec(db, "delete from FIN_PARAMETRO where EMPRESA = 1 and REVENDA = 1");
            Exec(db, CancelamentoTest::TituloDaVenda(kVenda, 1, "CR", "DE", 250, "null", "N"));
            Exec(db, Devolucao(kVenda, 1, "CR", 1, 100, Operacao(kDevolucao)));

            ASSERT_TRUE(Integra(m, db, kDevolucao, "C")) << nome;
            EXPECT_EQ(Devolucoes(db, kVenda, 1, "CR"), caso.automatica ? (Lista{{1, 100}}) : Lista{}) << nome;
            EXPECT_EQ(Status(db, kVenda, 1, "CR"), caso.automatica ? "DE" : "EM") << nome;
        });
    }
}

TEST_F(CancelamentoTest, DevolucaoSemDevolucaoAutomaticaReabreOsTitulosReduzidos) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Exec(db, "update FIN_PARAMETRO set DEVOLUCAO_AUTOMATICA = 'N' where EMPRESA = 1 and REVENDA = 1");
        Exec(db, Marcado(kVenda, 1, "CR", "DE", 250, "null"));
        Exec(db, Marcado(kVenda, 2, "CR", "DE", 250, "null"));
        Exec(db, Pagamento(kVenda, 1, 1, 30, "C"));
        Exec(db, Devolucao(kVenda, 1, "CR", 1, 220, Operacao(kDevolucao)));
        Exec(db, Devolucao(kVenda, 2, "CR", 1, 100, Operacao(kDevolucao)));
        Exec(db, Devolucao(kVenda, 2, "CR", 2, 150, 111));  // of another return

        ASSERT_TRUE(Integra(m, db, kDevolucao, "C"));
        auto paga = LeTitulo(db, kVenda, 1, "CR");
        ASSERT_EQ(paga.size(), 1u);
        EXPECT_EQ(paga[0]["STATUS"].AsString(), "PP");
        EXPECT_DOUBLE_EQ(paga[0]["DTA_ULTIMA_ALTERACAO"].AsDateTime(), Dia(2026, 12, 16));
        EXPECT_EQ(Status(db, kVenda, 2, "CR"), "EM");
        EXPECT_EQ(Devolucoes(db, kVenda, 1, "CR"), Lista{});
        EXPECT_EQ(Devolucoes(db, kVenda, 2, "CR"), (Lista{{2, 150}}));
    });
}

TEST_F(CancelamentoTest, DevolucaoAutomaticaCanceladaRestauraAteOValorDaDevolucao) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // Titles whose condition returns automatically do not count in the
        // amount: 100.00 (the return) is restored.
        Exec(db, Marcado(kVenda, 1, "CR", "DE", 200, "96410"));
        for (int n : {1, 2, 3}) Exec(db, Devolucao(kVenda, 1, "CR", n, 60, 111));
        Exec(db, Marcado(kVenda, 2, "CR", "PT", 150, "96410"));
        Exec(db, Pagamento(kVenda, 2, 1, 70, "P"));
        Exec(db, Pagamento(kVenda, 2, 2, 50, "P"));
        Exec(db, Pagamento(kVenda, 2, 3, 30, "C"));
        // Not marked; a cash entry.
        Exec(db, CancelamentoTest::TituloDaVenda(kVenda, 3, "CR", "DE", 100, "96410", "N"));
        Exec(db, Devolucao(kVenda, 3, "CR", 1, 40, 111));
        Exec(db, Marcado(96499, 0, "CX", "PT", 20, "null"));
        // Marked, but with neither return records nor payments on account.
        Exec(db, Marcado(kVenda, 5, "CR", "PT", 90, "96410"));
        Exec(db, Devolucao(96499, 0, "CX", 1, 10, 111));

        ASSERT_TRUE(Integra(m, db, kDevolucao, "C"));
        // 60 undone (100 left to restore), then 40 of the second 60.
        EXPECT_EQ(Devolucoes(db, kVenda, 1, "CR"), (Lista{{2, 20}, {3, 60}}));
        EXPECT_EQ(Status(db, kVenda, 1, "CR"), "EM");
        // 70 fits in 100, 50 does not fit in the 30 left.
        auto pagamentos = Linhas(db,
                                 "select NRO_PAGAMENTO from FIN_TITULO_PAGAMENTO where TITULO = 96411 and "
                                 "DUPLICATA = '02' order by NRO_PAGAMENTO");
        ASSERT_EQ(pagamentos.size(), 2u);
        EXPECT_EQ(pagamentos[0][0].AsInteger(), 2);
        EXPECT_EQ(pagamentos[1][0].AsInteger(), 3);
        EXPECT_EQ(Status(db, kVenda, 2, "CR"), "PP");
        EXPECT_EQ(Devolucoes(db, kVenda, 3, "CR"), (Lista{{1, 40}}));
        EXPECT_EQ(Status(db, kVenda, 3, "CR"), "DE");
        EXPECT_EQ(Devolucoes(db, 96499, 0, "CX"), (Lista{{1, 10}}));
        EXPECT_EQ(Status(db, 96499, 0, "CX"), "PT");
        EXPECT_EQ(Status(db, kVenda, 5, "CR"), "PT");
    });
}

TEST_F(CancelamentoTest, AdiantamentoAPagarEValorDosTitulosMarcadosNaRestauracao) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // Without an automatic-return condition both titles count: 30 + 150
        // = 180 to restore, above the return's 100. The payable advance
        // moves the restored amount back by 60.
        Exec(db, Marcado(kVenda, 0, "AD", "DE", 30, "null", "P"));
        Exec(db, Devolucao(kVenda, 0, "AD", 1, 20, 111));
        Exec(db, Marcado(kVenda, 4, "CR", "PT", 150, "null"));
        Exec(db, Devolucao(kVenda, 4, "CR", 1, 100, 111));
        Exec(db, Devolucao(kVenda, 4, "CR", 2, 80, 111));

        ASSERT_TRUE(Integra(m, db, kDevolucao, "C"));
        EXPECT_EQ(Devolucoes(db, kVenda, 0, "AD"), Lista{});
        EXPECT_EQ(Status(db, kVenda, 0, "AD"), "EM");
        EXPECT_EQ(Devolucoes(db, kVenda, 4, "CR"), Lista{});
        EXPECT_EQ(Status(db, kVenda, 4, "CR"), "EM");
    });
}

TEST_F(CancelamentoTest, DevolucaoAutomaticaPagaEmDinheiroSoEstornaOCaixa) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Exec(db, Marcado(kVenda, 1, "CR", "DE", 200, "96410"));
        Exec(db, Devolucao(kVenda, 1, "CR", 1, 60, 111));
        // The cash the return paid back.
        Exec(db,
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
             "OPERACAO, PAGAR_RECEBER, CAIXA) values (1, 1, 96498, '00', 96411, 'CX', 'PT', 100, 596410, 'P', 964)");

        ASSERT_TRUE(Integra(m, db, kDevolucao, "C"));
        auto caixa = Linhas(db,
                            "select PAGAR_RECEBER, VAL_TITULO, STATUS from FIN_TITULO where OPERACAO = 596410 "
                            "and TIPO = 'CX' order by PAGAR_RECEBER");
        ASSERT_EQ(caixa.size(), 2u);
        EXPECT_EQ(caixa[0]["PAGAR_RECEBER"].AsString(), "P");
        EXPECT_EQ(caixa[1]["PAGAR_RECEBER"].AsString(), "R");
        EXPECT_DOUBLE_EQ(caixa[1]["VAL_TITULO"].AsFloat(), 100);
        EXPECT_EQ(Devolucoes(db, kVenda, 1, "CR"), (Lista{{1, 60}}));
        EXPECT_EQ(Status(db, kVenda, 1, "CR"), "DE");
    });
}

}  // namespace
}  // namespace cancelamento_teste
