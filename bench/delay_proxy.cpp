// A loopback TCP proxy that holds every chunk for a fixed delay in each direction, so a local
// server behaves like one across the internet (the kernel here has no netem).
//   delay_proxy LISTEN_PORT TARGET_PORT ONE_WAY_DELAY_MS [CUT_EVERY_TURNS]
// Listens on 127.0.0.1 (port 0: any free one) and forwards only to 127.0.0.1; prints
// "ready PORT" once listening, and "turns N" when a connection ends: the number of times the
// client sent after hearing from the server (its round trips, TLS handshake included). With
// CUT_EVERY_TURNS, a connection is cut when the client opens its round trip number
// CUT_EVERY_TURNS, 2 * CUT_EVERY_TURNS, ...: those bytes never reach the server, and both
// sides see the connection drop, as when a long session is dropped.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    Clock::time_point due;
    std::string bytes;
};

// Who sent last on a connection, and how many times the client spoke after the server did.
struct Turns {
    std::mutex mutex;
    bool server_spoke_last = true;  // the client's first bytes open the first round trip
    int count = 0;
    int cut_every = 0;
    // Whether the connection is to be cut here.
    bool heard(bool from_client) {
        std::lock_guard lock(mutex);
        const bool opens = from_client && server_spoke_last;
        if (opens) ++count;
        server_spoke_last = !from_client;
        return opens && cut_every > 0 && count % cut_every == 0;
    }
};

// Copies from one socket to another, releasing each chunk only when its delay has passed.
void pump(int from, int to, std::chrono::milliseconds delay, bool from_client, Turns& turns) {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Chunk> queue;
    bool done = false;
    std::thread writer([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return done || !queue.empty(); });
            if (queue.empty()) break;
            Chunk chunk = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(chunk.due);
            size_t sent = 0;
            while (sent < chunk.bytes.size()) {
                const ssize_t n =
                    ::send(to, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<size_t>(n);
            }
        }
        ::shutdown(to, SHUT_WR);
    });
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        if (turns.heard(from_client)) {
            ::shutdown(from, SHUT_RDWR);
            ::shutdown(to, SHUT_RDWR);
            break;
        }
        std::lock_guard lock(mutex);
        queue.push_back({Clock::now() + delay, std::string(buffer, static_cast<size_t>(n))});
        ready.notify_one();
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ready.notify_one();
    writer.join();
}

int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s LISTEN_PORT TARGET_PORT ONE_WAY_DELAY_MS [CUT_EVERY_TURNS]\n",
                     argv[0]);
        return 2;
    }
    const int cut_every = argc == 5 ? std::atoi(argv[4]) : 0;
    const int listen_port = std::atoi(argv[1]);
    const int target_port = std::atoi(argv[2]);
    const std::chrono::milliseconds delay(std::atoi(argv[3]));

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(listen_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0) {
        std::perror("listen");
        return 1;
    }
    socklen_t length = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    std::printf("ready %d\n", ntohs(addr.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        std::thread([client, target_port, delay, cut_every] {
            const int server = connect_loopback(target_port);
            if (server < 0) {
                ::close(client);
                return;
            }
            const int nodelay = 1;
            for (int fd : {client, server}) {
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
            }
            Turns turns;
            turns.cut_every = cut_every;
            std::thread up(pump, client, server, delay, true, std::ref(turns));
            pump(server, client, delay, false, turns);
            up.join();
            ::close(client);
            ::close(server);
            std::printf("turns %d\n", turns.count);
            std::fflush(stdout);
        }).detach();
    }
}
