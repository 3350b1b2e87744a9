#include "mail/unsubscribe_offer.h"

#include <QList>
#include <QRegularExpression>
#include <QUrl>
#include <optional>

#include "mail/imap_service.h"

namespace unsubscribe {

namespace {

// The URLs between angle brackets, white space inside them removed (RFC 2369 lets a long one
// be folded anywhere); text outside the brackets is comment. A bracket left open ends the list.
QList<QString> bracketed_urls(QStringView value) {
    QList<QString> urls;
    qsizetype at = 0;
    while (true) {
        const qsizetype open = value.indexOf(u'<', at);
        if (open < 0) break;
        const qsizetype close = value.indexOf(u'>', open + 1);
        if (close < 0) break;
        QString url;
        for (const QChar c : value.sliced(open + 1, close - open - 1)) {
            if (!c.isSpace()) url += c;
        }
        urls.append(url);
        at = close + 1;
    }
    return urls;
}

bool starts_with_scheme(QStringView url, QStringView scheme) {
    return url.startsWith(scheme, Qt::CaseInsensitive);
}

// A host that names an address rather than a name: IPv6 in brackets, or one whose last label is
// a number (no top-level domain is), which also covers the short and hexadecimal IPv4 forms.
bool is_ip_literal(const QString& host) {
    if (host.contains(u':')) return true;
    static const QRegularExpression numeric(QStringLiteral(R"(^(0x[0-9a-f]*|[0-9]+)$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return numeric.match(host.section(u'.', -1, -1, QString::SectionSkipEmpty)).hasMatch();
}

// An http(s) URL that may be named to the user: well formed, a host, no credentials.
struct WebUrl {
    QString url;
    QString host;
    bool https = false;
    bool ip_literal = false;
};
std::optional<WebUrl> web_url(const QString& text) {
    const bool https = starts_with_scheme(text, u"https://");
    if (!https && !starts_with_scheme(text, u"http://")) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    // "https://bank.example@evil.example/" reads as the first host and goes to the second.
    if (!url.userInfo().isEmpty() || text.section(u'/', 2, 2).contains(u'@')) return std::nullopt;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    return WebUrl{url.toString(QUrl::FullyEncoded), host, https, is_ip_literal(host)};
}

QString percent_decoded(QStringView text) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// mailto:address?subject=...&body=... (RFC 6068) to one address; nothing when it names more
// than one recipient, or its subject could add header lines.
std::optional<Offer> mail_offer(const QString& text) {
    if (!starts_with_scheme(text, u"mailto:")) return std::nullopt;
    const QStringView rest = QStringView(text).sliced(7);
    const qsizetype question = rest.indexOf(u'?');
    Offer offer{Kind::Mail, text, {}, percent_decoded(rest.first(question < 0 ? rest.size() : question)), {}, {}};
    if (imap_service::_from_address(offer.address) != offer.address || offer.address.isEmpty()) {
        return std::nullopt;
    }
    if (question >= 0) {
        for (const QStringView field : rest.sliced(question + 1).split(u'&')) {
            const qsizetype equals = field.indexOf(u'=');
            const QStringView name = equals < 0 ? field : field.first(equals);
            const QString value = equals < 0 ? QString() : percent_decoded(field.sliced(equals + 1));
            if (name.compare(u"subject", Qt::CaseInsensitive) == 0) {
                offer.subject = value;
            } else if (name.compare(u"body", Qt::CaseInsensitive) == 0) {
                offer.body = value;
            } else if (name.compare(u"to", Qt::CaseInsensitive) == 0 ||
                       name.compare(u"cc", Qt::CaseInsensitive) == 0 ||
                       name.compare(u"bcc", Qt::CaseInsensitive) == 0) {
                return std::nullopt;
            }
        }
    }
    if (offer.subject.contains(u'\r') || offer.subject.contains(u'\n')) return std::nullopt;
    return offer;
}

}  // namespace

Offer read_offer(QStringView list_unsubscribe, QStringView list_unsubscribe_post) {
    const bool one_click_asked =
        list_unsubscribe_post.trimmed().compare(u"List-Unsubscribe=One-Click",
                                                Qt::CaseInsensitive) == 0;
    std::optional<Offer> one_click;
    std::optional<Offer> mail;
    std::optional<Offer> page;
    for (const QString& text : bracketed_urls(list_unsubscribe)) {
        if (text.size() > MAX_URL) continue;
        if (std::optional<Offer> by_mail = mail_offer(text)) {
            if (!mail) mail = std::move(by_mail);
            continue;
        }
        const std::optional<WebUrl> web = web_url(text);
        if (!web) continue;
        if (one_click_asked && web->https && !web->ip_literal && !one_click) {
            one_click = Offer{Kind::OneClick, web->url, web->host, {}, {}, {}};
        }
        // A page behind TLS is named before one without.
        if (!page || (web->https && !page->url.startsWith(u"https:"))) {
            page = Offer{Kind::WebPage, web->url, web->host, {}, {}, {}};
        }
    }
    if (one_click) return *one_click;
    if (mail) return *mail;
    if (page) return *page;
    return {};
}

QString kind_name(Kind kind) {
    switch (kind) {
        case Kind::OneClick:
            return QStringLiteral("one-click");
        case Kind::Mail:
            return QStringLiteral("mail");
        case Kind::WebPage:
            return QStringLiteral("web-page");
        case Kind::None:
            break;
    }
    return QStringLiteral("none");
}

}  // namespace unsubscribe
