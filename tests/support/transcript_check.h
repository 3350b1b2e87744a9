#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "support/scripted_transport.h"

// Fails the test unless the client sent exactly the scripted bytes, had sent what each
// received() step waits for by the time the server needed it, and reached every step of the
// script: a transcript that stopped early is as wrong as one that went astray.
inline void expect_transcript_played(ScriptedTransport::Record& record) {
    std::lock_guard lock(record.mutex);
    EXPECT_EQ(record.mismatch, QByteArray()) << "client sent unexpected bytes; all sent:\n"
                                             << record.sent.toStdString();
    EXPECT_EQ(record.not_received, QByteArray())
        << "the server had to answer before the client sent these bytes; all sent:\n"
        << record.sent.toStdString();
    EXPECT_EQ(record.remaining, 0) << "a step the client never reached; client sent:\n"
                                   << record.sent.toStdString();
}
