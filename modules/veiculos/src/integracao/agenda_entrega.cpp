// The delivery agenda of sold vehicles: the automatic booking of an applied
// invoice (GravaAgendaEntrega), its removal when the invoice is cancelled
// (ExcluiAgendaEntrega), and the display filler of the attendance screens
// (PovoaAgendaEntrega).
//
// Bookings of one branch and day are serialised: before a day's load is
// counted, the day's calendar row is locked inside the caller's transaction,
// so a second session booking the same day waits until the first one has
// committed or rolled back and then counts its booking.
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/integra_veiculo_server.h"
#include "dms/veiculo_compartilhado_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using db::Params;
using db::Value;

// How long a booking waits for another session's booking of the same day.
constexpr auto kEsperaDia = std::chrono::seconds(60);

std::string Texto(const std::optional<db::Row>& r, const char* coluna, const char* padrao = "") {
    if (!r) return padrao;
    const db::Value* v = r->Find(coluna);
    return v && !v->IsNull() ? v->AsString() : std::string(padrao);
}
int Inteiro(const std::optional<db::Row>& r, const char* coluna) {
    if (!r) return 0;
    const db::Value* v = r->Find(coluna);
    return v && !v->IsNull() ? v->AsInteger() : 0;
}

}  // namespace

void TdmIntegraVeiculoServer::ReservaDiaAgenda(int empresa, int revenda, double dia) {
    const auto limite = std::chrono::steady_clock::now() + kEsperaDia;
    for (;;) {
        try {
            Db().Execute("update GER_CALENDARIO set TIPO_DA_DATA = TIPO_DA_DATA where EMPRESA = :Empresa and "
                         "REVENDA = :Revenda and DTA_CALENDARIO = :Dia",
                         {{"Empresa", empresa}, {"Revenda", revenda}, {"Dia", Value::Date(dia)}});
            return;
        } catch (const db::DbError& e) {
            // Another session holds the day, or booked it since this
            // transaction read it: count again once it has finished.
            if (!e.IsConflict() || std::chrono::steady_clock::now() >= limite) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

void TdmIntegraVeiculoServer::GravaAgendaEntrega(int PEmpresa, int PRevenda, int PUsuario, int PProposta,
                                                 const std::string& PVeiculo, const std::string& PBancoDados,
                                                 const std::string& PDataProcessamento) {
    TomaModulosDaSessao();
    dmVeiculoCompartilhadoServer->LerParametro(PEmpresa, PRevenda);
    if (PProposta == 0) return;
    const Params chave{{"Empresa", PEmpresa}, {"Revenda", PRevenda}};

    const std::optional<db::Row> parametro =
        Db().Query("select PRAZO_ENTREGA_VEICULO, QTD_ENTREGA_DIA, LISTA_PADRAO_ENTREGA, AGENDA_AUTO_NOVO_USADO, "
                   "AGENDA_AUTO_VENDA_DIRETA, AGENDA_AUTO_FROTISTA, AGENDA_AUTO_NORMAL, REVENDA_GRAVAR_AGENDA "
                   "from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                   chave)
            .FirstRow();
    const int prazo = Inteiro(parametro, "PRAZO_ENTREGA_VEICULO");
    const int porDia = Inteiro(parametro, "QTD_ENTREGA_DIA");
    const int lista = Inteiro(parametro, "LISTA_PADRAO_ENTREGA");
    const std::string novoUsadoSwitch = Texto(parametro, "AGENDA_AUTO_NOVO_USADO", "T");
    const std::optional<db::Row> venda =
        Db().Query("select V.NOVO_USADO, P.TIPO_VENDA from VEI_VEICULO V join VEI_PROPOSTA P on P.EMPRESA = V.EMPRESA "
                   "and P.VEICULO = V.VEICULO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and "
                   "P.PROPOSTA = :Proposta",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Proposta", PProposta}})
            .FirstRow();
    const std::string novoUsado = Texto(venda, "NOVO_USADO");
    const std::string tipoVenda = Texto(venda, "TIPO_VENDA");
    const bool tipoVeiculoPassa = novoUsadoSwitch == "T" || (novoUsadoSwitch == "N" && novoUsado == "N") ||
                                  (novoUsadoSwitch == "U" && novoUsado == "U");
    const bool tipoVendaPassa = (tipoVenda == "D" && Texto(parametro, "AGENDA_AUTO_VENDA_DIRETA", "S") == "S") ||
                                (tipoVenda == "F" && Texto(parametro, "AGENDA_AUTO_FROTISTA", "S") == "S") ||
                                (tipoVenda == "N" && Texto(parametro, "AGENDA_AUTO_NORMAL", "S") == "S");
    const bool elegivel = tipoVeiculoPassa && tipoVendaPassa;

    // The user who delivers.
    int entregador = PUsuario;
    const std::string entregaProprio =
        Db().Query("select first 1 ENTREGA from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "USUARIO = :Usuario and HORARIO_RECEPCAO is not null",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Usuario", PUsuario}})
            .OptionalScalar<std::string>()
            .value_or("");
    if (entregaProprio != "S")
        entregador = Db().Query("select min(V.USUARIO) from FAT_VENDEDOR V join GER_USUARIO U on U.USUARIO = V.USUARIO "
                                "where V.EMPRESA = :Empresa and V.REVENDA = :Revenda and V.ENTREGA = 'S' and "
                                "V.HORARIO_RECEPCAO is not null and coalesce(V.ATIVO, 'S') in ('S', '') and "
                                "coalesce(U.ATIVO, 'S') in ('S', '')",
                                chave)
                         .OptionalScalar<int>()
                         .value_or(0);

    // A vehicle kind or sale type the branch does not book gets nothing.
    if (prazo == 0 || porDia == 0 || !elegivel) return;
    const double processamento =
        PDataProcessamento.empty() ? kdt::Date() : std::floor(kdt::StrToDateTime(PDataProcessamento));
    double candidato = processamento + kdt::Time() + prazo / 24.0;

    {
        bool marcado = false;
        const std::optional<double> ultimo =
            Db().Query("select max(DTA_CALENDARIO) from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda",
                       chave)
                .OptionalScalar<double>();
        std::vector<double> dias;
        for (const db::Row& d :
             Db().Query("select DTA_CALENDARIO from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "TIPO_DA_DATA = 'N' and DTA_CALENDARIO >= :Inicio order by DTA_CALENDARIO",
                        Params(chave).Add("Inicio", Value::Date(std::floor(candidato))))
                 .Rows())
            dias.push_back(std::floor(d["DTA_CALENDARIO"].AsDateTime()));
        for (const double dia : dias) {
            if (ultimo && dia > *ultimo) break;
            ReservaDiaAgenda(PEmpresa, PRevenda, dia);
            const int marcados =
                Db().Query("select count(*) from VEI_AGENDA_ENTREGA where EMPRESA = :Empresa and REVENDA = :Revenda "
                           "and DTA_ENTREGA_PREVISTA >= :Dia and DTA_ENTREGA_PREVISTA < :Seguinte",
                           Params(chave).Add("Dia", Value::Date(dia)).Add("Seguinte", Value::Date(dia + 1)))
                    .Scalar<int>();
            if (marcados < porDia) {
                candidato = dia + (candidato - std::floor(candidato));
                marcado = true;
                break;
            }
            candidato = dia + kdt::Time() + prazo / 24.0;
        }
        if (!marcado) {
            const std::optional<double> util =
                Db().Query("select min(DTA_CALENDARIO) from GER_CALENDARIO where EMPRESA = :Empresa and "
                           "REVENDA = :Revenda and TIPO_DA_DATA = 'N' and DTA_CALENDARIO >= :Inicio",
                           Params(chave).Add("Inicio", Value::Date(std::floor(candidato))))
                    .OptionalScalar<double>();
            if (util) candidato = std::floor(*util) + (candidato - std::floor(candidato));
        }
    }

    // The delivering branch: the invoicing one, or the user's default one.
    int empresaEntrega = PEmpresa;
    int revendaEntrega = PRevenda;
    if (Texto(parametro, "REVENDA_GRAVAR_AGENDA") == "V") {
        const std::optional<db::Row> padrao =
            Db().Query("select first 1 EMPRESA, REVENDA from GER_USUARIO_REVENDA where USUARIO = :Usuario and "
                       "PADRAO = 'S'",
                       {{"Usuario", PUsuario}})
                .FirstRow();
        if (padrao) {
            empresaEntrega = Inteiro(padrao, "EMPRESA");
            revendaEntrega = Inteiro(padrao, "REVENDA");
        }
    }
    Db().Execute("insert into VEI_AGENDA_ENTREGA (EMPRESA, REVENDA, USUARIO, DTA_ENTREGA_PREVISTA, "
                 "DTA_ENTREGA_PREVISTA_ORI, VEICULO, PROPOSTA, DTA_ENTREGA_REAL, SITUACAO, TIPO_VENDA, OBSERVACAO, "
                 "EMPRESA_ENTREGA, REVENDA_ENTREGA) values (:Empresa, :Revenda, :Usuario, :Previsto, :Previsto, "
                 ":Veiculo, :Proposta, null, 'P', :TipoVenda, null, :EmpresaEntrega, :RevendaEntrega)",
                 Params(chave)
                     .Add("Usuario", entregador)
                     .Add("Previsto", Value::DateTime(candidato))
                     .Add("Veiculo", kdt::IsNumber(PVeiculo) ? Value::Integer(std::stoi(PVeiculo)) : Value())
                     .Add("Proposta", PProposta)
                     .Add("TipoVenda", tipoVenda.empty() ? Value() : Value::String(tipoVenda))
                     .Add("EmpresaEntrega", empresaEntrega)
                     .Add("RevendaEntrega", revendaEntrega));

    // The proposal's delivery check-list.
    if (lista != 0) {
        const Params proposta{{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Proposta", PProposta}};
        ExecutaPasso("delete from VEI_PROPOSTA_CHECK_LIST where EMPRESA = :Empresa and REVENDA = :Revenda and "
                     "PROPOSTA = :Proposta",
                     proposta, 124);
        for (const db::Row& item :
             Db().Query("select CHECKLIST from VEI_LISTA_VERIFICACAO_ITEM where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and LISTA_VERIFICACAO = :Lista order by CHECKLIST",
                        Params(chave).Add("Lista", lista))
                 .Rows())
            ExecutaPasso("insert into VEI_PROPOSTA_CHECK_LIST (EMPRESA, REVENDA, PROPOSTA, SEQUENCIA, CHECKLIST, "
                         "STATUS, TIPO) values (:Empresa, :Revenda, :Proposta, :Item, :Item, 'N', 'E')",
                         Params(proposta).Add("Item", item["CHECKLIST"]), 125);
    }
}

void TdmIntegraVeiculoServer::ExcluiAgendaEntrega(int PEmpresa, int PRevenda, int PContato,
                                                  const std::string& PVeiculo) {
    const int proposta =
        Db().Query("select first 1 P.PROPOSTA from VEI_PROPOSTA P join FAT_MOVIMENTO_CAPA C on C.EMPRESA = P.EMPRESA "
                   "and C.REVENDA = P.REVENDA and C.CONTATO = P.CONTATO where C.EMPRESA = :Empresa and "
                   "C.REVENDA = :Revenda and C.CONTATO = :Contato",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", PContato}})
            .OptionalScalar<int>()
            .value_or(0);
    Db().Execute("delete from VEI_AGENDA_ENTREGA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "PROPOSTA = :Proposta and VEICULO = :Veiculo",
                 {{"Empresa", PEmpresa},
                  {"Revenda", PRevenda},
                  {"Proposta", proposta},
                  {"Veiculo", kdt::IsNumber(PVeiculo) ? Value::Integer(std::stoi(PVeiculo)) : Value()}});
}

}  // namespace dms
