// Recording a mechanic's time-clock entry: one call opens, edits and closes
// entries in one transaction, fills the idle time and breaks since the
// previous entry, cuts an entry at the breaks and the shift change it runs
// across, keeps the standard and charged hours on the latest entry of a
// service, and keeps the order's service line, the workshop schedule, the
// mechanic and the branch's clock day in step.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "ponto.h"

namespace dms {

using namespace oficina::ponto;

namespace {

// Numbers of change records: plain decimal text.
std::string Numero(double v) { return fmt::format("{}", v); }
std::string Numero(int v) { return std::to_string(v); }
// Dates of change records: without time; none is the zero date.
std::string Data(Instante t) { return kdt::FormatDateTime("dd/mm/yyyy", ParaDataHora(DiaDe(t))); }

// Zero stands for "none" in the call's integer parameters, so an order, line, service or section
// of 0 reaches the database as null and never equals another row's value in a join.
db::ParamValue NuloSeZero(int v) { return v == 0 ? db::ParamValue(nullptr) : db::ParamValue(v); }

// One call of GravaCDT: the call's parameters and its working values.
class Gravacao {
public:
    // GravaCDT fills this struct by position, so the order of the members must match the order of
    // its initializer list. Swapping two neighbours of the same type still compiles and silently
    // exchanges their values.
    struct Entrada {
        int Empresa, Revenda, Mecanico, Sequencia, Nro_OS, Nro_Solicitacao, Nro_Lancamento, Secao_Oficina, Servico,
            Executado_Secao;
        double Hora_Real, Hora_Padrao, Hora_Cobrada, Valor_unitario;
        std::string Tipo_Servico, Tipo_hora, Hora_Maquina, Situacao, Descricao, ObsMecanico;
        std::string Dta_Inicio, Dta_Encerramento;
        bool GravarServico, AlterarServico, SegueServicos, ManterAberto;
        transport::Callback* cbPfMensagem;
    };

    // The parameters are held as an own copy because the steps change them: Prepara fills in a
    // missing Sequencia and Nro_Lancamento, and Registra replaces Nro_Lancamento after creating a
    // service line.
    Gravacao(TdmOficinaServer& m, Entrada e) : m_(m), db_(m.Db()), e_(std::move(e)) {}

    // Runs the preparation outside the transaction, then all the writing inside it. There are
    // three outcomes: true after a commit, false after a rollback because some statement was
    // refused, and an exception, after a rollback if the transaction is still open.
    bool Executa() {
        Prepara();
        TdmConexaoServer* conexao = m_.dmConexaoServer;
        // Without a connection object there is no message to ask for, so a fixed text is thrown.
        // Nothing has been written yet, so no rollback is needed here.
        if (!conexao || !conexao->IniciaTransacao())
            throw std::runtime_error(conexao ? conexao->GetMensagemErro() : "Sem conexão com o banco de dados.");
        try {
            Registra();
            // The order's change date is touched inside the same transaction, so it is undone with
            // the rest if the commit fails. A false ok_ means at least one write was refused, and
            // the others must not stay behind alone.
            if (ok_) {
                m_.AtualizaDataAlteracaoOS(std::to_string(e_.Empresa), std::to_string(e_.Revenda),
                                           std::to_string(e_.Nro_OS), false);
                if (!conexao->ComitaTransacao()) throw std::runtime_error(conexao->GetMensagemErro());
            } else {
                conexao->RollbackTransacao();
            }
            return ok_;
        } catch (...) {
            // A failed commit also lands here, thrown from inside the try block. The test keeps
            // the rollback from being called when the transaction has already ended.
            if (conexao->EmTransacao()) conexao->RollbackTransacao();
            throw;
        }
    }

private:
    // --- preparation (no transaction yet) ----------------------------------
    void Prepara() {
        // An instant of 0 means "not given" from here on: the close check below and Registra both
        // test fim_ against 0.
        fim_ = LeDataHora(e_.Dta_Encerramento);
        inicio_ = LeDataHora(e_.Dta_Inicio);
        // The shift and break times are those of the day of the start. All the cuts and fills of
        // this call use this one schedule.
        h_ = HorarioDoDia(db_, e_.Empresa, e_.Revenda, e_.Mecanico, inicio_);
        par_ = LeParametros(db_, e_.Empresa, e_.Revenda);
        // Chooses the quantity that the two edit steps write to the order line and the request
        // line. With 1.5 real and 2.0 charged hours it is 1.5 when the branch updates the service
        // from the clock, and 2.0 otherwise.
        quantidade_ = par_.atualizarServicoPeloCDT ? e_.Hora_Real : e_.Hora_Cobrada;
        extra_ = e_.Tipo_hora == "E";

        // A close needs an end: without one the entries would stay open while
        // the line is finished and the mechanic marked free.
        const bool fecha = e_.Situacao == "A" || e_.Situacao == "F";
        // Edits of an entry with an order are exempt, because without an end Registra sends them
        // to EditaLancamento and returns before Fecha. An edit without an order goes on to the
        // close, so it needs the end too.
        if (fecha && fim_ == 0 && (!e_.AlterarServico || e_.Nro_OS == 0))
            throw std::runtime_error("Informe o horário de encerramento do lançamento do CDT.");

        // Several services may start at the same instant, told apart by their sequence. The next
        // number is the count of the mechanic's entries at that start plus one: none gives 1, two
        // give 3.
        if (e_.Sequencia == 0)
            e_.Sequencia = db_.Query("select count(*) from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda "
                                     "and MECANICO = :Mecanico and DTA_INICIO = :Inicio",
                                     Chave(inicio_))
                               .Scalar<int>() +
                           1;
        // Finds the service line when the call names none, passing over lines in state 'N'. A line
        // of this mechanic is preferred, and the lowest line number comes first.
        if (e_.Nro_Lancamento == 0) {
            const db::Params p{{"Empresa", e_.Empresa},
                               {"Revenda", e_.Revenda},
                               {"NroOS", e_.Nro_OS},
                               {"Servico", e_.Servico},
                               {"Mecanico", e_.Mecanico}};
            std::optional<int> l = db_.Query("select NRO_LANCAMENTO from OFI_SERVICO_OS where EMPRESA = :Empresa and "
                                             "REVENDA = :Revenda and NRO_OS = :NroOS and SERVICO = :Servico and "
                                             "MECANICO = :Mecanico and SITUACAO <> 'N' order by NRO_LANCAMENTO",
                                             p)
                                       .OptionalScalar<int>();
            // Second try without the mechanic, for a line that is assigned to somebody else or to
            // nobody.
            if (!l)
                l = db_.Query("select NRO_LANCAMENTO from OFI_SERVICO_OS where EMPRESA = :Empresa and REVENDA = "
                              ":Revenda and NRO_OS = :NroOS and SERVICO = :Servico and SITUACAO <> 'N' order by "
                              "NRO_LANCAMENTO",
                              {{"Empresa", e_.Empresa}, {"Revenda", e_.Revenda}, {"NroOS", e_.Nro_OS}, {"Servico", e_.Servico}})
                        .OptionalScalar<int>();
            // Still 0 when no line exists. The entry is then written with a null line, and the
            // steps that start or finish a service line are skipped.
            e_.Nro_Lancamento = l.value_or(0);
        }

        // Overtime stands outside the normal shift: nothing is filled before it, and the cursor is
        // simply its own start. The early return leaves out the look at the day's last entry.
        preencher_ = !extra_;
        if (extra_) {
            cursor_ = inicio_;
            diaInicio_ = DiaDe(inicio_);
            return;
        }
        // The cursor is the instant up to which the mechanic's day is already accounted for. It
        // normally continues from the end of the day's last entry, and Abre fills from there to
        // the new start.
        const LinhaPrincipal ultima = UltimaLinhaDoDia(db_, e_.Empresa, e_.Revenda, e_.Mecanico, DiaDe(inicio_));
        if (ultima.achou) {
            cursor_ = ultima.encerramento;
            diaInicio_ = ultima.inicio;
        } else {
            // On a day with no entry the cursor is the start of the first shift. With a shift from
            // 08:00 and a start at 09:30, Abre then records the time between as idle. If the
            // schedule has no first shift, it is midnight of that day.
            cursor_ = h_.existe ? DiaDe(inicio_) + (h_.inicioTurno1 ? h_.inicioTurno1 - DiaDe(inicio_) : 0) : 0;
            diaInicio_ = DiaDe(inicio_);
        }
        const bool ultimaFechada = ultima.achou && ultima.situacao == "F";
        // A call that brings its own end, after a last entry that is closed, works on its own
        // start. The gap since the previous entry is then not filled.
        if (ultimaFechada && inicio_ != ultima.inicio && fim_ != 0) cursor_ = inicio_;
        // A last entry that is still open has no end, so the cursor falls back to its start. Fecha
        // depends on this, because it looks for the open entries by the start held in the cursor.
        // A day without a schedule falls back to midnight here.
        if (cursor_ == 0) cursor_ = diaInicio_;
        // Services that follow one another are not filled between. Clearing preencher_ also
        // reaches the close: Lanche then writes no break rows, and Pedacos and, outside overtime,
        // FinalizaLinhas keep to the call's own sequence.
        if (e_.SegueServicos && ultimaFechada) {
            cursor_ = inicio_;
            preencher_ = false;
        }
    }

