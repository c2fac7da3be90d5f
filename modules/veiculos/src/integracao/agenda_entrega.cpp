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

#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/integra_veiculo_server.h"
#include "dms/veiculo_ate_server.h"
#include "dms/veiculo_compartilhado_server.h"
#include "campos_linha.h"
#include "kdt/dates.h"
#include "kdt/dia_do_texto.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using db::Params;
using db::Value;
using namespace integracao;

// How long a booking waits for another session's booking of the same day.
constexpr auto kEsperaDia = std::chrono::seconds(60);


}  // namespace

// Takes the day's lock by writing the calendar row, and the lock then lasts until the surrounding
// transaction ends. GravaAgendaEntrega calls it for each day it is about to count. The method
// neither commits nor rolls back, so a caller that locked several days keeps all of them until its
// own transaction finishes.
void TdmIntegraVeiculoServer::ReservaDiaAgenda(int empresa, int revenda, double dia) {
    // The deadline is fixed once, before the loop, so the waiting time covers all attempts
    // together and not each one. The steady clock keeps it unaffected by changes to the system
    // time.
    const auto limite = std::chrono::steady_clock::now() + kEsperaDia;
    for (;;) {
        try {
            // The column is set to itself, so the calendar keeps its content; only the row lock
            // that comes with a write is wanted. A date without a calendar row matches nothing and
            // locks nothing, which is why the caller takes its days from GER_CALENDARIO itself.
            Db().Execute("update GER_CALENDARIO set TIPO_DA_DATA = TIPO_DA_DATA where EMPRESA = :Empresa and "
                         "REVENDA = :Revenda and DTA_CALENDARIO = :Dia",
                         {{"Empresa", empresa}, {"Revenda", revenda}, {"Dia", Value::Date(dia)}});
            return;
        } catch (const db::DbError& e) {
            // Another session holds the day, or booked it since this
            // transaction read it: count again once it has finished.
            if (!e.IsConflict() || std::chrono::steady_clock::now() >= limite) throw;
            // The pause keeps the retries from flooding the database. The deadline is tested
            // before sleeping, so at least one attempt is made, and once time is up the conflict
            // itself reaches the caller.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

// Books one delivery in a fixed order: read the branch's settings, test whether the sale
// qualifies, choose the deliverer, find a working day with room, insert the agenda row, then
// rebuild the check-list. It leaves without writing an agenda row when the proposal is 0, the lead
// time or daily limit is 0, or the sale does not qualify. The caller must hold a transaction open
// around it, because the day locks and the insert have to end together.
void TdmIntegraVeiculoServer::GravaAgendaEntrega(int PEmpresa, int PRevenda, int PUsuario, int PProposta,
                                                 const std::string& PVeiculo, const std::string& PBancoDados,
                                                 const std::string& PDataProcessamento) {
    TomaModulosDaSessao();
    // This runs before the test for proposal 0, so a call without a proposal still reads the
    // branch's parameters.
    dmVeiculoCompartilhadoServer->LerParametro(PEmpresa, PRevenda);
    if (PProposta == 0) return;
    const Params chave{{"Empresa", PEmpresa}, {"Revenda", PRevenda}};

    const std::optional<db::Row> parametro =
        Db().Query("select PRAZO_ENTREGA_VEICULO, QTD_ENTREGA_DIA, LISTA_PADRAO_ENTREGA, AGENDA_AUTO_NOVO_USADO, "
                   "AGENDA_AUTO_VENDA_DIRETA, AGENDA_AUTO_FROTISTA, AGENDA_AUTO_NORMAL, REVENDA_GRAVAR_AGENDA "
                   "from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                   chave)
            .FirstRow();
    // The lead time is in hours: it is divided by 24 below to become a fraction of days. Zero
    // switches automatic booking off.
    const int prazo = Inteiro(parametro, "PRAZO_ENTREGA_VEICULO");
    const int porDia = Inteiro(parametro, "QTD_ENTREGA_DIA");
    const int lista = Inteiro(parametro, "LISTA_PADRAO_ENTREGA");
    const std::string novoUsadoSwitch = Texto(parametro, "AGENDA_AUTO_NOVO_USADO", "T");
    // The inner join needs a VEI_VEICULO record for the proposal's vehicle; a proposal without one
    // gives no row here.
    const std::optional<db::Row> venda =
        Db().Query("select V.NOVO_USADO, P.TIPO_VENDA from VEI_VEICULO V join VEI_PROPOSTA P on P.EMPRESA = V.EMPRESA "
                   "and P.VEICULO = V.VEICULO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and "
                   "P.PROPOSTA = :Proposta",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Proposta", PProposta}})
            .FirstRow();
    const std::string novoUsado = Texto(venda, "NOVO_USADO");
    const std::string tipoVenda = Texto(venda, "TIPO_VENDA");
    // "T" lets every vehicle through whatever its NOVO_USADO holds, while "N" and "U" demand the
    // same letter on the vehicle. Any other switch value lets nothing through.
    const bool tipoVeiculoPassa = novoUsadoSwitch == "T" || (novoUsadoSwitch == "N" && novoUsado == "N") ||
                                  (novoUsadoSwitch == "U" && novoUsado == "U");
    // Each sale type answers to its own switch only. A sale of type "F" with AGENDA_AUTO_FROTISTA
    // at "N" is refused even if the other two switches are "S", and a type other than D, F or N is
    // always refused.
    const bool tipoVendaPassa = (tipoVenda == "D" && Texto(parametro, "AGENDA_AUTO_VENDA_DIRETA", "S") == "S") ||
                                (tipoVenda == "F" && Texto(parametro, "AGENDA_AUTO_FROTISTA", "S") == "S") ||
                                (tipoVenda == "N" && Texto(parametro, "AGENDA_AUTO_NORMAL", "S") == "S");
    const bool elegivel = tipoVeiculoPassa && tipoVendaPassa;

    // The user who delivers.
    int entregador = PUsuario;
    // The invoicing user delivers personally only if a salesman record of this branch has a
    // reception time and ENTREGA "S".
    const std::string entregaProprio =
        Db().Query("select first 1 ENTREGA from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "USUARIO = :Usuario and HORARIO_RECEPCAO is not null",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Usuario", PUsuario}})
            .OptionalScalar<std::string>()
            .value_or("");
    // Otherwise the lowest user number among the branch's active deliverers is taken, so the
    // choice stays the same from call to call while the records do. ATIVO counts as active when it
    // is "S", empty or null, and both the salesman and the user must pass. If nobody qualifies,
    // the minimum is null and the booking goes in with user 0.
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
    // An empty processing date means today.
    const double processamento =
        PDataProcessamento.empty() ? kdt::Date() : kdt::DiaDoTexto(PDataProcessamento);
    // Dates are day numbers whose fraction is the time of day. With a lead time of 48 hours at
    // 15:00 the candidate is the processing day + 0.625 + 2, so 15:00 two days later; with 12
    // hours it is + 1.125, so 03:00 on the next day.
    double candidato = processamento + kdt::Time() + prazo / 24.0;

    {
        bool marcado = false;
        const std::optional<double> ultimo =
            Db().Query("select max(DTA_CALENDARIO) from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda",
                       chave)
                .OptionalScalar<double>();
        std::vector<double> dias;
        // Only days of type "N" can be booked, starting with the candidate's own day. Its time is
        // floored away, since otherwise a candidate at 15:00 would miss the calendar row of that
        // same day. The list is collected completely before the loop starts to lock and count.
        for (const db::Row& d :
             Db().Query("select DTA_CALENDARIO from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "TIPO_DA_DATA = 'N' and DTA_CALENDARIO >= :Inicio order by DTA_CALENDARIO",
                        Params(chave).Add("Inicio", Value::Date(std::floor(candidato))))
                 .Rows())
            dias.push_back(std::floor(d["DTA_CALENDARIO"].AsDateTime()));
        // Days are tried from the earliest on, so sessions booking the same branch ask for the day
        // locks in the same order. A day found full stays locked as well until the transaction
        // ends.
        for (const double dia : dias) {
            if (ultimo && dia > *ultimo) break;
            // The lock must come before the count. With a limit of 5 and 4 bookings present, two
            // sessions counting without it would both see 4 and both insert, leaving 6.
            ReservaDiaAgenda(PEmpresa, PRevenda, dia);
            // The half-open range from this midnight to the next catches bookings at every time of
            // day. All bookings made under the invoicing branch count, whatever their SITUACAO and
            // whichever branch delivers.
            const int marcados =
                Db().Query("select count(*) from VEI_AGENDA_ENTREGA where EMPRESA = :Empresa and REVENDA = :Revenda "
                           "and DTA_ENTREGA_PREVISTA >= :Dia and DTA_ENTREGA_PREVISTA < :Seguinte",
                           Params(chave).Add("Dia", Value::Date(dia)).Add("Seguinte", Value::Date(dia + 1)))
                    .Scalar<int>();
            if (marcados < porDia) {
                // Only the day is replaced and the time is kept: a candidate of 45001.125 placed
                // on day 45003 becomes 45003.125.
                candidato = dia + (candidato - std::floor(candidato));
                marcado = true;
                break;
            }
            // If a later day in the list has room, only the fraction of this value survives,
            // because the line above puts that day in front of it. The whole days matter only when
            // the list runs out and the fallback below starts from here.
            candidato = dia + kdt::Time() + prazo / 24.0;
        }
        // Reached when the calendar has no working day from the candidate on, or when each one
        // tried was full. The candidate moves to the first working day not before its own date and
        // keeps its time; this step does not look at the day's load. If there is no such day, the
        // computed moment is stored as it is.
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
    // With "V" the default branch of the invoicing user delivers, not that of the chosen
    // deliverer. A user without a default branch leaves the invoicing branch in place.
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
    // The row stays keyed by the invoicing branch, and the delivering branch goes only into the
    // two _ENTREGA columns. The day's count and ExcluiAgendaEntrega both search by the invoicing
    // key, so changing it here would hide the booking from them. The planned date is written
    // twice, so the first promise remains readable in the _ORI column if the other one is moved.
    Db().Execute("insert into VEI_AGENDA_ENTREGA (EMPRESA, REVENDA, USUARIO, DTA_ENTREGA_PREVISTA, "
                 "DTA_ENTREGA_PREVISTA_ORI, VEICULO, PROPOSTA, DTA_ENTREGA_REAL, SITUACAO, TIPO_VENDA, OBSERVACAO, "
                 "EMPRESA_ENTREGA, REVENDA_ENTREGA) values (:Empresa, :Revenda, :Usuario, :Previsto, :Previsto, "
                 ":Veiculo, :Proposta, null, 'P', :TipoVenda, null, :EmpresaEntrega, :RevendaEntrega)",
                 Params(chave)
                     .Add("Usuario", entregador)
                     .Add("Previsto", Value::DateTime(candidato))
                     .Add("Veiculo", CodigoVeiculo(PVeiculo))
                     .Add("Proposta", PProposta)
                     .Add("TipoVenda", tipoVenda.empty() ? Value() : Value::String(tipoVenda))
                     .Add("EmpresaEntrega", empresaEntrega)
                     .Add("RevendaEntrega", revendaEntrega));

    if (UtilizaECommerceNissan) GravaStatusECommerce(PProposta);

    // The proposal's delivery check-list.
    if (lista != 0) {
        const Params proposta{{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Proposta", PProposta}};
        // The old list goes first, so booking the same proposal again does not double its items.
        // With no standard list configured, this block is skipped and an existing check-list stays
        // as it is.
        ExecutaPasso("delete from VEI_PROPOSTA_CHECK_LIST where EMPRESA = :Empresa and REVENDA = :Revenda and "
                     "PROPOSTA = :Proposta",
                     proposta, 124);
        // The item number serves as both SEQUENCIA and CHECKLIST, which keeps the order of the
        // standard list. Items start with STATUS "N", the value PovoaAgendaEntrega counts as
        // pending.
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

// Works back from the contact to the proposal, since the caller has no proposal number, and then
// deletes that proposal's booking of the vehicle. Only the agenda row is removed here; the
// check-list rows are not touched.
void TdmIntegraVeiculoServer::ExcluiAgendaEntrega(int PEmpresa, int PRevenda, int PContato,
                                                  const std::string& PVeiculo) {
    // The contact must also have an invoice header in FAT_MOVIMENTO_CAPA for the proposal to be
    // found. Otherwise the number is 0, which GravaAgendaEntrega never books, so the delete finds
    // none of its rows.
    const int proposta =
        Db().Query("select first 1 P.PROPOSTA from VEI_PROPOSTA P join FAT_MOVIMENTO_CAPA C on C.EMPRESA = P.EMPRESA "
                   "and C.REVENDA = P.REVENDA and C.CONTATO = P.CONTATO where C.EMPRESA = :Empresa and "
                   "C.REVENDA = :Revenda and C.CONTATO = :Contato",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", PContato}})
            .OptionalScalar<int>()
            .value_or(0);
    // The vehicle passes through the same CodigoVeiculo conversion as in the insert. Both sides
    // must keep using it, or the keys would no longer match.
    Db().Execute("delete from VEI_AGENDA_ENTREGA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "PROPOSTA = :Proposta and VEICULO = :Veiculo",
                 {{"Empresa", PEmpresa},
                  {"Revenda", PRevenda},
                  {"Proposta", proposta},
                  {"Veiculo", CodigoVeiculo(PVeiculo)}});
}

namespace {

// The first word, a blank, the first letter of the second word and ".".
std::string AbreviaNome(const std::string& nome) {
    const std::string limpo = kdt::Trim(nome);
    const auto fim = limpo.find(' ');
    // A single word has nothing to shorten and is returned trimmed; an empty name stays empty.
    if (fim == std::string::npos) return limpo;
    // Trimming the rest copes with several blanks between the words: "ANA   LIMA" gives "ANA L.".
    // Words after the second are dropped, so "MARIA DA SILVA" gives "MARIA D.".
    const std::string resto = kdt::Trim(limpo.substr(fim));
    return resto.empty() ? limpo.substr(0, fim) : limpo.substr(0, fim) + " " + kdt::Copy(resto, 1, 1) + ".";
}

// A row of the client's agenda packet, written by field name; a field the
// packet does not carry is skipped.
class LinhaAgenda {
public:
    // Starts with one null per field, so that position i of the values always belongs to field i
    // of the packet. A field nobody writes therefore reaches the client as null and does not shift
    // its neighbours.
    explicit LinhaAgenda(const nlohmann::json& campos) : campos_(campos) {
        valores_ = nlohmann::json::array();
        for (std::size_t i = 0; i < campos.size(); ++i) valores_.push_back(nullptr);
    }
    // Converts the value to the JSON form that the packet's field declares, not to the type the
    // database returned. Writing the same field again replaces the earlier value.
    void Poe(const std::string& nome, const db::Value& v) {
        const int i = Indice(nome);
        if (i < 0) return;
        const std::string tipo = campos_[i].value("type", std::string());
        // Null is handled before the type is looked at, so no conversion below ever receives one.
        if (v.IsNull()) {
            valores_[i] = nullptr;
        } else if (tipo == "date") {
            valores_[i] = kdt::DateToIso(v.AsDateTime());
        } else if (tipo == "datetime") {
            valores_[i] = kdt::DateTimeToIso(v.AsDateTime());
        } else if (tipo == "integer" || tipo == "bigint") {
            valores_[i] = v.AsInt64();
        } else if (tipo == "double") {
            valores_[i] = v.AsFloat();
        } else {
            // String fields end here, and so do fields with an unlisted type or with none at all.
            valores_[i] = v.AsString();
        }
    }
    // Text takes the same route through the field's declared type, so text written to an integer
    // field is converted as well.
    void Poe(const std::string& nome, const std::string& texto) { Poe(nome, db::Value::String(texto)); }
    void Limpa(const std::string& nome) { Poe(nome, db::Value()); }
    const nlohmann::json& Valores() const { return valores_; }

private:
    // Names are compared without regard to case and the first match wins; -1 tells Poe to skip the
    // value.
    int Indice(const std::string& nome) const {
        for (std::size_t i = 0; i < campos_.size(); ++i)
            if (kdt::SameText(campos_[i].value("name", std::string()), nome)) return static_cast<int>(i);
        return -1;
    }
    // Held by reference, so the packet's field list must outlive the row and must not change while
    // the row is in use.
    const nlohmann::json& campos_;
    nlohmann::json valores_;
};

}  // namespace

// Runs the caller's select and appends one display row per booking, filled by further lookups for
// user, vehicle, model, customer, salesman and check-list. The prdg values steer the output:
// prdgTipoPessoa 0 drops companies, 1 drops everyone else and other values keep all;
// prdgNomeCliente and prdgNomeVendedor shorten names at 0; prdgVendedor other than 0 shows the
// salesman's name in place of the login.
void TdmVeiculoAteServer::PovoaAgendaEntrega(transport::Packet& pcdsLocalAgenda, const std::string& pCommandText,
                                             int prdgVendedor, int prdgNomeVendedor, int prdgNomeCliente,
                                             int prdgTipoPessoa) {
    // The work is done on a copy and stored back at the very end, so an exception on the way
    // leaves the caller's packet as it was. A value that is not an object becomes an empty one and
    // fails the field test that follows.
    nlohmann::json pacote = pcdsLocalAgenda.value.is_object() ? pcdsLocalAgenda.value : nlohmann::json::object();
    if (!pacote.contains("fields") || !pacote["fields"].is_array())
        throw std::runtime_error("O pacote da agenda de entrega não tem campos.");
    // Rows already in the packet are kept and the new ones go behind them.
    if (!pacote.contains("rows") || !pacote["rows"].is_array()) pacote["rows"] = nlohmann::json::array();
    // This refers into pacote itself, so the field list has to stay in place until the last row is
    // built.
    const nlohmann::json& campos = pacote["fields"];
    auto primeira = [&](const std::string& sql, const Params& p) { return Db().Query(sql, p).FirstRow(); };
    // A missing row and a missing column both give a null value, so the lookups below can be
    // chained without testing each result.
    auto valor = [](const std::optional<db::Row>& r, const char* coluna) {
        const db::Value* v = r ? r->Find(coluna) : nullptr;
        return v ? *v : db::Value();
    };

    int sequencia = 0;
    for (const db::Row& a : Db().Query(pCommandText, Params{}).Rows()) {
        // The number is given before the person filter is applied, so dropped bookings leave gaps:
        // of three bookings with the second dropped, the client gets 1 and 3.
        ++sequencia;
        LinhaAgenda linha(campos);
        linha.Poe("SEQUENCIA", db::Value::Integer(sequencia));
        // The select may return fewer columns than these; an absent one simply leaves its field
        // null.
        for (const char* coluna : {"EMPRESA", "REVENDA", "USUARIO", "LOCALIZACAO", "PROPOSTA", "VEICULO",
                                   "DTA_ENTREGA_PREVISTA", "SITUACAO", "TIPO_VENDA", "OBSERVACAO", "DTA_ENTREGA_REAL",
                                   "EMPRESA_ENTREGA", "REVENDA_ENTREGA", "DTA_CONFIRMACAO_ENTREGA",
                                   "DTA_ENTREGA_PREVISTA_ORI"})
            if (const db::Value* v = a.Find(coluna)) linha.Poe(coluna, *v);
        const db::Value* pEmpresa = a.Find("EMPRESA");
        const db::Value* pRevenda = a.Find("REVENDA");
        // A key column missing from the select becomes null here. In SQL an equality with null is
        // never true, so the lookups using it find nothing and raise no error.
        const db::Value empresa = pEmpresa ? *pEmpresa : db::Value();
        const db::Value revenda = pRevenda ? *pRevenda : db::Value();
        const db::Value usuario = a.Find("USUARIO") ? a["USUARIO"] : db::Value();
        const db::Value proposta = a.Find("PROPOSTA") ? a["PROPOSTA"] : db::Value();
        const db::Value veiculo = a.Find("VEICULO") ? a["VEICULO"] : db::Value();

        const std::string login =
            valor(primeira("select LOGIN from GER_USUARIO where USUARIO = :Usuario", {{"Usuario", usuario}}), "LOGIN")
                .AsString();
        linha.Poe("NOME_USUARIO", login);

        // The vehicle, from its record or from the proposal.
        std::string modelo, cor, novoUsado, chassi, placa;
        // The search uses company and vehicle without the branch, so the record is found whichever
        // branch of the company it belongs to.
        const std::optional<db::Row> vei =
            primeira("select CHASSI, MODELO, COR, NOVO_USADO from VEI_VEICULO where EMPRESA = :Empresa and "
                     "VEICULO = :Veiculo",
                     {{"Empresa", empresa}, {"Veiculo", veiculo}});
        if (vei) {
            chassi = valor(vei, "CHASSI").AsString();
            modelo = valor(vei, "MODELO").AsString();
            cor = valor(vei, "COR").AsString();
            novoUsado = valor(vei, "NOVO_USADO").AsString();
            linha.Poe("CHASSI", chassi);
            const std::optional<db::Row> ficha =
                primeira("select ANO_FABRICACAO, ANO_MODELO, PLACA, COMBUSTIVEL from OFI_FICHA_SEGUIMENTO where "
                         "CHASSI = :Chassi",
                         {{"Chassi", chassi}});
            linha.Poe("ANO_FABRICA", valor(ficha, "ANO_FABRICACAO"));
            linha.Poe("ANO_MODELO", valor(ficha, "ANO_MODELO"));
            linha.Poe("COMBUSTIVEL", valor(ficha, "COMBUSTIVEL"));
            placa = valor(ficha, "PLACA").AsString();
            linha.Poe("PLACA", placa);
        } else {
            // Without a vehicle record the data comes from what was entered on the proposal.
            // Chassis and plate then stay empty, and the short description below has to do without
            // them.
            const std::optional<db::Row> pv =
                primeira("select MODELO, COR, ANO_FABRICA, ANO_MODELO, COMBUSTIVEL, NOVO_USADO from "
                         "VEI_PROPOSTA_VEICULO where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta",
                         {{"Empresa", empresa}, {"Revenda", revenda}, {"Proposta", proposta}});
            modelo = valor(pv, "MODELO").AsString();
            cor = valor(pv, "COR").AsString();
            novoUsado = valor(pv, "NOVO_USADO").AsString();
            linha.Poe("ANO_FABRICA", valor(pv, "ANO_FABRICA"));
            linha.Poe("ANO_MODELO", valor(pv, "ANO_MODELO"));
            linha.Poe("COMBUSTIVEL", valor(pv, "COMBUSTIVEL"));
        }
        linha.Poe("MODELO", modelo);
        linha.Poe("COR", cor);
        linha.Poe("NOVO_USADO", novoUsado);
        // The left join keeps the model's description available even if its family is missing.
        const std::optional<db::Row> mod =
            primeira("select M.DES_MODELO, F.DES_FAMILIA from VEI_MODELO M left join VEI_FAMILIA F on F.EMPRESA = "
                     "M.EMPRESA and F.FAMILIA = M.FAMILIA where M.EMPRESA = :Empresa and M.MODELO = :Modelo",
                     {{"Empresa", empresa}, {"Modelo", modelo}});
        const std::string desModelo = valor(mod, "DES_MODELO").AsString();
        linha.Poe("DES_MODELO", desModelo);
        linha.Poe("DES_FAMILIA", valor(mod, "DES_FAMILIA"));
        std::string desCor;
        // The colour code is text, but the colour table is searched by number. The test is needed
        // because std::stoi throws on text such as "AB"; for such codes the description stays
        // empty.
        if (!kdt::Trim(cor).empty() && kdt::IsNumber(kdt::Trim(cor))) {
            desCor = valor(primeira("select DES_COR from VEI_COR where EMPRESA = :Empresa and COR = :Cor",
                                    {{"Empresa", empresa}, {"Cor", std::stoi(kdt::Trim(cor))}}),
                           "DES_COR")
                         .AsString();
            linha.Poe("DES_COR", desCor);
        }

        // The proposal's contact and customer, and its salesman.
        const std::optional<db::Row> prop =
            primeira("select REVENDA, CONTATO, VENDEDOR from VEI_PROPOSTA where EMPRESA = :Empresa and "
                     "REVENDA = :Revenda and PROPOSTA = :Proposta",
                     {{"Empresa", empresa}, {"Revenda", revenda}, {"Proposta", proposta}});
        bool descarta = false;
        if (prop) {
            const std::optional<db::Row> contato =
                primeira("select CONTATO, CLIENTE from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda "
                         "and CONTATO = :Contato",
                         {{"Empresa", empresa}, {"Revenda", valor(prop, "REVENDA")}, {"Contato", valor(prop, "CONTATO")}});
            linha.Poe("CONTATO", valor(contato, "CONTATO"));
            linha.Poe("CLIENTE", valor(contato, "CLIENTE"));
            const std::optional<db::Row> cliente =
                primeira("select NOME, FISJUR, DDD_TELEFONE, TELEFONE, RAMAL, DDD_CELULAR, CELULAR, E_MAIL_CASA, "
                         "E_MAIL_TRABALHO from FAT_CLIENTE where CLIENTE = :Cliente",
                         {{"Cliente", valor(contato, "CLIENTE")}});
            if (cliente) {
                const bool juridica = valor(cliente, "FISJUR").AsString() == "J";
                // Only a customer that was actually found can be filtered out. A booking without
                // proposal, contact or customer record passes under every setting.
                if ((prdgTipoPessoa == 0 && juridica) || (prdgTipoPessoa == 1 && !juridica)) descarta = true;
                const std::string nome = valor(cliente, "NOME").AsString();
                linha.Poe("NOME_CLIENTE", prdgNomeCliente == 0 ? AbreviaNome(nome) : nome);
                // The phone parts are turned into whole numbers, with the null test first so that
                // a missing number stays null and is not converted.
                for (const char* coluna : {"DDD_TELEFONE", "TELEFONE", "RAMAL", "DDD_CELULAR", "CELULAR"})
                    linha.Poe(coluna, valor(cliente, coluna).IsNull()
                                          ? db::Value()
                                          : db::Value::Int64(valor(cliente, coluna).AsInt64()));
                linha.Poe("E_MAIL_CASA", valor(cliente, "E_MAIL_CASA"));
                linha.Poe("E_MAIL_TRABALHO", valor(cliente, "E_MAIL_TRABALHO"));
                const std::optional<db::Row> pf =
                    primeira("select DDD_COMERCIAL, TELEFONE_COMERCIAL from FAT_PESSOA_FISICA where CLIENTE = :Cliente",
                             {{"Cliente", valor(contato, "CLIENTE")}});
                if (pf) {
                    linha.Poe("DDD_COMERCIAL", valor(pf, "DDD_COMERCIAL"));
                    linha.Poe("TELEFONE_COMERCIAL", valor(pf, "TELEFONE_COMERCIAL"));
                }
            }
        }
        // Leaving here spares a dropped booking the salesman and check-list queries.
        if (descarta) continue;
        const std::optional<db::Row> vendedor =
            prop ? primeira("select VENDEDOR, USUARIO, NOME from FAT_VENDEDOR where EMPRESA = :Empresa and "
                            "REVENDA = :Revenda and VENDEDOR = :Vendedor",
                            {{"Empresa", empresa}, {"Revenda", valor(prop, "REVENDA")}, {"Vendedor", valor(prop, "VENDEDOR")}})
                 : std::nullopt;
        // The login of the booking's user stands in when no salesman is found, and it is then
        // shown in full.
        std::string nomeVendedor = login;
        if (vendedor) {
            linha.Poe("VENDEDOR", valor(vendedor, "VENDEDOR"));
            linha.Poe("USUARIO_VENDEDOR", valor(vendedor, "USUARIO"));
            // The salesman's name is cut to 20 characters before any shortening. With prdgVendedor
            // at 0 the login is kept, and the next line may still shorten it.
            if (prdgVendedor != 0) nomeVendedor = kdt::Copy(valor(vendedor, "NOME").AsString(), 1, 20);
            if (prdgNomeVendedor == 0) nomeVendedor = AbreviaNome(nomeVendedor);
        } else {
            linha.Limpa("VENDEDOR");
            linha.Limpa("USUARIO_VENDEDOR");
        }
        linha.Poe("NOME_VENDEDOR", nomeVendedor);

        const int pendentes =
            Db().Query("select count(*) from VEI_PROPOSTA_CHECK_LIST where EMPRESA = :Empresa and REVENDA = :Revenda "
                       "and PROPOSTA = :Proposta and STATUS = 'N'",
                       {{"Empresa", empresa}, {"Revenda", revenda}, {"Proposta", proposta}})
                .Scalar<int>();
        // With nothing pending the field stays null and does not show a 0.
        if (pendentes > 0) linha.Poe("CHECKLIST", db::Value::Integer(pendentes));

        const std::string corCurta = AbreviaNome(desCor);
        // A new vehicle is identified by characters 12 to 17 of its chassis, any other by its
        // plate. For chassis "ABCDEFGHIJKLMNOPQ", model "SEDAN" and colour "AZUL CLARO" the result
        // is "LMNOPQ SEDAN-AZUL C.". The text is limited to 40 characters, and the trim afterwards
        // removes the leading blank left by an empty chassis or plate.
        const std::string basica = novoUsado == "N" ? kdt::Copy(kdt::Copy(chassi, 12, 6) + " " + desModelo + "-" + corCurta, 1, 40)
                                                    : kdt::Copy(placa + " " + desModelo + "-" + corCurta, 1, 40);
        linha.Poe("DES_BASICA", kdt::Trim(basica));
        const db::Value* confirmacao = a.Find("DTA_CONFIRMACAO_ENTREGA");
        // A missing column, a null and a zero date all count as not confirmed.
        linha.Poe("CONFIRMADA", confirmacao && !confirmacao->IsNull() && confirmacao->AsDateTime() > 0 ? "S" : "N");
        pacote["rows"].push_back(linha.Valores());
    }
    pcdsLocalAgenda.value = std::move(pacote);
}

}  // namespace dms
