#include "Inspector/InspectorFeedbackRow.h"

#include "Inspector/InspectorChrome.h"
#include "Inspector/InspectorSpinner.h"
#include "Localization/LocalizedText.h"
#include "Shell/CorvaneTheme.h"
#include "Shell/SymbolIcons.h"
#include "Shell/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

InspectorFeedbackRow::InspectorFeedbackRow(QWidget* parent)
    : ThemedWidget(parent), m_spinner(new InspectorSpinner(14)), m_icon(new QLabel), m_message(new QLabel),
      m_tone(new QLabel),
      m_close(InspectorChrome::symbolButton(QStringLiteral("xmark"), QStringLiteral("gitFeedbackCloseButton"),
                                            localizedText(QStringLiteral("web.close")), 20, 20)) {
    setObjectName(QStringLiteral("gitFeedbackRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 6, 6);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignTop);
    m_icon->setFixedSize(14, 14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_message->setObjectName(QStringLiteral("gitFeedbackMessage"));
    m_message->setWordWrap(true);
    m_message->setFont(Typography::callout());
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_tone->setObjectName(QStringLiteral("gitFeedbackTone"));
    m_tone->setFont(Typography::caption());
    texts->addWidget(m_message);
    texts->addWidget(m_tone);
    layout->addWidget(m_spinner, 0, Qt::AlignTop);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    layout->addWidget(m_close, 0, Qt::AlignTop);
    connect(m_close, &QToolButton::clicked, this, &InspectorFeedbackRow::closeClicked);
    themeReady();
}

void InspectorFeedbackRow::setFeedback(const std::optional<BridgeGitCommandFeedback>& feedback) {
    m_feedback = feedback;
    setVisible(feedback.has_value());
    applyTheme(CorvaneTheme::isDark(palette()));
}

void InspectorFeedbackRow::applyTheme(bool dark) {
    InspectorChrome::retintSymbolButton(m_close, dark);
    if (!m_feedback)
        return;
    using Status = BridgeGitCommandFeedback::Status;
    const auto status = m_feedback->status;
    m_spinner->setVisible(status == Status::progress);
    m_icon->setVisible(status != Status::progress);
    m_close->setVisible(status != Status::progress);
    const bool failed = status == Status::failure;
    const QColor tint =
        CorvaneTheme::color(failed ? CorvaneTheme::Colour::danger : CorvaneTheme::Colour::success, dark);
    if (status != Status::progress)
        m_icon->setPixmap(SymbolIcons::pixmap(failed ? QStringLiteral("exclamationmark.triangle.fill")
                                                     : QStringLiteral("checkmark.circle.fill"),
                                              tint, 14, devicePixelRatioF()));
    m_message->setText(m_feedback->message);
    Typography::setColour(m_message, failed ? tint : CorvaneTheme::color(CorvaneTheme::Colour::ink, dark));
    m_tone->setText(localizedText(m_feedback->tone == BridgeGitCommandFeedbackTone::destructive
                                      ? QStringLiteral("inspector.git.feedback.destructive")
                                      : QStringLiteral("inspector.git.feedback.safe")));
    Typography::setColour(m_tone, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark));
    update();
}

void InspectorFeedbackRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, CorvaneTheme::color(CorvaneTheme::Colour::surface, this));
    painter.setPen(QPen(CorvaneTheme::color(CorvaneTheme::Colour::border, this), 1));
    painter.drawPath(shape);
}

} // namespace corvane
