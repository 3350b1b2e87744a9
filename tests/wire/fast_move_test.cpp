#include <gtest/gtest.h>

#include <map>

#include "mail/imap_service.h"
#include "support/scripted_session.h"

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;
using Progress = QList<std::pair<qsizetype, qsizetype>>;

svc::UidList uids_from(qsizetype first, qsizetype last) {
    svc::UidList uids;
    for (qsizetype uid = first; uid <= last; ++uid) uids.append(QByteArray::number(uid));
    return uids;
}

// The UIDs of chunk k (from 0) of a move of UIDs 1..total.
svc::UidList chunk_of(qsizetype k, qsizetype total) {
    return uids_from(k * 100 + 1, std::min((k + 1) * 100, total));
}

const QList<QByteArray> WITH_MOVE = {"IMAP4REV1", "UIDPLUS", "MOVE"};

// Fast moves are on for the life of a test only.
struct FastMovesOn {
    FastMovesOn() { svc::set_fast_moves(true); }
    ~FastMovesOn() { svc::set_fast_moves(false); }
};

// The script of a fast move of UIDs 1..total out of INBOX: NOOP, SELECT, then the UID MOVE of
// each chunk, the first sixteen before any answer is read and chunk k + 16 before the answer of
// chunk k + 1 (a client step before a server step must be sent by then). Only the first `sent`
// chunks go out; status names a chunk's answer when it is not OK; the stream breaks before the
// answer of chunk cut_at when that is set.
struct MoveScript {
    qsizetype total;
    qsizetype sent = -1;  // all chunks when negative
    std::map<qsizetype, QByteArray> status = {};
    qsizetype cut_at = -1;
    QByteArray select_answer = "OK [READ-WRITE] done";
    // What the search after a chunk answered NO finds still in the folder; all of it unless
    // named here.
    std::map<qsizetype, QByteArray> left = {};

    qsizetype chunks() const { return (total + 99) / 100; }
    qsizetype sent_chunks() const { return sent < 0 ? chunks() : sent; }
    // The chunks answered NO: each is looked for in the folder once every answer is in.
    QList<qsizetype> refused() const {
        QList<qsizetype> chunks;
        for (const auto& [k, answer] : status) {
            if (k < sent_chunks() && answer.startsWith("NO")) chunks.append(k);
        }
        return chunks;
    }

    Script build(const QList<QByteArray>& before = {}) const {
        Script script;
        int tag = 0;
        const auto next = [&] { return 'A' + QByteArray::number(++tag); };
        for (const QByteArray& exchange : before) {
            const QByteArray t = next();
            const qsizetype split = exchange.indexOf('|');
            script.client(t + ' ' + exchange.left(split) + "\r\n")
                .server(exchange.mid(split + 1) + t + " OK done\r\n");
        }
        const QByteArray noop = next(), select = next();
        script.client(noop + " NOOP\r\n").server(noop + " OK done\r\n");
        script.client(select + " SELECT INBOX\r\n")
            .server("* OK [UIDVALIDITY 7] ok\r\n" + select + ' ' + select_answer + "\r\n");
        if (!select_answer.startsWith("OK")) return script;
        const int first_move = tag + 1;
        const auto move = [&](qsizetype k) {
            return 'A' + QByteArray::number(first_move + k) + " UID MOVE " +
                   chunk_of(k, total).join(',') + " [Gmail]/Trash\r\n";
        };
        qsizetype queued = 0;
        while (queued < std::min<qsizetype>(sent_chunks(), svc::MOVE_WINDOW)) {
            script.client(move(queued++));
        }
        for (qsizetype k = 0; k < sent_chunks(); ++k) {
            if (k == cut_at) {
                script.server("* 1 EXPUNGE\r\n").close();
                return script;
            }
            const auto s = status.find(k);
            const QByteArray tag_k = 'A' + QByteArray::number(first_move + k);
            // Moved messages leave the folder: the server says so before its OK.
            const QByteArray expunges = s == status.end() ? "* 1 EXPUNGE\r\n* 1 EXPUNGE\r\n" : "";
            script.server(expunges + tag_k + ' ' + (s == status.end() ? "OK done" : s->second) +
                          "\r\n");
            if (queued < sent_chunks()) script.client(move(queued++));
        }
        int search = first_move + static_cast<int>(sent_chunks());
        for (const qsizetype k : refused()) {
            const QByteArray t = 'A' + QByteArray::number(search++);
            const auto named = left.find(k);
            script.client(t + " UID SEARCH UID " + chunk_of(k, total).join(',') + "\r\n")
                .server("* SEARCH " +
                        (named == left.end() ? chunk_of(k, total).join(' ') : named->second) +
                        "\r\n" + t + " OK done\r\n");
        }
        return script;
    }
};

struct Outcome {
    qsizetype result = -1;
    svc::ChangeReport report;
    Progress progress;
    QString failure;
};

