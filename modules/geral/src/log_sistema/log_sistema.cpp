// The audit-trigger generator (see log_sistema.h).
#include "log_sistema.h"

#include <string_view>

#include "dms/db/connection.h"
#include "dms/db/provider.h"
#include "dms/db/query.h"
#include "kdt/strings.h"

namespace dms::geral1 {

namespace {

// The trigger templates. Each marker is replaced by plain text.
constexpr std::string_view kOraCabeca =
    R"__(create or replace trigger /*NOME_TRIGGER*/ after /*TIPO*/ /*CAMPOS*/ on /*TABELA*/ for each row declare     VID number(15);     VUSUTESSAL number(5);     /*CHA_NUM*/     /*CHA_CHA*/     /*CHA_DAT*/     VVALOLDCHA varchar2(4000);     VVALNEWCHA varchar2(4000);     VMACHINE varchar2(64);     VOSUSER  varchar2(30);     VPROGRAMA varchar2(64);     cursor CUR_TRG_PK is         select UTC.COLUMN_NAME, UTC.DATA_TYPE         from USER_TAB_COLUMNS UTC              inner join USER_CONSTRAINTS UCO on                   (UTC.TABLE_NAME = UCO.TABLE_NAME)              inner join USER_CONS_COLUMNS UCC on                   (UCO.CONSTRAINT_NAME = UCC.CONSTRAINT_NAME                and UTC.COLUMN_NAME = UCC.COLUMN_NAME)         where UTC.TABLE_NAME = '/*TABELA*/'         and   UCO.CONSTRAINT_TYPE = 'P'; )__";
// Joined to the head for update triggers alone. It is still part of the declaration section, so it
// has to come before the begin that opens kOraCorpo.
constexpr std::string_view kOraCursorCampos =
    R"__(    cursor CUR_TRG_CAMPOS is         select COLUMN_NAME, DATA_TYPE         from USER_TAB_COLUMNS         where TABLE_NAME = '/*TABELA*/'         and   /*CAMPOS_ASPAS*/; )__";
// Opens the block, the if and the loop over the key columns, and leaves all three open for
// kOraFimAlteracao or kOraFim to close. The log row is inserted before the loop because the key
// and value rows reuse its VID. max(USUARIO) gives one row even when no session matches, so that
// select raises no NO_DATA_FOUND and the user becomes null.
constexpr std::string_view kOraCorpo =
    R"__(begin   if (/*ACAO*/)      /*CAMPOS_COMANDO*/ then     select GER_LOG_SEQ.NEXTVAL     into VID     from DUAL;     VUSUTESSAL := -1;     select max(USUARIO)     into VUSUTESSAL     from GER_SESSAO_USUARIO     where ID_BANCO = USERENV('SESSIONID');     select distinct            MACHINE           ,OSUSER           ,PROGRAM       into VMACHINE, VOSUSER, VPROGRAMA       from V$SESSION       where AUDSID = USERENV('SESSIONID');     insert into GER_LOG_SISTEMA       (LOG_NUM, TABELA, DATA_HORA, TIPO,        COMPUTADOR, USUARIO, PROGRAMA, USUARIO_TESSAL)       values       (VID, '/*TABELA*/', SYSDATE, '/*SIGLA_TIPO*/',        VMACHINE, VOSUSER, VPROGRAMA, VUSUTESSAL);     for TMP_CURSOR in CUR_TRG_PK loop )__";
// Body of the key loop for numeric columns. It uses VCHAVENUM, which the head declares just when
// the key has a NUMBER column, so the block and the declaration must be added under the same
// condition.
constexpr std::string_view kOraChaveNum =
    R"__(      if (TMP_CURSOR.DATA_TYPE = 'NUMBER') then         /*CASE_NUMERICO*/         insert into GER_LOG_CHAVE_NUMBER           (LOG_NUM, CAMPO, VALOR)           values           (VID, TMP_CURSOR.COLUMN_NAME, VCHAVENUM);       end if; )__";
// CHAR and VARCHAR2 keys share one variable and one log table, hence one block with a double test.
constexpr std::string_view kOraChaveCha =
    R"__(      if (TMP_CURSOR.DATA_TYPE = 'CHAR') or          (TMP_CURSOR.DATA_TYPE = 'VARCHAR2') then         /*CASE_CHAR*/         insert into GER_LOG_CHAVE_VARCHAR           (LOG_NUM, CAMPO, VALOR)           values           (VID, TMP_CURSOR.COLUMN_NAME, VCHAVECHA);       end if; )__";
// Counterpart for DATE keys, tied in the same way to the VCHAVEDAT declaration in the head.
constexpr std::string_view kOraChaveDat =
    R"__(      if (TMP_CURSOR.DATA_TYPE = 'DATE') then         /*CASE_DATA*/         insert into GER_LOG_CHAVE_DATE           (LOG_NUM, CAMPO, VALOR)           values           (VID, TMP_CURSOR.COLUMN_NAME, VCHAVEDAT);       end if; )__";
// Ends the key loop, then writes the old and new value of each audited column. The else branch
// clears both variables, so a column that was not updated cannot inherit the values of the
// previous turn, and a pair of nulls writes no row. The case needs at least one when branch, which
// ConfereNomes ensures by refusing an update trigger without columns.
constexpr std::string_view kOraFimAlteracao =
    R"__(    end loop;     for TMP_CURSOR in CUR_TRG_CAMPOS loop       if (TMP_CURSOR.DATA_TYPE = 'CHAR') or          (TMP_CURSOR.DATA_TYPE = 'VARCHAR2') or          (TMP_CURSOR.DATA_TYPE = 'CLOB') or          (TMP_CURSOR.DATA_TYPE = 'NUMBER') or          (TMP_CURSOR.DATA_TYPE = 'DATE') then         case /*CASE_WHEN*/              else                   VVALOLDCHA := null;                   VVALNEWCHA := null;         end case;         if (VVALOLDCHA is not null) or            (VVALNEWCHA is not null) then           insert into GER_LOG_SISTEMA_CLOB             (LOG_NUM, CAMPO, VAL_ANTERIOR, VAL_POSTERIOR)             values             (VID, TMP_CURSOR.COLUMN_NAME, VVALOLDCHA, VVALNEWCHA);         end if;       end if;     end loop;   end if; end;)__";
// Ending for insert and delete: it closes the loop, the if and the block, so these triggers log
// the key but no column values.
constexpr std::string_view kOraFim =
    R"__(    end loop;   end if; end;)__";
// The three key variables sit in the middle of a comma-separated declare list, so their
// replacement text must carry its own trailing comma or be empty.
constexpr std::string_view kSqlCabeca =
    R"__(create trigger /*NOME_TRIGGER*/ on /*TABELA*/ after /*TIPO*/ as begin   declare     @VID numeric(15),     @VUSUTESSAL numeric(5),     /*CHA_NUM*/     /*CHA_CHA*/     /*CHA_DAT*/     @VVALOLDCHA varchar(max),     @VVALNEWCHA varchar(max),     @VMACHINE varchar(64),     @VOSUSER varchar(30),     @VPROGRAMA varchar(64),     @NOMECOL varchar(30),     @TIPOCOL varchar(30);   declare     CUR_TRG_PK cursor for         select COL.COLUMN_NAME, COL.DATA_TYPE         from INFORMATION_SCHEMA.COLUMNS COL              inner join INFORMATION_SCHEMA.TABLE_CONSTRAINTS TCO on                  (COL.TABLE_NAME = TCO.TABLE_NAME)              inner join INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE CCU on                  (TCO.CONSTRAINT_NAME = CCU.CONSTRAINT_NAME               and COL.COLUMN_NAME = CCU.COLUMN_NAME)         where COL.TABLE_NAME = '/*TABELA*/'        and   TCO.CONSTRAINT_TYPE = 'PRIMARY KEY';)__";
// Declared ahead of the if in kSqlCorpo, so the cursor exists whether or not the test succeeds,
// and kSqlFimAlteracao has to release it on both paths.
constexpr std::string_view kSqlCursorCampos =
    R"__( declare   CUR_TRG_CAMPOS cursor for       select COLUMN_NAME, DATA_TYPE       from INFORMATION_SCHEMA.COLUMNS       where TABLE_NAME = '/*TABELA*/'       and   /*CAMPOS_ASPAS*/; )__";
// Fetches the first key column before the while because @@FETCH_STATUS reports on the latest
// fetch. The loop is left open: the key blocks follow, and either ending starts with the next
// fetch, without which the loop would never advance.
constexpr std::string_view kSqlCorpo =
    R"__(if (/*ACAO*/)    /*CAMPOS_COMANDO*/ begin   select @VID = next value for GER_LOG_SEQ;   select @VUSUTESSAL = -1;   select @VUSUTESSAL = max(USUARIO)   from GER_SESSAO_USUARIO   where ID_BANCO = @@SPID;   select @VMACHINE = HOSTNAME,          @VOSUSER = NT_USERNAME,          @VPROGRAMA = PROGRAM_NAME   from sys.sysprocesses   where spid = @@SPID;   insert into GER_LOG_SISTEMA     (LOG_NUM, TABELA, DATA_HORA, TIPO,      COMPUTADOR, USUARIO, PROGRAMA, USUARIO_TESSAL)     values     (@VID, '/*TABELA*/', CURRENT_TIMESTAMP, '/*SIGLA_TIPO*/',      @VMACHINE, @VOSUSER, @VPROGRAMA, @VUSUTESSAL);   open CUR_TRG_PK;   fetch next from CUR_TRG_PK into @NOMECOL, @TIPOCOL;   while @@FETCH_STATUS = 0   begin)__";
// Compares with the lower-case type name that INFORMATION_SCHEMA reports, the same spelling that
// TextoSqlServer hands to Agrupa. The two must change together.
constexpr std::string_view kSqlChaveNum =
    R"__(      if (@TIPOCOL = 'numeric')       begin            /*CASE_NUMERICO*/            insert into GER_LOG_CHAVE_NUMBER              (LOG_NUM, CAMPO, VALOR)              values              (@VID, @NOMECOL, @VCHAVENUM);       end;)__";
// Covers both text types, since they share @VCHAVECHA and the VARCHAR key table.
constexpr std::string_view kSqlChaveCha =
    R"__(      if (@TIPOCOL = 'char') or          (@TIPOCOL = 'varchar')       begin            /*CASE_CHAR*/            insert into GER_LOG_CHAVE_VARCHAR              (LOG_NUM, CAMPO, VALOR)              values              (@VID, @NOMECOL, @VCHAVECHA);       end;)__";
// Used for datetime keys; it relies on @VCHAVEDAT having been declared in the head.
constexpr std::string_view kSqlChaveDat =
    R"__(      if (@TIPOCOL = 'datetime')       begin            /*CASE_DATA*/            insert into GER_LOG_CHAVE_DATE              (LOG_NUM, CAMPO, VALOR)              values              (@VID, @NOMECOL, @VCHAVEDAT);       end;)__";
// Finishes the key cursor before opening the column cursor, as both loops use @NOMECOL, @TIPOCOL
// and @@FETCH_STATUS. The else at the end belongs to the if of kSqlCorpo: when no audited column
// was updated, neither cursor was opened, so they are deallocated without a close.
constexpr std::string_view kSqlFimAlteracao =
    R"__(      fetch next from CUR_TRG_PK into @NOMECOL, @TIPOCOL;     end;     close CUR_TRG_PK;     deallocate CUR_TRG_PK;     open CUR_TRG_CAMPOS;     fetch next from CUR_TRG_CAMPOS into @NOMECOL, @TIPOCOL;     while @@FETCH_STATUS = 0     begin       if (@TIPOCOL = 'char') or          (@TIPOCOL = 'varchar') or          (@TIPOCOL = 'numeric') or          (@TIPOCOL = 'datetime') or          (@TIPOCOL = 'date')       begin         /*CASE_WHEN*/         if (@VVALOLDCHA is not null) or            (@VVALNEWCHA is not null)         begin           insert into GER_LOG_SISTEMA_CLOB             (LOG_NUM, CAMPO, VAL_ANTERIOR, VAL_POSTERIOR)             values             (@VID, @NOMECOL, @VVALOLDCHA, @VVALNEWCHA);         end;       end;       fetch next from CUR_TRG_CAMPOS into @NOMECOL, @TIPOCOL;     end;   close CUR_TRG_CAMPOS;   deallocate CUR_TRG_CAMPOS;   end;   else   begin     deallocate CUR_TRG_CAMPOS;     deallocate CUR_TRG_PK;   end; end; )__";
// Insert and delete declare no column cursor, so just the key cursor is closed and released here.
constexpr std::string_view kSqlFim =
    R"__(      fetch next from CUR_TRG_PK into @NOMECOL, @TIPOCOL;     end;     close CUR_TRG_PK;     deallocate CUR_TRG_PK;   end; end;)__";

// Used for Oracle and SQL Server. The maximum has fifteen digits and so fits the fifteen-digit VID
// of both templates. Numbers are unique but may have gaps, because cached or rolled-back values
// are not given out again.
constexpr std::string_view kCriaSequencia =
    "CREATE SEQUENCE GER_LOG_SEQ MINVALUE 1 MAXVALUE 999999999999999  START WITH 1 INCREMENT BY 1 CACHE 20";

// Reads the same key columns that the trigger's own cursor will find at run time, so the branches
// built from this result cover what the cursor returns. The table name is compared as given and
// must match the dictionary's spelling, upper case for unquoted names.
constexpr std::string_view kChavesOracle =
    "select distinct UTC.COLUMN_NAME, UTC.DATA_TYPE from USER_TAB_COLUMNS UTC "
    "inner join USER_CONSTRAINTS UCO on (UTC.TABLE_NAME = UCO.TABLE_NAME) "
    "inner join USER_CONS_COLUMNS UCC on (UCO.CONSTRAINT_NAME = UCC.CONSTRAINT_NAME "
    "and UTC.COLUMN_NAME = UCC.COLUMN_NAME) "
    "where UTC.TABLE_NAME = :Tabela and UCO.CONSTRAINT_TYPE = 'P'";

// Same role for SQL Server; DATA_TYPE comes back as names such as numeric or varchar, which Agrupa
// compares literally.
constexpr std::string_view kChavesSqlServer =
    "select COL.COLUMN_NAME, COL.DATA_TYPE from INFORMATION_SCHEMA.COLUMNS COL "
    "inner join INFORMATION_SCHEMA.TABLE_CONSTRAINTS TCO on (COL.TABLE_NAME = TCO.TABLE_NAME) "
    "inner join INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE CCU on (TCO.CONSTRAINT_NAME = CCU.CONSTRAINT_NAME "
    "and COL.COLUMN_NAME = CCU.COLUMN_NAME) "
    "where COL.TABLE_NAME = :Tabela and TCO.CONSTRAINT_TYPE = 'PRIMARY KEY'";

// Firebird's catalogue: the key columns in key order with their field types.
constexpr std::string_view kChavesFirebird =
    "select trim(SEG.RDB$FIELD_NAME) as COLUMN_NAME, FLD.RDB$FIELD_TYPE as FIELD_TYPE "
    "from RDB$RELATION_CONSTRAINTS RCO "
    "inner join RDB$INDEX_SEGMENTS SEG on SEG.RDB$INDEX_NAME = RCO.RDB$INDEX_NAME "
    "inner join RDB$RELATION_FIELDS RFL on RFL.RDB$RELATION_NAME = RCO.RDB$RELATION_NAME "
    "and RFL.RDB$FIELD_NAME = SEG.RDB$FIELD_NAME "
    "inner join RDB$FIELDS FLD on FLD.RDB$FIELD_NAME = RFL.RDB$FIELD_SOURCE "
    "where RCO.RDB$RELATION_NAME = :Tabela and RCO.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
    "order by SEG.RDB$FIELD_POSITION";

// Returns every column of the table; CamposFirebird picks the audited ones by name. The type is
// held by the field's source in RDB$FIELDS, hence the join, and the trim removes the padding of
// the catalogue's fixed-length names.
constexpr std::string_view kColunasFirebird =
    "select trim(RFL.RDB$FIELD_NAME) as COLUMN_NAME, FLD.RDB$FIELD_TYPE as FIELD_TYPE "
    "from RDB$RELATION_FIELDS RFL "
    "inner join RDB$FIELDS FLD on FLD.RDB$FIELD_NAME = RFL.RDB$FIELD_SOURCE "
    "where RFL.RDB$RELATION_NAME = :Tabela";

// Firebird field types grouped as the key tables take them.
std::string GrupoFirebird(int tipo) {
    // Several codes fall into one group, for example 14, 37 and 40 all give CHAR, so TextoFirebird
    // can choose the key table from the group name alone.
    switch (tipo) {
        case 7: case 8: case 9: case 10: case 16: case 27: return "NUMBER";
        case 14: case 37: case 40: return "CHAR";
        case 12: case 13: case 35: return "DATE";
        // Kept apart because TextoFirebird logs a BLOB column without the cast it applies to the
        // other groups.
        case 261: return "BLOB";
        // A key column of this group gets no key row, while an audited column of this group is
        // still logged through a cast to text.
        default: return "OTHER";
    }
}

// Replaces every occurrence of a marker (a marker met twice, as the table name
// in the head and in its cursor, must not stay in the statement).
void Troca(std::string& texto, std::string_view marcador, std::string_view valor) {
    // Outside quotes a marker that is left over reads as an SQL comment, so the database would
    // ignore it without an error. Inside quotes, as with the table name in the cursors, it would
    // be compared as literal text and match nothing.
    texto = kdt::SubstituiStr(texto, marcador, valor);
}

std::string Acao(char tipo) {
    switch (tipo) {
        case 'E': return "delete";
        case 'I': return "insert";
        default: return "update";
    }
}

bool Contem(const std::vector<std::string>& tipos, std::string_view tipo) {
    for (const auto& t : tipos)
        if (t == tipo) return true;
    return false;
}

// The key columns split by type group, with the first type met of each group.
struct Grupos {
    // Names in the order the catalogue query returned them; an empty list means that the block and
    // variable of that group are left out of the trigger.
    std::vector<std::string> num, cha, dat;
    // Holds at most one type name per group. A key with a CHAR and then a VARCHAR2 column leaves
    // just "CHAR" here, so a test for the text group has to ask for both names.
    std::vector<std::string> tipos;
};

// Serves the Oracle and SQL Server builders, which pass their own type names. The comparison is
// exact and case-sensitive, and a key column of any other type lands in no list, so it gets no
// branch in the trigger.
Grupos Agrupa(const std::vector<ColunaGatilho>& chaves, std::string_view tNum, std::string_view tChar,
              std::string_view tVarchar, std::string_view tDate) {
    Grupos g;
    for (const auto& c : chaves) {
        if (c.tipo == tNum) {
            // The type is noted before the name is added; after the push the list would no longer
            // be empty and the type would never be recorded.
            if (g.num.empty()) g.tipos.push_back(c.tipo);
            g.num.push_back(c.nome);
        } else if (c.tipo == tChar || c.tipo == tVarchar) {
            // With char COD followed by varchar SERIE, tipos gets "char" once and cha gets both
            // names.
            if (g.cha.empty()) g.tipos.push_back(c.tipo);
            g.cha.push_back(c.nome);
        } else if (c.tipo == tDate) {
            if (g.dat.empty()) g.tipos.push_back(c.tipo);
            g.dat.push_back(c.nome);
        }
    }
    return g;
}

// Builds a PL/SQL case statement that copies the key column named by the cursor into the variable.
// For COD, VCHAVENUM and 'E' the branch reads when TMP_CURSOR.COLUMN_NAME = 'COD' then VCHAVENUM
// := :OLD.COD. A delete has no new values, so it reads :OLD; the other actions read :NEW. Callers
// must pass at least one column, since a case without a when does not compile.
std::string SeletorOracle(const std::vector<std::string>& colunas, std::string_view variavel, char tipo) {
    std::string s = " case ";
    for (const auto& c : colunas)
        s += " when TMP_CURSOR.COLUMN_NAME = '" + c + "' then " + std::string(variavel) + " := " +
             (tipo == 'E' ? ":OLD" : ":NEW") + "." + c + ";";
    // There is no else, so PL/SQL raises CASE_NOT_FOUND for a name without a branch. If a column
    // joins the primary key later, the trigger has to be created again.
    return s + " end case; ";
}

// The SQL Server form is a select that assigns a case expression, reading the row from DELETED for
// a delete and from INSERTED otherwise. An unmatched name gives null here instead of an error. One
// case expression has a single result type, which is why each call receives the columns of one
// type group.
std::string SeletorSqlServer(const std::vector<std::string>& colunas, std::string_view variavel, char tipo) {
    std::string s = "select " + std::string(variavel) + " = case ";
    for (const auto& c : colunas) s += " when @NOMECOL = '" + c + "' then " + c;
    return s + " end from " + (tipo == 'E' ? " DELETED; " : " INSERTED; ");
}

// Adds the audited columns to the action test. For A and B on Oracle the result is and
// ((UPDATING('A')) or(UPDATING('B'))). Both UPDATING and update() are true when the statement
// assigns the column, even if the value stays the same.
std::string TesteColunas(const std::vector<std::string>& campos, bool oracle) {
    std::string s = " and (";
    for (const auto& c : campos)
        s += oracle ? "(UPDATING('" + c + "')) or" : "(update(" + c + ")) or";
    // Each turn of the loop leaves a trailing or; the last one is cut off before the closing
    // parenthesis.
    if (s.size() >= 3 && s.compare(s.size() - 3, 3, " or") == 0) s.erase(s.size() - 3);
    return s + ")";
}

}  // namespace

// Builds an IN condition from literals and splits long lists, because Oracle rejects more than
// 1000 expressions in one list. With 2000 values it makes lists of 995, 995 and 10 joined by or.
std::string TLogSistema::AjustaInSelect(const std::string& pCampo, const std::vector<std::string>& pValores) {
    constexpr std::size_t kMaximo = 995;
    std::vector<std::string> listas;
    for (std::size_t i = 0; i < pValores.size(); i += kMaximo) {
        std::string lista;
        for (std::size_t j = i; j < pValores.size() && j < i + kMaximo; ++j) {
            if (!lista.empty()) lista += ",";
            lista += '\'';
            // Quotes inside a value are doubled so that they do not end the SQL literal early: O'X
            // becomes 'O''X'.
            lista += kdt::SubstituiStr(pValores[j], "'", "''");
            lista += '\'';
        }
        listas.push_back(pCampo + " in (" + lista + ")");
    }
    // With no values the loop builds no list, and this keeps the condition well formed, as IN ()
    // would be a syntax error.
    if (listas.empty()) return pCampo + " in ('')";
    if (listas.size() == 1) return listas.front();
    // The outer parentheses matter because the templates place this condition after an and.
    // Without them the or would bind more loosely, and the later lists would also match columns of
    // other tables.
    std::string s = "(";
    for (std::size_t i = 0; i < listas.size(); ++i) {
        if (i > 0) s += " or ";
        s += listas[i];
    }
    return s + ")";
}

// Returns an error message, or an empty string when everything is accepted, and fills pLista with
// the trimmed column names. Names are pasted into DDL, where bound parameters cannot stand in for
// identifiers, so this check must run before any text is built. After an error pLista may hold the
// columns read up to that point.
std::string TLogSistema::ConfereNomes(const std::string& pGatilho, const std::string& pTabela,
                                      const std::string& pTipo, const std::string& pCampos,
                                      std::vector<std::string>& pLista) {
    pLista.clear();
    if (!db::IsSafeIdentifier(pGatilho)) return "Nome de trigger inválido: " + pGatilho;
    if (!db::IsSafeIdentifier(pTabela)) return "Nome de tabela inválido: " + pTabela;
    // Exactly one capital letter is accepted; the callers depend on it when they take the first
    // character and write it between quotes in the trigger.
    if (pTipo.size() != 1 || !((pTipo[0] >= 'A' && pTipo[0] <= 'Z'))) return "Tipo de trigger inválido: " + pTipo;
    // Items are read by position from 1 until an empty one. For "A,B," the third item is empty and
    // nothing follows it, so the loop ends with two columns; for "A,,B" the second is empty but B
    // follows, so the list is refused.
    for (int i = 1;; ++i) {
        const std::string campo = kdt::Trim(kdt::SeparaCampos(pCampos, i, ","));
        if (campo.empty()) {
            // an empty item inside the list is as bad as a wrong name
            if (kdt::SeparaCampos(pCampos, i + 1, ",").empty()) break;
            return "Nome de coluna inválido na lista: " + pCampos;
        }
        if (!db::IsSafeIdentifier(campo)) return "Nome de coluna inválido: " + campo;
        pLista.push_back(campo);
    }
    // Insert and delete log no column values and so need no list. For an update an empty list
    // would leave the column test and the case branches without content.
    const bool alteracao = pTipo != "E" && pTipo != "I";
    if (alteracao && pLista.empty()) return "Informe as colunas auditadas da tabela " + pTabela + ".";
    return {};
}

// Keeps a plain pointer, so the connection must outlive this object's use of it. A null or closed
// connection is refused with false, and a connection accepted earlier then stays in place.
bool TLogSistema::SetaConexao(db::Connection* pConexao) {
    if (!pConexao || !pConexao->Connected()) return false;
    Conexao = pConexao;
    return true;
}

// Returns each primary key column with its type: group names for Firebird, the catalogue's own
// type names for the others. A table without a primary key gives an empty list, and its trigger
// then logs no key rows.
std::vector<ColunaGatilho> TLogSistema::ChavesDaTabela(const std::string& pTabela, const std::string& pBancoDados) {
    std::vector<ColunaGatilho> chaves;
    if (pBancoDados == "INTERBASE") {
        // Firebird stores unquoted names in upper case, so the table name is raised before the
        // comparison.
        for (const db::Row& r : Conexao->QueryRaw(kChavesFirebird, {{"Tabela", kdt::UpperCase(pTabela)}}).Rows())
            chaves.push_back({kdt::Trim(r["COLUMN_NAME"].AsString()), GrupoFirebird(r["FIELD_TYPE"].AsInteger())});
        return chaves;
    }
    // Any kind other than INTERBASE and ORACLE is treated as SQL Server, as in CriaGatilho.
    const auto sql = pBancoDados == "ORACLE" ? kChavesOracle : kChavesSqlServer;
    for (const db::Row& r : Conexao->QueryRaw(sql, {{"Tabela", pTabela}}).Rows())
        chaves.push_back({kdt::Trim(r["COLUMN_NAME"].AsString()), kdt::Trim(r["DATA_TYPE"].AsString())});
    return chaves;
}

// Resolves the requested columns against the catalogue to obtain their types, keeping the order of
// the request. The types are needed because TextoFirebird logs a BLOB differently from the rest.
std::vector<ColunaGatilho> TLogSistema::CamposFirebird(const std::string& pTabela,
                                                       const std::vector<std::string>& pCampos) {
    std::vector<ColunaGatilho> colunas;
    for (const db::Row& r : Conexao->QueryRaw(kColunasFirebird, {{"Tabela", kdt::UpperCase(pTabela)}}).Rows())
        colunas.push_back({kdt::Trim(r["COLUMN_NAME"].AsString()), GrupoFirebird(r["FIELD_TYPE"].AsInteger())});
    std::vector<ColunaGatilho> auditadas;
    for (const auto& campo : pCampos) {
        // Upper-cased to match the catalogue, so a request for nome finds NOME, and the spelling
        // used in the trigger is the catalogue's.
        const std::string nome = kdt::UpperCase(campo);
        bool achou = false;
        for (const auto& c : colunas) {
            if (c.nome == nome) {
                auditadas.push_back(c);
                achou = true;
                break;
            }
        }
        // The exception is caught in CriaGatilho, which returns its text, so no trigger is created
        // with part of the columns.
        if (!achou) throw std::runtime_error("Coluna " + campo + " não existe na tabela " + pTabela + ".");
    }
    return auditadas;
}

// Checks the names, makes sure the sequence is there, reads the key, builds the text for the
// database kind and runs it. An empty result means success; otherwise it is the message to show.
std::string TLogSistema::CriaGatilho(const std::string& pGatilho, const std::string& pTabela,
                                     const std::string& pTipo, const std::string& pCampos,
                                     const std::string& pBancoDados) {
    std::string resposta;
    std::vector<std::string> campos;
    resposta = ConfereNomes(pGatilho, pTabela, pTipo, pCampos, campos);
    if (!resposta.empty()) return resposta;
    if (!Conexao) return "Erro ao criar a Trigger";
    // Valid because ConfereNomes has accepted just one-letter types.
    const char tipo = pTipo[0];
    const bool firebird = pBancoDados == "INTERBASE";
    const bool oracle = pBancoDados == "ORACLE";

    try {
        // Comes before the trigger because every trigger text draws LOG_NUM from this sequence.
        // Firebird gets the short form, as its syntax has no MINVALUE, MAXVALUE or CACHE clauses.
        Conexao->ExecuteDirect(firebird ? std::string("CREATE SEQUENCE GER_LOG_SEQ") : std::string(kCriaSequencia));
    } catch (const std::exception&) {
        // the sequence is there already
    }
    sPvTipoNumber = oracle ? "NUMBER" : firebird ? "NUMBER" : "numeric";
    sPvTipoChar = oracle ? "CHAR" : firebird ? "CHAR" : "char";
    sPvTipoVarchar = oracle ? "VARCHAR2" : firebird ? "CHAR" : "varchar";
    sPvTipoDate = oracle ? "DATE" : firebird ? "DATE" : "datetime";
    // Runs outside the try blocks, so a failing catalogue query leaves this method as an exception
    // and not as a returned message.
    const std::vector<ColunaGatilho> chaves = ChavesDaTabela(pTabela, pBancoDados);

    std::string texto;
    try {
        if (firebird) {
            const bool alteracao = tipo != 'E' && tipo != 'I';
            // Names go in upper case because the table name is also written as a literal into the
            // log row. Columns are looked up for updates alone; the empty list for insert and
            // delete makes the builder skip column values.
            texto = TextoFirebird(kdt::UpperCase(pGatilho), kdt::UpperCase(pTabela), tipo,
                                  alteracao ? CamposFirebird(pTabela, campos) : std::vector<ColunaGatilho>{},
                                  chaves);
        } else if (oracle) {
            texto = TextoOracle(pGatilho, pTabela, tipo, campos, chaves);
        } else {
            // SQL Server's template uses a plain create trigger, so a trigger of the same name
            // must be dropped first. The Oracle and Firebird texts replace an existing one by
            // themselves. The text is built before the drop, so an error while building leaves the
            // present trigger in place.
            texto = TextoSqlServer(pGatilho, pTabela, tipo, campos, chaves);
            try {
                Conexao->ExecuteDirect("drop trigger " + pGatilho);
            } catch (const std::exception&) {
                // no trigger of that name yet
            }
        }
        // The Oracle and Firebird texts contain names with colons, such as :OLD and :VID, which
        // belong to the trigger language and must reach the database unchanged.
        Conexao->ExecuteDirect(texto);
    } catch (const std::exception& e) {
        resposta = e.what();
    }
    return resposta;
}

// Joins the pieces in the order PL/SQL demands: head, column cursor, body, one block for each key
// type present, ending. The loop and if opened by the body are closed by the ending, so no piece
// can be moved alone.
std::string TLogSistema::TextoOracle(const std::string& pGatilho, const std::string& pTabela, char pTipo,
                                     const std::vector<std::string>& pCampos,
                                     const std::vector<ColunaGatilho>& pChaves) {
    const bool alteracao = pTipo != 'E' && pTipo != 'I';
    const Grupos g = Agrupa(pChaves, "NUMBER", "CHAR", "VARCHAR2", "DATE");
    std::string lista;
    // A and B become "A,B", which turns the head into after update of A,B.
    for (const auto& c : pCampos) lista += (lista.empty() ? "" : ",") + c;

    std::string cabeca(kOraCabeca);
    Troca(cabeca, "/*NOME_TRIGGER*/", pGatilho);
    Troca(cabeca, "/*TIPO*/", Acao(pTipo));
    Troca(cabeca, "/*CAMPOS*/", alteracao && !pCampos.empty() ? " of " + lista : " ");
    Troca(cabeca, "/*TABELA*/", pTabela);
    // A key variable is declared under the same condition that adds its block further down; a
    // block without its variable would not compile.
    Troca(cabeca, "/*CHA_NUM*/", Contem(g.tipos, "NUMBER") ? "VCHAVENUM number(17,2);" : "");
    // Asks for both names, since tipos records just the first text type met.
    Troca(cabeca, "/*CHA_CHA*/",
          Contem(g.tipos, "CHAR") || Contem(g.tipos, "VARCHAR2") ? "VCHAVECHA varchar2(100);" : "");
    Troca(cabeca, "/*CHA_DAT*/", Contem(g.tipos, "DATE") ? "VCHAVEDAT date;" : "");
    std::string texto = cabeca;

    if (alteracao) {
        std::string cursor(kOraCursorCampos);
        Troca(cursor, "/*TABELA*/", pTabela);
        Troca(cursor, "/*CAMPOS_ASPAS*/", AjustaInSelect("COLUMN_NAME", pCampos));
        texto += cursor;
    }

    std::string corpo(kOraCorpo);
    // Names the running action for the if and must agree with the event that Acao put in the head.
    Troca(corpo, "/*ACAO*/", pTipo == 'E' ? "DELETING" : pTipo == 'I' ? "INSERTING" : "UPDATING");
    Troca(corpo, "/*CAMPOS_COMANDO*/", alteracao ? TesteColunas(pCampos, true) : "");
    Troca(corpo, "/*TABELA*/", pTabela);
    Troca(corpo, "/*SIGLA_TIPO*/", std::string(1, pTipo));
    texto += corpo;

    if (!g.num.empty()) {
        std::string b(kOraChaveNum);
        Troca(b, "/*CASE_NUMERICO*/", SeletorOracle(g.num, "VCHAVENUM", pTipo));
        texto += b;
    }
    if (!g.cha.empty()) {
        std::string b(kOraChaveCha);
        Troca(b, "/*CASE_CHAR*/", SeletorOracle(g.cha, "VCHAVECHA", pTipo));
        texto += b;
    }
    if (!g.dat.empty()) {
        std::string b(kOraChaveDat);
        Troca(b, "/*CASE_DATA*/", SeletorOracle(g.dat, "VCHAVEDAT", pTipo));
        texto += b;
    }

    if (alteracao) {
        // One branch for each audited column, which copies both values when the statement assigns
        // it. For NOME it sets VVALOLDCHA from :OLD.NOME and VVALNEWCHA from :NEW.NOME.
        std::string w;
        for (const auto& c : pCampos)
            w += " when (TMP_CURSOR.COLUMN_NAME = '" + c + "') and (UPDATING('" + c + "')) then " +
                 " VVALOLDCHA := :OLD." + c + "; " + " VVALNEWCHA := :NEW." + c + ";";
        std::string fim(kOraFimAlteracao);
        Troca(fim, "/*CASE_WHEN*/", w);
        texto += fim;
    } else {
        texto += kOraFim;
    }
    return texto;
}

// Assembles the pieces in the same order as TextoOracle, but reads values from the DELETED and
// INSERTED tables, since SQL Server has no :OLD and :NEW.
std::string TLogSistema::TextoSqlServer(const std::string& pGatilho, const std::string& pTabela, char pTipo,
                                        const std::vector<std::string>& pCampos,
                                        const std::vector<ColunaGatilho>& pChaves) {
    const bool alteracao = pTipo != 'E' && pTipo != 'I';
    const Grupos g = Agrupa(pChaves, "numeric", "char", "varchar", "datetime");

    std::string cabeca(kSqlCabeca);
    Troca(cabeca, "/*NOME_TRIGGER*/", pGatilho);
    Troca(cabeca, "/*TABELA*/", pTabela);
    Troca(cabeca, "/*TIPO*/", Acao(pTipo));
    // The comma is part of the replacement because more variables follow in the same declare.
    Troca(cabeca, "/*CHA_NUM*/", Contem(g.tipos, "numeric") ? "@VCHAVENUM numeric(17,2)," : "");
    Troca(cabeca, "/*CHA_CHA*/",
          Contem(g.tipos, "char") || Contem(g.tipos, "varchar") ? "@VCHAVECHA varchar(100)," : "");
    Troca(cabeca, "/*CHA_DAT*/", Contem(g.tipos, "datetime") ? "@VCHAVEDAT datetime," : "");
    std::string texto = cabeca;

    if (alteracao) {
        std::string cursor(kSqlCursorCampos);
        Troca(cursor, "/*TABELA*/", pTabela);
        Troca(cursor, "/*CAMPOS_ASPAS*/", AjustaInSelect("COLUMN_NAME", pCampos));
        texto += cursor;
    }

    std::string corpo(kSqlCorpo);
    // The action is told from which of the two tables has rows: a delete leaves INSERTED empty, an
    // insert leaves DELETED empty and an update fills both. An update that touches no row leaves
    // both empty, so it logs nothing.
    Troca(corpo, "/*ACAO*/",
          pTipo == 'E'   ? "not exists(select * from INSERTED)"
          : pTipo == 'I' ? "not exists(select * from DELETED)"
                         : "exists(select * from INSERTED) and exists(select * from DELETED)");
    Troca(corpo, "/*CAMPOS_COMANDO*/", alteracao ? TesteColunas(pCampos, false) : "");
    Troca(corpo, "/*TABELA*/", pTabela);
    Troca(corpo, "/*SIGLA_TIPO*/", std::string(1, pTipo));
    texto += corpo;

    if (!g.num.empty()) {
        std::string b(kSqlChaveNum);
        Troca(b, "/*CASE_NUMERICO*/", SeletorSqlServer(g.num, "@VCHAVENUM", pTipo));
        texto += b;
    }
    if (!g.cha.empty()) {
        std::string b(kSqlChaveCha);
        Troca(b, "/*CASE_CHAR*/", SeletorSqlServer(g.cha, "@VCHAVECHA", pTipo));
        texto += b;
    }
    if (!g.dat.empty()) {
        std::string b(kSqlChaveDat);
        Troca(b, "/*CASE_DATA*/", SeletorSqlServer(g.dat, "@VCHAVEDAT", pTipo));
        texto += b;
    }

    if (alteracao) {
        std::string w;
        // The cast brings columns of different types to one text type, as the branches of a case
        // expression must share a result type.
        for (const auto& c : pCampos)
            w += " when @NOMECOL = '" + c + "' and update(" + c + ") then cast(" + c + " as varchar(max)) ";
        std::string fim(kSqlFimAlteracao);
        // The same branches are used twice, against DELETED for the old value and INSERTED for the
        // new. The else null resets the variable for a column that was not updated, so
        // kSqlFimAlteracao writes no row for it.
        Troca(fim, "/*CASE_WHEN*/", " select @VVALOLDCHA =  case " + w + " else null end from DELETED; " +
                                        " select @VVALNEWCHA =  case " + w + " else null end from INSERTED; ");
        texto += fim;
    } else {
        texto += kSqlFim;
    }
    return texto;
}

// Writes the PSQL directly, without templates or cursors, since the key and audited columns are
// already known and each gets its own statement. It expects the upper-case names and typed columns
// that CriaGatilho prepares.
std::string TLogSistema::TextoFirebird(const std::string& pGatilho, const std::string& pTabela, char pTipo,
                                       const std::vector<ColunaGatilho>& pCampos,
                                       const std::vector<ColunaGatilho>& pChaves) {
    const bool alteracao = pTipo != 'E' && pTipo != 'I';
    // A deleted row has no new values, so its key comes from old; an insert or update logs the key
    // as it stands afterwards.
    const std::string registro = pTipo == 'E' ? "old." : "new.";
    std::string t = "create or alter trigger " + pGatilho + " for " + pTabela + " active after " + Acao(pTipo) +
                    " position 0 as\n"
                    "declare variable VID numeric(18,0);\n"
                    "declare variable VUSUTESSAL integer;\n"
                    "begin\n";
    // An update is logged only if some audited value really changed. The operator is distinct from
    // also handles nulls: null to null is no change, null to 5 is one. Insert and delete have no
    // such test, and their block always runs.
    if (alteracao) {
        std::string teste;
        for (const auto& c : pCampos)
            teste += (teste.empty() ? "" : " or ") + std::string("(old.") + c.nome + " is distinct from new." + c.nome +
                     ")";
        t += "  if (" + teste + ") then\n";
    }
    // The number is fetched once into VID because the key and value rows below refer to the same
    // log row. The substrings cap the host, user and process texts at 100 characters.
    t += "  begin\n"
         "    VID = next value for GER_LOG_SEQ;\n"
         "    VUSUTESSAL = (select max(USUARIO) from GER_SESSAO_USUARIO where ID_BANCO = current_connection);\n"
         "    insert into GER_LOG_SISTEMA\n"
         "      (LOG_NUM, TABELA, DATA_HORA, TIPO, COMPUTADOR, USUARIO, PROGRAMA, USUARIO_TESSAL)\n"
         "      values\n"
         "      (:VID, '" + pTabela + "', current_timestamp, '" + std::string(1, pTipo) + "',\n"
         "       substring(rdb$get_context('SYSTEM', 'CLIENT_HOST') from 1 for 100),\n"
         "       substring(current_user from 1 for 100),\n"
         "       substring(rdb$get_context('SYSTEM', 'CLIENT_PROCESS') from 1 for 100), :VUSUTESSAL);\n";
    for (const auto& k : pChaves) {
        const char* tabela = k.tipo == "NUMBER" ? "GER_LOG_CHAVE_NUMBER"
                             : k.tipo == "CHAR" ? "GER_LOG_CHAVE_VARCHAR"
                             : k.tipo == "DATE" ? "GER_LOG_CHAVE_DATE"
                                                : nullptr;
        // BLOB and OTHER keys have no key table, so they are skipped and the remaining key columns
        // are still logged.
        if (!tabela) continue;
        t += std::string("    insert into ") + tabela + " (LOG_NUM, CAMPO, VALOR) values (:VID, '" + k.nome + "', " +
             registro + k.nome + ");\n";
    }
    // Each column is compared again because the outer test passes as soon as one of them differs.
    // If just NOME changed out of three columns, a single value row is written.
    for (const auto& c : pCampos) {
        // Other types are cast to text for the log column; a BLOB is passed as it is, because its
        // content may be longer than varchar(4000) can hold.
        const auto valor = [&](const char* r) {
            return c.tipo == "BLOB" ? r + c.nome : "cast(" + std::string(r) + c.nome + " as varchar(4000))";
        };
        t += "    if (old." + c.nome + " is distinct from new." + c.nome + ") then\n"
             "      insert into GER_LOG_SISTEMA_CLOB (LOG_NUM, CAMPO, VAL_ANTERIOR, VAL_POSTERIOR)\n"
             "        values (:VID, '" + c.nome + "', " + valor("old.") + ", " + valor("new.") + ");\n";
    }
    // Closes the inner block opened before the sequence call and then the trigger itself.
    t += "  end\nend";
    return t;
}

}  // namespace dms::geral1
