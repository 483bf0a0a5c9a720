#include "features/editions/edition_modules.h"

#include "support/bound_environment.h"

#include <gtest/gtest.h>

using namespace tessal::features;

// Callers build these modules only through the factories; in this code base
// the answer is "absent" in every edition, including those that ship them.
TEST(EditionModules, AbsentInEveryEdition) {
    for (const char16_t* edition : {u"personal", u"portable", u"hipaa"}) {
        tessal::test::BoundEnvironment env(edition);
        TarvikDeps tarvik;
        tarvik.pacs_type = [] { return QStringLiteral("velox"); };
        EXPECT_EQ(make_tarvik_pipelines(tarvik), nullptr);
        AutoSyncDeps sync;
        sync.is_paused = [] { return false; };
        EXPECT_EQ(make_auto_sync(sync), nullptr);
    }
}
