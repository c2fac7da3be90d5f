// The "Local Servidor" question on a terminal: asks for the folder that holds
// conexao.dat.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace dms {

// Joins a folder and a file name with "/" unless the folder already ends with
// "/" or "\".
std::string JuntaCaminho(const std::string& folder, const std::string& file);

// Reads one line, without its line end (a trailing '\r' is dropped too).
bool LeLinha(std::istream& in, std::string& line);

// Asks until the answer names a folder with conexao.dat; nullopt when the
// person cancels (an empty line or the end of the input).
std::optional<std::string> PerguntaLocalServidor(std::istream& in, std::ostream& out);

}  // namespace dms
