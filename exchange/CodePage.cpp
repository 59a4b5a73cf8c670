/*
 * Holds one iconv descriptor that converts to UTF-8: the constructor opens it or throws, the
 * destructor closes it, and each toUtf8 call in between reuses it. The descriptor carries
 * conversion state, so two conversions on one object must not overlap.
 */
#include "CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace exchange {
namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

iconv_t openToUtf8(const std::string& name)
{
    return ::iconv_open("UTF-8", name.c_str());
}

} // namespace

CodePage::CodePage(const std::string& name) : m_name(name), m_handle(openToUtf8(name))
{
    // Throwing from the constructor keeps the destructor from running, so iconv_close never gets
    // the failure value.
    if (m_handle == kNoConversion)
        throw std::invalid_argument("unknown character set " + name);
}

CodePage::~CodePage()
{
    ::iconv_close(static_cast<iconv_t>(m_handle));
}

bool CodePage::isKnown(const std::string& name)
{
    iconv_t handle = openToUtf8(name);
    if (handle == kNoConversion)
        return false;
    ::iconv_close(handle);
    return true;
}

std::optional<std::string> CodePage::toUtf8(std::string_view bytes, std::size_t& badOffset)
{
    // The call with null buffers resets the descriptor, as an earlier conversion may have stopped
    // midway.
    iconv_t handle = static_cast<iconv_t>(m_handle);
    ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t written = 0;
    while (true) {
        // Recomputed in each round, because the resize below may move the buffer; `in` and
        // `inLeft` keep their progress.
        char* target = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result = ::iconv(handle, &in, &inLeft, &target, &outLeft);
        written = out.size() - outLeft;
        if (result != static_cast<std::size_t>(-1))
            break;
        if (errno != E2BIG) {
            // EILSEQ, or EINVAL for a sequence cut off at the end: a byte without a character.
            badOffset = static_cast<std::size_t>(in - bytes.data());
            return std::nullopt;
        }
        out.resize(out.size() * 2);
    }
    out.resize(written);
    return out;
}

} // namespace exchange
