// Pending parts of a service order: a requested part the stock cannot serve
// becomes a row of OFI_PECA_PENDENTE that the parts department works on, and
// is withdrawn again while nobody has acted on it. Both methods run in
// whatever transaction the session holds and open none of their own.
#include <cmath>
#include <stdexcept>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/oficina_server.h"
#include "kdt/strings.h"
#include "../modulos_sessao.h"

namespace dms {

namespace {

// The pending part registered by the workshop: providence "E" of kind 5,
// still untouched (status "0").
constexpr const char* kProvidencia = "E";
constexpr int kTipoProvidencia = 5;
constexpr const char* kStatusNovo = "0";

// A text column's value, or null when it is empty.
db::ParamValue TextoOuNulo(const std::string& s) {
    return s.empty() ? db::ParamValue(nullptr) : db::ParamValue(s);
}

}  // namespace

bool TdmOficinaServer::GravaPecaPendente(int Empresa, int Revenda, int Contato, int Nro_Solicitacao,
                                         int Nro_Lancamento, int Nro_OS, double Qtde, const std::string& Observacao,
                                         const std::string& Fonte, transport::Callback* cbPfMensagem) {
    const db::Params chave{{"Empresa", Empresa},
                           {"Revenda", Revenda},
                           {"Contato", Contato},
                           {"Solicitacao", Nro_Solicitacao},
                           {"Lancamento", Nro_Lancamento}};
    try {
        const std::optional<int> item =
            Db().Query("select ITEM_ESTOQUE from OFI_PECA_SOLICITADA where EMPRESA = :Empresa and REVENDA = :Revenda "
                       "and CONTATO = :Contato and NRO_SOLICITACAO = :Solicitacao and NRO_LANCAMENTO = :Lancamento",
                       chave)
                .OptionalScalar<int>();
        if (!item) return false;
        // One requested-part line has at most one pending part.
        if (Db().Query("select 1 from OFI_PECA_PENDENTE where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "CONTATO = :Contato and NRO_SOLICITACAO = :Solicitacao and NRO_LANCAMENTO = :Lancamento",
                       chave)
                .FirstRow())
            return false;

        // The latest unavailability note of the public part code for this
        // contact takes the place of the caller's observation.
        std::string observacao = Observacao;
        const std::string codigoPublico =
            Db().Query("select ITEM_ESTOQUE_PUB from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item",
                       {{"Empresa", Empresa}, {"Item", *item}})
                .OptionalScalar<std::string>()
                .value_or(std::string());
        const std::optional<db::Row> indisponibilidade =
            Db().Query("select OBSERVACAO from PEC_INDISPONIBILIDADE where EMPRESA = :Empresa and REVENDA = :Revenda "
                       "and CONTATO = :Contato and ITEM_FABRICA = :Codigo order by DTA_INDISPONIBILIDADE desc",
                       {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}, {"Codigo", codigoPublico}})
                .FirstRow();
        const std::string nota = indisponibilidade ? kdt::Trim((*indisponibilidade)["OBSERVACAO"].AsString()) : "";
        if (!nota.empty()) observacao = nota;

        const int contador = oficina::Geral(*this).BuscaProximoNumero(
            Empresa, Revenda, "OFI_PECA_PENDENTE", fmt::format("{}|{}", Contato, *item), cbPfMensagem, 1);
        const double hoje = std::floor(Aplicacao ? Aplicacao->DataProcessamento() : 0.0);
        Db().Execute(
            "insert into OFI_PECA_PENDENTE (EMPRESA, REVENDA, CONTATO, ITEM_ESTOQUE, CONTADOR, QUANTIDADE, PROVIDENCIA, "
            "TIPO_PROVIDENCIA, DTA_INCLUSAO, DTA_ULT_ALT, STATUS_PROVIDENCIA, NRO_SOLICITACAO, NRO_LANCAMENTO, NRO_OS, "
            "FONTE, OBSERVACAO, REVENDA_PEDIDO, USUARIO_SOLICITANTE) values (:Empresa, :Revenda, :Contato, :Item, "
            ":Contador, :Quantidade, :Providencia, :TipoProvidencia, :Inclusao, :UltAlt, :Status, :Solicitacao, "
            ":Lancamento, :NroOS, :Fonte, :Observacao, :RevendaPedido, :Usuario)",
            {{"Empresa", Empresa},
             {"Revenda", Revenda},
             {"Contato", Contato},
             {"Item", *item},
             {"Contador", contador},
             {"Quantidade", Qtde},
             {"Providencia", kProvidencia},
             {"TipoProvidencia", kTipoProvidencia},
             {"Inclusao", db::Value::Date(hoje)},
             {"UltAlt", db::Value::Date(hoje)},
             {"Status", kStatusNovo},
             {"Solicitacao", Nro_Solicitacao},
             {"Lancamento", Nro_Lancamento},
             {"NroOS", Nro_OS == 0 ? db::ParamValue(nullptr) : db::ParamValue(Nro_OS)},
             {"Fonte", TextoOuNulo(Fonte)},
             {"Observacao", TextoOuNulo(observacao)},
             {"RevendaPedido", Revenda},
             {"Usuario", Aplicacao ? Aplicacao->Usuario() : 0}});
        return true;
    } catch (const db::DbError&) {
        // A refused statement is answered false; nothing else happens.
        return false;
    }
}

bool TdmOficinaServer::ExcluiPecaPendente(int Empresa, int Revenda, int Contato, int Nro_Solicitacao,
                                          int Nro_Lancamento) {
    try {
        Db().Execute(
            "delete from OFI_PECA_PENDENTE where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
            "NRO_SOLICITACAO = :Solicitacao and NRO_LANCAMENTO = :Lancamento and PROVIDENCIA = :Providencia and "
            "TIPO_PROVIDENCIA = :TipoProvidencia and STATUS_PROVIDENCIA = :Status",
            {{"Empresa", Empresa},
             {"Revenda", Revenda},
             {"Contato", Contato},
             {"Solicitacao", Nro_Solicitacao},
             {"Lancamento", Nro_Lancamento},
             {"Providencia", kProvidencia},
             {"TipoProvidencia", kTipoProvidencia},
             {"Status", kStatusNovo}});
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

}  // namespace dms
