/*
 * Describes the reports module to the server framework and runs the selections that clients send
 * as SQL text. Description() supplies the providers with their statements, and OwnMethods() maps
 * the method names clients call to member functions; both build their table once and hand out a
 * reference to it. Client SQL takes one of two paths: RetornaDataOleVariant reads it to the end on
 * a cloned connection and answers a finished packet, while AbreSelecao opens it on the session's
 * dataset sdsAux5 and hands back a cursor to stream from. On both paths the dataset gets its text
 * before it is opened.
 */
#include "dms/relatorios_tessal_server.h"

#include <memory>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "parametros.h"
#include "tabela.h"

namespace dms {

namespace {

// A provider over its designed statement; changes located by all fields.
ProviderRow Fixo(const char* provedor, std::string sql) { return ProviderRow{provedor, "", std::move(sql)}; }
// A provider of the client's statement.
ProviderRow DoCliente(const char* provedor) { return ProviderRow{provedor, "", "", kClientStatement}; }
// Declared for the clients' provider list: no statement, none accepted.
ProviderRow SemComando(const char* provedor) { return ProviderRow{provedor, "", ""}; }

// Machine park of region "09": current owners of the vehicles of category 9.
constexpr const char* kAnaliseVendas =
    "select C.REGIAO, C.MUNICIPIO_ENTREGA as CIDADE, C.CLIENTE, C.NOME, S.CATEGORIA, count(*) as NRO_MAQ, "
    "cast(count(*) * 160 as integer) as PREV_MENSAL "
    "from FAT_CLIENTE C "
    "join OFI_FICHA_PROPRIETARIO P on P.CLIENTE = C.CLIENTE "
    "join OFI_FICHA_SEGUIMENTO S on S.CHASSI = P.CHASSI "
    "where C.REGIAO = '09' and C.REGIAO is not null and P.PROPRIETARIO_ATUAL = 'S' and S.CATEGORIA = '9' "
    "group by C.REGIAO, C.MUNICIPIO_ENTREGA, C.CLIENTE, C.NOME, S.CATEGORIA "
    "order by C.REGIAO, C.MUNICIPIO_ENTREGA, C.NOME";

}  // namespace

// The function-local static is built on the first call and lives until the program ends, so
// callers may keep the reference. Rows written out as ProviderRow, not through a helper, are those
// needing other options, such as key-only location of changes.
const ModuleDescription& TdmRelatoriosTessalServer::Description() {
    // Designated initializers must follow the order in which ModuleDescription declares its
    // members, so a new entry has to go in its declared place.
    static const ModuleDescription description{
        .moduleClass = "TdmRelatoriosTessalServer",
        .serverClass = "DSServerClassDMRelatoriosTessalServer",
        // Before every open the statement is adapted with branch 1; its
        // parameters stay bound.
        .beforeOpen = BeforeOpenForm::B,
        .branch = AdapterBranch::One,
        .providers =
            {
                Fixo("dspEquipe",
                     "SELECT * FROM OFI_EQUIPE_MECANICO WHERE EMPRESA = :EMPRESA AND REVENDA = :REVENDA "
                     "ORDER BY NOME_EQUIPE"),
                Fixo("dspMecanico",
                     "SELECT * FROM OFI_MECANICO WHERE EMPRESA = :EMPRESA AND REVENDA = :REVENDA ORDER BY MECANICO"),
                Fixo("dspParametroCDT", "Select * from OFI_PARAMETRO_CDT where EMPRESA = :Empresa and REVENDA = :Revenda"),
                Fixo("dspMKLS35",
                     "SELECT * FROM FOR_MKLS35 WHERE EMPRESA = :EMPRESA AND REVENDA = :REVENDA  AND ANO_REF = :ANO "
                     "AND MES_REF = :MES AND CODIGO_LINHA = :CODIGO_LINHA"),
                Fixo("dspSecao",
                     "Select * from OFI_SECAO where EMPRESA = :Empresa and REVENDA = :Revenda order by SECAO_OFICINA"),
                Fixo("dspTipoServico",
                     "Select * from OFI_TIPO_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda "
                     "order by TIPO_SERVICO"),
                ProviderRow{"dspIndiceFinanceiro", "",
                            "select * from FIN_INDICE_FINANCEIRO where EMPRESA = :Empresa order by INDICE",
                            kWhereKeyOnly},
                ProviderRow{"dspValorIndice", "",
                            "select * from FIN_VALOR_INDICE where EMPRESA = :Empresa and INDICE = :Indice "
                            "order by DTA_INDICE",
                            kWhereKeyOnly},
                ProviderRow{"dspAgenda", "", "SELECT * FROM GER_AGENDAMENTO WHERE MENU = :Menu", kWhereKeyOnly,
                            {"MENU", "CONTADOR"}},
                ProviderRow{"dspRelAnaliseVendas", "", kAnaliseVendas, kClientStatement},
                DoCliente("dspAplicacao"),
                DoCliente("dspAuxiliar"),
                DoCliente("dspAux"),
                DoCliente("dspAux1"),
                DoCliente("dspAux2"),
                DoCliente("dspAux3"),
                DoCliente("dspAux4"),
                DoCliente("dspAux5"),
                DoCliente("dspAux6"),
                DoCliente("dspRelGer9"),
                DoCliente("dspVendedoresAgrupados"),
                DoCliente("dspTotMecanico"),
                DoCliente("dspTotServico"),
                DoCliente("dspConVeiculo"),
                DoCliente("dspAuxItem"),
                SemComando("dspRazaoTitulos"),
                SemComando("dspControleHoras"),
                SemComando("dspDIRFDespesas"),
                SemComando("dspDemoReceita"),
                SemComando("dspPosicaoTitulos"),
                SemComando("dspOrdemServico"),
                SemComando("dspVendasWEBEST"),
                SemComando("dspVendasWEBESTResumo"),
            },
        .dataSets = {{"sdsConsultaLoc", ""}},
    };
    return description;
}

// Clients call by the text on the left, so renaming a string breaks them even when the member
// function keeps its name. AbreSelecao is absent from the table and is therefore not offered to
// clients through it.
const transport::MethodTable& TdmRelatoriosTessalServer::OwnMethods() {
    using transport::Method;
    using M = TdmRelatoriosTessalServer;
    static const transport::MethodTable table{
        Method("RetornaDataOleVariant", &M::RetornaDataOleVariant),
        Method("PosicaoTitulos", &M::PosicaoTitulos),
        Method("EstoqueGerencialVei", &M::EstoqueGerencialVei),
        Method("ValImpostoIBPT", &M::ValImpostoIBPT),
        Method("BuscaDevolucoesCheques", &M::BuscaDevolucoesCheques),
        Method("BuscaDevolucoesEfetuados", &M::BuscaDevolucoesEfetuados),
        Method("BuscaHistoricoTitulos", &M::BuscaHistoricoTitulos),
        Method("BuscaLancamentosEfetuados", &M::BuscaLancamentosEfetuados),
        Method("BuscaValoresAdicionais", &M::BuscaValoresAdicionais),
    };
    return table;
}

TdmRelatoriosTessalServer::TdmRelatoriosTessalServer() = default;

// Runs pSelect as it comes, with no parameters bound, and copies the rows into JSON before the
// clone is closed. The returned packet therefore needs no open connection.
transport::Packet TdmRelatoriosTessalServer::RetornaDataOleVariant(const std::string& pSelect) {
    Sds("sdsConsultaLoc").Close();
    // A connection of its own: the rows are read outside whatever the
    // session's connection holds (its transaction, its open datasets).
    std::unique_ptr<db::Connection> clone = Db().Clone();
    clone->Open();
    // SQL Server keeps the language per connection and uses it to read date texts and name months,
    // so it has to be set again on this clone. Without an Aplicacao the step is skipped.
    if (Aplicacao && Aplicacao->BancoDados() == "SQLSERVER") clone->ExecuteDirect("SET LANGUAGE 'Brazilian'");
    // The dataset holds a plain pointer to the clone. Being declared after it, it is destroyed
    // first, also when an exception leaves the method.
    db::SQLDataSet sds("sdsRetornaData", clone.get());
    // This dataset is created here and not taken from Sds(), so the handler is attached by hand;
    // it must be in place before OpenCursor.
    sds.SetBeforeOpen([this](db::SQLDataSet& s) { sdsPadraoBeforeOpen(s); });
    sds.SetCommandText(pSelect);
    transport::Packet pacote;
    {
        // The inner block ends the cursor's life before the connection under it is closed.
        db::Cursor linhas = sds.OpenCursor();
        pacote = transport::Packet{relatorios::PacoteDoCursor(linhas)};
    }
    // Reached on success only; if something above throws, the unique_ptr destroys the clone
    // instead.
    clone->Close();
    return pacote;
}

// Opens a client's selection with its parameters and returns the cursor for row-by-row reading.
// Each call closes and reuses the same sdsAux5, so finish with one cursor before asking for the
// next.
db::Cursor TdmRelatoriosTessalServer::AbreSelecao(const std::string& pComando,
                                                 const transport::ParamList& pParametros) {
    db::SQLDataSet& sds = Sds("sdsAux5");
    sds.Close();
    sds.SetCommandText(pComando);
    // Binding follows SetCommandText because the parameters belong to the statement just set, and
    // precedes the open, which sends their values.
    relatorios::VinculaParametros(sds, pParametros);
    return sds.OpenCursor();
}

}  // namespace dms
