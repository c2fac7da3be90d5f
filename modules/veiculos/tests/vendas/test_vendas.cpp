// The vehicle module's sales methods on the demo database: reservation
// expiry, proposal states and release for invoicing, vehicle codes and
// options, the attendance module's negotiation number and withholding, and
// the incoming-order log.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vendas_teste.h"

namespace {

using Json = nlohmann::json;
using vendas_teste::kAtendimento;
using vendas_teste::kVeiculo;

// The tests keep their rows apart by company number: 71, 72, 81, 82 and 83 each belong to one
// test. Those that change settings of the demo's branch 1 reset them at their end.
class VendasTest : public vendas_teste::VendasSuite {};

// Fills a text with spaces up to the column width, as the message lays out its columns: "601" in
// 18 gets 15 spaces. The comparison comes first because the sizes are unsigned, and subtracting
// from a smaller width would wrap to a huge count. A longer text is returned whole.
std::string Alinhado(const std::string& texto, std::size_t largura) {
    return texto + std::string(largura > texto.size() ? largura - texto.size() : 0, ' ');
}

// Company 71: no company row (releases itself); salesmen 1 (user 11) and 2
// (user 12) of branch 1; situations 1 in stock, 2 sold.
void PreparaReservas(dms::client::Client& c) {
    // All end dates are set against the moment the test passes, 15/03/2027 12:00:00. Each row
    // differs from its neighbours in the one thing that decides whether it is released, reported
    // or kept, so changing a date or a situation here moves it to another case.
    for (const char* sql : {
             "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO) values (71, 1, 1, 'Ana', 11)",
             "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO) values (71, 1, 2, 'Bruno', 12)",
             "insert into VEI_SITUACAO (EMPRESA, SITUACAO, LOCALIZACAO) values (71, 1, 'E')",
             "insert into VEI_SITUACAO (EMPRESA, SITUACAO, LOCALIZACAO) values (71, 2, 'V')",
             // Expired rental proposal of Ana.
             "insert into VEI_VEICULO (EMPRESA, VEICULO, RESERVADO, DTA_RESERVA, DTA_FIM_RESERVA, LOC_PROPOSTA_RESERVA, "
             "VENDEDOR_RESERVA, REVENDA_ORIGEM, SITUACAO, OBSERVACAO_RESERVA, CLIENTE_RESERVA) values (71, 7101, 'S', "
             "'2027-03-01 09:00:00', '2027-03-14 10:00:00', 501, 1, 1, 1, 'loc A', 5)",
             // Rental contract of Bruno ending exactly at the moment: still running.
             "insert into VEI_VEICULO (EMPRESA, VEICULO, RESERVADO, DTA_RESERVA, DTA_FIM_RESERVA, LOC_CONTRATO_RESERVA, "
             "VENDEDOR_RESERVA, REVENDA_ORIGEM, SITUACAO, OBSERVACAO_RESERVA) values (71, 7102, 'S', "
             "'2027-03-02 08:30:00', '2027-03-15 12:00:00', 601, 2, 1, 1, 'loc B')",
             // Expired sale reservation: released, not reported.
             "insert into VEI_VEICULO (EMPRESA, VEICULO, RESERVADO, DTA_FIM_RESERVA, VENDEDOR_RESERVA, REVENDA_ORIGEM, "
             "SITUACAO) values (71, 7103, 'S', '2027-03-10 00:00:00', 1, 1, 1)",
             // Expired but sold, and expired with a manager-approved proposal: kept.
             "insert into VEI_VEICULO (EMPRESA, VEICULO, RESERVADO, DTA_FIM_RESERVA, REVENDA_ORIGEM, SITUACAO) values "
             "(71, 7104, 'S', '2027-03-10 00:00:00', 1, 2)",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, RESERVADO, DTA_FIM_RESERVA, REVENDA_ORIGEM, SITUACAO) values "
             "(71, 7105, 'S', '2027-03-10 00:00:00', 1, 1)",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, VEICULO) values (71, 1, 7105, '2', 7105)",
             // Expired rental contract of Bruno.
             "insert into VEI_VEICULO (EMPRESA, VEICULO, RESERVADO, DTA_RESERVA, DTA_FIM_RESERVA, LOC_CONTRATO_RESERVA, "
             "VENDEDOR_RESERVA, REVENDA_ORIGEM, SITUACAO, OBSERVACAO_RESERVA) values (71, 7106, 'S', "
             "'2027-03-03 14:15:16', '2027-03-13 18:00:00', 602, 2, 1, 1, 'loc C')",
             // Orders: one expired, one expired with a finance-approved proposal.
             "insert into VEI_PEDIDO (EMPRESA, PEDIDO, CLIENTE_RESERVA, DTA_FIM_RESERVA, OBSERVACAO) values "
             "(71, 1, 5, '2027-03-10 00:00:00', 'pedido 1')",
             "insert into VEI_PEDIDO (EMPRESA, PEDIDO, CLIENTE_RESERVA, DTA_FIM_RESERVA, OBSERVACAO) values "
             "(71, 2, 6, '2027-03-10 00:00:00', 'pedido 2')",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, PEDIDO) values (71, 1, 7107, '5', 2)",
             "insert into VEI_PRE_RESERVA (EMPRESA, PRE_RESERVA, COD_VEICULO, SITUACAO, VENDEDOR_PRE_RESERVA, "
             "DTA_FIM_RESERVA, OBSERVACAO) values (71, 1, '7103', 'A', 1, '2027-03-10 00:00:00', 'pre')",
         })
        vendas_teste::VendasSuite::Executa(c, sql);
}

