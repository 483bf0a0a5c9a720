#include "core/clipboard_mark.h"

#include <gtest/gtest.h>

#include <optional>

using tessal::core::ClipboardLook;
using tessal::core::ClipboardMark;

namespace {

constexpr tessal::platform::ProcessId kEditor = 410, kMail = 520, kViewer = 630, kEngine = 640, kPage = 750;

}  // namespace

// "Is the clipboard still what we left there", asked of every kind of mark a
// transfer leaves, against the clipboard as a look without opening shows it.
TEST(ClipboardMark, HoldsAnswersFromTheMarkAndTheLookAlone) {
    struct Row {
        const char* name;
        ClipboardMark mark;
        ClipboardLook now;
        std::optional<std::uint32_t> holds;  // the sequence the mark stands at now
    };
    const ClipboardMark editor_copy_at_6 = *ClipboardMark::awaited(5, {kEditor}).holds({6, kEditor});
    const Row rows[] = {
        {"our write, untouched", ClipboardMark::written(7), {7, 0}, 7},
        {"another ownerless write", ClipboardMark::written(7), {9, 0}, std::nullopt},
        {"our write has no re-writer", ClipboardMark::written(7), {9, kEditor}, std::nullopt},
        {"the editor's earlier copy is not the one asked for", ClipboardMark::awaited(5, {kEditor}), {5, kEditor},
         std::nullopt},
        {"the editor's copy lands", ClipboardMark::awaited(5, {kEditor}), {6, kEditor}, 6},
        {"another program's copy", ClipboardMark::awaited(5, {kEditor}), {6, kMail}, std::nullopt},
        {"a landed copy, untouched", editor_copy_at_6, {6, kEditor}, 6},
        {"the retried send's late copy", editor_copy_at_6, {8, kEditor}, 8},
        {"a landed copy written over", editor_copy_at_6, {8, kMail}, std::nullopt},
        {"a remote viewer's engine copies", ClipboardMark::awaited(5, {kViewer, kEngine}), {6, kEngine}, 6},
        {"owner 0 never counts", ClipboardMark::awaited(5, {0}), {6, 0}, std::nullopt},
        {"the page's second write after ours", ClipboardMark::written(7).or_copied_by({kPage}), {9, kPage}, 9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto held = row.mark.holds(row.now);
        ASSERT_EQ(held.has_value(), row.holds.has_value());
        if (held) {
            EXPECT_EQ(held->sequence, *row.holds);
            EXPECT_TRUE(held->landed);
            EXPECT_EQ(held->owners, row.mark.owners) << "the mark moves with its owners";
        }
    }
}

TEST(ClipboardMark, OrCopiedByAddsOwnersOnceAndKeepsTheRest) {
    const ClipboardMark copied = *ClipboardMark::awaited(5, {kEditor}).holds({6, kEditor});
    const ClipboardMark both = copied.or_copied_by({kPage, kEditor});
    EXPECT_EQ(both.sequence, 6u);
    EXPECT_TRUE(both.landed);
    EXPECT_EQ(both.owners, (std::vector<tessal::platform::ProcessId>{kEditor, kPage}));
    EXPECT_FALSE(ClipboardMark::awaited(5, {kEditor}).or_copied_by({kPage}).landed) << "still awaited";
}
