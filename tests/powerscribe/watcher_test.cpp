#include "powerscribe/watcher.h"

#include "powerscribe/feed_payload.h"
#include "powerscribe/log_tailer.h"
#include "powerscribe/study_key.h"

#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "support/eventually.h"
#include "support/gate.h"
#include "support/powerscribe_harness.h"
#include "support/ps_log_lines.h"

#include <QDateTime>
#include <QDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessal::ps {
namespace {

using namespace std::chrono_literals;
using platform::sim::Desktop;
using platform::sim::ProcessSpec;
using testing::LogCapture;

// Stands in for the owner's clock; once retired, every further use is counted.
class RetiringClock final : public platform::Clock {
public:
    explicit RetiringClock(platform::Clock& inner) : inner_(inner) {}
    std::chrono::nanoseconds monotonic() const override { note(); return inner_.monotonic(); }
    std::chrono::system_clock::time_point wall() const override { note(); return inner_.wall(); }
    void sleep_for(std::chrono::nanoseconds d) override { note(); inner_.sleep_for(d); }
    std::uint32_t tick_count() const override { note(); return inner_.tick_count(); }
    void retire() { retired_ = true; }
    int late_calls() const { return late_calls_; }

private:
    void note() const {
        if (retired_) {
            ++late_calls_;
        }
    }
    platform::Clock& inner_;
    std::atomic<bool> retired_{false};
    mutable std::atomic<int> late_calls_{0};
};

// The desktop's Os with that clock in place of its own.
class OsWithClock final : public platform::Os {
public:
    OsWithClock(platform::Os& inner, platform::Clock& clock) : inner_(inner), clock_(clock) {}
    platform::Clock& clock() override { return clock_; }
    platform::Environment& environment() override { return inner_.environment(); }
    platform::Files& files() override { return inner_.files(); }
    platform::Locks& locks() override { return inner_.locks(); }
    platform::Windows& windows() override { return inner_.windows(); }
    platform::Input& input() override { return inner_.input(); }
    platform::Processes& processes() override { return inner_.processes(); }
    platform::Monitors& monitors() override { return inner_.monitors(); }
    platform::Capture& capture() override { return inner_.capture(); }
    platform::Shell& shell() override { return inner_.shell(); }
    platform::Registry& registry() override { return inner_.registry(); }
    platform::System& system() override { return inner_.system(); }
    platform::DataProtection& data_protection() override { return inner_.data_protection(); }
    platform::Com& com() override { return inner_.com(); }
    platform::Threads& threads() override { return inner_.threads(); }
    std::shared_ptr<platform::Clipboard> clipboard() override { return inner_.clipboard(); }
    platform::MessageLoop& message_loop() override { return inner_.message_loop(); }
    platform::UiAutomation& ui_automation() override { return inner_.ui_automation(); }

private:
    platform::Os& inner_;
    platform::Clock& clock_;
};

const QString APP_LOG = QString::fromLatin1(testing::APP_LOG_NAME);
using testing::app;
using testing::dictate;
using testing::login;
using testing::logout;
using testing::open;
using testing::save;
using testing::status_xml;

struct Heard {
    PSEvent event;
    PSState state;
};

// Everything a listener was given, safe to read from the test thread.
class Recorder {
public:
    Listener listener() {
        return [this](const PSEvent& e, const PSState& s) {
            std::lock_guard lock(mutex_);
            heard_.push_back({e, s});
        };
    }
    std::vector<Heard> heard() const {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    std::vector<QString> kinds() const {
        std::vector<QString> out;
        for (const Heard& h : heard()) {
            out.push_back(event_kind_name(h.event.kind));
        }
        return out;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return heard_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Heard> heard_;
};

// A PowerScribe workstation on a scratch folder: the log folders, the status
// file and the simulated process table.
class Workstation {
public:
    explicit Workstation(bool virtual_time = true) : desk_(Desktop::Options{virtual_time, false}) {
        testing::use_new_york_time();
        dirs_.applog = root_.filePath(QStringLiteral("App"));
        dirs_.pacs = root_.filePath(QStringLiteral("PACS"));
        dirs_.psone = root_.filePath(QStringLiteral("PSOnePACS"));
        dirs_.status = root_.filePath(QStringLiteral("status.xml"));
        dirs_.shutdown = root_.filePath(QStringLiteral("ShutDownLog.txt"));
        QDir().mkpath(dirs_.pacs);
        QDir().mkpath(dirs_.psone);
        if (auto* clock = desk_.virtual_clock()) {
            clock->set_wall(std::chrono::system_clock::now());  // file ages are real
        }
    }

    platform::ProcessId run(const char16_t* exe) { return desk_.processes().add(ProcessSpec{exe, {}}); }
    // A process that started at that local time, in that Windows session.
    platform::ProcessId run_started(const char16_t* exe, const char* local_time, std::uint32_t session = 1) {
        ProcessSpec spec{exe, {}};
        spec.started = wall_of(local_time);
        spec.session_id = session;
        return desk_.processes().add(spec);
    }
    // The desktop's wall clock set to that local time.
    void set_wall(const char* local_time) { desk_.virtual_clock()->set_wall(wall_of(local_time)); }
    static std::chrono::system_clock::time_point wall_of(const char* local_time) {
        return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(testing::local_epoch_of(local_time))));
    }
    void end(platform::ProcessId pid) { (void)desk_.os().processes().terminate(pid, 0); }
    void make_app_folder() { QDir().mkpath(dirs_.applog); }
    void append_app_log(const std::string& lines) { append(dirs_.applog + u'/' + APP_LOG, lines); }
    void write_status(const std::string& bytes) { write(dirs_.status, bytes); }
    // The status file's modification time, as a local wall time.
    void stamp_status(const char* local_time) {
        testing::set_modified_time(dirs_.status, testing::local_epoch_of(local_time));
    }
    // The status file as PowerScribe rewrites it on a close.
    void status_close(const std::string& accession, const std::string& word, const char* local_time) {
        write_status(status_xml(accession, word));
        stamp_status(local_time);
    }
    // PowerScribe 360 on a Sectra workstation: the App log and the status file
    // both feed, a user is signed in, and the status file holds an old close.
    void sectra_session() {
        run(u"Nuance.PowerScribe360.exe");
        make_app_folder();
        status_close("ACC0", "Signed", "2026-12-15 07:00:00");
        append_app_log(login("08:00:00,000"));
    }
    // PowerScribe One's connector log of 15 December 2026, lines "hh:mm:ss  PID:1 -->...".
    void append_psone(const std::string& lines) {
        append(dirs_.psone + QStringLiteral("/RadWhereCOM_20261215.log"), lines);
    }
    void write_app_log(const QString& name, const std::string& bytes) { write(dirs_.applog + u'/' + name, bytes); }
    // The program's study tokens, their key file in the workstation's folder.
    StudyKey& keys() {
        if (!keys_) {
            desk_.scripted_environment().set_variable(u"TESSALHUB_DATA_DIR",
                                                      root_.filePath(QStringLiteral("data")).toStdU16String());
            keys_ = std::make_unique<StudyKey>(desk_.os());
        }
        return *keys_;
    }
    // The feed's payload for a state, as the page reads it.
    nlohmann::json payload(const PSState& state) {
        FeedEdition edition;
        edition.edition = QStringLiteral("personal");
        edition.raw_accession = true;
        return nlohmann::json::parse(payload_for(state, keys(), edition).json);
    }
    void write_radwherecom() { write(dirs_.pacs + QStringLiteral("/RadWhereCOM_20261215.log"), ""); }
    void age_radwherecom(double seconds) {
        testing::LogFolder unused;
        const auto path = fs_path(dirs_.pacs + QStringLiteral("/RadWhereCOM_20261215.log"));
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) -
                                                   std::chrono::seconds(static_cast<long long>(seconds)));
    }

    PSStateWatcher::Options fast() const {
        PSStateWatcher::Options options;
        options.poll_s = 0.02;
        options.detect_s = 0.05;
        options.failed_tick_wait_s = 0.05;
        return options;
    }
    std::unique_ptr<PSStateWatcher> watcher() { return watcher(PSStateWatcher::Options{}); }
    std::unique_ptr<PSStateWatcher> watcher(PSStateWatcher::Options options) {
        return std::make_unique<PSStateWatcher>(desk_.os(), dirs_, process_table(desk_.os().processes()),
                                                options);
    }

    Desktop& desk() { return desk_; }
    const PsDirs& dirs() const { return dirs_; }

