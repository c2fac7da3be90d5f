// Expense approval routing of the billing registry module: the approvers of
// an amount by the branch's approval limits and the cost centre's policy,
// the approval requests as internal messages, the approvers recorded per
// apportionment line, and whether all of them approved.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/faturamento_server.h"
#include "dms/geral_server.h"
#include "dms/transport/numero_inteiro.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The wait after each approval request.
constexpr std::chrono::milliseconds kEsperaMensagem{1000};

const char* const kSemPolitica =
    "A revenda não possui política de alçadas cadastrada ou não possui usuários vínculados aos cargos informados "
    "na política de alçadas.";
const char* const kAssuntoAprovacao = "SOLICITAÇÃO DE APROVAÇÃO DE DESPESA";

// Puts the line break before a message only when there is already text, so the reply never starts
// or ends with a blank line.
void Acrescenta(std::string& resposta, const std::string& mensagem) {
    if (!resposta.empty()) resposta += "\r\n";
    resposta += mensagem;
}

std::string TextoSolicitacao(int processo, const std::string& descricao, double valor) {
    return "SOLICITAÇÃO: " + std::to_string(processo) + " - " + descricao + " " +
           "VALOR: " + kdt::FormatFloat("###,###,##0.00", valor);
}

// The lines of a client data packet: {"fields": [{"name": ...}], "rows": [[...]]}.
struct LinhaRateio {
    int empresa = 0, revenda = 0, processo = 0, centroCusto = 0, sequencia = 0, revendaCC = 0;
    double valor = 0;
};

// Turns the packet into typed lines by finding each column's position by name first, so the client
// may send the columns in any order. Anything that is not an object gives no lines, which
// EnviaMensagemPoliticaAlcada takes as "no apportionment".
std::vector<LinhaRateio> LinhasDoPacote(const transport::Json& pacote) {
    std::vector<LinhaRateio> linhas;
    if (!pacote.is_object()) return linhas;
    const auto campos = pacote.value("fields", transport::Json::array());
    const auto rows = pacote.value("rows", transport::Json::array());
    auto indice = [&](const char* nome) -> int {
        for (std::size_t i = 0; i < campos.size(); ++i) {
            const auto& f = campos[i];
            // A field may be an object with a name or a bare string; any other kind gets an empty
            // name and so matches no column, while still keeping its position in the count.
            const std::string n = f.is_object() ? f.value("name", "") : (f.is_string() ? f.get<std::string>() : "");
            if (kdt::SameText(n, nome)) return static_cast<int>(i);
        }
        // The columns are looked up before any row is read, so an object without one of them
        // throws even when it has no rows.
        throw std::runtime_error(std::string("O pacote do rateio não tem o campo ") + nome + ".");
    };
    const int iEmp = indice("EMPRESA"), iRev = indice("REVENDA"), iProc = indice("NRO_PROCESSO"),
              iCC = indice("CENTRO_CUSTO"), iSeq = indice("SEQUENCIA"), iRevCC = indice("REVENDA_CENTRO_CUSTO"),
              iVal = indice("VAL_LANCAMENTO");
    // Accepts a number or numeric text, and reads null or any other kind as 0. A number that gives
    // no 32-bit integer throws instead of wrapping round to some other key value.
    auto inteiro = [](const transport::Json& v) -> int {
        if (v.is_number()) {
            if (const std::optional<int> n = transport::TruncatedInt32(v)) return *n;
            throw std::runtime_error("Valor fora da faixa de um número inteiro no pacote do rateio: " + v.dump() + ".");
        }
        if (v.is_string()) return kdt::StrToInt(kdt::Trim(v.get<std::string>()));
        return 0;
    };
    // Same rule as for the integers: numbers and text are converted and the rest counts as 0.
    auto numero = [](const transport::Json& v) -> double {
        if (v.is_number()) return v.get<double>();
        if (v.is_string()) return kdt::StrToFloat(v.get<std::string>());
        return 0.0;
    };
    for (const auto& r : rows) {
        if (!r.is_array()) continue;
        // A row shorter than the field list gives null for the cells it lacks, which the
        // converters turn into 0, so the row is kept rather than dropped.
        auto at = [&](int i) { return i < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(i)] : nullptr; };
        // The values follow the order in which LinhaRateio declares its members. Six of them are
        // plain int, so swapping two here or in the struct would still compile.
        linhas.push_back({inteiro(at(iEmp)), inteiro(at(iRev)), inteiro(at(iProc)), inteiro(at(iCC)), inteiro(at(iSeq)),
                          inteiro(at(iRevCC)), numero(at(iVal))});
    }
    return linhas;
}

}  // namespace

