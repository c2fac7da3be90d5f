// The processed NF-e document (nfeProc 4.00) and the text files of the
// fiscal documents.
#pragma once

#include <string>

namespace dms {

// nfeProc 4.00 holding the NF-e document's first NFe element and the reply's
// first protNFe element, each as it stands (the NFe alone when the reply has
// no protNFe).
std::string MontaNfeProc(const std::string& xmlNfe, const std::string& xmlRetorno);

// Writes text to a file: mode "A" adds it as a further line of the existing
// file, any other mode starts a new file. utf8 saves UTF-8, otherwise the
// system's 8-bit code page (Latin-1; a character outside it becomes "?").
// Raises std::runtime_error when the file cannot be written.
void GravaArquivoTexto(const std::string& arquivo, const std::string& texto, const std::string& modo, bool utf8);

}  // namespace dms
