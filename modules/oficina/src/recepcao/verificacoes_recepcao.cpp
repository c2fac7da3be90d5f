// The questions the workshop client asks while a vehicle is received and its
// order is edited: releasing a reception without authorisation, whether an
// order's lines may still change, odometer consistency and the current
// mileage of a vehicle, whether a service value stays within the customer's
// approval and whether the invoiced customer has cash-desk entries with a
// withholding base. They only read.
#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"

namespace dms {

namespace {

constexpr std::string_view kMarcaFord = "FORD";
constexpr std::string_view kMarcaMBB = "MBB";

// Months are counted as days over the average month length.
constexpr double kDiasPorMes = 30.4375;

// A date-time the client sends as text: "dd/mm/yyyy[ hh:nn[:ss]]" or ISO.
double DataHoraDoTexto(const std::string& texto) { return db::Value::String(texto).AsDateTime(); }

// An odometer reading: the rollover count, then the kilometres. Compared as
// numbers, rollover first; with fewer than 10 rollovers this is the order of
// the text key (rollover digits followed by 8 kilometre digits).
struct LeituraKM {
    // The order of the two members matters: the defaulted comparison goes through them as
    // declared, so virada decides before km. {1, 500} is therefore greater than {0, 99000}.
    std::int64_t virada = 0;
    std::int64_t km = 0;
    auto operator<=>(const LeituraKM&) const = default;
};

// An order of the vehicle, as the messages quote it.
struct OrdemDoVeiculo {
    // The comparisons use leitura; the texts below serve only the messages.
    LeituraKM leitura;
    std::string revenda, nroOS, virada, km;
    // Empty when the order has no issue date; MesmoDia then answers false.
    std::optional<double> emissao;
    int servicoGarantia = 0;
};

OrdemDoVeiculo LeOrdemDoVeiculo(const db::Row& row) {
    OrdemDoVeiculo o;
    o.leitura = {row["NRO_VIRADA"].AsInt64(), row["KILOMETRAGEM"].AsInt64()};
    o.revenda = row["REVENDA"].AsString();
    o.nroOS = row["NRO_OS"].AsString();
    o.virada = row["NRO_VIRADA"].AsString();
    o.km = row["KILOMETRAGEM"].AsString();
    if (!row["DTA_EMISSAO"].IsNull()) o.emissao = row["DTA_EMISSAO"].AsDateTime();
    o.servicoGarantia = row["SERVICO_GARANTIA"].AsInteger();
    return o;
}

// The orders of a chassis in a company, any branch, except cancelled ones.
constexpr const char* kOrdensDoVeiculo =
    "select O.REVENDA, O.NRO_OS, O.NRO_VIRADA, O.KILOMETRAGEM, O.DTA_EMISSAO, O.SERVICO_GARANTIA from "
    "OFI_ORDEM_SERVICO O join OFI_ATENDIMENTO A on A.EMPRESA = O.EMPRESA and A.REVENDA = O.REVENDA and "
    "A.CONTATO = O.CONTATO where O.EMPRESA = :Empresa and A.CHASSI = :Chassi and O.SITUACAO_OS <> :Cancelada";

// filtro is glued to the end of the where clause, so it must start with " and". ordem carries the
// direction and, where wanted, the placing of nulls. params must supply the three names of
// kOrdensDoVeiculo plus those that filtro uses.
std::optional<OrdemDoVeiculo> PrimeiraOrdem(db::Connection& db, const std::string& filtro, const char* ordem,
                                            db::Params params) {
    std::optional<db::Row> row =
        db.Query(std::string(kOrdensDoVeiculo) + filtro + " order by O.DTA_EMISSAO " + ordem, std::move(params))
            .FirstRow();
    if (!row) return std::nullopt;
    return LeOrdemDoVeiculo(*row);
}

// The template is chosen at run time, so the compiler does not check it. Its placeholders are
// filled in the order branch, order number, rollover, kilometres; a fifth one would make fmt
// throw.
std::string Mensagem(const char* modelo, const OrdemDoVeiculo& o) {
    return fmt::format(fmt::runtime(modelo), o.revenda, o.nroOS, o.virada, o.km);
}

// Used where an equal reading is already refused; kM2 is for readings that are strictly lower.
constexpr const char* kM1 =
    "Quilometragem do veículo inferior/igual a quilometragem anterior. Revenda [{}] O.S. [{}] KM [{}][{}]";
constexpr const char* kM2 =
    "Quilometragem do veículo inferior a quilometragem da O.S. anterior. Revenda [{}] O.S. [{}] KM [{}][{}]";
constexpr const char* kM3 =
    "Quilometragem do veículo superior a quilometragem da próxima O.S. Revenda [{}] O.S. [{}] KM [{}][{}]";

// The whole part is the day: 45000.2 and 45000.9 match, 45000.9 and 45001.1 do not.
bool MesmoDia(double data, const std::optional<double>& outra) {
    return outra && std::floor(data) == std::floor(*outra);
}

}  // namespace

// A release needs both conditions: the vehicle's age in months within the branch's term, and the
// requested total within its authorised amount. Whatever is lacking on the way, be it chassis,
// parameters or first sale, gives false.
bool TdmOficinaServer::LiberaAtendimentoOFI(int pEmpresa, int PRevenda, int PContato, const std::string& pChassi) {
    if (pChassi.empty()) return false;
    std::optional<db::Row> parametro =
        Db().Query("select PRAZO_GARANTIA_ABERTURA_OS, VLR_AUTORIZADO_ABERTURA_OS from OFI_PARAMETRO where "
                   "EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", pEmpresa}, {"Revenda", PRevenda}})
            .FirstRow();
    const int meses = parametro ? (*parametro)["PRAZO_GARANTIA_ABERTURA_OS"].AsInteger() : 0;
    const double autorizado = parametro ? (*parametro)["VLR_AUTORIZADO_ABERTURA_OS"].AsFloat() : 0;
    // Only both at zero switches the release off. With 12 months and an amount of 0 the check goes
    // on, and only a total that rounds to zero or less passes.
    if (meses == 0 && autorizado == 0) return false;

    // No record, or no first sale, is a sale far in the past.
    const std::optional<double> primeiraVenda =
        Db().Query("select DTA_PRIMEIRA_VENDA from OFI_FICHA_SEGUIMENTO where EMPRESA = :Empresa and CHASSI = :Chassi",
                   {{"Empresa", pEmpresa}, {"Chassi", pChassi}})
            .OptionalScalar<double>();
    if (!primeiraVenda) return false;
    // Full months count, and the limit itself still passes. With a term of 12, 380 days give
    // 12.48, cut to 12, and pass; 396 days give 13.01, cut to 13, and are refused.
    const double dias = std::floor(Aplicacao->DataProcessamento()) - std::floor(*primeiraVenda);
    if (static_cast<std::int64_t>(std::trunc(dias / kDiasPorMes)) > meses) return false;

    const db::Params linhas{{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}, {"Contato", PContato}};
    // A table name cannot be a query parameter, so it is formatted into the text; the two calls
    // below pass literals. The sum over no lines is null and counts as 0.
    auto soma = [&](const char* tabela) {
        return Db().Query(fmt::format("select sum(QUANTIDADE * VAL_UNITARIO - coalesce(VAL_DESCONTO, 0)) from {} "
                                      "where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                                      tabela),
                          linhas)
            .OptionalScalar<double>()
            .value_or(0);
    };
    // Parts and services share one limit. With 500.00 authorised, 300.00 in parts and 200.004 in
    // services round to 50000 cents and pass; 200.006 in services gives 50001 and does not.
    const double solicitado = soma("OFI_PECA_SOLICITADA") + soma("OFI_SERVICO_SOLICITADO");
    // Compared in cents: the lines keep four decimals of unit value.
    return std::round(solicitado * 100) <= std::round(autorizado * 100);
}

