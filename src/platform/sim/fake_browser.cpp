#include "platform/sim/fake_browser.h"

#include "platform/clock.h"
#include "platform/sim/desktop.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/trace.h"
#include "platform/sim/windows.h"
#include "platform/text.h"

#include <algorithm>

namespace tessal::platform::sim {

namespace ct = control_type;

namespace {

AppSpec browser_spec(const BrowserOptions& options) {
    AppSpec spec;
    spec.exe_file = FakeBrowser::kExe;
    spec.image_path = u"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
    spec.window.title = options.page_title + u" - Microsoft Edge";
    spec.window.class_name = FakeBrowser::kWindowClass;
    spec.window.rect = options.window;
    return spec;
}

}  // namespace

FakeBrowser::FakeBrowser(BrowserOptions options) : FakeEditorApp(browser_spec(options)), options_(std::move(options)) {}

void FakeBrowser::on_launch() {
    launch_tree();
    focus_report_quietly();
}

void FakeBrowser::launch_tree() {
    const auto root = window_element();
    const Rect& w = options_.window;
    auto chrome = root->add({.control_type = ct::kPane,
                             .name = u"Microsoft Edge",
                             .class_name = u"BrowserRootView",
                             .rect = {w.left, w.top, w.right, w.top + 90}});
    auto toolbar = chrome->add({.control_type = ct::kToolBar,
                                .name = u"App bar",
                                .rect = {w.left, w.top + 40, w.right, w.top + 90}});
    toolbar->add({.control_type = ct::kButton, .name = u"Refresh", .rect = {w.left + 10, w.top + 50, w.left + 40, w.top + 80},
                  .patterns = {UiaPattern::invoke}});
    if (options_.tab_strip) {
        strip_ = chrome->add({.control_type = ct::kTab, .name = u"Tab strip", .rect = {w.left, w.top, w.right, w.top + 40}});
    }
    tabs_.push_back(TabState{.title = options_.page_title, .url = options_.url});
    if (strip_) {
        tabs_[0].item = strip_->add({.control_type = ct::kTabItem,
                                     .name = options_.page_title,
                                     .rect = {w.left, w.top, w.left + 240, w.top + 40},
                                     .selected = true});
    }
    address_ = toolbar->add({.control_type = ct::kEdit,
                             .name = u"Address and search bar",
                             .class_name = u"OmniboxViewViews",
                             .rect = {w.left + 120, w.top + 50, w.right - 200, w.top + 80},
                             .patterns = {UiaPattern::value},
                             .text = options_.expose_address ? options_.url : std::u16string()});

    const int split = options_.second_url ? (w.left + w.right) / 2 : w.right;
    page_ = root->add({.control_type = ct::kDocument,
                       .name = options_.page_title,
                       .class_name = u"Chrome_RenderWidgetHostHWND",
                       .rect = {w.left, w.top + 90, split, w.bottom},
                       .patterns = options_.expose_address ? std::set<UiaPattern>{UiaPattern::value} : std::set<UiaPattern>{},
                       .text = options_.expose_address ? options_.url : std::u16string()});
    page_->add({.control_type = ct::kText, .name = u"Polished report", .rect = {w.left + 20, w.top + 110, w.left + 300, w.top + 130}});
    ready_ = options_.report_ready;
    polished_ = options_.polished;
    show_copy_button(ready_);
    text_target_ = page_->add({.control_type = ct::kEdit,
                               .name = u"Report",
                               .automation_id = u"tessal-report-input",
                               .rect = {w.left + 20, w.top + 180, split - 20, w.bottom - 20},
                               .patterns = {UiaPattern::value, UiaPattern::text},
                               .text = options_.report});
    if (options_.second_url) {
        second_ = root->add({.control_type = ct::kDocument,
                             .name = u"Second page",
                             .class_name = u"Chrome_RenderWidgetHostHWND",
                             .rect = {split, w.top + 90, w.right, w.bottom},
                             .patterns = {UiaPattern::value},
                             .text = *options_.second_url});
    }
}

int FakeBrowser::open_tab(BrowserTab tab, bool select) {
    const int index = static_cast<int>(tabs_.size());
    TabState state{.title = tab.title, .url = tab.url, .ready = tab.report_ready, .polished = tab.polished};
    if (strip_) {
        const Rect& w = options_.window;
        const int left = w.left + 240 * index;
        state.item = strip_->add({.control_type = ct::kTabItem, .name = tab.title, .rect = {left, w.top, left + 240, w.top + 40}});
    }
    tabs_.push_back(std::move(state));
    desktop().trace().record(trace_name(), TraceKind::app, main_window(), "tab opened");
    if (select) {
        select_tab(index);
    }
    return index;
}

void FakeBrowser::select_tab(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size()) || !tabs_[index].open || index == selected_) {
        return;
    }
    show_tab(index);
    desktop().trace().record(trace_name(), TraceKind::app, main_window(), "tab selected");
}

void FakeBrowser::close_tab(int index) {
    const auto open = std::count_if(tabs_.begin(), tabs_.end(), [](const TabState& t) { return t.open; });
    if (index < 0 || index >= static_cast<int>(tabs_.size()) || !tabs_[index].open || open < 2) {
        return;
    }
    if (index == selected_) {
        int next = -1;
        for (int i = index + 1; i < static_cast<int>(tabs_.size()) && next < 0; ++i) {
            next = tabs_[i].open ? i : -1;
        }
        for (int i = index - 1; i >= 0 && next < 0; --i) {
            next = tabs_[i].open ? i : -1;
        }
        show_tab(next);
    }
    tabs_[index].open = false;
    if (tabs_[index].item) {
        tabs_[index].item->remove();
        tabs_[index].item.reset();
    }
    desktop().trace().record(trace_name(), TraceKind::app, main_window(), "tab closed");
}

