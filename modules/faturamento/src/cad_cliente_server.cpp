// The customer registry module: its frame and providers, and the checks of a
// natural or legal person's tax ids and state registration.
#include "dms/cad_cliente_server.h"

#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/geral_server.h"
#include "kdt/documentos.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// A CNPJ equal to this text is handled like an empty one: it skips the search for other holders
// and depends on function 83 instead.
constexpr const char* kCNPJZerado = "00000000000000";
// The text shown when function 155 is refused. Its number has to agree with the one passed to
// Permissao in valida_pessoa_juridica, since nothing ties the two together.
constexpr const char* kFuncao155 = "155 - Incluir Cliente com CNPJ repetido.";

// Texts go out while the check is still running, which is how one call can report several failed
// tests. Callers put the kind of message and the mark "#$#" in front of the text. Without a
// callback the text is dropped and the boolean result is all the client learns.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

// The numeric value of a tax id as the client types it: its digits, the
// separators "." "-" "/" and blanks ignored; empty is 0. Anything else is not
// a number and fails the call, as a conversion would.
std::int64_t ValorNumerico(const std::string& texto) {
    // For example "012.345.678-90" is gathered as "01234567890" and comes back as 1234567890, the
    // form in which the CPF and CGC columns are compared.
    std::string digitos;
    for (const char c : texto) {
        if (c >= '0' && c <= '9') {
            digitos += c;
        } else if (c != '.' && c != '-' && c != '/' && c != ' ') {
            throw std::invalid_argument(fmt::format("'{}' não é um número válido.", texto));
        }
    }
    // Leading zeros go before the length is measured, so zero padding does not count towards the
    // limit. Text without any digit, or with zeros alone, ends here as 0.
    std::size_t inicio = digitos.find_first_not_of('0');
    if (inicio == std::string::npos) return 0;
    digitos = digitos.substr(inicio);
    // Fifteen digits leave room for the 14 of a CNPJ and stay well within 64 bits, so the
    // conversion below cannot overflow.
    if (digitos.size() > 15) throw std::invalid_argument(fmt::format("'{}' não é um número válido.", texto));
    return std::stoll(digitos);
}

// A customer code the client sends as text; empty is no customer (0).
std::int64_t CodigoCliente(const std::string& texto) {
    // Blanks around the code are accepted, and text made up of blanks counts as no customer.
    const std::string t = kdt::Trim(texto);
    if (t.empty()) return 0;
    std::size_t fim = 0;
    std::int64_t valor = 0;
    try {
        valor = std::stoll(t, &fim);
    } catch (const std::exception&) {
        // Both text without a leading number and a number too large for 64 bits arrive here. As t
        // is not empty, 0 differs from its size and the test below raises the same message for
        // both.
        fim = 0;
    }
    // Catches a number followed by something else: for "12a" the conversion stops after 2 of 3
    // characters, so the call fails instead of going on with customer 12.
    if (fim != t.size()) throw std::invalid_argument(fmt::format("'{}' não é um código de cliente válido.", texto));
    return valor;
}

}  // namespace

