// The package's outside services: the CRM loads of stock, sales, orders and
// reservations, and the F&I sale service, as JSON posted to the addresses of
// the server's settings; and the internal messages about a proposal.
#include <cmath>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rzveiculocompartilhado01/ddm_veiculo_compartilhado_bd.h"
#include "rzveiculocompartilhado01/servico_json.h"

namespace rzveiculocompartilhado01 {

using Json = nlohmann::json;

namespace {

// Drops the fraction of the day number before formatting, so 45000.75 and 45000.0 give the same
// date text and no time of day leaves in these bodies.
std::string Data(double d) { return kdt::DateToIso(std::floor(d)); }

}  // namespace

Json TddmVeiculoCompartilhadoBD::DadosVeiculo(int empresa, const std::string& veiculo) {
    // The trimmed code serves both the lookup and the answer, so the code sent out is exactly the
    // one searched for, even when the caller passes a column padded with blanks.
    const std::string codigo = kdt::Trim(veiculo);
    auto r = Db().Query("select VEICULO, CHASSI, MODELO, NOVO_USADO, SITUACAO, REVENDA_ORIGEM from VEI_VEICULO where "
                        "EMPRESA = :Empresa and VEICULO = :Veiculo",
                        {{"Empresa", empresa}, {"Veiculo", codigo}})
                 .OptionalRow();
    // An unknown vehicle is no error: the block then holds the code alone, and the message around
    // it is still sent. A receiver must therefore accept a block without chassi, modelo and the
    // rest.
    if (!r) return {{"veiculo", codigo}};
    auto texto = [&](const char* c) { return kdt::Trim((*r)[c].AsString()); };
    // The text columns go out trimmed through texto; revendaOrigem goes out as a JSON number.
    return {{"veiculo", codigo},        {"chassi", texto("CHASSI")},   {"modelo", texto("MODELO")},
            {"novoUsado", texto("NOVO_USADO")}, {"situacao", texto("SITUACAO")},
            {"revendaOrigem", (*r)["REVENDA_ORIGEM"].AsInteger()}};
}

// Without a configured address the load is skipped silently, and the service's reply is dropped,
// so callers learn nothing of a refusal. The body is an argument and is built first: the vehicle
// lookups of the Sales methods run even when nothing is sent.
void TddmVeiculoCompartilhadoBD::EnviaCrm(const std::string& rota, const Json& corpo) {
    if (const auto servico = LeServico("salesforce")) EnviaJson(*servico, rota, corpo);
}

std::string TddmVeiculoCompartilhadoBD::ChamaFI(const std::string& rota, const Json& corpo, Json* resposta) {
    const auto servico = LeServico("fi_venda");
    if (!servico) return "Serviço de venda de F&I não configurado (fi_venda_url).";
    const Json r = EnviaJson(*servico, rota, corpo);
    // Copied before the status is judged, so a caller can read fields of the answer even when the
    // text returned is a refusal.
    if (resposta) *resposta = r;
    // Only an object whose status is exactly "OK" counts; the comparison is case-sensitive, so
    // "ok" falls through to the lines below.
    if (r.is_object() && r.value("status", std::string()) == "OK") return "OK";
    // With {"status":"ERRO","mensagem":"Proposta fechada"} the caller gets "Proposta fechada". A
    // mensagem that is not text is passed over.
    if (r.is_object() && r.contains("mensagem") && r["mensagem"].is_string()) return r["mensagem"].get<std::string>();
    // Last resort, so that the caller still has something to show: the whole answer as JSON text.
    // An empty reply reaches this point as an empty object and comes back as "{}", which is not
    // "OK".
    return r.dump();
}

// --- CRM loads ---

void TddmVeiculoCompartilhadoBD::ProcessaSalesForce(const std::string& pDataProcessamento, const std::string& pTipo,
                                                    const std::string& pSub_Tipo, const std::string& pVeiculo,
                                                    int pEmpresa, int pRevenda, int pProposta) {
    // The processing date is already text here and is passed on as received, unlike the methods
    // that take a day number and format it with Data.
    EnviaCrm("venda", {{"empresa", pEmpresa}, {"revenda", pRevenda}, {"proposta", pProposta}, {"tipo", pTipo},
                       {"subTipo", pSub_Tipo}, {"dataProcessamento", pDataProcessamento},
                       {"veiculo", DadosVeiculo(pEmpresa, pVeiculo)}});
}

void TddmVeiculoCompartilhadoBD::ProcCanSalesForce(const std::string& pDataProcessamento, const std::string& pTipo,
                                                   const std::string& pSubTipo, const std::string& pVeiculo,
                                                   int pEmpresa, int pRevenda) {
    // Same body as the sale load but without the proposal number: the receiver has only the
    // company, branch and vehicle to find the sale by.
    EnviaCrm("venda/cancelamento", {{"empresa", pEmpresa}, {"revenda", pRevenda}, {"tipo", pTipo},
                                    {"subTipo", pSubTipo}, {"dataProcessamento", pDataProcessamento},
                                    {"veiculo", DadosVeiculo(pEmpresa, pVeiculo)}});
}

void TddmVeiculoCompartilhadoBD::AtualizaSalesforce(int iPfEmpresa, int iPfRevenda, const std::string& sPfVeiculo,
                                                    const std::string& sPfSubTipo, const std::string& pMarca,
                                                    const std::string& pDataProcessamento) {
    EnviaCrm("veiculo", {{"empresa", iPfEmpresa}, {"revenda", iPfRevenda}, {"subTipo", sPfSubTipo},
                         {"marca", pMarca}, {"dataProcessamento", pDataProcessamento},
                         {"veiculo", DadosVeiculo(iPfEmpresa, sPfVeiculo)}});
}

void TddmVeiculoCompartilhadoBD::SalesAtualizaEstoque(int Empresa, int Revenda, const std::string& Veiculo,
                                                      const std::string& Operacao, double DataProcessamento) {
    EnviaCrm("estoque", {{"empresa", Empresa}, {"revenda", Revenda}, {"operacao", Operacao},
                         {"dataProcessamento", Data(DataProcessamento)}, {"veiculo", DadosVeiculo(Empresa, Veiculo)}});
}

void TddmVeiculoCompartilhadoBD::SalesAtualizaPedido(int Empresa, int Revenda, int Proposta,
                                                     const std::string& Operacao) {
    // Only the keys come from the caller; the state and the vehicle are read from the proposal as
    // it stands now, so a change must be written before this is called for the load to carry it.
    auto p = Db().Query("select SITUACAO, VEICULO from VEI_PROPOSTA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "PROPOSTA = :Proposta",
                        {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Proposta", Proposta}})
                 .OptionalRow();
    Json corpo{{"empresa", Empresa}, {"revenda", Revenda}, {"proposta", Proposta}, {"operacao", Operacao}};
    // A proposal that is not found is still reported, with its keys and operation but without
    // situacao and veiculo.
    if (p) {
        corpo["situacao"] = kdt::Trim((*p)["SITUACAO"].AsString());
        corpo["veiculo"] = DadosVeiculo(Empresa, (*p)["VEICULO"].AsString());
    }
    EnviaCrm("pedido", corpo);
}

void TddmVeiculoCompartilhadoBD::SalesAtualizaReserva(int Empresa, int Revenda, const std::string& Veiculo,
                                                      const std::string& Operacao) {
    EnviaCrm("reserva", {{"empresa", Empresa}, {"revenda", Revenda}, {"operacao", Operacao},
                         {"veiculo", DadosVeiculo(Empresa, Veiculo)}});
}

void TddmVeiculoCompartilhadoBD::SalesGeraCargaEstoqueOnline(bool UsaPrecoEdicao, bool UsaPrecoPacote, int Empresa,
                                                             int Revenda, const std::string& BancoDados,
                                                             double DataProcessamento) {
    // EnviaCrm makes the same check, but only after the list is built. Leaving here spares a
    // vehicle lookup and a price calculation for each vehicle when no CRM is configured.
    if (!LeServico("salesforce")) return;
    // Every vehicle of the branch not sold, with its sale value.
    Json veiculos = Json::array();
    for (const dms::db::Row& r : Db().Query("select VEICULO from VEI_VEICULO where EMPRESA = :Empresa and "
                                            "REVENDA_ORIGEM = :Revenda and DTA_VENDA is null order by VEICULO",
                                            {{"Empresa", Empresa}, {"Revenda", Revenda}})
                                     .Rows()) {
        const std::string veiculo = r["VEICULO"].AsString();
        // One more query for each vehicle of the list, so the cost of the load grows with the
        // branch's stock.
        Json v = DadosVeiculo(Empresa, veiculo);
        // Added to the common block only in this load; the price depends on the processing date
        // and on the two flags that the caller passes through.
        v["valorVenda"] =
            CalculoValorVenda(Empresa, Revenda, "", veiculo, DataProcessamento, UsaPrecoEdicao, UsaPrecoPacote);
        veiculos.push_back(std::move(v));
    }
    // The whole stock goes in a single post, so it must be answered within the time limit of
    // EnviaJson. A branch with no unsold vehicles still sends the load, with an empty list.
    EnviaCrm("estoque/carga", {{"empresa", Empresa}, {"revenda", Revenda}, {"bancoDados", BancoDados},
                               {"dataProcessamento", Data(DataProcessamento)}, {"veiculos", std::move(veiculos)}});
}

// --- F&I sale service ---

std::string TddmVeiculoCompartilhadoBD::IniciaVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta,
                                                       const std::string& pfVeiculo, double pfValor) {
    // Stays null when the service is not configured. The text returned is then not "OK", so the
    // answer is not read below.
    Json resposta;
    const std::string r = ChamaFI("vendas",
                                  {{"empresa", pfEmpresa}, {"revenda", pfRevenda}, {"proposta", pfProposta},
                                   {"veiculo", DadosVeiculo(pfEmpresa, pfVeiculo)}, {"valor", pfValor}},
                                  &resposta);
    // The service's number of the proposal.
    if (r == "OK" && resposta.contains("propostaFIB") && resposta["propostaFIB"].is_number_integer())
        Db().Execute("update VEI_PROPOSTA set PROPOSTA_FIB = :PropostaFIB where EMPRESA = :Empresa and REVENDA = "
                     ":Revenda and PROPOSTA = :Proposta",
                     {{"PropostaFIB", resposta["propostaFIB"].get<int>()},
                      {"Empresa", pfEmpresa},
                      {"Revenda", pfRevenda},
                      {"Proposta", pfProposta}});
    // The service's answer is returned whether or not a number was stored. If propostaFIB is
    // missing or is not an integer, the proposal keeps its former PROPOSTA_FIB and an "OK" still
    // comes back as "OK".
    return r;
}

std::string TddmVeiculoCompartilhadoBD::FechaVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao,
                                                      int pfPropostaFIB, const std::string& pfChassi,
                                                      double pfDataProcessamento) {
    // The caller supplies propostaFIB, the number IniciaVendaFIB stored in PROPOSTA_FIB; it is not
    // looked up here, nor is the proposal's state checked.
    return ChamaFI("vendas/fechamento", {{"empresa", pfEmpresa}, {"revenda", pfRevenda}, {"proposta", pfProposta},
                                         {"negociacao", pfNegociacao}, {"propostaFIB", pfPropostaFIB},
                                         {"chassi", pfChassi}, {"dataProcessamento", Data(pfDataProcessamento)}});
}

std::string TddmVeiculoCompartilhadoBD::FechaVendaConfirmadaFIB(int pfEmpresa, int pfRevenda, int pfProposta,
                                                                int pfPropostaFIB, int pfStatus,
                                                                const std::string& pfChassi) {
    return ChamaFI("vendas/confirmacao", {{"empresa", pfEmpresa}, {"revenda", pfRevenda}, {"proposta", pfProposta},
                                          {"propostaFIB", pfPropostaFIB}, {"status", pfStatus},
                                          {"chassi", pfChassi}});
}

// Identifies the sale by the service's own number alone; the local proposal number is not sent,
// and nothing is changed in the database.
std::string TddmVeiculoCompartilhadoBD::ReabrirVendaFIB(int pfEmpresa, int pfRevenda, int pfPropostaFIB) {
    return ChamaFI("vendas/reabertura", {{"empresa", pfEmpresa}, {"revenda", pfRevenda}, {"propostaFIB", pfPropostaFIB}});
}

std::string TddmVeiculoCompartilhadoBD::StatusFIB(int pfEmpresa, int pfRevenda) {
    return ChamaFI("status", {{"empresa", pfEmpresa}, {"revenda", pfRevenda}});
}

int TddmVeiculoCompartilhadoBD::StatusVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta) {
    Json resposta;
    // The text result is ignored on purpose of the return type: only the situacao field of the
    // answer matters, whatever its status says.
    ChamaFI("vendas/status", {{"empresa", pfEmpresa}, {"revenda", pfRevenda}, {"proposta", pfProposta}}, &resposta);
    // Returns 0 when the service is not configured, or when situacao is missing or not an integer,
    // so 0 must be read as "no state known" as well as a state of 0.
    return resposta.is_object() && resposta.contains("situacao") && resposta["situacao"].is_number_integer()
               ? resposta["situacao"].get<int>()
               : 0;
}

