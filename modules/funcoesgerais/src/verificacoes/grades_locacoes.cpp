// Per-user grid layouts, publication of saved queries and the rental invoice
// check against the contract movements.
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "kdt/strings.h"

namespace dms {

namespace {

const char* const kDescricaoPadrao = "CONFIGURAÇÃO PADRÃO";

// Saving and restoring both build the grid key here, so a change must suit the names already
// stored. " grdNotas " becomes "GRDNOTAS", and a blank name throws before any statement runs.
std::string NomeGrade(const std::string& nome) {
    std::string n = kdt::AnsiUpperCase(kdt::Trim(nome));
    if (n.empty()) throw std::invalid_argument("Nome da grade não informado.");
    return n;
}

// Characters (UTF-8 code points) of a text.
std::size_t Caracteres(const std::string& s) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "Série" has six bytes
    // but gives 5.
    std::size_t n = 0;
    for (const unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The first n characters of a UTF-8 text.
std::string PrimeirosCaracteres(const std::string& s, std::size_t n) {
    std::size_t vistos = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // The cut falls on the first byte of character n + 1, so a multi-byte character is
            // never split. For "Sér" and n = 2 the third lead byte is at index 3, and the result
            // is the three bytes of "Sé".
            if (vistos == n) return s.substr(0, i);
            ++vistos;
        }
    }
    return s;
}

}  // namespace

// Deleting before inserting lets the same two statements serve a first save and a later one,
// leaving one row for the user, unit, grid and counter.
void TdmFuncoesGeraisServer::GravaPadraoGrid(int pUsuario, const std::string& pUnit, const std::string& pNomeGrid,
                                             int iLcPContador, const std::string& sLcPDesConfiguracao,
                                             const std::string& pConfiguracao) {
    const std::string grade = NomeGrade(pNomeGrid);
    // Trimming only decides whether the description is blank; otherwise the text is stored as
    // received, apart from the upper case.
    const std::string descricao =
        kdt::Trim(sLcPDesConfiguracao).empty() ? std::string(kDescricaoPadrao) : sLcPDesConfiguracao;
    db::Params chave{
        {"Usuario", pUsuario}, {"Unit", kdt::AnsiUpperCase(pUnit)}, {"Grid", grade}, {"Contador", iLcPContador}};
    Db().Execute(
        "delete from GER_GRID_USUARIO where USUARIO = :Usuario and NOME_UNIT = :Unit and NOME_GRID = :Grid "
        "and CONTADOR = :Contador",
        chave);
    // The insert starts from the delete's own parameters, so the new row carries exactly the key
    // just removed.
    db::Params p = chave;
    p.Add("Configuracao", pConfiguracao);
    p.Add("Descricao", kdt::AnsiUpperCase(descricao));
    Db().Execute(
        "insert into GER_GRID_USUARIO (USUARIO, NOME_UNIT, NOME_GRID, CONTADOR, CONFIGURACAO, "
        "DES_CONFIGURACAO) values (:Usuario, :Unit, :Grid, :Contador, :Configuracao, :Descricao)",
        p);
}

// The unit and grid names need the same normalisation as in GravaPadraoGrid, or saved rows would
// not be found. When there is no row, pConfiguracao keeps the caller's value.
bool TdmFuncoesGeraisServer::RestauraPadraoGrid(int pUsuario, const std::string& pUnit, const std::string& pNomeGrid,
                                                int pContador, std::string& pConfiguracao) {
    auto row = Db().Query(
                       "select CONFIGURACAO from GER_GRID_USUARIO where USUARIO = :Usuario and NOME_UNIT = :Unit "
                       "and NOME_GRID = :Grid and CONTADOR = :Contador",
                       {{"Usuario", pUsuario},
                        {"Unit", kdt::AnsiUpperCase(pUnit)},
                        {"Grid", NomeGrade(pNomeGrid)},
                        {"Contador", pContador}})
                   .OptionalRow();
    if (!row) return false;
    pConfiguracao = (*row)["CONFIGURACAO"].AsString();
    return true;
}

