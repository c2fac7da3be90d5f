// CancelarNotaFiscalVeiculo: a cancelled ("C") or deleted ("E") vehicle
// invoice taken back. An entry returns its vehicles to their state before it,
// or removes the vehicles it created; an exit returns the vehicle to stock and
// the proposal to approved, and removes the sale's ownership and automaker
// rows. Every write is one step of the step log.
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "dms/integra_veiculo_server.h"
#include "dms/veiculo_compartilhado_server.h"
#include "dms/veiculo_estados.h"
#include "campos_linha.h"
#include "kdt/dates.h"
#include "kdt/dia_do_texto.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using db::Params;
using db::Value;
using namespace integracao;


}  // namespace

// Writes the message and then the row that ties it to the proposal; the two share the moment, the
// sender and the recipient, so both must be built from the same values. The call takes at least a
// second, which a caller sending several messages in a loop has to allow for.
void TdmIntegraVeiculoServer::EnviaMensagemProposta(int empresa, int revenda, int proposta, const std::string& assunto,
                                                    const std::string& corpo, int destino, int origem) {
    // Read before the pause, so that the pause separates this moment from the one the next call
    // will read.
    const double momento = kdt::Now();
    // The message's moment is part of its key: one a second.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The shared part of the key is kept apart, and each insert adds its own columns to a copy of
    // it.
    const Params quem{{"Momento", Value::DateTime(momento)}, {"Origem", origem}, {"Destino", destino}};
    // The subject is repeated as the first line of the message's text.
    ExecutaPasso("insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, SITUACAO) "
                 "values (:Momento, :Origem, :Destino, :Assunto, :Mensagem, 'N')",
                 Params(quem).Add("Assunto", assunto).Add("Mensagem", assunto + "\n" + corpo), 500);
    ExecutaPasso("insert into VEI_MENSAGEM_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, DTA_MENSAGEM, USUARIO_ORIGEM, "
                 "USUARIO_DESTINO) values (:Empresa, :Revenda, :Proposta, :Momento, :Origem, :Destino)",
                 Params(quem).Add("Empresa", empresa).Add("Revenda", revenda).Add("Proposta", proposta), 501);
}

// Counts the issued exit invoices of subtype "N" that carry the vehicle in this branch. The date
// is inclusive, so a sale on the very day of data counts as later.
bool TdmIntegraVeiculoServer::ExisteVendaPosterior(int empresa, int revenda, double data,
                                                   const std::string& veiculo) {
    return Db().Query("select count(*) from FAT_MOVIMENTO_CAPA C join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA "
                      "and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO join FAT_MOVIMENTO_VEICULO V on V.EMPRESA = C.EMPRESA "
                      "and V.REVENDA = C.REVENDA and V.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and "
                      "V.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and V.TIPO_TRANSACAO = C.TIPO_TRANSACAO and "
                      "V.CONTADOR = C.CONTADOR where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and "
                      "C.STATUS = 'F' and T.TIPO = 'S' and T.SUBTIPO_TRANSACAO = 'N' and V.VEICULO = :Veiculo and "
                      "C.DTA_ENTRADA_SAIDA >= :Data",
                      {{"Empresa", empresa}, {"Revenda", revenda}, {"Veiculo", veiculo}, {"Data", Value::Date(data)}})
               .Scalar<int>() > 0;
}

