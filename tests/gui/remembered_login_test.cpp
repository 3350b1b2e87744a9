// The remembered login: decoding the legacy password, which password counts, what a login by
// hand leaves in the settings and the store, and how a save moves the legacy password.
#include "account/remembered_login.h"

#include "gui_harness.h"

namespace {

using settings_file::Settings;

// Calls value() without a check, so each text handed in has to be settings the parser accepts. A
// table row with malformed JSON would fail here, before the call under test runs.
Settings parse(const QByteArray& text) {
    return settings_file::parse(text).value();
}

// Decoding is all or nothing: missing padding, a blank, a foreign character or bytes that are not
// UTF-8 reject the whole text instead of giving a partial password. The UTF-8 row checks that the
// decoded bytes are read as UTF-8, since its ü takes two bytes.
TEST(RememberedLogin, DecodeLegacyPassword) {
    const struct {
        const char* name;
        QString encoded;
        // std::nullopt means the text was rejected. Empty input is different: it decodes
        // successfully to an empty password, so the optional holds a value.
        std::optional<QString> decoded;
    } cases[] = {
        {"ASCII", QStringLiteral("YWJjZCBlZmdo"), QStringLiteral("abcd efgh")},
        {"UTF-8", QStringLiteral("c8O8cmU="), QStringLiteral(u"s\u00fcre")},
        {"two padding characters", QStringLiteral("YQ=="), QStringLiteral("a")},
        {"empty", QString(), QString()},
        {"padding missing", QStringLiteral("YQ"), std::nullopt},
        {"character outside the alphabet", QStringLiteral("YW*j"), std::nullopt},
        {"URL-safe alphabet", QStringLiteral("-_-_"), std::nullopt},
        {"blank inside", QStringLiteral("YW Jj"), std::nullopt},
        {"non-Latin-1 character", QStringLiteral(u"YW\u011fj"), std::nullopt},
        {"bytes not UTF-8", QStringLiteral("/w=="), std::nullopt},
    };
    // The trace adds the row's name to a failure message, which otherwise would point at the same
    // line for every row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remembered_login::_decode(c.encoded), c.decoded);
    }
}

// Both names have the form host:port, the same text that server_of builds from a host and a port
// and that the settings keep under "server".
const QString GMAIL = remembered_login::DEFAULT_SERVER;
const QString OTHER = QStringLiteral("127.0.0.1:9993");

// Builds the name under which the store holds an account's password on one server. Without a
// second argument the entry is Gmail's; the tables write a bare address instead where they mean an
// entry of an earlier version.
QString key(const char* account, const QString& server = GMAIL) {
    return remembered_login::store_key(QString::fromLatin1(account), server);
}

TEST(RememberedLogin, ServerOfTheSettingsAndEntryNames) {
    // Compares with the literal text and not with GMAIL, so a changed default constant fails here.
    // Files without a "server" member depend on this value.
    EXPECT_EQ(remembered_login::remembered_server(parse("{}")), u"imap.gmail.com:993"_qs)
        << "a file of an earlier version belongs to Gmail";
    // An empty server name counts the same as a missing one.
    EXPECT_EQ(remembered_login::remembered_server(parse(R"({"server": ""})")), GMAIL);
    EXPECT_EQ(remembered_login::remembered_server(parse(R"({"server": "127.0.0.1:9993"})")), OTHER);
    // Default settings already name Gmail; host and port are then both replaced, so the result
    // must follow the two fields and not the default.
    ServerSettings settings;
    EXPECT_EQ(remembered_login::server_of(settings), GMAIL);
    settings.host = u"127.0.0.1"_qs;
    settings.port = 9993;
    EXPECT_EQ(remembered_login::server_of(settings), OTHER);
    // The same address on two servers needs two names, otherwise the password saved for one server
    // would overwrite the other's.
    EXPECT_NE(key("a@x.org"), key("a@x.org", OTHER));
}

