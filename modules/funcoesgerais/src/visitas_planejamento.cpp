// Visit planning of the customer-care family: the look-ups the client uses to
// plan the next visit (fleet size, purchase propensity, days to the next
// visit, family type, interests and measures of a contact) and the spreading
// of a salesperson's visits over working days (AjustaVisitas).
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/funcoes_gerais_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Wraps the text as a JSON string and hands it to the client. With a null callback the message is
// dropped without an error, so callers need no check of their own.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

// How many rounds (moved visits and full days) one run may take before it
// stops: far more than a salesperson's visits over a calendar year.
constexpr int kMaxRodadas = 5000;

// Used when AjustaVisitas runs inside a transaction its caller already opened; the same name must
// be given to create, release and roll back.
constexpr const char* kSavepointVisitas = "SP_AJUSTA_VISITAS";

// The region condition the client writes ("= 'SUL'", "<>'NORTE'", "= 3"):
// an operator from a fixed list and a value, compared as a bound value.
struct CondicaoRegiao {
    std::string operador;
    std::string valor;
};

// Splits the condition into operator and value, throwing on whatever does not fit. The operator
// returned is one of the listed texts and never a piece of the input, which is what lets
// ObtemQtdDiasProximaVisita format it straight into its SQL.
CondicaoRegiao LeRegiao(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    // The two-character operators must stay ahead of "<", ">" and "=", because the first prefix
    // that matches wins. With ">" tried first, ">=3" would be read as operator ">" and value "=3".
    static const char* const operadores[] = {"<>", "!=", ">=", "<=", "=", "<", ">"};
    for (const char* op : operadores) {
        const std::string o = op;
        if (t.compare(0, o.size(), o) != 0) continue;
        std::string valor = kdt::Trim(t.substr(o.size()));
        // The size check keeps a lone quote from counting as both the opening and the closing one;
        // it falls to the next branch and is refused there. A pair of quotes with nothing between
        // them is accepted and gives an empty value.
        if (valor.size() >= 2 && valor.front() == '\'' && valor.back() == '\'') {
            const std::string dentro = valor.substr(1, valor.size() - 2);
            valor.clear();
            for (std::size_t i = 0; i < dentro.size(); ++i) {
                // Inside the quotes a doubled quote stands for one: 'D''OESTE' becomes D'OESTE,
                // and the extra step of i skips its second half. A single quote in the middle is
                // refused, since it would mean that the literal ended early.
                if (dentro[i] == '\'') {
                    if (i + 1 < dentro.size() && dentro[i + 1] == '\'') {
                        valor += '\'';
                        ++i;
                        continue;
                    }
                    throw std::runtime_error("Condição de região inválida: " + texto);
                }
                valor += dentro[i];
            }
        } else if (valor.empty() || valor.find_first_of("' ") != std::string::npos) {
            // An unquoted value must be one word: "= 3" gives "3", while "=", "= 3 or 1" and "=
            // 'SUL" end here.
            throw std::runtime_error("Condição de região inválida: " + texto);
        }
        // Both spellings of "not equal" leave as "<>", so the SQL gets one form.
        return {o == "!=" ? "<>" : o, valor};
    }
    // Reached when the text starts with none of the operators, for example a bare 'SUL' or an
    // empty text.
    throw std::runtime_error("Condição de região inválida: " + texto);
}

// One visit of a user on a day.
struct Visita {
    int empresa = 0;
    int revenda = 0;
    int contato = 0;
    // Date and time as a day number: the whole part is the day and the fraction the time of day.
    double data = 0;
    // Tells which table the date came from: true for a CAC_PROVIDENCIA row, false for a
    // CAC_CONTATO row. The update that moves the visit depends on it.
    bool providencia = false;
    // Completes the key of a CAC_PROVIDENCIA row; it is 0 for a visit that comes from the contact
    // itself.
    int nroProvidencia = 0;
};

// Runs work as one unit: under a savepoint of the caller's transaction when
// one is open (an error undoes the work alone and passes on), else in a
// transaction of its own.
template <class Work>
bool EmUmaUnidade(db::Connection& conexao, const char* savepoint, Work&& work) {
    // Without an open transaction the helper starts one; otherwise it must not, because commit or
    // rollback of the outer work belongs to the caller.
    if (!conexao.InTransaction()) return db::RunInTransaction(conexao, work);
    conexao.Savepoint(savepoint);
    try {
        const bool resultado = work();
        // Released whatever the result is: a work that returns false keeps its changes here, and
        // an exception is what undoes them.
        conexao.ReleaseSavepoint(savepoint);
        return resultado;
    } catch (...) {
        // A failure while undoing is swallowed so that the rethrow below passes on the error that
        // started it, not the later one.
        try {
            conexao.RollbackToSavepoint(savepoint);
            conexao.ReleaseSavepoint(savepoint);
        } catch (...) {
        }
        throw;
    }
}

}  // namespace

