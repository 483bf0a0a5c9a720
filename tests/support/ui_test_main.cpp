// main() of the UI test executables: the application is set up as the
// program sets itself up, on the offscreen platform unless one is chosen.
#include "support/ui_harness.h"

#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QMutex>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace tessal::test {

namespace {

QMutex messages_mutex;
QStringList messages;

// What the offscreen plugin says about calls it cannot honour.
const char* const ALLOWED[] = {
    "This plugin does not support raise()",
    "This plugin does not support setting window opacity",
    "This plugin does not support setting window masks",
    "This plugin does not support grabbing the keyboard",
    "This plugin does not support propagateSizeHints()",
};

void record(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    for (const char* allowed : ALLOWED) {
        if (text.contains(QLatin1String(allowed))) {
            return;
        }
    }
    QMutexLocker lock(&messages_mutex);
    messages.append(text);
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(text));
        std::abort();
    }
}

}  // namespace

QStringList take_qt_messages() {
    QMutexLocker lock(&messages_mutex);
    QStringList out;
    out.swap(messages);
    return out;
}

void UiTest::SetUp() { take_qt_messages(); }

void UiTest::TearDown() {
    drain_events();
    const QStringList complaints = take_qt_messages();
    EXPECT_TRUE(complaints.isEmpty()) << "Qt said:\n" << complaints.join(QLatin1Char('\n')).toStdString();
}

void drain_events() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

GrabOnFailure::~GrabOnFailure() {
    if (widget_ == nullptr || !::testing::Test::HasFailure()) {
        return;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString dir = QStringLiteral(TESSAL_UI_ARTIFACTS_DIR);
    QDir().mkpath(dir);
    const QString name = QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') +
                         QString::fromUtf8(info->name()).replace(QLatin1Char('/'), QLatin1Char('_'));
    widget_->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace tessal::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM",
                QByteArray("offscreen:configfile=") + QByteArray(TESSAL_FIXTURES_DIR) + "/ui/screens.json");
    }
    auto runtime = std::make_unique<QTemporaryDir>();
    QFile::setPermissions(runtime->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime->path().toLocal8Bit());
    qInstallMessageHandler(tessal::test::record);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    tessal::ui::apply_theme(app);

    return RUN_ALL_TESTS();
}
