// The Nissan service-order export: a changed order of a Nissan branch is
// written to the interface tables an outside integrator sends to the
// automaker's service system (vehicle, customer and contacts, one order row
// per request with its parts, services and complete kits). Order rows are
// appended, never deleted; vehicle and customer rows are refreshed.
//
// The new ids take the form the integrator expects, the highest stored
// value plus 1. The caller runs the whole export as one attempt (under a
// savepoint or in a transaction of its own) and runs it again when another
// session stored the same id first, so the ids stay distinct under
// concurrent sessions without a sequence of our own.
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// A text value, or NULL when it is empty or only blanks.
db::ParamValue Texto(const std::string& s) {
    // The trim only decides between NULL and text; the value itself is bound as it came, so " ab "
    // keeps its blanks. Callers that need a clean value trim it first.
    return kdt::Trim(s).empty() ? db::ParamValue(nullptr) : db::ParamValue(s);
}
// The cut comes before the blank test, so a text whose first max characters are all blanks is
// stored as NULL. It fits a value to the width of its target column.
db::ParamValue Texto(const std::string& s, std::size_t max) { return Texto(kdt::Copy(s, 1, static_cast<long>(max))); }

// A document number as text ("" when it is not set).
std::string Documento(const db::Value& v) {
    // NULL has to be caught before the number is read; zero and negative numbers count as not set
    // too. The text has no leading zeros, and this exact form is the key of ITC_CADCLIENTE and
    // ITC_CONTATO, so a padded form would no longer find rows already stored.
    if (v.IsNull()) return {};
    const std::int64_t n = v.AsInt64();
    return n > 0 ? std::to_string(n) : std::string();
}

// The model year text: the manufacturing year when it has 4 characters,
// followed by "/" and the model year when that has 4 too; or the model year
// alone; empty when neither has 4 characters.
std::string AnoModelo(const std::string& fabricacao, const std::string& modelo) {
    // "2019" and "2020" give "2019/2020", "2019" and "" give "2019", "19" and "2020" give "2020".
    // Only the length is tested, not whether the characters are digits.
    const std::string f = kdt::Trim(fabricacao), m = kdt::Trim(modelo);
    if (f.size() == 4) return m.size() == 4 ? f + "/" + m : f;
    return m.size() == 4 ? m : std::string();
}

// A date-time column, or the zero date-time when it is empty.
db::Value DataOuZero(const db::Value& v) { return db::Value::DateTime(v.IsNull() ? 0.0 : v.AsDateTime()); }

// One order row to export: a request (or the earlier type of a changed
// request) with its invoice data.
struct LinhaSIN {
    int solicitacao = 0;
    std::string tipo;  // TIPO_SERVICO_OS
    // Set for the extra row of a request's earlier type. Such a row gets no parts, services or
    // kits and takes no part in deciding whether the order goes out as closed.
    bool anterior = false;
    std::string situacao;  // "A", "C" cancelled, "F" closed
    // Stays false when the type has no invoice, so a missing invoice is not mistaken for a
    // cancelled one.
    bool notaCancelada = false;
    // Empty when there is no invoice or its date is NULL; the comparison for a later invoice then
    // skips the row.
    std::optional<double> dtaProcessamento;
    // Becomes the closing date of the whole order when a cancelled invoice makes an open order go
    // out as closed.
    db::Value dtaEntradaSaida;
};

// The export of one order, step by step.
class ExportacaoSIN {
public:
    // Keeps references to the server and its connection, so the object must not outlive the
    // server. The writes go through the server's own connection and therefore fall under whatever
    // transaction the caller has opened on it.
    ExportacaoSIN(TdmOficinaServer& oficina, int empresa, int revenda, int nroOs)
        : db_(oficina.Db()), oficina_(oficina), empresa_(empresa), revenda_(revenda), nroOs_(nroOs) {}

