#include "offthread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <memory>

#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;

// On some machines (virtual ones among them) a thread that sleeps takes tens
// of microseconds to wake and finds its caches cold, which costs a loop of
// commands more than the window's own work for each. So where another core
// runs meanwhile, the thread that waits for something due soon watches for it
// over the last stretch, yielding its core at every look to a thread that
// wants it (the one that brings what it waits for, or another program's):
// - the window's thread, for a call of a loop of quick calls (one that
//   starts within kBackToBack of the last one's end, which took at most
//   kQuickCall), sleeps until kWatchAhead before the call is due and
//   watches until kWatchAfter past it; a call that is not over by then, or
//   a call on its own, is waited for asleep for kFirstWait, then in the
//   event loop, which keeps the window live;
// - the worker, for its next call, kNextCallWatch after one is done.
// Watching for the whole call, without yielding, held the core that the
// woken thread needed as soon as another program was busy on the other one.
constexpr auto kQuickCall = std::chrono::milliseconds(5);
constexpr auto kBackToBack = std::chrono::milliseconds(1);
constexpr auto kWatchAhead = std::chrono::microseconds(150);
constexpr auto kWatchAfter = std::chrono::milliseconds(1);
// While a call of such a loop is under way, the window's events are handled
// as it starts and every kEventsEvery after, until kEventsAhead before it is
// due.
constexpr auto kEventsEvery = std::chrono::milliseconds(1);
constexpr auto kEventsAhead = std::chrono::microseconds(500);
constexpr auto kFirstWait = std::chrono::microseconds(500);
constexpr auto kNextCallWatch = std::chrono::microseconds(200);

bool severalCores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

} // namespace

OffThreadPort::OffThreadPort(rfid::ReaderPort &inner)
    : m_inner(inner), m_watch(severalCores()), m_thread([this] { work(); }) {}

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
        if (m_watch) {
            const auto until = Clock::now() + kNextCallWatch;
            while (m_pending.load(std::memory_order_acquire) == 0 && Clock::now() < until)
                sched_yield();
        }
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_workerAsleep = true;
            m_wake.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
            m_workerAsleep = false;
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_pending.fetch_sub(1, std::memory_order_relaxed);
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
    // How the window's thread waits, so the worker knows how to tell it the
    // call is over: it sees the flag itself while it watches.
    enum class Waiting { Watching, Asleep, InEventLoop };
    struct State {
        std::mutex mutex;
        std::condition_variable doneWake;
        std::atomic<bool> done{false};
        Waiting waiting = Waiting::Watching;
        Clock::time_point finished;
    };
    auto state = std::make_shared<State>();
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread());
    const Clock::time_point start = Clock::now();
    bool wakeWorker;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.emplace_back([task, state, dispatcher] {
            task();
            Waiting waiting;
            {
                std::lock_guard doneLock(state->mutex);
                state->finished = Clock::now();
                state->done.store(true, std::memory_order_release);
                waiting = state->waiting;
            }
            // One wake, where the window's thread sleeps.
            if (waiting == Waiting::Asleep)
                state->doneWake.notify_one();
            else if (waiting == Waiting::InEventLoop && dispatcher)
                dispatcher->wakeUp();
        });
        m_pending.fetch_add(1, std::memory_order_release);
        wakeWorker = m_workerAsleep;
    }
    if (wakeWorker)
        m_wake.notify_one();

    ++m_busy;
    const auto done = [&] { return state->done.load(std::memory_order_acquire); };
    const Clock::duration expected = m_expected;
    if (m_watch && expected > Clock::duration::zero() && expected <= kQuickCall &&
        start - m_lastEnd <= kBackToBack) {
        // One of a loop of quick calls: slept through until shortly before it
        // is due, then watched for until shortly after. What the window has
        // to do meanwhile (a repeat, the log's held entries, the clock) is
        // done while there is time for it.
        const Clock::time_point due = start + expected;
        const Clock::time_point watchFrom = due - kWatchAhead;
        const Clock::time_point eventsUntil = due - kEventsAhead;
        Clock::time_point nextEvents = start;
        for (Clock::time_point now = start; !done() && now < watchFrom; now = Clock::now()) {
            if (now >= nextEvents && now < eventsUntil) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                nextEvents = Clock::now() + kEventsEvery;
                continue;
            }
            const Clock::time_point wake =
                nextEvents < eventsUntil ? std::min(nextEvents, watchFrom) : watchFrom;
            std::unique_lock lock(state->mutex);
            state->waiting = Waiting::Asleep;
            state->doneWake.wait_until(lock, wake, done);
            state->waiting = Waiting::Watching;
        }
        while (!done() && Clock::now() < due + kWatchAfter)
            sched_yield();
    } else {
        std::unique_lock lock(state->mutex);
        state->waiting = Waiting::Asleep;
        state->doneWake.wait_until(lock, start + kFirstWait, done);
        state->waiting = Waiting::Watching;
    }
    if (!done()) {
        {
            std::lock_guard lock(state->mutex);
            state->waiting = Waiting::InEventLoop;
        }
        // processEvents, not a nested event loop: a loop would return early
        // when the program is told to end, with the library still at work.
        while (!done())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::WaitForMoreEvents);
    }
    --m_busy;
    // What the next call is expected to take: the last ones, the latest most.
    Clock::time_point finished;
    {
        std::lock_guard lock(state->mutex);
        finished = state->finished;
    }
    const Clock::duration took = finished - start;
    m_expected = m_expected == Clock::duration::zero() ? took : (m_expected * 3 + took) / 4;
    m_lastEnd = Clock::now();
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
