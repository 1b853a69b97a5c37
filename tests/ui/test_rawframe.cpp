// The raw frame panel: frames sent as typed, auto-send at the panel's
// period, the memo saved and loaded as text lines.
#include "uitest.h"

#include "errorbox.h"
#include "groupwindow.h"
#include "operationlog.h"
#include "pagecontrol.h"
#include "rawframe.h"
#include "rawframelines.h"
#include "smallfs.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTabBar>
#include <QTime>
#include <QTimer>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Milliseconds of the day of each frame written in a wire trace file.
QList<int> writeTimes(const QString &tracePath) {
    // A trace line starts with a 12-character time, then " > " for a frame sent: "10:00:00.250 >
    // AA" gives 36000250. A file that can't be opened gives an empty list, which the callers' size
    // checks turn into a failure.
    QList<int> times;
    QFile file(tracePath);
    if (!file.open(QIODevice::ReadOnly))
        return times;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.mid(12, 3) == " > ")
            times << QTime::fromString(QString::fromLatin1(line.left(12)), "HH:mm:ss.zzz")
                         .msecsSinceStartOfDay();
    return times;
}

QByteArray gb18030(const QString &text) {
    // Chosen by name because GB18030 is not among the encodings Qt lists in
    // QStringConverter::Encoding.
    QStringEncoder encode("GB18030");
    return encode(text);
}

QString fromGb18030(const QByteArray &bytes) {
    QStringDecoder decode("GB18030");
    return decode(bytes);
}

} // namespace

// Works the raw frame panel in its own window and checks the frames that reach a virtual reader,
// the log, the errors shown and the files written or read. The sending tests compare the wire
// trace, some of them with the times from a trace file. The file tests go through a handler that
// stands in for the file dialog, notes the call in dialogs and returns answer, so a test sets
// answer before it clicks a file button. init() renews the window, the folder and both of these
// members, and cleanup() removes the handler, which refers to this object.
class RawFrameTest : public QObject {
    Q_OBJECT
    UiFixture ui;
    // Replaced in init(), which deletes the previous test's folder with its files.
    std::unique_ptr<QTemporaryDir> folder;
    QStringList dialogs;
    // Path the dialog gives back; empty stands for a cancelled dialog.
    QString answer;