private:
    static std::filesystem::path fs_path(const QString& path) { return std::filesystem::path(path.toStdU16String()); }
    static void append(const QString& path, const std::string& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    static void write(const QString& path, const std::string& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    QTemporaryDir root_;
    PsDirs dirs_;
    Desktop desk_;
    std::unique_ptr<StudyKey> keys_;
};

TEST(PSStateWatcher, ChoosesTheSourcesThatFitTheProductAndItsIntegration) {
    struct Setup {
        const char* what;
        const char16_t* process;  // nullptr: no PowerScribe
        bool app_folder, status_file, radwherecom, stale_radwherecom;
        Integration integration;
        QStringList sources;
        QString summary;
    };
    const Setup setups[] = {
        {"nothing running", nullptr, true, true, true, false, Integration::none, {},
         QStringLiteral("PowerScribe not running")},
        {"PowerScribe One", u"Nuance.PSOne.exe", true, false, false, false, Integration::radwherecom,
         {QStringLiteral("radwherecom")}, QStringLiteral("PS One \u00B7 PS One \u00B7 RadWhereCOM log")},
        {"PowerScribe 360 with Velox", u"Nuance.PowerScribe360.exe", true, true, true, false,
         Integration::radwherecom, {QStringLiteral("radwherecom"), QStringLiteral("ps360app")},
         QStringLiteral("PS360 \u00B7 Velox \u00B7 RadWhereCOM log + App log")},
        {"PowerScribe 360 with a connector log three days old", u"Nuance.PowerScribe360.exe", true, false, true, true,
         Integration::applog, {QStringLiteral("ps360app"), QStringLiteral("ps360xml")},
         QStringLiteral("PS360 \u00B7 Sectra \u00B7 App log + status.xml")},
        {"PowerScribe 360 with Sectra and the App log", u"Nuance.PowerScribe360.exe", true, true, false, false,
         Integration::applog, {QStringLiteral("ps360app"), QStringLiteral("ps360xml")},
         QStringLiteral("PS360 \u00B7 Sectra \u00B7 App log + status.xml")},
        {"PowerScribe 360 with the status file only", u"Nuance.PowerScribe360.exe", false, true, false, false,
         Integration::xmlstatus, {QStringLiteral("ps360xml")}, QStringLiteral("PS360 \u00B7 Sectra \u00B7 status.xml")},
        {"PowerScribe 360 with no integration found", u"Nuance.PowerScribe360.exe", false, false, false, false,
         Integration::none, {QStringLiteral("ps360xml")}, QStringLiteral("PS360 \u00B7 status.xml")},
    };
    for (const Setup& s : setups) {
        SCOPED_TRACE(s.what);
        Workstation ws;
        if (s.process) {
            ws.run(s.process);
        }
        if (s.app_folder) {
            ws.make_app_folder();
        }
        if (s.status_file) {
            ws.write_status(status_xml("A1", "Signed"));
        }
        if (s.radwherecom) {
            ws.write_radwherecom();
            if (s.stale_radwherecom) {
                ws.age_radwherecom(3 * 86400.0);
            }
        }
        auto watcher = ws.watcher();
        watcher->step();
        EXPECT_EQ(watcher->state().integration, s.integration);
        EXPECT_EQ(watcher->state().sources, s.sources);
        EXPECT_EQ(watcher->source_summary(), s.summary);
    }
}

TEST(PSStateWatcher, SeedsThePresentStateSilentlyThenAnnouncesNewLines) {
    Workstation ws;
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log(login("08:00:00,000") + open("08:01:00,000", "ACC1"));
    LogCapture log;
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("test"), heard.listener());
    watcher->step();

    PSState s = watcher->state();
    EXPECT_EQ(heard.size(), 0u);
    EXPECT_EQ(s.event_seq, 0);
    EXPECT_EQ(s.product, Product::ps360);
    EXPECT_TRUE(s.logged_in);
    EXPECT_TRUE(s.report_open);
    EXPECT_TRUE(s.authoritative);
    EXPECT_EQ(s.accessions, QStringList{QStringLiteral("ACC1")});
    EXPECT_EQ(log.count_containing("source: product=ps360 integration=applog feeds=App log, status.xml "
                                   "(report_open=True, logged_in=True)"),
              1u);

    ws.append_app_log(dictate("08:02:00,000") + save("08:03:00"));
    ws.desk().advance(300ms);
    watcher->step();
    EXPECT_EQ(heard.kinds(), (std::vector<QString>{"dictating", "closed", "draft"}));
    s = watcher->state();
    EXPECT_EQ(s.event_seq, 3);
    EXPECT_FALSE(s.report_open);
    EXPECT_EQ(s.dict_stops, 1);
    ASSERT_TRUE(s.last_close.has_value());
    EXPECT_EQ(s.last_close->status, QStringLiteral("draft"));
    // Each listener call saw the state right after its own event.
    const auto calls = heard.heard();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].state.event_seq, static_cast<long long>(i + 1));
    }
    EXPECT_TRUE(calls[0].state.report_open);
    EXPECT_FALSE(calls[1].state.report_open);
}

TEST(PSStateWatcher, ASeededCloseLeavesNoAuthorityBehind) {
    Workstation ws;
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log(login("08:00:00,000") + open("08:01:00,000", "ACC1") + save("08:02:00"));
    auto watcher = ws.watcher();
    watcher->step();
    EXPECT_FALSE(watcher->state().report_open);
    EXPECT_FALSE(watcher->state().authoritative);
    EXPECT_EQ(watcher->state().accessions, QStringList{QStringLiteral("ACC1")});
}

TEST(PSStateWatcher, FollowsTheProductAsPowerScribeStartsAndEnds) {
    Workstation ws;
    ws.make_app_folder();
    ws.append_app_log(login("08:00:00,000") + open("08:01:00,000", "ACC1"));
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("test"), heard.listener());
    watcher->step();
    EXPECT_EQ(watcher->source_summary(), QStringLiteral("PowerScribe not running"));

    const auto pid = ws.run(u"Nuance.PowerScribe360.exe");
    ws.desk().advance(1s);
    watcher->step();
    EXPECT_EQ(heard.size(), 0u) << "detection waits for its interval";
    ws.desk().advance(1s);
    watcher->step();
    ASSERT_EQ(heard.kinds(), std::vector<QString>{"product"});
    EXPECT_EQ(heard.heard()[0].event.status, QStringLiteral("ps360"));
    // The new sources' seed lands on the state without an announcement.
    const PSState started = watcher->state();
    EXPECT_EQ(started.sources, (QStringList{QStringLiteral("ps360app"), QStringLiteral("ps360xml")}));
    EXPECT_TRUE(started.report_open);
    EXPECT_EQ(started.event_seq, 1);

    ws.end(pid);
    ws.desk().advance(2s);
    watcher->step();
    ASSERT_EQ(heard.kinds(), (std::vector<QString>{"product", "product"}));
    const PSState ended = heard.heard()[1].state;
    EXPECT_EQ(ended.product, Product::none);
    EXPECT_FALSE(ended.report_open);
    EXPECT_FALSE(ended.logged_in);
    EXPECT_EQ(ended.event_seq, 2);
    EXPECT_TRUE(watcher->state().sources.isEmpty());
}

TEST(PSStateWatcher, LogsAnnouncementsWithoutTheUserId) {
    Workstation ws;
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log("");
    LogCapture log;
    auto watcher = ws.watcher();
    watcher->step();
    ws.append_app_log(login("08:00:00,000") + dictate("08:00:01,000") + logout("08:00:02,000"));
    watcher->step();
    EXPECT_EQ(watcher->state().event_seq, 3);
    EXPECT_EQ(log.count_containing("ps-watcher: login (no accession) via ps360app [open=False seq=1]"), 1u);
    EXPECT_EQ(log.count_containing("ps-watcher: logout (no accession) via ps360app [open=False seq=3]"), 1u);
    EXPECT_EQ(log.count_containing("dictating"), 0u);
    EXPECT_EQ(log.count_containing("drsmith"), 0u);
}

