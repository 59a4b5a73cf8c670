/*
 * Replays the posts of each entry in the order they began, comparing what every stored post had
 * read with what the entry could have held by then, and the last state with the final table.
 * check() groups and sorts the posts, checkEntry() walks one group, and checkRefused() then
 * searches all posts for tags that should not have been written. Histories and possible values are
 * pointers into the posts and snapshots, so those must stay unchanged and alive during the check.
 */
#include "PostAudit.h"

#include <algorithm>
#include <set>

namespace bench {
namespace {

constexpr std::size_t kMostExamples = 10;

std::string described(const std::vector<std::string>& values)
{
    std::string out;
    for (const std::string& value : values)
        out += (out.empty() ? "" : " | ") + value;
    return "[" + out + "]";
}

// Only the descriptions are capped, for all kinds of problem together; the counters go on, so 25
// lost entries still give lost = 25.
void addExample(AuditResult& result, std::string text)
{
    if (result.examples.size() < kMostExamples)
        result.examples.push_back(std::move(text));
}

// What an entry may hold at one point of its history: what the last stored post wrote, or
// what a later post of unknown outcome wrote.
class PossibleValues {
public:
    // `known` is null for an entry that was not in the table before the run; then no values match
    // until a post supplies some.
    explicit PossibleValues(const std::vector<std::string>* known) : m_known(known) {}

    bool contains(const std::vector<std::string>& values) const
    {
        return (m_known && values == *m_known) ||
               std::any_of(m_maybe.begin(), m_maybe.end(),
                           [&](const std::vector<std::string>* maybe) { return values == *maybe; });
    }
    // A stored post replaces whatever was there, so earlier posts of unknown outcome no longer
    // matter. With A known and B possible, an edit may have read either; once C is stored, only C
    // fits.
    void stored(const std::vector<std::string>& values)
    {
        m_known = &values;
        m_maybe.clear();
    }
    void maybeStored(const std::vector<std::string>& values) { m_maybe.push_back(&values); }
    std::string describe() const { return m_known ? described(*m_known) : "no entry"; }

private:
    const std::vector<std::string>* m_known;
    std::vector<const std::vector<std::string>*> m_maybe;
};

} // namespace

PostAudit::PostAudit(const TableSnapshot& before, const TableSnapshot& after)
    : m_before(before), m_after(after)
{
}

AuditResult PostAudit::check(std::vector<PostRecord> posts) const
{
    AuditResult result;
    std::map<std::string, std::vector<const PostRecord*>> byEntry;
    for (const PostRecord& post : posts) {
        byEntry[post.firstName].push_back(&post);
        result.stored += post.outcome == PostOutcome::Stored;
        result.refused += post.outcome == PostOutcome::Refused;
        result.unknown += post.outcome == PostOutcome::Unknown;
    }
    for (auto& [firstName, history] : byEntry) {
        // The posts arrive session by session, so those of an entry that several sessions changed
        // are out of order until sorted.
        std::sort(history.begin(), history.end(),
                  [](const PostRecord* a, const PostRecord* b) { return a->beganNs < b->beganNs; });
        checkEntry(firstName, history, result);
    }
    result.entries = byEntry.size();
    checkRefused(posts, result);
    return result;
}

void PostAudit::checkEntry(const std::string& firstName,
                           const std::vector<const PostRecord*>& history, AuditResult& result) const
{
    auto before = m_before.find(firstName);
    PossibleValues possible(before == m_before.end() ? nullptr : &before->second);
    for (const PostRecord* post : history) {
        if (post->outcome == PostOutcome::Unknown)
            possible.maybeStored(post->after);
        // A refused post leaves the possible values alone, as it should have changed nothing.
        if (post->outcome != PostOutcome::Stored)
            continue;
        // Example: the entry held A, one post stored B, and the next stored C after reading A. A
        // is not B, so the second post counts as an overwrite.
        if (!possible.contains(post->before)) {
            ++result.overwritten;
            addExample(result, firstName + ": post " + post->tag + " edited " +
                                   described(post->before) + " over " + possible.describe());
        }
        // The history goes on from this post even after a mismatch, so one overwrite is not
        // counted again at each later post.
        possible.stored(post->after);
    }
    auto after = m_after.find(firstName);
    // This counts entries, not posts. An entry with nothing but refused posts is checked too, and
    // must still hold its values from before the run.
    if (after == m_after.end() || !possible.contains(after->second)) {
        ++result.lost;
        addExample(result, firstName + ": the table holds " +
                               (after == m_after.end() ? "no entry" : described(after->second)) +
                               " instead of " + possible.describe());
    }
}

// A refused post's tag is unique to it: found in the table, or read by a later edit, it was
// written after all.
void PostAudit::checkRefused(const std::vector<PostRecord>& posts, AuditResult& result) const
{
    std::set<std::string> refusedTags;
    for (const PostRecord& post : posts) {
        if (post.outcome == PostOutcome::Refused)
            refusedTags.insert(post.tag);
    }
    // A set, because several edits may have read the same tag and it should count once.
    std::set<std::string> written;
    auto collect = [&](const std::vector<std::string>& values) {
        for (const std::string& value : values) {
            if (refusedTags.contains(value))
                written.insert(value);
        }
    };
    for (const PostRecord& post : posts) {
        collect(post.before);
        auto after = m_after.find(post.firstName);
        if (after != m_after.end())
            collect(after->second);
    }
    result.refusedButStored = written.size();
    for (const std::string& tag : written)
        addExample(result, "refused post " + tag + " was written");
}

} // namespace bench
