#include <gtest/gtest.h>

#include "mail/imap_service.h"
#include "support/dialogue.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;
using Progress = QList<std::pair<qsizetype, qsizetype>>;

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
             // The UID EXPUNGE waits for its STORE's answer, then goes out together with the
             // next chunk's COPY: two round trips per chunk.
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(1, 100), "OK done", {},
                  "A6 UID COPY " + joined(101, 200) + " [Gmail]/Trash")
             .say("UID COPY " + joined(101, 200) + " [Gmail]/Trash")
             .say("UID STORE " + joined(101, 200) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(101, 200), "OK done", {},
                  "A9 UID COPY " + joined(201, 250) + " [Gmail]/Trash")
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
        // A server without UIDPLUS rejects UID EXPUNGE; the plain EXPUNGE takes over. It goes
        // out with the next batch, so on this path alone it follows the next chunk's COPY.
        {"uid_expunge_rejected_as_bad",
         Dialogue()
             .say("NOOP")
             .say("SELECT \"[Gmail]/All Mail\"")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(1, 100), "BAD unknown command")
             .say("UID COPY " + joined(101, 120) + " [Gmail]/Trash")
             .say("EXPUNGE")
             .say("UID STORE " + joined(101, 120) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(101, 120), "BAD unknown command")
             .say("EXPUNGE", "BAD no"),
         move_all_mail(uids_from(1, 120)),
         // The last chunk's plain EXPUNGE was rejected: its 20 are copied but still there.
         100,
         {{100, 120}, {120, 120}}},
        // The fallback also follows a refused COPY, which gets no STORE of its own.
        {"uid_expunge_rejected_then_copy_refused",
         Dialogue()
             .say("NOOP")
             .say("SELECT \"[Gmail]/All Mail\"")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(1, 100), "BAD unknown command")
             .say("UID COPY " + joined(101, 120) + " [Gmail]/Trash", "NO [OVERQUOTA] full")
             .say("EXPUNGE"),
         move_all_mail(uids_from(1, 120)),
         100,
         {{100, 120}, {120, 120}}},
        // A STORE that was not OK is followed by no EXPUNGE of any kind: it would take what
        // another client flagged in the folder. The chunk is in the trash and still there.
        {"store_refused_with_no_sends_no_expunge",
         Dialogue()
             .say("NOOP")
             .say("SELECT \"[Gmail]/All Mail\"")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)", "NO [CANNOT] flags"),
         move_all_mail(uids_from(1, 100)),
         // Copied, never flagged: nothing left the folder.
         0,
         {{100, 100}}},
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
        // A refused STORE leaves the chunk uncounted and unexpunged: what another client
        // flagged among it stays.
        {"store_refused_in_emptying",
         Dialogue()
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID SEARCH ALL", "OK", search_reply(1, 150))
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)", "NO read-only")
             .say("UID STORE " + joined(101, 150) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(101, 150)),
         empty,
         50,
         {{0, 150}, {50, 150}}},
        // Stopped before anything was flagged: nothing is expunged either.
        {"bulk_delete_stopped_before_first_chunk",
         Dialogue().say("NOOP").say("SELECT [Gmail]/Trash"),
         [](svc::Session& s, const auto& p, const auto& c) {
             return svc::bulk_delete(s, QStringLiteral("[Gmail]/Trash"), uids_from(1, 250), p, c);
         },
         0,
         {},
         0},
        // The chunk after the stop was never flagged, so it is never expunged.
        {"bulk_delete_stopped_after_one_chunk",
         Dialogue()
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
             .say("UID EXPUNGE " + joined(1, 100)),
         [](svc::Session& s, const auto& p, const auto& c) {
             return svc::bulk_delete(s, QStringLiteral("[Gmail]/Trash"), uids_from(1, 130), p, c);
         },
         100,
         {{100, 130}},
         1},
        {"mark_450_as_read_in_chunks_of_200",
         Dialogue()
             .say("SELECT INBOX")
             .say("UID STORE " + joined(1, 200) + " +FLAGS (\\Seen)", "OK done", {},
                  "A3 UID STORE " + joined(201, 400) + " +FLAGS (\\Seen)")
             .say("UID STORE " + joined(201, 400) + " +FLAGS (\\Seen)", "NO ignored", {},
                  "A4 UID STORE " + joined(401, 450) + " +FLAGS (\\Seen)")
             .say("UID STORE " + joined(401, 450) + " +FLAGS (\\Seen)"),
         [](svc::Session& s, const auto& p, const auto& c) {
             svc::mark_as_read(s, QStringLiteral("INBOX"), uids_from(1, 450), p, c);
             return qsizetype{0};
         },
         0,
         {{200, 450}, {400, 450}, {450, 450}}},
        {"mark_stopped_after_one_chunk",
         Dialogue().say("SELECT INBOX").say("UID STORE " + joined(1, 200) + " +FLAGS (\\Seen)"),
         [](svc::Session& s, const auto& p, const auto& c) {
             svc::mark_as_read(s, QStringLiteral("INBOX"), uids_from(1, 450), p, c);
             return qsizetype{0};
         },
         0,
         {{200, 450}},
         1},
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

