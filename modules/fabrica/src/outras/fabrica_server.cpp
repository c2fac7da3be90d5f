/*
 * Describes a set of dataset providers as one table of SQL statements, options and key fields, and
 * sees to it that updates find their row by those keys. The constructor walks that table and hangs
 * an after-open hook on each dataset that lists keys, so the marking happens once the fields
 * exist. The sale notices list no keys in the table and get a hook of their own. Update requests
 * for the Audi dealers' data pass a row count first; a refusal there stops the request before the
 * base class sees it, and other requests go straight to the base class.
 */
#include "dms/fabrica_server.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/db/provider.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The three providers declared below with empty SQL all carry kClientStatement, so their fields
// are known only when a statement is in place.
constexpr unsigned kCliente = kClientStatement | kQuotedNames;
// With kWhereKeyOnly the fields flagged as key decide which row an update reaches, which is why
// the constructor's marking matters for these providers.
constexpr unsigned kChave = kClientStatement | kWhereKeyOnly;
constexpr unsigned kChaveCitacao = kClientStatement | kQuotedNames | kWhereKeyOnly;

// The Citroën sale notices of a period: the notice with its vehicle's
// chassis and sale invoice, the invoice's customer and the sale's value.
const char* const kAvisoVendaCitroen =
    "select CAV.*, V.CHASSI as AUX_CHASSI, V.EMPRESA_NFSAIDA as AUX_EMPRESA_NFSAIDA, "
    "V.REVENDA_NFSAIDA as AUX_REVENDA_NFSAIDA, V.NUMERO_NOTA_NFSAIDA as AUX_NUMERO_NOTA_NFSAIDA, "
    "V.SERIE_NOTA_FISCAL_NFSAIDA as AUX_SERIE_NOTA_FISCAL_NFSAIDA, "
    "V.TIPO_TRANSACAO_NFSAIDA as AUX_TIPO_TRANSACAO_NFSAIDA, V.CONTADOR_NFSAIDA as AUX_CONTADOR_NFSAIDA, "
    "V.DTA_VENDA as AUX_DTA_VENDA, CLI.CLIENTE as AUX_CLIENTE, CLI.NOME as AUX_NOME, CLI.FISJUR as AUX_FISJUR, "
    "CLI.DDD_TELEFONE as AUX_DDD_TELEFONE, CLI.TELEFONE as AUX_TELEFONE, "
    "CLI.TIPOVIA_ENTREGA as AUX_TIPOVIA_ENTREGA, CLI.LOGRADOURO_ENTREGA as AUX_LOGRADOURO_ENTREGA, "
    "CLI.BAIRRO_ENTREGA as AUX_BAIRRO_ENTREGA, CLI.MUNICIPIO_ENTREGA as AUX_MUNICIPIO_ENTREGA, "
    "CLI.COMPLEMENTO_ENTREGA as AUX_COMPLEMENTO_ENTREGA, CLI.UF_ENTREGA as AUX_UF_ENTREGA, "
    "CLI.CEP_ENTREGA as AUX_CEP_ENTREGA, "
    "coalesce(NF.TOT_NOTA_FISCAL, 0) - coalesce(NF.VALDESCONTO, 0) as AUX_VAL_VENDA "
    "from CIT_AVISO_VENDA CAV "
    "join VEI_VEICULO V on V.EMPRESA = CAV.EMPRESA and V.VEICULO = CAV.VEICULO "
    "join FAT_MOVIMENTO_CAPA NF on NF.EMPRESA = V.EMPRESA_NFSAIDA and NF.REVENDA = V.REVENDA_NFSAIDA and "
    "NF.NUMERO_NOTA_FISCAL = V.NUMERO_NOTA_NFSAIDA and NF.SERIE_NOTA_FISCAL = V.SERIE_NOTA_FISCAL_NFSAIDA and "
    "NF.TIPO_TRANSACAO = V.TIPO_TRANSACAO_NFSAIDA and NF.CONTADOR = V.CONTADOR_NFSAIDA "
    "join CAC_CONTATO CT on CT.EMPRESA = NF.EMPRESA and CT.REVENDA = NF.REVENDA and CT.CONTATO = NF.CONTATO "
    "join FAT_CLIENTE CLI on CLI.CLIENTE = CT.CLIENTE "
    "where V.EMPRESA = :Empresa and V.REVENDA_ORIGEM = :Revenda and V.DTA_VENDA between :DataIni and :DataFim";

// The second member of the row stays empty for every provider here. Leaving out chaves gives an
// empty list, which the constructor takes as "no hook for this dataset".
ProviderRow Provedor(const char* provedor, const char* sql, unsigned opcoes, std::vector<std::string> chaves = {}) {
    return ProviderRow{provedor, "", sql, opcoes, std::move(chaves)};
}

