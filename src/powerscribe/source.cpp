/*
 * Supplies what the inputs share: a seed and poll that yield no events unless overridden, and
 * helpers that stamp events with name, product and time.
 */
#include "powerscribe/source.h"

#include "platform/clock.h"

#include <chrono>

namespace tessal::ps {

// The clock is kept by reference and must outlive the source.
Source::Source(QString name, Product product, const platform::Clock& clock)
    : name_(std::move(name)), product_(product), clock_(clock) {}

Source::~Source() = default;

std::vector<PSEvent> Source::seed() {
    return {};
}

std::vector<PSEvent> Source::poll() {
    return {};
}

QString Source::describe() const {
    return name_;
}

PSEvent Source::make_event(EventKind kind, QStringList accessions, std::optional<QString> status, double ts) const {
    PSEvent event;
    event.kind = kind;
    event.accessions = std::move(accessions);
    event.status = std::move(status);
    // Exactly 0 means that the input gave no time.
    event.ts = ts != 0.0 ? ts : wall_now();
    event.source = name_;
    event.product = product_;
    return event;
}

void Source::add_close(std::vector<PSEvent>& out, const QStringList& accessions, const QString& status, double ts,
                       const QString& origin) const {
    // Settled once, so that the closed event and its class event carry the same stamp.
    const double when = ts != 0.0 ? ts : wall_now();
    out.push_back(make_event(EventKind::closed, accessions, status, when));
    if (const auto kind = class_event_for(status)) {
        PSEvent event = make_event(*kind, accessions, status, when);
        // Only the class event carries the origin; the closed event before it does not.
        event.origin = origin;
        out.push_back(std::move(event));
    }
}

double Source::monotonic_now() const {
    // Only differences between two readings mean anything, unlike the epoch seconds of wall_now().
    return std::chrono::duration<double>(clock_.monotonic()).count();
}

double Source::wall_now() const {
    return std::chrono::duration<double>(clock_.wall().time_since_epoch()).count();
}

}  // namespace tessal::ps
