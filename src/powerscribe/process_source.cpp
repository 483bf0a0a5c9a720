#include "powerscribe/process_source.h"

#include "core/log.h"
#include "platform/processes.h"
#include "powerscribe/log_folder.h"

namespace tessal::ps {

ProcessNames process_table_names(platform::Processes& processes) {
    return [&processes] {
        std::set<QString> names;
        const auto snapshot = processes.snapshot();
        if (snapshot) {
            for (const platform::ProcessEntry& entry : snapshot.value()) {
                names.insert(QString::fromStdU16String(entry.exe_file).toLower());
            }
        }
        return names;
    };
}

ProcessSource::ProcessSource(ProcessNames names, std::optional<QString> shutdown_log, const platform::Clock& clock,
                             Options options)
    : Source(QStringLiteral("process"), Product::none, clock),
      names_(std::move(names)),
      shutdown_log_(std::move(shutdown_log)),
      interval_s_(options.interval_s) {}

ProcessSource::ProcessSource(ProcessNames names, std::optional<QString> shutdown_log, const platform::Clock& clock)
    : ProcessSource(std::move(names), std::move(shutdown_log), clock, Options{}) {}

Product ps_product(const std::set<QString>& process_names) {
    bool ps360 = false;
    for (const QString& name : process_names) {
        if (name.compare(u"nuance.psone.exe", Qt::CaseInsensitive) == 0) {
            return Product::psone;
        }
        ps360 = ps360 || name.compare(u"nuance.powerscribe360.exe", Qt::CaseInsensitive) == 0;
    }
    return ps360 ? Product::ps360 : Product::none;
}

Product ProcessSource::detect() const {
    std::set<QString> running;
    try {
        if (names_) {
            running = names_();
        }
    } catch (...) {
        return Product::none;
    }
    return ps_product(running);
}

std::optional<std::int64_t> ProcessSource::shutdown_mtime() const {
    if (!shutdown_log_) {
        return std::nullopt;
    }
    const auto stat = stat_file(*shutdown_log_);
    if (!stat) {
        return std::nullopt;
    }
    return stat->mtime_ns;
}

void ProcessSource::note_presence(Product detected) {
    if (detected != Product::none) {
        seen_running_ = true;
    } else if (seen_running_) {
        last_seen_gone_ = wall_now();
    }
}

std::vector<PSEvent> ProcessSource::seed() {
    set_product(detect());
    note_presence(product());
    last_poll_ = monotonic_now();
    shutdown_mtime_ = shutdown_mtime();
    return {make_event(EventKind::product, {}, product_name(product()))};
}

std::optional<double> ProcessSource::next_poll_due() const {
    if (!last_poll_) {
        return std::nullopt;
    }
    return *last_poll_ + interval_s_;
}

std::vector<PSEvent> ProcessSource::poll() {
    const double now = monotonic_now();
    if (last_poll_ && now - *last_poll_ < interval_s_) {
        return {};
    }
    last_poll_ = now;
    std::vector<PSEvent> events;
    const auto mtime = shutdown_mtime();
    if (mtime && shutdown_mtime_ && *mtime != *shutdown_mtime_) {
        core::log(QStringLiteral("ps-watcher"), QStringLiteral("ShutDownLog.txt rewritten - PowerScribe 360 exited"));
        events.push_back(make_event(EventKind::logout, {}, QStringLiteral("exit"), static_cast<double>(*mtime) / 1e9));
    }
    shutdown_mtime_ = mtime;
    const Product detected = detect();
    note_presence(detected);
    if (detected != product()) {
        set_product(detected);
        events.push_back(make_event(EventKind::product, {}, product_name(detected)));
    }
    return events;
}

}  // namespace tessal::ps
