// The window's settings files are read only when they are regular files of a
// settings file's size: anything else is said once, the window goes on
// without them, and the file is left as it is.
#include "uitest.h"

#include "settings.h"

#include <QSettings>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The tests run against a temporary configuration folder, which initTestCase() puts in place of
// the user's own. Each test creates its settings file there, and cleanup() removes it, so no test
// sees the file of another.
class SettingsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

    QString inRfid(const QString &name) const { return m_config.filePath("rfid/" + name); }

    // What the code under test says on standard error while it runs.
    template <typename F> static QString standardErrorOf(F f) {
        // Redirects the descriptor itself, which catches output whichever way it is written to
        // standard error. If no capture file can be made, f is not run and the returned text fails
        // the caller's checks.
        QTemporaryFile capture;
        if (!capture.open())
            return QStringLiteral("(no capture)");
        // Text still buffered from before must go to the real standard error. The second flush,
        // after f, does the reverse and brings its output into the capture before the descriptor
        // is restored.
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(capture.handle(), STDERR_FILENO);
        f();
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        capture.seek(0);
        return QString::fromLocal8Bit(capture.readAll());
    }

    // A settings file that sets reader/device, grown to size with comments.
    void putSettings(const QString &path, qint64 size) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[reader]\ndevice=virtual:3\n");
        const QByteArray comment = QByteArray(1023, '#') + '\n';
        while (file.size() + comment.size() <= size)
            file.write(comment);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_config.isValid());
        // This must happen before the settings are first used. The comparison of the path below
        // confirms that it took effect, and if it fails, Qt Test does not run the tests.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QVERIFY(QDir().mkpath(m_config.filePath("rfid")));
        QCOMPARE(settings::path(), inRfid("rfid.conf"));
    }
    void cleanup() {
        QFile::remove(inRfid("rfid.conf"));
        QFile::remove(inRfid("rfid.ini"));
        // QFile::remove does not delete a folder, so the row that puts one in the file's place
        // needs this. A link is already gone by then, and its target is untouched.
        QDir(inRfid("rfid.conf")).removeRecursively();
    }

    void readWithinTheBound() {
        putSettings(settings::path(), 512 * 1024);
        QCOMPARE(settings::file().value("reader/device").toString(), QStringLiteral("virtual:3"));
        settings::file().setValue("window/language", "en");
        QCOMPARE(settings::file().value("window/language").toString(), QStringLiteral("en"));
    }

    void notReadOtherwise_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("larger than the bound") << "large"
                                               << "more than the limit of 1 MiB";
        QTest::newRow("3 GB, sparse") << "sparse"
                                      << "3221225472 bytes, more than the limit of 1 MiB";
        // Opening a FIFO for reading blocks until a writer comes, so the kind of file has to be
        // found out before opening, or this row would hang.
        QTest::newRow("a FIFO with no writer") << "fifo"
                                               << "not a regular file (a FIFO)";
        QTest::newRow("a device") << "device"
                                  << "not a regular file (a character device)";
        QTest::newRow("a folder") << "folder"
                                  << "not a regular file (a folder)";
    }
    void notReadOtherwise() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString path = settings::path();
        const QByteArray name = QFile::encodeName(path);
        if (kind == "large") {
            putSettings(path, 2 * 1024 * 1024);
        } else if (kind == "sparse") {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            QVERIFY(fd >= 0);
            // Sets the length without writing data, so the file takes up almost no space. The LL
            // suffix is needed because 3 << 30, which is 3221225472, does not fit in a 32-bit int.
            QCOMPARE(::ftruncate(fd, 3LL << 30), 0);
            ::close(fd);
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == "device") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        struct stat before {};
        QCOMPARE(::stat(name.constData(), &before), 0);

        const QString said = standardErrorOf([] {
            QVERIFY(settings::file().value("reader/device").toString().isEmpty());
            settings::file().setValue("reader/device", "virtual:0");
            settings::file().sync();
        });
        QVERIFY2(said.startsWith("rfid: settings not read from " + path + ": "), qPrintable(said));
        QVERIFY2(said.trimmed().endsWith(reason), qPrintable(said));
        // The settings are asked for three times above, yet a single line may be printed.
        QCOMPARE(said.count('\n'), 1);

        // Left as it was.
        struct stat after {};
        QCOMPARE(::stat(name.constData(), &after), 0);
        // The same inode shows that the file was not replaced by a new one under its name, which
        // equal size and mode alone would not reveal.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_mode, before.st_mode);
    }

    // The older file by the same rule: one too large is neither taken nor
    // removed.
    void olderFileBoundedToo() {
        putSettings(inRfid("rfid.ini"), 2 * 1024 * 1024);
        const QString said = standardErrorOf([] { settings::takeOldFile(); });
        QVERIFY2(said.contains("rfid: settings not read from " + inRfid("rfid.ini")),
                 qPrintable(said));
        QVERIFY(QFile::exists(inRfid("rfid.ini")));
        // The older file does set reader/device, so an empty value here proves that nothing was
        // carried over.
        QVERIFY(settings::file().value("reader/device").toString().isEmpty());
    }
};

QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
