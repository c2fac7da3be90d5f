// Customers due for a periodic revision in a month: the client's statement
// lists candidate vehicles with their revision cycle; each vehicle's mileage
// in the month is estimated from its last service order or its average and
// matched against the cycle's items.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/cac_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using Json = nlohmann::json;

constexpr const char* kArquivoRejeitadas = "Log_RevisoesRejeitadas.txt";

// The result packet's fields: name, type, size.
struct CampoRevisao {
    const char* nome;
    const char* tipo;
    // Limits text fields, counted in bytes; ValorPacote ignores it for the other types, which
    // carry 0.
    int tamanho;
};
// The order matters: rows are plain arrays without names, so a value belongs to the field at the
// same position. PacoteVazio and the row loop in SelecaoCliServ both walk this table. The names
// are also the column names looked up in the client's statement.
constexpr CampoRevisao kCampos[] = {
    {"CLIENTE", "bigint", 0},
    {"CHASSI", "string", 20},
    {"NOME", "string", 40},
    {"MODELO_SERVICO", "string", 7},
    {"PLACA", "string", 8},
    {"DTA_AQUISICAO", "datetime", 0},
    {"DTA_PRIMEIRA_VENDA", "datetime", 0},
    {"KM_MEDIA", "integer", 0},
    {"SERVICO", "integer", 0},
    {"KILOMETRAGEM", "integer", 0},
    {"EMPRESA", "integer", 0},
    {"REVENDA", "integer", 0},
    {"TIPO_REVISAO_SERVICO", "integer", 0},
    {"MAODEOBRA", "string", 25},
};

Json PacoteVazio() {
    Json campos = Json::array();
    for (const auto& c : kCampos)
        campos.push_back({{"name", c.nome},
                          {"type", c.tipo},
                          {"size", c.tamanho},
                          {"required", false},
                          {"flags", Json::array({"update"})}});
    return {{"fields", campos}, {"rows", Json::array()}};
}

// A candidate's value in the packet's form (null stays null).
Json ValorPacote(const db::Value& v, const CampoRevisao& campo) {
    if (v.IsNull()) return nullptr;
    const std::string tipo = campo.tipo;
    if (tipo == "integer" || tipo == "bigint") return v.AsInt64();
    if (tipo == "datetime") return kdt::DateTimeToIso(v.AsDateTime());
    std::string texto = v.AsString();
    // Longer text is cut to the declared size, so a PLACA of 10 characters keeps its first 8.
    if (static_cast<int>(texto.size()) > campo.tamanho) texto = kdt::Copy(texto, 1, campo.tamanho);
    return texto;
}

// An absent column and a null both give 0, which the callers exclude with a > 0 test. Fractions
// are rounded, halves away from zero: 5.5 becomes 6.
int InteiroOuZero(const db::Row& r, const char* coluna) {
    const db::Value* v = r.Find(coluna);
    return v && !v->IsNull() ? static_cast<int>(std::lround(v->AsFloat())) : 0;
}

struct ServicoNaoCadastrado {
    std::string modelo, descricao, maoDeObra;
};

}  // namespace

