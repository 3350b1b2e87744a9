/*
 * Runs login, folder role detection, account counting and folder selection against a live Dovecot
 * server. Each test gets its own fixture, whose SetUp starts the server before asking it for the
 * settings that login needs. The settings and the two folder roles belong to the service
 * namespace, not to a session, so SetUp writes them anew for every test. Failures are expected as
 * MailError, and the checks read its text.
 */
#include <gtest/gtest.h>

#include "mail/imap_service.h"
#include "support/dovecot_server.h"

namespace {

namespace svc = imap_service;

class DovecotSession : public testing::Test {
protected:
    void SetUp() override {
        server_.start();
        svc::set_server_settings(server_.settings());
        // Roles are preset because a test may read them without running detection, as the folder
        // selection test does. The All Mail value carries its own quotes because the name contains
        // a space.
        svc::_ALL_MAIL.set(QStringLiteral("\"[Gmail]/All Mail\""));
        svc::_TRASH.set(QStringLiteral("[Gmail]/Trash"));
    }

    std::unique_ptr<svc::Session> login() {
        return svc::connect(server_.user(), server_.password());
    }

    DovecotServer server_;
};

TEST_F(DovecotSession, WrongPasswordFailsWithTheServersText) {
    try {
        svc::connect(server_.user(), QStringLiteral("not the password"));
        FAIL() << "login accepted";
    } catch (const MailError& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("AUTHENTICATIONFAILED")))
            << error.text().toStdString();
    }
}

TEST_F(DovecotSession, LoginDetectsTheRolesAndCountsTheAccount) {
    QList<SeedMessage> messages;
    const auto add = [&](const char* folder, int count, int unseen) {
        for (int i = 0; i < count; ++i) {
            SeedMessage m;
            m.folder = QString::fromUtf8(folder);
            // The first messages are the unread ones: with 17 unseen, indexes 0 to 16 are unread
            // and 17 to 1233 read.
            m.seen = i >= unseen;
            messages.append(m);
        }
    };
    add("INBOX", 1234, 17);
    add("Work", 20, 5);  // unseen outside the inbox does not count as unread
    add("Sent", 3, 0);
    add("Spam", 4, 4);
    add("Trash", 6, 1);
    server_.seed(messages);

    // Detection overrides whatever an earlier account left.
    svc::_ALL_MAIL.set(QStringLiteral("Elsewhere"));
    svc::_TRASH.set(QStringLiteral("Elsewhere"));
    auto mail = login();
    EXPECT_EQ(svc::detect_all_mail_folder(*mail), QStringLiteral("\"[Gmail]/All Mail\""));
    EXPECT_EQ(svc::detect_trash_folder(*mail), QStringLiteral("[Gmail]/Trash"));
    // The total is 1257: the 4 messages in Spam and the 6 in Trash are left out.
    EXPECT_EQ(svc::get_stats(*mail), (svc::AccountStats{1234 + 20 + 3, 17}));
    EXPECT_EQ(svc::count_folder(*mail, svc::_TRASH.get()), 6);
    svc::logout(*mail);
    EXPECT_TRUE(mail->closed());
}

TEST_F(DovecotSession, SelectingFoldersThatCannotBeOpened) {
    auto mail = login();
    const QString cases[] = {QStringLiteral("\"[Gmail]/No Such Folder\""),
                             QStringLiteral("[Gmail]")};
    for (const QString& folder : cases) {
        try {
            svc::_select(*mail, folder);
            // Records the failure without leaving the test, so the second folder is still tried.
            ADD_FAILURE() << "selected " << folder.toStdString();
        } catch (const MailError& error) {
            EXPECT_TRUE(
                error.text().startsWith(QStringLiteral("Klasör açılamadı: ") + folder + u' '))
                << error.text().toStdString();
        }
    }
    // A refused selection leaves the session usable.
    EXPECT_NO_THROW(svc::_select(*mail, svc::_ALL_MAIL.get(), true));
}

}  // namespace
