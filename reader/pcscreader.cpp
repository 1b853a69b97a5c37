#include "pcscreader.h"

#include "interpreter.h"
#include "rfidreader.h"

#include <PCSC/reader.h>
#include <PCSC/winscard.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace rfid::reader {
namespace {

using virt::Bytes;
using virt::CardType;
using virt::Key;
using virt::Result;

std::string errorText(LONG code) {
    return pcsc_stringify_error(code);
}

// pcscd itself is gone or restarted: the context is of no use any more.
bool serviceLost(LONG code) {
    return code == SCARD_E_NO_SERVICE || code == SCARD_E_SERVICE_STOPPED ||
           code == SCARD_E_INVALID_HANDLE || code == SCARD_F_COMM_ERROR;
}

bool cardGone(LONG code) {
    return code == SCARD_E_NO_SMARTCARD || code == SCARD_W_REMOVED_CARD ||
           code == SCARD_W_RESET_CARD || code == SCARD_W_UNPOWERED_CARD ||
           code == SCARD_W_UNRESPONSIVE_CARD || code == SCARD_E_NOT_TRANSACTED;
}

std::vector<std::string> namesOf(SCARDCONTEXT context, LONG &code) {
    DWORD size = 0;
    code = SCardListReaders(context, nullptr, nullptr, &size);
    if (code != SCARD_S_SUCCESS)
        return {};
    std::string all(size, '\0');
    code = SCardListReaders(context, nullptr, all.data(), &size);
    if (code != SCARD_S_SUCCESS)
        return {};
    std::vector<std::string> names;
    for (std::size_t at = 0; at < all.size() && all[at];) {
        names.emplace_back(all.c_str() + at);
        at += names.back().size() + 1;
    }
    return names;
}

std::string attribute(SCARDHANDLE card, DWORD id) {
    unsigned char buffer[256];
    DWORD size = sizeof buffer;
    if (SCardGetAttrib(card, id, buffer, &size) != SCARD_S_SUCCESS)
        return {};
    std::string text(reinterpret_cast<const char *>(buffer), size);
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// The card in a PC/SC reader, driven with the storage-card commands.
class PcscField : public virt::Field {
public:
    // The context and reader name are set by the reader before each frame.
    SCARDCONTEXT context = 0;
    std::string readerName;
    // The last error that says pcscd or the reader itself is gone.
    LONG lost = SCARD_S_SUCCESS;
    // The frame's first APDU found the card of the last frame gone or reset:
    // nothing of the frame reached a card, and it may be carried out again
    // on whatever card is in the reader now.
    bool stale = false;
    // APDUs sent in this frame.
    int sent = 0;

    ~PcscField() override { disconnect(); }

    // Whether a card of this type answers what a command wants.
    static bool fits(virt::Want want, CardType type) {
        switch (want) {
        case virt::Want::AnyA:
            return type == CardType::Mifare1k || type == CardType::Mifare4k ||
                   type == CardType::Ultralight;
        case virt::Want::Mifare:
            return type == CardType::Mifare1k || type == CardType::Mifare4k;
        case virt::Want::Ultralight:
            return type == CardType::Ultralight;
        case virt::Want::TypeB:
            return type == CardType::TypeB;
        case virt::Want::Iso15693:
            return type == CardType::Iso15693;
        }
        return false;
    }

    void disconnect() {
        if (m_card)
            SCardDisconnect(m_card, SCARD_LEAVE_CARD);
        m_card = 0;
        m_keyLoaded = false;
        m_uid.clear();
    }

    // The card of the last frame is taken to be there still: the frame's
    // own APDUs find out when it is not (pcscd refuses them on a handle whose
    // card has left), and a confirmation reads its UID again. A card of
    // another kind than the command wants may have been put in its place
    // before any APDU told: the reader is asked again once.
    Result select(virt::Want want, bool all, bool confirm, CardType &type, Bytes &uid) override {
        (void)all; // a PC/SC reader wakes the card itself
        if (m_card && !fits(want, m_type))
            disconnect();
        if (m_card && confirm) {
            Bytes again;
            const Result r = transmit({0xFF, 0xCA, 0x00, 0x00, 0x00}, again);
            if (r != Result::Ok)
                return r;
            m_uid = again;
        } else if (!m_card && !connect()) {
            return lost != SCARD_S_SUCCESS ? Result::Failed : Result::NoCard;
        }
        type = m_type;
        uid = m_uid;
        return Result::Ok;
    }

    Result halt() override {
        m_limit = "this reader does not halt cards";
        return Result::NotSupported;
    }

    Result authenticate(int block, bool keyB, const Key &key) override {
        Bytes response;
        if (!m_keyLoaded || m_key != key) {
            Bytes load{0xFF, 0x82, 0x00, 0x00, 0x06};
            load.insert(load.end(), key.begin(), key.end());
            const Result r = transmit(load, response);
            if (r != Result::Ok)
                return r == Result::NotSupported ? limitFor("load Mifare keys") : r;
            m_key = key;
            m_keyLoaded = true;
        }
        const Bytes general{0xFF,
                            0x86,
                            0x00,
                            0x00,
                            0x05,
                            0x01,
                            0x00,
                            static_cast<std::uint8_t>(block),
                            std::uint8_t(keyB ? 0x61 : 0x60),
                            0x00};
        const Result r = transmit(general, response);
        if (r == Result::Failed || r == Result::Locked)
            return Result::AuthFailed;
        return r == Result::NotSupported ? limitFor("authenticate Mifare sectors") : r;
    }

    Result read(int block, Bytes &data) override {
        const Bytes apdu{0xFF, 0xB0, static_cast<std::uint8_t>(block >> 8),
                         static_cast<std::uint8_t>(block),
                         std::uint8_t(m_type == CardType::Iso15693 ? 0x04 : 0x10)};
        const Result r = transmit(apdu, data);
        return r == Result::NotSupported ? limitFor("read this card's memory") : r;
    }

    Result write(int block, const Bytes &data) override {
        Bytes apdu{0xFF, 0xD6, static_cast<std::uint8_t>(block >> 8),
                   static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(data.size())};
        apdu.insert(apdu.end(), data.begin(), data.end());
        Bytes response;
        const Result r = transmit(apdu, response);
        return r == Result::NotSupported ? limitFor("write this card's memory") : r;
    }

    // The ATQB from what the reader made of it: the PUPI (GET DATA) and the
    // ATR's historical bytes, the application data and the protocol info.
    Result requestB(Bytes &atqb) override {
        CardType type = CardType::Other;
        Bytes uid;
        if (const Result r = select(virt::Want::TypeB, true, true, type, uid); r != Result::Ok)
            return r;
        if (type != CardType::TypeB || uid.size() != 4)
            return Result::NoCard;
        atqb = {0x50};
        atqb.insert(atqb.end(), uid.begin(), uid.end());
        atqb.insert(atqb.end(), m_atr.begin() + 4, m_atr.begin() + 11);
        return Result::Ok;
    }

    Result sendToCard(const Bytes &command, Bytes &answer) override {
        CardType type = CardType::Other;
        Bytes uid;
        if (const Result r = select(virt::Want::TypeB, true, false, type, uid); r != Result::Ok)
            return r;
        if (type != CardType::TypeB)
            return Result::NoCard;
        // REQB, WUPB and the other ISO 14443-3 commands are the reader's own.
        if (!command.empty() && command[0] == 0x05)
            return limitFor("pass REQB or WUPB on to the card");
        return exchange(command, answer);
    }

    // The one tag in the field; a PC/SC reader selects no tags.
    Result findTag(const Bytes *uid, bool selectedOnly) override {
        if (selectedOnly) {
            m_limit = "this reader does not select ISO 15693 tags";
            return Result::NotSupported;
        }
        // The tag itself asked: what follows may be refused without a word
        // to the card, which then would not show a tag put in its place.
        CardType type = CardType::Other;
        Bytes found;
        if (const Result r = select(virt::Want::Iso15693, true, true, type, found); r != Result::Ok)
            return r;
        if (type != CardType::Iso15693)
            return Result::NoCard;
        // The reader gives the UID as the tag sends it, least significant
        // byte first.
        if (uid && !std::equal(found.rbegin(), found.rend(), uid->begin(), uid->end()))
            return Result::NoCard;
        return Result::Ok;
    }

    Result idCardNumber(bool fileId, Bytes &number) override {
        (void)fileId;
        (void)number;
        m_limit = "this reader does not read the resident ID card's numbers";
        return Result::NotSupported;
    }

    std::string limit() const override { return m_limit; }

private:
    Result limitFor(const std::string &what) {
        m_limit = "this reader does not " + what;
        return Result::NotSupported;
    }

    bool connect() {
        DWORD protocol = 0;
        const LONG code = SCardConnect(context, readerName.c_str(), SCARD_SHARE_SHARED,
                                       SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &m_card, &protocol);
        if (code != SCARD_S_SUCCESS) {
            m_card = 0;
            if (!cardGone(code))
                lost = code;
            return false;
        }
        m_pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        unsigned char atr[MAX_ATR_SIZE];
        DWORD atrSize = sizeof atr, state = 0, nameSize = 0;
        if (SCardStatus(m_card, nullptr, &nameSize, &state, &protocol, atr, &atrSize) !=
            SCARD_S_SUCCESS) {
            disconnect();
            return false;
        }
        m_atr.assign(atr, atr + atrSize);
        m_type = typeOf(m_atr);
        Bytes uid;
        if (transmit({0xFF, 0xCA, 0x00, 0x00, 0x00}, uid) != Result::Ok || uid.empty()) {
            disconnect();
            return false;
        }
        m_uid = uid;
        return true;
    }

    // A storage card's ATR names its kind: 3B 8F 80 01 80 4F 0C, the
    // registered application provider A0 00 00 03 06, the standard, the
    // card name in two bytes.
    // A Type B card's: 3B 88 80 01, the ATQB's application data and protocol
    // info, a byte for MBLI and CID, TCK.
    static CardType typeOf(const Bytes &atr) {
        if (atr.size() == 13 && atr[0] == 0x3B && atr[1] == 0x88 && atr[2] == 0x80 &&
            atr[3] == 0x01)
            return CardType::TypeB;
        static const Bytes kHead{0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F,
                                 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06};
        if (atr.size() < 15 || !std::equal(kHead.begin(), kHead.end(), atr.begin()))
            return CardType::Other;
        if (atr[12] == 0x0B) // ISO 15693 part 3
            return CardType::Iso15693;
        const int name = atr[13] << 8 | atr[14];
        return name == 0x0001   ? CardType::Mifare1k
               : name == 0x0002 ? CardType::Mifare4k
               : name == 0x0003 ? CardType::Ultralight
                                : CardType::Other;
    }

    // Bytes to the card and its whole response; a card that left the field
    // is NoCard, another failure of the reader Failed (the code kept in lost).
    Result exchange(const Bytes &frame, Bytes &response) {
        unsigned char buffer[258];
        DWORD size = sizeof buffer;
        const LONG code =
            SCardTransmit(m_card, m_pci, frame.data(), frame.size(), nullptr, buffer, &size);
        if (sent++ == 0 && (code == SCARD_W_REMOVED_CARD || code == SCARD_W_RESET_CARD))
            stale = true;
        if (code != SCARD_S_SUCCESS) {
            disconnect();
            if (cardGone(code))
                return Result::NoCard;
            lost = code;
            return Result::Failed;
        }
        response.assign(buffer, buffer + size);
        return Result::Ok;
    }

    // One APDU; data gets the response without its status word.
    Result transmit(const Bytes &apdu, Bytes &data) {
        Bytes response;
        if (const Result r = exchange(apdu, response); r != Result::Ok)
            return r;
        const std::size_t size = response.size();
        if (size < 2)
            return Result::Failed;
        data.assign(response.begin(), response.end() - 2);
        const int sw = response[size - 2] << 8 | response[size - 1];
        switch (sw) {
        case 0x9000:
            return Result::Ok;
        case 0x6982:
            return Result::AuthFailed;
        case 0x6A82:
            return Result::NoSuchBlock;
        case 0x6581:
            return Result::Locked;
        case 0x6D00:
        case 0x6E00:
        case 0x6A81:
            return Result::NotSupported;
        default:
            return Result::Failed;
        }
    }

    SCARDHANDLE m_card = 0;
    const SCARD_IO_REQUEST *m_pci = SCARD_PCI_T1;
    CardType m_type = CardType::Other;
    Bytes m_atr;
    Bytes m_uid;
    Key m_key{};
    bool m_keyLoaded = false;
    std::string m_limit;
};

// The context of the frames and the card on it. pcscd's calls have no
// timeout of their own: a frame goes on a thread of its own, and one that
// pcscd leaves unanswered (stopped, hung) keeps its session until pcscd
// answers, then lets it go; the reader goes on with a new one.
struct PcscSession {
    SCARDCONTEXT context = 0;
    PcscField field;
    virt::Interpreter interpreter{field};
    ~PcscSession() { release(); }
    void release() {
        field.disconnect();
        if (context)
            SCardReleaseContext(context);
        context = 0;
        field.context = 0;
    }
};

// How long a frame's APDUs may take together before pcscd counts as not
// answering: a frame is a few APDUs, each a round trip to the card.
constexpr auto kFrameTimeout = std::chrono::seconds(3);

// A frame on its thread: done once its reply (or why there is none) is in.
struct PcscCall {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    ReaderError why;
    Bytes reply;
};

class PcscReader : public Reader {
public:
    explicit PcscReader(std::string id) : m_id(std::move(id)) {}
    ~PcscReader() override {
        if (m_waitContext)
            SCardReleaseContext(m_waitContext);
    }

    std::string id() const override { return m_id; }

    int write(const unsigned char *data, int count, ReaderError &why) override {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
        // While a frame pcscd left unanswered has not ended, pcscd still
        // hangs: no frame more is started, so that one thread at most waits.
        if (m_unanswered) {
            std::unique_lock wait(m_unanswered->mutex);
            if (!m_unanswered->ended.wait_for(wait, kFrameTimeout,
                                              [this] { return m_unanswered->done; })) {
                why = {};
                return count;
            }
            wait.unlock();
            m_unanswered.reset();
        }
        const auto call = std::make_shared<PcscCall>();
        std::thread worker(
            [call, session = m_session, id = m_id, frame = Bytes(data, data + count)] {
                ReaderError why;
                Bytes reply;
                if (attach(*session, id, why))
                    reply = exchange(*session, id, frame, why);
                std::lock_guard lock(call->mutex);
                call->why = why;
                call->reply = std::move(reply);
                call->done = true;
                call->ended.notify_all();
            });
        std::unique_lock wait(call->mutex);
        if (!call->ended.wait_for(wait, kFrameTimeout, [&] { return call->done; })) {
            worker.detach();
            m_unanswered = call;
            // No answer, as a reader that says nothing; the next frame finds
            // pcscd again on a new context.
            m_session = std::make_shared<PcscSession>();
            why = {};
            return count;
        }
        wait.unlock();
        worker.join();
        why = call->why;
        if (why.code != RFID_ERROR_NONE)
            return -1;
        m_pending = call->reply;
        // The limit goes with its reply; each said once on standard error:
        // a watch asks for every family each round.
        m_pendingLimit = m_session->interpreter.limit();
        if (!m_pendingLimit.empty() && m_said.insert(m_pendingLimit).second)
            std::fprintf(stderr, "rfid: %s: %s\n", m_id.c_str(), m_pendingLimit.c_str());
        return count;
    }

    int read(unsigned char *buffer, int count, ReaderError &why) override {
        std::lock_guard lock(m_mutex);
        // A reply that refuses a command the reader lacks carries the limit
        // in words for whoever shows the reply.
        why = {RFID_ERROR_NONE, m_pending.empty() ? std::string() : m_pendingLimit};
        if (m_pending.empty())
            return 0;
        const int n = std::min<int>(count, static_cast<int>(m_pending.size()));
        std::copy(m_pending.begin(), m_pending.begin() + n, buffer);
        m_pending.clear();
        return n;
    }

    void close() override {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
        // A frame pcscd has not answered still holds the session: it lets
        // it go when it ends.
        m_session = std::make_shared<PcscSession>();
    }

    // pcscd tells of the card's coming and going (SCardGetStatusChange): the
    // card is not asked. While pcscd or the reader is away, the wait ends
    // after a second, so that the caller's command can say so and find it
    // again.
    int waitCard(int timeoutMs) override {
        std::unique_lock lock(m_waitMutex);
        if (m_cancelled)
            return 0;
        const auto away = [&] {
            if (m_waitContext)
                SCardReleaseContext(m_waitContext);
            m_waitContext = 0;
            const auto pause =
                std::chrono::milliseconds(timeoutMs >= 0 && timeoutMs < 1000 ? timeoutMs : 1000);
            return m_waitEnded.wait_for(lock, pause, [this] { return m_cancelled; }) ? 0 : 1;
        };
        if (!m_waitContext) {
            if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_waitContext) !=
                SCARD_S_SUCCESS) {
                m_waitContext = 0;
                return away();
            }
            m_waitState = SCARD_STATE_UNAWARE;
        }
        LONG code = SCARD_S_SUCCESS;
        const std::string name = nameOf(m_id, m_waitContext, code);
        if (name.empty())
            return away();
        SCARD_READERSTATE state{};
        state.szReader = name.c_str();
        state.dwCurrentState = m_waitState;
        const SCARDCONTEXT context = m_waitContext;
        lock.unlock(); // cancelWait may come in the meantime
        code =
            SCardGetStatusChange(context, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs), &state, 1);
        lock.lock();
        if (code == SCARD_E_TIMEOUT || code == SCARD_E_CANCELLED || m_cancelled)
            return 0;
        if (code != SCARD_S_SUCCESS)
            return away();
        // The state and its event count, as the next wait's starting point.
        m_waitState = state.dwEventState & ~DWORD(SCARD_STATE_CHANGED);
        return 1;
    }

    void cancelWait() override {
        std::lock_guard lock(m_waitMutex);
        m_cancelled = true;
        if (m_waitContext)
            SCardCancel(m_waitContext);
        m_waitEnded.notify_all();
    }

