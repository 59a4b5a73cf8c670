#pragma once

// A single-byte or other legacy character set, converted to UTF-8 through the C library's iconv.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

class CodePage {
public:
    // `name` as iconv knows it ("CP1254", "CP857", "ISO-8859-9"); throws std::invalid_argument
    // when the system has no such conversion.
    explicit CodePage(const std::string& name);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    static bool isKnown(const std::string& name);

    const std::string& name() const { return m_name; }

    // The text in UTF-8, or nullopt when a byte has no character in this set; `badOffset` then
    // names that byte.
    std::optional<std::string> toUtf8(std::string_view bytes, std::size_t& badOffset);

private:
    std::string m_name;
    void* m_handle; // iconv_t
};

} // namespace exchange
