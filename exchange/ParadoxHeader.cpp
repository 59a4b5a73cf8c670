/*
 * Reads fixed fields at the start of a Paradox table and checks that the blocks behind them fit
 * together before their links are followed. parse() judges by a few header values alone, so it can
 * also tell the format; problemWith() needs the whole file and returns the first problem as text,
 * or nullopt. recordsInBlocks() follows the links with no checks of its own, so call it only after
 * problemWith() has returned nullopt for the same bytes.
 */
#include "ParadoxHeader.h"

#include <array>
#include <vector>

namespace exchange {
namespace {

constexpr std::size_t kHeaderFieldsEnd =
    0x78; // what parse() reads; older versions' field list starts at 0x58
constexpr std::size_t kBlockHeadSize = 6;
constexpr std::uint8_t kIndexedTable = 0;
constexpr std::uint8_t kPlainTable = 2;
constexpr std::uint32_t kNotEncrypted = 0xFF00FF00;
constexpr std::uint8_t kFirstVersionWithCodePage = 5; // Paradox 4 and later
constexpr std::array<std::uint8_t, 7> kBlockKiB{1, 2, 3, 4, 8, 16, 32};

// Low byte first: 34 12 in the file gives 0x1234. The casts keep bytes from 0x80 up from being
// sign-extended. The caller makes sure that both bytes exist.
std::uint16_t word(std::string_view b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t longWord(std::string_view b, std::size_t at)
{
    return static_cast<std::uint32_t>(word(b, at)) | static_cast<std::uint32_t>(word(b, at + 2))
                                                         << 16;
}

std::int16_t signedWord(std::string_view b, std::size_t at)
{
    return static_cast<std::int16_t>(word(b, at));
}

bool isKnownBlockSize(std::uint8_t kib)
{
    for (std::uint8_t k : kBlockKiB) {
        if (k == kib)
            return true;
    }
    return false;
}

} // namespace

std::optional<ParadoxHeader> ParadoxHeader::parse(std::string_view bytes)
{
    // Covers every fixed offset read below, so none needs its own check.
    if (bytes.size() < kHeaderFieldsEnd)
        return std::nullopt;
    ParadoxHeader h;
    h.recordSize = word(bytes, 0x00);
    h.headerSize = word(bytes, 0x02);
    h.fileType = static_cast<std::uint8_t>(bytes[0x04]);
    const auto blockKiB = static_cast<std::uint8_t>(bytes[0x05]);
    h.recordCount = longWord(bytes, 0x06);
    h.fileBlocks = word(bytes, 0x0C);
    h.firstBlock = word(bytes, 0x0E);
    const std::uint16_t fieldCount = word(bytes, 0x21);
    h.fileVersion = static_cast<std::uint8_t>(bytes[0x39]);

    // With no signature tested, several narrow ranges together tell a table from other data; a
    // single value out of range means nullopt.
    const bool plausible = (h.fileType == kIndexedTable || h.fileType == kPlainTable) &&
                           isKnownBlockSize(blockKiB) && h.recordSize > 0 && fieldCount > 0 &&
                           fieldCount <= 255 && h.fileVersion >= 3 && h.fileVersion <= 12 &&
                           h.headerSize >= kHeaderFieldsEnd;
    if (!plausible)
        return std::nullopt;
    h.blockSize = blockKiB * std::size_t{1024};
    if (h.fileVersion >= kFirstVersionWithCodePage)
        h.codePage = word(bytes, 0x6A);
    return h;
}

std::optional<std::string> ParadoxHeader::problemWith(std::string_view bytes) const
{
    if (bytes.size() < headerSize)
        return "the file ends inside its header";
    const std::uint32_t encryption = longWord(bytes, 0x25);
    const bool extendedHeader = fileVersion >= kFirstVersionWithCodePage;
    if ((encryption != 0 && encryption != kNotEncrypted) ||
        (extendedHeader && longWord(bytes, 0x5C) != 0))
        return "the table is protected by a password, which this import cannot open";
    // This also keeps the subtraction's result at least one record wide, so perBlock below is
    // never 0.
    if (recordSize > blockSize - kBlockHeadSize)
        return "a record is larger than a block";
    return problemWithBlocks(bytes);
}

// Blocks count from 1: with a header of 2048 bytes and blocks of 4096, block 3 starts at 2048 + 2
// * 4096 = 10240. Block 0 means "none" and must not be passed.
std::size_t ParadoxHeader::blockOffset(std::uint16_t block) const
{
    return headerSize + (static_cast<std::size_t>(block) - 1) * blockSize;
}

std::optional<std::string> ParadoxHeader::problemWithBlocks(std::string_view bytes) const
{
    // Once this holds, the head of any block from 1 to fileBlocks can be read without leaving the
    // bytes.
    if (blockOffset(1) + static_cast<std::size_t>(fileBlocks) * blockSize > bytes.size())
        return "the file is shorter than its blocks";
    // Blocks of 4096 bytes with records of 100 hold (4096 - 6) / 100 = 40, so the last record may
    // start at 3900 but not at 4000.
    const std::size_t perBlock = (blockSize - kBlockHeadSize) / recordSize;
    for (std::uint16_t block = 1; block <= fileBlocks; ++block) {
        const std::size_t at = blockOffset(block);
        const std::uint16_t next = word(bytes, at);
        const std::uint16_t previous = word(bytes, at + 2);
        const int lastRecordOffset = signedWord(bytes, at + 4);
        if (next > fileBlocks || previous > fileBlocks)
            return "block " + std::to_string(block) + " points outside the file";
        // The offset is that of the last record's start, counted after the block's head; a
        // negative one marks a block without records and is accepted.
        if (lastRecordOffset >= 0 &&
            (lastRecordOffset % recordSize != 0 ||
             static_cast<std::size_t>(lastRecordOffset) / recordSize >= perBlock))
            return "block " + std::to_string(block) + " claims more records than it can hold";
    }
    // The chain of blocks must reach its end without visiting a block twice. pxlib follows it
    // from the first block whatever the header counts, and frees its block list twice when a
    // block is missing: an empty table must name no first block either.
    std::vector<bool> visited(static_cast<std::size_t>(fileBlocks) + 1, false);
    // The range test comes first because it guards the index into visited and the next link's
    // read. Each step marks a new block, so the walk ends after at most fileBlocks steps.
    for (std::uint16_t block = firstBlock; block != 0; block = word(bytes, blockOffset(block))) {
        if (block > fileBlocks || visited[block])
            return "the chain of blocks loops or leaves the file";
        visited[block] = true;
    }
    if (recordCount > static_cast<std::size_t>(fileBlocks) * perBlock)
        return "the header counts more records than the blocks can hold";
    return std::nullopt;
}

// Counts what the linked blocks hold, independently of the header's recordCount.
std::size_t ParadoxHeader::recordsInBlocks(std::string_view bytes) const
{
    std::size_t count = 0;
    for (std::uint16_t block = firstBlock; block != 0; block = word(bytes, blockOffset(block))) {
        const int lastRecordOffset = signedWord(bytes, blockOffset(block) + 4);
        // The offset names the last record, hence the + 1: offset 300 with records of 100 bytes
        // means 4 records.
        if (lastRecordOffset >= 0)
            count += static_cast<std::size_t>(lastRecordOffset) / recordSize + 1;
    }
    return count;
}

} // namespace exchange
