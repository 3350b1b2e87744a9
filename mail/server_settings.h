#pragma once

#include <QString>
#include <chrono>

// Where the session connects to. Defaults are Gmail's; tests and demos override them.
struct ServerSettings {
    QString host = QStringLiteral("imap.gmail.com");
    int port = 993;
    QString ca_file;  // extra trusted CA (PEM) besides the system roots; empty for none
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
    // Generous: a Gmail SEARCH over a hundred thousand messages can take tens of seconds.
    std::chrono::milliseconds read_timeout{std::chrono::seconds(180)};
};
