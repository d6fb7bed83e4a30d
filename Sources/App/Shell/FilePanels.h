#pragma once

#include <QStringList>
#include <functional>

class QWidget;

namespace corvane {

// The window's open and save panels, shown without blocking the window; each calls back only when the
// user confirms. Tests hand in their own answers.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    virtual void chooseImage(std::function<void(const QString& path)> done) = 0;
    virtual void chooseFiles(std::function<void(const QStringList& paths)> done) = 0;
    virtual void chooseSaveLocation(const QString& suggestedName,
                                    std::function<void(const QString& path)> done) = 0;
};

// The desktop's file dialogs, window-modal over `parent`.
class DialogFilePanels : public FilePanels {
public:
    explicit DialogFilePanels(QWidget* parent) : m_parent(parent) {}
    void chooseImage(std::function<void(const QString& path)> done) override;
    void chooseFiles(std::function<void(const QStringList& paths)> done) override;
    void chooseSaveLocation(const QString& suggestedName,
                            std::function<void(const QString& path)> done) override;

private:
    QWidget* m_parent;
};

} // namespace corvane
