// dms-client: one server call from the command line, or a script of calls in
// one session; prints the answers as JSON.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dms/client/client.h"
#include "dms/os/settings_file.h"
#include "dms/transport/frame.h"

namespace {

using nlohmann::json;
namespace settings = dms::os::settings;

// Thrown for a problem of the command's own input (settings, script, arguments).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// DMS_HOME counts only when it is set, not empty and holds the file; F_OK tests that the file
// exists, not that it can be read. Otherwise the path is relative to the working directory.
std::string DefaultSettingsPath() {
    if (const char* home = std::getenv("DMS_HOME"); home && *home) {
        const std::string path = std::string(home) + "/settings.conf";
        if (::access(path.c_str(), F_OK) == 0) return path;
    }
    return "data/settings.conf";
}

// A value from the option, else the environment, else the settings file.
std::string Secret(const std::string& option, const dms::os::SettingsFile& file, const char* key,
                   const char* env, const char* flag) {
    // An empty option counts as not given, so --user "" falls back to the other sources.
    if (!option.empty()) return option;
    if (auto value = file.Find(key, env)) return *value;
    throw UsageError(std::string("no value for ") + key + ": give " + flag + ", set " + env + " or put " + key +
                     " in " + (file.Path().empty() ? std::string("the settings file") : file.Path()));
}

json ParseJsonArgument(const std::string& text, const char* what) {
    // With exceptions switched off the parser returns a discarded value, which is turned into a
    // usage error that quotes the text.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) throw UsageError(std::string(what) + " is not valid JSON: " + text);
    return value;
}

// Answers callbacks: scripted answers first, then the user at a terminal, then false.
class CallbackAnswers {
public:
    explicit CallbackAnswers(std::deque<json> scripted) : scripted_(std::move(scripted)) {}

    // Takes one scripted answer for each callback, in order: with two answers given, a third
    // callback goes to the terminal, or gets false when there is none.
    json operator()(const std::string& callback, const json& value) {
        if (!scripted_.empty()) {
            json answer = std::move(scripted_.front());
            scripted_.pop_front();
            return answer;
        }
        // Without a terminal nobody can be asked, so input from a pipe is left unread.
        if (!::isatty(STDIN_FILENO)) return false;
        // The question goes to stderr so that stdout holds nothing but the JSON answers.
        std::cerr << "[" << callback << "] " << (value.is_string() ? value.get<std::string>() : value.dump())
                  << "\n(y/n)? " << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) return false;
        // Only the first character counts: "yes" is true, while an empty line or one that starts
        // with a space is false.
        return !line.empty() && (line[0] == 'y' || line[0] == 'Y' || line[0] == 's' || line[0] == 'S');
    }

private:
    std::deque<json> scripted_;
};

// Gives {"error": {"message": ..., "kind": ...}}, which takes the place of the "result" object in
// the output.
json ErrorJson(const dms::client::ServerError& e) { return {{"error", {{"message", e.what()}, {"kind", e.kind}}}}; }

// Both the check and the read of a text member: CheckEntry calls it just for the exception,
// RunEntry for the value.
std::string Text(const json& entry, const char* key) {
    if (!entry.contains(key) || !entry[key].is_string())
        throw UsageError(std::string("script entry without \"") + key + "\": " + entry.dump());
    return entry[key].get<std::string>();
}

// Checks one script entry before anything is sent.
void CheckEntry(const json& entry) {
    if (!entry.is_object()) throw UsageError("a script entry is not an object: " + entry.dump());
    Text(entry, "class");
    // The presence of "provider" decides the kind of entry, here and in RunEntry. An entry that
    // also has a "method" is still a provider request.
    if (entry.contains("provider")) {
        Text(entry, "provider");
        Text(entry, "action");
        return;
    }
    Text(entry, "method");
    // RunEntry loops over the answers and passes on the params without looking at their types, so
    // both are settled here.
    if (entry.contains("answers") && !entry["answers"].is_array())
        throw UsageError("\"answers\" must be an array: " + entry.dump());
    if (entry.contains("params") && !entry["params"].is_array())
        throw UsageError("\"params\" must be an array: " + entry.dump());
}

