// The binding of the NF-e client library: made on the first call.
#include "dms/vesk_dms_nfe_con.h"

#include <mutex>

#include "nfe_con_local.h"

namespace dms {

namespace {

std::mutex& Trava() {
    static std::mutex trava;
    return trava;
}

std::unique_ptr<VeskDmsNfeCon>& Ligada() {
    static std::unique_ptr<VeskDmsNfeCon> biblioteca;
    return biblioteca;
}

}  // namespace

VeskDmsNfeCon& BibliotecaNfeCon() {
    std::lock_guard trava(Trava());
    auto& biblioteca = Ligada();
    if (!biblioteca) biblioteca = CriaNfeConLocal();
    return *biblioteca;
}

std::unique_ptr<VeskDmsNfeCon> TrocaBibliotecaNfeCon(std::unique_ptr<VeskDmsNfeCon> outra) {
    std::lock_guard trava(Trava());
    auto anterior = std::move(Ligada());
    Ligada() = std::move(outra);
    return anterior;
}

}  // namespace dms
