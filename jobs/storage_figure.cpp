#include "jobs/storage_figure.h"

#include <exception>

#include "jobs/report_lines.h"

namespace jobs {

std::optional<imap_service::Storage> storage_now(imap_service::Session& mail) {
    try {
        return imap_service::get_storage(mail);
    } catch (const std::exception&) {
        // Thousands of messages may have just gone for good: a failed read must not take their
        // report with it.
        return std::nullopt;
    }
}

std::optional<qint64> storage_freed_since(imap_service::Session& mail,
                                          const std::optional<imap_service::Storage>& before,
                                          const imap_service::ChangeReport& report) {
    if (!before || report.done.isEmpty()) return std::nullopt;
    return freed_bytes(before, storage_now(mail));
}

}  // namespace jobs
