// The fixed-assets module's frame: its providers, the period and counter
// services, movement types, value rendering and the client's own statements.
#include "dms/ativo_server.h"

#include <stdexcept>

#include "conversoes.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"

namespace dms {

using namespace ativo;

namespace {

// "AFX_x of :Empresa[, :Revenda], ordered by ORDEM".
std::string DaEmpresa(const std::string& tabela, const std::string& ordem, bool comRevenda = true) {
    // EMPRESA is part of every statement built here, while REVENDA is left out for registers kept
    // per company, as dspEspecie and dspGrupoContabil ask for with comRevenda false.
    // DaEmpresa("AFX_LOCAL", "LOCAL") gives "select * from AFX_LOCAL where EMPRESA = :Empresa and
    // REVENDA = :Revenda order by LOCAL". Table and order column become part of the SQL text, so
    // they must be literals of this file.
    return "select * from " + tabela + " where EMPRESA = :Empresa" + (comRevenda ? " and REVENDA = :Revenda" : "") +
           " order by " + ordem;
}

// The shared keys build on each other: the asset row itself, that row per period and record type
// for depreciation records, and that row per period and counter for transfers and disposals. A
// provider must get the key that singles out one row of its table, since kWhereKeyOnly has updates
// find the row by these columns alone.
const std::vector<std::string> kChaveBem{"EMPRESA", "REVENDA", "BEM", "AGREGADO"};
const std::vector<std::string> kChaveRegistro{"EMPRESA", "REVENDA", "BEM", "AGREGADO", "PERIODO", "TIPO_REGISTRO"};
const std::vector<std::string> kChaveContador{"EMPRESA", "REVENDA", "BEM", "AGREGADO", "PERIODO", "CONTADOR"};

// The invoice items of a span of acquisition dates, less those of invoices
// whose line is already integrated.
constexpr const char* kItemNota =
    "select I.* from AFX_ITEM_NOTA I where I.EMPRESA = :EMPRESA and I.REVENDA = :REVENDA "
    "and I.DTA_AQUISICAO between :DATAINICIO and :DATAFIM "
    "and not exists (select 1 from FAT_MOVIMENTO_DESC_LIVRE D "
    "join FAT_MOVIMENTO_CAPA C on C.EMPRESA = D.EMPRESA and C.REVENDA = D.REVENDA "
    "and C.NUMERO_NOTA_FISCAL = D.NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = D.SERIE_NOTA_FISCAL "
    "and C.TIPO_TRANSACAO = D.TIPO_TRANSACAO and C.CONTADOR = D.CONTADOR "
    "join AFX_INTEGRACAO X on X.EMPRESA = C.EMPRESA and X.REVENDA = C.REVENDA and X.CONTATO = C.CONTATO "
    "and X.ORDEM = D.ORDEM "
    "where D.EMPRESA = I.EMPRESA and D.REVENDA = I.REVENDA and D.NUMERO_NOTA_FISCAL = I.NUMERO_NOTA_FISCAL "
    "and D.SERIE_NOTA_FISCAL = I.SERIE_NOTA_FISCAL) "
    "order by I.CONTADOR";

// The tables whose rows carry the asset key and a counter.
bool TabelaDeContador(const std::string& tabela) {
    // UltimoContador joins the table name to its SQL text, so this list decides which names can
    // get there. A further table with a counter has to be added here before it can be numbered.
    return kdt::SameText(tabela, "AFX_TRANSFERENCIA") || kdt::SameText(tabela, "AFX_BAIXA");
}

}  // namespace

// An entry whose statement is empty carries kClientStatement, because its SQL has to come with the
// request. An entry without that flag must therefore bring its own statement. The names are what
// clients ask for, so renaming one breaks its callers.
const ModuleDescription& TdmAtivoServer::Description() {
    // Built on the first call and kept for the life of the process, so nothing in it may depend on
    // a session; company and branch stay parameters in the statements.
    static const ModuleDescription description{
        .moduleClass = "TdmAtivoServer",
        .serverClass = "DSServerClassDMAtivo",
        .registeredUnder = "ListofdmAtivoServer",
        .beforeOpen = BeforeOpenForm::B,
        .branch = AdapterBranch::One,
        .takesAtCreation = kTakesGeneralServices | kTakesConnection,
        .providers =
            {
                {"dspAux", "", "", kClientStatement},
                {"dspParametros",
                 "",
                 "select * from AFX_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                 kWhereKeyOnly,
                 {"EMPRESA", "REVENDA"}},
                {"dspTipoMovimento",
                 "",
                 "select * from AFX_TIPO_MOVIMENTO order by TIPO_MOVIMENTO",
                 kWhereKeyOnly,
                 {"TIPO_MOVIMENTO"}},
                {"dspLocal", "", DaEmpresa("AFX_LOCAL", "LOCAL"), kWhereKeyOnly, {"EMPRESA", "REVENDA", "LOCAL"}},
                {"dspAquisicao", "", "", kClientStatement | kWhereKeyOnly, kChaveBem},
                {"dspProjeto", "", "", kClientStatement | kWhereKeyOnly, kChaveBem},
                {"dspAquisSaldoIni", "", "", kClientStatement | kWhereKeyOnly, kChaveRegistro},
                {"dspAquisSaldoSocIni", "", "", kClientStatement | kWhereKeyOnly, kChaveRegistro},
                {"dspPlantaSeguro",
                 "",
                 DaEmpresa("AFX_PLANTA_SEGURO", "PLANTA_SEGURO"),
                 kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "PLANTA_SEGURO"}},
                {"dspEspecie", "", DaEmpresa("AFX_ESPECIE", "ESPECIE", false), kWhereKeyOnly, {"EMPRESA", "ESPECIE"}},
                {"dspGrupoContabil",
                 "",
                 DaEmpresa("AFX_GRUPO_CONTABIL", "GRUPO_CONTABIL", false),
                 kWhereKeyOnly,
                 {"EMPRESA", "GRUPO_CONTABIL"}},
                {"dspApolice",
                 "",
                 DaEmpresa("AFX_APOLICE_SEGURO", "APOLICE"),
                 kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "APOLICE"}},
                {"dspBemApolice", "", DaEmpresa("AFX_BEM", "BEM"), kClientStatement | kWhereKeyOnly, kChaveBem},
                {"dspContaPatrimonial",
                 "",
                 DaEmpresa("AFX_CONTA_PATRIMONIAL", "CONTA_PATRIMONIAL"),
                 kClientStatement | kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "CONTA_PATRIMONIAL"}},
                {"dspTransferencia", "", DaEmpresa("AFX_TRANSFERENCIA", "BEM"), kClientStatement | kWhereKeyOnly,
                 kChaveContador},
                {"dspAlteracao",
                 "",
                 "",
                 kClientStatement | kWhereKeyOnly,
                 kChaveBem,
                 {"CONTA_PATRIMONIAL", "CENTRO_CUSTO"},
                 MissingKey::Skip,
                 "AFX_BEM"},
                {"dspBemTransferencia", "", "", kClientStatement | kWhereKeyOnly, kChaveBem},
                {"dspItemNota", "", kItemNota, kWhereKeyOnly, {"EMPRESA", "REVENDA", "CONTADOR"}},
                {"dspBaixa", "", DaEmpresa("AFX_BAIXA", "BEM"), kClientStatement | kWhereKeyOnly, kChaveContador},
                {"dspPeriodo",
                 "",
                 DaEmpresa("AFX_PERIODO", "PERIODO"),
                 kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "PERIODO"}},
                {"dspDepreSocietario", "",
                 "select * from AFX_DEPRECIACAO_SOCIETARIO where EMPRESA = :Empresa and REVENDA = :Revenda "
                 "and BEM = :Bem and AGREGADO = :Agregado and PERIODO = :Periodo and TIPO_REGISTRO = :Tipo",
                 kWhereKeyOnly, kChaveRegistro},
                {"dspConBaixaTransf", "", "", kClientStatement},
                {"dspConBaixaTransfItens", "", "", kClientStatement},
            },
        .dataSets = {{"sdsConsultaLoc", ""}, {"sdsConsultaLoc1", ""}, {"sdsExecutaDML", ""}, {"sdsExecutaSQL", ""}},
    };
    return description;
}