// Returns false when the statement yields no candidates, and then leaves pcdsRevisao untouched.
// Otherwise it returns true, even if no vehicle matched and the packet has no rows. pRetorno
// carries the reason in the first case and can carry a warning in the second.
bool TdmCACServer::SelecaoCliServ(const std::string& pFiltro, const std::string& pValorFiltro1,
                                  const std::string& pedtAnoSer, int pcbxMesSer, int pRgpSelecionarServicoPor,
                                  bool pChkNaoSelecionarServicoFeito, bool pchkServTodasRev, std::string& pRetorno,
                                  transport::Packet& pcdsRevisao) {
    // The reference date: the first day of the chosen month (raises when the
    // month and year do not form a date).
    const int mes = (kdt::Trim(pValorFiltro1).empty() ? pcbxMesSer : std::stoi(kdt::Trim(pValorFiltro1))) + 1;
    // Both month sources count from zero, hence the + 1 above: month 4 with year 2024 gives 1 May
    // 2024. A filled pValorFiltro1 takes precedence over pcbxMesSer. Text that is not a number
    // makes std::stoi throw.
    const double referencia = kdt::EncodeDate(std::stoi(kdt::Trim(pedtAnoSer)), mes, 1);

    // 1.
    pRetorno.clear();
    const std::string pasta = Aplicacao ? Aplicacao->DirArquivos() : std::string();
    // The folder is joined without a separator, so DirArquivos has to end in one.
    const std::string arquivo = pasta + kArquivoRejeitadas;
    std::vector<ServicoNaoCadastrado> naoCadastrados;
    if (pChkNaoSelecionarServicoFeito) {
        std::error_code ec;
        // Clears the list of an earlier run, since a new one is written just when there is
        // something to report. The error_code form keeps a missing file from raising an exception.
        std::filesystem::remove(arquivo, ec);
    }

    // 2. The client's statement, as it wrote it.
    const std::vector<db::Row> candidatos = Db().Query(pFiltro).Rows();
    if (candidatos.empty()) {
        pRetorno = "Nenhum veículo encontrado para revisão";
        return false;
    }

    const std::string marca = Aplicacao ? Aplicacao->Marca() : std::string();
    Json resultado = PacoteVazio();
    std::set<std::pair<long long, std::string>> presentes;

    for (const db::Row& r : candidatos) {
        const int empresa = r["EMPRESA"].AsInteger();
        const std::string chassi = r["CHASSI"].AsString();
        const std::string maoDeObra = r["MAODEOBRA"].AsString();

        // 4.1-4.4 The revision's service and service model.
        std::string servico = r["SERVICO"].AsString();
        std::string modelo;
        // For these chassis the service model is taken from characters 4 to 7 of the chassis:
        // "9BGRD08X0" gives "RD08". The size test protects the access to the third character.
        if (marca == "GM" && chassi.size() >= 3 && (chassi[2] == 'G' || chassi[2] == 'N')) {
            modelo = kdt::Copy(chassi, 4, 4);
            auto s = Db().Query(
                             "select first 1 SERVICO from OFI_SERVICO where EMPRESA = :Empresa and "
                             "cast(MODELO_SERVICO as varchar(20)) = :Modelo and MAODEOBRA = :MaoDeObra",
                             {{"Empresa", empresa}, {"Modelo", modelo}, {"MaoDeObra", maoDeObra}})
                         .FirstRow();
            // Without a registered service for that model and labour, the statement's own SERVICO
            // stays in force.
            if (s) servico = (*s)["SERVICO"].AsString();
        }
        // Ford services are also told apart by model year, so ANO_MODELO is part of the search.
        // The model itself comes from the statement.
        if (marca == "FORD") {
            auto s = Db().Query(
                             "select first 1 SERVICO from OFI_SERVICO where EMPRESA = :Empresa and "
                             "cast(MODELO_SERVICO as varchar(20)) = :Modelo and MAODEOBRA = :MaoDeObra and "
                             "ANO_MODELO = :AnoModelo",
                             {{"Empresa", empresa},
                              {"Modelo", r["MODELO_SERVICO"].AsString()},
                              {"MaoDeObra", maoDeObra},
                              {"AnoModelo", r["ANO_MODELO"]}})
                         .FirstRow();
            if (s) servico = (*s)["SERVICO"].AsString();
        }
        // From here modelo serves the search in other companies below. The packet's MODELO_SERVICO
        // still comes from the candidate row.
        if (modelo.empty()) modelo = r["MODELO_SERVICO"].AsString();

        // 4.5 A revision service already done leaves the vehicle out.
        if (pChkNaoSelecionarServicoFeito) {
            if (kdt::Trim(servico).empty()) {
                // Gives std::stoi a number to convert, as blank text would throw. The vehicle is
                // not dropped, and if it matches, -1 also goes into the packet's SERVICO. With
                // pChkNaoSelecionarServicoFeito off, a blank service becomes null there instead.
                servico = "-1";
                const std::string modeloVeiculo = r["MODELO"].AsString();
                const std::string descricao = kdt::Trim(r["DES_REVISAO_SERVICO"].AsString());
                // One entry is kept per model and description, so a hundred vehicles lacking the
                // same service give one line in the file. The first vehicle's MAODEOBRA is the one
                // shown.
                bool listado = false;
                for (const auto& n : naoCadastrados)
                    if (n.modelo == modeloVeiculo && n.descricao == descricao) listado = true;
                if (!listado) naoCadastrados.push_back({modeloVeiculo, descricao, maoDeObra});
            }
            // Shared start of both counts. It ends in a space so that each can append its own
            // joins and conditions.
            const std::string feitas =
                "select count(distinct A.CHASSI) from OFI_ATENDIMENTO A join OFI_ORDEM_SERVICO O on O.EMPRESA = "
                "A.EMPRESA and O.REVENDA = A.REVENDA and O.CONTATO = A.CONTATO join OFI_SERVICO_OS S on S.EMPRESA = "
                "O.EMPRESA and S.REVENDA = O.REVENDA and S.NRO_OS = O.NRO_OS ";
            int contagem = Db().Query(feitas +
                                          "where A.EMPRESA = :Empresa and A.CHASSI = :Chassi and S.SERVICO = "
                                          ":Servico",
                                      {{"Empresa", empresa}, {"Chassi", chassi}, {"Servico", std::stoi(servico)}})
                               .Scalar<int>();
            // Runs when the own company shows no such service. Other companies are searched by
            // service model and labour instead of by service code, so this also works for a
            // vehicle whose code was replaced by -1.
            if (contagem == 0 && pchkServTodasRev)
                contagem =
                    Db().Query(feitas +
                                   "join OFI_SERVICO V on V.EMPRESA = S.EMPRESA and V.SERVICO = S.SERVICO "
                                   "where A.EMPRESA <> :Empresa and A.CHASSI = :Chassi and "
                                   "cast(V.MODELO_SERVICO as varchar(20)) = :Modelo and "
                                   "V.MAODEOBRA = :MaoDeObra",
                               {{"Empresa", empresa}, {"Chassi", chassi}, {"Modelo", modelo}, {"MaoDeObra", maoDeObra}})
                        .Scalar<int>();
            if (contagem > 0) continue;
        }

        // 4.6 The cycle's items of the vehicle's maintenance group.
        const int grupo = Db().Query(
                                  "select first 1 GRUPO_MANUTENCAO from OFI_FICHA_SEGUIMENTO where EMPRESA = "
                                  ":Empresa and CHASSI = :Chassi",
                                  {{"Empresa", empresa}, {"Chassi", chassi}})
                              .OptionalScalar<int>()
                              .value_or(2);
        // A vehicle without a row in OFI_FICHA_SEGUIMENTO reads the items of group 2. If the cycle
        // has no items for the group, neither branch below can match and the vehicle is left out.
        const auto itens = Db().Query(
                                   "select KM, QTD_MESES from OFI_CICLO_TAB_PERIODICOS_ITENS where "
                                   "ID_CICLO_TAB_PERIODICO = :Ciclo and GRUPO_MANUTENCAO = :Grupo order by "
                                   "TIPO_REVISAO_SERVICO",
                                   {{"Ciclo", r["ID_CICLO_TAB_PERIODICO"]}, {"Grupo", grupo}})
                               .Rows();

        // 4.7 The match.
        const double primeiraVenda = r["DTA_PRIMEIRA_VENDA"].AsDateTime();
        const int meses = kdt::DifMes(primeiraVenda, referencia);
        const db::Value& emissao = r["DTA_EMISSAO"];
        const double kmMedia = r["KM_MEDIA"].IsNull() ? 0.0 : r["KM_MEDIA"].AsFloat();
        bool casa = false;
        // With no order date and an average under 1 there is no mileage to project, so months
        // alone decide, whatever pRgpSelecionarServicoPor says. The month count must be equal: an
        // item of 12 months matches at 12, not at 11 or 13.
        if (emissao.IsNull() && kmMedia < 1) {
            for (const db::Row& i : itens) {
                const int qtdMeses = InteiroOuZero(i, "QTD_MESES");
                if (qtdMeses > 0 && qtdMeses == meses) casa = true;
            }
        } else {
            // k is the mileage per month. It starts as KM_MEDIA and is replaced when the candidate
            // has an order date; a date of zero or less sets it to 0 even if an average exists.
            double k = kmMedia;
            if (!emissao.IsNull()) {
                const double dataEmissao = emissao.AsDateTime();
                if (dataEmissao <= 0) {
                    k = 0;
                } else {
                    // A last order on the day of the sale counts as one month.
                    double dias = std::floor(std::fabs(dataEmissao - primeiraVenda) + 1e-9);
                    // The 1e-9 above keeps a difference such as 119.9999999999 from being floored
                    // to 119. After this line dias is at least 1, so the division below cannot be
                    // by zero.
                    if (dias < 1) dias = 30;
                    const double km = r["KILOMETRAGEM_OS"].IsNull() ? 0.0 : r["KILOMETRAGEM_OS"].AsFloat();
                    // An order at 6000 km, 120 days after the sale, gives 6000 / 120 * 30 = 1500
                    // km a month.
                    k = std::nearbyint(km / dias * 30.0);
                }
            }
            const double esperado = k * meses;
            // 0 selects by mileage, 1 by months and 2 by either; another value matches nothing in
            // this branch.
            const bool porKm = pRgpSelecionarServicoPor == 0 || pRgpSelecionarServicoPor == 2;
            const bool porMes = pRgpSelecionarServicoPor == 1 || pRgpSelecionarServicoPor == 2;
            for (const db::Row& i : itens) {
                const double km = i["KM"].IsNull() ? 0.0 : i["KM"].AsFloat();
                const int qtdMeses = InteiroOuZero(i, "QTD_MESES");
                // The projected mileage must lie above km - k and at most at km + k. With k = 1500
                // and 7 months it is 10500: an item of 10000 km matches (8500 to 11500), one of
                // 9000 matches on its upper limit, and one of 12000 fails because its lower limit
                // is exactly 10500. With k = 0 no item matches by mileage.
                if ((porKm && km > 0 && km - k < esperado && km + k >= esperado) ||
                    (porMes && qtdMeses > 0 && qtdMeses == meses)) {
                    casa = true;
                    break;
                }
            }
        }

        // 4.8 A revision already realized cancels the match.
        if (casa && pChkNaoSelecionarServicoFeito && !r["TIPO_REVISAO_SERVICO"].IsNull()) {
            // Searched by chassis and revision type without EMPRESA, so a realized revision counts
            // whichever company recorded it.
            if (Db().Query("select first 1 CHASSI from OFI_FICHA_PERIODICOS where CHASSI = :Chassi and TIPO_REVISAO = "
                           ":Tipo and STATUS = 'R'",
                           {{"Chassi", chassi}, {"Tipo", r["TIPO_REVISAO_SERVICO"]}})
                    .FirstRow())
                casa = false;
        }

        // 4.9 One row per customer and chassis.
        if (!casa) continue;
        const long long cliente = r["CLIENTE"].AsInt64();
        // The pair is recorded after the match, so a candidate row that failed does not block a
        // later row of the same vehicle with another revision. Among matching rows the first one
        // in the statement's order is kept.
        if (!presentes.insert({cliente, chassi}).second) continue;
        Json linha = Json::array();
        for (const auto& c : kCampos) {
            const std::string nome = c.nome;
            // Taken from the local value, because the GM or Ford lookup or the -1 above may have
            // replaced the statement's SERVICO.
            if (nome == "SERVICO") {
                linha.push_back(kdt::Trim(servico).empty() ? Json(nullptr) : Json(std::stoi(servico)));
                continue;
            }
            // A column the statement does not return becomes null, so the following values keep
            // their positions.
            const db::Value* v = r.Find(nome);
            linha.push_back(v ? ValorPacote(*v, c) : Json(nullptr));
        }
        resultado["rows"].push_back(std::move(linha));
    }

    // 5.
    cdsPvLocal = resultado;
    // The move has to come after the copy into cdsPvLocal, since it gives up the contents of
    // resultado.
    pcdsRevisao.value = std::move(resultado);
    if (!naoCadastrados.empty()) {
        // Binary mode keeps the explicit "\r\n" from being expanded to "\r\r\n" on Windows.
        std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
        out << kdt::AlinhaEsq("DESCRIÇÃO", 41) << kdt::AlinhaEsq("MÃO-DE-OBRA", 16) << kdt::AlinhaEsq("MENSAGEM", 40)
            << "\r\n";
        for (const auto& n : naoCadastrados)
            out << kdt::AlinhaEsq(n.descricao, 41) << kdt::AlinhaEsq(n.maoDeObra, 25)
                << kdt::AlinhaEsq("NÃO CADASTRADA PARA O MODELO: " + n.modelo, 40) << "\r\n";
        // A warning, not a failure: the packet is already filled and the method still returns
        // true.
        pRetorno =
            "O processamento não conseguiu verificar se alguns serviços foram realizados porque o serviço ref. a "
            "revisão não esta cadastrado. Verique o arquivo: Log_RevisoesRejeitadas.txt";
    }
    return true;
}

}  // namespace dms