// Goes from the contact to its client and from there to the vehicles the client currently owns.
// The follow-up table is tested with exists, so several follow-up rows of one chassis do not
// multiply it, and distinct covers a chassis with more than one owner record. No match gives 0.
int TdmFuncoesGeraisServer::ObtemTamanhoFrota(int iLcParamEmpresa, int iLcParamRevenda, int iLcParamContato,
                                              int iLcFrota) {
    return Db()
        .Query(
            "select count(distinct FP.CHASSI) from CAC_CONTATO C join OFI_FICHA_PROPRIETARIO FP on FP.CLIENTE = "
            "C.CLIENTE and FP.PROPRIETARIO_ATUAL = 'S' where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and "
            "C.CONTATO = :Contato and exists (select 1 from OFI_FICHA_SEGUIMENTO FS where FS.CHASSI = FP.CHASSI "
            "and FS.TIPO_FROTA = :Frota)",
            {{"Empresa", iLcParamEmpresa},
             {"Revenda", iLcParamRevenda},
             {"Contato", iLcParamContato},
             {"Frota", iLcFrota}})
        .OptionalScalar<int>()
        .value_or(0);
}

// Takes the highest chance of closing among the contact's interests, with 0 as the default.
// AjustaVisitas ranks contacts by the same maximum but uses -1 for those without one, so there
// they sort ahead of a contact whose maximum is 0.
int TdmFuncoesGeraisServer::ObtemPropensaoCompra(int iLcParamEmpresa, int iLcParamRevenda, int iLcParamContato) {
    return Db()
        .Query(
            "select max(POSSIBILIDADE_FECHAR) from CAC_INTERESSE where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and CONTATO = :Contato",
            {{"Empresa", iLcParamEmpresa}, {"Revenda", iLcParamRevenda}, {"Contato", iLcParamContato}})
        .OptionalScalar<int>()
        .value_or(0);
}

int TdmFuncoesGeraisServer::ObtemQtdDiasProximaVisita(int, int, int iLcParamTamanhoFrota, int iLcParamPropensaoCompra,
                                                      const std::string& sPfRegiao) {
    // A fleet size of -1 means that the size is not to be considered: the row of the lowest size
    // class with this propensity answers, and the region is not looked at.
    if (iLcParamTamanhoFrota == -1) {
        return Db()
            .Query(
                "select first 1 FREQUENCIA from CAC_FREQUENCIA_VISITA where PROPENSAO_COMPRA = :Propensao order "
                "by TAMANHO_FROTA",
                {{"Propensao", iLcParamPropensaoCompra}})
            .OptionalScalar<int>()
            .value_or(0);
    }
    // Turns the number of vehicles into the size class that the frequency tables are keyed by:
    // with a range of 5 to 10 for class 2, a fleet of 7 gives 2. Where ranges overlap the lowest
    // class wins, and a size outside all ranges gives -1, which the queries below then look up as
    // the class.
    const int classe = Db().Query(
                               "select first 1 TAMANHO_FROTA from OFI_TAMANHO_FROTA where :Tamanho between MINIMO "
                               "and MAXIMO order by TAMANHO_FROTA",
                               {{"Tamanho", iLcParamTamanhoFrota}})
                           .OptionalScalar<int>()
                           .value_or(-1);
    // A blank region means no region condition, so the general table answers instead of the one
    // kept by region.
    if (kdt::Trim(sPfRegiao).empty()) {
        return Db()
            .Query(
                "select first 1 FREQUENCIA from CAC_FREQUENCIA_VISITA where TAMANHO_FROTA = :Classe and "
                "PROPENSAO_COMPRA = :Propensao",
                {{"Classe", classe}, {"Propensao", iLcParamPropensaoCompra}})
            .OptionalScalar<int>()
            .value_or(0);
    }
    // A malformed condition throws out of this method before the regional table is read. Operators
    // such as "<>" can match several regions; the order by REGIAO in the query then makes the
    // first region in order the one that answers.
    const CondicaoRegiao regiao = LeRegiao(sPfRegiao);
    // The operator comes from the fixed list of LeRegiao; the value is bound.
    return Db()
        .Query(fmt::format("select first 1 FREQUENCIA from CAC_FREQUENCIA_VISITA_REGIAO where REGIAO {} :Regiao and "
                           "TAMANHO_FROTA = :Classe and PROPENSAO_COMPRA = :Propensao order by REGIAO",
                           regiao.operador),
               {{"Regiao", regiao.valor}, {"Classe", classe}, {"Propensao", iLcParamPropensaoCompra}})
        .OptionalScalar<int>()
        .value_or(0);
}

