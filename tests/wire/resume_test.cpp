#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QSet>

#include "mail/resume.h"
#include "support/dialogue.h"
#include "support/scripted_session.h"
#include "support/transcript_check.h"

namespace {

namespace svc = imap_service;
using std::chrono::milliseconds;
using std::chrono::seconds;

const QByteArray kTrash = "[Gmail]/Trash";

QByteArray listed_uids(int first, int last) {
    return uids_from(first, last).join(' ');
}

QByteArray select_answer(int uidvalidity = 7) {
    return "* OK [UIDVALIDITY " + QByteArray::number(uidvalidity) + "] ok\r\n";
}

QByteArray message_id(int uid) {
    return "<m" + QByteArray::number(uid) + "@example.org>";
}

// The answers of a FETCH of FLAGS and Message-ID for first .. last.
QByteArray flags_and_ids(int first, int last, const QByteArray& flags = {}) {
    QByteArray answers;
    for (int uid = first; uid <= last; ++uid) {
        const QByteArray block = "Message-ID: " + message_id(uid) + "\r\n\r\n";
        answers += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) +
                   " FLAGS (" + flags + ") BODY[HEADER.FIELDS (MESSAGE-ID)] {" +
                   QByteArray::number(block.size()) + "}\r\n" + block + ")\r\n";
    }
    return answers;
}

QByteArray fetch_ids(const QByteArray& uids) {
    return "UID FETCH " + uids + " (BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])";
}

QByteArray fetch_ids_of(int first, int last) {
    return fetch_ids(joined(first, last));
}

// The answers of a FETCH of FLAGS and Message-ID of the trash's copies (UID 5000 + uid).
QByteArray copies_in_trash(int first, int last) {
    QByteArray answers;
    for (int uid = first; uid <= last; ++uid) {
        const QByteArray block = "Message-ID: " + message_id(uid) + "\r\n\r\n";
        const QByteArray copy = QByteArray::number(5000 + uid);
        answers += "* " + QByteArray::number(uid) + " FETCH (UID " + copy +
                   " FLAGS (\\Seen) BODY[HEADER.FIELDS (MESSAGE-ID)] {" +
                   QByteArray::number(block.size()) + "}\r\n" + block + ")\r\n";
    }
    return answers;
}

// The trash asked for the Message-IDs of first .. last, fifty to a search, one search at a
// time; found or not.
Dialogue& ask_trash(Dialogue& d, int first, int last, bool found) {
    d.say("EXAMINE " + kTrash, "OK [READ-ONLY] done");
    QList<int> copies;
    for (int batch = first; batch <= last; batch += 50) {
        const int end = std::min(last, batch + 49);
        QByteArray criteria;
        QByteArray hits = "* SEARCH";
        for (int uid = batch; uid <= end; ++uid) {
            if (uid < end) criteria += "OR ";
            criteria += "HEADER MESSAGE-ID \"" + message_id(uid) + '"';
            if (uid < end) criteria += ' ';
            if (found) hits += ' ' + QByteArray::number(5000 + uid);
        }
        d.say("UID SEARCH " + criteria, "OK done", hits + "\r\n");
    }
    if (found) {
        QList<QByteArray> uids;
        for (int uid = first; uid <= last; ++uid) uids.append(QByteArray::number(5000 + uid));
        d.say(fetch_ids(uids.join(',')), "OK done", copies_in_trash(first, last));
    }
    return d;
}

Dialogue& move_chunk(Dialogue& d, const QByteArray& uids) {
    return d.say("UID COPY " + uids + ' ' + kTrash)
        .say("UID STORE " + uids + " +FLAGS (\\Deleted)")
        .say("UID EXPUNGE " + uids);
}

// One session of a scripted server, shared as the resuming code holds it.
struct Scripted {
    explicit Scripted(const Dialogue& dialogue) {
        auto transport = std::make_unique<ScriptedTransport>(dialogue.script);
        record = transport->record();
        session = std::make_shared<svc::Session>(std::move(transport));
    }
    void check() const { expect_transcript_played(*record); }
    std::shared_ptr<ScriptedTransport::Record> record;
    std::shared_ptr<svc::Session> session;
};

