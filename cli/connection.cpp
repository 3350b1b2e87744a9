/*
 * Signs in, hands the session to a run together with the callbacks that reconnect it, and lets
 * another thread break off what is under way. The session and an opening in progress share one
 * mutex, held to swap, copy or abort them but not while connecting or logging out. open() has to
 * succeed before run(), which takes the session held at that moment. Once cut() has set its flag
 * nothing clears it, so reopen() refuses from then on.
 */
#include "cli/connection.h"

#include <thread>

#include "cli/failure.h"
#include "cli/progress_output.h"
#include "jobs/report_lines.h"
#include "jobs/sign_in.h"
#include "mail/mail_error.h"
#include "text/translations.h"

namespace cli {

using translations::t;

Connection::Connection(QString account, QString password)
    : account_(std::move(account)), password_(std::move(password)) {}

Connection::~Connection() {
    password_.fill(u'\0');
}

void Connection::hold(std::shared_ptr<imap_service::Session> session,
                      std::shared_ptr<Opening> opening) {
    std::lock_guard lock(mutex_);
    // A null session keeps the one already held, while a null opening empties its slot:
    // hold(nullptr, opening) begins an attempt, hold(fresh, nullptr) completes it.
    if (session) session_ = std::move(session);
    opening_ = std::move(opening);
}

void Connection::open(const QString& lang) {
    auto opening = std::make_shared<Opening>();
    hold(nullptr, opening);
    try {
        jobs::SignedIn in = jobs::sign_in(account_, password_, *opening);
        imap_service::set_folder_roles(in.roles);
        hold(in.session, nullptr);
    } catch (const std::exception& error) {
        hold(nullptr, nullptr);
        const QString text = jobs::sign_in_failure(error);
        if (jobs::is_refusal(text)) {
            throw Failure{code::NO_LOGIN, t(lang, u"cli_sign_in_refused", {{u"e", text}})};
        }
        throw Failure{code::FAILED, t(lang, u"cli_sign_in_failed", {{u"e", text}})};
    }
}

std::shared_ptr<imap_service::Session> Connection::reopen() {
    const auto refused = [] {
        return FinalFailure(QStringLiteral("Stopped while reconnecting."),
                            QStringLiteral("op_stopped_reconnecting"), QString());
    };
    if (cut_.load()) throw refused();
    auto opening = std::make_shared<Opening>();
    hold(nullptr, opening);
    // A cut that came between the check and the hold still reaches this opening.
    if (cut_.load()) throw refused();
    std::shared_ptr<imap_service::Session> fresh =
        imap_service::connect(account_, password_, *opening);
    const imap_service::FolderRoles roles =
        imap_service::read_folder_roles(*fresh, imap_service::folder_roles());
    imap_service::set_folder_roles(roles);
    hold(fresh, nullptr);
    // A cut before the hold above found only the old session and the opening, not this session, so
    // it has to be aborted here.
    if (cut_.load()) {
        fresh->abort();
        throw refused();
    }
    return fresh;
}

jobs::Run Connection::run(std::function<bool()> stopped, Progress& progress, const QString& lang) {
    imap_service::Resilience resilience;
    // The callbacks keep this and progress by reference, so both must outlive the run.
    resilience.reopen = [this] { return reopen(); };
    // Gives false when stopped and true when the time is up. A wait of 120 ms sleeps about 50, 50
    // and 20 ms, asking stopped() before each.
    resilience.wait = [stopped](std::chrono::milliseconds time) {
        // Short steps, so a Ctrl+C ends the wait at once.
        const auto until = std::chrono::steady_clock::now() + time;
        for (;;) {
            if (stopped()) return false;
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return true;
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
        }
    };
    resilience.reconnecting = [&progress, lang](int attempt, int tries, std::chrono::seconds delay) {
        progress.note(t(lang, u"op_reconnecting",
                        {{u"s", static_cast<qsizetype>(delay.count())},
                         {u"n", attempt},
                         {u"of", tries}}));
    };
    resilience.slowed = [&progress](bool on) { progress.slowed(on); };
    std::shared_ptr<imap_service::Session> session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
    }
    return jobs::Run(session, std::move(stopped), std::move(resilience));
}

void Connection::cut() noexcept {
    // Set before locking: an opening stored after the aborts below is then caught by the check
    // that follows the hold in reopen().
    cut_.store(true);
    std::lock_guard lock(mutex_);
    if (session_) session_->abort();
    if (opening_) opening_->abort();
}

void Connection::close() noexcept {
    std::shared_ptr<imap_service::Session> session;
    {
        std::lock_guard lock(mutex_);
        // Logging out on a copy leaves the mutex free, so cut() can still abort the session
        // meanwhile.
        session = session_;
    }
    if (session && !session->closed()) imap_service::logout(*session);
}

}  // namespace cli
