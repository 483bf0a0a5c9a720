// The main of the benchmarks that build widgets: offscreen, with the
// program's own style sheet and font, so what is measured is what the user
// gets.
#include "ui/theme.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(tessal::ui::build_qss());
    app.setFont(tessal::ui::default_font());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
