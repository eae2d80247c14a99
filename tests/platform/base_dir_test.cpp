#include "platform/base_dir.hpp"

#include <gtest/gtest.h>

namespace {

TEST(BaseDir, UnpackagedRunsFromTheWorkingDirectory) {
    // Test binaries live in the build tree, which has no resource directory.
    EXPECT_EQ(platform::base_dir(), std::filesystem::path());
    EXPECT_EQ(platform::resource_dir_for("/opt/nr/bin/news_reader"),
              std::filesystem::path("/opt/nr/share/news_reader"));
}

}  // namespace
