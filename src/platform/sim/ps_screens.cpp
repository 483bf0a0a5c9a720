#include "platform/sim/ps_screens.h"

#include "platform/sim/desktop.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/fake_psone.h"

namespace tessal::platform::sim {

namespace ct = control_type;

ElementPtr add_psone_order_panel(FakePsOne& app, std::u16string description) {
    const auto root = app.window_element();
    root->set_automation_id(u"AutId_PowerScribeOne");
    const Rect w = app.spec().window.rect;
    auto panel = root->add({.control_type = ct::kGroup,
                            .automation_id = u"AutId_DisplayTemplateControl",
                            .rect = {w.right - 400, w.top + 30, w.right, w.top + 100}});
    panel->add({.control_type = ct::kText,
                .name = u"Description",
                .automation_id = u"AutId_DisplayTemplateControl_Description_LabelTextBlock",
                .rect = {w.right - 390, w.top + 35, w.right - 300, w.top + 55}});
    return panel->add({.control_type = ct::kText,
                       .name = std::move(description),
                       .automation_id = u"AutId_DisplayTemplateControl_Description_ValueTextBlock",
                       .rect = {w.right - 290, w.top + 35, w.right - 10, w.top + 55}});
}

ElementPtr add_ps360_order_panel(FakePs360& app, const Ps360OrderPanel& panel) {
    const auto root = app.window_element();
    const Rect w = app.spec().window.rect;
    auto pane = root->add({.control_type = ct::kPane, .rect = {w.left + 20, w.top + 40, w.right - 20, w.top + 110}});
    int left = w.left + 30;
    for (const auto& label : panel.labels) {
        pane->add({.control_type = ct::kText, .name = label, .rect = {left, w.top + 50, left + 180, w.top + 70}});
        left += 190;
    }
    if (!panel.earlier_studies.empty()) {
        auto grid = root->add({.control_type = ct::kDataGrid,
                               .name = u"Prior studies",
                               .rect = {w.left + 1010, w.top + 40, w.right - 10, w.top + 300}});
        int top = w.top + 50;
        for (const auto& study : panel.earlier_studies) {
            auto row = grid->add({.control_type = ct::kDataItem, .rect = {w.left + 1010, top, w.right - 10, top + 20}});
            row->add({.control_type = ct::kText, .name = study, .rect = {w.left + 1020, top, w.right - 20, top + 20}});
            top += 22;
        }
    }
    return pane;
}

WindowId open_ps_message_box(Desktop& desktop, const FakeApp& app, std::u16string title) {
    WindowSpec spec;
    spec.title = std::move(title);
    spec.class_name = u"#32770";
    spec.rect = {600, 400, 1000, 560};
    spec.pid = app.pid();
    spec.owner = app.main_window();
    return desktop.add_window(std::move(spec));
}

}  // namespace tessal::platform::sim
