#include "text/translations.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <limits>

using translations::count_text;
using translations::LANG_FLAGS;
using translations::NamedValues;
using translations::t;
using translations::TRANSLATIONS;
using namespace Qt::StringLiterals;

namespace {

QStringList placeholders(const QString& text) {
    static const QRegularExpression placeholder(u"\\{([A-Za-z_][A-Za-z0-9_]*)\\}"_s);
    QStringList names;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(text)) {
        names.append(match.captured(1));
    }
    names.sort();
    names.removeDuplicates();
    return names;
}

// Joined, so a failure names the keys or placeholders instead of dumping bytes.
std::string joined(const QStringList& names) {
    return names.join(u',').toStdString();
}

std::string keys_missing_from(const translations::Table& table, const translations::Table& other) {
    QStringList missing;
    for (auto it = other.keyBegin(); it != other.keyEnd(); ++it) {
        if (!table.contains(*it)) missing.append(*it);
    }
    missing.sort();
    return joined(missing);
}

}  // namespace

TEST(TranslationsTest, LanguagesShareKeysAndPlaceholdersAndEveryTextFills) {
    ASSERT_EQ(3, TRANSLATIONS().size());
    const translations::Table turkish = TRANSLATIONS().value(u"tr"_s);
    for (const auto& flag : LANG_FLAGS) {
        const QString lang = flag.code.toString();
        ASSERT_TRUE(TRANSLATIONS().contains(lang)) << lang.toStdString();
        const translations::Table table = TRANSLATIONS().value(lang);
        EXPECT_EQ("", keys_missing_from(table, turkish)) << "missing from " << lang.toStdString();
        EXPECT_EQ("", keys_missing_from(turkish, table)) << "only in " << lang.toStdString();
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            const std::string where = lang.toStdString() + " " + it.key().toStdString();
            EXPECT_FALSE(it.value().isEmpty()) << where;
            EXPECT_EQ(joined(placeholders(turkish.value(it.key()))),
                      joined(placeholders(it.value())))
                << where;
            // A brace outside a placeholder would leave the text unfilled for good.
            NamedValues values{{u"unused_by_every_text", 1}};
            for (const QString& name : placeholders(it.value())) values.append({name, 7});
            const QString filled = t(lang, it.key(), values);
            EXPECT_FALSE(filled.contains(u'{') || filled.contains(u'}')) << where;
        }
    }
}

struct LookupCase {
    const char* name;
    QString lang;
    QString key;
    NamedValues values;
    QString expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class LookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, GivesTheExpectedText) {
    const LookupCase& c = GetParam();
    EXPECT_EQ(c.expected, t(c.lang, c.key, c.values));
}