    // --- recording (inside the transaction) --------------------------------
    void Registra() {
        // The service line must exist before the entry is edited or opened, since the entry stores
        // its number. The number returned replaces the one found by Prepara, and Linha() refers to
        // the new line from here on.
        if (e_.GravarServico) {
            int lancamento = 0;
            if (!m_.GravaServico(e_.Empresa, e_.Revenda, e_.Nro_OS, e_.Mecanico, e_.Servico, e_.Executado_Secao,
                                 e_.Nro_Solicitacao, e_.Tipo_Servico, e_.Descricao, e_.ObsMecanico, e_.Hora_Cobrada,
                                 e_.Valor_unitario, lancamento, true, e_.cbPfMensagem))
                ok_ = false;
            e_.Nro_Lancamento = lancamento;
        }
        // An edit takes one of two ways. With state "A", an end and an order, the hours are edited
        // and the same call goes on to close the entry. Any other edit goes to EditaLancamento,
        // whose answer decides whether the call stops there.
        bool alterar = e_.AlterarServico;
        if (alterar && e_.Situacao == "A" && fim_ != 0 && e_.Nro_OS > 0) {
            EditaAoFechar();
            alterar = false;
        }
        if (alterar) alterar = EditaLancamento();
        if (alterar) return;

        // An empty state opens, and also closes if an end is given. "F" records a finished entry
        // by opening and closing it, "A" closes an existing one, and other states do neither.
        // Opening comes first because it leaves the cursor on the entry that Fecha is to end.
        const bool abrir = e_.Situacao.empty() || e_.Situacao == "F";
        const bool fechar = e_.Situacao == "A" || e_.Situacao == "F" || (e_.Situacao.empty() && fim_ != 0);
        if (abrir) Abre();
        if (fechar) Fecha();
    }

    // Step 8: hours, order line and request line of the entry being closed.
    void EditaAoFechar() {
        // The old hours are read before the updates below, because the change records need the
        // value before and the value after.
        const std::optional<db::Row> atual =
            db_.Query("select HORA_PADRAO, HORA_COBRADA from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda "
                      "and MECANICO = :Mecanico and DTA_INICIO = :Inicio order by SEQUENCIA",
                      Chave(inicio_))
                .FirstRow();
        if (atual) {
            Registro((*atual)["HORA_PADRAO"].AsFloat(), e_.Hora_Padrao, "HORA_PADRAO");
            Registro((*atual)["HORA_COBRADA"].AsFloat(), e_.Hora_Cobrada, "HORA_COBRADA");
        }
        db::Params p = Chave(inicio_);
        p.Add("Sequencia", e_.Sequencia).Add("Padrao", e_.Hora_Padrao).Add("Cobrada", e_.Hora_Cobrada);
        Grava("update OFI_CDT set HORA_PADRAO = :Padrao, HORA_COBRADA = :Cobrada where EMPRESA = :Empresa and "
              "REVENDA = :Revenda and MECANICO = :Mecanico and DTA_INICIO = :Inicio and SEQUENCIA = :Sequencia",
              p);
        // The other entries at the same start take the highest hours found among the entries of
        // their own order, line and service. If a service has entries with 0 and 1.5 charged
        // hours, they get 1.5. This runs after the update above so that the new hours count in the
        // maximum.
        Grava("update OFI_CDT c set HORA_PADRAO = (select max(x.HORA_PADRAO) from OFI_CDT x where x.EMPRESA = "
              "c.EMPRESA and x.REVENDA = c.REVENDA and x.MECANICO = c.MECANICO and x.NRO_OS = c.NRO_OS and "
              "x.NRO_LANCAMENTO = c.NRO_LANCAMENTO and x.SERVICO = c.SERVICO), HORA_COBRADA = (select "
              "max(x.HORA_COBRADA) from OFI_CDT x where x.EMPRESA = c.EMPRESA and x.REVENDA = c.REVENDA and "
              "x.MECANICO = c.MECANICO and x.NRO_OS = c.NRO_OS and x.NRO_LANCAMENTO = c.NRO_LANCAMENTO and x.SERVICO "
              "= c.SERVICO) where c.EMPRESA = :Empresa and c.REVENDA = :Revenda and c.MECANICO = :Mecanico and "
              "c.DTA_INICIO = :Inicio and c.SEQUENCIA <> :Sequencia",
              Chave(inicio_).Add("Sequencia", e_.Sequencia));
        // This quantity can be replaced later in the same call: FinalizaLinhas sets it to the sum
        // of the charged hours when the line belongs to this mechanic and is in state 'E'.
        Grava("update OFI_SERVICO_OS set DESCRICAO = :Descricao, OBS_MECANICO = :Obs, QUANTIDADE = :Quantidade, "
              "VAL_SERVICO = :Valor where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOS and "
              "NRO_LANCAMENTO = :Lancamento",
              Linha()
                  .Add("Descricao", e_.Descricao)
                  .Add("Obs", e_.ObsMecanico)
                  .Add("Quantidade", quantidade_)
                  .Add("Valor", e_.Valor_unitario));
        // The request line is reached through the entry and its service line, so the quantity and
        // the price agree on both sides. An entry without a service line has no request line to
        // update.
        const std::optional<db::Row> sol = LinhaDoLancamento();
        if (sol)
            Grava("update OFI_SERVICO_SOLICITADO set QUANTIDADE = :Quantidade, VAL_UNITARIO = :Valor where EMPRESA = "
                  ":Empresa and REVENDA = :Revenda and CONTATO = :Contato and NRO_SOLICITACAO = :Solicitacao and "
                  "NRO_LANCAMENTO = :LancamentoSol",
                  {{"Empresa", e_.Empresa},
                   {"Revenda", e_.Revenda},
                   {"Contato", (*sol)["CONTATO"].AsInteger()},
                   {"Solicitacao", (*sol)["NRO_SOLICITACAO"].AsInteger()},
                   {"LancamentoSol", (*sol)["NRO_LANCAMENTO_SOL"].AsInteger()},
                   {"Quantidade", quantidade_},
                   {"Valor", e_.Valor_unitario}});
    }

