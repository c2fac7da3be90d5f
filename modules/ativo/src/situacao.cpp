// Where an asset row stands: its situation at a date, the movements that
// forbid a change at a date, its latest depreciation figures, whether a
// period has its record; and what follows an edit of the asset register
// (the change log, the species and location of the aggregates).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "conversoes.h"
#include "dms/aplicacao.h"
#include "dms/ativo_server.h"
#include "dms/db/client_dataset.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/geral_server.h"
#include "dms/transport/numero_inteiro.h"
#include "kdt/strings.h"

namespace dms {

using namespace ativo;

namespace {

// The four names match the placeholders of kFiltroBem, so a statement built on that filter can
// take this set as it is; callers add further names such as Data or Periodo to their own copy.
db::Params ParamsBem(int empresa, int revenda, long long bem, long long agregado) {
    return {{"Empresa", empresa}, {"Revenda", revenda}, {"Bem", bem}, {"Agregado", agregado}};
}

// The book tables an asset's depreciation is kept in.
bool TabelaDeLivro(const std::string& tabela) {
    // Table names are joined into the statement's text and cannot be bound, so SemDepreciacao
    // admits only these two, in upper or lower case.
    return kdt::SameText(tabela, "AFX_DEPRECIACAO") || kdt::SameText(tabela, "AFX_DEPRECIACAO_SOCIETARIO");
}

// One event of an asset row's history.
struct Evento {
    // Compared before the date: project rows carry 1 and all other events 0, so a project outranks
    // a later disposal, transfer or depreciation.
    int prioridade1;
    double data;
    // Settles events of the same day: disposals and transfers carry 1 and win over depreciation
    // records, which carry 0.
    int prioridade2;
    // Last tie-break, the later processing winning; a null stamp is held as 0 and so loses to a
    // dated one.
    double processamento;
    // What SituacaoEm returns if this event wins: "B", "T", "O", "D" or the first character of the
    // project's SITUACAO.
    std::string codigo;
};

// The value of a field as the change log writes it: the first 100
// characters of its text, trimmed.
std::string TextoDoLog(const nlohmann::json& v) {
    std::string texto;
    if (v.is_null()) {
        // Null and the empty text come out alike, so an edit from one to the other does not count
        // as a change.
        texto.clear();
    } else if (v.is_string()) {
        texto = v.get<std::string>();
    } else if (v.is_boolean()) {
        texto = v.get<bool>() ? "True" : "False";
    } else if (v.is_number_integer() || v.is_number_unsigned()) {
        // An integer 7 and the text "7" give the same result, which lets the comparisons ignore
        // how the client typed the value.
        texto = v.dump();
    } else if (v.is_number()) {
        texto = kdt::FloatToStr(v.get<double>());
    } else {
        texto = v.dump();
    }
    return kdt::Trim(kdt::Copy(texto, 1, 100));
}

// The current record of an edit's packet (its first change): the values
// before the edit and the values it changed.
struct Edicao {
    // The three members start empty, so a part that the packet lacks reads as "no field listed" or
    // "value absent" instead of raising.
    nlohmann::json campos = nlohmann::json::array();
    nlohmann::json original = nlohmann::json::object();
    nlohmann::json alterados = nlohmann::json::object();

