#include "PgConnection.h"

#include "ConnectionString.h"
#include "EngineError.h"
#include "PasswordRequiredError.h"

#include "LibPq.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string_view>
#include <sys/socket.h>
#include <thread>

namespace engine {
namespace {

const LibPq& pq()
{
    return LibPq::instance();
}

struct ErrorKind {
    std::string_view sqlState;
    Status status;
    bool ownWordsEnough; // the engine's text says all; the server's words add nothing
};

// What the server's error classes mean to the phone book.
constexpr ErrorKind kErrorKinds[] = {
    {"23505", Status::KeyViolation, true},       // unique_violation
    {"25006", Status::ReadOnly, false},          // read_only_sql_transaction
    {"42501", Status::AccessDenied, false},      // insufficient_privilege
    {"42P01", Status::TableMissing, false},      // undefined_table
    {"42P07", Status::TableExists, false},       // duplicate_table
    {"53100", Status::DiskFull, false},          // disk_full
    {"57P01", Status::ConnectionLost, false},    // admin_shutdown
    {"57P02", Status::ConnectionLost, false},    // crash_shutdown
    {"57P03", Status::ServerUnreachable, false}, // cannot_connect_now
};

bool refusedForPassword(pg_conn* conn, const std::string& verboseMessage)
{
    constexpr std::string_view kInvalidPassword = ":  28P01: "; // invalid_password
    return pq().PQconnectionNeedsPassword(conn) ||
           (pq().PQconnectionUsedPassword(conn) &&
            verboseMessage.find(kInvalidPassword) != std::string::npos);
}

// The verbose form's SQLSTATE and LOCATION lines are for us, not for the person reading the
// error box.
std::string withoutDiagnostics(const std::string& verboseMessage)
{
    std::string plain;
    size_t start = 0;
    while (start < verboseMessage.size()) {
        size_t end = verboseMessage.find('\n', start);
        if (end == std::string::npos)
            end = verboseMessage.size();
        std::string line = verboseMessage.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("LOCATION:"))
            continue;
        // "FATAL:  28P01: password ..." loses its "28P01: ".
        size_t code = line.find(":  ");
        if (code != std::string::npos && line.size() >= code + 10 && line[code + 8] == ':' &&
            line[code + 9] == ' ') {
            bool sqlState = true;
            for (size_t i = code + 3; i < code + 8; ++i)
                sqlState = sqlState && (std::isdigit(static_cast<unsigned char>(line[i])) ||
                                        std::isupper(static_cast<unsigned char>(line[i])));
            if (sqlState)
                line.erase(code + 3, 7);
        }
        plain += (plain.empty() ? "" : "\n") + line;
    }
    return plain;
}

// Debian's bundle of the authorities the system trusts.
constexpr const char* kSystemAuthorities = "/etc/ssl/certs/ca-certificates.crt";

// Where the string and the environment leave TLS open, the server must prove its name with a
// certificate. libpq never uses TLS on a Unix socket, so local servers need nothing.
void addSecureDefaults(const ConnectionString& given, std::vector<const char*>& keywords,
                       std::vector<const char*>& values)
{
    if (given.sets("sslmode") || std::getenv("PGSSLMODE"))
        return;
    keywords.push_back("sslmode");
    values.push_back("verify-full");
    if (given.sets("sslrootcert") || std::getenv("PGSSLROOTCERT"))
        return;
    // libpq's own default authority file, when the user has one; else the system's.
    const char* home = std::getenv("HOME");
    std::error_code ignored;
    if (home && std::filesystem::exists(std::string(home) + "/.postgresql/root.crt", ignored))
        return;
    keywords.push_back("sslrootcert");
    values.push_back(kSystemAuthorities);
}

std::string unmapped(std::string address)
{
    if (address.starts_with("::ffff:") && address.find('.') != std::string::npos)
        address.erase(0, 7);
    return address;
}

// An address as the server's host() writes it; an IPv4 address seen through an IPv6 socket is
// written as the IPv4 one.
std::string addressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    }
    return unmapped(text);
}

std::string portText(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return std::to_string(ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port));
    if (address.ss_family == AF_INET6)
        return std::to_string(ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port));
    return {};
}

// The parent of a process on this machine, from /proc; 0 when it cannot be read.
long parentProcess(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return 0;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + nameEnd + 1, " %c %ld", &state, &parent) != 2)
        return 0;
    return parent;
}