// Follows the chassis to its model and the model to its family. Both joins carry EMPRESA, because
// model and family codes are matched within a company. The result is trimmed, and a chassis with
// no such chain gives an empty text.
std::string TdmFuncoesGeraisServer::BuscaTipoFamilia(const std::string& sPfChassi) {
    return kdt::Trim(Db().Query("select first 1 VF.TIPO_FAMILIA from OFI_FICHA_SEGUIMENTO FS join VEI_MODELO M on "
                                "M.EMPRESA = FS.EMPRESA and M.MODELO = FS.MODELO join VEI_FAMILIA VF on VF.EMPRESA = "
                                "M.EMPRESA and VF.FAMILIA = M.FAMILIA where FS.CHASSI = :Chassi",
                                {{"Chassi", sPfChassi}})
                         .OptionalScalar<std::string>()
                         .value_or(""));
}

bool TdmFuncoesGeraisServer::ExisteInteresse(int iLcParamEmpresa, int iLcParamRevenda, int iLcParamContato) {
    // In "first 1 1" the first number limits the result to one row and the second is the constant
    // selected. The answer rests on whether a row came back, not on its value.
    return Db()
        .Query(
            "select first 1 1 from CAC_INTERESSE where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
            ":Contato",
            {{"Empresa", iLcParamEmpresa}, {"Revenda", iLcParamRevenda}, {"Contato", iLcParamContato}})
        .FirstRow()
        .has_value();
}

// Counts closed actions as well, as PROVIDENCIA_ENCERRADA is not tested; the query in
// AjustaVisitas leaves the closed ones out of a day.
bool TdmFuncoesGeraisServer::ExisteProvidencia(int iLcParamEmpresa, int iLcParamRevenda, int iLcParamContato) {
    return Db()
        .Query(
            "select first 1 1 from CAC_PROVIDENCIA where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
            ":Contato",
            {{"Empresa", iLcParamEmpresa}, {"Revenda", iLcParamRevenda}, {"Contato", iLcParamContato}})
        .FirstRow()
        .has_value();
}

