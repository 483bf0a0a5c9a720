#pragma once

#include "core/compliance.h"
#include "ui/page.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tessal::ui {

struct UiContext;
class UpdatesCard;

// The Secure edition's account of itself: the compliance checks by severity,
// the updates card, the audit trail (its last records, count, chain check and
// folder) and where data goes. Re-check, Verify and the trail reads run on a
// worker; their results are shown on the GUI thread, and dropped once the
// page is gone. Never reads the registry or the audit files on the GUI thread.
class CompliancePage : public Page {
    Q_OBJECT
public:
    static constexpr int RECENT = 20;
    static constexpr int AUDIT_REFRESH_TICKS = 3;

    explicit CompliancePage(UiContext& context, QWidget* parent = nullptr);
    ~CompliancePage() override;

    void recheck();
    void verify_audit();
    void set_current(bool current) override;
    void refresh() override;

    // What a user sees, for tests and screenshots.
    QLabel* summary_chip() const { return chip_; }
    QLabel* audit_status() const { return audit_status_; }
    QLabel* audit_folder() const { return audit_folder_; }
    QString audit_text() const;
    // The check rows as shown: "<status>|<label>|<detail>|<fix>", in order.
    QStringList check_rows() const;
    QStringList statements() const;
    QPushButton* recheck_button() const { return recheck_; }
    QPushButton* verify_button() const { return verify_; }
    UpdatesCard* updates_card() const { return updates_.get(); }
    // True while a re-check, a verification or a trail read is on its worker,
    // or the application's run of the checks has not answered yet.
    bool working() const;

    // The five statements of where data goes, for the settings in force.
    static QStringList data_statements(const UiContext& context);

private:
    // What a read of the trail found, carried from the worker to the page.
    struct AuditView {
        bool off = false;
        QString error;
        QStringList lines;
        std::int64_t count = 0;
        std::int64_t last_seq = -1;  // of the newest record; -1 when unknown
        static AuditView read(const core::AuditTrail* audit, const std::optional<AuditView>& since = std::nullopt);
    };
    // One check's row of the grid, kept from one result to the next.
    struct CheckRow {
        QLabel* dot = nullptr;
        QLabel* label = nullptr;
        QLabel* detail = nullptr;
        QLabel* fix = nullptr;
        std::array<QLabel*, 4> cells() const { return {dot, label, detail, fix}; }
    };
    struct Task {
        bool running = false;
        bool again = false;  // pressed again while running: once more when done
    };

    void render_checks(const std::optional<core::ChecksResult>& result);
    void compliance_changed() override;
    void render_statements();
    // full: count every month file; else count on from the last view.
    void read_audit_view(bool full = true);
    void show_audit_view(const AuditView& view);
    void show_audit_records(const AuditView& view);
    void run(const QString& name, Task& task, std::function<std::function<void()>()> work);
    void finish(Task& task, void (CompliancePage::*again)());

    UiContext& context_;
    bool current_ = false;
    int ticks_ = 0;
    QLabel* chip_ = nullptr;
    QPushButton* recheck_ = nullptr;
    QPushButton* verify_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<CheckRow> rows_;
    QLabel* not_run_ = nullptr;  // in place of the rows before the checks ran
    std::unique_ptr<UpdatesCard> updates_;
    QLabel* audit_status_ = nullptr;
    QLabel* audit_folder_ = nullptr;
    QPlainTextEdit* audit_view_ = nullptr;
    std::vector<QLabel*> statement_lines_;
    QString verify_colour_;  // the last verification's token; blank before one
    bool verify_shown_ = false;  // the status line holds a verification's result until the next action
    Task recheck_task_;
    bool awaiting_checks_ = false;  // the application runs a re-check; its result comes by compliance_changed
    Task verify_task_;
    Task audit_task_;
    std::optional<AuditView> counted_;  // the last audit view shown
};

}  // namespace tessal::ui
