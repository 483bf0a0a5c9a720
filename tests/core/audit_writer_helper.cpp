// A second process for the audit trail's two-writer test: appends records to
// one folder from several threads at once.
// Usage: audit_writer_helper <folder> <threads> <records per thread>
#include "core/audit_trail.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: audit_writer_helper <folder> <threads> <records>\n");
        return 2;
    }
    tessal::core::AuditTrail::Setup setup;
    setup.directory = QString::fromLocal8Bit(argv[1]);
    setup.edition = QStringLiteral("hipaa");
    tessal::core::AuditTrail trail(std::move(setup));
    const int threads = std::atoi(argv[2]);
    const int records = std::atoi(argv[3]);
    std::vector<std::thread> workers;
    std::vector<int> failures(static_cast<std::size_t>(threads), 0);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < records; ++i) {
                if (!trail.record(QStringLiteral("forward"), QStringLiteral("ok"), {{"thread", t}, {"n", i}})) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    int failed = 0;
    for (const int f : failures) {
        failed += f;
    }
    if (failed != 0) {
        std::fprintf(stderr, "%d records failed, the last because: %s\n", failed,
                     trail.lost_record_error().toUtf8().constData());
        return 1;
    }
    return 0;
}
