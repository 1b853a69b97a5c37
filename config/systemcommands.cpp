#include "systemcommands.h"

#include "../ui/tform1.h"
#include "../ui/widgets.h"

SystemCommandsPage::SystemCommandsPage(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {}
