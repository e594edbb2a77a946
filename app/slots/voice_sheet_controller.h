#pragma once

#include <QObject>

namespace kv {

/// Made by the slot layout for each press-and-hold of the dock bar's microphone and handed to the
/// voice sheet, which listens to it: `requestReleaseExecute` raises `releaseRequested` once.
class VoiceSheetController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool releaseRequested() const { return m_releaseRequested; }
    /// Sets the flag and notifies, only the first time.
    void requestReleaseExecute();

signals:
    void changed();

private:
    bool m_releaseRequested = false;
};

} // namespace kv
