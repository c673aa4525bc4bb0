// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Counting a terminal's answers from the master's statistics.
#include "terminal_watch.h"

#include <gtest/gtest.h>

namespace dirir::collect {
namespace {

TEST(CollectTerminalWatch, FailedTransactionsMakeATerminalSilentAnAnswerBringsItBack) {
    TerminalWatch watch(3, 1, 3);
    TerminalTotals delta;
    EXPECT_EQ(watch.Update({5, 0, 0, 0, 0, false}, delta), SilenceChange::None);
    EXPECT_EQ(delta.answers, 5);
    EXPECT_EQ(watch.Update({5, 2, 4, 0, 0, true}, delta), SilenceChange::None);
    EXPECT_EQ(delta.timeouts, 2);
    EXPECT_EQ(watch.Update({5, 3, 6, 0, 0, true}, delta), SilenceChange::WentSilent);
    EXPECT_EQ(watch.Update({5, 9, 18, 0, 0, true}, delta), SilenceChange::None);  // once
    EXPECT_EQ(watch.Update({6, 9, 18, 0, 0, true}, delta), SilenceChange::CameBack);
    EXPECT_EQ(watch.totals().polls, 15);
    EXPECT_EQ(watch.totals().answers, 6);
    EXPECT_EQ(watch.totals().timeouts, 9);
}

TEST(CollectTerminalWatch, InATypeThreeNetworkUnansweredPollsShowAsRepeats) {
    TerminalWatch watch(4, 3, 3);
    TerminalTotals delta;
    // Ten polls done, none repeated: all answered.
    EXPECT_EQ(watch.Update({10, 0, 0, 0, 0, false}, delta), SilenceChange::None);
    EXPECT_EQ(delta.answers, 10);
    // Four more polls, each sent three times: unanswered.
    EXPECT_EQ(watch.Update({14, 0, 8, 0, 0, false}, delta), SilenceChange::WentSilent);
    EXPECT_EQ(delta.answers, 0);
    EXPECT_EQ(delta.timeouts, 4);
    EXPECT_EQ(watch.Update({15, 0, 8, 0, 0, false}, delta), SilenceChange::CameBack);
}

TEST(CollectTerminalWatch, AReopenedLineCountsFromZeroAgain) {
    TerminalWatch watch(10, 1, 3);
    TerminalTotals delta;
    watch.Update({50, 1, 0, 0, 0, false}, delta);
    watch.LineOpened();
    watch.Update({3, 0, 0, 0, 0, false}, delta);
    EXPECT_EQ(delta.answers, 3);
    EXPECT_EQ(watch.totals().answers, 53);
}

}  // namespace
}  // namespace dirir::collect
