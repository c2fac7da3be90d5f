// Counter attendances: cancelling an unsold attendance, undoing a counter
// sale recorded as a movement of series "R", the history of the counter
// lines, and the small records the invoice posting writes (boutique
// documents, the Cummins order stamp, the failure dump).
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../posting/pendencias_comum.h"
#include "../posting/postagem_nf.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/error_codes.h"
#include "dms/db/query.h"
#include "dms/peca_server.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"

namespace dms {

using pendencias::Consulta;
using pendencias::Executa;

// Undoes counter attendances and series "R" movements through direct SQL, and writes the small
// records that go with them. Cancela_Atendimento_Balcao runs its statements one after another
// without opening a transaction, while Cancela_Auto_Giro wraps its work so that it stands or falls
// as a whole. Both find their rows by Empresa, Revenda and Contato, and work on the connection
// from Db() whatever connection argument they get, which is why the remote forms pass nullptr. The
// remaining methods each write or check one kind of record, and CarimbaPedidoCummins is also
// called from inside Cancela_Auto_Giro.
bool TdmPecaServer::Cancela_Atendimento_Balcao(db::Connection*, int Empresa, int Revenda, int Contato) {
    db::Connection& c = Db();
    const db::Params chave{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}};
    // A repeated cancellation finds every line already cancelled: the
    // discount was taken off the pre-sale total the first time.
    const db::Row linhas = Consulta(c,
                                    "select count(*) as TOTAL, sum(case when SITUACAO = 'N' then 1 else 0 end) as "
                                    "CANCELADAS from PEC_PECA_BALCAO where EMPRESA = :Empresa and REVENDA = :Revenda "
                                    "and ATENDE_BALCAO = :Contato",
                                    chave)
                               .SingleRow();
    const int total = linhas.Get<int>("TOTAL");
    // Three lines with three already 'N' give true, and three with two give false. With no lines
    // the sum is null, and the test on total comes first so that it is never read.
    const bool jaCancelado = total > 0 && linhas.Get<int>("CANCELADAS") == total;

    // This has to follow the count above: run earlier, it would make every attendance that has
    // lines look already cancelled.
    Executa(c,
            "update PEC_PECA_BALCAO set SITUACAO = 'N' where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "ATENDE_BALCAO = :Contato",
            chave);
    // A total of 100 with a VALDESCONTO of 10 becomes 90, and a second subtraction would make it
    // 80. A null discount counts as zero.
    if (!jaCancelado)
        Executa(c,
                "update FAT_MOVIMENTO_CAPA set TOT_NOTA_FISCAL = TOT_NOTA_FISCAL - coalesce(VALDESCONTO, 0) "
                "where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Contato and "
                "SERIE_NOTA_FISCAL = 'EP'",
                chave);
    auto tipoAtend = Consulta(c,
                              "select TIPO_ATENDIMENTO from OFI_ATENDIMENTO where EMPRESA = :Empresa and "
                              "REVENDA = :Revenda and CONTATO = :Contato",
                              chave)
                         .OptionalScalar<std::string>();
    // Only attendances of type "R" have links in OFI_PECA_OS to clear; a contact without an
    // OFI_ATENDIMENTO row skips this block.
    if (tipoAtend && *tipoAtend == "R") {
        // The transaction type is reached through FAT_FRENTE_CAIXA, so this must be read before
        // the delete at the end of the method removes that row.
        auto tipo =
            Consulta(
                c,
                "select TT.TIPO from FAT_FRENTE_CAIXA FC join FAT_TIPO_TRANSACAO TT on "
                "TT.EMPRESA = FC.EMPRESA and TT.TIPO_TRANSACAO = FC.TIPO_TRANSACAO where FC.EMPRESA = :Empresa and "
                "FC.REVENDA = :Revenda and FC.CONTATO = :Contato",
                chave)
                .FirstRow();
        // Type "S" frees the parts from CONTATO_NF_REMESSA. Any other type, and also a missing
        // FAT_FRENTE_CAIXA row, frees them from CONTATO_NF_RETORNO.
        if (tipo && (*tipo).Get<std::string>("TIPO") == "S")
            Executa(c,
                    "update OFI_PECA_OS set CONTATO_NF_REMESSA = null where EMPRESA = :Empresa and "
                    "REVENDA = :Revenda and CONTATO_NF_REMESSA = :Contato",
                    chave);
        else
            Executa(c,
                    "update OFI_PECA_OS set CONTATO_NF_RETORNO = null where EMPRESA = :Empresa and "
                    "REVENDA = :Revenda and CONTATO_NF_RETORNO = :Contato",
                    chave);
    }
    Executa(c, "delete from FAT_FRENTE_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
            chave);
    // True does not mean that a row was found, since updates and deletes that match nothing count
    // as success. Errors leave as exceptions.
    return true;
}

