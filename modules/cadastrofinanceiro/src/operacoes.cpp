// The questions the finance screens ask before they let a user post or change
// something: what is open, paid or returned on a title, whether a register's
// day or a bank period is open, up to which date the books are closed, which
// branch's books apply, a customer's totals, a finance parameter; and the
// finance operation the screens write.
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/financeiro_server.h"
#include "dms/geral_server.h"
#include "dms/integracao_contabil_server.h"
#include "dms/transport/pacote_dados.h"
#include "kdt/dates.h"
#include "kdt/sql_montagem.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// DataDiario answers with this text when it has no closing date to give: the user holds right 121,
// the branch has no row, the type is unknown or the column is null.
constexpr const char* kDataZero = "30/12/1899";

// Rights asked here (GER_FUNCAO_USUARIO).
constexpr int kSemDataDiario = 121;
// Lets a closed register day still count as open, but only for a register whose OPERACIONAL is 'N'
// (see VerificaCaixaAberto).
constexpr int kCaixaEncerrado = 270;
// Lets a user post on or before a bank's closing date (see BancoAbertoLancamento).
constexpr int kBancoEncerrado = 291;
// With this right DataProcessamento answers an empty text, meaning no limit, instead of a date.
constexpr int kSemLimiteProcessamento = 549;

// The placeholders are matched by name with ChaveTitulo and with the list AtualizaTitulo binds by
// hand, so a change here has to reach both.
constexpr const char* kChaveTitulo =
    "EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata and "
    "CLIENTE = :Cliente and TIPO = :Tipo";

// The title number arrives as text; a blank one names no title.
db::Value NumeroTitulo(const std::string& titulo) {
    // Trimmed first, so " 123 " gives 123. A blank text gives an empty value, and in SQL a
    // comparison with null matches no row.
    const std::string t = kdt::Trim(titulo);
    return t.empty() ? db::Value() : db::Value::Double(kdt::StrToFloat(t));
}

// The six values of a title's key.
db::Params ChaveTitulo(int empresa, int revenda, const std::string& tipo, const std::string& titulo, std::int64_t cliente,
                       const std::string& duplicata) {
    // The names must be spelled as the placeholders in kChaveTitulo are.
    return {{"Empresa", empresa},
            {"Revenda", revenda},
            {"Titulo", NumeroTitulo(titulo)},
            {"Duplicata", duplicata},
            {"Cliente", cliente},
            {"Tipo", tipo}};
}

// A title named by a blank number, an empty duplicata or customer 0 has
// nothing paid, returned or open.
bool SemTitulo(const std::string& titulo, std::int64_t cliente, const std::string& duplicata) {
    // Only the title number is trimmed; a duplicata counts as missing when its length is zero, not
    // when it holds blanks.
    return kdt::Trim(titulo).empty() || duplicata.empty() || cliente == 0;
}

// Table and column names cannot be bound, so they are joined into the text and callers must pass
// fixed names, not user input. A SQL sum over no rows is null, which value_or turns into 0.
double Soma(db::Connection& db, const std::string& coluna, const std::string& tabela, const db::Params& chave) {
    return db.Query("select sum(" + coluna + ") from " + tabela + " where " + kChaveTitulo, chave)
        .OptionalScalar<double>()
        .value_or(0);
}

std::string TextoData(double data) { return kdt::FormatDateTime("dd/mm/yyyy", data); }

// A stored date and time as the short form, the time shown only when it has one.
std::string TextoDataHora(double data) {
    // Dates are day counts with the time as the fraction: 45000 gives the date alone, while
    // 45000.25 has six hours in it and gives the long form.
    return kdt::FormatDateTime(data == std::floor(data) ? "dd/mm/yyyy" : "dd/mm/yyyy hh:nn:ss", data);
}

