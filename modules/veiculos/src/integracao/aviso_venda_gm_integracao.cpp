// The GM sale notice of a new vehicle and its cancellation: the sale's data
// read and checked here, the three 700-character records written by the
// shared writer (dms/aviso_venda_gm.h) through a work file private to the
// call, and the vehicle's notice row stamped.
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/aviso_venda_gm.h"
#include "dms/db/connection.h"
#include "dms/integra_veiculo_server.h"
#include "campos_linha.h"
#include "kdt/dates.h"
#include "kdt/dia_do_texto.h"
#include "kdt/log.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using db::Params;
using db::Value;
using namespace integracao;

// Keeps only the ASCII digits, in their order, so "12.345-6" gives "123456"; a text with no digit
// gives an empty string, which SoZeros then counts as all zeros.
std::string Digitos(const std::string& texto) {
    std::string d;
    for (char ch : texto)
        if (ch >= '0' && ch <= '9') d += ch;
    return d;
}
// All zeros once written in its field (no digit other than 0).
bool SoZeros(const std::string& texto) { return Digitos(texto).find_first_not_of('0') == std::string::npos; }
// Pads on the left up to largura and never cuts: "123" with largura 5 gives "00123", while a
// longer text comes back whole, so a caller that needs a fixed width must shorten it first.
std::string ZerosEsquerda(const std::string& digitos, std::size_t largura) {
    return digitos.size() >= largura ? digitos : std::string(largura - digitos.size(), '0') + digitos;
}

// The server's work folder of the notices.
std::filesystem::path PastaTrabalho() {
    // Without a home folder set, the folder "trabalho" is taken beside the executable, so the path
    // is never relative to the current directory by accident of an empty setting.
    const std::string home = TAplicacao::HomeFolder();
    return std::filesystem::path(home.empty() ? kdt::ExecutableFolder() : home) / "trabalho";
}

}  // namespace

std::string TdmIntegraVeiculoServer::LimpaString(const std::string& Entrada) { return kdt::LimpaString(Entrada); }

// The customer's fields of a notice, from its registry rows.
void TdmIntegraVeiculoServer::CamposClienteAvisoGM(const Value& cliente, avisovendagm::CamposAvisoVenda& campos) {
    // A null or unregistered client finds no row here, and the method returns with campos as it
    // received it. Both callers rely on this: the sale notice is then stopped by its checks, the
    // cancellation goes out with these fields unfilled.
    const std::optional<db::Row> c =
        Db().Query("select * from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", cliente}}).FirstRow();
    if (!c) return;
    // The natural person's row wins: the company table is read only when this one has no row, so
    // at most one of pf and pj is set and the document comes from a single source.
    const std::optional<db::Row> pf =
        Db().Query("select * from FAT_PESSOA_FISICA where CLIENTE = :Cliente", {{"Cliente", cliente}}).FirstRow();
    const std::optional<db::Row> pj =
        pf ? std::nullopt
           : Db().Query("select * from FAT_PESSOA_JURIDICA where CLIENTE = :Cliente", {{"Cliente", cliente}}).FirstRow();
    // The delivery or billing address in one line of at most 35 characters.
    auto endereco = [&c](const std::string& qual) {
        // The suffix picks the set of columns, so "ENTREGA" reads TIPOVIA_ENTREGA,
        // LOGRADOURO_ENTREGA and COMPLEMENTO_ENTREGA. The joined column names are temporaries that
        // live until the full expression ends, long enough for Texto to use their c_str().
        return kdt::Copy(avisovendagm::MontaEndereco(Texto(c, ("TIPOVIA_" + qual).c_str()),
                                                      Texto(c, ("LOGRADOURO_" + qual).c_str()),
                                                      Texto(c, ("COMPLEMENTO_" + qual).c_str())),
                         1, 35);
    };
    campos.nome = Texto(c, "NOME");
    campos.endereco_entrega = endereco("ENTREGA");
    campos.bairro_entrega = Texto(c, "BAIRRO_ENTREGA");
    campos.cep_entrega = Texto(c, "CEP_ENTREGA");
    campos.municipio_entrega = Texto(c, "MUNICIPIO_ENTREGA");
    campos.uf_entrega = Texto(c, "UF_ENTREGA");
    campos.ddd_telefone = Texto(c, "DDD_TELEFONE");
    campos.telefone = Texto(c, "TELEFONE");
    campos.fisjur = Texto(c, "FISJUR");
    campos.email = kdt::Copy(Texto(c, "E_MAIL_CASA"), 1, 50);
    campos.endereco_cobranca = endereco("COBRANCA");
    campos.cep_cobranca = Texto(c, "CEP_COBRANCA");
    campos.municipio_cobranca = Texto(c, "MUNICIPIO_COBRANCA");
    campos.uf_cobranca = Texto(c, "UF_COBRANCA");
    campos.ddd_celular = Texto(c, "DDD_CELULAR");
    campos.celular = Texto(c, "CELULAR");
    if (pf) {
        // A CPF completed to 11 digits, widened to 14 with "000".
        campos.documento = "000" + ZerosEsquerda(Digitos(Texto(pf, "CPF")), 11);
        campos.pessoa_fisica = true;
        campos.data_nascimento = Dia(pf, "DTA_NASCIMENTO");
        campos.renda_mensal = Numero(pf, "VAL_RENDA_MENSAL");
        campos.sexo = Texto(pf, "SEXO");
        campos.ddd_comercial = Texto(pf, "DDD_COMERCIAL");
        campos.telefone_comercial = Texto(pf, "TELEFONE_COMERCIAL");
    } else if (pj) {
        // A CGC has 14 digits of its own, so it is only completed with zeros and takes no prefix;
        // a missing one becomes 14 zeros, as with the CPF.
        campos.documento = ZerosEsquerda(Digitos(Texto(pj, "CGC")), 14);
        // A company's foundation date travels in the birth date field. GravaAvisoDeVenda demands
        // that field only when fisjur is "F", so a company without the date still passes.
        campos.data_nascimento = Dia(pj, "DTA_FUNDACAO");
    }
}

