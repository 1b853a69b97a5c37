#include "tform1.h"

#include "commgroup.h"
#include "errorbox.h"
#include "hex.h"
#include "operationlog.h"
#include "outcome.h"
#include "pagecontrol.h"
#include "rawframe.h"
#include "widgets.h"

#include "../cards/iso15693.h"
#include "../cards/mifare.h"
#include "../cards/typeb.h"
#include "../cards/ultralight.h"
#include "../config/outputformat.h"
#include "../config/systemcommands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
std::string utf8(const QString &text) { return text.toStdString(); }
QString qs(const std::string &text) { return QString::fromStdString(text); }
} // namespace

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent),
      m_exchange(m_library, [this](const std::string &entry) { addEntry(qs(entry)); }) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("RFID"));
    m_exchange.setDebug([this] { return debugState(); });
    buildWindow();
    FormCreate();
}

TForm1::~TForm1() { stopAll(); }

void TForm1::buildWindow() {
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->setFixedSize(850, 570);

    PageControl1 = form::place(new PageControl(client), "PageControl1", 5, 4, 529, 561);
    TabSheet1 = PageControl1->addPage(QStringLiteral("TabSheet1"), QStringLiteral("USB 读卡器智能设置"), true);
    TabSheet4 = PageControl1->addPage(QStringLiteral("TabSheet4"), QStringLiteral("系统命令"), false);
    TabSheet2 = PageControl1->addPage(QStringLiteral("TabSheet2"), QStringLiteral("S50/S70"), false);
    TabSheet3 = PageControl1->addPage(QStringLiteral("TabSheet3"), QStringLiteral("Ultralight"), false);
    TabSheet5 = PageControl1->addPage(QStringLiteral("TabSheet5"), QStringLiteral("ISO14443B"), false);
    TabSheet6 = PageControl1->addPage(QStringLiteral("TabSheet6"), QStringLiteral("ISO15693"), false);
    connect(PageControl1, &PageControl::changed, this, [this] { guarded([this] { PageControl1Change(); }); });

    GroupBox2 = form::group(client, "GroupBox2", QString(), 539, 2, 307, 564);
    RichEdit1 = form::place(new OperationLog(GroupBox2), "RichEdit1", 4, 9, 297, 548);

    // The wait time of the repeat boxes; the system command page gives it its place.
    Edit22 = form::edit(TabSheet4, "Edit22", QStringLiteral("100"), 8, 500, 65);
    connect(Edit22, &QLineEdit::textChanged, this, [this] { Edit22Change(); });

    m_comm = std::make_unique<CommGroup>(*this, TabSheet1);
    setadd = m_comm->setadd;
    RadioButton3 = m_comm->RadioButton3;
    RadioButton4 = m_comm->RadioButton4;
    RadioButton19 = m_comm->RadioButton19;
    m_rawFrame = std::make_unique<RawFramePanel>(*this, TabSheet1);

    m_outputFormat = std::make_unique<OutputFormatPage>(*this, TabSheet1);
    m_systemCommands = std::make_unique<SystemCommandsPage>(*this, TabSheet4);
    m_mifare = std::make_unique<MifarePage>(*this, TabSheet2);
    m_ultralight = std::make_unique<UltralightPage>(*this, TabSheet3);
    m_typeB = std::make_unique<TypeBPage>(*this, TabSheet5);
    m_iso15693 = std::make_unique<Iso15693Page>(*this, TabSheet6);
}

// --- Reader link -------------------------------------------------------------

void TForm1::Send(const QString &commandText) {
    SendHex(qs(rfid::frameText(utf8(commandText), utf8(setadd->currentText()))));
}

void TForm1::SendHex(const QString &hexText) {
    m_exchange.sendHex(utf8(hexText));
    if (!m_exchange.receivedHex().empty())
        emit replyChanged();
}

QString TForm1::ReceivedHex() const { return qs(m_exchange.receivedHex()); }
void TForm1::clearReceivedHex() { m_exchange.clearReceived(); }

void TForm1::appendReceivedHex(const QString &digits) {
    m_exchange.appendReceived(utf8(digits));
    emit replyChanged();
}

QString TForm1::falsereason(const QString &code) const { return qs(rfid::falsereason(utf8(code))); }
QString TForm1::checkdata(const QString &text) { return qs(rfid::checkdata(utf8(text))); }
QString TForm1::cdate(const QString &text) { return qs(rfid::cdate(utf8(text))); }
QString TForm1::t() { return qs(rfid::timeStampNow()); }

// The waits sleep in a nested event loop between passes: clicks, clock ticks
// and serial events are handled inside them, and an idle wait costs no CPU.
void TForm1::waitForEvents(qint64 ms, bool untilReply) {
    if (ms <= 0 || m_stopping)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &TForm1::stopRequested, &loop, &QEventLoop::quit);
    if (untilReply)
        connect(this, &TForm1::replyChanged, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(ms));
    loop.exec();
}

void TForm1::Delay(int ms) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const qint64 now = clock.elapsed();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (!m_exchange.receivedHex().empty() || m_stopping || now >= ms)
            return;
        waitForEvents(ms - clock.elapsed(), true);
    }
}

void TForm1::Delayy(int ms) {
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::processEvents();
    while (!m_stopping && clock.elapsed() < ms) {
        waitForEvents(ms - clock.elapsed(), false);
        QCoreApplication::processEvents();
    }
}

