#pragma once

#include "platform/types.h"

#include <QString>

#include <functional>

namespace tessal::core {
class Uia;
}

namespace tessal::ps {

// Receives one status line of a read (never the name itself).
using ExamNameReport = std::function<void(const QString& line)>;

// The exam name shown in a PowerScribe window, or empty; never throws. PowerScribe
// One's order-panel field comes first and is its only source; elsewhere the
// window's visible labels (not the rows of lists and grids) are searched within
// budget_s. Only an exam-shaped value is ever returned.
QString read_exam_name(core::Uia& uia, platform::WindowId window, double budget_s = 0.35,
                       const ExamNameReport& report = {});

}  // namespace tessal::ps
