#include "powerscribe/process_source.h"

#include "core/log.h"
#include "core/windows.h"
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

std::vector<RunningProcess> running_processes(const std::vector<platform::ProcessEntry>& entries) {
    std::vector<RunningProcess> out;
    out.reserve(entries.size());
    for (const platform::ProcessEntry& entry : entries) {
        std::optional<double> started;
        if (entry.started) {
            started = std::chrono::duration<double>(entry.started->time_since_epoch()).count();
        }
        out.push_back({QString::fromStdU16String(entry.exe_file).toLower(), entry.pid, started});
    }
    return out;
}

ProcessTable process_table(platform::Processes& processes) {
    return [&processes] {
        const auto snapshot = processes.snapshot();
        if (!snapshot) {
            return std::vector<RunningProcess>{};
        }
        return running_processes(core::this_session(snapshot.value(), processes.current_process_id()));
    };
}

ProcessSource::ProcessSource(ProcessTable table, std::optional<QString> shutdown_log, const platform::Clock& clock,
                             Options options)
    : Source(QStringLiteral("process"), Product::none, clock),
      table_(std::move(table)),
      shutdown_log_(std::move(shutdown_log)),
      interval_s_(options.interval_s) {}

ProcessSource::ProcessSource(ProcessTable table, std::optional<QString> shutdown_log, const platform::Clock& clock)
    : ProcessSource(std::move(table), std::move(shutdown_log), clock, Options{}) {}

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

ProcessSource::Running ProcessSource::look() const {
    std::vector<RunningProcess> running;
    try {
        if (table_) {
            running = table_();
        }
    } catch (...) {
        return {};
    }
    std::set<QString> names;
    for (const RunningProcess& process : running) {
        names.insert(process.name);
    }
    Running out;
    out.product = ps_product(names);
    const QString exe = out.product == Product::psone ? QStringLiteral("nuance.psone.exe")
                                                      : QStringLiteral("nuance.powerscribe360.exe");
    for (const RunningProcess& process : running) {
        if (out.product == Product::none || process.name.compare(exe, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (!out.process || process.started.value_or(0.0) > out.process->started.value_or(0.0)) {
            out.process = process;
        }
    }
    return out;
}

Product ProcessSource::detect() const {
    return look().product;
}

std::optional<double> ProcessSource::started() const {
    if (product() == Product::none || !process_) {
        return std::nullopt;
    }
    return process_->started;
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
    const Running running = look();
    set_product(running.product);
    process_ = running.process;
    last_look_wall_ = wall_now();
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
    const Running running = look();
    const Product detected = running.product;
    if (detected != Product::none && detected == product() && process_ && running.process &&
        *running.process != *process_) {
        // Ended and started again between two looks: the old process's end
        // closed its session as surely as a look that found it gone.
        core::log(QStringLiteral("ps-watcher"), QStringLiteral("PowerScribe restarted in another process"));
        ++restarts_;
        last_seen_gone_ = running.process->started.value_or(last_look_wall_.value_or(wall_now()));
        set_product(Product::none);
        events.push_back(make_event(EventKind::product, {}, product_name(Product::none)));
    }
    process_ = running.process;
    last_look_wall_ = wall_now();
    note_presence(detected);
    if (detected != product()) {
        set_product(detected);
        events.push_back(make_event(EventKind::product, {}, product_name(detected)));
    }
    return events;
}

}  // namespace tessal::ps
