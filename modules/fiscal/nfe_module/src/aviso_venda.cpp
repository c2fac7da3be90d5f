// The GM sale notice of a new vehicle's invoice (GM CONNECT): the vehicle,
// invoice, customer, salesman and notice data are read and checked; the file
// is handed to the client, or the problems go back and to the attending user
// as a message. The notice row is marked as generated either way.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/aviso_venda_gm.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "dms/transport/values.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

namespace gm = avisovendagm;

// Trims the text and accepts it only when from_chars consumes it whole, so " 12 " gives 12 while
// "12a", an empty text or a number too big for 64 bits gives nullopt. No exception is raised for
// bad input; the caller decides whether the missing number stops the work or goes on into a query.
std::optional<std::int64_t> Numero(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    std::int64_t n = 0;
    const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || erro != std::errc() || fim != t.data() + t.size()) return std::nullopt;
    return n;
}

// A row that was not found reads as an empty text. This lets the notice be filled without testing
// each query, and the gaps come out later as blank fields in the checks.
std::string Texto(const std::optional<db::Row>& linha, const char* coluna) {
    return linha ? (*linha)[coluna].AsString() : std::string();
}

// A missing row counts as 0.0, so an amount that was not found and a real zero look the same from
// here on.
double Valor(const std::optional<db::Row>& linha, const char* coluna) {
    return linha ? (*linha)[coluna].AsFloat() : 0.0;
}

// Unlike Texto and Valor, the absence survives here as nullopt: both a missing row and a null
// column give no date, so no default day can slip into the file.
std::optional<kdt::TDateTime> Data(const std::optional<db::Row>& linha, const char* coluna) {
    if (!linha || (*linha)[coluna].IsNull()) return std::nullopt;
    return (*linha)[coluna].AsDateTime();
}

// A text of spaces alone counts as not given, which matters for padded database columns.
bool Branco(const std::string& texto) { return kdt::Trim(texto).empty(); }

// Used against fields cut from the finished record: a numeric field written entirely in zeros is
// taken as not informed, for example "00000000" for the eight positions of the postcode.
std::string SoZeros(std::size_t n) { return std::string(n, '0'); }

}  // namespace

// Gate in front of GravaAvisoDeVenda: the work starts only for a vehicle that already has a notice
// row for this company. On the early returns pNomeArqConn and pArqConn keep whatever the caller
// put there. PEmpresa and PVeiculo are passed on as received, because the called method converts
// and trims them again.
void TdmNotaFiscalEletronicaServer::VerificaAvisoDeVenda(const std::string& PVeiculo, const std::string& PEmpresa,
                                                         const std::string& PRevenda, const std::string& PNroNota,
                                                         const std::string& PContadorNota,
                                                         const std::string& PSerieNota,
                                                         const std::string& PTipoTransacao,
                                                         const std::string& PContato, std::string& pNomeArqConn,
                                                         transport::Bytes& pArqConn) {
    const auto empresa = Numero(PEmpresa);
    const std::string veiculo = kdt::Trim(PVeiculo);  // a vehicle code is text ("N03801")
    if (!empresa || veiculo.empty()) return;
    const bool temAviso = Db().Query("select EMPRESA from GMC_AVISO_VENDA where EMPRESA = :Empresa and VEICULO = "
                                     ":Veiculo",
                                     {{"Empresa", *empresa}, {"Veiculo", veiculo}})
                              .FirstRow()
                              .has_value();
    if (!temAviso) return;
    // The day comes from the processing date and the time of day from the clock. floor drops any
    // time part the processing date carries, so 45000.75 with a clock at 0.5 gives 45000.5 and not
    // a moment on the next day.
    const kdt::TDateTime momento = std::floor(Aplicacao->DataProcessamento()) + kdt::Time();
    // The moment travels as text to the second and is parsed back by the called method, so this
    // mask has to stay one that StrToDateTime reads. The returned problem text is dropped here;
    // the attending user gets it through the message the called method inserts.
    GravaAvisoDeVenda(kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", momento), PEmpresa, PRevenda, PVeiculo, PNroNota,
                      PContadorNota, PSerieNota, PTipoTransacao, PContato, pNomeArqConn, pArqConn);
}

