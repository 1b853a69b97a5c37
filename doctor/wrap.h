// The doctor's lines as printed: broken at blanks to fit a terminal, with
// what is to be copied kept whole.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace rfid::doctor {

// Lines stay shorter than this; longer ones go on on indented lines.
inline constexpr std::size_t kLineWidth = 100;

// A line as printed: under kLineWidth characters, broken at blanks onto
// lines indented two more than it. The phrases of whole, commands ("sudo "
// to the end of its clause) and rule lines stay whole on one line, to be
// copied as they stand.
std::string wrapped(const std::string &line, const std::vector<std::string> &whole);

// The line without its indent, as the JSON gives it.
std::string trimmedLeft(const std::string &line);

} // namespace rfid::doctor
