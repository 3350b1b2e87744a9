#include "text/translations.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <limits>
#include <map>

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

struct Choice {
    QString name;
    qsizetype forms;
};

// Every {name|form|...} of a text.
QList<Choice> choices(const QString& text) {
    static const QRegularExpression choice(u"\\{([A-Za-z_][A-Za-z0-9_]*)((?:\\|[^{}|]*)+)\\}"_s);
    QList<Choice> found;
    for (const QRegularExpressionMatch& match : choice.globalMatch(text)) {
        found.append({match.captured(1), match.captured(2).count(u'|')});
    }
    return found;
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
            // A choice goes by a number that every language is given, with as many forms as
            // the language's plural rule tells apart.
            for (const Choice& choice : choices(it.value())) {
                EXPECT_TRUE(placeholders(it.value()).contains(choice.name))
                    << where << " chooses by {" << choice.name.toStdString() << "}";
                EXPECT_EQ(translations::plural_form_count(lang), choice.forms)
                    << where << " {" << choice.name.toStdString() << "|...}";
            }
            // A brace outside a placeholder, or a choice short of a form, would leave the text
            // unfilled for good; 1, 3 and 5 reach every form of the three languages.
            for (const int number : {1, 3, 5}) {
                NamedValues values{{u"unused_by_every_text", 1}};
                for (const QString& name : placeholders(it.value())) values.append({name, number});
                const QString filled = t(lang, it.key(), values);
                EXPECT_FALSE(filled.contains(u'{') || filled.contains(u'}'))
                    << where << " with " << number;
            }
        }
    }
}

// Words as they read with their letters taken away, each the start of a word (and the whole
// word where it ends in \\b): a Turkish or Polish text holding one was written without its
// diacritics.
TEST(TranslationsTest, TurkishAndPolishTextsKeepTheirLetters) {
    const std::map<QString, QStringList> folded{
        {u"tr"_s,
         {u"gonderici"_s, u"gore"_s,          u"cop kutu"_s, u"tum "_s,      u"tumu"_s,
          u"okunmamis"_s, u"okundu isaret"_s, u"lutfen"_s,   u"giris"_s,     u"baglan"_s,
          u"klasor"_s,    u"sifre"_s,         u"cikis"_s,    u"hakkimda"_s,  u"secil"_s,
          u"secim"_s,     u"tasin"_s,         u"icin"_s,     u"degis"_s,     u"gecersiz"_s,
          u"hicbir"_s,    u"islem"_s,         u"basari"_s,   u"yapilmadi"_s, u"araligi"_s,
          u"bosalt"_s,    u"dogrula"_s,       u"buyuk"_s,    u"sonuc"_s,     u"olustur"_s}},
        {u"pl"_s,
         {u"usun\\b"_s, u"wedlug"_s,     u"wiadomosc"_s,   u"polacz"_s,         u"laczeni"_s,
          u"haslo"_s,   u"hasla"_s,      u"blad"_s,        u"odswiez"_s,        u"nastepn"_s,
          u"mozna"_s,   u"prosze"_s,     u"sprobuj"_s,     u"glowna"_s,         u"reczn"_s,
          u"oprozni"_s, u"zostana"_s,    u"ostrzezenie"_s, u"bezpieczenstwo"_s, u"pokaz\\b"_s,
          u"wiecej"_s,  u"zakonczono"_s, u"usunieto"_s,    u"powiodlo"_s,       u"udalo"_s,
          u"zmienil"_s, u"folderow"_s,   u"nadawcow"_s}},
    };
    for (const auto& [lang, words] : folded) {
        const translations::Table table = TRANSLATIONS().value(lang);
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            const QString text = it.value().toLower();
            for (const QString& word : words) {
                const QRegularExpression folded_word(
                    u"\\b"_s + word, QRegularExpression::UseUnicodePropertiesOption);
                EXPECT_FALSE(text.contains(folded_word))
                    << lang.toStdString() << " " << it.key().toStdString() << " holds \""
                    << word.toStdString() << "\": " << it.value().toStdString();
            }
        }
    }
}

struct PluralCase {
    quint64 count;
    const char* polish;
};

void PrintTo(const PluralCase& c, std::ostream* os) {
    *os << c.count;
}

class PolishPluralTest : public testing::TestWithParam<PluralCase> {};

// One form for 1; another for 2-4 and every number ending in 2-4 but 12-14; the third for the
// rest, 0 included.
TEST_P(PolishPluralTest, ChoosesTheFormByTheCount) {
    const PluralCase& c = GetParam();
    EXPECT_EQ(QString::fromUtf8(c.polish), t(u"pl", u"{n} {n|one|few|many}", {{u"n", c.count}}));
}

