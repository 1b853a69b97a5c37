// The raw frame panel ("发送信息"): frames typed or loaded, sent as they stand.
#pragma once

#include <QObject>

class QWidget;
class TForm1;

class RawFramePanel : public QObject {
    Q_OBJECT
public:
    RawFramePanel(TForm1 &form, QWidget *sheet);

private:
    TForm1 &f;
    QWidget *m_sheet;
};
