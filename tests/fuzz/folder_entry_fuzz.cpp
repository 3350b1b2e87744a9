// Arbitrary LIST entries: the reader must give a name or nothing, never crash or hang.
#include <cstdint>

#include "mail/imap_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray entry(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<QString> name = imap_service::_parse_folder_entry(entry)) {
        // A name always comes from the entry; one that is longer points to a broken match.
        if (name->size() > QString::fromUtf8(entry).size()) __builtin_trap();
    }
    return 0;
}
