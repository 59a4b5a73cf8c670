// Exports are private and whole: the file is its owner's only, appears only once every entry is
// on the disk, and a failure of any kind, the store's own mid-way included, leaves no trace.
#include "ExportFile.h"
#include "EngineError.h"
#include "Store.h"
#include "StoreExport.h"
#include "SyncLedger.h"
#include "TempDir.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

using exchange::StoreExport;

namespace {

namespace fs = std::filesystem;

// A phone book of `rows` entries whose scan fails after `failAfter` of them, as a server's does
// when the connection is lost mid-way. Nothing else is asked of it.
class FailingStore : public engine::Store {
public:
    FailingStore(std::size_t rows, std::size_t failAfter) : m_rows(rows), m_failAfter(failAfter) {}

    bool isReadOnly() const override { return true; }
    const std::vector<engine::FieldInfo>& fields() const override { return m_fields; }
    const std::vector<engine::IndexInfo>& indexes() const override { return m_indexes; }
    std::string description() const override { return "a failing store"; }
    void scan(const std::function<void(const engine::Row&)>& visit) override
    {
        for (std::size_t i = 0; i < m_rows; ++i) {
            if (i == m_failAfter)
                throw engine::engineError(engine::Status::ConnectionLost,
                                          "the connection was lost");
            visit({static_cast<std::int64_t>(i + 1),
                   "",
                   {"Ad " + std::to_string(i), "Soyad", "0532 111 22 33", ""}});
        }
    }

    std::optional<engine::Row> first() override { return unused(); }
    std::optional<engine::Row> last() override { return unused(); }
    std::optional<engine::Row> next(const engine::Row&) override { return unused(); }
    std::optional<engine::Row> prior(const engine::Row&) override { return unused(); }
    std::optional<engine::Row> byId(std::int64_t) override { return unused(); }
    std::optional<engine::Row> byKey(const std::string&) override { return unused(); }
    void refresh() override {}
    void lockRecord(std::int64_t) override { unused(); }
    void unlockRecord(std::int64_t) noexcept override {}
    engine::Row insert(std::vector<std::string>) override { return *unused(); }
    engine::Row update(std::int64_t, std::vector<std::string>) override { return *unused(); }
    void remove(std::int64_t) override { unused(); }
    std::unique_ptr<engine::BulkLoad> startBulkLoad() override
    {
        unused();
        return nullptr;
    }
    std::optional<engine::Row> locate(int, const std::string&, engine::LocateOptions) override
    {
        return unused();
    }
    std::vector<engine::Row> findByNumber(const std::string&) override
    {
        unused();
        return {};
    }
    std::map<std::int64_t, std::string> syncedCardUids() override { return {}; }
    std::unique_ptr<engine::SyncLedger> syncLedger() override
    {
        unused();
        return nullptr;
    }
    std::vector<std::string> check() override { return {}; }

private:
    [[noreturn]] static std::optional<engine::Row> unused()
    {
        throw std::logic_error("not for an export");
    }

    std::size_t m_rows;
    std::size_t m_failAfter;
    std::vector<engine::FieldInfo> m_fields = [] {
        std::vector<engine::FieldInfo> fields;
        for (std::string_view name : engine::kPhoneBookFields)
            fields.push_back({std::string(name), engine::kPhoneBookFieldSize});
        return fields;
    }();
    std::vector<engine::IndexInfo> m_indexes;
};

std::vector<std::string> namesIn(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentsOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

StoreExport::Options csv()
{
    StoreExport::Options options;
    options.kind = StoreExport::Kind::Csv;
    return options;
}

TEST(ExportFile, AStoreFailingMidWayLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    TempDir dir;
    std::ofstream(dir / "rehber.csv") << "the export before";
    // Enough entries that some reach the temporary file before the store fails.
    FailingStore store(100'000, 50'000);
    try {
        StoreExport::toFile(store, dir / "rehber.csv", csv());
        ADD_FAILURE() << "no error";
    } catch (const engine::EngineError& error) {
        EXPECT_EQ(error.status(), engine::Status::ConnectionLost);
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"rehber.csv"});
    EXPECT_EQ(contentsOf(dir / "rehber.csv"), "the export before");
}

TEST(ExportFile, AWholeExportIsTheStreamsBytesInAFileOnlyItsOwnerMayRead)
{
    TempDir dir;
    FailingStore store(3, 3);
    std::ostringstream expected;
    StoreExport::run(store, expected, csv());
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        const mode_t previous = ::umask(mask);
        const std::size_t written = StoreExport::toFile(store, dir / "rehber.csv", csv());
        ::umask(previous);
        EXPECT_EQ(written, 3u);
        EXPECT_EQ(contentsOf(dir / "rehber.csv"), expected.str());
        struct stat info {};
        ASSERT_EQ(::stat((dir / "rehber.csv").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"rehber.csv"});
    }
}

TEST(ExportFile, ADirectoryThatMayNotBeWrittenIsAClearErrorAndGetsNoFile)
{
    TempDir dir;
    makeReachableByOthers(dir.path());
    const std::string failure = runAsUnprivileged([&]() -> std::string {
        FailingStore store(3, 3);
        try {
            StoreExport::toFile(store, dir / "rehber.csv", csv());
        } catch (const std::runtime_error& error) {
            const std::string expected = "cannot write '" + (dir / "rehber.csv").string() +
                                         "': cannot create a file in '" + dir.str() +
                                         "': Permission denied";
            return error.what() == expected ? "" : std::string("wrong message: ") + error.what();
        }
        return "no error";
    });
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(ExportFile, ATargetThatCannotBeReplacedLeavesNoTemporaryFile)
{
    TempDir dir;
    fs::create_directories(dir / "rehber.csv" / "inside");
    FailingStore store(10, 10);
    try {
        StoreExport::toFile(store, dir / "rehber.csv", csv());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot put '" + (dir / "rehber.csv").string() + "' in place: Is a directory");
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"rehber.csv"});
}

TEST(ExportFile, AFileNeverCommittedIsRemoved)
{
    TempDir dir;
    fs::path temporary;
    {
        exchange::ExportFile file(dir / "x.vcf");
        temporary = file.temporaryPath();
        EXPECT_EQ(temporary.parent_path(), dir.path());
        EXPECT_TRUE(temporary.filename().string().starts_with(".pelinta-export-"));
        file.stream() << "half";
        EXPECT_TRUE(fs::exists(temporary));
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

} // namespace
