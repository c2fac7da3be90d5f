// The waits of the NF-e emission and the small rules of its statuses.
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "dms/server_settings.h"
#include "emissao_nfe.h"
#include "kdt/strings.h"

namespace dms {

bool StatusTratado(const std::string& status) { return kStatusTratados.find(status) != std::string_view::npos; }

bool Autorizado(const std::string& status) { return status == "100" || status == "150"; }

bool EmProcessamento(const std::string& status) { return status == "104" || status == "105"; }

int TempoRetornoSefazMs(int codigo) {
    switch (codigo) {
        case 1: return 3000;
        case 3: return 7000;
        case 6: return 15000;
        default: return codigo;
    }
}

double EscalaEsperaNfe() {
    const std::string texto =
        kdt::Trim(CurrentSettingsFile().Get("nfe_escala_espera", "DMS_NFE_ESCALA_ESPERA", "1"));
    // A decimal point or a decimal comma ("0.001", "0,001").
    std::string numero = texto;
    for (char& c : numero)
        if (c == ',') c = '.';
    double escala = 1.0;
    const auto [fim, erro] = std::from_chars(numero.data(), numero.data() + numero.size(), escala);
    if (erro != std::errc() || fim != numero.data() + numero.size()) return 1.0;
    return std::isfinite(escala) && escala >= 0 ? escala : 1.0;
}

void EsperaNfe(int milissegundos) {
    if (milissegundos <= 0) return;
    const double ms = milissegundos * EscalaEsperaNfe();
    if (ms <= 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000.0)));
}

db::Params ChaveDaNota(const EmissaoNfe& e) {
    return {{"Empresa", e.empresa}, {"Revenda", e.revenda}, {"Nota", e.nota}, {"Serie", e.serie},
            {"Transacao", e.tipoTransacao}};
}

ResultadoNfe ResultadoDaEmissao(const EmissaoNfe& e, std::string xml) {
    ResultadoNfe r;
    r.chave = e.chave;
    r.recibo = e.recibo;
    r.protocolo = e.protocolo;
    r.situacao = e.PSituacaoNFE;
    r.status = e.PStatusNFE;
    r.motivo = e.PDescrStatusNFE;
    r.lote = e.requisicao;
    r.xml = std::move(xml);
    r.urlDanfe = e.urlDanfe;
    r.danfe = e.danfe;
    return r;
}

}  // namespace dms
