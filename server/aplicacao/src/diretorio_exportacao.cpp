/*
 * Keeps one process-wide folder string behind a mutex; the setter moves its argument in and the
 * getter returns a copy, so callers never hold a reference to the shared value.
 */
#include "dms/diretorio_exportacao.h"

#include <mutex>
#include <utility>

namespace dms {

namespace {
struct Folder {
    std::mutex mutex;
    std::string value;
};
Folder& Instance() {
    static Folder folder;
    return folder;
}
}  // namespace

void SetVarDiretorioExportacao(std::string folder) {
    std::lock_guard lock(Instance().mutex);
    Instance().value = std::move(folder);
}

std::string GetVarDiretorioExportacao() {
    std::lock_guard lock(Instance().mutex);
    return Instance().value;
}

}  // namespace dms
