#include "iso15693.h"

#include "../ui/tform1.h"
#include "../ui/widgets.h"

Iso15693Page::Iso15693Page(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {}
