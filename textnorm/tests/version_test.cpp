#include "lexnorm.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Bytes the C heap holds for the program, mapped blocks included.
long long lexnormHeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

}  // namespace

TEST(Lexnorm, FreeStringAcceptsNull) {
    // Releasing NULL does nothing and returns: the child process gets past it and exits 0.
    EXPECT_EXIT(
        {
            lexnorm_free_string(nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Lexnorm, FreeStringReleasesTheStringsTheLibraryReturns) {
    const std::string word(1 << 20, 'x');  // one word of a megabyte comes back as it is
    char* out = lexnorm_normalize(word.c_str());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::strlen(out), word.size());
    const long long held = lexnormHeapInUse();
    lexnorm_free_string(out);
    EXPECT_GE(held - lexnormHeapInUse(), static_cast<long long>(word.size()));
}