// Three states can lock the lines: that of the order, that of the service type within the order,
// and SITUACAO_LANCAMENTO. An order number not found in the session's branch locks nothing.
bool TdmOficinaServer::LiberaManutencao(int NroOS, const std::string& TipoServicoOS) {
    std::optional<db::Row> row =
        Db().Query("select * from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "NRO_OS = :NroOS",
                   {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}, {"NroOS", NroOS}})
            .FirstRow();
    if (!row) return true;
    if (!oficina::OrdemAceitaAlteracao((*row)["SITUACAO_OS"].AsInteger())) return false;
    using Tipo = oficina::TipoServicoOS;
    bool libera = true;
    // Text that is not exactly one character gives no type, and the decision then rests on the
    // order's own columns alone.
    std::optional<Tipo> tipo = TipoServicoOS.size() == 1 ? oficina::TipoPorLetra(TipoServicoOS) : std::nullopt;
    // Outside the Scania brand the contract letter is treated as no type, so its situation column
    // is not consulted.
    if (tipo == Tipo::ContratoScania && Aplicacao->Marca() != oficina::kMarcaScania) tipo.reset();
    // These types have their situation in a column of the order row, whose name is looked up at
    // run time; this is why the query selects all columns. Other types leave libera true.
    if (tipo == Tipo::Externo || tipo == Tipo::Interno || tipo == Tipo::Revisao || tipo == Tipo::Garantia ||
        tipo == Tipo::ContratoScania)
        libera = oficina::TipoAceitaAlteracao((*row)[std::string(oficina::ColunaSituacaoDoTipo(*tipo))].AsInteger());
    // An "F" refuses the change whatever the type's situation allowed.
    if ((*row)["SITUACAO_LANCAMENTO"].AsString() == "F") return false;
    return libera;
}

