#pragma once

// The small hostile CardDAV server of hostile-carddav.py, started by a test on a free loopback
// port and stopped by the destructor: one address book whose answers carry the faults a test
// asks for (see the script), any password accepted.
#include "TempDir.h"

#include <map>
#include <string>
#include <sys/types.h>

class HostileCardDav {
public:
    using Cards = std::map<std::string, std::string>; // resource name -> vCard text

    // `faults` is the JSON object of the script's "faults".
    HostileCardDav(const Cards& cards, const std::string& faults);
    ~HostileCardDav();
    HostileCardDav(const HostileCardDav&) = delete;
    HostileCardDav& operator=(const HostileCardDav&) = delete;

    // From the next request on.
    void setFaults(const std::string& faults);
    std::string bookUrl() const;
    // The text as a JSON string.
    static std::string json(const std::string& text);

private:
    void writeSpec(const Cards& cards, const std::string& faults);

    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};
