/*
 * Plays scripted server conversations to the IMAP service functions and compares what they return,
 * what they leave in the process-wide folder roles and the text of the MailError they throw. Much
 * of it is table-driven: a row holds the server's bytes, a new ScriptedSession replays them, and
 * the calls run against that session's client. Command tags start again at A1 in a new session and
 * rise by one per command, so the calls in a test must come in the order its script lists them.
 * Folder names appear in two forms: plain, as the parser returns them, and as sent in a command,
 * as the roles hold them.
 */
#include <gtest/gtest.h>

#include "mail/imap_service.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;

// The roles are process-wide; each test starts from the values a fresh process has.
class RoleTest : public testing::Test {
protected:
    // The values are in the form a command sends: the all-mail name holds a blank and so carries
    // its own double quotes, while the other two need none. Tests that expect a default, or a
    // STATUS command naming the all-mail folder, rely on exactly these strings.
    void SetUp() override {
        svc::_ALL_MAIL.set(QStringLiteral("\"[Gmail]/All Mail\""));
        svc::_TRASH.set(QStringLiteral("[Gmail]/Trash"));
        svc::_SPAM.set(QStringLiteral("[Gmail]/Spam"));
    }
};

// The input is what follows "* LIST " in a reply: attribute list, delimiter, name. The result is
// the plain name, with the quotes taken off and blanks around the entry dropped. A literal marker
// such as {16} comes back here as ordinary text; it is in the detection table below that such an
// entry is expected to be passed over.
TEST(ParseFolderEntry, Table) {
    struct Case {
        QByteArray entry;
        // Without a value when the entry gives no name: empty input, attributes outside
        // parentheses, or nothing after the delimiter.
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
    // The rows have no names, so the entry itself is printed to tell which one failed.
    for (const Case& c : cases) {
        EXPECT_EQ(svc::_parse_folder_entry(c.entry), c.name) << c.entry.toStdString();
    }
}

// One reply is served to both detections, so a row covers the two roles together. Expected names
// are in the form a command sends, whatever form the server used: a quoted "[Gmail]/Trash" comes
// back bare, while "[Gmail]/Kosz na smieci" keeps its quotes because of the blanks.
TEST_F(RoleTest, DetectionTable) {
    struct Case {
        const char* name;
        // The whole answer, with the tagged line that ends it, written for the first command's
        // tag.
        QByteArray list_reply;
        // Expected both as the detection's return value and as the stored role. Because a row
        // starts from the defaults, a default here does not tell a role that was kept from one
        // that was reset; the tests that start from another account's names do.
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
        // GoogleTest runs SetUp once per test, not per row. Without this call a name stored by one
        // row, such as Bin, would be the starting value of the next.
        SetUp();
        // Each detection sends its own LIST.
        QByteArray trash_reply = c.list_reply;
        // The tagged line must carry the tag of the command it answers. The replacement touches
        // every "A1 " in the reply, so no folder name in the table may contain that text.
        trash_reply.replace("A1 ", "A2 ");
        ScriptedSession session(Script()
                                    .client("A1 LIST \"\" *\r\n")
                                    .server(c.list_reply)
                                    .client("A2 LIST \"\" *\r\n")
                                    .server(trash_reply));
        EXPECT_EQ(svc::detect_all_mail_folder(*session.client), c.all_mail);
        EXPECT_EQ(svc::detect_trash_folder(*session.client), c.trash);
        // Read after both detections have run, so this also shows that looking for the trash
        // folder leaves the all-mail role as it was.
        EXPECT_EQ(svc::_ALL_MAIL.get(), c.all_mail);
        EXPECT_EQ(svc::_TRASH.get(), c.trash);
        session.check();
    }
}

// The three roles as a login reads them from its two LISTs: each from its attribute, Gmail's
// English name where no entry carries it, whatever the roles were before.
TEST_F(RoleTest, ReadRolesTable) {
    // Carries all three attributes, so a row can serve it as either answer and show which roles
    // are taken from that answer.
    const QByteArray google_mail =
        "* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n"
        "* LIST (\\HasChildren \\Noselect) \"/\" \"[Google Mail]\"\r\n"
        "* LIST (\\All \\HasNoChildren) \"/\" \"[Google Mail]/All Mail\"\r\n"
        "* LIST (\\HasNoChildren \\Trash) \"/\" \"[Google Mail]/Bin\"\r\n"
        "* LIST (\\HasNoChildren \\Junk) \"/\" \"[Google Mail]/Spam\"\r\n"
        "TAG OK Success\r\n";
    // A name with a blank goes quoted, as every command sends it.
    const svc::FolderRoles google{u"\"[Google Mail]/All Mail\""_qs, u"\"[Google Mail]/Bin\""_qs,
                                  u"\"[Google Mail]/Spam\""_qs};
    // All three names differ from the defaults, so a role left over from before can be told from
    // one that fell back to its default.
    const svc::FolderRoles other_account{u"Archive"_qs, u"Papierkorb"_qs, u"Junk-E-Mail"_qs};
    struct Case {
        const char* name;
        svc::FolderRoles known;  // what the roles were before
        // Only the all-mail role comes from this answer. In the refused-list row it is a NO, and
        // the role stays Archive although the second answer does carry an \All entry.
        QByteArray first_list;   // the answers, "TAG" standing for the tag
        // Trash and spam both come from this one answer, so two LIST commands serve three roles.
        QByteArray second_list;
        svc::FolderRoles roles;
    } cases[] = {
        {"google_mail_names", svc::default_roles(), google_mail, google_mail, google},
        {"junk_among_other_attributes_in_any_case",
         svc::default_roles(),
         "TAG OK\r\n",
         "* LIST (\\Marked \\junk) \"/\" \"[Gmail]/Spam \\\"x\\\"\"\r\n"
         "* LIST (\\HasNoChildren \\Junk) \"/\" Later\r\nTAG OK\r\n",
         {u"\"[Gmail]/All Mail\""_qs, u"[Gmail]/Trash"_qs, u"\"[Gmail]/Spam \\\"x\\\"\""_qs}},
        // A folder named like a role is none: only the attribute names one.
        {"spam_by_name_only_is_no_spam_folder",
         other_account,
         "* LIST (\\All) \"/\" \"[Gmail]/All Mail\"\r\nTAG OK\r\n",
         "* LIST (\\HasNoChildren) \"/\" \"Junk\"\r\n* LIST (\\Trash) \"/\" Bin\r\nTAG OK\r\n",
         {u"\"[Gmail]/All Mail\""_qs, u"Bin"_qs, u"[Gmail]/Spam"_qs}},
        {"no_attribute_at_all_gives_the_defaults_not_the_account_before", other_account,
         "* LIST () \"/\" INBOX\r\nTAG OK\r\n", "* LIST () \"/\" INBOX\r\nTAG OK\r\n",
         svc::default_roles()},
        // A refusal tells nothing of the folders: what was known stays.
        {"refused_list_keeps_what_was_known",
         other_account,
         "TAG NO [UNAVAILABLE] later\r\n",
         google_mail,
         {u"Archive"_qs, google.trash, google.spam}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same roles are stored and passed as the argument. Where the result differs from
        // them, as when spam goes from Junk-E-Mail back to [Gmail]/Spam, the later look at the
        // stored roles proves that reading did not write them.
        svc::set_folder_roles(c.known);
        // The replies are copied before the tag is put in, because replace() changes the array it
        // is called on and the row is const.
        ScriptedSession session(Script()
                                    .client("A1 LIST \"\" *\r\n")
                                    .server(QByteArray(c.first_list).replace("TAG", "A1"))
                                    .client("A2 LIST \"\" *\r\n")
                                    .server(QByteArray(c.second_list).replace("TAG", "A2")));
        EXPECT_EQ(svc::read_folder_roles(*session.client, c.known), c.roles);
        // Reading puts nothing in use: the login does, once its session is the one in use.
        EXPECT_EQ(svc::folder_roles(), c.known);
        session.check();
    }
}

// A second login, to an account whose server names no all-mail, trash or spam folder, never
// keeps the first account's: every role is read afresh.
TEST_F(RoleTest, ASecondLoginWithoutTheAttributesKeepsNothingOfTheFirst) {
    // The names are all different from the defaults, so that anything surviving into the second
    // session would show.
    ScriptedSession first(
        Script()
            .client("A1 LIST \"\" *\r\n")
            .server("* LIST (\\All) \"/\" \"[Gmail]/Alle Nachrichten\"\r\nA1 OK\r\n")
            .client("A2 LIST \"\" *\r\n")
            .server("* LIST (\\Trash) \"/\" \"[Gmail]/Papierkorb\"\r\n"
                    "* LIST (\\Junk) \"/\" \"[Gmail]/Spam-Ordner\"\r\nA2 OK\r\n"));
    EXPECT_EQ(svc::detect_all_mail_folder(*first.client), u"\"[Gmail]/Alle Nachrichten\""_qs);
    EXPECT_EQ(svc::detect_trash_folder(*first.client), u"[Gmail]/Papierkorb"_qs);
    // No call asks for the spam folder by itself: detect_trash_folder stores it too, from the
    // \Junk entry in the same LIST answer.
    EXPECT_EQ(svc::_SPAM.get(), u"[Gmail]/Spam-Ordner"_qs);
    ScriptedSession second(Script()
                               .client("A1 LIST \"\" *\r\n")
                               .server("* LIST () \"/\" INBOX\r\nA1 OK\r\n")
                               .client("A2 LIST \"\" *\r\n")
                               .server("* LIST () \"/\" INBOX\r\nA2 OK\r\n"));
    // At this point the role still holds "[Gmail]/Alle Nachrichten". A LIST that ends in OK
    // without the attribute brings the default back, unlike a refused LIST, which keeps the known
    // value.
    EXPECT_EQ(svc::detect_all_mail_folder(*second.client), u"\"[Gmail]/All Mail\""_qs);
    EXPECT_EQ(svc::detect_trash_folder(*second.client), u"[Gmail]/Trash"_qs);
    // Compares all three roles at once, and so covers spam, which was also set during the first
    // login.
    EXPECT_EQ(svc::folder_roles(), svc::default_roles());
    first.check();
    second.check();
}

// A list that a server sends (capabilities, STATUS items, LIST attributes) may hold
// MAX_LIST_WORDS words and no more: a reply of countless one-letter words fails instead of
// costing many times its size.
TEST_F(RoleTest, ListWordsTable) {
    // Each word brings its own leading blank, so the result can be appended straight after
    // CAPABILITY or after another item.
    const auto words = [](qsizetype n) {
        QByteArray bytes;
        for (qsizetype i = 0; i < n; ++i) bytes += " X";
        return bytes;
    };
    // The limit is spelled out in this text and in the word counts of the rows, so a change to
    // MAX_LIST_WORDS has to be followed in both.
    const QString too_many = u"The server sent a list of more than 1000 words."_qs;
    const QByteArray status = "A1 STATUS \"[Gmail]/All Mail\" (MESSAGES)\r\n";
    // get_stats sends two STATUS commands, so a row in which the first succeeds must script the
    // second as well. In the row over the cap the first one throws, and the script ends there.
    const auto stats = [](ImapClient& mail) { return QString::number(svc::get_stats(mail).total); };
    // The size counts repeated words too: a thousand times X gives 1000. After a login whose OK
    // carried a capability code, no CAPABILITY command is sent; without one, the call sends it
    // itself.
    const auto capabilities = [](ImapClient& mail) {
        return QString::number(svc::_known_capabilities(mail).size());
    };
    // The counts include the words written out in the reply. MESSAGES and 5 plus 998 make 1000 and
    // pass, plus 999 they make 1001 and fail; \All plus 1000 is likewise one too many.
    struct Case {
        const char* name;
        Script script;
        // Gives its result as text, so that a success and a failure can be compared through the
        // same field.
        std::function<QString(ImapClient&)> run;
        QString outcome;  // what run gives, or the failure's text
    } cases[] = {
        {"capability_code_at_the_cap",
         Script()
             .client("A1 LOGIN \"u\" \"p\"\r\n")
             .server("A1 OK [CAPABILITY" + words(1000) + "] in\r\n"),
         [&](ImapClient& mail) {
             svc::login(mail, u"u"_qs, u"p"_qs);
             return capabilities(mail);
         },
         u"1000"_qs},
        {"capability_code_over_the_cap",
         Script()
             .client("A1 LOGIN \"u\" \"p\"\r\n")
             .server("A1 OK [CAPABILITY" + words(1001) + "] in\r\n"),
         [](ImapClient& mail) {
             // The failure must come out of login itself. If it returned normally, the empty
             // string below would not match the expected text.
             svc::login(mail, u"u"_qs, u"p"_qs);
             return QString();
         },
         too_many},
        {"capability_response_over_the_cap",
         Script()
             .client("A1 CAPABILITY\r\n")
             .server("* CAPABILITY" + words(1001) + "\r\nA1 OK\r\n"),
         capabilities, too_many},
        {"status_items_at_the_cap",
         Script()
             .client(status)
             .server("* STATUS \"[Gmail]/All Mail\" (MESSAGES 5" + words(998) + ")\r\nA1 OK\r\n")
             .client("A2 STATUS INBOX (UNSEEN)\r\n")
             .server("A2 OK\r\n"),
         stats, u"5"_qs},
        {"status_items_over_the_cap",
         Script().client(status).server("* STATUS \"[Gmail]/All Mail\" (MESSAGES 5" + words(999) +
                                        ")\r\nA1 OK\r\n"),
         stats, too_many},
        {"list_attributes_over_the_cap",
         Script()
             .client("A1 LIST \"\" *\r\n")
             .server("* LIST (\\All" + words(1000) + ") \"/\" Archive\r\nA1 OK\r\n"),
         [](ImapClient& mail) { return svc::detect_all_mail_folder(mail); }, too_many},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.script);
        QString outcome;
        try {
            outcome = c.run(*session.client);
        } catch (const MailError& error) {
            outcome = error.text();
        }
        EXPECT_EQ(outcome, c.outcome);
        session.check();
    }
}

// BAD is treated differently from NO: a refused LIST keeps the known role and returns it, whereas
// BAD ends in a MailError.
TEST_F(RoleTest, ListRejectedAsBadFails) {
    ScriptedSession session(Script().client("A1 LIST \"\" *\r\n").server("A1 BAD no\r\n"));
    EXPECT_THROW(svc::detect_all_mail_folder(*session.client), MailError);
    session.check();
}

// The total comes from the all-mail folder and the unseen count from INBOX, and one can be absent
// without harming the other: a NO to the first command gives 0 and the second is still sent. A
// STATUS line counts only for the folder asked about, with INBOX matched in any case, so the 9
// messages of Sent Mail leave the total at 0.
TEST_F(RoleTest, StatsTable) {
    struct Case {
        const char* name;
        QByteArray all_reply;
        QByteArray inbox_reply;
        // The total first, then the unseen count.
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
        // The first command names the default all-mail folder that SetUp stored; get_stats takes
        // the name from the role, not from an argument.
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
    // Twenty nines exceed even an unsigned 64-bit integer, whose largest value is
    // 18446744073709551615. Only one command is scripted because this failure, unlike a NO, stops
    // get_stats before it asks about INBOX.
    ScriptedSession session(
        Script()
            .client("A1 STATUS \"[Gmail]/All Mail\" (MESSAGES)\r\n")
            .server("* STATUS \"[Gmail]/All Mail\" (MESSAGES 99999999999999999999)\r\nA1 OK\r\n"));
    try {
        svc::get_stats(*session.client);
        // Unlike FAIL(), this does not return from the test, so the session is still checked
        // afterwards.
        ADD_FAILURE() << "no failure";
    } catch (const MailError& error) {
        EXPECT_EQ(error.text(),
                  u"The server sent a count too large to read: 99999999999999999999"_qs);
    }
    session.check();
}

// The folder is passed in the form a command sends, with its quotes, and goes out unchanged; the
// error text shows it in that same form, followed by the server's response code and words in
// parentheses. No role is read, so the fixture is not needed.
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
                      "Klasör açılamadı: \"[Gmail]/No Such\" ([NONEXISTENT] Unknown Mailbox)"));
    }
    // The third argument turns SELECT into EXAMINE, which opens the folder read-only. Running it
    // on the same session also shows that a refused folder leaves the connection usable.
    EXPECT_NO_THROW(svc::_select(*session.client, QStringLiteral("INBOX"), true));
    session.check();
}