TEST_F(VendasTest, ExpiredReservationsAreReleasedAndEachSalesmanIsToldOfHisRentals) {
    auto c = Sessao();
    PreparaReservas(*c);
    // The empty last argument names no vehicle, so the whole company is gone through. The moment
    // is given by the caller, which is what lets the fixed dates above work on any day.
    c->Call(kVeiculo, "CancelaReservasVencidas", {71, "15/03/2027 12:00:00", ""});

    // The rows are sorted in the inner select because list has no order of its own, and coalesce
    // is needed because joining a null would make the whole text null. 7102 stays since its end
    // equals the moment and only earlier ends expire; 7104 is sold and 7105 has proposal state 2.
    // 7101 also loses its client 5.
    EXPECT_EQ(Valor(*c, "select list(VEICULO || '=' || RESERVADO || coalesce(CLIENTE_RESERVA, '-'), ',') from "
                        "(select VEICULO, RESERVADO, CLIENTE_RESERVA from VEI_VEICULO where EMPRESA = 71 order by VEICULO)"),
              "7101=N-,7102=S-,7103=N-,7104=S-,7105=S-,7106=N-");
    // Releasing order 1 clears both its client and its note. Order 2 keeps both because its
    // proposal is in state 5.
    EXPECT_EQ(Valor(*c, "select list(PEDIDO || '=' || coalesce(CLIENTE_RESERVA, '-') || coalesce(OBSERVACAO, '-'), ',') "
                        "from (select * from VEI_PEDIDO where EMPRESA = 71 order by PEDIDO)"),
              "1=--,2=6pedido 2");
    // The pre-reservation goes from A to C and loses its salesman.
    EXPECT_EQ(Valor(*c, "select SITUACAO || coalesce(VENDEDOR_PRE_RESERVA, '-') from VEI_PRE_RESERVA where EMPRESA = 71"),
              "C-");

    const std::string cabecalho = "TIPO\t\tCONTRATO\tVEÍCULO\t\tRESERVA\tVENCIMENTO\tOBSERVAÇÃO";
    const std::string inicio =
        "Vencimento de reservas de veículos de locações\n\nAs reservas de veículos a seguir foram canceladas devido "
        "ao seu vencimento:\n\n" +
        cabecalho + "\n";
    // Only 7102 is still running. The contract takes 18 places and the vehicle 30; the reservation
    // is shown with its time, the end with the date alone. This block is expected in both
    // messages, so Ana too is told of the rental still running under Bruno.
    const std::string aVencer = "\n" + std::string(136, '-') + "\nLista de reservas a vencer:\n\n" + cabecalho +
                                "\nContrato\t" + Alinhado("601", 18) + "\t" + Alinhado("7102", 30) +
                                "\t02/03/2027 08:30:00\t15/03/2027\tloc B\n";
    // One message for each salesman with an expired rental. Ana's other expired vehicle, 7103, is
    // a sale reservation, so it adds neither a message nor a line to hers.
    EXPECT_EQ(Valor(*c, "select count(*) from GER_MENSAGEM where ASSUNTO = 'Vencimento de reservas de veículos'"), "2");
    // The message goes to user 11, the login in Ana's salesman row, and not to her salesman number
    // 1. Its date is the moment passed in, not the clock of the server.
    EXPECT_EQ(Valor(*c, "select MENSAGEM from GER_MENSAGEM where USUARIO_DESTINO = 11 and USUARIO_ORIGEM = 1 and "
                        "SITUACAO = 'N' and DTA_MENSAGEM = '2027-03-15 12:00:00'"),
              inicio + "Proposta\t" + Alinhado("501", 18) + "\t" + Alinhado("7101", 30) +
                  "\t01/03/2027 09:00:00\t14/03/2027\tloc A\t\n" + aVencer);
    // Bruno's expired contract 602 is the only cancelled line he gets; 7101, which is Ana's, is
    // not in his message.
    EXPECT_EQ(Valor(*c, "select MENSAGEM from GER_MENSAGEM where USUARIO_DESTINO = 12"),
              inicio + "Contrato\t" + Alinhado("602", 18) + "\t" + Alinhado("7106", 30) +
                  "\t03/03/2027 14:15:16\t13/03/2027\tloc C\t\n" + aVencer);
}

