// Arbitrary folder names: the modified UTF-7 decoder must give text for any input, never crash,
// hang or read out of bounds.
#include <cstdint>

#include "mail/imap_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString raw =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString display = imap_service::_imap_utf7_decode(raw);
    // Every character outside a shifted run is copied, and a run never yields more UTF-16 units
    // than its Base64 characters: the display text is never longer than the name.
    if (display.size() > raw.size()) __builtin_trap();
    // A name without "&" is shown as it stands.
    if (!raw.contains(u'&') && display != raw) __builtin_trap();
    return 0;
}
