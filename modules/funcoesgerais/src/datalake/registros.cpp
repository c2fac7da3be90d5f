// The registry batches of the data-lake export: stores (branches),
// customers, products (stock items) and product inventories.
#include "datalake_comum.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"

namespace dms {

namespace dl = funcoesgerais::datalake;

namespace {

// Caps one batch of customers or products at 300 rows. It applies when no single customer or item
// is asked for; MontaStores and MontaProductInventories do not use it, so their batches grow with
// the rows found.
constexpr int kLoteCadastro = 300;

// Cuts to at most n bytes, not characters, without splitting a UTF-8 character. Bytes of the form
// 10xxxxxx continue a character, so the cut moves back until it stands before a first byte. The
// five bytes C3 A7 C3 A3 6F with n = 3 would be cut before A3, so the cut falls back to 2 and the
// first character is kept whole.
std::string Corta(const std::string& s, std::size_t n) {
    if (s.size() <= n) return s;
    std::size_t fim = n;
    while (fim > 0 && (static_cast<unsigned char>(s[fim]) & 0xC0) == 0x80) --fim;
    return s.substr(0, fim);
}

std::string Texto(const db::Row& r, const char* coluna) { return r[coluna].AsString(); }

// The records joined by "," inside "[" and "]" (empty without records).
std::string Lote(const std::string& registros) { return registros.empty() ? std::string() : "[" + registros + "]"; }

// Appends one record as compact JSON, with a comma only when something is already there, so Lote
// needs to add just the brackets. The replace handler puts a replacement character where text is
// not valid UTF-8; the library's default would throw and lose the whole batch.
void Junta(std::string& registros, const dl::Registro& r) {
    if (!registros.empty()) registros += ",";
    registros += r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The first n rows of a statement in the connection's kind ("select first n"
// on Firebird, "top n" on SQL Server, a row-number condition on Oracle).
std::string Limita(const std::string& kind, const std::string& select, const std::string& resto, int n) {
    if (kind == "SQLSERVER") return "select top " + std::to_string(n) + " " + select + " " + resto;
    // Oracle numbers rows before it sorts them, so the ordered query is wrapped and the limit is
    // applied outside. With the condition inside, the order by would sort an arbitrary set of n
    // rows.
    if (kind == "ORACLE")
        return "select * from (select " + select + " " + resto + ") where ROWNUM <= " + std::to_string(n);
    // Any kind other than the two tested above gets the Firebird form. The select argument is the
    // bare column list without the word "select", because the limit must stand between the two.
    return "select first " + std::to_string(n) + " " + select + " " + resto;
}

}  // namespace

// With pRevenda below 1 the company's branches that pass the unsent filter are taken. With a
// branch number that one branch is read without the filter, so it can be exported again on
// request. pBody ends up empty when no row is found.
void TdmFuncoesGeraisServer::MontaStores(int pEmpresa, int pRevenda, std::string& pBody) {
    CarregaParametrosDataLake(pEmpresa, pRevenda);
    pBody.clear();
    // The text ends inside the where clause, so both uses below continue it with "and". The left
    // joins keep a branch that has no linked customer or street type; only its e-mails or street
    // type are then missing.
    const std::string select =
        "select R.EMPRESA, R.REVENDA, R.CIDADE, R.COMPLEMENTO, R.BAIRRO, R.NRO_ENDERECO, R.UF, R.ENDERECO, R.CEP, "
        "R.MARCA, R.COD_CNAE_FISCAL, R.CNPJ, R.INSC_MUNICIPAL, R.RAZAO_SOCIAL, R.DDD_TELEFONE, R.TELEFONE, "
        "R.DDD_CELULAR, R.CELULAR, R.INSC_ESTADUAL, R.NOME_FANTASIA, C.E_MAIL_TRABALHO, C.E_MAIL_CASA, "
        "T.DES_TIPOVIA "
        "from GER_REVENDA R "
        "left join FAT_CLIENTE C on C.CLIENTE = R.CLIENTE "
        "left join GER_TIPOVIA T on T.TIPOVIA = R.TIPOVIA "
        "where R.EMPRESA = :Empresa ";
    std::vector<db::Row> linhas =
        pRevenda < 1
            ? Db().Query(select + "and " + FiltroNaoEnviado("R") + " order by R.REVENDA",
                         {{"Empresa", pEmpresa}, {"LimiteEmEnvio", db::Value::DateTime(LimiteEmEnvio())}})
                  .Rows()
            : Db().Query(select + "and R.REVENDA = :Revenda", {{"Empresa", pEmpresa}, {"Revenda", pRevenda}}).Rows();
    // One time stamp is taken for the whole batch, so all rows marked in the loop carry the same
    // moment.
    const double agora = kdt::Now();
    std::string registros;
    for (const db::Row& r : linhas) {
        dl::Registro reg;
        dl::Registro endereco;
        endereco["addressType"] = "billing";
        endereco["city"] = Texto(r, "CIDADE");
        endereco["complement"] = Texto(r, "COMPLEMENTO");
        endereco["country"] = "BR";
        endereco["district"] = Texto(r, "BAIRRO");
        endereco["number"] = Texto(r, "NRO_ENDERECO");
        endereco["state"] = Texto(r, "UF");
        endereco["street"] = Corta(Texto(r, "DES_TIPOVIA"), 30) + " " + Texto(r, "ENDERECO");
        // The postal code is a number here and has lost its leading zeros, so it is filled to
        // eight digits: 1234567 becomes "01234567", and a null becomes "00000000".
        endereco["zipcode"] = dl::Zeros(std::to_string(r["CEP"].IsNull() ? 0 : r["CEP"].AsInt64()), 8);
        // array() makes the value a JSON list even though it holds a single address; the same form
        // is used for the other one-element lists.
        reg["addresses"] = dl::Registro::array({endereco});
        reg["brand"] = Texto(r, "MARCA");
        reg["channel"] = "offline";
        if (!Texto(r, "COD_CNAE_FISCAL").empty()) reg["cnae"] = dl::Registro::array({Texto(r, "COD_CNAE_FISCAL")});
        reg["cnpj"] = Texto(r, "CNPJ");
        reg["division"] = "concessionárias";
        reg["domain"] = FDominioDataLake;
        dl::Registro emails = dl::Registro::array();
        if (!Texto(r, "E_MAIL_TRABALHO").empty()) emails.push_back(Texto(r, "E_MAIL_TRABALHO"));
        if (!Texto(r, "E_MAIL_CASA").empty()) emails.push_back(Texto(r, "E_MAIL_CASA"));
        // The key is left out when neither address exists, rather than sent as an empty list.
        // Phones below follow the same rule.
        if (!emails.empty()) reg["emails"] = emails;
        reg["municipalRegistration"] = Texto(r, "INSC_MUNICIPAL");
        reg["name"] = Texto(r, "RAZAO_SOCIAL");
        dl::Registro fones = dl::Registro::array();
        // 55 is Brazil's country code. The test looks at the number alone; the area code is joined
        // as stored.
        if (!Texto(r, "TELEFONE").empty()) fones.push_back("+55" + Texto(r, "DDD_TELEFONE") + Texto(r, "TELEFONE"));
        if (!Texto(r, "CELULAR").empty()) fones.push_back("+55" + Texto(r, "DDD_CELULAR") + Texto(r, "CELULAR"));
        if (!fones.empty()) reg["phones"] = fones;
        reg["stateRegistration"] = Texto(r, "INSC_ESTADUAL");
        reg["tradingName"] = Texto(r, "NOME_FANTASIA");
        Junta(registros, reg);
        // Marks the branch by its key, company then branch, once its record is in the text. This
        // happens while the batch is being built, so the rows are already marked when the caller
        // receives pBody.
        MarcaEmEnvio("GER_REVENDA", {r["EMPRESA"].AsInt64(), r["REVENDA"].AsInt64()}, {}, agora);
    }
    pBody = Lote(registros);
}

// A pCliente other than 0 exports that customer whether or not it was sent before; 0 takes the
// next unsent customers, at most kLoteCadastro. Company and branch serve only to load the
// parameters: the query itself does not filter by them.
void TdmFuncoesGeraisServer::MontaCustomers(int pEmpresa, int pRevenda, std::int64_t pCliente, std::string& pBody) {
    CarregaParametrosDataLake(pEmpresa, pRevenda);
    pBody.clear();
    const std::string select =
        "C.CLIENTE, C.NOME, C.FISJUR, C.CEP_ENTREGA, C.MUNICIPIO_ENTREGA, C.COMPLEMENTO_ENTREGA, C.BAIRRO_ENTREGA, "
        "C.NUMERO_ENTREGA, C.UF_ENTREGA, C.LOGRADOURO_ENTREGA, T.DES_TIPOVIA, PF.DTA_NASCIMENTO, PJ.DTA_FUNDACAO, "
        "PF.CPF, PJ.CGC, C.CARTEIRA_HABILITACAO, C.FORMACAO_ACADEMICA, C.E_MAIL_TRABALHO, C.E_MAIL_CASA, C.SEXO, "
        "C.CARGO, C.ESTADO_CIVIL, C.DDD_TELEFONE, C.TELEFONE, C.DDD_CELULAR, C.CELULAR, C.IDENTIDADE";
    // The person tables are joined on the left because a customer may have a row in just one of
    // them, or in neither. Inner joins would drop such customers from the export.
    const std::string de =
        "from FAT_CLIENTE C "
        "left join FAT_PESSOA_FISICA PF on PF.CLIENTE = C.CLIENTE "
        "left join FAT_PESSOA_JURIDICA PJ on PJ.CLIENTE = C.CLIENTE "
        "left join FAT_CEP CE on CE.CEP = C.CEP_ENTREGA "
        "left join GER_TIPOVIA T on T.TIPOVIA = C.TIPOVIA_ENTREGA ";
    // The unsent branch orders by customer so that the row limit takes the lowest codes first. The
    // single-customer branch needs neither limit nor LimiteEmEnvio.
    std::vector<db::Row> linhas =
        pCliente != 0
            ? Db().Query("select " + select + " " + de + "where C.CLIENTE = :Cliente", {{"Cliente", pCliente}}).Rows()
            : Db().Query(Limita(Db().Kind(), select, de + "where " + FiltroNaoEnviado("C") + " order by C.CLIENTE",
                                kLoteCadastro),
                         {{"LimiteEmEnvio", db::Value::DateTime(LimiteEmEnvio())}})
                  .Rows();
    const double agora = kdt::Now();
    std::string registros;
    for (const db::Row& r : linhas) {
        dl::Registro reg;
        dl::Registro endereco;
        endereco["addressType"] = "shipping";
        endereco["city"] = Texto(r, "MUNICIPIO_ENTREGA");
        endereco["complement"] = Texto(r, "COMPLEMENTO_ENTREGA");
        endereco["country"] = "BR";
        endereco["district"] = Texto(r, "BAIRRO_ENTREGA");
        endereco["number"] = Texto(r, "NUMERO_ENTREGA");
        endereco["state"] = Texto(r, "UF_ENTREGA");
        // The type is cut to 30 bytes and the street name to 70, so with the space between them
        // the street has at most 101 bytes.
        endereco["street"] = Corta(Texto(r, "DES_TIPOVIA"), 30) + " " + Corta(Texto(r, "LOGRADOURO_ENTREGA"), 70);
        endereco["zipcode"] = dl::Zeros(dl::Digitos(r["CEP_ENTREGA"]), 8);
        reg["addresses"] = dl::Registro::array({endereco});
        // A null date is the platform's zero date (30/12/1899).
        const db::Value& nascimento = kdt::Trim(Texto(r, "FISJUR")) == "F" ? r["DTA_NASCIMENTO"] : r["DTA_FUNDACAO"];
        reg["birthDate"] = dl::DataIso(nascimento.IsNull() ? 0.0 : nascimento.AsDateTime()) + "T00:00:00Z";
        reg["channel"] = "offline";
        // A null counts as 0, so the sum is simply whichever document the customer has. This
        // relies on at most one of the two columns being filled.
        const long long documento =
            (r["CPF"].IsNull() ? 0 : r["CPF"].AsInt64()) + (r["CGC"].IsNull() ? 0 : r["CGC"].AsInt64());
        const std::string digitos = std::to_string(documento);
        // The number of digits decides the kind of document, not FISJUR. 1234567890 has ten digits
        // and goes out as cpf "01234567890"; a 13-digit number goes out as cnpj with one zero in
        // front. With neither document the sum is 0 and cpf becomes eleven zeros.
        if (digitos.size() < 12)
            reg["cpf"] = dl::Zeros(digitos, 11);
        else
            reg["cnpj"] = dl::Zeros(digitos, 14);
        reg["databaseId"] = dl::Digitos(r["CLIENTE"]);
        reg["division"] = "concessionárias";
        reg["domain"] = FDominioDataLake;
        if (!r["CARTEIRA_HABILITACAO"].IsNull() && r["CARTEIRA_HABILITACAO"].AsInt64() > 0)
            reg["driverLicense"] = dl::Digitos(r["CARTEIRA_HABILITACAO"]);
        // A null is read as 0, which has no case, so the key is omitted just as for an unknown
        // code. Several codes share one level, for example 3 and 9.
        switch (r["FORMACAO_ACADEMICA"].IsNull() ? 0 : r["FORMACAO_ACADEMICA"].AsInteger()) {
            case 1:
                reg["educationLevel"] = "elementary-school";
                break;
            case 2:
                reg["educationLevel"] = "high-school";
                break;
            case 3:
            case 9:
                reg["educationLevel"] = "undergraduate";
                break;
            case 4:
                reg["educationLevel"] = "bachelor";
                break;
            case 5:
            case 6:
                reg["educationLevel"] = "master";
                break;
            case 7:
            case 8:
                reg["educationLevel"] = "doctor";
                break;
            default:
                break;
        }
        dl::Registro emails = dl::Registro::array();
        // Both columns go through the same check: the text is trimmed and kept only if it contains
        // "@". The home address follows the work address in the list.
        for (const char* coluna : {"E_MAIL_TRABALHO", "E_MAIL_CASA"}) {
            const std::string e = kdt::Trim(Texto(r, coluna));
            if (e.find('@') != std::string::npos) emails.push_back(e);
        }
        if (!emails.empty()) reg["emails"] = emails;
        const std::string sexo = kdt::Trim(Texto(r, "SEXO"));
        if (sexo == "F") reg["gender"] = "female";
        if (sexo == "M") reg["gender"] = "male";
        // Trimming serves only the test for blank text; the value is sent as stored. The identity
        // number below is handled the same way.
        if (!kdt::Trim(Texto(r, "CARGO")).empty()) reg["jobPosition"] = Texto(r, "CARGO");
        // Null is turned into -1 here, not 0, because 0 is a real code that maps to "single". With
        // 0 as the default, customers without a marital status would be exported as single.
        switch (r["ESTADO_CIVIL"].IsNull() ? -1 : r["ESTADO_CIVIL"].AsInteger()) {
            case 0:
                reg["maritalStatus"] = "single";
                break;
            case 1:
            case 2:
            case 3:
                reg["maritalStatus"] = "married";
                break;
            case 4:
                reg["maritalStatus"] = "widowed";
                break;
            case 5:
            case 6:
                reg["maritalStatus"] = "divorced";
                break;
            case 7:
                reg["maritalStatus"] = "separated";
                break;
            case 8:
                reg["maritalStatus"] = "engaged";
                break;
            default:
                break;
        }
        reg["name"] = Texto(r, "NOME");
        dl::Registro fones = dl::Registro::array();
        for (const auto& [ddd, numero] : {std::pair{"DDD_TELEFONE", "TELEFONE"}, std::pair{"DDD_CELULAR", "CELULAR"}}) {
            const std::string n = dl::Digitos(r[numero]);
            const std::string d = dl::Digitos(r[ddd]);
            // A phone is kept only with at least eight digits and an area code. Area code 5 and
            // number 34567890 give "+55" + "05" + "34567890"; a seven-digit number is dropped.
            if (n.size() > 7 && !d.empty()) fones.push_back("+55" + dl::Zeros(d, 2) + dl::Zeros(n, 8));
        }
        if (!fones.empty()) reg["phones"] = fones;
        if (!kdt::Trim(Texto(r, "IDENTIDADE")).empty()) reg["rg"] = Texto(r, "IDENTIDADE");
        reg["storeBrand"] = FMarcaDataLake;
        reg["storeCnpj"] = FCNPJDataLake;
        Junta(registros, reg);
        // The customer is marked by its code alone, since FAT_CLIENTE is read here without company
        // or branch.
        MarcaEmEnvio("FAT_CLIENTE", {r["CLIENTE"].AsInt64()}, {}, agora);
    }
    pBody = Lote(registros);
}

// A pItem other than 0 exports that stock item regardless of the unsent filter; 0 takes the next
// unsent items of the company, at most kLoteCadastro. The branch is used only to load the
// parameters, as the items are selected by company.
void TdmFuncoesGeraisServer::MontaProducts(int pEmpresa, int pRevenda, int pItem, std::string& pBody) {
    CarregaParametrosDataLake(pEmpresa, pRevenda);
    pBody.clear();
    const std::string select =
        "I.EMPRESA, I.ITEM_ESTOQUE, I.POSICAO_FISCAL, CA.DES_CATEGORIA, I.DES_ITEM_ESTOQUE, I.COD_EAN_GTIN, I.MARCA, "
        "I.ITEM_ESTOQUE_PUB, I.UNIDADE_MEDIDA";
    // These are inner joins, so an item whose category or group is not registered is not exported.
    // No column of PEC_GRUPO is read; that join acts purely as a condition.
    const std::string de =
        "from PEC_ITEM_ESTOQUE I "
        "join PEC_CATEGORIA CA on CA.EMPRESA = I.EMPRESA and CA.CATEGORIA = I.CATEGORIA "
        "join PEC_GRUPO G on G.MARCA = I.MARCA and G.GRUPO = I.GRUPO "
        "where I.EMPRESA = :Empresa ";
    std::vector<db::Row> linhas =
        pItem != 0 ? Db().Query("select " + select + " " + de + "and I.ITEM_ESTOQUE = :Item",
                                {{"Empresa", pEmpresa}, {"Item", pItem}})
                         .Rows()
                   : Db().Query(Limita(Db().Kind(), select,
                                       de + "and " + FiltroNaoEnviado("I") + " order by I.ITEM_ESTOQUE", kLoteCadastro),
                                {{"Empresa", pEmpresa}, {"LimiteEmEnvio", db::Value::DateTime(LimiteEmEnvio())}})
                         .Rows();
    const double agora = kdt::Now();
    std::string registros;
    for (const db::Row& r : linhas) {
        dl::Registro reg;
        reg["NCM"] = dl::Ncm(Texto(r, "POSICAO_FISCAL"));
        reg["categories"] = dl::Registro::array({Texto(r, "DES_CATEGORIA")});
        reg["channel"] = "offline";
        reg["description"] = Texto(r, "DES_ITEM_ESTOQUE");
        reg["division"] = "concessionárias";
        reg["domain"] = FDominioDataLake;
        // The code is sent only when it passes GtinValido; otherwise the key is absent. It is a
        // list here but a plain text in the inventory records.
        if (dl::GtinValido(Texto(r, "COD_EAN_GTIN"))) reg["gtin"] = dl::Registro::array({Texto(r, "COD_EAN_GTIN")});
        reg["name"] = Texto(r, "DES_ITEM_ESTOQUE");
        reg["productBrand"] = Texto(r, "MARCA");
        reg["productCode"] = Texto(r, "ITEM_ESTOQUE_PUB");
        reg["storeBrand"] = FMarcaDataLake;
        reg["storeCnpj"] = FCNPJDataLake;
        reg["unit"] = Texto(r, "UNIDADE_MEDIDA");
        Junta(registros, reg);
        MarcaEmEnvio("PEC_ITEM_ESTOQUE", {r["EMPRESA"].AsInt64(), r["ITEM_ESTOQUE"].AsInt64()}, {}, agora);
    }
    pBody = Lote(registros);
}

// Builds one record per item and movement date for the branch's matching invoices in the period.
// The quantities come from the item's current row in PEC_ITEM_REVENDA, so all dates of one item
// carry the same stock, not the stock of that day. There is no unsent filter, so a repeated call
// can return the same items again.
void TdmFuncoesGeraisServer::MontaProductInventories(int pEmpresa, int pRevenda, double pDtaInicio, double pDtaFim,
                                                     std::string& pBody) {
    CarregaParametrosDataLake(pEmpresa, pRevenda);
    pBody.clear();
    // Whole days: the period's dates as dates.
    const double inicio = static_cast<double>(static_cast<long long>(pDtaInicio));
    // The cast drops the time of day. The query then takes dates below fim + 1, so an end of
    // 45000.75 becomes 45000 and movements up to the last moment of day 45000 are included.
    const double fim = static_cast<double>(static_cast<long long>(pDtaFim));
    // No column of the invoice line is selected, so distinct folds repeated lines of an item with
    // the same movement date into one row.
    std::vector<db::Row> linhas =
        Db().Query(
                "select distinct I.EMPRESA, R.REVENDA, I.ITEM_ESTOQUE, M.DTA_ENTRADA_SAIDA, I.COD_EAN_GTIN, "
                "I.PRECO_PUBLICO_ATUAL, I.ITEM_ESTOQUE_PUB, I.UNIDADE_MEDIDA, R.QTD_CONTABIL, R.QTD_NEGOCIACAO, "
                "R.QTD_BOUTIQUE, R.QTD_ALOCADA, R.QTD_ORCADA, R.QTD_LITIGIO, R.QTD_TERCEIROS, R.QTD_CONFERENCIA, "
                "R.QTD_COMPROMETIDA "
                "from FAT_MOVIMENTO_ITEM MI "
                "join FAT_MOVIMENTO_CAPA M on M.EMPRESA = MI.EMPRESA and M.REVENDA = MI.REVENDA and "
                "M.NUMERO_NOTA_FISCAL = MI.NUMERO_NOTA_FISCAL and M.SERIE_NOTA_FISCAL = MI.SERIE_NOTA_FISCAL and "
                "M.TIPO_TRANSACAO = MI.TIPO_TRANSACAO and M.CONTADOR = MI.CONTADOR "
                "join FAT_TIPO_TRANSACAO TT on TT.EMPRESA = M.EMPRESA and TT.TIPO_TRANSACAO = M.TIPO_TRANSACAO "
                "join PEC_ITEM_ESTOQUE I on I.EMPRESA = MI.EMPRESA and I.ITEM_ESTOQUE = MI.ITEM_ESTOQUE "
                "join PEC_ITEM_REVENDA R on R.EMPRESA = MI.EMPRESA and R.REVENDA = MI.REVENDA and "
                "R.ITEM_ESTOQUE = MI.ITEM_ESTOQUE "
                "where MI.EMPRESA = :Empresa and MI.REVENDA = :Revenda and M.STATUS = 'F' and M.CANCELAR = 'C' "
                "and M.DTA_ENTRADA_SAIDA >= :Inicio and M.DTA_ENTRADA_SAIDA < :FimMais1 "
                "and TT.SUBTIPO_TRANSACAO = 'N' "
                "order by I.ITEM_ESTOQUE, M.DTA_ENTRADA_SAIDA",
                {{"Empresa", pEmpresa},
                 {"Revenda", pRevenda},
                 {"Inicio", db::Value::DateTime(inicio)},
                 {"FimMais1", db::Value::DateTime(fim + 1)}})
            .Rows();
    std::string registros;
    std::vector<long long> marcados;
    for (const db::Row& r : linhas) {
        dl::Registro reg;
        reg["channel"] = "offline";
        reg["currency"] = "BRL";
        // No null test is needed: the range conditions in the query already exclude rows without
        // this date.
        reg["datetime"] = dl::DataHoraUtcZ(r["DTA_ENTRADA_SAIDA"].AsDateTime());
        reg["division"] = "concessionárias";
        reg["domain"] = FDominioDataLake;
        if (dl::GtinValido(Texto(r, "COD_EAN_GTIN"))) reg["gtin"] = Texto(r, "COD_EAN_GTIN");
        reg["price"] = r["PRECO_PUBLICO_ATUAL"].AsFloat();
        reg["productCode"] = Texto(r, "ITEM_ESTOQUE_PUB");
        // Free stock is the book quantity less the eight quantities held for other purposes. A
        // book quantity of 10 with 2 allocated and 1 quoted leaves 7.
        double disponivel = r["QTD_CONTABIL"].AsFloat();
        for (const char* c : {"QTD_NEGOCIACAO", "QTD_BOUTIQUE", "QTD_ALOCADA", "QTD_ORCADA", "QTD_LITIGIO",
                              "QTD_TERCEIROS", "QTD_CONFERENCIA", "QTD_COMPROMETIDA"})
            disponivel -= r[c].AsFloat();
        // A negative result is sent as zero: 3 in the books with 5 set aside gives -2, which
        // becomes 0.
        reg["stock"] = disponivel < 0 ? 0.0 : disponivel;
        reg["storeCnpj"] = FCNPJDataLake;
        reg["unit"] = Texto(r, "UNIDADE_MEDIDA");
        Junta(registros, reg);
        const long long item = r["ITEM_ESTOQUE"].AsInt64();
        // An item with several movement dates yields several records but is marked once. The list
        // of items already marked lives only for this call.
        if (std::find(marcados.begin(), marcados.end(), item) == marcados.end()) {
            marcados.push_back(item);
            // The mark carries the period's last day as its date, where the other builders here
            // pass the current time.
            MarcaEmEnvio("PEC_ITEM_REVENDA", {r["EMPRESA"].AsInt64(), r["REVENDA"].AsInt64(), item}, {}, fim);
        }
    }
    pBody = Lote(registros);
}

}  // namespace dms