bool TdmIntegraVeiculoServer::CancelarNotaFiscalVeiculo(const Componente&, int PEmpresa, int PRevenda,
                                                        int PFatOperacao, int PUsuario,
                                                        const std::string& PDataProcessamento,
                                                        const std::string& PBancoDados,
                                                        transport::Callback* cbPfMensagem) {
    IniciaExecucao(PEmpresa, PRevenda, PBancoDados);
    TdmVeiculoCompartilhadoServer& fachada = *dmVeiculoCompartilhadoServer;

    const std::optional<db::Row> mov = LeMovimento(PEmpresa, PRevenda, PFatOperacao);
    // With no invoice for the operation nothing can be undone: the run is marked as failed and
    // still closed through TerminaExecucao.
    if (!mov) {
        Transacionou = false;
        return TerminaExecucao(cbPfMensagem);
    }
    const int numero = Inteiro(mov, "NUMERO_NOTA_FISCAL");
    const std::string serie = Texto(mov, "SERIE_NOTA_FISCAL");
    const std::string tipoTransacao = Texto(mov, "TIPO_TRANSACAO");
    const int contador = Inteiro(mov, "CONTADOR");
    const std::string cancelar = Texto(mov, "CANCELAR");
    const std::string tipo = Texto(mov, "TIPO");
    const std::string subtipo = Texto(mov, "SUBTIPO_TRANSACAO");
    const std::string codFinNfe = Texto(mov, "COD_FIN_NFE");
    const int usuarioNota = Inteiro(mov, "USUARIO");
    const int contato = Inteiro(mov, "CONTATO");
    const int operacao = Inteiro(mov, "OPERACAO");
    const std::string modalidade = Texto(mov, "MODALIDADE");
    const db::Value* es = mov->Find("DTA_ENTRADA_SAIDA");
    // Cut to the day, as ExisteVendaPosterior compares days; a missing date becomes 0, before
    // which no ordinary invoice date falls.
    const double dtaEntradaSaida = es && !es->IsNull() ? std::floor(es->AsDateTime()) : 0;
    // The processing day, without a time; the steps that need a moment add the current time to it.
    const double processamento =
        PDataProcessamento.empty() ? kdt::Date() : kdt::DiaDoTexto(PDataProcessamento);
    // Empty when there is no application session. The brand branches further down use Aplicacao
    // without testing it, and may do so because a non-empty brand proves that the session exists.
    const std::string marcaSessao = Aplicacao ? kdt::Trim(Aplicacao->Marca()) : std::string();

    const std::string modeloFicha =
        Db().Query("select MODELO_FICHA_INDIVIDUAL from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}})
            .OptionalScalar<std::string>()
            .value_or("");
    // Decided once for the whole invoice; apagaFicha then does nothing when this branch or
    // transaction type keeps no individual record.
    const bool geraFicha = GeraFichaIndividual(modeloFicha, PEmpresa, tipoTransacao);
    const std::optional<db::Row> contatoRow =
        Db().Query("select CLIENTE, USUARIO_ENCAMINHADO_ORIGINAL, DEPARTAMENTO, STATUS_LEADS, DTA_CONTATO from "
                   "CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", contato}})
            .FirstRow();
    // Stays null when the contact is missing or names no client; the client's reclassification at
    // the end is skipped in that case.
    const Value clienteContato = contatoRow ? (*contatoRow)["CLIENTE"] : Value();
    const int departamento = Inteiro(contatoRow, "DEPARTAMENTO");
    const int formaContato =
        Db().Query("select FORMA_CONTATO from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}})
            .OptionalScalar<int>()
            .value_or(0);

    // The parameter names must match the placeholders of ondeNota. Steps that add a condition,
    // such as ORDEM or CHASSI, add its value to a copy of these parameters.
    const Params chaveNota{{"Empresa", PEmpresa},  {"Revenda", PRevenda},  {"Numero", numero},
                           {"Serie", serie},       {"Tipo", tipoTransacao}, {"Contador", contador}};
    const char* const ondeNota = " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero "
                                 "and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Tipo and CONTADOR = :Contador";
    // Reads the lines when called. Each row remains usable after its record is deleted, and the
    // entry's loop needs that: it removes the line first and uses its earlier state and branch
    // afterwards.
    const auto linhasVeiculo = [&] {
        return Db().Query(std::string("select SITUACAO_ANTERIOR, REVENDA_ORIGEM_ANTERIOR, VEICULO, ORDEM, VAL_TOTAL "
                                      "from FAT_MOVIMENTO_VEICULO") +
                              ondeNota + " order by ORDEM",
                          chaveNota)
            .Rows();
    };
    // The invoice cancelled: marked with the date and the user.
    const auto marcaCancelada = [&](int passo) {
        std::string sql = "update FAT_MOVIMENTO_CAPA set DTA_CANCELAMENTO_NOTA = :Processamento, STATUS = 'C', "
                          "USUARIO_CANCELAMENTO = :Usuario";
        Params p = chaveNota;
        p.Add("Processamento", Value::Date(processamento)).Add("Usuario", PUsuario);
        // For this session brand a second column gets the full moment, the processing day plus the
        // current time, beside the plain date of the first.
        if (marcaSessao == "BYD") {
            sql += ", DTA_CANCELAMENTO_NOTA_NISSANDI = :Momento";
            p.Add("Momento", Value::DateTime(processamento + kdt::Time()));
        }
        ExecutaPasso(sql + ondeNota, p, passo);
    };
    const auto apagaFicha = [&](const std::string& veiculo, int passo) {
        if (!geraFicha) return;
        ExecutaPasso(std::string("delete from VEI_FICHA_INDIVIDUAL_VEICULO") + ondeNota +
                         " and VEICULO = :Veiculo and CONTATO = :Contato",
                     Params(chaveNota).Add("Veiculo", veiculo).Add("Contato", contato), passo);
    };
    // The chassis' ownership rows with the latest acquisition become current.
    const auto marcaUltimoProprietario = [&](const std::string& chassi, int passo) {
        // Meant to be called after the departing owner's rows are deleted, so that the maximum
        // falls on the owner before. With acquisitions on 10 March and 5 June, deleting the June
        // row makes the March one current. Rows that share the latest date are all marked.
        ExecutaPasso("update OFI_FICHA_PROPRIETARIO set PROPRIETARIO_ATUAL = 'S' where CHASSI = :Chassi and "
                     "DTA_AQUISICAO = (select max(DTA_AQUISICAO) from OFI_FICHA_PROPRIETARIO where CHASSI = :Chassi)",
                     {{"Chassi", chassi}}, passo);
    };

    // Declared outside the loops because later steps use them: the consigned cost, the automakers'
    // rows and the follow-up all work on the vehicle of the last line read.
    std::string veiculo;
    int formula = 0;
    double valTotal = 0;
    std::string chassi;

    if (tipo == "E") {
        const Params chaveContato{{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", contato}};
        // A cancelled entry keeps its attendance, in situation 8; with any other value of cancelar
        // the attendance is removed together with its payment forms.
        if (cancelar == "C") {
            ExecutaPasso("update OFI_ATENDIMENTO set SITUACAO = 8 where EMPRESA = :Empresa and REVENDA = :Revenda and "
                         "CONTATO = :Contato",
                         chaveContato, 100);
        } else {
            ExecutaPasso("delete from OFI_FORMA_PAGAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                         "CONTATO = :Contato",
                         chaveContato, 101);
            ExecutaPasso("delete from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                         "CONTATO = :Contato",
                         chaveContato, 102);
        }

        for (const db::Row& linha : linhasVeiculo()) {
            veiculo = kdt::Trim(linha["VEICULO"].AsString());
            valTotal = linha["VAL_TOTAL"].AsFloat();
            const std::optional<db::Row> vei =
                Db().Query("select FORMULA, CHASSI, PEDIDO, NOVO_USADO from VEI_VEICULO where EMPRESA = :Empresa and "
                           "VEICULO = :Veiculo",
                           {{"Empresa", PEmpresa}, {"Veiculo", veiculo}})
                    .FirstRow();
            // A line whose vehicle is not registered has nothing to restore, and the loop goes on
            // to the next.
            if (!vei) continue;
            formula = Inteiro(vei, "FORMULA");
            chassi = Texto(vei, "CHASSI");
            const Params chaveVeiculo{{"Empresa", PEmpresa}, {"Veiculo", veiculo}};

            // The vehicle's proposals lose it, once the client agrees.
            const std::vector<db::Row> propostas =
                Db().Query("select P.EMPRESA, P.REVENDA, P.PROPOSTA, V.USUARIO from VEI_PROPOSTA P left join "
                           "FAT_VENDEDOR V on V.EMPRESA = P.EMPRESA and V.REVENDA = P.REVENDA and "
                           "V.VENDEDOR = P.VENDEDOR where P.EMPRESA = :Empresa and P.VEICULO = :Veiculo",
                           chaveVeiculo)
                    .Rows();
            // Subtypes "D" and "T" are not asked about and leave the proposals as they are. For
            // the others a single answer covers all the proposals of the vehicle, in whatever
            // branch of the company they were made.
            if (!propostas.empty() && subtipo != "D" && subtipo != "T") {
                // Without a callback there is nobody to agree, and that counts as a no.
                const bool continua =
                    cbPfMensagem && transport::IsYes(cbPfMensagem->Execute(
                                        "mtConfirmation#$#Já existe proposta(s) para este veículo.\r\n"
                                        "Continuar processo de cancelamento?"));
                if (!continua) return false;
                for (const db::Row& p : propostas) {
                    const int proposta = p["PROPOSTA"].AsInteger();
                    const int usuario = p["USUARIO"].IsNull() ? 0 : p["USUARIO"].AsInteger();
                    // The seller's user is both sender and recipient, or 0 when the proposal's
                    // seller has none. Each message waits a second, so three proposals add at
                    // least three seconds to the cancellation.
                    EnviaMensagemProposta(p["EMPRESA"].AsInteger(), p["REVENDA"].AsInteger(), proposta,
                                          fmt::format("Proposta Nr.[{}] Cancelada.", proposta),
                                          fmt::format("Nota Fiscal de Entrada Cancelada.\nVeículo: {} Excluido.",
                                                      veiculo),
                                          usuario, usuario);
                    // Uses the branch of the proposal, not the one of the invoice, since the
                    // search above spans the company.
                    ExecutaPasso("update VEI_PROPOSTA set VEICULO = null, SITUACAO = '8' where EMPRESA = :Empresa "
                                 "and REVENDA = :Revenda and PROPOSTA = :Proposta",
                                 {{"Empresa", p["EMPRESA"].AsInteger()},
                                  {"Revenda", p["REVENDA"].AsInteger()},
                                  {"Proposta", proposta}},
                                 103);
                }
            }

            apagaFicha(veiculo, 104);
            // Limited to this invoice and this chassis, so the movements that other invoices gave
            // the same vehicle remain.
            ExecutaPasso(std::string("delete from OFI_FICHA_MOVIMENTO") + ondeNota + " and CHASSI = :Chassi",
                         Params(chaveNota).Add("Chassi", chassi), 105);
            // The order normally goes back to situation 2 once it is freed from the invoice. For a
            // used vehicle under this session brand only the link to the invoice is cleared and
            // the situation stays.
            const bool mantemPedido = marcaSessao == "ZUMA" && Texto(vei, "NOVO_USADO") == "U";
            ExecutaPasso(std::string("update VEI_PEDIDO set REVENDA_NOTA_FISCAL = null, NUMERO_NOTA_FISCAL = null, "
                                     "SERIE_NOTA_FISCAL = null, TIPO_TRANSACAO = null, CONTADOR = null") +
                             (mantemPedido ? "" : ", SITUACAO = 2") + " where EMPRESA = :Empresa and PEDIDO = :Pedido",
                         {{"Empresa", PEmpresa}, {"Pedido", Inteiro(vei, "PEDIDO")}}, 106);
            // Only a deletion removes the line. Its taxes go first, matched by the line's ORDEM,
            // so the other lines of the invoice keep theirs until their own turn in the loop.
            if (cancelar == "E") {
                ExecutaPasso(std::string("delete from FAT_MOVIMENTO_IMPOSTOS") + ondeNota + " and ORDEM_VEICULO = :Ordem",
                             Params(chaveNota).Add("Ordem", linha["ORDEM"].AsInteger()), 108);
                ExecutaPasso(std::string("delete from FAT_MOVIMENTO_VEICULO") + ondeNota + " and ORDEM = :Ordem",
                             Params(chaveNota).Add("Ordem", linha["ORDEM"].AsInteger()), 107);
            }

            std::string anterior = linha["SITUACAO_ANTERIOR"].AsString();
            const int revendaAnterior =
                linha["REVENDA_ORIGEM_ANTERIOR"].IsNull() ? 0 : linha["REVENDA_ORIGEM_ANTERIOR"].AsInteger();
            // A transfer always concerns a vehicle that already existed. When its line recorded
            // neither a situation nor a branch, "ES" is assumed; with both left empty the test
            // below would take the vehicle for one created by this entry and delete it.
            if (subtipo == "T" && revendaAnterior < 1 && anterior.empty()) anterior = "ES";
            // Either trace, a situation or a branch, is enough to prove an earlier life. Going
            // back, a transfer recorded from branch 3 returns to branch 3, and any other entry
            // leaves the vehicle in PRevenda. Under modalidade "C" the vehicle's row is not
            // changed here; its values are adjusted after the loop.
            if (!anterior.empty() || revendaAnterior != 0) {
                // The vehicle existed before the entry: it returns to its state.
                if (modalidade != "C")
                    ExecutaPasso("update VEI_VEICULO set REVENDA_ORIGEM = :Origem, DEPARTAMENTO = :Departamento, "
                                 "SITUACAO = :Situacao where EMPRESA = :Empresa and VEICULO = :Veiculo",
                                 Params(chaveVeiculo)
                                     .Add("Origem", subtipo == "T" && revendaAnterior >= 1 ? revendaAnterior : PRevenda)
                                     .Add("Departamento", departamento)
                                     .Add("Situacao", anterior.empty() ? Value() : Value::String(anterior)),
                                 113);
            } else {
                // The entry created the vehicle, which goes with it, unless an
                // issued exit invoice still carries it.
                const std::optional<int> saida =
                    Db().Query("select first 1 C.NUMERO_NOTA_FISCAL from FAT_MOVIMENTO_CAPA C join FAT_TIPO_TRANSACAO "
                               "T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO join "
                               "FAT_MOVIMENTO_VEICULO V on V.EMPRESA = C.EMPRESA and V.REVENDA = C.REVENDA and "
                               "V.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and V.SERIE_NOTA_FISCAL = "
                               "C.SERIE_NOTA_FISCAL and V.TIPO_TRANSACAO = C.TIPO_TRANSACAO and V.CONTADOR = "
                               "C.CONTADOR where C.EMPRESA = :Empresa and C.STATUS = 'F' and T.TIPO = 'S' and "
                               "V.VEICULO = :Veiculo",
                               chaveVeiculo)
                        .OptionalScalar<int>();
                // The notice is for information only, so without a callback it is simply left out
                // and the work continues.
                const auto informa = [&](int nota) {
                    if (cbPfMensagem)
                        cbPfMensagem->Execute(
                            fmt::format("mtInformation#$#Veículo <{}> relacionado na nota <{}>", veiculo, nota));
                };
                // The vehicle cannot go while an issued exit invoice refers to it. The run is
                // marked as failed with the label of step 111, the one that deletes the vehicle,
                // and the loop still visits the remaining lines, so that their problems are
                // reported in the same run.
                if (saida) {
                    informa(*saida);
                    Transacionou = false;
                    SQL_Erros += RotuloPasso(111);
                    continue;
                }
                // A cancelled invoice keeps its line for the record but lets go of the vehicle.
                // For a deletion the line has already gone, in step 107.
                if (cancelar == "C")
                    ExecutaPasso(std::string("update FAT_MOVIMENTO_VEICULO set VEICULO = null") + ondeNota +
                                     " and ORDEM = :Ordem",
                                 Params(chaveNota).Add("Ordem", linha["ORDEM"].AsInteger()), 108);
                // The table name is joined into the statement because a name cannot be bound as a
                // parameter; it has to be a literal from this code, as in the calls below, and the
                // table must have the columns EMPRESA and VEICULO.
                const auto apaga = [&](const char* tabela, int passo) {
                    ExecutaPasso(std::string("delete from ") + tabela + " where EMPRESA = :Empresa and VEICULO = :Veiculo",
                                 chaveVeiculo, passo);
                };
                // From here on, what refers to the vehicle is removed or detached before the
                // vehicle itself, whose own row is deleted last.
                apaga("GMC_SIGA_VEICULO", 109);
                apaga("FOR_INF_VENDA_VEICULO", 130);
                apaga("CAC_VEICULO_SEL", 131);
                apaga("VEI_VEICULO_CUSTEIO", 110);
                apaga("VEI_VEICULO_CUSTEIO_HISTORICO", 110);
                apaga("VEI_DESPESA_VEICULO", 1101);
                apaga("CIT_AVISO_VENDA", 1102);
                apaga("VWB_VEICULO_VENDIDO", 1103);
                apaga("REN_DADO_ADICIONAL", 1104);
                // These rows outlive the vehicle: they only lose the reference to it.
                ExecutaPasso("update VEI_FORMACAO set VEICULO = null where EMPRESA = :Empresa and VEICULO = :Veiculo",
                             chaveVeiculo, 1106);
                apaga("VEI_HISTORICO_RESERVA", 111);
                // The materials know only their request, not the vehicle, so they are found
                // through GMA_SOLICITACAO and must go before it; with the requests gone, nothing
                // would match them.
                ExecutaPasso("delete from GMA_SOLICITACAO_MATERIAL M where exists (select 1 from GMA_SOLICITACAO S "
                             "where S.EMPRESA = :Empresa and S.VEICULO = :Veiculo and M.EMPRESA = S.EMPRESA and "
                             "M.SOLICITACAO = S.SOLICITACAO)",
                             chaveVeiculo, 111);
                apaga("GMA_SOLICITACAO", 111);
                // What is left are lines of other invoices, in any branch, because this invoice's
                // own line has just been detached or deleted. Each is reported to the client and
                // then loses its vehicle, addressed by its full key with ORDEM.
                for (const db::Row& outra :
                     Db().Query("select REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM "
                                "from FAT_MOVIMENTO_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                                chaveVeiculo)
                         .Rows()) {
                    informa(outra["NUMERO_NOTA_FISCAL"].AsInteger());
                    if (cancelar == "E" || cancelar == "C")
                        ExecutaPasso("update FAT_MOVIMENTO_VEICULO set VEICULO = null where EMPRESA = :Empresa and "
                                     "REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero and SERIE_NOTA_FISCAL = "
                                     ":Serie and TIPO_TRANSACAO = :Tipo and CONTADOR = :Contador and ORDEM = :Ordem",
                                     {{"Empresa", PEmpresa},
                                      {"Revenda", outra["REVENDA"]},
                                      {"Numero", outra["NUMERO_NOTA_FISCAL"]},
                                      {"Serie", outra["SERIE_NOTA_FISCAL"]},
                                      {"Tipo", outra["TIPO_TRANSACAO"]},
                                      {"Contador", outra["CONTADOR"]},
                                      {"Ordem", outra["ORDEM"]}},
                                     108);
                }
                apaga("VEI_VEICULO", 111);
            }

            // A transfer's destination loses its current owner.
            if (subtipo == "T") {
                // At most one current owner is taken. When the chassis has none, nothing is
                // deleted and no other owner is promoted.
                const std::optional<db::Row> atual =
                    Db().Query("select first 1 CLIENTE from OFI_FICHA_PROPRIETARIO where CHASSI = :Chassi and "
                               "PROPRIETARIO_ATUAL = 'S'",
                               {{"Chassi", chassi}})
                        .FirstRow();
                if (atual) {
                    const Params dono{{"Chassi", chassi}, {"Cliente", (*atual)["CLIENTE"]}};
                    // The users tied to the owner go before the owner, and only then is the latest
                    // remaining owner made current; in another order the departing owner could be
                    // chosen again.
                    ExecutaPasso("delete from OFI_FICHA_PROPRIETARIO_USUARIO where CHASSI = :Chassi and "
                                 "CLIENTE = :Cliente",
                                 dono, 1131);
                    ExecutaPasso("delete from OFI_FICHA_PROPRIETARIO where CHASSI = :Chassi and CLIENTE = :Cliente",
                                 dono, 1132);
                    marcaUltimoProprietario(chassi, 1133);
                }
            }
        }

        // Cancelling a return puts the sale notice back to movement 1 with the contact's client,
        // and clears the transmission date. An exit uses movement 3 in the same table.
        if (subtipo == "D")
            ExecutaPasso("update KIA_AVISO_VENDA set TIPO_MOVIMENTO = 1, DTA_TRANSMISSAO = null, CLIENTE = :Cliente "
                         "where EMPRESA = :Empresa and VEICULO = :Veiculo",
                         {{"Cliente", clienteContato}, {"Empresa", PEmpresa}, {"Veiculo", veiculo}}, 1102);
        // The header comes after the lines, in both cases. A cancelled invoice stays, marked; a
        // deleted one loses its seller rows and then the header itself.
        if (cancelar != "E") {
            marcaCancelada(115);
        } else {
            ExecutaPasso(std::string("delete from FAT_NOTAS_VENDEDOR") + ondeNota, chaveNota, 128);
            ExecutaPasso(std::string("delete from FAT_MOVIMENTO_CAPA") + ondeNota, chaveNota, 114);
        }
    }

    // A consigned entry: the vehicle's accounting cost again.
    if (modalidade == "C" && tipo == "E" && !veiculo.empty()) {
        // The vehicle is read before its cost is calculated. This block completes the consigned
        // case, whose row the loop above left unchanged.
        fachada.LerVeiculo(PEmpresa, veiculo, false);
        // Calculated after the invoice has been marked or deleted, and before the purchase value
        // below is reduced.
        const double custo = fachada.CalculaCustoContabil(PEmpresa, PRevenda, veiculo,
                                                          std::to_string(formula),
                                                          transport::DateTime{processamento}, "C");
        // The purchase value falls by the total of the cancelled line: from 80000, with a line of
        // 30000, it goes to 50000.
        ExecutaPasso("update VEI_VEICULO set VAL_CUSTO_CONTABIL = :Custo, VAL_COMPRA = VAL_COMPRA - :Total where "
                     "EMPRESA = :Empresa and VEICULO = :Veiculo",
                     {{"Custo", kdt::RoundToKDT(custo, -2)},
                      {"Total", valTotal},
                      {"Empresa", PEmpresa},
                      {"Veiculo", veiculo}},
                     112);
    }

    // An exit does not look at cancelar: the attendance goes to situation 8 and the invoice is
    // marked as cancelled, whether "C" or "E" was asked for.
    if (tipo == "S") {
        const Params chaveContato{{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", contato}};
        ExecutaPasso("update OFI_ATENDIMENTO set SITUACAO = 8 where EMPRESA = :Empresa and REVENDA = :Revenda and "
                     "CONTATO = :Contato",
                     chaveContato, 116);
        for (const db::Row& linha : linhasVeiculo()) {
            veiculo = kdt::Trim(linha["VEICULO"].AsString());
            // An empty chassis stands for a vehicle that is not registered; the steps by chassis
            // then run with that empty text.
            chassi = Db().Query("select CHASSI from VEI_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                                {{"Empresa", PEmpresa}, {"Veiculo", veiculo}})
                         .OptionalScalar<std::string>()
                         .value_or("");
            const Params chaveVeiculo{{"Empresa", PEmpresa}, {"Veiculo", veiculo}};
            ExecutaPasso(std::string("delete from OFI_FICHA_MOVIMENTO") + ondeNota + " and CHASSI = :Chassi",
                         Params(chaveNota).Add("Chassi", chassi), 117);
            // A normal sale always gives its vehicle back. Another exit does so only if no normal
            // sale followed: when a transfer of the 10th is cancelled and the vehicle was sold on
            // the 12th, the vehicle keeps the data of that sale.
            if (subtipo == "N" || !ExisteVendaPosterior(PEmpresa, PRevenda, dtaEntradaSaida, veiculo)) {
                // The situation recorded on the line is put back, or null when none was. All the
                // sale's columns are cleared in the same step, so the vehicle does not keep half
                // of a sale.
                const std::string anterior = linha["SITUACAO_ANTERIOR"].AsString();
                ExecutaPasso("update VEI_VEICULO set REVENDA_ORIGEM = :Revenda, DEPARTAMENTO = :Departamento, "
                             "SITUACAO = :Situacao, DTA_VENDA = null, DTA_INICIO_CORRECAO_POSVENDA = null, "
                             "EMPRESA_VENDEDOR_VEICULO = null, REVENDA_VENDEDOR_VEICULO = null, VENDEDOR_VEICULO = null, "
                             "VAL_PRESENTE_VENDA = null, EMPRESA_NFSAIDA = null, REVENDA_NFSAIDA = null, "
                             "NUMERO_NOTA_NFSAIDA = null, SERIE_NOTA_FISCAL_NFSAIDA = null, TIPO_TRANSACAO_NFSAIDA = "
                             "null, CONTADOR_NFSAIDA = null, MODALIDADE_VENDA_HONDA = null, VAL_BONUS = null, "
                             "FORMA_AQUISICAO = null, ENVIADO_H3S = 'N' where EMPRESA = :Empresa and VEICULO = :Veiculo",
                             Params(chaveVeiculo)
                                 .Add("Revenda", PRevenda)
                                 .Add("Departamento", departamento)
                                 .Add("Situacao", anterior.empty() ? Value() : Value::String(anterior)),
                             118);
            }
            // Only the exits that made the contact's client an owner undo the ownership: normal
            // sales, and subtype "D" with one of these two purposes. A transfer leaves the owners
            // alone here.
            if (subtipo == "N" || (subtipo == "D" && (codFinNfe == "D" || codFinNfe == "4"))) {
                const Params dono{{"Chassi", chassi}, {"Cliente", clienteContato}};
                ExecutaPasso("delete from OFI_FICHA_PROPRIETARIO_USUARIO where CHASSI = :Chassi and CLIENTE = :Cliente",
                             dono, 320);
                ExecutaPasso("delete from OFI_FICHA_PROPRIETARIO where CHASSI = :Chassi and CLIENTE = :Cliente", dono,
                             119);
                // Follows the deletion above for the same reason as in the entry: the maximum date
                // must be taken without the client who is leaving.
                marcaUltimoProprietario(chassi, 119);
                ExecutaPasso("delete from VEI_VEICULO_CUSTEIO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                             chaveVeiculo, 120);
            }
        }
        marcaCancelada(121);

        // A transfer: the entry it created at the destination goes.
        if (subtipo == "T") {
            // The destination's entry is recognised by the same number, the original number and
            // the original operation together. Only one still in status "A" is removed; in another
            // status it is left as it is.
            for (const db::Row& destino :
                 Db().Query("select REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR from "
                            "FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and STATUS = 'A' and NUMERO_NOTA_FISCAL = "
                            ":Numero and NF_ORIGINAL_TRANS = :Numero and OPERACAO_ORIGINAL_TRANS = :Operacao",
                            {{"Empresa", PEmpresa}, {"Numero", numero}, {"Operacao", operacao}})
                     .Rows()) {
                // Same parameter names as chaveNota, so ondeNota serves for the destination's
                // invoice too, with that invoice's branch, series, type and counter.
                const Params chave{{"Empresa", PEmpresa},
                                   {"Revenda", destino["REVENDA"]},
                                   {"Numero", destino["NUMERO_NOTA_FISCAL"]},
                                   {"Serie", destino["SERIE_NOTA_FISCAL"]},
                                   {"Tipo", destino["TIPO_TRANSACAO"]},
                                   {"Contador", destino["CONTADOR"]}};
                ExecutaPasso(std::string("delete from FAT_MOVIMENTO_VEICULO") + ondeNota, chave, 121);
                ExecutaPasso(std::string("delete from FAT_MOVIMENTO_CAPA") + ondeNota, chave, 121);
            }
        }

        // The proposal back to approved.
        const std::optional<db::Row> negociacao =
            Db().Query("select N.PROPOSTA, N.APR_FINANCEIRA, P.PROPOSTA_FIB from VEI_PROPOSTA P join VEI_NEGOCIACAO N "
                       "on N.EMPRESA = P.EMPRESA and N.REVENDA = P.REVENDA and N.PROPOSTA = P.PROPOSTA and "
                       "N.NEGOCIACAO = P.NEGOCIACAO_FINAL where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and "
                       "P.CONTATO = :Contato",
                       chaveContato)
                .FirstRow();
        // With no final negotiation for the contact, -1 takes the place of a proposal number; the
        // steps below still run with it.
        const int proposta = negociacao ? Inteiro(negociacao, "PROPOSTA") : -1;
        const bool aprovadaFinanceiro = Texto(negociacao, "APR_FINANCEIRA") == veiculos::kAprovadaPeloFinanceiro;
        // The situation to return to depends on whether finance had approved the final
        // negotiation; the choice is left to SituacaoAposNotaCancelada, so that the rule stays in
        // one place.
        ExecutaPasso("update VEI_PROPOSTA set SITUACAO = :Situacao where EMPRESA = :Empresa and REVENDA = :Revenda and "
                     "PROPOSTA = :Proposta",
                     {{"Situacao", std::string(veiculos::SituacaoAposNotaCancelada(aprovadaFinanceiro))},
                      {"Empresa", PEmpresa},
                      {"Revenda", PRevenda},
                      {"Proposta", proposta}},
                     122);

        // The contact closed or reopened, with its providence.
        const double momento = processamento + kdt::Time();
        // Subtypes "T" and "S" close the contact, since no customer deal goes on after them. The
        // others reopen it and clear both the closing date and the result, so it can be worked
        // again.
        const bool fecha = subtipo == "T" || subtipo == "S";
        std::string sql = fecha ? "update CAC_CONTATO set SITUACAO = 'F', DTA_FECHAMENTO = :Momento"
                                : "update CAC_CONTATO set SITUACAO = 'A', DTA_FECHAMENTO = null, RESULTADO = null";
        Params p = chaveContato;
        // The parameter is added only together with the text that uses it: the reopening statement
        // has no :Momento.
        if (fecha) p.Add("Momento", Value::DateTime(momento));
        // Inteiro gives 0 when there is no contact row, so the value 5 also proves that the row
        // exists and may be dereferenced below.
        if (Inteiro(contatoRow, "STATUS_LEADS") == 5) {
            const db::Value* dta = contatoRow->Find("DTA_CONTATO");
            sql += ", STATUS_LEADS = :StatusLeads";
            // The contact's date is passed as text with its time, or as an empty text when it is
            // null.
            p.Add("StatusLeads",
                  Geral().BuscaStatusLeads(
                      1, dta && !dta->IsNull() ? kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", dta->AsDateTime()) : ""));
        }
        ExecutaPasso(sql + " where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato", p, 123);
        // The providence records who issued the invoice, not who cancels it; the cancelling user
        // is kept on the invoice header by marcaCancelada. Its type follows the decision above,
        // "F" for a closed contact and "C" for a reopened one.
        ExecutaPasso("insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
                     "TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, "
                     "USUARIO_ENCAMINHADO) values (:Empresa, :Revenda, :Contato, :Providencia, :Usuario, :Forma, "
                     ":TipoProvidencia, 'N', :Momento, :Descricao, 'P', :Encaminhado)",
                     Params(chaveContato)
                         .Add("Providencia", BuscaNovaProvidencia(PEmpresa, PRevenda, contato))
                         .Add("Usuario", usuarioNota)
                         .Add("Forma", formaContato)
                         .Add("TipoProvidencia", fecha ? "F" : "C")
                         .Add("Momento", Value::DateTime(momento))
                         .Add("Descricao", fmt::format("CANCELAMENTO NOTA FISCAL NR. {} / {}", numero, serie))
                         .Add("Encaminhado", Inteiro(contatoRow, "USUARIO_ENCAMINHADO_ORIGINAL")),
                     124);

        // The automakers' rows of the vehicle.
        const Params chaveVeiculo{{"Empresa", PEmpresa}, {"Veiculo", veiculo}};
        // These rows are keyed by vehicle and not by invoice. Some are deleted, while the
        // FOR_INF_VENDA_VEICULO row is kept and only changes its situation to "C".
        ExecutaPasso("delete from CIT_AVISO_VENDA where EMPRESA = :Empresa and VEICULO = :Veiculo", chaveVeiculo, 125);
        ExecutaPasso("update FOR_INF_VENDA_VEICULO set SITUACAO = 'C' where EMPRESA = :Empresa and VEICULO = :Veiculo",
                     chaveVeiculo, 126);
        ExecutaPasso("delete from VWB_VEICULO_VENDIDO where EMPRESA = :Empresa and VEICULO = :Veiculo", chaveVeiculo,
                     127);
        ExecutaPasso("delete from REN_DADO_ADICIONAL where EMPRESA = :Empresa and VEICULO = :Veiculo", chaveVeiculo,
                     127);
        // From here the session's brand decides which outside routine is told; with no session the
        // brand is empty and neither branch runs.
        if (marcaSessao == "RENA") {
            fachada.AtribuiConexao(Componente{});
            fachada.ProcCanSalesForce(kdt::FormatDateTime("dd/mm/yyyy", Aplicacao->DataProcessamento()), tipo,
                                      subtipo, veiculo, PEmpresa, PRevenda);
        }
        if (marcaSessao == "CHRY" || marcaSessao == "JEEP") {
            const std::string banco = Aplicacao->BancoDados();
            const transport::DateTime data{Aplicacao->DataProcessamento()};
            // A cancelled sale acts on the proposal's order, while a transfer or a return acts on
            // the vehicle's stock. Subtype "S" calls neither.
            if (subtipo == "N")
                fachada.SalesChrAtualizaPedido({}, {}, PEmpresa, PRevenda, proposta, "Cancelar", banco,
                                               kdt::FormatDateTime("dd/mm/yyyy", data.value));
            else if (subtipo == "T" || subtipo == "D")
                fachada.SalesChrAtualizaEstoque({}, {}, PEmpresa, PRevenda, veiculo, "Estoque", banco, data);
        }
        if (UtilizaECommerceNissan) {
            std::string tipoEstoque, disponivel, reserva;
            std::string descricao = " Cancelamento NFE: Tipo:S ";
            // For the four known subtypes the vehicle goes back on offer; for any other both
            // values stay empty and the description carries no subtype.
            if (subtipo == "N" || subtipo == "T" || subtipo == "S" || subtipo == "D") {
                tipoEstoque = "1";
                disponivel = "1";
                descricao += " Subtipo:" + subtipo + " ";
            }
            // A reservation overrides the availability just set: a reserved vehicle goes out with
            // reserva "3" and disponivel "0" instead of "1".
            if (reserva.empty() && VeiculoReservado(PEmpresa, veiculo)) {
                reserva = "3";
                disponivel = "0";
            }
            GravaEstoqueECommerce(veiculo, tipoEstoque, descricao, PRevenda, PEmpresa, disponivel, reserva);
        }
        ExecutaPasso("update KIA_AVISO_VENDA set TIPO_MOVIMENTO = 3, DTA_TRANSMISSAO = null where EMPRESA = :Empresa "
                     "and VEICULO = :Veiculo",
                     chaveVeiculo, 128);
        apagaFicha(veiculo, 129);

        // The F&I sale service: the client decides whether to go on.
        if (Transacionou && Inteiro(negociacao, "PROPOSTA_FIB") > 0) {
            const std::string resposta = fachada.CancelaFaturamento(PEmpresa, PRevenda, proposta, numero);
            // Any answer other than "OK" is taken as the error text and shown in the question to
            // the client.
            if (resposta != "OK") {
                const bool continua =
                    cbPfMensagem && transport::IsYes(cbPfMensagem->Execute(
                                        "mtConfirmation#$#" + resposta +
                                        "\nErro no cancelamento da proposta no F&I System.\n"
                                        "Confirma cancelamento da nota no Vesk DMS?"));
                // A no, or the lack of a callback, fails the run and adds the reason to SQL_Erros.
                // A yes leaves Transacionou as it was, and the invoice is cancelled here in spite
                // of the service's error.
                if (!continua) {
                    Transacionou = false;
                    SQL_Erros += "Erro no cancelamento da proposta no F&I System.\n";
                }
            }
        }
    }

    // The follow-up, only while every step has succeeded.
    if (Transacionou) {
        const std::string geraAgenda =
            Db().Query("select GERAR_AGENDA_ENTREGA from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                       {{"Empresa", PEmpresa}, {"Revenda", PRevenda}})
                .OptionalScalar<std::string>()
                .value_or("");
        // The delivery appointment is removed only where the branch's parameter is "S"; a missing
        // parameter reads as empty and skips it.
        if (geraAgenda == "S") ExcluiAgendaEntrega(PEmpresa, PRevenda, contato, veiculo);
        if (tipo == "S")
            Geral().FechaContatoPosVenda(Componente{}, PEmpresa, PRevenda, contato, PBancoDados, -1);
        // The client is classified again after the invoice has been undone. The null test comes
        // first because the client's number is read as an integer.
        if (!clienteContato.IsNull())
            FuncoesGerais().ClassificaCliente(Componente{}, PEmpresa, PRevenda,
                                                     clienteContato.AsInt64(), PBancoDados,
                                                     PDataProcessamento, 0);
    }
    // Reached by failed runs as well as good ones, so the failures gathered along the way and the
    // final result pass through the same closing call.
    return TerminaExecucao(cbPfMensagem);
}

}  // namespace dms
