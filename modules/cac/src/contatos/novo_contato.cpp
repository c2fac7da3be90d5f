// Opening CRM contacts: NovoContato (own number, alerts, telephones),
// NovoContatoTran (inside the caller's transaction), the salesman's
// portfolio check and the pre-sale switch.
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "contatos_comum.h"
#include "dms/aplicacao.h"
#include "dms/cac_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

using cac::Numero;
using cac::TextoOuNulo;

namespace {

// NovoContato blocks its thread for this long after drawing a number, so no successful call
// returns in less than a second.
constexpr auto kEsperaNumero = std::chrono::milliseconds(1000);
// Dates are counted in days, so a second is 1/86400 of one; adding 5 of these to 10:00:00 gives
// 10:00:05.
constexpr double kUmSegundo = 1.0 / 86400.0;

// Looks at the first character only, so "V" and "VX" both match 'V'. An empty text matches
// nothing. Step 10 of NovoContato compares the whole text instead, which is stricter.
bool ComecaCom(const std::string& texto, std::initializer_list<char> letras) {
    if (texto.empty()) return false;
    for (char c : letras)
        if (texto[0] == c) return true;
    return false;
}

// The columns of a contact insert, in order, with their values.
struct Insercao {
    std::vector<std::string> colunas;
    db::Params valores;
    void Add(const std::string& coluna, db::ParamValue valor) {
        colunas.push_back(coluna);
        valores.Add(coluna, std::move(valor));
    }
    // Builds the text from the names alone; the values travel separately as parameters. With
    // EMPRESA and REVENDA added, table T gives "insert into T (EMPRESA, REVENDA) values (:EMPRESA,
    // :REVENDA)".
    std::string Sql(const std::string& tabela) const {
        std::string nomes, marcas;
        for (const std::string& c : colunas) {
            // Both lists grow together, so testing one of them is enough to place the comma in
            // both.
            if (!nomes.empty()) {
                nomes += ", ";
                marcas += ", ";
            }
            nomes += c;
            marcas += ":" + c;
        }
        return "insert into " + tabela + " (" + nomes + ") values (" + marcas + ")";
    }
};

}  // namespace

// The department's name for the alert texts.
std::string TdmCACServer::NomeDepartamento(int empresa, int revenda, int departamento) {
    return Db()
        .Query(
            "select NOME from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "DEPARTAMENTO = :Departamento",
            {{"Empresa", empresa}, {"Revenda", revenda}, {"Departamento", departamento}})
        .OptionalScalar<std::string>()
        .value_or("");
}

// Writes one message row for one user, with SITUACAO fixed at 'N'. The date comes from the caller,
// which lets several alerts of the same contact carry slightly different times. The recipient is
// not checked here.
void TdmCACServer::GravaMensagemSistema(double data, int usuarioDestino, const std::string& assunto,
                                        const std::string& texto, int usuarioOrigem) {
    Db().Execute(
        "insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, "
        "SITUACAO) values (:Data, :Origem, :Destino, :Assunto, :Mensagem, 'N')",
        {{"Data", db::Value::DateTime(data)},
         {"Origem", usuarioOrigem},
         {"Destino", usuarioDestino},
         {"Assunto", assunto},
         {"Mensagem", texto}});
}

