// Running a program of the server's machine without a shell: its arguments
// as given, standard input from /dev/null and none of the server's files,
// sockets or database open in it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dms::os {

struct ResultadoPrograma {
    bool iniciou = false;      // the program could be started
    bool interrompido = false; // killed when the limit passed
    int status = -1;           // exit status when it ended by itself (-1: by a signal)
};

// Runs argv[0] (a path, or looked up in PATH when procuraNoPath) with argv
// and waits for it to end, at most limite when given (then it is killed).
ResultadoPrograma ExecutaPrograma(const std::vector<std::string>& argv, bool procuraNoPath,
                                  std::optional<std::chrono::milliseconds> limite = std::nullopt);

}  // namespace dms::os
