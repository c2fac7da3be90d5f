/*
 * Turns a branch's parameters into limits and applies them to one item at a time, giving value
 * class, frequency class, newness and purchasing quantities. LeParametros must run first, since
 * rounding and value classing read its converted limits; nothing is kept between calls.
 */
#include "regras_classificacao.h"

#include <cmath>

namespace dms::classificacao {

ParametrosRevenda LeParametros(double valPeca1, double valPeca3, double fracao01, double fracao12,
                               const std::string& reposicaoMarcaGrupo, const std::string& calculoEstoqueMaximo) {
    ParametrosRevenda p;
    // Moving each limit by a cent makes the strict comparisons in ClasseValor include the
    // configured value: with valPeca1 100, a cost of 100 gets "1".
    p.limiteValor1 = valPeca1 - 0.01;
    p.limiteValor3 = valPeca3 + 0.01;
    p.fracao01 = fracao01 / 100000.0;
    p.fracao12 = fracao12 / 100000.0;
    p.reposicaoPorMarcaGrupo = reposicaoMarcaGrupo == "S";
    p.maximoPorSoma = calculoEstoqueMaximo == "A";
    return p;
}

double Arredonda(double x, const ParametrosRevenda& p) {
    const double inteiro = std::trunc(x);
    // The small addition makes a fraction equal to the limit round up: with limit 0.5, 2.5 gives
    // 0.50001 and becomes 3.
    const double fracao = (x - inteiro) + 0.00001;
    const double limite = inteiro <= 0 ? p.fracao01 : p.fracao12;
    return fracao > limite ? inteiro + 1 : inteiro;
}

std::string ClasseValor(double custo, const ParametrosRevenda& p) {
    if (custo > p.limiteValor1) return "1";
    if (custo < p.limiteValor3) return "3";
    return "2";
}

std::string ClasseFrequencia(int pontuacao, int limiteA, int limiteB, int limiteC) {
    // The first limit reached wins, so the limits must descend from A to C.
    if (pontuacao >= limiteA) return "A";
    if (pontuacao >= limiteB) return "B";
    if (pontuacao >= limiteC) return "C";
    return "D";
}

bool ItemNovo(double dataCadastro, double dataPrimEntrada, double dataSaida, double dataReferencia, int janelaDias,
              const std::string& classificaItemNovo) {
    const double base = dataCadastro == 0 ? dataPrimEntrada : std::max(dataCadastro, dataPrimEntrada);
    // The window is strict: with 90 days, age 89 passes and 90 does not.
    if (!(janelaDias > dataReferencia - base)) return false;
    if (classificaItemNovo == "N") return true;
    // A null exit date is the earliest of all.
    return classificaItemNovo == "S" && std::trunc(base) > dataSaida;
}

Quantidades CalculaQuantidades(const std::optional<ModeloReposicao>& modelo, double taxa, double diasUteisMes,
                               const ParametrosRevenda& p) {
    Quantidades q;
    if (!modelo) return q;
    q.reserva = Arredonda(modelo->prazoReserva * taxa, p);
    const double entrega = Arredonda(modelo->prazoEntrega * taxa, p);
    // Also keeps a zero turnover out of the division below.
    if (modelo->giroIdeal < 0.01) {
        q.medio = Arredonda(q.reserva / 2, p);
        q.maximo = q.reserva;
    } else {
        q.medio = Arredonda(diasUteisMes * taxa / modelo->giroIdeal, p);
        // With medio 10 and reserva 4, the sum gives 14, the other formula 16; the latter goes
        // negative once reserva exceeds twice medio.
        q.maximo = p.maximoPorSoma ? q.medio + q.reserva : (q.medio - q.reserva) * 2 + q.reserva;
        if (q.maximo < 0) q.maximo = 0;
    }
    q.reposicao = q.reserva + entrega;
    return q;
}

}  // namespace dms::classificacao