// What the resuming code was given and what it did with it. reopen hands out the later
// sessions in order, then fails; waits are recorded, never slept.
struct Rig {
    explicit Rig(QList<Dialogue> dialogues) {
        for (const Dialogue& d : dialogues) sessions.append(Scripted(d));
    }
    svc::Resilience resilience() {
        svc::Resilience r;
        r.reopen = [this] {
            if (++opened >= sessions.size()) {
                throw MailError(QStringLiteral("Could not connect to the server."));
            }
            return sessions[opened].session;
        };
        r.wait = [this](milliseconds time) {
            waits.append(time);
            return !stop_in_wait;
        };
        r.reconnecting = [this](int attempt, int tries, seconds delay) {
            announced.append({attempt, tries, static_cast<int>(delay.count())});
        };
        r.slowed = [this](bool on) { slowed.append(on); };
        return r;
    }
    void check() const {
        for (qsizetype i = 0; i < sessions.size(); ++i) {
            SCOPED_TRACE("session " + std::to_string(i));
            sessions[i].check();
        }
    }
    QList<Scripted> sessions;
    int opened = 0;
    QList<milliseconds> waits;
    QList<std::tuple<int, int, int>> announced;
    QList<bool> slowed;
    bool stop_in_wait = false;
};

struct ResumeCase {
    const char* name;
    svc::ChangeKind kind;
    int count;  // UIDs 1 .. count of INBOX
    Dialogue first;
    Dialogue second;
    svc::UidList done;  // what the report counts, in its order
};

Dialogue opening() {
    return std::move(Dialogue().say("NOOP").say("SELECT INBOX", "OK done", select_answer()));
}

// A move's: the trash's UIDNEXT, read in place of the liveness check, then the SELECT. Copies
// of this run are at or above 5001.
Dialogue opening_move(const QByteArray& status_answer = "OK done") {
    return std::move(
        Dialogue()
            .say("STATUS " + kTrash + " (UIDNEXT)", status_answer,
                 "* STATUS " + kTrash + " (UIDNEXT 5001)\r\n")
            .say("SELECT INBOX", "OK done", select_answer()));
}

