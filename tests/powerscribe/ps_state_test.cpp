/*
 * Checks the two questions PSState answers about dictation: whether the microphone has been quiet
 * long enough, and whether anything was dictated after a given moment. The state is filled in by
 * hand and the present time is passed in as seconds, so no clock is involved.
 */
#include "powerscribe/ps_state.h"

#include <gtest/gtest.h>

namespace tessal::ps {
namespace {

struct QuietCase {
    Mic mic;
    double seconds_since_dictation;
    double quiet_seconds;
    bool quiet;
};

class MicQuiet : public ::testing::TestWithParam<QuietCase> {};

TEST_P(MicQuiet, NeedsTheQuietTimeEvenWhenOff) {
    const QuietCase& c = GetParam();
    PSState state;
    state.mic = c.mic;
    state.last_dictation_read = 1000.0;
    EXPECT_EQ(state.mic_quiet(1000.0 + c.seconds_since_dictation, c.quiet_seconds), c.quiet);
}

// The limit itself counts as quiet: 1.5 seconds against 1.5 passes, 2.9 against 3.0 does not. An
// unknown microphone is judged by time like one that is off, while one that is on is not quiet
// even after 600 seconds.
INSTANTIATE_TEST_SUITE_P(Cases, MicQuiet,
                         ::testing::Values(QuietCase{Mic::off, 1.0, 1.5, false}, QuietCase{Mic::off, 1.0, 0.5, true},
                                           QuietCase{Mic::off, 1.5, 1.5, true}, QuietCase{Mic::on, 600.0, 1.5, false},
                                           QuietCase{Mic::unknown, 3.0, 3.0, true},
                                           QuietCase{Mic::unknown, 2.9, 3.0, false}));

TEST(MicQuiet, DefaultsToOneAndAHalfSeconds) {
    PSState state;
    state.mic = Mic::off;
    state.last_dictation_read = 50.0;
    // 1.4 seconds after the read falls short of the default, 1.6 is past it.
    EXPECT_FALSE(state.mic_quiet(51.4));
    EXPECT_TRUE(state.mic_quiet(51.6));
}

TEST(MicQuiet, NoDictationReadIsQuietAndOnlyALaterReadIsDictatedAfter) {
    PSState state;
    EXPECT_TRUE(state.mic_quiet(0.5, 3.0));
    EXPECT_FALSE(state.dictated_after(0.0));
    state.last_dictation_read = 10.0;
    EXPECT_TRUE(state.dictated_after(9.9));
    // The comparison is strict: a read at 10.0 is not after 10.0.
    EXPECT_FALSE(state.dictated_after(10.0));
}

}  // namespace
}  // namespace tessal::ps
