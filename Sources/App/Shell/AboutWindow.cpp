#include "Shell/AboutWindow.h"

#include "Commands/BuildStamp.h"
#include "Localization/LocalizedText.h"
#include "Shell/CorvaneSectionHeader.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(localizedText(QStringLiteral("about.title")));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(new CorvaneSectionHeader(
        QStringLiteral("Corvane"), localizedText(QStringLiteral("about.title")), std::nullopt, this));
    auto* build = new QLabel(buildLabel(), this);
    build->setObjectName(QStringLiteral("aboutBuild"));
    build->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(build);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace corvane