bool TdmPecaServer::Cancela_Atendimento_BalcaoRemoto(const Componente&, int Empresa, int Revenda, int Contato) {
    return Cancela_Atendimento_Balcao(nullptr, Empresa, Revenda, Contato);
}

namespace {

// A guarded statement failed: the operation is undone and answers False.
struct FalhaProtegida {};

}  // namespace

// Reverses one series "R" movement: returns the stock, frees the order rows tied to it, then
// deletes its lines, header and operation. It answers false for an unreadable date or a failed
// guarded statement, and lets other errors through after undoing the work.
bool TdmPecaServer::Cancela_Auto_Giro(db::Connection*, int Empresa, int Revenda, int Contato,
                                      const std::string& TipoTransacao, const std::string& Origem,
                                      const std::string& DataOperacao, const std::string& Marca) {
    // The date is parsed before the database is touched, so bad text returns false with nothing to
    // undo. The floor drops any time of day, because the value is later compared with DTA_OPERACAO
    // as a plain date.
    double dataOperacao = 0;
    try {
        dataOperacao = std::floor(kdt::StrToDate(DataOperacao));
    } catch (const std::exception&) {
        return false;
    }
    db::Connection& c = Db();
    const db::Params mov{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}, {"Tipo", TipoTransacao}};
    // Separates two kinds of failure. A database error in a statement run through here becomes
    // FalhaProtegida and ends as a false answer, while one from a bare Executa or Consulta reaches
    // the caller as an exception.
    auto protegido = [&](const std::string& sql, const db::Params& params) {
        try {
            Executa(c, sql, params);
        } catch (const db::DbError&) {
            throw FalhaProtegida{};
        }
    };

    // The whole reversal sits in one lambda so that the savepoint path and the own-transaction
    // path below run the same steps. It must not commit or roll back itself.
    auto trabalho = [&] {
        // The header is read first because it is deleted near the end, yet its FATOPERACAO and
        // PROCESSO_CUMMINS are still needed by later steps.
        auto capa = Consulta(c,
                             "select FATOPERACAO, PROCESSO_CUMMINS from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa "
                             "and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Contato and SERIE_NOTA_FISCAL = 'R' "
                             "and TIPO_TRANSACAO = :Tipo and CONTADOR = 0",
                             mov)
                        .FirstRow();
        // Without a header the operation stays null and the process empty, so the FAT_OPERACAO
        // delete is skipped and a "CUMI" reversal works on CUM_PARTNET.
        const db::Value fatOperacao = capa ? (*capa)["FATOPERACAO"] : db::Value();
        const std::string processo = capa ? (*capa).Get<std::string>("PROCESSO_CUMMINS") : std::string();

        // Stock is given back for all brands but "CUMI", whose branch further down adjusts the
        // order quantities instead.
        if (Marca != "CUMI") {
            const std::vector<db::Row> itens =
                Consulta(c,
                         "select QUANTIDADE, VAL_CUSTO_MEDIO, VAL_BASE_ICM_RETIDO, VAL_ICMS_RETIDO, ITEM_ESTOQUE "
                         "from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and REVENDA = :Revenda and "
                         "NUMERO_NOTA_FISCAL = :Contato and SERIE_NOTA_FISCAL = 'R' and TIPO_TRANSACAO = :Tipo and "
                         "CONTADOR = 0",
                         mov)
                    .Rows();
            for (const db::Row& it : itens) {
                const double q = it.Get<double>("QUANTIDADE");
                const db::Params item{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Item", it["ITEM_ESTOQUE"]}};
                // Adds the line back to the stock row: a QTD_CONTABIL of 8 and a line of 2 give
                // 10, and null columns start from zero. VAL_CUSTO_MEDIO is added as stored,
                // without being multiplied by the quantity.
                protegido(
                    "update PEC_ITEM_REVENDA set QTD_CONTABIL = coalesce(QTD_CONTABIL, 0) + :Q, "
                    "VAL_ESTOQUE = coalesce(VAL_ESTOQUE, 0) + :Custo, "
                    "QTD_CONFERENCIA = coalesce(QTD_CONFERENCIA, 0) + :Q, "
                    "BASE_ICMS_RETIDO = coalesce(BASE_ICMS_RETIDO, 0) + :Base, "
                    "VAL_ICMS_RETIDO = coalesce(VAL_ICMS_RETIDO, 0) + :Icms "
                    "where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                    db::Params(item)
                        .Add("Q", q)
                        .Add("Custo", it.Get<double>("VAL_CUSTO_MEDIO"))
                        .Add("Base", it.Get<double>("VAL_BASE_ICM_RETIDO"))
                        .Add("Icms", it.Get<double>("VAL_ICMS_RETIDO")));
                const db::Params neg = db::Params(item).Add("Contato", Contato).Add("Q", q);
                // Clears the quantity under negotiation only when this line covers it all: for a
                // line of 5, a value of 3 becomes 0 and a value of 7 stays. The subquery also asks
                // for a committed counter line of this contact and item with CONTATO_BOUTIQUE 'N'.
                // Being unguarded, an error here is rethrown rather than answered with false.
                Executa(c,
                        "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO = 0 where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and ITEM_ESTOQUE = :Item and QTD_NEGOCIACAO <= :Q and exists "
                        "(select 1 from PEC_PECA_BALCAO PB where PB.EMPRESA = :Empresa and PB.REVENDA = :Revenda "
                        "and PB.ATENDE_BALCAO = :Contato and PB.ITEM_ESTOQUE = :Item and PB.COMPROMETIDO = 'S' "
                        "and PB.CONTATO_BOUTIQUE = 'N')",
                        neg);
                // The same rule for lines with CONTATO_BOUTIQUE 'S', which are held in a separate
                // column. An item with counter lines of both kinds can pass both updates.
                Executa(c,
                        "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO_BOUTIQUE = 0 where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and ITEM_ESTOQUE = :Item and QTD_NEGOCIACAO_BOUTIQUE <= :Q and exists "
                        "(select 1 from PEC_PECA_BALCAO PB where PB.EMPRESA = :Empresa and PB.REVENDA = :Revenda "
                        "and PB.ATENDE_BALCAO = :Contato and PB.ITEM_ESTOQUE = :Item and PB.COMPROMETIDO = 'S' "
                        "and PB.CONTATO_BOUTIQUE = 'S')",
                        neg);
            }
        }

        protegido(
            "delete from FAT_FRENTE_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "CONTATO = :Contato and ORIGEM = :Origem",
            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}, {"Origem", Origem}});

        // Finds the order rows by the outgoing note columns that the updates below clear, so once
        // a row is freed this condition no longer matches it.
        const std::string ondeSaida =
            " where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "NUMERO_NOTA_SAIDA = :Contato and SERIE_NOTA_SAIDA = 'R' and "
            "TIPO_TRANSACAO_SAIDA = :Tipo and CONTADOR_SAIDA = 0";
        // Ends with a comma on purpose: each use must append at least one more assignment, or the
        // update is not valid SQL.
        const std::string libera =
            "NUMERO_NOTA_SAIDA = null, CONTADOR_SAIDA = null, ORDEM_NOTA_SAIDA = null, "
            "SERIE_NOTA_SAIDA = '', TIPO_TRANSACAO_SAIDA = '', ";
        // The brands differ in table and in the SITUACAO_ITEM a freed row returns to. A brand not
        // listed here frees no order rows and goes straight on to the deletes.
        if (Marca == "GM")
            protegido("update GMC_RECOMPRA set " + libera + "SITUACAO_ITEM = 'C'" + ondeSaida, mov);
        else if (Marca == "MBB")
            protegido("update MBB_RECOMPRA set " + libera + "SITUACAO_ITEM = 'A'" + ondeSaida, mov);
        else if (Marca == "NISS")
            protegido("update NIS_DI_PEDIDO_DEVOLUCAO set " + libera + "SITUACAO_ITEM = 'C'" + ondeSaida, mov);
        else if (Marca == "CUMI") {
            // The header's process picks the table: "C" means CUM_CUMPAS_PEDIDO_ITENS, anything
            // else CUM_PARTNET. The shared statements rely on both having the same column names.
            const bool cumpas = processo == "C";
            const std::string tabela = cumpas ? "CUM_CUMPAS_PEDIDO_ITENS" : "CUM_PARTNET";
            // Must run before the updates, which clear the note columns it joins on, and before
            // the movement lines are deleted, since QUANTIDADE comes from them. A line matches an
            // order row by its item or by its substitute item.
            const std::vector<db::Row> linhas =
                Consulta(
                    c,
                    "select CPA.QUANTIDADE_BO, CPA.QTD_ATENDIDA, CPA.PEDIDO, CPA.SEQUENCIA, CPA.SITUACAO_ITEM, "
                    "FMI.QUANTIDADE from " +
                        tabela +
                        " CPA join FAT_MOVIMENTO_ITEM FMI on "
                        "FMI.EMPRESA = CPA.EMPRESA and FMI.REVENDA = CPA.REVENDA and "
                        "(CPA.ITEM_ESTOQUE_CUMMINS = FMI.ITEM_ESTOQUE or CPA.ITEM_SUBSTITUTO_CUMMINS = "
                        "FMI.ITEM_ESTOQUE) "
                        "and FMI.NUMERO_NOTA_FISCAL = CPA.NUMERO_NOTA_SAIDA and FMI.SERIE_NOTA_FISCAL = "
                        "CPA.SERIE_NOTA_SAIDA and FMI.TIPO_TRANSACAO = CPA.TIPO_TRANSACAO_SAIDA and "
                        "FMI.CONTADOR = CPA.CONTADOR_SAIDA where CPA.EMPRESA = :Empresa and CPA.REVENDA = :Revenda "
                        "and CPA.NUMERO_NOTA_SAIDA = :Contato and CPA.SERIE_NOTA_SAIDA = 'R' and "
                        "CPA.TIPO_TRANSACAO_SAIDA = :Tipo and CPA.CONTADOR_SAIDA = 0",
                    mov)
                    .Rows();
            for (const db::Row& l : linhas) {
                const double vendido = kdt::RoundToKDT(l.Get<double>("QUANTIDADE"), 0);
                // Keeps the attended quantity as it was before the update, because the amount
                // added to QTD_SELECAO is the old one, not the reduced one.
                const double atendidaAntes = l.Get<double>("QTD_ATENDIDA");
                std::string set = libera + "QTD_ATENDIDA = coalesce(QTD_ATENDIDA, 0) - :Vendido, ";
                // With QUANTIDADE_BO below 1 the row goes to 'S'. Otherwise it goes to 'B' and,
                // unless it stood at 'N', its old attended quantity is added to QTD_SELECAO. For
                // example, with QUANTIDADE_BO 2, 5 attended and 3 sold, QTD_ATENDIDA falls to 2
                // and QTD_SELECAO rises by 5.
                if (l.Get<double>("QUANTIDADE_BO") < 1)
                    set += "SITUACAO_ITEM = 'S'";
                else {
                    set += "SITUACAO_ITEM = 'B'";
                    if (l.Get<std::string>("SITUACAO_ITEM") != "N")
                        set += ", QTD_SELECAO = coalesce(QTD_SELECAO, 0) + :AtendidaAntes";
                }
                // PEDIDO and SEQUENCIA narrow the shared condition to the order row being handled,
                // as one note may cover several rows with different quantities.
                protegido("update " + tabela + " set " + set + ondeSaida + " and PEDIDO = :Pedido and SEQUENCIA = :Seq",
                          db::Params(mov)
                              .Add("Vendido", vendido)
                              .Add("AtendidaAntes", atendidaAntes)
                              .Add("Pedido", l["PEDIDO"])
                              .Add("Seq", l["SEQUENCIA"]));
            }
            // The order number is taken from the last row read, and the empty check is needed
            // because back() on an empty vector is undefined.
            if (cumpas && !linhas.empty()) CarimbaPedidoCummins(Empresa, Revenda, linhas.back().Get<int>("PEDIDO"));
        }

        const std::string ondeMov =
            " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Contato "
            "and SERIE_NOTA_FISCAL = 'R' and TIPO_TRANSACAO = :Tipo and CONTADOR = 0";
        // The movement goes last, after everything that reads its lines or header has run.
        protegido("delete from FAT_MOVIMENTO_ITEM" + ondeMov, mov);
        protegido("delete from FAT_MOVIMENTO_CAPA" + ondeMov, mov);
        // The operation is removed only when the header named one, and DataOperacao must match its
        // date or the delete finds nothing.
        if (!fatOperacao.IsNull() && !fatOperacao.AsString().empty())
            protegido(
                "delete from FAT_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "DTA_OPERACAO = :Data and OPERACAO = :Operacao",
                {{"Empresa", Empresa},
                 {"Revenda", Revenda},
                 {"Data", db::Value::Date(dataOperacao)},
                 {"Operacao", fatOperacao}});
    };

    // An open transaction belongs to the caller, so it may be neither committed nor rolled back
    // here.
    if (c.InTransaction()) {
        // Inside the client's transaction: a savepoint undoes this operation
        // alone.
        const std::string ponto = "CANCELA_AUTO_GIRO";
        c.Savepoint(ponto);
        try {
            trabalho();
        } catch (const FalhaProtegida&) {
            // Rolling back to a savepoint leaves the savepoint itself in place, so it is released
            // as well before returning.
            c.RollbackToSavepoint(ponto);
            c.ReleaseSavepoint(ponto);
            return false;
        } catch (...) {
            c.RollbackToSavepoint(ponto);
            c.ReleaseSavepoint(ponto);
            throw;
        }
        // Success only drops the savepoint; the changes become permanent when the caller commits.
        c.ReleaseSavepoint(ponto);
        return true;
    }
    // With no transaction open the method owns one, and each way out of the work ends it: commit
    // on success, rollback on either kind of failure.
    c.StartTransaction();
    try {
        trabalho();
    } catch (const FalhaProtegida&) {
        c.Rollback();
        return false;
    } catch (...) {
        c.Rollback();
        throw;
    }
    c.Commit();
    return true;
}

