/*
 * Reads an invoice from the database into a NotaNfe and stores the generated documents back.
 * LeNota drives the reading: cover row, issuer, recipient, part lines, vehicle lines, then the
 * purpose and nature of the operation, each step filling its part of the same NotaNfe. The order
 * matters, because the recipient step compares its state with the issuer's and the nature of the
 * operation looks at the first line. Required values pass through small helpers that raise
 * ValorAusente naming the value and its column, so an incomplete invoice stops at its first gap.
 * GravaDocumentos is the separate writing step.
 */
#include "nota_fiscal_bd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "dms/db/connection.h"
#include "dms/fuso_horario.h"
#include "dms/vesk_dms_nfe_db.h"
#include "kdt/strings.h"

namespace dms::nfe_db {

namespace {

// Null and blank both come out as an empty string, so Exige treats them alike as missing.
std::string Texto(const db::Row& r, const char* coluna) {
    const db::Value& v = r[coluna];
    return v.IsNull() ? std::string() : kdt::Trim(v.AsString());
}

// Strips punctuation, so "12.345-6" becomes "123456"; a text without digits becomes empty and then
// counts as missing where it is required.
std::string Digitos(const std::string& s) {
    std::string d;
    std::copy_if(s.begin(), s.end(), std::back_inserter(d), [](char c) { return c >= '0' && c <= '9'; });
    return d;
}

// Rounds instead of cutting: 19.99 times 100 may fall just under 1999 in binary, and a cut would
// lose a cent. Null counts as zero.
long long Centavos(const db::Row& r, const char* coluna) {
    const db::Value& v = r[coluna];
    return v.IsNull() ? 0 : std::llround(v.AsFloat() * 100);
}

double Numero(const db::Row& r, const char* coluna) {
    const db::Value& v = r[coluna];
    return v.IsNull() ? 0 : v.AsFloat();
}

// Null becomes 0, which ExigeInteiro then refuses; where 0 is a valid value the caller has to test
// for null itself.
int Inteiro(const db::Row& r, const char* coluna) {
    const db::Value& v = r[coluna];
    return v.IsNull() ? 0 : v.AsInteger();
}

// Marked noreturn so that callers can use the checked value right after the call without another
// branch.
[[noreturn]] void Ausente(const std::string& descricao, const std::string& origem) {
    throw ValorAusente(fmt::format("Valor obrigatório da NF-e ausente: {} ({}).", descricao, origem));
}

// Hands the value back, so that a check and an assignment fit in one expression.
std::string Exige(std::string valor, const std::string& descricao, const std::string& origem) {
    if (valor.empty()) Ausente(descricao, origem);
    return valor;
}

// For codes that start at 1: zero, and with it a null column read through Inteiro, counts as
// missing, as does a negative number.
int ExigeInteiro(int valor, const std::string& descricao, const std::string& origem) {
    if (valor <= 0) Ausente(descricao, origem);
    return valor;
}

// Issuer and recipient documents are stored as numbers: written back with
// their leading zeros.
std::string Documento(const db::Row& r, const char* coluna, int digitos) {
    // With 14 digits, 191 becomes "00000000000191". Null gives an empty string instead of a row of
    // zeros, so that Exige can still see it is missing.
    const db::Value& v = r[coluna];
    if (v.IsNull()) return {};
    return fmt::format("{:0>{}}", Digitos(v.AsString()), digitos);
}

// The tax-substitution code, stored as a number: seven digits.
std::string Cest(const db::Row& r) {
    // 100100 becomes "0100100"; null stays empty and the element is then left out of the document.
    return r["CEST"].IsNull() ? std::string() : fmt::format("{:07}", r["CEST"].AsInteger());
}

// The eight-digit numeric code of the key, fixed for an invoice so that the
// document made again keeps its key; never equal to the invoice number.
int CodigoNumerico(const TNfeParam& p) {
    // A hash of the invoice's five identifying values. The constants, the order of the values and
    // the separator all shape the result: changing any of them gives existing invoices another key
    // when they are generated again.
    std::uint64_t h = 1469598103934665603ULL;
    for (const std::string& parte :
         {std::to_string(p.Empresa), std::to_string(p.Revenda), std::to_string(p.NroNota), p.Serie, p.TipoTransacao}) {
        // The separator keeps neighbouring values apart: company 1 with branch 23 and company 12
        // with branch 3 would otherwise feed in the same characters. The unsigned product wraps
        // around by definition, so the result is the same on every run.
        for (unsigned char c : parte + "|") h = (h ^ c) * 1099511628211ULL;
    }
    int codigo = static_cast<int>(h % 100000000ULL);
    // Moves on by one when the code equals the number; the remainder brings 99999999 back to 0, so
    // that it stays within eight digits.
    if (codigo == p.NroNota) codigo = (codigo + 1) % 100000000;
    return codigo;
}

// The names here must match the placeholders in OndeNota, since the two are used together in the
// statements on the invoice's rows.
db::Params Chave(const TNfeParam& p) {
    return {{"Empresa", p.Empresa},
            {"Revenda", p.Revenda},
            {"Nota", p.NroNota},
            {"Serie", p.Serie},
            {"Tipo", p.TipoTransacao}};
}

// The invoice's rows (counter 0), with the table's alias when given.
std::string OndeNota(const std::string& a = "") {
    // The alias is passed with its dot, as in "i.", because it is put directly before each column
    // name.
    return fmt::format(
        "{0}EMPRESA = :Empresa and {0}REVENDA = :Revenda and {0}NUMERO_NOTA_FISCAL = :Nota and "
        "{0}SERIE_NOTA_FISCAL = :Serie and {0}TIPO_TRANSACAO = :Tipo and {0}CONTADOR = 0",
        a);
}

// The state and postcode tables are joined with left joins, so a branch whose postcode is not
// registered still gives a row, and the error names the missing municipality code instead of an
// unknown branch.
void LeEmitente(db::Connection& c, const TNfeParam& p, NotaNfe& n) {
    auto r = c.Query(
                  "select r.CNPJ, r.RAZAO_SOCIAL, r.NOME_FANTASIA, r.ENDERECO, r.NRO_ENDERECO, r.COMPLEMENTO, "
                  "r.BAIRRO, r.CIDADE, r.UF, r.CEP, r.INSC_ESTADUAL, r.DDD_TELEFONE, r.TELEFONE, r.NFE_AMBIENTE, "
                  "r.FUSO_HORARIO, "
                  "e.COD_UF, m.COD_MUNICIPIO, m.CIDADE as CIDADE_CEP from GER_REVENDA r "
                  "left join GER_ESTADO e on e.UF = r.UF left join FAT_CEP m on m.CEP = r.CEP "
                  "where r.EMPRESA = :Empresa and r.REVENDA = :Revenda",
                  {{"Empresa", p.Empresa}, {"Revenda", p.Revenda}})
                 .FirstRow();
    // A missing branch row raises NotaNaoEncontrada, unlike a missing value within the row.
    if (!r) throw NotaNaoEncontrada(fmt::format("Revenda [{}] da empresa [{}] não cadastrada.", p.Revenda, p.Empresa));
    n.cnpj = Exige(Digitos(Texto(*r, "CNPJ")), "CNPJ do emitente", "GER_REVENDA.CNPJ");
    n.xNome = Exige(Texto(*r, "RAZAO_SOCIAL"), "razão social do emitente", "GER_REVENDA.RAZAO_SOCIAL");
    n.xFant = Texto(*r, "NOME_FANTASIA");
    n.IE = Exige(Digitos(Texto(*r, "INSC_ESTADUAL")), "inscrição estadual do emitente", "GER_REVENDA.INSC_ESTADUAL");
    EnderecoNfe& e = n.enderEmit;
    e.xLgr = Exige(Texto(*r, "ENDERECO"), "logradouro do emitente", "GER_REVENDA.ENDERECO");
    e.nro = Exige(Texto(*r, "NRO_ENDERECO"), "número do endereço do emitente", "GER_REVENDA.NRO_ENDERECO");
    e.xCpl = Texto(*r, "COMPLEMENTO");
    e.xBairro = Exige(Texto(*r, "BAIRRO"), "bairro do emitente", "GER_REVENDA.BAIRRO");
    e.UF = Exige(Texto(*r, "UF"), "UF do emitente", "GER_REVENDA.UF");
    e.CEP = ExigeInteiro(Inteiro(*r, "CEP"), "CEP do emitente", "GER_REVENDA.CEP");
    e.cMun = ExigeInteiro(Inteiro(*r, "COD_MUNICIPIO"), "código do município do emitente",
                          "FAT_CEP.COD_MUNICIPIO do CEP da revenda");
    // The name is taken from the same postcode row as the code, so that the two agree; the
    // branch's own city is only the fallback.
    e.xMun = Texto(*r, "CIDADE_CEP");
    if (e.xMun.empty()) e.xMun = Exige(Texto(*r, "CIDADE"), "município do emitente", "GER_REVENDA.CIDADE");
    const std::string fone = Digitos(Texto(*r, "DDD_TELEFONE") + Texto(*r, "TELEFONE"));
    // The phone is optional: a number outside 6 to 14 digits is dropped instead of stopping the
    // invoice.
    if (fone.size() >= 6 && fone.size() <= 14) e.fone = fone;
    n.cUF = ExigeInteiro(Inteiro(*r, "COD_UF"), "código da UF do emitente", "GER_ESTADO.COD_UF");
    // Without an environment the document is made for homologation.
    n.tpAmb = Inteiro(*r, "NFE_AMBIENTE") == 1 ? 1 : 2;
    // The dates' offset: the branch's own, else the machine's (no caller's
    // offset reaches the generation).
    n.fusoOeste = FusoEscolhido(Inteiro(*r, "FUSO_HORARIO"), 0);
}

// Needs n.modelo and the issuer's address already filled. Besides the recipient it sets two fields
// of the identification, indFinal and idDest.
void LeDestinatario(db::Connection& c, double cliente, NotaNfe& n) {
    auto r = c.Query(
                  "select c.NOME, c.FISJUR, c.LOGRADOURO_ENTREGA, c.NUMERO_ENTREGA, c.COMPLEMENTO_ENTREGA, "
                  "c.BAIRRO_ENTREGA, c.MUNICIPIO_ENTREGA, c.UF_ENTREGA, c.CEP_ENTREGA, c.INDICADOR_IE, "
                  "f.CPF, f.INSCRICAO_ESTADUAL as IE_FISICA, j.CGC, j.INSCRICAO_ESTADUAL as IE_JURIDICA, "
                  "m.COD_MUNICIPIO from FAT_CLIENTE c "
                  "left join FAT_PESSOA_FISICA f on f.CLIENTE = c.CLIENTE "
                  "left join FAT_PESSOA_JURIDICA j on j.CLIENTE = c.CLIENTE "
                  "left join FAT_CEP m on m.CEP = c.CEP_ENTREGA where c.CLIENTE = :Cliente",
                  {{"Cliente", cliente}})
                 .FirstRow();
    // An invoice that points to a customer without a row is treated as a missing value, with the
    // customer's number in the message.
    if (!r) Ausente(fmt::format("cliente [{:.0f}]", cliente), "FAT_CLIENTE");
    DestinatarioNfe d;
    d.xNome = Exige(Texto(*r, "NOME"), "nome do destinatário", "FAT_CLIENTE.NOME");
    // Anything other than "J" is handled as a natural person, and then a CPF is required.
    const bool juridica = Texto(*r, "FISJUR") == "J";
    if (juridica)
        d.cnpj = Exige(Documento(*r, "CGC", 14), "CNPJ do destinatário", "FAT_PESSOA_JURIDICA.CGC");
    else
        d.cpf = Exige(Documento(*r, "CPF", 11), "CPF do destinatário", "FAT_PESSOA_FISICA.CPF");
    d.IE = Digitos(Texto(*r, juridica ? "IE_JURIDICA" : "IE_FISICA"));
    const std::string indicador = Texto(*r, "INDICADOR_IE");
    // A stored indicator of 1, 2 or 9 wins. Otherwise the registration decides: with one the
    // recipient is a taxpayer (1), without one a non-taxpayer (9).
    d.indIEDest = indicador == "1" || indicador == "2" || indicador == "9" ? std::stoi(indicador)
                  : d.IE.empty()                                           ? 9
                                                                           : 1;
    // Only a stored indicator of 1 can get here without a registration, since the derived 1
    // depends on having one.
    if (d.indIEDest == 1) Exige(d.IE, "inscrição estadual do destinatário", "FAT_PESSOA_JURIDICA.INSCRICAO_ESTADUAL");
    // Only an ICMS taxpayer is not taken as final consumer. LeNota sets this again for model 65,
    // after this call.
    n.indFinal = d.indIEDest == 1 ? 0 : 1;
    const std::string uf = Texto(*r, "UF_ENTREGA");
    // The address is mandatory only for model 55. For model 65 it stays unset, and the document
    // leaves the group out, so an incomplete address does not stop the sale.
    if (n.modelo == 55) {
        EnderecoNfe e;
        e.xLgr = Exige(Texto(*r, "LOGRADOURO_ENTREGA"), "logradouro do destinatário", "FAT_CLIENTE.LOGRADOURO_ENTREGA");
        e.nro = Exige(Texto(*r, "NUMERO_ENTREGA"), "número do endereço do destinatário", "FAT_CLIENTE.NUMERO_ENTREGA");
        e.xCpl = Texto(*r, "COMPLEMENTO_ENTREGA");
        e.xBairro = Exige(Texto(*r, "BAIRRO_ENTREGA"), "bairro do destinatário", "FAT_CLIENTE.BAIRRO_ENTREGA");
        e.xMun = Exige(Texto(*r, "MUNICIPIO_ENTREGA"), "município do destinatário", "FAT_CLIENTE.MUNICIPIO_ENTREGA");
        e.UF = Exige(uf, "UF do destinatário", "FAT_CLIENTE.UF_ENTREGA");
        e.CEP = ExigeInteiro(Inteiro(*r, "CEP_ENTREGA"), "CEP do destinatário", "FAT_CLIENTE.CEP_ENTREGA");
        e.cMun = ExigeInteiro(Inteiro(*r, "COD_MUNICIPIO"), "código do município do destinatário",
                              "FAT_CEP.COD_MUNICIPIO do CEP de entrega do cliente");
        d.ender = e;
    }
    // 1 is an operation within the state, 2 between states: an issuer in PR and a delivery in SP
    // give 2. A customer without a state, possible only for model 65 here, counts as internal.
    n.idDest = uf.empty() || uf == n.enderEmit.UF ? 1 : 2;
    n.dest = d;
}

// What a part line and a vehicle line share, read under the part line's
// column names (the vehicle statement renames its own): the fiscal
// operation, the values and the taxes. The ICMS situation is the last two
// digits of the tax code.
void LeValores(const db::Row& r, const std::string& tabela, const std::string& linha, ItemNfe& i) {
    // tabela and linha serve only the error messages, so that a missing value names the right
    // table and line.
    i.CEST = Cest(r);
    i.cEAN = Digitos(Texto(r, "COD_EAN_GTIN"));
    i.orig = Inteiro(r, "ORIGEM");
    i.CFOP = ExigeInteiro(Inteiro(r, "CODFISCAL_OPERACAO"), "CFOP do " + linha, tabela + ".CODFISCAL_OPERACAO");
    i.vProd = Centavos(r, "VAL_TOTAL_NOTA_ITEM");
    i.vDesc = Centavos(r, "VAL_DESCONTO");
    // Tested for null directly because 0 is a valid code: read through Inteiro, a missing one
    // would pass as situation 00, fully taxed.
    if (r["CODIGO_TRIBUTACAO"].IsNull())
        Ausente("situação tributária do ICMS do " + linha, tabela + ".CODIGO_TRIBUTACAO");
    // Code 160 gives 60 and 110 gives 10. Whether the situation is supported is decided only when
    // the document is built.
    i.cstIcms = r["CODIGO_TRIBUTACAO"].AsInteger() % 100;
    i.vBC = Centavos(r, "BASE_ICMS");
    i.pICMS = Numero(r, "ALIQUOTA_ICMS");
    i.vICMS = Centavos(r, "VAL_ICMS");
    i.vBCST = Centavos(r, "VAL_BASE_ICM_RETIDO");
    i.pICMSST = Numero(r, "ALIQ_ICMS_RETIDO");
    i.vST = Centavos(r, "VAL_ICMS_RETIDO");
    i.vBCPis = Centavos(r, "BASE_PIS");
    i.pPIS = Numero(r, "PCT_PIS");
    i.vPIS = Centavos(r, "VAL_PIS");
    i.vBCCofins = Centavos(r, "BASE_COFINS");
    i.pCOFINS = Numero(r, "PCT_COFINS");
    i.vCOFINS = Centavos(r, "VAL_COFINS");
}

// The part is joined with a left join, so a line whose part is not registered is not silently
// lost: it arrives with nulls and stops at the first required field.
void LeItens(db::Connection& c, const TNfeParam& p, NotaNfe& n) {
    for (const db::Row& r :
         c.Query("select i.ORDEM, i.QUANTIDADE, i.VAL_TOTAL_NOTA_ITEM, i.VAL_DESCONTO, i.CODFISCAL_OPERACAO, "
                 "i.CODIGO_TRIBUTACAO, i.BASE_ICMS, i.ALIQUOTA_ICMS, i.VAL_ICMS, i.VAL_BASE_ICM_RETIDO, "
                 "i.ALIQ_ICMS_RETIDO, i.VAL_ICMS_RETIDO, i.BASE_PIS, i.PCT_PIS, i.VAL_PIS, i.BASE_COFINS, "
                 "i.PCT_COFINS, i.VAL_COFINS, p.ITEM_ESTOQUE_PUB, p.DES_ITEM_ESTOQUE, p.POSICAO_FISCAL, p.CEST, "
                 "p.COD_EAN_GTIN, p.UNIDADE_MEDIDA, p.ORIGEM_PECA as ORIGEM from FAT_MOVIMENTO_ITEM i "
                 "left join PEC_ITEM_ESTOQUE p on p.EMPRESA = i.EMPRESA and p.ITEM_ESTOQUE = i.ITEM_ESTOQUE "
                 "where " +
                     OndeNota("i.") + " order by i.ORDEM",
                 Chave(p))
             .Rows()) {
        // The line's label for messages uses the stored order number, which may differ from the
        // item number in the document, counted anew from 1.
        const std::string linha = fmt::format("item {} da nota", Inteiro(r, "ORDEM"));
        ItemNfe i;
        i.cProd =
            Exige(Texto(r, "ITEM_ESTOQUE_PUB"), "código da peça do " + linha, "PEC_ITEM_ESTOQUE.ITEM_ESTOQUE_PUB");
        i.xProd =
            Exige(Texto(r, "DES_ITEM_ESTOQUE"), "descrição da peça do " + linha, "PEC_ITEM_ESTOQUE.DES_ITEM_ESTOQUE");
        i.NCM = Exige(Digitos(Texto(r, "POSICAO_FISCAL")), "NCM do " + linha, "PEC_ITEM_ESTOQUE.POSICAO_FISCAL");
        i.uCom = Texto(r, "UNIDADE_MEDIDA");
        if (i.uCom.empty()) i.uCom = "UN";
        i.qCom = Numero(r, "QUANTIDADE");
        // A null quantity reads as 0 and is refused here too, so the unit price is never divided
        // by zero for a part.
        if (i.qCom <= 0) Ausente("quantidade do " + linha, "FAT_MOVIMENTO_ITEM.QUANTIDADE");
        LeValores(r, "FAT_MOVIMENTO_ITEM", linha, i);
        n.itens.push_back(std::move(i));
    }
}

// Appends to the same list as LeItens, so vehicles follow the parts in the document. The renamed
// columns let LeValores read both kinds of line; a column added there must be selected under that
// name in both statements.
void LeVeiculos(db::Connection& c, const TNfeParam& p, NotaNfe& n) {
    for (const db::Row& r :
         c.Query("select v.ORDEM, v.VEICULO, v.VAL_TOTAL as VAL_TOTAL_NOTA_ITEM, v.VAL_DESCONTO, v.CODFISCAL_OPERACAO, "
                 "v.CODIGO_TRIBUTACAO, v.VAL_BASE_ICMS as BASE_ICMS, v.ALIQ_ICMS as ALIQUOTA_ICMS, "
                 "v.VALOR_ICMS as VAL_ICMS, v.VAL_BASE_ICMS_RETIDO as VAL_BASE_ICM_RETIDO, v.ALIQ_ICMS_RETIDO, "
                 "v.VAL_ICMS_RETIDO, v.VAL_BASE_PIS as BASE_PIS, v.ALIQ_PIS as PCT_PIS, v.VALOR_PIS as VAL_PIS, "
                 "v.VAL_BASE_COFINS as BASE_COFINS, v.ALIQ_COFINS as PCT_COFINS, v.VALOR_COFINS as VAL_COFINS, "
                 "w.DES_VEICULO, w.CHASSI, w.POSICAO_FISCAL, w.ORIGEM_VEICULO as ORIGEM, w.COD_EAN_GTIN, w.CEST "
                 "from FAT_MOVIMENTO_VEICULO v "
                 "left join VEI_VEICULO w on w.EMPRESA = v.EMPRESA and w.VEICULO = v.VEICULO "
                 "where " +
                     OndeNota("v.") + " order by v.ORDEM",
                 Chave(p))
             .Rows()) {
        const std::string linha = fmt::format("veículo {} da nota", Inteiro(r, "ORDEM"));
        ItemNfe i;
        i.cProd = Exige(Texto(r, "VEICULO"), "veículo do " + linha, "FAT_MOVIMENTO_VEICULO.VEICULO");
        i.xProd = Exige(Texto(r, "DES_VEICULO"), "descrição do " + linha, "VEI_VEICULO.DES_VEICULO");
        i.NCM = Exige(Digitos(Texto(r, "POSICAO_FISCAL")), "NCM do " + linha, "VEI_VEICULO.POSICAO_FISCAL");
        // Each row stands for one vehicle, so unit and quantity are fixed and the unit price
        // equals the line's total.
        i.uCom = "UN";
        i.qCom = 1;
        LeValores(r, "FAT_MOVIMENTO_VEICULO", linha, i);
        const std::string chassi = Texto(r, "CHASSI");
        // The chassis number goes out as free text of the item, and is left out when not
        // registered.
        if (!chassi.empty()) i.infAdProd = "Chassi: " + chassi;
        n.itens.push_back(std::move(i));
    }
}

// The receipt an invoice for a receipt refers to: the receipt's series is
// the ECF's order number, its number the operation counter (COO).
CupomReferenciado Cupom(const TNfeParam& p) {
    // Both values come from the call's parameters, not from the invoice's rows, which is why the
    // messages name the parameters instead of columns.
    const std::string serie = kdt::Trim(p.SerieNotaCupom);
    Exige(serie, "série do cupom fiscal vinculado", "sPbSerieNotaCupom");
    if (p.NumeroNotaCupom <= 0) Ausente("número do cupom fiscal vinculado", "iPbNumeroNotaCupom");
    // Comparing with the digits alone refuses letters and signs within the series. Series "12"
    // with number 4567 passes; series "A1" or number 1000000 does not.
    if (Digitos(serie) != serie || serie.size() > 3 || p.NumeroNotaCupom > 999999)
        throw std::invalid_argument(fmt::format(
            "Cupom fiscal vinculado [série {}, número {}] fora da faixa da NF-e: série de 1 a 3 dígitos (nECF), "
            "número de 1 a 999999 (nCOO).",
            serie, p.NumeroNotaCupom));
    return {serie, std::to_string(p.NumeroNotaCupom)};
}

}  // namespace

// Gives a complete NotaNfe or raises. The emission type and its reason are not set here and keep
// their defaults, the normal emission.
NotaNfe LeNota(db::Connection& c, const TNfeParam& p) {
    auto capa = c.Query("select CLIENTE, COD_MODELO_NF_USOFISCAL from FAT_MOVIMENTO_CAPA where " + OndeNota(), Chave(p))
                    .FirstRow();
    if (!capa)
        throw NotaNaoEncontrada(fmt::format("Nota fiscal [{}] série [{}] transação [{}] não encontrada.", p.NroNota,
                                            p.Serie, p.TipoTransacao));
    NotaNfe n;
    // Any model other than "65", an empty one included, is handled as 55.
    n.modelo = Texto(*capa, "COD_MODELO_NF_USOFISCAL") == "65" ? 65 : 55;
    n.numero = p.NroNota;
    const std::string serie = Digitos(p.Serie);
    // The series is compared untrimmed, so a letter or a blank in it is refused as well as an
    // empty one. Three digits at most also keep the conversion below and the key's range of 0 to
    // 999 from failing.
    if (serie.empty() || serie != p.Serie || serie.size() > 3)
        Ausente(fmt::format("série numérica da nota [{}]", p.Serie), "FAT_MOVIMENTO_CAPA.SERIE_NOTA_FISCAL");
    n.serie = std::stoi(serie);
    n.dataHora = p.DataHora;
    // Only "E" makes an entry (0); everything else is an exit (1).
    n.tpNF = p.EntraSaida == "E" ? 0 : 1;
    n.cNF = CodigoNumerico(p);
    if (p.NotaCupom) n.cupom = Cupom(p);
    // Before the recipient, which compares its state with the issuer's.
    LeEmitente(c, p, n);

    const db::Value& cliente = (*capa)["CLIENTE"];
    // An NFC-e may go out without a customer; a model 55 invoice may not.
    if (!cliente.IsNull())
        LeDestinatario(c, cliente.AsFloat(), n);
    else if (n.modelo == 55)
        Ausente("destinatário", "FAT_MOVIMENTO_CAPA.CLIENTE");
    // An NFC-e always goes to the final consumer.
    if (n.modelo == 65) n.indFinal = 1;

    LeItens(c, p, n);
    LeVeiculos(c, p, n);
    // Services go on the municipal service invoice; an NF-e that carried them
    // would need each service's code in the federal service list.
    const std::string onde = OndeNota();
    // A single service row stops the whole invoice, even when it also has parts or vehicles.
    if (c.Query("select count(*) from FAT_MOVIMENTO_SERVICO where " + onde, Chave(p)).Scalar<int>() > 0)
        Ausente("código do serviço na lista de serviços (cListServ)", "FAT_MOVIMENTO_SERVICO");
    // Also guards the use of the first item further down.
    if (n.itens.empty()) Ausente("itens da nota", "FAT_MOVIMENTO_ITEM, FAT_MOVIMENTO_VEICULO");

    auto tipo = c.Query(
                     "select DES_TIPO_TRANSACAO, COD_FIN_NFE from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and "
                     "TIPO_TRANSACAO = :Tipo",
                     {{"Empresa", p.Empresa}, {"Tipo", p.TipoTransacao}})
                    .FirstRow();
    const int finalidade = tipo ? Inteiro(*tipo, "COD_FIN_NFE") : 0;
    // A missing transaction type, a null or a value outside 1 to 4 falls back to 1, a normal
    // invoice.
    n.finNFe = finalidade >= 1 && finalidade <= 4 ? finalidade : 1;
    // The nature of the operation: the first line's fiscal operation, else the transaction type.
    auto operacao = c.Query(
                         "select DES_OPERACAO from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and "
                         "REVENDA = :Revenda and CODFISCAL_OPERACAO = :Cfop",
                         {{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Cfop", n.itens.front().CFOP}})
                        .FirstRow();
    n.natOp = operacao ? Texto(*operacao, "DES_OPERACAO") : std::string();
    // Taken also when the operation's row exists but its description is blank.
    if (n.natOp.empty() && tipo) n.natOp = Texto(*tipo, "DES_TIPO_TRANSACAO");
    Exige(n.natOp, "natureza da operação",
          "FAT_CODFISCAL_OPERACAO.DES_OPERACAO, FAT_TIPO_TRANSACAO.DES_TIPO_TRANSACAO");

    // The CNPJ decides whether the group exists at all; the contact, e-mail and phone are then
    // passed on without being checked for presence.
    if (!p.CnpjEmpresaDesenvolvedora.empty())
        n.respTec =
            ResponsavelTecnico{Digitos(p.CnpjEmpresaDesenvolvedora), kdt::Trim(p.ResponsavelEmpresaDesenvolvedora),
                               kdt::Trim(p.EmailEmpresaDesenvolvedora), Digitos(p.TelefoneEmpresaDesenvolvedora)};
    return n;
}

// Writes the keys to the cover and the documents to their own table. No transaction is opened
// here, so keeping the two statements together is up to the caller. The contingency key and
// document are written on each call, so they replace the ones stored before.
void GravaDocumentos(db::Connection& c, const TNfeParam& p, const std::string& chave, const std::string& xml,
                     const std::string& chaveContingencia, const std::string& xmlContingencia) {
    const std::string onde = OndeNota();
    db::Params capa = Chave(p);
    capa.Add("Chave", chave);
    capa.Add("ChaveDpec", chaveContingencia);
    c.Execute("update FAT_MOVIMENTO_CAPA set NFE_CHAVE_ACESSO = :Chave, DPEC_CHAVE_NFE = :ChaveDpec where " + onde,
              capa);
    // A separate set of parameters, because this statement uses other names than the one on the
    // cover.
    db::Params nfe = Chave(p);
    nfe.Add("Xml", xml);
    nfe.Add("XmlDpec", xmlContingencia);
    // Zero rows updated means the invoice has no document row yet, so one is inserted. Its counter
    // is 0, the value OndeNota looks for, and the next generation therefore updates this row
    // instead of adding another.
    if (c.Execute("update FAT_MOVIMENTO_NFE set XML_NFE = :Xml, XML_NFE_DPEC = :XmlDpec where " + onde, nfe) == 0)
        c.Execute(
            "insert into FAT_MOVIMENTO_NFE (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, XML_NFE, XML_NFE_DPEC) values (:Empresa, :Revenda, :Nota, :Serie, "
            ":Tipo, 0, :Xml, :XmlDpec)",
            nfe);
}

}  // namespace dms::nfe_db
