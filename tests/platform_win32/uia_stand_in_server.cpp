// The stand-in UI Automation server: an in-process COM server registered in
// place of the system's CUIAutomation (and CUIAutomation8) so the backend's
// own CoCreateInstance reaches it. It answers the table its test gives
// (uia_stand_in.h) from the project's own interface declarations, counts
// every object it hands out and notes releases made off the maker's thread.
#include "uia_stand_in.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <uiautomationclient.h>  // property and pattern ids

#include "platform/uia.h"
#include "platform/win32/uia_client_decls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace uia = tessal::platform::win32::uia;
using namespace tessal::test::uia_stand_in;

namespace {

// Moved by the constructor and destructor of Counted, so it covers each object built on that
// template; the two class objects are not in it and show up in g_locks instead.
std::atomic<int> g_alive{0};
std::atomic<int> g_foreign{0};
// Sum of outstanding references to the class objects and of LockServer calls still in force;
// DllCanUnloadNow answers S_FALSE while it is not 0.
std::atomic<int> g_locks{0};

// The table served now, copied so it outlives the caller's; each object keeps
// the copy it was made under.
struct Served {
    // Its properties and document pointers are set to the members below, so they stay good only
    // while this Served stays where it is. It is built in place on the heap and only the
    // shared_ptr to it moves.
    Table table;
    std::vector<Property> properties;
    // Owns the characters that the text pointers in properties refer to; it must not grow past its
    // reserved room once those pointers are taken.
    std::vector<std::u16string> texts;
    std::u16string document;
};

// Guards g_served and g_census. No code here holds it together with Shared::mutex, so the two have
// no locking order to keep.
std::mutex g_mutex;
// Null while nothing is served. A new table replaces the pointer and never changes the Served
// behind it, which is why objects may read theirs without a lock.
std::shared_ptr<const Served> g_served;
// Its alive and foreign_releases stay 0 in here; the census export fills them from the atomics.
Census g_census;

// Reference counting and QueryInterface for the objects the server makes. A new object already
// holds one reference, which belongs to whoever called new, so a method can pass the pointer
// straight to its caller without AddRef.
template <class I>
class Counted : public I {
public:
    Counted() { ++g_alive; }
    // Must be virtual: Release deletes through this base, and the derived destructors have items
    // and shared state to let go.
    virtual ~Counted() { --g_alive; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

    // Answers IUnknown and whatever the derived class accepts. The pointer handed out carries its
    // own reference, and on refusal the caller's pointer is nulled.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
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
        // Checked on each release, not just the last one, so a reference dropped on another thread
        // is noted even when the object lives on. AddRef is not checked.
        if (GetCurrentThreadId() != maker_) {
            ++g_foreign;
        }
        // The count is kept in a local because refs_ is gone once the object has deleted itself,
        // and the return value is still needed.
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    // With this default an object answers to IUnknown alone; Automation is the one class that
    // widens it.
    virtual bool accepts(REFIID) const { return false; }

private:
    std::atomic<ULONG> refs_{1};
    // Taken at construction, so it is the thread that ran the call which made the object, not the
    // thread that created the automation object.
    DWORD maker_ = GetCurrentThreadId();
};

// Variadic because the commas of a parameter list would otherwise split it into several macro
// arguments. The generated methods leave their out parameters untouched, so a caller must go by
// E_NOTIMPL.
#define NOT_HERE(...) \
    HRESULT STDMETHODCALLTYPE __VA_ARGS__ override { return E_NOTIMPL; }

// Passes the length explicitly, since a view cut out of the middle of the document has no
// terminator of its own. The cast relies on wchar_t being 16 bits wide on Windows. The receiver of
// the BSTR frees it.
BSTR bstr(std::u16string_view text) {
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
}

// What the automation object and everything it made share.
struct Shared {
    // Set by the factory before the automation object exists and left alone afterwards; table()
    // and document() dereference it unchecked.
    std::shared_ptr<const Served> served;
    // Both time-outs are in milliseconds and belong to one automation object. This one is only
    // stored and read back, while transaction_ms really limits the slow calls. They are atomic
    // because a call may be waiting on one thread while another sets them.
    std::atomic<DWORD> connection_ms{2000};
    std::atomic<DWORD> transaction_ms{20000};
    // The document's selection, in UTF-16 units.
    std::mutex mutex;
    // Start and end are equal at first: an empty selection at the beginning of the document.
    // Select writes the pair and GetSelection reads it, both under the mutex, so that no one sees
    // a start from one selection with the end of another.
    std::int32_t selection_start = 0;
    std::int32_t selection_end = 0;
    const Table& table() const { return served->table; }
    const std::u16string& document() const { return served->document; }
};
using SharedPtr = std::shared_ptr<Shared>;

// A call the providing application takes `slow_ms` to answer; the system
// gives up at its transaction time-out.
bool answers_in_time(const Shared& shared) {
    // With slow_ms 500 and a limit of 200 the call sleeps 200 ms and fails; with a limit of 500 or
    // more it sleeps the full 500 and succeeds, as an exact tie counts as in time. No lock may be
    // held here, or the wait would block other threads.
    const auto slow = std::chrono::milliseconds(shared.table().slow_ms);
    const std::chrono::milliseconds limit{shared.transaction_ms.load()};
    std::this_thread::sleep_for(std::min(slow, limit));
    return slow <= limit;
}

// Fills `out` as `answer` says, making the object with `make`.
template <class T, class Make>
HRESULT hand(const Answer& answer, T** out, Make&& make) {
    *out = nullptr;
    // The out pointer is already null, so the cases that hand out nothing need only pick their
    // code. `make` runs only for an object or a hole, so no other answer leaves an object behind
    // or changes the alive count.
    switch (answer.hand) {
    case Hand::object:
    // A hole is a matter for arrays, and `items` puts it in while `make` runs. For a call that
    // returns a single object it is the same as Hand::object.
    case Hand::hole: *out = make(); return S_OK;
    case Hand::null_with_s_ok: return S_OK;
    case Hand::s_false_null: return S_FALSE;
    case Hand::error: return static_cast<HRESULT>(answer.hr);
    }
    // Reached only by a value outside the enum, which a table from another module could carry as a
    // plain integer.
    return E_UNEXPECTED;
}

// Has no content: it exists so that callers have a condition to pass back. Element's searches
// ignore it and answer from the table whatever it was made from.
class Condition final : public Counted<uia::IUIAutomationCondition> {};

// A half-open stretch [start_, end_) of the shared document in UTF-16 units. It copies no text, so
// ranges are cheap to make, and each keeps the Shared, and with it the document, alive through its
// pointer.
class TextRange final : public Counted<uia::IUIAutomationTextRange> {
public:
    TextRange(SharedPtr shared, std::int32_t start, std::int32_t end)
        : shared_(std::move(shared)), start_(start), end_(end) {}

