// The ERP credit-limit request through the integrator's interface tables, and
// the rule that tells whether an undone workshop invoice reopens its service
// order.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Asks the ERP for a customer's credit limit by queueing a command in an interface table and
// polling until the integrator marks it as handled, then reads the reply row. Requests for the
// same customer take turns through a lock shared by the whole process, because their replies share
// one key. Separately, DeveReabrirOS decides from the invoice header, the open orders and the
// latest invoices whether a service order has to be reopened. Both work on the session's company
// and branch, taken as 0 without a session.
constexpr int kEsperaPadraoSAP = 45;
constexpr auto kIntervaloLeitura = std::chrono::milliseconds(500);

// One credit request per customer at a time in this process: the reply row
// is keyed by the customer only, so two requests for the same customer would
// read each other's replies.
class TravasCliente {
public:
    // Returns the customer's own lock, created at the first request. The caller locks it
    // afterwards, so a long wait for one customer does not hold up the lookup for another.
    std::shared_ptr<std::timed_mutex> De(std::int64_t cliente) {
        std::lock_guard<std::mutex> g(mutex_);
        auto& t = travas_[cliente];
        if (!t) t = std::make_shared<std::timed_mutex>();
        return t;
    }

private:
    std::mutex mutex_;
    // Entries are never removed, so later requests for a customer find the same lock; dropping one
    // in use would let two requests run together.
    std::map<std::int64_t, std::shared_ptr<std::timed_mutex>> travas_;
};

// One instance for the process, so that requests from different sessions exclude each other.
TravasCliente& Travas() {
    static TravasCliente travas;
    return travas;
}

// A decimal number written with "." as the decimal point, whatever the
// process's settings; false when the trimmed text is not one.
bool LeDecimal(const std::string& texto, double& valor) {
    const std::string s = kdt::Trim(texto);
    if (s.empty()) return false;
    const char* fim = s.data() + s.size();
    const char* inicio = s.data();
    // std::from_chars does not accept a leading plus sign, so "+12.50" is read from the "1" on.
    if (*inicio == '+') ++inicio;
    const auto r = std::from_chars(inicio, fim, valor, std::chars_format::fixed);
    // The whole text must be consumed: "1,234.50" stops at the comma and "1e3" at the "e", and
    // both are refused.
    return r.ec == std::errc() && r.ptr == fim;
}

}  // namespace

