#include "platform/sim/uia.h"

#include "platform/input.h"
#include "platform/os.h"
#include "platform/sim/desktop.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/windows.h"
#include "platform/uia.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using namespace tessal::platform;
namespace ct = control_type;

namespace {

class SimUia : public ::testing::Test {
protected:
    void SetUp() override {
        window = desk.add_window({.title = u"Viewer", .rect = {0, 0, 1000, 800}});
        root = desk.uia().root(window);
        auto created = desk.os().ui_automation().create_client();
        ASSERT_TRUE(created.ok());
        client = created.value();
    }

    UiaNodePtr element_of_window() { return client->element_from_window(window).value(); }

    sim::Desktop desk;
    WindowId window = 0;
    sim::ElementPtr root;
    std::shared_ptr<UiaClient> client;
};

}  // namespace

TEST_F(SimUia, TheWindowElementShowsTheLiveWindow) {
    const auto e = element_of_window();
    EXPECT_EQ(e->control_type().value(), ct::kWindow);
    EXPECT_EQ(e->native_window().value(), window);
    EXPECT_EQ(e->bounding_rectangle().value(), (Rect{0, 0, 1000, 800}));
    desk.windows().set_rect(window, {10, 10, 20, 20});
    EXPECT_EQ(e->bounding_rectangle().value(), (Rect{10, 10, 20, 20}));
    desk.windows().remove(window);
    EXPECT_EQ(e->name().error().code, kUiaElementNotAvailable);
    EXPECT_FALSE(client->element_from_window(window).ok());
}

TEST_F(SimUia, SearchesFollowTreeOrderAndScope) {
    auto pane = root->add({.control_type = ct::kPane, .name = u"outer"});
    pane->add({.control_type = ct::kEdit, .name = u"a"});
    root->add({.control_type = ct::kEdit, .name = u"b"});
    pane->add({.control_type = ct::kDocument, .name = u"c"});
    const auto e = element_of_window();
    const auto edits_or_docs = e->find_all(UiaScope::descendants, UiaCondition::any_of({UiaCondition::of_type(ct::kEdit),
                                                                                       UiaCondition::of_type(ct::kDocument)}));
    ASSERT_TRUE(edits_or_docs.ok());
    std::vector<std::u16string> names;
    for (const auto& n : edits_or_docs.value()) {
        names.push_back(n->name().value());
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"c", u"b"}));
    EXPECT_EQ(e->find_all(UiaScope::children, UiaCondition::of_type(ct::kEdit)).value().size(), 1u);
    EXPECT_EQ(e->find_first(UiaScope::descendants, UiaCondition::equals(UiaProperty::name, std::u16string(u"c")))
                  .value()
                  ->control_type()
                  .value(),
              ct::kDocument);
    EXPECT_EQ(e->find_first(UiaScope::descendants, UiaCondition::equals(UiaProperty::name, std::u16string(u"C"))).value(),
              nullptr);
}

TEST_F(SimUia, FaultsShowAsAutomationDoesIt) {
    auto edit = root->add({.control_type = ct::kEdit, .rect = {0, 0, 10, 10}, .patterns = {UiaPattern::value},
                           .text = u"x"});
    const auto handle = element_of_window()->find_first(UiaScope::descendants, UiaCondition::always()).value();
    edit->fail_property(sim::ElementProperty::password);
    EXPECT_FALSE(handle->is_password().ok());
    EXPECT_TRUE(handle->is_offscreen().ok());

    edit->fail_pattern(UiaPattern::value);
    auto pattern = handle->value_pattern().value();
    ASSERT_TRUE(pattern);
    EXPECT_FALSE(pattern->value().ok());
    edit->remove_pattern(UiaPattern::value);
    EXPECT_EQ(handle->value_pattern().value(), nullptr);

    edit->set_delay(250ms);
    const auto before = desk.virtual_clock()->slept();
    EXPECT_TRUE(handle->control_type().ok());
    EXPECT_EQ(desk.virtual_clock()->slept() - before, 250ms);

    edit->remove();
    EXPECT_EQ(handle->control_type().error().code, kUiaElementNotAvailable);
    EXPECT_EQ(element_of_window()->find_first(UiaScope::descendants, UiaCondition::always()).value(), nullptr);
}

TEST_F(SimUia, ElementsAndClientsRefuseAnotherThread) {
    root->add({.control_type = ct::kButton, .name = u"Sign"});
    const auto handle = element_of_window()->find_first(UiaScope::descendants, UiaCondition::always()).value();
    Result<std::u16string> name = std::u16string();
    Result<UiaNodePtr> focused = UiaNodePtr();
    std::thread([&] {
        name = handle->name();
        focused = client->focused_element();
    }).join();
    ASSERT_FALSE(name.ok());
    EXPECT_EQ(name.error().code, kRpcWrongThread);
    EXPECT_EQ(focused.error().code, kRpcWrongThread);
    EXPECT_EQ(handle->name().value(), u"Sign");
}

TEST_F(SimUia, HitTestsFindTheTopmostDeepestElementOfTheFrontWindow) {
    auto pane = root->add({.control_type = ct::kPane, .rect = {0, 0, 500, 500}});
    pane->add({.control_type = ct::kButton, .name = u"under", .rect = {0, 0, 100, 100}});
    pane->add({.control_type = ct::kButton, .name = u"over", .rect = {50, 50, 150, 150}});
    EXPECT_EQ(client->element_from_point({60, 60}).value()->name().value(), u"over");
    EXPECT_EQ(client->element_from_point({10, 10}).value()->name().value(), u"under");
    EXPECT_EQ(client->element_from_point({700, 700}).value()->control_type().value(), ct::kWindow);
    const auto cover = desk.add_window({.title = u"Cover", .rect = {0, 0, 100, 100}});
    EXPECT_EQ(client->element_from_point({10, 10}).value()->native_window().value(), cover);
    EXPECT_EQ(client->element_from_point({5000, 5000}).value(), nullptr);
}

