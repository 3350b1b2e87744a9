/*
 * Looks up texts and prints lines in the local 8-bit encoding.
 */
#include "cli/context.h"

#include <cstdio>

#include "text/translations.h"

namespace cli {

QString Context::text(QStringView key, const translations::NamedValues& values) const {
    return translations::t(lang, key, values);
}

void Context::say(const QString& line) const {
    if (request.json) {
        if (!request.quiet) warn(line);
        return;
    }
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    // Output to a pipe or file is normally buffered in blocks; without the flush, lines could show
    // up late.
    std::fflush(stdout);
}

void Context::warn(const QString& line) const {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace cli