    // The order of the steps matters: the order rows need the vehicle id, the documents and the
    // branch number found before them. The early returns come before the first write, so an order
    // that can't be exported leaves the interface tables untouched.
    void Executa() {
        const auto dn = db_.Query("select NUMERO_DN from NIS_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
                                  ":Revenda",
                                  {{"Empresa", empresa_}, {"Revenda", revenda_}})
                            .OptionalScalar<std::string>();
        // A branch with no NUMERO_DN does not take part in the export; this is the ordinary way
        // out for it, not an error.
        if (!dn || kdt::Trim(*dn).empty()) return;
        // The prefix is part of the stored number: "1234" is written as "0761234" in every order
        // row.
        numeroDn_ = "076" + kdt::Trim(*dn);

        // The left joins keep the order when its contact, attendance or salesperson is missing;
        // those columns are then NULL. With inner joins such an order would look as if it did not
        // exist.
        const std::optional<db::Row> os =
            db_.Query("select O.CONTATO, O.DTA_EMISSAO, O.DTA_ENCERRAMENTO, O.SITUACAO_OS, C.CLIENTE, "
                      "A.AGENDAMENTO_FABRICA, A.CHASSI, V.NOME as NOME_VENDEDOR, V.CPF as CPF_VENDEDOR from "
                      "OFI_ORDEM_SERVICO O left join CAC_CONTATO C on C.EMPRESA = O.EMPRESA and C.REVENDA = "
                      "O.REVENDA and C.CONTATO = O.CONTATO left join OFI_ATENDIMENTO A on A.EMPRESA = O.EMPRESA and "
                      "A.REVENDA = O.REVENDA and A.CONTATO = O.CONTATO left join FAT_VENDEDOR V on V.EMPRESA = "
                      "A.EMPRESA and V.REVENDA = A.REVENDA and V.VENDEDOR = A.VENDEDOR where O.EMPRESA = :Empresa "
                      "and O.REVENDA = :Revenda and O.NRO_OS = :NroOs",
                      {{"Empresa", empresa_}, {"Revenda", revenda_}, {"NroOs", nroOs_}})
                .FirstRow();
        if (!os) return;
        // The row is kept for the later steps, which read the chassis, the order state, the dates,
        // the salesperson and the factory appointment from it.
        os_ = *os;
        contato_ = os_["CONTATO"].AsInteger();
        cliente_ = os_["CLIENTE"].AsInt64();
        // Without a customer both documents stay empty; the customer row is then left out, but the
        // order rows are still written, with CPF_CNPJ as NULL.
        if (cliente_ > 0) {
            // A customer with no row in FAT_PESSOA_FISICA yields a NULL value here, which
            // Documento turns into "". The company number below works the same way, so an empty
            // string is the one sign of "no document" further on.
            cpf_ = Documento(db_.Query("select CPF from FAT_PESSOA_FISICA where CLIENTE = :Cliente",
                                       {{"Cliente", cliente_}})
                                 .OptionalScalarValue()
                                 .value_or(db::Value()));
            cnpj_ = Documento(db_.Query("select CGC from FAT_PESSOA_JURIDICA where CLIENTE = :Cliente",
                                        {{"Cliente", cliente_}})
                                  .OptionalScalarValue()
                                  .value_or(db::Value()));
        }
        // Must run before the order rows: it sets idVeiculo_, which each of them stores, and
        // ficha_, from which the packages take the factory model and version codes. Without a
        // vehicle nothing at all is exported.
        if (!GravaVeiculo()) return;
        if (cliente_ > 0) GravaClienteSIN();
        GravaSolicitacoesSIN();
    }

private:
    // The vehicle of the attendance's chassis, refreshed or added; false
    // when there is no vehicle row.
    bool GravaVeiculo() {
        const std::string chassi = kdt::Trim(os_["CHASSI"].AsString());
        // Model, family, brand and colour are optional and come through left joins. The brand code
        // is numeric in GER_MARCA but compared as text with the family's MARCA, hence the cast.
        const std::optional<db::Row> ficha =
            db_.Query("select F.MODELO, F.ANO_FABRICACAO, F.ANO_MODELO, F.PLACA, F.KM_ATUAL, M.DES_MODELO, "
                      "M.MODELO_MONTADORA, M.VERSAO_MONTADORA, G.NOME_MARCA, C.DES_COR from OFI_FICHA_SEGUIMENTO F "
                      "left join VEI_MODELO M on M.EMPRESA = F.EMPRESA and M.MODELO = F.MODELO left join VEI_FAMILIA "
                      "FA on FA.EMPRESA = M.EMPRESA and FA.FAMILIA = M.FAMILIA left join GER_MARCA G on "
                      "cast(G.MARCA as varchar(10)) = FA.MARCA left join VEI_COR C on C.EMPRESA = F.EMPRESA and C.COR = F.COR where F.EMPRESA = "
                      ":Empresa and F.CHASSI = :Chassi",
                      {{"Empresa", empresa_}, {"Chassi", chassi}})
                .FirstRow();
        // A blank chassis is refused even if a vehicle row is stored under a blank one, since the
        // chassis is what identifies the vehicle in ITC_VEICULO.
        if (chassi.empty() || !ficha) return false;
        ficha_ = *ficha;
        // One parameter list serves both the update and the insert, so a column added to one
        // statement should be checked against the other. An unknown mileage goes out as NULL
        // rather than 0.
        db::Params p{{"Marca", Texto(ficha_["NOME_MARCA"].AsString())},
                     {"Modelo", Texto(ficha_["DES_MODELO"].AsString())},
                     {"AnoModelo", Texto(AnoModelo(ficha_["ANO_FABRICACAO"].AsString(),
                                                   ficha_["ANO_MODELO"].AsString()))},
                     {"Cor", Texto(ficha_["DES_COR"].AsString(), 15)},
                     {"Chassi", chassi},
                     {"Placa", Texto(ficha_["PLACA"].AsString())},
                     {"Km", ficha_["KM_ATUAL"].IsNull() ? db::ParamValue(nullptr)
                                                        : db::ParamValue(ficha_["KM_ATUAL"].AsInteger())}};
        // The chassis decides between refresh and insert. A known vehicle keeps its ID_VEICULO, so
        // order rows written by earlier exports go on pointing at the same vehicle.
        const auto existente =
            db_.Query("select ID_VEICULO from ITC_VEICULO where CHASSI = :Chassi", {{"Chassi", chassi}})
                .OptionalScalar<int>();
        if (existente) {
            // VALOR is cleared on each refresh, while COD_GRUPO_MONTADORA is left as stored; only
            // the insert sets that one, to NULL.
            db_.Execute("update ITC_VEICULO set MARCA = :Marca, MODELO = :Modelo, ANOMODELO = :AnoModelo, COR = :Cor, "
                        "PLACA = :Placa, VALOR = null, QUILOMETRAGEM = :Km where CHASSI = :Chassi",
                        p);
            idVeiculo_ = *existente;
            return true;
        }
        idVeiculo_ = ProximoId("ID_VEICULO", "ITC_VEICULO");
        // Added only on the insert path, because the update statement above has no :Id.
        p.Add("Id", idVeiculo_);
        db_.Execute("insert into ITC_VEICULO (ID_VEICULO, COD_GRUPO_MONTADORA, MARCA, MODELO, ANOMODELO, COR, CHASSI, "
                    "PLACA, QUILOMETRAGEM) values (:Id, null, :Marca, :Modelo, :AnoModelo, :Cor, :Chassi, :Placa, :Km)",
                    p);
        return true;
    }

    // The highest stored id plus 1 (1 for the first row).
    int ProximoId(const char* coluna, const char* tabela) {
        // Nothing is reserved here: two calls with no insert between them return the same number,
        // so each id must be stored before the next is asked for. Table and column names can't be
        // bound as parameters and are formatted into the text; pass constants only.
        return db_.Query(fmt::format("select coalesce(max({}), 0) + 1 from {}", coluna, tabela)).Scalar<int>();
    }

