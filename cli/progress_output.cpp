/*
 * Shows the progress of a job on out_ as a redrawn bar, as plain lines or not at all. steps resets
 * the counts and returns the callback that feeds them, notes go in between, and finish closes the
 * bar. mutex_ guards this state; draw and clear_bar take no lock themselves and need it held by
 * their caller.
 */
#include "cli/progress_output.h"

#include "text/translations.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int BAR_WIDTH = 24;

}  // namespace

Progress::Progress(QString lang, Style style, std::FILE* out)
    : lang_(std::move(lang)), style_(style), out_(out) {}

imap_service::ProgressCallback Progress::steps(const QString& key) {
    {
        std::lock_guard lock(mutex_);
        key_ = key;
        done_ = 0;
        total_ = 0;
        started_ = Clock::now();
    }
    // done and total are absolute counts, not increments. The callback uses this object and must
    // not outlive it.
    return [this](qsizetype done, qsizetype total) {
        std::lock_guard lock(mutex_);
        done_ = done;
        total_ = total;
        if (style_ == Style::Lines) {
            const QString line = translations::t(lang_, key_, {{u"done", done}, {u"total", total}});
            std::fprintf(out_, "%s\n", line.toLocal8Bit().constData());
            std::fflush(out_);
        } else if (style_ == Style::Bar) {
            // The last step is drawn whatever the time since the previous one, so the bar does not
            // stay short of its end.
            draw(done == total);
        }
    };
}

void Progress::draw(bool force) {
    const Clock::time_point now = Clock::now();
    // A terminal redrawn a thousand times a second only flickers.
    if (!force && bar_shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    // Multiplied before dividing to keep the fraction: 30 of 120 gives 24 * 30 / 120 = 6 filled
    // cells. A total of 0 draws an empty bar.
    const int filled = total_ > 0 ? static_cast<int>(BAR_WIDTH * done_ / total_) : 0;
    QString bar = QStringLiteral("[") + QString(filled, u'#') +
                  QString(BAR_WIDTH - filled, u'-') + QStringLiteral("] ");
    bar += translations::t(lang_, key_, {{u"done", done_}, {u"total", total_}});
    const double seconds = std::chrono::duration<double>(now - started_).count();
    // Too early a rate would rest on next to nothing. 45 done in 2 seconds shows as 22.
    if (seconds > 0.5 && done_ > 0) {
        bar += QStringLiteral("  ") +
               translations::t(lang_, u"cli_rate",
                               {{u"r", static_cast<qint64>(static_cast<double>(done_) / seconds)}});
    }
    if (slowed_) bar += QStringLiteral("  \u2014  ") + translations::t(lang_, u"op_slow_down");
    std::fprintf(out_, "\r\033[K%s", bar.toLocal8Bit().constData());
    std::fflush(out_);
    bar_shown_ = true;
}

void Progress::clear_bar() {
    if (!bar_shown_) return;
    std::fputs("\r\033[K", out_);
    bar_shown_ = false;
}

void Progress::note(const QString& line) {
    std::lock_guard lock(mutex_);
    if (style_ == Style::Quiet) return;
    // Read before clear_bar resets it; the bar is then drawn again below the new line.
    const bool redraw = bar_shown_;
    clear_bar();
    std::fprintf(out_, "%s\n", line.toLocal8Bit().constData());
    if (redraw) draw(true);
    std::fflush(out_);
}

void Progress::slowed(bool on) {
    std::lock_guard lock(mutex_);
    if (slowed_ == on) return;
    slowed_ = on;
    if (style_ == Style::Lines && on) {
        std::fprintf(out_, "%s\n", translations::t(lang_, u"op_slow_down").toLocal8Bit().constData());
        std::fflush(out_);
    } else if (style_ == Style::Bar && bar_shown_) {
        draw(true);
    }
}

// Leaves the last bar on the screen and moves below it. Later notes no longer erase it, and a
// second call does nothing.
void Progress::finish() {
    std::lock_guard lock(mutex_);
    if (bar_shown_) {
        std::fputs("\n", out_);
        std::fflush(out_);
        bar_shown_ = false;
    }
}

}  // namespace cli