    // Step 9: the other edits of an entry; answers whether the call still
    // counts as an edit (then it neither opens nor closes).
    bool EditaLancamento() {
        const db::Params lancamento = Chave(inicio_).Add("Sequencia", e_.Sequencia);
        // An entry without an order has just its type and executing section to change. The answer
        // false lets Registra go on, so the same call can still open or close according to its
        // state. The change records use "0" as their order key.
        if (e_.Nro_OS == 0) {
            const std::optional<db::Row> atual =
                db_.Query("select TIPO_SERVICO, EXECUTADO_SECAO from OFI_CDT where EMPRESA = :Empresa and REVENDA = "
                          ":Revenda and MECANICO = :Mecanico and DTA_INICIO = :Inicio and SEQUENCIA = :Sequencia",
                          lancamento)
                    .FirstRow();
            if (atual) {
                RegistroTexto(kdt::Trim((*atual)["TIPO_SERVICO"].AsString()), e_.Tipo_Servico, "TIPO_SERVICO", "0");
                RegistroTexto(Numero((*atual)["EXECUTADO_SECAO"].AsInteger()), Numero(e_.Executado_Secao),
                              "EXECUTADO_SECAO", "0");
            }
            Grava("update OFI_CDT set TIPO_SERVICO = :Tipo, EXECUTADO_SECAO = :Secao where EMPRESA = :Empresa and "
                  "REVENDA = :Revenda and MECANICO = :Mecanico and DTA_INICIO = :Inicio and SEQUENCIA = :Sequencia",
                  db::Params(lancamento).Add("Tipo", e_.Tipo_Servico).Add("Secao", NuloSeZero(e_.Executado_Secao)));
            return false;
        }

        // The line the entry leaves when it moves to a newly created line.
        std::optional<db::Row> anterior;
        // This must be read before the entry is updated below. The lookup follows the line number
        // stored in the entry, and after the update it would find the new line instead of the one
        // being left.
        if (e_.GravarServico) anterior = LinhaDoLancamento();

        const std::optional<db::Row> atual =
            db_.Query("select NRO_OS, NRO_LANCAMENTO, SECAO_OFICINA, SERVICO, EXECUTADO_SECAO, HORA_PADRAO, "
                      "HORA_COBRADA from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = "
                      ":Mecanico and DTA_INICIO = :Inicio and SEQUENCIA = :Sequencia",
                      lancamento)
                .FirstRow();
        // The comparison is made before the update, and a column gets a change record just when
        // its value differs. The integer columns are compared as text, the hours as numbers.
        if (atual) {
            const auto inteiro = [&](const char* coluna, int novo) {
                RegistroTexto(Numero((*atual)[coluna].AsInteger()), Numero(novo), coluna, Numero(e_.Nro_OS));
            };
            inteiro("NRO_OS", e_.Nro_OS);
            inteiro("NRO_LANCAMENTO", e_.Nro_Lancamento);
            inteiro("SECAO_OFICINA", e_.Secao_Oficina);
            inteiro("SERVICO", e_.Servico);
            inteiro("EXECUTADO_SECAO", e_.Executado_Secao);
            Registro((*atual)["HORA_PADRAO"].AsFloat(), e_.Hora_Padrao, "HORA_PADRAO");
            Registro((*atual)["HORA_COBRADA"].AsFloat(), e_.Hora_Cobrada, "HORA_COBRADA");
        }
        Grava("update OFI_CDT set NRO_OS = :NroOS, NRO_LANCAMENTO = :Lancamento, SECAO_OFICINA = :Secao, SERVICO = "
              ":Servico, TIPO_SERVICO = :Tipo, EXECUTADO_SECAO = :Executado, HORA_PADRAO = :Padrao, HORA_COBRADA = "
              ":Cobrada where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = :Mecanico and DTA_INICIO = "
              ":Inicio and SEQUENCIA = :Sequencia",
              ValoresDoServico(lancamento));
        // Linha() names the line the entry belongs to after the edit, so a line just created by
        // GravaServico receives these values and the former one does not.
        Grava("update OFI_SERVICO_OS set DESCRICAO = :Descricao, OBS_MECANICO = :Obs, TIPO_SERVICO = :Tipo, "
              "QUANTIDADE = :Quantidade, VAL_SERVICO = :Valor where EMPRESA = :Empresa and REVENDA = :Revenda and "
              "NRO_OS = :NroOS and NRO_LANCAMENTO = :Lancamento",
              Linha()
                  .Add("Descricao", e_.Descricao)
                  .Add("Obs", e_.ObsMecanico)
                  .Add("Tipo", e_.Tipo_Servico)
                  .Add("Quantidade", quantidade_)
                  .Add("Valor", e_.Valor_unitario));
        Grava("update OFI_MECANICO_SERVICO_OS set EXECUTADO_SECAO = :Executado where EMPRESA = :Empresa and REVENDA "
              "= :Revenda and NRO_OS = :NroOS and NRO_LANCAMENTO = :Lancamento and MECANICO = :Mecanico",
              Linha().Add("Executado", e_.Executado_Secao).Add("Mecanico", e_.Mecanico));
        // Set just when this call created a line and the entry pointed to another one before.
        // Without a former line there is nothing to move or delete.
        if (anterior && (*anterior)["NRO_OS"].AsInteger() > 0 && (*anterior)["NRO_LANCAMENTO"].AsInteger() > 0)
            MoveDaLinhaAnterior(*anterior);

        // The null test makes this a first-start update: the mechanic, note and start are written
        // once, and later entries of the line leave them alone. ZeraHorasAnteriores uses this
        // start as its lower bound.
        if (e_.Nro_OS > 0 && e_.Nro_Lancamento > 0)
            Grava("update OFI_SERVICO_OS set MECANICO = :Mecanico, OBS_MECANICO = :Obs, DTA_INICIO_SERVICO = :Inicio "
                  "where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOS and NRO_LANCAMENTO = "
                  ":Lancamento and DTA_INICIO_SERVICO is null",
                  Linha().Add("Mecanico", e_.Mecanico).Add("Obs", e_.ObsMecanico).Add("Inicio", Parametro(inicio_)));
        return true;
    }