TEST_F(VendasTest, ACompanyReleasedByTheDatabaseIsReleasedHereOnlyForRentalsOrOneVehicle) {
    auto c = Sessao();
    for (const char* sql : {
             "insert into GER_EMPRESA (EMPRESA, CANCELA_RESERVA_BANCO) values (72, 'S')",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, RESERVADO, DTA_FIM_RESERVA, REVENDA_ORIGEM) values "
             "(72, 7201, 'S', '2027-03-01 00:00:00', 1)",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, RESERVADO, DTA_FIM_RESERVA, REVENDA_ORIGEM) values "
             "(72, 7202, 'S', '2027-03-01 00:00:00', 1)",
         })
        Executa(*c, sql);
    // Shows every vehicle of the company with its reserved mark, so each step below also proves
    // which ones were left alone.
    const std::string reservas =
        "select list(VEICULO || RESERVADO, ',') from (select * from VEI_VEICULO where EMPRESA = 72 order by VEICULO)";
    // Both reservations are long expired, yet nothing changes: the company's S in
    // CANCELA_RESERVA_BANCO leaves the release to the database while no vehicle is named and no
    // rental has expired.
    c->Call(kVeiculo, "CancelaReservasVencidas", {72, "15/03/2027 12:00:00", ""});
    EXPECT_EQ(Valor(*c, reservas), "7201S,7202S");

    // One vehicle named: only that one.
    c->Call(kVeiculo, "CancelaReservasVencidas", {72, "15/03/2027 12:00:00", "7201"});
    EXPECT_EQ(Valor(*c, reservas), "7201N,7202S");

    // An expired rental reservation: the whole company is released.
    Executa(*c, "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME) values (72, 1, 9, 'Sem usuário')");
    // The proposal number in LOC_PROPOSTA_RESERVA is what makes this reservation a rental, and its
    // salesman 9 is the one inserted above without a user.
    Executa(*c, "insert into VEI_VEICULO (EMPRESA, VEICULO, RESERVADO, DTA_FIM_RESERVA, LOC_PROPOSTA_RESERVA, "
                "VENDEDOR_RESERVA, REVENDA_ORIGEM) values (72, 7203, 'S', '2027-03-01 00:00:00', 9, 9, 1)");
    c->Call(kVeiculo, "CancelaReservasVencidas", {72, "15/03/2027 12:00:00", ""});
    // 7202 goes too, although it is no rental and was passed over twice: one expired rental opens
    // the release for all of the company.
    EXPECT_EQ(Valor(*c, reservas), "7201N,7202N,7203N");
    // A salesman without a user is told as user 0.
    EXPECT_EQ(Valor(*c, "select count(*) from GER_MENSAGEM where USUARIO_DESTINO = 0 and MENSAGEM containing '7203'"),
              "1");

    try {
        // Neither the day nor the hour exists. The call must refuse the text and quote it back,
        // not roll it over to some later date.
        c->Call(kVeiculo, "CancelaReservasVencidas", {72, "31/02/2027 25:00:00", ""});
        FAIL() << "accepted";
    } catch (const dms::client::ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("31/02/2027 25:00:00"), std::string::npos) << e.what();
    }
}

TEST_F(VendasTest, ProposalStateAndItsText) {
    auto c = Sessao();
    for (const char* sql : {
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, CONTATO) values (81, 1, 1, '2', 900)",
             "insert into FAT_FRENTE_CAIXA (EMPRESA, REVENDA, CONTATO, SITUACAO) values (81, 1, 900, 'P')",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, CONTATO) values (81, 1, 2, 'X', 901)",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, CONTATO) values (81, 1, 3, '9', 902)",
             "insert into FAT_FRENTE_CAIXA (EMPRESA, REVENDA, CONTATO, SITUACAO) values (81, 1, 902, 'F')",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, CONTATO) values (81, 1, 4, '5', 903)",
         })
        Executa(*c, sql);
    // The situation is the result of the call and the description comes back in the fourth
    // argument. Proposal 1 is in state 2 but its contact has a cash-desk entry in P, so F is
    // answered; proposal 3 also has an entry, in F, and stays 9. Proposal 99 does not exist and
    // reads as 0, open.
    struct Caso {
        int proposta;
        const char* situacao;
        const char* descricao;
    } casos[] = {{1, "F", "Frente Caixa"}, {2, "X", "enviada"}, {3, "9", "Encerrada"},
                 {4, "5", "Aprovada(Fin)"}, {99, "0", "Aberta"}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.proposta);
        // The text "enviada" goes in so that an untouched argument can be seen: the unknown state
        // X of proposal 2 leaves it there, while the other cases write over it.
        const auto r = c->Call(kVeiculo, "BuscaSituacaoProposta", {81, 1, k.proposta, "enviada"});
        EXPECT_EQ(r.result, k.situacao);
        EXPECT_EQ(r.params.at(3), k.descricao);
    }
}

