#include "ContactFileReader.h"

#include "CsvReader.h"
#include "ExchangeError.h"
#include "FormatDetector.h"
#include "ParadoxReader.h"
#include "VCardReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace exchange {

std::string ContactFileReader::contentsOf(const std::filesystem::path& file,
                                          std::uintmax_t maxBytes, const std::string& tooLarge)
{
    const std::string name = file.string();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ExchangeError({name, 0}, std::string("cannot be read: ") + std::strerror(errno));
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw ExchangeError({name, 0}, std::string("cannot be read: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        throw ExchangeError({name, 0}, "is a directory, not a file");
    // A regular file's size is known: one past the limit is refused unread, and one within it
    // is read into a buffer of its size (and a chunk more, so that the read that finds its end
    // fits too). Pipes and special files tell no size: they are read in blocks up to one byte
    // past the limit, joined at the end.
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    const bool regular = S_ISREG(info.st_mode);
    std::size_t size = 0;
    if (regular) {
        const auto known = static_cast<std::uintmax_t>(info.st_size);
        if (known > maxBytes)
            throw ExchangeError({name, 0}, tooLarge);
        size = static_cast<std::size_t>(known);
    }
    std::vector<std::string> blocks;
    std::uintmax_t total = 0;
    while (true) {
        // A new block starts when the current one lacks room for a whole chunk, so the resize
        // below never reallocates. For a regular file of 100000 bytes the first block reserves
        // 165536: reads of 65536 and 34464 bytes leave 65536 free, just enough for the read that
        // returns 0, and one block suffices.
        if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < kChunk) {
            blocks.emplace_back();
            blocks.back().reserve(regular && blocks.size() == 1 ? size + kChunk : 64 * kChunk);
        }
        std::string& block = blocks.back();
        const std::size_t had = block.size();
        block.resize(had + kChunk);
        const ssize_t got = ::read(fd, block.data() + had, kChunk);
        // Saved at once, since the resize that follows could change errno.
        const int error = errno;
        // Cuts the block back to the bytes that arrived; a failed read counts as 0, so a retry
        // after EINTR starts at the same place.
        block.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && error == EINTR)
            continue;
        if (got < 0)
            throw ExchangeError({name, 0}, std::string("could not be read to its end: ") +
                                               std::strerror(error));
        total += static_cast<std::uintmax_t>(got);
        // Also catches a regular file that has grown since fstat.
        if (total > maxBytes)
            throw ExchangeError({name, 0}, tooLarge);
        if (got == 0)
            break;
    }
    // The usual case for a regular file: the buffer is moved out, not copied.
    if (blocks.size() == 1)
        return std::move(blocks.front());
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(total));
    for (std::string& block : blocks) {
        bytes += block;
        // Frees each block once it is copied, so the data is not held twice until the end.
        std::string().swap(block);
    }
    return bytes;
}

ReadResult ContactFileReader::read(const std::filesystem::path& file, const ReadOptions& options)
{
    const std::string bytes =
        contentsOf(file, kMaxFileSize, "is larger than 1 GiB; that is no phone book");
    return read(bytes, file.string(), options);
}

ReadResult ContactFileReader::read(std::string_view bytes, const std::string& fileName,
                                   const ReadOptions& options)
{
    ReadResult result;
    ReadCollector collector(result);
    read(bytes, fileName, options, collector);
    return result;
}

void ContactFileReader::read(std::string_view bytes, const std::string& fileName,
                             const ReadOptions& options, ReadHandler& handler)
{
    switch (options.format.value_or(FormatDetector::detect(bytes))) {
    case Format::VCard:
        return VCardReader::read(bytes, fileName, handler);
    case Format::Csv:
        return CsvReader::read(bytes, fileName, options.csv, handler);
    case Format::Paradox:
        return ParadoxReader::read(bytes, fileName, handler);
    }
    throw ExchangeError({fileName, 0}, "unknown format");
}

} // namespace exchange
