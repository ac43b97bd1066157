// The legal notices sheet sends the reader to files: each one it names is in the tree.

#include "app/Support/Brand.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace wendlow {
namespace {

TEST(LegalNoticeFiles, EveryFileTheNoticeNamesExistsAndListsTheBuildsLibraries) {
    const std::filesystem::path root = WENDLOW_TEST_SOURCE_ROOT;
    const std::string notice = Brand::legalNoticeFor("Wendlow");
    const std::regex file(R"(\b([A-Z]{4,}) file)");
    int named = 0;
    for (std::sregex_iterator it(notice.begin(), notice.end(), file), end; it != end; ++it, ++named)
        EXPECT_TRUE(std::filesystem::is_regular_file(root / (*it)[1].str())) << (*it)[1].str();
    EXPECT_GT(named, 0) << notice;
    std::ifstream in(root / "NOTICE");
    std::stringstream text;
    text << in.rdbuf();
    for (const char* package : {"qt6-base-dev", "libavcodec-dev", "libicu-dev", "libsqlite3-dev", "portaudio19-dev"})
        EXPECT_NE(text.str().find(package), std::string::npos) << package;
}

}  // namespace
}  // namespace wendlow
