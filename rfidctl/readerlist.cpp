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
        if (library.load())
            std::fprintf(stderr, "rfidctl: the HID layer cannot be started\n");
        else
            std::fprintf(stderr, "rfidctl: %s\n", c.session().readerError(0).toUtf8().constData());
        return kExitNoReader;
    }
    QJsonArray all;
    QByteArray text;
    for (const rfid_reader_info &r : *readers) {
        const QString ids = QStringLiteral("%1:%2")
                                .arg(r.vendor_id, 4, 16, QLatin1Char('0'))
                                .arg(r.product_id, 4, 16, QLatin1Char('0'));
        all.append(QJsonObject{{QStringLiteral("id"), QString::fromUtf8(r.id)},
                               {QStringLiteral("path"), QString::fromUtf8(r.path)},
                               {QStringLiteral("usb_id"), ids},
                               {QStringLiteral("serial"), QString::fromUtf8(r.serial)},
                               {QStringLiteral("manufacturer"), QString::fromUtf8(r.manufacturer)},
                               {QStringLiteral("product"), QString::fromUtf8(r.product)}});
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                    .arg(QString::fromUtf8(r.id), ids, QString::fromUtf8(r.serial),
                         QString::fromUtf8(r.product), QString::fromUtf8(r.path))
                    .toUtf8();
    }
    if (c.json)
        text = QJsonDocument(all).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    return kExitOk;
}

// What a reader needs on this machine, checked line by line; 0 when a reader
// can be used, 1 otherwise.
int doctor(Context &c, const Args &) {
    c.session(); // the common options are the library's settings: set them first
    rfid::doctor::DoctorOptions options;
    options.json = c.json;
    std::ostringstream text;
    const int status = rfid::doctor::runDoctor(options, text);
    const std::string bytes = text.str();
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return status;
}

} // namespace

void appendReaderCommands(QList<Sub> &subs) {
    subs << Sub{QStringLiteral("readers"),
                QString(),
                QStringLiteral("the readers the library sees: HID readers, then virtual ones"),
                {},
                listReaders};
    subs << Sub{QStringLiteral("doctor"),
                QString(),
                QStringLiteral("what a reader needs on this machine, and what to do about it "
                               "(exit 0 when a reader can be used, 1 otherwise)"),
                {},
                doctor};
}

} // namespace rfidctl
