// The common base of the importers of the distributor's files: the session
// context, the file's name and stamp, the import log, the next part number,
// the record of a finished load and the automatic-load authorisation
// bookkeeping; and the code formatter the importers use for new parts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dms/db/query.h"
#include "dms/editado.h"
#include "kdt/sql_montagem.h"

namespace dms {
class TAplicacao;
namespace db {
class Connection;
}
namespace transport {
class Callback;
}
}  // namespace dms

namespace dms::listapreco {

// The insert builder's values as bound parameters, by name.
db::Params ParametrosInsert(const kdt::ComandoSQL& comando);

class TImportaPadrao {
public:
    TImportaPadrao() = default;
    virtual ~TImportaPadrao() = default;
    TImportaPadrao(const TImportaPadrao&) = delete;
    TImportaPadrao& operator=(const TImportaPadrao&) = delete;

    // The connection the importer works on (the session's).
    virtual void SetConexao(db::Connection* conexao) { FConexao = conexao; }

    // The file's name, folder and stamp from the name the client sends.
    void VerificaDtaHoraArq(const std::string& pNomeArq);
    // The companies (comma-separated) for which a received file is
    // authorised and still to be loaded.
    std::string VerificaEmpresaCarga(const std::string& pNomeArq, const std::string& pTipoArq,
                                     const std::string& pMarca, const std::string& pCaminho);
    // Appends a line to the day's import log; never raises.
    void GravaLog(const std::string& texto) noexcept;
    // The next number of a table's field through the general library.
    int ProximoNumero(int empresa, int revenda, const std::string& tabela, const std::string& campo,
                      transport::Callback* callback, int incremento);
    // Records a finished load of a file type and brand.
    void GravaCargaArquivo(const std::string& tipo, const std::string& marca);
    // Asks for (or checks) the authorisation of a load.
    bool PedeAutorizacaoCarga(int empresa, const std::string& tipo, const std::string& marca,
                              const std::string& nomeArquivo, const std::string& caminho);

    // The day's log file in the log folder ("ImportacaoQOR_yyyymmdd.log").
    static std::filesystem::path ArquivoLog(double agora);
    // Folder of the log: the server's home folder.
    static std::filesystem::path PastaLog();
    // Size from which the day's log is moved aside after a write.
    static constexpr std::uintmax_t kLimiteLog = 5'000'000;

    db::Connection* FConexao = nullptr;
    std::string sPvNomeArquivo;
    std::string sBancoDados;
    std::string sPvCaminhoArquivo;
    double dPvDtaArq = 0;
    int iEmpresa = 0;
    int iRevenda = 0;
    bool FBarraStatus = true;
    std::shared_ptr<TAplicacao> oAplicacao;
    int iSessao = 0;  // the calling session, for the general library
};

}  // namespace dms::listapreco
