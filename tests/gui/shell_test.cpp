// The shell while logged out: which frames can be raised, the language switch, and the stop
// control that every screen's long operations share.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/operations/runner.h"
#include "app/operations/worker.h"
#include "gui_harness.h"
#include "support/scripted_transport.h"

namespace {

// Each case gets a fresh window and directory, so a press in one row cannot affect the next. A
// refused entry must leave frame and highlight alone and warn once; home must open without a box
// and without starting a worker.
TEST(Navigation, LoggedOutOnlyLoginAndHomeCanBeRaised) {
    const struct {
        const char* entry;
        const char* start_on;  // nav entry pressed first, or empty to stay on login
        const char* frame_after;
        // True when the press must be refused with the warning box. The last row presses nav_home
        // first, so it shows that a refusal keeps the user on home instead of sending them back to
        // login.
        bool warned;
    } cases[] = {
        {"nav_home", "", "home", false},         {"nav_sender", "", "login", true},
        {"nav_date", "", "login", true},         {"nav_unread", "", "login", true},
        {"nav_manuel", "", "login", true},       {"nav_trash", "", "login", true},
        {"nav_trash", "nav_home", "home", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        QTemporaryDir appdata;
        gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
        // Tests the first character, so an empty start_on skips the extra press and leaves the
        // window on login.
        if (*c.start_on) window.click(QString::fromUtf8(c.start_on));
        // Taken after the optional first press and before the one under test, so a refused press
        // is compared with the highlight that was really there.
        const QStringList highlighted = window.highlighted_entries();
        gui::MessageBoxes boxes;
        window.click(QString::fromUtf8(c.entry));
        EXPECT_EQ(window.current_frame(), QString::fromUtf8(c.frame_after));
        if (c.warned) {
            // ASSERT rather than EXPECT because the next lines index element 0, which does not
            // exist if no box appeared.
            ASSERT_EQ(boxes.seen().size(), 1);
            EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
            EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Uyarı"));
            EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("Lütfen önce giriş yapın."));
            EXPECT_EQ(window.highlighted_entries(), highlighted) << "the highlight moved";
        } else {
            EXPECT_TRUE(boxes.seen().isEmpty());
            EXPECT_EQ(window.highlighted_entries(), QStringList{QStringLiteral("home")});
            EXPECT_EQ(window.text(QStringLiteral("stat_card_total")), QStringLiteral("-"));
            EXPECT_EQ(worker::active_count(), 0) << "a refresh started without a session";
        }
    }
}

// Each row starts from a stored config, types into the login form, presses a language button and
// then checks the saved bytes and the rebuilt widgets. The "language in use" row shows that
// pressing the current language's button rebuilds the window too.
TEST(LanguageSwitch, LoggedOutRebuildsOnLoginAndSavesTheLanguage) {
    const struct {
        const char* name;
        // When this is empty no config file is written before the window opens.
        QByteArray config;
        const char* button;
        // Compared byte for byte with the file, so the order of members, the spacing and members
        // other than lang must all survive the save.
        QByteArray saved;
        const char* nav_home;
        const char* email_after;  // what the form holds after the rebuild
    } cases[] = {
        {"first start", "", "lang_en", R"({"lang": "en"})", "Home", ""},
        {"unknown language", R"({"lang": "de"})", "lang_en", R"({"lang": "en"})", "Home", ""},
        {"language in use", R"({"lang": "pl"})", "lang_pl", R"({"lang": "pl"})", "Strona główna",
         ""},
        {"unknown members kept", R"({"a": [1, {"z": 0, "y": 1}], "lang": "tr", "b": null})",
         "lang_pl", R"({"a": [1, {"z": 0, "y": 1}], "lang": "pl", "b": null})", "Strona główna",
         ""},
        {"remembered login refilled",
         R"({"lang": "tr", "remember": true, "email": "me@example.com", "password": ""})",
         "lang_en",
         R"({"lang": "en", "remember": true, "email": "me@example.com", "password": ""})", "Home",
         "me@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir appdata;
        if (!c.config.isEmpty()) gui::write_config(appdata, c.config);
        gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
        // The typed text has to be lost in the rebuild: afterwards the address field holds only
        // what email_after says, and the password field is empty.
        window.type(QStringLiteral("email_entry"), QStringLiteral("typed@example.com"));
        window.type(QStringLiteral("pass_entry"), QStringLiteral("typed"));
        // A guard, not the address: the new sidebar may be built where the old one was.
        const QPointer<QWidget> old_sidebar = window.find<QWidget>(QStringLiteral("sidebar"));
        window.click(QString::fromUtf8(c.button));
        // A QPointer turns null when its widget is destroyed. The test stops here on failure,
        // because the lookups below would otherwise read the old widgets and report misleading
        // differences.
        ASSERT_TRUE(gui::wait_until([&] { return old_sidebar.isNull(); }))
            << "the window was not rebuilt";

        // The save runs on a worker.
        EXPECT_TRUE(gui::wait_for_workers());
        // Read only after the workers have ended; before that the file could still hold the old
        // language.
        EXPECT_EQ(gui::read_config(appdata), c.saved);
        EXPECT_EQ(window.text(QStringLiteral("nav_home")), QString::fromUtf8(c.nav_home));
        EXPECT_TRUE(
            window.find<QWidget>(QString::fromUtf8(c.button))->property("current").toBool());
        EXPECT_EQ(window.current_frame(), QStringLiteral("login"));
        EXPECT_EQ(window.highlighted_entries(), QStringList());
        EXPECT_EQ(window.text(QStringLiteral("email_entry")), QString::fromUtf8(c.email_after));
        EXPECT_EQ(window.text(QStringLiteral("pass_entry")), QString());
        EXPECT_EQ(window.text(QStringLiteral("login_status")), QString());
        // Searches the whole window by object name. A count of 2 would mean that the old form was
        // hidden or detached from view but never deleted.
        EXPECT_EQ(window.app().findChildren<QLineEdit*>(QStringLiteral("email_entry")).size(), 1)
            << "widgets of the old window are still there";
    }
}

// The language switch must not depend on the save succeeding: the window is rebuilt in English
// although nothing can be stored.
TEST(LanguageSwitch, UnwritableSettingsStillChangeTheRunningLanguage) {
    QTemporaryDir appdata;
    gui::write_config(appdata, R"({"lang": "pl"})");
    // A folder in place of the file's temporary companion makes every save fail.
    QFile::remove(gui::config_path(appdata));
    // The folder takes the config's own path after the file is removed, so the "pl" written above
    // cannot be loaded either. That is why the window is expected to start with the Turkish "Ana
    // Sayfa".
    ASSERT_TRUE(QDir().mkpath(gui::config_path(appdata)));
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    EXPECT_EQ(window.text(QStringLiteral("nav_home")), QStringLiteral("Ana Sayfa"));
    window.click(QStringLiteral("lang_en"));
    EXPECT_TRUE(
        gui::wait_until([&] { return window.text(QStringLiteral("nav_home")) == u"Home"; }));
    EXPECT_EQ(window.app()._lang, QStringLiteral("en"));
}

// Probe widgets in the role of a screen's status line, progress bar and Stop button.
OperationWidgets probes(ScreenHost& host) {
    // The widgets are looked up by name on every call and not kept. After a rebuild the same
    // function therefore finds the new ones, and it gives null pointers while there are none.
    QObject* window = host.host_object();
    return {window->findChild<QLabel*>(QStringLiteral("probe_status")),
            window->findChild<QProgressBar*>(QStringLiteral("probe_progress"))};
}

// Returns null when the window has no probe button, so tests that rebuild the window must call
// add_probes again before using the result.
QPushButton* probe_stop_btn(App& app) {
    return app.findChild<QPushButton*>(QStringLiteral("probe_stop_btn"));
}

// The key that ties the Stop button to its operations: make_stop_button, stoppable and
// operations().stop() must all be given the same string.
const QString PROBE = QStringLiteral("probe");

// The login frame is the parent of all three probes and so owns them. They are destroyed with it
// when a language switch rebuilds the window. The object names are what probes and probe_stop_btn
// search for.
void add_probes(App& app) {
    // On the login frame, the one raised while logged out, so the probes can be seen and pressed.
    QWidget* frame = app.frames.value(QStringLiteral("login"));
    (new QLabel(frame))->setObjectName(QStringLiteral("probe_status"));
    (new QProgressBar(frame))->setObjectName(QStringLiteral("probe_progress"));
    make_stop_button(app, 120, frame, PROBE)->setObjectName(QStringLiteral("probe_stop_btn"));
}

// A session for account that no test sends anything on: the window counts as signed in.
void sign_in(App& app, const QString& account) {
    // The session runs over a transport with an empty script, so no server is needed. Calling this
    // again after take_mail puts another account in place, as the "another account" case does.
    app.session_state()->set_mail(
        std::make_shared<imap_service::Session>(
            std::make_unique<ScriptedTransport>(ScriptedTransport::Script{})),
        account, QStringLiteral("app password"));
    app.email_addr = account;
}

const QString ALICE = QStringLiteral("alice@example.com");

// A window with the probes on its login frame, signed in to ALICE unless told otherwise.
struct ProbeWindow {
    // The members are initialised before this body runs, so the window already exists when the
    // probes are added to it.
    explicit ProbeWindow(bool signed_in = true) {
        add_probes(window.app());
        if (signed_in) sign_in(window.app(), ALICE);
    }
    // Must stay declared before window: window's initialiser uses the directory, and destruction
    // in reverse order closes the window before the directory is removed.
    QTemporaryDir appdata;
    gui::Window window{appdata, std::make_shared<gui::MemoryStore>()};
};

// What the server confirmed of a move of n messages that all went.
imap_service::ChangeReport moved(qsizetype n) {
    // Fills done with the UIDs "1" to n, so moved(3) holds "1", "2", "3" and moved(0) holds none.
    // The other fields keep their defaults until a caller sets them.
    imap_service::ChangeReport report;
    for (qsizetype uid = 1; uid <= n; ++uid) report.done.append(QByteArray::number(uid));
    return report;
}

// A gate that a worker waits at until the test opens it.
struct Gate {
    // Must be declared before future, whose initialiser takes its value from this promise.
    std::promise<void> promise;
    // A shared future lets several workers wait on one gate, and a wait that begins after the gate
    // is opened returns at once.
    std::shared_future<void> future = promise.get_future().share();
    // May be called once per gate; a second set_value on the same promise throws
    // std::future_error.
    void open() { promise.set_value(); }
};

// Two gates hold the worker between its reports, so that each passing status can be observed
// before the next replaces it. Both rounds do the same work; only the press of Stop, and with it
// the completion line, differs.
TEST(StopControl, StoppableDeletionReportsAndEndsWithTheCompletionLine) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "not stopped");
        ProbeWindow probe;
        gui::Window& window = probe.window;
        App& app = window.app();
        Gate searched;
        Gate deleted;
        // The start line, the zeroed bar and the visible button are checked right after this call
        // without waiting, so run_operation has to set them before it returns.
        run_operation(app, stoppable(probes, PROBE),
                      [&searched, &deleted](Operation& operation) {
                          operation.found_callback()(12345);
                          searched.future.wait();
                          operation.deleted_callback()(100, 12345);
                          deleted.future.wait();
                          // The body never asks whether a stop was requested, so it finishes its
                          // change in both rounds. The Stop shows up only in the wording of the
                          // last line.
                          operation.finish_change(moved(100), Change::Moved);
                      });
        QPushButton* stop_btn = probe_stop_btn(app);
        EXPECT_EQ(probes(app).status->text(), QStringLiteral("Mailler getiriliyor..."));
        EXPECT_EQ(probes(app).progress->value(), 0);
        EXPECT_TRUE(stop_btn->isVisible());
        EXPECT_EQ(stop_btn->text(), QStringLiteral("Durdur"));