    void GravaClienteSIN() {
        // The state registration is taken from the company record first and from the person record
        // only when the company has none.
        const std::optional<db::Row> cli =
            db_.Query("select C.NOME, C.FISJUR, C.TIPOVIA_ENTREGA, C.LOGRADOURO_ENTREGA, C.COMPLEMENTO_ENTREGA, "
                      "C.BAIRRO_ENTREGA, C.CEP_ENTREGA, C.MUNICIPIO_ENTREGA, C.UF_ENTREGA, C.IDENTIDADE, C.SEXO, "
                      "C.DTA_CADASTRO, C.DDD_TELEFONE, C.TELEFONE, C.DDD_CELULAR, C.CELULAR, C.E_MAIL_TRABALHO, "
                      "C.E_MAIL_CASA, F.DTA_NASCIMENTO, F.ORGAO_EXPEDIDOR_ID, coalesce(J.INSCRICAO_ESTADUAL, F.INSCRICAO_ESTADUAL) as "
                      "INSCRICAO_ESTADUAL, J.DTA_FUNDACAO from FAT_CLIENTE C left join FAT_PESSOA_FISICA F on "
                      "F.CLIENTE = C.CLIENTE left join FAT_PESSOA_JURIDICA J on J.CLIENTE = C.CLIENTE where C.CLIENTE "
                      "= :Cliente",
                      {{"Cliente", cliente_}})
                .FirstRow();
        if (!cli) return;
        const db::Row& c = *cli;
        const std::string documento = !cnpj_.empty() ? cnpj_ : cpf_;
        // The document is the key of both the customer row and its contacts, so without one
        // neither can be stored.
        if (documento.empty()) return;
        std::string tipoPessoa = kdt::Trim(c["FISJUR"].AsString());
        // Type "O" is settled by the documents on file: "F" when there is a CPF, else "J" when
        // there is a CNPJ. Other types pass through unchanged.
        if (tipoPessoa == "O") tipoPessoa = !cpf_.empty() ? "F" : !cnpj_.empty() ? "J" : "O";

        // This result picks update or insert, and also how a missing birth date is written below.
        const bool existe = db_.Query("select 1 from ITC_CADCLIENTE where CPF_CNPJ = :Doc", {{"Doc", documento}})
                                .FirstRow()
                                .has_value();
        // A missing birth date is NULL in a new row but the zero date-time when an existing row is
        // refreshed; missing foundation and registration dates are the zero date-time in both
        // cases. Names and address parts with a length given are cut to it.
        db::Params p{{"Doc", documento},
                     {"TipoPessoa", Texto(tipoPessoa)},
                     {"Nome", Texto(c["NOME"].AsString(), 40)},
                     {"TipoVia", Texto(c["TIPOVIA_ENTREGA"].AsString())},
                     {"Logradouro", Texto(c["LOGRADOURO_ENTREGA"].AsString(), 60)},
                     {"Complemento", Texto(c["COMPLEMENTO_ENTREGA"].AsString(), 15)},
                     {"Bairro", Texto(c["BAIRRO_ENTREGA"].AsString())},
                     {"Cep", Texto(c["CEP_ENTREGA"].AsString())},
                     {"Municipio", Texto(c["MUNICIPIO_ENTREGA"].AsString())},
                     {"Uf", Texto(c["UF_ENTREGA"].AsString())},
                     {"Identidade", Texto(c["IDENTIDADE"].AsString())},
                     {"Sexo", Texto(c["SEXO"].AsString())},
                     {"Nascimento", c["DTA_NASCIMENTO"].IsNull() && !existe
                                        ? db::ParamValue(nullptr)
                                        : db::ParamValue(DataOuZero(c["DTA_NASCIMENTO"]))},
                     {"Inscricao", Texto(c["INSCRICAO_ESTADUAL"].AsString())},
                     {"InicioAtividade", DataOuZero(c["DTA_FUNDACAO"])},
                     {"Cadastro", DataOuZero(c["DTA_CADASTRO"])},
                     {"Ssp", Texto(c["ORGAO_EXPEDIDOR_ID"].AsString())}};
        // Both statements set STATUS_CADASTRO to 'O' and leave number, extension and marital
        // status NULL. E_MAIL is NULL on insert and not touched by the update; the addresses
        // travel as contact rows instead.
        if (existe)
            db_.Execute("update ITC_CADCLIENTE set TIPO_PESSOA = :TipoPessoa, NOME = :Nome, TIPOVIA = :TipoVia, "
                        "LOGRADOURO = :Logradouro, NUMERO = null, COMPLEMENTO = :Complemento, BAIRRO = :Bairro, CEP = "
                        ":Cep, MUNICIPIO = :Municipio, UF = :Uf, RAMAL = null, IDENTIDADE = :Identidade, SEXO = "
                        ":Sexo, DATA_NASCIMENTO = :Nascimento, INSCRICAO_ESTADUAL = :Inscricao, "
                        "DATA_INICIO_ATIVIDADE = :InicioAtividade, DATA_CADASTRO = :Cadastro, STATUS_CADASTRO = 'O', "
                        "SSP = :Ssp, ESTADO_CIVIL = null where CPF_CNPJ = :Doc",
                        p);
        else
            db_.Execute("insert into ITC_CADCLIENTE (CPF_CNPJ, TIPO_PESSOA, NOME, TIPOVIA, LOGRADOURO, NUMERO, "
                        "COMPLEMENTO, BAIRRO, CEP, MUNICIPIO, UF, RAMAL, E_MAIL, IDENTIDADE, SEXO, DATA_NASCIMENTO, "
                        "INSCRICAO_ESTADUAL, DATA_INICIO_ATIVIDADE, DATA_CADASTRO, STATUS_CADASTRO, SSP, "
                        "ESTADO_CIVIL) values (:Doc, :TipoPessoa, :Nome, :TipoVia, :Logradouro, null, :Complemento, "
                        ":Bairro, :Cep, :Municipio, :Uf, null, null, :Identidade, :Sexo, :Nascimento, :Inscricao, "
                        ":InicioAtividade, :Cadastro, 'O', :Ssp, null)",
                        p);

        // The contacts, replaced as a whole.
        std::vector<std::pair<std::string, std::string>> contatos;
        // A phone needs both parts: "11" and "55551234" become "11-55551234", while a number
        // without its area code is left out.
        auto telefone = [&](const char* ddd, const char* numero, const char* tipo) {
            const std::string d = kdt::Trim(c[ddd].AsString()), n = kdt::Trim(c[numero].AsString());
            if (!d.empty() && !n.empty()) contatos.emplace_back(d + "-" + n, tipo);
        };
        // Addresses are stored trimmed, with type "E". There is no check for repeats, so an
        // address held in two sources gives two rows.
        auto email = [&](const std::string& e) {
            if (!kdt::Trim(e).empty()) contatos.emplace_back(kdt::Trim(e), "E");
        };
        // The order of these calls sets SEQUENCIA: landline, mobile, work address, home address,
        // then the extra addresses in their own sequence. A contact that is missing leaves no gap
        // in the numbers.
        telefone("DDD_TELEFONE", "TELEFONE", "F");
        telefone("DDD_CELULAR", "CELULAR", "C");
        email(c["E_MAIL_TRABALHO"].AsString());
        email(c["E_MAIL_CASA"].AsString());
        for (const db::Row& r : db_.Query("select E_MAIL from FAT_CLIENTE_EMAIL where CLIENTE = :Cliente order by "
                                          "SEQUENCIA",
                                          {{"Cliente", cliente_}})
                                    .Rows())
            email(r["E_MAIL"].AsString());
        // Must come before the inserts, because numbering starts again at 1 and would meet the old
        // rows. It also runs when nothing was collected, so contacts removed from the customer
        // disappear here too.
        db_.Execute("delete from ITC_CONTATO where CPF_CNPJ = :Doc", {{"Doc", documento}});
        int sequencia = 0;
        for (const auto& [valor, tipo] : contatos)
            db_.Execute("insert into ITC_CONTATO (CPF_CNPJ, SEQUENCIA, VALOR, TIPO) values (:Doc, :Seq, :Valor, :Tipo)",
                        {{"Doc", documento}, {"Seq", ++sequencia}, {"Valor", valor}, {"Tipo", tipo}});
    }

