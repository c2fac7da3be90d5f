// Vehicle codes handed out per company and branch, and the published option
// codes of a vehicle as one display line.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/db/value.h"
#include "dms/veiculo_server.h"
#include "kdt/strings.h"
#include "vendas.h"

namespace dms {

namespace veiculos {

std::string CodigoVeiculo(const std::string& prefixo, long long numero) {
    return kdt::Trim(prefixo) + fmt::format("{:05d}", numero);
}

std::string LinhaDeOpcionais(const std::vector<std::string>& codigos) {
    std::string linha;
    for (const std::string& c : codigos) linha += (linha.empty() ? "" : " / ") + c;
    if (linha.size() > 144) linha = linha.substr(0, 141) + "...";
    return linha;
}

}  // namespace veiculos

std::string TdmVeiculoServer::BuscaCodigoVeiculo(const std::string& PNovoUsado) {
    ReconectaDatasets();
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    // The two series are fixed column pairs; the client only picks one.
    const bool novo = PNovoUsado == "N";
    const char* numero = novo ? "NUMERO_NOVO" : "NUMERO_USADO";
    const char* prefixo = novo ? "PREFIXO_NOVO" : "PREFIXO_USADO";
    const db::Params chave{{"Empresa", empresa}, {"Revenda", revenda}};
    // The increment comes first and holds the row until the transaction
    // ends, so two sessions never receive the same code.
    return db::RunInTransaction(
        Db(),
        [&] {
            const std::int64_t incrementadas =
                Db().Execute(fmt::format("update VEI_PARAMETRO set {0} = coalesce({0}, 1) + 1 where EMPRESA = "
                                         ":Empresa and REVENDA = :Revenda",
                                         numero),
                             chave);
            const std::optional<db::Row> linha =
                Db().Query(fmt::format("select {} as PREFIXO, {} as NUMERO from VEI_PARAMETRO where EMPRESA = :Empresa "
                                       "and REVENDA = :Revenda",
                                       prefixo, numero),
                           chave)
                    .OptionalRow();
            if (!linha)
                throw std::runtime_error(fmt::format(
                    "Parâmetros de veículos (VEI_PARAMETRO) não cadastrados para a empresa {} e revenda {}.", empresa,
                    revenda));
            // With many sessions drawing at once, Firebird 3 can let the
            // update pass over the row without changing it; the number read
            // is then the last one given out. The draw runs again.
            if (incrementadas == 0)
                throw db::DbError("A numeração de veículos (VEI_PARAMETRO) não pôde ser reservada; tente novamente.",
                                  db::DbErrorKind::Conflict);
            return veiculos::CodigoVeiculo(linha->Get<std::string>("PREFIXO"), linha->Get<long long>("NUMERO") - 1);
        },
        {.retryConflictsFor = std::chrono::seconds(30)});
}

std::string TdmVeiculoServer::BuscaOpcVeiculo(int PEmpresa, const std::string& PModelo, const std::string& PChassi) {
    ReconectaDatasets();
    if (PChassi.empty() || PEmpresa == 0 || PModelo.empty()) return {};
    std::vector<std::string> codigos;
    for (const db::Row& r : Db().Query("select M.OPCIONAL_PUB from OFI_FICHA_OPCIONAL O join OFI_FICHA_SEGUIMENTO F "
                                       "on F.EMPRESA = O.EMPRESA and F.CHASSI = O.CHASSI join VEI_OPCIONAL_MODELO M "
                                       "on M.EMPRESA = O.EMPRESA and M.MODELO = O.MODELO and M.OPCIONAL = O.OPCIONAL "
                                       "where O.CHASSI = :Chassi and O.MODELO = :Modelo",
                                       {{"Chassi", PChassi}, {"Modelo", PModelo}})
                                .Rows())
        codigos.push_back(r.Get<std::string>("OPCIONAL_PUB"));
    return veiculos::LinhaDeOpcionais(codigos);
}

}  // namespace dms
