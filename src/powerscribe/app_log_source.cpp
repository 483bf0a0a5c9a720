/*
 * Turns App log lines into PSEvents for study requests, report opens and closes, logins, logouts
 * and dictation. seed and poll take lines from tailer_ and pass each to handle_line, which parses
 * it, settles overdue halves and hands the message to the handler for its logger. How a report
 * closed takes two lines, the editor's close and a report-server call, in either order: the first
 * waits in pending_close_ or pending_status_ for the second, and expire settles one left alone.
 * current_, requested_ and last_closed_ carry accessions from line to line, so lines must come in
 * log order.
 */
#include "powerscribe/app_log_source.h"

#include "core/log.h"
#include "powerscribe/accessions.h"
#include "powerscribe/byte_text.h"
#include "powerscribe/log_names.h"

#include <cmath>

namespace tessal::ps {

namespace {

using bytes::is_alnum;
using bytes::is_blank;
using bytes::is_digit;

enum class Logger { iradwhere, cursor_moves, report_workflow, field_navigation, report_server };

// The views point into the line given to parse_app_line and hold only as long as its bytes do.
struct AppLine {
    std::string_view date;
    std::string_view time;
    int milliseconds = 0;
    Logger logger = Logger::report_workflow;
    std::string_view message;
};

// "YYYY-MM-DD hh:mm:ss,mmm <thread> <LEVEL> <logger> <message>", one space apart,
// from a logger that is read; anything else is not a line of ours.
std::optional<AppLine> parse_app_line(std::string_view line) {
    // A 'd' stands for a digit, any other character for itself. The shape is 24 bytes long, so
    // once it matches, the fixed offsets below are in range: date at 0, time at 11, milliseconds
    // at 20 to 22.
    constexpr std::string_view date_shape = "dddd-dd-dd dd:dd:dd,ddd ";
    if (line.size() < date_shape.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < date_shape.size(); ++i) {
        const char want = date_shape[i];
        if (want == 'd' ? !is_digit(line[i]) : line[i] != want) {
            return std::nullopt;
        }
    }
    AppLine out;
    out.date = line.substr(0, 10);
    out.time = line.substr(11, 8);
    out.milliseconds = (line[20] - '0') * 100 + (line[21] - '0') * 10 + (line[22] - '0');
    std::string_view rest = line.substr(date_shape.size());

    // A run that reaches the end of rest has no space after it, so the size test must come before
    // rest[thread] is read. The level and logger fields below follow the same pattern.
    const std::size_t thread = bytes::run_length(rest, is_digit);
    if (thread == 0 || thread >= rest.size() || rest[thread] != ' ') {
        return std::nullopt;
    }
    rest.remove_prefix(thread + 1);
    const std::size_t level = bytes::run_length(rest, bytes::is_upper);
    if (level == 0 || level >= rest.size() || rest[level] != ' ') {
        return std::nullopt;
    }
    rest.remove_prefix(level + 1);
    const std::size_t logger = bytes::run_length(rest, [](char c) { return !is_blank(c); });
    if (logger == 0 || logger >= rest.size() || rest[logger] != ' ') {
        return std::nullopt;
    }
    const std::string_view name = rest.substr(0, logger);
    // Parallel to AppLogSource::LOGGERS by index: a change of order there needs the same change
    // here, or lines would reach the wrong handler.
    constexpr std::array<Logger, 5> kinds = {Logger::iradwhere, Logger::cursor_moves, Logger::report_workflow,
                                             Logger::field_navigation, Logger::report_server};
    bool known = false;
    for (std::size_t i = 0; i < AppLogSource::LOGGERS.size(); ++i) {
        if (name == AppLogSource::LOGGERS[i]) {
            out.logger = kinds[i];
            known = true;
            break;
        }
    }
    if (!known) {
        return std::nullopt;
    }
    out.message = rest.substr(logger + 1);
    return out;
}

// The accession forms PowerScribe writes: letters, digits, hyphens, dots and
// underscores (CT-2026-0001, MR.2026.0002, US_0003), comma-separated.
bool is_list_byte(char c) { return is_alnum(c) || c == ',' || c == '-' || c == '.' || c == '_'; }

// OpenReport(<first>,[+]<accessions>,[+]<last>): the accession list is the longest
// run of accession bytes and commas that still leaves a last argument and ")".
std::optional<std::string_view> open_report_list(std::string_view message) {
    constexpr std::string_view head = "OpenReport(";
    if (!message.starts_with(head)) {
        return std::nullopt;
    }
    const std::string_view args = message.substr(head.size());
    std::size_t pos = args.find(',');
    if (pos == std::string_view::npos) {
        return std::nullopt;
    }
    ++pos;
    if (pos < args.size() && args[pos] == '+') {
        ++pos;
    }
    // For OpenReport(X,+A1,A2,+0) the second plus stops the run at "A1,A2,", whose last comma is
    // at 5, which leaves "A1,A2". Without that plus the run is "A1,A2,0" and the result is the
    // same.
    const std::string_view run = args.substr(pos, bytes::run_length(args.substr(pos), is_list_byte));
    const std::size_t last_comma = run.rfind(',');
    if (last_comma == std::string_view::npos || args.find(')', pos + last_comma + 1) == std::string_view::npos) {
        return std::nullopt;
    }
    return run.substr(0, last_comma);
}

// "AccessionNumbers+=+<list>" to the end, or "AccessionNumbersChanged(<list>)".
// A list to the end of a line that may be cut short is no list: ACC12 of ACC123
// would be another study's.
std::optional<std::string_view> accession_numbers_list(std::string_view message, bool cut) {
    constexpr std::string_view assigned = "AccessionNumbers+=+";
    constexpr std::string_view changed = "AccessionNumbersChanged(";
    if (message.starts_with(assigned) && !cut) {
        const std::string_view list = message.substr(assigned.size());
        if (bytes::run_length(list, is_list_byte) == list.size()) {
            return list;
        }
    }
    // This form needs no look at cut: its closing parenthesis proves that the list is whole.
    if (message.starts_with(changed)) {
        const std::string_view rest = message.substr(changed.size());
        const std::size_t n = bytes::run_length(rest, is_list_byte);
        if (n < rest.size() && rest[n] == ')') {
            return rest.substr(0, n);
        }
    }
    return std::nullopt;
}

std::optional<QString> logged_in_user(std::string_view message) {
    constexpr std::string_view head = "UserLoggedIn(";
    if (!message.starts_with(head)) {
        return std::nullopt;
    }
    const std::string_view rest = message.substr(head.size());
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view user = rest.substr(0, close);
    // Padding may stand on either side of the name. A name of padding alone comes out empty, yet
    // still counts as a login.
    const auto padding = [](char c) { return c == '+' || c == ' '; };
    while (!user.empty() && padding(user.front())) {
        user.remove_prefix(1);
    }
    while (!user.empty() && padding(user.back())) {
        user.remove_suffix(1);
    }
    return bytes::ascii_text(user);
}

QString text_of(std::string_view ascii) {
    return QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size()));
}

}  // namespace

