// Server methods of the general-functions module: invoice salespeople, totals, price history and ERP credit.
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/transport/numero_inteiro.h"
#include "kdt/strings.h"

namespace dms {

// Pairs each method name with the member function that serves it. The table is a function-local
// static, so it is built on the first call and the returned reference stays valid afterwards. A
// new method of this group has to be added here as well as declared in the class.
const transport::MethodTable& TdmFuncoesGeraisServer::MetodosNotasVendedores() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    static const transport::MethodTable table{
        Method("ExisteVendedorTipo", &M::ExisteVendedorTipo),
        Method("ManutencaoVendedorNota", &M::ManutencaoVendedorNota),
        Method("TotalizaNF", &M::TotalizaNF),
        Method("GravaPrecoHistorico", &M::GravaPrecoHistorico),
        Method("DescontoLoteEconomico", &M::DescontoLoteEconomico),
        Method("VerificaClienteSAP", &M::VerificaClienteSAP),
        Method("DeveReabrirOS", &M::DeveReabrirOS),
    };
    return table;
}

namespace {

// Condition that pins down one invoice. Its placeholders must keep the names that ChaveNota binds,
// and callers append further " and ..." conditions straight after it.
constexpr const char* kChaveNota =
    "EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :NotaFiscal and "
    "SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :TipoTransacao and CONTADOR = :Contador";

// Binds the six values kChaveNota refers to. The invoice number arrives as a double and is rounded
// to the nearest whole number, so 1233.9999999 is bound as 1234 where a plain cast would give
// 1233.
db::Params ChaveNota(int empresa, int revenda, double notaFiscal, const std::string& serie,
                     const std::string& tipoTransacao, int contador) {
    return db::Params{{"Empresa", empresa},
                      {"Revenda", revenda},
                      {"NotaFiscal", static_cast<long long>(std::llround(notaFiscal))},
                      {"Serie", serie},
                      {"TipoTransacao", tipoTransacao},
                      {"Contador", contador}};
}

// Sends one message as a JSON string. A null callback is accepted and the message is then dropped,
// so callers need no check of their own.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

const std::string kErro2353 = "mtError#$#[Erro 2353] O vendedor selecionado já está associado a esta nota fiscal.";

}  // namespace

// Counts the invoice's rows of one salesperson type, optionally for one salesperson, and tells
// whether there is at least one. Only the argument is upper-cased; the column is compared as
// stored. ManutencaoVendedorNota builds its rules on this test.
bool TdmFuncoesGeraisServer::ExisteVendedorTipo(int Empresa, int Revenda, double NotaFiscal, const std::string& Serie,
                                                const std::string& TipoTransacao, int Contador,
                                                const std::string& TipoVendedor, int Vendedor) {
    db::Params p = ChaveNota(Empresa, Revenda, NotaFiscal, Serie, TipoTransacao, Contador);
    std::string sql = std::string("select count(*) from FAT_NOTAS_VENDEDOR where ") + kChaveNota;
    const std::string tipo = kdt::UpperCase(TipoVendedor);
    if (tipo == "N") {
        // A row without a type counts as normal. The parentheses matter: "and" binds tighter than
        // "or", so without them the null test would escape the invoice key and match rows of other
        // invoices.
        sql += " and (TIPO_VENDEDOR = 'N' or TIPO_VENDEDOR is null)";
    } else {
        sql += " and TIPO_VENDEDOR = :TipoVendedor";
        p.Add("TipoVendedor", tipo);
    }
    // -1 stands for any salesperson. The condition and its parameter are added together so that
    // the statement and its bindings stay in step.
    if (Vendedor != -1) {
        sql += " and VENDEDOR = :Vendedor";
        p.Add("Vendedor", Vendedor);
    }
    return Db().Query(sql, p).Scalar<int>() > 0;
}

