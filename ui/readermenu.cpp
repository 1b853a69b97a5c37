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

} // namespace

ReaderMenu::ReaderMenu(QMenu *menu, rfid::ReaderLibrary &library, QObject *parent)
    : QObject(parent), m_menu(menu), m_library(library) {
    connect(m_menu, &QMenu::aboutToShow, this, &ReaderMenu::refresh);
    // An empty menu does not open: one item is there before the first look.
    m_menu->addAction(tr("虚拟读卡器"))->setObjectName(QStringLiteral("virtualReaderItem"));
}

QString ReaderMenu::query(rfid::ReaderLibrary &library, const char *key) {
    const std::optional<std::string> text = library.query(key);
    return text ? QString::fromStdString(*text) : QString();
}

void ReaderMenu::refresh() {
    m_menu->clear();
    auto *group = new QActionGroup(m_menu);
    const bool virtualInUse = query(m_library, "reader") == QLatin1String("virtual");
    const QString inUse = query(m_library, "device");
    bool anyHid = false;
    for (const rfid_reader_info &r :
         m_library.readers().value_or(std::vector<rfid_reader_info>{})) {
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
        QAction *none = m_menu->addAction(tr("（未找到读卡器）"));
        none->setObjectName(QStringLiteral("noReaderItem"));
        none->setEnabled(false);
    }
    m_menu->addSeparator();
    QAction *virtualItem = m_menu->addAction(tr("虚拟读卡器"));
    virtualItem->setObjectName(QStringLiteral("virtualReaderItem"));
    virtualItem->setCheckable(true);
    virtualItem->setChecked(virtualInUse);
    group->addAction(virtualItem);
    connect(virtualItem, &QAction::triggered, this, [this] { choose(kVirtualId); });
}

void ReaderMenu::choose(const QString &id) {
    if (m_library.control("device", id.toUtf8().constData()) == 0)
        QSettings().setValue(kSettingsKey, id);
}

void ReaderMenu::applyRemembered(rfid::ReaderLibrary &library) {
    if (std::getenv("RFID_READER") || std::getenv("RFID_READER_DEVICE"))
        return;
    const QString id = QSettings().value(kSettingsKey).toString();
    if (!id.isEmpty())
        library.control("device", id.toUtf8().constData());
}

QString openFailureExplanation(rfid::ReaderLibrary &library) {
    const auto error = library.error(0);
    if (!error || error->code != RFID_ERROR_OPEN_FAILED)
        return {};
    return ReaderMenu::tr("读卡器已联接，但无法打开（%1）：请安装 udev 规则 "
                          "70-rfid-reader.rules 后重新插拔读卡器，详见 rfidctl doctor。")
        .arg(QString::fromLocal8Bit(error->detail.c_str()));
}
