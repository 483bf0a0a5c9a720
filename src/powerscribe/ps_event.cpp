#include "powerscribe/ps_event.h"

namespace tessal::ps {

namespace {

constexpr std::array<std::u16string_view, 3> PRODUCT_NAMES = {u"none", u"ps360", u"psone"};

QString view_text(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString event_kind_name(EventKind kind) {
    return view_text(EVENT_KINDS[static_cast<std::size_t>(kind)]);
}

std::optional<EventKind> event_kind_from_name(QStringView name) {
    for (std::size_t i = 0; i < EVENT_KINDS.size(); ++i) {
        if (name == EVENT_KINDS[i]) {
            return static_cast<EventKind>(i);
        }
    }
    return std::nullopt;
}

bool is_close_status(QStringView status) {
    for (auto known : CLOSE_STATUSES) {
        if (status == known) {
            return true;
        }
    }
    return false;
}

std::optional<EventKind> class_event_for(QStringView status) {
    if (status == u"draft") {
        return EventKind::draft;
    }
    if (status == u"final") {
        return EventKind::final;
    }
    if (status == u"discarded") {
        return EventKind::discarded;
    }
    return std::nullopt;
}

QString product_name(Product product) {
    return view_text(PRODUCT_NAMES[static_cast<std::size_t>(product)]);
}

std::optional<Product> product_from_name(QStringView name) {
    for (std::size_t i = 0; i < PRODUCT_NAMES.size(); ++i) {
        if (name == PRODUCT_NAMES[i]) {
            return static_cast<Product>(i);
        }
    }
    return std::nullopt;
}

}  // namespace tessal::ps
