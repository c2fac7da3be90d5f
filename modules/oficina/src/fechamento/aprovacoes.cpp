// Approval requests of the workshop (OFI_APROVACAO): closing an order of a
// type the branch wants authorised, and charging an internal order or budget
// to a department. A request is filed with a number of the database-wide
// counter and sent to the department's approvers as internal messages; a
// requester who approves the department files it approved at once. Errors go
// to the client.
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"
#include "../modulos_sessao.h"

namespace dms {

namespace {

using namespace oficina;

// Parts the lines of the notices and of the approval message given back to the client.
constexpr const char* kQuebra = "\r\n";
constexpr const char* kEmAvaliacao = "Solicitação de Aprovação em Avaliação!";
// Serves twice: Solicita stores it in OBS_IDA of a self-approved request and gives it to the
// client, so a new wording changes the stored text too.
constexpr const char* kAprovadaPeloSolicitante = "Solicitação Aprovada. (Usuário Aprovador = Usuário Solicitante)";
constexpr const char* kEnviada = "Solicitação de Aprovação enviada para aprovação.";

// What a new request carries besides the order, type and value.
struct Pedido {
    // Takes what both callers know from the start. The notice's subject and text must be filled in
    // before Solicita, which sends them as they stand.
    Pedido(int empresa_, int revenda_, int nroOS_, int departamento_, int usuario_, std::string tipoOS_, double valor_,
           int revendaDebito_)
        : empresa(empresa_),
          revenda(revenda_),
          nroOS(nroOS_),
          departamento(departamento_),
          usuario(usuario_),
          tipoOS(std::move(tipoOS_)),
          valor(valor_),
          revendaDebito(revendaDebito_) {}

