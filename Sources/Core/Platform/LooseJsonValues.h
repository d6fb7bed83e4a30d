#pragma once

#include <QJsonValue>
#include <QString>

namespace corvane {

// A fact the agents send loosely typed, whichever agent sends it: a boolean, a non-zero number, or
// "1"/"true"/"yes"/"y" in any letter case.
inline bool jsonBoolValue(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString lowered = value.toString().toLower();
        return lowered == u"1" || lowered == u"true" || lowered == u"yes" || lowered == u"y";
    }
    return false;
}

} // namespace corvane
