// The return driver and the automatic return of an operation's value:
// IntegraDevolucao writes what the return object of a kind 'D' integration
// prepared; DevolveValorOperacao returns a value against the open titles of
// an operation (started by the cancellation) and makes a new title of what
// cannot be placed; the internal alerts that go with them.
#include <chrono>
#include <cmath>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "../cancelamento/cancelamento_comum.h"
#include "../integracao/integracao_comum.h"
#include "../titulos/titulos_comum.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "dms/nota_fiscal_devolucao.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Amounts are doubles, so a difference of up to a tenth of a cent counts as nothing. Without this
// margin the binary residue of a subtraction could start a payment, a return or one more title.
constexpr double kTolerancia = 0.001;

// Leaves Duplicata out of the comparison on purpose: two records that agree here are instalments
// of one title, and IntegraDevolucao then numbers the second after the first.
bool MesmaChaveDiferenca(const TTituloDiferenca& a, const TTituloDiferenca& b) {
    return a.Empresa == b.Empresa && a.Revenda == b.Revenda && a.Titulo == b.Titulo && a.Cliente == b.Cliente &&
           a.Tipo == b.Tipo;
}

// The user numbers of a list such as "3, 7,12" (blanks and semicolons are
// tolerated; what is not a number is left out).
std::vector<int> NumerosUsuarios(const std::string& lista) {
    std::vector<int> numeros;
    std::string atual;
    // Closes the number gathered so far and clears the buffer. A separator right after another one
    // closes an empty piece, which adds nothing: in "3, 7,12" the comma closes 3 and the blank
    // behind it closes an empty text.
    auto fecha = [&] {
        const std::string t = kdt::Trim(atual);
        if (!t.empty()) {
            const int n = kdt::StrToIntDef(t, -1);
            // The default -1 marks a text that is no number, so negative entries drop out with it;
            // zero is kept.
            if (n >= 0) numeros.push_back(n);
        }
        atual.clear();
    };
    for (char c : lista) {
        if (c == ',' || c == ';' || c == ' ')
            fecha();
        else
            atual += c;
    }
    // No separator follows the last number. Without this call "3,7" would give only 3.
    fecha();
    return numeros;
}

// Gives the copy back as it was (rows and position) when the scope ends.
class GuardaCopia {
public:
    // Takes a full copy of the rows at construction, so create the guard before the first load or
    // walk that may change the copy. The position is kept apart because the destructor sets it
    // after the rows.
    explicit GuardaCopia(CopiaMemoria& copia) : copia_(copia), salva_(copia), posicao_(copia.RecNo()) {}
    // Runs on every way out of the scope, early returns and exceptions included. The rows go back
    // first, since the saved position refers to them and not to whatever was loaded in between.
    ~GuardaCopia() {
        copia_ = salva_;
        copia_.Posiciona(posicao_);
    }
    // A second guard made by copying would restore the same rows once more at the end of its own
    // scope.
    GuardaCopia(const GuardaCopia&) = delete;
    GuardaCopia& operator=(const GuardaCopia&) = delete;

private:
    // Held by reference, so the guarded copy must outlive the guard.
    CopiaMemoria& copia_;
    CopiaMemoria salva_;
    std::size_t posicao_;
};

}  // namespace

