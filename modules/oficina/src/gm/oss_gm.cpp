// GM scheduling and order-conversion messages to the OSS service for GM, and
// the check of a chassis against GM's VIN pattern table.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_server.h"
#include "kdt/strings.h"
#include "oss_gm_classes.h"
#include "vesk_oss_gm.h"

namespace dms {

namespace {

// The branch's address of the OSS service for GM (empty when none).
std::string EnderecoOssGM(TdmOficinaServer& m) {
    return kdt::Trim(m.Db()
                         .Query("select URL_OSS_TESSAL from GMC_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
                                ":Revenda",
                                {{"Empresa", m.Aplicacao->Empresa()}, {"Revenda", m.Aplicacao->Revenda()}})
                         .OptionalScalar<std::string>()
                         .value_or(std::string()));
}

// Sends the record's JSON text through the operation to the branch's address:
// True when there is no address (nothing is sent) or the reply is not the
// service's failure document.
template <class Registro>
bool EnviaOssGM(TdmOficinaServer& m, const Registro& dados,
                std::string (oficina::gm::IVeskOssGM::*operacao)(const std::string&)) {
    const std::string endereco = EnderecoOssGM(m);
    if (endereco.empty()) return true;
    const std::string resposta = (*oficina::gm::GetIVeskOssGM(false, endereco).*operacao)(dados.ToJsonString());
    return resposta.find("BODFailureMessage") == std::string::npos;
}

// Whether one pattern group (TIPO) of the model year has a row for every
// (DIGITO, characters) pair.
bool CasaLayout(TdmOficinaServer& m, int ano, const std::vector<std::pair<const char*, std::string>>& posicoes) {
    db::Params params{{"Ano", ano}, {"D0", posicoes[0].first}, {"C0", posicoes[0].second}};
    std::string sql =
        "select count(*) from GMC_PADRAO_VIN P where P.ANO = :Ano and P.DIGITO = :D0 and P.COD_ITEM = :C0";
    for (std::size_t i = 1; i < posicoes.size(); ++i) {
        sql += fmt::format(
            " and exists (select 1 from GMC_PADRAO_VIN Q{0} where Q{0}.ANO = P.ANO and Q{0}.TIPO = P.TIPO and "
            "Q{0}.DIGITO = :D{0} and Q{0}.COD_ITEM = :C{0})",
            i);
        params.Add(fmt::format("D{}", i), posicoes[i].first);
        params.Add(fmt::format("C{}", i), posicoes[i].second);
    }
    return m.Db().Query(sql, params).Scalar<int>() > 0;
}

}  // namespace

bool TdmOficinaServer::EnviaAgendamentoOssGM(int iPfEmpresa, int iPfRevenda, int iPfContato,
                                             const std::string& sPfAcao) {
    oficina::gm::TDadosAgendamentoClass dados;
    dados.Contato = iPfContato;
    dados.Empresa = iPfEmpresa;
    dados.Revenda = iPfRevenda;
    dados.Acao = sPfAcao;
    return EnviaOssGM(*this, dados, &oficina::gm::IVeskOssGM::EnviaAgendamento);
}

bool TdmOficinaServer::EnviaConversaoOsOssGM(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfNroOS,
                                             const std::string& sPfDataEmissao) {
    oficina::gm::TDadosConversaoOSClass dados;
    dados.NumeroOS = iPfNroOS;
    dados.Contato = iPfContato;
    dados.Empresa = iPfEmpresa;
    dados.Revenda = iPfRevenda;
    dados.DataEmissao = sPfDataEmissao;
    return EnviaOssGM(*this, dados, &oficina::gm::IVeskOssGM::EnviaConversaoOS);
}

bool TdmOficinaServer::ValidaChassiGM(const std::string& sPfChassi, const std::string& sPfModelo,
                                      const std::string& sPfAnoMod) {
    const std::string anoTexto = kdt::Trim(sPfAnoMod);
    if (kdt::Trim(sPfModelo).empty() || anoTexto.empty()) return true;
    // A year that is not a number has no patterns either.
    if (!kdt::IsNumber(anoTexto) || anoTexto.size() > 9) return true;
    const int ano = kdt::StrToIntDef(anoTexto, 0);
    if (Db().Query("select count(*) from GMC_PADRAO_VIN where ANO = :Ano", {{"Ano", ano}}).Scalar<int>() == 0)
        return true;

    // A model missing from VEI_MODELO is decoded as GM's.
    const std::optional<db::Row> modelo =
        Db().Query("select F.MARCA from VEI_MODELO M left join VEI_FAMILIA F on F.EMPRESA = M.EMPRESA and F.FAMILIA "
                   "= M.FAMILIA where M.EMPRESA = :Empresa and M.MODELO = :Modelo",
                   {{"Empresa", Aplicacao->Empresa()}, {"Modelo", sPfModelo}})
            .FirstRow();
    if (modelo && kdt::Trim((*modelo)["MARCA"].AsString()) != "GM") return true;

    const auto c = [&](long inicio, long tamanho) { return kdt::Copy(sPfChassi, inicio, tamanho); };
    if (CasaLayout(*this, ano,
                   {{"1 - 3", c(1, 3)}, {"4 - 5", c(4, 2)}, {"6 - 7", c(6, 2)}, {"8", c(8, 1)}, {"10", c(10, 1)},
                    {"11", c(11, 1)}}))
        return true;
    return CasaLayout(*this, ano,
                      {{"1 - 3", c(1, 3)}, {"4 - 5", c(4, 2)}, {"6", c(6, 1)}, {"7", c(7, 1)}, {"8", c(8, 1)},
                       {"10", c(10, 1)}, {"11", c(11, 1)}});
}

}  // namespace dms
