/*
 * Fills the report object behind --json and turns a change's counts into an exit code. The add
 * functions write into an object the caller owns, and inserting a name again replaces its value.
 */
#include "cli/json_report.h"

#include <QJsonDocument>

#include "cli/exit_codes.h"

namespace cli {

// An unknown size becomes null, so a script can tell it from 0 bytes.
QJsonValue size_value(std::optional<qint64> bytes) {
    if (!bytes) return QJsonValue(QJsonValue::Null);
    return QJsonValue(*bytes);
}

void add_found(QJsonObject& report, const QString& place, const jobs::Found& found) {
    report.insert(QStringLiteral("folder"), place);
    report.insert(QStringLiteral("mailbox"), found.folder);
    report.insert(QStringLiteral("found"), found.count());
    report.insert(QStringLiteral("found_bytes"), size_value(found.bytes()));
}

void add_outcome(QJsonObject& report, const jobs::Outcome& outcome) {
    const imap_service::ChangeReport& r = outcome.report;
    report.insert(QStringLiteral("confirmed"), r.done.size());
    report.insert(QStringLiteral("refused"), r.refused);
    report.insert(QStringLiteral("refusal"), r.refusal);
    report.insert(QStringLiteral("stuck"), r.stuck);
    report.insert(QStringLiteral("unknown"), r.unknown);
    report.insert(QStringLiteral("gone"), r.gone);
    report.insert(QStringLiteral("bytes"), size_value(outcome.bytes));
}

int change_exit(const imap_service::ChangeReport& report, qsizetype asked, bool ended_early) {
    // Tested first, so stuck or unknown messages give STOPPED even when nothing was confirmed.
    if (ended_early || report.stuck > 0 || report.unknown > 0) return code::STOPPED;
    if (report.refused > 0 || report.accounted() < asked) {
        // With 10 asked, 10 refused and none done this is FAILED; with 4 refused and 6 done it is
        // STOPPED.
        return report.done.isEmpty() ? code::FAILED : code::STOPPED;
    }
    return code::DONE;
}

QByteArray json_text(const QJsonObject& report) {
    return QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace cli
