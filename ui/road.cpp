#include "road.h"

#include "errorbox.h"
#include "hex.h"
#include "texts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

using texts::qs;

namespace {
std::string utf8(const QString &text) {
    return text.toStdString();
}

// The log as a writer of report entries: a guarded run that does not fit
// ends with its fallback entry.
// The entries of a report. The reader's limit, when it named one, goes with
// the line of the status code, before the empty line that ends the report.
class LogWriter : public texts::EntryWriter {
public:
    explicit LogWriter(Road &road, QString limit = {}) : m_road(road), m_limit(std::move(limit)) {}
    // A report with no line end: the limit after its entries.
    void finish() {
        if (!m_limit.isEmpty())
            m_road.addEntry(std::exchange(m_limit, QString()));
    }

    void add(const QString &entry) override {
        if (m_limit.isEmpty() || !entry.endsWith(texts::kLineEnd)) {
            m_road.addEntry(entry);
            return;
        }
        const QString limit = std::exchange(m_limit, QString());
        m_road.addEntry(entry.chopped(texts::kLineEnd.size()));
        m_road.addEntry(limit + texts::kLineEnd);
    }
    void addGuarded(const QStringList &entries, const QString &fallback) override {
        try {
            m_road.addEntries(entries);
        } catch (const SystemError &) {
            m_road.addEntry(fallback);
        }
    }

private:
    Road &m_road;
    QString m_limit;
};
} // namespace

Road::Road(rfid::ReaderPort &reader, EntrySink entry, QObject *parent)
    : QObject(parent), m_port(reader),
      m_exchange(m_port,
                 [this](const std::string &line) {
                     addEntry(texts::exchangeEntry(line));
                     if (line == rfid::kNoDeviceText && m_explain && !m_explained) {
                         const QString why = m_explain();
                         m_explained = !why.isEmpty();
                         if (m_explained)
                             addEntry(why);
                     }
                 }),
      m_entry(std::move(entry)) {}

Road::~Road() {
    stopAll();
}

void Road::setDebug(std::function<bool()> debugOn) {
    m_exchange.setDebug(std::move(debugOn));
}

// --- Reader link ---------------------------------------------------------------

void Road::send(const QString &commandText) {
    const QString address = m_address ? m_address() : QStringLiteral("00");
    sendHex(qs(rfid::frameText(utf8(commandText), utf8(address))));
}

void Road::sendHex(const QString &hexText) {
    const std::string before = m_exchange.receivedHex();
    m_exchange.sendHex(utf8(hexText));
    if (m_exchange.receivedHex() != before)
        m_fromSerial = false;
    if (!m_exchange.receivedHex().empty())
        emit replyChanged();
    emit exchangeDone();
}

QString Road::receivedHex() const {
    return qs(m_exchange.receivedHex());
}

void Road::clearReceivedHex() {
    m_exchange.clearReceived();
    m_fromSerial = false;
}

void Road::appendReceivedHex(const QString &digits) {
    m_exchange.appendReceived(utf8(digits));
    m_fromSerial = true;
    emit replyChanged();
}

// The waits sleep in a nested event loop between passes: clicks, clock ticks
// and serial events are handled inside them, and an idle wait costs no CPU.
void Road::waitForEvents(qint64 ms, bool untilReply) {
    if (ms <= 0 || m_stopping)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &Road::stopRequested, &loop, &QEventLoop::quit);
    if (untilReply)
        connect(this, &Road::replyChanged, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(ms));
    loop.exec();
}

void Road::waitForReply(int ms) {
    ++m_delays;
    const auto done = qScopeGuard([this] { --m_delays; });
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Events waiting before the clock is read are handled first, and
        // those that came while it was read after: a click or a serial chunk
        // that fills the reply text ends the wait in the same pass, and the
        // time it took to handle them counts towards the wait.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const qint64 now = clock.elapsed();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (!m_exchange.receivedHex().empty() || m_stopping || now >= ms)
            return;
        waitForEvents(ms - clock.elapsed(), true);
    }
}

void Road::pause(int ms) {
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::processEvents();
    while (!m_stopping && clock.elapsed() < ms) {
        waitForEvents(ms - clock.elapsed(), false);
        QCoreApplication::processEvents();
    }
}

// --- Entries ---------------------------------------------------------------------

void Road::addEntry(const QString &entry) {
    m_entry(entry);
}

void Road::addEntries(const QStringList &entries) {
    for (const QString &entry : entries)
        addEntry(entry);
}

// --- The common road -------------------------------------------------------------

void Road::run(const texts::Command &command) {
    if (command.sendOnly) {
        // The reply is still kept as the reply text, but not waited for nor
        // reported.
        send(command.text);
        return;
    }
    clearReceivedHex();
    send(command.text);
    waitForReply(command.waitMs);
    LogWriter writer(*this, limit());
    texts::report(m_exchange.receivedHex(), command, writer);
    writer.finish();
}

void Road::report(const QString &failureText, const texts::ReplyWriter &success) {
    LogWriter writer(*this, limit());
    texts::report(m_exchange.receivedHex(), failureText, success, writer);
    writer.finish();
}

QString Road::limit() const {
    // The reader's own words: what it said it cannot do. Only a reader that
    // lacks commands says this.
    return QString::fromStdString(m_exchange.limit());
}

void Road::repeatLoop(QCheckBox *box, const std::vector<std::function<void()>> &clicks, Wait wait,
                      int added) {
    repeatLoop(box, clicks, wait, [this, added] {
        // The wait time may be as large as an int holds; adding the box's
        // amount must not wrap around into a negative wait.
        return static_cast<int>(
            std::min<qint64>(qint64(waitTime()) + added, std::numeric_limits<int>::max()));
    });
}

void Road::repeatLoop(QCheckBox *box, const std::vector<std::function<void()>> &clicks, Wait wait,
                      const std::function<int()> &waitMs) {
    if (!box->isChecked())
        return;
    // The loop runs inside the box's own click, where the button holds back
    // its repaint until the click is over: without this the box would look
    // unticked for as long as its loop runs.
    box->update();
    do {
        for (const auto &click : clicks) {
            click();
            if (m_stopping)
                return;
            const int ms = waitMs();
            if (wait == Wait::ForReply)
                waitForReply(ms);
            else
                pause(ms);
            if (m_stopping)
                return;
        }
    } while (box->isChecked());
}

int Road::waitTime() const {
    return m_waitTime ? m_waitTime() : 100;
}

// --- Wiring ----------------------------------------------------------------------

void Road::guarded(const std::function<void()> &f) {
    try {
        f();
    } catch (const SystemError &error) {
        showErrorBox(error.message());
    } catch (const std::exception &error) {
        showErrorBox(QString::fromLocal8Bit(error.what()));
    }
}

void Road::onClick(QAbstractButton *button, std::function<void()> handler) {
    connect(button, &QAbstractButton::clicked, this, [this, handler] { guarded(handler); });
}

void Road::onToggle(QAbstractButton *box, std::function<void()> handler) {
    connect(box, &QAbstractButton::toggled, this, [this, handler] { guarded(handler); });
}

void Road::stopAll() {
    m_stopping = true;
    emit stopRequested();
}