// Copies one saved query of the session user to each listed login, all or none. Any failure, such
// as an unknown login or a missing source query, undoes the copies already made and returns false
// without the reason.
bool TdmFuncoesGeraisServer::PlublicaConsultaCxGrid(const std::string& LstUsuarios, const std::string& pFormulario,
                                                    int PConsultaSalvar) {
    std::vector<std::string> logins;
    std::istringstream linhas(LstUsuarios);
    // One login per line, with blank lines skipped. A list with no logins writes nothing and still
    // returns true.
    for (std::string l; std::getline(linhas, l);) {
        l = kdt::Trim(l);
        if (!l.empty()) logins.push_back(l);
    }
    db::Connection& db = Db();
    // When the caller already has a transaction open, a savepoint is used instead, so a failure
    // here undoes only this method's inserts and the caller still decides on the commit.
    const bool propria = !db.InTransaction();
    const char* const ponto = "PUBLICA_CONSULTA";
    try {
        if (propria)
            db.StartTransaction();
        else
            db.Savepoint(ponto);
        const int empresa = Aplicacao->Empresa();
        const int revenda = Aplicacao->Revenda();
        for (const std::string& login : logins) {
            auto alvo = db.Query("select USUARIO from GER_USUARIO where LOGIN = :Login", {{"Login", login}})
                            .OptionalScalar<int>();
            if (!alvo) throw std::runtime_error("Usuário " + login + " não encontrado.");
            // The copy is appended after the target user's own queries: counters 1, 2 and 5 give
            // 6, and none gives 1. Because it is read again on each pass, a login listed twice
            // gets two copies with successive counters.
            const int proximo =
                db.Query(
                      "select coalesce(max(CONTADOR), 0) + 1 from GER_DEFAULT where EMPRESA = :Empresa and "
                      "REVENDA = :Revenda and USUARIO = :Usuario and FORMULARIO = :Formulario",
                      {{"Empresa", empresa}, {"Revenda", revenda}, {"Usuario", *alvo}, {"Formulario", pFormulario}})
                    .Scalar<int>();
            // The source is keyed by the session user, not by the target, so a user can only
            // publish queries of their own from the current branch.
            auto origem = db.Query(
                                "select CONFIGURACAO, TITULO from GER_DEFAULT where EMPRESA = :Empresa and "
                                "REVENDA = :Revenda and USUARIO = :Usuario and FORMULARIO = :Formulario and "
                                "CONTADOR = :Contador",
                                {{"Empresa", empresa},
                                 {"Revenda", revenda},
                                 {"Usuario", Aplicacao->Usuario()},
                                 {"Formulario", pFormulario},
                                 {"Contador", PConsultaSalvar}})
                              .OptionalRow();
            if (!origem) throw std::runtime_error("Consulta salva não encontrada.");
            db::Params p{{"Empresa", empresa},
                         {"Revenda", revenda},
                         {"Formulario", pFormulario},
                         {"Usuario", *alvo},
                         {"Contador", proximo}};
            p.Add("Configuracao", (*origem)["CONFIGURACAO"]);
            p.Add("Titulo", (*origem)["TITULO"]);
            db.Execute(
                "insert into GER_DEFAULT (EMPRESA, REVENDA, FORMULARIO, USUARIO, CONTADOR, CONFIGURACAO, TITULO) "
                "values (:Empresa, :Revenda, :Formulario, :Usuario, :Contador, :Configuracao, :Titulo)",
                p);
        }
        if (propria)
            db.Commit();
        else
            db.ReleaseSavepoint(ponto);
        return true;
    } catch (const std::exception&) {
        // A failing rollback must not escape, since callers expect false rather than an exception.
        // InTransaction is tested because the failure may have come from StartTransaction itself,
        // leaving nothing to roll back.
        try {
            if (propria) {
                if (db.InTransaction()) db.Rollback();
            } else {
                db.RollbackToSavepoint(ponto);
            }
        } catch (const std::exception&) {
        }
        return false;
    }
}

