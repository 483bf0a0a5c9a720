/*
 * Gives the program a client for Windows UI Automation: it finds elements, walks the control tree,
 * reads properties and drives text, value and invoke patterns. A client is tied to the thread that
 * created it, and the nodes, patterns and ranges obtained from it share one context that records
 * that thread. Their methods check the thread before touching COM and answer with an error
 * elsewhere. The wrappers may be destroyed on another thread, however: the context then queues
 * their references for the owner, and a per-thread list ends the remaining contexts when that
 * thread finishes.
 */
#include "platform/win32/ui_automation.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <uiautomationclient.h>  // property, pattern and control type ids

#include "platform/win32/uia_client_decls.h"
#include "platform/win32/wide.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tessal::platform::win32 {

namespace {

using namespace uia;

// An owned COM interface pointer.
template <class T>
class Ref {
public:
    // Copying adds a reference, moving takes the source's and leaves it null, and the destructor
    // releases one. A Ref releases on whichever thread destroys it, which is why the wrappers
    // below detach theirs and hand it to the context.
    Ref() = default;
    ~Ref() { reset(); }
    Ref(const Ref& other) : p_(other.p_) {
        if (p_) {
            p_->AddRef();
        }
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    // The parameter is already a copy or a moved value, so swapping is enough: the old pointer
    // leaves with `other` and is released when the parameter dies. Assigning a Ref to itself is
    // harmless for the same reason.
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    T* get() const { return p_; }
    // Takes over a reference already counted.
    static Ref adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For an out parameter: releases what is held first.
    T** put() {
        // A COM call overwrites an out parameter without looking at it, so a pointer still held
        // here would lose its reference.
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (p_) {
            // The member is cleared before Release runs, so code reached from Release finds this
            // Ref already empty.
            std::exchange(p_, nullptr)->Release();
        }
    }

private:
    T* p_ = nullptr;
};

// Clears its VARIANT at the end of the scope, which frees the string, array or interface inside.
// Whatever is read from `v` must therefore be copied out before the Variant dies.
class Variant {
public:
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT v;
};

// Owns a BSTR, a string that stores its length in front of its text. Reading the length with
// SysStringLen keeps embedded nulls, and a null BSTR counts as empty text. SysFreeString accepts
// null, so an unused Bstr needs no special case.
class Bstr {
public:
    explicit Bstr(std::u16string_view text)
        : b_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {}
    Bstr() = default;
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return b_; }
    BSTR* put() {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }
    std::u16string text() const {
        return b_ ? std::u16string(reinterpret_cast<const char16_t*>(b_), SysStringLen(b_)) : std::u16string();
    }

private:
    BSTR b_ = nullptr;
};

}  // namespace

// UI Automation's own codes first: the system has no text for them, or
// (for the codes it shares with COM+ events, 0x80040200 on) another
// facility's text that would misname the fault.
OsError uia_error(HRESULT hr) {
    std::u16string text;
    switch (static_cast<std::uint32_t>(hr)) {
    case kUiaElementNotAvailable: text = u"The element is not available."; break;
    case kUiaElementNotEnabled: text = u"The element is not enabled."; break;
    case kUiaNotSupported: text = u"The element does not support the operation."; break;
    case kUiaTimeout: text = u"The application did not answer within the time-out."; break;
    case 0x80040202: text = u"The element has no clickable point."; break;                  // NOCLICKABLEPOINT
    case 0x80040203: text = u"A client-side provider could not be loaded."; break;          // PROXYASSEMBLYNOTLOADED
    case 0x80131509: text = u"The operation is not valid for the element."; break;           // INVALIDOPERATION
    default: text = error_message(static_cast<DWORD>(hr));
    }
    // With no text to show, the code is spelled out from its highest four bits down: for
    // 0x80004005 the shift of 28 gives 8 and the last shift of 0 gives 5. The error carries the
    // number in either case.
    if (text.empty()) {
        static const char16_t digits[] = u"0123456789ABCDEF";
        text = u"Error 0x";
        for (int shift = 28; shift >= 0; shift -= 4) {
            text += digits[(static_cast<std::uint32_t>(hr) >> shift) & 0xF];
        }
    }
    return OsError{static_cast<std::uint32_t>(hr), std::move(text)};
}

namespace {

OsError hr_error(HRESULT hr) {
    return uia_error(hr);
}

// A call that answered S_OK but left its out pointer empty where the
// contract promises an object.
OsError null_answer() {
    return OsError{static_cast<std::uint32_t>(E_POINTER), u"The call succeeded without giving its object."};
}

// The answer to a call made off the client's own thread, given before any COM object is touched.
OsError wrong_thread() {
    return hr_error(RPC_E_WRONG_THREAD);
}

// Tests for failure and not for S_OK, so other success codes such as S_FALSE count as success too.
Status status_of(HRESULT hr) {
    if (FAILED(hr)) {
        return hr_error(hr);
    }
    return ok_status();
}

OsError unexpected_type() {
    return OsError{static_cast<std::uint32_t>(DISP_E_TYPEMISMATCH), u"The property has an unexpected type."};
}

// What every object of one client shares: the automation object, its
// control-view walker and the thread they belong to.
//
// Every COM reference of a client is released on that thread: one dropped
// elsewhere (a record let go by another thread) waits in `orphans` for the
// owner's next call or its end. Once the owner has ended, a late one is never
// released at all: releasing it from a thread outside its apartment would be
// the worse fault, and the process lets go of it when it ends.
struct Context {
    Ref<IUIAutomation> automation;
    IUIAutomation2* automation2 = nullptr;  // the same object, when the system has it; not counted
    Ref<IUIAutomationTreeWalker> walker;
    // Set by client_over before the context is shared and only read afterwards, so other threads
    // can compare it without taking the lock.
    DWORD thread = 0;

