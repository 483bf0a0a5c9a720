/*
 * Opens a shared library from a list of candidate names, tried in order, and looks up symbols in
 * the one that loads; failure gives null and an error text.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessal::platform {
namespace {

// A library every system has that exports cos().
#ifdef _WIN32
constexpr const char* kMathLibrary = "msvcrt.dll";
#else
constexpr const char* kMathLibrary = "libm.so.6";
#endif

TEST(SharedLibrary, TheFirstNameThatLoadsAnswersItsSymbols) {
    std::string error;
    // The missing name comes first, so success proves that the search went on. Its failure must
    // leave no text in error once a later name loads.
    const auto library = SharedLibrary::open({"libtessal-no-such-library.so.1", kMathLibrary}, error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_TRUE(error.empty());
    using Cosine = double (*)(double);
    // The symbol comes back without a type, so the cast must match the real signature of cos(),
    // double to double.
    const auto cosine = reinterpret_cast<Cosine>(library->symbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library->symbol("tessal_no_such_symbol"), nullptr);
}

TEST(SharedLibrary, NoNameThatLoadsIsNullWithTheLoadersWords) {
    const struct {
        // An empty list has no loader message to pass on, yet it must still fill in error.
        const char* what;
        std::vector<std::string> names;
    } cases[] = {{"missing", {"libtessal-no-such-library.so.1"}}, {"no names", {}}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(SharedLibrary::open(c.names, error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    SharedLibrary::open({"libtessal-no-such-library.so.1"}, error);
    EXPECT_NE(error.find("libtessal-no-such-library.so.1"), std::string::npos) << error;
}

}  // namespace
}  // namespace tessal::platform
