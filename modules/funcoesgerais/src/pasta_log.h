// Log files whose folder or name comes from a client: they always land in the
// server's log folder (the home folder, beside logeis.txt).
//
// Clients pass Windows paths ("C:\Logs\Medias\") as well as POSIX ones, so a
// client path is split on both "/" and "\"; only its last name is used, as a
// file or as a subfolder of the server's log folder. "", ".", ".." and names
// with ":" or control characters are refused (std::invalid_argument).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dms::funcoesgerais {

// The server's log folder.
std::filesystem::path PastaLogServidor();

// The last non-empty name of a client path ("" when there is none or it is
// not usable as a single file name).
std::string UltimoNomeCaminho(const std::string& caminho);

// The subfolder of the server's log folder named by the last name of `pasta`,
// created (mode 0700) when missing.
std::filesystem::path PastaLogConfinada(const std::string& pasta);

// The file of the server's log folder named by the last name of `arquivo`
// (the folder part of `arquivo` is dropped).
std::filesystem::path ArquivoLogConfinado(const std::string& arquivo);

// The log folder argument of the moving average: an optional label enclosed
// in "/*" and "*/" at its start, then the folder (trimmed). An empty folder
// means no logs.
struct PastaLogRotulada {
    bool temRotulo = false;
    std::string rotulo;                          // without "/*" and "*/"
    std::optional<std::filesystem::path> pasta;  // confined; nullopt: no logs
};
PastaLogRotulada SeparaPastaLog(const std::string& pPastaLog);

// The same argument with its label kept and the folder confined, ending with
// a path separator ("" stays "", "/*x*/" stays "/*x*/").
std::string PastaLogConfinadaComRotulo(const std::string& pPastaLog);

}  // namespace dms::funcoesgerais
