/*
 * Sends HTTP requests through libcurl and, on top of them, drives a headless Chromium over the
 * WebDriver protocol. Starting a browser forks chromedriver, polls it until it is ready and opens
 * a session; the port and session id kept then go into the address of later commands. Page actions
 * become JSON requests passed through one command function, which turns failed replies into
 * exceptions. The lookups and waits built on it tell a missing or redrawn element from a real
 * failure by the error code those exceptions carry.
 */
#include "web_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "dms/testing/support.h"

namespace monitor_test {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The key that holds an element's id in the driver's JSON. Find reads the id from under it, and
// DoubleClick sends the id back under the same key.
const char* const kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// libcurl aborts the transfer when the returned count differs from the bytes handed over, so the
// full size * n is returned.
size_t Append(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// libcurl calls this once per header line, the status line included. The line end is cut off, and
// the blank line that closes the headers becomes empty and is dropped.
size_t AppendHeader(char* data, size_t size, size_t n, void* out) {
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) static_cast<std::vector<std::string>*>(out)->push_back(line);
    return size * n;
}

// An error answered by the driver itself, kept apart from plain runtime_error so that callers can
// compare the code in error without searching the message.
struct WebDriverError : std::runtime_error {
    WebDriverError(const std::string& kind, const std::string& message)
        : std::runtime_error(kind + ": " + message), error(kind) {}
    std::string error;
};

}  // namespace