// The strings are the names under which clients call, independent of the C++ names, so a method
// can be renamed here only if its string stays. A public method left out, as FormataValorSQL is,
// does not enter this table.
const transport::MethodTable& TdmAtivoServer::OwnMethods() {
    using transport::Method;
    using M = TdmAtivoServer;
    static const transport::MethodTable table{
        Method("PeriodoAtual", &M::PeriodoAtual),
        Method("ForaDoPeriodoAtual", &M::ForaDoPeriodoAtual),
        Method("VerificaPeriodo", &M::VerificaPeriodo),
        Method("UltimoContador", &M::UltimoContador),
        Method("Identif", &M::Identif),
        Method("ExecutaDML", &M::ExecutaDML),
        Method("ExecutaSQLFloat", &M::ExecutaSQLFloat),
        Method("ExecutaSQLInteger", &M::ExecutaSQLInteger),
        Method("ExecutaSQLString", &M::ExecutaSQLString),
        Method("Situacao", &M::Situacao),
        Method("ExisteLctoFuturo", &M::ExisteLctoFuturo),
        Method("UltimaDepreciacao", &M::UltimaDepreciacao),
        Method("UltimaDepreciacaoSocietario", &M::UltimaDepreciacaoSocietario),
        Method("VerificaDepreciacao", &M::VerificaDepreciacao),
        Method("GravaLogAlteracao", &M::GravaLogAlteracao),
        Method("GravaEspecieELocalNosAgregados", &M::GravaEspecieELocalNosAgregados),
        Method("GravaTransferencia", &M::GravaTransferencia),
        Method("ExcluiTransferencia", &M::ExcluiTransferencia),
        Method("IncluiBaixa", &M::IncluiBaixa),
        Method("TotalBaixaParcial", &M::TotalBaixaParcial),
        Method("ImobilizaProjeto", &M::ImobilizaProjeto),
        Method("CorrigeProjeto", &M::CorrigeProjeto),
        Method("CopiaConfQtd", &M::CopiaConfQtd),
    };
    return table;
}

