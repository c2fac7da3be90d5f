// HTTP over libcurl for the tests, and a WebDriver session of a headless
// Chromium started through chromedriver.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace monitor_test {

struct HttpAnswer {
    long status = 0;  // 0: no answer
    std::string body;
    std::vector<std::string> headers;  // "Name: value" lines
    bool HasHeader(const std::string& prefix) const;
};

// One request; headers as "Name: value" lines.
HttpAnswer Http(const std::string& method, const std::string& url, const std::vector<std::string>& headers = {},
                const std::string& body = {});

// chromedriver on a free loopback port and one browser session.
class Browser {
public:
    // nullptr (and why) when chromedriver or Chromium cannot start.
    static std::unique_ptr<Browser> Start(std::string& why);
    ~Browser();

    void Go(const std::string& url);
    // The element id of the first match, if any.
    std::optional<std::string> Find(const std::string& css);
    void Click(const std::string& element);
    void DoubleClick(const std::string& element);
    std::string Text(const std::string& element);
    std::string Title();
    // Find then act, again when the page has just redrawn the element.
    void ClickOn(const std::string& css);
    void DoubleClickOn(const std::string& css);
    std::string TextOf(const std::string& css);
    // Waits until Find(css) gives an element (or not, when present is false).
    bool WaitFor(const std::string& css, bool present = true,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    // Waits until the element's text contains what.
    bool WaitForText(const std::string& css, const std::string& what,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

private:
    Browser() = default;
    template <class F>
    auto OnElement(const std::string& css, F action);
    nlohmann::json Command(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nlohmann::json::object());
    int driverPid_ = -1;
    int driverPort_ = 0;
    std::string session_;
    std::string profile_;
};

}  // namespace monitor_test