        EXPECT_TRUE(gui::wait_until(
            [&] { return probes(app).status->text() == u"12345 mail bulundu..."; }));
        // The worker is parked at the first gate here and must hold the session lock for as long
        // as its body runs, so a try_lock from this thread has to fail.
        EXPECT_FALSE(app.session_state()->_imap_lock.try_lock()) << "the lock is not held";
        searched.open();
        EXPECT_TRUE(
            gui::wait_until([&] { return probes(app).status->text() == u"100/12345 silindi..."; }));
        // The multiplication comes first because 100 / 12345 in whole numbers is 0 and would make
        // the expected value 0.
        EXPECT_EQ(probes(app).progress->value(), 100 * PROGRESS_SCALE / 12345);
        if (stop) {
            window.click(QStringLiteral("probe_stop_btn"));
            EXPECT_TRUE(stop_btn->isVisible()) << "the Stop button stays until the work ends";
            EXPECT_EQ(probes(app).status->text(), QStringLiteral("100/12345 silindi..."));
        }
        deleted.open();
        const QString completion =
            stop ? QStringLiteral("Tamamlandı (durduruldu)! 100 mail silindi.")
                 : QStringLiteral("Tamamlandı! 100 mail silindi.");
        EXPECT_TRUE(gui::wait_until([&] { return probes(app).status->text() == completion; }))
            << probes(app).status->text().toStdString();
        // Waited for separately, since the completion line may be visible before the update that
        // hides the button has run.
        EXPECT_TRUE(gui::wait_until([&] { return !stop_btn->isVisible(); }));
        EXPECT_TRUE(gui::wait_for_workers());
        EXPECT_EQ(probes(app).progress->value(), 100 * PROGRESS_SCALE / 12345)
            << "the bar keeps its last value";
        EXPECT_TRUE(app.session_state()->_imap_lock.try_lock()) << "the lock was not released";
        // The successful try_lock above made this thread the holder, so it has to give the lock
        // back.
        app.session_state()->_imap_lock.unlock();
    }
}

