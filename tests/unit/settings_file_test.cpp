// The settings file: what a load gives, what a save writes, and that a save keeps every member
// the program does not know in its place.
#include "account/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/scripted_session.h"

namespace {

using settings_file::JsonValue;
using settings_file::Settings;

TEST(SettingsFile, ParseThenSerializeKeepsOrderAndWritesOneLine) {
    // Spacing is normalised to one blank after each comma and colon, while number text is kept as
    // read: 12345678901234567890 is too big for a signed 64-bit integer and a double would round
    // it. Escapes are undone where UTF-8 can hold the character, but half a surrogate pair has no
    // UTF-8 form and stays escaped. The expected email is split after \x9F because the letters d
    // and e are hex digits and would be read as part of that escape.
    const struct {
        const char* name;
        QByteArray file;
        QByteArray written;
    } cases[] = {
        {"members keep their order", R"({"password":"","lang":"en","remember":false})",
         R"({"password": "", "lang": "en", "remember": false})"},
        {"pretty printed input", "{\n  \"lang\" : \"pl\" ,\n  \"x\" : [ 1 , 2 ]\n}\n",
         R"({"lang": "pl", "x": [1, 2]})"},
        {"nested members keep their order", R"({"z": {"b": 1, "a": {"d": null, "c": true}}})",
         R"({"z": {"b": 1, "a": {"d": null, "c": true}}})"},
        {"numbers as written", R"({"n": -0.50e+10, "m": 12345678901234567890})",
         R"({"n": -0.50e+10, "m": 12345678901234567890})"},
        {"non-ASCII as itself",
         "{\"email\": \"\\u00e7i\\u011fdem@example.com\", \"k\": \"\xC5\x9F\"}",
         "{\"email\": \"\xC3\xA7i\xC4\x9F"
         "dem@example.com\", \"k\": \"\xC5\x9F\"}"},
        {"astral character from a surrogate pair", R"({"e": "\ud83d\ude00"})",
         "{\"e\": \"\xF0\x9F\x98\x80\"}"},
        {"escapes", R"({"s": "a\"b\\c\/d\n\t\u0001"})", R"({"s": "a\"b\\c/d\n\t\u0001"})"},
        {"repeated name: first place, last value", R"({"a": 1, "b": 2, "a": 3})",
         R"({"a": 3, "b": 2})"},
        {"empty object", "{}", "{}"},
        // Valid JSON that names half a surrogate pair: kept, so a save loses no member.
        {"lone high surrogate", R"({"x": "\ud800", "lang": "en"})",
         R"({"x": "\ud800", "lang": "en"})"},
        {"lone low surrogate between text", R"({"x": "a\udc00b"})", R"({"x": "a\udc00b"})"},
        {"pair in the wrong order", R"({"x": "\ude00\ud83d"})", R"({"x": "\ude00\ud83d"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Settings> settings = settings_file::parse(c.file);
        // Must stop here on failure, since reading an empty optional on the next line is undefined
        // behaviour.
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(settings_file::serialize(*settings), c.written);
    }
}

TEST(SettingsFile, UnusableFilesGiveNothing) {
    // Parsing is all or nothing: a file that goes wrong near its end yields no members at all, not
    // those read so far. An array or string at the top is valid JSON but not a settings object,
    // and the 100 nested arrays are well formed too, refused only for their depth. In the UTF-8
    // case, C3 announces a second byte that 28 cannot be.
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"empty", ""},
        {"array at the top", "[1]"},
        {"string at the top", R"("lang")"},
        {"cut short", R"({"lang": "en")"},
        {"trailing comma", R"({"lang": "en",})"},
        {"text after the object", R"({"lang": "en"} x)"},
        {"single quotes", R"({'lang': 'en'})"},
        {"leading zero", R"({"n": 01})"},
        {"control character in a string", "{\"s\": \"a\tb\"}"},
        {"byte order mark", "\xEF\xBB\xBF{}"},
        {"invalid UTF-8", "{\"s\": \"\xC3\x28\"}"},
        {"NaN", R"({"n": NaN})"},
        {"nesting beyond any settings file",
         QByteArray("{\"a\": ") + QByteArray(100, '[') + QByteArray(100, ']') + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(settings_file::parse(c.file).has_value());
    }
}

