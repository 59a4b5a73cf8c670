#pragma once

// The header of a Paradox table file (.db) and the chain of its data blocks, read and checked by
// us before the file goes to pxlib: pxlib trusts what a file says, and a damaged or hostile file
// could otherwise keep it reading forever or past its buffers. The layout is the one Paradox 3
// to 7 write: little-endian numbers, a header of `headerSize` bytes, then blocks of
// `maxTableSize` KiB, each with a six-byte head (next block, previous block, offset of its last
// record) before its records.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

struct ParadoxHeader {
    std::uint16_t recordSize = 0;
    std::uint16_t headerSize = 0;
    std::uint8_t fileType = 0;
    std::size_t blockSize = 0;
    std::uint32_t recordCount = 0;
    std::uint16_t fileBlocks = 0;
    std::uint16_t firstBlock = 0;
    std::uint8_t fileVersion = 0;
    std::uint16_t codePage = 0; // 0 when the header names none

    // The header when the first bytes look like a Paradox table, else nullopt. Cheap: for
    // telling the format from the content.
    static std::optional<ParadoxHeader> parse(std::string_view bytes);

    // What is wrong with the file as a whole (encryption, blocks), or nullopt when pxlib may read
    // it. `bytes` is the whole file. The fields are left to pxlib, which knows where each version
    // of the format keeps them.
    std::optional<std::string> problemWith(std::string_view bytes) const;

    // The records the data blocks hold; valid after problemWith() found nothing.
    std::size_t recordsInBlocks(std::string_view bytes) const;

private:
    std::optional<std::string> problemWithBlocks(std::string_view bytes) const;
    std::size_t blockOffset(std::uint16_t block) const;
};

} // namespace exchange