// A body that throws must leave the window as a finished one does: a last line, no Stop button,
// the bar where it was and the session lock free.
TEST(StopControl, FailuresEndWithTheErrorLine) {
    const struct {
        const char* name;
        std::function<void(Operation&)> body;
        const char* status;
    } cases[] = {
        {"mail failure",
         [](Operation&) { throw MailError(QStringLiteral("IMAP baglantisi koptu.")); },
         "Hata: IMAP baglantisi koptu."},
        {"mail failure worded by the window",
         [](Operation&) {
             // With a code and an argument the status line uses the window's own translated
             // sentence for that code, followed by the argument INBOX; the plain text "fixed" must
             // not appear.
             throw MailError(QStringLiteral("fixed"), QStringLiteral("uidvalidity_changed"),
                             QStringLiteral("INBOX"));
         },
         "Hata: Klasör listelendikten sonra yeniden oluşturuldu; listedeki satırlar artık başka "
         "maillere karşılık gelebilir. Lütfen listeyi yeniden getirin: INBOX"},
        {"any other failure", [](Operation&) { throw std::runtime_error("disk full"); },
         "Hata: disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeWindow probe;
        gui::Window& window = probe.window;
        App& app = window.app();
        // The body is copied into the lambda, so the worker holds its own function and does not
        // reach into the table. Reporting 1 of 4 first gives the bar a value that the failure must
        // not reset.
        run_operation(app, stoppable(probes, PROBE), [body = c.body](Operation& operation) {
            operation.deleted_callback()(1, 4);
            body(operation);
        });
        EXPECT_TRUE(gui::wait_until([&] {
            return probes(app).status->text() == QString::fromUtf8(c.status);
        })) << probes(app).status->text().toStdString();
        EXPECT_TRUE(gui::wait_until([&] { return !probe_stop_btn(app)->isVisible(); }));
        // One of four messages was reported before the throw, so the bar stays at a quarter of its
        // scale.
        EXPECT_EQ(probes(app).progress->value(), PROGRESS_SCALE / 4);
        EXPECT_TRUE(gui::wait_for_workers());
        // Shows that the lock is released when the body leaves by an exception too.
        EXPECT_TRUE(app.session_state()->_imap_lock.try_lock());
        app.session_state()->_imap_lock.unlock();
    }
}

// The line after a change says what the server confirmed, what it did to the storage where that
// is known, and, in its words, what it refused; messages copied or flagged but still in the
// folder make it an error line.
TEST(StopControl, ChangeLinesSayWhatTheServerDid) {
    // The order is done, stuck, refused and the server's words. Stuck messages were copied or
    // flagged but are still in the folder, and they alone turn the line into an error.
    const auto report = [](qsizetype done, qsizetype stuck, qsizetype refused, const char* said) {
        imap_service::ChangeReport r = moved(done);
        r.stuck = stuck;
        r.refused = refused;
        r.refusal = QString::fromUtf8(said);
        return r;
    };
    // The rows call for a fixed order: an error about stuck messages goes before the completion
    // line, while the size and then the refused, unconfirmed or vanished messages follow it.
    const struct {
        const char* name;
        Change change;
        imap_service::ChangeReport report;
        const char* line;
        // Left out when the size is unknown, and then no size is mentioned. Units go in steps of
        // 1024: 3072 reads as 3 KB, 300 << 20 as 300 MB and 1.2 * (1 << 30) as 1,2 GB with the
        // Turkish decimal comma.
        std::optional<qint64> bytes = std::nullopt;
    } cases[] = {
        {"all confirmed", Change::Moved, report(250, 0, 0, ""), "Tamamlandı! 250 mail silindi."},
        // A move frees nothing until the trash is emptied, and the line says so.
        {"moved, size known", Change::Moved, report(250, 0, 0, ""),
         "Tamamlandı! 250 mail silindi. 1,2 GB çöp kutusuna taşındı; yer, çöp kutusu boşaltılınca "
         "açılır.",
         qint64(1.2 * (1 << 30))},
        {"deleted for good, storage freed", Change::Deleted, report(250, 0, 0, ""),
         "Tamamlandı! 250 mail silindi. 300 MB yer açıldı.", qint64(300) << 20},
        {"the size goes before what was refused", Change::Moved,
         report(3, 0, 2, "[OVERQUOTA] full"),
         "Tamamlandı! 3 mail silindi. 3 KB çöp kutusuna taşındı; yer, çöp kutusu boşaltılınca "
         "açılır. Sunucu 2 tanesini reddetti: [OVERQUOTA] full",
         qint64(3072)},
        {"nothing changed: no size", Change::Moved, report(0, 0, 2, "[OVERQUOTA] full"),
         "Tamamlandı! 0 mail silindi. Sunucu 2 tanesini reddetti: [OVERQUOTA] full", qint64(0)},
        {"marked read: storage untouched", Change::Marked, report(5, 0, 0, ""),
         "Tamamlandı! 5 mail silindi.", qint64(5000)},
        {"copies refused", Change::Moved, report(0, 0, 2, "[OVERQUOTA] full"),
         "Tamamlandı! 0 mail silindi. Sunucu 2 tanesini reddetti: [OVERQUOTA] full"},
        {"copied, still in the folder", Change::Moved, report(100, 50, 0, "[INUSE] later"),
         "Hata: 50 mail çöp kutusuna kopyalandı ama hâlâ klasörde ([INUSE] later).  "
         "Tamamlandı! 100 mail silindi."},
        {"flagged, still in the folder", Change::Deleted, report(0, 100, 0, ""),
         "Hata: 100 mail silinmek üzere işaretlendi ama hâlâ klasörde (?).  "
         "Tamamlandı! 0 mail silindi."},
        // Every message sent is accounted for, those the server never answered for too.
        {"answers lost with the connection", Change::Moved,
         [&] {
             imap_service::ChangeReport r = report(100, 0, 0, "");
             // Here 150 messages were sent: 100 confirmed and 50 without an answer. The 50 are
             // named in a sentence of their own and not counted as deleted.
             r.unknown = 50;
             return r;
         }(),
         "Tamamlandı! 100 mail silindi. 50 tanesi doğrulanamadı: sunucu yanıt vermeden "
         "bağlantı koptu."},
        {"left out of the server's COPYUID", Change::Moved,
         [&] {
             imap_service::ChangeReport r = report(97, 0, 0, "");
             // With 97 done and 3 gone the line accounts for all 100, yet stays a completion line,
             // because nothing is left in the folder.
             r.gone = 3;
             return r;
         }(),
         "Tamamlandı! 97 mail silindi. 3 tanesi artık klasörde değildi."},
    };
    ProbeWindow probe;
    App& app = probe.window.app();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The formatter is called directly, without an operation or a worker, so one window serves
        // all rows. The completion line passed in is the one for work that was not stopped.
        EXPECT_EQ(change_line(app, c.change, c.report,
                              completion_line(app, false, c.report.done.size()), c.bytes),
                  QString::fromUtf8(c.line));
    }
}