// A proposal is released when it has at least one payment the query sees and none of them is still
// pending. Each of the eight proposals carries one reason to be released or held.
TEST_F(VendasTest, InvoiceReleaseFollowsThePaymentsOfTheFinalNegotiation) {
    auto c = Sessao();
    // The trade-ins hang on a chain. 'AV.76' in the payment names evaluation 76, whose chassis
    // CH8276 leads to vehicle 8276, whose entry-invoice columns lead to the FAT_MOVIMENTO_CAPA
    // row. Status C there holds proposal 6, and F lets proposal 7 through. A key changed in one of
    // these rows breaks the chain for its case.
    for (const char* sql : {
             "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO) values (82, 1)",
             // Proposals 1..8, final negotiation 1 (empty counts as 1 for 8).
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO_FINAL, CONTATO) select 82, 1, P, "
             "iif(P = 8, null, 1), 800 + P from (select 1 as P from RDB$DATABASE union all select 2 from RDB$DATABASE "
             "union all select 3 from RDB$DATABASE union all select 4 from RDB$DATABASE union all select 5 from "
             "RDB$DATABASE union all select 6 from RDB$DATABASE union all select 7 from RDB$DATABASE union all select 8 "
             "from RDB$DATABASE)",
             // 2: nothing to pay (value 0, or situation "A").
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
             "VAL_PAGAMENTO, TIPO) values (82, 1, 2, 1, 1, 1, 0, 'DP')",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
             "VAL_PAGAMENTO, TIPO, SITUACAO) values (82, 1, 2, 1, 2, 1, 500, 'DP', 'A')",
             // 3: its title fully paid ("PT"); 4: open; 5: open but a card title.
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
             "VAL_PAGAMENTO, TIPO, TITULO, DUPLICATA, CLIENTE) values (82, 1, 3, 1, 1, 1, 900, 'DP', 30, '1', 5)",
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS) values "
             "(82, 1, 30, '1', 5, 'DP', 'PT')",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
             "VAL_PAGAMENTO, TIPO, TITULO, DUPLICATA, CLIENTE) values (82, 1, 4, 1, 1, 1, 900, 'DP', 40, '1', 5)",
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS) values "
             "(82, 1, 40, '1', 5, 'DP', 'AB')",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
             "VAL_PAGAMENTO, TIPO, TITULO, DUPLICATA, CLIENTE) values (82, 1, 5, 1, 1, 1, 900, 'CT', 50, '1', 5)",
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS) values "
             "(82, 1, 50, '1', 5, 'CT', 'AB')",
             // 6 and 7: a trade-in whose entry invoice was cancelled (6) or stands (7).
             "insert into VEI_AVALIACAO (EMPRESA, AVALIACAO, CHASSI) values (82, 76, 'CH8276')",
             "insert into VEI_AVALIACAO (EMPRESA, AVALIACAO, CHASSI) values (82, 77, 'CH8277')",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, NOVO_USADO, EMPRESA_NFENTRADA, REVENDA_NFENTRADA, "
             "NUMERO_NOTA_NFENTRADA, SERIE_NOTA_NFENTRADA, TIPO_TRANSACAO_NFENTRADA, CONTADOR_NFENTRADA) values "
             "(82, 8276, 'CH8276', 'U', 82, 1, 76, '1', 'E1', 1)",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, NOVO_USADO, EMPRESA_NFENTRADA, REVENDA_NFENTRADA, "
             "NUMERO_NOTA_NFENTRADA, SERIE_NOTA_NFENTRADA, TIPO_TRANSACAO_NFENTRADA, CONTADOR_NFENTRADA) values "
             "(82, 8277, 'CH8277', 'U', 82, 1, 77, '1', 'E1', 1)",
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
             "CONTADOR, STATUS) values (82, 1, 76, '1', 'E1', 1, 'C')",
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
             "CONTADOR, STATUS) values (82, 1, 77, '1', 'E1', 1, 'F')",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
             "VAL_PAGAMENTO, TIPO, IDENTIFICACAO) values (82, 1, 6, 1, 1, 1, 30000, 'TR', 'AV.76')",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
             "VAL_PAGAMENTO, TIPO, IDENTIFICACAO) values (82, 1, 7, 1, 1, 1, 30000, 'TR', 'AV.77')",
             // 8: a payment without a known condition is not seen: no payment.
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
             "VAL_PAGAMENTO, TIPO) values (82, 1, 8, 1, 1, 99, 0, 'DP')",
         })
        Executa(*c, sql);
    // Cases 4 and 5 both have a title in AB and differ only in the type, DP against CT, so it is
    // the card type that releases 5. In case 8 the payment has no value and would release like
    // case 2, but its condition 99 is not registered.
    const struct {
        int proposta;
        bool liberada;
        const char* porque;
    } casos[] = {{1, false, "no payments"},         {2, true, "payments without value or in situation A"},
                 {3, true, "title PT"},             {4, false, "open title"},
                 {5, true, "open card title"},      {6, false, "trade-in of a cancelled entry invoice"},
                 {7, true, "trade-in in stock"},    {8, false, "payment without a known condition"}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.porque);
        EXPECT_EQ(Answer(*c, kVeiculo, "LiberaEmissaoNotaPub", {82, 1, k.proposta}), k.liberada);
    }
}