    // The latest invoice of the contact for a service type.
    void NotaDoTipo(LinhaSIN& l) {
        // The search goes by contact and type, not by request number, so two requests of the same
        // type get the same invoice. The status rule in GravaSolicitacoesSIN relies on this when
        // it skips rows of equal type.
        const std::optional<db::Row> nota =
            db_.Query("select STATUS, DTA_PROCESSAMENTO, DTA_ENTRADA_SAIDA from FAT_MOVIMENTO_CAPA where EMPRESA = "
                      ":Empresa and REVENDA = :Revenda and CONTATO = :Contato and TIPO_OS = :Tipo order by "
                      "DTA_PROCESSAMENTO desc",
                      {{"Empresa", empresa_}, {"Revenda", revenda_}, {"Contato", contato_}, {"Tipo", l.tipo}})
                .FirstRow();
        // The defaults of the row then stand: not cancelled, no processing date and a NULL entry
        // date.
        if (!nota) return;
        l.notaCancelada = kdt::Trim((*nota)["STATUS"].AsString()) == "C";
        if (!(*nota)["DTA_PROCESSAMENTO"].IsNull()) l.dtaProcessamento = (*nota)["DTA_PROCESSAMENTO"].AsDateTime();
        l.dtaEntradaSaida = (*nota)["DTA_ENTRADA_SAIDA"];
    }