// An empty return means either that the vehicle needs no notice or that no problem was found; a
// text is the list of problems. To tell whether there is a file, look at pNomeArqConn. The early
// returns come before that name is cleared and before any row is written.
std::string TdmNotaFiscalEletronicaServer::GravaAvisoDeVenda(
    const std::string& Data_Providencia, const std::string& PEmpresa, const std::string& PRevenda,
    const std::string& PVeiculo, const std::string& PNroNota, const std::string& PContadorNota,
    const std::string& PSerieNota, const std::string& PTipoTransacao, const std::string&, std::string& pNomeArqConn,
    transport::Bytes& pArqConn) {
    const kdt::TDateTime momento = kdt::StrToDateTime(Data_Providencia);
    // Only the company and the vehicle are required below. The dealership is not tested, so an
    // unreadable one does not stop the method but goes into the queries as an absent value.
    const auto empresa = Numero(PEmpresa);
    const auto revenda = Numero(PRevenda);
    const std::string codigoVeiculo = kdt::Trim(PVeiculo);  // a vehicle code is text ("N03801")
    if (!empresa || codigoVeiculo.empty()) return {};

    // 1. Only a new vehicle invoiced with a sale's exit type.
    const auto veiculo =
        Db().Query("select NOVO_USADO, TIPO_TRANSACAO_NFSAIDA, EMPRESA_VENDEDOR_VEICULO, REVENDA_VENDEDOR_VEICULO, "
                   "VENDEDOR_VEICULO, NUMERO_NOTA_NFENTRADA, DTA_ENTRADA, CHASSI, TIPO_VEICULO from VEI_VEICULO "
                   "where EMPRESA = :Empresa and VEICULO = :Veiculo",
                   {{"Empresa", *empresa}, {"Veiculo", codigoVeiculo}})
            .OptionalRow();
    // Only the mark "U" shuts a vehicle out, so a blank NOVO_USADO goes on as new. A blank exit
    // type means there is no exit invoice type to look up, and the notice ends here.
    if (!veiculo || kdt::Trim(Texto(veiculo, "NOVO_USADO")) == "U" || Branco(Texto(veiculo, "TIPO_TRANSACAO_NFSAIDA")))
        return {};
    const auto tipo = Db().Query("select SUBTIPO_TRANSACAO from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and "
                                 "TIPO_TRANSACAO = :Tipo",
                                 {{"Empresa", *empresa}, {"Tipo", Texto(veiculo, "TIPO_TRANSACAO_NFSAIDA")}})
                          .FirstRow();
    // The subtype stops the notice only when it is known and is not "N". A type without a row, or
    // with a null subtype, is let through.
    if (tipo && !(*tipo)["SUBTIPO_TRANSACAO"].IsNull() && kdt::Trim(Texto(tipo, "SUBTIPO_TRANSACAO")) != "N") return {};

    // 2. Everything the notice holds.
    const auto nota = Db().Query("select CONTATO, DTA_ENTRADA_SAIDA, NUMERO_NOTA_FISCAL, TOT_NOTA_FISCAL from "
                                 "FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                                 "TIPO_TRANSACAO = :Transacao and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = "
                                 ":Serie and CONTADOR = :Contador",
                                 {{"Empresa", *empresa},
                                  {"Revenda", revenda},
                                  {"Transacao", PTipoTransacao},
                                  {"Nota", Numero(PNroNota)},
                                  {"Serie", PSerieNota},
                                  {"Contador", Numero(PContadorNota)}})
                          .OptionalRow();
    // The contact is the one stored on the invoice, not the one the caller passes. It is the key
    // to the customer, the attendance and the trade-in proposals below, so an invoice that is not
    // found leaves all of them without a contact.
    const std::optional<std::int64_t> contato =
        nota && !(*nota)["CONTATO"].IsNull() ? std::optional<std::int64_t>((*nota)["CONTATO"].AsInt64()) : std::nullopt;
    const auto contatoCac = Db().Query("select CLIENTE from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = "
                                       ":Revenda and CONTATO = :Contato",
                                       {{"Empresa", *empresa}, {"Revenda", revenda}, {"Contato", contato}})
                                .FirstRow();
    // Without a customer the parameter is null, and since a comparison with null is not true in
    // SQL, the customer queries below find no row. The method still goes on, so the blank fields
    // are reported to the user instead of ending the work in silence.
    const db::ParamValue codigoCliente =
        contatoCac && !(*contatoCac)["CLIENTE"].IsNull() ? db::ParamValue((*contatoCac)["CLIENTE"].AsInt64())
                                                         : db::ParamValue(nullptr);
    const auto cliente =
        Db().Query("select NOME, TIPOVIA_ENTREGA, LOGRADOURO_ENTREGA, COMPLEMENTO_ENTREGA, BAIRRO_ENTREGA, "
                   "CEP_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA, TIPOVIA_COBRANCA, LOGRADOURO_COBRANCA, "
                   "COMPLEMENTO_COBRANCA, CEP_COBRANCA, MUNICIPIO_COBRANCA, UF_COBRANCA, DDD_TELEFONE, TELEFONE, "
                   "FISJUR, E_MAIL_CASA, DDD_CELULAR, CELULAR from FAT_CLIENTE where CLIENTE = :Cliente",
                   {{"Cliente", codigoCliente}})
            .OptionalRow();
    // Whether this row exists decides which document and date go into the notice and fills
    // pessoa_fisica. FISJUR from FAT_CLIENTE is a separate value, and it is the one the checks
    // look at.
    const auto fisica = Db().Query("select CPF, VAL_RENDA_MENSAL, SEXO, DDD_COMERCIAL, TELEFONE_COMERCIAL, "
                                   "DTA_NASCIMENTO from FAT_PESSOA_FISICA where CLIENTE = :Cliente",
                                   {{"Cliente", codigoCliente}})
                            .OptionalRow();
    // The company table is read only when there is no individual's row, so a customer present in
    // both is treated as an individual.
    const auto juridica = fisica ? std::nullopt
                                 : Db().Query("select CGC, DTA_FUNDACAO from FAT_PESSOA_JURIDICA where CLIENTE = "
                                              ":Cliente",
                                              {{"Cliente", codigoCliente}})
                                       .OptionalRow();
    // The user found here takes no part in the file; it is only the sender and receiver of the
    // problem message further down.
    const auto atendimento = Db().Query("select USUARIO from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = "
                                        ":Revenda and CONTATO = :Contato",
                                        {{"Empresa", *empresa}, {"Revenda", revenda}, {"Contato", contato}})
                                 .FirstRow();
    const auto parametro = Db().Query("select DIR_SAIDA_CONNECT, NUMERO_DN from GMC_PARAMETRO where EMPRESA = "
                                      ":Empresa and REVENDA = :Revenda",
                                      {{"Empresa", *empresa}, {"Revenda", revenda}})
                               .OptionalRow();
    const auto aviso = Db().Query("select NUMERO_NF_GMB, TRANSF_CONCESSIONARIA, TIPO_VENDA, FORMA_PAGAMENTO, "
                                  "TIPO_USO, VEICULO_TROCA, BONUS_FABRICA, NUMERO_LEASING, BONUS_GMCARD from "
                                  "GMC_AVISO_VENDA where EMPRESA = :Empresa and VEICULO = :Veiculo",
                                  {{"Empresa", *empresa}, {"Veiculo", codigoVeiculo}})
                           .OptionalRow();
    // The salesman is looked up by the company and dealership stored on the vehicle, which may
    // differ from those of the invoice. Using the parameters here could pick another salesman with
    // the same number.
    const auto vendedor = Db().Query("select COD_GM from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = "
                                     ":Revenda and VENDEDOR = :Vendedor",
                                     {{"Empresa", Numero(Texto(veiculo, "EMPRESA_VENDEDOR_VEICULO"))},
                                      {"Revenda", Numero(Texto(veiculo, "REVENDA_VENDEDOR_VEICULO"))},
                                      {"Vendedor", Numero(Texto(veiculo, "VENDEDOR_VEICULO"))}})
                              .OptionalRow();

    // From here to the trade-in, c collects the values of all the queries. It must be complete
    // before the checks, because they read the record built from it, and the file is built from it
    // once more at the end.
    gm::CamposAvisoVenda c;
    c.momento = momento;
    c.numero_dn = Texto(parametro, "NUMERO_DN");
    c.numero_nf_gmb = Texto(aviso, "NUMERO_NF_GMB");
    c.numero_nota_entrada = Texto(veiculo, "NUMERO_NOTA_NFENTRADA");
    c.chassi = Texto(veiculo, "CHASSI");
    c.cod_gm = Texto(vendedor, "COD_GM");
    c.transf_concessionaria = Texto(aviso, "TRANSF_CONCESSIONARIA");
    c.tipo_venda = Texto(aviso, "TIPO_VENDA");
    c.forma_pagamento = Texto(aviso, "FORMA_PAGAMENTO");
    c.tipo_uso = Texto(aviso, "TIPO_USO");
    c.bonus_fabrica = Valor(aviso, "BONUS_FABRICA");
    c.numero_leasing = Texto(aviso, "NUMERO_LEASING");
    c.bonus_gmcard = Valor(aviso, "BONUS_GMCARD");
    c.data_entrada = Data(veiculo, "DTA_ENTRADA");
    c.numero_nota_fiscal = Texto(nota, "NUMERO_NOTA_FISCAL");
    c.data_nota = Data(nota, "DTA_ENTRADA_SAIDA");
    c.tot_nota_fiscal = Valor(nota, "TOT_NOTA_FISCAL");
    // The name is cleaned and trimmed once, and the same text goes to the file and to the checks.
    // The limit of 70 therefore applies to the cleaned name, not to the one in the table.
    const std::string nome = kdt::Trim(kdt::LimpaString(Texto(cliente, "NOME")));
    c.nome = nome;
    c.endereco_entrega = gm::MontaEndereco(Texto(cliente, "TIPOVIA_ENTREGA"), Texto(cliente, "LOGRADOURO_ENTREGA"),
                                           Texto(cliente, "COMPLEMENTO_ENTREGA"));
    c.bairro_entrega = Texto(cliente, "BAIRRO_ENTREGA");
    c.cep_entrega = Texto(cliente, "CEP_ENTREGA");
    c.municipio_entrega = Texto(cliente, "MUNICIPIO_ENTREGA");
    c.uf_entrega = Texto(cliente, "UF_ENTREGA");
    c.ddd_telefone = Texto(cliente, "DDD_TELEFONE");
    c.telefone = Texto(cliente, "TELEFONE");
    c.fisjur = kdt::Trim(Texto(cliente, "FISJUR"));
    // The document and the date follow the same choice: CPF and birth date for an individual, CGC
    // and foundation date otherwise. When neither row exists both stay empty.
    c.documento = fisica ? Texto(fisica, "CPF") : Texto(juridica, "CGC");
    c.data_nascimento = fisica ? Data(fisica, "DTA_NASCIMENTO") : Data(juridica, "DTA_FUNDACAO");
    c.email = Texto(cliente, "E_MAIL_CASA");
    c.pessoa_fisica = fisica.has_value();
    c.renda_mensal = Valor(fisica, "VAL_RENDA_MENSAL");
    c.sexo = kdt::Trim(Texto(fisica, "SEXO"));
    c.ddd_comercial = Texto(fisica, "DDD_COMERCIAL");
    c.telefone_comercial = Texto(fisica, "TELEFONE_COMERCIAL");
    c.endereco_cobranca = gm::MontaEndereco(Texto(cliente, "TIPOVIA_COBRANCA"), Texto(cliente, "LOGRADOURO_COBRANCA"),
                                            Texto(cliente, "COMPLEMENTO_COBRANCA"));
    c.cep_cobranca = Texto(cliente, "CEP_COBRANCA");
    c.municipio_cobranca = Texto(cliente, "MUNICIPIO_COBRANCA");
    c.uf_cobranca = Texto(cliente, "UF_COBRANCA");
    c.ddd_celular = Texto(cliente, "DDD_CELULAR");
    c.celular = Texto(cliente, "CELULAR");
    // The trade-in: the first evaluation of the contact's proposals.
    c.veiculo_troca = kdt::Trim(Texto(aviso, "VEICULO_TROCA"));
    // Three outcomes for a row marked "S": with no evaluation the mark goes back to "N"; with a
    // "GM" vehicle its chassis is kept and later has to have 17 positions; with another make the
    // mark stays "S" and the chassis stays empty, so its length is not checked.
    if (c.veiculo_troca == "S") {
        // A contact can have several proposals and evaluations. The order by makes FirstRow pick
        // the same one each time the notice is generated.
        const auto avaliacao =
            Db().Query("select A.MARCA, A.CHASSI from VEI_PROPOSTA P "
                       "join VEI_AVALIACAO_PROPOSTA AP on AP.EMPRESA = P.EMPRESA and AP.REVENDA = P.REVENDA and "
                       "AP.PROPOSTA = P.PROPOSTA "
                       "join VEI_AVALIACAO A on A.EMPRESA = AP.EMPRESA and A.AVALIACAO = AP.AVALIACAO "
                       "where P.CONTATO = :Contato "
                       "order by P.EMPRESA, P.REVENDA, P.PROPOSTA, AP.AVALIACAO",
                       {{"Contato", contato}})
                .FirstRow();
        if (!avaliacao)
            c.veiculo_troca = "N";
        else if (kdt::Trim(Texto(avaliacao, "MARCA")) == "GM")
            c.chassi_troca = kdt::Trim(Texto(avaliacao, "CHASSI"));
    }

    // 3. The checks, in their order. The detail in its file form gives the
    // fields as written (one byte per character).
    const std::string detalhe = gm::ConteudoArquivo(c).substr(702, gm::kTamanhoRegistro);
    // Positions are counted from 1 and both ends are included, so campo(207, 214) becomes
    // substr(206, 8). When the record layout changes, these pairs and the zero counts beside them
    // have to change with it.
    const auto campo = [&detalhe](std::size_t de, std::size_t ate) { return detalhe.substr(de - 1, ate - de + 1); };
    // Holds pointers and not copies, so a text given to verifica has to outlive this list. String
    // literals do; a text built on the spot would not.
    std::vector<const char*> problemas;
    // A failed check does not stop the others, so the user gets all the problems in one message,
    // in the order of the calls below.
    const auto verifica = [&problemas](bool falha, const char* linha) {
        if (falha) problemas.push_back(linha);
    };
    // The directory is not part of the record, but the file name handed to the client begins with
    // it, so a notice without it is refused along with the rest.
    verifica(Branco(Texto(parametro, "DIR_SAIDA_CONNECT")), "Diretorio GM CONNECT não informado.");
    verifica(Branco(c.numero_dn), "DN da revenda não informado.");
    // A missing chassis has length 0 and is caught by this same comparison, so there is no
    // separate line for it.
    verifica(kdt::Length(kdt::Trim(c.chassi)) != 17, "Chassi do veículo novo diferente de 17 posições.");
    verifica(nome.empty(), "Nome do cliente não informado.");
    // Exactly 70 positions still pass. An empty name fails only the check above, so at most one of
    // the two name lines appears.
    verifica(kdt::Length(nome) > 70, "Nome do cliente com mais de 70 posições.");
    verifica(Branco(c.endereco_entrega), "Endereço do cliente não informado.");
    verifica(Branco(c.bairro_entrega), "Bairro do cliente não informado.");
    // The written field is tested instead of c.cep_entrega, so what counts is what the record
    // would carry. The same holds for the document, the invoice numbers, the total and the dates
    // below.
    verifica(campo(207, 214) == SoZeros(8), "Cep do cliente não informado.");
    verifica(Branco(c.municipio_entrega), "Cidade do cliente não informada.");
    verifica(Branco(c.uf_entrega), "Estado do cliente não informado.");
    verifica(c.fisjur != "F" && c.fisjur != "J", "Tipo de cliente diferente de pessoa física ou jurídica.");
    // The 14 positions from 261 to 274 serve both kinds of customer, so one check covers CPF and
    // CGC.
    verifica(campo(261, 274) == SoZeros(14), "CNPJ/CPF do cliente não informado.");
    verifica(Branco(c.tipo_uso), "Tipo de veículo diferente de passeio e comercial.");
    verifica(campo(4, 12) == SoZeros(9), "Número da nota fiscal de entrada não informado.");
    verifica(campo(276, 281) == SoZeros(6), "Número da nota fiscal de venda não informado.");
    verifica(campo(282, 289) == SoZeros(8), "Data da emissão da NF de venda não informada.");
    verifica(campo(290, 300) == SoZeros(11), "Valor da nota fiscal de venda não informado.");
    // Only an individual must have this date; for a company the same field may stay in zeros
    // without a problem line.
    verifica(c.fisjur == "F" && campo(301, 308) == SoZeros(8), "Data de nascimento do cliente não informada.");
    // The sex comes from the individual's row while the condition looks at FISJUR. A customer
    // marked "F" without that row has a blank sex and is reported here.
    verifica(c.fisjur == "F" && c.sexo != "M" && c.sexo != "F", "Sexo do cliente diferente de <M> e <F>.");
    verifica(Branco(c.veiculo_troca), "Veículo usado dado na troca diferente de <S> e <N>.");
    verifica(!c.chassi_troca.empty() && kdt::Length(c.chassi_troca) != 17,
             "Chassi do veículo usado GMB dado na troca diferente de 17 posições.");
    verifica(campo(578, 585) == SoZeros(8), "Data de entrada do veículo não informada.");

    // 4-6. The message to the attending user, or the file.
    pNomeArqConn.clear();
    // Stays empty when no check failed, and is returned as it stands at the end. The file name has
    // just been cleared but pArqConn has not, so an empty name is the sign that no file was made,
    // whatever the bytes hold.
    std::string resposta;
    // One problem is enough to hold back the file. A vehicle "N03801" without a district gives
    // "Veículo: N03801", a line feed, then "Bairro do cliente não informado." and a carriage
    // return with line feed.
    if (!problemas.empty()) {
        resposta = "Veículo: " + PVeiculo + "\n";
        for (const char* linha : problemas) resposta += std::string(linha) + "\r\n";
        // The attending user is both origin and destination of the message. Without an attendance
        // for the contact the user is null, and the insert is still made.
        const db::ParamValue usuario = atendimento && !(*atendimento)["USUARIO"].IsNull()
                                           ? db::ParamValue((*atendimento)["USUARIO"].AsInteger())
                                           : db::ParamValue(nullptr);
        Db().Execute("insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, "
                     "SITUACAO) values (:Momento, :Origem, :Destino, :Assunto, :Mensagem, 'N')",
                     {{"Momento", db::Value::DateTime(momento)},
                      {"Origem", usuario},
                      {"Destino", usuario},
                      {"Assunto", "Erro na geração do aviso de venda."},
                      {"Mensagem", resposta}});
    } else {
        // The name comes from the same moment that is in c.momento, so the name and the content of
        // the file cannot fall on different instants.
        const std::string nome_arquivo = gm::NomeArquivo(momento);
        // c has not changed since the checks, so the content is built from the very values that
        // passed them. It goes through a work file under the home folder, and an empty result
        // leaves the file name empty.
        const auto bytes = gm::PassaPorArquivoTrabalho(std::filesystem::path(TAplicacao::HomeFolder()) / "work",
                                                       nome_arquivo, gm::ConteudoArquivo(c));
        if (bytes) {
            // Directory and name are joined with nothing between them, so DIR_SAIDA_CONNECT has to
            // be stored with its final separator. The name is set only together with the bytes.
            pNomeArqConn = Texto(parametro, "DIR_SAIDA_CONNECT") + nome_arquivo;
            pArqConn.data = *bytes;
        }
    }

    // 7. The notice row is marked as generated.
    const bool temTroca =
        Db().Query("select P.PROPOSTA from VEI_PROPOSTA P join VEI_AVALIACAO_PROPOSTA AP on AP.EMPRESA = P.EMPRESA "
                   "and AP.REVENDA = P.REVENDA and AP.PROPOSTA = P.PROPOSTA where P.EMPRESA = :Empresa and "
                   "P.REVENDA = :Revenda and P.CONTATO = :Contato",
                   {{"Empresa", *empresa}, {"Revenda", revenda}, {"Contato", contato}})
            .FirstRow()
            .has_value();
    // Runs after a refusal too, and after the file was built, so the use and trade-in marks set
    // here do not alter that file. The use comes from the vehicle: "P" stays "P" and anything
    // else, blank included, becomes "C". The trade-in mark is "S" for an evaluated proposal of any
    // make in this company and dealership. Clearing the return columns keeps an answer to an
    // earlier generation from standing beside the new date.
    Db().Execute("update GMC_AVISO_VENDA set TIPO_USO = :TipoUso, VEICULO_TROCA = :Troca, DTA_GERACAO = :Geracao, "
                 "ORIGEM_AVISO = 'V', DTA_RETORNO = null, STATUS_RETORNO = null, ERRO_RETORNO = null "
                 "where EMPRESA = :Empresa and VEICULO = :Veiculo",
                 {{"TipoUso", kdt::Trim(Texto(veiculo, "TIPO_VEICULO")) == "P" ? "P" : "C"},
                  {"Troca", temTroca ? "S" : "N"},
                  {"Geracao", db::Value::Date(momento)},
                  {"Empresa", *empresa},
                  {"Veiculo", codigoVeiculo}});
    return resposta;
}

}  // namespace dms