    // Guards `orphans` and `ended`, the two members that threads other than the owner may touch
    // while the context is in use.
    std::mutex mutex;
    // Each entry carries one counted reference, which must be released exactly once on the owner's
    // thread.
    std::vector<IUnknown*> orphans;
    bool ended = false;

    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() {
        if (on_thread()) {
            drain();
            return;  // the Refs release here, on their thread
        }
        // Off the owner's thread the Refs must be emptied before the members are destroyed, as
        // their destructors would otherwise call Release here, in the wrong apartment.
        std::lock_guard lock(mutex);
        if (ended) {
            (void)automation.detach();
            (void)walker.detach();
        } else {
            // The owner still runs: it releases them at its next call or end.
            if (auto* a = automation.detach()) orphans.push_back(a);
            if (auto* w = walker.detach()) orphans.push_back(w);
            keep_orphans_of_dead_context();
        }
    }

    // More than a question: on the owner's thread it also releases what other threads have queued.
    // The wrappers' COM methods start with it, which is how queued references get released during
    // normal use.
    bool on_thread() {
        if (GetCurrentThreadId() != thread) {
            return false;
        }
        drain();
        return true;
    }

    // Takes over one reference from the caller, who must detach it from its Ref first or it would
    // be released twice. On the owner's thread it is released at once, elsewhere it is queued, and
    // after the owner has ended it is dropped without a release.
    void release(IUnknown* p) {
        if (!p) {
            return;
        }
        if (GetCurrentThreadId() == thread) {
            drain();
            p->Release();
            return;
        }
        std::lock_guard lock(mutex);
        if (!ended) {
            orphans.push_back(p);
        }
    }

    // The queue is swapped out under the lock and released outside it. Release runs foreign code
    // that might come back to this context, and the mutex cannot be locked twice by one thread.
    void drain() {
        std::vector<IUnknown*> due;
        {
            std::lock_guard lock(mutex);
            due.swap(orphans);
        }
        for (auto* p : due) {
            p->Release();
        }
    }

    // Runs on the owner thread as it ends.
    void end_of_thread() {
        drain();
        // The borrowed pointer is cleared first, since nothing keeps it valid once `automation`
        // gives up its reference.
        automation2 = nullptr;
        automation.reset();
        walker.reset();
        std::lock_guard lock(mutex);
        ended = true;
    }