TEST(PSStateWatcher, PublishesOnlyAnExamShapedNameOfAnOpenReport) {
    Workstation ws;
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log(login("08:00:00,000"));
    LogCapture log;
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("test"), heard.listener());
    watcher->step();

    EXPECT_FALSE(watcher->set_exam_name(QStringLiteral("CT HEAD"))) << "no report open";
    EXPECT_EQ(heard.size(), 0u);

    ws.append_app_log(open("08:01:00,000", "ACC1"));
    watcher->step();
    const std::size_t before = heard.size();
    EXPECT_TRUE(watcher->set_exam_name(QStringLiteral("Exam: Procedure: CT HEAD W/O")));
    ASSERT_EQ(heard.size(), before + 1) << "delivered before set_exam_name returned";
    const Heard set = heard.heard().back();
    EXPECT_EQ(set.event.kind, EventKind::exam_name);
    EXPECT_EQ(set.event.status, QStringLiteral("CT HEAD W/O"));
    EXPECT_EQ(set.event.source, QStringLiteral("uia"));
    EXPECT_EQ(set.event.product, Product::ps360);
    EXPECT_EQ(set.event.accessions, QStringList{QStringLiteral("ACC1")});
    EXPECT_EQ(set.state.exam_name, QStringLiteral("CT HEAD W/O"));
    EXPECT_EQ(set.state.event_seq, watcher->state().event_seq);

    EXPECT_FALSE(watcher->set_exam_name(QStringLiteral("CT HEAD W/O")));
    // Anything not exam-shaped clears what is shown.
    EXPECT_TRUE(watcher->set_exam_name(QStringLiteral("SMITH, JOHN")));
    const Heard cleared = heard.heard().back();
    EXPECT_EQ(cleared.event.status, std::nullopt);
    EXPECT_EQ(watcher->state().exam_name, QString());
    EXPECT_FALSE(watcher->set_exam_name(QString()));
    EXPECT_EQ(log.count_containing("exam name rejected by the shape filter"), 1u);
    EXPECT_EQ(log.count_containing("exam name set [seq="), 1u);
    EXPECT_EQ(log.count_containing("exam name cleared [seq="), 1u);
    EXPECT_EQ(log.count_containing("SMITH"), 0u);
    EXPECT_EQ(log.count_containing("CT HEAD"), 0u);

    // A name beside the description never reaches the listeners (the feed).
    EXPECT_TRUE(watcher->set_exam_name(QStringLiteral("CT Head (Jones)")));
    EXPECT_EQ(heard.heard().back().event.status, QStringLiteral("CT Head"));
    EXPECT_EQ(watcher->state().exam_name, QStringLiteral("CT Head"));
    EXPECT_FALSE(watcher->set_exam_name(QStringLiteral("CT Head SMITH"))) << "the same name once dropped";
    EXPECT_EQ(log.count_containing("Jones"), 0u);
}

TEST(PSStateWatcher, AFailingListenerIsLoggedAndTheOthersStillHear) {
    Workstation ws;
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log("");
    LogCapture log;
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("broken"), [](const PSEvent&, const PSState&) {
        throw std::runtime_error("boom");
    });
    watcher->add_listener(QStringLiteral("feed"), heard.listener());
    watcher->step();
    ws.append_app_log(login("08:00:00,000") + logout("08:00:01,000"));
    watcher->step();
    EXPECT_EQ(heard.kinds(), (std::vector<QString>{"login", "logout"}));
    EXPECT_EQ(log.count_containing("ps-watcher: listener 'broken' failed: boom"), 2u);
}

TEST(PSStateWatcher, RemovedListenerHearsNothingMore) {
    Workstation ws;
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log("");
    Recorder heard;
    auto watcher = ws.watcher();
    const ListenerId id = watcher->add_listener(QStringLiteral("test"), heard.listener());
    watcher->step();
    ws.append_app_log(login("08:00:00,000"));
    watcher->step();
    watcher->remove_listener(id);
    ws.append_app_log(logout("08:00:01,000"));
    watcher->step();
    EXPECT_EQ(heard.kinds(), std::vector<QString>{"login"});
}

TEST(PSStateWatcher, EachRegistrationIsItsOwnWhateverItsName) {
    Workstation ws;
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log("");
    Recorder old_feed;
    Recorder new_feed;
    auto watcher = ws.watcher();
    const ListenerId old_id = watcher->add_listener(QStringLiteral("feed"), old_feed.listener());
    // A feed rebuilt before the old one stops registers under the same name.
    const ListenerId new_id = watcher->add_listener(QStringLiteral("feed"), new_feed.listener());
    EXPECT_NE(old_id, new_id);
    watcher->step();
    ws.append_app_log(login("08:00:00,000"));
    watcher->step();
    watcher->remove_listener(old_id);
    ws.append_app_log(logout("08:00:01,000"));
    watcher->step();
    EXPECT_EQ(old_feed.kinds(), std::vector<QString>{"login"});
    EXPECT_EQ(new_feed.kinds(), (std::vector<QString>{"login", "logout"}));
}

TEST(PSStateWatcher, AListenerRemovedDuringADeliveryIsNotCalledForIt) {
    Workstation ws;
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log("");
    Recorder removed;
    auto watcher = ws.watcher();
    ListenerId removed_id = 0;
    watcher->add_listener(QStringLiteral("first"), [&](const PSEvent&, const PSState&) {
        watcher->remove_listener(removed_id);  // on the delivering thread: marked, never waited for
    });
    removed_id = watcher->add_listener(QStringLiteral("second"), removed.listener());
    watcher->step();
    ws.append_app_log(login("08:00:00,000") + logout("08:00:01,000"));
    watcher->step();
    EXPECT_EQ(removed.size(), 0u) << "removed before its turn in the first announcement";
}

TEST(PSStateWatcher, RemovingAListenerWaitsForItsCallInProgressOnAnotherThread) {
    Workstation ws;
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log("");
    tessal::test::Gate in_call;
    std::atomic<int> calls{0};
    auto watcher = ws.watcher();
    const ListenerId id = watcher->add_listener(QStringLiteral("page"), [&](const PSEvent&, const PSState&) {
        ++calls;
        in_call.pass();
    });
    watcher->step();
    ws.append_app_log(login("08:00:00,000") + logout("08:00:01,000"));
    std::thread ticking([&] { watcher->step(); });
    ASSERT_TRUE(in_call.arrived(1));
    std::atomic<bool> started{false};
    std::atomic<bool> removed{false};
    int calls_when_removed = -1;
    std::thread remover([&] {
        started = true;
        watcher->remove_listener(id);
        calls_when_removed = calls;
        removed = true;
    });
    // A thread can take milliseconds to start (Wine): the wait counts from its start.
    ASSERT_TRUE(tessal::test::eventually([&] { return started.load(); }));
    EXPECT_FALSE(tessal::test::eventually([&] { return removed.load(); }, 50ms))
        << "returned while the listener was still running";
    in_call.open();
    remover.join();
    ticking.join();
    EXPECT_TRUE(removed.load());
    EXPECT_GE(calls_when_removed, 1);
    EXPECT_EQ(calls, calls_when_removed) << "never called once removal returned";
}

TEST(PSStateWatcher, AListenerMayReadTheStateAndPublishFromInsideItsCall) {
    Workstation ws;
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log(login("08:00:00,000"));
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("pipeline"), [&](const PSEvent& e, const PSState&) {
        if (e.kind == EventKind::opened) {
            EXPECT_TRUE(watcher->state().report_open);
            EXPECT_TRUE(watcher->set_exam_name(QStringLiteral("MRI BRAIN")));
        }
    });
    watcher->add_listener(QStringLiteral("feed"), heard.listener());
    watcher->step();
    ws.append_app_log(open("08:01:00,000", "ACC1"));
    watcher->step();
    // The feed hears the open before the name published while the open was announced.
    EXPECT_EQ(heard.kinds(), (std::vector<QString>{"open_requested", "opened", "exam_name"}));
    const auto calls = heard.heard();
    EXPECT_EQ(calls[1].state.exam_name, QString());
    EXPECT_EQ(calls[2].state.exam_name, QStringLiteral("MRI BRAIN"));
}

// The feed must never end on an older state: announcements from the watcher's
// thread and from publishing threads reach every listener in event_seq order.
TEST(PSStateWatcher, AnnouncementsFromManyThreadsArriveInSequenceOrder) {
    Workstation ws(false);
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log(login("08:00:00,000") + open("08:01:00,000", "ACC1"));
    std::mutex mutex;
    std::vector<long long> seqs;
    bool consistent = true;
    auto options = ws.fast();
    options.poll_s = 0.001;
    auto watcher = ws.watcher(options);
    watcher->add_listener(QStringLiteral("feed"), [&](const PSEvent& e, const PSState& s) {
        std::this_thread::yield();  // widens the window in which threads overtake each other
        std::lock_guard lock(mutex);
        seqs.push_back(s.event_seq);
        if (e.kind == EventKind::exam_name && e.status.value_or(QString()) != s.exam_name) {
            consistent = false;
        }
    });
    watcher->start();
    ASSERT_TRUE(tessal::test::eventually([&] { return watcher->state().report_open; }));

    std::vector<std::thread> publishers;
    for (int t = 0; t < 4; ++t) {
        publishers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                watcher->set_exam_name((i + t) % 2 ? QStringLiteral("CT HEAD") : QStringLiteral("MRI BRAIN"));
            }
        });
    }
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        lines += dictate("08:02:" + std::to_string(10 + i) + ",000");
    }
    ws.append_app_log(lines);
    for (auto& p : publishers) {
        p.join();
    }
    ASSERT_TRUE(tessal::test::eventually([&] {
        std::lock_guard lock(mutex);
        return !seqs.empty() && seqs.back() >= 40;
    }));
    watcher->stop();
    ASSERT_TRUE(watcher->join(10.0));

    std::lock_guard lock(mutex);
    EXPECT_TRUE(consistent);
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(seqs.back(), watcher->state().event_seq);
    for (std::size_t i = 0; i < seqs.size(); ++i) {
        ASSERT_EQ(seqs[i], static_cast<long long>(i + 1)) << "at delivery " << i;
    }
}

