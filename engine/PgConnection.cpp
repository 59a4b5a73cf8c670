#include "PgConnection.h"

#include "EngineError.h"

#include "LibPq.h"

#include <cctype>
#include <cerrno>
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

std::string trimmedMessage(const char* text)
{
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

} // namespace

PgConnection::PgConnection(const std::string& conninfo, const std::string& password)
{
    // Keywords are applied in order: the ones after "dbname" (which holds the whole string and
    // is expanded in its place) win over it, the ones before it give way to it.
    const char* keywords[] = {"connect_timeout",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "dbname",
                              "client_encoding",
                              password.empty() ? nullptr : "password",
                              nullptr};
    const char* values[] = {
        "5", "1", "5", "2", "2", "10000", conninfo.c_str(), "UTF8", password.c_str(), nullptr};
    m_conn = pq().PQconnectStartParams(keywords, values, 1);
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
    std::string verbose = trimmedMessage(pq().PQerrorMessage(m_conn));
    if (verbose.empty())
        verbose = "timeout expired"; // libpq's own words for it
    Status status =
        refusedForPassword(m_conn, verbose) ? Status::PasswordRequired : Status::ServerUnreachable;
    pq().PQfinish(m_conn);
    m_conn = nullptr;
    throw engineError(status, withoutDiagnostics(verbose));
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
void PgConnection::configureSession()
{
    execScript("SET statement_timeout = '15s'");
}

bool PgConnection::isLost() const
{
    return m_broken || pq().PQstatus(m_conn) == CONNECTION_BAD;
}

void PgConnection::ensureConnected()
{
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
                            trimmedMessage(pq().PQerrorMessage(m_conn))}});
    }
    ++m_generation;
    configureSession();
}

PgResult PgConnection::exec(const std::string& sql,
                            const std::vector<std::optional<std::string>>& params)
{
    ensureConnected();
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
        trimmedMessage(result ? pq().PQresultErrorMessage(result) : pq().PQerrorMessage(m_conn));
    if (words.empty())
        words = trimmedMessage(pq().PQerrorMessage(m_conn));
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

std::string PgConnection::identifier(const std::string& name) const
{
    std::unique_ptr<char, decltype(pq().PQfreemem)> quoted(
        pq().PQescapeIdentifier(m_conn, name.c_str(), name.size()), pq().PQfreemem);
    if (!quoted)
        throw engineError(Status::Internal, "identifier " + name);
    return quoted.get();
}

} // namespace engine
