#pragma once

#include "Diff/DiffActions.h"

#include <QWidget>

namespace corvane {

class DiffPane;

// One file's change, read-only: loads its diff in the background and shows it without hunk actions.
// A new change keeps the previous diff on screen until its own arrives; only the newest load is shown.
class FileDiffPreview : public QWidget {
    Q_OBJECT
public:
    FileDiffPreview(QString root, BridgeGitFileChange change, DiffLoaders loaders = DiffLoaders::git(),
                    QWidget* parent = nullptr);

    void setChange(const BridgeGitFileChange& change);
    DiffPane* pane() const { return pane_; }

signals:
    void diffShown();

private:
    void load();

    QString root;
    BridgeGitFileChange change;
    DiffLoaders loaders;
    DiffPane* pane_ = nullptr;
    quint64 loadGeneration = 0;
};

} // namespace corvane
