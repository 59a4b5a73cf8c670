/*
 * Gathers the latencies, refusals, errors and posts of a session, merges the logs of many, and
 * carries a log from one process to another in a binary file. The file has no field names, so
 * save() and load() must go through the same fields in the same order; a change to one needs the
 * same change in the other. Whatever varies in length is preceded by its count, and an end mark
 * closes the file. Both directions throw when the file cannot be written or read in full.
 */
#include "SessionLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace bench {
namespace {

// The file is read back only by the process that started the session, on the same machine:
// integers are written as they lie in memory.
constexpr std::uint64_t kEndMark = 0x4F4646494345454EULL;

// Single writes are not checked: the stream remembers a failure, even one from opening the file,
// and good() reports it at the end.
class Writer {
public:
    explicit Writer(const std::filesystem::path& file) : m_out(file, std::ios::binary) {}

    void number(std::uint64_t value) { m_out.write(reinterpret_cast<const char*>(&value), 8); }
    void text(const std::string& value)
    {
        // With the length in front, a text may hold any bytes, line breaks included. "abc" takes 8
        // + 3 = 11 bytes.
        number(value.size());
        m_out.write(value.data(), static_cast<std::streamsize>(value.size()));
    }
    void texts(const std::vector<std::string>& values)
    {
        number(values.size());
        for (const std::string& value : values)
            text(value);
    }
    void floats(const std::vector<float>& values)
    {
        number(values.size());
        m_out.write(reinterpret_cast<const char*>(values.data()),
                    static_cast<std::streamsize>(values.size() * sizeof(float)));
    }
    // Flushes before asking, since buffered data may meet a full disk only then.
    bool good() { return m_out.flush().good(); }

private:
    std::ofstream m_out;
};

// The mirror of Writer: each method reads what its namesake wrote. A short read throws instead of
// returning partial values, and file_size() throws when the file is not there.
class Reader {
public:
    explicit Reader(const std::filesystem::path& file)
        : m_in(file, std::ios::binary), m_file(file), m_size(std::filesystem::file_size(file))
    {
    }

    std::uint64_t number()
    {
        std::uint64_t value = 0;
        read(reinterpret_cast<char*>(&value), 8);
        return value;
    }
    std::string text()
    {
        std::string value(count(), '\0');
        read(value.data(), value.size());
        return value;
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> values(count());
        for (std::string& value : values)
            value = text();
        return values;
    }
    std::vector<float> floats()
    {
        std::vector<float> values(count());
        read(reinterpret_cast<char*>(values.data()), values.size() * sizeof(float));
        return values;
    }

private:
    // A count larger than the file is a damaged file, not a reason to allocate.
    std::size_t count()
    {
        // The limit is a coarse one: in a 100-byte file a count of 5000 stops here, while a count
        // of 90 passes and fails in read() if the bytes run out.
        std::uint64_t value = number();
        if (value > m_size)
            fail();
        return static_cast<std::size_t>(value);
    }
    void read(char* data, std::size_t size)
    {
        if (!m_in.read(data, static_cast<std::streamsize>(size)))
            fail();
    }
    [[noreturn]] void fail() const
    {
        throw std::runtime_error("session log " + m_file.string() + " is incomplete");
    }

    std::ifstream m_in;
    std::filesystem::path m_file;
    std::uintmax_t m_size;
};

// The operation's value is the index into the per-operation arrays, so it must be below
// kOperations.
std::size_t indexOf(Operation operation)
{
    return static_cast<std::size_t>(operation);
}

} // namespace

const char* operationName(Operation operation)
{
    switch (operation) {
    case Operation::Open:
        return "Open";
    case Operation::Locate:
        return "Locate";
    case Operation::Step:
        return "Step";
    case Operation::Edit:
        return "Edit";
    case Operation::Post:
        return "Post";
    case Operation::Count:
        break;
    }
    return "?";
}

// Takes seconds but keeps milliseconds: 0.0125 becomes 12.5.
void SessionLog::addLatency(Operation operation, double seconds)
{
    m_latencyMs[indexOf(operation)].push_back(static_cast<float>(seconds * 1000.0));
}

void SessionLog::addRefusal(Operation operation)
{
    ++m_refusals[indexOf(operation)];
}

// Equal messages share one counter per operation, so an error repeated a thousand times takes one
// entry, and the same text from Edit and from Post stays apart.
void SessionLog::addError(Operation operation, const std::string& message)
{
    ++m_errorMessages[std::string(operationName(operation)) + ": " + message];
}

