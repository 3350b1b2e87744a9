/*
 * Plays scripted server dialogues against an IMAP client and checks what it returns, what it
 * raises and whether it stays open. A Script lists client lines and server answers in order, a
 * ScriptedSession builds a client on it, and the tests drive that client. The two parameterised
 * suites send a NOOP and meet a well-formed answer in the first, a failing one in the second. The
 * later tests cover deadlines, the writing of commands, the greeting and several commands in
 * flight. Tags count up from A1 in each session, so a script names them in sending order.
 */
#include "mail/imap_client.h"

#include <gtest/gtest.h>

#include "mail/mail_error.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;

ImapCommand noop() {
    return ImapCommand("NOOP");
}

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct ReadCase {
    const char* name;
    QList<QByteArray> server_pieces;  // the reply to "A1 NOOP", as the reads deliver it
    Reply expected;
};

class ReplyReading : public testing::TestWithParam<ReadCase> {};

TEST_P(ReplyReading, GivesPartsInArrivalOrder) {
    Script script;
    script.client("A1 NOOP\r\n");
    // Each piece is a server step of its own, so a cut can fall anywhere, even between the
    // carriage return and the line feed.
    for (const QByteArray& piece : GetParam().server_pieces) script.server(piece);
    ScriptedSession session(script);
    EXPECT_EQ(session.client->command(noop()), GetParam().expected);
    session.check();
}

