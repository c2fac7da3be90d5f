/*
 * Turns a renderer name into a pair of functions and provides the built-in pair, which saves or
 * prints a DANFE. Saving renders the PDF in memory, then writes it to a newly created file under a
 * unique name; printing saves to a work folder, runs the print command and removes the file. Other
 * renderers live in a map shared by the process, keyed by normalised name and reached only under
 * one mutex. A guard object adds an entry and takes it out again when destroyed.
 */
#include "dms/bibliotecas_danfe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "kdt/log.h"

namespace dms {

namespace {

namespace fs = std::filesystem;

// Gives the form in which names are compared: "VeskDmsNfeDanfe.DLL" becomes "veskdmsnfedanfe".
// Lowering comes first so that the ending matches in any case; a name that is just ".dll" is kept
// whole.
std::string Normaliza(std::string nome) {
    std::transform(nome.begin(), nome.end(), nome.begin(), [](unsigned char c) { return std::tolower(c); });
    if (nome.size() > 4 && nome.ends_with(".dll")) nome.resize(nome.size() - 4);
    return nome;
}

// A static inside a function is built on first use, so a guard created during static
// initialisation already finds the mutex and the map ready.
std::mutex& TravaRegistro() {
    static std::mutex m;
    return m;
}

// Callers must hold TravaRegistro for as long as they use the reference or an iterator into the
// map.
std::map<std::string, BibliotecaDanfe>& Registradas() {
    static std::map<std::string, BibliotecaDanfe> r;
    return r;
}

// The access key of the XML for the file name ("" when it has none).
std::string ChaveParaNome(const std::string& xml) {
    // A plain text search, not a parse: it finds the first attribute written exactly this way,
    // with double quotes.
    const auto p = xml.find("Id=\"NFe");
    if (p == std::string::npos) return "";
    std::string chave;
    // Skips the seven characters of the match and takes at most 44 digits, stopping at the first
    // other character. Only digits can therefore reach the file name, never a path separator.
    for (std::size_t i = p + 7; i < xml.size() && chave.size() < 44 && std::isdigit(static_cast<unsigned char>(xml[i]));
         ++i)
        chave += xml[i];
    return chave;
}

// Writes bytes into a new file of folder whose name no other call shares:
// key, process, a counter of this process and a random part, created
// exclusively. Answers the full name.
std::string GravaArquivoUnico(const fs::path& pasta, const std::string& chave, const std::string& bytes) {
    static std::atomic<unsigned long> contador{0};
    static std::mutex travaAleatorio;
    static std::mt19937_64 aleatorio{std::random_device{}()};
    // Only a name that is already taken leads to another try; any other error ends the call at
    // once.
    for (int tentativa = 0; tentativa < 16; ++tentativa) {
        std::uint64_t sorte;
        {
            // The generator is shared by all threads and is not synchronised itself, so the lock
            // covers just the draw.
            std::lock_guard lock(travaAleatorio);
            sorte = aleatorio();
        }
        // Without a key, process 812, counter 1 and a draw ending in beef give
        // "danfe-812-1-0000beef-nfe.pdf", if the other upper bits of the low 32 are zero.
        const fs::path nome = pasta / fmt::format("{}-{}-{}-{:08x}-nfe.pdf", chave.empty() ? "danfe" : chave,
                                                  ::getpid(), ++contador, static_cast<std::uint32_t>(sorte));
        // O_EXCL makes creation fail if the name exists, so no file is ever overwritten. O_CLOEXEC
        // keeps the descriptor from programs started meanwhile.
        const int fd = ::open(nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw std::runtime_error("Não foi possível criar o arquivo " + nome.string() + ".");
        }
        std::size_t feito = 0;
        while (feito < bytes.size()) {
            // write may accept fewer bytes than asked, so each round goes on from feito.
            const ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fd);
                // A half-written PDF must not stay behind under a name that looks complete.
                fs::remove(nome);
                throw std::runtime_error("Não foi possível gravar o arquivo " + nome.string() + ".");
            }
            feito += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return nome.string();
    }
    throw std::runtime_error("Não foi possível criar um arquivo novo em " + pasta.string() + ".");
}

}  // namespace

std::string PastaDadosServidor() {
    const std::string home = TAplicacao::HomeFolder();
    return home.empty() ? kdt::ExecutableFolder() : home;
}

void LogDanfe(const std::string& texto) {
    kdt::EscreveLog((fs::path(PastaDadosServidor()) / "logeis.txt").string(), texto);
}

void GravaDanfe(const nfeutil::TDanfeParam& param, const std::string& pasta, std::string& arquivo) {
    // Cleared first, so the caller sees "" if anything below throws.
    arquivo.clear();
    // Rendering comes before the folder is touched, so an XML that cannot be rendered leaves
    // nothing on disk.
    const std::string pdf = RenderizaDanfePdf(param);
    const fs::path destino = pasta.empty() ? fs::path(PastaDadosServidor()) : fs::path(pasta);
    fs::create_directories(destino);
    arquivo = GravaArquivoUnico(destino, ChaveParaNome(param.Xml), pdf);
}

void ImprimeDanfe(const nfeutil::TDanfeParam& param) {
    std::string arquivo;
    GravaDanfe(param, (fs::path(PastaDadosServidor()) / "NFCeDanfe").string(), arquivo);
    ImprimeArquivoPdf(arquivo);
    // With an error code the removal does not throw: a file that cannot be deleted does not turn a
    // finished print into an error.
    std::error_code erro;
    fs::remove(arquivo, erro);
}

std::optional<BibliotecaDanfe> CarregaBibliotecaDanfe(const std::string& nome) {
    const std::string n = Normaliza(nome);
    // The built-in name is settled before the map is consulted and needs no lock.
    if (n == Normaliza(kVeskDmsNfeDanfe)) return BibliotecaDanfe{&ImprimeDanfe, &GravaDanfe};
    std::lock_guard lock(TravaRegistro());
    const auto it = Registradas().find(n);
    if (it == Registradas().end()) return std::nullopt;
    // Answers a copy, which stays usable after the guard has removed the entry.
    return it->second;
}

RegistroBibliotecaDanfe::RegistroBibliotecaDanfe(std::string nome, BibliotecaDanfe biblioteca)
    : nome_(Normaliza(std::move(nome))) {
    // Thrown before anything is registered; since the constructor did not finish, the destructor
    // does not run either.
    if (nome_ == Normaliza(kVeskDmsNfeDanfe)) throw std::invalid_argument("O renderizador embutido não é substituível.");
    std::lock_guard lock(TravaRegistro());
    Registradas()[nome_] = std::move(biblioteca);
}

RegistroBibliotecaDanfe::~RegistroBibliotecaDanfe() {
    std::lock_guard lock(TravaRegistro());
    Registradas().erase(nome_);
}

}  // namespace dms