    // Defined further down because it needs g_owners and OwnedContexts.
    void keep_orphans_of_dead_context();
};
using ContextPtr = std::shared_ptr<Context>;

// The owner thread's list of its clients' contexts, ended with the thread.
// A context dying off its thread hands what it still holds to its owner
// here, so the owner releases it.
struct OwnedContexts {
    std::mutex mutex;
    // Weak, so the list does not keep a client alive after its last user has let go. An expired
    // entry stays until the thread ends and is skipped then.
    std::vector<std::weak_ptr<Context>> live;
    // References left by contexts that died on another thread. Each counts once and is released
    // when ThreadEnd runs.
    std::vector<IUnknown*> left;
};

std::mutex g_owners_mutex;
// The lists by thread id, holding only threads that have made a client and not yet ended. The
// entry must go when its thread does, because Windows reuses ids and a new thread must not be
// taken for the old owner.
std::map<DWORD, std::shared_ptr<OwnedContexts>> g_owners;

// Lives in thread-local storage, so its destructor runs on the owner's thread as that thread
// finishes. That makes it the last place where the thread's COM references can still be released
// on the right thread.
class ThreadEnd {
public:
    explicit ThreadEnd(std::shared_ptr<OwnedContexts> owned) : owned_(std::move(owned)) {}
    ~ThreadEnd() {
        {
            // The entry is removed first, so a context dying elsewhere from now on finds no owner
            // to hand its references to.
            std::lock_guard lock(g_owners_mutex);
            g_owners.erase(GetCurrentThreadId());
        }
        std::vector<std::weak_ptr<Context>> live;
        std::vector<IUnknown*> left;
        {
            // Both lists are moved out under the lock and worked through without it, since ending
            // a context and calling Release run code that may need the same locks.
            std::lock_guard lock(owned_->mutex);
            live.swap(owned_->live);
            left.swap(owned_->left);
        }
        for (auto& weak : live) {
            // The lock fails for a context that is already gone. One that is still in use gives up
            // its COM objects here, and the wrappers that hold it drop theirs without a release
            // later.
            if (auto context = weak.lock()) {
                context->end_of_thread();
            }
        }
        for (auto* p : left) {
            p->Release();
        }
    }

private:
    std::shared_ptr<OwnedContexts> owned_;
};

// Returns the calling thread's list, made and registered on first use. It must run on the thread
// that will own the client, because it also plants the ThreadEnd there.
std::shared_ptr<OwnedContexts> owned_here() {
    thread_local std::shared_ptr<OwnedContexts> owned = [] {
        auto made = std::make_shared<OwnedContexts>();
        std::lock_guard lock(g_owners_mutex);
        g_owners[GetCurrentThreadId()] = made;
        return made;
    }();
    // Made after `owned` and so destroyed before it. It also holds a shared pointer of its own, so
    // the list exists for the whole of its destructor.
    thread_local ThreadEnd end(owned);
    return owned;
}

void Context::keep_orphans_of_dead_context() {
    // Called with `mutex` held, off the owner thread, as the context dies.
    std::shared_ptr<OwnedContexts> owner;
    {
        // The map's lock is dropped before the list's own is taken, so the two are not held
        // together. The shared pointer keeps the list alive in between, even if the thread's entry
        // is erased.
        std::lock_guard lock(g_owners_mutex);
        const auto it = g_owners.find(thread);
        if (it != g_owners.end()) {
            owner = it->second;
        }
    }
    if (owner) {
        std::lock_guard lock(owner->mutex);
        // The pointers change hands without AddRef: the list now owns the counts, and clearing
        // `orphans` below merely forgets them.
        owner->left.insert(owner->left.end(), orphans.begin(), orphans.end());
    }
    orphans.clear();  // with no owner left, never released (see above)
}

PROPERTYID property_id(UiaProperty property) {
    switch (property) {
    case UiaProperty::control_type: return UIA_ControlTypePropertyId;
    case UiaProperty::name: return UIA_NamePropertyId;
    case UiaProperty::automation_id: return UIA_AutomationIdPropertyId;
    case UiaProperty::class_name: return UIA_ClassNamePropertyId;
    case UiaProperty::text_pattern_available: return UIA_IsTextPatternAvailablePropertyId;
    case UiaProperty::value_pattern_available: return UIA_IsValuePatternAvailablePropertyId;
    case UiaProperty::selection_item_is_selected: return UIA_SelectionItemIsSelectedPropertyId;
    }
    return 0;
}

// Asks about a pattern through a boolean property, so a caller can test for support without
// creating a pattern object.
PROPERTYID availability_id(UiaPattern pattern) {
    switch (pattern) {
    case UiaPattern::invoke: return UIA_IsInvokePatternAvailablePropertyId;
    case UiaPattern::value: return UIA_IsValuePatternAvailablePropertyId;
    case UiaPattern::text: return UIA_IsTextPatternAvailablePropertyId;
    case UiaPattern::text2: return UIA_IsTextPattern2AvailablePropertyId;
    case UiaPattern::text_edit: return UIA_IsTextEditPatternAvailablePropertyId;
    case UiaPattern::legacy_iaccessible: return UIA_IsLegacyIAccessiblePatternAvailablePropertyId;
    }
    return 0;
}

// Descendants leaves out the element the search starts from, while subtree includes it.
TreeScope tree_scope(UiaScope scope) {
    switch (scope) {
    case UiaScope::children: return TreeScope_Children;
    case UiaScope::descendants: return TreeScope_Descendants;
    case UiaScope::subtree: return TreeScope_Subtree;
    }
    return TreeScope_Descendants;
}

TextPatternRangeEndpoint endpoint_of(TextEndpoint endpoint) {
    return endpoint == TextEndpoint::start ? TextPatternRangeEndpoint_Start : TextPatternRangeEndpoint_End;
}

// Turns the program's condition tree into COM conditions, calling itself for nested parts. The
// intermediate Refs are released directly, so it has to run on the client's thread; both searches
// check that before calling it.
Result<Ref<IUIAutomationCondition>> build_condition(IUIAutomation& automation, const UiaCondition& c) {
    Ref<IUIAutomationCondition> out;
    HRESULT hr = S_OK;
    switch (c.op) {
    case UiaCondition::Op::always:
        hr = automation.CreateTrueCondition(out.put());
        break;
    case UiaCondition::Op::equals: {
        Variant value;
        if (const auto* i = std::get_if<std::int32_t>(&c.value)) {
            // The variant's type has to match the property's: a control type is compared as a
            // 32-bit integer, a flag as VT_BOOL and a name as a string.
            value.v.vt = VT_I4;
            value.v.lVal = *i;
        } else if (const auto* b = std::get_if<bool>(&c.value)) {
            value.v.vt = VT_BOOL;
            // A true VARIANT_BOOL is -1 and not 1, so the bool is translated and not simply
            // assigned.
            value.v.boolVal = *b ? VARIANT_TRUE : VARIANT_FALSE;
        } else {
            const auto& s = std::get<std::u16string>(c.value);
            value.v.vt = VT_BSTR;
            // The variant owns this string, and its destructor frees it after the condition has
            // been created.
            value.v.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()), static_cast<UINT>(s.size()));
        }
        hr = automation.CreatePropertyCondition(property_id(c.property), value.v, out.put());
        break;
    }
    case UiaCondition::Op::all_of:
    case UiaCondition::Op::any_of: {
        const bool all = c.op == UiaCondition::Op::all_of;
        if (c.parts.empty()) {
            // An empty list gets the neutral answer: all of nothing matches every element, any of
            // nothing matches none.
            hr = all ? automation.CreateTrueCondition(out.put()) : automation.CreateFalseCondition(out.put());
            break;
        }
        for (const auto& part : c.parts) {
            auto next = build_condition(automation, part);
            if (!next.ok()) {
                return next.error();
            }
            // The first part becomes the result as it stands, and later ones are joined on in
            // pairs: a, b, c with all_of gives And(And(a, b), c). A single part is therefore
            // returned without a wrapper.
            if (!out) {
                out = next.value();
                continue;
            }
            Ref<IUIAutomationCondition> combined;
            hr = all ? automation.CreateAndCondition(out.get(), next.value().get(), combined.put())
                     : automation.CreateOrCondition(out.get(), next.value().get(), combined.put());
            if (FAILED(hr)) {
                // Leaves only the loop; the failed `hr` is turned into an error after the switch.
                break;
            }
            out = combined;
        }
        break;
    }
    }
    if (FAILED(hr)) {
        return hr_error(hr);
    }
    return out;
}

