#pragma once

// A Xandikos CardDAV server that a test started itself: Debian's xandikos on a free loopback
// port, storing into a temporary folder, with its default principal /user/ and the empty
// address book /user/contacts/addressbook/. Xandikos checks no password (it is meant to sit
// behind a web server that does); a client's Basic auth is taken and ignored. Stopped by the
// destructor.
#include "ServerProcess.h"
#include "TempDir.h"
#include "TestCardDavServer.h"

#include <memory>

class TestXandikos : public TestCardDavServer {
public:
    TestXandikos();

    std::string name() const override { return "Xandikos"; }
    const std::string& user() const override { return m_user; }
    const std::string& password() const override { return m_password; }
    std::string rootUrl() const override;
    std::string homeUrl() const override { return rootUrl() + "user/contacts/"; }
    std::string bookUrl() const override { return homeUrl() + "addressbook/"; }
    std::string bookDisplayName() const override { return "addressbook"; }
    std::string log() const override { return m_process->log(); }

private:
    TempDir m_home;
    std::string m_user = "user";
    std::string m_password = "unchecked";
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_process;
};