TEST(SettingsFile, SetReplacesInPlaceOrAppends) {
    // The literal is known to parse, so the optional is read without a check.
    Settings settings = *settings_file::parse(R"({"password": "x", "lang": "tr"})");
    settings.set(QStringLiteral("lang"), JsonValue::string(QStringLiteral("en")));
    settings.set(QStringLiteral("remember"), JsonValue::boolean(true));
    EXPECT_EQ(settings_file::serialize(settings),
              R"({"password": "x", "lang": "en", "remember": true})");
    EXPECT_EQ(settings.string(u"lang"), QStringLiteral("en"));
    // The readers do not convert between types: a value of another type reads the same as a
    // missing member, as the checks on lang and absent show for is_true.
    EXPECT_EQ(settings.string(u"remember"), QString()) << "a boolean is not text";
    EXPECT_TRUE(settings.is_true(u"remember"));
    EXPECT_FALSE(settings.is_true(u"lang"));
    EXPECT_FALSE(settings.is_true(u"absent"));
}

// APPDATA names the settings' parent folder on Windows only: elsewhere a variable left over
// from Wine or a carried-over shell must not move them.
TEST(SettingsFile, FolderUnderAppdataOnWindowsElseHome) {
    // The environment belongs to the whole process, so the changes below could reach tests that
    // run later. The old values have to be read before the first qputenv.
    const QByteArray saved_appdata = qgetenv("APPDATA");
    const QByteArray saved_home = qgetenv("HOME");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    const QString in_home = QDir(home.path()).filePath(QStringLiteral("Postrake"));
    qputenv("APPDATA", "/somewhere/AppData/Roaming");
#ifdef Q_OS_WIN
    EXPECT_EQ(settings_file::config_file(),
              QStringLiteral("/somewhere/AppData/Roaming/Postrake/config.json"));
#else
    EXPECT_EQ(settings_file::config_dir(), in_home);
    EXPECT_EQ(settings_file::config_file(), in_home + QStringLiteral("/config.json"));
#endif
    // This loop is outside the platform split, so on Windows too the folder must fall back to the
    // one under HOME once APPDATA is removed.
    for (const bool unset : {true, false}) {
        if (unset) {
            qunsetenv("APPDATA");
        } else {
            qputenv("APPDATA", "");
        }
        // EXPECT, not ASSERT: a failed ASSERT would return before the lines that put the variables
        // back, leaving HOME on a temporary folder that is deleted when the test ends.
        EXPECT_EQ(settings_file::config_dir(), in_home);
    }
    qputenv("APPDATA", saved_appdata);
    qputenv("HOME", saved_home);
}

TEST(SettingsFile, SaveReplacesTheWholeFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("config.json"));
    {
        // The block closes the file, which flushes its buffer, before save works on the same path.
        // Its text is longer than what is saved later, so writing over it without cutting it off
        // would leave old bytes at the end.
        QFile longer(file);
        ASSERT_TRUE(longer.open(QIODevice::WriteOnly));
        longer.write(R"({"lang": "tr", "something": "long enough to outlast a shorter file"})");
    }
    Settings settings;
    settings.set(QStringLiteral("lang"), JsonValue::string(QStringLiteral("en")));
    ASSERT_TRUE(settings_file::save(file, settings));
    EXPECT_EQ(settings_file::load(file), settings);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The raw bytes are compared as well, because loading alone shows what was understood, not
    // exactly what is on disk.
    EXPECT_EQ(written.readAll(), R"({"lang": "en"})");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("config.json")})
        << "a temporary file was left behind";
}

TEST(SettingsFile, FailuresAreQuiet) {
    QTemporaryDir dir;
    const QString missing_folder = dir.filePath(QStringLiteral("no/such/folder/config.json"));
    // A failed load looks the same as empty settings, and save reports failure only through its
    // result. A caller therefore cannot tell from load whether the file was missing or held no
    // members.
    EXPECT_EQ(settings_file::load(missing_folder), Settings());
    EXPECT_FALSE(settings_file::save(missing_folder, Settings()));
    // A folder where the file should be.
    const QString folder = dir.filePath(QStringLiteral("config.json"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(settings_file::load(folder), Settings());
    EXPECT_FALSE(settings_file::save(folder, Settings()));
    // The folder is empty, so a save that cleared the path before writing could have removed it. A
    // false result alone would not show that.
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

}  // namespace
