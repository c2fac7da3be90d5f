// Test helper: runs statements on an embedded Firebird database file and
// answers result rows as text (NULL as "<null>").
#pragma once

#include <string>
#include <vector>

namespace fbtest {

using Rows = std::vector<std::vector<std::string>>;

class Connection {
public:
    explicit Connection(const std::string& path);  // attaches as SYSDBA, UTF8; throws std::runtime_error
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Prepares the statement (":Name" markers become "?") and, unless it has
    // parameters, executes it; answers the rows. The work is rolled back.
    Rows Run(const std::string& sql, bool* hadParameters = nullptr);

private:
    void* db_;
};

// A fresh temporary folder for one test suite, removed by the destructor.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
};

}  // namespace fbtest
