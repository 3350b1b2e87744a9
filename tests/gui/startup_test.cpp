// The window as it comes up: language from the settings file, the filled language button, the
// settings folder, the remembered login in the form, and whether an automatic login is due.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <future>

#include "account/remembered_login.h"
#include "gui_harness.h"
#include "gui_servers.h"
#include "mail/imap_service.h"

namespace {

// One row of the table below. Leaving out set_aside means the file is expected to stay where it
// is, unchanged.
struct StartCase {
    const char* name;
    std::optional<QByteArray> config;  // nothing: no settings file at all
    const char* nav_home;              // the Home entry's text
    const char* account_label;         // the sidebar's line while nobody is signed in
    const char* filled_button;         // empty: no language button filled
    bool set_aside = false;            // unreadable: kept as config.json.bad
};

// Two kinds of bad input end differently. A file that cannot be read as a settings object is moved
// away and the window starts as if there were none, with Turkish filled. A readable object with an
// unknown language stays in place: the texts are Turkish too, but no button is filled.
TEST(Startup, LanguageFromTheSettingsFile) {
    // Several rows set aside contain "en" and still expect Turkish texts, so nothing is salvaged
    // from a file that fails to read.
    const StartCase cases[] = {
        {"first start", std::nullopt, "Ana Sayfa", "Giriş yapılmadı", "lang_tr"},
        {"broken JSON", QByteArray(R"({"lang": "en",)"), "Ana Sayfa", "Giriş yapılmadı", "lang_tr",
         true},
        {"JSON array", QByteArray(R"(["en"])"), "Ana Sayfa", "Giriş yapılmadı", "lang_tr", true},
        {"byte order mark", QByteArray("\xEF\xBB\xBF{\"lang\": \"en\"}"), "Ana Sayfa",
         "Giriş yapılmadı", "lang_tr", true},
        {"not UTF-8", QByteArray("{\"lang\": \"en\", \"x\": \"\xFF\"}"), "Ana Sayfa",
         "Giriş yapılmadı", "lang_tr", true},
        {"unknown language", QByteArray(R"({"lang": "de"})"), "Ana Sayfa", "Giriş yapılmadı", ""},
        {"English", QByteArray(R"({"lang": "en"})"), "Home", "Not logged in", "lang_en"},
        {"Polish", QByteArray(R"({"x": 1, "lang": "pl"})"), "Strona główna", "Nie zalogowano",
         "lang_pl"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir appdata;
        // Written before the window is built, because the language is read while it starts. The
        // first row writes nothing, which leaves the folder check below to prove that starting
        // creates the folder.
        if (c.config) gui::write_config(appdata, *c.config);
        gui::Window window(appdata, std::make_shared<gui::MemoryStore>());

        EXPECT_TRUE(QDir(appdata.filePath(QStringLiteral("Postrake"))).exists());
        EXPECT_EQ(window.text(QStringLiteral("nav_home")), QString::fromUtf8(c.nav_home));
        // Names are collected in the fixed order tr, en, pl and joined, so two filled buttons
        // would give "lang_tr,lang_en" and fail, and none gives the empty text that the unknown
        // language expects.
        QStringList filled;
        for (const char* code : {"tr", "en", "pl"}) {
            const QString name = QStringLiteral("lang_") + QString::fromLatin1(code);
            if (window.find<QWidget>(name)->property("current").toBool()) filled.append(name);
        }
        EXPECT_EQ(filled.join(u','), QString::fromUtf8(c.filled_button));
        EXPECT_EQ(window.current_frame(), QStringLiteral("login"));
        EXPECT_EQ(window.highlighted_entries(), QStringList());
        EXPECT_EQ(window.text(QStringLiteral("email_entry")), QString());
        EXPECT_EQ(window.text(QStringLiteral("pass_entry")), QString());
        EXPECT_EQ(window.text(QStringLiteral("account_label")), QString::fromUtf8(c.account_label));
        EXPECT_FALSE(window.find<QWidget>(QStringLiteral("reconnect_btn"))->isVisible());
        EXPECT_FALSE(window.find<QWidget>(QStringLiteral("logout_btn"))->isVisible());
        // The timer exists even without a remembered login; only its running state tells whether a
        // login is due.
        EXPECT_FALSE(window.find<QTimer>(QStringLiteral("auto_login_timer"))->isActive());
        // Reading the settings never writes them; one that cannot be read is set aside whole.
        const QString bad = gui::config_path(appdata) + QStringLiteral(".bad");
        if (c.set_aside) {
            // Set aside means moved, not copied: the old path must be gone and the bytes under the
            // new name must be identical.
            EXPECT_FALSE(QFile::exists(gui::config_path(appdata)));
            QFile kept(bad);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), *c.config);
        } else {
            // On the first start the expected content is empty, so a settings file written merely
            // by starting would fail here.
            EXPECT_EQ(gui::read_config(appdata), c.config.value_or(QByteArray()));
            EXPECT_FALSE(QFile::exists(bad));
        }
    }
}

