#include <gtest/gtest.h>

#include "mail/imap_service.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;

// The roles are process-wide; each test starts from the values a fresh process has.
class RoleTest : public testing::Test {
protected:
    void SetUp() override {
        svc::_ALL_MAIL.set(QStringLiteral("\"[Gmail]/All Mail\""));
        svc::_TRASH.set(QStringLiteral("[Gmail]/Trash"));
    }
};

TEST(ParseFolderEntry, Table) {
    struct Case {
        QByteArray entry;
        std::optional<QString> name;
    } cases[] = {
        {R"((\HasNoChildren \All) "/" "[Gmail]/All Mail")", QStringLiteral("[Gmail]/All Mail")},
        {R"((\HasNoChildren \Trash) "/" [Gmail]/Trash)", QStringLiteral("[Gmail]/Trash")},
        {R"((\HasNoChildren) NIL INBOX)", QStringLiteral("INBOX")},
        {R"((\Noselect) NIL "Foo Bar")", QStringLiteral("Foo Bar")},
        {"  (\\Trash) \".\" \"Kosz\"  \r\n", QStringLiteral("Kosz")},
        // A quoted name is unescaped: \" is " and \\ is \.
        {R"(() "/" "a\"b")", QStringLiteral("a\"b")},
        {R"(() "/" "a\\b\\")", QStringLiteral("a\\b\\")},
        // A bare name loses the double quotes at its ends only.
        {R"(() "/" "odd)", QStringLiteral("odd")},
        {R"(() "/" ab"c")", QStringLiteral("ab\"c")},
        // Modified UTF-7 is kept undecoded.
        {R"((\Trash) "/" "[Gmail]/&AMk-l&AOk-ments supprim&AOk-s")",
         QStringLiteral("[Gmail]/&AMk-l&AOk-ments supprim&AOk-s")},
        {R"((\All) "/" {16})", QStringLiteral("{16}")},
        {"", std::nullopt},
        {R"(\All "/" "x")", std::nullopt},
        {R"((\All) "/")", std::nullopt},
        {R"((\All) "/" )", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svc::_parse_folder_entry(c.entry), c.name) << c.entry.toStdString();
    }
}

