// The server's protected settings: a "key=value" file readable only by its
// owner, each value overridable by an environment variable.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace dms::os {

class SettingsFile {
public:
    SettingsFile() = default;
    // Reads path; lines "key = value", blank lines and lines starting with '#'
    // are skipped. A missing file gives an empty set. Throws std::runtime_error
    // when the file exists but cannot be read, or is readable by group/others.
    static SettingsFile Load(const std::string& path);

    // The environment variable wins over the file; nullopt when neither has it.
    std::optional<std::string> Find(const std::string& key, const std::string& envName = {}) const;
    // As Find, with a default.
    std::string Get(const std::string& key, const std::string& envName, const std::string& def) const;
    // As Find; throws std::runtime_error naming the key, the variable and the
    // file when neither has it (a missing secret stops the start).
    std::string Require(const std::string& key, const std::string& envName) const;

    void Set(const std::string& key, const std::string& value) { values_[key] = value; }
    const std::string& Path() const { return path_; }

    // Writes a new settings file with mode 0600 (refuses to overwrite).
    static void Create(const std::string& path, const std::map<std::string, std::string>& values);
    // A random printable secret of n characters from the OS's random source.
    static std::string RandomSecret(std::size_t n);

private:
    std::string path_;
    std::map<std::string, std::string> values_;
};

// Names of the settings shared by the server and the client tool.
namespace settings {
inline constexpr const char* kAuthUser = "auth_user";          // env DMS_AUTH_USER
inline constexpr const char* kAuthPassword = "auth_password";  // env DMS_AUTH_PASSWORD
inline constexpr const char* kPc1Key = "pc1_key";              // env DMS_PC1_KEY
inline constexpr const char* kCipherKey = "cipher_key";        // env DMS_CIPHER_KEY
inline constexpr const char* kDbPassword = "db_password";      // env DMS_DB_PASSWORD
inline constexpr const char* kAdmins = "admins";               // env DMS_ADMINS
}  // namespace settings

}  // namespace dms::os
