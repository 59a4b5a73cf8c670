#pragma once

// The small hostile CardDAV server of hostile-carddav.py, started by a test on a free loopback
// port and stopped by the destructor: one address book whose answers carry the faults a test
// asks for (see the script), any password accepted.
#include "TempDir.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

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
    // The PUTs and DELETEs so far, in the order the server answered them.
    struct Write {
        std::string method;
        std::string name;         // the card's resource name
        std::string precondition; // "If-None-Match", "If-Match" or "-"
        int arrived, answered;    // the order of arrivals and answers, counted together
        int inFlight;             // the server's writes in hand when it came, itself included
        int status;
        double seconds; // the time it came
    };
    std::vector<Write> writes() const;
    // How many sync-collection reports were asked for so far (the server refuses them all).
    int syncCollectionsAsked() const;

    // The text as a JSON string.
    static std::string json(const std::string& text);

private:
    void writeSpec(const Cards& cards, const std::string& faults);

    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};
