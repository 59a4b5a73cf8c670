/*
 * Checks how EDBEngineError turns an engine status and its stack of entries into message text and
 * error codes, with no table or store involved. The status text comes first, then the texts the
 * entries add, joined by CR LF.
 */
#include "EDBEngineError.h"
#include "EngineError.h"

#include <gtest/gtest.h>

using engine::EngineError;
using engine::ErrorEntry;
using engine::Status;

TEST(EngineErrorMessage, IsBuiltFromTheEngineTextsWithoutRepeats)
{
    // Entries hold an error code, a native code and a message. The cases show blanks trimmed from
    // a message, native code 13 suppressing the "I/O error." text that a zero lets through, and an
    // unknown status falling back to its hexadecimal number.
    struct Case {
        const char* what;
        EngineError error;
        std::string expected;
    } cases[] = {
        {"status and context",
         EngineError(Status::KeyViolation, {{0x2601, 0, " /data/telefon.db "}}),
         "Key violation.\r\n/data/telefon.db"},
        {"native code hides the entry's own text",
         EngineError(Status::DiskFull, {{0x2802, 13, "/data/telefon.db"}}),
         "Disk is full.\r\n/data/telefon.db"},
        {"entry text without native code", EngineError(Status::DiskFull, {{0x2802, 0, ""}}),
         "Disk is full.\r\nI/O error."},
        {"texts taken already are skipped, ignoring case",
         EngineError(Status::TableMissing,
                     {{0x2202, 0, "TABLE DOES NOT EXIST."}, {0x2202, 0, "x"}}),
         "Table does not exist.\r\nx"},
        {"no text at all", EngineError(static_cast<Status>(0x7a01)), "BDE error $7a01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EDBEngineError(c.error).what(), c.expected) << c.what;
}

TEST(EngineErrorMessage, AnEngineThatCannotStartGivesTheInitialisationMessage)
{
    EDBEngineError error =
        EDBEngineError::InitializationFailed(EngineError(Status::EngineNotFound));
    EXPECT_STREQ(error.what(), "An error occurred while attempting to initialize the Borland "
                               "Database Engine (error $2108)");
    EXPECT_EQ(error.ErrorCode(), 0x2108);
}

TEST(EngineErrorMessage, CarriesTheStackEntries)
{
    EDBEngineError error(EngineError(Status::RecordLocked, {{0x2602, 0, "/d/telefon.lck"}}));
    // Stops the test here on a wrong count, since indexing an empty list below would be undefined.
    ASSERT_EQ(error.Errors().size(), 1u);
    EXPECT_EQ(error.Errors()[0].ErrorCode, 0x2602);
    EXPECT_EQ(error.Errors()[0].Message, "/d/telefon.lck");
    // Handlers that catch the base class, as errorOf does, must see the same text.
    const EDatabaseError& asDatabaseError = error;
    EXPECT_STREQ(asDatabaseError.what(), "Record locked by another user.\r\n/d/telefon.lck");
}