private:
    // The frame on the session's card: its reply, or why there is none.
    static Bytes exchange(PcscSession &session, const std::string &id, const Bytes &frame,
                          ReaderError &why) {
        PcscField &field = session.field;
        field.lost = SCARD_S_SUCCESS;
        field.stale = false;
        field.sent = 0;
        Bytes reply = session.interpreter.exchange(frame);
        if (field.stale && field.lost == SCARD_S_SUCCESS) {
            field.stale = false;
            field.sent = 0;
            reply = session.interpreter.exchange(frame);
        }
        if (field.lost != SCARD_S_SUCCESS) {
            // Gone during the frame: pcscd stopped, or the reader unplugged.
            why = {RFID_ERROR_DISCONNECTED, id + ": " + errorText(field.lost)};
            session.release();
            return {};
        }
        why = {};
        return reply;
    }

    // The name of the reader the id means among those pcscd lists; "" when
    // none.
    static std::string nameOf(const std::string &id, SCARDCONTEXT context, LONG &code) {
        const std::vector<std::string> names = namesOf(context, code);
        const std::string wanted = id.substr(std::string(kPcscPrefix).size());
        if (!wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos &&
            wanted.size() < 4) {
            const std::size_t n = std::stoul(wanted);
            return n < names.size() ? names[n] : std::string();
        }
        return std::find(names.begin(), names.end(), wanted) != names.end() ? wanted
                                                                            : std::string();
    }

    // pcscd reached and the reader named by the id found.
    static bool attach(PcscSession &session, const std::string &id, ReaderError &why) {
        SCARDCONTEXT &context = session.context;
        if (context && SCardIsValidContext(context) != SCARD_S_SUCCESS)
            session.release();
        if (!context) {
            const LONG code = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
            if (code != SCARD_S_SUCCESS) {
                context = 0;
                why = {RFID_ERROR_NO_READER,
                       id + ": the PC/SC service (pcscd) cannot be reached: " + errorText(code)};
                return false;
            }
            session.field.context = context;
            session.field.readerName.clear();
        }
        if (!session.field.readerName.empty())
            return true;
        LONG code = SCARD_S_SUCCESS;
        const std::string name = nameOf(id, context, code);
        if (name.empty()) {
            if (serviceLost(code))
                session.release();
            why = {RFID_ERROR_NO_READER,
                   id + ": pcscd lists no such reader" +
                       (code == SCARD_S_SUCCESS || code == SCARD_E_NO_READERS_AVAILABLE
                            ? std::string()
                            : " (" + errorText(code) + ")")};
            return false;
        }
        session.field.readerName = name;
        return true;
    }

    const std::string m_id;
    std::mutex m_mutex; // one call at a time
    // The waits, on a context of their own: a wait blocks its context, and
    // the frames go on on the other.
    std::mutex m_waitMutex;
    std::condition_variable m_waitEnded;
    SCARDCONTEXT m_waitContext = 0;
    DWORD m_waitState = SCARD_STATE_UNAWARE;
    bool m_cancelled = false;
    std::shared_ptr<PcscSession> m_session = std::make_shared<PcscSession>();
    std::shared_ptr<PcscCall> m_unanswered; // a frame pcscd has not answered yet
    Bytes m_pending;
    std::string m_pendingLimit;   // what the reader cannot do, said with m_pending
    std::set<std::string> m_said; // the limits said on standard error
};

} // namespace

