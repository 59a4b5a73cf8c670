#include "TApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Tests that end the application run in a fresh copy of this program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TApplication app(argc, argv);
    app.Initialize();
    return RUN_ALL_TESTS();
}
