#include "PgConnection.h"

#include "ConnectionString.h"
#include "EngineError.h"
#include "PasswordRequiredError.h"

#include "LibPq.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string_view>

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
        configureSession();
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
// with an error instead of holding the program. The phone book's statements take milliseconds.
//
// The server's side of the line is watched too: a PC that vanishes (switched off, cable pulled)
// never closes its connection, and its session would hold its record locks until the server's
// TCP gives up, by default after two hours. With these the server gives up after 25 seconds of
// silence, or of data it cannot get through, without any setting on the server. They have no
// effect on a Unix socket.
void PgConnection::configureSession()
{
    PGresult* result =
        pq().PQexec(m_conn, "SET statement_timeout = '15s'; "
                            "SET tcp_keepalives_idle = 10; "
                            "SET tcp_keepalives_interval = 5; "
                            "SET tcp_keepalives_count = 3; "
                            "SET tcp_user_timeout = 25000; "
                            "SELECT pid, (extract(epoch FROM backend_start) * 1000000)::bigint "
                            "FROM pg_stat_activity WHERE pid = pg_backend_pid()");
    if (pq().PQresultStatus(result) != PGRES_TUPLES_OK)
        fail(result);
    PgResult session(result);
    m_session = {};
    if (session.rows() == 1)
        m_session = {static_cast<int>(session.int64(0, 0)), session.text(0, 1)};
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
    const Session previous = m_session;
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
    ++m_generation;
    configureSession();
    endSession(previous);
}

// A connection that broke on our side (a network that went down and came back) may leave its
// session alive in the server for a while, holding our record locks against us. It is ended, and
// waited for, so that the locks can be taken again at once. A session is ours to end: the
// server lets a role end its own.
void PgConnection::endSession(const Session& session)
{
    if (session.pid == 0 || session.pid == m_session.pid)
        return;
    constexpr const char* kWaitMilliseconds = "5000";
    try {
        exec("SELECT pg_terminate_backend(pid, " + std::string(kWaitMilliseconds) +
                 ") FROM pg_stat_activity WHERE pid = $1 "
                 "AND (extract(epoch FROM backend_start) * 1000000)::bigint = $2",
             {std::to_string(session.pid), session.startedMicroseconds});
    } catch (const EngineError& error) {
        // The locks the old session may hold are asked for again anyway, and refused if held.
        if (error.status() == Status::ConnectionLost)
            throw;
    }
}

PgResult PgConnection::exec(const std::string& sql,
                            const std::vector<std::optional<std::string>>& params)
{
    ensureConnected();
    return send(sql, params);
}

PgResult PgConnection::execInSession(int generation, const std::string& sql,
                                     const std::vector<std::optional<std::string>>& params)
{
    if (!m_broken && closedByServer())
        m_broken = true;
    if (isLost() || generation != m_generation) {
        throw EngineError(Status::ConnectionLost,
                          {{static_cast<std::uint16_t>(Status::ConnectionLost), 0, m_subject}});
    }
    return send(sql, params);
}

PgResult PgConnection::send(const std::string& sql,
                            const std::vector<std::optional<std::string>>& params)
{
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::optional<std::string>& param : params)
        values.push_back(param ? param->c_str() : nullptr);
    PGresult* result = pq().PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()),
                                         nullptr, values.data(), nullptr, nullptr, 0);
    ExecStatusType status = pq().PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(result);
    return PgResult(result);
}

void PgConnection::execScript(const std::string& sql)
{
    ensureConnected();
    PGresult* result = pq().PQexec(m_conn, sql.c_str());
    ExecStatusType status = pq().PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(result);
    pq().PQclear(result);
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
