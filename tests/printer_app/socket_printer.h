// A socket:// printer of the test's own on a loopback port, for jobs whose device is a network
// printer: it keeps every connection's bytes in order, takes one connection at a time, and can
// stop reading after a given count, so that the job waits on its device until told to go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bandjet::printer_app_test {

struct SocketPrinter {
    // Takes a free loopback port; a receive window of receiveBuffer bytes when not 0 (a small one
    // holds a job up soon after the printer stops reading). Connections are refused until Listen.
    bool Bind(int receiveBuffer = 0);
    // Accepts and reads connections in a thread of its own, for two minutes at the most.
    bool Listen();
    std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port); }

    // Reads no more than count bytes in all until Resume (0: takes the connection, reads nothing).
    void PauseAt(size_t count);
    void Resume();
    size_t Received();
    std::vector<uint8_t> Bytes();
    // Reads on until nothing has come for half a second, then ends the thread.
    void Stop();
    ~SocketPrinter() { Stop(); }

    int listener = -1;
    int port = 0;

private:
    void Serve();

    std::mutex lock_;
    std::vector<uint8_t> received_;  // every connection's bytes, in order
    size_t readLimit_ = std::numeric_limits<size_t>::max();
    bool finish_ = false;
    std::thread thread_;
};

}  // namespace bandjet::printer_app_test
