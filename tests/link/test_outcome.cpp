/*
 * Checks how a reply is judged, how a status code becomes a message and how a time is written for
 * the log. Each test walks a table of inputs with EXPECT checks, so one run reports every row that
 * fails. No reader or real clock is involved; replies, codes and times are all literals.
 */
#include "outcome.h"

#include <gtest/gtest.h>

using namespace rfid;

// Only a well-formed frame gets as far as its status byte: 00 is success, 01 failure. The frame
// with status 02 has a correct BCC, 00 ^ 02 ^ 02 ^ 00 = 00, so its status alone makes it a lost
// packet.
TEST(Judge, FourOutcomes) {
    struct Case {
        const char *reply;
        Outcome outcome;
    } cases[] = {
        {"", Outcome::NoReply},
        {"AA00010001BB", Outcome::Success},
        {"AA0002018380BB", Outcome::Failure},
        {"AA0002018685BB", Outcome::Failure},
        {"AA0002020000BB", Outcome::LostPacket}, // status 02
        {"AA00", Outcome::LostPacket},           // shorter than four bytes (serial)
        {"AA0002018381BB", Outcome::LostPacket}, // damaged BCC
        {"AA00020183807B", Outcome::LostPacket}, // wrong end marker
        // A zero-filled buffer is no frame at all.
        {"0000000000", Outcome::LostPacket},
    };
    for (const Case &c : cases)
        EXPECT_EQ(judge(c.reply), c.outcome) << c.reply;
}

TEST(Falsereason, EveryCodeOfTheTable) {
    const std::pair<const char *, const char *> table[] = {
        {"10", "输入的参数大于最大允许范围，溢出....."},
        {"80", "命令创作成功....."},
        {"81", "参数设置失败...."},
        {"82", "通讯超时 ...."},
        {"83", "卡不存在...."},
        {"84", "接收卡数据出错...."},
        {"85", "输入参数或者输入命令格式错误...."},
        {"87", "未知的错误...."},
        {"89", "The parameter of the command or the Format of the command Erro..."},
        {"8A", "在块初始化中出现错误..."},
        {"8B", "在防冲突过程中得到错误的序列号...."},
        {"8C", "密码认证没通过...."},
        {"8F", "读写设备接收到了未定义的命令....."},
        {"90", "卡不支持这个命令...."},
        {"91", "命令格式有错误...."},
        {"92", "在命令的FLAG参数中，不支持OPTION 模式...."},
        {"93", "要操作的BLOCK不存在...."},
        {"94", "要操作的对象已经别锁定，不能进行修改...."},
        {"95", "锁定操作不成功...."},
        {"96", "写操作不成功...."},
    };
    for (const auto &[code, message] : table)
        EXPECT_EQ(statusMessage(code), message) << code;
    // Codes match whole and in upper case: 8A has a message, 8a and 8 have none. Status 00 has
    // none either.
    for (const char *none : {"00", "", "86", "8a", "8", "97", "FF"})
        EXPECT_EQ(statusMessage(none), "") << none;
}

TEST(TimeStamp, TwelveHourClock) {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 2024, May.
    tm.tm_year = 124;
    tm.tm_mon = 4;
    tm.tm_mday = 6;
    // Hours 0 and 12 are both written as 12, with AM and PM; 21 becomes 09 PM.
    struct Case {
        int h, m, s;
        const char *text;
    } cases[] = {{13, 5, 9, "01:05:09 PM"},
                 {0, 10, 0, "12:10:00 AM"},
                 {12, 0, 0, "12:00:00 PM"},
                 {11, 59, 59, "11:59:59 AM"},
                 {21, 5, 7, "09:05:07 PM"}};
    for (const Case &c : cases) {
        tm.tm_hour = c.h;
        tm.tm_min = c.m;
        tm.tm_sec = c.s;
        EXPECT_EQ(timeStamp(tm), c.text);
    }
    // Minute and second are still 5 and 7 from the last case, and the text expected below depends
    // on them.
    tm.tm_hour = 21;
    EXPECT_EQ(clockText(tm), "   2024.05.06   09:05:07 PM   ");
}
