#pragma once

#include "Runtime/Base/CustomScriptTerminalLaunchRequest.h"

#include <QList>
#include <QObject>

namespace corvane {

// The window's pending requests to run a script in a terminal tab: the window appends, the inspector
// takes them all when it is shown. Main thread only.
class TerminalLaunchRequestList : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QList<CustomScriptTerminalLaunchRequest>& requests() const { return m_requests; }
    QList<QUuid> ids() const;
    void append(const CustomScriptTerminalLaunchRequest& request);
    // Empties the list and hands back what it held, in order.
    QList<CustomScriptTerminalLaunchRequest> takeAll();

signals:
    // The list of ids differs from before.
    void changed();

private:
    QList<CustomScriptTerminalLaunchRequest> m_requests;
};

} // namespace corvane
