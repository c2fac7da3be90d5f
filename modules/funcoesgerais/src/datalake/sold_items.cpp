// The "sold-items" batch of the data-lake export: one record per line of a
// sales invoice, and for a single invoice its side payload (sales detail,
// plate, chassis, origin).
#include <cmath>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "datalake_comum.h"
#include "transporte.h"

namespace dms {

namespace dl = funcoesgerais::datalake;

namespace {

// Looks the column up with Find, so a column the query did not select reads as empty text.
// RegistroSoldItem depends on this, because the line queries select different columns and share
// one reader.
std::string Texto(const db::Row& r, const char* coluna) {
    const db::Value* v = r.Find(coluna);
    return v ? v->AsString() : std::string();
}
// Numeric counterpart of Texto: a column absent from the row reads as 0. The labour query, for
// instance, has no VAL_TOTAL_NOTA_ITEM, yet RegistroSoldItem reads it before it knows which branch
// applies.
double Valor(const db::Row& r, const char* coluna) {
    const db::Value* v = r.Find(coluna);
    return v ? v->AsFloat() : 0.0;
}
// Rounds to four decimals, with halves away from zero: 1.23456 is scaled to 12345.6, rounded to
// 12346 and returned as 1.2346.
double Round4(double v) { return std::round(v * 10000.0) / 10000.0; }

// The columns every line query adds: the CFOP's book code, whether the
// line's CFOP and tax code are known, and the line order.
std::string Comuns(const std::string& a) {
    // The aliases CF and GT exist only through JuntaComuns, so a query that uses these columns
    // must also append those joins. The list has no trailing comma and must therefore come last in
    // the select.
    return "CF.CODIGO_LIVROFISCAL, CF.CODFISCAL_OPERACAO as CFOP_CONHECIDO, "
           "GT.CODIGO_TRIBUTACAO as TRIBUTACAO_CONHECIDA, " +
           a + ".ORDEM";
}
// The left joins matter: a line with an unregistered CFOP or tax code stays in the result with a
// null, which lets MontaSoldItems log it. Inner joins would make such lines vanish without a
// trace. The text starts and ends with a space so it can be placed between other parts.
std::string JuntaComuns(const std::string& a) {
    return " left join FAT_CODFISCAL_OPERACAO CF on CF.EMPRESA = " + a + ".EMPRESA and CF.REVENDA = " + a +
           ".REVENDA and CF.CODFISCAL_OPERACAO = " + a + ".CODFISCAL_OPERACAO"
           " left join GER_CODIGO_TRIBUTACAO GT on GT.EMPRESA = " + a + ".EMPRESA and GT.CODIGO_TRIBUTACAO = " + a +
           ".CODIGO_TRIBUTACAO ";
}
// Contains both the where and the order by, so it must be the last part of a statement. It names
// five parameters, the ones in chaveLinhas; the invoice counter is not among them.
std::string ChaveLinhas(const std::string& a) {
    return " where " + a + ".EMPRESA = :Empresa and " + a + ".REVENDA = :Revenda and " + a +
           ".NUMERO_NOTA_FISCAL = :Numero and " + a + ".SERIE_NOTA_FISCAL = :Serie and " + a +
           ".TIPO_TRANSACAO = :Tipo order by " + a + ".ORDEM";
}

// Customer tax id of the head: CNPJ filled to 14 digits, else CPF to 11.
std::string ClienteCabeca(const db::Row& cabeca) {
    // The CNPJ wins when both documents are present. An empty result means the customer has
    // neither, and the side payloads then leave out the "Cliente" key.
    const std::string cgc = dl::Digitos(cabeca["CGC"]);
    if (!cgc.empty()) return dl::Zeros(cgc, 14);
    const std::string cpf = dl::Digitos(cabeca["CPF"]);
    if (!cpf.empty()) return dl::Zeros(cpf, 11);
    return {};
}
// Prefers the town of the billing postal code and falls back to that of the delivery postal code,
// which the head query selects under the name ending in _E. The result is empty when neither has
// digits.
std::string MunicipioCabeca(const db::Row& cabeca) {
    const std::string c = dl::Digitos(cabeca["COD_MUNICIPIO"]);
    return c.empty() ? dl::Digitos(cabeca["COD_MUNICIPIO_E"]) : c;
}

// A small JSON object writer that keeps number forms as given.
class Objeto {
public:
    // Both the name and the value pass through dl::Texto, so callers hand over raw text. Like Num,
    // it returns the object so that calls can be chained.
    Objeto& Txt(const std::string& nome, const std::string& valor) {
        return Par(nome, dl::Texto(valor));
    }
    Objeto& Num(const std::string& nome, double valor, int casas) { return Par(nome, dl::Numero(valor, casas)); }
    // Adds the braces to a copy and leaves the collected text as it is. An object without any pair
    // gives "{}".
    std::string Fecha() const { return "{" + texto_ + "}"; }

private:
    // Pairs appear in the order they were added. The value must already be valid JSON, as it is
    // joined without further treatment; Txt and Num take care of that.
    Objeto& Par(const std::string& nome, const std::string& valor) {
        if (!texto_.empty()) texto_ += ",";
        texto_ += dl::Texto(nome) + ":" + valor;
        return *this;
    }
    // Holds the pairs with their commas but without the outer braces, so an empty text also tells
    // Par that no comma is due.
    std::string texto_;
};

// Wraps finished objects in the "vendas" list. No objects gives an empty list, not an empty text,
// so the side payload keeps its form even when nothing was found.
std::string Vendas(const std::vector<std::string>& objetos) {
    std::string s = "{\"vendas\": [";
    for (std::size_t i = 0; i < objetos.size(); ++i) s += (i ? "," : "") + objetos[i];
    return s + "]}";
}

// Returns the first row in the order given by resto. On Oracle the ordered query has to be nested,
// because ROWNUM is assigned before sorting and would otherwise pick an arbitrary row.
std::string Limita1(const std::string& kind, const std::string& select, const std::string& resto) {
    if (kind == "SQLSERVER") return "select top 1 " + select + " " + resto;
    if (kind == "ORACLE") return "select * from (select " + select + " " + resto + ") where ROWNUM <= 1";
    return "select first 1 " + select + " " + resto;
}

}  // namespace

// Turns one invoice line into a JSON record in two stages: the origin, or the labour flag, decides
// which columns supply code, price and discount, and then the common fields are written from the
// invoice head. It does not check the CFOP or tax code; MontaSoldItems does that before calling.
// The record is returned without a comma.
std::string TdmFuncoesGeraisServer::RegistroSoldItem(const db::Row& cabeca, const db::Row& linha,
                                                     const std::string& origem, int pNumeroNota,
                                                     const std::string& pSerieNota, bool labour) {
    std::string codigo, descricao, ncm, unidade, gtin, municipal;
    double quantidade = 0, unitario = 0, total = 0, desconto = 0;
    const double totalLinha = Valor(linha, "VAL_TOTAL_NOTA_ITEM");
    const double qtdLinha = Valor(linha, "QUANTIDADE");
    // Labour is tested before the origin because service invoices can bring either parts or labour
    // under the same origin letter. These lines have fixed values for NCM and unit, and take their
    // price and total from the labour query's own columns.
    if (labour) {
        codigo = Texto(linha, "MAODEOBRA");
        descricao = Texto(linha, "DESCRICAO");
        ncm = "0";
        quantidade = qtdLinha;
        unidade = "HR";
        unitario = Valor(linha, "VAL_NOTA_UNITARIO");
        total = Valor(linha, "VAL_NOTA_TOTAL");
        desconto = Valor(linha, "VAL_DESCONTO");
    } else if (origem == "L") {
        // The edition code is used only for lines of type "I" that have one. The stock item is
        // joined on the left in this query, so the column can be null, and the typed code then
        // serves instead.
        codigo = kdt::Trim(Texto(linha, "TIPO")) == "I" && !kdt::Trim(Texto(linha, "ITEM_EDICAO")).empty()
                     ? Texto(linha, "ITEM_EDICAO")
                     : Texto(linha, "CODIGO_ITEM");
        descricao = Texto(linha, "DESCRICAO");
        ncm = Texto(linha, "POSICAO_FISCAL");
        quantidade = qtdLinha;
        // Only a null unit becomes "UN"; an empty but stored unit is passed on as it is.
        unidade = linha["UNIDADE"].IsNull() ? std::string("UN") : Texto(linha, "UNIDADE");
        // Derives the unit price because the free-text query selects none. A total of 100 for 4
        // units gives 25; when total or quantity is not positive the total itself is used, which
        // also avoids dividing by zero.
        unitario = totalLinha > 0 && qtdLinha > 0 ? totalLinha / qtdLinha : totalLinha;
        total = totalLinha;
        desconto = Valor(linha, "VAL_DESCONTO");
        gtin = Texto(linha, "COD_EAN_GTIN");
        municipal = Texto(linha, "PREF_COD_MUNICIPAL");
    } else if (origem == "V") {
        codigo = Texto(linha, "VEICULO");
        descricao = Texto(linha, "DES_MODELO");
        ncm = Texto(linha, "POSICAO_FISCAL");
        // A vehicle line is one unit, so unit price and total are the same amount.
        quantidade = 1;
        unidade = "UN";
        unitario = Valor(linha, "VAL_TOTAL");
        total = Valor(linha, "VAL_TOTAL");
        // The relieved ICMS is added to the discount unless the transaction subtype is "D". A
        // discount of 500 and a relieved tax of 200 give 700, or 500 with subtype "D".
        desconto = Valor(linha, "VAL_DESCONTO") +
                   (kdt::Trim(Texto(linha, "SUBTIPO_TRANSACAO")) == "D" ? 0.0 : Valor(linha, "ICMS_DESONERADO"));
        gtin = Texto(linha, "COD_EAN_GTIN");
    } else {  // parts and automaker re-purchase
        // Origin "A" has to use the edition code, since the re-purchase query does not select
        // ITEM_ESTOQUE_PUB. One brand uses the edition code for ordinary parts as well.
        codigo = origem == "A" || Aplicacao->Marca() == "FORD" ? Texto(linha, "ITEM_EDICAO")
                                                               : Texto(linha, "ITEM_ESTOQUE_PUB");
        descricao = kdt::Trim(Texto(linha, "DES_ITEM_ESTOQUE_ANP")).empty() ? Texto(linha, "DES_ITEM_ESTOQUE")
                                                                            : Texto(linha, "DES_ITEM_ESTOQUE_ANP");
        ncm = Texto(linha, "POSICAO_FISCAL");
        // A line with quantity 0 is sent as one unit. The price below still tests the original
        // quantity, so a total of 50 with quantity 0 and no four-decimal price gives 1 unit at 50,
        // which agrees with the total.
        quantidade = qtdLinha == 0 ? 1 : qtdLinha;
        unidade = Texto(linha, "UNIDADE_MEDIDA");
        const double quatro = Valor(linha, "VAL_UNITARIO_ITEM_4CASAS");
        // The stored four-decimal price has priority; otherwise the price is total divided by
        // quantity, or the total when that is not possible. Rounding keeps the division short: 10
        // for 3 units gives 3.3333.
        unitario = Round4(quatro > 0 ? quatro : totalLinha > 0 && qtdLinha > 0 ? totalLinha / qtdLinha : totalLinha);
        total = totalLinha;
        desconto = Valor(linha, "VAL_DESCONTO");
        gtin = Texto(linha, "COD_EAN_GTIN");
    }
    const std::string cfop = Texto(linha, "CODIGO_LIVROFISCAL");

    dl::Registro reg;
    reg["NCM"] = dl::Ncm(ncm);
    reg["cfop"] = cfop;
    reg["channel"] = "offline";
    reg["currency"] = "BRL";
    const std::string cgc = dl::Digitos(cabeca["CGC"]);
    const std::string cpf = dl::Digitos(cabeca["CPF"]);
    // Unlike ClienteCabeca, this writes both documents when both are filled, each under its own
    // key.
    if (!cgc.empty()) reg["customerCnpj"] = dl::Zeros(cgc, 14);
    if (!cpf.empty()) reg["customerCpf"] = dl::Zeros(cpf, 11);
    reg["customerDatabaseId"] = dl::Digitos(cabeca["CLIENTE"]);
    const std::string casa = Texto(cabeca, "E_MAIL_CASA");
    const std::string trabalho = Texto(cabeca, "E_MAIL_TRABALHO");
    // The home address is preferred and the work address is the fallback. An address without "@"
    // counts as missing, and with no usable address the key is left out.
    if (!kdt::Trim(casa).empty() && casa.find('@') != std::string::npos)
        reg["customerEmail"] = casa;
    else if (!kdt::Trim(trabalho).empty() && trabalho.find('@') != std::string::npos)
        reg["customerEmail"] = trabalho;
    // A null date becomes 0.0, the platform's zero date, and feeds both the datetime field and the
    // year used in orderId.
    const double processamento = cabeca["DTA_PROCESSAMENTO"].IsNull() ? 0.0 : cabeca["DTA_PROCESSAMENTO"].AsDateTime();
    reg["datetime"] = dl::DataHoraUtcZ(processamento);
    reg["device"] = "traditional";
    reg["discountValue"] = desconto;
    reg["division"] = "concessionárias";
    reg["documentModel"] = Texto(cabeca, "COD_MODELO_NF_USOFISCAL");
    reg["documentNumber"] = std::to_string(pNumeroNota);
    reg["documentSerialNumber"] = pSerieNota;
    reg["domain"] = FDominioDataLake;
    if (dl::GtinValido(gtin)) reg["gtin"] = gtin;
    // This is the discount of the whole invoice, parts plus labour, taken from the head. It
    // repeats on all lines of an invoice, while discountValue above belongs to the line.
    reg["orderDiscountValue"] = Valor(cabeca, "VALDESCONTO") + Valor(cabeca, "VALDESCONTO_MO");
    const std::string chave = kdt::Trim(Texto(cabeca, "NFE_CHAVE_ACESSO"));
    // For type "E" invoices with an access key, that key is the order id. Otherwise the id is the
    // year of processing followed by the number in eleven digits: invoice 1234 processed in 2024
    // gives "202400000001234".
    reg["orderId"] = kdt::Trim(Texto(cabeca, "TIPO_NF")) == "E" && !chave.empty()
                         ? chave
                         : kdt::FormatDateTime("yyyy", processamento) + dl::Zeros(std::to_string(pNumeroNota), 11);
    reg["orderTotalValue"] = total;
    // Guarantees some product code: first the line's own code, then the municipal service code,
    // which is filled only for origin "L", and last the CFOP with a prefix, such as "CFOP5102".
    reg["productCode"] = !codigo.empty() ? codigo : !municipal.empty() ? municipal : "CFOP" + cfop;
    if (!descricao.empty()) reg["productName"] = descricao;
    reg["quantity"] = quantidade;
    reg["sequenceNumber"] = linha["ORDEM"].AsInt64();
    reg["status"] = "CONFIRMED";
    reg["storeCnpj"] = Aplicacao->CNPJ();
    reg["terminalId"] = std::to_string(Aplicacao->Usuario());
    reg["unit"] = unidade;
    reg["unitPrice"] = unitario;
    // Invalid UTF-8 in a description is replaced, where the library's default would throw and stop
    // the whole batch.
    return reg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Fills pRecords with comma-separated records without brackets, so that callers can join several
// invoices. pSidePayload is input as well as output: empty asks for the side payload, any other
// text suppresses it. The data-lake parameters must be loaded beforehand, as both callers in this
// unit do.
void TdmFuncoesGeraisServer::MontaSoldItems(int pEmpresa, int pRevenda, int pNumeroNota, const std::string& pSerieNota,
                                            const std::string& pTipoTransacao, int pContato, int pContador,
                                            std::string& pSidePayload, std::string& pRecords) {
    (void)pContato;
    pRecords.clear();
    std::string origem = BuscaOrigem(pEmpresa, pRevenda, pNumeroNota, pContador, pSerieNota, pTipoTransacao);
    const db::Params chaveCapa{{"Empresa", pEmpresa}, {"Revenda", pRevenda},   {"Numero", pNumeroNota},
                               {"Serie", pSerieNota}, {"Tipo", pTipoTransacao}, {"Contador", pContador}};
    // The customer is an inner join, so an invoice without a registered customer has no head row.
    // The person and postal code joins are on the left, since a customer may lack any of them.
    auto cabeca =
        Db().Query("select M.CLIENTE, M.DTA_PROCESSAMENTO, M.TIPO_NF, M.NFE_CHAVE_ACESSO, M.COD_MODELO_NF_USOFISCAL, "
                   "M.VALDESCONTO, M.VALDESCONTO_MO, M.TOT_NOTA_FISCAL, M.TIPO_OS, M.CONTATO, C.E_MAIL_CASA, "
                   "C.E_MAIL_TRABALHO, PF.CPF, PJ.CGC, CC.COD_MUNICIPIO, CE.COD_MUNICIPIO as COD_MUNICIPIO_E "
                   "from FAT_MOVIMENTO_CAPA M "
                   "join FAT_CLIENTE C on C.CLIENTE = M.CLIENTE "
                   "left join FAT_PESSOA_FISICA PF on PF.CLIENTE = C.CLIENTE "
                   "left join FAT_PESSOA_JURIDICA PJ on PJ.CLIENTE = C.CLIENTE "
                   "left join FAT_CEP CC on CC.CEP = C.CEP_COBRANCA "
                   "left join FAT_CEP CE on CE.CEP = C.CEP_ENTREGA "
                   "where M.EMPRESA = :Empresa and M.REVENDA = :Revenda and M.NUMERO_NOTA_FISCAL = :Numero and "
                   "M.SERIE_NOTA_FISCAL = :Serie and M.TIPO_TRANSACAO = :Tipo and M.CONTADOR = :Contador",
                   chaveCapa)
            .FirstRow();
    // Without a head there is nothing to export: pRecords stays empty and pSidePayload keeps the
    // value it came with.
    if (!cabeca) return;

    // Only origins "P", "V" and "S" have a side payload; for the others the text stays empty.
    if (pSidePayload.empty()) {
        if (origem == "P") {
            pSidePayload = SidePayloadPecas(pEmpresa, pRevenda, pNumeroNota, pSerieNota, pTipoTransacao, pContador,
                                            *cabeca);
        } else if (origem == "V") {
            pSidePayload = SidePayloadVeiculo(pEmpresa, pRevenda, pNumeroNota, pSerieNota, pTipoTransacao, pContador,
                                              *cabeca);
        } else if (origem == "S") {
            pSidePayload = SidePayloadServicos(pEmpresa, pRevenda, pNumeroNota, pSerieNota, pTipoTransacao, pContador,
                                               *cabeca);
            // The queries and the record builder below treat "S" and "O" alike. A run that skips
            // this block therefore keeps "S" and still produces the same records.
            origem = "O";
        }
    }

    // Separate from chaveCapa because ChaveLinhas has no counter parameter; the names here must
    // match the ones in that text.
    const db::Params chaveLinhas{{"Empresa", pEmpresa},
                                 {"Revenda", pRevenda},
                                 {"Numero", pNumeroNota},
                                 {"Serie", pSerieNota},
                                 {"Tipo", pTipoTransacao}};
    // Because Comuns adds the line order, distinct cannot merge two different lines that happen to
    // have equal amounts. The names selected here are the ones RegistroSoldItem reads, so a
    // renamed column would read as empty without an error.
    const std::string pecas =
        "select distinct MI.QUANTIDADE, MI.VAL_TOTAL_NOTA_ITEM, MI.VAL_DESCONTO, MI.VAL_UNITARIO_ITEM_4CASAS, "
        "I.ITEM_EDICAO, I.ITEM_ESTOQUE_PUB, I.DES_ITEM_ESTOQUE, I.DES_ITEM_ESTOQUE_ANP, I.POSICAO_FISCAL, "
        "I.UNIDADE_MEDIDA, I.COD_EAN_GTIN, " + Comuns("MI") +
        " from FAT_MOVIMENTO_ITEM MI join PEC_ITEM_ESTOQUE I on I.EMPRESA = MI.EMPRESA and "
        "I.ITEM_ESTOQUE = MI.ITEM_ESTOQUE" + JuntaComuns("MI") + ChaveLinhas("MI");
    const std::string maoDeObra =
        "select distinct S.QUANTIDADE, S.VAL_NOTA_UNITARIO, S.VAL_NOTA_TOTAL, S.VAL_DESCONTO, S.DESCRICAO, "
        "O.MAODEOBRA, " + Comuns("S") +
        " from FAT_MOVIMENTO_SERVICO S join OFI_SERVICO O on O.EMPRESA = S.EMPRESA and O.SERVICO = S.SERVICO "
        "join OFI_MAODEOBRA MO on MO.EMPRESA = O.EMPRESA and MO.MAODEOBRA = O.MAODEOBRA" + JuntaComuns("S") +
        ChaveLinhas("S");
    // The stock item is joined on the left and by its public code, since a free-text line may
    // carry a code that matches no item. The line is kept, without edition code, NCM or GTIN.
    const std::string livre =
        "select distinct D.TIPO, D.CODIGO_ITEM, D.DESCRICAO, D.QUANTIDADE, D.UNIDADE, D.VAL_TOTAL_NOTA_ITEM, "
        "D.VAL_DESCONTO, D.PREF_COD_MUNICIPAL, I.ITEM_EDICAO, I.POSICAO_FISCAL, I.COD_EAN_GTIN, " + Comuns("D") +
        " from FAT_MOVIMENTO_DESC_LIVRE D left join PEC_ITEM_ESTOQUE I on I.EMPRESA = D.EMPRESA and "
        "I.ITEM_ESTOQUE_PUB = D.CODIGO_ITEM" + JuntaComuns("D") + ChaveLinhas("D");
    // The transaction subtype is selected solely for the discount rule on relieved tax in
    // RegistroSoldItem.
    const std::string veiculo =
        "select distinct V.VEICULO, V.VAL_TOTAL, V.VAL_DESCONTO, V.ICMS_DESONERADO, MO.DES_MODELO, VV.POSICAO_FISCAL, "
        "VV.COD_EAN_GTIN, TT.SUBTIPO_TRANSACAO, " + Comuns("V") +
        " from FAT_MOVIMENTO_VEICULO V join VEI_VEICULO VV on VV.EMPRESA = V.EMPRESA and VV.VEICULO = V.VEICULO "
        "join VEI_MODELO MO on MO.EMPRESA = VV.EMPRESA and MO.MODELO = VV.MODELO "
        "join FAT_TIPO_TRANSACAO TT on TT.EMPRESA = V.EMPRESA and TT.TIPO_TRANSACAO = V.TIPO_TRANSACAO" +
        JuntaComuns("V") + ChaveLinhas("V");

    // Re-purchase lines: the invoice's items that the brand's buy-back table
    // holds for this exit invoice and line (its substitute item when one is
    // recorded, else its item), in a returnable situation.
    std::string recompra;
    // The statement is built for origin "A" alone; for the other origins it stays empty and is not
    // run.
    if (origem == "A") {
        // Trimmed and put in upper case so that the comparisons below do not depend on how the
        // brand was typed.
        const std::string marca = kdt::UpperCase(kdt::Trim(Aplicacao->Marca()));
        std::string tabela, substituto, item, situacoes, entrada;
        if (marca == "CUMI") {
            tabela = VerificaSeNotaCumpas(std::to_string(pEmpresa), std::to_string(pRevenda),
                                          std::to_string(pNumeroNota))
                         ? "CUM_CUMPAS_PEDIDO_ITENS"
                         : "CUM_PARTNET";
            substituto = "ITEM_SUBSTITUTO_CUMMINS";
            item = "ITEM_ESTOQUE_CUMMINS";
            situacoes = "'N', 'E', 'F', 'T', 'P'";
        } else {
            // Any brand not named here falls into the last table, so a new brand with its own
            // table needs a case of its own.
            tabela = marca == "MBB" ? "MBB_RECOMPRA" : "GMC_RECOMPRA";
            substituto = "ITEM_SUBSTITUTO";
            item = "ITEM_ESTOQUE";
            situacoes = "'E'";
            // This extra join is an inner one: with this table, a line is exported only if its
            // entry invoice also exists. For the other tables the variable stays empty and adds no
            // condition.
            if (tabela == "GMC_RECOMPRA")
                entrada = " join FAT_MOVIMENTO_CAPA NE on NE.EMPRESA = R.EMPRESA and NE.REVENDA = R.REVENDA and "
                          "NE.NUMERO_NOTA_FISCAL = R.NUMERO_NOTA_ENTRADA and NE.SERIE_NOTA_FISCAL = "
                          "R.SERIE_NOTA_ENTRADA and NE.TIPO_TRANSACAO = R.TIPO_TRANSACAO_ENTRADA and "
                          "NE.CONTADOR = R.CONTADOR_ENTRADA";
        }
        // Table and column names cannot be bound as parameters, so they are joined into the text
        // from the literals chosen above. A null or 0 substitute fails the "> 0" test, and the
        // case expression then falls to the ordinary item.
        recompra =
            "select distinct MI.QUANTIDADE, MI.VAL_TOTAL_NOTA_ITEM, MI.VAL_DESCONTO, MI.VAL_UNITARIO_ITEM_4CASAS, "
            "I.ITEM_EDICAO, I.DES_ITEM_ESTOQUE, I.DES_ITEM_ESTOQUE_ANP, I.POSICAO_FISCAL, I.UNIDADE_MEDIDA, "
            "I.COD_EAN_GTIN, " + Comuns("MI") +
            " from FAT_MOVIMENTO_ITEM MI join PEC_ITEM_ESTOQUE I on I.EMPRESA = MI.EMPRESA and "
            "I.ITEM_ESTOQUE = MI.ITEM_ESTOQUE "
            "join " + tabela + " R on R.EMPRESA = MI.EMPRESA and R.REVENDA = MI.REVENDA and "
            "R.NUMERO_NOTA_SAIDA = MI.NUMERO_NOTA_FISCAL and R.SERIE_NOTA_SAIDA = MI.SERIE_NOTA_FISCAL and "
            "R.TIPO_TRANSACAO_SAIDA = MI.TIPO_TRANSACAO and R.CONTADOR_SAIDA = MI.CONTADOR and "
            "R.ORDEM_NOTA_SAIDA = MI.ORDEM and MI.ITEM_ESTOQUE = case when R." + substituto + " > 0 then R." +
            substituto + " else R." + item + " end and R.SITUACAO_ITEM in (" + situacoes + ")" + entrada +
            JuntaComuns("MI") + ChaveLinhas("MI");
    }

    std::vector<db::Row> linhas;
    bool labour = false;
    if (origem == "O" || origem == "P" || origem == "S") {
        linhas = Db().Query(pecas, chaveLinhas).Rows();
        // Labour lines are read only when the parts query found nothing and the origin is not "P".
        // The flag is set together with the query, because the rows then have the labour columns
        // and must be read that way.
        if (linhas.empty() && origem != "P") {
            linhas = Db().Query(maoDeObra, chaveLinhas).Rows();
            labour = true;
        }
    } else if (origem == "L") {
        linhas = Db().Query(livre, chaveLinhas).Rows();
    } else if (origem == "V") {
        linhas = Db().Query(veiculo, chaveLinhas).Rows();
    } else if (origem == "A") {
        // An origin outside the ones tested leaves linhas empty, so the invoice gives no records.
        linhas = Db().Query(recompra, chaveLinhas).Rows();
    }
    for (const db::Row& linha : linhas) {
        // The nulls come from the left joins in JuntaComuns and mean that the code is not
        // registered for the invoice's company, or for the CFOP its branch. The other lines of the
        // invoice are still exported.
        if (linha["CFOP_CONHECIDO"].IsNull() || linha["TRIBUTACAO_CONHECIDA"].IsNull()) {
            // Reported, not sent: the invoice key and the line order only.
            dl::GravaLogDataLake(Aplicacao->LoginUsuario(),
                                 "Item sem tributação ou CFOP não enviado: nota [" + std::to_string(pEmpresa) + "/" +
                                     std::to_string(pRevenda) + "/" + std::to_string(pNumeroNota) + "/" + pSerieNota +
                                     "/" + pTipoTransacao + "/" + std::to_string(pContador) + "] ordem [" +
                                     std::to_string(linha["ORDEM"].AsInt64()) + "]");
            // Skipping before the comma is added keeps the list well formed even when the first or
            // last line is left out.
            continue;
        }
        if (!pRecords.empty()) pRecords += ",";
        pRecords += RegistroSoldItem(*cabeca, linha, origem, pNumeroNota, pSerieNota, labour);
    }
}

// Exports a single invoice with its side payload. Clearing pSidePayload first is what makes
// MontaSoldItems build it; text left over from an earlier call would suppress it. pBody is empty
// when no line qualifies, although the side payload may still be filled.
void TdmFuncoesGeraisServer::MontaSoldItemsNota(int pEmpresa, int pRevenda, int pNumeroNota,
                                                const std::string& pSerieNota, const std::string& pTipoTransacao,
                                                int pContato, int pContador, std::string& pSidePayload,
                                                std::string& pBody) {
    CarregaParametrosDataLake(pEmpresa, pRevenda);
    pSidePayload.clear();
    std::string registros;
    MontaSoldItems(pEmpresa, pRevenda, pNumeroNota, pSerieNota, pTipoTransacao, pContato, pContador, pSidePayload,
                   registros);
    pBody = registros.empty() ? std::string() : "[" + registros + "]";
}

// Joins the records of all matching invoices of the period into one list, ordered by date and
// number. It does not mark the invoices, so until their ENVIADO_DATALAKE changes a repeated call
// selects them again.
void TdmFuncoesGeraisServer::MontaSoldItemsPeriodo(int pEmpresa, int pRevenda, double pDtaInicio, double pDtaFim,
                                                   std::string& pBody) {
    CarregaParametrosDataLake(pEmpresa, pRevenda);
    pBody.clear();
    const double inicio = static_cast<double>(static_cast<long long>(pDtaInicio));
    // Dropping the time and comparing with fim + 1 makes the end day inclusive: a start and an end
    // on the same day cover that whole day.
    const double fim = static_cast<double>(static_cast<long long>(pDtaFim));
    // The test for null is needed because in SQL a null compared with "not in" is not true, so
    // invoices that were never flagged would be left out.
    const std::vector<db::Row> notas =
        Db().Query("select M.NUMERO_NOTA_FISCAL, M.SERIE_NOTA_FISCAL, M.TIPO_TRANSACAO, M.CONTATO, M.CONTADOR "
                   "from FAT_MOVIMENTO_CAPA M "
                   "join FAT_TIPO_TRANSACAO TT on TT.EMPRESA = M.EMPRESA and TT.TIPO_TRANSACAO = M.TIPO_TRANSACAO "
                   "where M.EMPRESA = :Empresa and M.REVENDA = :Revenda and TT.TIPO = 'S' and "
                   "TT.SUBTIPO_TRANSACAO = 'N' and M.STATUS = 'F' and M.CANCELAR = 'C' and "
                   "(M.ENVIADO_DATALAKE is null or M.ENVIADO_DATALAKE not in ('S', 'E')) and "
                   "M.DTA_ENTRADA_SAIDA >= :Inicio and M.DTA_ENTRADA_SAIDA < :FimMais1 "
                   "order by M.DTA_ENTRADA_SAIDA, M.NUMERO_NOTA_FISCAL",
                   {{"Empresa", pEmpresa},
                    {"Revenda", pRevenda},
                    {"Inicio", db::Value::DateTime(inicio)},
                    {"FimMais1", db::Value::DateTime(fim + 1)}})
            .Rows();
    std::string todos;
    for (const db::Row& n : notas) {
        std::string side = "-";  // preset: no side payload is built
        std::string registros;
        // Runs the head and line queries anew for each invoice, so the cost of a long period grows
        // with the number of invoices.
        MontaSoldItems(pEmpresa, pRevenda, n["NUMERO_NOTA_FISCAL"].AsInteger(), n["SERIE_NOTA_FISCAL"].AsString(),
                       n["TIPO_TRANSACAO"].AsString(), n["CONTATO"].AsInteger(), n["CONTADOR"].AsInteger(), side,
                       registros);
        // An invoice whose lines were all rejected adds nothing; without this test it would leave
        // two commas in a row.
        if (registros.empty()) continue;
        if (!todos.empty()) todos += ",";
        todos += registros;
    }
    pBody = todos.empty() ? std::string() : "[" + todos + "]";
}

// --- side payloads --------------------------------------------------------------

std::string TdmFuncoesGeraisServer::SidePayloadPecas(int pEmpresa, int pRevenda, int pNumeroNota,
                                                     const std::string& pSerieNota, const std::string& pTipoTransacao,
                                                     int pContador, const db::Row& cabeca) {
    (void)pContador;
    // The branch's stock row and the additional data are optional and joined on the left, so a
    // sold line is kept without them. The additional data are found by the contact of the head,
    // null counting as 0, and by its TIPO_OS, with "P" when that is blank.
    const std::vector<db::Row> linhas =
        Db().Query("select MI.ORDEM, MI.ITEM_ESTOQUE, MI.QUANTIDADE, MI.VAL_TOTAL_NOTA_ITEM, MI.VAL_DESCONTO, "
                   "I.COD_EAN_GTIN, I.ITEM_ESTOQUE_PUB, I.DES_ITEM_ESTOQUE, R.QTD_ULT_COMPRA, R.CUS_ULT_COMPRA, "
                   "R.DTA_ULT_COMPRA, DA.CONSUMIDOR_FINAL "
                   "from FAT_MOVIMENTO_ITEM MI "
                   "join PEC_ITEM_ESTOQUE I on I.EMPRESA = MI.EMPRESA and I.ITEM_ESTOQUE = MI.ITEM_ESTOQUE "
                   "left join PEC_ITEM_REVENDA R on R.EMPRESA = MI.EMPRESA and R.REVENDA = MI.REVENDA and "
                   "R.ITEM_ESTOQUE = MI.ITEM_ESTOQUE "
                   "left join FAT_DADO_ADICIONAL DA on DA.EMPRESA = MI.EMPRESA and DA.REVENDA = MI.REVENDA and "
                   "DA.CONTATO = :Contato and DA.ORIGEM = :OrigemContato "
                   "where MI.EMPRESA = :Empresa and MI.REVENDA = :Revenda and MI.NUMERO_NOTA_FISCAL = :Numero and "
                   "MI.SERIE_NOTA_FISCAL = :Serie and MI.TIPO_TRANSACAO = :Tipo order by MI.ORDEM",
                   {{"Empresa", pEmpresa},
                    {"Revenda", pRevenda},
                    {"Numero", pNumeroNota},
                    {"Serie", pSerieNota},
                    {"Tipo", pTipoTransacao},
                    {"Contato", cabeca["CONTATO"].IsNull() ? 0 : cabeca["CONTATO"].AsInteger()},
                    {"OrigemContato",
                     kdt::Trim(Texto(cabeca, "TIPO_OS")).empty() ? std::string("P") : kdt::Trim(Texto(cabeca, "TIPO_OS"))}})
            .Rows();
    std::vector<std::string> vendas;
    for (const db::Row& l : linhas) {
        Objeto o;
        const std::string gtin = Texto(l, "COD_EAN_GTIN");
        // A valid GTIN identifies the item by itself. The internal code is prefixed with the brand
        // and a dot.
        o.Txt("Item", dl::GtinValido(gtin) ? gtin : Aplicacao->Marca() + "." + Texto(l, "ITEM_ESTOQUE_PUB"));
        // Semicolons are replaced before trimming, so one at the end of the description leaves no
        // trailing space.
        o.Txt("Descricao", kdt::Trim(kdt::SubstituiStr(Texto(l, "DES_ITEM_ESTOQUE"), ";", " ")));
        const std::string select =
            "M.DTA_ENTRADA_SAIDA, MI.QUANTIDADE, MI.VAL_TOTAL_NOTA_ITEM, MI.VAL_DESCONTO, C.FISJUR, PF.CPF, PJ.CGC, "
            "CC.COD_MUNICIPIO, CE.COD_MUNICIPIO as COD_MUNICIPIO_E";
        // Finds the latest finished entry of the same item in the same branch: the newest date
        // comes first and Limita1 keeps that row. It is run once per line sold, so an invoice with
        // 20 lines makes 20 such queries.
        const std::string resto =
            "from FAT_MOVIMENTO_ITEM MI "
            "join FAT_MOVIMENTO_CAPA M on M.EMPRESA = MI.EMPRESA and M.REVENDA = MI.REVENDA and "
            "M.NUMERO_NOTA_FISCAL = MI.NUMERO_NOTA_FISCAL and M.SERIE_NOTA_FISCAL = MI.SERIE_NOTA_FISCAL and "
            "M.TIPO_TRANSACAO = MI.TIPO_TRANSACAO and M.CONTADOR = MI.CONTADOR "
            "join FAT_TIPO_TRANSACAO TT on TT.EMPRESA = M.EMPRESA and TT.TIPO_TRANSACAO = M.TIPO_TRANSACAO "
            "join FAT_CLIENTE C on C.CLIENTE = M.CLIENTE "
            "left join FAT_PESSOA_FISICA PF on PF.CLIENTE = C.CLIENTE "
            "left join FAT_PESSOA_JURIDICA PJ on PJ.CLIENTE = C.CLIENTE "
            "left join FAT_CEP CC on CC.CEP = C.CEP_COBRANCA "
            "left join FAT_CEP CE on CE.CEP = C.CEP_ENTREGA "
            "where MI.EMPRESA = :Empresa and MI.REVENDA = :Revenda and MI.ITEM_ESTOQUE = :Item and "
            "MI.QUANTIDADE > 0 and TT.TIPO = 'E' and TT.SUBTIPO_TRANSACAO = 'N' and M.STATUS = 'F' "
            "order by M.DTA_ENTRADA_SAIDA desc";
        auto compra = Db().Query(Limita1(Db().Kind(), select, resto),
                                 {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Item", l["ITEM_ESTOQUE"].AsInteger()}})
                          .FirstRow();
        if (compra) {
            // The supplier's person type decides the document: "J" takes the CGC, anything else
            // the CPF. The digits are sent without filling zeros.
            const std::string fornecedor = kdt::Trim(Texto(*compra, "FISJUR")) == "J" ? dl::Digitos((*compra)["CGC"])
                                                                                       : dl::Digitos((*compra)["CPF"]);
            const std::string mun = dl::Digitos((*compra)["COD_MUNICIPIO"]);
            o.Txt("Fornecedor", fornecedor);
            o.Txt("MunicipioFornecedor", mun.empty() ? dl::Digitos((*compra)["COD_MUNICIPIO_E"]) : mun);
        } else {
            // Without a purchase both supplier keys are still written, with empty text. The
            // customer key below is different: it is omitted when there is no document.
            o.Txt("Fornecedor", "");
            o.Txt("MunicipioFornecedor", "");
        }
        const std::string cliente = ClienteCabeca(cabeca);
        if (!cliente.empty()) o.Txt("Cliente", cliente);
        o.Txt("MunicipioCliente", MunicipioCabeca(cabeca));
        // Only an "S" in the additional data makes a "B2C" sale. A line without such data has a
        // null here and counts as "B2B".
        o.Txt("TipoVenda", kdt::Trim(Texto(l, "CONSUMIDOR_FINAL")) == "S" ? "B2C" : "B2B");
        if (compra) {
            const double q = Valor(*compra, "QUANTIDADE");
            // The purchase price is net of discount: a total of 100 with a discount of 10 for 4
            // units gives 90 / 4 = 22.5. If the total or the quantity is not positive, the net
            // amount itself is sent.
            const double t = Valor(*compra, "VAL_TOTAL_NOTA_ITEM") - Valor(*compra, "VAL_DESCONTO");
            o.Num("QtEntrada", q, 1);
            o.Num("ValUntEnt", Valor(*compra, "VAL_TOTAL_NOTA_ITEM") > 0 && q > 0 ? t / q : t, 1);
            o.Txt("DataCompra", dl::DataIso((*compra)["DTA_ENTRADA_SAIDA"].AsDateTime()));
        } else {
            // With no purchase invoice found, the last purchase recorded in the branch's stock row
            // is used. If that row is missing too, the numbers are 0 and the date is empty.
            o.Num("QtEntrada", Valor(l, "QTD_ULT_COMPRA"), 2);
            o.Num("ValUntEnt", Valor(l, "CUS_ULT_COMPRA"), 2);
            o.Txt("DataCompra",
                  l["DTA_ULT_COMPRA"].IsNull() ? std::string() : dl::DataIso(l["DTA_ULT_COMPRA"].AsDateTime()));
        }
        const double qtd = Valor(l, "QUANTIDADE");
        const double total = Valor(l, "VAL_TOTAL_NOTA_ITEM");
        const double liquido = total - Valor(l, "VAL_DESCONTO");
        o.Num("QtSaida", qtd, 2);
        // Net unit price of the sale, by the same rule: 200 less 20 for 3 units gives 60. The
        // quantity test protects the division.
        o.Num("ValUntSai", total > 0 && qtd > 0 ? liquido / qtd : liquido, 2);
        vendas.push_back(o.Fecha());
    }
    // The payload has four parts divided by "|": sales, plate, chassis and origin letter. Parts
    // have no vehicle, so the two middle ones are empty but their separators must stay.
    return Vendas(vendas) + "|||P";
}

// Describes one vehicle, the first line of the sale, together with the invoice by which it entered
// the stock. Supplier data come from that entry invoice, customer data from the sale's head passed
// in cabeca.
std::string TdmFuncoesGeraisServer::SidePayloadVeiculo(int pEmpresa, int pRevenda, int pNumeroNota,
                                                       const std::string& pSerieNota, const std::string& pTipoTransacao,
                                                       int pContador, const db::Row& cabeca) {
    // The entry invoice is an inner join, so a vehicle without one gives no row. The follow-up
    // file is joined on the left; when it is missing, plate and chassis are blank but the sale is
    // still described.
    auto v = Db().Query(
                     Limita1(Db().Kind(),
                             "VV.NOVO_USADO, FS.PLACA, FS.CHASSI, E.DTA_ENTRADA_SAIDA, E.TOT_NOTA_FISCAL, C.FISJUR, "
                             "PF.CPF, PJ.CGC, CC.COD_MUNICIPIO, CE.COD_MUNICIPIO as COD_MUNICIPIO_E",
                             "from FAT_MOVIMENTO_VEICULO V "
                             "join VEI_VEICULO VV on VV.EMPRESA = V.EMPRESA and VV.VEICULO = V.VEICULO "
                             "left join OFI_FICHA_SEGUIMENTO FS on FS.EMPRESA = VV.EMPRESA and FS.CHASSI = VV.CHASSI "
                             "join FAT_MOVIMENTO_CAPA E on E.EMPRESA = VV.EMPRESA_NFENTRADA and "
                             "E.REVENDA = VV.REVENDA_NFENTRADA and E.NUMERO_NOTA_FISCAL = VV.NUMERO_NOTA_NFENTRADA and "
                             "E.SERIE_NOTA_FISCAL = VV.SERIE_NOTA_NFENTRADA and "
                             "E.TIPO_TRANSACAO = VV.TIPO_TRANSACAO_NFENTRADA and E.CONTADOR = VV.CONTADOR_NFENTRADA "
                             "join FAT_CLIENTE C on C.CLIENTE = E.CLIENTE "
                             "left join FAT_PESSOA_FISICA PF on PF.CLIENTE = C.CLIENTE "
                             "left join FAT_PESSOA_JURIDICA PJ on PJ.CLIENTE = C.CLIENTE "
                             "left join FAT_CEP CC on CC.CEP = C.CEP_COBRANCA "
                             "left join FAT_CEP CE on CE.CEP = C.CEP_ENTREGA "
                             "where V.EMPRESA = :Empresa and V.REVENDA = :Revenda and V.NUMERO_NOTA_FISCAL = :Numero "
                             "and V.SERIE_NOTA_FISCAL = :Serie and V.TIPO_TRANSACAO = :Tipo and V.CONTADOR = :Contador "
                             "order by V.ORDEM"),
                     {{"Empresa", pEmpresa},
                      {"Revenda", pRevenda},
                      {"Numero", pNumeroNota},
                      {"Serie", pSerieNota},
                      {"Tipo", pTipoTransacao},
                      {"Contador", pContador}})
                 .FirstRow();
    // Keeps the four-part form with an empty list, so a reader that splits on "|" still finds the
    // origin letter in the last place.
    if (!v) return Vendas({}) + "|||V";
    Objeto o;
    o.Txt("NovoUsado", Texto(*v, "NOVO_USADO"));
    o.Txt("DataEntrada", (*v)["DTA_ENTRADA_SAIDA"].IsNull() ? std::string()
                                                            : dl::DataIso((*v)["DTA_ENTRADA_SAIDA"].AsDateTime()));
    // Both amounts are invoice totals: the purchase value from the entry invoice, the sale value
    // from the head of this sale.
    o.Num("ValorCompra", Valor(*v, "TOT_NOTA_FISCAL"), 2);
    o.Num("ValorVenda", Valor(cabeca, "TOT_NOTA_FISCAL"), 2);
    const std::string cpf = dl::Digitos((*v)["CPF"]);
    // Here the CPF is preferred and the CGC is the fallback; the person type is not consulted,
    // unlike in the parts payload.
    o.Txt("Fornecedor", !cpf.empty() ? cpf : dl::Digitos((*v)["CGC"]));
    const std::string mun = dl::Digitos((*v)["COD_MUNICIPIO"]);
    o.Txt("MunicipioFornecedor", mun.empty() ? dl::Digitos((*v)["COD_MUNICIPIO_E"]) : mun);
    const std::string cliente = ClienteCabeca(cabeca);
    if (!cliente.empty()) o.Txt("Cliente", cliente);
    o.Txt("MunicipioCliente", MunicipioCabeca(cabeca));
    // Plate and chassis are trimmed because they stand outside the JSON, between the separators,
    // where padding would become part of the value.
    return Vendas({o.Fecha()}) + "|" + kdt::Trim(Texto(*v, "PLACA")) + "|" + kdt::Trim(Texto(*v, "CHASSI")) + "|V";
}

std::string TdmFuncoesGeraisServer::SidePayloadServicos(int pEmpresa, int pRevenda, int pNumeroNota,
                                                        const std::string& pSerieNota, const std::string& pTipoTransacao,
                                                        int pContador, const db::Row& cabeca) {
    (void)pContador;
    // The vehicle is reached through the contact of the invoice head, and these joins are inner
    // ones: without a contact or its follow-up file no service line is returned. The exists test
    // asks for a service order without joining it, so several orders cannot multiply the lines.
    const std::vector<db::Row> linhas =
        Db().Query("select S.ORDEM, S.QUANTIDADE, S.VAL_NOTA_UNITARIO, O.MAODEOBRA, MO.DES_RESUMIDA, FS.PLACA, "
                   "FS.CHASSI "
                   "from FAT_MOVIMENTO_SERVICO S "
                   "join OFI_SERVICO O on O.EMPRESA = S.EMPRESA and O.SERVICO = S.SERVICO "
                   "join OFI_MAODEOBRA MO on MO.EMPRESA = O.EMPRESA and MO.MAODEOBRA = O.MAODEOBRA "
                   "join CAC_CONTATO CT on CT.EMPRESA = S.EMPRESA and CT.REVENDA = S.REVENDA and CT.CONTATO = :Contato "
                   "join OFI_FICHA_SEGUIMENTO FS on FS.EMPRESA = CT.EMPRESA and FS.CHASSI = CT.CHASSI "
                   "where S.EMPRESA = :Empresa and S.REVENDA = :Revenda and S.NUMERO_NOTA_FISCAL = :Numero and "
                   "S.SERIE_NOTA_FISCAL = :Serie and S.TIPO_TRANSACAO = :Tipo and exists (select 1 from "
                   "OFI_ORDEM_SERVICO OS where OS.EMPRESA = CT.EMPRESA and OS.REVENDA = CT.REVENDA and "
                   "OS.CONTATO = CT.CONTATO) order by S.ORDEM",
                   {{"Empresa", pEmpresa},
                    {"Revenda", pRevenda},
                    {"Numero", pNumeroNota},
                    {"Serie", pSerieNota},
                    {"Tipo", pTipoTransacao},
                    {"Contato", cabeca["CONTATO"].IsNull() ? 0 : cabeca["CONTATO"].AsInteger()}})
            .Rows();
    std::vector<std::string> vendas;
    // Filled from the first row only, since all rows belong to the same contact. Without rows they
    // stay empty and the result still has its four parts.
    std::string placa, chassi;
    for (const db::Row& l : linhas) {
        // An empty list marks the first row, which works because the object is added at the end of
        // the loop body.
        if (vendas.empty()) {
            placa = kdt::Trim(Texto(l, "PLACA"));
            chassi = kdt::Trim(Texto(l, "CHASSI"));
        }
        Objeto o;
        o.Txt("Servico", Aplicacao->Marca() + "." + Texto(l, "MAODEOBRA"));
        o.Txt("Descricao", kdt::Trim(kdt::SubstituiStr(Texto(l, "DES_RESUMIDA"), ";", " ")));
        o.Num("Quantidade", Valor(l, "QUANTIDADE"), 2);
        o.Num("Valor", Valor(l, "VAL_NOTA_UNITARIO"), 2);
        const std::string cliente = ClienteCabeca(cabeca);
        // The customer is the same on all lines; the key is omitted when the head has no document,
        // while the town is written even if empty.
        if (!cliente.empty()) o.Txt("Cliente", cliente);
        o.Txt("MunicipioCliente", MunicipioCabeca(cabeca));
        vendas.push_back(o.Fecha());
    }
    // Same layout as the other side payloads, here with a list of all service lines before the
    // plate, the chassis and the letter "S".
    return Vendas(vendas) + "|" + placa + "|" + chassi + "|S";
}

}  // namespace dms