TEST(Startup, AnUnreadableSettingsFileIsKeptBesideTheNewOneAndSaidOnce) {
    QTemporaryDir appdata;
    const QByteArray unreadable = "\xEF\xBB\xBF{\"lang\": \"en\", \"remember\": true}";
    gui::write_config(appdata, unreadable);
    gui::application();  // the boxes' timer needs it
    // Watching starts before the window exists, so that a box raised during its start is recorded
    // as well.
    gui::MessageBoxes boxes;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    const QString bad = gui::config_path(appdata) + QStringLiteral(".bad");
    // An assertion rather than an expectation, because the next lines index the first box and must
    // not run on an empty list.
    ASSERT_TRUE(gui::wait_until([&] { return boxes.seen().size() == 1; }));
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
    // The expected text is Turkish although the file says "en", since the unreadable file's
    // language is not used.
    EXPECT_EQ(boxes.seen()[0].text,
              translations::t(u"tr"_qs, u"config_set_aside", {{u"path", bad}}));

    // The next save writes a new file beside it and says nothing more.
    window.click(QStringLiteral("lang_pl"));
    // The new file holds the language alone. The "remember" member of the unreadable file is not
    // carried over.
    EXPECT_TRUE(gui::wait_until([&] { return gui::read_config(appdata) == R"({"lang": "pl"})"; }));
    window.settle();
    QFile kept(bad);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Checked again after the save, which must not overwrite or remove the copy that was set
    // aside.
    EXPECT_EQ(kept.readAll(), unreadable);
    EXPECT_EQ(boxes.seen().size(), 1);
}

// Returns the permission bits without the file type, so a regular file's 0100600 becomes 0600. A
// failed stat gives 0, which matches neither mode expected below, so a missing file fails the
// test.
mode_t mode_of(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// A file of an earlier version: the password leaves it at start, once the store holds it, and
// the folder and file become the owner's only. The login belongs to Gmail, so nothing is sent.
TEST(Startup, TheLegacyPasswordMovesAtStartAndTheSettingsBecomePrivate) {
    // The file names neither a server nor a language. The login therefore counts as one for the
    // default server, and the window starts in Turkish.
    const QByteArray legacy =
        R"({"remember": true, "email": "me@example.com", "password": "b2xk"})";
    // Both outcomes start from the same file. The rule under test is the order of the move: the
    // password is blanked in the file only after the store has accepted it, so a refusal cannot
    // lose it.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the store refuses" : "the store takes it");
        QTemporaryDir appdata;
        gui::write_config(appdata, legacy);
        // The modes are loosened to 0755 and 0644 first, so the 0700 and 0600 found later can only
        // come from the program and not from the way the test created the files.
        const QString folder = QFileInfo(gui::config_path(appdata)).absolutePath();
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        ::chmod(QFile::encodeName(gui::config_path(appdata)).constData(), 0644);
        imap_service::set_server_settings(gui::unreachable_server());
        auto store = std::make_shared<gui::MemoryStore>();
        // Must come before the window is built, because the move is first tried during its start.
        if (refused) store->refuse_writes();
        gui::application();  // the boxes' timer needs it
        gui::MessageBoxes boxes;
        gui::Window window(appdata, store);
        window.settle();
        // Checked in both passes: the modes are tightened whether or not the store takes the
        // password.
        EXPECT_EQ(mode_of(folder), 0700u);
        EXPECT_EQ(mode_of(gui::config_path(appdata)), 0600u);
        if (!refused) {
            // The password member is emptied, not removed, and the other members keep their values
            // and order.
            EXPECT_EQ(gui::read_config(appdata),
                      R"({"remember": true, "email": "me@example.com", "password": ""})");
            // The key combines the address with the default server, not with the unreachable
            // server in use.
            EXPECT_EQ(store->entries(),
                      (QMap<QString, QString>{
                          {remembered_login::store_key(u"me@example.com"_qs,
                                                       remembered_login::DEFAULT_SERVER),
                           u"old"_qs}}));
            EXPECT_TRUE(boxes.seen().isEmpty());
            // The rest of the loop body applies only when the store refuses.
            continue;
        }
        EXPECT_EQ(gui::read_config(appdata), legacy) << "kept until the store takes it";
        EXPECT_TRUE(store->entries().isEmpty());
        // Said once, however many saves meet the refusal.
        window.click(QStringLiteral("lang_en"));
        window.settle();
        ASSERT_TRUE(gui::wait_until([&] { return !boxes.seen().isEmpty(); }));
        window.settle();
        EXPECT_EQ(boxes.seen().size(), 1);
        // Turkish is expected although English has just been chosen, because the refusal was
        // already met at start, before the switch.
        EXPECT_EQ(boxes.seen()[0].text, translations::t(u"tr"_qs, u"legacy_password_kept"));
        // The language switch is saved although the move failed again: "lang" is added at the end
        // and the password stays as it was.
        EXPECT_EQ(
            gui::read_config(appdata),
            R"({"remember": true, "email": "me@example.com", "password": "b2xk", "lang": "en"})");
    }
}