TEST_F(VendasTest, TheInvoiceableProposalsFollowTheFinanceSettings) {
    auto c = Sessao(true);
    // MontaPropostaVenda is given no company, so the session has to be moved to 83 before the list
    // is asked for.
    c->Call("TAplicacaoServer", "SetEmpresa", {83});
    // Each proposal reaches its client through its contact: 8301, 8302 and 8305 all lead to client
    // 8301, which is why the three expected rows carry the same name. Client 8302 is the finance
    // company of the second negotiation.
    for (const char* sql : {
             "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO) values (83, 1)",
             "insert into VEI_MODELO (EMPRESA, MODELO, DES_MODELO) values (83, 'M83', 'Modelo 83')",
             "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values (8301, 'Cliente 8301', 'F')",
             "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, CATEGORIA, UF_ENTREGA) values (8302, 'Financeira 8302', "
             "'J', 2, 'PR')",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO) values (83, 'N08301', 'M83', "
             "'CH8301', 'N')",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO) values (83, 'N08302', 'M83', "
             "'CH8302', 'N')",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO) values (83, 'N08305', 'M83', "
             "'CH8305', 'N')",
             // 8301 approved by the manager, paid (its one payment has no value);
             // 8302 approved by finance, financed in 36 instalments, with a
             // cash-desk entry; 8303 without a vehicle; 8304 invoiced; 8305
             // approved by the manager with an open title.
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, VEICULO, CONTATO, NEGOCIACAO_FINAL) "
             "values (83, 1, 8301, '2', 'N08301', 8301, 1)",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, VEICULO, CONTATO, NEGOCIACAO_FINAL) "
             "values (83, 1, 8302, '5', 'N08302', 8302, 1)",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, CONTATO) values (83, 1, 8303, '2', 8301)",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, VEICULO, CONTATO) values (83, 1, 8304, "
             "'7', 'N08301', 8301)",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, VEICULO, CONTATO, NEGOCIACAO_FINAL) "
             "values (83, 1, 8305, '2', 'N08305', 8305, 1)",
             "insert into VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO) values (83, 1, 8301, 1)",
             "insert into VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, FINANCEIRA, QTD_PARCELAS) values "
             "(83, 1, 8302, 1, 8302, 36)",
             "insert into VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO) values (83, 1, 8305, 1)",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
             "VAL_PAGAMENTO, TIPO) values (83, 1, 8301, 1, 1, 1, 0, 'DP')",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
             "VAL_PAGAMENTO, TIPO, TITULO, DUPLICATA, CLIENTE) values (83, 1, 8305, 1, 1, 1, 900, 'DP', 8350, '1', "
             "8301)",
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS) values "
             "(83, 1, 8350, '1', 8301, 'DP', 'AB')",
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (83, 1, 8301, 8301)",
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (83, 1, 8302, 8301)",
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (83, 1, 8305, 8301)",
             "insert into FAT_FRENTE_CAIXA (EMPRESA, REVENDA, CONTATO) values (83, 1, 8302)",
         })
        Executa(*c, sql);

    // The client sends an empty dataset that carries only its field definitions, and the server
    // fills in the rows. The order of the fields here is the order of the values in the expected
    // rows, so a field moved or added shifts every index used below.
    Json campos = Json::array();
    for (const auto& [nome, tipo] : std::vector<std::pair<const char*, const char*>>{
             {"SEQUENCIA", "integer"}, {"PROPOSTA", "integer"}, {"VEICULO", "string"}, {"SITUACAO", "string"},
             {"DES_SITUACAO", "string"}, {"AG", "string"}, {"AF", "string"}, {"MODELO", "string"},
             {"DES_MODELO", "string"}, {"CHASSI", "string"}, {"NOME_CLIENTE", "string"}, {"ALIENACAO", "string"}, {"PRAZO_CRM", "integer"},
             {"CATEGORIA_FINANCEIRA", "integer"}, {"UF_FINANCEIRA", "string"}, {"FRENTE_CAIXA", "string"}})
        campos.push_back({{"name", nome}, {"type", tipo}, {"size", 0}, {"required", false}});
    // Asks for the list with the two finance settings under test and takes the rows out of the
    // fourth argument, which comes back filled.
    auto lista = [&](const char* vinculaFin, const char* quitada) {
        const auto r = c->Call(kVeiculo, "MontaPropostaVenda",
                               {"", vinculaFin, quitada, {{"$packet", {{"fields", campos}, {"rows", Json::array()}}}}});
        return r.params.at(3).at("$packet").at("rows");
    };
    // Without a finance company the lien mark and the term are null, but the category is 0 and the
    // state an empty text. The missing cash-desk entry is null as well.
    const Json p8301 = Json::array({1, 8301, "N08301", "2", "Gerente", "A", nullptr, "M83", "Modelo 83", "CH8301",
                                    "Cliente 8301", nullptr, nullptr, 0, "", nullptr});
    // Approval by finance shows an A in both approval columns, where approval by the manager fills
    // only the first. The S, the 36, the 2 and the PR come from the negotiation and its finance
    // company, and the last S from the cash-desk entry.
    const Json p8302 = Json::array({2, 8302, "N08302", "5", "Financeiro", "A", "A", "M83", "Modelo 83", "CH8302",
                                    "Cliente 8301", "S", 36, 2, "PR", "S"});
    // Differs from the first row only in its place in the list, the proposal, the vehicle and the
    // chassis; client, model and approval are the same.
    Json p8305 = p8301;
    p8305[0] = 3;
    p8305[1] = 8305;
    p8305[2] = "N08305";
    p8305[9] = "CH8305";
    // Without the finance tie: every approved proposal with a vehicle.
    EXPECT_EQ(lista("N", "N"), Json::array({p8301, p8302, p8305}));
    // Tied to finance: only the finance-approved one, numbered 1.
    Json soFinanceiro = p8302;
    // The sequence number counts the rows given back, so the same proposal is 2 in the full list
    // and 1 when it stands alone.
    soFinanceiro[0] = 1;
    EXPECT_EQ(lista("S", "N"), Json::array({soFinanceiro}));
    // Tied to finance, paid manager approvals too: 8305's open title keeps it
    // out, and it takes no number.
    EXPECT_EQ(lista("S", "S"), Json::array({p8301, p8302}));
}

