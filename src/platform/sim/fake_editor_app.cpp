#include "platform/sim/fake_editor_app.h"

#include "platform/sim/desktop.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/trace.h"
#include "platform/sim/windows.h"

#include <algorithm>

namespace tessal::platform::sim {

namespace {

constexpr char16_t kRichTextFormat[] = u"Rich Text Format";

// A small RTF document of the text: paragraphs, escapes and \u for the rest.
std::string rtf_of(std::u16string_view text, const std::u16string& font, double size) {
    std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 ";
    for (char16_t c : font) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    out += ";}}\\f0\\fs" + std::to_string(static_cast<int>(size * 2)) + ' ';
    for (char16_t c : text) {
        if (c == u'\r') {
            out += "\\par ";
        } else if (c == u'\n') {
            continue;
        } else if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += "\\u" + std::to_string(static_cast<std::int16_t>(c)) + '?';
        }
    }
    out += '}';
    return out;
}

// A rich edit control keeps a paragraph end as CR and a line break as VT.
std::u16string as_editor_text(const std::u16string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += u'\r';
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
        } else if (text[i] == u'\n') {
            out += u'\v';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::size_t line_end(const std::u16string& text, std::size_t from) {
    const auto at = text.find_first_of(u"\r\n\v", from);
    return at == std::u16string::npos ? text.size() : at;
}

}  // namespace

ElementPtr FakeEditorApp::window_element() const {
    return desktop().uia().root(main_window());
}

void FakeEditorApp::on_launch() {
    const auto rect = desktop().windows().client_rect(main_window()).value_or(spec().window.rect);
    text_target_ = window_element()->add({.control_type = control_type::kDocument,
                                          .name = u"Report",
                                          .rect = rect,
                                          .patterns = {UiaPattern::text, UiaPattern::value}});
    focus_report_quietly();
}

void FakeEditorApp::focus_report_quietly() {
    if (text_target_) {
        desktop().uia().set_window_focus(text_target_);
    }
}

bool FakeEditorApp::report_has_focus() const {
    if (!text_target_) {
        return false;
    }
    for (auto at = desktop().uia().focused_in(main_window()); at; at = at->parent()) {
        if (at == text_target_) {
            return true;
        }
    }
    return false;
}

void FakeEditorApp::later(std::chrono::nanoseconds delay, std::function<void()> action) {
    Desktop& desk = desktop();
    if (!desk.virtual_clock()) {
        action();
        return;
    }
    // An application that has ended by then does nothing.
    desk.after(delay, [&desk, pid = pid(), self = this, action = std::move(action)] {
        if (desk.app_of_process(pid) == self) {
            action();
        }
    });
}

void FakeEditorApp::keep_undo_step() {
    undo_.push_back({text_target_->text(), text_target_->selection()});
}

void FakeEditorApp::copy_selection() {
    const auto [start, end] = text_target_->selection();
    if (start == end || !copies_) {
        return;  // nothing selected: the clipboard keeps what it had
    }
    const std::u16string chosen = text_target_->text().substr(start, end - start);
    const ElementSpec spec = text_target_->spec();
    later(copy_delay_, [this, chosen, spec] {
        auto& clipboard = desktop().clipboard();
        std::u16string with_crlf;
        for (char16_t c : chosen) {
            if (c == u'\r') {
                with_crlf += u"\r\n";
            } else if (c != u'\n') {
                with_crlf += c == u'\v' ? u'\n' : c;
            }
        }
        const std::string rtf = rtf_of(chosen, spec.font_name, spec.font_size);
        Bytes rtf_bytes(rtf.begin(), rtf.end());
        rtf_bytes.push_back(0);
        std::vector<std::pair<ClipboardFormat, Bytes>> formats{{FORMAT_UNICODE_TEXT, unicode_text_bytes(with_crlf)}};
        if (const auto rich = clipboard.register_format(kRichTextFormat)) {
            formats.emplace_back(rich, std::move(rtf_bytes));
        }
        clipboard.copy_delayed(clipboard_window(), std::move(formats), render_time_);
    });
}

void FakeEditorApp::paste_clipboard() {
    later(paste_delay_, [this] {
        auto& clipboard = desktop().clipboard();
        const std::string me = trace_name();
        last_paste_rtf_.reset();
        if (const auto rich = clipboard.registered_id(kRichTextFormat)) {
            if (auto bytes = clipboard.read_as(me, clipboard_window(), *rich)) {
                std::string rtf(bytes->begin(), bytes->end());
                rtf.resize(rtf.find('\0') == std::string::npos ? rtf.size() : rtf.find('\0'));
                last_paste_rtf_ = std::move(rtf);
            }
        }
        const auto text = clipboard.read_as(me, clipboard_window(), FORMAT_UNICODE_TEXT);
        if (!text) {
            return;
        }
        keep_undo_step();
        text_target_->type_text(as_editor_text(unicode_text_of(*text)));
        ++pastes_;
        desktop().trace().record(me, TraceKind::app, clipboard_window(), "paste");
    });
}

void FakeEditorApp::on_key(const KeyDelivery& key) {
    if (dialog_open(key.window)) {
        if (!key.token.empty()) {
            dialog_keys_.emplace_back(key.window, key.token);
        }
        return;
    }
    if (!text_target_ || key.token.empty()) {
        return;
    }
    if (keys_need_focus_ && !report_has_focus()) {
        return;
    }
    const std::u16string& token = key.token;
    auto& target = *text_target_;
    const auto [start, end] = target.selection();
    const std::size_t size = target.text().size();
    // Moving the caret and copying work in a read-only report too.
    if (token == u"{Ctrl+C}") {
        copy_selection();
        return;
    }
    if (token == u"{Ctrl+A}") {
        target.select(0, size);
        return;
    }
    if (token == u"{Right}") {
        const std::size_t at = start != end ? end : std::min(end + 1, size);
        target.select(at, at);
        return;
    }
    if (token == u"{End}") {
        const std::size_t at = line_end(target.text(), end);
        target.select(at, at);
        return;
    }
    if (token == u"{Ctrl+End}") {
        target.select(size, size);
        return;
    }
    if (target.spec().read_only) {
        return;
    }
    if (token == u"{Ctrl+V}") {
        paste_clipboard();
    } else if (token == u"{Ctrl+Z}") {
        if (!undo_.empty()) {
            target.set_text(undo_.back().text);
            target.select(undo_.back().selection.first, undo_.back().selection.second);
            undo_.pop_back();
        }
    } else if (token.size() == 1) {
        keep_undo_step();
        target.type_text(token);
    } else if (token == u"{Enter}") {
        keep_undo_step();
        target.type_text(u"\r");
    } else if (token == u"{Tab}") {
        keep_undo_step();
        target.type_text(u"\t");
    } else if (token == u"{Backspace}" || token == u"{Delete}") {
        std::size_t from = start, to = end;
        if (from == to) {
            if (token == u"{Backspace}" && from > 0) {
                --from;
            } else if (token == u"{Delete}" && to < size) {
                ++to;
            }
        }
        keep_undo_step();
        target.select(from, to);
        target.type_text(u"");
    }
}

WindowId FakeEditorApp::open_dialog(WindowSpec spec) {
    spec.pid = pid();
    spec.owner = main_window();
    const WindowId dialog = desktop().add_window(std::move(spec));
    dialogs_.push_back(dialog);
    desktop().set_foreground(dialog);
    desktop().trace().record(trace_name(), TraceKind::app, dialog, "dialog up");
    return dialog;
}

void FakeEditorApp::close_dialog(WindowId dialog) {
    if (!dialog_open(dialog)) {
        return;
    }
    dialogs_.erase(std::find(dialogs_.begin(), dialogs_.end(), dialog));
    const bool was_front = desktop().windows().foreground() == dialog;
    desktop().windows().remove(dialog);
    desktop().trace().record(trace_name(), TraceKind::app, main_window(), "dialog closed");
    if (was_front) {
        desktop().set_foreground(main_window());
    }
}

bool FakeEditorApp::dialog_open(WindowId dialog) const {
    return std::find(dialogs_.begin(), dialogs_.end(), dialog) != dialogs_.end();
}

}  // namespace tessal::platform::sim
