/*
 * Connects the DMS to the iCarros library and gathers the helpers its service calls rely on:
 * branch switches, dealer CNPJ, SQL execution, logging and error raising. SetaConexao has to run
 * before the database methods, because they reach the connection through Conexao and take the
 * branch from Empresa and Revenda. The library is started either by the constructor or later, when
 * a branch switch turns out to be on, and the destructor shuts it down. Logging swallows its own
 * failures, whereas Falha records a message and throws.
 */
#include "dms/icarros/icarros_metodos.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/db/connection.h"
#include "dms/server_settings.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "mascara_dados.h"
#include "zuredaduvoz/zuredaduvoz.h"

namespace dms {

namespace {

constexpr const char* kCnpjRevendaTeste = "12345678000110";
// Size in bytes that the lead log may reach before GravaLogLeads renames it.
constexpr std::uintmax_t kTamanhoMaximoLogLeads = 500000;

// Digits of a CNPJ setting or column as a number; 0 when it has none.
std::int64_t ComoNumero(const std::string& texto) {
    std::int64_t n = 0;
    bool algum = false;
    // Everything but digits is skipped, so "12.345.678/0001-10" and "12345678000110" both give
    // 12345678000110 and compare equal. Leading zeros disappear, which is why the result serves
    // for comparison and not for display.
    for (char c : texto) {
        if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            algum = true;
        }
    }
    return algum ? n : 0;
}

// The configured test-dealer CNPJ (none by default).
std::int64_t CnpjRevendaTeste() {
    return ComoNumero(CurrentSettingsFile().Get("icarros_test_dealer_cnpj", "DMS_ICARROS_TEST_DEALER_CNPJ", ""));
}

std::filesystem::path PastaServidor() { return std::filesystem::path(TAplicacao::HomeFolder()); }

}  // namespace

// With false the library stays untouched until Inicializa is called, directly or through LeSwitch.
TICarrosMetodosClass::TICarrosMetodosClass(bool UtilizaiCarros) {
    if (UtilizaiCarros) {
        zuredaduvoz::DLL_Inicializa_iCarros(0);
        inicializouIcarros = true;
    }
    bPvUtilizaiCarros = UtilizaiCarros;
}

TICarrosMetodosClass::~TICarrosMetodosClass() {
    // The flag is also set by Inicializa, so a late start is matched by a shutdown here too.
    if (bPvUtilizaiCarros) zuredaduvoz::DLL_Finaliza_iCarros();
}

// Repeated calls are harmless: inicializouIcarros lets the library start only once per object.
void TICarrosMetodosClass::Inicializa() {
    if (inicializouIcarros) return;
    zuredaduvoz::DLL_Inicializa_iCarros(0);
    inicializouIcarros = true;
    bPvUtilizaiCarros = true;
}

double TICarrosMetodosClass::Agora() const { return kdt::Now(); }

std::string TICarrosMetodosClass::BancoDadosDoDriver(const std::string& driverName) {
    if (driverName == "ORACLE" || driverName == "DevartOracle") return "ORACLE";
    if (driverName == "Interbase" || driverName == "DevartInterBase" || driverName == "Firebird") return "INTERBASE";
    // Any driver name not listed above, including an empty one, counts as SQL Server. The
    // comparison is case-sensitive.
    return "SQLSERVER";
}

void TICarrosMetodosClass::SetaConexao(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    // Only the address is kept, so the caller still owns the connection and must keep it alive
    // while this object uses it.
    SQLConnection = &pSQLConnection;
    Empresa = pEmpresa;
    Revenda = pRevenda;
    // Statements are adapted to the connection's kind and this branch.
    pSQLConnection.SetBranch(pRevenda);
    BancoDados = BancoDadosDoDriver(pSQLConnection.Driver().driverName);
}

// Turns a forgotten SetaConexao into an exception instead of a null dereference.
db::Connection& TICarrosMetodosClass::Conexao() {
    if (!SQLConnection) throw std::runtime_error("Conexão com o banco de dados não informada.");
    return *SQLConnection;
}

