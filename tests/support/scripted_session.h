#pragma once

#include <gtest/gtest.h>

#include "mail/imap_client.h"
#include "support/scripted_transport.h"

// A client on a scripted server. check() fails the test unless the client sent exactly the
// scripted bytes and the server's whole script was played.
struct ScriptedSession {
    explicit ScriptedSession(ScriptedTransport::Script script, ReaderLimits limits = {}) {
        auto transport = std::make_unique<ScriptedTransport>(std::move(script));
        record = transport->record();
        auto clock = transport->clock();
        client = std::make_unique<ImapClient>(std::move(transport), limits, std::move(clock));
    }

    void check() const {
        std::lock_guard lock(record->mutex);
        EXPECT_EQ(record->mismatch, QByteArray()) << "client sent unexpected bytes; all sent:\n"
                                                  << record->sent.toStdString();
        EXPECT_EQ(record->not_received, QByteArray())
            << "the server had to answer before the client sent these bytes; all sent:\n"
            << record->sent.toStdString();
        EXPECT_EQ(record->remaining, 0) << "script not fully played; client sent:\n"
                                        << record->sent.toStdString();
    }

    std::unique_ptr<ImapClient> client;
    std::shared_ptr<ScriptedTransport::Record> record;
};

// Lets gtest print Qt values in failure messages.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toStdString() << '"';
}
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
