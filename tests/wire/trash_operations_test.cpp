#include <gtest/gtest.h>

#include "mail/imap_service.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;
using Progress = QList<std::pair<qsizetype, qsizetype>>;

svc::UidList uids_from(int first, int last) {
    svc::UidList uids;
    for (int uid = first; uid <= last; ++uid) uids.append(QByteArray::number(uid));
    return uids;
}

QByteArray joined(int first, int last) {
    return uids_from(first, last).join(',');
}

// Writes the tagged exchanges of a script, numbering the tags as the client will.
class Dialogue {
public:
    Dialogue& say(const QByteArray& command, const QByteArray& reply = "OK done",
                  const QByteArray& untagged = {}) {
        const QByteArray tag = 'A' + QByteArray::number(++tag_);
        script.client(tag + ' ' + command + "\r\n").server(untagged + tag + ' ' + reply + "\r\n");
        return *this;
    }
    Script script;

private:
    int tag_ = 0;
};

QByteArray search_reply(int first, int last) {
    return first > last ? QByteArray("* SEARCH\r\n")
                        : "* SEARCH " + uids_from(first, last).join(' ') + "\r\n";
}

struct OperationCase {
    const char* name;
    Dialogue dialogue;
    std::function<qsizetype(svc::Session&, const svc::ProgressCallback&, const svc::CancelCheck&)>
        run;
    qsizetype result;
    Progress progress;
    int stop_after_checks = -1;  // the cancel predicate answers true from this check on
};

// Moving and deleting: the exact command sequence, the result and every progress call.
TEST(TrashOperations, CommandSequencesTable) {
    const auto move_all_mail = [](svc::UidList uids) {
        return [uids](svc::Session& s, const auto& p, const auto& c) {
            return svc::move_to_trash(s, QStringLiteral("\"[Gmail]/All Mail\""), uids, p, c);
        };
    };
    const auto empty = [](svc::Session& s, const auto& p, const auto& c) {
        return svc::empty_trash(s, p, c);
    };
    svc::_TRASH.set(QStringLiteral("[Gmail]/Trash"));

    OperationCase cases[] = {
        {"move_250_in_three_chunks",
         Dialogue()
             .say("NOOP")
             .say("SELECT \"[Gmail]/All Mail\"")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(1, 100))
             .say("UID COPY " + joined(101, 200) + " [Gmail]/Trash")
             .say("UID STORE " + joined(101, 200) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(101, 200))
             .say("UID COPY " + joined(201, 250) + " [Gmail]/Trash")
             .say("UID STORE " + joined(201, 250) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(201, 250)),
         move_all_mail(uids_from(1, 250)),
         250,
         {{100, 250}, {200, 250}, {250, 250}}},
        // A refused copy is not counted as moved, though progress still passes the chunk.
        {"copy_refused_for_second_chunk",
         Dialogue()
             .say("NOOP")
             .say("SELECT \"[Gmail]/All Mail\"")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(1, 100))
             .say("UID COPY " + joined(101, 200) + " [Gmail]/Trash", "NO [OVERQUOTA] full")
             .say("UID COPY " + joined(201, 250) + " [Gmail]/Trash")
             .say("UID STORE " + joined(201, 250) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(201, 250)),
         move_all_mail(uids_from(1, 250)),
         150,
         {{100, 250}, {200, 250}, {250, 250}}},
        // A server without UIDPLUS rejects UID EXPUNGE; the plain EXPUNGE takes over.
        {"uid_expunge_rejected_as_bad",
         Dialogue()
             .say("NOOP")
             .say("SELECT \"[Gmail]/All Mail\"")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(1, 100), "BAD unknown command")
             .say("EXPUNGE")
             .say("UID COPY " + joined(101, 120) + " [Gmail]/Trash")
             .say("UID STORE " + joined(101, 120) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(101, 120), "BAD unknown command")
             .say("EXPUNGE", "BAD no"),
         move_all_mail(uids_from(1, 120)),
         120,
         {{100, 120}, {120, 120}}},
        {"move_stopped_after_one_chunk",
         Dialogue()
             .say("NOOP")
             .say("SELECT \"[Gmail]/All Mail\"")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(1, 100)),
         move_all_mail(uids_from(1, 250)),
         100,
         {{100, 250}},
         1},
        {"move_nothing_sends_nothing", Dialogue(), move_all_mail({}), 0, {}},
        {"empty_a_trash_of_250",
         Dialogue()
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID SEARCH ALL", "OK", search_reply(1, 250))
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(1, 100))
             .say("UID STORE " + joined(101, 200) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(101, 200))
             .say("UID STORE " + joined(201, 250) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(201, 250)),
         empty,
         250,
         {{100, 250}, {200, 250}, {250, 250}}},
        {"empty_an_empty_trash",
         Dialogue()
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID SEARCH ALL", "OK", search_reply(1, 0)),
         empty,
         0,
         {}},
        // A refused STORE leaves the chunk uncounted but still sends its expunge.
        {"store_refused_in_emptying",
         Dialogue()
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID SEARCH ALL", "OK", search_reply(1, 150))
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)", "NO read-only")
             .say("UID EXPUNGE " + joined(1, 100))
             .say("UID STORE " + joined(101, 150) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(101, 150)),
         empty,
         50,
         {{0, 150}, {50, 150}}},
        {"bulk_delete_stopped_before_first_chunk",
         Dialogue().say("NOOP").say("SELECT [Gmail]/Trash").say("UID EXPUNGE " + joined(1, 100)),
         [](svc::Session& s, const auto& p, const auto& c) {
             return svc::bulk_delete(s, QStringLiteral("[Gmail]/Trash"), uids_from(1, 250), p, c);
         },
         0,
         {},
         0},
        {"bulk_delete_stopped_after_one_chunk_expunges_two",
         Dialogue()
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(1, 100))
             .say("UID EXPUNGE " + joined(1, 130), "BAD ignored"),
         [](svc::Session& s, const auto& p, const auto& c) {
             return svc::bulk_delete(s, QStringLiteral("[Gmail]/Trash"), uids_from(1, 130), p, c);
         },
         100,
         {{100, 130}},
         1},
        {"mark_450_as_read_in_chunks_of_200",
         Dialogue()
             .say("SELECT INBOX")
             .say("UID STORE " + joined(1, 200) + " +FLAGS (\\Seen)")
             .say("UID STORE " + joined(201, 400) + " +FLAGS (\\Seen)", "NO ignored")
             .say("UID STORE " + joined(401, 450) + " +FLAGS (\\Seen)"),
         [](svc::Session& s, const auto& p, const auto& c) {
             svc::mark_as_read(s, QStringLiteral("INBOX"), uids_from(1, 450), p, c);
             return qsizetype{0};
         },
         0,
         {{200, 450}, {400, 450}, {450, 450}}},
    };
    for (OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        Progress progress;
        int checks = 0;
        const qsizetype result = c.run(
            *session.client,
            [&](qsizetype done, qsizetype total) {
                progress.append({done, total});
            },
            [&] { return c.stop_after_checks >= 0 && checks++ >= c.stop_after_checks; });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(progress, c.progress);
        session.check();
    }
}

