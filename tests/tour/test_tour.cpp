// The tour as an operator runs it on a machine without a display: its exit
// status, the log it prints and the screenshots it leaves behind.
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
};

// The tour in a clean environment: no display, no platform and no reader kind
// chosen, so the program has to choose them itself.
// Further variables go in last.
Run runTour(const QString &folder, const QString &virtualSettings = {},
            const QProcessEnvironment &extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "RFID_READER",
                             "RFID_VIRTUAL", "RFID_READER_TRACE"})
        env.remove(QLatin1String(name));
    if (!virtualSettings.isEmpty())
        env.insert(QStringLiteral("RFID_VIRTUAL"), virtualSettings);
    env.insert(extra);
    QProcess tour;
    tour.setProcessEnvironment(env);
    tour.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tour.start(QCoreApplication::applicationDirPath() + QStringLiteral("/rfid-tour"), {folder});
    Run run;
    if (!tour.waitForStarted() || !tour.waitForFinished(120000))
        return run;
    run.out = QString::fromUtf8(tour.readAllStandardOutput());
    if (tour.exitStatus() == QProcess::NormalExit)
        run.exitCode = tour.exitCode();
    return run;
}

int distinctColours(const QImage &image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

} // namespace

class TourTest : public QObject {
    Q_OBJECT

private slots:
    void everyStepSucceedsAndEveryPageIsSaved() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("shots"));
        const Run run = runTour(folder);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out));
        QVERIFY(run.out.contains(QStringLiteral("steps, all succeeded")));
        QVERIFY(run.out.contains(QStringLiteral("rfid-tour: screenshots in ") + folder));
        // The operation log as it grew, one line from each kind of step.
        for (const QString &line :
             {QStringLiteral("  输出格式设置成功   "), QStringLiteral("  序列号为："),
              QStringLiteral("  卡的数据为:FFFFFFFF"), QStringLiteral("  剩余值为为: 00880000"),
              QStringLiteral("  写卡操作成功   "), QStringLiteral("  返回卡号为:"),
              QStringLiteral("  第1张卡卡号为：E0 04 01 00 12 34 56 78 "),
              QStringLiteral("  检测到S50/S70卡"), QStringLiteral("  卡的ID号码为： 12345678")})
            QVERIFY2(run.out.contains(line), qPrintable(line));

        for (const char *name : {"1-output-format.png", "2-system-commands.png", "3-s50-s70.png",
                                 "4-ultralight.png", "5-iso14443b.png", "6-iso15693.png",
                                 "7-raw-frame.png", "8-serial.png", "9-reader-states.png"}) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(name);
            const QImage image(path);
            QVERIFY2(!image.isNull(), qPrintable(path));
            // Controls and captions give hundreds of colours; a blank picture a few.
            QVERIFY2(distinctColours(image) > 32, qPrintable(path));
        }
    }

    void aFailedStepFailsTheTour() {
        QTemporaryDir dir;
        // No Mifare card in the field: its block and value commands are refused.
        const Run run =
            runTour(dir.filePath(QStringLiteral("shots")), QStringLiteral("mifare=out"));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.contains(QStringLiteral("  读卡失败   ")));
        QVERIFY(run.out.contains(QStringLiteral("   FAILED: the reader refused, status code 83")));
        QVERIFY(run.out.contains(QStringLiteral("steps failed:\n   读卡 (Button8)\n")));
        QVERIFY(!run.out.contains(QStringLiteral("all succeeded")));
    }

    // On an English desktop with nothing remembered: the tour's step names
    // are the window's captions, and they and the log come in English.
    void inEnglish() {
        QTemporaryDir dir;
        QProcessEnvironment english;
        english.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        english.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        const Run run = runTour(dir.filePath(QStringLiteral("shots")), {}, [&] {
            QProcessEnvironment e = english;
            // RFID_LANG and the other locale variables would go first.
            for (const char *name : {"RFID_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
                e.insert(QLatin1String(name), QString());
            return e;
        }());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out));
        static const QRegularExpression cjk(
            QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
        const QRegularExpressionMatch chinese = cjk.match(run.out);
        QVERIFY2(
            !chinese.hasMatch(),
            qPrintable(run.out.mid(std::max<qsizetype>(0, chinese.capturedStart() - 80), 160)));
        for (const QString &line :
             {QStringLiteral("== page 0: USB reader setup"), QStringLiteral("-- Set (Button24)"),
              QStringLiteral("  Output format set   "), QStringLiteral("  S50/S70 card detected"),
              QStringLiteral("  UID: 12345678")})
            QVERIFY2(run.out.contains(line), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TourTest)
#include "test_tour.moc"