namespace {

// The Renault lead columns of a new contact (all null unless the session's
// make is Renault and the contact comes from vehicle sales).
void ColunasLeadRenault(TdmCACServer& m, Insercao& ins, const std::string& Origem, int numero, std::int64_t cliente,
                        double dataContato) {
    const std::shared_ptr<TAplicacao>& Aplicacao = m.Aplicacao;
    // Without session parameters the contact is treated as not Renault. Origem must be exactly "V"
    // here, not merely begin with it.
    const bool renault = Aplicacao && kdt::Trim(Aplicacao->Marca()) == "RENA" && Origem == "V";
    if (!renault) {
        for (const char* c : {"CODIGO_LEAD_NA_RENAULT", "CODIGO_LEAD_NA_ORIGEM", "STATUS_LEADS", "NUMERO_DN",
                              "EH_CLIENTE_RENAULT", "DTA_LEADS_ORIGEM", "SITUACAO_CONTEMPLACAO", "HORARIO_ATENDIMENTO"})
            ins.Add(c, nullptr);
        return;
    }
    // Read for the session's company and branch, not for values handed in by the caller; when
    // there is no row, NUMERO_DN is stored as null.
    const std::optional<std::string> dn =
        m.Db()
            .Query("select NUMERO_DN from REN_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
            .OptionalScalar<std::string>();
    // Goes from the customer's vehicles by chassis to their model and its make; a single Renault
    // among them is enough for "S".
    const bool ehRenault =
        m.Db()
            .Query(
                "select count(*) from OFI_FICHA_PROPRIETARIO P join OFI_FICHA_SEGUIMENTO S on S.CHASSI = "
                "P.CHASSI join REN_MOLICAR M on M.MOLICAR = S.MOLICAR where P.CLIENTE = :Cliente and "
                "M.MARCA = :Marca",
                {{"Cliente", static_cast<long long>(cliente)}, {"Marca", "RENAULT"}})
            .Scalar<int>() > 0;
    // Both lead codes are the contact's own number as text: contact 4512 gives "4512" twice.
    ins.Add("CODIGO_LEAD_NA_RENAULT", std::to_string(numero));
    ins.Add("CODIGO_LEAD_NA_ORIGEM", std::to_string(numero));
    ins.Add("STATUS_LEADS", 4);
    ins.Add("NUMERO_DN", dn ? db::ParamValue(*dn) : db::ParamValue(nullptr));
    ins.Add("EH_CLIENTE_RENAULT", ehRenault ? "S" : "N");
    ins.Add("DTA_LEADS_ORIGEM", db::Value::DateTime(dataContato));
    ins.Add("SITUACAO_CONTEMPLACAO", "*");
    ins.Add("HORARIO_ATENDIMENTO", "01");
}

// At most n characters of a UTF-8 text (whole characters).
std::string PrimeirosCaracteres(const std::string& texto, std::size_t n) {
    std::size_t i = 0, contados = 0;
    while (i < texto.size() && contados < n) {
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        i += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        ++contados;
    }
    // A text that ends in the middle of a character can push i past the end, hence the limit.
    return texto.substr(0, std::min(i, texto.size()));
}

}  // namespace

// Returns the new contact's number, or 0 when no number was drawn or the insert failed. It opens
// no transaction itself: the alerts of steps 5 and 6 are written before the insert, and steps 10
// and 11 run only after it succeeded. It reads bPbPrevenda, leaves the pre-sale number in
// iPbPrevenda, and uses up the telephone call kept in the general server.
int TdmCACServer::NovoContato(const std::string& Situacao, const std::string& Des_Contato,
                              const std::string& Ativo_Passivo, const std::string& Origem, int Departamento, int Tipo,
                              int Sub_Tipo, int Usuario, int Encaminhado, std::int64_t Cliente, int Forma, int Origem_Trafego,
                              int Empresa, int Revenda, int ContatoOrigem, transport::Callback* cbPfMensagem,
                              const std::string& pDataHoraContato, const std::string& TipoAtendimento,
                              const std::string& TipoTrafego, int Ano_Agenda, int Mes_Agenda) {
    TdmGeralServer& geral = Geral();
    db::Connection& db = Db();

    // 1. The number, drawn outside any transaction (safe between sessions).
    const int numero = geral.BuscaProximoNumero(Empresa, Revenda, "CAC_CONTATO", "CONTATO", cbPfMensagem, 1);
    // Zero means no number could be had; nothing has been written at this point by this method.
    if (numero == 0) return 0;

    // 2. The contact's date as the client sent it.
    const double dataInformada = kdt::StrToDateTime(pDataHoraContato);
    std::this_thread::sleep_for(kEsperaNumero);

    // 3. The customer.
    auto cliente = db.Query(
                         "select NOME, DDD_TELEFONE, TELEFONE, DDD_CELULAR, CELULAR, DDD_FAX, FAX, TIPOCLI, "
                         "CLIENTE_VIP, USU_INDICOU_VIP from FAT_CLIENTE where CLIENTE = :Cliente",
                         {{"Cliente", static_cast<long long>(Cliente)}})
                       .OptionalRow();
    // When the customer is not found, the defaults below carry through: no class and no VIP alert,
    // null telephones in the insert, and no step 11.
    const bool achou = cliente.has_value();
    const std::string nomeCliente = achou ? (*cliente)["NOME"].AsString() : "";
    // Numero turns null into 0, so in the steps below 0 stands for "no number" and is never stored
    // as a telephone.
    const std::int64_t dddTelefone = achou ? Numero((*cliente)["DDD_TELEFONE"]) : 0;
    const std::int64_t telefone = achou ? Numero((*cliente)["TELEFONE"]) : 0;
    const std::int64_t dddCelular = achou ? Numero((*cliente)["DDD_CELULAR"]) : 0;
    const std::int64_t celular = achou ? Numero((*cliente)["CELULAR"]) : 0;
    const std::int64_t dddFax = achou ? Numero((*cliente)["DDD_FAX"]) : 0;
    const std::int64_t fax = achou ? Numero((*cliente)["FAX"]) : 0;
    const std::string classe = achou ? kdt::Trim((*cliente)["TIPOCLI"].AsString()) : "";
    const bool vip = achou && kdt::Trim((*cliente)["CLIENTE_VIP"].AsString()) == "S";
    const std::int64_t usuarioVip = achou ? Numero((*cliente)["USU_INDICOU_VIP"]) : 0;

    // 4. The branch's customer-care parameters.
    auto parametro = db.Query(
                           "select MAIL_USU_C1, MAIL_USU_C2, MAIL_USU_C3, ALERTA_CLIENTE_RECLAMACAO, "
                           "VALIDADE_RECLAMACAO_CLIENTE, USU_ALERTA_CLIENTE_RECLAMACAO, TIPO_ATENDIMENTO "
                           "from CAC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                           {{"Empresa", Empresa}, {"Revenda", Revenda}})
                         .OptionalRow();
    std::string tipoAtendimento = TipoAtendimento;
    std::string alertaReclamacao;
    int validadeReclamacao = 0;
    std::string usuariosReclamacao;
    std::string nomeClasse;
    std::string usuariosClasse;
    if (parametro) {
        // The branch's value only fills a gap; a type passed by the caller wins.
        if (tipoAtendimento.empty()) tipoAtendimento = (*parametro)["TIPO_ATENDIMENTO"].AsString();
        alertaReclamacao = kdt::Trim((*parametro)["ALERTA_CLIENTE_RECLAMACAO"].AsString());
        validadeReclamacao = static_cast<int>(Numero((*parametro)["VALIDADE_RECLAMACAO_CLIENTE"]));
        usuariosReclamacao = kdt::Trim((*parametro)["USU_ALERTA_CLIENTE_RECLAMACAO"].AsString());
        // nomeClasse doubles as the switch for the special customer alert: any other class or
        // origin leaves it empty and step 5 sends nothing. Class "2", for example, gives "Prata"
        // and the users of MAIL_USU_C2.
        if (ComecaCom(Origem, {'O', 'V'})) {
            if (classe == "1") {
                nomeClasse = "Ouro";
                usuariosClasse = (*parametro)["MAIL_USU_C1"].AsString();
            } else if (classe == "2") {
                nomeClasse = "Prata";
                usuariosClasse = (*parametro)["MAIL_USU_C2"].AsString();
            } else if (classe == "3") {
                nomeClasse = "Bronze";
                usuariosClasse = (*parametro)["MAIL_USU_C3"].AsString();
            }
        }
    }

    // Taken once and used for all the alerts and for the default date, so their times stay in a
    // fixed relation to one another.
    const double agora = Aplicacao ? Aplicacao->DataHora(false, true) : kdt::Now();

    // 5. Special and VIP customers (workshop and vehicle sales only).
    if (ComecaCom(Origem, {'O', 'V'})) {
        const std::string departamento = NomeDepartamento(Empresa, Revenda, Departamento);
        if (!nomeClasse.empty() && !kdt::Trim(usuariosClasse).empty()) {
            for (const int usuario : cac::ListaUsuarios(usuariosClasse)) {
                // A code in the parameter list may no longer belong to a user; such codes are
                // skipped and the remaining ones still get their message.
                const bool existe =
                    db.Query("select count(*) from GER_USUARIO where USUARIO = :Usuario", {{"Usuario", usuario}})
                        .Scalar<int>() > 0;
                if (!existe) continue;
                GravaMensagemSistema(agora, usuario, "VISITA DE CLIENTE ESPECIAL",
                                     "Foi aberto um contato para o cliente " + nomeClasse + " [" + nomeCliente +
                                         "] no departamento de " + departamento);
            }
        }
        // Independent of the class alert, so one customer can cause both. The five seconds put
        // this message after the class alert: 10:00:00 and 10:00:05.
        if (vip && usuarioVip > 0)
            GravaMensagemSistema(
                agora + 5 * kUmSegundo, static_cast<int>(usuarioVip), "VISITA DE CLIENTE VIP",
                "Foi aberto um contato para o cliente VIP [" + nomeCliente + "] no departamento de " + departamento);
    }

    // 6. Customers with complaints.
    const std::vector<int> avisados = cac::ListaUsuarios(usuariosReclamacao);
    // This alert also covers origin 'P', which step 5 does not.
    if (alertaReclamacao == "S" && !avisados.empty() && ComecaCom(Origem, {'O', 'P', 'V'})) {
        // A contact counts as a complaint by its type's description or by any of its
        // CAC_PROVIDENCIA rows marked RECLAMACAO. The left join keeps contacts without a matching
        // type row, so the second test can still find them.
        std::string sql =
            "select C.CONTATO from CAC_CONTATO C left join CAC_TIPO_CONTATO T on T.EMPRESA = C.EMPRESA and "
            "T.TIPO_CONTATO = C.TIPO_CONTATO where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and "
            "C.CLIENTE = :Cliente and (T.DES_TIPO_CONTATO = :Reclamacao or exists (select 1 from CAC_PROVIDENCIA P "
            "where P.EMPRESA = C.EMPRESA and P.REVENDA = C.REVENDA and P.CONTATO = C.CONTATO and "
            "P.RECLAMACAO = 'S'))";
        db::Params p{{"Empresa", Empresa},
                     {"Revenda", Revenda},
                     {"Cliente", static_cast<long long>(Cliente)},
                     {"Reclamacao", "RECLAMAÇÃO"}};
        // The validity is in months, and 0 or less means no limit in time. With 1 month on 31
        // March 2024 the limit is 29 February 2024 at the same time of day, because February has
        // no 31st.
        if (validadeReclamacao > 0) {
            sql += " and C.DTA_CONTATO >= :Limite";
            p.Add("Limite", db::Value::DateTime(cac::MesesAntes(agora, validadeReclamacao)));
        }
        // One match is enough. The new contact is not inserted yet, so it cannot match itself and
        // only contacts already stored count.
        if (db.Query(sql, p).FirstRow()) {
            const std::string departamento = NomeDepartamento(Empresa, Revenda, Departamento);
            for (const int usuario : avisados)
                GravaMensagemSistema(
                    agora + 2 * kUmSegundo, usuario, "ATENDIMENTO P/CLIENTE COM RECLAMAÇÃO",
                    "Foi aberto um contato para o cliente [" + nomeCliente + "] no departamento de " + departamento);
        }
    }

    // 7. The pre-sale number.
    iPbPrevenda =
        bPbPrevenda ? geral.BuscaProximoNumero(Empresa, Revenda, "GER_NUMERADOR", "PRE_VENDA", cbPfMensagem, 1) : 0;

    // 8. The contact's date.
    double dataContato = dataInformada;
    // Day numbers of real dates are far above 0.5, so this catches an absent date. Written as a
    // negation, it would also send a NaN to the default.
    if (!(dataInformada > 0.5)) {
        // The default joins the processing day with the clock's time of day: processing day 45000
        // and a clock at 45001.75 give 45000.75, which is 18:00 of the processing day.
        const double processamento = Aplicacao ? std::floor(Aplicacao->DataProcessamento()) : std::floor(agora);
        dataContato = processamento + (agora - std::floor(agora));
    }

    // 9. The contact.
    Insercao ins;
    ins.Add("EMPRESA", Empresa);
    ins.Add("REVENDA", Revenda);
    ins.Add("CONTATO", numero);
    ins.Add("DTA_CONTATO", db::Value::DateTime(dataContato));
    ins.Add("SITUACAO", Situacao);
    // Apostrophes are removed from the description, so "d'agua" is stored as "dagua";
    // NovoContatoTran stores its text as received.
    ins.Add("DES_CONTATO", kdt::SubstituiStr(Des_Contato, "'", ""));
    ins.Add("ATIVO_PASSIVO", Ativo_Passivo);
    ins.Add("DEPARTAMENTO", Departamento);
    ins.Add("TIPO_CONTATO", Tipo);
    ins.Add("SUB_TIPO_CONTATO", Sub_Tipo);
    ins.Add("USUARIO_ABRIU", Usuario);
    // The original and the current assignee start out equal.
    ins.Add("USUARIO_ENCAMINHADO_ORIGINAL", Encaminhado);
    ins.Add("USUARIO_ENCAMINHADO", Encaminhado);
    ins.Add("CLIENTE", static_cast<long long>(Cliente));
    ins.Add("FORMA_CONTATO", Forma);
    ins.Add("ORIGEM_TRAFEGO", Origem_Trafego);
    ins.Add("TIPO_TRAFEGO", TipoTrafego);
    ins.Add("ORIGEM", Origem);
    // Identifiers, months and years below 1 mean "not given" and are stored as null, not as 0.
    ins.Add("CONTATO_ORIGEM", ContatoOrigem < 1 ? db::ParamValue(nullptr) : db::ParamValue(ContatoOrigem));
    ins.Add("MES_AGENDAMENTO", Mes_Agenda < 1 ? db::ParamValue(nullptr) : db::ParamValue(Mes_Agenda));
    ins.Add("ANO_AGENDAMENTO", Ano_Agenda < 1 ? db::ParamValue(nullptr) : db::ParamValue(Ano_Agenda));
    if (achou) {
        ins.Add("DDD_1", TextoOuNulo(dddTelefone));
        // Three cases: 0 leaves both columns null; 12345678 (8 digits) is stored with
        // MELHOR_TELEFONE 1; 912345678 (9 digits) leaves TELEFONE_1 null here but still sets
        // MELHOR_TELEFONE to 1. If the contact is open ('A'), step 11 then writes the long number
        // too.
        if (telefone < 1) {
            ins.Add("TELEFONE_1", nullptr);
            ins.Add("MELHOR_TELEFONE", nullptr);
        } else if (std::to_string(telefone).size() >= 9) {
            ins.Add("TELEFONE_1", nullptr);
            ins.Add("MELHOR_TELEFONE", 1);
        } else {
            ins.Add("TELEFONE_1", std::to_string(telefone));
            ins.Add("MELHOR_TELEFONE", 1);
        }
        ins.Add("DDD_2", TextoOuNulo(dddCelular));
        // The mobile follows the same limit of 8 digits, without touching MELHOR_TELEFONE.
        ins.Add("TELEFONE_2", celular < 1 || std::to_string(celular).size() >= 9 ? db::Value() : TextoOuNulo(celular));
    } else {
        // The same five columns as in the branch above, all null.
        for (const char* c : {"DDD_1", "TELEFONE_1", "MELHOR_TELEFONE", "DDD_2", "TELEFONE_2"}) ins.Add(c, nullptr);
    }
    std::string tipoCampanha;
    // The call also fills tipoCampanha, so it must come before the comparison below. The campaign
    // is linked only when its type is exactly the contact's origin.
    const int campanha = geral.BuscaNroCampanha(tipoCampanha);
    ins.Add("CAMPANHA", campanha >= 1 && tipoCampanha == Origem ? db::ParamValue(campanha) : db::ParamValue(nullptr));
    ColunasLeadRenault(*this, ins, Origem, numero, Cliente, dataContato);
    ins.Add("TIPO_ATENDIMENTO", tipoAtendimento);
    // iPbPrevenda is 0 when the pre-sale switch is off, which ends up as null.
    ins.Add("PRE_VENDA", iPbPrevenda < 1 ? db::ParamValue(nullptr) : db::ParamValue(iPbPrevenda));
    try {
        db.Execute(ins.Sql("CAC_CONTATO"), ins.valores);
    } catch (const std::exception& e) {
        // The driver's text is searched for fragments of database object names to choose a message
        // the user can act on. Renaming those objects in the schema would make the error fall
        // through to the general message.
        const std::string erro = e.what();
        std::string mensagem;
        if (erro.find("GERDEPTO") != std::string::npos)
            mensagem = "mtError#$#Departamento [" + std::to_string(Departamento) + "] invalido." + "\r\n" + "\r\n" +
                       "Este usuário não possui cadastro de vendedor." + "\r\n" +
                       "O cadastro deve ser feito em [Faturamento - Cadastros - Vendedores - Cadastro Vendedores].";
        else if (erro.find("CACSUBTIPC") != std::string::npos)
            mensagem =
                "mtError#$#Tipo/Subtipo [" + std::to_string(Tipo) + "/" + std::to_string(Sub_Tipo) + "] invalido.";
        else if (erro.find("CACFOR") != std::string::npos)
            mensagem = "mtError#$#Forma de Contato [" + std::to_string(Forma) + "] invalido.";
        else
            mensagem = "mtError#$#Erro na gravação do contato.";
        // The log keeps the technical error and the statement, while the client receives only the
        // readable message; without a callback the caller sees just the 0.
        RegistraErro("NovoContato: " + erro, "TdmCACServer", erro, ins.Sql("CAC_CONTATO"), mensagem);
        if (cbPfMensagem) cbPfMensagem->Execute(nlohmann::json(mensagem));
        return 0;
    }

    // 10. The telephone call being attended becomes this contact's.
    if (geral.NroLigacaoTelefonica >= 1 && (Origem == "O" || Origem == "V" || Origem == "P")) {
        geral.FechaContatoLigacaoTel(Empresa, Revenda, Cliente, numero, geral.DDDLigacaoTelefonica,
                                     geral.NroLigacaoTelefonica, Origem);
        // Clearing the call keeps the session's next contact from claiming it again.
        geral.NroLigacaoTelefonica = 0;
        geral.DDDLigacaoTelefonica = 0;
    }

    // 11. The customer's telephones on all his open contacts.
    if (achou) {
        struct Parte {
            const char* coluna;
            std::int64_t valor;
        };
        std::vector<Parte> partes;
        // Numbers that are 0 are left out, so a gap in the customer's record does not wipe a
        // telephone kept on a contact.
        for (const Parte& p : {Parte{"DDD_1", dddTelefone}, Parte{"TELEFONE_1", telefone}, Parte{"DDD_2", dddCelular},
                               Parte{"TELEFONE_2", celular}, Parte{"DDD_3", dddFax}, Parte{"TELEFONE_3", fax}})
            if (p.valor != 0) partes.push_back(p);
        if (!partes.empty()) {
            std::string diferente, atribui;
            db::Params valores{{"Cliente", static_cast<long long>(Cliente)}};
            for (const Parte& p : partes) {
                // The V_ prefix keeps these parameters apart from the key parameters. For DDD_1
                // the pieces are "C.DDD_1 is null or C.DDD_1 <> :V_DDD_1" and "DDD_1 = :V_DDD_1".
                const std::string marca = std::string("V_") + p.coluna;
                if (!diferente.empty()) {
                    diferente += " or ";
                    atribui += ", ";
                }
                // The null test is needed because in SQL a comparison with null is not true, so <>
                // alone would miss contacts with an empty telephone.
                diferente += fmt::format("C.{0} is null or C.{0} <> :{1}", p.coluna, marca);
                atribui += fmt::format("{} = :{}", p.coluna, marca);
                valores.Add(marca, std::to_string(p.valor));
            }
            // Covers the customer's open contacts in all companies and branches, the one just
            // inserted included if its Situacao is 'A'. Contacts that already hold the same
            // numbers are not selected and so not rewritten.
            const auto abertos = db.Query(
                                       "select C.EMPRESA, C.REVENDA, C.CONTATO from CAC_CONTATO C where "
                                       "C.CLIENTE = :Cliente and C.SITUACAO = 'A' and (" +
                                           diferente + ")",
                                       valores)
                                     .Rows();
            const std::string atualiza = "update CAC_CONTATO set " + atribui +
                                         " where CONTATO = :Contato and CLIENTE = :Cliente and EMPRESA = :Empresa "
                                         "and REVENDA = :Revenda";
            for (const db::Row& r : abertos) {
                // Each row starts from a fresh copy, since the contact's key is added to it;
                // adding to valores itself would pile up keys from earlier rows.
                db::Params p = valores;
                p.Add("Contato", r["CONTATO"].AsInteger());
                p.Add("Empresa", r["EMPRESA"].AsInteger());
                p.Add("Revenda", r["REVENDA"].AsInteger());
                db.Execute(atualiza, p);
            }
        }
    }
    return numero;
}

// The lean variant: it sends no alerts, draws no pre-sale number, and leaves the attended call and
// the other contacts alone. It has no callback and catches nothing, so a database error reaches
// the caller, who owns the transaction and can undo it. It needs the session's parameters and
// throws without them.
int TdmCACServer::NovoContatoTran(const std::string& Situacao, const std::string& Des_Contato,
                                  const std::string& Ativo_Passivo, const std::string& Origem, int Departamento,
                                  int Tipo, int Sub_Tipo, int Usuario, int Encaminhado, std::int64_t Cliente, int Forma,
                                  int Origem_Trafego, const std::string& TipoAtendimento,
                                  const std::string& TipoTrafego, const std::string& DDD_1,
                                  const std::string& Telefone_1, const std::string& Telefone_2,
                                  const std::string& Telefone_3, int revenda) {
    if (!Aplicacao) throw std::runtime_error("A sessão não tem parâmetros (TAplicacao).");
    TdmGeralServer& geral = Geral();
    db::Connection& db = Db();
    const int empresa = Aplicacao->Empresa();
    // Branch 0 stands for the session's own branch; the company is always the session's.
    if (revenda == 0) revenda = Aplicacao->Revenda();

    // The number is drawn on the same connection that runs the insert, so both belong to the
    // caller's transaction.
    const int numero = geral.BuscaProximoNumeroTran(&db, empresa, revenda, "CAC_CONTATO", "CONTATO", 1);

    std::string tipoAtendimento = TipoAtendimento;
    if (tipoAtendimento.empty())
        tipoAtendimento = db.Query(
                                "select TIPO_ATENDIMENTO from CAC_PARAMETRO where EMPRESA = :Empresa and "
                                "REVENDA = :Revenda",
                                {{"Empresa", empresa}, {"Revenda", revenda}})
                              .OptionalScalar<std::string>()
                              .value_or("");

    const double agora = Aplicacao->DataHora(false, true);
    // There is no date from the client here: it is the processing day with the current time of
    // day.
    const double dataContato = std::floor(Aplicacao->DataProcessamento()) + (agora - std::floor(agora));

    // Empty telephone texts become null and do not reach the table as empty strings.
    auto textoOuNulo = [](const std::string& s) { return s.empty() ? db::ParamValue(nullptr) : db::ParamValue(s); };
    Insercao ins;
    ins.Add("EMPRESA", empresa);
    ins.Add("REVENDA", revenda);
    ins.Add("CONTATO", numero);
    ins.Add("DTA_CONTATO", db::Value::DateTime(dataContato));
    ins.Add("SITUACAO", Situacao);
    ins.Add("DES_CONTATO", Des_Contato);
    ins.Add("ATIVO_PASSIVO", Ativo_Passivo);
    ins.Add("DEPARTAMENTO", Departamento);
    ins.Add("TIPO_CONTATO", Tipo);
    ins.Add("SUB_TIPO_CONTATO", Sub_Tipo);
    ins.Add("USUARIO_ABRIU", Usuario);
    ins.Add("USUARIO_ENCAMINHADO_ORIGINAL", Encaminhado);
    ins.Add("USUARIO_ENCAMINHADO", Encaminhado);
    ins.Add("CLIENTE", static_cast<long long>(Cliente));
    ins.Add("FORMA_CONTATO", Forma);
    ins.Add("ORIGEM_TRAFEGO", Origem_Trafego);
    ins.Add("ORIGEM", Origem);
    ins.Add("DDD_1", textoOuNulo(DDD_1));
    ins.Add("TELEFONE_1", textoOuNulo(Telefone_1));
    ins.Add("TELEFONE_2", textoOuNulo(Telefone_2));
    ins.Add("TELEFONE_3", textoOuNulo(Telefone_3));
    std::string tipoCampanha;
    const int campanha = geral.BuscaNroCampanha(tipoCampanha);
    // From here on, a missing value leaves its column out of the insert, so the table's default
    // applies; NovoContato names the column and sends null for a missing campaign.
    if (campanha >= 1 && tipoCampanha == Origem) ins.Add("CAMPANHA", campanha);
    if (!tipoAtendimento.empty()) ins.Add("TIPO_ATENDIMENTO", tipoAtendimento);
    if (!TipoTrafego.empty()) ins.Add("TIPO_TRAFEGO", TipoTrafego);
    // Receives the date computed above, so the lead and the contact carry the same one.
    ColunasLeadRenault(*this, ins, Origem, numero, Cliente, dataContato);
    db.Execute(ins.Sql("CAC_CONTATO"), ins.valores);
    return numero;
}

// Tells whether the session's salesman may attend the customer. The checks run from cheapest to
// most intrusive: the branch's parameter, his own portfolio, another salesman's portfolio, and
// finally a question to the user. It can write on the way: a customer without a salesman is taken
// into the portfolio, and the owner is told when someone else goes ahead.
bool TdmCACServer::LiberaAtendimentoCliente(std::int64_t iPfCliente, transport::Callback* cbPfMensagem) {
    if (!Aplicacao) throw std::runtime_error("A sessão não tem parâmetros (TAplicacao).");
    db::Connection& db = Db();
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    const std::string avisa =
        kdt::Trim(db.Query("select AVISA_DONO_CONTATO from CAC_PARAMETRO where EMPRESA = :Empresa and "
                           "REVENDA = :Revenda",
                           {{"Empresa", empresa}, {"Revenda", revenda}})
                      .OptionalScalar<std::string>()
                      .value_or(""));
    // Any value but "S", or no parameter row, allows the contact and leaves the portfolio
    // untouched.
    if (avisa != "S") return true;

    const long long cliente = iPfCliente;
    const std::string nomeCliente =
        db.Query("select NOME from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", cliente}})
            .OptionalScalar<std::string>()
            .value_or("");
    const int vendedor = Aplicacao->VendedorUsuario();

