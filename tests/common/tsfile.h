// The translation file as the tests read it: every message with its context,
// source text and translation, and the check that a source text and its
// translation carry the same placeholders.
#pragma once

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

namespace tsfile {

struct Message {
    QString context;
    QString source;
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete", or empty when finished
};

// The text of the element the reader stands on, with lupdate's <byte value="xd"/>
// for the control characters it cannot write as text.
inline QString elementText(QXmlStreamReader &xml) {
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("byte")) {
            QString value = xml.attributes().value(QLatin1String("value")).toString();
            bool ok = false;
            const uint code = value.startsWith(QLatin1Char('x')) ? value.mid(1).toUInt(&ok, 16)
                                                                 : value.toUInt(&ok, 10);
            if (ok)
                text += QChar(char16_t(code));
        } else if (xml.isEndElement() && xml.name() != QLatin1String("byte")) {
            break;
        }
    }
    return text;
}

// Every message of the file; empty with error set when it cannot be read.
inline QList<Message> read(const QString &path, QString *error = nullptr) {
    QList<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("context")) {
            context.clear();
        } else if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            message = Message{context, {}, {}, {}};
        } else if (name == QLatin1String("source")) {
            message.source = elementText(xml);
        } else if (name == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            message.translation = elementText(xml);
            messages << message;
        }
    }
    if (xml.hasError()) {
        if (error)
            *error = xml.errorString();
        messages.clear();
    }
    return messages;
}

// A Chinese character or full-width punctuation.
inline bool hasCjk(const QString &text) {
    static const QRegularExpression cjk(
        QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return text.contains(cjk);
}

inline QStringList sortedMatches(const QString &text, const QRegularExpression &pattern) {
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found << it.next().captured(0);
    found.sort();
    return found;
}

inline QString leading(const QString &text) {
    qsizetype n = 0;
    while (n < text.size() && text[n].isSpace())
        ++n;
    return text.left(n);
}

inline QString trailing(const QString &text) {
    qsizetype n = 0;
    while (n < text.size() && text[text.size() - 1 - n].isSpace())
        ++n;
    return text.right(n);
}

// What differs between a source text and its translation in what must be
// the same in both languages: the arguments (%1, %L2, %n), the numbers, hex
// words such as FF, the blanks and line ends before and after the words,
// the line breaks inside, the '|' of a file filter. Empty when nothing does.
// The Chinese radix words 10进制 and 16进制 (decimal, hexadecimal) hold no
// number, and a text that ends in a full-width colon may end in ": ".
inline QStringList placeholderDifferences(const QString &source, const QString &translation) {
    QStringList differences;
    static const QRegularExpression args(QStringLiteral("%L?(\\d{1,2}|n)"));
    static const QRegularExpression radix(QStringLiteral("(10|16)进制"));
    static const QRegularExpression numbers(QStringLiteral("\\d+"));
    static const QRegularExpression hexWords(
        QStringLiteral("(?<![0-9A-Za-z])(?=[0-9A-F]*[A-F])[0-9A-F]{2,}(?![0-9A-Za-z])"));
    const auto compare = [&](const char *what, const QStringList &a, const QStringList &b) {
        if (a != b)
            differences << QStringLiteral("%1: [%2] against [%3]")
                               .arg(QLatin1String(what), a.join(QLatin1Char(' ')),
                                    b.join(QLatin1Char(' ')));
    };
    compare("arguments", sortedMatches(source, args), sortedMatches(translation, args));
    QString sourceWords = source;
    sourceWords.remove(args).remove(radix);
    QString translationWords = translation;
    translationWords.remove(args);
    compare("numbers", sortedMatches(sourceWords, numbers),
            sortedMatches(translationWords, numbers));
    compare("hex words", sortedMatches(sourceWords, hexWords),
            sortedMatches(translationWords, hexWords));
    if (leading(source) != leading(translation))
        differences << QStringLiteral("blanks before the words");
    const QString sourceEnd = trailing(source);
    const QString translationEnd = trailing(translation);
    const bool colonEnd = sourceEnd.isEmpty() && source.endsWith(QChar(0xff1a)) &&
                          translationEnd == QLatin1String(" ") &&
                          translation.trimmed().endsWith(QLatin1Char(':'));
    if (sourceEnd != translationEnd && !colonEnd)
        differences << QStringLiteral("blanks or line end after the words");
    compare("line breaks inside", {QString::number(source.trimmed().count(QLatin1Char('\n')))},
            {QString::number(translation.trimmed().count(QLatin1Char('\n')))});
    compare("filter bars", {QString::number(source.count(QLatin1Char('|')))},
            {QString::number(translation.count(QLatin1Char('|')))});
    return differences;
}

} // namespace tsfile
