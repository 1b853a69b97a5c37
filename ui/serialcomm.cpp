#include "serialcomm.h"

#include "errorbox.h"

SerialComm::SerialComm(QObject *parent) : QObject(parent) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kReadIntervalMs);
    connect(&m_quiet, &QTimer::timeout, this, &SerialComm::deliverAll);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialComm::readArrived);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialComm::portError);
}

SerialComm::~SerialComm() {
    closeDiscarding();
}

void SerialComm::setPortName(const QString &name) {
    m_name = name;
}

void SerialComm::setBaudRate(int baud) {
    m_baud = baud;
    if (m_port.isOpen())
        m_port.setBaudRate(baud);
}

void SerialComm::open() {
    m_port.setPortName(m_name);
    m_port.setBaudRate(m_baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QString reason = m_port.errorString();
        m_port.clearError();
        throw SystemError(QStringLiteral("Cannot open serial port %1: %2").arg(m_name, reason));
    }
    // Lines that a pseudo-terminal or a three-wire adapter does not have are
    // no reason to refuse the port.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clearError();
}

void SerialComm::close() {
    if (!m_port.isOpen())
        return;
    m_pending += m_port.readAll();
    m_port.close();
    if (!m_pending.isEmpty())
        m_quiet.start(0);
}

void SerialComm::closeDiscarding() {
    m_quiet.stop();
    m_pending.clear();
    if (m_port.isOpen())
        m_port.close();
}

void SerialComm::readArrived() {
    m_pending += m_port.readAll();
    if (m_pending.isEmpty())
        return;
    if (m_pending.size() >= kMaxChunkBytes)
        QMetaObject::invokeMethod(this, &SerialComm::deliverFullPieces, Qt::QueuedConnection);
    m_quiet.start(kReadIntervalMs);
}

void SerialComm::portError(QSerialPort::SerialPortError error) {
    if ((error != QSerialPort::ReadError && error != QSerialPort::ResourceError) ||
        !m_port.isOpen())
        return;
    // The port keeps signalling the error for as long as it stays open.
    const QString reason = m_port.errorString();
    close();
    emit lost(reason);
}

// Pieces leave from the front one at a time, so a chunk handed on inside a
// nested event loop of a receiver still comes after the one before it.
void SerialComm::emitFront() {
    const QByteArray piece = m_pending.left(kMaxChunkBytes);
    m_pending.remove(0, piece.size());
    emit received(piece);
}

void SerialComm::deliverFullPieces() {
    while (m_pending.size() >= kMaxChunkBytes)
        emitFront();
}

// Bytes that arrive while the chunk is being handed on wait for their own
// quiet interval.
void SerialComm::deliverAll() {
    qsizetype due = m_pending.size();
    while (due > 0 && !m_pending.isEmpty()) {
        due -= qMin<qsizetype>(due, kMaxChunkBytes);
        emitFront();
    }
}