    HRESULT STDMETHODCALLTYPE Clone(uia::IUIAutomationTextRange** out) override {
        *out = new TextRange(shared_, start_, end_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Compare(uia::IUIAutomationTextRange* other, BOOL* same) override {
        // The cast is unchecked, here and in the other methods that take a range: the argument
        // must be a non-null range made by this DLL. Comparing shared_ as well makes equal offsets
        // under two automation objects count as different ranges.
        const auto* range = static_cast<TextRange*>(other);
        *same = range->shared_ == shared_ && range->start_ == start_ && range->end_ == end_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CompareEndpoints(uia::TextPatternRangeEndpoint mine, uia::IUIAutomationTextRange* other,
                                               uia::TextPatternRangeEndpoint theirs, int* order) override {
        *order = at(mine) - static_cast<TextRange*>(other)->at(theirs);
        return S_OK;
    }
    NOT_HERE(ExpandToEnclosingUnit(uia::TextUnit))
    NOT_HERE(FindAttribute(uia::TEXTATTRIBUTEID, VARIANT, BOOL, uia::IUIAutomationTextRange**))
    HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case,
                                       uia::IUIAutomationTextRange** out) override {
        *out = nullptr;
        // Done before the search, so a call that runs out of time reports the time-out even if the
        // text is there.
        if (!answers_in_time(*shared_)) {
            return static_cast<HRESULT>(tessal::platform::kUiaTimeout);
        }
        const std::u16string_view needle(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
        const std::u16string_view within = std::u16string_view(shared_->document()).substr(start_, end_ - start_);
        // Besides settling the empty and oversized cases as not found, this keeps the unsigned
        // subtraction for `last` from wrapping around. A null BSTR has length 0 and ends here too.
        if (needle.empty() || needle.size() > within.size()) {
            return S_OK;
        }
        // Folds the letters a to z only; accented and other non-ASCII letters must match exactly
        // even when case is ignored.
        auto fold = [&](char16_t c) {
            return ignore_case && c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
        };
        auto matches_at = [&](std::size_t i) {
            for (std::size_t k = 0; k < needle.size(); ++k) {
                if (fold(within[i + k]) != fold(needle[k])) return false;
            }
            return true;
        };
        // The last offset at which the needle still fits. For "bc" in "abcabc" it is 4: forward
        // tries 0, then matches at 1 and gives [1, 3); backward matches at 4 straight away and
        // gives [4, 6).
        const std::size_t last = within.size() - needle.size();
        for (std::size_t n = 0; n <= last; ++n) {
            const std::size_t i = backward ? last - n : n;
            if (matches_at(i)) {
                // Offsets found are relative to this range, while ranges store document offsets,
                // so start_ is added back: a hit at 1 in a range that starts at 10 begins at 11.
                const auto from = start_ + static_cast<std::int32_t>(i);
                *out = new TextRange(shared_, from, from + static_cast<std::int32_t>(needle.size()));
                return S_OK;
            }
        }
        return S_OK;  // not found: S_OK and NULL, as the contract has it
    }
    // One font over the whole document.
    HRESULT STDMETHODCALLTYPE GetAttributeValue(uia::TEXTATTRIBUTEID id, VARIANT* value) override {
        // Makes the value VT_EMPTY, which is what the caller gets, with S_OK, for an attribute
        // other than the two below.
        VariantInit(value);
        if (id == uia::UIA_FontNameAttributeId) {
            value->vt = VT_BSTR;
            value->bstrVal = bstr(kFontName);
        } else if (id == uia::UIA_FontSizeAttributeId) {
            value->vt = VT_R8;
            value->dblVal = kFontSize;
        }
        return S_OK;
    }
    NOT_HERE(GetBoundingRectangles(SAFEARRAY**))
    NOT_HERE(GetEnclosingElement(uia::IUIAutomationElement**))
    HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* out) override {
        std::u16string_view text = std::u16string_view(shared_->document()).substr(start_, end_ - start_);
        // A negative max_length means no limit and 0 gives an empty string. Range [1, 5) of
        // "abcdef" with a limit of 2 yields "bc". The cut can fall between the halves of a
        // surrogate pair.
        if (max_length >= 0 && text.size() > static_cast<std::size_t>(max_length)) {
            text = text.substr(0, static_cast<std::size_t>(max_length));  // counted in UTF-16 units
        }
        *out = bstr(text);
        return S_OK;
    }
    NOT_HERE(Move(uia::TextUnit, int, int*))
    NOT_HERE(MoveEndpointByUnit(uia::TextPatternRangeEndpoint, uia::TextUnit, int, int*))
    HRESULT STDMETHODCALLTYPE MoveEndpointByRange(uia::TextPatternRangeEndpoint mine, uia::IUIAutomationTextRange* other,
                                                  uia::TextPatternRangeEndpoint theirs) override {
        // Moving the start of [2, 5) to 7 gives [7, 7), and moving its end to 1 gives [1, 1), so
        // start_ never ends up beyond end_. The offset is taken as it is, so both ranges must
        // belong to the same document.
        const std::int32_t to = static_cast<TextRange*>(other)->at(theirs);
        // An endpoint moved past the other one takes it along.
        if (mine == uia::TextPatternRangeEndpoint_Start) {
            start_ = to;
            end_ = std::max(end_, to);
        } else {
            end_ = to;
            start_ = std::min(start_, to);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Select() override {
        const auto size = static_cast<std::int32_t>(shared_->document().size());
        const std::int32_t shift = shared_->table().select_shift;
        std::lock_guard lock(shared_->mutex);
        // Clamped so that ranges made from the selection stay inside the document, as the substr
        // calls need. In a document of 10 units, [2, 5) shifted by 7 selects [9, 10), and shifted
        // by -3 selects [0, 2). The range object itself does not move.
        shared_->selection_start = std::clamp(start_ + shift, 0, size);
        shared_->selection_end = std::clamp(end_ + shift, 0, size);
        return S_OK;
    }

private:
    std::int32_t at(uia::TextPatternRangeEndpoint endpoint) const {
        return endpoint == uia::TextPatternRangeEndpoint_Start ? start_ : end_;
    }

    SharedPtr shared_;
    // start_ <= end_ and both lie within the document; GetText and FindText rely on this when they
    // form end_ - start_ and cut the text.
    std::int32_t start_;
    std::int32_t end_;
};

// A fixed list that owns one reference to each item. Null entries are allowed, since that is how a
// hole is represented.
template <class Array, class Item>
class ArrayOf final : public Counted<Array> {
public:
    // Takes over the references the items were made with, so the caller must not release them.
    explicit ArrayOf(std::vector<Item*> items) : items_(std::move(items)) {}
    ~ArrayOf() override {
        // Items go on the thread that releases the array. If that is a foreign one, the array and
        // each item it holds count separately: three foreign releases for an array of two.
        for (auto* item : items_) {
            if (item) item->Release();
        }
    }
    HRESULT STDMETHODCALLTYPE get_Length(int* length) override {
        *length = static_cast<int>(items_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetElement(int index, Item** out) override {
        if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) {
            *out = nullptr;
            return E_INVALIDARG;
        }
        *out = items_[static_cast<std::size_t>(index)];
        // The caller gets a reference of its own and the array keeps its one, so an element may
        // outlive the array. A hole comes back as S_OK with NULL.
        if (*out) (*out)->AddRef();
        return S_OK;
    }

private:
    std::vector<Item*> items_;
};
using RangeArray = ArrayOf<uia::IUIAutomationTextRangeArray, uia::IUIAutomationTextRange>;
using ElementArray = ArrayOf<uia::IUIAutomationElementArray, uia::IUIAutomationElement>;

// `count` made items, the last one NULL for a hole.
template <class Item, class Make>
std::vector<Item*> items(const Answer& answer, Make&& make) {
    std::vector<Item*> out;
    // A count of 0 or less makes nothing.
    for (int i = 0; i < answer.count; ++i) {
        out.push_back(make());
    }
    // The NULL comes on top of the made items: a count of 2 with a hole gives an array of length
    // 3, whose entry 2 is NULL.
    if (answer.hand == Hand::hole) {
        out.push_back(nullptr);
    }
    return out;
}

class TextPattern final : public Counted<uia::IUIAutomationTextPattern> {
public:
    explicit TextPattern(SharedPtr shared) : shared_(std::move(shared)) {}
    NOT_HERE(RangeFromPoint(POINT, uia::IUIAutomationTextRange**))
    NOT_HERE(RangeFromChild(uia::IUIAutomationElement*, uia::IUIAutomationTextRange**))
    HRESULT STDMETHODCALLTYPE GetSelection(uia::IUIAutomationTextRangeArray** out) override {
        return hand(shared_->table().selection, out, [&] {
            // With a count above 1 the array holds that many separate ranges, all over the same
            // selection.
            return new RangeArray(items<uia::IUIAutomationTextRange>(shared_->table().selection, [&] {
                // The range copies the offsets while the lock is held, so it is a snapshot: a
                // later Select does not change ranges already handed out.
                std::lock_guard lock(shared_->mutex);
                return new TextRange(shared_, shared_->selection_start, shared_->selection_end);
            }));
        });
    }
    NOT_HERE(GetVisibleRanges(uia::IUIAutomationTextRangeArray**))
    HRESULT STDMETHODCALLTYPE get_DocumentRange(uia::IUIAutomationTextRange** out) override {
        *out = new TextRange(shared_, 0, static_cast<std::int32_t>(shared_->document().size()));
        return S_OK;
    }

private:
    SharedPtr shared_;
};

// Turns one table row into a VARIANT. It expects a value already initialised to VT_EMPTY, because
// the empty and failing kinds leave it alone. Strings and arrays put into it belong to the caller,
// who frees them with VariantClear.
HRESULT fill(const Property& property, VARIANT* value) {
    switch (property.kind) {
    case Kind::text:
        value->vt = VT_BSTR;
        // A row without text reads as an empty string, still VT_BSTR, rather than as VT_EMPTY.
        value->bstrVal = bstr(property.text ? property.text : u"");
        return S_OK;
    case Kind::number:
        value->vt = VT_I4;
        value->lVal = property.number;
        return S_OK;
    case Kind::flag:
        value->vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the number can't be stored as it is.
        value->boolVal = property.number ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case Kind::rectangle: {
        SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 4);
        if (!array) return E_OUTOFMEMORY;
        // For number 10 this gives left 10, top 11, width 100, height 50. Left and top differ, so
        // a reader that swaps them is noticed.
        const double box[4] = {double(property.number), double(property.number + 1), 100.0, 50.0};
        for (LONG i = 0; i < 4; ++i) {
            SafeArrayPutElement(array, &i, const_cast<double*>(&box[i]));
        }
        value->vt = VT_ARRAY | VT_R8;
        value->parray = array;
        return S_OK;
    }
    case Kind::empty: return S_OK;
    case Kind::s_false_empty: return S_FALSE;
    case Kind::error: return static_cast<HRESULT>(property.hr);
    }
    return E_UNEXPECTED;
}

// Elements carry no identity or state of their own: each one made under an automation object reads
// the same rows of the table, however it was reached.
class Element final : public Counted<uia::IUIAutomationElement> {
public:
    explicit Element(SharedPtr shared) : shared_(std::move(shared)) {}
    HRESULT STDMETHODCALLTYPE SetFocus() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        *out = SafeArrayCreateVector(VT_I4, 0, 2);
        if (!*out) return E_OUTOFMEMORY;
        for (LONG i = 0; i < 2; ++i) {
            // The runtime id is {42, 43} for every element, so ids can't tell two of them apart.
            // The array belongs to the caller.
            LONG id = 42 + static_cast<LONG>(i);
            SafeArrayPutElement(*out, &i, &id);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindFirst(uia::TreeScope, uia::IUIAutomationCondition*,
                                        uia::IUIAutomationElement** out) override {
        // Scope and condition play no part, and unlike FindAll this call does not wait for
        // slow_ms.
        return hand(shared_->table().find_first, out, [&] { return new Element(shared_); });
    }
    HRESULT STDMETHODCALLTYPE FindAll(uia::TreeScope, uia::IUIAutomationCondition*,
                                      uia::IUIAutomationElementArray** out) override {
        // The wait comes before the table's answer, so a time-out hides even a row that asks for
        // an error. `hand` is not reached then, which is why the out pointer is nulled separately.
        if (!answers_in_time(*shared_)) {
            *out = nullptr;
            return static_cast<HRESULT>(tessal::platform::kUiaTimeout);
        }
        return hand(shared_->table().find_all, out, [&] {
            return new ElementArray(items<uia::IUIAutomationElement>(shared_->table().find_all,
                                                                     [&] { return new Element(shared_); }));
        });
    }
    NOT_HERE(FindFirstBuildCache(uia::TreeScope, uia::IUIAutomationCondition*, uia::IUIAutomationCacheRequest*,
                                 uia::IUIAutomationElement**))
    NOT_HERE(FindAllBuildCache(uia::TreeScope, uia::IUIAutomationCondition*, uia::IUIAutomationCacheRequest*,
                               uia::IUIAutomationElementArray**))
    NOT_HERE(BuildUpdatedCache(uia::IUIAutomationCacheRequest*, uia::IUIAutomationElement**))
    HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(uia::PROPERTYID id, VARIANT* value) override {
        VariantInit(value);
        // The first row with the id wins; a later duplicate is never read.
        for (const auto& property : shared_->served->properties) {
            if (property.id == id) {
                return fill(property, value);
            }
        }
        return S_OK;  // a property the table leaves out reads as VT_EMPTY
    }
    NOT_HERE(GetCurrentPropertyValueEx(uia::PROPERTYID, BOOL, VARIANT*))
    NOT_HERE(GetCachedPropertyValue(uia::PROPERTYID, VARIANT*))
    NOT_HERE(GetCachedPropertyValueEx(uia::PROPERTYID, BOOL, VARIANT*))
    HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(uia::PATTERNID pattern, REFIID riid, void** out) override {
        *out = nullptr;
        if (pattern != UIA_TextPatternId || riid != uia::IID_IUIAutomationTextPattern) {
            return S_OK;  // S_OK and nothing: the element lacks the pattern
        }
        // A typed pointer is needed first, so that the object is converted to its interface before
        // it becomes a void pointer. It stays null when the row hands out nothing.
        uia::IUIAutomationTextPattern* made = nullptr;
        const HRESULT hr = hand(shared_->table().text_pattern, &made, [&] { return new TextPattern(shared_); });
        *out = made;
        return hr;
    }

private:
    SharedPtr shared_;
};

// It needs no shared state, as its answers do not depend on the table. It reports "no such
// element" both as S_FALSE and as S_OK with NULL, so a caller has to test the pointer.
class Walker final : public Counted<uia::IUIAutomationTreeWalker> {
public:
    // One top-level element with nothing around it.
    HRESULT STDMETHODCALLTYPE GetParentElement(uia::IUIAutomationElement*, uia::IUIAutomationElement** out) override {
        *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetFirstChildElement(uia::IUIAutomationElement*,
                                                   uia::IUIAutomationElement** out) override {
        *out = nullptr;
        return S_OK;
    }
    NOT_HERE(GetLastChildElement(uia::IUIAutomationElement*, uia::IUIAutomationElement**))
    HRESULT STDMETHODCALLTYPE GetNextSiblingElement(uia::IUIAutomationElement*,
                                                    uia::IUIAutomationElement** out) override {
        *out = nullptr;
        return S_OK;
    }
};

// The root object behind both classes. What it makes gets the same Shared, so a selection or
// time-out set through one object is seen by all that came from this automation object, and by
// none from another.
class Automation final : public Counted<uia::IUIAutomation2> {
public:
    explicit Automation(SharedPtr shared) : shared_(std::move(shared)) {}

    NOT_HERE(CompareElements(uia::IUIAutomationElement*, uia::IUIAutomationElement*, BOOL*))
    NOT_HERE(CompareRuntimeIds(SAFEARRAY*, SAFEARRAY*, BOOL*))
    NOT_HERE(GetRootElement(uia::IUIAutomationElement**))
    HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND, uia::IUIAutomationElement** out) override {
        // The window handle is ignored; any handle gets the table's answer.
        return hand(shared_->table().element_from_window, out, [&] { return new Element(shared_); });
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
    // IUIAutomation2, answered only when the table offers it (see accepts).
    NOT_HERE(get_AutoSetFocus(BOOL*))
    NOT_HERE(put_AutoSetFocus(BOOL))
    HRESULT STDMETHODCALLTYPE get_ConnectionTimeout(DWORD* ms) override {
        *ms = shared_->connection_ms;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(DWORD ms) override {
        // The value goes to two places: to this object, where the getter reads it, and to the
        // census, which keeps the last one set through any automation object. The defaults never
        // reach the census, so 0 there means no setter was called since the table was given.
        shared_->connection_ms = ms;
        std::lock_guard lock(g_mutex);
        g_census.connection_ms = ms;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TransactionTimeout(DWORD* ms) override {
        *ms = shared_->transaction_ms;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TransactionTimeout(DWORD ms) override {
        // Takes effect for FindAll and FindText calls that start after this; one already waiting
        // has read its limit.
        shared_->transaction_ms = ms;
        std::lock_guard lock(g_mutex);
        g_census.transaction_ms = ms;
        return S_OK;
    }

protected:
    bool accepts(REFIID riid) const override {
        // The class always implements the newer interface, but an object made under a table
        // without it refuses the query. That goes by the object's own table, not by the one served
        // now.
        return riid == uia::IID_IUIAutomation || (riid == uia::IID_IUIAutomation2 && shared_->table().offers_automation2);
    }

private:
    SharedPtr shared_;
};

#undef NOT_HERE

// One class object per class; it lives as long as the DLL.
class Factory final : public IClassFactory {
public:
    explicit Factory(bool automation8) : automation8_(automation8) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        // References are counted only in g_locks, to keep the DLL loaded; the fixed return values
        // 2 and 1 tell the caller nothing about the real count.
        ++g_locks;
        return 2;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        --g_locks;
        return 1;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto shared = std::make_shared<Shared>();
        {
            std::lock_guard lock(g_mutex);
            // Needed although DllGetClassObject checks as well: a caller may hold a class object
            // from before the table was taken away.
            if (!g_served) return CLASS_E_CLASSNOTAVAILABLE;
            // From here on the new object is tied to this table, and a table served later leaves
            // it unaffected.
            shared->served = g_served;
            // Counted before the interface query below, so a request for an unsupported interface
            // still counts as made.
            ++g_census.automations_made;
            g_census.made_as_automation8 = automation8_;
        }
        auto* automation = new Automation(std::move(shared));
        const HRESULT hr = automation->QueryInterface(riid, out);
        // Drops the reference from new. After a successful query the caller's is the one left;
        // after a failed one the count reaches 0 and the object deletes itself.
        automation->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }

private:
    bool automation8_;
};

Factory g_factory{false};
Factory g_factory8{true};

}  // namespace

// With no table, or for the Windows 8 class when the table keeps to the
// older client, the class is not available: the caller falls back or fails
// as it would on a system without it.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const bool automation8 = clsid == uia::CLSID_CUIAutomation8;
    // A class this server does not know is refused without being counted as declined.
    if (!automation8 && clsid != uia::CLSID_CUIAutomation) return CLASS_E_CLASSNOTAVAILABLE;
    {
        std::lock_guard lock(g_mutex);
        if (!g_served || (automation8 && !g_served->table.offers_automation2)) {
            // Lets the test see that a class was asked for and refused, for instance the newer one
            // before a caller turns to the older.
            ++g_census.declined;
            return CLASS_E_CLASSNOTAVAILABLE;
        }
    }
    return (automation8 ? g_factory8 : g_factory).QueryInterface(riid, out);
}

STDAPI DllCanUnloadNow() {
    // Both must be 0: a live object or a held class object still has its code in this DLL.
    return g_alive == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

// Makes a full copy, so the table and the strings it points to need to last only for this call.
// Objects made earlier keep the table they were made under.
extern "C" void tessal_uia_stand_in_serve(const Table* table) {
    std::shared_ptr<Served> served;
    if (table) {
        served = std::make_shared<Served>();
        served->table = *table;
        served->document = table->document ? table->document : u"";
        // The room must be reserved up front: if the vector grew, its strings would move, and
        // short ones keep their characters inside the string object, so the c_str() pointers
        // already stored would dangle. max keeps a negative count from becoming a huge size.
        served->texts.reserve(static_cast<std::size_t>(std::max(0, table->property_count)));
        for (int i = 0; i < table->property_count; ++i) {
            Property property = table->properties[i];
            if (property.text) {
                served->texts.emplace_back(property.text);
                property.text = served->texts.back().c_str();
            }
            served->properties.push_back(property);
        }
        // Redirects the copied table from the caller's memory to the copies; done after the loop,
        // because push_back may have moved the array until then.
        served->table.properties = served->properties.data();
        served->table.document = served->document.c_str();
    }
    // Taken only now, so the copying does not hold up other threads. The table and the census
    // change together under it.
    std::lock_guard lock(g_mutex);
    g_served = std::move(served);
    g_census = Census{};
    // g_alive is not reset with the rest: objects from an earlier table still exist and keep
    // counting until they are released.
    g_foreign = 0;
}

extern "C" void tessal_uia_stand_in_census(Census* out) {
    std::lock_guard lock(g_mutex);
    *out = g_census;
    // Set after the copy, which would otherwise overwrite them with 0. These two are read from
    // atomics that change without the lock, so they are exact only while no other thread makes or
    // releases objects.
    out->alive = g_alive;
    out->foreign_releases = g_foreign;
}
