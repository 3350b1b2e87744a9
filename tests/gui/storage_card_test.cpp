// The home screen's storage card against scripted servers: the figure and its share where the
// server reports a quota, and the same words wherever it does not.
#include <QLabel>
#include <QProgressBar>

#include "gui_harness.h"
#include "gui_servers.h"
#include "mail/imap_service.h"

namespace {

using namespace Qt::StringLiterals;

const QString USER = u"user@example.com"_s;
const QString PASSWORD = u"abcdefghijklmnop"_s;
// The refused case logs in with this too, so its card text comes from the NO answer and not from a
// missing capability.
const QByteArray WITH_QUOTA = "OK [CAPABILITY IMAP4rev1 UIDPLUS QUOTA] LOGIN completed";

TEST(StorageCard, ShowsWhatTheServerReports) {
    struct Case {
        const char* name;
        gui::GmailScript script;
        // Used and total are scripted in units of 1024 bytes: 15728640 / 1048576 is 15 GB and
        // 13002342 / 1048576 is 12.4 GB.
        QString card;
        bool bar_shown;
        // Rounded down: 13002342 * 1000 / 15728640 is 826.7, which gives 826, and a quota one unit
        // short of full gives 999, not 1000.
        int share;  // of the bar's 1000
        QByteArray last_line;
    } cases[] = {
        {"answered",
         gui::GmailScript()
             .login(WITH_QUOTA)
             .detect()
             .stats(1, 0)
             .stats(1, 0)
             .quota(13002342, 15728640),
         u"15 GB'ın 12,4 GB'ı"_s, true, 826, "A8 GETQUOTAROOT INBOX"},
        // The largest figures read: their share no longer fits a product with the bar's scale.
        {"petabytes",
         gui::GmailScript()
             .login(WITH_QUOTA)
             .detect()
             .stats(1, 0)
             .stats(1, 0)
             .quota(9999999999998, 9999999999999),
         u"9313 TB'ın 9313 TB'ı"_s, true, 999, "A8 GETQUOTAROOT INBOX"},
        {"no QUOTA among the capabilities: nothing asked",
         gui::GmailScript().login().detect().stats(1, 0).stats(1, 0), u"Sunucu bildirmiyor"_s,
         false, 0, "A7 STATUS INBOX (UNSEEN)"},
        {"refused",
         gui::GmailScript()
             .login(WITH_QUOTA)
             .detect()
             .stats(1, 0)
             .stats(1, 0)
             .answer("NO [UNAVAILABLE] Try later"),
         u"Sunucu bildirmiyor"_s, false, 0, "A8 GETQUOTAROOT INBOX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir appdata;
        // A new folder, store and window for each case, so the card starts at "-" and the wait
        // below can't pass on the previous case's text.
        gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
        EXPECT_EQ(window.text(u"stat_card_storage"_s), u"-"_s);
        TlsTestServer server(gui::test_certs().localhost_cert, gui::test_certs().localhost_key,
                             c.script.steps());
        imap_service::set_server_settings(gui::settings_for(server));
        window.type(u"email_entry"_s, USER);
        window.type(u"pass_entry"_s, PASSWORD);
        window.click(u"login_btn"_s);
        // Any text but "-" ends the wait, so a wrong one fails in the comparison below rather than
        // by timeout. A timeout here leaves the whole test, and the remaining cases don't run.
        ASSERT_TRUE(gui::wait_until([&] { return window.text(u"stat_card_storage"_s) != u"-"; }));
        ASSERT_TRUE(gui::wait_for_workers());
        window.settle();
        EXPECT_EQ(window.text(u"stat_card_storage"_s), c.card);
        auto* bar = window.find<QProgressBar>(u"stat_storage_bar"_s);
        EXPECT_EQ(bar->isVisible(), c.bar_shown);
        // Where the bar is hidden, the share of 0 in the table is not checked.
        if (c.bar_shown) {
            EXPECT_EQ(bar->value(), c.share);
        }
        // With no lines received the index is -1, for which value() returns an empty array, so the
        // check fails instead of reading out of range.
        EXPECT_EQ(server.lines().value(server.lines().size() - 1), c.last_line);
    }
}

}  // namespace