// checks: the cancel predicate says stop from this check on; never when negative.
Outcome run_move(svc::Session& mail, qsizetype total, int stop_from_check = -1,
                 std::optional<quint32> listed = std::nullopt) {
    Outcome outcome;
    int checks = 0;
    try {
        outcome.result = svc::move_to_trash(
            mail, u"INBOX"_qs, uids_from(1, total),
            [&](qsizetype done, qsizetype all) {
                outcome.progress.append({done, all});
            },
            [&] { return stop_from_check >= 0 && checks++ >= stop_from_check; }, listed,
            &outcome.report);
    } catch (const MailError& error) {
        outcome.failure = error.text();
    }
    return outcome;
}

// The progress of a move of total UIDs after each of the first n chunks answered.
Progress chunks_progress(qsizetype n, qsizetype total) {
    Progress progress;
    for (qsizetype k = 1; k <= n; ++k) progress.append({std::min(k * 100, total), total});
    return progress;
}

svc::UidList done_chunks(const QList<qsizetype>& chunks, qsizetype total) {
    svc::UidList done;
    for (qsizetype k : chunks) done += chunk_of(k, total);
    return done;
}

TEST(FastMoves, ChunksTable) {
    svc::_TRASH.set(u"[Gmail]/Trash"_qs);
    const FastMovesOn on;
    struct Case {
        const char* name;
        MoveScript script;
        QList<qsizetype> done;  // the chunks counted as moved, in order
        qsizetype answered;     // chunks whose answer was read: one progress call each
        qsizetype refused = 0;
        QString refusal = {};
        int stop_from_check = -1;
        QString failure = {};
        std::optional<quint32> listed = std::nullopt;
        svc::UidList also_done = {};  // after the chunks counted whole
    } cases[] = {
        // 21 chunks, the last of 50: sixteen in flight, each answer lets the next one go.
        {"every_chunk_in_order_sixteen_in_flight",
         {2050},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         21},
        {"one_chunk_refused_the_others_count",
         {2050, -1, {{5, "NO [OVERQUOTA] full"}}},
         {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         21,
         100,
         u"[OVERQUOTA] full"_qs},
        // A NO can come after part of the chunk moved: what left the folder counts as moved,
        // only what is still there as refused.
        {"refused_chunk_that_moved_in_part",
         {250, -1, {{1, "NO [LIMIT] partial"}}, -1, "OK [READ-WRITE] done",
          {{1, uids_from(141, 200).join(' ')}}},
         {0, 2},
         3,
         60,
         u"[LIMIT] partial"_qs,
         -1,
         {},
         std::nullopt,
         uids_from(101, 140)},
        {"two_chunks_refused_the_first_refusal_is_said",
         {250, -1, {{0, "NO [LIMIT] slow down"}, {2, "NO [INUSE] busy"}}},
         {1},
         3,
         150,
         u"[LIMIT] slow down"_qs},
        // The Stop comes with the first answer: sixteen chunks are in flight, nothing more goes
        // out, and the server moved them all, so all of them count.
        {"stop_with_sixteen_in_flight",
         {2050, 16},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         16,
         0,
         {},
         16},
        // Two answers let chunks 17 and 18 go; the Stop comes with the third.
        {"stop_after_two_answers",
         {2050, 18},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
         18,
         0,
         {},
         18},
        {"stop_before_the_first_chunk", {250, 0}, {}, 0, 0, {}, 0},
        // A rejected chunk: nothing more goes out, the chunks in flight behind it still count,
        // and the move fails with the server's words.
        {"chunk_rejected_with_others_in_flight",
         {2050, 17, {{1, "BAD unknown command"}}},
         {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         17,
         100,
         u"unknown command"_qs,
         -1,
         u"The server rejected the command: unknown command"_qs},
        {"folder_recreated_since_it_was_listed",
         {250, 0, {}, -1, "OK [READ-WRITE] done"},
         {},
         0,
         0,
         {},
         -1,
         svc::UIDVALIDITY_CHANGED + u"INBOX"_qs,
         8},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = c.script.build();
        const bool in_step = c.failure.isEmpty() || c.failure.startsWith(u"The server rejected");
        const QByteArray noop_tag = 'A' + QByteArray::number(
                                              2 + c.script.sent_chunks() +
                                              c.script.refused().size() + 1);
        if (in_step) script.client(noop_tag + " NOOP\r\n").server(noop_tag + " OK done\r\n");
        ScriptedSession session(script);
        session.client->set_capabilities(WITH_MOVE);
        const Outcome outcome =
            run_move(*session.client, c.script.total, c.stop_from_check, c.listed);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.report.done, done_chunks(c.done, c.script.total) + c.also_done);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(outcome.result, outcome.report.done.size());
        }
        EXPECT_EQ(outcome.report.refused, c.refused);
        EXPECT_EQ(outcome.report.refusal, c.refusal);
        EXPECT_EQ(outcome.report.stuck, 0);
        EXPECT_EQ(outcome.progress, chunks_progress(c.answered, c.script.total));
        // No answer was left unread: the next command of the session gets its own.
        if (in_step) {
            EXPECT_TRUE(session.client->command(ImapCommand("NOOP")).ok());
        }
        session.check();
    }
}