// Work that waits for the session checks, once it has it, that it may still start: it never
// runs for another account than the one it was started for, nor after its own Stop.
TEST(StopControl, WaitingWorkChecksItsTicketBeforeItStarts) {
    const struct {
        const char* name;
        bool signed_in;
        // Runs on the test's thread after the operation has started but while the session lock is
        // still held elsewhere, so the change always comes before the operation's own check.
        std::function<void(App&)> while_waiting;
        bool runs;
        const char* status;
    } cases[] = {
        {"nothing happened", true, [](App&) {}, true, "ran"},
        {"stopped", true, [](App& app) { app.operations().stop(PROBE); }, false,
         "Başlamadan durduruldu; hiçbir şey yapılmadı."},
        {"logged out", true, [](App& app) { app.session_state()->take_mail(); }, false,
         "Bu işlem başlatıldıktan sonra hesap değişti; hiçbir şey yapılmadı."},
        {"another account", true,
         [](App& app) {
             app.session_state()->take_mail();
             sign_in(app, QStringLiteral("bob@example.com"));
         },
         false, "Bu işlem başlatıldıktan sonra hesap değişti; hiçbir şey yapılmadı."},
        {"reconnected to the same account", true,
         [](App& app) {
             const std::uint64_t generation = app.session_state()->generation();
             // The session is replaced only if the generation read just before is still the
             // current one. The account stays the same, so the waiting work is still valid and
             // must run.
             ASSERT_TRUE(app.session_state()->set_mail_if_current(
                 generation, std::make_shared<imap_service::Session>(
                                 std::make_unique<ScriptedTransport>(ScriptedTransport::Script{}))));
         },
         true, "ran"},
        {"never signed in", false, [](App&) {}, false, "Hata: Lütfen önce giriş yapın."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeWindow probe(c.signed_in);
        gui::Window& window = probe.window;
        App& app = window.app();
        // Another operation holds the session meanwhile.
        app.session_state()->_imap_lock.lock();
        // Written by the worker and read by the test, hence atomic.
        std::atomic<bool> ran{false};
        run_operation(app, stoppable(probes, PROBE), [&ran](Operation& operation) {
            ran = true;
            operation.show_status([](ScreenHost&) { return QStringLiteral("ran"); });
        });
        c.while_waiting(app);
        // Has to come before the wait for the workers, which would otherwise be waiting for one
        // that is blocked on this very lock.
        app.session_state()->_imap_lock.unlock();
        EXPECT_TRUE(gui::wait_for_workers());
        EXPECT_TRUE(gui::wait_until([&] {
            return probes(app).status->text() == QString::fromUtf8(c.status);
        })) << probes(app).status->text().toStdString();
        EXPECT_EQ(ran.load(), c.runs);
        EXPECT_TRUE(gui::wait_until([&] { return !probe_stop_btn(app)->isVisible(); }));
    }
}

// A Stop reaches the operations of its own button and no other; a later start, on any screen,
// never clears it.
TEST(StopControl, AStopBelongsToItsOwnOperations) {
    // Holding the session lock keeps all three operations waiting: one under PROBE, which is then
    // stopped, and two under "other" started after the Stop. Once the lock is free the first must
    // be dropped and both others must run.
    ProbeWindow probe;
    gui::Window& window = probe.window;
    App& app = window.app();
    app.session_state()->_imap_lock.lock();
    std::atomic<int> probe_runs{0};
    std::atomic<int> other_runs{0};
    run_operation(app, stoppable(probes, PROBE), [&](Operation&) { ++probe_runs; });
    window.click(QStringLiteral("probe_stop_btn"));
    EXPECT_FALSE(app.operations().running(QStringLiteral("other")));
    for (int i = 0; i < 2; ++i) {
        // These operations are given no widget lookup, so they have no status line or bar; only
        // their key matters here.
        run_operation(app, stoppable(nullptr, u"other"), [&](Operation& operation) {
            // Counts a run only if no stop is seen, so a Stop that leaked across keys would leave
            // the total below 2.
            if (!operation.stop_requested()) ++other_runs;
        });
    }
    // An operation counts as running from its start, even while it is still waiting for the
    // session.
    EXPECT_TRUE(app.operations().running(QStringLiteral("other")));
    EXPECT_TRUE(probe_stop_btn(app)->isVisible()) << "the stopped operation still waits";
    app.session_state()->_imap_lock.unlock();
    EXPECT_TRUE(gui::wait_for_workers());
    EXPECT_TRUE(gui::wait_until([&] { return !probe_stop_btn(app)->isVisible(); }));
    EXPECT_EQ(probe_runs.load(), 0) << "a later start undid the Stop";
    EXPECT_EQ(other_runs.load(), 2) << "the Stop reached another button's operations";
    // Each operation's end reaches the registry as an update after its worker is gone.
    EXPECT_TRUE(gui::wait_until([&] { return !app.operations().running(QStringLiteral("other")); }));
}

// The worker is held at the gate while the window is rebuilt, so all its reports come after the
// old probes are gone. They must reach the new probes, and in the new language, although the
// operation was started in Turkish.
TEST(StopControl, UpdatesAfterALanguageSwitchLandOnTheRebuiltScreen) {
    ProbeWindow probe;
    gui::Window& window = probe.window;
    App& app = window.app();
    Gate finish;
    run_operation(app, stoppable(probes, PROBE), [&finish](Operation& operation) {
        finish.future.wait();
        operation.deleted_callback()(300, 300);
        operation.finish_change(moved(300), Change::Moved);
    });
    window.click(QStringLiteral("lang_en"));
    ASSERT_TRUE(
        gui::wait_until([&] { return window.text(QStringLiteral("nav_home")) == u"Home"; }));
    EXPECT_EQ(probes(app).status, nullptr) << "the rebuild kept the old screen";
    // The new button is made while the operation is still running and must take its visible state
    // from that, since no start will show it again.
    add_probes(app);
    // The rebuild raised home over the probes' frame: what counts is the button's own state.
    EXPECT_FALSE(probe_stop_btn(app)->isHidden())
        << "a rebuilt Stop button shows while its operation runs";
    finish.open();
    EXPECT_TRUE(gui::wait_until(
        [&] { return probes(app).status->text() == u"Completed! 300 emails deleted."; }));
    // 300 of 300 fills the bar to its full scale.
    EXPECT_EQ(probes(app).progress->value(), PROGRESS_SCALE);
    EXPECT_TRUE(gui::wait_for_workers());
    EXPECT_TRUE(gui::wait_until([&] { return probe_stop_btn(app)->isHidden(); }));
}

// Operations started together run one after another on the session, never two at once.
TEST(StopControl, OperationsTakeTurnsOnTheSession) {
    // Four operations with the same key are started at once. The first one in waits at the gate
    // while the rest queue for the session, which gives an overlap every chance to show.
    ProbeWindow probe;
    gui::Window& window = probe.window;
    App& app = window.app();
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> finished{0};
    Gate release;
    for (int i = 0; i < 4; ++i) {
        run_operation(app, stoppable(probes, PROBE), [&](Operation&) {
            // fetch_add returns the value from before the increment, so anything but 0 means that
            // another body was inside at the same moment.
            if (inside.fetch_add(1) != 0) ++overlaps;
            release.future.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // widen any overlap
            inside.fetch_sub(1);
            ++finished;
        });
    }
    // Makes sure one body is already inside before the gate opens; after that the remaining three
    // pass the gate without waiting.
    EXPECT_TRUE(gui::wait_until([&] { return inside.load() == 1; }));
    release.open();
    EXPECT_TRUE(gui::wait_for_workers());
    // All four have to run: starting an operation while another with the same key is active must
    // neither drop nor replace one.
    EXPECT_EQ(finished.load(), 4);
    EXPECT_EQ(overlaps.load(), 0);
}

// What a worker of the old screen holds must still be what the rebuilt screen reads.
TEST(ScreenStates, ALanguageSwitchHandsTheRebuiltScreenTheSameHolder) {
    struct Holder {
        std::atomic<int> generation{0};
    };
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    App& app = window.app();
    const QPointer<QWidget> old_frame = app.frame(u"unread");
    const std::shared_ptr<Holder> before =
        app.screen_states()->of<Holder>(QStringLiteral("unread"));
    // A value the holder does not start with, so a fresh one would be noticed.
    before->generation = 3;
    window.click(QStringLiteral("lang_en"));
    ASSERT_TRUE(
        gui::wait_until([&] { return window.text(QStringLiteral("nav_home")) == u"Home"; }));
    EXPECT_TRUE(old_frame.isNull()) << "the screens were not rebuilt";
    // Compares the pointers, not the contents. A copy with the same number would look right here
    // but would not see what an old worker writes later.
    EXPECT_EQ(app.screen_states()->of<Holder>(QStringLiteral("unread")), before);
    EXPECT_EQ(before->generation.load(), 3);
}

// How often an update looked up the probes' widgets: where an update first touches a window.
int probe_lookups = 0;

OperationWidgets counted_probes(ScreenHost& host) {
    // Counts first and then does the normal lookup, so the updates behave as they do with probes.
    ++probe_lookups;
    return probes(host);
}

// Runs on the UI thread after everything queued there before it.
void drain_posted_updates() {
    bool drained = false;
    // The queued connection matters: a direct call on this thread would run at once, ahead of the
    // updates already waiting. The flag is captured by reference, which holds because the function
    // waits for it to be set.
    QMetaObject::invokeMethod(
        qApp, [&drained] { drained = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(gui::wait_until([&] { return drained; }));
}

// The same work reaches a window that is open three times (its progress, its last line, its
// end); once the window is gone, none of them may reach it.
TEST(StopControl, AWorkerOutlivingTheWindowTouchesNothing) {
    // The open round proves that the counters do notice updates; without it the zeros of the
    // closed round would mean nothing.
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "window closed" : "window open");
        QTemporaryDir appdata;
        gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
        add_probes(window.app());
        sign_in(window.app(), ALICE);
        Gate finish;
        int ended = 0;
        OperationPlan plan = stoppable(counted_probes, PROBE);
        // Runs when the operation ends, once for an open window and not at all for a closed one.
        plan.finally = [&ended](ScreenHost&) { ++ended; };
        run_operation(window.app(), std::move(plan), [&finish](Operation& operation) {
            finish.future.wait();
            operation.deleted_callback()(1, 2);
            operation.finish_change(moved(2), Change::Moved);
        });
        probe_lookups = 0;  // the start line is set by the press itself
        // The worker is still blocked at the gate, so every report it makes comes after the window
        // has been destroyed.
        if (closed) delete &window.app();
        finish.open();
        // Workers first, then the queue: once they have ended no further update can be posted, so
        // the drain that follows covers the last of them.
        EXPECT_TRUE(gui::wait_for_workers());
        drain_posted_updates();
        // With the window open, deleted_callback and finish_change each look the widgets up once,
        // which makes 2.
        EXPECT_EQ(probe_lookups, closed ? 0 : 2) << "progress and last line";
        EXPECT_EQ(ended, closed ? 0 : 1);
    }
}

}  // namespace

