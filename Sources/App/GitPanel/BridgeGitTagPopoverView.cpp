/*
 * Builds the widgets that list a repository snapshot's tags. The popover view makes a header with
 * the tag count, then either a short text or a scroll area with one chip per tag, handing a copy
 * of the callbacks to every chip. A chip paints its own tinted background, shortens its name to
 * fit whenever it is resized, and answers a context menu request by building a fresh menu whose
 * entries call those callbacks. Nothing here updates the list later, so a changed set of tags
 * needs a new view.
 */
#include "GitPanel/BridgeGitTagPopoverView.h"

#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/GitFlowRules.h"
#include "GitPanel/GitPanelColours.h"
#include "GitPanel/ScrollingColumn.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

QString text(const QString& key) {
    return localizedText(key, QStringLiteral("App"));
}

} // namespace

// The tag and the callbacks are moved into the members, so the body has to read m_tag and not the
// emptied parameter.
BridgeGitTagChip::BridgeGitTagChip(BridgeGitTag tag, BridgeGitTagActions actions, QWidget* parent)
    : QWidget(parent), m_tag(std::move(tag)), m_actions(std::move(actions)), m_name(plainTextLabel(this)),
      m_detail(plainTextLabel(this)) {
    setObjectName(QStringLiteral("gitTagChip"));
    // The accessible name stays complete even while the visible label is shortened.
    setAccessibleName(m_tag.name);
    // Qt emits customContextMenuRequested only under this policy; without it the connection below
    // would not run.
    setContextMenuPolicy(Qt::CustomContextMenu);
    const QColor orange = GitPanelColours::systemOrange(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(7, 5, 7, 5);
    column->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(4);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("tag.fill"), orange, 9, devicePixelRatioF()));
    nameLine->addWidget(symbol);
    m_name->setObjectName(QStringLiteral("gitTagName"));
    m_name->setFont(Typography::font(10, Typography::Weight::bold));
    Typography::setColour(m_name, orange);
    // A label's minimum width normally follows its text. Lowering it to 1 lets the layout squeeze
    // a long name, which resizeEvent then shortens.
    m_name->setMinimumWidth(1);
    nameLine->addWidget(m_name, 1);
    column->addLayout(nameLine);
    m_detail->setObjectName(QStringLiteral("gitTagDetail"));
    m_detail->setFont(Typography::monospaced(9));
    m_detail->setText(tagDetailLine(m_tag));
    Typography::setColour(m_detail, GitPanelColours::secondaryInk(this));
    column->addWidget(m_detail);
    m_name->setText(m_tag.name);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QMenu* menu = buildMenu();
        // The menu deletes itself on close, but an empty one is not shown and so has no close to
        // wait for. It is deleted here, or it would stay as a child until the chip goes.
        if (menu->isEmpty())
            menu->deleteLater();
        else
            menu->popup(mapToGlobal(position));
    });
}

// Makes a new menu on each call, as a child of the chip. It may come back empty when callbacks are
// unset, and it is gone once closed, so callers must not keep the pointer.
QMenu* BridgeGitTagChip::buildMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("gitTagMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const GitFlowMenuEntry& entry : tagChipMenu(m_tag)) {
        const bool copies = entry.action != QLatin1String("showChanges");
        // An entry is left out when the callback it needs is unset. The handler below can
        // therefore call without checking, where an empty std::function would throw. With only
        // copyID set, for example, showChanges is skipped and the copy entries stay.
        if (copies ? !m_actions.copyID : !m_actions.showChanges)
            continue;
        QAction* action = menu->addAction(text(entry.key));
        action->setObjectName(entry.action);
        // The action name is captured by value because the loop's entry no longer exists when the
        // user picks an item.
        connect(action, &QAction::triggered, this, [this, name = entry.action] {
            if (name == QLatin1String("copyTagID"))
                m_actions.copyID(m_tag.objectID);
            else if (name == QLatin1String("copyCommitID"))
                m_actions.copyID(m_tag.commitID);
            else
                m_actions.showChanges(m_tag.commitID, m_tag.name);
        });
    }
    return menu;
}

