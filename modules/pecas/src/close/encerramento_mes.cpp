// The parts month close: for each branch, in one transaction, the month
// snapshot (demand history, negative stock cleaned, opening stock and
// warehouse rows of the next month with replacement costs), the stock
// recompute, the customer classification, the system-information e-mail and
// the closing statements; after the commit the session's processing date
// moves and the parts classification of the branch runs. Progress and the
// user's cancel travel through the client callback.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../classification/integracao_vesk_dms_pecas.h"
#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/peca_server.h"
#include "dms/transport/callback.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Closes the month branch by branch and runs the parts and customer classifications on request.
// EncerraMes sets the dates and the current branch in member fields, which FotoMesEncerramento and
// EmailEncerramento then read, so those fields must be filled first. Two shared flags steer the
// steps: bPvProcessando turns false when the client cancels, bPvErro turns true on failure, and
// either one leads to a rollback. MensagemEncerramento both shows progress and collects the
// client's answer, so each message is also a chance to cancel.
std::string EmpRev(int empresa, int revenda) { return std::to_string(empresa) + "." + std::to_string(revenda); }

// Marked noreturn so that ParteInteira may end with this call without returning a value.
[[noreturn]] void LinhaInvalida(const std::string& linha) {
    throw std::runtime_error("Empresa/Revenda inválida para o encerramento: '" + linha + "'");
}

// A whole number of a line's part (blanks around allowed); raises otherwise.
int ParteInteira(const std::string& parte, const std::string& linha) {
    // " 3 " gives 3. A part that is not a whole number raises an error that quotes the entire
    // line, not just the part.
    if (auto v = kdt::TryStrToInt(kdt::Trim(parte))) return *v;
    LinhaInvalida(linha);
}

}  // namespace

// Each call overwrites bPvProcessando with the client's answer, so callers must test the flag
// after a message and not rely on its earlier value. Without a callback nobody can cancel and the
// answer counts as yes.
void TdmPecaServer::MensagemEncerramento(transport::Callback* cbPfMensagem, const std::string& texto) {
    if (!cbPfMensagem) {
        bPvProcessando = true;
        return;
    }
    bPvProcessando = transport::IsYes(cbPfMensagem->Execute(texto));
}