void TdmFaturamentoServer::GravaMensagemDespesa(int pUsuarioDestino, const std::string& pAssunto,
                                                const std::string& pMensagem) {
    // Takes the general services module afresh on each call and keeps the one already held when
    // none comes back. The check below throws before anything is written if there is neither.
    TdmGeralServer* geral = RetornadmGeralServer();
    if (geral) dmGeralServer = geral;
    if (!dmGeralServer)
        throw std::runtime_error("O módulo de serviços gerais (TdmGeralServer) não existe nesta sessão.");
    // The time arrives as text and is converted, so that it can be bound as a date and time
    // parameter rather than as a string.
    const double agora = kdt::StrToDateTime(dmGeralServer->DataHoraBD(false, true));
    // The message is stored with situation 'N'. Its sender is the application's current user, or 0
    // when there is no Aplicacao object.
    Db().Execute(
        "insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, "
        "SITUACAO) values (:Data, :Origem, :Destino, :Assunto, :Mensagem, 'N')",
        {{"Data", db::Value::DateTime(agora)},
         {"Origem", Aplicacao ? Aplicacao->Usuario() : 0},
         {"Destino", pUsuarioDestino},
         {"Assunto", pAssunto},
         {"Mensagem", pMensagem}});
}

// ---------------------------------------------------------------------------
std::string TdmFaturamentoServer::BuscaUsuarioPorAlcada(int PEmpresa, int pRevenda, int pCentro_Custo, double pValor,
                                                        bool pValidaUsuario) {
    // Works in two steps: the branch's three limits turn the amount into approval levels, then the
    // cost centre's policy turns the levels into users. An empty result stands for no limits, an
    // amount above the last limit, or no user in the roles, and callers can't tell these apart.
    auto alcadas = Db().Query(
                           "select ALCADA_1, ALCADA_2, ALCADA_3 from FAT_ALCADAS where EMPRESA = :Empresa and "
                           "REVENDA = :Revenda",
                           {{"Empresa", PEmpresa}, {"Revenda", pRevenda}})
                       .FirstRow();
    if (!alcadas) return {};
    // The levels the amount needs (with the higher ones when validating).
    int niveis[3] = {-1, -1, -1};
    // The limits are inclusive and tested from the lowest up, so they must be stored in ascending
    // order. With limits 100, 500 and 1000, an amount of 100 needs level 1 and 300 needs level 2,
    // or levels 2 and 3 when pValidaUsuario is set. Slots left at -1 fill the three fixed
    // parameters of the query without naming one of the levels 1 to 3.
    if (pValor <= (*alcadas)["ALCADA_1"].AsFloat()) {
        niveis[0] = 1;
        if (pValidaUsuario) niveis[1] = 2, niveis[2] = 3;
    } else if (pValor <= (*alcadas)["ALCADA_2"].AsFloat()) {
        niveis[0] = 2;
        if (pValidaUsuario) niveis[1] = 3;
    } else if (pValor <= (*alcadas)["ALCADA_3"].AsFloat()) {
        niveis[0] = 3;
    } else {
        return {};
    }
    // The holders of the level's roles (a role with a substitute is served by
    // the substitute) who work in the expense's company.
    const auto usuarios =
        Db().Query(
                "select U.USUARIO from GER_USUARIO U where U.CARGO in (select coalesce(nullif(C.CARGO_SUBSTITUTO, "
                "0), C.CARGO) from FAT_POLITICA_ALCADAS P inner join CAC_CARGO C on C.EMPRESA = P.EMPRESA and "
                "C.CARGO = P.CARGO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CENTRO_CUSTO = "
                ":CentroCusto and P.ALCADA in (:Nivel1, :Nivel2, :Nivel3)) and exists (select 1 from "
                "GER_USUARIO_REVENDA R where R.USUARIO = U.USUARIO and R.EMPRESA = :Empresa) order by U.USUARIO",
                {{"Empresa", PEmpresa},
                 {"Revenda", pRevenda},
                 {"CentroCusto", pCentro_Custo},
                 {"Nivel1", niveis[0]},
                 {"Nivel2", niveis[1]},
                 {"Nivel3", niveis[2]}})
            .Rows();
    // Joins the user numbers with ";", as in "7;12", the separator by which both callers split
    // them again. A user comes out once even if several levels lead to the same role, because the
    // query tests roles and branches with "in" and "exists" instead of joining them.
    std::string lista;
    for (const db::Row& u : usuarios) {
        if (!lista.empty()) lista += ";";
        lista += u[0].AsString();
    }
    return lista;
}

