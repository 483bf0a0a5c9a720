#pragma once

#include "platform/sim/fake_editor_app.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>
#include <string>

namespace tessal::platform::sim {

// A Chromium browser window showing one page (or two side by side): the
// address bar in its own toolbar, and each page as a Document whose Value is
// the page address. The Tessal AI page holds its copy button and the report
// text area that takes imported and typed text.
struct BrowserOptions {
    std::u16string url{};
    std::u16string page_title = u"Tessal AI";
    Rect window{100, 50, 1500, 1000};
    // The copy button: by AutomationId and Name; a blank id models a page
    // build that gives only the Name.
    std::u16string copy_button_id = u"tessal-copy-full-report";
    std::u16string copy_button_name = u"Copy polished report";
    bool copy_button = true;
    std::u16string report{};
    // A second page shown beside the first (split screen).
    std::optional<std::u16string> second_url{};
    // A page whose address automation cannot read (no Value, a blank address bar).
    bool expose_address = true;
    // A polished report is on show at start (its copy button with it).
    bool report_ready = true;
    // What the page makes of an import; blank: the imported text itself.
    std::u16string polished{};
    std::chrono::nanoseconds processing_time = std::chrono::seconds(3);
    // The page handles the import chord first and reads the clipboard this
    // much later (a script's asynchronous read), filing the draft under the
    // study the feed shows then.
    std::chrono::nanoseconds read_delay = std::chrono::milliseconds(120);
};

// One import the page took on its chord: what it read and the study the
// program's state feed showed then.
struct PageImport {
    std::u16string chord;
    std::u16string text;
    std::string study;
    std::chrono::nanoseconds at{0};
    int tab = 0;  // the tab in front when the page read it
};

class FakeBrowser final : public FakeEditorApp {
public:
    static constexpr char16_t kExe[] = u"msedge.exe";
    static constexpr char16_t kWindowClass[] = u"Chrome_WidgetWin_1";

    explicit FakeBrowser(BrowserOptions options = {});

    void on_launch() override;

    const ElementPtr& page() const { return page_; }
    const ElementPtr& second_page() const { return second_; }
    const ElementPtr& address_bar() const { return address_; }
    const ElementPtr& copy_button() const { return copy_; }
    // The page's report text area (takes the keys).
    const ElementPtr& report_area() const { return text_target_; }

    // Navigates the first page: its address, and the address bar while focused elsewhere.
    void navigate(std::u16string url);

    // The import chords read the clipboard `read_delay` after the chord
    // (only a chord taken while the window is in front); the polished report is ready `processing_time` later, and only
    // then has a copy button; the button and Ctrl+Alt+Backtick put it on the
    // clipboard, only while the window is in front.
    void on_key(const KeyDelivery& key) override;
    void on_invoke(const ElementPtr& element) override;

    // Where the page learns the open study (the state feed's study token).
    void set_study_source(std::function<std::string()> source) { study_source_ = std::move(source); }
    // Runs when a polished report becomes ready (the page's ready ping).
    void set_ready_callback(std::function<void()> callback) { ready_callback_ = std::move(callback); }

    // Another tab of the same window (same class and caption) comes in front,
    // already showing a polished report; returns its index (the first tab is 0).
    int open_tab(std::u16string polished);
    // Brings tab `index` in front again, as it was left.
    void show_tab(int index);
    int tab() const { return tab_; }

    const std::vector<PageImport>& imports() const { return imports_; }
    bool report_ready() const { return ready_; }
    const std::u16string& polished() const { return polished_; }

private:
    bool in_front() const;
    void import_clipboard(const std::u16string& chord);
    void read_import(const std::u16string& chord);
    void copy_polished(const char* how);
    void show_copy_button(bool shown);

    void launch_tree();

    BrowserOptions options_;
    ElementPtr page_;
    ElementPtr second_;
    ElementPtr address_;
    ElementPtr copy_;
    bool ready_ = false;
    std::u16string polished_;
    std::vector<PageImport> imports_;
    std::function<std::string()> study_source_;
    std::function<void()> ready_callback_;
    std::uint64_t imports_started_ = 0;
    // What each tab shows while another is in front.
    struct Tab {
        bool ready = false;
        std::u16string polished;
        std::u16string report;
        std::uint64_t imports_started = 0;
    };
    std::vector<Tab> tabs_;
    int tab_ = 0;
};

}  // namespace tessal::platform::sim