TEST(PSStateWatcher, StopWakesTheThreadAtOnce) {
    Workstation ws(false);
    auto options = ws.fast();
    options.poll_s = 30.0;
    auto watcher = ws.watcher(options);
    LogCapture log;
    watcher->start();
    watcher->start();
    ASSERT_TRUE(tessal::test::eventually([&] { return log.count_containing("source: product=none") == 1; }));
    const auto begun = std::chrono::steady_clock::now();
    watcher->stop();
    // Unwoken, the watcher would sleep out its 30 s poll; woken, a quiet machine takes a millisecond.
    EXPECT_TRUE(watcher->join(10.0));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    EXPECT_LT(took, 10s) << took.count() << " ms";
    EXPECT_EQ(log.count_containing("ps-watcher: starting (app log "), 1u);
    const auto names = ws.desk().thread_registry().names();
    EXPECT_NE(std::find(names.begin(), names.end(), u"PSStateWatcher"), names.end());
}

// PowerScribe not running: a tick would only look at the process list, which
// is due once per detection interval, so the thread sleeps until then instead
// of ticking every poll for nothing; PowerScribe starting is seen at that look.
TEST(PSStateWatcher, WithoutPowerScribeTheThreadWakesOnlyToLookAtTheProcessList) {
    Workstation ws(false);
    auto options = ws.fast();
    options.detect_s = 0.5;
    auto watcher = ws.watcher(options);
    LogCapture log;
    watcher->start();
    ASSERT_TRUE(tessal::test::eventually([&] { return log.count_containing("source: product=none") == 1; }));
    const int ticks = watcher->ticks();
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(watcher->ticks() - ticks, 1) << "polled every " << options.poll_s << " s for nothing";

    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ASSERT_TRUE(tessal::test::eventually([&] { return watcher->state().sources.size() == 2; }));
    // With its sources the watcher ticks at its poll again.
    const int polling = watcher->ticks();
    ASSERT_TRUE(tessal::test::eventually([&] { return watcher->ticks() >= polling + 5; }));
    watcher->stop();
    EXPECT_TRUE(watcher->join(10.0));
}

// The whole road on real files: a running watcher thread follows the App log and
// the status file of a PowerScribe 360 workstation with a Sectra integration.
TEST(PSStateWatcher, FollowsAReadingSessionEndToEnd) {
    Workstation ws(false);
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.append_app_log(app("07:59:58,000", "Startup", "Loading+configuration"));
    Recorder heard;
    auto watcher = ws.watcher(ws.fast());
    watcher->add_listener(QStringLiteral("test"), heard.listener());
    watcher->start();
    ASSERT_TRUE(tessal::test::eventually([&] { return watcher->state().sources.size() == 2; }));
    EXPECT_EQ(heard.size(), 0u);

    ws.append_app_log(login("08:00:00,000"));
    ASSERT_TRUE(tessal::test::eventually([&] { return heard.size() == 1; }));
    ws.append_app_log(open("08:01:00,000", "ACC7"));
    ws.append_app_log(dictate("08:01:30,000"));
    ws.append_app_log(save("08:02:00"));
    ASSERT_TRUE(tessal::test::eventually([&] { return heard.size() == 6; }));
    // PowerScribe's status file sees the same save; it must not count again.
    ws.write_status(status_xml("acc7", "Dictated"));
    std::this_thread::sleep_for(100ms);
    ws.append_app_log(logout("08:05:00,000"));
    ASSERT_TRUE(tessal::test::eventually([&] { return heard.size() >= 7; }));
    std::this_thread::sleep_for(100ms);
    watcher->stop();
    ASSERT_TRUE(watcher->join(10.0));

    EXPECT_EQ(heard.kinds(), (std::vector<QString>{"login", "open_requested", "opened", "dictating", "closed",
                                                   "draft", "logout"}));
    const auto calls = heard.heard();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].state.event_seq, static_cast<long long>(i + 1));
        EXPECT_EQ(calls[i].state.product, Product::ps360);
        EXPECT_EQ(calls[i].state.integration, Integration::applog);
    }
    EXPECT_TRUE(calls[0].state.logged_in);
    EXPECT_EQ(calls[0].state.user, QStringLiteral("drsmith"));
    EXPECT_EQ(calls[1].state.accessions, QStringList{QStringLiteral("ACC7")});
    EXPECT_FALSE(calls[1].state.report_open);
    EXPECT_TRUE(calls[2].state.report_open);
    EXPECT_TRUE(calls[2].state.authoritative);
    EXPECT_EQ(calls[3].state.dict_stops, 1);
    EXPECT_FALSE(calls[4].state.report_open);
    EXPECT_EQ(calls[4].event.status, QStringLiteral("draft"));
    EXPECT_EQ(calls[4].state.last_close->accessions, QStringList{QStringLiteral("ACC7")});
    EXPECT_EQ(calls[5].event.kind, EventKind::draft);
    EXPECT_FALSE(calls[6].state.logged_in);
    EXPECT_EQ(watcher->state().last_close->status, QStringLiteral("draft"));
}

}  // namespace
}  // namespace tessal::ps

namespace tessal::ps {
namespace {

TEST(PSStateWatcher, AThreadLeftPastItsJoinDeadlineTouchesNothingOfItsOwner) {
    Workstation ws(false);
    ws.run(u"Nuance.PowerScribe360.exe");
    RetiringClock clock(ws.desk().os().clock());
    OsWithClock os(ws.desk().os(), clock);
    auto hang = std::make_shared<tessal::test::Gate>();
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> thread_state = token;
    ProcessTable names = [hang, token, inner = process_table(ws.desk().os().processes())] {
        hang->pass();  // the first tick's process list hangs
        return inner();
    };
    auto watcher = std::make_unique<PSStateWatcher>(os, ws.dirs(), std::move(names), ws.fast());
    token.reset();
    watcher->start();
    ASSERT_TRUE(hang->arrived(1));
    watcher->stop();
    EXPECT_FALSE(watcher->join(0.02));
    watcher.reset();  // the owner gives up on its thread and goes
    clock.retire();
    hang->open();
    ASSERT_TRUE(tessal::test::eventually([&] { return thread_state.expired(); })) << "the thread ended";
    EXPECT_EQ(clock.late_calls(), 0);
}

// At start-up the seeds of both sources are folded oldest first, whichever
// source gave them: the status file's older close does not close the report
// the App log opened later.
TEST(PSStateWatcher, SeededEventsOfTwoSourcesAreFoldedOldestFirst) {
    Workstation ws;
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.write_status(status_xml("ACC1", "Signed"));
    ws.stamp_status("2026-12-15 07:00:00");
    ws.append_app_log(login("08:00:00,000") + open("08:01:00,000", "ACC2"));
    auto watcher = ws.watcher();
    watcher->step();
    const PSState s = watcher->state();
    EXPECT_EQ(s.sources, (QStringList{QStringLiteral("ps360app"), QStringLiteral("ps360xml")}));
    EXPECT_TRUE(s.report_open);
    EXPECT_EQ(s.accessions, QStringList{QStringLiteral("ACC2")});
    ASSERT_TRUE(s.last_close.has_value());
    EXPECT_EQ(s.last_close->accessions, QStringList{QStringLiteral("ACC1")});
    EXPECT_EQ(s.event_seq, 0);
}

TEST(PSStateWatcher, WhileTheAppLogIsActiveTheStatusFilesClassEventsAreIgnored) {
    Workstation ws;
    ws.sectra_session();
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("feed"), heard.listener());
    watcher->step();
    // An addendum signed: the App log's close says addendum and has no class event.
    ws.append_app_log(open("08:10:00,000", "ACC1") +
                      app("08:11:00,000", "Commissure.RASXmlLogging", "ReportAuthoring.CreateAddendum|<request/>") +
                      app("08:12:00,000", "Commissure.RASXmlLogging", "ReportAuthoring.SignReport|<request/>") +
                      app("08:12:00,300", "IRadWhere", "IRadWhere+ReportClosed()"));
    ws.desk().advance(300ms);
    watcher->step();
    EXPECT_EQ(heard.kinds(), (std::vector<QString>{"open_requested", "opened", "closed"}));
    // The status file then records the same report as signed.
    ws.status_close("ACC1", "Signed", "2026-12-15 08:12:01");
    ws.desk().advance(1s);
    watcher->step();
    EXPECT_EQ(heard.kinds(), (std::vector<QString>{"open_requested", "opened", "closed"}))
        << "neither its close nor its final is announced";
    const PSState s = watcher->state();
    ASSERT_TRUE(s.last_close.has_value());
    EXPECT_EQ(s.last_close->status, QStringLiteral("addendum"));
    EXPECT_EQ(s.event_seq, 3);
}

TEST(PSStateWatcher, TheSilentCloseFillsInAWorklistStudysMissingAccessions) {
    Workstation ws;
    ws.sectra_session();
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("feed"), heard.listener());
    watcher->step();
    // Opened from PowerScribe's own worklist: the App log never names the study.
    ws.append_app_log(app("08:10:00,000", "IRadWhere", "IRadWhere+ReportOpened()") + save("08:11:00"));
    ws.desk().advance(300ms);
    watcher->step();
    EXPECT_EQ(heard.kinds(), (std::vector<QString>{"opened", "closed", "draft"}));
    EXPECT_TRUE(watcher->state().accessions.isEmpty());
    const long long seq = watcher->state().event_seq;