// What a pattern or range wrapper holds: the client's context and the COM object.
template <class Com>
class Held {
public:
    Held(ContextPtr context, Ref<Com> com) : context_(std::move(context)), com_(std::move(com)) {}
    // Runs on whichever thread drops the wrapper, so the reference goes through the context.
    // `context_` is still alive here, as members are destroyed after this body. If this was the
    // last holder, the context dies next and passes a queued reference on to its owner's list.
    ~Held() { context_->release(com_.detach()); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

protected:
    ContextPtr context_;
    Ref<Com> com_;
};

// Keeps its own context and pointer, under the same release rule as Held. Ranges made from it
// share the context, so they stay usable after the range or the client they came from is gone.
class TextRange final : public UiaTextRange {
public:
    TextRange(ContextPtr context, Ref<IUIAutomationTextRange> range)
        : context_(std::move(context)), range_(std::move(range)) {}
    ~TextRange() override { context_->release(range_.detach()); }
    TextRange(const TextRange&) = delete;
    TextRange& operator=(const TextRange&) = delete;

    // Borrowed, without a count of its own: use it only while this range is alive.
    IUIAutomationTextRange* raw() const { return range_.get(); }

    Result<std::shared_ptr<UiaTextRange>> clone() override {
        if (!context_->on_thread()) return wrong_thread();
        Ref<IUIAutomationTextRange> copy;
        const HRESULT hr = range_->Clone(copy.put());
        if (FAILED(hr)) return hr_error(hr);
        if (!copy) return null_answer();
        return wrap(std::move(copy));
    }

    Result<std::u16string> text(int max_length) override {
        if (!context_->on_thread()) return wrong_thread();
        Bstr text;
        // The limit goes to UI Automation unchanged, where -1 asks for the whole text.
        const HRESULT hr = range_->GetText(max_length, text.put());
        if (FAILED(hr)) return hr_error(hr);
        return text.text();
    }

    Result<std::shared_ptr<UiaTextRange>> find_text(std::u16string_view needle, bool backward,
                                                    bool ignore_case) override {
        if (!context_->on_thread()) return wrong_thread();
        Bstr wanted(needle);
        Ref<IUIAutomationTextRange> found;
        const HRESULT hr = range_->FindText(wanted.get(), backward, ignore_case, found.put());
        if (FAILED(hr)) return hr_error(hr);
        // No match is a success with a null pointer, so callers must test the pointer as well as
        // the result.
        if (!found) return std::shared_ptr<UiaTextRange>();
        return wrap(std::move(found));
    }

    Status move_endpoint_by_range(TextEndpoint endpoint, const UiaTextRange& target,
                                  TextEndpoint target_endpoint) override {
        if (!context_->on_thread()) return wrong_thread();
        // The other range must be of this class, since only then is there a COM range to pass on.
        // Another implementation of the interface is refused as an invalid argument.
        const auto* other = dynamic_cast<const TextRange*>(&target);
        if (!other) return hr_error(E_INVALIDARG);
        const HRESULT hr =
            range_->MoveEndpointByRange(endpoint_of(endpoint), other->raw(), endpoint_of(target_endpoint));
        if (FAILED(hr)) return hr_error(hr);
        return ok_status();
    }

    Result<TextAttributeValue> attribute(TextAttribute attribute) override {
        if (!context_->on_thread()) return wrong_thread();
        Variant value;
        // Every attribute other than the font name is read as the font size.
        const TEXTATTRIBUTEID id =
            attribute == TextAttribute::font_name ? UIA_FontNameAttributeId : UIA_FontSizeAttributeId;
        const HRESULT hr = range_->GetAttributeValue(id, &value.v);
        if (FAILED(hr)) return hr_error(hr);
        switch (value.v.vt) {
        case VT_BSTR:
            return TextAttributeValue{value.v.bstrVal ? std::u16string(reinterpret_cast<const char16_t*>(value.v.bstrVal),
                                                                      SysStringLen(value.v.bstrVal))
                                                      : std::u16string()};
        case VT_R8: return TextAttributeValue{value.v.dblVal};
        case VT_R4: return TextAttributeValue{static_cast<double>(value.v.fltVal)};
        // Numbers are widened to double, so a size reported as the integer 12 and one reported as
        // 12.0 look the same to the caller.
        case VT_I4: return TextAttributeValue{static_cast<double>(value.v.lVal)};
        default:
            // The mixed and the not-supported markers come back as objects.
            return TextAttributeValue{};
        }
    }

    Status select() override {
        if (!context_->on_thread()) return wrong_thread();
        return status_of(range_->Select());
    }

    Result<bool> compare(const UiaTextRange& target) override {
        if (!context_->on_thread()) return wrong_thread();
        const auto* other = dynamic_cast<const TextRange*>(&target);
        if (!other) return hr_error(E_INVALIDARG);
        BOOL same = FALSE;
        const HRESULT hr = range_->Compare(other->raw(), &same);
        if (FAILED(hr)) return hr_error(hr);
        return same != FALSE;
    }

private:
    // Hands the context on as well, so the new range obeys the same thread and keeps the context
    // alive by itself.
    std::shared_ptr<UiaTextRange> wrap(Ref<IUIAutomationTextRange> range) const {
        return std::make_shared<TextRange>(context_, std::move(range));
    }

