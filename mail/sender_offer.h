#pragma once

#include <optional>

#include "mail/imap_service.h"

namespace imap_service {

// One sender as the ranking lists it, read from its newest message alone: after a read-only
// selection of folder (All Mail when absent), a FROM search for address, and the sample's fetch
// (From, Date and the mailing-list fields) of the newest hits, 100 at a time, until one of them
// has exactly that From address (ignoring case; the search matches substrings). Its count is
// 1 and its sample size that message's. None when no message comes from address, address is
// no plain local@domain, or the cancel predicate said stop. A refused search fails.
std::optional<SenderCount> newest_of_sender(Session& mail, const QString& address,
                                            const std::optional<QString>& folder = {},
                                            const CancelCheck& cancel_check = {});

}  // namespace imap_service
