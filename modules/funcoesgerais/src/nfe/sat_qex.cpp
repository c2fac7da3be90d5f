// The start of a SAT/MFE card sale on the maker's integrator.
#include <stdexcept>
#include <string>

#include "dms/aplicacao.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/nfe_operacoes.h"
#include "dms/server_settings.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The request key sent when the point of sale gives none (setting
// chave_requisicao_padrao_sat, environment DMS_CHAVE_REQUISICAO_PADRAO_SAT;
// no default).
std::string ChaveRequisicaoPadraoSat() {
    // Trimmed so that a setting made of blanks counts as not configured.
    const std::string chave =
        kdt::Trim(CurrentSettingsFile().Get("chave_requisicao_padrao_sat", "DMS_CHAVE_REQUISICAO_PADRAO_SAT", ""));
    if (chave.empty())
        throw std::runtime_error(
            "Chave de requisição padrão do SAT não configurada (chave_requisicao_padrao_sat); informe a chave do "
            "POS.");
    return chave;
}

}  // namespace

// Fills the sale request from the caller's values and the session's CNPJ and gateway address, then
// runs it. The two identifiers are written only after a successful run; on failure they keep the
// values the caller passed in.
bool TdmFuncoesGeraisServer::IniciaVendaSatQex(int, int, const std::string& pEstabelecimento,
                                               const std::string& pSerialPos, const std::string&, double pIcmsBaseSAT,
                                               double pValorTotalVenda, std::string& pReferenciaClient,
                                               std::string& pIdPagamento, const std::string& pGuidPOS) {
    const TAplicacao& apl = *Aplicacao;
    TIniciaVendaQexSat venda;
    // The key of the point of sale has precedence, and the setting is read only when that key is
    // empty. This stands outside the try below, so a missing default key reaches the caller as an
    // exception with its message, not as a plain false.
    venda.ChaveRequisicao = pGuidPOS.empty() ? ChaveRequisicaoPadraoSat() : pGuidPOS;
    venda.Estabelecimento = pEstabelecimento;
    venda.SerialPos = pSerialPos;
    venda.Cnpj = apl.CNPJ();
    venda.IcmsBase = pIcmsBaseSAT;
    venda.ValorTotalVenda = pValorTotalVenda;
    venda.HabilitarMultiplosPagamentos = "false";
    venda.HabilitarControleAntiFraude = "false";
    venda.CodigoMoeda = "BRL";
    venda.EmitirCupomNFCE = "false";
    venda.OrigemPagamento = "false";
    venda.UrlServico = apl.UrlQexClient();
    try {
        venda.Executa();
    } catch (const std::exception&) {
        // The reason of the failure is dropped here; the caller learns only that the sale did not
        // start.
        return false;
    }
    pReferenciaClient = venda.IdReferenciaClient;
    pIdPagamento = venda.IdPagamento;
    return true;
}

}  // namespace dms