// Works in two ways. With bPfAlteraKM the reading of an existing order is being changed, and it
// must fit between the orders issued just before and just after it. Otherwise it is compared with
// the vehicle's latest other order. The result is true exactly when Erro ends up empty.
bool TdmOficinaServer::ValidaUltimaKM(int Empresa, int NroVirada, int Km, const std::string& Chassi,
                                      const std::string& DataEmissao, const std::string& TipoServico,
                                      std::string& Erro, int NroOSAtual, bool bPfAlteraKM) {
    // The result is derived from Erro, so text left from an earlier call would count as a failure.
    Erro.clear();
    const LeituraKM nova{NroVirada, Km};
    const double emissao = DataHoraDoTexto(DataEmissao);
    const std::string marca = Aplicacao->Marca();
    // The names that kOrdensDoVeiculo needs; each path copies them and adds its own Atual.
    db::Params base{{"Empresa", Empresa}, {"Chassi", Chassi}, {"Cancelada", std::to_string(oficina::situacao_os::kCancelada)}};

    if (bPfAlteraKM) {
        const std::optional<double> emissaoAtual =
            Db().Query("select DTA_EMISSAO from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda "
                       "and NRO_OS = :NroOS",
                       {{"Empresa", Empresa}, {"Revenda", Aplicacao->Revenda()}, {"NroOS", NroOSAtual}})
                .OptionalScalar<double>();
        db::Params params = base;
        // If the order or its date is missing, Atual is null. Both date comparisons are then
        // unknown, no neighbour is found and the reading is accepted.
        params.Add("Atual", emissaoAtual ? db::ParamValue(db::Value::DateTime(*emissaoAtual)) : nullptr);
        // No previous order sets no lower bound and no next order no upper
        // bound.
        const std::optional<OrdemDoVeiculo> anterior =
            PrimeiraOrdem(Db(), " and O.DTA_EMISSAO < :Atual", "desc", params);
        if (anterior) {
            // For MBB an equal reading is refused unless both orders are of the same day. After an
            // order at 50000 km, a new 50000 on the next day gives kM1; on the same day, or for
            // another brand, it passes.
            if (marca == kMarcaMBB && !MesmoDia(emissao, anterior->emissao)) {
                if (nova <= anterior->leitura) Erro = Mensagem(kM1, *anterior);
            } else if (nova < anterior->leitura) {
                Erro = Mensagem(kM2, *anterior);
            }
        }
        const std::optional<OrdemDoVeiculo> proxima = PrimeiraOrdem(Db(), " and O.DTA_EMISSAO > :Atual", "asc", params);
        // Runs even when the lower bound has already failed, and its message then replaces the
        // earlier one. A reading equal to the next order's passes.
        if (proxima && nova > proxima->leitura) Erro = Mensagem(kM3, *proxima);
        return Erro.empty();
    }

    db::Params params = base;
    // Without a current order the filter becomes "0 = 0", which excludes nothing; both filters
    // thus use the same parameter name.
    params.Add("Atual", NroOSAtual > 0 ? NroOSAtual : 0);
    // Nulls go last so that an undated order is taken only when no dated one exists.
    const std::optional<OrdemDoVeiculo> ultima = PrimeiraOrdem(
        Db(), NroOSAtual > 0 ? " and O.NRO_OS <> :Atual" : " and 0 = :Atual", "desc nulls last", params);
    // The vehicle's first order has nothing to be compared with.
    if (!ultima) return true;
    // TipoServico may hold several letters; one G among them is enough for this rule.
    if (marca == kMarcaFord && TipoServico.find('G') != std::string::npos) {
        const int g = ultima->servicoGarantia;
        // When the last order has a SERVICO_GARANTIA other than these four codes, no comparison is
        // made and any reading is accepted.
        if (g != 0 && g != 1 && g != 8 && g != 9) return true;
        // The new date is compared with the start of the last order's day. If that order is of
        // 45000.4, the same reading passes with a date of 45000 but is refused with 45001, and
        // also with 45000.5, as that lies after the day's start.
        if (ultima->emissao && emissao > std::floor(*ultima->emissao) && ultima->leitura == nova)
            Erro = Mensagem(kM1, *ultima);
        if (ultima->leitura > nova) Erro = Mensagem(kM2, *ultima);
    } else if (marca == kMarcaMBB && !MesmoDia(emissao, ultima->emissao)) {
        if (nova <= ultima->leitura) Erro = Mensagem(kM1, *ultima);
    } else if (ultima->leitura > nova) {
        Erro = Mensagem(kM2, *ultima);
    }
    return Erro.empty();
}