// The demo's stock carries codes drawn as the stock draws them, and the
// branch's counters stand past them: the next codes drawn are free. Drawn
// inside the client's transaction and rolled back, so the counters stay.
TEST_F(VendasTest, TheDemoStockCodesAreDrawnCodesAndTheCountersStandPastThem) {
    auto c = Sessao();
    EXPECT_EQ(Valor(*c, "select count(*) from VEI_VEICULO where EMPRESA = 1 and VEICULO in ('N03801', 'U03802')"), "2");
    // Asserted, because without an open transaction the draws below would move the demo's counters
    // for good.
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "IniciaTransacao"), true);
    for (const std::string serie : {"N", "U"}) {
        const std::string codigo = Answer(*c, kVeiculo, "BuscaCodigoVeiculo", {serie}).get<std::string>();
        // The length is asserted before the code is taken apart: one letter for the series and
        // five digits.
        ASSERT_EQ(codigo.size(), 6u) << codigo;
        EXPECT_EQ(codigo.substr(0, 1), serie);
        // Looked for without a company, so the drawn code must be free in the whole table.
        EXPECT_EQ(Valor(*c, "select count(*) from VEI_VEICULO where VEICULO = '" + codigo + "'"), "0") << codigo;
        // Past every code of its series in stock, so no later draw meets one.
        const std::string maior = Valor(*c,
                                        "select max(cast(substring(VEICULO from 2) as integer)) from VEI_VEICULO "
                                        "where EMPRESA = 1 and VEICULO similar to '" +
                                            serie + "[0-9]{5}'");
        // An empty answer means the stock has no code of this series. stoi throws on an empty
        // text, so the test stops here with the series named.
        ASSERT_FALSE(maior.empty()) << serie;
        // Compared as numbers. stoi reads in base ten, so the leading zeros do no harm: 03801 is
        // 3801.
        EXPECT_GT(std::stoi(codigo.substr(1)), std::stoi(maior)) << codigo;
    }
    // Gives back the draws of both series at once.
    c->Call("TdmConexaoServer", "RollbackTransacao");
}

