// The state of one invoice stock posting (TdmPecaServer.Transaciona_Nota_Fiscal)
// and the item steps that share it: the header values read once, the signs,
// the flags that pass from row to row and the figures of the row being posted.
#pragma once

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dms/db/query.h"
#include "dms/postagem_pendencias.h"

namespace dms {
class TdmPecaServer;
namespace transport {
class Callback;
}
}  // namespace dms

namespace dms::postagem {

// Ends a posting at once with result 1 or 2 and its message.
class FimPostagem : public std::runtime_error {
public:
    FimPostagem(int resultado, const std::string& mensagem) : std::runtime_error(mensagem), resultado_(resultado) {}
    int Resultado() const { return resultado_; }

private:
    int resultado_;
};

struct PostagemNF {
    explicit PostagemNF(TdmPecaServer& m) : modulo(m) {}
    TdmPecaServer& modulo;

    // The invoice key and the call's arguments.
    int empresa = 0;
    int revenda = 0;
    std::int64_t notaFiscal = 0;
    std::string serie;
    std::string transacao;
    int contador = 0;
    std::string bancoDados;
    std::string operacao;
    std::string tipoPeca;
    bool processaTerceiros = false;
    transport::Callback* callback = nullptr;

    // Dates: processing date, processing stamp (moved back by the notices),
    // entry stamp (moved on by the import-content batches), database date.
    double dataProcessamento = 0;
    double carimboProcessamento = 0;
    double carimboEntrada = 0;
    double dataBanco = 0;
    int usuarioSessao = 0;

    // Header.
    int usuarioNota = 0;
    int fatOperacaoOriginal = 0;
    bool temDepartamento = false;
    int departamento = 0;
    std::string identificacaoDepartamento;
    double dtaDocumento = 0;
    double dtaEntradaSaida = 0;
    int contato = 0;
    double cliente = 0;
    std::string encomendaEntregaFutura;
    std::string encomendaVendaFutura;
    std::string tipoOS;
    std::string tipo;     // "E", "S" or another letter
    std::string subtipo;  // one letter, " " when empty
    std::string notaOrdem;
    std::string atualizaDemandaCapa;
    int empresaOriginalTrans = 0;
    int revendaOriginalTrans = 0;
    int operacaoOriginalTrans = 0;
    int revendaDestino = 0;
    std::string tipoOrigem;
    std::string subtipoOrigem;

    // Signs: +1 or -1 for the stock sign; the reverse sign is its opposite.
    int sinal = 1;
    int SinalInverso() const { return -sinal; }
    bool movimentoInterno = false;  // NF_FECHA_MOV_INT = "S"
    bool ajusteInterno = false;     // series "AJMI"

    // The values the order, pending-part, counter, automaker and
    // purchase-price steps share with the posting (their flags, request
    // values and the commitment switch live there).
    PostagemPendencias pend;
    bool pertenceTerceiros = false;  // the third parties flag, as the item loop leaves it

    // Sums written on the header.
    double totCustoMedio = 0;
    double totCustoMedioSemIcmsRet = 0;

    // Item codes already given the month demand reset; codes of an "E" run.
    std::set<int> itensDemandaZerada;
    std::vector<int> itensExclusao;

    // The row being posted and its figures.
    const db::Row* linha = nullptr;
    int itemLinha = 0;        // the row's own ITEM_ESTOQUE
    int itemPostado = 0;      // after the item relation
    int itemRecebTransf = 0;  // transfer-receipt item, mapped
    double q = 0;
    double custoEstoqueTotal = 0;  // whole-stock cost
    double custoLinha = 0;
    double custoLinhaSemIcmsRet = 0;
    double baseRetida = 0;
    double valorRetido = 0;
    double qtdConferencia = 0;
    double figuraComprometida = 0;
    bool testePendente = false;
    double qtdComprometidaLida = 0;  // QTD_COMPROMETIDA read by the stock update

    // The current statement of the three work datasets (for the failure
    // dump): three slots kept by the caller, so they outlive a failed run.
    std::string* comando = nullptr;
};

// Runs a read or a write on the session's connection, remembering it as the
// current statement of work dataset slot (0, 1 or 2).
db::QueryResult Le(PostagemNF& p, int slot, std::string_view sql, const db::Params& params = {});
std::int64_t Grava(PostagemNF& p, int slot, std::string_view sql, const db::Params& params = {});

// Text of a row's column, trimmed; first letter of it (" " when empty).
std::string Texto(const db::Row& r, std::string_view coluna);
std::string Letra(const std::string& s);

// Item steps (stock movement and valuation).
int RelacaoItem(PostagemNF& p, int item);
void CustoEstoqueTotal(PostagemNF& p);
void FigurasLinha(PostagemNF& p);
void ConferenciaComprometimento(PostagemNF& p);
void TestePendente(PostagemNF& p);
void SomaCustos(PostagemNF& p);
void VerificaEstorno(PostagemNF& p);
void FlagTerceiros(PostagemNF& p);
void AtualizaEstoque(PostagemNF& p);
// The accounting quantity and stock value of the posted item in the branch.
struct SaldoItem {
    double quantidade = 0, valor = 0;
};
SaldoItem LeSaldoItem(PostagemNF& p);
// The same, after locking the item's branch row.
SaldoItem TravaELeSaldoItem(PostagemNF& p);
// Records what the line did to that balance among the stock moves (as the
// parts library records its own), so that a stock adjustment re-derives the
// balance with the invoice in it.
void RegistraMovimentoLinha(PostagemNF& p, const SaldoItem& antes);
void CarimboLinha(PostagemNF& p);
void NormalizaEstoqueVazio(PostagemNF& p);

// Item steps (side quantities, dates and demand).
void ZeraDemandaMes(PostagemNF& p);
void QuantidadesFuturas(PostagemNF& p);
void TransitoTransferencia(PostagemNF& p);
bool RetornoRemessaTerceiros(const PostagemNF& p);
void QuantidadesPorSubtipo(PostagemNF& p);
void DatasItem(PostagemNF& p);
void ContadoresDemanda(PostagemNF& p);

// Whole year and month of a date as year * 100 + month.
int AnoMes(double data);

// Writes the failure dump of the session's postings.
void GravaDumpFalha(const std::string& conteudo);

}  // namespace dms::postagem
