/*
 * Formats in two passes: one measures the text, the next fills a buffer with room for the
 * terminator; a failed measurement gives an empty string.
 */
#include "Exception.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string FormatMessage(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    // Measuring consumes its argument list, so it works on a copy.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), pattern, args);
    va_end(args);
    return std::string(buffer.data(), static_cast<size_t>(length > 0 ? length : 0));
}
