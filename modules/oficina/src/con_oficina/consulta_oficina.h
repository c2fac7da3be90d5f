// The frame shared by the three workshop query modules (TdmConOficinaServer,
// TdmConOficina2Server, TdmConOficina3Server): sets of datasets, each served
// by one provider, that the workshop client opens with its parameters. They
// take no other module of the session and are not entered in its registry.
//
// What they do beyond the general frame:
// - before open, on SQL Server a statement without parameters is adapted and
//   trimmed (the second and third modules first turn its line feeds into
//   blanks); a statement with parameters keeps its text, values bound; other
//   database kinds adapt every statement;
// - FechaSds with a name that is no dataset of the module does nothing;
// - their key handlers mark the key columns and leave every other column
//   with the default update and where flags.
#pragma once

#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/dataset.h"
#include "dms/ds_server_module.h"
#include "dms/module_description.h"

namespace dms::con_oficina {

// Provider rows of the catalogues. A fixed provider serves only its own
// statement; an open one also takes the client's statement text.
ProviderRow Fixo(const char* provedor, std::string sql, unsigned opcoes = kProviderDefault);
ProviderRow Aberto(const char* provedor, std::string sql, unsigned opcoes = kProviderDefault);
// A provider of the client's own statement.
ProviderRow DoCliente(const char* provedor, unsigned opcoes = kProviderDefault);

// Statements that more than one query module serves.
// The mechanic's schedule rows; the caller adds its condition on the times.
inline constexpr const char* kProgramacaoMecanico =
    "select * from OFI_PROGRAMACAO_OFICINA where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = :Mecanico ";
// A reception's payment conditions with the condition's description; the
// caller may add "and FP.CONTADOR = :Contador".
inline constexpr const char* kFormaPagamento =
    "select FP.*, CP.DES_CONDICAO from OFI_FORMA_PAGAMENTO FP left join FAT_CONDICAO_PAGAMENTO CP on "
    "CP.EMPRESA = FP.EMPRESA and CP.CONDICAO = FP.CONDICAO where FP.EMPRESA = :Empresa and FP.REVENDA = :Revenda "
    "and FP.CONTATO = :Contato ";
// One price policy of the branch.
inline constexpr const char* kPoliticaPreco =
    "select * from OFI_POLITICA_PRECO where EMPRESA = :Empresa and REVENDA = :Revenda and "
    "POLITICA_PRECO = :Politica_Preco";

// The description of one query module: no modules taken, not registered.
ModuleDescription Descricao(const char* moduloClasse, const char* classeServidor, std::vector<ProviderRow> provedores);

// Gives each key column update, where and key; the other columns keep their
// flags. A key the dataset lacks makes the open fail, unless seAusente is
// true (then it is skipped).
void MarcaChaves(db::SQLDataSet& sds, const std::vector<std::string>& chaves, bool seAusente = false);

// The before-open adaptation of the query modules for a database kind and
// branch (see the top of this file).
void AdaptaAntesDeAbrir(db::SQLDataSet& sds, const std::string& banco, int revenda, bool quebrasEmBranco);

template <class M, bool QuebrasEmBranco>
class TConsultaOficina : public ServerModuleOf<M> {
public:
    // Closes the dataset of that name when it is one of the module's and open.
    void FechaSds(const std::string& pNomeSds) {
        if (db::SQLDataSet* sds = this->FindSds(pNomeSds); sds && sds->Active()) sds->Close();
    }

    static const transport::MethodTable& OwnMethods() {
        static const transport::MethodTable table{transport::Method("FechaSds", &TConsultaOficina::FechaSds)};
        return table;
    }

    void sdsPadraoBeforeOpen(db::SQLDataSet& sds) override {
        const auto& apl = this->Aplicacao;
        AdaptaAntesDeAbrir(sds, apl ? apl->BancoDados() : std::string(), apl ? apl->Revenda() : 0, QuebrasEmBranco);
    }

protected:
    // The dataset's key handler, run after each open.
    void ChavesAposAbrir(const char* dataset, std::vector<std::string> chaves, bool seAusente = false) {
        this->Sds(dataset).SetAfterOpen(
            [chaves = std::move(chaves), seAusente](db::SQLDataSet& s) { MarcaChaves(s, chaves, seAusente); });
    }
};

}  // namespace dms::con_oficina
