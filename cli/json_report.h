#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

#include "jobs/cleanings.h"

// The --json report: one object on standard output at the end, its member names in English
// whatever the language of the texts, so a script reads every run alike.
namespace cli {

QJsonValue size_value(std::optional<qint64> bytes);
// folder, mailbox, found, found_bytes
void add_found(QJsonObject& report, const QString& place, const jobs::Found& found);
// confirmed, refused, refusal, stuck, unknown, gone, bytes
void add_outcome(QJsonObject& report, const jobs::Outcome& outcome);
// The exit code of a change that ran: done when every message was confirmed (or had gone),
// failure when the server refused all of it and nothing changed, stopped or partly done
// otherwise.
int change_exit(const imap_service::ChangeReport& report, qsizetype asked, bool ended_early);
// One line, with a line end.
QByteArray json_text(const QJsonObject& report);

}  // namespace cli
