// Finance rules of vehicle invoices that adjust payables already written:
// the index of a new vehicle's entry-note payable and the due date of the
// bank-guarantee payable of a used vehicle of the invoice's proposal.
#include <optional>
#include <string>

#include "../caixa/caixa_comum.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/strings.h"
#include "regras_comum.h"

namespace dms {

// Rewrites the index columns of one payable. The branch's values are read first as defaults, the
// payable's row may override either of them, and the closing update sets just the columns that
// ended up with a value. No matching payable, or no value to write, ends the call without touching
// FIN_TITULO.
void TdmIntegracaoFinanceiraServer::AtualizaIndiceTitulosVeiculoNovo(int Empresa, int Revenda,
                                                                     const std::string& /*BancoDados*/,
                                                                     int FatOperacao) {
    db::Connection& conexao = Db();

    // 1. The branch's index and index type.
    db::Value indice;
    // Both values stay null when the branch has no parameter row. From here on null means "nothing
    // to write" for that column, so a missing row is not an error.
    db::Value tipoIndice;
    if (auto pa = conexao
                      .Query("select INDICE, TIPO_INDICE from FIN_PARAMETRO where EMPRESA = :Empresa and "
                             "REVENDA = :Revenda",
                             {{"Empresa", Empresa}, {"Revenda", Revenda}})
                      .FirstRow()) {
        indice = (*pa)["INDICE"];
        tipoIndice = (*pa)["TIPO_INDICE"];
    }

    // 2. The open payables of the entry notes of the invoice's new vehicles.
    const std::string sql = std::string(
                                "select FT.TITULO, FT.DUPLICATA, FT.CLIENTE, FT.TIPO, FT.OPERACAO, FT.REVENDA, "
                                "VTC.INDICE, VTC.TIPO_INDICE, VEI.DTA_FAT_FABRICA") +
                            regras::kVeiculosNota + " inner join FAT_MOVIMENTO_CAPA NE on " +
                            regras::ChaveNotaEntrada("NE") +
                            " inner join FIN_TITULO FT on FT.EMPRESA = NE.EMPRESA and FT.REVENDA = NE.REVENDA and "
                            "FT.OPERACAO = NE.OPERACAO"
                            " where FMC.EMPRESA = :Empresa and FMC.FATOPERACAO = :FatOperacao and TT.TIPO = 'E' and "
                            "VEI.NOVO_USADO = 'N' and FT.TIPO = 'CP' and FT.STATUS = 'EM'";
    auto titulo = conexao.Query(sql, {{"Empresa", Empresa}, {"FatOperacao", FatOperacao}}).FirstRow();
    if (!titulo) return;

    // 3. The commercialisation type's values win, field by field.
    if (!(*titulo)["INDICE"].IsNull()) indice = (*titulo)["INDICE"];
    if (!(*titulo)["TIPO_INDICE"].IsNull()) tipoIndice = (*titulo)["TIPO_INDICE"];
    const bool temIndice = !indice.IsNull();
    const bool temTipo = !tipoIndice.IsNull();
    // A blank type counts as absent here only when there is no index either; next to an index, a
    // blank but non-null type is still written. This test also guarantees that campos gets at
    // least one column, without which the update would have an empty set clause.
    if (!temIndice && (!temTipo || kdt::Trim(tipoIndice.AsString()).empty())) return;

    // 4. That one title.
    std::string campos;
    // The branch in the key is the title's own REVENDA, not the parameter: the query filters on
    // company and FatOperacao alone, so the title found can belong to another branch.
    db::Params p{{"Empresa", Empresa},
                 {"Revenda", (*titulo)["REVENDA"]},
                 {"Cliente", (*titulo)["CLIENTE"]},
                 {"Titulo", (*titulo)["TITULO"]},
                 {"Duplicata", (*titulo)["DUPLICATA"]}};
    if (temIndice) {
        campos = "INDICE = :Indice";
        p.Add("Indice", indice);
    }
    if (temTipo) {
        // The comma depends on whether INDICE was added before, so the clause is valid with either
        // column alone or with both.
        campos += campos.empty() ? "TIPO_INDICE = :TipoIndice" : ", TIPO_INDICE = :TipoIndice";
        p.Add("TipoIndice", tipoIndice);
    }
    // Only the update is covered. An error in the two queries above still reaches the caller.
    try {
        conexao.Execute("update FIN_TITULO set " + campos +
                            " where EMPRESA = :Empresa and REVENDA = :Revenda and CLIENTE = :Cliente and "
                            "TITULO = :Titulo and DUPLICATA = :Duplicata and TIPO = 'CP'",
                        p);
    } catch (const db::DbError&) {
        // Best effort: the integration goes on.
    }
}

// Moves the due date of one payable by counting working days from the invoice date with
// regras::SomaDiasUteis. It reads the current invoice from cdsInformacaoNota, which has to be
// filled before the call.
void TdmIntegracaoFinanceiraServer::AtualizaVencimentoGarantiaBancaria(int Empresa, int Revenda,
                                                                       const std::string& BancoDados, int Contato) {
    db::Connection& conexao = Db();

    // 1. The branch's working days.
    auto pa = conexao
                  .Query(
                      "select DIAS_VENCTO_VEICULO_GARANTIA from FIN_PARAMETRO where EMPRESA = :Empresa and "
                      "REVENDA = :Revenda",
                      {{"Empresa", Empresa}, {"Revenda", Revenda}})
                  .FirstRow();
    // A missing row or a null count leaves the due date as it is. Zero is a real setting: the date
    // then becomes the invoice date itself, as no day is added.
    if (!pa || (*pa)[0].IsNull()) return;
    const int dias = (*pa)[0].AsInteger();

    // 2. The open payable of the guarantee of a used vehicle of the
    //    contact's proposals.
    auto titulo = conexao
                      .Query(
                          "select FT.TITULO, FT.DUPLICATA, FT.CLIENTE from VEI_PROPOSTA P"
                          " inner join VEI_GARANTIA_BANCARIA G on G.EMPRESA = P.EMPRESA and G.REVENDA = P.REVENDA and "
                          "G.VEICULO = P.VEICULO"
                          " inner join VEI_VEICULO V on V.EMPRESA = G.EMPRESA and V.VEICULO = G.VEICULO and "
                          "V.NOVO_USADO = 'U'"
                          " inner join FIN_TITULO FT on FT.EMPRESA = G.EMPRESA and FT.REVENDA = G.REVENDA and "
                          "FT.OPERACAO = G.OPERACAO and FT.TIPO = 'CP' and FT.STATUS = 'EM'"
                          " where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato",
                          {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}})
                      .FirstRow();
    if (!titulo) return;