// Takes lines such as "1.1" and "1.2" and returns the branches closed, each followed by a space:
// "1.1 1.2 ". Each branch has its own transaction, so those already closed stay closed when a
// later one is cancelled or fails. A cancel ends the loop and still returns the list; an exception
// does not.
std::string TdmPecaServer::EncerraMes(const std::string& sPEmpRev, transport::Callback* cbPfMensagem) {
    // 1.
    if (!dmConexaoServer || !dmGeralServer || !Aplicacao)
        throw std::runtime_error("A sessão não tem os módulos de conexão e de serviços gerais.");
    // Grows only after a branch has been committed, so it never names one that was rolled back.
    std::string resultado;
    bPvProcessou = false;

    // 2. The month being closed and the one being opened.
    tPvDataNova2 = std::floor(Aplicacao->DataProcessamento());
    AAno = kdt::Ano(tPvDataNova2);
    AMes = kdt::Mes(tPvDataNova2);
    XData1 = kdt::PrimeiroDia(tPvDataNova2);
    XData2 = kdt::UltimoDia(tPvDataNova2);
    // The day after the last day belongs to the next month, which also settles the year:
    // 31/12/2025 plus 1 gives month 1 of 2026.
    NAno = kdt::Ano(XData2 + 1);
    NMes = kdt::Mes(XData2 + 1);

    // 3. One branch a line.
    std::vector<std::string> linhas;
    std::string atual;
    // Splits at line feeds and drops carriage returns, so both kinds of line ending work.
    for (char ch : sPEmpRev) {
        if (ch == '\n') {
            linhas.push_back(atual);
            atual.clear();
        } else if (ch != '\r') {
            atual += ch;
        }
    }
    // The last line has no line feed to store it. If the text does end in one, this adds an empty
    // entry that the loop skips.
    linhas.push_back(atual);

    for (const std::string& linha : linhas) {
        if (kdt::Trim(linha).empty()) continue;
        const auto ponto = linha.find('.');
        if (ponto == std::string::npos) LinhaInvalida(linha);
        const int empresa = ParteInteira(linha.substr(0, ponto), linha);
        const std::string resto = linha.substr(ponto + 1);
        // Only the text between the first and second dots counts: "1.2.Centro" gives branch 2.
        // Without a second dot, find returns npos and substr takes the whole rest.
        const int revenda = ParteInteira(resto.substr(0, resto.find('.')), linha);
        // Zero or negative numbers are skipped silently, while a line without a dot or with a
        // non-number raises an error.
        if (empresa <= 0 || revenda <= 0) continue;
        iPvEmpresa = empresa;
        iPvRevenda = revenda;
        const std::string empRev = EmpRev(empresa, revenda);
        const db::Params chave{{"Empresa", empresa}, {"Revenda", revenda}};

        // 3.1
        const std::string flag =
            kdt::Trim(Db().Query("select EH_ENCERRAMES_CONVERSAO from GER_REVENDA where EMPRESA = :Empresa and "
                                 "REVENDA = :Revenda",
                                 chave)
                          .OptionalScalar<std::string>()
                          .value_or(std::string()));
        // A missing row or a null counts as a normal close. A conversion close deletes the month's
        // demand history instead of refusing to run when it exists, writes no new history rows and
        // skips the stock recompute.
        const bool conversao = flag == "S";

        // 3.2 and 3.3
        MensagemEncerramento(cbPfMensagem, "lblInfo.Caption#$#Encerrando Período.Aguarde... Emp/Rev: " + empRev);
        if (!dmConexaoServer->IniciaTransacao()) throw std::runtime_error(dmConexaoServer->GetMensagemErro());
        // Becomes true only after a successful commit; everything after the try block depends on
        // it.
        bool fechou = false;
        try {
            sPvFiltro_RevendaMsg.clear();
            // 3.4 to 3.7
            FotoMesEncerramento(cbPfMensagem, conversao);
            // The recompute comes after the snapshot and runs only if that neither failed nor was
            // cancelled.
            if (!bPvErro && bPvProcessando && !conversao) RecalculaEstoqueRevenda(cbPfMensagem);
            sPvFiltro_RevendaMsg.clear();
            if (bPvProcessando && !bPvErro) {
                TdmIntegracaoVeskDMSPecas classificacao;
                classificacao.ExecutaClassificacaoCliente(&Db(), Aplicacao->BancoDados(), Aplicacao->Empresa(),
                                                          Aplicacao->Revenda(), Aplicacao->DataProcessamento(),
                                                          cbPfMensagem, true);
                // A cancel or a failure there stops the close as well.
                bPvProcessando = classificacao.bPvProcessando;
                if (classificacao.bPvErro) bPvErro = true;
            }
            // Tests the flags again because the customer classification has just changed them. The
            // e-mail itself cannot stop the close.
            if (bPvProcessando && !bPvErro) EmailEncerramento();
            sPvFiltro_RevendaMsg.clear();

            // 3.9 The closing statements, each on its own.
            if (bPvProcessando && !bPvErro) {
                // A database error in one statement does not keep the others from being tried, but
                // a single failure is enough to roll back the whole branch. Other kinds of
                // exception go to the outer catch.
                bool falhou = false;
                auto executa = [&](const std::string& sql, const db::Params& params) {
                    try {
                        Db().Execute(sql, params);
                    } catch (const db::DbError&) {
                        falhou = true;
                    }
                };
                // The month's demand counters restart at zero. This must stay after
                // FotoMesEncerramento, which copies them to PEC_DEMANDA_HISTORICA; done earlier,
                // the history would store zeros.
                executa("update PEC_ITEM_REVENDA set DEMANDA_BALCAO = 0, DEMANDA_OFICINA = 0, DEMANDA_TELEMARK = 0, "
                        "OCORRENCIA_VENDAS = 0, DEMANDA_MES = 0 where EMPRESA = :Empresa and REVENDA = :Revenda",
                        chave);
                // The last day of the next month: from 15/03 the inner call gives 31/03, plus 5 is
                // 05/04, and the outer call gives 30/04. Adding 5 days to a month's end always
                // lands inside the next month.
                tPvDataNova = kdt::UltimoDia(kdt::UltimoDia(tPvDataNova2) + 5);
                executa("update GER_REVENDA set DTA_PROCESSAMENTO = :Data where EMPRESA = :Empresa and REVENDA = "
                        ":Revenda",
                        db::Params(chave).Add("Data", db::Value::Date(tPvDataNova)));
                executa("update MBB_PARAMETRO set CONTADOR_ARQUIVO_VEGA = 1 where EMPRESA = :Empresa and REVENDA = "
                        ":Revenda",
                        chave);
                // Resets the conversion mark in the same transaction, so the next close is a
                // normal one, while a rolled-back close keeps its mark.
                executa("update GER_REVENDA set EH_ENCERRAMES_CONVERSAO = 'N' where EMPRESA = :Empresa and REVENDA = "
                        ":Revenda",
                        chave);
                if (falhou) bPvErro = true;
            }

            if (!bPvProcessando || bPvErro) {
                // 3.8 and 3.10: the branch stays open and the loop stops.
                dmConexaoServer->RollbackTransacao();
            } else {
                // A refused commit is turned into an exception, and the catch below then rolls
                // back if the transaction is still open.
                if (!dmConexaoServer->ComitaTransacao()) throw std::runtime_error(dmConexaoServer->GetMensagemErro());
                fechou = true;
            }
        } catch (...) {
            // A database error (or a client gone) leaves nothing of the branch.
            try {
                // An error during the rollback is swallowed so that the caller receives the
                // original one. The check avoids rolling back a transaction that has already
                // ended.
                if (dmConexaoServer->EmTransacao()) dmConexaoServer->RollbackTransacao();
            } catch (...) {
            }
            throw;
        }
        // The rollback has already been done here. The break leaves the remaining lines
        // unprocessed, and the branches closed before stay in the result.
        if (!fechou) {
            MensagemEncerramento(cbPfMensagem, "lblInfo.Caption#$#Encerramento Cancelado!  ");
            break;
        }

        // 3.10
        Aplicacao->SetDataProcessamento(tPvDataNova);
        MensagemEncerramento(cbPfMensagem, "lblInfo.Caption#$#Encerramento Executado!  ");
        resultado += empRev + " ";
        bPvProcessou = true;

        // 3.11 The parts classification of the closed branch, outside the transaction.
        MensagemEncerramento(cbPfMensagem, "lblInfo.Caption#$#Classificando Itens. Aguarde...Emp/Rev: " + empRev);
        // A fresh object whose flags are not read: the branch is committed, so a cancel or error
        // flagged here no longer reopens it.
        TdmIntegracaoVeskDMSPecas classificacao;
        classificacao.ExecutaClassificacao(Aplicacao, &Db(), Aplicacao->BancoDados(), Aplicacao->Marca(), empresa,
                                           revenda, Aplicacao->Usuario(), Aplicacao->VersaoSQLServer(),
                                           Aplicacao->DataProcessamento(), cbPfMensagem, false, false, false,
                                           std::string(), -1, std::string());
    }
    return resultado;
}

