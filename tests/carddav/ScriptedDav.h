#pragma once

// The WebDAV server of scripted-dav.py, started by a test on a free loopback port and stopped by
// the destructor: every answer is the one the test scripts for the request's method and path,
// and every request is noted, with whether it carried the password.
#include "TempDir.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class ScriptedDav {
public:
    struct Answer {
        long status = 200;
        std::map<std::string, std::string> headers;
        std::string body;
        long trickle = 0; // bytes a second the body is sent at; 0: at once
        bool cut = false; // the first half of the body only, and the connection closed
    };
    using Script = std::map<std::string, Answer>; // "PROPFIND /path" -> its answer

    ScriptedDav();
    ~ScriptedDav();
    ScriptedDav(const ScriptedDav&) = delete;
    ScriptedDav& operator=(const ScriptedDav&) = delete;

    // From the next request on.
    void setScript(const Script& script);
    // "http://127.0.0.1:PORT", without a path.
    std::string origin() const;
    // The requests so far, one "METHOD /path password|none" each.
    std::vector<std::string> requests() const;

    // A multistatus answer about the resources at the hrefs, each with its properties (XML inside
    // <D:prop>, "D" the DAV: namespace, "C" CardDAV's).
    using Member = std::pair<std::string, std::string>; // href, properties
    static Answer multistatus(const std::vector<Member>& members);
    static Answer redirect(long status, const std::string& location);

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};
