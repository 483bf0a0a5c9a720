#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string_view>

namespace tessal::ps {

// What a PowerScribe input can tell; order fixed (the feed and the pages list them so).
enum class EventKind {
    product,       // the running product changed; status is the new product
    login,         // status is the user id (may be empty)
    logout,        // status "exit" when PowerScribe 360 or its XML integration shut down
    open_requested,
    opened,
    closed,        // status is one of CLOSE_STATUSES
    draft,         // class events: right after a closed of the same status
    final,
    discarded,
    mic_on,        // true microphone edges
    mic_off,
    dictating,     // speech recognised: activity, no edge
    exam_name,     // status is the name, or nothing when cleared
    open_refused,
};

inline constexpr std::array<std::u16string_view, 14> EVENT_KINDS = {
    u"product", u"login", u"logout", u"open_requested", u"opened", u"closed", u"draft",
    u"final", u"discarded", u"mic_on", u"mic_off", u"dictating", u"exam_name", u"open_refused",
};

QString event_kind_name(EventKind kind);
std::optional<EventKind> event_kind_from_name(QStringView name);

// The close statuses a closed event (and PSState::last_close) carries.
inline constexpr std::array<std::u16string_view, 7> CLOSE_STATUSES = {
    u"draft",      // saved unsigned
    u"final",      // signed
    u"discarded",  // deleted
    u"unchanged",  // closed without saving
    u"addendum",   // the closed report was an addendum
    u"pending",    // signed, awaiting the server (RadWhereCOM only)
    u"unknown",    // no status could be associated
};

bool is_close_status(QStringView status);
// draft, final and discarded: the statuses followed by a class event of the same name.
std::optional<EventKind> class_event_for(QStringView status);

enum class Product { none, ps360, psone };

QString product_name(Product product);
std::optional<Product> product_from_name(QStringView name);

// One normalised PowerScribe event. Immutable once made.
struct PSEvent {
    EventKind kind = EventKind::product;
    QStringList accessions;          // normalised, in the source's order; the first is the anchor
    std::optional<QString> status;   // meaning per kind
    double ts = 0.0;                 // epoch seconds; a source never emits 0
    QString source;                  // ps360app, ps360xml, radwherecom, process, uia
    Product product = Product::none;
    QString origin;                  // App-log class events only: "open", "new" or empty

    friend bool operator==(const PSEvent&, const PSEvent&) = default;
};

}  // namespace tessal::ps