bool TdmPecaServer::Cancela_Auto_GiroRemoto(const Componente&, int Empresa, int Revenda, int Contato,
                                            const std::string& TipoTransacao, const std::string& Origem,
                                            const std::string& DataOperacao, const std::string& Marca) {
    return Cancela_Auto_Giro(nullptr, Empresa, Revenda, Contato, TipoTransacao, Origem, DataOperacao, Marca);
}

// Replaces the history of a contact with its current counter lines. Deleting first lets it be
// repeated without doubling rows, and a contact with no counter lines ends up with no history. It
// opens no transaction, so delete and insert stand together only inside the caller's.
void TdmPecaServer::GuardaItensBalcao(int Empresa, int Revenda, int Contato) {
    db::Connection& c = Db();
    const db::Params chave{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}};
    Executa(c,
            "delete from PEC_PECA_BALCAO_HISTORICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "CONTATO = :Contato",
            chave);
    // The two column lists pair up by position, with ATENDE_BALCAO feeding CONTATO, so a column
    // added to one must be added at the same place in the other.
    Executa(c,
            "insert into PEC_PECA_BALCAO_HISTORICO (EMPRESA, REVENDA, CONTATO, ITEM_ESTOQUE, ORDEM, NRO_ROMANEIO, "
            "DTA_EXPEDICAO, DTA_EXPEDICAO_FIM, USUARIO) select EMPRESA, REVENDA, ATENDE_BALCAO, ITEM_ESTOQUE, ORDEM, "
            "NRO_ROMANEIO, DTA_EXPEDICAO, DTA_EXPEDICAO_FIM, USUARIO from PEC_PECA_BALCAO where "
            "EMPRESA = :Empresa and REVENDA = :Revenda and ATENDE_BALCAO = :Contato",
            chave);
}