// One remembered login and what the window makes of it. When moved is null, the store must end
// exactly as it began.
struct RememberedCase {
    const char* name;
    QByteArray config;  // "@SERVER@" stands for the server in use
    QMap<QString, QString> stored;
    const char* email_field;
    const char* password_field;
    bool auto_login_due;
    const char* moved = nullptr;  // a legacy password that starting up moves into the store
};

// The address is filled in only when "remember" is the boolean true and the address is not empty.
// A password also needs a matching server, and comes from the store or else from a legacy member
// that decodes. The automatic login is due only when both fields are filled.
TEST(Startup, RememberedLoginFillsTheFormAndSchedulesTheAutomaticLogin) {
    const ServerSettings in_use = gui::unreachable_server();
    imap_service::set_server_settings(in_use);
    const QString server = remembered_login::server_of(in_use);
    const QString address = QStringLiteral("me@example.com");
    // Store keys join address and server, so the same address has a separate entry for each
    // server. The rows use this to place a password where it must not be found.
    const QString entry = remembered_login::store_key(address, server);
    const QString gmail_entry =
        remembered_login::store_key(address, remembered_login::DEFAULT_SERVER);
    // When store and legacy member both hold a password, the store's is shown and is not
    // overwritten. Legacy values that fail to decode count as no password: "b2s" has three
    // characters where padded Base64 needs a multiple of four. The string "yes" does not count as
    // true. In the row for another server, entries under the Gmail key and under the bare address
    // both exist, and neither may be used.
    const RememberedCase cases[] = {
        {"stored password",
         R"({"lang": "en", "remember": true, "email": "me@example.com", "server": "@SERVER@"})",
         {{entry, QStringLiteral("abcdabcdabcdabcd")}},
         "me@example.com",
         "abcdabcdabcdabcd",
         true},
        {"legacy password",
         R"({"remember": true, "email": "me@example.com", "password": "c8O8cmU=", "server": "@SERVER@"})",
         {},
         "me@example.com",
         "s\u00fcre",
         true,
         "s\u00fcre"},
        {"store wins over legacy",
         R"({"remember": true, "email": "me@example.com", "password": "b2xk", "server": "@SERVER@"})",
         {{entry, QStringLiteral("new")}},
         "me@example.com",
         "new",
         true},
        {"legacy not Base64",
         R"({"remember": true, "email": "me@example.com", "password": "%%%%", "server": "@SERVER@"})",
         {},
         "me@example.com",
         "",
         false},
        {"legacy not padded",
         R"({"remember": true, "email": "me@example.com", "password": "b2s", "server": "@SERVER@"})",
         {},
         "me@example.com",
         "",
         false},
        {"legacy not UTF-8",
         R"({"remember": true, "email": "me@example.com", "password": "/w==", "server": "@SERVER@"})",
         {},
         "me@example.com",
         "",
         false},
        {"legacy not text",
         R"({"remember": true, "email": "me@example.com", "password": 12, "server": "@SERVER@"})",
         {},
         "me@example.com",
         "",
         false},
        {"no password",
         R"({"remember": true, "email": "me@example.com", "server": "@SERVER@"})",
         {},
         "me@example.com",
         "",
         false},
        {"remember off",
         R"({"remember": false, "email": "me@example.com", "server": "@SERVER@"})",
         {{entry, QStringLiteral("pw")}},
         "",
         "",
         false},
        {"remember not a boolean",
         R"({"remember": "yes", "email": "me@example.com", "server": "@SERVER@"})",
         {{entry, QStringLiteral("pw")}},
         "",
         "",
         false},
        {"no address",
         R"({"remember": true, "email": "", "server": "@SERVER@"})",
         {{entry, QStringLiteral("pw")}},
         "",
         "",
         false},
        // Remembered for Gmail (a file without a server member) while another server is in use:
        // the address only, no password read, nothing started.
        {"remembered for another server",
         R"({"remember": true, "email": "me@example.com"})",
         {{gmail_entry, QStringLiteral("pw")}, {address, QStringLiteral("bare")}},
         "me@example.com",
         "",
         false},
        {"remembered for another port",
         R"({"remember": true, "email": "me@example.com", "server": "127.0.0.1:1"})",
         {{remembered_login::store_key(address, u"127.0.0.1:1"_qs), QStringLiteral("pw")}},
         "me@example.com",
         "",
         false},
    };
    for (const RememberedCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir appdata;
        // The placeholder is filled in here because the server's text is only known at run time.
        // Rows without it pass through unchanged.
        const QByteArray config = QByteArray(c.config).replace("@SERVER@", server.toUtf8());
        gui::write_config(appdata, config);
        auto store = std::make_shared<gui::MemoryStore>(c.stored);
        gui::Window window(appdata, store);
        EXPECT_EQ(window.text(QStringLiteral("email_entry")), QString::fromUtf8(c.email_field));
        EXPECT_EQ(window.text(QStringLiteral("pass_entry")), QString::fromUtf8(c.password_field));
        auto* timer = window.find<QTimer>(QStringLiteral("auto_login_timer"));
        EXPECT_EQ(timer->isActive(), c.auto_login_due);
        // The delay of 300 ms is set even when the timer is not started, so it is checked for
        // every row.
        EXPECT_EQ(timer->interval(), 300);
        // Stopped before settling, or the automatic login could fire during the rest of the test.
        timer->stop();
        // The expected state is taken from the raw text, so a new row must write "remember": true
        // with exactly one space. The box follows this member alone: it is checked even when the
        // address is empty or the server differs.
        EXPECT_EQ(window.find<QCheckBox>(QStringLiteral("remember_var"))->isChecked(),
                  config.contains("\"remember\": true"));
        window.settle();
        // The whole store is compared, so an extra, lost or changed entry fails too. A moved
        // password is expected under the key of the server in use.
        QMap<QString, QString> stored_after = c.stored;
        if (c.moved) stored_after.insert(entry, QString::fromUtf8(c.moved));
        EXPECT_EQ(store->entries(), stored_after);
    }
}

