#pragma once

// What one simulated program of the office benchmark measured, and what it believes it stored.
// Each session runs in a process of its own and saves its log to a file; the benchmark loads
// them all, merges their figures and hands every post to PostAudit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

enum class Operation { Open, Locate, Step, Edit, Post, Count };

const char* operationName(Operation operation);

// A post's fate as its session saw it. Unknown: the post failed for another reason than a
// refusal (a lost connection, say), so it may or may not have been written.
enum class PostOutcome : std::uint8_t { Stored, Refused, Unknown };

struct PostRecord {
    std::string firstName;    // the entry's key; the benchmark never changes it
    std::string tag;          // unique to the run, session and post, written into one field
    std::int64_t beganNs = 0; // steady clock, which every process on the machine shares
    PostOutcome outcome = PostOutcome::Unknown;
    std::vector<std::string> before; // the entry as Edit read it, in the table's field order
    std::vector<std::string> after;  // the entry as Post wrote it
};

class SessionLog {
public:
    void addLatency(Operation operation, double seconds);
    void addRefusal(Operation operation);
    void addError(Operation operation, const std::string& message);
    void addPost(PostRecord post) { m_posts.push_back(std::move(post)); }
    // Adds everything `other` holds to this log.
    void merge(SessionLog&& other);

    std::size_t count(Operation operation) const;
    std::size_t operations() const;
    // The latency under which `fraction` of the operation's calls finished, in milliseconds.
    double percentileMs(Operation operation, double fraction) const;
    std::size_t refusals() const;
    std::size_t errors() const;
    const std::map<std::string, std::size_t>& errorMessages() const { return m_errorMessages; }
    const std::vector<PostRecord>& posts() const { return m_posts; }

    void save(const std::filesystem::path& file) const;
    // Throws std::runtime_error on a file that save() did not finish.
    static SessionLog load(const std::filesystem::path& file);

private:
    static constexpr std::size_t kOperations = static_cast<std::size_t>(Operation::Count);

    std::array<std::vector<float>, kOperations> m_latencyMs;
    std::array<std::size_t, kOperations> m_refusals{};
    std::map<std::string, std::size_t> m_errorMessages; // "Operation: message" -> times
    std::vector<PostRecord> m_posts;
};

} // namespace bench
