// The "设备" menu: the readers attached now, the possible readers (HID
// devices of ids the library does not know, with a reader's command
// interface), and the virtual reader. It lists them anew each time it opens,
// ticks the one in use, and remembers the choice for the next start; a
// possible reader chosen has its ids remembered in the user's readers file.
// A status-bar panel shows the reader in use.
#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QMenu;

namespace rfid {
class ReaderLibrary;
}

class ReaderMenu : public QObject {
    Q_OBJECT
public:
    // The id of the virtual reader in the library's list.
    static inline const QString kVirtualId = QStringLiteral("virtual:0");

    ReaderMenu(QMenu *menu, rfid::ReaderLibrary &library, QObject *parent = nullptr);

    // Fills the menu from the library's reader list.
    void refresh();
    // Makes the reader with this id the one in use and remembers it.
    void choose(const QString &id);
    // A possible reader: its ids ("16c0:05df") are searched from now on and
    // remembered in the user's readers file, then it is chosen. A file that
    // cannot be written reaches the error box; the reader is used all the same.
    void chooseCandidate(const QString &id, const QString &ids);

    // The panel that shows the reader in use; updated by showInUse.
    void setPanel(QLabel *panel) { m_panel = panel; }
    // The reader in use into the panel, once the library is loaded (it is
    // not loaded for that): "虚拟读卡器", the reader's id, or "无读卡器".
    void showInUse();

    // The remembered choice, applied when the library is loaded unless the
    // environment chooses (RFID_READER, RFID_READER_DEVICE): a script or
    // a test that says which reader keeps it.
    static void applyRemembered(rfid::ReaderLibrary &library);

    // A text of the library's rfidReaderQuery, empty when it cannot say.
    static QString query(rfid::ReaderLibrary &library, const char *key);

private:
    QMenu *m_menu;
    rfid::ReaderLibrary &m_library;
    QLabel *m_panel = nullptr;
};

// The explanation after the no-device entry: of a reader that is attached
// but cannot be opened, with what to do, or of no reader found, with where
// to look and that "设备" → "虚拟读卡器" tries every page without one; empty
// when the library reports neither.
QString openFailureExplanation(rfid::ReaderLibrary &library);
