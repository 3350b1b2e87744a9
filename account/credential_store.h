#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <memory>
#include <optional>

class QObject;
class QThread;

// One remembered app password per entry name. Every call blocks until the store has answered
// and may be made from any thread. A failed read counts as no entry and a failed removal is
// ignored; a write says whether the store confirmed it.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual std::optional<QString> read(const QString& account) = 0;
    virtual bool write(const QString& account, const QString& password) = 0;
    virtual void remove(const QString& account) = 0;
};

// The operating system's store (Secret Service, Windows Credential Manager, macOS Keychain)
// through QtKeychain, never its plain-text fallback. QtKeychain's jobs need an event loop, so
// they run on a thread of this store's own and callers wait for the answer without spinning an
// event loop of theirs: no queued window update can run in the middle of a caller's work.
class KeychainStore final : public CredentialStore {
public:
    // Entries are named by this service and keyed by the account address.
    static constexpr QStringView SERVICE = u"Postrake";
    // A store that does not answer in time counts as failed, so a stuck service never hangs
    // the window.
    static constexpr std::chrono::seconds TIMEOUT{10};

    KeychainStore();
    ~KeychainStore() override;

    std::optional<QString> read(const QString& account) override;
    bool write(const QString& account, const QString& password) override;
    void remove(const QString& account) override;

private:
    std::unique_ptr<QThread> thread_;
    QObject* context_;  // lives on thread_; the jobs are started from it
};
