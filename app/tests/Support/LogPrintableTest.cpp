#include "app/Support/Log.hpp"

#include <gtest/gtest.h>

using namespace wendlow;

TEST(LogPrintable, ControlBytesOfOutsideTextAreEscapedAndTheRestKept) {
    EXPECT_EQ(Log::printable("wendlow://x\n[12:00] forged line\r\x1b[2K\t\x7f"),
              "wendlow://x\\x0A[12:00] forged line\\x0D\\x1B[2K\\x09\\x7F");
    EXPECT_EQ(Log::printable(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(Log::printable("caf\xc3\xa9 wendlow://start?x=1"), "caf\xc3\xa9 wendlow://start?x=1");
}
