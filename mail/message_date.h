#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

// The Date field of a message, read by RFC 5322 with its obsolete forms, and the one form in
// which every list shows it.
namespace imap_service {

// The moment a Date value names: day name optional, two- and three-digit years, seconds
// optional, numeric or named zones, comments anywhere. A value without a zone is taken as local
// time. Invalid when the value does not name a real date and time.
QDateTime parse_date(QStringView value);

// The moment as "yyyy-MM-dd HH:mm" in local time, the same in every language; the raw value as
// it stands when the moment is invalid.
QString date_text(const QDateTime& moment, const QString& raw);

}  // namespace imap_service
