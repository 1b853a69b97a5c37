/*
 * Stores messages as rows of an SQLite file and lets threads that write at the same moment share
 * one commit. A message goes from keep into m_entries as a pointer to an entry on the caller's
 * stack; an acknowledged row goes from forget into m_forgotten as an id. The first thread to find
 * m_writing false empties both queues in write, with m_mutex released during the disk work, and
 * hands each result back through its entry. open has to succeed before messages are kept or read.
 * m_mutex guards the queues, m_writing and the entries' results.
 */
#include "spool.h"

#include "files.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rfidctl {

namespace {

// Another watch on the same folder holds the file for one transaction at most.
constexpr int kBusyMs = 10000;

// The text belongs to the connection's latest failed call, so it must be taken before another
// statement runs on db.
QString sqliteError(sqlite3 *db) {
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
}

bool exec(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One prepared statement, finalised when it goes.
class Statement {
public:
    // The result code is not looked at: on failure SQLite leaves the pointer null, which operator
    // bool reports and sqlite3_finalize accepts.
    Statement(sqlite3 *db, const char *sql) {
        sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }
    // SQLITE_STATIC makes no copy, so bytes must stay unchanged until the statement has been
    // stepped. An empty array still has a non-null constData and so becomes a blob of length 0,
    // which the NOT NULL columns take, not NULL.
    void bind(int i, const QByteArray &bytes) {
        sqlite3_bind_blob64(m_statement, i, bytes.constData(),
                            static_cast<sqlite3_uint64>(bytes.size()), SQLITE_STATIC);
    }
    // Copies the bytes, because SQLite's pointer ends with the next step, reset or finalize.
    QByteArray column(int i) const {
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, i)),
                          sqlite3_column_bytes(m_statement, i));
    }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// The spool's folder by the files rules, made where missing: the resolved
// path, or empty and why.
QString spoolFolder(const QString &folder, QString *why) {
    const QByteArray given = QFile::encodeName(
        QDir::isAbsolutePath(folder) ? folder : QDir::currentPath() + QLatin1Char('/') + folder);
    std::string done;
    // Walks the path from the root and continues from the resolved name each time: for /a/b it
    // resolves /a first, then b below whatever /a resolved to. Missing folders are made on the
    // way, so a refusal further down can leave the upper ones behind.
    for (const std::string &part : rfid::files::pathComponents(given.toStdString())) {
        rfid::files::Error error;
        const std::optional<std::string> next = rfid::files::resolve(done + '/' + part, error);
        if (!next) {
            *why = QString::fromLocal8Bit(error.reason.c_str());
            return QString();
        }
        struct stat st {};
        // EEXIST means another process made the folder between the two calls, which is as good as
        // having made it here.
        if (::lstat(next->c_str(), &st) != 0 && ::mkdir(next->c_str(), 0700) != 0 &&
            errno != EEXIST) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return QString();
        }
        done = *next;
    }
    if (done.empty())
        done = "/";
    // lstat describes a link itself, not its target, so a link in the last place fails the folder
    // check below.
    struct stat st {};
    if (::lstat(done.c_str(), &st) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("not a folder");
        return QString();
    }
    // It holds card numbers: another user's folder is theirs to read.
    if (st.st_uid != ::geteuid()) {
        *why = QStringLiteral("the folder belongs to another user (uid ") +
               QString::number(st.st_uid) + QLatin1Char(')');
        return QString();
    }
    if (::access(done.c_str(), W_OK | X_OK) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    return QFile::decodeName(QByteArray::fromStdString(done));
}

} // namespace

// Removals still queued get one last try before the connection closes. Those that fail stay as
// rows and come back from left in a later run. After a failed open the queues are empty and m_db
// is null, which sqlite3_close accepts.
Spool::~Spool() {
    flush();
    sqlite3_close(m_db);
}