    ContextPtr context_;
    Ref<IUIAutomationTextRange> range_;
};

class TextPattern final : public UiaTextPattern, Held<IUIAutomationTextPattern> {
public:
    using Held::Held;

    Result<std::shared_ptr<UiaTextRange>> document_range() override {
        if (!context_->on_thread()) return wrong_thread();
        Ref<IUIAutomationTextRange> range;
        const HRESULT hr = com_->get_DocumentRange(range.put());
        if (FAILED(hr)) return hr_error(hr);
        // Unlike a search, where null means no match, a document range is expected from each text
        // pattern, so its absence is an error.
        if (!range) return hr_error(E_POINTER);
        return std::shared_ptr<UiaTextRange>(std::make_shared<TextRange>(context_, std::move(range)));
    }

    Result<std::vector<std::shared_ptr<UiaTextRange>>> selection() override {
        if (!context_->on_thread()) return wrong_thread();
        Ref<IUIAutomationTextRangeArray> ranges;
        HRESULT hr = com_->GetSelection(ranges.put());
        if (FAILED(hr)) return hr_error(hr);
        if (!ranges) return null_answer();
        // Hands the array to the context on each return below, early errors included. It is
        // declared after `ranges` and so destroyed first, which leaves that Ref empty by the time
        // its own destructor runs.
        struct Release {
            Context& context;
            Ref<IUIAutomationTextRangeArray>& ranges;
            ~Release() { context.release(ranges.detach()); }
        } release{*context_, ranges};
        int length = 0;
        hr = ranges->get_Length(&length);
        if (FAILED(hr)) return hr_error(hr);
        std::vector<std::shared_ptr<UiaTextRange>> out;
        // One failed element fails the whole call, and the ranges already collected are dropped
        // with `out`. An empty selection skips the loop and returns an empty list.
        for (int i = 0; i < length; ++i) {
            Ref<IUIAutomationTextRange> range;
            hr = ranges->GetElement(i, range.put());
            if (FAILED(hr)) return hr_error(hr);
            if (!range) return null_answer();  // a hole in the selection is no selection to trust
            out.push_back(std::make_shared<TextRange>(context_, std::move(range)));
        }
        return out;
    }
};

class ValuePattern final : public UiaValuePattern, Held<IUIAutomationValuePattern> {
public:
    using Held::Held;

    Result<std::u16string> value() override {
        if (!context_->on_thread()) return wrong_thread();
        Bstr value;
        // Reads the current value from the application at each call, not a cached copy, so it can
        // fail if the element has gone since the pattern was fetched.
        const HRESULT hr = com_->get_CurrentValue(value.put());
        if (FAILED(hr)) return hr_error(hr);
        return value.text();
    }

    Result<bool> is_read_only() override {
        if (!context_->on_thread()) return wrong_thread();
        BOOL read_only = FALSE;
        const HRESULT hr = com_->get_CurrentIsReadOnly(&read_only);
        if (FAILED(hr)) return hr_error(hr);
        return read_only != FALSE;
    }

    Status set_value(std::u16string_view value) override {
        if (!context_->on_thread()) return wrong_thread();
        // SetValue takes a BSTR, so the view is copied into one, which is freed after the call.
        Bstr text(value);
        return status_of(com_->SetValue(text.get()));
    }
};

class InvokePattern final : public UiaInvokePattern, Held<IUIAutomationInvokePattern> {
public:
    using Held::Held;

    Status invoke() override {
        if (!context_->on_thread()) return wrong_thread();
        return status_of(com_->Invoke());
    }
};

// Works through the older IAccessible view of an element, which can offer a value or a default
// action where the value and invoke patterns are not available.
class LegacyPattern final : public UiaLegacyPattern, Held<IUIAutomationLegacyIAccessiblePattern> {
public:
    using Held::Held;

    Result<std::u16string> value() override {
        if (!context_->on_thread()) return wrong_thread();
        Bstr value;
        const HRESULT hr = com_->get_CurrentValue(value.put());
        if (FAILED(hr)) return hr_error(hr);
        return value.text();
    }

