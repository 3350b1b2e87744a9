#pragma once

#include <memory>

#include "mail/server_settings.h"
#include "mail/transport.h"

// Opens a TCP connection with a time-out, then TLS (1.2 or newer) with SNI, the peer
// verified against the system roots plus settings.ca_file and the host name checked.
// A refused certificate fails here, before a single byte of IMAP is sent.
std::unique_ptr<Transport> open_tls_transport(const ServerSettings& settings);
