// The server log beside the program: "Log" + container name + port + ".log",
// one whole line per write, flushed at once.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace dms {

class ServerLog {
public:
    ServerLog() = default;
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    // The file name for a folder, a container name and a port.
    static std::string FileName(const std::string& folder, const std::string& container, int port);
    // Opens for appending (creating it, readable by its owner only). When the file is larger than
    // rotateAbove bytes (counted in whole 128-byte blocks), it is first moved
    // aside as name + "_" + yyyymmddHHnnsszzz (of now) + ".log". Errors are
    // ignored. The size is checked only here.
    void Open(const std::string& path, double now, long rotateAbove = 500000);
    void Close();
    bool IsOpen() const;
    const std::string& Path() const { return path_; }

    // Writes one line (a newline is added).
    void WriteLine(const std::string& line);

private:
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::string path_;
};

}  // namespace dms
