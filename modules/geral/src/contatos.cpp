// Customer-care contacts of the general module: bulk creation over the
// salespeople in turn within their daily limits, single campaign contacts,
// closing after-sales and telephone contacts, and the customer-care switches.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/geral_server.h"
#include "dms/transport/module.h"
#include "dms/transport/numero_inteiro.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rzgeral01/rzgeral01.h"

namespace dms {

namespace {

using Json = nlohmann::json;

// The callback may be null; the message is then dropped, and the caller still has to stop the work
// itself, as GravaContatoCampanha does by throwing.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(Json(texto));
}

// A data packet read by field name.
class Pacote {
public:
    // Maps each field name, in upper case, to its column position. A name that occurs twice keeps
    // the later position. Without a valid "rows" array the packet counts as empty. The object
    // keeps a pointer into the JSON it was given, so that JSON must outlive it.
    explicit Pacote(const Json& p) {
        if (p.is_object() && p.contains("fields") && p["fields"].is_array()) {
            int i = 0;
            for (const auto& f : p["fields"]) campos_[kdt::UpperCase(f.value("name", ""))] = i++;
        }
        if (p.is_object() && p.contains("rows") && p["rows"].is_array()) linhas_ = &p["rows"];
    }
    std::size_t Linhas() const { return linhas_ ? linhas_->size() : 0; }
    // The names are stored in upper case and looked up as given, so callers must pass them in
    // upper case.
    bool Tem(const std::string& campo) const { return campos_.count(campo) != 0; }
    // Answers null for an unknown field and for a row too short to hold it, which the typed
    // readers below turn into their defaults. The row index is not checked: it must be below
    // Linhas().
    const Json* Valor(std::size_t linha, const std::string& campo) const {
        auto it = campos_.find(campo);
        if (it == campos_.end() || !linhas_) return nullptr;
        const Json& row = (*linhas_)[linha];
        if (!row.is_array() || it->second >= static_cast<int>(row.size())) return nullptr;
        return &row[it->second];
    }
    // Numbers are whole and in range, as a text would have to be: anything
    // else is refused the way StrToInt refuses a text.
    int Inteiro(std::size_t linha, const std::string& campo, int padrao = 0) const {
        // A missing field, a null and a blank text give padrao, while a text with content has to
        // convert.
        const Json* v = Valor(linha, campo);
        if (!v || v->is_null()) return padrao;
        if (v->is_number()) {
            const std::int64_t n = Numero(*v);
            // Numero accepts 64 bits, so the narrower range is tested before the cast: 3000000000
            // is refused here instead of wrapping to a negative number.
            if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) Recusa(*v);
            return static_cast<int>(n);
        }
        if (v->is_string()) {
            const std::string s = kdt::Trim(v->get<std::string>());
            return s.empty() ? padrao : kdt::StrToInt(s);
        }
        // Booleans, objects and arrays are not refused; they count as no value.
        return padrao;
    }
    // A customer code: whole, never cut to 32 bits.
    std::int64_t Codigo(std::size_t linha, const std::string& campo) const {
        // Missing, null and blank codes read as 0, and so do JSON values that are neither number
        // nor text.
        const Json* v = Valor(linha, campo);
        if (!v || v->is_null()) return 0;
        if (v->is_number()) return Numero(*v);
        const std::string s = v->is_string() ? kdt::Trim(v->get<std::string>()) : std::string();
        return s.empty() ? 0 : kdt::StrToInt64(s);
    }
    // Text comes back untrimmed. A value of another type is given as its JSON text, so a chassis
    // sent as the number 123 reads as "123".
    std::string Texto(std::size_t linha, const std::string& campo) const {
        const Json* v = Valor(linha, campo);
        if (!v || v->is_null()) return {};
        if (v->is_string()) return v->get<std::string>();
        return v->dump();
    }

private:
    [[noreturn]] static void Recusa(const Json& v) {
        throw kdt::ConvertError("'" + v.dump() + "' is not a valid integer value");
    }
    static std::int64_t Numero(const Json& v) {
        // WholeInt64 answers nothing for a number that is not a whole 64-bit value. It is refused
        // rather than rounded, so a code cannot silently turn into another one.
        const std::optional<std::int64_t> n = transport::WholeInt64(v);
        if (!n) Recusa(v);
        return *n;
    }

    std::map<std::string, int> campos_;
    const Json* linhas_ = nullptr;
};

// "emp.rev.num" entries of a comma list, apostrophes removed; entries that
// are not three whole numbers are refused.
std::vector<std::tuple<int, int, int>> Trios(const std::string& lista) {
    std::vector<std::tuple<int, int, int>> out;
    std::string limpa;
    // Quotes go before the split, so '1.1.20','1.2.35' and 1.1.20,1.2.35 give the same entries.
    for (char c : lista)
        if (c != '\'') limpa += c;
    for (const std::string& item : kdt::StringToStringList(limpa, ",", "")) {
        if (item.empty()) continue;
        std::vector<int> partes;
        std::size_t p = 0;
        // Cuts the entry at its points: "1.2.35" gives 1, 2 and 35. The test is <= so that an
        // entry ending in a point, such as "1.2.", still yields its empty last part and is refused
        // by the conversion instead of passing as shorter.
        while (p <= item.size()) {
            std::size_t q = item.find('.', p);
            if (q == std::string::npos) q = item.size();
            partes.push_back(kdt::StrToInt(kdt::Trim(item.substr(p, q - p))));
            p = q + 1;
        }
        if (partes.size() != 3) throw std::runtime_error("Entrada inválida na lista: " + item);
        out.emplace_back(partes[0], partes[1], partes[2]);
    }
    return out;
}

// Dates are day counts with the time as fraction, so the floor leaves midnight of the same day:
// 45000.75, which is 18:00, becomes 45000.
double Dia(double d) { return std::floor(d); }

}  // namespace

// The state of one bulk distribution.
struct TdmGeralServer::Distribuicao {
    // Decides whether DistribuiContatos looks for a free day itself. When it is off, diasUteis
    // stays empty and the date given by the client goes on unchanged.
    bool usaLimite = false;
    std::vector<double> diasUteis;  // the working-day cache, in date order
    std::vector<int> rodizio;       // round-robin salespeople
    // Index into rodizio of the salesperson whose turn it is; Avanca keeps it below the size of
    // the list.
    std::size_t posicao = 0;
    std::set<std::tuple<int, int, int, std::int64_t>> vinculos;  // EMPRESA;REVENDA;VENDEDOR;CLIENTE
    // Company, branch and salesperson, in the order the client listed them. The order matters:
    // EscolheVendedor takes the first one linked to the customer.
    std::vector<std::tuple<int, int, int>> selecionados;
    // Turns on the search for the salesperson of the customer's latest contact.
    bool encaminharUltimo = false;
    // Narrows that search by function: 0 takes FUNCAO 'O', 1 takes 'V', and another value applies
    // no such filter.
    int tipoEncaminhamento = 0;
    // With 0 the salesperson of the latest contact replaces a linked one; with another value the
    // search runs just for customers without a link.
    int prioridade = 0;
    // Company, branch and department entries allowed in that search; an empty list allows every
    // department.
    std::vector<std::tuple<int, int, int>> departamentos;

