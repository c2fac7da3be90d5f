// Users, permissions and approvals of the general-services module.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/db/provider.h"
#include "dms/geral_server.h"
#include "dms/identity/senha.h"
#include "dms/identity/usuario_verificado.h"
#include "dms/lista_unit_datasnap.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The finance-title functions of a document type: own branch and other branch.
struct FuncaoTitulo {
    const char* tipo;
    const char* pagarReceber;  // "" for any
    // The function number asked for when a title of the user's own branch is maintained.
    // PermiteAlterarPorTipoDocumento picks this pair, or the outra pair below, by the kind of
    // maintenance it is checking.
    int propria;
    const char* textoPropria;
    int outra;
    const char* textoOutra;
};

// The propria numbers fill 1002 to 1007 and the outra numbers 996 to 1001, the same ranges that
// PermiteAlterarPorTipoDocumento counts. A new row with a number outside them needs those ranges
// widened too, or holding that function alone would not count as having one of the group.
constexpr FuncaoTitulo kFuncoesTitulo[] = {
    {"CH", "", 1002, "[1002] MANUTENÇÃO DE TÍTULOS DO TIPO CH -> CHEQUE PRÉ-DATADO", 996,
     "[0996] MANUTENÇÃO EM OUTRA REVENDA DE TÍTULOS DO TIPO CH -> CHEQUE PRÉ-DATADO"},
    {"AD", "R", 1003, "[1003] MANUTENÇÃO DE TÍTULOS DO TIPO AD -> ADIANTAMENTO (A RECEBER)", 997,
     "[0997] MANUTENÇÃO EM OUTRA REVENDA DE TÍTULOS DO TIPO AD -> ADIANTAMENTO (A RECEBER)"},
    {"AD", "P", 1004, "[1004] MANUTENÇÃO DE TÍTULOS DO TIPO AD -> ADIANTAMENTO (A PAGAR)", 998,
     "[0998] MANUTENÇÃO EM OUTRA REVENDA DE TÍTULOS DO TIPO AD -> ADIANTAMENTO (A PAGAR)"},
    {"CR", "", 1005, "[1005] MANUTENÇÃO DE TÍTULOS DO TIPO CR -> CONTAS A RECEBER", 999,
     "[0999] MANUTENÇÃO EM OUTRA REVENDA DE TÍTULOS DO TIPO CR -> CONTAS A RECEBER"},
    {"CP", "", 1006, "[1006] MANUTENÇÃO DE TÍTULOS DO TIPO CP -> CONTAS A PAGAR", 1000,
     "[1000] MANUTENÇÃO EM OUTRA REVENDA DE TÍTULOS DO TIPO CP -> CONTAS A PAGAR"},
    {"CT", "", 1007, "[1007] MANUTENÇÃO DE TÍTULOS DO TIPO CT -> CARTÃO DE CRÉDITO", 1001,
     "[1001] MANUTENÇÃO EM OUTRA REVENDA DE TÍTULOS DO TIPO CT -> CARTÃO DE CRÉDITO"},
};

// The row of the type (for AD by pagar/receber); nullptr when none applies.
const FuncaoTitulo* FuncaoDoTipo(const std::string& tipo, const std::string& pagarReceber) {
    // First match wins. "AD" with "P" passes over CH, then over the AD row for "R", and returns
    // the one with 1004. Both texts are compared exactly, so the caller upper-cases the type
    // first.
    for (const auto& f : kFuncoesTitulo) {
        if (tipo != f.tipo) continue;
        if (*f.pagarReceber == '\0' || pagarReceber == f.pagarReceber) return &f;
    }
    // For the five types the caller lets through, this is reached only by AD with something other
    // than "R" or "P".
    return nullptr;
}

constexpr const char* kSqlMenus =
    "select distinct MENU, EMPRESA, REVENDA from GER_USUARIO_MENU where USUARIO = :Usuario "
    "order by MENU, EMPRESA, REVENDA";
// There is no order by here, which is why PermissaoFuncaoA sorts the numbers itself before they
// are searched.
constexpr const char* kSqlFuncoes = "select USUARIO, FUNCAO from GER_FUNCAO_USUARIO where USUARIO = :Usuario";

// The data packet of a statement of the user's rows, on the session's connection.
transport::Packet PacoteDe(db::Connection& db, const char* provider, const char* sql, int usuario) {
    // The provider is given a pointer to this data set, so the data set is declared first and
    // outlives it. GetRecords receives the user under the name of the :Usuario parameter that both
    // statements carry.
    db::SQLDataSet sds("sdsGeralAux", &db);
    sds.SetCommandText(db.Adapt(sql));
    db::DataSetProvider p(provider, &sds);
    return transport::Packet{p.GetRecords(nlohmann::json{{"Usuario", usuario}})};
}

}  // namespace