AppLogSource::AppLogSource(QString folder, const platform::Clock& clock, Options options)
    : Source(QStringLiteral("ps360app"), Product::ps360, clock),
      tailer_(std::move(folder), QStringLiteral("PS360APP*.log"), app_log_key, options.seed_size),
      ps360_running_(std::move(options.ps360_running)) {
    // The limit is worked out anew at each call, so it moves with the wall clock instead of
    // staying at the time of construction.
    tailer_.set_key_limit([this] { return app_log_key_limit(wall_now()); });
}

AppLogSource::AppLogSource(QString folder, const platform::Clock& clock)
    : AppLogSource(std::move(folder), clock, Options{}) {}

QString AppLogSource::describe() const {
    return QStringLiteral("App log");
}

// Asked by seed alone, before it infers a login; having no answer must not block that.
bool AppLogSource::ps360_running() const {
    if (!ps360_running_) {
        return true;
    }
    try {
        return ps360_running_();
    } catch (...) {
        return true;
    }
}

std::vector<PSEvent> AppLogSource::seed() {
    std::vector<PSEvent> events;
    const std::vector<std::string> lines = tailer_.seed();
    // Must be set before the lines are handled: "ReportOpened()" copies it into open_in_, which
    // poll compares with the file of newer lines.
    reading_ = tailer_.path();
    for (const std::string& line : lines) {
        handle_line(line, events);
    }
    // Forced, so that a half pair at the end of the tail is settled within the seed and does not
    // wait for a later poll.
    expire(std::nullopt, true, events);
    announce();
    // Activity from before the start is no activity now.
    std::erase_if(events, [](const PSEvent& e) { return e.kind == EventKind::dictating; });
    const bool login_seen = std::any_of(events.begin(), events.end(), [](const PSEvent& e) {
        return e.kind == EventKind::login || e.kind == EventKind::logout;
    });
    if (!login_seen && first_activity_ && post_login_ && ps360_running()) {
        // The login line lies before the tail that was read.
        logged_in_ = true;
        // Placed ahead of all other seeded events and dated by the first activity; the user is
        // empty because no line that was read named one.
        events.insert(events.begin(), make_event(EventKind::login, {}, QString(), *first_activity_));
    }
    return events;
}

