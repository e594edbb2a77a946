#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

struct AtomicWriteResult;

/// The key-value preference store: typed values (bool, int, double, text, text list) kept in one
/// JSON file. A value stored with another type reads as absent. A file that cannot be read or
/// parsed is set aside (`setAsideFile`) when the store opens; when it cannot be set aside, the
/// store never writes over it (every setter answers false) and `writeBlockedReason` says why.
///
/// A setter publishes its value at once (the next read sees it) and hands the file to the storage
/// thread, so that a large value never holds up the caller: the file is encoded and written there,
/// whole, in the order of the changes; changes made while a write runs go out together in the next
/// one. The destructor (and `flush`) waits until every change is in the file.
class PreferenceStore : public QObject {
    Q_OBJECT
public:
    using Rename = std::function<bool(const QString& from, const QString& to)>;

    /// Opens the store backed by `filePath`; an empty path keeps the values in memory only.
    /// `rename` (for tests) replaces the file system's rename when an unreadable file is set aside.
    explicit PreferenceStore(QString filePath = {}, QObject* parent = nullptr, const Rename& rename = {});
    /// Writes what is not written yet before it returns.
    ~PreferenceStore() override;

    /// The default file: "preferences.json" in the application-data folder.
    static QString defaultFilePath();

    QString filePath() const;
    /// Where the unreadable file found at opening was moved; empty when there was none.
    QString setAsidePath() const;
    /// Why the store cannot write (an unreadable file could not be set aside); empty when it can.
    QString writeBlockedReason() const;

    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    bool containsKey(const QString& key) const;
    QStringList keys() const;

    /// Setters publish the value at once; the task completes when the file holds it (or a later
    /// change) and answers whether that write succeeded. The value stays in memory either way.
    /// Callers that need not know may drop the task: the write goes on.
    QCoro::Task<bool> setBool(const QString& key, bool value);
    QCoro::Task<bool> setInt(const QString& key, qint64 value);
    QCoro::Task<bool> setDouble(const QString& key, double value);
    QCoro::Task<bool> setString(const QString& key, const QString& value);
    QCoro::Task<bool> setStringList(const QString& key, const QStringList& value);
    /// Publishes a text that is built when it is first needed: on the storage thread when the
    /// file is written, or at the first read. A large text that is costly to encode (a whole
    /// history as JSON) then never holds up the caller. `build` runs on another thread: it must
    /// own copies of what it reads (implicitly shared values are fine) and must not throw.
    QCoro::Task<bool> setStringWith(const QString& key, std::function<QString()> build);
    QCoro::Task<bool> remove(const QString& key);
    QCoro::Task<bool> clear();

    /// Blocks until every change made so far is in the file (or its write failed). When the last
    /// write failed, the values held in memory are written again (the program calls it at quit).
    void flush();
    /// Whether something the store holds may not be in the file yet: a write is pending or
    /// running, or the last one failed.
    bool hasUnwrittenChanges() const;

signals:
    void valueChanged(const QString& key);
    /// A write did not reach the file (the value stays in memory; the next write tries again).
    /// `diskFull`: the system said the disk had no room.
    void writeFailed(const QString& reason, bool diskFull);
    /// A write reached the file after one or more had failed.
    void writeRecovered();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    /// Publishes the change of `key` and schedules the file; answers the write's outcome.
    QCoro::Task<bool> persist(const QString& key);
    void startWrite();
    void finishWrite(quint64 id, const AtomicWriteResult& written);
    /// Remembers whether the file holds what memory holds and tells of a change.
    void noteOutcome(const AtomicWriteResult& written);
};

} // namespace kv