    // Reading the turn does not move it, because one customer's date search and the writing of the
    // contact must both see the same salesperson. An empty list is an error here, but a run in
    // which every customer finds a chosen salesperson never asks.
    int Atual() const {
        if (rodizio.empty()) throw std::runtime_error("Nenhum vendedor informado para o rodízio dos contatos.");
        return rodizio[posicao];
    }
    // Wraps at the end: with three salespeople, position 2 is followed by 0. The guard avoids a
    // remainder by zero, which a run without a list would reach when its customers were all given
    // to chosen salespeople.
    void Avanca() {
        if (!rodizio.empty()) posicao = (posicao + 1) % rodizio.size();
    }
};

const transport::MethodTable& TdmGeralServer::MetodosContatos() {
    using M = TdmGeralServer;
    using transport::Method;
    // The table is built on the first call and then shared, so the returned reference stays valid.
    // The text is the name under which a method is registered, so renaming it changes the
    // interface even when the member keeps its name.
    static const transport::MethodTable table{
        Method("DistribuiContatos", &M::DistribuiContatos),
        Method("GravaContatoCampanha", &M::GravaContatoCampanha),
        Method("GravaContatoPosVenda", &M::GravaContatoPosVenda),
        Method("FechaContatoPosVenda", &M::FechaContatoPosVenda),
        Method("FechaContatoLigacaoTel", &M::FechaContatoLigacaoTel),
        Method("BuscaStatusLeads", &M::BuscaStatusLeads),
        Method("PossuiAtendimentoAberto", &M::PossuiAtendimentoAberto),
        Method("MostrarCampanhas", &M::MostrarCampanhas),
        Method("UtilizaIntegracaoCentralTelefonica", &M::UtilizaIntegracaoCentralTelefonica),
        Method("SetaNroCampanha", &M::SetaNroCampanha),
        Method("BuscaNroCampanha", &M::BuscaNroCampanha),
        Method("RequisicaoJSON", &M::RequisicaoJSON),
        Method("RegistraMonitor", &M::RegistraMonitor),
        Method("MonitorAtivo", &M::MonitorAtivo),
        Method("GravaSisLogAsync", &M::GravaSisLogAsync),
        Method("TrataRetornoVeskDMS", &M::TrataRetornoVeskDMS),
        Method("ConsultarAnaliseCreditoDeps", &M::ConsultarAnaliseCreditoDeps),
        Method("EnviaEmail", &M::EnviaEmail),
        Method("RetornaLogoCorpoEmail", &M::RetornaLogoCorpoEmail),
    };
    return table;
}

// --- campaign context and switches ---------------------------------------------

void TdmGeralServer::SetaNroCampanha(int NroCampanha, const std::string& TipoCampanha) {
    // The pair stays on this object until the next call replaces it, and BuscaNroCampanha reads it
    // back.
    Nro_Campanha = NroCampanha;
    Tipo_Campanha = TipoCampanha;
}

// The number is the result and the type goes out through the parameter, whose earlier content is
// overwritten.
int TdmGeralServer::BuscaNroCampanha(std::string& TipoCampanha) {
    TipoCampanha = Tipo_Campanha;
    return Nro_Campanha;
}

namespace {
// A column name cannot be bound as a parameter, so it is written into the statement. It must
// therefore be a fixed name from the code, as it is in the callers here, and not a text from a
// client. A branch without a parameter row gives an empty text, which the "S" tests read as
// switched off.
std::string ParametroCac(db::Connection& db, const char* coluna, int empresa, int revenda) {
    return kdt::Trim(db.Query(fmt::format("select P.{} from CAC_PARAMETRO P where P.EMPRESA = :Empresa and "
                                          "P.REVENDA = :Revenda",
                                          coluna),
                              {{"Empresa", empresa}, {"Revenda", revenda}})
                         .OptionalScalar<std::string>()
                         .value_or(""));
}
}  // namespace

bool TdmGeralServer::MostrarCampanhas() {
    return ParametroCac(Db(), "MOSTRAR_CAMPANHAS", Aplicacao->Empresa(), Aplicacao->Revenda()) == "S";
}

bool TdmGeralServer::UtilizaIntegracaoCentralTelefonica() {
    return ParametroCac(Db(), "INTEGRACAO_CENTRAL_TELEFONICA", Aplicacao->Empresa(), Aplicacao->Revenda()) == "S";
}

// --- single contacts ---------------------------------------------------------------

int TdmGeralServer::ContaContatosDia(int usuario, double data, const std::string& origem) {
    // The range runs from midnight to 23:59:59 of the day of data, whatever time data carries. A
    // rescheduled contact counts on its new date, since DTA_NOVO_CONTATO comes before DTA_CONTATO
    // in the coalesce.
    const double ini = Dia(data);
    const double fim = Dia(data) + kdt::EncodeTime(23, 59, 59, 0);
    // Counts in the session's company and branch. Origins V, R and K count towards the limit
    // whatever the origin asked for; an empty origin is bound as V and so adds nothing. The
    // coalesce on SITUACAO keeps contacts without a status in the count, since a null compared
    // with 'F' would drop them.
    return Db()
        .Query(
            "select count(*) from CAC_CONTATO C where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and "
            "C.USUARIO_ENCAMINHADO = :Usuario and coalesce(C.DTA_NOVO_CONTATO, C.DTA_CONTATO) between :Ini and "
            ":Fim and (C.ORIGEM in ('V', 'R', 'K') or C.ORIGEM = :Origem) and coalesce(C.SITUACAO, ' ') <> 'F'",
            {{"Empresa", Aplicacao->Empresa()},
             {"Revenda", Aplicacao->Revenda()},
             {"Usuario", usuario},
             {"Ini", db::Value::DateTime(ini)},
             {"Fim", db::Value::DateTime(fim)},
             {"Origem", origem.empty() ? std::string("V") : origem}})
        .Scalar<int>();
}