    // Only links through departments identified as 'V' count; a link through another department
    // does not make the customer his.
    const bool daCarteira =
        db.Query(
              "select count(*) from FAT_CLIENTE_VENDEDOR FCV join GER_DEPARTAMENTO D on D.EMPRESA = FCV.EMPRESA "
              "and D.REVENDA = FCV.REVENDA and D.DEPARTAMENTO = FCV.DEPARTAMENTO where FCV.CLIENTE = :Cliente and "
              "FCV.EMPRESA = :Empresa and FCV.REVENDA = :Revenda and FCV.VENDEDOR = :Vendedor and "
              "D.IDENTIFICACAO = 'V'",
              {{"Cliente", cliente}, {"Empresa", empresa}, {"Revenda", revenda}, {"Vendedor", vendedor}})
            .Scalar<int>() > 0;
    if (daCarteira) return true;

    // With several other salesmen the one with the lowest code is taken, and only he is named and
    // notified. The user is a left join, so a salesman without a matching user still counts as
    // owner.
    const auto outro =
        db.Query(
              "select FCV.VENDEDOR, V.USUARIO, U.NOME from FAT_CLIENTE_VENDEDOR FCV join GER_DEPARTAMENTO D on "
              "D.EMPRESA = FCV.EMPRESA and D.REVENDA = FCV.REVENDA and D.DEPARTAMENTO = FCV.DEPARTAMENTO join "
              "FAT_VENDEDOR V on V.EMPRESA = FCV.EMPRESA and V.REVENDA = FCV.REVENDA and V.VENDEDOR = "
              "FCV.VENDEDOR left join GER_USUARIO U on U.USUARIO = V.USUARIO where FCV.CLIENTE = :Cliente and "
              "FCV.EMPRESA = :Empresa and FCV.REVENDA = :Revenda and FCV.VENDEDOR <> :Vendedor and "
              "D.IDENTIFICACAO = 'V' order by FCV.VENDEDOR",
              {{"Cliente", cliente}, {"Empresa", empresa}, {"Revenda", revenda}, {"Vendedor", vendedor}})
            .FirstRow();
    const double processamento = std::floor(Aplicacao->DataProcessamento());
    // Nobody else holds the customer, so he goes to the session's salesman.
    if (!outro) {
        const db::Params chave{{"Cliente", cliente},
                               {"Empresa", empresa},
                               {"Revenda", revenda},
                               {"Vendedor", vendedor},
                               {"Departamento", Aplicacao->DepartamentoUsuario()},
                               {"Data", db::Value::Date(processamento)}};
        // The update comes first because he may already have a row through a department that is
        // not 'V', which the check above ignored; that row moves to his present department. Only
        // when no row was changed is a new one inserted.
        const std::int64_t alterados = db.Execute(
            "update FAT_CLIENTE_VENDEDOR set DEPARTAMENTO = :Departamento, DTA_INCLUSAO = :Data where "
            "CLIENTE = :Cliente and EMPRESA = :Empresa and REVENDA = :Revenda and VENDEDOR = :Vendedor",
            chave);
        if (alterados == 0)
            db.Execute(
                "insert into FAT_CLIENTE_VENDEDOR (CLIENTE, EMPRESA, REVENDA, VENDEDOR, DEPARTAMENTO, "
                "DTA_INCLUSAO) values (:Cliente, :Empresa, :Revenda, :Vendedor, :Departamento, :Data)",
                chave);
        return true;
    }

