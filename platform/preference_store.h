#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

/// The key-value preference store: typed values (bool, int, double, text, text list) kept in one
/// JSON file, written atomically after every change. A value stored with another type reads as
/// absent. A file that cannot be read or parsed is set aside (`setAsideFile`) when the store
/// opens; when it cannot be set aside, the store never writes over it (every setter answers false)
/// and `writeBlockedReason` says why.
class PreferenceStore : public QObject {
    Q_OBJECT
public:
    using Rename = std::function<bool(const QString& from, const QString& to)>;

    /// Opens the store backed by `filePath`; an empty path keeps the values in memory only.
    /// `rename` (for tests) replaces the file system's rename when an unreadable file is set aside.
    explicit PreferenceStore(QString filePath = {}, QObject* parent = nullptr, const Rename& rename = {});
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

    /// Setters publish the value at once and write the file before they return; the result says
    /// whether the write succeeded (the value stays in memory either way).
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);
    bool setString(const QString& key, const QString& value);
    bool setStringList(const QString& key, const QStringList& value);
    bool remove(const QString& key);
    bool clear();

signals:
    void valueChanged(const QString& key);
    /// A write did not reach the file (the value stays in memory; the next write tries again).
    void writeFailed(const QString& reason);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool persist(const QString& key);
};

} // namespace kv
