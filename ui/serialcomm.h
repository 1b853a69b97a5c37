// Comm1: the serial connection to a reader on a serial line. It only
// receives: commands always go out over USB. Bytes that arrive back to back
// are gathered and handed on as one chunk once the line has been quiet for
// the read interval, on the thread that owns the connection (the window's),
// in the order they arrived, also inside nested event loops.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

class SerialComm : public QObject {
    Q_OBJECT
public:
    // The line is quiet this long after the last byte: the chunk is complete.
    static constexpr int kReadIntervalMs = 100;
    // An unbroken stream is handed on in pieces of this size rather than held
    // back (and kept growing) until it pauses.
    static constexpr int kMaxChunkBytes = 4096;

    explicit SerialComm(QObject *parent = nullptr);
    ~SerialComm() override;

    // A system location (/dev/ttyS0, /dev/pts/3) or a name the system knows.
    void setPortName(const QString &name);
    QString portName() const { return m_name; }
    void setBaudRate(int baud);
    int baudRate() const { return m_baud; }

    // Opens the port with 8 data bits, no parity, 1 stop bit, no flow control,
    // DTR and RTS on. Throws SystemError with the system's reason when the
    // port does not exist, is in use or is not a serial device.
    void open();
    // Closes the port; nothing happens when it is not open. Bytes already
    // received are still handed on, from the event loop.
    void close();
    // Closes the port and drops what was not handed on yet: the window is
    // going away.
    void closeDiscarding();
    bool isOpen() const { return m_port.isOpen(); }

signals:
    // One chunk of received bytes, never empty.
    void received(const QByteArray &chunk);
    // Reading failed on the open port (the device went away); it is closed now.
    void lost(const QString &reason);

private:
    void readArrived();
    void portError(QSerialPort::SerialPortError error);
    void deliverFullPieces();
    void deliverAll();
    void emitFront();

    QSerialPort m_port;
    QTimer m_quiet;
    QString m_name = QStringLiteral("COM1");
    int m_baud = 9600;
    QByteArray m_pending;
};
