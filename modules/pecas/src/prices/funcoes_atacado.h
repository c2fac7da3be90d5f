// The wholesale utility class: the release of the lines counted at a
// conference station, the reading of a delivery box and the parsing of a box
// key. The caller sets DataProcessamento and BancoDados before use.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dms::db {
class Connection;
}

namespace dms::pecas {

// One invoice line as counted at the conference; the JSON keys are the
// field names.
struct TItemConferencia {
    int Ordem = 0;
    int ItemEstoque = 0;
    int ItemEstoqueSub = 0;
    double QtdConferencia = 0;
    double Quantidade = 0;
    double QtdConferida = 0;
    std::string Conferido;
    std::string Conferencia;
    int NumeroNotaFiscal = 0;
    std::string SerieNotaFiscal;
    std::string TipoTransacao;
    int Contador = 0;
    std::string Pedido;
    bool SemQuantidade = false;
};

using TItensConferencia = std::vector<TItemConferencia>;

// The JSON array of counted lines; raises "Marshalling error" when the text
// does not map onto the list.
TItensConferencia LeItensConferencia(const std::string& conteudo);

class TAtacadoUtils {
public:
    // Moves the shortfalls into litigation, marks the lines of the box
    // (NumeroCaixa empty: any box) as conferred and lowers the items'
    // quantity awaiting conference. Answers "Processo realizado com sucesso!".
    std::string LiberaItensConferencia(db::Connection& Conexao, int Empresa, int Revenda, const std::string& Conteudo,
                                       const std::string& NumeroCaixa);
    // The entry-invoice lines of a box, Conteudo "empresa.revenda|caixa":
    // fields separated by "????", records closed by "@@@@".
    std::string BuscaDadosVolume(db::Connection& Conexao, const std::string& Conteudo);
    // The company number followed by the branch number of a box key.
    std::string RecebeVolume(db::Connection& Conexao, const std::string& Conteudo);
    // The object as JSON.
    nlohmann::json ToJson(bool SomenteLinhaDataSet) const;

    double DataProcessamento = 0;
    std::string BancoDados;
    bool DataSetsCriados = false;
};

}  // namespace dms::pecas