    // Step 9.6: the entry moved to a new line; the rest of the former line
    // follows it and the former line goes away.
    void MoveDaLinhaAnterior(const db::Row& anterior) {
        // These are the numbers of the line being left, read before the entry was changed. The row
        // passed in also supplies the state and the request key after the former line has been
        // deleted.
        const int os = anterior["NRO_OS"].AsInteger();
        const int lanc = anterior["NRO_LANCAMENTO"].AsInteger();
        const db::Params antiga{{"Empresa", e_.Empresa}, {"Revenda", e_.Revenda}, {"NroOS", os}, {"Lancamento", lanc}};
        // The edited entry already carries the new line, so what is found here is what other work
        // left on the old one. The change records describe the first of these entries.
        const std::optional<db::Row> resto =
            db_.Query("select NRO_OS, NRO_LANCAMENTO, SERVICO from OFI_CDT where EMPRESA = :Empresa and REVENDA = "
                      ":Revenda and NRO_OS = :NroOS and NRO_LANCAMENTO = :Lancamento order by DTA_INICIO, MECANICO, "
                      "SEQUENCIA",
                      antiga)
                .FirstRow();
        if (resto) {
            const std::string chave = Numero(os) + "-" + Numero(lanc);
            RegistroTexto(Numero((*resto)["NRO_OS"].AsInteger()), Numero(e_.Nro_OS), "NRO_OS", Numero(os));
            RegistroTexto(Numero((*resto)["NRO_LANCAMENTO"].AsInteger()), Numero(e_.Nro_Lancamento), "NRO_LANCAMENTO",
                          chave);
            RegistroTexto(Numero((*resto)["SERVICO"].AsInteger()), Numero(e_.Servico), "SERVICO", chave);
        }
        // The remaining entries, of whatever mechanic, are moved before the old line is deleted,
        // so that no entry is left pointing to a line that is gone.
        Grava("update OFI_CDT set NRO_OS = :Nova, NRO_LANCAMENTO = :NovoLanc, SERVICO = :Servico where EMPRESA = "
              ":Empresa and REVENDA = :Revenda and NRO_OS = :NroOS and NRO_LANCAMENTO = :Lancamento",
              db::Params(antiga)
                  .Add("Nova", e_.Nro_OS)
                  .Add("NovoLanc", e_.Nro_Lancamento)
                  .Add("Servico", NuloSeZero(e_.Servico)));
        // The new line takes over the state of the old one, so work in progress stays in progress
        // after the move.
        Grava("update OFI_SERVICO_OS set SITUACAO = :Situacao where EMPRESA = :Empresa and REVENDA = :Revenda and "
              "NRO_OS = :NroOS and NRO_LANCAMENTO = :Lancamento",
              Linha().Add("Situacao", kdt::Trim(anterior["SITUACAO"].AsString())));
        // The rows that belong to the old line go in turn: this mechanic's assignment, the line
        // itself, and last the request line it came from.
        Grava("delete from OFI_MECANICO_SERVICO_OS where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = "
              ":NroOS and NRO_LANCAMENTO = :Lancamento and MECANICO = :Mecanico",
              db::Params(antiga).Add("Mecanico", e_.Mecanico));
        Grava("delete from OFI_SERVICO_OS where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOS and "
              "NRO_LANCAMENTO = :Lancamento",
              antiga);
        Grava("delete from OFI_SERVICO_SOLICITADO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
              ":Contato and NRO_SOLICITACAO = :Solicitacao and NRO_LANCAMENTO = :LancamentoSol",
              {{"Empresa", e_.Empresa},
               {"Revenda", e_.Revenda},
               {"Contato", anterior["CONTATO"].AsInteger()},
               {"Solicitacao", anterior["NRO_SOLICITACAO"].AsInteger()},
               {"LancamentoSol", anterior["NRO_LANCAMENTO_SOL"].AsInteger()}});
    }

