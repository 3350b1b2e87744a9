// The system credential store through QtKeychain: a real Secret Service under
// scripts/with-keyring.sh, and no service at all.
#include <QUuid>

#include "account/credential_store.h"
#include "gui_harness.h"

namespace {

TEST(KeychainStore, NoServiceCountsAsNoEntry) {
    // This test and the next read the same variable with opposite guards, so one process runs just
    // one of them and skips the other.
    if (!qEnvironmentVariableIsEmpty("POSTRAKE_KEYRING")) {
        // The keychain library settles on a backend once per process.
        GTEST_SKIP() << "this process has a Secret Service";
    }
    gui::application();
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The path names no socket, so connecting to the session bus fails. The address has to change
    // before the store is first used.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/postrake-test-bus");
    {
        KeychainStore store;
        EXPECT_FALSE(store.write(QStringLiteral("nobody@example.com"), QStringLiteral("pw")))
            << "a write without a store counted as kept";
        EXPECT_EQ(store.read(QStringLiteral("nobody@example.com")), std::nullopt);
        // Nothing is asserted here: removing without a service just has to return.
        store.remove(QStringLiteral("nobody@example.com"));
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

TEST(KeychainStore, WriteReadRemoveThroughTheSecretService) {
    if (qEnvironmentVariableIsEmpty("POSTRAKE_KEYRING")) {
        GTEST_SKIP() << "needs a Secret Service: run under scripts/with-keyring.sh";
    }
    gui::application();
    KeychainStore store;
    // A fresh UUID gives an address the keyring cannot already hold, which is what lets the first
    // read expect nothing.
    const QString account =
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@example.com");
    // The second address ends with the first one, so a lookup that matched only part of the key
    // would mix the two up.
    const QString other = QStringLiteral("other-") + account;
    EXPECT_EQ(store.read(account), std::nullopt);
    EXPECT_TRUE(store.write(account, QStringLiteral(u"p\u00e4ss w\u00f6rd \"\\")));
    EXPECT_TRUE(store.write(other, QStringLiteral("other")));
    EXPECT_EQ(store.read(account), QStringLiteral(u"p\u00e4ss w\u00f6rd \"\\"));
    // Writing to an existing entry replaces its value.
    EXPECT_TRUE(store.write(account, QStringLiteral("second")));
    EXPECT_EQ(store.read(account), QStringLiteral("second"));
    store.remove(account);
    EXPECT_EQ(store.read(account), std::nullopt);
    EXPECT_EQ(store.read(other), QStringLiteral("other")) << "entries are keyed by the address";
    store.remove(other);
}

}  // namespace
