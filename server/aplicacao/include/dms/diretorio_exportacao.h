// The process-wide export folder: the last session to write its
// DirArquivosExportacao wins.
#pragma once

#include <string>

namespace dms {

void SetVarDiretorioExportacao(std::string folder);
std::string GetVarDiretorioExportacao();

}  // namespace dms
