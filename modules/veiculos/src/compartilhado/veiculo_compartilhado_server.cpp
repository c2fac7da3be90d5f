/*
 * Sets up and runs the server side of a shared vehicle-sales module: a fixed table of SQL
 * providers, the client datasets over them, and a package object to which further work is passed.
 * Description builds the table once; OnBound walks it to create the client datasets, and
 * AtribuiConexao and LimpaSQLConnection walk it again to attach or detach the server datasets.
 * OnCriadmServer creates the package object, so calls that go through Objeto throw until it has
 * run. The database kind kept in sPvBancoDados follows the connection's driver and decides how
 * sdsPadraoBeforeOpen rewrites a statement.
 */
#include "dms/veiculo_compartilhado_server.h"

#include "encaminha.h"

#include <vector>

#include <fmt/format.h>

#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/reconcile_error.h"
#include "dms/server_settings.h"
#include "kdt/compat_banco.h"
#include "kdt/strings.h"
#include "rzfuncoessalesforcechrysler01/ddm_funcoes_salesforce_chrysler_bd.h"
#include "rzveiculocompartilhado01/ddm_veiculo_compartilhado_bd.h"

namespace dms {

namespace {

using Colunas = std::vector<std::string>;

// The vehicle's public price: the branch's model price row, else the
// model's, plus the paint surcharge of the tracked vehicle's paint type.
constexpr const char* kPrecoPublico =
    "coalesce(P.PRECO_PUBLICO, M.PRECO_PUBLICO, 0) + case F.TIPO_PINTURA "
    "when 'S' then coalesce(P.VAL_PINTURA_S, M.VAL_PINTURA_S, 0) "
    "when 'M' then coalesce(P.VAL_PINTURA_M, M.VAL_PINTURA_M, 0) "
    "when 'P' then coalesce(P.VAL_PINTURA_P, M.VAL_PINTURA_P, 0) "
    "when 'E' then coalesce(P.VAL_PINTURA_E, M.VAL_PINTURA_E, 0) else 0 end";

// An edition's paint surcharge: the edition's, else the model's, else 0.
std::string PinturaEdicao(char tipo) {
    // For 'S' this gives "coalesce(E.VAL_PINTURA_S1, M.VAL_PINTURA_S, 0) as VAL_PINTURA_S1", so
    // the statement that uses it must give the edition table the alias E and the model table the
    // alias M.
    return fmt::format("coalesce(E.VAL_PINTURA_{0}1, M.VAL_PINTURA_{0}, 0) as VAL_PINTURA_{0}1", tipo);
}

// The full key of an invoice, shared by the header and vehicle movement queries so that both take
// the same six parameters.
const std::string kChaveNota =
    "EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :NumeroNotaFiscal and SERIE_NOTA_FISCAL = "
    ":SerieNotaFiscal and TIPO_TRANSACAO = :TipoTransacao and CONTADOR = :Contador";

// The table name goes straight into the SQL text, so it must stay a literal from the table below;
// the values travel as parameters. With porModelo the caller has to supply :Modelo as well.
std::string DetalheBonus(const char* tabela, bool porModelo = false) {
    return std::string("select * from ") + tabela + " where EMPRESA = :Empresa and BONUS = :Bonus" +
           (porModelo ? " and MODELO = :Modelo" : "");
}

// Builds a row whose statement is fixed here. The calculated columns are those the select delivers
// beyond the base table's own; the two rows that list them, dspVeiculo and dspEdicao, also name
// that base table, since their SQL joins several.
ProviderRow Fixo(const char* provedor, std::string sql, unsigned opcoes = kProviderDefault, Colunas chaves = {},
                 Colunas calculadas = {}, std::string tabela = {}) {
    return ProviderRow{provedor, "", std::move(sql), opcoes, std::move(chaves), std::move(calculadas),
                       MissingKey::Skip, std::move(tabela)};
}

// A row with no statement of its own: the text has to come from the client. kClientStatement is
// added whatever the caller passes, so giving kProviderDefault, as dspAuxiliar does, only drops
// kQuotedNames.
ProviderRow DoCliente(const char* provedor, unsigned opcoes = kQuotedNames) {
    return ProviderRow{provedor, "", "", kClientStatement | opcoes};
}

// The names carry meaning beyond this table: NomeCds derives the client dataset's name from them,
// and SemClientDataSet and SomenteLeitura compare them exactly. Renaming a provider means changing
// those lists too.
std::vector<ProviderRow> Provedores() {
    // The inner join drops a vehicle whose model is missing, while the left joins keep one without
    // a tracking record or a branch price. Each price part falls back separately: with no branch
    // price, a model price of 100000, paint type 'M' and a branch surcharge of 1500, PRECO_PUBLICO
    // is 101500. Without a tracking record the paint type is null and the surcharge is 0.
    const std::string veiculo =
        std::string("select V.*, M.DES_MODELO, M.FAMILIA, M.OCULTAR_REGISTRO, M.VAL_FRETE, M.VAL_PINTURA_S, "
                    "M.VAL_PINTURA_M, M.VAL_PINTURA_P, M.VAL_PINTURA_E, F.ANO_FABRICACAO, F.ANO_MODELO, F.PACOTE, "
                    "F.PORTAS, F.TIPO_PINTURA, F.EDICAO as EDICAO_MODELO, V.FORMULA as FORMULA_CUSTEIO, ") +
        kPrecoPublico +
        " as PRECO_PUBLICO from VEI_VEICULO V join VEI_MODELO M on M.EMPRESA = V.EMPRESA and M.MODELO = V.MODELO "
        "left join OFI_FICHA_SEGUIMENTO F on F.EMPRESA = V.EMPRESA and F.CHASSI = V.CHASSI left join "
        "VEI_MODELO_PRECO P on P.EMPRESA = V.EMPRESA and P.MODELO = V.MODELO and P.REVENDA = V.REVENDA_ORIGEM "
        "where V.EMPRESA = :Empresa and V.VEICULO = :Veiculo";
    // Must match the columns the select above adds to V.*, by their alias. FORMULA_CUSTEIO is
    // listed although it comes from the vehicle, because under that name it is only an alias of
    // V.FORMULA.
    const Colunas doVeiculoNao{"DES_MODELO",    "FAMILIA",       "OCULTAR_REGISTRO", "VAL_FRETE",
                               "VAL_PINTURA_S", "VAL_PINTURA_M", "VAL_PINTURA_P",    "VAL_PINTURA_E",
                               "ANO_FABRICACAO", "ANO_MODELO",   "PACOTE",           "PORTAS",
                               "TIPO_PINTURA",  "EDICAO_MODELO", "FORMULA_CUSTEIO",  "PRECO_PUBLICO"};
    // The model is joined for its paint surcharges alone, as the fallback when the edition has
    // none.
    const std::string edicao = "select E.EMPRESA, E.MODELO, E.ANO_MODELO, E.EDICAO, E.DES_EDICAO, "
                               "E.PROG_REVISAO_SERIE, E.VAL_EDICAO, " +
                               PinturaEdicao('S') + ", " + PinturaEdicao('M') + ", " + PinturaEdicao('P') + ", " +
                               PinturaEdicao('E') +
                               " from VEI_MODELO_EDICAO E join VEI_MODELO M on M.EMPRESA = E.EMPRESA and M.MODELO = "
                               "E.MODELO where E.EMPRESA = :Empresa and E.MODELO = :Modelo order by E.ANO_MODELO, "
                               "E.EDICAO";
    // Builds one date-window condition. A null start lifts the restriction, even when an end is
    // set; a null end leaves the window open, because the date is then compared with itself. With
    // a start of 1 March and no end, 10 March passes and 20 February does not. A null date
    // parameter matches only rows without a start. The parameter appears twice in the text under
    // one name.
    auto naJanela = [&](const char* coluna, const char* parametro) {
        return fmt::format(" and (DTA_INICIO_{0} is null or :{1} between DTA_INICIO_{0} and coalesce(DTA_FIM_{0}, :{1}))",
                           coluna, parametro);
    };
    // Rows filtered by :Empresa and a full key return one record at most only if the database
    // enforces that key; the list queries state their order explicitly. A new row automatically
    // gets a client dataset in OnBound unless it is added to SemClientDataSet.
    return {
        Fixo("dspVeiculo", veiculo, kClientStatement | kQuotedNames, {"EMPRESA", "VEICULO"}, doVeiculoNao,
             "VEI_VEICULO"),
        Fixo("dspFormulaLinha",
             "select * from VEI_FORMULA_LINHA where EMPRESA = :Empresa and FORMULA = :Formula order by LINHA_FORMULA",
             kClientStatement | kQuotedNames),
        Fixo("dspLinha", "select * from VEI_FORMULA_LINHA where EMPRESA = :Empresa and FORMULA = :Formula and "
                         "LINHA_FORMULA = :Linha"),
        Fixo("dspDespesa", "select DV.*, D.ACEITA_LANCAMENTO from VEI_DESPESA_VEICULO DV join VEI_DESPESA D on "
                           "D.EMPRESA = DV.EMPRESA and D.DESPESA = DV.DESPESA where DV.EMPRESA = :Empresa and "
                           "DV.VEICULO = :Veiculo order by DV.DTA_DESPESA_VEICULO"),
        Fixo("dspIndice", "select * from FIN_INDICE_FINANCEIRO where EMPRESA = :Empresa order by INDICE"),
        Fixo("dspIndice1", "select * from FIN_INDICE_FINANCEIRO where EMPRESA = :Empresa and INDICE = :Indice"),
        Fixo("dspValorIndice", "select * from FIN_VALOR_INDICE where EMPRESA = :Empresa and INDICE = :Indice and "
                               "DTA_INDICE = :Data"),
        Fixo("dspMovimento", "select * from FAT_MOVIMENTO_CAPA where " + kChaveNota),
        Fixo("dspMovimentoVeiculo", "select * from FAT_MOVIMENTO_VEICULO where " + kChaveNota),
        Fixo("dspBonusOpcVei", "select OPCIONAL from OFI_FICHA_OPCIONAL where EMPRESA = :Empresa and CHASSI = "
                               ":Chassi and MODELO = :Modelo"),
        Fixo("dspBonus", "select * from VEI_BONUS where EMPRESA = :Empresa and MODELO = :Modelo" +
                             naJanela("COMPRA", "DataCompra") + naJanela("VENDA", "DataVenda") +
                             naJanela("PRODUCAO", "DataProducao") + " order by GRUPO_BONUS"),
        Fixo("dspBonusPacote", DetalheBonus("VEI_BONUS_PACOTE")),
        Fixo("dspBonusOpcional", DetalheBonus("VEI_BONUS_OPCIONAL", true)),
        Fixo("dspBonusOpcionalSem", DetalheBonus("VEI_BONUS_OPCIONAL_SEM", true)),
        Fixo("dspBonusEdicao", DetalheBonus("VEI_BONUS_EDICAO")),
        Fixo("dspBonusRevenda", DetalheBonus("VEI_BONUS_REVENDA")),
        Fixo("dspRetornoTotal", "select * from VEI_RETORNO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                                "PROPOSTA = :Proposta and NEGOCIACAO = :Negociacao order by SEQUENCIA"),
        Fixo("dspRetorno", "select * from VEI_RETORNO where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA "
                           "= :Proposta and NEGOCIACAO = :Negociacao and TIPO_RETORNO = :TipoRetorno order by "
                           "SEQUENCIA"),
        Fixo("dspParametro", "select * from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda"),
        Fixo("dspRevenda", "select * from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda"),
        Fixo("dspSubsidio", "select * from VEI_SUBSIDIO where EMPRESA = :Empresa order by SUBSIDIO", kWhereKeyOnly,
             {"EMPRESA", "SUBSIDIO"}),
        Fixo("dspSubsidioPeriodo",
             "select * from VEI_SUBSIDIO_PERIODO where EMPRESA = :Empresa and SUBSIDIO = :Subsidio order by PERIODO",
             kWhereKeyOnly, {"EMPRESA", "SUBSIDIO", "PERIODO"}),
        Fixo("dspEdicao", edicao, kWhereKeyOnly, {"EMPRESA", "MODELO", "ANO_MODELO", "EDICAO"},
             {"VAL_PINTURA_S1", "VAL_PINTURA_M1", "VAL_PINTURA_P1", "VAL_PINTURA_E1"}, "VEI_MODELO_EDICAO"),
        Fixo("dspPacote", "select * from VEI_PACOTE where EMPRESA = :Empresa and PACOTE = :Pacote",
             kClientStatement | kQuotedNames),
        Fixo("dspPacoteAno",
             "select * from VEI_PACOTE_ANO where EMPRESA = :Empresa and PACOTE = :Pacote and ANO_MODELO = :AnoModelo "
             "and TIPO_PINTURA = :TipoPintura and TIPO_PRECO = :TipoPreco",
             kClientStatement | kQuotedNames),
        Fixo("dspRevendaOrigem",
             "select REVENDA_ORIGEM from VEI_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo"),
        Fixo("dspProposta", "select NEGOCIACAO_FINAL, SITUACAO, OBSERVACAO, EMPRESA, REVENDA, PROPOSTA from "
                            "VEI_PROPOSTA where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta",
             kProviderDefault, {"EMPRESA", "REVENDA", "PROPOSTA"}),
        DoCliente("dspAux"),
        DoCliente("dspConsulta"),
        DoCliente("dspExecuta"),
        DoCliente("dspAuxiliar", kProviderDefault),
        DoCliente("dspEstoqueIntermediario"),
    };
}

// Providers without a client dataset of the module.
bool SemClientDataSet(const std::string& provedor) {
    // For these names Cds throws and FindCds returns null. dspAuxiliar and dspEstoqueIntermediario
    // also take their statement from the client, but do get a client dataset.
    for (const char* p : {"dspAux", "dspConsulta", "dspExecuta", "dspPacote", "dspPacoteAno"})
        if (provedor == p) return true;
    return false;
}

// The client datasets over the bonus rules and a vehicle's origin branch
// only read.
bool SomenteLeitura(const std::string& provedor) {
    // OnBound hands the result to SetReadOnly, so a provider left out of this list gets an
    // editable client dataset.
    for (const char* p : {"dspBonusOpcVei", "dspBonus", "dspBonusPacote", "dspBonusOpcional", "dspBonusOpcionalSem",
                          "dspBonusEdicao", "dspBonusRevenda", "dspRevendaOrigem"})
        if (provedor == p) return true;
    return false;
}

// Swaps the first three characters without checking them: "dspVeiculo" becomes "cdsVeiculo". A
// name shorter than three characters makes substr throw.
std::string NomeCds(const std::string& provedor) { return "cds" + provedor.substr(3); }


}  // namespace

namespace veiculos {

// Evaluated on each call, with "N" as the default. Trimming and upper-casing come first, so " s "
// counts as enabled, while any value other than "S" or "1", such as "SIM", counts as disabled.
bool SalesChryslerHabilitado() {
    const std::string valor =
        kdt::UpperCase(kdt::Trim(CurrentSettingsFile().Get("sales_chrysler", "DMS_SALES_CHRYSLER", "N")));
    return valor == "S" || valor == "1";
}

}  // namespace veiculos

const ModuleDescription& TdmVeiculoCompartilhadoServer::Description() {
    // Built on the first call and then shared by all instances, so the references handed out stay
    // valid and the SQL texts are put together only once.
    static const ModuleDescription description{
        .moduleClass = "TdmVeiculoCompartilhadoServer",
        .serverClass = "DSServerClassDMVeiculoCompartilhado",
        .registeredUnder = "ListofdmVeiculoCompartilhadoServer",
        // Before open: the module's own handler (sdsPadraoBeforeOpen, below).
        .branch = AdapterBranch::One,
        .adaptsAtBinding = false,
        .criadmRecordsSession = true,
        .providers = Provedores(),
        .dataSets = {{"sdsConsultaLoc", ""}},
    };
    return description;
}

TdmVeiculoCompartilhadoServer::TdmVeiculoCompartilhadoServer() = default;

// The datasets close with the frame; the package objects are finalised here.
TdmVeiculoCompartilhadoServer::~TdmVeiculoCompartilhadoServer() {
    // An exception leaving a destructor would end the program, so failures are swallowed. The two
    // blocks are separate so that a failure in the first still lets the second object be
    // finalised.
    try {
        if (ddmVeiculoCompartilhadoBDBPL) ddmVeiculoCompartilhadoBDBPL->FinalizaDM();
    } catch (...) {
    }
    try {
        // The pointer is tested as well as the flag, because OnCriadmServer sets the flag before
        // it tries to create the object and creation can fail.
        if (bPvCriouChrysler && ddmFuncoesSalesForceChryslerBDBPL) ddmFuncoesSalesForceChryslerBDBPL->FinalizaDM();
    } catch (...) {
    }
}

// The comparison is case-sensitive, and whatever is not listed counts as SQL Server, including the
// empty name passed when there is no connection.
std::string TdmVeiculoCompartilhadoServer::BancoDadosDoDriver(const std::string& driverName) {
    if (driverName == "ORACLE" || driverName == "DevartOracle") return "ORACLE";
    // "Firebird" is this platform's driver of the InterBase-family database.
    if (driverName == "Interbase" || driverName == "DevartInterBase" || driverName == "Firebird") return "INTERBASE";
    return "SQLSERVER";
}

// Prepares the database kind and the client datasets for a newly bound session. The package
// objects are not needed here; they come later, in OnCriadmServer.
void TdmVeiculoCompartilhadoServer::OnBound() {
    db::Connection* conexao = SessionConnection();
    sPvBancoDados = BancoDadosDoDriver(conexao ? conexao->Driver().driverName : std::string());
    bPvCriouChrysler = false;
    for (const ProviderRow& p : Description().providers) {
        if (SemClientDataSet(p.provider)) continue;
        auto cds = std::make_unique<db::ClientDataSet>(NomeCds(p.provider), FindProvider(p.provider));
        cds->OnReconcileError = HandleReconcileError;
        cds->SetReadOnly(SomenteLeitura(p.provider));
        // std::move is only a cast here, so the name is still read from a live object before the
        // map takes ownership. An existing entry of the same name is replaced and its dataset
        // destroyed, which invalidates pointers obtained earlier from FindCds.
        cds_[cds->Name()] = std::move(cds);
    }
    // Has to follow the loop, since Cds throws for a dataset that is not yet in the map.
    Cds("cdsVeiculo").SetUniqueIndex({"EMPRESA", "VEICULO"});
    db::ClientDataSet& proposta = Cds("cdsProposta");
    // A post or delete is applied at once; a refused post stays pending in
    // edit mode, a refused delete is undone.
    proposta.AfterPost = [](db::ClientDataSet& ds) {
        if (ds.ApplyUpdates(-1) > 0) ds.Edit();
    };
    proposta.AfterDelete = [](db::ClientDataSet& ds) {
        if (ds.ApplyUpdates(-1) > 0) ds.CancelUpdates();
    };
    // Covers the refused post above: cancelling the edit does not by itself remove the change that
    // was already posted, so the pending changes are discarded too.
    proposta.AfterCancel = [](db::ClientDataSet& ds) {
        if (ds.ChangeCount() > 0) ds.CancelUpdates();
    };
}

void TdmVeiculoCompartilhadoServer::OnCriadmServer() {
    try {
        // The connection is looked up at each call of the lambda: the one set by AtribuiConexao if
        // there is one, otherwise the session's. The lambda holds this, so the package object must
        // not outlive the module.
        ddmVeiculoCompartilhadoBDBPL = std::make_unique<rzveiculocompartilhado01::TddmVeiculoCompartilhadoBD>(
            [this]() -> db::Connection* { return Conexao ? Conexao : SessionConnection(); });
        ddmVeiculoCompartilhadoBDBPL->InicializaDM();
    } catch (...) {
        // The facade then has no package object: forwarded calls fail.
    }
    // A failure to create this object is swallowed as well, leaving the flag true and the pointer
    // null; code that uses the object has to test the pointer.
    if (veiculos::SalesChryslerHabilitado()) {
        bPvCriouChrysler = true;
        try {
            ddmFuncoesSalesForceChryslerBDBPL =
                std::make_unique<rzfuncoessalesforcechrysler01::TddmFuncoesSalesForceChryslerBD>();
        } catch (...) {
        }
    }
}

// The single access point to the package object, which turns a missing one into a readable error
// instead of a null dereference. The module keeps ownership.
rzveiculocompartilhado01::TddmVeiculoCompartilhadoBD& TdmVeiculoCompartilhadoServer::Objeto() {
    if (!ddmVeiculoCompartilhadoBDBPL)
        throw std::runtime_error("O objeto de vendas de veículos não foi criado nesta sessão (CriadmServer).");
    return *ddmVeiculoCompartilhadoBDBPL;
}

// Scans the entries instead of using a map lookup, because the name is compared without regard to
// case. The pointer stays owned by cds_.
db::ClientDataSet* TdmVeiculoCompartilhadoServer::FindCds(const std::string& nome) {
    for (auto& [n, cds] : cds_)
        if (kdt::SameText(n, nome)) return cds.get();
    return nullptr;
}

db::ClientDataSet& TdmVeiculoCompartilhadoServer::Cds(const std::string& nome) {
    if (db::ClientDataSet* cds = FindCds(nome)) return *cds;
    throw std::runtime_error("Client dataset " + nome + " não encontrado no módulo.");
}

// The argument is ignored; the connection always comes from the session. A dataset that is open is
// closed before it is moved, as its cursor belongs to the former connection.
void TdmVeiculoCompartilhadoServer::AtribuiConexao(const Componente&) {
    Conexao = SessionConnection();
    for (const ProviderRow& p : Description().providers) {
        db::SQLDataSet& sds = Sds(DataSetOf(p));
        if (sds.Active()) sds.Close();
        sds.SetConnection(Conexao);
    }
    for (const DataSetRow& d : Description().dataSets) {
        db::SQLDataSet& sds = Sds(d.name);
        if (sds.Active()) sds.Close();
        sds.SetConnection(Conexao);
    }
    // Refreshed with the connection, because sdsPadraoBeforeOpen would otherwise adapt statements
    // for the previous database kind.
    sPvBancoDados = BancoDadosDoDriver(Conexao ? Conexao->Driver().driverName : std::string());
    // Objeto throws when there is no package object, and by then the module's own datasets have
    // already been moved to the new connection.
    Objeto().AtribuiConexao(Conexao);
}

// Detaches the server datasets first and the package object last, so the error for a missing
// package object comes after the datasets are detached.
void TdmVeiculoCompartilhadoServer::LimpaSQLConnection() {
    for (const ProviderRow& p : Description().providers) Sds(DataSetOf(p)).SetConnection(nullptr);
    for (const DataSetRow& d : Description().dataSets) Sds(d.name).SetConnection(nullptr);
    Objeto().LimpaSQLConnection();
}

bool TdmVeiculoCompartilhadoServer::ExisteSalesChrysler() { return veiculos::SalesChryslerHabilitado(); }

// Objeto is called first, so without a package object the call fails before any dataset is closed.
// An unknown name or a dataset that is already closed is passed over silently.
void TdmVeiculoCompartilhadoServer::FechaSds(const std::string& pNomeSds) {
    auto& bd = Objeto();
    bd.SetaSQLConnection();
    bd.LimpaSQLConnection();
    if (db::SQLDataSet* sds = FindSds(pNomeSds); sds && sds->Active()) sds->Close();
}

// Sets the statement on both the client dataset and its server dataset, closing each first if
// open. Either may be missing without an error. An empty text clears the client dataset's
// statement but returns before the server dataset, which keeps its own.
void TdmVeiculoCompartilhadoServer::AlteraCommandText(const std::string& pNomeCds, const std::string& pCommandText) {
    auto& bd = Objeto();
    bd.SetaSQLConnection();
    bd.LimpaSQLConnection();
    if (db::ClientDataSet* cds = FindCds(pNomeCds)) {
        if (cds->Active()) cds->Close();
        cds->SetCommandText(pCommandText);
    }
    if (pCommandText.empty()) return;
    // The SQL dataset of the client dataset's name with its first "cds" as
    // "sds".
    std::string nomeSds = pNomeCds;
    // The search runs on an upper-cased copy, so "cdsLinha" and "CdsLinha" both give "sdsLinha". A
    // name without "cds", such as "sdsConsultaLoc", is kept and so reaches that server dataset
    // directly.
    if (const auto pos = kdt::UpperCase(nomeSds).find("CDS"); pos != std::string::npos) nomeSds.replace(pos, 3, "sds");
    if (db::SQLDataSet* sds = FindSds(nomeSds)) {
        if (sds->Active()) sds->Close();
        sds->SetCommandText(pCommandText);
    }
}

// The adapted text replaces the dataset's command text, so a later open starts from the adapted
// statement unless a new one has been set.
void TdmVeiculoCompartilhadoServer::sdsPadraoBeforeOpen(db::SQLDataSet& sds) {
    // Adapted for the facade's database kind with the branch 1; on SQL
    // Server a statement with parameters runs as bound (values never go into
    // its text).
    std::string texto = sds.CommandText();
    if (sPvBancoDados == "SQLSERVER") {
        if (sds.Params().Count() > 0) return;
        // Line feeds turn into blanks so that words on neighbouring lines stay apart; the blank
        // added at the end is trimmed off again after the adaptation.
        texto = kdt::SubstituiStr(texto, "\n", " ") + " ";
        sds.SetCommandText(kdt::Trim(kdt::CompatBanco(texto, sPvBancoDados, 1, false)));
        return;
    }
    // For Oracle and InterBase the adaptation also runs on statements with parameters, unlike the
    // SQL Server path above.
    sds.SetCommandText(kdt::CompatBanco(texto, sPvBancoDados, 1, false));
}

TdmVeiculoCompartilhadoServer* RetornadmVeiculoCompartilhadoServer() { return TdmVeiculoCompartilhadoServer::OfSession(); }

}  // namespace dms