// Whether the server process that answered `session` (its pid, client address and port, server
// address and port) serves this very socket. Over TCP, both ends of its connection must be ours;
// on a Unix socket, which never leaves the machine, the process we are connected to must be its
// parent, the server itself. A pooler answers from server connections of its own, and fails both.
bool servesThisSocket(int socket, const PgResult& session)
{
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    if (local.ss_family == AF_UNIX) {
        ucred server{};
        socklen_t length = sizeof server;
        if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &server, &length) != 0 || server.pid <= 0)
            return false;
        return parentProcess(static_cast<long>(session.int64(0, 0))) == server.pid;
    }
    if (session.isNull(0, 1) || session.isNull(0, 3))
        return false;
    return unmapped(session.text(0, 1)) == addressText(local) &&
           session.text(0, 2) == portText(local) &&
           unmapped(session.text(0, 3)) == addressText(peer) &&
           session.text(0, 4) == portText(peer);
}

// Drawn afresh from the system each time: a process forked from one that connected must not
// draw what its parent drew.
int randomMarkKey()
{
    std::random_device source;
    return static_cast<int>(source() % 0x7FFFFFFFu) + 1;
}

} // namespace

PgConnection::PgConnection(const std::string& conninfo, const std::string& password)
{
    const ConnectionString given = ConnectionString::parse(conninfo);
    // Keywords are applied in order: the ones after "dbname" (which holds the whole string and
    // is expanded in its place) win over it, the ones before it give way to it.
    std::vector<const char*> keywords = {
        "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "dbname",          "client_encoding"};
    std::vector<const char*> values = {"5", "1", "5", "2", "2", "10000", conninfo.c_str(), "UTF8"};
    if (!password.empty()) {
        keywords.push_back("password");
        values.push_back(password.c_str());
    }
    addSecureDefaults(given, keywords, values);
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    m_conn = pq().PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!m_conn)
        throw engineError(Status::ServerUnreachable, "out of memory");
    // The server's notices (a shutdown warning, say) are not ours to print on standard error.
    pq().PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    // Verbose messages carry the server's SQLSTATE, the one sure way to tell a wrong password
    // from the other refusals (its words depend on the server's language).
    pq().PQsetErrorVerbosity(m_conn, PQERRORS_VERBOSE);
    if (awaitConnection()) {
        pq().PQsetErrorVerbosity(m_conn, PQERRORS_DEFAULT);
        try {
            configureSession();
        } catch (...) {
            pq().PQfinish(m_conn); // no destructor runs for an object not made
            m_conn = nullptr;
            throw;
        }
        return;
    }
    std::string verbose = LibPq::trimmed(pq().PQerrorMessage(m_conn));
    if (verbose.empty())
        verbose = "timeout expired"; // libpq's own words for it
    const bool wantsPassword = refusedForPassword(m_conn, verbose);
    const std::string server = serverIdentity();
    pq().PQfinish(m_conn);
    m_conn = nullptr;
    if (wantsPassword) {
        throw PasswordRequiredError(server, {{static_cast<std::uint16_t>(Status::PasswordRequired),
                                              0, withoutDiagnostics(verbose)}});
    }
    throw engineError(Status::ServerUnreachable, withoutDiagnostics(verbose));
}

// libpq's own wait honours connect_timeout; a connection started without it has to bound each
// wait itself, so that a server that accepts and then says nothing cannot hold the program.
bool PgConnection::awaitConnection()
{
    constexpr int kWaitMilliseconds = 5000;
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (pq().PQstatus(m_conn) != CONNECTION_BAD) {
        if (polling == PGRES_POLLING_OK)
            return true;
        if (polling == PGRES_POLLING_FAILED)
            return false;
        pollfd waiting = {pq().PQsocket(m_conn),
                          static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT),
                          0};
        int ready = ::poll(&waiting, 1, kWaitMilliseconds);
        if (ready == 0 || (ready < 0 && errno != EINTR))
            return false;
        polling = pq().PQconnectPoll(m_conn);
    }
    return false;
}

PgConnection::~PgConnection()
{
    pq().PQfinish(m_conn);
}