std::string TddmVeiculoCompartilhadoBD::VendasAndamentoFIB(int pfEmpresa, int pfRevenda) {
    Json resposta;
    const std::string r = ChamaFI("vendas/andamento", {{"empresa", pfEmpresa}, {"revenda", pfRevenda}}, &resposta);
    // Gives the list as JSON text when the answer has one, so {"status":"OK","vendas":[]} returns
    // "[]". Without the list the caller gets the text of ChamaFI, which may be "OK" or a reason,
    // so the result is not always JSON.
    return resposta.is_object() && resposta.contains("vendas") ? resposta["vendas"].dump() : r;
}

// The invoice of a proposal and its cancellation: the invoice run has
// already written the proposal's state ("7" or "9" once invoiced, "2" or "5"
// once the invoice is cancelled); the service is told of the invoice under
// its own number of the proposal, and its answer is the operation's.
std::string TddmVeiculoCompartilhadoBD::FaturaPedido(int pfEmpresa, int pfRevenda, int pfProposta, int pfNota,
                                                     double pfDataProcessamento) {
    return InformaFaturamentoFI("vendas/faturamento", pfEmpresa, pfRevenda, pfProposta, pfNota, {"7", "9"},
                                {{"dataProcessamento", Data(pfDataProcessamento)}});
}

