/*
 * Runs each keychain request as a QtKeychain job on a thread that belongs to the store, while the
 * calling thread blocks on a future. A request is queued to context_, the job starts there, and
 * its finished signal fills the promise the caller waits for. An error or a timeout comes back as
 * the failure value, not as an exception.
 */
#include "account/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QMetaObject>
#include <QThread>
#include <future>
#include <mutex>

namespace {

// Qt hands a queued call to the store's thread through its own futex-based locks, which
// ThreadSanitizer cannot see; taking this mutex on both sides of the handover makes the
// ordering visible to it. It is held only around the queueing.
std::mutex& handover_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Starts the job on the store's thread and waits for its result.
template <typename Job, typename Result, typename Setup, typename Finish>
Result run_job(QObject* context, Result failed, Setup setup, Finish finish) {
    // Shared with the queued call, because a caller that times out returns while the job may still
    // finish and set the value. The setup and finish steps are copied for the same reason.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    std::unique_lock handover(handover_mutex());
    QMetaObject::invokeMethod(
        context,
        [promise, setup, finish] {
            { std::lock_guard handed_over(handover_mutex()); }
            auto* job = new Job(KeychainStore::SERVICE.toString());
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            setup(*job);
            // Connected before start, so the end of the job cannot be missed.
            QObject::connect(job, &QKeychain::Job::finished, job,
                             [promise, finish, job] { promise->set_value(finish(*job)); });
            job->start();
        },
        Qt::QueuedConnection);
    // Released before the wait; the queued call takes this mutex first and would otherwise be
    // stuck until the timeout.
    handover.unlock();
    // Giving up does not cancel the job, so a write reported as failed may still take effect
    // later.
    if (answer.wait_for(KeychainStore::TIMEOUT) != std::future_status::ready) return failed;
    return answer.get();
}

}  // namespace

KeychainStore::KeychainStore() : thread_(std::make_unique<QThread>()), context_(new QObject) {
    thread_->setObjectName(QStringLiteral("credential store"));
    context_->moveToThread(thread_.get());
    // context_ lives on the thread, so it is deleted there as the thread ends, not by the
    // destructor.
    QObject::connect(thread_.get(), &QThread::finished, context_, &QObject::deleteLater);
    thread_->start();
}

KeychainStore::~KeychainStore() {
    thread_->quit();
    thread_->wait();
}

std::optional<QString> KeychainStore::read(const QString& account) {
    return run_job<QKeychain::ReadPasswordJob>(
        context_, std::optional<QString>(),
        [account](QKeychain::ReadPasswordJob& job) { job.setKey(account); },
        [](QKeychain::ReadPasswordJob& job) -> std::optional<QString> {
            if (job.error() != QKeychain::NoError) return std::nullopt;
            return job.textData();
        });
}

bool KeychainStore::write(const QString& account, const QString& password) {
    return run_job<QKeychain::WritePasswordJob>(
        context_, false,
        [account, password](QKeychain::WritePasswordJob& job) {
            job.setKey(account);
            job.setTextData(password);
        },
        [](QKeychain::WritePasswordJob& job) { return job.error() == QKeychain::NoError; });
}

void KeychainStore::remove(const QString& account) {
    run_job<QKeychain::DeletePasswordJob>(
        context_, false, [account](QKeychain::DeletePasswordJob& job) { job.setKey(account); },
        [](QKeychain::DeletePasswordJob& job) { return job.error() == QKeychain::NoError; });
}
