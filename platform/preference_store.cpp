#include "preference_store.h"

#include "set_aside.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

namespace kv {

using json = nlohmann::ordered_json;

struct PreferenceStore::Impl {
    QString path;
    json values = json::object();
    QString setAsidePath;
    QString writeBlocked;
};

PreferenceStore::PreferenceStore(QString filePath, QObject* parent, const Rename& rename)
    : QObject(parent), d(new Impl) {
    d->path = std::move(filePath);
    if (d->path.isEmpty()) return;
    QFile f(d->path);
    if (!f.exists()) return;
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        f.close();
        try {
            json parsed = json::parse(bytes.constData(), bytes.constData() + bytes.size());
            if (parsed.is_object()) {
                d->values = std::move(parsed);
                return;
            }
            qWarning().noquote() << "[PreferenceStore] Unreadable preferences: not an object";
        } catch (const std::exception& e) {
            qWarning().noquote() << "[PreferenceStore] Unreadable preferences:" << e.what();
        }
    } else {
        qWarning().noquote() << "[PreferenceStore] Cannot open" << d->path << f.errorString();
    }
    // Never overwrite a file we could not read: keep it beside the new one, or do not write at all.
    const SetAsideResult aside = setAsideFile(d->path, rename);
    if (aside.ok())
        d->setAsidePath = aside.path;
    else
        d->writeBlocked = aside.error;
}

PreferenceStore::~PreferenceStore() = default;

QString PreferenceStore::defaultFilePath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + "/.kalmo_vessa";
    return dir + "/preferences.json";
}

QString PreferenceStore::filePath() const {
    return d->path;
}
QString PreferenceStore::setAsidePath() const {
    return d->setAsidePath;
}
QString PreferenceStore::writeBlockedReason() const {
    return d->writeBlocked;
}

namespace {
const json* find(const json& values, const QString& key) {
    auto it = values.find(key.toStdString());
    return it == values.end() ? nullptr : &*it;
}
} // namespace

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
    auto v = find(d->values, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const {
    auto v = find(d->values, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<qint64>();
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const {
    auto v = find(d->values, key);
    if (!v || !v->is_number_float()) return std::nullopt;
    return v->get<double>();
}

std::optional<QString> PreferenceStore::getString(const QString& key) const {
    auto v = find(d->values, key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
    auto v = find(d->values, key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList out;
    for (const auto& e : *v) {
        if (!e.is_string()) return std::nullopt;
        out << QString::fromStdString(e.get<std::string>());
    }
    return out;
}

bool PreferenceStore::containsKey(const QString& key) const {
    return find(d->values, key) != nullptr;
}

QStringList PreferenceStore::keys() const {
    QStringList out;
    for (auto it = d->values.begin(); it != d->values.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

bool PreferenceStore::setBool(const QString& key, bool value) {
    d->values[key.toStdString()] = value;
    return persist(key);
}

bool PreferenceStore::setInt(const QString& key, qint64 value) {
    d->values[key.toStdString()] = value;
    return persist(key);
}

bool PreferenceStore::setDouble(const QString& key, double value) {
    d->values[key.toStdString()] = value;
    return persist(key);
}

bool PreferenceStore::setString(const QString& key, const QString& value) {
    d->values[key.toStdString()] = value.toStdString();
    return persist(key);
}

bool PreferenceStore::setStringList(const QString& key, const QStringList& value) {
    json arr = json::array();
    for (const auto& s : value)
        arr.push_back(s.toStdString());
    d->values[key.toStdString()] = std::move(arr);
    return persist(key);
}

bool PreferenceStore::remove(const QString& key) {
    if (d->values.erase(key.toStdString()) == 0) return true;
    return persist(key);
}

bool PreferenceStore::clear() {
    d->values = json::object();
    return persist(QString());
}

bool PreferenceStore::persist(const QString& key) {
    emit valueChanged(key);
    if (d->path.isEmpty()) return true;
    if (!d->writeBlocked.isEmpty()) {
        emit writeFailed(d->writeBlocked);
        return false;
    }
    QFileInfo info(d->path);
    QDir().mkpath(info.absolutePath());
    QSaveFile f(d->path);
    const std::string text = d->values.dump();
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !f.commit()) {
        emit writeFailed(QStringLiteral("Cannot write %1: %2").arg(d->path, f.errorString()));
        return false;
    }
    return true;
}

} // namespace kv