// A run broken at different points goes on from what the server confirmed: a chunk it confirmed
// is never sent again, one whose answers were lost is settled by asking, no message is counted
// twice, and the bar ends at its end.
TEST(Resume, ABreakResumesWithoutRepeatingOrSkippingAChunk) {
    svc::_TRASH.set(QString::fromLatin1(kTrash));
    const QByteArray bye = "* BYE [UNAVAILABLE] restarting\r\n";
    std::vector<ResumeCase> cases;
    {
        // The first chunk's UID EXPUNGE and the second chunk's COPY went out, then BYE: the
        // first chunk left the folder; the trash holds the second's Message-IDs, so those are
        // only expunged; the third goes out as usual.
        ResumeCase c{"bye_with_a_copy_in_flight_that_the_trash_holds",
                     svc::ChangeKind::MoveToTrash, 250, opening_move(), Dialogue(),
                     uids_from(1, 250)};
        // The server names the copies of the first chunk, so the trash's copies of the second
        // can be told from them.
        c.first.say("UID COPY " + joined(1, 100) + ' ' + kTrash, "OK [COPYUID 7 1:100 5001:5100] done")
            .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
            .unanswered("UID EXPUNGE " + joined(1, 100))
            .unanswered("UID COPY " + joined(101, 200) + ' ' + kTrash)
            .hang_up(bye);
        c.second.say("SELECT INBOX", "OK done", select_answer())
            .say("UID SEARCH UID " + joined(1, 200), "OK done",
                 "* SEARCH " + listed_uids(101, 200) + "\r\n")
            .say(fetch_ids_of(101, 200), "OK done", flags_and_ids(101, 200));
        ask_trash(c.second, 101, 200, true)
            .say("SELECT INBOX", "OK done", select_answer())
            .say("UID STORE " + joined(101, 200) + " +FLAGS (\\Deleted)")
            .say("UID EXPUNGE " + joined(101, 200));
        move_chunk(c.second, joined(201, 250));
        cases.push_back(std::move(c));
    }
    {
        // The same break, and the trash does not hold them: the COPY never ran, so they are
        // moved again, in one list with the chunk never sent.
        ResumeCase c{"bye_with_a_copy_in_flight_that_never_ran", svc::ChangeKind::MoveToTrash, 250,
                     opening_move(), Dialogue(), {}};
        c.first = cases[0].first;
        c.second.say("SELECT INBOX", "OK done", select_answer())
            .say("UID SEARCH UID " + joined(1, 200), "OK done",
                 "* SEARCH " + listed_uids(101, 200) + "\r\n")
            .say(fetch_ids_of(101, 200), "OK done", flags_and_ids(101, 200));
        ask_trash(c.second, 101, 200, false).say("SELECT INBOX", "OK done", select_answer());
        move_chunk(c.second, joined(101, 200));
        move_chunk(c.second, joined(201, 250));
        c.done = uids_from(1, 250);
        cases.push_back(std::move(c));
    }
    {
        // [UNAVAILABLE] on a STORE ends the session like a break; the COPY before it was
        // confirmed, so without asking the trash the messages are flagged and expunged, not
        // copied twice.
        ResumeCase c{"unavailable_on_a_store", svc::ChangeKind::MoveToTrash, 30, opening_move(),
                     Dialogue(), uids_from(1, 30)};
        c.first.say("UID COPY " + joined(1, 30) + ' ' + kTrash)
            .say("UID STORE " + joined(1, 30) + " +FLAGS (\\Deleted)",
                 "NO [UNAVAILABLE] Temporary System Error");
        c.second.say("SELECT INBOX", "OK done", select_answer())
            .say("UID SEARCH UID " + joined(1, 30), "OK done",
                 "* SEARCH " + listed_uids(1, 30) + "\r\n")
            .say("UID STORE " + joined(1, 30) + " +FLAGS (\\Deleted)")
            .say("UID EXPUNGE " + joined(1, 30));
        cases.push_back(std::move(c));
    }
    {
        // The STORE's answer was lost: its COPY was confirmed, so the trash need not be asked.
        ResumeCase c{"store_answer_lost", svc::ChangeKind::MoveToTrash, 100, opening_move(),
                     Dialogue(), uids_from(1, 100)};
        c.first.say("UID COPY " + joined(1, 100) + ' ' + kTrash)
            .unanswered("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
            .hang_up();
        c.second.say("SELECT INBOX", "OK done", select_answer())
            .say("UID SEARCH UID " + joined(1, 100), "OK done",
                 "* SEARCH " + listed_uids(1, 100) + "\r\n")
            .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
            .say("UID EXPUNGE " + joined(1, 100));
        cases.push_back(std::move(c));
    }
    {
        // A permanent delete: what left the folder was deleted; the rest is flagged again.
        ResumeCase c{"delete_broken_after_the_first_expunge", svc::ChangeKind::Delete, 150,
                     opening(), Dialogue(), uids_from(1, 150)};
        c.first.say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
            .unanswered("UID EXPUNGE " + joined(1, 100))
            .unanswered("UID STORE " + joined(101, 150) + " +FLAGS (\\Deleted)")
            .hang_up(bye);
        c.second.say("SELECT INBOX", "OK done", select_answer())
            .say("UID SEARCH UID " + joined(1, 150), "OK done",
                 "* SEARCH " + listed_uids(101, 150) + "\r\n")
            .say("UID STORE " + joined(101, 150) + " +FLAGS (\\Deleted)")
            .say("UID EXPUNGE " + joined(101, 150));
        cases.push_back(std::move(c));
    }
    {
        // Read flags: the chunk without its answer is set again.
        ResumeCase c{"mark_broken_with_a_chunk_in_flight", svc::ChangeKind::MarkRead, 250,
                     Dialogue(), Dialogue(), uids_from(1, 250)};
        c.first.say("SELECT INBOX", "OK done", select_answer())
            .say("UID STORE " + joined(1, 200) + " +FLAGS (\\Seen)")
            .unanswered("UID STORE " + joined(201, 250) + " +FLAGS (\\Seen)")
            .hang_up();
        c.second.say("SELECT INBOX", "OK done", select_answer())
            .say("UID STORE " + joined(201, 250) + " +FLAGS (\\Seen)");
        cases.push_back(std::move(c));
    }
    for (ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({c.first, c.second});
        QList<std::pair<qsizetype, qsizetype>> progress;
        std::shared_ptr<svc::Session> mail = rig.sessions[0].session;
        const svc::ChangeReport report = svc::change_resuming(
            mail, {c.kind, u"INBOX"_qs, uids_from(1, c.count), std::nullopt},
            [&](qsizetype done, qsizetype total) { progress.append({done, total}); }, {},
            rig.resilience());
        EXPECT_EQ(report.done, c.done);
        EXPECT_EQ(report.stuck + report.refused, 0);
        EXPECT_EQ(mail, rig.sessions[1].session);
        EXPECT_EQ(progress.value(progress.size() - 1),
                  std::make_pair(qsizetype{c.count}, qsizetype{c.count}));
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(rig.waits, QList<milliseconds>{milliseconds(1000)});
        EXPECT_EQ(rig.announced, (QList<std::tuple<int, int, int>>{{1, 5, 1}}));
        rig.check();
    }
}

}  // namespace