// The rounds of the run are a loop: each reads the day again, then either
// moves one visit off an overflowing day or, on a full day, goes on to the
// next working day with the jump numbers exchanged. The run is one unit of
// work: an error rolls back every visit it moved.
bool TdmFuncoesGeraisServer::AjustaVisitas(const std::string& dLcParamDataReferencia, int iLcParamUsuarioVisita,
                                           transport::Callback* cbPfMensagem, bool bLcParamConsiderarSabado,
                                           bool bLcParamConsiderarMeioExpediente, bool bLcParamNovoDia,
                                           int iLcParamTamanhoSalto, int iLcParamContadorSalto) {
    // Read once for the whole run. A missing or negative number ends the call with a message
    // before anything is moved, while 0 is accepted and makes each day with a visit an overflowing
    // one.
    const auto capacidadeLida = Db().Query("select QTD_VISITAS_DIA from GER_USUARIO where USUARIO = :Usuario",
                                           {{"Usuario", iLcParamUsuarioVisita}})
                                    .OptionalScalar<int>();
    if (!capacidadeLida || *capacidadeLida < 0) {
        // The part before "#$#" gives the kind of message and the rest is its text.
        Envia(cbPfMensagem, "mtError#$#" + fmt::format("[Erro 2441] Não foi possível obter a quantidade de visitas "
                                                       "diárias do usuário [{}]!",
                                                       iLcParamUsuarioVisita));
        return false;
    }
    // Without an application object both are 0, and the run then looks for visits of company 0,
    // branch 0.
    const int empresaSessao = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revendaSessao = Aplicacao ? Aplicacao->Revenda() : 0;
    db::Connection& conexao = Db();

    // Returns true once it reaches a day with no visits or with room left; other endings are
    // exceptions. Capturing by reference works because EmUmaUnidade runs it before AjustaVisitas
    // returns.
    auto rodadas = [&]() -> bool {
        // Converted inside the unit of work so that an error raised by the conversion also reaches
        // the handler below and becomes message 2442.
        double referencia = kdt::StrToDateTime(dLcParamDataReferencia);
        bool novoDia = bLcParamNovoDia;
        int salto = iLcParamTamanhoSalto;
        int contador = iLcParamContadorSalto;
        for (int rodada = 0;; ++rodada) {
            // Throwing, rather than returning false, is what makes the unit of work undo the moves
            // already made.
            if (rodada >= kMaxRodadas)
                throw std::runtime_error(
                    fmt::format("As visitas não couberam em {} rodadas de redistribuição.", kMaxRodadas));
            // Taken afresh each round, so that the halving for a half-day does not carry over to
            // the following days. The division is whole: 7 visits become 3.
            int capacidade = *capacidadeLida;
            if (DiaMeioExpedienteData(referencia)) capacidade /= 2;
            // Drops the time of day; the window of the query runs from midnight to 23:59:59, which
            // is 86399 of the day's 86400 seconds.
            const double dia = std::trunc(referencia);
            std::vector<Visita> visitas;
            // The day's visits come from two sources: contacts that have no action at all, dated
            // by the contact, and open actions, dated by the action. A contact with any action,
            // even a closed one, is left out of the first part, so it is not counted twice. Rows
            // come with the lowest purchase propensity first, and the key columns at the end of
            // the order keep positions repeatable between rounds.
            for (const db::Row& r :
                 conexao
                     .Query("select V.EMPRESA, V.REVENDA, V.CONTATO, V.DATA, V.TIPO, V.PROVIDENCIA from (select "
                            "C.EMPRESA, C.REVENDA, C.CONTATO, C.DTA_CONTATO as DATA, coalesce((select "
                            "max(I.POSSIBILIDADE_FECHAR) from CAC_INTERESSE I where I.EMPRESA = C.EMPRESA and "
                            "I.REVENDA = C.REVENDA and I.CONTATO = C.CONTATO), -1) as PROPENSAO, 0 as TIPO, 0 as "
                            "PROVIDENCIA from CAC_CONTATO C where C.EMPRESA = :Empresa1 and C.REVENDA = :Revenda1 and "
                            "C.SITUACAO = 'A' and C.ORIGEM = 'V' and C.TIPO_FROTA is not null and "
                            "C.USUARIO_ENCAMINHADO_ORIGINAL = :Usuario1 and C.DTA_CONTATO between :Ini1 and :Fim1 and "
                            "not exists (select 1 from CAC_PROVIDENCIA P where P.EMPRESA = C.EMPRESA and P.REVENDA = "
                            "C.REVENDA and P.CONTATO = C.CONTATO) "
                            "union all select P.EMPRESA, P.REVENDA, P.CONTATO, P.DTA_PROVIDENCIA, coalesce((select "
                            "max(I.POSSIBILIDADE_FECHAR) from CAC_INTERESSE I where I.EMPRESA = C.EMPRESA and "
                            "I.REVENDA = C.REVENDA and I.CONTATO = C.CONTATO), -1), 1, P.PROVIDENCIA from "
                            "CAC_PROVIDENCIA P join CAC_CONTATO C on C.EMPRESA = P.EMPRESA and C.REVENDA = P.REVENDA "
                            "and C.CONTATO = P.CONTATO where P.EMPRESA = :Empresa2 and P.REVENDA = :Revenda2 and "
                            "C.SITUACAO = 'A' and C.ORIGEM = 'V' and coalesce(P.PROVIDENCIA_ENCERRADA, 'N') <> 'S' and "
                            "P.TIPO_FROTA is not null and P.USUARIO_ENCAMINHADO = :Usuario2 and P.DTA_PROVIDENCIA "
                            "between :Ini2 and :Fim2) V order by V.PROPENSAO, V.DATA, V.EMPRESA, V.REVENDA, "
                            "V.CONTATO, V.PROVIDENCIA",
                            {{"Empresa1", empresaSessao},
                             {"Revenda1", revendaSessao},
                             {"Usuario1", iLcParamUsuarioVisita},
                             {"Ini1", db::Value::DateTime(dia)},
                             {"Fim1", db::Value::DateTime(dia + (86399.0 / 86400.0))},
                             {"Empresa2", empresaSessao},
                             {"Revenda2", revendaSessao},
                             {"Usuario2", iLcParamUsuarioVisita},
                             {"Ini2", db::Value::DateTime(dia)},
                             {"Fim2", db::Value::DateTime(dia + (86399.0 / 86400.0))}})
                     .Rows()) {
                visitas.push_back({r[0].AsInteger(), r[1].AsInteger(), r[2].AsInteger(), r[3].AsDateTime(),
                                   r[4].AsInteger() == 1, r[5].AsInteger()});
            }
            // Must come before the position look-up, whose fallback is the first element and needs
            // a list that is not empty. It also ends the run when the capacity is 0.
            if (visitas.empty()) return true;
            const int quantidade = static_cast<int>(visitas.size());
            // Positions count from 1, and one outside the list falls back to the first visit, the
            // least likely to close. With 4 visits, position 3 is index 2, while positions 0 and 5
            // both give index 0.
            auto naPosicao = [&](int posicao) -> const Visita& {
                return posicao >= 1 && posicao <= quantidade ? visitas[static_cast<std::size_t>(posicao - 1)]
                                                             : visitas.front();
            };
            // One visit leaves per round and the day is then read again. With a capacity of 3 and
            // 5 visits, two rounds move a visit each and the third finds the day exactly full.
            if (quantidade > capacidade) {
                // The day the run starts on uses the counter, which grows with each move, unless
                // the caller marked it as a new day. Later days use the jump size, as novoDia is
                // never set back to false.
                const Visita& v = naPosicao(novoDia ? salto : contador);
                // Counted from the visit's own date. The time is cut off, so the visit lands at
                // midnight, the start of the window in which its new day is read.
                const double novaData = std::trunc(ProximoDiaUtilData(
                    v.empresa, v.revenda, 1, v.data, bLcParamConsiderarSabado, bLcParamConsiderarMeioExpediente, true));
                // The date must be changed in the table it was read from; otherwise the next round
                // would find the visit still on this day.
                if (v.providencia) {
                    conexao.Execute(
                        "update CAC_PROVIDENCIA set DTA_PROVIDENCIA = :Data where EMPRESA = :Empresa and "
                        "REVENDA = :Revenda and CONTATO = :Contato and PROVIDENCIA = :Providencia",
                        {{"Data", db::Value::DateTime(novaData)},
                         {"Empresa", v.empresa},
                         {"Revenda", v.revenda},
                         {"Contato", v.contato},
                         {"Providencia", v.nroProvidencia}});
                } else {
                    conexao.Execute(
                        "update CAC_CONTATO set DTA_CONTATO = :Data where EMPRESA = :Empresa and REVENDA = "
                        ":Revenda and CONTATO = :Contato",
                        {{"Data", db::Value::DateTime(novaData)},
                         {"Empresa", v.empresa},
                         {"Revenda", v.revenda},
                         {"Contato", v.contato}});
                }
                // Grows on new days too, where the position comes from salto; the exchange on a
                // full day later turns this count into the jump.
                ++contador;
                continue;
            }
            // With room left, the run stops without looking at later days. An exactly full day
            // goes on, since visits moved off it may have overfilled the next one.
            if (quantidade < capacidade) return true;
            // Supplies the company and branch whose calendar decides the next working day; the
            // visit itself stays where it is.
            const Visita& v = naPosicao(salto);
            // The time of day need not be cut here, because each round truncates the reference
            // before it queries.
            referencia = ProximoDiaUtilData(v.empresa, v.revenda, 1, referencia, bLcParamConsiderarSabado,
                                            bLcParamConsiderarMeioExpediente, true);
            novoDia = true;
            // With a jump of 2 and a counter of 5, the next day moves the visit at position 5
            // while the counter goes on from 2.
            std::swap(salto, contador);
        }
    };

    try {
        return EmUmaUnidade(conexao, kSavepointVisitas, rodadas);
    } catch (const std::exception& e) {
        // By now the unit of work has been left through its error path. The client gets the
        // message with the cause on its second line, and the caller sees false; errors not derived
        // from std::exception pass through.
        Envia(cbPfMensagem,
              std::string("mtError#$#[Erro 2442] Erro ao agendar as visitas da sistemática!\n") + e.what());
        return false;
    }
}

}  // namespace dms