// Company, branch, user and date come from Aplicacao rather than from arguments, so those must be
// set for the right session before the call. The date is the processing date cut to whole days,
// and TIPO is always 'A'.
void TdmPecaServer::GravaCapaBoutique(int pDocumento, const std::string& pEntradaSaida,
                                      const std::string& pObservacao) {
    Executa(Db(),
            "insert into PEC_BOUTIQUE_CAPA (EMPRESA, REVENDA, DOCUMENTO, DATA_EMISSAO, USUARIO, TIPO, "
            "ENTRADA_SAIDA, OBSERVACAO) values (:Empresa, :Revenda, :Documento, :Data, :Usuario, 'A', :ES, :Obs)",
            {{"Empresa", Aplicacao->Empresa()},
             {"Revenda", Aplicacao->Revenda()},
             {"Documento", pDocumento},
             {"Data", db::Value::Date(std::floor(Aplicacao->DataProcessamento()))},
             {"Usuario", Aplicacao->Usuario()},
             {"ES", pEntradaSaida},
             {"Obs", pObservacao}});
}

// Writes one line of a boutique document, under the same Aplicacao company and branch as
// GravaCapaBoutique, so both must run in the same context to belong together.
void TdmPecaServer::GravaItemBoutique(int pDocumento, int pSequencia, int pItemEstoque,
                                      const std::string& pQuantidade) {
    std::string quantidade = pQuantidade;
    // Accepts a decimal comma, so "1,5" becomes "1.5". The text must have no thousands separator,
    // since that would leave two points and stop the number early.
    for (char& ch : quantidade)
        if (ch == ',') ch = '.';
    // Text that does not begin with a number makes std::stod throw while the parameters are built,
    // so nothing is inserted.
    Executa(Db(),
            "insert into PEC_BOUTIQUE_ITEM (EMPRESA, REVENDA, DOCUMENTO, SEQUENCIA, ITEM_ESTOQUE, QUANTIDADE) "
            "values (:Empresa, :Revenda, :Documento, :Sequencia, :Item, :Quantidade)",
            {{"Empresa", Aplicacao->Empresa()},
             {"Revenda", Aplicacao->Revenda()},
             {"Documento", pDocumento},
             {"Sequencia", pSequencia},
             {"Item", pItemEstoque},
             {"Quantidade", std::stod(quantidade)}});
}