// Inserts, replaces or removes a salesperson of one invoice, according to TipoOperacao in any
// letter case. True means the statement ran, not that a row was found, since no row count is
// looked at. False covers a refused rule, an unknown operation, a missing new salesperson and any
// standard exception; only the refusals of rules 2353 and 2354 send a message.
bool TdmFuncoesGeraisServer::ManutencaoVendedorNota(const std::string& TipoOperacao, int Empresa, int Revenda,
                                                    double NotaFiscal, const std::string& Serie,
                                                    const std::string& TipoTransacao, int Contador, int Vendedor,
                                                    const std::string& TipoVendedor, transport::Callback* cbPfMensagem,
                                                    int NovoVendedor) {
    try {
        // Fixes the invoice key so that the rules below vary only type and salesperson. Each call
        // is a fresh query, which the DELETE branch relies on after it has removed a row.
        auto existe = [&](const char* tipo, int vendedor) {
            return ExisteVendedorTipo(Empresa, Revenda, NotaFiscal, Serie, TipoTransacao, Contador, tipo, vendedor);
        };
        const bool temNormal = existe("N", -1);
        const bool temAgregado = existe("A", -1);
        const bool vendedorNaNota = existe("A", Vendedor) || existe("N", Vendedor);
        const bool novoNaNota = existe("A", NovoVendedor) || existe("N", NovoVendedor);

        std::string tipo = kdt::UpperCase(TipoVendedor);
        // An empty type means normal. Only DELETE reads this value: INSERT works out its own type
        // and UPDATE leaves the stored one alone.
        if (tipo.empty()) tipo = "N";
        const std::string operacao = kdt::UpperCase(TipoOperacao);
        const db::Params chave = ChaveNota(Empresa, Revenda, NotaFiscal, Serie, TipoTransacao, Contador);

        if (operacao == "INSERT") {
            // The invoice's state decides the type, not the caller's TipoVendedor. On an invoice
            // without a normal salesperson, 10 goes in as "N"; adding 20 afterwards finds that
            // normal row and stores 20 as "A".
            const std::string tipoNovo = temNormal ? "A" : "N";
            if (vendedorNaNota) {
                Envia(cbPfMensagem, kErro2353);
                return false;
            }
            db::Params p = chave;
            p.Add("Vendedor", Vendedor);
            p.Add("TipoVendedor", tipoNovo);
            Db().Execute(
                "insert into FAT_NOTAS_VENDEDOR (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                "TIPO_TRANSACAO, CONTADOR, VENDEDOR, TIPO_VENDEDOR) values (:Empresa, :Revenda, :NotaFiscal, "
                ":Serie, :TipoTransacao, :Contador, :Vendedor, :TipoVendedor)",
                p);
            return true;
        }
        if (operacao == "UPDATE") {
            // This test has to come before novoNaNota is used. With -1 ExisteVendedorTipo drops
            // the salesperson condition, so the flag would then say that the invoice has anyone at
            // all.
            if (NovoVendedor == -1) return false;
            // The new salesperson may not be on the invoice under either type. Replacing a
            // salesperson already there by the same number is therefore refused too.
            if (novoNaNota) {
                Envia(cbPfMensagem, kErro2353);
                return false;
            }
            db::Params p = chave;
            p.Add("Vendedor", Vendedor);
            p.Add("NovoVendedor", NovoVendedor);
            // Only the salesperson number changes; the row keeps its TIPO_VENDEDOR, so whoever
            // replaces a normal salesperson becomes the normal one.
            Db().Execute(std::string("update FAT_NOTAS_VENDEDOR set VENDEDOR = :NovoVendedor where ") + kChaveNota +
                             " and VENDEDOR = :Vendedor",
                         p);
            return true;
        }
        if (operacao == "DELETE") {
            db::Params p = chave;
            p.Add("Vendedor", Vendedor);
            // Limited to type "A", so a row of the same salesperson with another type survives.
            if (tipo == "A" && temAgregado) {
                Db().Execute(std::string("delete from FAT_NOTAS_VENDEDOR where ") + kChaveNota +
                                 " and VENDEDOR = :Vendedor and TIPO_VENDEDOR = 'A'",
                             p);
                return true;
            }
            // A normal salesperson may leave only after the aggregated ones, otherwise the invoice
            // would keep "A" rows with no "N" row above them.
            if (tipo == "N" && temAgregado) {
                Envia(cbPfMensagem,
                      "mtError#$#[Erro 2354] O vendedor normal não pode ser excluído se existirem vendedores "
                      "agregados");
                return false;
            }
            Db().Execute(
                std::string("delete from FAT_NOTAS_VENDEDOR where ") + kChaveNota + " and VENDEDOR = :Vendedor", p);
            // Asks the database again, because temNormal and temAgregado were read before the
            // delete. The message is only a notice: the row is already gone and the result stays
            // true.
            if (!existe("N", -1) && !existe("A", -1)) {
                Envia(cbPfMensagem,
                      "mtError#$#[Erro 2355] Observe que a nota fiscal não possui mais nenhum vendedor. \r\n"
                      "Notas fiscais sem vendedor podem afetar a emissão de vários relatórios!");
            }
            return true;
        }
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// The value of a field of a packet's first record; raises when the packet
// has no such field or no record.
const transport::Json& CampoPrimeiroRegistro(const transport::Json& pacote, const std::string& nome) {
    // The packet's shape is checked before anything is indexed, so a malformed packet ends in a
    // readable error.
    if (!pacote.is_object() || !pacote.contains("fields") || !pacote["fields"].is_array())
        throw std::runtime_error("O pacote de dados cdsPCapa não tem a lista de campos.");
    if (!pacote.contains("rows") || !pacote["rows"].is_array() || pacote["rows"].empty())
        throw std::runtime_error("O pacote de dados cdsPCapa não tem registro.");
    const auto& campos = pacote["fields"];
    for (std::size_t i = 0; i < campos.size(); ++i) {
        // Field names are trimmed and upper-cased before the comparison, so nome itself must be
        // passed in upper case. The first match wins.
        const auto& f = campos[i];
        if (f.is_object() && f.contains("name") && f["name"].is_string() &&
            kdt::UpperCase(kdt::Trim(f["name"].get<std::string>())) == nome) {
            const auto& linha = pacote["rows"][0];
            // Rows are arrays whose values follow the order of the field list. A row shorter than
            // the list yields this shared null; it is static because the function returns a
            // reference, which a local value would leave dangling.
            static const transport::Json nulo;
            if (!linha.is_array() || i >= linha.size()) return nulo;
            return linha[i];
        }
    }
    throw std::runtime_error("Campo '" + nome + "' não encontrado em cdsPCapa.");
}

// Turns a JSON value into a bound parameter of the matching type. Integers are tested first
// because is_number is true for them as well and would bind them as doubles. Null, arrays and
// objects end up as nullptr.
db::ParamValue ComoParametro(const transport::Json& v) {
    if (v.is_number_integer()) {
        // An unsigned number past 2^63-1 is refused, never wrapped.
        const std::optional<std::int64_t> n = transport::WholeInt64(v);
        if (!n) throw kdt::ConvertError("'" + v.dump() + "' is not a valid integer value");
        return static_cast<long long>(*n);
    }
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>();
    return nullptr;
}

}  // namespace

// Recomputes an invoice header's totals from its items. The packet supplies only the key, taken
// from its first record; totals it may carry are not read. Nothing is caught here, so a missing
// field or a failed conversion reaches the caller.
void TdmFuncoesGeraisServer::TotalizaNF(const transport::Packet& cdsPCapa) {
    const transport::Json& capa = cdsPCapa.value;
    db::Params chave;
    for (const char* campo : {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO"})
        chave.Add(campo, ComoParametro(CampoPrimeiroRegistro(capa, campo)));
    // Shared by the select on the items and the update of the header, so both address the same
    // invoice. CONTADOR is fixed at 0 and not taken from the packet.
    const std::string where =
        " where EMPRESA = :EMPRESA and REVENDA = :REVENDA and NUMERO_NOTA_FISCAL = :NUMERO_NOTA_FISCAL and "
        "SERIE_NOTA_FISCAL = :SERIE_NOTA_FISCAL and TIPO_TRANSACAO = :TIPO_TRANSACAO and CONTADOR = 0";
    const db::Row somas =
        Db().Query(
                "select sum(coalesce(VAL_TOTAL_REAL_ITEM, 0)) as MERCADORIA, sum(coalesce(VAL_IPI, 0)) as IPI, "
                "sum(coalesce(BASE_ICMS, 0)) as BASE_ICMS, sum(coalesce(VAL_ICMS, 0)) as ICMS, "
                "sum(coalesce(VAL_BASE_ICM_RETIDO, 0)) as BASE_RETIDO, "
                "sum(coalesce(VAL_ICMS_RETIDO, 0)) as ICMS_RETIDO from FAT_MOVIMENTO_ITEM" +
                    where,
                chave)
            .SingleRow();
    // The coalesce inside each sum works per item, but a sum over no rows is still null. Turning
    // that into 0 gives an invoice without items zero totals.
    auto soma = [&](const char* nome) { return somas[nome].IsNull() ? 0.0 : somas[nome].AsFloat(); };
    const double ipi = soma("IPI");
    db::Params p = chave;
    p.Add("Mercadoria", soma("MERCADORIA"));
    p.Add("BaseIcms", soma("BASE_ICMS"));
    p.Add("Icms", soma("ICMS"));
    p.Add("BaseRetido", soma("BASE_RETIDO"));
    p.Add("IcmsRetido", soma("ICMS_RETIDO"));
    p.Add("Ipi", ipi);
    // A small threshold is used instead of a comparison with exact zero, so a floating-point
    // residue does not switch the flag on: 0.0005 gives "N" and 0.01 gives "S".
    p.Add("CalcularIpi", ipi <= 0.001 ? "N" : "S");
    Db().Execute(
        "update FAT_MOVIMENTO_CAPA set TOT_MERCADORIA = :Mercadoria, VAL_BASE_ICMS = :BaseIcms, "
        "VAL_ICMS = :Icms, VAL_BASE_ICM_RETIDO = :BaseRetido, VAL_ICMS_RETIDO = :IcmsRetido, "
        "TOT_IPI = :Ipi, CALCULAR_IPI = :CalcularIpi" +
            where,
        p);
}

// Keeps one public price per company, item and processing date by counting first and then
// inserting or updating. A second price on the same date overwrites the first. Any standard
// exception becomes false.
bool TdmFuncoesGeraisServer::GravaPrecoHistorico(int pEmpresa, int pItemEstoque, double pPreco,
                                                 transport::Callback* cbPfMensagem, bool bPfAgenda) {
    try {
        // The processing date is part of the key, so nothing can be stored without a session. The
        // throw lands in the catch below, which makes this case report like any other failure.
        if (!Aplicacao) throw std::runtime_error("A sessão não tem parâmetros.");
        const db::Params chave{{"Empresa", pEmpresa},
                               {"ItemEstoque", pItemEstoque},
                               {"DtaPreco", db::Value::Date(Aplicacao->DataProcessamento())}};
        const auto achou = Db().Query(
                                   "select count(*) from PEC_PRECO_HISTORICO where EMPRESA = :Empresa and "
                                   "ITEM_ESTOQUE = :ItemEstoque and DTA_PRECO = :DtaPreco",
                                   chave)
                               .Scalar<int>();
        db::Params p = chave;
        p.Add("Preco", pPreco);
        if (achou == 0) {
            Db().Execute(
                "insert into PEC_PRECO_HISTORICO (EMPRESA, ITEM_ESTOQUE, DTA_PRECO, PRECO_PUBLICO) values "
                "(:Empresa, :ItemEstoque, :DtaPreco, :Preco)",
                p);
        } else {
            Db().Execute(
                "update PEC_PRECO_HISTORICO set PRECO_PUBLICO = :Preco where EMPRESA = :Empresa and "
                "ITEM_ESTOQUE = :ItemEstoque and DTA_PRECO = :DtaPreco",
                p);
        }
        return true;
    } catch (const std::exception& e) {
        // bPfAgenda silences the message; the caller then learns of the failure only through the
        // result.
        if (!bPfAgenda) Envia(cbPfMensagem, std::string("mtError#$#") + e.what());
        return false;
    }
}

// Returns the discount of one of the five steps of the item's economic lot. The result is 0 when
// the item has no lot row, the step is outside 1 to 5 or the column is null. Without a session the
// company searched is 0.
double TdmFuncoesGeraisServer::DescontoLoteEconomico(int cod_item, int num_lote) {  // NOLINT
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const auto row = Db().Query(
                             "select L.DESCONTO_1, L.DESCONTO_2, L.DESCONTO_3, L.DESCONTO_4, L.DESCONTO_5 "
                             "from PEC_LOTE_ECONOMICO L join PEC_ITEM_ESTOQUE I on I.EMPRESA = L.EMPRESA and "
                             "L.COD_LOTE = I.LOTE_ECONOMICO where I.EMPRESA = :Empresa and "
                             "I.ITEM_ESTOQUE = :Item",
                             {{"Empresa", empresa}, {"Item", cod_item}})
                         .OptionalRow();
    // The range test protects the index below: num_lote 3 reads position 2, which is DESCONTO_3,
    // while 0 or 6 would fall outside the five selected columns.
    if (!row || num_lote < 1 || num_lote > 5) return 0;
    const db::Value& v = (*row)[static_cast<std::size_t>(num_lote - 1)];
    return v.IsNull() ? 0 : v.AsFloat();
}

}  // namespace dms
