// The operation log: its line rules, capacity, popup menu, the operator's
// edits, and "保存" as a rich-text document read back by a real RTF reader.
#include "uitest.h"

#include "errorbox.h"
#include "operationlog.h"
#include "operationloglines.h"
#include "smallfs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTimer>

#include <sys/mount.h>

namespace {

// The text an RTF reader gets out of a file: unrtf's HTML output, one line
// per paragraph. Its HTML output collapses runs of blanks.
QStringList readBack(const QString &path) {
    QProcess unrtf;
    unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), path});
    // Also false when the program cannot be started or takes over ten seconds. The failure comes
    // back as a line of text, so the caller's comparison shows it.
    if (!unrtf.waitForFinished(10000) || unrtf.exitCode() != 0)
        return {QStringLiteral("unrtf failed")};
    QString html = QString::fromUtf8(unrtf.readAllStandardOutput());
    const int body = html.indexOf(QLatin1String("<body>"));
    // "<body>" is six characters long. With it at 20 and "</body>" at 50 this takes 50 - 20 - 6 =
    // 24 characters from 26 on.
    html = html.mid(body + 6, html.indexOf(QLatin1String("</body>")) - body - 6);
    // Line ends of the HTML source mean nothing and have to go before each <br> becomes "\n", or
    // they would count as paragraphs.
    html.remove(QLatin1Char('\n'));
    html.replace(QLatin1String("<br>"), QLatin1String("\n"));
    // Tags go while a "<" of the text itself is still "&lt;". Decoded first, the "<tag>" of a
    // saved line would be removed as markup.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    html.remove(tag);
    // Decimal entities, for example "&#21457;" for 发. The loop copies the text between two
    // matches, then the decoded character; "at" is the end of the last match.
    static const QRegularExpression entity(QStringLiteral("&#(\\d+);"));
    QString text;
    int at = 0;
    for (auto m = entity.globalMatch(html); m.hasNext();) {
        const auto match = m.next();
        text += html.mid(at, match.capturedStart() - at);
        text += QChar(match.captured(1).toInt());
        at = match.capturedEnd();
    }
    // The text after the last entity, or all of it when there was none.
    text += html.mid(at);
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    // Last of the named entities: "&amp;lt;" has to end as "&lt;", which was literal text, and not
    // as "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Removes one empty string at most, so an empty last line of the log itself stays.
    if (lines.last().isEmpty())
        lines.removeLast(); // after the last paragraph's break
    return lines;
}

// Brings the log's own lines to the form readBack() gives, where "a    b" has become "a b".
QStringList collapseBlanks(QStringList lines) {
    static const QRegularExpression blanks(QStringLiteral(" {2,}"));
    for (QString &line : lines)
        line.replace(blanks, QStringLiteral(" "));
    return lines;
}

} // namespace

// Feeds entries to the form and checks them in three places: ui.logLines(), which counts entries
// not yet on screen, the log's document, which gets them later, and the saved file. Menu items are
// triggered by object name. Saving asks the FileDialog handler set in init() instead of opening a
// dialog, except in realSaveDialog().
class LogTest : public QObject {
    Q_OBJECT
    UiFixture ui;
    // A new one for each test; replacing the pointer deletes the folder of the test before.
    std::unique_ptr<QTemporaryDir> folder;
    QString inFolder(const QString &name) const { return folder->filePath(name); }
    // Plain names without the path. Folders and hidden files are left out.
    QStringList filesInFolder() const { return QDir(folder->path()).entryList(QDir::Files); }
    // What the file dialog handler was shown, and what it answers.
    QStringList dialogs;
    // Read when the handler runs, so a test sets it before it triggers the save. Left empty, it
    // means the dialog was cancelled.
    QString answer;

    OperationLog *log() { return ui.form().log(); }
    void trigger(const char *item) { ui.child<QAction>(item)->trigger(); }

private slots:
    void init() {
        ui.reset();
        folder = std::make_unique<QTemporaryDir>();
        dialogs.clear();
        answer.clear();
        FileDialog::setHandler([this](const FileDialog &d) {
            dialogs << d.title + QLatin1Char('|') + d.filter + QLatin1Char('|') + d.fileName();
            return answer;
        });
    }
    // The handler holds a pointer to this object and is kept outside it, so it must not stay
    // behind.
    void cleanup() { FileDialog::setHandler({}); }