    // Works in three stages: build the rows in memory, derive one state and closing date for the
    // whole order from them, then write each row with its lines. The state depends on all the rows
    // together, so none can be written before the list is complete.
    void GravaSolicitacoesSIN() {
        struct Solicitacao {
            int nro;
            std::string tipo, anterior, situacao;
        };
        std::vector<Solicitacao> solicitacoes;
        for (const db::Row& r : db_.Query("select NRO_SOLICITACAO, TIPO_SERVICO_OS, TIPO_SERVICO_OS_ANTERIOR, SITUACAO "
                                          "from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                                          "CONTATO = :Contato order by NRO_SOLICITACAO",
                                          {{"Empresa", empresa_}, {"Revenda", revenda_}, {"Contato", contato_}})
                                    .Rows()) {
            // A NULL state is read as 0. Whatever is neither cancelled nor closed counts as "A",
            // so a new request state would go out as open unless it is mapped here.
            const int situacao = r["SITUACAO"].IsNull() ? 0 : r["SITUACAO"].AsInteger();
            solicitacoes.push_back({r["NRO_SOLICITACAO"].AsInteger(), kdt::Trim(r["TIPO_SERVICO_OS"].AsString()),
                                    kdt::Trim(r["TIPO_SERVICO_OS_ANTERIOR"].AsString()),
                                    situacao == oficina::situacao_solicitacao::kCancelada   ? "C"
                                    : situacao == oficina::situacao_solicitacao::kEncerrada ? "F"
                                                                                             : "A"});
        }
        std::vector<LinhaSIN> linhas;
        // One row for each request under its current type, cancelled requests included; their
        // state matters to the order's state below.
        for (const Solicitacao& s : solicitacoes) {
            LinhaSIN l{.solicitacao = s.nro, .tipo = s.tipo, .situacao = s.situacao};
            NotaDoTipo(l);
            linhas.push_back(l);
        }
        // A second pass adds a row for the type a request had before it was changed. These rows
        // follow the current ones, so they get the higher ids.
        for (std::size_t i = 0; i < solicitacoes.size(); ++i) {
            const Solicitacao& s = solicitacoes[i];
            if (s.anterior.empty()) continue;
            bool outra = false;
            // The extra row is dropped when another request came from the type this one has now.
            // If request 1 went from X to Y and request 2 from Y to X, each finds the other and no
            // extra row is added; both types already have their current rows. The j != i test
            // keeps a request from blocking itself when its two types are equal.
            for (std::size_t j = 0; j < solicitacoes.size(); ++j)
                if (j != i && solicitacoes[j].anterior == s.tipo) outra = true;
            if (outra) continue;
            LinhaSIN l{.solicitacao = s.nro, .tipo = s.anterior, .anterior = true, .situacao = s.situacao};
            NotaDoTipo(l);
            linhas.push_back(l);
        }

        // The order's state for the automaker, and its closing date.
        const int situacaoOs = kdt::StrToIntDef(kdt::Trim(os_["SITUACAO_OS"].AsString()), -1);
        std::string statusOs = situacaoOs == oficina::situacao_os::kEncerrada   ? "F"
                               : situacaoOs == oficina::situacao_os::kCancelada ? "C"
                                                                                : "A";
        db::Value fechamento = os_["DTA_ENCERRAMENTO"];
        // An order still open here can go out as closed when an invoice was cancelled, no request
        // of another type is open and no other type was invoiced later. Say type X was cancelled
        // with processing on day 10 and Y is closed: with Y processed on day 8 the order goes out
        // as "F", with Y on day 12 it stays "A".
        if (statusOs == "A") {
            for (const LinhaSIN& l : linhas) {
                if (l.anterior || !l.notaCancelada) continue;
                bool outraAberta = false, outraPosterior = false;
                for (const LinhaSIN& o : linhas) {
                    // Rows of the same type share one invoice, so comparing them says nothing.
                    // This test also leaves out the row itself, with no need for an index.
                    if (o.anterior || o.tipo == l.tipo) continue;
                    if (o.situacao == "A") outraAberta = true;
                    // Both dates must be known, and an equal date is not later.
                    if (o.dtaProcessamento && l.dtaProcessamento && *o.dtaProcessamento > *l.dtaProcessamento)
                        outraPosterior = true;
                }
                // This only rules out the current candidate; a later row with a cancelled invoice
                // is still examined.
                if (outraAberta) continue;
                // The first candidate with no other type open settles the matter, either way. If a
                // later invoice exists, the state stays "A" and the break still ends the search.
                if (!outraPosterior) {
                    statusOs = "F";
                    // Replaces the order's own DTA_ENCERRAMENTO. If the invoice has no such date,
                    // the order is sent as closed with a NULL closing date.
                    fechamento = l.dtaEntradaSaida;
                }
                break;
            }
        }

        const double dataProcessamento = oficina_.Aplicacao ? oficina_.Aplicacao->DataProcessamento() : 0.0;
        const std::string agendamento = kdt::Trim(os_["AGENDAMENTO_FABRICA"].AsString());
        // An appointment that is empty or not a number gives no value; together with the test for
        // a positive number at the insert, ID_SIN is then NULL instead of 0.
        const std::optional<int> idSin = kdt::TryStrToInt(agendamento);
        for (const LinhaSIN& l : linhas) {
            // Asked for inside the loop, after the previous row was inserted, so that three rows
            // get for example 101, 102 and 103. Fetched ahead of the loop, they would share one
            // number.
            const int id = ProximoId("ID", "ITC_SIN");
            // STATUS is the constant 'A'; the order's own state is in STATUS_OS and is the same in
            // each row of this export. Types "E" and "R" are both written as "C". An earlier type
            // is written to TIPO_OS like any other, with TIPO_SERVICO_ANTERIOR left NULL. The
            // closing date is sent only with "F", so a cancelled order has none even when
            // DTA_ENCERRAMENTO is filled.
            db_.Execute(
                "insert into ITC_SIN (ID, NUMERO_DN, TIPO, ID_SIN, STATUS, DATA, CPF_CNPJ, CPF_CONSULTOR, "
                "NOME_CONSULTOR, ID_VEICULO, DTA_CRIACAO, DTA_ATUALIZACAO_DMS, ID_SISDIA, NRO_OS, TIPO_OS, "
                "TIPO_SERVICO_ANTERIOR, STATUS_OS, DTA_FECHAMENTO) values (:Id, :NumeroDn, 'O', :IdSin, 'A', :Data, "
                ":Doc, :CpfConsultor, :NomeConsultor, :IdVeiculo, :Criacao, null, null, :NroOs, :TipoOs, null, "
                ":StatusOs, :Fechamento)",
                {{"Id", id},
                 {"NumeroDn", numeroDn_},
                 {"IdSin", idSin && *idSin > 0 ? db::ParamValue(*idSin) : db::ParamValue(nullptr)},
                 {"Data", db::Value::DateTime(dataProcessamento)},
                 {"Doc", Texto(!cpf_.empty() ? cpf_ : cnpj_)},
                 {"CpfConsultor", Texto(os_["CPF_VENDEDOR"].AsString())},
                 {"NomeConsultor", Texto(os_["NOME_VENDEDOR"].AsString())},
                 {"IdVeiculo", idVeiculo_},
                 {"Criacao", os_["DTA_EMISSAO"].IsNull() ? db::ParamValue(nullptr)
                                                         : db::ParamValue(db::Value::Date(
                                                               os_["DTA_EMISSAO"].AsDateTime()))},
                 {"NroOs", nroOs_},
                 {"TipoOs", Texto(l.tipo == "E" || l.tipo == "R" ? std::string("C") : l.tipo)},
                 {"StatusOs", statusOs},
                 {"Fechamento", statusOs == "F" && !fechamento.IsNull()
                                    ? db::ParamValue(db::Value::Date(fechamento.AsDateTime()))
                                    : db::ParamValue(nullptr)}});
            // Rows of earlier types and of cancelled requests stand alone, without lines.
            if (l.anterior || l.situacao == "C") continue;
            // The lines are chosen by the type as stored in the request, not by the "C" written to
            // TIPO_OS: a row for "E" lists the lines of "E" and not those of "R".
            GravaPecasSIN(l.tipo, id);
            GravaServicosSIN(l.tipo, id);
            GravaPacotesSIN(l.tipo, id);
        }
    }

    // The filter of the request types of a line list ("C" stands for "E"
    // and "R").
    static std::string FiltroTipo(const std::string& tipo) {
        // Goes together with ChaveTipo: the "C" form has no :Tipo, and ChaveTipo leaves the
        // parameter out in the same case. Change the two together, or the parameters no longer
        // match the statement.
        return tipo == "C" ? "S.TIPO_SERVICO_OS in ('E', 'R')" : "S.TIPO_SERVICO_OS = :Tipo";
    }
    db::Params ChaveTipo(const std::string& tipo) const {
        db::Params p{{"Empresa", empresa_}, {"Revenda", revenda_}, {"Contato", contato_}};
        if (tipo != "C") p.Add("Tipo", tipo);
        return p;
    }
    // The part lines of the order's requests of the type.
    std::string SqlPecas(const std::string& tipo, const std::string& colunas) const {
        // The text ends inside the where clause, so callers can append further conditions, a group
        // by or an order by. The column list is pasted in as it is and must be a constant using
        // the aliases P, PS, S and E. A part line with no matching requested part is left out by
        // the inner joins, while one with no stock item stays.
        return "select " + colunas +
               " from OFI_PECA_OS P join OFI_PECA_SOLICITADA PS on PS.EMPRESA = P.EMPRESA and PS.REVENDA = P.REVENDA "
               "and PS.CONTATO = P.CONTATO and PS.NRO_SOLICITACAO = P.NRO_SOLICITACAO and PS.NRO_LANCAMENTO = "
               "P.NRO_LANCAMENTO_SOL join OFI_SOLICITACAO S on S.EMPRESA = PS.EMPRESA and S.REVENDA = PS.REVENDA "
               "and S.CONTATO = PS.CONTATO and S.NRO_SOLICITACAO = PS.NRO_SOLICITACAO left join PEC_ITEM_ESTOQUE E "
               "on E.EMPRESA = P.EMPRESA and E.ITEM_ESTOQUE = P.ITEM_ESTOQUE where P.EMPRESA = :Empresa and "
               "P.REVENDA = :Revenda and P.CONTATO = :Contato and " +
               FiltroTipo(tipo);
    }
    // The service lines of the order's requests of the type.
    std::string SqlServicos(const std::string& tipo, const std::string& colunas) const {
        // Built like SqlPecas, with the aliases L for the line, SS for the requested service, S
        // for the request and O for the service register. Here too a missing register row leaves
        // the line in, with the O columns NULL.
        return "select " + colunas +
               " from OFI_SERVICO_OS L join OFI_SERVICO_SOLICITADO SS on SS.EMPRESA = L.EMPRESA and SS.REVENDA = "
               "L.REVENDA and SS.CONTATO = L.CONTATO and SS.NRO_SOLICITACAO = L.NRO_SOLICITACAO and "
               "SS.NRO_LANCAMENTO = L.NRO_LANCAMENTO_SOL join OFI_SOLICITACAO S on S.EMPRESA = SS.EMPRESA and "
               "S.REVENDA = SS.REVENDA and S.CONTATO = SS.CONTATO and S.NRO_SOLICITACAO = SS.NRO_SOLICITACAO left "
               "join OFI_SERVICO O on O.EMPRESA = L.EMPRESA and O.SERVICO = L.SERVICO where L.EMPRESA = :Empresa "
               "and L.REVENDA = :Revenda and L.CONTATO = :Contato and " +
               FiltroTipo(tipo);
    }