std::string TddmVeiculoCompartilhadoBD::CancelaFaturamento(int pfEmpresa, int pfRevenda, int pfProposta, int pfNota) {
    // The cancellation has no field of its own to add, hence the empty object; the common fields
    // are filled in by InformaFaturamentoFI.
    return InformaFaturamentoFI("vendas/faturamento/cancelamento", pfEmpresa, pfRevenda, pfProposta, pfNota,
                                {"2", "5"}, Json::object());
}

std::string TddmVeiculoCompartilhadoBD::InformaFaturamentoFI(const std::string& rota, int empresa, int revenda,
                                                             int proposta, int nota,
                                                             std::initializer_list<std::string_view> estados,
                                                             Json corpo) {
    std::string recusa;
    // The state is checked before anything is sent: when no row comes back, the text left in
    // recusa is the result and the service is not called.
    const auto linha = PropostaNaSituacao(empresa, revenda, proposta, estados, recusa);
    if (!linha) return recusa;
    // corpo is this method's own copy and may already hold fields of the operation, such as
    // dataProcessamento. The common ones are written over it, so a caller's field of the same name
    // would be replaced.
    corpo["empresa"] = empresa;
    corpo["revenda"] = revenda;
    corpo["proposta"] = proposta;
    corpo["propostaFIB"] = (*linha)["PROPOSTA_FIB"].AsInt64();
    corpo["nota"] = nota;
    return ChamaFI(rota, corpo);
}

// --- messages ---

void TddmVeiculoCompartilhadoBD::GravaMensagem(double pfDataProcessamento, int, int, int pfUsuarioOri,
                                               int pfUsuarioDes, int pfProposta, const std::string& pfAssunto,
                                               const std::string& pfMensagem) {
    // The message is kept in the module's properties before the insert, so they hold it even if
    // the insert fails. The proposal number is kept only there: the row written below has no
    // column for it.
    props_.Mens_Proposta = pfProposta;
    props_.Mens_UsuarioDestino = pfUsuarioDes;
    props_.Mens_Assunto = pfAssunto;
    props_.Mens_Mensagem = pfMensagem;
    Db().Execute("insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, SITUACAO) "
                 "values (:Data, :Origem, :Destino, :Assunto, :Mensagem, 'N')",
                 {{"Data", dms::db::Value::DateTime(pfDataProcessamento)},
                  {"Origem", pfUsuarioOri},
                  {"Destino", pfUsuarioDes},
                  {"Assunto", pfAssunto},
                  {"Mensagem", pfMensagem}});
}

}  // namespace rzveiculocompartilhado01