// Takes the snapshot inside the transaction opened by EncerraMes and reports through bPvErro and
// bPvProcessando. Apart from the conversion delete, database errors are not caught here: they
// travel up to EncerraMes, which rolls back.
void TdmPecaServer::FotoMesEncerramento(transport::Callback* cbPfMensagem, bool conversao) {
    db::Connection& c = Db();
    bPvProcessou = false;
    bPvErro = false;
    const db::Params revenda{{"Empresa", iPvEmpresa}, {"Revenda", iPvRevenda}};
    // Two parameter sets keep the months apart: fechado addresses rows of the month being closed,
    // aberto those of the month being opened. Swapping them would delete or overwrite the wrong
    // month.
    const db::Params fechado = db::Params(revenda).Add("Ano", AAno).Add("Mes", AMes);
    const db::Params aberto = db::Params(revenda).Add("Ano", NAno).Add("Mes", NMes);
    const std::string empRev = EmpRev(iPvEmpresa, iPvRevenda) + " ";

    // 1. The closed month's demand history.
    if (conversao) {
        try {
            c.Execute("delete from PEC_DEMANDA_HISTORICA where EMPRESA = :Empresa and REVENDA = :Revenda and ANO = "
                      ":Ano and MES = :Mes",
                      fechado);
        } catch (const db::DbError&) {
            bPvErro = true;
        }
    } else {
        // A single existing row means this month already has its history, so the close is refused
        // before anything is changed. Setting bPvErro makes the caller roll back and stop.
        const int existentes = c.Query("select count(*) from PEC_DEMANDA_HISTORICA where EMPRESA = :Empresa and "
                                       "REVENDA = :Revenda and ANO = :Ano and MES = :Mes",
                                       fechado)
                                   .Scalar<int>();
        if (existentes >= 1) {
            sPvFiltro_RevendaMsg = empRev;
            MensagemEncerramento(cbPfMensagem, "mtError#$#[Erro 2053] Emp/Rev/Mes/Ano [" + sPvFiltro_RevendaMsg + "] [" +
                                                   std::to_string(AMes) + "] [" + std::to_string(AAno) +
                                                   "] já possui registros na demanda histórica.#$#Encerramento "
                                                   "Cancelado!");
            bPvErro = true;
            return;
        }
    }

    // 2. No negative stock is carried into the next month.
    c.Execute("update PEC_ITEM_REVENDA set QTD_CONTABIL = 0, VAL_ESTOQUE = 0, VAL_ESTOQUE_SEM_ICMSRET = 0 where "
              "EMPRESA = :Empresa and REVENDA = :Revenda and QTD_CONTABIL < 0",
              revenda);
    // A negative value is replaced by 0.01 per unit: a quantity of 25 gets 0.25. The previous
    // statement has already zeroed rows with a negative quantity, so the result here cannot be
    // negative.
    c.Execute("update PEC_ITEM_REVENDA set VAL_ESTOQUE = QTD_CONTABIL * 0.01, VAL_ESTOQUE_SEM_ICMSRET = QTD_CONTABIL * "
              "0.01 where EMPRESA = :Empresa and REVENDA = :Revenda and VAL_ESTOQUE < 0",
              revenda);
    // Clears negative quantities and remainders below 0.01 in the closed month. It must precede
    // step 7, which copies these rows to the next month.
    c.Execute("update PEC_ITEM_ARMAZEM set QUANTIDADE = 0 where EMPRESA = :Empresa and REVENDA = :Revenda and ANO = "
              ":Ano and MES = :Mes and QUANTIDADE < 0.01",
              fechado);

    // 3. The number of items for the progress.
    const int total = c.Query("select count(*) from PEC_ITEM_REVENDA PIR where PIR.EMPRESA = :Empresa and PIR.REVENDA = "
                              ":Revenda and exists (select 1 from PEC_ITEM_ESTOQUE PIE where PIE.EMPRESA = PIR.EMPRESA "
                              "and PIE.ITEM_ESTOQUE = PIR.ITEM_ESTOQUE) and exists (select 1 from PEC_ITEM_RELACAO "
                              "PRL where PRL.EMPRESA = PIR.EMPRESA and PRL.ITEM_PUBLICO = PIR.ITEM_ESTOQUE and "
                              "PRL.ITEM_ESTOQUE = PIR.ITEM_ESTOQUE)",
                              revenda)
                          .Scalar<int>();
    MensagemEncerramento(cbPfMensagem, "pgbClassifica#$#0");

    // 4. The demand history row of an item (normal close only).
    const std::string insereDemanda =
        "insert into PEC_DEMANDA_HISTORICA (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, DEMANDABALCAO, DEMANDAOFICINA, "
        "DEMANDATELEMARK, OCORRENCIAVENDAS, CLASS_ABC, CLASS_XYZ, TAXA_ESGOTAMENTO) values (:Empresa, :Revenda, "
        ":ItemEstoque, :Ano, :Mes, :DBalcao, :DOficina, :DTelemark, :OVendas, :CAbc, :CXyz, 0.0)";

    // 5. and 6. The opening stock of the next month.
    c.Execute("delete from PEC_ESTOQUEINICIAL where EMPRESA = :Empresa and REVENDA = :Revenda and ANO = :Ano and MES = "
              ":Mes",
              aberto);
    bPvProcessando = true;
    // One statement copies the current balances of the branch into the new month; aberto supplies
    // both the filter and the new year and month. Three quantities that may be null are stored as
    // 0. PRECO_CUSTO starts as the item's own cost and step 8 replaces it where a replacement cost
    // is found.
    c.Execute("insert into PEC_ESTOQUEINICIAL (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, VAL_ESTOQUE, QTD_CONTABIL, "
              "QTD_PEDIDA, QTD_RES_OFICINA, QTD_NEGOCIACAO, QTD_ALOCADA, QTD_ORCADA, QTD_LITIGIO, QTD_TRANSITO, "
              "QTD_TERCEIROS, QTD_PERTENCE_TERCEIROS, QTD_ENTREGA_FUTURA, QTD_VENDA_FUTURA, QTD_BOUTIQUE, "
              "QTD_NEGOCIACAO_BOUTIQUE, QTD_ORDEM, VAL_EST_MOEDA1, VAL_EST_MOEDA2, VAL_EST_MOEDA3, ORDEM_TRANSACAO, "
              "BASE_ICMS_RETIDO, QTD_CONFERENCIA, QTD_COMPROMETIDA, QTD_FABRICACAO, PRECO_CUSTO, PRECO_PUBLICO, "
              "VAL_ESTOQUE_SEM_ICMSRET, VAL_ICMS_RETIDO) "
              "select PIR.EMPRESA, PIR.REVENDA, PIR.ITEM_ESTOQUE, cast(:Ano as integer), cast(:Mes as integer), "
              "PIR.VAL_ESTOQUE, PIR.QTD_CONTABIL, PIR.QTD_PEDIDA, PIR.QTD_RES_OFICINA, PIR.QTD_NEGOCIACAO, "
              "PIR.QTD_ALOCADA, PIR.QTD_ORCADA, PIR.QTD_LITIGIO, PIR.QTD_TRANSITO, PIR.QTD_TERCEIROS, "
              "coalesce(PIR.QTD_PERTENCE_TERCEIROS, 0), coalesce(PIR.QTD_ENTREGA_FUTURA, 0), "
              "coalesce(PIR.QTD_VENDA_FUTURA, 0), PIR.QTD_BOUTIQUE, PIR.QTD_NEGOCIACAO_BOUTIQUE, PIR.QTD_ORDEM, "
              "PIR.VAL_EST_MOEDA1, PIR.VAL_EST_MOEDA2, PIR.VAL_EST_MOEDA3, PIR.ORDEM_TRANSACAO, "
              "PIR.BASE_ICMS_RETIDO, PIR.QTD_CONFERENCIA, PIR.QTD_COMPROMETIDA, PIR.QTD_FABRICACAO, "
              "PIE.PRECO_CUSTO, PIE.PRECO_PUBLICO_ATUAL, PIR.VAL_ESTOQUE_SEM_ICMSRET, PIR.VAL_ICMS_RETIDO "
              "from PEC_ITEM_REVENDA PIR join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = PIR.EMPRESA and "
              "PIE.ITEM_ESTOQUE = PIR.ITEM_ESTOQUE where PIR.EMPRESA = :Empresa and PIR.REVENDA = :Revenda",
              aberto);

    // 7. The warehouse rows of the next month.
    c.Execute("delete from PEC_ITEM_ARMAZEM where EMPRESA = :Empresa and REVENDA = :Revenda and ANO = :Ano and MES = "
              ":Mes",
              aberto);
    // Reads the closed month's rows and writes them under NAno and NMes, leaving the originals in
    // place. The delete just before prevents duplicates if the new month already had rows.
    c.Execute("insert into PEC_ITEM_ARMAZEM (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, CLIENTE_ARMAZEM, QUANTIDADE) "
              "select EMPRESA, REVENDA, ITEM_ESTOQUE, cast(:NAno as integer), cast(:NMes as integer), "
              "CLIENTE_ARMAZEM, QUANTIDADE from PEC_ITEM_ARMAZEM where EMPRESA = :Empresa and REVENDA = :Revenda and "
              "ANO = :Ano and MES = :Mes",
              db::Params(fechado).Add("NAno", NAno).Add("NMes", NMes));

    // 8. The items: demand history and replacement cost.
    const std::vector<db::Row> itens =
        c.Query("select PIR.ITEM_ESTOQUE, PIR.DEMANDA_BALCAO, PIR.DEMANDA_OFICINA, PIR.DEMANDA_TELEMARK, "
                "PIR.OCORRENCIA_VENDAS, PIR.CLASS_ABC, PIR.CLASS_XYZ from PEC_ITEM_REVENDA PIR join PEC_ITEM_ESTOQUE "
                "PIE on PIE.EMPRESA = PIR.EMPRESA and PIE.ITEM_ESTOQUE = PIR.ITEM_ESTOQUE where PIR.EMPRESA = "
                ":Empresa and PIR.REVENDA = :Revenda order by PIR.ITEM_ESTOQUE",
                revenda)
            .Rows();
    int i = 0;
    int ultimo = 0;
    for (const db::Row& r : itens) {
        ++i;
        // Guards the division: with a count of 0 the items are still processed, only without
        // percentages.
        if (total > 0) {
            // The product is computed in 64 bits because i * 100 could overflow an int for very
            // large counts. The division truncates: item 50 of 400 gives 12.
            const int pct = static_cast<int>(static_cast<long long>(i) * 100 / total);
            // A message goes out only when the whole percentage rises, not for each item, since
            // each one waits for the client's answer.
            if (pct > ultimo) {
                ultimo = pct;
                MensagemEncerramento(cbPfMensagem, "pgbClassifica#$#" + std::to_string(pct));
            }
        }
        // A cancel is noticed right after the message that carried it. The rows written so far are
        // not removed here; the rollback in EncerraMes undoes them.
        if (!bPvProcessando) break;
        const int item = r[0].AsInteger();
        // The indexes r[1] to r[6] follow the column order of the select above, so changing that
        // order would store values in the wrong history columns.
        if (!conversao)
            c.Execute(insereDemanda, db::Params(fechado)
                                         .Add("ItemEstoque", item)
                                         .Add("DBalcao", r[1])
                                         .Add("DOficina", r[2])
                                         .Add("DTelemark", r[3])
                                         .Add("OVendas", r[4])
                                         .Add("CAbc", r[5])
                                         .Add("CXyz", r[6]));
        // A result of zero or less is not stored, and the opening stock keeps the cost copied in
        // step 5.
        const double custo = dmGeralServer->CalculaCustoReposicao(iPvEmpresa, iPvRevenda, item);
        if (custo > 0)
            c.Execute("update PEC_ESTOQUEINICIAL set PRECO_CUSTO = :Custo where EMPRESA = :Empresa and REVENDA = "
                      ":Revenda and ITEM_ESTOQUE = :Item and ANO = :Ano and MES = :Mes",
                      db::Params(aberto).Add("Custo", custo).Add("Item", item));
    }

    // 9.
    sPvFiltro_RevendaMsg = empRev;
    if (bPvProcessando) {
        // The answer to this message can still cancel: bPvProcessando may turn false here even
        // though bPvProcessou is set next, which is why EncerraMes tests the former.
        MensagemEncerramento(cbPfMensagem,
                             "lblInfo.Caption#$#1a. parte do encerramento Executado! Emp/Rev: " + sPvFiltro_RevendaMsg);
        bPvProcessou = true;
    } else {
        MensagemEncerramento(cbPfMensagem,
                             "lblInfo.Caption#$#1a. parte do encerramento Cancelado! Emp/Rev: " + sPvFiltro_RevendaMsg);
        // Needed because the message just sent overwrites bPvProcessando, and a yes would hide the
        // cancel. With bPvErro set, the caller rolls back whatever the answer was.
        bPvErro = true;
        bPvProcessou = false;
    }
}