namespace {

// A move whose first chunk is confirmed and whose connection then drops with the second
// chunk's COPY in flight.
Dialogue dropped_after_one_chunk() {
    Dialogue d = opening_move();
    d.say("UID COPY " + joined(1, 100) + ' ' + kTrash)
        .say("UID STORE " + joined(1, 100) + " +FLAGS (\\Deleted)")
        .say("UID EXPUNGE " + joined(1, 100), "OK done", {},
             "A6 UID COPY " + joined(101, 150) + ' ' + kTrash)
        .unanswered("UID COPY " + joined(101, 150) + ' ' + kTrash)
        .hang_up();
    return d;
}

svc::ChangeWork move_of(int count) {
    return {svc::ChangeKind::MoveToTrash, u"INBOX"_qs, uids_from(1, count), std::nullopt};
}

// Every try to reconnect fails: the waits grow 1, 2, 4, 8, 16 s, each is announced, and after
// the fifth the break itself ends the work.
TEST(Resume, FiveFailedReconnectsEndWithTheBreaksError) {
    svc::_TRASH.set(QString::fromLatin1(kTrash));
    Rig rig({dropped_after_one_chunk()});
    std::shared_ptr<svc::Session> mail = rig.sessions[0].session;
    try {
        svc::change_resuming(mail, move_of(150), {}, {}, rig.resilience());
        ADD_FAILURE() << "the work went on without a server";
    } catch (const svc::ChangeCutShort& error) {
        EXPECT_EQ(error.text(), u"The server closed the connection."_qs);
        // What the server confirmed before the break is not lost with the failure, and the
        // chunk in flight is said to be unknown.
        EXPECT_EQ(error.report.done, uids_from(1, 100));
        EXPECT_EQ(error.report.unknown, 50);
    }
    EXPECT_EQ(rig.opened, 5);
    EXPECT_EQ(rig.waits, (QList<milliseconds>{seconds(1), seconds(2), seconds(4), seconds(8),
                                               seconds(16)}));
    EXPECT_EQ(rig.announced, (QList<std::tuple<int, int, int>>{
                                 {1, 5, 1}, {2, 5, 2}, {3, 5, 4}, {4, 5, 8}, {5, 5, 16}}));
    rig.check();
}

// A Stop during the wait ends the work with what the server confirmed before the break:
// nothing more is sent and no connection is opened.
TEST(Resume, AStopDuringTheWaitEndsWithWhatWasConfirmed) {
    svc::_TRASH.set(QString::fromLatin1(kTrash));
    Rig rig({dropped_after_one_chunk(), Dialogue()});
    rig.stop_in_wait = true;
    std::shared_ptr<svc::Session> mail = rig.sessions[0].session;
    const svc::ChangeReport report = svc::change_resuming(mail, move_of(150), {}, {}, rig.resilience());
    EXPECT_EQ(report.done, uids_from(1, 100));
    EXPECT_EQ(report.unknown, 50);
    EXPECT_EQ(rig.opened, 0);
    EXPECT_EQ(rig.waits, QList<milliseconds>{seconds(1)});
    rig.check();
}

// A folder made anew while the connection was down: its UIDs name other messages now, so the
// work ends with the recreated-folder error and changes nothing more.
TEST(Resume, AnotherUidvalidityAfterTheReconnectEndsTheWork) {
    svc::_TRASH.set(QString::fromLatin1(kTrash));
    Dialogue second;
    second.say("SELECT INBOX", "OK done", select_answer(8));
    Rig rig({dropped_after_one_chunk(), second});
    std::shared_ptr<svc::Session> mail = rig.sessions[0].session;
    try {
        svc::change_resuming(mail, move_of(150), {}, {}, rig.resilience());
        ADD_FAILURE() << "the work went on in a recreated folder";
    } catch (const svc::ChangeCutShort& error) {
        EXPECT_EQ(error.key(), u"uidvalidity_changed"_qs);
        EXPECT_EQ(error.report.done, uids_from(1, 100));
        EXPECT_EQ(error.report.unknown, 50);
    }
    rig.check();
}

// [THROTTLED] answers space the chunks: the pause grows while they repeat and shrinks once they
// stop, the line says so while it lasts, and the commands stay those of an unpaced run.
TEST(Resume, ThrottledAnswersSpaceTheChunks) {
    Dialogue d;
    d.say("SELECT INBOX", "OK done", select_answer());
    const QByteArray throttled = "OK [THROTTLED] slow down";
    const QList<QByteArray> answers = {throttled, throttled, throttled, "OK done",
                                       "OK done",  "OK done",  "OK done",  "OK done"};
    for (int k = 0; k < answers.size(); ++k) {
        d.say("UID STORE " + joined(k * 200 + 1, k * 200 + 200) + " +FLAGS (\\Seen)", answers[k]);
    }
    Rig rig({d});
    std::shared_ptr<svc::Session> mail = rig.sessions[0].session;
    const svc::ChangeReport report =
        svc::change_resuming(mail, {svc::ChangeKind::MarkRead, u"INBOX"_qs, uids_from(1, 1600),
                                    std::nullopt},
                             {}, {}, rig.resilience());
    EXPECT_EQ(report.done.size(), 1600);
    // Each pause is decided once a chunk's answer is in, before the chunk after the next goes
    // out (two are in flight); from the sixth answer on, none is left.
    EXPECT_EQ(rig.waits, (QList<milliseconds>{milliseconds(500), milliseconds(1000),
                                               milliseconds(2000), milliseconds(1000),
                                               milliseconds(500)}));
    EXPECT_EQ(rig.slowed, (QList<bool>{true, false}));
    rig.check();
}

}  // namespace