// A chunk counts as changed only when every command of it was OK; the rest are told apart as
// left alone (the first command refused) or half done (copied or flagged, still in the folder).
TEST(TrashOperations, ReportsOnlyWhatTheServerConfirmed) {
    using Run = std::function<qsizetype(svc::Session&, svc::ChangeReport*)>;
    const auto move = [](int last) {
        return Run([last](svc::Session& s, svc::ChangeReport* r) {
            return svc::move_to_trash(s, u"INBOX"_qs, uids_from(1, last), {}, {}, {}, r);
        });
    };
    const QByteArray store = " +FLAGS (\\Deleted)";
    struct Case {
        const char* name;
        Dialogue dialogue;
        Run run;
        qsizetype done;
        qsizetype stuck;
        qsizetype refused;
        QString refusal;
        qsizetype gone = 0;
        svc::UidList done_uids = {};  // when not the first done UIDs
    } cases[] = {
        {"copy_refused",
         Dialogue()
             .say("NOOP")
             .say("SELECT INBOX")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash", "NO [OVERQUOTA] full"),
         move(100), 0, 0, 100, u"[OVERQUOTA] full"_qs},
        {"store_refused_after_the_copy",
         Dialogue()
             .say("NOOP")
             .say("SELECT INBOX")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + store, "NO [CANNOT] flags"),
         move(100), 0, 100, 0, u"[CANNOT] flags"_qs},
        // A COPYUID names what was copied: the three it leaves out have no copy in the trash,
        // so they are neither flagged nor counted as moved.
        {"copyuid_names_97_of_100",
         Dialogue()
             .say("NOOP")
             .say("SELECT INBOX")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash",
                  "OK [COPYUID 7 1:96,100 5001:5097] done")
             .say("UID STORE " + joined(1, 96) + ",100" + store)
             .say("UID EXPUNGE " + joined(1, 96) + ",100"),
         move(100), 97, 0, 0, {}, 3, uids_from(1, 96) + svc::UidList{"100"}},
        // A COPYUID that names more than the chunk is no account of it: the chunk counts whole
        // as it does without one.
        {"copyuid_naming_more_than_the_chunk_is_not_believed",
         Dialogue()
             .say("NOOP")
             .say("SELECT INBOX")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash",
                  "OK [COPYUID 7 1:4294967295 1:4294967295] done")
             .say("UID STORE " + joined(1, 100) + store)
             .say("UID EXPUNGE " + joined(1, 100)),
         move(100), 100, 0, 0, {}},
        {"expunge_refused_for_the_second_chunk",
         Dialogue()
             .say("NOOP")
             .say("SELECT INBOX")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + store)
             .say("UID EXPUNGE " + joined(1, 100))
             .say("UID COPY " + joined(101, 150) + " [Gmail]/Trash")
             .say("UID STORE " + joined(101, 150) + store)
             .say("UID EXPUNGE " + joined(101, 150), "NO [INUSE] try later"),
         move(150), 100, 50, 0, u"[INUSE] try later"_qs},
        {"plain_expunge_confirms_a_rejected_uid_expunge",
         Dialogue()
             .say("NOOP")
             .say("SELECT INBOX")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + store)
             .say("UID EXPUNGE " + joined(1, 100), "BAD unknown command")
             .say("EXPUNGE"),
         move(100), 100, 0, 0, {}},
        {"permanent_delete_expunge_refused",
         Dialogue()
             .say("NOOP")
             .say("SELECT INBOX")
             .say("UID STORE " + joined(1, 100) + store)
             .say("UID EXPUNGE " + joined(1, 100), "NO [INUSE] busy"),
         [](svc::Session& s, svc::ChangeReport* r) {
             return svc::bulk_delete(s, u"INBOX"_qs, uids_from(1, 100), {}, {}, {}, r);
         },
         0, 100, 0, u"[INUSE] busy"_qs},
        {"mark_as_read_second_chunk_refused",
         Dialogue()
             .say("SELECT INBOX")
             .say("UID STORE " + joined(1, 200) + " +FLAGS (\\Seen)")
             .say("UID STORE " + joined(201, 250) + " +FLAGS (\\Seen)", "NO [LIMIT] later"),
         [](svc::Session& s, svc::ChangeReport* r) {
             return svc::mark_as_read(s, u"INBOX"_qs, uids_from(1, 250), {}, {}, {}, r);
         },
         200, 0, 50, u"[LIMIT] later"_qs},
    };
    svc::_TRASH.set(u"[Gmail]/Trash"_qs);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        svc::ChangeReport report;
        EXPECT_EQ(c.run(*session.client, &report), c.done);
        EXPECT_EQ(report.done, c.done_uids.isEmpty() ? uids_from(1, int(c.done)) : c.done_uids);
        EXPECT_EQ(report.stuck, c.stuck);
        EXPECT_EQ(report.refused, c.refused);
        EXPECT_EQ(report.gone, c.gone);
        EXPECT_EQ(report.refusal, c.refusal);
        session.check();
    }
}

