/*
 * Loads one commit's diff in the background and shows it under a header with the commit's title
 * and shortened ID. The constructor builds the widgets and starts the load, so a finished object
 * is already waiting for its result. The continuation stores the result, hands the pane either the
 * diff or a message, and then emits resultShown. Escape asks for dismissal through a signal and
 * leaves the closing to whoever listens.
 */
#include "Diff/CommitChangesPreview.h"

#include "Diff/DiffPane.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/ElidedLabel.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>

namespace corvane {

// Trimming decides whether there is a message; the text itself is returned untrimmed.
QString commitChangesResultMessage(const BridgeGitCommandResult& result) {
    if (!result.stderr.trimmed().isEmpty())
        return result.stderr;
    // A strict run that failed keeps git's message in its error.
    if (result.error && !result.error->stderr.trimmed().isEmpty())
        return result.error->stderr;
    return localizedText(QStringLiteral("web.noDiffPreview"));
}

// The parameter is moved into the member of the same name, so the body has to read this->request:
// the bare name means the parameter that was moved from.
CommitChangesPreview::CommitChangesPreview(BridgeGitCommitChangesPreviewRequest request, DiffLoaders loaders,
                                           QWidget* parent)
    : QWidget(parent), request(std::move(request)) {
    setObjectName(QStringLiteral("commitChangesPreview"));
    // As the diff's window: the size it is drawn for, which a narrower screen may take from.
    setMaximumSize(sizeHint());
    // A plain QWidget takes no keyboard focus by default, and without focus keyPressEvent would
    // not see Escape.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, CorvaneTheme::color(CorvaneTheme::Colour::raised, this));
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 9, 12, 9);
    headerLayout->setSpacing(8);
    auto* symbol = new QLabel(header);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("point.3.filled.connected.trianglepath.dotted"),
                                          CorvaneTheme::color(CorvaneTheme::Colour::accent, this), 14,
                                          devicePixelRatioF()));
    headerLayout->addWidget(symbol);
    // A long subject ends in an ellipsis, the whole of it in the tooltip.
    auto* title = new ElidedLabel(this->request.title, 1, header);
    title->setObjectName(QStringLiteral("commitTitle"));
    title->setFont(Typography::font(12, Typography::Weight::semibold));
    title->setColour(CorvaneTheme::color(CorvaneTheme::Colour::ink, this));
    headerLayout->addWidget(title, 1);
    // Twelve characters are for display; the load below passes the full ID.
    auto* commit = plainTextLabel(this->request.commitID.left(12), header);
    commit->setObjectName(QStringLiteral("commitShortID"));
    commit->setFont(Typography::monospaced(10));
    Typography::setColour(commit, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
    headerLayout->addWidget(commit);
    layout->addWidget(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    layout->addWidget(line);
    pane_ = new DiffPane(this);
    layout->addWidget(pane_, 1);

    // The preview may be destroyed while git is still running. The guarded pointer is then null
    // and the continuation drops the result.
    QPointer<CommitChangesPreview> self(this);
    loaders.commitChanges(this->request.root, this->request.commitID)
        .then([self](const BridgeGitCommandResult& result) {
            if (!self)
                return;
            // Stored before the pane changes and the signal goes out, so a slot on resultShown can
            // read result().
            self->result_ = result;
            // A run that succeeds but prints nothing, as for a commit without changes, takes the
            // message path too.
            if (!result.error && !result.stdout.isEmpty())
                self->pane_->showDiff(result.stdout);
            else
                self->pane_->showMessage(commitChangesResultMessage(result));
            emit self->resultShown();
        });
}

void CommitChangesPreview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit dismissRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace corvane
