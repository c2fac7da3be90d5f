// The billing registry module: its frame, the NF-e access-key check, the
// invoice change permission through the billing object, a customer's
// agreements and the origin of an invoice by its access key.
#include "dms/faturamento_server.h"

#include <set>
#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/strings.h"
#include "rzfaturamento01/ddm_faturamento_bd.h"

namespace dms {

const ModuleDescription& TdmFaturamentoServer::Description() {
    // Built on the first call and kept until the program ends, so the reference handed back stays
    // valid and the provider list is taken only once.
    static const ModuleDescription description{
        .moduleClass = "TdmFaturamentoServer",
        .serverClass = "DSServerClassDMFaturamento",
        .statementStore = true,
        .beforeOpen = BeforeOpenForm::BLineFeedsFirst,
        .takesAtCreation = kTakesGeneralServices,
        .criadmRecordsSession = true,
        .onDestroy = OnDestroy::Nothing,
        .providers = FaturamentoCadastrosProvedores(),
        .dataSets = {{"sdsConsultaLoc", ""}},
    };
    return description;
}

const transport::MethodTable& TdmFaturamentoServer::OwnMethods() {
    using transport::Method;
    using M = TdmFaturamentoServer;
    // The text in each entry is the name a method is found by in the table, separate from the C++
    // name beside it. Renaming a method here without keeping its text changes what callers must
    // ask for.
    static const transport::MethodTable table{
        Method("ValidarChaveNFe", &M::ValidarChaveNFe),
        Method("ValidarAlteracaoNotaFiscal", &M::ValidarAlteracaoNotaFiscal),
        Method("BuscaConvenio", &M::BuscaConvenio),
        Method("BuscaDadosNotaOrigem", &M::BuscaDadosNotaOrigem),
        Method("BuscaUsuarioPorAlcada", &M::BuscaUsuarioPorAlcada),
        Method("EnviaMensagemPoliticaAlcada", &M::EnviaMensagemPoliticaAlcada),
        Method("GravaAprovadores", &M::GravaAprovadores),
        Method("TodosUsuariosAprovaram", &M::TodosUsuariosAprovaram),
        Method("RetornaValDespesa", &M::RetornaValDespesa),
        Method("VerificaPercentual", &M::VerificaPercentual),
        Method("AcumularDeducoesRateioDespesa", &M::AcumularDeducoesRateioDespesa),
        Method("VerificaSeContabilizaPeloConciliador", &M::VerificaSeContabilizaPeloConciliador),
    };
    return table;
}

namespace {

// Key fields marked {update, where, key} where the opened dataset has them;
// every other field keeps the flags the layer gave it.
void MarcaSoChaves(db::SQLDataSet& sds, const std::vector<std::string>& chaves) {
    // A name the result lacks is skipped, so one key list can serve statements that bring
    // different columns.
    for (const auto& nome : chaves)
        if (db::Field* f = sds.FindField(nome)) f->SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
}

}  // namespace

// Only handlers are registered here and no dataset is opened. The flags are set after each
// opening, when the result's fields can be looked up.
TdmFaturamentoServer::TdmFaturamentoServer() {
    // Agreements and approval policies: keys only, the other fields keep the
    // layer's default flags; CONVENIO and CLIENTE count where the result has them.
    const std::vector<std::pair<const char*, std::vector<std::string>>> soChaves{
        {"sdsTipoConvenio", {"EMPRESA", "REVENDA", "TIPO_CONVENIO"}},
        {"sdsConvenio", {"EMPRESA", "REVENDA", "CONVENIO"}},
        {"sdsConveniados", {"EMPRESA", "REVENDA", "CONVENIO", "CLIENTE"}},
        {"sdsAlcadas", {"EMPRESA", "REVENDA", "CONVENIO", "CLIENTE"}},
        {"sdsPolAlcada1", {"EMPRESA", "REVENDA", "CENTRO_CUSTO", "ALCADA", "CARGO"}},
        {"sdsPolAlcada2", {"EMPRESA", "REVENDA", "CENTRO_CUSTO", "ALCADA", "CARGO"}},
        {"sdsPolAlcada3", {"EMPRESA", "REVENDA", "CENTRO_CUSTO", "ALCADA", "CARGO"}},
    };
    // The keys are taken from the pair: a structured binding is not captured
    // by a lambda on every compiler.
    for (const auto& [sds, chavesDoSds] : soChaves)
        Sds(sds).SetAfterOpen([chaves = chavesDoSds](db::SQLDataSet& s) { MarcaSoChaves(s, chaves); });
    // The status description a client statement may bring is never written.
    Sds("sdsMovtoCapa").SetAfterOpen([](db::SQLDataSet& s) {
        // Zero clears every provider flag, so the field takes part neither in the update, nor in
        // the where clause, nor in the key.
        if (db::Field* f = s.FindField("MOVIDA_STATUS_ENVIO_DESC")) f->SetProviderFlags(0);
    });
    // Every field updatable.
    Sds("sdsCon").SetAfterOpen([](db::SQLDataSet& s) { sdsPadraoAfterOpen(s); });
}

// FinalizaDM runs before the object is released. The catch is needed because a destructor is
// noexcept by default, and an exception leaving it would end the process.
TdmFaturamentoServer::~TdmFaturamentoServer() {
    try {
        // The pointer is null when CriadmServer never ran or the creation failed; there is nothing
        // to finalize then.
        if (ddmFaturamentoBDBPL) ddmFaturamentoBDBPL->FinalizaDM();
    } catch (...) {
        // Destruction never raises.
    }
    // Placed after the try block so that the object is released even when FinalizaDM raised.
    ddmFaturamentoBDBPL.reset();
}

// A failure leaves the object missing and its reason kept: the client is told
// nothing now, and the first operation that needs the object reports it.
// Running CriadmServer again tries once more; an object already made stays.
void TdmFaturamentoServer::OnCriadmServer() {
    // Makes a repeated call harmless: the existing object is neither replaced nor initialized a
    // second time.
    if (ddmFaturamentoBDBPL) return;
    try {
        // The object stays in a local pointer until InicializaDM has succeeded. If that call
        // raises, the local pointer destroys it and the member remains null, so a non-null member
        // always means an initialized object.
        auto objeto = std::make_unique<rzfaturamento01::TddmFaturamentoBD>();
        objeto->InicializaDM(SessionConnection());
        ddmFaturamentoBDBPL = std::move(objeto);
        // A retry that succeeds drops the reason kept from the earlier failure.
        sPvErroCriacaoFaturamentoBD.clear();
    } catch (const std::exception& e) {
        sPvErroCriacaoFaturamentoBD = e.what();
    } catch (...) {
        sPvErroCriacaoFaturamentoBD = "erro desconhecido";
    }
}

// Gives the object or raises, so callers need no null test. The kept reason tells the two cases
// apart: with a reason the creation was tried and failed, with none CriadmServer has not run in
// this session.
rzfaturamento01::TddmFaturamentoBD& TdmFaturamentoServer::FaturamentoBD() {
    if (ddmFaturamentoBDBPL) return *ddmFaturamentoBDBPL;
    if (!sPvErroCriacaoFaturamentoBD.empty())
        throw std::runtime_error("O objeto de faturamento (TddmFaturamentoBD) não pôde ser criado: " +
                                 sPvErroCriacaoFaturamentoBD);
    throw std::runtime_error(
        "O objeto de faturamento (TddmFaturamentoBD) não foi criado: execute CriadmServer nesta sessão.");
}

// ---------------------------------------------------------------------------
// NF-e access key.

bool DigitoChaveNFeValido(const std::string& pChaveNFe) {
    // The length is settled first because the code below reads fixed positions up to 43. The digit
    // test then makes each subtraction of '0' give 0 to 9.
    if (pChaveNFe.size() != 44) return false;
    for (char c : pChaveNFe)
        if (c < '0' || c > '9') return false;
    int soma = 0;
    int peso = 2;
    // Modulo 11 over the first 43 digits, from right to left, with weights 2 to 9 that start over:
    // index 42 has weight 2, index 35 weight 9, index 34 weight 2 again. The last digit is left
    // out because it is the one being checked.
    for (int i = 42; i >= 0; --i) {
        soma += (pChaveNFe[static_cast<std::size_t>(i)] - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit, so both become 0.
    // Example: if only indexes 42 and 41 hold a 1 and the rest are zeros, the sum is 2 + 3 = 5 and
    // the digit is 11 - 5 = 6.
    const int digito = resto < 2 ? 0 : 11 - resto;
    return pChaveNFe[43] - '0' == digito;
}

// Compares the key with the invoice data typed by the user or held in the registry. pMensagem is
// written only when a difference is found; a True answer leaves it as it came. Key positions, from
// 0: state 0-1, year and month 2-5, tax id 6-19, model 20-21, series 22-24, number 25-33, check
// digit 43. Positions 34-42 are covered by the check digit alone.
bool TdmFaturamentoServer::ValidarChaveNFe(const std::string& pChaveNFe, const std::string& pUFCliente,
                                           const std::string& pAnoMes, const std::string& pModeloNFe,
                                           const std::string& pSerieNota, const std::string& pNumeroNota, std::int64_t pCliente,
                                           std::string& pMensagem) {
    // 1. The state code of the customer's state.
    auto uf = Db().Query("select COD_UF from GER_ESTADO where UF = :UF", {{"UF", pUFCliente}}).FirstRow();
    // An unknown state or a null code gives an empty text, which cannot match the two digits of a
    // key and so is reported as a state difference.
    const std::string codUF = uf && !(*uf)[0].IsNull() ? kdt::Trim((*uf)[0].AsString()) : std::string();

    // 2. The customer's tax id: an empty registered one is all zeros; an
    // individual's CPF takes the key's 14 positions with zeros on the left.
    std::string documento;
    const std::string fisjur =
        kdt::Trim(Db().Query("select FISJUR from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", pCliente}})
                      .OptionalScalar<std::string>()
                      .value_or(""));
    // Only "J" reads the company table. Any other value, including the empty text of a customer
    // that was not found, reads the individuals' table.
    auto linha = fisjur == "J"
                     ? Db().Query("select distinct CGC from FAT_PESSOA_JURIDICA where CLIENTE = :Cliente",
                                  {{"Cliente", pCliente}})
                           .FirstRow()
                     : Db().Query("select CPF from FAT_PESSOA_FISICA where CLIENTE = :Cliente", {{"Cliente", pCliente}})
                           .FirstRow();
    // Without a registry row documento stays empty and the tax id is reported as different; the
    // fourteen zeros stand only for a row whose document is blank.
    if (linha) {
        documento = kdt::Trim((*linha)[0].AsString());
        // Example of the padding: the 11 digits 12345678901 get 14 - 11 = 3 zeros and become
        // 00012345678901. A company's number is compared as registered, without padding.
        if (documento.empty())
            documento = "00000000000000";
        else if (fisjur != "J" && documento.size() < 14)
            documento.insert(0, 14 - documento.size(), '0');
    }

    // 3. Series (0 when not a number) and number (must be one).
    const int serie = kdt::StrToIntDef(kdt::Trim(pSerieNota), 0);
    // Unlike the series, the number has no default to fall back on.
    const int numero = kdt::StrToInt(kdt::Trim(pNumeroNota));

    // 4. The parts of the key; a series or number that is not a number
    // answers False and leaves the message as it came.
    auto parte = [&](std::size_t inicio, std::size_t tamanho) {
        // substr raises when the start lies beyond the end of the text. The test turns a short key
        // into empty or shortened parts, which then fail the comparisons.
        return inicio < pChaveNFe.size() ? pChaveNFe.substr(inicio, tamanho) : std::string();
    };
    // Series and number are compared as integers, so leading zeros do not count: "001" in the key
    // equals a series typed as "1", and "000001234" equals "1234".
    const auto serieChave = kdt::TryStrToInt(parte(22, 3));
    const auto numeroChave = kdt::TryStrToInt(parte(25, 9));
    if (!serieChave || !numeroChave) return false;

    // 5./6. Compare, and name what differs; then the check digit.
    std::string diferencas;
    // The tests do not stop at the first difference; the message gathers the names in this order,
    // each followed by a space, as in "Mês e Ano CNPJ/CPF ". State, date, tax id and model are
    // compared as exact text.
    if (parte(0, 2) != codUF) diferencas += "Código da UF ";
    if (parte(2, 4) != pAnoMes) diferencas += "Mês e Ano ";
    if (parte(6, 14) != documento) diferencas += "CNPJ/CPF ";
    if (parte(20, 2) != pModeloNFe) diferencas += "Modelo da NF-e ";
    if (*serieChave != serie) diferencas += "Sére da Nota ";
    if (*numeroChave != numero) diferencas += "Número da Nota ";
    // A key of the wrong length or with a character that is not a digit is also reported under
    // this name, since the function refuses both.
    if (!DigitoChaveNFeValido(pChaveNFe)) diferencas += "Dígito Verificador ";
    if (diferencas.empty()) return true;
    pMensagem = diferencas;
    return false;
}

// ---------------------------------------------------------------------------
int TdmFaturamentoServer::ValidarAlteracaoNotaFiscal(int pEmpresa, int pRevenda, int pNumeroNotaFiscal, int pContador,
                                                     const std::string& pSerie, const std::string& pTipoTransacao,
                                                     const Componente&, std::string& pMensagem) {
    // Asked for first, so that a missing object raises before any context or connection is handed
    // over.
    rzfaturamento01::TddmFaturamentoBD& bd = FaturamentoBD();
    db::Connection* conexao = &Db();
    rzfaturamento01::ContextoSessao contexto;
    // Without an application the context goes on with its default values instead of stopping the
    // check.
    if (Aplicacao) {
        contexto.bancoDados = Aplicacao->BancoDados();
        contexto.empresa = Aplicacao->Empresa();
        contexto.revenda = Aplicacao->Revenda();
        contexto.usuario = Aplicacao->Usuario();
    }
    // The context and the connection are handed over on every call, before the check that needs
    // them.
    bd.AtualizaTAplicacao(contexto, conexao);
    bd.SetaSQLConnection(conexao);
    struct Libera {
        rzfaturamento01::TddmFaturamentoBD& bd;
        // Takes the connection away from the object on every way out, including an exception from
        // the check, so it is not left holding the connection between calls.
        ~Libera() { bd.LimpaSQLConnection(); }
    } libera{bd};
    // The object writes into a local text; if it raises, the caller's message is still the one
    // that came in.
    std::string mensagem;
    const int resultado = bd.ValidarAlteracaoNotaFiscal(pEmpresa, pRevenda, pNumeroNotaFiscal, pContador, pSerie,
                                                        pTipoTransacao, mensagem);
    pMensagem = mensagem;
    return resultado;
}

// ---------------------------------------------------------------------------
std::string TdmFaturamentoServer::BuscaConvenio(int pEmpresa, int pRevenda, std::int64_t pCliente, const std::string& pTipo) {
    // Any type other than "C" gets an empty answer without a query.
    if (pTipo != "C") return {};
    const double data = Aplicacao ? Aplicacao->DataProcessamento() : 0.0;
    // The cast cuts the time of day from the date: 45000.75 becomes 45000. An agreement whose
    // validity ends that day, stored without a time, therefore still passes the >= test.
    const auto linhas =
        Db().Query(
                "select C.CONVENIO, C.DESCRICAO, C.TODOS_FORNECEDORES from FAT_CONVENIO C where C.EMPRESA = "
                ":Empresa and C.REVENDA = :Revenda and C.DTA_VALIDADE >= :Data and (C.TODOS_FORNECEDORES = 'S' or "
                "exists (select 1 from FAT_CONVENIO_CONVENIADOS CC where CC.EMPRESA = C.EMPRESA and CC.REVENDA = "
                "C.REVENDA and CC.CONVENIO = C.CONVENIO and CC.CLIENTE = :Cliente))",
                {{"Empresa", pEmpresa},
                 {"Revenda", pRevenda},
                 {"Data", db::Value::Date(static_cast<double>(static_cast<long long>(data)))},
                 {"Cliente", pCliente}})
            .Rows();
    // The set drops equal entries and sorts by text, not by number: "10 - ..." comes before "2 -
    // ...".
    std::set<std::string> entradas;
    for (const db::Row& r : linhas) {
        std::string entrada = r["CONVENIO"].AsString() + " - " + kdt::TrimRight(r["DESCRICAO"].AsString());
        // Marks the agreements open to every customer, which the query returns even when this
        // customer is not listed in them.
        if (kdt::Trim(r["TODOS_FORNECEDORES"].AsString()) == "S") entrada += " (Todos Fornecedores) ";
        entradas.insert(entrada);
    }
    std::string resposta;
    // Each entry ends with a semicolon, the last one too; with no agreement the answer is an empty
    // text.
    for (const auto& e : entradas) resposta += e + ";";
    return resposta;
}

// ---------------------------------------------------------------------------
bool TdmFaturamentoServer::BuscaDadosNotaOrigem(const std::string& pChaveNFe, std::string& pRevenda,
                                                std::string& pOrigem, std::string& pDepto) {
    // A failure of either query is answered as False, the same as an invoice not found. Parameters
    // already filled by then keep their new values.
    try {
        auto nota = Db().Query(
                            "select EMPRESA, REVENDA, DEPARTAMENTO, TIPO_TRANSACAO from FAT_MOVIMENTO_CAPA "
                            "where NFE_CHAVE_ACESSO = :Chave",
                            {{"Chave", pChaveNFe}})
                        .FirstRow();
        if (!nota) return false;
        const db::Row& n = *nota;
        // Null columns become empty texts, so the caller's earlier values do not survive once the
        // invoice is found.
        pRevenda = n["REVENDA"].IsNull() ? std::string() : n["REVENDA"].AsString();
        pDepto = n["DEPARTAMENTO"].IsNull() ? std::string() : n["DEPARTAMENTO"].AsString();
        const std::string tipo = kdt::Trim(n["TIPO_TRANSACAO"].AsString());
        // With a blank transaction type no origin is looked up and pOrigem keeps the value it came
        // with.
        if (!tipo.empty()) {
            // Company and store come from the invoice row, since the caller supplies only the
            // access key.
            auto origem = Db().Query(
                                  "select ORIGEM from FAT_REF_TRANSACAO_ORIGEM where EMPRESA = :Empresa and "
                                  "REVENDA = :Revenda and TIPO_TRANSACAO_ORIGEM = :Tipo",
                                  {{"Empresa", n["EMPRESA"]}, {"Revenda", n["REVENDA"]}, {"Tipo", tipo}})
                              .FirstRow();
            // A type with no origin registered clears pOrigem.
            pOrigem = origem && !(*origem)[0].IsNull() ? (*origem)[0].AsString() : std::string();
        }
        // Finding the invoice is not enough: at least one of the three answers must hold a text.
        return !pRevenda.empty() || !pDepto.empty() || !pOrigem.empty();
    } catch (...) {
        return false;
    }
}

}  // namespace dms
