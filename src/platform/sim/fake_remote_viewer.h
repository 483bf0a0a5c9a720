#pragma once

#include "platform/sim/fake_editor_app.h"

#include <chrono>
#include <string>

namespace tessal::platform::sim {

// A remote desktop viewer showing PowerScribe from another computer: a
// mstsc.exe window with PowerScribe's title and no automation tree inside.
// Every key goes through to the remote editor; its copies and pastes go
// through the session's clipboard redirection, which lags.
struct RemoteViewerOptions {
    std::u16string exe = u"mstsc.exe";
    std::u16string title = u"PowerScribe 360 | Reporting - ris-host - Remote Desktop Connection";
    std::u16string report{};
    Rect window{0, 0, 1600, 1000};
    std::chrono::nanoseconds clipboard_lag = std::chrono::milliseconds(400);
};

class FakeRemoteViewer final : public FakeEditorApp {
public:
    static constexpr char16_t kWindowClass[] = u"TscShellContainerClass";

    explicit FakeRemoteViewer(RemoteViewerOptions options = {});

    void on_launch() override;

    // The remote editor's text (reachable by no automation call).
    const ElementPtr& remote_editor() const { return text_target_; }

private:
    RemoteViewerOptions options_;
};

}  // namespace tessal::platform::sim
