#include "PostAudit.h"

#include <gtest/gtest.h>

using bench::AuditResult;
using bench::PostAudit;
using bench::PostOutcome;
using bench::PostRecord;
using bench::TableSnapshot;

namespace {

using Values = std::vector<std::string>;

const Values kAsGenerated = {"Ayşe", "Kaya", "0212 000", "0532 000"};

// One entry, Ayşe, edited by posts that each change one number.
PostRecord post(std::string tag, std::int64_t began, PostOutcome outcome, Values before,
                Values after)
{
    return {"Ayşe", std::move(tag), began, outcome, std::move(before), std::move(after)};
}

Values with(Values values, std::size_t field, std::string value)
{
    values[field] = std::move(value);
    return values;
}

const Values kFirst = with(kAsGenerated, 2, "o1.1");
const Values kSecond = with(kFirst, 3, "o2.1");

struct AuditCase {
    const char* name;
    std::vector<PostRecord> posts;
    Values stored; // the entry at the end
    std::size_t lost, overwritten, refusedButStored;
};

class PostAuditCases : public testing::TestWithParam<AuditCase> {};

TEST_P(PostAuditCases, FindsWhatTheTableLost)
{
    const AuditCase& c = GetParam();
    TableSnapshot before = {{"Ayşe", kAsGenerated}};
    TableSnapshot after = {{"Ayşe", c.stored}};
    AuditResult result = PostAudit(before, after).check(c.posts);
    EXPECT_EQ(result.lost, c.lost);
    EXPECT_EQ(result.overwritten, c.overwritten);
    EXPECT_EQ(result.refusedButStored, c.refusedButStored);
    EXPECT_EQ(result.clean(), c.lost + c.overwritten + c.refusedButStored == 0);
    EXPECT_EQ(result.examples.empty(), result.clean());
}

INSTANTIATE_TEST_SUITE_P(
    Office, PostAuditCases,
    testing::Values(
        AuditCase{"ChainOfStoredPosts",
                  // Listed out of order: the audit orders them by when they began.
                  {post("o2.1", 20, PostOutcome::Stored, kFirst, kSecond),
                   post("o1.1", 10, PostOutcome::Stored, kAsGenerated, kFirst)},
                  kSecond,
                  0,
                  0,
                  0},
        AuditCase{"LastPostMissing",
                  {post("o1.1", 10, PostOutcome::Stored, kAsGenerated, kFirst),
                   post("o2.1", 20, PostOutcome::Stored, kFirst, kSecond)},
                  kFirst,
                  1,
                  0,
                  0},
        AuditCase{"TableBackToTheStart",
                  {post("o1.1", 10, PostOutcome::Stored, kAsGenerated, kFirst)},
                  kAsGenerated,
                  1,
                  0,
                  0},
        // Two edits of one entry at once: the second wrote the first number back unseen.
        AuditCase{
            "SecondEditMissedTheFirst",
            {post("o1.1", 10, PostOutcome::Stored, kAsGenerated, kFirst),
             post("o2.1", 20, PostOutcome::Stored, kAsGenerated, with(kAsGenerated, 3, "o2.1"))},
            with(kAsGenerated, 3, "o2.1"),
            0,
            1,
            0},
        AuditCase{"RefusedPostNotWritten",
                  {post("o1.1", 10, PostOutcome::Stored, kAsGenerated, kFirst),
                   post("o2.1", 20, PostOutcome::Refused, kFirst, kSecond)},
                  kFirst,
                  0,
                  0,
                  0},
        AuditCase{"RefusedPostWrittenAnyway",
                  {post("o1.1", 10, PostOutcome::Stored, kAsGenerated, kFirst),
                   post("o2.1", 20, PostOutcome::Refused, kFirst, kSecond)},
                  kSecond,
                  1,
                  0,
                  1},
        AuditCase{"RefusedPostSeenByALaterEdit",
                  {post("o1.1", 10, PostOutcome::Refused, kAsGenerated, kFirst),
                   post("o2.1", 20, PostOutcome::Stored, kFirst, kSecond)},
                  kSecond,
                  0,
                  1,
                  1},
        // A post that failed on a lost connection may have been written, or not.
        AuditCase{"UnknownPostWritten",
                  {post("o1.1", 10, PostOutcome::Unknown, kAsGenerated, kFirst),
                   post("o2.1", 20, PostOutcome::Stored, kFirst, kSecond)},
                  kSecond,
                  0,
                  0,
                  0},
        AuditCase{"UnknownPostNotWritten",
                  {post("o1.1", 10, PostOutcome::Stored, kAsGenerated, kFirst),
                   post("o2.1", 20, PostOutcome::Unknown, kFirst, kSecond)},
                  kFirst,
                  0,
                  0,
                  0},
        AuditCase{"UnknownPostLastAndWritten",
                  {post("o1.1", 10, PostOutcome::Stored, kAsGenerated, kFirst),
                   post("o2.1", 20, PostOutcome::Unknown, kFirst, kSecond)},
                  kSecond,
                  0,
                  0,
                  0}),
    [](const testing::TestParamInfo<AuditCase>& info) { return std::string(info.param.name); });

TEST(PostAudit, EntryGoneFromTheTableIsLost)
{
    TableSnapshot before = {{"Ayşe", kAsGenerated}};
    TableSnapshot after;
    AuditResult result = PostAudit(before, after)
                             .check({post("o1.1", 10, PostOutcome::Stored, kAsGenerated, kFirst)});
    EXPECT_EQ(result.lost, 1u);
    EXPECT_EQ(result.entries, 1u);
    EXPECT_EQ(result.stored, 1u);
}

} // namespace
