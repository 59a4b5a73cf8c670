#pragma once

// A DAViCal CardDAV server that a test started itself: Debian's davical under PHP's own web
// server on a free loopback port (test-davical.sh), its database on a private PostgreSQL server
// of the test's, one user with a password checked by Basic auth, and the empty address book
// /caldav.php/USER/contacts/. DAViCal rewrites every card it is sent (REV added, names of
// properties upper-cased). Stopped by the destructor.
#include "ServerProcess.h"
#include "TempDir.h"
#include "TestCardDavServer.h"
#include "TestServer.h"

#include <memory>

class TestDavical : public TestCardDavServer {
public:
    TestDavical();

    std::string name() const override { return "DAViCal"; }
    const std::string& user() const override { return m_user; }
    const std::string& password() const override { return m_password; }
    std::string rootUrl() const override;
    std::string homeUrl() const override { return rootUrl() + "caldav.php/" + m_user + "/"; }
    std::string bookUrl() const override { return homeUrl() + m_book + "/"; }
    std::string bookDisplayName() const override { return m_book; }
    std::string log() const override { return m_process->log(); }

private:
    TempDir m_home;
    TestServer m_postgres;
    std::string m_user = "ayse";
    std::string m_password = "s3cret-Pa55";
    std::string m_book = "contacts";
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_process;
};