// Walks the five lists of the return object in a fixed order and writes what each entry asks for;
// without a return object it does nothing. An exception ends the whole walk: the remaining entries
// and lists are not written, and nothing here takes back the earlier writes, so the caller has to
// look at Erro.
void TdmIntegracaoFinanceiraServer::IntegraDevolucao(int, int, transport::Callback* cbPfMensagem, char,
                                                     const std::string& BancoDados, int Operacao, int) {
    TNotaFiscalDevolucao* devolucao = NotaFiscalDevolucao;
    if (!devolucao) return;
    try {
        // Trade-in advances.
        TListaTitulosOrigem& troca = devolucao->AdiantamentosTrocoNaTroca;
        for (int i = 0; i < troca.Count(); ++i) {
            const TTituloOrigem& t = troca.Items(i);
            if (t.DevolucaoAutomatica)
                devolucao->BaixaAdiantamentoTroco(t, BancoDados, i == troca.Count() - 1, cbPfMensagem);
        }
        // Receivable origin titles: paid, then devolved.
        TListaTitulosOrigem& receber = devolucao->TitulosFatDupFinanADCR;
        for (int i = 0; i < receber.Count(); ++i) {
            const TTituloOrigem& t = receber.Items(i);
            if (!t.DevolucaoAutomatica) continue;
            // The two amounts are tested separately, so a title may get a payment, a return, both
            // or neither. An amount within the tolerance writes no row.
            if (t.ValorPagamento - 0 > kTolerancia) devolucao->GravaPagamento(t, BancoDados, cbPfMensagem);
            if (t.ValorDevolucao - 0 > kTolerancia)
                devolucao->GravaDevolucao(t, BancoDados, Operacao, false, cbPfMensagem);
        }
        // Card titles.
        TListaTitulosOrigem& cartao = devolucao->TitulosCartao;
        for (int i = 0; i < cartao.Count(); ++i) {
            const TTituloOrigem& t = cartao.Items(i);
            // For cards the flag Devolver decides, not an amount as with the receivables, and -1
            // goes in place of the operation.
            if (t.DevolucaoAutomatica && t.Devolver) devolucao->GravaDevolucao(t, BancoDados, -1, false, cbPfMensagem);
        }
        // Costing-formula titles.
        TListaTitulosOrigem& formula = devolucao->TitulosFormulaCusteio;
        for (int i = 0; i < formula.Count(); ++i) {
            const TTituloOrigem& t = formula.Items(i);
            // Same rule as for the cards; the true in the fourth place is what tells
            // GravaDevolucao that this is a costing-formula title.
            if (t.DevolucaoAutomatica && t.Devolver) devolucao->GravaDevolucao(t, BancoDados, -1, true, cbPfMensagem);
        }
        // The new titles; consecutive records of one title take
        // consecutive instalments (a duplicate that is no number, such as a
        // forecast's "PV", is passed on as it stands).
        TListaTitulosDiferenca& diferenca = devolucao->TitulosDiferenca;
        for (int i = 0; i < diferenca.Count(); ++i) {
            // A reference, not a copy: the instalment set below stays in the list, and the next
            // record counts on from it. Three neighbouring records with one key, the first holding
            // "01", thus become "01", "02" and "03".
            TTituloDiferenca& t = diferenca.Items(i);
            if (i > 0) {
                // Only the direct neighbour is compared, so the records of one title have to stand
                // next to each other. A record with another key in between starts the count again
                // from the Duplicata it brought itself.
                const TTituloDiferenca& anterior = diferenca.Items(i - 1);
                const std::string duplicata = kdt::Trim(anterior.Duplicata);
                if (MesmaChaveDiferenca(t, anterior))
                    t.Duplicata = kdt::IsNumber(duplicata)
                                      ? PreencheZerosEsquerda(kdt::StrToInt64Def(duplicata, 0) + 1, 2)
                                      : anterior.Duplicata;
            }
            // Comes after the numbering, so that the title is written with its final instalment.
            devolucao->GravaTituloDiferenca(t, BancoDados, cbPfMensagem);
        }
    } catch (const std::exception& e) {
        cancelamento::Falha(*this, "IntegraDevolucao", e, "", "Erro ao gravar a devolução financeira.");
    } catch (...) {
        // An exception of unknown type carries no message, so a fixed text is registered and Erro
        // is set by hand.
        Erro = true;
        RegistraErro("IntegraDevolucao", "udmIntegracaoFinanceiraServer", "erro desconhecido", "",
                     "Erro ao gravar a devolução financeira.");
    }
}