    int empresa;
    int revenda;
    int nroOS;
    int departamento;
    int usuario;
    std::string tipoOS;
    double valor;
    // The branch whose approvers decide. It can differ from revenda, which is the one stored as
    // the request's own.
    int revendaDebito;
    // A set value is written as it is, zero included; only an unset one leaves NRO_ORCAMENTO out
    // of the insert.
    std::optional<int> nroOrcamento;    // internal debit only
    // A self-approved request does not store this text, as the fixed one takes its column.
    std::optional<std::string> obsIda;  // of the open request (internal debit only)
    std::string assunto;                // of the approvers' notice
    std::string aviso;                  // the notice's text
};

// Money is stored with two decimals, halves away from zero.
double DuasCasas(double v) { return std::round(v * 100.0) / 100.0; }

// The latest request of a subject, or none.
struct Aprovacao {
    EstadoAprovacao estado;
    // Compared with the asked value when an order is closed; the internal debit looks at the state
    // alone.
    double valAprovado;
    std::string obsVolta;
};

// The filter is joined into the statement text, so it must be made of fixed conditions, with the
// values passed in p. The highest APROVACAO counts as the latest, so an older approval has no
// effect once a newer request exists for the same subject.
std::optional<Aprovacao> Ultima(db::Connection& db, const std::string& filtro, const db::Params& p) {
    const std::optional<db::Row> r = db.Query("select APROVADO, VAL_APROVADO, OBS_VOLTA from OFI_APROVACAO where " +
                                                  filtro + " order by APROVACAO desc",
                                              p)
                                         .FirstRow();
    if (!r) return std::nullopt;
    return Aprovacao{LeAprovacao((*r)["APROVADO"].AsString()), (*r)["VAL_APROVADO"].AsFloat(),
                     (*r)["OBS_VOLTA"].AsString()};
}

// The two values are the same amount: they differ by no more than 1e-12
// times the smaller magnitude (and at least 1e-12).
bool MesmoValor(double a, double b) {
    // For 1500.00 the tolerance is 1500 * 1e-12 = 1.5e-9, so floating-point noise passes while
    // 1500.01 is another amount. The floor of 1e-12 serves when one of the values is zero or very
    // small, where the product would shrink to nothing.
    const double tolerancia = std::max(1e-12, std::min(std::fabs(a), std::fabs(b)) * 1e-12);
    return std::fabs(a - b) <= tolerancia;
}

using oficina::Geral;

// Files a request; True when it is born approved (the requester approves
// the department), False when it waits for the approvers.
bool Solicita(TdmOficinaServer& m, const Pedido& p, transport::Callback* cb, std::string& mensagem) {
    TdmGeralServer& geral = Geral(m);
    // One counter for the whole database: concurrent sessions get distinct
    // numbers.
    const int numero = geral.BuscaProximoNumero(1, 1, "OFI_APROVACAO", "APROVACAO", cb, 1);
    // One reading of the database clock fills both the request and the approval date of a
    // self-approved request, so the two are equal.
    const db::Value agora = db::Value::DateTime(kdt::StrToDateTime(geral.DataHoraBD(false, true)));
    // The approvers are looked up under the debit branch, not under the branch of the order.
    const db::Params aprovadores{
        {"Empresa", p.empresa}, {"Revenda", p.revendaDebito}, {"Departamento", p.departamento}};
    // Shared by the check of the requester and by the list of recipients, so both work on the same
    // set of approvers.
    const std::string deAprovadores =
        "from OFI_DEPARTAMENTO_USUARIO_APROV where EMPRESA = :Empresa and REVENDA = :Revenda and DEPARTAMENTO = "
        ":Departamento";
    // The user goes into a copy of the parameters, because the recipients' query further down uses
    // the same set and does not name :Usuario.
    const bool aprovador = m.Db()
                               .Query("select 1 " + deAprovadores + " and USUARIO = :Usuario",
                                      db::Params(aprovadores).Add("Usuario", p.usuario))
                               .FirstRow()
                               .has_value();

    // The values that both inserts name. The optional ones are added later, only when the
    // statement has their placeholder.
    db::Params v{{"Empresa", p.empresa},
                 {"Revenda", p.revenda},
                 {"Aprovacao", numero},
                 {"NroOS", p.nroOS},
                 {"Tipo", p.tipoOS},
                 {"Agora", agora},
                 {"Departamento", p.departamento},
                 {"Valor", DuasCasas(p.valor)},
                 {"Usuario", p.usuario},
                 {"RevendaDebito", p.revendaDebito}};
    // The column and its placeholder are filled or left empty together; one without the other
    // would make the column and value lists differ in length.
    const std::string orcamento = p.nroOrcamento ? "NRO_ORCAMENTO, " : "";
    const std::string orcamentoValor = p.nroOrcamento ? ":Orcamento, " : "";
    if (p.nroOrcamento) v.Add("Orcamento", *p.nroOrcamento);

    // The requester is written as approver too, and the asked value as the approved one. No notice
    // is sent, since nobody has to decide.
    if (aprovador) {
        m.Db().Execute(
            fmt::format("insert into OFI_APROVACAO (EMPRESA, REVENDA, APROVACAO, {}NRO_OS, TIPO_SERVICO_OS, "
                        "DATA_SOLICITACAO, DEPARTAMENTO, VAL_SOLICITADO, USUARIO_SOLIC, USUARIO_APROV, "
                        "DATA_APROVACAO, VAL_APROVADO, OBS_IDA, REVENDA_DEBITO, APROVADO) values (:Empresa, "
                        ":Revenda, :Aprovacao, {}:NroOS, :Tipo, :Agora, :Departamento, :Valor, :Usuario, :Usuario, "
                        ":Agora, :Valor, :Obs, :RevendaDebito, :Aprovado)",
                        orcamento, orcamentoValor),
            v.Add("Obs", kAprovadaPeloSolicitante).Add("Aprovado", kAprovacaoAprovada));
        mensagem = kAprovadaPeloSolicitante;
        return true;
    }

    const std::string obs = p.obsIda ? "OBS_IDA, " : "";
    const std::string obsValor = p.obsIda ? ":Obs, " : "";
    if (p.obsIda) v.Add("Obs", *p.obsIda);
    // The four fragments fill the braces in the order of the text: the two column names first,
    // then their two placeholders. The approver, the approval date, the approved value and
    // APROVADO are not named, as nobody has decided yet.
    m.Db().Execute(fmt::format("insert into OFI_APROVACAO (EMPRESA, REVENDA, APROVACAO, {}NRO_OS, TIPO_SERVICO_OS, "
                               "DATA_SOLICITACAO, DEPARTAMENTO, VAL_SOLICITADO, USUARIO_SOLIC, {}REVENDA_DEBITO) "
                               "values (:Empresa, :Revenda, :Aprovacao, {}:NroOS, :Tipo, :Agora, :Departamento, "
                               ":Valor, :Usuario, {}:RevendaDebito)",
                               orcamento, obs, orcamentoValor, obsValor),
                   v);
    mensagem = kEnviada;
    // The notices go out after the insert, so a failed insert that throws sends none. With no
    // approver registered the request is still filed and the loop sends nothing.
    for (const db::Row& r : m.Db().Query("select USUARIO " + deAprovadores + " order by USUARIO", aprovadores).Rows())
        geral.GravaMensagem(p.usuario, r["USUARIO"].AsInteger(), p.assunto, p.aviso);
    return false;
}

// The value of a notice: two decimals with a point.
std::string ValorAviso(double v) { return fmt::format("{:.2f}", DuasCasas(v)); }

}  // namespace

// True lets the closing go on; False stops it, with the reason in Mensagem. When no authorisation
// is needed the method returns True early and leaves Mensagem untouched, so the caller must go by
// the result and not by the text.
bool TdmOficinaServer::DefiniAprovacaoFechamentoOS(int Empresa, int Revenda, int Nro_OS, int Departamento,
                                                   int UsuarioSolicitante, const std::string& Tipo_OS,
                                                   double ValorSolicitado, transport::Callback* cbPfMensagem,
                                                   int RevendaDebito, std::string& Mensagem) {
    // Only the first letter is tested here, while the choice of the parameter below compares the
    // whole text: "X" passes without approval, but "E1" gets through this line and ends in the
    // exception.
    if (Tipo_OS.empty() || std::string_view("CEGIR").find(Tipo_OS[0]) == std::string_view::npos) return true;

    // The branch parameter that demands the authorisation of this type.
    const bool scania = Aplicacao && Aplicacao->Marca() == kMarcaScania;
    const char* parametro = Tipo_OS == "E"             ? "AUTORIZAR_ENCERRAR_OS_EXT"
                            : Tipo_OS == "I"           ? "AUTORIZAR_ENCERRAR_OS_INT"
                            : Tipo_OS == "G"           ? "AUTORIZAR_ENCERRAR_OS_GAR"
                            : Tipo_OS == "R"           ? "AUTORIZAR_ENCERRAR_OS_REV"
                            : Tipo_OS == "C" && scania ? "AUTORIZAR_ENCERRAR_OS_GAR"
                                                       : nullptr;
    // Also reached by type "C" when the brand is not kMarcaScania, as only that brand shares the
    // "G" parameter with it.
    if (!parametro)
        throw std::runtime_error(
            fmt::format("Tipo de OS \"{}\" sem parâmetro de autorização de encerramento.", Tipo_OS));
    // The column name is put into the text because a column can't be a parameter; it comes from
    // the fixed list above, never from the caller. No value gives an empty text, which counts as
    // not required.
    const std::string exige =
        Db().Query(
                fmt::format("select {} from OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda", parametro),
                {{"Empresa", Empresa}, {"Revenda", Revenda}})
            .OptionalScalar<std::string>()
            .value_or(std::string());
    if (exige != "S") return true;

    // The numbered braces let the one line break, argument 0, be used after each item.
    std::string aviso = fmt::format("Empresa: {1}{0}Revenda: {2}{0}", kQuebra, Empresa, Revenda);
    if (Nro_OS > 0) aviso += fmt::format("Ordem de Serviço : {}{}", Nro_OS, kQuebra);
    aviso +=
        fmt::format("Departamento: {}{}Valor solicitado : R$ {}", Departamento, kQuebra, ValorAviso(ValorSolicitado));
    // Built before the lookup because two of the outcomes below file it: no earlier request, and
    // one that no longer serves.
    Pedido pedido(Empresa, Revenda, Nro_OS, Departamento, UsuarioSolicitante, Tipo_OS, ValorSolicitado, RevendaDebito);
    pedido.assunto = "Solicitação de Aprovação de Ordem de Serviço";
    pedido.aviso = aviso;

    const std::optional<Aprovacao> ultima =
        Ultima(Db(),
               "EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOS and TIPO_SERVICO_OS = :Tipo and "
               "DEPARTAMENTO = :Departamento",
               {{"Empresa", Empresa},
                {"Revenda", Revenda},
                {"NroOS", Nro_OS},
                {"Tipo", Tipo_OS},
                {"Departamento", Departamento}});
    // The result of Solicita is passed on, so a requester who is also an approver can close the
    // order in this same call.
    if (!ultima) return Solicita(*this, pedido, cbPfMensagem, Mensagem);
    // A waiting request blocks another one, so repeated attempts to close don't pile up requests
    // and notices.
    if (ultima->estado == EstadoAprovacao::EmAvaliacao) {
        Mensagem = kEmAvaliacao;
        return false;
    }
    // The approval holds for its amount only: with 1500.00 approved, closing at 1500.00 passes and
    // hands over the approver's remark, while closing at 1600.00 goes on to a new request.
    if (ultima->estado == EstadoAprovacao::Aprovada && MesmoValor(ultima->valAprovado, ValorSolicitado)) {
        Mensagem = std::string("Solicitação Aprovada!") + kQuebra + "OBSERVAÇÃO: " + ultima->obsVolta;
        return true;
    }
    // Refused, or approved for another value: a new request.
    return Solicita(*this, pedido, cbPfMensagem, Mensagem);
}

// Works in two modes over the same lookup: "A" asks for the approval and files a request when
// needed, "C" only reports where the latest one stands. True means that the debit may go on.
bool TdmOficinaServer::DefineAprovacaoDebitoInterno(int Empresa, int Revenda, int Nro_Orcamento, int Nro_OS,
                                                    int Departamento, int UsuarioSolicitante,
                                                    const std::string& Tipo_OS, const std::string& Tipo_Aprovacao,
                                                    const std::string& Observacao, double ValorSolicitado,
                                                    transport::Callback* cbPfMensagem, int RevendaDebito,
                                                    std::string& Mensagem) {
    if (Tipo_OS.empty() || Tipo_OS[0] != 'I') return true;
    const std::string usa =
        Db().Query(
                "select UTILIZA_APROV_DEBITO_INTERNO from OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
                ":Revenda",
                {{"Empresa", Empresa}, {"Revenda", Revenda}})
            .OptionalScalar<std::string>()
            .value_or(std::string());
    if (usa != "S") return true;

    // The subject: the budget when there is one, else the order; the debit
    // branch and the department only when given.
    std::string filtro = "EMPRESA = :Empresa and REVENDA = :Revenda and TIPO_SERVICO_OS = :Tipo";
    // Each optional condition below adds its parameter in the same step, so the statement and its
    // values stay matched.
    db::Params p{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Tipo", Tipo_OS}};
    if (RevendaDebito > 0) {
        filtro += " and REVENDA_DEBITO = :RevendaDebito";
        p.Add("RevendaDebito", RevendaDebito);
    }
    // The budget wins over the order: with budget 55 and order 900 the search goes by 55 alone,
    // and the order number plays no part in it.
    if (Nro_Orcamento > 0) {
        filtro += " and NRO_ORCAMENTO = :Orcamento";
        p.Add("Orcamento", Nro_Orcamento);
    } else {
        filtro += " and NRO_OS = :NroOS";
        p.Add("NroOS", Nro_OS);
    }
    if (Departamento > 0) {
        filtro += " and DEPARTAMENTO = :Departamento";
        p.Add("Departamento", Departamento);
    }
    const std::optional<Aprovacao> ultima = Ultima(Db(), filtro, p);

    if (Tipo_Aprovacao == "A") {
        if (ultima && ultima->estado == EstadoAprovacao::EmAvaliacao) {
            Mensagem = kEmAvaliacao;
            return false;
        }
        // The state is enough here; the approved value is not compared with the asked one.
        if (ultima && ultima->estado == EstadoAprovacao::Aprovada) {
            Mensagem = "Solicitação de Aprovação de débito interno Aprovada.";
            return true;
        }
        // Reached when there is no request yet or the latest was refused, so a refusal can be
        // followed by a new request.
        std::string aviso = fmt::format("Empresa: {1}{0}Revenda: {2}{0}Nro. Orçamento : {3}{0}", kQuebra, Empresa,
                                        Revenda, Nro_Orcamento);
        if (Nro_OS > 0) aviso += fmt::format("Ordem de Serviço : {}{}", Nro_OS, kQuebra);
        aviso += fmt::format(
            "Revenda Débito Interno: {1}{0}Departamento Débito Interno: {2}{0}Valor solicitado : "
            "R$ {3}",
            kQuebra, RevendaDebito, Departamento, ValorAviso(ValorSolicitado));
        Pedido pedido(Empresa, Revenda, Nro_OS, Departamento, UsuarioSolicitante, Tipo_OS, ValorSolicitado,
                      RevendaDebito);
        // Set even when there is no budget, so an internal debit request writes this column
        // whatever the number.
        pedido.nroOrcamento = Nro_Orcamento;
        pedido.obsIda = Observacao;
        pedido.assunto = "Solicitação de Aprovação Débito Interno";
        pedido.aviso = aviso;
        return Solicita(*this, pedido, cbPfMensagem, Mensagem);
    }
    // This mode inserts nothing and sends no notice. An approved request matches none of the tests
    // and falls through to the final True, with Mensagem unchanged.
    if (Tipo_Aprovacao == "C") {
        if (!ultima) {
            Mensagem = "Solicitação de débito interno não enviada para aprovação.";
            return false;
        }
        if (ultima->estado == EstadoAprovacao::EmAvaliacao) {
            Mensagem = "Solicitação de Aprovação de débito interno em avaliação.";
            return false;
        }
        if (ultima->estado == EstadoAprovacao::Recusada) {
            Mensagem = "Solicitação de Aprovação de débito interno não aprovada.";
            return false;
        }
    }
    // A Tipo_Aprovacao other than "A" and "C" also ends here and passes, whatever the state of the
    // latest request.
    return true;
}

}  // namespace dms