TEST_F(VendasTest, VehicleCodesDrawnPerSeries) {
    auto c = Sessao();
    // The branch's series come back however the test ends.
    const std::string antes = Valor(*c,
                                    "select coalesce(PREFIXO_NOVO, '') || ''', NUMERO_NOVO = nullif(''' || "
                                    "coalesce(cast(NUMERO_NOVO as varchar(18)), '') || ''', ''''), PREFIXO_USADO = "
                                    "''' || coalesce(PREFIXO_USADO, '') || ''', NUMERO_USADO = nullif(''' || "
                                    "coalesce(cast(NUMERO_USADO as varchar(18)), '') || ''', '''')' from "
                                    "VEI_PARAMETRO where EMPRESA = 1 and REVENDA = 1");
    // Runs its function when the test is left by whatever way: at the end, by a failed assertion
    // that returns, or by an exception. It is declared after the session and the saved text, so it
    // is destroyed before them and can still use both.
    struct Guarda {
        std::function<void()> f;
        ~Guarda() { f(); }
    } restaura{[&] {
        // The last part of the test moves the session to branch 9, so it is brought back to branch
        // 1 before the parameters are written.
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        // The saved text is not a value but the rest of this statement, picking up inside the
        // first quote. A prefix N with number 41 is saved as N', NUMERO_NOVO = nullif('41', ''),
        // and so on for the used series. The nullif turns an empty number back into null.
        RunDml(*c, "update VEI_PARAMETRO set PREFIXO_NOVO = '" + antes + " where EMPRESA = 1 and REVENDA = 1");
    }};
    // The spaces around N and the null number are deliberate: the prefix has to be trimmed, and a
    // counter never set has to start at 1.
    Executa(*c, "update VEI_PARAMETRO set PREFIXO_NOVO = ' N ', NUMERO_NOVO = 41, PREFIXO_USADO = 'U', "
                "NUMERO_USADO = null where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(Answer(*c, kVeiculo, "BuscaCodigoVeiculo", {"U"}), "U00001");
    // The counter holds the next number to give, not the last one given: after U00001 it stands at
    // 2, and the 41 set above comes out as N00041.
    EXPECT_EQ(Valor(*c, "select NUMERO_USADO from VEI_PARAMETRO where EMPRESA = 1 and REVENDA = 1"), "2");
    EXPECT_EQ(Answer(*c, kVeiculo, "BuscaCodigoVeiculo", {"N"}), "N00041");
    // Only a capital N draws from the new series. A small n and an empty text both fall to the
    // used one and move its counter on.
    EXPECT_EQ(Answer(*c, kVeiculo, "BuscaCodigoVeiculo", {"n"}), "U00002");
    EXPECT_EQ(Answer(*c, kVeiculo, "BuscaCodigoVeiculo", {""}), "U00003");
    // The three draws of the used series in between did not touch this counter.
    EXPECT_EQ(Answer(*c, kVeiculo, "BuscaCodigoVeiculo", {"N"}), "N00042");
    // Inside the client's transaction: the caller's rollback undoes it.
    EXPECT_EQ(Answer(*c, "TdmConexaoServer", "IniciaTransacao"), true);
    // The draw joins the transaction the client opened instead of committing on its own, which is
    // why the same N00043 is drawn again after the rollback.
    EXPECT_EQ(Answer(*c, kVeiculo, "BuscaCodigoVeiculo", {"N"}), "N00043");
    c->Call("TdmConexaoServer", "RollbackTransacao");
    EXPECT_EQ(Answer(*c, kVeiculo, "BuscaCodigoVeiculo", {"N"}), "N00043");
    // Outside one, none is left open.
    EXPECT_EQ(Answer(*c, "TdmConexaoServer", "EmTransacao"), false);

    // A branch without parameters answers which one.
    c->Call("TAplicacaoServer", "SetRevenda", {9});
    try {
        c->Call(kVeiculo, "BuscaCodigoVeiculo", {"N"});
        FAIL() << "accepted";
    } catch (const dms::client::ServerError& e) {
        // The whole message is compared, so it must name the company and the branch the session
        // stands on.
        EXPECT_EQ(std::string(e.what()),
                  "Parâmetros de veículos (VEI_PARAMETRO) não cadastrados para a empresa 1 e revenda 9.");
    }
    // The failed draw must also close the transaction it worked in, or the session would go on
    // inside one the client did not open.
    EXPECT_EQ(Answer(*c, "TdmConexaoServer", "EmTransacao"), false);
}

TEST_F(VendasTest, PublishedOptionsOfAVehicleRecord) {
    auto c = Sessao();
    // The three arguments together find the record. The next lines spoil one of them at a time,
    // and each gives an empty text, not an error.
    EXPECT_EQ(Answer(*c, kVeiculo, "BuscaOpcVeiculo", {1, "TAOS-HL", "9BWDEMOVEICULO001"}), "TS1");
    EXPECT_EQ(Answer(*c, kVeiculo, "BuscaOpcVeiculo", {0, "TAOS-HL", "9BWDEMOVEICULO001"}), "");
    EXPECT_EQ(Answer(*c, kVeiculo, "BuscaOpcVeiculo", {1, "", "9BWDEMOVEICULO001"}), "");
    EXPECT_EQ(Answer(*c, kVeiculo, "BuscaOpcVeiculo", {1, "TAOS-HL", "NAOEXISTE"}), "");
}

TEST_F(VendasTest, NextNegotiationAndWithholdingOfTheAttendanceModule) {
    auto c = Sessao();
    // The next number is one past the negotiations the proposal already has. A proposal with none,
    // or one that does not exist, starts at 1.
    EXPECT_EQ(Answer(*c, kAtendimento, "BuscaProximaNegociacao", {1, 1, 3801}), 2);
    EXPECT_EQ(Answer(*c, kAtendimento, "BuscaProximaNegociacao", {1, 1, 987654}), 1);

    // The branch gets the rates and the customer the threshold and the marks, so both rows are
    // needed before anything is withheld. The transaction type S86 is registered with type S, for
    // services, and the invoices refer to it.
    for (const char* sql : {
             "update GER_REVENDA set PCT_PIS_ST = 0.65, PCT_COFINS_ST = 3, PCT_CSLL = 1, "
             "TRIBUTA_PCC_VALOR_VENDA = null where EMPRESA = 1 and REVENDA = 1",
             "insert into FAT_CLIENTE (CLIENTE, NOME) values (8601, 'Frota Ltda')",
             "insert into FAT_PESSOA_JURIDICA (CLIENTE, CALCULA_PCC_VEICULOS, INCIDE_PIS_ST, INCIDE_COFINS_ST, "
             "INCIDE_CSLL, EH_ORGAO_PUBLICO, VAL_BASE_PCC, CALCULA_PCC_PECAS) values (8601, 'S', 'S', 'S', 'S', 'N', "
             "5000, 'N')",
             "insert into FAT_CLIENTE (CLIENTE, NOME) values (8602, 'Sem retenção')",
             "insert into FAT_PESSOA_JURIDICA (CLIENTE, CALCULA_PCC_VEICULOS, INCIDE_PIS_ST, INCIDE_COFINS_ST, "
             "INCIDE_CSLL, VAL_BASE_PCC) values (8602, 'N', 'S', 'S', 'S', 5000)",
             // A withheld service invoice of the month, one of the month before.
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
             "CONTADOR, STATUS, CLIENTE, DTA_ENTRADA_SAIDA, TOT_SERVICOS, VAL_BASE_PCC) values (1, 1, 860101, '1', "
             "'S86', 1, 'F', 8601, '2027-03-02', 6000, 6000)",
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
             "CONTADOR, STATUS, CLIENTE, DTA_ENTRADA_SAIDA, TOT_SERVICOS, VAL_BASE_PCC) values (1, 1, 860102, '1', "
             "'S86', 1, 'F', 8601, '2027-02-27', 9000, 9000)",
             "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, TIPO) values (1, 'S86', 'S')",
         })
        Executa(*c, sql);
    // The month's total (6,000 + 1,000) less the base withheld (6,000).
    auto r = c->Call(kAtendimento, "CalculaPCCVeiculo", {"8601", "N", 1000.0, 9.99, 9.99, 9.99, "N"});
    // The arguments are changed in place: the base is at index 2, followed by PIS, COFINS and
    // CSLL. On 1,000 the rates of 0.65, 3 and 1 per cent give 6.50, 30.00 and 10.00.
    EXPECT_EQ(r.params.at(2), 1000.0);
    EXPECT_EQ(r.params.at(3), 6.5);
    EXPECT_EQ(r.params.at(4), 30.0);
    EXPECT_EQ(r.params.at(5), 10.0);
    // Period "D": only the invoices of the processing day, none: 1,000 is below.
    Executa(*c, "update GER_REVENDA set TRIBUTA_PCC_VALOR_VENDA = 'D' where EMPRESA = 1 and REVENDA = 1");
    r = c->Call(kAtendimento, "CalculaPCCVeiculo", {"8601", "N", 1000.0, 9.99, 9.99, 9.99, "N"});
    // Zero is written here, over the 1,000 and the 9.99 that went in. This is not the same as a
    // customer not subject, whose values come back unchanged below.
    EXPECT_EQ(r.params.at(2), 0.0);
    EXPECT_EQ(r.params.at(5), 0.0);
    // A customer not subject: outputs as they came.
    r = c->Call(kAtendimento, "CalculaPCCVeiculo", {"8602", "N", 7000.0, 9.99, 9.99, 9.99, "N"});
    // 7,000 is over this customer's threshold of 5,000 and all three taxes are marked, so only the
    // N in CALCULA_PCC_VEICULOS keeps the call from touching the values.
    EXPECT_EQ(r.params.at(2), 7000.0);
    EXPECT_EQ(r.params.at(5), 9.99);
    // Takes the rates and the period off branch 1 again, since other tests work on the same
    // branch.
    Executa(*c, "update GER_REVENDA set PCT_PIS_ST = null, PCT_COFINS_ST = null, PCT_CSLL = null, "
                "TRIBUTA_PCC_VALOR_VENDA = null where EMPRESA = 1 and REVENDA = 1");
}

TEST_F(VendasTest, TheIncomingOrderLogStaysWhenTheSessionRollsBack) {
    auto c = Sessao();
    // Every text differs from the others, so two columns swapped in the insert would show in the
    // joined row below.
    const Json args = {1, 1, 3801, 200, 4455, "ENVIO", "OK", "Pedido recebido", "9BWDEMOVEICULO001",
                       "15/03/2027 10:11:12", "<pedido/>", "<retorno/>"};
    EXPECT_EQ(Answer(*c, "TdmConexaoServer", "IniciaTransacao"), true);
    // Written while the client's transaction is open but not as part of it: if the log joined it,
    // the rollback on the next line would take the row away.
    EXPECT_EQ(Answer(*c, kVeiculo, "GravaIncomingOrder", args), true);
    c->Call("TdmConexaoServer", "RollbackTransacao");
    // Joining with a null gives null, so this one text also proves that every column was filled.
    // The date goes in as day, month and year and comes back as a timestamp, whose text carries
    // four decimals of a second.
    EXPECT_EQ(Valor(*c, "select SEQUENCIA || '|' || EMPRESA || '|' || REVENDA || '|' || PROPOSTA || '|' || "
                        "DTA_ENVIO || '|' || TIPO || '|' || STATUS || '|' || CODIGO_RETORNO || '|' || "
                        "MENSAGEM_RETORNO || '|' || XML_ENVIO || '|' || XML_RETORNO || '|' || CHASSI || '|' || "
                        "INCOMING_ORDER from VWB_LOG_INCOMING_ORDER where INCOMING_ORDER = 4455"),
              "1|1|1|3801|2027-03-15 10:11:12.0000|ENVIO|OK|200|Pedido recebido|<pedido/>|<retorno/>|"
              "9BWDEMOVEICULO001|4455");
    try {
        c->Call(kVeiculo, "GravaIncomingOrder",
                {1, 1, 3801, 200, 4456, "ENVIO", "OK", "", "", "não é data", "", ""});
        FAIL() << "accepted";
    } catch (const dms::client::ServerError& e) {
        // A text that is no date is refused and quoted in the error, so whoever sent the order can
        // see which value was wrong.
        EXPECT_NE(std::string(e.what()).find("não é data"), std::string::npos);
    }
}

}  // namespace
