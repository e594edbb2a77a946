#pragma once

#include <QString>

namespace kv {

/// The AI endpoint configuration read by the completed summary. Empty by default: with no base
/// address no request is made.
struct AIConfig {
    QString baseUrl{};
    QString apiKey{};
    QString model{};
    double temperature = 0.7;

    bool isConfigured() const { return !baseUrl.trimmed().isEmpty(); }
};

} // namespace kv
