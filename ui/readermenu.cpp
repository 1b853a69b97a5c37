#include "readermenu.h"

#include "readerlibrary.h"
#include "rfidreader.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSettings>

#include <cstdlib>
#include <vector>

namespace {

const QString kSettingsKey = QStringLiteral("reader/device");

using ListFn = int (*)(rfid_reader_info *, int);
using ControlFn = int (*)(const char *, const char *);
using QueryFn = int (*)(const char *, char *, int);
using ErrorFn = int (*)(int, char *, int);

int control(rfid::ReaderLibrary &library, const char *key, const QString &value) {
    auto fn = reinterpret_cast<ControlFn>(library.symbol("rfidReaderControl"));
    return fn ? fn(key, value.toUtf8().constData()) : -1;
}

std::vector<rfid_reader_info> readers(rfid::ReaderLibrary &library) {
    auto list = reinterpret_cast<ListFn>(library.symbol("rfidReaderList"));
    if (!list)
        return {};
    const int count = list(nullptr, 0);
    std::vector<rfid_reader_info> all(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0)
        all.resize(static_cast<std::size_t>(std::max(0, std::min(count, list(all.data(), count)))));
    return all;
}

} // namespace

ReaderMenu::ReaderMenu(QMenu *menu, rfid::ReaderLibrary &library, QObject *parent)
    : QObject(parent), m_menu(menu), m_library(library) {
    connect(m_menu, &QMenu::aboutToShow, this, &ReaderMenu::refresh);
    // An empty menu does not open: one item is there before the first look.
    m_menu->addAction(QStringLiteral("虚拟读卡器"))
        ->setObjectName(QStringLiteral("virtualReaderItem"));
}

QString ReaderMenu::query(rfid::ReaderLibrary &library, const char *key) {
    auto fn = reinterpret_cast<QueryFn>(library.symbol("rfidReaderQuery"));
    if (!fn)
        return {};
    char text[512] = {};
    return fn(key, text, sizeof text) < 0 ? QString() : QString::fromUtf8(text);
}

void ReaderMenu::refresh() {
    m_menu->clear();
    auto *group = new QActionGroup(m_menu);
    const bool virtualInUse = query(m_library, "reader") == QLatin1String("virtual");
    const QString inUse = query(m_library, "device");
    bool anyHid = false;
    for (const rfid_reader_info &r : readers(m_library)) {
        const QString id = QString::fromUtf8(r.id);
        if (id.startsWith(QLatin1String("virtual:")))
            continue;
        anyHid = true;
        // Product, serial and the USB port, which tells two alike apart.
        QString caption = QString::fromUtf8(r.product);
        if (caption.isEmpty())
            caption = QStringLiteral("%1:%2")
                          .arg(r.vendor_id, 4, 16, QLatin1Char('0'))
                          .arg(r.product_id, 4, 16, QLatin1Char('0'));
        if (*r.serial)
            caption += QLatin1Char(' ') + QString::fromUtf8(r.serial);
        caption += QStringLiteral("  (") + id + QLatin1Char(')');
        QAction *item = m_menu->addAction(caption);
        item->setObjectName(QStringLiteral("deviceItem_") + id);
        item->setCheckable(true);
        item->setChecked(!virtualInUse && id == inUse);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, id] { choose(id); });
    }
    if (!anyHid) {
        QAction *none = m_menu->addAction(QStringLiteral("（未找到读卡器）"));
        none->setObjectName(QStringLiteral("noReaderItem"));
        none->setEnabled(false);
    }
    m_menu->addSeparator();
    QAction *virtualItem = m_menu->addAction(QStringLiteral("虚拟读卡器"));
    virtualItem->setObjectName(QStringLiteral("virtualReaderItem"));
    virtualItem->setCheckable(true);
    virtualItem->setChecked(virtualInUse);
    group->addAction(virtualItem);
    connect(virtualItem, &QAction::triggered, this, [this] { choose(kVirtualId); });
}

void ReaderMenu::choose(const QString &id) {
    if (control(m_library, "device", id) == 0)
        QSettings().setValue(kSettingsKey, id);
}

void ReaderMenu::applyRemembered(rfid::ReaderLibrary &library) {
    if (std::getenv("RFID_READER") || std::getenv("RFID_READER_DEVICE"))
        return;
    const QString id = QSettings().value(kSettingsKey).toString();
    if (!id.isEmpty())
        control(library, "device", id);
}

QString openFailureExplanation(rfid::ReaderLibrary &library) {
    auto fn = reinterpret_cast<ErrorFn>(library.symbol("rfidReaderError"));
    if (!fn)
        return {};
    char text[512] = {};
    if (fn(0, text, sizeof text) != RFID_ERROR_OPEN_FAILED)
        return {};
    return QStringLiteral("读卡器已联接，但无法打开（%1）：请安装 udev 规则 "
                          "70-rfid-reader.rules 后重新插拔读卡器，详见 rfidctl doctor。")
        .arg(QString::fromLocal8Bit(text));
}
