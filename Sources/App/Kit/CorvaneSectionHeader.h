#pragma once

#include "Kit/ThemedWidget.h"

#include <optional>

class QLabel;

namespace corvane {

// Eyebrow (always in capitals), title and, when there is one, a subtitle.
class CorvaneSectionHeader : public ThemedWidget {
    Q_OBJECT
public:
    CorvaneSectionHeader(const QString& eyebrow, const QString& title,
                         const std::optional<QString>& subtitle = std::nullopt, QWidget* parent = nullptr);

    void setTitle(const QString& title);

protected:
    void applyTheme(bool dark) override;

private:
    QLabel* m_eyebrow;
    QLabel* m_title;
    QLabel* m_subtitle = nullptr;
};

} // namespace corvane