    Status do_default_action() override {
        if (!context_->on_thread()) return wrong_thread();
        return status_of(com_->DoDefaultAction());
    }
};

// Wraps one element. Properties are asked for afresh at each call, so two reads can differ and
// each can fail on its own. The patterns and nodes obtained from it share its context and do not
// need this node to stay alive.
class Node final : public UiaNode {
public:
    Node(ContextPtr context, Ref<IUIAutomationElement> element)
        : context_(std::move(context)), element_(std::move(element)) {}
    ~Node() override { context_->release(element_.detach()); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    IUIAutomationElement* raw() const { return element_.get(); }
    const ContextPtr& context() const { return context_; }

    Result<std::int32_t> control_type() override { return read_int(UIA_ControlTypePropertyId); }
    Result<std::u16string> name() override { return read_text(UIA_NamePropertyId); }
    Result<std::u16string> automation_id() override { return read_text(UIA_AutomationIdPropertyId); }
    Result<std::u16string> class_name() override { return read_text(UIA_ClassNamePropertyId); }
    Result<bool> is_enabled() override { return read_bool(UIA_IsEnabledPropertyId); }
    Result<bool> is_offscreen() override { return read_bool(UIA_IsOffscreenPropertyId); }
    Result<bool> is_password() override { return read_bool(UIA_IsPasswordPropertyId); }

    Result<ProcessId> process_id() override {
        auto pid = read_int(UIA_ProcessIdPropertyId);
        if (!pid.ok()) return pid.error();
        return static_cast<ProcessId>(pid.value());
    }

    Result<WindowId> native_window() override {
        // The handle arrives as a 32-bit integer, which is enough because window handles use only
        // 32 significant bits even in 64-bit programs. An empty property reads as 0.
        auto handle = read_int(UIA_NativeWindowHandlePropertyId);
        if (!handle.ok()) return handle.error();
        return from_handle32(handle.value());
    }

    Result<Rect> bounding_rectangle() override {
        if (!context_->on_thread()) return wrong_thread();
        Variant value;
        const HRESULT hr = element_->GetCurrentPropertyValue(UIA_BoundingRectanglePropertyId, &value.v);
        if (FAILED(hr)) return hr_error(hr);
        // An element that reports no rectangle gives an empty one, not an error; a value of the
        // wrong type is an error.
        if (value.v.vt == VT_EMPTY) return Rect{};
        if (value.v.vt != (VT_ARRAY | VT_R8) || !value.v.parray) return unexpected_type();
        double* data = nullptr;
        if (FAILED(SafeArrayAccessData(value.v.parray, reinterpret_cast<void**>(&data)))) return unexpected_type();
        LONG lower = 0;
        // Starting at -1 makes the count zero if the bounds cannot be read: -1 - 0 + 1 = 0, so `r`
        // keeps its initial value.
        LONG upper = -1;
        SafeArrayGetLBound(value.v.parray, 1, &lower);
        SafeArrayGetUBound(value.v.parray, 1, &upper);
        Rect r;
        // Bounds are inclusive, so 0 to 3 means four numbers. `data` points at the first element
        // whatever the lower bound is, hence the fixed indexes.
        if (upper - lower + 1 >= 4) {
            // left, top, width, height
            r.left = static_cast<std::int32_t>(data[0]);
            r.top = static_cast<std::int32_t>(data[1]);
            // UI Automation gives a width, while Rect wants an edge: 10, 20, 300, 50 becomes left
            // 10, top 20, right 310, bottom 70. Each number is cut to an integer before adding, so
            // 10.6 and 300.9 also give a right edge of 310.
            r.right = r.left + static_cast<std::int32_t>(data[2]);
            r.bottom = r.top + static_cast<std::int32_t>(data[3]);
        }
        // Undoes the lock taken by SafeArrayAccessData; a locked array could not be freed when
        // `value` is cleared.
        SafeArrayUnaccessData(value.v.parray);
        return r;
    }

    Result<std::vector<std::int32_t>> runtime_id() override {
        if (!context_->on_thread()) return wrong_thread();
        SAFEARRAY* ids = nullptr;
        const HRESULT hr = element_->GetRuntimeId(&ids);
        if (FAILED(hr)) return hr_error(hr);
        std::vector<std::int32_t> out;
        if (ids) {
            LONG lower = 0;
            LONG upper = -1;
            SafeArrayGetLBound(ids, 1, &lower);
            SafeArrayGetUBound(ids, 1, &upper);
            // Indexes run between the array's own bounds, both included. With no array at all the
            // result is an empty list.
            for (LONG i = lower; i <= upper; ++i) {
                LONG v = 0;
                if (SUCCEEDED(SafeArrayGetElement(ids, &i, &v))) {
                    out.push_back(static_cast<std::int32_t>(v));
                }
            }
            // GetRuntimeId gives the array to the caller, and no Variant owns it here, so it has
            // to be destroyed by hand.
            SafeArrayDestroy(ids);
        }
        return out;
    }

    Result<bool> supports(UiaPattern pattern) override { return read_bool(availability_id(pattern)); }

    Result<std::shared_ptr<UiaValuePattern>> value_pattern() override {
        return pattern<UiaValuePattern, ValuePattern, IUIAutomationValuePattern>(UIA_ValuePatternId,
                                                                                 IID_IUIAutomationValuePattern);
    }
    Result<std::shared_ptr<UiaTextPattern>> text_pattern() override {
        return pattern<UiaTextPattern, TextPattern, IUIAutomationTextPattern>(UIA_TextPatternId,
                                                                              IID_IUIAutomationTextPattern);
    }
    Result<std::shared_ptr<UiaInvokePattern>> invoke_pattern() override {
        return pattern<UiaInvokePattern, InvokePattern, IUIAutomationInvokePattern>(UIA_InvokePatternId,
                                                                                    IID_IUIAutomationInvokePattern);
    }
    Result<std::shared_ptr<UiaLegacyPattern>> legacy_pattern() override {
        return pattern<UiaLegacyPattern, LegacyPattern, IUIAutomationLegacyIAccessiblePattern>(
            UIA_LegacyIAccessiblePatternId, IID_IUIAutomationLegacyIAccessiblePattern);
    }

    Status set_focus() override {
        if (!context_->on_thread()) return wrong_thread();
        return status_of(element_->SetFocus());
    }

    Result<std::vector<UiaNodePtr>> find_all(UiaScope scope, const UiaCondition& condition) override {
        if (!context_->on_thread()) return wrong_thread();
        auto built = build_condition(*context_->automation.get(), condition);
        if (!built.ok()) return built.error();
        Ref<IUIAutomationElementArray> found;
        HRESULT hr = element_->FindAll(tree_scope(scope), built.value().get(), found.put());
        // The condition is needed only for the search itself, so it is given back before the
        // result is looked at, on failure as well as success.
        context_->release(built.value().detach());
        if (FAILED(hr)) return hr_error(hr);
        std::vector<UiaNodePtr> out;
        if (!found) return out;  // nothing matched
        struct Release {
            Context& context;
            Ref<IUIAutomationElementArray>& found;
            ~Release() { context.release(found.detach()); }
        } release{*context_, found};
        int length = 0;
        hr = found->get_Length(&length);
        if (FAILED(hr)) return hr_error(hr);
        // Guards the conversion: a length of -1 would turn into a huge unsigned number and make
        // the reservation fail.
        out.reserve(static_cast<std::size_t>(std::max(0, length)));
        for (int i = 0; i < length; ++i) {
            Ref<IUIAutomationElement> element;
            hr = found->GetElement(i, element.put());
            if (FAILED(hr)) return hr_error(hr);
            if (!element) return null_answer();
            out.push_back(std::make_shared<Node>(context_, std::move(element)));
        }
        return out;
    }

    Result<UiaNodePtr> find_first(UiaScope scope, const UiaCondition& condition) override {
        if (!context_->on_thread()) return wrong_thread();
        auto built = build_condition(*context_->automation.get(), condition);
        if (!built.ok()) return built.error();
        Ref<IUIAutomationElement> found;
        const HRESULT hr = element_->FindFirst(tree_scope(scope), built.value().get(), found.put());
        context_->release(built.value().detach());
        if (FAILED(hr)) return hr_error(hr);
        // Nothing found is a success holding a null node, which callers must tell apart from an
        // error.
        if (!found) return UiaNodePtr();
        return UiaNodePtr(std::make_shared<Node>(context_, std::move(found)));
    }

private:
    template <class T, class F>
    Result<T> read(PROPERTYID id, F&& convert) {
        if (!context_->on_thread()) return wrong_thread();
        Variant value;
        const HRESULT hr = element_->GetCurrentPropertyValue(id, &value.v);
        if (FAILED(hr)) return hr_error(hr);
        // `convert` must copy what it needs, since the variant and the string inside it are freed
        // on return.
        return convert(value.v);
    }

    Result<std::int32_t> read_int(PROPERTYID id) {
        return read<std::int32_t>(id, [](const VARIANT& v) -> Result<std::int32_t> {
            if (v.vt == VT_I4) return static_cast<std::int32_t>(v.lVal);
            if (v.vt == VT_INT) return static_cast<std::int32_t>(v.intVal);
            // An element that gives no value counts as 0, so callers cannot tell a missing number
            // from a real zero.
            if (v.vt == VT_EMPTY) return 0;
            return unexpected_type();
        });
    }

    // A flag that does not come back as a flag is an error, never false: the
    // password flag must not read as "not a password" by accident.
    Result<bool> read_bool(PROPERTYID id) {
        return read<bool>(id, [](const VARIANT& v) -> Result<bool> {
            if (v.vt == VT_BOOL) return v.boolVal != VARIANT_FALSE;
            return unexpected_type();
        });
    }

    Result<std::u16string> read_text(PROPERTYID id) {
        return read<std::u16string>(id, [](const VARIANT& v) -> Result<std::u16string> {
            // A null string and an empty variant both become empty text; other types are an error,
            // so a number is not quietly shown as text.
            if (v.vt == VT_BSTR) {
                return v.bstrVal ? std::u16string(reinterpret_cast<const char16_t*>(v.bstrVal), SysStringLen(v.bstrVal))
                                 : std::u16string();
            }
            if (v.vt == VT_EMPTY) return std::u16string();
            return unexpected_type();
        });
    }

    template <class Interface, class Wrapper, class Com>
    Result<std::shared_ptr<Interface>> pattern(PATTERNID id, const GUID& iid) {
        if (!context_->on_thread()) return wrong_thread();
        Ref<Com> com;
        // `iid` must be the id of the interface `Com`: the pointer is filled in through void**, so
        // the compiler cannot notice a mismatch.
        const HRESULT hr = element_->GetCurrentPatternAs(id, iid, com.put_void());
        if (FAILED(hr)) return hr_error(hr);
        // An element without this pattern gives success with a null pointer, not an error.
        if (!com) return std::shared_ptr<Interface>();
        return std::shared_ptr<Interface>(std::make_shared<Wrapper>(context_, std::move(com)));
    }

    ContextPtr context_;
    Ref<IUIAutomationElement> element_;
};

// The starting point for reaching elements. It holds nothing but the shared context, so nodes
// obtained from it go on working after the client object is destroyed, as long as the owner's
// thread runs.
class Client final : public UiaClient {
public:
    explicit Client(ContextPtr context) : context_(std::move(context)) {}

