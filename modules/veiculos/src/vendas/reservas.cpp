// Releasing the reservations of a company whose end has passed, and telling
// the salesmen of rental reservations what was cancelled and what still runs.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/veiculo_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "vendas.h"

namespace dms {

namespace {

// One rental reservation as the salesmen's messages list it.
struct ReservaLocacao {
    // The user of the salesman who made the reservation: the addressee of the message and the
    // first sort key.
    int usuario = 0;
    std::string tipo;  // "P" rental proposal, "C" rental contract
    std::string numero;
    std::string veiculo;
    // Dates are kept as formatted text, since they are only printed; a null date is an empty text.
    std::string dtaReserva;
    std::string dtaFim;
    std::string observacao;
};

const char* const kCabecalho = "TIPO\t\tCONTRATO\tVEÍCULO\t\tRESERVA\tVENCIMENTO\tOBSERVAÇÃO";

// The rental reservations of the company, expired ones or running ones,
// ordered by user, kind and number.
std::vector<ReservaLocacao> ReservasLocacao(db::Connection& db, int empresa, kdt::TDateTime momento,
                                            const std::string& veiculo, bool vencidas) {
    // The inner join ties each reservation to its salesman, because the message needs that
    // salesman's user. A reservation whose salesman is not found in the vehicle's branch of origin
    // is left out of the list.
    std::string sql =
        "select F.USUARIO, V.LOC_PROPOSTA_RESERVA, V.LOC_CONTRATO_RESERVA, V.VEICULO, V.DTA_RESERVA, "
        "V.DTA_FIM_RESERVA, V.OBSERVACAO_RESERVA from VEI_VEICULO V join FAT_VENDEDOR F on F.EMPRESA = V.EMPRESA "
        "and F.REVENDA = V.REVENDA_ORIGEM and F.VENDEDOR = V.VENDEDOR_RESERVA where V.EMPRESA = :Empresa and "
        "V.RESERVADO = 'S' and (V.LOC_PROPOSTA_RESERVA is not null or V.LOC_CONTRATO_RESERVA is not null) and ";
    // The two conditions split the reservations without overlap: an end before the moment is
    // expired, while an end equal to it, or no end at all, is still running.
    sql += vencidas ? "V.DTA_FIM_RESERVA < :Momento" : "(V.DTA_FIM_RESERVA is null or V.DTA_FIM_RESERVA >= :Momento)";
    db::Params p{{"Empresa", empresa}, {"Momento", db::Value::DateTime(momento)}};
    // The vehicle narrows only the expired list; for the running list the argument has no effect.
    if (vencidas && !veiculo.empty()) {
        sql += " and V.VEICULO = :Veiculo";
        p.Add("Veiculo", veiculo);
    }
    std::vector<ReservaLocacao> lista;
    for (const db::Row& r : db.Query(sql, p).Rows()) {
        ReservaLocacao x;
        x.usuario = r.Get<int>("USUARIO");
        // The query requires at least one of the two numbers, so a missing proposal means a
        // contract. If both are filled the kind is "P".
        x.tipo = r["LOC_PROPOSTA_RESERVA"].IsNull() ? "C" : "P";
        x.numero = r.Get<std::string>("LOC_PROPOSTA_RESERVA") + r.Get<std::string>("LOC_CONTRATO_RESERVA");
        x.veiculo = r.Get<std::string>("VEICULO");
        if (!r["DTA_RESERVA"].IsNull())
            x.dtaReserva = kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", r["DTA_RESERVA"].AsDateTime());
        if (!r["DTA_FIM_RESERVA"].IsNull())
            x.dtaFim = kdt::FormatDateTime("dd/mm/yyyy", r["DTA_FIM_RESERVA"].AsDateTime());
        x.observacao = r.Get<std::string>("OBSERVACAO_RESERVA");
        lista.push_back(std::move(x));
    }
    // The caller builds one message per run of equal users, so sorting by user first is what keeps
    // a salesman from getting several. Numbers compare as text, which puts "10" before "9".
    std::stable_sort(lista.begin(), lista.end(), [](const ReservaLocacao& a, const ReservaLocacao& b) {
        if (a.usuario != b.usuario) return a.usuario < b.usuario;
        if (a.tipo != b.tipo) return a.tipo < b.tipo;
        return a.numero < b.numero;
    });
    return lista;
}

std::string Linha(const ReservaLocacao& r) {
    return std::string(r.tipo == "P" ? "Proposta" : "Contrato") + "\t" + kdt::AlinhaEsq(r.numero, 18) + "\t" +
           kdt::AlinhaEsq(r.veiculo, 30) + "\t" + r.dtaReserva + "\t" + r.dtaFim + "\t" + r.observacao;
}

}  // namespace

namespace veiculos {

// The second part, with its own header, appears only when there are running reservations; the
// first part is written whatever the list holds.
std::string MensagemReservasVencidas(const std::vector<std::string>& canceladas,
                                     const std::vector<std::string>& aVencer) {
    std::string texto =
        "Vencimento de reservas de veículos de locações\n\nAs reservas de veículos a seguir foram canceladas devido "
        "ao seu vencimento:\n\n";
    texto += kCabecalho;
    texto += "\n";
    for (const std::string& l : canceladas) texto += l + "\t\n";
    if (!aVencer.empty()) {
        texto += "\n" + std::string(136, '-') + "\nLista de reservas a vencer:\n\n" + kCabecalho + "\n";
        for (const std::string& l : aVencer) texto += l + "\n";
    }
    return texto;
}

}  // namespace veiculos

// Lists the expired rental reservations, releases the expired ones in three tables, then sends one
// message per salesman. An invalid PData raises before the database is touched. An empty PVeiculo
// means the whole company.
void TdmVeiculoServer::CancelaReservasVencidas(int PEmpresa, const std::string& PData, const std::string& PVeiculo) {
    kdt::TDateTime momento = 0;
    try {
        momento = kdt::StrToDateTime(PData);
    } catch (const std::exception&) {
        throw std::runtime_error("'" + PData + "' não é uma data e hora válida.");
    }
    ReconectaDatasets();
    db::Connection& db = Db();
    // Must be read before the updates, which clear RESERVADO, the salesman and the rental numbers
    // this query selects by. Read afterwards, the released reservations would be missing from the
    // messages.
    const std::vector<ReservaLocacao> vencidas = ReservasLocacao(db, PEmpresa, momento, PVeiculo, true);

    const std::string cancelaBanco =
        db.Query("select CANCELA_RESERVA_BANCO from GER_EMPRESA where EMPRESA = :Empresa", {{"Empresa", PEmpresa}})
            .OptionalScalar<std::string>()
            .value_or("");
    // The updates are skipped only when the company's flag is "S", no rental reservation has
    // expired and no vehicle was given. A company that is not found counts as not "S", so its
    // updates run.
    if (cancelaBanco != "S" || !vencidas.empty() || !PVeiculo.empty()) {
        db::Params p{{"Empresa", PEmpresa}, {"Momento", db::Value::DateTime(momento)}};
        // Added only together with the condition that uses it, so the parameters match the
        // statement's text in both cases.
        if (!PVeiculo.empty()) p.Add("Veiculo", PVeiculo);
        const std::string doVeiculo = PVeiculo.empty() ? "" : " and VEICULO = :Veiculo";
        // A vehicle keeps its reservation when its situation is located in 'V' or when it has a
        // proposal in situation 2 or 5. A reservation without an end does not match either,
        // because a comparison with null is not true in SQL.
        db.Execute("update VEI_VEICULO set CLIENTE_RESERVA = null, EMPRESA_VENDEDOR_RESERVA = null, "
                   "REVENDA_VENDEDOR_RESERVA = null, VENDEDOR_RESERVA = null, DTA_RESERVA = null, "
                   "DTA_FIM_RESERVA = null, OBSERVACAO_RESERVA = null, TIPO_RESERVA = null, "
                   "LOC_PROPOSTA_RESERVA = null, LOC_CONTRATO_RESERVA = null, RESERVADO = 'N' "
                   "where EMPRESA = :Empresa and RESERVADO = 'S' and DTA_FIM_RESERVA < :Momento" +
                       doVeiculo +
                       " and not exists (select 1 from VEI_SITUACAO S where S.EMPRESA = VEI_VEICULO.EMPRESA and "
                       "S.SITUACAO = VEI_VEICULO.SITUACAO and S.LOCALIZACAO = 'V') and not exists (select 1 from "
                       "VEI_PROPOSTA P where P.EMPRESA = VEI_VEICULO.EMPRESA and P.VEICULO = VEI_VEICULO.VEICULO "
                       "and P.SITUACAO in ('2', '5'))",
                   p);
        // Here an open proposal is matched by the order's number, not by the vehicle, since this
        // table holds orders.
        db.Execute("update VEI_PEDIDO set CLIENTE_RESERVA = null, REVENDA_RESERVA = null, VENDEDOR_RESERVA = null, "
                   "DTA_FIM_RESERVA = null, OBSERVACAO = null where EMPRESA = :Empresa and DTA_FIM_RESERVA < :Momento" +
                       doVeiculo +
                       " and not exists (select 1 from VEI_PROPOSTA P where P.EMPRESA = VEI_PEDIDO.EMPRESA and "
                       "P.PEDIDO = VEI_PEDIDO.PEDIDO and P.SITUACAO in ('2', '5'))",
                   p);
        // The vehicle column has another name in this table, so the condition is built again.
        // Clearing the end date also keeps a cancelled row from matching in the next run.
        db.Execute("update VEI_PRE_RESERVA set SITUACAO = 'C', VENDEDOR_PRE_RESERVA = null, DTA_FIM_RESERVA = null, "
                   "OBSERVACAO = null where EMPRESA = :Empresa and DTA_FIM_RESERVA < :Momento" +
                       (PVeiculo.empty() ? std::string() : std::string(" and COD_VEICULO = :Veiculo")),
                   p);
    }
    // Messages concern rental reservations only; other expired reservations have been released
    // above without one.
    if (vencidas.empty()) return;

    std::size_t i = 0;
    while (i < vencidas.size()) {
        const int usuario = vencidas[i].usuario;
        std::vector<std::string> canceladas;
        // Advances the outer index over all rows of one user. Users 3, 3 and 7 give two messages,
        // the first with two lines. The first row matches its own user, so each pass moves on and
        // the outer loop ends.
        for (; i < vencidas.size() && vencidas[i].usuario == usuario; ++i) canceladas.push_back(Linha(vencidas[i]));
        std::vector<std::string> aVencer;
        for (const ReservaLocacao& r : ReservasLocacao(db, PEmpresa, momento, "", false)) aVencer.push_back(Linha(r));
        // Dated with the moment received, not the clock, so the message agrees with the limit used
        // for the cancellation. Without an application object the sender is 0.
        db.Execute("insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, "
                   "SITUACAO) values (:Data, :Origem, :Destino, :Assunto, :Mensagem, 'N')",
                   {{"Data", db::Value::DateTime(momento)},
                    {"Origem", Aplicacao ? Aplicacao->Usuario() : 0},
                    {"Destino", usuario},
                    {"Assunto", "Vencimento de reservas de veículos"},
                    {"Mensagem", veiculos::MensagemReservasVencidas(canceladas, aVencer)}});
    }
}

}  // namespace dms