TEST_F(SimUia, FocusFollowsTheFrontWindow) {
    auto edit = root->add({.control_type = ct::kEdit, .name = u"field"});
    EXPECT_EQ(client->focused_element().value(), nullptr);  // nothing in front yet
    desk.uia().focus(edit);
    EXPECT_EQ(desk.windows().foreground(), window);
    EXPECT_EQ(client->focused_element().value()->name().value(), u"field");
    const auto other = desk.add_window({.title = u"Other"});
    desk.set_foreground(other);
    EXPECT_EQ(client->focused_element().value()->native_window().value(), other);
}

TEST_F(SimUia, TextRangesFindMoveSelectAndReportFonts) {
    auto doc = root->add({.control_type = ct::kDocument, .patterns = {UiaPattern::text},
                          .text = u"alpha Beta gamma beta", .font_name = u"Arial", .font_size = 10});
    doc->set_font(6, 10, u"Courier", 12);
    const auto e = element_of_window()->find_first(UiaScope::descendants, UiaCondition::always()).value();
    const auto range = e->text_pattern().value()->document_range().value();
    EXPECT_EQ(range->text().value(), u"alpha Beta gamma beta");
    EXPECT_EQ(range->text(5).value(), u"alpha");

    const auto first = range->find_text(u"BETA", false, true).value();
    EXPECT_EQ(first->text().value(), u"Beta");
    EXPECT_EQ(range->find_text(u"BETA", false, false).value(), nullptr);
    const auto last = range->find_text(u"beta", true, false).value();

    // [start of "Beta", end of the last "beta"]
    auto span = range->clone().value();
    ASSERT_TRUE(span->move_endpoint_by_range(TextEndpoint::start, *first, TextEndpoint::start).ok());
    ASSERT_TRUE(span->move_endpoint_by_range(TextEndpoint::end, *last, TextEndpoint::end).ok());
    EXPECT_EQ(span->text().value(), u"Beta gamma beta");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(span->attribute(TextAttribute::font_name).value()));
    EXPECT_EQ(std::get<std::u16string>(first->attribute(TextAttribute::font_name).value()), u"Courier");
    EXPECT_EQ(std::get<double>(first->attribute(TextAttribute::font_size).value()), 12.0);

    // Moving the start past the end drags the end along.
    auto collapsed = first->clone().value();
    ASSERT_TRUE(collapsed->move_endpoint_by_range(TextEndpoint::start, *last, TextEndpoint::end).ok());
    EXPECT_EQ(collapsed->text().value(), u"");

    ASSERT_TRUE(span->select().ok());
    EXPECT_EQ(doc->selection(), (std::pair<std::size_t, std::size_t>{6, 21}));
    const auto selected = e->text_pattern().value()->selection().value();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->text().value(), u"Beta gamma beta");
    EXPECT_GT(doc->text_reads(), 0);
}

// A search that ignores case folds as the system does, across more scripts
// than the paste planner counts by: the long s, the dotless i, Armenian and
// the fullwidth letters match their capitals, while the sharp s and the
// dotted capital I match only themselves.
TEST_F(SimUia, FindTextIgnoringCaseFoldsAsTheSystemDoes) {
    struct Case {
        std::u16string text;
        std::u16string needle;
        bool found;
    };
    const Case cases[] = {
        {u"IMPRESSION", u"impression", true},
        {u"\u00C9DEME", u"\u00E9deme", true},
        {u"\u00FF", u"\u0178", true},
        {u"\u017F", u"S", true},
        {u"\u0131", u"I", true},
        {u"\u0531", u"\u0561", true},
        {u"\uFF21", u"\uFF41", true},
        {u"\u1E00", u"\u1E01", true},
        {u"\u03A3", u"\u03C2", true},
        {u"\u0130", u"i", false},
        {u"SS", u"\u00DF", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::u16string name = u"case " + std::u16string(1, static_cast<char16_t>(u'a' + n++));
        SCOPED_TRACE(n);
        root->add({.control_type = ct::kDocument, .name = name, .patterns = {UiaPattern::text}, .text = u"x " + c.text});
        const auto e = element_of_window()->find_first(UiaScope::descendants, UiaCondition::equals(UiaProperty::name, name)).value();
        ASSERT_TRUE(e);
        const auto range = e->text_pattern().value()->document_range().value();
        const auto found = range->find_text(c.needle, false, true).value();
        EXPECT_EQ(found != nullptr, c.found);
        EXPECT_EQ(range->find_text(c.needle, false, false).value(), nullptr) << "case matters when asked to";
    }
}

TEST(SimUiaEditors, TypedKeysReachThePs360Editor) {
    sim::Desktop desk;
    const auto w = desk.launch(sim::FakePs360({.report = u"FINDINGS: "}));
    auto* app = desk.app<sim::FakePs360>(w);
    app->editor()->select(10, 10);
    desk.set_foreground(w);
    const std::vector<InputEvent> typed{
        KeyInput{0, u'o', kKeyUnicode, 0}, KeyInput{0, u'o', kKeyUnicode | kKeyUp, 0},
        KeyInput{0, u'k', kKeyUnicode, 0}, KeyInput{0, u'k', kKeyUnicode | kKeyUp, 0},
        KeyInput{13, 0, 0, 0},             KeyInput{13, 0, kKeyUp, 0},
    };
    ASSERT_TRUE(desk.os().input().send(typed).ok());
    EXPECT_EQ(app->editor()->text(), u"FINDINGS: ok\r");
}
