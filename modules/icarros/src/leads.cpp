// The leads of the site: the one-shot list of company 1, branch 1 (service
// 20) and the lead batch (service 21), which walks every branch with an
// active publishing plan, asks for the leads since one hour before its last
// search, turns each lead entry into a customer-care contact, records the
// search time of each branch that got leads, and ends with the pending sale
// transmission.
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "kdt/dates.h"
#include "kdt/strings.h"
#include "servico_comum.h"

namespace dms {

namespace {

using namespace icarros;

// Caption given to Falha when the lead batch stops on an exception.
constexpr const char* kLegendaLote = "Obtém Leads Desde Data";
// Upper limit for a contact's description, applied after the message and the title have been
// joined.
constexpr std::size_t kTamanhoDescricao = 2000;
// Dates are counted in days, so one hour is 1/24, about 0.0417. Noon as 100.5 minus this gives
// 100.4583, which is 11:00.
constexpr double kUmaHora = 1.0 / 24.0;

// Reads a loosely typed value as a double and gives 0.0 for a missing, null or unreadable one, so
// callers can't tell an absent value from a real zero. Text goes through std::stod, whose
// exceptions for non-numeric or out-of-range input end here: "abc" gives 0. Booleans, arrays and
// objects give 0 too.
double NumeroDeVariante(const Variante& v) {
    if (!v || v->is_null()) return 0.0;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        try {
            return std::stod(v->get<std::string>());
        } catch (const std::exception&) {
            return 0.0;
        }
    }
    return 0.0;
}

}  // namespace

void TICarrosMetodosClass::ICarrosServico20(db::Connection& pSQLConnection) {
    // The template arguments choose the request and reply classes, so they must stay the pair that
    // belongs to service number 20.
    Executa<TEnvioServico20Class, TRetornoServico20Class>(pSQLConnection, 1, 1, 20, "Obtém Leads", {}, {});
}

// Finds the vehicle model behind an ad. The result is empty when the id is absent, unreadable,
// zero or negative (no query is run then), when no row matches, or when the model is null. It
// queries through Conexao(), so the connection has to be set first.
std::string TICarrosMetodosClass::ModeloDoAnuncio(const Variante& anuncioId) {
    const double id = NumeroDeVariante(anuncioId);
    if (id <= 0) return {};
    const auto linha = Conexao()
                           .Query("select VEI.MODELO from ICA_ANUNCIO ANU join VEI_VEICULO VEI on "
                                  "VEI.EMPRESA = ANU.EMPRESA and VEI.VEICULO = ANU.VEICULO where ANU.ID = :Id",
                                  {{"Id", TextoDeVariante(anuncioId)}})
                           .FirstRow();
    return linha && !(*linha)[0].IsNull() ? (*linha)[0].AsString() : std::string();
}

// Appends to contatosPv without clearing it, so the contacts of successive branches add up. A lead
// with two usable ad entries and one financing entry gives three contacts; a lead with neither
// kind gives none.
void TICarrosMetodosClass::ContatosDosLeads(const TRetornoServico21Class& retorno, int empresa, int revenda) {
    for (const auto& lead : retorno.Leads) {
        // Fills the fields both kinds of entry share. It captures the current lead by reference
        // and is called only within the same iteration.
        const auto contato = [&](const std::string& mensagem, const std::string& titulo, const Variante& anuncioId) {
            TContato c;
            c.Empresa = Json(empresa);
            c.Revenda = Json(revenda);
            c.Nome = lead->nome;
            c.Email = lead->email;
            c.CPF = NumeroDeVariante(lead->cpf);
            c.Telefones = lead->telefones;
            c.Modelo = ModeloDoAnuncio(anuncioId);
            c.Descricao = kdt::Copy(kdt::Trim(mensagem + "\r\n" + titulo), 1, kTamanhoDescricao);
            return c;
        };
        for (const auto& entrada : lead->leadsAnuncio) {
            // Skipping before the contact is built also saves the model query.
            if (entrada->leadId <= 0) continue;
            TContato c = contato(entrada->mensagem, entrada->titulo, entrada->anuncioId);
            c.LeadId = entrada->leadId;
            // Without a price, PrecoPretendido keeps the value a new TContato has.
            if (entrada->precoVeiculo && !entrada->precoVeiculo->is_null())
                c.PrecoPretendido = NumeroDeVariante(entrada->precoVeiculo);
            c.preanaliseFinanciamento = entrada->preanaliseFinanciamento;
            contatosPv.push_back(std::move(c));
        }
        for (const auto& entrada : lead->leadsFinanciamento) {
            TContato c = contato(entrada->mensagem, entrada->titulo, entrada->anuncioId);
            c.FinanciamentoId = entrada->fichaFinanciamentoId;
            c.PrecoPretendido = static_cast<double>(entrada->precoVeiculo);
            c.preanaliseFinanciamento = false;
            contatosPv.push_back(std::move(c));
        }
    }
}