INSTANTIATE_TEST_SUITE_P(Translations, PolishPluralTest,
                         testing::Values(PluralCase{0, "0 many"}, PluralCase{1, "1 one"},
                                         PluralCase{2, "2 few"}, PluralCase{4, "4 few"},
                                         PluralCase{5, "5 many"}, PluralCase{11, "11 many"},
                                         PluralCase{12, "12 many"}, PluralCase{14, "14 many"},
                                         PluralCase{21, "21 many"}, PluralCase{22, "22 few"},
                                         PluralCase{25, "25 many"}, PluralCase{101, "101 many"},
                                         PluralCase{112, "112 many"}, PluralCase{122, "122 few"},
                                         PluralCase{1004, "1004 few"}));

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
        LookupCase{"unknown_language_uses_turkish", u"de"_s, u"completed"_s, {}, u"Tamamlandı"_s},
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
                   u"1-2000 / 4500 wiadomości"_s},
        LookupCase{"same_placeholder_twice", u"en"_s, u"{n}+{n}"_s, {{u"n", 2}}, u"2+2"_s},
        LookupCase{"unclosed_brace_unfilled", u"en"_s, u"{n} of {n"_s, {{u"n", 1}}, u"{n} of {n"_s},
        LookupCase{"lone_closing_brace_unfilled", u"en"_s, u"} {n}"_s, {{u"n", 1}}, u"} {n}"_s},
        LookupCase{"empty_braces_unfilled", u"en"_s, u"{} {n}"_s, {{u"n", 1}}, u"{} {n}"_s},
        LookupCase{"doubled_braces_unfilled", u"en"_s, u"{{n}}"_s, {{u"n", 1}}, u"{{n}}"_s},
        LookupCase{
            "name_with_blank_unfilled", u"en"_s, u"{ n } {n}"_s, {{u"n", 1}}, u"{ n } {n}"_s},
        LookupCase{"negative_number", u"en"_s, u"{n}"_s, {{u"n", -5}}, u"-5"_s},
        LookupCase{"english_one", u"en"_s, u"finish_deleted"_s, {{u"n", 1}}, u"1 email deleted."_s},
        LookupCase{"english_zero_is_other",
                   u"en"_s,
                   u"finish_deleted"_s,
                   {{u"n", 0}},
                   u"0 emails deleted."_s},
        LookupCase{"english_minus_one_is_one", u"en"_s, u"{n|one|other}"_s, {{u"n", -1}}, u"one"_s},
        LookupCase{"turkish_one_form", u"tr"_s, u"{n} {n|mail}"_s, {{u"n", 3}}, u"3 mail"_s},
        LookupCase{"polish_verb_agrees_one",
                   u"pl"_s,
                   u"large_confirm"_s,
                   {{u"n", 1}},
                   u"1 wiadomość zostanie usunięta. Kontynuować?"_s},
        LookupCase{"polish_verb_agrees_few",
                   u"pl"_s,
                   u"large_confirm"_s,
                   {{u"n", 23}},
                   u"23 wiadomości zostaną usunięte. Kontynuować?"_s},
        LookupCase{"polish_verb_agrees_many",
                   u"pl"_s,
                   u"large_confirm"_s,
                   {{u"n", 13}},
                   u"13 wiadomości zostanie usuniętych. Kontynuować?"_s},
        LookupCase{"choice_by_another_value",
                   u"pl"_s,
                   u"manuel_page"_s,
                   {{u"fr", 1}, {u"to", 1}, {u"total", 1}},
                   u"1-1 / 1 wiadomość"_s},
        LookupCase{"choice_with_a_text_value_unfilled",
                   u"en"_s,
                   u"{n} {n|email|emails}"_s,
                   {{u"n", u"3"}},
                   u"{n} {n|email|emails}"_s},
        LookupCase{"choice_short_of_a_form_unfilled",
                   u"pl"_s,
                   u"{n|one|few}"_s,
                   {{u"n", 5}},
                   u"{n|one|few}"_s},
        LookupCase{"choice_without_value_unfilled",
                   u"en"_s,
                   u"{n|one|other}"_s,
                   {{u"m", 5}},
                   u"{n|one|other}"_s},
        LookupCase{"empty_form", u"en"_s, u"email{n||s}"_s, {{u"n", 1}}, u"email"_s},
        LookupCase{"choice_with_bad_name_unfilled",
                   u"en"_s,
                   u"{1n|one|other}"_s,
                   {{u"1n", 5}},
                   u"{1n|one|other}"_s}),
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
        {"en", "finish_deleted", u"{n} {n|email|emails} deleted."_s},
        {"en", "error", u"Error"_s},
        {"pl", "error", u"Błąd"_s},
        {"pl", "completed", u"Zakończono"_s},
        {"tr", "login_warn", u"Lütfen önce giriş yapın."_s},
        {"tr", "reconnect_btn", u"Bağlantıyı Yenile"_s},
        {"tr", "size_done", u"{found} sonuç bulundu ({scanned}/{total} tarandı)."_s},
        {"tr", "manuel_page", u"{fr}-{to} / {total} mail"_s},
        {"en", "reconnect_fail", u"Could not reconnect:\n{e}"_s},
        {"tr", "trash_confirm",
         u"Çöp kutusundaki TÜM mailler KALICI olarak silinecek!\n\nDevam edilsin mi?"_s},
        {"en", "help_step3", u"3. App Passwords > select \"Other\""_s},
        {"pl", "about_title", u"Hakkında / About"_s},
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
