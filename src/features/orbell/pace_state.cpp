#include "features/orbell/pace_state.h"

#include "core/atomic_file.h"
#include "core/json_text.h"
#include "core/numbers.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessal::features {

namespace {

using Json = nlohmann::ordered_json;
using Int = std::int64_t;

constexpr Int INT_MAX64 = std::numeric_limits<Int>::max();

// Python's int() of a JSON value, limited to 64 bits: an integer, a float
// truncated toward zero, a boolean as 1 or 0, an integer text.
std::optional<Int> whole_of(const Json& v) {
    switch (v.type()) {
    case Json::value_t::boolean: return v.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer: return v.get<Int>();
    case Json::value_t::number_unsigned: {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT_MAX64) ? std::nullopt : std::optional<Int>(static_cast<Int>(u));
    }
    case Json::value_t::number_float: {
        const double d = std::trunc(v.get<double>());
        // 2^63 itself is out of range; -2^63 is in.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<Int>(d);
    }
    case Json::value_t::string: return core::parse_int(QString::fromStdString(v.get<std::string>()));
    default: return std::nullopt;
    }
}

// Python's float(): a number (a boolean as 1 or 0) or a finite number text.
std::optional<double> real_of(const Json& v) {
    switch (v.type()) {
    case Json::value_t::boolean: return v.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return v.get<double>();
    case Json::value_t::string:
        return core::parse_float(QString::fromStdString(v.get<std::string>()), core::NonFinite::Refuse);
    default: return std::nullopt;
    }
}

// Python's truthiness: false, null, 0, 0.0, "", [] and {} are false.
bool truthy(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return v.get<double>() != 0.0;
    case Json::value_t::string:
    case Json::value_t::array:
    case Json::value_t::object: return !v.empty();
    default: return true;
    }
}

// Reads the fields of a parsed object; the first value that cannot be
// converted is remembered and spoils the whole load.
class Fields {
public:
    explicit Fields(const Json& doc) : doc_(doc) {}

    const Json* find(const char* key) const {
        const auto it = doc_.find(key);
        return it == doc_.end() ? nullptr : &*it;
    }

    Int whole(const char* key, Int fallback) {
        const Json* v = find(key);
        return v ? converted(key, whole_of(*v), fallback) : fallback;
    }
    Int clamped(const char* key, Int fallback, Int low, Int high) {
        return std::clamp(whole(key, fallback), low, high);
    }
    Int at_least_zero(const char* key) { return std::max<Int>(0, whole(key, 0)); }

    std::optional<Int> whole_or_null(const char* key) {
        const Json* v = find(key);
        if (!v || v->is_null()) {
            return std::nullopt;
        }
        const auto n = whole_of(*v);
        converted(key, n, 0);
        return n;
    }

    double real(const char* key) {
        const Json* v = find(key);
        return v && !v->is_null() ? converted(key, real_of(*v), 0.0) : 0.0;
    }

    bool flag(const char* key, bool fallback) {
        const Json* v = find(key);
        return v ? truthy(*v) : fallback;
    }

    QString text(const char* key) {
        const Json* v = find(key);
        if (!v || v->is_null()) {
            return {};
        }
        const std::optional<QString> s =
            v->is_string() ? std::optional<QString>(QString::fromStdString(v->get<std::string>())) : std::nullopt;
        return converted(key, s, QString());
    }

    const char* failed_key() const { return failed_; }

private:
    template <class T, class U>
    T converted(const char* key, const std::optional<T>& value, const U& fallback) {
        if (!value) {
            if (failed_ == nullptr) {
                failed_ = key;
            }
            return fallback;
        }
        return *value;
    }

    const Json& doc_;
    const char* failed_ = nullptr;
};

// Line of a byte offset, counted from 1.
int line_at(const QByteArray& bytes, std::size_t offset) {
    const auto end = static_cast<qsizetype>(std::min<std::size_t>(offset, static_cast<std::size_t>(bytes.size())));
    return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + end, '\n'));
}

}  // namespace

Int sum_saturated(Int a, Int b) {
    Int out = 0;
    return __builtin_add_overflow(a, b, &out) ? INT_MAX64 : out;
}

