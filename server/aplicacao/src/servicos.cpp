// Services of the session parameters that read the database: the database's
// date and time and the feature switches kept in the process-wide cache.
#include <atomic>
#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/parametro_cache.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {
// Nothing here deletes the object, so whoever sets it must keep it alive while queries can still
// run.
std::atomic<AplicacaoConsultas*> gConsultas{nullptr};

// Loads the pointer once, so the null test and the returned reference concern the same object even
// if another thread replaces it in between. Until one is set, the three query hooks raise this
// error.
AplicacaoConsultas& Consultas() {
    AplicacaoConsultas* c = gConsultas.load();
    if (!c) throw std::runtime_error("A sessão não tem conexão com o banco de dados.");
    return *c;
}
}  // namespace

void SetAplicacaoConsultas(AplicacaoConsultas* consultas) { gConsultas.store(consultas); }

std::optional<std::vector<ConsultaCampo>> AplicacaoHooks::ConsultaPrimeiraLinha(
    const std::string& sql, const std::vector<ConsultaParametro>& params) {
    return Consultas().ConsultaPrimeiraLinha(sql, params);
}

ConsultaResultado AplicacaoHooks::ConsultaLinhas(const std::string& sql, const std::vector<ConsultaParametro>& params) {
    return Consultas().ConsultaLinhas(sql, params);
}

std::int64_t AplicacaoHooks::Executa(const std::string& sql, const std::vector<ConsultaParametro>& params) {
    return Consultas().Executa(sql, params);
}

namespace {

// "dd/mm/yyyy hh:nn:ss", the form of this call only.
kdt::TDateTime LeDataHoraTexto(const std::string& text) { return kdt::StrToDateTime(kdt::Trim(text)); }

// Wrapping both sides in commas makes the match cover a whole item: in "10,25" the value "2" is
// sought as ",2," and not found, while "25" is. A space beside a comma belongs to the item and
// prevents the match.
bool ContemItem(const std::string& lista, const std::string& valor) {
    return kdt::Pos("," + valor + ",", "," + lista + ",") > 0;
}

const char* const kProjetosConhecidos[] = {"P639", "P519", "P027", "P649"};

}  // namespace

// Applies the hour shift before it swaps the date, so with DataBanco false a shift across midnight
// changes the time but not the day: 23:00 plus 2 hours gives the processing date at 01:00.
kdt::TDateTime TAplicacao::DataHora(bool DataBanco, bool FusoHorario) {
    auto& hooks = GetAplicacaoHooks();
    kdt::TDateTime agora = 0;
    const std::string kind = BancoDados();
    if (kind == "ORACLE") {
        auto row = hooks.ConsultaPrimeiraLinha("select TO_CHAR(SYSDATE, 'DD/MM/YYYY HH24:MI:SS') from DUAL", {});
        agora = LeDataHoraTexto(row && !row->empty() ? (*row)[0].text : std::string());
    } else if (kind == "SQLSERVER") {
        // Styles 103 and 108 produce dd/mm/yyyy and hh:mm:ss, which joined by a space make the
        // text LeDataHoraTexto parses.
        auto row = hooks.ConsultaPrimeiraLinha(
            "SELECT convert(varchar, CURRENT_TIMESTAMP, 103) + ' ' + convert(varchar, CURRENT_TIMESTAMP, 108) "
            "Campo1 from GER_DBVERSAO where VERSAO is not null",
            {});
        agora = LeDataHoraTexto(row && !row->empty() ? (*row)[0].text : std::string());
    } else {
        auto row =
            hooks.ConsultaPrimeiraLinha("SELECT CURRENT_TIMESTAMP Campo1 from GER_DBVERSAO where VERSAO is not null", {});
        if (!row || row->empty() || (*row)[0].isNull) {
            throw std::runtime_error("Não foi possível ler a data e a hora do banco de dados (GER_DBVERSAO sem versão).");
        }
        // A native date-time column already carries the day count in number; otherwise the text
        // must have the same day-first form as in the other branches.
        agora = (*row)[0].isDateTime ? (*row)[0].number : LeDataHoraTexto((*row)[0].text);
    }
    // Dates count in days, so 3 hours add 0.125.
    if (FusoHorario) agora += QtdHorasDifServidor() / 24.0;
    if (!DataBanco) {
        // The cast drops the fraction and the subtraction keeps it: 45000.75 leaves 0.75, which on
        // processing day 45010 gives 45010.75, that day at 18:00.
        const double hora = agora - static_cast<double>(static_cast<long long>(agora));
        agora = static_cast<double>(static_cast<long long>(DataProcessamento())) + hora;
    }
    return agora;
}