// The key fields of the Audi dealers' data that its open dataset has.
std::vector<std::string> ChavesDealersAudi(db::SQLDataSet& sds) {
    // The dataset needs its fields loaded before this call, or FindField has nothing to find. A
    // statement that selects EMPRESA but not REVENDA gives {"EMPRESA"}.
    std::vector<std::string> chaves;
    for (const char* nome : {"EMPRESA", "REVENDA"})
        if (sds.FindField(nome)) chaves.emplace_back(nome);
    return chaves;
}

// Finds a member whatever the case of its name, so "empresa" in a delta matches EMPRESA; the first
// match wins. The pointer refers into objeto and is good only while objeto lives unchanged. A
// value that is not an object gives nullptr, as a missing name does.
const transport::Json* Membro(const transport::Json& objeto, const std::string& nome) {
    if (!objeto.is_object()) return nullptr;
    for (auto it = objeto.begin(); it != objeto.end(); ++it)
        if (kdt::SameText(it.key(), nome)) return &it.value();
    return nullptr;
}

}  // namespace

// Every statement is adapted before it opens, with branch 1; none at binding.
const ModuleDescription& TdmFabricaServer::Description() {
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference and the rows the constructor reads stay valid.
    static const ModuleDescription description{
        .moduleClass = "TdmFabricaServer",
        .serverClass = "DSServerClassDMFabricaServer",
        // No other module looks it up: it is in no session registry.
        .registeredUnder = "",
        .beforeOpen = BeforeOpenForm::B,
        .branch = AdapterBranch::One,
        .adaptsAtBinding = false,
        .providers =
            {
                Provedor("dspConsulta", "", kCliente),
                Provedor("dspRevenda", "select EMPRESA, REVENDA from GER_REVENDA", kChave),
                Provedor("dspAvisoVendaCitroen", kAvisoVendaCitroen, kChaveCitacao),
                Provedor("dspAux", "", kCliente),
                Provedor("dspInconsistencia", "select * from HON_INCONSISTENCIA_RECALL order by INCONSISTENCIA",
                         kProviderDefault),
                Provedor("dspProfissaoCitroen", "select * from CIT_PROFISSAO", kChaveCitacao,
                         {"PROFISSAO", "PROFISSAO_CITROEN"}),
                Provedor("dspTipoViaCitroen", "select * from CIT_TIPOVIA", kChaveCitacao,
                         {"TIPOVIA", "TIPOVIA_CITROEN"}),
                Provedor("dspParametroCitroen",
                         "select * from CIT_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                         kProviderDefault, {"EMPRESA", "REVENDA"}),
                Provedor("dspParametrosHyundai",
                         "select * from HYU_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                         kProviderDefault, {"EMPRESA", "REVENDA"}),
                Provedor("dspRMSAudi",
                         "select * from AUD_RMS_VEICULOS where EMPRESA = :Empresa and REVENDA = :Revenda and "
                         "ANO_REF = :Ano_Ref and MES_REF = :Mes_Ref",
                         kChave, {"EMPRESA", "REVENDA", "ANO_REF", "MES_REF"}),
                // The Hyundai parameters' handler: REVENDA is not in this
                // statement, so only EMPRESA is marked.
                Provedor("dspTipoContato",
                         "select EMPRESA, TIPO_CONTATO, DES_TIPO_CONTATO, TIPO_CONTATO_BDC from CAC_TIPO_CONTATO "
                         "where EMPRESA = :Empresa",
                         kProviderDefault, {"EMPRESA", "REVENDA"}),
                Provedor("dspDadosDealersAudi", "", kChave, {"EMPRESA", "REVENDA"}),
                Provedor("dspHadParametro",
                         "select * from HAD_PARAMETRO where empresa = :empresa and revenda = :revenda",
                         kProviderDefault, {"EMPRESA", "REVENDA"}),
                Provedor("dspHadParametroProcesso",
                         "select * from HAD_PARAMETRO_PROCESSO where empresa = :empresa and revenda = :revenda",
                         kProviderDefault, {"EMPRESA", "REVENDA", "PROCESSO", "HORA"}),
            },
    };
    return description;
}

const transport::MethodTable& TdmFabricaServer::OwnMethods() {
    // Empty on purpose of the design shown here: the module adds no callable methods and works
    // through its providers alone.
    static const transport::MethodTable table{};
    return table;
}

TdmFabricaServer::TdmFabricaServer() {
    // Each dataset with keys marks those it has; its other fields keep their
    // default flags.
    for (const ProviderRow& row : Description().providers) {
        if (row.keys.empty()) continue;
        // The hook takes its own copy of the keys because it runs later, after this loop has
        // ended. A key that the opened statement lacks is passed over: dspTipoContato lists
        // REVENDA, does not select it, and gets EMPRESA marked alone.
        Sds(DataSetOf(row)).SetAfterOpen([keys = row.keys](db::SQLDataSet& sds) {
            for (const std::string& chave : keys)
                if (db::Field* f = sds.FindField(chave))
                    f->SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
        });
    }
    // The sale notices: every field is written, EMPRESA and VEICULO find
    // the row, and the AUX_ columns are never written nor required.
    Sds("sdsAvisoVendaCitroen").SetAfterOpen([](db::SQLDataSet& sds) {
        // Done apart from the loop above because this provider's row has no key list and its
        // joined columns need treatment too.
        MarcaChaves(sds, {"EMPRESA", "VEICULO"});
        for (std::size_t i = 0; i < sds.FieldCount(); ++i) {
            db::Field& f = sds.FieldByIndex(i);
            // Matches AUX_ anywhere in the name, not only at its start, so a column of
            // CIT_AVISO_VENDA containing it would also stop being written.
            if (f.Name().find("AUX_") != std::string::npos) {
                // These columns come from the joined vehicle, invoice and customer tables under
                // alias names that the notice table does not have, so they must stay out of the
                // update.
                f.SetProviderFlags(0);
                f.SetRequired(false);
            }
        }
    });
}

transport::Json TdmFabricaServer::Provider(const std::string& provider, const std::string& action,
                                           const transport::Json& request) {
    // The action must match exactly, while the provider name matches in any case.
    if (action == "applyUpdates" && kdt::SameText(provider, "dspDadosDealersAudi")) {
        // Without REVENDA in the client's statement the key is EMPRESA alone:
        // a change that would reach several rows is refused, and nothing of
        // the delta is written.
        db::DataSetProvider* p = FindProvider(provider);
        // Without a dataset or a well-formed delta the count is skipped and the base class deals
        // with the request as it stands.
        db::SQLDataSet* sds = p ? p->DataSet() : nullptr;
        const auto delta = request.find("delta");
        if (sds && delta != request.end() && delta->is_object() && delta->contains("changes")) {
            // Remembers the state found, so that a dataset the client already has open stays open
            // and one opened only to learn its fields is closed again.
            const bool aberto = sds->Active();
            if (!aberto) sds->OpenMetadata();
            // The names are copied out as strings, so they outlive the Close below.
            const std::vector<std::string> chaves = ChavesDealersAudi(*sds);
            std::string tabela;
            try {
                tabela = p->ResolveTableName();
            } catch (...) {
                // Closes what this call opened before passing the error on, leaving the dataset as
                // it was found.
                if (!aberto) sds->Close();
                throw;
            }
            if (!aberto) sds->Close();
            // The whole delta is checked before the base call writes anything: if the third change
            // is refused, the first two are not written either.
            for (const auto& alteracao : (*delta)["changes"]) {
                const auto estado = alteracao.value("state", std::string());
                // Inserted rows are skipped, since they do not address existing ones.
                if (estado != "modify" && estado != "delete") continue;
                // The values before the change identify the stored row; a modified key would point
                // elsewhere.
                const transport::Json original = alteracao.value("original", transport::Json::object());
                std::string where;
                db::Params params;
                for (const std::string& chave : chaves) {
                    const transport::Json* v = Membro(original, chave);
                    // A key that is absent or not an integer is left out of the condition, which
                    // widens the count.
                    if (!v || !v->is_number_integer()) continue;
                    where += (where.empty() ? " where " : " and ") + chave + " = :" + chave;
                    params.Add(chave, v->get<int>());
                }
                // With no condition the query would count the whole table, which says nothing
                // about this change.
                if (where.empty()) continue;
                // Example: company 1 has rows for branches 1 and 2. With EMPRESA = 1 alone the
                // count is 2 and the request is refused; with REVENDA = 1 added it is 1 and
                // passes.
                const int linhas = Db().QueryRaw("select count(*) from " + tabela + where, params).Scalar<int>();
                // Zero rows is let through here and left to the base class.
                if (linhas > 1)
                    throw std::runtime_error(fmt::format(
                        "A alteração atingiria {} registros de {}: inclua REVENDA no comando para alterar um único "
                        "registro. Nada foi gravado.",
                        linhas, tabela));
            }
        }
    }
    // The request goes on unchanged; the check only reads it.
    return TDSServerModule::Provider(provider, action, request);
}

}  // namespace dms