    Status set_timeouts(const UiaTimeouts& timeouts) override {
        if (!context_->on_thread()) return wrong_thread();
        if (!context_->automation2) return hr_error(static_cast<HRESULT>(kUiaNotSupported));
        auto ms = [](std::chrono::milliseconds d) {
            // Keeps the time-out between 1 ms and 0x7fffffff ms, about 24.8 days. Without the
            // clamp a negative duration would wrap round to a very long wait: -1 would become
            // 4294967295.
            return static_cast<DWORD>(std::clamp<std::int64_t>(d.count(), 1, 0x7fffffff));
        };
        HRESULT hr = context_->automation2->put_ConnectionTimeout(ms(timeouts.connection));
        // The second limit is set only if the first was accepted. If the second fails, the first
        // stays changed although the call reports an error.
        if (SUCCEEDED(hr)) {
            hr = context_->automation2->put_TransactionTimeout(ms(timeouts.transaction));
        }
        return status_of(hr);
    }

    Result<UiaNodePtr> element_from_window(WindowId window) override {
        return element([&](IUIAutomationElement** out) {
            return context_->automation->ElementFromHandle(to_hwnd(window), out);
        });
    }

    Result<UiaNodePtr> focused_element() override {
        return element([&](IUIAutomationElement** out) { return context_->automation->GetFocusedElement(out); });
    }

