/*
 * Checks two readings of raw header values, which need no session. _decode_header_value turns
 * encoded words into text for display and leaves what it cannot decode as written. _from_address
 * takes the sender's address from the undecoded field, so that text hidden in an encoded display
 * name cannot pass for an address. The tests are tables of input and expected output, and a failed
 * row does not keep the next ones from running.
 */
#include <gtest/gtest.h>

#include "mail/imap_service.h"
#include "support/scripted_session.h"

namespace {

namespace svc = imap_service;

// White space between two encoded words is dropped, and the bytes of neighbours in one charset are
// joined before they are decoded: C3 from one word and BC from the next give ü, where each alone
// would be a bad byte. Missing padding is accepted: the seven characters w7xiZXI are 42 bits, five
// bytes and two spare bits.
TEST(DecodeHeaderValue, Table) {
    // Stands for a byte the charset cannot decode; the characters around it are kept.
    const QString bad = QString(QChar::ReplacementCharacter);
    struct Case {
        const char* name;
        QString value;
        QString text;
    } cases[] = {
        {"empty", u""_qs, u""_qs},
        {"plain_unchanged", u"  Plain =? text ?= "_qs, u"  Plain =? text ?= "_qs},
        {"utf8_b_then_plain_word", u"=?UTF-8?B?w7xiZXI=?= tail"_qs, u"über tail"_qs},
        {"utf8_q_underscore_is_blank", u"=?utf-8?q?=C3=BCber_alles?="_qs, u"über alles"_qs},
        {"b_without_padding", u"=?utf-8?b?w7xiZXI?="_qs, u"über"_qs},
        {"iso_8859_9", u"=?ISO-8859-9?Q?=DD=FE=F0?="_qs, u"İşğ"_qs},
        {"windows_1254", u"=?windows-1254?B?3vxrcvwgx2HwbGFy?="_qs, u"Şükrü Çağlar"_qs},
        {"koi8_r", u"=?koi8-r?B?8NLJ18XU?="_qs, u"Привет"_qs},
        {"gb18030", u"=?GB18030?B?1tDOxA==?="_qs, u"中文"_qs},
        {"adjacent_words_joined_without_blank", u"=?UTF-8?Q?a?= =?UTF-8?Q?b?="_qs, u"ab"_qs},
        {"character_split_between_words", u"=?UTF-8?Q?=C3?=\t =?utf-8?Q?=BC?="_qs, u"ü"_qs},
        {"adjacent_words_of_two_charsets", u"=?iso-8859-9?Q?=FD?= =?utf-8?Q?=C3=BC?="_qs, u"ıü"_qs},
        {"plain_between_words_kept", u"=?UTF-8?Q?a?= and =?UTF-8?Q?b?="_qs, u"a and b"_qs},
        {"name_and_address", u"=?UTF-8?B?w5xiZXI=?= <news@shop.example>"_qs,
         u"Über <news@shop.example>"_qs},
        {"unknown_charset_read_as_utf8", u"=?x-unknown?Q?caf=C3=A9?="_qs, u"café"_qs},
        {"unknown_charset_bad_bytes", u"=?x-unknown?Q?caf=E9?="_qs, u"caf"_qs + bad},
        {"bad_bytes_in_named_charset", u"=?utf-8?Q?a=FFb?="_qs, u"a"_qs + bad + u"b"_qs},
        {"cut_utf8_at_the_end", u"=?utf-8?Q?a=C3?="_qs, u"a"_qs + bad},
        {"language_after_charset", u"=?utf-8*en?Q?hi?="_qs, u"hi"_qs},
        {"q_keeps_a_lone_equals_sign", u"=?utf-8?Q?1=3D1_=ZZ?="_qs, u"1=1 =ZZ"_qs},
        {"unknown_encoding_is_not_a_word", u"=?utf-8?X?abc?="_qs, u"=?utf-8?X?abc?="_qs},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svc::_decode_header_value(c.value), c.text) << c.name;
    }
}

