// The process's time zone for the length of a scope, as a POSIX TZ text
// ("UTC0", "<-04>4", "<+0530>-5:30"), which needs no zone database; the zone
// the process had comes back at the end.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace dms::testing {

class ZonaHoraria {
public:
    explicit ZonaHoraria(const char* tz) {
        if (const char* atual = std::getenv("TZ")) {
            anterior_ = atual;
            tinha_ = true;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZonaHoraria() {
        if (tinha_)
            ::setenv("TZ", anterior_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZonaHoraria(const ZonaHoraria&) = delete;
    ZonaHoraria& operator=(const ZonaHoraria&) = delete;

private:
    std::string anterior_;
    bool tinha_ = false;
};

}  // namespace dms::testing