    ws.status_close("ACC9", "Dictated", "2026-12-15 08:11:01");
    ws.desk().advance(1s);
    watcher->step();
    const PSState s = watcher->state();
    EXPECT_EQ(s.accessions, QStringList{QStringLiteral("ACC9")});
    ASSERT_TRUE(s.last_close.has_value());
    EXPECT_EQ(s.last_close->accessions, QStringList{QStringLiteral("ACC9")});
    EXPECT_EQ(s.last_close->status, QStringLiteral("draft"));
    EXPECT_EQ(s.event_seq, seq) << "corrected without an announcement";
    EXPECT_EQ(heard.size(), 3u);
}

// PowerScribe One: after a send closes ACC1, the next study is opened from the
// worklist and the connector names no accessions. That is another study whose
// accessions are unknown: never ACC1, never "nothing open", and each such open
// a token of its own.
TEST(PSStateWatcher, AnOpenNamingNoAccessionsAfterACloseIsAnUnknownStudyOfItsOwn) {
    Workstation ws;
    ws.run(u"Nuance.PSOne.exe");
    ws.append_psone("08:00:00  PID:1 -->UserLoggedIn Event: Username:drjones\r\n"
                    "08:01:00  PID:1 -->ReportOpened Event: Accessions:ACC1\r\n"
                    "08:02:00  PID:1 -->RW_ReportClosed Event: Accessions:ACC1 Status:Final\r\n");
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("feed"), heard.listener());
    watcher->step();
    const PSState closed = watcher->state();
    ASSERT_FALSE(closed.report_open);
    const auto closed_payload = ws.payload(closed);
    EXPECT_EQ(closed_payload["studyKey"], ws.keys().study_key({"ACC1"}).toStdString());

    const auto step = [&](const std::string& line) {
        ws.append_psone(line + "\r\n");
        ws.desk().advance(300ms);
        watcher->step();
        return heard.heard().back();
    };
    const Heard first = step("08:03:00  PID:1 -->ReportOpened Event:");
    EXPECT_EQ(first.event.kind, EventKind::opened);
    EXPECT_TRUE(first.state.report_open);
    EXPECT_TRUE(first.state.accessions.isEmpty());
    EXPECT_TRUE(first.state.accessions_unknown);
    const QString first_token = ws.keys().open_token(first.state);
    EXPECT_FALSE(first_token.isEmpty());
    EXPECT_NE(first_token, ws.keys().study_key({"ACC1"}));
    const auto open_payload = ws.payload(first.state);
    EXPECT_EQ(open_payload["reportOpen"], true);
    EXPECT_EQ(open_payload["accession"], "");
    EXPECT_EQ(open_payload["studyKey"], first_token.toStdString());
    EXPECT_NE(open_payload["studyKey"], closed_payload["studyKey"]);

    // Dictation and the close of that study are not ACC1's either.
    step("08:03:30  PID:1 -->DictationStopped Event");
    const Heard close = step("08:04:00  PID:1 -->RW_ReportClosed Event: Status:Draft");
    EXPECT_EQ(close.event.kind, EventKind::draft);
    EXPECT_FALSE(close.state.report_open);
    EXPECT_FALSE(close.state.accessions_unknown);
    ASSERT_TRUE(close.state.last_close.has_value());
    EXPECT_TRUE(close.state.last_close->accessions.isEmpty());
    EXPECT_EQ(ws.payload(close.state)["studyKey"], "");

    const Heard second = step("08:05:00  PID:1 -->ReportOpened Event:");
    EXPECT_TRUE(second.state.accessions_unknown);
    EXPECT_NE(ws.keys().open_token(second.state), first_token) << "a switch between unknown studies is a switch";

    // Once PowerScribe names the study, it is known.
    step("08:06:00  PID:1 -->RW_ReportClosed Event: Status:Draft");
    const Heard known = step("08:07:00  PID:1 -->ReportOpened Event: Accessions:CT-2026-0001");
    EXPECT_FALSE(known.state.accessions_unknown);
    EXPECT_EQ(known.state.accessions, QStringList{QStringLiteral("CT-2026-0001")});
    EXPECT_EQ(ws.keys().open_token(known.state), ws.keys().study_key({"CT-2026-0001"}));
}

// A new App log whose first line hides behind a byte-order mark, and accessions
// in the forms PowerScribe writes: the study is read, not left blank.
TEST(PSStateWatcher, ReadsTheAccessionFormsAndTheFirstLineOfANewAppLog) {
    Workstation ws;
    ws.sectra_session();
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("feed"), heard.listener());
    watcher->step();
    ws.write_app_log(QStringLiteral("PS360APP121526090000WS01.log"),
                     "\xEF\xBB\xBF" + app("09:00:00,000", "IRadWhere", "IRadWhere+OpenReport(0,+MR.2026.0002,+False)") +
                         app("09:00:00,100", "IRadWhere", "IRadWhere+ReportOpened()"));
    ws.desk().advance(300ms);
    watcher->step();
    ASSERT_FALSE(heard.heard().empty());
    PSState s = watcher->state();
    EXPECT_TRUE(s.report_open);
    EXPECT_FALSE(s.accessions_unknown);
    EXPECT_EQ(s.accessions, QStringList{QStringLiteral("MR.2026.0002")});
    const QString mr = ws.keys().open_token(s);

    ws.write_app_log(QStringLiteral("PS360APP121526090000WS01.log"),
                     "\xEF\xBB\xBF" + app("09:00:00,000", "IRadWhere", "IRadWhere+OpenReport(0,+MR.2026.0002,+False)") +
                         app("09:00:00,100", "IRadWhere", "IRadWhere+ReportOpened()") + save("09:01:00") +
                         open("09:02:00,000", "US_0003"));
    ws.desk().advance(300ms);
    watcher->step();
    s = watcher->state();
    EXPECT_TRUE(s.report_open);
    EXPECT_EQ(s.accessions, QStringList{QStringLiteral("US_0003")});
    EXPECT_NE(ws.keys().open_token(s), mr) << "the manual send sees the switch";
}

// A close that names another study than the open one is that study's close:
// recorded, and the open study stays open under its own token.
TEST(PSStateWatcher, ALateCloseOfAnEarlierStudyLeavesTheOpenStudyAlone) {
    Workstation ws;
    ws.sectra_session();
    auto watcher = ws.watcher();
    watcher->step();
    ws.append_app_log(open("08:10:00,000", "ACC1") + save("08:11:00") + open("08:11:10,000", "ACC2"));
    ws.desk().advance(300ms);
    watcher->step();
    ASSERT_EQ(watcher->state().accessions, QStringList{QStringLiteral("ACC2")});
    const QString acc2 = ws.keys().open_token(watcher->state());
    // The status file records ACC1's save well after ACC2 opened.
    ws.desk().advance(5s);
    ws.status_close("ACC1", "Dictated", "2026-12-15 08:11:15");
    ws.desk().advance(300ms);
    watcher->step();
    const PSState s = watcher->state();
    EXPECT_TRUE(s.report_open);
    EXPECT_EQ(s.accessions, QStringList{QStringLiteral("ACC2")});
    EXPECT_EQ(ws.keys().open_token(s), acc2);
    EXPECT_EQ(ws.payload(s)["studyKey"], acc2.toStdString());
    ASSERT_TRUE(s.last_close.has_value());
    EXPECT_EQ(s.last_close->accessions, QStringList{QStringLiteral("ACC1")});
}

