#include "typeb.h"

#include "../ui/tform1.h"
#include "../ui/widgets.h"

TypeBPage::TypeBPage(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {}