    // Steps 12 to 16: fill the time since the cursor and open the entry.
    void Abre() {
        // The cursor walks forward through the day in time order. With breaks at 10:00-10:15 and
        // 15:00-15:15, shifts that change from 12:00 to 13:00, a cursor at 08:00 and a start at
        // 14:00, it writes idle 08:00-10:00, break 10:00-10:15, idle 10:15-12:00, break
        // 12:00-13:00 and idle 13:00-14:00.
        if (preencher_) {
            // The start must lie after the beginning of the break: a start exactly at 10:00
            // records idle time up to 10:00 and no break. A break with no start time is 0 and
            // never lies ahead of the cursor.
            if (cursor_ < h_.inicioIntervalo1 && inicio_ > h_.inicioIntervalo1) {
                Ocioso(cursor_, h_.inicioIntervalo1);
                Lanche(h_.inicioIntervalo1, h_.finalIntervalo1);
                cursor_ = h_.finalIntervalo1;
            }
            // A start exactly at the beginning of the second shift already counts the change of
            // shift as a break. When the cursor is past the end of the first shift, no break is
            // written and the remaining time becomes idle below.
            if (h_.inicioTurno2 && inicio_ >= h_.inicioTurno2) {
                if (cursor_ < h_.finalTurno1) {
                    Ocioso(cursor_, h_.finalTurno1);
                    Lanche(h_.finalTurno1, h_.inicioTurno2);
                    cursor_ = h_.inicioTurno2;
                } else if (cursor_ == h_.finalTurno1) {
                    // The previous entry ended exactly with the first shift, so there is no idle
                    // time before the break, just the break itself.
                    Lanche(h_.finalTurno1, h_.inicioTurno2);
                    cursor_ = h_.inicioTurno2;
                }
            }
            if (cursor_ < h_.inicioIntervalo2 && inicio_ > h_.inicioIntervalo2) {
                Ocioso(cursor_, h_.inicioIntervalo2);
                Lanche(h_.inicioIntervalo2, h_.finalIntervalo2);
                cursor_ = h_.finalIntervalo2;
            }
            // The last stretch, from wherever the steps above left the cursor. Nothing is written
            // when the cursor is already at the start or beyond it.
            if (inicio_ > cursor_) Ocioso(cursor_, inicio_);
        }

        // A new entry is open: state 'A', no end and 0 real hours. EncerraNoCursor supplies all
        // three when the entry is ended.
        Grava("insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, NRO_OS, NRO_LANCAMENTO, "
              "SECAO_OFICINA, SERVICO, TIPO_SERVICO, EXECUTADO_SECAO, HORA_REAL, TIPO_HORA, HORA_PADRAO, HORA_COBRADA, "
              "HORA_MAQUINA, SITUACAO) values (:Empresa, :Revenda, :Mecanico, :Inicio, :Sequencia, :NroOS, "
              ":Lancamento, :Secao, :Servico, :Tipo, :Executado, 0, :TipoHora, :Padrao, :Cobrada, :Maquina, 'A')",
              ValoresDoServico(Chave(inicio_))
                  .Add("Sequencia", e_.Sequencia)
                  .Add("TipoHora", e_.Tipo_hora)
                  .Add("Maquina", e_.Hora_Maquina));
        Mecanico("S", inicio_);

        // Only the first entry of the order sets its effective start, since later ones find the
        // column filled.
        if (e_.Nro_OS > 0 && inicio_ > 0)
            Grava("update OFI_ORDEM_SERVICO set DTA_EFETIVA_INI_SERVICO = :Inicio where EMPRESA = :Empresa and "
                  "REVENDA = :Revenda and NRO_OS = :NroOS and DTA_EFETIVA_INI_SERVICO is null",
                  {{"Empresa", e_.Empresa},
                   {"Revenda", e_.Revenda},
                   {"NroOS", e_.Nro_OS},
                   {"Inicio", Parametro(inicio_)}});
        // State 'E' is what FinalizaLinhas later looks for, so a line that does not get it here is
        // not finished there. The second update runs just when the first was accepted.
        if (e_.Nro_OS > 0 && e_.Nro_Lancamento > 0 &&
            Grava("update OFI_SERVICO_OS set SITUACAO = 'E' where EMPRESA = :Empresa and REVENDA = :Revenda and "
                  "NRO_OS = :NroOS and NRO_LANCAMENTO = :Lancamento",
                  Linha()))
            Grava("update OFI_SERVICO_OS set MECANICO = :Mecanico, OBS_MECANICO = :Obs, DTA_INICIO_SERVICO = :Inicio "
                  "where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOS and NRO_LANCAMENTO = "
                  ":Lancamento and DTA_INICIO_SERVICO is null",
                  Linha().Add("Mecanico", e_.Mecanico).Add("Obs", e_.ObsMecanico).Add("Inicio", Parametro(inicio_)));

        const db::Params revenda{{"Empresa", e_.Empresa}, {"Revenda", e_.Revenda}};
        // If the branch's clock day is closed, this entry reopens it on its own date. Otherwise
        // the date moves forward only, and just when the day recorded so far has no entry of any
        // mechanic.
        if (par_.situacaoUltimoCDT == "F") {
            Grava("update OFI_PARAMETRO_CDT set SITUACAO_ULTIMO_CDT = 'A', DATA_ULTIMO_CDT = :Data where EMPRESA = "
                  ":Empresa and REVENDA = :Revenda",
                  db::Params(revenda).Add("Data", db::Value::Date(ParaDataHora(DiaDe(inicio_)))));
        } else if (par_.existe && DiaDe(diaInicio_) > par_.dataUltimoCDT) {
            // The whole of the branch's last day counts, its first and last
            // minute included.
            const bool diaUsado =
                db_.Query("select 1 from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and DTA_INICIO >= "
                          ":De and DTA_INICIO < :Ate",
                          db::Params(revenda)
                              .Add("De", Parametro(par_.dataUltimoCDT))
                              .Add("Ate", Parametro(par_.dataUltimoCDT + kMsDia)))
                    .FirstRow()
                    .has_value();
            if (!diaUsado)
                Grava("update OFI_PARAMETRO_CDT set DATA_ULTIMO_CDT = :Data where EMPRESA = :Empresa and REVENDA = "
                      ":Revenda",
                      db::Params(revenda).Add("Data", db::Value::Date(ParaDataHora(DiaDe(diaInicio_)))));
        }
        // The entry just opened is now the one at the cursor. Fecha, when it runs in the same
        // call, finds and ends it there.
        cursor_ = inicio_;
    }

