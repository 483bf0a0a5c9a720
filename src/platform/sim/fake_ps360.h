#pragma once

#include "platform/sim/fake_editor_app.h"

#include <optional>
#include <string>

namespace tessal::platform::sim {

// PowerScribe 360's reporting window: a rich-text report editor with the
// AutomationId "rtbReport", a small search box, a toolbar and, optionally,
// the read-only viewer of a prior report.
struct Ps360Options {
    std::u16string report{};
    Rect window{0, 0, 1600, 1000};
    Rect editor{20, 120, 1000, 900};
    // The prior-report viewer (a Document); none when not set.
    std::optional<std::u16string> prior_report{};
    Rect prior{1010, 60, 1590, 990};
};

class FakePs360 : public FakeEditorApp {
public:
    static constexpr char16_t kExe[] = u"Nuance.PowerScribe360.exe";
    static constexpr char16_t kWindowClass[] = u"WindowsForms10.Window.8.app.0.1ca0192_r6_ad1";
    static constexpr char16_t kEditorClass[] = u"WindowsForms10.RichEdit20W.app.0.1ca0192_r6_ad1";

    explicit FakePs360(Ps360Options options = {});

    void on_launch() override;

    const ElementPtr& editor() const { return text_target_; }
    const ElementPtr& search_box() const { return search_; }
    const ElementPtr& prior_viewer() const { return prior_; }
    const ElementPtr& sign_button() const { return sign_; }

private:
    void launch_tree();

    Ps360Options options_;
    ElementPtr search_;
    ElementPtr prior_;
    ElementPtr sign_;
};

}  // namespace tessal::platform::sim