TEST(TrashOperations, FailuresEndTheOperationWithTheirText) {
    struct Case {
        const char* name;
        Dialogue dialogue;
        QString text;
    } cases[] = {
        {"noop_refused", Dialogue().say("NOOP", "NO bye"),
         QStringLiteral("IMAP baglantisi koptu, lutfen yeniden baglanin.")},
        {"select_refused", Dialogue().say("NOOP").say("SELECT INBOX", "NO [NONEXISTENT] gone"),
         QStringLiteral("Klasor acilamadi: INBOX ([NONEXISTENT] gone)")},
        {"copy_rejected",
         Dialogue().say("NOOP").say("SELECT INBOX").say("UID COPY 1,2 [Gmail]/Trash", "BAD what"),
         QStringLiteral("The server rejected the command: what")},
    };
    svc::_TRASH.set(QStringLiteral("[Gmail]/Trash"));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        try {
            svc::move_to_trash(*session.client, QStringLiteral("INBOX"), {"1", "2"});
            ADD_FAILURE() << "no failure";
        } catch (const MailError& error) {
            EXPECT_EQ(error.text(), c.text);
        }
        session.check();
    }
}

TEST(TrashOperations, ConnectionLostMidMoveRaisesAfterFinishedChunks) {
    Dialogue dialogue;
    dialogue.say("NOOP")
        .say("SELECT INBOX")
        .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
        .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
        .say("UID EXPUNGE " + joined(1, 100));
    dialogue.script.client("A6 UID COPY " + joined(101, 150) + " [Gmail]/Trash\r\n").close();
    ScriptedSession session(dialogue.script);
    Progress progress;
    EXPECT_THROW(svc::move_to_trash(*session.client, QStringLiteral("INBOX"), uids_from(1, 150),
                                    [&](qsizetype d, qsizetype t) {
                                        progress.append({d, t});
                                    }),
                 MailError);
    EXPECT_EQ(progress, (Progress{{100, 150}}));
    session.check();
}

TEST(CountFolder, Table) {
    struct Case {
        const char* name;
        Dialogue dialogue;
        qsizetype count;
    } cases[] = {
        {"status",
         Dialogue().say("STATUS [Gmail]/Trash (MESSAGES)", "OK",
                        "* STATUS [Gmail]/Trash (MESSAGES 12345)\r\n"),
         12345},
        {"two_spaces_after_messages",
         Dialogue().say("STATUS [Gmail]/Trash (MESSAGES)", "OK",
                        "* STATUS \"[Gmail]/Trash\" (MESSAGES  42)\r\n"),
         42},
        {"status_refused_counts_uids",
         Dialogue()
             .say("STATUS [Gmail]/Trash (MESSAGES)", "NO not now")
             .say("EXAMINE [Gmail]/Trash")
             .say("UID SEARCH ALL", "OK", search_reply(7, 9)),
         3},
        {"status_rejected_and_examine_refused",
         Dialogue()
             .say("STATUS [Gmail]/Trash (MESSAGES)", "BAD no")
             .say("EXAMINE [Gmail]/Trash", "NO no"),
         0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        EXPECT_EQ(svc::count_folder(*session.client, QStringLiteral("[Gmail]/Trash")), c.count);
        session.check();
    }
}

}  // namespace
