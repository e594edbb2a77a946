#include "preference_store.h"

#include <QDateTime>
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
    bool setAsideDone = true;
};

PreferenceStore::PreferenceStore(QString filePath, QObject* parent) : QObject(parent), d(new Impl) {
    d->path = std::move(filePath);
    if (d->path.isEmpty()) return;
    QFile f(d->path);
    if (!f.exists()) return;
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[PreferenceStore] Cannot open" << d->path << f.errorString();
        d->setAsideDone = false;
        return;
    }
    const QByteArray bytes = f.readAll();
    try {
        json parsed = json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (parsed.is_object()) {
            d->values = std::move(parsed);
            return;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "[PreferenceStore] Unreadable preferences:" << e.what();
    }
    d->setAsideDone = false;
}

PreferenceStore::~PreferenceStore() = default;

QString PreferenceStore::defaultFilePath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + "/.kalmo_vessa";
    return dir + "/preferences.json";
}

QString PreferenceStore::filePath() const { return d->path; }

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

bool PreferenceStore::containsKey(const QString& key) const { return find(d->values, key) != nullptr; }

QStringList PreferenceStore::keys() const {
    QStringList out;
    for (auto it = d->values.begin(); it != d->values.end(); ++it) out << QString::fromStdString(it.key());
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
    for (const auto& s : value) arr.push_back(s.toStdString());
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
    QFileInfo info(d->path);
    QDir().mkpath(info.absolutePath());
    if (!d->setAsideDone) {
        // Never overwrite a file we could not read: keep it beside the new one.
        const QString aside = d->path + ".unreadable-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
        if (QFile::rename(d->path, aside))
            qWarning().noquote() << "[PreferenceStore] Set aside unreadable preferences as" << aside;
        d->setAsideDone = true;
    }
    QSaveFile f(d->path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const std::string text = d->values.dump();
    f.write(text.data(), qint64(text.size()));
    return f.commit();
}

} // namespace kv
