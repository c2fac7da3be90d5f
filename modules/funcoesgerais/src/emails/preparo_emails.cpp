// The preparing methods of the automatic e-mails: they walk a client's packet,
// build the HTML tables, find the addresses and send one reminder per
// salesperson or customer.
#include <map>
#include <optional>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/funcoes_gerais_server.h"
#include "emails_comum.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

using namespace funcoesgerais::emails;

namespace {

// Starting value for the change-of-salesperson test in PreparaEmailarmazenagem. It must differ
// from every real salesperson code, because rows at the head of the packet that carry it are
// skipped as already handled.
constexpr long long kPrimeiroVendedor = 7778874;

// Opens both a div and a table; whoever starts with it must end with "</table></div>" after the
// last row.
constexpr const char* kAbreTabela =
    "<div><table border=1 cellpadding=1 cellspacing=2 "
    "style=\"border: 1px solid #000000; border-spacing: 2px;\">";
constexpr const char* kEstiloCelula = "style=\"border: 1px solid #000000; padding: 1px;\"";

// The storage reminder's text: the salesperson's heading and the invoices.
constexpr const char* kModeloArmazenagem =
    "Prezado(a) <NOME_VENDEDOR>,\r\n"
    "As notas de remessa para armazenagem abaixo aguardam retorno. Verifique os prazos:\r\n"
    "<RELACAO_NOTAS>";

// The text goes into the cell as HTML, without conversion, which is why the callers write accented
// headings with entities such as "T&#237;tulo".
std::string CelulaCabecalho(int largura, const std::string& texto) {
    return "<td width=" + std::to_string(largura) + " " + kEstiloCelula + "><span class=rvts1>" + texto +
           "</span></td>";
}

std::string Celula(int largura, const std::string& texto, const char* alinhamento) {
    return "<td width=" + std::to_string(largura) + " align=" + alinhamento + " " + kEstiloCelula + ">" + texto +
           "</td>";
}

std::string Negrito(const std::string& nome) { return "<span class=rvts1><b>" + nome + "</span></b>"; }

// The addresses of a statement's first column, trimmed, blanks left out, joined by ";".
std::string JuntaEnderecos(const std::vector<db::Row>& rows) {
    // An empty result tells the callers that there is nobody to write to. The separator is added
    // only once the list holds something: " a@x ", "" and "b@x" give "a@x;b@x", with no stray ";"
    // at either end.
    std::string lista;
    for (const db::Row& r : rows) {
        const std::string e = kdt::Trim(r[0].AsString());
        if (!e.empty()) lista += (lista.empty() ? "" : ";") + e;
    }
    return lista;
}

struct LinkBoleto {
    std::string nome;
    std::string url;
    std::string instrucao;
};

// The bank's payment-form link when any of its three settings is filled.
std::optional<LinkBoleto> BuscaLinkBoleto(db::Connection& c, long long empresa, long long revenda, long long banco) {
    // Bank 0 stands for a title without a bank and is answered without a query.
    if (banco == 0) return std::nullopt;
    const std::optional<db::Row> r =
        c.Query(
             "select LINKBOLETO_NOMEBANCO, LINKBOLETO_URLBANCO, LINKBOLETO_INSTRUCAO from FIN_BANCO "
             "where EMPRESA = :Empresa and REVENDA = :Revenda and BANCO = :Banco",
             {{"Empresa", empresa}, {"Revenda", revenda}, {"Banco", banco}})
            .FirstRow();
    if (!r) return std::nullopt;
    LinkBoleto l{(*r)["LINKBOLETO_NOMEBANCO"].AsString(), (*r)["LINKBOLETO_URLBANCO"].AsString(),
                 (*r)["LINKBOLETO_INSTRUCAO"].AsString()};
    // A bank whose three settings are all blank counts as having no link, just like a bank that is
    // not registered, so callers need to test only the optional.
    if (kdt::Trim(l.nome).empty() && kdt::Trim(l.url).empty() && kdt::Trim(l.instrucao).empty()) return std::nullopt;
    return l;
}

}  // namespace

