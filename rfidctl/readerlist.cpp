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

int listReaders(Context &c, const Args &) {
    rfid::ReaderLibrary &library = c.session().library();
    const auto readers = library.readers();
    if (!readers) {
        Outcome none;
        none.exit = kExitNoReader;
        none.kind = QStringLiteral("no reader");
        none.error = library.load() ? QStringLiteral("the HID layer cannot be started")
                                    : c.session().readerError(0);
        none.json = resultJson(false, QJsonValue(), none.errorJson(),
                               {{QStringLiteral("readers"), QJsonArray()}});
        print(none, c.style);
        return none.exit;
    }
    QJsonArray all;
    QByteArray text;
    for (const rfid_reader_info &r : *readers) {
        // The USB ids as the doctor names them: four hex digits each.
        const QString vendor = QStringLiteral("%1").arg(r.vendor_id, 4, 16, QLatin1Char('0'));
        const QString product = QStringLiteral("%1").arg(r.product_id, 4, 16, QLatin1Char('0'));
        all.append(QJsonObject{{QStringLiteral("id"), QString::fromUtf8(r.id)},
                               {QStringLiteral("path"), QString::fromUtf8(r.path)},
                               {QStringLiteral("vendor_id"), vendor},
                               {QStringLiteral("product_id"), product},
                               {QStringLiteral("serial"), QString::fromUtf8(r.serial)},
                               {QStringLiteral("manufacturer"), QString::fromUtf8(r.manufacturer)},
                               {QStringLiteral("product"), QString::fromUtf8(r.product)}});
        if (c.style.quiet)
            text += QByteArray(r.id) + '\n';
        else
            text += QStringLiteral("%1\t%2:%3\t%4\t%5\t%6\n")
                        .arg(QString::fromUtf8(r.id), vendor, product, QString::fromUtf8(r.serial),
                             QString::fromUtf8(r.product), QString::fromUtf8(r.path))
                        .toUtf8();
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
                QStringLiteral("the readers the library sees: HID readers, then virtual ones"),
                {},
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