// Keys that no table holds come back as their own text, which lets a case supply a text with
// arbitrary braces.
INSTANTIATE_TEST_SUITE_P(
    Translations, LookupTest,
    testing::Values(
        LookupCase{"unknown_language_uses_turkish", u"de"_s, u"completed"_s, {}, u"Tamamlandi"_s},
        LookupCase{"empty_language_uses_turkish", u""_s, u"stop"_s, {}, u"Durdur"_s},
        LookupCase{"language_code_is_case_sensitive", u"EN"_s, u"stop"_s, {}, u"Durdur"_s},
        LookupCase{"each_language_its_own_table", u"pl"_s, u"stop"_s, {}, u"Zatrzymaj"_s},
        LookupCase{"missing_key_gives_key", u"en"_s, u"no_such_key"_s, {}, u"no_such_key"_s},
        LookupCase{"fill_all_placeholders",
                   u"en"_s,
                   u"deleted_n"_s,
                   {{u"done", 100}, {u"total", 250}},
                   u"100/250 deleted..."_s},
        LookupCase{"numbers_without_group_separator",
                   u"tr"_s,
                   u"found_n"_s,
                   {{u"n", qint64{3000000000}}},
                   u"3000000000 mail bulundu..."_s},
        LookupCase{"unused_value_ignored",
                   u"en"_s,
                   u"found_n"_s,
                   {{u"total", 9}, {u"n", 3}},
                   u"3 emails found..."_s},
        LookupCase{"values_for_text_without_placeholders",
                   u"en"_s,
                   u"completed"_s,
                   {{u"n", 1}},
                   u"Completed"_s},
        LookupCase{"missing_value_leaves_text_unfilled",
                   u"en"_s,
                   u"deleted_n"_s,
                   {{u"done", 100}},
                   u"{done}/{total} deleted..."_s},
        LookupCase{
            "no_values_leaves_braces", u"en"_s, u"deleted_n"_s, {}, u"{done}/{total} deleted..."_s},
        LookupCase{"value_with_braces_is_not_filled_again",
                   u"en"_s,
                   u"sender_confirm"_s,
                   {{u"s", u"{n}"}, {u"n", 5}},
                   u"ALL emails from '{n}' will be deleted.\n\nContinue?"_s},
        LookupCase{"names_that_share_a_prefix",
                   u"pl"_s,
                   u"manuel_page"_s,
                   {{u"to", 2000}, {u"fr", 1}, {u"total", 4500}},
                   u"1-2000 / 4500 wiadomosci"_s},
        LookupCase{"same_placeholder_twice", u"en"_s, u"{n}+{n}"_s, {{u"n", 2}}, u"2+2"_s},
        LookupCase{"unclosed_brace_unfilled", u"en"_s, u"{n} of {n"_s, {{u"n", 1}}, u"{n} of {n"_s},
        LookupCase{"lone_closing_brace_unfilled", u"en"_s, u"} {n}"_s, {{u"n", 1}}, u"} {n}"_s},
        LookupCase{"empty_braces_unfilled", u"en"_s, u"{} {n}"_s, {{u"n", 1}}, u"{} {n}"_s},
        LookupCase{"doubled_braces_unfilled", u"en"_s, u"{{n}}"_s, {{u"n", 1}}, u"{{n}}"_s},
        LookupCase{
            "name_with_blank_unfilled", u"en"_s, u"{ n } {n}"_s, {{u"n", 1}}, u"{ n } {n}"_s},
        LookupCase{"negative_number", u"en"_s, u"{n}"_s, {{u"n", -5}}, u"-5"_s}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

struct CountCase {
    qint64 number;
    const char* expected;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.number;
}

class CountTextTest : public testing::TestWithParam<CountCase> {};

TEST_P(CountTextTest, GroupsDigitsByThree) {
    EXPECT_EQ(QString::fromUtf8(GetParam().expected), count_text(GetParam().number));
}

INSTANTIATE_TEST_SUITE_P(
    Translations, CountTextTest,
    testing::Values(CountCase{0, "0"}, CountCase{7, "7"}, CountCase{999, "999"},
                    CountCase{1000, "1.000"}, CountCase{12345, "12.345"},
                    CountCase{100000, "100.000"}, CountCase{1000000, "1.000.000"},
                    CountCase{1234567890, "1.234.567.890"}, CountCase{-1234, "-1.234"},
                    CountCase{-999, "-999"},
                    CountCase{std::numeric_limits<qint64>::max(), "9.223.372.036.854.775.807"},
                    CountCase{std::numeric_limits<qint64>::min(), "-9.223.372.036.854.775.808"}));

struct ExactText {
    const char* lang;
    const char* key;
    QString text;
};

TEST(TranslationsTest, TextsThatOtherCodeComposesOrMatches) {
    const ExactText texts[] = {
        {"en", "completed", u"Completed"_s},
        {"en", "stopped", u"(stopped)"_s},
        {"en", "deleted_n", u"{done}/{total} deleted..."_s},
        {"en", "finish_deleted", u"{n} emails deleted."_s},
        {"en", "error", u"Error"_s},
        {"pl", "error", u"Blad"_s},
        {"pl", "completed", u"Zakończono"_s},
        {"tr", "login_warn", u"Lutfen once giris yapin."_s},
        {"tr", "reconnect_btn", u"Baglantıyı Yenile"_s},
        {"tr", "size_done", u"{found} sonuc bulundu ({scanned}/{total} tarandı)."_s},
        {"tr", "manuel_page", u"{fr}-{to} / {total} mail"_s},
        {"en", "reconnect_fail", u"Could not reconnect:\n{e}"_s},
        {"tr", "trash_confirm",
         u"Cop kutusundaki TUM mailler KALICI olarak silinecek!\n\nDevam?"_s},
        {"en", "help_step3", u"3. App Passwords > select \"Other\""_s},
        {"pl", "about_title", u"Hakkimda / About"_s},
    };
    for (const ExactText& e : texts) {
        EXPECT_EQ(e.text, t(QString::fromLatin1(e.lang), QString::fromLatin1(e.key)))
            << e.lang << " " << e.key;
    }
}

TEST(TranslationsTest, LanguageButtonsInSidebarOrder) {
    QStringList buttons;
    for (const auto& flag : LANG_FLAGS)
        buttons.append(flag.code.toString() + u'=' + flag.label.toString());
    EXPECT_EQ(u"tr=🇹🇷 TR,en=🇬🇧 EN,pl=🇵🇱 PL"_s, buttons.join(u','));
}
