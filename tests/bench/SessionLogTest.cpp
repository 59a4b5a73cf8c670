#include "SessionLog.h"

#include "TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

using bench::Operation;
using bench::PostOutcome;
using bench::SessionLog;

namespace {

SessionLog sampleLog()
{
    SessionLog log;
    for (int ms = 1; ms <= 100; ++ms)
        log.addLatency(Operation::Locate, ms / 1000.0);
    log.addLatency(Operation::Post, 0.004);
    log.addRefusal(Operation::Edit);
    log.addError(Operation::Post, "Connection to the database server lost.");
    log.addPost({"Ayşe",
                 "o3.1",
                 123456789012,
                 PostOutcome::Refused,
                 {"Ayşe", "", "1", "2"},
                 {"Ayşe", "", "o3.1", "2"}});
    return log;
}

TEST(SessionLog, PercentilesAreNearestRank)
{
    SessionLog log = sampleLog();
    EXPECT_FLOAT_EQ(log.percentileMs(Operation::Locate, 0.5), 50);
    EXPECT_FLOAT_EQ(log.percentileMs(Operation::Locate, 0.99), 99);
    EXPECT_FLOAT_EQ(log.percentileMs(Operation::Locate, 1.0), 100);
    EXPECT_EQ(log.percentileMs(Operation::Open, 0.99), 0);
}

TEST(SessionLog, SavedLogLoadsAndMergesWhole)
{
    TempDir dir;
    sampleLog().save(dir / "session");
    SessionLog merged = sampleLog();
    merged.merge(SessionLog::load(dir / "session"));

    EXPECT_EQ(merged.count(Operation::Locate), 200u);
    EXPECT_EQ(merged.count(Operation::Post), 2u);
    EXPECT_EQ(merged.operations(), 202u);
    EXPECT_EQ(merged.refusals(), 2u);
    EXPECT_EQ(merged.errors(), 2u);
    ASSERT_EQ(merged.posts().size(), 2u);
    const bench::PostRecord& loaded = merged.posts()[1];
    EXPECT_EQ(loaded.firstName, "Ayşe");
    EXPECT_EQ(loaded.tag, "o3.1");
    EXPECT_EQ(loaded.beganNs, 123456789012);
    EXPECT_EQ(loaded.outcome, PostOutcome::Refused);
    EXPECT_EQ(loaded.before, (std::vector<std::string>{"Ayşe", "", "1", "2"}));
    EXPECT_EQ(loaded.after, (std::vector<std::string>{"Ayşe", "", "o3.1", "2"}));
}

// A session that died while saving leaves a cut file, which must not pass for a short log.
TEST(SessionLog, CutFileIsRefused)
{
    TempDir dir;
    sampleLog().save(dir / "session");
    std::filesystem::resize_file(dir / "session", std::filesystem::file_size(dir / "session") - 3);
    EXPECT_THROW(SessionLog::load(dir / "session"), std::runtime_error);
}

} // namespace
