// The fiscal gateway's road pieces: its code table and the SAT payment ids
// written back to the invoice operation's payment conditions.
#include <string>

#include "dms/db/connection.h"
#include "kdt/strings.h"
#include "rotas_contingencia.h"
#include "rzfuncoesgerais01/retorno_sat.h"

namespace dms::nfe {

namespace {

// The payment conditions of an operation with one SAT payment id.
constexpr const char* kFiltro =
    "EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = :Operacao and ID_PAGAMENTO_SEFAZ_SAT = :Pagamento";

bool Um(const std::string& status, std::initializer_list<const char*> codigos) {
    for (const char* c : codigos)
        if (status == c) return true;
    return false;
}

}  // namespace

std::string DescricaoErroGateway(const std::string& status, const std::string& motivo) {
    const std::string limpo = kdt::Trim(status);
    const bool inteiroNaoZero = kdt::StrToIntDef(limpo, 0) != 0;
    if (!limpo.empty() && !inteiroNaoZero) return "[" + status + "] " + motivo;
    return motivo;
}

RetornoGateway ClassificaRetornoGateway(const std::string& status, const std::string& motivo) {
    RetornoGateway r;
    r.status = status;
    const std::string entreColchetes = "[" + status + "] " + motivo;
    if (Um(status, {"100", "150", "06000"})) {
        r.linha = LinhaGateway::Autorizada;
        r.situacao = "A";
        r.descricao = motivo;
    } else if (Um(status, {"M0020", "MC020"})) {
        r.linha = LinhaGateway::Erro888;
        r.situacao = "E";
        r.status = "888";
        r.descricao = entreColchetes;
    } else if (Um(status, {"MC015", "M0015", "MC034", "M0034"})) {
        r.linha = LinhaGateway::Contingencia;
        r.situacao = "C";
        r.status = "124";
        r.descricao = entreColchetes;
        r.formaEnvio = "9";
    } else if (status == "MC042") {
        r.linha = LinhaGateway::Erro777;
        r.situacao = "E";
        r.status = "777";
        r.descricao = entreColchetes;
    } else {
        r.linha = Um(status, {"255", "725"}) ? LinhaGateway::Validacao : LinhaGateway::Outra;
        r.situacao = r.linha == LinhaGateway::Validacao ? "V" : "E";
        r.descricao = DescricaoErroGateway(status, motivo);
    }
    return r;
}

void AtualizaIdsSat(db::Connection& conexao, const NotaEmissao& nota, const std::string& respostaSat) {
    const auto retorno = rzfuncoesgerais01::TValorRetorno::DeJson(respostaSat);
    const auto operacao = conexao
                              .Query(
                                  "select FATOPERACAO from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and "
                                  "REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero and SERIE_NOTA_FISCAL = :Serie "
                                  "and TIPO_TRANSACAO = :Tipo and FATOPERACAO is not null",
                                  {{"Empresa", nota.empresa},
                                   {"Revenda", nota.revenda},
                                   {"Numero", nota.numero},
                                   {"Serie", nota.serie},
                                   {"Tipo", nota.tipoTransacao}})
                              .OptionalScalar<int>();
    if (!operacao) return;
    for (const auto& pagamento : retorno.Pagamentos) {
        const db::Params chave{{"Empresa", nota.empresa},
                               {"Revenda", nota.revenda},
                               {"Operacao", *operacao},
                               {"Pagamento", pagamento.IdPagamento}};
        const auto linhas = conexao
                                .Query(
                                    std::string("select ID_FILA_SEFAZ_SAT, ID_RETORNO_SEFAZ_SAT "
                                                "from FAT_OPERACAO_CONDICAO where ") +
                                        kFiltro,
                                    chave)
                                .Rows();
        for (const db::Row& linha : linhas) {
            using rzfuncoesgerais01::AtualizaIdSat;
            AtualizaIdSat(conexao, linha, "ID_FILA_SEFAZ_SAT", pagamento.IdFila, kFiltro, chave);
            AtualizaIdSat(conexao, linha, "ID_RETORNO_SEFAZ_SAT",
                          rzfuncoesgerais01::IdRetornoInteiro(pagamento.IdRetorno), kFiltro, chave);
        }
    }
}

}  // namespace dms::nfe
