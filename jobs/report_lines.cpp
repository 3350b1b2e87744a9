/*
 * Builds the sentences that close a change from catalogue phrases, and works out the byte figures
 * they can quote. bytes_of and freed_bytes give a complete figure or none, the form change_line
 * takes, and storage_note adds nothing when there is none.
 */
#include "jobs/report_lines.h"

#include <algorithm>

#include "mail/mail_error.h"
#include "mail/saturating.h"
#include "text/translations.h"

namespace jobs {

using translations::t;

QString stopped_suffix(QStringView lang, bool stopped) {
    // The suffix brings its own leading blank, so callers append it directly and an unstopped run
    // leaves no gap.
    return stopped ? u' ' + t(lang, u"stopped") : QString();
}

QString completion_line(QStringView lang, bool stopped, qsizetype n) {
    return t(lang, u"completed") + stopped_suffix(lang, stopped) + QStringLiteral("! ") +
           t(lang, u"finish_deleted", {{u"n", n}});
}

QString error_line(QStringView lang, const QString& failure) {
    return t(lang, u"error") + QStringLiteral(": ") + failure;
}

QString failure_text(QStringView lang, const std::exception_ptr& failure) {
    try {
        // Rethrowing is how the stored exception's type is reached. failure must not be null, and
        // an exception that is neither of the two types caught here passes on to the caller.
        std::rethrow_exception(failure);
    } catch (const MailError& error) {
        if (!error.key().isEmpty()) return t(lang, error.key(), {{u"d", error.detail()}});
        return error.text();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    }
}

namespace {

QString storage_note(QStringView lang, Change change, qsizetype done,
                     std::optional<qint64> bytes) {
    // A known figure of 0 bytes still gets its note as long as messages were done; only a missing
    // figure leaves it out.
    if (!bytes || done == 0 || (change != Change::Moved && change != Change::Deleted)) return {};
    const QString size = translations::size_text(lang, *bytes);
    return u' ' + t(lang, change == Change::Moved ? u"moved_size" : u"storage_freed",
                    {{u"size", size}});
}

}  // namespace

QString change_line(QStringView lang, Change change, const imap_service::ChangeReport& report,
                    const QString& plain_finish, std::optional<qint64> bytes) {
    QString finish = plain_finish + storage_note(lang, change, report.done.size(), bytes);
    // The phrases below quote the server's words, so a question mark fills the place when no
    // refusal text was kept.
    const QString said = report.refusal.isEmpty() ? QStringLiteral("?") : report.refusal;
    // Every message sent is accounted for: what left no trace, and what the server may or may
    // not have done, go after what it confirmed.
    if (report.gone > 0) finish += u' ' + t(lang, u"change_gone", {{u"n", report.gone}});
    if (report.unknown > 0) finish += u' ' + t(lang, u"change_unknown", {{u"n", report.unknown}});
    // Stuck messages turn the whole line into an error: it comes first, and the finish with its
    // gone and unknown notes follows.
    if (report.stuck > 0) {
        const QStringView key = change == Change::Moved      ? u"change_stuck_moved"
                                : change == Change::Archived ? u"change_stuck_archived"
                                                             : u"change_stuck_deleted";
        return error_line(lang, t(lang, key, {{u"n", report.stuck}, {u"d", said}})) +
               QStringLiteral("  ") + finish;
    }
    if (report.refused > 0) {
        return finish + u' ' + t(lang, u"change_refused", {{u"n", report.refused}, {u"d", said}});
    }
    return finish;
}

std::optional<qint64> bytes_of(const imap_service::UidList& done,
                               const QHash<QByteArray, qint64>& sizes) {
    qint64 total = 0;
    for (const QByteArray& uid : done) {
        const auto at = sizes.constFind(uid);
        // One unknown size voids the sum: with sizes for UID 1 only, done holding 1 and 2 gives
        // none. An empty done gives 0.
        if (at == sizes.cend()) return std::nullopt;
        total = saturating_add(total, *at);
    }
    return total;
}

std::optional<qint64> freed_bytes(const std::optional<imap_service::Storage>& before,
                                  const std::optional<imap_service::Storage>& after) {
    // With both readings present, 900 used before and 700 after gives 200, while 700 before and
    // 750 after gives 0.
    if (!before || !after) return std::nullopt;
    // Mail arriving meanwhile can outweigh what went: nothing freed is what the figures say.
    return std::max<qint64>(before->used - after->used, 0);
}

}  // namespace jobs
