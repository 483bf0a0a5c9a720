// An e-mail whose subject names the editor is never the editor: the send
// never copies it and the paste-back never pastes into it, whether it lies
// above PowerScribe, is in front, or the editor is one given by its caption.
#include "features/tessal/paste_back.h"
#include "features/tessal/send_pipeline.h"

#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_editor_app.h"
#include "platform/sim/fake_ps360.h"
#include "support/pipeline_rig.h"

#include <gtest/gtest.h>

#include <string>

using tessal::platform::WindowId;
using tessal::platform::sim::AppSpec;
using tessal::platform::sim::FakeBrowser;
using tessal::platform::sim::FakeEditorApp;
using tessal::platform::sim::FakePs360;
using tessal::platform::sim::WindowSpec;
using tessal::test::PipelineRig;

namespace {

const char16_t kDraft[] = u"FINDINGS: CANARY-8120 draft nodule.\rIMPRESSION: CANARY-8120 draft.";
const char16_t kPolished[] = u"FINDINGS: CANARY-8121 polished.\nIMPRESSION: CANARY-8121 benign.";
const char16_t kMail[] = u"The dictation system is down from 22:00.";

struct LookAlikeScene : PipelineRig {
    explicit LookAlikeScene(bool with_powerscribe) {
        if (with_powerscribe) {
            ps = scene.launch_ps360({.report = kDraft});
        }
        page = scene.launch_browser({.polished = kPolished});
        // Opened last: above PowerScribe and the page, and in front.
        email = scene.desk.launch(FakeEditorApp(
            AppSpec{u"OUTLOOK.EXE", {}, WindowSpec{.title = u"PowerScribe downtime tonight - Message (HTML)"}}));
        scene.desk.app<FakeEditorApp>(email)->text_target()->set_text(kMail);
        scene.open_study("ACC1");
        scene.desk.set_foreground(email);
    }
    std::u16string mail_text() { return scene.desk.app<FakeEditorApp>(email)->text_target()->text(); }

    WindowId ps = 0;
    WindowId page = 0;
    WindowId email = 0;
};

}  // namespace

TEST(EditorLookAlike, TheSendCopiesPowerScribeNotTheEmailInFront) {
    LookAlikeScene s(true);
    EXPECT_TRUE(s.pipes.forward());
    ASSERT_EQ(s.scene.app<FakeBrowser>(s.page)->imports().size(), 1u);
    EXPECT_NE(s.scene.app<FakeBrowser>(s.page)->imports().front().text.find(u"CANARY-8120 draft"), std::u16string::npos);
    EXPECT_EQ(s.scene.desk.typed_text(s.email), u"");
}

TEST(EditorLookAlike, ThePasteBackPastesIntoPowerScribeNotTheEmailAboveIt) {
    LookAlikeScene s(true);
    s.scene.set("Dictation", "ReverseMode", "replace");
    EXPECT_TRUE(s.pipes.reverse());
    EXPECT_NE(s.scene.app<FakePs360>(s.ps)->editor()->text().find(u"CANARY-8121 polished"), std::u16string::npos);
    EXPECT_EQ(s.scene.desk.typed_text(s.email), u"");
    EXPECT_EQ(s.mail_text(), kMail);
}

TEST(EditorLookAlike, AnEditorGivenByItsCaptionIsNeverAnEmailNamingIt) {
    LookAlikeScene s(false);
    s.scene.set("Dictation", "Source", "Custom");
    s.scene.set("Dictation", "TitleFragments", "PowerScribe");
    s.scene.set("Dictation", "ReverseMode", "replace");
    EXPECT_FALSE(s.pipes.reverse());
    EXPECT_EQ(s.scene.desk.typed_text(s.email), u"");
    EXPECT_EQ(s.mail_text(), kMail);
    s.scene.desk.set_foreground(s.email);
    EXPECT_FALSE(s.pipes.forward());
    EXPECT_EQ(s.scene.desk.typed_text(s.email), u"");
    EXPECT_TRUE(s.scene.app<FakeBrowser>(s.page)->imports().empty());
}