TEST_F(RoleTest, DetectionTable) {
    struct Case {
        const char* name;
        QByteArray list_reply;
        QString all_mail;
        QString trash;
    } cases[] = {
        {"gmail_layout",
         "* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n"
         "* LIST (\\HasChildren \\Noselect) \"/\" \"[Gmail]\"\r\n"
         "* LIST (\\All \\HasNoChildren) \"/\" \"[Gmail]/All Mail\"\r\n"
         "* LIST (\\HasNoChildren \\Trash) \"/\" \"[Gmail]/Trash\"\r\n"
         "A1 OK Success\r\n",
         QStringLiteral("\"[Gmail]/All Mail\""), QStringLiteral("[Gmail]/Trash")},
        {"localised_trash_bare_names",
         "* LIST (\\All) \"/\" [Gmail]/Wszystkie\r\n"
         "* LIST (\\Trash) \"/\" \"[Gmail]/Kosz na smieci\"\r\n"
         "A1 OK\r\n",
         QStringLiteral("[Gmail]/Wszystkie"), QStringLiteral("\"[Gmail]/Kosz na smieci\"")},
        {"no_qualifying_entry_keeps_value", "* LIST () \"/\" INBOX\r\nA1 OK\r\n",
         QStringLiteral("\"[Gmail]/All Mail\""), QStringLiteral("[Gmail]/Trash")},
        {"list_refused_keeps_value", "A1 NO [UNAVAILABLE] try later\r\n",
         QStringLiteral("\"[Gmail]/All Mail\""), QStringLiteral("[Gmail]/Trash")},
        {"name_sent_as_literal_is_skipped",
         "* LIST (\\All) \"/\" {8}\r\nAll Mail\r\n"
         "* LIST (\\Trash) NIL {5}\r\nTrash\r\n"
         "* LIST (\\Trash) NIL Bin\r\n"
         "A1 OK\r\n",
         QStringLiteral("\"[Gmail]/All Mail\""), QStringLiteral("Bin")},
        // Only the attribute list names a role, token by token: a mailbox whose name holds
        // "\\Trash" or "\\All" (even in parentheses) is never taken for one.
        {"role_words_in_names_are_not_roles",
         "* LIST () \"/\" \"Labels/\\Allegro\"\r\n"
         "* LIST (\\HasNoChildren) \"/\" \"Old \\Trash\"\r\n"
         "* LIST (\\HasNoChildren) \"/\" \"(\\Trash) \\All\"\r\n"
         "* LIST (\\HasNoChildren) \"/\" Old\\Trash\r\n"
         "* LIST (\\AllMail \\Trashed) \"/\" Lookalike\r\n"
         "* LIST (\\HasNoChildren \\All) \"/\" \"[Gmail]/All Mail\"\r\n"
         "* LIST (\\trash \\HasNoChildren) \"/\" \"[Gmail]/Trash\"\r\n"
         "A1 OK\r\n",
         QStringLiteral("\"[Gmail]/All Mail\""), QStringLiteral("[Gmail]/Trash")},
        {"first_entry_with_the_attribute_wins",
         "* LIST (\\All) \"/\" \"[Gmail]/All Mail\"\r\n"
         "* LIST (\\Trash) \"/\" \"Old\\Trash\"\r\n"
         "* LIST (\\Trash) \"/\" \"[Gmail]/Trash\"\r\n"
         "A1 OK\r\n",
         // A name holding a backslash goes back quoted, the backslash escaped.
         QStringLiteral("\"[Gmail]/All Mail\""), QStringLiteral("\"Old\\\\Trash\"")},
        // Unsolicited news of the selected folder is no LIST entry, whatever it holds.
        {"unsolicited_lines_between_entries",
         "* 12 EXISTS\r\n* 4 FETCH (FLAGS (\\All \\Trash))\r\n"
         "* LIST (\\All) \"/\" \"[Gmail]/All Mail\"\r\n* 1 RECENT\r\n* 2 EXPUNGE\r\n"
         "* LIST (\\Trash) \"/\" \"[Gmail]/Bin\"\r\nA1 OK\r\n",
         QStringLiteral("\"[Gmail]/All Mail\""), QStringLiteral("[Gmail]/Bin")},
        {"entry_without_a_name_is_passed_over",
         "* LIST \\All broken\r\n* LIST (\\All) NIL Archive\r\nA1 OK\r\n",
         QStringLiteral("Archive"), QStringLiteral("[Gmail]/Trash")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Each detection sends its own LIST.
        QByteArray trash_reply = c.list_reply;
        trash_reply.replace("A1 ", "A2 ");
        ScriptedSession session(Script()
                                    .client("A1 LIST \"\" *\r\n")
                                    .server(c.list_reply)
                                    .client("A2 LIST \"\" *\r\n")
                                    .server(trash_reply));
        EXPECT_EQ(svc::detect_all_mail_folder(*session.client), c.all_mail);
        EXPECT_EQ(svc::detect_trash_folder(*session.client), c.trash);
        EXPECT_EQ(svc::_ALL_MAIL.get(), c.all_mail);
        EXPECT_EQ(svc::_TRASH.get(), c.trash);
        session.check();
    }
}

TEST_F(RoleTest, AnEarlierDetectionSurvivesALaterAccountWithoutTheFolder) {
    ScriptedSession first(
        Script()
            .client("A1 LIST \"\" *\r\n")
            .server("* LIST (\\All) \"/\" \"[Gmail]/Alle Nachrichten\"\r\nA1 OK\r\n"));
    svc::detect_all_mail_folder(*first.client);
    ScriptedSession second(
        Script().client("A1 LIST \"\" *\r\n").server("* LIST () \"/\" INBOX\r\nA1 OK\r\n"));
    EXPECT_EQ(svc::detect_all_mail_folder(*second.client),
              QStringLiteral("\"[Gmail]/Alle Nachrichten\""));
    first.check();
    second.check();
}

TEST_F(RoleTest, ListRejectedAsBadFails) {
    ScriptedSession session(Script().client("A1 LIST \"\" *\r\n").server("A1 BAD no\r\n"));
    EXPECT_THROW(svc::detect_all_mail_folder(*session.client), MailError);
    session.check();
}

TEST_F(RoleTest, StatsTable) {
    struct Case {
        const char* name;
        QByteArray all_reply;
        QByteArray inbox_reply;
        svc::AccountStats stats;
    } cases[] = {
        {"counts",
         "* STATUS \"[Gmail]/All Mail\" (MESSAGES 12345)\r\nA1 OK\r\n",
         "* STATUS INBOX (UNSEEN 17)\r\nA2 OK\r\n",
         {12345, 17}},
        {"all_mail_refused",
         "A1 NO [NONEXISTENT] no such folder\r\n",
         "* STATUS INBOX (UNSEEN 3)\r\nA2 OK\r\n",
         {0, 3}},
        {"no_number", "* STATUS x (MESSAGES)\r\nA1 OK\r\n", "A2 OK\r\n", {0, 0}},
        // New mail in the selected folder announced ahead of the count is not the count.
        {"exists_ahead_of_status",
         "* 4312 EXISTS\r\n* STATUS \"[Gmail]/All Mail\" (MESSAGES 12)\r\nA1 OK\r\n",
         "* 3 EXPUNGE\r\n* 1 RECENT\r\n* 2 FETCH (FLAGS (\\Seen))\r\n"
         "* STATUS inbox (UNSEEN 4)\r\nA2 OK\r\n",
         {12, 4}},
        {"status_of_another_folder_only",
         "* STATUS \"[Gmail]/Sent Mail\" (MESSAGES 9)\r\nA1 OK\r\n",
         "* STATUS INBOX (MESSAGES 2 UNSEEN 5)\r\nA2 OK\r\n",
         {0, 5}},
        {"first_data_item_only",
         "* STATUS \"[Gmail]/All Mail\" (MESSAGES 5)\r\n* STATUS y (MESSAGES 9)\r\nA1 OK\r\n",
         "* STATUS INBOX (UNSEEN 0)\r\nA2 OK\r\n",
         {5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(Script()
                                    .client("A1 STATUS \"[Gmail]/All Mail\" (MESSAGES)\r\n")
                                    .server(c.all_reply)
                                    .client("A2 STATUS INBOX (UNSEEN)\r\n")
                                    .server(c.inbox_reply));
        EXPECT_EQ(svc::get_stats(*session.client), c.stats);
        session.check();
    }
}

// A count beyond what any mailbox holds is a failure, never a wrapped number.
TEST_F(RoleTest, CountTooLargeToReadFails) {
    ScriptedSession session(
        Script()
            .client("A1 STATUS \"[Gmail]/All Mail\" (MESSAGES)\r\n")
            .server("* STATUS \"[Gmail]/All Mail\" (MESSAGES 99999999999999999999)\r\nA1 OK\r\n"));
    try {
        svc::get_stats(*session.client);
        ADD_FAILURE() << "no failure";
    } catch (const MailError& error) {
        EXPECT_EQ(error.text(),
                  u"The server sent a count too large to read: 99999999999999999999"_qs);
    }
    session.check();
}

TEST(Select, RefusalNamesTheFolderAsSentWithTheServersData) {
    ScriptedSession session(Script()
                                .client("A1 SELECT \"[Gmail]/No Such\"\r\n")
                                .server("A1 NO [NONEXISTENT] Unknown Mailbox\r\n")
                                .client("A2 EXAMINE INBOX\r\n")
                                .server("* 3 EXISTS\r\nA2 OK [READ-ONLY]\r\n"));
    try {
        svc::_select(*session.client, QStringLiteral("\"[Gmail]/No Such\""));
        FAIL();
    } catch (const MailError& error) {
        EXPECT_EQ(error.text(),
                  QStringLiteral(
                      "Klasor acilamadi: \"[Gmail]/No Such\" ([NONEXISTENT] Unknown Mailbox)"));
    }
    EXPECT_NO_THROW(svc::_select(*session.client, QStringLiteral("INBOX"), true));
    session.check();
}

TEST(NoopCheck, RefusalGivesTheFixedTextAndBrokenStreamTheClientsText) {
    ScriptedSession refused(Script().client("A1 NOOP\r\n").server("A1 NO gone\r\n"));
    try {
        svc::_noop_check(*refused.client);
        FAIL();
    } catch (const MailError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("IMAP baglantisi koptu, lutfen yeniden baglanin."));
    }
    ScriptedSession broken(Script().client("A1 NOOP\r\n").close());
    try {
        svc::_noop_check(*broken.client);
        FAIL();
    } catch (const MailError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("The server closed the connection."));
    }
    refused.check();
    broken.check();
}

TEST(Login, PasswordWithQuotesBackslashesAndBlanksArrivesIntact) {
    ScriptedSession session(
        Script()
            .client("A1 LOGIN \"me@example.com\" \" pa\\\"ss\\\\ word \"\r\n")
            .server("A1 OK authenticated\r\n")
            .client("A2 LOGIN \"me@example.com\" \"x\"\r\n")
            .server("A2 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)\r\n"));
    svc::login(*session.client, QStringLiteral("me@example.com"),
               QStringLiteral(" pa\"ss\\ word "));
    try {
        svc::login(*session.client, QStringLiteral("me@example.com"), QStringLiteral("x"));
        FAIL();
    } catch (const MailError& error) {
        EXPECT_EQ(error.text(),
                  QStringLiteral("[AUTHENTICATIONFAILED] Invalid credentials (Failure)"));
    }
    session.check();
}

}  // namespace
