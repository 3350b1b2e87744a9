#pragma once

#include <QString>
#include <QStringView>

// What a sender's List-Unsubscribe header fields offer (RFC 2369, RFC 8058), read from the raw,
// unfolded values. Nothing here goes to the network: it decides what may be offered at all.
namespace unsubscribe {

enum class Kind {
    None,     // nothing usable
    OneClick, // an https URL and List-Unsubscribe-Post: List-Unsubscribe=One-Click
    Mail,     // a mailto: address
    WebPage,  // a page only the user's browser may open, by the user's choice
};

// A URL longer than this is not offered at all: no sender needs one, and a long one can hide
// its real host from the reader of the question.
inline constexpr qsizetype MAX_URL = 2048;

struct Offer {
    Kind kind = Kind::None;
    // OneClick: the https URL that is posted to. WebPage: the page's URL. Mail: the mailto: URL.
    QString url;
    // OneClick and WebPage: the URL's host in its ASCII form, as the question names it.
    QString host;
    // Mail: the one address written to, the subject and body the URL carries (decoded).
    QString address;
    QString subject;
    QString body;
    bool operator==(const Offer&) const = default;
};

// The best of what list_unsubscribe offers: one-click before mail before a web page. Only
// URLs in angle brackets count. javascript:, data: and other schemes, URLs longer than MAX_URL
// and URLs carrying credentials are dropped; http: and an https URL whose host is an IP
// literal are a web page at most. A mailto: with more than one address, or headers that could
// reach further (cc, bcc, anything but subject and body), or line breaks in its subject, is
// dropped. Encoded words are not decoded: a URL is never written as one.
Offer read_offer(QStringView list_unsubscribe, QStringView list_unsubscribe_post);

// The kind's name in the local record and in postrake-cli's JSON: "one-click", "mail",
// "web-page" or "none".
QString kind_name(Kind kind);

}  // namespace unsubscribe
