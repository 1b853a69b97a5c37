// The serial connection over real pseudo-terminal pairs: the window opens
// one end through its own handlers, the test writes into the other end as a
// reader on a serial line would.
#include "pseudoterminal.h"
#include "uitest.h"

#include "commgroup.h"
#include "errorbox.h"
#include "hex.h"
#include "serialcomm.h"
#include "systemcommandslines.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

// The tests check every write.
class Pty : public PseudoTerminal {
public:
    // QVERIFY returns from this function and not from its caller, so a failed write marks the test
    // as failed while the calling code runs on to its next step.
    void write(const QByteArray &bytes) const { QVERIFY(PseudoTerminal::write(bytes)); }
};

// QByteArray::fromHex skips the spaces, so "AA 00 01" becomes the three bytes 0xAA, 0x00, 0x01.
QByteArray bytes(const char *spaced) {
    return QByteArray::fromHex(QByteArray(spaced));
}

// Gives the system's text for an errno value, which openFailureKeepsTheButtons compares with what
// the window reports after its own prefix. Taking it from strerror keeps the comparison right in
// any message language.
QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// True when another connection can open the port, i.e. the window let go of it.
bool portIsFree(const QString &path) {
    // A local connection, so the probe's object ends with the call. A SystemError of whatever
    // cause counts as "not free", a missing path included, so the answer means something just for
    // paths known to exist.
    SerialComm other;
    other.setPortName(path);
    try {
        other.open();
    } catch (const SystemError &) {
        return false;
    }
    return true;
}

} // namespace

// Each test drives the window of the shared fixture, which init() resets first. Most make a Pty,
// let openOn() attach the window to it, choose a reading state and send bytes with receive(), then
// compare the log lines and the reply text. Errors shown by the window are gathered in ui.errors,
// so a test that expects none checks that the list is empty.
class SerialTest : public QObject {
    Q_OBJECT
    UiFixture ui;

    CommGroup &comm() { return *ui.form().comm(); }

    // Adding a port also selects and opens it, so this one call takes the window from closed to
    // connected, or from one port to another. It runs inside guarded(), which turns a failed open
    // into an entry in ui.errors instead of an exception that would leave the test.
    void openOn(const Pty &pty) {
        QVERIFY(!pty.path.isEmpty());
        ui.form().road().guarded([&] { comm().addPort(pty.path); });
        QVERIFY(ui.errors.isEmpty());
        QVERIFY(comm().serialPort->isOpen());
    }

    // Writes bytes into the line and waits until a chunk reached the reply text.
    void receive(const Pty &pty, const QByteArray &data) {
        // The spy has to exist before the write, or a change signalled early would be missed. Its
        // wait runs the event loop and ends at the first change, so a report meant to be handled
        // whole must go out in one write.
        QSignalSpy filled(&ui.form().road(), &Road::replyChanged);
        pty.write(data);
        QVERIFY(filled.wait(3000));
    }

private slots:
    void init() { ui.reset(); }

    void startsClosedWithThePortsOfThisMachine() {
        QStringList locations;
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            locations << info.systemLocation();
        // The expected order comes from the same function the window uses, which lets the test run
        // on a machine with any set of ports. Whether that order is right is checked by
        // portOrder().
        const QStringList expected = CommGroup::sortedPorts(locations);
        QStringList items;
        for (int i = 0; i < comm().portCombo->count(); ++i)
            items << comm().portCombo->itemText(i);
        QCOMPARE(items, expected);
        // A combo box without items has the index -1. In that case the connection keeps the name
        // COM1, while otherwise it takes the first port of the sorted list.
        QCOMPARE(comm().portCombo->currentIndex(), expected.isEmpty() ? -1 : 0);
        QCOMPARE(comm().serialPort->portName(),
                 expected.isEmpty() ? QStringLiteral("COM1") : expected.first());
        QCOMPARE(comm().serialPort->baudRate(), 9600);
        QVERIFY(!comm().serialPort->isOpen());
        QVERIFY(comm().openButton->isEnabled());
        // Before the first open or close both buttons are enabled. From then on they exclude each
        // other, as openAndCloseSwapTheButtons() shows.
        QVERIFY(comm().closeButton->isEnabled());
    }

