// The bank's Credline vehicle-financing line as the classified-ads service
// relays it: the financing transaction of a proposal or form (service 60),
// the simulation by term (61 and the simulation from values) and the state
// of a transaction (62).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "dms/db/connection.h"
#include "dms/icarros/codigos_financiamento.h"
#include "dms/icarros/icarros_metodos.h"
#include "kdt/documentos.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "servico_comum.h"
#include "zuredaduvoz/zuredaduvoz.h"

namespace dms {

namespace {

using icarros::Extended;
using icarros::Json;
using icarros::Variante;

// Given to the user through MensagemErro by both simulations, before a request is built.
constexpr const char* kMensagemCpf = "Para realizar a simulação do Itaú é necessário informar o CPF do cliente.";
// The one text with which both simulations report an exception, whatever its cause.
constexpr const char* kErroSimulacao = "Erro ao processar serviço [Simulação Transação Credline]. ";
// The term, in instalments, that Pedido uses when it is given 0.
constexpr int kPrazoPadrao = 48;

// Readers of a row's columns; a null reads as empty, 0 or day 0.
double Numero(const db::Row& r, const char* coluna) {
    const db::Value& v = r[coluna];
    return v.IsNull() ? 0.0 : v.AsFloat();
}
// The column is read as a floating number and rounded to the nearest whole. Documents of 14 digits
// are still exact in a double, so a CNPJ survives the trip. An overload further down takes a plain
// double and returns a packet value.
std::int64_t Inteiro(const db::Row& r, const char* coluna) { return std::llround(Numero(r, coluna)); }
std::string Texto(const db::Row& r, const char* coluna) {
    const db::Value& v = r[coluna];
    return v.IsNull() ? std::string() : v.AsString();
}
icarros::TData Data(const db::Row& r, const char* coluna) {
    const db::Value& v = r[coluna];
    // Day 0 is 1899-12-30 in the request's text; service 60 removes that date after serialising,
    // so a null date column does not go out as a real date.
    return icarros::TData{v.IsNull() ? 0.0 : v.AsDateTime()};
}
// A column as the variant of a request: null when the column is null.
Variante Variavel(const db::Row& r, const char* coluna) {
    const db::Value& v = r[coluna];
    // Keeps a missing value apart from 0: the member goes out as null, where Numero would give 0.
    // It reads the column as a number, so it suits numeric columns only.
    if (v.IsNull()) return Json();
    return Json(v.AsFloat());
}

// Readers of a reply's variants: null or nothing reads as 0, "" or False.
double NumeroDe(const Variante& v) {
    // The kinds are tested one after another: 12.5 gives 12.5, true gives 1 and a text is
    // converted. An object or a list falls through to 0.
    if (!v || v->is_null()) return 0.0;
    if (v->is_number()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_string()) return kdt::StrToFloat(v->get<std::string>());
    return 0.0;
}
std::string TextoDe(const Variante& v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return v->get<std::string>();
    // Whole numbers are taken before the general number case, so 12 becomes "12" without passing
    // through a double, which would lose digits in long ids.
    if (v->is_number_integer()) return std::to_string(v->get<long long>());
    if (v->is_number()) return kdt::FloatToStr(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? "True" : "False";
    // What is left is a list or an object, returned as its JSON text.
    return v->dump();
}
bool LogicoDe(const Variante& v) {
    if (!v || v->is_null()) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    // Text is left to StrToBool; booleans and numbers have been answered above.
    return kdt::StrToBool(TextoDe(v));
}

// "PHYSICAL_PERSON" when the seller document is a valid CPF, else "LEGAL_PERSON".
std::string TipoVendedor(std::int64_t documento) {
    return kdt::CPFValido(std::to_string(documento)) ? "PHYSICAL_PERSON" : "LEGAL_PERSON";
}

// The test for 0 catches a buyer without a CPF, since a null column reads as 0 through Inteiro.
bool CpfAceito(std::int64_t cpf) { return cpf != 0 && kdt::CPFValido(std::to_string(cpf)); }

// The financing asked for, with the members every request shares.
std::unique_ptr<icarros::TOperationRequestClassCredLine> Pedido(std::int64_t vendedor, const std::string& modelo,
                                                                int anoModelo, int anoFabricacao, double valVeiculo,
                                                                double valAcessorios, double valEntrada, int prazo,
                                                                bool novo) {
    // Both ways into a financing request end here, one from the query's row and one from loose
    // values, so a member set here applies to the transaction and to both simulations.
    auto p = std::make_unique<icarros::TOperationRequestClassCredLine>();
    p->vehicleSellerType = TipoVendedor(vendedor);
    p->vehicleSellerDocument = static_cast<Extended>(vendedor);
    p->vehicleModel = modelo;
    p->vehicleModelYear = anoModelo;
    p->vehicleManufactureYear = anoFabricacao;
    p->vehicleValue = valVeiculo;
    p->accessoriesValue = valAcessorios;
    p->upfrontValue = valEntrada;
    // Only 0 is replaced by the default: a form without a term is simulated with 48, and a term of
    // 36 goes as 36.
    p->installments = prazo == 0 ? kPrazoPadrao : prazo;
    p->iofFree = false;
    p->icmsFree = false;
    p->ipiFree = false;
    p->newVehicle = novo;
    // Insurance is always asked for, and the instalments worked out from the replies add its share
    // to the vehicle's instalment.
    p->financeProtectionInsurance = true;
    return p;
}

std::unique_ptr<icarros::TOperationRequestClassCredLine> PedidoDaConsulta(const db::Row& r, double valVeiculo,
                                                                          double valAcessorios, double valEntrada,
                                                                          int prazo) {
    // Relies on column names that both origins of MontaSQLCredline supply. A null seller document
    // becomes 0, null years become 0, and the vehicle is new only when NOVO_USADO is "N" after
    // trimming.
    return Pedido(Inteiro(r, "CPFCNPJ_AUTORIZADO_CREDLINE"), Texto(r, "DES_MODELO"),
                  static_cast<int>(Inteiro(r, "ANO_MODELO")), static_cast<int>(Inteiro(r, "ANO_FABRICACAO")),
                  valVeiculo, valAcessorios, valEntrada, prazo, kdt::Trim(Texto(r, "NOVO_USADO")) == "N");
}

// The professional data of the financed person or of the spouse.
std::unique_ptr<icarros::TProfessionalDataClassCredline> DadosProfissionais(const db::Row& r) {
    // Used on the buyer's row and on the spouse's row, so both queries must return OCUPACAO,
    // PROFISSAO, EMPREGO_ATUAL, DTA_ADMISSAO and VAL_RENDA_MENSAL under these names.
    auto d = std::make_unique<icarros::TProfessionalDataClassCredline>();
    d->occupation = icarros::RetornaOcupacao(Texto(r, "OCUPACAO"));
    d->profession = icarros::RetornaProfissao(Texto(r, "PROFISSAO"));
    d->companyName = Json(Texto(r, "EMPREGO_ATUAL"));
    // The admission date is passed as a day number; a null date arrives as day 0.
    d->companyTime = Json(icarros::RetornaTempoEmpresa(Data(r, "DTA_ADMISSAO").dias));
    d->income = Numero(r, "VAL_RENDA_MENSAL");
    return d;
}

// The postcode is stored as a number and loses its leading zeros, which are put back here: 1310100
// becomes "01310100". A null column gives "00000000".
std::string Cep(std::int64_t cep) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%08lld", static_cast<long long>(cep));
    return texto;
}

// The residential address: the delivery address without a number when the
// mail goes there, else the billing address with number "0".
std::unique_ptr<icarros::TResidentialAddressClassCredLine> Endereco(const db::Row& r) {
    auto e = std::make_unique<icarros::TResidentialAddressClassCredLine>();
    // Only the value 1 selects the delivery address; a null reads as 0 and so takes the billing
    // address.
    const bool entrega = Inteiro(r, "ENDERECO_MALA") == 1;
    // Builds the column name from its base: "CEP" gives "CEP_ENTREGA" or "CEP_COBRANCA". It
    // returns a temporary string, whose c_str() lasts just long enough for the call it is passed
    // to, so the pointer must not be kept in a variable.
    const auto coluna = [&](const char* base) { return std::string(base) + (entrega ? "_ENTREGA" : "_COBRANCA"); };
    e->zipCode = Cep(Inteiro(r, coluna("CEP").c_str()));
    e->address = Texto(r, coluna("LOGRADOURO").c_str());
    e->complement = Texto(r, coluna("COMPLEMENTO").c_str());
    e->neighborhood = Texto(r, coluna("BAIRRO").c_str());
    e->city = Texto(r, coluna("MUNICIPIO").c_str());
    e->state = Texto(r, coluna("UF").c_str());
    e->country = "BR";
    if (!entrega) e->number = "0";
    return e;
}

// The column is trimmed, then compared in upper case; a null, a blank or another letter gives
// "UNDEFINED".
std::string Genero(const std::string& sexo) {
    const std::string s = kdt::Trim(sexo);
    if (s == "M") return "MALE";
    if (s == "F") return "FEMALE";
    return "UNDEFINED";
}

// The search restarts from the beginning after each removal, so a piece formed by joining the two
// sides goes as well: removing "ab" from "aabb" leaves nothing. The piece must not be empty, or
// the loop would not end.
std::string RemoveTodos(std::string texto, const std::string& trecho) {
    for (std::size_t p; (p = texto.find(trecho)) != std::string::npos;) texto.erase(p, trecho.size());
    return texto;
}

// The word of an origin in the messages.
std::string PalavraOrigem(const std::string& origem) {
    if (origem == "P") return "Proposta";
    if (origem == "F") return "Formação de preço";
    return {};
}

// A whole number as an integer of the packet, any other as it is.
nlohmann::json Inteiro(double v) {
    // Lets a term of 48.0 enter the packet as 48 while 48.5 stays as it is. Below 9e15 a double
    // still holds whole numbers exactly, and the test for finite values comes first because
    // converting an infinity to an integer is undefined.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15) return static_cast<std::int64_t>(v);
    return v;
}

// Floating division by zero gives an infinity or a NaN without raising anything, so the result is
// checked afterwards and turned into an exception.
double Finito(double v) {
    if (!std::isfinite(v)) throw std::runtime_error("Divisão por zero.");
    return v;
}

}  // namespace

// Reads the one row that service 60 and service 61 build on. An unknown origin throws, while a
// proposal or form that is not found gives an empty optional, which both callers take as nothing
// to do.
std::optional<db::Row> TICarrosMetodosClass::LeDadosCredline(int empresa, int revenda, int proposta, int sequencia,
                                                            const std::string& origem) {
    const ConsultaCredline consulta = MontaSQLCredline(empresa, revenda, proposta, sequencia, origem);
    if (consulta.sql.empty()) throw std::runtime_error("Origem da requisição inválida: [" + origem + "].");
    return Conexao().Query(consulta.sql, consulta.params).FirstRow();
}

// Sends the buyer, the vehicle and the financing asked for, then stores the transaction's id on
// the proposal or form. The id is stored only after a reply with status "OK", and service 62 needs
// such an id to ask for the transaction's state.
void TICarrosMetodosClass::ICarrosServico60(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                            int pProposta, int pSequencia, const std::string& pOrigem,
                                            double pValVeiculo, double pValAcessorios, double pValEntrada,
                                            int pPrazo) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    if (!UsaItau()) return;
    try {
        const std::optional<db::Row> linha = LeDadosCredline(pEmpresa, pRevenda, pProposta, pSequencia, pOrigem);
        // Without a row no request is sent and no error is raised.
        if (!linha) return;
        const db::Row& r = *linha;
        // Checked before the request is built, as this document becomes the seller's. The message
        // names two dealerships: the one in the row, whose record lacks the document, and the one
        // that made the request, which can differ for a form because it is found by its sequence
        // alone.
        if (Inteiro(r, "CPFCNPJ_AUTORIZADO_CREDLINE") == 0)
            throw std::runtime_error("\r\nO CNPJ Credenciado Credline não foi informado na empresa [" +
                                     std::to_string(Inteiro(r, "EMPRESA")) + "." +
                                     std::to_string(Inteiro(r, "REVENDA")) + "].\r\n" +
                                     "Verifique esta informação no cadastro de empresas e revendas aba "
                                     "<iCarros/Itaú>.\r\n" +
                                     "Origem da requisição na empresa [" + std::to_string(pEmpresa) + "." +
                                     std::to_string(pRevenda) + "] - [" + PalavraOrigem(pOrigem) + "].");

        icarros::TEnvioServico60Class envio;
        envio.CNPJ = RetornaCNPJRevenda(pEmpresa, pRevenda);
        envio.Transacao = std::make_unique<icarros::TTransacaoClassCredLine>();
        // The query selects this column as null for both origins, so the id goes out as null.
        envio.Transacao->id = r["ID_CREDLINE"].IsNull() ? Json() : Json(Texto(r, "ID_CREDLINE"));

        auto cliente = std::make_unique<icarros::TClientClassCredLine>();
        cliente->cpf = static_cast<Extended>(Inteiro(r, "CPF"));
        cliente->name = Texto(r, "NOME");
        cliente->email = Texto(r, "E_MAIL");
        cliente->motherName = Texto(r, "NOME_MAE");
        cliente->fatherName = Texto(r, "NOME_PAI");
        cliente->birthDate = Data(r, "DTA_NASCIMENTO");
        cliente->nationality = Texto(r, "NACIONALIDADE");
        cliente->gender = Genero(Texto(r, "SEXO"));
        // The lookup returns a variant; TextoDe flattens it, so a degree that maps to null is sent
        // as an empty text.
        cliente->graduation = TextoDe(icarros::RetornaFormacaoAcademica(static_cast<int>(Inteiro(r, "FORMACAO_ACADEMICA"))));
        cliente->maritalStatus = icarros::RetornaEstadoCivil(static_cast<int>(Inteiro(r, "ESTADO_CIVIL")));
        // The spouse is looked up only when the translated marital status is exactly "MARRIED".
        if (TextoDe(cliente->maritalStatus) == "MARRIED") {
            // The spouse is a customer of their own, marked as dependant type 'C' and pointing to
            // the buyer as holder. Being registered as a natural person is required by the join;
            // without such a row the request goes out with no partner.
            const std::optional<db::Row> conjuge =
                Conexao()
                    .Query("select CLI.NOME, FPF.CPF, FPF.DTA_NASCIMENTO, FPF.VAL_RENDA_MENSAL, FPF.OCUPACAO, "
                           "FPF.EMPREGO_ATUAL, FPF.DTA_ADMISSAO, PRF.DES_PROFISSAO as PROFISSAO "
                           "from FAT_CLIENTE CLI "
                           "join FAT_PESSOA_FISICA FPF on FPF.CLIENTE = CLI.CLIENTE "
                           "left join FAT_PROFISSAO PRF on PRF.PROFISSAO = FPF.PROFISSAO "
                           "where CLI.TIPO_DEPENDENTE = 'C' and CLI.CLIENTE_TITULAR = :Cliente",
                           {{"Cliente", Inteiro(r, "CLIENTE")}})
                    .FirstRow();
            if (conjuge) {
                auto parceiro = std::make_unique<icarros::TMaritalPartnerCredLine>();
                parceiro->fullName = Texto(*conjuge, "NOME");
                parceiro->cpf = static_cast<Extended>(Inteiro(*conjuge, "CPF"));
                parceiro->incomeTotalValue = Numero(*conjuge, "VAL_RENDA_MENSAL");
                parceiro->birthDate = Data(*conjuge, "DTA_NASCIMENTO");
                // Works on the spouse's row because its query gives the profession the same alias
                // as the buyer's query.
                parceiro->professionalData = DadosProfissionais(*conjuge);
                cliente->maritalPartner = std::move(parceiro);
            }
        }
        // A blank identity number leaves the list of documents empty instead of sending an entry
        // without a number.
        if (!kdt::Trim(Texto(r, "IDENTIDADE")).empty()) {
            auto documento = std::make_unique<icarros::TIdentityDocumentsClassCredLine>();
            documento->documentType = "RG";
            documento->documentNumber = Texto(r, "IDENTIDADE");
            documento->documentIssuer = icarros::RetornaOrgaoExpedidor(Texto(r, "ORGAO_EXPEDIDOR_ID"));
            cliente->identityDocuments.push_back(std::move(documento));
        }
        // Each phone is added only when it has a number, so the list may hold none, one or two.
        // The query returns one country column, PAIS_CELULAR, which serves the landline as well
        // and stays null when it is null.
        if (Numero(r, "TELEFONE") >= 1) {
            auto fone = std::make_unique<icarros::TPersonalPhonesClassCredLine>();
            fone->countryCode = Variavel(r, "PAIS_CELULAR");
            fone->areaCode = static_cast<std::int32_t>(Inteiro(r, "DDD_TELEFONE"));
            fone->number = Numero(r, "TELEFONE");
            fone->extension = Numero(r, "RAMAL");
            fone->phoneType = "LANDLINE";
            cliente->personalPhones.push_back(std::move(fone));
        }
        // The mobile follows the landline in the list and has no extension set.
        if (Numero(r, "CELULAR") > 0) {
            auto fone = std::make_unique<icarros::TPersonalPhonesClassCredLine>();
            fone->countryCode = Variavel(r, "PAIS_CELULAR");
            fone->areaCode = static_cast<std::int32_t>(Inteiro(r, "DDD_CELULAR"));
            fone->number = Numero(r, "CELULAR");
            fone->phoneType = "MOBILE";
            cliente->personalPhones.push_back(std::move(fone));
        }
        cliente->residentialAddress = Endereco(r);
        cliente->professionalData = DadosProfissionais(r);
        // Set to null on the buyer's block only; the spouse's block, filled by the same helper, is
        // left as its class creates it.
        cliente->professionalData->brazilianCNPJ = Json();
        // The ownership of the buyer moves into the request here, so cliente must not be used
        // below this line.
        envio.Transacao->client = std::move(cliente);
        envio.Transacao->operationRequest = PedidoDaConsulta(r, pValVeiculo, pValAcessorios, pValEntrada, pPrazo);

        // Dates never set (day 0) lose their date part.
        sPvEnvio = RemoveTodos(envio.AsJSON(false, false), "1899-12-30");
        sPvRetorno = zuredaduvoz::DLL_Integra_iCarros(60, sPvEnvio);
        // Comes before the reply is parsed, so the two texts have been handed over even when the
        // parsing then fails.
        GravaArquivosServico(sPvEnvio, sPvRetorno, 60);
        icarros::TRetornoServico60Class retorno;
        retorno.AssignFromJSON(sPvRetorno);
        // A reply without a result, with another status or without an id ends the service quietly
        // and leaves the stored id unchanged.
        if (!retorno.Retorno || retorno.Retorno->status != "OK" || retorno.Retorno->id.empty()) return;
        // The other branch can only mean a form, because LeDadosCredline has already thrown for
        // origins other than "P" and "F".
        if (pOrigem == "P")
            Conexao().Execute(
                "update VEI_PROPOSTA set ID_CREDLINE = :Id "
                "where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta",
                {{"Id", retorno.Retorno->id}, {"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Proposta", pProposta}});
        else
            Conexao().Execute("update VEI_FORMACAO set ID_CREDLINE = :Id where SEQUENCIA = :Sequencia",
                              {{"Id", retorno.Retorno->id}, {"Sequencia", pSequencia}});
    } catch (const std::exception& e) {
        Falha("Informações transação", e.what());
    }
}