namespace {

// A fast move broken with chunks in flight: a UID MOVE moves its chunk whole or not at all, so
// what left the folder counts and what is still there is moved again, the trash never asked.
TEST(Resume, AFastMoveBrokenWithChunksInFlightMovesTheRestOnce) {
    svc::_TRASH.set(QString::fromLatin1(kTrash));
    svc::set_fast_moves(true);
    const auto off = qScopeGuard([] { svc::set_fast_moves(false); });
    Dialogue first = opening();
    first.say("UID MOVE " + joined(1, 100) + ' ' + kTrash)
        .unanswered("UID MOVE " + joined(101, 200) + ' ' + kTrash)
        .unanswered("UID MOVE " + joined(201, 250) + ' ' + kTrash)
        .hang_up();
    Dialogue second;
    second.say("SELECT INBOX", "OK done", select_answer())
        .say("UID SEARCH UID " + joined(101, 250), "OK done",
             "* SEARCH " + listed_uids(201, 250) + "\r\n")
        .say("UID MOVE " + joined(201, 250) + ' ' + kTrash);
    Rig rig({first, second});
    for (Scripted& s : rig.sessions) s.session->set_capabilities({"IMAP4REV1", "MOVE"});
    std::shared_ptr<svc::Session> mail = rig.sessions[0].session;
    const svc::ChangeReport report =
        svc::change_resuming(mail, move_of(250), {}, {}, rig.resilience());
    EXPECT_EQ(report.done, uids_from(1, 250));
    rig.check();
}

}  // namespace