// A word that cannot be decoded is shown as it stands (RFC 2047, section 6.3), with the white
// space around it; the words beside it are still decoded.
TEST(DecodeHeaderValue, BrokenBase64StandsAsItIs) {
    struct Case {
        // Each broken word has a different fault: a character outside Base64, a blank inside the
        // word, data after the padding, or no Base64 at all.
        QString value;
        // The blank beside a broken word is kept, so a and b stay apart from it; next to each
        // other they would be joined as ab.
        QString text;
    } cases[] = {
        {u"=?UTF-8?B?w7x!ZXI=?="_qs, u"=?UTF-8?B?w7x!ZXI=?="_qs},
        {u"ok =?utf-8?b?w7xi ZXI=?="_qs, u"ok =?utf-8?b?w7xi ZXI=?="_qs},
        {u"=?utf-8?B?QQ==QQ==?="_qs, u"=?utf-8?B?QQ==QQ==?="_qs},
        {u"=?utf-8?Q?a?= =?utf-8?B?***?= =?utf-8?Q?b?="_qs, u"a =?utf-8?B?***?= b"_qs},
        {u"=?utf-8?B?***?= <a@b>"_qs, u"=?utf-8?B?***?= <a@b>"_qs},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svc::_decode_header_value(c.value), c.text) << c.value.toStdString();
    }
}

// The address of a raw From value, read before any decoding; empty where no plain
// local@domain address stands.
TEST(FromAddress, RawFieldTable) {
    struct Case {
        QString raw;
        // The {} in the rows is a null QString, which compares equal to an empty one, so this
        // table does not tell the two apart.
        QString address;
    } cases[] = {
        {u"ann@example.org"_qs, u"ann@example.org"_qs},
        {u"Ann <ann@example.org>"_qs, u"ann@example.org"_qs},
        {u"  <ann@example.org>  "_qs, u"ann@example.org"_qs},
        {u"root@localhost"_qs, u"root@localhost"_qs},
        // Encoded display names stay encoded, whatever they would decode to.
        {u"=?utf-8?B?PEA+?= <real@x.org>"_qs, u"real@x.org"_qs},
        {u"=?utf-8?B?PEA+?="_qs, {}},
        {u"=?utf-8?Q?a=40b.org?="_qs, {}},
        // Quoted strings and comments hold brackets, "@" and commas without meaning them.
        {u"\"Eve <e@x.org>\" <z@x.org>"_qs, u"z@x.org"_qs},
        {u"\"a \\\" <e@x.org>\" <z@x.org>"_qs, u"z@x.org"_qs},
        {u"(<c@x.org>) z@x.org"_qs, u"z@x.org"_qs},
        {u"z@x.org (the (nested) <c@x.org> comment)"_qs, u"z@x.org"_qs},
        {u"<z(comment)@x.org>"_qs, u"z@x.org"_qs},
        {u"\"Doe, John\" <j@x.org>, <k@x.org>"_qs, u"j@x.org"_qs},
        // Only the first mailbox counts.
        {u"a@x.org, b@x.org"_qs, u"a@x.org"_qs},
        // Anything but one local@domain of printable ASCII gives no address.
        {u"Very Long Name"_qs, {}},
        {u"<>odd>"_qs, {}},
        {u"<@>"_qs, {}},
        {u"<a@>"_qs, {}},
        {u"<@b>"_qs, {}},
        {u"<a@b@c>"_qs, {}},
        {u"<@route.org:a@x.org>"_qs, {}},
        {u"<a b@x.org>"_qs, {}},
        {u"<\"a b\"@x.org>"_qs, {}},
        {u"Ümit <ümit@x.org>"_qs, {}},
        {u"undisclosed-recipients:;"_qs, {}},
        {u"<a@x.org"_qs, {}},
        {u"\"unterminated <a@x.org>"_qs, {}},
        {u""_qs, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svc::_from_address(c.raw), c.address) << c.raw.toStdString();
    }
}

}  // namespace