// Simulates the terms for a stored proposal or form. What the user can put right, such as a
// missing CPF, comes back in MensagemErro with a normal return; a technical failure is thrown. The
// packet in pcdsPrazo is replaced only when the simulation reaches its end.
void TICarrosMetodosClass::ICarrosServico61(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                            int pProposta, int pSequencia, const std::string& pOrigem,
                                            double pValVeiculo, double pValAcessorios, double pValEntrada,
                                            nlohmann::json& pcdsPrazo, std::string& MensagemErro) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    if (!UsaItau()) return;
    try {
        const std::optional<db::Row> linha = LeDadosCredline(pEmpresa, pRevenda, pProposta, pSequencia, pOrigem);
        if (!linha) return;
        const db::Row& r = *linha;
        const std::int64_t cpf = Inteiro(r, "CPF");
        if (!CpfAceito(cpf)) {
            MensagemErro = kMensagemCpf;
            return;
        }
        // Comes before the request is built, so a vehicle whose model year is refused costs no
        // call to the bank.
        if (!icarros::VerificaAnoFinanciavel(static_cast<int>(Inteiro(r, "ANO_MODELO")), MensagemErro)) return;
        icarros::TEnvioServico61Class envio;
        envio.CNPJ = RetornaCNPJRevenda(pEmpresa, pRevenda);
        envio.CPF = static_cast<Extended>(cpf);
        // The term comes from the stored row, not from the caller. A null reads as 0, which Pedido
        // then turns into 48.
        envio.Transacao =
            PedidoDaConsulta(r, pValVeiculo, pValAcessorios, pValEntrada, static_cast<int>(Inteiro(r, "PRAZO")));
        SimulaFinanciamento(envio, pValVeiculo, pValEntrada, pcdsPrazo, MensagemErro);
    } catch (const std::exception&) {
        // The same fixed text goes into the object's error state and into the new exception, so a
        // caller reading either one sees the same message.
        oPvErro.Erro = kErroSimulacao;
        throw std::runtime_error(oPvErro.Erro);
    }
}

