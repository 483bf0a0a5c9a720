#pragma once

#include "platform/sim/fake_app.h"
#include "platform/sim/uia.h"

#include <string>

namespace tessal::platform::sim {

// A fake application whose window holds one text control that takes the keys
// typed into the window: characters at its selection, Enter as a paragraph
// end (a bare carriage return, as rich edit controls keep them), Ctrl+A,
// Backspace and Delete.
class FakeEditorApp : public FakeApp {
public:
    using FakeApp::FakeApp;

    void on_key(const KeyDelivery& key) override;

    // The control that takes the keys; null before launch.
    const ElementPtr& text_target() const { return text_target_; }
    // The window's own automation element (after launch).
    ElementPtr window_element() const;

protected:
    ElementPtr text_target_;
};

}  // namespace tessal::platform::sim
