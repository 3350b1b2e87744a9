#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "mail/transport.h"

// An in-memory server that plays a script: it expects exact client bytes and answers with
// exact server bytes, in the pieces given (so replies can be split at awkward places).
// A test builds the script, hands the transport to the client, and afterwards asserts that
// the client sent exactly what was expected and that the whole script was consumed.
class ScriptedTransport final : public Transport {
public:
    struct Script {
        Script& client(QByteArray bytes);  // the client must send exactly these bytes next
        Script& server(QByteArray bytes);  // the server sends these bytes as one read
        Script& close();                   // the server closes the stream
        Script& silence();                 // the server never answers: reads time out
        // The server goes on only if the client has already sent these bytes (a pipelining
        // client must send them before it waits for the next reply).
        Script& received(QByteArray bytes);
        // The clock of the session (clock()) moves on by this much before the next step.
        Script& elapse(std::chrono::milliseconds time);

        struct Step {
            enum Kind { Client, Server, Close, Silence, Received, Elapse } kind;
            QByteArray bytes;
            std::chrono::milliseconds time{0};
        };
        QList<Step> steps;
    };

    // The shared record a test keeps after the transport moved into the client.
    struct Record {
        std::mutex mutex;
        QByteArray sent;          // everything the client wrote
        QByteArray mismatch;      // the first unexpected client bytes, if any
        QByteArray not_received;  // the first received() step the client had not met
        std::chrono::steady_clock::time_point now{};  // the scripted clock
        qsizetype remaining = 0;                      // script steps not consumed
        bool closed_by_client = false;
        bool aborted = false;
    };

    explicit ScriptedTransport(Script script);
    std::shared_ptr<Record> record() const { return record_; }
    // A clock that stands still except where the script lets time elapse.
    std::function<std::chrono::steady_clock::time_point()> clock() const;

    void write(const QByteArray& bytes) override;
    QByteArray read_some(std::size_t max_bytes, std::chrono::milliseconds wait_at_most) override;
    void close() noexcept override;
    void abort() noexcept override;

private:
    void update_remaining();
    void skip_sent_client_steps();

    QList<Script::Step> steps_;
    qsizetype next_ = 0;                         // the first step not yet played
    qsizetype offset_ = 0;                       // within a partly read server step
    QHash<qsizetype, qsizetype> client_offset_;  // bytes matched of each client step
    QSet<qsizetype> client_done_;                // client steps fully sent
    QByteArray pending_;                         // client bytes not yet matched
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};