    // 3. The invoice date moved on by that many working days.
    cdsInformacaoNota.First();
    // DataAtual stands in for an invoice without an entry or exit date, so the count has a
    // starting point in either case.
    const double data =
        cdsInformacaoNota.Nulo("DTA_ENTRADA_SAIDA") ? DataAtual : cdsInformacaoNota.Data("DTA_ENTRADA_SAIDA");
    const double vencimento = regras::SomaDiasUteis(*this, Empresa, Revenda, BancoDados, caixa::SoData(data), dias);

    // 4. That one title.
    try {
        // The Revenda parameter can serve as key here because the joins tie the title's branch to
        // the proposal's, which is filtered by that same parameter.
        conexao.Execute(
            "update FIN_TITULO set DTA_VENCIMENTO = :Vencimento where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "CLIENTE = :Cliente and TITULO = :Titulo and DUPLICATA = :Duplicata and TIPO = 'CP'",
            {{"Vencimento", db::Value::Date(vencimento)},
             {"Empresa", Empresa},
             {"Revenda", Revenda},
             {"Cliente", (*titulo)["CLIENTE"]},
             {"Titulo", (*titulo)["TITULO"]},
             {"Duplicata", (*titulo)["DUPLICATA"]}});
    } catch (const db::DbError&) {
        // Best effort: the integration goes on.
    }
}

}  // namespace dms