TEST(TrashOperations, FailuresEndTheOperationWithTheirText) {
    using Run = std::function<void(svc::Session&, const svc::ProgressCallback&)>;
    const Run move_two = [](svc::Session& s, const svc::ProgressCallback& p) {
        svc::move_to_trash(s, QStringLiteral("INBOX"), {"1", "2"}, p);
    };
    const auto move = [](int last) {
        return Run([last](svc::Session& s, const svc::ProgressCallback& p) {
            svc::move_to_trash(s, QStringLiteral("INBOX"), uids_from(1, last), p);
        });
    };
    const Run empty = [](svc::Session& s, const svc::ProgressCallback& p) {
        svc::empty_trash(s, p);
    };
    const QByteArray store = " +FLAGS (\\Deleted)";
    struct Case {
        const char* name;
        Dialogue dialogue;
        Run run;
        QString text;
        Progress progress;
    } cases[] = {
        {"noop_refused",
         Dialogue().say("NOOP", "NO bye"),
         move_two,
         QStringLiteral("Sunucu bağlantısı koptu; lütfen yeniden bağlanın."),
         {}},
        {"select_refused",
         Dialogue().say("NOOP").say("SELECT INBOX", "NO [NONEXISTENT] gone"),
         move_two,
         QStringLiteral("Klasör açılamadı: INBOX ([NONEXISTENT] gone)"),
         {}},
        {"copy_rejected",
         Dialogue().say("NOOP").say("SELECT INBOX").say("UID COPY 1,2 [Gmail]/Trash", "BAD what"),
         move_two,
         QStringLiteral("The server rejected the command: what"),
         {}},
        // The plain EXPUNGE owed to the first chunk still goes out before the failure ends
        // the move.
        {"copy_rejected_after_uid_expunge_rejected",
         Dialogue()
             .say("NOOP")
             .say("SELECT INBOX")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + store)
             .say("UID EXPUNGE " + joined(1, 100), "BAD unknown command")
             .say("UID COPY " + joined(101, 120) + " [Gmail]/Trash", "BAD what")
             .say("EXPUNGE"),
         move(120),
         QStringLiteral("The server rejected the command: what"),
         {{100, 120}}},
        // The third chunk's COPY was already on its way: its answer is read and dropped, and
        // nothing else is sent, least of all a plain EXPUNGE.
        {"store_rejected_in_the_middle_of_a_move",
         Dialogue()
             .say("NOOP")
             .say("SELECT INBOX")
             .say("UID COPY " + joined(1, 100) + " [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + store)
             .say("UID EXPUNGE " + joined(1, 100))
             .say("UID COPY " + joined(101, 200) + " [Gmail]/Trash")
             // Nothing follows a rejected STORE: an expunge could take flags it set in part.
             .say("UID STORE " + joined(101, 200) + store, "BAD flags"),
         move(250),
         QStringLiteral("The server rejected the command: flags"),
         {{100, 250}}},
        {"store_rejected_while_emptying",
         Dialogue()
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID SEARCH ALL", "OK", search_reply(1, 150))
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID STORE " + joined(1, 100) + store, "BAD flags"),
         empty,
         QStringLiteral("The server rejected the command: flags"),
         {}},
        // A refused search is no empty trash.
        {"search_refused_while_emptying",
         Dialogue()
             .say("NOOP")
             .say("SELECT [Gmail]/Trash")
             .say("UID SEARCH ALL", "NO [UNAVAILABLE] Temporary System Error"),
         empty,
         QStringLiteral("The server refused the search: [UNAVAILABLE] Temporary System Error"),
         {}},
        {"read_flag_rejected_with_the_next_chunk_in_flight",
         Dialogue()
             .say("SELECT INBOX")
             .say("UID STORE " + joined(1, 200) + " +FLAGS (\\Seen)", "BAD flags")
             .say("UID STORE " + joined(201, 250) + " +FLAGS (\\Seen)"),
         [](svc::Session& s, const svc::ProgressCallback& p) {
             svc::mark_as_read(s, QStringLiteral("INBOX"), uids_from(1, 250), p);
         },
         QStringLiteral("The server rejected the command: flags"),
         // The chunk in flight behind the rejected one was set, and the bar says so.
         {{50, 250}}},
    };
    svc::_TRASH.set(QStringLiteral("[Gmail]/Trash"));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        Progress progress;
        try {
            c.run(*session.client, [&](qsizetype d, qsizetype t) { progress.append({d, t}); });
            ADD_FAILURE() << "no failure";
        } catch (const MailError& error) {
            EXPECT_EQ(error.text(), c.text);
        }
        EXPECT_EQ(progress, c.progress);
        // The stream stays in step: no reply is left unread.
        EXPECT_EQ(session.client->pending(), 0);
        session.check();
    }
}