std::vector<PSEvent> AppLogSource::poll() {
    std::vector<PSEvent> events;
    for (const TailedLine& line : tailer_.poll()) {
        if (reading_ != line.path) {
            reading_ = line.path;
            // Each App log is one session's: a report left open in an older
            // one is not open in this one.
            if (report_open_ && open_in_ != reading_) {
                // Pending halves go first: expire_status reads last_closed_ and current_, and
                // session_ended changes both.
                expire(std::nullopt, true, events);
                session_ended(events);
            }
        }
        // handle_line has no parameter for this, so the flag travels in a member and is reset
        // after each line. Lines from seed or from a direct handle_line call thus count as whole.
        line_cut_ = line.cut;
        handle_line(line.text, events);
        line_cut_ = false;
    }
    // Without a line time only the monotonic clock counts. This lets a lone close out when the log
    // falls silent, at the first poll more than ASSOC_S after it was read.
    expire(std::nullopt, false, events);
    announce();
    return events;
}

void AppLogSource::announce() {
    const auto& path = tailer_.path();
    if (path && announced_ != path) {
        announced_ = path;
        core::log(QStringLiteral("ps-watcher"), QStringLiteral("app log: tailing ") + file_name_of(*path).toString());
    }
}

void AppLogSource::handle_line(std::string_view line, std::vector<PSEvent>& out) {
    const auto parsed = parse_app_line(line);
    if (!parsed) {
        return;
    }
    const double t = epoch_.seconds(parsed->date, parsed->time, parsed->milliseconds);
    const std::string_view message = parsed->message;
    // Dates the login that seed infers when the login line itself was not read.
    if ((parsed->logger == Logger::iradwhere || parsed->logger == Logger::report_server) && !first_activity_) {
        first_activity_ = t;
    }
    // A server call outside these two groups is taken as a sign that a user is past the login,
    // which seed requires before it infers one.
    if (parsed->logger == Logger::report_server && !message.starts_with("Authentication.") &&
        !message.starts_with("SystemManagement.")) {
        note_post_login(t);
    }
    // Runs before the dispatch, so that a half overdue by this line's time comes out ahead of this
    // line's own events and cannot pair with it. A close at 100.0 is expired by a line at 101.6,
    // but a server call at 101.5 still pairs.
    expire(t, false, out);
    switch (parsed->logger) {
    case Logger::iradwhere:
        handle_iradwhere(message, t, out);
        break;
    case Logger::report_server:
        handle_report_server(message, t, out);
        break;
    case Logger::field_navigation:
        if (message.starts_with("Speech_UtteranceEnded:")) {
            dictation(t, out);
        }
        break;
    case Logger::cursor_moves:
        // This logger also carries report text: only this one prefix is ever looked at.
        if (message.starts_with("Dragon+get+changes:+IsRecognizing=True")) {
            dictation(t, out);
        }
        break;
    case Logger::report_workflow:
        break;  // only advances the log clock for the pending pairs
    }
}

void AppLogSource::note_post_login(double t) {
    if (!post_login_) {
        post_login_ = t;
    }
}

