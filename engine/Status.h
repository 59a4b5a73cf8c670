#pragma once

// Every status the storage engine reports, with the engine's own short text. The codes are ours;
// two of them keep the values that callers have always known them by: 0x2108 (the engine could not
// be loaded) and 0x2902 (a password is required).
#include <cstdint>
#include <string_view>

namespace engine {

#define PELINTA_ENGINE_STATUSES(X)                                                                 \
    X(Ok, 0x0000, "")                                                                              \
    X(EngineNotFound, 0x2108, "Cannot load the database engine.")                                  \
    X(EngineInitFailed, 0x2109, "Cannot initialize the database engine.")                          \
    X(DirectoryMissing, 0x2201, "Directory does not exist.")                                       \
    X(TableMissing, 0x2202, "Table does not exist.")                                               \
    X(AccessDenied, 0x2203, "Permission denied.")                                                  \
    X(NotATable, 0x2204, "File is not a phone book table.")                                        \
    X(Corrupt, 0x2205, "Table is corrupt.")                                                        \
    X(TableExists, 0x2206, "Table already exists.")                                                \
    X(UnknownTableType, 0x2207, "Driver not known to system.")                                     \
    X(KeyViolation, 0x2601, "Key violation.")                                                      \
    X(RecordLocked, 0x2602, "Record locked by another user.")                                      \
    X(RecordDeleted, 0x2603, "Record deleted by another user.")                                    \
    X(ReadOnly, 0x2604, "Table is read only.")                                                     \
    X(Busy, 0x2605, "Table is busy.")                                                              \
    X(RecordChanged, 0x2606, "Record changed by another user.")                                    \
    X(DiskFull, 0x2801, "Disk is full.")                                                           \
    X(IoError, 0x2802, "I/O error.")                                                               \
    X(ServerUnreachable, 0x2803, "Cannot connect to the database server.")                         \
    X(ConnectionLost, 0x2804, "Connection to the database server lost.")                           \
    X(ServerError, 0x2805, "The database server refused the request.")                             \
    X(PasswordRequired, 0x2902, "Password required.")                                              \
    X(Internal, 0x2F01, "Internal engine error.")

enum class Status : std::uint16_t {
#define PELINTA_STATUS_ENUM(name, code, text) name = code,
    PELINTA_ENGINE_STATUSES(PELINTA_STATUS_ENUM)
#undef PELINTA_STATUS_ENUM
};

// The engine's text for a status code; empty for codes the engine does not know.
std::string_view statusText(std::uint16_t code);
inline std::string_view statusText(Status status)
{
    return statusText(static_cast<std::uint16_t>(status));
}

} // namespace engine
