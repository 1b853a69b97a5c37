// The "设备" menu: the readers attached now, and the virtual reader. It lists
// them anew each time it opens, ticks the one in use, and remembers the
// choice for the next start.
#pragma once

#include <QObject>
#include <QString>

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

    // The remembered choice, applied when the library is loaded unless the
    // environment chooses (RFID_READER, RFID_READER_DEVICE): a script or
    // a test that says which reader keeps it.
    static void applyRemembered(rfid::ReaderLibrary &library);

    // A text of the library's rfidReaderQuery, empty when it cannot say.
    static QString query(rfid::ReaderLibrary &library, const char *key);

private:
    QMenu *m_menu;
    rfid::ReaderLibrary &m_library;
};

// The explanation of a reader that is attached but cannot be opened, with
// what to do; empty when the library reports nothing of the kind.
QString openFailureExplanation(rfid::ReaderLibrary &library);