    const std::string nomeOutro = (*outro)["NOME"].AsString();
    const int usuarioOutro = (*outro)["USUARIO"].AsInteger();
    // Without a callback the question cannot be asked, and the contact is refused.
    if (!cbPfMensagem) return false;
    const nlohmann::json resposta = cbPfMensagem->Execute(nlohmann::json(
        "mtConfirmation#$#" + fmt::format("Atenção! Este cliente é do vendedor: [{}]. Este cliente não pertence a "
                                          "sua carteira de clientes.\r\nContinuar com este Atendimento?",
                                          nomeOutro)));
    // Anything but a yes refuses, and the owner is not notified, since the message is built only
    // after this point.
    if (!transport::IsYes(resposta)) return false;
    std::string texto = "Seu cliente - Código : " + std::to_string(iPfCliente) + " Nome : " + nomeCliente + "\n" +
                        " Está sendo atendido por outro Vendedor:" + Aplicacao->NomeUsuario() + "\n" +
                        "Usuário:  " + std::to_string(Aplicacao->Usuario()) + " - " + Aplicacao->NomeUsuario() + "\n" +
                        "Revenda:  " + std::to_string(empresa) + "." + std::to_string(revenda) + " - " +
                        Aplicacao->RazaoSocial();
    // The limit counts characters, not bytes, so an accented letter at the cut is not split.
    texto = PrimeirosCaracteres(texto, 2000);
    // Sent from the session's user to the user of the salesman chosen above.
    Geral().GravaMensagem(Aplicacao->Usuario(), usuarioOutro, "Cliente atendido por outro Vendedor", texto);
    return true;
}

// The switch is to be set before NovoContato and the number read after it. NovoContato does not
// turn the switch off, so it holds for the following contacts of this object until it is set
// again.
bool TdmCACServer::getbPbPrevenda() { return bPbPrevenda; }
void TdmCACServer::setbPbPrevenda(bool pValor) { bPbPrevenda = pValor; }
int TdmCACServer::getiPbPrevenda() { return iPbPrevenda; }
// A value set here is replaced as soon as NovoContato reaches its pre-sale step.
void TdmCACServer::setiPbPrevenda(int pValor) { iPbPrevenda = pValor; }

// Fetches the general server on first use and keeps it, so later calls work on the same object,
// including the telephone call state it holds. It throws when the session has none, so callers can
// use the reference without a check.
TdmGeralServer& TdmCACServer::Geral() {
    if (!dmGeralServer) dmGeralServer = RetornadmGeralServer();
    if (!dmGeralServer)
        throw std::runtime_error("O módulo de serviços gerais (TdmGeralServer) não existe nesta sessão.");
    return *dmGeralServer;
}

}  // namespace dms
