#include "app/TextFile.h"

#include <gtest/gtest.h>

TEST(TextFile, Placeholder) { EXPECT_EQ(readTextFile("/nonexistent/file"), ""); }
