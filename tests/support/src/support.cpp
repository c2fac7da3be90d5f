/*
 * Gives tests a throwaway server environment: a temporary folder with configuration files, a port
 * to listen on and a child process running the server. ServerHome writes the files under its
 * TempDir, FreePort picks the port, and ServerProcess starts the program and returns once the
 * output names a port or the time is up. From then on Collect, Running and Wait share outFd_,
 * output_, exited_ and status_, so output gathers while the test waits. LoginOptions takes its
 * credentials from the same ServerHome, so client and server settings agree.
 */
#include "dms/testing/support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dms::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string;
    // afterwards it holds the real folder name.
    std::string tmpl = (fs::temp_directory_path() / "dms-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened yields an empty string, just like an empty file; FileExists tells
// the two apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool FileExists(const std::string& path) { return fs::exists(path); }

// A null conexaoServidorDat leaves out ConexaoServidor.dat but still creates the configuration
// folder, which tessal.ini names on its first line.
ServerHome::ServerHome(const char* conexaoServidorDat, TestSecrets secrets) : secrets_(std::move(secrets)) {
    const std::string settings = dir_ / "settings.conf";
    WriteFile(settings, "auth_user = " + secrets_.authUser + "\nauth_password = " + secrets_.authPassword +
                            "\npc1_key = " + secrets_.pc1Key + "\ncipher_key = " + secrets_.cipherKey + "\n");
    ::chmod(settings.c_str(), 0600);
    WriteFile(dir_ / "tessal.ini", ConfigFolder() + "\n");
    fs::create_directories(ConfigFolder());
    if (conexaoServidorDat) WriteFile(ConfigFolder() + "/ConexaoServidor.dat", conexaoServidorDat);
}

std::string ServerHome::LogFile(int port) const {
    return path() + "/LogFabricaZumaroServerService" + std::to_string(port) + ".log";
}

void ServerHome::AppendSettings(const std::string& lines) const {
    std::ofstream out(dir_ / "settings.conf", std::ios::app);
    out << lines;
    // The added line break keeps the next append from running on into this line.
    if (!lines.empty() && lines.back() != '\n') out << '\n';
}

dms::client::ConnectOptions LoginOptions(const ServerHome& home, int port, std::chrono::milliseconds timeout) {
    dms::client::ConnectOptions o;
    o.port = port;
    o.user = home.secrets().authUser;
    o.password = home.secrets().authPassword;
    o.pc1Key = home.secrets().pc1Key;
    o.timeout = timeout;
    return o;
}

namespace {

// Whether a listening socket can be bound to the port on 127.0.0.1 now.
bool PortaLivre(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // The socket never listens, so closing it leaves the port free at once for the server.
    const bool livre = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return livre;
}

// The lowest port the kernel hands out to outgoing connections.
int InicioPortasEfemeras() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int baixa = 0;
    // An unreadable range or a start of 12000 or less gives 32768, so FreePort has at least 2001
    // ports to draw from: a start of 12001 leaves 10000 to 12000.
    return in >> baixa && baixa > 12000 ? baixa : 32768;
}

}  // namespace

// Taken below the ephemeral range: a port the kernel gave out and took back
// may go to any outgoing connection (the tests' own clients, the local
// helper servers) before the server binds it.
int FreePort() {
    static std::mutex trava;
    static std::mt19937 gerador(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    const int fim = InicioPortasEfemeras();
    std::lock_guard lock(trava);
    std::uniform_int_distribution<int> porta(10000, fim - 1);
    for (int tentativa = 0; tentativa < 200; ++tentativa) {
        const int p = porta(gerador);
        if (PortaLivre(p)) return p;
    }
    throw std::runtime_error("nenhuma porta livre encontrada");
}

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& args,
                             std::chrono::milliseconds startTimeout) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        // Not a terminal: the server must never prompt.
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        // The pointers into program and args stay valid because the child has its own copy of the
        // memory until execv replaces it.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    ::close(pipefd[1]);
    // The parent has just closed its write end; with it open, read would never report the end of
    // the output.
    outFd_ = pipefd[0];
    Collect(startTimeout, true);
}

ServerProcess::~ServerProcess() {
    if (!exited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
}

void ServerProcess::Collect(std::chrono::milliseconds timeout, bool untilStarted) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    while (outFd_ >= 0) {
        if (untilStarted && port_ != 0) return;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{outFd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the loop head, where the deadline decides.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = ::read(outFd_, buf, sizeof buf);
        if (n <= 0) {
            ::close(outFd_);
            outFd_ = -1;
            break;
        }
        output_.append(buf, static_cast<std::size_t>(n));
        // Searching all of output_ finds the phrase even when two reads split it. It is 18
        // characters long, and atoi gives 0 while no digit has arrived, which keeps the start-up
        // loop reading.
        auto pos = output_.find("servindo na porta ");
        if (pos != std::string::npos) port_ = std::atoi(output_.c_str() + pos + 18);
    }
}

bool ServerProcess::Running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // An exit code is kept as it is and death by a signal turns negative: SIGTERM gives -15.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return false;
    }
    return true;
}

int ServerProcess::Wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            exited_ = true;
            status_ = -SIGKILL;
            break;
        }
        // Reading between the checks empties the pipe, so a child that writes a lot does not block
        // on a full one and miss its exit.
        Collect(std::chrono::milliseconds(20), false);
    }
    // Picks up what the child wrote just before it ended.
    Collect(std::chrono::milliseconds(200), false);
    return status_;
}

// The child gets ten seconds after SIGTERM before Wait kills it; once it has exited, a further
// call answers the stored status.
int ServerProcess::Stop() {
    if (Running()) ::kill(pid_, SIGTERM);
    return Wait(std::chrono::milliseconds(10000));
}

std::string ServerProgram() { return DMS_SERVER_PROGRAM; }

long ResidentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label takes 6 characters, and atol skips the blanks before the number.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Highest byte first: 258 becomes the bytes 0, 0, 1, 2.
std::string LengthPrefix(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

}  // namespace dms::testing