namespace {

// Status lines, addresses and folder names carry text from the server and the user: a label
// that read it as markup would render "<b>" or follow "<a href>".
TEST(Labels, EveryLabelShowsPlainText) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    // Counts the checked labels per place, so a place where the loop found nothing cannot pass
    // unnoticed.
    QMap<QString, int> checked;
    const QStringList visited =
        gui::visit_every_place(window, [&](const QString& place, QWidget& top) {
            for (QLabel* label : top.findChildren<QLabel*>()) {
                // Labels that show a picture, and the one named logo, are left out because their
                // text format does not matter.
                if (!label->pixmap().isNull() || label->objectName() == u"logo") continue;
                ++checked[place];
                // QLabel starts out as Qt::AutoText, which guesses from the content whether it is
                // markup, so each label has to be set to plain text explicitly.
                EXPECT_EQ(label->textFormat(), Qt::PlainText)
                    << place.toStdString() << '/' << label->objectName().toStdString() << ": "
                    << label->text().toStdString();
            }
        });
    // The walk must have reached every listed place, in the listed order; otherwise the labels of
    // a skipped place would go unchecked.
    EXPECT_EQ(visited, gui::every_place());
    // Goes through the full list and not the map's keys, because a place without labels has no
    // key; value() then gives 0 and the check fails.
    for (const QString& place : gui::every_place()) {
        EXPECT_GT(checked.value(place), 0) << "no label checked in " << place.toStdString();
    }
}

}  // namespace