// Lists the rental invoices whose total disagrees with their contract movements and stores the
// list as a message to user 0. The method letter decides both how the message is stored and
// whether the caller is warned at once.
void TdmFuncoesGeraisServer::ConsisteMovimentosLocacoes(transport::Callback* cbPfMensagem) {
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    const std::string metodo =
        Db().Query(
                "select coalesce(METODO_CONSISTE_MOV, 'D') from LOC_PARAMETRO where EMPRESA = :Empresa and "
                "REVENDA = :Revenda",
                {{"Empresa", empresa}, {"Revenda", revenda}})
            .OptionalScalar<std::string>()
            .value_or("D");
    // Only the first letter counts. A and E store the message with status L, L and N store it with
    // status N, and A and L also warn through the callback. Any other letter, including the
    // default D, ends the check here.
    const char m = metodo.empty() ? 'D' : metodo[0];
    if (m != 'A' && m != 'E' && m != 'L' && m != 'N') return;

    // The expected total is the billable credits minus the other billable entries: a credit of 500
    // and another entry of 50 match an invoice of 450. An invoice with no such movements is
    // compared with -1, so it is listed even when its own total is 0.
    const auto notas =
        Db().Query(
                "select C.EMPRESA, C.REVENDA, C.NUMERO_NOTA_FISCAL, C.SERIE_NOTA_FISCAL, C.TIPO_TRANSACAO, "
                "C.CONTADOR from FAT_MOVIMENTO_CAPA C where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and "
                "C.MODALIDADE = 'O' and C.TOT_NOTA_FISCAL <> coalesce((select sum(case when T.NATUREZA = 'C' "
                "then M.VAL_LANCAMENTO else -M.VAL_LANCAMENTO end) from LOC_CONTRATO_MOVIMENTO M "
                "join LOC_TIPO_LANCAMENTO T on T.EMPRESA = M.EMPRESA and T.REVENDA = M.REVENDA and "
                "T.TIPO_LANCAMENTO = M.TIPO_LANCAMENTO where M.EMPRESA = C.EMPRESA and M.REVENDA = C.REVENDA and "
                "M.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and M.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and "
                "M.TIPO_TRANSACAO = C.TIPO_TRANSACAO and M.CONTADOR = C.CONTADOR and T.FATURAR = 'S'), -1) "
                "order by C.NUMERO_NOTA_FISCAL, C.SERIE_NOTA_FISCAL, C.TIPO_TRANSACAO, C.CONTADOR",
                {{"Empresa", empresa}, {"Revenda", revenda}})
            .Rows();
    // With nothing to report the method stops before touching GER_MENSAGEM, so an earlier message
    // stays as it was.
    if (notas.empty()) return;

    // The dash runs are the column widths used below (4, 4, 12, 5, 6, 5) plus a space on each
    // side; change them together.
    const std::string fio = "+------+------+--------------+-------+--------+-------+";
    std::string relatorio =
        "+-----------------------------------------------------+\r\n"
        "|Inconsistências de movimentações de locações         |\r\n" +
        fio + "\r\n| Emp. | Rev. | Nota         | Série | Trans. | Cont. |\r\n" + fio + "\r\n";
    for (const db::Row& r : notas) {
        relatorio += "| " + kdt::CompletaString(r["EMPRESA"].AsString(), 4, "E") + " | " +
                     kdt::CompletaString(r["REVENDA"].AsString(), 4, "E") + " | " +
                     kdt::CompletaString(r["NUMERO_NOTA_FISCAL"].AsString(), 12, "E") + " | " +
                     kdt::CompletaString(r["SERIE_NOTA_FISCAL"].AsString(), 5, "E") + " | " +
                     kdt::CompletaString(r["TIPO_TRANSACAO"].AsString(), 6, "E") + " | " +
                     kdt::CompletaString(r["CONTADOR"].AsString(), 5, "E") + " |\r\n";
    }
    relatorio += fio;
    // The limit counts characters because the accented headings take more bytes than characters.
    // The notice adds 44, line break included, so a cut report ends at exactly 2000 characters.
    if (Caracteres(relatorio) > 1956)
        relatorio = PrimeirosCaracteres(relatorio, 1956) + "\r\nResultado maior que o tamanho permitido...";
    if (kdt::Trim(relatorio).empty()) return;

    const std::string assunto = "[INCONSISTÊNCIAS MOVIMENTAÇÕES LOCAÇÕES]";
    const int usuario = Aplicacao->Usuario();
    db::Params chave{{"Usuario", usuario}, {"Assunto", assunto}};
    const auto anteriores =
        Db().Query(
                "select ID from GER_MENSAGEM where USUARIO_ORIGEM = :Usuario and USUARIO_DESTINO = 0 and "
                "ASSUNTO = :Assunto and SITUACAO in ('L', 'N')",
                chave)
            .Rows();
    // A single earlier message in status L or N is replaced by the new one. When two or more are
    // found, none is deleted and the new one is added to them.
    if (anteriores.size() == 1)
        Db().Execute("delete from GER_MENSAGEM where ID = :Id", {{"Id", anteriores.front()["ID"].AsInteger()}});
    // Usuario and Assunto carry over from the lookup, so the next run finds this message under the
    // same key.
    db::Params p = chave;
    p.Add("Data", db::Value::DateTime(Aplicacao->DataHora(false, true)));
    p.Add("Mensagem", relatorio);
    p.Add("Situacao", std::string(m == 'A' || m == 'E' ? "L" : "N"));
    Db().Execute(
        "insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, SITUACAO) "
        "values (:Data, :Usuario, 0, :Assunto, :Mensagem, :Situacao)",
        p);
    if ((m == 'A' || m == 'L') && cbPfMensagem)
        cbPfMensagem->Execute(nlohmann::json(
            "mtWarning#$#Encontrada inconsistências nas referências das Notas Fisicais de locações com as "
            "movimentações dos contratos."));
}

}  // namespace dms
