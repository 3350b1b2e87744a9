#pragma once

#include <QString>
#include <chrono>
#include <functional>

// The one request of a one-click unsubscribe (RFC 8058): an HTTPS POST of
// "List-Unsubscribe=One-Click", with no cookies and no stored credentials, the certificate
// checked against the system's roots plus the CA file the user gave. It runs an event loop of
// its own, so it may be called on any thread that has none running (a worker).
namespace unsubscribe {

struct PostSettings {
    QString ca_file;  // an extra trusted CA (PEM) besides the system roots; empty for none
    // The whole exchange, redirect included, ends after this.
    std::chrono::milliseconds timeout{std::chrono::seconds(15)};
};

struct PostAnswer {
    int status = 0;  // the HTTP status; 0 when no answer came
    QString reason;  // the status's reason phrase, or why no answer came
    bool timed_out = false;
    bool unsubscribed() const { return status >= 200 && status < 300; }
};

// Posts to url, which must be https. A redirect is followed once, and only to https on the same
// host and port, posting again (never a GET); any other redirect is the answer. cancelled is
// asked while the request is under way; true ends it.
PostAnswer post_one_click(const QString& url, const PostSettings& settings,
                          const std::function<bool()>& cancelled = {});

}  // namespace unsubscribe
