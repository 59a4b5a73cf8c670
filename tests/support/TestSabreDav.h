#pragma once

// A SabreDAV CardDAV server that a test started itself: Debian's php-sabre-dav under PHP's own
// web server on a free loopback port (test-sabredav.sh), its data in an SQLite file in a
// temporary folder, one user with a password checked by Basic auth, and the empty address book
// /addressbooks/USER/contacts/. This version of SabreDAV has no sync-collection report: a
// client lists the whole address book at every sync. Stopped by the destructor.
#include "ServerProcess.h"
#include "TempDir.h"
#include "TestCardDavServer.h"

#include <memory>

class TestSabreDav : public TestCardDavServer {
public:
    TestSabreDav();

    std::string name() const override { return "SabreDAV"; }
    const std::string& user() const override { return m_user; }
    const std::string& password() const override { return m_password; }
    std::string rootUrl() const override;
    std::string homeUrl() const override { return rootUrl() + "addressbooks/" + m_user + "/"; }
    std::string bookUrl() const override { return homeUrl() + m_book + "/"; }
    std::string bookDisplayName() const override { return m_book; }
    std::string log() const override { return m_process->log(); }

private:
    TempDir m_home;
    std::string m_user = "ayse";
    std::string m_password = "s3cret-Pa55";
    std::string m_book = "contacts";
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_process;
};
