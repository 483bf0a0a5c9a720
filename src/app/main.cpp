#include "app/entry.h"
#include "app/hub_app.h"
#include "core/crypto.h"
#include "core/edition.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/environment.h"
#include "platform/native.h"
#include "platform/os.h"
#include "platform/process_setup.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

// The session's end reaches the toolkit's own windows too; once the program's
// session watch has answered it, the toolkit's answer is left out.
class SessionEndFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
        if (type != "windows_generic_MSG" || !tessal::platform::session_end_answered(message)) {
            return false;
        }
        *result = 0;
        return true;
    }
};

void install_session_end_filter() {
    static SessionEndFilter filter;
    QCoreApplication::instance()->installNativeEventFilter(&filter);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_session_end_filter)

int main(int argc, char** argv) {
    tessal::platform::prepare_process();
    auto os = tessal::platform::make_native_os();
    tessal::core::confine_crypto(
        QFileInfo(QString::fromStdU16String(os->environment().executable_path())).absolutePath());
    // The edition reads TESSALHUB_EDITION through the process environment.
    tessal::core::bind_environment(&os->environment());
    tessal::core::set_log_path(tessal::core::log_path(os->environment()));
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    const int code = tessal::app::dispatch(*os, args);
    if (tessal::app::objects_kept_until_exit()) {
        // A thread that missed its shutdown deadline may still use the desktop
        // and what the program built: end without destroying them under it.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    tessal::core::bind_environment(nullptr);
    return code;
}
