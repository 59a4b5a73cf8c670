#include "ContactFileReader.h"

#include "CsvReader.h"
#include "ExchangeError.h"
#include "FormatDetector.h"
#include "ParadoxReader.h"
#include "VCardReader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace exchange {
namespace {

std::string contentsOf(const std::filesystem::path& file)
{
    const std::string name = file.string();
    std::error_code error;
    if (std::filesystem::is_directory(file, error))
        throw ExchangeError({name, 0}, "is a directory, not a file");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ExchangeError({name, 0}, std::string("cannot be read: ") + std::strerror(errno));
    // Read in chunks up to one byte past the limit rather than trusting the size the system
    // tells (pipes and special files have none).
    std::string bytes;
    std::vector<char> chunk(std::size_t{1} << 16);
    while (in && bytes.size() <= ContactFileReader::kMaxFileSize) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (bytes.size() > ContactFileReader::kMaxFileSize)
        throw ExchangeError({name, 0}, "is larger than 1 GiB; that is no phone book");
    if (in.bad())
        throw ExchangeError({name, 0}, "could not be read to its end");
    return bytes;
}

} // namespace

ReadResult ContactFileReader::read(const std::filesystem::path& file, const ReadOptions& options)
{
    const std::string bytes = contentsOf(file);
    return read(bytes, file.string(), options);
}

ReadResult ContactFileReader::read(std::string_view bytes, const std::string& fileName,
                                   const ReadOptions& options)
{
    switch (options.format.value_or(FormatDetector::detect(bytes))) {
    case Format::VCard:
        return VCardReader::read(bytes, fileName);
    case Format::Csv:
        return CsvReader::read(bytes, fileName, options.csv);
    case Format::Paradox:
        return ParadoxReader::read(bytes, fileName);
    }
    throw ExchangeError({fileName, 0}, "unknown format");
}

} // namespace exchange