// PowerScribe 360 logs the next study's request before the open report's
// close: until that close the open study is still the first one, and the
// close is the first study's.
TEST(PSStateWatcher, ARequestLoggedBeforeTheCloseIsNotTheOpenStudy) {
    Workstation ws;
    ws.sectra_session();
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("feed"), heard.listener());
    watcher->step();
    ws.append_app_log(open("08:10:00,000", "ACC1") +
                      app("08:11:00,000", "IRadWhere", "IRadWhere+OpenReport(0,+ACC2,+False)"));
    ws.desk().advance(300ms);
    watcher->step();
    PSState s = watcher->state();
    EXPECT_TRUE(s.report_open);
    EXPECT_EQ(s.accessions, QStringList{QStringLiteral("ACC1")});
    EXPECT_EQ(ws.payload(s)["studyKey"], ws.keys().study_key({"ACC1"}).toStdString());

    ws.append_app_log(save("08:11:01"));
    ws.desk().advance(300ms);
    watcher->step();
    s = watcher->state();
    EXPECT_FALSE(s.report_open);
    ASSERT_TRUE(s.last_close.has_value());
    EXPECT_EQ(s.last_close->accessions, QStringList{QStringLiteral("ACC1")});
    EXPECT_EQ(heard.heard().back().event.kind, EventKind::draft);
    EXPECT_EQ(heard.heard().back().event.accessions, QStringList{QStringLiteral("ACC1")});

    ws.append_app_log(app("08:11:05,000", "IRadWhere", "IRadWhere+ReportOpened()"));
    ws.desk().advance(300ms);
    watcher->step();
    s = watcher->state();
    EXPECT_TRUE(s.report_open);
    EXPECT_EQ(s.accessions, QStringList{QStringLiteral("ACC2")});
}

// PowerScribe dies with ACC1 open and is started again: the dead session's log
// is history. It does not reopen ACC1, and the next study opened from the
// worklist is an unknown one, not ACC1.
TEST(PSStateWatcher, ARestartedPowerScribeDoesNotReviveTheDeadSessionsReport) {
    Workstation ws;
    const auto pid = ws.run(u"Nuance.PowerScribe360.exe");
    ws.make_app_folder();
    ws.write_status(status_xml("ACC0", "Signed"));
    ws.append_app_log(login("08:00:00,000") + open("08:01:00,000", "ACC1"));
    auto watcher = ws.watcher();
    watcher->step();
    ASSERT_TRUE(watcher->state().report_open) << "a PowerScribe found running: its log is the present";

    ws.end(pid);
    ws.desk().advance(2s);
    watcher->step();
    ASSERT_FALSE(watcher->state().report_open);
    ws.run(u"Nuance.PowerScribe360.exe");
    ws.desk().advance(2s);
    watcher->step();
    PSState s = watcher->state();
    EXPECT_EQ(s.product, Product::ps360);
    EXPECT_FALSE(s.report_open);

    ws.append_app_log(app("08:30:00,000", "IRadWhere", "IRadWhere+ReportOpened()"));
    ws.desk().advance(300ms);
    watcher->step();
    s = watcher->state();
    EXPECT_TRUE(s.report_open);
    EXPECT_TRUE(s.accessions_unknown);
    EXPECT_NE(ws.keys().open_token(s), ws.keys().study_key({"ACC1"}));
}

// The usual morning: the program starts first, PowerScribe a while later, and
// its App log still ends on yesterday's open report. Whatever tells the new
// session apart (the process's own start time, its login line, a new log
// file), yesterday's study is not the open one, and the new session's
// worklist open is a study of its own.
TEST(PSStateWatcher, YesterdaysOpenReportIsNotRevivedInTheMorning) {
    enum class Tell { start_time, login_line, new_log };
    for (const Tell tell : {Tell::start_time, Tell::login_line, Tell::new_log}) {
        SCOPED_TRACE(static_cast<int>(tell));
        Workstation ws;
        ws.set_wall("2026-12-15 08:59:00");
        ws.make_app_folder();
        ws.write_status(status_xml("ACC0", "Signed"));
        ws.append_app_log(login("07:00:00,000") + open("07:01:00,000", "ACC1"));
        auto watcher = ws.watcher();
        watcher->step();
        ASSERT_EQ(watcher->state().product, Product::none);

        ws.set_wall("2026-12-15 09:00:00");
        if (tell == Tell::start_time) {
            ws.run_started(u"Nuance.PowerScribe360.exe", "2026-12-15 08:59:30");
        } else {
            ws.run(u"Nuance.PowerScribe360.exe");  // its start cannot be read
        }
        ws.desk().advance(2s);
        watcher->step();
        // The new session's first lines: a login, or any line of a new log.
        const std::string first_line = app("09:00:30,000", "ReportWorkflow", "State+changed+to+Idle");
        if (tell == Tell::new_log) {
            ws.write_app_log(QStringLiteral("PS360APP121526085930WS01.log"), first_line);
        } else if (tell == Tell::login_line) {
            ws.append_app_log(login("09:00:30,000"));
        }
        for (int i = 0; i < 10; ++i) {
            ws.desk().advance(300ms);
            watcher->step();
        }
        EXPECT_FALSE(watcher->state().report_open);
        const std::string worklist_open = app("09:01:00,000", "IRadWhere", "IRadWhere+ReportOpened()");
        if (tell == Tell::new_log) {
            ws.write_app_log(QStringLiteral("PS360APP121526085930WS01.log"), first_line + worklist_open);
        } else {
            ws.append_app_log(worklist_open);
        }
        ws.desk().advance(300ms);
        watcher->step();
        const PSState s = watcher->state();
        EXPECT_TRUE(s.report_open);
        EXPECT_TRUE(s.accessions_unknown);
        EXPECT_TRUE(s.accessions.isEmpty());
        EXPECT_NE(ws.keys().open_token(s), ws.keys().study_key({"ACC1"}));
    }
}

// A report open and an open naming no accessions from the same source, past
// the repeat window: PowerScribe opened another report, whose study nobody
// named. A second source telling of the same open keeps the study.
TEST(PSStateWatcher, AnOpenWithoutAccessionsFromTheSameSourceIsAnotherStudy) {
    Workstation ws;
    ws.sectra_session();
    auto watcher = ws.watcher();
    watcher->step();
    ws.append_app_log(open("08:10:00,000", "ACC1"));
    ws.desk().advance(300ms);
    watcher->step();
    ASSERT_EQ(watcher->state().accessions, QStringList{QStringLiteral("ACC1")});
    ws.append_app_log(app("08:12:00,000", "IRadWhere", "IRadWhere+ReportOpened()"));
    ws.desk().advance(4s);
    watcher->step();
    const PSState s = watcher->state();
    EXPECT_TRUE(s.report_open);
    EXPECT_TRUE(s.accessions_unknown);
    EXPECT_NE(ws.keys().open_token(s), ws.keys().study_key({"ACC1"}));
}

// Another user's PowerScribe on the same machine writes other logs: it is not
// this user's product, and this user's old log is not the present.
TEST(PSStateWatcher, AnotherSessionsPowerScribeIsNotThisUsers) {
    Workstation ws;
    ws.make_app_folder();
    ws.append_app_log(login("08:00:00,000") + open("08:01:00,000", "ACC1"));
    ws.run_started(u"Nuance.PowerScribe360.exe", "2026-12-15 07:00:00", 2);
    auto watcher = ws.watcher();
    watcher->step();
    ws.desk().advance(2s);
    watcher->step();
    const PSState s = watcher->state();
    EXPECT_EQ(s.product, Product::none);
    EXPECT_FALSE(s.report_open);
    EXPECT_EQ(watcher->source_summary(), QStringLiteral("PowerScribe not running"));
}

