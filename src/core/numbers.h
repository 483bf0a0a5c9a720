#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tessal::core {

// Settings words: "1", "true", "yes", "on" in any case (outer white space
// ignored) are true, "0", "false", "no", "off" false; nothing for any other text.
std::optional<bool> switch_word(QStringView text);
// The same, with every other text false.
bool is_true_word(QStringView text);

// Integer text as Python's int() reads it: outer white space, one optional
// sign, decimal digits (any script), single underscores between digits.
// Nothing for anything else, and for values outside 64 bits.
std::optional<std::int64_t> parse_int(QStringView text);

enum class NonFinite { Allow, Refuse };

// Float text as Python's float() reads it, never by the C locale: outer white
// space, optional sign, digits with optional fraction and exponent, underscores
// between digits, and inf/infinity/nan in any case. Too large a value becomes
// infinity and too small a zero, as in Python. With NonFinite::Refuse (deadlines,
// budgets) infinities and NaN, however spelt, give nothing.
std::optional<double> parse_float(QStringView text, NonFinite non_finite = NonFinite::Allow);

// Python's repr() of a float: the shortest text that reads back to the same
// value ("1.0", "0.1", "1e-05", "1e+16", "-0.0", "inf", "-inf", "nan").
QString float_text(double value);
std::string float_text_utf8(double value);

// Seconds as nanoseconds for sleeps and deadlines: zero for NaN and anything
// not above zero, and at most about 31 years, so that adding it to a clock
// reading never overflows.
std::chrono::nanoseconds saturating_ns(double seconds);

}  // namespace tessal::core
