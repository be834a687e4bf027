// The reader's pauses before it tries a refused port again.
#include <gtest/gtest.h>

#include <vector>

#include "RetryPause.h"

namespace {

std::vector<int> Pauses(RetryPause& pause, int count) {
    std::vector<int> pauses;
    for (int i = 0; i < count; ++i)
        pauses.push_back(pause.NextMs());
    return pauses;
}

TEST(RetryPause, DoublesWhileThePortStaysRefusedAndStartsOverAfterASuccess) {
    RetryPause pause;
    EXPECT_EQ(Pauses(pause, 6), (std::vector<int>{250, 500, 1000, 2000, 2000, 2000}));
    pause.Reset();
    EXPECT_EQ(Pauses(pause, 2), (std::vector<int>{250, 500}));
}

}  // namespace