    void lookOfTheLog() {
        QCOMPARE(log()->font().pixelSize(), 13);
        QCOMPARE(log()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(log()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!log()->isReadOnly());
        QVERIFY(log()->toPlainText().isEmpty());
        // The selection stays visible when the log loses the focus.
        const QPalette p = log()->palette();
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight),
                 p.color(QPalette::Active, QPalette::Highlight));
    }

    // Each entry starts a line of its own, and a CR LF at its end opens one more: "a\r\n" then "b"
    // gives "a", "", "b".
    void lineRules_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << QStringList{"a"} << QStringList{"a"};
        QTest::newRow("each entry a new line") << QStringList{"a", "b"} << QStringList{"a", "b"};
        QTest::newRow("CR LF gives an empty line after")
            << QStringList{"a\r\n", "b"} << QStringList{"a", "", "b"};
        QTest::newRow("CR LF alone") << QStringList{"a", "\r\n"} << QStringList{"a", "", ""};
        // An entry of "\r" alone is one empty line, where "\r\n" alone makes two. Inside a text,
        // as in "c\rd" below, the CR does break the line.
        QTest::newRow("lone CR an empty line")
            << QStringList{"a", "\r", "b"} << QStringList{"a", "", "b"};
        QTest::newRow("breaks inside an entry")
            << QStringList{"a\r\nb\nc\rd"} << QStringList{"a", "b", "c", "d"};
        QTest::newRow("Chinese and trailing blanks")
            << QStringList{"系统地址为 : 00   ", "卡不存在....\r\n"}
            << QStringList{"系统地址为 : 00   ", "卡不存在....", ""};
        QTest::newRow("empty entry") << QStringList{"a", "", "b"} << QStringList{"a", "", "b"};
    }
    void lineRules() {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, lines);
        ui.form().addEntries(entries);
        QCOMPARE(ui.logLines(), lines);
    }

    void popupMenuItems() {
        QStringList items;
        // Object names are listed along with the texts because the other tests reach the items by
        // those names.
        for (QAction *a : ui.form().logMenu->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + ':' + a->text());
        QCOMPARE(items, (QStringList{"MenuItem1:清空", "MenuItem2:保存", "-", "N15:撤消",
                                     "N20:全选", "-", "N17:剪切", "N18:复制", "N19:粘贴..."}));
        QCOMPARE(log()->contextMenuPolicy(), Qt::CustomContextMenu);
        bool shown = false;
        // aboutToShow comes before the menu is visible, so the close waits for the next turn of
        // the event loop. Without it the menu would stay open.
        connect(ui.form().logMenu, &QMenu::aboutToShow, this, [&] {
            shown = true;
            QTimer::singleShot(0, ui.form().logMenu, &QMenu::close);
        });
        // With the custom policy the widget only emits this signal on a right click, so emitting
        // it stands for the click.
        emit log()->customContextMenuRequested(QPoint(10, 10));
        QTRY_VERIFY(shown);
    }

    void fullLogStopsTheHandlerAndClearingMakesRoom() {
        // An entry of 1000 characters takes 1002 with its line break: after the first, 1500 - 1002
        // = 498 are left, too few for the second.
        ui.fillLog(1500); // room for one more 1000-character entry, not two
        const int before = ui.logLines().size();
        auto *button = new QPushButton(&ui.form());
        bool reachedTheEnd = false;
        // addEntry() throws when the log is full. The exception ends the handler, and the click
        // turns it into the error box.
        ui.form().road().onClick(button, [&] {
            ui.form().addEntry(QString(1000, QLatin1Char('y'))); // fits
            ui.form().addEntry(QString(1000, QLatin1Char('z'))); // does not
            reachedTheEnd = true;
        });
        button->click();
        QCOMPARE(ui.errors, QStringList{"RichEdit line insertion error"});
        QVERIFY(!reachedTheEnd);
        // One line more, not two: the refused entry leaves nothing behind, not even its line
        // break.
        QCOMPARE(ui.logLines().size(), before + 1);
        QVERIFY(log()->used() <= OperationLog::kCapacity);
        // "清空": entries fit again and start at the top.
        trigger("MenuItem1");
        QVERIFY(log()->toPlainText().isEmpty());
        ui.form().addEntry(QStringLiteral("第一行"));
        QCOMPARE(ui.logLines(), QStringList{"第一行"});
    }

    // Entries back to back go into the view together, not one by one; what
    // is not on screen yet still counts everywhere, and clearing drops it.
    void entriesBackToBackAreShownTogether() {
        // After a quiet spell an entry shows at the next turn of the event loop.
        ui.form().addEntry(QStringLiteral("first"));
        // Brings the first entry into the document, so that the count of changes below starts from
        // a view with nothing waiting.
        QCoreApplication::processEvents();
        QCOMPARE(log()->document()->firstBlock().text(), QStringLiteral("first"));

        int changes = 0;
        connect(log()->document(), &QTextDocument::contentsChanged, this, [&] { ++changes; });
        for (int i = 0; i < 100; ++i)
            ui.form().addEntry(QStringLiteral("entry %1\r\n").arg(i));
        // The event loop has not run since the first of the hundred entries, so the document is
        // still untouched.
        QCOMPARE(changes, 0);
        // "first" is one line, and each of the 100 entries gives its text and an empty line: 1 +
        // 200. Entry i stands at 1 + 2 * i, so entry 99 is at 199.
        QCOMPARE(ui.logLines().size(), 201);
        QCOMPARE(ui.logLines().at(199), QStringLiteral("entry 99"));
        // 5 for "first", two for each of the 200 line breaks, then 7 characters for "entry 0" to
        // "entry 9" and 8 for "entry 10" to "entry 99": 1195.
        QCOMPARE(log()->used(), 5 + 200 * 2 + 10 * 7 + 90 * 8);
        QTRY_COMPARE(log()->document()->blockCount(), 201);
        QVERIFY(changes <= 2);
        QCOMPARE(ui.logLines().size(), 201);
        // The last block is the empty line after the final CR LF, so the text is in the one
        // before.
        QCOMPARE(log()->document()->lastBlock().previous().text(), QStringLiteral("entry 99"));

        ui.form().addEntry(QStringLiteral("not shown yet"));
        trigger("MenuItem1");
        // Time for an entry still waiting to turn up after all; clearing has to drop it as well as
        // the document.
        QTest::qWait(400);
        QVERIFY(log()->toPlainText().isEmpty());
        // A cleared log still has one line, an empty one.
        QCOMPARE(ui.logLines(), QStringList{QString()});
    }

    // The operator's input and the log's menu items act on every entry,
    // also one added a moment ago.
    void inputAndMenuItemsSeeTheNewestEntry() {
        QClipboard *clipboard = QGuiApplication::clipboard();
        ui.form().addEntry(QStringLiteral("一"));
        ui.form().addEntry(QStringLiteral("二"));
        // Select all, then copy, with no turn of the event loop since the entries: both lines
        // reach the clipboard only if they are put into the document first.
        trigger("N20");
        trigger("N18");
        QCOMPARE(clipboard->text(), QStringLiteral("一\n二"));
        ui.form().addEntry(QStringLiteral("三"));
        // The end of the document has to be after "三" already. If that entry were still waiting,
        // the "!" would land behind "二".
        QTest::keyClick(log(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(log(), QStringLiteral("!"));
        QCOMPARE(ui.logLines(), (QStringList{"一", "二", "三!"}));
    }

    // Characters that would end a block of the document end a line of the
    // entry, so that the log's count and its lines agree with its document.
    void blockBreaksInsideAnEntryEndItsLines() {
        // Four kinds of break: U+2029, LF, CR LF and CR. CR LF counts as one, so the five letters
        // give five lines.
        ui.form().addEntry(QStringLiteral("a\u2029b\nc\r\nd\re"));
        const QStringList lines{"a", "b", "c", "d", "e"};
        QCOMPARE(ui.logLines(), lines);
        const int used = log()->used();
        // Moves the waiting entry into the document. The figures before come from the waiting text
        // and those after from the document, and they must not differ, or the capacity check would
        // drift.
        log()->flush();
        QCOMPARE(log()->used(), used);
        QCOMPARE(ui.logLines(), lines);
        QCOMPARE(log()->document()->blockCount(), 5);
    }

    void capacityCountsLineBreaksAsTwo() {
        // 63,998 characters and one break fill it exactly; one more does not fit.
        ui.form().addEntry(QString(31999, QLatin1Char('a')));
        ui.form().addEntry(QString(31999, QLatin1Char('b')));
        // 31999 + 31999 characters and 2 for the break between them make 64000. The first line has
        // no break before it.
        QCOMPARE(log()->used(), OperationLog::kCapacity);
        // Even an empty entry needs the two characters of its line break.
        QVERIFY_THROWS_EXCEPTION(SystemError, ui.form().addEntry(QString()));
        QCOMPARE(ui.logLines().size(), 2);
    }

    // An entry ends what can be undone: after "next" arrives, undo leaves even the typed text
    // alone. What is typed from then on can be taken back.
    void operatorTypingStaysAndUndoTakesItBack() {
        ui.form().addEntry(QStringLiteral("系统的一行"));
        log()->setFocus();
        // Typing goes in at the cursor, so it has to stand at the end of the line first.
        log()->moveCursor(QTextCursor::End);
        QTest::keyClicks(log(), QStringLiteral(" typed"));
        QCOMPARE(ui.logLines(), QStringList{"系统的一行 typed"});
        ui.form().addEntry(QStringLiteral("next"));
        QCOMPARE(ui.logLines(), (QStringList{"系统的一行 typed", "next"}));
        // Undo never takes away what the system wrote.
        trigger("N15");
        QCOMPARE(ui.logLines(), (QStringList{"系统的一行 typed", "next"}));
        log()->moveCursor(QTextCursor::End);
        QTest::keyClicks(log(), QStringLiteral("!"));
        QCOMPARE(ui.logLines().last(), QStringLiteral("next!"));
        trigger("N15");
        QCOMPARE(ui.logLines(), (QStringList{"系统的一行 typed", "next"}));
    }

    void selectAllCopyCutPaste() {
        QClipboard *clipboard = QGuiApplication::clipboard();
        ui.form().addEntries({QStringLiteral("一"), QStringLiteral("two\r\n")});
        trigger("N20");
        // Qt gives the breaks of a selection as U+2029, while the copied text below has "\n". The
        // final one comes from the empty line that "\r\n" opened.
        QCOMPARE(log()->textCursor().selectedText(), QStringLiteral("一\u2029two\u2029"));
        trigger("N18");
        QCOMPARE(clipboard->text(), QStringLiteral("一\ntwo\n"));
        QCOMPARE(ui.logLines().size(), 3);
        trigger("N17");
        QVERIFY(log()->toPlainText().isEmpty());
        clipboard->setText(QStringLiteral("粘贴的"));
        // The cursor stays behind what was pasted, so the second paste follows the first.
        trigger("N19");
        trigger("N19");
        QCOMPARE(ui.logLines(), QStringList{"粘贴的粘贴的"});
    }

    void rtfMarkup_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("ASCII") << "AA 00" << QByteArray("AA 00\\par");
        QTest::newRow("braces and backslash") << "{a}\\b" << QByteArray("\\{a\\}\\\\b\\par");
        QTest::newRow("Chinese with a fallback") << "发" << QByteArray("\\u21457\\'3f\\par");
        QTest::newRow("above 32767 is negative") << "送" << QByteArray("\\u-28671\\'3f\\par");
        // The blank after \tab ends the control word and is not part of the text. Without it a
        // reader would see the word "tabb".
        QTest::newRow("tab") << "a\tb" << QByteArray("a\\tab b\\par");
        QTest::newRow("empty line") << "" << QByteArray(" \\par");
    }
    void rtfMarkup() {
        QFETCH(QString, line);
        QFETCH(QByteArray, written);
        const QByteArray rtf = operationlog::rtf({line}, log()->font().family(), 10);
        QVERIFY(rtf.startsWith("{\\rtf1\\ansi"));
        QVERIFY(rtf.contains("\\fcharset134 "));
        // \fs counts in half points, so the size 10 passed in becomes 20.
        QVERIFY(rtf.contains("\\fs20")); // 13 pixels are 10 points
        QVERIFY2(rtf.contains(written), rtf.constData());
        QVERIFY(rtf.trimmed().endsWith('}'));
    }

    void saveWritesRtfThatReadsBack_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("txt name, Chinese")
            << "log.txt"
            << QStringList{"发送...AA00020f010CBB", "系统地址为 : 00   09:05:07 PM\r\n",
                           "卡不存在...."};
        // Characters that mean something in RTF or in HTML: they have to survive the escaping on
        // saving and the decoding in readBack().
        QTest::newRow("no extension, markup characters")
            << "log" << QStringList{"{brace} \\back\\slash <tag> & more", "\r", "尾"};
        QTest::newRow("runs of blanks")
            << "blanks.rtf" << QStringList{"操作失败        01:02:03 AM", "a    b"};
    }
    void saveWritesRtfThatReadsBack() {
        if (QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty())
            QSKIP("unrtf is not installed");
        QFETCH(QString, name);
        QFETCH(QStringList, entries);
        ui.form().addEntries(entries);
        answer = inFolder(name);
        trigger("MenuItem2");
        // Nothing after the last bar: no name has been chosen yet, so the dialog proposes none.
        QCOMPARE(dialogs, QStringList{"保存接收数据！|文本文件(.txt)|*.txt|"});
        QVERIFY(ui.errors.isEmpty());
        // Written under the name as chosen, no extension added.
        QVERIFY(QFile::exists(answer));
        // The chosen name and no other: no second file is left next to it.
        QCOMPARE(filesInFolder(), QStringList{name});
        QFile file(answer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("{\\rtf1"));
        QVERIFY(bytes.contains("\\fcharset134"));
        // Compared with the log's lines and not with the entries, since line breaks in an entry
        // make further lines. The blanks are collapsed because the HTML does not keep their runs.
        QCOMPARE(readBack(answer), collapseBlanks(ui.logLines()));
        // The dialog proposes the name chosen last.
        trigger("MenuItem2");
        QCOMPARE(dialogs.last(), "保存接收数据！|文本文件(.txt)|*.txt|" + answer);
    }

    void saveReplacesAnExistingFile() {
        answer = inFolder(QStringLiteral("old.txt"));
        QFile old(answer);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than a short log's document is likely to need, so old bytes would show at the end
        // if the file were written over without being cut.
        old.write(QByteArray(5000, 'o'));
        old.close();
        ui.form().addEntry(QStringLiteral("new"));
        trigger("MenuItem2");
        QFile file(answer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("{\\rtf1"));
        // Eleven "o" in a row can come only from the old content; single ones may well occur in
        // the RTF itself.
        QVERIFY(!bytes.contains('o' + QByteArray(10, 'o')));
    }

    // On a full disk the file that was there stays whole, and the error box
    // gives the system's reason.
    void saveOnAFullDisk() {
        const QString full = inFolder(QStringLiteral("full"));
        QVERIFY(QDir().mkdir(full));
        // Gives an empty string on success, else the reason the file system could not be mounted,
        // which becomes the reason for the skip.
        const std::string why = smallfs::mount(full.toStdString(), 64 * 1024);
        if (!why.empty())
            QSKIP(why.c_str());
        answer = full + QStringLiteral("/old.txt");
        // Written while there is still room; only then does fill() use up the rest.
        QFile old(answer);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'o'));
        old.close();
        QVERIFY(smallfs::fill(full.toStdString()));
        // With about 11 bytes for each Chinese character the document passes 20,000 bytes, so it
        // would not fit even into the 5000 that the old file holds.
        for (int i = 0; i < 200; ++i)
            ui.form().addEntry(QStringLiteral("第 %1 行，保存到满了的盘上").arg(i));
        trigger("MenuItem2");
        QFile kept(answer);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Content and names are read before the unmount takes them away, and compared after it: a
        // failed QCOMPARE returns at once and would leave the file system mounted.
        const QByteArray bytes = kept.readAll();
        kept.close();
        // Hidden files are listed too, so that a half-written temporary file would be noticed.
        const QStringList names = QDir(full).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        ::umount2(QFile::encodeName(full).constData(), MNT_DETACH);
        QCOMPARE(ui.errors, QStringList{QStringLiteral("Cannot write file \"%1\". No space left on "
                                                       "device")
                                            .arg(answer)});
        QCOMPARE(bytes, QByteArray(5000, 'o'));
        QCOMPARE(names, (QStringList{"filler", "old.txt"}));
    }

    void cancelWritesNothing() {
        // The answer is still empty from init(), which the save takes as a cancelled dialog: asked
        // once, no file, no error.
        ui.form().addEntry(QStringLiteral("a"));
        trigger("MenuItem2");
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(filesInFolder().isEmpty());
        QVERIFY(ui.errors.isEmpty());
    }

    void fileErrorsReachTheErrorBox_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("folder missing")
            << "/nonexistent-folder/log.txt"
            << "Cannot create file \"/nonexistent-folder/log.txt\". No such file or directory";
        // This device can be opened but refuses every write, so the message says "write" where the
        // missing folder fails earlier, at "create".
        QTest::newRow("device full") << "/dev/full"
                                     << "Cannot write file \"/dev/full\". No space left on device";
    }
    void fileErrorsReachTheErrorBox() {
        QFETCH(QString, path);
        QFETCH(QString, error);
        ui.form().addEntries({QStringLiteral("保留"), QStringLiteral("kept\r\n")});
        const QStringList before = ui.logLines();
        answer = path;
        trigger("MenuItem2");
        QCOMPARE(ui.errors, QStringList{error});
        // A save that fails leaves the log's lines as they were, so the operator can try another
        // name.
        QCOMPARE(ui.logLines(), before);
        // The window goes on.
        ui.form().addEntry(QStringLiteral("after"));
        QCOMPARE(ui.logLines().last(), QStringLiteral("after"));
    }

    void realSaveDialog() {
        // Without a handler the save opens the real dialog.
        FileDialog::setHandler({});
        ui.form().addEntry(QStringLiteral("经由对话框"));
        const QString path = inFolder(QStringLiteral("dialog.txt"));
        QString title;
        QStringList filters;
        // The trigger below does not return until the dialog is closed, so the timer works from
        // within the dialog's own event loop.
        auto *poll = new QTimer(this);
        // Until the dialog has closed, each tick types the name and presses OK.
        connect(poll, &QTimer::timeout, this, [&] {
            // Null while no modal window is up; the next tick tries again.
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            title = d->windowTitle();
            filters = d->nameFilters();
            // Typed into the name field, as the operator would.
            auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(path);
            // Called by name because accept() is protected in QFileDialog.
            QMetaObject::invokeMethod(d, "accept");
        });
        poll->start(20);
        trigger("MenuItem2");
        // The lambda refers to local variables, so the timer must not outlive this function.
        delete poll;
        QCOMPARE(title, QStringLiteral("保存接收数据！"));
        QCOMPARE(filters, QStringList{"文本文件(.txt) (*.txt)"});
        QVERIFY(QFile::exists(path));
        // The name taken from the real dialog is kept in saveDialog, as with the handler, and can
        // be proposed the next time.
        QCOMPARE(ui.form().saveDialog.fileName(), path);
    }

    void filterTranslation_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("qt");
        QTest::newRow("one pair") << "文本文件(.txt)|*.txt"
                                  << "文本文件(.txt) (*.txt)";
        // Text and patterns alternate between the bars. Qt wants the patterns in brackets with
        // blanks for the semicolons, and ";;" between the pairs.
        QTest::newRow("two pairs, two patterns") << "Text|*.txt;*.log|All|*.*"
                                                 << "Text (*.txt *.log);;All (*.*)";
        QTest::newRow("none") << ""
                              << "";
        // A text without its pattern is no pair and is dropped, which leaves no filter.
        QTest::newRow("pattern missing") << "Text"
                                         << "";
    }
    void filterTranslation() {
        QFETCH(QString, filter);
        QFETCH(QString, qt);
        QCOMPARE(FileDialog::qtFilter(filter), qt);
    }
};

QTEST_MAIN(LogTest)
#include "test_log.moc"