TdmAtivoServer* RetornadmAtivoServer() { return TdmAtivoServer::OfSession(); }

// Without an application object the answer is 0 instead of a null dereference, and the queries
// then look for company 0 and branch 0.
int TdmAtivoServer::EmpresaSessao() const { return Aplicacao ? Aplicacao->Empresa() : 0; }
int TdmAtivoServer::RevendaSessao() const { return Aplicacao ? Aplicacao->Revenda() : 0; }

// The current period is the lowest one of the session's branch not marked 'F': with period 5 at
// 'F' and 6 and 7 open, it is 6. The coalesce is needed because a null SITUACAO compared with 'F'
// would leave the row out. min() over no rows yields null, which becomes 0, so 0 means that no
// period is open.
int TdmAtivoServer::PeriodoAtual() {
    return Db()
        .Query(
            "select min(PERIODO) from AFX_PERIODO where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and coalesce(SITUACAO, '') <> 'F'",
            {{"Empresa", EmpresaSessao()}, {"Revenda", RevendaSessao()}})
        .OptionalScalar<int>()
        .value_or(0);
}

// Both ends of the period belong to it: for a current period from 01/03 to 31/03, the date 31/03
// is inside and 01/04 is outside. A date in a later period that is also open still counts as
// outside. When PeriodoAtual answers 0, no date is inside unless a period numbered 0 exists.
bool TdmAtivoServer::ForaDoPeriodoAtual(const std::string& Data) {
    const double data = ativo::Data(Data);
    const int periodo = PeriodoAtual();
    const auto dentro = Db().Query(
                                "select count(*) from AFX_PERIODO where EMPRESA = :Empresa and REVENDA = :Revenda "
                                "and PERIODO = :Periodo and DTA_INICIO <= :Data and DTA_FIM >= :Data",
                                {{"Empresa", EmpresaSessao()},
                                 {"Revenda", RevendaSessao()},
                                 {"Periodo", periodo},
                                 {"Data", DataSql(data)}})
                            .Scalar<int>();
    return dentro == 0;
}

// Finds the open period that contains the date, which need not be the current one, and takes the
// branch as arguments so that it also works for a branch other than the session's. If two open
// periods overlap on the date, the lower number wins. 0 means that the date lies in no open
// period.
int TdmAtivoServer::PeriodoDe(int empresa, int revenda, double data) {
    return Db()
        .Query(
            "select min(PERIODO) from AFX_PERIODO where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and coalesce(SITUACAO, '') <> 'F' and DTA_INICIO <= :Data and DTA_FIM >= :Data",
            {{"Empresa", empresa}, {"Revenda", revenda}, {"Data", DataSql(data)}})
        .OptionalScalar<int>()
        .value_or(0);
}

