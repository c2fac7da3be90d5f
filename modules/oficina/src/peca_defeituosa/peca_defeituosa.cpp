// Defective parts kept for warranty return: their states, and the
// automaker warranty-request tables that mirror them, follow the entry and
// remittance invoices they travel on.
#include <optional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_server.h"
#include "kdt/codigos.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The defective-part rows of the invoice of :Contato in one state, through
// the column that links them to it (CONTATO_NOTA_REC or CONTATO_NOTA_REM).
std::string RowsDaNota(const std::string& alias, const std::string& coluna, const std::string& situacao) {
    return "select 1 from OFI_PECA_DEFEITUOSA " + alias + " where " + alias + ".EMPRESA = :Empresa and " + alias +
           ".REVENDA = :Revenda and " + alias + "." + coluna + " = :Contato and " + alias + ".SITUACAO = '" +
           situacao + "'";
}

// An update of the automaker group's item mirror (FIA_ESPELHO_ITEM or
// CHR_ESPELHO_ITEM) for the mirror rows in status `de` linked to the
// invoice's rows; with the part condition on issue.
std::string Espelho(const std::string& tabela, const std::string& set, const std::string& de,
                    const std::string& extra, const std::string& coluna, const std::string& situacao, bool peca) {
    std::string sql = "update " + tabela + " F set " + set + " where F.STATUS = '" + de + "'" + extra +
                      " and exists (" + RowsDaNota("D", coluna, situacao) +
                      " and F.EMPRESA = D.EMPRESA and F.REVENDA = D.REVENDA and cast(F.COD_SG as varchar(15)) = "
                      "D.NRO_SG";
    if (peca)
        sql += " and (F.ITEM_ESTOQUE = D.ITEM_ESTOQUE or F.ITEM_ESTOQUE in (select R.ITEM_ESTOQUE from "
               "PEC_ITEM_RELACAO R where R.EMPRESA = D.EMPRESA and R.ITEM_PUBLICO = D.ITEM_ESTOQUE))";
    return sql + ")";
}

// The GM warranty requests of the invoice's remittance rows in state 5, in
// the credit group ("C" or none) or the other ("P", "T").
std::string GM(const std::string& set, bool credito) {
    return "update GMC_GWM_SG_SOLICITACAO G set " + set +
           (credito ? " where (G.INDICADOR_DEBITO_CREDITO = 'C' or G.INDICADOR_DEBITO_CREDITO is null)"
                    : " where G.INDICADOR_DEBITO_CREDITO in ('P', 'T')") +
           " and exists (" + RowsDaNota("D", "CONTATO_NOTA_REM", "5") +
           " and G.NRO_OS = D.NRO_OS and G.TRANSACAO = substring(D.NRO_SG from 1 for 12))";
}

// The HAD/HAR requests of the invoice's rows in state 7, by order and by the
// number after the first "-" of the request number.
std::string HAD(int para, int de) {
    return "update HAD_SG_SOLICITACAO H set STATUS = " + std::to_string(para) + " where H.STATUS = " +
           std::to_string(de) + " and exists (" + RowsDaNota("D", "CONTATO_NOTA_REM", "7") +
           " and H.NRO_OS = D.NRO_OS and position('-' in D.NRO_SG) > 0 and H.LANCAMENTO = "
           "cast(substring(D.NRO_SG from position('-' in D.NRO_SG) + 1) as integer))";
}

// The Renault requests of the orders of the invoice's rows in state 5 whose
// item lines hold one of those rows' parts.
std::string Renault(const std::string& set, int de) {
    return "update REN_SG_SOLICITACAO S set " + set + " where S.STATUS = " + std::to_string(de) +
           " and S.TIPO_DOCUMENTO = 'OS' and S.CONT_DOCUMENTO = 0 and S.NUMERO_DOCUMENTO in (select D.NRO_OS from "
           "OFI_PECA_DEFEITUOSA D where D.EMPRESA = :Empresa and D.REVENDA = :Revenda and D.CONTATO_NOTA_REM = "
           ":Contato and D.SITUACAO = '5') and S.LANCAMENTO in (select I.LANCAMENTO from REN_SG_ITEM I where "
           "I.EMPRESA = S.EMPRESA and I.REVENDA = S.REVENDA and I.NUMERO_DOCUMENTO = S.NUMERO_DOCUMENTO and "
           "I.TIPO_DOCUMENTO = S.TIPO_DOCUMENTO and I.CONT_DOCUMENTO = S.CONT_DOCUMENTO and I.ITEM_ESTOQUE in "
           "(select D2.ITEM_ESTOQUE from OFI_PECA_DEFEITUOSA D2 where D2.EMPRESA = :Empresa and D2.REVENDA = "
           ":Revenda and D2.CONTATO_NOTA_REM = :Contato and D2.SITUACAO = '5'))";
}

