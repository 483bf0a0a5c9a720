// Load and save of the full shipped settings file, the way the program does
// them at start-up and from the settings page: file read, UTF-8 check, parse
// and snapshot; in-place rewrite of every value, read-back check and atomic
// replace.
#include "core/config.h"
#include "core/config_template.h"
#include "core/ini_text.h"
#include "core/shipped_settings.h"
#include "platform/sim/desktop.h"

#include <QFile>
#include <QTemporaryDir>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <benchmark/benchmark.h>

namespace {

using namespace tessal::core;

struct Fixture {
    Fixture() : config(dir.filePath(QStringLiteral("TessalHub.ini")), desk.os().data_protection()) {
        write_default_config(config.path());
        config.load();
        // The secrets a user typically has, so saving handles protected values too.
        config.set(QStringLiteral("Credentials"), QStringLiteral("Site1"), QStringLiteral("bench-password-1"));
        config.set(QStringLiteral("Gemini"), QStringLiteral("ApiKey"), QStringLiteral("bench-key"));
        config.save();
        config.load();
    }
    QTemporaryDir dir;
    tessal::platform::sim::Desktop desk;
    Config config;
};

void BM_ConfigLoad(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.config.load());
    }
}
BENCHMARK(BM_ConfigLoad)->Unit(benchmark::kMicrosecond);

void BM_ConfigSave(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.config.save());
    }
}
BENCHMARK(BM_ConfigSave)->Unit(benchmark::kMicrosecond);

// A file of n keys in one section saved whole: the time per key must stay flat
// as n grows (the rewrite is linear), up to the size limit of a settings file.
void BM_ConfigSaveManyKeys(benchmark::State& state) {
    QTemporaryDir dir;
    tessal::platform::sim::Desktop desk;
    const QString path = dir.filePath(QStringLiteral("TessalHub.ini"));
    QByteArray text = "[Filler]\n";
    for (int i = 0; i < state.range(0); ++i) {
        text += "key" + QByteArray::number(i) + " = value " + QByteArray::number(i) + "\n";
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    Config config(path, desk.os().data_protection());
    config.load();
    // An unchanged file is skipped by its hash: each save changes one key.
    int round = 0;
    for (auto _ : state) {
        config.set(QStringLiteral("Filler"), QStringLiteral("key0"), QStringLiteral("value ") + QString::number(++round));
        benchmark::DoNotOptimize(config.save());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConfigSaveManyKeys)->RangeMultiplier(4)->Range(1 << 10, 1 << 17)->Unit(benchmark::kMillisecond)->Complexity();

// The same save with one value set that cannot be written in place: it is
// refused by name and every other key still saved, each tried in turn. The
// time per key must stay flat as n grows.
void BM_ConfigSaveManyKeysBesideARefusedValue(benchmark::State& state) {
    QTemporaryDir dir;
    tessal::platform::sim::Desktop desk;
    const QString path = dir.filePath(QStringLiteral("TessalHub.ini"));
    QByteArray text = "[Tessal]\nIntegratePhrase = first\n[Filler]\n";
    for (int i = 0; i < state.range(0); ++i) {
        text += "key" + QByteArray::number(i) + "=value " + QByteArray::number(i) + "\n";
    }
    for (auto _ : state) {
        state.PauseTiming();
        {
            QFile file(path);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(text);
        }
        Config config(path, desk.os().data_protection());
        config.load();
        // Its second line would read as a comment.
        config.set(QStringLiteral("Tessal"), QStringLiteral("IntegratePhrase"), QStringLiteral("one\n# two"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(config.save());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConfigSaveManyKeysBesideARefusedValue)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_ParseTemplateInMemory(benchmark::State& state) {
    const QString text = default_config_text(Edition::Personal);
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_ini(text));
    }
}
BENCHMARK(BM_ParseTemplateInMemory)->Unit(benchmark::kMicrosecond);

// Every shipped setting read once, as the program's start reads them: most of
// them miss the user's file (a shipped default's section it lacks).
std::size_t read_every_shipped_setting(const Config& config) {
    const auto settings = config.snapshot();
    std::size_t chars = 0;
    for (const ShippedSection& section : DEFAULTS) {
        const QString name = QString::fromStdU16String(std::u16string(section.name));
        for (const ShippedKey& key : section.keys) {
            chars += static_cast<std::size_t>(settings->value(name, QString::fromStdU16String(std::u16string(key.key))).size());
        }
    }
    return chars;
}

// A settings file just under its 4 MB limit, of the user's own keys: one
// section of many keys (range 1 > 0: each value that many bytes), or many
// sections of one key each (range 0 = 0).
QByteArray near_the_limit(int line_bytes) {
    QByteArray text = "[General]\r\nTheme=dark\r\n";
    if (line_bytes > 0) {
        text += "[Filler]\r\n";
        const QByteArray filler(line_bytes, 'v');
        for (int i = 0; text.size() + line_bytes + 16 < MAX_SETTINGS_FILE_BYTES - 4096; ++i) {
            text += "key" + QByteArray::number(i) + "=" + filler + "\r\n";
        }
    } else {
        for (int i = 0; text.size() + 32 < MAX_SETTINGS_FILE_BYTES - 4096; ++i) {
            text += "[S" + QByteArray::number(i) + "]\r\nk=v\r\n";
        }
    }
    return text;
}

// A first start over such a file: load, every shipped setting read, the
// first-run mark set, and its save. Run one shape alone
// (--benchmark_filter='FirstStart/8$', '/0$') for the peak_rss_mb counter, the
// process's high-water mark after the runs.
void BM_ConfigFirstStartNearTheLimit(benchmark::State& state) {
    QTemporaryDir dir;
    tessal::platform::sim::Desktop desk;
    const QString path = dir.filePath(QStringLiteral("TessalHub.ini"));
    const QByteArray text = near_the_limit(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        {
            QFile file(path);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(text);
        }
        state.ResumeTiming();
        Config config(path, desk.os().data_protection());
        benchmark::DoNotOptimize(config.load());
        benchmark::DoNotOptimize(read_every_shipped_setting(config));
        config.set(QStringLiteral("General"), QStringLiteral("LegacyImportDone"), QStringLiteral("on"));
        benchmark::DoNotOptimize(config.save());
    }
    state.counters["file_mb"] = static_cast<double>(text.size()) / 1e6;
#ifndef _WIN32
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
}
BENCHMARK(BM_ConfigFirstStartNearTheLimit)->Arg(0)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// One lookup of a shipped setting whose section the file lacks, beside n
// sections of the user's own: the time must not grow with n.
void BM_ConfigLookupMissBesideSections(benchmark::State& state) {
    std::vector<ConfigSnapshot::Section> sections;
    for (int i = 0; i < state.range(0); ++i) {
        sections.push_back({QStringLiteral("Section") + QString::number(i), {{QStringLiteral("k"), QStringLiteral("v")}}});
    }
    const ConfigSnapshot snapshot(std::move(sections), std::nullopt);
    const QString section = QStringLiteral("Dictation");
    const QString key = QStringLiteral("ReverseMode");
    for (auto _ : state) {
        benchmark::DoNotOptimize(snapshot.value(section, key));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConfigLookupMissBesideSections)->RangeMultiplier(16)->Range(16, 1 << 18)->Complexity();

}  // namespace

BENCHMARK_MAIN();