// The branch filter of the utility routine as bound values.
void AdicionaParametros(db::Params& params, const kdt::ComandoSQL& comando) {
    // The name is taken from the pair: a structured binding is not captured
    // by a lambda on every compiler.
    for (const auto& parametro : comando.parametros) {
        const std::string& nome = parametro.first;
        // The utility routine keeps its values in a variant; each kind is bound by its own type,
        // so a date reaches the database as a date and not as a plain number.
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                // The branches are chosen while compiling: v.valor exists only in the two date
                // wrappers, and an ordinary if would not compile for the other types.
                if constexpr (std::is_same_v<V, std::monostate>)
                    params.Add(nome, nullptr);
                else if constexpr (std::is_same_v<V, kdt::DataSQL>)
                    params.Add(nome, db::Value::Date(v.valor));
                else if constexpr (std::is_same_v<V, kdt::DataHoraSQL>)
                    params.Add(nome, db::Value::DateTime(v.valor));
                else
                    params.Add(nome, v);
            },
            parametro.second);
    }
}

}  // namespace

// Maps the name a client sends to the method that answers it. The texts are the contract with the
// clients, so renaming a C++ method must leave its text alone, and a new public question needs a
// line here.
const transport::MethodTable& TdmFinanceiroServer::OwnMethods() {
    using transport::Method;
    using M = TdmFinanceiroServer;
    // Built once, on the first call, and shared by all instances after that.
    static const transport::MethodTable table{
        Method("SaldoAPagar", &M::SaldoAPagar),
        Method("ValorPago", &M::ValorPago),
        Method("ValorDevolvido", &M::ValorDevolvido),
        Method("AutorizaAlteracao", &M::AutorizaAlteracao),
        Method("AtualizaTitulo", &M::AtualizaTitulo),
        Method("GravaNovaOperacao", &M::GravaNovaOperacao),
        Method("OperacaoUnica", &M::OperacaoUnica),
        Method("VerificaCaixaAberto", &M::VerificaCaixaAberto),
        Method("CaixaInativo", &M::CaixaInativo),
        Method("BancoAbertoLancamento", &M::BancoAbertoLancamento),
        Method("BuscaTaxaAdministrativa", &M::BuscaTaxaAdministrativa),
        Method("DataDiario", &M::DataDiario),
        Method("DataProcessamento", &M::DataProcessamento),
        Method("RevendaIntegracao", &M::RevendaIntegracao),
        Method("EmpresaRevendaUsuario", &M::EmpresaRevendaUsuario),
        Method("PegaValor", &M::PegaValor),
        Method("BuscaRefCruzada", &M::BuscaRefCruzada),
        Method("RetornaParametroFinanceiro", &M::RetornaParametroFinanceiro),
    };
    return table;
}

// The three session values fall back to 0 when there is no application object, so lookups by
// company, branch or user 0 take place instead of a failure.
int TdmFinanceiroServer::EmpresaSessao() const { return Aplicacao ? Aplicacao->Empresa() : 0; }
int TdmFinanceiroServer::RevendaSessao() const { return Aplicacao ? Aplicacao->Revenda() : 0; }
int TdmFinanceiroServer::UsuarioSessao() const { return Aplicacao ? Aplicacao->Usuario() : 0; }

// Rights are decided by the general module. If it was not created, this throws instead of
// answering false, so a session set up incompletely is not mistaken for a user without the right.
bool TdmFinanceiroServer::TemFuncao(int usuario, int funcao) {
    if (!dmGeralServer) throw std::runtime_error("O módulo geral (TdmGeralServer) não foi criado nesta sessão.");
    return dmGeralServer->PermissaoFuncao(usuario, funcao);
}

// ---------------------------------------------------------------------------
// Titles.

double TdmFinanceiroServer::ValorPago(int Empresa, int Revenda, const std::string& Tipo,
                                      const std::string& TituloAtual, std::int64_t ClienteAtual,
                                      const std::string& DuplicataAtual) {
    // A key without a title is answered before the database is asked.
    if (SemTitulo(TituloAtual, ClienteAtual, DuplicataAtual)) return 0;
    return Soma(Db(), "VAL_PAGAMENTO", "FIN_TITULO_PAGAMENTO",
                ChaveTitulo(Empresa, Revenda, Tipo, TituloAtual, ClienteAtual, DuplicataAtual));
}

