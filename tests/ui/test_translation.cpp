// Qt's own dialog texts in Chinese, as the program installs them at start;
// the system's error texts stay as they are.
#include "errorbox.h"
#include "translation.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

// Installs the translation once, then reads button texts off real dialogs and messages off thrown
// or reported errors. Qt Test runs no test function if initTestCase fails, so the dialogs are not
// compared against untranslated texts. errorTextsStay depends on the same installed translation:
// it shows that the reasons remain English even then.
class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(installQtTranslation()); }

    void buttonsOfStandardDialogs_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("OK") << int(QDialogButtonBox::Ok) << "确定";
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << "取消";
        QTest::newRow("Save") << int(QDialogButtonBox::Save) << "保存";
    }
    void buttonsOfStandardDialogs() {
        QFETCH(int, button);
        QFETCH(QString, text);
        // Both enums give a standard button the same value, so one int from the table serves
        // QDialogButtonBox and QMessageBox alike.
        const auto which = QDialogButtonBox::StandardButton(button);
        QDialogButtonBox box(which);
        QCOMPARE(box.button(which)->text(), text);
        QMessageBox message(QMessageBox::Critical, QStringLiteral("RFID"), QStringLiteral("x"),
                            QMessageBox::StandardButton(button));
        QCOMPARE(message.button(QMessageBox::StandardButton(button))->text(), text);
    }

    // The box of "添加串口...".
    void inputBox() {
        QInputDialog input;
        input.setLabelText(QStringLiteral("串口路径："));
        input.show();
        QStringList texts;
        for (QPushButton *b : input.findChildren<QPushButton *>())
            texts << b->text();
        // Sorting by code unit puts 取消 (U+53D6) before 确定 (U+786E), whatever order the dialog
        // created its buttons in.
        texts.sort();
        QCOMPARE(texts, (QStringList{"取消", "确定"}));
    }

    void fileDialog() {
        QFileDialog dialog;
        // Only Qt's own widget dialog has a button box child to find; with a native one
        // findChild() would have nothing to return.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QStringList texts;
        for (QAbstractButton *b : buttons->buttons())
            texts << b->text();
        // A substring is enough here, so a label with a mnemonic, such as 保存(&S), passes too; 取消
        // below has to match a whole label.
        QVERIFY2(texts.join(QLatin1Char('|')).contains(QStringLiteral("保存")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(texts.contains(QStringLiteral("取消")), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // The error box texts, the system's reasons included, stay English.
    void errorTextsStay() {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("missing/file.txt"));
        const std::pair<std::function<void()>, QString> cases[] = {
            {[] { strToInt(QStringLiteral("1x")); }, "'1x' is not a valid integer value"},
            {[&] { readFile(missing); },
             QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing)},
            {[&] { writeFile(missing, "x"); },
             QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(missing)},
        };
        for (const auto &[f, message] : cases) {
            // Stays empty if f() throws nothing, and the comparison then fails, as no expected
            // message is empty.
            QString got;
            try {
                f();
            } catch (const SystemError &e) {
                got = e.message();
            }
            QCOMPARE(got, message);
        }
        // The reason the serial port gives, which the window's error box shows.
        QSerialPort port(missing);
        // The directory "missing" is not created under dir, so opening fails for want of the path,
        // not for lack of rights.
        QVERIFY(!port.open(QIODevice::ReadWrite));
        QCOMPARE(port.errorString(), QStringLiteral("No such file or directory"));
    }
};

QTEST_MAIN(TranslationTest)
#include "test_translation.moc"