// The defective rows of the invoice moved from some states to another.
std::string Situacao(const std::string& coluna, const std::string& de, const std::string& para) {
    return "update OFI_PECA_DEFEITUOSA set SITUACAO = '" + para + "' where EMPRESA = :Empresa and REVENDA = "
           ":Revenda and " + coluna + " = :Contato and SITUACAO in (" + de + ")";
}

// The statements of one call, each on its own: a failure turns the answer
// false and the next one still runs. Knows the session's brand steps.
struct Passos {
    Passos(db::Connection& conexao, const std::string& marca) : db(conexao), marca(marca) {}
    db::Connection& db;
    const std::string marca;
    const bool grupo = kdt::GetMarcaFabricaStellantis(marca, true);
    const bool chrysler = marca == "CHRY" || marca == "JEEP";
    const bool had = marca == "HAD" || marca == "HAR";
    bool ok = true;

    void Executa(const std::string& sql, const db::Params& p) {
        try {
            db.Execute(sql, p);
        } catch (const std::exception&) {
            ok = false;
        }
    }
};

}  // namespace

std::optional<std::string> TdmOficinaServer::TipoDaTransacao(int Empresa, const std::string& Tipo_Transacao) {
    try {
        const auto tipo = Db().Query("select TIPO from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and "
                                     "TIPO_TRANSACAO = :Tipo",
                                     {{"Empresa", Empresa}, {"Tipo", Tipo_Transacao}})
                              .FirstRow();
        if (tipo) return kdt::Trim(tipo->Get<std::string>("TIPO"));
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

bool TdmOficinaServer::AtualizaPecaDefeituosa(const Componente& /*Conexao*/, const std::string& Tipo_Transacao,
                                              const std::string& /*Banco*/, int Empresa, int Revenda, int Contato,
                                              int Nro_Nota, const std::string& DataProcessamento) {
    const auto tipo = TipoDaTransacao(Empresa, Tipo_Transacao);
    if (!tipo) return false;
    Passos passos(Db(), Aplicacao->Marca());
    auto executa = [&](const std::string& sql, bool comNota) {
        db::Params p{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}};
        if (comNota) {
            p.Add("Nota", Nro_Nota);
            // A date that is not one leaves the statement undone (and the answer false).
            try {
                p.Add("Data", db::Value::Date(kdt::StrToDate(DataProcessamento)));
            } catch (const std::exception&) {
                passos.ok = false;
                return;
            }
        }
        passos.Executa(sql, p);
    };
    if (*tipo == "E") {
        executa(Situacao("CONTATO_NOTA_REC", "'2'", "3"), false);
        const std::string set = "STATUS = 'N', NUMERO_NOTA_FISCAL_E = :Nota, DTA_EMISSAO_E = :Data, CONTATO_E = :Contato";
        if (passos.grupo) executa(Espelho("FIA_ESPELHO_ITEM", set, "I", "", "CONTATO_NOTA_REC", "3", true), true);
        if (passos.chrysler) executa(Espelho("CHR_ESPELHO_ITEM", set, "I", "", "CONTATO_NOTA_REC", "3", false), true);
    } else if (*tipo == "S") {
        executa(Situacao("CONTATO_NOTA_REM", "'4'", "5"), false);
        executa(GM("NUMERO_NF = :Nota, STATUS = 4, DTA_EMISSAO = :Data", true), true);
        executa(GM("NUMERO_NF = :Nota, STATUS = 6, DTA_EMISSAO = :Data", false), true);
        if (passos.had) executa(HAD(10, 9), false);
        if (passos.marca == "RENA") executa(Renault("STATUS = 3, NUMERO_NF = :Nota, DTA_EMISSAO = :Data", 2), true);
        const std::string set = "STATUS = 'S', NUMERO_NOTA_FISCAL_S = :Nota, DTA_EMISSAO_S = :Data, CONTATO_S = :Contato";
        if (passos.grupo) executa(Espelho("FIA_ESPELHO_ITEM", set, "N", "", "CONTATO_NOTA_REM", "5", true), true);
        if (passos.chrysler) executa(Espelho("CHR_ESPELHO_ITEM", set, "N", "", "CONTATO_NOTA_REM", "5", false), true);
    }
    return passos.ok;
}

bool TdmOficinaServer::LiberaPecaDefeituosa(const Componente& /*Conexao*/, const std::string& Tipo_Transacao,
                                            const std::string& /*Nro_SG*/, const std::string& Situacao_,
                                            int Empresa, int Revenda, int Contato) {
    try {
        const int ligadas =
            Db().Query("select count(*) from OFI_PECA_DEFEITUOSA where EMPRESA = :Empresa and REVENDA = :Revenda "
                       "and (CONTATO_NOTA_REC = :Contato or CONTATO_NOTA_REM = :Contato)",
                       {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}})
                .Scalar<int>();
        if (ligadas == 0) return true;
    } catch (const std::exception&) {
        return false;
    }
    const auto tipo = TipoDaTransacao(Empresa, Tipo_Transacao);
    if (!tipo) return false;
    Passos passos(Db(), Aplicacao->Marca());
    auto executa = [&](const std::string& sql) {
        passos.Executa(sql, {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}});
    };
    const bool entrada = *tipo == "E";
    if (Situacao_ == "R") {
        const std::string chave = " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Contato "
                                  "and SERIE_NOTA_FISCAL = 'DL' and CONTADOR = 0";
        executa("delete from FAT_MOVIMENTO_DESC_LIVRE" + chave);
        executa("delete from FAT_MOVIMENTO_CAPA" + chave);
        if (entrada)
            executa(Situacao("CONTATO_NOTA_REC", "'2'", "1"));
        else
            executa(Situacao("CONTATO_NOTA_REM", "'4'", "3"));
    } else if (Situacao_ == "C" && !entrada) {
        executa(GM("STATUS = 5, NUMERO_NF = null, DTA_EMISSAO = null", false));
        executa(GM("STATUS = 2, NUMERO_NF = null, DTA_EMISSAO = null", true));
        if (passos.had) executa(HAD(9, 10));
        if (passos.marca == "RENA") executa(Renault("STATUS = 2, NUMERO_NF = null, DTA_EMISSAO = null", 3));
        for (const char* tabela : {"FIA_ESPELHO_ITEM", "CHR_ESPELHO_ITEM"}) {
            if (std::string(tabela) == "FIA_ESPELHO_ITEM" ? !passos.grupo : !passos.chrysler) continue;
            executa(Espelho(tabela, "STATUS = 'S', REVP = null", "G", " and F.CONTATO_S = :Contato",
                            "CONTATO_NOTA_REM", "5", false));
            executa(Espelho(tabela, "STATUS = 'N', NUMERO_NOTA_FISCAL_S = null, DTA_EMISSAO_S = null, CONTATO_S = null",
                            "S", " and F.CONTATO_S = :Contato", "CONTATO_NOTA_REM", "5", false));
        }
        executa(Situacao("CONTATO_NOTA_REM", "'4', '5'", "3"));
    } else if (Situacao_ == "C") {
        const std::string set = "STATUS = 'I', NUMERO_NOTA_FISCAL_E = null, DTA_EMISSAO_E = null, CONTATO_E = null";
        if (passos.grupo)
            executa(Espelho("FIA_ESPELHO_ITEM", set, "N", " and F.CONTATO_E = :Contato", "CONTATO_NOTA_REC", "3", false));
        if (passos.chrysler)
            executa(Espelho("CHR_ESPELHO_ITEM", set, "N", " and F.CONTATO_E = :Contato", "CONTATO_NOTA_REC", "3", false));
        if (passos.marca == "FORD") executa(Situacao("CONTATO_NOTA_REM", "'4', '5'", "1"));
        executa(Situacao("CONTATO_NOTA_REC", "'3'", "1"));
    }
    return passos.ok;
}

}  // namespace dms
