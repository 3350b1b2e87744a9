#include "mail/imap_window.h"

#include <algorithm>

namespace imap_service {

void run_window(Session& mail, qsizetype count, const std::function<void(qsizetype)>& send,
                const std::function<void(qsizetype)>& take_in, const CancelCheck& cancel_check) {
    qsizetype sent = 0;
    bool stopped = false;
    const auto stop_now = [&] {
        if (!stopped && cancel_check && cancel_check()) stopped = true;
        return stopped;
    };
    const auto send_next = [&] {
        if (sent == count || stop_now()) return;
        send(sent++);
    };
    while (sent < std::min(count, WINDOW_STEPS) && !stopped) send_next();
    for (qsizetype k = 0; k < sent; ++k) {
        if (stop_now()) {
            drain(mail);
            return;
        }
        take_in(k);
        send_next();
    }
}

void drain(Session& mail) {
    try {
        while (mail.pending() > 0) mail.receive();
    } catch (const MailError&) {
    }
}

}  // namespace imap_service
