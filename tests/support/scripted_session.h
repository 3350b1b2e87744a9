#pragma once

#include <gtest/gtest.h>

#include "mail/imap_client.h"
#include "support/scripted_transport.h"
#include "support/transcript_check.h"

// A client on a scripted server. check() fails the test unless the transcript was played
// exactly and whole (expect_transcript_played).
struct ScriptedSession {
    explicit ScriptedSession(ScriptedTransport::Script script, ReaderLimits limits = {}) {
        auto transport = std::make_unique<ScriptedTransport>(std::move(script));
        record = transport->record();
        auto clock = transport->clock();
        client = std::make_unique<ImapClient>(std::move(transport), limits, std::move(clock));
    }

    void check() const { expect_transcript_played(*record); }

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
