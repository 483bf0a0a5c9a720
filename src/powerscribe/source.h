#pragma once

#include "powerscribe/ps_event.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tessal::platform {
class Clock;
}

namespace tessal::ps {

// One input of PowerScribe's state. The watcher owns its sources and calls them on
// its own thread only: seed once after (re-)selection to learn the present state
// without announcing history, then poll every tick for what happened since.
class Source {
public:
    // The clock gives both the monotonic time (merge windows, holds, rate limits)
    // and the wall clock (stamps of events whose input carries no time).
    Source(QString name, Product product, const platform::Clock& clock);
    virtual ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const QString& name() const { return name_; }
    Product product() const { return product_; }

    virtual std::vector<PSEvent> seed();
    virtual std::vector<PSEvent> poll();
    // Short text for status lines.
    virtual QString describe() const;
    // True while the last poll left unread bytes in a log (a backlog larger
    // than one poll reads): its events are not all in yet.
    virtual bool behind() const { return false; }

protected:
    // An event stamped with this source's name and product; a ts of 0 becomes the
    // wall clock now.
    PSEvent make_event(EventKind kind, QStringList accessions = {}, std::optional<QString> status = std::nullopt,
                       double ts = 0.0) const;
    // A closed event followed by its class event (draft, final, discarded only).
    void add_close(std::vector<PSEvent>& out, const QStringList& accessions, const QString& status, double ts,
                   const QString& origin = {}) const;

    double monotonic_now() const;  // seconds
    double wall_now() const;       // epoch seconds
    void set_product(Product product) { product_ = product; }

private:
    QString name_;
    Product product_;
    const platform::Clock& clock_;
};

}  // namespace tessal::ps
