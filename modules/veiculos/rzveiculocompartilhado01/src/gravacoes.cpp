// The package's writes: a model's minimum price, a finance company's return
// on a negotiation, the trade-in difference of a negotiation, the frozen
// costing values of a proposal and the state of a proposal's contact.
#include <exception>

#include "dms/db/connection.h"
#include "leitura.h"
#include "rzveiculocompartilhado01/ddm_veiculo_compartilhado_bd.h"

namespace rzveiculocompartilhado01 {

using namespace leitura;

// Reports its outcome as text: "OK", or a message to show. Zero is an accepted minimum, and the
// first parameter is ignored.
std::string TddmVeiculoCompartilhadoBD::AtualizaPrecoMinimo(const std::string&, int pfEmpresa,
                                                            const std::string& pfModelo, double pfValMinimo) {
    if (pfValMinimo < 0) return "O preço mínimo não pode ser negativo.";
    const auto alterados =
        Db().Execute("update VEI_MODELO set PRECO_MINIMO_COMERCIALIZACAO = :Valor where EMPRESA = :Empresa and "
                     "MODELO = :Modelo",
                     {{"Valor", Arredonda(pfValMinimo)}, {"Empresa", pfEmpresa}, {"Modelo", kdt::Trim(pfModelo)}});
    // The affected row count doubles as the existence check, so no separate query for the model is
    // needed.
    return alterados > 0 ? "OK" : "Modelo " + kdt::Trim(pfModelo) + " não encontrado.";
}

// Records the return under the next free sequence of the negotiation and, when an account is
// given, a matching entry for that account. Database errors do not reach the caller as exceptions;
// they come back as false plus the statement and the message.
bool TddmVeiculoCompartilhadoBD::GravaRetornoFin(int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao,
                                                 std::int64_t pfFinanceira, int pfContaFI, const std::string& pfDescricaoFI,
                                                 double pfValorFI, double pfComissao, double pfDataProcessamento,
                                                 std::string& pfSQLText, std::string& pfSQLEMessage) {
    dms::db::Params chave{
        {"Empresa", pfEmpresa}, {"Revenda", pfRevenda}, {"Proposta", pfProposta}, {"Negociacao", pfNegociacao}};
    // Declared outside the try and reassigned before each statement, so the handler can still read
    // the text of the one that failed.
    std::string sql = "select max(SEQUENCIA) from VEI_RETORNO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                      "PROPOSTA = :Proposta and NEGOCIACAO = :Negociacao";
    try {
        // max() over no rows yields null, which counts as 0, so the first return gets sequence 1;
        // with 3 as the highest, the next is 4.
        const int sequencia = Db().Query(sql, chave).OptionalScalar<int>().value_or(0) + 1;
        chave.Add("Sequencia", sequencia);
        // Copied after Sequencia is added, so both inserts carry the same key. The copy keeps the
        // extra parameters of the first insert out of chave, which later receives its own Conta
        // and Valor.
        dms::db::Params retorno = chave;
        retorno.Add("Financeira", pfFinanceira)
            .Add("Descricao", pfDescricaoFI)
            .Add("Valor", Arredonda(pfValorFI))
            .Add("Comissao", Arredonda(pfComissao))
            .Add("Data", dms::db::Value::Date(std::floor(pfDataProcessamento)));
        sql = "insert into VEI_RETORNO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, SEQUENCIA, TIPO_RETORNO, FINANCEIRA, "
              "DES_RETORNO, VAL_RETORNO, VAL_COMISSAO, DTA_RETORNO) values (:Empresa, :Revenda, :Proposta, "
              ":Negociacao, :Sequencia, 'F', :Financeira, :Descricao, :Valor, :Comissao, :Data)";
        Db().Execute(sql, retorno);
        // An account of zero or below means there is none: the return is stored without an account
        // entry, and that still counts as success.
        if (pfContaFI > 0) {
            chave.Add("Conta", pfContaFI).Add("Valor", Arredonda(pfValorFI));
            sql = "insert into VEI_RETORNO_CONTA (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, SEQUENCIA, CONTA, TIPO_LCTO, "
                  "VAL_LANCAMENTO) values (:Empresa, :Revenda, :Proposta, :Negociacao, :Sequencia, :Conta, 'C', "
                  ":Valor)";
            Db().Execute(sql, chave);
        }
    } catch (const std::exception& e) {
        pfSQLText = sql;
        pfSQLEMessage = e.what();
        return false;
    }
    // Both outputs are emptied on success so that text from an earlier failed call does not linger
    // in the caller's variables.
    pfSQLText.clear();
    pfSQLEMessage.clear();
    return true;
}

// True means at least one negotiation row matched the full key; an unknown negotiation gives false
// without an error. The difference is stored as received, and the two text parameters are ignored.
bool TddmVeiculoCompartilhadoBD::GravaDiferencaAvaliacaoSaida(const std::string&, const std::string&, int pfEmpresa,
                                                              int pfRevenda, int pfProposta, int pfNegociacao,
                                                              int pfDifAvaliacaoSaida) {
    return Db().Execute("update VEI_NEGOCIACAO set DIF_AVALIACAO_SAIDA = :Diferenca where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and PROPOSTA = :Proposta and NEGOCIACAO = :Negociacao",
                        {{"Diferenca", pfDifAvaliacaoSaida},
                         {"Empresa", pfEmpresa},
                         {"Revenda", pfRevenda},
                         {"Proposta", pfProposta},
                         {"Negociacao", pfNegociacao}}) > 0;
}

// Takes a snapshot of the vehicle's costing lines under the proposal's key, replacing any earlier
// snapshot of that proposal.
void TddmVeiculoCompartilhadoBD::CongelaValoresDaProposta(const std::string& pfChassi, int pfEmpresa, int pfRevenda,
                                                          int pfProposta) {
    const auto veiculo = Db().Query("select VEICULO from VEI_VEICULO where EMPRESA = :Empresa and CHASSI = :Chassi",
                                    {{"Empresa", pfEmpresa}, {"Chassi", kdt::Trim(pfChassi)}})
                             .OptionalScalar<std::string>();
    // This return must stay ahead of the delete: with an unknown chassis the existing snapshot is
    // kept.
    if (!veiculo) return;
    const dms::db::Params proposta{{"Empresa", pfEmpresa}, {"Revenda", pfRevenda}, {"Proposta", pfProposta}};
    // Deleting by proposal, not by vehicle, makes a repeated call replace the lines instead of
    // adding to them, and also removes those of another vehicle the proposal held before.
    Db().Execute("delete from VEI_VEICULO_CUSTEIO_HISTORICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "PROPOSTA = :Proposta",
                 proposta);
    dms::db::Params copia = proposta;
    // The time is read once and bound, so all lines of one snapshot carry the same DTA_CUSTO.
    copia.Add("Veiculo", *veiculo).Add("Agora", dms::db::Value::DateTime(kdt::Now()));
    // The left join keeps costing lines that have no formula line, with a null PERCENTUAL. The
    // casts give a type to parameters that stand alone in the select list. A vehicle without
    // costing lines leaves the proposal with no snapshot.
    Db().Execute("insert into VEI_VEICULO_CUSTEIO_HISTORICO (EMPRESA, REVENDA, PROPOSTA, FORMULA, LINHA_FORMULA, "
                 "VEICULO, VAL_HISTORICO, VAL_PRESENTE, PERCENTUAL, CLIENTE_FI, DTA_CUSTO) select C.EMPRESA, "
                 "cast(:Revenda as integer), cast(:Proposta as integer), C.FORMULA, C.LINHA_FORMULA, C.VEICULO, "
                 "C.VAL_HISTORICO, C.VAL_PRESENTE, L.PERCENTUAL, C.CLIENTE_FI, cast(:Agora as timestamp) from "
                 "VEI_VEICULO_CUSTEIO C left join VEI_FORMULA_LINHA L on L.EMPRESA = C.EMPRESA and L.FORMULA = "
                 "C.FORMULA and L.LINHA_FORMULA = C.LINHA_FORMULA where C.EMPRESA = :Empresa and C.VEICULO = :Veiculo",
                 copia);
}

void TddmVeiculoCompartilhadoBD::AtualizaContato(int pfEmpresa, int pfRevenda, int pfContato, int pfProposta,
                                                 const std::string& pfSituacao, const std::string& pfFormaContato) {
    // A positive contact passed in wins and spares the query; otherwise the contact is taken from
    // the proposal. With neither, the value is 0 and the method returns without writing.
    const int contato = pfContato > 0 ? pfContato
                                      : Db().Query("select CONTATO from VEI_PROPOSTA where EMPRESA = :Empresa and "
                                                   "REVENDA = :Revenda and PROPOSTA = :Proposta",
                                                   {{"Empresa", pfEmpresa}, {"Revenda", pfRevenda},
                                                    {"Proposta", pfProposta}})
                                            .OptionalScalar<int>()
                                            .value_or(0);
    if (contato <= 0) return;
    // An empty state, or a contact form that is no code, leaves the column.
    std::string campos;
    dms::db::Params params{{"Empresa", pfEmpresa}, {"Revenda", pfRevenda}, {"Contato", contato}};
    if (const std::string situacao = kdt::Trim(pfSituacao); !situacao.empty()) {
        campos += "SITUACAO = :Situacao";
        params.Add("Situacao", situacao);
    }
    // Code 0 counts as a valid form; a negative result from Codigo leaves the column out.
    if (const int forma = Codigo(pfFormaContato); forma >= 0) {
        // The comma is needed only after a state. With both given the text is "SITUACAO =
        // :Situacao, FORMA_CONTATO = :Forma"; with the form alone it starts at FORMA_CONTATO.
        campos += std::string(campos.empty() ? "" : ", ") + "FORMA_CONTATO = :Forma";
        params.Add("Forma", forma);
    }
    // With nothing to set, the update would have an empty set list and be invalid SQL.
    if (campos.empty()) return;
    Db().Execute("update CAC_CONTATO set " + campos +
                     " where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                 params);
}

}  // namespace rzveiculocompartilhado01