    // The highest package code stored for a factory code, -1 when none.
    int PacoteSin(const char* tabela, const char* coluna, const std::string& codigo) {
        // max over no rows gives NULL, which becomes -1. An empty code finds nothing among the
        // rows written here, because Texto stores it as NULL and "=" does not match NULL. The
        // lookup sees rows of earlier exports as well as those this one has already inserted.
        return db_.Query(fmt::format("select max(COD_PACOTE_SIN) from {} where {} = :Codigo", tabela, coluna),
                         {{"Codigo", codigo}})
            .OptionalScalar<int>()
            .value_or(-1);
    }

    void GravaPecasSIN(const std::string& tipo, int id) {
        for (const db::Row& r :
             db_.Query(SqlPecas(tipo, "PS.PECA_FABRICA, E.ITEM_ESTOQUE_PUB, E.DES_ITEM_ESTOQUE, P.QUANTIDADE, "
                                      "P.VAL_UNITARIO, P.VAL_DESCONTO, P.ITEM_ESTOQUE, P.KIT") +
                           " order by P.NRO_LANCAMENTO",
                       ChaveTipo(tipo))
                 .Rows()) {
            // The line's discount is spread over its quantity to give a net unit price: 50.00 with
            // a discount of 10.00 on 4 pieces gives 50.00 - 2.50 = 47.50. With quantity 0 the
            // whole discount is taken off instead, which avoids a division by zero.
            const double qtde = r["QUANTIDADE"].AsFloat();
            const double desconto = r["VAL_DESCONTO"].AsFloat();
            const std::string pecaSin = kdt::Trim(r["PECA_FABRICA"].AsString());
            // The part id runs over the whole table, not per order, so it is read again for each
            // line after the previous one was stored.
            const int idPeca = ProximoId("ID_PECA", "ITC_PECAS");
            db_.Execute("insert into ITC_PECAS (ID_PECA, PECA_SIN, PARTNUMBER, DESCRICAO, QUANTIDADE, VAL_PECA, "
                        "PECA_DMS, ID, COD_PACOTE_DMS, COD_PACOTE_SIN) values (:IdPeca, :PecaSin, :PartNumber, "
                        ":Descricao, :Qtde, :Valor, :PecaDms, :Id, :KitDms, :KitSin)",
                        {{"IdPeca", idPeca},
                         {"PecaSin", Texto(pecaSin)},
                         {"PartNumber", Texto(r["ITEM_ESTOQUE_PUB"].AsString())},
                         {"Descricao", Texto(r["DES_ITEM_ESTOQUE"].AsString())},
                         {"Qtde", qtde},
                         {"Valor", r["VAL_UNITARIO"].AsFloat() - (qtde != 0 ? desconto / qtde : desconto)},
                         {"PecaDms", r["ITEM_ESTOQUE"].AsInteger()},
                         {"Id", id},
                         {"KitDms", r["KIT"].IsNull() ? db::ParamValue(nullptr) : db::ParamValue(r["KIT"].AsInteger())},
                         {"KitSin", PacoteSin("ITC_PECAS", "PECA_SIN", pecaSin)}});
        }
    }

    void GravaServicosSIN(const std::string& tipo, int id) {
        for (const db::Row& r :
             db_.Query(SqlServicos(tipo, "SS.SERVICO_FABRICA, O.CODIGO_FABRICA, L.DESCRICAO, L.QUANTIDADE, "
                                         "L.VAL_SERVICO, L.VAL_DESCONTO, L.SERVICO, L.KIT") +
                           " order by L.NRO_LANCAMENTO",
                       ChaveTipo(tipo))
                 .Rows()) {
            // The quantity is written as TEMPO and also divides the discount, by the same rule as
            // for parts: 100.00 with a discount of 30.00 on 1.5 gives 80.00.
            const double qtde = r["QUANTIDADE"].AsFloat();
            const double desconto = r["VAL_DESCONTO"].AsFloat();
            const std::string servicoSin = kdt::Trim(r["SERVICO_FABRICA"].AsString());
            const std::string tipoServico = kdt::Trim(r["CODIGO_FABRICA"].AsString());
            // CONTADOR runs on through the whole export: if the first order row has services 1 and
            // 2, the next row starts at 3. A service without a CODIGO_FABRICA is sent with the
            // type REPARO_GERAL.
            db_.Execute("insert into ITC_SERVICOS (ID, CONTADOR, SERVICO_SIN, TIPO_SERVICO, DESCRICAO, TEMPO, "
                        "VAL_SERVICO, CODIGO_DMS, COD_PACOTE_SIN, COD_PACOTE_DMS) values (:Id, :Contador, "
                        ":ServicoSin, :TipoServico, :Descricao, :Tempo, :Valor, :CodigoDms, :KitSin, :KitDms)",
                        {{"Id", id},
                         {"Contador", ++contadorServico_},
                         {"ServicoSin", Texto(servicoSin)},
                         {"TipoServico", tipoServico.empty() ? std::string("REPARO_GERAL") : tipoServico},
                         {"Descricao", Texto(r["DESCRICAO"].AsString())},
                         {"Tempo", qtde},
                         {"Valor", r["VAL_SERVICO"].AsFloat() - (qtde != 0 ? desconto / qtde : desconto)},
                         {"CodigoDms", r["SERVICO"].AsInteger()},
                         {"KitSin", PacoteSin("ITC_SERVICOS", "SERVICO_SIN", servicoSin)},
                         {"KitDms", r["KIT"].IsNull() ? db::ParamValue(nullptr) : db::ParamValue(r["KIT"].AsInteger())}});
        }
    }