// The cached answers depend on the session's company, branch, user and brand
// and on its database: those are part of the entry's name, so that every
// session gets the answer that holds for itself.
std::string TAplicacao::ChaveSessao(bool comUsuarioEMarca) const {
    // Company 1 and branch 2 on database BASE give "|BASE|1.2"; user 7 would add "|7" and then the
    // brand type and brand.
    std::string key = "|" + DataBase() + "|" + std::to_string(Empresa()) + "." + std::to_string(Revenda());
    if (comUsuarioEMarca) key += "|" + std::to_string(Usuario()) + "|" + TipoMarca() + "|" + kdt::Trim(Marca());
    return key;
}

// Answers from the cache while the entry is fresh, else queries and stores the result. A missing
// row, a null or a text other than "S" gives false, and that false is cached too. When the query
// raises, nothing is stored, so the next call tries again.
bool TAplicacao::LeParametroSN(const std::string& nome, const std::string& sql) {
    auto& cache = ParametroCache::Instance();
    // The query filters by company and branch alone, so users of the same branch on the same
    // database can share the entry.
    const std::string entry = nome + ChaveSessao(false);
    if (auto cached = cache.FreshBoolean("PGER", entry, ParametroCache::Agora())) return *cached;
    auto row = GetAplicacaoHooks().ConsultaPrimeiraLinha(sql, {{"Empresa", Empresa()}, {"Revenda", Revenda()}});
    const bool valor = row && !row->empty() && !(*row)[0].isNull && (*row)[0].text == "S";
    cache.StoreBoolean("PGER", entry, valor);
    return valor;
}

bool TAplicacao::ParOfi_UtilizaGarRecall() {
    return LeParametroSN("ParOfi_UtilizaGarRecall",
                         "select UTILIZA_GAR_RECALL from OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda");
}

bool TAplicacao::UtilizaAgendaOnline() {
    return LeParametroSN(
        "UtilizaAgendaOnline",
        "select UTILIZA_AGENDA_ONLINE from REN_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda");
}

