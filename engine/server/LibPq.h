#pragma once

// libpq, loaded the first time a program reaches a server. Linked in, it would bring two dozen
// libraries (TLS, Kerberos, LDAP) into every start of the program, costing milliseconds and
// megabytes to the many who keep their phone book in a file. Callers use the functions through
// the one instance: LibPq::instance().PQexec(...).
#include <libpq-fe.h>

#include <string>

#define PELINTA_LIBPQ_FUNCTIONS(X)                                                                 \
    X(PQbackendPID)                                                                                \
    X(PQcancel)                                                                                    \
    X(PQclear)                                                                                     \
    X(PQcmdTuples)                                                                                 \
    X(PQconndefaults)                                                                              \
    X(PQconnectPoll)                                                                               \
    X(PQconnectStartParams)                                                                        \
    X(PQconnectionNeedsPassword)                                                                   \
    X(PQconnectionUsedPassword)                                                                    \
    X(PQconninfoFree)                                                                              \
    X(PQconninfoParse)                                                                             \
    X(PQconsumeInput)                                                                              \
    X(PQdb)                                                                                        \
    X(PQerrorMessage)                                                                              \
    X(PQescapeIdentifier)                                                                          \
    X(PQexec)                                                                                      \
    X(PQexecParams)                                                                                \
    X(PQfinish)                                                                                    \
    X(PQfreemem)                                                                                   \
    X(PQfreeCancel)                                                                                \
    X(PQgetCancel)                                                                                 \
    X(PQgetResult)                                                                                 \
    X(PQgetisnull)                                                                                 \
    X(PQgetlength)                                                                                 \
    X(PQgetvalue)                                                                                  \
    X(PQhost)                                                                                      \
    X(PQisBusy)                                                                                    \
    X(PQntuples)                                                                                   \
    X(PQport)                                                                                      \
    X(PQreset)                                                                                     \
    X(PQresultErrorField)                                                                          \
    X(PQresultErrorMessage)                                                                        \
    X(PQresultStatus)                                                                              \
    X(PQsendQuery)                                                                                 \
    X(PQsendQueryParams)                                                                           \
    X(PQsetErrorVerbosity)                                                                         \
    X(PQsetNoticeProcessor)                                                                        \
    X(PQsocket)                                                                                    \
    X(PQstatus)                                                                                    \
    X(PQuser)

namespace engine {

class LibPq {
public:
    // Loads the library on first use; throws EngineError (ServerUnreachable) when it is missing
    // or lacks a function.
    static const LibPq& instance();
    // libpq's message text without the line break and blanks it ends with.
    static std::string trimmed(const char* message);

#define PELINTA_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
    PELINTA_LIBPQ_FUNCTIONS(PELINTA_LIBPQ_POINTER)
#undef PELINTA_LIBPQ_POINTER

private:
    LibPq() = default;
    static LibPq load();
};

} // namespace engine