    static Edicao De(const transport::Packet& pacote) {
        Edicao e;
        const nlohmann::json& p = pacote.value;
        if (!p.is_object()) throw std::runtime_error("O pacote da alteração não é válido.");
        // The contains test has to come first: indexing a const json object with a key it lacks is
        // undefined behaviour.
        if (p.contains("fields") && p["fields"].is_array()) e.campos = p["fields"];
        const auto mudancas = p.find("changes");
        // Guards the front() below, which is undefined on an empty array; a packet without changes
        // raises here.
        if (mudancas == p.end() || !mudancas->is_array() || mudancas->empty())
            throw std::runtime_error("O pacote da alteração não tem registro.");
        const nlohmann::json& m = mudancas->front();
        if (m.contains("original") && m["original"].is_object()) e.original = m["original"];
        if (m.contains("values") && m["values"].is_object()) e.alterados = m["values"];
        return e;
    }
    // Case-insensitive lookup in one of the objects; null when absent.
    static nlohmann::json Em(const nlohmann::json& objeto, const std::string& campo, bool& achou) {
        // Scans the keys one by one because json's own lookup is case-sensitive. The flag achou
        // tells a field present with null from an absent one, since both return null; Novo depends
        // on that difference.
        for (auto it = objeto.begin(); it != objeto.end(); ++it) {
            if (kdt::SameText(it.key(), campo)) {
                achou = true;
                return it.value();
            }
        }
        achou = false;
        return nullptr;
    }
    // An absent field reads as null here, which TextoDoLog then turns into the empty text.
    nlohmann::json Antigo(const std::string& campo) const {
        bool achou = false;
        return Em(original, campo, achou);
    }
    // A field missing from the changed values keeps its old value, while one present with null
    // counts as cleared. With original LOCAL 3, values without LOCAL give 3, but values with LOCAL
    // null give null, and Mudou then compares "3" with "" and reports a change.
    nlohmann::json Novo(const std::string& campo) const {
        bool achou = false;
        nlohmann::json v = Em(alterados, campo, achou);
        return achou ? v : Antigo(campo);
    }
    // Compares the log's texts and not the json values, so 5 against "5" is no change and the log
    // and the update of the aggregates share one notion of "changed".
    bool Mudou(const std::string& campo) const { return TextoDoLog(Antigo(campo)) != TextoDoLog(Novo(campo)); }
    // The data fields: those the packet lists (calculated and lookup fields
    // left out), else those of its values.
    std::vector<std::string> Campos() const {
        std::vector<std::string> nomes;
        for (const auto& c : campos) {
            if (!c.is_object() || !c.contains("name")) continue;
            // A field that does not state its kind is taken as a data field and kept.
            const std::string tipo = c.value("fieldKind", std::string("data"));
            if (c.value("calculated", false) || c.value("lookup", false) || kdt::SameText(tipo, "calculated") ||
                kdt::SameText(tipo, "lookup"))
                continue;
            nomes.push_back(c["name"].get<std::string>());
        }
        // Reached when the packet lists no fields, and also when each listed one was left out
        // above. The original's keys come first, then those found only in the changed values, so a
        // key present in both is named once.
        if (nomes.empty()) {
            for (auto it = original.begin(); it != original.end(); ++it) nomes.push_back(it.key());
            for (auto it = alterados.begin(); it != alterados.end(); ++it)
                if (!original.contains(it.key())) nomes.push_back(it.key());
        }
        return nomes;
    }
};

// A packet value as a bound parameter.
db::Value ValorDoPacote(const nlohmann::json& v) {
    // In nlohmann::json this test is true for signed and unsigned integers alike, so both go
    // through the range check and only floating-point numbers reach the Double branch.
    if (v.is_number_integer()) {
        // An unsigned number past 2^63-1 is refused, never wrapped.
        const std::optional<std::int64_t> n = transport::WholeInt64(v);
        if (!n) throw kdt::ConvertError("'" + v.dump() + "' is not a valid integer value");
        return db::Value::Int64(*n);
    }
    if (v.is_number()) return db::Value::Double(v.get<double>());
    if (v.is_string()) return db::Value::String(v.get<std::string>());
    // What is neither a number nor a text, null included, is bound as a default-constructed Value.
    return {};
}

// Raised to roll back a change log that wrote no item.
struct LogVazio {};

}  // namespace

// Gathers events from disposals, transfers, projects and depreciation records, then returns the
// code of the highest one by priority, day, second priority and processing time. For example, a
// total disposal on day 45000 followed by an ordinary depreciation record on day 45010 gives "O"
// when asked for day 45020, but "B" when asked for day 45005, because the later record is then
// filtered out.
std::string TdmAtivoServer::SituacaoEm(const ChaveBem& r, double data) {
    const db::Params chave = ParamsBem(r.empresa, r.revenda, r.bem, r.agregado);
    // Kept apart from the key because the statements below also name :Data; the project query
    // names neither :Data nor :Agregado and builds its own set.
    db::Params comData = chave;
    comData.Add("Data", DataSql(data));
    std::vector<Evento> eventos;
    // Each query below must select DTA_PROCESSAMENTO, since this reads it by name from the row.
    const auto processamento = [](const db::Row& linha) {
        const db::Value& v = linha["DTA_PROCESSAMENTO"];
        return v.IsNull() ? 0.0 : v.AsDateTime();
    };

    // Only total disposals count; a partial one leaves the row's situation as it was. A disposal
    // on the very date asked for is included.
    for (const db::Row& l : Db().Query(std::string("select DTA_BAIXA, DTA_PROCESSAMENTO from AFX_BAIXA where ") +
                                           kFiltroBem + " and PARCIAL_TOTAL = 'T' and DTA_BAIXA <= :Data",
                                       comData)
                                .Rows())
        eventos.push_back({0, l["DTA_BAIXA"].AsDateTime(), 1, processamento(l), "B"});

    // The inner join keeps only transfers whose movement type has IDENTIF 'BT'; other transfers do
    // not affect the situation.
    for (const db::Row& l :
         Db().Query("select T.DTA_TRANSFERENCIA, T.DTA_PROCESSAMENTO from AFX_TRANSFERENCIA T "
                    "join AFX_TIPO_MOVIMENTO M on M.TIPO_MOVIMENTO = T.TIPO_MOVIMENTO "
                    "where T.EMPRESA = :Empresa and T.REVENDA = :Revenda and T.BEM = :Bem and T.AGREGADO = :Agregado "
                    "and M.IDENTIF = 'BT' and T.DTA_TRANSFERENCIA <= :Data",
                    comData)
             .Rows())
        eventos.push_back({0, l["DTA_TRANSFERENCIA"].AsDateTime(), 1, processamento(l), "T"});

    // Read at AGREGADO 0 whatever aggregate was asked for, and without a date limit: a project of
    // the main row decides the situation of its aggregates too, at any date.
    for (const db::Row& l : Db().Query("select SITUACAO, DTA_ABERTURA, DTA_PROCESSAMENTO from AFX_PROJETO "
                                       "where EMPRESA = :Empresa and REVENDA = :Revenda and BEM = :Bem "
                                       "and AGREGADO = 0",
                                       {{"Empresa", r.empresa}, {"Revenda", r.revenda}, {"Bem", r.bem}})
                                .Rows()) {
        const std::string codigo = kdt::Trim(l["SITUACAO"].AsString());
        const db::Value& abertura = l["DTA_ABERTURA"];
        // Without an opening date the event ranks at day 0, below dated projects but still above
        // the events of the other tables. An empty SITUACAO is no error: substr(0, 1) of an empty
        // text is empty.
        eventos.push_back(
            {1, abertura.IsNull() ? 0.0 : abertura.AsDateTime(), 0, processamento(l), codigo.substr(0, 1)});
    }

    // Ordinary records say that the row was in operation on their date, so one dated after a
    // disposal or transfer brings the answer back to "O".
    for (const db::Row& l :
         Db().Query(std::string("select DTA_DEPRECIACAO, DTA_PROCESSAMENTO from AFX_DEPRECIACAO where ") + kFiltroBem +
                        " and TIPO_REGISTRO = 0 and ULT_DEPRECIACAO = 'N' and DTA_DEPRECIACAO <= :Data",
                    comData)
             .Rows())
        eventos.push_back({0, l["DTA_DEPRECIACAO"].AsDateTime(), 0, processamento(l), "O"});

    // A closing record counts at the date of the disposal or transfer of its
    // period that ended the row, else at its own date.
    for (const db::Row& l :
         Db().Query("select R.DTA_DEPRECIACAO, R.DTA_PROCESSAMENTO, "
                    "(select min(B.DTA_BAIXA) from AFX_BAIXA B where B.EMPRESA = R.EMPRESA and B.REVENDA = R.REVENDA "
                    "and B.BEM = R.BEM and B.AGREGADO = R.AGREGADO and B.PERIODO = R.PERIODO "
                    "and B.PARCIAL_TOTAL = 'T') DTA_BAIXA, "
                    "(select min(T.DTA_TRANSFERENCIA) from AFX_TRANSFERENCIA T join AFX_TIPO_MOVIMENTO M "
                    "on M.TIPO_MOVIMENTO = T.TIPO_MOVIMENTO where T.EMPRESA = R.EMPRESA and T.REVENDA = R.REVENDA "
                    "and T.BEM = R.BEM and T.AGREGADO = R.AGREGADO and T.PERIODO = R.PERIODO "
                    "and M.IDENTIF = 'BT') DTA_TRANSFERENCIA "
                    "from AFX_DEPRECIACAO R where R.EMPRESA = :Empresa and R.REVENDA = :Revenda and R.BEM = :Bem "
                    "and R.AGREGADO = :Agregado and R.ULT_DEPRECIACAO = 'S' and R.DTA_DEPRECIACAO <= :Data",
                    comData)
             .Rows()) {
        // The shift lets the disposal win over its own closing record. With a disposal on day
        // 45000 and the record on day 45016, the record moves to 45000, where the disposal's
        // second priority of 1 beats 0 and the answer is "B"; left at 45016 it would win with "D".
        // If both dates exist, the disposal's is used.
        double quando = l["DTA_DEPRECIACAO"].AsDateTime();
        if (!l["DTA_BAIXA"].IsNull())
            quando = l["DTA_BAIXA"].AsDateTime();
        else if (!l["DTA_TRANSFERENCIA"].IsNull())
            quando = l["DTA_TRANSFERENCIA"].AsDateTime();
        eventos.push_back({0, quando, 0, processamento(l), "D"});
    }

    // A row with no events is in operation; the return also keeps max_element from yielding end(),
    // which must not be dereferenced.
    if (eventos.empty()) return "O";
    // The floor drops the time of day, so events of one day tie on the date and go on to the
    // second priority.
    const auto ordem = [](const Evento& e) {
        return std::make_tuple(e.prioridade1, std::floor(e.data), e.prioridade2, e.processamento);
    };
    // max_element keeps the first of equal elements, so on a full tie the order of the queries
    // above decides: a disposal comes before a transfer.
    const auto ultimo = std::max_element(eventos.begin(), eventos.end(),
                                         [&](const Evento& a, const Evento& b) { return ordem(a) < ordem(b); });
    return ultimo->codigo;
}

std::string TdmAtivoServer::Situacao(const std::string& Empresa, const std::string& Revenda, const std::string& Bem,
                                     const std::string& Agregado, const std::string& Dta_Movimento) {
    // The parts of the key are parsed before any query runs, so a text that is not a whole number
    // raises here.
    const ChaveBem r{static_cast<int>(Inteiro(Empresa)), static_cast<int>(Inteiro(Revenda)), Inteiro(Bem),
                     Inteiro(Agregado)};
    return SituacaoEm(r, Data(Dta_Movimento));
}

// Returns true when some movement on or after the date forbids the operation, and sends the caller
// a message listing the movements found. It looks at disposals, transfers, and the depreciation
// and ICMS credit entries of periods whose SITUACAO is 'F'.
bool TdmAtivoServer::ExisteLctoFuturo(int Empresa, int Revenda, double Bem, double Agregado, const std::string& Dta,
                                      const std::string& TipoMov, int Contador, transport::Callback* cbPfMensagem) {
    const double data = Data(Dta);
    db::Params p = ParamsBem(Empresa, Revenda, Numero(Bem), Numero(Agregado));
    p.Add("Data", DataSql(data));
    db::Params comContador = p;
    comContador.Add("Contador", Contador);
    const std::string tipo = kdt::UpperCase(kdt::Trim(TipoMov));
    // When the operation is itself a disposal, only disposals with a higher CONTADOR block it, so
    // its own row does not. With Contador 12, row 12 of the same day is passed over and row 13 is
    // reported. For other operations the counter is ignored and each disposal from the date on
    // blocks. Transfers work likewise below.
    const bool posBaixa = tipo == "BX" || tipo == "BV" || tipo == "BE";
    const bool posTransferencia = tipo == "TR" || tipo == "BT";

    std::vector<std::pair<double, std::string>> movimentos;
    // Runs one query and appends its rows. Without a fixed description the statement must return a
    // column named DESCRICAO, and porContador must be true exactly when the statement names
    // :Contador, because it chooses the set of values bound.
    const auto junta = [&](const std::string& sql, const std::string& campoData, const char* descricaoFixa,
                           bool porContador = false) {
        for (const db::Row& l : Db().Query(sql, porContador ? comContador : p).Rows())
            movimentos.emplace_back(l[campoData].AsDateTime(),
                                    descricaoFixa ? std::string(descricaoFixa) : l["DESCRICAO"].AsString());
    };
    // The left join keeps a disposal whose movement type is not registered, so it still blocks.
    junta(std::string("select B.DTA_BAIXA, M.DES_TIPO_MOVIMENTO DESCRICAO from AFX_BAIXA B "
                      "left join AFX_TIPO_MOVIMENTO M on M.TIPO_MOVIMENTO = B.TIPO_MOVIMENTO "
                      "where B.EMPRESA = :Empresa and B.REVENDA = :Revenda and B.BEM = :Bem "
                      "and B.AGREGADO = :Agregado and B.DTA_BAIXA >= :Data") +
              (posBaixa ? " and B.CONTADOR > :Contador" : "") + " order by B.DTA_BAIXA, B.CONTADOR",
          "DTA_BAIXA", nullptr, posBaixa);
    // A transfer stops counting once an ordinary depreciation record dated up to the given date
    // was processed after it.
    junta(std::string("select T.DTA_TRANSFERENCIA, M.DES_TIPO_MOVIMENTO DESCRICAO from AFX_TRANSFERENCIA T "
                      "left join AFX_TIPO_MOVIMENTO M on M.TIPO_MOVIMENTO = T.TIPO_MOVIMENTO "
                      "where T.EMPRESA = :Empresa and T.REVENDA = :Revenda and T.BEM = :Bem "
                      "and T.AGREGADO = :Agregado and T.DTA_TRANSFERENCIA >= :Data "
                      "and not exists (select 1 from AFX_DEPRECIACAO R where R.EMPRESA = T.EMPRESA "
                      "and R.REVENDA = T.REVENDA and R.BEM = T.BEM and R.AGREGADO = T.AGREGADO "
                      "and R.TIPO_REGISTRO = 0 and R.ULT_DEPRECIACAO = 'N' and R.DTA_DEPRECIACAO <= :Data "
                      "and R.DTA_PROCESSAMENTO > T.DTA_PROCESSAMENTO)") +
              (posTransferencia ? " and T.CONTADOR > :Contador" : "") + " order by T.DTA_TRANSFERENCIA, T.CONTADOR",
          "DTA_TRANSFERENCIA", nullptr, posTransferencia);
    // Only TIPO_REGISTRO 1 in a period with SITUACAO 'F' blocks; records of other periods do not
    // stand in the way.
    junta(
        "select R.DTA_DEPRECIACAO from AFX_DEPRECIACAO R join AFX_PERIODO P on P.EMPRESA = R.EMPRESA "
        "and P.REVENDA = R.REVENDA and P.PERIODO = R.PERIODO where R.EMPRESA = :Empresa and R.REVENDA = :Revenda "
        "and R.BEM = :Bem and R.AGREGADO = :Agregado and R.TIPO_REGISTRO = 1 and P.SITUACAO = 'F' "
        "and R.DTA_DEPRECIACAO >= :Data order by R.DTA_DEPRECIACAO",
        "DTA_DEPRECIACAO", "DEPRECIACAO");
    junta(
        "select C.DTA_CREDITO from AFX_CIAP C join AFX_PERIODO P on P.EMPRESA = C.EMPRESA "
        "and P.REVENDA = C.REVENDA and P.PERIODO = C.PERIODO where C.EMPRESA = :Empresa and C.REVENDA = :Revenda "
        "and C.BEM = :Bem and C.AGREGADO = :Agregado and P.SITUACAO = 'F' and C.DTA_CREDITO >= :Data "
        "order by C.DTA_CREDITO",
        "DTA_CREDITO", "CREDITO DE ICMS");
    // With nothing found the callback is not called.
    if (movimentos.empty()) return false;

    std::string texto = "Não é possível executar a operação nesta data [" + kdt::FormatDateTime("dd/mm/yyyy", data) +
                        "], \r\nporque após esta data existem as seguintes movimentações para este bem:";
    // Lines are in date order within each source but not across them: disposals, transfers,
    // depreciation, then credits.
    for (const auto& [quando, descricao] : movimentos)
        texto += "\r\n" + kdt::FormatDateTime("dd/mm/yyyy", quando) + " - " + kdt::Trim(descricao);
    // The callback is optional; without it the caller still learns of the block from the result.
    if (cbPfMensagem) cbPfMensagem->Execute(nlohmann::json(texto));
    return true;
}

// The values of an asset row's latest depreciation record in one book, in the
// order of the columns named; every value 0 and false without a record.
bool TdmAtivoServer::UltimoRegistro(const std::string& tabela, const std::string& colunas,
                                    std::initializer_list<double*> valores, const std::string& Empresa,
                                    const std::string& Revenda, const std::string& Bem,
                                    const std::string& Agregado) {
    // Zeroed before the query so that the caller's variables never keep old figures when there is
    // no record.
    for (double* v : valores) *v = 0;
    // The latest record is that of the highest period and, within it, of the highest
    // TIPO_REGISTRO: if period 5 has types 0 and 1, type 1 is read. The table and column names go
    // into the text unbound, so they must come from the code, as in the two callers below.
    auto linha = Db().Query("select " + colunas + " from " + tabela + " where " + kFiltroBem +
                                " order by PERIODO desc, TIPO_REGISTRO desc",
                            ParamsBem(static_cast<int>(Inteiro(Empresa)), static_cast<int>(Inteiro(Revenda)),
                                      Inteiro(Bem), Inteiro(Agregado)))
                     .FirstRow();
    if (!linha) return false;
    std::size_t i = 0;
    // Matched by position alone: colunas must name at least as many columns as there are pointers,
    // in the same order.
    for (double* v : valores) *v = (*linha)[i++].AsFloat();
    return true;
}

bool TdmAtivoServer::UltimaDepreciacao(double& Val_Original, double& Val_Corrigido, double& Val_Original_Compl,
                                       double& Val_Corrigido_Compl, const std::string& Empresa,
                                       const std::string& Revenda, const std::string& Bem,
                                       const std::string& Agregado) {
    // Val_Corrigido and Val_Corrigido_Compl receive the corrected accumulated depreciation, while
    // the corrected original values go to Val_Original and Val_Original_Compl. Reordering either
    // list without the other would swap figures silently, all of them being doubles.
    return UltimoRegistro("AFX_DEPRECIACAO",
                          "VAL_ORIGINAL_CORRIGIDO, VAL_DEPR_ACUM_CORRIGIDA, VAL_ORIG_CORR_COMPL, VAL_DEPR_ACUM_CORR_COMPL",
                          {&Val_Original, &Val_Corrigido, &Val_Original_Compl, &Val_Corrigido_Compl}, Empresa,
                          Revenda, Bem, Agregado);
}

bool TdmAtivoServer::UltimaDepreciacaoSocietario(double& Val_Original, double& Val_Residual, double& Val_Depr_Acum,
                                                 const std::string& Empresa, const std::string& Revenda,
                                                 const std::string& Bem, const std::string& Agregado) {
    return UltimoRegistro("AFX_DEPRECIACAO_SOCIETARIO", "VAL_ORIGINAL, VAL_RESIDUAL, VAL_DEPR_ACUM",
                          {&Val_Original, &Val_Residual, &Val_Depr_Acum}, Empresa, Revenda, Bem, Agregado);
}

// True when the row has no record of any type in the period; one record is enough for false.
bool TdmAtivoServer::SemDepreciacao(const ChaveBem& r, int periodo, const std::string& tabela) {
    // Must precede the query, whose text includes the table name.
    if (!TabelaDeLivro(tabela)) throw std::runtime_error("Tabela inválida para a depreciação: " + tabela + ".");
    db::Params p = ParamsBem(r.empresa, r.revenda, r.bem, r.agregado);
    p.Add("Periodo", periodo);
    return Db().Query("select count(*) from " + kdt::UpperCase(kdt::Trim(tabela)) + " where " + kFiltroBem +
                          " and PERIODO = :Periodo",
                      p)
               .Scalar<int>() == 0;
}

// Despite its name, true means that the depreciation record is missing; this is SemDepreciacao
// with its arguments parsed from text.
bool TdmAtivoServer::VerificaDepreciacao(const std::string& pEmpresa, const std::string& pRevenda,
                                         const std::string& pBem, const std::string& pAgregado,
                                         const std::string& pPeriodo, const std::string& pTabela) {
    const ChaveBem r{static_cast<int>(Inteiro(pEmpresa)), static_cast<int>(Inteiro(pRevenda)), Inteiro(pBem),
                     Inteiro(pAgregado)};
    return SemDepreciacao(r, static_cast<int>(Inteiro(pPeriodo)), pTabela);
}

void TdmAtivoServer::GravaLogAlteracao(const transport::Packet& DataSet, transport::Callback* cbPfMensagem) {
    // Covers the packet's reading and the numbering as well, so a malformed packet or an absent
    // general module costs only the log and raises nothing to the caller.
    try {
        const Edicao edicao = Edicao::De(DataSet);
        TdmGeralServer* geral = dmGeralServer ? dmGeralServer : TdmGeralServer::OfSession();
        if (!geral) throw std::runtime_error("O módulo geral da sessão não foi criado.");
        // Taken before the transaction below starts, so rolling back an empty log does not undo
        // the numbering.
        const int numero = geral->BuscaProximoNumero(1, 1, "GER_LOG_CADASTROS", "LOG_CADASTROS", cbPfMensagem, 1);
        // Built from the values before the edit, so it names the row as it was known then: asset
        // 120 with aggregate 0 gives "120-0".
        const std::string chave = TextoDoLog(edicao.Antigo("BEM")) + "-" + TextoDoLog(edicao.Antigo("AGREGADO"));
        // Header and items are written together or not at all. Inside a caller's transaction a
        // savepoint is requested, so that a failed log undoes its own writes and not the caller's
        // edit.
        db::RunInTransaction(
            Db(),
            [&] {
                // The header goes in before it is known whether any field changed; the count of
                // items below decides whether it stays. Without an application object the user and
                // the date are written as 0.
                Db().Execute(
                    "insert into GER_LOG_CADASTROS (LOG_CADASTROS, EMPRESA, REVENDA, USUARIO, DTA_ALTERACAO, "
                    "TIPO_ALTERACAO, TABELA) values (:Log, :Empresa, :Revenda, :Usuario, :Data, 'A', "
                    "'AFX_BEM')",
                    {{"Log", numero},
                     {"Empresa", EmpresaSessao()},
                     {"Revenda", RevendaSessao()},
                     {"Usuario", Aplicacao ? Aplicacao->Usuario() : 0},
                     {"Data", db::Value::DateTime(Aplicacao ? Aplicacao->DataProcessamento() : 0)}});
                int itens = 0;
                for (const std::string& campo : edicao.Campos()) {
                    const std::string antes = TextoDoLog(edicao.Antigo(campo));
                    const std::string depois = TextoDoLog(edicao.Novo(campo));
                    // Only fields whose log text changed get an item, by the same comparison that
                    // Mudou makes.
                    if (antes == depois) continue;
                    Db().Execute(
                        "insert into GER_LOG_CADASTROS_ITENS (LOG_CADASTROS, CAMPO, VALOR_ANTERIOR, "
                        "VALOR_ATUAL, CONTEUDO_CHAVE) values (:Log, :Campo, :Anterior, :Atual, :Chave)",
                        {{"Log", numero}, {"Campo", campo}, {"Anterior", antes}, {"Atual", depois}, {"Chave", chave}});
                    ++itens;
                }
                // Leaving by an exception is what makes the transaction drop the header; the outer
                // catch then absorbs it.
                if (itens == 0) throw LogVazio{};
            },
            {.savepointInCallersTransaction = true});
    } catch (...) {
        // The log never stands in the way of the edit.
    }
}

// Copies the species, and the location if it changed, from an edited main row to all of its
// aggregates. Unlike the log, it lets errors reach the caller, including those of an invalid
// packet.
void TdmAtivoServer::GravaEspecieELocalNosAgregados(const transport::Packet& Dataset) {
    const Edicao edicao = Edicao::De(Dataset);
    // Only an edit of the main row spreads; comparing texts accepts both 0 and "0", and a packet
    // without AGREGADO gives an empty text and ends here.
    if (TextoDoLog(edicao.Novo("AGREGADO")) != "0") return;
    const bool especie = edicao.Mudou("ESPECIE");
    const bool local = edicao.Mudou("LOCAL");
    if (!especie && !local) return;
    // Novo falls back to the original values, so the key is complete even though a packet may
    // carry only the changed fields.
    db::Params p{{"Empresa", ValorDoPacote(edicao.Novo("EMPRESA"))},
                 {"Revenda", ValorDoPacote(edicao.Novo("REVENDA"))},
                 {"Bem", ValorDoPacote(edicao.Novo("BEM"))},
                 {"Especie", ValorDoPacote(edicao.Novo("ESPECIE"))}};
    // ESPECIE is written even when only LOCAL changed, with the main row's current value, so the
    // aggregates are brought in line with it on either change.
    std::string sql = "update AFX_BEM set ESPECIE = :Especie";
    // When only the species changed, LOCAL stays out of the statement and aggregates keep their
    // own locations. The value and its placeholder are added together so that the two always
    // match.
    if (local) {
        p.Add("Local", ValorDoPacote(edicao.Novo("LOCAL")));
        sql += ", LOCAL = :Local";
    }
    // AGREGADO <> 0 leaves out the main row, which is the one being edited.
    Db().Execute(sql + " where EMPRESA = :Empresa and REVENDA = :Revenda and BEM = :Bem and AGREGADO <> 0", p);
}

}  // namespace dms
