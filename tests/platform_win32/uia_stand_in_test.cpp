// The Win32 UI Automation backend against a stand-in automation object of
// this test's own (from the project's declarations), so the backend's COM
// handling runs under Wine, whose own client answers its reads with stubs:
// each property type and a wrong one, S_OK with nothing, the automation
// error codes, a call that sleeps past its time-out, UTF-16 text with
// surrogate pairs, and where every object is released.
#include "platform/uia.h"
#include "platform/win32/ui_automation.h"

#include <windows.h>
#include <oleauto.h>
#include <uiautomationclient.h>  // property and pattern ids

#include "platform/win32/uia_client_decls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace tessal::platform;
namespace uia = tessal::platform::win32::uia;

namespace {

// How many stand-in objects live, and how many releases came from a thread
// other than the one that made the object.
struct Census {
    std::atomic<int> alive{0};
    std::atomic<int> foreign_releases{0};
};
Census census;

template <class I>
class Counted : public I {
public:
    Counted() { ++census.alive; }
    virtual ~Counted() { --census.alive; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || accepts(riid)) {
            this->AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        if (GetCurrentThreadId() != owner_) {
            ++census.foreign_releases;
        }
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    virtual bool accepts(REFIID) const { return false; }

private:
    std::atomic<ULONG> refs_{1};
    DWORD owner_ = GetCurrentThreadId();
};

#define NOT_HERE(...) \
    HRESULT STDMETHODCALLTYPE __VA_ARGS__ override { return E_NOTIMPL; }

BSTR bstr(std::u16string_view text) {
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
}

// What the stand-in answers: per property id, a function filling the VARIANT.
struct Answers {
    std::map<int, std::function<HRESULT(VARIANT*)>> properties;
    std::function<HRESULT(uia::IUIAutomationElementArray**)> find_all;
    std::u16string text;                       // the text pattern's document
    bool selection_with_hole = false;          // GetSelection: S_OK and a NULL range in the array
    std::chrono::milliseconds find_delay{0};   // FindAll takes this long
};

struct Timeouts {
    std::atomic<DWORD> connection{2000};
    std::atomic<DWORD> transaction{20000};
};

class Condition final : public Counted<uia::IUIAutomationCondition> {};

class TextRange final : public Counted<uia::IUIAutomationTextRange> {
public:
    explicit TextRange(std::u16string text) : text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE Clone(uia::IUIAutomationTextRange** out) override {
        *out = new TextRange(text_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Compare(uia::IUIAutomationTextRange* other, BOOL* same) override {
        *same = other == this;
        return S_OK;
    }
    NOT_HERE(CompareEndpoints(uia::TextPatternRangeEndpoint, uia::IUIAutomationTextRange*,
                              uia::TextPatternRangeEndpoint, int*))
    NOT_HERE(ExpandToEnclosingUnit(uia::TextUnit))
    NOT_HERE(FindAttribute(uia::TEXTATTRIBUTEID, VARIANT, BOOL, uia::IUIAutomationTextRange**))
    NOT_HERE(FindText(BSTR, BOOL, BOOL, uia::IUIAutomationTextRange**))
    NOT_HERE(GetAttributeValue(uia::TEXTATTRIBUTEID, VARIANT*))
    NOT_HERE(GetBoundingRectangles(SAFEARRAY**))
    NOT_HERE(GetEnclosingElement(uia::IUIAutomationElement**))
    HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* out) override {
        std::u16string_view text = text_;
        if (max_length >= 0 && text.size() > static_cast<std::size_t>(max_length)) {
            text = text.substr(0, static_cast<std::size_t>(max_length));
        }
        *out = bstr(text);
        return S_OK;
    }
    NOT_HERE(Move(uia::TextUnit, int, int*))
    NOT_HERE(MoveEndpointByUnit(uia::TextPatternRangeEndpoint, uia::TextUnit, int, int*))
    NOT_HERE(MoveEndpointByRange(uia::TextPatternRangeEndpoint, uia::IUIAutomationTextRange*,
                                 uia::TextPatternRangeEndpoint))
    HRESULT STDMETHODCALLTYPE Select() override { return S_OK; }

private:
    std::u16string text_;
};

template <class Array, class Item>
class ArrayOf final : public Counted<Array> {
public:
    explicit ArrayOf(std::vector<Item*> items) : items_(std::move(items)) {}
    ~ArrayOf() override {
        for (auto* item : items_) {
            if (item) item->Release();
        }
    }
    HRESULT STDMETHODCALLTYPE get_Length(int* length) override {
        *length = static_cast<int>(items_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetElement(int index, Item** out) override {
        *out = items_.at(static_cast<std::size_t>(index));
        if (*out) (*out)->AddRef();
        return S_OK;
    }

private:
    std::vector<Item*> items_;
};
using RangeArray = ArrayOf<uia::IUIAutomationTextRangeArray, uia::IUIAutomationTextRange>;
using ElementArray = ArrayOf<uia::IUIAutomationElementArray, uia::IUIAutomationElement>;

class TextPattern final : public Counted<uia::IUIAutomationTextPattern> {
public:
    explicit TextPattern(const Answers& answers) : answers_(answers) {}
    NOT_HERE(RangeFromPoint(POINT, uia::IUIAutomationTextRange**))
    NOT_HERE(RangeFromChild(uia::IUIAutomationElement*, uia::IUIAutomationTextRange**))
    HRESULT STDMETHODCALLTYPE GetSelection(uia::IUIAutomationTextRangeArray** out) override {
        std::vector<uia::IUIAutomationTextRange*> ranges{new TextRange(u"")};
        if (answers_.selection_with_hole) {
            ranges.push_back(nullptr);
        }
        *out = new RangeArray(std::move(ranges));
        return S_OK;
    }
    NOT_HERE(GetVisibleRanges(uia::IUIAutomationTextRangeArray**))
    HRESULT STDMETHODCALLTYPE get_DocumentRange(uia::IUIAutomationTextRange** out) override {
        *out = new TextRange(answers_.text);
        return S_OK;
    }

private:
    const Answers& answers_;
};

class Element final : public Counted<uia::IUIAutomationElement> {
public:
    Element(const Answers& answers, const Timeouts& timeouts) : answers_(answers), timeouts_(timeouts) {}
    HRESULT STDMETHODCALLTYPE SetFocus() override { return S_OK; }
    NOT_HERE(GetRuntimeId(SAFEARRAY**))
    NOT_HERE(FindFirst(uia::TreeScope, uia::IUIAutomationCondition*, uia::IUIAutomationElement**))
    HRESULT STDMETHODCALLTYPE FindAll(uia::TreeScope, uia::IUIAutomationCondition*,
                                      uia::IUIAutomationElementArray** out) override {
        // The system gives up on an application that does not answer in time.
        const std::chrono::milliseconds limit{timeouts_.transaction.load()};
        if (answers_.find_delay > limit) {
            std::this_thread::sleep_for(limit);
            *out = nullptr;
            return static_cast<HRESULT>(kUiaTimeout);
        }
        std::this_thread::sleep_for(answers_.find_delay);
        if (answers_.find_all) {
            return answers_.find_all(out);
        }
        *out = new ElementArray({});
        return S_OK;
    }
    NOT_HERE(FindFirstBuildCache(uia::TreeScope, uia::IUIAutomationCondition*, uia::IUIAutomationCacheRequest*,
                                 uia::IUIAutomationElement**))
    NOT_HERE(FindAllBuildCache(uia::TreeScope, uia::IUIAutomationCondition*, uia::IUIAutomationCacheRequest*,
                               uia::IUIAutomationElementArray**))
    NOT_HERE(BuildUpdatedCache(uia::IUIAutomationCacheRequest*, uia::IUIAutomationElement**))
    HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(uia::PROPERTYID id, VARIANT* value) override {
        VariantInit(value);
        const auto it = answers_.properties.find(id);
        return it == answers_.properties.end() ? S_OK : it->second(value);
    }
    NOT_HERE(GetCurrentPropertyValueEx(uia::PROPERTYID, BOOL, VARIANT*))
    NOT_HERE(GetCachedPropertyValue(uia::PROPERTYID, VARIANT*))
    NOT_HERE(GetCachedPropertyValueEx(uia::PROPERTYID, BOOL, VARIANT*))
    HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(uia::PATTERNID pattern, REFIID, void** out) override {
        if (pattern == UIA_TextPatternId) {
            *out = static_cast<uia::IUIAutomationTextPattern*>(new TextPattern(answers_));
            return S_OK;
        }
        *out = nullptr;  // S_OK and nothing: the element lacks the pattern
        return S_OK;
    }

private:
    const Answers& answers_;
    const Timeouts& timeouts_;
};

class Walker final : public Counted<uia::IUIAutomationTreeWalker> {
public:
    HRESULT STDMETHODCALLTYPE GetParentElement(uia::IUIAutomationElement*, uia::IUIAutomationElement** out) override {
        *out = nullptr;
        return S_OK;
    }
    NOT_HERE(GetFirstChildElement(uia::IUIAutomationElement*, uia::IUIAutomationElement**))
    NOT_HERE(GetLastChildElement(uia::IUIAutomationElement*, uia::IUIAutomationElement**))
    NOT_HERE(GetNextSiblingElement(uia::IUIAutomationElement*, uia::IUIAutomationElement**))
};

class Automation final : public Counted<uia::IUIAutomation2> {
public:
    explicit Automation(const Answers& answers) : answers_(answers) {}
    const Timeouts& timeouts() const { return timeouts_; }

    NOT_HERE(CompareElements(uia::IUIAutomationElement*, uia::IUIAutomationElement*, BOOL*))
    NOT_HERE(CompareRuntimeIds(SAFEARRAY*, SAFEARRAY*, BOOL*))
    NOT_HERE(GetRootElement(uia::IUIAutomationElement**))
    HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND, uia::IUIAutomationElement** out) override {
        *out = new Element(answers_, timeouts_);
        return S_OK;
    }
    NOT_HERE(ElementFromPoint(POINT, uia::IUIAutomationElement**))
    HRESULT STDMETHODCALLTYPE GetFocusedElement(uia::IUIAutomationElement** out) override {
        *out = nullptr;  // nothing focused
        return S_OK;
    }
    NOT_HERE(GetRootElementBuildCache(uia::IUIAutomationCacheRequest*, uia::IUIAutomationElement**))
    NOT_HERE(ElementFromHandleBuildCache(HWND, uia::IUIAutomationCacheRequest*, uia::IUIAutomationElement**))
    NOT_HERE(ElementFromPointBuildCache(POINT, uia::IUIAutomationCacheRequest*, uia::IUIAutomationElement**))
    NOT_HERE(GetFocusedElementBuildCache(uia::IUIAutomationCacheRequest*, uia::IUIAutomationElement**))
    NOT_HERE(CreateTreeWalker(uia::IUIAutomationCondition*, uia::IUIAutomationTreeWalker**))
    HRESULT STDMETHODCALLTYPE get_ControlViewWalker(uia::IUIAutomationTreeWalker** out) override {
        *out = new Walker;
        return S_OK;
    }
    NOT_HERE(get_ContentViewWalker(uia::IUIAutomationTreeWalker**))
    NOT_HERE(get_RawViewWalker(uia::IUIAutomationTreeWalker**))
    NOT_HERE(get_RawViewCondition(uia::IUIAutomationCondition**))
    NOT_HERE(get_ControlViewCondition(uia::IUIAutomationCondition**))
    NOT_HERE(get_ContentViewCondition(uia::IUIAutomationCondition**))
    NOT_HERE(CreateCacheRequest(uia::IUIAutomationCacheRequest**))
    HRESULT STDMETHODCALLTYPE CreateTrueCondition(uia::IUIAutomationCondition** out) override {
        *out = new Condition;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateFalseCondition(uia::IUIAutomationCondition** out) override {
        *out = new Condition;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreatePropertyCondition(uia::PROPERTYID, VARIANT,
                                                      uia::IUIAutomationCondition** out) override {
        *out = new Condition;
        return S_OK;
    }
    NOT_HERE(CreatePropertyConditionEx(uia::PROPERTYID, VARIANT, int, uia::IUIAutomationCondition**))
    HRESULT STDMETHODCALLTYPE CreateAndCondition(uia::IUIAutomationCondition*, uia::IUIAutomationCondition*,
                                                 uia::IUIAutomationCondition** out) override {
        *out = new Condition;
        return S_OK;
    }
    NOT_HERE(CreateAndConditionFromArray(SAFEARRAY*, uia::IUIAutomationCondition**))
    NOT_HERE(CreateAndConditionFromNativeArray(uia::IUIAutomationCondition**, int, uia::IUIAutomationCondition**))
    HRESULT STDMETHODCALLTYPE CreateOrCondition(uia::IUIAutomationCondition*, uia::IUIAutomationCondition*,
                                                uia::IUIAutomationCondition** out) override {
        *out = new Condition;
        return S_OK;
    }
    NOT_HERE(CreateOrConditionFromArray(SAFEARRAY*, uia::IUIAutomationCondition**))
    NOT_HERE(CreateOrConditionFromNativeArray(uia::IUIAutomationCondition**, int, uia::IUIAutomationCondition**))
    NOT_HERE(CreateNotCondition(uia::IUIAutomationCondition*, uia::IUIAutomationCondition**))
    NOT_HERE(AddAutomationEventHandler(int, uia::IUIAutomationElement*, uia::TreeScope,
                                       uia::IUIAutomationCacheRequest*, IUnknown*))
    NOT_HERE(RemoveAutomationEventHandler(int, uia::IUIAutomationElement*, IUnknown*))
    NOT_HERE(AddPropertyChangedEventHandlerNativeArray(uia::IUIAutomationElement*, uia::TreeScope,
                                                       uia::IUIAutomationCacheRequest*, IUnknown*, uia::PROPERTYID*,
                                                       int))
    NOT_HERE(AddPropertyChangedEventHandler(uia::IUIAutomationElement*, uia::TreeScope,
                                            uia::IUIAutomationCacheRequest*, IUnknown*, SAFEARRAY*))
    NOT_HERE(RemovePropertyChangedEventHandler(uia::IUIAutomationElement*, IUnknown*))
    NOT_HERE(AddStructureChangedEventHandler(uia::IUIAutomationElement*, uia::TreeScope,
                                             uia::IUIAutomationCacheRequest*, IUnknown*))
    NOT_HERE(RemoveStructureChangedEventHandler(uia::IUIAutomationElement*, IUnknown*))
    NOT_HERE(AddFocusChangedEventHandler(uia::IUIAutomationCacheRequest*, IUnknown*))
    NOT_HERE(RemoveFocusChangedEventHandler(IUnknown*))
    NOT_HERE(RemoveAllEventHandlers())
    NOT_HERE(IntNativeArrayToSafeArray(int*, int, SAFEARRAY**))
    NOT_HERE(IntSafeArrayToNativeArray(SAFEARRAY*, int**, int*))
    NOT_HERE(RectToVariant(RECT, VARIANT*))
    NOT_HERE(VariantToRect(VARIANT, RECT*))
    NOT_HERE(SafeArrayToRectNativeArray(SAFEARRAY*, RECT**, int*))
    NOT_HERE(CreateProxyFactoryEntry(IUnknown*, IUnknown**))
    NOT_HERE(get_ProxyFactoryMapping(IUnknown**))
    NOT_HERE(GetPropertyProgrammaticName(uia::PROPERTYID, BSTR*))
    NOT_HERE(GetPatternProgrammaticName(uia::PATTERNID, BSTR*))
    NOT_HERE(PollForPotentialSupportedPatterns(uia::IUIAutomationElement*, SAFEARRAY**, SAFEARRAY**))
    NOT_HERE(PollForPotentialSupportedProperties(uia::IUIAutomationElement*, SAFEARRAY**, SAFEARRAY**))
    NOT_HERE(CheckNotSupported(VARIANT, BOOL*))
    NOT_HERE(get_ReservedNotSupportedValue(IUnknown**))
    NOT_HERE(get_ReservedMixedAttributeValue(IUnknown**))
    NOT_HERE(ElementFromIAccessible(IUnknown*, int, uia::IUIAutomationElement**))
    NOT_HERE(ElementFromIAccessibleBuildCache(IUnknown*, int, uia::IUIAutomationCacheRequest*,
                                              uia::IUIAutomationElement**))
    NOT_HERE(get_AutoSetFocus(BOOL*))
    NOT_HERE(put_AutoSetFocus(BOOL))
    HRESULT STDMETHODCALLTYPE get_ConnectionTimeout(DWORD* ms) override {
        *ms = timeouts_.connection;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(DWORD ms) override {
        timeouts_.connection = ms;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TransactionTimeout(DWORD* ms) override {
        *ms = timeouts_.transaction;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TransactionTimeout(DWORD ms) override {
        timeouts_.transaction = ms;
        return S_OK;
    }

protected:
    bool accepts(REFIID riid) const override { return riid == uia::IID_IUIAutomation || riid == uia::IID_IUIAutomation2; }

private:
    const Answers& answers_;
    Timeouts timeouts_;
};

#undef NOT_HERE

std::function<HRESULT(VARIANT*)> answer_bstr(std::u16string text) {
    return [text](VARIANT* v) {
        v->vt = VT_BSTR;
        v->bstrVal = bstr(text);
        return S_OK;
    };
}
std::function<HRESULT(VARIANT*)> answer_i4(LONG n) {
    return [n](VARIANT* v) {
        v->vt = VT_I4;
        v->lVal = n;
        return S_OK;
    };
}
std::function<HRESULT(VARIANT*)> answer_error(HRESULT hr) {
    return [hr](VARIANT*) { return hr; };
}

// A client over a fresh stand-in, made on the calling thread.
struct StandIn {
    explicit StandIn(Answers& answers) : automation(new Automation(answers)) {
        auto made = win32::client_over(automation);
        EXPECT_TRUE(made.ok());
        client = made.value();
    }
    ~StandIn() { automation->Release(); }
    Automation* automation;
    std::shared_ptr<UiaClient> client;
};

std::shared_ptr<UiaTextRange> take_range(UiaNode& node) {
    return node.text_pattern().value()->document_range().value();
}

const std::u16string kClef = u"R\u00e9 \U0001D11E clef \U0001F600 end";  // two surrogate pairs

}  // namespace

TEST(Win32UiaStandIn, PropertiesOfEachTypeAndOfTheWrongTypeAndTheAutomationCodes) {
    Answers answers;
    answers.properties[UIA_NamePropertyId] = answer_bstr(kClef);
    answers.properties[UIA_ControlTypePropertyId] = answer_i4(control_type::kDocument);
    answers.properties[UIA_ClassNamePropertyId] = answer_i4(7);  // the wrong type
    answers.properties[UIA_AutomationIdPropertyId] = answer_error(static_cast<HRESULT>(kUiaElementNotAvailable));
    answers.properties[UIA_IsPasswordPropertyId] = answer_i4(0);  // a flag that is no flag
    answers.text = kClef;
    {
        StandIn s(answers);
        auto element = s.client->element_from_window(1);
        ASSERT_TRUE(element.ok());
        ASSERT_TRUE(element.value());
        auto& e = *element.value();
        EXPECT_EQ(e.name().value_or(u"?"), kClef);
        EXPECT_EQ(e.control_type().value_or(0), control_type::kDocument);
        ASSERT_FALSE(e.class_name().ok());
        EXPECT_EQ(e.class_name().error().code, static_cast<std::uint32_t>(DISP_E_TYPEMISMATCH));
        ASSERT_FALSE(e.is_password().ok());  // never "not a password" by accident
        const auto id = e.automation_id();
        ASSERT_FALSE(id.ok());
        EXPECT_EQ(id.error().code, kUiaElementNotAvailable);
        // The system has no message for UI Automation's own codes.
        EXPECT_NE(id.error().text().find(u"The element is not available."), std::u16string::npos);
        EXPECT_EQ(e.is_offscreen().ok(), false);  // VT_EMPTY is no flag either

        auto pattern = e.text_pattern();
        ASSERT_TRUE(pattern.ok());
        ASSERT_TRUE(pattern.value());
        auto document = pattern.value()->document_range();
        ASSERT_TRUE(document.ok());
        EXPECT_EQ(document.value()->text(-1).value_or(u"?"), kClef);
        EXPECT_EQ(document.value()->text(5).value_or(u"?"), kClef.substr(0, 5));
        auto value = e.value_pattern();  // S_OK and nothing: no pattern
        ASSERT_TRUE(value.ok());
        EXPECT_FALSE(value.value());
        auto focused = s.client->focused_element();
        ASSERT_TRUE(focused.ok());
        EXPECT_FALSE(focused.value());
    }
    EXPECT_EQ(census.alive.load(), 0);
    EXPECT_EQ(census.foreign_releases.load(), 0);
}

TEST(Win32UiaStandIn, ASuccessWithoutItsObjectIsAnErrorNotANullToCallLater) {
    Answers answers;
    answers.find_all = [](uia::IUIAutomationElementArray** out) {
        *out = new ElementArray({nullptr});  // S_OK, and a hole where an element should be
        return S_OK;
    };
    answers.selection_with_hole = true;
    {
        StandIn s(answers);
        auto element = s.client->element_from_window(1);
        ASSERT_TRUE(element.ok() && element.value());
        const auto found = element.value()->find_all(UiaScope::descendants, UiaCondition::of_type(control_type::kEdit));
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error().code, static_cast<std::uint32_t>(E_POINTER));

        answers.find_all = [](uia::IUIAutomationElementArray** out) {
            *out = nullptr;  // nothing matched
            return S_OK;
        };
        const auto none = element.value()->find_all(UiaScope::descendants, UiaCondition::always());
        ASSERT_TRUE(none.ok());
        EXPECT_TRUE(none.value().empty());

        auto pattern = element.value()->text_pattern();
        ASSERT_TRUE(pattern.ok() && pattern.value());
        const auto selection = pattern.value()->selection();
        ASSERT_FALSE(selection.ok());
        EXPECT_EQ(selection.error().code, static_cast<std::uint32_t>(E_POINTER));
    }
    EXPECT_EQ(census.alive.load(), 0);
}

TEST(Win32UiaStandIn, TheTimeOutsGivenBoundACallThatDoesNotAnswer) {
    Answers answers;
    answers.find_delay = std::chrono::seconds(10);
    {
        StandIn s(answers);
        ASSERT_TRUE(s.client->set_timeouts({std::chrono::milliseconds(150), std::chrono::milliseconds(300)}).ok());
        EXPECT_EQ(s.automation->timeouts().connection.load(), 150u);
        EXPECT_EQ(s.automation->timeouts().transaction.load(), 300u);
        auto element = s.client->element_from_window(1);
        ASSERT_TRUE(element.ok() && element.value());
        const auto started = std::chrono::steady_clock::now();
        const auto found = element.value()->find_all(UiaScope::descendants, UiaCondition::always());
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error().code, kUiaTimeout);
        EXPECT_FALSE(found.error().text().empty());
        EXPECT_LT(took, std::chrono::seconds(3));
    }
    EXPECT_EQ(census.alive.load(), 0);
}

// A record let go by another thread releases its objects on the client's
// own thread, at its next call or as it ends; never on the thread that let go.
TEST(Win32UiaStandIn, ObjectsAreReleasedOnTheClientsThreadWhoeverDropsThem) {
    Answers answers;
    answers.text = u"FINDINGS: x";
    std::shared_ptr<UiaNode> handed;
    std::shared_ptr<UiaTextRange> range;
    std::atomic<int> step{0};
    std::thread owner([&] {
        Automation* automation = new Automation(answers);
        {
            auto client = win32::client_over(automation).value();
            automation->Release();
            handed = client->element_from_window(1).value();
            range = take_range(*handed);
            step = 1;
            while (step != 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // A later call of the owner releases what the other thread dropped.
            (void)client->focused_element();
            EXPECT_EQ(census.foreign_releases.load(), 0);
        }
        step = 3;
        while (step != 4) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    while (step != 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    handed.reset();  // dropped here, off the client's thread
    step = 2;
    while (step != 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    range.reset();  // the client is gone but its thread still runs
    step = 4;
    owner.join();  // ... and releases it as it ends
    EXPECT_EQ(census.foreign_releases.load(), 0);
    EXPECT_EQ(census.alive.load(), 0);
}
