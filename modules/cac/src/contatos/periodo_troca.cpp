// Replacement-period scheduling: the vehicles of a salesman's regions that
// reached (or are about to reach) the period at which owners usually replace
// them become one contact per customer, with a first measure.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "contatos_comum.h"
#include "dms/aplicacao.h"
#include "dms/cac_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/transport/numero_inteiro.h"
#include "dms/transport/pacote_dados.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

using cac::Numero;
using Json = nlohmann::json;

namespace {

// Caps the vehicle lines VerificaPeriodoTroca gathers for one customer, counted in bytes. The gap
// below the 2000 declared for DESCRICAO leaves room for the heading of about 80 characters that
// AgendamentoPeriodoTroca puts in front. It bounds CHASSI_AGRUPADO too: each vehicle adds 22 bytes
// plus chassis and model to the text, but only 4 bytes plus chassis to the list.
constexpr std::size_t kLimiteDescricao = 1900;

// One row of the work packet.
struct Veiculo {
    std::string CHASSI;
    std::string VEICULO;
    std::int64_t CLIENTE = 0;
    // Counts the vehicles the customer currently owns, in any region. From 2 upwards the customer
    // gets the wider grouping window in VerificaPeriodoTroca.
    int QTD_VEICULOS = 0;
    std::string PROPRIETARIO_ATUAL;
    int REGIAO = 0;
    std::string MODELO;
    int ANO_FABRICACAO = 0;
    // Unset when no sale is recorded; the packet then carries null.
    std::optional<double> DTA_VENDA;
    // Unset is not the same as 0: BuscaPeriodoTroca turns an unset family into an "is null" test.
    std::optional<int> FAMILIA;
    std::int64_t KM_ATUAL = 0;
    // 0 stands for no group, because the vehicle query coalesces null to 0. The period lookup
    // therefore compares it by value, never with "is null".
    int FAMILIA_GRUPO = 0;
    std::optional<std::string> MARCA;
    // Key of the period rule found by BuscaPeriodoTroca. 0 means that no rule matched, and
    // VerificaPeriodoTroca drops such rows.
    int PERIODO_TROCA = 0;
    std::string DES_PERIODO_TROCA;
    // Chooses the measure the period is held against: "F" uses ANO_FABRICACAO, "K" uses KM_ATUAL
    // and "V" uses DTA_VENDA.
    std::string TIPO_PERIODO;
    std::string VERIFICA_KM_VEICULO;
    // A whole number held as text: kilometres when TIPO_PERIODO is "K", days for "F" and "V".
    // VerificaPeriodoTroca parses it back.
    std::string PROXIMO_PERIODO_TROCA;
    // "N" marks a vehicle that justifies a contact by itself. "S" marks one inside the wider
    // window only, which may join a customer's contact but cannot open one.
    std::string AGRUPA = "N";
    // Chassis of the grouped vehicles, each written as 'X' followed by a comma and a space.
    // AgendamentoPeriodoTroca takes this form apart again, so both sides must change together.
    std::string CHASSI_AGRUPADO;
    std::string DESCRICAO;
};

// Describes one packet column. tamanho is the text length and stays 0 for the types that have
// none.
struct Campo {
    const char* nome;
    const char* tipo;
    int tamanho;
};

// The order here is the order of the values in each row that ParaPacote writes. A field added,
// removed or moved must change in both places, or values land under the wrong name. DoPacote reads
// by name and does not depend on the order.
const std::vector<Campo>& Campos() {
    static const std::vector<Campo> campos{
        {"CHASSI", "string", 30},
        {"VEICULO", "string", 20},
        {"CLIENTE", "bigint", 0},
        {"QTD_VEICULOS", "integer", 0},
        {"PROPRIETARIO_ATUAL", "string", 1},
        {"REGIAO", "integer", 0},
        {"MODELO", "string", 20},
        {"ANO_FABRICACAO", "integer", 0},
        {"DTA_VENDA", "date", 0},
        {"FAMILIA", "integer", 0},
        {"KM_ATUAL", "bigint", 0},
        {"FAMILIA_GRUPO", "integer", 0},
        {"MARCA", "string", 20},
        {"PERIODO_TROCA", "integer", 0},
        {"DES_PERIODO_TROCA", "string", 25},
        {"TIPO_PERIODO", "string", 1},
        {"VERIFICA_KM_VEICULO", "string", 1},
        {"PROXIMO_PERIODO_TROCA", "string", 15},
        {"AGRUPA", "string", 1},
        {"CHASSI_AGRUPADO", "string", 2000},
        {"DESCRICAO", "string", 2000},
    };
    return campos;
}

// Keeps an unset value as JSON null, so DoPacote leaves the optional unset after a round trip
// instead of filling it with "" or 0.
Json Opcional(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json Opcional(const std::optional<int>& v) { return v ? Json(*v) : Json(nullptr); }

// Rows are bare arrays without names, so the list of values below must follow Campos() position by
// position.
transport::Packet ParaPacote(const std::vector<Veiculo>& linhas) {
    Json campos = Json::array();
    for (const Campo& c : Campos())
        campos.push_back({{"name", c.nome},
                          {"type", c.tipo},
                          {"size", c.tamanho},
                          {"required", false},
                          {"flags", Json::array({"update"})}});
    Json rows = Json::array();
    for (const Veiculo& v : linhas)
        rows.push_back(Json::array({v.CHASSI,
                                    v.VEICULO,
                                    v.CLIENTE,
                                    v.QTD_VEICULOS,
                                    v.PROPRIETARIO_ATUAL,
                                    v.REGIAO,
                                    v.MODELO,
                                    v.ANO_FABRICACAO,
                                    v.DTA_VENDA ? Json(kdt::DateToIso(*v.DTA_VENDA)) : Json(nullptr),
                                    Opcional(v.FAMILIA),
                                    v.KM_ATUAL,
                                    v.FAMILIA_GRUPO,
                                    Opcional(v.MARCA),
                                    v.PERIODO_TROCA,
                                    v.DES_PERIODO_TROCA,
                                    v.TIPO_PERIODO,
                                    v.VERIFICA_KM_VEICULO,
                                    v.PROXIMO_PERIODO_TROCA,
                                    v.AGRUPA,
                                    v.CHASSI_AGRUPADO,
                                    v.DESCRICAO}));
    return transport::Packet{Json{{"fields", campos}, {"rows", rows}}};
}

// Accepts whatever JSON type a client used for a text field: null becomes empty, and booleans,
// arrays or objects become their JSON text.
std::string Texto(const Json& j) {
    if (j.is_null()) return {};
    if (j.is_string()) return j.get<std::string>();
    // Integers are dumped directly because going through double would lose digits above 2^53.
    if (j.is_number_integer()) return j.dump();  // signed or unsigned, every digit
    if (j.is_number()) return kdt::Trim(Json(j.get<double>()).dump());
    return j.dump();
}

// Null gives 0 and a boolean gives 1 or 0; numbers lose their fraction.
std::int64_t Inteiro(const Json& j) {
    if (j.is_null()) return 0;
    if (j.is_number()) {
        // A number past 64 bits is refused, never wrapped.
        const std::optional<std::int64_t> v = transport::TruncatedInt64(j);
        if (!v) throw kdt::ConvertError("'" + j.dump() + "' is not a valid integer value");
        return *v;
    }
    if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
    // Text goes through a real number and is cut toward zero, so "12.7" gives 12.
    return static_cast<std::int64_t>(kdt::StrToReal(Texto(j)));
}

// The packet's rows by field name; a client's packet may hold its fields in
// any order, and missing fields keep their start values.
std::vector<Veiculo> DoPacote(const transport::Packet& pacote) {
    namespace pk = transport::pacote;
    const Json& p = pacote.value;
    // Must come before p["rows"]: operator[] on a const json has undefined behaviour when the key
    // is absent.
    if (!pk::TemRegistros(p))
        throw std::runtime_error("Pacote de veículos inválido: esperado {\"fields\": [...], \"rows\": [...]}.");
    std::vector<Veiculo> linhas;
    for (const Json& r : p["rows"]) {
        if (!r.is_array()) throw std::runtime_error("Pacote de veículos inválido: linha que não é uma lista.");
        // Returns nullptr when the packet does not declare the field or when this row is too short
        // to hold it. Each caller then leaves the member at its start value.
        auto valor = [&](const char* nome) -> const Json* {
            const int coluna = pk::Campo(p, nome);
            if (coluna < 0 || static_cast<std::size_t>(coluna) >= r.size()) return nullptr;
            return &r[static_cast<std::size_t>(coluna)];
        };
        Veiculo v;
        if (auto* j = valor("CHASSI")) v.CHASSI = Texto(*j);
        if (auto* j = valor("VEICULO")) v.VEICULO = Texto(*j);
        if (auto* j = valor("CLIENTE")) v.CLIENTE = Inteiro(*j);
        if (auto* j = valor("QTD_VEICULOS")) v.QTD_VEICULOS = static_cast<int>(Inteiro(*j));
        if (auto* j = valor("PROPRIETARIO_ATUAL")) v.PROPRIETARIO_ATUAL = Texto(*j);
        if (auto* j = valor("REGIAO")) v.REGIAO = static_cast<int>(Inteiro(*j));
        if (auto* j = valor("MODELO")) v.MODELO = Texto(*j);
        if (auto* j = valor("ANO_FABRICACAO")) v.ANO_FABRICACAO = static_cast<int>(Inteiro(*j));
        // A null or empty date leaves the sale date unset, so empty text never reaches the date
        // parser.
        if (auto* j = valor("DTA_VENDA"); j && !j->is_null() && !Texto(*j).empty())
            v.DTA_VENDA = kdt::IsoToDateTime(Texto(*j));
        if (auto* j = valor("FAMILIA"); j && !j->is_null()) v.FAMILIA = static_cast<int>(Inteiro(*j));
        if (auto* j = valor("KM_ATUAL")) v.KM_ATUAL = Inteiro(*j);
        if (auto* j = valor("FAMILIA_GRUPO")) v.FAMILIA_GRUPO = static_cast<int>(Inteiro(*j));
        if (auto* j = valor("MARCA"); j && !j->is_null()) v.MARCA = Texto(*j);
        if (auto* j = valor("PERIODO_TROCA")) v.PERIODO_TROCA = static_cast<int>(Inteiro(*j));
        if (auto* j = valor("DES_PERIODO_TROCA")) v.DES_PERIODO_TROCA = Texto(*j);
        if (auto* j = valor("TIPO_PERIODO")) v.TIPO_PERIODO = Texto(*j);
        if (auto* j = valor("VERIFICA_KM_VEICULO")) v.VERIFICA_KM_VEICULO = Texto(*j);
        if (auto* j = valor("PROXIMO_PERIODO_TROCA")) v.PROXIMO_PERIODO_TROCA = Texto(*j);
        // An empty flag keeps the default "N". VerificaPeriodoTroca opens a contact only on
        // exactly "N", so a blank stored here would stop the vehicle from starting one.
        if (auto* j = valor("AGRUPA"); j && !Texto(*j).empty()) v.AGRUPA = Texto(*j);
        if (auto* j = valor("CHASSI_AGRUPADO")) v.CHASSI_AGRUPADO = Texto(*j);
        if (auto* j = valor("DESCRICAO")) v.DESCRICAO = Texto(*j);
        linhas.push_back(std::move(v));
    }
    return linhas;
}

std::string Cortado(const std::string& s, std::size_t n) { return s.size() <= n ? s : s.substr(0, n); }

}  // namespace

// What one scheduled contact needs.
struct TdmCACServer::ContatoPeriodoTroca {
    int empresa = 0;
    int revenda = 0;
    int vendedor = 0;
    int usuario = 0;
    std::int64_t cliente = 0;
    // The single chassis written on the contact itself; chassisAgendados holds the full set it
    // covers.
    std::string chassi;
    int periodo = 0;
    std::string descricao;
    // Vehicles whose follow-up record receives today's date, which keeps them out of the automatic
    // run until the minimum interval has passed.
    std::vector<std::string> chassisAgendados;
    // Copied from CAC_PARAMETRO, and the same for each contact of one run.
    int tipo = 0, subTipo = 0, forma = 0, origemTrafego = 0;
};

// Looks up the period rule for each vehicle and rewrites the packet with the result. A vehicle
// without a rule stays in the packet with its period fields untouched; removing it is left to
// VerificaPeriodoTroca. Errors leave as exceptions, since the return value is true in all cases.
bool TdmCACServer::BuscaPeriodoTroca(transport::Packet& pcdsPerTroca, int pEmpresa, int pRevenda) {
    std::vector<Veiculo> linhas = DoPacote(pcdsPerTroca);
    db::Connection& db = Db();
    for (Veiculo& v : linhas) {
        db::Params p{{"Empresa", pEmpresa}, {"Revenda", pRevenda}};
        // Builds one condition and binds its parameter only when there is a value, because "=
        // null" matches nothing in SQL. With brand "X" it returns "MARCA = :Marca" and binds
        // Marca; with no brand it returns "MARCA is null" and binds nothing.
        auto compara = [&](const char* coluna, const char* marca, std::optional<db::ParamValue> valor) {
            if (!valor) return std::string(coluna) + " is null";
            p.Add(marca, *valor);
            return std::string(coluna) + " = :" + marca;
        };
        const std::string colunas =
            "select PERIODO_TROCA, TIPO_PERIODO, PERIODO, DES_PERIODO, VERIFICA_KM_VEICULO from CAC_PERIODO_TROCA "
            "where EMPRESA = :Empresa and REVENDA = :Revenda and ";
        const auto modelo = v.MODELO.empty() ? std::nullopt : std::optional<db::ParamValue>(v.MODELO);
        const auto familia = v.FAMILIA ? std::optional<db::ParamValue>(*v.FAMILIA) : std::nullopt;
        const auto grupo = std::optional<db::ParamValue>(v.FAMILIA_GRUPO);
        const auto marca = v.MARCA ? std::optional<db::ParamValue>(*v.MARCA) : std::nullopt;
        // Joins four levels of rule: model, family, family group and brand. Each later level
        // demands that the columns of the levels before it are null, so a rule written for one
        // model is not picked up by another model through their common family or brand.
        const std::string sql =
            colunas + compara("MODELO", "Modelo", modelo) + " union " + colunas + "MODELO is null and " +
            compara("FAMILIA", "Familia", familia) + " union " + colunas + "MODELO is null and FAMILIA is null and " +
            compara("FAMILIA_GRUPO", "Grupo", grupo) + " union " + colunas +
            "MODELO is null and FAMILIA is null and FAMILIA_GRUPO is null and " + compara("MARCA", "Marca", marca);
        const auto periodo = db.Query(sql, p).FirstRow();
        if (!periodo) continue;
        v.PERIODO_TROCA = (*periodo)["PERIODO_TROCA"].AsInteger();
        v.TIPO_PERIODO = kdt::Trim((*periodo)["TIPO_PERIODO"].AsString());
        // Stored as text because the packet declares this field as a string.
        v.PROXIMO_PERIODO_TROCA = std::to_string(Numero((*periodo)["PERIODO"]));
        // Cut to the 25 declared for DES_PERIODO_TROCA in Campos().
        v.DES_PERIODO_TROCA = Cortado((*periodo)["DES_PERIODO"].AsString(), 25);
        v.VERIFICA_KM_VEICULO = kdt::Trim((*periodo)["VERIFICA_KM_VEICULO"].AsString());
        // With "S" the customer may have a period of their own for this model, which replaces the
        // general one. Without such a row the general period stays.
        if (v.VERIFICA_KM_VEICULO == "S") {
            const auto proprio = db.Query(
                                       "select KM_TROCA, DIAS_TROCA from FAT_CLIENTE_PERIODO_TROCA where "
                                       "CLIENTE = :Cliente and MODELO = :Modelo",
                                       {{"Cliente", static_cast<long long>(v.CLIENTE)}, {"Modelo", v.MODELO}})
                                     .FirstRow();
            // The replacement must keep the unit of the rule: kilometres for "K", days for the
            // other types.
            if (proprio)
                v.PROXIMO_PERIODO_TROCA =
                    std::to_string(Numero((*proprio)[v.TIPO_PERIODO == "K" ? "KM_TROCA" : "DIAS_TROCA"]));
        }
    }
    pcdsPerTroca = ParaPacote(linhas);
    return true;
}

// Works in two passes: the first removes vehicles outside their window and marks those that may
// only be grouped, the second merges what is left into one row per customer. It needs the period
// fields that BuscaPeriodoTroca fills in.
bool TdmCACServer::VerificaPeriodoTroca(transport::Packet& pcdsPerTroca, int pEmpresa, int PRevenda) {
    std::vector<Veiculo> linhas = DoPacote(pcdsPerTroca);
    // Vehicles without a rule go first, before the loop would parse their PROXIMO_PERIODO_TROCA,
    // normally blank.
    std::erase_if(linhas, [](const Veiculo& v) { return v.PERIODO_TROCA == 0; });
    const auto parametro = Db().Query(
                                   "select DIAS_ANT_TROCA, KM_ANT_TROCA, DIAS_AGENDA_CLIENTE, KM_AGENDA_CLIENTE "
                                   "from CAC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                                   {{"Empresa", pEmpresa}, {"Revenda", PRevenda}})
                               .OptionalRow();
    // The two ANT values advance the due point for all customers; the two AGENDA values widen it
    // further for customers with at least two vehicles. Without a parameter row all four are 0 and
    // no window opens early.
    const std::int64_t diasAnt = parametro ? Numero((*parametro)["DIAS_ANT_TROCA"]) : 0;
    const std::int64_t kmAnt = parametro ? Numero((*parametro)["KM_ANT_TROCA"]) : 0;
    const std::int64_t diasAgenda = parametro ? Numero((*parametro)["DIAS_AGENDA_CLIENTE"]) : 0;
    const std::int64_t kmAgenda = parametro ? Numero((*parametro)["KM_AGENDA_CLIENTE"]) : 0;
    const double agora = kdt::Now();
    const int anoAtual = kdt::Ano(agora);

    std::vector<Veiculo> mantidos;
    for (Veiculo& v : linhas) {
        const std::int64_t P = static_cast<std::int64_t>(kdt::StrToReal(v.PROXIMO_PERIODO_TROCA));
        const int Q = v.QTD_VEICULOS;
        // A vehicle stays unless a branch below rejects it, so one with a TIPO_PERIODO other than
        // F, K or V is kept.
        bool fica = true;
        if (v.TIPO_PERIODO == "F") {
            const std::int64_t Y = (P + diasAnt) / 365;
            if (v.ANO_FABRICACAO + Y < anoAtual) {
                if (Q < 2) {
                    fica = false;
                } else {
                    const std::int64_t Y2 = (P + diasAgenda + diasAnt) / 365;
                    if (v.ANO_FABRICACAO + Y2 < anoAtual)
                        fica = false;
                    else
                        v.AGRUPA = "S";
                }
            }
        } else if (v.TIPO_PERIODO == "K") {
            // With a period of 60000 km, KM_ANT_TROCA 2000 and KM_AGENDA_CLIENTE 10000, a vehicle
            // counts as due from 58000 km. Between 48000 and 57999 km it stays as "S" if the
            // customer has two or more vehicles, and below 48000 km it is dropped.
            if (v.KM_ATUAL + kmAnt < P) {
                if (Q < 2 || v.KM_ATUAL + kmAgenda + kmAnt < P)
                    fica = false;
                else
                    v.AGRUPA = "S";
            }
        } else if (v.TIPO_PERIODO == "V") {
            // A missing sale date counts as day 0, which puts the due date far in the past, so the
            // vehicle is kept.
            const double venda = v.DTA_VENDA.value_or(0);
            // With a period of 1095 days, DIAS_ANT_TROCA 30 and DIAS_AGENDA_CLIENTE 60, the
            // vehicle is due from day 1065 after the sale. From day 1005 it is kept as "S" when
            // the customer has two or more vehicles.
            const double vence = venda + static_cast<double>(P - diasAnt);
            if (agora < vence) {
                // The customer's window brings the due date forward by
                // DIAS_AGENDA_CLIENTE days, as the kilometre window does.
                if (Q >= 2 && agora >= venda + static_cast<double>(P - diasAgenda - diasAnt))
                    v.AGRUPA = "S";
                else
                    fica = false;
            }
        }
        if (fica) mantidos.push_back(std::move(v));
    }

    // The merge below compares only with the last output row, so a customer's vehicles must be
    // adjacent. "N" sorts before "S", which puts the vehicles able to open a contact ahead of
    // those that can only join. The stable sort keeps the incoming order among equals.
    std::stable_sort(mantidos.begin(), mantidos.end(), [](const Veiculo& a, const Veiculo& b) {
        if (a.CLIENTE != b.CLIENTE) return a.CLIENTE < b.CLIENTE;
        return a.AGRUPA < b.AGRUPA;
    });
    std::vector<Veiculo> saida;
    for (const Veiculo& v : mantidos) {
        const std::string linha = " - Chassi: " + v.CHASSI + " Modelo : " + v.MODELO + "\n";
        const std::string chassi = "'" + v.CHASSI + "', ";
        if (!saida.empty() && saida.back().CLIENTE == v.CLIENTE) {
            Veiculo& atual = saida.back();
            // A vehicle that no longer fits is left out of both the text and the chassis list, so
            // it is not stamped as scheduled either. A later, shorter line may still fit.
            if (atual.DESCRICAO.size() + linha.size() > kLimiteDescricao) continue;
            atual.DESCRICAO += linha;
            atual.CHASSI_AGRUPADO += chassi;
        } else if (v.AGRUPA == "N") {
            // The first due vehicle lends its chassis and period to the whole contact.
            Veiculo inicio = v;
            inicio.DESCRICAO = linha;
            inicio.CHASSI_AGRUPADO = chassi;
            saida.push_back(std::move(inicio));
        }
    }
    pcdsPerTroca = ParaPacote(saida);
    return true;
}

// Sends the text to the users named in CAC_PARAMETRO, or to user 0 when the parameter is missing,
// blank or yields no user.
void TdmCACServer::EnviaMensagemErroPerTroca(int pEmpresa, int pRevenda, const std::string& pMensagem) {
    const std::string lista =
        kdt::Trim(Db().Query("select USU_AVISO_ERROAGENDAMENTO from CAC_PARAMETRO where EMPRESA = :Empresa and "
                             "REVENDA = :Revenda",
                             {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                      .OptionalScalar<std::string>()
                      .value_or(""));
    std::vector<int> usuarios = lista.empty() ? std::vector<int>{0} : cac::ListaUsuarios(lista, ".", ",");
    if (usuarios.empty()) usuarios.push_back(0);
    const double agora = Aplicacao ? Aplicacao->DataHora(false, true) : kdt::Now();
    const int origem = Aplicacao ? Aplicacao->Usuario() : 0;
    for (const int usuario : usuarios) {
        GravaMensagemSistema(agora, usuario, "PROBLEMA NA GERAÇÃO DE CONTATOS - PERIODO DE TROCA", pMensagem, origem);
        // Blocks the calling thread for a second after each message, the last one included: three
        // users cost three seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
}

// Writes the contact, its first measure and the date stamp on each vehicle, then returns the
// contact number. It starts no transaction, so the writes are atomic only inside one opened by the
// caller.
int TdmCACServer::GravaContatoPeriodoTroca(const ContatoPeriodoTroca& c, transport::Callback* cbPfMensagem) {
    db::Connection& db = Db();
    const int numero = Geral().BuscaProximoNumero(c.empresa, c.revenda, "CAC_CONTATO", "CONTATO", cbPfMensagem, 1);
    const auto vendedor = db.Query(
                                "select DEPARTAMENTO, USUARIO from FAT_VENDEDOR where EMPRESA = :Empresa and "
                                "REVENDA = :Revenda and VENDEDOR = :Vendedor",
                                {{"Empresa", c.empresa}, {"Revenda", c.revenda}, {"Vendedor", c.vendedor}})
                              .OptionalRow();
    // A seller missing from FAT_VENDEDOR does not stop the contact: department and forwarded user
    // are then passed as empty values.
    const db::Value departamento = vendedor ? (*vendedor)["DEPARTAMENTO"] : db::Value();
    const db::Value usuarioVendedor = vendedor ? (*vendedor)["USUARIO"] : db::Value();
    // Read once so that the contact, the measure and the stamps carry the same day even if
    // midnight passes in between.
    const double hoje = kdt::Date();
    // :Encaminhado appears twice and is bound once, so the original and the current forwarded user
    // start out equal.
    db.Execute(
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, DES_CONTATO, "
        "ATIVO_PASSIVO, DEPARTAMENTO, TIPO_CONTATO, SUB_TIPO_CONTATO, USUARIO_ABRIU, "
        "USUARIO_ENCAMINHADO_ORIGINAL, USUARIO_ENCAMINHADO, CLIENTE, CHASSI, FORMA_CONTATO, ORIGEM_TRAFEGO, "
        "ORIGEM, PERIODO_TROCA) values (:Empresa, :Revenda, :Contato, :Data, 'A', :Descricao, 'A', "
        ":Departamento, :Tipo, :SubTipo, :Usuario, :Encaminhado, :Encaminhado, :Cliente, :Chassi, :Forma, "
        ":OrigemTrafego, 'V', :Periodo)",
        {{"Empresa", c.empresa},
         {"Revenda", c.revenda},
         {"Contato", numero},
         {"Data", db::Value::DateTime(hoje)},
         {"Descricao", c.descricao},
         {"Departamento", departamento},
         {"Tipo", c.tipo},
         {"SubTipo", c.subTipo},
         {"Usuario", c.usuario},
         {"Encaminhado", usuarioVendedor},
         {"Cliente", static_cast<long long>(c.cliente)},
         {"Chassi", c.chassi},
         {"Forma", c.forma},
         {"OrigemTrafego", c.origemTrafego},
         {"Periodo", c.periodo}});
    // The measure number is fixed at 1 because the contact was numbered just above and has no
    // measures yet.
    db.Execute(
        "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
        "TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, "
        "USUARIO_ENCAMINHADO, CLIENTE, OV_AVALIAR_POTENCIAL) values (:Empresa, :Revenda, :Contato, 1, "
        ":Usuario, :Forma, 'C', 'N', :Data, :Descricao, 'A', :Encaminhado, :Cliente, 'S')",
        {{"Empresa", c.empresa},
         {"Revenda", c.revenda},
         {"Contato", numero},
         {"Usuario", c.usuario},
         {"Forma", c.forma},
         {"Data", db::Value::DateTime(hoje)},
         {"Descricao", c.descricao},
         {"Encaminhado", usuarioVendedor},
         {"Cliente", static_cast<long long>(c.cliente)}});
    // This date is what the automatic selection compares with its limit. Without it the next run
    // would choose the same vehicles again.
    for (const std::string& chassi : c.chassisAgendados)
        db.Execute("update OFI_FICHA_SEGUIMENTO set DTA_ULT_AGENDA_PERIODO_TROCA = :Hoje where CHASSI = :Chassi",
                   {{"Hoje", db::Value::Date(hoje)}, {"Chassi", chassi}});
    return numero;
}

// The meaning of the result depends on the path. It is -1 when the setup is incomplete, the new
// contact's number when PVeiculo is given, and otherwise the count of contacts created, 0
// included.
int TdmCACServer::AgendamentoPeriodoTroca(int pEmpresa, int pRevenda, int pVendedor, int pUsuario,
                                          const std::string& PVeiculo, transport::Callback* cbPfMensagem) {
    db::Connection& db = Db();
    const auto parametro = db.Query(
                                 "select TIPO_CONTATO_PER_TROCA, SUB_TIPO_CONTATO_PER_TROCA, "
                                 "FORMA_CONTATO_PER_TROCA, ORIGEM_TRAFEGO_PER_TROCA, PER_MIN_AGENDA_TROCA from "
                                 "CAC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                                 {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                               .OptionalRow();
    // These four values go into each contact, so any null stops the run before something is
    // written. PER_MIN_AGENDA_TROCA is not part of the test.
    if (!parametro || (*parametro)["TIPO_CONTATO_PER_TROCA"].IsNull() ||
        (*parametro)["SUB_TIPO_CONTATO_PER_TROCA"].IsNull() || (*parametro)["FORMA_CONTATO_PER_TROCA"].IsNull() ||
        (*parametro)["ORIGEM_TRAFEGO_PER_TROCA"].IsNull()) {
        EnviaMensagemErroPerTroca(pEmpresa, pRevenda,
                                  "Falta preencher um ou mais parâmetos para  a geração do contatos. Verifique os "
                                  "parâmetros no CRM.");
        return -1;
    }
    ContatoPeriodoTroca base;
    base.empresa = pEmpresa;
    base.revenda = pRevenda;
    base.vendedor = pVendedor;
    base.usuario = pUsuario;
    base.tipo = (*parametro)["TIPO_CONTATO_PER_TROCA"].AsInteger();
    base.subTipo = (*parametro)["SUB_TIPO_CONTATO_PER_TROCA"].AsInteger();
    base.forma = (*parametro)["FORMA_CONTATO_PER_TROCA"].AsInteger();
    base.origemTrafego = (*parametro)["ORIGEM_TRAFEGO_PER_TROCA"].AsInteger();

    // A manual request schedules exactly the vehicle named. It skips the region check, the minimum
    // interval and the due calculation.
    if (!PVeiculo.empty()) {
        const std::vector<std::string> itens = kdt::StringToStringList(PVeiculo, "<|>", ";");
        // Positions 0 to 2 are read below, so a shorter list must be refused first.
        if (itens.size() < 3)
            throw std::runtime_error("Veículo do agendamento manual inválido: esperado cliente, chassi e período.");
        ContatoPeriodoTroca c = base;
        c.cliente = static_cast<std::int64_t>(kdt::StrToReal(itens[0]));
        c.chassi = itens[1];
        c.periodo = static_cast<int>(kdt::StrToReal(itens[2]));
        c.descricao = " Agendamento Manual Referênte a Periodo de Troca para o Chassi" + c.chassi;
        c.chassisAgendados = {c.chassi};
        return GravaContatoPeriodoTroca(c, cbPfMensagem);
    }

    const bool temRegiao = db.Query(
                                 "select count(*) from FAT_REGIAO_VENDEDOR where EMPRESA = :Empresa and "
                                 "REVENDA = :Revenda and VENDEDOR = :Vendedor",
                                 {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Vendedor", pVendedor}})
                               .Scalar<int>() > 0;
    // Without regions the selection below would simply find nothing; this test turns that into a
    // message and -1 instead of a plain 0.
    if (!temRegiao) {
        EnviaMensagemErroPerTroca(pEmpresa, pRevenda,
                                  "O vendedor [" + std::to_string(pVendedor) + "]" +
                                      " não possui nenhuma região de atuação definida no cadastro de vendedor");
        return -1;
    }
    // With a minimum of 90 days the limit is today minus 90. The query asks for an earlier stamp,
    // so a vehicle scheduled exactly 90 days ago still waits, while one never scheduled passes.
    const double limite = kdt::Date() - static_cast<double>(Numero((*parametro)["PER_MIN_AGENDA_TROCA"]));

    // A template for both halves of the union: {REGIAO} and {JUNCAO} stand for SQL text, which
    // bound parameters cannot supply. The left joins keep vehicles whose model, family or stock
    // record is missing, hence the null checks when the rows are read.
    const std::string colunas =
        "select S.CHASSI, VV.VEICULO, P.CLIENTE, (select count(*) from OFI_FICHA_PROPRIETARIO P2 where "
        "P2.CLIENTE = P.CLIENTE and P2.PROPRIETARIO_ATUAL = 'S') as QTD_VEICULOS, P.PROPRIETARIO_ATUAL, "
        "{REGIAO} as REGIAO, S.MODELO, S.ANO_FABRICACAO, VV.DTA_VENDA, M.FAMILIA, S.KM_ATUAL, "
        "coalesce(F.FAMILIA_GRUPO, 0) as FAMILIA_GRUPO, F.MARCA "
        "from OFI_FICHA_SEGUIMENTO S join OFI_FICHA_PROPRIETARIO P on P.CHASSI = S.CHASSI and "
        "P.PROPRIETARIO_ATUAL = 'S' {JUNCAO} "
        "left join VEI_MODELO M on M.EMPRESA = :Empresa and M.MODELO = S.MODELO "
        "left join VEI_FAMILIA F on F.EMPRESA = :Empresa and F.FAMILIA = M.FAMILIA "
        "left join VEI_VEICULO VV on VV.EMPRESA = :Empresa and VV.CHASSI = S.CHASSI "
        "where {REGIAO} in (select R.REGIAO from FAT_REGIAO_VENDEDOR R where R.EMPRESA = :Empresa and "
        "R.REVENDA = :Revenda and R.VENDEDOR = :Vendedor) and (S.DTA_ULT_AGENDA_PERIODO_TROCA is null or "
        "S.DTA_ULT_AGENDA_PERIODO_TROCA < :Limite)";
    // Takes the template by value, so the second half starts from the unfilled text. {REGIAO}
    // occurs twice and both places must be replaced.
    auto troca = [](std::string s, const std::string& regiao, const std::string& juncao) {
        s = kdt::SubstituiStr(s, "{REGIAO}", regiao);
        return kdt::SubstituiStr(s, "{JUNCAO}", juncao);
    };
    // The first half takes regions from FAT_CLIENTE_REGIAO; the second falls back to the region on
    // the customer record only for customers with no row there. The final order is vehicle,
    // customer, chassis. As the later sort is stable, it decides which due vehicle comes first for
    // each customer.
    const std::string sql =
        troca(colunas, "CR.REGIAO", "join FAT_CLIENTE_REGIAO CR on CR.CLIENTE = P.CLIENTE") + " union " +
        troca(colunas, "C.REGIAO",
              "join FAT_CLIENTE C on C.CLIENTE = P.CLIENTE and not exists (select 1 from FAT_CLIENTE_REGIAO X "
              "where X.CLIENTE = P.CLIENTE)") +
        " order by 2, 3, 1";
    const auto rows = db.Query(sql, {{"Empresa", pEmpresa},
                                     {"Revenda", pRevenda},
                                     {"Vendedor", pVendedor},
                                     {"Limite", db::Value::Date(limite)}})
                          .Rows();
    if (rows.empty()) return 0;
    std::vector<Veiculo> linhas;
    for (const db::Row& r : rows) {
        Veiculo v;
        v.CHASSI = r["CHASSI"].AsString();
        v.VEICULO = r["VEICULO"].IsNull() ? std::string() : r["VEICULO"].AsString();
        v.CLIENTE = Numero(r["CLIENTE"]);
        v.QTD_VEICULOS = static_cast<int>(Numero(r["QTD_VEICULOS"]));
        v.PROPRIETARIO_ATUAL = r["PROPRIETARIO_ATUAL"].AsString();
        v.REGIAO = static_cast<int>(Numero(r["REGIAO"]));
        v.MODELO = r["MODELO"].AsString();
        v.ANO_FABRICACAO = static_cast<int>(Numero(r["ANO_FABRICACAO"]));
        // The time of day is dropped so that due dates fall on whole days.
        if (!r["DTA_VENDA"].IsNull()) v.DTA_VENDA = std::floor(r["DTA_VENDA"].AsDateTime());
        if (!r["FAMILIA"].IsNull()) v.FAMILIA = static_cast<int>(Numero(r["FAMILIA"]));
        v.KM_ATUAL = Numero(r["KM_ATUAL"]);
        v.FAMILIA_GRUPO = static_cast<int>(Numero(r["FAMILIA_GRUPO"]));
        if (!r["MARCA"].IsNull()) v.MARCA = r["MARCA"].AsString();
        linhas.push_back(std::move(v));
    }
    // The vehicles travel as a packet because the next two methods take and replace one, the same
    // form a client may send.
    transport::Packet pacote = ParaPacote(linhas);
    // The order of these calls matters. The rows still have PERIODO_TROCA 0 here, so
    // VerificaPeriodoTroca called first would discard them all.
    BuscaPeriodoTroca(pacote, pEmpresa, pRevenda);
    VerificaPeriodoTroca(pacote, pEmpresa, pRevenda);
    const std::vector<Veiculo> saida = DoPacote(pacote);
    for (const Veiculo& v : saida) {
        ContatoPeriodoTroca c = base;
        c.cliente = v.CLIENTE;
        c.chassi = v.CHASSI;
        c.periodo = v.PERIODO_TROCA;
        c.descricao =
            "Automático - Agendamento por Período de Troca para o(s) seguinte(s) veículo(s): \n" + v.DESCRICAO;
        // Undoes the quoting done by VerificaPeriodoTroca: "'A1', 'B2', " yields A1 and B2. Trim
        // removes the space after each comma, and the blank piece after the last comma is skipped.
        for (const std::string& item : kdt::StringToStringList(v.CHASSI_AGRUPADO, ",", "")) {
            std::string chassi = kdt::Trim(item);
            if (chassi.size() >= 2 && chassi.front() == '\'' && chassi.back() == '\'')
                chassi = chassi.substr(1, chassi.size() - 2);
            if (!chassi.empty()) c.chassisAgendados.push_back(chassi);
        }
        GravaContatoPeriodoTroca(c, cbPfMensagem);
    }
    return static_cast<int>(saida.size());
}

}  // namespace dms
