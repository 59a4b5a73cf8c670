#include "ImportFiles.h"

#include "ExchangeError.h"
#include "FormatDetector.h"

namespace exchange {
namespace {

std::string bytesText(std::uintmax_t bytes)
{
    constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;
    std::string text = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bytes >= 1024 * kMiB && bytes % (1024 * kMiB) == 0)
        return std::to_string(bytes / (1024 * kMiB)) + " GiB (" + text + ")";
    if (bytes >= kMiB && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB (" + text + ")";
    return text;
}

// The first reading: entries counted, not kept.
class Counter : public ReadHandler {
public:
    // Starts from the entries of the files before, so the limit holds for the sum.
    Counter(std::size_t counted, std::size_t limit, std::vector<Notice>& notices)
        : m_count(counted), m_limit(limit), m_notices(notices)
    {
    }

    // Counts before comparing: with a limit of 3 the third entry passes and the fourth throws,
    // named by its own origin.
    void contact(Contact&& contact) override
    {
        if (++m_count > m_limit)
            throw ExchangeError(contact.origin, "too many entries: an import takes at most " +
                                                    std::to_string(m_limit) +
                                                    " entries from all its files together");
    }
    void notice(Notice&& notice) override { m_notices.push_back(std::move(notice)); }
    std::size_t count() const { return m_count; }

private:
    std::size_t m_count;
    std::size_t m_limit;
    std::vector<Notice>& m_notices;
};

// The second reading: entries handed on; the notices were kept the first time.
class Replay : public ReadHandler {
public:
    explicit Replay(const std::function<void(Contact&)>& onContact) : m_onContact(onContact) {}
    void contact(Contact&& contact) override { m_onContact(contact); }
    void notice(Notice&&) override {}

private:
    // Held by reference, so the function must outlive the replay.
    const std::function<void(Contact&)>& m_onContact;
};

} // namespace

ImportFiles::ImportFiles(const std::vector<std::filesystem::path>& files,
                         const ReadOptions& options, const ImportLimits& limits)
{
    std::uintmax_t bytesLeft = limits.maxBytes;
    const std::string tooLarge = "too large: an import reads at most " +
                                 bytesText(limits.maxBytes) + " from all its files together";
    m_files.reserve(files.size());
    for (const std::filesystem::path& path : files) {
        File file{path.string(), ContactFileReader::contentsOf(path, bytesLeft, tooLarge), options};
        // The subtraction relies on contentsOf returning no more than bytesLeft; the type is
        // unsigned.
        bytesLeft -= file.bytes.size();
        // A format given by the caller wins. The detected one is stored with the file, so replay()
        // reads it the same way.
        if (!file.options.format)
            file.options.format = FormatDetector::detect(file.bytes);
        Counter counter(m_entries, limits.maxEntries, m_notices);
        ContactFileReader::read(file.bytes, file.name, file.options, counter);
        m_entries = counter.count();
        m_files.push_back(std::move(file));
    }
}

void ImportFiles::replay(const std::function<void(Contact&)>& onContact)
{
    Replay replay(onContact);
    for (File& file : m_files) {
        ContactFileReader::read(file.bytes, file.name, file.options, replay);
        // Swapping with an empty string gives up the buffer, where clear() could keep its
        // capacity. A second replay would find no bytes.
        std::string().swap(file.bytes);
    }
}

} // namespace exchange
