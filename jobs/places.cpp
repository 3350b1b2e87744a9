/*
 * Turns the fixed place names into an enum and back, and the enum into a folder name on the
 * server. Apart from the literal INBOX, folder_of reads the mail layer's shared role values at
 * each call.
 */
#include "jobs/places.h"

#include "mail/imap_service.h"

namespace jobs {

std::optional<Place> place_named(QStringView name) {
    // Matching is case-sensitive, and name_of writes the hyphen form back for either spelling.
    if (name == u"all-mail" || name == u"all_mail") return Place::AllMail;
    if (name == u"inbox") return Place::Inbox;
    if (name == u"spam") return Place::Spam;
    if (name == u"trash") return Place::Trash;
    return std::nullopt;
}

QString name_of(Place place) {
    switch (place) {
        case Place::Inbox: return QStringLiteral("inbox");
        case Place::Spam: return QStringLiteral("spam");
        case Place::Trash: return QStringLiteral("trash");
        case Place::AllMail: break;
    }
    return QStringLiteral("all-mail");
}

QString folder_of(Place place) {
    switch (place) {
        case Place::Inbox: return QStringLiteral("INBOX");
        case Place::Spam: return imap_service::_SPAM.get();
        case Place::Trash: return imap_service::_TRASH.get();
        case Place::AllMail: break;
    }
    return imap_service::_ALL_MAIL.get();
}

}  // namespace jobs
