// The waits of the NF-e emission and the small rules of its statuses.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "emissao_nfe.h"
#include "kdt/strings.h"

namespace dms {

// The status is searched as a substring of one list, so an empty status, found at position 0,
// counts as handled too.
bool StatusTratado(const std::string& status) { return kStatusTratados.find(status) != std::string_view::npos; }

bool Autorizado(const std::string& status) { return status == "100" || status == "150"; }

bool EmProcessamento(const std::string& status) { return status == "104" || status == "105"; }

bool Denegado(const std::string& status) { return status == "110" || status == "205"; }

bool Duplicidade(const std::string& status) { return status == "204" || status == "539"; }

// Statuses are compared whole. Those in process (104, 105) and the duplicates (204, 539) are left
// out, so they do not count as conclusive.
bool RespostaConclusiva(const std::string& status) {
    for (const char* s : {"100", "150", "217", "110", "205", "301", "302", "303", "101", "151", "155"})
        if (status == s) return true;
    return false;
}

int TempoRetornoSefazMs(int codigo) {
    switch (codigo) {
        case 1: return 3000;
        case 3: return 7000;
        case 6: return 15000;
        // Another code is taken as the milliseconds themselves: 5000 gives 5000.
        default: return codigo;
    }
}

namespace {

// 1 in the server: no setting reaches it. The tests set it (below).
std::atomic<double> escalaEspera{1.0};

}  // namespace

double EscalaEsperaNfe() { return escalaEspera.load(); }

void DefineEscalaEsperaNfeParaTestes(double escala) {
    // Zero is accepted and makes EsperaNfe return at once; a negative or non-finite scale falls
    // back to 1.
    escalaEspera.store(std::isfinite(escala) && escala >= 0 ? escala : 1.0);
}

// The limit never falls below one second, whatever the scale: 7000 ms at 0.5 gives 3.5 s, but at
// 0.01 the 70 ms are raised to 1 s. The steady clock keeps changes of the system time from moving
// it.
PrazoNfe::PrazoNfe(int milissegundos)
    : fim_(std::chrono::steady_clock::now() +
           std::chrono::microseconds(std::max<long long>(1000000, static_cast<long long>(milissegundos * EscalaEsperaNfe() *
                                                                                   1000.0)))) {}

bool PrazoNfe::Esgotado() const { return std::chrono::steady_clock::now() >= fim_; }

void EsperaNfe(int milissegundos) {
    if (milissegundos <= 0) return;
    const double ms = milissegundos * EscalaEsperaNfe();
    if (ms <= 0) return;
    // Microseconds keep the fraction of a scaled wait: 3 ms at 0.1 sleeps 300 µs, not zero.
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000.0)));
}

db::Params ChaveDaNota(const EmissaoNfe& e) {
    return {{"Empresa", e.empresa}, {"Revenda", e.revenda}, {"Nota", e.nota}, {"Serie", e.serie},
            {"Transacao", e.tipoTransacao}};
}

// Copies the state as it stands, so PSituacaoNFE and the status must be set before the call.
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

ResultadoNfe ResultadoSemDocumento(const EmissaoNfe& e) {
    ResultadoNfe r = ResultadoDaEmissao(e, "");
    r.recibo.clear();
    r.protocolo.clear();
    r.urlDanfe.clear();
    r.danfe.clear();
    return r;
}

}  // namespace dms
