/*
 * Shows one optional feedback value as a banner with a close button beside it. That value decides
 * the banner's content, whether the row is visible and whether it can be closed. A click is only
 * passed on as a signal; the row stays until setFeedback is called again.
 */
#include "Inspector/InspectorFeedbackRow.h"

#include "GitPanel/BridgeGitBanners.h"
#include "Inspector/InspectorChrome.h"
#include "Localization/LocalizedText.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace corvane {

InspectorFeedbackRow::InspectorFeedbackRow(QWidget* parent)
    : ThemedWidget(parent), m_banner(new BridgeGitCommandFeedbackView),
      m_close(InspectorChrome::symbolButton(QStringLiteral("xmark"), QStringLiteral("gitFeedbackCloseButton"),
                                            localizedText(QStringLiteral("web.close")), 20, 20)) {
    setObjectName(QStringLiteral("gitFeedbackRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(6);
    layout->addWidget(m_banner, 1);
    layout->addWidget(m_close, 0, Qt::AlignTop);
    connect(m_close, &QToolButton::clicked, this, &InspectorFeedbackRow::closeClicked);
    // Starts hidden, since there is nothing to report yet.
    setFeedback(std::nullopt);
    themeReady();
}

void InspectorFeedbackRow::setFeedback(const std::optional<BridgeGitCommandFeedback>& feedback) {
    m_banner->setFeedback(feedback);
    setVisible(feedback.has_value());
    // Progress shows the row without its button. With nullopt the left side is false, so the
    // status is never read.
    m_close->setVisible(feedback && feedback->status != BridgeGitCommandFeedback::Status::progress);
}

void InspectorFeedbackRow::applyTheme(bool dark) {
    InspectorChrome::retintSymbolButton(m_close, dark);
}

} // namespace corvane
