// The guard around the console programs' work: what escapes it.
#include "cli.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

// guarded returns the work's own value when it returns normally. On an escaping exception it
// prints one line to standard error and returns 2.
TEST(Guarded, AnEscapingExceptionIsReportedWithStatus2) {
    struct Case {
        const char* what;
        std::function<int()> work;
        int status;
        std::string stderrText;
    };
    const Case cases[] = {
        {"work that returns", [] { return 1; }, 1, ""},
        {"no memory", []() -> int { throw std::bad_alloc(); }, 2, "Error: out of memory!\n"},
        {"a standard exception", []() -> int { throw std::runtime_error("disk on fire"); }, 2,
         "Error: disk on fire!\n"},
        {"anything else", []() -> int { throw 42; }, 2, "Error: unexpected failure!\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // Standard error is captured around each call so the printed line can be compared exactly,
        // message between "Error: " and "!".
        const int status = vilm::cli::guarded(c.work);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderrText) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
}

}  // namespace
