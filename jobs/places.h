#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The folders a cleaning can be pointed at by name, the same on every server: Gmail's names
// differ by account language, so the name is looked up from the server's roles when the work
// has the session.
namespace jobs {

enum class Place { AllMail, Inbox, Spam, Trash };

// "all-mail", "inbox", "spam" or "trash" (the underscore form "all_mail" too); none otherwise.
std::optional<Place> place_named(QStringView name);
QString name_of(Place place);
// The folder's name on the server, as the last reading of its roles found it.
QString folder_of(Place place);

}  // namespace jobs