// Whether a move takes the fast path: only with the option on and MOVE offered by this
// session's server, asked for once when the login did not say; otherwise the stream is COPY,
// STORE and UID EXPUNGE as always.
TEST(FastMoves, WhenTheyApplyTable) {
    svc::_TRASH.set(u"[Gmail]/Trash"_qs);
    const QByteArray default_stream =
        "A1 NOOP\r\nA2 SELECT INBOX\r\nA3 UID COPY 1,2 [Gmail]/Trash\r\n"
        "A4 UID STORE 1,2 +FLAGS (\\Deleted)\r\nA5 UID EXPUNGE 1,2\r\n";
    struct Case {
        const char* name;
        bool on;
        std::optional<QList<QByteArray>> capabilities;
        QList<QByteArray> before;  // exchanges before the move: "command|untagged answer"
        bool fast;
        // What the session knows once it had to ask, as the server said it.
        QList<QByteArray> learned = {};
    } cases[] = {
        {"on_and_offered", true, WITH_MOVE, {}, true},
        {"off_though_offered", false, WITH_MOVE, {}, false},
        {"on_but_not_offered", true, QList<QByteArray>{"IMAP4REV1", "UIDPLUS"}, {}, false},
        {"on_capabilities_asked_and_offered",
         true,
         std::nullopt,
         {"CAPABILITY|* CAPABILITY IMAP4rev1 UIDPLUS MOVE\r\n"},
         true,
         {"IMAP4REV1", "UIDPLUS", "MOVE"}},
        {"on_capabilities_asked_without_move",
         true,
         std::nullopt,
         {"CAPABILITY|* CAPABILITY IMAP4rev1 UIDPLUS MOVEX\r\n"},
         false,
         {"IMAP4REV1", "UIDPLUS", "MOVEX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svc::set_fast_moves(c.on);
        Script script;
        if (c.fast) {
            script = MoveScript{2}.build(c.before);
        } else {
            int tag = 0;
            for (const QByteArray& exchange : c.before) {
                const QByteArray t = 'A' + QByteArray::number(++tag);
                const qsizetype split = exchange.indexOf('|');
                script.client(t + ' ' + exchange.left(split) + "\r\n")
                    .server(exchange.mid(split + 1) + t + " OK done\r\n");
            }
            QByteArray stream = default_stream;
            for (int k = 5; k >= 1; --k) {
                stream.replace('A' + QByteArray::number(k) + ' ',
                               'A' + QByteArray::number(k + tag) + ' ');
            }
            for (const QByteArray& line : stream.split('\n')) {
                if (line.isEmpty()) continue;
                const QByteArray t = line.left(line.indexOf(' '));
                script.client(line + '\n').server(t + " OK done\r\n");
            }
        }
        ScriptedSession session(script);
        if (c.capabilities) session.client->set_capabilities(*c.capabilities);
        const Outcome outcome = run_move(*session.client, 2);
        EXPECT_EQ(outcome.failure, QString());
        EXPECT_EQ(outcome.result, 2);
        session.check();
        // Asked once: the answer stays with the session.
        if (!c.capabilities) {
            EXPECT_EQ(session.client->capabilities(), std::optional(c.learned));
        }
    }
    svc::set_fast_moves(false);
}

// The stream breaks after each number of answers in turn, with chunks in flight (one of them
// refused): the move fails, and the report holds exactly the chunks whose OK came, each once.
TEST(FastMoves, StreamCutWithChunksInFlightCountsOnlyTheOksReceived) {
    svc::_TRASH.set(u"[Gmail]/Trash"_qs);
    const FastMovesOn on;
    const qsizetype total = 2050;
    for (qsizetype cut_at = 0; cut_at <= 21; cut_at += 3) {
        SCOPED_TRACE(cut_at);
        const MoveScript move{total, -1, {{4, "NO [OVERQUOTA] full"}}, cut_at};
        ScriptedSession session(move.build());
        session.client->set_capabilities(WITH_MOVE);
        const Outcome outcome = run_move(*session.client, total);
        QList<qsizetype> oks;
        for (qsizetype k = 0; k < std::min(cut_at, move.chunks()); ++k) {
            if (k != 4) oks.append(k);
        }
        if (cut_at < move.chunks()) {
            EXPECT_FALSE(outcome.failure.isEmpty());
            EXPECT_TRUE(session.client->closed());
        }
        EXPECT_EQ(outcome.report.done, done_chunks(oks, total));
        EXPECT_EQ(outcome.report.refused, cut_at > 4 ? 100 : 0);
        EXPECT_EQ(outcome.progress, chunks_progress(std::min(cut_at, move.chunks()), total));
        session.check();
    }
}

}  // namespace