    // Fetched anew at each use, because reset() in init() brings a new window and a kept reference
    // would not follow it.
    RawFramePanel &panel() { return *ui.form().rawFrame(); }
    // Takes raw text with its line breaks, so a test can split a frame over two lines.
    void setMemo(const QString &text) { panel().framesMemo->setPlainText(text); }

private slots:
    void init() {
        ui.reset();
        folder = std::make_unique<QTemporaryDir>();
        dialogs.clear();
        answer.clear();
        FileDialog::setHandler([this](const FileDialog &d) {
            // Title, filter and proposed name go into one string, so a single comparison covers
            // the whole dialog.
            dialogs << d.title + QLatin1Char('|') + d.filter + QLatin1Char('|') + d.fileName();
            return answer;
        });
        // The operator works the panel in its own window.
        ui.child<QAction>("GroupBox5Item")->trigger();
    }
    void cleanup() { FileDialog::setHandler({}); }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        QTest::newRow("Edit6") << "Edit6" << QRect(69, 84, 51, 21) << "1000";
        QTest::newRow("Button3") << "Button3" << QRect(24, 120, 75, 25) << "发送数据";
        QTest::newRow("Button6") << "Button6" << QRect(116, 120, 75, 25) << "载入数据";
        QTest::newRow("Button5") << "Button5" << QRect(214, 120, 75, 25) << "另存为";
        QTest::newRow("Button7") << "Button7" << QRect(313, 120, 89, 25) << "清空发送框";
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        auto *w = ui.child<QWidget>(name.toLatin1().constData());
        // geometry() is relative to the parent, so the places in the table hold only inside this
        // group box.
        QCOMPARE(w->parentWidget(), panel().panelGroup);
        QCOMPARE(w->geometry(), place);
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            QCOMPARE(edit->text(), text);
        else
            QCOMPARE(qobject_cast<QAbstractButton *>(w)->text(), text);
        // The caption fits its button.
        if (auto *button = qobject_cast<QPushButton *>(w))
            QVERIFY(button->fontMetrics().horizontalAdvance(text) + 8 <= place.width());
    }

    void panelAtStart() {
        RawFramePanel &p = panel();
        QCOMPARE(p.panelGroup->title(), QStringLiteral("发送信息"));
        QCOMPARE(p.framesMemo->geometry(), QRect(8, 16, 425, 57));
        QCOMPARE(p.framesMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(p.memoLines(), QStringList{"AA 00 03 85 01 78 ff BB"});
        QCOMPARE(p.autoSendBox->text(), QStringLiteral("自动发送"));
        QCOMPARE(p.autoSendBox->pos(), QPoint(213, 88));
        QVERIFY(!p.autoSendBox->isChecked());
        // The blanks after the second text are part of the label, and the comparison below is
        // exact.
        const std::pair<QString, QPoint> labels[] = {{"周期：", {21, 92}},
                                                     {"毫秒      ", {125, 92}}};
        for (const auto &[text, pos] : labels) {
            QLabel *found = nullptr;
            for (QLabel *l : p.panelGroup->findChildren<QLabel *>())
                if (l->text() == text)
                    found = l;
            QVERIFY2(found, qPrintable(text));
            QCOMPARE(found->pos(), pos);
        }
        // Back on page 0, hidden, once its window closes.
        ui.form().groupWindow(p.panelGroup)->close();
        QCOMPARE(p.panelGroup->parentWidget(), ui.form().outputFormatSheet);
        QCOMPARE(p.panelGroup->geometry(), QRect(16, 496, 441, 153));
        QVERIFY(p.panelGroup->isHidden());
    }

    void defaultMemoGoesOutAndThePeriodIsWaited() {
        QElapsedTimer clock;
        clock.start();
        ui.click("Button3");
        // The click returns after the wait, so the time around it measures the period of 1000 ms,
        // with 10 ms allowed for timer tolerance.
        QVERIFY(clock.elapsed() >= 990);
        // The memo holds "ff" in lower case and the trace shows the byte. It is the check byte: 00
        // ^ 03 ^ 85 ^ 01 ^ 78 = FF.
        QCOMPARE(ui.trace('>'), QStringList{"AA 00 03 85 01 78 FF BB"});
        // The reply is kept as the reply text; nothing reaches the log.
        QCOMPARE(ui.trace('<').size(), 1);
        // receivedHex() holds the digits without the blanks that the trace puts between bytes.
        QCOMPARE(ui.form().receivedHex(), ui.trace('<').value(0).remove(QLatin1Char(' ')));
        QCOMPARE(ui.logLines(), QStringList{""});
    }

    void memoSentAsTyped_data() {
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("log");
        // Line breaks do not separate frames: both lines are joined and go out as one.
        QTest::newRow("two lines, one frame")
            << "AA 00 01\n83 82 BB" << QStringList{"AA 00 01 83 82 BB"} << QStringList{""};
        // 13 digits make 6 bytes, and the 7 left without a partner is not sent.
        QTest::newRow("odd digit dropped")
            << "AA 00 01 83 82 BB 7" << QStringList{"AA 00 01 83 82 BB"} << QStringList{""};
        // zz is skipped and the remaining digits 12345 give 12 34. No start, length or check byte
        // is demanded of the text.
        QTest::newRow("not a valid frame, sent all the same")
            << "12 34 zz 5" << QStringList{"12 34"} << QStringList{""};
        // 510 digits are 255 bytes and still go out; the 512 digits of the next row are 256 bytes
        // and send nothing, rather than a shortened frame.
        QTest::newRow("255 bytes go out")
            << QString(255 * 2, QLatin1Char('A'))
            << QStringList{QStringList(255, QStringLiteral("AA")).join(QLatin1Char(' '))}
            << QStringList{""};
        QTest::newRow("256 bytes refused with one entry")
            << QString(256 * 2, QLatin1Char('A')) << QStringList{}
            << QStringList{"命令帧超过255字节，未发送...."};
    }
    void memoSentAsTyped() {
        QFETCH(QString, memo);
        QFETCH(QStringList, written);
        QFETCH(QStringList, log);
        setMemo(memo);
        // With period 0 the click comes back without the 1000 ms wait of the start value.
        panel().periodEdit->setText(QStringLiteral("0"));
        ui.click("Button3");
        QCOMPARE(ui.trace('>'), written);
        QCOMPARE(ui.logLines(), log);
        QVERIFY(ui.errors.isEmpty());
    }

    void replyTextIsNotCleared() {
        ui.form().appendReceivedHex(QStringLiteral("AA00"));
        // With no reply arriving, the text could change only if sending cleared it, and it does
        // not.
        QCOMPARE(ui.control("fault", "silent"), 0);
        panel().periodEdit->setText(QStringLiteral("0"));
        ui.click("Button3");
        QCOMPARE(ui.trace('>').size(), 1);
        QCOMPARE(ui.form().receivedHex(), QStringLiteral("AA00"));
    }

    void debugStateEchoesTheExchange() {
        // In this state the sent and received frames go to the log as hex without blanks; without
        // it the same memo logs nothing.
        ui.form().onUsbDebugState();
        setMemo(QStringLiteral("AA 00 01\n83 82 BB"));
        panel().periodEdit->setText(QStringLiteral("0"));
        ui.click("Button3");
        QCOMPARE(ui.logLines().value(0), QStringLiteral("发送...AA00018382BB"));
        QVERIFY(ui.logLines().value(1).startsWith(QStringLiteral("接收...AA00")));
    }

    void periodNotAnInteger() {
        // The number is read after the frame has gone out, so a bad period still sends, then
        // raises the error and skips the wait.
        panel().periodEdit->setText(QStringLiteral("1 s"));
        QElapsedTimer clock;
        clock.start();
        ui.click("Button3");
        QVERIFY(clock.elapsed() < 500);    // no wait
        QCOMPARE(ui.trace('>').size(), 1); // sent before the period was read
        QCOMPARE(ui.errors, QStringList{"'1 s' is not a valid integer value"});
    }

    void autoSendEndsAtABadPeriodWithItsBoxTicked() {
        panel().periodEdit->setText(QStringLiteral("abc"));
        ui.click("CheckBox3");
        QCOMPARE(ui.errors, QStringList{"'abc' is not a valid integer value"});
        // The error ends the loop but does not untick the box, so a ticked box is no proof that
        // frames are still being sent.
        QVERIFY(panel().autoSendBox->isChecked());
        QTest::qWait(200);
        QCOMPARE(ui.trace('>').size(), 1);
    }

    void autoSendRepeatsAtItsPeriodUntilUnticked() {
        const QString trace = folder->filePath(QStringLiteral("trace.txt"));
        QCOMPARE(ui.control("trace", QFile::encodeName(trace).constData()), 0);
        panel().periodEdit->setText(QStringLiteral("100"));
        // The timer has to be set first, since the click after it stays in the sending loop; this
        // second click unticks the box and lets the first one return.
        QTimer::singleShot(650, [this] { ui.click("CheckBox3"); });
        ui.click("CheckBox3"); // the loop runs inside this click
        QVERIFY(!panel().autoSendBox->isChecked());
        // Each frame one period after the one before.
        const QList<int> times = writeTimes(trace);
        // At 100 ms a frame, 650 ms hold about 7; the range 4 to 8 leaves room for a slow machine.
        QVERIFY2(times.size() >= 4 && times.size() <= 8, qPrintable(QString::number(times.size())));
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] >= 95,
                     qPrintable(QString::number(times[i] - times[i - 1])));
        // Three periods, so a loop still running would have added frames.
        QTest::qWait(300);
        QCOMPARE(writeTimes(trace).size(), times.size());
    }

    void autoSendWithoutRepliesWaitsTwice() {
        // With no reply the waitForReply after each send waits its full period too.
        const QString trace = folder->filePath(QStringLiteral("trace.txt"));
        QCOMPARE(ui.control("trace", QFile::encodeName(trace).constData()), 0);
        QCOMPARE(ui.control("fault", "silent"), 0);
        panel().periodEdit->setText(QStringLiteral("100"));
        QTimer::singleShot(700, [this] { panel().autoSendBox->setChecked(false); });
        panel().autoSendBox->setChecked(true);
        const QList<int> times = writeTimes(trace);
        QVERIFY2(times.size() >= 2 && times.size() <= 4, qPrintable(QString::number(times.size())));
        // The send waits 100 ms and waitForReply another 100, so frames are 200 ms apart, less 5
        // ms tolerance; 700 ms hold about 4 of them.
        for (int i = 1; i < times.size(); ++i)
            QVERIFY(times[i] - times[i - 1] >= 195);
    }

    void pageChangeUnticksAutoSend() {
        MainWindow &f = ui.form();
        // Starts away from page 0, so that the click on tab 0 is a real page change.
        f.onShowMifarePage();
        panel().periodEdit->setText(QStringLiteral("50"));
        // The click on the tab comes from inside the loop that setChecked(true) below starts, and
        // that call returns once the page change has unticked the box.
        QTimer::singleShot(300, [&f] {
            QTabBar *tabs = f.pageControl->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        });
        panel().autoSendBox->setChecked(true);
        QVERIFY(!panel().autoSendBox->isChecked());
        QCOMPARE(f.pageControl->activePageIndex(), 0);
        const int sent = ui.trace('>').size();
        QVERIFY(sent >= 2);
        QTest::qWait(150);
        QCOMPARE(ui.trace('>').size(), sent);
    }

    void clearMemo() {
        ui.click("Button7");
        QVERIFY(panel().framesMemo->toPlainText().isEmpty());
        // An empty memo counts as no lines, not as one empty line; saving depends on the
        // difference.
        QVERIFY(panel().memoLines().isEmpty());
    }

    void saveAndLoadGiveBackTheLines_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("frames") << QStringList{"AA 00 01 83 82 BB", "AA 00 03 85 01 78 ff BB"};
        QTest::newRow("Chinese, blanks, an empty line")
            << QStringList{"发送 数据  ", "", "  读卡器", "末行"};
        // One empty line is saved as CR LF and an empty memo as zero bytes, so loading can tell
        // them apart.
        QTest::newRow("one empty line") << QStringList{""};
        QTest::newRow("empty memo") << QStringList{};
    }
    void saveAndLoadGiveBackTheLines() {
        QFETCH(QStringList, lines);
        panel().setMemoLines(lines);
        answer = folder->filePath(QStringLiteral("frames.txt"));
        ui.click("Button5");
        QFile file(answer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is UTF-8 without a byte-order mark, with CR LF after the last line too.
        QByteArray expected;
        for (const QString &line : lines)
            expected += line.toUtf8() + "\r\n";
        QCOMPARE(file.readAll(), expected);
        // Emptied first, so the lines compared below must come from the file.
        ui.click("Button7");
        ui.click("Button6");
        QCOMPARE(panel().memoLines(), lines);
        QCOMPARE(dialogs, (QStringList{"保存接收数据！|文本文件(.txt)|*.txt|",
                                       "载入数据！|文本文件(.txt)|*.txt|"}));
        QVERIFY(ui.errors.isEmpty());
        // Each dialog proposes the name chosen last.
        answer.clear();
        // answer is empty now, so both dialogs are cancelled, but the names they propose are still
        // recorded.
        ui.click("Button5");
        ui.click("Button6");
        QCOMPARE(
            dialogs.mid(2),
            (QStringList{"保存接收数据！|文本文件(.txt)|*.txt|" + folder->filePath("frames.txt"),
                         "载入数据！|文本文件(.txt)|*.txt|" + folder->filePath("frames.txt")}));
    }

    void fileLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("UTF-8, CR LF")
            << QByteArray("发送\r\nAA BB\r\n") << QStringList{"发送", "AA BB"};
        // The mark is dropped and does not become part of the first line.
        QTest::newRow("UTF-8 with a byte-order mark")
            << QByteArray("\xEF\xBB\xBF读卡\n") << QStringList{"读卡"};
        QTest::newRow("GB18030") << gb18030(QStringLiteral("载入数据\r\n发送信息\r\n"))
                                 << QStringList{"载入数据", "发送信息"};
        QTest::newRow("GB18030 without a final break")
            << gb18030(QStringLiteral("AA 00\r\n周期")) << QStringList{"AA 00", "周期"};
        // LF and a lone CR both end a line, and the last line needs no break, so this gives three
        // lines.
        QTest::newRow("LF and lone CR") << QByteArray("a\nb\rc") << QStringList{"a", "b", "c"};
        QTest::newRow("empty lines kept")
            << QByteArray("\r\n\r\nx\r\n") << QStringList{"", "", "x"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        // E5 8F begins a three-byte UTF-8 character whose last byte is missing, so the whole text
        // is taken as GB18030, not just its end.
        QTest::newRow("UTF-8 cut off at the end is not UTF-8")
            << QByteArray("AB\xE5\x8F") << QStringList{fromGb18030("AB\xE5\x8F")};
    }
    void fileLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(rawframe::fileLines(bytes), lines);
    }

    void loadGb18030File() {
        const QString path = folder->filePath(QStringLiteral("gb.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(gb18030(QStringLiteral("AA 00 01 83 82 BB\r\n卡号\r\n")));
        // Closed so that the bytes are written out before the panel opens the file.
        file.close();
        answer = path;
        ui.click("Button6");
        QCOMPARE(panel().memoLines(), (QStringList{"AA 00 01 83 82 BB", "卡号"}));
    }

    void fileErrorsKeepTheMemo_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("load a missing file")
            << "Button6"
            << "/nonexistent-folder/frames.txt"
            << "Cannot open file \"/nonexistent-folder/frames.txt\". No such file or directory";
        QTest::newRow("save into a missing folder")
            << "Button5"
            << "/nonexistent-folder/frames.txt"
            << "Cannot create file \"/nonexistent-folder/frames.txt\". No such file or directory";
    }
    void fileErrorsKeepTheMemo() {
        QFETCH(QString, button);
        QFETCH(QString, path);
        QFETCH(QString, error);
        setMemo(QStringLiteral("保留\nAA BB"));
        answer = path;
        ui.click(button.toLatin1().constData());
        QCOMPARE(ui.errors, QStringList{error});
        // A memo emptied before the file was known to open would be lost here.
        QCOMPARE(panel().memoLines(), (QStringList{"保留", "AA BB"}));
    }

    // "另存为" on a full disk leaves the old file whole; "载入数据" reads
    // regular files of a text file's size only, and refuses the rest at once.
    void saveAsOnAFullDisk() {
        const QString full = folder->filePath(QStringLiteral("full"));
        QVERIFY(QDir().mkdir(full));
        // mount() returns the reason it failed, or an empty string; the test is skipped where such
        // a mount is not possible.
        const std::string why = smallfs::mount(full.toStdString(), 64 * 1024);
        if (!why.empty())
            QSKIP(why.c_str());
        answer = full + QStringLiteral("/frames.txt");
        QFile old(answer);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("AA 00 01 83 82 BB\r\n");
        old.close();
        // Uses up the free space once the old file is in place, so it is the save that runs out of
        // room.
        QVERIFY(smallfs::fill(full.toStdString()));
        // 60000 characters, far more than the 19 bytes of the old file, so reusing its space would
        // not be enough.
        setMemo(QString(60000, QLatin1Char('A')));
        ui.click("Button5");
        // Read before the file system is detached and compared after it: a failing QCOMPARE leaves
        // the function at once and would leave the mount behind.
        QFile kept(answer);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray bytes = kept.readAll();
        kept.close();
        ::umount2(QFile::encodeName(full).constData(), MNT_DETACH);
        QCOMPARE(ui.errors, QStringList{QStringLiteral("Cannot write file \"%1\". No space left on "
                                                       "device")
                                            .arg(answer)});
        QCOMPARE(bytes, QByteArray("AA 00 01 83 82 BB\r\n"));
    }
    void loadRefusesWhatIsNoTextFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file (a FIFO)";
        QTest::newRow("link to /dev/zero") << "zero"
                                           << "not a regular file (a character device)";
        QTest::newRow("sparse 3 GB") << "sparse"
                                     << "3221225472 bytes, more than the limit of 1 MiB";
    }
    void loadRefusesWhatIsNoTextFile() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        answer = folder->filePath(kind);
        const QByteArray local = QFile::encodeName(answer);
        if (kind == QLatin1String("fifo")) {
            // Opening a FIFO for reading normally blocks until a writer comes, so the panel must
            // find out the kind of file without waiting for one.
            QCOMPARE(::mkfifo(local.constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            // The link has to be followed: the expected reason names the character device, not a
            // link.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), answer));
        } else {
            QFile sparse(answer);
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            // 3 << 30 is 3221225472, too large for a 32-bit int, hence the LL. resize() writes no
            // data, so the file can stay sparse.
            QVERIFY(sparse.resize(3LL << 30));
        }
        setMemo(QStringLiteral("保留"));
        QElapsedTimer clock;
        clock.start();
        ui.click("Button6");
        // A wide margin for a refusal, which has no contents to read.
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(ui.errors,
                 QStringList{QStringLiteral("Cannot open file \"%1\". %2").arg(answer, reason)});
        QCOMPARE(panel().memoLines(), QStringList{"保留"});
    }

    void loadCancelledKeepsTheMemo() {
        setMemo(QStringLiteral("AA"));
        // init() left answer empty, which the panel takes as a cancel.
        ui.click("Button6");
        // The dialog was shown once, so the unchanged memo comes from the cancel and not from a
        // click that did nothing.
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(panel().memoLines(), QStringList{"AA"});
    }
};

QTEST_MAIN(RawFrameTest)
#include "test_rawframe.moc"
