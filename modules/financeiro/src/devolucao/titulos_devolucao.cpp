// The writers of the return object's records: devolutions and payments of
// the origin titles, the settlement of trade-in advances, the new titles a
// difference calls for, and the way every producer fills a difference.
//
// A return condition with accounting per title gives its devolutions,
// payments and difference titles a cross reference and posts them; a
// reference not found sets Erro and the row is not written, and a posting
// that answers false sets Erro.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "../cancelamento/cancelamento_comum.h"
#include "../frame/contabilidade.h"
#include "../integracao/integracao_comum.h"
#include "../titulos/titulos_comum.h"
#include "devolucao_comum.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/financeiro_server.h"
#include "dms/geral_server.h"
#include "dms/integracao_financeira_server.h"
#include "dms/nota_fiscal_devolucao.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

using cancelamento::kChaveTitulo;
using titulos::Int;
using titulos::Int64;
using titulos::Num;
using titulos::Txt;

namespace {

// Binds the six key parts of a title by name for the statements that end in kChaveTitulo. The
// result is a fresh set, so AtualizaStatusTitulo can add its own parameters to it.
db::Params ChaveDe(const TTituloOrigem& t) {
    return {{"Empresa", t.Empresa},
            {"Revenda", t.Revenda},
            {"Titulo", t.Titulo},
            {"Duplicata", titulos::Duplicata(t.Duplicata)},
            {"Cliente", db::Value::Int64(t.Cliente)},
            {"Tipo", t.Tipo}};
}

// The same six key parts as ChaveDe, as columns of an insert. ProximoNumeroDevolucao and
// ProximoNumeroPagamento later find the rows by this key, so both lists have to stay in step.
void ColunasDaChave(titulos::Colunas& c, const TTituloOrigem& t) {
    c.emplace_back("EMPRESA", db::Value::Integer(t.Empresa));
    c.emplace_back("REVENDA", db::Value::Integer(t.Revenda));
    c.emplace_back("TITULO", db::Value::Integer(t.Titulo));
    c.emplace_back("DUPLICATA", titulos::Duplicata(t.Duplicata));
    c.emplace_back("CLIENTE", db::Value::Int64(t.Cliente));
    c.emplace_back("TIPO", db::Value::String(t.Tipo));
}

// A number written as text ("null" or "" for none) as the bound value.
db::Value NumeroOuNulo(const std::string& texto) {
    if (texto.empty() || titulos::Igual(texto, "null")) return {};
    char* fim = nullptr;
    const long n = std::strtol(texto.c_str(), &fim, 10);
    // The text has to be a number to its last character: "12" gives 12, while "12a" and "12 " give
    // null, the latter because of its trailing blank.
    if (fim == texto.c_str() || *fim != '\0') return {};
    return db::Value::Integer(static_cast<std::int32_t>(n));
}

// A number written as text as the cross reference takes it: -1 for "null",
// an empty text or no number.
int NumeroOuMenosUm(const std::string& texto) {
    // Trimmed first, because NumeroOuNulo turns down a trailing blank. A text of "-1" and a text
    // without a number give the same -1, which GravaTituloDiferenca relies on when it looks for a
    // missing reference.
    const db::Value n = NumeroOuNulo(kdt::Trim(texto));
    return n.IsNull() ? -1 : n.AsInteger();
}

// The copy's column as the text of a non-zero number, else "null".
std::string TextoSeNaoZero(const CopiaMemoria& c, const char* coluna) {
    // Zero counts as no value, like a missing or null column: a bank of 0 becomes "null", and the
    // cross reference search then receives -1 for it.
    if (!c.Tem(coluna) || c.Nulo(coluna)) return "null";
    const int n = c.Inteiro(coluna);
    return n != 0 ? std::to_string(n) : "null";
}

// The order of the tests matters: the value is read once the column is known to exist and not to
// be null. A missing column, a null and a zero all answer false.
bool NaoZero(const CopiaMemoria& c, const char* coluna) { return c.Tem(coluna) && !c.Nulo(coluna) && Int(c, coluna); }

// Past the end of its walk a copy still answers for its last row, which is
// where the dispatcher leaves the return conditions and their instalment
// days: a record the return driver builds after the walk takes the last
// return condition. The position is given back afterwards.
class NaUltimaLinhaAposOFim {
public:
    // The position is taken before any move. An empty copy is left alone, since RecordCount() - 1
    // would point before its first row, and a copy still in the middle of its walk keeps its
    // current row.
    explicit NaUltimaLinhaAposOFim(CopiaMemoria& c) : c_(c), posicao_(c.RecNo()) {
        if (c_.Eof() && !c_.IsEmpty()) c_.Posiciona(c_.RecordCount() - 1);
    }
    // Runs on every way out of the scope, an exception included, so a caller that is walking the
    // same copy finds its position unchanged.
    ~NaUltimaLinhaAposOFim() { c_.Posiciona(posicao_); }
    // A second guard over the same copy made by copying would give the position back twice, so
    // copying is ruled out.
    NaUltimaLinhaAposOFim(const NaUltimaLinhaAposOFim&) = delete;
    NaUltimaLinhaAposOFim& operator=(const NaUltimaLinhaAposOFim&) = delete;

private:
    // Held by reference: the copy has to outlive the guard.
    CopiaMemoria& c_;
    std::size_t posicao_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Shared steps of the writers.

void TNotaFiscalDevolucao::RegistraFalha(const std::string& Onde, const std::exception& E) {
    // The methods that insert and update return nothing, so after a failure handed over here their
    // callers look at modulo_.Erro to decide whether the next step may run.
    cancelamento::Falha(modulo_, Onde, E, "", "Erro ao gravar a devolução financeira.");
}

// Takes the next operation number and writes its GER_OPERACAO row before returning it, so the row
// is there before a devolution or payment carries the number. Exceptions pass through;
// OperacaoDoEscritor is the variant that catches them.
int TNotaFiscalDevolucao::NovaOperacaoFinanceira(int Empresa, int Revenda, transport::Callback* cbPfMensagem) {
    TdmGeralServer* geral = &titulos::ModuloGeral(modulo_);
    db::Connection& conexao = modulo_.Db();
    // Inside an open transaction the number is taken on that same connection, so it belongs to the
    // same unit of work as the rows that use it. Outside one, the numbering call receives the
    // message callback instead of the connection.
    const int operacao = conexao.InTransaction()
                             ? geral->BuscaProximoNumeroTran(&conexao, Empresa, Revenda, "GER_OPERACAO", "OPERACAO", 1)
                             : geral->BuscaProximoNumero(Empresa, Revenda, "GER_OPERACAO", "OPERACAO", cbPfMensagem, 1);
    conexao.Execute(
        "insert into GER_OPERACAO (EMPRESA, REVENDA, OPERACAO, DTA_OPERACAO, DES_OPERACAO, USUARIO) "
        "values (:Empresa, :Revenda, :Operacao, :Data, 'Operacao Financeira', :Usuario)",
        {{"Empresa", Empresa},
         {"Revenda", Revenda},
         {"Operacao", operacao},
         {"Data", db::Value::Date(devolucao::DataProcessamentoSessao(modulo_))},
         {"Usuario", devolucao::UsuarioSessao(modulo_)}});
    return operacao;
}

// Turns a failure into 0, which stands for no operation: InsereDevolucao writes it as null and
// InserePagamento leaves the column out.
int TNotaFiscalDevolucao::OperacaoDoEscritor(const TTituloOrigem& Titulo, transport::Callback* cbPfMensagem) {
    try {
        return NovaOperacaoFinanceira(Titulo.Empresa, Titulo.Revenda, cbPfMensagem);
    } catch (const std::exception& e) {
        RegistraFalha("NovaOperacaoFinanceira", e);
        return 0;
    }
}

// Numbers run per title, from the highest one stored: a title with devolutions 1 to 3 gets 4, and
// one with none gets 0 + 1 = 1. The number is not reserved, so the row should be inserted before
// the next one is asked for.
int TNotaFiscalDevolucao::ProximoNumeroDevolucao(const TTituloOrigem& Titulo) {
    return modulo_.Db()
               .Query(std::string("select max(NRO_DEVOLUCAO) from FIN_DEVOLUCAO where ") + kChaveTitulo,
                      ChaveDe(Titulo))
               .OptionalScalar<int>()
               .value_or(0) +
           1;
}

// Same scheme as ProximoNumeroDevolucao, but over the payments, so the two series of a title run
// independently.
int TNotaFiscalDevolucao::ProximoNumeroPagamento(const TTituloOrigem& Titulo) {
    return modulo_.Db()
               .Query(std::string("select max(NRO_PAGAMENTO) from FIN_TITULO_PAGAMENTO where ") + kChaveTitulo,
                      ChaveDe(Titulo))
               .OptionalScalar<int>()
               .value_or(0) +
           1;
}

// Writes one FIN_DEVOLUCAO row and nothing else; the posting, the title's status and the links are
// left to GravaDevolucao. A failed insert is registered and not thrown on.
void TNotaFiscalDevolucao::InsereDevolucao(const TTituloOrigem& Titulo, int Numero, int Operacao) {
    titulos::Colunas c;
    ColunasDaChave(c, Titulo);
    c.emplace_back("USUARIO", titulos::ValorOuNulo(modulo_.cdsInformacaoNota, "USUARIO"));
    c.emplace_back("NRO_DEVOLUCAO", db::Value::Integer(Numero));
    c.emplace_back("DTA_DEVOLUCAO", db::Value::Date(modulo_.DataDevolucao));
    c.emplace_back("VAL_DEVOLUCAO", titulos::Dinheiro(Titulo.ValorDevolucao));
    // The history opens with the number of the return note, and the title's own devolution text
    // follows on a new line.
    c.emplace_back("HISTORICO", db::Value::String("Nota Fiscal Devolução: " + std::to_string(modulo_.NotaDevolucao) +
                                                  "\r\n" + Titulo.HistoricoDevolucao));
    // Zero and negative numbers both mean no operation and are stored as null.
    c.emplace_back("OPERACAO", Operacao > 0 ? db::Value::Integer(Operacao) : db::Value());
    try {
        titulos::Insere(modulo_.Db(), "FIN_DEVOLUCAO", c);
    } catch (const std::exception& e) {
        RegistraFalha("GravaDevolucao", e);
    }
}

// Finds the cross reference of a devolution ("DV") or of a payment. A result of -1 tells the
// caller to write nothing; it covers an earlier error, an exception during the search and a
// reference not found. RevendaRefCruzada is filled by the search and goes into the payment row
// beside the reference.
int TNotaFiscalDevolucao::RefCruzadaDoRegistro(const TTituloOrigem& Titulo, const std::string& TipoOperacao,
                                              const std::string& TipoCobranca, const std::string& PagarReceber,
                                              int& RevendaRefCruzada, transport::Callback* cbPfMensagem) {
    // Once an earlier record has failed no search is made, so the later records with accounting
    // stop here as well.
    if (modulo_.Erro) return -1;
    const bool devolucao = TipoOperacao == "DV";
    int ref = -1;
    try {
        if (devolucao) {
            // A devolution searches with the title's cash desk and bank, whereas the payment
            // branch below passes -1 for both. Texts without a number also arrive as -1.
            ref = contabilidade::BuscaRefCruzada(cbPfMensagem, Titulo.Empresa, Titulo.Revenda,
                                                 NumeroOuMenosUm(Titulo.Caixa), NumeroOuMenosUm(Titulo.Banco),
                                                 NumeroOuMenosUm(Titulo.Origem), kdt::Trim(Titulo.Tipo), TipoOperacao,
                                                 TipoCobranca, RevendaRefCruzada, true, PagarReceber);
        } else {
            // Payments take their reference through the session's finance registry.
            TdmFinanceiroServer* financeiro = RetornadmFinanceiroServer();
            // The exception is caught a few lines below, so a missing module is registered like a
            // failed search and the caller receives -1.
            if (!financeiro)
                throw std::runtime_error(
                    "O módulo financeiro (TdmFinanceiroServer) não foi criado nesta sessão: a referência cruzada "
                    "do pagamento não pode ser buscada.");
            std::string mensagem;
            ref = financeiro->BuscaRefCruzada(Titulo.Empresa, Titulo.Revenda, -1, -1, NumeroOuMenosUm(Titulo.Origem),
                                              kdt::Trim(Titulo.Tipo), TipoOperacao, TipoCobranca, RevendaRefCruzada,
                                              mensagem, cbPfMensagem, true, PagarReceber);
        }
    } catch (const std::exception& e) {
        RegistraFalha("BuscaRefCruzada", e);
        return -1;
    }
    // The search reports a missing reference by its result and not by an exception, so the error
    // has to be set here.
    if (ref == -1) modulo_.Erro = true;
    return ref;
}

// Hands over two operations: Operacao, under which the devolution or payment was just written, and
// Titulo.Operacao, the one the title itself carries. The callers reach it after the insert and
// with Erro still clear, so no posting is made for a row that failed.
void TNotaFiscalDevolucao::Lanca(const std::string& Tipo, const TTituloOrigem& Titulo, int Operacao, int RefCruzada,
                                 transport::Callback* cbPfMensagem) {
    if (!contabilidade::LancaContabilidade(cbPfMensagem, Tipo, Titulo.Empresa, Titulo.Revenda, Operacao,
                                           Titulo.Operacao, devolucao::UsuarioSessao(modulo_), "0", Titulo.Duplicata,
                                           RefCruzada, std::to_string(Titulo.Titulo)))
        modulo_.Erro = true;
}

// Shared by GravaPagamento and BaixaAdiantamentoTroco, which differ in PagarReceber and in the
// status they leave. The reference comes first, so that without it no number, operation or row is
// produced. The status comes last, so the title changes after its payment is written and posted.
void TNotaFiscalDevolucao::PagaComContabilizacao(const TTituloOrigem& Titulo, const std::string& PagarReceber,
                                                 const std::string& Status, transport::Callback* cbPfMensagem) {
    int revendaRefCruzada = 0;
    const int ref = RefCruzadaDoRegistro(Titulo, "PG", "P", PagarReceber, revendaRefCruzada, cbPfMensagem);
    if (ref == -1) return;
    const int numero = ProximoNumeroPagamento(Titulo);
    const int operacao = OperacaoDoEscritor(Titulo, cbPfMensagem);
    InserePagamento(Titulo, numero, operacao, ref, revendaRefCruzada);
    if (!modulo_.Erro) Lanca("P", Titulo, operacao, ref, cbPfMensagem);
    if (!modulo_.Erro) AtualizaStatusTitulo(Titulo, Status);
}

// Writes one FIN_TITULO_PAGAMENTO row for Titulo.ValorPagamento. The callers without accounting
// leave the last two arguments to their defaults. A failed insert is registered and not thrown on.
void TNotaFiscalDevolucao::InserePagamento(const TTituloOrigem& Titulo, int Numero, int Operacao, int RefCruzada,
                                           int RevendaRefCruzada) {
    titulos::Colunas c;
    ColunasDaChave(c, Titulo);
    // The collection type of a payment is fixed and does not follow Titulo.TipoCobranca. It
    // matches the "P" that PagaComContabilizacao searches the cross reference with.
    c.emplace_back("TIPO_COBRANCA", db::Value::String("P"));
    c.emplace_back("USUARIO", titulos::ValorOuNulo(modulo_.cdsInformacaoNota, "USUARIO"));
    c.emplace_back("NRO_PAGAMENTO", db::Value::Integer(Numero));
    c.emplace_back("DEPARTAMENTO", db::Value::Integer(Titulo.Departamento));
    c.emplace_back("DTA_PAGAMENTO", db::Value::Date(modulo_.DataDevolucao));
    c.emplace_back("DTA_CONTABIL", db::Value::Date(modulo_.DataDevolucao));
    c.emplace_back("VAL_PAGAMENTO", titulos::Dinheiro(Titulo.ValorPagamento));
    // A payment of a return has no additions or deductions, and these amounts are stored as zeros
    // rather than nulls.
    for (const char* zero : {"VAL_ACRESCIMO", "VAL_DESCONTO", "VAL_MULTA", "VAL_HOLD_BACK", "VAL_CONTRIBUICAO",
                             "VAL_FLOOR_PLAN", "VAL_BONUS"})
        c.emplace_back(zero, db::Value::Double(0));
    c.emplace_back("REVENDA_PAGAMENTO", db::Value::Integer(Titulo.Revenda));
    // For 0 the column is left out of the insert altogether, where InsereDevolucao names it and
    // writes null.
    if (Operacao > 0) c.emplace_back("OPERACAO", db::Value::Integer(Operacao));
    // The reference and its branch go in together or not at all, because the reference was found
    // for that branch.
    if (RefCruzada != -1) {
        c.emplace_back("REVENDA_REFCRUZADA", db::Value::Integer(RevendaRefCruzada));
        c.emplace_back("REFCRUZADA", db::Value::Integer(RefCruzada));
    }
    try {
        titulos::Insere(modulo_.Db(), "FIN_TITULO_PAGAMENTO", c);
    } catch (const std::exception& e) {
        RegistraFalha("GravaPagamento", e);
    }
}

// Sets the status and the time of the last change in one statement. The time is modulo_.DataAtual,
// whereas the devolution and payment rows are dated with modulo_.DataDevolucao.
void TNotaFiscalDevolucao::AtualizaStatusTitulo(const TTituloOrigem& Titulo, const std::string& Status) {
    db::Params p = ChaveDe(Titulo);
    p.Add("Status", Status);
    p.Add("Data", db::Value::DateTime(modulo_.DataAtual));
    try {
        modulo_.Db().Execute(
            std::string("update FIN_TITULO set STATUS = :Status, DTA_ULTIMA_ALTERACAO = :Data where ") + kChaveTitulo,
            p);
    } catch (const std::exception& e) {
        RegistraFalha("AtualizaStatusTitulo", e);
    }
}

// The links of the sale's titles to this return note go with the return.
void TNotaFiscalDevolucao::RemoveVinculoOrigem() {
    const CopiaMemoria& nota = modulo_.cdsInformacaoNota;
    const int empresa = devolucao::EmpresaSessao(modulo_);
    const int revenda = devolucao::RevendaSessao(modulo_);
    // The links are found with the operation of the original sale's movement, which is looked up
    // through FATOPERACAO_ORIGINAL. The delete below pairs it with the FATOPERACAO of the return
    // note itself.
    const std::optional<db::Value> operacao =
        modulo_.Db()
            .Query(
                "select OPERACAO from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "FATOPERACAO = :FatOperacao",
                {{"Empresa", empresa}, {"Revenda", revenda}, {"FatOperacao", Int(nota, "FATOPERACAO_ORIGINAL")}})
            .OptionalScalar<db::Value>();
    try {
        // Without a movement the operation is bound as null, and since a comparison with null
        // matches no row in SQL, nothing is deleted. A note with several titles comes here once
        // per devolution; a repeated delete simply finds nothing left.
        modulo_.Db().Execute(
            "delete from FIN_TITULO_ORIGEM where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "FATOPERACAO = :FatOperacao and OPERACAO = :Operacao",
            {{"Empresa", empresa},
             {"Revenda", revenda},
             {"FatOperacao", Int(nota, "FATOPERACAO")},
             {"Operacao", operacao ? *operacao : db::Value()}});
    } catch (const std::exception& e) {
        RegistraFalha("RemoveVinculoOrigem", e);
    }
}

// ---------------------------------------------------------------------------
// The writers.

void TNotaFiscalDevolucao::GravaDevolucao(const TTituloOrigem& Titulo, const std::string& /*BancoDados*/, int Operacao,
                                          bool Forca, transport::Callback* cbPfMensagem) {
    // Forca makes the record go through accounting even when the title's own condition does not
    // ask for it.
    if (Forca || Titulo.IntegraPeloTitulo) {
        // A record with accounting writes nothing once an earlier one
        // failed, nor without its cross reference.
        int revendaRefCruzada = 0;
        const int ref =
            RefCruzadaDoRegistro(Titulo, "DV", Titulo.TipoCobranca, "", revendaRefCruzada, cbPfMensagem);
        // The reason is already in modulo_ at this point, so the method just leaves without taking
        // a number or an operation.
        if (ref == -1) return;
        const int numero = ProximoNumeroDevolucao(Titulo);
        // An Operacao of -1 means that the caller has none. With -1 a new operation is created and
        // the posting is of type "D"; with, say, 500 the row carries 500 and the posting is of
        // type "DN".
        const int operacao = Operacao != -1 ? Operacao : OperacaoDoEscritor(Titulo, cbPfMensagem);
        InsereDevolucao(Titulo, numero, operacao);
        if (!modulo_.Erro) Lanca(Operacao != -1 ? "DN" : "D", Titulo, operacao, ref, cbPfMensagem);
        // The title changes status once its devolution is both written and posted; the links go
        // last, and a failure at any step stops those after it.
        if (!modulo_.Erro) AtualizaStatusTitulo(Titulo, Titulo.StatusDevolucao);
        if (!modulo_.Erro) RemoveVinculoOrigem();
        return;
    }
    const int numero = ProximoNumeroDevolucao(Titulo);
    // Without accounting no operation is created: -1 becomes 0, which InsereDevolucao stores as
    // null, and a given operation is kept.
    InsereDevolucao(Titulo, numero, Operacao == -1 ? 0 : Operacao);
    if (!modulo_.Erro) {
        AtualizaStatusTitulo(Titulo, Titulo.StatusDevolucao);
        if (!modulo_.Erro) RemoveVinculoOrigem();
    }
}

// Pays a title and gives it its devolution status. Without accounting the payment has neither
// operation nor cross reference, unlike the one BaixaAdiantamentoTroco writes, which still gets an
// operation.
void TNotaFiscalDevolucao::GravaPagamento(const TTituloOrigem& Titulo, const std::string& /*BancoDados*/,
                                          transport::Callback* cbPfMensagem) {
    if (Titulo.IntegraPeloTitulo) {
        PagaComContabilizacao(Titulo, "", Titulo.StatusDevolucao, cbPfMensagem);
        return;
    }
    const int numero = ProximoNumeroPagamento(Titulo);
    InserePagamento(Titulo, numero, 0);
    if (!modulo_.Erro) AtualizaStatusTitulo(Titulo, Titulo.StatusDevolucao);
}

// Settles one trade-in advance and leaves it with status "PT". A title without a value to pay gets
// no payment or status, yet it can still trigger the difference title below when it is the last
// one.
void TNotaFiscalDevolucao::BaixaAdiantamentoTroco(const TTituloOrigem& Titulo, const std::string& /*BancoDados*/,
                                                  bool Ultimo, transport::Callback* cbPfMensagem) {
    if (Titulo.ValorPagamento > 0 && Titulo.IntegraPeloTitulo) {
        PagaComContabilizacao(Titulo, "P", "PT", cbPfMensagem);
    } else if (Titulo.ValorPagamento > 0) {
        const int numero = ProximoNumeroPagamento(Titulo);
        // Even without accounting this payment gets an operation of its own, but no reference and
        // no posting.
        const int operacao = OperacaoDoEscritor(Titulo, cbPfMensagem);
        InserePagamento(Titulo, numero, operacao);
        if (!modulo_.Erro) AtualizaStatusTitulo(Titulo, "PT");
    }
    // The difference is raised once, at the last advance. The threshold drops what floating point
    // arithmetic leaves behind: 150.00 gives a title of 150.00, while 0.0004 gives none.
    if (!modulo_.Erro && modulo_.ValorAdTroco > 0.001 && Ultimo) {
        TTituloDiferenca diferenca;
        PreencheTituloDiferenca(diferenca, TOrigemDiferenca::TrocaNaTroca, modulo_.ValorAdTroco, &Titulo, cbPfMensagem);
        // The record is just queued in TitulosDiferenca; the insert into FIN_TITULO belongs to
        // GravaTituloDiferenca.
        TitulosDiferenca.Add(diferenca);
    }
}

// ---------------------------------------------------------------------------
// Difference titles.

std::string TNotaFiscalDevolucao::ProximaDuplicataLivre(const TTituloDiferenca& /*Registro*/, const std::string& Tipo) {
    const CopiaMemoria& nota = modulo_.cdsInformacaoNota;
    // A missing note number or client is bound as null and matches no title, so the search then
    // ends at once with "01".
    const db::Value numeroNota = titulos::ValorOuNulo(nota, "NUMERO_NOTA_FISCAL");
    const db::Value cliente = titulos::ValorOuNulo(nota, "CLIENTE");
    // Tries "01", "02" and so on until a duplicate is not in use, so gaps are filled: with "01"
    // and "03" taken the answer is "02". Just stored titles are seen, so two records filled before
    // either is written can receive the same duplicate; GravaTituloDiferenca numbers again when it
    // writes.
    for (int n = 1;; ++n) {
        const std::string duplicata = TdmIntegracaoFinanceiraServer::PreencheZerosEsquerda(n, 2);
        const int existentes =
            modulo_.Db()
                .Query(
                    "select count(*) from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                    "TITULO = :Titulo and DUPLICATA = :Duplicata and TIPO = :Tipo and CLIENTE = :Cliente",
                    {{"Empresa", devolucao::EmpresaSessao(modulo_)},
                     {"Revenda", devolucao::RevendaSessao(modulo_)},
                     {"Titulo", numeroNota},
                     {"Duplicata", duplicata},
                     {"Tipo", Tipo},
                     {"Cliente", cliente}})
                .Scalar<int>();
        if (existentes == 0) return duplicata;
    }
}

// Fills a record in memory and inserts nothing. The order of the blocks matters: the type decides
// numbering and collection type, and the cross reference at the end is searched with the type,
// origin, bank, cash desk and collection type set before it.
void TNotaFiscalDevolucao::PreencheTituloDiferenca(TTituloDiferenca& Registro, TOrigemDiferenca Origem, double Valor,
                                                   const TTituloOrigem* TituloOrigem,
                                                   transport::Callback* cbPfMensagem) {
    // These guards have to stand before the first read of the condition or its days. The const
    // references below look at the same copies, so they see the row the guards have moved to.
    const NaUltimaLinhaAposOFim naCondicao(modulo_.cdsCondicoesNota);
    const NaUltimaLinhaAposOFim nosDias(modulo_.cdsCondicaoDias);
    const CopiaMemoria& nota = modulo_.cdsInformacaoNota;
    const CopiaMemoria& condicao = modulo_.cdsCondicoesNota;
    const int empresa = devolucao::EmpresaSessao(modulo_);
    const int revenda = devolucao::RevendaSessao(modulo_);
    const bool formula = Origem == TOrigemDiferenca::FormulaCusteio;

    Registro.Empresa = empresa;
    Registro.Revenda = revenda;
    Registro.FatOperacao = Int(nota, "FATOPERACAO");

    // Type: by the note's type (an outgoing note's return gives a
    // receivable) or by the branch's finance parameters.
    std::string tipo;
    // An empty origin means not decided yet; the finance parameters may fill it here, and
    // otherwise the return condition does so further down.
    std::string origem;
    if (formula) {
        tipo = "CP";
        origem = TituloOrigem && !TituloOrigem->Origem.empty() ? TituloOrigem->Origem : "null";
    } else if (Origem != TOrigemDiferenca::TrocaNaTroca && Txt(nota, "TIPO") != "E") {
        tipo = "CR";
    } else {
        // The parameters are read for a trade-in difference whatever the note's type, and for the
        // other cases when the note is of type "E".
        const std::optional<db::Row> parametro =
            modulo_.Db()
                .Query(
                    "select TIPO_DEVOLUCAO_AUTOMATICA, ORIGEM_CP, ORIGEM_AD from FIN_PARAMETRO where "
                    "EMPRESA = :Empresa and REVENDA = :Revenda",
                    {{"Empresa", empresa}, {"Revenda", revenda}})
                .FirstRow();
        // Without a parameter row, or with a null in it, the mode is 0 and gives no type.
        const int modo = parametro && !(*parametro)[0].IsNull() ? (*parametro)[0].AsInteger() : 0;
        tipo = modo == 1 ? "CP" : modo == 2 ? "AD" : "";
        // A difference without a configured type falls back to a payable. For a whole condition
        // the type stays empty, and GravaTituloDiferenca then refuses the title with a message.
        if (tipo.empty() && Origem != TOrigemDiferenca::CondicaoInteira) tipo = "CP";
        if (parametro && Origem != TOrigemDiferenca::CondicaoInteira) {
            // The indexes follow the column order of the select above: 1 is ORIGEM_CP and 2 is
            // ORIGEM_AD. The type has to be settled before this choice.
            const db::Value& o = tipo == "CP" ? (*parametro)[1] : (*parametro)[2];
            if (!o.IsNull()) origem = o.AsString();
        }
    }
    Registro.Tipo = tipo;
    Registro.Origem = origem;

    // Numbering.
    const int numeroNota = static_cast<int>(std::llround(Num(nota, "NUMERO_NOTA_FISCAL")));
    // An advance does not take the note's number. It continues the client's own series of "AD"
    // titles in the branch: after title 7 comes 8, and a client with none starts at 1.
    if (tipo == "AD") {
        Registro.PagarReceber = "P";
        Registro.Titulo =
            modulo_.Db()
                .Query(
                    "select max(TITULO) from FIN_TITULO where EMPRESA = :Empresa and "
                    "REVENDA = :Revenda and TIPO = 'AD' and CLIENTE = :Cliente",
                    {{"Empresa", empresa}, {"Revenda", revenda}, {"Cliente", titulos::ValorOuNulo(nota, "CLIENTE")}})
                .OptionalScalar<int>()
                .value_or(0) +
            1;
        Registro.Duplicata = "00";
    } else {
        // The remaining types keep the note's number and are told apart by the duplicate: the
        // first such title of note 1234 is 1234 with "01".
        Registro.PagarReceber = tipo == "CP" ? "P" : "R";
        Registro.Titulo = numeroNota;
        Registro.Duplicata = ProximaDuplicataLivre(Registro, tipo);
    }

    Registro.ValorTitulo = Valor;

    // Collection type.
    std::string cobranca;
    // The two branches test different columns. A payable or receivable is "C" with a cash desk and
    // "S" without; an advance is "S" with a bank and "C" without.
    if (tipo == "CP" || tipo == "CR")
        cobranca = NaoZero(condicao, "CAIXA") ? "C" : "S";
    else if (tipo == "AD")
        cobranca = NaoZero(condicao, "BANCO") ? "S" : "C";
    // For a whole condition a collection type given on the note takes precedence over the one
    // derived from the condition.
    if (Origem == TOrigemDiferenca::CondicaoInteira && !Txt(nota, "TIPO_COBRANCA").empty())
        cobranca = Txt(nota, "TIPO_COBRANCA");
    if (formula) cobranca = "S";
    // This value serves the cross reference search at the end of the method; GravaTituloDiferenca
    // stores "P" in the title's row.
    Registro.TipoCobranca = cobranca;

    Registro.Autorizacao = "S";
    Registro.Status = "EM";
    Registro.Cliente = Int64(nota, "CLIENTE");
    Registro.Operacao = Int(nota, "OPERACAO");
    Registro.Departamento = Int(nota, "DEPARTAMENTO");
    Registro.Usuario = Int(nota, "USUARIO");
    const double entradaSaida = nota.Tem("DTA_ENTRADA_SAIDA") ? nota.Data("DTA_ENTRADA_SAIDA") : 0;
    Registro.DataEmissao = entradaSaida;
    Registro.DataContabil = entradaSaida;

    const std::string historicoAutomatico = "Título gerado no processo de devolução automática.";
    switch (Origem) {
        case TOrigemDiferenca::TrocaNaTroca:
        case TOrigemDiferenca::Receber: {
            const CopiaMemoria& dias = modulo_.cdsCondicaoDias;
            // The guard has already moved a finished walk back to its last row, so Eof still being
            // true means there are no rows, and the title falls due without extra days.
            const int quantidade = dias.Ativa() && !dias.Eof() ? Int(dias, "QUANTIDADE_DIAS") : 0;
            // Dates are counted in days, so the days are simply added: a document date of 45000
            // with 30 days gives 45030.
            Registro.DataVencimento = (nota.Tem("DTA_DOCUMENTO") ? nota.Data("DTA_DOCUMENTO") : 0) + quantidade;
            if (Origem == TOrigemDiferenca::TrocaNaTroca)
                Registro.Historico =
                    "Título gerado no processo de devolução automática referente ao adiantamento de troco na troca " +
                    (TituloOrigem ? std::to_string(TituloOrigem->Titulo) + " - " + TituloOrigem->Duplicata
                                  : std::string(" - "));
            else
                Registro.Historico = "Título gerado no processo de devolução automática da Nota Fiscal " +
                                     std::to_string(numeroNota) + " operação " + std::to_string(Registro.FatOperacao) +
                                     ". ";
            break;
        }
        case TOrigemDiferenca::Cartao:
            Registro.DataVencimento = entradaSaida;
            Registro.Historico = historicoAutomatico;
            break;
        case TOrigemDiferenca::CondicaoInteira:
            Registro.DataVencimento = condicao.Tem("DTA_VENCIMENTO_CHEQUE") && !condicao.Nulo("DTA_VENCIMENTO_CHEQUE")
                                          ? condicao.Data("DTA_VENCIMENTO_CHEQUE")
                                          : 0;
            Registro.Historico = historicoAutomatico;
            break;
        case TOrigemDiferenca::FormulaCusteio:
            // A costing-formula title falls due at the moment it is generated, independent of the
            // note's dates.
            Registro.DataVencimento = kdt::Now();
            Registro.Historico =
                "Título gerado porque na nota fiscal de venda tiveram títulos de bônus e a linha da fórmula que "
                "gerou o título estava com a opção <Devolver título na devolução do veículo> marcada.";
            break;
    }

    // The text "null" marks an absent number throughout the record; NumeroOuNulo and
    // NumeroOuMenosUm turn it into a database null or a -1 later.
    if (formula) {
        Registro.Banco = "null";
        Registro.Caixa = "null";
        Registro.Previsao = "N";
        Registro.BasePCC = 0;
        Registro.DataUltimaAtualizacao = kdt::Now();
        Registro.Condicao = "null";
        // The title goes to the client of the origin title, replacing the note's client set above.
        if (TituloOrigem) Registro.Cliente = TituloOrigem->Cliente;
    } else {
        Registro.Banco = TextoSeNaoZero(condicao, "BANCO");
        Registro.Caixa = TextoSeNaoZero(condicao, "CAIXA");
        const std::string previsao = Txt(nota, "PREVISAO");
        Registro.Previsao = previsao.empty() ? "N" : previsao;
        // The origin from the finance parameters has precedence; the condition's is used when they
        // gave none.
        if (Registro.Origem.empty()) {
            const std::string o = Txt(condicao, "ORIGEM");
            Registro.Origem = o.empty() ? "null" : o;
        }
        // The share of the withholding base of the note that the title takes.
        Registro.BasePCC = 0;
        // One of the three withholding flags is enough. The PIS base is preferred and the COFINS
        // base used when the first is not positive, so the base does not go below zero.
        if (modulo_.incide_pis_st == "S" || modulo_.incide_cofins_st == "S" || modulo_.incide_csll == "S") {
            const double basePis = Num(nota, "VAL_BASE_PIS_SUBTRIBUTA");
            const double baseCofins = Num(nota, "VAL_BASE_COFINS_SUBTRIBUTA");
            Registro.BasePCC = basePis > 0 ? basePis : baseCofins > 0 ? baseCofins : 0;
        }
        if (Registro.BasePCC > 0) {
            // The base is shared out by value: a title of 250 from a note of 1000 with a base of
            // 800 takes 250 / 1000 * 800 = 200. A note total of zero gives 0 instead of a division
            // by zero.
            const double total = Num(nota, "TOT_NOTA_FISCAL");
            Registro.BasePCC = total != 0 ? kdt::RoundToKDT(Valor / total * Registro.BasePCC, -2) : 0;
        }
        Registro.DataUltimaAtualizacao = entradaSaida;
        Registro.Condicao = TextoSeNaoZero(condicao, "CONDICAO");
    }

    // The cross reference: by the return condition for a trade-in or
    // receivables difference, always for a costing-formula one (a payable of
    // collection "S"), none for the others. A reference not found stays -1
    // and keeps the title from being written.
    Registro.RefCruzada = "null";
    // Starts at 0 and is filled by the search below. In RefCruzada "null" says that no reference
    // is wanted, while "-1" says that one was wanted and not found.
    Registro.RevendaRefCruzada = 0;
    // The flag stays false for a costing-formula title although it does get a reference, so
    // GravaTituloDiferenca goes by RefCruzada and not by this flag.
    Registro.IntegraPeloTitulo = (Origem == TOrigemDiferenca::TrocaNaTroca || Origem == TOrigemDiferenca::Receber) &&
                                 Txt(condicao, "INT_CONTABIL_DEV") == "T";
    if (Registro.IntegraPeloTitulo)
        Registro.RefCruzada = std::to_string(contabilidade::BuscaRefCruzada(
            cbPfMensagem, Registro.Empresa, Registro.Revenda, NumeroOuMenosUm(Registro.Caixa),
            NumeroOuMenosUm(Registro.Banco), NumeroOuMenosUm(Registro.Origem), Registro.Tipo, "LC",
            Registro.TipoCobranca, Registro.RevendaRefCruzada, true, Registro.PagarReceber));
    else if (formula)
        Registro.RefCruzada = std::to_string(contabilidade::BuscaRefCruzada(
            cbPfMensagem, Registro.Empresa, Registro.Revenda, -1, -1, NumeroOuMenosUm(Registro.Origem), "CP", "LC",
            "S", Registro.RevendaRefCruzada, true, "P"));
}

// Writes a filled record as a new FIN_TITULO row and posts it when it carries a cross reference.
// The checks come before the insert, so a record without a type or with a missing reference leaves
// no row behind.
void TNotaFiscalDevolucao::GravaTituloDiferenca(const TTituloDiferenca& Titulo, const std::string& /*BancoDados*/,
                                                transport::Callback* cbPfMensagem) {
    const std::string tipo = kdt::Trim(Titulo.Tipo);
    if (tipo.empty()) {
        // An entry note's return without a type of automatic devolution in
        // the finance parameters: no title can be made of it.
        modulo_.Erro = true;
        caixa::EnviaErro(cbPfMensagem,
                         "Tipo de devolução automática não definido nos parâmetros do financeiro: o título da "
                         "devolução não pode ser gerado.");
        return;
    }
    db::Connection& conexao = modulo_.Db();
    // The duplicate is worked out again from what is stored now, because an earlier record of the
    // same key may have been written since this one was filled.
    const std::string maior = conexao
                                  .Query(
                                      "select max(DUPLICATA) from FIN_TITULO where EMPRESA = :Empresa and "
                                      "REVENDA = :Revenda and TITULO = :Titulo and TIPO = :Tipo and "
                                      "CLIENTE = :Cliente",
                                      {{"Empresa", Titulo.Empresa},
                                       {"Revenda", Titulo.Revenda},
                                       {"Titulo", Titulo.Titulo},
                                       {"Tipo", tipo},
                                       {"Cliente", db::Value::Int64(Titulo.Cliente)}})
                                  .OptionalScalar<std::string>()
                                  .value_or("");
    char* fim = nullptr;
    long ultima = std::strtol(maior.c_str(), &fim, 10);
    // No title yet, or a highest duplicate that is not a plain number, starts the count again at
    // "01"; a highest duplicate of "03" gives "04".
    if (maior.empty() || fim == maior.c_str() || *fim != '\0') ultima = 0;
    const std::string duplicata = TdmIntegracaoFinanceiraServer::PreencheZerosEsquerda(ultima + 1, 2);

    // A title whose cross reference was not found is not written.
    const bool contabiliza = !titulos::Igual(Titulo.RefCruzada, "null");
    // A reference of "null" has already passed as a title without accounting; what stops here is
    // "-1" or a text that is not a number.
    if (contabiliza && NumeroOuMenosUm(Titulo.RefCruzada) == -1) {
        modulo_.Erro = true;
        return;
    }

    // BANCO and CAIXA are stored as null and TIPO_COBRANCA as "P", whatever the record holds; the
    // record's own values served the cross reference search.
    titulos::Colunas c{
        {"EMPRESA", db::Value::Integer(Titulo.Empresa)},
        {"REVENDA", db::Value::Integer(Titulo.Revenda)},
        {"FATOPERACAO", db::Value::Integer(Titulo.FatOperacao)},
        {"TIPO", db::Value::String(tipo)},
        {"PAGAR_RECEBER", db::Value::String(Titulo.PagarReceber)},
        {"TITULO", db::Value::Integer(Titulo.Titulo)},
        {"DUPLICATA", titulos::Duplicata(duplicata)},
        {"VAL_TITULO", titulos::Dinheiro(Titulo.ValorTitulo)},
        {"TIPO_COBRANCA", db::Value::String("P")},
        {"AUTORIZACAO", db::Value::String(Titulo.Autorizacao)},
        {"STATUS", db::Value::String(Titulo.Status)},
        {"CLIENTE", db::Value::Int64(Titulo.Cliente)},
        {"OPERACAO", db::Value::Integer(Titulo.Operacao)},
        {"DEPARTAMENTO", db::Value::Integer(Titulo.Departamento)},
        {"USUARIO", db::Value::Integer(Titulo.Usuario)},
        {"DTA_EMISSAO", db::Value::Date(Titulo.DataEmissao)},
        {"DTA_CONTABIL", db::Value::Date(Titulo.DataContabil)},
        {"DTA_VENCIMENTO", db::Value::Date(Titulo.DataVencimento)},
        {"HISTORICO", db::Value::String(Titulo.Historico)},
        {"BANCO", db::Value()},
        {"CAIXA", db::Value()},
        {"PREVISAO", db::Value::String(Titulo.Previsao)},
        {"ORIGEM", NumeroOuNulo(Titulo.Origem)},
        {"BASE_PCC", titulos::Dinheiro(Titulo.BasePCC)},
        {"DTA_ULTIMA_ALTERACAO", db::Value::DateTime(Titulo.DataUltimaAtualizacao)},
        {"CONDICAO", NumeroOuNulo(Titulo.Condicao)},
    };
    // A title without accounting does not name these two columns, so they are left to the table.
    if (contabiliza) {
        c.emplace_back("REFCRUZADA", NumeroOuNulo(Titulo.RefCruzada));
        c.emplace_back("REVENDA_REFCRUZADA", db::Value::Integer(Titulo.RevendaRefCruzada));
    }
    // Unlike the devolution and payment inserts, an exception here goes on to the caller, and the
    // posting below is not reached. After a good insert the posting is of type "A" for an advance
    // and "L" for the other types.
    titulos::Insere(conexao, "FIN_TITULO", c);

    // Its posting, narrowed to the duplicate written (the record's own may
    // be one an earlier difference title of the same key took).
    if (contabiliza &&
        !contabilidade::LancaContabilidade(cbPfMensagem, tipo == "AD" ? "A" : "L", Titulo.Empresa, Titulo.Revenda,
                                           Titulo.Operacao, Titulo.Operacao, devolucao::UsuarioSessao(modulo_),
                                           contabilidade::DataContabil(db::Value::DateTime(Titulo.DataContabil)),
                                           duplicata, 0, ""))
        modulo_.Erro = true;
}

}  // namespace dms