// Asks the database on each call, so a grant or removal shows at once, unlike the cached answer of
// PermissaoFuncaoServer. No count at all reads as 0, hence false.
bool TdmGeralServer::TemFuncao(int usuario, int funcao) {
    return Db().Query("select count(*) from GER_FUNCAO_USUARIO where USUARIO = :Usuario and FUNCAO = :Funcao",
                      {{"Usuario", usuario}, {"Funcao", funcao}})
               .OptionalScalar<int>()
               .value_or(0) > 0;
}

// Counts the user's rows with de <= FUNCAO <= ate, both ends included: 1002 and 1007 cover six
// function numbers. User 0 gets no special treatment here, unlike in PermissaoFuncao.
int TdmGeralServer::ContaFuncoes(int usuario, int de, int ate) {
    return Db()
        .Query(
            "select count(*) from GER_FUNCAO_USUARIO where USUARIO = :Usuario and FUNCAO between :De and "
            ":Ate",
            {{"Usuario", usuario}, {"De", de}, {"Ate", ate}})
        .OptionalScalar<int>()
        .value_or(0);
}

// ---------------------------------------------------------------------------
// The rights answers are for the user the call names, whether or not the
// session verified a password: the desktop program enforces them.

transport::Packet TdmGeralServer::PermissaoMenuA(int pUsuario) {
    return PacoteDe(Db(), "dspPermissaoMenuA", kSqlMenus, pUsuario);
}

bool TdmGeralServer::PermissaoFuncao(int PUsuario, int PFuncao) {
    // User 0 holds every function without a query. ValidaFuncao and PermiteAlterarPorTipoDocumento
    // ask through this method and so inherit the rule.
    if (PUsuario == 0) return true;
    return TemFuncao(PUsuario, PFuncao);
}

// Answers the user's functions as a packet and, on the way, refills the cache that
// PermissaoFuncaoServer searches. The cache holds one user at a time, so a call for another user
// replaces it.
transport::Packet TdmGeralServer::PermissaoFuncaoA(int PUsuario) {
    iPvUsuarioFuncao = PUsuario;
    // The cache is marked closed before the query and opened only after the sort. If anything in
    // between throws, it stays closed and the next PermissaoFuncaoServer loads it again instead of
    // trusting a half-filled list.
    cdsPermissaoFuncaoAberto_ = false;
    cdsPermissaoFuncaoCache_.clear();
    transport::Packet pacote = PacoteDe(Db(), "dspPermissaoFuncao", kSqlFuncoes, PUsuario);
    // The cache, indexed on FUNCAO.
    const auto& fields = pacote.value.at("fields");
    // Starting at fields.size() means "no such column": the index then lies past the end of a row
    // as wide as the field list, and the check in the row loop skips it.
    std::size_t coluna = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (kdt::UpperCase(fields[i].at("name").get<std::string>()) == "FUNCAO") coluna = i;
    if (pacote.value.contains("rows")) {
        // A null FUNCAO is not a number and is left out of the cache, though it stays in the
        // packet.
        for (const auto& row : pacote.value.at("rows"))
            if (coluna < row.size() && row[coluna].is_number())
                cdsPermissaoFuncaoCache_.push_back(row[coluna].get<int>());
    }
    // binary_search in PermissaoFuncaoServer needs ascending order.
    std::sort(cdsPermissaoFuncaoCache_.begin(), cdsPermissaoFuncaoCache_.end());
    cdsPermissaoFuncaoAberto_ = true;
    return pacote;
}

bool TdmGeralServer::PermissaoFuncaoServer(int PUsuario, int PFuncao) {
    // Reloads when nothing is loaded, when the list is empty or when it belongs to another user. A
    // user without functions therefore costs a query on each call, while for a user with some the
    // list is kept, and changes to the grants show only after the next PermissaoFuncaoA.
    if (!cdsPermissaoFuncaoAberto_ || cdsPermissaoFuncaoCache_.empty() || iPvUsuarioFuncao != PUsuario)
        PermissaoFuncaoA(PUsuario);
    // Tested after the load, so a call for user 0 still replaces the cache before it is granted
    // everything.
    if (PUsuario == 0) return true;
    return std::binary_search(cdsPermissaoFuncaoCache_.begin(), cdsPermissaoFuncaoCache_.end(), PFuncao);
}

