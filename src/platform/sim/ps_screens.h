#pragma once

#include "platform/sim/uia.h"

#include <string>
#include <vector>

namespace tessal::platform::sim {

class Desktop;
class FakeApp;
class FakePs360;
class FakePsOne;

// The parts of PowerScribe's screens around the report editor that the exam
// name and the dialog lookup read, added to a launched fake application.

// PowerScribe One's order panel: the main window takes its AutomationId
// "AutId_PowerScribeOne" and the panel shows the procedure description in the
// Text element "AutId_DisplayTemplateControl_Description_ValueTextBlock".
// Returns that element.
ElementPtr add_psone_order_panel(FakePsOne& app, std::u16string description);

// PowerScribe 360's order panel: a pane of labels (procedure, patient, order
// details, a modality tab), none with a telling AutomationId, beside a grid of
// the patient's earlier studies whose rows also carry exam descriptions.
struct Ps360OrderPanel {
    std::vector<std::u16string> labels{};
    std::vector<std::u16string> earlier_studies{};
};
// Returns the pane.
ElementPtr add_ps360_order_panel(FakePs360& app, const Ps360OrderPanel& panel);

// PowerScribe's modal message box (standard dialog class "#32770") owned by
// the application's main window, in its process, on top. Returns the window.
WindowId open_ps_message_box(Desktop& desktop, const FakeApp& app, std::u16string title);

}  // namespace tessal::platform::sim