// PowerScribe crashes with ACC1 open and is back before the next look at the
// process list: the same product, but another process. The dead session's
// report is closed and its log is history.
TEST(PSStateWatcher, ACrashAndRestartWithinOnePollEndsTheOldSession) {
    for (const bool start_known : {true, false}) {
        SCOPED_TRACE(start_known);
        Workstation ws;
        ws.set_wall("2026-12-15 08:05:00");
        const auto first = start_known ? ws.run_started(u"Nuance.PowerScribe360.exe", "2026-12-15 07:59:00")
                                       : ws.run(u"Nuance.PowerScribe360.exe");
        ws.make_app_folder();
        ws.write_status(status_xml("ACC0", "Signed"));
        ws.append_app_log(login("08:00:00,000") + open("08:01:00,000", "ACC1"));
        Recorder heard;
        auto watcher = ws.watcher();
        watcher->add_listener(QStringLiteral("feed"), heard.listener());
        watcher->step();
        ASSERT_TRUE(watcher->state().report_open);

        ws.end(first);
        if (start_known) {
            ws.run_started(u"Nuance.PowerScribe360.exe", "2026-12-15 08:05:01");
        } else {
            ws.run(u"Nuance.PowerScribe360.exe");
        }
        ws.desk().advance(2s);
        watcher->step();
        PSState s = watcher->state();
        EXPECT_EQ(s.product, Product::ps360);
        EXPECT_FALSE(s.report_open);
        const std::vector<QString> kinds = heard.kinds();
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), QStringLiteral("product")), kinds.end());

        ws.append_app_log(app("08:06:00,000", "IRadWhere", "IRadWhere+ReportOpened()"));
        ws.desk().advance(300ms);
        watcher->step();
        s = watcher->state();
        EXPECT_TRUE(s.report_open);
        EXPECT_TRUE(s.accessions_unknown);
        EXPECT_NE(ws.keys().open_token(s), ws.keys().study_key({"ACC1"}));
    }
}

// A log named hours ahead (the clock ran ahead while PowerScribe started it,
// then was set right) and written last then: at the first read, and at the
// first read after a restart, the watcher follows the log named for now and
// hands out its study.
TEST(PSStateWatcher, ALogNamedHoursAheadIsNotFollowedAtTheFirstRead) {
    for (const bool after_restart : {false, true}) {
        SCOPED_TRACE(after_restart);
        Workstation ws;
        ws.set_wall("2026-12-15 09:00:00");
        const auto pid = ws.run(u"Nuance.PowerScribe360.exe");
        ws.make_app_folder();
        ws.write_status(status_xml("ACC0", "Signed"));
        const QString ahead = QStringLiteral("PS360APP121526130000WS01.log");
        const auto write_ahead = [&] {
            ws.write_app_log(ahead, login("13:00:00,000") + open("13:01:00,000", "A100"));
            testing::set_modified_time(ws.dirs().applog + u'/' + ahead, testing::local_epoch_of("2026-12-15 13:02:00"));
        };
        ws.append_app_log(login("08:00:00,000") + open("08:30:00,000", "ACC2"));
        testing::set_modified_time(ws.dirs().applog + u'/' + APP_LOG, testing::local_epoch_of("2026-12-15 08:30:00"));
        if (!after_restart) {
            write_ahead();
        }
        auto watcher = ws.watcher();
        watcher->step();
        if (after_restart) {
            ws.end(pid);
            ws.desk().advance(2s);
            watcher->step();
            write_ahead();
            ws.run(u"Nuance.PowerScribe360.exe");
            ws.append_app_log(login("09:00:01,000") + open("09:00:02,000", "ACC2"));
            testing::set_modified_time(ws.dirs().applog + u'/' + APP_LOG, testing::local_epoch_of("2026-12-15 09:00:02"));
            ws.desk().advance(2s);
            watcher->step();
        }
        PSState s = watcher->state();
        EXPECT_TRUE(s.report_open);
        EXPECT_EQ(s.accessions, QStringList{QStringLiteral("ACC2")});
    }
}

// The same with PowerScribe One's day logs: a log named for tomorrow late in
// the evening is not today's.
TEST(PSStateWatcher, ADayLogNamedForTomorrowIsNotFollowedAtTheFirstRead) {
    Workstation ws;
    ws.set_wall("2026-12-15 22:00:00");
    ws.run(u"Nuance.PSOne.exe");
    const QString tomorrow = ws.dirs().psone + QStringLiteral("/RadWhereCOM_20261216.log");
    ws.append_psone("21:00:00  PID:1 -->UserLoggedIn Event: Username:drjones\r\n"
                    "21:50:00  PID:1 -->ReportOpened Event: Accessions:ACC2\r\n");
    QFile f(tomorrow);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("00:30:00  PID:1 -->ReportOpened Event: Accessions:A100\r\n");
    f.close();
    testing::set_modified_time(tomorrow, testing::local_epoch_of("2026-12-15 21:55:00"));
    testing::set_modified_time(ws.dirs().psone + QStringLiteral("/RadWhereCOM_20261215.log"),
                               testing::local_epoch_of("2026-12-15 21:50:00"));
    auto watcher = ws.watcher();
    watcher->step();
    const PSState s = watcher->state();
    EXPECT_TRUE(s.report_open);
    EXPECT_EQ(s.accessions, QStringList{QStringLiteral("ACC2")});
}

// PowerScribe dies in the middle of a line naming ACC123 and the next log
// starts: the cut line "ACC12" is no study's, and ACC12 is not shown open.
TEST(PSStateWatcher, ALineCutByACrashNamesNoStudyAtRotation) {
    Workstation ws;
    ws.set_wall("2026-12-15 23:59:00");
    ws.run(u"Nuance.PSOne.exe");
    ws.append_psone("23:50:00  PID:1 -->UserLoggedIn Event: Username:drjones\r\n"
                    "23:51:00  PID:1 -->ReportOpened Event: Accessions:ACC1\r\n"
                    "23:52:00  PID:1 -->RW_ReportClosed Event: Accessions:ACC1 Status:Final\r\n");
    auto watcher = ws.watcher();
    watcher->step();
    ws.append_psone("23:59:58  PID:1 -->ReportOpened Event: Accessions:ACC12");
    ws.set_wall("2026-12-16 00:00:30");
    QFile next(ws.dirs().psone + QStringLiteral("/RadWhereCOM_20261216.log"));
    ASSERT_TRUE(next.open(QIODevice::WriteOnly));
    next.write("00:00:20  PID:1 -->UserLoggedIn Event: Username:drjones\r\n");
    next.close();
    for (int i = 0; i < 10; ++i) {
        ws.desk().advance(300ms);
        watcher->step();
    }
    const PSState s = watcher->state();
    EXPECT_NE(s.accessions, QStringList{QStringLiteral("ACC12")});
    EXPECT_NE(ws.keys().open_token(s), ws.keys().study_key({"ACC12"}));
}

// A study of three accessions closes, the close naming only the first: it is
// that study's close, not a late one of another study.
TEST(PSStateWatcher, ACloseNamingPartOfAManyAccessionStudyClosesIt) {
    Workstation ws;
    ws.run(u"Nuance.PSOne.exe");
    ws.append_psone("08:00:00  PID:1 -->UserLoggedIn Event: Username:drjones\r\n");
    auto watcher = ws.watcher();
    watcher->step();
    ws.append_psone("08:10:00  PID:1 -->ReportOpened Event: Accessions:ACC1,ACC2,ACC3\r\n");
    ws.desk().advance(300ms);
    watcher->step();
    ASSERT_TRUE(watcher->state().report_open);
    ws.append_psone("08:20:00  PID:1 -->RW_ReportClosed Event: Accessions:ACC2 Status:Final\r\n");
    ws.desk().advance(300ms);
    watcher->step();
    const PSState s = watcher->state();
    EXPECT_FALSE(s.report_open);
    EXPECT_EQ(ws.keys().open_token(s), QString());
    ASSERT_TRUE(s.last_close);
    EXPECT_EQ(s.last_close->status, QStringLiteral("final"));
    EXPECT_EQ(s.last_close->accessions, (QStringList{"ACC1", "ACC2", "ACC3"}));
}

// A tick stuck in I/O (the process list or a log folder on a stalled share):
// past the stall bound the state is handed out as behind, so no transfer
// takes its study for the present; once the tick ends it is current again.
TEST(PSStateWatcher, AStalledTickLeavesTheStateUnknownPastTheBound) {
    Workstation ws;
    ws.sectra_session();
    ws.append_app_log(open("08:10:00,000", "ACC1"));
    auto gate = std::make_shared<tessal::test::Gate>();
    auto stall = std::make_shared<std::atomic<bool>>(false);
    ProcessTable table = [gate, stall, inner = process_table(ws.desk().os().processes())] {
        if (*stall) {
            gate->pass();
        }
        return inner();
    };
    PSStateWatcher watcher(ws.desk().os(), ws.dirs(), std::move(table));
    watcher.step();
    ASSERT_TRUE(watcher.state().report_open);
    ASSERT_FALSE(watcher.state().behind);
    *stall = true;
    ws.desk().advance(2s);  // the next look at the process list is due
    std::thread tick([&] { watcher.step(); });
    ASSERT_TRUE(gate->arrived(1));
    EXPECT_FALSE(watcher.state().behind) << "within the bound";
    ws.desk().advance(2100ms);
    EXPECT_TRUE(watcher.state().behind);
    gate->open();
    tick.join();
    EXPECT_FALSE(watcher.state().behind);
    EXPECT_TRUE(watcher.state().report_open);
}

