#pragma once

#include <QString>

#include <functional>

namespace tessal::core {
class Config;
class Notifier;
}  // namespace tessal::core

namespace tessal::features {

// The browser login module, in the editions that ship feature "login": opens a
// private window of the browser kind ("chrome", "brave" or "edge"), logs in to
// the scheduling service and opens [Browsers] WorkUrls. Runs on the pipeline
// worker; its result is not used.
using BrowserLauncher = std::function<void(const QString& kind, core::Config& settings, core::Notifier& notifier)>;

// This code base carries no such module: the answer is always empty, and the
// browser keys are then not bound.
inline BrowserLauncher make_browser_launcher() {
    return {};
}

}  // namespace tessal::features
