#include "uitest.h"

#include "errorbox.h"
#include "hex.h"
#include "operationlog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

UiFixture::UiFixture() {
    m_tracePath = m_dir.filePath(QStringLiteral("trace.txt"));
    setErrorBoxHandler([this](const QString &message) { errors << message; });
}

UiFixture::~UiFixture() {
    setErrorBoxHandler({});
}

void UiFixture::reset() {
    m_form.reset();
    m_form = std::make_unique<MainWindow>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(control("reset", ""), 0);
    QCOMPARE(control("delay_us", "0"), 0);
    QCOMPARE(control("trace", QFile::encodeName(m_tracePath).constData()), 0);
    clearTrace();
    errors.clear();
    m_mark = 0;
}

int UiFixture::control(const char *key, const char *value) {
    return m_form->readerLibrary().control(key, value);
}

void UiFixture::click(const char *name) {
    auto *w = child<QWidget>(name);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(8, w->height() / 2));
}

void UiFixture::clickAll(const QStringList &names) {
    for (const QString &name : names)
        click(name.toLatin1().constData());
}

void UiFixture::fill(const QStringList &settings) {
    for (const QString &setting : settings) {
        const QString name = setting.section(QLatin1Char('='), 0, 0);
        const QString text = setting.section(QLatin1Char('='), 1);
        QWidget *w = m_form->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            if (combo->isEditable()) {
                combo->setEditText(text);
            } else {
                const int index = combo->findText(text);
                QVERIFY2(index >= 0, qPrintable(setting));
                combo->setCurrentIndex(index);
            }
        } else if (auto *list = qobject_cast<QListWidget *>(w)) {
            const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
            QVERIFY2(items.size() == 1, qPrintable(setting));
            list->scrollToItem(items.first());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                              list->visualItemRect(items.first()).center());
        } else {
            auto *edit = qobject_cast<QLineEdit *>(w);
            QVERIFY2(edit, qPrintable(name));
            edit->setText(text);
        }
    }
}

QStringList UiFixture::trace(char direction) const {
    QFile file(m_tracePath);
    QStringList frames;
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    const QString marker = QStringLiteral(" %1 ").arg(QLatin1Char(direction));
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const int at = line.indexOf(marker);
        if (at == 12)
            frames << line.mid(at + 3);
    }
    return frames;
}

void UiFixture::clearTrace() {
    QFile::remove(m_tracePath);
}

QStringList UiFixture::logLines() const {
    return m_form->log()->lines();
}

void UiFixture::markLog() {
    const QStringList lines = logLines();
    m_mark = (lines.size() == 1 && lines[0].isEmpty()) ? 0 : lines.size();
}

QStringList UiFixture::newLines() const {
    QStringList lines = logLines();
    if (lines.size() == 1 && lines[0].isEmpty())
        return {};
    return lines.mid(m_mark);
}

QStringList UiFixture::linesOf(const char *button) {
    markLog();
    click(button);
    return withoutTimeStamps(newLines());
}

void UiFixture::fillLog(int room) {
    OperationLog *log = m_form->log();
    const QString filler(1000, QLatin1Char('x'));
    while (log->used() + 2 * 1002 + room <= OperationLog::kCapacity)
        m_form->addEntry(filler);
    m_form->addEntry(QString(OperationLog::kCapacity - room - log->used() - 2, QLatin1Char('x')));
    QCOMPARE(log->used(), OperationLog::kCapacity - room);
}

UiFixture::BoxRun UiFixture::runBox(const char *box, int untickMs) {
    clearTrace();
    QCheckBox *check = child<QCheckBox>(box);
    QTimer::singleShot(untickMs, check, [check] { check->setChecked(false); });
    QElapsedTimer clock;
    clock.start();
    click(box);
    return {commandCodes(trace('>')), clock.elapsed()};
}

QStringList UiFixture::commandCodes(const QStringList &frames) {
    QStringList codes;
    for (const QString &frame : frames)
        codes << frame.mid(9, 2);
    return codes;
}
