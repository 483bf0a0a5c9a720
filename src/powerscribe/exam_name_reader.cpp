#include "powerscribe/exam_name_reader.h"

#include "core/uia.h"
#include "platform/uia.h"
#include "powerscribe/exam_name.h"

namespace tessal::ps {

namespace {

using platform::UiaCondition;
using platform::UiaProperty;
using platform::UiaScope;

struct OrderPanel {
    QString window_id;    // the window element's own AutomationId
    QString description;  // the field's Name; blank when there is no such field
};

// Throws core::UiaFailure when the automation tree cannot be read.
OrderPanel read_order_panel(core::Uia& uia, platform::WindowId window) {
    auto client = uia.client();
    auto root = core::take(client->element_from_window(window));
    if (!root) {
        return {};
    }
    OrderPanel panel{core::automation_id_of(*root), {}};
    const auto fields = core::take(root->find_all(
        UiaScope::descendants,
        UiaCondition::equals(UiaProperty::automation_id, std::u16string(PSONE_DESCRIPTION_AUTOMATION_ID))));
    for (const auto& field : fields) {
        const auto offscreen = field->is_offscreen();
        if (offscreen.ok() && !offscreen.value()) {
            panel.description = core::name_of(*field);
            break;
        }
    }
    return panel;
}

}  // namespace

QString read_exam_name(core::Uia& uia, platform::WindowId window, double budget_s, const ExamNameReport& report) {
    const auto tell = [&report](const QString& line) {
        if (report) {
            report(line);
        }
    };
    if (window == 0) {
        return {};
    }
    const double start = uia.now_s();
    const auto elapsed = [&] { return QString::number(uia.now_s() - start, 'f', 2); };
    try {
        const OrderPanel panel = read_order_panel(uia, window);
        QString value = normalize_exam_name(panel.description);
        if (!looks_like_exam_name(value)) {
            value.clear();
        }
        if (!value.isEmpty() || panel.window_id == QStringView(PSONE_ROOT_AUTOMATION_ID)) {
            tell(QStringLiteral("exam name %1 (order panel field, %2s)")
                     .arg(value.isEmpty() ? QStringLiteral("not found") : QStringLiteral("found"), elapsed()));
            return value;
        }
        const QStringList names = uia.collect_element_names(
            window, budget_s, [](const QString& name) { return looks_like_exam_name(normalize_exam_name(name)); },
            true);
        const QString choice = choose_exam_name(names);
        tell(QStringLiteral("exam name %1 (%2 elements, %3s)")
                 .arg(choice.isEmpty() ? QStringLiteral("not found") : QStringLiteral("found"))
                 .arg(names.size())
                 .arg(elapsed()));
        return choice;
    } catch (const core::UiaFailure& e) {
        tell(QStringLiteral("exam name read failed: ") + e.text());
    } catch (const std::exception& e) {
        tell(QStringLiteral("exam name read failed: ") + QString::fromLocal8Bit(e.what()));
    }
    return {};
}

}  // namespace tessal::ps
