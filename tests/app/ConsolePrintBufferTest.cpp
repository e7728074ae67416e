#include <gtest/gtest.h>

#include "app/console/ConsolePrintBuffer.h"

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ConsolePrintBufferTest, FormatsPrintfStyle) {
    ConsolePrintBuffer buffer;
    EXPECT_EQ(buffer.getCapacity(), 0x80000u);
    EXPECT_EQ(buffer.format("Failed to open file '%s':\n", "shapesets.json"),
              "Failed to open file 'shapesets.json':\n");
    EXPECT_EQ(buffer.format("%s %s %d", "a", "b", -7), "a b -7");
    EXPECT_EQ(buffer.format("%s", ""), "");
}

TEST(ConsolePrintBufferTest, AMessageThatDoesNotFitIsCutToTheBuffer) {
    ConsolePrintBuffer buffer;
    const std::string huge(0x80000 + 100, 'x');
    std::string result = buffer.format("%s", huge.c_str());
    EXPECT_EQ(result.size(), 0x80000u - 1);
    EXPECT_EQ(result, huge.substr(0, 0x80000 - 1));

    // Exactly one byte less than the buffer still fits whole.
    const std::string fits(0x80000 - 1, 'y');
    EXPECT_EQ(buffer.format("%s", fits.c_str()), fits);
}

TEST(ConsolePrintBufferTest, ACutNeverSplitsAUtf8Character) {
    // 10 bytes of room (capacity 11): "abcdefgh" + "é" (2 bytes) fits exactly; one more "a" in
    // front pushes the "é" across the cut, which drops it whole.
    ConsolePrintBuffer buffer(11);
    EXPECT_EQ(buffer.format("%s", "abcdefgh\xC3\xA9zz"), "abcdefgh\xC3\xA9");
    EXPECT_EQ(buffer.format("%s", "aabcdefgh\xC3\xA9zz"), "aabcdefgh");
    // A four-byte character cut after one, two or three of its bytes.
    for (const char* prefix : {"123456789", "12345678", "1234567"}) {
        std::string text = std::string(prefix) + "\xF0\x9F\x99\x82" + "tail";
        EXPECT_EQ(buffer.format("%s", text.c_str()), prefix) << prefix;
    }
    EXPECT_EQ(ConsolePrintBuffer::cutToUtf8("\xE2\x82\xAC\xE2\x82\xAC", 5), "\xE2\x82\xAC");
    EXPECT_EQ(ConsolePrintBuffer::cutToUtf8("short", 10), "short");
}

TEST(ConsolePrintBufferTest, ThreadsFormattingAtOnceEachGetTheirOwnText) {
    ConsolePrintBuffer buffer;
    constexpr int threads = 6;
    constexpr int perThread = 300;
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Long enough that an unguarded buffer would be overwritten mid-copy.
            const std::string body(2000 + t * 100, static_cast<char>('a' + t));
            for (int i = 0; i < perThread; ++i) {
                std::string text = buffer.format("%d:%s:%d", t, body.c_str(), i);
                if (text != std::to_string(t) + ":" + body + ":" + std::to_string(i)) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

} // namespace