// Asked to catch up, the watcher reads its logs at once, between ticks, and
// announces what it read; a listener asking it from inside a tick returns.
TEST(PSStateWatcher, CatchUpReadsTheLogsAtOnce) {
    Workstation ws;
    ws.sectra_session();
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->catch_up();  // before the first tick: nothing to read yet
    EXPECT_EQ(watcher->ticks(), 0);
    watcher->step();
    watcher->add_listener(QStringLiteral("feed"), heard.listener());
    int inner_calls = 0;
    watcher->add_listener(QStringLiteral("reentrant"), [&](const PSEvent&, const PSState&) {
        ++inner_calls;
        watcher->catch_up();
    });
    ws.append_app_log(open("08:10:00,000", "ACC1"));
    watcher->catch_up();
    EXPECT_EQ(watcher->state().accessions, QStringList{QStringLiteral("ACC1")});
    EXPECT_TRUE(watcher->state().report_open);
    EXPECT_EQ(heard.kinds(), (std::vector<QString>{"open_requested", "opened"}));
    EXPECT_EQ(inner_calls, 2);
    EXPECT_EQ(watcher->ticks(), 1);
}

// The clock steps back after a send (time service), or stands in the hour that
// daylight saving's end repeats: PowerScribe's stamps then read earlier than
// the send. A dictation read after the send is still after it, and the
// microphone is not quiet right after it.
TEST(PSStateWatcher, DictationIsTimedByWhenTheWatcherReadIt) {
    enum class Clock { stepped_back, fall_back_hour };
    for (const Clock clock : {Clock::stepped_back, Clock::fall_back_hour}) {
        SCOPED_TRACE(static_cast<int>(clock));
        Workstation ws;
        // 01:20 EDT on 1 November 2026; at 02:00 EDT the clocks go back to 01:00 EST.
        const double start = testing::local_epoch_of("2026-11-01 00:20:00") + 3600;
        const auto at = [](double epoch) {
            return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(epoch)));
        };
        ws.desk().virtual_clock()->set_wall(at(start));
        const auto stamp = [&ws] {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                ws.desk().clock().wall().time_since_epoch()).count();
            return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")).toStdString();
        };
        const auto line = [&](const std::string& logger, const std::string& message) {
            return stamp() + " 7 INFO " + logger + " " + message + "\r\n";
        };
        ws.run(u"Nuance.PowerScribe360.exe");
        ws.make_app_folder();
        ws.write_status(status_xml("ACC0", "Signed"));
        const QString name = QStringLiteral("PS360APP110126001500WS01.log");
        ws.write_app_log(name, line("IRadWhere", "IRadWhere+UserLoggedIn(+drsmith+)") +
                                   line("IRadWhere", "IRadWhere+OpenReport(0,+ACC1,+False)") +
                                   line("IRadWhere", "IRadWhere+ReportOpened()"));
        auto watcher = ws.watcher();
        watcher->step();
        ASSERT_TRUE(watcher->state().report_open);
        ws.desk().advance(5s);
        const double sent = std::chrono::duration<double>(ws.desk().clock().monotonic()).count();
        ws.desk().advance(1s);
        if (clock == Clock::stepped_back) {
            ws.desk().virtual_clock()->set_wall(ws.desk().clock().wall() - std::chrono::seconds(120));
        } else {
            // 01:20 EST, an hour after 01:20 EDT: the stamp reads as the first 01:20.
            ws.desk().virtual_clock()->set_wall(at(start + 3600));
        }
        QFile log(ws.dirs().applog + u'/' + name);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Append));
        log.write(QByteArray::fromStdString(line("FieldNavigation", "Speech_UtteranceEnded:+x")));
        log.close();
        ws.desk().advance(300ms);
        watcher->step();
        const PSState s = watcher->state();
        const double now = std::chrono::duration<double>(ws.desk().clock().monotonic()).count();
        EXPECT_LT(s.last_dictation_ts, testing::local_epoch_of("2026-11-01 00:20:00") + 3600 + 6)
            << "the stamp reads before the send";
        EXPECT_TRUE(s.dictated_after(sent));
        EXPECT_FALSE(s.mic_quiet(now, 3.0));
        ws.desk().advance(3s);
        EXPECT_TRUE(watcher->state().mic_quiet(now + 3.0, 3.0));
    }
}

// An App log named a year ahead (written while the clock ran ahead, then set
// right) next to today's: the watcher follows today's and announces its events.
TEST(PSStateWatcher, ALogNamedInTheFutureDoesNotFreezeTheWatcher) {
    Workstation ws;
    ws.sectra_session();
    ws.write_app_log(QStringLiteral("PS360APP121527080000WS01.log"),
                     login("08:00:00,000") + open("08:01:00,000", "ACC9"));
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("feed"), heard.listener());
    watcher->step();
    EXPECT_FALSE(watcher->state().report_open);
    ws.append_app_log(open("08:10:00,000", "ACC2"));
    ws.desk().advance(300ms);
    watcher->step();
    EXPECT_EQ(heard.kinds(), (std::vector<QString>{"open_requested", "opened"}));
    EXPECT_TRUE(watcher->state().report_open);
    EXPECT_EQ(watcher->state().accessions, QStringList{QStringLiteral("ACC2")});
}

// The watcher's event lines never show an accession in clear, whatever its
// form: short, letter-led, punctuated, a digit run, or not ASCII.
TEST(PSStateWatcher, EventLinesMaskEveryAccessionForm) {
    struct Form {
        std::string written;  // as the connector writes it
        std::string clear;    // what must never reach the log
        std::string shown;
    };
    const Form forms[] = {
        {"A100", "A100", "####"},
        {"RAD12345", "RAD12345", "R####"},
        {"CT-2026-0001", "2026-0001", "C####"},
        {"MR.2026.0002", "2026.0002", "M####"},
        {"US_0003", "US_0003", "U####"},
        {"1234567", "1234567", "1####"},
        {"\xC3\x84" "B12345", "B12345", "\xC3\x84####"},
    };
    Workstation ws;
    ws.run(u"Nuance.PSOne.exe");
    ws.append_psone("08:00:00  PID:1 -->UserLoggedIn Event: Username:drjones\r\n");
    LogCapture log;
    auto watcher = ws.watcher();
    watcher->step();
    int minute = 10;
    for (const Form& f : forms) {
        SCOPED_TRACE(f.written);
        const std::string at = "08:" + std::to_string(minute++) + ":00  PID:1 ";
        ws.append_psone(at + "-->ReportOpened Event: Accessions:" + f.written + "\r\n" + at +
                        "-->RW_ReportClosed Event: Accessions:" + f.written + " Status:Final\r\n");
        ws.desk().advance(300ms);
        watcher->step();
        EXPECT_EQ(log.count_containing("ps-watcher: opened (" + f.shown + ") via radwherecom"), 1u);
        EXPECT_EQ(log.count_containing("ps-watcher: final final (" + f.shown + ") via radwherecom"), 1u);
    }
    for (const std::string& line : log.lines()) {
        for (const Form& f : forms) {
            EXPECT_EQ(line.find(f.clear), std::string::npos) << line;
        }
    }
}

// A burst larger than one poll reads: the state says it is behind, in every
// announcement made while bytes remain, until the backlog is drained.
TEST(PSStateWatcher, TheStateIsBehindWhileALogHasUnreadBytes) {
    Workstation ws;
    ws.sectra_session();
    Recorder heard;
    auto watcher = ws.watcher();
    watcher->add_listener(QStringLiteral("feed"), heard.listener());
    watcher->step();
    EXPECT_FALSE(watcher->state().behind);
    std::string burst = open("08:10:00,000", "ACC1");
    while (burst.size() < 2 * LogTailer::MAX_READ_PER_POLL + 1000) {
        burst += app("08:10:01,000", "ReportWorkflow", "State+changed+from+Dictating+to+Editing");
    }
    burst += save("08:20:00") + open("08:21:00,000", "ACC2");
    ws.append_app_log(burst);
    ws.desk().advance(300ms);
    watcher->step();
    EXPECT_TRUE(watcher->state().behind);
    ASSERT_FALSE(heard.heard().empty());
    EXPECT_TRUE(heard.heard().back().state.behind) << "ACC1's open is announced while the close behind it is unread";
    EXPECT_EQ(watcher->state().accessions, QStringList{QStringLiteral("ACC1")});
    for (int i = 0; i < 3 && watcher->state().behind; ++i) {
        ws.desk().advance(300ms);
        watcher->step();
    }
    EXPECT_FALSE(watcher->state().behind);
    EXPECT_EQ(watcher->state().accessions, QStringList{QStringLiteral("ACC2")});
    EXPECT_FALSE(heard.heard().back().state.behind);
}

}  // namespace
}  // namespace tessal::ps