bool HttpAnswer::HasHeader(const std::string& prefix) const {
    for (const auto& h : headers) {
        // rfind with position 0 tests only the start of the line. Case counts: "Content-Type:
        // text" matches "Content-Type: text/html", but "content-type" does not.
        if (h.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

HttpAnswer Http(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                const std::string& body) {
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (!curl) return answer;
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // A POST with an empty body still sets a zero-length one. libcurl does not copy these bytes,
    // so body must live until the transfer ends; the explicit size lets it contain zero bytes.
    if (method == "POST" || !body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
    // Keeps proxy settings in the environment from diverting requests, which matters for the
    // loopback calls to the driver.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // The status is read only after a complete transfer. A timeout midway leaves status at 0 even
    // if part of the body has arrived.
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return answer;
}

// Each early return destroys b, and the destructor undoes just what was done so far: it stops the
// driver if it was forked and removes the profile folder if it was created.
std::unique_ptr<Browser> Browser::Start(std::string& why) {
    std::string driver;
    for (const char* p : {"/usr/bin/chromedriver", "/usr/lib/chromium/chromedriver"}) {
        if (std::filesystem::exists(p)) {
            driver = p;
            break;
        }
    }
    std::string chromium;
    for (const char* p : {"/usr/bin/chromium", "/usr/lib/chromium/chromium"}) {
        if (std::filesystem::exists(p)) {
            chromium = p;
            break;
        }
    }
    if (driver.empty() || chromium.empty()) {
        why = "chromium/chromedriver não instalados (scripts/install-deps.sh)";
        return nullptr;
    }
    std::unique_ptr<Browser> b(new Browser);
    b->driverPort_ = dms::testing::FreePort();
    b->driverPid_ = ::fork();
    if (b->driverPid_ == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        const std::string port = "--port=" + std::to_string(b->driverPort_);
        ::execl(driver.c_str(), driver.c_str(), port.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the exit handlers copied from
        // the test process; the parent sees the failure as a driver that never answers, after the
        // 10 s wait.
        _exit(127);
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(b->driverPort_);
    bool ready = false;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        HttpAnswer a = Http("GET", base + "/status");
        // An answer alone is not enough: the driver must also report ready as true before a
        // session is requested.
        if (a.status == 200 && json::parse(a.body, nullptr, false).value("value", json::object()).value("ready", false)) {
            ready = true;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (!ready) {
        why = "chromedriver não respondeu";
        return nullptr;
    }
    std::string profile = (std::filesystem::temp_directory_path() / "dms-chromium-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so profile holds the real folder name afterwards.
    // profile_ is set only once the folder exists.
    if (!::mkdtemp(profile.data())) {
        why = "mkdtemp";
        return nullptr;
    }
    b->profile_ = profile;
    const json args = {"--headless",
                       "--no-sandbox",
                       "--disable-gpu",
                       "--disable-quic",
                       "--no-first-run",
                       "--disable-background-networking",
                       "--disable-component-update",
                       "--disable-sync",
                       "--disable-dev-shm-usage",
                       "--user-data-dir=" + profile};
    const json caps = {{"capabilities",
                        {{"alwaysMatch",
                          {{"browserName", "chrome"},
                           {"goog:chromeOptions", {{"binary", chromium}, {"args", args}}}}}}}};
    try {
        json value = b->Command("POST", "/session", caps);
        b->session_ = value.at("sessionId").get<std::string>();
    } catch (const std::exception& e) {
        why = std::string("Chromium não iniciou: ") + e.what();
        return nullptr;
    }
    return b;
}

// The order matters: the session is closed while the driver can still answer, then the driver is
// stopped and reaped, and the profile goes last, when the driver no longer runs. Errors are
// swallowed because an exception leaving a destructor would end the program.
Browser::~Browser() {
    if (!session_.empty()) {
        try {
            Command("DELETE", "/session/" + session_);
        } catch (...) {
        }
    }
    if (driverPid_ > 0) {
        ::kill(driverPid_, SIGTERM);
        ::waitpid(driverPid_, nullptr, 0);
    }
    if (!profile_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(profile_, ec);
    }
}

// Returns the "value" member of the reply. No answer or unreadable JSON throws a plain
// runtime_error; a status other than 200 throws WebDriverError with the driver's code, or "erro"
// when it gives none.
json Browser::Command(const std::string& method, const std::string& path, const json& body) {
    const std::string url = "http://127.0.0.1:" + std::to_string(driverPort_) + path;
    HttpAnswer a = Http(method, url, {"Content-Type: application/json"}, method == "GET" ? "" : body.dump());
    if (a.status == 0) throw std::runtime_error("chromedriver sem resposta: " + path);
    json reply = json::parse(a.body, nullptr, false);
    if (reply.is_discarded()) throw std::runtime_error("resposta inválida do chromedriver: " + a.body);
    json value = reply.value("value", json());
    if (a.status != 200) {
        const std::string kind = value.is_object() ? value.value("error", "erro") : "erro";
        const std::string message = value.is_object() ? value.value("message", "") : a.body;
        throw WebDriverError(kind, message);
    }
    return value;
}

void Browser::Go(const std::string& url) { Command("POST", "/session/" + session_ + "/url", {{"url", url}}); }

std::optional<std::string> Browser::Find(const std::string& css) {
    try {
        json v = Command("POST", "/session/" + session_ + "/element", {{"using", "css selector"}, {"value", css}});
        if (!v.is_object() || !v.contains(kElementKey)) throw std::runtime_error("find " + css + ": " + v.dump());
        return v.at(kElementKey).get<std::string>();
    } catch (const WebDriverError& e) {
        // Only this code means absence. Other errors, such as an invalid selector, are thrown on
        // unchanged.
        if (e.error == "no such element") return std::nullopt;
        throw;
    }
}

void Browser::Click(const std::string& element) {
    Command("POST", "/session/" + session_ + "/element/" + element + "/click");
}

// Sends one action sequence: move to the element's centre (offset 0, 0 from it), then press and
// release twice with no pause between, so the page can take them as a double click.
void Browser::DoubleClick(const std::string& element) {
    const json origin = {{kElementKey, element}};
    const json actions = {
        {"actions",
         {{{"type", "pointer"},
           {"id", "mouse"},
           {"parameters", {{"pointerType", "mouse"}}},
           {"actions",
            {{{"type", "pointerMove"}, {"origin", origin}, {"x", 0}, {"y", 0}},
             {{"type", "pointerDown"}, {"button", 0}},
             {{"type", "pointerUp"}, {"button", 0}},
             {{"type", "pointerDown"}, {"button", 0}},
             {{"type", "pointerUp"}, {"button", 0}}}}}}}};
    Command("POST", "/session/" + session_ + "/actions", actions);
}

std::string Browser::Text(const std::string& element) {
    return Command("GET", "/session/" + session_ + "/element/" + element + "/text").get<std::string>();
}

// Looks the element up afresh on each attempt, since an id goes stale when the page redraws it.
// The return type is deduced, so this definition must stay above the functions that use it.
template <class F>
auto Browser::OnElement(const std::string& css, F action) {
    for (int attempt = 0;; ++attempt) {
        try {
            std::optional<std::string> e = Find(css);
            // Not a WebDriverError, so a missing element ends the call at once instead of being
            // retried.
            if (!e) throw std::runtime_error("elemento não encontrado: " + css);
            return action(*e);
        } catch (const WebDriverError& e) {
            // Attempts run from 0 to 20: at most 21 tries with 20 pauses of 50 ms, about one
            // second of waiting, before the stale error is let through.
            if (e.error != "stale element reference" || attempt >= 20) throw;
        }
        std::this_thread::sleep_for(50ms);
    }
}

void Browser::ClickOn(const std::string& css) {
    OnElement(css, [&](const std::string& e) { Click(e); });
}

void Browser::DoubleClickOn(const std::string& css) {
    OnElement(css, [&](const std::string& e) { DoubleClick(e); });
}

std::string Browser::TextOf(const std::string& css) {
    return OnElement(css, [&](const std::string& e) { return Text(e); });
}

std::string Browser::Title() { return Command("GET", "/session/" + session_ + "/title").get<std::string>(); }

bool Browser::WaitFor(const std::string& css, bool present, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The page is checked before the clock, so even a zero limit gets one lookup. The limit is
        // not exact: a pause or a slow request can run past it.
        if (Find(css).has_value() == present) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100ms);
    }
}

bool Browser::WaitForText(const std::string& css, const std::string& what, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string last;
    for (;;) {
        try {
            if (auto e = Find(css)) {
                last = Text(*e);
                if (last.find(what) != std::string::npos) return true;
            }
        } catch (const WebDriverError& e) {
            // The element can be redrawn between Find and Text. That counts as not matching yet,
            // and the next round looks it up again.
            if (e.error != "stale element reference") throw;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace monitor_test
