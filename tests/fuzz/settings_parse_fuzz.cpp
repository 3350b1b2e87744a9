// Arbitrary settings files: the parser gives settings or nothing, never crashes or hangs, and
// whatever it accepts survives a save unchanged (a save must never lose or alter a member).
#include <cstdint>

#include "account/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<settings_file::Settings> settings = settings_file::parse(file);
    if (!settings) return 0;
    const QByteArray written = settings_file::serialize(*settings);
    const std::optional<settings_file::Settings> again = settings_file::parse(written);
    if (!again || *again != *settings || settings_file::serialize(*again) != written) {
        __builtin_trap();
    }
    return 0;
}