// Resolves the missing details of one contact, then inserts it and returns its number. The order
// matters: the campaign may replace the origin, the origin picks the parameter table for the
// defaults, and the daily limit needs the final origin and date. Refusals throw transport::Abort,
// some after a message to the callback. No transaction is opened here; DistribuiContatos wraps its
// calls in one.
int TdmGeralServer::GravaContatoCampanha(int Empresa, int Revenda, std::int64_t Cliente, int Campanha, int Vendedor,
                                         transport::Callback* cbPfMensagem, const std::string& Descricao,
                                         const std::string& Origem, int pTipoRevisaoServico, const std::string& pChassi,
                                         int pTipoContato, int pSubTipoContato, int Ano_Agenda, int Mes_Agenda,
                                         int pFormaContato, int pOrigemTrafego, int pPeriodoRespostaQues,
                                         const std::string& pQuestionarioResp, const std::string& pDataInicialContato,
                                         int pContatoReparoPendente, int pEmpresaReparoPendente,
                                         int pRevendaReparoPendente) {
    db::Connection& db = Db();
    // Kept apart from Empresa and Revenda, where the contact is written: in a bulk run the contact
    // may go to another branch, while the salesperson's code and the working calendar are looked
    // up in the session's.
    const int empresaSessao = Aplicacao->Empresa();
    const int revendaSessao = Aplicacao->Revenda();
    const double processamento = Dia(Aplicacao->DataProcessamento());
    // A blank text means the processing date. A given text may carry a time as well as a day.
    double dataContato =
        kdt::Trim(pDataInicialContato).empty() ? processamento : kdt::StrToDateTime(kdt::Trim(pDataInicialContato));
    std::string descricao = Descricao;
    std::string origem = Origem;

    // A customer who answered one of the questionnaires lately gets no contact.
    if (pPeriodoRespostaQues > 0 && !kdt::Trim(pQuestionarioResp).empty()) {
        db::Params p{{"Cliente", Cliente}};
        std::string lista;
        int n = 0;
        std::string resto = pQuestionarioResp;
        std::size_t pos = 0;
        // Each questionnaire becomes a bound whole number: "12,,7" gives ":Q0, :Q1" with 12 and 7.
        // The counter moves on just for items with content, so names and values stay paired.
        while (pos <= resto.size()) {
            std::size_t fim = resto.find(',', pos);
            if (fim == std::string::npos) fim = resto.size();
            const std::string item = kdt::Trim(resto.substr(pos, fim - pos));
            if (!item.empty()) {
                const std::string nome = "Q" + std::to_string(n++);
                lista += (lista.empty() ? ":" : ", :") + nome;
                p.Add(nome, kdt::StrToInt(item));
            }
            pos = fim + 1;
        }
        // A text made of commas alone passes the blank test above but yields no item, and "in ()"
        // would not be valid SQL.
        if (!lista.empty()) {
            const double agora = Aplicacao->DataHora(true, false);
            // One day is 1 in these dates, so taking off the period goes back that many days from
            // this moment.
            p.Add("Ini", db::Value::DateTime(agora - pPeriodoRespostaQues));
            p.Add("Fim", db::Value::DateTime(agora));
            const int respostas =
                db.Query("select count(*) from CAC_RESPOSTA R where R.CLIENTE = :Cliente and R.QUESTIONARIO in (" +
                             lista + ") and R.DTA_RESPOSTA between :Ini and :Fim and R.MOTIVO is null",
                         p)
                    .Scalar<int>();
            // Stops without a message. DistribuiContatos passes a period of 0 and an empty list,
            // so this test does not apply to bulk runs.
            if (respostas > 0) throw transport::Abort();
        }
    }

    // The salesperson's user and department.
    int usuario = 0;
    int departamento = 0;
    if (pTipoRevisaoServico != 0) {
        // For a service review the salesperson's code belongs to the session's branch, but the
        // contact may be written to another one. The code is turned into its user here, and that
        // user is then looked up among the salespeople of the target branch for the department.
        const auto u = db.Query(
                             "select V.USUARIO from FAT_VENDEDOR V where V.EMPRESA = :Empresa and V.REVENDA = "
                             ":Revenda and V.VENDEDOR = :Vendedor",
                             {{"Empresa", empresaSessao}, {"Revenda", revendaSessao}, {"Vendedor", Vendedor}})
                           .OptionalScalarValue();
        // -1 marks a salesperson who is missing or has no user. The department search is then
        // skipped and the refusal below follows.
        usuario = (!u || u->IsNull()) ? -1 : u->AsInteger();
        std::optional<int> dep;
        if (usuario > 0) {
            auto v = db.Query(
                           "select V.DEPARTAMENTO from FAT_VENDEDOR V where V.EMPRESA = :Empresa and "
                           "V.REVENDA = :Revenda and V.USUARIO = :Usuario",
                           {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Usuario", usuario}})
                         .FirstRow();
            if (v && !(*v)["DEPARTAMENTO"].IsNull()) dep = (*v)["DEPARTAMENTO"].AsInteger();
        }
        // Reached when the user has no salesperson record in the target branch or when that record
        // has no department. Nothing has been written by this method yet.
        if (!dep) {
            const std::string login = kdt::Trim(
                db.Query("select U.LOGIN from GER_USUARIO U where U.USUARIO = :Usuario", {{"Usuario", usuario}})
                    .OptionalScalar<std::string>()
                    .value_or(""));
            Envia(cbPfMensagem, "mtError#$#O vendedor vinculado ao usuário " + login +
                                    " não está cadastrado na revenda " + std::to_string(Empresa) + "." +
                                    std::to_string(Revenda) + "!\r" +
                                    "Inclua o cadastro de um vendedor para este usuário para continuar o "
                                    "encaminhamento.");
            throw transport::Abort();
        }
        departamento = *dep;
    } else {
        auto v = db.Query(
                       "select V.USUARIO, V.DEPARTAMENTO from FAT_VENDEDOR V where V.EMPRESA = :Empresa and "
                       "V.REVENDA = :Revenda and V.VENDEDOR = :Vendedor",
                       {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Vendedor", Vendedor}})
                     .FirstRow();
        if (v) {
            usuario = (*v)["USUARIO"].AsInteger();
            departamento = (*v)["DEPARTAMENTO"].AsInteger();
        }
    }

    // The campaign.
    if (auto c = db.Query("select C.TIPO, C.DES_CAMPANHA, C.DTA_VALIDADE_INI, C.DTA_VALIDADE_FIM from CAC_CAMPANHA C "
                          "where C.EMPRESA = :Empresa and C.CAMPANHA = :Campanha",
                          {{"Empresa", Empresa}, {"Campanha", Campanha}})
                     .FirstRow()) {
        // The campaign's own type and text replace the ones passed in, which is why
        // DistribuiContatos sends empty texts for both when it writes campaign contacts.
        origem = kdt::Trim((*c)["TIPO"].AsString());
        descricao = (*c)["DES_CAMPANHA"].AsString();
        // Both sides are cut to the day, so a campaign is still valid throughout its last day. A
        // null end date means no end.
        if (!(*c)["DTA_VALIDADE_FIM"].IsNull() && processamento > Dia((*c)["DTA_VALIDADE_FIM"].AsDateTime())) {
            Envia(cbPfMensagem,
                  "mtError#$#Data de processamento maior que a data final da campanha. Não é possível gravar o "
                  "contato.");
            throw transport::Abort();
        }
        // A campaign that has not begun pulls the contact forward to its start instead of refusing
        // it: a contact for day 45000 in a campaign starting on 45010 is dated 45010. This comes
        // before the limit, which then counts on the new day.
        if (!(*c)["DTA_VALIDADE_INI"].IsNull() && (*c)["DTA_VALIDADE_INI"].AsDateTime() > dataContato)
            dataContato = (*c)["DTA_VALIDADE_INI"].AsDateTime();
    }

    // Defaults of the origin's parameters.
    std::string tabela, sufixo;
    // The origin selects the table that holds the defaults. C and G share one table and differ by
    // column suffix, so C reads FORMA_CONTATO_CON and G reads FORMA_CONTATO_SEG. Another origin
    // leaves the table empty and the arguments as they were passed.
    if (origem == "P") tabela = "PEC_PARAMETRO";
    if (origem == "O" || origem == "R") tabela = "OFI_PARAMETRO";
    if (origem == "V") tabela = "VEI_PARAMETRO";
    if (origem == "C") tabela = "CAC_PARAMETRO", sufixo = "_CON";
    if (origem == "G") tabela = "CAC_PARAMETRO", sufixo = "_SEG";
    if (!tabela.empty()) {
        auto p = db.Query(fmt::format("select P.FORMA_CONTATO{0} FORMA, P.TIPO_CONTATO{0} TIPO, P.SUB_TIPO_CONTATO{0} "
                                      "SUBTIPO, P.ORIGEM_TRAFEGO{0} TRAFEGO from {1} P where P.EMPRESA = :Empresa "
                                      "and P.REVENDA = :Revenda",
                                      sufixo, tabela),
                          {{"Empresa", Empresa}, {"Revenda", Revenda}})
                     .FirstRow();
        if (p) {
            // A default fills just what the caller left open, and the marks differ: 0 for the form
            // and the traffic source, -1 for the type and subtype. A type of 0 therefore counts as
            // given and is kept.
            if (pFormaContato == 0) pFormaContato = (*p)["FORMA"].AsInteger();
            if (pTipoContato == -1) pTipoContato = (*p)["TIPO"].AsInteger();
            if (pSubTipoContato == -1) pSubTipoContato = (*p)["SUBTIPO"].AsInteger();
            if (pOrigemTrafego == 0) pOrigemTrafego = (*p)["TRAFEGO"].AsInteger();
        }
    }
    // The schedule year and month are kept for origins O and R and cleared for the others. The
    // test has to follow the campaign step, which may have changed the origin.
    if (origem != "O" && origem != "R") Ano_Agenda = 0, Mes_Agenda = 0;

    // The salesperson's daily limit moves the contact to a later working day.
    if (Vendedor > 0) {
        const int limite = db.Query(
                                 "select V.NRO_CONTATOS from FAT_VENDEDOR V where V.EMPRESA = :Empresa and "
                                 "V.REVENDA = :Revenda and V.VENDEDOR = :Vendedor",
                                 {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Vendedor", Vendedor}})
                               .OptionalScalar<int>()
                               .value_or(0);
        // A missing salesperson and a limit of 0 or less mean no limit, and the date stays as it
        // is.
        if (limite > 0) {
            // With a limit of 5, a day with 4 contacts is taken and a day with 5 is passed over.
            // Each round moves to a later calendar date, so the loop ends at a day with room or at
            // the end of the calendar.
            while (ContaContatosDia(usuario, dataContato, origem) >= limite) {
                auto proximo = db.Query(
                                     "select min(K.DTA_CALENDARIO) from GER_CALENDARIO K where K.EMPRESA = "
                                     ":Empresa and K.REVENDA = :Revenda and K.DTA_CALENDARIO > :Data and "
                                     "K.TIPO_DA_DATA = 'N'",
                                     {{"Empresa", empresaSessao},
                                      {"Revenda", revendaSessao},
                                      {"Data", db::Value::Date(Dia(dataContato))}})
                                   .OptionalScalarValue();
                // min() over no rows gives null: the calendar holds no further working day, and
                // the contact is refused without a message.
                if (!proximo || proximo->IsNull()) throw transport::Abort();
                // Moves the day and keeps the time: 45000.5 with next working day 45003 becomes
                // 45003.5.
                dataContato = Dia(proximo->AsDateTime()) + (dataContato - Dia(dataContato));
            }
        }
    }

    // Drawn after the refusals above, so a refused contact does not ask for a number.
    const int contato = BuscaProximoNumero(Empresa, Revenda, "CAC_CONTATO", "CONTATO", cbPfMensagem, 1);
    const double agora = Aplicacao->DataHora(true, false);

    // The two lists have to stay in the same order. The named parameter :Usuario is bound once and
    // fills three columns: who opened the contact, whom it first went to and whom it is with now.
    std::string colunas =
        "EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, DES_CONTATO, ATIVO_PASSIVO, DEPARTAMENTO, TIPO_CONTATO, "
        "SUB_TIPO_CONTATO, USUARIO_ABRIU, USUARIO_ENCAMINHADO_ORIGINAL, USUARIO_ENCAMINHADO, CLIENTE, FORMA_CONTATO, "
        "FORMA_CADASTRO, ANO_AGENDAMENTO, MES_AGENDAMENTO, ORIGEM_TRAFEGO, ORIGEM";
    std::string valores =
        ":Empresa, :Revenda, :Contato, :DtaContato, 'A', :Descricao, 'A', :Departamento, :Tipo, :SubTipo, :Usuario, "
        ":Usuario, :Usuario, :Cliente, :Forma, 'A', :Ano, :Mes, :Trafego, :Origem";
    // The stored date is the day worked out above with the present time of day: day 45003.5
    // written at 45001.625 gives 45003.625. A time in pDataInicialContato therefore does not reach
    // the table.
    db::Params p{{"Empresa", Empresa},     {"Revenda", Revenda},
                 {"Contato", contato},     {"DtaContato", db::Value::DateTime(Dia(dataContato) + (agora - Dia(agora)))},
                 {"Descricao", descricao}, {"Departamento", departamento},
                 {"Tipo", pTipoContato},   {"SubTipo", pSubTipoContato},
                 {"Usuario", usuario},     {"Cliente", Cliente},
                 {"Forma", pFormaContato}, {"Ano", Ano_Agenda},
                 {"Mes", Mes_Agenda},      {"Trafego", pOrigemTrafego},
                 {"Origem", origem}};
    // Adds column, placeholder and value together, so the statement and its parameters cannot
    // drift apart. A column that is not used is left out of the insert altogether.
    auto opcional = [&](bool usar, const char* coluna, const char* nome, db::ParamValue v) {
        if (!usar) return;
        colunas += std::string(", ") + coluna;
        valores += std::string(", :") + nome;
        p.Add(nome, std::move(v));
    };
    opcional(pTipoRevisaoServico > 0, "TIPO_REVISAO_SERVICO", "TipoRevisao", pTipoRevisaoServico);
    opcional(!kdt::Trim(pChassi).empty(), "CHASSI", "Chassi", kdt::Trim(pChassi));
    opcional(Campanha > 0, "CAMPANHA", "Campanha", Campanha);
    // The three repair fields use -1 for "none", so 0 and above is written, unlike the review type
    // and the campaign, where 0 already means none.
    opcional(pContatoReparoPendente >= 0, "CONTATO_REPARO_PEND", "ContatoReparo", pContatoReparoPendente);
    opcional(pEmpresaReparoPendente >= 0, "EMPRESA_REPARO_PEND", "EmpresaReparo", pEmpresaReparoPendente);
    opcional(pRevendaReparoPendente >= 0, "REVENDA_REPARO_PEND", "RevendaReparo", pRevendaReparoPendente);
    db.Execute("insert into CAC_CONTATO (" + colunas + ") values (" + valores + ")", p);
    return contato;
}

// --- bulk distribution ---------------------------------------------------------------

std::string TdmGeralServer::DescricaoRevisaoServico(int tipoRevisao) {
    // The separator is part of the answer, so the caller can append it directly: a known type
    // gives " - " and its text, an unknown one gives nothing.
    auto d = Db().Query("select R.DES_REVISAO_SERVICO from OFI_REVISAO_SERVICO R where R.TIPO_REVISAO_SERVICO = :Tipo",
                        {{"Tipo", tipoRevisao}})
                 .OptionalScalar<std::string>();
    return d ? " - " + kdt::Trim(*d) : std::string();
}

// Finds a day with room under the salesperson's limit, from dataInicial to 120 days on. 0 means no
// answer: unknown salesperson, no limit set, or no free day found; the caller then keeps its own
// date. GravaContatoCampanha still applies its own count to the day found here.
double TdmGeralServer::ProximaDataLivreVendedor(Distribuicao& d, int vendedor, double dataInicial) {
    db::Connection& db = Db();
    auto v = db.Query(
                   "select V.USUARIO, V.NRO_CONTATOS from FAT_VENDEDOR V where V.EMPRESA = :Empresa and "
                   "V.REVENDA = :Revenda and V.VENDEDOR = :Vendedor",
                   {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}, {"Vendedor", vendedor}})
                 .FirstRow();
    if (!v) return 0;
    const int usuario = (*v)["USUARIO"].AsInteger();
    const int limite = (*v)["NRO_CONTATOS"].AsInteger();
    if (limite < 1) return 0;
    const double inicio = Dia(dataInicial);
    // A day that already has contacts of the user and room for more.
    std::map<double, int> porDia;
    // One query fetches the contacts of the whole window, and the loop counts them per day. The
    // 120 days match the span of the working-day cache that DistribuiContatos loads.
    for (const db::Row& r :
         db.Query("select C.DTA_CONTATO from CAC_CONTATO C where C.USUARIO_ENCAMINHADO = :Usuario and "
                  "C.DTA_CONTATO between :Ini and :Fim",
                  {{"Usuario", usuario},
                   {"Ini", db::Value::DateTime(inicio + kdt::EncodeTime(0, 1, 0, 0))},
                   {"Fim", db::Value::DateTime(inicio + 120 + kdt::EncodeTime(23, 59, 0, 0))}})
             .Rows())
        ++porDia[Dia(r["DTA_CONTATO"].AsDateTime())];
    // The map is ordered by day, so the earliest match wins. Started days are filled first: with a
    // limit of 3, a day 45002 holding 2 contacts is taken even when 45001 is still empty.
    for (const auto& [dia, n] : porDia)
        if (n < limite) return dia;
    // Otherwise the first working day with room.
    for (double dia : d.diasUteis) {
        const int n = db.Query(
                            "select count(*) from CAC_CONTATO C where C.USUARIO_ENCAMINHADO = :Usuario and "
                            "C.DTA_CONTATO between :Ini and :Fim",
                            {{"Usuario", usuario},
                             {"Ini", db::Value::DateTime(dia + kdt::EncodeTime(0, 1, 0, 0))},
                             {"Fim", db::Value::DateTime(dia + kdt::EncodeTime(23, 59, 0, 0))}})
                          .Scalar<int>();
        if (n < limite) return dia;
    }
    return 0;
}

// Picks a salesperson for the customer, or 0 to leave it to the rotation. A link counts when the
// salesperson is both among the selected ones and tied to this customer in the packet the client
// sent.
int TdmGeralServer::EscolheVendedor(Distribuicao& d, std::int64_t cliente) {
    int escolhido = 0;
    for (const auto& [e, r, v] : d.selecionados) {
        if (d.vinculos.count({e, r, v, cliente})) {
            escolhido = v;
            break;
        }
    }
    // Example: the link gives 7 and the latest contact belongs to 12. Priority 0 answers 12,
    // another priority keeps 7. When the search finds nobody suitable, the linked salesperson
    // stays in either case.
    if (d.encaminharUltimo && (escolhido == 0 || d.prioridade == 0)) {
        std::string sql =
            "select V.VENDEDOR, V.ATIVO from CAC_CONTATO C join FAT_VENDEDOR V on V.EMPRESA = C.EMPRESA and "
            "V.REVENDA = C.REVENDA and V.USUARIO = C.USUARIO_ENCAMINHADO_ORIGINAL where C.EMPRESA = :Empresa and "
            "C.REVENDA = :Revenda and C.CLIENTE = :Cliente";
        db::Params p{{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}, {"Cliente", cliente}};
        if (d.tipoEncaminhamento == 0) sql += " and V.FUNCAO = 'O'";
        if (d.tipoEncaminhamento == 1) sql += " and V.FUNCAO = 'V'";
        // Two entries give "(... :E0 ...) or (... :E1 ...)". The outer parentheses keep the "or"
        // from undoing the company, branch and customer conditions before it, and the index in the
        // names keeps the parameters apart.
        if (!d.departamentos.empty()) {
            sql += " and (";
            for (std::size_t i = 0; i < d.departamentos.size(); ++i) {
                const auto [e, r, dep] = d.departamentos[i];
                const std::string n = std::to_string(i);
                sql += fmt::format("{}(V.EMPRESA = :E{} and V.REVENDA = :R{} and V.DEPARTAMENTO = :D{})",
                                   i ? " or " : "", n, n, n);
                p.Add("E" + n, e);
                p.Add("R" + n, r);
                p.Add("D" + n, dep);
            }
            sql += ")";
        }
        // The highest contact number stands for the latest contact, and just that first row is
        // looked at.
        sql += " order by C.CONTATO desc";
        if (auto row = Db().Query(sql, p).FirstRow()) {
            // A blank flag counts as active. An inactive salesperson is passed over without trying
            // older contacts, and the earlier choice, possibly 0, remains.
            const std::string ativo = kdt::Trim(row->Get<std::string>("ATIVO"));
            if (ativo.empty() || ativo == "S") escolhido = row->Get<int>("VENDEDOR");
        }
    }
    return escolhido;
}

// Reads the lists and packets first, then handles the customers one by one: find chassis and
// repair contact, skip those already contacted, choose the salesperson, find the day, write. The
// salesperson's links, the selected ones and the rotation live in one Distribuicao shared by the
// helpers.
void TdmGeralServer::DistribuiContatos(
    const transport::Packet& pClientes, const transport::Packet& pcdsVenCliente, const transport::Packet& pVeiculos,
    const std::string& psLcOrigem, const std::string& /*psLcChassi*/, const std::string& pedtSelCampanha,
    const std::string& plstVendedorCampanha, const std::string& /*psLcDescricao*/, const std::string& pDestino,
    const std::string& pedtSelVendedorCampanha, const std::string& pedtDescricaoContatoGerado,
    int piLcTipoRevisaoServico, int piLcTipoContato, int piLcSubTipoContato, int piLcFormaContato,
    int piLcOrigemTrafego, int piLcAno, int piLcMes, int pCampanha, bool pckbVerificarContatoAberto,
    bool pckbEncaminharUltimoUsuario, const std::string& pDataInicialContato, int pTipoEncaminhamento,
    int pPrioridadeEncaminhamento, const std::string& ListaDepartamentos, transport::Callback* cbPfMensagem) {
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    const double dataInicial = kdt::Trim(pDataInicialContato).empty()
                                   ? Dia(Aplicacao->DataProcessamento())
                                   : kdt::StrToDateTime(kdt::Trim(pDataInicialContato));

    Distribuicao d;
    d.usaLimite = ParametroCac(Db(), "UTILIZAR_NRO_CONTATOS", empresa, revenda) == "S";
    if (d.usaLimite) {
        // Loaded once for the whole run, since ProximaDataLivreVendedor walks these days for
        // customer after customer. The "order by" is needed because it takes the first day that
        // has room.
        for (const db::Row& r :
             Db().Query("select K.DTA_CALENDARIO from GER_CALENDARIO K where K.EMPRESA = :Empresa and K.REVENDA = "
                        ":Revenda and K.DTA_CALENDARIO between :Ini and :Fim and K.TIPO_DA_DATA = 'N' order by "
                        "K.DTA_CALENDARIO",
                        {{"Empresa", empresa},
                         {"Revenda", revenda},
                         {"Ini", db::Value::Date(Dia(dataInicial))},
                         {"Fim", db::Value::Date(Dia(dataInicial) + 120)}})
                 .Rows())
            d.diasUteis.push_back(Dia(r["DTA_CALENDARIO"].AsDateTime()));
    }
    {
        // One salesperson code per line; blank lines are skipped and a line that is no number is
        // refused. A code listed twice gets two turns in each round.
        std::size_t pos = 0;
        while (pos <= plstVendedorCampanha.size()) {
            std::size_t fim = plstVendedorCampanha.find('\n', pos);
            if (fim == std::string::npos) fim = plstVendedorCampanha.size();
            const std::string linha = kdt::Trim(plstVendedorCampanha.substr(pos, fim - pos));
            if (!linha.empty()) d.rodizio.push_back(kdt::StrToInt(linha));
            pos = fim + 1;
        }
    }
    // These readers point into the packets passed as arguments, which live until the method
    // returns.
    const Pacote clientes(pClientes.value), vinculos(pcdsVenCliente.value), veiculos(pVeiculos.value);
    for (std::size_t i = 0; i < vinculos.Linhas(); ++i)
        d.vinculos.emplace(vinculos.Inteiro(i, "EMPRESA"), vinculos.Inteiro(i, "REVENDA"),
                           vinculos.Inteiro(i, "VENDEDOR"), vinculos.Codigo(i, "CLIENTE"));
    // Both lists are read before the transaction starts, so an invalid entry is refused before
    // anything is written.
    d.selecionados = Trios(pedtSelVendedorCampanha);
    d.departamentos = Trios(ListaDepartamentos);
    d.encaminharUltimo = pckbEncaminharUltimoUsuario;
    d.tipoEncaminhamento = pTipoEncaminhamento;
    d.prioridade = pPrioridadeEncaminhamento;
    const std::string origem = kdt::Trim(psLcOrigem);

    // The whole run is one unit: an error or a silent stop undoes it.
    db::RunInTransaction(Db(), [&] {
        // Set inside the unit, so that the rotation starts with the first salesperson again should
        // the body be run a second time.
        d.posicao = 0;
        for (std::size_t i = 0; i < clientes.Linhas(); ++i) {
            const std::int64_t cliente = clientes.Codigo(i, "CLIENTE");
            // Origin R carries a review type for each customer; the other origins use the single
            // type given for the whole run.
            const int tipoRevisao =
                origem == "R" ? clientes.Inteiro(i, "TIPO_REVISAO_SERVICO") : piLcTipoRevisaoServico;

            std::string chassi;
            int contatoReparo = -1, empresaReparo = -1, revendaReparo = -1;
            // The presence of a CONTATO column tells the two kinds of customer packet apart. With
            // it, chassis and repair contact come from the customer's own row; without it, they
            // are looked up in the vehicle packet.
            if (clientes.Tem("CONTATO")) {
                chassi = clientes.Texto(i, "CHASSI");
                contatoReparo = clientes.Inteiro(i, "CONTATO");
                empresaReparo = clientes.Inteiro(i, "EMPRESA_ORIGEM");
                revendaReparo = clientes.Inteiro(i, "REVENDA_ORIGEM");
            } else {
                for (std::size_t v = 0; v < veiculos.Linhas(); ++v) {
                    // The first vehicle of the customer decides, and the break leaves later ones
                    // unread. If it has no repair contact the three values stay at -1, which makes
                    // GravaContatoCampanha leave those columns out.
                    if (veiculos.Codigo(v, "CLIENTE") != cliente) continue;
                    chassi = veiculos.Texto(v, "CHASSI");
                    if (veiculos.Inteiro(v, "CONTATO_REPARO_PEND") > 0) {
                        contatoReparo = veiculos.Inteiro(v, "CONTATO_REPARO_PEND");
                        empresaReparo = veiculos.Inteiro(v, "EMPRESA");
                        revendaReparo = veiculos.Inteiro(v, "REVENDA");
                    }
                    break;
                }
            }

            // The optional duplicate test differs by origin. For R, a contact with the same review
            // type and chassis counts whatever its status; for the others it must be open and
            // match in type, subtype, form and traffic source.
            if (pckbVerificarContatoAberto) {
                std::string sql =
                    "select count(*) from CAC_CONTATO C where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and "
                    "C.CLIENTE = :Cliente and C.ORIGEM = :Origem";
                db::Params p{{"Empresa", empresa}, {"Revenda", revenda}, {"Cliente", cliente}, {"Origem", origem}};
                if (origem == "R") {
                    sql += " and C.TIPO_REVISAO_SERVICO = :Tipo and C.CHASSI = :Chassi";
                    p.Add("Tipo", tipoRevisao);
                    p.Add("Chassi", chassi);
                } else {
                    sql +=
                        " and C.SITUACAO = 'A' and C.TIPO_CONTATO = :Tipo and C.SUB_TIPO_CONTATO = :SubTipo and "
                        "C.FORMA_CONTATO = :Forma and C.ORIGEM_TRAFEGO = :Trafego";
                    p.Add("Tipo", piLcTipoContato);
                    p.Add("SubTipo", piLcSubTipoContato);
                    p.Add("Forma", piLcFormaContato);
                    p.Add("Trafego", piLcOrigemTrafego);
                }
                // The skipped customer has not moved the rotation, so nobody loses a turn by it.
                if (Db().Query(sql, p).Scalar<int>() > 0) continue;
            }

            const int escolhido = EscolheVendedor(d, cliente);
            std::string dataContato = pDataInicialContato;
            if (d.usaLimite) {
                // Searches for the chosen salesperson or, when there is none, for the one whose
                // turn it is; the calls below make the same choice. 0 leaves the client's date in
                // place. The day goes on as text because GravaContatoCampanha takes its date that
                // way.
                const double livre = ProximaDataLivreVendedor(d, escolhido != 0 ? escolhido : d.Atual(), dataInicial);
                if (livre > 0) dataContato = kdt::FormatDateTime("dd/mm/yyyy", livre);
            }

            if (!kdt::Trim(pedtSelCampanha).empty()) {
                // "A" writes to the salesperson, "M" to the salesperson of the session's user, and
                // "T" passes both tests and writes two contacts for the customer.
                if (pDestino == "A" || pDestino == "T") {
                    GravaContatoCampanha(empresa, revenda, cliente, pCampanha, escolhido != 0 ? escolhido : d.Atual(),
                                         cbPfMensagem, "", "", tipoRevisao, chassi, piLcTipoContato, piLcSubTipoContato,
                                         piLcAno, piLcMes, piLcFormaContato, piLcOrigemTrafego, 0, "", dataContato,
                                         contatoReparo, empresaReparo, revendaReparo);
                    // The turn moves on once per customer written here, also when a chosen
                    // salesperson took the contact. A run with "M" alone leaves it where it is.
                    d.Avanca();
                }
                if (pDestino == "M" || pDestino == "T")
                    GravaContatoCampanha(empresa, revenda, cliente, pCampanha, Aplicacao->VendedorUsuario(),
                                         cbPfMensagem, "", "", tipoRevisao, chassi, piLcTipoContato, piLcSubTipoContato,
                                         piLcAno, piLcMes, piLcFormaContato, piLcOrigemTrafego, 0, "", dataContato,
                                         contatoReparo, empresaReparo, revendaReparo);
            } else {
                std::string descricao = pedtDescricaoContatoGerado;
                if (origem == "R") descricao += DescricaoRevisaoServico(tipoRevisao);
                int empresaContato = empresa, revendaContato = revenda;
                // A service review goes back to the branch the customer came from, provided both
                // codes are filled in and nobody was chosen. The salesperson's code is still one
                // of the session's branch; GravaContatoCampanha finds the same user in the target
                // branch, which it does for a review type other than 0, hence that condition.
                if (origem == "R" && tipoRevisao != 0 && escolhido == 0 && clientes.Inteiro(i, "EMPRESA_ORIGEM") > 0 &&
                    clientes.Inteiro(i, "REVENDA_ORIGEM") > 0) {
                    empresaContato = clientes.Inteiro(i, "EMPRESA_ORIGEM");
                    revendaContato = clientes.Inteiro(i, "REVENDA_ORIGEM");
                }
                GravaContatoCampanha(empresaContato, revendaContato, cliente, 0, escolhido != 0 ? escolhido : d.Atual(),
                                     cbPfMensagem, descricao, origem, tipoRevisao, chassi, piLcTipoContato,
                                     piLcSubTipoContato, piLcAno, piLcMes, piLcFormaContato, piLcOrigemTrafego, 0, "",
                                     dataContato, contatoReparo, empresaReparo, revendaReparo);
                d.Avanca();
            }
        }
    });
}

// --- closing contacts -----------------------------------------------------------------

void TdmGeralServer::GravaContatoPosVenda(const Componente&, int Empresa, int Revenda, std::int64_t Cliente, int Contato,
                                          int Usuario, const std::string& Tipo, const std::string& Banco,
                                          const std::string& TipoServicoOS, const std::string& TipoVeiculo,
                                          const std::string& pChassi) {
    // The library has to receive the application data and the connection first: the call after it
    // passes neither, just the same library session.
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(Aplicacao, &Db(), SessaoBiblioteca());
    rzgeral01::DLL_GravaContatoPosVenda(Empresa, Revenda, Cliente, Contato, Usuario, Tipo, Banco, TipoServicoOS,
                                        TipoVeiculo, pChassi, SessaoBiblioteca());
}

// Closes the after-sales contact that Contato refers to, not Contato itself. Without such a
// reference nothing happens. A TipoPesquisa above 0 narrows this to contacts whose scheduled
// survey is of that type.
void TdmGeralServer::FechaContatoPosVenda(const Componente&, int Empresa, int Revenda, int Contato,
                                          const std::string& Banco, int TipoPesquisa) {
    db::Connection& db = Db();
    const int posVenda = db.Query(
                               "select C.CONTATO_POSVENDA from CAC_CONTATO C where C.EMPRESA = :Empresa and "
                               "C.REVENDA = :Revenda and C.CONTATO = :Contato",
                               {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}})
                             .OptionalScalar<int>()
                             .value_or(0);
    if (posVenda == 0) return;
    if (TipoPesquisa > 0) {
        auto agenda = db.Query(
                            "select C.AGENDA_PESQUISA from CAC_CONTATO C where C.EMPRESA = :Empresa and "
                            "C.REVENDA = :Revenda and C.CONTATO = :Contato",
                            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", posVenda}})
                          .OptionalScalarValue();
        // A contact without a survey schedule is not held back by the type and goes on to be
        // closed.
        if (agenda && !agenda->IsNull() && !kdt::Trim(agenda->AsString()).empty()) {
            const int tipo = db.Query(
                                   "select A.TIPO_PESQUISA from CAC_AGENDA_PESQUISA A where A.AGENDA_PESQUISA = "
                                   ":Agenda",
                                   {{"Agenda", kdt::StrToInt(kdt::Trim(agenda->AsString()))}})
                                 .OptionalScalar<int>()
                                 .value_or(0);
            // A schedule that cannot be found reads as type 0, which differs from a type above 0,
            // so the contact stays open.
            if (tipo != TipoPesquisa) return;
        }
    }
    double agora = 0;
    // The closing time comes from the database server's clock. Oracle gives it as day/month/year
    // text, which StrToDateTime reads back; the other databases give a date value directly.
    if (kdt::UpperCase(kdt::Trim(Banco)).find("ORACLE") != std::string::npos)
        agora = kdt::StrToDateTime(db.QueryRaw("select TO_CHAR(SYSDATE, 'DD/MM/YYYY HH24:MI:SS') from GER_DBVERSAO "
                                               "where VERSAO > ' '")
                                       .Scalar<std::string>());
    else
        agora = db.Query("SELECT CURRENT_TIMESTAMP Campo1 from GER_DBVERSAO where VERSAO is not null")
                    .ScalarValue()
                    .AsDateTime();
    db.Execute(
        "update CAC_CONTATO set SITUACAO = 'F', DTA_FECHAMENTO = :Agora where EMPRESA = :Empresa and "
        "REVENDA = :Revenda and CONTATO = :Contato",
        {{"Agora", db::Value::DateTime(agora)}, {"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", posVenda}});
}

// Closes the customer's newest telephone contact for this number and records a measure on it that
// names the new contact, Contato. When no contact matches, it ends quietly with the flag below
// already cleared.
void TdmGeralServer::FechaContatoLigacaoTel(int Empresa, int Revenda, std::int64_t Cliente, int Contato, int DDD, int Telefone,
                                            const std::string& Origem) {
    AtendeLigacao = false;
    db::Connection& db = Db();
    std::string sql =
        "select C.CONTATO, C.FORMA_CONTATO from CAC_CONTATO C where C.EMPRESA = :Empresa and C.REVENDA = :Revenda "
        "and C.CLIENTE = :Cliente and C.ORIGEM = 'T' and C.TELEFONE_1 = :Telefone";
    // Number and area code are bound as text, built from whole numbers without leading zeros.
    db::Params p{
        {"Empresa", Empresa}, {"Revenda", Revenda}, {"Cliente", Cliente}, {"Telefone", std::to_string(Telefone)}};
    // An area code of 0 means unknown: the number alone is then matched.
    if (DDD != 0) {
        sql += " and C.DDD_1 = :DDD";
        p.Add("DDD", std::to_string(DDD));
    }
    sql += " order by C.CONTATO desc";
    auto achado = db.Query(sql, p).FirstRow();
    if (!achado) return;
    const int contatoTel = (*achado)["CONTATO"].AsInteger();
    // Kept as a database value rather than an int, so that what was read, a null included, goes
    // unchanged into the measure.
    const db::Value forma = (*achado)["FORMA_CONTATO"];

    std::string descricao;
    // The first letter of the origin picks the text; for a letter other than O, P or V, or an
    // empty origin, the measure is stored with an empty description.
    const std::string o = kdt::Trim(Origem);
    if (!o.empty() && o[0] == 'O') descricao = "Aberto contato nro. " + std::to_string(Contato) + " na oficina.";
    if (!o.empty() && o[0] == 'P') descricao = "Aberto contato nro. " + std::to_string(Contato) + " em peças.";
    if (!o.empty() && o[0] == 'V') descricao = "Aberto contato nro. " + std::to_string(Contato) + " em veículos.";
    // Time and user are read before the unit starts, so a repeated try writes the same values.
    const double agora = Aplicacao->DataHora(true, false);
    const int usuario = Aplicacao->Usuario();

    // The measure number is drawn and written as one step: a session that
    // lost the race to the same number draws again.
    db::RunInTransaction(
        db,
        [&] {
            db.Execute(
                "update CAC_CONTATO set DTA_FECHAMENTO = :Agora, SITUACAO = 'F' where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and CONTATO = :Contato",
                {{"Agora", db::Value::DateTime(agora)},
                 {"Empresa", Empresa},
                 {"Revenda", Revenda},
                 {"Contato", contatoTel}});
            // Measures are numbered within their contact: none yet gives 1, a highest number of 3
            // gives 4. Two sessions can read the same maximum, which is why the unit is set up to
            // retry on unique violations.
            const int providencia =
                db.Query(
                      "select coalesce(max(P.PROVIDENCIA), 0) + 1 from CAC_PROVIDENCIA P where P.EMPRESA = "
                      ":Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato",
                      {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", contatoTel}})
                    .Scalar<int>();
            // Shares the unit with the update above, so a contact is not left closed without its
            // measure. The measure carries the processing date, whereas the closing date above is
            // the current time.
            db.Execute(
                "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
                "TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, "
                "USUARIO_ENCAMINHADO) values (:Empresa, :Revenda, :Contato, :Providencia, :Usuario, :Forma, "
                "'F', 'R', :Data, :Descricao, 'P', :Usuario)",
                {{"Empresa", Empresa},
                 {"Revenda", Revenda},
                 {"Contato", contatoTel},
                 {"Providencia", providencia},
                 {"Usuario", usuario},
                 {"Forma", forma},
                 {"Data", db::Value::DateTime(Aplicacao->DataProcessamento())},
                 {"Descricao", descricao}});
        },
        {.retryConflictsFor = std::chrono::seconds(10),
         .retryUniqueViolations = true,
         .retryInCallersTransaction = true});
}

// --- customer-care questions ---------------------------------------------------------

int TdmGeralServer::BuscaStatusLeads(int Status, const std::string& DtaContato) {
    // Statuses 1 and 2 are worked out anew from the age of the contact; another status is handed
    // back untouched.
    if (Status != 1 && Status != 2) return Status;
    const double agora = Aplicacao->DataHora(true, false);
    const double contato = kdt::StrToDateTime(kdt::Trim(DtaContato));
    const std::string agoraTexto = kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", agora);
    // A day has 1440 minutes, so the difference becomes whole minutes, and the result of
    // NroFeriados for the same span is taken off. A contact 0.125 days old with nothing to take
    // off gives 180 minutes, or 3 hours.
    const double minutos = std::round((agora - contato) * 1440.0) - NroFeriados(DtaContato, agoraTexto);
    const double horas = minutos / 60.0;
    double ini = 0, fim = 0;
    if (auto p = Db().Query("select P.HORA_ALERTA_INI, P.HORA_ALERTA_FIM from CAC_PARAMETRO P where P.EMPRESA = "
                            ":Empresa and P.REVENDA = :Revenda",
                            {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
                     .FirstRow()) {
        ini = (*p)["HORA_ALERTA_INI"].AsFloat();
        fim = (*p)["HORA_ALERTA_FIM"].AsFloat();
    }
    // Both limits are inclusive. With limits of 2 and 4 hours, an age of 2 gives 1, 3 gives 2 and
    // 4.5 gives 3. Without a parameter row both limits are 0, so an age above zero gives 3.
    if (horas <= ini) return 1;
    if (horas <= fim) return 2;
    return 3;
}

// Lists attendances in situation 0 or 1 whose validity ended before the processing day and which
// have no service order; one that ends on that very day does not count. A Cliente of 0 or less
// leaves the customer out of the conditions.
bool TdmGeralServer::PossuiAtendimentoAberto(int Empresa, int Revenda, int Vendedor, const std::string& Tipo,
                                             std::string& contatos, std::int64_t Cliente) {
    std::string sql =
        "select A.CONTATO from OFI_ATENDIMENTO A where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.ORIGEM = "
        ":Tipo and A.SITUACAO in (0, 1) and A.VENDEDOR = :Vendedor and A.DTA_VALIDADE < :Data and not exists "
        "(select 1 from OFI_ORDEM_SERVICO S where S.EMPRESA = A.EMPRESA and S.REVENDA = A.REVENDA and S.CONTATO = "
        "A.CONTATO)";
    db::Params p{{"Empresa", Empresa},
                 {"Revenda", Revenda},
                 {"Tipo", Tipo},
                 {"Vendedor", Vendedor},
                 {"Data", db::Value::DateTime(Dia(Aplicacao->DataProcessamento()))}};
    if (Cliente > 0) {
        sql += " and A.CLIENTE_EMISSAO_NF = :Cliente";
        p.Add("Cliente", Cliente);
    }
    sql += " order by A.CONTATO";
    bool achou = false;
    for (const db::Row& r : Db().Query(sql, p).Rows()) {
        // The numbers are appended to what the caller passed in contatos, so an earlier content
        // stays in front. The result depends on the rows found alone, not on that text.
        contatos += std::to_string(r["CONTATO"].AsInteger()) + ", ";
        achou = true;
    }
    contatos = kdt::FiltroVirgula(contatos);
    return achou;
}

}  // namespace dms