// Returns true only when the reply was read completely and the customer is not blocked. A limit of
// -1 marks a timeout; other failures return false with the values read so far, or 0. The billing
// customer is pCliente itself unless the reply names another that is found.
bool TdmFuncoesGeraisServer::VerificaClienteSAP(std::int64_t pCliente, double& pVlrLimite, double& pVlrUtilizado,
                                                double& pVlrDisponivel, std::int64_t& pCodClienteFaturamento) {
    bool resultado = true;
    pVlrLimite = 0;
    pVlrUtilizado = 0;
    pVlrDisponivel = 0;
    pCodClienteFaturamento = pCliente;

    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    const auto espera =
        Db().Query("select TEMPOESPERA_SAP from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", empresa}, {"Revenda", revenda}})
            .OptionalRow();
    int segundos = kEsperaPadraoSAP;
    // A null setting keeps the 45 seconds, and a negative one counts as 0.
    if (espera && !(*espera)[0].IsNull()) segundos = std::max(0, (*espera)[0].AsInteger());

    // Waits for a request of the same customer at most as long as the
    // integrator is waited for; then the request counts as timed out.
    const auto trava = Travas().De(pCliente);
    // Created unlocked so that the wait can be limited below. Once taken, it is held until the
    // method returns and so covers the reading of the reply too.
    std::unique_lock<std::timed_mutex> vez(*trava, std::defer_lock);
    if (!vez.try_lock_for(std::chrono::seconds(segundos) + kIntervaloLeitura)) {
        pVlrLimite = -1;
        return false;
    }

    const int id = ServicosGerais().BuscaProximoNumeroTran(nullptr, 1, 1, "IWS_COMANDO", "ID", 1);
    const std::string cliente = std::to_string(pCliente);
    // Key of the reply row: customer 1234 gives "LC1234". The command's ID is not part of it.
    const std::string registro = "LC" + cliente;

    // The customer's old reply goes with the queueing of the new command, so
    // the reply read below can only answer this command.
    try {
        db::RunInTransaction(Db(), [&] {
            Db().Execute("delete from IWS_SAP_RETORNO where ID_REGISTRO = :Registro", {{"Registro", registro}});
            Db().Execute("insert into IWS_COMANDO (ID, PROCESSO, COMPLEMENTO_SQL) values (:Id, 'LIM CRED', :Cliente)",
                         {{"Id", id}, {"Cliente", cliente}});
        });
    } catch (const std::exception&) {
        return false;
    }

    bool achou = false;
    // The first reading comes at once and the others after half a second each: 45 seconds give 91
    // readings with 90 pauses. With 0 seconds there is still one reading.
    const int leituras = 2 * segundos + 1;
    for (int i = 0; i < leituras && !achou; ++i) {
        if (i > 0) std::this_thread::sleep_for(kIntervaloLeitura);
        try {
            achou = Db().Query(
                            "select count(*) from IWS_COMANDO where ID = :Id and PROCESSO = 'LIM CRED' and "
                            "STATUS is not null",
                            {{"Id", id}})
                        .Scalar<int>() > 0;
        } catch (const std::exception&) {
            // Polling goes on after a failed reading, but the method will return false even if a
            // later one finds the answer.
            resultado = false;
        }
    }
    if (!achou) {
        pVlrLimite = -1;
        return false;
    }

    std::optional<db::Row> resposta;
    try {
        resposta = Db().Query(
                           "select MESSAGE_V1, MESSAGE_V2, MESSAGE_V3, MESSAGE_V4 from IWS_SAP_RETORNO where "
                           "ID_REGISTRO = :Registro",
                           {{"Registro", registro}})
                       .OptionalRow();
    } catch (const std::exception&) {
        return false;
    }
    // The command was handled but left no reply row; the limit stays 0 here, unlike the -1 of a
    // timeout.
    if (!resposta) return false;

    // In the order of the selected columns MESSAGE_V1 to MESSAGE_V3. A text that is not a number
    // leaves its value at 0 and makes the result false, while the others are still converted.
    double* destinos[] = {&pVlrLimite, &pVlrUtilizado, &pVlrDisponivel};
    for (std::size_t i = 0; i < 3; ++i) {
        double valor = 0;
        if (LeDecimal((*resposta)[i].AsString(), valor))
            *destinos[i] = valor;
        else
            resultado = false;
    }

    // The fourth text holds the ERP customer code, "@" and the block flag: "1234@X" gives code
    // "1234" and a block. Without "@" there is no code, and the flag is looked for in the first
    // character.
    const std::string v4 = kdt::Trim((*resposta)[3].AsString());
    const auto arroba = v4.find('@');
    const std::string codigoErp = arroba == std::string::npos ? std::string() : kdt::Trim(v4.substr(0, arroba));
    const std::size_t posBloqueio = arroba == std::string::npos ? 0 : arroba + 1;
    // The length test covers a text that ends at the "@". A block changes only the result; the
    // amounts read stay available to the caller.
    if (posBloqueio < v4.size() && v4[posBloqueio] == 'X') resultado = false;
    if (!codigoErp.empty()) {
        try {
            const auto faturamento =
                Db().Query("select CLIENTE from FAT_CLIENTE where COD_CLIENTE_SAP = :Codigo", {{"Codigo", codigoErp}})
                    .OptionalRow();
            // When no customer has this ERP code, pCliente remains the billing customer and the
            // result is not affected.
            if (faturamento && !(*faturamento)[0].IsNull()) pCodClienteFaturamento = (*faturamento)[0].AsInt64();
        } catch (const std::exception&) {
            resultado = false;
        }
    }
    return resultado;
}

