// The proposals of the session's branch that are ready to be invoiced, with
// what the invoicing screen needs of each.
#include <optional>
#include <string>

#include "busca_comum.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/veiculo_server.h"
#include "kdt/strings.h"
#include "pacote_resultado.h"

namespace dms {

namespace {

using veiculos::Coluna;

// Gives an empty optional when the query finds nothing. Callers test it in an if, so a lookup
// without a result leaves the columns as they were and the proposal is still listed.
std::optional<db::Row> Primeira(db::Connection& db, const std::string& sql, const db::Params& p) {
    return db.Query(sql, p).FirstRow();
}

// Copies columns of a found row under their own names or under new ones.
void Copia(veiculos::PacoteResultado& res, const db::Row& r,
           std::initializer_list<std::pair<const char*, const char*>> colunas) {
    // Each pair is destination first, source second. Both are plain text, so a reversed pair
    // compiles. A null source is written too and replaces whatever the column held before.
    for (const auto& [destino, origem] : colunas) res.Define(destino, Coluna(r, origem));
}

}  // namespace

// Reads the proposals in one query and completes each through separate lookups, so the number of
// queries grows with the number of proposals. Later steps overwrite defaults and earlier columns
// of the same row, which makes their order part of the result. The first parameter is ignored.
void TdmVeiculoServer::MontaPropostaVenda(const std::string& /*sLcComando*/, const std::string& pParVinculaFin,
                                          const std::string& pParPropostaQuitada, transport::Packet& pcdsProposta) {
    // Comes before the reference to the connection is taken, so everything below works on the
    // connection as this call leaves it.
    ReconectaDatasets();
    db::Connection& db = Db();
    // Works on a copy of the caller's packet and raises at once when that packet declares no
    // fields, before any query runs.
    veiculos::PacoteResultado res(pcdsProposta.value);
    // Without an application object the company and branch are 0 and the brand is empty, so the
    // queries run with those values instead of dereferencing null.
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    const std::string marca = Aplicacao ? Aplicacao->Marca() : std::string();
    const bool vinculaFin = pParVinculaFin == "S";
    const bool quitada = pParPropostaQuitada == "S";
    // With "S" and "N" only situation 5 is read. With "S" and "S" both situations are read and
    // those in 2 are filtered in the loop. Without "S" in the first parameter both are read and
    // none is filtered. The text joined into the SQL is one of these two literals, never input.
    const std::string situacoes = vinculaFin && !quitada ? "('5')" : "('2', '5')";

    int sequencia = 0;
    for (const db::Row& p : db.Query("select * from VEI_PROPOSTA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                                     "VEICULO is not null and SITUACAO in " +
                                         situacoes + " order by PROPOSTA",
                                     {{"Empresa", empresa}, {"Revenda", revenda}})
                              .Rows()) {
        // Trimmed so that a value padded with blanks still equals "2" or "5" in the comparisons
        // below.
        const std::string situacao = kdt::Trim(Coluna(p, "SITUACAO").AsString());
        // Only a proposal in situation 2 is put to LiberaEmissaoNota, and only when both
        // parameters are "S"; one in situation 5 passes without the call. The test comes before
        // Novo, so a refused proposal leaves neither an open row nor a gap in SEQUENCIA: of
        // proposals 10, 11 and 12 with 11 refused, 10 gets 1 and 12 gets 2.
        if (vinculaFin && quitada && situacao == "2" &&
            !LiberaEmissaoNota(empresa, revenda, Coluna(p, "PROPOSTA").AsInteger()))
            continue;
        res.Novo();
        res.Define("SEQUENCIA", transport::Json(++sequencia));
        // These columns have the same name on both sides. CODTRIBUTACAO_VEICULO is provisional,
        // since a vehicle found further down replaces it.
        for (const char* c : {"EMPRESA", "REVENDA", "PROPOSTA", "VENDEDOR", "NEGOCIACAO_FINAL", "EMPRESA_VEICULO",
                              "VEICULO", "CONTATO", "DTA_EMISSAO", "SITUACAO", "DTA_APROVACAO_GERENTE",
                              "DTA_APROVACAO_FINANCEIRO", "OBSERVACAO", "OBSERVACAO_INTERNA", "CODTRIBUTACAO_VEICULO",
                              "ORDEM_COMPRA_CLIENTE", "COD_ITEM_PEDIDO_COMPRA"})
            res.Define(c, Coluna(p, c));

        if (auto v = Primeira(db, "select * from FAT_VENDEDOR where EMPRESA = :E and REVENDA = :R and VENDEDOR = :V",
                              {{"E", empresa}, {"R", revenda}, {"V", Coluna(p, "VENDEDOR")}}))
            Copia(res, *v, {{"NOME_VENDEDOR", "NOME"}, {"VENDEDOR_USUARIO", "USUARIO"}, {"VENDEDOR_ATIVO", "ATIVO"}});
        // Kept beyond this block because the contact also decides, further down, which customer
        // receives the invoice. Without a contact the customer columns stay null.
        const std::optional<db::Row> contato =
            Primeira(db, "select * from CAC_CONTATO where EMPRESA = :E and REVENDA = :R and CONTATO = :C",
                     {{"E", empresa}, {"R", revenda}, {"C", Coluna(p, "CONTATO")}});
        if (contato) Copia(res, *contato, {{"REFERE_OUTRA_NF", "REFERE_OUTRA_NF"}, {"CONTATO_CANCEL_INDEVIDA", "CONTATO_CANCEL_INDEVIDA"}});

        // The final negotiation and its finance company.
        res.Define("CATEGORIA_FINANCEIRA", transport::Json(0));
        // This and the 0 above are what the client sees when the proposal is not financed or the
        // finance company is not on record, so these two columns are not null in those cases.
        res.Define("UF_FINANCEIRA", transport::Json(""));
        const std::optional<db::Row> negociacao =
            Primeira(db, "select * from VEI_NEGOCIACAO where EMPRESA = :E and REVENDA = :R and PROPOSTA = :P and "
                         "NEGOCIACAO = :N",
                     {{"E", empresa}, {"R", revenda}, {"P", Coluna(p, "PROPOSTA")}, {"N", Coluna(p, "NEGOCIACAO_FINAL")}});
        // The sale counts as financed when the final negotiation exists and names a finance
        // company. That alone sets ALIENACAO, even if the company's own record is not found, and
        // it also decides later whether the lessee's name is filled.
        const bool alienacao = negociacao && !Coluna(*negociacao, "FINANCEIRA").IsNull();
        if (alienacao)
            if (auto f = Primeira(db, "select * from FAT_CLIENTE where CLIENTE = :C",
                                  {{"C", Coluna(*negociacao, "FINANCEIRA")}}))
                Copia(res, *f, {{"CATEGORIA_FINANCEIRA", "CATEGORIA"}, {"UF_FINANCEIRA", "UF_ENTREGA"}});
        if (alienacao) res.Define("ALIENACAO", transport::Json("S"));
        // Does not depend on financing: any final negotiation that is found supplies its number of
        // instalments.
        if (negociacao) res.Define("PRAZO_CRM", Coluna(*negociacao, "QTD_PARCELAS"));

        // The vehicle and its record, or the proposal's own columns.
        const std::optional<db::Row> veiculo = Primeira(db, "select * from VEI_VEICULO where EMPRESA = :E and VEICULO = :V",
                                                        {{"E", empresa}, {"V", Coluna(p, "VEICULO")}});
        if (veiculo) {
            // TRIBUTA_VEICULO feeds two columns, and its second use replaces the
            // CODTRIBUTACAO_VEICULO taken from the proposal earlier.
            Copia(res, *veiculo,
                  {{"MODELO", "MODELO"}, {"COR", "COR"}, {"CHASSI", "CHASSI"}, {"NOVO_USADO", "NOVO_USADO"},
                   {"TRIBUTA_VEICULO", "TRIBUTA_VEICULO"}, {"DES_VEICULO", "DES_VEICULO"},
                   {"SITUACAO_VEICULO", "SITUACAO"}, {"CATEGORIA", "CATEGORIA_VEICULO"}, {"LOCALIZACAO", "LOCALIZACAO"},
                   {"CODTRIBUTACAO_VEICULO", "TRIBUTA_VEICULO"}});
            // Year, plate, fuel and mileage come from the record found by chassis, not from the
            // vehicle's row. Without such a record they stay null, as the proposal's own values
            // are used only when the vehicle itself is missing.
            if (auto f = Primeira(db, "select * from OFI_FICHA_SEGUIMENTO where CHASSI = :C",
                                  {{"C", Coluna(*veiculo, "CHASSI")}}))
                Copia(res, *f,
                      {{"ANO_FABRICA", "ANO_FABRICACAO"}, {"ANO_MODELO", "ANO_MODELO"}, {"PLACA", "PLACA"},
                       {"COMBUSTIVEL", "COMBUSTIVEL"}, {"CATALOGO", "PACOTE"}, {"KM_MEDIA", "KM_MEDIA"}});
        } else {
            // The proposal describes the vehicle with fewer columns, so chassis, plate and vehicle
            // situation remain null in this branch.
            Copia(res, p,
                  {{"MODELO", "MODELO"}, {"COR", "COR"}, {"CATEGORIA", "CATEGORIA_VEICULO"}, {"ANO_FABRICA", "ANO_FABRICA"},
                   {"ANO_MODELO", "ANO_MODELO"}, {"COMBUSTIVEL", "COMBUSTIVEL"}, {"CATALOGO", "CATALOGO"},
                   {"NOVO_USADO", "NOVO_USADO"}});
            res.Define("DES_VEICULO", transport::Json());
            res.Define("KM_MEDIA", transport::Json());
        }
        // A column already written, as text.
        const auto texto = [&](const char* c) {
            // Reads back from the result row, so it works the same whether the vehicle or the
            // proposal supplied the value. A number becomes its digits and null becomes empty
            // text. A column the client did not declare also reads as empty, so dropping COR from
            // the client's dataset drops DES_COR with it.
            const transport::Json& v = res.Valor(c);
            return kdt::Trim(v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump());
        };
        if (auto m = Primeira(db, "select DES_MODELO from VEI_MODELO where EMPRESA = :E and MODELO = :M",
                              {{"E", empresa}, {"M", texto("MODELO")}}))
            res.Define("DES_MODELO", (*m)["DES_MODELO"]);
        // An empty key finds nothing (a vehicle without a colour is listed).
        if (!texto("COR").empty())
            if (auto c = Primeira(db, "select DES_COR from VEI_COR where EMPRESA = :E and COR = :C",
                                  {{"E", empresa}, {"C", texto("COR")}}))
                res.Define("DES_COR", (*c)["DES_COR"]);
        if (!texto("CATEGORIA").empty())
            if (auto c = Primeira(db, "select DES_CATEGORIA_VEICULO from VEI_CATEGORIA_VEICULO where EMPRESA = :E and "
                                      "CATEGORIA_VEICULO = :C",
                                  {{"E", empresa}, {"C", texto("CATEGORIA")}}))
                res.Define("DES_CATEGORIA", (*c)["DES_CATEGORIA_VEICULO"]);

        // The customer who receives the invoice.
        if (contato) {
            // The contact's customer is the default; for one brand the owner named on the proposal
            // takes precedence when filled. With contact customer 100 and owner 200, that brand
            // invoices 200 and the others 100. The address, telephone and document lookups below
            // all use this choice.
            db::Value cliente = Coluna(*contato, "CLIENTE");
            if (marca == "ZUMA" && !Coluna(p, "CLIENTE_PROPRIETARIO").IsNull()) cliente = Coluna(p, "CLIENTE_PROPRIETARIO");
            res.Define("CLIENTE", cliente);
            res.Define("CLIENTE_EMISSAO_NF", cliente);
            res.Define("DEPARTAMENTO", Coluna(*contato, "DEPARTAMENTO"));
            if (auto c = Primeira(db, "select * from FAT_CLIENTE where CLIENTE = :C", {{"C", cliente}})) {
                // The commercial telephone starts as the customer's general one. The record of a
                // natural person replaces it below, while that of a legal entity leaves it.
                Copia(res, *c,
                      {{"NOME_CLIENTE", "NOME"}, {"DDD_TELEFONE", "DDD_TELEFONE"}, {"TELEFONE", "TELEFONE"},
                       {"RAMAL", "RAMAL"}, {"CELULAR", "CELULAR"}, {"CATEGORIA_CLIENTE", "CATEGORIA"},
                       {"BAIRRO_ENTREGA", "BAIRRO_ENTREGA"}, {"CEP_ENTREGA", "CEP_ENTREGA"},
                       {"MUNICIPIO_ENTREGA", "MUNICIPIO_ENTREGA"}, {"UF_ENTREGA", "UF_ENTREGA"},
                       {"DDD_COMERCIAL", "DDD_TELEFONE"}, {"TELEFONE_COMERCIAL", "TELEFONE"},
                       {"CLIENTE_ESTRANGEIRO", "CLIENTE_ESTRANGEIRO"}, {"TIPOVIA_ENTREGA", "TIPOVIA_ENTREGA"}});
                std::string logradouro = Coluna(*c, "LOGRADOURO_ENTREGA").AsString();
                const std::string complemento = Coluna(*c, "COMPLEMENTO_ENTREGA").AsString();
                // The separator is added only for a complement that is more than blanks: "Rua A
                // 10" with "Sala 2" gives "Rua A 10 - Sala 2", and with a blank complement the
                // street stays as it is.
                if (!kdt::Trim(complemento).empty()) logradouro += " - " + complemento;
                res.Define("LOGRADOURO_ENTREGA", transport::Json(logradouro));
                // Set before the two lookups below, so that the document columns the customer's
                // kind does not use hold an empty value and not null.
                res.Define("CPF", transport::Json(""));
                res.Define("RG", transport::Json(0));
                res.Define("CGC", transport::Json(""));
                if (alienacao) res.Define("NOME_ARRENDATARIO_CRM", Coluna(*c, "NOME"));
                // The natural person is tried first, and the legal entity is queried only when
                // none is found, so a customer present in both tables is treated as a person.
                if (auto f = Primeira(db, "select * from FAT_PESSOA_FISICA where CLIENTE = :C", {{"C", cliente}})) {
                    Copia(res, *f,
                          {{"DDD_COMERCIAL", "DDD_COMERCIAL"}, {"TELEFONE_COMERCIAL", "TELEFONE_COMERCIAL"},
                           {"CPF", "CPF"}, {"RG", "IDENTIDADE"}});
                } else if (auto j = Primeira(db, "select * from FAT_PESSOA_JURIDICA where CLIENTE = :C",
                                             {{"C", cliente}})) {
                    Copia(res, *j, {{"CGC", "CGC"}, {"INSCRICAO_ESTADUAL", "INSCRICAO_ESTADUAL"}});
                }
            }
        }

        // The query admits only situations 2 and 5, so anything other than 5 is 2 here. Both get
        // AG, while AF is added for 5 alone and stays null for 2.
        res.Define("DES_SITUACAO", transport::Json(situacao == "5" ? "Financeiro" : "Gerente"));
        res.Define("AG", transport::Json("A"));
        if (situacao == "5") res.Define("AF", transport::Json("A"));
        const std::string combustivel = texto("COMBUSTIVEL");
        if (!combustivel.empty()) {
            // The table is keyed by the first character of the fuel, so a value "GA" looks up "G".
            // The text is not empty at this point, so there is a character to take. An unknown key
            // gives an empty description, whereas a proposal without fuel leaves it null.
            const std::optional<db::Row> c = Primeira(db, "select DES_COMBUSTIVEL from VEI_COMBUSTIVEL where COMBUSTIVEL = :C",
                                                      {{"C", combustivel.substr(0, 1)}});
            res.Define("DES_COMBUSTIVEL", c ? Coluna(*c, "DES_COMBUSTIVEL") : db::Value::String(""));
        }
        if (marca == "RENA" || marca == "NISS") {
            // The inner join requires an appraisal linked to the proposal. The left joins let one
            // without a vehicle record or a matching model through, with its year filled and the
            // other two columns null.
            if (auto a = Primeira(db, "select A.ANO_MODELO, F.MOLICAR, R.MODELO as MODELO_CRM from VEI_AVALIACAO_PROPOSTA "
                                      "AP join VEI_AVALIACAO A on A.EMPRESA = AP.EMPRESA and A.AVALIACAO = AP.AVALIACAO "
                                      "left join OFI_FICHA_SEGUIMENTO F on F.CHASSI = A.CHASSI left join REN_MOLICAR R "
                                      "on R.MOLICAR = F.MOLICAR where AP.EMPRESA = :E and AP.REVENDA = :R and "
                                      "AP.PROPOSTA = :P",
                                  {{"E", empresa}, {"R", revenda}, {"P", Coluna(p, "PROPOSTA")}}))
                Copia(res, *a, {{"MOLICAR_CRM", "MOLICAR"}, {"ANO_MOLICAR_CRM", "ANO_MODELO"}, {"MODELO_CRM", "MODELO_CRM"}});
        }
        // A count yields one row even when nothing matches, so there is a value to read. The
        // column is written only for a count above zero and is otherwise null, not "N".
        const int caixa = db.Query("select count(*) from FAT_FRENTE_CAIXA where EMPRESA = :E and REVENDA = :R and "
                                   "CONTATO = :C",
                                   {{"E", empresa}, {"R", revenda}, {"C", Coluna(p, "CONTATO")}})
                              .Scalar<int>();
        if (caixa > 0) res.Define("FRENTE_CAIXA", transport::Json("S"));
        res.Grava();
    }
    // The caller's packet is replaced only here, after the last proposal, so an exception on the
    // way leaves it as it came.
    pcdsProposta.value = res.Pacote();
}

}  // namespace dms