    // The close step: cut at breaks, end the entry, keep the hours of the
    // latest entry of the service, free the mechanic and finish the line.
    void Fecha() {
        // Works on a local copy, because the moves below may shift the end while fim_ keeps the
        // value given by the call.
        Instante fim = fim_;
        if (par_.fecharServicoLanche) {
            // An end inside a break is carried past it by the time spent in it: with a break from
            // 12:00 to 13:00, 12:20 becomes 13:20. An end exactly at 13:00 goes back to 12:00, so
            // no piece is opened after the break. An end at 12:00 stays.
            const auto move = [&](Instante de, Instante ate) {
                if (fim > de && fim < ate)
                    fim = ate + (fim - de);
                else if (fim == ate)
                    fim = de;
            };
            // The three moves run in time order, and each one sees the result of the one before.
            // An end pushed out of one break is therefore still tested against the next.
            if (h_.inicioIntervalo1 && h_.finalIntervalo1) move(h_.inicioIntervalo1, h_.finalIntervalo1);
            if (h_.inicioTurno2) move(h_.finalTurno1, h_.inicioTurno2);
            if (h_.inicioIntervalo2 && h_.finalIntervalo2) move(h_.inicioIntervalo2, h_.finalIntervalo2);
        }
        const std::string chave = Numero(e_.Nro_OS);

        // An entry from 09:00 to 11:00 across a break at 10:00-10:15 ends at 10:00, the break is
        // recorded, and an open copy starts at 10:15. The cursor moves last, because the ending
        // and the copying both find the entry by it. The copy is ended at 11:00 further down.
        if (cursor_ < h_.inicioIntervalo1 && fim > h_.inicioIntervalo1) {
            if (h_.inicioIntervalo1) EncerraNoCursor(h_.inicioIntervalo1);
            Lanche(h_.inicioIntervalo1, h_.finalIntervalo1);
            Pedacos(h_.finalIntervalo1);
            cursor_ = h_.finalIntervalo1;
        }
        // Cuts like the step above, and also writes change records for the open entry it ends. The
        // captured cursor must still be at the old piece until the last line.
        const auto corte = [&](Instante de, Instante ate, bool lanche) {
            const std::optional<db::Row> aberto =
                db_.Query("select DTA_ENCERRAMENTO, HORA_REAL from OFI_CDT where EMPRESA = :Empresa and REVENDA = "
                          ":Revenda and MECANICO = :Mecanico and DTA_INICIO = :Inicio and SITUACAO = 'A' order by "
                          "SEQUENCIA",
                          Chave(cursor_))
                    .FirstRow();
            // The records need the end and the real hours as they were, so they are written before
            // EncerraNoCursor overwrites both.
            if (aberto) {
                const double horas = HoraReal(h_, cursor_, de);
                Registro((*aberto)["HORA_REAL"].AsFloat(), horas, "HORA_REAL");
                const Instante encerramento = Valor((*aberto)["DTA_ENCERRAMENTO"]);
                if (encerramento != de) m_.GravaLogAlteracaoCDT(&db_, Data(encerramento), Data(de), "DTA_ENCERRAMENTO", chave);
                m_.GravaLogAlteracaoCDT(&db_, "A", "F", "SITUACAO", chave);
            }
            if (de) EncerraNoCursor(de);
            if (lanche) Lanche(de, ate);
            Pedacos(ate);
            cursor_ = ate;
        };
        // Here the end must lie after the start of the second shift. With a change from 12:00 to
        // 13:00, an end at 12:40 leaves the entry in one piece, while one at 13:30 splits it. A
        // second shift that starts exactly at midnight is cut without a break entry.
        if (cursor_ < h_.finalTurno1 && fim > h_.inicioTurno2 && h_.finalTurno1 <= h_.inicioTurno2)
            corte(h_.finalTurno1, h_.inicioTurno2, h_.inicioTurno2 % kMsDia != 0);
        // Comes after the shift change because each cut moves the cursor forward. An entry that
        // crosses both is split at the change first, and its second piece is split here.
        if (cursor_ < h_.inicioIntervalo2 && fim > h_.inicioIntervalo2)
            corte(h_.inicioIntervalo2, h_.finalIntervalo2, true);

        m_.GravaLogAlteracaoCDT(&db_, "A", "F", "SITUACAO", chave);

        // Ends the last piece. The cursor is on the original start when nothing was cut, and
        // otherwise on the copy made after the last cut.
        EncerraNoCursor(fim);
        // For this brand the schedule row is found through the column that holds the order's line
        // number, which yields the row's own number. In other cases, or when none is found, the
        // line number itself serves as the schedule number.
        std::optional<int> programacao;
        if (Aplicacao().Marca() == "ZUMA")
            programacao = db_.Query("select NRO_LANCAMENTO from OFI_PROGRAMACAO_OFICINA where EMPRESA = :Empresa and "
                                    "REVENDA = :Revenda and MECANICO = :Mecanico and NRO_OS = :NroOS and "
                                    "NRO_SOLICITACAO = :Solicitacao and NRO_LANCAMENTO_OS = :Lancamento and "
                                    "NRO_LANCAMENTO is not null order by NRO_LANCAMENTO",
                                    Linha().Add("Mecanico", e_.Mecanico).Add("Solicitacao", e_.Nro_Solicitacao))
                              .OptionalScalar<int>();
        Grava("update OFI_PROGRAMACAO_OFICINA set SITUACAO = 'E' where EMPRESA = :Empresa and REVENDA = :Revenda and "
              "MECANICO = :Mecanico and NRO_OS = :NroOS and NRO_LANCAMENTO = :Programacao and NRO_SOLICITACAO = "
              ":Solicitacao",
              {{"Empresa", e_.Empresa},
               {"Revenda", e_.Revenda},
               {"Mecanico", e_.Mecanico},
               {"NroOS", e_.Nro_OS},
               {"Programacao", programacao.value_or(e_.Nro_Lancamento)},
               {"Solicitacao", e_.Nro_Solicitacao}});

        // Must run before FinalizaLinhas, which adds up the charged hours. Each piece made by a
        // cut carries a copy of the hours: 2.0 charged hours split once would add up to 4.0 if the
        // earlier piece were not set to zero first.
        ZeraHorasAnteriores();
        Mecanico("N", fim);
        if (e_.Nro_OS > 0 && e_.Nro_Lancamento > 0) FinalizaLinhas();
    }

    // Step 7: only the latest entry of a service keeps its standard and
    // charged hours, unless the branch apportions them. One change record
    // per column that is actually zeroed.
    void ZeraHorasAnteriores() {
        if (par_.usaRateioMultServ) return;
        // Two groups are taken. One is the entries of the call's order from the recorded start of
        // its line up to the cursor. The other is older entries whose order, line and service
        // appear again at or after the start of this call, which covers other services closed
        // together with it.
        const db::Params p = Chave(inicio_).Add("NroOS", e_.Nro_OS).Add("Lancamento", e_.Nro_Lancamento).Add("Cursor", Parametro(cursor_));
        const char* const kDoServico =
            "from OFI_CDT c where c.EMPRESA = :Empresa and c.REVENDA = :Revenda and c.MECANICO = :Mecanico and "
            "((c.NRO_OS = :NroOS and c.DTA_INICIO < :Cursor and c.DTA_INICIO >= (select s.DTA_INICIO_SERVICO from "
            "OFI_SERVICO_OS s where s.EMPRESA = c.EMPRESA and s.REVENDA = c.REVENDA and s.NRO_OS = :NroOS and "
            "s.NRO_LANCAMENTO = :Lancamento)) or (c.DTA_INICIO < :Inicio and c.NRO_OS is not null and exists (select 1 "
            "from OFI_CDT d where d.EMPRESA = c.EMPRESA and d.REVENDA = c.REVENDA and d.MECANICO = c.MECANICO and "
            "d.DTA_INICIO >= :Inicio and d.NRO_OS = c.NRO_OS and d.NRO_LANCAMENTO = c.NRO_LANCAMENTO and d.SERVICO = "
            "c.SERVICO)))";
        // The change records must be written from these values before the update sets them to
        // zero. The order number comes from each row, since the second group can belong to other
        // orders.
        for (const db::Row& r : db_.Query(std::string("select c.DTA_INICIO, c.SEQUENCIA, c.NRO_OS, c.HORA_PADRAO, "
                                                      "c.HORA_COBRADA ") +
                                              kDoServico,
                                          p)
                                    .Rows()) {
            const std::string chave = Numero(r["NRO_OS"].AsInteger());
            const double padrao = r["HORA_PADRAO"].AsFloat();
            const double cobrada = r["HORA_COBRADA"].AsFloat();
            // An entry already at zero needs neither a record nor an update. With 1.5 standard and
            // 0 charged hours, one record is written for the standard hours.
            if (padrao == 0 && cobrada == 0) continue;
            if (padrao != 0) m_.GravaLogAlteracaoCDT(&db_, Numero(padrao), "0", "HORA_PADRAO", chave);
            if (cobrada != 0) m_.GravaLogAlteracaoCDT(&db_, Numero(cobrada), "0", "HORA_COBRADA", chave);
            Grava("update OFI_CDT set HORA_PADRAO = 0, HORA_COBRADA = 0 where EMPRESA = :Empresa and REVENDA = "
                  ":Revenda and MECANICO = :Mecanico and DTA_INICIO = :Inicio and SEQUENCIA = :Sequencia",
                  Chave(Valor(r["DTA_INICIO"])).Add("Sequencia", r["SEQUENCIA"].AsInteger()));
        }
    }

