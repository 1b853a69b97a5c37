// The English translation as it stands in translations/rfid_en.ts: every
// message finished, in English, with the same placeholders as its source.
#include "tsfile.h"

#include <QtTest>

// The messages are read once, in initTestCase, and the tests on the translation only loop over
// m_messages. QtTest runs no further test when initTestCase fails, so those loops can't pass just
// because the list is empty. placeholderCheck is apart from this: it tries the comparison that
// placeholdersSameInBoth relies on with pairs of its own.
class TranslationFileTest : public QObject {
    Q_OBJECT
    QList<tsfile::Message> m_messages;

private slots:
    void initTestCase() {
        QString error;
        // RFID_TS_FILE has to be defined as a string literal, because it goes into QStringLiteral
        // and is joined to ": " at compile time.
        m_messages = tsfile::read(QStringLiteral(RFID_TS_FILE), &error);
        QVERIFY2(!m_messages.isEmpty(), qPrintable(QStringLiteral(RFID_TS_FILE ": ") + error));
    }

    // The check itself, on pairs it must pass and pairs it must catch.
    void placeholderCheck_data() {
        // The names and types here must match the QFETCH lines of placeholderCheck, and each row
        // streams its values in this order. A row with false passes only if the check finds a
        // difference.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<bool>("same");
        QTest::newRow("argument kept") << "第%1张卡卡号为："
                                       << "UID of card %1: " << true;
        QTest::newRow("argument lost") << "第%1张卡卡号为："
                                       << "UID of the card: " << false;
        // Both sides have exactly one argument, so comparing the number of arguments would miss
        // this; the numbers %1 and %2 must be compared.
        QTest::newRow("argument renumbered") << "风格%1"
                                             << "Skin %2" << false;
        // The source has 10, 10 and 4, the translation only 10 and 4. The second 10 belongs to the
        // Chinese word for decimal and may become a word without counting as a lost number.
        QTest::newRow("radix words") << "10位10进制（id后4字节转换）"
                                     << "10-digit decimal (last 4 bytes of the ID)" << true;
        QTest::newRow("number changed") << "命令帧超过255字节，未发送...."
                                        << "Command frame over 256 bytes, not sent...." << false;
        QTest::newRow("number lost") << "8个字节     "
                                     << "bytes     " << false;
        QTest::newRow("hex word kept") << "（范围0~FF）  "
                                       << "(range 0~FF)  " << true;
        // The 0 is still there, but FF turned into 255. The same value written another way counts
        // as a difference.
        QTest::newRow("hex word lost") << "（范围0~FF）  "
                                       << "(range 0 to 255)  " << false;
        QTest::newRow("blanks before the time stamp kept") << "操作成功   "
                                                           << "Done   " << true;
        QTest::newRow("blanks before the time stamp lost") << "操作成功   "
                                                           << "Done" << false;
        QTest::newRow("leading blanks lost") << "  Flags值为： "
                                             << "Flags: " << false;
        QTest::newRow("line end kept") << "参数设置成功.....\r\n"
                                       << "Parameters set.....\r\n"
                                       << true;
        QTest::newRow("line end lost") << "参数设置成功.....\r\n"
                                       << "Parameters set....." << false;
        // A full-width colon has no blank after it in the source, yet matches a plain colon with
        // one blank. The next row sets the limit: a second blank is a difference.
        QTest::newRow("full-width colon") << "标志位为："
                                          << "Flags: " << true;
        QTest::newRow("full-width colon, two blanks") << "标志位为："
                                                      << "Flags:  " << false;
        QTest::newRow("filter kept") << "文本文件(.txt)|*.txt"
                                     << "Text files (.txt)|*.txt" << true;
        // The part after the bar, the pattern *.txt, must survive as a part of its own; having
        // *.txt somewhere in the caption isn't enough.
        QTest::newRow("filter broken") << "文本文件(.txt)|*.txt"
                                       << "Text files (*.txt)" << false;
    }
    void placeholderCheck() {
        QFETCH(QString, source);
        QFETCH(QString, translation);
        QFETCH(bool, same);
        const QStringList differences = tsfile::placeholderDifferences(source, translation);
        // When a row with false fails, the list is empty and so is the printed text; the row's
        // name then tells which pair went unnoticed.
        QVERIFY2(differences.isEmpty() == same, qPrintable(differences.join(QLatin1String("; "))));
    }