void AppLogSource::handle_iradwhere(std::string_view message, double t, std::vector<PSEvent>& out) {
    // Nine characters and one separator go, so "IRadWhere+ReportOpened()" becomes
    // "ReportOpened()". The size test guards message[9].
    if (message.starts_with("IRadWhere") && message.size() > 9 && (message[9] == ' ' || message[9] == '+')) {
        message.remove_prefix(10);
    }
    if (const auto list = open_report_list(message)) {
        note_post_login(t);
        requested_ = normalize_accessions(*list);
        if (report_open_) {
            // The next study asked for before this one's close: it is not the
            // open report, and this one's close must keep its own accessions.
            out.push_back(make_event(EventKind::open_requested, {}, std::nullopt, t));
            return;
        }
        // A request without accessions leaves current_ as it was, though the event below still
        // reports the empty list.
        if (!requested_.isEmpty()) {
            current_ = requested_;
        }
        out.push_back(make_event(EventKind::open_requested, requested_, std::nullopt, t));
    } else if (message.starts_with("ReportOpened()")) {
        note_post_login(t);
        // Forced, so that leftovers from before this open come out ahead of the opened event and
        // no later line can pair with them.
        expire(t, true, out);
        report_open_ = true;
        open_in_ = reading_;
        close_suppressed_ = false;
        // The request is used up here: an open with no request before it starts without accessions
        // instead of taking over an older study's. A later accession line can still supply them.
        current_ = requested_;
        requested_.clear();
        out.push_back(make_event(EventKind::opened, current_, std::nullopt, t));
    } else if (message.starts_with("ReportClosed()")) {
        close_line(t, out);
    } else if (const auto numbers = accession_numbers_list(message, line_cut_)) {
        note_post_login(t);
        const QStringList accessions = normalize_accessions(*numbers);
        if (!accessions.isEmpty()) {
            // Keys ignore order: with A1,A2 open, a list of A2,A1 raises no event, although
            // current_ takes the new order. A different list for an open report is told as another
            // open_requested.
            const bool corrects = report_open_ && accession_key(accessions) != accession_key(current_);
            current_ = accessions;
            if (corrects) {
                out.push_back(make_event(EventKind::open_requested, accessions, std::nullopt, t));
            }
        } else if (!report_open_ && requested_.isEmpty()) {
            // An empty list clears only when no report is open and no request waits; otherwise it
            // would wipe accessions that the coming open or close still needs.
            current_.clear();
        }
    } else if (const auto user = logged_in_user(message)) {
        logged_in_ = true;
        out.push_back(make_event(EventKind::login, {}, *user, t));
    } else if (message.starts_with("Logout()")) {
        log_out(t, out);
    }
}

void AppLogSource::handle_report_server(std::string_view message, double t, std::vector<PSEvent>& out) {
    // Only the call name before the first bar is used; a line without a bar is ignored.
    const std::size_t bar = message.find('|');
    if (bar == std::string_view::npos) {
        return;
    }
    const std::string_view call = message.substr(0, bar);
    if (call == "ReportAuthoring.CreateAddendum") {
        // Kept until the next call listed in RAS_CLOSE, whose status it replaces: CreateAddendum
        // and then SignReport gives "addendum", and the SignReport after that gives "final" again.
        addendum_ = true;
    } else if (call == "Authentication.SignOut") {
        log_out(t, out);
    } else if (call == "ReportManagement.GetReport") {
        last_get_report_ = t;
    } else if (call == "ReportAuthoring.OpenReport") {
        origin_ = QStringLiteral("open");
    } else if (call == "ReportAuthoring.CreateReport") {
        origin_ = QStringLiteral("new");
    } else {
        for (const auto& [name, status] : RAS_CLOSE) {
            if (call == name) {
                QString close_status = text_of(status);
                if (addendum_) {
                    close_status = QStringLiteral("addendum");
                    addendum_ = false;
                }
                pair_status(close_status, t, out);
                return;
            }
        }
    }
}

void AppLogSource::session_ended(std::vector<PSEvent>& out) {
    report_open_ = false;
    // A "ReportClosed()" line that still turns up must not close this report a second time.
    close_suppressed_ = true;
    last_closed_ = current_;
    const QStringList accessions = current_;
    current_.clear();
    requested_.clear();
    out.push_back(make_event(EventKind::closed, accessions, QStringLiteral("unknown"), 0.0));
}

void AppLogSource::log_out(double t, std::vector<PSEvent>& out) {
    if (!logged_in_) {
        return;  // a second sign-out line of the same logout
    }
    logged_in_ = false;
    report_open_ = false;  // a logout closes the report (the fold closes it too)
    out.push_back(make_event(EventKind::logout, {}, std::nullopt, t));
}

void AppLogSource::dictation(double t, std::vector<PSEvent>& out) {
    // Several recognition lines per utterance: at most one event per 0.25 s of log time.
    if (last_dictating_ && std::abs(t - *last_dictating_) < 0.25) {
        return;
    }
    // Moves only when an event goes out, so steady speech keeps producing events. After one at
    // 10.00, a line at 10.20 is dropped and one at 10.25 passes.
    last_dictating_ = t;
    out.push_back(make_event(EventKind::dictating, current_, std::nullopt, t));
}

