#include <gtest/gtest.h>

#include "mail/fetch_reader.h"
#include "mail/unsubscribe_offer.h"

namespace {

using unsubscribe::Kind;
using unsubscribe::Offer;

// The header block is read by the one header reader, as the ranking reads it, then judged.
Offer offer_of(const QString& block) {
    const imap_service::HeaderFields fields = imap_service::read_header_fields(block + u"\r\n"_qs);
    return unsubscribe::read_offer(fields.list_unsubscribe, fields.list_unsubscribe_post);
}

const QString POST = u"List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"_qs;

QString list(const QString& value) {
    return u"List-Unsubscribe: "_qs + value + u"\r\n"_qs;
}

Offer one_click(const QString& url, const QString& host) {
    return {Kind::OneClick, url, host, {}, {}, {}};
}
Offer page(const QString& url, const QString& host) {
    return {Kind::WebPage, url, host, {}, {}, {}};
}
Offer mail(const QString& url, const QString& address, const QString& subject = {},
           const QString& body = {}) {
    return {Kind::Mail, url, {}, address, subject, body};
}

TEST(UnsubscribeOffer, Table) {
    const QString path_2048 = u"https://news.example/"_qs + QString(2048 - 21, u'a');
    const QString path_2049 = path_2048 + u"a"_qs;
    struct Case {
        const char* name;
        QString block;
        Offer offer;
    } cases[] = {
        {"one click", list(u"<https://news.example/u?id=1>"_qs) + POST,
         one_click(u"https://news.example/u?id=1"_qs, u"news.example"_qs)},
        {"https without the post field is a page", list(u"<https://news.example/u>"_qs),
         page(u"https://news.example/u"_qs, u"news.example"_qs)},
        {"mail before a page", list(u"<https://news.example/u>, <mailto:leave@news.example>"_qs),
         mail(u"mailto:leave@news.example"_qs, u"leave@news.example"_qs)},
        {"one click before mail, whatever the order",
         list(u"<mailto:leave@news.example>, <https://news.example/u>"_qs) + POST,
         one_click(u"https://news.example/u"_qs, u"news.example"_qs)},
        {"subject and body of a mailto",
         list(u"<mailto:leave@news.example?subject=Leave%20list&body=stop%20please%C5%9F>"_qs),
         mail(u"mailto:leave@news.example?subject=Leave%20list&body=stop%20please%C5%9F"_qs,
              u"leave@news.example"_qs, u"Leave list"_qs, u"stop pleaseş"_qs)},
        {"folded values",
         u"List-Unsubscribe: <mailto:leave@news.example>,\r\n <https://news.example/\r\n\tu?id=1>\r\n"
         u"List-Unsubscribe-Post:\r\n List-Unsubscribe=One-Click\r\n"_qs,
         one_click(u"https://news.example/u?id=1"_qs, u"news.example"_qs)},
        {"field names in any case",
         u"list-unsubscribe: <HTTPS://News.Example/u>\r\nLIST-UNSUBSCRIBE-POST: "
         u"List-Unsubscribe=One-Click\r\n"_qs,
         one_click(u"https://news.example/u"_qs, u"news.example"_qs)},
        {"javascript", list(u"<javascript:alert(1)>"_qs) + POST, {}},
        {"data", list(u"<data:text/html,<b>hi</b>>"_qs) + POST, {}},
        {"http is a page only", list(u"<http://news.example/u>"_qs) + POST,
         page(u"http://news.example/u"_qs, u"news.example"_qs)},
        {"a page behind TLS before one without",
         list(u"<http://news.example/a>, <https://news.example/b>"_qs),
         page(u"https://news.example/b"_qs, u"news.example"_qs)},
        {"2,048 characters", list(u"<"_qs + path_2048 + u">"_qs) + POST,
         one_click(path_2048, u"news.example"_qs)},
        {"2,049 characters dropped, mail left",
         list(u"<"_qs + path_2049 + u">, <mailto:leave@news.example>"_qs) + POST,
         mail(u"mailto:leave@news.example"_qs, u"leave@news.example"_qs)},
        {"credentials", list(u"<https://user:secret@news.example/u>"_qs) + POST, {}},
        {"a host posing before @", list(u"<https://bank.example@evil.example/u>"_qs) + POST, {}},
        {"IPv4 literal", list(u"<https://192.0.2.1/u>"_qs) + POST,
         page(u"https://192.0.2.1/u"_qs, u"192.0.2.1"_qs)},
        {"IPv6 literal", list(u"<https://[2001:db8::1]/u>"_qs) + POST,
         page(u"https://[2001:db8::1]/u"_qs, u"2001:db8::1"_qs)},
        {"encoded word", list(u"=?utf-8?Q?=3Chttps://news.example/u=3E?="_qs) + POST, {}},
        {"missing fields", u"Subject: hello\r\n"_qs, {}},
        {"post without a list", POST, {}},
        {"another post value", list(u"<https://news.example/u>"_qs) +
                                   u"List-Unsubscribe-Post: List-Unsubscribe=Yes\r\n"_qs,
         page(u"https://news.example/u"_qs, u"news.example"_qs)},
        {"bracket left open", list(u"<https://news.example/u"_qs) + POST, {}},
        {"mailto to two addresses", list(u"<mailto:a@news.example,b@news.example>"_qs), {}},
        {"mailto with cc", list(u"<mailto:a@news.example?cc=boss@work.example>"_qs), {}},
        {"mailto subject with a line break",
         list(u"<mailto:a@news.example?subject=x%0D%0ABcc:%20boss@work.example>"_qs), {}},
    };
    for (const Case& c : cases) {
        const Offer offer = offer_of(c.block);
        EXPECT_EQ(int(offer.kind), int(c.offer.kind)) << c.name;
        EXPECT_EQ(offer.url, c.offer.url) << c.name;
        EXPECT_EQ(offer.host, c.offer.host) << c.name;
        EXPECT_EQ(offer.address, c.offer.address) << c.name;
        EXPECT_EQ(offer.subject, c.offer.subject) << c.name;
        EXPECT_EQ(offer.body, c.offer.body) << c.name;
    }
}

}  // namespace