    // A finished message has an empty type and a translation that isn't empty. Offenders are
    // collected first and checked after the loop, so one run lists them all; the other loops over
    // m_messages do the same.
    void everyMessageFinished() {
        QStringList open;
        for (const tsfile::Message &m : std::as_const(m_messages))
            if (!m.type.isEmpty() || m.translation.isEmpty())
                open << QStringLiteral("%1 \"%2\" (%3)")
                            .arg(m.context, m.source, m.type.isEmpty() ? "empty" : m.type);
        QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char('\n'))));
    }

    // The card's UID has one English name, whatever the Chinese calls it
    // (卡号, 卡ID号, 卡的ID号码, uid, the anticollision's 序列号), and no
    // English text names it otherwise. The reader's own serial number and
    // the ID card's file ID are other things.
    void theCardsUidIsUid() {
        // Sources that speak of the card's UID. Case is ignored for the sake of the Latin "uid"; a
        // new Chinese wording for the UID must be added here, or its translation isn't required to
        // say UID.
        static const QRegularExpression uidSource(
            QStringLiteral("卡号|卡ID号|卡的ID号码|uid|防冲突过程中得到错误的序列号"),
            QRegularExpression::CaseInsensitiveOption);
        // Wordings the English must not use. The \b after "card's id" lets longer words such as
        // "identity" through, while "card id" has no such boundary and also matches at the start
        // of a longer word.
        static const QRegularExpression otherName(
            QStringLiteral("card (number|id|series|serial)|card's (number|id\\b)|\\buid\\b"),
            QRegularExpression::CaseInsensitiveOption);
        QStringList wrong;
        int named = 0;
        for (const tsfile::Message &m : std::as_const(m_messages)) {
            if (uidSource.match(m.source).hasMatch()) {
                ++named;
                if (!m.translation.contains(QLatin1String("UID")))
                    wrong << m.context + QLatin1String(": ") + m.translation;
            }
            // "UID" in capitals only; "ID card" is the resident ID card.
            const QString english = QString(m.translation).remove(QLatin1String("UID"));
            // With the capital UID cut out, "Card UID: " becomes "Card : " and passes, while "Card
            // uid: " keeps its lower-case word and is caught. A message that breaks both rules is
            // listed twice.
            if (otherName.match(english).hasMatch())
                wrong << m.context + QLatin1String(": ") + m.translation;
        }
        // Keeps the test from passing on nothing: if the sources changed so that uidSource matched
        // ten or fewer, the loop would have little or nothing to check.
        QVERIFY(named > 10);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    // A caption of a field that takes hex, or of a list that shows it, says so.
    void hexFieldsSayHex_data() {
        // Context and source together are the lookup key and must equal the entry in the
        // translation file to the last blank. The LED and buzzer captions share a context and
        // differ only in their trailing blanks.
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::newRow("Mifare read, first block") << "MifarePage"
                                                  << "起始块       ";
        QTest::newRow("Mifare write, first block") << "MifarePage"
                                                   << "起始地址        ";
        QTest::newRow("LED period") << "SystemCommandsPage"
                                    << "  周期      ";
        QTest::newRow("buzzer period") << "SystemCommandsPage"
                                       << "  周期        ";
        QTest::newRow("new reader address") << "SystemCommandsPage"
                                            << "重设置机器ID号：    ";
        QTest::newRow("reader address list") << "CommGroup"
                                             << "当前机器ID号：  ";
        QTest::newRow("Type B card's UID") << "TypeBPage"
                                           << "请输入卡ID号码：         ";
    }
    void hexFieldsSayHex() {
        QFETCH(QString, context);
        QFETCH(QString, source);
        const auto m = std::find_if(m_messages.cbegin(), m_messages.cend(), [&](const auto &m) {
            return m.context == context && m.source == source;
        });
        // Must come before the next check: QVERIFY2 leaves the function on failure, so the end
        // iterator is never dereferenced.
        QVERIFY2(m != m_messages.cend(), qPrintable(source));
        QVERIFY2(m->translation.contains(QLatin1String("(hex)")), qPrintable(m->translation));
    }

    void everyTranslationEnglish() {
        QStringList chinese;
        for (const tsfile::Message &m : std::as_const(m_messages))
            if (tsfile::hasCjk(m.translation))
                chinese
                    << QStringLiteral("%1 \"%2\": \"%3\"").arg(m.context, m.source, m.translation);
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
    }

    void placeholdersSameInBoth() {
        QStringList differ;
        for (const tsfile::Message &m : std::as_const(m_messages)) {
            if (m.translation.isEmpty())
                continue; // an unfinished message is everyMessageFinished's
            const QStringList d = tsfile::placeholderDifferences(m.source, m.translation);
            // All four texts go into one arg() call, which fills the places in a single pass. With
            // chained calls, a %1 inside a message's own text would be taken for a place to fill.
            if (!d.isEmpty())
                differ << QStringLiteral("%1 \"%2\" / \"%3\": %4")
                              .arg(m.context, m.source, m.translation, d.join(QLatin1String("; ")));
        }
        QVERIFY2(differ.isEmpty(), qPrintable(differ.join(QLatin1Char('\n'))));
    }
};

// No application object is created, which is enough for reading a file and comparing strings. A
// test that needs an event loop needs another main macro. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TranslationFileTest)
#include "test_translationfile.moc"