    // Step 9: the service lines of the entries at the cursor.
    void FinalizaLinhas() {
        // After a cut the cursor is on the last piece, and its copies hold the same sequences and
        // lines as the original entries. Each line worked on since that start is therefore reached
        // from here.
        db::Params p = Chave(cursor_);
        std::string filtro;
        // When services follow one another, just the call's own sequence is finished. Overtime
        // also has preencher_ false, but it still finishes all the lines that start at the cursor.
        if (!preencher_ && !extra_) {
            filtro = " and c.SEQUENCIA = :Sequencia";
            p.Add("Sequencia", e_.Sequencia);
        }
        const std::vector<db::Row> linhas =
            db_.Query("select c.SEQUENCIA, c.NRO_LANCAMENTO, s.MECANICO from OFI_CDT c join OFI_SERVICO_OS s on "
                      "s.EMPRESA = c.EMPRESA and s.REVENDA = c.REVENDA and s.NRO_OS = c.NRO_OS and s.NRO_LANCAMENTO = "
                      "c.NRO_LANCAMENTO where c.EMPRESA = :Empresa and c.REVENDA = :Revenda and c.MECANICO = :Mecanico "
                      "and c.DTA_INICIO = :Inicio" +
                          filtro,
                      p)
                .Rows();
        for (const db::Row& r : linhas) {
            // A line without a mechanic is treated as belonging to the one clocking, so its
            // quantity is computed as well.
            const int mecanicoLinha = r["MECANICO"].IsNull() || r["MECANICO"].AsInteger() == 0
                                          ? e_.Mecanico
                                          : r["MECANICO"].AsInteger();
            const int lancamento = r["NRO_LANCAMENTO"].AsInteger();
            // ManterAberto leaves the line in state "P" instead of "F", although the clock entry
            // itself is closed.
            db::Params u{{"Empresa", e_.Empresa},
                         {"Revenda", e_.Revenda},
                         {"NroOS", e_.Nro_OS},
                         {"Lancamento", lancamento},
                         {"Situacao", e_.ManterAberto ? "P" : "F"},
                         {"Obs", e_.ObsMecanico}};
            std::string sets = "SITUACAO = :Situacao, OBS_MECANICO = :Obs";
            // The quantity is written just for the line's own mechanic, as the sum of that
            // mechanic's charged hours on it. A helper closing an entry changes the state and the
            // note but leaves the quantity as it was.
            if (mecanicoLinha == e_.Mecanico) {
                sets += ", QUANTIDADE = (select coalesce(sum(x.HORA_COBRADA), 0) from OFI_CDT x where x.EMPRESA = "
                        ":Empresa and x.REVENDA = :Revenda and x.MECANICO = :Mecanico and x.NRO_OS = :NroOS and "
                        "x.NRO_LANCAMENTO = :Lancamento)";
                u.Add("Mecanico", e_.Mecanico);
            }
            // The call brings a single price. Where several services were started together, just
            // the line of the first sequence takes it, and the others keep theirs.
            if (r["SEQUENCIA"].AsInteger() == 1) {
                sets += ", VAL_SERVICO = :Valor";
                u.Add("Valor", e_.Valor_unitario);
            }
            // The test on state 'E' leaves alone any line that is not in progress, such as one
            // already finished.
            Grava("update OFI_SERVICO_OS set " + sets +
                      " where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOS and NRO_LANCAMENTO = "
                      ":Lancamento and SITUACAO = 'E'",
                  u);
        }
        // The completion date is the day of the last piece, without time of day. It is written at
        // each close of an entry with an order line, so the latest close prevails.
        if (Aplicacao().Marca() != "GM")
            Grava("update OFI_ORDEM_SERVICO set DTA_CONCLUSAO = :Data where EMPRESA = :Empresa and REVENDA = :Revenda "
                  "and NRO_OS = :NroOS",
                  {{"Empresa", e_.Empresa},
                   {"Revenda", e_.Revenda},
                   {"NroOS", e_.Nro_OS},
                   {"Data", db::Value::DateTime(ParaDataHora(DiaDe(cursor_)))}});
    }

    // --- pieces ---------------------------------------------------------------
    db::Params Chave(Instante inicio) const {
        // The key shared by all entries of the mechanic that start at this instant. Callers add
        // the sequence when they mean a single entry; without it a statement reaches all the
        // services started together.
        return {{"Empresa", e_.Empresa}, {"Revenda", e_.Revenda}, {"Mecanico", e_.Mecanico}, {"Inicio", Parametro(inicio)}};
    }
    // The entry's order, line, section, service, type, executing section and
    // hours as the call gives them (0 written as null).
    db::Params ValoresDoServico(db::Params p) const {
        // Takes the parameter set by value and returns it extended, so the caller's key stays
        // usable for other statements. The section of the workshop, the type and the hours are
        // passed as they are, zero included.
        p.Add("NroOS", NuloSeZero(e_.Nro_OS))
            .Add("Lancamento", NuloSeZero(e_.Nro_Lancamento))
            .Add("Secao", e_.Secao_Oficina)
            .Add("Servico", NuloSeZero(e_.Servico))
            .Add("Tipo", e_.Tipo_Servico)
            .Add("Executado", NuloSeZero(e_.Executado_Secao))
            .Add("Padrao", e_.Hora_Padrao)
            .Add("Cobrada", e_.Hora_Cobrada);
        return p;
    }
    // Reads the line number at the moment of the call, so after GravaServico or the lookup in
    // Prepara it names the current line and not the one first passed in.
    db::Params Linha() const {
        return {{"Empresa", e_.Empresa}, {"Revenda", e_.Revenda}, {"NroOS", e_.Nro_OS}, {"Lancamento", e_.Nro_Lancamento}};
    }
    TAplicacao& Aplicacao() const { return *m_.Aplicacao; }

    // The request line of the service line that the entry at Dta_Inicio and
    // Sequencia points to, with that line's order, number and state.
    std::optional<db::Row> LinhaDoLancamento() {
        // Both joins to the service line are inner, so an entry without an order or line yields no
        // row. Callers take that as "nothing further to update".
        return db_
            .Query("select s.NRO_OS, s.NRO_LANCAMENTO, s.SITUACAO, s.CONTATO, s.NRO_SOLICITACAO, s.NRO_LANCAMENTO_SOL "
                   "from OFI_CDT c join OFI_SERVICO_OS s on s.EMPRESA = c.EMPRESA and s.REVENDA = c.REVENDA and "
                   "s.NRO_OS = c.NRO_OS and s.NRO_LANCAMENTO = c.NRO_LANCAMENTO where c.EMPRESA = :Empresa and "
                   "c.REVENDA = :Revenda and c.MECANICO = :Mecanico and c.DTA_INICIO = :Inicio and c.SEQUENCIA = "
                   ":Sequencia",
                   Chave(inicio_).Add("Sequencia", e_.Sequencia))
            .FirstRow();
    }

    // A refused statement does not stop the call: it marks ok_ false and the next step still runs,
    // and Executa rolls everything back at the end. Queries do not pass through here, so their
    // errors leave as exceptions.
    bool Grava(const std::string& sql, const db::Params& p) {
        try {
            db_.Execute(sql, p);
            return true;
        } catch (const db::DbError&) {
            ok_ = false;
            return false;
        }
    }

    // Writes a change record just when the value differs, compared exactly and without tolerance.
    // The key is the order number of the call.
    void Registro(double anterior, double atual, const char* campo) {
        if (anterior != atual) m_.GravaLogAlteracaoCDT(&db_, Numero(anterior), Numero(atual), campo, Numero(e_.Nro_OS));
    }
    void RegistroTexto(const std::string& anterior, const std::string& atual, const char* campo,
                       const std::string& chave) {
        if (anterior != atual) m_.GravaLogAlteracaoCDT(&db_, anterior, atual, campo, chave);
    }

