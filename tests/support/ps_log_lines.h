#pragma once

#include <string>

namespace tessal::ps::testing {

// PowerScribe 360's App log lines as a workstation writes them, all of
// 15 December 2026 (times "hh:mm:ss,mmm", local time).
inline std::string app(const std::string& time, const std::string& logger, const std::string& message) {
    return "2026-12-15 " + time + " 7 INFO " + logger + " " + message + "\r\n";
}
inline std::string login(const std::string& t) { return app(t, "IRadWhere", "IRadWhere+UserLoggedIn(+drsmith+)"); }
inline std::string open(const std::string& t, const std::string& accession) {
    return app(t, "IRadWhere", "IRadWhere+OpenReport(0,+" + accession + ",+False)") +
           app(t, "IRadWhere", "IRadWhere+ReportOpened()");
}
inline std::string dictate(const std::string& t) { return app(t, "FieldNavigation", "Speech_UtteranceEnded:+x"); }
// A save: the close line and the report-server call that tells how it closed ("hh:mm:ss").
inline std::string save(const std::string& t) {
    return app(t + ",000", "IRadWhere", "IRadWhere+ReportClosed()") +
           app(t + ",400", "Commissure.RASXmlLogging", "ReportAuthoring.SaveReport|<request/>");
}
// The same at one full stamp ("hh:mm:ss,mmm"): a save never dated before
// the open it closes.
inline std::string save_at(const std::string& stamp) {
    return app(stamp, "IRadWhere", "IRadWhere+ReportClosed()") +
           app(stamp, "Commissure.RASXmlLogging", "ReportAuthoring.SaveReport|<request/>");
}
inline std::string logout(const std::string& t) { return app(t, "IRadWhere", "IRadWhere+Logout()"); }

inline std::string status_xml(const std::string& accession, const std::string& word) {
    return "<?xml version=\"1.0\"?><PACSStatus><Study><AccessionNumber>" + accession +
           "</AccessionNumber><Event1>" + word + "</Event1></Study></PACSStatus>";
}

// The App log's file name on workstation WS01 for a session started then.
inline const char* const APP_LOG_NAME = "PS360APP121526080000WS01.log";

}  // namespace tessal::ps::testing
