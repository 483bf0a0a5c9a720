#include "core/app_info.h"
#include "core/log.h"
#include "platform/native.h"
#include "platform/os.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto os = tessal::platform::make_native_os();
    QTextStream(stdout) << QString::fromUtf16(tessal::core::APP_NAME) << ' '
                        << QString::fromUtf16(tessal::core::APP_VERSION) << '\n';
    return 0;
}
