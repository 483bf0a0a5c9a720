#include "features/tessal/editor_tools.h"

#include "core/config_snapshot.h"
#include "core/editor_probe.h"
#include "core/editor_read.h"
#include "core/log.h"
#include "core/uia.h"
#include "core/windows.h"
#include "features/tessal/editor_wording.h"
#include "powerscribe/process_source.h"
#include "powerscribe/ps_event.h"

#include <exception>
#include <optional>

namespace tessal::features {

namespace {

// Blanks the text and drops the live element of a read on every way out.
class ReadScrubber {
public:
    explicit ReadScrubber(std::optional<core::EditorRead>& read) : read_(read) {}
    ~ReadScrubber() {
        if (read_) {
            read_->text.clear();
            read_->element.reset();
            read_->client.reset();
        }
    }
    ReadScrubber(const ReadScrubber&) = delete;
    ReadScrubber& operator=(const ReadScrubber&) = delete;

private:
    std::optional<core::EditorRead>& read_;
};

QString psproduct_text(const QString& given, core::Windows& windows) {
    if (given == u"ps360" || given == u"psone") {
        return given;
    }
    const ps::Product running = ps::ps_product(windows.running_process_names_cached());
    return running == ps::Product::ps360 ? QStringLiteral("ps360") : QStringLiteral("psone");
}

QString test_read_sentence(const core::ConfigSnapshot& settings, core::Uia& uia, ps::EditorTargets& editors,
                           const FormValues& form, const QString& product, const std::set<WindowId>& exclude) {
    const core::ConfigSnapshot overlay = form_overlay(settings, form);
    const QString mode = source_mode(overlay);
    if (mode == u"foreground") {
        return QStringLiteral("Foreground reads the control you click into when you press the hotkey, so there is "
                              "nothing to test from here. Detect my editor binds one.");
    }
    SourceQuery query;
    for (const WindowId hwnd : exclude) {
        if (hwnd != 0) {
            query.exclude.insert(hwnd);
        }
    }
    query.foreground = WindowId{0};
    query.fallback_foreground = false;
    const auto source = resolve_source(overlay, editors, query);
    if (!source) {
        return mode == u"auto" || mode == u"powerscribe"
                   ? QStringLiteral("Test read failed: PowerScribe was not found. Open it, or choose Custom and use "
                                    "Detect my editor.")
                   : QStringLiteral("Test read failed: the editor window was not found.");
    }
    if (const QString viewer = remote_viewer(overlay, source->process); !viewer.isEmpty()) {
        return QStringLiteral("No text could be read: the editor is in a ") + viewer +
               QStringLiteral(" session. Keystroke mode will be used.");
    }
    std::optional<core::EditorRead> read;
    const ReadScrubber scrub(read);
    if (source->is_powerscribe()) {
        read = core::read_editor_text(uia, source->hwnd, psproduct_text(product, uia.windows()));
    } else {
        const auto binding = binding_from_cfg(overlay);
        if (!binding) {
            return QStringLiteral("Test read needs a bound control: use Detect my editor first.");
        }
        read = core::read_editor_text(uia, source->hwnd, QString(), binding);
    }
    return test_read_message(read);
}

}  // namespace

DetectResult detect_binding(const core::ConfigSnapshot& settings, core::Uia& uia, WindowId tessal_window) {
    core::EditorInfo info = core::focused_editor_info(uia);
    if (info.ok && tessal_window != 0 && info.hwnd == tessal_window) {
        core::EditorInfo refused;
        refused.ok = false;
        refused.reason = QStringLiteral("tessal_window");
        refused.hwnd = info.hwnd;
        info = refused;
    }
    DetectResult result;
    result.ok = info.ok;
    result.message = detect_message(info);
    if (info.ok) {
        result.values = binding_values(info, read_mode(settings));
    }
    return result;
}

QString test_read(const core::ConfigSnapshot& settings, core::Uia& uia, ps::EditorTargets& editors,
                  const FormValues& form, const QString& product, const std::set<WindowId>& exclude) {
    try {
        return test_read_sentence(settings, uia, editors, form, product, exclude);
    } catch (const std::exception&) {
        // The read's own scrubber has run by now; the user still gets an answer.
        return QStringLiteral("No text could be read: ") + reason_text(QStringLiteral("uia_error")) + u'.';
    }
}

QStringList probe(core::Uia& uia, WindowId window, bool log_lines) {
    const QStringList lines = probe_lines(core::probe_editor(uia, window));
    if (log_lines) {
        for (const QString& line : lines) {
            core::log(QStringLiteral("editor.probe"), line);
        }
    }
    return lines;
}

}  // namespace tessal::features
