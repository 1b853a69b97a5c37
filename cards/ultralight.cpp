#include "ultralight.h"

#include "../ui/tform1.h"
#include "../ui/widgets.h"

UltralightPage::UltralightPage(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {}