// Whether the password is the user's (letter case ignored). The session only
// remembers that it verified the user; nothing else changes, and a wrong
// password changes nothing.
bool TdmGeralServer::ValidaSenhaUsuario(int PUsuario, const std::string& PSenha) {
    const auto usuario =
        Db().Query("select * from GER_USUARIO where USUARIO = :Usuario", {{"Usuario", PUsuario}}).FirstRow();
    // An unknown user gets the same false as a wrong password.
    if (!usuario) return false;
    const std::string armazenado = (*usuario)["SENHA"].AsString();
    if (!identity::ConfereSenha(PSenha, armazenado)) return false;
    // Reached only once the password has matched. The mark is kept under this session's id, so it
    // does not carry over to the user's other sessions.
    identity::LembraVerificado(RegistrySessionId(), PUsuario);
    return true;
}

// True only for a user who lacks the function but has at least one origin in FIN_USUARIO_ORIGEM.
// Holding the function gives false, as does being user 0, so a true answer reports a restriction,
// not a right. Company and branch play no part.
bool TdmGeralServer::ValidaFuncao(int /*iPfEmpresa*/, int /*iPfRevenda*/, int iPfUsuario, int iPfFuncao) {
    if (PermissaoFuncao(iPfUsuario, iPfFuncao)) return false;
    try {
        // COUNT(ORIGEM) passes over rows whose ORIGEM is null, so a user with only such rows
        // counts as having none.
        return Db().Query(
                       "SELECT COALESCE(COUNT(ORIGEM), 0) ORIGEM   FROM FIN_USUARIO_ORIGEM WHERE USUARIO = "
                       ":Usuario",
                       {{"Usuario", iPfUsuario}})
                   .OptionalScalar<int>()
                   .value_or(0) > 0;
    } catch (...) {
        // A failed query is answered like a user without origins, and the caller gets no error.
        return false;
    }
}

bool TdmGeralServer::PermiteAlterarPorTipoDocumento(const std::string& sPfTipoDocumento,
                                                    const std::string& sPfPagarReceber, bool bPfBotaoHabilitado,
                                                    bool bPfManutencaoTitulo, bool bPfManutencaoOutra, int iPfUsuario,
                                                    bool& bPfExistemFuncoesComplementares, std::string& sPfMsge) {
    // Both outputs are set before the early return, so for other document types the caller finds
    // false and an empty message.
    bPfExistemFuncoesComplementares = false;
    sPfMsge.clear();
    const std::string tipo = kdt::UpperCase(sPfTipoDocumento);
    if (tipo != "CH" && tipo != "AD" && tipo != "CR" && tipo != "CP" && tipo != "CT") return bPfBotaoHabilitado;

    // From here on the message is filled whatever the outcome, and the closing advice is added at
    // the end. Only the return value tells whether the change is allowed.
    sPfMsge = "Não é possível prosseguir! Alteração do Título depende de permissão da função: \r\n";
    // Kept as the answer when neither kind of maintenance is asked for.
    bool resposta = bPfBotaoHabilitado;
    const FuncaoTitulo* funcao = FuncaoDoTipo(tipo, sPfPagarReceber);

    // One maintenance kind: the functions of its range, then the type's own.
    auto verifica = [&](int de, int ate, bool outra) {
        // A user with no function of the range is not governed by it, and the button state stands.
        // With just 1005, though, an own-branch CP title needs 1006: the count is 1, the answer
        // turns false and the [1006] text joins the message.
        if (ContaFuncoes(iPfUsuario, de, ate) == 0) {
            resposta = bPfBotaoHabilitado;
            return;
        }
        bPfExistemFuncoesComplementares = true;
        // AD with neither "R" nor "P" has no function to ask for, so it is refused without naming
        // one.
        if (!funcao) {
            resposta = false;
            return;
        }
        resposta = PermissaoFuncao(iPfUsuario, outra ? funcao->outra : funcao->propria);
        if (!resposta) sPfMsge += outra ? funcao->textoOutra : funcao->textoPropria;
    };
    if (bPfManutencaoTitulo) verifica(1002, 1007, false);
    if (bPfManutencaoOutra) verifica(996, 1001, true);

    sPfMsge += "\r\n\r\nCaso o Título tenha sido criado de forma indesejada, cancele este Título e refaça o processo.";
    return resposta;
}