// Runs one checked script entry; answers its JSON answer, or throws ServerError.
json RunEntry(dms::client::Client& client, const json& entry) {
    if (entry.contains("provider")) {
        // Whatever else the entry holds, such as params or commandText, goes along as the
        // request's own fields. The three names are removed because Provider takes them as
        // arguments and sets them itself.
        json request = entry;
        for (const char* key : {"provider", "class", "action"}) request.erase(key);
        return {{"result", client.Provider(Text(entry, "class"), Text(entry, "provider"), Text(entry, "action"),
                                           request)}};
    }
    std::deque<json> answers;
    if (entry.contains("answers"))
        for (const auto& a : entry["answers"]) answers.push_back(a);
    json params = entry.contains("params") ? entry["params"] : json::array();
    // The answers belong to this entry's call; the next call entry brings a handler of its own.
    auto result = client.Call(Text(entry, "class"), Text(entry, "method"), std::move(params),
                              CallbackAnswers(std::move(answers)));
    return {{"result", result.result}, {"params", result.params}};
}

}  // namespace

// Exit codes after the arguments are parsed: 0 when all went well, 1 for an error answer from the
// server, 2 for bad input and 3 for any other failure, such as the network.
int main(int argc, char** argv) {
    CLI::App app{"Client of the dealership application server: makes server calls and prints the answers as JSON."};
    // Exactly one subcommand is required, so whatever is not "call" further down is "script".
    app.require_subcommand(1);
    app.fallthrough();  // connection options may also follow the subcommand

    dms::client::ConnectOptions options;
    std::string settingsPath, user, password, key;
    std::vector<std::string> props;
    app.add_option("--host", options.host, "Server host name or address")->capture_default_str();
    app.add_option("--port", options.port, "Server port")->capture_default_str()->check(CLI::Range(1, 65535));
    app.add_option("--settings", settingsPath,
                   "Settings file with auth_user, auth_password and pc1_key "
                   "(default: $DMS_HOME/settings.conf, else data/settings.conf)");
    app.add_option("--user", user, "Login user (else DMS_AUTH_USER, else auth_user of the settings)");
    app.add_option("--password", password, "Login password (else DMS_AUTH_PASSWORD, else auth_password)");
    app.add_option("--key", key, "PC1 key (else DMS_PC1_KEY, else pc1_key of the settings)");
    app.add_option("--prop", props, "Connection property name=value (repeatable)");

    auto* call = app.add_subcommand("call", "Call one server method");
    std::string target, paramsText = "[]";
    std::vector<std::string> answerTexts;
    call->add_option("target", target, "CLASS.METHOD")->required();
    call->add_option("params", paramsText, "JSON array of the parameters")->capture_default_str();
    call->add_option("--answer", answerTexts, "JSON answer to the next callback, in order (repeatable)");

    auto* script = app.add_subcommand("script", "Run a JSON script of calls in one session");
    std::string scriptPath;
    script->add_option("file", scriptPath, "Script file")->required()->check(CLI::ExistingFile);

    // The macro returns from main by itself on a bad argument or --help, with an exit code of the
    // library's choosing.
    CLI11_PARSE(app, argc, argv);

    try {
        // The command's own input first: nothing is sent before it is all valid.
        json scriptJson;
        if (script->parsed()) {
            std::ifstream in(scriptPath);
            scriptJson = json::parse(in, nullptr, false);
            if (scriptJson.is_discarded() || !scriptJson.is_object())
                throw UsageError(scriptPath + " is not a JSON object");
            if (!scriptJson.contains("calls") || !scriptJson["calls"].is_array())
                throw UsageError(scriptPath + " has no \"calls\" array");
            for (const auto& entry : scriptJson["calls"]) CheckEntry(entry);
            if (scriptJson.contains("properties")) {
                if (!scriptJson["properties"].is_object())
                    throw UsageError(scriptPath + ": \"properties\" must be an object");
                options.properties = scriptJson["properties"];
            }
        }
        // Runs after the script's properties are taken, so an option on the command line wins over
        // the same name in the file.
        for (const auto& prop : props) {
            const auto eq = prop.find('=');
            if (eq == std::string::npos || eq == 0) throw UsageError("--prop wants name=value: " + prop);
            // Splits at the first equals sign and keeps the value as a string: "a=b=c" sets a to
            // "b=c", and "a=" sets it to an empty text.
            options.properties[prop.substr(0, eq)] = prop.substr(eq + 1);
        }

        json callParams;
        std::string cls, method;
        std::deque<json> answers;
        if (call->parsed()) {
            // The first dot separates the two names: "A.B.C" means class "A" and method "B.C". A
            // dot at either end leaves one name empty and is refused.
            const auto dot = target.find('.');
            if (dot == std::string::npos || dot == 0 || dot + 1 == target.size())
                throw UsageError("the call target must be CLASS.METHOD: " + target);
            cls = target.substr(0, dot);
            method = target.substr(dot + 1);
            callParams = ParseJsonArgument(paramsText, "the parameter list");
            if (!callParams.is_array()) throw UsageError("the parameters must be a JSON array");
            for (const auto& text : answerTexts) {
                // A bare word that is not JSON is taken as a string answer.
                json value = json::parse(text, nullptr, false);
                // So true arrives as the JSON value, but yes only as the string "yes", which is
                // not the JSON true that means consent.
                answers.push_back(value.is_discarded() ? json(text) : value);
            }
        }

        // The file is loaded as soon as one of the three options is empty; with all three given it
        // is not needed at all.
        const auto needFile = user.empty() || password.empty() || key.empty();
        dms::os::SettingsFile file;
        if (needFile) file = dms::os::SettingsFile::Load(settingsPath.empty() ? DefaultSettingsPath() : settingsPath);
        options.user = Secret(user, file, settings::kAuthUser, "DMS_AUTH_USER", "--user");
        options.password = Secret(password, file, settings::kAuthPassword, "DMS_AUTH_PASSWORD", "--password");
        options.pc1Key = Secret(key, file, settings::kPc1Key, "DMS_PC1_KEY", "--key");

        std::unique_ptr<dms::client::Client> client;
        // Only a refused login is caught here and reported as JSON. A network failure goes to the
        // handlers at the end and exits with 3.
        try {
            client = dms::client::Client::Connect(options);
        } catch (const dms::client::ServerError& e) {
            // A script's output is an array even when the login fails, so its reader finds the
            // same shape either way.
            std::cout << (script->parsed() ? json::array({ErrorJson(e)}) : ErrorJson(e)).dump(2) << "\n";
            return 1;
        }

        if (call->parsed()) {
            json out;
            int rc = 0;
            try {
                auto result = client->Call(cls, method, callParams, CallbackAnswers(std::move(answers)));
                out = {{"result", result.result}, {"params", result.params}};
            } catch (const dms::client::ServerError& e) {
                out = ErrorJson(e);
                rc = 1;
            }
            client->Disconnect();
            std::cout << out.dump(2) << "\n";
            return rc;
        }

        // A script stops at the first failed entry: later entries usually build on earlier ones.
        json out = json::array();
        int rc = 0;
        // If the second of three entries fails, the output has two elements, the second an error,
        // and the exit code is 1.
        for (const auto& entry : scriptJson["calls"]) {
            try {
                out.push_back(RunEntry(*client, entry));
            } catch (const dms::client::ServerError& e) {
                out.push_back(ErrorJson(e));
                rc = 1;
                break;
            } catch (const std::exception& e) {
                // The connection failed: show what was done, then the failure.
                std::cout << out.dump(2) << "\n";
                std::cerr << "dms-client: " << e.what() << "\n";
                return 3;
            }
        }
        client->Disconnect();
        std::cout << out.dump(2) << "\n";
        return rc;
    } catch (const UsageError& e) {
        std::cerr << "dms-client: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "dms-client: " << e.what() << "\n";
        return 3;
    }
}