// Adds up FIN_DEVOLUCAO_CHEQUE alone. The returns in FIN_DEVOLUCAO are a separate table, which
// SaldoAPagar subtracts from the balance.
double TdmFinanceiroServer::ValorDevolvido(int Empresa, int Revenda, const std::string& Tipo,
                                           const std::string& TituloAtual, std::int64_t ClienteAtual,
                                           const std::string& DuplicataAtual) {
    if (SemTitulo(TituloAtual, ClienteAtual, DuplicataAtual)) return 0;
    return Soma(Db(), "VAL_DEVOLUCAO", "FIN_DEVOLUCAO_CHEQUE",
                ChaveTitulo(Empresa, Revenda, Tipo, TituloAtual, ClienteAtual, DuplicataAtual));
}

// Works out what is still open from the value the caller passes in pValor; the title's own value
// is not read. With pValor 100, payments of 60 and returns of 10 the answer is 30.
double TdmFinanceiroServer::SaldoAPagar(int Empresa, int Revenda, const std::string& Tipo,
                                        const std::string& TituloAtual, std::int64_t ClienteAtual,
                                        const std::string& DuplicataAtual, double pValor) {
    if (SemTitulo(TituloAtual, ClienteAtual, DuplicataAtual)) return 0;
    const db::Params chave = ChaveTitulo(Empresa, Revenda, Tipo, TituloAtual, ClienteAtual, DuplicataAtual);
    // Payments and returns in FIN_DEVOLUCAO both settle the title, so they are added together.
    double baixado = Soma(Db(), "VAL_PAGAMENTO", "FIN_TITULO_PAGAMENTO", chave) +
                     Soma(Db(), "VAL_DEVOLUCAO", "FIN_DEVOLUCAO", chave);
    // A returned cheque undoes settlement. With 60 paid, 10 in FIN_DEVOLUCAO and 20 in
    // FIN_DEVOLUCAO_CHEQUE, the settled part is 50, so a cheque of 100 has 50 open.
    if (Tipo == "CH") baixado -= Soma(Db(), "VAL_DEVOLUCAO", "FIN_DEVOLUCAO_CHEQUE", chave);
    // Only these five types carry a balance; for another type the answer is 0 whatever was paid.
    for (const char* comSaldo : {"CR", "CP", "CH", "AD", "CT"})
        if (Tipo == comSaldo) return pValor - baixado;
    return 0;
}

// Fills both output arguments: the stored status and the open balance worked out by SaldoAPagar. A
// caller recognises a title that does not exist by the empty pStatus, not by the balance, which is
// still computed from pValor.
void TdmFinanceiroServer::AutorizaAlteracao(int Empresa, int Revenda, const std::string& Tipo,
                                            const std::string& TituloAtual, std::int64_t ClienteAtual,
                                            const std::string& DuplicataAtual, double pValor, double& pValSaldo,
                                            std::string& pStatus) {
    pStatus = Db().Query(std::string("select STATUS from FIN_TITULO where ") + kChaveTitulo,
                         ChaveTitulo(Empresa, Revenda, Tipo, TituloAtual, ClienteAtual, DuplicataAtual))
                  .OptionalScalar<std::string>()
                  .value_or("");
    // The status has to be read first, because 'CA' fixes the balance at 0 without looking at
    // payments.
    pValSaldo = pStatus == "CA"
                    ? 0
                    : SaldoAPagar(Empresa, Revenda, Tipo, TituloAtual, ClienteAtual, DuplicataAtual, pValor);
}

