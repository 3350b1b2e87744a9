// The account's storage: GETQUOTAROOT INBOX, sent only where the server offers QUOTA, and read
// for INBOX's own roots and the STORAGE resource alone.
#include <gtest/gtest.h>

#include "mail/imap_service.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;

// The login is the session's first command and takes tag A1, so what follows it in a script starts
// at A2. The bytes have to match what log_in sends, quotes and CRLF included.
const QByteArray LOGIN = "A1 LOGIN \"me@example.com\" \"secret\"\r\n";
// STORAGE figures travel in units of 1024 octets, while the expected values are in bytes: STORAGE
// 10 100 becomes 10240 and 102400. The type is 64-bit because 15728640 * 1024 is 16106127360, more
// than 32 bits hold.
constexpr qint64 KiB = 1024;

// Has to run before get_storage, since the login's reply may already carry the capabilities that
// decide whether the quota is asked for at all.
void log_in(ImapClient& client) {
    svc::login(client, QStringLiteral("me@example.com"), QStringLiteral("secret"));
}

// Each row plays one login and one get_storage. A quota that is not offered, refused, out of range
// or reported for something else gives the same empty result, never an exception or a zero figure.
TEST(Storage, Table) {
    struct Case {
        const char* name;
        // Decides the tags that follow. With capabilities in the reply the quota request is A2; a
        // bare "A1 OK Logged in" makes the client ask for them as A2 and pushes the quota request
        // to A3.
        QByteArray login_reply;
        // What follows the login, client and server bytes in turn; empty when nothing is sent.
        QList<QByteArray> exchange;
        // Usage first, then limit, in the order of the wire.
        std::optional<svc::Storage> storage;
    } cases[] = {
        {"answered as Gmail does: capabilities after LOGIN, the root named \"\"",
         "* CAPABILITY IMAP4rev1 UNSELECT QUOTA UIDPLUS\r\nA1 OK me@example.com authenticated\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n",
          "* QUOTAROOT \"INBOX\" \"\"\r\n* QUOTA \"\" (STORAGE 1048576 15728640)\r\nA2 OK "
          "Success\r\n"},
         svc::Storage{1048576 * KiB, 15728640 * KiB}},
        {"answered as Dovecot does: capabilities in the login's code, another resource beside",
         "A1 OK [CAPABILITY IMAP4rev1 LITERAL+ QUOTA] Logged in\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n",
          "* QUOTAROOT INBOX \"User quota\"\r\n"
          "* QUOTA \"User quota\" (MESSAGE 3 1000 STORAGE 10 100)\r\nA2 OK Getquotaroot "
          "completed\r\n"},
         svc::Storage{10 * KiB, 100 * KiB}},
        {"absent: the login's capabilities have no QUOTA, nothing is sent",
         "A1 OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in\r\n",
         {},
         std::nullopt},
        {"absent: capabilities unknown after the login are asked, and have no QUOTA",
         "A1 OK Logged in\r\n",
         {"A2 CAPABILITY\r\n", "* CAPABILITY IMAP4rev1 UIDPLUS QUOTA=RES-STORAGE\r\nA2 OK\r\n"},
         std::nullopt},
        {"capabilities unknown after the login are asked, then the quota",
         "A1 OK Logged in\r\n",
         {"A2 CAPABILITY\r\n", "* CAPABILITY IMAP4rev1 quota\r\nA2 OK\r\n",
          "A3 GETQUOTAROOT INBOX\r\n",
          "* QUOTAROOT INBOX \"\"\r\n* QUOTA \"\" (STORAGE 5 10)\r\nA3 OK\r\n"},
         svc::Storage{5 * KiB, 10 * KiB}},
        {"refused with NO",
         "A1 OK [CAPABILITY IMAP4rev1 QUOTA] Logged in\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n", "A2 NO [UNAVAILABLE] Quota not available\r\n"},
         std::nullopt},
        {"rejected with BAD",
         "A1 OK [CAPABILITY IMAP4rev1 QUOTA] Logged in\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n", "A2 BAD Unknown command\r\n"},
         std::nullopt},
        {"unsolicited lines among its answers are passed over",
         "A1 OK [CAPABILITY IMAP4rev1 QUOTA] Logged in\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n",
          "* 4 EXISTS\r\n* QUOTAROOT INBOX \"\"\r\n* 3 EXPUNGE\r\n* 2 FETCH (FLAGS (\\Seen))\r\n"
          "* 1 RECENT\r\n* QUOTA \"\" (STORAGE 512 1024)\r\nA2 OK\r\n"},
         svc::Storage{512 * KiB, 1024 * KiB}},
        {"a QUOTA of another root is passed over",
         "A1 OK [CAPABILITY IMAP4rev1 QUOTA] Logged in\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n",
          "* QUOTAROOT INBOX \"\"\r\n* QUOTA other (STORAGE 1 2)\r\n"
          "* QUOTA \"\" (STORAGE 7 9)\r\nA2 OK\r\n"},
         svc::Storage{7 * KiB, 9 * KiB}},
        {"only another root reports: not reported",
         "A1 OK [CAPABILITY IMAP4rev1 QUOTA] Logged in\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n",
          "* QUOTAROOT INBOX \"\"\r\n* QUOTA \"other\" (STORAGE 1 2)\r\nA2 OK\r\n"},
         std::nullopt},
        {"roots of another mailbox are not INBOX's",
         "A1 OK [CAPABILITY IMAP4rev1 QUOTA] Logged in\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n",
          "* QUOTAROOT Sent x\r\n* QUOTA x (STORAGE 1 2)\r\nA2 OK\r\n"},
         std::nullopt},
        {"only the STORAGE resource counts",
         "A1 OK [CAPABILITY IMAP4rev1 QUOTA] Logged in\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n",
          "* QUOTAROOT INBOX \"\"\r\n* QUOTA \"\" (MESSAGE 5 10)\r\nA2 OK\r\n"},
         std::nullopt},
        {"of two roots, the first in the root list that reports storage",
         "A1 OK [CAPABILITY IMAP4rev1 QUOTA] Logged in\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n",
          "* QUOTAROOT inbox a b c\r\n* QUOTA c (STORAGE 3 4)\r\n* QUOTA b (STORAGE 7 9)\r\n"
          "* QUOTA a (MESSAGE 1 2)\r\nA2 OK\r\n"},
         svc::Storage{7 * KiB, 9 * KiB}},
        {"a limit of 0 gives no share",
         "A1 OK [CAPABILITY IMAP4rev1 QUOTA] Logged in\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n",
          "* QUOTAROOT INBOX \"\"\r\n* QUOTA \"\" (STORAGE 0 0)\r\nA2 OK\r\n"},
         std::nullopt},
        {"a figure beyond any mailbox is not read",
         "A1 OK [CAPABILITY IMAP4rev1 QUOTA] Logged in\r\n",
         {"A2 GETQUOTAROOT INBOX\r\n",
          "* QUOTAROOT INBOX \"\"\r\n* QUOTA \"\" (STORAGE 99999999999999999999 10)\r\nA2 OK\r\n"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = Script().client(LOGIN).server(c.login_reply);
        // Takes the exchange in pairs: four entries give i = 0 and 2, hence commands A2 and A3. An
        // empty exchange fails the test at once, as 0 + 1 < 0 is false, and leaves the login alone
        // in the script.
        for (qsizetype i = 0; i + 1 < c.exchange.size(); i += 2) {
            script.client(c.exchange[i]).server(c.exchange[i + 1]);
        }
        // A fresh session for each row, so capabilities learned in one cannot answer for the next.
        ScriptedSession session(std::move(script));
        log_in(*session.client);
        EXPECT_EQ(svc::get_storage(*session.client), c.storage);
        // A NO or BAD to the quota request must not cost the connection, which other commands
        // still need.
        EXPECT_FALSE(session.client->closed());
        session.check();
    }
}