PaceStateRead pace_state_from_text(const QByteArray& bytes) {
    PaceStateRead out;
    if (!QByteArrayView(bytes).isValidUtf8()) {
        out.damage = QStringLiteral("unreadable");
        return out;
    }
    Json doc;
    try {
        doc = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error& e) {
        // e.byte counts from 1 and names the character that stopped the parser.
        out.damage = QStringLiteral("not JSON at line %1").arg(line_at(bytes, e.byte > 0 ? e.byte - 1 : 0));
        return out;
    } catch (const std::exception&) {
        out.damage = QStringLiteral("not JSON at line 1");
        return out;
    }
    if (!doc.is_object()) {
        out.damage = QStringLiteral("not an object");
        return out;
    }

    Fields f(doc);
    PaceState s;
    s.target = static_cast<int>(f.clamped("target", 10, 1, 999));
    s.minutes = static_cast<int>(f.clamped("minutes", 20, 1, 240));
    s.completed = f.at_least_zero("completed");
    s.draft_count = f.at_least_zero("draft_count");
    s.final_count = f.at_least_zero("final_count");
    s.manual_count = f.at_least_zero("manual_count");
    // Files from before the key existed: every counted draft is unresolved.
    s.unresolved_draft_count = f.find("unresolved_draft_count") ? f.at_least_zero("unresolved_draft_count") : s.draft_count;
    s.block_started_at = f.real("block_started_at");
    s.paused = f.flag("paused", false);
    s.paused_at = f.real("paused_at");
    s.total_paused_seconds = f.real("total_paused_seconds");
    s.always_on_top = f.flag("always_on_top", true);
    s.sound = f.flag("sound", true);
    s.auto_count_enabled = f.flag("auto_count_enabled", true);
    s.last_draft_event_at = f.text("last_draft_event_at");
    s.last_final_event_at = f.text("last_final_event_at");
    s.x = f.whole_or_null("x");
    s.y = f.whole_or_null("y");
    s.blocks_met = f.at_least_zero("blocks_met");
    s.blocks_total = f.at_least_zero("blocks_total");
    if (const Json* events = f.find("unresolved_draft_events"); events && events->is_array()) {
        for (const Json& item : *events) {
            if (auto record = RecoveryRecord::from_value(item)) {
                s.unresolved_draft_events.push_back(std::move(*record));
            }
        }
    }
    const Json* mini = f.find("mini_mode");
    s.mini_mode = mini && mini->is_boolean() && mini->get<bool>();
    s.overtime = f.flag("overtime", false);

    if (const char* key = f.failed_key()) {
        out.damage = QString::fromLatin1(key) + QStringLiteral(" has an unusable value");
        return out;
    }
    if (s.counted() != s.completed) {
        s.manual_count = std::max<Int>(0, s.completed - sum_saturated(s.draft_count, s.final_count));
        s.completed = s.counted();
    }
    out.state = std::move(s);
    return out;
}

std::optional<QByteArray> read_file_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

PaceStateRead read_pace_state(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return {};
    }
    const std::optional<QByteArray> bytes = read_file_bytes(path);
    if (!bytes) {
        return {PaceState{}, QStringLiteral("unreadable")};
    }
    // Nothing in it: as good as no file.
    if (bytes->isEmpty()) {
        return {};
    }
    return pace_state_from_text(*bytes);
}

Int PaceState::counted() const {
    return sum_saturated(sum_saturated(draft_count, final_count), manual_count);
}

PaceState PaceState::load(const QString& path) {
    return read_pace_state(path).state;
}

QByteArray pace_state_text(const PaceState& s) {
    Json j = Json::object();
    const auto position = [](const std::optional<Int>& v) { return v ? Json(*v) : Json(nullptr); };
    j["target"] = s.target;
    j["minutes"] = s.minutes;
    j["completed"] = s.completed;
    j["draft_count"] = s.draft_count;
    j["final_count"] = s.final_count;
    j["manual_count"] = s.manual_count;
    j["unresolved_draft_count"] = s.unresolved_draft_count;
    j["block_started_at"] = s.block_started_at;
    j["paused"] = s.paused;
    j["paused_at"] = s.paused_at;
    j["total_paused_seconds"] = s.total_paused_seconds;
    j["always_on_top"] = s.always_on_top;
    j["sound"] = s.sound;
    j["auto_count_enabled"] = s.auto_count_enabled;
    j["last_draft_event_at"] = s.last_draft_event_at.toStdString();
    j["last_final_event_at"] = s.last_final_event_at.toStdString();
    j["x"] = position(s.x);
    j["y"] = position(s.y);
    j["blocks_met"] = s.blocks_met;
    j["blocks_total"] = s.blocks_total;
    Json events = Json::array();
    for (const RecoveryRecord& r : s.unresolved_draft_events) {
        events.push_back(r.as_dict());
    }
    j["unresolved_draft_events"] = std::move(events);
    j["mini_mode"] = s.mini_mode;
    j["overtime"] = s.overtime;
    core::JsonTextOptions options;
    options.indent = 2;
    return QByteArray::fromStdString(core::json_text(j, options));
}

std::optional<QString> write_pace_state(const PaceState& state, const QString& path) {
    return write_pace_state_bytes(pace_state_text(state), path);
}

std::optional<QString> write_pace_state_bytes(const QByteArray& bytes, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!core::write_file_atomically(path, bytes, &error)) {
        return error.isEmpty() ? QStringLiteral("unknown error") : error;
    }
    return std::nullopt;
}

bool PaceState::save(const QString& path) const {
    return !write_pace_state(*this, path).has_value();
}

}  // namespace tessal::features
