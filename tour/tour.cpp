#include "tour.h"

#include "cardreport.h"
#include "commgroup.h"
#include "errorbox.h"
#include "groupwindow.h"
#include "hex.h"
#include "mainwindow.h"
#include "operationlog.h"
#include "outcome.h"
#include "pagecontrol.h"
#include "pseudoterminal.h"
#include "rawframe.h"
#include "reply.h"
#include "serialcomm.h"
#include "texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>

#include <cstdio>
#include <optional>

namespace {

// One screenshot per page in page order, then the three groups page 0 keeps
// hidden, each in its own window.
const char *const kShots[] = {
    "1-output-format.png", "2-system-commands.png", "3-s50-s70.png",
    "4-ultralight.png",    "5-iso14443b.png",       "6-iso15693.png",
    "7-raw-frame.png",     "8-serial.png",          "9-reader-states.png",
};

// A frame the operator types into the raw frame panel: the LED pattern
// command (period 0x16, count 0x03) to address 00, BCC included.
const char kRawFrame[] = "AA 00 03 88 16 03 9E BB";

// The card report a reader on a serial line sends for an S50/S70 card.
const QByteArray kCardReport = QByteArray::fromHex("AA0112345678BB");

using texts::qs;

// Both sides of a comparison need one letter case, since the texts are compared as strings.
QString digits(const QString &text) {
    return qs(rfid::hexFilter(text.toStdString())).toUpper();
}

// Four value bytes, least significant first, as the card keeps them.
std::optional<qint64> valueOf(const QString &text) {
    // "0A000000" gives 10: the loop starts at the last byte, 00, and shifts it up, so the first
    // byte, 0A, ends lowest. Anything but exactly eight digits gives no value.
    const QString hex = digits(text);
    if (hex.size() != 8)
        return std::nullopt;
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | hex.mid(2 * i, 2).toUInt(nullptr, 16);
    // The signed cast makes "FFFFFFFF" -1 rather than 4294967295.
    return static_cast<qint32>(value);
}

// The inverse of valueOf: 10 becomes "0A000000" and -1 becomes "FFFFFFFF". A sum outside 32 bits
// wraps, because only its low 32 bits are kept.
QString valueBytes(qint64 value) {
    const auto v = static_cast<quint32>(value);
    QString out;
    for (int i = 0; i < 4; ++i)
        out += QStringLiteral("%1").arg((v >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0'));
    return out.toUpper();
}

} // namespace

Tour::Tour(MainWindow &form, const QString &folder) : f(form), m_folder(folder) {
    // A modal box would hold the tour: its message is printed and the step fails.
    setErrorBoxHandler([this](const QString &message) {
        say(QStringLiteral("   error box: ") + message);
        if (m_errorBox.isEmpty())
            m_errorBox = message;
    });
    QObject::connect(f.log()->document(), &QTextDocument::contentsChanged, f.log(),
                     [this] { echoLog(); });
}

// Both callbacks hold this tour's address while the form and its log can live on, so they must go
// before the tour does.
Tour::~Tour() {
    setErrorBoxHandler({});
    QObject::disconnect(f.log()->document(), nullptr, f.log(), nullptr);
}

// Flushed line by line, so that the output stays in order with what goes to standard error and
// survives a crash in the next step.
void Tour::say(const QString &line) const {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void Tour::echoLog() {
    const QStringList lines = f.log()->lines();
    // An empty document still counts as one empty line, so this is a cleared log and not a new
    // entry.
    if (lines.size() == 1 && lines[0].isEmpty()) {
        m_echoed = 0;
        return;
    }
    // Fewer lines than were printed means the log was emptied and filled again between two
    // signals; it is then printed from its start.
    if (lines.size() < m_echoed)
        m_echoed = 0;
    for (int i = m_echoed; i < lines.size(); ++i)
        say(QStringLiteral("  ") + lines[i]);
    m_echoed = static_cast<int>(lines.size());
}

// An empty result says only that the click was delivered. What the handler did with it is judged
// by the caller, from the reply text or the state of the controls.
QString Tour::press(const char *button) {
    auto *b = f.findChild<QAbstractButton *>(QLatin1String(button));
    if (!b)
        return QStringLiteral("no control named %1").arg(QLatin1String(button));
    if (!b->isVisible())
        return QStringLiteral("%1 is not on screen").arg(QLatin1String(button));
    if (!b->isEnabled())
        return QStringLiteral("%1 is disabled").arg(QLatin1String(button));
    // Near the left edge: on a radio button or check box that is its indicator.
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(8, b->height() / 2));
    return {};
}

QString Tour::replyVerdict() const {
    const std::string reply = f.receivedHex().toStdString();
    switch (rfid::judge(reply)) {
    case rfid::Outcome::Success:
        return {};
    case rfid::Outcome::NoReply:
        return QStringLiteral("no reply");
    case rfid::Outcome::Failure: {
        const std::string code = rfid::Reply(reply).code();
        return QStringLiteral("the reader refused, status code %1 %2")
            .arg(qs(code), texts::translated("outcome", rfid::statusMessage(code)));
    }
    case rfid::Outcome::LostPacket:
        return QStringLiteral("lost packet, reply %1").arg(qs(reply));
    }
    return QStringLiteral("unknown outcome");
}

// A control that is missing or is neither a button nor a group box is shown by its form name, so a
// heading can be printed before press() reports what is wrong.
QString Tour::caption(const char *name) const {
    const QWidget *w = f.findChild<QWidget *>(QLatin1String(name));
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text().trimmed();
    if (const auto *group = qobject_cast<const QGroupBox *>(w))
        return group->title().trimmed();
    return QLatin1String(name);
}

// A missing field reads as empty, which the checks cannot tell from a field left blank.
QString Tour::lineEditText(const char *name) const {
    const auto *edit = f.findChild<QLineEdit *>(QLatin1String(name));
    return edit ? edit->text() : QString();
}

void Tour::step(const QString &heading, const std::function<QString()> &action) {
    ++m_steps;
    say(QStringLiteral("-- ") + heading);
    // Emptied before the action, so that a box shown by an earlier step is not blamed on this one.
    m_errorBox.clear();
    QString why = action();
    // The action's own reason comes first; an error box alone still fails a step whose action
    // reported success.
    if (why.isEmpty() && !m_errorBox.isEmpty())
        why = QStringLiteral("error box: ") + m_errorBox;
    if (why.isEmpty()) {
        say(QStringLiteral("   ok"));
    } else {
        say(QStringLiteral("   FAILED: ") + why);
        m_failed << heading;
    }
}

void Tour::clickStep(const char *button, const std::function<QString()> &check) {
    step(QStringLiteral("%1 (%2)").arg(caption(button), QLatin1String(button)), [&]() -> QString {
        QString why = press(button);
        if (why.isEmpty())
            why = replyVerdict();
        // The check runs only after a successful reply, so it may read the reply's fields without
        // judging the outcome again.
        if (why.isEmpty() && check)
            why = check();
        return why;
    });
}

void Tour::screenshot(QWidget *window, const QString &file) {
    const QString path = m_folder.filePath(file);
    // Held log entries first, so the picture shows what the last step left.
    f.log()->flush();
    // Lets pending layout and paint events run before the window is grabbed. A null window, from a
    // group that has none, takes the failure path below.
    QCoreApplication::processEvents();
    if (window && window->grab().save(path, "PNG")) {
        say(QStringLiteral("   screenshot ") + path);
        return;
    }
    say(QStringLiteral("   FAILED: cannot save the screenshot ") + path);
    m_failed << QStringLiteral("screenshot ") + file;
}

void Tour::page(int index, void (MainWindow::*select)(), const QString &file,
                const std::function<void()> &steps) {
    (f.*select)();
    const QWidget *sheet = f.pageControl->page(index);
    say(QString());
    say(QStringLiteral("== page %1: %2")
            .arg(QString::number(index), sheet->property("caption").toString()));
    if (f.pageControl->activePageIndex() != index || !sheet->isVisible()) {
        say(QStringLiteral("   FAILED: the page did not come on screen"));
        m_failed << QStringLiteral("page %1").arg(index);
        return;
    }
    steps();
    screenshot(&f, file);
}

QString Tour::rawFrameStep() {
    f.clearReceivedHex(); // the panel does not clear it: no stale reply may pass
    f.onUsbDebugState();  // the USB data debug state echoes both frames into the log
    QString why = press("Button3");
    f.onReadWriteState();
    // The read-write state is already restored here even when the click failed, so the steps that
    // follow do not inherit the debug state.
    return why.isEmpty() ? replyVerdict() : why;
}

QString Tour::cardReportStep() {
    PseudoTerminal pty;
    if (pty.path.isEmpty())
        return QStringLiteral("no pseudo-terminal could be opened");
    // A pseudo-terminal is not among the ports the system lists; it joins
    // the list as an added path, is chosen and opened.
    say(QStringLiteral("   port ") + pty.path);
    f.road().guarded([&] { f.comm()->addPort(pty.path); });
    if (!m_errorBox.isEmpty() || !f.comm()->serialPort->isOpen())
        return QStringLiteral("the port did not open");
    // The reader states, in their own window, to the auto-detect state.
    QString why = press("RadioButton19");
    if (!why.isEmpty())
        return why;
    if (!f.autoDetectState())
        return QStringLiteral("the auto-detect state is not selected");
    // A report is read from byte 1 of the reply text, so the reply of the
    // last command must not stand before it; a command handler clears it the
    // same way.
    f.clearReceivedHex();
    // The lines the window writes for it, in the window's language.
    const std::optional<rfid::CardReport> report =
        rfid::checkcard(kCardReport.toHex().toUpper().toStdString());
    if (!report)
        return QStringLiteral("the card report is none the window knows");
    // Each entry is a line of the log; the second ends the report with "\r\n".
    QStringList expected = texts::cardReportEntries(*report);
    expected.last().chop(int(texts::kLineEnd.size()));
    const QStringList start = f.log()->lines();
    const auto before = start.size() == 1 && start[0].isEmpty() ? 0 : start.size();
    if (!pty.write(kCardReport))
        return QStringLiteral("cannot write into the pseudo-terminal");
    const auto reported = [&] {
        const QStringList lines = f.log()->lines();
        return lines.mid(before).join(QLatin1Char('\n')).contains(expected.join(QLatin1Char('\n')));
    };
    if (!QTest::qWaitFor(reported, 3000))
        return QStringLiteral("the card report did not reach the log");
    if (!f.receivedHex().isEmpty())
        return QStringLiteral("the reply text still holds %1").arg(f.receivedHex());
    screenshot(f.groupWindow(f.comm()->connectionGroup), QLatin1String(kShots[7]));
    screenshot(f.groupWindow(f.comm()->statesGroup), QLatin1String(kShots[8]));
    why = press("RadioButton3");
    if (why.isEmpty() && !f.readWriteRadio->isChecked())
        why = QStringLiteral("the read-write state is not selected");
    if (!why.isEmpty())
        return why;
    // Closed while the pseudo-terminal is still there.
    why = press("Button2");
    if (why.isEmpty() && f.comm()->serialPort->isOpen())
        why = QStringLiteral("the port is still open");
    return why;
}

int Tour::run() {
    if (!m_folder.mkpath(QStringLiteral("."))) {
        say(QStringLiteral("rfid-tour: cannot create the folder ") + m_folder.absolutePath());
        return 1;
    }
    say(QStringLiteral("rfid-tour: every page of the window on the virtual reader"));

    page(0, &MainWindow::onShowOutputFormatPage, QLatin1String(kShots[0]), [this] {
        clickStep("Button25");
        clickStep("Button24");
        clickStep("Button25");
    });
    page(1, &MainWindow::onShowSystemCommandsPage, QLatin1String(kShots[1]), [this] {
        clickStep("Button4");
        clickStep("Button14");
    });
    page(2, &MainWindow::onShowMifarePage, QLatin1String(kShots[2]), [this] {
        clickStep("Button29");
        clickStep("Button8");
        clickStep("Button9");
        clickStep("Button8", [this]() -> QString {
            // The read starts at the block just written.
            const QString written = digits(lineEditText("Edit3"));
            const QString read = qs(rfid::Reply(f.receivedHex().toStdString()).dataFrom(8));
            if (written.isEmpty() || !read.startsWith(written))
                return QStringLiteral("read back %1, written %2").arg(read, written);
            return {};
        });
        clickStep("Button26");
        clickStep("Button10");
        clickStep("Button15", [this]() -> QString {
            const auto start = valueOf(lineEditText("Edit59"));
            const auto added = valueOf(lineEditText("Edit2"));
            const auto taken = valueOf(lineEditText("Edit8"));
            if (!start || !added || !taken)
                return {}; // values typed other than as four bytes: nothing to compare
            const QString expected = valueBytes(*start + *added - *taken);
            const QString value = qs(rfid::Reply(f.receivedHex().toStdString()).run(8, 11));
            if (value != expected)
                return QStringLiteral("value %1, expected %2").arg(value, expected);
            return {};
        });
    });
    page(3, &MainWindow::onShowUltralightPage, QLatin1String(kShots[3]), [this] {
        clickStep("Button55");
        clickStep("Button18");
        clickStep("Button54");
    });
    page(4, &MainWindow::onShowTypeBPage, QLatin1String(kShots[4]), [this] {
        clickStep("Button31");
        clickStep("Button33");
        clickStep("Button36");
        clickStep("Button19");
        clickStep("Button22");
    });
    page(5, &MainWindow::onShowIso15693Page, QLatin1String(kShots[5]), [this] {
        clickStep("Button37");
        clickStep("Button38");
        clickStep("Button39");
        clickStep("Button48");
        clickStep("Button49");
    });

    // The groups page 0 keeps hidden, each in the window the tools menu opens.
    f.onShowOutputFormatPage();
    say(QString());
    say(QStringLiteral("== %1 (raw frame panel)").arg(caption("GroupBox5")));
    if (auto *item = f.findChild<QAction *>(QStringLiteral("GroupBox5Item")))
        item->trigger();
    step(QStringLiteral("%1 (Button7), then type %2")
             .arg(caption("Button7"), QLatin1String(kRawFrame)),
         [this]() -> QString {
             QString why = press("Button7");
             if (!why.isEmpty())
                 return why;
             QPlainTextEdit *memo = f.rawFrame()->framesMemo;
             if (!memo->toPlainText().isEmpty())
                 return QStringLiteral("the memo was not emptied");
             memo->setFocus();
             QTest::keyClicks(memo, QLatin1String(kRawFrame));
             if (memo->toPlainText() != QLatin1String(kRawFrame))
                 return QStringLiteral("the memo holds %1").arg(memo->toPlainText());
             return {};
         });
    step(QStringLiteral("%1 (Button3)").arg(caption("Button3")), [this] { return rawFrameStep(); });
    screenshot(f.groupWindow(f.rawFrame()->panelGroup), QLatin1String(kShots[6]));
    if (GroupWindow *window = f.groupWindow(f.rawFrame()->panelGroup))
        window->close();

    say(QString());
    say(QStringLiteral("== %1, %2 (serial connection, reader states)")
            .arg(caption("GroupBox1"), caption("GroupBox4")));
    for (const char *name : {"GroupBox1Item", "GroupBox4Item"})
        if (auto *item = f.findChild<QAction *>(QLatin1String(name)))
            item->trigger();
    step(QStringLiteral("card report AA 01 12 34 56 78 BB through a pseudo-terminal, in "
                        "%1 (RadioButton19)")
             .arg(caption("RadioButton19")),
         [this] { return cardReportStep(); });
    for (QGroupBox *group : {f.comm()->connectionGroup, f.comm()->statesGroup})
        if (GroupWindow *window = f.groupWindow(group))
            window->close();

    say(QString());
    if (m_failed.isEmpty()) {
        say(QStringLiteral("rfid-tour: %1 steps, all succeeded").arg(m_steps));
    } else {
        say(QStringLiteral("rfid-tour: %1 of %2 steps failed:")
                .arg(QString::number(m_failed.size()), QString::number(m_steps)));
        for (const QString &failed : std::as_const(m_failed))
            say(QStringLiteral("   ") + failed);
    }
    say(QStringLiteral("rfid-tour: screenshots in ") + m_folder.absolutePath());
    return m_failed.isEmpty() ? 0 : 1;
}