    Result<UiaNodePtr> element_from_point(Point point) override {
        return element([&](IUIAutomationElement** out) {
            return context_->automation->ElementFromPoint(POINT{point.x, point.y}, out);
        });
    }

    Result<UiaNodePtr> parent(UiaNode& element) override {
        return walk(element, [&](IUIAutomationElement* from, IUIAutomationElement** out) {
            // The control view leaves out elements that are mere layout, so the parent may be
            // several levels up in the raw tree. At the top there is none, and the result is a
            // null node.
            return context_->walker->GetParentElement(from, out);
        });
    }

    Result<UiaNodePtr> first_child(UiaNode& element) override {
        return walk(element, [&](IUIAutomationElement* from, IUIAutomationElement** out) {
            return context_->walker->GetFirstChildElement(from, out);
        });
    }

    Result<UiaNodePtr> next_sibling(UiaNode& element) override {
        return walk(element, [&](IUIAutomationElement* from, IUIAutomationElement** out) {
            return context_->walker->GetNextSiblingElement(from, out);
        });
    }

private:
    template <class F>
    Result<UiaNodePtr> element(F&& call) {
        // Checked before `call` runs, so the callers' lambdas can use the automation object and
        // the walker without a check of their own.
        if (!context_->on_thread()) return wrong_thread();
        Ref<IUIAutomationElement> found;
        const HRESULT hr = call(found.put());
        if (FAILED(hr)) return hr_error(hr);
        if (!found) return UiaNodePtr();
        return UiaNodePtr(std::make_shared<Node>(context_, std::move(found)));
    }

    template <class F>
    Result<UiaNodePtr> walk(UiaNode& element, F&& step) {
        // Only a Node carries a COM element to start from, so another implementation of UiaNode is
        // refused as an invalid argument.
        auto* node = dynamic_cast<Node*>(&element);
        if (!node) return hr_error(E_INVALIDARG);
        return this->element([&](IUIAutomationElement** out) { return step(node->raw(), out); });
    }

    ContextPtr context_;
};

// A client over an automation object: takes its own reference; the calling
// thread becomes the client's thread.
Result<std::shared_ptr<UiaClient>> client_over(IUIAutomation* automation) {
    if (!automation) {
        return hr_error(E_POINTER);
    }
    auto context = std::make_shared<Context>();
    context->thread = GetCurrentThreadId();
    // Adopting does not count, so the reference is added first. The caller keeps its own and must
    // still release it.
    automation->AddRef();
    context->automation = Ref<IUIAutomation>::adopt(automation);
    Ref<IUIAutomation2> automation2;
    // Failure here is no error: the client then works without adjustable time-outs, and
    // set_timeouts reports them as not supported.
    if (SUCCEEDED(automation->QueryInterface(IID_IUIAutomation2, automation2.put_void())) && automation2) {
        // The same object: kept without a count of its own, valid while `automation` is held.
        context->automation2 = automation2.get();
    }
    automation2.reset();
    const HRESULT hr = context->automation->get_ControlViewWalker(context->walker.put());
    if (FAILED(hr)) {
        // On this return and the next the context dies on its own thread, so it releases what it
        // holds directly.
        return hr_error(hr);
    }
    if (!context->walker) {
        return hr_error(E_NOINTERFACE);
    }
    {
        // Registered only once it is complete, so the thread's list does not receive a context
        // whose setup failed. This must happen on the client's thread, which owned_here ties to
        // the list.
        const auto owned = owned_here();
        std::lock_guard lock(owned->mutex);
        owned->live.push_back(context);
    }
    return std::shared_ptr<UiaClient>(std::make_shared<Client>(std::move(context)));
}

}  // namespace

Result<std::shared_ptr<UiaClient>> UiAutomation::create_client() {
    // The Windows 8 client lets each call be bounded; the older one keeps the
    // system's 2 s to connect and 20 s a call.
    Ref<IUIAutomation> automation;
    // The calling thread must have initialised COM already; otherwise both attempts fail and that
    // error is returned.
    HRESULT hr = CoCreateInstance(CLSID_CUIAutomation8, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                                  automation.put_void());
    // The older class is tried after any failure, and also when the call succeeds without giving
    // an object.
    if (FAILED(hr) || !automation) {
        hr = CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                              automation.put_void());
    }
    if (FAILED(hr)) {
        return hr_error(hr);
    }
    if (!automation) {
        return hr_error(E_NOINTERFACE);
    }
    auto client = client_over(automation.get());
    automation.reset();  // the client holds its own reference
    return client;
}

}  // namespace tessal::platform::win32