// Gets its result in three steps: the first payment of the contact's proposal, the operation of
// that payment's title, then the titles of that operation. When one of the first two steps fails,
// cdsTitulosLancados still holds the rows of an earlier load, so the caller must test the result
// before it walks the copy.
bool TdmIntegracaoFinanceiraServer::CarregaTitulosAdiantamentoProposta(int Empresa, int Revenda, int Contato) {
    db::Connection& conexao = Db();
    // The advance that is the first payment of the contact's proposal.
    auto pagamento = conexao
                         .Query(
                             "select PG.PROPOSTA, PG.TIPO, PG.TITULO, PG.DUPLICATA, PG.CLIENTE, PG.REVENDA_TITULO"
                             " from VEI_PROPOSTA P join VEI_PAGAMENTO PG on PG.EMPRESA = P.EMPRESA and"
                             " PG.REVENDA = P.REVENDA and PG.PROPOSTA = P.PROPOSTA"
                             " where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato"
                             " order by P.PROPOSTA, PG.NEGOCIACAO, PG.NUMERO_PAGAMENTO",
                             {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}})
                         .FirstRow();
    // Only the first row in the order of proposal, negotiation and payment number is looked at. An
    // advance that is the second payment does not count.
    if (!pagamento || kdt::Trim((*pagamento)["TIPO"].AsString()) != "AD") return false;
    // The title is looked up in the branch stored with the payment, REVENDA_TITULO, which may
    // differ from the branch of the proposal.
    const db::Params titulo{{"Empresa", Empresa},
                            {"RevendaTitulo", (*pagamento)["REVENDA_TITULO"]},
                            {"Titulo", (*pagamento)["TITULO"]},
                            {"Duplicata", (*pagamento)["DUPLICATA"]},
                            {"Cliente", (*pagamento)["CLIENTE"]},
                            {"Tipo", (*pagamento)["TIPO"]}};
    // A title that is not found gives 0, which the test below treats like a title without an
    // operation.
    const int operacao = conexao
                             .Query(
                                 "select OPERACAO from FIN_TITULO where EMPRESA = :Empresa and"
                                 " REVENDA = :RevendaTitulo and TITULO = :Titulo and DUPLICATA = :Duplicata and"
                                 " CLIENTE = :Cliente and TIPO = :Tipo",
                                 titulo)
                             .OptionalScalar<int>()
                             .value_or(0);
    // No proposal advance with an operation: the list stays as it is.
    if (operacao <= 0) return false;

    // The titles of that operation.
    const std::string colunas =
        "select FT.TIPO, FT.VAL_TITULO, FT.PAGAR_RECEBER, FT.STATUS, FT.TITULO, FT.DUPLICATA, FT.CLIENTE, FC.NOME,"
        " FT.GRUPO, FT.TRANSACAO, FT.EMPRESA, FT.REVENDA, FT.OPERACAO, FT.TIPO_COBRANCA, FT.CAIXA, FT.BANCO,"
        " FT.DEPARTAMENTO, FT.USUARIO, FT.ORIGEM, FT.DTA_VENCIMENTO, FT.HISTORICO, '0' as NRO_CHEQUE,"
        " FT.NUMERO_CHEQUE, FT.ORIGEM_FORMULA_CUSTEIO, FT.EXCLUI_TITULO_NA_DEVOLUCAO,"
        " coalesce(CP.DEVOLUCAO_AUTOMATICA, 'S') as DEVOLUCAO_AUTOMATICA, FT.PROPOSTA"
        " from FIN_TITULO FT left join FAT_CLIENTE FC on FC.CLIENTE = FT.CLIENTE"
        " left join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = FT.EMPRESA and CP.CONDICAO = FT.CONDICAO";
    const db::Params filtro{{"Empresa", Empresa},
                            {"RevendaTitulo", (*pagamento)["REVENDA_TITULO"]},
                            {"Operacao", operacao},
                            {"Titulo", (*pagamento)["TITULO"]},
                            {"Duplicata", (*pagamento)["DUPLICATA"]},
                            {"Tipo", (*pagamento)["TIPO"]}};
    // colunas serves this query and the replacement query below, so that a swapped row has the
    // same columns as the one it replaces. Its coalesce makes a title whose payment condition is
    // not found count as 'S', which is what DevolveValorOperacao asks of DEVOLUCAO_AUTOMATICA.
    std::vector<db::Row> linhas = conexao
                                      .Query(colunas +
                                                 " where FT.EMPRESA = :Empresa and FT.REVENDA = :RevendaTitulo and"
                                                 " FT.OPERACAO = :Operacao and FT.TITULO = :Titulo and"
                                                 " FT.DUPLICATA = :Duplicata and FT.TIPO = :Tipo order by FT.TIPO",
                                             filtro)
                                      .Rows();
    // The swap below replaces rows one for one and neither adds nor removes any, so this answer
    // also holds for the rows that end up in the copy.
    const bool achou = !linhas.empty();

    // A paid advance gives way to the receivable that took its place.
    TrocaAdiantamentosPagosPeloReceber(conexao, linhas,
                                       colunas +
                                           " where FT.EMPRESA = :Empresa and FT.REVENDA = :Revenda and"
                                           " FT.PROPOSTA = :Proposta and FT.TITULO = :Titulo and"
                                           " FT.DUPLICATA = :Duplicata and FT.CLIENTE = :Cliente and FT.TIPO = 'CR'",
                                       false);
    cdsTitulosLancados.Preenche(linhas);
    // Whether the operation had such titles.
    return achou;
}

