// The vehicle and labour sends of the data-lake library: one record each,
// posted to the relay as the other batches are (docs/data-lake.md).
#include "dlk_nfe_pdt.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "datalake_comum.h"
#include "dms/db/connection.h"
#include "dms/os/background_work.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "transporte.h"

namespace dms::funcoesgerais::datalake::veskdmsdlknfepdt {

namespace {

// Turns one vehicle or one labour service into a JSON record and posts it to the relay as a field
// of a web form. Both entry points check the code, read the branch with LeLoja, read the item and
// fill the record, then hand the finished body to Dispara. Dispara copies all that the post needs
// into a shared Envio and starts Posta in the background, so the caller's connection is not used
// after the entry point returns. Empty or null optional columns are left out of the record rather
// than sent blank.
std::string Texto(const db::Row& r, const char* coluna) {
    const db::Value* v = r.Find(coluna);
    return v && !v->IsNull() ? kdt::Trim(v->AsString()) : std::string();
}

// What the post of one record needs, copied before its thread starts.
struct Envio {
    // The batch name, "vehicles" or "labor-services".
    std::string operacao;
    // A JSON array holding the single record, already serialised.
    std::string body;
    // Plate and chassis are empty for labour, and an empty one is left out of the form.
    std::string placa;
    std::string chassi;
    std::string origem;   // "V" vehicle, "S" labour
    std::string empresa;  // trade name, or "Demonstracao" for a test branch
    // The legal name goes out unchanged for a test branch too; only the trade name is replaced.
    std::string razao;
    std::string ibge;
    std::string cnpj;
    std::string login;  // the caller's origin tag, for the log lines
    // A copy of the settings taken when the send starts, so the thread does not read them itself.
    Configuracao config;
};

// The branch the record belongs to: its tax id, names, brand, municipality
// and the company's data-lake domain.
struct Loja {
    std::string cnpj, fantasia, razao, marca, ibge, dominio;
};

// Runs on the caller's thread and raises when the branch does not exist, which stops the send
// before a record is built.
Loja LeLoja(db::Connection& conexao, int empresa, int revenda) {
    // The left joins keep a branch that has no customer record or postal code; its municipality is
    // then null and ends up as an empty string.
    auto r = conexao
                 .Query(
                     "select R.CNPJ, R.NOME_FANTASIA, R.RAZAO_SOCIAL, R.MARCA, E.DMN_DATALAKE, C.COD_MUNICIPIO "
                     "from GER_REVENDA R "
                     "join GER_EMPRESA E on E.EMPRESA = R.EMPRESA "
                     "left join FAT_CLIENTE F on F.CLIENTE = R.CLIENTE "
                     "left join FAT_CEP C on C.CEP = F.CEP_ENTREGA "
                     "where R.EMPRESA = :Empresa and R.REVENDA = :Revenda",
                     {{"Empresa", empresa}, {"Revenda", revenda}})
                 .FirstRow();
    if (!r)
        throw std::runtime_error("Data Lake: revenda " + std::to_string(empresa) + "/" + std::to_string(revenda) +
                                 " não encontrada.");
    Loja l;
    l.cnpj = Texto(*r, "CNPJ");
    l.fantasia = Texto(*r, "NOME_FANTASIA");
    l.razao = Texto(*r, "RAZAO_SOCIAL");
    l.marca = Texto(*r, "MARCA");
    l.ibge = Digitos((*r)["COD_MUNICIPIO"]);
    l.dominio = Texto(*r, "DMN_DATALAKE");
    // A company without a domain gets a fixed one, so the record's domain field is never empty.
    if (l.dominio.empty()) l.dominio = "tessal";
    return l;
}

// Runs on the background thread with nobody waiting for a result, so exceptions from building or
// posting the form are swallowed here and the outcome shows only in the log.
void Posta(const std::shared_ptr<Envio>& e) {
    const std::string& login = e->login;
    // Handed to the log with the lines that quote the reply or the error, text this code does not
    // control.
    const std::vector<std::string> segredos{e->config.senha};
    try {
        GravaLogDataLake(login, std::nullopt);
        GravaLogDataLake(login, std::string("===== Inicio Envio Vesk DLK ====="));
        GravaLogDataLake(login, "Empresa: [" + e->empresa + "]");
        GravaLogDataLake(login, "Operacao: [" + e->operacao + "]");
        // Read once, so referenceDate and dateTime cannot land on different days around midnight.
        const double agora = kdt::Now();
        std::vector<std::pair<std::string, std::string>> campos{{"operacao", e->operacao},
                                                                {"company", kdt::LimpaString(e->empresa)},
                                                                {"razao", e->razao},
                                                                {"ibge", e->ibge}};
        if (!e->placa.empty()) campos.emplace_back("placa", e->placa);
        if (!e->chassi.empty()) campos.emplace_back("chassi", e->chassi);
        campos.emplace_back("origem", e->origem);
        campos.emplace_back("versao", "5.19");
        campos.emplace_back("CNPJ", e->cnpj);
        campos.emplace_back("referenceDate", kdt::FormatDateTime("yyyy-mm-dd", agora));
        // The quotes around T mark it as literal text inside the format.
        campos.emplace_back("dateTime", kdt::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", agora));
        campos.emplace_back("bodyJson", e->body);
        // Without a relay address no request is made; the log names the setting to fill in.
        if (e->config.relayUrl.empty()) {
            GravaLogDataLake(login, std::string("Erro ao enviar Vesk DLK: [endereço do relay não configurado "
                                                "(datalake_relay_url)]"));
        } else {
            PedidoHttp pedido;
            pedido.url = e->config.relayUrl;
            pedido.corpo = FormUrlEncoded(campos);
            pedido.cabecalhos = {"Content-Type: application/x-www-form-urlencoded", kUserAgent, kAccept,
                                 "Accept-Charset: UTF-8", "Content-Encoding: raw"};
            // Ten seconds to connect, while the limit for the whole request comes from the
            // settings.
            pedido.conexaoMs = 10000;
            pedido.totalMs = e->config.timeoutMs;
            const RespostaHttp r = Executa(pedido);
            if (Sucesso(r))
                GravaLogDataLake(login, "Retorno: " + r.corpo, segredos);
            else if (r.respondeu)
                GravaLogDataLake(login, "Erro ao enviar Vesk DLK: [" + TextoErro(r) + "]", segredos);
        }
    } catch (const std::exception&) {
    }
    // Stands after the catch, so the closing line is written for failed sends as well.
    GravaLogDataLake(login, std::string("===== Fim Envio Vesk DLK ====="));
    GravaLogDataLake(login, std::nullopt);
}

// Prepares the send on the caller's thread: it reads the settings, decides whether the branch is a
// test one and fills the Envio. The text parameters are taken by value so they can be moved into
// it.
void Dispara(const std::string& origemChamada, const Loja& loja, std::string operacao, std::string body,
             std::string placa, std::string chassi, std::string origem) {
    auto e = std::make_shared<Envio>();
    e->config = LeConfiguracao();
    const std::string fantasia = kdt::AnsiUpperCase(loja.fantasia);
    // A branch is a test one if its tax id contains the configured root or its trade name contains
    // one of the marker words. The emptiness check is needed because searching for an empty string
    // succeeds at position 0 and would mark all branches. The name is upper-cased first, so "Loja
    // Teste" matches too.
    const bool teste =
        (!e->config.raizCnpjTeste.empty() && loja.cnpj.find(e->config.raizCnpjTeste) != std::string::npos) ||
        fantasia.find("TESTE") != std::string::npos || fantasia.find("VESK") != std::string::npos ||
        fantasia.find("TREINAMENTO") != std::string::npos;
    e->operacao = std::move(operacao);
    e->body = std::move(body);
    e->placa = std::move(placa);
    e->chassi = std::move(chassi);
    e->origem = std::move(origem);
    e->empresa = teste ? std::string("Demonstracao") : loja.fantasia;
    e->razao = loja.razao;
    e->ibge = loja.ibge;
    e->cnpj = loja.cnpj;
    e->login = kdt::Trim(origemChamada);
    // Capturing the shared pointer by value keeps the Envio alive after this function returns; a
    // reference to the local would dangle.
    os::RunInBackground([e] { Posta(e); });
}

}  // namespace

// The vehicle is looked up by company and code only; revenda serves to pick the store data that
// goes with it.
void EnviaDLVeiculo(db::Connection& conexao, const std::string& origem, int empresa, int revenda,
                    const std::string& veiculo) {
    // Spaces are cut before the length is checked, so a code of blanks is refused and 20
    // characters is the longest accepted. This comes before any query.
    const std::string codigo = kdt::Trim(veiculo);
    if (codigo.empty() || codigo.size() > 20)
        throw std::runtime_error("Data Lake: código de veículo inválido: [" + veiculo + "].");
    const Loja loja = LeLoja(conexao, empresa, revenda);
    // The left joins still return a vehicle without a model row or follow-up sheet, and then model
    // name, plate and model year are missing from the record.
    auto v = conexao
                 .Query(
                     "select V.VEICULO, V.CHASSI, V.MODELO, V.NOVO_USADO, V.POSICAO_FISCAL, V.COD_EAN_GTIN, "
                     "V.DTA_VENDA, M.DES_MODELO, FS.PLACA, FS.ANO_MODELO "
                     "from VEI_VEICULO V "
                     "left join VEI_MODELO M on M.EMPRESA = V.EMPRESA and M.MODELO = V.MODELO "
                     "left join OFI_FICHA_SEGUIMENTO FS on FS.EMPRESA = V.EMPRESA and FS.CHASSI = V.CHASSI "
                     "where V.EMPRESA = :Empresa and V.VEICULO = :Veiculo",
                     {{"Empresa", empresa}, {"Veiculo", codigo}})
                 .FirstRow();
    if (!v)
        throw std::runtime_error("Data Lake: veículo " + codigo + " não encontrado na empresa " +
                                 std::to_string(empresa) + ".");
    // An ordered JSON object keeps its fields in the order they are assigned here, so moving a
    // line changes the output.
    Registro reg;
    // Ncm keeps eight digits or falls back: "8703231099" gives "87032310", "8703" gives "87", and
    // an empty value or "99" gives "00000000".
    reg["NCM"] = Ncm(Texto(*v, "POSICAO_FISCAL"));
    reg["chassis"] = Texto(*v, "CHASSI");
    reg["databaseId"] = Digitos((*v)["VEICULO"]);
    reg["division"] = "concessionárias";
    reg["domain"] = loja.dominio;
    const std::string gtin = Texto(*v, "COD_EAN_GTIN");
    if (GtinValido(gtin)) reg["gtin"] = gtin;
    reg["model"] = Texto(*v, "MODELO");
    const std::string nomeModelo = Texto(*v, "DES_MODELO");
    if (!nomeModelo.empty()) reg["modelName"] = nomeModelo;
    if (!(*v)["ANO_MODELO"].IsNull()) reg["modelYear"] = (*v)["ANO_MODELO"].AsInt64();
    const std::string novoUsado = kdt::UpperCase(Texto(*v, "NOVO_USADO"));
    // Values other than "N" and "U" leave the field out rather than guess a condition.
    if (novoUsado == "N" || novoUsado == "U") reg["newUsed"] = novoUsado == "N" ? "new" : "used";
    const std::string placa = Texto(*v, "PLACA");
    if (!placa.empty()) reg["plate"] = placa;
    if (!(*v)["DTA_VENDA"].IsNull()) reg["saleDate"] = DataIso((*v)["DTA_VENDA"].AsDateTime());
    reg["storeBrand"] = loja.marca;
    reg["storeCnpj"] = loja.cnpj;
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw and lose the whole record. The brackets make it an array of
    // one.
    const std::string body = "[" + reg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "]";
    // Plate and chassis travel twice, inside the record and as separate form fields.
    Dispara(origem, loja, "vehicles", body, placa, Texto(*v, "CHASSI"), "V");
}

// Follows the same path as the vehicle send, with the service number as key and no plate or
// chassis.
void EnviaDLMaoDeObra(db::Connection& conexao, const std::string& origem, int empresa, int revenda, int servico) {
    // Zero and negative numbers are refused before the database is touched.
    if (servico <= 0)
        throw std::runtime_error("Data Lake: número de serviço inválido: [" + std::to_string(servico) + "].");
    const Loja loja = LeLoja(conexao, empresa, revenda);
    // A service whose labour code has no OFI_MAODEOBRA row is still sent, only without a name.
    auto s = conexao
                 .Query(
                     "select S.SERVICO, S.MAODEOBRA, S.ANO_MODELO, MO.DES_RESUMIDA "
                     "from OFI_SERVICO S "
                     "left join OFI_MAODEOBRA MO on MO.EMPRESA = S.EMPRESA and MO.MAODEOBRA = S.MAODEOBRA "
                     "where S.EMPRESA = :Empresa and S.SERVICO = :Servico",
                     {{"Empresa", empresa}, {"Servico", servico}})
                 .FirstRow();
    if (!s)
        throw std::runtime_error("Data Lake: serviço " + std::to_string(servico) + " não encontrado na empresa " +
                                 std::to_string(empresa) + ".");
    Registro reg;
    reg["databaseId"] = Digitos((*s)["SERVICO"]);
    reg["division"] = "concessionárias";
    reg["domain"] = loja.dominio;
    reg["laborCode"] = Texto(*s, "MAODEOBRA");
    if (!(*s)["ANO_MODELO"].IsNull()) reg["modelYear"] = (*s)["ANO_MODELO"].AsInt64();
    const std::string nome = Texto(*s, "DES_RESUMIDA");
    if (!nome.empty()) reg["name"] = nome;
    reg["storeBrand"] = loja.marca;
    reg["storeCnpj"] = loja.cnpj;
    reg["unit"] = "HR";
    const std::string body = "[" + reg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "]";
    // The two empty strings make Posta omit placa and chassi from the form.
    Dispara(origem, loja, "labor-services", body, "", "", "S");
}

}  // namespace dms::funcoesgerais::datalake::veskdmsdlknfepdt
