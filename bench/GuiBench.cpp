#include "gui/state/ChatLog.h"
#include "gui/state/ChatText.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

// The chat's text work without the toolkit: wrapping a full 511-character line with a
// fixed-width measure (the window measures each candidate piece in its font the same way, one
// call per character), and 2000 received lines into an open chat, which sets the whole log as
// the box's text after each line: the log bounded to its last 500 lines against a log that
// grows without limit.

namespace {

int fixedWidth(std::string_view text) {
    return static_cast<int>(ChatText::countCharacters(text)) * 9;
}

std::string fullLine() {
    const std::string words = "the quick brown fox jumps over the lazy dog and keeps on running ";
    std::string text;
    while (text.size() < ChatText::MaxTextCharacters) {
        text += words;
    }
    return ChatText::compose("", "#a0b0c0Ada", text.substr(0, ChatText::MaxTextCharacters), false);
}

void BM_WrapFullLine(benchmark::State& state) {
    const std::string line = fullLine();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChatText::wrap(line, 600, fixedWidth));
    }
}
BENCHMARK(BM_WrapFullLine);

void BM_CleanReceivedLine(benchmark::State& state) {
    const std::string text(2047, 'x');
    const std::string sender(127, '#');
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChatText::cleanText(text));
        benchmark::DoNotOptimize(ChatText::cleanSender(sender));
        benchmark::DoNotOptimize(ChatText::cleanStamp("12:00:01"));
    }
}
BENCHMARK(BM_CleanReceivedLine);

constexpr int Lines = 2000;

void BM_OpenChatBoundedLog(benchmark::State& state) {
    const std::string line = "#a0b0c0Ada#ffffff:a line of ordinary length, about sixty characters";
    size_t shown = 0;
    for (auto _ : state) {
        ChatLog log;
        for (int i = 0; i < Lines; ++i) {
            log.add(line);
            shown += log.text().size();
        }
    }
    state.counters["bytes shown per line"] =
        static_cast<double>(shown) / static_cast<double>(state.iterations() * Lines);
}
BENCHMARK(BM_OpenChatBoundedLog)->Unit(benchmark::kMillisecond);

void BM_OpenChatUnboundedLog(benchmark::State& state) {
    const std::string line = "#a0b0c0Ada#ffffff:a line of ordinary length, about sixty characters";
    size_t shown = 0;
    for (auto _ : state) {
        std::string log;
        for (int i = 0; i < Lines; ++i) {
            if (!log.empty()) {
                log += '\n';
            }
            log += line;
            // The box takes a copy of the whole log.
            std::string copy = log;
            benchmark::DoNotOptimize(copy);
            shown += copy.size();
        }
    }
    state.counters["bytes shown per line"] =
        static_cast<double>(shown) / static_cast<double>(state.iterations() * Lines);
}
BENCHMARK(BM_OpenChatUnboundedLog)->Unit(benchmark::kMillisecond);

} // namespace