// Decides in two stages: the query picks an active project row, then the lists in that row are
// checked against the session's user, branch and brand. Both outcomes are cached; an exception
// leaves the cache without a new answer.
bool TAplicacao::ProjetoAtivo_GerProjeto(const std::string& AProjeto, const std::string& AProcName,
                                         bool AConsideraTodasMarcas, bool ALiberado, const std::string& ATipo,
                                         bool ForcaValidacao) {
    // A code outside the list is answered false without touching the cache or the database, unless
    // ForcaValidacao is set.
    bool conhecido = ForcaValidacao;
    for (const char* code : kProjetosConhecidos) conhecido = conhecido || AProjeto == code;
    if (!conhecido) return false;

    auto& cache = ParametroCache::Instance();
    // The flags and ATipo change the query, so they must be part of the entry or one variant would
    // receive another's answer. AProcName does not reach the SQL; callers passing different names
    // merely keep separate entries.
    const std::string entry = AProcName + ChaveSessao(true) + (ForcaValidacao ? "|F" : "") +
                              (AConsideraTodasMarcas ? "|M" : "") + (ALiberado ? "|L" : "") + "|" + ATipo;
    if (auto cached = cache.FreshBoolean(AProjeto, entry, ParametroCache::Agora())) return *cached;

    std::string sql =
        "select PROJETO, DESCRICAO, USUARIO, EMPRESA_REVENDA, TIPO_MARCA, MARCA from GER_PROJETOS "
        "where PROJETO = :Projeto and ATIVO = 'S'";
    std::vector<ConsultaParametro> params{{"Projeto", AProjeto}};
    // ForcaValidacao drops the type, brand and situation filters, but the checks on the returned
    // row still apply.
    if (!ForcaValidacao) {
        sql += " and TIPO = :Tipo";
        params.emplace_back("Tipo", ATipo);
        if (!AConsideraTodasMarcas) {
            sql += " and CHARINDEX(',' + :Marca + ',', ',' + MARCA + ',') > 0";
            params.emplace_back("Marca", kdt::Trim(Marca()));
        }
        sql += ALiberado ? " and SITUACAO = 'L'" : " and SITUACAO in ('H', 'L')";
    }
    auto row = GetAplicacaoHooks().ConsultaPrimeiraLinha(sql, params);
    // The checks below index columns up to 5, so a missing or shorter row has to count as inactive
    // first.
    bool ativo = row.has_value() && row->size() >= 6;
    if (ativo) {
        const std::string usuario = kdt::Trim((*row)[2].text);
        const std::string empRev = kdt::Trim((*row)[3].text);
        const std::string tipoMarca = kdt::Trim((*row)[4].text);
        const std::string marca = kdt::Trim((*row)[5].text);
        const std::string par = std::to_string(Empresa()) + "." + std::to_string(Revenda());
        // An empty list places no restriction; a filled one must contain the session's value.
        if (!usuario.empty() && !ContemItem(usuario, std::to_string(Usuario()))) ativo = false;
        // The branch list may be plain, as in "1.2,1.3", or have quoted items, as in "'1.2',
        // '1.3'"; the second search finds the quoted form even with spaces after the commas.
        if (ativo && !empRev.empty() && !ContemItem(empRev, par) && kdt::Pos("'" + par + "'", empRev) == 0)
            ativo = false;
        // A lone "X" admits whatever brand type the session has.
        if (ativo && !tipoMarca.empty() && !ContemItem(tipoMarca, TipoMarca()) && tipoMarca != "X") ativo = false;
        if (ativo && !marca.empty() && !ContemItem(marca, Marca())) ativo = false;
    }
    cache.StoreBoolean(AProjeto, entry, ativo);
    return ativo;
}

bool TAplicacao::ProjetoAtivo_GerProjetos(const std::string& AProjeto) {
    return ProjetoAtivo_GerProjeto(AProjeto, "", false, false, "", true);
}

// Needs both the project and the branch parameter to be on. A failure in either read counts as
// off, so callers get false instead of an exception.
bool TAplicacao::UtilizaGarantiaRemessaPertencenteTerceiro() {
    try {
        if (!ProjetoAtivo_GerProjeto("P639", "ProjetoGarRecallAtivo", false, false, "P", false)) return false;
    } catch (const std::exception&) {
        return false;
    }
    try {
        return ParOfi_UtilizaGarRecall();
    } catch (const std::exception&) {
        return false;
    }
}

bool TAplicacao::UtilizaGrupoEconomico() { return ProjetoAtivo_GerProjeto("P649", "", false, false, "P", false); }
bool TAplicacao::UtilizaServiceBoxPSA() { return ProjetoAtivo_GerProjeto("P027", "", false, false, "P", false); }

// The agenda parameter is read only when the project is active, and errors from either read reach
// the caller.
bool TAplicacao::UtilizaReagendamentoRenault() {
    return ProjetoAtivo_GerProjeto("P519", "", false, false, "P", false) && UtilizaAgendaOnline();
}

bool TAplicacao::UtilizaLeadsNok() {
    try {
        return ProjetoAtivo_GerProjeto("P521", "", false, false, "P", false);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace dms
