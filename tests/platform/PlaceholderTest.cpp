/*
 * Holds one test that succeeds without checking any platform code.
 */
#include <gtest/gtest.h>
TEST(Platform, Placeholder) { SUCCEED(); }