// The notice's fields that come from the notice row, the trade-in and the
// branch.
void TdmIntegraVeiculoServer::CamposVendaAvisoGM(int empresa, int revenda, const std::string& veiculo, int contato,
                                                 avisovendagm::CamposAvisoVenda& campos, std::string& marcaTroca) {
    // The notice row is keyed by company and vehicle, without the branch. When there is none, the
    // texts read from it below are empty and the bonuses 0.
    const std::optional<db::Row> aviso =
        Db().Query("select * from GMC_AVISO_VENDA where EMPRESA = :Empresa and VEICULO = :Veiculo",
                   {{"Empresa", empresa}, {"Veiculo", veiculo}})
            .FirstRow();
    const std::optional<db::Row> parametro =
        Db().Query("select DIR_SAIDA_CONNECT, NUMERO_DN from GMC_PARAMETRO where EMPRESA = :Empresa and "
                   "REVENDA = :Revenda",
                   {{"Empresa", empresa}, {"Revenda", revenda}})
            .FirstRow();
    // Trimmed here, so the later check of the DN can be a plain empty(): a DN of blanks counts as
    // not informed.
    campos.numero_dn = kdt::Trim(Texto(parametro, "NUMERO_DN"));
    campos.numero_nf_gmb = Texto(aviso, "NUMERO_NF_GMB");
    campos.transf_concessionaria = Texto(aviso, "TRANSF_CONCESSIONARIA");
    campos.tipo_venda = Texto(aviso, "TIPO_VENDA");
    campos.forma_pagamento = Texto(aviso, "FORMA_PAGAMENTO");
    campos.bonus_fabrica = Numero(aviso, "BONUS_FABRICA");
    campos.numero_leasing = Texto(aviso, "NUMERO_LEASING");
    campos.bonus_gmcard = Numero(aviso, "BONUS_GMCARD");

    // The trade-in: the contact's proposals of the branch carry an appraisal.
    const bool temAvaliacao =
        Db().Query("select count(*) from VEI_PROPOSTA P join VEI_AVALIACAO_PROPOSTA A on A.EMPRESA = P.EMPRESA and "
                   "A.REVENDA = P.REVENDA and A.PROPOSTA = P.PROPOSTA where P.EMPRESA = :Empresa and "
                   "P.REVENDA = :Revenda and P.CONTATO = :Contato",
                   {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", contato}})
            .Scalar<int>() > 0;
    // marcaTroca depends on the appraisals alone and is what the callers store in VEICULO_TROCA;
    // campos.veiculo_troca goes into the file and starts from the value the notice row already
    // has. With an appraisal and a row saying "N", the file gets "N" and the row is stamped "S".
    marcaTroca = temAvaliacao ? "S" : "N";
    std::string troca = Texto(aviso, "VEICULO_TROCA");
    // A trade-in declared on the row but backed by no appraisal is sent as "N". An empty value is
    // left empty, so that the check in GravaAvisoDeVenda can still report it.
    if (troca == "S" && !temAvaliacao) troca = "N";
    campos.veiculo_troca = troca;
    if (troca == "S") {
        const std::optional<db::Row> avaliacao =
            Db().Query("select first 1 V.MARCA, V.CHASSI from VEI_PROPOSTA P join VEI_AVALIACAO_PROPOSTA A on "
                       "A.EMPRESA = P.EMPRESA and A.REVENDA = P.REVENDA and A.PROPOSTA = P.PROPOSTA join "
                       "VEI_AVALIACAO V on V.EMPRESA = A.EMPRESA and V.REVENDA = A.REVENDA and "
                       "V.AVALIACAO = A.AVALIACAO where P.CONTATO = :Contato",
                       {{"Contato", contato}})
                .FirstRow();
        // Only a trade-in of the brand "GM" sends its chassis. For another brand chassi_troca is
        // not set, and the 17-position check, which runs on a non-empty chassis, does not apply.
        if (kdt::Trim(Texto(avaliacao, "MARCA")) == "GM") campos.chassi_troca = kdt::Trim(Texto(avaliacao, "CHASSI"));
    }
}

// Reads the vehicle, its exit invoice, the notice row and the customer into campos, runs all the
// checks, and then either sends the list of failures as an internal message or builds the file.
// The returned text is empty when no check failed, otherwise it is the same list; pNomeArqConn and
// pArqConn are filled only on success. A work file that cannot be written is an exception, not a
// returned text.
std::string TdmIntegraVeiculoServer::GravaAvisoDeVenda(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                                       const std::string& PBancoDados,
                                                       const std::string& PDataProcessamento,
                                                       std::string& pNomeArqConn, transport::Bytes& pArqConn) {
    BancoDados = PBancoDados;
    const std::string veiculo = kdt::Trim(PVeiculo);
    // A vehicle without a row does not stop the method. Its texts read as empty and the invoice
    // key below is bound as null, so the checks refuse it, the chassis length being 0 instead of
    // 17.
    const std::optional<db::Row> vei =
        Db().Query("select * from VEI_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                   {{"Empresa", PEmpresa}, {"Veiculo", veiculo}})
            .FirstRow();
    // A used vehicle has no notice: the method leaves with an empty text before it reads the
    // invoice, sends a message or stamps the row, and the two output parameters keep what the
    // caller gave them.
    if (vei && Texto(vei, "NOVO_USADO") == "U") return {};

    avisovendagm::CamposAvisoVenda campos;
    // One moment serves the whole call: it names the file, dates the error message and, cut to its
    // day, stamps the row. Reading the clock again further down could make these disagree.
    campos.momento = PDataProcessamento.empty() ? kdt::Now() : kdt::StrToDateTime(PDataProcessamento);
    campos.chassi = Texto(vei, "CHASSI");
    campos.numero_nota_entrada = Texto(vei, "NUMERO_NOTA_NFENTRADA");
    campos.data_entrada = Dia(vei, "DTA_ENTRADA");
    // Anything other than "P", a null included, counts as "C". The same value goes into the file
    // and into TIPO_USO of the notice row.
    const std::string tipoUso = Texto(vei, "TIPO_VEICULO") == "P" ? "P" : "C";
    campos.tipo_uso = tipoUso;

    const std::optional<db::Row> nota =
        Db().Query("select CONTATO, DTA_ENTRADA_SAIDA, NUMERO_NOTA_FISCAL, TOT_NOTA_FISCAL from FAT_MOVIMENTO_CAPA "
                   "where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero and "
                   "SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Tipo and CONTADOR = :Contador",
                   {{"Empresa", PEmpresa},
                    {"Revenda", PRevenda},
                    {"Numero", vei ? (*vei)["NUMERO_NOTA_NFSAIDA"] : Value()},
                    {"Serie", vei ? (*vei)["SERIE_NOTA_FISCAL_NFSAIDA"] : Value()},
                    {"Tipo", vei ? (*vei)["TIPO_TRANSACAO_NFSAIDA"] : Value()},
                    {"Contador", vei ? (*vei)["CONTADOR_NFSAIDA"] : Value()}})
            .FirstRow();
    // A missing invoice or a null contact becomes contact 0, which is then used as the key for the
    // proposals, the customer and the attendance.
    const int contato = nota && !(*nota)["CONTATO"].IsNull() ? (*nota)["CONTATO"].AsInteger() : 0;
    campos.data_nota = Dia(nota, "DTA_ENTRADA_SAIDA");
    campos.numero_nota_fiscal = Texto(nota, "NUMERO_NOTA_FISCAL");
    campos.tot_nota_fiscal = Numero(nota, "TOT_NOTA_FISCAL");

    std::string marcaTroca;
    CamposVendaAvisoGM(PEmpresa, PRevenda, veiculo, contato, campos, marcaTroca);
    const Value cliente =
        Db().Query("select CLIENTE from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "CONTATO = :Contato",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", contato}})
            .OptionalScalar<Value>()
            .value_or(Value());
    CamposClienteAvisoGM(cliente, campos);
    // The seller is the one recorded on the vehicle, with that seller's own company and branch,
    // which need not be PEmpresa and PRevenda.
    campos.cod_gm = Db().Query("select COD_GM from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and "
                               "VENDEDOR = :Vendedor",
                               {{"Empresa", vei ? (*vei)["EMPRESA_VENDEDOR_VEICULO"] : Value()},
                                {"Revenda", vei ? (*vei)["REVENDA_VENDEDOR_VEICULO"] : Value()},
                                {"Vendedor", vei ? (*vei)["VENDEDOR_VEICULO"] : Value()}})
                        .OptionalScalar<std::string>()
                        .value_or("");
    // The attendance's user receives the error message, and is also given as its sender; 0 when
    // the contact has no attendance.
    const int usuarioAtendimento =
        Db().Query("select USUARIO from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "CONTATO = :Contato",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", contato}})
            .OptionalScalar<int>()
            .value_or(0);
    const std::string pasta =
        Db().Query("select DIR_SAIDA_CONNECT from GMC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", PEmpresa}, {"Revenda", PRevenda}})
            .OptionalScalar<std::string>()
            .value_or("");

    // The checks, in order.
    std::vector<std::string> falhas;
    // Adds to the list instead of stopping, so one attempt reports everything there is to correct,
    // in the order of the calls below.
    auto confere = [&](bool falhou, const char* texto) {
        if (falhou) falhas.emplace_back(texto);
    };
    // The name is cleaned and trimmed before it is measured, so characters that the cleaning
    // removes do not count towards the limit of 70.
    const std::string nomeLimpo = kdt::Trim(kdt::LimpaString(campos.nome));
    // The invoice number typed on the notice row takes precedence; the vehicle's own entry invoice
    // number is used only when the first is blank.
    const std::string numeroEntrada =
        kdt::Trim(campos.numero_nf_gmb).empty() ? campos.numero_nota_entrada : campos.numero_nf_gmb;
    // Only the last six digits are examined: "1234567" leaves "234567", while "1000000" leaves
    // "000000" and is refused below even though the full number is not zero.
    const std::string notaSeis = [&] {
        const std::string d = Digitos(campos.numero_nota_fiscal);
        return d.size() > 6 ? d.substr(d.size() - 6) : d;
    }();
    confere(kdt::Trim(pasta).empty(), " Diretorio GM CONNECT não informado. ");
    confere(campos.numero_dn.empty(), " DN da revenda não informado. ");
    confere(kdt::Length(kdt::Trim(campos.chassi)) != 17, " Chassi do veículo novo diferente de 17 posições. ");
    // Two exclusive cases, so a customer without a name gets one message and not a second about
    // the length.
    if (nomeLimpo.empty())
        falhas.emplace_back(" Nome do cliente não informado. ");
    else if (kdt::Length(nomeLimpo) > 70)
        falhas.emplace_back(" Nome do cliente com mais de 70 posições. ");
    confere(kdt::Trim(campos.endereco_entrega).empty(), " Endereço do cliente não informado. ");
    confere(kdt::Trim(campos.bairro_entrega).empty(), " Bairro do cliente não informado. ");
    // SoZeros covers both an empty postal code and one such as "00000-000", since neither has a
    // digit other than 0.
    confere(SoZeros(campos.cep_entrega), " Cep do cliente não informado. ");
    confere(kdt::Trim(campos.municipio_entrega).empty(), " Cidade do cliente não informada. ");
    confere(kdt::Trim(campos.uf_entrega).empty(), " Estado do cliente não informado. ");
    confere(campos.fisjur != "F" && campos.fisjur != "J",
            " Tipo de cliente diferente de pessoa física ou jurídica. ");
    confere(SoZeros(campos.documento), " CNPJ/CPF do cliente não informado. ");
    confere(kdt::Trim(campos.tipo_uso).empty(), " Tipo de veículo diferente de passeio e comercial. ");
    // The last nine characters decide, as the last six do for the sale invoice: "1000000000"
    // leaves "000000000" and is refused.
    confere(SoZeros(numeroEntrada.size() > 9 ? numeroEntrada.substr(numeroEntrada.size() - 9) : numeroEntrada),
            " Número da nota fiscal de entrada não informado. ");
    confere(SoZeros(notaSeis), " Número da nota fiscal de venda não informado. ");
    confere(!campos.data_nota, " Data da emissão da NF de venda não informada. ");
    // Compared in whole cents, because the amount is a double: 0.004 rounds to 0 cents and counts
    // as not informed, 0.01 gives 1 and passes.
    confere(std::llround(campos.tot_nota_fiscal * 100.0) == 0, " Valor da nota fiscal de venda não informado. ");
    // The birth date and the sex are demanded of a natural person only, going by the customer's
    // FISJUR and not by which registry row was found.
    confere(campos.fisjur == "F" && !campos.data_nascimento, " Data de nascimento do cliente não informada. ");
    confere(campos.fisjur == "F" && campos.sexo != "M" && campos.sexo != "F",
            " Sexo do cliente diferente de <M> e <F>. ");
    confere(kdt::Trim(campos.veiculo_troca).empty(), " Veículo usado dado na troca diferente de <S> e <N>. ");
    // An empty chassis is accepted, since CamposVendaAvisoGM fills it only for a "GM" trade-in;
    // once filled, it must have 17 positions.
    confere(!campos.chassi_troca.empty() && kdt::Length(campos.chassi_troca) != 17,
            " Chassi do veículo usado GMB dado na troca diferente de 17 posições. ");
    confere(!campos.data_entrada, " Data de entrada do veículo não informada. ");

    pNomeArqConn.clear();
    std::string erro;
    if (!falhas.empty()) {
        // This text is both the body of the message and the return value: the vehicle as the
        // caller wrote it, then one failure per line.
        erro = fmt::format("Veículo: {}\n", PVeiculo);
        for (const std::string& f : falhas) erro += f + "\r\n";
        ExecutaPasso("insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, "
                     "SITUACAO) values (:Momento, :Usuario, :Usuario, 'Erro na geração do aviso de venda.', "
                     ":Mensagem, 'N')",
                     {{"Momento", Value::DateTime(campos.momento)},
                      {"Usuario", usuarioAtendimento},
                      {"Mensagem", erro}},
                     401);
    } else {
        const std::string nome = avisovendagm::NomeArquivo(campos.momento);
        // The bytes handed to the caller are those that came back through the work file, and an
        // empty optional means that this passage failed.
        const std::optional<std::string> bytes =
            avisovendagm::PassaPorArquivoTrabalho(PastaTrabalho(), nome, avisovendagm::ConteudoArquivo(campos));
        // Thrown before the row is stamped below, so a notice whose file was not produced does not
        // get a generation date from this call.
        if (!bytes) throw std::runtime_error("Não foi possível gravar o arquivo de trabalho do aviso de venda " + nome);
        pArqConn.data = *bytes;
        // Folder and name are joined without a separator, so DIR_SAIDA_CONNECT has to end with its
        // own. The path is only returned; the work file itself is in PastaTrabalho().
        pNomeArqConn = pasta + nome;
    }
    // Runs after both branches, with failures or without. Clearing the three return columns drops
    // the answer to an earlier sending, so that the row does not show an old status beside the new
    // generation date.
    ExecutaPasso("update GMC_AVISO_VENDA set TIPO_USO = :TipoUso, VEICULO_TROCA = :Troca, DTA_GERACAO = :Data, "
                 "ORIGEM_AVISO = 'V', DTA_RETORNO = null, STATUS_RETORNO = null, ERRO_RETORNO = null where "
                 "EMPRESA = :Empresa and VEICULO = :Veiculo",
                 {{"TipoUso", tipoUso},
                  {"Troca", marcaTroca},
                  {"Data", Value::Date(std::floor(campos.momento))},
                  {"Empresa", PEmpresa},
                  {"Veiculo", veiculo}},
                 402);
    return erro;
}

