/*
 * Keeps the process's default CA path behind a mutex; readers get a copy, which later changes do
 * not touch.
 */
#include "dms/net/tls_options.h"

#include <mutex>
#include <utility>

namespace dms::net {

namespace {
std::mutex gMutex;
std::string gDefaultCaFile;
}  // namespace

void SetDefaultCaFile(std::string path) {
    std::lock_guard lock(gMutex);
    gDefaultCaFile = std::move(path);
}

std::string DefaultCaFile() {
    std::lock_guard lock(gMutex);
    return gDefaultCaFile;
}

}  // namespace dms::net
