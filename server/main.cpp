// The server program: fixes the process's formats, creates the container
// (which starts the server) and runs until SIGINT, SIGTERM or the monitor
// page's "Sair", which all end it the same way: every user kicked, then the
// server stopped.
#include <signal.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/fabrica_zumaro_server_service.h"
#include "dms/frm_mnt_principal.h"
#include "dms/net/tls_options.h"
#include "kdt/cipher.h"
#include "kdt/strings.h"

namespace {

// Empty strings and zeros stand for options that were not given. main tests bind and
// frameTimeoutMs against them before it overrides a loaded setting.
struct Options {
    std::string home;
    std::string settings;
    int port = 0;
    int frameTimeoutMs = 0;
    std::string bind;
    std::vector<std::string> original;  // "/SLEEP=...", "/INSTALL", ...
};

void Usage() {
    std::fputs(
        "usage: FabricaZumaroServerApp [--home DIR] [--settings FILE] [--port N] [--bind ADDR] [/SLEEP=ms] "
        "[/INSTALL]\n"
        "  --home      folder of tessal.ini, the server log and settings.conf (default: the program's folder)\n"
        "  --settings  the protected settings file (default: <home>/settings.conf)\n"
        "  --port      listen on N instead of the configured port (227 or 211)\n"
        "  --bind      listen address (default 0.0.0.0)\n"
        "  --frame-timeout-ms  time a begun frame has to arrive whole (default 30000)\n",
        stderr);
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the current one and advances i, so the loop does not read the
        // value again as an option. It answers false when the option is the last argument, as in
        // "--home" alone, and Parse then fails.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (a == "--home") {
            if (!value(o.home)) return false;
        } else if (a == "--settings") {
            if (!value(o.settings)) return false;
        } else if (a == "--bind") {
            if (!value(o.bind)) return false;
        } else if (a == "--port") {
            std::string p;
            if (!value(p)) return false;
            // Text that is not a number becomes -1 and is refused by the same range test as a
            // negative port. 0 passes and leaves the field as if the option had not been given.
            o.port = kdt::StrToIntDef(p, -1);
            if (o.port < 0 || o.port > 65535) return false;
        } else if (a == "--frame-timeout-ms") {
            std::string p;
            if (!value(p)) return false;
            // Unlike the port, 0 is refused here: main reads 0 as "keep the configured time", so
            // it cannot also be a requested value.
            o.frameTimeoutMs = kdt::StrToIntDef(p, -1);
            if (o.frameTimeoutMs <= 0) return false;
        } else if (a == "--help" || a == "-h") {
            return false;
        } else {
            // Anything unrecognised is kept for the container instead of being an error, in the
            // order given. "/SLEEP=500" arrives there whole, since nothing is split here.
            o.original.push_back(a);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // A request for help also ends here: Parse answers false for it, so it prints the usage to
    // stderr and exits with 2, like a malformed command line.
    if (!Parse(argc, argv, options)) {
        Usage();
        return 2;
    }
    // Signals are taken by this thread only: block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit the mask of the thread that creates them, and sigtimedwait below needs the
    // signals blocked to collect them. Unblocked, SIGTERM would end the process at once, without
    // the orderly Sair.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the peer has closed then fails with an error in that call instead of
    // killing the whole server.
    std::signal(SIGPIPE, SIG_IGN);
    // Every client holds descriptors: take what the system allows this
    // process; the connection cap is derived from it.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // The order matters: the command line overrides what was loaded, and the cipher key and CA
    // file are set for the process before the container that starts the server exists. An
    // exception anywhere in this block ends the program with status 1.
    try {
        dms::ServerSettings settings = dms::ServerSettings::Load(options.home, options.settings);
        settings.portOverride = options.port;
        if (!options.bind.empty()) settings.bindAddress = options.bind;
        if (options.frameTimeoutMs > 0) settings.partialFrameTimeoutMs = options.frameTimeoutMs;
        kdt::SetCipherKey(settings.cipherKey);
        dms::net::SetDefaultCaFile(settings.tlsCaFile);

        dms::TFabricaZumaroServerService container(options.original, settings);
        container.DataModuleCreate();
        if (!container.Started()) {
            std::fputs("Servidor não iniciado (/INSTALL).\n", stderr);
            return 0;
        }
        std::printf("FabricaZumaroServerApp: servindo na porta %d\n", container.Port());
        if (dms::TfrmMntPrincipal* monitor = container.Monitor()) {
            if (monitor->Servida()) {
                std::printf("FabricaZumaroServerApp: monitor em http://127.0.0.1:%d/\n", monitor->Porta());
            } else {
                std::printf("FabricaZumaroServerApp: %s\n", monitor->SemPagina().c_str());
            }
        }
        // stdout is fully buffered when it goes to a file or pipe, so without this the start-up
        // lines could stay unseen for as long as the loop runs.
        std::fflush(stdout);

        std::string motivo;
        for (;;) {
            // 200 * 1000 * 1000 nanoseconds is 0.2 s. On a timeout sigtimedwait returns -1, the
            // loop looks at CloseRequested and waits again, so a close asked for on the page is
            // noticed within about that time, while a signal wakes the wait immediately.
            const timespec espera{0, 200 * 1000 * 1000};
            const int received = sigtimedwait(&signals, nullptr, &espera);
            if (received > 0) {
                motivo = strsignal(received);
                break;
            }
            if (container.CloseRequested()) {
                motivo = "Sair";
                break;
            }
        }
        std::printf("FabricaZumaroServerApp: encerrando (%s)\n", motivo.c_str());
        std::fflush(stdout);
        container.Sair();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FabricaZumaroServerApp: %s\n", e.what());
        return 1;
    }
}
