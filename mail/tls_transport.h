#pragma once

#include <sys/socket.h>

#include <QString>
#include <chrono>
#include <memory>
#include <vector>

#include "mail/server_settings.h"
#include "mail/transport.h"

class Opening;

// Opens a TCP connection with a time-out, then TLS (1.2 or newer) with SNI, the peer
// verified against the system roots plus settings.ca_file and the host name checked.
// A refused certificate fails here, before a single byte of IMAP is sent. The name lookup, the
// connection and the handshake together get settings.connect_timeout; an abort of opening ends
// whichever of them is under way.
std::unique_ptr<Transport> open_tls_transport(const ServerSettings& settings,
                                              const Opening* opening = nullptr);

// Addresses as the resolver sorted them, reordered to alternate between the families, the
// first family first.
std::vector<sockaddr_storage> interleave_families(const std::vector<sockaddr_storage>& sorted);

// Connects to the first of addresses that answers: each attempt starts 250 ms after the one
// before it while that is still pending (at once when it fails), has its own share of the
// time-out, and the first connection made wins. Gives the connected socket, or -1 with
// last_error saying why the last attempt failed. wake_fd, when readable, ends every attempt.
int connect_first(const std::vector<sockaddr_storage>& addresses, std::chrono::milliseconds timeout,
                  QString& last_error, int wake_fd = -1);