// Reads one branch setting and starts the library when it is on. coluna must be one of the two
// columns in the select, since the value is looked up by that name in the row.
bool TICarrosMetodosClass::LeSwitch(const char* coluna) {
    bool usa = false;
    try {
        const auto linha = Conexao()
                               .Query("select ID_NO_ICARROS, USA_INTEGRACAO_FINAN_ITAU from GER_REVENDA "
                                      "where EMPRESA = :Empresa and REVENDA = :Revenda",
                                      {{"Empresa", Empresa}, {"Revenda", Revenda}})
                               .FirstRow();
        if (linha) {
            const db::Value& v = (*linha)[coluna];
            // ID_NO_ICARROS is on when it holds any non-null value; the other column must be "S"
            // after trimming, so "S " counts and "N" or null does not.
            usa = std::string(coluna) == "ID_NO_ICARROS" ? !v.IsNull() : (!v.IsNull() && kdt::Trim(v.AsString()) == "S");
        }
    } catch (const std::exception&) {
        // A missing connection or failed query reads as switched off, so callers get false and no
        // exception.
        usa = false;
    }
    // Stands outside the try, so an exception raised while starting the library reaches the caller
    // rather than passing for a disabled switch.
    if (usa) Inicializa();
    return usa;
}

bool TICarrosMetodosClass::UsaICarros() { return LeSwitch("ID_NO_ICARROS"); }

bool TICarrosMetodosClass::UsaItau() { return LeSwitch("USA_INTEGRACAO_FINAN_ITAU"); }

