// Database free-space check and the database updater service's last fetch.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"

namespace dms {

namespace {

// Sizes come out in MB (bytes / 1048576). Free space is summed per tablespace before the join,
// since joining the raw free extents would repeat the data file rows and inflate their sums;
// max(F.LIVRE) then just picks that one total. A completely full tablespace has no row in
// DBA_FREE_SPACE, hence the left join and the nvl to 0.
const char* const kSqlOracle =
    "select TABLESPACE_NAME, AUTOEXTENSIBLE, TAMANHO_MAXIMO, TAMANHO_REAL, ESPACO_OCUPADO, PERCENTUAL_LIVRE from ("
    "select D.TABLESPACE_NAME, D.AUTOEXTENSIBLE, round(sum(D.MAXBYTES) / 1048576) TAMANHO_MAXIMO, "
    "round(sum(D.BYTES) / 1048576) TAMANHO_REAL, "
    "round((sum(D.BYTES) - nvl(max(F.LIVRE), 0)) / 1048576) ESPACO_OCUPADO, "
    "nvl(100 * max(F.LIVRE) / sum(D.BYTES), 0) PERCENTUAL_LIVRE "
    "from SYS.DBA_DATA_FILES D join SYS.DBA_TABLESPACES T on T.TABLESPACE_NAME = D.TABLESPACE_NAME "
    "left join (select TABLESPACE_NAME, sum(BYTES) LIVRE from SYS.DBA_FREE_SPACE group by TABLESPACE_NAME) F "
    "on F.TABLESPACE_NAME = D.TABLESPACE_NAME "
    "where D.TABLESPACE_NAME not in ('SYSAUX', 'SYSTEM') and T.CONTENTS = 'PERMANENT' "
    "group by D.TABLESPACE_NAME, D.AUTOEXTENSIBLE) order by TAMANHO_REAL desc";

// SIZE, MAX_SIZE and SpaceUsed count 8 KB pages, so dividing by 128 gives MB: 12800 pages are 100
// MB, and with 9600 used the free share is 25. An unlimited file has MAX_SIZE -1, which rounds to
// 0 MB and so reads as "no limit" in the loop below.
const char* const kSqlSqlServer =
    "select NAME TABLESPACE_NAME, case when GROWTH = 0 then 'NO' else 'YES' end AUTOEXTENSIBLE, "
    "round(MAX_SIZE / 128.0, 0) TAMANHO_MAXIMO, round(SIZE / 128.0, 0) TAMANHO_REAL, "
    "round(SIZE / 128.0 - case when round(SIZE / 128.0, 0) = 0 then 1 - FILEPROPERTY(NAME, 'SpaceUsed') / 128.0 "
    "else SIZE / 128.0 - FILEPROPERTY(NAME, 'SpaceUsed') / 128.0 end, 0) ESPACO_OCUPADO, "
    "isnull(round(100 * (SIZE / 128.0 - FILEPROPERTY(NAME, 'SpaceUsed') / 128.0) / (SIZE / 128.0), 2), 0.00) "
    "PERCENTUAL_LIVRE from SYS.DATABASE_FILES where TYPE_DESC = 'ROWS'";

// Firebird keeps no free-page count nor a size limit per file: the database
// is one auto-growing file whose allocated pages count as used, so only the
// whole-database limit of the branch applies to it.
const char* const kSqlFirebird =
    "select trim(MON$DATABASE_NAME) TABLESPACE_NAME, 'YES' AUTOEXTENSIBLE, 0 TAMANHO_MAXIMO, "
    "round(cast(MON$PAGES as double precision) * MON$PAGE_SIZE / 1048576) TAMANHO_REAL, "
    "round(cast(MON$PAGES as double precision) * MON$PAGE_SIZE / 1048576) ESPACO_OCUPADO, "
    "0 PERCENTUAL_LIVRE from MON$DATABASE";

// The placeholders take the tablespace name and then the free percentage, in that order. The texts
// are plain pointers rather than compile-time formats, so their callers wrap them in fmt::runtime.
const char* const kMsgAutoExpansivel =
    "O tamanho da tablespace <{}> precisará ser aumentado em breve e a mesma não está definida como "
    "autoexpansível. Percentual de espaço livre [{}]. Em caso de dúvidas contate seu administrador do banco de dados.";
const char* const kMsgTamanhoMaximo =
    "O tamanho da tablespace <{}> precisará ser aumentado em breve e a mesma já está com o seu tamanho máximo. "
    "Percentual de espaço livre [{}]. Em caso de dúvidas contate seu administrador do banco de dados.";
const char* const kMsgBase =
    "O tamanho máximo da base de dados definido em Empresas e Revendas, aba [Parâmetros], subaba [Troca de "
    "Senha/Banco de Dados] está para ser atingido. Percentual de espaço livre [{}]. Em caso de dúvidas contate seu "
    "administrador do banco de dados.";
const char* const kMsgAtualizador =
    "O serviço [Vesk - Serviço atualizador da base de dados] deve ser instalado e precisa estar em execução no "
    "Windows da máquina servidora de aplicação!";

// "[%f]": fixed point, two decimals, the decimal comma of the dealership.
std::string Percentual(double v) {
    // Formatting here ignores the locale, so the separator to replace is a point: 7.456 gives
    // "7.46" and then "7,46".
    std::string s = fmt::format("{:.2f}", v);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// With no callback the warning is simply dropped, so the checks can also run unattended.
void Avisa(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json("mtWarning#$#" + texto));
}

}  // namespace

// Two independent checks run in turn. The space check needs a positive PCT_LIVRE_BD and lets
// database errors reach the caller, in which case the updater check is not run; the updater check
// runs whatever the percentage is.
void TdmFuncoesGeraisServer::VerificaTablespaces(transport::Callback* cbPfMensagem) {
    auto par = Db().Query("select PCT_LIVRE_BD, TAMANHO_MAXIMO_BD from GER_REVENDA where EMPRESA = 1 and REVENDA = 1")
                   .OptionalRow();
    // Without the settings row both limits are 0, which turns the space check off.
    const double pctLivre = par ? (*par)["PCT_LIVRE_BD"].AsFloat() : 0.0;
    const double tamanhoMaximoBD = par ? (*par)["TAMANHO_MAXIMO_BD"].AsFloat() : 0.0;
    const std::string banco = Aplicacao ? Aplicacao->BancoDados() : std::string();

    if (pctLivre > 0) {
        // Every name other than the two tested, including the empty one used when there is no
        // Aplicacao, selects the Firebird query.
        const char* sql = banco == "ORACLE" ? kSqlOracle : banco == "SQLSERVER" ? kSqlSqlServer : kSqlFirebird;
        double usado = 0;
        for (const db::Row& r : Db().QueryRaw(sql).Rows()) {
            const std::string nome = r["TABLESPACE_NAME"].AsString();
            const int livre = r["PERCENTUAL_LIVRE"].AsInteger();
            const double ocupado = static_cast<double>(r["ESPACO_OCUPADO"].AsInteger());
            const double maximo = r["TAMANHO_MAXIMO"].AsFloat();
            // A file that cannot grow is judged on its current size alone. The continue skips the
            // maximum-size test, so its used space has to be added to the total here.
            if (livre <= pctLivre && r["AUTOEXTENSIBLE"].AsString() == "NO") {
                Avisa(cbPfMensagem,
                      fmt::format(fmt::runtime(kMsgAutoExpansivel), nome, Percentual(r["PERCENTUAL_LIVRE"].AsFloat())));
                usado += ocupado;
                continue;
            }
            // A growing file is measured against its maximum instead: 950 MB used of 1000 leaves
            // 5, which warns when the limit is 10. A maximum of 0 means none is known and would
            // divide by zero.
            if (livre <= pctLivre && maximo > 0) {
                const double livreMaximo = 100 - ocupado / maximo * 100;
                if (livreMaximo <= pctLivre)
                    Avisa(cbPfMensagem, fmt::format(fmt::runtime(kMsgTamanhoMaximo), nome, Percentual(livreMaximo)));
            }
            usado += ocupado;
        }
        // Both figures are in MB: 45000 used of 50000 leaves 10 percent. Past the limit the result
        // turns negative and still warns.
        if (tamanhoMaximoBD > 0) {
            const double livreBase = 100 - usado * 100 / tamanhoMaximoBD;
            if (livreBase <= pctLivre) Avisa(cbPfMensagem, fmt::format(fmt::runtime(kMsgBase), Percentual(livreBase)));
        }
    }

    // The updater service: any error here is left aside.
    try {
        // Both forms give the days since the last fetch as a fraction with four decimals.
        const char* sqlDias =
            banco == "ORACLE"
                ? "select round(SYSDATE - ULTIMA_BUSCA_SCRIPT, 4) DIAS from GER_EMPRESA where EMPRESA = 1"
                : "select cast(CURRENT_TIMESTAMP - ULTIMA_BUSCA_SCRIPT as numeric(18, 4)) DIAS from GER_EMPRESA "
                  "where EMPRESA = 1";
        auto dias = Db().QueryRaw(sqlDias).OptionalScalar<double>();
        // The margin of 0.0005 day is about 43 seconds, so 1.0003 days passes and 1.0010 warns.
        if (dias && *dias - 1 > 0.0005) {
            db::Params p;
            p.Add("Usuario", Aplicacao ? Aplicacao->Usuario() : 0);
            p.Add("DtaErro", db::Value::DateTime(Aplicacao ? Aplicacao->DataHora(false, true) : 0.0));
            p.Add("Mensagem", std::string(kMsgAtualizador));
            Db().Execute(
                "insert into GER_LOG_ERRO (USUARIO, DTA_ERRO, FORMULARIO, EMESSAGE, SQL, MENSAGEM, EMPRESA, REVENDA, "
                "VESK_DMS) values (:Usuario, :DtaErro, null, null, null, :Mensagem, null, null, 'B')",
                p);
            // The callback comes after the log row, so an insert that throws also skips this
            // message.
            Avisa(cbPfMensagem, kMsgAtualizador);
        }
    } catch (const std::exception&) {
    }
}

}  // namespace dms