// The capabilities belong to the session: asked once, not at every refresh.
TEST(Storage, CapabilitiesAreAskedOncePerSession) {
    // The tags carry the proof: CAPABILITY appears once, as A2, and the two quota requests are A3
    // and A4. Asking for capabilities again would put CAPABILITY where the script has the second
    // GETQUOTAROOT.
    ScriptedSession session(
        Script()
            .client(LOGIN)
            .server("A1 OK Logged in\r\n")
            .client("A2 CAPABILITY\r\n")
            .server("* CAPABILITY IMAP4rev1 QUOTA\r\nA2 OK\r\n")
            .client("A3 GETQUOTAROOT INBOX\r\n")
            .server("* QUOTAROOT INBOX \"\"\r\n* QUOTA \"\" (STORAGE 1 2)\r\nA3 OK\r\n")
            .client("A4 GETQUOTAROOT INBOX\r\n")
            .server("* QUOTAROOT INBOX \"\"\r\n* QUOTA \"\" (STORAGE 2 2)\r\nA4 OK\r\n"));
    log_in(*session.client);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(svc::get_storage(*session.client), (svc::Storage{1 * KiB, 2 * KiB}));
    // The usage has moved from 1 to 2, so repeating the first answer from memory would fail here.
    // A full mailbox, 2 of 2, is still reported.
    EXPECT_EQ(svc::get_storage(*session.client), (svc::Storage{2 * KiB, 2 * KiB}));
    session.check();
}

// Feeds hand-built replies to the parser without a session. It looks in the untagged lines and in
// the bracketed code of the tagged text, the two places where the logins above announce
// capabilities.
TEST(Capabilities, OfAReply) {
    // Lines are given without their leading "* ", and the text without its tag and OK. The list is
    // taken by value so that its lines can be moved out.
    const auto reply = [](QList<QByteArray> untagged, QByteArray text) {
        Reply r;
        r.status = ReplyStatus::Ok;
        r.text = std::move(text);
        for (QByteArray& line : untagged) r.untagged.append(UntaggedReply{{std::move(line), {}}});
        return r;
    };
    using Words = std::optional<QList<QByteArray>>;
    // Words come back in upper case and without the leading CAPABILITY, so a server that writes
    // "quota" still counts as offering QUOTA.
    EXPECT_EQ(svc::_capabilities_of(reply({"CAPABILITY IMAP4rev1 quota"}, "done")),
              (Words{{"IMAP4REV1", "QUOTA"}}));
    // The double space yields no empty word, and the text after the closing bracket is left out.
    EXPECT_EQ(svc::_capabilities_of(reply({}, "[CAPABILITY IMAP4rev1  QUOTA] Logged in")),
              (Words{{"IMAP4REV1", "QUOTA"}}));
    // CAPABILITYX merely begins like the wanted code, so the whole word has to match. Words() is
    // "not told", which differs from an empty list.
    EXPECT_EQ(svc::_capabilities_of(reply({"3 EXISTS"}, "[CAPABILITYX a] x")), Words());
    // The same text as the bare logins above, where this empty result goes with a CAPABILITY
    // command being sent.
    EXPECT_EQ(svc::_capabilities_of(reply({}, "Logged in")), Words());
}

}  // namespace
