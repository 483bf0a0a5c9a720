#include "platform/sim/fake_remote_viewer.h"

#include "platform/sim/desktop.h"

namespace tessal::platform::sim {

namespace {

AppSpec viewer_spec(const RemoteViewerOptions& options) {
    AppSpec spec;
    spec.exe_file = options.exe;
    spec.image_path = u"C:\\Windows\\System32\\" + options.exe;
    spec.window.title = options.title;
    spec.window.class_name = FakeRemoteViewer::kWindowClass;
    spec.window.rect = options.window;
    return spec;
}

}  // namespace

FakeRemoteViewer::FakeRemoteViewer(RemoteViewerOptions options)
    : FakeEditorApp(viewer_spec(options)), options_(std::move(options)) {
    keys_need_focus_ = false;
}

void FakeRemoteViewer::on_launch() {
    // In no window's tree: the remote editor lives on the other computer.
    text_target_ = std::make_shared<Element>(desktop().uia(),
                                             ElementSpec{.control_type = control_type::kDocument,
                                                         .patterns = {UiaPattern::text},
                                                         .text = options_.report},
                                             WindowId{0});
    text_target_->select(options_.report.size(), options_.report.size());
    set_copy_delay(options_.clipboard_lag);
    set_paste_delay(std::chrono::seconds(2) + options_.clipboard_lag);
}

}  // namespace tessal::platform::sim
