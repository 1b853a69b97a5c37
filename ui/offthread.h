// The reader library's calls on a thread of their own. A HID read may wait up
// to its time-out and a slow reader seconds; meanwhile the window's thread
// pumps its events, except the operator's input, so the window repaints, the
// clock runs and serial bytes come in, while clicks wait until the exchange
// is over. The library is called from one thread at a time, in order.
#pragma once

#include "exchange.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class OffThreadPort : public rfid::ReaderPort {
public:
    explicit OffThreadPort(rfid::ReaderPort &inner);
    ~OffThreadPort() override;
    OffThreadPort(const OffThreadPort &) = delete;
    OffThreadPort &operator=(const OffThreadPort &) = delete;

    std::optional<int> write(const std::uint8_t *data, int count) override;
    int read(std::uint8_t *buffer, int count) override;
    // The write and the read of an exchange as one task on the worker.
    Transfer transfer(const std::uint8_t *frame, int count, std::uint8_t *buffer,
                      int room) override;

    // A library call is under way (events are being pumped for it).
    bool busy() const { return m_busy > 0; }

private:
    // Runs task on the worker and returns when it is done.
    void call(const std::function<void()> &task);
    void work();

    rfid::ReaderPort &m_inner;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::atomic<int> m_pending{0}; // calls queued, read by the worker as it watches
    bool m_quit = false;
    bool m_workerAsleep = false; // the worker waits on m_wake: a call must wake it
    int m_busy = 0;
    // How long the last calls took, from hand-off to done (zero: none yet),
    // and when the last one ended.
    std::chrono::steady_clock::duration m_expected{};
    std::chrono::steady_clock::time_point m_lastEnd{};
    // Threads watch rather than sleep only where another core runs meanwhile.
    const bool m_watch;
    std::thread m_thread;
};