// Samples are appended rather than summarised, so percentiles of the merged log are taken over all
// the sessions' calls. The posts are moved out of `other`, which should not be used afterwards.
void SessionLog::merge(SessionLog&& other)
{
    for (std::size_t i = 0; i < kOperations; ++i) {
        m_latencyMs[i].insert(m_latencyMs[i].end(), other.m_latencyMs[i].begin(),
                              other.m_latencyMs[i].end());
        m_refusals[i] += other.m_refusals[i];
    }
    for (const auto& [message, times] : other.m_errorMessages)
        m_errorMessages[message] += times;
    std::move(other.m_posts.begin(), other.m_posts.end(), std::back_inserter(m_posts));
}

// Counts latency samples. OfficeSession adds one for a refused call as well, but none for a failed
// call or one begun during the warm-up.
std::size_t SessionLog::count(Operation operation) const
{
    return m_latencyMs[indexOf(operation)].size();
}

std::size_t SessionLog::operations() const
{
    std::size_t total = 0;
    for (const std::vector<float>& samples : m_latencyMs)
        total += samples.size();
    return total;
}

// Nearest rank: the smallest sample that at least `fraction` of all samples do not exceed.
double SessionLog::percentileMs(Operation operation, double fraction) const
{
    // A copy, because nth_element reorders what it works on and the log stays as it is.
    std::vector<float> samples = m_latencyMs[indexOf(operation)];
    if (samples.empty())
        return 0;
    // 50 samples at 0.99 give 49.5, so rank 50 and index 49, the largest. A fraction of 0 gives
    // rank 0, which is raised to 1 for the smallest sample. The fraction must not exceed 1, or the
    // index would run past the end.
    std::size_t rank = static_cast<std::size_t>(std::ceil(fraction * double(samples.size())));
    auto nth = samples.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(rank, 1) - 1);
    std::nth_element(samples.begin(), nth, samples.end());
    return *nth;
}

// Refusals during the warm-up are included although their latencies are not, so this is no subset
// of operations().
std::size_t SessionLog::refusals() const
{
    std::size_t total = 0;
    for (std::size_t refused : m_refusals)
        total += refused;
    return total;
}

// Adds up the occurrences, not the number of different messages.
std::size_t SessionLog::errors() const
{
    std::size_t total = 0;
    for (const auto& [message, times] : m_errorMessages)
        total += times;
    return total;
}

void SessionLog::save(const std::filesystem::path& file) const
{
    Writer out(file);
    for (std::size_t i = 0; i < kOperations; ++i) {
        out.floats(m_latencyMs[i]);
        out.number(m_refusals[i]);
    }
    out.number(m_errorMessages.size());
    for (const auto& [message, times] : m_errorMessages) {
        out.text(message);
        out.number(times);
    }
    out.number(m_posts.size());
    for (const PostRecord& post : m_posts) {
        out.text(post.firstName);
        out.text(post.tag);
        // Signed values pass through the unsigned type and come back unchanged when load() casts
        // them again.
        out.number(static_cast<std::uint64_t>(post.beganNs));
        out.number(static_cast<std::uint64_t>(post.outcome));
        out.texts(post.before);
        out.texts(post.after);
    }
    // Written last, so that load() can tell it has arrived exactly where save() stopped.
    out.number(kEndMark);
    if (!out.good())
        throw std::runtime_error("cannot write session log " + file.string());
}

SessionLog SessionLog::load(const std::filesystem::path& file)
{
    Reader in(file);
    SessionLog log;
    for (std::size_t i = 0; i < kOperations; ++i) {
        log.m_latencyMs[i] = in.floats();
        log.m_refusals[i] = in.number();
    }
    // The count is read once, and each round then takes one message with its number of
    // occurrences.
    for (std::uint64_t n = in.number(); n > 0; --n) {
        std::string message = in.text();
        log.m_errorMessages[message] = in.number();
    }
    for (std::uint64_t n = in.number(); n > 0; --n) {
        PostRecord post;
        post.firstName = in.text();
        post.tag = in.text();
        post.beganNs = static_cast<std::int64_t>(in.number());
        post.outcome = static_cast<PostOutcome>(in.number());
        post.before = in.texts();
        post.after = in.texts();
        log.m_posts.push_back(std::move(post));
    }
    // A file cut short already fails in the reads above. This catches one whose counts could all
    // be read but led to the wrong place.
    if (in.number() != kEndMark)
        throw std::runtime_error("session log " + file.string() + " is incomplete");
    return log;
}

} // namespace bench
