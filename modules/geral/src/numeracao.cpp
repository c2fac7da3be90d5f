// Numbering, the database's date and time, and stock movements: facades over
// the general library and the parts-library object.
#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/db/dataset.h"
#include "dms/geral_server.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rzgeral01/rzgeral01.h"
#include "rzpecas01/ddm_pecas_bd.h"

namespace dms {

namespace {

// The process's date and time text; the time is left out at midnight.
std::string DataHoraTexto(double d) {
    // Midnight is judged on text down to the millisecond, so 00:00:00.001 still keeps its time
    // part, although the result shows it as 00:00:00.
    const bool meiaNoite = kdt::FormatDateTime("hh:nn:ss.zzz", d) == "00:00:00.000";
    return kdt::FormatDateTime(meiaNoite ? "dd/mm/yyyy" : "dd/mm/yyyy hh:nn:ss", d);
}

}  // namespace

// Two entries bind a plain public name to a Remoto variant, because BuscaProximoNumeroTran and
// MovimentaItem take a db::Connection* as first parameter. A changed signature must be matched in
// the bound method.
const transport::MethodTable& TdmGeralServer::MetodosNumeracao() {
    using transport::Method;
    using M = TdmGeralServer;
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const transport::MethodTable table{
        Method("BuscaProximoNumero", &M::BuscaProximoNumero),
        Method("BuscaProximoNumeroTran", &M::BuscaProximoNumeroTranRemoto),
        Method("DataBD", &M::DataBD),
        Method("DataHoraBD", &M::DataHoraBD),
        Method("MovimentaItem", &M::MovimentaItemRemoto),
        Method("LancaEncerramentoItem", &M::LancaEncerramentoItem),
    };
    return table;
}

// The general library draws the number. The application data and the session's connection are
// handed to it first, under the same SessaoBiblioteca() key as the draw itself. Without an
// Aplicacao the library gets an empty database kind and version 0.
int TdmGeralServer::BuscaProximoNumero(int PEmpresa, int PRevenda, const std::string& PTabela,
                                       const std::string& PCampo, transport::Callback* cbPfMensagem,
                                       int PIncremento) {
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(Aplicacao, &Db(), SessaoBiblioteca());
    return rzgeral01::DLL_BuscaProximoNumero(PEmpresa, PRevenda, PTabela, PCampo, cbPfMensagem, PIncremento,
                                             Aplicacao ? Aplicacao->BancoDados() : std::string(),
                                             Aplicacao ? Aplicacao->VersaoSQLServer() : 0, SessaoBiblioteca());
}

// The connection parameter is unnamed and ignored: the number is drawn on the session's own Db(),
// so callers may pass nullptr.
int TdmGeralServer::BuscaProximoNumeroTran(db::Connection*, int PEmpresa, int PRevenda, const std::string& PTabela,
                                           const std::string& PCampo, int PIncremento) {
    db::Connection* sessao = &Db();
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(Aplicacao, sessao, SessaoBiblioteca());
    return rzgeral01::DLL_BuscaProximoNumeroTran(sessao, PEmpresa, PRevenda, PTabela, PCampo, PIncremento,
                                                 Aplicacao ? Aplicacao->BancoDados() : std::string(),
                                                 Aplicacao ? Aplicacao->VersaoSQLServer() : 0, SessaoBiblioteca());
}

int TdmGeralServer::BuscaProximoNumeroTranRemoto(const Componente&, int PEmpresa, int PRevenda,
                                                 const std::string& PTabela, const std::string& PCampo,
                                                 int PIncremento) {
    return BuscaProximoNumeroTran(nullptr, PEmpresa, PRevenda, PTabela, PCampo, PIncremento);
}

// The date goes through a double on both branches, so callers get dd/mm/yyyy whatever the
// database.
std::string TdmGeralServer::DataBD() {
    db::SQLDataSet& sds = Sds("sdsConsultaLoc1");
    // The dataset is shared by name, so a result still open in it, for instance after an exception
    // below, is dropped before the new command text is set.
    if (sds.Active()) sds.Close();
    const std::string kind = Aplicacao ? Aplicacao->BancoDados() : std::string();
    double data = 0;
    if (kind == "ORACLE") {
        // TO_CHAR fixes the day/month/year order that StrToDate reads back, independent of the
        // session's own date format.
        sds.SetCommandText("select TO_CHAR(SYSDATE, 'DD/MM/RRRR') from DUAL");
        sds.Open();
        data = kdt::StrToDate(sds.Eof() ? std::string() : kdt::Trim(sds.FieldByIndex(0).AsString()));
    } else {
        // Yields one row per GER_DBVERSAO row with a VERSAO; only the first is read, and all of
        // them carry the same date.
        sds.SetCommandText("SELECT cast(CURRENT_TIMESTAMP as date) Campo1 from GER_DBVERSAO where VERSAO is not null");
        sds.Open();
        // No row means no date to read. The dataset is closed by hand before the throw, since the
        // close at the end is then skipped.
        if (sds.Eof()) {
            sds.Close();
            throw db::DbError("Não foi possível ler a data do banco de dados (GER_DBVERSAO sem versão).");
        }
        data = sds.FieldByIndex(0).AsDateTime();
    }
    sds.Close();
    return kdt::FormatDateTime("dd/mm/yyyy", data);
}

// Both flags go to the library unchanged. A result at midnight comes back as the date alone, one
// at 14:30 with " 14:30:00" after it.
std::string TdmGeralServer::DataHoraBD(bool DataBanco, bool FusoHorario) {
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(Aplicacao, &Db(), SessaoBiblioteca());
    return DataHoraTexto(rzgeral01::DLL_DataHoraBD(DataBanco, FusoHorario, SessaoBiblioteca()));
}

// Refreshes the parts object's application and connection on each call and throws when the object
// was not created. The caller must undo SetaSQLConnection with LimpaSQLConnection once done.
rzpecas01::TddmPecasBD& TdmGeralServer::PecasBD() {
    if (!ddmPecasBDBPL)
        throw std::runtime_error("A biblioteca de peças não foi criada para a sessão (CriadmServer não foi chamado).");
    ddmPecasBDBPL->AtualizaTAplicacao(Aplicacao, &Db());
    ddmPecasBDBPL->SetaSQLConnection();
    return *ddmPecasBDBPL;
}

// Works on the session's Db() and ignores the connection passed in. The result is the parts
// library's; GravaPecaPendenteOS takes -1 as a refusal.
double TdmGeralServer::MovimentaItem(db::Connection*, int PEmpresa, int PRevenda, int Codigo_Interno,
                                     const std::string& PCampo, const std::string& Opcao, double Quantidade,
                                     bool UsaTransacao) {
    rzpecas01::TddmPecasBD& pecas = PecasBD();
    // The destructor unlinks the connection on a normal return and on an exception alike, after
    // the return value has been computed.
    struct Desvincula {
        rzpecas01::TddmPecasBD& p;
        ~Desvincula() { p.LimpaSQLConnection(); }
    } desvincula{pecas};
    return pecas.MovimentaItem(&Db(), PEmpresa, PRevenda, Codigo_Interno, PCampo, Opcao, Quantidade,
                               UsaTransacao);
}

double TdmGeralServer::MovimentaItemRemoto(const Componente&, int PEmpresa, int PRevenda, int Codigo_Interno,
                                           const std::string& PCampo, const std::string& Opcao, double Quantidade,
                                           bool UsaTransacao) {
    return MovimentaItem(nullptr, PEmpresa, PRevenda, Codigo_Interno, PCampo, Opcao, Quantidade, UsaTransacao);
}

bool TdmGeralServer::LancaEncerramentoItem(int PEmpresa, int PRevenda, int Codigo_Interno,
                                           const std::string& pDataInicialMovimento, bool pEncerramento) {
    rzpecas01::TddmPecasBD& pecas = PecasBD();
    struct Desvincula {
        rzpecas01::TddmPecasBD& p;
        ~Desvincula() { p.LimpaSQLConnection(); }
    } desvincula{pecas};
    // Converted after the guard is in place, so a conversion that throws still unlinks the
    // connection.
    const double data = kdt::StrToDateTime(pDataInicialMovimento);
    const bool ok =
        pecas.LancaEncerramentoItem(PEmpresa, PRevenda, Codigo_Interno, data, SessaoBiblioteca(), pEncerramento);
    // The message is read while the connection is still linked, as the guard runs only on return.
    // Without dmConexaoServer the caller gets just the false.
    if (!ok && dmConexaoServer) dmConexaoServer->SetMensagemErro(pecas.MensagemErro());
    return ok;
}

}  // namespace dms