// Tries three sources in turn: the mileage stored in the record, a projection from the last usable
// order, and the record's monthly average times the months since the sale.
int TdmOficinaServer::BuscaKmAtual(int Empresa, const std::string& Chassi) {
    std::optional<db::Row> ficha =
        Db().Query("select KM_ATUAL, KM_MEDIA, DTA_VENDA from OFI_FICHA_SEGUIMENTO where EMPRESA = :Empresa and "
                   "CHASSI = :Chassi",
                   {{"Empresa", Empresa}, {"Chassi", Chassi}})
            .FirstRow();
    if (ficha && (*ficha)["KM_ATUAL"].AsInteger() > 0) return (*ficha)["KM_ATUAL"].AsInteger();
    // Without a record the average is 0, and so is this first estimate; an order found below may
    // still replace it.
    const std::int64_t kmMedia = ficha ? (*ficha)["KM_MEDIA"].AsInt64() : 0;
    const double venda = ficha ? (*ficha)["DTA_VENDA"].AsDateTime() : 0;
    const int meses = kdt::DifMes(venda, Aplicacao->DataProcessamento());
    std::int64_t estimativa = kmMedia * meses;

    // Only orders above 100 km with at least one service line serve as a base for the projection.
    std::optional<db::Row> ordem =
        Db().Query("select O.KILOMETRAGEM, O.DTA_EMISSAO from OFI_ORDEM_SERVICO O join OFI_ATENDIMENTO A on "
                   "A.EMPRESA = O.EMPRESA and A.REVENDA = O.REVENDA and A.CONTATO = O.CONTATO where "
                   "O.EMPRESA = :Empresa and A.CHASSI = :Chassi and O.KILOMETRAGEM > 100 and exists (select 1 from "
                   "OFI_SERVICO_OS S where S.EMPRESA = O.EMPRESA and S.REVENDA = O.REVENDA and S.NRO_OS = O.NRO_OS) "
                   "order by O.DTA_EMISSAO desc nulls last",
                   {{"Empresa", Empresa}, {"Chassi", Chassi}})
            .FirstRow();
    // An order without an issue date cannot give a monthly rate, so the estimate from the average
    // stands.
    if (ordem && !(*ordem)["DTA_EMISSAO"].IsNull()) {
        // The order's mileage is spread over the months from sale to order, then extended to
        // today. 12345 km after 10 months give 1234.5, rounded to 1234; with 14 months since the
        // sale the result is 17276. When m is zero or negative the result is 0, which avoids the
        // division, and the average is not used in its place.
        const int m = kdt::DifMes(venda, (*ordem)["DTA_EMISSAO"].AsDateTime());
        // Kilometres per month rounded half to even.
        estimativa = m > 0 ? static_cast<std::int64_t>(std::nearbyint((*ordem)["KILOMETRAGEM"].AsFloat() / m)) * meses
                           : 0;
    }
    return static_cast<int>(estimativa);
}

