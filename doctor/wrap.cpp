#include "wrap.h"

#include <algorithm>
#include <sstream>

namespace rfid::doctor {

namespace {

std::size_t charactersOf(const std::string &text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

} // namespace

std::string wrapped(const std::string &line, const std::vector<std::string> &whole) {
    constexpr char kKeep = '\x01'; // a blank not to break at
    std::string text = line;
    const auto keep = [&text](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < text.size(); ++i)
            if (text[i] == ' ')
                text[i] = kKeep;
    };
    for (const std::string &phrase : whole)
        for (std::size_t at = text.find(phrase); at != std::string::npos;
             at = text.find(phrase, at + phrase.size()))
            keep(at, at + phrase.size());
    // A command to run, up to the end of its clause.
    for (std::size_t at = text.find("sudo "); at != std::string::npos;
         at = text.find("sudo ", at + 1)) {
        const std::size_t end = text.find_first_of(",;)", at);
        keep(at, end == std::string::npos ? text.size() : end);
    }
    const std::size_t depth = text.find_first_not_of(' ');
    const std::string indent(depth == std::string::npos ? 0 : depth + 2, ' ');
    // A rule line keeps its blanks: it is copied into a file whole.
    if (text.find("ATTRS{idVendor}") == std::string::npos || text.rfind("  KERNEL", 0) != 0) {
        std::string out, current;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            const std::string lead =
                current.empty() ? (out.empty() ? text.substr(0, depth) : indent) : std::string();
            if (!current.empty() && charactersOf(current + ' ' + word) >= kLineWidth) {
                out += current + '\n';
                current = indent + word;
            } else {
                current += current.empty() ? lead + word : ' ' + word;
            }
        }
        text = out + current;
    }
    std::replace(text.begin(), text.end(), kKeep, ' ');
    return text;
}

std::string trimmedLeft(const std::string &line) {
    const std::size_t start = line.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : line.substr(start);
}

} // namespace rfid::doctor