    struct ItemPacote {
        std::string tipo;  // "S" or "P"
        int codigo = 0;
        // For a part this is the stock item's ITEM_ESTOQUE_PUB, for a service the register's
        // MAODEOBRA; empty when the joined row is missing, and then stored as NULL.
        std::string codigoNissan;
        double quantidade = 0;
    };

    void GravaPacotesSIN(const std::string& tipo, int id) {
        // The kit lines of the type, by kit then kind: parts (summed per
        // part), then services.
        std::map<int, std::vector<ItemPacote>> kits;
        // Two lines of the same part in a kit, with 2 and 1 pieces, become one item with quantity
        // 3. The max around ITEM_ESTOQUE_PUB is there only because that column is not in the group
        // by.
        for (const db::Row& r :
             db_.Query(SqlPecas(tipo, "P.KIT, P.ITEM_ESTOQUE, max(E.ITEM_ESTOQUE_PUB) as PUB, sum(P.QUANTIDADE) as "
                                      "QTDE") +
                           " and P.KIT is not null group by P.KIT, P.ITEM_ESTOQUE order by P.KIT, P.ITEM_ESTOQUE",
                       ChaveTipo(tipo))
                 .Rows())
            kits[r["KIT"].AsInteger()].push_back({"P", r["ITEM_ESTOQUE"].AsInteger(), kdt::Trim(r["PUB"].AsString()),
                                                  r["QTDE"].AsFloat()});
        // Runs after the parts so that services follow them in each kit's list. Services are not
        // summed: a service entered twice gives two items.
        for (const db::Row& r :
             db_.Query(SqlServicos(tipo, "L.KIT, L.SERVICO, O.MAODEOBRA, L.QUANTIDADE") +
                           " and L.KIT is not null order by L.KIT, L.NRO_LANCAMENTO",
                       ChaveTipo(tipo))
                 .Rows())
            kits[r["KIT"].AsInteger()].push_back({"S", r["SERVICO"].AsInteger(), kdt::Trim(r["MAODEOBRA"].AsString()),
                                                  r["QUANTIDADE"].AsFloat()});
        for (const auto& [kit, itens] : kits) {
            // An incomplete kit gets no package, but its parts and services were already written
            // as single lines, with the kit code in COD_PACOTE_DMS.
            if (!KitCompleto(kit, itens)) continue;
            // A kit that is no longer registered still gets its package, with description and
            // factory code NULL.
            const std::optional<db::Row> k =
                db_.Query("select DES_KIT, KIT_FABRICA from PEC_KIT where EMPRESA = :Empresa and KIT = :Kit",
                          {{"Empresa", empresa_}, {"Kit", kit}})
                    .FirstRow();
            // Like the service counter, this one is not reset between order rows. The items below
            // repeat ID and CONTADOR_PAC to point at their package.
            const int contadorPac = ++contadorPacote_;
            // :Kit fills both CODIGO_DMS and COD_PACOTE_DMS. The price is the calculated price of
            // the kit, passed on as text such as "210.00"; it is not the sum of the lines on the
            // order.
            db_.Execute("insert into ITC_PACOTE (ID, CONTADOR_PAC, CODIGO_DMS, DESCRICAO, CODIGO_NISSAN, "
                        "CODIGO_MODELO, CODIGO_VERSAO, COD_PACOTE_SIN, COD_PACOTE_DMS, PRECO_PUBLICO) values (:Id, "
                        ":ContadorPac, :Kit, :Descricao, :CodigoNissan, :Modelo, :Versao, null, :Kit, :Preco)",
                        {{"Id", id},
                         {"ContadorPac", contadorPac},
                         {"Kit", kit},
                         {"Descricao", Texto(k ? (*k)["DES_KIT"].AsString() : std::string())},
                         {"CodigoNissan", Texto(k ? (*k)["KIT_FABRICA"].AsString() : std::string())},
                         {"Modelo", Texto(ficha_["MODELO_MONTADORA"].AsString())},
                         {"Versao", Texto(ficha_["VERSAO_MONTADORA"].AsString())},
                         {"Preco", oficina_.CalculaPrecoPacote(empresa_, revenda_, std::to_string(kit))}});
            // Starts again at 1 in each package, unlike the package counter.
            int contadorItem = 0;
            for (const ItemPacote& item : itens)
                db_.Execute("insert into ITC_PACOTE_ITEM (ID, CONTADOR_PAC, CONTADOR_ITEM, CODIGO_ITEM_DMS, "
                            "CODIGO_ITEM_NISSAN, QUANTIDADE, TIPO) values (:Id, :ContadorPac, :ContadorItem, "
                            ":Codigo, :CodigoNissan, :Qtde, :Tipo)",
                            {{"Id", id},
                             {"ContadorPac", contadorPac},
                             {"ContadorItem", ++contadorItem},
                             {"Codigo", item.codigo},
                             {"CodigoNissan", Texto(item.codigoNissan)},
                             {"Qtde", item.quantidade},
                             {"Tipo", item.tipo}});
        }
    }

    // Whether the lines hold every service and every part of the kit.
    bool KitCompleto(int kit, const std::vector<ItemPacote>& itens) {
        // Only the codes are compared: a part present in a smaller quantity than the kit asks for
        // still counts, and lines beyond the kit do no harm. A kit with no registered services or
        // parts counts as complete.
        std::set<int> servicos, pecas;
        // Services and parts go into separate sets because their codes come from different tables
        // and the same number may stand for one of each.
        for (const ItemPacote& i : itens) (i.tipo == "S" ? servicos : pecas).insert(i.codigo);
        for (const db::Row& r : db_.Query("select SERVICO from PEC_KIT_SERVICO where EMPRESA = :Empresa and KIT = :Kit",
                                          {{"Empresa", empresa_}, {"Kit", kit}})
                                    .Rows())
            if (!servicos.count(r["SERVICO"].AsInteger())) return false;
        for (const db::Row& r : db_.Query("select ITEM_ESTOQUE from PEC_PECAS_KIT where EMPRESA = :Empresa and KIT = "
                                          ":Kit",
                                          {{"Empresa", empresa_}, {"Kit", kit}})
                                    .Rows())
            if (!pecas.count(r["ITEM_ESTOQUE"].AsInteger())) return false;
        return true;
    }

