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
    // The tab strip above the page, each tab a TabItem named by its page's
    // title, the one in front selected; false: a browser whose tabs
    // automation cannot see (the window's caption is all there is).
    bool tab_strip = true;
};

// Another tab of the same window: its page, and the polished report it shows.
struct BrowserTab {
    std::u16string title = u"Tessal AI";
    std::u16string url = u"https://tessal.ai/tessal-ai";
    std::u16string polished{};
    bool report_ready = true;
};

// One import the page took on its chord: what it read and the study the
// program's state feed showed then.
struct PageImport {
    std::u16string chord;
    std::u16string text;
    std::string study;
    std::chrono::nanoseconds at{0};
    int tab = 0;  // the tab in front at the chord (0: the first)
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

    // --- tabs (the first is the page the window opened with) ---
    // Opens a tab after the last one; `select` brings it in front. Its index.
    int open_tab(BrowserTab tab, bool select = true);
    // Brings a tab in front, as the user's click on it: the window's caption,
    // the page and its report follow it.
    void select_tab(int index);
    // Closes a tab other than the last one left; the next one comes in front when it was.
    void close_tab(int index);
    int selected_tab() const { return selected_; }
    ElementPtr tab_item(int index) const;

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
    void show_tab(int index);

    // A tab's page while another tab is in front (the one in front lives in
    // the members below and the page's elements).
    struct TabState {
        std::u16string title{};
        std::u16string url{};
        bool ready = false;
        std::u16string polished{};
        std::u16string report{};
        std::uint64_t imports_started = 0;
        ElementPtr item{};
        bool open = true;
    };
    std::vector<TabState> tabs_;
    int selected_ = 0;
    ElementPtr strip_;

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
};

}  // namespace tessal::platform::sim
