#include "app/operations/operation_registry.h"

#include <QTimer>
#include <algorithm>

std::shared_ptr<OperationTicket> OperationRegistry::begin(QString stop_group, SessionStamp started,
                                                          std::optional<ConfirmedRows> confirmed,
                                                          std::function<bool()> wanted) {
    auto ticket = std::make_shared<OperationTicket>(std::move(stop_group), std::move(started),
                                                    std::move(confirmed), std::move(wanted));
    live_.push_back(ticket);
    show_buttons(ticket->stop_group);
    return ticket;
}

void OperationRegistry::end(const std::shared_ptr<OperationTicket>& ticket) {
    std::erase(live_, ticket);
    show_buttons(ticket->stop_group);
}

namespace {

// Cuts the session the ticket runs on once it has been quiet for STOP_QUIET, looking again
// as long as answers keep coming; work that ended meanwhile has let go of its session and
// nothing of it is cut.
void cut_when_quiet(QObject* context, std::weak_ptr<OperationTicket> weak,
                    std::chrono::milliseconds after) {
    QTimer::singleShot(after, context, [context, weak = std::move(weak)] {
        const std::shared_ptr<OperationTicket> ticket = weak.lock();
        if (!ticket) return;
        const std::shared_ptr<imap_service::Session> session = ticket->session();
        const auto quiet = session ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                         session->quiet_for())
                                   : std::chrono::milliseconds(0);
        if (session && quiet >= OperationRegistry::STOP_QUIET) {
            session->abort();
            return;
        }
        // Between two sessions (a reconnect, a settling after a cut) there is nothing to cut
        // yet: look again.
        cut_when_quiet(context, weak,
                       std::max(OperationRegistry::STOP_QUIET - quiet, std::chrono::milliseconds(100)));
    });
}

}  // namespace

void OperationRegistry::stop(const QString& stop_group) {
    if (stop_group.isEmpty()) return;
    std::vector<std::shared_ptr<OperationTicket>> stopped;
    for (const std::shared_ptr<OperationTicket>& ticket : live_) {
        if (ticket->stop_group != stop_group) continue;
        ticket->stop();
        stopped.push_back(ticket);
    }
    cut_if_still_waiting(stopped, true);
}

void OperationRegistry::stop_all() {
    for (const std::shared_ptr<OperationTicket>& ticket : live_) ticket->stop();
    // A logout leaves: whatever the answers in flight say is no longer shown to anyone.
    cut_if_still_waiting(live_, false);
}

void OperationRegistry::cut_running() {
    for (const std::shared_ptr<OperationTicket>& ticket : live_) {
        if (const std::shared_ptr<imap_service::Session> session = ticket->session()) {
            session->abort();
        }
    }
}

void OperationRegistry::cut_if_still_waiting(
    const std::vector<std::shared_ptr<OperationTicket>>& tickets, bool quiet_only) {
    if (!context_ || tickets.empty()) return;
    if (quiet_only) {
        for (const std::shared_ptr<OperationTicket>& ticket : tickets) {
            cut_when_quiet(context_, ticket, STOP_GRACE);
        }
        return;
    }
    std::vector<std::weak_ptr<OperationTicket>> waiting(tickets.begin(), tickets.end());
    QTimer::singleShot(STOP_GRACE, context_, [waiting = std::move(waiting)] {
        for (const std::weak_ptr<OperationTicket>& weak : waiting) {
            // Work that ended meanwhile has let go of its session: nothing of it is cut.
            if (const std::shared_ptr<OperationTicket> ticket = weak.lock()) {
                if (const std::shared_ptr<imap_service::Session> session = ticket->session()) {
                    session->abort();
                }
            }
        }
    });
}

bool OperationRegistry::running(const QString& stop_group) const {
    return !stop_group.isEmpty() &&
           std::any_of(live_.begin(), live_.end(),
                       [&](const auto& ticket) {
                           return ticket->stop_group == stop_group && ticket->current();
                       });
}

void OperationRegistry::attach(const QString& stop_group, QPushButton* button) {
    std::erase_if(buttons_, [](const auto& entry) { return entry.second.isNull(); });
    buttons_.emplace_back(stop_group, button);
    button->setVisible(running(stop_group));
}

void OperationRegistry::show_buttons(const QString& stop_group) {
    if (stop_group.isEmpty()) return;
    const bool visible = running(stop_group);
    for (const auto& [group, button] : buttons_) {
        if (group == stop_group && button) button->setVisible(visible);
    }
}
