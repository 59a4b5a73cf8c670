#pragma once

// A Radicale CardDAV server that a test started itself: Debian's radicale on a free loopback
// port, with its storage in a temporary folder, one user with a password, and one empty
// address book. Stopped by the destructor.
#include "ServerProcess.h"
#include "TempDir.h"
#include "TestCardDavServer.h"

#include <filesystem>
#include <memory>
#include <string>

class TestRadicale : public TestCardDavServer {
public:
    struct Options {
        // Serve HTTPS with a self-signed certificate made for this subject alternative name
        // ("IP:127.0.0.1", "DNS:elsewhere.example"); plain HTTP when empty.
        std::string certificateName;
        // A shell command that Radicale runs in its storage folder after every change it makes,
        // before it answers (a '%' written "%%"); none when empty.
        std::string storageHook = {};
    };

    TestRadicale() : TestRadicale(Options{}) {}
    explicit TestRadicale(const Options& options);
    TestRadicale(const TestRadicale&) = delete;
    TestRadicale& operator=(const TestRadicale&) = delete;

    std::string name() const override { return "Radicale"; }
    const std::string& user() const override { return m_user; }
    const std::string& password() const override { return m_password; }
    int port() const { return m_port; }
    // http://127.0.0.1:PORT/ (https with a certificate)
    std::string rootUrl() const override;
    std::string homeUrl() const override { return rootUrl() + m_user + "/"; }
    // The self-signed certificate, for a client to trust; empty without TLS.
    std::string certificateFile() const;
    // The address book made at the start, its URL ending in '/'.
    std::string bookUrl() const override { return collectionUrl(m_book); }
    std::string bookDisplayName() const override { return m_book; }
    std::string collectionUrl(const std::string& name) const;
    // Another empty address book of the user's, in Radicale's own storage format.
    std::string addBook(const std::string& name);
    // Where the server keeps the address book's cards, one .vcf file each: a test may put cards
    // there itself, as another program on the server would, much faster than one PUT each.
    std::filesystem::path bookFolder() const;
    std::string log() const override;

private:
    void makeCertificate(const std::string& subjectAltName);
    void writeConfiguration(const std::string& storageHook);
    std::string tlsSettings() const;

    TempDir m_home;
    std::string m_user = "ayse";
    std::string m_password = "s3cret-Pa55";
    std::string m_book = "contacts";
    int m_port = 0;
    bool m_tls = false;
    std::unique_ptr<ServerProcess> m_process;
};