// Spreads ValorDevolucao, which the caller must have set, over the open titles and leaves the
// amount placed in TotalDevolvido. With 1000.00 to return and two titles open at 600.00 and
// 300.00, both are used up, TotalDevolvido is 900.00 and a new title of 100.00 is made.
// DataDevolucao, NotaDevolucao and DataAtual must be set too, because DevolveTitulo writes them.
void TdmIntegracaoFinanceiraServer::DevolveValorOperacao(int Empresa, int Revenda, int FatOperacao,
                                                         const std::string& BancoDados, char,
                                                         transport::Callback* cbPfMensagem) {
    Erro = false;
    TotalDevolvido = 0;
    // The cancellation walks cdsTitulosLancados: this walk uses its own
    // rows and gives the copy back as it found it.
    GuardaCopia guarda(cdsTitulosLancados);

    // Both numbers are read before the passes, because CarregaInformacaoNota loads this copy again
    // further down.
    cdsInformacaoNota.First();
    const int operacao = cdsInformacaoNota.Inteiro("OPERACAO");
    const int contato = cdsInformacaoNota.Inteiro("CONTATO");

    // Shared by the two passes. Both draw on the same TotalDevolvido, so the second one sees only
    // what the first left open. DevolveTitulo works on the current row of the copy, so nothing
    // inside the loop may move its cursor.
    auto devolveTitulos = [&] {
        for (cdsTitulosLancados.First(); !cdsTitulosLancados.Eof() && !Erro; cdsTitulosLancados.Next()) {
            const std::string tipo = kdt::Trim(cdsTitulosLancados.Texto("TIPO"));
            const std::string status = kdt::Trim(cdsTitulosLancados.Texto("STATUS"));
            // An advance row is passed over even in the second pass. What that pass can return is
            // the 'CR' row that TrocaAdiantamentosPagosPeloReceber put in the place of a paid
            // advance.
            if (tipo == "CX" || tipo == "AD" || tipo == "CH") continue;
            if (kdt::Trim(cdsTitulosLancados.Texto("DEVOLUCAO_AUTOMATICA")) != "S") continue;
            if (kdt::Trim(cdsTitulosLancados.Texto("EXCLUI_TITULO_NA_DEVOLUCAO")) != "S") continue;
            // Only these two states can be returned. A title that DevolveTitulo has set to 'DE'
            // therefore does not take part again.
            if (status != "EM" && status != "PP") continue;
            // Once the value is covered the remaining rows are only passed over. This also ensures
            // that DevolveTitulo is called with something left to place.
            if (!(ValorDevolucao - TotalDevolvido > kTolerancia)) continue;
            DevolveTitulo(Empresa, Revenda, BancoDados);
            // The key names the operation and not the title, so the first returned title clears
            // these origin rows together and the later runs of this delete find nothing more.
            Db().Execute(
                "delete from FIN_TITULO_ORIGEM where EMPRESA = :Empresa and REVENDA = :Revenda and"
                " FATOPERACAO = :FatOperacao and OPERACAO = :Operacao",
                {{"Empresa", Empresa}, {"Revenda", Revenda}, {"FatOperacao", FatOperacao}, {"Operacao", operacao}});
        }
    };

    // First pass: the operation's own titles; second pass: the advance that
    // paid the contact's vehicle proposal.
    bool carregou = false;
    // Handed to GeraTituloAdiantamento if the rest becomes an advance: 'P' when only the
    // operation's own titles were loaded, 'R' as soon as the proposal's advance was found.
    char pagarReceber = 'P';
    // Both loads fill the same copy, so the first rows must be walked before the second load
    // replaces them.
    if (CarregaTitulosLancados(Empresa, Revenda, operacao, -1, "", "", "D")) {
        carregou = true;
        devolveTitulos();
    }
    if (CarregaTitulosAdiantamentoProposta(Empresa, Revenda, contato)) {
        carregou = true;
        pagarReceber = 'R';
        devolveTitulos();
    }
    // When neither load found titles, the value is not turned into a new title either;
    // TotalDevolvido stays 0.
    if (!carregou) return;

    // What neither pass could place becomes one new title, written after
    // both: a title for the first pass's rest would be covered a second time
    // by what the second pass returns.
    if (!(kdt::RoundToKDT(ValorDevolucao, -2) > kdt::RoundToKDT(TotalDevolvido, -2))) return;
    const double resto = kdt::RoundToKDT(ValorDevolucao - TotalDevolvido, -2);
    // The rest is a single title, so both counters stand at its first instalment.
    // IntegraCondicoesPagamento also brings them to 1 before its first title.
    ParcelasProcessadas = 1;
    ParcelasProcessadasCR = 1;
    // The routines that make the new title work from the note and condition copies, so these are
    // loaded for FatOperacao first. guarda covers only cdsTitulosLancados: after this point the
    // caller finds these two copies changed and standing on their first row.
    CarregaInformacaoNota(Empresa, Revenda, FatOperacao, "");
    CarregaCondicoesNota(Empresa, Revenda, FatOperacao, "");
    cdsInformacaoNota.First();
    cdsCondicoesNota.First();
    const std::string nome = cdsInformacaoNota.Texto("NOME");
    // A note that is not an entry gets a receivable title and sends no alert. An entry gets an
    // advance or a payable title, and both of those send one.
    if (kdt::Trim(cdsInformacaoNota.Texto("TIPO")) != "E") {
        GeraTituloReceber(Empresa, Revenda, FatOperacao, BancoDados, resto, cbPfMensagem);
    } else if (BuscaTipoDevolucaoAutomatica(Empresa, Revenda) == 2) {
        // The advance is made of the value left, not of the condition's.
        const db::Value valorCondicao = cdsCondicoesNota.Campo("VAL_OPERACAO_CONDICAO");
        // GeraTituloAdiantamento has no parameter for the amount, so the rest travels in the
        // condition row. The old value goes back after success and after an exception alike;
        // otherwise later readers of the row would take the rest for the condition's value.
        cdsCondicoesNota.Define("VAL_OPERACAO_CONDICAO", db::Value::Double(resto));
        double titulo = 0;
        std::string duplicata;
        try {
            GeraTituloAdiantamento(Empresa, Revenda, FatOperacao, BancoDados, titulo, duplicata,
                                   std::string(1, pagarReceber), cbPfMensagem, false);
        } catch (...) {
            cdsCondicoesNota.Define("VAL_OPERACAO_CONDICAO", valorCondicao);
            throw;
        }
        cdsCondicoesNota.Define("VAL_OPERACAO_CONDICAO", valorCondicao);
        EnviaMensagemDevolucao(Empresa, Revenda, BancoDados, "FOI LANÇADO UM ADIANTAMENTO PARA O CLIENTE: " + nome);
    } else {
        // Here the amount is a parameter, so the condition row can stay as it is.
        GeraTituloPagar(Empresa, Revenda, FatOperacao, BancoDados, resto, cbPfMensagem, false);
        EnviaMensagemDevolucao(Empresa, Revenda, BancoDados, "FOI LANÇADO UM TÍTULO A PAGAR PARA O CLIENTE: " + nome);
    }
}