// Runs the classification on its own, with the session's company, branch and date, plus the
// caller's branch text and options. The object lives for this call only and its flags are not
// passed back.
void TdmPecaServer::ExecutaClassificacao(transport::Callback* cbPfMensagem, const std::string& pEmpresa_revenda,
                                         bool pSomenteOrdemCompra, bool pExecutaRetroativo,
                                         const std::string& pDataRetroativa, int pItemEstoque,
                                         const std::string& pModelo) {
    if (!Aplicacao) throw std::runtime_error("A sessão não tem os parâmetros da aplicação.");
    TdmIntegracaoVeskDMSPecas classificacao;
    classificacao.ExecutaClassificacao(Aplicacao, &Db(), Aplicacao->BancoDados(), Aplicacao->Marca(),
                                       Aplicacao->Empresa(), Aplicacao->Revenda(), Aplicacao->Usuario(),
                                       Aplicacao->VersaoSQLServer(), Aplicacao->DataProcessamento(), cbPfMensagem,
                                       pEmpresa_revenda, pSomenteOrdemCompra, pExecutaRetroativo, pDataRetroativa,
                                       pItemEstoque, pModelo);
}

// The same customer classification that EncerraMes runs, but no transaction is opened here and the
// object's cancel and error flags are not read.
void TdmPecaServer::ExecutaClassificacaoCliente(transport::Callback* cbPfMensagem, bool pMotrarMensagem) {
    if (!Aplicacao) throw std::runtime_error("A sessão não tem os parâmetros da aplicação.");
    TdmIntegracaoVeskDMSPecas classificacao;
    classificacao.ExecutaClassificacaoCliente(&Db(), Aplicacao->BancoDados(), Aplicacao->Empresa(),
                                              Aplicacao->Revenda(), Aplicacao->DataProcessamento(), cbPfMensagem,
                                              pMotrarMensagem);
}

}  // namespace dms
