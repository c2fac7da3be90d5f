// The steps of the invoice posting that keep purchase orders, workshop
// requests, counter and boutique records, the automakers' tables, the
// purchase prices and the item's reserved quantities in line with the stock.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/peca_server.h"
#include "dms/postagem_pendencias.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "pendencias_comum.h"

namespace dms {

using pendencias::Consulta;
using pendencias::Executa;

namespace {

using pendencias::Arred2;
using Postagem = TdmPecaServer::PostagemPendencias;

// Formats the number without decimals, so a note held as 12345.0 reads "12345"; std::to_string on
// the double would give "12345.000000".
std::string NumeroNota(double nota) { return fmt::format("{:.0f}", nota); }

// The invoice key of the run as parameters.
db::Params ChaveNota(const Postagem& p) {
    // The six names must match the placeholders of kOndeNota and kOndeSaida, so that one set
    // serves both filters. Callers copy the set and add their own values, such as the item or the
    // chassis.
    return {{"Empresa", p.Empresa},       {"Revenda", p.Revenda},     {"Nota", p.NotaFiscal},
            {"Serie", p.SerieNotaFiscal}, {"Transacao", p.Transacao}, {"Contador", p.Contador}};
}
// Starts with a space and ends without one, so it can follow a table name directly and be extended
// with " and ...". The six columns together identify one invoice.
const char* kOndeNota =
    " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and "
    "SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador";
// The invoice as the exit of the automakers' tables.
const char* kOndeSaida =
    " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_SAIDA = :Nota and "
    "SERIE_NOTA_SAIDA = :Serie and TIPO_TRANSACAO_SAIDA = :Transacao and CONTADOR_SAIDA = :Contador";

// Trimmed text of a column; a column absent from the row gives an empty string. Callers use
// emptiness as "not filled in", so a value made only of blanks counts as not filled.
std::string Texto(const db::Row& linha, const char* coluna) {
    const db::Value* v = linha.Find(coluna);
    return v ? kdt::Trim(v->AsString()) : std::string();
}
// A column the row does not have counts as null, so a result set that lacks the field is handled
// like one that has it empty.
bool Nulo(const db::Row& linha, const char* coluna) {
    const db::Value* v = linha.Find(coluna);
    return !v || v->IsNull();
}
// An absent column gives 0.0. Null gets no test of its own here, unlike in Inteiro: the conversion
// decides.
double Numero(const db::Row& linha, const char* coluna) {
    const db::Value* v = linha.Find(coluna);
    return v ? v->AsFloat() : 0.0;
}
// Null or an absent column gives 0. Values are rounded and not truncated, halves away from zero:
// 2.5 gives 3 and 6.9999 gives 7, which protects whole numbers that went through a floating-point
// column.
int Inteiro(const db::Row& linha, const char* coluna) {
    const db::Value* v = linha.Find(coluna);
    return v && !v->IsNull() ? static_cast<int>(std::lround(v->AsFloat())) : 0;
}

// The branch of the line's order: REVENDA_PEDIDO when filled, else REVENDA.
int RevendaDoPedido(const db::Row& linha) {
    // The test is on the trimmed text, so a blank REVENDA_PEDIDO also falls back to REVENDA.
    return Texto(linha, "REVENDA_PEDIDO").empty() ? Inteiro(linha, "REVENDA") : Inteiro(linha, "REVENDA_PEDIDO");
}

// The parts of a comma list.
std::vector<std::string> Partes(const std::string& lista) {
    // Splits on commas without trimming and keeps empty parts: "12, 15" gives "12" and " 15", and
    // an empty list gives one empty part. Trimming is therefore up to the caller.
    std::vector<std::string> r;
    std::string atual;
    for (char ch : lista) {
        if (ch == ',') {
            r.push_back(atual);
            atual.clear();
        } else {
            atual += ch;
        }
    }
    // The last part has no comma behind it, so the loop leaves it in the buffer and it has to be
    // added here.
    r.push_back(atual);
    return r;
}

// Number as statement text, "." as the decimal separator, up to 15 digits.
std::string NumeroSql(double v) { return fmt::format("{:.15g}", v); }

}  // namespace

// --- run set-up --------------------------------------------------------------

void TdmPecaServer::LeFlagsMontadora(PostagemPendencias& p) {
    // Finds out in which automaker tables the invoice is recorded as an exit, and which table and
    // balance column the Cummins steps use. QuantidadesRecompraCummins takes its decisions from
    // these fields, so they must be set before it runs.
    db::Connection& c = Db();
    const db::Params saida = ChaveNota(p);
    // A table name cannot be bound as a parameter, so it is joined into the text. That works
    // because the method passes just the fixed names written below; the invoice key itself stays
    // bound.
    auto existe = [&](const std::string& tabela) {
        return Consulta(c, "select count(*) from " + tabela + kOndeSaida, saida).Scalar<int>() > 0;
    };
    p.RecompraGM = existe("GMC_RECOMPRA");
    p.RecompraMBB = existe("MBB_RECOMPRA");
    // Chooses between the two Cummins tables before the existence test, because that test has to
    // look in the table that belongs to the process. The note number goes in as text without
    // decimals.
    p.ProcessoCummins =
        VerificaSeNotaCumpas(std::to_string(p.Empresa), std::to_string(p.Revenda), NumeroNota(p.NotaFiscal));
    p.TabelaCummins = p.ProcessoCummins ? "CUM_CUMPAS_PEDIDO_ITENS" : "CUM_PARTNET";
    // The two processes have separate settings for the balance control, so the column to read from
    // CUM_PARAMETRO is picked together with the table.
    const std::string controle = p.ProcessoCummins ? "QTD_CTRL_SALDO_ITENS_CUMPAS" : "QTD_CONTROLE_SALDO_ITENS";
    p.PedidoCummins = existe(p.TabelaCummins);
    // Without a row in the chosen table the process flag is dropped as well. From here on
    // ProcessoCummins implies PedidoCummins, and the order stamp made on cancellation depends on
    // that.
    if (!p.PedidoCummins) p.ProcessoCummins = false;
    // QTD_CONFERENCIA is the default and stays in place when there is no Cummins order, when the
    // parameter row is missing or null, and when the setting is anything but 1.
    p.ColunaSaldoCummins = "QTD_CONFERENCIA";
    if (p.PedidoCummins) {
        // The setting is read for the branch of the session, while the table lookups above use the
        // branch of the invoice. The two can differ, so do not swap one for the other.
        auto valor =
            Consulta(c, "select " + controle + " from CUM_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                     {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
                .OptionalScalar<int>();
        if (valor && *valor == 1) p.ColunaSaldoCummins = "QTD_COMPROMETIDA";
    }
}

void TdmPecaServer::LeParametrosPendencias(PostagemPendencias& p) {
    // Loads the settings the later steps test. A missing parameter row is no error: the optional
    // value falls back to an empty text, which differs from "S" and leaves the switch off.
    db::Connection& c = Db();
    const db::Params chave{{"Empresa", p.Empresa}, {"Revenda", p.Revenda}};
    // Switches on both ends of the pending-part handling: PreExclusaoPendencias when an invoice is
    // deleted and RepassaItensPendentes when a new entry is posted.
    p.AtualizaPendente = Consulta(c,
                                  "select ATUALIZAR_ITEM_PENDENTE from OFI_PARAMETRO where EMPRESA = :Empresa and "
                                  "REVENDA = :Revenda",
                                  chave)
                             .OptionalScalar<std::string>()
                             .value_or("") == "S";
    // The brand is tested first, so REN_PARAMETRO is queried only in a RENA session. The flag
    // enables BuscaPedidoNovaGarantia and the warranty branch of RecalculaQuantidadesReservadas.
    p.NovaGarantia =
        Aplicacao->Marca() == "RENA" &&
        Consulta(c, "select NOVA_GARANTIA from REN_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda", chave)
                .OptionalScalar<std::string>()
                .value_or("") == "S";
    auto pec = Consulta(c,
                        "select PECA_MAIS_DE_UMA_TRIBUTACAO, CON_TEL_CON_VAL_ULT_AQUISICAO, "
                        "CON_ICMS_RET_REC_ULT_AQUISICAO, CON_FRET_POR_FOR_ULT_AQUISICAO from PEC_PARAMETRO where "
                        "EMPRESA = :Empresa and REVENDA = :Revenda",
                        chave)
                   .FirstRow();
    // Kept as text and not turned into a flag, because FechaAtendimentoBalcao asks for an explicit
    // "N". With no parameter row the text is empty, and the counter lines are then neither
    // archived nor deleted there.
    p.PecaMaisDeUmaTributacao = pec ? (*pec).Get<std::string>("PECA_MAIS_DE_UMA_TRIBUTACAO") : std::string();
    // The main switch for the last-acquisition value. The ICMS and freight switches below add to
    // that value and have no effect in ValoresCompraLinha while this one is off.
    p.ValUltAquisicao = pec && (*pec).Get<std::string>("CON_TEL_CON_VAL_ULT_AQUISICAO") == "S";
    p.IcmsRetUltAquisicao = pec && (*pec).Get<std::string>("CON_ICMS_RET_REC_ULT_AQUISICAO") == "S";
    p.FreteUltAquisicao = pec && (*pec).Get<std::string>("CON_FRET_POR_FOR_ULT_AQUISICAO") == "S";
}

// Builds a list of contacts such as "12, 15". It first takes the work orders that name the contact
// in CONTATO_NFREVISAO_HONDA, then those opened under the contact itself, and finally the contact
// alone. The output argument is replaced, not appended to.
void TdmPecaServer::BuscaContatosOS(int Empresa, int Revenda, int Contato, std::string& Contatos) {
    db::Connection& c = Db();
    const db::Params chave{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}};
    std::vector<db::Row> linhas =
        Consulta(c,
                 "select distinct CONTATO from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and "
                 "REVENDA = :Revenda and CONTATO_NFREVISAO_HONDA = :Contato order by CONTATO",
                 chave)
            .Rows();
    // The second search runs only when the first finds no row at all. Rows whose CONTATO is null
    // still count as found, so they do not trigger this fallback.
    if (linhas.empty())
        linhas = Consulta(c,
                          "select distinct CONTATO from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and "
                          "REVENDA = :Revenda and CONTATO = :Contato order by CONTATO",
                          chave)
                     .Rows();
    Contatos.clear();
    for (const db::Row& r : linhas) {
        // A null contact would add a meaningless number to the list, so it is passed over; the
        // separator is written only once a number is already there.
        if (r["CONTATO"].IsNull()) continue;
        if (!Contatos.empty()) Contatos += ", ";
        Contatos += std::to_string(r.Get<int>("CONTATO"));
    }
    // Guarantees at least one number. PassosCapaPendencias depends on it: an empty list would give
    // an empty part, which std::stoi rejects with an exception.
    if (Contatos.empty()) Contatos = std::to_string(Contato);
}

// Header steps that run once per invoice. They fill AtendimentoBoutique, ContatosOS, Chassi, NroOS
// and OrigemContato, which the boutique, reservation and automaker steps read later, so those
// steps need this one to have run before them. It also writes the vehicle's movement record and
// the sellers of a return.
void TdmPecaServer::PassosCapaPendencias(PostagemPendencias& p) {
    db::Connection& c = Db();
    const db::Params contato{{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Contato", p.Contato}};
    // Decides for the whole invoice whether a boutique document is made; CapaDocumentoBoutique and
    // LinhaDocumentoBoutique both leave at once when it is false. No service record means false.
    p.AtendimentoBoutique = Consulta(c,
                                     "select CONTATO_BOUTIQUE from OFI_ATENDIMENTO where EMPRESA = :Empresa and "
                                     "REVENDA = :Revenda and CONTATO = :Contato",
                                     contato)
                                .OptionalScalar<std::string>()
                                .value_or("") == "S";

    // Has to come before the vehicle query, which is built from the list this call fills.
    BuscaContatosOS(p.Empresa, p.Revenda, p.Contato, p.ContatosOS);
    // The list holds whole numbers only; each is bound as its own parameter.
    db::Params veic{{"Empresa", p.Empresa}, {"Revenda", p.Revenda}};
    std::string marcadores;
    int n = 0;
    // Each number gets its own marker. For "12, 15" the text becomes ":C0, :C1" with C0 = 12 and
    // C1 = 15. Markers and values are created in the same pass, so they cannot get out of step.
    for (const std::string& parte : Partes(p.ContatosOS)) {
        const std::string nome = "C" + std::to_string(n++);
        marcadores += (marcadores.empty() ? ":" : ", :") + nome;
        veic.Add(nome, std::stoi(kdt::Trim(parte)));
    }
    // The sort makes the choice repeatable when several work orders qualify: the lowest contact
    // wins, and within it the lowest order number. Only that one vehicle is recorded for the
    // invoice.
    auto vr = Consulta(c,
                       "select OA.CHASSI, OS.NRO_OS from OFI_ATENDIMENTO OA join OFI_ORDEM_SERVICO OS on "
                       "OS.EMPRESA = OA.EMPRESA and OS.REVENDA = OA.REVENDA and OS.CONTATO = OA.CONTATO "
                       "where OA.EMPRESA = :Empresa and OA.REVENDA = :Revenda and OA.CONTATO in (" +
                           marcadores +
                           ") "
                           "order by OA.CONTATO, OS.NRO_OS",
                       veic)
                  .FirstRow();
    // Both a chassis and a positive order number are required. When either is missing, Chassi and
    // NroOS keep the values they had and no movement record is written.
    if (vr && !kdt::Trim((*vr).Get<std::string>("CHASSI")).empty() && (*vr).Get<int>("NRO_OS") > 0) {
        p.Chassi = (*vr).Get<std::string>("CHASSI");
        p.NroOS = (*vr).Get<int>("NRO_OS");
        // The invoice key plus chassis and order serves the existence test and the insert alike,
        // so what is searched for is exactly what is written.
        db::Params ficha = ChaveNota(p);
        ficha.Add("Chassi", p.Chassi).Add("OS", p.NroOS);
        const int existe = Consulta(c,
                                    std::string("select count(*) from OFI_FICHA_MOVIMENTO") + kOndeNota +
                                        " and CHASSI = :Chassi and NRO_OS = :OS",
                                    ficha)
                               .Scalar<int>();
        // Inserted only when absent, so posting the same invoice again does not leave a second
        // movement record for the vehicle.
        if (existe == 0)
            Executa(c,
                    "insert into OFI_FICHA_MOVIMENTO (CHASSI, EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR, NRO_OS) values (:Chassi, :Empresa, :Revenda, :Nota, :Serie, "
                    ":Transacao, :Contador, :OS)",
                    ficha);
    }

    // Later steps compare this code: "S" opens the automaker balances in
    // QuantidadesRecompraCummins, and "O" makes LiberaNegociacaoAtendimento release allocated
    // stock instead of counter reservations. An unknown contact gives an empty text, which matches
    // neither.
    p.OrigemContato = Consulta(c,
                               "select ORIGEM from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                               "CONTATO = :Contato",
                               contato)
                          .OptionalScalar<std::string>()
                          .value_or("");

    // For subtype "D" the sellers are not typed in but copied from the invoices of the original
    // operation, so that both carry the same sellers.
    if (p.SubTipo == "D") {
        // Old rows go first, so a repeated posting replaces the sellers instead of adding to them.
        // On a deletion this is the only step needed.
        Executa(c, std::string("delete from FAT_NOTAS_VENDEDOR") + kOndeNota, ChaveNota(p));
        // Several invoices can share the original FATOPERACAO, for instance one with goods and one
        // without. The filter on TOT_MERCADORIA keeps those with goods, and "distinct" leaves one
        // row per seller and seller type.
        if (p.Operacao != "E")
            Executa(c,
                    "insert into FAT_NOTAS_VENDEDOR (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR, VENDEDOR, TIPO_VENDEDOR) select distinct :Empresa, :Revenda, :Nota, "
                    ":Serie, :Transacao, :Contador, FNV.VENDEDOR, FNV.TIPO_VENDEDOR from FAT_NOTAS_VENDEDOR FNV "
                    "join FAT_MOVIMENTO_CAPA FMC on FMC.EMPRESA = FNV.EMPRESA and FMC.REVENDA = FNV.REVENDA and "
                    "FMC.NUMERO_NOTA_FISCAL = FNV.NUMERO_NOTA_FISCAL and FMC.SERIE_NOTA_FISCAL = "
                    "FNV.SERIE_NOTA_FISCAL and FMC.TIPO_TRANSACAO = FNV.TIPO_TRANSACAO and FMC.CONTADOR = "
                    "FNV.CONTADOR where FMC.EMPRESA = :Empresa and FMC.REVENDA = :Revenda and FMC.FATOPERACAO = "
                    ":Original and FMC.TOT_MERCADORIA > 0",
                    db::Params(ChaveNota(p)).Add("Original", p.FatOperacaoOriginal));
    }
}

// --- deletion pre-pass -------------------------------------------------------

void TdmPecaServer::PreExclusaoPendencias(PostagemPendencias& p, const std::vector<db::Row>& linhas) {
    // Before an invoice is deleted, takes back what its arrival had reserved for waiting
    // customers. For each line it finds the pending part, then undoes either the counter
    // reservation (no work order) or the workshop request (with work order), and puts the pending
    // part back to status '3'.
    if (p.Operacao != "E" || !p.AtualizaPendente) return;
    db::Connection& c = Db();
    // Counter, workshop and stock rows are addressed with the company and branch of the session,
    // while the pending part is looked up with the company of the invoice and the branch of the
    // order.
    const int emp = Aplicacao->Empresa();
    const int rev = Aplicacao->Revenda();
    const std::string marca = Aplicacao->Marca();
    // Quantities have to differ by at least 0.002 to count as different. With 10 against 9.999 the
    // gap of 0.001 is taken as rounding noise.
    constexpr double kTol = 0.002;
    for (const db::Row& linha : linhas) {
        // Lines without an order or an order branch have no pending part to reopen. The same test
        // stands in RepassaItensPendentes, so the two steps pick their lines by one rule and
        // should change together.
        if (Nulo(linha, "REVENDA_PEDIDO") || Nulo(linha, "PEDIDO") || Texto(linha, "CONFERENCIA") != "N") continue;
        const int item = Inteiro(linha, "ITEM_ESTOQUE");
        // The quantity to take back. It starts as the line's quantity and is replaced below by
        // smaller or actually reserved amounts before any balance is changed.
        double x = Numero(linha, "QUANTIDADE");
        // Only the first pending part is handled for a line, chosen by the lowest contact and then
        // the lowest counter.
        auto pend = Consulta(c,
                             "select CONTATO, NRO_OS, NRO_SOLICITACAO, NRO_LANCAMENTO, CONTADOR, QUANTIDADE, "
                             "STATUS_PROVIDENCIA from OFI_PECA_PENDENTE where EMPRESA = :Empresa and "
                             "REVENDA = :Revenda and PEDIDO = :Pedido and ITEM_ESTOQUE = :Item "
                             "order by CONTATO, CONTADOR",
                             {{"Empresa", p.Empresa},
                              {"Revenda", linha["REVENDA_PEDIDO"]},
                              {"Pedido", linha["PEDIDO"]},
                              {"Item", item}})
                        .FirstRow();
        // With no pending part these stay 0. The line then takes the branch without work order,
        // where contact 0 counts as closed, so counter lines and balances are left untouched.
        int contato = 0, os = 0, sol = 0, lanc = 0, contador = 0;
        std::string status;
        if (pend) {
            contato = (*pend).Get<int>("CONTATO");
            os = (*pend).Get<int>("NRO_OS");
            sol = (*pend).Get<int>("NRO_SOLICITACAO");
            lanc = (*pend).Get<int>("NRO_LANCAMENTO");
            contador = (*pend).Get<int>("CONTADOR");
            status = (*pend).Get<std::string>("STATUS_PROVIDENCIA");
            const double qp = (*pend).Get<double>("QUANTIDADE");
            // No more can be taken back than the pending part asked for: a line of 10 for a
            // pending part of 4 releases 4.
            if (pendencias::Maior(x, qp, kTol)) x = qp;
        }
        const db::Params chavePend{
            {"Empresa", emp}, {"Revenda", rev}, {"Contato", contato}, {"Item", item}, {"Contador", contador}};
        // No work order means the part was waiting for a counter sale; otherwise it was waiting
        // for a workshop request.
        if (os < 1) {
            // A contact below 1 counts as closed and, through the short circuit, saves the query.
            // A contact that is not found gives an empty text and so counts as open.
            const bool fechado =
                contato < 1 || Consulta(c,
                                        "select SITUACAO from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = "
                                        ":Revenda and CONTATO = :Contato",
                                        {{"Empresa", emp}, {"Revenda", rev}, {"Contato", contato}})
                                       .OptionalScalar<std::string>()
                                       .value_or("") == "F";
            if (!fechado) {
                // The launch number of the pending part is matched with ORDEM here, so the updates
                // below touch just the counter line that was waiting.
                const db::Params balcao{
                    {"Empresa", emp}, {"Revenda", rev}, {"Contato", contato}, {"Item", item}, {"Ordem", lanc}};
                auto bl = Consulta(c,
                                   "select QUANTIDADE, QTDE_COMPROMETIDA from PEC_PECA_BALCAO where EMPRESA = :Empresa "
                                   "and REVENDA = :Revenda and ATENDE_BALCAO = :Contato and ITEM_ESTOQUE = :Item and "
                                   "ORDEM = :Ordem",
                                   balcao)
                              .FirstRow();
                if (bl) {
                    const double comp = (*bl).Get<double>("QTDE_COMPROMETIDA");
                    // Status '6' together with a partly committed line means only the committed
                    // part was reserved. With 10 ordered and 6 committed, 6 is taken back, even if
                    // the pending part had set another amount.
                    if (comp > 0 && pendencias::Maior((*bl).Get<double>("QUANTIDADE"), comp, kTol) && status == "6")
                        x = comp;
                }
                // The committed quantity is lowered by x and the mark cleared in one statement.
                // The coalesce matters, since null minus a number would stay null.
                Executa(c,
                        "update PEC_PECA_BALCAO set COMPROMETIDO = 'N', QTDE_COMPROMETIDA = "
                        "coalesce(QTDE_COMPROMETIDA, 0) - :X where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "ATENDE_BALCAO = :Contato and ITEM_ESTOQUE = :Item and ORDEM = :Ordem",
                        db::Params(balcao).Add("X", x));
                // Runs after the counter line was released. The result is stored as the available
                // quantity shown on that same line.
                const double disp = dmGeralServer->MovimentaItem(&c, emp, rev, item, "DISPONIVEL", "BALCAO", 0, true);
                Executa(c,
                        "update PEC_PECA_BALCAO set QTDE_DISPONIVEL = :Disp where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and ATENDE_BALCAO = :Contato and ITEM_ESTOQUE = :Item and ORDEM = :Ordem",
                        db::Params(balcao).Add("Disp", disp));
            }
            // Reopens the pending part and clears its conclusion date. It stands outside the
            // open-contact test, so the part is reopened even when the contact is already closed.
            Executa(c,
                    "update OFI_PECA_PENDENTE set DTA_CONCLUSAO = null, STATUS_PROVIDENCIA = '3' where "
                    "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and ITEM_ESTOQUE = :Item "
                    "and CONTADOR = :Contador",
                    chavePend);
            // The item's balance under negotiation falls by the same x as the counter line, which
            // keeps the line and the total in step. A closed contact had its counter line left
            // alone, so the total is left alone too.
            if (!fechado)
                Executa(c,
                        "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO = coalesce(QTD_NEGOCIACAO, 0) - :X where "
                        "EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                        {{"X", x}, {"Empresa", emp}, {"Revenda", rev}, {"Item", item}});
        } else {
            // Any order status above '1' counts as closed. The comparison is between texts, so it
            // follows character order and not numeric value.
            bool fechado = Consulta(c,
                                    "select count(*) from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = "
                                    ":Revenda and NRO_OS = :OS and SITUACAO_OS > '1'",
                                    {{"Empresa", emp}, {"Revenda", rev}, {"OS", os}})
                               .Scalar<int>() > 0;
            if (!fechado) {
                // An open work order can still have single service types that are closed, so the
                // type of the request is checked against the status column belonging to that type.
                auto sv =
                    Consulta(c,
                             "select OSO.TIPO_SERVICO_OS, OS.SERVICO_EXTERNO, OS.SERVICO_INTERNO, "
                             "OS.SERVICO_REVISAO, OS.SERVICO_GARANTIA, OS.SERVICO_PMS_SCANIA from OFI_SOLICITACAO "
                             "OSO join OFI_ORDEM_SERVICO OS on OS.EMPRESA = OSO.EMPRESA and OS.REVENDA = "
                             "OSO.REVENDA and OS.CONTATO = OSO.CONTATO where OSO.EMPRESA = :Empresa and "
                             "OSO.REVENDA = :Revenda and OSO.CONTATO = :Contato and OSO.SOLICITACAO = :Sol",
                             {{"Empresa", emp}, {"Revenda", rev}, {"Contato", contato}, {"Sol", sol}})
                        .FirstRow();
                if (sv) {
                    const std::string t = (*sv).Get<std::string>("TIPO_SERVICO_OS");
                    auto acima = [&](const char* col) { return (*sv).Get<int>(col) > 1; };
                    // Each type looks at its own column, and a value above 1 means closed: type
                    // "G" with SERVICO_GARANTIA = 2 is closed even if SERVICO_EXTERNO is 0. Type
                    // "C" is considered only for the brand SCA.
                    fechado = (t == "E" && acima("SERVICO_EXTERNO")) || (t == "I" && acima("SERVICO_INTERNO")) ||
                              (t == "R" && acima("SERVICO_REVISAO")) || (t == "G" && acima("SERVICO_GARANTIA")) ||
                              (marca == "SCA" && t == "C" && acima("SERVICO_PMS_SCANIA"));
                }
            }
            // With the service closed, quantities and the parts of the order stay as they are.
            // Just a pending part in status '8' goes back to '3'.
            if (fechado) {
                Executa(c,
                        "update OFI_PECA_PENDENTE set STATUS_PROVIDENCIA = '3' where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and ITEM_ESTOQUE = :Item and CONTATO = :Contato and CONTADOR = "
                        ":Contador and STATUS_PROVIDENCIA = '8'",
                        chavePend);
            } else {
                auto ps =
                    Consulta(c,
                             "select OPS.QUANTIDADE, OPS.QTD_ALOCADA from OFI_PECA_SOLICITADA OPS join "
                             "OFI_SOLICITACAO OSO on OSO.EMPRESA = OPS.EMPRESA and OSO.REVENDA = OPS.REVENDA and "
                             "OSO.CONTATO = OPS.CONTATO and OSO.SOLICITACAO = OPS.NRO_SOLICITACAO join "
                             "OFI_ATENDIMENTO OAT on OAT.EMPRESA = OPS.EMPRESA and OAT.REVENDA = OPS.REVENDA and "
                             "OAT.CONTATO = OPS.CONTATO where OPS.EMPRESA = :Empresa and OPS.REVENDA = :Revenda "
                             "and OPS.CONTATO = :Contato and OPS.NRO_SOLICITACAO = :Sol and OPS.NRO_LANCAMENTO = "
                             ":Lanc",
                             {{"Empresa", emp}, {"Revenda", rev}, {"Contato", contato}, {"Sol", sol}, {"Lanc", lanc}})
                        .FirstRow();
                if (ps) {
                    const double aloc = (*ps).Get<double>("QTD_ALOCADA");
                    // Same rule as at the counter: in status '6' with a partial allocation, the
                    // allocated quantity replaces x. With 10 requested and 6 allocated, x becomes
                    // 6.
                    if (aloc > 0 && pendencias::Maior((*ps).Get<double>("QUANTIDADE"), aloc, kTol) && status == "6")
                        x = aloc;
                }
                // Moves the request from situation 2 to 4 and takes x off its allocation. The
                // situation in the filter makes the step harmless on a second run, since a request
                // already in 4 no longer matches.
                const auto mudou =
                    Executa(c,
                            "update OFI_PECA_SOLICITADA set SITUACAO = 4, QTD_ALOCADA = "
                            "coalesce(QTD_ALOCADA, 0) - :X where EMPRESA = :Empresa and REVENDA = "
                            ":Revenda and CONTATO = :Contato and ITEM_ESTOQUE = :Item and SITUACAO = 2",
                            {{"X", x}, {"Empresa", emp}, {"Revenda", rev}, {"Contato", contato}, {"Item", item}});
                // The row count decides the rest. If no request was in situation 2, nothing had
                // been reserved, and lowering the balances or deleting order parts would take away
                // quantities that belong to something else.
                if (mudou > 0) {
                    // The part had been placed on the work order on arrival. It is found through
                    // the request and its launch number, so other launches of the same contact
                    // remain.
                    Executa(c,
                            "delete from OFI_PECA_OS where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                            ":Contato and NRO_SOLICITACAO = :Sol and NRO_LANCAMENTO_SOL = :Lanc",
                            {{"Empresa", emp}, {"Revenda", rev}, {"Contato", contato}, {"Sol", sol}, {"Lanc", lanc}});
                    // Lowers the item total by the same x that was taken off the request, so that
                    // total and detail agree.
                    Executa(c,
                            "update PEC_ITEM_REVENDA set QTD_ORCADA = coalesce(QTD_ORCADA, 0) - :X where "
                            "EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                            {{"X", x}, {"Empresa", emp}, {"Revenda", rev}, {"Item", item}});
                    // Only status '7' returns to '3' in this branch; the closed branch above
                    // handles '8'.
                    Executa(c,
                            "update OFI_PECA_PENDENTE set STATUS_PROVIDENCIA = '3' where EMPRESA = :Empresa and "
                            "REVENDA = :Revenda and ITEM_ESTOQUE = :Item and CONTATO = :Contato and CONTADOR = "
                            ":Contador and STATUS_PROVIDENCIA = '7'",
                            chavePend);
                }
            }
        }
    }
}

// --- boutique ----------------------------------------------------------------

void TdmPecaServer::CapaDocumentoBoutique(PostagemPendencias& p) {
    // Opens the boutique document for the invoice. It has to run before the first
    // LinhaDocumentoBoutique, which writes under the number reserved here, and after
    // PassosCapaPendencias, which sets the boutique flag.
    if (!p.AtendimentoBoutique) return;
    p.DocumentoBoutique = dmGeralServer->BuscaProximoNumeroTran(&Db(), Aplicacao->Empresa(), Aplicacao->Revenda(),
                                                                "PEC_BOUTIQUE_CAPA", "DOCUMENTO", 1);
    // A cancellation is written as movement "E", any other operation as "S". The contact goes into
    // the text so that the document can be traced back to the sale.
    if (p.Operacao == "C")
        GravaCapaBoutique(p.DocumentoBoutique, "E",
                          "CANCELAMENTO DE NOTA BOUTIQUE - CONTATO: " + std::to_string(p.Contato));
    else
        GravaCapaBoutique(p.DocumentoBoutique, "S", "VENDA DA BOUTIQUE - CONTATO: " + std::to_string(p.Contato));
}

// Adds one invoice line to the document opened by CapaDocumentoBoutique, under the line's own
// ORDEM.
void TdmPecaServer::LinhaDocumentoBoutique(PostagemPendencias& p, const db::Row& linha, int pItem, double q) {
    if (!p.AtendimentoBoutique) return;
    // The sign strings carry blanks, so the comparison must be with " - " and not "-". Stock going
    // out gives a negative quantity: 2.5 leaves as "-2.5", with a point whatever the regional
    // settings.
    const double quantidade = p.SinalEstoque == " - " ? -q : q;
    GravaItemBoutique(p.DocumentoBoutique, Inteiro(linha, "ORDEM"), pItem, NumeroSql(quantidade));
}

// --- request values and new-warranty orders ----------------------------------

void TdmPecaServer::IniciaLinhaPendencias(PostagemPendencias& p) {
    // Clears what BuscaPedidoNovaGarantia fills. It must run for each line before that lookup:
    // otherwise a line without a warranty order would keep the SemEstoque = "S" of the line
    // before, and SolicitacaoSemEstoque would book a part on the wrong work order.
    p.SolContato = p.SolNumero = p.SolLancamento = p.SolOS = p.TipoPedidoRenault = 0;
    p.SemEstoque.clear();
    p.SolQuantidade = p.SolValDesconto = p.SolPerDesconto = p.SolValUnitario = 0;
    p.SolTipoDesconto.clear();
    // One and not zero, matching the coalesce to 1 in the query that reads INDTOT.
    p.SolIndTot = 1;
    p.SolVendedor = 0;
    p.SolTipoServico.clear();
}

void TdmPecaServer::BuscaPedidoNovaGarantia(PostagemPendencias& p, const db::Row& linha) {
    // Links an invoice line to the workshop request behind its warranty order. The values found
    // are kept in the run for SolicitacaoSemEstoque, which books or removes the part on the work
    // order.
    if (!p.NovaGarantia || Nulo(linha, "PEDIDO")) return;
    db::Connection& c = Db();
    const int emp = Aplicacao->Empresa();
    const int rev = Aplicacao->Revenda();
    const std::string tipo =
        Consulta(c,
                 "select TIPO from PEC_PEDIDO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "PEDIDO = :Pedido",
                 {{"Empresa", p.Empresa}, {"Revenda", linha["REVENDA_PEDIDO"]}, {"Pedido", linha["PEDIDO"]}})
            .OptionalScalar<std::string>()
            .value_or("");
    // Only orders of type "G" go on. An order that is not found gives an empty type and ends here
    // too, with the fields still at their reset values.
    if (tipo != "G") return;
    // The order item leads to the request through contact and item together. If more than one
    // request row fits, the first one returned supplies the values.
    auto r = Consulta(c,
                      "select OPS.TIPO_PEDIDO_RENAULT, OPS.SEM_ESTOQUE, OPS.CONTATO, OPS.NRO_SOLICITACAO, "
                      "OPS.NRO_LANCAMENTO, PIP.NRO_OS, OPS.QUANTIDADE, OPS.VAL_DESCONTO, OPS.PER_DESCONTO, "
                      "OPS.VAL_UNITARIO, OPS.TIPO_DESCONTO, coalesce(OPS.INDTOT, 1) as INDTOT from PEC_ITEM_PEDIDO PIP "
                      "join OFI_PECA_SOLICITADA OPS on OPS.EMPRESA = PIP.EMPRESA and OPS.REVENDA = PIP.REVENDA and "
                      "OPS.CONTATO = PIP.CONTATO and OPS.ITEM_ESTOQUE = PIP.ITEM_ESTOQUE where PIP.EMPRESA = :Empresa "
                      "and PIP.REVENDA = :Revenda and PIP.PEDIDO = :Pedido and PIP.ITEM_ESTOQUE = :Item",
                      {{"Empresa", p.Empresa},
                       {"Revenda", linha["REVENDA_PEDIDO"]},
                       {"Pedido", linha["PEDIDO"]},
                       {"Item", linha["ITEM_ESTOQUE"]}})
                 .FirstRow();
    // When no request is found the reset values stay, so SemEstoque is empty and
    // SolicitacaoSemEstoque does nothing for the line.
    if (r) {
        p.TipoPedidoRenault = (*r).Get<int>("TIPO_PEDIDO_RENAULT");
        p.SemEstoque = (*r).Get<std::string>("SEM_ESTOQUE");
        p.SolContato = (*r).Get<int>("CONTATO");
        p.SolNumero = (*r).Get<int>("NRO_SOLICITACAO");
        p.SolLancamento = (*r).Get<int>("NRO_LANCAMENTO");
        p.SolOS = (*r).Get<int>("NRO_OS");
        p.SolQuantidade = (*r).Get<double>("QUANTIDADE");
        p.SolValDesconto = (*r).Get<double>("VAL_DESCONTO");
        p.SolPerDesconto = (*r).Get<double>("PER_DESCONTO");
        p.SolValUnitario = (*r).Get<double>("VAL_UNITARIO");
        p.SolTipoDesconto = (*r).Get<std::string>("TIPO_DESCONTO");
        p.SolIndTot = (*r).Get<int>("INDTOT");
    }
    // Uses the contact just read; with no service record the seller is 0.
    p.SolVendedor = Consulta(c,
                             "select VENDEDOR from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = :Revenda "
                             "and CONTATO = :Contato",
                             {{"Empresa", emp}, {"Revenda", rev}, {"Contato", p.SolContato}})
                        .OptionalScalar<int>()
                        .value_or(0);
    auto ts = Consulta(c,
                       "select TIPO_SERVICO from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "CONTATO = :Contato and SOLICITACAO = :Sol",
                       {{"Empresa", emp}, {"Revenda", rev}, {"Contato", p.SolContato}, {"Sol", p.SolNumero}})
                  .FirstRow();
    // "GF" stands in only when the request row itself is missing. A row that exists supplies its
    // own service type.
    p.SolTipoServico = ts ? (*ts).Get<std::string>("TIPO_SERVICO") : std::string("GF");
    // Copies the order type and the no-stock mark onto the invoice line, for a new entry only.
    // Type 0 is the reset value, meaning nothing was found, so it is not written.
    if (p.Tipo == "E" && p.Operacao == "N" && p.TipoPedidoRenault != 0)
        Executa(c,
                "update FAT_MOVIMENTO_ITEM set TIPO_PEDIDO_RENAULT = :Tipo, SEM_ESTOQUE = :Sem where "
                "EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = "
                ":Serie and TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador and ORDEM = :Ordem",
                {{"Tipo", p.TipoPedidoRenault},
                 {"Sem", p.SemEstoque},
                 {"Empresa", emp},
                 {"Revenda", rev},
                 {"Nota", p.NotaFiscal},
                 {"Serie", p.SerieNotaFiscal},
                 {"Transacao", p.Transacao},
                 {"Contador", p.Contador},
                 {"Ordem", linha["ORDEM"]}});
}

// Concerns only sessions of brand VOLV with brand type "Q", and lines that name an order. The run
// argument stays unnamed because the line holds everything the call needs.
void TdmPecaServer::VinculaPedidoVolvo(PostagemPendencias&, const db::Row& linha) {
    if (Aplicacao->Marca() != "VOLV" || Aplicacao->TipoMarca() != "Q" || Nulo(linha, "PEDIDO")) return;
    AtualizaPedidoVolvo(Inteiro(linha, "ITEM_ESTOQUE"), Texto(linha, "PEDIDO"), Numero(linha, "QUANTIDADE"));
}

void TdmPecaServer::AtualizaQuantidadePedida(PostagemPendencias& p, const db::Row& linha, int pItem, double q) {
    // Concerns goods coming in against an order; a line without an order has nothing to take off
    // the ordered balance.
    if (p.SinalEstoque != " + " || Texto(linha, "PEDIDO").empty()) return;
    // The branch of the order counts only for entries, since the balance sits where the order was
    // placed. Otherwise, or when that branch is blank, the branch of the line is used.
    const int revenda = p.Tipo == "E" && !Texto(linha, "REVENDA_PEDIDO").empty() ? Inteiro(linha, "REVENDA_PEDIDO")
                                                                                 : Inteiro(linha, "REVENDA");
    const db::Params chave{{"Empresa", p.Empresa}, {"Revenda", revenda}, {"Item", pItem}, {"Q", q}};
    // Two updates keep the balance from going below zero: 3 on order with 5 received becomes 0
    // here. This one must come first. In the reverse order 8 would first become 3, and then 3,
    // being less than 5, would be cleared to 0.
    Executa(Db(),
            "update PEC_ITEM_REVENDA set QTD_PEDIDA = 0 where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "ITEM_ESTOQUE = :Item and QTD_PEDIDA < :Q",
            chave);
    // Handles the rest, where the balance covers the quantity: with a minus as the reverse sign, 8
    // on order and 5 received leaves 3. A balance just cleared to 0 no longer matches for a
    // positive quantity.
    Executa(Db(),
            "update PEC_ITEM_REVENDA set QTD_PEDIDA = QTD_PEDIDA " + p.SinalReverso +
                " :Q where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item and QTD_PEDIDA >= :Q",
            chave);
}

// Books the part straight onto the work order when the warranty request had no stock, or removes
// it when stock goes out again. It works from the request values BuscaPedidoNovaGarantia stored
// for the same line.
void TdmPecaServer::SolicitacaoSemEstoque(PostagemPendencias& p, int pItem, double q) {
    if (p.SemEstoque != "S") return;
    db::Connection& c = Db();
    const int emp = Aplicacao->Empresa();
    const int rev = Aplicacao->Revenda();
    const db::Params chave{{"Empresa", emp}, {"Revenda", rev}, {"Contato", p.SolContato}, {"Item", pItem}, {"Q", q}};
    // Anything but the outgoing sign counts as arrival. The request then moves from situation 4 to
    // 2, and the other branch moves it back from 2 to 4.
    if (p.SinalEstoque != " - ") {
        Executa(c,
                "update OFI_PECA_SOLICITADA set SITUACAO = 2, QTD_ALOCADA = coalesce(QTD_ALOCADA, 0) + :Q where "
                "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and ITEM_ESTOQUE = :Item and "
                "SITUACAO = 4",
                chave);
        // The launch number is drawn with the work order as part of the key, and has to be fetched
        // before the insert that uses it.
        const int lanc = dmGeralServer->BuscaProximoNumeroTran(&c, emp, rev, "OFI_PECA_OS", std::to_string(p.SolOS), 1);
        // The work order receives the quantity, discounts and price of the request, not the
        // quantity q of the invoice line; q only raises the allocation in the update above.
        Executa(c,
                "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, "
                "NRO_LANCAMENTO_SOL, ITEM_ESTOQUE, VENDEDOR, TIPO_SERVICO, QUANTIDADE, VAL_DESCONTO, PER_DESCONTO, "
                "VAL_UNITARIO, TIPO_LANCAMENTO, TIPO_DESCONTO, SITUACAO, INDTOT) values (:Empresa, :Revenda, :OS, "
                ":Lanc, :Contato, :Sol, :LancSol, :Item, :Vendedor, :TipoServico, :Qtd, :ValDesc, :PerDesc, "
                ":ValUnit, 1, :TipoDesc, 'A', :IndTot)",
                {{"Empresa", emp},
                 {"Revenda", rev},
                 {"OS", p.SolOS},
                 {"Lanc", lanc},
                 {"Contato", p.SolContato},
                 {"Sol", p.SolNumero},
                 {"LancSol", p.SolLancamento},
                 {"Item", pItem},
                 {"Vendedor", p.SolVendedor},
                 {"TipoServico", p.SolTipoServico},
                 {"Qtd", p.SolQuantidade},
                 {"ValDesc", p.SolValDesconto},
                 {"PerDesc", p.SolPerDesconto},
                 {"ValUnit", p.SolValUnitario},
                 {"TipoDesc", p.SolTipoDesconto},
                 {"IndTot", p.SolIndTot}});
    } else {
        // Mirror of the arrival: the same q is taken off the allocation. The situation in the
        // filter keeps a request that was not allocated from being lowered.
        Executa(c,
                "update OFI_PECA_SOLICITADA set SITUACAO = 4, QTD_ALOCADA = coalesce(QTD_ALOCADA, 0) - :Q where "
                "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and ITEM_ESTOQUE = :Item and "
                "SITUACAO = 2",
                chave);
        // The request's launch number is part of the filter, so another part of the same item and
        // contact stays on the work order.
        Executa(c,
                "delete from OFI_PECA_OS where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
                "ITEM_ESTOQUE = :Item and NRO_LANCAMENTO_SOL = :Lanc",
                {{"Empresa", emp},
                 {"Revenda", rev},
                 {"Contato", p.SolContato},
                 {"Item", pItem},
                 {"Lanc", p.SolLancamento}});
    }
}

// --- automakers ----------------------------------------------------------------

void TdmPecaServer::QuantidadesRecompraCummins(PostagemPendencias& p, int pItem, double q) {
    // Adjusts the item's balance for parts sent to an automaker and, on a cancellation, detaches
    // the invoice from the automaker's table. The flags come from LeFlagsMontadora and the
    // contact's origin from PassosCapaPendencias.
    if (p.OrigemContato != "S") return;
    // The GM repurchase counts only with subtype "D", while an MBB repurchase or a Cummins order
    // is enough by itself.
    if (!((p.SubTipo == "D" && p.RecompraGM) || p.RecompraMBB || p.PedidoCummins)) return;
    db::Connection& c = Db();
    // The column name is joined into the statement, as names cannot be bound. It is one of the
    // fixed names set by LeFlagsMontadora, and the fallback covers a run in which that field is
    // still empty.
    const std::string col = p.ColunaSaldoCummins.empty() ? std::string("QTD_CONFERENCIA") : p.ColunaSaldoCummins;
    const db::Params item{{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Item", pItem}, {"Q", q}};
    // The stock sign drives the direction: goods going out lower the balance and goods coming back
    // raise it. The coalesce lets an item with no balance yet start from 0.
    Executa(c,
            "update PEC_ITEM_REVENDA set " + col + " = coalesce(" + col + ", 0) " + p.SinalEstoque +
                " :Q where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
            item);
    // Cuts a negative result to 0. A balance of 3 with 5 going out becomes -2 above and 0 here, so
    // this has to follow the first update.
    Executa(c,
            "update PEC_ITEM_REVENDA set " + col +
                " = 0 where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "ITEM_ESTOQUE = :Item and " +
                col + " < 0",
            item);
    // Up to here the step serves any operation; releasing the automaker's rows is for
    // cancellations only.
    if (p.Operacao != "C") return;
    const db::Params saida = ChaveNota(p);
    // The tables are tried in a fixed order and just one is released: GM before MBB before
    // Cummins. Clearing the exit columns makes the rows available for another invoice, and they no
    // longer match kOndeSaida afterwards.
    if (p.RecompraGM) {
        Executa(
            c,
            std::string("update GMC_RECOMPRA set NUMERO_NOTA_SAIDA = NULL, SERIE_NOTA_SAIDA = '', "
                        "TIPO_TRANSACAO_SAIDA = '', CONTADOR_SAIDA = 0, ORDEM_NOTA_SAIDA = 0, SITUACAO_ITEM = 'C'") +
                kOndeSaida,
            saida);
    } else if (p.RecompraMBB) {
        Executa(c,
                std::string("update MBB_RECOMPRA set NUMERO_NOTA_SAIDA = NULL, SERIE_NOTA_SAIDA = '', "
                            "TIPO_TRANSACAO_SAIDA = '', CONTADOR_SAIDA = NULL, ORDEM_NOTA_SAIDA = NULL, "
                            "SITUACAO_ITEM = 'C'") +
                    kOndeSaida,
                saida);
    } else if (p.PedidoCummins || p.ProcessoCummins) {
        // A row belongs to the item through its substitute when one is filled in, and through the
        // original item only when there is none. A replaced original is therefore not matched by
        // its old code.
        const std::string ondeItem =
            std::string(kOndeSaida) +
            " and ((ITEM_SUBSTITUTO_CUMMINS is not null and ITEM_SUBSTITUTO_CUMMINS = :Item) or "
            "(ITEM_SUBSTITUTO_CUMMINS is null and ITEM_ESTOQUE_CUMMINS = :Item))";
        const db::Params chave = db::Params(saida).Add("Item", pItem);
        auto r = Consulta(c,
                          "select QUANTIDADE_BO, QTD_ATENDIDA, QTD_SELECAO, SITUACAO_ITEM, PEDIDO from " +
                              p.TabelaCummins + ondeItem,
                          chave)
                     .FirstRow();
        // No row for this item under the invoice means there is nothing to give back.
        if (!r) return;
        const double atendida = (*r).Get<double>("QTD_ATENDIDA");
        // The attended quantity falls by the cancelled one rounded to whole units: 10 attended
        // with 4 cancelled leaves 6.
        const double novaAtendida = atendida - kdt::RoundToKDT(q, 0);
        std::string set =
            "NUMERO_NOTA_SAIDA = NULL, SERIE_NOTA_SAIDA = '', TIPO_TRANSACAO_SAIDA = '', "
            "CONTADOR_SAIDA = 0, ORDEM_NOTA_SAIDA = 0, QTD_ATENDIDA = :Nova, ROMANEIO_AUTO_GERADO = null, "
            "CONTATO_ROMANEIO = null, ROMANEIO = null, ";
        // Less than one unit in back order sends the row to 'S', otherwise it goes to 'B'.
        if ((*r).Get<double>("QUANTIDADE_BO") < 1)
            set += "SITUACAO_ITEM = 'S'";
        else {
            set += "SITUACAO_ITEM = 'B'";
            // The attended quantity as read before the change returns to the selection, except for
            // rows in situation 'N'. With 2 selected and 10 attended the selection becomes 12.
            if ((*r).Get<std::string>("SITUACAO_ITEM") != "N")
                set += ", QTD_SELECAO = coalesce(QTD_SELECAO, 0) + :Lida";
        }
        // Lida is passed even when the text built above does not name it; Executa hands on only
        // the parameters that occur in the statement.
        Executa(c, "update " + p.TabelaCummins + " set " + set + ondeItem,
                db::Params(chave).Add("Nova", novaAtendida).Add("Lida", atendida));
        // The order is stamped after its row was updated, and only in the Cumpas process. The
        // order number was read before the update, since afterwards the row can no longer be found
        // through the invoice.
        if (p.ProcessoCummins) CarimbaPedidoCummins(p.Empresa, p.Revenda, (*r).Get<int>("PEDIDO"));
    }
}

void TdmPecaServer::AlertaDivergenciaPreco(PostagemPendencias& p, const db::Row& linha, int pItem) {
    // Compares what the invoice charges for an ordered part with what the system calculates, and
    // sends a message when the invoice is dearer by more than the tolerance. It writes no price or
    // quantity.
    const std::string pedido = Texto(linha, "PEDIDO");
    if (pedido.empty()) return;
    db::Connection& c = Db();
    // The brand is taken from the branch that placed the order, not from the session, since the
    // order's brand decides which price rule applies.
    const int revPedido = RevendaDoPedido(linha);
    const std::string marca =
        Consulta(c, "select MARCA from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                 {{"Empresa", p.Empresa}, {"Revenda", revPedido}})
            .OptionalScalar<std::string>()
            .value_or("");
    if (marca != "FORD" && marca != "GM") return;
    const db::Params chave{{"Empresa", p.Empresa}, {"Revenda", p.Revenda}};
    auto itemPedido =
        Consulta(c,
                 "select PERC_DESC_LOTE_ECONOMICO from PEC_ITEM_PEDIDO where EMPRESA = :Empresa and "
                 "REVENDA = :Revenda and PEDIDO = :Pedido and ITEM_ESTOQUE = :Item",
                 {{"Empresa", p.Empresa}, {"Revenda", revPedido}, {"Pedido", linha["PEDIDO"]}, {"Item", pItem}})
            .FirstRow();
    // An order item that is not found means no discount, so the comparison runs against the full
    // price.
    const double desconto = itemPedido ? (*itemPedido).Get<double>("PERC_DESC_LOTE_ECONOMICO") : 0.0;
    // Without a parameter row the tolerance stays 0, and then any positive difference leads to a
    // message, addressed to user 0.
    double tolerancia = 0, unitario = 0;
    int destino = 0;
    std::string assunto;
    if (marca == "FORD") {
        auto par = Consulta(c,
                            "select TOLERANCIA_FP9, USU_EMAIL_FP9 from FOR_PARAMETRO where EMPRESA = :Empresa and "
                            "REVENDA = :Revenda",
                            chave)
                       .FirstRow();
        if (par) {
            tolerancia = (*par).Get<double>("TOLERANCIA_FP9");
            destino = (*par).Get<int>("USU_EMAIL_FP9");
        }
        // The order's discount goes into the cost calculation, and the result is rounded to two
        // decimals before it is multiplied by the quantity.
        unitario = Arred2(dmGeralServer->CalculaCustoFidelidade(p.Empresa, p.Revenda, Inteiro(linha, "ITEM_ESTOQUE"),
                                                                desconto, false));
        assunto = "DIVERGÊNCIA DE VALORES ENTR. PEÇAS FORD";
    } else {
        auto par = Consulta(c,
                            "select TOLERANCIA_NP, USU_EMAIL_NP from GMC_PARAMETRO where EMPRESA = :Empresa and "
                            "REVENDA = :Revenda",
                            chave)
                       .FirstRow();
        if (par) {
            tolerancia = (*par).Get<double>("TOLERANCIA_NP");
            destino = (*par).Get<int>("USU_EMAIL_NP");
        }
        // The list price is rounded first and the discount taken afterwards. A missing item gives
        // 0, which makes the expected value 0 and the whole invoice amount the difference.
        const double preco = Arred2(Consulta(c,
                                             "select PRECO_ALTERNATIVO from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa "
                                             "and ITEM_ESTOQUE = :Item",
                                             {{"Empresa", p.Empresa}, {"Item", linha["ITEM_ESTOQUE"]}})
                                        .OptionalScalar<double>()
                                        .value_or(0.0));
        // A price of 100 with a discount of 12 gives 88. The unit value is not rounded here; the
        // expected total is.
        unitario = itemPedido ? preco - preco * desconto / 100.0 : preco;
        assunto = "DIVERGÊNCIA DE VALORES ENTR. PEÇAS GM";
    }
    const double valorNota = Numero(linha, "VAL_TOTAL_NOTA_ITEM");
    // Only whole units count, so 3.7 units at 12.50 are expected to cost 37.50.
    const double esperado = Arred2(std::trunc(Numero(linha, "QUANTIDADE")) * unitario);
    const double diferenca = valorNota - esperado;
    // One-sided on purpose of the test: a cheaper invoice passes silently, and so does a
    // difference equal to the tolerance. With 110 charged, 100 expected and a tolerance of 10, no
    // message is sent.
    if (!(diferenca > tolerancia)) return;
    auto desc = Consulta(c,
                         "select ITEM_EDICAO, DES_ITEM_ESTOQUE from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and "
                         "ITEM_ESTOQUE = :Item",
                         {{"Empresa", p.Empresa}, {"Item", pItem}})
                    .FirstRow();
    const std::string lf = "\n";
    // The item's code and description fall back to empty texts when the item is not found, so the
    // message still goes out with its amounts.
    const std::string texto = "DIVERGÊNCIA DE VALORES NA NOTA FISCAL " + NumeroNota(p.NotaFiscal) + " - " +
                              p.SerieNotaFiscal + lf + lf + "ITEM " +
                              (desc ? (*desc).Get<std::string>("ITEM_EDICAO") : std::string()) + " - " +
                              (desc ? (*desc).Get<std::string>("DES_ITEM_ESTOQUE") : std::string()) + lf + lf +
                              "VALOR DA NOTA FISCAL " + kdt::FormatFloat("###,###,##0.00", valorNota) + lf + lf +
                              "VALOR CALCULADO PELO SISTEMA " + kdt::FormatFloat("###,###,##0.00", esperado) + lf + lf +
                              "VALOR DA DIFERENÇA " + kdt::FormatFloat("#,###,##0.00", diferenca) + lf + lf +
                              "VALOR DE TOLERÂNCIA " + kdt::FormatFloat("##0.00", tolerancia);
    GravaMensagemPostagem(p, p.UsuarioNota, destino, assunto, texto);
}

void TdmPecaServer::DemandaSemanalCancelamento(PostagemPendencias& p) {
    // Takes a cancelled exit back out of the weekly demand figures. The brand, the operation, the
    // type and the demand setting must fit together; otherwise the figures stay as they are.
    if (Aplicacao->Marca() != "ZUMA" || p.Operacao != "C" || p.Tipo != "S" || p.AtualizaDemanda != "S") return;
    db::Connection& c = Db();
    // The time of day is cut off because the week table is searched by date. A day missing from
    // that table gives -1 and ends the step.
    const int semana = Consulta(c, "select SEMANA from ZUM_DATA_SEMANA where DATA = :Data",
                                {{"Data", db::Value::Date(std::floor(p.DtaMovimento))}})
                           .OptionalScalar<int>()
                           .value_or(-1);
    if (semana == -1) return;
    // Joins year and week into one number: week 7 of 2024 gives 202407. The year is that of the
    // movement date.
    const int anoSemana = kdt::Ano(p.DtaMovimento) * 100 + semana;
    const std::vector<db::Row> itens = Consulta(c,
                                                std::string("select ITEM_ESTOQUE, QUANTIDADE from FAT_MOVIMENTO_ITEM") +
                                                    kOndeNota + " order by ITEM_ESTOQUE",
                                                ChaveNota(p))
                                           .Rows();
    // Each invoice line lowers the frequency by 1, so an item standing on two lines loses 2. An
    // item with no row for the week is simply not changed, because this is an update and not an
    // insert.
    for (const db::Row& it : itens)
        Executa(c,
                "update ZUM_DEMANDA_SEMANA set DEMANDA = DEMANDA - :Q, FREQUENCIA = FREQUENCIA - 1 where "
                "EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item and ANO_SEMANA = :AnoSemana",
                {{"Q", Arred2(it.Get<double>("QUANTIDADE"))},
                 {"Empresa", p.Empresa},
                 {"Revenda", p.Revenda},
                 {"Item", it["ITEM_ESTOQUE"]},
                 {"AnoSemana", anoSemana}});
}

// --- counter and workshop reservations ------------------------------------------

void TdmPecaServer::LiberaNegociacaoBalcao(PostagemPendencias& p, int pItem, double q) {
    // Releases what the sale had reserved at the counter, with boutique and ordinary lines in
    // separate balances. The committed lines in PEC_PECA_BALCAO decide which balance is touched,
    // so this must run before FechaAtendimentoBalcao deletes them.
    db::Connection& c = Db();
    const db::Params chave{
        {"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Item", pItem}, {"Q", q}, {"Contato", p.Contato}};
    // Limits an update to items for which this contact has a committed counter line with the given
    // boutique mark. The mark is put in as text, which works because only the literals "N" and "S"
    // are passed.
    auto entre = [](const char* boutique) {
        return std::string(
                   " and ITEM_ESTOQUE in (select PB.ITEM_ESTOQUE from PEC_PECA_BALCAO PB where PB.EMPRESA = "
                   ":Empresa and PB.REVENDA = :Revenda and PB.ATENDE_BALCAO = :Contato and PB.COMPROMETIDO = 'S' "
                   "and PB.CONTATO_BOUTIQUE = '") +
               boutique + "')";
    };
    const std::string onde = " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";
    // Clearing comes before subtracting. With 5 sold, a balance of 3 becomes 0 here and a balance
    // of 8 is left for the later update, which makes it 3. The other way round, that 3 would then
    // be cleared as well.
    Executa(c, "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO = 0" + onde + " and QTD_NEGOCIACAO <= :Q" + entre("N"),
            chave);
    // The same step for the boutique balance, which has its own column and mark.
    Executa(c,
            "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO_BOUTIQUE = 0" + onde + " and QTD_NEGOCIACAO_BOUTIQUE <= :Q" +
                entre("S"),
            chave);
    // Only balances above the quantity are left for this update, so the result stays above zero. A
    // balance cleared above does not match for a positive quantity.
    Executa(c,
            "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO = QTD_NEGOCIACAO - :Q" + onde + " and QTD_NEGOCIACAO > :Q" +
                entre("N"),
            chave);
    // Boutique counterpart of the subtraction, and like it dependent on the clearing done before.
    Executa(c,
            "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO_BOUTIQUE = QTD_NEGOCIACAO_BOUTIQUE - :Q" + onde +
                " and QTD_NEGOCIACAO_BOUTIQUE > :Q" + entre("S"),
            chave);
}

void TdmPecaServer::LiberaNegociacaoAtendimento(PostagemPendencias& p, int pItem, double q) {
    // Only a new invoice of subtype D, I, N or T uses up a reservation; other operations leave the
    // reservations alone.
    if (p.Operacao != "N" || (p.SubTipo != "D" && p.SubTipo != "I" && p.SubTipo != "N" && p.SubTipo != "T")) return;
    db::Connection& c = Db();
    // Origin "O" holds its reservation as allocated stock, while other origins hold it as counter
    // negotiation. OrigemContato must therefore have been read by PassosCapaPendencias.
    if (p.OrigemContato != "O") {
        LiberaNegociacaoBalcao(p, pItem, q);
    } else {
        const db::Params chave{{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Item", pItem}, {"Q", q}};
        const std::string onde = " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";
        // Clear first and subtract second, for the same reason as at the counter: with 5 invoiced,
        // 3 becomes 0 and 8 becomes 3, and the reverse order would turn that 8 into 0.
        Executa(c, "update PEC_ITEM_REVENDA set QTD_ALOCADA = 0" + onde + " and QTD_ALOCADA <= :Q", chave);
        Executa(c, "update PEC_ITEM_REVENDA set QTD_ALOCADA = QTD_ALOCADA - :Q" + onde + " and QTD_ALOCADA > :Q",
                chave);
    }
    // Runs for both kinds of origin and sets the contact's budgets to 9, except those in 8. Null
    // is named explicitly, because in SQL "null <> 8" is not true and such budgets would be
    // missed.
    Executa(c,
            "update OFI_ORCAMENTO set SITUACAO = 9 where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "CONTATO = :Contato and (SITUACAO is null or SITUACAO <> 8)",
            {{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Contato", p.Contato}});
}

void TdmPecaServer::FechaAtendimentoBalcao(PostagemPendencias& p) {
    // Ends the counter service after the sale: the counter lines are archived and removed, the
    // contact and the service closed, and a closing entry added to the contact's history. The
    // closing steps concern only contacts of origin 'P'.
    db::Connection& c = Db();
    const db::Params chave{{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Contato", p.Contato}};
    // Archiving must come before the delete, which removes the lines the archive is made from.
    // Both depend on an explicit "N", so an empty setting leaves the lines in place.
    if (p.PecaMaisDeUmaTributacao == "N") {
        ArquivaPecaBalcao(p.Empresa, -1, std::to_string(p.Contato), p.Revenda);
        Executa(c,
                "delete from PEC_PECA_BALCAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "ATENDE_BALCAO = :Contato",
                chave);
    }
    // The processing date without its time; the closing of the contact and the history entry share
    // it.
    const db::Value data = db::Value::Date(std::floor(p.DtaProcessamento));
    Executa(c,
            "update CAC_CONTATO set SITUACAO = 'F', RESULTADO = 'R', DTA_FECHAMENTO = :Data where EMPRESA = :Empresa "
            "and REVENDA = :Revenda and CONTATO = :Contato and ORIGEM = 'P'",
            db::Params(chave).Add("Data", data));
    Executa(c,
            "update OFI_ATENDIMENTO set SITUACAO = 9 where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "CONTATO = :Contato and ORIGEM = 'P'",
            chave);
    auto cc = Consulta(c,
                       "select USUARIO_ABRIU, FORMA_CONTATO from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = "
                       ":Revenda and CONTATO = :Contato and ORIGEM = 'P'",
                       chave)
                  .FirstRow();
    // A contact of another origin has no row here, so it gets no history entry.
    if (!cc) return;
    const int usuario = (*cc).Get<int>("USUARIO_ABRIU");
    const int forma = (*cc).Get<int>("FORMA_CONTATO");
    // The history entry needs a user and a form of contact, so a contact lacking either is closed
    // without one.
    if (usuario <= 0 || forma <= 0) return;
    // Entries are numbered per contact. The highest number plus 1 is taken, and a contact without
    // entries starts at 1.
    const int proxima = Consulta(c,
                                 "select coalesce(max(PROVIDENCIA), 0) from CAC_PROVIDENCIA where EMPRESA = :Empresa "
                                 "and REVENDA = :Revenda and CONTATO = :Contato",
                                 chave)
                            .Scalar<int>() +
                        1;
    // The user who opened the contact is written both as the author and as the person it is
    // forwarded to, through the one parameter named twice.
    Executa(c,
            "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
            "TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, "
            "USUARIO_ENCAMINHADO) values (:Empresa, :Revenda, :Contato, :Prov, :Usuario, :Forma, 'F', 'N', :Data, "
            "'VENDA EXECUTADA', 'P', :Usuario)",
            db::Params(chave).Add("Prov", proxima).Add("Usuario", usuario).Add("Forma", forma).Add("Data", data));
}

// --- purchase orders ---------------------------------------------------------------

void TdmPecaServer::BaixaPedidoCompra(PostagemPendencias& p, const db::Row& linha, int pItem, double q,
                                      double pQtdComprometida) {
    // Books the received quantity against the purchase order item, or takes it back for operations
    // other than "N". It also leaves in QtdBaixada the quantity for later steps of the run.
    const std::string pedido = Texto(linha, "PEDIDO");
    if (pedido.empty()) {
        // Without an order there is nothing received to look up, so the committed quantity handed
        // in by the caller is used.
        p.QtdBaixada = pQtdComprometida;
        return;
    }
    db::Connection& c = Db();
    const int revPedido = RevendaDoPedido(linha);
    // Read before the updates below, so it holds what had been received up to now, without this
    // line. Items in situation '9' are left out, and null is named because a plain "<> '9'" would
    // drop those rows.
    p.QtdBaixada =
        Consulta(c,
                 "select coalesce(sum(QTDE_BAIXADA), 0) from PEC_ITEM_PEDIDO where EMPRESA = :Empresa and "
                 "REVENDA = :Revenda and PEDIDO = :Pedido and ITEM_ESTOQUE = :Item and "
                 "(SITUACAO is null or SITUACAO <> '9')",
                 {{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Pedido", linha["PEDIDO"]}, {"Item", pItem}})
            .Scalar<double>();
    const db::Params chave{{"Empresa", p.Empresa},
                           {"Revenda", revPedido},
                           {"Pedido", linha["PEDIDO"]},
                           {"Item", pItem},
                           {"Q", q},
                           {"Data", db::Value::Date(std::floor(p.DtaMovimento))}};
    const std::string onde =
        " where EMPRESA = :Empresa and REVENDA = :Revenda and PEDIDO = :Pedido and ITEM_ESTOQUE = :Item";
    if (p.Operacao == "N") {
        // Completes the item when the rest is covered: 10 ordered, 4 received and 6 arriving leave
        // nothing open, so it becomes 10 with situation '3'. A surplus is not recorded, as the
        // received quantity is set to the ordered one.
        Executa(c,
                "update PEC_ITEM_PEDIDO set QTDE_BAIXADA = QTDE_PEDIDA, SITUACAO = '3', DTA_BAIXA = :Data" + onde +
                    " and (coalesce(QTDE_PEDIDA, 0) - coalesce(QTDE_BAIXADA, 0)) <= :Q",
                chave);
        // A partial delivery: 10 ordered, 4 received and 3 arriving gives 7 with situation '2'. It
        // must follow the completing update. Run first, it would leave a rest of 3, which the
        // other would take as covered by the same 3.
        Executa(c,
                "update PEC_ITEM_PEDIDO set QTDE_BAIXADA = coalesce(QTDE_BAIXADA, 0) + :Q, SITUACAO = '2', "
                "DTA_BAIXA = :Data" +
                    onde + " and QTDE_PEDIDA > (coalesce(QTDE_BAIXADA, 0) + :Q)",
                chave);
    } else {
        Executa(c,
                "update PEC_ITEM_PEDIDO set QTDE_BAIXADA = (coalesce(QTDE_PEDIDA, 0) - coalesce(QTDE_BAIXADA, 0)), "
                "SITUACAO = '0', DTA_BAIXA = null" +
                    onde,
                chave);
        // The quantity taken back is on order again, so the item's ordered balance rises by it;
        // the coalesce lets an empty balance start at 0.
        Executa(c,
                "update PEC_ITEM_REVENDA set QTD_PEDIDA = coalesce(QTD_PEDIDA, 0) + :Q where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                {{"Q", q}, {"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Item", pItem}});
    }
}

void TdmPecaServer::RecalculaQuantidadesReservadas(PostagemPendencias& p, int pItem) {
    // Computes the reserved balances of one item afresh from the detail tables and overwrites the
    // stored totals, so small drifts from the step-by-step updates do not add up. Contact, order
    // number and service type of the run determine which details are left out.
    db::Connection& c = Db();
    const db::Params item{{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Item", pItem}};
    // The budgeted quantity is the allocation of requests in situation 2 or 4. Requests marked as
    // GAR_RECALL_FCA stay out, and an empty mark is read as 'N'.
    const double r =
        Consulta(c,
                 "select coalesce(sum(OPS.QTD_ALOCADA), 0) from OFI_PECA_SOLICITADA OPS join OFI_SOLICITACAO "
                 "OS on OS.EMPRESA = OPS.EMPRESA and OS.REVENDA = OPS.REVENDA and OS.CONTATO = OPS.CONTATO and "
                 "OS.SOLICITACAO = OPS.NRO_SOLICITACAO where OPS.SITUACAO in (2, 4) and OPS.ITEM_ESTOQUE = "
                 ":Item and OPS.EMPRESA = :Empresa and OPS.REVENDA = :Revenda and "
                 "coalesce(OS.GAR_RECALL_FCA, 'N') = 'N'",
                 item)
            .Scalar<double>();
    // Common part of the two sums of allocated parts. The callers append further conditions, so
    // the text has to end inside the where clause.
    const std::string baseAlocada =
        "select coalesce(sum(OPO.QUANTIDADE), 0) from OFI_PECA_OS OPO join OFI_SOLICITACAO OS on OS.EMPRESA = "
        "OPO.EMPRESA and OS.REVENDA = OPO.REVENDA and OS.CONTATO = OPO.CONTATO and OS.SOLICITACAO = "
        "OPO.NRO_SOLICITACAO and coalesce(OS.GAR_RECALL_FCA, 'N') = 'N' where OPO.SITUACAO = 'R' and "
        "OPO.TIPO_LANCAMENTO in (1, 2) and OPO.ITEM_ESTOQUE = :Item and OPO.EMPRESA = :Empresa and OPO.REVENDA = "
        ":Revenda";
    const db::Params alocParams = db::Params(item).Add("Contato", p.Contato).Add("OS", p.NroOS).Add("TipoOS", p.TipoOS);
    // First the parts that belong to another contact and another order than the ones being
    // invoiced.
    double a =
        Consulta(c, baseAlocada + " and OPO.CONTATO <> :Contato and OPO.NRO_OS <> :OS", alocParams).Scalar<double>();
    // Then the parts of this same order and contact under other service types. The type being
    // invoiced is left out, because its parts leave the stock with this invoice.
    a += Consulta(c,
                  baseAlocada +
                      " and OPO.NRO_OS = :OS and OPO.CONTATO = :Contato and "
                      "coalesce(OS.TIPO_SERVICO_OS, '') <> :TipoOS",
                  alocParams)
             .Scalar<double>();
    // Negative detail rows could pull the sum below zero, and a reservation below zero would make
    // stock look free that is not there.
    if (a < 0) a = 0;
    // Clears this contact's committed counter lines before the sums below are taken. In the
    // opposite order the parts just sold would still count as reserved.
    Executa(c,
            "update PEC_PECA_BALCAO set QTDE_COMPROMETIDA = 0 where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "ATENDE_BALCAO = :Contato and ITEM_ESTOQUE = :Item and COMPROMETIDO = 'S'",
            db::Params(item).Add("Contato", p.Contato));
    const std::string negSql =
        "select coalesce(sum(QTDE_COMPROMETIDA), 0) from PEC_PECA_BALCAO where COMPROMETIDO = 'S' "
        "and CONTATO_BOUTIQUE = :Boutique and ITEM_ESTOQUE = :Item and EMPRESA = :Empresa and "
        "REVENDA = :Revenda";
    // Ordinary and boutique lines go to separate balances, so the one statement runs once with "N"
    // and once with "S".
    const double n = Consulta(c, negSql, db::Params(item).Add("Boutique", "N")).Scalar<double>();
    const double nb = Consulta(c, negSql, db::Params(item).Add("Boutique", "S")).Scalar<double>();
    const db::Params valores = db::Params(item).Add("R", r).Add("A", a).Add("N", n).Add("NB", nb);
    const std::string onde = " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";

    bool garantia = false;
    // The warranty case applies only to entries with the new-warranty setting and a last order of
    // type "G". The flag and the order number are tested first, which spares the query for other
    // runs.
    if (p.NovaGarantia && p.Tipo == "E" && !p.UltimoPedido.empty())
        garantia =
            Consulta(c,
                     "select TIPO from PEC_PEDIDO where EMPRESA = :Empresa and REVENDA = :Revenda and PEDIDO = :Pedido",
                     {{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Pedido", p.UltimoPedido}})
                .OptionalScalar<std::string>()
                .value_or("") == "G";
    // The usual case replaces the four balances together.
    if (!garantia) {
        Executa(c,
                "update PEC_ITEM_REVENDA set QTD_ORCADA = :R, QTD_ALOCADA = :A, QTD_NEGOCIACAO_BOUTIQUE = :NB, "
                "QTD_NEGOCIACAO = :N" +
                    onde,
                valores);
        return;
    }
    auto linhaGarantia =
        Consulta(
            c,
            "select OPS.SEM_ESTOQUE from PEC_ITEM_PEDIDO PIP join OFI_PECA_SOLICITADA OPS on OPS.EMPRESA = "
            "PIP.EMPRESA and OPS.REVENDA = PIP.REVENDA and OPS.CONTATO = PIP.CONTATO and OPS.ITEM_ESTOQUE = "
            "PIP.ITEM_ESTOQUE where PIP.EMPRESA = :Empresa and PIP.REVENDA = :Revenda and PIP.PEDIDO = :Pedido and "
            "PIP.ITEM_ESTOQUE = :Item",
            db::Params(item).Add("Pedido", p.UltimoPedido))
            .FirstRow();
    // A missing request gives an empty text and is treated like a part that had stock.
    const std::string semEstoque = linhaGarantia ? (*linhaGarantia).Get<std::string>("SEM_ESTOQUE") : std::string();
    // With "S" the budgeted quantity is left as stored and the allocated one is written; otherwise
    // it is the reverse. Both cases write the two negotiation balances.
    if (semEstoque == "S")
        Executa(
            c,
            "update PEC_ITEM_REVENDA set QTD_ALOCADA = :A, QTD_NEGOCIACAO_BOUTIQUE = :NB, QTD_NEGOCIACAO = :N" + onde,
            valores);
    else
        Executa(
            c, "update PEC_ITEM_REVENDA set QTD_ORCADA = :R, QTD_NEGOCIACAO_BOUTIQUE = :NB, QTD_NEGOCIACAO = :N" + onde,
            valores);
}

// After a new entry, passes the received quantities on to the customers waiting for those parts.
// PreExclusaoPendencias is the counterpart when the invoice is deleted.
void TdmPecaServer::RepassaItensPendentes(PostagemPendencias& p, const std::vector<db::Row>& linhas) {
    if (p.Tipo != "E" || p.Operacao != "N" || !p.AtualizaPendente) return;
    db::Connection& c = Db();
    for (const db::Row& linha : linhas) {
        // Only lines tied to an order and an order branch, with CONFERENCIA equal to "N", can
        // serve a pending part.
        if (Nulo(linha, "REVENDA_PEDIDO") || Nulo(linha, "PEDIDO") || Texto(linha, "CONFERENCIA") != "N") continue;
        // The quantity is the sum for item and order on the whole invoice, not that of the line
        // alone: lines of 3 and 4 for the same order give 7. The key comes from the line itself.
        const double recebida =
            Consulta(
                c,
                "select coalesce(sum(QUANTIDADE), 0) from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie and "
                "TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador and ITEM_ESTOQUE = :Item and PEDIDO = :Pedido",
                {{"Empresa", p.Empresa},
                 {"Revenda", linha["REVENDA"]},
                 {"Nota", linha["NUMERO_NOTA_FISCAL"]},
                 {"Serie", linha["SERIE_NOTA_FISCAL"]},
                 {"Transacao", linha["TIPO_TRANSACAO"]},
                 {"Contador", linha["CONTADOR"]},
                 {"Item", linha["ITEM_ESTOQUE"]},
                 {"Pedido", linha["PEDIDO"]}})
                .Scalar<double>();
        AtualizaItemPendente(p.Empresa, Inteiro(linha, "REVENDA_PEDIDO"), Inteiro(linha, "ITEM_ESTOQUE"),
                             Texto(linha, "PEDIDO"), recebida, p.ComprometeItemPendente);
    }
}

// --- purchase prices and import-content batches ------------------------------------

void TdmPecaServer::LancaFCILinha(PostagemPendencias& p, const db::Row& linha, int pItem) {
    // Records the import-content batches of a line. Lines without a code leave at once and so do
    // not move the time stamp.
    const std::string codigos = Texto(linha, "CODIGO_FCI");
    if (codigos.empty()) return;
    // Dates count in days, so 1/1440 is one minute. Each recorded line gets a stamp one minute
    // after the one before, which keeps the entries of one invoice apart.
    p.CarimboEntrada += 1.0 / (24 * 60);
    const double q = Numero(linha, "QUANTIDADE");
    std::string quantidades = Texto(linha, "QTDE_CADA_FCI");
    // Without separate quantities the whole line quantity stands for the batch. It is written with
    // a decimal comma, so 2.5 becomes "2,5".
    if (quantidades.empty()) {
        quantidades = NumeroSql(q);
        for (char& ch : quantidades)
            if (ch == '.') ch = ',';
    }
    LancaFCI(nullptr, p.Operacao, std::to_string(p.Empresa), std::to_string(p.Revenda), p.Tipo, p.SubTipo,
             std::to_string(pItem), codigos, Texto(linha, "PRC_IMPORTACAO_CI"), quantidades,
             kdt::DataHoraPSql(p.CarimboEntrada, Aplicacao->BancoDados()), q);
}

void TdmPecaServer::ValoresCompraLinha(PostagemPendencias& p, const db::Row& linha) {
    // Works out the three unit values that PrecoAutomaticoUltimaCompra chooses from, so it must
    // run first for the same line; otherwise the price would rest on the line before.
    const double q = Numero(linha, "QUANTIDADE");
    const double total = Numero(linha, "VAL_TOTAL_NOTA_ITEM");
    const double desconto = Numero(linha, "VAL_DESCONTO");
    // A total of 100 with a discount of 10 over 4 units gives 22.50, rounded to two decimals. With
    // quantity 0 the undivided amount stands, which avoids a division by zero.
    p.PrecoLiquidoUnitario = q != 0 ? Arred2((total - desconto) / q) : total - desconto;
    const double custo = Numero(linha, "VAL_CUSTO_MEDIO");
    // Unlike the net price, the unit cost keeps its decimals.
    p.CustoUnitario = q != 0 ? custo / q : custo;
    // Reset for each line, so that with the setting off no value from an earlier line remains.
    p.ValorUltAquisicao = 0;
    if (p.ValUltAquisicao) {
        // Starts from total plus IPI minus discount, then adds withheld ICMS and freight if their
        // settings are on. With 100, IPI 10, discount 5, no additions and 5 units, the value is
        // 21.
        double v = total + Numero(linha, "VAL_IPI") - desconto;
        if (p.IcmsRetUltAquisicao) v += Numero(linha, "VALOR_ICMSRET_ARECOLHER") + Numero(linha, "VAL_ICMS_RETIDO");
        if (p.FreteUltAquisicao) v += Numero(linha, "VAL_FRETE_PF");
        p.ValorUltAquisicao = q > 0 ? v / q : v;
    }
}

void TdmPecaServer::PrecoAutomaticoUltimaCompra(PostagemPendencias& p, const db::Row& linha, int pItem) {
    // Only a new entry of subtype "N" sets prices and last-purchase data. Other operations do not
    // restore the earlier price.
    if (p.Tipo != "E" || p.SubTipo != "N" || p.Operacao != "N") return;
    db::Connection& c = Db();
    const db::Value dataDoc = db::Value::Date(std::floor(p.DtaDocumento));
    auto g = Consulta(c,
                      "select PGR.PRECO_AUTOMATICO, PGR.CALCULO_PRECO_AUTOMATICO, PGR.PCT_LUCRO, PGR.PRECO_REVENDA, "
                      "PIE.PCT_LUCRO_ITEM from PEC_GRUPO PGR, PEC_ITEM_ESTOQUE PIE where PIE.EMPRESA = :Empresa and "
                      "PIE.ITEM_ESTOQUE = :Item and PIE.GRUPO = PGR.GRUPO and PIE.MARCA = PGR.MARCA",
                      {{"Empresa", p.Empresa}, {"Item", pItem}})
                 .FirstRow();
    // An item whose group is not found, or whose group has no automatic price, skips the pricing
    // but still gets its last-purchase data below.
    if (g && (*g).Get<std::string>("PRECO_AUTOMATICO") == "S") {
        const double margemItem = (*g).Get<double>("PCT_LUCRO_ITEM");
        // Brings the margin to two decimals through text, the item's own margin going before the
        // group's when above 0. The comma is changed to a point because std::stod stops at a comma
        // under the default C locale: "33,50" would read as 33.
        const double margem = std::stod(kdt::SubstituiStr(
            kdt::FormatFloat("###0.00", margemItem > 0 ? margemItem : (*g).Get<double>("PCT_LUCRO")), ",", "."));
        const std::string calculo = (*g).Get<std::string>("CALCULO_PRECO_AUTOMATICO");
        // "C" takes the average cost and "U" the last-acquisition value, but "U" only with its
        // setting on, as that value is 0 otherwise. Anything else uses the net purchase price.
        const double base = calculo == "C"                          ? p.CustoUnitario
                            : (calculo == "U" && p.ValUltAquisicao) ? p.ValorUltAquisicao
                                                                    : p.PrecoLiquidoUnitario;
        const db::Params preco{{"B", base}, {"M", margem}, {"Data", dataDoc}, {"Empresa", p.Empresa}, {"Item", pItem}};
        // Base plus margin: 50 with 30 percent gives 65. The casts fix the type of the bound
        // values, which the database could not always infer inside an expression.
        const std::string novo =
            "(cast(:B as double precision) + (cast(:B as double precision) * "
            "cast(:M as double precision) / 100))";
        const int empSessao = Aplicacao->Empresa();
        const int revSessao = Aplicacao->Revenda();
        // Branch 1, or a group without prices per branch, changes the price on the item itself,
        // which is shared by the company. In an SQL update the right-hand sides see the old row,
        // so the previous price and date are saved although the same statement overwrites them.
        if (revSessao == 1 || (*g).Get<std::string>("PRECO_REVENDA") != "S") {
            Executa(c,
                    "update PEC_ITEM_ESTOQUE set DTA_PRECO_ANTER = DTA_PRECO_ATUAL, PRECO_PUBLICO_ANTER = "
                    "PRECO_PUBLICO_ATUAL, DTA_PRECO_ATUAL = :Data, PRECO_A_VISTA = " +
                        novo + ", PRECO_PUBLICO_ATUAL = " + novo + " where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item",
                    preco);
        } else {
            // Gives the number of the branch's price table held in one PEC_PARAMETRO column. If
            // the column is blank, a table is created and its number stored there, so the next run
            // finds it instead of creating another.
            auto tabelaDe = [&](const char* coluna, const char* prefixo) {
                auto atual = Consulta(c,
                                      std::string("select ") + coluna +
                                          " from PEC_PARAMETRO where EMPRESA = :Empresa "
                                          "and REVENDA = :Revenda",
                                      {{"Empresa", empSessao}, {"Revenda", revSessao}})
                                 .OptionalScalar<std::string>();
                if (atual && !kdt::Trim(*atual).empty()) return std::stoi(kdt::Trim(*atual));
                // The next number within the company: with 7 as the highest table this gives 8,
                // and with no table at all it gives 1.
                const int n =
                    Consulta(c, "select coalesce(max(TABELA), 0) + 1 from PEC_TABELA_PRECO where EMPRESA = :Empresa",
                             {{"Empresa", empSessao}})
                        .Scalar<int>();
                // The description carries company and branch, for example "PRECO_PUBLICO_1.2" for
                // company 1 and branch 2.
                Executa(c,
                        "insert into PEC_TABELA_PRECO (EMPRESA, TABELA, DESCRICAO) values (:Empresa, :Tabela, :Desc)",
                        {{"Empresa", empSessao},
                         {"Tabela", n},
                         {"Desc", std::string(prefixo) + std::to_string(empSessao) + "." + std::to_string(revSessao)}});
                Executa(c,
                        std::string("update PEC_PARAMETRO set ") + coluna +
                            " = :Tabela where EMPRESA = :Empresa and "
                            "REVENDA = :Revenda",
                        {{"Tabela", n}, {"Empresa", empSessao}, {"Revenda", revSessao}});
                return n;
            };
            // The two lookups run one after the other, each inserting before the next reads the
            // maximum. When both are missing they therefore get different numbers, such as 8 and
            // 9.
            const int publico = tabelaDe("PRECO_PUBLICO_ATUAL", "PRECO_PUBLICO_");
            const int aVista = tabelaDe("PRECO_A_VISTA", "PRECO_A_VISTA_");
            // Both tables receive the same new price and date.
            for (int tabela : {publico, aVista}) {
                const db::Params chave = db::Params(preco).Add("Tabela", tabela);
                const int existe = Consulta(c,
                                            "select count(*) from PEC_TABELA_PRECO_ITEM where EMPRESA = :Empresa and "
                                            "TABELA = :Tabela and ITEM_ESTOQUE = :Item",
                                            chave)
                                       .Scalar<int>();
                // An item not yet in the table is inserted and an existing one updated, so a
                // repeated purchase does not create a second price row.
                if (existe == 0)
                    Executa(c,
                            "insert into PEC_TABELA_PRECO_ITEM (EMPRESA, TABELA, ITEM_ESTOQUE, PRECO, DTA_PRECO_ATUAL) "
                            "values (:Empresa, :Tabela, :Item, " +
                                novo + ", :Data)",
                            chave);
                else
                    Executa(c,
                            "update PEC_TABELA_PRECO_ITEM set PRECO = " + novo +
                                ", DTA_PRECO_ATUAL = :Data where EMPRESA = :Empresa and TABELA = :Tabela and "
                                "ITEM_ESTOQUE = :Item",
                            chave);
            }
        }
    }
    // Stands outside the pricing, so it is stored for each entry that passed the first test. The
    // cost recorded is the rounded net price per unit, whichever base the automatic price used.
    Executa(c,
            "update PEC_ITEM_REVENDA set DTA_ULT_COMPRA = :Data, QTD_ULT_COMPRA = :Q, CUS_ULT_COMPRA = :Custo where "
            "EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
            {{"Data", dataDoc},
             {"Q", Numero(linha, "QUANTIDADE")},
             {"Custo", p.PrecoLiquidoUnitario},
             {"Empresa", p.Empresa},
             {"Revenda", p.Revenda},
             {"Item", pItem}});
}

}  // namespace dms