// Keeps the last branch looked up: asking again for the same pair returns sPvCNPJ without a query.
// A successful lookup also refreshes sPvUF and iPvDealerID as side effects.
std::string TICarrosMetodosClass::RetornaCNPJRevenda(int pEmpresa, int pRevenda) {
    if (pEmpresa == iPvEmpresaAnt && pRevenda == iPvRevendaAnt) return sPvCNPJ;
    iPvEmpresaAnt = pEmpresa;
    iPvRevendaAnt = pRevenda;
    const auto linha = Conexao()
                           .Query("select CNPJ, UF, ID_NO_ICARROS, CPFCNPJ_AUTORIZADO_CREDLINE from GER_REVENDA "
                                  "where EMPRESA = :Empresa and REVENDA = :Revenda",
                                  {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                           .FirstRow();
    if (!linha) {
        sPvCNPJ.clear();
        return sPvCNPJ;
    }
    const auto texto = [&](const char* coluna) {
        const db::Value& v = (*linha)[coluna];
        return v.IsNull() ? std::string() : v.AsString();
    };
    sPvCNPJ = texto("CNPJ");
    sPvUF = texto("UF");
    iPvDealerID = static_cast<int>(ComoNumero(texto("ID_NO_ICARROS")));
    const std::int64_t teste = CnpjRevendaTeste();
    // A setting without digits yields 0, which disables the replacement; otherwise a null column,
    // also 0, would match it.
    if (teste != 0 && ComoNumero(texto("CPFCNPJ_AUTORIZADO_CREDLINE")) == teste) sPvCNPJ = kCnpjRevendaTeste;
    return sPvCNPJ;
}

// True means at least one row was affected. False covers both a statement that touched no rows and
// one that failed, so callers cannot tell them apart by the result.
bool TICarrosMetodosClass::ExecutaSQL(const std::string& sql, const db::Params& params) {
    try {
        return Conexao().Execute(sql, params) > 0;
    } catch (const std::exception& e) {
        // Each logging attempt has its own try, so a failing hook does not prevent the
        // GER_LOG_ERRO insert, and neither lets an exception out.
        try {
            GetAplicacaoHooks().LogRoutineError("TICarrosMetodosClass.ExecutaSQL", e.what());
        } catch (...) {
        }
        try {
            Conexao().Execute(
                "insert into GER_LOG_ERRO (USUARIO, DTA_ERRO, FORMULARIO, EMESSAGE, SQL, MENSAGEM, EMPRESA, REVENDA, "
                "VESK_DMS) values (0, :DtaErro, :Formulario, :EMessage, :Sql, :Mensagem, :Empresa, :Revenda, 'N')",
                {{"DtaErro", db::Value::DateTime(kdt::Now())},
                 {"Formulario", "TICarrosMetodosClass"},
                 {"EMessage", kdt::Copy(e.what(), 1, 4000)},
                 {"Sql", kdt::Copy(sql, 1, 4000)},
                 {"Mensagem", "ExecutaSQL"},
                 {"Empresa", Empresa},
                 {"Revenda", Revenda}});
        } catch (...) {
            // A failure of the error log itself is ignored.
        }
        return false;
    }
}

void TICarrosMetodosClass::GravaLogInterno(const std::string& Conteudo) {
    ++ctd;
    std::string numero = std::to_string(ctd);
    // Pads to four digits so entries sort as text: 7 becomes "0007", while 12345 is left whole.
    if (numero.size() < 4) numero.insert(0, 4 - numero.size(), '0');
    ExecutaSQL("insert into LOG (DTA_HORA, CONTEUDO) values (:DtaHora, :Conteudo)",
               {{"DtaHora", db::Value::DateTime(kdt::Now())}, {"Conteudo", numero + " - " + Conteudo}});
}

void TICarrosMetodosClass::GravaArquivosServico(const std::string& envio, const std::string& retorno, int servico) {
    const std::filesystem::path pasta = PastaServidor();
    // Every call overwrites the pair for that service number, so only the latest exchange remains.
    // Personal data is masked before it reaches the disk, and a write failure is ignored.
    const auto grava = [&](const std::string& nome, const std::string& texto) {
        try {
            std::ofstream arquivo(pasta / nome, std::ios::binary | std::ios::trunc);
            arquivo << icarros::MascaraDadosPessoais(texto);
        } catch (...) {
        }
    };
    grava("EnvioServico" + std::to_string(servico) + ".json", envio);
    grava("RetornoServico" + std::to_string(servico) + ".json", retorno);
}

void TICarrosMetodosClass::GravaLogLeads(const std::string& texto, std::string arquivo) {
    try {
        if (arquivo.empty()) arquivo = (PastaServidor() / "logLeadsiCarros.txt").string();
        {
            std::ofstream saida(arquivo, std::ios::binary | std::ios::app);
            if (!saida) return;
            saida << kdt::FormatDateTime("dd-mm-yy hh:nn:ss.zzz", kdt::Now()) << " - "
                  << icarros::MascaraDadosPessoais(texto) << "\r\n";
        }
        std::error_code erro;
        const std::uintmax_t tamanho = std::filesystem::file_size(arquivo, erro);
        // The size is rounded down to whole 128-byte blocks. 500095 bytes count as 499968 and
        // stay, while 500096 is the first size above the limit that triggers the rename.
        if (erro || (tamanho / 128) * 128 <= kTamanhoMaximoLogLeads) return;
        const std::filesystem::path atual(arquivo);
        // The full log moves to a timestamped name in the same folder, and the next call creates a
        // fresh file. Passing erro keeps a failed rename from throwing; the log then goes on
        // growing and the rename is tried again on the next write.
        std::filesystem::rename(
            atual,
            atual.parent_path() / ("logLeadsiCarros." + kdt::FormatDateTime("yyyymmddhhnnsszzz", kdt::Now()) + ".txt"),
            erro);
    } catch (...) {
        // The lead log never fails a service.
    }
}

// Never returns normally. The same text is left in oPvErro.Erro and carried by the exception, so
// it can be read from either.
void TICarrosMetodosClass::Falha(const char* legenda, const std::string& causa) {
    oPvErro.Erro = std::string("Erro ao processar serviço [") + legenda + "]: " + causa;
    throw std::runtime_error(oPvErro.Erro);
}
}  // namespace dms
