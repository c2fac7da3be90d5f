// The automaker's e-commerce rows of a branch that sells through it (stock
// and availability, status of an e-commerce order), and the renumbering of an
// entry invoice of vehicles once it has its final number and series.
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/geral_server.h"
#include "dms/integra_veiculo_server.h"
#include "dms/veiculo_compartilhado_server.h"
#include "campos_linha.h"
#include "preco_ecommerce.h"
#include "kdt/dates.h"
#include "kdt/dia_do_texto.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using db::Params;
using db::Value;
using namespace integracao;

// A code as its number ("" stays null).
Value Codigo(const std::string& texto) {
    // The text is trimmed before both the test and the conversion, so " 3 " is stored as the
    // integer 3. Text that is not a number becomes null instead of reaching std::stoi, which would
    // throw on it.
    return kdt::IsNumber(kdt::Trim(texto)) ? Value::Integer(std::stoi(kdt::Trim(texto))) : Value();
}

}  // namespace

// Either of two signs is enough: the flag on the vehicle or a reservation end still in the future.
// GravaEstoqueECommerce applies a stricter test of its own and does not call this method, so a
// change here does not carry over to the stock rows.
bool TdmIntegraVeiculoServer::VeiculoReservado(int empresa, const std::string& veiculo) {
    const std::optional<db::Row> v =
        Db().Query("select RESERVADO, DTA_FIM_RESERVA from VEI_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                   {{"Empresa", empresa}, {"Veiculo", veiculo}})
            .FirstRow();
    // The flag decides alone. With RESERVADO at "S" the vehicle counts as reserved even if its end
    // date has passed or is null.
    if (Texto(v, "RESERVADO") == "S") return true;
    const Value fim = Valor(v, "DTA_FIM_RESERVA");
    // The comparison is strict: a reservation ending at 10:00 still holds at 09:59 and is over at
    // 10:00. A null end date means not reserved.
    return !fim.IsNull() && fim.AsDateTime() > kdt::Now();
}

// Adds one stock row for a new vehicle. disponivel and tipoReserva are taken by value because the
// vehicle's own state may replace what the caller asked for. The replacements run in order of
// rising priority: the caller's codes, then a running reservation, then the vehicle's exclusion
// from e-commerce.
void TdmIntegraVeiculoServer::GravaEstoqueECommerce(const std::string& veiculo, const std::string& tipo,
                                                    const std::string& descricao,
                                                    int revenda, int empresa, std::string disponivel,
                                                    std::string tipoReserva) {
    const std::optional<db::Row> v =
        Db().Query("select * from VEI_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                   {{"Empresa", empresa}, {"Veiculo", veiculo}})
            .FirstRow();
    // Only vehicles marked "N" get a row. For anything else the method returns before a sequence
    // number is drawn.
    if (Texto(v, "NOVO_USADO") != "N") return;
    const std::string chassi = Texto(v, "CHASSI");
    const Value fimReserva = Valor(v, "DTA_FIM_RESERVA");
    // A reservation type given by the caller is kept; the vehicle's reservation is looked at only
    // when that type is empty. Here the flag and an end date not yet past are both required, so a
    // vehicle flagged "S" without an end date keeps the caller's values.
    if (tipoReserva.empty() && Texto(v, "RESERVADO") == "S" && !fimReserva.IsNull() && fimReserva.AsDateTime() > 0 &&
        fimReserva.AsDateTime() >= kdt::Now()) {
        tipoReserva = "3";
        disponivel = "2";
    }
    // This test comes last so that it overrides both the caller and the reservation. For example,
    // an empty type with availability "1" on a vehicle reserved until tomorrow first becomes "3"
    // and "2", and with DISPONIVEL_ECOMMERCE at "N" it ends as "2" and "0".
    if (Texto(v, "DISPONIVEL_ECOMMERCE") == "N") {
        tipoReserva = "2";
        disponivel = "0";
    }
    const double valorPreco = PrecoECommerce(Texto(v, "PRECO_ECOMMERCE"));
    const Value entrada = Valor(v, "DTA_ENTRADA_ESTOQUE");
    const std::optional<db::Row> ficha =
        Db().Query("select COR, ANO_FABRICACAO, ANO_MODELO from OFI_FICHA_SEGUIMENTO where EMPRESA = :Empresa and "
                   "CHASSI = :Chassi",
                   {{"Empresa", Aplicacao ? Aplicacao->Empresa() : empresa}, {"Chassi", chassi}})
            .FirstRow();
    // The number must be drawn before the insert, which stores it as SEQUENCIA_EST_ECOM. With
    // Aplicacao set, its company and branch select the counter; the parameters serve only when it
    // is null.
    const int sequencia = Geral().BuscaProximoNumeroTran(&Db(), Aplicacao ? Aplicacao->Empresa() : empresa,
                                                                Aplicacao ? Aplicacao->Revenda() : revenda,
                                                                "NIS_ECOMMERCE_ESTOQUE", "SEQUENCIA_EST_ECOM", 1);
    // The row starts with STATUS_ENVIO "P". The three codes pass through Codigo, so a reservation
    // type still empty at this point is written as null, not as zero. A vehicle without a stock
    // entry date gets the current time, and EIM is filled from the vehicle's MODELO.
    ExecutaPasso("insert into NIS_ECOMMERCE_ESTOQUE (EMPRESA, REVENDA, CHASSI, VEICULO, SEQUENCIA_EST_ECOM, "
                 "DTA_INCLUSAO, TIPO, TIPO_RESERVA, DISPONIVEL, STATUS_ENVIO, PRECO_ECOMMERCE, DTA_ENTRADA_ESTOQUE, EIM, "
                 "COD_COR, ANO_FABRICACAO, ANO_MODELO, DESC_REGISTRO) values (:Empresa, :Revenda, :Chassi, :Veiculo, "
                 ":Sequencia, :Agora, :Tipo, :TipoReserva, :Disponivel, 'P', :Preco, :Entrada, :Eim, :Cor, "
                 ":AnoFabricacao, :AnoModelo, :Descricao)",
                 {{"Empresa", empresa},
                  {"Revenda", revenda},
                  {"Chassi", chassi},
                  {"Veiculo", veiculo},
                  {"Sequencia", sequencia},
                  {"Agora", Value::DateTime(kdt::Now())},
                  {"Tipo", Codigo(tipo)},
                  {"TipoReserva", Codigo(tipoReserva)},
                  {"Disponivel", Codigo(disponivel)},
                  {"Preco", valorPreco},
                  {"Entrada", entrada.IsNull() ? Value::DateTime(kdt::Now()) : Value::DateTime(entrada.AsDateTime())},
                  {"Eim", Valor(v, "MODELO")},
                  {"Cor", Valor(ficha, "COR")},
                  {"AnoFabricacao", Valor(ficha, "ANO_FABRICACAO")},
                  {"AnoModelo", Valor(ficha, "ANO_MODELO")},
                  {"Descricao", "Frente Caixa-" + descricao}},
                 400);
}

// Follows the proposal to its contact and the contact to an e-commerce order, then writes two
// status rows for that order. Company and branch come from Aplicacao, or are 0 when it is null. If
// a link in the chain is missing, nothing is written.
void TdmIntegraVeiculoServer::GravaStatusECommerce(int proposta) {
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    // This key is shared by the queries and the inserts below. Each use that needs more parameters
    // adds them to a copy, Params(chave), so the key itself stays at two entries.
    const Params chave{{"Empresa", empresa}, {"Revenda", revenda}};
    const std::optional<int> contato =
        Db().Query("select CONTATO from VEI_PROPOSTA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "PROPOSTA = :Proposta",
                   Params(chave).Add("Proposta", proposta))
            .OptionalScalar<int>();
    if (!contato) return;
    const std::optional<std::string> pedido =
        Db().Query("select first 1 ORDER_ID from NIS_ECOMMERCE_RESERVA where EMPRESA = :Empresa and REVENDA = :Revenda "
                   "and CONTATO = :Contato",
                   Params(chave).Add("Contato", *contato))
            .OptionalScalar<std::string>();
    // A contact with no reservation row, or with an empty ORDER_ID, has no order to report on, so
    // the method ends without writing.
    if (!pedido || pedido->empty()) return;
    const std::optional<db::Row> responsavel =
        Db().Query("select NAME_RESP_DOCUSIGN, EMAIL_RESP_DOCUSIGN, CPF_RESP_DOCUSIGN from NIS_PARAMETRO where "
                   "EMPRESA = :Empresa and REVENDA = :Revenda",
                   chave)
            .FirstRow();
    // Each call draws its own sequence number and reads the clock again, so the two rows differ in
    // number, status, description and time while sharing order, contact and signing data. The
    // captures are by reference, which holds because the lambda is called only inside this method.
    auto grava = [&](int status, const char* descricao, int passo) {
        const int sequencia =
            Geral().BuscaProximoNumeroTran(&Db(), empresa, revenda, "NIS_ECOMMERCE_STATUS", "SEQUENCIA_STS_ECOM", 1);
        ExecutaPasso("insert into NIS_ECOMMERCE_STATUS (EMPRESA, REVENDA, ORDER_ID, SEQUENCIA_STS_ECOM, ORDER_STATUS, "
                     "CONTATO, STATUS_ENVIO, DTA_INCLUSAO, DESC_REGISTRO, NAME_RESP_DOCUSIGN, EMAIL_RESP_DOCUSIGN, "
                     "CPF_RESP_DOCUSIGN) values (:Empresa, :Revenda, :Pedido, :Sequencia, :Status, :Contato, 'P', "
                     ":Agora, :Descricao, :Nome, :Email, :Cpf)",
                     Params(chave)
                         .Add("Pedido", *pedido)
                         .Add("Sequencia", sequencia)
                         .Add("Status", status)
                         .Add("Contato", *contato)
                         .Add("Agora", Value::DateTime(kdt::Now()))
                         .Add("Descricao", descricao)
                         .Add("Nome", Valor(responsavel, "NAME_RESP_DOCUSIGN"))
                         .Add("Email", Valor(responsavel, "EMAIL_RESP_DOCUSIGN"))
                         .Add("Cpf", Valor(responsavel, "CPF_RESP_DOCUSIGN")),
                     passo);
    };
    grava(3, "Frente de Caixa - Emissão da NF (Agenda de Entrega - Automática)", 399);
    // The pause keeps the two DTA_INCLUSAO values about a second apart, so that status 3 sorts
    // before status 4 by time even where fractions of a second are dropped. The calling thread is
    // blocked meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    grava(4, "Agenda de Entrega - Automática", 400);
}

// PNumero and PSerie are the old identity of the invoice, PNovoNumero and PNovaSerie the new one.
// FAT_MOVIMENTO_VEICULO must already carry the new pair when this runs, because the vehicles are
// found by it; otherwise the loop has no rows and nothing is renumbered here. IniciaExecucao opens
// the work and both exits go through TerminaExecucao, which supplies the result.
bool TdmIntegraVeiculoServer::AtualizaEntradas(const Componente&, int PEmpresa, int PRevenda, int PFatOperacao,
                                               int PNumero, int PNovoNumero, const std::string& PSerie,
                                               const std::string& PNovaSerie, const std::string& PDataProcessamento,
                                               const std::string& PBancoDados, transport::Callback* cbPfMensagem) {
    IniciaExecucao(PEmpresa, PRevenda, PBancoDados);
    const std::optional<db::Row> mov = LeMovimento(PEmpresa, PRevenda, PFatOperacao);
    if (!mov) {
        // Without a movement there is nothing to update, so the flag is cleared before the closing
        // call.
        Transacionou = false;
        return TerminaExecucao(cbPfMensagem);
    }
    const std::string tipoTransacao = Texto(mov, "TIPO_TRANSACAO");
    const Value contador = Valor(mov, "CONTADOR");
    const std::string modalidade = Texto(mov, "MODALIDADE");
    const std::string subtipoNota = Texto(mov, "SUBTIPO_TRANSACAO");
    // Contato is not a local variable, so the value set here remains after the method returns. A
    // null contact becomes 0, and the location query below then searches with 0.
    Contato = Valor(mov, "CONTATO").IsNull() ? 0 : Valor(mov, "CONTATO").AsInteger();
    // The location belongs to the contact, not to a vehicle, so it is read once and applied to
    // each vehicle in the loop. Without a matching row it stays null and the vehicles keep their
    // location.
    const Value localizacao =
        Db().Query("select LOCALIZACAO from FAT_DADO_ADICIONAL where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "CONTATO = :Contato and ORIGEM = 'V'",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", Contato}})
            .OptionalScalar<Value>()
            .value_or(Value());
    // An empty date text means today. The resulting day serves as entry and factory billing date
    // for subtype "N" and as the calculation date for subtype "D".
    const double processamento =
        PDataProcessamento.empty() ? kdt::Date() : kdt::DiaDoTexto(PDataProcessamento);

    // The left join keeps a movement line even when its vehicle is not in VEI_VEICULO; CHASSI,
    // PEDIDO and SITUACAO_AUXILIAR are then null. The join to FAT_TIPO_TRANSACAO is an inner one,
    // so a line without its transaction type is left out.
    for (const db::Row& linha :
         Db().Query("select MV.VEICULO, V.CHASSI, V.PEDIDO, V.SITUACAO_AUXILIAR, T.SUBTIPO_TRANSACAO from "
                    "FAT_MOVIMENTO_VEICULO MV join FAT_TIPO_TRANSACAO T on T.EMPRESA = MV.EMPRESA and "
                    "T.TIPO_TRANSACAO = MV.TIPO_TRANSACAO left join VEI_VEICULO V on V.EMPRESA = MV.EMPRESA and "
                    "V.VEICULO = MV.VEICULO where MV.EMPRESA = :Empresa and MV.REVENDA = :Revenda and "
                    "MV.TIPO_TRANSACAO = :Tipo and MV.NUMERO_NOTA_FISCAL = :Numero and MV.SERIE_NOTA_FISCAL = :Serie "
                    "and MV.CONTADOR = :Contador order by MV.ORDEM",
                    {{"Empresa", PEmpresa},
                     {"Revenda", PRevenda},
                     {"Tipo", tipoTransacao},
                     {"Numero", PNovoNumero},
                     {"Serie", PNovaSerie},
                     {"Contador", contador}})
             .Rows()) {
        const std::string veiculo = kdt::Trim(linha["VEICULO"].AsString());
        const std::string subtipo = linha["SUBTIPO_TRANSACAO"].AsString();
        const Params chaveVeiculo{{"Empresa", PEmpresa}, {"Veiculo", veiculo}};
        // Unlike the loop's query, this update searches by the old number and series, since the
        // chassis record still holds them. When 50 series 1 becomes 812 series 2, the loop finds
        // the vehicle under 812/2 and this statement turns 50/1 into 812/2.
        ExecutaPasso("update OFI_FICHA_MOVIMENTO set NUMERO_NOTA_FISCAL = :NovoNumero, SERIE_NOTA_FISCAL = :NovaSerie "
                     "where CHASSI = :Chassi and EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = "
                     ":Numero and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Tipo and CONTADOR = :Contador",
                     {{"NovoNumero", PNovoNumero},
                      {"NovaSerie", PNovaSerie},
                      {"Chassi", linha["CHASSI"]},
                      {"Empresa", PEmpresa},
                      {"Revenda", PRevenda},
                      {"Numero", PNumero},
                      {"Serie", PSerie},
                      {"Tipo", tipoTransacao},
                      {"Contador", contador}},
                     300);
        // Only subtypes "N" and "S" carry the new number to the order, and to the vehicle's entry
        // invoice fields as well unless the modality is "C".
        if (subtipo == "N" || subtipo == "S") {
            ExecutaPasso("update VEI_PEDIDO set NUMERO_NOTA_FISCAL = :NovoNumero, SERIE_NOTA_FISCAL = :NovaSerie where "
                         "EMPRESA = :Empresa and PEDIDO = :Pedido",
                         {{"NovoNumero", PNovoNumero},
                          {"NovaSerie", PNovaSerie},
                          {"Empresa", PEmpresa},
                          {"Pedido", linha["PEDIDO"]}},
                         301);
            if (modalidade != "C")
                ExecutaPasso("update VEI_VEICULO set NUMERO_NOTA_NFENTRADA = :NovoNumero, CONTADOR_NFENTRADA = "
                             ":Contador, SERIE_NOTA_NFENTRADA = :NovaSerie where EMPRESA = :Empresa and "
                             "VEICULO = :Veiculo",
                             Params(chaveVeiculo)
                                 .Add("NovoNumero", PNovoNumero)
                                 .Add("Contador", contador)
                                 .Add("NovaSerie", PNovaSerie),
                             302);
        }
        const std::string auxiliar = linha["SITUACAO_AUXILIAR"].AsString();
        // A blank auxiliary situation leaves SITUACAO as it is. Trimming serves the test only; the
        // value is written as it was read.
        if (!kdt::Trim(auxiliar).empty())
            ExecutaPasso("update VEI_VEICULO set SITUACAO = :Situacao where EMPRESA = :Empresa and VEICULO = :Veiculo",
                         Params(chaveVeiculo).Add("Situacao", auxiliar), 303);
        // Narrower than the block above: subtype "S" gets the new invoice number but keeps its
        // dates.
        if (subtipo == "N")
            ExecutaPasso("update VEI_VEICULO set DTA_ENTRADA = :Data, DTA_FAT_FABRICA = :Data where EMPRESA = "
                         ":Empresa and VEICULO = :Veiculo",
                         Params(chaveVeiculo).Add("Data", Value::Date(processamento)), 304);
        if (!localizacao.IsNull() && !kdt::Trim(localizacao.AsString()).empty())
            ExecutaPasso("update VEI_VEICULO set LOCALIZACAO = :Localizacao where EMPRESA = :Empresa and "
                         "VEICULO = :Veiculo",
                         Params(chaveVeiculo).Add("Localizacao", localizacao), 304);
        // The cost calculation runs after this vehicle's updates and only for subtype "D". Its
        // return value is not used.
        if (subtipo == "D")
            (void)dmVeiculoCompartilhadoServer->CalculoCustoVeiculo(Componente{}, PBancoDados, veiculo,
                                                                    transport::DateTime{processamento}, PEmpresa,
                                                                    PRevenda, 0, 0);
        // Runs for each line whatever its subtype, after the vehicle's updates, with
        // AtribuiConexao called ahead of AtualizaSalesforce. The subtype passed on is the one read
        // from the movement, not the one joined to the line. Without Aplicacao the brand is empty
        // and the date is today.
        dmVeiculoCompartilhadoServer->AtribuiConexao(Componente{});
        dmVeiculoCompartilhadoServer->AtualizaSalesforce(
            PEmpresa, PRevenda, veiculo, subtipoNota, Aplicacao ? Aplicacao->Marca() : std::string(),
            kdt::FormatDateTime("dd/mm/yyyy", Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date()), Componente{});
    }
    return TerminaExecucao(cbPfMensagem);
}

}  // namespace dms
