// The command road of the window: how a page command becomes a frame,
// travels to the reader and comes back as entries of the operation log.
// Sending, waiting for the reply, the outcome report, the common road and the
// repeat loop of the repeat boxes live here. Pages take the road, never the
// window.
#pragma once

#include "command.h"
#include "exchange.h"
#include "offthread.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;

class Road : public QObject {
    Q_OBJECT
public:
    // Entries go to entry, one at a time; a full log throws from there.
    using EntrySink = std::function<void(const QString &)>;
    Road(rfid::ReaderPort &reader, EntrySink entry, QObject *parent = nullptr);
    ~Road() override;

    // Where the road reads the reader address (setadd's text), the wait
    // time of the repeat boxes (Edit22) and the USB data debug state.
    void setAddress(std::function<QString()> address) { m_address = std::move(address); }
    void setWaitTime(std::function<int()> waitTime) { m_waitTime = std::move(waitTime); }
    void setDebug(std::function<bool()> debugOn);
    // After the no-device entry of a failed write, once per run: why the
    // reader cannot be used and what to do, when explain can say (empty: it
    // cannot, and it is asked again next time).
    void setExplainNoDevice(std::function<QString()> explain) { m_explain = std::move(explain); }

    // --- Reader link -------------------------------------------------------
    // Frames a command text for the reader address and exchanges it.
    void send(const QString &commandText);
    // One exchange of a hex text as it stands (already framed). The reader
    // library works off the window's thread meanwhile: the window repaints,
    // its clock runs and serial bytes come in, but the operator's input waits
    // until the exchange is over, so no handler starts inside it.
    void sendHex(const QString &hexText);
    // Waits until the reply text is filled or ms have passed; the window stays live.
    void waitForReply(int ms);
    // Waits the full ms; the window stays live.
    void pause(int ms);

    QString receivedHex() const;
    void clearReceivedHex();
    // Bytes from the serial line, as digits, joined to the reply text.
    void appendReceivedHex(const QString &digits);
    bool inExchange() const { return m_port.busy(); }
    // A handler waits in waitForReply for its reply.
    bool awaitingReply() const { return m_delays > 0; }
    // The reply text holds bytes from the serial line only, no command's reply.
    bool replyFromSerialLine() const { return m_fromSerial; }

    // --- Entries -----------------------------------------------------------
    void addEntry(const QString &entry);
    // Entries in order; stops at the first that does not fit.
    void addEntries(const QStringList &entries);

    // --- The common road ---------------------------------------------------
    // A page command: clear the reply text, send, waitForReply, then the outcome
    // report (or the command's own report, or nothing for a send-only one).
    void run(const texts::Command &command);
    // The outcome report of the reply text as it stands: the no-reply line,
    // the success entries, the failure text + time stamp and the status-code
    // message, or the lost-packet line; the reader's limit in words after
    // the status-code message when the reply refused a command it lacks.
    void report(const QString &failureText, const texts::ReplyWriter &success);

    enum class Wait { ForReply, Full };
    // The repeat loop of a repeat box: while the box is ticked, run each click
    // in turn, each followed by the wait time + added ms with the box's wait.
    // The clicks call the handlers themselves, not their buttons, so that a
    // full log ends the loop as well as the handler.
    void repeatLoop(QCheckBox *box, const std::vector<std::function<void()>> &clicks, Wait wait,
                    int added);
    // The same loop with the wait in ms read anew by waitMs after each click.
    void repeatLoop(QCheckBox *box, const std::vector<std::function<void()>> &clicks, Wait wait,
                    const std::function<int()> &waitMs);
    // The wait time of Edit22 in ms.
    int waitTime() const;

    // --- Wiring ------------------------------------------------------------
    // Runs f; an error the system does not handle reaches the error box.
    void guarded(const std::function<void()> &f);
    // Button clicks and check-box changes (ticked or unticked, by the operator
    // or from code), each through guarded.
    void onClick(QAbstractButton *button, std::function<void()> handler);
    void onToggle(QAbstractButton *box, std::function<void()> handler);

    // Ends every wait and repeat loop at once: the window is going away.
    void stopAll();
    bool stopping() const { return m_stopping; }

signals:
    // The reply text was filled or changed; waits that watch it wake up.
    void replyChanged();
    void stopRequested();
    // An exchange ended: serial bytes held back meanwhile may come in now.
    void exchangeDone();

private:
    void waitForEvents(qint64 ms, bool untilReply);
    QString limit() const;

    OffThreadPort m_port;
    rfid::Exchange m_exchange;
    EntrySink m_entry;
    std::function<QString()> m_address;
    std::function<int()> m_waitTime;
    std::function<QString()> m_explain;
    bool m_explained = false;
    bool m_stopping = false;
    int m_delays = 0;
    bool m_fromSerial = false;
};
