/*
 * Keeps an append-only text log whose opening, writing and closing share one mutex, so entries
 * from several threads cannot mix. Open moves an oversized log aside before opening the path
 * again; WriteLine does not check the size, so the log grows freely between two calls of Open.
 * While no file is open, WriteLine drops its text silently.
 */
#include "dms/server_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "kdt/dates.h"

namespace dms {

ServerLog::~ServerLog() { Close(); }

std::string ServerLog::FileName(const std::string& folder, const std::string& container, int port) {
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    return base + "Log" + container + std::to_string(port) + ".log";
}

void ServerLog::Open(const std::string& path, double now, long rotateAbove) {
    std::lock_guard<std::mutex> g(mutex_);
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    path_ = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // The size is rounded down to whole 128-byte blocks: with rotateAbove at 1000, a file of
        // 1023 bytes counts as 896 and stays, while one of 1024 is moved.
        const long blocks = static_cast<long>(st.st_size / 128);
        if (blocks * 128 > rotateAbove) {
            std::string stem = path;
            if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".log") == 0) stem.resize(stem.size() - 4);
            const std::string moved = stem + "_" + kdt::FormatDateTime("yyyymmddhhnnsszzz", now) + ".log";
            std::rename(path.c_str(), moved.c_str());
        }
    }
    // Only the server's user reads the log (it names users, machines and statements).
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    file_ = ::fdopen(fd, "a");
    // The stream owns the descriptor only once fdopen succeeds, so a failure must close it here.
    if (!file_) ::close(fd);
}

void ServerLog::Close() {
    std::lock_guard<std::mutex> g(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool ServerLog::IsOpen() const {
    std::lock_guard<std::mutex> g(mutex_);
    return file_ != nullptr;
}

void ServerLog::WriteLine(const std::string& line) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!file_) return;
    std::string one = line;  // one line per entry: line breaks of a message become blanks
    for (char& c : one) if (c == '\r' || c == '\n') c = ' ';
    std::fwrite(one.data(), 1, one.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

}  // namespace dms
