// The classified-ads services the vehicle client calls, forwarded to the
// classified-ads client on the session's connection, and the log of an
// automaker's incoming-order exchange.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/icarros/icarros_metodos.h"
#include "dms/veiculo_server.h"
#include "kdt/dates.h"

namespace dms {

namespace {

// A client made for one call (its library initialised) and released after
// it, also when the service fails.
template <class F>
auto ComICarros(F&& servico) {
    // The client lives in this frame, so its destructor runs when the call returns and also while
    // an exception unwinds. A caller that needs several calls on one client has to make them
    // inside a single servico.
    TICarrosMetodosClass cliente(true);
    // The plain auto return type gives the caller a value, never a reference into the client,
    // which is gone by the time the caller looks. A servico that returns nothing makes this a void
    // return, so both kinds of service share the template.
    return servico(cliente);
}

// The segments the catalogue services load, in this order.
constexpr const char* kSegmentos[] = {"CARRO", "CAMINHAO", "MOTO"};

}  // namespace

// The four credentials are adjacent strings, and each password comes before its user name. A
// swapped pair would still compile, so the order has to be checked by eye against the client's
// method.
std::string TdmVeiculoServer::ICarrosServico1(int pEmpresa, int pRevenda, const std::string& pPassword,
                                              const std::string& pUsername, const std::string& pPasswordF,
                                              const std::string& pUsernameF) {
    // The lambda captures by reference, which holds because ComICarros runs it before returning.
    // It must not be stored or run later, since the parameters it refers to end with this method.
    return ComICarros([&](auto& c) {
        return c.ICarrosServico1(Db(), pEmpresa, pRevenda, pPassword, pUsername, pPasswordF, pUsernameF);
    });
}

// The client's method takes the connection first and then the same arguments as here. The service
// number is the link between the two sides, so a renumbering has to be made on both.
void TdmVeiculoServer::ICarrosServico2(int pEmpresa, int pRevenda) {
    ComICarros([&](auto& c) { c.ICarrosServico2(Db(), pEmpresa, pRevenda); });
}

void TdmVeiculoServer::ICarrosServico3(int pEmpresa, int pRevenda) {
    // All three segments go through one client, which is built once. An exception in one segment
    // ends the loop: if CAMINHAO fails, CARRO has already been called and MOTO is not.
    ComICarros([&](auto& c) {
        for (const char* s : kSegmentos) c.ICarrosServico3(Db(), pEmpresa, pRevenda, s);
    });
}

void TdmVeiculoServer::ICarrosServico4(int pEmpresa, int pRevenda) {
    ComICarros([&](auto& c) { c.ICarrosServico4(Db(), pEmpresa, pRevenda); });
}

void TdmVeiculoServer::ICarrosServico5(int pEmpresa, int pRevenda) {
    // The same loop as in ICarrosServico3, one call per entry of kSegmentos. A segment added to
    // that array reaches this service, ICarrosServico3 and ICarrosServico6 together.
    ComICarros([&](auto& c) {
        for (const char* s : kSegmentos) c.ICarrosServico5(Db(), pEmpresa, pRevenda, s);
    });
}

void TdmVeiculoServer::ICarrosServico6(int pEmpresa, int pRevenda) {
    ComICarros([&](auto& c) {
        for (const char* s : kSegmentos) c.ICarrosServico6(Db(), pEmpresa, pRevenda, s);
    });
}

void TdmVeiculoServer::ICarrosServico7(int pEmpresa, int pRevenda) {
    ComICarros([&](auto& c) { c.ICarrosServico7(Db(), pEmpresa, pRevenda); });
}

void TdmVeiculoServer::ICarrosServico8(int pEmpresa, int pRevenda) {
    ComICarros([&](auto& c) { c.ICarrosServico8(Db(), pEmpresa, pRevenda); });
}

// Nothing is returned: the nine prices travel through the reference parameters, which are handed
// on as the caller's own variables. They are all doubles in a row, so a changed order would
// compile and put a price under the wrong name.
void TdmVeiculoServer::ICarrosServico10(int pEmpresa, int pRevenda, int pAno, int pKm, double pVersaoID,
                                        double& pPrecoFipe, double& pPrecoFipeBrasil, double& pPrecoMaximoBrasil,
                                        double& pPrecoMinimoBrasil, double& pPrecoMedioBrasil, double& pPrecoFipeUF,
                                        double& pPrecoMaximoUF, double& pPrecoMinimoUF, double& pPrecoMedioUF) {
    ComICarros([&](auto& c) {
        c.ICarrosServico10(Db(), pEmpresa, pRevenda, pAno, pKm, pVersaoID, pPrecoFipe, pPrecoFipeBrasil,
                           pPrecoMaximoBrasil, pPrecoMinimoBrasil, pPrecoMedioBrasil, pPrecoFipeUF, pPrecoMaximoUF,
                           pPrecoMinimoUF, pPrecoMedioUF);
    });
}

void TdmVeiculoServer::ICarrosServico11(int pEmpresa, int pRevenda) {
    ComICarros([&](auto& c) { c.ICarrosServico11(Db(), pEmpresa, pRevenda); });
}

void TdmVeiculoServer::ICarrosServico12(int pEmpresa, int pRevenda) {
    ComICarros([&](auto& c) { c.ICarrosServico12(Db(), pEmpresa, pRevenda); });
}

// The long runs of int and double arguments convert into each other silently, so the compiler does
// not notice two that change places. The list here, the one in the call and the one in the client
// have to be changed together.
std::string TdmVeiculoServer::ICarrosServico13(int pEmpresa, int pRevenda, const std::string& pVeiculo, int pCor,
                                               int pPorta, int pCombustivel, int pKm, int PAnoModelo, int pAnoProd,
                                               int pVersao, int pPlanID, int pPrioridade, double pPreco,
                                               double pPrecoRevenda, const std::string& pPlaca,
                                               const std::string& pTexto, const std::string& pOpcionais,
                                               bool pRecurso1) {
    return ComICarros([&](auto& c) {
        return c.ICarrosServico13(Db(), pEmpresa, pRevenda, pVeiculo, pCor, pPorta, pCombustivel, pKm, PAnoModelo,
                                  pAnoProd, pVersao, pPlanID, pPrioridade, pPreco, pPrecoRevenda, pPlaca, pTexto,
                                  pOpcionais, pRecurso1);
    });
}

std::string TdmVeiculoServer::ICarrosServico14(int pEmpresa, int pRevenda, int pAnuncioID) {
    return ComICarros([&](auto& c) { return c.ICarrosServico14(Db(), pEmpresa, pRevenda, pAnuncioID); });
}

// Takes the arguments of ICarrosServico13 plus pAnuncio, which sits between pVersao and pPlanID.
// All three are ints, so a call copied from the other service without the extra number shifts the
// values that follow it.
std::string TdmVeiculoServer::ICarrosServico16(int pEmpresa, int pRevenda, const std::string& pVeiculo, int pCor,
                                               int pPorta, int pCombustivel, int pKm, int PAnoModelo, int pAnoProd,
                                               int pVersao, int pAnuncio, int pPlanID, int pPrioridade, double pPreco,
                                               double pPrecoRevenda, const std::string& pPlaca,
                                               const std::string& pTexto, const std::string& pOpcionais,
                                               bool pRecurso1) {
    return ComICarros([&](auto& c) {
        return c.ICarrosServico16(Db(), pEmpresa, pRevenda, pVeiculo, pCor, pPorta, pCombustivel, pKm, PAnoModelo,
                                  pAnoProd, pVersao, pAnuncio, pPlanID, pPrioridade, pPreco, pPrecoRevenda, pPlaca,
                                  pTexto, pOpcionais, pRecurso1);
    });
}

// Gives back an int, where the neighbouring services that take an ad number give back text. The
// value is the client's own and is passed on without being interpreted here.
int TdmVeiculoServer::ICarrosServico17(int pEmpresa, int pRevenda, int pAnuncioID, const std::string& pFoto,
                                       const std::string& pTipoFoto) {
    return ComICarros([&](auto& c) { return c.ICarrosServico17(Db(), pEmpresa, pRevenda, pAnuncioID, pFoto, pTipoFoto); });
}

std::string TdmVeiculoServer::ICarrosServico18(int pEmpresa, int pRevenda, int pAnuncioID, int pImagemID) {
    return ComICarros([&](auto& c) { return c.ICarrosServico18(Db(), pEmpresa, pRevenda, pAnuncioID, pImagemID); });
}

// pOrdem is text and comes before the ad number here, whereas in ICarrosServico73 it is an int and
// comes last.
std::string TdmVeiculoServer::ICarrosServico19(int pEmpresa, int pRevenda, const std::string& pOrdem, int pAnuncioID) {
    return ComICarros([&](auto& c) { return c.ICarrosServico19(Db(), pEmpresa, pRevenda, pOrdem, pAnuncioID); });
}

// Differs from ICarrosServico13 in more than its extra fields: pAnuncio is text and stands before
// pVeiculo, and pDealerPhone is a double placed just before the two prices, where a shifted
// argument would still compile.
std::string TdmVeiculoServer::ICarrosServico70(int pEmpresa, int pRevenda, const std::string& pAnuncio,
                                               const std::string& pVeiculo, int pCor, int pPorta, int pCombustivel,
                                               int pKm, int PAnoModelo, int pAnoProd, int pVersao, int pPlanID,
                                               int pPrioridade, int pMakeId, int pModelId, double pDealerPhone,
                                               double pPreco, double pPrecoRevenda, const std::string& pPlaca,
                                               const std::string& pTexto, const std::string& pOpcionais,
                                               const std::string& pState, const std::string& pTipoAnuncio,
                                               bool pRecurso1) {
    return ComICarros([&](auto& c) {
        return c.ICarrosServico70(Db(), pEmpresa, pRevenda, pAnuncio, pVeiculo, pCor, pPorta, pCombustivel, pKm,
                                  PAnoModelo, pAnoProd, pVersao, pPlanID, pPrioridade, pMakeId, pModelId, pDealerPhone,
                                  pPreco, pPrecoRevenda, pPlaca, pTexto, pOpcionais, pState, pTipoAnuncio, pRecurso1);
    });
}

// From here on the ad number is text, while ICarrosServico14 and ICarrosServico17 to
// ICarrosServico19 take an int. An identifier of one group does not fit the other without a
// conversion.
std::string TdmVeiculoServer::ICarrosServico71(int pEmpresa, int pRevenda, const std::string& pAnuncioID) {
    return ComICarros([&](auto& c) { return c.ICarrosServico71(Db(), pEmpresa, pRevenda, pAnuncioID); });
}

void TdmVeiculoServer::ICarrosServico72(int pEmpresa, int pRevenda) {
    ComICarros([&](auto& c) { c.ICarrosServico72(Db(), pEmpresa, pRevenda); });
}

std::string TdmVeiculoServer::ICarrosServico73(int pEmpresa, int pRevenda, const std::string& pAnuncioID,
                                               const std::string& pFoto, const std::string& pTipoFoto, int pOrdem) {
    return ComICarros(
        [&](auto& c) { return c.ICarrosServico73(Db(), pEmpresa, pRevenda, pAnuncioID, pFoto, pTipoFoto, pOrdem); });
}

std::string TdmVeiculoServer::ICarrosServico74(int pEmpresa, int pRevenda, const std::string& pAnuncioID,
                                               const std::string& pImagemID) {
    return ComICarros([&](auto& c) { return c.ICarrosServico74(Db(), pEmpresa, pRevenda, pAnuncioID, pImagemID); });
}

// Has three outcomes. A pData that cannot be read raises, a failure to clone or open the
// connection passes through to the caller, and a failure of the insert itself gives false. Callers
// therefore have to handle both the exception and the result.
bool TdmVeiculoServer::GravaIncomingOrder(int pEmpresa, int pRevenda, int pProposta, int pCodigoRetorno,
                                          int pIncomingOrder, const std::string& pTipo, const std::string& pStatus,
                                          const std::string& pMensagemRetorno, const std::string& pChassi,
                                          const std::string& pData, const std::string& pXmlEnvio,
                                          const std::string& pXmlRetorno) {
    // Read before the connection is cloned, so a bad date costs no connection and writes nothing.
    // The parsed value is then bound as a date and time, which keeps the column independent of the
    // text format of pData.
    kdt::TDateTime envio = 0;
    try {
        envio = kdt::StrToDateTime(pData);
    } catch (const std::exception&) {
        // Replaces the parser's own error with a message that quotes the text received, so an
        // empty pData shows as a pair of empty quotes.
        throw std::runtime_error("'" + pData + "' não é uma data e hora válida.");
    }
    // A connection of its own: the row is committed at once and stays when
    // the session's work is rolled back.
    std::unique_ptr<db::Connection> log = Db().Clone();
    // Stands outside the try block below, so a connection that does not open is raised and not
    // turned into false.
    log->Open();
    try {
        // The number is drawn in the insert; two sessions that draw the same
        // one meet on the table's key, and the later one draws again.
        db::RunInTransaction(
            *log,
            [&] {
                // One statement both reads the highest SEQUENCIA and inserts the next: with 41 as
                // the highest the row gets 42. On an empty table max is null, coalesce makes it 0,
                // and the first row gets 1. The aggregate yields exactly one row in either case,
                // so one row is inserted. Each retry runs the whole statement again and so draws a
                // fresh number, within the 30 seconds given below.
                log->Execute(
                    "insert into VWB_LOG_INCOMING_ORDER (SEQUENCIA, EMPRESA, REVENDA, PROPOSTA, DTA_ENVIO, TIPO, "
                    "STATUS, CODIGO_RETORNO, MENSAGEM_RETORNO, XML_ENVIO, XML_RETORNO, CHASSI, INCOMING_ORDER) "
                    "select coalesce(max(SEQUENCIA), 0) + 1, :Empresa, :Revenda, :Proposta, :Envio, :Tipo, :Status, "
                    ":Codigo, :Mensagem, :XmlEnvio, :XmlRetorno, :Chassi, :IncomingOrder from VWB_LOG_INCOMING_ORDER",
                    {{"Empresa", pEmpresa},
                     {"Revenda", pRevenda},
                     {"Proposta", pProposta},
                     {"Envio", db::Value::DateTime(envio)},
                     {"Tipo", pTipo},
                     {"Status", pStatus},
                     {"Codigo", pCodigoRetorno},
                     {"Mensagem", pMensagemRetorno},
                     {"XmlEnvio", pXmlEnvio},
                     {"XmlRetorno", pXmlRetorno},
                     {"Chassi", pChassi},
                     {"IncomingOrder", pIncomingOrder}});
            },
            {.retryConflictsFor = std::chrono::seconds(30), .retryUniqueViolations = true});
    } catch (const std::exception&) {
        // The reason is dropped here and the caller learns only that the row was not logged, so a
        // failing log does not interrupt the order exchange with an exception.
        return false;
    }
    return true;
}

}  // namespace dms