void TICarrosMetodosClass::ICarrosServico21(db::Connection& pSQLConnection) {
    SetaConexao(pSQLConnection, 1, 1);
    contatosPv.clear();
    try {
        // The exists test returns a branch once even when several of its plans match. A null
        // priority counts as 0, so a plan needs at least one priority above zero. The numeric
        // dealer id is cast to text to be compared with the trimmed branch column.
        const auto revendas =
            Conexao()
                .Query("select REV.EMPRESA, REV.REVENDA, REV.CNPJ, REV.ID_NO_ICARROS, REV.DTA_ULT_BUSCA_ICARROS_CONT "
                       "from GER_REVENDA REV where exists (select 1 from ICA_PLANO_REVENDA PLA where "
                       "cast(PLA.ID_DEALER as varchar(30)) = trim(REV.ID_NO_ICARROS) and "
                       "(coalesce(PLA.PRIORIDADE1, 0) > 0 or coalesce(PLA.PRIORIDADE2, 0) > 0 or "
                       "coalesce(PLA.PRIORIDADE3, 0) > 0 or coalesce(PLA.PRIORIDADE4, 0) > 0 or "
                       "coalesce(PLA.PRIORIDADE5, 0) > 0)) order by REV.EMPRESA, REV.REVENDA")
                .Rows();
        for (const auto& r : revendas) {
            const int empresa = static_cast<int>(r["EMPRESA"].AsInt64());
            const int revenda = static_cast<int>(r["REVENDA"].AsInt64());
            const db::Value& ultima = r["DTA_ULT_BUSCA_ICARROS_CONT"];
            // A branch never searched starts at midnight today, because floor drops the time of
            // day. Otherwise a last search at 14:30 gives a start at 13:30.
            const kdt::TDateTime inicio =
                ultima.IsNull() ? std::floor(Agora()) : ultima.AsDateTime() - kUmaHora;

            TEnvioServico21Class envio;
            envio.CNPJ = r["CNPJ"].IsNull() ? std::string() : r["CNPJ"].AsString();
            envio.DealerID = static_cast<std::int32_t>(kdt::StrToIntDef(kdt::Trim(r["ID_NO_ICARROS"].AsString()), 0));
            // In this format "nn" is minutes, so 13:30:00 ends the text as 133000.
            envio.DataInicio = kdt::FormatDateTime("yyyymmddhhnnss", inicio);
            sPvEnvio = envio.AsJSON(false, false);
            sPvRetorno = zuredaduvoz::DLL_Integra_iCarros(21, sPvEnvio);
            // Passed on before parsing, so a reply that AssignFromJSON rejects has already been
            // handed over.
            GravaLogLeads(sPvRetorno, "");
            TRetornoServico21Class retorno;
            retorno.AssignFromJSON(sPvRetorno);
            // The search time stays as it was, so the next run asks again from the same point.
            if (retorno.Leads.empty()) continue;
            ContatosDosLeads(retorno, empresa, revenda);
            // Runs after the contacts are built, so an exception there leaves the old time in
            // place. The hour taken off the next start covers leads that arrive between the
            // request and this update.
            ExecutaSQL("update GER_REVENDA set DTA_ULT_BUSCA_ICARROS_CONT = :Agora where EMPRESA = :Empresa and "
                       "REVENDA = :Revenda",
                       {{"Agora", db::Value::DateTime(Agora())}, {"Empresa", empresa}, {"Revenda", revenda}});
        }
    } catch (const std::exception& e) {
        Falha(kLegendaLote, e.what());
    }
    // Outside the try, so it also runs after a caught failure, provided Falha returns.
    BuscaNotasPendentesTransmissaoVendas();
}

}  // namespace dms
