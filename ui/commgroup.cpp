#include "commgroup.h"

#include "tform1.h"
#include "widgets.h"

CommGroup::CommGroup(TForm1 &form, QWidget *sheet) : f(form) {
    GroupBox1 = form::group(sheet, "GroupBox1", QStringLiteral("通讯信息"), 16, 488, 441, 185);
    form::label(GroupBox1, QStringLiteral("通讯COM口："), 15, 24);
    ComboBox1 = form::combo(GroupBox1, "ComboBox1", {}, false, 112, 20, 169);
    form::label(GroupBox1, QStringLiteral("波特率选择："), 15, 71);
    ComboBox2 = form::combo(GroupBox1, "ComboBox2",
                            {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                             QStringLiteral("57600"), QStringLiteral("115200")},
                            false, 112, 67, 169);
    form::label(GroupBox1, QStringLiteral("当前机器ID号：  "), 15, 123);
    // Reader addresses 0x00 to 0x20 as two lower-case hex digits.
    QStringList addresses;
    for (int a = 0; a <= 0x20; ++a)
        addresses << QStringLiteral("%1").arg(a, 2, 16, QLatin1Char('0'));
    setadd = form::combo(GroupBox1, "setadd", addresses, false, 112, 119, 169);
    Button1 = form::button(GroupBox1, "Button1", QStringLiteral("COM打开"), 104, 149);
    Button2 = form::button(GroupBox1, "Button2", QStringLiteral("COM关闭"), 208, 149);
    GroupBox1->setVisible(false);

    GroupBox4 = form::group(sheet, "GroupBox4", QStringLiteral("读卡状态切换"), 8, 469, 441, 57);
    RadioButton3 = form::radio(GroupBox4, "RadioButton3", QStringLiteral("读写状态"), 16, 24);
    RadioButton4 = form::radio(GroupBox4, "RadioButton4",
                               QStringLiteral("USB数据调试状态状态            "), 120, 24);
    RadioButton19 = form::radio(GroupBox4, "RadioButton19", QStringLiteral("自动检测卡状态"), 320, 24);
    RadioButton3->setChecked(true);
    GroupBox4->setVisible(false);
    (void)f;
}

void CommGroup::closePortQuietly() {}
