#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

/// Runs a test body in the POSIX zone rule `tz`, putting the previous zone (or none) back afterwards.
struct ZoneScope {
    QByteArray old;
    explicit ZoneScope(const char* tz) : old(qgetenv("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~ZoneScope() {
        if (old.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", old);
        tzset();
    }
};
