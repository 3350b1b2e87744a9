#pragma once

#include <QByteArray>
#include <chrono>
#include <cstddef>

// A byte stream to the server. The IMAP client never knows whether it talks TLS or a script.
// Every method throws MailError on a broken stream or a time-out.
class Transport {
public:
    virtual ~Transport() = default;
    virtual void write(const QByteArray& bytes) = 0;
    // Blocks until at least one byte arrives; returns the bytes read (at most max_bytes). When
    // wait_at_most passes first it returns nothing, so the caller can hold its own deadline
    // against a server that trickles its answer; the transport's own read time-out throws.
    // A stream closed by the peer throws.
    virtual QByteArray read_some(std::size_t max_bytes, std::chrono::milliseconds wait_at_most) = 0;
    virtual void close() noexcept = 0;
    // Safe to call from any thread while another one is blocked in read_some or write: the
    // stream is shut down (never closed, so the descriptor cannot be reused under the reader)
    // and every call on it fails from then on.
    virtual void abort() noexcept = 0;
};