// Adds pNovoVal to the other service lines of the same request and compares the total with the
// labour value approved for the request's budget.
bool TdmOficinaServer::ValServicoDentroAprov(int pEmpresa, int pRevenda, int pContato, int pSolicitacao,
                                             int pLancamento, int pNroOS, double pNovoVal) {
    const std::optional<double> aprovado =
        Db().Query("select A.VAL_APROVADO_MO from OFI_SOLICITACAO S join OFI_ORCAMENTO O on O.EMPRESA = S.EMPRESA "
                   "and O.REVENDA = S.REVENDA and O.CONTATO = S.CONTATO and O.NRO_ORCAMENTO = S.NRO_ORCAMENTO join "
                   "GER_APROVACAO A on A.EMPRESA = O.EMPRESA and A.REVENDA = O.REVENDA and A.APROVACAO = "
                   "O.APROVACAO where S.EMPRESA = :Empresa and S.REVENDA = :Revenda and S.CONTATO = :Contato and "
                   "S.NRO_SOLICITACAO = :Solicitacao",
                   {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Contato", pContato}, {"Solicitacao", pSolicitacao}})
            .OptionalScalar<double>();
    // A request without a budget or an approval has no limit to stay within, so the answer is no.
    if (!aprovado) return false;
    // The line being edited is left out, or its old value would count alongside the new one. With
    // 500 approved and lines of 200 and 250, changing the second to 300 gives 500 and passes;
    // including the old 250 would give 750.
    const std::string semLancamento = pLancamento > 0 ? " and NRO_LANCAMENTO <> :Lancamento" : "";
    // Without an order number the values come from the requested services of the contact; with
    // one, from the order's own lines, where the unit value is in VAL_SERVICO.
    const std::string sql =
        pNroOS < 1 ? "select sum(VAL_UNITARIO * QUANTIDADE - coalesce(VAL_DESCONTO, 0)) from OFI_SERVICO_SOLICITADO "
                     "where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
                     "NRO_SOLICITACAO = :Solicitacao" +
                         semLancamento
                   : "select sum(VAL_SERVICO * QUANTIDADE - coalesce(VAL_DESCONTO, 0)) from OFI_SERVICO_OS where "
                     "EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOS and NRO_SOLICITACAO = "
                     ":Solicitacao" +
                         semLancamento;
    db::Params params{{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Solicitacao", pSolicitacao}};
    // The conditions here must mirror those that built the text, so that each placeholder has its
    // parameter.
    if (pNroOS < 1) params.Add("Contato", pContato);
    else params.Add("NroOS", pNroOS);
    if (pLancamento > 0) params.Add("Lancamento", pLancamento);
    // No other lines means a sum of 0. The margin of 0.001 in the comparison absorbs
    // floating-point residue, while an excess of one cent is still refused.
    const double atual = Db().Query(sql, params).OptionalScalar<double>().value_or(0);
    return atual + pNovoVal <= *aprovado + 0.001;
}

// Counts the customer's entries in the session's branch whose contact is dated at or after
// PDataConsiderar; one is enough for true. The null test on SITUACAO is needed because a null
// compared with 'E' is unknown and the entry would be lost. A null VAL_BASE_PCC, by contrast, is
// left out.
bool TdmOficinaServer::VerificaContatoPendente(std::int64_t ClienteNF, const std::string& PDataConsiderar) {
    return Db().Query("select count(*) from FAT_FRENTE_CAIXA F join CAC_CONTATO C on C.EMPRESA = F.EMPRESA and "
                      "C.REVENDA = F.REVENDA and C.CONTATO = F.CONTATO where F.EMPRESA = :Empresa and "
                      "F.REVENDA = :Revenda and F.CLIENTE_EMISSAO_NF = :Cliente and F.VAL_BASE_PCC > 0 and "
                      "(F.SITUACAO is null or F.SITUACAO <> 'E') and C.DTA_CONTATO >= :Desde",
                      {{"Empresa", Aplicacao->Empresa()},
                       {"Revenda", Aplicacao->Revenda()},
                       {"Cliente", ClienteNF},
                       {"Desde", db::Value::DateTime(DataHoraDoTexto(PDataConsiderar))}})
               .Scalar<int>() > 0;
}

}  // namespace dms
