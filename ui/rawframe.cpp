#include "rawframe.h"

#include "tform1.h"
#include "widgets.h"

RawFramePanel::RawFramePanel(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {}
