#include "app/operations/stop_control.h"

#include <algorithm>
#include <limits>

#include "app/operations/operation_registry.h"
#include "app/theme.h"
#include "mail/saturating.h"

QPushButton* make_stop_button(ScreenHost& host, int width, QWidget* parent,
                              const QString& stop_group) {
    auto* button = new QPushButton(theme::button_text(host._t(u"stop")), parent);
    theme::set_role(button, "stop");
    button->setFixedSize(width, theme::BUTTON_HEIGHT);
    theme::retain_size_when_hidden(button);
    host.operations().attach(stop_group, button);
    QObject::connect(button, &QPushButton::clicked, host.host_object(),
                     [&host, stop_group] { host.operations().stop(stop_group); });
    return button;
}

void set_progress(QProgressBar* bar, qsizetype done, qsizetype total) {
    if (bar == nullptr) return;
    bar->setRange(0, PROGRESS_SCALE);
    bar->setValue(progress_value(done, total));
}

int progress_value(qint64 done, qint64 total) {
    if (total <= 0) return 0;
    done = std::clamp<qint64>(done, 0, total);
    // Storage figures reach petabytes, where done * PROGRESS_SCALE no longer fits.
    if (done <= std::numeric_limits<qint64>::max() / PROGRESS_SCALE) {
        return static_cast<int>(done * PROGRESS_SCALE / total);
    }
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) *
                            PROGRESS_SCALE);
}

QString stopped_suffix(ScreenHost& host, bool stopped) {
    return stopped ? u' ' + host._t(u"stopped") : QString();
}

QString completion_line(ScreenHost& host, bool stopped, qsizetype n) {
    return host._t(u"completed") + stopped_suffix(host, stopped) + QStringLiteral("! ") +
           host._t(u"finish_deleted", {{u"n", n}});
}

QString error_line(ScreenHost& host, const QString& failure) {
    return host._t(u"error") + QStringLiteral(": ") + failure;
}

std::optional<qint64> bytes_of(const imap_service::UidList& done,
                               const QHash<QByteArray, qint64>& sizes) {
    qint64 total = 0;
    for (const QByteArray& uid : done) {
        const auto at = sizes.constFind(uid);
        if (at == sizes.cend()) return std::nullopt;
        total = saturating_add(total, *at);
    }
    return total;
}

std::optional<qint64> freed_bytes(const std::optional<imap_service::Storage>& before,
                                  const std::optional<imap_service::Storage>& after) {
    if (!before || !after) return std::nullopt;
    // Mail arriving meanwhile can outweigh what went: nothing freed is what the figures say.
    return std::max<qint64>(before->used - after->used, 0);
}

namespace {

QString storage_note(ScreenHost& host, Change change, qsizetype done, std::optional<qint64> bytes) {
    if (!bytes || done == 0 || change == Change::Marked) return {};
    const QString size = translations::size_text(host.lang(), *bytes);
    return u' ' +
           host._t(change == Change::Moved ? u"moved_size" : u"storage_freed", {{u"size", size}});
}

}  // namespace

QString change_line(ScreenHost& host, Change change, const imap_service::ChangeReport& report,
                    const QString& plain_finish, std::optional<qint64> bytes) {
    QString finish = plain_finish + storage_note(host, change, report.done.size(), bytes);
    const QString said = report.refusal.isEmpty() ? QStringLiteral("?") : report.refusal;
    // Every message sent is accounted for: what left no trace, and what the server may or may
    // not have done, go after what it confirmed.
    if (report.gone > 0) finish += u' ' + host._t(u"change_gone", {{u"n", report.gone}});
    if (report.unknown > 0) finish += u' ' + host._t(u"change_unknown", {{u"n", report.unknown}});
    if (report.stuck > 0) {
        const QStringView key =
            change == Change::Moved ? u"change_stuck_moved" : u"change_stuck_deleted";
        return error_line(host, host._t(key, {{u"n", report.stuck}, {u"d", said}})) +
               QStringLiteral("  ") + finish;
    }
    if (report.refused > 0) {
        return finish + u' ' + host._t(u"change_refused", {{u"n", report.refused}, {u"d", said}});
    }
    return finish;
}