// The expected Reply holds the status, the text after it and one list of parts per untagged
// response, without the star. A part pairs text with the literal that follows it, or nullopt when
// none does: {5} announces five bytes, so the split case gives the text up to {5} with hello, then
// the closing parenthesis alone. An empty literal is an empty QByteArray, not nullopt, and a part
// still follows it. Literals holding a NUL pass their length, since the plain constructor would
// stop there.
INSTANTIATE_TEST_SUITE_P(
    Wire, ReplyReading,
    testing::Values(
        ReadCase{"plain_ok",
                 {"* 3 EXISTS\r\nA1 OK done\r\n"},
                 Reply{ReplyStatus::Ok, "done", {{{"3 EXISTS", std::nullopt}}}}},
        ReadCase{
            "no_status", {"A1 NO [ALERT] nope\r\n"}, Reply{ReplyStatus::No, "[ALERT] nope", {}}},
        ReadCase{"lowercase_status_word", {"A1 ok fine\r\n"}, Reply{ReplyStatus::Ok, "fine", {}}},
        ReadCase{"bare_lf_line_ends",
                 {"* 1 RECENT\nA1 OK x\n"},
                 Reply{ReplyStatus::Ok, "x", {{{"1 RECENT", std::nullopt}}}}},
        ReadCase{
            "literal_split_inside_size",
            {"* 1 FETCH (UID 7 BODY[] {", "5}", "\r", "\nhel", "lo)\r\nA1 OK\r\n"},
            Reply{ReplyStatus::Ok,
                  {},
                  {{{"1 FETCH (UID 7 BODY[] {5}", QByteArray("hello")}, {")", std::nullopt}}}}},
        ReadCase{
            "literal_holding_nul_and_crlf",
            {"* 2 FETCH (BODY[] {8}\r\n", QByteArray("ab\0cd", 5), "\r\nx", ")\r\nA1 OK\r\n"},
            Reply{ReplyStatus::Ok,
                  {},
                  {{{"2 FETCH (BODY[] {8}", QByteArray("ab\0cd\r\nx", 8)}, {")", std::nullopt}}}}},
        ReadCase{"two_literals_in_one_reply",
                 {"* 1 FETCH (A {1}\r\nx B {2}\r\nyz)\r\nA1 OK\r\n"},
                 Reply{ReplyStatus::Ok,
                       {},
                       {{{"1 FETCH (A {1}", QByteArray("x")},
                         {" B {2}", QByteArray("yz")},
                         {")", std::nullopt}}}}},
        ReadCase{"empty_literal",
                 {"* LIST () \"/\" {0}\r\n\r\nA1 OK\r\n"},
                 Reply{ReplyStatus::Ok,
                       {},
                       {{{"LIST () \"/\" {0}", QByteArray("")}, {"", std::nullopt}}}}},
        ReadCase{
            "braces_that_are_no_literal",
            {"* OK {abc}\r\n* OK {}\r\nA1 OK\r\n"},
            Reply{ReplyStatus::Ok, {}, {{{"OK {abc}", std::nullopt}}, {{"OK {}", std::nullopt}}}}},
        ReadCase{"one_byte_reads",
                 {"*", " ", "1", "\r", "\n", "A", "1", " ", "O", "K", "\r", "\n"},
                 Reply{ReplyStatus::Ok, {}, {{{"1", std::nullopt}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The client reads at most 64 KiB at a time: literals that end just before, at and just after
// a read boundary, that span several reads, and that are exactly as large as the cap allows.
TEST(ReplyReading, LiteralSizesAroundTheReadBoundariesAndTheCap) {
    constexpr qsizetype kRead = 64 * 1024;
    const auto head = [](qsizetype size) {
        return "* 1 FETCH (BODY[] {" + QByteArray::number(size) + "}\r\n";
    };
    ReaderLimits limits;
    // Three full reads; the last size in the list equals this cap and must still be accepted.
    limits.max_literal = 3 * kRead;
    // The sizes whose literal's last byte is the read's last byte, one before and one after.
    const qsizetype at_boundary = kRead - head(kRead).size();
    // head(kRead) is 27 bytes, so at_boundary is 65536 - 27 = 65509. That number has five digits
    // too, so its own head is also 27 bytes, and head plus literal fill one read exactly.
    for (const qsizetype size : {qsizetype{0}, qsizetype{1}, at_boundary - 1, at_boundary,
                                 at_boundary + 1, 2 * kRead + 3, limits.max_literal}) {
        const QByteArray literal(size, 'x');
        Script script;
        script.client("A1 NOOP\r\n").server(head(size) + literal + ")\r\nA1 OK\r\n");
        ScriptedSession session(script, limits);
        const Reply reply = session.client->command(noop());
        // ASSERT ends the test on a wrong count, because the next line indexes the first response
        // and would read past an empty list.
        ASSERT_EQ(reply.untagged.size(), 1) << size;
        ASSERT_EQ(reply.untagged[0][0].literal, literal) << size;
        session.check();
    }
}

// What a reply costs to keep follows its parts, not only its bytes: a response holds at most
// max_parts parts, and every literal counts toward the untagged data of a command beyond its
// bytes, so empty literals ("{0}", three bytes each) cannot fill memory many times faster than
// the server sends.
TEST(ReplyReading, PartsTable) {
    // One FETCH response of that many empty literals: one part more than literals.
    const auto of_literals = [](int literals) {
        // The first literal sits in the opening line, so the loop starts at 1. The closing
        // parenthesis is the extra part: 99 literals make 100 parts, 100 make 101.
        QByteArray bytes = "* 1 FETCH (BODY[] {0}\r\n";
        for (int i = 1; i < literals; ++i) bytes += " X {0}\r\n";
        return bytes + ")\r\n";
    };
    ReaderLimits defaults;
    ReaderLimits small_budget;
    small_budget.max_response = 10'000;
    struct Case {
        const char* name;
        QByteArray untagged;
        ReaderLimits limits;
        qsizetype parts;  // of the one response, when it is read
        const char* error;
    } cases[] = {
        {"at_the_part_cap", of_literals(99), defaults, 100, ""},
        {"one_part_over_the_cap", of_literals(100), defaults, 0,
         "The server sent a reply of more than 100 parts."},
        // 80 responses of 20 bytes and one empty literal each: far below 10,000 bytes, yet more
        // than their parts may cost.
        {"empty_literals_over_many_responses",
         [&] {
             QByteArray bytes;
             for (int i = 0; i < 80; ++i) bytes += of_literals(1);
             return bytes;
         }(),
         small_budget, 0, "The server sent a reply larger than 10000 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(Script().client("A1 NOOP\r\n").server(c.untagged + "A1 OK\r\n"),
                                c.limits);
        QString error;
        try {
            const Reply reply = session.client->command(noop());
            // Reached only when command() did not throw. A refused reply goes to the catch, so the
            // 0 parts of those cases are never compared.
            ASSERT_EQ(reply.untagged.size(), 1);
            EXPECT_EQ(reply.untagged[0].size(), c.parts);
        } catch (const MailError& e) {
            error = e.text();
        }
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        // Going over a limit must close the client, while a reply exactly at the part cap leaves
        // it open.
        EXPECT_EQ(session.client->closed(), !error.isEmpty());
        if (error.isEmpty()) session.check();
    }
}

struct FailCase {
    const char* name;
    Script script;
    const char* text_part;  // the error text must contain this
    bool session_survives;  // a BAD leaves the stream usable; everything else does not
};

class ReplyFailure : public testing::TestWithParam<FailCase> {};

// The error text is matched by a part of it, and the client's state afterwards must agree with
// session_survives. A closed client has to refuse the next command as well, not wait for an
// answer.
TEST_P(ReplyFailure, RaisesReadableErrorWithoutCrashOrHang) {
    // Small caps let short scripts overrun them: two pieces of 600 bytes without a line end pass
    // the line cap of 1000, and a literal of 1001 passes its cap by one.
    ReaderLimits limits;
    limits.max_line = 1000;
    limits.max_literal = 1000;
    limits.max_response = 100000;
    limits.max_untagged = 200;
    ScriptedSession session(GetParam().script, limits);
    try {
        session.client->command(noop());
        // FAIL returns from the test, so the checks below run only after an error was caught.
        FAIL() << "no error raised";
    } catch (const MailError& error) {
        EXPECT_TRUE(error.text().contains(QString::fromUtf8(GetParam().text_part)))
            << error.text().toStdString();
    }
    EXPECT_EQ(session.client->closed(), !GetParam().session_survives);
    // The BAD case sends no second command, because its script has no step for one.
    if (!GetParam().session_survives) {
        EXPECT_THROW(session.client->command(noop()), MailError);
    }
    session.check();
}

Script after_noop() {
    Script s;
    s.client("A1 NOOP\r\n");
    return s;
}

// The twenty-digit size does not fit a signed 64-bit integer, so it must be refused as too large,
// not wrapped into a small number. The text of a BYE becomes part of the closed-connection error.
// In the trickle case 6 + 6 = 12 minutes pass, over the limit of 600 seconds, though no single
// wait is that long.
INSTANTIATE_TEST_SUITE_P(
    Wire, ReplyFailure,
    testing::Values(
        FailCase{"bad", after_noop().server("A1 BAD unknown command\r\n"),
                 "rejected the command: unknown command", true},
        FailCase{"literal_beyond_cap", after_noop().server("* 1 FETCH (BODY[] {1001}\r\n"),
                 "literal of more than 1000 bytes", false},
        FailCase{"huge_literal_announcement",
                 after_noop().server("* 1 FETCH (BODY[] {99999999999999999999}\r\n"),
                 "literal of more than", false},
        FailCase{"line_that_never_ends",
                 after_noop().server(QByteArray(600, 'a')).server(QByteArray(600, 'a')),
                 "line longer than 1000", false},
        FailCase{"closed_mid_literal",
                 after_noop().server("* 1 FETCH (BODY[] {100}\r\nonly part").close(),
                 "closed the connection", false},
        FailCase{"closed_before_tagged_reply", after_noop().server("* 1 EXISTS\r\n").close(),
                 "closed the connection", false},
        FailCase{"server_stops_answering", after_noop().silence(), "did not answer in time", false},
        FailCase{"bye_then_close", after_noop().server("* BYE shutting down\r\n").close(),
                 "closed the connection: shutting down", false},
        FailCase{"reply_for_another_tag", after_noop().server("A7 OK\r\n"), "unexpected reply",
                 false},
        FailCase{"unknown_status_word", after_noop().server("A1 MAYBE\r\n"), "unreadable status",
                 false},
        FailCase{"endless_empty_untagged_lines",
                 [] {
                     Script s = after_noop();
                     // One line more than max_untagged. The lines carry no data, so only their
                     // count can stop them.
                     for (int i = 0; i < 201; ++i) s.server("* \r\n");
                     return s;
                 }(),
                 "more than 200 untagged replies", false},
        // The read time-out restarts with every byte; the command's deadline does not.
        FailCase{"server_trickles_past_the_deadline",
                 after_noop()
                     .server("* 1 EXISTS\r\n")
                     .elapse(std::chrono::minutes(6))
                     .server("* 2 EXISTS\r\n")
                     .elapse(std::chrono::minutes(6))
                     .server("A"),
                 "did not finish its answer within 600 seconds", false},
        FailCase{"too_much_untagged_data",
                 [] {
                     Script s = after_noop();
                     // 167 x 600 = 100,200 bytes pass max_response, while 167 lines stay under the
                     // 200 allowed and 600 bytes under the line cap, so neither of those errors
                     // can come first.
                     for (int i = 0; i < 167; ++i) s.server("* " + QByteArray(600, 'x') + "\r\n");
                     return s;
                 }(),
                 "reply larger than", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each command has the whole deadline from when its reply is awaited: two slow commands in a row,
// pipelined or not, both complete.
TEST(CommandDeadline, EachCommandHasItsOwnTime) {
    using std::chrono::minutes;
    // A3's answer comes 18 minutes after the pair was sent but only 9 after A2's. Against a
    // deadline of 10 minutes it passes only if A3's time starts once A2's reply is in.
    ScriptedSession session(Script()
                                .client("A1 NOOP\r\n")
                                .elapse(minutes(9))
                                .server("A1 OK\r\n")
                                .client("A2 NOOP\r\nA3 NOOP\r\n")
                                .elapse(minutes(9))
                                .server("A2 OK\r\n")
                                .elapse(minutes(9))
                                .server("A3 OK\r\n"));
    EXPECT_TRUE(session.client->command(noop()).ok());
    const QList<Reply> replies = session.client->pipeline({noop(), noop()});
    EXPECT_TRUE(replies[0].ok() && replies[1].ok());
    session.check();
}

// Each case checks two forms of one command: the exact bytes sent, and the redacted text, where a
// secret reads as *** whether it went out quoted or as a literal.
TEST(CommandBuilding, QuotesAndLiteralsTable) {
    struct Case {
        const char* name;
        ImapCommand command;
        Script script;
        QByteArray redacted;
    };
    // Six bytes in UTF-8, as the umlaut takes two; hence the {6} announced below.
    const QByteArray umlaut = QStringLiteral("pä ss").toUtf8();
    // Inside quotes, a quote or backslash gets a backslash in front and blanks stay as they are.
    // Eight-bit text is announced by its size instead, and its bytes are held back until the
    // server's + line. The UIDs go out one by one: 1,2,3,10 is not shortened to 1:3,10.
    Case cases[] = {
        {"password_with_quote_backslash_blank",
         std::move(ImapCommand("LOGIN").string("me@x.org").secret("p\"a\\ss w  rd")),
         Script().client("A1 LOGIN \"me@x.org\" \"p\\\"a\\\\ss w  rd\"\r\n").server("A1 OK\r\n"),
         "LOGIN \"me@x.org\" ***"},
        {"eight_bit_password_goes_as_literal",
         std::move(ImapCommand("LOGIN").string("me@x.org").secret(umlaut)),
         Script()
             .client("A1 LOGIN \"me@x.org\" {6}\r\n")
             .server("+ go ahead\r\n")
             .client(umlaut + "\r\n")
             .server("A1 OK\r\n"),
         "LOGIN \"me@x.org\" ***"},
        {"uid_set_written_uid_by_uid",
         std::move(
             ImapCommand("UID STORE").uid_set({"1", "2", "3", "10"}).raw("+FLAGS (\\Deleted)")),
         Script().client("A1 UID STORE 1,2,3,10 +FLAGS (\\Deleted)\r\n").server("A1 OK\r\n"),
         "UID STORE 1,2,3,10 +FLAGS (\\Deleted)"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.command.redacted(), c.redacted);
        ScriptedSession session(c.script);
        EXPECT_TRUE(session.client->command(c.command).ok());
        session.check();
    }
}

// The two-byte secret is announced as {2}. The server answers with a tagged NO in place of the +
// line, so the literal must not be sent, and the NO comes back as a Reply, not as an error.
TEST(CommandBuilding, RefusedLiteralEndsTheCommandWithTheServersStatus) {
    ScriptedSession session(
        Script().client("A1 LOGIN \"me@x.org\" {2}\r\n").server("A1 NO literal too long\r\n"));
    const Reply reply =
        session.client->command(ImapCommand("LOGIN").string("me@x.org").secret("\xc3\xa4"));
    EXPECT_EQ(reply.status, ReplyStatus::No);
    session.check();
}

TEST(CommandBuilding, LineBreaksAndNulAreRefusedBeforeSending) {
    // The NUL case passes its length, or the array would end after the a. The last text shows what
    // is at stake: sent as it is, its line break would start a second command.
    const QByteArray bad[] = {"a\rb", "a\nb", QByteArray("a\0b", 3), "x\r\nA2 DELETE INBOX"};
    for (const QByteArray& text : bad) {
        EXPECT_THROW(ImapCommand("LOGIN").string("u").secret(text), MailError);
        EXPECT_THROW(ImapCommand("SELECT").raw(text), MailError);
        EXPECT_THROW(ImapCommand("SEARCH").quoted(text), MailError);
    }
    // Eight-bit text is refused here, whereas secret() sends it as a literal.
    EXPECT_THROW(ImapCommand("SEARCH").quoted("caf\xc3\xa9"), MailError);
    // A blank inside a UID would end the set early and make the 3 the next argument; an empty set
    // would leave the command without one.
    EXPECT_THROW(ImapCommand("UID COPY").uid_set({"1", "2 3"}), MailError);
    EXPECT_THROW(ImapCommand("UID COPY").uid_set({}), MailError);
}

// The first line must be an untagged OK or PREAUTH. A BYE, or a line that is not IMAP at all,
// raises an error and closes the client.
TEST(Greeting, AcceptsOkAndRefusesByeOrNoise) {
    struct Case {
        QByteArray greeting;
        bool ok;
    } cases[] = {{"* OK [CAPABILITY IMAP4rev1] ready\r\n", true},
                 {"* PREAUTH hi\r\n", true},
                 {"* BYE too many connections\r\n", false},
                 {"HTTP/1.1 400 Bad Request\r\n", false}};
    for (const Case& c : cases) {
        ScriptedSession session(Script().server(c.greeting));
        if (c.ok) {
            EXPECT_NO_THROW(session.client->read_greeting());
        } else {
            EXPECT_THROW(session.client->read_greeting(), MailError);
            EXPECT_TRUE(session.client->closed());
        }
        session.check();
    }
}

}  // namespace

namespace {

// pipeline() returns a BAD as a Reply in its place, where command() raises it, so one rejected
// command does not hide the outcome of the others.
TEST(Pipeline, SendsEveryCommandBeforeReadingAndKeepsEachOutcome) {
    ScriptedSession session(ScriptedTransport::Script()
                                .client("A1 UID STORE 1,2 +FLAGS (\\Deleted)\r\n")
                                .client("A2 UID EXPUNGE 1,2\r\n")
                                .server("* 1 FETCH (FLAGS (\\Deleted))\r\nA1 OK stored\r\n")
                                .server("A2 BAD unknown command\r\n")
                                .client("A3 NOOP\r\n")
                                .server("A3 OK\r\n"));
    const QList<Reply> replies = session.client->pipeline(
        {std::move(ImapCommand("UID STORE").uid_set({"1", "2"}).raw("+FLAGS (\\Deleted)")),
         std::move(ImapCommand("UID EXPUNGE").uid_set({"1", "2"}))});
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies[0].status, ReplyStatus::Ok);
    EXPECT_EQ(replies[0].text, "stored");
    EXPECT_EQ(replies[0].untagged.size(), 1);
    // A rejected command never reads as completed.
    EXPECT_EQ(replies[1].status, ReplyStatus::Bad);
    EXPECT_FALSE(replies[1].ok());
    EXPECT_EQ(rejection(replies[1]).text(),
              QStringLiteral("The server rejected the command: unknown command"));
    // A rejected command leaves the stream in step.
    EXPECT_TRUE(session.client->command(ImapCommand("NOOP")).ok());
    session.check();
}

// A caller keeps commands in flight across steps: each send() goes out with the next receive(),
// before the server answers the earlier command, and the replies come back in sending order,
// each with the unsolicited lines that arrived while it was the oldest one waiting.
TEST(Pipeline, CommandsStayInFlightAcrossSteps) {
    ScriptedSession session(Script()
                                .client("A1 NOOP\r\n")
                                .client("A2 CHECK\r\n")
                                .received("A2 CHECK\r\n")
                                .server("* 4 EXISTS\r\nA1 OK first\r\n")
                                .client("A3 NOOP\r\n")
                                .received("A3 NOOP\r\n")
                                .server("A2 NO second\r\n* 2 EXPUNGE\r\nA3 BAD third\r\n")
                                .client("A4 NOOP\r\n")
                                .server("A4 OK\r\n"));
    ImapClient& client = *session.client;
    EXPECT_EQ(client.send(ImapCommand("NOOP")), "A1");
    EXPECT_EQ(client.send(ImapCommand("CHECK")), "A2");
    EXPECT_EQ(client.receive(), (Reply{ReplyStatus::Ok, "first", {{{"4 EXISTS", std::nullopt}}}}));
    client.send(ImapCommand("NOOP"));
    EXPECT_EQ(client.pending(), 2);
    // A plain command may not jump the queue of replies.
    EXPECT_THROW(client.command(ImapCommand("NOOP")), MailError);
    // The EXPUNGE line arrives after A2's NO, so it belongs to A3, the oldest command still
    // waiting by then.
    EXPECT_EQ(client.receive(), (Reply{ReplyStatus::No, "second", {}}));
    EXPECT_EQ(client.receive(),
              (Reply{ReplyStatus::Bad, "third", {{{"2 EXPUNGE", std::nullopt}}}}));
    EXPECT_EQ(client.pending(), 0);
    // With nothing pending no answer is due, so receive() raises and the client stays usable. The
    // refused command() above used up no tag: the next one is A4.
    EXPECT_THROW(client.receive(), MailError);
    EXPECT_TRUE(client.command(ImapCommand("NOOP")).ok());
    session.check();
}

// A literal has to wait for the server's + line, so send() refuses such a command and leaves
// nothing pending.
TEST(Pipeline, LiteralsAreNotPipelined) {
    // Braces, because with parentheses this line would declare a function.
    ScriptedSession session{Script()};
    EXPECT_THROW(session.client->send(ImapCommand("LOGIN").string("u").secret("\xc3\xa4")),
                 MailError);
    EXPECT_EQ(session.client->pending(), 0);
    session.check();
}

// A1's reply was complete before the close and is still delivered. The break comes while A2 is
// awaited and drops A3 with it, so pending() falls to 0; from then on both receive() and send()
// raise.
TEST(Pipeline, BrokenStreamFailsEveryCommandStillWaiting) {
    ScriptedSession session(ScriptedTransport::Script()
                                .client("A1 NOOP\r\nA2 NOOP\r\nA3 NOOP\r\n")
                                .server("A1 OK\r\n* 1 EXISTS\r\n")
                                .close());
    ImapClient& client = *session.client;
    for (int i = 0; i < 3; ++i) client.send(ImapCommand("NOOP"));
    EXPECT_TRUE(client.receive().ok());
    EXPECT_THROW(client.receive(), MailError);
    EXPECT_TRUE(client.closed());
    EXPECT_EQ(client.pending(), 0);
    EXPECT_THROW(client.receive(), MailError);
    EXPECT_THROW(client.send(ImapCommand("NOOP")), MailError);
    session.check();
}

// A1 was answered OK, yet the call raises: a break gives the caller no partial list of replies.
TEST(Pipeline, BrokenStreamFailsTheWholePipeline) {
    ScriptedSession session(
        ScriptedTransport::Script().client("A1 NOOP\r\nA2 NOOP\r\n").server("A1 OK\r\n").close());
    EXPECT_THROW(session.client->pipeline({ImapCommand("NOOP"), ImapCommand("NOOP")}), MailError);
    EXPECT_TRUE(session.client->closed());
    session.check();
}

}  // namespace