    void portOrder_data() {
        QTest::addColumn<QStringList>("locations");
        QTest::addColumn<QStringList>("sorted");
        // Plain text order would put ttyS10 before ttyS2, because the character 1 sorts before 2.
        // Comparing the numbers gives 0, 1, 2, 10.
        QTest::newRow("numbers by value")
            << QStringList{"/dev/ttyS10", "/dev/ttyS2", "/dev/ttyS0", "/dev/ttyS1"}
            << QStringList{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS10"};
        QTest::newRow("families apart")
            << QStringList{"/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS3", "/dev/ttyUSB0"}
            << QStringList{"/dev/ttyACM0", "/dev/ttyS3", "/dev/ttyUSB0", "/dev/ttyUSB1"};
        QTest::newRow("duplicates once") << QStringList{"/dev/ttyS1", "/dev/ttyS1", "/dev/ttyS0"}
                                         << QStringList{"/dev/ttyS0", "/dev/ttyS1"};
        // The numbers 01 and 1 have the same value, so comparing by value alone would leave their
        // order open or take them for duplicates. Both stay, with ttyS01 first.
        QTest::newRow("leading zeros in a fixed order")
            << QStringList{"/dev/ttyS1", "/dev/ttyS01"} << QStringList{"/dev/ttyS01", "/dev/ttyS1"};
        QTest::newRow("none") << QStringList{} << QStringList{};
    }
    void portOrder() {
        QFETCH(QStringList, locations);
        QFETCH(QStringList, sorted);
        QCOMPARE(CommGroup::sortedPorts(locations), sorted);
    }

    // In these reports the second byte selects the card type and the ID starts at the third. The
    // type also sets how many ID bytes are shown: 4 for types 01 and 03, 7 for 02, and 8 for 04
    // and 05. In the first row 12 34 56 78 is therefore the ID, and the 9A BB behind it is left
    // out.
    void autoDetect_data() {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("reply");
        QTest::newRow("S50/S70, bytes after the ID")
            << bytes("AA 01 12 34 56 78 9A BB")
            << QStringList{"检测到S50/S70卡", "卡的ID号码为： 12345678", ""} << "";
        QTest::newRow("Ultralight, 7 bytes")
            << bytes("AA 02 04 A1 B2 C3 D4 E5 80 BB")
            << QStringList{"检测到Ultralight/desfire卡", "卡的ID号码为： 04A1B2C3D4E580", ""} << "";
        QTest::newRow("Type B, 4 bytes")
            << bytes("AA 03 5A 6B 7C 8D BB")
            << QStringList{"检测到ISO 14443 B卡", "卡的ID号码为： 5A6B7C8D", ""} << "";
        QTest::newRow("resident ID card, 8 bytes")
            << bytes("AA 04 01 02 03 04 05 06 07 08 BB")
            << QStringList{"中华人民共和国第二代身份证..", "身份证卡的ID号码为： 0102030405060708",
                           ""}
            << "";
        QTest::newRow("ISO 15693, 8 bytes")
            << bytes("AA 05 E0 04 01 50 12 34 56 78 BB")
            << QStringList{"检测到ISO 15693卡", "卡的ID号码为： E004015012345678", ""} << "";
        // With fewer bytes than the type calls for, the ID is made of those that came, here the
        // single byte 12, and the report still counts as recognised.
        QTest::newRow("cut short")
            << bytes("AA 01 12") << QStringList{"检测到S50/S70卡", "卡的ID号码为： 12", ""} << "";
        // A type outside 01 to 05 produces no card lines, and its bytes remain in the reply text
        // as they came.
        QTest::newRow("unknown type stays")
            << bytes("AA 06 12 34 56 78") << QStringList{""} << "AA0612345678";
        QTest::newRow("type byte missing") << bytes("AA") << QStringList{""} << "AA";
    }
    void autoDetect() {
        QFETCH(QByteArray, report);
        QFETCH(QStringList, lines);
        QFETCH(QString, reply);
        Pty pty;
        openOn(pty);
        ui.form().onAutoDetectState();
        receive(pty, report);
        QCOMPARE(ui.logLines(), lines);
        QCOMPARE(ui.form().receivedHex(), reply);
    }

    // The reply text is judged from its start. After the 06 report it begins with AA06, so the
    // valid 01 report is appended behind it and the whole is still of unknown type. Clearing the
    // text puts the next report at the start again, where it is recognised.
    void unknownReportHoldsBackLaterOnesUntilCleared() {
        Pty pty;
        openOn(pty);
        ui.form().onAutoDetectState();
        receive(pty, bytes("AA 06 11 22 33 44"));
        receive(pty, bytes("AA 01 12 34 56 78"));
        QCOMPARE(ui.logLines(), QStringList{""});
        QCOMPARE(ui.form().receivedHex(), QStringLiteral("AA0611223344AA0112345678"));
        ui.form().clearReceivedHex();
        receive(pty, bytes("AA 01 12 34 56 78"));
        QCOMPARE(ui.logLines(), (QStringList{"检测到S50/S70卡", "卡的ID号码为： 12345678", ""}));
    }

    void otherStates_data() {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("reply");
        QTest::newRow("read-write: the reply text only")
            << false << "" << QStringList{""} << "AA0001";
        QTest::newRow("read-write appends") << false << "AB" << QStringList{""} << "ABAA0001";
        // The log echo puts a space before each byte, while the reply text takes the same bytes
        // without spaces.
        QTest::newRow("debug echoes the chunk")
            << true << "" << QStringList{" AA 00 01"} << "AA0001";
        QTest::newRow("debug appends") << true << "AB" << QStringList{" AA 00 01"} << "ABAA0001";
    }
    void otherStates() {
        QFETCH(bool, debug);
        QFETCH(QString, before);
        QFETCH(QStringList, lines);
        QFETCH(QString, reply);
        Pty pty;
        openOn(pty);
        if (debug)
            ui.form().onUsbDebugState();
        // This has to come before receive(), whose spy starts afterwards and so waits for the
        // incoming chunk rather than for this change.
        ui.form().appendReceivedHex(before);
        receive(pty, bytes("AA 00 01"));
        QCOMPARE(ui.logLines(), lines);
        QCOMPARE(ui.form().receivedHex(), reply);
    }

    void bytesBackToBackAreOneChunkInArrivalOrder() {
        Pty pty;
        openOn(pty);
        ui.form().onUsbDebugState();
        // Two writes close together make one chunk; a pause makes the next.
        QTimer::singleShot(50, [&] { pty.write(bytes("AA 00")); });
        // This write follows the one before by 20 ms, which is short enough to join its chunk. The
        // next comes 430 ms later and must stand alone, so the expected lines are AA 00 01 02 and
        // then 03.
        QTimer::singleShot(70, [&] { pty.write(bytes("01 02")); });
        // The timer callbacks hold pty by reference, so the pause that follows must outlast the
        // last of them. At 900 ms it leaves 400 ms after this write for the chunk to be handed on.
        QTimer::singleShot(500, [&] { pty.write(bytes("03")); });
        // Delivered inside a wait, as while a handler waits.
        ui.form().pause(900);
        QCOMPARE(ui.logLines(), (QStringList{" AA 00 01 02", " 03"}));
        QCOMPARE(ui.form().receivedHex(), QStringLiteral("AA00010203"));
    }

    void anUnbrokenStreamComesInPieces() {
        Pty pty;
        openOn(pty);
        QSignalSpy chunks(comm().serialPort, &SerialComm::received);
        // The stream is longer than one chunk may be, by 904 bytes, and comes without a pause. It
        // must be cut at the limit into a full chunk and a rest of 904, which holds as long as the
        // limit itself is not below 904.
        QByteArray stream(SerialComm::kMaxChunkBytes + 904, '\0');
        // The cast wraps every 256 bytes, so the content is a running count and a lost or swapped
        // byte shows in the final comparison.
        for (int i = 0; i < stream.size(); ++i)
            stream[i] = char(i);
        pty.write(stream);
        // Each byte adds two hex digits to the reply text, hence the doubled size. Waiting for the
        // full length makes sure that both chunks are in before their sizes are collected.
        QTRY_COMPARE_WITH_TIMEOUT(ui.form().receivedHex().size(), stream.size() * 2, 5000);
        QList<int> sizes;
        for (const QList<QVariant> &chunk : chunks)
            sizes << chunk.at(0).toByteArray().size();
        QCOMPARE(sizes, (QList<int>{SerialComm::kMaxChunkBytes, 904}));
        QCOMPARE(ui.form().receivedHex(), QString::fromLatin1(stream.toHex().toUpper()));
    }

    void receivedBytesEndTheWaitOfAHandler() {
        Pty pty;
        openOn(pty);
        QCOMPARE(ui.control("fault", "silent"), 0);
        // The frame carries the data byte 05, which the success handler below reads back as byte 4
        // of the reply and logs as "address 05".
        const std::vector<std::uint8_t> frame = rfid::buildFrame(0x00, 0x00, {0x05});
        QTimer::singleShot(50, [&] {
            pty.write(QByteArray(reinterpret_cast<const char *>(frame.data()), int(frame.size())));
        });
        QElapsedTimer clock;
        clock.start();
        texts::Command read = systemcommands::readAddress();
        // The limit is set well above the 50 ms after which the frame is written. Finishing in
        // under 4000 ms then proves that the arriving bytes ended the wait and not the timeout.
        read.waitMs = 5000;
        read.success = texts::lines([](const rfid::Reply &r, const QString &) {
            return QStringList{QString::fromStdString("address " + r.byte(4))};
        });
        ui.form().road().run(read);
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(ui.logLines(), QStringList{"address 05"});
    }

    void openFailureKeepsTheButtons_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason"); // empty: the system's own words, not checked here
        QTest::newRow("no such port") << "/dev/rfid-no-such-port" << systemReason(ENOENT);
        // /dev/null exists and can be opened, but it is no terminal, so the failure comes from the
        // terminal settings and carries ENOTTY instead of an open error.
        QTest::newRow("not a serial device") << "/dev/null" << systemReason(ENOTTY);
        QTest::newRow("in use") << ""
                                << "";
    }
    void openFailureKeepsTheButtons() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        Pty busy;
        SerialComm holder;
        if (path.isEmpty()) {
            // The path of a pseudo-terminal is known just at run time, so the data row leaves it
            // blank and it is filled in here. The holder lives to the end of the test and keeps
            // the port taken while the window tries to open it.
            path = busy.path;
            holder.setPortName(path);
            holder.open();
        }
        // The name is set directly because addPort() would open the port at once, and here the
        // open has to come from the button.
        comm().serialPort->setPortName(path);
        ui.click("Button1");
        QCOMPARE(ui.errors.size(), 1);
        const QString prefix = QStringLiteral("Cannot open serial port %1: ").arg(path);
        QVERIFY2(ui.errors[0].startsWith(prefix), qPrintable(ui.errors[0]));
        if (reason.isEmpty())
            QVERIFY(ui.errors[0].size() > prefix.size());
        else
            QCOMPARE(ui.errors[0].mid(prefix.size()), reason);
        QVERIFY(!comm().serialPort->isOpen());
        QVERIFY(comm().openButton->isEnabled());
        QVERIFY(comm().closeButton->isEnabled());
    }

    void openAndCloseSwapTheButtons() {
        Pty pty;
        comm().serialPort->setPortName(pty.path);
        ui.click("Button1");
        QVERIFY(ui.errors.isEmpty());
        QVERIFY(comm().serialPort->isOpen());
        QVERIFY(!comm().openButton->isEnabled());
        QVERIFY(comm().closeButton->isEnabled());
        // The window's connection shuts others out, which is what makes portIsFree() usable as a
        // test for whether it has let go of a port.
        QVERIFY(!portIsFree(pty.path));
        ui.click("Button2");
        QVERIFY(!comm().serialPort->isOpen());
        QVERIFY(comm().openButton->isEnabled());
        QVERIFY(!comm().closeButton->isEnabled());
        QVERIFY(portIsFree(pty.path));
    }

    void choosingAPortReopensOnIt() {
        Pty first, second;
        openOn(first);
        openOn(second);
        // Opening the second port has closed the first, so the window holds one port at a time.
        QVERIFY(portIsFree(first.path));
        receive(second, bytes("AA 00 01"));
        QCOMPARE(ui.form().receivedHex(), QStringLiteral("AA0001"));
        // The operator picks the previous item of the list with the keyboard.
        QComboBox *list = comm().portCombo;
        QCOMPARE(list->currentText(), second.path);
        // One press reaches the first path because it stands directly above the second in the
        // list. The key goes through the combo box's own handling, so the change counts as the
        // operator's and triggers the reopen.
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentText(), first.path);
        QCOMPARE(comm().serialPort->portName(), first.path);
        QVERIFY(portIsFree(second.path));
        QVERIFY(!portIsFree(first.path));
    }

    void aFailedReopenLeavesTheConnectionClosed() {
        Pty pty;
        openOn(pty);
        // The old port is closed before the new one is tried, and a failure does not bring it
        // back. That is why the pseudo-terminal is free again below and the buttons show the
        // closed state.
        ui.form().road().guarded([&] { comm().addPort(QStringLiteral("/dev/rfid-no-such-port")); });
        QCOMPARE(ui.errors.size(), 1);
        QVERIFY(!comm().serialPort->isOpen());
        QVERIFY(comm().openButton->isEnabled());
        QVERIFY(!comm().closeButton->isEnabled());
        QVERIFY(portIsFree(pty.path));
    }

    void choosingABaudRateReopens() {
        Pty pty;
        openOn(pty);
        // The speed is read at the far end of the pair, so it shows what was really set on the
        // line and not just what the window remembers.
        QCOMPARE(pty.farSpeed(), speed_t(B9600));
        ui.click("Button2");
        QVERIFY(!comm().serialPort->isOpen());
        // Choosing opens again, whatever the buttons said.
        QTest::keyClick(comm().baudRateCombo, Qt::Key_End);
        // The End key selects the last entry, so this check also fixes 115200 as the last rate in
        // the list.
        QCOMPARE(comm().baudRateCombo->currentText(), QStringLiteral("115200"));
        QVERIFY(ui.errors.isEmpty());
        QVERIFY(comm().serialPort->isOpen());
        QCOMPARE(comm().serialPort->baudRate(), 115200);
        QCOMPARE(pty.farSpeed(), speed_t(B115200));
        QVERIFY(!comm().openButton->isEnabled());
        QVERIFY(comm().closeButton->isEnabled());
        receive(pty, bytes("01"));
    }

    void aVanishedPortIsClosedAndReportedOnce() {
        Pty pty;
        openOn(pty);
        pty.hangUp();
        QTRY_VERIFY(!comm().serialPort->isOpen());
        // The extra wait gives a repeated read error time to show up. Without it the count of one
        // could pass before a second message arrived.
        QTest::qWait(200);
        QCOMPARE(ui.errors.size(), 1);
        QVERIFY2(ui.errors[0].startsWith(
                     QStringLiteral("Serial port %1 closed after a read error: ").arg(pty.path)),
                 qPrintable(ui.errors[0]));
        QVERIFY(comm().openButton->isEnabled());
        QVERIFY(!comm().closeButton->isEnabled());
    }

    void addingAPortThroughTheListsMenu_data() {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("blank");
        QTest::newRow("path given") << true << false;
        QTest::newRow("cancelled") << false << false;
        QTest::newRow("blank") << true << true;
    }
    void addingAPortThroughTheListsMenu() {
        QFETCH(bool, accept);
        QFETCH(bool, blank);
        Pty pty;
        const int before = comm().portCombo->count();
        // Triggering the action blocks in a modal dialog, so the answer has to be queued
        // beforehand. The zero timer fires in the dialog's own event loop, when the dialog is
        // already the active modal widget.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // The path is entered with a space on each side and must arrive in the list without
            // them. Two spaces alone thus count as no path, the same as cancelling.
            dialog->setTextValue(blank ? QStringLiteral("  ")
                                       : QStringLiteral(" %1 ").arg(pty.path));
            accept ? dialog->accept() : dialog->reject();
        });
        QVERIFY(comm().portCombo->actions().contains(comm().addPortAction));
        comm().addPortAction->trigger();
        QVERIFY(ui.errors.isEmpty());
        if (!accept || blank) {
            QCOMPARE(comm().portCombo->count(), before);
            QVERIFY(!comm().serialPort->isOpen());
            return;
        }
        QCOMPARE(comm().portCombo->count(), before + 1);
        QCOMPARE(comm().portCombo->currentText(), pty.path);
        QVERIFY(comm().serialPort->isOpen());
        // The added port stays in the list when it is read anew.
        comm().GetCom();
        QCOMPARE(comm().portCombo->currentText(), pty.path);
    }

    void closingTheWindowsPortQuietly() {
        Pty pty;
        openOn(pty);
        ui.form().onUsbDebugState();
        pty.write(bytes("AA 00 01"));
        QTest::qWait(20); // read, not yet handed on
        comm().closePortQuietly();
        QVERIFY(!comm().serialPort->isOpen());
        QVERIFY(portIsFree(pty.path));
        comm().closePortQuietly(); // closed already: nothing happens
        // Waits past the time at which the pending chunk would have been handed on, to show that
        // the quiet close dropped it.
        QTest::qWait(250);
        QCOMPARE(ui.logLines(), QStringList{""});
        QVERIFY(ui.errors.isEmpty());
    }

    void closingHandsOnWhatArrived() {
        Pty pty;
        openOn(pty);
        ui.form().onUsbDebugState();
        pty.write(bytes("AA 00 01"));
        // The bytes are at this point read but still held for a possible continuation. Closing
        // with the button must deliver them, in contrast to closePortQuietly(), which discards
        // them.
        QTest::qWait(20);
        ui.click("Button2");
        QTRY_COMPARE(ui.logLines(), QStringList{" AA 00 01"});
    }

    // A command's reply left in the reply text does not hide the card reports
    // behind it: a report that comes while no handler waits begins anew.
    void autoDetectGoesOnAfterACommand() {
        Pty pty;
        openOn(pty);
        ui.form().onAutoDetectState();
        ui.form().road().run(systemcommands::readAddress());
        QVERIFY(!ui.form().receivedHex().isEmpty()); // the command's reply stays
        // Sets aside the entries of the command, so that newLines() below returns just those of
        // the two card reports.
        ui.markLog();
        receive(pty, bytes("AA 01 12 34 56 78"));
        receive(pty, bytes("AA 05 E0 04 01 50 12 34 56 78"));
        QCOMPARE(withoutTimeStamps(ui.newLines()),
                 (QStringList{"检测到S50/S70卡", "卡的ID号码为： 12345678", "", "检测到ISO 15693卡",
                              "卡的ID号码为： E004015012345678", ""}));
        QCOMPARE(ui.form().receivedHex(), QString());
    }

    // Bytes that come while the reader library works are handled after the
    // exchange, behind its entries, as when the exchange held the window up.
    void bytesDuringAnExchangeComeAfterIt() {
        Pty pty;
        openOn(pty);
        ui.form().onUsbDebugState();
        QCOMPARE(ui.control("fault", "slow:600"), 0);
        // The write falls into the 600 ms by which the reader's answer is delayed, so the bytes
        // reach the line in the middle of the exchange.
        QTimer::singleShot(200, [&] { pty.write(bytes("AA 00 01")); });
        ui.form().send(QStringLiteral("83"));
        ui.form().pause(400);
        const QStringList lines = ui.logLines();
        // Guards the indexing below, which needs three entries: the frame sent, the reply and the
        // late bytes.
        QVERIFY2(lines.size() >= 3, qPrintable(lines.join('|')));
        QCOMPARE(lines[0], QStringLiteral("发送...AA00018382BB"));
        QVERIFY2(lines[1].startsWith(QStringLiteral("接收...AA000A00")), qPrintable(lines[1]));
        QCOMPARE(lines[2], QStringLiteral(" AA 00 01"));
        // mid(5) cuts off the label, two Chinese characters and three dots, and leaves the reply's
        // hex digits. The late bytes must follow them in the reply text, just as they do in the
        // log.
        QCOMPARE(ui.form().receivedHex(), lines[1].mid(5) + QStringLiteral("AA0001"));
    }
};

// The macro supplies main() with a QApplication, which the widgets need. The moc file is included
// after it because a class with Q_OBJECT defined in a .cpp file needs its generated code in the
// same file.
QTEST_MAIN(SerialTest)
#include "test_serial.moc"
