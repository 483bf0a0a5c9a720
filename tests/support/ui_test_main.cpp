// main() of the UI test executables: the application is set up as the
// program sets itself up, on the offscreen platform unless one is chosen.
#include "support/ui_harness.h"

#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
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

#ifdef _WIN32
// Qt's offscreen platform on Windows draws with the fonts of one folder
// (QT_QPA_FONTDIR, else a folder beside Qt's libraries that a static Qt lacks)
// and, unlike fontconfig on Linux, stands in for no family it lacks: such a
// family's text is drawn as boxes of the wrong width. The Windows fonts folder
// is the default; where a family the program asks for is missing (under Wine,
// handed the fonts the Linux run measures with), a present font of its kind
// stands in for it, as fontconfig does.
void use_windows_fonts() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR") && !qEnvironmentVariableIsEmpty("WINDIR")) {
        qputenv("QT_QPA_FONTDIR", qgetenv("WINDIR") + "\\Fonts");
    }
}

void stand_in_for_missing_families() {
    const QStringList present = QFontDatabase::families();
    const auto first_of = [&present](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (present.contains(QLatin1String(name))) {
                return QString::fromLatin1(name);
            }
        }
        return present.isEmpty() ? QString() : present.first();
    };
    const QString sans = first_of({"Segoe UI", "DejaVu Sans"});
    const QString mono = first_of({"Consolas", "DejaVu Sans Mono"});
    if (sans.isEmpty()) {
        return;
    }
    for (const char* family : {"Segoe UI", "Segoe UI Variable", "sans-serif", "Helvetica"}) {
        if (!present.contains(QLatin1String(family))) {
            QFont::insertSubstitution(QLatin1String(family), sans);
        }
    }
    for (const char* family : {"Cascadia Mono", "Consolas", "DejaVu Sans Mono", "monospace", "Courier New"}) {
        if (!present.contains(QLatin1String(family))) {
            QFont::insertSubstitution(QLatin1String(family), mono);
        }
    }
}
#endif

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

#ifdef _WIN32
    tessal::test::use_windows_fonts();
#endif
    QApplication app(argc, argv);
#ifdef _WIN32
    tessal::test::stand_in_for_missing_families();
#endif
    QApplication::setQuitOnLastWindowClosed(false);
    tessal::ui::apply_theme(app);

    return RUN_ALL_TESTS();
}