// A statement that the server cannot finish (a table locked by someone's long transaction) ends
// with the server's own error, a second before the program would stop waiting for it anyway (see
// awaitAnswer). The phone book's statements take milliseconds.
//
// The server's side of the line is watched too: a PC that vanishes (switched off, cable pulled)
// never closes its connection, and its session would live on until the server's TCP gives up, by
// default after two hours. With these the server gives up after 25 seconds of silence, or of
// data it cannot get through, without any setting on the server. They have no effect on a Unix
// socket.
//
// The same round trip tells whether the session is this program's own (see sessionMark) and the
// server's idle_session_timeout, which the holder of a lock must stay within (see
// ServerStore::keepLocksAlive).
void PgConnection::configureSession()
{
    const std::string sql =
        "SET statement_timeout = '" + std::to_string(kAnswerWaitSeconds - 1) +
        "s'; "
        "SET tcp_keepalives_idle = 10; "
        "SET tcp_keepalives_interval = 5; "
        "SET tcp_keepalives_count = 3; "
        "SET tcp_user_timeout = 25000; "
        "SELECT pid, host(client_addr), client_port, host(inet_server_addr()), inet_server_port(), "
        "(SELECT setting FROM pg_settings WHERE name = 'idle_session_timeout') "
        "FROM pg_stat_activity WHERE pid = pg_backend_pid()";
    if (pq().PQsendQuery(m_conn, sql.c_str()) == 0)
        fail(nullptr);
    PGresult* result = awaitAnswer();
    if (pq().PQresultStatus(result) != PGRES_TUPLES_OK)
        fail(result);
    PgResult session(result);
    m_sessionMark.reset();
    m_idleSessionTimeoutMs = 0;
    if (session.rows() != 1)
        return;
    m_idleSessionTimeoutMs = static_cast<int>(session.int64(0, 5));
    if (servesThisSocket(pq().PQsocket(m_conn), session))
        m_sessionMark = randomMarkKey();
}

bool PgConnection::isLost() const
{
    return m_broken || pq().PQstatus(m_conn) == CONNECTION_BAD;
}

// Between statements the server sends nothing unasked, except the notice that it ends the
// session (FATAL) and the close of the connection. Reading what waits, without blocking, finds
// a session that is gone before a statement is sent on it in vain.
// libpq reads what has arrived in one go: the notice first, the close at the next read.
bool PgConnection::closedByServer()
{
    pollfd waiting = {pq().PQsocket(m_conn), POLLIN, 0};
    while (pq().PQstatus(m_conn) != CONNECTION_BAD && ::poll(&waiting, 1, 0) > 0) {
        if (pq().PQconsumeInput(m_conn) == 0)
            return true;
    }
    return pq().PQstatus(m_conn) == CONNECTION_BAD;
}

void PgConnection::ensureConnected()
{
    if (!m_broken && closedByServer())
        m_broken = true;
    if (!isLost())
        return;
    if (!m_inTransaction) {
        pq().PQreset(m_conn);
        m_broken = pq().PQstatus(m_conn) != CONNECTION_OK;
    }
    if (isLost()) {
        throw EngineError(Status::ConnectionLost,
                          {{static_cast<std::uint16_t>(Status::ConnectionLost), 0, m_subject},
                           {static_cast<std::uint16_t>(Status::ConnectionLost), 0,
                            LibPq::trimmed(pq().PQerrorMessage(m_conn))}});
    }
    configureSession();
}

PgResult PgConnection::exec(const std::string& sql,
                            const std::vector<std::optional<std::string>>& params)
{
    ensureConnected();
    return send(sql, params);
}

PgResult PgConnection::send(const std::string& sql,
                            const std::vector<std::optional<std::string>>& params)
{
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::optional<std::string>& param : params) {
        // libpq would send the text only up to its first NUL, which no server text holds.
        if (param && param->find('\0') != std::string::npos) {
            constexpr auto code = static_cast<std::uint16_t>(Status::ServerError);
            throw EngineError(Status::ServerError,
                              {{code, 0, m_subject},
                               {code, 0,
                                "A value holds a NUL character, which the server "
                                "cannot store."}});
        }
        values.push_back(param ? param->c_str() : nullptr);
    }
    if (pq().PQsendQueryParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0) == 0)
        fail(nullptr);
    PGresult* result = awaitAnswer();
    ExecStatusType status = pq().PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(result);
    return PgResult(result);
}

