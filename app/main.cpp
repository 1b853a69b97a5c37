#include "tform1.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rfid"));
    QApplication::setApplicationDisplayName(QStringLiteral("RFID"));
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(11);
    QApplication::setFont(font);

    TForm1 Form1;
    Form1.show();
    return app.exec();
}