// The stream cut after each reply of a three-chunk move in turn: a STORE has only ever gone out
// after its own COPY was answered OK, progress never passes a chunk whose replies were not all
// read, and the move ends in the failure.
TEST(TrashOperations, StreamCutAfterAnyReplyLosesNothingAndCountsNothingTwice) {
    svc::_TRASH.set(QStringLiteral("[Gmail]/Trash"));
    QList<QByteArray> commands = {"NOOP", "SELECT INBOX"};
    for (const auto& [first, last] : {std::pair{1, 100}, {101, 200}, {201, 250}}) {
        commands << "UID COPY " + joined(first, last) + " [Gmail]/Trash"
                 << "UID STORE " + joined(first, last) + " +FLAGS (\\Deleted)"
                 << "UID EXPUNGE " + joined(first, last);
    }
    const Progress full = {{100, 250}, {200, 250}, {250, 250}};
    // Command 4 + 3k is chunk k's UID EXPUNGE; the next chunk's COPY goes out with it.
    const auto carries_next_copy = [&](qsizetype i) {
        return i >= 4 && (i - 4) % 3 == 0 && i + 1 < commands.size();
    };
    for (qsizetype answered = 0; answered < commands.size(); ++answered) {
        SCOPED_TRACE(answered);
        // The client sends up to the command whose answer never comes, and what goes out with it.
        const qsizetype sent = answered + 1 + (carries_next_copy(answered) ? 1 : 0);
        Script script;
        for (qsizetype i = 0; i < sent; ++i) {
            const QByteArray tag = 'A' + QByteArray::number(i + 1);
            script.client(tag + ' ' + commands[i] + "\r\n");
            if (i < answered) script.server(tag + " OK done\r\n");
            if (i + 1 == answered || (answered == 0 && i == 0)) script.close();
        }
        ScriptedSession session(script);
        Progress progress;
        EXPECT_THROW(svc::move_to_trash(*session.client, QStringLiteral("INBOX"), uids_from(1, 250),
                                        [&](qsizetype d, qsizetype t) {
                                            progress.append({d, t});
                                        }),
                     MailError);
        session.check();
        std::lock_guard lock(session.record->mutex);
        // Chunk k (from 0) is reported once its EXPUNGE, command 4 + 3k, is answered.
        const qsizetype chunks_done =
            answered < 5 ? 0 : std::min<qsizetype>((answered - 5) / 3 + 1, 3);
        EXPECT_EQ(progress, full.mid(0, chunks_done));
        for (qsizetype k = 0; k < 3; ++k) {
            const bool stored =
                session.record->sent.contains("A" + QByteArray::number(4 + 3 * k) + " UID STORE");
            const bool copy_answered = answered > 2 + 3 * k;
            EXPECT_TRUE(!stored || copy_answered) << "a STORE went out before its COPY's answer";
        }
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
        QString failure = {};  // when not empty, the count must fail with this text
    } cases[] = {
        {"status",
         Dialogue().say("STATUS [Gmail]/Trash (MESSAGES)", "OK",
                        "* STATUS [Gmail]/Trash (MESSAGES 12345)\r\n"),
         12345},
        {"two_spaces_after_messages",
         Dialogue().say("STATUS [Gmail]/Trash (MESSAGES)", "OK",
                        "* STATUS \"[Gmail]/Trash\" (MESSAGES  42)\r\n"),
         42},
        // Unsolicited news of the selected folder, and a STATUS of another folder, are not the
        // trash's count.
        {"unsolicited_lines_and_another_folder_around_the_status",
         Dialogue().say("STATUS [Gmail]/Trash (MESSAGES)", "OK",
                        "* 4312 EXISTS\r\n* 2 RECENT\r\n* STATUS INBOX (MESSAGES 7)\r\n"
                        "* 3 EXPUNGE\r\n* 5 FETCH (FLAGS (\\Seen))\r\n"
                        "* STATUS [Gmail]/Trash (MESSAGES 0)\r\n"),
         0},
        {"status_refused_counts_uids",
         Dialogue()
             .say("STATUS [Gmail]/Trash (MESSAGES)", "NO not now")
             .say("EXAMINE [Gmail]/Trash")
             .say("UID SEARCH ALL", "OK", "* 3 EXISTS\r\n" + search_reply(7, 9)),
         3},
        {"count_too_large_counts_uids",
         Dialogue()
             .say("STATUS [Gmail]/Trash (MESSAGES)", "OK",
                  "* STATUS [Gmail]/Trash (MESSAGES 99999999999999999999)\r\n")
             .say("EXAMINE [Gmail]/Trash")
             .say("UID SEARCH ALL", "OK", search_reply(1, 0)),
         0},
        // A trash that cannot be counted fails, so the screen shows "?" rather than "0".
        {"status_rejected_and_examine_refused",
         Dialogue()
             .say("STATUS [Gmail]/Trash (MESSAGES)", "BAD no")
             .say("EXAMINE [Gmail]/Trash", "NO no"),
         0, QStringLiteral("Klasör açılamadı: [Gmail]/Trash (no)")},
        {"status_without_count_and_search_refused",
         Dialogue()
             .say("STATUS [Gmail]/Trash (MESSAGES)", "OK", "* 4 EXISTS\r\n")
             .say("EXAMINE [Gmail]/Trash")
             .say("UID SEARCH ALL", "NO [UNAVAILABLE] Temporary System Error"),
         0, QStringLiteral("The server refused the search: [UNAVAILABLE] Temporary System Error")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c.dialogue.script);
        try {
            EXPECT_EQ(svc::count_folder(*session.client, QStringLiteral("[Gmail]/Trash")), c.count);
            EXPECT_EQ(c.failure, QString());
        } catch (const MailError& error) {
            EXPECT_EQ(error.text(), c.failure);
        }
        session.check();
    }
}

}  // namespace
