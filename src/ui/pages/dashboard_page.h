#pragma once

#include "core/hotkeys.h"
#include "ui/page.h"

#include <QPointer>
#include <QString>

#include <map>
#include <tuple>
#include <vector>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;

namespace tessal::features {
class TessalPipelines;
}

namespace tessal::ui {

struct UiContext;
class EditorToolRun;

// The pipelines' editor status line; blank without pipelines or on an error.
QString editor_line(features::TessalPipelines* pipelines);

// The component of a log line: after its second blank up to the first colon,
// trimmed and lower-cased; blank when the line has fewer parts.
QString log_component(const QString& line);
// The lines of a batch the activity feed shows: all but Check my setup's
// item lines (its summary line stands for the run).
QStringList activity_lines(const QStringList& lines);

// The first page: status cards, the legacy-tools banner, recent activity and a
// cheat sheet of every registered hotkey with a live status dot. A quiet
// second touches no widget.
class DashboardPage : public Page {
    Q_OBJECT
public:
    static constexpr int FEED_MAX = 30;
    static constexpr int THUMB_W = 96;
    static constexpr int THUMB_H = 67;

    explicit DashboardPage(UiContext& context, QWidget* parent = nullptr);

    void refresh() override;
    void compliance_changed() override { refresh_compliance_card(); }
    void append_log_line(const QString& line) override;
    void append_log_lines(const QStringList& lines) override;

    // What a user sees, for tests and screenshots.
    QString ps_line() const;
    QString last_action() const;
    QString compliance_line() const;
    QString banner_text() const;
    bool banner_shown() const;
    QStringList feed() const;
    int sheet_builds() const { return sheet_builds_; }
    // The status dot and key label of a binding's row, or null.
    QLabel* dot(const QString& binding_id) const;
    QLabel* key_label(const QString& binding_id) const;

private:
    using Shape = std::map<QString, QString>;
    struct Row {
        QLabel* dot = nullptr;
        QLabel* key = nullptr;
    };
    using RowState = std::tuple<bool, bool, QString>;

    void build_cards(QGridLayout* grid);
    void build_sheet(const std::vector<core::Binding>& bindings);
    void update_sheet();
    Shape shape_of(const std::vector<core::Binding>& bindings) const;
    std::vector<core::Binding> bindings_snapshot() const;
    void refresh_timer_card();
    void refresh_compliance_card();
    void refresh_captures_card();

    UiContext& context_;
    QFrame* banner_ = nullptr;
    QLabel* banner_label_ = nullptr;
    QLabel* ps_status_ = nullptr;
    QLabel* ps_sources_ = nullptr;
    QLabel* ps_editor_ = nullptr;
    QLabel* captures_label_ = nullptr;
    QHBoxLayout* thumbs_ = nullptr;
    int thumbs_shown_ = -1;
    QLabel* compliance_label_ = nullptr;
    QLabel* last_action_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* pace_ = nullptr;
    QLabel* stats_ = nullptr;
    QListWidget* feed_ = nullptr;
    QGridLayout* sheet_ = nullptr;
    std::map<QString, Row> rows_;
    std::map<QString, RowState> states_;
    Shape shape_;
    int sheet_builds_ = 0;
    EditorToolRun* tool_run_ = nullptr;  // child of the page, made on first use
};

}  // namespace tessal::ui