// PowerScribe 360 writes "ReportClosed()" twice for a save, a draft and a sign, and
// the next study's open may come between the two: one close per report is taken.
void AppLogSource::close_line(double t, std::vector<PSEvent>& out) {
    note_post_login(t);
    // True when t lies between 0 and limit seconds after the mark; an unset mark, or one later
    // than t, fails.
    const auto just_after = [t](const std::optional<double>& mark, double limit) {
        return mark && t >= *mark && t - *mark <= limit;
    };
    // Needed besides close_suppressed_, which the next study's open may already have lifted. With
    // a close taken at 10.0, "ReportOpened()" at 11.0, GetReport at 11.95 and this line at 12.0,
    // the gaps are 0.05 and 2.0, so the new report stays open.
    if (just_after(last_get_report_, 0.1) && just_after(last_accepted_close_, 3.0)) {
        return;  // the echo of a close that was already taken
    }
    if (close_suppressed_) {
        return;  // only "ReportOpened()" lifts this
    }
    close_suppressed_ = true;
    report_open_ = false;
    last_accepted_close_ = t;
    const QStringList accessions = current_;
    // Kept for a server call that comes too late to pair, when current_ is already empty.
    last_closed_ = current_;
    current_.clear();  // never leak into the next report
    pair_close(accessions, t, out);
}

void AppLogSource::add_class_event(EventKind kind, const QStringList& accessions, const QString& status, double t,
                                   std::vector<PSEvent>& out) {
    PSEvent event = make_event(kind, accessions, status, t);
    event.origin = origin_;
    // Told once: a later class event does not inherit the origin of this report.
    origin_.clear();
    out.push_back(std::move(event));
}

void AppLogSource::emit_close(const QStringList& accessions, const QString& status, double t,
                              std::vector<PSEvent>& out) {
    // The closed event goes out first; the class event, for a status that has one, repeats its
    // time.
    const PSEvent closed = make_event(EventKind::closed, accessions, status, t);
    out.push_back(closed);
    if (const auto kind = class_event_for(status)) {
        add_class_event(*kind, accessions, status, closed.ts, out);
    }
}

void AppLogSource::pair_close(const QStringList& accessions, double t, std::vector<PSEvent>& out) {
    // The server call came before the close line. The gap is taken without sign, so slightly
    // disordered log times still pair.
    if (pending_status_ && std::abs(t - pending_status_->log_time) <= ASSOC_S) {
        const QString status = pending_status_->status;
        pending_status_.reset();
        emit_close(accessions, status, t, out);
        return;
    }
    // There is room for one close only, so an earlier one is told as unknown before its place is
    // reused.
    if (pending_close_) {
        expire_close(out);
    }
    pending_close_ = PendingClose{t, monotonic_now(), accessions};
}

void AppLogSource::pair_status(const QString& status, double t, std::vector<PSEvent>& out) {
    // The close line came first: a close at 100.0 and SignReport at 100.8 lie 0.8 s apart, so the
    // close goes out as "final".
    if (pending_close_ && std::abs(t - pending_close_->log_time) <= ASSOC_S) {
        const QStringList accessions = pending_close_->accessions;
        pending_close_.reset();
        emit_close(accessions, status, t, out);
        return;
    }
    // A second call before the close line (a save, then a sign) tells how this
    // one close ended: it replaces the first, which must not leave an event of
    // its own (nor one carrying an earlier study's accessions).
    pending_status_ = PendingStatus{status, t, monotonic_now()};
}

// Call only while pending_close_ is set. The event bears the time of the close line, not the
// moment of expiry.
void AppLogSource::expire_close(std::vector<PSEvent>& out) {
    out.push_back(make_event(EventKind::closed, pending_close_->accessions, QStringLiteral("unknown"),
                             pending_close_->log_time));
    pending_close_.reset();
}

// Call only while pending_status_ is set. No close line claimed this call, so no closed event is
// made, only the class event if the status has one. After a close at 100.0 has expired as unknown,
// a SignReport at 102.0 ends here and takes its accessions from last_closed_.
void AppLogSource::expire_status(std::vector<PSEvent>& out) {
    const PendingStatus pending = *pending_status_;
    pending_status_.reset();
    if (const auto kind = class_event_for(pending.status)) {
        add_class_event(*kind, last_closed_.isEmpty() ? current_ : last_closed_, pending.status, pending.log_time,
                        out);
    }
}

void AppLogSource::expire(std::optional<double> line_time, bool forced, std::vector<PSEvent>& out) {
    if (!pending_close_ && !pending_status_) {
        return;
    }
    const double now = monotonic_now();
    // Two clocks are needed. Lines read in one batch are almost simultaneous on the monotonic
    // clock, so only their log times show the gap; in a silent log only the monotonic clock moves
    // on.
    const auto due = [&](double log_time, double mono_time) {
        return forced || now - mono_time > ASSOC_S || (line_time && *line_time - log_time > ASSOC_S);
    };
    if (pending_close_ && due(pending_close_->log_time, pending_close_->mono_time)) {
        expire_close(out);
    }
    if (pending_status_ && due(pending_status_->log_time, pending_status_->mono_time)) {
        expire_status(out);
    }
}

}  // namespace tessal::ps
