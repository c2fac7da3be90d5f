/*
 * Builds the provider rows and the module description that the query modules are declared with,
 * and does the work behind the two dataset hooks of the class template. Before an open, the
 * template hands over the dataset, the database kind and the branch, and the command text is
 * rewritten in place. After the open, the key handler sets the flags of the key fields, which it
 * looks up by name. The functions keep no state between calls; the branch number is only passed on
 * to the connection or to the adapter.
 */
#include "consulta_oficina.h"

#include <utility>

#include "dms/db/connection.h"
#include "kdt/compat_banco.h"
#include "kdt/strings.h"

namespace dms::con_oficina {

// Clears kClientStatement even when the caller's opcoes carries it, so a fixed row cannot be
// opened up through its options.
ProviderRow Fixo(const char* provedor, std::string sql, unsigned opcoes) {
    return ProviderRow{provedor, "", std::move(sql), opcoes & ~kClientStatement};
}

ProviderRow Aberto(const char* provedor, std::string sql, unsigned opcoes) {
    return ProviderRow{provedor, "", std::move(sql), opcoes | kClientStatement};
}

ProviderRow DoCliente(const char* provedor, unsigned opcoes) {
    return ProviderRow{provedor, "", "", opcoes | kClientStatement};
}

ModuleDescription Descricao(const char* moduloClasse, const char* classeServidor, std::vector<ProviderRow> provedores) {
    return ModuleDescription{
        .moduleClass = moduloClasse,
        .serverClass = classeServidor,
        .registeredUnder = "",
        .statementStore = false,
        // The module's own before-open handler (AdaptaAntesDeAbrir).
        .beforeOpen = BeforeOpenForm::A,
        .branch = AdapterBranch::Session,
        .adaptsAtBinding = true,
        .takesAtCreation = kTakesNothing,
        .criadmRecordsSession = false,
        .onDestroy = OnDestroy::CloseDataSets,
        .providers = std::move(provedores),
        .dataSets = {},
    };
}

void MarcaChaves(db::SQLDataSet& sds, const std::vector<std::string>& chaves, bool seAusente) {
    for (const std::string& nome : chaves) {
        db::Field* f = seAusente ? sds.FindField(nome) : &sds.FieldByName(nome);
        if (f) f->SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
    }
}

namespace {

// The dialect adapter's answer for the text (flag false), through the
// dataset's connection when it is of that kind.
std::string Adaptado(db::SQLDataSet& sds, const std::string& texto, const std::string& banco, int revenda) {
    db::Connection* c = sds.GetConnection();
    // The connection's Adapt takes only the text, so the branch has to be set on it first; the
    // fallback below receives kind and branch as arguments.
    if (c && c->Kind() == banco) {
        c->SetBranch(revenda);
        return c->Adapt(texto);
    }
    return kdt::CompatBanco(texto, banco, revenda, false);
}

}  // namespace

void AdaptaAntesDeAbrir(db::SQLDataSet& sds, const std::string& banco, int revenda, bool quebrasEmBranco) {
    // Without an application object the template passes an empty kind and branch 0, which also
    // takes this path.
    if (banco != "SQLSERVER") {
        sds.SetCommandText(Adaptado(sds, sds.CommandText(), banco, revenda));
        return;
    }
    // On SQL Server a statement with parameters runs as adapted at binding.
    if (sds.Params().Count() > 0) return;
    std::string texto = sds.CommandText();
    // Joining comes before the adaptation, so the adapter sees "select *\nfrom X" as "select *
    // from X". With the lines joined, a "--" comment in such a text would run to its end.
    if (quebrasEmBranco) texto = kdt::SubstituiStr(texto, "\n", " ");
    sds.SetCommandText(kdt::Trim(Adaptado(sds, texto, banco, revenda)));
}

}  // namespace dms::con_oficina