namespace {

// The FETCH answers of the Message-IDs of messages in the folder: (uid, id), the id empty for a
// message without one; the flags each carries come along as a server sends them.
QByteArray id_answers(const QList<std::pair<int, QByteArray>>& messages,
                      const QByteArray& flags = {}) {
    QByteArray answers;
    for (const auto& [uid, id] : messages) {
        const QByteArray block = id.isEmpty() ? QByteArray("\r\n") : "Message-ID: " + id + "\r\n\r\n";
        answers += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) +
                   " FLAGS (" + flags + ") BODY[HEADER.FIELDS (MESSAGE-ID)] {" +
                   QByteArray::number(block.size()) + "}\r\n" + block + ")\r\n";
    }
    return answers;
}

QByteArray id_term(const QByteArray& id) {
    return "HEADER MESSAGE-ID \"" + id + '"';
}

// A move of UIDs 1, 2 and 3 whose one COPY went out and whose answer never came.
Dialogue copy_lost(const QByteArray& copy_answer = {}) {
    Dialogue d = opening_move();
    if (copy_answer.isEmpty()) {
        d.unanswered("UID COPY 1,2,3 " + kTrash).hang_up();
    } else {
        d.say("UID COPY 1,2,3 " + kTrash, copy_answer);
    }
    return d;
}

Dialogue moved_again(Dialogue d, const QByteArray& uids) {
    return std::move(move_chunk(d, uids));
}

