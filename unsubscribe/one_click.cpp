/*
 * Posts a one-click unsubscribe request and waits for the answer in a local event loop.
 * post_one_click checks the address and prepares TLS before any traffic, then posts once, and a
 * second time only if is_redirect and may_follow accept the answer. Two timers run beside the
 * request, one for the deadline and one polling for cancellation; both end it by aborting the
 * reply, which leaves the loop the same way as a normal finish. The loop also handles other events
 * of the calling thread, so callers must expect those to run meanwhile.
 */
#include "unsubscribe/one_click.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

namespace unsubscribe {

namespace {

// The form body RFC 8058 prescribes; it must go out exactly like this.
constexpr QByteArrayView kBody = "List-Unsubscribe=One-Click";
// Also roughly the longest a cancellation waits before it is noticed.
constexpr int kCancelPollMs = 100;

QNetworkRequest one_click_request(const QUrl& url, const QSslConfiguration& tls) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Postrake"));
    // The sender learns only that this address leaves: no cookie goes out or is kept, no
    // credentials are offered, nothing is cached.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are judged here, one at most, so none can turn the POST into a GET.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(tls);
    return request;
}

// Other 3xx codes, such as 304, count as final answers.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A redirect that may be posted to again: https, the same host and port.
bool may_follow(const QUrl& from, const QUrl& to) {
    return to.isValid() && to.scheme() == u"https" &&
           to.host().compare(from.host(), Qt::CaseInsensitive) == 0 &&
           to.port(443) == from.port(443) && to.userInfo().isEmpty();
}

}  // namespace

PostAnswer post_one_click(const QString& url_text, const PostSettings& settings,
                          const std::function<bool()>& cancelled) {
    // Strict mode rejects malformed text instead of repairing it. QUrl lower-cases the scheme, so
    // one comparison is enough.
    QUrl url(url_text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https") {
        return {0, QStringLiteral("not an https URL"), false};
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // tls is a copy of the defaults, so these settings stay with this request.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!settings.ca_file.isEmpty() && !tls.addCaCertificates(settings.ca_file, QSsl::Pem)) {
        return {0, QStringLiteral("cannot read the CA file ") + settings.ca_file, false};
    }

    QNetworkAccessManager manager;  // its own: nothing is shared with any other request
    manager.setCookieJar(nullptr);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timed_out = false;
    QNetworkReply* reply = nullptr;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        // reply is null between attempts, hence the check. timed_out is what tells this abort from
        // a cancellation.
        if (reply) reply->abort();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // An empty cancelled function means the request cannot be cancelled.
        if (cancelled && cancelled() && reply) reply->abort();
    });
    // Started once, outside the loop, so both attempts share it: with 30 s allowed, a redirect
    // after 20 s leaves 10 s.
    deadline.start(settings.timeout);
    poll.start(kCancelPollMs);

    PostAnswer answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        reply = manager.post(one_click_request(url, tls), kBody.toByteArray());
        // finished is emitted after success, error and abort alike, so exec returns in each case.
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without an HTTP status, as when the connection fails, the status is 0 and the reason is
        // Qt's own error text.
        answer.status = status.isValid() ? status.toInt() : 0;
        answer.reason =
            answer.status != 0
                ? QString::fromUtf8(
                      reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())
                : reply->errorString();
        answer.timed_out = timed_out;
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const QUrl target = url.resolved(location);
        reply->deleteLater();
        reply = nullptr;
        if (attempt > 0 || !is_redirect(answer.status) || timed_out) break;
        // An empty location resolves to url itself and would pass may_follow, so without the first
        // test the same address would be posted to again.
        if (location.isEmpty() || !may_follow(url, target)) break;
        url = target;
    }
    // The deadline can strike after a status line has arrived; clearing the status keeps a cut-off
    // answer from looking complete.
    if (answer.timed_out) answer.status = 0;
    return answer;
}

}  // namespace unsubscribe
