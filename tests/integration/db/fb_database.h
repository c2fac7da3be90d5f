// A fresh embedded Firebird database file for a test suite, made with
// isql-fb from a DDL script, and connections to it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "dms/db/connection.h"

namespace dbtest {

class FbDatabase {
public:
    FbDatabase(const std::string& name, const std::string& ddl)
        : dir_(std::filesystem::temp_directory_path() / ("dms_" + name + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "test.fdb").string();
        const std::filesystem::path script = dir_ / "create.sql";
        FILE* f = std::fopen(script.c_str(), "w");
        if (!f) throw std::runtime_error("cannot write " + script.string());
        std::fprintf(f, "CREATE DATABASE '%s' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;\n%s\nCOMMIT;\n", path_.c_str(),
                     ddl.c_str());
        std::fclose(f);
        const std::string cmd = std::string(DMS_ISQL) + " -q -i " + script.string() + " 2>&1";
        if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(path_))
            throw std::runtime_error("isql-fb failed");
    }
    ~FbDatabase() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    FbDatabase(const FbDatabase&) = delete;
    FbDatabase& operator=(const FbDatabase&) = delete;

    const std::string& Path() const { return path_; }

    // A connection of kind INTERBASE to the file with extra driver
    // parameters ("LockTimeout=1", ...); opened unless told otherwise.
    std::unique_ptr<dms::db::Connection> Connect(std::vector<std::string> extra = {}, bool open = true) const {
        auto c = std::make_unique<dms::db::Connection>();
        c->SetKind("INTERBASE");
        dms::db::DriverSettings d;
        d.driverName = "Firebird";
        d.params = {"DataBase=" + path_, "User_Name=SYSDBA"};
        for (auto& p : extra) d.params.push_back(std::move(p));
        c->SetDriver(std::move(d));
        if (open) c->Open();
        return c;
    }

private:
    std::filesystem::path dir_;
    std::string path_;
};

}  // namespace dbtest
