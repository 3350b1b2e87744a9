#pragma once

#include <QString>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "mail/imap_service.h"

// Progress on standard error, never on standard output (which carries the result): on a
// terminal one bar redrawn in place with the counts and the rate, elsewhere (a log, a pipe) one
// plain line per step, nothing at all when quiet.
namespace cli {

class Progress {
public:
    enum class Style { Bar, Lines, Quiet };
    Progress(QString lang, Style style, std::FILE* out = stderr);

    // For the work's steps: each call shows the text of key ({done}, {total}) for them.
    imap_service::ProgressCallback steps(const QString& key);
    // A line of its own (reconnecting, stopping); a bar is cleared first and drawn again.
    void note(const QString& line);
    // The server asks to slow down, or no longer does: the bar says so.
    void slowed(bool on);
    // Ends a bar's line, so what follows starts on a line of its own.
    void finish();

private:
    void draw(bool force);
    void clear_bar();

    QString lang_;
    Style style_;
    std::FILE* out_;
    std::recursive_mutex mutex_;
    QString key_;
    qsizetype done_ = 0;
    qsizetype total_ = 0;
    bool slowed_ = false;
    bool bar_shown_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point drawn_;
};

}  // namespace cli