// Looks through the customer's rows for the first whose bank has a link, and stops there.
// PreparaEmailTitulosReceber uses the answer to decide whether the table gets its two bank
// columns, so one title with a link is enough for the whole table.
bool TdmFuncoesGeraisServer::ValidaDadosLinkBoleto(const transport::Packet& pcdsPvAux, std::int64_t pCliente) {
    const Pacote p(pcdsPvAux.value);
    for (std::size_t i = 0; i < p.Linhas(); ++i) {
        if (p.Inteiro(i, "CLIENTE") != pCliente) continue;
        if (BuscaLinkBoleto(Db(), p.Inteiro(i, "EMPRESA"), p.Inteiro(i, "REVENDA"), p.Inteiro(i, "BANCO"))) return true;
    }
    return false;
}

// Sends one message for each run of rows with the same CODVENDEDOR. The packet should come ordered
// by that field: codes 5, 5, 9 give two messages, while 5, 9, 5 would write to salesperson 5
// twice, both times with all of that salesperson's invoices.
void TdmFuncoesGeraisServer::PreparaEmailarmazenagem(const transport::Packet& pcdsPvAux) {
    const Pacote p(pcdsPvAux.value);
    long long anterior = kPrimeiroVendedor;
    for (std::size_t i = 0; i < p.Linhas(); ++i) {
        const long long vendedor = p.Inteiro(i, "CODVENDEDOR");
        // Only the row before is remembered, so this detects a change of salesperson, not whether
        // the code was already seen.
        if (vendedor == anterior) continue;
        anterior = vendedor;

        std::string notas = std::string(kAbreTabela) + "<tr valign=top>" + CelulaCabecalho(115, "T&#237;nota") +
                            CelulaCabecalho(134, "serie") + CelulaCabecalho(134, "nome") +
                            CelulaCabecalho(137, "Data de Vencimento") + CelulaCabecalho(126, "Valor") + "</tr>";
        // Goes over the whole packet rather than on from row i, so the table holds each invoice of
        // the salesperson wherever its row stands.
        for (std::size_t j = 0; j < p.Linhas(); ++j) {
            if (p.Inteiro(j, "CODVENDEDOR") != vendedor) continue;
            notas += "<tr valign=top>" + Celula(115, p.Texto(j, "NUMERO_NOTA_FISCAL"), "center") +
                     Celula(115, p.Texto(j, "SERIE_NOTA_FISCAL"), "center") +
                     Celula(115, p.Texto(j, "NOME_CLIENTE"), "center") +
                     Celula(115, DataPacote(p.Texto(j, "DTA_DEVOLUCAO")), "center") +
                     Celula(115, Valor(p.Numero(j, "TOT_NOTA_FISCAL")), "right") + "</tr>";
        }
        notas += "</table></div>";

        // The name is put in before the invoice table, so the table's own text is not searched for
        // the name marker.
        std::string corpo = SubstituiSemCaixa(kModeloArmazenagem, "<NOME_VENDEDOR>", Negrito(p.Texto(i, "VENDEDOR")));
        corpo = SubstituiSemCaixa(corpo, "<RELACAO_NOTAS>", notas);

        // The address is that of the user linked to the salesperson; distinct keeps a repeated
        // address from being listed twice.
        const std::string enderecos =
            JuntaEnderecos(Db().Query("select distinct U.EMAIL from FAT_VENDEDOR V join GER_USUARIO U on "
                                      "U.USUARIO = V.USUARIO where V.VENDEDOR = :Vendedor",
                                      {{"Vendedor", vendedor}})
                               .Rows());
        // A salesperson without an address is passed over and the loop goes on with the next one.
        if (!enderecos.empty())
            EnviaEmailsarmazenagem(" Verificar prazo de retornos de armazenagem", corpo, enderecos, enderecos);
    }
}

