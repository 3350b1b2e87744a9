/*
 * Runs jobs over scripted sessions and checks what they report and what they send. Each test moves
 * a session's client into a jobs::Run, calls the job, then checks the transcript through a record
 * taken beforehand. One test reads the overview with three endings; the other wants an error and
 * no traffic.
 */
#include <gtest/gtest.h>

#include "jobs/cleanings.h"
#include "jobs/listings.h"
#include "mail/mail_error.h"
#include "support/scripted_session.h"

// The overview job tells a table the server refused from one the connection broke in the middle
// of: the window keeps its old rows quietly for the first and says so for the second.

namespace {

using Script = ScriptedTransport::Script;
namespace svc = imap_service;

// The steps up to LIST are the same in each case: 40 messages in all, 3 unseen in the inbox, and
// capabilities without QUOTA, so no quota command follows. The caller supplies the answer to A4
// and goes on from A5.
Script counted_then(const QByteArray& list_answer) {
    return Script()
        .client("A1 STATUS \"[Gmail]/All Mail\" (MESSAGES)\r\n")
        .server("* STATUS \"[Gmail]/All Mail\" (MESSAGES 40)\r\nA1 OK\r\n")
        .client("A2 STATUS INBOX (UNSEEN)\r\n")
        .server("* STATUS INBOX (UNSEEN 3)\r\nA2 OK\r\n")
        .client("A3 CAPABILITY\r\n")
        .server("* CAPABILITY IMAP4rev1 UIDPLUS\r\nA3 OK\r\n")
        .client("A4 LIST \"\" *\r\n")
        .server(list_answer);
}

// Takes the client out of the session, so afterwards a test must use the record and not
// session.client.
jobs::Run run_on(ScriptedSession& session) {
    return jobs::Run(std::shared_ptr<svc::Session>(std::move(session.client)), {}, {});
}

TEST(OverviewJob, EndingsTable) {
    svc::set_folder_roles(svc::default_roles());
    const QByteArray two_folders =
        "* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n"
        "* LIST (\\HasNoChildren) \"/\" \"Work\"\r\n"
        "A4 OK LIST completed\r\n";
    struct Case {
        const char* name;
        Script script;
        std::optional<qsizetype> rows;
        bool broken;
    } cases[] = {
        {"every_folder_counted",
         counted_then(two_folders)
             .client("A5 STATUS INBOX (MESSAGES UNSEEN)\r\n")
             .server("* STATUS INBOX (MESSAGES 30 UNSEEN 3)\r\nA5 OK\r\n")
             .client("A6 STATUS Work (MESSAGES UNSEEN)\r\n")
             .server("* STATUS Work (MESSAGES 10 UNSEEN 0)\r\nA6 OK\r\n"),
         2,
         false},
        {"list_refused", counted_then("A4 NO [UNAVAILABLE] try later\r\n"), std::nullopt, false},
        // Half a table would look complete: none is given, and the break is said.
        {"broken_in_the_sweep",
         counted_then(two_folders)
             .client("A5 STATUS INBOX (MESSAGES UNSEEN)\r\n")
             .server("* STATUS INBOX (MESSAGES 30 UNSEEN 3)\r\nA5 OK\r\n")
             .client("A6 STATUS Work (MESSAGES UNSEEN)\r\n")
             .close(),
         std::nullopt,
         true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(std::move(c.script));
        const auto record = session.record;
        jobs::Run run = run_on(session);
        std::optional<svc::AccountStats> counted;
        bool storage_told = false;
        jobs::OverviewSteps steps;
        steps.counted = [&](const svc::AccountStats& stats) { counted = stats; };
        steps.storage = [&](const std::optional<svc::Storage>& storage) {
            // The step must run even without a figure; the empty value says there is none.
            storage_told = true;
            EXPECT_FALSE(storage.has_value());
        };
        const jobs::Overview overview = jobs::read_overview(run, steps);
        // The totals come from A1 and A2, before LIST, so they are due in each case, the broken
        // one included.
        EXPECT_EQ(counted, (svc::AccountStats{40, 3}));
        EXPECT_TRUE(storage_told);
        // Compared first, so that a missing table fails here and does not just skip the size check
        // below.
        EXPECT_EQ(overview.folders.has_value(), c.rows.has_value());
        if (overview.folders && c.rows) {
            EXPECT_EQ(overview.folders->size(), *c.rows);
        }
        EXPECT_EQ(overview.folders_broken, c.broken);
        expect_transcript_played(*record);
    }
}

// An address the search could not carry is refused before anything is sent.
TEST(SenderJob, AddressTheSearchCannotCarrySendsNothing) {
    ScriptedSession session{Script()};
    const auto record = session.record;
    jobs::Run run = run_on(session);
    // Sent as it is, the line break would make A9 LOGOUT a command of its own. The script is
    // empty, so it has no step for any line sent.
    EXPECT_THROW(jobs::find_sender(run, {QStringLiteral("a@b\r\nA9 LOGOUT")}), MailError);
    expect_transcript_played(*record);
}

}  // namespace
