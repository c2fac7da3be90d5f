// dms-create-db PATH [--no-demo]: creates a fresh dealership database file.
#include <CLI/CLI.hpp>

#include <iostream>

#include "dms/schema/create_database.h"

int main(int argc, char** argv) {
    CLI::App app{"Creates a fresh dealership database file (Firebird) from the schema files"};
    std::string path;
    bool noDemo = false;
    app.add_option("PATH", path, "database file to create (must not exist)")->required();
    app.add_flag("--no-demo", noDemo, "leave out the demo dealership");
    CLI11_PARSE(app, argc, argv);
    try {
        dms::schema::CreateDatabase(path, !noDemo);
    } catch (const std::exception& e) {
        std::cerr << "dms-create-db: " << e.what() << "\n";
        return 1;
    }
    std::cout << "created " << path << (noDemo ? "" : " with the demo dealership") << "\n";
    return 0;
}