// The output texts and the contact are cleared first, so they carry no old values on a false
// return. They are filled in full only when the latest invoice decides for reopening.
bool TdmFuncoesGeraisServer::DeveReabrirOS(int iPfFatOperacaoOri, std::string& sPfTipoOS, std::string& sPfTipoNFOS,
                                           int& iPfContatoOS, std::string& sPfSolicitacoesOs) {
    sPfTipoOS.clear();
    sPfTipoNFOS.clear();
    sPfSolicitacoesOs.clear();
    iPfContatoOS = 0;
    // Decides whether SOLICITACOES_OS is selected at all; it is read below under the same
    // condition, since the row would not have the column otherwise.
    const bool porSolicitacao = ServicosGerais().EncerrarOSPorSolicitacaoScania();
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;

    const auto capa =
        Db().Query(std::string("select CONTATO, TIPO_OS, TIPO_NF_OS") + (porSolicitacao ? ", SOLICITACOES_OS" : "") +
                       " from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "FATOPERACAO = :FatOperacao and STATUS = 'F'",
                   {{"Empresa", empresa}, {"Revenda", revenda}, {"FatOperacao", iPfFatOperacaoOri}})
            .OptionalRow();
    // Only a header with status 'F' is considered; for other ones nothing is reopened.
    if (!capa) return false;
    const int contato = (*capa)["CONTATO"].IsNull() ? 0 : (*capa)["CONTATO"].AsInteger();
    const std::string tipoOS = (*capa)["TIPO_OS"].AsString();
    const std::string tipoNFOS = (*capa)["TIPO_NF_OS"].AsString();
    const std::string solicitacoes = porSolicitacao ? (*capa)["SOLICITACOES_OS"].AsString() : std::string();

    // The order's kind: the first of these letters in TIPO_OS picks its flag.
    std::string filtro;
    // The order of this list decides, not the order of letters in the text: a TIPO_OS of "RG"
    // picks SERVICO_GARANTIA, because 'G' is tried before 'R'.
    static const std::pair<char, const char*> kTipos[] = {
        {'E', "SERVICO_EXTERNO"}, {'G', "SERVICO_GARANTIA"}, {'R', "SERVICO_REVISAO"}, {'I', "SERVICO_INTERNO"}};
    for (const auto& [letra, coluna] : kTipos) {
        if (tipoOS.find(letra) != std::string::npos) {
            filtro = std::string(" and ") + coluna + " = 9";
            break;
        }
    }
    // 'C' counts only for brand "SCA" and when none of the four letters was found. With no match
    // the filter stays empty and the count below takes in each order of the contact.
    if (filtro.empty() && Aplicacao && Aplicacao->Marca() == "SCA" && tipoOS.find('C') != std::string::npos)
        filtro = " and SERVICO_PMS_SCANIA = 9";
    const db::Params chaveContato{{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", contato}};
    const int ordens = Db().Query(
                               "select count(*) from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = "
                               ":Revenda and CONTATO = :Contato" +
                                   filtro,
                               chaveContato)
                           .Scalar<int>();
    // Without a matching order of this contact there is nothing to reopen.
    if (ordens == 0) return false;
    if (tipoOS.empty()) return false;

    db::Params chaveTipo = chaveContato;
    chaveTipo.Add("TipoOS", tipoOS);
    // Shared by the two queries below, so both see the same set: headers of this contact and type
    // that have at least one service line.
    const std::string juncao =
        " from FAT_MOVIMENTO_SERVICO S join FAT_MOVIMENTO_CAPA C on C.EMPRESA = S.EMPRESA and C.REVENDA = S.REVENDA "
        "and C.NUMERO_NOTA_FISCAL = S.NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = S.SERIE_NOTA_FISCAL and "
        "C.TIPO_TRANSACAO = S.TIPO_TRANSACAO and C.CONTADOR = S.CONTADOR where C.EMPRESA = :Empresa and C.REVENDA = "
        ":Revenda and C.CONTATO = :Contato and C.TIPO_OS = :TipoOS";
    const auto notas = Db().Query(
                               "select C.TIPO_TRANSACAO, C.SERIE_NOTA_FISCAL, C.DTA_ENTRADA_SAIDA, "
                               "max(C.NUMERO_NOTA_FISCAL) as NUMERO_NOTA_FISCAL" +
                                   juncao + " group by C.TIPO_TRANSACAO, C.SERIE_NOTA_FISCAL, C.DTA_ENTRADA_SAIDA",
                               chaveTipo)
                           .Rows();
    // No invoice with services exists for the contact and type, so the order reopens. Only the
    // requests are handed back; type and contact stay empty and 0.
    if (notas.empty()) {
        sPfSolicitacoesOs = solicitacoes;
        return true;
    }

    const auto servicos =
        Db().Query("select C.STATUS" + juncao +
                       " and C.DTA_PROCESSAMENTO = (select max(C2.DTA_PROCESSAMENTO) from FAT_MOVIMENTO_CAPA C2 where "
                       "C2.EMPRESA = :Empresa and C2.REVENDA = :Revenda and C2.CONTATO = :Contato and C2.TIPO_OS = "
                       ":TipoOS) order by C.NUMERO_NOTA_FISCAL desc, S.ORDEM",
                   chaveTipo)
            .Rows();
    // Only the first row counts: the highest invoice number on the latest processing date. That
    // date is taken over all headers of the type, even those without services, so the list can be
    // empty, and then the order is not reopened.
    if (!servicos.empty() && kdt::Trim(servicos.front()[0].AsString()) == "C") {
        sPfTipoOS = tipoOS;
        sPfTipoNFOS = tipoNFOS;
        iPfContatoOS = contato;
        sPfSolicitacoesOs = solicitacoes;
        return true;
    }
    return false;
}

}  // namespace dms