    // A closed idle or break entry.
    void Intervalo(Instante de, Instante ate, const std::string& tipoServico, const std::string& tipoHora) {
        // These rows have no order, line or service, and are inserted already closed with their
        // real hours worked out from the schedule. The sequence is fixed at 1, as a filled stretch
        // is the one entry at its start.
        Grava("insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, SECAO_OFICINA, TIPO_SERVICO, "
              "HORA_REAL, TIPO_HORA, DTA_ENCERRAMENTO, SITUACAO) values (:Empresa, :Revenda, :Mecanico, :Inicio, 1, "
              ":Secao, :Tipo, :Horas, :TipoHora, :Fim, 'F')",
              Chave(de)
                  .Add("Secao", e_.Secao_Oficina)
                  .Add("Tipo", tipoServico)
                  .Add("Horas", HoraReal(h_, de, ate))
                  .Add("TipoHora", tipoHora)
                  .Add("Fim", Parametro(ate)));
    }
    void Ocioso(Instante de, Instante ate) { Intervalo(de, ate, par_.tipoServicoOcioso, "N"); }
    // The test is made here because Fecha cuts at breaks even when nothing is to be filled. The
    // work is then still split, but no break row is written between the pieces. A break takes the
    // hour type of the call, while idle time is always "N".
    void Lanche(Instante de, Instante ate) {
        if (preencher_) Intervalo(de, ate, "LANCHE", e_.Tipo_hora);
    }

    // Ends the open entries at the cursor.
    void EncerraNoCursor(Instante fim) {
        // All the mechanic's open entries at the cursor get the same end and the same real hours,
        // whatever their sequence. The state test protects entries that were closed before.
        Grava("update OFI_CDT set DTA_ENCERRAMENTO = :Fim, HORA_REAL = :Horas, SITUACAO = 'F' where EMPRESA = "
              ":Empresa and REVENDA = :Revenda and MECANICO = :Mecanico and DTA_INICIO = :Inicio and SITUACAO = 'A'",
              Chave(cursor_).Add("Fim", Parametro(fim)).Add("Horas", HoraReal(h_, cursor_, fim)));
    }

    // Copies of the entries at the cursor that carry the work on after a
    // break (only the call's own sequence when nothing is filled).
    void Pedacos(Instante inicio) {
        // Must be called while the cursor is still on the piece just ended, since that is the
        // source of the copy. The copies start open with 0 real hours but keep the standard and
        // charged hours, which ZeraHorasAnteriores then removes from the earlier piece.
        db::Params p = Chave(cursor_);
        p.Add("Novo", Parametro(inicio));
        std::string filtro;
        if (!preencher_) {
            filtro = " and SEQUENCIA = :Sequencia";
            p.Add("Sequencia", e_.Sequencia);
        }
        Grava("insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, NRO_OS, NRO_LANCAMENTO, "
              "SECAO_OFICINA, SERVICO, TIPO_SERVICO, EXECUTADO_SECAO, HORA_REAL, HORA_PADRAO, HORA_COBRADA, "
              "HORA_MAQUINA, TIPO_HORA, SITUACAO) select EMPRESA, REVENDA, MECANICO, cast(:Novo as timestamp), "
              "SEQUENCIA, NRO_OS, NRO_LANCAMENTO, SECAO_OFICINA, SERVICO, TIPO_SERVICO, EXECUTADO_SECAO, 0, "
              "HORA_PADRAO, HORA_COBRADA, HORA_MAQUINA, 'N', 'A' from OFI_CDT where EMPRESA = :Empresa and REVENDA = "
              ":Revenda and MECANICO = :Mecanico and DTA_INICIO = :Inicio" +
                  filtro,
              p);
    }

    // Called with "S" and the start when an entry opens, and with "N" and the end when it closes.
    // A call that does both leaves the mechanic free, with the end as the last instant, possibly
    // moved past a break by Fecha.
    void Mecanico(const char* aberto, Instante quando) {
        Grava("update OFI_MECANICO set CDT_ABERTO = :Aberto, ULTIMO_CDT_FECHADO = :Quando where EMPRESA = :Empresa "
              "and REVENDA = :Revenda and MECANICO = :Mecanico",
              {{"Empresa", e_.Empresa},
               {"Revenda", e_.Revenda},
               {"Mecanico", e_.Mecanico},
               {"Aberto", aberto},
               {"Quando", Parametro(quando)}});
    }

    // The server and its connection are borrowed, not owned. An object serves one call, since the
    // cursor and the flags are not reset between runs.
    TdmOficinaServer& m_;
    db::Connection& db_;
    Entrada e_;
    // cursor_ has two uses: while opening, it is the instant up to which the day is accounted for,
    // and while closing, the start of the piece being ended. diaInicio_ is the start of the day's
    // last entry, or midnight when there is none.
    Instante inicio_ = 0, fim_ = 0, cursor_ = 0, diaInicio_ = 0;
    Horario h_;
    ParametrosCDT par_;
    double quantidade_ = 0;
    // ok_ goes from true to false and is not set back, so one refused write is enough to undo the
    // whole call.
    bool extra_ = false, preencher_ = true, ok_ = true;
};

}  // namespace

// Answers false when a write was refused, and throws when a close lacks its end, the transaction
// cannot start or commit, or a query fails. Callers must handle both ways.
bool TdmOficinaServer::GravaCDT(int Empresa, int Revenda, int Mecanico, int Sequencia, int Nro_OS,
                                int Nro_Solicitacao, int Nro_Lancamento, int Secao_Oficina, int Servico,
                                int Executado_Secao, double Hora_Real, double Hora_Padrao, double Hora_Cobrada,
                                double Valor_unitario, const std::string& Tipo_Servico, const std::string& Tipo_hora,
                                const std::string& Hora_Maquina, const std::string& Situacao,
                                const std::string& Descricao, const std::string& ObsMecanico,
                                const std::string& Dta_Inicio, const std::string& Dta_Encerramento, bool GravarServico,
                                bool AlterarServico, bool SegueServicos, bool ManterAberto,
                                transport::Callback* cbPfMensagem) {
    // The values are listed in the member order of Entrada, which differs from the order in which
    // the steps use them. A new parameter has to be inserted at the same position in both places.
    Gravacao g(*this, {Empresa, Revenda, Mecanico, Sequencia, Nro_OS, Nro_Solicitacao, Nro_Lancamento, Secao_Oficina,
                       Servico, Executado_Secao, Hora_Real, Hora_Padrao, Hora_Cobrada, Valor_unitario, Tipo_Servico,
                       Tipo_hora, Hora_Maquina, Situacao, Descricao, ObsMecanico, Dta_Inicio, Dta_Encerramento,
                       GravarServico, AlterarServico, SegueServicos, ManterAberto, cbPfMensagem});
    return g.Executa();
}

}  // namespace dms