ElementPtr FakeBrowser::tab_item(int index) const {
    return index >= 0 && index < static_cast<int>(tabs_.size()) ? tabs_[index].item : ElementPtr();
}

void FakeBrowser::show_tab(int index) {
    TabState& out = tabs_[selected_];
    out.ready = ready_;
    out.polished = polished_;
    out.report = text_target_->text();
    out.imports_started = imports_started_;
    if (out.item) {
        out.item->set_selected(false);
    }
    TabState& in = tabs_[index];
    selected_ = index;
    if (options_.expose_address) {
        navigate(in.url);
    }
    page_->set_name(in.title);
    desktop().windows().set_title(main_window(), in.title + u" - Microsoft Edge");
    ready_ = in.ready;
    polished_ = in.polished;
    imports_started_ = in.imports_started;
    text_target_->set_text(in.report);
    show_copy_button(ready_);
    if (in.item) {
        in.item->set_selected(true);
    }
}

void FakeBrowser::show_copy_button(bool shown) {
    if (!shown || !options_.copy_button) {
        if (copy_) {
            copy_->remove();
            copy_.reset();
        }
        return;
    }
    if (copy_) {
        return;
    }
    const Rect& w = options_.window;
    copy_ = page_->add({.control_type = ct::kButton,
                        .name = options_.copy_button_name,
                        .automation_id = options_.copy_button_id,
                        .rect = {w.left + 20, w.top + 140, w.left + 220, w.top + 170},
                        .patterns = {UiaPattern::invoke, UiaPattern::legacy_iaccessible}});
}

bool FakeBrowser::in_front() const {
    return desktop().windows().foreground() == main_window();
}

void FakeBrowser::on_key(const KeyDelivery& key) {
    const std::u16string& token = key.token;
    if (token == u"{Ctrl+Alt+F3}" || token == u"{Ctrl+Alt+Shift+F3}" || token == u"{Ctrl+Alt+F2}") {
        import_clipboard(token);
        return;
    }
    if (token == u"{Ctrl+Alt+Backtick}") {
        copy_polished("chord");
        return;
    }
    FakeEditorApp::on_key(key);
}

void FakeBrowser::on_invoke(const ElementPtr& element) {
    if (element && element == copy_) {
        copy_polished("button");
    }
}

void FakeBrowser::import_clipboard(const std::u16string& chord) {
    auto& trace = desktop().trace();
    if (!in_front()) {
        trace.record(trace_name(), TraceKind::app, main_window(), "import ignored, not in front");
        return;
    }
    trace.record(trace_name(), TraceKind::app, main_window(), "import key " + utf16_to_utf8(chord));
    const int tab = selected_;
    later(options_.read_delay, [this, chord, tab] {
        if (tab != selected_) {
            // A page in a tab behind another has no focus: its read is refused.
            desktop().trace().record(trace_name(), TraceKind::app, main_window(), "import read refused, tab behind");
            return;
        }
        read_import(chord);
    });
}

void FakeBrowser::read_import(const std::u16string& chord) {
    auto& trace = desktop().trace();
    const auto bytes = desktop().clipboard().read_as(trace_name(), main_window(), FORMAT_UNICODE_TEXT);
    const std::u16string text = bytes ? unicode_text_of(*bytes) : std::u16string();
    const int tab = selected_;
    PageImport import{chord, text, study_source_ ? study_source_() : std::string(), desktop().clock().monotonic(), tab};
    imports_.push_back(import);
    trace.record(trace_name(), TraceKind::app, main_window(), "import " + utf16_to_utf8(chord));
    ready_ = false;
    show_copy_button(false);
    const std::uint64_t mine = ++imports_started_;
    std::u16string result = options_.polished.empty() ? text : options_.polished;
    later(options_.processing_time, [this, mine, tab, result = std::move(result)] {
        if (tab != selected_) {
            TabState& behind = tabs_[tab];
            if (mine != behind.imports_started) {
                return;
            }
            // Ready behind another tab: a page's script still runs there and pings.
            behind.ready = true;
            behind.polished = result;
            desktop().trace().record(trace_name(), TraceKind::app, main_window(), "ready behind another tab");
            if (ready_callback_) {
                ready_callback_();
            }
            return;
        }
        if (mine != imports_started_) {
            return;  // a newer import took over
        }
        ready_ = true;
        polished_ = result;
        show_copy_button(true);
        desktop().trace().record(trace_name(), TraceKind::app, main_window(), "ready");
        if (ready_callback_) {
            ready_callback_();
        }
    });
}

void FakeBrowser::copy_polished(const char* how) {
    auto& trace = desktop().trace();
    if (!in_front() || !ready_) {
        trace.record(trace_name(), TraceKind::app, main_window(),
                     std::string("copy ") + how + (in_front() ? " ignored, nothing ready" : " ignored, not in front"));
        return;
    }
    desktop().clipboard().copy_text(main_window(), polished_);
}

void FakeBrowser::navigate(std::u16string url) {
    page_->set_text(url);
    address_->set_text(std::move(url));
}

}  // namespace tessal::platform::sim
