// One exchange with the reader: write a frame through the reader library,
// read the reply at once and keep it as the reply text.
#pragma once

#include "frame.h"
#include "textmark.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rfid {

// The two calls of the reader library, as the exchange sees them.
class ReaderPort {
public:
    virtual ~ReaderPort() = default;
    // hidWriteData(0, count, data); nullopt when the library or the function
    // cannot be found.
    virtual std::optional<int> write(const std::uint8_t *data, int count) = 0;
    // hidReadData(0, count, buffer); the result is the number of bytes the
    // library put into the buffer, or a negative number when it knows none.
    virtual int read(std::uint8_t *buffer, int count) = 0;
    // After a read: the limit of the reader behind a reply that refuses a
    // command it lacks, in words; empty for any other reply.
    virtual std::string limit() { return {}; }

    // One exchange: the frame written and, when all of it went out, the reply
    // read into buffer (room bytes). A port that hands its calls to another
    // thread does the pair in one hand-off.
    struct Transfer {
        std::optional<int> written; // as write gives it
        bool readDone = false;      // the read was made
        int got = -1;               // as read gives it
        std::string limit;          // as limit gives it after the read
    };
    virtual Transfer transfer(const std::uint8_t *frame, int count, std::uint8_t *buffer, int room);
};

// The read buffer is larger than what is asked for (kReadRequestBytes), as
// the reader library expects.
constexpr int kReadBufferBytes = 256;

// The exchange's own entries: the whole text of the first two, the start of
// the debug echoes, which the frame text follows. Translated under "exchange".
inline constexpr std::string_view kNoDeviceText =
    QT_TRANSLATE_NOOP("exchange", "无有效数据，请检查设备是否联接....");
inline constexpr std::string_view kTooLongText =
    QT_TRANSLATE_NOOP("exchange", "命令帧超过255字节，未发送....");
inline constexpr std::string_view kSendEcho = QT_TRANSLATE_NOOP("exchange", "发送...");
inline constexpr std::string_view kReceiveEcho = QT_TRANSLATE_NOOP("exchange", "接收...");

class Exchange {
public:
    using EntrySink = std::function<void(const std::string &)>;

    Exchange(ReaderPort &port, EntrySink entry) : m_port(port), m_entry(std::move(entry)) {}

    // sendHex: hex-filter the text, write it, read the reply, store it.
    void sendHex(std::string_view hexText);
    // send: frame a command text for the address and exchange it.
    void send(std::string_view commandText, std::string_view addressText);

    const std::string &receivedHex() const { return m_received; }
    // The reader's limit behind the reply text, in words; empty when the
    // reader named none.
    const std::string &limit() const { return m_limit; }
    void clearReceived() {
        m_received.clear();
        m_limit.clear();
    }
    void appendReceived(std::string_view digits) { m_received.append(digits); }
    void setReceived(std::string text) { m_received = std::move(text); }

    void setDebug(std::function<bool()> debugOn) { m_debug = std::move(debugOn); }

private:
    bool debugOn() const { return m_debug && m_debug(); }

    ReaderPort &m_port;
    EntrySink m_entry;
    std::function<bool()> m_debug;
    std::string m_received;
    std::string m_limit;
};

} // namespace rfid