    db::Connection& db_;
    TdmOficinaServer& oficina_;
    const int empresa_, revenda_, nroOs_;
    std::string numeroDn_;
    // Empty until Executa has read the order; the writing methods look up columns in it and must
    // not run earlier.
    db::Row os_{nullptr, {}};
    // Filled by GravaVeiculo once a vehicle row is found.
    db::Row ficha_{nullptr, {}};
    int contato_ = 0;
    std::int64_t cliente_ = 0;
    // Digits without leading zeros, or "" when not set; both stay empty for an order without a
    // customer.
    std::string cpf_, cnpj_;
    // 0 until GravaVeiculo has found or added the vehicle.
    int idVeiculo_ = 0;
    // Both counters start at 0 with the object and are raised before use, so the first service and
    // the first package of an export get number 1.
    int contadorServico_ = 0;
    int contadorPacote_ = 0;
};

}  // namespace

void TdmOficinaServer::GravaIntegracaoSIN(const std::string& Empresa, const std::string& Revenda,
                                          const std::string& NroOs) {
    // A new object for each call, so a repeated attempt starts with fresh counters and reads the
    // order, the vehicle and the highest ids again.
    ExportacaoSIN(*this, kdt::StrToInt(kdt::Trim(Empresa)), kdt::StrToInt(kdt::Trim(Revenda)),
                  kdt::StrToInt(kdt::Trim(NroOs)))
        .Executa();
}

// Returns the price as text with two decimals. CALCULA_PRECO picks the source: "S" or "A" uses the
// prices stored in the kit itself, any other value the current prices of services and parts.
// Revenda matters only in the second case, for the hourly price.
std::string TdmOficinaServer::CalculaPrecoPacote(int Empresa, int Revenda, const std::string& Kit) {
    const std::optional<int> kit = kdt::TryStrToInt(kdt::Trim(Kit));
    // A code that is not a number can't match a kit, so the price is zero and no query is made.
    if (!kit) return "0.00";
    const db::Params chave{{"Empresa", Empresa}, {"Kit", *kit}};
    // A missing kit and an empty CALCULA_PRECO both end up as "" and take the branch with current
    // prices. For a kit without lines that gives "0.00".
    const std::string calcula =
        kdt::Trim(Db().Query("select CALCULA_PRECO from PEC_KIT where EMPRESA = :Empresa and KIT = :Kit", chave)
                      .OptionalScalar<std::string>()
                      .value_or(std::string()));
    double total = 0;
    if (calcula == "S" || calcula == "A") {
        // For example, 1.5 time units at 100.00 plus 2 pieces at 30.00 give 210.00. The coalesce
        // turns the NULL sum of an empty list into 0, so a kit with only parts or only services
        // works too.
        total = Db().Query("select coalesce(sum(UNIDADE_TEMPO * VAL_UNITARIO), 0) from PEC_KIT_SERVICO where EMPRESA "
                           "= :Empresa and KIT = :Kit",
                           chave)
                    .Scalar<double>() +
                Db().Query("select coalesce(sum(QUANTIDADE * VAL_UNITARIO), 0) from PEC_PECAS_KIT where EMPRESA = "
                           ":Empresa and KIT = :Kit",
                           chave)
                    .Scalar<double>();
    } else {
        // The hourly price comes from the branch's standard price policy; without a policy it is
        // 0, and services with no price of their own then add nothing.
        const double hora = Db().Query("select P.PRC_PUBLICO from OFI_PARAMETRO O join OFI_POLITICA_PRECO P on "
                                       "P.EMPRESA = O.EMPRESA and P.REVENDA = O.REVENDA and P.POLITICA_PRECO = "
                                       "O.POLITICA_PADRAO where O.EMPRESA = :Empresa and O.REVENDA = :Revenda",
                                       {{"Empresa", Empresa}, {"Revenda", Revenda}})
                                .OptionalScalar<double>()
                                .value_or(0.0);
        // The left join keeps a kit service that is missing from the register, so that it can
        // still be priced by the hour.
        for (const db::Row& r : Db().Query("select K.UNIDADE_TEMPO, S.VAL_SERVICO_UNITARIO from PEC_KIT_SERVICO K left "
                                           "join OFI_SERVICO S on S.EMPRESA = K.EMPRESA and S.SERVICO = K.SERVICO "
                                           "where K.EMPRESA = :Empresa and K.KIT = :Kit",
                                           chave)
                                    .Rows()) {
            const double tempo = r["UNIDADE_TEMPO"].AsFloat();
            double valor = tempo * r["VAL_SERVICO_UNITARIO"].AsFloat();
            // A service with no price of its own falls back to the hourly price: 1.5 units at
            // 120.00 an hour add 180.00. The test is made on the product, so a price of zero or
            // below leads here as well.
            if (!(valor > 0)) valor = tempo * hora;
            // Keeps a zero or negative result from lowering the total.
            if (valor > 0) total += valor;
        }
        // Parts use the current public price from stock. The inner join leaves out a part with no
        // stock item, and sum skips one whose price is NULL, so neither adds to the total.
        total += Db().Query("select coalesce(sum(K.QUANTIDADE * E.PRECO_PUBLICO_ATUAL), 0) from PEC_PECAS_KIT K join "
                            "PEC_ITEM_ESTOQUE E on E.EMPRESA = K.EMPRESA and E.ITEM_ESTOQUE = K.ITEM_ESTOQUE where "
                            "K.EMPRESA = :Empresa and K.KIT = :Kit",
                            chave)
                     .Scalar<double>();
    }
    // Money is rounded halves away from zero on its decimal value (2.675 is
    // 2.68, though its binary value is below the half).
    return fmt::format("{:.2f}", kdt::RoundHalfAwayTo(total, 2));
}

}  // namespace dms
