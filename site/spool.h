// watch's spool: each card message on disk, in SQLite, before it goes to the
// broker, until the broker acknowledges it. One row a message; a row is
// written whole or not at all, so a full disk, a read-only file system or a
// folder gone refuses the message that could not be kept and leaves nothing
// half-written behind.
#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

struct sqlite3;

namespace rfidctl {

class Spool {
public:
    Spool() = default;
    ~Spool();
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;

    // The folder by the files rules: a link planted in a sticky folder and
    // another user's folder are refused; a missing folder is made 0700, an
    // existing one keeps its mode. Its file events.sqlite is made 0600.
    bool open(const QString &folder, QString *why);
    const QString &folder() const { return m_folder; }

    struct Message {
        qint64 id = 0;
        QByteArray topic;
        QByteArray payload;
    };
    // What an earlier run of the link (client and broker) left, in order.
    std::vector<Message> left(const QByteArray &link, QString *why);
    // The message on disk (synced) under link: its row, or 0 and why.
    qint64 keep(const QByteArray &link, const QByteArray &topic, const QByteArray &payload,
                const QString &run, qint64 seq, QString *why);
    // The broker took the message: its row goes (with the next write).
    void forget(qint64 id);
    // A kept message's payload, for naming it.
    QByteArray payload(qint64 id);
    // Writes what forget left waiting.
    void flush();

private:
    struct Entry {
        const QByteArray *link;
        const QByteArray *topic;
        const QByteArray *payload;
        const QString *run;
        qint64 seq;
        qint64 id = 0;
        QString error;
        bool done = false;
    };
    // One transaction for every entry and removal waiting: many threads'
    // messages share one sync. Called with m_mutex held by the thread that
    // writes; the others wait for it.
    void write(std::unique_lock<std::mutex> &lock);

    // The file still where it was opened: SQLite goes on writing into a file
    // whose folder was removed, where no later run finds it.
    bool inPlace(QString *why) const;

    QString m_folder;
    QByteArray m_file;
    unsigned long m_device = 0;
    unsigned long m_inode = 0;
    sqlite3 *m_db = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_written;
    bool m_writing = false;
    std::vector<Entry *> m_entries;
    std::vector<qint64> m_forgotten;
};

} // namespace rfidctl
