#pragma once

#include <optional>

#include "mail/imap_service.h"

namespace jobs {

// What a permanent delete frees is told from the account's storage before and after it. The
// figure is an extra: a delete's line and rows never depend on reading it.

// The account's storage as the server reports it now; none when it reports none or when the
// read fails (a closed session, a BYE, a cut connection).
std::optional<imap_service::Storage> storage_now(imap_service::Session& mail);

// What the change in report freed, from before and a read now; none when either is unknown.
// Nothing is read when nothing was changed.
std::optional<qint64> storage_freed_since(imap_service::Session& mail,
                                          const std::optional<imap_service::Storage>& before,
                                          const imap_service::ChangeReport& report);

}  // namespace jobs