// Returns as much as possible against the current row of cdsTitulosLancados, adds it to
// TotalDevolvido and writes one row in FIN_DEVOLUCAO. It does not check whether anything is left
// to place; DevolveValorOperacao does that before each call.
void TdmIntegracaoFinanceiraServer::DevolveTitulo(int Empresa, int Revenda, const std::string&) {
    db::Connection& conexao = Db();
    const CopiaMemoria& t = cdsTitulosLancados;
    const db::Params chave = cancelamento::ChaveTitulo(t, Empresa, Revenda);
    const std::string where = std::string(" where ") + cancelamento::kChaveTitulo;

    // The next return number and the title's open balance.
    const db::Row devolvido =
        conexao.Query("select max(NRO_DEVOLUCAO), sum(VAL_DEVOLUCAO) from FIN_DEVOLUCAO" + where, chave).SingleRow();
    // The numbering runs per title. A title without earlier returns gives a null maximum and so
    // starts at 1.
    const int numero = (devolvido[0].IsNull() ? 0 : devolvido[0].AsInteger()) + 1;
    const double jaDevolvido = devolvido[1].IsNull() ? 0 : devolvido[1].AsFloat();
    const double pago = conexao.Query("select sum(VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO" + where, chave)
                            .OptionalScalar<double>()
                            .value_or(0);
    // A title of 500.00 with 100.00 returned and 150.00 paid has 250.00 open. If 300.00 is still
    // to be placed, it takes 250.00 and is used up; if only 80.00 is missing, it takes 80.00 and
    // keeps its status.
    const double aberto = t.Valor("VAL_TITULO") - jaDevolvido - pago;

    // What this title takes.
    const double falta = ValorDevolucao - TotalDevolvido;
    const double valor = falta < aberto ? falta : aberto;
    // The running total is what the next title, the second pass and the computation of the rest in
    // DevolveValorOperacao rely on.
    TotalDevolvido += valor;

    // The return row; a title used up is returned.
    cdsInformacaoNota.First();
    // The user comes from the first row of the note, hence the First() above. The floor drops the
    // time of day, so the return is stored with its date alone.
    try {
        titulos::Insere(
            conexao, "FIN_DEVOLUCAO",
            {{"EMPRESA", db::Value::Integer(Empresa)},
             {"REVENDA", db::Value::Integer(Revenda)},
             {"TITULO", t.Campo("TITULO")},
             {"DUPLICATA", t.Campo("DUPLICATA")},
             {"CLIENTE", t.Campo("CLIENTE")},
             {"TIPO", t.Campo("TIPO")},
             {"USUARIO", titulos::ValorOuNulo(cdsInformacaoNota, "USUARIO")},
             {"NRO_DEVOLUCAO", db::Value::Integer(numero)},
             {"DTA_DEVOLUCAO", db::Value::Date(std::floor(DataDevolucao))},
             {"VAL_DEVOLUCAO", titulos::Dinheiro(valor)},
             {"HISTORICO", db::Value::String("VALOR REFERENTE DEVOLUCAO CONF NF: " + std::to_string(NotaDevolucao))}});
    } catch (const db::DbError& e) {
        cancelamento::Falha(*this, "DevolveTitulo", e, "", "Erro ao gravar a devolução do título.");
    }
    // Compared with the tolerance because both values come out of subtractions. Erro is tested as
    // well, so that a title is not marked 'DE' when its return row could not be written.
    if (std::fabs(valor - aberto) <= kTolerancia && !Erro) {
        try {
            // A copy of the key takes the extra parameter; the where text needs the key's
            // parameters again next to :Data.
            db::Params p = chave;
            p.Add("Data", db::Value::DateTime(DataAtual));
            conexao.Execute("update FIN_TITULO set STATUS = 'DE', DTA_ULTIMA_ALTERACAO = :Data" + where, p);
        } catch (const db::DbError& e) {
            cancelamento::Falha(*this, "DevolveTitulo", e, "", "Erro ao gravar a devolução do título.");
        }
    }
}

