#include "readermenu.h"

#include "errorbox.h"
#include "readerlibrary.h"
#include "rfidreader.h"
#include "settings.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>

#include <cstdlib>
#include <vector>

namespace {

const QString kSettingsKey = QStringLiteral("reader/device");

QString idsOf(const rfid_reader_info &r) {
    const auto hex4 = [](unsigned id) {
        return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
    };
    return hex4(r.vendor_id) + QLatin1Char(':') + hex4(r.product_id);
}

// Product, serial and the USB port, which tells two alike apart.
QString captionOf(const rfid_reader_info &r) {
    QString caption = QString::fromUtf8(r.product);
    if (caption.isEmpty())
        caption = idsOf(r);
    if (*r.serial)
        caption += QLatin1Char(' ') + QString::fromUtf8(r.serial);
    return caption + QStringLiteral("  (") + QString::fromUtf8(r.id) + QLatin1Char(')');
}

QString hint() {
    return ReaderMenu::tr("没有读卡器时，可在“设备”→“虚拟读卡器”中试用每一页。");
}

} // namespace

ReaderMenu::ReaderMenu(QMenu *menu, rfid::ReaderLibrary &library, QObject *parent)
    : QObject(parent), m_menu(menu), m_library(library) {
    connect(m_menu, &QMenu::aboutToShow, this, &ReaderMenu::refresh);
    // An empty menu does not open: one item is there before the first look.
    m_menu->addAction(tr("虚拟读卡器"))->setObjectName(QStringLiteral("virtualReaderItem"));
}

// No answer becomes an empty string, so callers can compare the result without a check of their
// own.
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
    // No list counts as an empty one and ends in the "not found" item below. value_or returns a
    // vector by value, which the loop keeps alive.
    for (const rfid_reader_info &r :
         m_library.readers().value_or(std::vector<rfid_reader_info>{})) {
        const QString id = QString::fromUtf8(r.id);
        // The virtual reader has its own item at the end and must not count as a HID reader found.
        if (id.startsWith(QLatin1String("virtual:")))
            continue;
        anyHid = true;
        const QString caption = captionOf(r);
        QAction *item = m_menu->addAction(caption);
        item->setObjectName(QStringLiteral("deviceItem_") + id);
        item->setCheckable(true);
        item->setChecked(!virtualInUse && id == inUse);
        group->addAction(item);
        // The id is captured by value because r is gone once the menu is built. Setting the check
        // mark above does not emit triggered, so building the menu chooses nothing.
        connect(item, &QAction::triggered, this, [this, id] { choose(id); });
    }
    if (!anyHid) {
        QAction *none = m_menu->addAction(tr("（未找到读卡器）"));
        none->setObjectName(QStringLiteral("noReaderItem"));
        none->setEnabled(false);
    }
    // Possible readers: found from their report descriptors, opened only
    // when chosen.
    const auto candidates = m_library.listOf("rfidCandidateList");
    // Without candidates the separator and the header are left out too.
    if (candidates && !candidates->empty()) {
        m_menu->addSeparator();
        QAction *header = m_menu->addAction(tr("可能的读卡器"));
        header->setObjectName(QStringLiteral("candidatesHeader"));
        header->setEnabled(false);
        for (const rfid_reader_info &r : *candidates) {
            const QString id = QString::fromUtf8(r.id);
            const QString ids = idsOf(r);
            QAction *item = m_menu->addAction(ids + QLatin1Char(' ') + captionOf(r));
            item->setObjectName(QStringLiteral("candidateItem_") + id);
            connect(item, &QAction::triggered, this, [this, id, ids] { chooseCandidate(id, ids); });
        }
    }
    m_menu->addSeparator();
    QAction *virtualItem = m_menu->addAction(tr("虚拟读卡器"));
    virtualItem->setObjectName(QStringLiteral("virtualReaderItem"));
    virtualItem->setCheckable(true);
    virtualItem->setChecked(virtualInUse);
    group->addAction(virtualItem);
    connect(virtualItem, &QAction::triggered, this, [this] { choose(kVirtualId); });
    showInUse();
}

// Only an id the library accepts (result 0) is stored; after a refusal the earlier stored choice
// stays.
void ReaderMenu::choose(const QString &id) {
    if (m_library.control("device", id.toUtf8().constData()) == 0)
        settings::file().setValue(kSettingsKey, id);
    showInUse();
}

void ReaderMenu::chooseCandidate(const QString &id, const QString &ids) {
    // Remembered by vendor and product id, whereas choose takes the id of the one device. A
    // failure here does not stop the choice; it is reported last, when the panel is already up to
    // date.
    const bool remembered = m_library.control("remember", ids.toUtf8().constData()) == 0;
    choose(id);
    if (!remembered)
        showErrorBox(
            QStringLiteral("Cannot create file \"%1\".").arg(query(m_library, "readers_file")));
}

void ReaderMenu::showInUse() {
    if (!m_panel || !m_library.isLoaded())
        return;
    QString text;
    if (query(m_library, "reader") == QLatin1String("virtual"))
        text = tr("虚拟读卡器");
    else
        text = query(m_library, "device");
    if (text.isEmpty())
        text = tr("无读卡器");
    // The panel is narrow: a longer name ("Virtual reader", a USB port
    // deep in hubs, a PC/SC reader's name) is cut with an ellipsis there,
    // and the tooltip holds it whole.
    m_panel->setText(
        m_panel->fontMetrics().elidedText(text, Qt::ElideRight, m_panel->contentsRect().width()));
    m_panel->setToolTip(tr("读卡器：%1").arg(text));
}

void ReaderMenu::applyRemembered(rfid::ReaderLibrary &library) {
    // Either variable, even set to an empty value, takes precedence over the stored choice.
    if (std::getenv("RFID_READER") || std::getenv("RFID_READER_DEVICE"))
        return;
    const QString id = settings::file().value(kSettingsKey).toString();
    // The result is not looked at: a stored id the library refuses now stays in the settings for
    // the next time.
    if (!id.isEmpty())
        library.control("device", id.toUtf8().constData());
}

QString openFailureExplanation(rfid::ReaderLibrary &library) {
    const auto error = library.error(0);
    const QString backend = ReaderMenu::query(library, "reader");
    // A PC/SC reader is pcscd's: USB ids and udev rules are not its matter.
    if (error && error->code == RFID_ERROR_NO_READER && backend == QLatin1String("pcsc"))
        return ReaderMenu::tr(
                   "未找到 PC/SC 读卡器：请启动 pcscd 并插入读卡器，详见 rfidctl doctor。%1")
            .arg(hint());
    if (error && error->code == RFID_ERROR_NO_READER && backend != QLatin1String("virtual"))
        return ReaderMenu::tr("未找到读卡器：请插入读卡器；其 USB 标识不同时，见“设备”→"
                              "“可能的读卡器”或 rfidctl doctor。%1")
            .arg(hint());
    if (!error || error->code != RFID_ERROR_OPEN_FAILED)
        return {};
    return ReaderMenu::tr("读卡器已联接，但无法打开（%1）：请安装 udev 规则 "
                          "70-rfid-reader.rules 后重新插拔读卡器，详见 rfidctl doctor。%2")
        .arg(QString::fromLocal8Bit(error->detail.c_str()), hint());
}
