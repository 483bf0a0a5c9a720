#include "platform/sim/fake_editor_app.h"

#include "platform/sim/desktop.h"

namespace tessal::platform::sim {

ElementPtr FakeEditorApp::window_element() const {
    return desktop().uia().root(main_window());
}

void FakeEditorApp::on_key(const KeyDelivery& key) {
    if (!text_target_ || key.token.empty() || text_target_->spec().read_only) {
        return;
    }
    const std::u16string& token = key.token;
    auto& target = *text_target_;
    if (token.size() == 1) {
        target.type_text(token);
    } else if (token == u"{Enter}") {
        target.type_text(u"\r");
    } else if (token == u"{Tab}") {
        target.type_text(u"\t");
    } else if (token == u"{Ctrl+A}") {
        target.select(0, target.text().size());
    } else if (token == u"{Backspace}" || token == u"{Delete}") {
        auto [start, end] = target.selection();
        if (start == end) {
            if (token == u"{Backspace}" && start > 0) {
                --start;
            } else if (token == u"{Delete}" && end < target.text().size()) {
                ++end;
            }
        }
        target.select(start, end);
        target.type_text(u"");
    }
}

}  // namespace tessal::platform::sim
