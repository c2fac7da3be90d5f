/*
 * Holds settings read from a text file of "key = value" lines, any of which an environment
 * variable can override. Load fills the map once; Get and Require both look up through Find and
 * differ in what they do about a missing value. Create writes the form that Load reads, and
 * RandomSecret makes values fit for it.
 */
#include "dms/os/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace dms::os {

namespace {
std::string TrimBlanks(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
}  // namespace

SettingsFile SettingsFile::Load(const std::string& path) {
    SettingsFile settings;
    settings.path_ = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return settings;  // no file: environment only
    // Any permission for group or others is refused: mode 0640 fails, while 0600 and 0400 pass.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        throw std::runtime_error(fmt::format(
            "O arquivo de configurações {} pode ser lido por outros usuários; use chmod 600.", path));
    }
    std::ifstream in(path);
    if (!in) throw std::runtime_error(fmt::format("Não foi possível ler o arquivo de configurações {}.", path));
    std::string line;
    while (std::getline(in, line)) {
        std::string t = TrimBlanks(line);
        if (t.empty() || t[0] == '#') continue;
        // The first equals sign splits the line, so "a = b=c" gives key "a" and value "b=c". A
        // line without one is skipped, and a repeated key keeps its last value.
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        settings.values_[TrimBlanks(t.substr(0, eq))] = TrimBlanks(t.substr(eq + 1));
    }
    return settings;
}

// The environment goes before the file. An empty value counts as absent in both, so an empty
// variable does not hide the file's value.
std::optional<std::string> SettingsFile::Find(const std::string& key, const std::string& envName) const {
    if (!envName.empty()) {
        if (const char* v = std::getenv(envName.c_str()); v && *v) return std::string(v);
    }
    auto it = values_.find(key);
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

std::string SettingsFile::Get(const std::string& key, const std::string& envName, const std::string& def) const {
    auto v = Find(key, envName);
    return v ? *v : def;
}

std::string SettingsFile::Require(const std::string& key, const std::string& envName) const {
    auto v = Find(key, envName);
    if (!v) {
        throw std::runtime_error(fmt::format(
            "Configuração obrigatória ausente: \"{}\" (no arquivo {} ou na variável de ambiente {}).", key,
            path_.empty() ? std::string("de configurações") : path_, envName));
    }
    return *v;
}

void SettingsFile::Create(const std::string& path, const std::map<std::string, std::string>& values) {
    // O_EXCL makes this fail when the path exists, so a settings file is never overwritten. The
    // mode keeps group and others out from the moment of creation, as Load demands.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) throw std::runtime_error(fmt::format("Não foi possível criar {}.", path));
    std::string text = "# Server secrets: readable only by the server's user.\n";
    for (const auto& [k, v] : values) text += k + " = " + v + "\n";
    ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size()))
        throw std::runtime_error(fmt::format("Não foi possível gravar {}.", path));
}

std::string SettingsFile::RandomSecret(std::size_t n) {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    if (!urandom) throw std::runtime_error("Sem fonte de números aleatórios.");
    std::string out;
    while (out.size() < n) {
        unsigned char c = 0;
        urandom.read(reinterpret_cast<char*>(&c), 1);
        // Bytes at or above the largest multiple of the alphabet's length are drawn again, since
        // the remainder would favour the first characters. With 57 characters the limit is 256 -
        // 28 = 228, so each one comes from exactly 4 byte values.
        const unsigned limit = 256 - 256 % (sizeof alphabet - 1);
        if (c < limit) out += alphabet[c % (sizeof alphabet - 1)];
    }
    return out;
}

}  // namespace dms::os
