/*
 * Appends time-stamped text to log files and finds the running program's path. Both log functions
 * build the whole entry first and pass it to Append, which writes it under one process-wide mutex.
 * Logging drops errors, so a full disk or a bad path does not disturb the caller.
 */
#include "kdt/log.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "kdt/dates.h"

namespace kdt {

namespace {

std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}

// Appends block in one write; the lock keeps blocks of this process whole,
// append mode keeps them at the end of the file.
void Append(const std::string& file, const std::string& block) noexcept {
    try {
        std::lock_guard<std::mutex> lock(LogMutex());
        std::FILE* f = std::fopen(file.c_str(), "ab");
        // A file that cannot be opened loses the block without a sign to the caller.
        if (!f) return;
        std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    } catch (...) {
    }
}

std::string Stamp() { return FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()) + " - "; }

}  // namespace

void EscreveLog(const std::string& file, std::string_view text) {
    try {
        std::string line = Stamp();
        line += text;
        line += '\n';
        Append(file, line);
    } catch (...) {
    }
}

void GravaLogBiTributacao(std::string_view title, std::string_view text, const std::string& file) {
    try {
        std::string block = Stamp();
        block += title;
        block += '\n';
        block += text;
        // The stamp keeps block from being empty here; an empty text adds no blank line.
        if (block.back() != '\n') block += '\n';
        Append(file, block);
    } catch (...) {
    }
}

std::string GetDLLName() {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return {};
    // readlink writes no terminator, so n alone marks the end.
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string ExecutableFolder() {
    const std::string exe = GetDLLName();
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    // A program directly under the root has its slash at 0, where substr would give an empty
    // string.
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

}  // namespace kdt