// Differs from ForaDoPeriodoAtual when several periods are open: with 6 and 7 open, a date within
// 7 gives 7 here, while the other method calls it outside the current period.
int TdmAtivoServer::VerificaPeriodo(const std::string& Empresa, const std::string& Revenda,
                                    const std::string& DataTransf) {
    return PeriodoDe(static_cast<int>(Inteiro(Empresa)), static_cast<int>(Inteiro(Revenda)), Data(DataTransf));
}

// The counter runs over the whole life of the asset row, because the filter takes no period. It is
// the last number in use, not the next: callers add 1, so a row with counters 1 to 3 gets 4, and a
// row with none gets 0 + 1 = 1.
int TdmAtivoServer::UltimoContador(int Empresa, int Revenda, double Bem, double Agregado, const std::string& Tabela) {
    // A table name cannot be a bound parameter, so it is checked against the fixed list before it
    // becomes part of the statement.
    if (!TabelaDeContador(Tabela)) throw std::runtime_error("Tabela inválida para o contador: " + Tabela + ".");
    const std::string tabela = kdt::UpperCase(kdt::Trim(Tabela));
    return Db()
        .Query("select max(CONTADOR) from " + tabela + " where " + kFiltroBem,
               {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Bem", Numero(Bem)}, {"Agregado", Numero(Agregado)}})
        .OptionalScalar<int>()
        .value_or(0);
}

// An unknown movement type is no error; it gives an empty string.
std::string TdmAtivoServer::Identif(int TipoMovimento) {
    return Db()
        .Query("select IDENTIF from AFX_TIPO_MOVIMENTO where TIPO_MOVIMENTO = :Tipo", {{"Tipo", TipoMovimento}})
        .OptionalScalar<std::string>()
        .value_or("");
}

db::Value TdmAtivoServer::FormataValorSQL(const std::string& pValor, const std::string& pTipo) {
    const std::string valor = kdt::Trim(pValor);
    // Blanks alone count as empty for every kind, text included, so a number or date left blank
    // never reaches the conversions below.
    if (valor.empty()) return {};
    const std::string tipo = kdt::UpperCase(kdt::Trim(pTipo));
    if (tipo == "D") return db::Value::Date(ativo::Data(valor));
    if (tipo == "H") return db::Value::DateTime(kdt::StrToDateTime(valor));
    // Points are thousands separators here and are dropped: "1.234,56" becomes "1234,56" and is
    // read as 1234.56.
    if (tipo == "F") return db::Value::Double(kdt::StrToFloat(kdt::SubstituiStr(valor, ".", "")));
    // The point is the decimal sign here and turns into the comma that StrToFloat reads: "12.5"
    // becomes "12,5". The kind therefore matters, since "1.234" is 1.234 as "N" but 1234 as "F".
    if (tipo == "N") return db::Value::Double(kdt::StrToFloat(kdt::SubstituiStr(valor, ".", ",")));
    // "A" and any kind not listed above end here. The text is bound as it came, with its outer
    // blanks, because only the test for emptiness uses the trimmed copy.
    return db::Value::String(pValor);
}

// True means that the statement raised nothing, not that it changed a row; an update that matches
// no row also answers true.
bool TdmAtivoServer::ExecutaDML(const std::string& sPfComando) {
    try {
        Db().Execute(sPfComando);
        return true;
    } catch (...) {
        return false;
    }
}

// Only the first column of the first row is read. No row gives -1 just as an error does, so a
// caller whose column can hold -1 cannot tell the cases apart.
double TdmAtivoServer::ExecutaSQLFloat(const std::string& sPfComando) {
    try {
        auto linha = Db().Query(sPfComando).FirstRow();
        return linha && linha->Size() > 0 ? (*linha)[0].AsFloat() : -1;
    } catch (...) {
        return -1;
    }
}

// The field conversion also lies inside the try, so a value that raises in AsInteger ends as -1
// too.
int TdmAtivoServer::ExecutaSQLInteger(const std::string& sPfComando) {
    try {
        auto linha = Db().Query(sPfComando).FirstRow();
        return linha && linha->Size() > 0 ? (*linha)[0].AsInteger() : -1;
    } catch (...) {
        return -1;
    }
}

// An empty answer can be an empty field, no row at all or a failed statement.
std::string TdmAtivoServer::ExecutaSQLString(const std::string& sPfComando) {
    try {
        auto linha = Db().Query(sPfComando).FirstRow();
        return linha && linha->Size() > 0 ? (*linha)[0].AsString() : std::string();
    } catch (...) {
        return {};
    }
}

}  // namespace dms
