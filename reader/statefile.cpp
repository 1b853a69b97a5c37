// The virtual readers' state file: taken in, written, locked against other
// programs and read again when another program changed it. The settings
// that say where and how it is kept are virtualset.cpp's.
#include "statefile.h"

#include "virtualset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#include <sys/stat.h>

namespace rfid::reader {
namespace {

using Clock = std::chrono::steady_clock;

// A state file of 256 readers, each with a 4K card and both tags, is about
// 6 MB; one larger than this is not one.
constexpr std::size_t kStateLimit = 32 * files::kMiB;

constexpr const char *kStateHeader =
    "# Virtual readers of the RFID reader library: cards and settings";
// The last line of a whole state file: a file cut short lacks it.
constexpr const char *kStateEnd = "end";

} // namespace

std::string VirtualSet::beginStep(bool storing) {
    // A read has had the file taken in by refresh, when it changed.
    if (m_statePath.empty() || !storing)
        return "";
    if (m_lock.held()) {
        // This program's: no other wrote the file since it was last seen.
        ++m_lockUsers;
        return "";
    }
    if (const files::Error why = m_lock.take(m_lockPath, m_waitMs)) {
        // A folder that cannot be written to: no program can replace the
        // file there either, so there is nothing to take turns for. Its
        // cards are read, and a change is said when it cannot be written.
        const bool readOnly = why.code == EACCES || why.code == EROFS || why.code == EPERM;
        if (!readOnly)
            return "the state file " + m_statePath + " cannot be locked (" + m_lockPath +
                   "): " + why.reason;
    }
    reloadIfReplaced();
    ++m_lockUsers;
    return "";
}

void VirtualSet::endStep(std::unique_lock<std::mutex> &lock, bool storing) {
    if (m_statePath.empty() || !storing)
        return;
    if (m_changed && !m_defer)
        saveState(lock);
    --m_lockUsers;
    // Deferred changes keep the lock until they are written, so that no
    // other program writes the file in between and loses them.
    if (m_lockUsers == 0 && !(m_changed && m_defer))
        m_lock.release();
}

void VirtualSet::markChanged(int n, char how) {
    if (m_statePath.empty() || n < -1)
        return;
    m_dirty.resize(m_units.size(), kSame);
    if (n < 0)
        for (char &d : m_dirty)
            d = std::max(d, how);
    else if (static_cast<std::size_t>(n) < m_dirty.size())
        m_dirty[static_cast<std::size_t>(n)] = std::max(m_dirty[static_cast<std::size_t>(n)], how);
    (how == kStored ? m_changed : m_touched) = true;
}

std::string VirtualSet::readerText(std::size_t n) const {
    std::string text;
    for (const std::string &line : m_units[n]->reader->saveState())
        text += line + '\n';
    return text;
}

bool VirtualSet::saveState(std::unique_lock<std::mutex> &lock) {
    // One write at a time; one that waited for another takes in what
    // changed meanwhile, or finds it written already.
    lock.unlock();
    std::lock_guard saving(m_saveMutex);
    lock.lock();
    if ((!m_changed && !m_touched) || m_statePath.empty())
        return !m_saveFailed;
    const std::size_t readers = m_units.size();
    m_fileTexts.resize(std::max(m_fileTexts.size(), readers));
    m_dirty.resize(readers, kSame);
    // The readers' parts: a reader that changed, or that the file does not
    // hold, as it is now; the others as the file holds them.
    std::vector<std::string> texts(readers);
    bool differs = readers != m_fileReaders;
    for (std::size_t i = 0; i < readers; ++i) {
        if (m_dirty[i] != kSame || !m_fileTexts[i])
            texts[i] = readerText(i);
        else
            texts[i] = *m_fileTexts[i];
        differs = differs || !m_fileTexts[i] || texts[i] != *m_fileTexts[i];
    }
    std::fill(m_dirty.begin(), m_dirty.end(), kSame);
    m_changed = m_touched = false;
    if (!differs)
        return true;
    const std::string path = m_statePath;
    // The file's text is made and written while the other readers go on.
    lock.unlock();
    std::size_t size = 0;
    for (const std::string &t : texts)
        size += t.size() + 16;
    std::string text;
    text.reserve(size + 128);
    text += kStateHeader;
    text += "\nreaders " + std::to_string(readers) + '\n';
    for (std::size_t i = 0; i < readers; ++i)
        text.append("reader ").append(std::to_string(i)).append("\n").append(texts[i]);
    text.append(kStateEnd).append("\n");
    // A whole new file beside the old one, then renamed over it: a reader of
    // the file, or a run killed midway, never sees half of it. It holds the
    // cards' keys: a new file is the user's alone, one that is there keeps
    // its mode.
    const files::Error why = files::writeFile(path, text,
                                              {/*secret=*/true,
                                               /*intoSpecial=*/false});
    const FileMark mark = why ? FileMark{} : markOf(path);
    lock.lock();
    if (path != m_statePath)
        return !why; // another state file was taken meanwhile
    if (why) {
        // Said once until a write succeeds again; the readers go on as they
        // are, and what was not written is written with the next change.
        if (!m_saveFailed)
            std::fprintf(stderr, "rfid: virtual reader state not written to %s: %s\n", path.c_str(),
                         why.reason.c_str());
        m_saveFailed = true;
        m_failed = true;
        markChanged(-1);
        return false;
    }
    m_saveFailed = false;
    for (std::size_t i = 0; i < readers; ++i)
        m_fileTexts[i] = std::move(texts[i]);
    for (std::size_t i = readers; i < m_fileTexts.size(); ++i)
        m_fileTexts[i].reset();
    m_fileReaders = readers;
    m_savedMark = mark;
    return true;
}

VirtualSet::FileMark VirtualSet::markOf(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {true, static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

void VirtualSet::reloadIfReplaced() {
    // Changes of this program that wait to be written are newer than the file.
    if (m_statePath.empty() || (m_changed && m_defer))
        return;
    const FileMark now = markOf(m_statePath);
    if (now == m_savedMark)
        return;
    // Whatever comes of it, the same file is not looked at again: a file that
    // is not understood is said once, and the readers stay as they are. A
    // file that went away leaves them as they are too; the next change
    // writes it anew.
    m_savedMark = now;
    if (!now.exists)
        return;
    if (const std::string why = readState(m_statePath, /*whole=*/false); !why.empty())
        std::fprintf(stderr, "rfid: virtual reader state %s not loaded: %s\n", m_statePath.c_str(),
                     why.c_str());
}

std::string VirtualSet::loadState(std::unique_lock<std::mutex> &lock, const std::string &path) {
    if (path.empty()) {
        m_lock.release();
        m_statePath.clear();
        m_lockPath.clear();
        m_fileTexts.clear();
        m_fileReaders = 0;
        m_dirty.clear();
        m_savedMark = {};
        m_changed = m_touched = false;
        return "";
    }
    // Changes that wait for the file given before are written to it first.
    if (m_changed && m_defer && m_lock.held() && path != m_statePath)
        saveState(lock);
    // A link is followed to the file it names, by the rule of files.h; the
    // lock lies beside that file, whatever name the programs give it.
    files::Error unreachable;
    const std::optional<std::string> target = files::resolve(path, unreachable);
    if (!target)
        return unreachable.reason;
    const FileMark mark = markOf(path);
    if (const std::string why = readState(path, /*whole=*/true); !why.empty())
        return why;
    if (m_statePath != path)
        m_lock.release();
    m_statePath = path;
    m_lockPath = *target + ".lock";
    m_dirty.assign(m_units.size(), kSame);
    m_changed = m_touched = false;
    m_savedMark = mark;
    m_saveFailed = false;
    return "";
}

std::string VirtualSet::splitState(const std::string &path, StateParts &out) {
    const files::Error unread = files::readFile(path, kStateLimit, out.text);
    if (unread && unread.code != ENOENT)
        return unread.reason;
    out.readers = 0;
    if (unread)
        return "";
    // The file's parts, one a reader: its lines as they stand, without the
    // comments and blank lines.
    const std::string &text = out.text;
    long readers = -1;
    long current = -1;
    bool ended = false;
    std::vector<bool> seen;
    int lineNumber = 0;
    std::size_t at = 0;
    // A part is the file's text from its first setting to the end of its
    // last, as this library writes it; when something else stands between
    // them (a comment, a line end of another system), its lines are copied.
    std::vector<std::string> copied;
    std::vector<std::pair<std::size_t, std::size_t>> spans; // [from, to) in text
    std::vector<bool> contiguous;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::size_t lineAt = at;
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        ++lineNumber;
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.remove_suffix(1);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        const auto where = [&] { return "line " + std::to_string(lineNumber) + ": "; };
        const std::size_t keyEnd = std::min(line.find_first_of(" \t", first), line.size());
        const std::string_view key = line.substr(first, keyEnd - first);
        // The second word, and whether there is more, of the lines that
        // shape the file; a reader's settings are its own to understand.
        std::string word;
        bool twoWords = false;
        if (readers < 0 || key == "reader" || key == kStateEnd) {
            const std::size_t wordAt = std::min(line.find_first_not_of(" \t", keyEnd), line.size());
            const std::size_t wordEnd = std::min(line.find_first_of(" \t", wordAt), line.size());
            word = line.substr(wordAt, wordEnd - wordAt);
            twoWords = line.find_first_not_of(" \t", wordEnd) == std::string_view::npos;
        }
        if (ended)
            return where() + "a setting after the \"end\" line: " + std::string(line);
        if (readers < 0) {
            readers = key == "readers" && twoWords ? numberOf(word, kMaxVirtualReaders) : -1;
            if (readers < 1)
                return where() + "the first line must be \"readers N\", N from 1 to " +
                       std::to_string(kMaxVirtualReaders);
            const auto n = static_cast<std::size_t>(readers);
            copied.assign(n, std::string());
            spans.assign(n, {0, 0});
            contiguous.assign(n, true);
            out.numbers.assign(n, {});
            seen.assign(n, false);
        } else if (key == kStateEnd && word.empty()) {
            ended = true;
        } else if (key == "reader") {
            current = twoWords ? numberOf(word, readers - 1) : -1;
            if (current < 0 || seen[static_cast<std::size_t>(current)])
                return where() + "\"reader N\" for each N below " + std::to_string(readers) +
                       ", once: " + std::string(line);
            seen[static_cast<std::size_t>(current)] = true;
            spans[static_cast<std::size_t>(current)] = {at, at};
        } else if (current < 0) {
            return where() + "a setting before the first \"reader N\": " + std::string(line);
        } else {
            const auto c = static_cast<std::size_t>(current);
            const bool follows =
                !cr && first == 0 && end < text.size() && spans[c].second == lineAt;
            if (contiguous[c] && follows) {
                spans[c].second = at;
            } else {
                if (contiguous[c])
                    copied[c].assign(text, spans[c].first, spans[c].second - spans[c].first);
                contiguous[c] = false;
                copied[c].append(line).append("\n");
            }
            out.numbers[c].push_back(lineNumber);
        }
    }
    if (readers < 0)
        return "no \"readers N\" line";
    if (!ended)
        return "damaged: it ends before its \"end\" line (cut short?)";
    out.readers = readers;
    out.copies = std::move(copied);
    out.parts.resize(static_cast<std::size_t>(readers));
    for (std::size_t i = 0; i < out.parts.size(); ++i)
        out.parts[i] = contiguous[i] ? std::string_view(text.data() + spans[i].first,
                                                        spans[i].second - spans[i].first)
                                     : std::string_view(out.copies[i]);
    return "";
}

std::vector<std::size_t> VirtualSet::changedParts(const StateParts &parts, bool whole) const {
    const std::size_t held = static_cast<std::size_t>(parts.readers);
    const std::size_t count = std::max(m_units.size(), held);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::string> *seen = i < m_fileTexts.size() ? &m_fileTexts[i] : nullptr;
        const bool same = i < held ? seen && *seen && **seen == parts.parts[i] : !seen || !*seen;
        if (whole || !same || i >= m_units.size())
            changed.push_back(i);
    }
    return changed;
}

std::string VirtualSet::parseParts(const StateParts &parts, const std::vector<std::size_t> &which,
                                   std::vector<std::unique_ptr<virt::VirtualReader>> &loaded) {
    loaded.clear();
    for (const std::size_t i : which) {
        loaded.push_back(std::make_unique<virt::VirtualReader>(static_cast<int>(i)));
        if (i >= static_cast<std::size_t>(parts.readers))
            continue; // not held: as shipped
        const std::string_view part = parts.parts[i];
        std::size_t from = 0;
        for (const int lineNumber : parts.numbers[i]) {
            const std::size_t end = part.find('\n', from);
            const std::string line(part.substr(from, end - from));
            from = end + 1;
            if (!loaded.back()->loadState(line))
                return "line " + std::to_string(lineNumber) + ": not understood: " + line;
        }
    }
    return "";
}

void VirtualSet::applyParts(const StateParts &parts, const std::vector<std::size_t> &which,
                            std::vector<std::unique_ptr<virt::VirtualReader>> &loaded, bool whole) {
    // The file's readers as it holds them; readers it does not hold as
    // shipped. Each reader keeps its link settings.
    const std::size_t held = static_cast<std::size_t>(parts.readers);
    const std::size_t count = std::max(m_units.size(), held);
    if (whole)
        m_fileTexts.assign(count, std::nullopt);
    m_fileTexts.resize(std::max(m_fileTexts.size(), count));
    for (std::size_t k = 0; k < which.size(); ++k) {
        const std::size_t i = which[k];
        while (i >= m_units.size())
            m_units.push_back(std::make_unique<Unit>(static_cast<int>(m_units.size()), m_shared));
        // A stored change of this program not written yet is newer than the
        // file's; a card halted here is not.
        if (whole || i >= m_dirty.size() || m_dirty[i] != kStored) {
            m_units[i]->reader = std::move(loaded[k]);
            if (i < m_dirty.size())
                m_dirty[i] = kSame;
        }
        if (i < held)
            m_fileTexts[i] = std::string(parts.parts[i]);
        else
            m_fileTexts[i].reset();
    }
    m_fileReaders = held;
}

std::string VirtualSet::readState(const std::string &path, bool whole) {
    StateParts parts;
    if (std::string why = splitState(path, parts); !why.empty())
        return why;
    const std::vector<std::size_t> which = changedParts(parts, whole);
    std::vector<std::unique_ptr<virt::VirtualReader>> loaded;
    if (std::string why = parseParts(parts, which, loaded); !why.empty())
        return why;
    applyParts(parts, which, loaded, whole);
    return "";
}

void VirtualSet::refresh() {
    // Of many threads polling, one looks at the file at a time, and not
    // again within a fraction of a millisecond of another's look: a thread
    // looks each time when none other does (one program's own exchanges
    // in turn see every change of another program).
    const long long now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    const std::size_t self = std::hash<std::thread::id>()(std::this_thread::get_id());
    if (m_lookedBy.load(std::memory_order_relaxed) != self &&
        now - m_lookedAt.load(std::memory_order_relaxed) < kLookAgainNs)
        return;
    m_lookedAt.store(now, std::memory_order_relaxed);
    m_lookedBy.store(self, std::memory_order_relaxed);
    // One thread reads the changed file while the others go on with the
    // readers as they were; nor is it read while this program writes it.
    std::unique_lock saving(m_saveMutex, std::try_to_lock);
    if (!saving)
        return;
    std::unique_lock lock(m_mutex);
    // While this program holds the lock, no other changes the file; changes
    // that wait to be written are newer than it.
    if (m_statePath.empty() || m_lock.held() || (m_changed && m_defer))
        return;
    const std::string path = m_statePath;
    const FileMark seen = m_savedMark;
    lock.unlock();
    const FileMark mark = markOf(path);
    if (mark == seen)
        return;
    // A file is replaced whole by rename, so it is read as one or the other
    // without its lock, which is for those that change it.
    StateParts parts;
    std::string why = mark.exists ? splitState(path, parts) : std::string();
    std::vector<std::size_t> which;
    std::vector<std::unique_ptr<virt::VirtualReader>> loaded;
    if (mark.exists && why.empty()) {
        lock.lock();
        which = changedParts(parts, false);
        lock.unlock();
        why = parseParts(parts, which, loaded);
    }
    lock.lock();
    // Another thread's storing command took the file in meanwhile, or the
    // readers grew or shrank: the next exchange looks again.
    if (m_statePath != path || !(m_savedMark == seen) ||
        (why.empty() && mark.exists && changedParts(parts, false) != which))
        return;
    // Whatever comes of it, the same file is not looked at again: a file that
    // is not understood is said once, and the readers stay as they are. A
    // file that went away leaves them as they are too; the next change
    // writes it anew.
    m_savedMark = mark;
    if (!mark.exists)
        return;
    if (!why.empty()) {
        std::fprintf(stderr, "rfid: virtual reader state %s not loaded: %s\n", path.c_str(),
                     why.c_str());
        return;
    }
    applyParts(parts, which, loaded, false);
}

} // namespace rfid::reader
