// The per-item rules of the parts classification that need no database:
// the fraction rounding of purchase quantities, the value and frequency
// classes, the new-item rule and the replenishment quantities.
#pragma once

#include <optional>
#include <string>

namespace dms::classificacao {

// The branch parameters the rules read (PEC_PARAMETRO), as the run keeps them.
struct ParametrosRevenda {
    double limiteValor1 = 0;              // VAL_PECA_1 - 0.01
    double limiteValor3 = 0;              // VAL_PECA_3 + 0.01
    double fracao01 = 0;                  // FRACAO_0_1 / 100000
    double fracao12 = 0;                  // FRACAO_1_2 / 100000
    bool reposicaoPorMarcaGrupo = false;  // REPOSICAO_MARCA_GRUPO = "S"
    bool maximoPorSoma = false;           // CALCULO_ESTOQUE_MAXIMO = "A"
};

// The limits as read from the columns.
ParametrosRevenda LeParametros(double valPeca1, double valPeca3, double fracao01, double fracao12,
                               const std::string& reposicaoMarcaGrupo, const std::string& calculoEstoqueMaximo);

// The quantity rounded by the branch's fractions: the integer part, one more
// when the fraction (plus 0.00001) passes FRACAO_0_1 (below 1) or FRACAO_1_2.
double Arredonda(double x, const ParametrosRevenda& p);

// "1" above the upper limit, "3" below the lower one, "2" between.
std::string ClasseValor(double custo, const ParametrosRevenda& p);

// "A", "B", "C" or "D" from the score and the model's thresholds.
std::string ClasseFrequencia(int pontuacao, int limiteA, int limiteB, int limiteC);

// Whether a "C"/"D" item becomes "N": younger than the window (janelaDias)
// at the reference date, and the model classifies new items ("N"), or
// classifies them only while they had no exit since their base date ("S").
// Dates are platform dates; 0 stands for a null date.
bool ItemNovo(double dataCadastro, double dataPrimEntrada, double dataSaida, double dataReferencia, int janelaDias,
              const std::string& classificaItemNovo);

// A replenishment model row (PEC_MODELO_REPOSICAO[_GRUPO]).
struct ModeloReposicao {
    double giroIdeal = 0;
    int prazoReserva = 0;
    int prazoEntrega = 0;
};

struct Quantidades {
    double reserva = 0;    // QTD_RESERVA
    double reposicao = 0;  // PONTO_REPOSICAO
    double medio = 0;      // ESTOQUE_MEDIO
    double maximo = 0;     // ESTOQUE_MAXIMO
};

// The purchasing quantities from the model (none: all 0), the depletion rate
// and the working days of the reference month.
Quantidades CalculaQuantidades(const std::optional<ModeloReposicao>& modelo, double taxa, double diasUteisMes,
                               const ParametrosRevenda& p);

}  // namespace dms::classificacao