// A picture that exists but cannot be decoded must lead to the same letter as a missing one.
TEST(Startup, LogoFromTheProgramsFolderOrTheLetterM) {
    QTemporaryDir with_icon;
    QImage image(256, 256, QImage::Format_ARGB32);
    // One plain colour survives scaling, so a single pixel can later show that this picture was
    // drawn.
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(with_icon.filePath(QStringLiteral("gmail_icon.png"))));
    QTemporaryDir broken_icon;
    {
        // The file is closed at the end of this inner block, so its bytes are written out before a
        // window tries to load them.
        QFile file(broken_icon.filePath(QStringLiteral("gmail_icon.png")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    QTemporaryDir without_icon;
    const struct {
        const char* name;
        QString base_dir;
        bool picture;
    } cases[] = {
        {"icon present", with_icon.path(), true},
        {"icon unreadable", broken_icon.path(), false},
        {"icon missing", without_icon.path(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir appdata;
        gui::Window window(appdata, std::make_shared<gui::MemoryStore>(), c.base_dir);
        auto* logo = window.find<QLabel>(QStringLiteral("logo"));
        EXPECT_EQ(logo->size(), QSize(80, 80));
        if (c.picture) {
            EXPECT_EQ(logo->pixmap().size(), QSize(72, 72));
            // Pixel (36, 36) is the middle of the 72 by 72 picture, away from any edge effects of
            // scaling it down from 256.
            EXPECT_EQ(logo->pixmap().toImage().pixelColor(36, 36), QColor(Qt::red));
        } else {
            EXPECT_TRUE(logo->pixmap().isNull());
            EXPECT_EQ(logo->text(), QStringLiteral("M"));
        }
    }
}

TEST(Startup, ButtonsShowTheirTextsAsWritten) {
    // "&" in a button text marks a keyboard shortcut unless doubled: "email & password" would
    // show as "email _password".
    for (const char* lang : {"tr", "en", "pl"}) {
        SCOPED_TRACE(lang);
        QTemporaryDir appdata;
        gui::write_config(appdata, QByteArray(R"({"lang": ")") + lang + R"("})");
        gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
        // Buttons are counted by place, because a loop over no buttons would pass without checking
        // anything.
        QMap<QString, int> checked;
        const QStringList visited =
            gui::visit_every_place(window, [&](const QString& place, QWidget& top) {
                for (const QAbstractButton* button : top.findChildren<QAbstractButton*>()) {
                    ++checked[place];
                    QString shown = button->text();
                    // Doubled signs are removed first, so whatever "&" remains is a single one. "A
                    // && B" passes, "A & B" fails.
                    shown.replace(QStringLiteral("&&"), QString());
                    EXPECT_FALSE(shown.contains(u'&'))
                        << place.toStdString() << '/' << button->objectName().toStdString() << ": "
                        << button->text().toStdString();
                }
            });
        // Guards against a place being skipped, which would leave its buttons unchecked without
        // any failure.
        EXPECT_EQ(visited, gui::every_place());
        for (const QString& place : gui::every_place()) {
            // A place that was never counted reads as 0 here, so it fails just like one without
            // buttons.
            EXPECT_GT(checked.value(place), 0) << "no button checked in " << place.toStdString();
        }
    }
}

TEST(Startup, WindowStartsAtItsSizeAndGrowsButNeverShrinks) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    EXPECT_EQ(window.app().size(), QSize(980, 680));
    // The minimum equals the starting size, which stops shrinking. The maximum is only required to
    // be larger, so that the window is not fixed.
    EXPECT_EQ(window.app().minimumSize(), QSize(980, 680));
    EXPECT_GT(window.app().maximumSize().width(), 980);
    EXPECT_GT(window.app().maximumSize().height(), 680);
    EXPECT_EQ(window.app().windowTitle(), QStringLiteral("Postrake"));
    EXPECT_EQ(window.find<QWidget>(QStringLiteral("sidebar"))->width(), 200);
}

}  // namespace

namespace {

// Receives the addresses that the program hands to the default browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // Has to be a slot, since QDesktopServices calls it by the name "open" through the
    // meta-object. That is also why the class needs Q_OBJECT and the moc include further down.
    void open(const QUrl& url) { urls.append(url); }
};

TEST(Startup, CreateOpensTheAppPasswordPage) {
    QTemporaryDir appdata;
    gui::Window window(appdata, std::make_shared<gui::MemoryStore>());
    UrlCatcher catcher;
    // Registered before the click, so the address reaches the catcher and no real browser opens.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    window.click(QStringLiteral("help_create"));
    // The handler applies to the whole process, so it is removed before the catcher goes out of
    // scope and later tests run.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Comparing the whole list also shows that one click opens exactly one page.
    EXPECT_EQ(catcher.urls,
              QList<QUrl>{QUrl(QStringLiteral("https://myaccount.google.com/apppasswords"))});
}

}  // namespace

#include "startup_test.moc"

namespace {

// A credential store that answers nothing until the test lets it: a keyring that is locked
// and waits for the user to unlock it.
class StuckStore final : public CredentialStore {
public:
    explicit StuckStore(QMap<QString, QString> entries) : inner_(std::move(entries)) {}
    // Releases all calls waiting now and lets later ones through at once. May be called only once,
    // because a second set_value on the same promise throws.
    void unlock() { gate_.set_value(); }
    // Blocks the calling thread until unlock, as write and remove do. Were the program to call it
    // on the window's thread, the test would hang instead of failing.
    std::optional<QString> read(const QString& account) override {
        answer_.wait();
        return inner_.read(account);
    }
    bool write(const QString& account, const QString& password) override {
        answer_.wait();
        return inner_.write(account, password);
    }
    void remove(const QString& account) override {
        answer_.wait();
        inner_.remove(account);
    }
    // Does not wait for the gate, so the test can look at the content at any time.
    QMap<QString, QString> entries() const { return inner_.entries(); }

private:
    std::promise<void> gate_;
    // Must stay declared after gate_, since members are initialised in that order and this one
    // takes its future from the promise. It is shared because more than one call may wait on it,
    // while a plain future can be used up only once.
    std::shared_future<void> answer_ = gate_.get_future().share();
    gui::MemoryStore inner_;
};

TEST(Startup, AStoreThatDoesNotAnswerNeverHoldsTheWindow) {
    QTemporaryDir appdata;
    // The legacy member makes the start's save and the language switch's touch the store too.
    const ServerSettings in_use = gui::unreachable_server();
    imap_service::set_server_settings(in_use);
    const QString server = remembered_login::server_of(in_use);
    const QByteArray config =
        R"({"remember": true, "email": "me@example.com", "password": "b2xk", "server": ")" +
        server.toUtf8() + R"("})";
    gui::write_config(appdata, config);
    auto store = std::make_shared<StuckStore>(QMap<QString, QString>{});
    gui::application();
    // Set before the environment is taken from the process, so that the window finds the settings
    // in this test's folder.
    qputenv("HOME", appdata.path().toUtf8());
    auto* app = new App(AppEnvironment::from_process(store));
    app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app));
    // These two pointers are good only until the language switch, which rebuilds the window. Later
    // checks look the widgets up again.
    auto* email = app->findChild<QLineEdit*>(QStringLiteral("email_entry"));
    auto* password = app->findChild<QLineEdit*>(QStringLiteral("pass_entry"));
    EXPECT_EQ(email->text(), QStringLiteral("me@example.com"));
    EXPECT_EQ(password->text(), QString()) << "the store has not answered yet";

    // The window works on: a language switch rebuilds it and queues its save behind the store.
    QTest::mouseClick(app->findChild<QAbstractButton*>(QStringLiteral("lang_en")), Qt::LeftButton);
    // The button is looked up on each try and tested for null, because the rebuild replaces it
    // while this waits.
    EXPECT_TRUE(gui::wait_until([&] {
        auto* home = app->findChild<QAbstractButton*>(QStringLiteral("nav_home"));
        return home && home->text() == u"Home";
    }));
    // The screen is already English, yet the file still has the legacy password and no "lang": the
    // save waits its turn instead of passing the stuck store.
    EXPECT_EQ(gui::read_config(appdata), config) << "the save ran ahead of the store";
    // Closing waits for queued writes, but a stuck store cannot hold the end for ever.
    EXPECT_FALSE(app->wait_for_writes(std::chrono::milliseconds(50)));

    store->unlock();
    EXPECT_TRUE(app->wait_for_writes(std::chrono::seconds(10)));
    // The read began before the rebuild, but its answer must reach the new password field. The
    // store was empty, so "old" comes from the legacy member.
    EXPECT_TRUE(gui::wait_until([&] {
        auto* field = app->findChild<QLineEdit*>(QStringLiteral("pass_entry"));
        return field && field->text() == u"old";
    }));
    // The login becomes due only now that the password has arrived. The timer is stopped at once
    // so that no login starts during the checks.
    EXPECT_TRUE(app->findChild<QTimer*>(QStringLiteral("auto_login_timer"))->isActive());
    app->findChild<QTimer*>(QStringLiteral("auto_login_timer"))->stop();
    // Background work has to end before the file and the store are compared and the window is
    // deleted.
    EXPECT_TRUE(gui::wait_for_workers());
    // Both delayed saves show in the result: the password is emptied by the move, and "lang" is
    // added by the switch.
    EXPECT_EQ(gui::read_config(appdata),
              R"({"remember": true, "email": "me@example.com", "password": "", "server": ")" +
                  server.toUtf8() + R"(", "lang": "en"})");
    // Here the file names the server in use, so the moved password is filed under that server and
    // not under the default one.
    EXPECT_EQ(store->entries(),
              (QMap<QString, QString>{
                  {remembered_login::store_key(u"me@example.com"_qs, server), u"old"_qs}}));
    delete app;
}

}  // namespace
