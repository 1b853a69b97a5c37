// Draws the images of the skins' style sheets into a folder, with the Qt
// resource file that lists them; run as the program is built, so the images
// always match the skins' colours.
//
//   skinimages FOLDER
#include "skinsheets.h"

#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skinimages FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "skinimages: cannot make %s\n", argv[1]);
        return 1;
    }
    QString list;
    for (const QString &name : skins::imageNames())
        for (const int scale : {1, 2}) {
            const QString file =
                name + (scale == 1 ? QString() : QStringLiteral("@2x")) + QStringLiteral(".png");
            if (!skins::drawImage(name, scale).save(folder.filePath(file))) {
                std::fprintf(stderr, "skinimages: cannot write %s\n", qPrintable(file));
                return 1;
            }
            list += QStringLiteral("    <file>") + file + QStringLiteral("</file>\n");
        }
    QFile qrc(folder.filePath(QStringLiteral("skinimages.qrc")));
    if (!qrc.open(QIODevice::WriteOnly) ||
        qrc.write((QStringLiteral("<RCC>\n  <qresource prefix=\"/skins\">\n") + list +
                   QStringLiteral("  </qresource>\n</RCC>\n"))
                      .toUtf8()) < 0) {
        std::fprintf(stderr, "skinimages: cannot write the resource file\n");
        return 1;
    }
    return 0;
}