// ---------------------------------------------------------------------------
std::string TdmFaturamentoServer::EnviaMensagemPoliticaAlcada(int pEmpresa, int pRevenda, transport::Packet& pDataset,
                                                              int pDepartamento, int pNroProcesso, int pOrigem,
                                                              double pValorOc, bool pUsaAprovacaoCompleta) {
    std::string resposta;
    // 1. The process.
    auto processo = Db().Query(
                            "select DESCRICAO, USUARIO_AUTORIZANTE from FAT_PROCESSO_DESPESA where EMPRESA = "
                            ":Empresa and REVENDA = :Revenda and NRO_PROCESSO = :Processo",
                            {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Processo", pNroProcesso}})
                        .FirstRow();
    // A process that isn't found doesn't stop the request: the description stays empty and the
    // authoriser is 0, so the steps below go on without them.
    const std::string descricao = processo ? kdt::TrimRight((*processo)["DESCRICAO"].AsString()) : std::string();
    const int autorizante = processo ? (*processo)["USUARIO_AUTORIZANTE"].AsInteger() : 0;

    const std::vector<LinhaRateio> linhas = LinhasDoPacote(pDataset.value);
    // Apportionment lines win over the department: once there is one, neither the authoriser nor
    // the department is looked at. With a department below 1 and no lines, the loop has nothing to
    // do and the reply is empty.
    if (pDepartamento < 1 || !linhas.empty()) {
        // 2. Apportioned: each line by its own cost centre's policy.
        for (const LinhaRateio& l : linhas) {
            // The limits and the policy are those of the cost centre's branch, not of the branch
            // that owns the process. Passing false asks for just the level that the line's own
            // amount reaches, so an expense of 900 split into 600 and 300 is routed as two smaller
            // amounts.
            const std::string aprovadores = BuscaUsuarioPorAlcada(pEmpresa, l.revendaCC, l.centroCusto, l.valor, false);
            // A line without approvers adds its message and the loop goes on, so the other lines
            // still get their requests. Two such lines put the same text in the reply twice.
            if (aprovadores.empty()) {
                Acrescenta(resposta, kSemPolitica);
                continue;
            }
            for (const std::string& a : kdt::StringToStringList(aprovadores, "<|>", ";")) {
                const int usuario = kdt::StrToInt(a);
                GravaMensagemDespesa(usuario, kAssuntoAprovacao, TextoSolicitacao(pNroProcesso, descricao, l.valor));
                // The wait blocks the caller and adds up over lines and approvers: three lines
                // with two approvers each take at least six seconds.
                std::this_thread::sleep_for(kEsperaMensagem);
                if (pUsaAprovacaoCompleta)
                    GravaAprovadores(l.empresa, l.revenda, l.processo, l.centroCusto, l.sequencia, usuario, l.revendaCC,
                                     "");
            }
        }
        return resposta;
    }
    // 3. Direct: the process's authoriser, or the department's cost centre.
    if (autorizante > 0) {
        GravaMensagemDespesa(autorizante, kAssuntoAprovacao, TextoSolicitacao(pNroProcesso, descricao, pValorOc));
        return resposta;
    }
    // A department may be tied to several cost centres; the ordering makes the choice stable by
    // taking the lowest number, so of 10 and 20 it is 10.
    auto centro = Db().Query(
                          "select CENTRO_CUSTO from CTB_REL_CCUSTO_DEPTO where EMPRESA = :Empresa and REVENDA = "
                          ":Revenda and DEPARTAMENTO = :Departamento order by CENTRO_CUSTO",
                          {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Departamento", pDepartamento}})
                      .FirstRow();
    // Leaves before anything is written, with a reply asking the user to enter a cost centre in
    // the apportionment.
    if (!centro) {
        Acrescenta(resposta, "O departamento [" + std::to_string(pDepartamento) +
                                 "] não possui um centro de custo associado. Informe pelo menos um centro de custo "
                                 "no rateio.");
        return resposta;
    }
    const int centroCusto = (*centro)[0].AsInteger();
    // Creates the one apportionment row the process lacks, carrying the whole amount as sequence
    // 1, with the process's branch also as the cost centre's branch. An origin of -1 is stored as
    // null. The row is inserted before the approvers are sought, so this method leaves it in place
    // even when none is found and the reply carries the policy message.
    Db().Execute(
        "insert into FAT_PROCESSO_DESPESA_RATEIO (EMPRESA, REVENDA, NRO_PROCESSO, CENTRO_CUSTO, "
        "VAL_LANCAMENTO, SEQUENCIA, ORIGEM, REVENDA_CENTRO_CUSTO, PCT_RATEIO, HISTORICO) values (:Empresa, "
        ":Revenda, :Processo, :CentroCusto, :Valor, 1, :Origem, :Revenda, null, null)",
        {{"Empresa", pEmpresa},
         {"Revenda", pRevenda},
         {"Processo", pNroProcesso},
         {"CentroCusto", centroCusto},
         {"Valor", pValorOc},
         {"Origem", pOrigem == -1 ? db::ParamValue(nullptr) : db::ParamValue(pOrigem)}});
    const std::string aprovadores = BuscaUsuarioPorAlcada(pEmpresa, pRevenda, centroCusto, pValorOc, false);
    if (aprovadores.empty()) {
        Acrescenta(resposta, kSemPolitica);
        return resposta;
    }
    for (const std::string& a : kdt::StringToStringList(aprovadores, "<|>", ";")) {
        GravaMensagemDespesa(kdt::StrToInt(a), kAssuntoAprovacao, TextoSolicitacao(pNroProcesso, descricao, pValorOc));
        std::this_thread::sleep_for(kEsperaMensagem);
    }
    return resposta;
}

// ---------------------------------------------------------------------------
void TdmFaturamentoServer::GravaAprovadores(int PEmpresa, int PRevenda, int PNroProcesso, int PCentroCusto,
                                            int PSequencia, int PUsuarioAprov, int PRevendaCC,
                                            const std::string& PSituacao) {
    // Two parameter sets, because the count below names just the first six values, while the
    // insert and the update also need the cost centre's branch and the situation.
    const db::Params busca{{"Empresa", PEmpresa},         {"Revenda", PRevenda},     {"Processo", PNroProcesso},
                           {"CentroCusto", PCentroCusto}, {"Sequencia", PSequencia}, {"Usuario", PUsuarioAprov}};
    db::Params chave = busca;
    chave.Add("RevendaCC", PRevendaCC).Add("Situacao", PSituacao);
    // Looks for the approver's row first, so that a repeated call for the same line and user
    // updates the situation instead of adding a second row. The count and the write are separate
    // statements, and nothing here locks the row between them.
    const int existe =
        Db().Query(
                "select count(*) from FAT_PROCESSO_DESPESA_APROVADOR where EMPRESA = :Empresa and REVENDA = "
                ":Revenda and NRO_PROCESSO = :Processo and CENTRO_CUSTO = :CentroCusto and SEQUENCIA = :Sequencia "
                "and USUARIO_APROV = :Usuario",
                busca)
            .Scalar<int>();
    if (existe == 0) {
        Db().Execute(
            "insert into FAT_PROCESSO_DESPESA_APROVADOR (EMPRESA, REVENDA, NRO_PROCESSO, CENTRO_CUSTO, "
            "SEQUENCIA, USUARIO_APROV, REVENDA_CENTRO_CUSTO, APROVADO) values (:Empresa, :Revenda, "
            ":Processo, :CentroCusto, :Sequencia, :Usuario, :RevendaCC, :Situacao)",
            chave);
    } else {
        Db().Execute(
            "update FAT_PROCESSO_DESPESA_APROVADOR set APROVADO = :Situacao where EMPRESA = :Empresa and "
            "REVENDA = :Revenda and NRO_PROCESSO = :Processo and CENTRO_CUSTO = :CentroCusto and SEQUENCIA "
            "= :Sequencia and USUARIO_APROV = :Usuario and REVENDA_CENTRO_CUSTO = :RevendaCC",
            chave);
    }
}

// ---------------------------------------------------------------------------
// An amount without any approver (above the last limit, or a branch without
// limits or policy) is not approved.
bool TdmFaturamentoServer::TodosUsuariosAprovaram(int PEmpresa, int PRevendaCC, int PCentroCusto, int PNroProcesso,
                                                  double PValLancamento) {
    // Passing true adds the levels above the one the amount reaches. With limits 100, 500 and
    // 1000, an amount of 80 needs the holders of levels 1, 2 and 3, while 700 needs those of level
    // 3 alone. The list is worked out anew on each call, so a change in limits, policy or roles
    // changes who must have approved.
    const std::string aprovadores = BuscaUsuarioPorAlcada(PEmpresa, PRevendaCC, PCentroCusto, PValLancamento, true);
    const auto lista = kdt::StringToStringList(aprovadores, "<|>", ";");
    if (lista.empty()) return false;
    for (const std::string& a : lista) {
        // The sequence is not part of the filter, so one row with 'S' for this process, cost
        // centre and user is enough, whichever line it was recorded for.
        const int aprovou =
            Db().Query(
                    "select count(*) from FAT_PROCESSO_DESPESA_APROVADOR where EMPRESA = :Empresa and REVENDA = "
                    ":Revenda and NRO_PROCESSO = :Processo and CENTRO_CUSTO = :CentroCusto and USUARIO_APROV = "
                    ":Usuario and APROVADO = 'S'",
                    {{"Empresa", PEmpresa},
                     {"Revenda", PRevendaCC},
                     {"Processo", PNroProcesso},
                     {"CentroCusto", PCentroCusto},
                     {"Usuario", kdt::StrToInt(a)}})
                .Scalar<int>();
        // One approver without such a row settles the answer, so the remaining ones aren't
        // queried.
        if (aprovou == 0) return false;
    }
    return true;
}

}  // namespace dms