// For each customer it gathers the rows, settles which optional columns the table needs, builds
// the body and the attachments, finds the addresses, sends, and only then marks the titles as
// sent. As with the storage reminder, a customer is recognised by a change from the previous row,
// so the packet should be ordered by CLIENTE.
void TdmFuncoesGeraisServer::PreparaEmailTitulosReceber(const transport::Packet& pcdsPvAux, bool pEnvUsuario,
                                                        bool pSenhaBoleto) {
    const Pacote p(pcdsPvAux.value);
    const std::optional<db::Row> parametro =
        Db().Query(
                "select EMAIL_TITULOS_ASSUNTO, EMAIL_TITULOS_CONTEUDO from FIN_PARAMETRO where "
                "EMPRESA = :Empresa and REVENDA = :Revenda",
                {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
            .FirstRow();
    // Without a parameter row the subject and the template are both empty. The table of titles
    // enters the message only through the <RELACAO_TITULOS> marker of the template, so a template
    // without it sends no list.
    const std::string assunto = parametro ? (*parametro)["EMAIL_TITULOS_ASSUNTO"].AsString() : std::string();
    const std::string modelo = parametro ? (*parametro)["EMAIL_TITULOS_CONTEUDO"].AsString() : std::string();
    const std::string emailUsuario =
        Db().Query("select EMAIL from GER_USUARIO where USUARIO = :Usuario", {{"Usuario", Aplicacao->Usuario()}})
            .OptionalScalar<std::string>()
            .value_or("");

    // Customer code 0 serves as "none yet", so leading rows with code 0 produce no message.
    long long anterior = 0;
    for (std::size_t i = 0; i < p.Linhas(); ++i) {
        const long long cliente = p.Inteiro(i, "CLIENTE");
        if (cliente == anterior) continue;
        anterior = cliente;

        // Row numbers of this customer's titles; the same list feeds the table, the attachments
        // and the final update, so the titles marked are exactly those listed.
        std::vector<std::size_t> linhas;
        for (std::size_t j = 0; j < p.Linhas(); ++j)
            if (p.Inteiro(j, "CLIENTE") == cliente) linhas.push_back(j);

        // Settled before the header is written, because the header and each row must agree on the
        // number of columns.
        const bool links = ValidaDadosLinkBoleto(pcdsPvAux, cliente);
        bool saldo = false;
        // One partly paid title is enough to give the whole table a balance column: with
        // VAL_TITULO 100 and SALDO 40 in one row, the fully open titles show their balance as
        // well.
        for (std::size_t j : linhas)
            if (p.Numero(j, "SALDO") != p.Numero(j, "VAL_TITULO")) saldo = true;

        std::string titulos = std::string(kAbreTabela) + "<tr valign=top>" + CelulaCabecalho(115, "T&#237;tulo") +
                              CelulaCabecalho(134, "Parcela") + CelulaCabecalho(137, "Data de Vencimento") +
                              CelulaCabecalho(126, "Valor");
        if (saldo) titulos += CelulaCabecalho(126, "Saldo");
        if (links)
            titulos +=
                CelulaCabecalho(300, "Nome do Banco") + CelulaCabecalho(115, "Nosso N&#250;mero/DV") + "</td></tr>";
        else
            titulos += "</tr>";

        std::string corpo = SubstituiSemCaixa(modelo, "<NOME_CLIENTE>", Negrito(p.Texto(i, "NOME")));
        // Appended to the end of the body, so it follows the template's whole text wherever the
        // list marker stands. Only the notice depends on the flag here; the PDF bytes are attached
        // as the packet brings them.
        if (pSenhaBoleto)
            corpo +=
                "<br><hr>Para conferir a Fatura em anexo, no campo senha, é necessário digitar os 4 últimos "
                "dígitos do seu CPF ou CGC. Por exemplo, para o CPF 123.456.789-01 a senha é 8901. "
                "Caso não consiga abrir, entre em contato com nossa revenda.";

        // Keyed by bank number, so that each link is printed once below the table, in ascending
        // order of number. Since emplace keeps the first entry, three titles of bank 5 still give
        // a single link.
        std::map<long long, LinkBoleto> bancos;
        std::vector<BoletoEmail> anexos;
        for (std::size_t j : linhas) {
            std::string nomeBanco;
            std::string nossoNumero;
            const long long banco = p.Inteiro(j, "BANCO");
            // A title whose bank has no link leaves both bank cells empty, even when it has a
            // NOSSONUMERO; the cells are still written if the table has the columns.
            if (auto l = BuscaLinkBoleto(Db(), p.Inteiro(j, "EMPRESA"), p.Inteiro(j, "REVENDA"), banco)) {
                nomeBanco = l->nome;
                // The address and the instruction are limited to 250 and 595 before they are
                // stored for printing below the table.
                l->url = kdt::Copy(l->url, 1, 250);
                l->instrucao = kdt::Copy(l->instrucao, 1, 595);
                bancos.emplace(banco, *l);
                // A blank number leaves the cell empty instead of showing a lone "/"; number 12345
                // with digit 6 is shown as "12345/6".
                if (!p.Texto(j, "NOSSONUMERO").empty())
                    nossoNumero = p.Texto(j, "NOSSONUMERO") + "/" + p.Texto(j, "DV_NOSSO_NUMERO");
            }
            titulos += "<tr valign=top>" + Celula(115, p.Texto(j, "TITULO"), "center") +
                       Celula(115, p.Texto(j, "DUPLICATA"), "center") +
                       Celula(115, DataPacote(p.Texto(j, "DTA_VENCIMENTO")), "center") +
                       Celula(115, Valor(p.Numero(j, "VAL_TITULO")), "right");
            // Must use the same flag as the header cell, or the columns would shift.
            if (saldo) titulos += Celula(115, Valor(p.Numero(j, "SALDO")), "right");
            if (links)
                titulos += Celula(115, nomeBanco, "center") + Celula(115, nossoNumero, "center") + "</td></tr>";
            else
                titulos += "</tr>";
            // Only titles that carry a PDF are attached. Title 1234 with DUPLICATA 01 becomes
            // "CR-1234-01.pdf", so the names differ between the titles of one message.
            if (!p.Nulo(j, "PDF_BOLETO"))
                anexos.push_back(
                    {"CR-" + p.Texto(j, "TITULO") + "-" + p.Texto(j, "DUPLICATA") + ".pdf", p.Bytes(j, "PDF_BOLETO")});
        }
        titulos += "</table></div>";
        // The links are added to the same string as the table and therefore take the marker's
        // place together with it.
        if (links)
            for (const auto& [codigo, l] : bancos) titulos += "<br />" + l.url + "<br />" + l.instrucao + "<br />";
        corpo = SubstituiSemCaixa(corpo, "<RELACAO_TITULOS>", titulos);

        std::string enderecos =
            JuntaEnderecos(Db().Query("select E_MAIL from FAT_CLIENTE_EMAIL where CLIENTE = :Cliente and "
                                      "RECEBE_EMAIL_TITULOS_RECEBER = 'S' order by SEQUENCIA",
                                      {{"Cliente", cliente}})
                               .Rows());
        // The customer's general record is consulted only when no address is marked for
        // receivables. It yields a single address: the one from work or, if that is blank, the one
        // from home.
        if (enderecos.empty()) {
            if (auto r = Db().Query("select E_MAIL_TRABALHO, E_MAIL_CASA from FAT_CLIENTE where CLIENTE = :Cliente",
                                    {{"Cliente", cliente}})
                             .FirstRow()) {
                const std::string trabalho = kdt::Trim((*r)["E_MAIL_TRABALHO"].AsString());
                enderecos = !trabalho.empty() ? trabalho : kdt::Trim((*r)["E_MAIL_CASA"].AsString());
            }
        }
        // Without an address nothing is sent and the titles stay unmarked.
        if (enderecos.empty()) continue;

        // The titles are marked only after a successful send; on failure they keep their state and
        // the loop goes on with the next customer.
        if (!EnviaBoletosPorEmail(assunto, corpo, emailUsuario, enderecos, anexos, pEnvUsuario)) continue;
        // Taken once, so all titles of one message carry the same sending time.
        const db::Value agora = db::Value::DateTime(kdt::Now());
        // The customer's titles are marked together or not at all. Each customer has a separate
        // transaction, opened after the message has gone, so a later customer's failure does not
        // undo marks already made.
        db::RunInTransaction(Db(), [&] {
            for (std::size_t j : linhas)
                Db().Execute(
                    "update FIN_TITULO set ENVIADO_EMAIL_AUTOMATICO = 'S', DTA_ENVIO_EMAIL_AUTOMATICO = :Agora "
                    "where EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and "
                    "DUPLICATA = :Duplicata and CLIENTE = :Cliente and TIPO = 'CR'",
                    {{"Agora", db::ParamValue(agora)},
                     {"Empresa", p.Inteiro(j, "EMPRESA")},
                     {"Revenda", p.Inteiro(j, "REVENDA")},
                     {"Titulo", p.Inteiro(j, "TITULO")},
                     {"Duplicata", kdt::Trim(p.Texto(j, "DUPLICATA"))},
                     {"Cliente", cliente}});
        });
    }
}

}  // namespace dms
