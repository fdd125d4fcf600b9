/*
 * Tests the log's sink hook with lambdas that collect lines in local vectors: one test swaps sinks
 * between lines, the other logs from four threads at once. Both put the previous sink back before
 * they end, because the lambdas refer to locals that die with the test.
 */
#include "base/OrvLog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(OrvLogTest, LinesGoToTheInstalledSinkAndTheOldSinkComesBack)
{
    std::vector<std::string> first, second;
    LogSink before = SetLogSink([&](std::string_view l) { first.emplace_back(l); });
    LogLine("one");
    LogSink mine = SetLogSink([&](std::string_view l) { second.emplace_back(l); });
    LogLine("two");
    SetLogSink(std::move(mine));
    LogLine("three");
    SetLogSink(std::move(before));
    EXPECT_EQ(first, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(second, (std::vector<std::string>{"two"}));
}

TEST(OrvLogTest, LinesFromManyThreadsArriveWhole)
{
    std::vector<std::string> got;
    LogSink before = SetLogSink([&](std::string_view l) { got.emplace_back(l); });
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LogLine("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : ts)
        th.join();
    SetLogSink(std::move(before));
    // 4 threads times 200 lines; got has no lock of its own, so sink calls must not overlap.
    ASSERT_EQ(got.size(), 800u);
    for (const auto& l : got)
        EXPECT_EQ(l.rfind("thread ", 0), 0u) << l;
}