// Settling a COPY whose answer was lost never takes a message out of its folder unless a copy
// made by this run is in the trash: a \Deleted flag (another client's), a Message-ID the trash
// held before the run, a second message of the run with the same Message-ID, a message without
// one: each is copied again instead.
TEST(Resume, SettlingTakesNothingOutWithoutACopyOfThisRun) {
    svc::_TRASH.set(QString::fromLatin1(kTrash));
    const QByteArray a = "<a@example.org>", b = "<b@example.org>", c3 = "<c@example.org>";
    const QByteArray present = "* SEARCH 1 2 3\r\n";
    const auto settling = [&] {
        return std::move(Dialogue()
                             .say("SELECT INBOX", "OK done", select_answer())
                             .say("UID SEARCH UID 1,2,3", "OK done", present));
    };
    // The Message-IDs of 1, 2 and 3 read in the folder, and the trash asked for them.
    const auto look_in_trash = [&](Dialogue& d, const QByteArray& flags,
                                   const QByteArray& second_id,
                                   const QByteArray& hits) -> Dialogue& {
        d.say(fetch_ids("1,2,3"), "OK done",
              id_answers({{1, a}, {2, second_id}, {3, c3}}, flags))
            .say("EXAMINE " + kTrash, "OK [READ-ONLY] done")
            .say("UID SEARCH OR " + id_term(a) + " OR " + id_term(second_id) + ' ' + id_term(c3),
                 "OK done", "* SEARCH" + hits + "\r\n");
        return d;
    };
    struct Case {
        const char* name;
        Dialogue first;
        Dialogue second;
    };
    std::vector<Case> cases;
    {
        // Flagged by someone else, and nothing of this run in the trash: all three go again.
        Case c{"flagged_deleted_by_another_client", copy_lost(), settling()};
        look_in_trash(c.second, "\\Deleted", b, {})
            .say("SELECT INBOX", "OK done", select_answer());
        c.second = moved_again(c.second, "1,2,3");
        cases.push_back(std::move(c));
    }
    {
        // The trash holds the same Message-IDs, but below its UIDNEXT from before the run:
        // older copies, not this run's.
        Case c{"ids_in_the_trash_before_the_run", copy_lost(), settling()};
        look_in_trash(c.second, {}, b, " 4000 4001 5000")
            .say("SELECT INBOX", "OK done", select_answer());
        c.second = moved_again(c.second, "1,2,3");
        cases.push_back(std::move(c));
    }
    {
        // Two messages of the run share a Message-ID and the trash got one copy of it: it
        // stands for one of them only, the other is copied again.
        Case c{"one_copy_for_two_messages_with_one_id", copy_lost(), settling()};
        look_in_trash(c.second, {}, a, " 5001 5002")
            .say(fetch_ids("5001,5002"), "OK done", id_answers({{5001, a}, {5002, c3}}))
            .say("SELECT INBOX", "OK done", select_answer())
            .say("UID STORE 1,3 +FLAGS (\\Deleted)")
            .say("UID EXPUNGE 1,3");
        c.second = moved_again(c.second, "2");
        cases.push_back(std::move(c));
    }
    {
        // The COPY was answered NO [UNAVAILABLE]: it did not run, and nothing of it is in the
        // trash.
        Case c{"copy_answered_unavailable",
               copy_lost("NO [UNAVAILABLE] Temporary System Error"), settling()};
        look_in_trash(c.second, {}, b, {})
            .say("SELECT INBOX", "OK done", select_answer());
        c.second = moved_again(c.second, "1,2,3");
        cases.push_back(std::move(c));
    }
    {
        // Without a Message-ID there is nothing to look for: copied again, the trash not asked.
        Case c{"no_message_id", copy_lost(), settling()};
        c.second.say(fetch_ids("1,2,3"), "OK done", id_answers({{1, {}}, {2, {}}, {3, {}}}));
        c.second = moved_again(c.second, "1,2,3");
        cases.push_back(std::move(c));
    }
    {
        // The trash's UIDNEXT could not be read before the run: no trash message can be told
        // for this run's copy, so nothing is asked and all go again.
        Dialogue first = opening_move("NO [NONEXISTENT] no such folder");
        first.unanswered("UID COPY 1,2,3 " + kTrash).hang_up();
        Case c{"no_uidnext_before_the_run", first, settling()};
        c.second = moved_again(c.second, "1,2,3");
        cases.push_back(std::move(c));
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({c.first, c.second});
        std::shared_ptr<svc::Session> mail = rig.sessions[0].session;
        const svc::ChangeReport report = svc::change_resuming(
            mail, {svc::ChangeKind::MoveToTrash, u"INBOX"_qs, uids_from(1, 3), std::nullopt}, {},
            {}, rig.resilience());
        EXPECT_EQ(QSet<QByteArray>(report.done.begin(), report.done.end()),
                  (QSet<QByteArray>{"1", "2", "3"}));
        EXPECT_EQ(report.accounted(), 3);
        rig.check();
    }
}