// The two failures must stay distinguishable: with a NO the server's own word "gone" is dropped
// for the fixed sentence, while a closed stream passes the client's error on unchanged.
TEST(NoopCheck, RefusalGivesTheFixedTextAndBrokenStreamTheClientsText) {
    ScriptedSession refused(Script().client("A1 NOOP\r\n").server("A1 NO gone\r\n"));
    try {
        svc::_noop_check(*refused.client);
        FAIL();
    } catch (const MailError& error) {
        EXPECT_EQ(error.text(),
                  QStringLiteral("Sunucu bağlantısı koptu; lütfen yeniden bağlanın."));
    }
    // The stream ends after the command with no tagged answer, so there is no refusal to
    // translate.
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
    // Success is simply returning without a throw. The OK carries no capability code, and login
    // still sends nothing further: the next command scripted is the second LOGIN, tagged A2.
    svc::login(*session.client, QStringLiteral("me@example.com"),
               QStringLiteral(" pa\"ss\\ word "));
    try {
        svc::login(*session.client, QStringLiteral("me@example.com"), QStringLiteral("x"));
        FAIL();
    } catch (const MailError& error) {
        // The text is the server's own, response code included, with only the tag and the NO
        // removed.
        EXPECT_EQ(error.text(),
                  QStringLiteral("[AUTHENTICATIONFAILED] Invalid credentials (Failure)"));
    }
    session.check();
}

}  // namespace