// --- Operation log -------------------------------------------------------------

void TForm1::addEntry(const QString &entry) { RichEdit1->addEntry(entry); }

void TForm1::addEntries(const QStringList &entries) {
    for (const QString &entry : entries)
        addEntry(entry);
}

// --- The common road -------------------------------------------------------

void TForm1::road(const QString &commandText, int waitMs, const QString &failureText,
                  const SuccessLines &success) {
    clearReceivedHex();
    Send(commandText);
    Delay(waitMs);
    report(failureText, success);
}

void TForm1::report(const QString &failureText, const SuccessLines &success) {
    const std::string reply = m_exchange.receivedHex();
    switch (rfid::judge(reply)) {
    case rfid::Outcome::NoReply:
        addEntry(qs(std::string(rfid::kNoReplyText)) + t() + QStringLiteral("\r\n"));
        break;
    case rfid::Outcome::Success:
        success(rfid::Reply(reply));
        break;
    case rfid::Outcome::Failure:
        addEntry(failureText + t());
        addEntry(falsereason(qs(rfid::Reply(reply).code())) + QStringLiteral("\r\n"));
        break;
    case rfid::Outcome::LostPacket:
        addEntry(qs(std::string(rfid::kLostPacketText)) + t() + QStringLiteral("\r\n"));
        break;
    }
}

void TForm1::repeatLoop(QCheckBox *box, const std::vector<std::function<void()>> &clicks,
                        Wait wait, int added) {
    if (!box->isChecked())
        return;
    do {
        for (const auto &click : clicks) {
            click();
            if (m_stopping)
                return;
            const int ms = waitTime() + added;
            if (wait == Wait::Delay)
                Delay(ms);
            else
                Delayy(ms);
            if (m_stopping)
                return;
        }
    } while (box->isChecked());
}

int TForm1::waitTime() const { return strToInt(Edit22->text()); }

void TForm1::Edit22Change() {
    bool ok = false;
    const int value = Edit22->text().toInt(&ok);
    if (!ok || value < 0)
        Edit22->setText(QStringLiteral("100"));
}

// --- Wiring ------------------------------------------------------------------

void TForm1::guarded(const std::function<void()> &f) {
    try {
        f();
    } catch (const SystemError &error) {
        showErrorBox(error.message());
    } catch (const std::exception &error) {
        showErrorBox(QString::fromLocal8Bit(error.what()));
    }
}

void TForm1::onClick(QAbstractButton *button, std::function<void()> handler) {
    connect(button, &QAbstractButton::clicked, this, [this, handler] { guarded(handler); });
}

void TForm1::onToggle(QAbstractButton *box, std::function<void()> handler) {
    connect(box, &QAbstractButton::toggled, this, [this, handler] { guarded(handler); });
}

bool TForm1::debugState() const { return RadioButton4 && RadioButton4->isChecked(); }
bool TForm1::autoDetectState() const { return RadioButton19 && RadioButton19->isChecked(); }

void TForm1::stopAll() {
    m_stopping = true;
    emit stopRequested();
}

// --- Window --------------------------------------------------------------------

void TForm1::FormCreate() {
    PageControl1->setProperty("tabWidth", PageControl1->width() / 4 - 1);
    setadd->setCurrentIndex(0);
    if (auto *baud = findChild<QComboBox *>(QStringLiteral("ComboBox2")))
        baud->setCurrentIndex(0);
    const std::pair<const char *, int> flagLists[] = {
        {"ComboBox10", 1}, {"ComboBox11", 0}, {"ComboBox12", 1}, {"ComboBox13", 2},
        {"ComboBox14", 1}, {"ComboBox15", 1}, {"ComboBox16", 1}, {"ComboBox17", 1},
        {"ComboBox18", 1}, {"ComboBox19", 1}};
    for (const auto &[name, index] : flagLists)
        if (auto *list = findChild<QComboBox *>(QLatin1String(name)))
            list->setCurrentIndex(index);
    PageControl1->setActivePageIndex(0);
    if (auto *list = findChild<QListWidget *>(QStringLiteral("ListBox1")))
        list->setCurrentRow(0);
    if (auto *list = findChild<QListWidget *>(QStringLiteral("ListBox2")))
        list->setCurrentRow(4);
}

void TForm1::PageControl1Change() {
    for (int i = 1; i <= 11; ++i)
        if (auto *box = findChild<QCheckBox *>(QStringLiteral("CheckBox%1").arg(i)))
            box->setChecked(false);
}

void TForm1::COM1Click() { PageControl1->setActivePageIndex(0); }
void TForm1::N10Click() { PageControl1->setActivePageIndex(1); }
void TForm1::S50S701Click() { PageControl1->setActivePageIndex(2); }
void TForm1::Ultralight1Click() { PageControl1->setActivePageIndex(3); }
void TForm1::ISO14443B1Click() { PageControl1->setActivePageIndex(4); }
void TForm1::ISO156931Click() { PageControl1->setActivePageIndex(5); }
void TForm1::N6Click() { RadioButton3->setChecked(true); }
void TForm1::N7Click() { RadioButton4->setChecked(true); }
void TForm1::N8Click() { RadioButton19->setChecked(true); }