void PgConnection::execScript(const std::string& sql)
{
    ensureConnected();
    if (pq().PQsendQuery(m_conn, sql.c_str()) == 0)
        fail(nullptr);
    PGresult* result = awaitAnswer();
    ExecStatusType status = pq().PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(result);
    pq().PQclear(result);
}

// The answer to what was sent: the last result of a script, or its first error. The wait is
// bounded by the clock, not by the server: a server that holds the answer back (a commit waiting
// for a synchronous standby that is gone, which no statement_timeout covers) or a line that
// carries nothing more leaves the statement unanswered after kAnswerWaitSeconds. Null when the
// connection broke meanwhile.
pg_result* PgConnection::awaitAnswer()
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerWaitSeconds);
    PGresult* answer = nullptr;
    for (;;) {
        while (!pq().PQisBusy(m_conn)) {
            PGresult* next = pq().PQgetResult(m_conn);
            if (!next)
                return answer;
            const bool failed = answer && pq().PQresultStatus(answer) == PGRES_FATAL_ERROR;
            if (failed) {
                pq().PQclear(next);
                continue;
            }
            pq().PQclear(answer);
            answer = next;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting = {pq().PQsocket(m_conn), POLLIN, 0};
        int ready = left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            pq().PQclear(answer);
            giveUpWaiting();
        }
        if (pq().PQconsumeInput(m_conn) == 0) {
            pq().PQclear(answer);
            return nullptr;
        }
    }
}

// The statement may still run, or have committed, in the server: what it did is unknown, as
// when the line breaks. The server is asked to stop it (from a thread of its own, since asking
// may wait on the network too), and the connection is given up, to be made anew by the next
// call.
void PgConnection::giveUpWaiting()
{
    if (PGcancel* cancel = pq().PQgetCancel(m_conn)) {
        std::thread([cancel] {
            char ignored[256];
            pq().PQcancel(cancel, ignored, sizeof ignored);
            pq().PQfreeCancel(cancel);
        }).detach();
    }
    m_broken = true;
    constexpr auto code = static_cast<std::uint16_t>(Status::ConnectionLost);
    throw EngineError(
        Status::ConnectionLost,
        {{code, 0, m_subject},
         {code, 0,
          "The server gave no answer within " + std::to_string(kAnswerWaitSeconds) + " seconds."}});
}

void PgConnection::fail(pg_result* result)
{
    std::string words =
        LibPq::trimmed(result ? pq().PQresultErrorMessage(result) : pq().PQerrorMessage(m_conn));
    if (words.empty())
        words = LibPq::trimmed(pq().PQerrorMessage(m_conn));
    // Copied before the result that holds it is freed.
    const char* field = result ? pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string state = field ? field : "";
    pq().PQclear(result);

    Status status = Status::ServerError;
    bool ownWordsEnough = false;
    if (state.empty() || pq().PQstatus(m_conn) == CONNECTION_BAD) {
        m_broken = true;
        status = Status::ConnectionLost;
    } else {
        for (const ErrorKind& kind : kErrorKinds) {
            if (kind.sqlState == state) {
                status = kind.status;
                ownWordsEnough = kind.ownWordsEnough;
                break;
            }
        }
    }
    std::vector<ErrorEntry> stack{{static_cast<std::uint16_t>(status), 0, m_subject}};
    if (!ownWordsEnough)
        stack.push_back({static_cast<std::uint16_t>(status), 0, words});
    throw EngineError(status, std::move(stack));
}

std::string PgConnection::whereabouts() const
{
    std::string host = pq().PQhost(m_conn) ? pq().PQhost(m_conn) : "";
    std::string port = pq().PQport(m_conn) ? pq().PQport(m_conn) : "";
    return std::string("database ") + pq().PQdb(m_conn) + " on " + host + ":" + port;
}

std::string PgConnection::serverIdentity() const
{
    auto text = [](const char* value) { return std::string(value ? value : ""); };
    return text(pq().PQuser(m_conn)) + "@" + text(pq().PQhost(m_conn)) + ":" +
           text(pq().PQport(m_conn));
}

std::string PgConnection::identifier(const std::string& name) const
{
    std::unique_ptr<char, decltype(pq().PQfreemem)> quoted(
        pq().PQescapeIdentifier(m_conn, name.c_str(), name.size()), pq().PQfreemem);
    if (!quoted)
        throw engineError(Status::Internal, "identifier " + name);
    return quoted.get();
}

} // namespace engine
