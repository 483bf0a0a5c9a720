#include "app/compliance_runner.h"

#include "core/config_snapshot.h"
#include "core/log.h"
#include "ui/error_text.h"

#include <exception>
#include <utility>

namespace tessal::app {

namespace {

void app_log(const QString& message) { core::log(QStringLiteral("app"), message); }

}  // namespace

ComplianceRunner::ComplianceRunner(Hooks hooks) : hooks_(std::move(hooks)) {}

std::optional<core::ChecksResult> ComplianceRunner::run(bool refresh) {
    if (!refresh) {
        if (auto cached = cache_.get()) {
            return cached;
        }
    }
    try {
        const std::optional<Inputs> inputs = hooks_.inputs();
        if (!inputs) {
            return std::nullopt;
        }
        core::ChecksResult result = core::run_checks(*inputs->settings, inputs->checks);
        cache_.set(result);
        app_log(QStringLiteral("compliance: ") + result.summary());
        QStringList issues;
        for (const QString& line : core::format_checks(result)) {
            if (!line.contains(QStringLiteral("[OK]"))) {
                issues << line.trimmed();
            }
        }
        // A Re-check that finds what the last one found adds its summary
        // only, so the activity feed keeps room for what the user did.
        if (issues != logged_issues_) {
            for (const QString& line : issues) {
                app_log(line);
            }
            logged_issues_ = issues;
        }
        return result;
    } catch (...) {
        app_log(QStringLiteral("compliance checks failed: ") + ui::error_text(std::current_exception()));
        return cache_.get();
    }
}

void ComplianceRunner::start(Then then) {
    if (then) {
        waiters_.push_back(std::move(then));
    }
    if (running_) {
        return;
    }
    running_ = true;
    const bool accepted = hooks_.submit([this] {
        auto result = run(true);
        hooks_.post([this, result] { finish(result); });
    });
    if (!accepted) {
        finish(cache_.get());
    }
}

void ComplianceRunner::finish(const std::optional<core::ChecksResult>& result) {
    running_ = false;
    if (hooks_.shutting_down()) {
        return;
    }
    for (Then& waiter : std::exchange(waiters_, {})) {
        waiter(result);
    }
    hooks_.changed();
}

}  // namespace tessal::app
