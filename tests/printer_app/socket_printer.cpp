/*
 * Plays a network printer on loopback for a test: a background thread accepts a connection, reads
 * it to its end, then accepts the next, adding all it reads to one buffer. The test's thread
 * shares that buffer, the read limit and the finish flag with it under lock_. Stop joins the
 * thread before it closes the listener, so the descriptor stays open for as long as Serve polls
 * it.
 */
#include "socket_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace bandjet::printer_app_test {

bool SocketPrinter::Bind(int receiveBuffer) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    // Accepted connections take the listener's window.
    if (receiveBuffer > 0) setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address asks for port 0, so the system picks a free one, and getsockname then tells
    // which.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    port = ntohs(address.sin_port);
    return true;
}

bool SocketPrinter::Listen() {
    if (listener < 0 && !Bind()) return false;
    if (listen(listener, 4) != 0) return false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void SocketPrinter::PauseAt(size_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    // The limit counts bytes since the start, over all connections, not from this call.
    readLimit_ = count;
}

void SocketPrinter::Resume() { PauseAt(std::numeric_limits<size_t>::max()); }

size_t SocketPrinter::Received() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_.size();
}

std::vector<uint8_t> SocketPrinter::Bytes() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

void SocketPrinter::Serve() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int connection = -1;
    auto quietSince = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(120)) {
        // While a connection is open the listener is not polled, so the next client waits in the
        // backlog.
        pollfd entry = {connection >= 0 ? connection : listener, POLLIN, 0};
        const bool ready = poll(&entry, 1, 50) > 0;
        size_t want = 65536;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Quiet time runs from the last accept or read, so bytes still on their way after Stop
            // are collected.
            if (finish_ && !ready && Clock::now() - quietSince > std::chrono::milliseconds(500)) break;
            if (ready && connection >= 0) {
                if (received_.size() >= readLimit_) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                // With a limit of 100 and 60 bytes received, this read takes at most 40.
                want = std::min(want, readLimit_ - received_.size());
            }
        }
        if (!ready) continue;
        quietSince = Clock::now();
        if (connection < 0) {
            connection = accept(listener, nullptr, nullptr);
            continue;
        }
        uint8_t buffer[65536];
        const ssize_t got = read(connection, buffer, want);
        if (got <= 0) {
            close(connection);
            connection = -1;
            continue;
        }
        std::lock_guard<std::mutex> guard(lock_);
        received_.insert(received_.end(), buffer, buffer + got);
    }
    if (connection >= 0) close(connection);
}

void SocketPrinter::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        finish_ = true;
        // A paused connection with data waiting stays ready and would keep Serve from ending until
        // its deadline.
        readLimit_ = std::numeric_limits<size_t>::max();
    }
    if (thread_.joinable()) thread_.join();
    if (listener >= 0) close(listener);
    listener = -1;
}

}  // namespace bandjet::printer_app_test
