#pragma once
// TEMPORARY stand-in until the header decoder lands in mail/header_decode.*; the integrator
// deletes this file and header_decode_stub.cpp and drops the include from imap_senders.cpp.

#include <QString>

namespace imap_service {
QString _decode_header_value(const QString& value);
}
