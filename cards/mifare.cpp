#include "mifare.h"

#include "../ui/tform1.h"
#include "../ui/widgets.h"

MifarePage::MifarePage(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {}