// The same simulation without a proposal or form: the vehicle's values come from the caller, and
// only the CPF, the seller's document and the model's name are read from the database. It ends in
// the same SimulaFinanciamento, so both give the same packet.
void TICarrosMetodosClass::ICarrosSimulacao61(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                              std::int64_t pCliente, int pAnoFabricacao, int pAnoModelo, int pPrazo,
                                              const std::string& pCodModelo, const std::string& pNovoUsado,
                                              double pValVeiculo, double pValAcessorios, double pValEntrada,
                                              nlohmann::json& pcdsPrazo, std::string& MensagemErro) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    if (!UsaItau()) return;
    try {
        const std::optional<double> cpfLido =
            Conexao()
                .Query("select CPF from FAT_PESSOA_FISICA where CLIENTE = :Cliente", {{"Cliente", pCliente}})
                .OptionalScalar<double>();
        // A customer without a row as a natural person gives 0, which CpfAceito refuses, so the
        // user gets the message about the CPF.
        const std::int64_t cpf = std::llround(cpfLido.value_or(0.0));
        if (!CpfAceito(cpf)) {
            MensagemErro = kMensagemCpf;
            return;
        }
        if (!icarros::VerificaAnoFinanciavel(pAnoModelo, MensagemErro)) return;
        const std::optional<double> vendedor =
            Conexao()
                .Query("select CPFCNPJ_AUTORIZADO_CREDLINE from GER_REVENDA where EMPRESA = :Empresa and "
                       "REVENDA = :Revenda",
                       {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                .OptionalScalar<double>();
        // Family and brand are inner joins although no column of theirs is read: a model without
        // either gives no name, and the request then carries an empty one.
        const std::optional<std::string> modelo =
            Conexao()
                .Query("select MDL.DES_MODELO from VEI_MODELO MDL "
                       "join VEI_FAMILIA FAM on FAM.EMPRESA = MDL.EMPRESA and FAM.FAMILIA = MDL.FAMILIA "
                       "join GER_MARCA MAR on cast(MAR.MARCA as varchar(10)) = FAM.MARCA "
                       "where MDL.EMPRESA = :Empresa and MDL.MODELO = :Modelo",
                       {{"Empresa", pEmpresa}, {"Modelo", pCodModelo}})
                .OptionalScalar<std::string>();
        icarros::TEnvioServico61Class envio;
        envio.CNPJ = RetornaCNPJRevenda(pEmpresa, pRevenda);
        envio.CPF = static_cast<Extended>(cpf);
        // A seller's document that is not found is sent as 0. The term passes through Pedido, so a
        // caller giving 0 simulates 48 instalments.
        envio.Transacao = Pedido(std::llround(vendedor.value_or(0.0)), modelo.value_or(std::string()), pAnoModelo,
                                 pAnoFabricacao, pValVeiculo, pValAcessorios, pValEntrada, pPrazo,
                                 kdt::Trim(pNovoUsado) == "N");
        SimulaFinanciamento(envio, pValVeiculo, pValEntrada, pcdsPrazo, MensagemErro);
    } catch (const std::exception&) {
        oPvErro.Erro = kErroSimulacao;
        throw std::runtime_error(oPvErro.Erro);
    }
}

// Sends the request and turns the options in the reply into rows of the caller's packet, one for
// each term offered. The caller's packet defines the fields and their order; the rows are built in
// a copy that replaces it at the end. When the bank offers no option, the packet comes back
// without rows and its reasons are added to MensagemErro.
void TICarrosMetodosClass::SimulaFinanciamento(const icarros::TEnvioServico61Class& envio, double valVeiculo,
                                               double valEntrada, nlohmann::json& pcdsPrazo,
                                               std::string& MensagemErro) {
    sPvEnvio = envio.AsJSON(false, false);
    sPvRetorno = zuredaduvoz::DLL_Integra_iCarros(61, sPvEnvio);
    GravaArquivosServico(sPvEnvio, sPvRetorno, 61);
    icarros::TRetornoServico61Class retorno;
    retorno.AssignFromJSON(sPvRetorno);
    const auto& status = icarros::StatusDa(retorno);
    // The description must be exactly "Ok". Anything else is passed on as the message, and the
    // packet keeps the rows it came with.
    if (!retorno.Retorno || status.Descricao != "Ok") {
        MensagemErro = status.Descricao;
        return;
    }

    // The caller's fields, without its rows.
    if (!pcdsPrazo.is_object() || !pcdsPrazo.contains("fields") || !pcdsPrazo["fields"].is_array())
        throw std::runtime_error("Pacote de prazos sem a definição dos campos.");
    // A copy, so an exception halfway leaves the caller's packet whole instead of partly filled.
    nlohmann::json pacote = pcdsPrazo;
    pacote["rows"] = nlohmann::json::array();
    // A reference into the copy. It stays valid while rows are added, because the key "rows"
    // already exists and no other key is added to the object.
    const nlohmann::json& campos = pacote["fields"];
    const auto posicao = [&](const char* nome) {
        // The field's place in the list is also its place in a row. Names are compared without
        // regard to case, and entries that are not objects are passed over.
        for (std::size_t i = 0; i < campos.size(); ++i)
            if (campos[i].is_object() && kdt::SameText(campos[i].value("name", std::string()), nome)) return i;
        // A field the rows need but the caller did not define makes the whole simulation fail
        // instead of being dropped silently.
        throw std::runtime_error(std::string("Campo não encontrado no pacote de prazos: ") + nome + ".");
    };

    const icarros::TFinanceOperationDetailsClass& detalhes = *retorno.Retorno;
    if (detalhes.financeOperationOptions.empty()) {
        // The same reply text is read a second time with another class, because without options
        // its Retorno has the shape of a list of errors.
        icarros::TRetornoErroServico61Class erro;
        erro.AssignFromJSON(sPvRetorno);
        if (erro.Retorno) {
            for (const auto& e : erro.Retorno->errors) {
                // Entries without an error code are not reported.
                if (!e || kdt::Trim(TextoDe(e->errorCode)).empty()) continue;
                const std::string mensagem = TextoDe(e->message);
                // The readable part is taken as piece 3 between dashes and, of that, piece 1
                // before a colon. When this comes out blank the whole message is used, so a
                // differently built message is not lost.
                std::string trecho = kdt::SeparaCampos(kdt::SeparaCampos(mensagem, 3, "-"), 1, ":");
                if (kdt::Trim(trecho).empty()) trecho = mensagem;
                // The texts are appended, each with its own line end, so several reasons reach the
                // user together.
                if (!kdt::Trim(trecho).empty()) MensagemErro += trecho + "\r\n";
            }
        }
    } else {
        // Reads the rules of the finance company linked to the dealership. This method receives no
        // company or dealership and uses the object's own. Without such a link no row is found,
        // and the fields that depend on it stay null in each line.
        const std::optional<db::Row> financeira =
            Conexao()
                .Query("select FIN.CLIENTE, CLI.NOME, FIN.REGRA_RETORNO_TAC, FIN.TAC, FIN.VAL_RET_TAC, "
                       "FIN.REGRA_PLUS, FIN.VAL_PLUS, FIN.REGRA_SEGURO, FIN.VAL_SEGURO, FIN.REGRA_OUTROS, "
                       "FIN.VAL_OUTROS "
                       "from GER_REVENDA REV "
                       "join FAT_FINANCEIRA FIN on FIN.CLIENTE = REV.ITAU_FINANCEIRA "
                       "join FAT_CLIENTE CLI on CLI.CLIENTE = FIN.CLIENTE "
                       "where REV.EMPRESA = :Empresa and REV.REVENDA = :Revenda",
                       {{"Empresa", Empresa}, {"Revenda", Revenda}})
                .FirstRow();
        // Worked out once from the reply's totals and repeated in each row. With a vehicle of
        // 50000, an entry of 10000 and a rebate of 2 percent: 40000 * (2 * 1.2 / 100) = 960,
        // rounded to cents.
        const double valRetorno = kdt::RoundToKDT((NumeroDe(detalhes.vehicleValue) - NumeroDe(detalhes.upfrontValue)) *
                                                   (NumeroDe(detalhes.vehicleSellerRebatePercent) * 1.2 / 100),
                                               -2);
        // Uses the caller's values, not the reply's, and is the base for the percentages and the
        // factor below. Accessories are not part of it.
        const double financiado = valVeiculo - valEntrada;
        for (const auto& opcao : detalhes.financeOperationOptions) {
            nlohmann::json linha = nlohmann::json::array();
            // The row starts with one null for each field, so it has its full width before values
            // are placed by position, and fields not written here stay null.
            for (std::size_t i = 0; i < campos.size(); ++i) linha.push_back(nullptr);
            const auto grava = [&](const char* nome, nlohmann::json valor) { linha[posicao(nome)] = std::move(valor); };
            const double prazo = static_cast<double>(opcao->installments);
            // The insurance share is rounded to cents before the sum, and the vehicle's instalment
            // is added as it came: 35.126 and 1200.50 give 35.13 + 1200.50 = 1235.63.
            const double parcela = kdt::RoundToKDT(static_cast<double>(opcao->financeInsuranceInstallmentValue), -2) +
                                   static_cast<double>(opcao->vehicleInstallmentValue);
            // Stored as a whole number, so a term of 48 appears in the packet as 48 and not as
            // 48.0.
            grava("PRAZO", Inteiro(prazo));
            grava("VAL_ENTRADA", valEntrada);
            grava("VAL_FINANCIADO", financiado);
            grava("VAL_PARCELA", parcela);
            grava("VAL_RETORNO", valRetorno);
            if (financeira) {
                const db::Row& f = *financeira;
                // An amount ("V") or a percentage of the base.
                const auto pelaRegra = [&](const char* regra, const char* valor, double base) {
                    // With rule "V" a value of 150 is the amount itself; with another rule a value
                    // of 1.5 on a base of 40000 gives 600.
                    const double v = Numero(f, valor);
                    return kdt::Trim(Texto(f, regra)) == "V" ? v : v * base / 100;
                };
                const double tac = Numero(f, "TAC");
                // Rule "N" means no return on the fee. Otherwise the percentage is taken of the
                // fee itself, unlike the three amounts below, whose base is the financed value.
                grava("VAL_RET_TAC", kdt::Trim(Texto(f, "REGRA_RETORNO_TAC")) == "N"
                                         ? 0.0
                                         : pelaRegra("REGRA_RETORNO_TAC", "VAL_RET_TAC", tac));
                grava("VAL_PLUS", pelaRegra("REGRA_PLUS", "VAL_PLUS", financiado));
                grava("VAL_SEGURO", pelaRegra("REGRA_SEGURO", "VAL_SEGURO", financiado));
                grava("VAL_OUTROS", pelaRegra("REGRA_OUTROS", "VAL_OUTROS", financiado));
                grava("FINANCEIRA", Inteiro(f, "CLIENTE"));
                grava("NOME", Texto(f, "NOME"));
                grava("TAC", tac);
                grava("TABELA_RETORNO", static_cast<double>(opcao->vehicleSellerRebatePercent));
                // The entry as a whole percentage: 10000 of 45000 is 22.22 and becomes 22. A
                // vehicle value of 0 or less gives 0, which avoids the division.
                grava("PERCENTUAL_ENTRADA", valVeiculo <= 0 ? 0.0 : kdt::RoundToKDT(valEntrada / valVeiculo * 100, 0));
                // The share of the financed value paid in each instalment: 1235.63 / 40000 is
                // about 0.0309. With nothing financed it falls back to 1 / term, about 0.0208 for
                // 48. A term of 0 then gives an infinity, which Finito turns into an exception
                // that ends the simulation.
                grava("FATOR_PRESTACOES", Finito(financiado <= 0 ? 1 / prazo : parcela / financiado));
            }
            pacote["rows"].push_back(std::move(linha));
        }
    }
    // The last step, so the caller sees either the old packet or the finished one.
    pcdsPrazo = std::move(pacote);
}

// Asks for the state of a transaction and returns true only when the bank's analysis was found and
// read. False with MensagemErro filled means that the query was refused; false without a new
// message means that the service is not in use or the analysis is not there yet. The values are to
// be used only after true.
bool TICarrosMetodosClass::ICarrosServico62(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                            const std::string& pTransacaoID, double& pValVeiculo,
                                            double& pValAcessorios, double& pValEntrada, double& pValParcela,
                                            double& pValRetFinanceiro, int& pPrazo, bool& pContratoEmitido,
                                            std::string& pTabRetorno, std::string& pPropostaItau,
                                            std::string& pSituacao, std::string& MensagemErro) {
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    if (!UsaICarros()) return false;
    try {
        icarros::TEnvioServico62Class envio;
        envio.CNPJ = RetornaCNPJRevenda(pEmpresa, pRevenda);
        envio.TransacaoID = pTransacaoID;
        sPvEnvio = envio.AsJSON(false, false);
        // The empty analysis is taken out before the reply is kept, so sPvRetorno, the recorded
        // text and the parsed object agree. The text matches only with the comma in front and no
        // spaces, as compact JSON writes it.
        sPvRetorno =
            RemoveTodos(zuredaduvoz::DLL_Integra_iCarros(62, sPvEnvio), ",\"transactionCreditAnalysis\":null");
        GravaArquivosServico(sPvEnvio, sPvRetorno, 62);
        icarros::TRetornoServico62Class retorno;
        retorno.AssignFromJSON(sPvRetorno);
        const auto& status = icarros::StatusDa(retorno);
        if (!retorno.Retorno || status.Descricao != "Ok") {
            // The message carries the code as well as the description, for example "5 - text".
            MensagemErro = std::to_string(status.Codigo) + " - " + status.Descricao;
            return false;
        }
        const auto& analise = retorno.Retorno->transactionCreditAnalysis;
        // Each level may be absent and is tested before the next is reached. No message is set,
        // since a transaction without an analysis is not an error.
        if (!analise || !analise->creditAnalysisMap || !analise->creditAnalysisMap->ITAU ||
            !analise->creditAnalysisMap->ITAU->financeOperationRequested)
            return false;
        const icarros::TITAUClass& itau = *analise->creditAnalysisMap->ITAU;
        const icarros::TRetFinanceOperationRequestedClass& pedido = *itau.financeOperationRequested;
        pValVeiculo = NumeroDe(pedido.vehicleValue);
        // The accessories are not read from the reply; the caller gets 0 here whatever the
        // variable held before.
        pValAcessorios = 0;
        pValEntrada = NumeroDe(pedido.upfrontValue);
        pPrazo = static_cast<int>(std::llround(NumeroDe(pedido.installments)));
        // The rebate is multiplied by 10 and rounded to two decimals before it becomes text: 1.25
        // gives 12.5.
        pTabRetorno = kdt::FloatToStr(kdt::RoundToKDT(NumeroDe(pedido.vehicleSellerRebatePercent) * 10, -2));
        pPropostaItau = TextoDe(itau.bankTransactionId);
        pContratoEmitido = LogicoDe(itau.contractEmmitted);
        // The bank's status is passed on as it came, without translation.
        pSituacao = TextoDe(itau.status);
        // The last option with the transaction's term gives the instalment.
        for (const auto& opcao : pedido.financeOperationOptions) {
            // Options for other terms are skipped. If none has the requested term, pValParcela and
            // pValRetFinanceiro keep the values the caller passed in.
            if (static_cast<double>(opcao->installments) != NumeroDe(pedido.installments)) continue;
            pValParcela = kdt::RoundToKDT(static_cast<double>(opcao->financeInsuranceInstallmentValue), -2) +
                          static_cast<double>(opcao->vehicleInstallmentValue);
            // The return is taken on the financed part with the option's own rebate: (50000 -
            // 10000) * 2 / 100 = 800. It relies on pValVeiculo and pValEntrada having been set
            // above.
            pValRetFinanceiro = kdt::RoundToKDT(
                (pValVeiculo - pValEntrada) * static_cast<double>(opcao->vehicleSellerRebatePercent) / 100, -2);
        }
        return true;
    } catch (const std::exception& e) {
        Falha("Consulta Dados Credline", e.what());
    }
}

}  // namespace dms