std::vector<PcscEntry> pcscReaders(std::string &why) {
    why.clear();
    SCARDCONTEXT context = 0;
    LONG code = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (code != SCARD_S_SUCCESS) {
        why = "the PC/SC service (pcscd) cannot be reached: " + errorText(code);
        return {};
    }
    const std::vector<std::string> names = namesOf(context, code);
    if (code != SCARD_S_SUCCESS && code != SCARD_E_NO_READERS_AVAILABLE)
        why = "pcscd does not list its readers: " + errorText(code);
    std::vector<PcscEntry> entries;
    for (std::size_t n = 0; n < names.size(); ++n) {
        PcscEntry entry{kPcscPrefix + std::to_string(n), names[n], {}, {}};
        // The standard attributes, from the reader itself: a direct
        // connection needs no card.
        SCARDHANDLE card = 0;
        DWORD protocol = 0;
        if (SCardConnect(context, names[n].c_str(), SCARD_SHARE_DIRECT, 0, &card, &protocol) ==
            SCARD_S_SUCCESS) {
            entry.vendor = attribute(card, SCARD_ATTR_VENDOR_NAME);
            entry.serial = attribute(card, SCARD_ATTR_VENDOR_IFD_SERIAL_NO);
            SCardDisconnect(card, SCARD_LEAVE_CARD);
        }
        entries.push_back(std::move(entry));
    }
    SCardReleaseContext(context);
    return entries;
}

std::unique_ptr<Reader> makePcscReader(const std::string &id) {
    return std::make_unique<PcscReader>(id);
}

} // namespace rfid::reader