namespace {

// DataAtual's day with the time of day now.
db::Value DataHoraMensagem(double dataAtual) { return db::Value::DateTime(std::floor(dataAtual) + kdt::Time()); }

// Writes one message for one user, with 0 as the sender. The day comes from DataAtual and the time
// from the clock: if DataAtual stands for day 45000 at 18:00 and it is now 06:00, the message
// carries day 45000 at 06:00.
void GravaMensagem(db::Connection& conexao, double dataAtual, const db::Value& destino, const std::string& assunto,
                   const std::string& mensagem) {
    conexao.Execute(
        "insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, SITUACAO)"
        " values (:Data, 0, :Destino, :Assunto, :Mensagem, 'N')",
        {{"Data", DataHoraMensagem(dataAtual)}, {"Destino", destino}, {"Assunto", assunto}, {"Mensagem", mensagem}});
}

}  // namespace

// Sends the text to the users listed in the branch's parameter. A missing or empty list, or one
// without a usable number, sends nothing and raises no error.
void TdmIntegracaoFinanceiraServer::EnviaMensagemDevolucao(int Empresa, int Revenda, const std::string&,
                                                           const std::string& Mensagem) {
    db::Connection& conexao = Db();
    const std::string lista = conexao
                                  .Query(
                                      "select USU_ALERTA_DEVOLUCAO from FIN_PARAMETRO where EMPRESA = :Empresa and"
                                      " REVENDA = :Revenda",
                                      {{"Empresa", Empresa}, {"Revenda", Revenda}})
                                  .OptionalScalar<std::string>()
                                  .value_or("");
    const std::vector<int> numeros = NumerosUsuarios(lista);
    // Without numbers the query below would end in "in ()", which is not valid SQL.
    if (numeros.empty()) return;
    // Each number is its own bound value.
    std::string marcas;
    db::Params params;
    // Builds the placeholders and their values side by side: the list "3,7" gives ":U0, :U1" with
    // U0 = 3 and U1 = 7. The two must keep the same names and count.
    for (std::size_t i = 0; i < numeros.size(); ++i) {
        const std::string nome = "U" + std::to_string(i);
        marcas += (i ? ", :" : ":") + nome;
        params.Add(nome, numeros[i]);
    }
    // Only numbers that exist in GER_USUARIO come back, and a number listed twice does not add a
    // second row, so the list may hold old or repeated entries.
    const std::vector<db::Row> usuarios =
        conexao.Query("select USUARIO from GER_USUARIO where USUARIO in (" + marcas + ") order by USUARIO", params)
            .Rows();
    for (const db::Row& u : usuarios) GravaMensagem(conexao, DataAtual, u[0], "AVISO CRÉDITO REF. DEVOLUÇÃO", Mensagem);
}

// Sends the same message to each user row of a function. Unlike EnviaMensagemDevolucao it takes
// the subject from the caller, and it blocks the calling thread while it waits between messages.
void TdmIntegracaoFinanceiraServer::EnviaMensagemFuncao(int Funcao, const std::string& Assunto, const std::string&,
                                                        const std::string& Mensagem) {
    db::Connection& conexao = Db();
    const std::vector<db::Row> usuarios =
        conexao
            .Query("select USUARIO from GER_FUNCAO_USUARIO where FUNCAO = :Funcao order by USUARIO",
                   {{"Funcao", Funcao}})
            .Rows();
    for (std::size_t i = 0; i < usuarios.size(); ++i) {
        // The pause sets the times of consecutive messages about a second apart. None comes before
        // the first, so five users cost four seconds.
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        GravaMensagem(conexao, DataAtual, usuarios[i][0], Assunto, Mensagem);
    }
}

}  // namespace dms
