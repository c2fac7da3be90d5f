// The UTC offset of the fiscal documents' date-times.
#include "dms/fuso_horario.h"

#include <cstdio>
#include <ctime>

namespace dms {

namespace {

// "-hh:00" west of UTC, "+hh:00" east of it (and at 0).
std::string Sufixo(int horasOeste) {
    // 3 gives "-03:00", -2 gives "+02:00" and 0 gives "+00:00".
    char texto[16];
    std::snprintf(texto, sizeof texto, "%c%02d:00", horasOeste > 0 ? '-' : '+',
                  horasOeste > 0 ? horasOeste : -horasOeste);
    return texto;
}

}  // namespace

// Zero or a negative value counts as not set for the dealer, and the caller's offset is used
// instead.
int FusoEscolhido(int fusoRevenda, int fusoChamador) { return fusoRevenda > 0 ? fusoRevenda : fusoChamador; }

// Minutes west of UTC: tm_gmtoff counts seconds east, so -10800 becomes 180. tzset comes first
// because localtime_r need not read the time zone setting itself. A failed conversion counts as
// UTC.
int FusoDaMaquina() {
    ::tzset();
    const std::time_t agora = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&agora, &local)) return 0;
    return static_cast<int>(-local.tm_gmtoff / 60);
}

// Takes hours or minutes: 3 and 180 both give "-03:00", while 6, 59 and 90 are refused. Zero or
// less means the machine's own offset.
std::string SufixoFuso(int fusoOeste) {
    if (fusoOeste >= 1 && fusoOeste <= 5) return Sufixo(fusoOeste);
    if (fusoOeste >= 60 && fusoOeste <= 660 && fusoOeste % 60 == 0) return Sufixo(fusoOeste / 60);
    if (fusoOeste > 0)
        throw FusoInvalido("Fuso horário [" + std::to_string(fusoOeste) +
                           "] não cabe no documento fiscal: informe de 1 a 5 horas, ou de 60 a 660 minutos em horas "
                           "inteiras, a oeste de UTC.");
    // The machine's offset must be whole hours too: -330 minutes is refused and shown as +05:30.
    const int maquina = FusoDaMaquina();
    if (maquina % 60 != 0 || maquina > 660 || maquina < -720) {
        const int absoluto = maquina < 0 ? -maquina : maquina;
        char texto[24];
        std::snprintf(texto, sizeof texto, "%c%02d:%02d", maquina > 0 ? '-' : '+', absoluto / 60, absoluto % 60);
        throw FusoInvalido(std::string("Fuso horário da máquina [") + texto +
                           "] não cabe no documento fiscal (horas inteiras de -11:00 a +12:00): informe o fuso "
                           "horário da revenda.");
    }
    return Sufixo(maquina / 60);
}

}  // namespace dms