// Looks at the approval with the highest number for the contact and function. Returns 1 when its
// APROVADO is blank, 2 for N or C, 3 for S or B, and 0 when no row fits or the code is another
// one. Aprovacao receives the number only with 1 to 3.
int TdmGeralServer::BuscaSituacaoAprovacao(int Empresa, int Revenda, int Contato, int Funcao, int& Aprovacao,
                                           int Condicao, double Valor_aprovacao) {
    Aprovacao = 0;
    // A negative Condicao switches this filter off, while 0 is a condition like others. The value
    // filter differs: it needs an amount above zero.
    const bool porCondicao = Condicao >= 0;
    const bool porValor = Valor_aprovacao > 0;
    std::string sql =
        "select A.APROVACAO, A.APROVADO from GER_APROVACAO A where A.EMPRESA = :Empresa and A.REVENDA = :Revenda "
        "and A.CONTATO = :Contato and A.FUNCAO = :Funcao";
    if (porCondicao) sql += " and A.CONDICAO = :Condicao";
    if (porValor) sql += " and A.VAL_SOLICITADO = :Valor";
    // The condition is repeated inside the max, the amount is not. With approvals 5 for 100.00 and
    // 6 for 250.00, asking for 100.00 finds nothing: the maximum is 6, whose amount differs, and
    // the answer is 0.
    sql +=
        " and A.APROVACAO = (select max(B.APROVACAO) from GER_APROVACAO B where B.EMPRESA = A.EMPRESA and "
        "B.REVENDA = A.REVENDA and B.CONTATO = A.CONTATO and B.FUNCAO = A.FUNCAO";
    if (porCondicao) sql += " and B.CONDICAO = A.CONDICAO";
    sql += ")";
    // The optional parameters are added under the same two flags as their text above. The pairs
    // must stay in step, so that each placeholder has its value.
    db::Params params{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", Contato}, {"Funcao", Funcao}};
    if (porCondicao) params.Add("Condicao", Condicao);
    if (porValor) params.Add("Valor", Valor_aprovacao);
    const auto aprovacao = Db().Query(sql, params).FirstRow();
    if (!aprovacao) return 0;
    const int numero = (*aprovacao)["APROVACAO"].AsInteger();
    const std::string aprovado = kdt::Trim((*aprovacao)["APROVADO"].AsString());
    int situacao = 0;
    if (aprovado.empty()) {
        situacao = 1;
    } else if (aprovado == "N" || aprovado == "C") {
        situacao = 2;
    } else if (aprovado == "S" || aprovado == "B") {
        situacao = 3;
    }
    // An unrecognised code leaves Aprovacao at 0 even though a row was found.
    if (situacao > 0) Aprovacao = numero;
    return situacao;
}

// Returns 0 with Departamento 0 when the user is no seller in that branch. Only the first row is
// read, and the statement sets no order.
int TdmGeralServer::BuscaVendedorPorUsuario(int Empresa, int Revenda, int Usuario, int& Departamento) {
    Departamento = 0;
    const auto vendedor =
        Db().Query(
                "select VENDEDOR, DEPARTAMENTO from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda "
                "and USUARIO = :Usuario",
                {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Usuario", Usuario}})
            .FirstRow();
    if (!vendedor) return 0;
    Departamento = (*vendedor)["DEPARTAMENTO"].AsInteger();
    return (*vendedor)["VENDEDOR"].AsInteger();
}

// The reverse of BuscaVendedorPorUsuario, within the same company and branch. No match gives 0.
int TdmGeralServer::BuscaUsuarioPorVendedor(int Empresa, int Revenda, int Vendedor) {
    return Db()
        .Query(
            "select USUARIO from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "VENDEDOR = :Vendedor",
            {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Vendedor", Vendedor}})
        .OptionalScalar<int>()
        .value_or(0);
}

int TdmGeralServer::BuscaGerenteUsuario(int PUsuario) {
    return Db()
        .Query("select GERENTE from GER_USUARIO where USUARIO = :Usuario", {{"Usuario", PUsuario}})
        .OptionalScalar<int>()
        .value_or(0);
}

// Login step that fills the session's TAplicacao object from the database and copies its values to
// the outputs. A lookup without a row skips its setter, so the value the object already had is
// what the caller receives. Errors end the method silently.
void TdmGeralServer::AtualizaVarLogin(int pUsuario, int pEmpresa, int pRevenda, const std::string& pIP,
                                      std::string& pRamalUsuario, std::string& pModalidade, std::string& pTipoMarca,
                                      int& pVendedorUsuario, int& pDepartamentoUsuario, int& pMecanicoUsuario) {
    try {
        TAplicacao* aplicacao = Aplicacao.get();
        if (!aplicacao) return;
        db::Connection& db = Db();
        // Records the address and clears the wrong-password date and count, before anything is
        // looked up.
        db.Execute(
            "update GER_USUARIO set IP = :IP, DTA_DIGITACAO_SENHA_ERRADA = null, "
            "NRO_DIGITACAO_SENHA_ERRADA = null where USUARIO = :Usuario",
            {{"IP", pIP}, {"Usuario", pUsuario}});
        // The first row of a query of company, branch and one more key (none
        // when chave is null); nullopt without a row.
        auto primeira = [&](const char* sql, const char* chave, int valor) -> std::optional<db::Row> {
            db::Params params{{"Empresa", pEmpresa}, {"Revenda", pRevenda}};
            if (chave) params.Add(chave, valor);
            return db.Query(sql, params).FirstRow();
        };
        if (auto r =
                db.Query("select RAMAL_TELEFONICO from GER_USUARIO where USUARIO = :Usuario", {{"Usuario", pUsuario}})
                    .OptionalScalarValue())
            aplicacao->SetRamalUsuario(r->AsString());
        // Must run before the MODALIDADE lookup, which reads the department back from the object.
        // Without a seller row, that lookup uses the department the object already held.
        if (auto r = primeira("select VENDEDOR, DEPARTAMENTO from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = "
                              ":Revenda and USUARIO = :Usuario",
                              "Usuario", pUsuario)) {
            aplicacao->SetVendedorUsuario((*r)["VENDEDOR"].AsInteger());
            aplicacao->SetDepartamentoUsuario((*r)["DEPARTAMENTO"].AsInteger());
        }
        if (auto r = primeira("select MODALIDADE from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda "
                              "and DEPARTAMENTO = :Departamento",
                              "Departamento", aplicacao->DepartamentoUsuario()))
            aplicacao->SetModalidade((*r)[0].AsString());
        if (auto r = primeira("select MECANICO from OFI_MECANICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                              "USUARIO = :Usuario",
                              "Usuario", pUsuario))
            aplicacao->SetMecanicoUsuario((*r)[0].AsInteger());
        if (auto r = primeira("select TIPO_MARCA from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                              nullptr, 0))
            aplicacao->SetTipoMarca((*r)[0].AsString());

        // The outputs are assigned only after the last query, so a lookup that throws leaves the
        // caller's variables as they were, even if some setters have already run.
        pRamalUsuario = aplicacao->RamalUsuario();
        pModalidade = aplicacao->Modalidade();
        pTipoMarca = aplicacao->TipoMarca();
        pVendedorUsuario = aplicacao->VendedorUsuario();
        pDepartamentoUsuario = aplicacao->DepartamentoUsuario();
        pMecanicoUsuario = aplicacao->MecanicoUsuario();
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
const transport::MethodTable& TdmGeralServer::MetodosUsuarios() {
    using transport::Method;
    // Built once, on the first call, and shared afterwards. The strings are the names that remote
    // callers use, so renaming a member must not change its string.
    static const transport::MethodTable table{
        Method("PermissaoMenuA", &TdmGeralServer::PermissaoMenuA),
        Method("PermissaoFuncao", &TdmGeralServer::PermissaoFuncao),
        Method("PermissaoFuncaoA", &TdmGeralServer::PermissaoFuncaoA),
        Method("PermissaoFuncaoServer", &TdmGeralServer::PermissaoFuncaoServer),
        Method("ValidaSenhaUsuario", &TdmGeralServer::ValidaSenhaUsuario),
        Method("ValidaFuncao", &TdmGeralServer::ValidaFuncao),
        Method("PermiteAlterarPorTipoDocumento", &TdmGeralServer::PermiteAlterarPorTipoDocumento),
        Method("BuscaSituacaoAprovacao", &TdmGeralServer::BuscaSituacaoAprovacao),
        Method("BuscaVendedorPorUsuario", &TdmGeralServer::BuscaVendedorPorUsuario),
        Method("BuscaUsuarioPorVendedor", &TdmGeralServer::BuscaUsuarioPorVendedor),
        Method("BuscaGerenteUsuario", &TdmGeralServer::BuscaGerenteUsuario),
        Method("BuscaUsuarioResgate", &TdmGeralServer::BuscaUsuarioResgate),
        Method("AtualizaVarLogin", &TdmGeralServer::AtualizaVarLogin),
    };
    return table;
}

}  // namespace dms
