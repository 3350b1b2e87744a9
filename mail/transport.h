#pragma once

#include <QByteArray>
#include <cstddef>

// A byte stream to the server. The IMAP client never knows whether it talks TLS or a script.
// Every method throws MailError on a broken stream or a time-out.
class Transport {
public:
    virtual ~Transport() = default;
    virtual void write(const QByteArray& bytes) = 0;
    // Blocks until at least one byte arrives; returns the bytes read (at most max_bytes).
    // A stream closed by the peer throws.
    virtual QByteArray read_some(std::size_t max_bytes) = 0;
    virtual void close() noexcept = 0;
};