// However a change ends early, every message it sent is accounted for: confirmed, refused,
// half done, or unknown because the connection went before the answer came. A Stop that cut
// the session with answers owed opens one new session at once to find out what became of them.
TEST(Resume, AnEarlyEndAccountsForEveryMessageSent) {
    svc::_TRASH.set(QString::fromLatin1(kTrash));
    struct Case {
        const char* name;
        QList<Dialogue> sessions;
        bool stop_once_cut;  // the cancel predicate says stop once the first session is closed
        bool stop_in_wait;
        svc::UidList done;
        qsizetype unknown;
        QString failure;  // the key or text it ends with; empty when it returns
    };
    Dialogue settled_all_gone;
    settled_all_gone.say("SELECT INBOX", "OK done", select_answer())
        .say("UID SEARCH UID " + joined(101, 150), "OK done", "* SEARCH\r\n");
    std::vector<Case> cases = {
        {"stopped_while_waiting_to_reconnect", {dropped_after_one_chunk()}, false, true,
         uids_from(1, 100), 50, {}},
        {"every_reconnect_failed", {dropped_after_one_chunk()}, false, false, uids_from(1, 100),
         50, u"The server closed the connection."_qs},
        {"folder_recreated_meanwhile",
         {dropped_after_one_chunk(),
          std::move(Dialogue().say("SELECT INBOX", "OK done", select_answer(8)))},
         false, false, uids_from(1, 100), 50, u"uidvalidity_changed"_qs},
        // The Stop's cut came with the second COPY in flight; the new session finds the chunk
        // gone from the folder, so it moved, and nothing further goes out.
        {"stop_cut_then_settled", {dropped_after_one_chunk(), settled_all_gone}, true, false,
         uids_from(1, 150), 0, {}},
        // The Stop's cut, and no new session can be had: the chunk in flight is unknown.
        {"stop_cut_and_no_new_session", {dropped_after_one_chunk()}, true, false,
         uids_from(1, 100), 50, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.sessions);
        rig.stop_in_wait = c.stop_in_wait;
        std::shared_ptr<svc::Session> mail = rig.sessions[0].session;
        const std::shared_ptr<svc::Session> first = mail;
        const svc::CancelCheck cancel = [&] { return c.stop_once_cut && first->closed(); };
        svc::ChangeReport report;
        QString failure;
        try {
            report = svc::change_resuming(mail, move_of(150), {}, cancel, rig.resilience());
        } catch (const svc::ChangeCutShort& error) {
            report = error.report;
            failure = error.key().isEmpty() ? error.text() : error.key();
        }
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(report.done, c.done);
        EXPECT_EQ(report.unknown, c.unknown);
        EXPECT_EQ(report.accounted(), 150);
        if (c.stop_once_cut) {
            EXPECT_TRUE(rig.waits.isEmpty());
        }
        rig.check();
    }
}

}  // namespace

namespace {

// A copy to a label's folder whose answer was lost leaves its messages where they were: only
// that folder can tell which were copied, by a copy of this run (at or above its UIDNEXT before
// the run). Those count, the others are copied again, once.
TEST(Resume, ALostCopyToAFolderIsSettledInThatFolder) {
    const QByteArray folder = "Receipts";
    Dialogue first;
    first.say("STATUS " + folder + " (UIDNEXT)", "OK done", "* STATUS " + folder + " (UIDNEXT 41)\r\n")
        .say("SELECT INBOX", "OK done", select_answer())
        .unanswered("UID COPY 1,2,3 " + folder)
        .hang_up();
    Dialogue second;
    second.say("SELECT INBOX", "OK done", select_answer())
        .say(fetch_ids_of(1, 3), "OK done", flags_and_ids(1, 3))
        .say("EXAMINE " + folder, "OK [READ-ONLY] done")
        .say("UID SEARCH OR " + id_term(message_id(1)) + " OR " + id_term(message_id(2)) + ' ' +
                 id_term(message_id(3)),
             "OK done", "* SEARCH 12 41 42\r\n")
        .say(fetch_ids("41,42"), "OK done",
             id_answers({{41, message_id(1)}, {42, message_id(2)}}))
        .say("SELECT INBOX", "OK done", select_answer())
        .say("UID COPY 3 " + folder);
    Rig rig({first, second});
    std::shared_ptr<svc::Session> mail = rig.sessions[0].session;
    svc::ChangeWork work{svc::ChangeKind::CopyToFolder, u"INBOX"_qs, uids_from(1, 3), std::nullopt};
    work.target = QString::fromLatin1(folder);
    const svc::ChangeReport report = svc::change_resuming(mail, work, {}, {}, rig.resilience());
    EXPECT_EQ(report.done, uids_from(1, 3));
    EXPECT_EQ(report.accounted(), 3);
    rig.check();
}

}  // namespace
