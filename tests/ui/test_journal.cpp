// The journal: every entry of the log appended to a file as it reaches the
// log, off until chosen, remembered for the next start, errors through the
// error box.
#include "uitest.h"

#include "errorbox.h"
#include "journal.h"
#include "operationlog.h"
#include "settings.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class JournalTest : public QObject {
    Q_OBJECT
    UiFixture ui;
    QTemporaryDir config; // the settings of this test, not the user's
    std::unique_ptr<QTemporaryDir> folder;
    QString answer; // what the save dialog answers
    QStringList dialogs;

    Journal *journal() { return ui.child<Journal>("Journal"); }
    QAction *item(const char *name) { return ui.child<QAction>(name); }
    QString inFolder(const char *name) const { return folder->filePath(QLatin1String(name)); }
    static QByteArray contents(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
    }
    void choose(const QString &path) {
        answer = path;
        item("JournalItem")->trigger();
    }
    // The error boxes queued for after the handler.
    QStringList errorsShown() {
        QCoreApplication::processEvents();
        return ui.errors;
    }

private slots:
    void initTestCase() {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QVERIFY(settings::file().fileName().startsWith(config.path()));
    }
    void init() {
        settings::file().clear();
        ui.reset();
        folder = std::make_unique<QTemporaryDir>();
        answer.clear();
        dialogs.clear();
        FileDialog::setHandler([this](const FileDialog &d) {
            dialogs << d.title + QLatin1Char('|') + d.filter;
            return answer;
        });
    }
    void cleanup() { FileDialog::setHandler({}); }

    void menuItems() {
        QStringList items;
        for (QAction *a : ui.form().findChild<QMenu *>("menuSystem")->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items, (QStringList{"日志文件...", "关闭日志文件", "-", "退出"}));
        QVERIFY(!item("JournalItem")->isChecked());
        QVERIFY(!item("JournalOffItem")->isEnabled());
    }

    void offUntilChosen() {
        QVERIFY(!journal()->isOn());
        ui.form().addEntry(QStringLiteral("一"));
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList{});
        // Cancelled: still off.
        choose(QString());
        QCOMPARE(dialogs, QStringList{"日志文件|文本文件(.txt)|*.txt"});
        QVERIFY(!journal()->isOn());
        QVERIFY(!item("JournalItem")->isChecked());
        QVERIFY(Journal::remembered().isEmpty());
    }

    // Each entry as the log gets it, then "\n", appended to what the file
    // held; the file is complete after every entry.
    void entriesAsTheyReachTheLog() {
        const QString path = inFolder("journal.txt");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("held before\n");
        }
        choose(path);
        QVERIFY(journal()->isOn());
        QVERIFY(item("JournalItem")->isChecked());
        QVERIFY(item("JournalOffItem")->isEnabled());
        QByteArray expected = "held before\n";
        const QString entries[] = {QStringLiteral("读卡成功   09:05:07 PM"),
                                   QStringLiteral("卡号 3A7C91E5\r\n"), QStringLiteral("a\r\nb"),
                                   QStringLiteral("lone\r"), QString()};
        for (const QString &entry : entries) {
            ui.form().addEntry(entry);
            expected += entry.toUtf8() + '\n';
            // Written at once, while the log still holds the entry back.
            QCOMPARE(contents(path), expected);
        }
        // "清空" leaves the journal as it is.
        item("MenuItem1")->trigger();
        QCOMPARE(contents(path), expected);
        ui.form().addEntry(QStringLiteral("after"));
        QCOMPARE(contents(path), expected + "after\n");
        QVERIFY(errorsShown().isEmpty());
    }

    // A command's entries reach the journal in the log's order.
    void aCommandsEntries() {
        const QString path = inFolder("journal.txt");
        choose(path);
        ui.form().onUsbDebugState(); // the debug state echoes both frames too
        ui.markLog();
        ui.click("Button25"); // "读取" of the output format
        const QStringList lines = ui.newLines();
        QVERIFY(lines.size() >= 3);
        QString journalText = QString::fromUtf8(contents(path));
        // Lines of the log: the journal's with its entry ends as line breaks.
        journalText.replace(QLatin1String("\r\n\n"), QLatin1String("\n\n"));
        QCOMPARE(journalText.split(QLatin1Char('\n')).mid(0, lines.size()), lines);
    }

    // What the full log refuses is in the journal: the error box says only
    // that the log is full.
    void refusedByTheFullLog() {
        ui.fillLog(5);
        const QString path = inFolder("journal.txt");
        choose(path);
        auto *button = new QPushButton(&ui.form());
        ui.form().road().onClick(button, [&] {
            ui.form().addEntry(QStringLiteral("不再有位置的一行"));
            ui.form().addEntry(QStringLiteral("never written"));
        });
        button->click();
        QCOMPARE(ui.errors, QStringList{"RichEdit line insertion error"});
        QCOMPARE(contents(path), QStringLiteral("不再有位置的一行\n").toUtf8());
    }

    void rememberedForTheNextStart() {
        const QString path = inFolder("journal.txt");
        choose(path);
        ui.form().addEntry(QStringLiteral("first run"));
        QCOMPARE(Journal::remembered(), path);
        // The next start opens it again and appends.
        ui.reset();
        QVERIFY(!journal()->isOn()); // until the program opens it
        journal()->openRemembered();
        QVERIFY(journal()->isOn());
        QVERIFY(item("JournalItem")->isChecked());
        ui.form().addEntry(QStringLiteral("second run"));
        QCOMPARE(contents(path), QByteArray("first run\nsecond run\n"));
        // Turned off: not written, and not opened at the next start.
        item("JournalOffItem")->trigger();
        QVERIFY(!journal()->isOn());
        QVERIFY(!item("JournalItem")->isChecked());
        QVERIFY(!item("JournalOffItem")->isEnabled());
        ui.form().addEntry(QStringLiteral("not journaled"));
        QVERIFY(Journal::remembered().isEmpty());
        ui.reset();
        journal()->openRemembered();
        QVERIFY(!journal()->isOn());
        QCOMPARE(contents(path), QByteArray("first run\nsecond run\n"));
    }

    void aFileThatCannotBeOpened_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << "missing/journal.txt"
                                        << "No such file or directory";
        QTest::newRow("a folder") << "."
                                  << "Is a directory";
    }
    void aFileThatCannotBeOpened() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString good = inFolder("good.txt");
        choose(good);
        const QString path = QFileInfo(folder->filePath(name)).absoluteFilePath();
        choose(path);
        QCOMPARE(errorsShown(),
                 QStringList{QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason)});
        QVERIFY(!journal()->isOn());
        QVERIFY(!item("JournalItem")->isChecked());
        QVERIFY(Journal::remembered().isEmpty());
        ui.form().addEntry(QStringLiteral("x"));
        QCOMPARE(contents(good), QByteArray());
    }

    // A remembered file that cannot be opened at start (a stick not
    // mounted): said once, no journal for this run, the setting kept and
    // tried again at the next start.
    void aRememberedFileThatCannotBeOpened() {
        const QString path = inFolder("stick/journal.txt");
        settings::file().setValue("journal/file", path);
        settings::file().setValue("reader/device", "virtual:0");
        journal()->openRemembered();
        QCOMPARE(
            errorsShown(),
            QStringList{
                QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(path)});
        QVERIFY(!journal()->isOn());
        QVERIFY(!item("JournalItem")->isChecked());
        ui.form().addEntry(QStringLiteral("not journaled"));
        QCOMPARE(errorsShown().size(), 1);
        QCOMPARE(Journal::remembered(), path);
        QCOMPARE(settings::file().value("reader/device").toString(), QStringLiteral("virtual:0"));
        QVERIFY(QFileInfo(settings::file().fileName()).size() > 0);

        // The next start, the stick there: the journal is on again.
        QVERIFY(QDir().mkdir(inFolder("stick")));
        ui.reset();
        journal()->openRemembered();
        QVERIFY(journal()->isOn());
        ui.form().addEntry(QStringLiteral("journaled"));
        QCOMPARE(contents(path), QByteArray("journaled\n"));
        QVERIFY(errorsShown().isEmpty());
    }

    // A FIFO that no program reads does not hold the start up.
    void aRememberedFifoWithoutReader() {
        const QString fifo = inFolder("journal.fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        settings::file().setValue("journal/file", fifo);
        QElapsedTimer clock;
        clock.start();
        journal()->openRemembered();
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(
            errorsShown(),
            QStringList{
                QStringLiteral("Cannot open file \"%1\". a FIFO that no program reads").arg(fifo)});
        QVERIFY(!journal()->isOn());
        QCOMPARE(Journal::remembered(), fifo);
    }

    // A FIFO read by another program takes the entries; when that program
    // goes, the journal is off with the reason, and the window lives on.
    void aFifoWhoseReaderGoes() {
        const QString fifo = inFolder("journal.fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        choose(fifo);
        QVERIFY(journal()->isOn());
        ui.form().addEntry(QStringLiteral("read"));
        char got[16] = {};
        QCOMPARE(::read(reader, got, sizeof got), 5);
        ::close(reader);
        ui.form().addEntry(QStringLiteral("nobody reads"));
        QCOMPARE(errorsShown(),
                 QStringList{QStringLiteral("Cannot write file \"%1\". Broken pipe").arg(fifo)});
        QVERIFY(!journal()->isOn());
        QCOMPARE(ui.logLines(), (QStringList{"read", "nobody reads"}));
    }

    // A journal deleted or renamed away while open: noticed at the next
    // entry, said once, and the entries go on into a new file at its name.
    void aJournalDeletedWhileOpen_data() {
        QTest::addColumn<bool>("renamed");
        QTest::newRow("deleted") << false;
        QTest::newRow("renamed away") << true;
    }
    void aJournalDeletedWhileOpen() {
        QFETCH(bool, renamed);
        const QString path = inFolder("journal.txt");
        choose(path);
        ui.form().addEntry(QStringLiteral("one"));
        if (renamed)
            QVERIFY(QFile::rename(path, inFolder("journal.1")));
        else
            QVERIFY(QFile::remove(path));
        ui.form().addEntry(QStringLiteral("two"));
        ui.form().addEntry(QStringLiteral("three"));
        QCOMPARE(contents(path), QByteArray("two\nthree\n"));
        QCOMPARE(
            errorsShown(),
            QStringList{QStringLiteral("日志文件 \"%1\" 已被删除或替换：日志写入该名称的新文件。")
                            .arg(path)});
        QVERIFY(journal()->isOn());
        if (renamed)
            QCOMPARE(contents(inFolder("journal.1")), QByteArray("one\n"));
    }

    // One settings file: what the older rfid.ini held is moved into it once,
    // without overriding what it has; the older file is then gone.
    void oneSettingsFile() {
        QSettings old(QSettings::IniFormat, QSettings::UserScope, "rfid", "rfid");
        QVERIFY(old.fileName() != settings::file().fileName());
        old.setValue("journal/file", inFolder("old.txt"));
        old.setValue("reader/device", "usb:9-9");
        old.sync();
        QVERIFY(QFile::exists(old.fileName()));
        settings::file().setValue("reader/device", "virtual:0");
        settings::takeOldFile();
        QVERIFY(!QFile::exists(old.fileName()));
        QCOMPARE(Journal::remembered(), inFolder("old.txt"));
        QCOMPARE(settings::file().value("reader/device").toString(), QStringLiteral("virtual:0"));
        journal()->openRemembered();
        QVERIFY(journal()->isOn());
        // Nothing to take the next time.
        settings::takeOldFile();
        QCOMPARE(Journal::remembered(), inFolder("old.txt"));
    }

    // A write that fails turns the journal off with one error box after the
    // handler; the handler and the log go on.
    void aWriteThatFails() {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full");
        choose(QStringLiteral("/dev/full"));
        QVERIFY(journal()->isOn());
        bool reachedTheEnd = false;
        auto *button = new QPushButton(&ui.form());
        ui.form().road().onClick(button, [&] {
            ui.form().addEntry(QStringLiteral("one"));
            ui.form().addEntry(QStringLiteral("two"));
            reachedTheEnd = true;
        });
        button->click();
        QVERIFY(reachedTheEnd);
        QVERIFY(ui.errors.isEmpty()); // not inside the handler
        QCOMPARE(errorsShown(),
                 QStringList{"Cannot write file \"/dev/full\". No space left on device"});
        QCOMPARE(ui.logLines(), (QStringList{"one", "two"}));
        QVERIFY(!journal()->isOn());
        QVERIFY(!item("JournalItem")->isChecked());
        // Off for this run; the next start tries it again.
        QCOMPARE(Journal::remembered(), QStringLiteral("/dev/full"));
    }
};

QTEST_MAIN(JournalTest)
#include "test_journal.moc"
