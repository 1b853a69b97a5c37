#include "outputformat.h"

#include "../ui/tform1.h"
#include "../ui/widgets.h"

OutputFormatPage::OutputFormatPage(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {}
