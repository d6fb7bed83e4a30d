#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace corvane {

// What the inspector asks of the desktop: open files with their default application, show them in the
// file manager, put text on the clipboard. Tests give a recorder instead.
class InspectorDesktopServices {
public:
    virtual ~InspectorDesktopServices() = default;
    virtual void open(const QList<QUrl>& files) = 0;
    virtual void reveal(const QList<QUrl>& files) = 0;
    virtual void copyText(const QString& text) = 0;
};

// The desktop's opener for `open`, the file manager for `reveal` and the system clipboard.
class SystemInspectorDesktopServices final : public InspectorDesktopServices {
public:
    void open(const QList<QUrl>& files) override;
    void reveal(const QList<QUrl>& files) override;
    void copyText(const QString& text) override;
};

} // namespace corvane
