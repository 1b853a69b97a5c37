// rfidctl and the window speak with the same texts: for the same reply, a
// command's lines on standard output are the lines its button writes into
// the operation log (the ISO 15693 UID of system information aside, which
// rfidctl gives most significant byte first).
#include "uitest.h"

#include "pagecontrol.h"

#include <QProcess>

// Runs each row of sameLines_data twice on the same canned reply: once by a button of the window,
// once by an rfidctl process of its own. The window's virtual reader takes the fault through
// ui.control, the process takes it from its environment. The button's log lines are then what the
// process must print, so no row spells out the expected text.
class RfidctlWindowTest : public QObject {
    Q_OBJECT
    UiFixture ui;

    QStringList rfidctl(const QStringList &arguments, const QByteArray &fault) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RFID_READER"), QStringLiteral("virtual"));
        // The fault set with ui.control does not carry over to another process, so it is passed
        // again here; delay_us=0 leaves out the link time.
        env.insert(QStringLiteral("RFID_VIRTUAL"),
                   QStringLiteral("delay_us=0,fault=") + QString::fromLatin1(fault));
        env.remove(QStringLiteral("RFID_READER_TRACE"));
        p.setProcessEnvironment(env);
        // rfidctl is looked for beside the test program, so both must be built into one directory.
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/rfidctl"), arguments);
        // After 20 s the one line returned makes the comparison fail with the reason in it;
        // QProcess kills the child when p goes.
        if (!p.waitForFinished(20000))
            return {QStringLiteral("rfidctl did not finish")};
        QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
        // "a\nb\n" splits into "a", "b" and "", and the last is dropped. Empty output still splits
        // into one empty string, so there is an entry to remove.
        lines.removeLast(); // after the last line break
        return lines;
    }

private slots:
    void init() { ui.reset(); }

    void sameLines_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("fault");
        const QString key = QStringLiteral("5C 3E 91 07 D4 6A");
        QTest::newRow("format read") << 0 << "Button25" << QStringList{"format", "get"}
                                     << rawReply("00 00 0F 01 00 00 01 01 01 2B");
        QTest::newRow("serial read") << 1 << "Button14" << QStringList{"system", "serial"}
                                     << rawReply("00 05 11 22 33 44 55 66 77 88");
        QTest::newRow("address read, failure")
            << 1 << "Button4" << QStringList{"system", "address"} << rawReply("01 83");
        QTest::newRow("block read")
            << 2 << "Button8"
            << QStringList{"mifare", "read", "--block", "10", "--count", "4", "--key", key}
            << rawReply("00 3A7C91E5 00112233445566778899AABBCCDDEEFF");
        QTest::newRow("card number, short")
            << 2 << "Button29" << QStringList{"mifare", "uid"} << rawReply("00 01 3A7C");
        // The check byte is right (00^02^02^83 = 83); it is the status 02, neither 00 nor 01, that
        // makes this a lost packet.
        QTest::newRow("halt, lost packet")
            << 2 << "Button16" << QStringList{"mifare", "halt"} << QByteArray("raw:AA0002028383BB");
        QTest::newRow("ultralight read")
            << 3 << "Button18" << QStringList{"ultralight", "read", "--page", "0"}
            << rawReply("00 5E31A7C2 094B868888000000 00000000 "
                        "00000000 5E31A7C2094B86");
        QTest::newRow("send data") << 4 << "Button36" << QStringList{"typeb", "send", "05 00 00"}
                                   << rawReply("00 5041300A10003C5E02008171");
        QTest::newRow("send data, English failure")
            << 4 << "Button36" << QStringList{"typeb", "send", "05 00 00"} << rawReply("01 8F");
        // Both UIDs come low byte first. sameLines swaps nothing for this row, so window and
        // rfidctl must print them in the same order.
        QTest::newRow("inventory") << 5 << "Button37" << QStringList{"iso15693", "inventory"}
                                   << rawReply("00 02 0000785634120001 04E0 00004D3C2B1A000007E0");
        // The UID bytes here are repeated, as sent and reversed, in sameLines; change them in both
        // places.
        QTest::newRow("system information") << 5 << "Button48" << QStringList{"iso15693", "info"}
                                            << rawReply("00 00 0F 78563412000104E0 08 06 1B03 01");
        QTest::newRow("no reply") << 5 << "Button49"
                                  << QStringList{"iso15693", "security", "--block",
                                                 "00",       "--count",  "05"}
                                  << QByteArray("silent");
    }
    void sameLines() {
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, fault);
        ui.form().pageControl->setActivePageIndex(page);
        QCOMPARE(ui.control("fault", fault.constData()), 0);
        QStringList window = ui.linesOf(button.toLatin1().constData());
        // Without this, a button that logs nothing would match a command that prints nothing.
        QVERIFY(!window.isEmpty());
        // The one difference: rfidctl gives the ISO 15693 UID most significant
        // byte first, as all its other UIDs; the page shows it as the tag sends it.
        if (arguments == QStringList{"iso15693", "info"})
            window.replaceInStrings(QStringLiteral("78563412000104E0"),
                                    QStringLiteral("E004010012345678"));
        QCOMPARE(withoutTimeStamps(rfidctl(arguments, fault)), window);
    }
};

QTEST_MAIN(RfidctlWindowTest)
#include "test_rfidctl_window.moc"