// Builds the same file as the sale notice, with the sale type replaced, and stamps the
// cancellation columns of the row. The sale is found through the invoices and not through the
// vehicle's NFSAIDA columns, which CancelarNotaFiscalVeiculo sets to null when it returns a
// vehicle to stock. The list of checks in GravaAvisoDeVenda is not run here: the one requirement
// is a dated exit invoice, and its absence is an exception.
void TdmIntegraVeiculoServer::GerarArquivoCancelamento(int pEmpresa, int pRevenda, const std::string& pVeiculo,
                                                       const std::string& PDataProcessamento,
                                                       std::string& pNomeArqConn, transport::Bytes& pArqConn) {
    const std::string veiculo = kdt::Trim(pVeiculo);
    // With several exit invoices for the vehicle in this branch, the one with the highest number
    // is taken. Invoices without a client are left out.
    const std::optional<db::Row> venda =
        Db().Query("select first 1 C.CONTATO, C.TOT_NOTA_FISCAL, C.DTA_ENTRADA_SAIDA, C.NUMERO_NOTA_FISCAL, "
                   "C.SERIE_NOTA_FISCAL, C.TIPO_TRANSACAO, C.CONTADOR, V.CHASSI, V.NUMERO_NOTA_NFENTRADA, "
                   "V.DTA_ENTRADA, V.TIPO_VEICULO, V.NOVO_USADO from FAT_MOVIMENTO_CAPA C "
                   "join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO "
                   "join FAT_MOVIMENTO_VEICULO MV on MV.EMPRESA = C.EMPRESA and MV.REVENDA = C.REVENDA and "
                   "MV.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and MV.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and "
                   "MV.TIPO_TRANSACAO = C.TIPO_TRANSACAO and MV.CONTADOR = C.CONTADOR "
                   "join VEI_VEICULO V on V.EMPRESA = MV.EMPRESA and V.VEICULO = MV.VEICULO "
                   "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and MV.VEICULO = :Veiculo and T.TIPO = 'S' "
                   "and C.CLIENTE is not null order by C.NUMERO_NOTA_FISCAL desc",
                   {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Veiculo", veiculo}})
            .FirstRow();
    // Only "N" goes on. A null reads as an empty text and leaves here too, whereas
    // GravaAvisoDeVenda turns away only "U".
    if (venda && Texto(venda, "NOVO_USADO") != "N") return;
    // Tested after the used vehicle, which therefore leaves quietly even when its invoice has no
    // date.
    if (!venda || (*venda)["DTA_ENTRADA_SAIDA"].IsNull())
        throw std::runtime_error(fmt::format("O veículo {} não tem nota fiscal de venda com data nesta revenda.",
                                             pVeiculo));

    avisovendagm::CamposAvisoVenda campos;
    campos.momento = PDataProcessamento.empty() ? kdt::Now() : kdt::StrToDateTime(PDataProcessamento);
    campos.chassi = Texto(venda, "CHASSI");
    campos.numero_nota_entrada = Texto(venda, "NUMERO_NOTA_NFENTRADA");
    campos.data_entrada = Dia(venda, "DTA_ENTRADA");
    const std::string tipoUso = Texto(venda, "TIPO_VEICULO") == "P" ? "P" : "C";
    campos.tipo_uso = tipoUso;
    campos.data_nota = Dia(venda, "DTA_ENTRADA_SAIDA");
    campos.numero_nota_fiscal = Texto(venda, "NUMERO_NOTA_FISCAL");
    campos.tot_nota_fiscal = Numero(venda, "TOT_NOTA_FISCAL");
    const int contato = (*venda)["CONTATO"].IsNull() ? 0 : (*venda)["CONTATO"].AsInteger();
    std::string marcaTroca;
    CamposVendaAvisoGM(pEmpresa, pRevenda, veiculo, contato, campos, marcaTroca);
    // Has to come after CamposVendaAvisoGM, which fills tipo_venda from the notice row; set
    // earlier, the "6" would be overwritten by the type of the original sale.
    campos.tipo_venda = "6";
    // The seller comes from the invoice's own seller rows, found with its full six-part key, and
    // not from the vehicle as in the sale notice.
    campos.cod_gm =
        Db().Query("select first 1 FV.COD_GM from FAT_NOTAS_VENDEDOR NV join FAT_VENDEDOR FV on FV.EMPRESA = "
                   "NV.EMPRESA and FV.REVENDA = NV.REVENDA and FV.VENDEDOR = NV.VENDEDOR where NV.EMPRESA = :Empresa "
                   "and NV.REVENDA = :Revenda and NV.NUMERO_NOTA_FISCAL = :Numero and NV.SERIE_NOTA_FISCAL = :Serie "
                   "and NV.TIPO_TRANSACAO = :Tipo and NV.CONTADOR = :Contador",
                   {{"Empresa", pEmpresa},
                    {"Revenda", pRevenda},
                    {"Numero", (*venda)["NUMERO_NOTA_FISCAL"]},
                    {"Serie", (*venda)["SERIE_NOTA_FISCAL"]},
                    {"Tipo", (*venda)["TIPO_TRANSACAO"]},
                    {"Contador", (*venda)["CONTADOR"]}})
            .OptionalScalar<std::string>()
            .value_or("");
    // The customer's fields stay blank (and the record 700 characters long)
    // when the contact names no registered customer.
    const Value cliente =
        Db().Query("select CLIENTE from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "CONTATO = :Contato",
                   {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Contato", contato}})
            .OptionalScalar<Value>()
            .value_or(Value());
    CamposClienteAvisoGM(cliente, campos);
    const std::string pasta =
        Db().Query("select DIR_SAIDA_CONNECT from GMC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
            .OptionalScalar<std::string>()
            .value_or("");

    // Cleared before the work that can fail, so after an exception the caller does not hold a name
    // left from an earlier call.
    pNomeArqConn.clear();
    const std::string nome = avisovendagm::NomeArquivo(campos.momento);
    const std::optional<std::string> bytes =
        avisovendagm::PassaPorArquivoTrabalho(PastaTrabalho(), nome, avisovendagm::ConteudoArquivo(campos));
    // The file comes before the stamp: if it could not be made, the exception leaves the notice
    // row as it was.
    if (!bytes) throw std::runtime_error("Não foi possível gravar o arquivo de trabalho do cancelamento " + nome);
    // With an application session, its company, branch and processing date are used; the
    // parameters and today's date serve only without one. The date travels as "dd/mm/yyyy" text,
    // which the called method turns back into a day.
    AtualizarTabGMC_AVISO_VENDAS(Aplicacao ? Aplicacao->Empresa() : pEmpresa, Aplicacao ? Aplicacao->Revenda() : pRevenda,
                                 pVeiculo, tipoUso, marcaTroca,
                                 kdt::FormatDateTime("dd/mm/yyyy",
                                                     Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date()));
    // The outputs are filled last, so the caller gets a file name only once the row has been
    // stamped.
    pArqConn.data = *bytes;
    pNomeArqConn = pasta + nome;
}

// Writes the cancellation's own date and return columns and leaves those of the sale notice alone,
// so the row keeps both histories. The branch is accepted but not used, as the row is keyed by
// company and vehicle. An empty text or date is stored as null, not as an empty string.
void TdmIntegraVeiculoServer::AtualizarTabGMC_AVISO_VENDAS(int pEmpresa, int, const std::string& pVeiculo,
                                                           const std::string& pTipo_Uso,
                                                           const std::string& pVeiculoTroca,
                                                           const std::string& pDtaCancelamento) {
    Db().Execute("update GMC_AVISO_VENDA set TIPO_USO = :TipoUso, VEICULO_TROCA = :Troca, DTA_GERACAO_CANCELAMENTO = "
                 ":Data, ORIGEM_AVISO = 'V', DTA_RETORNO_CANCELAMENTO = null, STATUS_RETORNO_CANCELAMENTO = null, "
                 "ERRO_RETORNO_CANCELAMENTO = null where EMPRESA = :Empresa and VEICULO = :Veiculo",
                 {{"TipoUso", pTipo_Uso.empty() ? Value() : Value::String(pTipo_Uso)},
                  {"Troca", pVeiculoTroca.empty() ? Value() : Value::String(pVeiculoTroca)},
                  {"Data", pDtaCancelamento.empty() ? Value() : Value::Date(kdt::DiaDoTexto(pDtaCancelamento))},
                  {"Empresa", pEmpresa},
                  {"Veiculo", kdt::Trim(pVeiculo)}});
}

}  // namespace dms
