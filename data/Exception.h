#pragma once

// The exception classes of the data layer. Every failure the windows may show is an Exception;
// the application shows its message in the error box, except for EAbort, which is dropped
// without a word.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}

    std::string Message() const { return what(); }
};

// The silent exception: aborts an operation without an error box.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// A check of the data layer itself failed (wrong state, missing field or index ...).
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// printf-style message built from one of the layer's message patterns.
std::string FormatMessage(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
