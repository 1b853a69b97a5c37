/*
 * Sorts a reply text into an outcome, finds the message for a status code and formats times for
 * the log and the status bar. judge checks the frame before it reads the status, so the order of
 * its tests matters. The formatters work on a broken-down local time, which localNow supplies, and
 * clockText builds on timeStamp.
 */
#include "outcome.h"

#include "reply.h"

#include <cstdio>

namespace rfid {

Outcome judge(std::string_view replyText) {
    if (replyText.empty())
        return Outcome::NoReply;
    // A damaged text could still show "00" or "01" at byte 3, so the status counts only once the
    // frame has passed.
    if (!isWellFormedReply(replyText))
        return Outcome::LostPacket;
    const std::string status = Reply(replyText).status();
    if (status == "00")
        return Outcome::Success;
    if (status == "01")
        return Outcome::Failure;
    // A well-formed frame with another status, such as "80", ends here too.
    return Outcome::LostPacket;
}

std::string statusMessage(std::string_view code) {
    struct Row {
        std::string_view code;
        std::string_view message;
    };
    static constexpr Row table[] = {
        {"10", QT_TRANSLATE_NOOP("outcome", "输入的参数大于最大允许范围，溢出.....")},
        {"80", QT_TRANSLATE_NOOP("outcome", "命令创作成功.....")},
        {"81", QT_TRANSLATE_NOOP("outcome", "参数设置失败....")},
        {"82", QT_TRANSLATE_NOOP("outcome", "通讯超时 ....")},
        {"83", QT_TRANSLATE_NOOP("outcome", "卡不存在....")},
        {"84", QT_TRANSLATE_NOOP("outcome", "接收卡数据出错....")},
        {"85", QT_TRANSLATE_NOOP("outcome", "输入参数或者输入命令格式错误....")},
        {"87", QT_TRANSLATE_NOOP("outcome", "未知的错误....")},
        // The one message that is English in both languages.
        {"89", "The parameter of the command or the Format of the command Erro..."},
        {"8A", QT_TRANSLATE_NOOP("outcome", "在块初始化中出现错误...")},
        {"8B", QT_TRANSLATE_NOOP("outcome", "在防冲突过程中得到错误的序列号....")},
        {"8C", QT_TRANSLATE_NOOP("outcome", "密码认证没通过....")},
        {"8F", QT_TRANSLATE_NOOP("outcome", "读写设备接收到了未定义的命令.....")},
        {"90", QT_TRANSLATE_NOOP("outcome", "卡不支持这个命令....")},
        {"91", QT_TRANSLATE_NOOP("outcome", "命令格式有错误....")},
        {"92", QT_TRANSLATE_NOOP("outcome", "在命令的FLAG参数中，不支持OPTION 模式....")},
        {"93", QT_TRANSLATE_NOOP("outcome", "要操作的BLOCK不存在....")},
        {"94", QT_TRANSLATE_NOOP("outcome", "要操作的对象已经别锁定，不能进行修改....")},
        {"95", QT_TRANSLATE_NOOP("outcome", "锁定操作不成功....")},
        {"96", QT_TRANSLATE_NOOP("outcome", "写操作不成功....")},
    };
    // The comparison respects letter case: "8A" is found, "8a" is not.
    for (const Row &row : table)
        if (row.code == code)
            return std::string(row.message);
    return {};
}

std::string timeStamp(const std::tm &local) {
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 01 PM.
    int hour = local.tm_hour % 12;
    if (hour == 0)
        hour = 12;
    char text[16];
    // The remainders keep the fields at two digits; % 61 lets a leap second, 60, through.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %s", hour, local.tm_min % 60,
                  local.tm_sec % 61, local.tm_hour < 12 ? "AM" : "PM");
    return text;
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so threads do not share a static result.
    localtime_r(&now, &local);
    return local;
}

std::string timeStampNow() {
    return timeStamp(localNow());
}

std::string clockText(const std::tm &local) {
    char date[32];
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 print as "2000.01".
    std::snprintf(date, sizeof date, "%04d.%02d.%02d", (local.tm_year + 1900) % 10000,
                  (local.tm_mon + 1) % 100, local.tm_mday % 100);
    return "   " + std::string(date) + "   " + timeStamp(local) + "   ";
}

} // namespace rfid