// Stamps the order with date and time, unlike the boutique header, which keeps the day only. An ID
// that matches no order changes nothing and raises no error here.
void TdmPecaServer::CarimbaPedidoCummins(int pEmpresa, int pRevenda, int pId) {
    Executa(Db(),
            "update CUM_CUMPAS_ORDER set DTA_ATUALIZACAO_ERP = :Data where EMPRESA = :Empresa and "
            "REVENDA = :Revenda and ID = :Id",
            {{"Data", db::Value::DateTime(Aplicacao->DataHora(false, true))},
             {"Empresa", pEmpresa},
             {"Revenda", pRevenda},
             {"Id", pId}});
}

void TdmPecaServer::GravaArquivoFalhaPostagem(const std::string& pTexto) { postagem::GravaDumpFalha(pTexto + "\r\n"); }

// Tests the number within company and branch without looking at the series, so one header of any
// series with PROCESSO_CUMMINS 'C' is enough for true.
bool TdmPecaServer::VerificaSeNotaCumpas(const std::string& PEmpresa, const std::string& PRevenda,
                                         const std::string& NroNota) {
    return Consulta(Db(),
                    "select count(*) from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                    "NUMERO_NOTA_FISCAL = :Nota and PROCESSO_CUMMINS = 'C'",
                    {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Nota", NroNota}})
               .Scalar<int>() > 0;
}

}  // namespace dms
