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

void OperationRegistry::stop(const QString& stop_group) {
    if (stop_group.isEmpty()) return;
    std::vector<std::shared_ptr<OperationTicket>> stopped;
    for (const std::shared_ptr<OperationTicket>& ticket : live_) {
        if (ticket->stop_group != stop_group) continue;
        ticket->stop();
        stopped.push_back(ticket);
    }
    cut_if_still_waiting(stopped);
}

void OperationRegistry::stop_all() {
    for (const std::shared_ptr<OperationTicket>& ticket : live_) ticket->stop();
    cut_if_still_waiting(live_);
}

void OperationRegistry::cut_running() {
    for (const std::shared_ptr<OperationTicket>& ticket : live_) {
        if (const std::shared_ptr<imap_service::Session> session = ticket->session()) {
            session->abort();
        }
    }
}

void OperationRegistry::cut_if_still_waiting(
    const std::vector<std::shared_ptr<OperationTicket>>& tickets) {
    if (!context_ || tickets.empty()) return;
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
