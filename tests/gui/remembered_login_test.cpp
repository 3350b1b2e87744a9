// The remembered login: decoding the legacy password, which password counts, what a login by
// hand leaves in the settings and the store, and how a save moves the legacy password.
#include "app/remembered_login.h"

#include "gui_harness.h"

namespace {

using settings_file::Settings;

Settings parse(const QByteArray& text) {
    return settings_file::parse(text).value();
}

TEST(RememberedLogin, DecodeLegacyPassword) {
    const struct {
        const char* name;
        QString encoded;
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remembered_login::_decode(c.encoded), c.decoded);
    }
}

TEST(RememberedLogin, StoreEntryFirstThenLegacyForTheRememberedAddress) {
    const Settings config = parse(R"({"remember": true, "email": "a@x.org", "password": "b2xk"})");
    gui::MemoryStore store;
    EXPECT_EQ(remembered_login::remembered_password(config, store, QStringLiteral("a@x.org")),
              QStringLiteral("old"));
    EXPECT_EQ(remembered_login::remembered_password(config, store, QStringLiteral("b@x.org")),
              QString())
        << "the legacy password belongs to the remembered address only";
    store.put(QStringLiteral("a@x.org"), QStringLiteral("new"));
    EXPECT_EQ(remembered_login::remembered_password(config, store, QStringLiteral("a@x.org")),
              QStringLiteral("new"));
    EXPECT_EQ(remembered_login::remembered_password(config, store, QString()), QString());
}

TEST(RememberedLogin, LoginByHandUpdatesSettingsAndStore) {
    const struct {
        const char* name;
        QByteArray config;
        QMap<QString, QString> stored;
        bool remember;
        QByteArray saved;
        QMap<QString, QString> stored_after;
    } cases[] = {
        {"first login, remember on",
         "{}",
         {},
         true,
         R"({"remember": true, "email": "a@x.org", "password": "", "lang": "en"})",
         {{QStringLiteral("a@x.org"), QStringLiteral("pw")}}},
        {"other address remembered until then",
         R"({"x": 1, "remember": true, "email": "b@x.org"})",
         {{QStringLiteral("b@x.org"), QStringLiteral("old")}},
         true,
         R"({"x": 1, "remember": true, "email": "a@x.org", "password": "", "lang": "en"})",
         {{QStringLiteral("a@x.org"), QStringLiteral("pw")}}},
        {"remember off forgets both addresses",
         R"({"lang": "tr", "remember": true, "email": "b@x.org", "password": "b2xk"})",
         {{QStringLiteral("a@x.org"), QStringLiteral("old")},
          {QStringLiteral("b@x.org"), QStringLiteral("old")},
          {QStringLiteral("c@x.org"), QStringLiteral("kept")}},
         false,
         R"({"lang": "en", "remember": false, "email": "", "password": ""})",
         {{QStringLiteral("c@x.org"), QStringLiteral("kept")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gui::MemoryStore store(c.stored);
        const Settings config = parse(c.config);
        remembered_login::remember_in_store(store, config.string(u"email"),
                                            QStringLiteral("a@x.org"), QStringLiteral("pw"),
                                            c.remember);
        const Settings saved = remembered_login::remembered_settings(
            config, QStringLiteral("a@x.org"), c.remember, QStringLiteral("en"));
        EXPECT_EQ(settings_file::serialize(saved), c.saved);
        EXPECT_EQ(store.entries(), c.stored_after);
    }
}

TEST(RememberedLogin, SaveMovesTheLegacyPasswordIntoTheStore) {
    const QString a = QStringLiteral("a@x.org");
    const struct {
        const char* name;
        QByteArray config;
        QMap<QString, QString> stored;
        QByteArray saved;
        QMap<QString, QString> stored_after;
    } cases[] = {
        {"moved",
         R"({"remember": true, "email": "a@x.org", "password": "b2xk", "lang": "en"})",
         {},
         R"({"remember": true, "email": "a@x.org", "password": "", "lang": "en"})",
         {{a, QStringLiteral("old")}}},
        {"store entry kept",
         R"({"remember": true, "email": "a@x.org", "password": "b2xk"})",
         {{a, QStringLiteral("new")}},
         R"({"remember": true, "email": "a@x.org", "password": ""})",
         {{a, QStringLiteral("new")}}},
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
        EXPECT_EQ(
            settings_file::serialize(remembered_login::prepare_for_save(parse(c.config), store)),
            c.saved);
        EXPECT_EQ(store.entries(), c.stored_after);
    }
}

}  // namespace
