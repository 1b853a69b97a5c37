// The yardstick of rfidctl's start-up: a program that makes a
// QCoreApplication and ends, so that what rfidctl adds to Qt's own start
// (its libraries, usb.so, the command) is measured against it side by side.
#include <QCoreApplication>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    return 0;
}
