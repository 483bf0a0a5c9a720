// How an OS error reads in log lines and messages.

#include "platform/result.h"

#include <gtest/gtest.h>

namespace tessal::platform {
namespace {

struct TextCase {
    OsError error;
    std::u16string text;
};

class OsErrorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(OsErrorText, Reads) {
    EXPECT_EQ(GetParam().error.text(), GetParam().text);
}

// A failed HRESULT (top bit set) reads in hex, the way its owners write it;
// in decimal it is a ten-digit run the log masks as a possible identifier.
INSTANTIATE_TEST_SUITE_P(
    Codes, OsErrorText,
    ::testing::Values(TextCase{OsError{0, u""}, u"unknown error"},
                      TextCase{OsError{0, u"no automation client"}, u"no automation client"},
                      TextCase{OsError{5, u"Access is denied."}, u"error 5: Access is denied."},
                      TextCase{OsError{1460, u""}, u"error 1460"},
                      TextCase{OsError{0x80040154u, u""}, u"error 0x80040154"},
                      TextCase{OsError{0x8001010Eu, u"The application called an interface that was marshalled for a different thread."},
                               u"error 0x8001010E: The application called an interface that was marshalled for a different thread."}));

}  // namespace
}  // namespace tessal::platform
