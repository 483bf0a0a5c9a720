// Report text, element Names and window titles pass through the automation
// code on every transfer; none of it may reach a log line or a file.
#include "core/editor_probe.h"
#include "core/editor_read.h"
#include "core/uia.h"

#include "platform/sim/desktop.h"
#include "platform/sim/fake_browser.h"
#include "platform/sim/fake_ps360.h"
#include "platform/sim/fake_psone.h"
#include "platform/sim/uia.h"
#include "platform/sim/windows.h"
#include "support/log_capture.h"
#include "support/uia_rig.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <vector>

using namespace tessal;
namespace ct = platform::control_type;
namespace sim = platform::sim;

namespace {

// Made at run time, so the test binary itself never holds it.
QString make_canary(const char* kind) {
    return QStringLiteral("Canary%1%2Zq").arg(QString::fromLatin1(kind)).arg(QRandomGenerator::global()->generate());
}

// Files under `dir` written since `since` that hold `needle` as UTF-8 or UTF-16.
QStringList files_holding(const QString& dir, const QDateTime& since, const QString& needle) {
    QStringList hits;
    const QByteArray utf8 = needle.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char*>(needle.utf16()), needle.size() * 2);
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (info.lastModified() < since || info.size() > 64 * 1024 * 1024) {
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = f.readAll();
        if (bytes.contains(utf8) || bytes.contains(utf16)) {
            hits << path;
        }
    }
    return hits;
}

// The system's temporary folder, for as long as it lives, is a fresh folder of
// this test's own (TMPDIR, and TMP and TEMP as Windows reads them): anything
// the code writes there is searched, and nothing of another program's is.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder() {
        for (const char* name : kNames) {
            saved_.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            qputenv(name, dir_.path().toLocal8Bit());
        }
    }
    ~OwnTemporaryFolder() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i]) {
                qputenv(kNames[i], *saved_[i]);
            } else {
                qunsetenv(kNames[i]);
            }
        }
    }
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;
    QString path() const { return dir_.path(); }

private:
    static constexpr const char* kNames[] = {"TMPDIR", "TMP", "TEMP"};
    QTemporaryDir dir_;
    std::vector<std::optional<QByteArray>> saved_;
};

}  // namespace

TEST(UiaPrivacy, ReportTextNamesAndGeneratedIdsReachNoLogLineAndNoFile) {
    const OwnTemporaryFolder temporary;
    ASSERT_EQ(QDir(QDir::tempPath()).canonicalPath(), QDir(temporary.path()).canonicalPath());
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    const QString report_canary = make_canary("Report");
    const QString name_canary = make_canary("Name");
    const QString generated_id = QStringLiteral("Editor_%1-4F89-11D3-9A0C-0305E82C3301")
                                     .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'))
                                     .toUpper();
    const std::u16string report =
        (QStringLiteral("EXAM: CT\rFINDINGS: ") + report_canary + QStringLiteral("\rIMPRESSION: ") + report_canary)
            .toStdU16String();

    test::LogCapture log;
    test::UiaRig rig;
    auto& desk = rig.desk;
    auto& uia = rig.uia;

    const auto ps360 = desk.launch(sim::FakePs360({.report = report, .prior_report = report}));
    const auto psone = desk.launch(sim::FakePsOne({.report = report, .prior_report = report}));
    sim::BrowserOptions browser_options;
    browser_options.url = u"https://reports.example/tessal-ai";
    browser_options.report = report;
    const auto browser = desk.launch(sim::FakeBrowser(browser_options));
    sim::WindowSpec spec;
    spec.title = name_canary.toStdU16String();
    spec.rect = {0, 0, 1000, 800};
    const auto other = desk.add_window(spec);
    auto generated = desk.uia().root(other)->add({.control_type = ct::kDocument,
                                                  .name = name_canary.toStdU16String(),
                                                  .automation_id = generated_id.toStdU16String(),
                                                  .rect = {0, 0, 900, 700},
                                                  .patterns = {platform::UiaPattern::text},
                                                  .text = report});
    desk.uia().root(other)->add({.control_type = ct::kText, .name = name_canary.toStdU16String(), .rect = {0, 0, 50, 20}});
    desk.app<sim::FakePs360>(ps360)->editor()->set_name(name_canary.toStdU16String());

    const QString expected = QStringLiteral("IMPRESSION: ") + report_canary;
    for (const auto w : {ps360, psone, browser, other}) {
        for (const QString product : {"ps360", "psone", ""}) {
            const auto read = core::read_editor_text(uia, w, product);
            if (read.ok) {
                (void)core::select_text_range(uia, read, {core::Anchor::Kind::find, "IMPRESSION:"},
                                              {core::Anchor::Kind::doc_end}, expected);
                (void)core::select_text_range(uia, read, {core::Anchor::Kind::find, "IMPRESSION:"},
                                              {core::Anchor::Kind::doc_end}, expected + report_canary);
                (void)core::select_text_range(uia, read, {core::Anchor::Kind::find, report_canary},
                                              {core::Anchor::Kind::doc_end}, report_canary);
            }
        }
        (void)core::read_editor_text(uia, w, "", core::EditorBinding{.automation_id = generated_id});
        (void)core::read_editor_text(uia, w, "", core::EditorBinding{.automation_id = report_canary});
        (void)core::probe_editor(uia, w);
        (void)uia.collect_element_names(w);
        (void)uia.collect_element_names(w, 0.35, {}, true);
        (void)uia.page_urls(w);
        (void)uia.automation_id_text(w, generated_id);
        (void)uia.find_button(w, name_canary, report_canary);
        (void)uia.invoke_button(w, "copy polished report", "tessal-copy-full-report");
        (void)uia.find_edit(w, name_canary);
        (void)uia.psone_editor(w, true);
        (void)uia.editor_click_point(w, "ps360");
    }
    for (const auto& focus : {desk.app<sim::FakePs360>(ps360)->editor(), generated,
                              desk.app<sim::FakePsOne>(psone)->caret(), desk.app<sim::FakeBrowser>(browser)->report_area()}) {
        desk.uia().focus(focus);
        const auto info = core::focused_editor_info(uia);
        EXPECT_FALSE(info.automation_id.contains(generated_id, Qt::CaseInsensitive));
        (void)core::read_editor_text(uia, desk.windows().foreground(), "", std::nullopt, true);
        (void)core::probe_editor(uia);
    }
    const auto detected = [&] {
        desk.uia().focus(generated);
        return core::focused_editor_info(uia);
    }();
    EXPECT_TRUE(detected.ok);
    EXPECT_TRUE(detected.automation_id.isEmpty());
    EXPECT_TRUE(detected.automation_id_dropped);
    generated->fail_pattern(platform::UiaPattern::text);
    (void)core::read_editor_text(uia, other, "");

    const QString text = log.text();
    ASSERT_FALSE(text.isEmpty());  // the operations did log
    EXPECT_FALSE(text.contains(report_canary));
    EXPECT_FALSE(text.contains(name_canary));
    EXPECT_FALSE(text.contains(generated_id, Qt::CaseInsensitive));
    EXPECT_FALSE(text.contains(generated_id.mid(7, 8), Qt::CaseInsensitive));

    for (const QString& dir : {log.dir(), QDir::currentPath(), temporary.path()}) {
        for (const QString& needle : {report_canary, name_canary, generated_id}) {
            EXPECT_EQ(files_holding(dir, started, needle), QStringList()) << dir.toStdString();
        }
    }
}