const ModuleDescription& TdmCadClienteServer::Description() {
    // Built on the first call and shared afterwards. Rows with an empty statement carry
    // kClientStatement. CHAVE packs a composite key into one number: company 1, branch 2,
    // salesperson 345 gives 10000000 + 200000 + 345 = 10200345. It stays unique while the
    // salesperson is below 100000 and the branch below 100. In dspOrigem the branch and origin
    // must each stay below 100, as must the condition in dspCondicao.
    static const ModuleDescription description{
        .moduleClass = "TdmCadClienteServer",
        .serverClass = "DSServerClassDMCadCliente",
        .beforeOpen = BeforeOpenForm::B,
        .takesAtCreation = kTakesGeneralServices,
        .onDestroy = OnDestroy::Nothing,
        .providers =
            {
                {"dspPessoaFisica",
                 "",
                 "select * from FAT_PESSOA_FISICA where CLIENTE = :CLIENTE",
                 kWhereKeyOnly,
                 {"CLIENTE"}},
                {"dspPessoaJuridica",
                 "",
                 "select * from FAT_PESSOA_JURIDICA where CLIENTE = :CLIENTE",
                 kWhereKeyOnly,
                 {"CLIENTE"}},
                {"dspClienteSocio",
                 "",
                 "select S.*, C.NOME from FAT_CLIENTE_SOCIO S left join FAT_CLIENTE C on C.CLIENTE = S.CLIENTE_SOCIO "
                 "where S.CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "CLIENTE_SOCIO"},
                 {"NOME"}},
                {"dspClienteReferencia",
                 "",
                 "select * from FAT_CLIENTE_REFERENCIA where CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "SEQUENCIA"}},
                {"dspClienteHistorico",
                 "",
                 "select H.*, U.NOME, A.NOME as NOME_USUARIO_ULT_ALTEROU from FAT_CLIENTE_HISTORICO H "
                 "left join GER_USUARIO U on U.USUARIO = H.USUARIO "
                 "left join GER_USUARIO A on A.USUARIO = H.USUARIO_ULT_ALTEROU where H.CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "DTA_REGISTRO", "TIPO", "SEQUENCIA"},
                 {"NOME"}},
                {"dspClienteBens",
                 "",
                 "select * from FAT_CLIENTE_BENS where CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "SEQUENCIA"}},
                {"dspClienteBanco",
                 "",
                 "select * from FAT_CLIENTE_BANCO where CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "CONTA_CORRENTE"}},
                {"dspClienteDependente",
                 "",
                 "select * from FAT_CLIENTE_DEPENDENTE where CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "SEQUENCIA"}},
                {"dspClienteVendedorBD",
                 "",
                 "select V.*, F.NOME as NOME_VENDEDOR, D.NOME as NOME_DEPARTAMENTO from FAT_CLIENTE_VENDEDOR V "
                 "left join FAT_VENDEDOR F on F.EMPRESA = V.EMPRESA and F.REVENDA = V.REVENDA and F.VENDEDOR = "
                 "V.VENDEDOR "
                 "left join GER_DEPARTAMENTO D on D.EMPRESA = V.EMPRESA and D.REVENDA = V.REVENDA and "
                 "D.DEPARTAMENTO = V.DEPARTAMENTO where V.CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "EMPRESA", "REVENDA", "VENDEDOR"},
                 {"NOME_VENDEDOR", "NOME_DEPARTAMENTO"}},
                {"dspVendedor",
                 "",
                 "select V.*, V.EMPRESA * 10000000 + V.REVENDA * 100000 + V.VENDEDOR as CHAVE from FAT_VENDEDOR V "
                 "order by V.NOME",
                 kClientStatement | kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "VENDEDOR"},
                 {"CHAVE"}},
                {"dspTrocaFrota",
                 "",
                 "select * from OFI_TROCA_FROTA order by TROCA_FROTA",
                 kWhereKeyOnly,
                 {"TROCA_FROTA"}},
                {"dspTamFrota",
                 "",
                 "select * from OFI_TAMANHO_FROTA order by TAMANHO_FROTA",
                 kWhereKeyOnly,
                 {"TAMANHO_FROTA"}},
                {"dspImagemCliente",
                 "",
                 "select * from FAT_CLIENTE_IMAGEM where CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "SEQUENCIA"}},
                {"dspTransportadora",
                 "",
                 "select * from FAT_TRANSPORTADORA_CIDADE where CLIENTE = :cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "SEQUENCIA"}},
                {"dspRegiao",
                 "",
                 "select * from FAT_REGIAO where REGIAO is not null order by REGIAO",
                 kWhereKeyOnly,
                 {"REGIAO"}},
                {"dspClienteContato",
                 "",
                 "select * from FAT_CLIENTE_CONTATO where CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "NRO_CONTATO"}},
                {"dspClienteContato2",
                 "",
                 "select * from FAT_CLIENTE_CONTATO where CLIENTE = :Cliente and NRO_CONTATO = :Nro_Contato",
                 kWhereKeyOnly,
                 {"CLIENTE", "NRO_CONTATO"}},
                {"dspClienteConsorcio",
                 "",
                 "",
                 kClientStatement | kWhereKeyOnly,
                 {"CLIENTE", "CLIENTE_CONSORCIO"},
                 {"NOME"}},
                {"dspPerfilFrota", "", "", kClientStatement | kWhereKeyOnly, {"REGIAO"}},
                {"dspClientePagto",
                 "",
                 "select P.*, C.DES_CONDICAO from FAT_CLIENTE_PAGTO P left join FAT_CONDICAO_PAGAMENTO C on "
                 "C.EMPRESA = P.EMPRESA and C.CONDICAO = P.CONDICAO where P.CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "EMPRESA", "CONDICAO"},
                 {"DES_CONDICAO"}},
                {"dspClienteOrigem",
                 "",
                 "select O.*, F.DES_ORIGEM from FAT_CLIENTE_ORIGEM O left join FIN_ORIGEM F on F.EMPRESA = "
                 "O.EMPRESA and F.REVENDA = O.REVENDA and F.ORIGEM = O.ORIGEM where O.CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "EMPRESA", "REVENDA", "ORIGEM"},
                 {"DES_ORIGEM"}},
                {"dspCondicao",
                 "",
                 "select C.*, C.EMPRESA * 100 + C.CONDICAO as CHAVE from FAT_CONDICAO_PAGAMENTO C order by "
                 "C.DES_CONDICAO",
                 kClientStatement | kWhereKeyOnly,
                 {"EMPRESA", "CONDICAO"},
                 {"CHAVE"}},
                {"dspOrigem",
                 "",
                 "select O.*, O.EMPRESA * 10000 + O.REVENDA * 100 + O.ORIGEM as CHAVE from FIN_ORIGEM O order by "
                 "O.DES_ORIGEM",
                 kClientStatement | kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "ORIGEM"},
                 {"CHAVE"}},
                {"dspClienteEvento",
                 "",
                 "select E.*, L.DESCRICAO from FAT_CLIENTE_EVENTOS E left join CAC_LISTA_EVENTOS L on L.EMPRESA = "
                 "E.EMPRESA and L.EVENTO = E.EVENTO where E.CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "EVENTO", "CLIENTE"},
                 {"DESCRICAO"}},
                {"dspClienteRegiao",
                 "",
                 "select R.*, G.DES_REGIAO from FAT_CLIENTE_REGIAO R left join FAT_REGIAO G on G.REGIAO = R.REGIAO "
                 "where R.CLIENTE = :CLIENTE order by G.DES_REGIAO",
                 kWhereKeyOnly,
                 {"CLIENTE", "REGIAO"},
                 {"DES_REGIAO"}},
                {"dspClienteEndereco",
                 "",
                 "select * from FAT_CLIENTE_ENDERECO where CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "NRO_ENDERECO"}},
                {"dspClienteEmail",
                 "",
                 "select * from FAT_CLIENTE_EMAIL where CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "SEQUENCIA"}},
                {"dspClienteAlerta",
                 "",
                 "select * from FAT_CLIENTE_ALERTA where CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "SEQUENCIA"}},
                {"dspClienteLGPD",
                 "",
                 "select L.*, R.RAZAO_SOCIAL from FAT_CLIENTE_LGPD L left join GER_REVENDA R on R.EMPRESA = "
                 "L.EMPRESA and R.REVENDA = L.REVENDA where L.CLIENTE = :Cliente",
                 kWhereKeyOnly,
                 {"CLIENTE", "EMPRESA", "REVENDA"},
                 {"RAZAO_SOCIAL"}},
                {"dspClienteLGPDLog",
                 "",
                 "select L.*, U.NOME as NOME_USUARIO from FAT_CLIENTE_LGPD_LOG L left join GER_USUARIO U on "
                 "U.USUARIO = L.USUARIO where L.CLIENTE = :Cliente and L.EMPRESA = :Empresa and L.REVENDA = :Revenda",
                 kWhereKeyOnly,
                 {"CLIENTE", "EMPRESA", "REVENDA", "OCORRENCIA"},
                 {"NOME_USUARIO"}},
                {"dspsegmento",
                 "",
                 "select S.* from FAT_CLIENTE_SEGMENTO S left join FAT_SEGMENTO G on G.SEGMENTO = S.SEGMENTO where "
                 "S.CLIENTE = :CLIENTE order by G.DES_SEGMENTO",
                 kWhereKeyOnly,
                 {"CLIENTE", "SEGMENTO"}},
                {"dspsegmentos", "", "select * from FAT_SEGMENTO", kWhereKeyOnly, {"SEGMENTO"}},
                {"dspPEC_UNIDADE_CONV_FORNITEM",
                 "",
                 "select U.*, I.ITEM_ESTOQUE_PUB from PEC_UNIDADE_CONV_FORNITEM U left join PEC_ITEM_ESTOQUE I on "
                 "I.EMPRESA = U.EMPRESA and I.ITEM_ESTOQUE = U.ITEM_ESTOQUE where U.CLIENTE = :CLIENTE order by "
                 "U.ITEM_ESTOQUE",
                 kWhereKeyOnly,
                 {"EMPRESA", "CLIENTE", "ITEM_ESTOQUE", "UNIDADE_MEDIDA_CONVERSAO"},
                 {"ITEM_ESTOQUE_PUB"}},
                {"dspMunicipiosReterIsentarISS",
                 "",
                 "select distinct M.CLIENTE, M.COD_MUNICIPIO, M.ISENTAR_ISS, C.CIDADE from FAT_CLIENTE_MUNICIPIO M "
                 "left join FAT_CEP C on C.COD_MUNICIPIO = M.COD_MUNICIPIO where M.CLIENTE = :CLIENTE and "
                 "M.COD_MUNICIPIO in (select CR.COD_MUNICIPIO from FAT_CEP CR join GER_REVENDA R on R.CEP = CR.CEP)",
                 kWhereKeyOnly,
                 {"CLIENTE", "COD_MUNICIPIO", "ISENTAR_ISS"},
                 {"CIDADE"}},
                {"dspMunicipiosRevenda",
                 "",
                 "select distinct C.COD_MUNICIPIO, C.CIDADE from FAT_CEP C join GER_REVENDA R on R.CEP = C.CEP",
                 kWhereKeyOnly,
                 {},
                 {"COD_MUNICIPIO", "CIDADE"}},
                {"dspDependente", "", "select * from FAT_CLIENTE where CLIENTE = :Cliente", kWhereKeyOnly},
                {"dspConDependente", "",
                 "select CLIENTE, NOME, TIPO_DEPENDENTE from FAT_CLIENTE where CLIENTE_TITULAR = :Cliente and "
                 "TIPO_DEPENDENTE in ('C', 'D') order by TIPO_DEPENDENTE",
                 kClientStatement | kWhereKeyOnly},
                {"dspCliente",
                 "",
                 "",
                 kClientStatement | kWhereKeyOnly,
                 {"CLIENTE"},
                 {"CGC_CPF", "DES_TIPOVIA"},
                 MissingKey::Refuse},
                {"dspPesquisaTransportador",
                 "",
                 "",
                 kClientStatement | kWhereKeyOnly,
                 {"CLIENTE"},
                 {"CGC_CPF", "DES_TIPOVIA"},
                 MissingKey::Refuse},
                {"dspConProprietario", "", "", kClientStatement},
                {"dspAux", "", "", kClientStatement},
                {"dspBux", "", "", kClientStatement},
                {"dspCPFs", "", "", kClientStatement},
                {"dspBuscaCliente", "", "", kClientStatement},
            },
        .dataSets = {{"sdsConsultaLoc", ""}, {"sdsConsultaLoc1", ""}},
    };
    return description;
}

const transport::MethodTable& TdmCadClienteServer::OwnMethods() {
    using transport::Method;
    using M = TdmCadClienteServer;
    // The quoted names are the ones clients call by, so renaming a C++ method must leave its text
    // as it is. A new method becomes reachable once it has a row here.
    static const transport::MethodTable table{
        Method("valida_pessoa_fisica", &M::valida_pessoa_fisica),
        Method("valida_pessoa_juridica", &M::valida_pessoa_juridica),
        Method("primeira_categoria", &M::primeira_categoria),
        Method("CPFS_Cadastrados", &M::CPFS_Cadastrados),
    };
    return table;
}

// Whether the session's user holds the function; without the session's
// general-services module the call fails here.
bool TdmCadClienteServer::Permissao(int funcao) {
    // The session's own module is preferred and the dmGeralServer pointer is the fallback. When
    // both are null the call raises instead of answering false, so a missing module is not
    // mistaken for a refused permission.
    TdmGeralServer* geral = RetornadmGeralServer();
    if (!geral) geral = dmGeralServer;
    if (!geral) throw std::runtime_error("Módulo de serviços gerais não disponível nesta sessão.");
    // Without an application object the user is passed as -1, and the answer is left to the
    // general-services module.
    return geral->PermissaoFuncao(Aplicacao ? Aplicacao->Usuario() : -1, funcao);
}

// A failed test does not end the method: it sends its message, sets the result to false and lets
// the next test run. The order is check digits, other holders of the CPF, then the spouse's CPF. A
// CPF with characters that are neither digits nor separators raises from ValorNumerico, so the
// spouse is then not checked.
bool TdmCadClienteServer::valida_pessoa_fisica(const std::string& spfProdutorRural, const std::string& FisJur,
                                               const std::string& pCPF, const std::string& pCPFConjuge, std::int64_t pCliente,
                                               transport::Callback* cbPfMensagem, int& ContadorCPF) {
    bool resultado = true;
    ContadorCPF = 0;
    // The counter tells apart the rows that share one CPF. With counters 1 and 2 stored the next
    // is 3; when no row has the CPF, coalesce gives 0 and the first counter is 1.
    auto proximoContador = [&](std::int64_t cpf) {
        return 1 + Db().Query("select coalesce(max(CONTADOR), 0) from FAT_PESSOA_FISICA where CPF = :Cpf",
                              {{"Cpf", static_cast<long long>(cpf)}})
                       .Scalar<int>();
    };

    // Applies to customers sent as "F" alone, while the search for holders below depends just on a
    // CPF having been given.
    if (FisJur == "F" && !kdt::CPFValido(pCPF, true)) {
        Envia(cbPfMensagem, "mtWarning#$#CPF informado não é válido.");
        resultado = false;
    }

    if (!pCPF.empty()) {
        const std::int64_t cpf = ValorNumerico(pCPF);
        // The permission is asked first, so a session without general services fails here whatever
        // the CPF is. With function 83 a CPF of zero gets the next counter among the rows stored
        // with zero, and no search for other holders is made. Without it, zero is searched for
        // like any other number.
        if (Permissao(83) && cpf == 0) {
            ContadorCPF = proximoContador(cpf);
        } else {
            // The starting value is the counter the customer already has; a customer without a row
            // yet stays at 0.
            if (auto proprio = Db().Query("select CONTADOR from FAT_PESSOA_FISICA where CLIENTE = :Cliente",
                                          {{"Cliente", pCliente}})
                                   .OptionalScalar<int>()) {
                ContadorCPF = *proprio;
            }
            // The customer's own row may be in this list, which is why the loop skips it by code.
            const auto titulares =
                Db().Query(
                        "select P.CLIENTE, C.PRODUTOR_RURAL from FAT_PESSOA_FISICA P "
                        "left join FAT_CLIENTE C on C.CLIENTE = P.CLIENTE where P.CPF = :Cpf order by P.CLIENTE",
                        {{"Cpf", static_cast<long long>(cpf)}})
                    .Rows();
            for (const db::Row& titular : titulares) {
                if (titular["CLIENTE"].AsInt64() == pCliente) continue;
                const std::string rural =
                    titular["PRODUTOR_RURAL"].IsNull() ? "" : titular["PRODUTOR_RURAL"].AsString();
                // Two people may share a CPF just when both are rural producers. A null flag, or a
                // holder with no FAT_CLIENTE row behind the left join, reads as "" and so counts
                // as not rural.
                if (rural != "S" || spfProdutorRural != "S") {
                    Envia(cbPfMensagem, "mtWarning#$#CNPJ/CPF informado já cadastrado.");
                    resultado = false;
                    // One conflict settles the answer, so the client gets a single message however
                    // many holders follow.
                    break;
                }
            }
            // Reached with holders when each of the others is a rural producer like this customer:
            // holders at 1 and 2 give 3. The result also remembers a failed check-digit test from
            // above, and in that case the counter read earlier is kept.
            if (!titulares.empty() && resultado) ContadorCPF = proximoContador(cpf);
        }
    }

    // The spouse's CPF has its check digits tested and no search for other holders. The test runs
    // even after the customer's own CPF was refused, so both messages can appear in one call.
    if (!pCPFConjuge.empty() && !kdt::CPFValido(pCPFConjuge, true)) {
        Envia(cbPfMensagem, "mtWarning#$#CPF informado do conjuge não é válido.");
        resultado = false;
    }
    return resultado;
}

// Works in an order that matters: check digits, other holders of the CNPJ, counter, state, and
// last the state registration. The holder search may set the public-body flag that the
// registration rules read, and the registration can be tested only once the state is known. Failed
// tests add up as in valida_pessoa_fisica, and the output parameters are filled even when the
// answer is false.
bool TdmCadClienteServer::valida_pessoa_juridica(transport::Callback* cbPfMensagem, const std::string& pCGC,
                                                 const std::string& pCliente, std::string& pInscricaoEstadual,
                                                 int& ContadorCNPJ, const std::string& pUF, int pIndicadorInscEst) {
    bool resultado = true;
    ContadorCNPJ = 0;
    // Stays "N" unless a repeated CNPJ is accepted below, when it takes the flag of the other
    // holder. "S" switches off both the filling in and the testing of the state registration.
    std::string orgaoPublico = "N";
    // Converted before anything is sent, so a malformed customer code fails the call without
    // leaving half of the messages on the client.
    const std::int64_t cliente = CodigoCliente(pCliente);
    // Same numbering as for the CPF, over the legal persons' table: the highest counter stored for
    // that CNPJ plus 1, or 1 when it is new.
    auto proximoContador = [&](std::int64_t cgc) {
        return 1 + Db().Query("select coalesce(max(CONTADOR), 0) from FAT_PESSOA_JURIDICA where CGC = :Cgc",
                              {{"Cgc", static_cast<long long>(cgc)}})
                       .Scalar<int>();
    };
    // Reads the customer's stored row. It is used when a CNPJ was given and again further down,
    // where the counter may still be missing.
    auto proprio = [&]() {
        return Db()
            .Query("select CGC, CONTADOR from FAT_PESSOA_JURIDICA where CLIENTE = :Cliente", {{"Cliente", cliente}})
            .OptionalRow();
    };

    if (!kdt::CGCValido(pCGC)) {
        Envia(cbPfMensagem, "mtWarning#$#CNPJ informado não é válido.");
        resultado = false;
    }

    if (!pCGC.empty() && pCGC != kCNPJZerado) {
        const std::int64_t cgc = ValorNumerico(pCGC);
        const auto linha = proprio();
        // Left empty for a customer without a row or with a null CGC. An empty optional differs
        // from every number, so the comparison below then starts the search for other holders.
        std::optional<std::int64_t> cgcGuardado;
        if (linha) {
            if (!(*linha)["CONTADOR"].IsNull()) ContadorCNPJ = (*linha)["CONTADOR"].AsInteger();
            if (!(*linha)["CGC"].IsNull()) cgcGuardado = (*linha)["CGC"].AsInt64();
        }
        // An unchanged CNPJ skips the search, so a customer who already shares one can be saved
        // again by a user without function 155 and keeps the stored counter.
        if (cgcGuardado != cgc) {
            // Looks at the other holder with the lowest customer code. If nobody else has the
            // CNPJ, min gives null, the outer comparison matches no row and the CNPJ counts as
            // free.
            const auto outro = Db().Query(
                                       "select EH_ORGAO_PUBLICO from FAT_PESSOA_JURIDICA where CLIENTE = (select "
                                       "min(CLIENTE) from FAT_PESSOA_JURIDICA where CGC = :Cgc and CLIENTE <> "
                                       ":Cliente)",
                                       {{"Cgc", static_cast<long long>(cgc)}, {"Cliente", cliente}})
                                   .OptionalRow();
            if (outro) {
                if (Permissao(155)) {
                    // A null flag becomes "", which the rules below treat the same as "N" because
                    // they compare with "S" alone.
                    orgaoPublico = (*outro)["EH_ORGAO_PUBLICO"].IsNull() ? "" : (*outro)["EH_ORGAO_PUBLICO"].AsString();
                    // Replaces the stored counter, which belonged to the previous CNPJ. If the new
                    // one is already held with counter 1, this customer gets 2.
                    ContadorCNPJ = proximoContador(cgc);
                } else {
                    Envia(cbPfMensagem, "mtError#$#" + fmt::format("Usuário não possui permissão para esta função.\r\n"
                                                                   "Função [{}].",
                                                                   kFuncao155));
                    // The refusal does not touch the counter, which keeps the value stored under
                    // the old CNPJ, or 0 for a new customer.
                    resultado = false;
                }
            }
        }
    } else if (Permissao(83)) {
        // Customers without a CNPJ are numbered together under CGC 0, so each next one gets the
        // highest counter of that group plus 1.
        ContadorCNPJ = proximoContador(0);
    } else {
        Envia(cbPfMensagem, "mtWarning#$#CNPJ informado não é válido.");
        resultado = false;
    }

    // Matters above all when the CNPJ was empty or zeros and function 83 was refused: that path
    // has not read the customer's row, so its stored counter is fetched here. Without a row the
    // counter stays 0.
    if (ContadorCNPJ <= 0) {
        if (const auto linha = proprio(); linha && !(*linha)["CONTADOR"].IsNull()) {
            ContadorCNPJ = (*linha)["CONTADOR"].AsInteger();
        }
    }

    // The state sent by the client wins. The stored addresses are consulted just when it is blank.
    std::string uf = kdt::Trim(pUF);
    if (uf.empty()) {
        if (const auto dados = Db().Query("select ENDERECO_MALA, UF_COBRANCA, UF_ENTREGA from FAT_CLIENTE where "
                                          "CLIENTE = :Cliente",
                                          {{"Cliente", cliente}})
                                   .OptionalRow()) {
            // Value 2 in ENDERECO_MALA selects the billing state. Any other value, null included,
            // selects the delivery state.
            const db::Value& mala = (*dados)["ENDERECO_MALA"];
            const db::Value& coluna =
                !mala.IsNull() && mala.AsInteger() == 2 ? (*dados)["UF_COBRANCA"] : (*dados)["UF_ENTREGA"];
            if (!coluna.IsNull()) uf = kdt::Trim(coluna.AsString());
        }
        // With no state there is no rule to test against, so the registration becomes "ISENTO",
        // replacing even one the client sent. This also guarantees that the validator further down
        // is not called with an empty state.
        if (uf.empty()) pInscricaoEstadual = "ISENTO";
    }

    // Fills in an empty registration when the indicator is 1, except for SC and for a public body.
    // For those the field stays empty, and the test below then passes over it.
    if (uf != "SC" && orgaoPublico != "S" && pIndicadorInscEst == 1 && pInscricaoEstadual.empty()) {
        pInscricaoEstadual = "ISENTO";
    }

    // The trimmed copy serves just to recognise a registration made up of blanks. The validator
    // and the client get the text as it was sent.
    const std::string inscricao = kdt::Trim(pInscricaoEstadual);
    // The comparison with "ISENTO" is exact, so "isento" in small letters goes on to the
    // validator. An "ISENTO" filled in above skips the test.
    const bool testa = uf != "SC" && orgaoPublico != "S" && pInscricaoEstadual != "ISENTO" && !inscricao.empty();
    if (testa && !kdt::InscEstValida(pInscricaoEstadual, uf)) {
        Envia(cbPfMensagem,
              "mtError#$#" + fmt::format("Inscrição Estadual informada não é válida para o Estado [{}]\r\n"
                                         "Informe uma Inscrição válida ou a palavra ISENTO",
                                         uf));
        resultado = false;
    }
    return resultado;
}

int TdmCadClienteServer::primeira_categoria() {
    // The condition leaves out negative categories: with -1, 3 and 5 stored the answer is 3. Over
    // no rows min still returns one row holding null, so the 0 depends on OptionalScalar giving no
    // value for a null.
    return Db()
        .Query("select min(CATEGORIA) from FAT_CATEGORIA_CLIENTE where CATEGORIA > -1")
        .OptionalScalar<int>()
        .value_or(0);
}

int TdmCadClienteServer::CPFS_Cadastrados(std::int64_t CodCliente) {
    const auto cpf = Db().Query("select CPF from FAT_PESSOA_FISICA where CLIENTE = :Cliente", {{"Cliente", CodCliente}})
                         .OptionalScalar<long long>();
    // Tests whether a CPF is present and not whether it is zero: a stored CPF of 0 goes on and
    // counts the customers who share that zero.
    if (!cpf) return 0;
    // The customer's own row is part of the count, so 1 means nobody else has the CPF and 2 or
    // more means it is shared.
    return Db().Query("select count(*) from FAT_PESSOA_FISICA where CPF = :Cpf", {{"Cpf", *cpf}}).Scalar<int>();
}

}  // namespace dms
