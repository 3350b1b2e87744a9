#pragma once

#include <QByteArray>
#include <optional>
#include <utility>
#include <vector>

#include "mail/imap_service.h"

namespace imap_service {

// What a COPY or MOVE answered with [COPYUID uidvalidity source-set destination-set] (UIDPLUS):
// which of the source UIDs were copied, and the UID each copy got in the destination.
struct CopyUid {
    quint32 uidvalidity = 0;
    std::vector<std::pair<quint32, quint32>> copies;  // source UID, its copy's UID
    bool operator==(const CopyUid&) const = default;
};

// The COPYUID of a reply, from its tagged text or (as a MOVE answers) an untagged OK. Absent
// when there is none, when it is malformed, when its two sets differ in size or when it names
// more than at_most UIDs: a server that names more than it was given is not believed.
std::optional<CopyUid> copy_uid_of(const Reply& reply, qsizetype at_most);

// Of chunk, in its order, the UIDs that copy names as copied.
UidList copied_of(const UidList& chunk, const CopyUid& copy);

}  // namespace imap_service
