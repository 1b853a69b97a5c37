// readers and doctor: the readers the library sees, and what a reader needs
// on this machine.
#include "commands.h"

#include "doctor.h"
#include "rfidreader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <sstream>

namespace rfidctl {

namespace {

QString hex4(unsigned value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

// The readers (by default), the candidates (HID devices of other ids with a
// reader's command interface) or every HID device; the last two with the
// layout of their reports. Devices with the reader's ids that are left out
// (keyboard interfaces) are said on standard error.
int listReaders(Context &c, const Args &a) {
    const bool candidates = a.flag(QStringLiteral("candidates"));
    const bool allHid = a.flag(QStringLiteral("all-hid"));
    if (candidates && allHid)
        throw UsageError(QStringLiteral("readers: give --candidates or --all-hid, not both"));
    rfid::ReaderLibrary &library = c.session().library();
    const char *function = candidates ? "rfidCandidateList"
                           : allHid   ? "rfidHidDeviceList"
                                      : "rfidReaderList";
    const auto readers = library.listOf(function);
    if (!readers) {
        Outcome none;
        none.exit = kExitNoReader;
        none.kind = QStringLiteral("no reader");
        if (!library.load())
            none.error = c.session().readerError(0);
        else if (!library.symbol(function))
            none.error = QStringLiteral("the reader library has no %1; reinstall the program")
                             .arg(QLatin1String(function));
        else
            none.error = QStringLiteral("the HID layer cannot be started");
        none.json = resultJson(false, QJsonValue(), none.errorJson(),
                               {{QStringLiteral("readers"), QJsonArray()}});
        print(none, c.style);
        return none.exit;
    }
    const bool withLayout = candidates || allHid;
    QJsonArray all;
    QByteArray text;
    for (const rfid_reader_info &r : *readers) {
        // The USB ids as the doctor names them: four hex digits each.
        const QString vendor = hex4(r.vendor_id);
        const QString product = hex4(r.product_id);
        QJsonObject o{{QStringLiteral("id"), QString::fromUtf8(r.id)},
                      {QStringLiteral("path"), QString::fromUtf8(r.path)},
                      {QStringLiteral("vendor_id"), vendor},
                      {QStringLiteral("product_id"), product},
                      {QStringLiteral("serial"), QString::fromUtf8(r.serial)},
                      {QStringLiteral("manufacturer"), QString::fromUtf8(r.manufacturer)},
                      {QStringLiteral("product"), QString::fromUtf8(r.product)}};
        QString line =
            QStringLiteral("%1\t%2:%3\t%4\t%5\t%6")
                .arg(QString::fromUtf8(r.id), vendor, product, QString::fromUtf8(r.serial),
                     QString::fromUtf8(r.product), QString::fromUtf8(r.path));
        if (withLayout) {
            const auto layout = library.layout(r.path);
            const QString reports = layout ? QString::fromUtf8(layout->detail) : QString();
            o.insert(QStringLiteral("reports"), reports);
            line += QLatin1Char('\t') + reports;
        }
        all.append(o);
        if (c.style.quiet)
            text += QByteArray(r.id) + '\n';
        else
            text += line.toUtf8() + '\n';
    }
    if (!withLayout)
        for (const rfid_reader_info &r :
             library.listOf("rfidSkippedList").value_or(std::vector<rfid_reader_info>{})) {
            const auto layout = library.layout(r.path);
            std::fprintf(stderr, "rfidctl: %s (%s:%s) skipped: %s\n", r.path,
                         hex4(r.vendor_id).toUtf8().constData(),
                         hex4(r.product_id).toUtf8().constData(),
                         layout ? layout->detail : "not a command interface");
        }
    if (c.json())
        text = jsonLine(
            resultJson(true, QJsonValue(), QJsonValue(), {{QStringLiteral("readers"), all}}));
    writeOut(text);
    return kExitOk;
}

// What a reader needs on this machine, checked line by line; 0 when a reader
// can be used, 1 otherwise.
int doctor(Context &c, const Args &) {
    c.session(); // the common options are the library's settings: set them first
    rfid::doctor::DoctorOptions options;
    options.json = c.json();
    std::ostringstream text;
    const int status = rfid::doctor::runDoctor(options, text);
    QByteArray bytes = QByteArray::fromStdString(text.str());
    if (c.json()) {
        // The doctor's own object, in the shape every command's JSON has.
        const QJsonObject report = QJsonDocument::fromJson(bytes).object();
        const bool ok = report.value(QStringLiteral("ok")).toBool();
        bytes = jsonLine(resultJson(
            ok, QJsonValue(),
            errorJson(QStringLiteral("no reader"), QStringLiteral("no reader can be used")),
            report));
    }
    if (!c.style.quiet)
        writeOut(bytes);
    return status;
}

} // namespace

void appendReaderCommands(QList<Sub> &subs) {
    subs << Sub{QStringLiteral("readers"),
                QString(),
                QStringLiteral("the readers the library sees: HID, virtual, then PC/SC ones"),
                {flagOption(QStringLiteral("candidates"),
                            QStringLiteral("HID devices of other ids that look like a reader")),
                 flagOption(QStringLiteral("all-hid"),
                            QStringLiteral("every HID device, to find a reader's ids"))},
                listReaders,
                QStringLiteral("id")};
    subs << Sub{QStringLiteral("doctor"),
                QString(),
                QStringLiteral("what a reader needs on this machine, and what to do about it "
                               "(exit 0 when a reader can be used, 1 otherwise)"),
                {},
                doctor};
}

} // namespace rfidctl