// A long name keeps its start and its end on one line.
void BridgeGitTagChip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Shortening starts from the full name in m_tag, not from the label's present text, so
    // characters return when the chip grows. The width is kept at 1 or more.
    m_name->setText(
        QFontMetrics(m_name->font()).elidedText(m_tag.name, Qt::ElideMiddle, std::max(1, m_name->width())));
}

void BridgeGitTagChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor orange = GitPanelColours::systemOrange(this);
    painter.setPen(QPen(CorvaneTheme::withOpacity(orange, 0.22), 1));
    painter.setBrush(CorvaneTheme::withOpacity(orange, 0.1));
    // A pen 1 wide is centred on the outline, so the half-unit inset keeps the whole stroke
    // inside: a chip 100 wide is outlined from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}

BridgeGitTagPopoverView::BridgeGitTagPopoverView(const BridgeGitRepositorySnapshot& snapshot,
                                                 BridgeGitTagActions actions, QWidget* parent)
    : QWidget(parent), m_count(new QLabel(this)) {
    setObjectName(QStringLiteral("gitTagPopoverView"));
    // With margins of 12 on both sides, 236 of the 260 remain for the header and the list.
    setFixedWidth(260);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("tag"), GitPanelColours::accent(this), 12, devicePixelRatioF()));
    header->addWidget(symbol);
    auto* title = new QLabel(text(QStringLiteral("inspector.git.tags")), this);
    title->setFont(Typography::font(12, Typography::Weight::bold));
    Typography::setColour(title, GitPanelColours::ink(this));
    header->addWidget(title);
    header->addStretch();
    m_count->setObjectName(QStringLiteral("gitTagCount"));
    m_count->setText(QString::number(snapshot.tags.size()));
    m_count->setFont(Typography::font(10, Typography::Weight::bold));
    // The background is written with its alpha (HexArgb), while the text colour's plain name()
    // leaves alpha out.
    m_count->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; "
                                          "padding: 2px 6px; }")
                               .arg(GitPanelColours::secondaryInk(this).name(),
                                    GitPanelColours::raised(this).name(QColor::HexArgb)));
    header->addWidget(m_count);
    column->addLayout(header);

    if (snapshot.tags.isEmpty()) {
        m_empty = new QLabel(text(QStringLiteral("inspector.git.tags.empty")), this);
        m_empty->setObjectName(QStringLiteral("gitTagsEmpty"));
        m_empty->setFont(Typography::caption());
        m_empty->setWordWrap(true);
        Typography::setColour(m_empty, GitPanelColours::secondaryInk(this));
        column->addWidget(m_empty);
        // m_list stays null on this path, which chips() relies on to return an empty list.
        return;
    }
    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("gitTagList"));
    // This call comes before m_list->widget() is read, since the chips need that content widget as
    // their parent.
    QVBoxLayout* chips = scrollingColumn(m_list, Qt::ScrollBarAsNeeded, {}, 6);
    QWidget* content = m_list->widget();
    for (const BridgeGitTag& tag : snapshot.tags)
        chips->addWidget(new BridgeGitTagChip(tag, actions, content));
    // The height is taken after all chips are in: a content hint of 132 gives a list 132 high,
    // while 454 gives 260 and scrolls.
    chips->addStretch();
    // As tall as the chips, never past 260.
    m_list->setFixedHeight(std::min(260, content->sizeHint().height()));
    column->addWidget(m_list);
}

QList<BridgeGitTagChip*> BridgeGitTagPopoverView::chips() const {
    // Finds the chips through the content widget's children, which are in creation order and so
    // follow the snapshot.
    return m_list ? m_list->widget()->findChildren<BridgeGitTagChip*>() : QList<BridgeGitTagChip*>{};
}

} // namespace corvane
