#pragma once

// A Radicale CardDAV server that a test started itself: Debian's radicale on a free loopback
// port, with its storage in a temporary folder, one user with a password, and one empty
// address book. Stopped by the destructor.
#include "TempDir.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

class TestRadicale {
public:
    struct Options {
        // Serve HTTPS with a self-signed certificate made for this subject alternative name
        // ("IP:127.0.0.1", "DNS:elsewhere.example"); plain HTTP when empty.
        std::string certificateName;
    };

    TestRadicale() : TestRadicale(Options{}) {}
    explicit TestRadicale(const Options& options);
    ~TestRadicale();
    TestRadicale(const TestRadicale&) = delete;
    TestRadicale& operator=(const TestRadicale&) = delete;

    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    int port() const { return m_port; }
    // http://127.0.0.1:PORT/ (https with a certificate)
    std::string rootUrl() const;
    // The self-signed certificate, for a client to trust; empty without TLS.
    std::string certificateFile() const;
    // The address book made at the start, its URL ending in '/'.
    std::string bookUrl() const { return collectionUrl(m_book); }
    std::string collectionUrl(const std::string& name) const;
    // Another empty address book of the user's, in Radicale's own storage format.
    std::string addBook(const std::string& name);
    // Where the server keeps the address book's cards, one .vcf file each: a test may put cards
    // there itself, as another program on the server would, much faster than one PUT each.
    std::filesystem::path bookFolder() const;
    // What the server wrote to its log, for a failing test to show.
    std::string log() const;

private:
    void makeCertificate(const std::string& subjectAltName);
    void writeConfiguration();
    std::string tlsSettings() const;
    void start();
    void waitUntilListening();

    TempDir m_home;
    std::string m_user = "ayse";
    std::string m_password = "s3cret-Pa55";
    std::string m_book = "contacts";
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_tls = false;
};