bool Spool::open(const QString &folder, QString *why) {
    QString reason;
    const QString resolved = spoolFolder(folder, &reason);
    if (resolved.isEmpty()) {
        *why = QStringLiteral("the spool ") + folder + QStringLiteral(" cannot be used: ") + reason;
        return false;
    }
    m_folder = folder;
    const QByteArray file = QFile::encodeName(resolved + QStringLiteral("/events.sqlite"));
    // Made 0600 before SQLite opens it: its journal files take its mode.
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = QStringLiteral("the spool ") + folder + QStringLiteral(" cannot be used: ") +
               QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Device and inode are taken from the open descriptor, not from the path, and are what inPlace
    // later compares the path with.
    struct stat st {};
    ::fstat(fd, &st);
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_file = file;
    ::close(fd);
    // The descriptor is closed before this point because closing any descriptor of a file drops
    // the POSIX locks the process holds on it, SQLite's included.
    const int rc = sqlite3_open_v2(
        file.constData(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Synced at each commit: a message the spool took survives a crash of
    // the machine, not only of watch.
    if (rc != SQLITE_OK || sqlite3_busy_timeout(m_db, kBusyMs) != SQLITE_OK ||
        !exec(m_db, "PRAGMA journal_mode=WAL") || !exec(m_db, "PRAGMA synchronous=FULL") ||
        !exec(m_db, "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "link BLOB NOT NULL, topic BLOB NOT NULL, payload BLOB NOT NULL, "
                    "run TEXT NOT NULL, seq INTEGER NOT NULL)") ||
        !exec(m_db, "CREATE INDEX IF NOT EXISTS messages_link ON messages (link, id)")) {
        *why = QStringLiteral("the spool ") + folder + QStringLiteral(" cannot be used: ") +
               sqliteError(m_db);
        // SQLite usually gives a handle even when opening fails, so it is closed here, after its
        // error text was read, and set to null so that the destructor does not close it again.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

// why is written only on failure, so an empty result with why untouched means nothing was left.
// When a step fails midway, the rows read so far are returned along with the reason.
std::vector<Spool::Message> Spool::left(const QByteArray &link, QString *why) {
    std::lock_guard lock(m_mutex);
    std::vector<Message> found;
    Statement select(m_db, "SELECT id, topic, payload FROM messages WHERE link = ? ORDER BY id");
    if (!select) {
        *why = sqliteError(m_db);
        return found;
    }
    select.bind(1, link);
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW)
        found.push_back(
            {sqlite3_column_int64(select.get(), 0), select.column(1), select.column(2)});
    if (rc != SQLITE_DONE)
        *why = sqliteError(m_db);
    return found;
}

qint64 Spool::keep(const QByteArray &link, const QByteArray &topic, const QByteArray &payload,
                   const QString &run, qint64 seq, QString *why) {
    // The entry and the arguments it points to live in this call, which does not return until done
    // is set, so the writer can use them without copies. AUTOINCREMENT ids start at 1, which
    // leaves 0 free for failure.
    Entry entry{&link, &topic, &payload, &run, seq, 0, QString(), false};
    std::unique_lock lock(m_mutex);
    m_entries.push_back(&entry);
    while (!entry.done) {
        if (m_writing)
            m_written.wait(lock);
        else
            write(lock);
    }
    if (entry.id == 0)
        *why = entry.error;
    return entry.id;
}

void Spool::forget(qint64 id) {
    std::unique_lock lock(m_mutex);
    // Queued under the mutex, the id is either found by the running writer when it looks at the
    // queues again, or written at once by this thread, which then bears the wait for the disk.
    m_forgotten.push_back(id);
    if (!m_writing)
        write(lock);
}

void Spool::flush() {
    std::unique_lock lock(m_mutex);
    while (m_writing)
        m_written.wait(lock);
    if (!m_forgotten.empty() || !m_entries.empty())
        write(lock);
}

QByteArray Spool::payload(qint64 id) {
    std::lock_guard lock(m_mutex);
    Statement select(m_db, "SELECT payload FROM messages WHERE id = ?");
    if (!select)
        return QByteArray();
    sqlite3_bind_int64(select.get(), 1, id);
    return sqlite3_step(select.get()) == SQLITE_ROW ? select.column(0) : QByteArray();
}

bool Spool::inPlace(QString *why) const {
    struct stat st {};
    if (::stat(m_file.constData(), &st) != 0) {
        *why = QFile::decodeName(m_file) + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // An inode number is unique only within its device, so both are compared.
    if (st.st_dev != m_device || st.st_ino != m_inode) {
        *why = QFile::decodeName(m_file) + QStringLiteral(" was replaced");
        return false;
    }
    return true;
}

void Spool::write(std::unique_lock<std::mutex> &lock) {
    // Set before the mutex is released below, so that a second thread waits instead of starting a
    // transaction on the same connection.
    m_writing = true;
    while (!m_entries.empty() || !m_forgotten.empty()) {
        std::vector<Entry *> entries;
        std::vector<qint64> forgotten;
        // Swapping leaves the queues empty for threads that arrive during the disk work. With A
        // writing, entries from B and C gather here and share the next round's commit.
        entries.swap(m_entries);
        forgotten.swap(m_forgotten);
        lock.unlock();
        QString moved;
        const bool here = inPlace(&moved);
        // IMMEDIATE takes the write lock at the start, so a wait for another process happens here,
        // under the busy timeout, and not halfway through the batch.
        bool ok = here && m_db && exec(m_db, "BEGIN IMMEDIATE");
        {
            Statement remove(m_db, "DELETE FROM messages WHERE id = ?");
            for (qint64 id : forgotten) {
                ok = ok && remove;
                if (!ok)
                    break;
                sqlite3_bind_int64(remove.get(), 1, id);
                ok = sqlite3_step(remove.get()) == SQLITE_DONE;
                sqlite3_reset(remove.get());
            }
            Statement insert(m_db, "INSERT INTO messages (link, topic, payload, run, seq) "
                                   "VALUES (?, ?, ?, ?, ?)");
            for (Entry *e : entries) {
                ok = ok && insert;
                if (!ok)
                    break;
                // These bytes go at the end of each turn while the binding stays, hence
                // SQLITE_TRANSIENT, which copies them. The blobs belong to the waiting callers and
                // need no copy.
                const QByteArray run = e->run->toUtf8();
                insert.bind(1, *e->link);
                insert.bind(2, *e->topic);
                insert.bind(3, *e->payload);
                sqlite3_bind_text(insert.get(), 4, run.constData(), static_cast<int>(run.size()),
                                  SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert.get(), 5, e->seq);
                ok = sqlite3_step(insert.get()) == SQLITE_DONE;
                sqlite3_reset(insert.get());
                // The id is read before the next insert replaces it, and is provisional: when a
                // later statement or the commit fails, it is set back to 0 below.
                e->id = ok ? sqlite3_last_insert_rowid(m_db) : 0;
            }
        }
        ok = ok && exec(m_db, "COMMIT");
        // Taken before ROLLBACK, which would replace the connection's error text.
        const QString error = ok ? QString() : here ? sqliteError(m_db) : moved;
        if (!ok && m_db && here)
            exec(m_db, "ROLLBACK");
        // The waiting threads read their entries under this mutex. Once done is set and the mutex
        // released, an entry may vanish with its caller's stack.
        lock.lock();
        for (Entry *e : entries) {
            if (!ok) {
                e->id = 0;
                e->error = error;
            }
            e->done = true;
        }
        // Removals that failed are tried with the next write: a row left
        // over only sends its message once more.
        if (!ok)
            m_forgotten.insert(m_forgotten.end(), forgotten.begin(), forgotten.end());
        m_written.notify_all();
        if (!ok)
            break;
    }
    // A failed round ends the loop, since the removals put back would otherwise keep it turning.
    // Entries that arrived during that round stay queued: their threads wake, find m_writing
    // false, and one of them writes.
    m_writing = false;
    m_written.notify_all();
}

} // namespace rfidctl