// Takes the key from the first row of the packet and writes the new status on that title; further
// rows are ignored. True means the statement ran, without telling whether a title matched the key.
bool TdmFinanceiroServer::AtualizaTitulo(const transport::Packet& DataSet, const std::string& StatusPagamento) {
    namespace pacote = transport::pacote;
    // Reading the packet is inside the try as well, so a malformed packet and a database error
    // both come back as false and the reason is not passed on.
    try {
        const transport::Json& p = DataSet.value;
        pacote::ExigeRegistros(p, "AtualizaTitulo");
        if (p["rows"].empty()) return false;
        const transport::Json& linha = p["rows"][0];
        // Looks a column up by name in the packet and takes its value from the first row, so the
        // order of the client's columns does not matter.
        auto valor = [&](const char* campo) {
            return pacote::Valor(linha, pacote::CampoExigido(p, campo, "AtualizaTitulo"));
        };
        // Clients send the bare code or the code as an SQL literal.
        std::string status = kdt::Trim(StatusPagamento);
        // 'CD' sent with its quotes becomes CD. The length test matters for a lone quote, where
        // front and back are the same character and size - 2 would wrap around.
        if (status.size() >= 2 && status.front() == '\'' && status.back() == '\'')
            status = status.substr(1, status.size() - 2);
        // The key values come straight from the packet, not through ChaveTitulo, so the six names
        // are repeated here.
        Db().Execute(std::string("update FIN_TITULO set STATUS = :Status where ") + kChaveTitulo,
                     {{"Status", status},
                      {"Empresa", pacote::Numero(valor("EMPRESA"))},
                      {"Revenda", pacote::Numero(valor("REVENDA"))},
                      {"Titulo", pacote::Numero(valor("TITULO"))},
                      {"Duplicata", pacote::Texto(valor("DUPLICATA"))},
                      {"Cliente", pacote::Numero(valor("CLIENTE"))},
                      {"Tipo", pacote::Texto(valor("TIPO"))}});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Operations.

void TdmFinanceiroServer::GravaNovaOperacao(int Empresa, int Revenda, int Operacao,
                                            transport::Callback* cbPfMensagem) {
    // Kept in a variable because the error report below passes on the same text.
    const std::string sql =
        "insert into GER_OPERACAO (EMPRESA, REVENDA, OPERACAO, DTA_OPERACAO, DES_OPERACAO, USUARIO) values "
        "(:Empresa, :Revenda, :Operacao, :Data, :Descricao, :Usuario)";
    try {
        // The insert runs in its own transaction, so an error leaves no half-written operation
        // behind.
        db::RunInTransaction(Db(), [&] {
            Db().Execute(sql, {{"Empresa", Empresa},
                               {"Revenda", Revenda},
                               {"Operacao", Operacao},
                               {"Data", db::Value::Date(Aplicacao->DataProcessamento())},
                               {"Descricao", "Operacao Financeira"},
                               {"Usuario", UsuarioSessao()}});
        });
    } catch (const std::exception& e) {
        // With no general module there is nobody to report to, so the error goes on to the caller.
        // Otherwise it is handed to MensagemErro and not thrown again: a normal return does not
        // prove that the row was written.
        if (!dmGeralServer) throw;
        std::string dataHora;
        // Asking the application for the time may fail too, for instance for the same reason as
        // the insert. The local clock then stands in, so the first error still gets reported.
        try {
            dataHora = kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", Aplicacao->DataHora(true, false));
        } catch (const std::exception&) {
            dataHora = kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now());
        }
        dmGeralServer->MensagemErro("dmFinanceiroServer", "Erro ao incluir operação.", sql, e.what(),
                                    UsuarioSessao(), Empresa, Revenda, dataHora, cbPfMensagem);
    }
}

// True when at most one invoice belongs to the operation: 0 and 1 give true, 2 gives false.
// count() on a column skips rows where NUMERO_NOTA_FISCAL is null.
bool TdmFinanceiroServer::OperacaoUnica(int PEmpresa, int PRevenda, int POperacao) {
    return Db().Query("select count(NUMERO_NOTA_FISCAL) from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and "
                      "REVENDA = :Revenda and OPERACAO = :Operacao",
                      {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Operacao", POperacao}})
               .Scalar<int>() < 2;
}

// ---------------------------------------------------------------------------
// Cash registers and banks.

bool TdmFinanceiroServer::VerificaCaixaAberto(int Empresa, int Revenda, int Caixa, const std::string& Data) {
    // The day's balance row decides. The left join keeps that row even when the register has no
    // entry in FIN_CAIXA.
    const std::optional<db::Row> dia =
        Db().Query("select S.DIA_ENCERRADO, C.OPERACIONAL from FIN_SALDO_CAIXA S left join FIN_CAIXA C on "
                   "C.EMPRESA = S.EMPRESA and C.REVENDA = S.REVENDA and C.CAIXA = S.CAIXA where S.EMPRESA = :Empresa "
                   "and S.REVENDA = :Revenda and S.CAIXA = :Caixa and S.DTA_SALDO = :Data",
                   {{"Empresa", Empresa},
                    {"Revenda", Revenda},
                    {"Caixa", Caixa},
                    {"Data", db::Value::Date(kdt::StrToDate(Data))}})
            .FirstRow();
    // A day without a balance row was not opened, so nothing can be posted on it.
    if (!dia) return false;
    // Anything but 'S' counts as open, so rights matter only for a closed day.
    if (dia->Get<std::string>("DIA_ENCERRADO") != "S") return true;
    // The register is tested before the right, so the general module is not asked when OPERACIONAL
    // rules the exception out.
    return dia->Get<std::string>("OPERACIONAL") == "N" && TemFuncao(UsuarioSessao(), kCaixaEncerrado);
}

// An unknown register or a null flag answers false, that is, not inactive.
bool TdmFinanceiroServer::CaixaInativo(int pEmpresa, int pRevenda, int pCaixa) {
    return Db().Query("select CAIXA_INATIVO from FIN_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                      "CAIXA = :Caixa",
                      {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Caixa", pCaixa}})
               .OptionalScalar<std::string>()
               .value_or("") == "S";
}

// Open means after the bank's closing date, or on an earlier date for a user with right 291. The
// user is the one passed in pUsuario, while VerificaCaixaAberto uses the session's user.
bool TdmFinanceiroServer::BancoAbertoLancamento(int pEmpresa, int pRevenda, int pBanco, int pUsuario,
                                                const std::string& pData) {
    const std::optional<db::Row> banco =
        Db().Query("select DTA_ENCERRAMENTO from FIN_BANCO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "BANCO = :Banco",
                   {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Banco", pBanco}})
            .FirstRow();
    // A bank that is not registered has no closing date to respect.
    if (!banco) return true;
    const db::Value& encerramento = (*banco)["DTA_ENCERRAMENTO"];
    // The time is dropped so that whole days are compared: a bank closed on the 10th at 18:00
    // refuses the 10th and accepts the 11th. A null closing date becomes day 0, which lies before
    // any current date.
    const double fechado = encerramento.IsNull() ? 0 : std::floor(encerramento.AsDateTime());
    if (kdt::StrToDate(pData) > fechado) return true;
    return TemFuncao(pUsuario, kBancoEncerrado);
}

// An unknown bank and a null rate both answer 0.
double TdmFinanceiroServer::BuscaTaxaAdministrativa(int pEmpresa, int pRevenda, int pBanco) {
    return Db().Query("select TAXA_ADMINISTRADORA from FIN_BANCO where EMPRESA = :Empresa and REVENDA = :Revenda "
                      "and BANCO = :Banco",
                      {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Banco", pBanco}})
        .OptionalScalar<double>()
        .value_or(0);
}

// ---------------------------------------------------------------------------
// Books and branches.

int TdmFinanceiroServer::RevendaIntegracao(int iPfRevendaTitulo) {
    // The setting is read from the session's own branch, not from the title's.
    const std::optional<db::Row> revenda =
        Db().Query("select CONSIDERA_DATA_REVENDA_TITULO, REVENDA_INTEGRACAO_CONTABIL from GER_REVENDA where "
                   "EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", EmpresaSessao()}, {"Revenda", RevendaSessao()}})
            .FirstRow();
    if (!revenda) return RevendaSessao();
    int resposta = 0;
    // Example for session branch 1 with REVENDA_INTEGRACAO_CONTABIL 2 and a title of branch 3:
    // with the flag 'S' the answer is 3, without it 2. A title branch of 0 or less is ignored even
    // with the flag.
    if (revenda->Get<std::string>("CONSIDERA_DATA_REVENDA_TITULO") == "S" && iPfRevendaTitulo > 0)
        resposta = iPfRevendaTitulo;
    else
        resposta = revenda->Get<int>("REVENDA_INTEGRACAO_CONTABIL");
    // 0 stands for no integration branch configured, so the session's branch keeps its own books.
    return resposta == 0 ? RevendaSessao() : resposta;
}

std::string TdmFinanceiroServer::DataDiario(int Empresa, int Revenda, const std::string& Tipo) {
    // The right is checked first; its holder gets day zero, which closes nothing.
    if (TemFuncao(UsuarioSessao(), kSemDataDiario)) return kDataZero;
    // Only the session's own branch is redirected to the branch that keeps its books. Another
    // branch is looked up as given.
    if (Revenda == RevendaSessao()) Revenda = RevendaIntegracao(Revenda);
    const std::optional<db::Row> livros =
        Db().Query("select DTA_LIVRO_DIARIO, DTADIARIO_CONTAS_RECEBER, DTADIARIO_CONTAS_PAGAR, DTADIARIO_CHEQUE_PRE, "
                   "DTADIARIO_CARTAO, DTADIARIO_ADIANTAMENTO, DTA_NOTADESPESA from FAT_NUMERACAO_LIVROS where "
                   "EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", Empresa}, {"Revenda", Revenda}})
            .FirstRow();
    // The empty test must stay ahead of the switch, which reads the first character.
    if (!livros || Tipo.empty()) return kDataZero;
    const char* coluna = nullptr;
    // Only the first letter counts, and these are not the two-letter title types: "CR" would be
    // taken as 'C' and read the cheque date.
    switch (Tipo[0]) {
        case 'A': coluna = "DTADIARIO_ADIANTAMENTO"; break;
        case 'C': coluna = "DTADIARIO_CHEQUE_PRE"; break;
        case 'D': coluna = "DTA_LIVRO_DIARIO"; break;
        case 'N': coluna = "DTA_NOTADESPESA"; break;
        case 'P': coluna = "DTADIARIO_CONTAS_PAGAR"; break;
        case 'R': coluna = "DTADIARIO_CONTAS_RECEBER"; break;
        case 'T': coluna = "DTADIARIO_CARTAO"; break;
        default: return kDataZero;
    }
    const db::Value& data = (*livros)[coluna];
    if (data.IsNull()) return kDataZero;
    // Only the journal date 'D' may show a time; the other dates are cut to the whole day.
    return Tipo[0] == 'D' ? TextoDataHora(data.AsDateTime()) : TextoData(std::floor(data.AsDateTime()));
}

// Answers the last date a user may process: the end of the current month by the database server's
// clock. Company and branch play no part. On 10/02/2024 the answer is 29/02/2024.
std::string TdmFinanceiroServer::DataProcessamento(int /*Empresa*/, int /*Revenda*/) {
    double hoje = 0;
    // Oracle is recognised by its name in the database description. Its date travels as text, and
    // the mask must keep the day/month/year order StrToDate reads. The other branch selects from
    // GER_DBVERSAO just to have a row; value() throws if there is none.
    if (Aplicacao && kdt::UpperCase(Aplicacao->BancoDados()).find("ORACLE") != std::string::npos)
        hoje = kdt::StrToDate(
            Db().QueryRaw("select to_char(SYSDATE, 'DD/MM/RRRR') from DUAL").Scalar<std::string>());
    else
        hoje = Db().Query("select cast(CURRENT_TIMESTAMP as date) from GER_DBVERSAO where VERSAO is not null")
                   .FirstRow()
                   .value()[0]
                   .AsDateTime();
    const std::string ultimo = TextoData(kdt::UltimoDia(hoje));
    if (TemFuncao(UsuarioSessao(), kSemLimiteProcessamento)) return "";
    return ultimo;
}

// Both outputs get the session's values first, so a user without a default branch still receives a
// usable pair.
void TdmFinanceiroServer::EmpresaRevendaUsuario(int pUsuario, int& vEmpresa, int& vRevenda) {
    vEmpresa = EmpresaSessao();
    vRevenda = RevendaSessao();
    // The ordering makes the answer repeatable when several rows are marked as default: the lowest
    // company wins, then the lowest branch.
    const std::optional<db::Row> padrao =
        Db().Query("select EMPRESA, REVENDA from GER_USUARIO_REVENDA where USUARIO = :Usuario and PADRAO = 'S' "
                   "order by EMPRESA, REVENDA",
                   {{"Usuario", pUsuario}})
            .FirstRow();
    if (!padrao) return;
    vEmpresa = padrao->Get<int>("EMPRESA");
    vRevenda = padrao->Get<int>("REVENDA");
}

// ---------------------------------------------------------------------------
// A customer's totals.

double TdmFinanceiroServer::PegaValor(std::int64_t Cliente, int Linha, const std::string& Tipo, const std::string& Situacao,
                                      const std::string& Filtro_Revenda) {
    // One sum is assembled from Tipo, Situacao and Linha, in three ways: 'CX' has its own
    // statement, overdue cheques add up title values alone, and the rest goes through payments and
    // returns. Client and type are bound here because all of them use both.
    db::Params params{{"Cliente", Cliente}, {"Tipo", Tipo}};
    const double processamento = Aplicacao ? std::floor(Aplicacao->DataProcessamento()) : std::floor(kdt::Date());
    std::string revenda;
    // The filter's text and its values belong together: the text is appended to the where clause
    // and the values join params. One without the other would leave a placeholder unbound.
    if (!Filtro_Revenda.empty()) {
        const kdt::ComandoSQL filtro = kdt::SQLEmpresaRevendaDEZIvezo(Filtro_Revenda, "T.EMPRESA", "T.REVENDA", 2);
        revenda = " and " + filtro.sql;
        AdicionaParametros(params, filtro);
    }

    // Situacao and Linha do not count for 'CX'. Receivables add and payables subtract, so 500 to
    // receive and 200 to pay give 300. A title whose operation already has a payment in that
    // branch is left out.
    if (Tipo == "CX") {
        params.Add("Data", db::Value::Date(processamento));
        return Db().Query("select sum(case when T.PAGAR_RECEBER = 'R' then T.VAL_TITULO else -T.VAL_TITULO end) "
                          "from FIN_TITULO T where T.CLIENTE = :Cliente and T.TIPO = :Tipo and T.STATUS = 'PT' and "
                          "T.DTA_VENCIMENTO <= :Data" +
                              revenda +
                              " and not exists (select 1 from FIN_TITULO_PAGAMENTO P where P.EMPRESA = T.EMPRESA "
                              "and P.REVENDA_PAGAMENTO = T.REVENDA and P.OPERACAO = T.OPERACAO)",
                          params)
            .OptionalScalar<double>()
            .value_or(0);
    }

    std::string status;
    // The processing day separates the pairs AD/VD and AV/VE: a title due on that very day is
    // still on time, and one due the day before is overdue. An unknown situation falls to 'PT'.
    if (Situacao == "AD")
        status = "T.STATUS = 'CD' and T.DTA_VENCIMENTO >= :Data";
    else if (Situacao == "VD")
        status = "T.STATUS = 'CD' and T.DTA_VENCIMENTO < :Data";
    else if (Situacao == "AV")
        status = "T.STATUS in ('EM', 'PP') and T.DTA_VENCIMENTO >= :Data";
    else if (Situacao == "VE")
        status = "T.STATUS in ('EM', 'PP') and T.DTA_VENCIMENTO < :Data";
    else if (Situacao == "LP")
        status = "T.STATUS = 'LP'";
    else if (Situacao == "PG")
        status = "T.STATUS in ('PT', 'PP')";
    else
        status = "T.STATUS = 'PT'";
    // The date is bound only when the chosen condition mentions it; LP, PG and the default have no
    // such placeholder.
    if (status.find(":Data") != std::string::npos) params.Add("Data", db::Value::Date(processamento));

    const std::string base = " from FIN_TITULO T where T.CLIENTE = :Cliente and T.TIPO = :Tipo" + revenda;
    // This case adds up the full title values. Linha, PAGAR_RECEBER, payments and returns have no
    // effect on it.
    if (Tipo == "CH" && Situacao == "VD")
        return Db().Query("select sum(T.VAL_TITULO)" + base + " and " + status, params)
            .OptionalScalar<double>()
            .value_or(0);

    std::string filtro;
    // Linha 3 takes the 'AD' titles whose TIPO_COBRANCA is 'O'; the other lines exclude exactly
    // those, so one title is not counted in both.
    if (Linha == 3) {
        if (Tipo == "AD") filtro = " and T.TIPO_COBRANCA = 'O' and " + status;
    } else {
        std::string pagarReceber = "P";
        if (!(Tipo.find("AD") != std::string::npos && Linha == 2) && Tipo.find("CP") == std::string::npos)
            pagarReceber = "R";
        filtro = " and " + status + " and T.PAGAR_RECEBER = '" + pagarReceber + "'";
        if (Tipo == "AD") filtro += " and T.TIPO_COBRANCA <> 'O'";
    }
    const std::string titulos = base + filtro;
    // Ties each subquery to the outer title by its full key. It opens with "and", which is why the
    // subqueries start from "where 1 = 1", and its last parenthesis closes the one they open.
    const std::string junta =
        " and X.EMPRESA = T.EMPRESA and X.REVENDA = T.REVENDA and X.TITULO = T.TITULO and "
        "X.DUPLICATA = T.DUPLICATA and X.CLIENTE = T.CLIENTE and X.TIPO = T.TIPO)";
    const std::string pagamentos =
        "(select sum(X.VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO X where 1 = 1" + junta;
    const std::string chequesDevolvidos =
        "(select sum(X.VAL_DEVOLUCAO) from FIN_DEVOLUCAO_CHEQUE X where 1 = 1" + junta;
    const std::string devolucoes = "(select sum(X.VAL_DEVOLUCAO) from FIN_DEVOLUCAO X where X.TIPO = :Tipo" + junta;
    // The coalesce is needed per title: without payments the subquery is null, the whole
    // difference would be null, and sum would skip the title instead of counting it as open.
    std::string pago = "coalesce(" + pagamentos + ", 0)";
    // Returned cheques reduce what was paid, the same rule SaldoAPagar follows.
    if (Tipo == "CH") pago += " - coalesce(" + chequesDevolvidos + ", 0)";

    // These two situations ask for the amount settled, not for the open balance.
    if (Situacao == "PG" || Situacao == "LP")
        return Db().Query("select sum(" + pago + ")" + titulos, params).OptionalScalar<double>().value_or(0);
    // The parentheses around pago matter because for cheques it holds a subtraction of its own: a
    // title of 100 with 60 paid, 20 in returned cheques and 10 in other returns gives 100 - (60 -
    // 20) - 10 = 50.
    return Db().Query("select sum(T.VAL_TITULO - (" + pago + ") - coalesce(" + devolucoes + ", 0))" + titulos,
                      params)
        .OptionalScalar<double>()
        .value_or(0);
}

// ---------------------------------------------------------------------------
// Cross references and parameters.

int TdmFinanceiroServer::BuscaRefCruzada(int pEmpresa, int pRevenda, int pCaixa, int pBanco, int pOrigem,
                                         const std::string& pTipo, const std::string& pOperacao,
                                         const std::string& pTipoCobranca, int& vRevendaIntegracao,
                                         std::string& vMensagemErro, transport::Callback* cbPfMensagem,
                                         bool vMostraErro, const std::string& pPagarReceber) {
    // The search belongs to the accounting-integration module; this method passes the arguments on
    // unchanged, including the two the answer is written to.
    TdmIntegracaoContabilServer* contabil = RetornadmIntegracaoContabilServer();
    if (!contabil)
        throw std::runtime_error(
            "O módulo de integração contábil (TdmIntegracaoContabilServer) não foi criado nesta sessão.");
    return contabil->BuscaRefCruzada(pEmpresa, pRevenda, pCaixa, pBanco, pOrigem, pTipo, pOperacao, pTipoCobranca,
                                     vRevendaIntegracao, vMensagemErro, cbPfMensagem, vMostraErro, pPagarReceber);
}

std::string TdmFinanceiroServer::RetornaParametroFinanceiro(const std::string& pParametro, int iRevenda) {
    // The name goes into the statement: only a column of the table passes.
    std::string coluna;
    // The comparison ignores case and outer blanks, and what enters the statement is the
    // database's own spelling of the column, not the caller's text.
    for (const db::Column& c : Db().Query("select * from FIN_PARAMETRO").Columns())
        if (kdt::SameText(c.name, kdt::Trim(pParametro))) coluna = c.name;
    if (coluna.empty())
        throw std::runtime_error("O parâmetro financeiro " + pParametro + " não existe.");
    // 0 or a negative branch means the session's branch; the company is the session's in either
    // case.
    const int revenda = iRevenda <= 0 ? RevendaSessao() : iRevenda;
    const std::optional<db::Row> linha =
        Db().Query("select " + coluna + " from FIN_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", EmpresaSessao()}, {"Revenda", revenda}})
            .FirstRow();
    // A branch without a row and a null value both answer an empty text, while an unknown
    // parameter name throws.
    if (!linha) return "";
    const db::Value& v = (*linha)[0];
    return v.IsNull() ? std::string() : v.AsString();
}

}  // namespace dms
