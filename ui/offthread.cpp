#include "offthread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <memory>

OffThreadPort::OffThreadPort(rfid::ReaderPort &inner)
    : m_inner(inner), m_thread([this] { work(); }) {}

OffThreadPort::~OffThreadPort() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // A call under way finishes first: the library is left in one piece.
    m_thread.join();
}

void OffThreadPort::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

void OffThreadPort::call(const std::function<void()> &task) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        task(); // no window thread to keep live
        return;
    }
    struct State {
        std::mutex mutex;
        std::condition_variable doneWake;
        bool done = false;
        bool pumping = false; // the window's thread waits in its event loop
    };
    auto state = std::make_shared<State>();
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread());
    {
        std::lock_guard lock(m_mutex);
        m_tasks.emplace_back([task, state, dispatcher] {
            task();
            bool pumping;
            {
                std::lock_guard doneLock(state->mutex);
                state->done = true;
                pumping = state->pumping;
            }
            // One wake, where the window's thread sleeps: on the condition
            // variable in the first half millisecond, in its event loop after.
            if (!pumping)
                state->doneWake.notify_one();
            else if (dispatcher)
                dispatcher->wakeUp();
        });
    }
    m_wake.notify_one();

    ++m_busy;
    const auto done = [&] {
        std::lock_guard lock(state->mutex);
        return state->done;
    };
    {
        // Most exchanges are over within a millisecond: waiting that long
        // without pumping keeps a quick reader quick.
        std::unique_lock lock(state->mutex);
        state->doneWake.wait_for(lock, std::chrono::microseconds(500), [&] { return state->done; });
        state->pumping = !state->done;
    }
    // processEvents, not a nested event loop: a loop would return early when
    // the program is told to end, with the library still at work.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    --m_busy;
}

std::optional<int> OffThreadPort::write(const std::uint8_t *data, int count) {
    std::optional<int> result;
    call([&] { result = m_inner.write(data, count); });
    return result;
}

int OffThreadPort::read(std::uint8_t *buffer, int count) {
    int result = -1;
    call([&] { result = m_inner.read(buffer, count); });
    return result;
}

rfid::ReaderPort::Transfer OffThreadPort::transfer(const std::uint8_t *frame, int count,
                                                   std::uint8_t *buffer, int room) {
    Transfer result;
    call([&] { result = m_inner.transfer(frame, count, buffer, room); });
    return result;
}
