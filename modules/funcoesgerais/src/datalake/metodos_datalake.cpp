// Server methods of the data-lake export: the branch's settings, the send
// methods, the thread that carries one batch to the relay and the sent marks.
#include <ctime>
#include <memory>

#include "../pasta_log.h"
#include "datalake_comum.h"
#include "dlk_nfe_pdt.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/os/background_work.h"
#include "kdt/dates.h"
#include "kdt/log.h"
#include "kdt/strings.h"
#include "rzfuncoesgerais01/ddm_funcoes_gerais_bd.h"
#include "transporte.h"

namespace dms {

namespace dl = funcoesgerais::datalake;

namespace {

// A batch older than this whose rows are still marked in flight belongs to a
// process that ended during its post: its rows count as not sent again.
constexpr double kEmEnvioExpiraDias = 1.0 / 24.0;

// One post: everything the thread needs, copied when the send starts.
struct EnvioDataLake {
    std::string operacao;
    std::string body;
    // Extra values of the operation, joined with '|' in a fixed order that ExecutaEnvio takes
    // apart again. Only the single-invoice send fills it; the other sends pass an empty text.
    std::string side;
    std::string empresa;  // company name (trade name of the branch)
    std::string cnpj;
    std::string razao;
    std::string ibge;
    std::string ambiente;
    std::string login;
    // Counts only when referenciaInformada is true. The separate flag means a 0 here is never read
    // as a date of its own.
    double referencia = 0;
    bool referenciaInformada = false;
    dl::Configuracao config;
    // Null when the batch marked no rows, which is how ExecutaEnvio knows that there is nothing to
    // close.
    std::unique_ptr<db::Connection> conexao;  // closed; opened after the post
    // The rows this batch set to 'E', each with the mark to put back if the relay does not take
    // the batch.
    std::vector<TdmFuncoesGeraisServer::MarcaDataLake> marcas;
};

// Gives the key condition of a table. The numbering is a contract with ParametrosChave: K0, K1 and
// so on follow the order of chave, S0 and S1 the order of chaveTexto. A table not listed throws
// while the SQL text is still being put together, so no statement runs for it. A new table needs
// its line here before it can be marked.
std::string Chaves(const std::string& tabela) {
    if (tabela == "GER_REVENDA") return "EMPRESA = :K0 and REVENDA = :K1";
    if (tabela == "FAT_CLIENTE") return "CLIENTE = :K0";
    if (tabela == "PEC_ITEM_ESTOQUE") return "EMPRESA = :K0 and ITEM_ESTOQUE = :K1";
    if (tabela == "PEC_ITEM_REVENDA") return "EMPRESA = :K0 and REVENDA = :K1 and ITEM_ESTOQUE = :K2";
    if (tabela == "FAT_MOVIMENTO_CAPA")
        return "EMPRESA = :K0 and REVENDA = :K1 and NUMERO_NOTA_FISCAL = :K2 and CONTADOR = :K3 and "
               "SERIE_NOTA_FISCAL = :S0 and TIPO_TRANSACAO = :S1";
    throw std::logic_error("tabela sem marca de envio: " + tabela);
}

// Names the key values by position. An invoice with chave {1, 2, 500, 7} and two texts gives K0=1,
// K1=2, K2=500, K3=7, S0 and S1, which are the names Chaves uses.
db::Params ParametrosChave(const TdmFuncoesGeraisServer::MarcaDataLake& m) {
    db::Params p;
    for (std::size_t i = 0; i < m.chave.size(); ++i) p.Add("K" + std::to_string(i), static_cast<long long>(m.chave[i]));
    for (std::size_t i = 0; i < m.chaveTexto.size(); ++i) p.Add("S" + std::to_string(i), m.chaveTexto[i]);
    return p;
}

// After the post: 'S' for the rows of a batch the relay took, their earlier
// mark back for the others. Only rows still in flight are touched.
void FechaMarcas(db::Connection& c, const std::vector<TdmFuncoesGeraisServer::MarcaDataLake>& marcas, bool enviado) {
    for (const auto& m : marcas) {
        db::Params p = ParametrosChave(m);
        // The test on 'E' lets a mark changed by someone else in the meantime stand: the update
        // then finds no row and goes on without an error.
        const std::string onde = " where " + Chaves(m.tabela) + " and ENVIADO_DATALAKE = 'E'";
        if (enviado) {
            c.Execute("update " + m.tabela + " set ENVIADO_DATALAKE = 'S'" + onde, p);
        } else {
            // Holds the mark read before the batch, or its default when the row had no mark or a
            // leftover 'E'; MarcaEmEnvio decides which.
            p.Add("Anterior", m.anterior);
            if (m.tabela == "FAT_MOVIMENTO_CAPA") {
                c.Execute("update " + m.tabela + " set ENVIADO_DATALAKE = :Anterior" + onde, p);
            } else {
                // The date has to go back with the mark, and a row that had no date gets null
                // again. Otherwise it would keep the time of a batch that was not taken. The
                // invoice table is handled above because its marks carry no date.
                p.Add("DataAnterior",
                      m.dataAnterior ? db::ParamValue(db::Value::DateTime(*m.dataAnterior)) : db::ParamValue(nullptr));
                c.Execute("update " + m.tabela +
                              " set ENVIADO_DATALAKE = :Anterior, DTA_ENVIADO_DATALAKE = :DataAnterior" + onde,
                          p);
            }
        }
    }
}

// Runs on the background thread and works only from the copy in e, not from the server object. It
// builds the form, posts it, and then closes the marks according to the outcome. The database is
// left alone until the post is over, so a slow relay holds no transaction open.
void ExecutaEnvio(const std::shared_ptr<EnvioDataLake>& e) {
    const std::string& login = e->login;
    const std::vector<std::string> segredos{e->config.senha};
    // Stays false unless the relay answers with success. A relay address that is not set, an error
    // reply or an exception all lead to the rows being given back.
    bool enviado = false;
    try {
        // In the 'H' environment the branch's name is replaced both in the log and in the company
        // field; the other fields keep the branch's values.
        std::string empresa = e->ambiente == "H" ? std::string("Demonstracao") : e->empresa;
        dl::GravaLogDataLake(login, std::nullopt);
        dl::GravaLogDataLake(login, std::string("===== Inicio Envio Vesk DLK ====="));
        dl::GravaLogDataLake(login, "Empresa: [" + empresa + "]");
        dl::GravaLogDataLake(login, "Operacao: [" + e->operacao + "]");

        // The four positions are fixed and counted from 1, so a value that is missing must still
        // leave its '|' in place. Empty values are left out of the form altogether rather than
        // sent blank.
        const std::string dlkauto = kdt::SeparaCampos(e->side, 1, "|");
        const std::string placa = kdt::SeparaCampos(e->side, 2, "|");
        const std::string chassi = kdt::SeparaCampos(e->side, 3, "|");
        const std::string origem = kdt::SeparaCampos(e->side, 4, "|");
        // The clock is read once, so that referenceDate and dateTime cannot fall on different days
        // when a send runs across midnight.
        const double agora = kdt::Now();
        std::vector<std::pair<std::string, std::string>> campos{
            {"operacao", e->operacao}, {"company", kdt::LimpaString(empresa)}, {"razao", e->razao}, {"ibge", e->ibge}};
        if (!dlkauto.empty()) campos.emplace_back("dlkauto", dlkauto);
        if (!placa.empty()) campos.emplace_back("placa", placa);
        if (!chassi.empty()) campos.emplace_back("chassi", chassi);
        if (!origem.empty()) campos.emplace_back("origem", origem);
        campos.emplace_back("versao", "5.19");
        campos.emplace_back("CNPJ", e->cnpj);
        // The day the data refers to: the one the caller gave, or else today. Of the sends here
        // only product-inventories gives one, the end of its period.
        campos.emplace_back("referenceDate",
                            kdt::FormatDateTime("yyyy-mm-dd", e->referenciaInformada ? e->referencia : agora));
        // In this format nn stands for the minutes, and the quoted T is copied as a letter. A time
        // of 14:05:09 and 120 ms ends in T14:05:09.120.
        campos.emplace_back("dateTime", kdt::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", agora));
        campos.emplace_back("bodyJson", e->body);

        // Without a relay address nothing is posted. The flag stays false, so the marked rows go
        // back and wait for a later send.
        if (e->config.relayUrl.empty()) {
            dl::GravaLogDataLake(login, std::string("Erro ao enviar Vesk DLK: [endereço do relay não configurado "
                                                    "(datalake_relay_url)]"));
        } else {
            dl::PedidoHttp pedido;
            pedido.url = e->config.relayUrl;
            pedido.corpo = dl::FormUrlEncoded(campos);
            pedido.cabecalhos = {"Content-Type: application/x-www-form-urlencoded", dl::kUserAgent, dl::kAccept,
                                 "Accept-Charset: UTF-8", "Content-Encoding: raw"};
            pedido.conexaoMs = 10000;
            pedido.totalMs = e->config.timeoutMs;
            const dl::RespostaHttp r = dl::Executa(pedido);
            if (dl::Sucesso(r)) {
                enviado = true;
                dl::GravaLogDataLake(login, "Retorno: " + r.corpo, segredos);
            } else if (r.respondeu) {
                dl::GravaLogDataLake(login, "Erro ao enviar Vesk DLK: [" + dl::TextoErro(r) + "]", segredos);
            }
        }
    } catch (const std::exception&) {
        // The flag may already be true here, if writing the relay's reply to the log is what
        // threw. It is reset so that the rows are given back.
        enviado = false;
    }
    // The marks: on a connection of the thread's own.
    if (!e->marcas.empty() && e->conexao) {
        // Has a try of its own, so that a database failure is reported in both logs and the
        // closing lines of this send are still written.
        try {
            e->conexao->Open();
            e->conexao->StartTransaction();
            // All marks of the batch are closed in one transaction, so the batch ends as sent or
            // as given back as a whole.
            FechaMarcas(*e->conexao, e->marcas, enviado);
            e->conexao->Commit();
            if (!enviado)
                dl::GravaLogDataLake(login,
                                     "Registros devolvidos para o próximo envio: " + std::to_string(e->marcas.size()));
        } catch (const std::exception& erro) {
            const std::string texto = "Erro ao gravar a marca de envio Vesk DLK (" + e->operacao + "): " + erro.what();
            dl::GravaLogDataLake(login, texto);
            kdt::EscreveLog((funcoesgerais::PastaLogServidor() / "logeis.txt").string(), texto);
        }
        e->conexao->Close();
    }
    dl::GravaLogDataLake(login, std::string("===== Fim Envio Vesk DLK ====="));
    dl::GravaLogDataLake(login, std::nullopt);
}

}  // namespace

const transport::MethodTable& TdmFuncoesGeraisServer::MetodosDataLake() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The text is the name a method is found by, apart from the C++ name, so renaming
    // a method in code need not change it. The payment methods are listed in this same table.
    static const transport::MethodTable table{
        Method("BuscaClienteDataLake", &M::BuscaClienteDataLake),
        Method("EnviaCustomersDataLake", &M::EnviaCustomersDataLake),
        Method("EnviaItemEstoqueDataLake", &M::EnviaItemEstoqueDataLake),
        Method("EnviaMaoDeObraDataLake", &M::EnviaMaoDeObraDataLake),
        Method("EnviaProductInventoriesDataLake", &M::EnviaProductInventoriesDataLake),
        Method("EnviaSoldItemsDataLake", &M::EnviaSoldItemsDataLake),
        Method("EnviaSoldItemsFullDataLake", &M::EnviaSoldItemsFullDataLake),
        Method("EnviaStoresDataLake", &M::EnviaStoresDataLake),
        Method("EnviaVeiculoDataLake", &M::EnviaVeiculoDataLake),
        Method("AutenticacaoQuimbo", &M::AutenticacaoQuimbo),
        Method("BuscaPagamentoMundipagg", &M::BuscaPagamentoMundipagg),
        Method("BuscaPagamentoQuimbo", &M::BuscaPagamentoQuimbo),
        Method("EnviaCancelQuimbo", &M::EnviaCancelQuimbo),
        Method("PreCheckoutQuimbo", &M::PreCheckoutQuimbo),
        Method("UtilizaPagarme", &M::UtilizaPagarme),
        Method("UtilizaQuimbo", &M::UtilizaQuimbo),
        Method("EnviaEmailQuimbo", &M::EnviaEmailQuimbo),
    };
    return table;
}

// --- settings -----------------------------------------------------------------

void TdmFuncoesGeraisServer::CarregaParametrosDataLake(int pEmpresa, int pRevenda) {
    // Read before the fields are cleared: if reading the settings throws, the object keeps the
    // values it had.
    const dl::Configuracao config = dl::LeConfiguracao();
    // A branch without a settings row gets the fallbacks throughout.
    FCNPJDataLake.clear();
    FFantasiaDataLake.clear();
    FMarcaDataLake.clear();
    FLinkDataLake.clear();
    FUsuarioDataLake.clear();
    FSenhaDataLake.clear();
    FDominioDataLake.clear();
    FCodigoMunicipio.clear();
    // Fills only the fields still empty, each on its own, so a branch may set its own address and
    // take the general user. It must run after the row is read, or the fallbacks would be
    // overwritten. The municipality code has no fallback and may stay empty.
    auto escolhe = [&] {
        if (FCNPJDataLake.empty()) FCNPJDataLake = Aplicacao->CNPJ();
        if (FFantasiaDataLake.empty()) FFantasiaDataLake = Aplicacao->NomeFantasia();
        if (FMarcaDataLake.empty()) FMarcaDataLake = Aplicacao->Marca();
        if (FLinkDataLake.empty()) FLinkDataLake = config.apiUrl;
        if (FUsuarioDataLake.empty()) FUsuarioDataLake = config.usuario;
        if (FSenhaDataLake.empty()) FSenhaDataLake = config.senha;
        if (FDominioDataLake.empty()) FDominioDataLake = "tessal";
        // Compared in capitals and anywhere in the name: "Loja Teste Sul" becomes "LOJA TESTE
        // SUL", contains TESTE and gives 'H'.
        const std::string fantasia = kdt::AnsiUpperCase(FFantasiaDataLake);
        // The test for an empty root is needed because find with an empty text matches at position
        // 0, which would make every installation a test one. The tax id compared is the
        // application's own, not the one read for the branch.
        const bool teste =
            (!config.raizCnpjTeste.empty() && Aplicacao->CNPJ().find(config.raizCnpjTeste) != std::string::npos) ||
            fantasia.find("TESTE") != std::string::npos || fantasia.find("VESK") != std::string::npos ||
            fantasia.find("TREINAMENTO") != std::string::npos;
        FAmbienteDataLake = teste ? "H" : "P";
    };
    try {
        // The joins are inner ones: a branch whose customer record or postal code is missing gives
        // no row at all, and then even its own address and user give way to the fallbacks.
        auto r = Db().Query(
                         "select R.CNPJ, R.NOME_FANTASIA, R.MARCA, E.URL_API_DATALAKE, E.USR_DATALAKE, "
                         "E.PWD_DATALAKE, E.DMN_DATALAKE, C.COD_MUNICIPIO "
                         "from GER_REVENDA R "
                         "join GER_EMPRESA E on E.EMPRESA = R.EMPRESA "
                         "join FAT_CLIENTE F on F.CLIENTE = R.CLIENTE "
                         "join FAT_CEP C on C.CEP = F.CEP_ENTREGA "
                         "where R.EMPRESA = :Empresa and R.REVENDA = :Revenda",
                         {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                     .FirstRow();
        if (r) {
            FCNPJDataLake = kdt::Trim((*r)["CNPJ"].AsString());
            FFantasiaDataLake = kdt::Trim((*r)["NOME_FANTASIA"].AsString());
            FMarcaDataLake = kdt::Trim((*r)["MARCA"].AsString());
            FLinkDataLake = kdt::Trim((*r)["URL_API_DATALAKE"].AsString());
            FUsuarioDataLake = kdt::Trim((*r)["USR_DATALAKE"].AsString());
            // Not trimmed, unlike the fields around it, so blanks at the ends of a password count.
            FSenhaDataLake = (*r)["PWD_DATALAKE"].AsString();
            FDominioDataLake = kdt::Trim((*r)["DMN_DATALAKE"].AsString());
            FCodigoMunicipio =
                (*r)["COD_MUNICIPIO"].IsNull() ? std::string() : std::to_string((*r)["COD_MUNICIPIO"].AsInt64());
        }
    } catch (...) {
        // The fallbacks are applied before the error goes on, so that a caller who catches it does
        // not find the fields empty.
        escolhe();
        throw;
    }
    escolhe();
}

// --- marks --------------------------------------------------------------------

void TdmFuncoesGeraisServer::MarcaEmEnvio(const std::string& tabela, const std::vector<long long>& chave,
                                          const std::vector<std::string>& chaveTexto, double dataMarca) {
    // Remembers the row's present mark, sets it to 'E' and adds it to dlkMarcas_. The list is what
    // DisparaEnvioDataLake later hands to the thread, so the call belongs inside a builder run by
    // ComMarcas, which empties the list first.
    MarcaDataLake m;
    m.tabela = tabela;
    m.chave = chave;
    m.chaveTexto = chaveTexto;
    const db::Params p = ParametrosChave(m);
    const bool comData = tabela != "FAT_MOVIMENTO_CAPA";
    // The invoice query selects a typed null as its second column, so that both forms return two
    // columns and the reads by position below hold for either.
    auto atual = Db().Query("select ENVIADO_DATALAKE" +
                                std::string(comData ? ", DTA_ENVIADO_DATALAKE" : ", CAST(NULL AS TIMESTAMP) AS D") +
                                " from " + tabela + " where " + Chaves(tabela),
                            p)
                     .FirstRow();
    // A key with no row marks nothing and is no error; the record can still be part of the batch.
    if (!atual) return;
    const db::Value& enviado = (*atual)[0];
    const db::Value& data = (*atual)[1];
    // A row another batch is carrying right now keeps that batch's mark.
    if (!enviado.IsNull() && kdt::Trim(enviado.AsString()) == "E" && !data.IsNull() &&
        data.AsDateTime() >= kdt::Now() - kEmEnvioExpiraDias)
        return;
    // A leftover 'E' is not remembered as the earlier mark. Putting it back would make the row
    // look in flight again. A row that was 'S' goes back to 'S', while one with an expired 'E'
    // goes back to the default, without a date.
    if (!enviado.IsNull() && kdt::Trim(enviado.AsString()) != "E") m.anterior = enviado.AsString();
    if (!data.IsNull() && (enviado.IsNull() || kdt::Trim(enviado.AsString()) != "E"))
        m.dataAnterior = data.AsDateTime();
    // The date is added to a copy and only for the tables whose update names :Data.
    db::Params u = p;
    if (comData) {
        u.Add("Data", db::Value::DateTime(dataMarca));
        Db().Execute(
            "update " + tabela + " set ENVIADO_DATALAKE = 'E', DTA_ENVIADO_DATALAKE = :Data where " + Chaves(tabela),
            u);
    } else {
        Db().Execute("update " + tabela + " set ENVIADO_DATALAKE = 'E' where " + Chaves(tabela), u);
    }
    // Added only after the update succeeded, so the list holds no row that this batch failed to
    // mark.
    dlkMarcas_.push_back(std::move(m));
}

// Condition for the rows still to be sent; the query using it must bind :LimiteEmEnvio with the
// value of LimiteEmEnvio. Null has a test of its own because in SQL a null is neither in nor not
// in a list. An 'E' counts as unsent when its date is missing or before the limit, the reverse of
// the test in MarcaEmEnvio, so both agree on a row dated exactly at the limit.
std::string TdmFuncoesGeraisServer::FiltroNaoEnviado(const std::string& alias) {
    return "(" + alias + ".ENVIADO_DATALAKE is null or " + alias + ".ENVIADO_DATALAKE not in ('S', 'E') or (" + alias +
           ".ENVIADO_DATALAKE = 'E' and (" + alias + ".DTA_ENVIADO_DATALAKE is null or " + alias +
           ".DTA_ENVIADO_DATALAKE < :LimiteEmEnvio)))";
}

// Dates are counted in days, so 1/24 is one hour. At 15:00 the limit is 14:00: an 'E' set at 13:50
// may be sent again, one set at 14:10 is still in flight.
double TdmFuncoesGeraisServer::LimiteEmEnvio() { return kdt::Now() - kEmEnvioExpiraDias; }

void TdmFuncoesGeraisServer::DevolveMarcas() {
    if (dlkMarcas_.empty()) return;
    std::vector<MarcaDataLake> marcas;
    // The list is emptied before the database is touched, so a failure below cannot leave old
    // marks for the next batch.
    marcas.swap(dlkMarcas_);
    // Errors are swallowed because this also runs inside handlers that rethrow, where a second
    // exception would hide the first one.
    try {
        FechaMarcas(Db(), marcas, false);
    } catch (...) {
    }
}

// --- sends --------------------------------------------------------------------

void TdmFuncoesGeraisServer::DisparaEnvioDataLake(const std::string& pOperacao, const std::string& pBody,
                                                  const std::string& pSidePayload, double pDataReferencia,
                                                  bool pReferenciaInformada) {
    // The builder found nothing to send: no thread is started, and marks it may have set are
    // undone.
    if (pBody.empty()) {
        DevolveMarcas();
        return;
    }
    // The values are copied now because the thread outlives this call, and a later send may load
    // another branch into the same fields. They are taken as they stand, so the branch's settings
    // must be loaded by then.
    auto envio = std::make_shared<EnvioDataLake>();
    envio->operacao = pOperacao;
    envio->body = pBody;
    envio->side = pSidePayload;
    envio->empresa = FFantasiaDataLake;
    envio->cnpj = FCNPJDataLake;
    envio->razao = Aplicacao->RazaoSocial();
    envio->ibge = FCodigoMunicipio;
    envio->ambiente = FAmbienteDataLake;
    envio->login = Aplicacao->LoginUsuario();
    envio->referencia = pDataReferencia;
    envio->referenciaInformada = pReferenciaInformada;
    envio->config = dl::LeConfiguracao();
    // Moves the marks to the thread and leaves the member list empty, as the new object's list
    // was.
    envio->marcas.swap(dlkMarcas_);
    // The thread gets a connection of its own, since the session goes on using Db() meanwhile. A
    // batch without marks needs none.
    if (!envio->marcas.empty()) {
        envio->conexao = Db().Clone();
        envio->conexao->SetName("SQLConexaoDataLake");
    }
    try {
        // The lambda holds its own share of the object, which keeps it alive until the thread is
        // done.
        os::RunInBackground([envio] { ExecutaEnvio(envio); });
    } catch (...) {
        // The thread did not start, so nobody else will close the marks. They return to the member
        // list first because that is where DevolveMarcas looks.
        dlkMarcas_.swap(envio->marcas);
        DevolveMarcas();
        throw;
    }
}

// Runs a builder in one transaction (the caller's when one is open), so that
// its marks are written together; the marks of a builder that fails are given
// back at once.
template <class F>
static void ComMarcas(TdmFuncoesGeraisServer& m, db::Connection& conexao,
                      std::vector<TdmFuncoesGeraisServer::MarcaDataLake>& marcas, F&& f) {
    marcas.clear();
    try {
        db::RunInTransaction(conexao, [&] {
            // Cleared again at the start of the body, so that the list matches what this run of
            // the builder marked.
            marcas.clear();
            f();
        });
    } catch (...) {
        // When the caller's own transaction is open, the marks may still stand at this point. Rows
        // that already have their old mark back are passed over by the 'E' test in FechaMarcas.
        m.DevolveMarcas();
        throw;
    }
}

void TdmFuncoesGeraisServer::EnviaStoresDataLake(int pEmpresa, int pRevenda) {
    std::string body;
    ComMarcas(*this, Db(), dlkMarcas_, [&] { MontaStores(pEmpresa, pRevenda, body); });
    // Called after ComMarcas has returned, not inside it: the thread closes the marks through
    // another connection, which can find the 'E' rows only once they are committed. The sends
    // below follow the same order.
    DisparaEnvioDataLake("stores", body, "", 0, false);
}

void TdmFuncoesGeraisServer::EnviaCustomersDataLake(int pEmpresa, int pRevenda, std::int64_t pCliente) {
    std::string body;
    ComMarcas(*this, Db(), dlkMarcas_, [&] { MontaCustomers(pEmpresa, pRevenda, pCliente, body); });
    DisparaEnvioDataLake("customers", body, "", 0, false);
}

void TdmFuncoesGeraisServer::EnviaItemEstoqueDataLake(int pEmpresa, int pRevenda, int pItemEstoque) {
    std::string body;
    ComMarcas(*this, Db(), dlkMarcas_, [&] { MontaProducts(pEmpresa, pRevenda, pItemEstoque, body); });
    DisparaEnvioDataLake("products", body, "", 0, false);
}

void TdmFuncoesGeraisServer::EnviaProductInventoriesDataLake(int pEmpresa, int pRevenda, transport::DateTime pDtaInicio,
                                                             transport::DateTime pDtaFim) {
    std::string body;
    ComMarcas(*this, Db(), dlkMarcas_,
              [&] { MontaProductInventories(pEmpresa, pRevenda, pDtaInicio.value, pDtaFim.value, body); });
    // The end of the period is passed as the reference date, so a stock position of a past day is
    // filed under that day and not under today.
    DisparaEnvioDataLake("product-inventories", body, "", pDtaFim.value, true);
}

void TdmFuncoesGeraisServer::EnviaSoldItemsDataLake(int pEmpresa, int pRevenda, int pNumeroNota,
                                                    const std::string& pSerieNota, const std::string& pTipoTransacao,
                                                    int pContato, int pContador) {
    std::string body;
    // Filled by the builder together with the body; it goes out as the separate form fields of the
    // invoice.
    std::string side;
    ComMarcas(*this, Db(), dlkMarcas_, [&] {
        MontaSoldItemsNota(pEmpresa, pRevenda, pNumeroNota, pSerieNota, pTipoTransacao, pContato, pContador, side,
                           body);
        // The invoice is sent: the period send leaves it out once the relay
        // took it, and takes it again when the post fails.
        if (!body.empty())
            MarcaEmEnvio("FAT_MOVIMENTO_CAPA", {pEmpresa, pRevenda, pNumeroNota, pContador},
                         {pSerieNota, pTipoTransacao}, kdt::Now());
    });
    DisparaEnvioDataLake("sold-items", body, side, 0, false);
}

void TdmFuncoesGeraisServer::EnviaSoldItemsFullDataLake(int pEmpresa, int pRevenda, transport::DateTime pDtaInicio,
                                                        transport::DateTime pDtaFim) {
    std::string body;
    ComMarcas(*this, Db(), dlkMarcas_,
              [&] { MontaSoldItemsPeriodo(pEmpresa, pRevenda, pDtaInicio.value, pDtaFim.value, body); });
    // Uses the same operation name as the single invoice, but with no side values, as a period
    // covers many invoices.
    DisparaEnvioDataLake("sold-items", body, "", 0, false);
}

// The vehicle and labour sends are the data-lake library's own: it reads the
// row through the session's connection and posts its record itself.
void TdmFuncoesGeraisServer::EnviaVeiculoDataLake(int pEmpresa, int pRevenda, const std::string& pVeiculo) {
    dl::veskdmsdlknfepdt::EnviaDLVeiculo(Db(), "DATASNAP", pEmpresa, pRevenda, pVeiculo);
}

void TdmFuncoesGeraisServer::EnviaMaoDeObraDataLake(int pEmpresa, int pRevenda, int pServico) {
    dl::veskdmsdlknfepdt::EnviaDLMaoDeObra(Db(), "DATASNAP", pEmpresa, pRevenda, pServico);
}

// A customer of the data lake by tax id, answered by the general-functions
// library.
std::string TdmFuncoesGeraisServer::BuscaClienteDataLake(const std::string& pCpf, const std::string& pUsuario,
                                                         const std::string& pCgcEmpresa,
                                                         const std::string& pEnderecoWeb) {
    // Carries the answer out of the callback, and stays empty if the library has no customer text
    // to give.
    std::string resposta;
    ComBiblioteca([&](rzfuncoesgerais01::TddmFuncoesGeraisBD& b) {
        resposta = b.BuscaClienteDataLake(pCpf, pUsuario, pCgcEmpresa, pEnderecoWeb);
    });
    return resposta;
}

}  // namespace dms