// A password is found by address and server together. The store's entry wins over the legacy
// member, and a bare address entry or a file without "server" answers for Gmail alone.
TEST(RememberedLogin, WhichPasswordBelongsToAnAddressOnAServer) {
    const QByteArray legacy_gmail = R"({"remember": true, "email": "a@x.org", "password": "b2xk"})";
    const QByteArray legacy_other =
        R"({"remember": true, "email": "a@x.org", "password": "b2xk", "server": "127.0.0.1:9993"})";
    const struct {
        const char* name;
        QByteArray config;
        QMap<QString, QString> stored;
        // An empty address gets no password, even though that row puts an entry under the empty
        // address's own key.
        const char* account;
        QString server;
        // Left empty where no password may be handed out.
        QString password;
    } cases[] = {
        {"legacy for the remembered address", legacy_gmail, {}, "a@x.org", GMAIL, u"old"_qs},
        {"legacy never for another address", legacy_gmail, {}, "b@x.org", GMAIL, {}},
        {"legacy never for another server", legacy_gmail, {}, "a@x.org", OTHER, {}},
        {"legacy of a file that names its server", legacy_other, {}, "a@x.org", OTHER, u"old"_qs},
        {"store entry before legacy",
         legacy_gmail,
         {{key("a@x.org"), u"new"_qs}},
         "a@x.org",
         GMAIL,
         u"new"_qs},
        {"an entry of an earlier version belongs to Gmail",
         "{}",
         {{u"a@x.org"_qs, u"bare"_qs}},
         "a@x.org",
         GMAIL,
         u"bare"_qs},
        {"an entry of an earlier version is no other server's",
         "{}",
         {{u"a@x.org"_qs, u"bare"_qs}},
         "a@x.org",
         OTHER,
         {}},
        {"each server its own entry",
         "{}",
         {{key("a@x.org"), u"gmail"_qs}, {key("a@x.org", OTHER), u"other"_qs}},
         "a@x.org",
         OTHER,
         u"other"_qs},
        {"no address", legacy_gmail, {{key(""), u"x"_qs}}, "", GMAIL, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each row, so entries of one case can't answer for the next.
        gui::MemoryStore store(c.stored);
        EXPECT_EQ(remembered_login::remembered_password(parse(c.config), store,
                                                        QString::fromLatin1(c.account), c.server),
                  c.password);
    }
}

TEST(RememberedLogin, LoginByHandUpdatesSettingsAndStore) {
    const struct {
        const char* name;
        // The settings before the login; their address and server decide which older entry is
        // dropped.
        QByteArray config;
        QMap<QString, QString> stored;
        QString server;  // of the login by hand
        bool remember;
        // Compared as serialized text, so the order of members counts: existing ones keep their
        // place and new ones are appended. Unknown members such as "x" survive.
        QByteArray saved;
        // The whole store after the login. In the last row remember is off on another server: the
        // settings forget the address, yet both Gmail entries stay.
        QMap<QString, QString> stored_after;
    } cases[] = {
        {"first login, remember on",
         "{}",
         {},
         GMAIL,
         true,
         R"({"remember": true, "email": "a@x.org", "password": "", "server": "imap.gmail.com:993", "lang": "en"})",
         {{key("a@x.org"), u"pw"_qs}}},
        {"other address remembered until then",
         R"({"x": 1, "remember": true, "email": "b@x.org"})",
         {{key("b@x.org"), u"old"_qs}},
         GMAIL,
         true,
         R"({"x": 1, "remember": true, "email": "a@x.org", "password": "", "server": "imap.gmail.com:993", "lang": "en"})",
         {{key("a@x.org"), u"pw"_qs}}},
        {"an entry of an earlier version is replaced",
         R"({"remember": true, "email": "a@x.org"})",
         {{u"a@x.org"_qs, u"bare"_qs}},
         GMAIL,
         true,
         R"({"remember": true, "email": "a@x.org", "password": "", "server": "imap.gmail.com:993", "lang": "en"})",
         {{key("a@x.org"), u"pw"_qs}}},
        {"remember off forgets both addresses",
         R"({"lang": "tr", "remember": true, "email": "b@x.org", "password": "b2xk"})",
         {{key("a@x.org"), u"old"_qs}, {u"b@x.org"_qs, u"old"_qs}, {key("c@x.org"), u"kept"_qs}},
         GMAIL,
         false,
         R"({"lang": "en", "remember": false, "email": "", "password": ""})",
         {{key("c@x.org"), u"kept"_qs}}},
        // A login elsewhere never touches the entry of the server remembered until then.
        {"another server keeps the first server's entry",
         R"({"remember": true, "email": "b@x.org", "server": "imap.gmail.com:993"})",
         {{key("b@x.org"), u"gmail"_qs}, {key("a@x.org"), u"gmail too"_qs}},
         OTHER,
         true,
         R"({"remember": true, "email": "a@x.org", "server": "127.0.0.1:9993", "password": "", "lang": "en"})",
         {{key("b@x.org"), u"gmail"_qs},
          {key("a@x.org"), u"gmail too"_qs},
          {key("a@x.org", OTHER), u"pw"_qs}}},
        {"another server, remember off",
         R"({"remember": true, "email": "a@x.org"})",
         {{key("a@x.org"), u"gmail"_qs}, {u"a@x.org"_qs, u"bare"_qs}},
         OTHER,
         false,
         R"({"remember": false, "email": "", "password": "", "lang": "en"})",
         {{key("a@x.org"), u"gmail"_qs}, {u"a@x.org"_qs, u"bare"_qs}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gui::MemoryStore store(c.stored);
        const Settings config = parse(c.config);
        // The first address and server come from the old settings, the second pair from the login.
        // The old pair has to be read from config, because the settings built next already name
        // the new address.
        remembered_login::remember_in_store(store, config.string(u"email"),
                                            remembered_login::remembered_server(config),
                                            u"a@x.org"_qs, c.server, u"pw"_qs, c.remember);
        // Returns new settings and leaves config as it was. The password isn't passed in: the
        // saved member is empty, and the password itself goes to the store alone.
        const Settings saved = remembered_login::remembered_settings(
            config, u"a@x.org"_qs, c.remember, u"en"_qs, c.server);
        EXPECT_EQ(settings_file::serialize(saved), c.saved);
        EXPECT_EQ(store.entries(), c.stored_after);
    }
}

// The legacy member is emptied once the store holds a password for that address and server, or
// when it is of no use: remember off, undecodable or not text. If the write is refused it stays,
// since it would be the last copy.
TEST(RememberedLogin, SaveMovesTheLegacyPasswordIntoTheStore) {
    const QString a = key("a@x.org");
    const struct {
        const char* name;
        QByteArray config;
        QMap<QString, QString> stored;
        QByteArray saved;
        // Where the store already had "new", the legacy "old" is dropped and does not overwrite
        // it.
        QMap<QString, QString> stored_after;
        bool refuse = false;  // the store refuses every write
    } cases[] = {
        {"moved",
         R"({"remember": true, "email": "a@x.org", "password": "b2xk", "lang": "en"})",
         {},
         R"({"remember": true, "email": "a@x.org", "password": "", "lang": "en"})",
         {{a, u"old"_qs}}},
        {"moved to the server the file names",
         R"({"remember": true, "email": "a@x.org", "password": "b2xk", "server": "127.0.0.1:9993"})",
         {},
         R"({"remember": true, "email": "a@x.org", "password": "", "server": "127.0.0.1:9993"})",
         {{key("a@x.org", OTHER), u"old"_qs}}},
        {"store entry kept",
         R"({"remember": true, "email": "a@x.org", "password": "b2xk"})",
         {{a, u"new"_qs}},
         R"({"remember": true, "email": "a@x.org", "password": ""})",
         {{a, u"new"_qs}}},
        {"store refuses: the member stays",
         R"({"remember": true, "email": "a@x.org", "password": "b2xk"})",
         {},
         R"({"remember": true, "email": "a@x.org", "password": "b2xk"})",
         {},
         true},
        {"remember off: emptied, not moved",
         R"({"remember": false, "email": "a@x.org", "password": "b2xk"})",
         {},
         R"({"remember": false, "email": "a@x.org", "password": ""})",
         {}},
        {"undecodable: emptied",
         R"({"remember": true, "email": "a@x.org", "password": "%%%%"})",
         {},
         R"({"remember": true, "email": "a@x.org", "password": ""})",
         {}},
        {"no member: none added", R"({"lang": "pl"})", {}, R"({"lang": "pl"})", {}},
        {"not text: emptied",
         R"({"remember": true, "email": "a@x.org", "password": 5})",
         {},
         R"({"remember": true, "email": "a@x.org", "password": ""})",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gui::MemoryStore store(c.stored);
        // Set after construction, so the refusal concerns the writes made by the save.
        if (c.refuse) store.refuse_writes();
        const remembered_login::Prepared prepared =
            remembered_login::prepare_for_save(parse(c.config), store);
        EXPECT_EQ(settings_file::serialize(prepared.config), c.saved);
        // The refusing row is also one with a password to move, so refuse doubles as the expected
        // flag. In the other rows the member was moved, emptied or absent, and nothing is reported
        // as kept.
        EXPECT_EQ(prepared.legacy_kept, c.refuse);
        EXPECT_EQ(store.entries(), c.stored_after);
    }
}

}  // namespace
