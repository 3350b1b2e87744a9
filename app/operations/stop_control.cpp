/*
 * Builds a screen's Stop button and turns counts into progress values and status texts. The button
 * meets its stop group in the host's operations registry, which is given the button at creation
 * and is asked to stop that group on a click. The text functions pass the host's current language
 * to the shared builders in jobs and add nothing else.
 */
#include "app/operations/stop_control.h"

#include <algorithm>
#include <limits>

#include "app/operations/operation_registry.h"
#include "app/theme.h"

QPushButton* make_stop_button(ScreenHost& host, int width, QWidget* parent,
                              const QString& stop_group) {
    auto* button = new QPushButton(theme::button_text(host._t(u"stop")), parent);
    theme::set_role(button, "stop");
    button->setFixedSize(width, theme::BUTTON_HEIGHT);
    theme::retain_size_when_hidden(button);
    host.operations().attach(stop_group, button);
    // With the host's object as context, the lambda, which holds host by reference, is no longer
    // called once that object is destroyed.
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
        // Multiplying first keeps the fraction: 1 of 3 gives 1000 / 3 = 333, where dividing first
        // would give 0.
        return static_cast<int>(done * PROGRESS_SCALE / total);
    }
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) *
                            PROGRESS_SCALE);
}

QString stopped_suffix(ScreenHost& host, bool stopped) {
    return jobs::stopped_suffix(host.lang(), stopped);
}

QString completion_line(ScreenHost& host, bool stopped, qsizetype n) {
    return jobs::completion_line(host.lang(), stopped, n);
}

QString error_line(ScreenHost& host, const QString& failure) {
    return jobs::error_line(host.lang(), failure);
}

QString change_line(ScreenHost& host, Change change, const imap_service::ChangeReport& report,
                    const QString& plain_finish, std::optional<qint64> bytes) {
    return jobs::change_line(host.lang(), change, report, plain_finish, bytes);
}
